#include "DiskSpace.h"
#include "FullDisk.h"
#include "FitnessDeviceInfo.h"
#include "LogCapture.h"
#include "MassStorageDetector.h"
#include "MassStorageHelper.h"
#include "MusicManager.h"
#include "MusicTestSupport.h"
#include "PlaylistHelper.h"
#include "ReadOnlyFolder.h"
#include "SystemConfig.h"
#include "TestWait.h"
#include "WatchPlaylist.h"

#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QThread>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>

using namespace MusicTest;

namespace {

const int kWait = TestSupport::waitBound();

// A music watch as its device information gives it: the simulated watch's identity.
int watchMaximum()
{
    FitnessDeviceInfo info(L"SIMWATCH1");
    info.setHwRevision("0x0");
    info.setProductId("0x0");
    info.setSwVersion("1.3.251");
    return info.getMaximumPlaylists();
}

// A manager with its own prefs.ini, computer playlist folder and watch disk; the disk comes as
// the application gets it, from the disk detector over a redirected mount table.
class Manager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemConfig::SetTestPath(settings.path());
        SystemConfig::SetPlaylistFolderRoot(computer.path());
        PlaylistHelper::setTrackCheckDisabled(false);
    }
    void TearDown() override
    {
        drop();
        SystemConfig::SetTestPath(QString());
        MassStorageHelper::setSystemRoot(std::string());
        PlaylistHelper::setTrackCheckDisabled(false);
        MusicManager::sStorageWaitMs = 5000;
    }

    void make()
    {
        manager.reset(new MusicManager, &QObject::deleteLater);
        const auto watch = [this](const char *name, auto signal) { spies[name].reset(new QSignalSpy(manager.data(), signal)); };
        watch("startingRefreshPlaylists", &MusicManager::startingRefreshPlaylists);
        watch("finishedRefreshPlaylists", &MusicManager::finishedRefreshPlaylists);
        watch("lostWatchStorage", &MusicManager::lostWatchStorage);
        watch("gotWatchStorage", &MusicManager::gotWatchStorage);
        watch("writeQueueFinished", &MusicManager::writeQueueFinished);
        watch("allTracksMissingError", &MusicManager::allTracksMissingError);
        watch("someTracksMissingError", &MusicManager::someTracksMissingError);
        watch("writePlaylistError", &MusicManager::writePlaylistError);
        QObject::connect(manager.data(), &MusicManager::maxWatchPlaylists, &context,
            [this](bool atMax) { order.append(atMax ? "max true" : "max false"); });
        QObject::connect(manager.data(), &MusicManager::addedWatchPlaylist, &context,
            [this](IPlaylistPtr p) { order.append("watch " + p->getName()); });
        QObject::connect(manager.data(), &MusicManager::addedComputerPlaylist, &context,
            [this](IPlaylistPtr p) { computerPlaylists.append(p); });
        QObject::connect(manager.data(), &MusicManager::watchDiskSpaceChanged, &context, [this] { ++spaceReports; });
        QObject::connect(manager.data(), &MusicManager::ejectDone, &context, [this](bool ok) { order.append(ok ? "eject yes" : "eject no"); });
        QObject::connect(manager.data(), &MusicManager::ejectFailed, &context,
            [this](int error) { order.append(QStringLiteral("eject failed %1").arg(error)); });
        QObject::connect(manager.data(), &MusicManager::restartEjectDone, &context,
            [this](bool ok) { order.append(ok ? "restart eject yes" : "restart eject no"); });
        QObject::connect(manager.data(), &MusicManager::lostWatchStorage, &context, [this] { order.append("lost"); });
    }
    // Deletes the manager as its owner does and waits for it to go and for its threads to end:
    // a copy it had queued and not begun would otherwise begin in the next test, onto this
    // test's disk after its folder was removed.
    void drop()
    {
        const QPointer<MusicManager> dropped = manager.data();
        manager.reset();
        detector.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !dropped && threadCount("PlaylistDiscovery") == 0 && threadCount("PlaylistWriter") == 0;
        }, kWait));
    }
    QSignalSpy &spy(const char *name) { return *spies.at(name); }

    // The watch disk reported by the detector, mounted at the simulated watch's folder.
    MassStorageInfo plugDisk()
    {
        MassStorageHelper::setSystemRoot(kernel.path().toStdString());
        kernel.write("proc/scsi/usb-storage/6",
            "   Host scsi6: usb-storage\n       Vendor: Marlek\n      Product: Marlek GPS Music Watch\n"
            "Serial Number: SIMWATCH1\n     Protocol: Transparent SCSI\n");
        QDir().mkpath(kernel.filePath("sys/class/scsi_disk/6:0:0:0/device/block/sdb"));
        kernel.write("proc/mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb " + disk.root().chopped(1).toUtf8() + " vfat rw 0 0\n");
        detector.reset(new MassStorageDetector);
        QSignalSpy added(detector.get(), &MassStorageDetector::storageAdded);
        QObject::connect(detector.get(), &MassStorageDetector::storageAdded, manager.data(), &MusicManager::storageAdded);
        detector->StartMassStorageDetection();
        EXPECT_EQ(added.count(), 1);
        const MassStorageInfo reported = added.isEmpty() ? MassStorageInfo() : added.at(0).at(0).value<MassStorageInfo>();
        EXPECT_EQ(reported.mountPath, disk.root());
        return reported;
    }
    bool refreshed(int count = 1)
    {
        return QTest::qWaitFor([&] { return spy("finishedRefreshPlaylists").count() >= count; }, kWait);
    }
    QSharedPointer<IPlaylist> computerPlaylist(const QString &name) const
    {
        for (const IPlaylistPtr &p : computerPlaylists)
            if (p->getName() == name)
                return p;
        return {};
    }
    void notFirstUse() { SystemConfig::SetHasSuccessfullyScannedForPlaylists(); }

    TestSupport::TempDir settings;
    TestSupport::TempDir computer;
    TestSupport::TempDir kernel;
    WatchDisk disk;
    QSharedPointer<MusicManager> manager;
    std::unique_ptr<MassStorageDetector> detector;
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    QObject context;
    QStringList order;
    QList<IPlaylistPtr> computerPlaylists;
    int spaceReports = 0;
};

TEST_F(Manager, withoutADiskInTimeTheStorageIsLostOnce)
{
    EXPECT_EQ(MusicManager::sStorageWaitMs, 5000);
    MusicManager::sStorageWaitMs = 50;
    make();
    manager->start();
    EXPECT_TRUE(manager->isAwaitingStorage());
    ASSERT_TRUE(spy("lostWatchStorage").wait(kWait));
    EXPECT_FALSE(manager->isAwaitingStorage());
    EXPECT_EQ(spy("lostWatchStorage").count(), 1);

    drop();
    make();
    manager->start();
    manager->storageAdded(disk.info());
    EXPECT_FALSE(manager->isAwaitingStorage());
    EXPECT_EQ(spy("gotWatchStorage").count(), 1);
    EXPECT_EQ(spy("lostWatchStorage").count(), 0);
}

TEST_F(Manager, maximumZeroIsAtTheMaximumAndStartsNoScan)
{
    notFirstUse();
    make();
    plugDisk();
    manager->setMaximumPlaylists(0);
    EXPECT_EQ(order, QStringList { "max true" });
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 0);
    EXPECT_FALSE(manager->isRefreshing());

    manager->setMaximumPlaylists(watchMaximum());
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 1);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 1);
}

TEST_F(Manager, firstUseEndsOnlyWithARefreshThatFoundAComputerPlaylist)
{
    make();
    EXPECT_TRUE(manager->isFirstTimeUse());
    plugDisk();
    manager->setMaximumPlaylists(4);
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 0);

    QSignalSpy library(manager.data(), &MusicManager::itunesLibraryPath);
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(manager->isFirstTimeUse());
    ASSERT_EQ(library.count(), 1);
    EXPECT_EQ(library.at(0).at(0).toString(), "ONLY_WINDOWS");

    computer.write("run.m3u", computer.write("a.mp3", "a").toUtf8() + "\n");
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed(2));
    EXPECT_FALSE(manager->isFirstTimeUse());
    EXPECT_TRUE(SystemConfig::GetHasSuccessfullyScannedForPlaylists());
    // The library path is known now: the locator is not asked again.
    EXPECT_EQ(library.count(), 1);

    drop();
    make();
    EXPECT_FALSE(manager->isFirstTimeUse());
    plugDisk();
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 0);
    manager->setMaximumPlaylists(4);
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 1);
    ASSERT_TRUE(refreshed());
}

// Nothing to list on a disk without music: no master playlist, and no failure to write one.
TEST_F(Manager, aFirstScanOfADiskWithoutMusicLogsNoErrorAndLeavesTheDiskAsItIs)
{
    notFirstUse();
    make();
    plugDisk();
    TestSupport::LogCapture log;
    manager->setMaximumPlaylists(watchMaximum());
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(log.lines().filter("|Error|"), QStringList());
    EXPECT_EQ(disk.files(), QStringList());
}

// What the stores hold is known only after a refresh since the disk came: "Not now" on the first
// use leaves both unsearched, and a disk that comes again must be searched again.
TEST_F(Manager, aRefreshCountsForTheDiskItSearched)
{
    make();
    plugDisk();
    manager->setMaximumPlaylists(4);
    EXPECT_FALSE(manager->hasRefreshed());
    manager->onRefreshPlaylists();
    EXPECT_TRUE(manager->hasRefreshed());
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(manager->hasRefreshed());
    const MassStorageInfo info = disk.info();
    manager->storageRemoved(info);
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed(2));
    manager->storageAdded(info);
    EXPECT_FALSE(manager->hasRefreshed());
}

TEST_F(Manager, aSecondRefreshWhileOneRunsIsRefused)
{
    make();
    plugDisk();
    computer.write("run.m3u", computer.write("a.mp3", "a").toUtf8() + "\n");
    bool masterThere = false;
    int storesSearching = -1;
    QObject::connect(manager.data(), &MusicManager::finishedRefreshPlaylists, &context, [&] {
        masterThere = disk.exists("KivaloConnect/Music/masterplaylist.m3u8");
        storesSearching = manager->isRefreshing();
    });
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    TestSupport::LogCapture log;
    manager->onRefreshPlaylists();
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(spy("startingRefreshPlaylists").count(), 1);
    EXPECT_EQ(spy("finishedRefreshPlaylists").count(), 1);
    EXPECT_EQ(log.linesOf("MusicManager::refreshPlaylists").filter("Error|Refresh triggered while refresh in progress").size(), 1);
    EXPECT_TRUE(masterThere);
    EXPECT_EQ(storesSearching, 0);
    EXPECT_EQ(computerPlaylists.size(), 1);
}

// A computer playlist copied to the simulated watch's disk, end to end.
class EndToEnd : public Manager
{
protected:
    void SetUp() override
    {
        Manager::SetUp();
        notFirstUse();
        const QString absolute = writeTrack(computer.filePath("music/one.mp3"), 3000, 1);
        writeTrack(computer.filePath("lists/two#b.m4a"), 2000, 2);
        computer.write("lists/run.m3u8", "#EXTM3U\n#EXTINF:61,One\n" + absolute.toUtf8() + "\n#EXTINF:62,Two\ntwo#b.m4a\n");
        make();
        info = plugDisk();
        manager->setMaximumPlaylists(watchMaximum());
        ASSERT_TRUE(refreshed());
        source = computerPlaylist("run");
        ASSERT_TRUE(source);
    }
    bool copied(int count = 1) { return QTest::qWaitFor([&] { return spy("writeQueueFinished").count() >= count; }, kWait); }
    QSet<QString> native(const QStringList &relative) const
    {
        QSet<QString> result;
        for (const QString &path : relative)
            result.insert(QDir::toNativeSeparators(disk.root() + path));
        return result;
    }

    MassStorageInfo info;
    IPlaylistPtr source;
};

TEST_F(EndToEnd, aCopiedPlaylistLeavesExactlyItsFilesOnTheDisk)
{
    // A new watch has no music folder yet, so no master playlist either.
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), native({ "KivaloConnect/Music/masterplaylist.m3u8" }));
    manager->onAddPlaylistToWatch(source);
    ASSERT_TRUE(copied());
    EXPECT_EQ(disk.files(), QStringList({ "KivaloConnect/Music/masterplaylist.m3u8", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8",
                                "KivaloConnect/Music/playlist001/one.mp3", "KivaloConnect/Music/playlist001/two-b.m4a" }));
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), QSet<QString>());

    // A new refresh finds the copy by its playlist file, and it matches its source.
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed(2));
    ASSERT_EQ(order.filter("watch run").size(), 2);
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), QSet<QString>());

    disk.write("stray.mp3");
    QFile::remove(disk.root() + "KivaloConnect/Music/playlist001/one.mp3");
    QFile::remove(disk.root() + "KivaloConnect/Music/masterplaylist.m3u8");
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(),
        native({ "stray.mp3", "KivaloConnect/Music/playlist001/one.mp3", "KivaloConnect/Music/masterplaylist.m3u8" }));
}

TEST_F(EndToEnd, missingTracksAreCaughtHereOnlyWithoutTheDiscoverysCheck)
{
    QFile::remove(computer.filePath("music/one.mp3"));
    QFile::remove(computer.filePath("lists/two#b.m4a"));
    manager->onAddPlaylistToWatch(source);
    EXPECT_EQ(spy("allTracksMissingError").count(), 0);
    ASSERT_TRUE(copied());
    EXPECT_EQ(spy("writePlaylistError").count(), 1);

    SystemConfig::SetDisableTrackCheck(true);
    PlaylistHelper::setTrackCheckDisabled(true);
    writeTrack(computer.filePath("lists/two#b.m4a"), 10, 3);
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed(2));
    // Found again, now with both tracks although the first is missing.
    const IPlaylistPtr latest = computerPlaylists.last();
    ASSERT_EQ(latest->getNumItems(), 2);
    manager->onAddPlaylistToWatch(latest);
    EXPECT_EQ(spy("someTracksMissingError").count(), 1);
    EXPECT_EQ(spy("allTracksMissingError").count(), 0);
    EXPECT_EQ(latest->getNumItems(), 1);
    QFile::remove(computer.filePath("lists/two#b.m4a"));
    manager->onAddPlaylistToWatch(latest);
    EXPECT_EQ(spy("allTracksMissingError").count(), 1);
}

// A playlist larger than the room left is refused before anything is written: no folder, no
// track, no entry in the master playlist, and the watch store without it.
TEST_F(EndToEnd, aPlaylistThatCannotFitIsRefusedWholeAndLeavesNothing)
{
    DiskSpace::setSource([](const QString &, qint64 &f, qint64 &t) {
        f = 4000;
        t = 8000;
        return true;
    });
    QSignalSpy tooLarge(manager.data(), &MusicManager::playlistTooLargeError);
    QSignalSpy removed(manager.data(), &MusicManager::removedWatchPlaylist);
    manager->onAddPlaylistToWatch(source);
    ASSERT_TRUE(copied());
    DiskSpace::setSource(nullptr);
    ASSERT_EQ(tooLarge.count(), 1);
    EXPECT_EQ(tooLarge.at(0).at(0).toString(), "run");
    // Every file the copy writes, each in whole blocks of the file system: both tracks, the music
    // folder and the playlist's (a FAT disk gives each a block), its PLAYLIST.m3u8 and the
    // master playlist.
    const qint64 block = DiskSpace::blockSize(disk.root());
    EXPECT_EQ(tooLarge.at(0).at(1).toLongLong(),
        (3000 + block - 1) / block * block + (2000 + block - 1) / block * block + 2 * block + block + block);
    EXPECT_EQ(tooLarge.at(0).at(2).toLongLong(), 4000);
    EXPECT_EQ(tooLarge.at(0).at(3).toLongLong(), 8000);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(spy("writePlaylistError").count(), 0);
    // As before the copy: a new watch has no music folder yet.
    EXPECT_EQ(disk.files(), QStringList());
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), native({ "KivaloConnect/Music/masterplaylist.m3u8" }));
}

TEST_F(EndToEnd, theSameSourceTwiceGivesOneWatchPlaylistAndTheFastPoll)
{
    EXPECT_EQ(manager->getDiskSpacePollTime(), 60);
    order.clear();
    manager->onAddPlaylistToWatch(source);
    manager->onAddPlaylistToWatch(source);
    EXPECT_EQ(order.filter("watch ").size(), 1);
    EXPECT_EQ(manager->getDiskSpacePollTime(), 5);
    ASSERT_TRUE(copied());
}

TEST_F(EndToEnd, atTheMaximumTheLimitIsToldBeforeTheNewPlaylist)
{
    manager->setMaximumPlaylists(1);
    order.clear();
    manager->onAddPlaylistToWatch(source);
    EXPECT_EQ(order, QStringList({ "max true", "watch run" }));
    ASSERT_TRUE(copied());
}

TEST_F(EndToEnd, afterARemovalWithAnEmptyQueueOneSpaceReportAndTheIdlePoll)
{
    manager->onAddPlaylistToWatch(source);
    ASSERT_TRUE(copied());
    QSignalSpy removed(manager.data(), &MusicManager::removedWatchPlaylist);
    IPlaylistPtr watchCopy;
    QObject::connect(manager.data(), &MusicManager::addedWatchPlaylist, &context, [&](IPlaylistPtr p) { watchCopy = p; });
    manager->onRefreshPlaylists();
    ASSERT_TRUE(refreshed(2));
    ASSERT_TRUE(watchCopy);
    spaceReports = 0;
    manager->onRemovePlaylistFromWatch(watchCopy);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(spaceReports, 1);
    EXPECT_EQ(manager->getDiskSpacePollTime(), 60);
    EXPECT_FALSE(disk.exists("KivaloConnect/Music/playlist001"));
    EXPECT_EQ(disk.read("KivaloConnect/Music/masterplaylist.m3u8"), "#MKPLAYLIST\n");
    EXPECT_EQ(manager->compareMassStorageWithWatchPlaylists(), QSet<QString>());
}

TEST_F(EndToEnd, aDiskRemovedMidCopyEmptiesTheWatchStoreAndTheNextArrivalLeavesNoPartialTrack)
{
    QSharedPointer<GatedPlaylist> gated(new GatedPlaylist("Gated", 0));
    for (int i = 1; i <= 3; ++i)
        gated->addItem(QString::number(i), 1, writeTrack(computer.filePath(QStringLiteral("big/%1.mp3").arg(i)), 2500000, i));
    QSignalSpy cleared(manager.data(), &MusicManager::clearedWatchPlaylists);
    manager->onAddPlaylistToWatch(gated);
    ASSERT_TRUE(gated->waitUntilHeld());
    manager->storageRemoved(info);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(manager->hasStorage());
    gated->release();
    manager->onAddPlaylistToWatch(source);
    EXPECT_EQ(spy("lostWatchStorage").count(), 1);

    manager->storageAdded(info);
    manager->setMaximumPlaylists(watchMaximum());
    ASSERT_TRUE(refreshed(2));
    ASSERT_TRUE(QTest::qWaitFor([] { return threadCount("PlaylistWriter") == 0; }, kWait));
    EXPECT_EQ(disk.files().filter(".part"), QStringList());
}

// A folder is no mount point: the unmount fails, and the disk is still there to use.
TEST_F(Manager, ejectOfAPlainFolderFailsAndTheDiskIsKept)
{
    make();
    plugDisk();
    const int reports = spaceReports;
    // EINVAL as root, EPERM as a user: whatever the kernel says here comes first, as the reason.
    ASSERT_NE(::umount(disk.root().toUtf8().constData()), 0);
    const int reason = errno;
    manager->onEjectStorage();
    EXPECT_EQ(order, QStringList({ QStringLiteral("eject failed %1").arg(reason), "eject no" }));
    EXPECT_TRUE(manager->hasStorage());
    EXPECT_EQ(spy("lostWatchStorage").count(), 0);
    // Its free space is watched again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spaceReports > reports; }, kWait));
}

// Before the watch restarts: the failure is the restart's to hear, not the music page's, which
// asked for no eject.
TEST_F(Manager, anEjectBeforeARestartThatFailsIsToldOnlyToTheRestart)
{
    make();
    plugDisk();
    manager->ejectBeforeRestart();
    EXPECT_EQ(order, QStringList({ "restart eject no" }));
    EXPECT_TRUE(manager->hasStorage());
    // The user's own eject afterwards is told as ever.
    order.clear();
    manager->onEjectStorage();
    ASSERT_EQ(order.size(), 2);
    EXPECT_TRUE(order.first().startsWith("eject failed ")) << order.join(", ").toStdString();
    EXPECT_EQ(order.last(), "eject no");
}

TEST_F(Manager, ejectOfAMountedVolumeSucceeds)
{
    TestSupport::SmallDisk small("1m");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here";
    make();
    manager->storageAdded(watchDiskOn(small));
    manager->onEjectStorage();
    EXPECT_EQ(order, QStringList({ "eject yes", "lost" }));
}

TEST_F(Manager, formatIsRefusedAndTheDiskKept)
{
    make();
    plugDisk();
    QSignalSpy format(manager.data(), &MusicManager::formatDone);
    manager->onFormatStorage();
    ASSERT_EQ(format.count(), 1);
    EXPECT_FALSE(format.at(0).at(0).toBool());
    EXPECT_TRUE(manager->hasStorage());
}

TEST_F(Manager, withoutADiskCopiesAndRemovalsOnlyLog)
{
    make();
    TestSupport::LogCapture log;
    manager->onAddPlaylistToWatch(filePlaylist("P", { "a" }));
    manager->onRemovePlaylistFromWatch(filePlaylist("P", { "a" }));
    manager->storageRemoved(disk.info());
    EXPECT_EQ(log.linesOf("MusicManager::onRefreshPlaylistOnWatch"), QStringList { "Information|Watch storage not connected yet" });
    EXPECT_EQ(log.linesOf("MusicManager::onRemovePlaylistFromWatch"), QStringList { "Information|Watch storage not connected yet" });
    EXPECT_EQ(log.linesOf("MusicManager::storageRemoved"), QStringList { "Information|No storage, trying to remove : " + disk.root() });
    EXPECT_EQ(spy("lostWatchStorage").count(), 0);
}

} // namespace

namespace {

// The roads of a nearly full watch disk, on a small disk of its own: "Run" is on the watch, then
// "Walk" (one 20 KB track) is copied or removed. Either the copy is whole and listed, or nothing
// of it stays, the master playlist is byte for byte as before and a failure is told.
struct NearlyFullRoad
{
    const char *name;
    // Free bytes when the road starts; -1: the disk's own room.
    qint64 freeBytes;
    // The room is taken after the copy's room check saw it (another program writing).
    bool takenAfterTheCheck;
    // Walk is copied first with room to spare, its folder then goes behind the program's back
    // and the disk fills: its removal frees nothing and the master playlist cannot be rewritten.
    bool removal;
    QStringList events;
    bool walkListed;
};

// A watch disk of its own that fills up or turns read-only, "Run" (one 30 KB track) and "Walk"
// (one 20 KB track) on the computer, and what the manager tells of them.
class SmallWatchDisk : public Manager
{
protected:
    void SetUp() override
    {
        Manager::SetUp();
        notFirstUse();
        for (const char *name : { "Run", "Walk" }) {
            const QString track = writeTrack(computer.filePath(QStringLiteral("music/%1.mp3").arg(name)), name == QByteArray("Run") ? 30000 : 20480, 1);
            computer.write(QStringLiteral("lists/%1.m3u8").arg(name), "#EXTM3U\n#EXTINF:61,One\n" + track.toUtf8() + "\n");
        }
    }
    void TearDown() override
    {
        DiskSpace::setSource(nullptr);
        Manager::TearDown();
    }
    bool copied(int count) { return QTest::qWaitFor([&] { return spy("writeQueueFinished").count() >= count; }, kWait); }
    void record()
    {
        QObject::connect(manager.data(), &MusicManager::addedWatchPlaylist, &context, [this](IPlaylistPtr p) {
            onWatch[p->getName()] = p;
            QObject::connect(p.data(), &IPlaylist::playlistStateChanged, &context, [this, p] {
                if (p->getState() == IPlaylist::ENDED_WRITE)
                    events.append("complete " + p->getName());
            });
        });
        QObject::connect(manager.data(), &MusicManager::playlistTooLargeError, &context,
            [this](QString name, qlonglong needed, qlonglong free) { events.append(QStringLiteral("too large %1 %2 %3").arg(name).arg(needed).arg(free)); });
        QObject::connect(manager.data(), &MusicManager::watchFullError, &context, [this] { events.append("full"); });
        QObject::connect(manager.data(), &MusicManager::writePlaylistError, &context, [this](QString f) { events.append("error " + f); });
        QObject::connect(manager.data(), &MusicManager::removePlaylistError, &context, [this](QString name, MusicManager::RemoveFailure failure) {
            events.append(QStringLiteral("remove failed %1 %2").arg(name).arg(QLatin1String(QMetaEnum::fromType<MusicManager::RemoveFailure>().valueToKey(failure))));
        });
    }
    QByteArray master() const
    {
        QFile file(music + "masterplaylist.m3u8");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // The disk, mounted, with "Run" copied onto it.
    bool runOnTheWatch(TestSupport::SmallDisk &small)
    {
        music = small.root() + "KivaloConnect/Music/";
        make();
        record();
        manager->storageAdded(watchDiskOn(small));
        manager->setMaximumPlaylists(watchMaximum());
        if (!refreshed() || !computerPlaylist("Run") || !computerPlaylist("Walk"))
            return false;
        manager->onAddPlaylistToWatch(computerPlaylist("Run"));
        if (!copied(1) || events != QStringList { "complete Run" } || master() != runOnly)
            return false;
        events.clear();
        return true;
    }

    const QByteArray runOnly = "#MKPLAYLIST\n#NAME:Run\nplaylist001/PLAYLIST.m3u8\n";
    QString music;
    QStringList events;
    QMap<QString, IPlaylistPtr> onWatch;
};

class NearlyFull : public SmallWatchDisk, public ::testing::WithParamInterface<NearlyFullRoad>
{
};

TEST_P(NearlyFull, onAFullDiskACopyIsWholeOrToldAsFailedAndTheMasterPlaylistKept)
{
    const NearlyFullRoad &road = GetParam();
    TestSupport::SmallDisk small("128k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here";
    ASSERT_TRUE(runOnTheWatch(small));

    QByteArray before = runOnly;
    std::unique_ptr<TestSupport::FullDisk> fill;
    if (road.removal) {
        manager->onAddPlaylistToWatch(computerPlaylist("Walk"));
        ASSERT_TRUE(copied(2));
        ASSERT_TRUE(QDir(music + "playlist002").removeRecursively());
        before = master();
        events.clear();
        fill = std::make_unique<TestSupport::FullDisk>(small.root());
        ASSERT_TRUE(fill->holds());
        manager->onRemovePlaylistFromWatch(onWatch.value("Walk"));
    } else {
        if (road.freeBytes >= 0) {
            fill = std::make_unique<TestSupport::FullDisk>(small.root(), road.freeBytes);
            ASSERT_TRUE(fill->holds());
        }
        if (road.takenAfterTheCheck) {
            // The writer's first look at the disk finds room; each later one the disk as it is.
            auto looked = std::make_shared<bool>(false);
            DiskSpace::setSource([looked](const QString &path, qint64 &f, qint64 &t) {
                const QStorageInfo disk(path);
                f = disk.bytesAvailable();
                t = disk.bytesTotal();
                if (QThread::currentThread()->objectName() == "PlaylistWriter" && !*looked) {
                    *looked = true;
                    f = t;
                }
                return true;
            });
        }
        manager->onAddPlaylistToWatch(computerPlaylist("Walk"));
        ASSERT_TRUE(copied(2));
    }

    EXPECT_EQ(events, road.events);
    const QStringList walkFiles { "playlist002/PLAYLIST.m3u8", "playlist002/Walk.mp3" };
    QStringList expected { "masterplaylist.m3u8", "playlist001/PLAYLIST.m3u8", "playlist001/Run.mp3" };
    if (road.walkListed && !road.removal)
        expected << walkFiles;
    EXPECT_EQ(filesBelow(music), expected);
    if (road.walkListed && !road.removal) {
        EXPECT_EQ(master(), runOnly + "#NAME:Walk\nplaylist002/PLAYLIST.m3u8\n");
        EXPECT_EQ(QFileInfo(music + "playlist002/Walk.mp3").size(), 20480);
    } else {
        EXPECT_EQ(master(), before);
    }
    EXPECT_FALSE(QFileInfo::exists(music + "playlist002") && !road.walkListed);
}

const qint64 kKb = 1024;

INSTANTIATE_TEST_SUITE_P(Roads, NearlyFull,
    ::testing::Values(NearlyFullRoad { "theCopyFits", -1, false, false, { "complete Walk" }, true },
        // 20 KB: the track, not its playlist file; 24 KB: the playlist file, not the master's.
        // The room check counts eight blocks: the track's five, its folder, both playlist files.
        NearlyFullRoad { "thePlaylistFileDoesNotFit", 20 * kKb, false, false, { "too large Walk 32768 20480" }, false },
        NearlyFullRoad { "theMasterPlaylistDoesNotFit", 24 * kKb, false, false, { "too large Walk 32768 24576" }, false },
        NearlyFullRoad { "thePlaylistFileDoesNotFitAfterTheCheck", 20 * kKb, true, false, { "full" }, false },
        NearlyFullRoad { "theMasterPlaylistDoesNotFitAfterTheCheck", 24 * kKb, true, false, { "full" }, false },
        NearlyFullRoad { "aRemovalWhoseMasterRewriteFails", 0, false, true, { "remove failed Walk ListNotUpdated" }, true }),
    [](const ::testing::TestParamInfo<NearlyFullRoad> &info) { return std::string(info.param.name); });

// A removal that fails on the disk: what stays of "Run" is what the watch store holds and what
// the manager tells. A playlist whose playlist file is still there stays on the watch with the
// tracks the disk still holds, the master playlist as it was; one whose file went leaves the
// store, though tracks of it are left.
struct FailedRemovalRoad
{
    const char *name;
    // Run's tracks, in the order its playlist file lists them: in its own folder, or in the
    // folder "tracks" beside it.
    QStringList tracks;
    enum Spoil { DiskMadeReadOnly, PlaylistFolderNotWritable, TracksFolderNotWritable } spoil;
    const char *failure;
    // Run's tracks on the watch afterwards; -1: Run left the watch store.
    int tracksLeft;
    // The files in the music folder afterwards.
    QStringList files;
};

class FailedRemoval : public SmallWatchDisk, public ::testing::WithParamInterface<FailedRemovalRoad>
{
};

TEST_P(FailedRemoval, onASmallDiskARemovalThatFailsLeavesThePlaylistAsTheDiskHoldsIt)
{
    const FailedRemovalRoad &road = GetParam();
    TestSupport::SmallDisk small("128k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here";
    ASSERT_TRUE(runOnTheWatch(small));
    if (road.tracks != QStringList { "playlist001/Run.mp3" }) {
        // The layout of the road: its playlist file lists its tracks, found again by a refresh.
        ASSERT_TRUE(QDir().mkpath(music + "tracks"));
        QByteArray text = "#EXTM3U\n#MKPLAYLIST_NAME:Run\n";
        for (const QString &track : road.tracks) {
            if (!QFileInfo::exists(music + track)) {
                ASSERT_TRUE(QFile::copy(music + "playlist001/Run.mp3", music + track));
            }
            text += "#EXTINF:61,One\n" + (music + track).toUtf8() + "\n";
        }
        if (!road.tracks.contains("playlist001/Run.mp3")) {
            ASSERT_TRUE(QFile::remove(music + "playlist001/Run.mp3"));
        }
        QFile list(music + "playlist001/PLAYLIST.m3u8");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(text);
        list.close();
        // At its maximum the watch takes no folder of tracks as a playlist of its own.
        manager->setMaximumPlaylists(1);
        ASSERT_TRUE(refreshed(2));
        events.clear();
    }
    const IPlaylistPtr run = onWatch.value("Run");
    ASSERT_TRUE(run);
    ASSERT_EQ(run->getNumItems(), road.tracks.size());
    const QByteArray masterBefore = master();
    QSignalSpy removed(manager.data(), &MusicManager::removedWatchPlaylist);

    std::unique_ptr<TestSupport::ReadOnlyFolder> folder;
    switch (road.spoil) {
    case FailedRemovalRoad::DiskMadeReadOnly:
        ASSERT_TRUE(small.setReadOnly(true));
        break;
    case FailedRemovalRoad::PlaylistFolderNotWritable:
        folder = std::make_unique<TestSupport::ReadOnlyFolder>(music + "playlist001");
        break;
    case FailedRemovalRoad::TracksFolderNotWritable:
        folder = std::make_unique<TestSupport::ReadOnlyFolder>(music + "tracks");
        break;
    }
    ASSERT_TRUE(!folder || folder->holds());
    manager->onRemovePlaylistFromWatch(run);
    folder.reset();
    ASSERT_TRUE(small.setReadOnly(false));

    EXPECT_EQ(events, QStringList { QStringLiteral("remove failed Run %1").arg(QLatin1String(road.failure)) });
    EXPECT_EQ(filesBelow(music), road.files);
    if (road.tracksLeft >= 0) {
        EXPECT_EQ(removed.count(), 0);
        EXPECT_EQ(master(), masterBefore);
        EXPECT_EQ(run->getNumItems(), road.tracksLeft);
    } else {
        EXPECT_EQ(removed.count(), 1);
        EXPECT_EQ(master(), "#MKPLAYLIST\n");
    }
    // The store holds what the disk holds, but for tracks a store no longer lists.
    const QSet<QString> left = manager->compareMassStorageWithWatchPlaylists();
    for (const QString &path : left)
        EXPECT_TRUE(road.tracksLeft < 0 && path.contains("/tracks/")) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, FailedRemoval,
    ::testing::Values(
        FailedRemovalRoad { "onADiskMadeReadOnly", { "playlist001/Run.mp3" }, FailedRemovalRoad::DiskMadeReadOnly,
            "DiskReadOnly", 1, { "masterplaylist.m3u8", "playlist001/PLAYLIST.m3u8", "playlist001/Run.mp3" } },
        FailedRemovalRoad { "fromAFolderThatCannotBeWritten", { "playlist001/Run.mp3" },
            FailedRemovalRoad::PlaylistFolderNotWritable, "FilesKept", 1,
            { "masterplaylist.m3u8", "playlist001/PLAYLIST.m3u8", "playlist001/Run.mp3" } },
        // The track beside it went: the playlist stays with the one its folder kept.
        FailedRemovalRoad { "halfWayThroughItsTracks", { "tracks/Run.mp3", "playlist001/Again.mp3" },
            FailedRemovalRoad::PlaylistFolderNotWritable, "FilesKept", 1,
            { "masterplaylist.m3u8", "playlist001/Again.mp3", "playlist001/PLAYLIST.m3u8" } },
        FailedRemovalRoad { "whoseTracksLieWhereNothingCanBeDeleted", { "tracks/Run.mp3" },
            FailedRemovalRoad::TracksFolderNotWritable, "TracksLeft", -1, { "masterplaylist.m3u8", "tracks/Run.mp3" } }),
    [](const ::testing::TestParamInfo<FailedRemovalRoad> &info) { return std::string(info.param.name); });

} // namespace
