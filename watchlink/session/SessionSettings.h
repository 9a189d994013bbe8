#pragma once

#include "tether_export.h"

// A question for battery state and watch time and, filled in by the connection, the answer.
class TETHER_EXPORT SessionSettings
{
public:
    SessionSettings() = default;
    virtual ~SessionSettings();

    SessionSettings &retrieveBatteryInfo();
    bool hasBatteryInfo() const { return mBattery; }
    int getBatteryPercent() const { return mBatteryPercent; }
    bool getBatteryCharging() const { return mBatteryCharging; }
    bool getBatteryError() const { return mBatteryError; }
    void setBatteryInfo(int percent, bool charging, bool error);

    SessionSettings &retrieveTime();
    bool hasTime() const { return mTimeSet; }
    // Seconds since 1970-01-01 00:00 UTC.
    int getTime() const { return mTime; }
    void setTime(int seconds);

private:
    bool mBattery = false;
    int mBatteryPercent = 0;
    bool mBatteryCharging = false;
    bool mBatteryError = false;
    bool mTimeSet = false;
    int mTime = 0;
};
