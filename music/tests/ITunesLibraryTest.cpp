/*
 * Runs PlaylistFinderITunesXML over library files and checks the playlists it reports, the track
 * paths in them and what it logs about the rest. The library is either the shared fixture, with
 * its URLs pointed at small files made for the test, or XML put together in the test. find()
 * connects to foundPlaylist, calls onStart() and copies each playlist into a Found, so the results
 * are complete when it returns. The last two tests take the path conversion and the reading device
 * on their own.
 */
#include "BuildPaths.h"
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistFinderITunesXML.h"
#include "PlaylistHelper.h"
#include "QITunesXML.h"

#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace MusicTest;

namespace {

// One reported playlist, copied out so that it can be compared after the finder is gone; the same
// index in each list means the same item.
struct Found
{
    QString name;
    QStringList titles;
    QList<int> durations;
    QStringList paths;
};

class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PlaylistHelper::setTrackCheckDisabled(false);
        // locked.m4a exists too, so what keeps it out is its protection and not a missing file.
        for (const char *name : { "intro.mp3", "Run Fast.m4a", "locked.m4a", "double.mp3" })
            tracks.write(name, "audio");
        tracks.write(QString::fromUtf8("caf\xc3\xa9.mp3"), "audio");
    }
    // The fixture with its file URLs pointed at the temporary tracks.
    QString library(const QByteArray &tail = QByteArray())
    {
        QFile fixture(QStringLiteral(TEST_DATA_DIR "/iTunesLibrary.xml"));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        QByteArray xml = fixture.readAll();
        xml.replace("@DIR@", tracks.path().toUtf8());
        // Everything from the playlist "Skipped Only" on is replaced by `tail`. The search text
        // has to match the fixture to the tab, or the cut is lost.
        if (!tail.isEmpty())
            xml = xml.left(xml.indexOf("<dict>\n\t\t\t<key>Name</key><string>Skipped Only")) + tail;
        return files.write("Library.xml", xml);
    }
    QList<Found> find(const QString &path)
    {
        PlaylistFinderITunesXML finder(path);
        QList<Found> found;
        QObject::connect(&finder, &IPlaylistFinder::foundPlaylist, [&](IPlaylistPtr p) {
            Found f { p->getName(), p->contents(), {}, {} };
            for (int i = 0; i < p->getNumItems(); ++i) {
                f.durations.append(p->getItemDuration(i));
                f.paths.append(p->getItemPath(i));
            }
            found.append(f);
        });
        // Runs the whole search before returning, and the lambda with it, so no event loop is
        // needed.
        finder.onStart();
        return found;
    }

    TestSupport::TempDir tracks;
    TestSupport::TempDir files;
    TestSupport::LogCapture log;
};

TEST_F(Library, reportsTheLibrarysOwnPlaylistsOfPlayableLocalTracks)
{
    const QList<Found> found = find(library());
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0).name, "Movies");
    EXPECT_EQ(found.at(0).titles, QStringList { "Run Fast" });
    EXPECT_EQ(found.at(0).durations, QList<int> { 215 });
    EXPECT_EQ(found.at(0).paths, QStringList { tracks.filePath("Run Fast.m4a") });

    EXPECT_EQ(found.at(1).name, "Run");
    // A track listed twice stays twice, in the playlist's order; track 999, which the library
    // lacks, is logged and left out.
    EXPECT_EQ(found.at(1).titles, QStringList({ "Intro", "Run Fast", "Double", "Intro" }));
    EXPECT_EQ(found.at(1).durations, QList<int>({ 1, 215, 0, 1 }));
    EXPECT_EQ(found.at(1).paths.at(0), tracks.filePath("intro.mp3"));
    // "//localhost" is taken off once: the second slash stays.
    EXPECT_EQ(found.at(1).paths.at(2), "/" + tracks.filePath("double.mp3"));

    // The name has characters of two, three and four bytes in UTF-8; the last is a surrogate pair
    // in a QString.
    EXPECT_EQ(found.at(2).name, QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9d\x84\x9e"));
    EXPECT_EQ(found.at(2).paths, QStringList { tracks.filePath(QString::fromUtf8("caf\xc3\xa9.mp3")) });

    const QStringList lines = log.linesOf("PlaylistFinderITunesXML::parsePlaylists");
    EXPECT_TRUE(lines.contains("Trace|Playlist  not added"));
    EXPECT_TRUE(lines.contains("Trace|Playlist Library not added"));
    EXPECT_TRUE(lines.contains("Trace|Playlist Empty has no tracks"));
    EXPECT_TRUE(lines.contains("Trace|Track ID 999 not found for playlist Run"));
    EXPECT_TRUE(lines.filter("Found playlist: Skipped Only").isEmpty());
    const QStringList tracksLog = log.linesOf("PlaylistFinderITunesXML::parseTracks");
    EXPECT_TRUE(tracksLog.contains("Trace|Track 103, Locked is protected"));
    EXPECT_TRUE(tracksLog.contains("Trace|Track 104 not local http://radio.invalid/stream.mp3"));
    EXPECT_TRUE(tracksLog.contains("Information|Track 106 no name"));
    EXPECT_TRUE(tracksLog.contains("Information|Failed to get Track ID: nine"));
    EXPECT_EQ(tracksLog.filter("Track 105, Gone, missing/unplayable").size(), 1);
    EXPECT_TRUE(log.linesOf("PlaylistFinderITunesXML::parse").filter("XML ERROR").isEmpty());
}

TEST_F(Library, trackTableAndPersistentIds)
{
    PlaylistFinderITunesXML finder(library());
    int reported = 0;
    QObject::connect(&finder, &IPlaylistFinder::foundPlaylist, [&] { ++reported; });
    // Fills the track table without reporting playlists, so that persistent IDs can be looked up;
    // an unknown one gives an empty path.
    finder.initAllTrackInfo();
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(finder.getTrackLocation(0x0A1B2C3D4E5F6071ULL), tracks.filePath("intro.mp3"));
    EXPECT_EQ(finder.getTrackLocation(0x1234), "");
}

TEST_F(Library, malformedXmlKeepsWhatWasReported)
{
    // A string element closed by a key tag stops the parser. Movies and Run come before the cut
    // and were already reported; Broken is never complete, and the third playlist of the fixture
    // lies behind the cut.
    const QList<Found> found = find(library("<dict><key>Name</key><string>Broken</key></array></dict>"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(1).name, "Run");
    EXPECT_EQ(log.linesOf("PlaylistFinderITunesXML::parse").filter("Information|XML ERROR: ").size(), 1);
}

TEST_F(Library, anEmptyPathReadsNothingAndAMissingFileReportsNothing)
{
    // An empty path is not even tried, so nothing is logged; a missing file is tried and gives one
    // error line.
    EXPECT_TRUE(find(QString()).isEmpty());
    EXPECT_TRUE(log.linesOf("QIODevice::setFileName").isEmpty());
    EXPECT_TRUE(find(files.filePath("absent.xml")).isEmpty());
    EXPECT_EQ(log.linesOf("QIODevice::setFileName").filter("Error|Failed to open file: ").size(), 1);
}

TEST_F(Library, aLargeLibraryOfNonAsciiNamesParsesWhole)
{
    // Three bytes per character and a surrogate pair in every name: far more UTF-8 than the
    // reader asks for at a time.
    const int count = 600;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>\n";
    const QByteArray location = "file://localhost" + tracks.filePath("intro.mp3").toUtf8();
    for (int i = 1; i <= count; ++i) {
        const QByteArray id = QByteArray::number(i);
        // Each name takes 16 bytes plus the digits of its number, 19 for track 600, so the
        // reader's chunks can end inside a character; joined wrongly, that would spoil a name or
        // stop the parser.
        xml += "<key>" + id + "</key><dict><key>Track ID</key><integer>" + id + "</integer><key>Name</key><string>"
            + QString::fromUtf8("\xe6\x9b\xb2 %1 \xf0\x9f\x8e\xb5 \xe9\x9f\xb3\xe6\xa5\xbd").arg(i).toUtf8()
            + "</string><key>Location</key><string>" + location + "</string></dict>\n";
    }
    xml += "</dict><key>Playlists</key><array><dict><key>Name</key><string>\xe5\x85\xa8\xe9\x83\xa8</string>"
           "<key>Playlist Items</key><array>";
    for (int i = 1; i <= count; ++i)
        xml += "<dict><key>Track ID</key><integer>" + QByteArray::number(i) + "</integer></dict>";
    xml += "</array></dict></array></dict></plist>\n";
    const QList<Found> found = find(files.write("Big.xml", xml));
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(found.at(0).titles.size(), count);
    EXPECT_EQ(found.at(0).titles.last(), QString::fromUtf8("\xe6\x9b\xb2 %1 \xf0\x9f\x8e\xb5 \xe9\x9f\xb3\xe6\xa5\xbd").arg(count));
    EXPECT_TRUE(log.linesOf("PlaylistFinderITunesXML::parse").filter("XML ERROR").isEmpty());
}

TEST_F(Library, aRelativeFileLocationIsNoLocalTrack)
{
    // Without the check a relative path would pass; with it, it would be looked up in our own
    // working folder.
    PlaylistHelper::setTrackCheckDisabled(true);
    const QByteArray absolute = "file://localhost" + tracks.filePath("intro.mp3").toUtf8();
    const QByteArray xml = "<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
                           "<key>1</key><dict><key>Track ID</key><integer>1</integer><key>Name</key><string>Near</string>"
                           "<key>Location</key><string>file:music/near.mp3</string></dict>"
                           "<key>2</key><dict><key>Track ID</key><integer>2</integer><key>Name</key><string>Intro</string>"
                           "<key>Location</key><string>" + absolute + "</string></dict></dict>"
                           "<key>Playlists</key><array><dict><key>Name</key><string>Run</string><key>Playlist Items</key><array>"
                           "<dict><key>Track ID</key><integer>1</integer></dict><dict><key>Track ID</key><integer>2</integer></dict>"
                           "</array></dict></array></dict></plist>\n";
    const QList<Found> found = find(files.write("Relative.xml", xml));
    // The switch is static and outlives the test, and a failed ASSERT_EQ returns at once: put back
    // any later, the check could stay off.
    PlaylistHelper::setTrackCheckDisabled(false);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).paths, QStringList { tracks.filePath("intro.mp3") });
    EXPECT_TRUE(log.linesOf("PlaylistFinderITunesXML::parseTracks").contains("Trace|Track 1 not local file:music/near.mp3"));
}

TEST(LibraryPaths, localhostIsTakenOffOnce)
{
    // The host is kept in front of the path as "//localhost" and cut off once:
    // "//localhost//Users/a.mp3" becomes "//Users/a.mp3". Another host stays, as it names a share.
    EXPECT_EQ(PlaylistFinderITunesXML::getLocalPath(QUrl("file://localhost/Users/a.mp3")), "/Users/a.mp3");
    EXPECT_EQ(PlaylistFinderITunesXML::getLocalPath(QUrl("file://localhost//Users/a.mp3")), "//Users/a.mp3");
    EXPECT_EQ(PlaylistFinderITunesXML::getLocalPath(QUrl("file:///Users/a.mp3")), "/Users/a.mp3");
    EXPECT_EQ(PlaylistFinderITunesXML::getLocalPath(QUrl("file://server/share/a.mp3")), "//server/share/a.mp3");
}

TEST(LibraryDevice, dropsU_FFFFAndRefusesWrites)
{
    TestSupport::TempDir dir;
    // The literal is split because a "b" right after \xbf would be read as a further hex digit.
    // U+FFFF, three bytes here, is not allowed in XML; the loose EF bytes begin like it but are
    // not it.
    const QString path = dir.write("x.xml", QString::fromUtf8("a\xef\xbf\xbf" "b").toUtf8() + QByteArray(3, '\xef') + "c");
    QITunesXML device(path);
    const QByteArray all = device.readAll();
    EXPECT_TRUE(all.startsWith("ab")) << all.toHex().toStdString();
    EXPECT_FALSE(all.contains("\xef\xbf\xbf"));
    EXPECT_EQ(device.write("x"), -1);
    QITunesXML none;
    char buffer[4];
    // A device without a path gives an error on read, not an empty file.
    EXPECT_EQ(none.read(buffer, 4), -1);
}

} // namespace
