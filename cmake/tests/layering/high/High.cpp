/*
 * Adds 1 to low()'s result, so it must link with low().
 */
#include "High.h"

#include "Low.h"

int high()
{
    return low() + 1;
}
