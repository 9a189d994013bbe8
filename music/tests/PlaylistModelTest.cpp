/*
 * Checks playlist objects through their public calls: matching, state texts and the change signal,
 * reading items by index, names taken from folders, and removal from a watch. Most tests build a
 * playlist in memory and compare getters or captured log lines word for word. The removal tests
 * also put real files below a WatchDisk, call remove with disk.info() and look at what is left.
 * There a playlist file is named relative to the volume root and a track relative to the
 * playlist's folder, and remove joins these parts to reach a file.
 */
#include "FilePlaylist.h"
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "WatchAutoPlaylist.h"
#include "WatchPlaylist.h"

#include <QMetaType>
#include <QSignalSpy>
#include <gtest/gtest.h>

using MusicTest::filePlaylist;
using MusicTest::WatchDisk;

namespace {

// One row of the matching table: id, name and titles of two playlists and the result expected from
// a->matches(b). The first side goes through the filePlaylist helper, the second becomes a
// WatchPlaylist.
struct MatchCase
{
    const char *what;
    QString idA, nameA;
    QStringList titlesA;
    QString idB, nameB;
    QStringList titlesB;
    bool matches;
};

class PlaylistMatching : public ::testing::TestWithParam<MatchCase>
{ };

// Runs once per row and asks in one direction only, a against b, so the rows say nothing about
// b->matches(a).
TEST_P(PlaylistMatching, comparesIdsThenNamesAndTitles)
{
    const MatchCase &c = GetParam();
    // Different folders: paths play no part.
    auto a = filePlaylist(c.nameA, c.titlesA, "/a/");
    WatchPlaylist b(c.nameB, "KivaloConnect/Music/playlist001/PLAYLIST.m3u8");
    // Title "A" becomes the relative file A.mp3 here, while the other side has its files under
    // /a/.
    for (const QString &title : c.titlesB)
        b.addItem(title, 7, title + ".mp3");
    a->setId(c.idA);
    b.setId(c.idB);
    EXPECT_EQ(a->matches(b), c.matches) << c.what;
}

// Equal set ids decide alone: id-1 on both sides matches Run with one title against Walk with two
// others. Different ids do not decide: id-1 against id-2 still matches, because the name and
// titles agree. That second comparison needs the same name and the same number, order and letter
// case of titles.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistMatching,
    ::testing::Values(
        MatchCase { "empty ids, equal names and titles", "", "Run", { "A", "B" }, "", "Run", { "A", "B" }, true },
        MatchCase { "a title differing in case", "", "Run", { "A", "B" }, "", "Run", { "A", "b" }, false },
        MatchCase { "titles in another order", "", "Run", { "A", "B" }, "", "Run", { "B", "A" }, false },
        MatchCase { "another name", "", "Run", { "A" }, "", "Walk", { "A" }, false },
        MatchCase { "one more title", "", "Run", { "A" }, "", "Run", { "A", "B" }, false },
        MatchCase { "equal set ids, whatever the names", "id-1", "Run", { "A" }, "id-1", "Walk", { "X", "Y" }, true },
        MatchCase { "different ids but equal contents", "id-1", "Run", { "A" }, "id-2", "Run", { "A" }, true },
        MatchCase { "the other's id alone", "", "Run", { "A" }, "id-2", "Walk", { "A" }, false }));

TEST(PlaylistState, keyTextsAndValuesOutsideTheEnum)
{
    // Ties the number 3 to ENDED_WRITE, so a state inserted before it in the enum fails here. The
    // values 7 and -1 have no key and give no text instead of failing.
    EXPECT_EQ(IPlaylist::stateToQString(IPlaylist::State(3)), "ENDED_WRITE");
    EXPECT_EQ(IPlaylist::stateToQString(IPlaylist::IDLE), "IDLE");
    EXPECT_EQ(IPlaylist::stateToQString(IPlaylist::ENDED_READ), "ENDED_READ");
    EXPECT_EQ(IPlaylist::stateToQString(IPlaylist::State(7)), "");
    EXPECT_EQ(IPlaylist::stateToQString(IPlaylist::State(-1)), "");
}

TEST(PlaylistState, everySetEmitsAlsoWhenUnchanged)
{
    FilePlaylist playlist("Run");
    EXPECT_EQ(playlist.getState(), IPlaylist::IDLE);
    QSignalSpy changed(&playlist, &IPlaylist::playlistStateChanged);
    // A new playlist is already IDLE, so this set changes nothing, and neither does the second
    // PENDING_READ. The three calls still give three signals: receivers may count on one signal
    // per call, not on a real change.
    playlist.onSetState(IPlaylist::IDLE);
    playlist.onSetState(IPlaylist::PENDING_READ);
    playlist.onSetState(IPlaylist::PENDING_READ);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(playlist.getState(), IPlaylist::PENDING_READ);
}

TEST(PlaylistState, typesAreRegisteredForQueuedSignals)
{
    WatchPlaylist watch("W", "");
    WatchAutoPlaylist folder("F");
    // QMetaType::type looks a type up by its name and gives 0 for one that is not registered. Qt
    // cannot queue a signal argument of such a type to another thread. The lookups come after
    // playlists of both kinds were made, so they cover registration done up to then.
    EXPECT_NE(QMetaType::type("QSharedPointer<IPlaylist>"), 0);
    EXPECT_NE(QMetaType::type("IPlaylist::State"), 0);
    EXPECT_NE(QMetaType::type("QSharedPointer<WatchPlaylist>"), 0);
    EXPECT_NE(QMetaType::type("QSharedPointer<WatchAutoPlaylist>"), 0);
    // The views take playlists as QObject*.
    const IPlaylistPtr playlist(new FilePlaylist("P"));
    const QVariant value = QVariant::fromValue(playlist);
    // Stops here if the conversion is missing, as value() would then give a null pointer. The
    // converted pointer is the shared object itself and owns nothing, so a view may use it only
    // while a shared pointer is still held elsewhere.
    ASSERT_TRUE(value.canConvert<QObject *>());
    EXPECT_EQ(value.value<QObject *>(), playlist.data());
}

TEST(PlaylistItems, outOfRangeReadsAsADefaultItem)
{
    auto playlist = filePlaylist("Run", { "A" }, "/m/");
    // The list has one item, so 0 is the only valid index; 1, -1 and 5 all miss it.
    EXPECT_EQ(playlist->getItemName(1), "");
    EXPECT_EQ(playlist->getItemPath(-1), "");
    EXPECT_EQ(playlist->getItemDuration(5), 0);
    EXPECT_EQ(playlist->getItemFileName(0), "A.mp3");
    EXPECT_EQ(playlist->contents(), QStringList { "A" });

    WatchPlaylist watch("W", "KivaloConnect/Music/playlist002/PLAYLIST.m3u8");
    watch.addItem("T", 3, "t.mp3");
    watch.addItem("U", 4, "/abs/u.mp3");
    EXPECT_EQ(watch.getPlaylistDir(), "KivaloConnect/Music/playlist002/");
    // A relative track is put behind the playlist folder, an absolute one comes back as it is.
    // Index 2 is past the end, and its result is the bare folder rather than no path, so a path
    // from here does not prove that the index was valid.
    EXPECT_EQ(watch.getItemPath(0), "KivaloConnect/Music/playlist002/t.mp3");
    EXPECT_EQ(watch.getItemPath(1), "/abs/u.mp3");
    EXPECT_EQ(watch.getItemPath(2), "KivaloConnect/Music/playlist002/");
}

// A copy that still waits in the write queue: no folder yet, and nothing wrong to log.
TEST(PlaylistItems, watchPlaylistWithoutFileHasNoFolder)
{
    WatchPlaylist watch("W", "");
    // The capture starts after the construction, so the empty log speaks for getPlaylistDir alone.
    TestSupport::LogCapture log;
    EXPECT_EQ(watch.getPlaylistDir(), "");
    EXPECT_EQ(log.lines(), QStringList());
}

TEST(FolderPlaylist, namesComeFromTheFolderAndTheFiles)
{
    WatchAutoPlaylist folder("Music/Run");
    // Only the path counts here. The title is the file name up to its first dot, so 01.intro.mp3
    // gives 01, and the title and duration passed in are dropped, as is the name passed to
    // setName.
    folder.addItem("ignored", 99, "/v/Music/Run/01.intro.mp3");
    folder.setName("ignored");
    EXPECT_EQ(folder.getName(), "Run");
    EXPECT_EQ(folder.getItemName(0), "01");
    EXPECT_EQ(folder.getItemDuration(0), 0);
    EXPECT_EQ(folder.getItemFileName(0), "01.intro.mp3");
    // Past the end this kind gives no path at all, unlike WatchPlaylist, which then gives its
    // folder.
    EXPECT_EQ(folder.getItemPath(1), "");
    EXPECT_EQ(folder.getPlaylistDir(), "Music/Run/");

    WatchAutoPlaylist root("");
    EXPECT_EQ(root.getName(), "");
    EXPECT_EQ(root.getPlaylistDir(), "/");
    EXPECT_FALSE(root.remove(MassStorageInfo { "S", "L", "/v/" }));
}

TEST(FilePlaylistTracks, validateItemsDropsTheMissingMiddleItemWithOneLine)
{
    TestSupport::TempDir dir;
    const QString first = dir.write("a.mp3", "a");
    const QString third = dir.write("c.mp3", "c");
    FilePlaylist playlist("Run");
    playlist.addItem("A", 1, first);
    // This file is never written, which makes it the missing item between two that exist.
    playlist.addItem("B", 2, dir.filePath("b.mp3"));
    playlist.addItem("C", 3, third);

    TestSupport::LogCapture log;
    QSignalSpy changed(&playlist, &IPlaylist::playlistStateChanged);
    playlist.validateItems(nullptr);
    EXPECT_EQ(playlist.contents(), QStringList({ "A", "C" }));
    // C moved from index 2 to 1, so an index kept from before validateItems may now name another
    // track.
    EXPECT_EQ(playlist.getItemPath(1), third);
    EXPECT_EQ(log.linesOf("FilePlaylist::validateItems"),
        QStringList { QStringLiteral("Information|Playlist: Run Track: %1 does not exist").arg(dir.filePath("b.mp3")) });
    // Items went away without a state signal, so a receiver of playlistStateChanged does not learn
    // of it.
    EXPECT_EQ(changed.count(), 0);
}

TEST(FilePlaylistTracks, namesAreLoggedUnderTheKindsOwnClass)
{
    // Starts before the constructors run, which shows that the names given to them, A and B, leave
    // no setName line.
    TestSupport::LogCapture log;
    FilePlaylist file("A");
    WatchPlaylist watch("B", "");
    file.setName("C");
    watch.setName("D");
    EXPECT_EQ(log.linesOf("FilePlaylist::setName"), QStringList { "Information|Name: C" });
    EXPECT_EQ(log.linesOf("WatchPlaylist::setName"), QStringList { "Information|Name: D" });
    EXPECT_EQ(file.getName(), "C");
}

TEST(FilePlaylistTracks, removingFromAWatchFails)
{
    TestSupport::LogCapture log;
    FilePlaylist playlist("Run");
    EXPECT_FALSE(playlist.remove(MassStorageInfo { "S", "L", "/media/w/" }));
    EXPECT_EQ(log.linesOf("FilePlaylist::remove"), QStringList { "Error|Call to remove: Run from /media/w/" });
}

// A copied playlist in playlist001/ with three tracks, as the writer leaves it.
class WatchPlaylistRemoval : public ::testing::Test
{
protected:
    // The items carry bare file names, which the playlist resolves against its own folder, where
    // the files are written.
    void SetUp() override
    {
        for (const char *name : { "a.mp3", "b.mp3", "c.mp3" })
            disk.write(dir + name);
        disk.write(dir + "PLAYLIST.m3u8", "#EXTM3U\n");
        playlist.addItem("A", 1, "a.mp3");
        playlist.addItem("B", 1, "b.mp3");
        playlist.addItem("C", 1, "c.mp3");
    }

    WatchDisk disk;
    // Has to be declared before playlist, whose initialiser reads it.
    const QString dir = "KivaloConnect/Music/playlist001/";
    WatchPlaylist playlist { "Run", dir + "PLAYLIST.m3u8" };
};

TEST_F(WatchPlaylistRemoval, aMissingTrackStillSucceedsAndTheEmptiedFolderGoes)
{
    QFile::remove(disk.root() + dir + "b.mp3");
    TestSupport::LogCapture log;
    EXPECT_TRUE(playlist.remove(disk.info()));
    EXPECT_FALSE(disk.exists(dir));
    EXPECT_TRUE(disk.exists("KivaloConnect/Music"));
    // The order is checked too: tracks in list order, then the playlist file, then the folder,
    // which can go only once it is empty. The missing track still counts among the 3 items.
    EXPECT_EQ(log.linesOf("WatchPlaylist::remove"),
        QStringList({ QStringLiteral("Information|Remove Run from %1 (3 items)").arg(disk.root()),
            "Information|Removed: " + disk.root() + dir + "a.mp3", "Information|Missing: " + disk.root() + dir + "b.mp3",
            "Information|Removed: " + disk.root() + dir + "c.mp3", "Information|Removed: " + disk.root() + dir + "PLAYLIST.m3u8",
            "Information|Removed directory: " + disk.root() + "KivaloConnect/Music/playlist001" }));
}

TEST_F(WatchPlaylistRemoval, aFailingDeletionGivesFalseAndTheFolderStays)
{
    QFile::remove(disk.root() + dir + "b.mp3");
    // Puts a directory where the track was. QFile::remove does not delete directories, so this one
    // deletion fails.
    QDir().mkpath(disk.root() + dir + "b.mp3/inner");
    TestSupport::LogCapture log;
    EXPECT_FALSE(playlist.remove(disk.info()));
    EXPECT_TRUE(disk.exists(dir + "b.mp3/inner"));
    EXPECT_FALSE(disk.exists(dir + "a.mp3"));
    // c.mp3 comes after b.mp3 in the list, so one failure does not end the loop.
    EXPECT_FALSE(disk.exists(dir + "c.mp3"));
    EXPECT_FALSE(disk.exists(dir + "PLAYLIST.m3u8"));
    const QStringList lines = log.linesOf("WatchPlaylist::remove");
    // The error number and text come from the system, so the pattern asks only for digits and some
    // text.
    EXPECT_TRUE(lines.filter(QRegExp("^Error\\|Failed to remove: .*b\\.mp3 \\(Error \\d+, .+\\)$")).size() == 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Error|Failed to remove: " + disk.root() + "KivaloConnect/Music/playlist001"));
}

TEST(WatchPlaylistConfinement, linesLeadingOutOfTheVolumeNeverDelete)
{
    TestSupport::TempDir home;
    const QString outsideAbs = home.write("mine.mp3", "keep");
    WatchDisk disk;
    // Beside the volume root: "../../x.mp3" from the playlist folder in the music folder's parent.
    const QString besideRoot = QDir::cleanPath(disk.root() + "../x.mp3");
    QFile beside(besideRoot);
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    disk.write("KivaloConnect/Music/own.mp3");

    // This playlist file lies directly in KivaloConnect/, so the first "../" of "../../x.mp3"
    // reaches the volume root and the second leaves it.
    WatchPlaylist playlist("Evil", "KivaloConnect/PLAYLIST.m3u8");
    playlist.addItem("X", 1, "../../x.mp3");
    playlist.addItem("Mine", 1, outsideAbs);
    playlist.addItem("Own", 1, "Music/own.mp3");
    TestSupport::LogCapture log;
    EXPECT_FALSE(playlist.remove(disk.info()));
    EXPECT_TRUE(QFile::exists(besideRoot));
    EXPECT_TRUE(QFile::exists(outsideAbs));
    // A refused line makes the whole call give false, yet the line that stays inside the volume is
    // still carried out.
    EXPECT_FALSE(disk.exists("KivaloConnect/Music/own.mp3"));
    // "../../x.mp3" refused; the absolute line names a file below the root, which is missing;
    // the folder KivaloConnect/ is not empty.
    const QStringList errors = log.linesOf("WatchPlaylist::remove").filter("Error|Failed to remove: ");
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).contains("../../x.mp3"));
}

TEST(WatchPlaylistConfinement, aFolderLinkOutOfTheVolumeIsNotFollowed)
{
    TestSupport::TempDir home;
    const QString mine = home.write("music/mine.mp3", "keep");
    WatchDisk disk;
    QDir().mkpath(disk.root() + "KivaloConnect/Music");
    // The playlist's path reads as if it lay below the volume root; only following the link shows
    // that it ends in the other directory. A check of the path text alone would let mine.mp3 be
    // deleted.
    ASSERT_TRUE(QFile::link(home.filePath("music"), disk.root() + "KivaloConnect/Music/linked"));
    WatchPlaylist playlist("Linked", "KivaloConnect/Music/linked/PLAYLIST.m3u8");
    playlist.addItem("Mine", 1, "mine.mp3");
    EXPECT_FALSE(playlist.remove(disk.info()));
    EXPECT_TRUE(QFile::exists(mine));
}

} // namespace
