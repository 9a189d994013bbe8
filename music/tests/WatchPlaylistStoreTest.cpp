/*
 * Checks how a WatchPlaylistStore admits playlists, above all how it turns a folder playlist into
 * a watch playlist with its own file. The fixture ties the store to a test disk; its two helpers
 * build the two kinds of input, which go in through onAddPlaylist. The tests then compare what the
 * store did with what it left behind: the count, the addedPlaylist signal, the log lines and the
 * bytes of PLAYLIST.m3u8.
 */
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "WatchAutoPlaylist.h"
#include "WatchPlaylist.h"
#include "WatchPlaylistStore.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using MusicTest::WatchDisk;

namespace {

class Adoption : public ::testing::Test
{
protected:
    // The store needs the root before the first add, because an adopted folder's playlist file is
    // expected under it.
    void SetUp() override { store.setVolumePath(disk.root()); }

    // The folder must end in a slash, as the file name is appended directly. The file itself is
    // not written to the disk here.
    void addPlaylistFile(const QString &name, const QString &folder)
    {
        store.onAddPlaylist(WatchPlaylistPtr(new WatchPlaylist(name, folder + "PLAYLIST.m3u8")));
    }
    // Unlike in addPlaylistFile, the folder has no trailing slash; an empty one means the root,
    // giving "top.mp3" rather than "/top.mp3". Items get an empty title and duration 0, so a title
    // such as "a" expected later can't come from the item's title.
    QSharedPointer<WatchAutoPlaylist> folderPlaylist(const QString &folder, const QStringList &files)
    {
        QSharedPointer<WatchAutoPlaylist> playlist(new WatchAutoPlaylist(folder));
        for (const QString &file : files)
            playlist->addItem(QString(), 0, disk.write((folder.isEmpty() ? QString() : folder + "/") + file));
        return playlist;
    }

    WatchDisk disk;
    WatchPlaylistStore store;
    TestSupport::LogCapture log;
};

TEST_F(Adoption, atTheMaximumAFolderIsRejectedWithItsLine)
{
    store.setMaximumPlaylists(2);
    addPlaylistFile("One", "KivaloConnect/Music/playlist001/");
    addPlaylistFile("Two", "KivaloConnect/Music/playlist002/");
    // Created after the two playlist files are in, so it counts only what the folder causes.
    QSignalSpy added(&store, &PlaylistStore::addedPlaylist);
    store.onAddPlaylist(folderPlaylist("Run", { "a.mp3" }));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(store.getNumPlaylists(), 2);
    EXPECT_EQ(log.linesOf("WatchPlaylistStore::checkPlaylist"), QStringList { "Information|Maximum playlists 2, not adding: Run" });
    // A rejected folder must stay untouched, so no playlist file may appear in it.
    EXPECT_FALSE(disk.exists("Run/PLAYLIST.m3u8"));
}

TEST_F(Adoption, belowTheMaximumAFolderIsAdoptedUnlessItsFolderIsTaken)
{
    // Two of three places get used, so the first rejection below can only be due to the taken
    // folder, not to the maximum.
    store.setMaximumPlaylists(3);
    addPlaylistFile("One", "KivaloConnect/Music/playlist001/");
    addPlaylistFile("Two", "KivaloConnect/Music/playlist002/");
    store.onAddPlaylist(folderPlaylist("KivaloConnect/Music/playlist002", { "x.mp3" }));
    EXPECT_EQ(store.getNumPlaylists(), 2);
    EXPECT_TRUE(log.linesOf("WatchPlaylistStore::checkPlaylist").contains("Information|Already found playlist, not adding: playlist002"));

    QSignalSpy added(&store, &PlaylistStore::addedPlaylist);
    const auto folder = folderPlaylist("Music/Run", { "a.mp3", "b.m4a" });
    store.onAddPlaylist(folder);
    ASSERT_EQ(added.count(), 1);
    // The cast gives null unless the signal carries a WatchPlaylist, so this tells the converted
    // playlist from the WatchAutoPlaylist that was passed in.
    const auto adopted = added.at(0).at(0).value<IPlaylistPtr>().objectCast<WatchPlaylist>();
    ASSERT_TRUE(adopted);
    EXPECT_EQ(store.getPlaylist(2), adopted);
    EXPECT_EQ(adopted->getName(), "Run");
    EXPECT_EQ(adopted->getPlaylistFile(), "Music/Run/PLAYLIST.m3u8");
    EXPECT_EQ(adopted->contents(), QStringList({ "a", "b" }));
    EXPECT_EQ(adopted->getItemDuration(0), 0);
    EXPECT_EQ(adopted->getItemDuration(1), 0);
    // Items keep pointing to the files where they already lie; the playlist file lists them by
    // bare name, relative to its own folder.
    EXPECT_EQ(adopted->getItemPath(1), disk.root() + "Music/Run/b.m4a");
    EXPECT_EQ(disk.read("Music/Run/PLAYLIST.m3u8"),
        QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Run\n#EXTINF:0,a\na.mp3\n#EXTINF:0,b\nb.m4a\n"));
    EXPECT_TRUE(log.linesOf("WatchPlaylistStore::checkPlaylist").contains("Information|Made WatchPlaylist for: Run"));

    // At the maximum now.
    store.onAddPlaylist(folderPlaylist("Other", { "c.mp3" }));
    EXPECT_EQ(store.getNumPlaylists(), 3);
}

TEST_F(Adoption, maximumZeroRejectsFoldersButKeepsPlaylistFiles)
{
    // No maximum is set here, and the log line below shows that the store then works with 0. The
    // limit holds back folders only: both playlist files still get in.
    store.onAddPlaylist(folderPlaylist("Run", { "a.mp3" }));
    addPlaylistFile("One", "KivaloConnect/Music/playlist001/");
    addPlaylistFile("Two", "KivaloConnect/Music/playlist002/");
    EXPECT_EQ(store.getNumPlaylists(), 2);
    EXPECT_TRUE(log.linesOf("WatchPlaylistStore::checkPlaylist").contains("Information|Maximum playlists 0, not adding: Run"));
}

TEST_F(Adoption, theRootFolderGetsItsPlaylistFileInTheRoot)
{
    store.setMaximumPlaylists(1);
    store.onAddPlaylist(folderPlaylist("", { "top.mp3" }));
    ASSERT_EQ(store.getNumPlaylists(), 1);
    const auto adopted = store.getPlaylist(0).objectCast<WatchPlaylist>();
    ASSERT_TRUE(adopted);
    // The root is reported as "/", yet the file must land directly under the disk's root. With no
    // folder to name it after, the playlist's name stays empty.
    EXPECT_EQ(adopted->getPlaylistDir(), "/");
    EXPECT_EQ(disk.read("PLAYLIST.m3u8"), QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:\n#EXTINF:0,top\ntop.mp3\n"));
}

} // namespace
