/*
 * Defines the clock interface's virtual destructor out of line.
 */
#include "IElapsedClock.h"

IElapsedClock::~IElapsedClock() = default;
