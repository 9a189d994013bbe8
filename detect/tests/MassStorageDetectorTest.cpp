/*
 * Checks how disks become storageAdded and storageRemoved signals, with the kernel files and the
 * mount table replaced by text in a temporary folder. A disk enters in one of three ways: it is
 * listed at start, it comes as an event emitted on the process-wide HotplugListener, or it is
 * handed directly to storageAdd, storageRemove or storageChange. Signals and log lines are
 * compared right after the call, so the handlers must have finished by then. The fixture resets
 * the static root and mount wait after each test.
 */
#include "MassStorageDetector.h"

#include "DeviceDetector.h"
#include "HotplugListener.h"
#include "LogCapture.h"
#include "MassStorageDetection.h"
#include "MassStorageHelper.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

MassStorageInfo reported(const QSignalSpy &spy, int index)
{
    // The outer index picks the emission, the inner 0 its first argument.
    return spy.at(index).at(0).value<MassStorageInfo>();
}

// The defaults describe a disk the detector accepts; a test changes or erases single entries to
// see the effect.
HotplugEventAttrs diskEvent(const char *action, const char *model = "7475", const char *devType = "partition")
{
    return { { "ACTION", action }, { "ID_VENDOR_ID", "1390" }, { "ID_MODEL_ID", model },
        { "ID_SERIAL_SHORT", "S" }, { "DEVTYPE", devType }, { "DEVNAME", "/dev/sdb1" },
        { "ID_FS_LABEL", "L" }, { "SUBSYSTEM", "block" } };
}

// Kernel files and mount table in a temporary folder; a detector with spies on both signals.
class DiskDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MassStorageHelper::setSystemRoot(root.path().toStdString());
        // With no wait, a disk missing from the mount table is given up at once, so a test must
        // write the table before it sends the event.
        MassStorageDetection::sMountWaitSecs = 0;
        mounts("");
    }
    void TearDown() override
    {
        // Stops the detector while the test root is still set, then resets the static settings,
        // which would otherwise carry over into the next test.
        detector.StopMassStorageDetection();
        MassStorageHelper::setSystemRoot(std::string());
        MassStorageDetection::sMountWaitSecs = 1;
    }

    void plugWatchDisk() const
    {
        // Host number 6 ties the two entries together: this file supplies the names and the
        // serial, the 6:0:0:0 folder supplies the block device sdb. The disk has no mount point
        // until mounts() writes one.
        root.write("proc/scsi/usb-storage/6",
            "   Host scsi6: usb-storage\n       Vendor: Marlek\n      Product: Marlek GPS Music Watch\n"
            "Serial Number: S\n     Protocol: Transparent SCSI\n");
        QDir().mkpath(root.filePath("sys/class/scsi_disk/6:0:0:0/device/block/sdb"));
    }
    void mounts(const QByteArray &table) const { root.write("proc/mounts", table); }
    void start()
    {
        detector.StartMassStorageDetection();
        // Drops the lines written during the start, so that later comparisons see just what an
        // event logs.
        log.clear();
    }
    static void event(const HotplugEventAttrs &attrs)
    {
        // Stands in for a datagram read from the socket. The receivers are called directly, so
        // their effects are visible when this returns.
        emit HotplugListener::instance()->hotplugEvents(attrs);
    }

    TestSupport::TempDir root;
    TestSupport::LogCapture log;
    // Must precede the spies, whose initializers connect to it.
    MassStorageDetector detector;
    QSignalSpy added { &detector, &MassStorageDetector::storageAdded };
    QSignalSpy removed { &detector, &MassStorageDetector::storageRemoved };
};

TEST_F(DiskDetection, mountedWatchDiskIsReportedAtStart)
{
    plugWatchDisk();
    // The sda1 line must be passed over. The disk is mounted as a whole, as /dev/sdb without a
    // partition number, and the reported path gains a closing slash.
    mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdb /media/u/W vfat rw 0 0\n");
    detector.StartMassStorageDetection();

    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(reported(added, 0).serialNumber, "S");
    // A disk found at start carries no label, which also leaves the parentheses in the last log
    // lines empty.
    EXPECT_EQ(reported(added, 0).volumeLabel, "");
    EXPECT_EQ(reported(added, 0).mountPath, "/media/u/W/");
    EXPECT_EQ(log.linesOf("MassStorageDetection"), QStringList({ "Information|Found connected volumes" }));
    EXPECT_EQ(log.linesOf("MassStorageDetection::findVolumes"),
        QStringList(
            { "Trace|Vendor/Product=Marlek/Marlek GPS Music Watch", "Information|S => /media/u/W/" }));
    EXPECT_EQ(log.linesOf("MassStorageDetector::storageChange"),
        QStringList({ "Information|ADDED a volume. 1 entries. Current List 0:",
            "Information|   S => /media/u/W/ ()", "Information|ADDED /media/u/W/" }));
}

TEST_F(DiskDetection, aMountLineWithoutItsMountPointIsPassedBy)
{
    // The first line ends after the device, and the second has a mount point that is not absolute.
    // The third case shows that such a line does not end the search: the good line after it is
    // still found.
    const struct
    {
        const char *table;
        const char *mountPath;  // null: not reported
    } cases[] = {
        { "/dev/sdb\n", nullptr },
        { "/dev/sdb media/u/W vfat rw 0 0\n", nullptr },
        { "/dev/sdb\n/dev/sdb /media/u/W vfat rw 0 0\n", "/media/u/W/" },
    };
    plugWatchDisk();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        mounts(c.table);
        // Spy and detector live across the rounds, so each round clears the earlier signals first
        // and stops the detector at its end.
        added.clear();
        detector.StartMassStorageDetection();
        ASSERT_EQ(added.count(), c.mountPath ? 1 : 0);
        if (c.mountPath) {
            EXPECT_EQ(reported(added, 0).mountPath, c.mountPath);
        }
        detector.StopMassStorageDetection();
    }
}

TEST_F(DiskDetection, unmountedWatchDiskAtStartGivesNothing)
{
    plugWatchDisk();
    detector.StartMassStorageDetection();
    EXPECT_EQ(added.count(), 0);
    // The trace shows that the disk was recognised, so the missing mount point is what kept it
    // back.
    EXPECT_EQ(log.lines().filter("MassStorage"),
        QStringList(
            { "|20|Trace|MassStorageDetection::findVolumes|Vendor/Product=Marlek/Marlek GPS Music Watch" }));
}

TEST_F(DiskDetection, addedDiskWithLabelThenRemoved)
{
    start();
    mounts("/dev/sdb1 /media/u/L vfat rw 0 0\n");
    event(diskEvent("add"));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(reported(added, 0).serialNumber, "S");
    EXPECT_EQ(reported(added, 0).volumeLabel, "L");
    EXPECT_EQ(reported(added, 0).mountPath, "/media/u/L/");
    EXPECT_EQ(log.linesOf("MassStorageDetection"),
        QStringList({ "Trace|VID/PID=0x1390/0x7475 type=partition action=add",
            "Information|Found Marlek disk: S path: /media/u/L/" }));

    // The mount is gone before the removal arrives, so the path must come from what the detector
    // kept when the disk was added.
    mounts("");
    event(diskEvent("remove"));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(reported(removed, 0).mountPath, "/media/u/L/");
    EXPECT_EQ(log.linesOf("MassStorageDetector::storageRemove"),
        QStringList({ "Information|REMOVE S => /media/u/L/ (L)", "Information|REMOVED /media/u/L/" }));
}

TEST_F(DiskDetection, otherProductGivesNothingAfterTheTrace)
{
    start();
    // The mount line is there, so a missing path cannot be what holds the signal back.
    mounts("/dev/sdb1 /media/u/L vfat rw 0 0\n");
    event(diskEvent("add", "7474", "disk"));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(log.lines(),
        QStringList({ "|20|Trace|MassStorageDetection|VID/PID=0x1390/0x7474 type=disk action=add" }));
}

TEST_F(DiskDetection, changeIsIgnored)
{
    start();
    event(diskEvent("change", "7485", "disk"));
    EXPECT_EQ(added.count() + removed.count(), 0);
    EXPECT_EQ(log.linesOf("MassStorageDetectionLinux"), QStringList({ "Information|Ignore ACTION: change" }));
}

TEST_F(DiskDetection, twoAddsOfOneMountPathGiveOneSignal)
{
    start();
    mounts("/dev/sdb1 /media/u/L vfat rw 0 0\n");
    event(diskEvent("add"));
    event(diskEvent("add"));
    EXPECT_EQ(added.count(), 1);
    // Both events reach storageAdd and log ADD, but the second finds the path already known, so
    // ADDED and the signal come once.
    EXPECT_EQ(log.linesOf("MassStorageDetector::storageAdd"),
        QStringList({ "Information|ADD S => /media/u/L/ (L)", "Information|ADDED /media/u/L/",
            "Information|ADD S => /media/u/L/ (L)" }));
}

TEST_F(DiskDetection, diskNotMountedInTimeOrUnknownOnRemovalIsLogged)
{
    start();
    // No mount line exists and the wait is zero, so the add records nothing, and the removal then
    // has no path to find.
    event(diskEvent("add"));
    event(diskEvent("remove"));
    EXPECT_EQ(added.count() + removed.count(), 0);
    EXPECT_EQ(log.linesOf("MassStorageDetection").filter("Information"),
        QStringList({ "Information|Failed to get path from /dev/sdb1 for: S",
            "Information|Failed to find path from /dev/sdb1for: S" }));
}

TEST_F(DiskDetection, eventWithoutTheDeviceManagerKeysIsIgnoredSilently)
{
    start();
    HotplugEventAttrs kernelMessage = diskEvent("add");
    // One absent key ends the handling before even the VID/PID trace, unlike the empty vendor id
    // in the next test, which gives a warning.
    kernelMessage.erase("ID_SERIAL_SHORT");
    event(kernelMessage);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DiskDetection, emptyVendorIdIsDroppedWithAWarning)
{
    start();
    HotplugEventAttrs attrs = diskEvent("add");
    // The key is still present, so the event gets past the check for absent keys and fails when
    // the text is converted to a number.
    attrs["ID_VENDOR_ID"] = "";
    event(attrs);
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(log.linesOf("MassStorageDetection"),
        QStringList({ "Warning|Ignore event: Failed to convert string to number: " }));
}

TEST_F(DiskDetection, listAtStartReportsOnlyNewDisksAndReplacesTheKnownOnes)
{
    const MassStorageInfo a { "A", "", "/media/a/" };
    const MassStorageInfo b { "B", "", "/media/b/" };
    detector.storageAdd(a);
    // Disk a is known already, so the list reports b alone: two signals in total, with B at index
    // 1.
    detector.storageChange(true, { a, b });
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(reported(added, 1).serialNumber, "B");

    // The known disks are now exactly {a, b}: removing both reports both, a third time nothing.
    detector.storageRemove(a);
    detector.storageRemove(b);
    detector.storageRemove(b);
    EXPECT_EQ(removed.count(), 2);
}

TEST_F(DiskDetection, removedListReportsKnownDisksMissingFromIt)
{
    const MassStorageInfo a { "A", "", "/media/a/" };
    const MassStorageInfo b { "B", "", "/media/b/" };
    detector.storageChange(true, { a, b });
    // With false, the list names the disks that remain. A is known but not in it, so A is
    // reported, while B stays known.
    detector.storageChange(false, { b });
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(reported(removed, 0).serialNumber, "A");
}

TEST_F(DiskDetection, destroyedDetectorHearsNoMoreEvents)
{
    auto running = std::make_unique<MassStorageDetector>();
    running->StartMassStorageDetection();
    // Destroyed without a stop, so the destructor itself must detach from the listener, which
    // lives on. The fixture's own detector was never started, so it cannot be the source of a log
    // line.
    running.reset();
    mounts("/dev/sdb1 /media/u/L vfat rw 0 0\n");
    event(diskEvent("add"));
    EXPECT_TRUE(log.linesOf("MassStorageDetection").isEmpty());
}

TEST_F(DiskDetection, bothDetectorsHearTheOneProcessListener)
{
    // The spy can store the signal's argument only if Qt knows its type.
    qRegisterMetaType<DeviceDetails>("DeviceDetails");
    DeviceDetector watches;
    QSignalSpy watchesAdded(&watches, &DeviceDetector::deviceAdded);
    watches.StartDeviceDetection();
    start();

    // The device manager's message for a watch's HID interface reaches both detectors.
    mounts("/dev/sdb1 /media/u/L vfat rw 0 0\n");
    // Both detectors accept product 7485. The subsystem is changed as well because
    // DeviceDetectorUSB reports an add for hidraw or hid, not for block.
    HotplugEventAttrs attrs = diskEvent("add", "7485");
    attrs["SUBSYSTEM"] = "hidraw";
    event(attrs);
    EXPECT_EQ(watchesAdded.count(), 1);
    EXPECT_EQ(added.count(), 1);

    watches.StopDeviceDetection();
    // No event loop runs after this, so objects handed to deleteLater would outlive the test
    // unless their deletion is forced now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
