/*
 * Adds 2 to low()'s result and makes no use of high().
 */
#include "Other.h"

#include "Low.h"

int other()
{
    return low() + 2;
}
