/*
 * Lists USB disks by joining two kernel views. Each file in the usb-storage folder describes one
 * host, and the host number in its name leads through the scsi_disk folder to the block device
 * names. Paths to kernel files pass through systemPath(), whose root prefix is shared by the whole
 * process and must be set before listing.
 */
#include "MassStorageHelper.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <glob.h>

namespace {

std::string gSystemRoot;

std::string trimmed(const std::string &text)
{
    static const char kBlanks[] = " \t\n\r";
    const std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    // For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The paths `pattern` expands to, in glob's sorted order.
std::vector<std::string> expand(const std::string &pattern)
{
    std::vector<std::string> paths;
    glob_t found {};
    // No match is an error code to glob(), which leaves the result empty.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            paths.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
    return paths;
}

std::string lastComponent(const std::string &path)
{
    // "/a/block/sdb" gives "sdb"; a path without a slash is returned whole.
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void MassStorageHelper::setSystemRoot(const std::string &root)
{
    gSystemRoot = root;
}

std::string MassStorageHelper::systemPath(const std::string &path)
{
    return gSystemRoot + path;
}

bool MassStorageHelper::listMassStorage(std::vector<DeviceInfo> &list)
{
    const std::string hostsFolder = systemPath("/proc/scsi/usb-storage");
    DIR *hosts = opendir(hostsFolder.c_str());
    if (!hosts)
        return false;

    while (const dirent *entry = readdir(hosts)) {
        const std::string host = entry->d_name;
        // Names that do not start with a number, such as "." and "..", convert to 0 and are
        // skipped.
        if (std::strtol(host.c_str(), nullptr, 10) <= 0)
            continue;
        std::ifstream file(hostsFolder + "/" + host);
        if (!file)
            continue;

        DeviceInfo info;
        std::string line;
        while (std::getline(file, line)) {
            // Only the first colon splits, so "Serial Number: 12:34" keeps "12:34" as its value.
            const std::string::size_type colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string key = trimmed(line.substr(0, colon));
            const std::string value = trimmed(line.substr(colon + 1));
            if (key == "Vendor")
                info.vendor = value;
            else if (key == "Product")
                info.product = value;
            else if (key == "Serial Number")
                info.serialNumber = value;
        }
        if (info.vendor.empty() || info.product.empty() || info.serialNumber.empty())
            continue;

        // The colon ends the host number: host 6 matches "6:0:0:0" but not "60:0:0:0". A host with
        // several disks yields several records that differ only in devicePath.
        for (const std::string &disk : expand(systemPath("/sys/class/scsi_disk/") + host + ":*")) {
            for (const std::string &block : expand(disk + "/device/block/*")) {
                info.devicePath = "/dev/" + lastComponent(block);
                list.push_back(info);
            }
        }
    }
    closedir(hosts);
    return true;
}
