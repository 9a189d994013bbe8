#pragma once

#include "datewise_export.h"

#include <string>

class DATEWISE_EXPORT TimeZones
{
public:
    // An Olson id whose raw offset matches `offset` seconds (rounded to whole minutes, then
    // quarter hours, half hours and hours); empty when no zone has it.
    static std::string getTimeZoneName(int offset);
};
