#pragma once

#include "navprobe_export.h"

#include <string>

// Installation and connection state of a detected device; only the numbers carry meaning.
enum DeviceState : int {
    DeviceStateInitial = 0,
};

// One detected device: names, ids and state as the platform reported them.
class NAVPROBE_EXPORT DeviceNav
{
public:
    DeviceNav();
    DeviceNav(const std::wstring &muid, const std::wstring &identifier, unsigned long vendorId,
        unsigned long productId);
    DeviceNav(const DeviceNav &other);
    DeviceNav &operator=(const DeviceNav &other);
    virtual ~DeviceNav();

    virtual DeviceNav *Clone() const;
    // Same MUID: the same watch, whatever the platform called it.
    virtual bool DetectedSameDevice(const DeviceNav &other) const;

    // The one record standing for "no device".
    static DeviceNav *NoDevice();
    // The text between the last two '#' of a platform USB id (the serial part).
    static std::wstring GetNameFromUSBID(const std::wstring &id);

    const std::wstring &Name() const { return m_name; }
    void SetName(const std::wstring &name) { m_name = name; }
    const std::wstring &MUID() const { return m_muid; }
    void SetMUID(const std::wstring &muid);
    const std::wstring &LocationIdentifier() const { return m_locationIdentifier; }
    const std::wstring &USBID() const { return m_locationIdentifier; }
    const std::wstring &Path() const { return m_path; }
    void SetPath(const std::wstring &path) { m_path = path; }
    const std::wstring &Description() const { return m_description; }
    void SetDescription(const std::wstring &description) { m_description = description; }
    const std::string &DeviceInfo() const { return m_deviceInfo; }
    void SetDeviceInfo(const std::string &info) { m_deviceInfo = info; }
    unsigned long VendorId() const { return m_vendorId; }
    void SetVendorId(unsigned long vendorId) { m_vendorId = vendorId; }
    unsigned long ProductId() const { return m_productId; }
    void SetProductId(unsigned long productId) { m_productId = productId; }
    DeviceState State() const { return m_state; }
    void SetState(DeviceState state) { m_state = state; }

    bool IsConnected() const;
    bool IsInstalling() const;

    bool operator==(const DeviceNav &other) const;

private:
    std::wstring m_name;
    std::wstring m_muid;
    std::wstring m_locationIdentifier;
    std::wstring m_path;
    std::wstring m_description;
    std::string m_deviceInfo;
    unsigned long m_vendorId = 0;
    unsigned long m_productId = 0;
    DeviceState m_state = DeviceStateInitial;
};
