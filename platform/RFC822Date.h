#pragma once

#include "datewise_export.h"

// Reads the dates of HTTP headers such as "Date" and "Retry-After".
class DATEWISE_EXPORT RFC822Date
{
public:
    // Seconds since 1970-01-01 00:00 UTC, truncated; 0 when the text cannot be read.
    static long parse(const char *text);
};
