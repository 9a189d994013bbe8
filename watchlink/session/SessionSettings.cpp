/*
 * Marks which values a caller wants, or stores values and marks them too, so a has flag alone does
 * not tell a question from an answer.
 */
#include "SessionSettings.h"

SessionSettings::~SessionSettings() = default;

SessionSettings &SessionSettings::retrieveBatteryInfo()
{
    mBattery = true;
    return *this;
}

void SessionSettings::setBatteryInfo(int percent, bool charging, bool error)
{
    mBatteryPercent = percent;
    mBatteryCharging = charging;
    mBatteryError = error;
    mBattery = true;
}

SessionSettings &SessionSettings::retrieveTime()
{
    mTimeSet = true;
    return *this;
}

void SessionSettings::setTime(int seconds)
{
    mTime = seconds;
    mTimeSet = true;
}
