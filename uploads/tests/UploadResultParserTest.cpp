/*
 * Runs the parser of an upload service's JSON reply against a local test server and a temporary
 * export tree, then checks the files, the log, the opened URLs and the upload store. A test stores
 * a workout, passes its key and a reply built from small JSON helpers to a shared run helper, and
 * judges the outcome that comes back. The helper keeps the event loop going until the parser
 * reports, because downloads and delayed links end later than the parser's construction. Expected
 * names rest on one fixed start time, a time zone set by the fixture and a watch called Runner.
 */
#include "ExportHelper.h"
#include "Preferences.h"
#include "ReadOnlyFolder.h"
#include "RetryTestSupport.h"
#include "SystemConfig.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "UploadResultParser.h"
#include "UploadTestSupport.h"
#include "WatchData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;
using Key = PendingUploadsStore::Key;

namespace {

// 2016-03-01 10:00:00 UTC.
const QByteArray kTenUtc = "1456826400000";

// Holds what the tests share: a fixed zone, one lazily made watch, builders for replies and a view
// of the export tree. The store, the server, the log and the root folder are inherited from the
// base fixture.
class UploadResultParserTest : public UploadTest
{
protected:
    // Taken from the parser before it is deleted, so a test can check the result without holding a
    // pointer to it.
    struct Outcome
    {
        // Counted after one more round of events, so a second report shows up as 2 instead of
        // going unnoticed.
        int reports = 0;
        // The argument of the first report; stays false when no report came.
        bool allWorked = false;
        UploadResultParser::NotKept notKept;
    };

    // Expected names are written for UTC, and a delay of 0 spares tests that don't study the delay
    // from waiting for it. Tests that do study it set their own value before they parse.
    UploadResultParserTest()
        : zone("UTC0")
    {
        SystemConfig::setKeyValue("Environment", "OpenUrlDelay", "0");
    }

    // Made on first use and then the same object for the rest of the test, so a preference changed
    // through it before a parse is in force during that parse.
    QSharedPointer<WatchData> watch()
    {
        if (!m_watch)
            m_watch = configuredWatch();
        return m_watch;
    }

    // A parser run to its report, then deleted as its receivers do.
    Outcome parse(Key key, const QByteArray &reply, UploadResultParser::Options options = {},
        QSharedPointer<WatchData> data = QSharedPointer<WatchData>(), const std::function<void()> &meanwhile = {})
    {
        // Data passed in takes precedence over the shared watch. The spy is attached only after
        // the constructor returns, so the tests rely on the report coming later, from the event
        // loop or from the hook's own waiting.
        auto *parser = new UploadResultParser(key, uploads, QString::fromUtf8(reply), options, data ? data : watch());
        QSignalSpy parsed(parser, &UploadResultParser::resultParsed);
        // The hook runs between construction and the wait for the report. It may spin the event
        // loop itself, to catch the parser halfway or to release a held download.
        if (meanwhile)
            meanwhile();
        // The count is checked first because the hook may already have let the report through;
        // wait() looks only for a new signal and would then run to its bound and fail.
        EXPECT_TRUE(parsed.count() > 0 || parsed.wait(TestSupport::waitBound()));
        // Whatever was still due would report a second time now.
        QCoreApplication::processEvents();
        // All values are read before the delete below. The ternary keeps first() from being called
        // on an empty spy when the wait ran out.
        Outcome outcome { int(parsed.count()), parsed.isEmpty() ? false : parsed.first().first().toBool(),
            parser->notKept() };
        delete parser;
        return outcome;
    }

    // The subtasks go in as ready JSON text, joined with commas by the caller, which lets a test
    // slip in something that is no object, such as a bare 7.
    static QByteArray reply(const QByteArray &subtasks, const QByteArray &type = "Running")
    {
        return "{\"startTime\": " + kTenUtc + ", \"type\": \"" + type + "\", \"subtasks\": [" + subtasks + "]}";
    }

    // Nothing is escaped here: a backslash in the URL reaches the JSON text as it is and is read
    // there as the start of an escape sequence.
    static QByteArray subtask(const QByteArray &exporter, const QString &url, const QByteArray &status = "SUCCESS")
    {
        return "{\"exporterId\": \"" + exporter + "\", \"result\": \"" + url.toUtf8() + "\", \"status\": \"" + status + "\"}";
    }

    // An absolute path, as exported() lists them. contents() and exists() are given paths relative
    // to the root instead, so the two forms are not interchangeable.
    QString dated(const QString &name) const { return root + "/Runner/2016-03-01/" + name; }

    // Every file of the export tree but the store's own.
    QStringList exported() const
    {
        // Hidden files are listed too, so a leftover with a leading dot would fail a comparison.
        // The store's folder is matched with its closing slash, which keeps a folder whose name
        // merely begins the same in the list.
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(root + "/" + kMuid + "/"))
                files.append(path);
        }
        // The iterator promises no order; sorting lets tests compare whole lists, provided their
        // expected list is in the same order.
        files.sort();
        return files;
    }

    // A member, so that it lasts through the whole test body; a test that needs another zone puts
    // a narrower scope on top.
    ZoneScope zone;
    // Null until watch() is first called.
    QSharedPointer<WatchData> m_watch;
};

// POSIX zone strings count westward, so XXX-1 is one hour ahead of UTC: a start at 10:00 UTC gives
// 11-00-00. A missing or null start counts as 0, which yields 1970-01-01 at 00-00-00 in UTC and
// 01-00-00 in XXX-1. Neither is treated as unreadable.
TEST_F(UploadResultParserTest, theCopyIsNamedByStartTimeAndTypeInTheLocalZone)
{
    const struct
    {
        const char *zone;
        QByteArray reply;
        QString path;
    } cases[] = {
        { "UTC0", "{\"startTime\": " + kTenUtc + ", \"type\": \"Running\"}", "/Runner/2016-03-01/Running_10-00-00.mkbin" },
        { "XXX-1", "{\"startTime\": " + kTenUtc + ", \"type\": \"Running\"}", "/Runner/2016-03-01/Running_11-00-00.mkbin" },
        { "UTC0", R"({"type": "Cycling"})", "/Runner/1970-01-01/Cycling_00-00-00.mkbin" },
        { "XXX-1", R"({"type": "Cycling", "startTime": null})", "/Runner/1970-01-01/Cycling_01-00-00.mkbin" },
    };
    for (const auto &entry : cases) {
        // Overrides the fixture's zone for this round only, and has to be in place before the
        // parser works out the name.
        ZoneScope scope(entry.zone);
        const QByteArray bytes = "workout of " + entry.reply;
        const Key key = store(kWorkoutId, bytes);
        const Outcome outcome = parse(key, entry.reply);
        EXPECT_EQ(outcome.reports, 1);
        EXPECT_TRUE(outcome.allWorked);
        EXPECT_TRUE(exists(entry.path.mid(1))) << entry.path.toStdString();
        EXPECT_TRUE(contents(entry.path.mid(1)) == bytes) << entry.path.toStdString();
        EXPECT_FALSE(uploads->exists(key));
    }
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Information|Saved MKBIN to: " + root + "/Runner/2016-03-01/Running_10-00-00.mkbin"));
}

// The four replies lack a type, have a negative start, a start given as a string, and a type given
// as a number. The expected stamp is the same for all of them and differs from 10-00-00 even where
// the reply's start could be read, so the reply's start is not used for such a name.
TEST_F(UploadResultParserTest, anUnreadableStartOrTypeNamesAnUnknownWorkoutWithACounter)
{
    const QByteArray replies[] = {
        "{\"startTime\": " + kTenUtc + "}",
        R"({"startTime": -1, "type": "Running"})",
        R"({"startTime": "1456826400000", "type": "Running"})",
        R"({"startTime": 1456826400000, "type": 7})",
    };
    QList<int> counters;
    for (const QByteArray &entry : replies) {
        const Key key = store(kWorkoutId, entry);
        EXPECT_TRUE(parse(key, entry).allWorked);
        // The folder is not emptied between rounds, so the listing must grow by exactly one file
        // per reply; a reused counter would overwrite a file and leave the number unchanged.
        const QStringList names = QDir(root + "/Runner/Invalid").entryList({ "Unknown_2016-03-01_07-25-12_*.mkbin" });
        ASSERT_EQ(names.size(), counters.size() + 1) << entry.constData();
        for (const QString &name : names) {
            // Split at underscores, the fourth field of Unknown_2016-03-01_07-25-12_5.mkbin is
            // 5.mkbin, and the part before its first dot gives 5.
            const int n = name.section('_', 3).section('.', 0, 0).toInt();
            if (!counters.contains(n))
                counters.append(n);
        }
        EXPECT_FALSE(uploads->exists(key));
    }
    ASSERT_EQ(counters.size(), 4);
    // Only steps of one are required, not a particular first value, so the test does not depend on
    // where the counter stood before.
    std::sort(counters.begin(), counters.end());
    for (int i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], counters[i - 1] + 1);
}

// An empty result or a plain link does not spoil the verdict, while a failed status, a failed
// download or a file export with a non-web address does. In every case the copy is written and the
// workout leaves the store, so a lost export does not hold the workout back.
TEST_F(UploadResultParserTest, exportsAreSavedBesideTheCopyAndSetTheVerdict)
{
    server.answer("/exports/a.gpx", Reply(200, "<gpx/>"));
    server.answer("/exports/a.kml", Reply(200, "<kml/>"));
    const QString gpx = server.url("/exports/a.gpx").toString();
    const QString kml = server.url("/exports/a.kml").toString();
    // No answer is set up for this path, so its download must fail while the KML beside it is
    // still saved.
    const QString missing = server.url("/exports/missing").toString();
    const struct
    {
        const char *name;
        QByteArray reply;
        bool allWorked;
        QStringList files;
    } cases[] = {
        { "a file, a link and an empty result",
            reply(subtask("File_GPX", gpx) + ", " + subtask("Tracker", "https://tracker.example/a/1") + ", "
                + subtask("File_TCX", "")),
            true, { "Running_10-00-00.gpx", "Running_10-00-00.mkbin", "Running_10-00-00_Tracker.url" } },
        { "a failed status", reply(subtask("File_GPX", gpx, "FAILED")), false, { "Running_10-00-00.mkbin" } },
        { "a missing export keeps the others", reply(subtask("File_GPX", missing) + ", " + subtask("File_KML", kml)), false,
            { "Running_10-00-00.kml", "Running_10-00-00.mkbin" } },
        { "no subtasks", "{\"startTime\": " + kTenUtc + ", \"type\": \"Running\"}", true, { "Running_10-00-00.mkbin" } },
        { "a type error stops before any download", reply(subtask("File_GPX", gpx) + ", 7"), true, { "Running_10-00-00.mkbin" } },
        { "an export that is not on the web", reply(subtask("File_GPX", "file:///etc/hostname")), false,
            { "Running_10-00-00.mkbin" } },
    };
    for (const auto &entry : cases) {
        // Without this, files of the previous case would still be listed and could push the new
        // ones to a numbered name.
        QDir(root + "/Runner").removeRecursively();
        server.clearRequests();
        const Key key = store(kWorkoutId, "workout");
        const Outcome outcome = parse(key, entry.reply);
        EXPECT_EQ(outcome.reports, 1) << entry.name;
        EXPECT_EQ(outcome.allWorked, entry.allWorked) << entry.name;
        EXPECT_EQ(QDir(root + "/Runner/2016-03-01").entryList(QDir::Files, QDir::Name), entry.files) << entry.name;
        EXPECT_FALSE(uploads->exists(key)) << entry.name;
    }
    // The loop ends with the last case's files on disk, so the first case is run again to look
    // inside its export and its link.
    QDir(root + "/Runner").removeRecursively();
    const Key key = store(kWorkoutId, "workout");
    parse(key, cases[0].reply);
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00.gpx"), "<gpx/>");
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00_Tracker.url"), "[InternetShortCut]\nURL=https://tracker.example/a/1\n");
    // The bare 7 among the subtasks causes this: a member lookup on a number makes JsonCpp throw.
    // The text is the library's own, so a change of its wording breaks this check.
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Information|Upload Result Parse Exception: in Json::Value::operator[](char const*)const: requires objectValue or nullValue"));
}

// Covers text that is no JSON, JSON that is no object, and a good reply for a watch without
// configuration. The workout must stay in the store each time, since nothing of it has reached the
// export tree.
TEST_F(UploadResultParserTest, anUnreadableResultOrUnconfiguredDataWritesNothingAndKeepsTheWorkout)
{
    // Built from the id alone, without the set-up that watch() gets. Its reply below is well
    // formed, so the missing configuration is what stops the parser.
    const QSharedPointer<WatchData> unconfigured(new WatchData(kMuid), &QObject::deleteLater);
    const struct
    {
        const char *name;
        QByteArray reply;
        bool configured;
    } cases[] = {
        { "not JSON", "not json", true },
        { "a number", "17", true },
        { "unconfigured", reply(subtask("Tracker", "https://tracker.example/a/1")), false },
    };
    for (const auto &entry : cases) {
        const Key key = store(kWorkoutId, "workout");
        const Outcome outcome = parse(key, entry.reply, {}, entry.configured ? watch() : unconfigured);
        EXPECT_EQ(outcome.reports, 1) << entry.name;
        EXPECT_FALSE(outcome.allWorked) << entry.name;
        EXPECT_TRUE(uploads->exists(key)) << entry.name;
        EXPECT_EQ(exported(), QStringList()) << entry.name;
        // The workout is still stored at this point, as just checked, so it is taken out by hand
        // before the next case stores its own.
        ASSERT_TRUE(uploads->removeFile(key));
    }
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Error|Failed to parse: not json"));
}

// A workout stays in the store for its exports; only when its copy is saved is it done.
TEST_F(UploadResultParserTest, aWorkoutIsNotedAsUploadedOnlyOnceItsCopyIsSaved)
{
    // Both workouts share an id and differ in their bytes, which wasUploaded() is also given; the
    // second one being noted therefore can't be mistaken for the first.
    const Key kept = store(kWorkoutId, "kept workout");
    parse(kept, "not json");
    EXPECT_TRUE(uploads->exists(kept));
    EXPECT_FALSE(uploads->wasUploaded(kMuid, kWorkoutId, "kept workout"));

    const Key saved = store(kWorkoutId, "saved workout");
    parse(saved, reply(subtask("Tracker", "https://tracker.example/a/1")));
    EXPECT_FALSE(uploads->exists(saved));
    EXPECT_TRUE(uploads->wasUploaded(kMuid, kWorkoutId, "saved workout"));
}

// A stored step file and a key with nothing stored under it both report success without a copy,
// and the step file stays in the store. A parse that has nothing to copy is thus not a failure.
TEST_F(UploadResultParserTest, onlyAStoredWorkoutGetsACopyAndALongerFileOfItsNameStaysBesideIt)
{
    const QByteArray noExports = "{\"startTime\": " + kTenUtc + ", \"type\": \"Running\"}";
    const Key step = store(kStepId, "steps");
    EXPECT_TRUE(parse(step, noExports).allWorked);
    EXPECT_TRUE(parse(999, noExports).allWorked);
    EXPECT_EQ(exported(), QStringList());
    EXPECT_TRUE(uploads->exists(step));

    // 4096 bytes already sit under the name the 5-byte workout would take. Overwriting or
    // truncating them would lose another file, so the workout goes to the name with (2).
    put("Runner/2016-03-01/Running_10-00-00.mkbin", QByteArray(4096, 'x'));
    const Key workout = store(kWorkoutId, "short");
    EXPECT_TRUE(parse(workout, noExports).allWorked);
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00.mkbin"), QByteArray(4096, 'x'));
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00 (2).mkbin"), "short");
    EXPECT_FALSE(uploads->exists(workout));
}

// Two workouts reported with one type and start second: each keeps its own copy, file export
// and link under a name of its own; the same workout again is the export it was.
TEST_F(UploadResultParserTest, twoWorkoutsOfOneTypeAndStartSecondKeepAllTheirFilesApart)
{
    const QByteArray workouts[] = { "first workout", "second workout" };
    // Both replies carry the same type and start and differ in their export and link addresses, so
    // any mix-up between the two sets shows in the contents checked at the end.
    QByteArray replies[2];
    for (int i = 0; i < 2; ++i) {
        const QString gpx = QStringLiteral("/exports/%1.gpx").arg(i + 1);
        server.answer(gpx, Reply(200, "<gpx>" + workouts[i] + "</gpx>"));
        replies[i] = reply(subtask("File_GPX", server.url(gpx).toString()) + ", "
            + subtask("Map", QStringLiteral("https://map.example/%1").arg(i + 1)));
    }
    // One after the other: the first copy is on disk before the second workout looks for a free
    // name.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(parse(store(kWorkoutId, workouts[i]), replies[i]).allWorked);
    // The second again, as after a crash that left it on the watch.
    EXPECT_TRUE(parse(store(kWorkoutId, workouts[1]), replies[1]).allWorked);

    // The number belongs to the stem shared by a workout's copy, export and link, giving for
    // example Running_10-00-00 (2)_Map.url. Six files are expected after three parses; a seventh
    // would mean the repeated workout was taken for a new one.
    const QString names[] = { "Running_10-00-00", "Running_10-00-00 (2)" };
    QStringList expected;
    for (const QString &name : names)
        expected << dated(name + ".gpx") << dated(name + ".mkbin") << dated(name + "_Map.url");
    expected.sort();
    EXPECT_EQ(exported(), expected);
    for (int i = 0; i < 2; ++i) {
        const QString folder = "Runner/2016-03-01/" + names[i];
        EXPECT_EQ(contents(folder + ".mkbin"), workouts[i]);
        EXPECT_EQ(contents(folder + ".gpx"), "<gpx>" + workouts[i] + "</gpx>");
        EXPECT_EQ(contents(folder + "_Map.url"), QStringLiteral("[InternetShortCut]\nURL=https://map.example/%1\n").arg(i + 1).toUtf8());
    }
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Information|Saved MKBIN to: " + dated("Running_10-00-00 (2).mkbin")));
}

// Exports without a copy of their own, their downloads still out: each keeps its name.
TEST_F(UploadResultParserTest, exportsStillDownloadingKeepTheirNamesApart)
{
    QList<UploadResultParser *> parsers;
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (int i = 1; i <= 2; ++i) {
        const QString gpx = QStringLiteral("/exports/%1.gpx").arg(i);
        server.answer(gpx, Reply(200, QByteArray::number(i)));
        // Keys 901 and 902 have no workout stored, so no copy on disk marks a name as taken. Both
        // parsers are built without running the event loop in between, so the second has to find
        // its name while the first download is unfinished.
        auto *parser = new UploadResultParser(Key(900 + i), uploads,
            QString::fromUtf8(reply(subtask("File_GPX", server.url(gpx).toString()))), {}, watch());
        spies.append(std::make_shared<QSignalSpy>(parser, &UploadResultParser::resultParsed));
        parsers.append(parser);
    }
    // The second parser may report while the first is being waited for, so its count is checked
    // before waiting.
    for (const auto &spy : spies)
        EXPECT_TRUE(spy->count() > 0 || spy->wait(TestSupport::waitBound()));
    qDeleteAll(parsers);
    // The numbering follows the order in which the parsers were made, whichever download ends
    // first.
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00.gpx"), "1");
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00 (2).gpx"), "2");
}

// The first option makes the parser open links, the second the folder with the exports. The report
// must wait for the delayed links, since all three are already recorded when parse() returns.
TEST_F(UploadResultParserTest, theFirstLinkOpensAtOnceTheRestAfterTheDelayTheFolderOnce)
{
    SystemConfig::setKeyValue("Environment", "OpenUrlDelay", "1");
    UrlRecorder urls;
    const QByteArray links = reply(subtask("One", "https://one.example/1") + ", " + subtask("Two", "https://two.example/2") + ", "
        + subtask("Three", "http://three.example/3"));
    // Starts at a value the hook can't produce, so a hook that never ran fails the check.
    int openedAtOnce = -1;
    const Outcome outcome = parse(store(kWorkoutId, "w"), links, { true, false }, {}, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !urls.opened.isEmpty(); }, TestSupport::waitBound()));
        // Taken as soon as a first URL is seen; 1 means the other two were not opened along with
        // it.
        openedAtOnce = urls.opened.size();
    });
    EXPECT_EQ(openedAtOnce, 1);
    EXPECT_EQ(outcome.reports, 1);
    EXPECT_EQ(urls.opened, (QStringList { "https://one.example/1", "https://two.example/2", "http://three.example/3" }));
    // Three links less the one opened at once leaves 2 for the delay.
    EXPECT_TRUE(log.linesOf("UploadResultParser::finish").contains("Information|Wait 1 secs open 2 urls"));

    urls.opened.clear();
    server.answer("/exports/a.gpx", Reply(200, "<gpx/>"));
    server.answer("/exports/a.kml", Reply(200, "<kml/>"));
    const QByteArray files = reply(subtask("File_GPX", server.url("/exports/a.gpx").toString()) + ", "
        + subtask("File_KML", server.url("/exports/a.kml").toString()));
    // Two files saved into one folder must lead to a single opening of that folder, not one per
    // file.
    EXPECT_TRUE(parse(store(kWorkoutId, "w"), files, { true, true }).allWorked);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(urls.opened.first().startsWith("file:"));
    EXPECT_TRUE(urls.opened.first().endsWith("/Marlek Sports/Runner/2016-03-01")) << urls.opened.first().toStdString();
}

// The parser has two things to wait for, downloads and delayed links. Each half of the test makes
// a different one finish last, and the report must come once and only after both.
TEST_F(UploadResultParserTest, downloadsAndDelayedLinksEndingInEitherOrderReportOnce)
{
    UrlRecorder urls;
    const QString gpx = server.url("/exports/a.gpx").toString();
    const QByteArray both = reply(subtask("File_GPX", gpx) + ", " + subtask("One", "https://one.example/1") + ", "
        + subtask("Two", "https://two.example/2"));

    // Links first: the download is held until both links are open.
    server.script("/exports/a.gpx", { Step::answer(Reply(200, "<gpx/>")).delayed(60000) });
    // Despite its name, this records whether the export was on disk while its answer was still
    // held. It starts as true so that the check fails if the hook doesn't get that far.
    bool reportedBeforeDownload = true;
    Outcome outcome = parse(store(kWorkoutId, "w"), both, { true, false }, {}, [&] {
        // The fixture's delay of 0 lets both links open while the download is held, and the
        // request count shows that the download is really under way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return urls.opened.size() == 2; }, TestSupport::waitBound()));
        EXPECT_TRUE(server.waitForRequests("/exports/a.gpx", 1));
        reportedBeforeDownload = QFile::exists(dated("Running_10-00-00.gpx"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Called again on every poll, so the answer is let go even if its hold begins only
                // after an earlier call.
                server.releaseHolds();
                return QFile::exists(dated("Running_10-00-00.gpx"));
            },
            TestSupport::waitBound()));
    });
    EXPECT_FALSE(reportedBeforeDownload);
    EXPECT_EQ(outcome.reports, 1);
    EXPECT_TRUE(outcome.allWorked);

    // The download first: the links wait for their delay.
    SystemConfig::setKeyValue("Environment", "OpenUrlDelay", "2");
    // The export saved in the first half would otherwise satisfy the wait below at once, before
    // the new download has ended.
    QDir(root + "/Runner").removeRecursively();
    urls.opened.clear();
    server.answer("/exports/a.gpx", Reply(200, "<gpx/>"));
    outcome = parse(store(kWorkoutId, "w"), both, { true, false }, {}, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dated("Running_10-00-00.gpx")); }, TestSupport::waitBound()));
    });
    EXPECT_EQ(outcome.reports, 1);
    EXPECT_TRUE(outcome.allWorked);
    // The second link had a delay of 2 seconds still to run when the file appeared; finding both
    // links here shows the report waited for it.
    EXPECT_EQ(urls.opened.size(), 2);
}

// Path parts are placed in the watch name, the workout type and the exporter ids. They must end up
// as plain characters of one folder or file name, so the listing holds exactly five files, all in
// the dated folder.
TEST_F(UploadResultParserTest, aHostileReplyWritesNothingOutsideTheDatedFolderAndOpensNothingElse)
{
    server.answer("/exports/y", Reply(200, "why"));
    // Changes the shared watch, which parse() falls back to, so it has to come before the parse.
    watch()->getPreferences().toStrongRef()->SetWatchName("../..");
    UrlRecorder urls;
    // The doubled backslashes leave \r\n as JSON escapes, which the JSON reader turns into a real
    // line break inside the address. The expected address has the break removed and so stays on
    // one line; left in, it would give the link file a second URL line.
    const QByteArray hostile = reply(subtask("File_/../../y", server.url("/exports/y").toString()) + ", "
            + subtask("Local", "file:///etc/passwd") + ", " + subtask("Js", "javascript:alert(1)") + ", "
            + subtask("../Crlf", "https://ok.example/a\\r\\nURL=file:///x"),
        "../../x");
    const Outcome outcome = parse(store(kWorkoutId, "workout"), hostile, { true, false });
    EXPECT_TRUE(outcome.allWorked);
    const QString folder = root + "/" + ExportHelper::safePathComponent("../..") + "/2016-03-01/";
    const QString base = folder + ExportHelper::safePathComponent("../../x") + "_10-00-00";
    // Slashes become underscores: the id File_/../../y leaves /../../y, which follows the dot as
    // _.._.._y. The order is that of a plain character sort, with the dot ahead of the underscore
    // and capitals ahead of it too.
    EXPECT_EQ(exported(), (QStringList { base + "._.._.._y", base + ".mkbin", base + "_Js.url", base + "_Local.url",
                               base + "__.._Crlf.url" }));
    EXPECT_EQ(contents(QString(base + "._.._.._y").mid(root.size() + 1)), "why");
    EXPECT_EQ(contents(QString(base + "__.._Crlf.url").mid(root.size() + 1)),
        "[InternetShortCut]\nURL=https://ok.example/aURL=file:///x\n");
    // The file: and javascript: addresses are still saved as link files, but only the https one is
    // opened.
    EXPECT_EQ(urls.opened, QStringList { "https://ok.example/aURL=file:///x" });
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Warning|Not opening javascript:alert(1)"));
}

// A copy that cannot be written (a folder that takes nothing): the workout stays in the store
// for its next try and nothing else of it is written, not an export, not an empty file; the
// failure is an error and is told. The next try, with room, writes the whole set under the
// activity's own name.
TEST_F(UploadResultParserTest, aCopyNotWrittenLeavesNothingAndTheNextTryWritesTheWholeSet)
{
    server.answer("/exports/a.gpx", Reply(200, "<gpx/>"));
    const QByteArray full = reply(subtask("File_GPX", server.url("/exports/a.gpx").toString()) + ", "
        + subtask("Tracker", "https://tracker.example/a/1"));
    // Stored once and used for both failing cases and the retry, so every parse works on the same
    // workout and its survival in the store is put to use.
    const Key key = store(kWorkoutId, "workout");
    const struct
    {
        const char *name;
        QString readOnly;
        QString notKept;
    } cases[] = {
        { "the watch's folder cannot be made", root, dated("Running_10-00-00.mkbin") },
        { "the dated folder takes nothing", root + "/Runner/2016-03-01", dated("Running_10-00-00.mkbin") },
    };
    for (const auto &entry : cases) {
        QDir(root + "/Runner").removeRecursively();
        // Must come before the folder is made read-only. In the first case this is just the root,
        // so the parser has to create Runner itself and can't; in the second the dated folder is
        // there but refuses the file.
        ASSERT_TRUE(QDir().mkpath(entry.readOnly));
        Outcome outcome;
        {
            // The block ends the read-only state before the checks and before the next round
            // removes the tree.
            TestSupport::ReadOnlyFolder readOnly(entry.readOnly);
            ASSERT_TRUE(readOnly.holds()) << entry.name;
            outcome = parse(key, full);
        }
        EXPECT_EQ(outcome.reports, 1) << entry.name;
        EXPECT_EQ(outcome.notKept.path, entry.notKept) << entry.name;
        // The length of the stored bytes, "workout".
        EXPECT_EQ(outcome.notKept.bytes, 7) << entry.name;
        EXPECT_FALSE(outcome.notKept.namesTaken) << entry.name;
        EXPECT_TRUE(uploads->exists(key)) << entry.name;
        EXPECT_EQ(exported(), QStringList()) << entry.name;
        // No request at all means the copy is tried before any download starts; an export fetched
        // first could be left without its workout.
        EXPECT_EQ(server.requestCount("/exports/a.gpx"), 0) << entry.name;
    }
    EXPECT_TRUE(log.linesOf("UploadResultParser::begin").contains("Error|Failed to write mkbin " + dated("Running_10-00-00")
        + ".mkbin. Error 5"))
        << log.linesOf("UploadResultParser::begin").join('\n').toStdString();

    // The failed tries left no file behind, so the plain name is still free and the set is saved
    // without a number.
    const Outcome retried = parse(key, full);
    EXPECT_TRUE(retried.allWorked);
    EXPECT_TRUE(retried.notKept.path.isEmpty());
    EXPECT_FALSE(uploads->exists(key));
    EXPECT_EQ(exported(), (QStringList { dated("Running_10-00-00.gpx"), dated("Running_10-00-00.mkbin"),
                              dated("Running_10-00-00_Tracker.url") }));
    EXPECT_EQ(contents("Runner/2016-03-01/Running_10-00-00.mkbin"), "workout");
}

// A name longer than the disk allows is one no try can write, whatever the disk holds: the
// file is told as not kept, with its name too long, and the workout, which the service holds,
// leaves the store so that nothing tries it for ever. A link's name: the copy is kept beside the
// links that fit. The copy's own numbered name (the first taken by another activity): nothing
// of it is written. The copy's name where its dated folder cannot be made: the disk of the folder
// it would be made in tells.
TEST_F(UploadResultParserTest, aNameLongerThanTheDiskAllowsIsToldAndTheWorkoutLeavesTheStore)
{
    using Part = UploadResultParser::NotKept::Part;
    // The lengths are chosen around the usual limit of 255 bytes for a single file name. At 300
    // this one is too long before the stem and the extension are even added.
    const QByteArray longName(300, 'L');
    // Its numbered name alone is longer than a file name may be.
    const QByteArray longType = "Running" + QByteArray(231, 'x');
    // 238 characters of type and 9 of time make 247; .mkbin brings that to 253, which fits, but
    // (2) with its space adds 4 and gives 257. The longer type has 250 characters and ends at 265,
    // so even its plain name is too long.
    const QString longStem = QString::fromLatin1(longType) + "_10-00-00";
    // Its first name already.
    const QByteArray longerType = longType + QByteArray(12, 'x');
    // Declared outside the cases because one arrange step creates it and the loop ends it after
    // the parse.
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
    const struct
    {
        const char *name;
        QByteArray reply;
        // Runs after the Runner folder is removed and before the workout is stored, so it starts
        // from an empty export folder.
        std::function<void()> arrange;
        QString notKept;
        QStringList exported;
        Part part;
        // Tells apart the two ways a workout leaves the store here: with its copy on disk, or
        // without one.
        bool copyKept;
        // What the log says became of the workout.
        const char *logged;
    } cases[] = {
        { "a link's name", reply(subtask(longName, "https://tracker.example/a/1") + ", " + subtask("Map", "https://map.example/a/1")),
            [] {}, dated("Running_10-00-00_" + QString::fromLatin1(longName) + ".url"),
            { dated("Running_10-00-00.mkbin"), dated("Running_10-00-00_Map.url") }, Part::Link, true,
            "the workout is kept on this computer without that link" },
        { "the copy's numbered name", reply(subtask("Map", "https://map.example/a/1"), longType),
            [&] {
                // Takes the plain name with other contents, which forces the workout to the
                // numbered name that is 2 characters too long.
                QFile other(dated(longStem + ".mkbin"));
                ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write("another activity");
            },
            dated(longStem + " (2).mkbin"), { dated(longStem + ".mkbin") }, Part::Copy, false,
            "the workout stays on the service only" },
        { "the copy's name, its dated folder not made", reply(subtask("Map", "https://map.example/a/1"), longerType),
            [&] {
                // Only Runner exists and it takes nothing new, so the dated folder can't be made
                // and the name's length has to be judged from the folder above.
                ASSERT_TRUE(QDir().mkpath(root + "/Runner"));
                readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(root + "/Runner");
                ASSERT_TRUE(readOnly->holds());
            },
            dated(QString::fromLatin1(longerType) + "_10-00-00.mkbin"), {}, Part::Copy, false,
            "the workout stays on the service only" },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(root + "/Runner").removeRecursively();
        entry.arrange();
        const Key key = store(kWorkoutId, "workout");
        const Outcome outcome = parse(key, entry.reply);
        // Given up before the checks and before the next round, whose removal of the tree needs a
        // writable folder.
        readOnly.reset();
        EXPECT_EQ(outcome.reports, 1);
        EXPECT_EQ(outcome.notKept.path, entry.notKept);
        EXPECT_TRUE(outcome.notKept.nameTooLong);
        EXPECT_FALSE(outcome.notKept.namesTaken);
        EXPECT_EQ(outcome.notKept.part, entry.part);
        EXPECT_EQ(outcome.notKept.copyKept, entry.copyKept);
        // Holds for all three cases, even where no copy was kept: a name that is too long would
        // fail the same way on every later try.
        EXPECT_FALSE(uploads->exists(key));
        EXPECT_EQ(exported(), entry.exported);
        EXPECT_TRUE(log.linesOf("UploadResultParser::report")
                        .contains("Error|Name longer than its disk allows: " + entry.notKept + " => " + entry.logged))
            << log.linesOf("UploadResultParser::report").join('\n').toStdString();
    }
    // A name the disk holds but cannot write now keeps the workout for another try.
    QDir(root + "/Runner").removeRecursively();
    // The counterpart to the cases above: the short name would fit, only the folder refuses it, so
    // nameTooLong must stay false and the workout must remain stored.
    const Key key = store(kWorkoutId, "workout");
    {
        TestSupport::ReadOnlyFolder readOnly(root);
        ASSERT_TRUE(readOnly.holds());
        EXPECT_FALSE(parse(key, reply(subtask("Map", "https://map.example/a/1"))).notKept.nameTooLong);
    }
    EXPECT_TRUE(uploads->exists(key));
}

} // namespace
