/*
 * Exits with 0 only if exactly one enrolment happened before the check.
 */
#include "Registry.h"

int main()
{
    return enrolled() == 1 ? 0 : 1;
}
