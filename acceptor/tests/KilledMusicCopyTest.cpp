// The program as users run it, copying a playlist to a simulated watch's music disk, SIGKILLed
// at an aimed moment of the copy: its writer thread traced by its calls, the kill comes as a
// call of that thread has made a track's temporary, named a track, or made or named a playlist
// file. Whatever the moment, every playlist file on the disk names only tracks that are there
// whole, byte for byte the computer's. The next start takes the killed copy's temporaries away
// and the copy, asked for again, goes to its end.

#include "AimedKill.h"
#include "BuildPaths.h"
#include "ProgramRun.h"
#include "ProgramSteps.h"
#include "StandInProcess.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using TestSupport::waitBound;

namespace {

constexpr char kWatch[] = "SYSTEST0001";
constexpr int kStateSecs = 120;
constexpr int kTracks = 6;
// The watch's music folder, on its disk.
constexpr char kMusic[] = "KivaloConnect/Music/";
// The thread that copies, by its object name.
constexpr char kWriterThread[] = "PlaylistWriter";

// A moment of the copy: the `occurrence`th path made (or named) that `pattern` matches, the
// path taken relative to the watch's music folder.
struct KillMoment
{
    const char *name;
    const char *pattern;
    int occurrence;
};

const char kTrackTemporary[] = R"(^playlist001/walk-[0-9]\.mp3\.part$)";
const char kTrack[] = R"(^playlist001/walk-[0-9]\.mp3$)";

const KillMoment kMoments[] = {
    { "theFirstTracksTemporaryMade", kTrackTemporary, 1 },
    { "theFourthTracksTemporaryMade", kTrackTemporary, 4 },
    { "theThirdTrackNamed", kTrack, 3 },
    { "thePlaylistFilesTemporaryMade", R"(^playlist001/PLAYLIST\.m3u8\.[A-Z][A-Za-z0-9]{5}$)", 1 },
    { "thePlaylistFileNamed", R"(^playlist001/PLAYLIST\.m3u8$)", 1 },
    { "theMasterPlaylistsTemporaryMade", R"(^masterplaylist\.m3u8\.[A-Z][A-Za-z0-9]{5}$)", 1 },
};

void PrintTo(const KillMoment &moment, std::ostream *out)
{
    *out << moment.name;
}

// The entries of a playlist file: its lines that are no tags.
QStringList entriesOf(const QString &path)
{
    QStringList entries;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}

class KilledMusicCopy : public ::testing::TestWithParam<KillMoment>
{
protected:
    void SetUp() override
    {
        const QString fixtures = QStringLiteral(FIXTURES_DIR);
        ASSERT_TRUE(standIn.start(QStringLiteral(STANDIN_PROGRAM), root.filePath("received.jsonl"),
            { "--replies", fixtures + "/replies", "--pending-polls", "1" }));
        QByteArray prefs = TestSupport::readFile(fixtures + "/prefs.ini");
        prefs.replace("@CONFIG_URL@", standIn.configUrl.toUtf8()).replace("@HOME@", program.home.toUtf8());
        prefs.replace("[App]\n", "[App]\nPlaylistFolderRoot=" + program.appData.toUtf8() + "/Music/\n");
        prefs.replace("[Environment]\n", "[Environment]\nLogWrapSize=1000000000\n");
        ASSERT_TRUE(TestSupport::writeUserData(program.appData, prefs));
        const QDir watch(fixtures + "/watches/" + kWatch);
        for (const QString &name : watch.entryList(QDir::Files))
            ASSERT_TRUE(TestSupport::writeFile(program.watches + "/" + kWatch + "/" + name, TestSupport::readFile(watch.filePath(name))));
        ASSERT_TRUE(QDir().mkpath(disk()));

        // Tracks of several blocks each, a few hundred KB.
        QByteArray list = "#EXTM3U\n";
        for (int i = 1; i <= kTracks; ++i) {
            const QString name = QStringLiteral("walk-%1.mp3").arg(i);
            tracks.insert(name, TestSupport::randomBytes((150 + 37 * i) * 1024, 9700u + unsigned(i)));
            ASSERT_TRUE(TestSupport::writeFile(program.appData + "/Music/" + name, tracks.value(name)));
            list += "#EXTINF:" + QByteArray::number(60 + i) + ",Walk " + QByteArray::number(i) + "\n" + name.toUtf8() + "\n";
        }
        ASSERT_TRUE(TestSupport::writeFile(program.appData + "/Music/Walk.m3u", list));
    }

    QString disk() const { return program.watches + "/" + kWatch + "/MassStorage/"; }
    QString music() const { return disk() + kMusic; }

    // Starts the program in its test mode and takes it to the music page of the watch, its
    // playlists shown.
    std::unique_ptr<ProgramSteps> startOnTheMusicPage()
    {
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { "--test" });
        auto steps = std::make_unique<ProgramSteps>(program);
        const std::string watch = kWatch;
        const std::string secs = std::to_string(kStateSecs);
        EXPECT_TRUE(steps->connected()) << program.unmet(QStringLiteral("a connection to its step port"));
        EXPECT_TRUE(steps->begin()) << program.unmet(QStringLiteral("the answer to its first scenario's begin"));
        EXPECT_TRUE(steps->run("KivaloConnect is compatible", {})) << program.unmet(QStringLiteral("a compatible start"));
        EXPECT_TRUE(steps->run("connect watch '" + watch + "'", { watch })) << program.unmet(QStringLiteral("the watch"));
        EXPECT_TRUE(steps->run("watch '" + watch + "' reaches state 'MUSIC_FIRST_TIME_USE' within " + secs + " seconds",
            { watch, "MUSIC_FIRST_TIME_USE", secs }))
            << program.unmet(QStringLiteral("the music offer"));
        EXPECT_TRUE(steps->run("click on the Music button", {})) << program.unmet(QStringLiteral("the music page"));
        const QDeadlineTimer deadline(waitBound(60000));
        while (!steps->run("there are at least 1 playlists shown", { "1" }) && !deadline.hasExpired())
            EXPECT_TRUE(steps->runFor(200)) << program.unmet(QStringLiteral("a step's answer"));
        EXPECT_FALSE(deadline.hasExpired()) << program.unmet(QStringLiteral("the playlist on the music page"));
        return steps;
    }

    // What the disk's playlist files name that is not there whole, one line each.
    QStringList namedButNotWhole() const
    {
        QStringList faults;
        for (const QString &entry : entriesOf(music() + "masterplaylist.m3u8")) {
            if (!QFileInfo(music() + entry).isFile())
                faults.append("the master playlist names " + entry + ", which is not there");
        }
        QDirIterator lists(music(), { "PLAYLIST.m3u8" }, QDir::Files, QDirIterator::Subdirectories);
        while (lists.hasNext()) {
            const QString list = lists.next();
            const QString folder = QFileInfo(list).path();
            for (const QString &entry : entriesOf(list)) {
                const QString track = folder + "/" + entry;
                if (!tracks.contains(entry))
                    faults.append(list + " names " + entry + ", no track of the playlist");
                else if (TestSupport::readFile(track) != tracks.value(entry))
                    faults.append(list + " names " + entry + ", which is not there whole ("
                        + QString::number(QFileInfo(track).size()) + " bytes)");
            }
        }
        return faults;
    }

    // The files below the music folder that a copy leaves only while it runs.
    QStringList temporaries() const
    {
        QStringList found;
        const QRegularExpression temporary(R"((\.part|PLAYLIST\.m3u8\.[A-Z][A-Za-z0-9]{5}|masterplaylist\.m3u8\.[A-Z][A-Za-z0-9]{5})$)");
        QDirIterator files(music(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (temporary.match(path).hasMatch())
                found.append(path.mid(music().size()));
        }
        found.sort();
        return found;
    }

    TestSupport::TempDir root;
    TestSupport::StandInProcess standIn;
    TestSupport::ProgramRun program { root.filePath("run") };
    QMap<QString, QByteArray> tracks;
};

} // namespace

TEST_P(KilledMusicCopy, leavesNoPlaylistFileNamingATrackThatIsNotWholeAndTheNextStartCopiesToTheEnd)
{
    const KillMoment &moment = GetParam();
    program.errorFile = root.filePath("stderr.txt");
    std::unique_ptr<ProgramSteps> steps = startOnTheMusicPage();
    ASSERT_FALSE(HasFailure()) << TestSupport::readFile(program.errorFile).right(3000).toStdString();
    ASSERT_TRUE(steps->run("playlist 'Walk' is 'OnComputer'", { "Walk", "OnComputer" }));

    // The click and the steps that let the program's loop turn on are asked for before the
    // program is traced: once it is, its answers go unread.
    const std::string click = steps->match("I click on playlist 'Walk'");
    const std::string runOn = steps->match("the application runs for 600000 milliseconds");
    ASSERT_FALSE(click.empty() || runOn.empty());
    AimedKill aim(program.pid(), QString::fromLatin1(kWriterThread));
    if (!aim.refusal.isEmpty())
        GTEST_SKIP() << aim.refusal.toStdString();
    ASSERT_TRUE(aim.error.isEmpty()) << aim.error.toStdString();
    ASSERT_TRUE(steps->post(click, { "Walk" }) && steps->post(runOn, { "600000" }));
    const QRegularExpression pattern(QString::fromLatin1(moment.pattern));
    int seen = 0;
    const QString made = aim.killWhenMade(
        [&](const QString &path) {
            const QString relative = QDir::cleanPath(path);
            return relative.startsWith(music()) && pattern.match(relative.mid(music().size())).hasMatch()
                && ++seen == moment.occurrence;
        },
        waitBound(120000));
    ASSERT_FALSE(made.isEmpty()) << aim.error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !program.running(); }, waitBound()))
        << program.unmet(QStringLiteral("its end by the kill"));
    steps.reset();
    std::printf("killed as %s was made; left: %s\n", qPrintable(made.mid(music().size())), qPrintable(temporaries().join(' ')));

    EXPECT_EQ(namedButNotWhole().join('\n').toStdString(), "") << "killed as " << made.toStdString();

    // The next start: the killed copy's temporaries go as the watch's disk is found, and the
    // playlist, copied again unless the kill came after its copy was whole, is on the watch.
    steps = startOnTheMusicPage();
    ASSERT_FALSE(HasFailure()) << TestSupport::readFile(program.errorFile).right(3000).toStdString();
    EXPECT_EQ(temporaries().join(' ').toStdString(), "");
    if (!steps->run("playlist 'Walk' is 'OnWatch'", { "Walk", "OnWatch" })) {
        ASSERT_TRUE(steps->run("I click on playlist 'Walk'", { "Walk" }));
        EXPECT_TRUE(steps->run("playlist 'Walk' reaches 'OnWatch' in 120 seconds", { "Walk", "OnWatch", "120" }));
    }
    EXPECT_TRUE(steps->run("the watch playlists match the watch", {}));
    program.stop();
    EXPECT_EQ(namedButNotWhole().join('\n').toStdString(), "");
    EXPECT_EQ(temporaries().join(' ').toStdString(), "");
    // Walk's own playlist file, as the master playlist lists it, names each of its tracks. A
    // folder the kill left with its tracks named and no playlist file was taken in at the start
    // as a folder of tracks on the watch: a playlist of its own, its tracks whole as above.
    QString walk;
    QString listed;
    for (const QByteArray &line : TestSupport::readFile(music() + "masterplaylist.m3u8").split('\n')) {
        if (line.startsWith("#NAME:"))
            listed = QString::fromUtf8(line.mid(6));
        else if (listed == QLatin1String("Walk") && !line.isEmpty())
            walk = QString::fromUtf8(line);
    }
    EXPECT_EQ(entriesOf(music() + walk).join(' ').toStdString(), QStringList(tracks.keys()).join(' ').toStdString())
        << "Walk's playlist file " << walk.toStdString();
}

INSTANTIATE_TEST_SUITE_P(KilledAs, KilledMusicCopy, ::testing::ValuesIn(kMoments),
    [](const ::testing::TestParamInfo<KillMoment> &info) { return std::string(info.param.name); });
