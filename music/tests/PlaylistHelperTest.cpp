/*
 * Tests how PlaylistHelper turns the bytes of a playlist file into names, durations and paths.
 * Most tests go through the Reader fixture, which writes a file into the folder lists, reads it
 * with populatePlaylist and compares the items with itemsOf. The parameterised ReaderEntry tests
 * read the same file twice, once for absolute and once for relative paths, and require both
 * results to agree. The track check and the locale codec are settings of the whole process, so the
 * fixture puts them back after each test. The last tests cover the comparison of two playlists and
 * the search for playlist files.
 */
#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "PlaylistHelper.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QElapsedTimer>
#include <QTextCodec>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stays false, for the reads in which no abort is wanted.
const std::atomic<bool> noAbort { false };

struct Item
{
    QString name;
    int duration;
    QString path;
    bool operator==(const Item &o) const { return name == o.name && duration == o.duration && path == o.path; }
};

// GoogleTest finds this overload by the argument's type and uses it to show an item when a
// comparison fails.
void PrintTo(const Item &item, std::ostream *os)
{
    *os << "{" << item.name.toStdString() << ", " << item.duration << ", " << item.path.toStdString() << "}";
}

QList<Item> itemsOf(const IPlaylist &playlist)
{
    QList<Item> items;
    for (int i = 0; i < playlist.getNumItems(); ++i)
        items.append({ playlist.getItemName(i), playlist.getItemDuration(i), playlist.getItemPath(i) });
    return items;
}

class Reader : public ::testing::Test
{
protected:
    void SetUp() override { PlaylistHelper::setTrackCheckDisabled(false); }
    void TearDown() override
    {
        PlaylistHelper::setTrackCheckDisabled(false);
        // File names were encoded with the test's locale codec: remove them under it.
        QDir(dir.path()).removeRecursively();
        // A null codec makes Qt go back to its default choice for the locale.
        QTextCodec::setCodecForLocale(nullptr);
    }

    // Reads `name` (written with `bytes` into the folder "lists") as the M3U finder does.
    const FilePlaylist &read(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.write("lists/" + name, bytes);
        // The starting name is a marker: if it were still there after the read, populatePlaylist
        // would not have set a name.
        read_.append(QSharedPointer<FilePlaylist>::create("SET-NAME"));
        const bool ok = PlaylistHelper::populatePlaylist(path, read_.last().data(), true, noAbort);
        // Checks the rule for the return value on every read: true exactly when at least one item
        // was taken.
        EXPECT_EQ(ok, read_.last()->getNumItems() > 0);
        return *read_.last();
    }
    QString track(const QString &relative) { return dir.write(relative, "audio"); }

    TestSupport::TempDir dir;
    // Keeps every playlist of the test alive, so references returned by earlier calls of read stay
    // valid when a test compares several of them.
    QList<QSharedPointer<FilePlaylist>> read_;
};

TEST_F(Reader, titleLinesGiveTitleAndSeconds)
{
    track("lists/a.mp3");
    track("lists/b.mp3");
    track("lists/c.mp3");
    track("lists/d.e.mp3");
    const FilePlaylist &playlist = read("run.m3u",
        "#EXTM3U\n#EXTINF:215,  T  \na.mp3\n#EXTINF:-1,Minus\nb.mp3\n#EXTINF:215\nc.mp3\n#EXTINF:12.5,Frac\nd.e.mp3\n"
        "d.e.mp3\n");
    const QString lists = dir.filePath("lists/");
    // The title is trimmed, and -1 is kept as a duration. Without a comma the whole line becomes
    // the title, yet 215 is still read. The value 12.5 is no whole number and gives 0. The second
    // d.e.mp3 has no title line of its own, so it gets its file name without the last suffix and 0
    // seconds, not the title used before.
    EXPECT_EQ(itemsOf(playlist),
        QList<Item>({ { "T", 215, lists + "a.mp3" }, { "Minus", -1, lists + "b.mp3" }, { "#EXTINF:215", 215, lists + "c.mp3" },
            { "Frac", 0, lists + "d.e.mp3" }, { "d.e", 0, lists + "d.e.mp3" } }));
    EXPECT_EQ(playlist.getName(), "run");
}

TEST_F(Reader, onlyExistingAudioFilesAreTakenAndNoPlaylistIsFollowed)
{
    const QString abs = track("elsewhere/abs.mp3");
    track("lists/sub/x.mp3");
    track("y.mp3");
    track("lists/z.mp3");
    track("lists/upper.MP3");
    track("lists/song.ogg");
    track("lists/song.wav");
    track("lists/noext");
    dir.write("lists/other.m3u", "z.mp3\n");
    const QByteArray lines = abs.toUtf8() + "\nsub/x.mp3\n../y.mp3\n./z.mp3\nupper.MP3\nsong.ogg\nsong.wav\nnoext\n"
        "C:\\Music\\z.mp3\nfile://" + dir.filePath("lists/z.mp3").toUtf8() + "\nrun.m3u\nother.m3u\nmissing.mp3\n \n";
    const FilePlaylist &absolute = read("run.m3u", lines);
    EXPECT_EQ(itemsOf(absolute),
        QList<Item>({ { "abs", 0, abs }, { "x", 0, dir.filePath("lists/sub/x.mp3") }, { "y", 0, dir.filePath("y.mp3") },
            { "z", 0, dir.filePath("lists/z.mp3") }, { "upper", 0, dir.filePath("lists/upper.MP3") } }));

    // Relative to the playlist's folder, as the watch finder keeps them.
    FilePlaylist relative("SET-NAME");
    // Reads the file written above a second time, now with the flag for absolute paths off.
    PlaylistHelper::populatePlaylist(dir.filePath("lists/run.m3u"), &relative, false, noAbort);
    QStringList paths;
    for (const Item &item : itemsOf(relative))
        paths.append(item.path);
    // Paths are rewritten, not copied from the lines: the absolute track becomes
    // ../elsewhere/abs.mp3, and ./z.mp3 loses its dot.
    EXPECT_EQ(paths, QStringList({ "../elsewhere/abs.mp3", "sub/x.mp3", "../y.mp3", "z.mp3", "upper.MP3" }));
}

TEST_F(Reader, trackCheckOffTakesMissingAudioFilesByTheirExtension)
{
    PlaylistHelper::setTrackCheckDisabled(true);
    const FilePlaylist &playlist = read("run.m3u", "missing.mp3\nmissing.ogg\n/abs/gone.aac\n");
    // With the check off only the extension decides, so missing.ogg is still dropped.
    EXPECT_EQ(itemsOf(playlist),
        QList<Item>({ { "missing", 0, dir.filePath("lists/missing.mp3") }, { "gone", 0, "/abs/gone.aac" } }));
    EXPECT_TRUE(PlaylistHelper::isTrackPlayable("/nowhere/x.M4A"));
    PlaylistHelper::setTrackCheckDisabled(false);
    EXPECT_FALSE(PlaylistHelper::isTrackPlayable("/nowhere/x.m4a"));
}

TEST_F(Reader, tracksThatAreNoRegularFilesAreMissing)
{
    QDir().mkpath(dir.filePath("lists/folder.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("lists/pipe.mp3")).constData(), 0600), 0);
    // The link leads to a character device, so a test for mere existence would accept it.
    ASSERT_TRUE(QFile::link("/dev/full", dir.filePath("lists/device.mp3")));
    track("lists/real.mp3");
    const FilePlaylist &playlist = read("run.m3u", "folder.mp3\npipe.mp3\ndevice.mp3\nreal.mp3\n");
    EXPECT_EQ(playlist.contents(), QStringList({ "real" }));
}

TEST_F(Reader, encodingFollowsTheExactSuffixUnlessAByteOrderMarkSaysOtherwise)
{
    // Must come before the track is created, because the codec also decides the bytes of the file
    // name on the disk.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString name = QString::fromUtf8("caf\xc3\xa9");
    track("lists/" + name + ".mp3");
    const QByteArray latin1 = "caf\xe9.mp3\n";
    const QByteArray utf8 = "caf\xc3\xa9.mp3\n";
    EXPECT_EQ(read("a.m3u8", utf8).contents(), QStringList { name });
    // Only the lower-case suffix m3u8 means UTF-8. M3U8 is read with the locale codec, so the
    // single byte e9 is the accented letter here.
    EXPECT_EQ(read("b.M3U8", latin1).contents(), QStringList { name });
    // Read as Latin-1, the two bytes c3 a9 become two characters, and no file has that name.
    EXPECT_EQ(read("c.M3U8", utf8).contents(), QStringList());
    EXPECT_EQ(read("d.m3u", latin1).contents(), QStringList { name });
    EXPECT_EQ(read("e.m3u", "\xef\xbb\xbf" + utf8).contents(), QStringList { name });
    QTextCodec *utf16 = QTextCodec::codecForName("UTF-16LE");
    const QByteArray utf16Bytes = utf16->fromUnicode(name + ".mp3\n");
    // The next read relies on the mark being in the bytes, since the suffix alone would make them
    // UTF-8.
    ASSERT_TRUE(utf16Bytes.startsWith("\xff\xfe"));
    EXPECT_EQ(read("f.m3u8", utf16Bytes).contents(), QStringList { name });
    // The mark is not part of the first line: a tag there still counts.
    EXPECT_EQ(read("g.m3u8", "\xef\xbb\xbf#MKPLAYLIST_NAME:Named\n" + utf8).getName(), "Named");
}

TEST_F(Reader, lineEndsAndBlankLinesDoNotMatter)
{
    track("lists/a.mp3");
    track("lists/b.mp3");
    const FilePlaylist &lf = read("lf.m3u", "#EXTM3U\n#EXTINF:5,A\na.mp3\nb.mp3\n");
    // Blank lines between a title line and its track do not use up the title, and the last track
    // counts without a line end.
    const FilePlaylist &crlf = read("crlf.m3u", "#EXTM3U\r\n\r\n#EXTINF:5,A\r\n\r\n\r\na.mp3\r\nb.mp3");
    const FilePlaylist &cr = read("cr.m3u", "#EXTM3U\r#EXTINF:5,A\ra.mp3\r\rb.mp3\r");
    EXPECT_EQ(itemsOf(crlf), itemsOf(lf));
    EXPECT_EQ(itemsOf(cr), itemsOf(lf));
    EXPECT_EQ(lf.contents(), QStringList({ "A", "b" }));
}

TEST_F(Reader, playlistNameTag)
{
    track("lists/a.mp3");
    EXPECT_EQ(read("x.m3u8", "#MKPLAYLIST_NAME:\na.mp3\n").getName(), "");
    EXPECT_EQ(read("PLAYLIST.m3u8", "#EXTM3U\na.mp3\n").getName(), "PLAYLIST");
    EXPECT_EQ(read("y.m3u8", "#MKPLAYLIST_NAME:  Run \na.mp3\n").getName(), "Run");
    // The tag must match in case and begin the line. The first line is lower case and the second
    // starts with a space, so the name comes from the file.
    EXPECT_EQ(read("z.m3u8", "#mkplaylist_name:lower\n #MKPLAYLIST_NAME:late\na.mp3\n").getName(), "z");
}

TEST_F(Reader, aTrackNameThatIsNoValidUtf8IsSkippedAsMissing)
{
    track("lists/a.mp3");
    track("lists/b.mp3");
    // The byte ff occurs in no valid UTF-8 text.
    const QByteArray badName = "bad\xff\xfe.mp3";
    // A file of exactly those bytes exists, but the line is no UTF-8 name of it.
    const QByteArray badPath = QFile::encodeName(dir.filePath("lists/")) + badName;
    // The system call takes the raw bytes, which a QString could not carry unchanged.
    const int fd = ::open(badPath.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const FilePlaylist &playlist = read("run.m3u8", "a.mp3\n" + badName + "\nb.mp3\n");
    EXPECT_EQ(playlist.contents(), QStringList({ "a", "b" }));
    // No QString names it: the temporary folder could not remove it.
    ::unlink(badPath.constData());
}

// One entry of a playlist file and the tracks it gives, relative to the file's folder.
struct EntryCase
{
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    QByteArray bytes;
    // The expected items of the relative reading; the absolute ones are worked out from them in
    // the test.
    QList<Item> relative;
    // Entries that do not decode, each logged by both readings.
    int passedOver;
};

void PrintTo(const EntryCase &entry, std::ostream *os)
{
    *os << entry.name;
}

class ReaderEntry : public Reader, public ::testing::WithParamInterface<EntryCase>
{
};

// Both readings of an entry name the same file, or both pass it over; with the track check
// off nothing on the disk hides a wrong path.
TEST_P(ReaderEntry, namesOneFileInBothReadings)
{
    PlaylistHelper::setTrackCheckDisabled(true);
    TestSupport::LogCapture log;
    const FilePlaylist &absolute = read("list.m3u8", GetParam().bytes);
    FilePlaylist relative("SET-NAME");
    PlaylistHelper::populatePlaylist(dir.filePath("lists/list.m3u8"), &relative, false, noAbort);
    EXPECT_EQ(itemsOf(relative), GetParam().relative);
    QList<Item> expected = GetParam().relative;
    // Cleaning resolves the dots: lists/../up.mp3 becomes up.mp3 in the temporary folder.
    for (Item &item : expected)
        item.path = QDir::cleanPath(dir.filePath("lists/" + item.path));
    EXPECT_EQ(itemsOf(absolute), expected);
    EXPECT_EQ(log.linesOf("PlaylistHelper::populatePlaylist").filter("Warning|Track path not in the playlist's encoding, skipped: ").size(),
        2 * GetParam().passedOver);
}

// An entry that does not decode takes its title with it: after the bad line, b.mp3 has its own
// name and 0 seconds, not Gone and 7. A lone c3 at the end of the file starts a character that
// never finishes, so b.mp3 is passed over too. Qt reserves paths that begin with a colon for
// resources, but here they must stay ordinary relative names. A bad byte in a title is milder: it
// becomes the replacement character and the track is kept.
INSTANTIATE_TEST_SUITE_P(Entries, ReaderEntry,
    ::testing::Values(
        EntryCase { "notUtf8",
            "#EXTM3U\r\n#MKPg\r\nmusic/first.mp3\r\n#EXTINF\r-\n:1/\xdfusic/second.M4A\r\nthird.aac\r\nnotes.txt\r\n",
            { { "first", 0, "music/first.mp3" }, { "third", 0, "third.aac" } }, 1 },
        EntryCase { "titleOfAPassedEntryIsDropped", "#EXTINF:7,Gone\n\xdf.mp3\nb.mp3", { { "b", 0, "b.mp3" } }, 1 },
        EntryCase { "cutByTheEndOfTheFile", "a.mp3\nb.mp3\xc3", { { "a", 0, "a.mp3" } }, 1 },
        EntryCase { "colonIsNoResource", ":1/second.M4A\n:/x.mp3", { { "second", 0, ":1/second.M4A" }, { "x", 0, ":/x.mp3" } }, 0 },
        EntryCase { "outsideTheFolder", "../up.mp3\nsub/../in.mp3", { { "up", 0, "../up.mp3" }, { "in", 0, "in.mp3" } }, 0 },
        EntryCase { "tagNotUtf8", "#EXTINF:4,Caf\xe9\na.mp3", { { QString::fromUtf8("Caf\xef\xbf\xbd"), 4, "a.mp3" } }, 0 }),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

TEST_F(Reader, unopenableFilesAndFifosGiveFalseAtOnce)
{
    TestSupport::LogCapture log;
    FilePlaylist missing("SET-NAME");
    EXPECT_FALSE(PlaylistHelper::populatePlaylist(dir.filePath("lists/none.m3u"), &missing, true, noAbort));
    // The name is set from the file name even though the file could not be opened.
    EXPECT_EQ(missing.getName(), "none");
    EXPECT_EQ(missing.getNumItems(), 0);

    const QString fifo = dir.filePath("x.m3u");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FilePlaylist pipe("SET-NAME");
    // The pipe has no writer, so an ordinary blocking open would never return.
    EXPECT_FALSE(PlaylistHelper::populatePlaylist(fifo, &pipe, true, noAbort));
    EXPECT_EQ(log.linesOf("PlaylistHelper::populatePlaylist").filter("Warning|Failed to open: ").size(), 2);
}

TEST_F(Reader, oversizedPlaylistFilesAreSkipped)
{
    track("lists/a.mp3");
    const QString path = dir.write("lists/huge.m3u", "a.mp3\n");
    QFile file(path);
    // Growing the file leaves its first line intact, so a valid track is still there and only the
    // size, one byte over the limit, can cause the refusal.
    ASSERT_TRUE(file.resize(PlaylistHelper::kMaxPlaylistFileBytes + 1));
    TestSupport::LogCapture log;
    FilePlaylist playlist("SET-NAME");
    EXPECT_FALSE(PlaylistHelper::populatePlaylist(path, &playlist, true, noAbort));
    EXPECT_EQ(log.linesOf("PlaylistHelper::populatePlaylist").filter("Warning|Playlist too large").size(), 1);
}

// Sets the abort flag once it holds two items, as a finder's abortScan would from elsewhere.
class AbortingPlaylist : public FilePlaylist
{
public:
    // Keeps a reference to the caller's flag, which must outlive the playlist.
    explicit AbortingPlaylist(std::atomic<bool> &abort)
        : FilePlaylist("SET-NAME")
        , m_abort(abort)
    { }
    void addItem(const QString &name, int secs, const QString &path) override
    {
        // The item is stored before the count is checked, so the one that triggers the abort is
        // kept.
        FilePlaylist::addItem(name, secs, path);
        if (getNumItems() == 2)
            m_abort = true;
    }
    std::atomic<bool> &m_abort;
};

TEST_F(Reader, abortStopsBeforeTheNextLine)
{
    QByteArray lines;
    for (int i = 0; i < 5; ++i)
        lines += track(QStringLiteral("lists/t%1.mp3").arg(i)).toUtf8() + "\n";
    const QString path = dir.write("lists/long.m3u", lines);
    std::atomic<bool> abort { false };
    AbortingPlaylist playlist(abort);
    // An aborted read still returns true when it has taken items; t0 and t1 are in the list before
    // the flag is seen.
    EXPECT_TRUE(PlaylistHelper::populatePlaylist(path, &playlist, true, abort));
    EXPECT_EQ(playlist.contents(), QStringList({ "t0", "t1" }));

    FilePlaylist none("SET-NAME");
    // The flag is still set from the first read, so this one stops before it takes a line.
    EXPECT_FALSE(PlaylistHelper::populatePlaylist(path, &none, true, abort));
    EXPECT_EQ(none.getNumItems(), 0);
}

TEST_F(Reader, watchPlaylistFileRoundTrips)
{
    MusicTest::WatchDisk disk;
    const QString folder = disk.root() + "KivaloConnect/Music/playlist001/";
    // The accent is a separate character after the e. The written playlist must name the file in
    // composed form with a dash for the hash.
    const QString decomposed = QString::fromUtf8("Cafe\xcc\x81 #1.mp3");
    WatchPlaylistPtr written(new WatchPlaylist(" Run ", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8"));
    written->addItem("  Intro, part #1", 215, "/src/intro.mp3");
    written->addItem("Caf\u00e9", -1, "/src/" + decomposed);
    // Both tracks are put on the disk under their expected final names, because the read below
    // drops tracks that are missing.
    disk.write("KivaloConnect/Music/playlist001/intro.mp3");
    disk.write(QString::fromUtf8("KivaloConnect/Music/playlist001/Caf\xc3\xa9 -1.mp3"));
    WatchStorage::writeM3U(written, folder);

    WatchPlaylist back("SET-NAME", "KivaloConnect/Music/playlist001/PLAYLIST.m3u8");
    ASSERT_TRUE(PlaylistHelper::populatePlaylist(folder + "PLAYLIST.m3u8", &back, false, noAbort));
    EXPECT_EQ(back.getName(), "Run");
    // Only the first comma ends the duration, so the one in the title survives, as does its hash.
    // The source folder /src/ is gone, and the paths are relative to the volume.
    EXPECT_EQ(itemsOf(back),
        QList<Item>({ { "Intro, part #1", 215, "KivaloConnect/Music/playlist001/intro.mp3" },
            { QString::fromUtf8("Caf\xc3\xa9"), -1, QString::fromUtf8("KivaloConnect/Music/playlist001/Caf\xc3\xa9 -1.mp3") } }));
}

TEST(PlaylistDifference, namesOfTheFirstThatTheSecondLacks)
{
    auto abc = MusicTest::filePlaylist("P", { "A", "B", "C", "A" }, "/x/");
    auto bcd = MusicTest::filePlaylist("Q", { "B", "C", "D" }, "/elsewhere/");
    // Tracks are compared by file name, so the different folders do not matter. A is in the first
    // list twice and is reported twice.
    EXPECT_EQ(PlaylistHelper::findTracksDifference(abc.data(), bcd.data()), QStringList({ "A.mp3", "A.mp3" }));
    EXPECT_EQ(PlaylistHelper::findTracksDifference(bcd.data(), abc.data()), QStringList({ "D.mp3" }));
    // A missing second playlist gives an empty list, not all the names of the first.
    EXPECT_EQ(PlaylistHelper::findTracksDifference(abc.data(), nullptr), QStringList());
    EXPECT_EQ(PlaylistHelper::findTracksDifference(nullptr, abc.data()), QStringList());
}

TEST(PlaylistFiles, listsMatchingFilesInAllSubfolders)
{
    TestSupport::TempDir dir;
    dir.write("a.M3U", "");
    dir.write("deep/er/b.m3u8", "");
    dir.write("deep/c.txt", "");
    dir.write(".hidden/d.m3u", "");
    QStringList found = PlaylistHelper::findPlaylistFiles(dir.path(), { "*.m3u", "*.m3u8" });
    found.sort();
    // The suffix is matched without regard to case, the hidden folder is not entered, and the
    // results are full paths.
    EXPECT_EQ(found, QStringList({ dir.filePath("a.M3U"), dir.filePath("deep/er/b.m3u8") }));
    EXPECT_EQ(PlaylistHelper::audioFileExtensions(), QStringList({ "mp3", "adts", "m4a", "mp4", "aac" }));
}

} // namespace
