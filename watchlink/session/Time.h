#pragma once

#include "tether_export.h"

#include <ctime>
#include <string>

namespace Util {

// Seconds since the epoch (UTC) plus milliseconds, with a process-wide test clock.
class TETHER_EXPORT Time
{
public:
    Time(long secs = 0, long msecs = 0);

    long getSecs() const { return static_cast<long>(mSecs); }
    long getMSecs() const { return mMSecs; }
    void addSecs(long n);
    // Carries into the seconds only upwards; a negative result stays negative.
    void addMSecs(long n);

    // strftime over the UTC breakdown; empty when the text would not fit 500 bytes.
    std::string toFormat(const std::string &format) const;
    std::string toISO8601(bool withMSecs) const;

    static Time now();
    static void setTestTimeNow(const Time &t);
    static void clearTestTime();
    // The UTC second of local midnight, 1 January 1970, standard time.
    static long offsetToUTC();
    static Time localNow();
    static std::string utcToLocalFormat(long secs, const std::string &format);

private:
    time_t mSecs;
    long mMSecs;

    // Read and written without a lock: set only while no other thread reads the time.
    static Time mTestTimeNow;
    static bool mTestTimeSet;
};

} // namespace Util
