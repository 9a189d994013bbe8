#include "DiskSpace.h"
#include "FileWriter.h"
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistStore.h"
#include "PlaylistWriteQueue.h"
#include "PlaylistWriter.h"
#include "ProgramReport.h"
#include "ReadOnlyFolder.h"
#include "TestWait.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/statfs.h>

using namespace MusicTest;

namespace {

const int kWait = TestSupport::waitBound();
const int kTrack = 2500000; // three blocks: 40 %, 81 %, done

// One copy by a writer of its own, recorded on the main thread as the queue sees it.
class WriterRun : public ::testing::Test
{
protected:
    void TearDown() override
    {
        writer.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return threadCount("PlaylistWriter") == 0; }, kWait));
        DiskSpace::setSource(nullptr);
    }

    QSharedPointer<FilePlaylist> source(const QString &name, const QStringList &files, int size = 1000)
    {
        QSharedPointer<FilePlaylist> playlist(new FilePlaylist(name));
        fill(*playlist, files, size);
        return playlist;
    }
    void fill(FilePlaylist &playlist, const QStringList &files, int size = 1000)
    {
        for (const QString &file : files) {
            const QString path = file.startsWith('/') ? file : writeTrack(src.filePath(file), size, seed++);
            playlist.addItem(QFileInfo(file).completeBaseName(), 100 + seed, path);
        }
    }

    // Starts the copy of `from` (replacing `current`) and waits for its end or its error.
    void copy(const IPlaylistPtr &from, const IPlaylistPtr &current = {}, bool waitForEnd = true)
    {
        dest.reset(new WatchPlaylist(from->getName(), QString()));
        store.onAddPlaylist(dest);
        QObject::connect(dest.data(), &IPlaylist::playlistStateChanged, &context,
            [this] { destStates.append(IPlaylist::stateToQString(dest->getState())); });
        QObject::connect(from.data(), &IPlaylist::playlistStateChanged, &context,
            [this, from] { sourceStates.append(IPlaylist::stateToQString(from->getState())); });
        QObject::connect(dest.data(), &IPlaylist::writePlaylistProgress, &context, [this](int p) { progress.append(p); });
        writer.reset(new PlaylistWriter(&store), &QObject::deleteLater);
        QObject::connect(writer.data(), &PlaylistWriter::wrotePlaylist, &context, [this](IPlaylistPtr p) {
            events.append("wrote " + p->getName());
        });
        QObject::connect(writer.data(), &PlaylistWriter::copyNotStarted, &context, [this](IPlaylistPtr p) {
            events.append("not started " + p->getName());
        });
        QObject::connect(writer.data(), &PlaylistWriter::writePlaylistError, &context, [this](QString f) { events.append("error " + f); });
        QObject::connect(writer.data(), &PlaylistWriter::watchFullError, &context, [this] { events.append("full"); });
        QObject::connect(writer.data(), &PlaylistWriter::copyFailed, &context, [this](IPlaylistPtr p) {
            events.append("failed " + p->getName());
        });
        QObject::connect(writer.data(), &PlaylistWriter::diskNotWritableError, &context, [this](QString name, bool changed) {
            events.append(QStringLiteral("not writable %1 %2").arg(name, changed ? "changed" : "unchanged"));
        });
        if (inWriter)
            QObject::connect(writer.data(), &PlaylistWriter::writePlaylistProgress, writer.data(), inWriter, Qt::DirectConnection);
        if (beforeInWriter)
            QMetaObject::invokeMethod(writer.data(), beforeInWriter, Qt::QueuedConnection);
        QObject::connect(writer.data(), &PlaylistWriter::playlistTooLargeError, &context,
            [this](QString name, qlonglong needed, qlonglong free) {
                events.append(QStringLiteral("too large %1 %2 %3").arg(name).arg(needed).arg(free));
            });
        PlaylistWriteQueue::PendingWrite(root, dest, from, current).write(writer.data());
        if (waitForEnd)
            waitForEvent();
    }
    // The end of a copy, or of one that could not begin.
    void waitForEvent(const QString &prefix = "(wrote|not started|failed)")
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !events.filter(QRegExp("^" + prefix)).isEmpty(); }, kWait)) << events.join(", ").toStdString();
        // The states and progress sent before it have arrived too (one queue, in order).
        QCoreApplication::processEvents();
    }
    // Everything the writer's thread has sent so far has arrived here.
    void settle()
    {
        QMetaObject::invokeMethod(writer.data(), [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }
    QStringList musicFiles() const { return filesBelow(root + "KivaloConnect/Music"); }

    WatchDisk disk;
    QString root = disk.root();
    TestSupport::TempDir src;
    PlaylistStore store;
    QObject context;
    QSharedPointer<PlaylistWriter> writer;
    WatchPlaylistPtr dest;
    QStringList destStates, sourceStates, events;
    QList<int> progress;
    // Run on the writer's thread: before the copy, and at each progress step of it.
    std::function<void()> beforeInWriter;
    std::function<void(int)> inWriter;
    int seed = 0;
};

TEST_F(WriterRun, threeTracksMakeTheFirstFolderWithTheirProgressAndStates)
{
    const auto from = source("Run", { "a.mp3", "b.mp3", "c.m4a" }, kTrack);
    copy(from);
    EXPECT_EQ(events, QStringList { "wrote Run" });
    EXPECT_EQ(progress, QList<int>({ 1, 13, 25, 31, 43, 55, 61, 73, 85, 91, 96, 100 }));
    EXPECT_EQ(destStates, QStringList({ "STARTING_WRITE", "ENDED_WRITE", "IDLE" }));
    EXPECT_EQ(sourceStates, QStringList({ "STARTING_READ", "ENDED_READ", "IDLE" }));
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/PLAYLIST.m3u8", "playlist001/a.mp3",
                                "playlist001/b.mp3", "playlist001/c.m4a" }));
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist001/b.mp3"), src.read("b.mp3"));
    EXPECT_EQ(dest->getPlaylistFile(), "KivaloConnect/Music/playlist001/PLAYLIST.m3u8");
    EXPECT_EQ(dest->contents(), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist001/PLAYLIST.m3u8"),
        QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Run\n#EXTINF:101,a\na.mp3\n#EXTINF:102,b\nb.mp3\n#EXTINF:103,c\nc.m4a\n"));
    EXPECT_EQ(disk.read("KivaloConnect/Music/masterplaylist.m3u8"), QByteArray("#MKPLAYLIST\n#NAME:Run\nplaylist001/PLAYLIST.m3u8\n"));
}

TEST_F(WriterRun, sevenTracksEndAtNinety)
{
    copy(source("Seven", { "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3", "6.mp3", "7.mp3" }));
    EXPECT_EQ(progress, QList<int>({ 1, 13, 26, 39, 52, 65, 78, 90, 96, 100 }));
}

TEST_F(WriterRun, anEmptySourceGivesTheHeaderLines)
{
    copy(source("Empty", {}));
    EXPECT_EQ(progress, QList<int>({ 1, 96, 100 }));
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist001/PLAYLIST.m3u8"), QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Empty\n"));
    EXPECT_EQ(dest->getNumItems(), 0);
}

TEST(WriterNames, hashesBecomeDashesAndNamesComposedWhileTheRootKeepsItsHash)
{
    TestSupport::TempDir dir;
    const QString root = dir.filePath("wat#ch") + "/";
    QDir().mkpath(root);
    const QString decomposed = QString::fromUtf8("Cafe\xcc\x81.mp3");
    QSharedPointer<FilePlaylist> from(new FilePlaylist("Names"));
    from->addItem("X", 1, writeTrack(dir.filePath("src/x#y.mp3"), 10));
    from->addItem("Cafe", 2, writeTrack(dir.filePath("src/" + decomposed), 10));
    PlaylistStore store;
    WatchPlaylistPtr dest(new WatchPlaylist("Names", ""));
    store.onAddPlaylist(dest);
    QSharedPointer<PlaylistWriter> writer(new PlaylistWriter(&store), &QObject::deleteLater);
    QSignalSpy states(dest.data(), &IPlaylist::playlistStateChanged);
    PlaylistWriteQueue::PendingWrite(root, dest, from, {}).write(writer.data());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dest->getState() == IPlaylist::IDLE && states.count() >= 3; }, kWait));
    const QString composed = QString::fromUtf8("Caf\xc3\xa9.mp3");
    EXPECT_EQ(filesBelow(root + "KivaloConnect/Music/playlist001"), QStringList({ composed, "PLAYLIST.m3u8", "x-y.mp3" }));
    EXPECT_EQ(dir.read("wat#ch/KivaloConnect/Music/playlist001/PLAYLIST.m3u8"),
        "#EXTM3U\n#MKPLAYLIST_NAME:Names\n#EXTINF:1,X\nx-y.mp3\n#EXTINF:2,Cafe\n" + composed.toUtf8() + "\n");
    EXPECT_EQ(dest->getItemFileName(1), composed);
}

TEST_F(WriterRun, aReplacedPlaylistsFolderIsReusedAndItsSurplusTracksGo)
{
    const QString dir = "KivaloConnect/Music/playlist004/";
    for (const char *name : { "A.mp3", "B.mp3", "C.mp3" })
        disk.write(dir + name, "old");
    disk.write(dir + "PLAYLIST.m3u8", "#EXTM3U\n");
    WatchPlaylistPtr current(new WatchPlaylist("Run", dir + "PLAYLIST.m3u8"));
    for (const char *name : { "A.mp3", "B.mp3", "C.mp3" })
        current->addItem(name, 1, name);
    store.onAddPlaylist(current);

    TestSupport::LogCapture log;
    copy(source("Run", { "B.mp3", "C.mp3", "D.mp3" }), current);
    EXPECT_EQ(filesBelow(root + dir), QStringList({ "B.mp3", "C.mp3", "D.mp3", "PLAYLIST.m3u8" }));
    EXPECT_EQ(disk.read(dir + "B.mp3"), src.read("B.mp3"));
    EXPECT_EQ(dest->getPlaylistFile(), dir + "PLAYLIST.m3u8");
    EXPECT_FALSE(disk.exists("KivaloConnect/Music/playlist001"));
    EXPECT_TRUE(log.linesOf("PlaylistWriter::write").contains("Information|Write playlist to: " + root + dir));
}

// What a watch would read at every step of a copy: each playlist file on the disk names only
// tracks that are there whole (the new copy, or the old one it replaces), and no new track has
// its name before all of them are written and synced, which happens once, before the playlist
// file names them. A new copy, and a refresh into its own folder that drops a track.
struct StepCase
{
    const char *name;
    bool refresh;
};

class EveryStep : public WriterRun, public ::testing::WithParamInterface<StepCase>
{ };

TEST_P(EveryStep, thePlaylistFilesNameOnlyWholeTracksAndNewTracksAreNamedOnlyOnceAllAreSynced)
{
    const bool refresh = GetParam().refresh;
    const QString dir = refresh ? "KivaloConnect/Music/playlist004/" : "KivaloConnect/Music/playlist001/";
    WatchPlaylistPtr current;
    if (refresh) {
        current.reset(new WatchPlaylist("Run", dir + "PLAYLIST.m3u8"));
        for (const char *name : { "A.mp3", "B.mp3", "C.mp3" }) {
            disk.write(dir + name, "old " + QByteArray(name));
            current->addItem(name, 1, name);
        }
        disk.write(dir + "PLAYLIST.m3u8", WatchStorage::playlistText(*current));
        store.onAddPlaylist(current);
    }
    const QStringList names = refresh ? QStringList { "B.mp3", "C.mp3", "D.mp3" } : QStringList { "a.mp3", "b.mp3", "c.mp3" };
    const auto from = source("Run", names, 3000);
    std::mutex lock;
    QStringList wrong;
    int looks = 0;
    const auto look = [&](int percent) {
        std::lock_guard<std::mutex> guard(lock);
        ++looks;
        for (const QString &list : musicFiles().filter(QRegExp("PLAYLIST\\.m3u8$"))) {
            const QString folder = root + "KivaloConnect/Music/" + QFileInfo(list).path() + "/";
            for (const QByteArray &line : disk.read("KivaloConnect/Music/" + list).split('\n')) {
                if (line.isEmpty() || line.startsWith('#'))
                    continue;
                const QString name = QString::fromUtf8(line);
                QFile track(folder + name);
                const QByteArray bytes = track.open(QIODevice::ReadOnly) ? track.readAll() : QByteArray();
                if (!track.isOpen() || (bytes != src.read(name) && bytes != "old " + name.toUtf8()))
                    wrong << QStringLiteral("at %1 %2 names %3, not whole").arg(percent).arg(list, name);
            }
        }
        for (const QString &name : names) {
            const bool old = refresh && name != "D.mp3";
            if (percent < 96 && !old && QFileInfo::exists(root + dir + name))
                wrong << QStringLiteral("at %1 %2 named before the sync").arg(percent).arg(name);
        }
    };
    inWriter = look;
    TestSupport::LogCapture log;
    copy(from, current);
    EXPECT_EQ(events, QStringList { "wrote Run" });
    look(100);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(wrong, QStringList());
    EXPECT_GE(looks, 5);
    for (const QString &name : names)
        EXPECT_EQ(disk.read(dir + name), src.read(name)) << name.toStdString();
    QStringList files = QStringList(names) << "PLAYLIST.m3u8";
    files.sort();
    EXPECT_EQ(filesBelow(root + dir), files);
    // One sync for the new tracks, before the playlist file that names them is written.
    const QStringList lines = log.lines();
    const int placed = lines.indexOf(QRegExp(QStringLiteral(".*placeCopiedTracks\\|%1 tracks of Run synced and placed").arg(refresh ? 1 : 3)));
    EXPECT_GE(placed, 0) << lines.join('\n').toStdString();
    EXPECT_LT(placed, lines.indexOf(QRegExp(".*Create: .*" + dir + "PLAYLIST.m3u8"), placed));
}

INSTANTIATE_TEST_SUITE_P(Copies, EveryStep, ::testing::Values(StepCase { "aNewCopy", false }, StepCase { "aRefreshInPlace", true }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(WriterRun, nothingOutsideTheMusicFolderChanges)
{
    // A folder of the user's own tracks adopted as a playlist, and a source item named "..".
    disk.write("Run/A.mp3", "mine");
    disk.write("Run/B.mp3", "mine too");
    disk.write("Run/PLAYLIST.m3u8", "#EXTM3U\n");
    disk.write("loose.mp3", "loose");
    WatchPlaylistPtr adopted(new WatchPlaylist("Run", "Run/PLAYLIST.m3u8"));
    adopted->addItem("A", 0, root + "Run/A.mp3");
    adopted->addItem("B", 0, root + "Run/B.mp3");
    store.onAddPlaylist(adopted);
    const QStringList before = disk.files();

    copy(source("Run", { "B.mp3", "C.mp3" }), adopted);
    EXPECT_EQ(dest->getPlaylistFile(), "KivaloConnect/Music/playlist001/PLAYLIST.m3u8");
    QStringList outside = disk.files().filter(QRegExp("^(?!KivaloConnect/Music/)"));
    EXPECT_EQ(outside, before);
    EXPECT_EQ(disk.read("Run/A.mp3"), "mine");

    events.clear();
    QSharedPointer<FilePlaylist> dots(new FilePlaylist("Dots"));
    dots->addItem("Up", 1, src.path() + "/sub/..");
    copy(dots);
    EXPECT_EQ(events, QStringList({ "error ..", "wrote Dots" }));
    EXPECT_EQ(disk.files().filter(QRegExp("^(?!KivaloConnect/Music/)")), before);
    EXPECT_EQ(dest->getNumItems(), 0);
}

// Cancels on the writer's thread once the progress reaches `at`, between two blocks.
class CancelledRun : public WriterRun
{
protected:
    void copyAndCancelAt(int at)
    {
        copy(source("Five", { "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3" }, kTrack), {}, false);
        QObject::connect(writer.data(), &PlaylistWriter::writePlaylistProgress, writer.data(), [this, at](int per) {
            if (per == at)
                writer->onCancel();
        }, Qt::DirectConnection);
        waitForEvent();
    }
};

TEST_F(CancelledRun, inTheSecondTrackTheFirstStaysAsAPlaylist)
{
    // Five tracks, 18 points each: the second track's first block reports 19 + 7.
    TestSupport::LogCapture log;
    copyAndCancelAt(26);
    EXPECT_EQ(events, QStringList { "wrote Five" });
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/PLAYLIST.m3u8" }));
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist001/PLAYLIST.m3u8"), QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Five\n#EXTINF:101,1\n1.mp3\n"));
    EXPECT_EQ(disk.read("KivaloConnect/Music/masterplaylist.m3u8"), QByteArray("#MKPLAYLIST\n#NAME:Five\nplaylist001/PLAYLIST.m3u8\n"));
    EXPECT_EQ(dest->getNumItems(), 1);
    EXPECT_EQ(destStates, QStringList({ "STARTING_WRITE", "ENDED_WRITE", "IDLE" }));

    QMetaObject::invokeMethod(writer.data(), "onWrite", Qt::BlockingQueuedConnection);
    EXPECT_EQ(log.linesOf("PlaylistWriter::onWrite").filter("Attempting to write cancelled playlist 'Five'").size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 1);
}

TEST_F(CancelledRun, inTheFirstTrackNoPlaylistFileIsWritten)
{
    copyAndCancelAt(8);
    EXPECT_EQ(events, QStringList { "wrote Five" });
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8" }));
    EXPECT_EQ(dest->getNumItems(), 0);
}

TEST_F(WriterRun, cancelBeforeAnyCopyOnlyLogs)
{
    TestSupport::LogCapture log;
    writer.reset(new PlaylistWriter(&store), &QObject::deleteLater);
    QMetaObject::invokeMethod(writer.data(), "onCancel", Qt::BlockingQueuedConnection);
    EXPECT_EQ(log.linesOf("PlaylistWriter::onCancel"), QStringList { "Error|Playlist write not started" });
}

TEST_F(WriterRun, aTrackThatIsADeviceFailsWithItsFileName)
{
    ASSERT_TRUE(QFile::link("/dev/full", src.filePath("full.mp3")));
    copy(source("Dev", { "ok.mp3", src.filePath("full.mp3"), "later.mp3" }));
    EXPECT_EQ(events, QStringList({ "error full.mp3", "wrote Dev" }));
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/PLAYLIST.m3u8", "playlist001/ok.mp3" }));
}

struct FreeCase
{
    qint64 freeBytes;
    const char *event;
};

class FullBoundary : public WriterRun, public ::testing::WithParamInterface<FreeCase>
{ };

TEST_P(FullBoundary, aFailedWriteIsAFullWatchOnlyBelowOneBlock)
{
    const qint64 freeBytes = GetParam().freeBytes;
    // Room for the copy's room check; the free bytes of the case once the write failed.
    auto asked = std::make_shared<int>(0);
    DiskSpace::setSource([freeBytes, asked](const QString &, qint64 &f, qint64 &t) {
        f = ++*asked == 1 ? qint64(1) << 30 : freeBytes;
        t = qint64(1) << 31;
        return true;
    });
    copy(source("Edge", { src.filePath("gone.mp3") }));
    EXPECT_EQ(events, QStringList({ GetParam().event, "wrote Edge" }));
}

INSTANTIATE_TEST_SUITE_P(Bytes, FullBoundary,
    ::testing::Values(FreeCase { 1023999, "full" }, FreeCase { 0, "full" }, FreeCase { 1024000, "error gone.mp3" }));

// A disk that fills while the copy runs (another program writing to it): what was copied stays.
TEST_F(WriterRun, aFullDiskKeepsTheTracksCopiedSoFarAsAShorterPlaylist)
{
    TestSupport::SmallDisk small("3m");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here";
    root = small.root();
    // Room enough when the copy starts; the disk's own numbers from then on.
    auto asked = std::make_shared<int>(0);
    DiskSpace::setSource([asked](const QString &path, qint64 &f, qint64 &t) {
        struct statfs stats;
        if (::statfs(QFile::encodeName(path).constData(), &stats) != 0)
            return false;
        f = ++*asked == 1 ? qint64(1) << 30 : qint64(stats.f_bavail) * qint64(stats.f_bsize);
        t = qint64(stats.f_blocks) * qint64(stats.f_bsize);
        return true;
    });
    copy(source("Big", { "1.mp3", "2.mp3", "3.mp3" }, 1200000));
    EXPECT_EQ(events, QStringList({ "full", "wrote Big" }));
    const QString music = root + "KivaloConnect/Music/";
    EXPECT_EQ(filesBelow(music), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/2.mp3", "playlist001/PLAYLIST.m3u8" }));
    QFile list(music + "playlist001/PLAYLIST.m3u8");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Big\n#EXTINF:101,1\n1.mp3\n#EXTINF:102,2\n2.mp3\n"));
    EXPECT_EQ(QFileInfo(music + "playlist001/2.mp3").size(), 1200000);
}

// A disk that refuses writes (here a folder not this thread's to write): told as such with the
// cause in the log, before the copy when it refuses from the start, and nothing more is tried on
// it when it refuses partway. No playlist file names a track.
struct RefusalCase
{
    const char *name;
    // The progress at which the folder turns read-only; 0: before the copy.
    int atProgress;
    const char *folder;
    QStringList events;
};

class Refusal : public WriterRun, public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(Refusal, aDiskThatRefusesWritesIsToldSoAndNothingMoreIsTriedOnIt)
{
    TestSupport::LogCapture log;
    const RefusalCase &road = GetParam();
    const QString folder = root + road.folder;
    QDir().mkpath(folder);
    const QStringList before = musicFiles();
    // Rights are a thread's own: the folder is refused to the writer's thread, from there.
    auto refused = std::make_shared<std::unique_ptr<TestSupport::ReadOnlyFolder>>();
    const auto refuse = [refused, folder] {
        *refused = std::make_unique<TestSupport::ReadOnlyFolder>(folder);
        EXPECT_TRUE((*refused)->holds());
    };
    inWriter = [refused, refuse, road](int percent) {
        if (!*refused && road.atProgress > 0 && percent >= road.atProgress)
            refuse();
    };
    if (road.atProgress == 0)
        beforeInWriter = refuse;
    copy(source("Run", { "a.mp3", "b.mp3" }, 1000));
    settle();
    QMetaObject::invokeMethod(writer.data(), [refused] { refused->reset(); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(events, road.events);
    if (road.atProgress == 0) {
        EXPECT_EQ(musicFiles(), before);
    }
    EXPECT_EQ(musicFiles().filter(QRegExp("(PLAYLIST|masterplaylist)\\.m3u8$")), QStringList());
    EXPECT_EQ(destStates.last(), "IDLE");
    const QString lines = log.lines().join('\n');
    EXPECT_TRUE(lines.contains("Permission denied")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("Failed to create")) << lines.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, Refusal,
    ::testing::Values(RefusalCase { "beforeTheCopy", 0, "", { "not writable Run unchanged", "not started Run" } },
        RefusalCase { "afterTheFirstTrack", 46, "KivaloConnect/Music/playlist001", { "not writable Run changed", "failed Run" } }),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// The room a copy needs, in whole blocks of the file system, against the room left: a copy that
// cannot fit is refused before anything is written; a refresh into its own folder needs only
// what its new tracks add, at their fullest moment.
struct RoomCase
{
    const char *name;
    bool inPlace;
    int neededBlocks;
    int freeBlocks;
};

class Room : public WriterRun, public ::testing::WithParamInterface<RoomCase>
{ };

TEST_P(Room, aCopyThatCannotFitIsRefusedWholeAndLeavesNothingBehind)
{
    const RoomCase &room = GetParam();
    const qint64 block = DiskSpace::blockSize(root);
    const qint64 freeBytes = room.freeBlocks * block;
    const QString dir = "KivaloConnect/Music/playlist001/";
    WatchPlaylistPtr current;
    if (room.inPlace) {
        // The same three tracks, already there: each new copy grows beside the one it replaces.
        current.reset(new WatchPlaylist("Run", dir + "PLAYLIST.m3u8"));
        for (const char *name : { "a.mp3", "b.mp3", "c.mp3" }) {
            disk.write(dir + name, QByteArray(1000, 'o'));
            current->addItem(name, 1, name);
        }
        disk.write(dir + "PLAYLIST.m3u8", "#EXTM3U\n");
        store.onAddPlaylist(current);
    }
    const QStringList before = musicFiles();
    DiskSpace::setSource([freeBytes](const QString &, qint64 &f, qint64 &t) {
        f = freeBytes;
        t = qint64(1) << 30;
        return true;
    });
    copy(source("Run", { "a.mp3", "b.mp3", "c.mp3" }, 1000), current);
    const bool fits = room.neededBlocks <= room.freeBlocks;
    if (fits) {
        EXPECT_EQ(events, QStringList({ "wrote Run" }));
        EXPECT_EQ(dest->getNumItems(), 3);
        return;
    }
    EXPECT_EQ(events, QStringList({ QStringLiteral("too large Run %1 %2").arg(room.neededBlocks * block).arg(freeBytes), "not started Run" }));
    EXPECT_EQ(musicFiles(), before);
    EXPECT_EQ(dest->getNumItems(), 0);
    EXPECT_EQ(dest->getPlaylistFile(), QString());
    EXPECT_EQ(destStates, QStringList({ "IDLE" }));
    EXPECT_EQ(sourceStates, QStringList({ "IDLE" }));
}

INSTANTIATE_TEST_SUITE_P(Blocks, Room,
    ::testing::Values(RoomCase { "newNotFitting", false, 7, 6 }, RoomCase { "newJustFitting", false, 7, 7 },
        RoomCase { "refreshNotFitting", true, 1, 0 }, RoomCase { "refreshFitting", true, 1, 1 }),
    [](const ::testing::TestParamInfo<RoomCase> &info) { return std::string(info.param.name); });

// How a copy's start ends: a copy that never began reports its error and no wrotePlaylist, as
// nothing was written; the queue hears copyNotStarted instead.
struct StartCase
{
    const char *name;
    int takenFolders;
    qint64 freeBytes; // -1: the disk's own
    IPlaylist::State destState;
    // "{needed}": the room a copy of one small track needs, five blocks of the file system: the
    // track, the music folder and the playlist's, its playlist file and the master playlist.
    QStringList events;
    QStringList destStates;
    const char *playlistFile;
};

class StartRoad : public WriterRun, public ::testing::WithParamInterface<StartCase>
{ };

TEST_P(StartRoad, aCopyThatNeverBeganSendsItsErrorAndNoWrotePlaylist)
{
    const StartCase &road = GetParam();
    for (int i = 1; i <= road.takenFolders; ++i) {
        const QString file = QStringLiteral("KivaloConnect/Music/playlist%1/PLAYLIST.m3u8").arg(i, 3, 10, QLatin1Char('0'));
        disk.write(file, "#EXTM3U\n");
        store.onAddPlaylist(WatchPlaylistPtr(new WatchPlaylist(QStringLiteral("Taken %1").arg(i), file)));
    }
    if (road.freeBytes >= 0) {
        const qint64 freeBytes = road.freeBytes;
        DiskSpace::setSource([freeBytes](const QString &, qint64 &f, qint64 &t) {
            f = freeBytes;
            t = qint64(1) << 30;
            return true;
        });
    }
    const QStringList before = musicFiles();
    const auto from = source("Run", { "a.mp3" }, 1000);
    copy(from, {}, false);
    if (road.destState != IPlaylist::IDLE) {
        // Set before the writer looks: its call is queued behind this one.
        dest->onSetState(road.destState);
        destStates.clear();
    }
    waitForEvent("(wrote|not started|error)");
    settle();
    QStringList expected = road.events;
    expected.replaceInStrings("{needed}", QString::number(5 * DiskSpace::blockSize(root)));
    EXPECT_EQ(events, expected);
    EXPECT_EQ(destStates, road.destStates);
    EXPECT_EQ(dest->getPlaylistFile(), QString::fromLatin1(road.playlistFile));
    if (road.events.filter("wrote").isEmpty()) {
        EXPECT_EQ(musicFiles(), before);
        EXPECT_EQ(dest->getNumItems(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, StartRoad,
    ::testing::Values(
        StartCase { "lastFreeFolder", 19, -1, IPlaylist::IDLE, { "wrote Run" }, { "STARTING_WRITE", "ENDED_WRITE", "IDLE" },
            "KivaloConnect/Music/playlist020/PLAYLIST.m3u8" },
        StartCase { "noFreeFolder", 20, -1, IPlaylist::IDLE, { "error Run", "not started Run" }, { "STARTING_WRITE", "IDLE" }, "" },
        StartCase { "noRoom", 0, 0, IPlaylist::IDLE, { "too large Run {needed} 0", "not started Run" }, { "IDLE" }, "" },
        StartCase { "newPlaylistBusy", 0, -1, IPlaylist::STARTING_WRITE, { "error Run" }, {}, "" }),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// A writer dropped as the program ends: its thread finishes after the main loop's last turn,
// so its own deleteLater never runs. The application's teardown still deletes it. Run in a
// child process of its own, which ends there; the check, added first, runs after every other
// routine of that teardown.
TEST(PlaylistWriterAtExit, itsThreadIsDeletedWhenTheApplicationEndsWithNoLoopTurning)
{
    if (qEnvironmentVariable("MUSIC_AT_EXIT_CHILD") == QLatin1String("1")) {
        static QPointer<QThread> thread;
        qAddPostRoutine([] {
            if (thread) {
                std::fputs("the writer's thread outlived the application\n", stderr);
                std::_Exit(3);
            }
        });
        PlaylistStore store;
        auto *writer = new PlaylistWriter(&store);
        thread = writer->thread();
        writer->deleteLater();
        const QDeadlineTimer deadline(kWait);
        while (!thread->isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_TRUE(thread->isFinished());
        return;
    }
    QProcess child;
    TestSupport::ProgramReport report;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSIC_AT_EXIT_CHILD", "1");
    child.setProcessEnvironment(environment);
    report.start(child, QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=PlaylistWriterAtExit.itsThreadIsDeletedWhenTheApplicationEndsWithNoLoopTurning") });
    ASSERT_TRUE(report.waitForEnd(kWait)) << report.unmet(QStringLiteral("its end")).toStdString();
    const QByteArray output = child.readAllStandardOutput() + report.errorOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
