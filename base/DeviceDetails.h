#pragma once

#include <QMetaType>
#include <cstdint>
#include <string>

// One watch seen on USB, copied by value. Header-only: the session layer uses it without
// linking the detector.
class DeviceDetails
{
public:
    DeviceDetails() = default;
    DeviceDetails(const DeviceDetails &) = default;
    DeviceDetails &operator=(const DeviceDetails &) = default;
    virtual ~DeviceDetails() = default;

    // The USB serial number: the watch's MUID.
    std::wstring serialNumber;
    uint64_t vendorId = 0;
    uint64_t productId = 0;
    // 0 = over USB (every detected watch); a default record makes no connection.
    int32_t connectionKind = 1;
};

Q_DECLARE_METATYPE(DeviceDetails)
