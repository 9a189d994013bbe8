/*
 * Exercises PlaylistStore as a list with signals and as the front of a search that runs finders on
 * a discovery thread. startSearch clears the list at once; what the finders report arrives later
 * through the event loop of the test's thread, so the search tests wait for a signal before they
 * read the list. Adding, removing and replacing directly takes effect within the call. The last
 * two tests destroy the store during a scan and check that the scan ends and a queued search does
 * not begin.
 */
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistStore.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using MusicTest::ScriptedFinder;

namespace {

// Upper bound in milliseconds. A wait ends as soon as its signal or condition comes, so a generous
// bound costs time only when a test fails.
const int kWait = TestSupport::waitBound();

// A finder that reports playlists named `prefix` + 1 .. count, made on the discovery thread.
IPlaylistFinderPtr listFinder(const QString &prefix, int count)
{
    // Prefix and count are captured by copy because the function runs on the other thread after
    // listFinder has returned, and once more when the finder is used for a second search.
    return IPlaylistFinderPtr(new ScriptedFinder(prefix, [prefix, count](ScriptedFinder &finder) {
        for (int i = 1; i <= count; ++i)
            finder.report(IPlaylistPtr(new FilePlaylist(prefix + QString::number(i))));
    }));
}

QStringList names(const QSignalSpy &spy)
{
    QStringList result;
    // Expects an IPlaylistPtr as the first argument; another type would convert to a null pointer,
    // on which getName is then called.
    for (const QList<QVariant> &args : spy)
        result.append(args.at(0).value<IPlaylistPtr>()->getName());
    return result;
}

TEST(PlaylistStore, withoutFindersClearsAtOnceAndFinishesAfterALoopTurn)
{
    TestSupport::LogCapture log;
    PlaylistStore store;
    QSignalSpy cleared(&store, &PlaylistStore::clearedPlaylists);
    QSignalSpy finished(&store, &PlaylistStore::finishedSearch);
    store.startSearch();
    EXPECT_EQ(cleared.count(), 1);
    // Even with nothing to scan the end is not signalled from within startSearch, so a caller can
    // still prepare for finishedSearch after the call returns.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(store.isSearching());
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_FALSE(store.isSearching());
    EXPECT_EQ(store.getNumPlaylists(), 0);
    EXPECT_EQ(log.linesOf("PlaylistDiscovery::startSearch"), QStringList({ "Information|0 playlist finders", "Information|finished" }));
}

TEST(PlaylistStore, firstFindersPlaylistsArriveBeforeTheSecondsAndFinishLast)
{
    PlaylistStore store;
    store.setFinders({ listFinder("one-", 3), listFinder("two-", 2) });
    QSignalSpy added(&store, &PlaylistStore::addedPlaylist);
    QSignalSpy finished(&store, &PlaylistStore::finishedSearch);
    store.startSearch();
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(names(added), QStringList({ "one-1", "one-2", "one-3", "two-1", "two-2" }));
    ASSERT_EQ(store.getNumPlaylists(), 5);
    // Found playlists are handed to the store's thread.
    EXPECT_EQ(store.getPlaylist(0)->thread(), QThread::currentThread());
    EXPECT_TRUE(store.getPlaylist(-1).isNull());
    EXPECT_TRUE(store.getPlaylist(5).isNull());

    // A finder used again reports once per playlist; a new search starts empty.
    QSignalSpy cleared(&store, &PlaylistStore::clearedPlaylists);
    // Drops the five signals of the first search; otherwise the count below would be 10.
    added.clear();
    store.startSearch();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(store.getNumPlaylists(), 0);
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(added.count(), 5);
}

TEST(PlaylistStore, clearedReceiversStillSeeTheOldEntries)
{
    PlaylistStore store;
    store.onAddPlaylist(IPlaylistPtr(new FilePlaylist("A")));
    // Starts at -1 to tell a receiver that was not called from one that found the list empty. The
    // lambda runs inside clearPlaylists, and the signal goes out before the list is emptied, so it
    // reads 1.
    int seen = -1;
    QObject::connect(&store, &PlaylistStore::clearedPlaylists, [&] { seen = store.getNumPlaylists(); });
    store.clearPlaylists();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(store.getNumPlaylists(), 0);
}

class StoreWithThree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const IPlaylistPtr &p : playlists)
            store.onAddPlaylist(p);
    }
    PlaylistStore store;
    // Holds the same pointers as the store, so a test can name an entry by identity.
    const QList<IPlaylistPtr> playlists { IPlaylistPtr(new FilePlaylist("A")), IPlaylistPtr(new FilePlaylist("B")),
        IPlaylistPtr(new FilePlaylist("C")) };
};

TEST_F(StoreWithThree, removesByIdentityNotByName)
{
    QSignalSpy removed(&store, &PlaylistStore::removedPlaylist);
    // Another object with the name B is not the entry in the list, so nothing is removed or
    // signalled.
    store.onRemovePlaylist(IPlaylistPtr(new FilePlaylist("B")));
    EXPECT_EQ(store.getNumPlaylists(), 3);
    EXPECT_EQ(removed.count(), 0);

    store.onRemovePlaylist(playlists.at(1));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<IPlaylistPtr>(), playlists.at(1));
    EXPECT_EQ(store.getPlaylists(), QList<IPlaylistPtr>({ playlists.at(0), playlists.at(2) }));
}

TEST_F(StoreWithThree, replaceKeepsThePosition)
{
    QSignalSpy replaced(&store, &PlaylistStore::replacedPlaylist);
    const IPlaylistPtr fresh(new FilePlaylist("B2"));
    store.onReplacePlaylist(playlists.at(1), fresh);
    ASSERT_EQ(replaced.count(), 1);
    // The second argument of the signal is the playlist that moved in.
    EXPECT_EQ(replaced.at(0).at(1).value<IPlaylistPtr>(), fresh);
    EXPECT_EQ(store.getPlaylists(), QList<IPlaylistPtr>({ playlists.at(0), fresh, playlists.at(2) }));

    // A current playlist not in the list: the new one is not added.
    store.onReplacePlaylist(IPlaylistPtr(new FilePlaylist("A")), IPlaylistPtr(new FilePlaylist("D")));
    EXPECT_EQ(store.getNumPlaylists(), 3);
    EXPECT_EQ(replaced.count(), 1);
}

// A store whose checkPlaylist keeps every other playlist.
class PickyStore : public PlaylistStore
{
public:
    // Odd calls keep the playlist and even calls reject it with a null pointer: A is call 1 and
    // stays, B is call 2 and goes, C is call 3 and stays.
    IPlaylistPtr checkPlaylist(IPlaylistPtr p) override { return (++m_seen % 2) ? p : IPlaylistPtr(); }
    int m_seen = 0;
};

TEST(PlaylistStore, rejectedPlaylistsAreNeitherKeptNorAnnounced)
{
    PickyStore store;
    QSignalSpy added(&store, &PlaylistStore::addedPlaylist);
    for (const char *name : { "A", "B", "C" })
        store.onAddPlaylist(IPlaylistPtr(new FilePlaylist(name)));
    EXPECT_EQ(names(added), QStringList({ "A", "C" }));
    EXPECT_EQ(store.getNumPlaylists(), 2);
}

TEST(PlaylistStore, destroyingTheStoreMidScanAbortsEveryFinderAndReturns)
{
    // Atomic because the discovery thread sets it while the test's thread reads it.
    std::atomic<bool> scanning { false };
    auto endless = [&scanning](ScriptedFinder &finder) {
        scanning = true;
        while (!finder.isAborted())
            QThread::yieldCurrentThread();
    };
    TestSupport::LogCapture log;
    {
        PlaylistStore store;
        store.setFinders({ IPlaylistFinderPtr(new ScriptedFinder("Slow", endless)), listFinder("Later", 1) });
        store.startSearch();
        // The scan has to be running before the block ends, or the destructor would not meet a
        // busy finder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scanning.load(); }, kWait));
    }
    // Later is aborted too, although Slow has not given up its turn.
    EXPECT_EQ(log.linesOf("IPlaylistFinder::abortScan"),
        QStringList({ "Information|Playlist scan aborted for Slow", "Information|Playlist scan aborted for Later" }));
    // The destructor returns only after the scan has ended. The finder refers to locals of this
    // test, so they must outlive it.
    EXPECT_EQ(log.linesOf("PlaylistDiscovery::~PlaylistDiscovery"), QStringList({ "Information|waiting", "Information|done" }));
}

TEST(PlaylistStore, aSearchQueuedBehindTheRunningOneNeverStartsOnceTheStoreGoes)
{
    std::atomic<bool> firstScanning { false };
    std::atomic<bool> secondStarted { false };
    {
        PlaylistStore store;
        store.setFinders({ IPlaylistFinderPtr(new ScriptedFinder("First", [&](ScriptedFinder &finder) {
            firstScanning = true;
            while (!finder.isAborted())
                QThread::yieldCurrentThread();
        })) });
        store.startSearch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return firstScanning.load(); }, kWait));
        // Queued behind the first: its finder is not known to the discovery yet.
        store.setFinders({ IPlaylistFinderPtr(new ScriptedFinder("Second", [&](ScriptedFinder &finder) {
            // Reached only if the second search starts. The flag is declared outside the block, so
            // it can be read after the store is gone.
            secondStarted = true;
            while (!finder.isAborted())
                QThread::yieldCurrentThread();
        })) });
        store.startSearch();
    }
    EXPECT_FALSE(secondStarted.load());
}

} // namespace
