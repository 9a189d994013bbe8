#pragma once

#include "wharf_export.h"

#include <QtGlobal>

// Milliseconds since start() on a monotonic clock, 0 before it. Timed monitors read it; tests
// put in a clock of their own to read the curve at exact points.
class WHARF_EXPORT IElapsedClock
{
public:
    virtual ~IElapsedClock();

    virtual void start() = 0;
    virtual qint64 elapsedMs() const = 0;
};
