/*
 * Counts enrol() calls; the constant zero is in place before dynamic initialisers run.
 */
#include "Registry.h"

namespace {
int count = 0;
}

void enrol()
{
    ++count;
}

int enrolled()
{
    return count;
}
