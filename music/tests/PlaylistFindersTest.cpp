/*
 * Runs the folder, M3U and watch finders over small trees of real files and compares the playlists
 * they report. Each tree mixes entries that must be found with ones that must not, such as hidden
 * folders, links that loop, pipes and playlists without a playable track. The finders are started
 * on the test's own thread, so their reports are complete when onStart returns. The track check is
 * a static setting of PlaylistHelper, so tests that depend on missing tracks being dropped switch
 * it on first.
 */
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PLFinderFactoryLinux.h"
#include "PlaylistStore.h"
#include "PlaylistFinderAutoWatch.h"
#include "PlaylistFinderM3U.h"
#include "PlaylistFinderWatch.h"
#include "PlaylistHelper.h"
#include "SystemConfig.h"
#include "WatchAutoPlaylist.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace MusicTest;

namespace {

// Runs a finder on the calling thread and keeps what it reports.
QList<IPlaylistPtr> run(IPlaylistFinder &finder)
{
    QList<IPlaylistPtr> found;
    // Without a context object the lambda runs directly inside the emit, so no event loop is
    // needed. The connection outlives this call but refers to its local list, which is why a
    // finder is passed to run only once.
    QObject::connect(&finder, &IPlaylistFinder::foundPlaylist, [&](IPlaylistPtr p) { found.append(p); });
    finder.onStart();
    return found;
}

QStringList names(const QList<IPlaylistPtr> &playlists)
{
    QStringList result;
    for (const IPlaylistPtr &p : playlists)
        result.append(p->getName());
    return result;
}

TEST(FolderFinder, foldersOfAudioFilesInKeyOrderWithFilesIgnoringCase)
{
    WatchDisk disk;
    disk.write("Run/B.mp3");
    disk.write("Run/a.MP3");
    disk.write("Run/notes.txt");
    disk.write("Run/Sub/c.m4a");
    disk.write("top.aac");
    disk.write("Other/track.Mp3");
    disk.write("Empty/readme.txt");
    disk.write(".cache/hidden.mp3");
    disk.write("Run/.hidden.mp3");
    PlaylistFinderAutoWatch finder(disk.root());
    const QList<IPlaylistPtr> found = run(finder);
    // The order follows the folder paths: the root, Other/, Run/, Run/Sub/. The root's own track
    // top.aac makes a playlist with an empty name. Empty holds no audio file and .cache is hidden,
    // so neither appears.
    ASSERT_EQ(names(found), QStringList({ "", "Other", "Run", "Sub" }));
    const auto run0 = found.at(2).objectCast<WatchAutoPlaylist>();
    ASSERT_TRUE(run0);
    // Ignoring case puts a before B; plain character order would give B first. The text file and
    // the hidden track are left out.
    EXPECT_EQ(run0->contents(), QStringList({ "a", "B" }));
    EXPECT_EQ(run0->getItemPath(0), disk.root() + "Run/a.MP3");
    EXPECT_EQ(run0->getPlaylistDir(), "Run/");
    EXPECT_EQ(found.at(3).objectCast<WatchAutoPlaylist>()->getPlaylistDir(), "Run/Sub/");
    EXPECT_EQ(found.at(0).objectCast<WatchAutoPlaylist>()->getPlaylistDir(), "/");
    EXPECT_EQ(found.at(1)->contents(), QStringList { "track" });
    EXPECT_EQ(found.at(0)->getItemDuration(0), 0);
}

TEST(FolderFinder, aFolderLinkLoopEnds)
{
    WatchDisk disk;
    disk.write("Run/a.mp3");
    // One link leads back to its own folder and the other to the root, so a walk that simply
    // followed links would not end. Run must also be reported once, not again under each link.
    ASSERT_TRUE(QFile::link(disk.root() + "Run", disk.root() + "Run/again"));
    ASSERT_TRUE(QFile::link(disk.root(), disk.root() + "Run/up"));
    PlaylistFinderAutoWatch finder(disk.root());
    EXPECT_EQ(names(run(finder)), QStringList { "Run" });
}

TEST(FolderFinder, anAbortStopsTheReports)
{
    WatchDisk disk;
    for (int i = 0; i < 5; ++i)
        disk.write(QStringLiteral("F%1/t.mp3").arg(i));
    PlaylistFinderAutoWatch finder(disk.root());
    // Aborted while it reports: nothing after the current folder.
    int reported = 0;
    QObject::connect(&finder, &IPlaylistFinder::foundPlaylist, [&] {
        ++reported;
        // The abort comes from inside the first report, while four of the five folders are still
        // to be reported.
        finder.abortScan();
    });
    finder.onStart();
    EXPECT_EQ(reported, 1);
    // Aborted before or while walking: nothing at all, and it stays aborted.
    finder.onStart();
    EXPECT_EQ(reported, 1);
    PlaylistFinderM3U m3u(disk.root());
    m3u.abortScan();
    EXPECT_TRUE(run(m3u).isEmpty());
}

class ComputerFinder : public ::testing::Test
{
protected:
    // The setting is shared by the whole process, so a value left by another test must not decide
    // which tracks count here.
    void SetUp() override { PlaylistHelper::setTrackCheckDisabled(false); }
    TestSupport::TempDir dir;
};

TEST_F(ComputerFinder, nestedPlaylistsOfEitherSuffixAreFoundWithAbsoluteItems)
{
    const QString track = dir.write("music/x.mp3", "x");
    dir.write("lists/deep/a.M3U", track.toUtf8() + "\n");
    // The item is relative to the playlist's own folder: lists/ plus ../music/x.mp3 gives
    // music/x.mp3, the same track that a.M3U names absolutely.
    dir.write("lists/b.m3u8", "#MKPLAYLIST_NAME:Bee\n../music/x.mp3\n");
    dir.write("lists/notes.txt", track.toUtf8() + "\n");
    dir.write("lists/.hidden/c.m3u", track.toUtf8() + "\n");
    dir.write("lists/missing.m3u", dir.filePath("music/gone.mp3").toUtf8() + "\n");
    // Opening a pipe for reading blocks until a writer comes, so a finder that opened this one
    // would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("lists/pipe.m3u")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("lists"), dir.filePath("lists/deep/loop")));
    PlaylistFinderM3U finder(dir.filePath("lists"));
    QStringList found = names(run(finder));
    // The order of the walk is not part of the check. Sorting by character code puts Bee before a.
    found.sort();
    EXPECT_EQ(found, QStringList({ "Bee", "a" }));
    PlaylistFinderM3U again(dir.filePath("lists"));
    for (const IPlaylistPtr &p : run(again))
        EXPECT_EQ(p->getItemPath(0), track);
    EXPECT_EQ(finder.getName(), "Marlek Music M3U");
}

TEST_F(ComputerFinder, aMissingRootFindsNothing)
{
    PlaylistFinderM3U finder(dir.filePath("absent"));
    EXPECT_TRUE(run(finder).isEmpty());
}

TEST_F(ComputerFinder, factoryMakesOneFinderOverThePlaylistFolderSetting)
{
    SystemConfig::SetTestPath(dir.path());
    PLFinderFactoryLinux factory;
    SystemConfig::SetPlaylistFolderRoot("");
    // An empty setting means no finder at all, rather than a finder over an empty path.
    EXPECT_TRUE(factory.create().isEmpty());
    SystemConfig::SetPlaylistFolderRoot(dir.filePath("lists"));
    const auto finders = factory.create();
    ASSERT_EQ(finders.size(), 1);
    EXPECT_EQ(finders.at(0)->getName(), "Marlek Music M3U");
    // The list finders keeps the first object alive, so a new finder cannot get the same address
    // by chance.
    EXPECT_NE(factory.create().at(0), finders.at(0));
    SystemConfig::SetTestPath(QString());
}

TEST(WatchFinder, playlistFilesOfTheMusicFolderRelativeToTheVolume)
{
    PlaylistHelper::setTrackCheckDisabled(false);
    WatchDisk disk;
    WatchPlaylistPtr written(new WatchPlaylist("Run", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8"));
    written->addItem("A", 12, "a.mp3");
    disk.write("KivaloConnect/Music/playlist001/a.mp3");
    WatchStorage::writeM3U(written, disk.root() + "KivaloConnect/Music/playlist001/");
    // The track g.mp3 is not on the disk, so this playlist has nothing to play and must not be
    // reported.
    disk.write("KivaloConnect/Music/playlist002/PLAYLIST.m3u8", "#EXTM3U\n#MKPLAYLIST_NAME:Gone\n#EXTINF:1,G\ng.mp3\n");
    // This playlist has a real track but lies outside KivaloConnect/Music, so it must be ignored.
    disk.write("Elsewhere/PLAYLIST.m3u8", "a.mp3\n");
    disk.write("Elsewhere/a.mp3");
    PlaylistStore store;
    store.onAddPlaylist(written);
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    ASSERT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));

    PlaylistFinderWatch finder(disk.root());
    const QList<IPlaylistPtr> found = run(finder);
    ASSERT_EQ(found.size(), 1);
    const auto playlist = found.at(0).objectCast<WatchPlaylist>();
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->getName(), "Run");
    EXPECT_EQ(playlist->getPlaylistFile(), "KivaloConnect/Music/playlist001/PLAYLIST.m3u8");
    EXPECT_EQ(playlist->getItemPath(0), "KivaloConnect/Music/playlist001/a.mp3");
    EXPECT_EQ(playlist->getItemDuration(0), 12);
    EXPECT_TRUE(playlist->matches(*written));
}

} // namespace
