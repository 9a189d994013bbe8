#pragma once

#include <optional>
#include <string>

namespace FakeHid {

// What one fake HID device shows in enumeration and in its string descriptors.
struct FakeHidIdentity
{
    unsigned short vendorId = 0x1390;
    unsigned short productId = 0x7475;
    // No value: the device reports no serial number (a null pointer in enumeration).
    std::optional<std::wstring> serialNumber = std::wstring(L"FAKE000001");
    // Empty: the bus makes a unique path when the device is plugged.
    std::string path;
    int interfaceNumber = 0;
    unsigned short releaseNumber = 0x0100;
    unsigned short usagePage = 0xff00;
    unsigned short usage = 0x0001;
    std::wstring manufacturer = L"Marlek";
    std::wstring product = L"Fake Watch";
};

} // namespace FakeHid
