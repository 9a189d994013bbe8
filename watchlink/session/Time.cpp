/*
 * Holds a moment as whole seconds since 1970 plus milliseconds, and formats it in UTC or local
 * time. Time::now is where the current time is read, so a time fixed by setTestTimeNow also
 * reaches localNow until clearTestTime is called.
 */
#include "Time.h"

#include <cstdio>

namespace Util {

namespace {
constexpr size_t formatBufferSize = 500;

std::string formatBrokenDown(const std::tm &parts, const std::string &format)
{
    char buffer[formatBufferSize];
    // strftime returns 0 when the text does not fit in the 500 bytes, which gives an empty string.
    const size_t length = std::strftime(buffer, sizeof(buffer), format.c_str(), &parts);
    return std::string(buffer, length);
}
} // namespace

Time Time::mTestTimeNow;
bool Time::mTestTimeSet = false;

Time::Time(long secs, long msecs)
    : mSecs(secs)
    , mMSecs(msecs)
{
}

void Time::addSecs(long n) { mSecs += n; }

void Time::addMSecs(long n)
{
    mMSecs += n;
    // 900 + 1300 = 2200 carries 2 into mSecs and leaves 200.
    if (mMSecs >= 1000) {
        mSecs += mMSecs / 1000;
        mMSecs %= 1000;
    }
}

std::string Time::toFormat(const std::string &format) const
{
    std::tm parts {};
    gmtime_r(&mSecs, &parts);
    return formatBrokenDown(parts, format);
}

std::string Time::toISO8601(bool withMSecs) const
{
    std::string msecs;
    if (withMSecs) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), ".%03ld", mMSecs);
        msecs = buffer;
    }
    return toFormat("%Y-%m-%dT%H:%M:%S") + msecs + "Z";
}

Time Time::now()
{
    if (mTestTimeSet)
        return mTestTimeNow;
    return Time(static_cast<long>(std::time(nullptr)), 0);
}

void Time::setTestTimeNow(const Time &t)
{
    mTestTimeNow = t;
    mTestTimeSet = true;
}

void Time::clearTestTime() { mTestTimeSet = false; }

// Reads the epoch's calendar date as local time: a zone one hour ahead of UTC then gives -3600,
// and the subtraction in localNow adds 3600.
long Time::offsetToUTC()
{
    std::tm epoch {};
    epoch.tm_year = 70;
    epoch.tm_mon = 0;
    epoch.tm_mday = 1;
    epoch.tm_isdst = 0;
    return static_cast<long>(std::mktime(&epoch));
}

Time Time::localNow() { return Time(now().getSecs() - offsetToUTC(), 0); }

std::string Time::utcToLocalFormat(long secs, const std::string &format)
{
    const time_t value = secs;
    std::tm parts {};
    localtime_r(&value, &parts);
    return formatBrokenDown(parts, format);
}

} // namespace Util
