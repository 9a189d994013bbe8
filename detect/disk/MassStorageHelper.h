#pragma once

#include "drivewatch_export.h"

#include <string>
#include <vector>

// The USB disks that the kernel's USB storage driver knows, read from its text files.
class DRIVEWATCH_EXPORT MassStorageHelper
{
public:
    struct DeviceInfo
    {
        std::string serialNumber;
        std::string vendor;
        std::string product;
        std::string devicePath;
    };

    // Appends one record per block device of every USB storage host with a vendor, product
    // and serial number; false when the driver's folder cannot be opened.
    static bool listMassStorage(std::vector<DeviceInfo> &list);

    // Puts `root` in front of every kernel file read here and of the mount table (tests).
    static void setSystemRoot(const std::string &root);
    static std::string systemPath(const std::string &path);

    MassStorageHelper() = delete;
};
