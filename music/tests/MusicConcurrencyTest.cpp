/*
 * Two threads share one PlaylistStore and the playlist "Growing" with no lock of the test's own:
 * the writer rewrites the master playlist, reads the playlists and appends items, while the main
 * thread adds, replaces, removes and renames. The main point is that these accesses do not race;
 * the master playlist's text is looked at once, after the writer has been joined.
 */
#include "MusicTestSupport.h"
#include "PlaylistStore.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Run under ThreadSanitizer (see music/tests/tsan.sh): a writer thread reads the watch store
// and its playlists, as the master playlist writer and a copy do, while the main thread changes
// them.
namespace {

TEST(MusicConcurrency, writerThreadWalksTheStoreWhileTheMainThreadChangesIt)
{
    MusicTest::WatchDisk disk;
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    PlaylistStore store;
    const WatchPlaylistPtr growing(new WatchPlaylist("Growing", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8"));
    store.onAddPlaylist(growing);

    std::atomic<bool> done { false };
    std::atomic<int> walks { 0 };
    std::thread writer([&] {
        while (!done.load()) {
            EXPECT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
            for (const IPlaylistPtr &playlist : store.getPlaylists()) {
                // The count can be read once for the loop: items are only added here, and those of
                // "Growing" by this thread alone.
                const int count = playlist->getNumItems();
                for (int i = 0; i < count; ++i) {
                    playlist->getItemName(i);
                    playlist->getItemDuration(i);
                    playlist->getItemFileName(i);
                }
                playlist->getState();
                playlist->getId();
            }
            // A copy appends to the playlist it makes.
            growing->addItem("T", 1, "t.mp3");
            ++walks;
        }
    });

    QList<WatchPlaylistPtr> made;
    // At least 60 rounds, and on until the writer has made five walks, however late it got going;
    // the break below ends a run where it never does.
    for (int round = 0; round < 60 || walks.load() < 5; ++round) {
        // Numbers run from 002 to 021 and repeat after 20 rounds: round 0 gives playlist002, round
        // 19 playlist021. 001 stays with "Growing".
        const WatchPlaylistPtr fresh(new WatchPlaylist(QStringLiteral("P%1").arg(round),
            QStringLiteral("KivaloConnect/Music/playlist%1/PLAYLIST.m3u8").arg(round % 20 + 2, 3, 10, QLatin1Char('0'))));
        fresh->addItem("A", 1, "a.mp3");
        store.onAddPlaylist(fresh);
        made.append(fresh);
        if (made.size() > 3) {
            const WatchPlaylistPtr replacement(new WatchPlaylist("R", ""));
            store.onReplacePlaylist(made.takeFirst(), replacement);
            store.onRemovePlaylist(replacement);
        }
        growing->setName(QStringLiteral("Growing %1").arg(round));
        growing->setPlaylistFile(QStringLiteral("KivaloConnect/Music/playlist001/PLAYLIST.m3u8"));
        growing->contents();
        growing->onSetState(IPlaylist::State(round % 7));
        growing->setId(QString::number(round));
        if (round > 100000)
            break;
    }
    done = true;
    writer.join();
    // "Growing" was added first and never removed, so it leads the text; the round number in its
    // name varies between runs.
    EXPECT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
    EXPECT_TRUE(disk.read("KivaloConnect/Music/masterplaylist.m3u8").startsWith("#MKPLAYLIST\n#NAME:Growing"));
}

} // namespace
