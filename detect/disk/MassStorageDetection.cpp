/*
 * Finds watch disks that are already mounted, then turns hotplug events into calls on the
 * listener. start() pauses the shared HotplugListener, connects to it, scans with findVolumes()
 * and enables it again; later events pass through handleHotplugEvent() into handleEvent(). Both
 * paths store the mount path under the device node in m_mountPaths, which is where a removal looks
 * it up. The IMassStorageListener is not owned and must stay alive for as long as this object
 * listens.
 */
#include "MassStorageDetection.h"

#include "IMassStorageListener.h"
#include "MassStorageHelper.h"
#include "StringUtils.h"

#include <mntent.h>
#include <unistd.h>

namespace {

const char kCategory[] = "MassStorageDetection";

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// The mount point of `device` from the mount table, followed by "/".
bool mountPathOf(const std::string &device, QString &mountPath)
{
    // Cleared first, because the return value is judged by whether the path is empty.
    mountPath.clear();
    FILE *table = setmntent(MassStorageHelper::systemPath("/proc/mounts").c_str(), "r");
    if (!table)
        return false;
    // getmntent() reuses its storage on the next call, so the path is copied out at once. The
    // first matching line wins.
    while (const mntent *entry = getmntent(table)) {
        // A line without its mount point would read as the root folder.
        if (device == entry->mnt_fsname && entry->mnt_dir && entry->mnt_dir[0] == '/') {
            mountPath = QString::fromUtf8(entry->mnt_dir) + QLatin1Char('/');
            break;
        }
    }
    endmntent(table);
    return !mountPath.isEmpty();
}

std::string hexText(unsigned int value)
{
    return Util::numToStr<unsigned int>(value, 16, 0, -1);
}

} // namespace

unsigned int MassStorageDetection::sMountWaitSecs = 1;

// The first argument is ignored; only the listener is kept.
MassStorageDetection::MassStorageDetection(unsigned long, IMassStorageListener *listener)
    : m_listener(listener)
{ }

MassStorageDetection::~MassStorageDetection()
{
    stop();
}

void MassStorageDetection::start()
{
    // Drops the connection of an earlier start, which would otherwise deliver each event twice.
    stop();
    HotplugListener *listener = HotplugListener::instance();
    // Events that arrive during the scan wait in the socket, so the initial list is reported
    // before them.
    listener->setEnabled(false);
    connect(listener, &HotplugListener::hotplugEvents, this, &MassStorageDetection::onHotplugEvents);

    QVector<MassStorageInfo> found;
    if (findVolumes(found)) {
        m_listener->LogInformation(kCategory, "Found connected volumes");
        m_listener->storageChange(true, found);
    }
    listener->setEnabled(true);
}

void MassStorageDetection::stop()
{
    // Cuts only the connections from the shared listener to this object; other receivers keep
    // theirs.
    disconnect(HotplugListener::instance(), nullptr, this, nullptr);
}

// Appends to `found` without clearing it, so entries the caller put there also make the result
// true.
bool MassStorageDetection::findVolumes(QVector<MassStorageInfo> &found)
{
    std::vector<MassStorageHelper::DeviceInfo> disks;
    if (MassStorageHelper::listMassStorage(disks)) {
        for (const MassStorageHelper::DeviceInfo &disk : disks) {
            m_listener->LogTrace(
                "MassStorageDetection::findVolumes", "Vendor/Product=" + disk.vendor + "/" + disk.product);
            if (disk.vendor != "Marlek" || disk.product != "Marlek GPS Music Watch")
                continue;
            MassStorageInfo info;
            info.serialNumber = QString::fromStdString(disk.serialNumber);
            if (!mountPathOf(disk.devicePath, info.mountPath))
                continue;
            // Remembered here so that a disk mounted before the start can still be resolved when
            // it is removed.
            m_mountPaths[disk.devicePath] = info.mountPath;
            found.append(info);
            m_listener->LogInformation(
                "MassStorageDetection::findVolumes", disk.serialNumber + " => " + toUtf8(info.mountPath));
        }
    }
    return !found.isEmpty();
}

void MassStorageDetection::onHotplugEvents(const HotplugEventAttrs &attrs)
{
    handleHotplugEvent(kCategory, attrs, [this](const HotplugEventAttrs &event) { handleEvent(event); });
}

void MassStorageDetection::handleEvent(const HotplugEventAttrs &attrs)
{
    // Only the device manager's messages carry the ID_ keys; in them DEVNAME is the full node.
    for (const char *key :
        { "ID_VENDOR_ID", "ID_MODEL_ID", "ID_SERIAL_SHORT", "DEVTYPE", "DEVNAME", "ACTION" }) {
        if (attrs.find(key) == attrs.end())
            return;
    }
    const std::string &devType = attrs.at("DEVTYPE");
    const std::string &devName = attrs.at("DEVNAME");
    const std::string &action = attrs.at("ACTION");
    const std::string &serial = attrs.at("ID_SERIAL_SHORT");

    // A value that is not hexadecimal ends the event here by an exception, which
    // handleHotplugEvent() logs as a warning.
    const unsigned int vendor = Util::strToNum<unsigned int>(attrs.at("ID_VENDOR_ID"), 16);
    const unsigned int model = Util::strToNum<unsigned int>(attrs.at("ID_MODEL_ID"), 16);
    m_listener->LogTrace(kCategory,
        "VID/PID=" + hexText(vendor) + "/" + hexText(model) + " type=" + devType + " action=" + action);
    if (vendor != 0x1390 || (model != 0x7475 && model != 0x7485))
        return;
    if (devType != "disk" && devType != "partition")
        return;

    MassStorageInfo info;
    info.serialNumber = QString::fromStdString(serial);
    // The wait blocks the calling thread, so further events are not handled until it ends.
    if (action == "add") {
        // The desktop mounts the disk a moment after the kernel announced it.
        sleep(sMountWaitSecs);
        if (mountPathOf(devName, info.mountPath))
            m_mountPaths[devName] = info.mountPath;
        else
            m_listener->LogInformation(kCategory, "Failed to get path from " + devName + " for: " + serial);
    } else if (action == "remove") {
        // The path comes from the map, as the mount table may no longer list the disk. Erasing the
        // entry makes a repeated removal find nothing.
        const auto known = m_mountPaths.find(devName);
        if (known != m_mountPaths.end()) {
            info.mountPath = known.value();
            m_mountPaths.erase(known);
        } else {
            m_listener->LogInformation(kCategory, "Failed to find path from " + devName + "for: " + serial);
        }
    } else {
        m_listener->LogInformation("MassStorageDetectionLinux", "Ignore ACTION: " + action);
    }
    // Still empty after a failed lookup or an action other than add and remove, so past this point
    // the action is one of those two.
    if (info.mountPath.isEmpty())
        return;

    m_listener->LogInformation(
        kCategory, "Found Marlek disk: " + serial + " path: " + toUtf8(info.mountPath));
    const auto label = attrs.find("ID_FS_LABEL");
    if (label != attrs.end())
        info.volumeLabel = QString::fromStdString(label->second);
    if (action == "add")
        m_listener->storageAdd(info);
    else
        m_listener->storageRemove(info);
}
