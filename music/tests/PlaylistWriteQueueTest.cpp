/*
 * Runs PlaylistWriteQueue against a temporary watch volume: playlists with real track files go in,
 * a writer thread copies them one after another, and the tests compare files, playlist states and
 * the queue's signals. The Queue fixture stands in for the manager by putting each new watch
 * playlist into the store right after queueing it. A copy does not begin inside addPlaylist, so
 * the event loop has to turn before files appear. Tests that must act in the middle of a copy use
 * a GatedPlaylist: wait until it is held, act, and release it.
 */
#include "DiskSpace.h"
#include "FileWriter.h"
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistStore.h"
#include "PlaylistWriteQueue.h"
#include "TestWait.h"
#include "WatchPlaylist.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace MusicTest;

namespace {

const int kWait = TestSupport::waitBound();

// Gives each test its own disk, store and queue. The names that the queue asks to have removed are
// only written down; the fixture does not take those playlists out of the store.
class Queue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        
        info = disk.info();
        makeQueue();
    }
    void TearDown() override
    {
        // Gone, not only asked to go: a write it had queued would begin in the next test.
        const QPointer<PlaylistWriteQueue> dropped = queue.data();
        queue.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dropped && threadCount("PlaylistWriter") == 0; }, kWait));
        // Takes back the source that some tests set, so that it does not answer the room checks of
        // the next test.
        DiskSpace::setSource(nullptr);
    }
    // Also called by tests to put a second queue on the same disk. The spies are made anew with it
    // and so count only the new queue's signals.
    void makeQueue()
    {
        // With deleteLater as the deleter, dropping the last pointer only asks for the deletion.
        // The object lives until the event loop turns, even if it is dropped during one of its own
        // signals.
        queue.reset(new PlaylistWriteQueue(info, store), &QObject::deleteLater);
        QObject::connect(queue.data(), &PlaylistWriteQueue::removePlaylistFromWatch, &context,
            [this](IPlaylistPtr p) { removals.append(p->getName()); });
        started.reset(new QSignalSpy(queue.data(), &PlaylistWriteQueue::writeQueueStarted));
        finished.reset(new QSignalSpy(queue.data(), &PlaylistWriteQueue::writeQueueFinished));
    }

    // Writes the given number of tracks into a folder named after the playlist and lists them as
    // items: track 2 has the title "2", the duration 2 and the file 2.mp3. The gate matters only
    // for a GatedPlaylist.
    template<typename P = FilePlaylist>
    QSharedPointer<P> source(const QString &name, int tracks, int size = 1000, int gate = -1)
    {
        QSharedPointer<P> playlist = makePlaylist<P>(name, gate);
        for (int i = 1; i <= tracks; ++i) {
            const QString path = writeTrack(src.filePath(name + QStringLiteral("/%1.mp3").arg(i)), size, i);
            playlist->addItem(QString::number(i), i, path);
        }
        return playlist;
    }
    // Defined only by the two specialisations after the class. They have to stand before the first
    // test that calls source for their type, as C++ wants a specialisation declared before it is
    // used.
    template<typename P>
    static QSharedPointer<P> makePlaylist(const QString &name, int gate);

    // As the manager does: the new playlist goes into the watch store at once.
    WatchPlaylistPtr add(const IPlaylistPtr &from, const IPlaylistPtr &replace = {})
    {
        // A null result means that the queue refused the playlist, and the store is then left
        // alone. With a playlist to replace, the new one takes over its position.
        const WatchPlaylistPtr created = queue->addPlaylist(from, replace);
        if (created && replace)
            store->onReplacePlaylist(replace, created);
        else if (created)
            store->onAddPlaylist(created);
        return created;
    }
    // The count is looked at first because wait only notices signals that come after it is called.
    // For the same reason a test that waits twice must clear the spy in between, or the old finish
    // ends the second wait at once.
    bool waitFinished() { return finished->count() > 0 || finished->wait(kWait); }

    // A watch playlist already on the disk in `folder` with tracks named `names`.
    WatchPlaylistPtr existing(const QString &name, const QString &folder, const QStringList &names)
    {
        WatchPlaylistPtr playlist(new WatchPlaylist(name, "KivaloConnect/Music/" + folder + "/PLAYLIST.m3u8"));
        for (const QString &file : names) {
            // The content "old" lets a test tell an untouched track from an overwritten one of the
            // same name.
            disk.write("KivaloConnect/Music/" + folder + "/" + file, "old");
            playlist->addItem(file, 1, file);
        }
        disk.write("KivaloConnect/Music/" + folder + "/PLAYLIST.m3u8", "#EXTM3U\n");
        store->onAddPlaylist(playlist);
        return playlist;
    }
    QStringList musicFiles() const { return filesBelow(disk.root() + "KivaloConnect/Music"); }

    WatchDisk disk;
    MassStorageInfo info;
    TestSupport::TempDir src;
    QSharedPointer<PlaylistStore> store { new PlaylistStore };
    QSharedPointer<PlaylistWriteQueue> queue;
    // Receiver for the lambda connections, which end with it.
    QObject context;
    QStringList removals;
    std::unique_ptr<QSignalSpy> started, finished;
};

template<>
QSharedPointer<FilePlaylist> Queue::makePlaylist<FilePlaylist>(const QString &name, int)
{
    // A plain file playlist has no gate, so the number is dropped.
    return QSharedPointer<FilePlaylist>::create(name);
}

template<>
QSharedPointer<GatedPlaylist> Queue::makePlaylist<GatedPlaylist>(const QString &name, int gate)
{
    return QSharedPointer<GatedPlaylist>::create(name, gate);
}

TEST_F(Queue, threeAddsStartOnceAndMarkTheWaitingPairs)
{
    const auto a = source("A", 2);
    const auto b = source("B", 2);
    const auto c = source("C", 1);
    const WatchPlaylistPtr newA = add(a);
    const WatchPlaylistPtr newB = add(b);
    const WatchPlaylistPtr newC = add(c);
    EXPECT_EQ(started->count(), 1);
    // Read before the event loop has turned. The front pair has not begun and is still IDLE, while
    // the pairs behind it are marked: PENDING_READ on the source, PENDING_WRITE on its copy.
    EXPECT_EQ(newA->getState(), IPlaylist::IDLE);
    EXPECT_EQ(a->getState(), IPlaylist::IDLE);
    EXPECT_EQ(newB->getState(), IPlaylist::PENDING_WRITE);
    EXPECT_EQ(b->getState(), IPlaylist::PENDING_READ);
    EXPECT_EQ(newC->getState(), IPlaylist::PENDING_WRITE);
    EXPECT_EQ(c->getState(), IPlaylist::PENDING_READ);

    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished->count(), 1);
    EXPECT_EQ(started->count(), 1);
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/2.mp3", "playlist001/PLAYLIST.m3u8",
                                "playlist002/1.mp3", "playlist002/2.mp3", "playlist002/PLAYLIST.m3u8", "playlist003/1.mp3",
                                "playlist003/PLAYLIST.m3u8" }));
    EXPECT_EQ(disk.read("KivaloConnect/Music/masterplaylist.m3u8"),
        QByteArray("#MKPLAYLIST\n#NAME:A\nplaylist001/PLAYLIST.m3u8\n#NAME:B\nplaylist002/PLAYLIST.m3u8\n"
                   "#NAME:C\nplaylist003/PLAYLIST.m3u8\n"));
    // The pair's return to IDLE is waited for separately, because writeQueueFinished is no promise
    // that it has already happened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->getState() == IPlaylist::IDLE && newC->getState() == IPlaylist::IDLE; }, kWait));
}

TEST_F(Queue, aQueuedNameIsRefused)
{
    TestSupport::LogCapture log;
    const auto first = source("Same", 1);
    first->setId("id-7");
    const WatchPlaylistPtr created = add(first);
    // The copy takes over the source's id at once, but it has no playlist file while it waits.
    EXPECT_EQ(created->getId(), "id-7");
    EXPECT_EQ(created->getPlaylistFile(), "");
    // A different object with a name already queued is refused, so the name is what counts. The
    // helper gets null and the store stays at one playlist.
    EXPECT_TRUE(add(QSharedPointer<FilePlaylist>::create("Same")).isNull());
    EXPECT_TRUE(log.linesOf("PlaylistWriteQueue::addPlaylist").contains("Error|Already in queue"));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(store->getNumPlaylists(), 1);
}

TEST_F(Queue, removingAPendingReplacementDeletesTheReplacedPlaylist)
{
    // Held at its gate, this copy keeps the front of the queue busy, so the two behind it stay
    // pending while they are removed.
    const auto running = source<GatedPlaylist>("Running", 2, 1000, 0);
    const WatchPlaylistPtr old = existing("Old", "playlist005", { "x.mp3", "y.mp3" });
    const auto replacing = source("Old", 1);
    const auto plain = source("Plain", 1);
    add(running);
    const WatchPlaylistPtr pending = add(replacing, old);
    add(plain);
    ASSERT_TRUE(running->waitUntilHeld());

    // The new version was never copied, yet the playlist it was to replace goes from the disk:
    // removing the entry means that the user no longer wants either of them on the watch.
    queue->removePlaylist(pending);
    EXPECT_FALSE(disk.exists("KivaloConnect/Music/playlist005"));
    EXPECT_EQ(replacing->getState(), IPlaylist::IDLE);
    // Index 2 is Plain: Old was at 0 and its replacement took that place, Running came in at 1 and
    // Plain at 2.
    queue->removePlaylist(store->getPlaylist(2));
    EXPECT_EQ(plain->getState(), IPlaylist::IDLE);

    running->release();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/2.mp3", "playlist001/PLAYLIST.m3u8" }));
}

TEST_F(Queue, removingTheRunningCopyWaitsForTheCancelAndStartsTheNext)
{
    TestSupport::LogCapture log;
    // The new version brings 1.mp3 to 5.mp3, so 1.mp3 is overwritten and 9.mp3 is the surplus
    // track.
    const WatchPlaylistPtr old = existing("Long", "playlist001", { "1.mp3", "9.mp3" });
    const auto running = source<GatedPlaylist>("Long", 5, 2500000, 0);
    const auto next = source("Next", 1);
    const WatchPlaylistPtr copy = add(running, old);
    add(next);
    ASSERT_TRUE(running->waitUntilHeld());
    // The release has to come first: removePlaylist returns only after the writer has stopped, and
    // a writer held at its gate could not get there.
    running->release();
    queue->removePlaylist(copy);
    // The writer has cancelled and cleaned up when the call returns: the track in progress left
    // nothing, and the replaced playlist's surplus track is gone.
    EXPECT_EQ(log.linesOf("PlaylistWriter::onCancel"), QStringList { "Trace|Cancelling playlist 'Long'" });
    // How far the copy came depends on timing, anywhere from 1 to 4 tracks. The expected listing
    // is therefore built from the items that the copy holds now.
    ASSERT_GE(copy->getNumItems(), 1);
    ASSERT_LT(copy->getNumItems(), 5);
    QStringList expected { "PLAYLIST.m3u8" };
    for (int i = 0; i < copy->getNumItems(); ++i)
        expected.append(copy->getItemFileName(i));
    expected.sort();
    EXPECT_EQ(filesBelow(disk.root() + "KivaloConnect/Music/playlist001"), expected);

    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(disk.exists("KivaloConnect/Music/playlist002/1.mp3"));
    // One line for Long and one for Next; a third would mean that a copy was started twice.
    EXPECT_EQ(log.linesOf("PlaylistWriteQueue::onWriteNextPlaylist").size(), 2);
}

TEST_F(Queue, removingTheFrontBeforeItsCopyBeganStartsOneWriter)
{
    TestSupport::LogCapture log;
    const WatchPlaylistPtr first = add(source("First", 1));
    add(source("Second", 1));
    // The event loop has not turned since the adds, so the start meant for First is still to come.
    // It must find Second at the front, without a further start beside it.
    queue->removePlaylist(first);
    ASSERT_TRUE(waitFinished());
    // Gives a late second start the chance to show in the log.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.linesOf("PlaylistWriteQueue::onWriteNextPlaylist"), QStringList { "Information|Write front of queue: Second" });
    // First never took a folder, so Second gets playlist001.
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/PLAYLIST.m3u8" }));
}

TEST_F(Queue, anEmptyCopyIsRemovedBeforeTheNextStarts)
{
    const WatchPlaylistPtr empty = add(source("Empty", 0));
    const WatchPlaylistPtr next = add(source("Next", 1));
    // Starts as IDLE, so PENDING_WRITE below proves both that the handler ran and that Next was
    // still waiting at that moment.
    IPlaylist::State nextStateThen = IPlaylist::IDLE;
    QObject::connect(queue.data(), &PlaylistWriteQueue::removePlaylistFromWatch, &context,
        [&](IPlaylistPtr) { nextStateThen = next->getState(); });
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(removals, QStringList { "Empty" });
    EXPECT_EQ(nextStateThen, IPlaylist::PENDING_WRITE);
}

TEST_F(Queue, afterAFullWatchOnlyTheRunningCopyStays)
{
    // Room for the first copy's room check; 4096 bytes free once its write failed.
    auto asked = std::make_shared<int>(0);
    // The counter sits in a shared pointer because this function stays set until TearDown, when
    // the locals of the test are gone. The first question is answered with 2^30 bytes free, later
    // ones with 4096.
    DiskSpace::setSource([asked](const QString &, qint64 &f, qint64 &t) {
        f = ++*asked == 1 ? qint64(1) << 30 : 4096;
        t = qint64(1) << 31;
        return true;
    });
    QSignalSpy full(queue.data(), &PlaylistWriteQueue::watchFullError);
    const auto broken = source("Broken", 2);
    // The second track is gone before the copy begins, so the write fails after 1.mp3 has arrived.
    QFile::remove(broken->getItemPath(1));
    const auto b = source("B", 1);
    const auto c = source("C", 1);
    add(broken);
    add(b);
    add(c);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(full.count(), 1);
    // The waiting copies are dropped from the back, C before B. Broken is not among them, because
    // it keeps the one track it received.
    EXPECT_EQ(removals, QStringList({ "C", "B" }));
    EXPECT_EQ(b->getState(), IPlaylist::IDLE);
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/PLAYLIST.m3u8" }));
}

// A refresh that cannot fit writes nothing: the watch keeps the playlist as it was, in the store
// and on the disk, and the copies after it still run.
TEST_F(Queue, aRefusedRefreshKeepsThePlaylistItWouldReplaceAndTheNextCopyRuns)
{
    // Sizes are counted in the volume's own blocks, so the outcome does not hang on the block
    // size: Run needs at least 2 x 20 blocks and 10 are free.
    const qint64 block = DiskSpace::blockSize(disk.root());
    DiskSpace::setSource([block](const QString &, qint64 &f, qint64 &t) {
        f = 10 * block;
        t = 1 << 30;
        return true;
    });
    QSignalSpy tooLarge(queue.data(), &PlaylistWriteQueue::playlistTooLargeError);
    const WatchPlaylistPtr old = existing("Run", "playlist001", { "1.mp3", "2.mp3" });
    const QStringList before = musicFiles();
    add(source("Run", 2, int(20 * block)), old);
    add(source("Small", 1));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(tooLarge.count(), 1);
    EXPECT_EQ(tooLarge.at(0).at(0).toString(), "Run");
    // This is the new Run, whose place in the store went back to the old one.
    EXPECT_EQ(removals, QStringList({ "Run" }));
    QStringList names;
    bool oldKept = false;
    for (const IPlaylistPtr &p : store->getPlaylists()) {
        names << p->getName();
        // Compares pointers, since the old and the new playlist share the name Run.
        oldKept = oldKept || p == old;
    }
    EXPECT_EQ(names, QStringList({ "Run", "Small" }));
    EXPECT_TRUE(oldKept);
    // The refused playlist has a 1.mp3 as well, so the old content shows that nothing was written
    // over it.
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist001/1.mp3"), "old");
    EXPECT_EQ(before, QStringList({ "playlist001/1.mp3", "playlist001/2.mp3", "playlist001/PLAYLIST.m3u8" }));
    EXPECT_EQ(musicFiles(), QStringList({ "masterplaylist.m3u8", "playlist001/1.mp3", "playlist001/2.mp3",
                                "playlist001/PLAYLIST.m3u8", "playlist002/1.mp3", "playlist002/PLAYLIST.m3u8" }));
}

// With all twenty playlist folders taken the copy cannot begin: its error goes out with the
// source's name, the waiting copies are dropped as after any error, and the queue ends instead of
// holding the entry until the disk goes; once a folder is free the next copy runs.
TEST_F(Queue, aCopyWithNoFreeFolderEndsTheQueueInsteadOfHoldingIt)
{
    // Folder numbers are padded to three digits: 1 gives playlist001 and 20 gives playlist020.
    QList<WatchPlaylistPtr> taken;
    for (int i = 1; i <= 20; ++i)
        taken << existing(QStringLiteral("Taken %1").arg(i), QStringLiteral("playlist%1").arg(i, 3, 10, QLatin1Char('0')), { "1.mp3" });
    QSignalSpy errors(queue.data(), &PlaylistWriteQueue::writePlaylistError);
    const WatchPlaylistPtr refused = add(source("Run", 1));
    add(source("Later", 1));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Run");
    // The waiting copy goes first, then the one that failed, which holds no track.
    EXPECT_EQ(removals, QStringList({ "Later", "Run" }));
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_EQ(refused->getNumItems(), 0);
    EXPECT_EQ(refused->getState(), IPlaylist::IDLE);

    // The fixture only recorded the removal, so the refused copy is taken out of the store here.
    store->onRemovePlaylist(refused);
    // The last entry is Taken 20. Once it has left the store its folder counts as free, and Next
    // is written to playlist020.
    store->onRemovePlaylist(taken.takeLast());
    // The finish of the first run is still counted and would end the next wait at once.
    finished->clear();
    const WatchPlaylistPtr next = add(source("Next", 1));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(next->getPlaylistFile(), "KivaloConnect/Music/playlist020/PLAYLIST.m3u8");
    EXPECT_EQ(next->getNumItems(), 1);
}

TEST_F(Queue, aWriteErrorPassesTheFileNameOn)
{
    QSignalSpy errors(queue.data(), &PlaylistWriteQueue::writePlaylistError);
    const auto broken = source("Broken", 1);
    // Deleted only after the item was listed, so the queue accepts the playlist and the copy
    // fails.
    QFile::remove(broken->getItemPath(0));
    add(broken);
    add(source("Later", 1));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "1.mp3");
    // No track of Broken arrived, so it is removed too, after the waiting copy; a copy that
    // already holds a track stays.
    EXPECT_EQ(removals, QStringList({ "Later", "Broken" }));
}

TEST_F(Queue, cancelEmptiesAtOnceWithoutFinishing)
{
    // Cancelling an empty queue must leave it usable, as the adds below show.
    queue->cancel();
    const auto running = source<GatedPlaylist>("Running", 3, 1000, 0);
    const WatchPlaylistPtr copy = add(running);
    // Connected after the add, so the three signals counted below are those of the copy itself.
    QSignalSpy states(copy.data(), &IPlaylist::playlistStateChanged);
    add(source("Waiting", 1));
    ASSERT_TRUE(running->waitUntilHeld());
    queue->cancel();
    EXPECT_TRUE(queue->isEmpty());
    // Released after the cancel, so the writer finds it when it goes on.
    running->release();
    // The writer ends the cancelled copy (STARTING_WRITE, ENDED_WRITE, IDLE); nothing follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.count() == 3; }, kWait));
    EXPECT_EQ(copy->getState(), IPlaylist::IDLE);
    // Lets a late writeQueueFinished arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished->count(), 0);
    EXPECT_GE(copy->getNumItems(), 1);
    EXPECT_EQ(musicFiles().filter(".part"), QStringList());
    EXPECT_FALSE(disk.exists("KivaloConnect/Music/playlist002"));
}

TEST_F(Queue, droppingTheQueueMidCopyLeavesNoPartialTrack)
{
    const auto running = source<GatedPlaylist>("Running", 3, 2500000, 0);
    add(running);
    ASSERT_TRUE(running->waitUntilHeld());
    running->release();
    // Only asks for the deletion; the wait below turns the event loop in which it happens.
    queue.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return threadCount("PlaylistWriter") == 0; }, kWait));
    EXPECT_EQ(musicFiles().filter(".part"), QStringList());
}

TEST_F(Queue, aNewQueueClearsPartialTracksLeftByAnUnplug)
{
    disk.write("KivaloConnect/Music/playlist001/a.mp3.part", "torn");
    disk.write("KivaloConnect/Music/playlist001/b.mp3", "whole");
    disk.write("elsewhere.part", "not ours");
    // SetUp has already made a queue, but these files were written after it, so only the second
    // one can have found them. The file outside the music folder stays, although it ends in .part
    // too.
    makeQueue();
    EXPECT_EQ(disk.files(), QStringList({ "KivaloConnect/Music/playlist001/b.mp3", "elsewhere.part" }));
}

// A copy killed as its playlist file or the master playlist was being written leaves their
// temporaries beside them; only those go, not a file that merely looks alike.
TEST_F(Queue, aNewQueueClearsThePlaylistFilesTemporariesLeftByAKill)
{
    // Each of these resembles a temporary in part. "backup" has six characters like the endings of
    // the real ones, so the length alone cannot decide; b.mp3.Ab3dEf belongs to a track; and the
    // last has a fitting name but lies at the volume root.
    const QStringList kept { "KivaloConnect/Music/masterplaylist.m3u8", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8",
        "KivaloConnect/Music/playlist001/PLAYLIST.m3u8.backup", "KivaloConnect/Music/playlist001/b.mp3",
        "KivaloConnect/Music/playlist001/b.mp3.Ab3dEf", "masterplaylist.m3u8.Qx9yZ1" };
    for (const QString &name : kept)
        disk.write(name, "kept");
    disk.write("KivaloConnect/Music/playlist001/PLAYLIST.m3u8.Ab3dEf", "#EXTM3U\n");
    // Left empty, as when the copy is killed before the first byte is written.
    disk.write("KivaloConnect/Music/playlist002/PLAYLIST.m3u8.Zz0000", "");
    disk.write("KivaloConnect/Music/masterplaylist.m3u8.Qx9yZ1", "#MKPLAYLIST\n");
    makeQueue();
    QStringList sorted = kept;
    sorted.sort();
    QStringList left = disk.files();
    left.sort();
    EXPECT_EQ(left, sorted);
}

TEST_F(Queue, twentyFiveCopiesLeaveNoThread)
{
    for (int i = 0; i < 25; ++i) {
        const QSharedPointer<FilePlaylist> playlist = QSharedPointer<FilePlaylist>::create(QStringLiteral("P%1").arg(i));
        playlist->addItem("T", 1, writeTrack(src.filePath(QStringLiteral("%1.mp3").arg(i)), 100, i));
        const WatchPlaylistPtr created = add(playlist);
        ASSERT_TRUE(waitFinished());
        finished->clear();
        // Folders are reused once their playlist left the store.
        store->onRemovePlaylist(created);
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return threadCount("PlaylistWriter") == 0; }, kWait)) << threadCount("PlaylistWriter");
}

} // namespace
