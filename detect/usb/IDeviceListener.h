#pragma once

#include "DeviceDetails.h"
#include "ILogger.h"

// What the platform watch detector reports to: arrivals, removals and its log lines.
class IDeviceListener : public ILogger
{
public:
    ~IDeviceListener() override = default;

    virtual void DeviceArrival(const DeviceDetails &details) = 0;
    virtual void DeviceRemoval(const DeviceDetails &details) = 0;
};
