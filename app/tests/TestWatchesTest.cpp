/*
 * Drives simulated watches from a temporary folder tree and checks the signals they send. Each
 * subfolder stands for one watch, and the entries inside it set its behaviour: whether it is
 * plugged at load, its product id, whether it brings a disk, and when it reboots. A test builds
 * the folders, loads them, then plugs and unplugs by name or drops in a file and compares signals
 * and lists. Folders must exist before load(), since later ones are not picked up.
 */
#include "SignalRecorder.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "TestWatches.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

// Unpacks a signal argument recorded by QSignalSpy. If the variant held another type, value()
// would give a default-constructed DeviceDetails and the comparison would fail on its serial.
QString serialOf(const QVariant &details)
{
    return SystemConfig::WStringToQString(details.value<DeviceDetails>().serialNumber);
}

// An entry ending in a slash becomes a folder, any other an empty file: "MassStorage/" is a
// folder, "autostart" a file. Without entries only the bare watch folder is made.
void makeWatch(const TempDir &dir, const QString &name, const QStringList &entries = {})
{
    QDir().mkpath(dir.filePath(name));
    for (const QString &entry : entries) {
        if (entry.endsWith('/'))
            QDir().mkpath(dir.filePath(name + '/' + entry));
        else
            dir.write(name + '/' + entry, QByteArray());
    }
}

} // namespace

TEST(TestWatches, onlySystestFoldersCountAndOnlyAutostartOnesArePluggedAtLoad)
{
    TempDir dir;
    makeWatch(dir, "SYSTEST1", { "autostart" });
    makeWatch(dir, "SYSTEST2");
    makeWatch(dir, "OTHER1", { "autostart" });

    TestWatches watches;
    // Attached before load(), which already plugs the autostart watches and emits for them.
    QSignalSpy added(&watches, &TestWatches::deviceAdded);
    // The odd suffix checks that the path is cleaned before it is stored.
    watches.load(dir.path() + "/./");

    QStringList available = watches.getAvailableWatches();
    available.sort();
    EXPECT_EQ(available, QStringList({ "SYSTEST1", "SYSTEST2" }));
    EXPECT_EQ(watches.getConnectedWatches(), QStringList({ "SYSTEST1" }));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(serialOf(added.at(0).at(0)), "SYSTEST1");
    EXPECT_EQ(watches.watchesDir(), QDir::cleanPath(dir.path()));
    // Refused despite its autostart file, because the name lacks the SYSTEST prefix. The removal
    // below is refused because that watch is known but not plugged in.
    EXPECT_FALSE(watches.addWatch("OTHER1"));
    EXPECT_FALSE(watches.removeWatch("SYSTEST2"));
    EXPECT_EQ(added.count(), 1);
}

TEST(TestWatches, productIdFollowsTheSelvarEntryAndTheVendorIsFixed)
{
    TempDir dir;
    makeWatch(dir, "SYSTEST1", { "SELVAR" });
    makeWatch(dir, "SYSTEST2");
    TestWatches watches;
    watches.load(dir.path());

    // Neither watch is plugged in, so details must be available for any loaded watch.
    const DeviceDetails selvar = watches.getDetailsForWatch("SYSTEST1");
    const DeviceDetails plain = watches.getDetailsForWatch("SYSTEST2");
    EXPECT_EQ(selvar.productId, 0x7475u);
    EXPECT_EQ(plain.productId, 0x7474u);
    EXPECT_EQ(selvar.vendorId, 0x1390u);
    EXPECT_EQ(plain.vendorId, 0x1390u);
    EXPECT_EQ(plain.connectionKind, 0);
    EXPECT_EQ(SystemConfig::WStringToQString(plain.serialNumber), "SYSTEST2");
}

TEST(TestWatches, deviceSignalComesBeforeItsDiskSignalOnPlugAndUnplug)
{
    TempDir dir;
    makeWatch(dir, "SYSTEST1", { "MassStorage/" });
    makeWatch(dir, "SYSTEST2");
    TestWatches watches;
    watches.load(dir.path());
    SignalRecorder order(&watches);
    QSignalSpy disks(&watches, &TestWatches::storageAdded);

    ASSERT_TRUE(watches.addWatch("SYSTEST1"));
    ASSERT_TRUE(watches.removeWatch("SYSTEST1"));
    ASSERT_TRUE(watches.addWatch("SYSTEST2"));
    // The first watch has a disk, so plugging and unplugging give two signals each. The second has
    // none and adds only a deviceAdded.
    EXPECT_EQ(order.text(), "deviceAdded,storageAdded,deviceRemoved,storageRemoved,deviceAdded");

    ASSERT_EQ(disks.count(), 1);
    const MassStorageInfo disk = disks.at(0).at(0).value<MassStorageInfo>();
    EXPECT_EQ(disk.serialNumber, "SYSTEST1");
    EXPECT_EQ(disk.volumeLabel, "SYSTEST1");
    EXPECT_EQ(disk.mountPath, QDir::cleanPath(dir.path()) + "/SYSTEST1/MassStorage/");
}

TEST(TestWatches, rebootingWatchesComeBackInTheOrderTheyLeft)
{
    TempDir dir;
    makeWatch(dir, "SYSTEST1", { "autostart" });
    makeWatch(dir, "SYSTEST2", { "autostart" });
    TestWatches watches;
    watches.load(dir.path());
    // Both spies start after load(), so the autostart plugging is not counted.
    QSignalSpy removed(&watches, &TestWatches::deviceRemoved);
    QSignalSpy added(&watches, &TestWatches::deviceAdded);

    QElapsedTimer clock;
    clock.start();
    // The second watch leaves first on purpose: a return in name order would then differ from the
    // order of leaving.
    dir.write("SYSTEST2/REBOOT", QByteArray());
    ASSERT_TRUE(removed.wait(waitBound()));
    dir.write("SYSTEST1/REBOOT", QByteArray());
    // A spy's wait() sees only new emissions, so it is skipped when the second removal has already
    // been counted; otherwise it would time out.
    ASSERT_TRUE(removed.count() == 2 || removed.wait(waitBound()));
    EXPECT_FALSE(dir.exists("SYSTEST2/REBOOT"));
    EXPECT_FALSE(dir.exists("SYSTEST1/REBOOT"));

    ASSERT_TRUE(added.wait(waitBound()));
    // The clock began before the first REBOOT file was written, so this bounds the whole absence
    // of the first watch to return.
    EXPECT_GE(clock.elapsed(), 2000);
    ASSERT_TRUE(added.count() == 2 || added.wait(waitBound()));
    EXPECT_EQ(serialOf(removed.at(0).at(0)), "SYSTEST2");
    EXPECT_EQ(serialOf(added.at(0).at(0)), "SYSTEST2");
    EXPECT_EQ(serialOf(added.at(1).at(0)), "SYSTEST1");
    EXPECT_EQ(watches.getConnectedWatches().size(), 2);
}

TEST(TestWatches, folderMadeAfterLoadIsRefused)
{
    TempDir dir;
    makeWatch(dir, "SYSTEST1");
    TestWatches watches;
    watches.load(dir.path());
    makeWatch(dir, "SYSTEST9", { "autostart" });
    QSignalSpy added(&watches, &TestWatches::deviceAdded);
    // The autostart file makes no difference: only folders found by load() are known. The single
    // signal counted below belongs to SYSTEST1.
    EXPECT_FALSE(watches.addWatch("SYSTEST9"));
    EXPECT_TRUE(watches.addWatch("SYSTEST1"));
    EXPECT_EQ(added.count(), 1);
}

TEST(TestWatches, emptyFolderLoadsNothing)
{
    TestWatches watches;
    watches.load(QString());
    EXPECT_TRUE(watches.watchesDir().isEmpty());
    EXPECT_FALSE(watches.addWatch("SYSTEST1"));
}
