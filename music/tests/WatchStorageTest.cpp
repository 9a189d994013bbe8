/*
 * Checks where WatchStorage puts playlists on a watch and what it writes there. The tests fill a
 * plain PlaylistStore, call the static WatchStorage functions with the disk's root or a folder
 * under it, and read the result back from the test disk. They cover three steps: picking a free
 * numbered folder, writing one playlist's M3U file, and writing the master playlist that refers to
 * those files by relative path. Expected files are compared byte for byte, so a change of format
 * shows up here.
 */
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistStore.h"
#include "ReadOnlyFolder.h"
#include "WatchAutoPlaylist.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using MusicTest::WatchDisk;

namespace {

// Pads the number with zeros to three digits: 3 gives
// "KivaloConnect/Music/playlist003/PLAYLIST.m3u8". The path is relative to the disk's root.
QString folderFile(int number)
{
    return QStringLiteral("KivaloConnect/Music/playlist%1/PLAYLIST.m3u8").arg(number, 3, 10, QLatin1Char('0'));
}

WatchPlaylistPtr watchPlaylist(const QString &name, const QString &file)
{
    return WatchPlaylistPtr(new WatchPlaylist(name, file));
}

class Layout : public ::testing::Test
{
protected:
    void add(const IPlaylistPtr &p) { store.onAddPlaylist(p); }
    QString master() const { return QString::fromUtf8(disk.read("KivaloConnect/Music/masterplaylist.m3u8")); }

    WatchDisk disk;
    PlaylistStore store;
};

// Folders 1 and 3 are taken by watch playlists. The WatchAutoPlaylist on folder 2 does not reserve
// it, so 2 is the first free one, and the file already in it must survive.
TEST_F(Layout, firstUnusedFolderIsTakenWithWhatItHolds)
{
    add(watchPlaylist("One", folderFile(1)));
    add(watchPlaylist("Three", folderFile(3)));
    add(IPlaylistPtr(new WatchAutoPlaylist("KivaloConnect/Music/playlist002")));
    disk.write("KivaloConnect/Music/playlist002/old.mp3", "old");
    // Capturing starts after the setup, so the exact list below holds only lines from the call
    // under test.
    TestSupport::LogCapture log;
    EXPECT_EQ(WatchStorage::getNextPlaylistDir(&store, disk.root()), disk.root() + "KivaloConnect/Music/playlist002/");
    EXPECT_EQ(disk.read("KivaloConnect/Music/playlist002/old.mp3"), "old");
    // The count of 3 includes the WatchAutoPlaylist, but only folder 1 is reported as current: the
    // search stops at 2 and never gets to 3.
    EXPECT_EQ(log.linesOf("WatchStorage::getNextPlaylistDir"),
        QStringList({ "Information|3 current playlists", "Information|Get current playlists",
            "Information|" + disk.root() + folderFile(1) + " is a current playlist",
            "Information|Next free playlist dir: " + disk.root() + "KivaloConnect/Music/playlist002/" }));
}

TEST_F(Layout, aMissingFolderIsCreated)
{
    const QString dir = WatchStorage::getNextPlaylistDir(&store, disk.root());
    EXPECT_EQ(dir, disk.root() + "KivaloConnect/Music/playlist001/");
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

// The folders are taken in the store alone and none exists on the disk. An empty result together
// with an empty disk shows that use is judged by the store, and that a search without success
// creates nothing.
TEST_F(Layout, twentyUsedFoldersGiveNoneAndCreateNothing)
{
    for (int i = 1; i <= 20; ++i)
        add(watchPlaylist(QString::number(i), folderFile(i)));
    EXPECT_EQ(WatchStorage::getNextPlaylistDir(&store, disk.root()), "");
    EXPECT_EQ(disk.files(), QStringList());
    EXPECT_FALSE(disk.exists("KivaloConnect"));
}

TEST_F(Layout, playlistFileHasTheExactLines)
{
    // The spaces around the name must come through untrimmed.
    WatchPlaylistPtr playlist = watchPlaylist(" Run ", folderFile(1));
    // A '#' stays in the title but becomes '-' in the listed file name: "a#b#c.mp3" is written as
    // "a-b-c.mp3". The folder part of the path is dropped.
    playlist->addItem("Intro #1", 215, "/src/a#b#c.mp3");
    playlist->addItem("Unknown", -1, "/src/plain.m4a");
    // The older file has trailing lines that would remain visible if the new content were written
    // over it without truncating.
    disk.write("KivaloConnect/Music/playlist001/PLAYLIST.m3u8", "an older, longer file\n\n\n\n");
    WatchStorage::writeM3U(playlist, disk.root() + "KivaloConnect/Music/playlist001/");
    EXPECT_EQ(disk.read(folderFile(1)),
        QByteArray("#EXTM3U\n"
                   "#MKPLAYLIST_NAME: Run \n"
                   "#EXTINF:215,Intro #1\n"
                   "a-b-c.mp3\n"
                   "#EXTINF:-1,Unknown\n"
                   "plain.m4a\n"));
}

TEST_F(Layout, emptyPlaylistGivesTwoLines)
{
    // The folder argument decides where the file goes: it lands in the root although the playlist
    // names playlist001 as its place.
    WatchStorage::writeM3U(watchPlaylist("Empty", folderFile(1)), disk.root());
    EXPECT_EQ(disk.read("PLAYLIST.m3u8"), QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Empty\n"));
}

// Only the file name is composed, with "e" plus U+0301 (bytes cc 81) turning into U+00E9 (bytes c3
// a9). The title is written as it was given, so both forms stand in one file.
TEST_F(Layout, decomposedNamesAreListedComposed)
{
    WatchPlaylistPtr playlist = watchPlaylist("Caf\u00e9", folderFile(1));
    const QString decomposed = QString::fromUtf8("Cafe\xcc\x81.mp3");
    playlist->addItem("Cafe\u0301", 1, "/src/" + decomposed);
    WatchStorage::writeM3U(playlist, disk.root());
    EXPECT_EQ(disk.read("PLAYLIST.m3u8"),
        QByteArray("#EXTM3U\n#MKPLAYLIST_NAME:Caf\xc3\xa9\n#EXTINF:1,Cafe\xcc\x81\nCaf\xc3\xa9.mp3\n"));
}

// A store without playlists still yields a file and counts as success.
TEST_F(Layout, emptyStoreGivesTheHeaderAlone)
{
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    EXPECT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
    EXPECT_EQ(master(), "#MKPLAYLIST\n");
}

// Paths are relative to KivaloConnect/Music: a playlist inside it loses that prefix, while one
// elsewhere climbs out with "../../". A leading slash is not doubled, so "/PLAYLIST.m3u8" gives
// "../../PLAYLIST.m3u8". "Loose" is left out as a WatchAutoPlaylist, and "Waiting", which has no
// file yet, keeps its place with an empty path line.
TEST_F(Layout, masterListsWatchPlaylistsInStoreOrder)
{
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    add(watchPlaylist(" Run ", folderFile(3)));
    add(IPlaylistPtr(new WatchAutoPlaylist("Loose")));
    add(watchPlaylist("Waiting", ""));
    add(watchPlaylist("Adopted", "Run/PLAYLIST.m3u8"));
    add(watchPlaylist("Root", "/PLAYLIST.m3u8"));
    EXPECT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
    EXPECT_EQ(master(),
        "#MKPLAYLIST\n"
        "#NAME: Run \n"
        "playlist003/PLAYLIST.m3u8\n"
        "#NAME:Waiting\n"
        "\n"
        "#NAME:Adopted\n"
        "../../Run/PLAYLIST.m3u8\n"
        "#NAME:Root\n"
        "../../PLAYLIST.m3u8\n");
}

// A playlist adopted from a folder elsewhere may be the disk's first: the music folder is made.
TEST_F(Layout, theMasterPlaylistMakesItsFolder)
{
    add(watchPlaylist("Adopted", "Run/PLAYLIST.m3u8"));
    TestSupport::LogCapture log;
    EXPECT_TRUE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
    EXPECT_EQ(master(), "#MKPLAYLIST\n#NAME:Adopted\n../../Run/PLAYLIST.m3u8\n");
    // Making the folder is part of normal work and must not leave an error in the log.
    EXPECT_EQ(log.lines().filter("Error|"), QStringList());
}

TEST_F(Layout, unwritableFilesAreLoggedWholeAndMasterReportsFalse)
{
    TestSupport::ReadOnlyFolder readOnly(disk.root());
    // If the folder could still be written to, the failures expected below would not happen, so
    // the test stops here.
    ASSERT_TRUE(readOnly.holds());
    TestSupport::LogCapture log;
    const QString missing = disk.root() + "absent/";
    // This failure is checked through the log alone, whereas writeMasterPlaylist also returns
    // false.
    WatchStorage::writeM3U(watchPlaylist("P", folderFile(1)), missing);
    EXPECT_FALSE(WatchStorage::writeMasterPlaylist(&store, disk.root()));
    const QStringList m3u = log.linesOf("PlaylistWriter::writeM3U").filter("Error|");
    ASSERT_EQ(m3u.size(), 1);
    // Only the start and the closing bracket are compared, which leaves the error number and its
    // text free to differ between systems.
    EXPECT_TRUE(m3u.at(0).startsWith("Error|Failed to create: " + missing + "PLAYLIST.m3u8 (Error ")) << m3u.at(0).toStdString();
    EXPECT_TRUE(m3u.at(0).endsWith(")"));
    const QStringList masterErrors = log.linesOf("WatchStorage::writeMasterPlaylist").filter("Error|");
    ASSERT_EQ(masterErrors.size(), 1);
    EXPECT_TRUE(masterErrors.at(0).startsWith("Error|Failed to create " + disk.root() + "KivaloConnect/Music/masterplaylist.m3u8 (Error "));
    EXPECT_TRUE(masterErrors.at(0).endsWith(")")) << masterErrors.at(0).toStdString();
    // Neither failed write may leave a file behind.
    EXPECT_EQ(disk.files(), QStringList());
}

} // namespace
