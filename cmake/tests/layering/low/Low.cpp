#include "Low.h"

int low()
{
    return 1;
}
