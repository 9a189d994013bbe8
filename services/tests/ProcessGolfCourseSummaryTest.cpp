/*
 * Runs the golf course sync of a watch from start to outcome, with a fake session in the watch's
 * place and a local HTTP server as the course service. A run reads the summary file from the watch
 * or replaces it, posts it to "/manifest", then acts on the entries in the reply: courses are
 * written to the watch and upload requests are kept in the watch data. The fixture records the
 * outcome signals by name, and the tests compare them with the session's requests, the server's
 * requests and the log. Device data, preferences and the served configuration are seeded before a
 * run starts, as is the scripted reply.
 */
#include "ProcessGolfCourseSummary.h"

#include "FakeSessionView.h"
#include "FitnessFileInfo.h"
#include "ManifestTestSupport.h"
#include "NamedProgressGroup.h"
#include "PostedEvents.h"
#include "Preferences.h"
#include "ServedConfigService.h"
#include "WatchData.h"

#include <QDir>

#include <memory>
#include <utility>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kSummary = QStringLiteral("0x00b00000");
// The two products take different roads in a global run: for 2011 the summary is read from the
// watch, for 1100 an empty form is sent without reading.
constexpr unsigned int kSopwen = 2011;
constexpr unsigned int kQuillet = 1100;

// The product id text of a watch: "0x" and the value's bytes, least significant first.
std::string productId(unsigned int value)
{
    QString text = QStringLiteral("0x");
    // 2011 is 0x07DB, so the bytes DB, 07, 00, 00 give "0xdb070000". The width of 2 with a zero as
    // fill keeps 07 from shrinking to "7", which would shift the digits after it.
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0'));
    return text.toStdString();
}

class GolfRunTest : public ManifestTest
{
protected:
    // The default for these tests; the one that delivers the answers by hand switches it to Never.
    GolfRunTest() { view->setAnswering(FakeSessionView::Answering::Queued); }

    // The watch's data, with its own configuration service naming the golf course service at
    // "/manifest", as the shared helpers serve it.
    void configure(unsigned int product = kSopwen, const QString& watchName = QStringLiteral("Fairway"))
    {
        // Device and preferences are seeded together here, so a test that wants a watch without
        // preferences must seed the device itself instead of calling this.
        watchData->seedFitnessDeviceInfo(device(productId(product)));
        Preferences prefs(QString::fromLatin1(kMuid));
        prefs.SetWatchName(watchName);
        watchData->seedPreferences(prefs);
        const QByteArray document
            = "{\"service:golf_course_index\": \"" + server.url("/manifest").toString().toUtf8() + "\"}";
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }

    // Makes the run and records its outcomes by name.
    ProcessGolfCourseSummary& makeRun(bool global)
    {
        // The new run is built before the assignment destroys the former one. `ended` is not
        // emptied here, so a test making a second run clears it first, or the old outcome would
        // satisfy the wait at once.
        run = std::make_unique<ProcessGolfCourseSummary>(view, watchData, global, nullptr);
        const std::pair<void (ProcessGolfCourseSummary::*)(), const char*> outcomes[] = {
            { &ProcessGolfCourseSummary::Done, "Done" },
            { &ProcessGolfCourseSummary::Error, "Error" },
            { &ProcessGolfCourseSummary::Reboot, "Reboot" },
            { &ProcessGolfCourseSummary::MapsNeedFixing, "MapsNeedFixing" },
        };
        for (const auto& outcome : outcomes) {
            const char* name = outcome.second;
            // The run is also the context object, so the connections end with it. The name is
            // copied into the lambda because the loop variable is gone when the signal comes.
            QObject::connect(run.get(), outcome.first, run.get(), [this, name] {
                ended << QString::fromLatin1(name);
                // Taken at the moment of the signal, which lets a test tell what was recorded
                // before the end from what was recorded after it.
                requestsAtEnd = watchData->getUploadRequests().size();
            });
        }
        return *run;
    }
    // Returns at the first outcome. A test that must rule out a second one delivers the posted
    // events afterwards and then looks at the joined text.
    bool waitEnded() { return QTest::qWaitFor([this] { return !ended.isEmpty(); }, TestSupport::waitBound()); }
    // Outcomes are joined by commas, so a run that ended twice would read like "Error,Done" and
    // fail a comparison with a single name.
    std::string outcome() const { return ended.join(',').toStdString(); }
    // Looks at the first part of the first request the server holds, so a test with several runs
    // has to clear the requests between them. Empty when nothing was sent.
    QByteArray sentSummary() const
    {
        const auto sent = server.requests("/manifest");
        return sent.isEmpty() ? QByteArray() : sent[0].parts.value(0).content;
    }
    // The sum over the two signals that answer a read. A run listening to both adds 2, and a run
    // that has finished reading adds nothing.
    int sessionReceivers() const
    {
        return view->receiversOf(SIGNAL(sessionFileReady(QString, QByteArray)))
            + view->receiversOf(SIGNAL(sessionError(SessionError)));
    }
    // Position of the first log line containing the text, or -1 if there is none; used to compare
    // the order of two messages.
    int lineIndex(const QString& text) const
    {
        const QStringList all = log.lines();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].contains(text))
                return i;
        }
        return -1;
    }

    // The session and the watch data are declared before the run that is built on them, so they
    // are destroyed after it.
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    QSharedPointer<WatchData> watchData { new WatchData(QString::fromLatin1(kMuid)) };
    std::unique_ptr<ProcessGolfCourseSummary> run;
    QStringList ended;
    // -1 means no outcome yet, as opposed to an outcome with no requests recorded.
    int requestsAtEnd = -1;
};

TEST_F(GolfRunTest, anUnfinishedGlobalUpdateStopsAnUpdateRunBeforeAnythingIsReadOrSent)
{
    configure();
    // This marker file is what stops the run. The summary beside it is readable, so the missing
    // read comes from the marker and not from a missing file.
    view->putFile("0x00F21111", QByteArray(1, '\x01'));
    view->putFile(kSummary, "summary");

    ProcessGolfCourseSummary& update = makeRun(false);
    update.start();
    // Checked without waiting: the outcome is signalled from within start().
    EXPECT_EQ(outcome(), "MapsNeedFixing");
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::start"), QStringList { "Need user to perform a global update" });
    EXPECT_TRUE(update.progressMonitor()->children().isEmpty());
    // Lets queued work run first, so that the empty request lists show that nothing was started,
    // not merely that it had not happened yet.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(server.requestCount("/manifest"), 0);

    // The global update that mends it goes ahead on the same watch.
    ended.clear();
    server.script("/manifest", { json(reply({})) });
    ProcessGolfCourseSummary& global = makeRun(true);
    global.start();
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSummary });
    EXPECT_EQ(global.progressMonitor()->children().size(), 2);
    ASSERT_TRUE(waitEnded());
    // Nothing new: the watch is left as it was, the marker with it.
    EXPECT_EQ(outcome(), "Done");
    EXPECT_EQ(sentSummary(), "summary");
}

TEST_F(GolfRunTest, aWatchWithoutASummaryGetsAGeneratedIndexSentInItsPlace)
{
    configure();
    // The session stays silent, so the test decides when each answer arrives and can look at the
    // run in between.
    view->setAnswering(FakeSessionView::Answering::Never);
    ProcessGolfCourseSummary& update = makeRun(false);
    // Counted after the run is made and before it starts, so the difference of 2 below is what
    // start() itself connects.
    const int before = sessionReceivers();
    update.start();
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSummary });
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::start"), QStringList { "Reading summary file from watch" });
    EXPECT_EQ(sessionReceivers(), before + 2);

    // Another file's trouble is none of the run's.
    view->fail(4, "0x00910001");
    view->deliver("0x00910001", "workout");
    EXPECT_TRUE(messagesOf("ProcessGolfCourseSummary::onSessionError").isEmpty());

    // The reply must be scripted before the failure is raised, because that failure is what leads
    // to the upload.
    server.script("/manifest", { json(reply({})) });
    // An error for the summary file itself is taken as "no such file", not as the end of the run.
    // The run stops listening to the session within this call, as the next check shows.
    view->fail(9, kSummary);
    EXPECT_EQ(sessionReceivers(), before);
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onSessionError"), QStringList { "No Course Index File => generate one" });
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(outcome(), "Done");
    // Only the size of the generated index is pinned here, not its content.
    EXPECT_EQ(sentSummary().size(), 104);
    EXPECT_EQ(server.requests("/manifest")[0].parts.value(0).name, "manifest");
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSummary });
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
}

TEST_F(GolfRunTest, aGlobalRunOnAVersionOneMapWatchSendsTheEmptyFormUnread)
{
    configure(kQuillet);
    // The watch does have a summary, so the empty list of reads below shows that the run chose not
    // to read it.
    view->putFile(kSummary, "summary");
    server.script("/manifest", { json(reply({})) });
    makeRun(true).start();
    ASSERT_TRUE(waitEnded());

    EXPECT_EQ(outcome(), "Done");
    EXPECT_TRUE(view->requestsOf(Request::Read).isEmpty());
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::start"),
        QStringList { "Upload empty summary file for V1 map global update" });
    EXPECT_EQ(messagesOf("CourseSummaryUploader::onUploadCourseSummary"), QStringList { "Uploading 0 bytes (GLOBAL)" });
    const auto sent = server.requests("/manifest");
    ASSERT_EQ(sent.size(), 1);
    QList<QByteArray> names;
    for (const auto& part : sent[0].parts)
        names << part.name;
    // There is no "manifest" part: the form carries the identity of the watch and the reset mark
    // in place of an index. The names are compared in order.
    EXPECT_EQ(names, QList<QByteArray>({ "pid", "firmware", "muidPrefix", "global_reset" }));
}

TEST_F(GolfRunTest, aDownloadedCourseIsWrittenToTheWatchAndCopiedIntoTheLogFolders)
{
    const QString indexDir = dir.path() + "/index";
    const QString payloadDir = dir.path() + "/payloads";
    ASSERT_TRUE(QDir().mkpath(indexDir));
    ASSERT_TRUE(QDir().mkpath(payloadDir));
    // The folders have to be in the preferences before the run starts, since both copies are made
    // while it goes on.
    writePrefs(("[App]\nCourseIndexLogDir=" + indexDir + "\nCoursePayloadLogDir=" + payloadDir + "\n").toUtf8());
    configure();
    view->putFile(kSummary, "summary");
    const QByteArray course("course one");
    // One entry to carry out and one to leave alone; the payload count below is 1 because the
    // deletion is not among the payloads.
    script(reply({ entry(0x00b00001, "DOWNLOAD", serveFile(course)),
        entry(0x00b00003, "DELETE", QString(), ", \"ignoreMissing\": false") }));

    ProcessGolfCourseSummary& update = makeRun(false);
    update.start();
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(outcome(), "Done");
    EXPECT_EQ(view->contents.value("0x00b00001"), course);
    // A deletion the course service asks for is not carried out.
    EXPECT_TRUE(view->requestsOf(Request::Delete).isEmpty());
    // The count is the first message of this method; the line about the written copy comes from
    // the same method, so the whole list is not compared.
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onGolfPayloads").value(0), "1 payloads");
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onGolfPayloadsProcessed"), QStringList { "Golf payloads finished: OK" });
    EXPECT_EQ(update.progressMonitor()->progressPercent(), 100u);

    const QStringList indexCopies = QDir(indexDir).entryList(QDir::Files);
    ASSERT_EQ(indexCopies.size(), 1);
    // The index copy is named after the watch, the payload copy after the MUID and the file id.
    // Only the beginnings are checked, as the rest of the names is not fixed here.
    EXPECT_TRUE(indexCopies[0].startsWith("Fairway_")) << indexCopies[0].toStdString();
    QFile index(indexDir + "/" + indexCopies[0]);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), "summary");
    const QStringList payloadCopies = QDir(payloadDir).entryList(QDir::Files);
    ASSERT_EQ(payloadCopies.size(), 1);
    EXPECT_TRUE(payloadCopies[0].startsWith(QStringLiteral("%1_0x00b00001_").arg(kMuid)))
        << payloadCopies[0].toStdString();
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onGolfPayloads").filter("Wrote payload: ").size(), 1);
}

// A global run restarts the watch only when it wrote to it: with nothing new listed, or only
// files named as the watch's own (refused), the watch is as it was and the sync goes on.
TEST_F(GolfRunTest, aGlobalRunAsksForARebootOnlyWhenItWroteCourses)
{
    // ReservedOnly lists the marker 0x00f21111 as if it were a course; Course lists 0x00b00001.
    enum Listed { Nothing, Course, ReservedOnly };
    const struct
    {
        const char *name;
        Listed listed;
        const char *outcome;
        const char *last;
    } cases[] = {
        { "nothing new", Nothing, "Done", "Global Update wrote nothing => no reboot" },
        { "one course", Course, "Reboot", "Global Update done => REBOOT" },
        { "only the fix-maps marker", ReservedOnly, "Done", "Global Update wrote nothing => no reboot" },
    };
    configure();
    view->putFile(kSummary, "summary");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        // The same session serves all the cases, so the requests and the course written by an
        // earlier case are removed before the next run.
        view->requests.clear();
        view->contents.remove("0x00b00001");
        const QByteArray course("course one");
        if (c.listed == Nothing)
            script(reply({}));
        else
            script(reply({ entry(c.listed == Course ? 0x00b00001 : 0x00f21111, "DOWNLOAD", serveFile(course)) }));
        makeRun(true).start();
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(outcome(), c.outcome);
        // The log keeps growing over the cases, so only its newest message belongs to this run.
        // Asking for value() yields an empty text if there is none, which fails the comparison.
        const QStringList processed = messagesOf("ProcessGolfCourseSummary::onGolfPayloadsProcessed");
        EXPECT_EQ(processed.value(processed.size() - 1).toStdString(), c.last);
        EXPECT_EQ(view->contents.value("0x00b00001"), c.listed == Course ? course : QByteArray());
        // Writing a course brings a write of the marker and at least one deletion with it. When
        // the service lists the marker itself, it is refused and neither request is made.
        EXPECT_EQ(view->requestsOf(Request::Write).contains("0x00f21111"), c.listed == Course);
        EXPECT_EQ(view->requestsOf(Request::Write).isEmpty(), c.listed != Course);
        EXPECT_EQ(view->requestsOf(Request::Delete).isEmpty(), c.listed != Course);
    }
}

TEST_F(GolfRunTest, uploadRequestsAreRecordedAfterThePayloadsWereHandedOverAndAMissingOptionalOneIsDropped)
{
    configure();
    view->putFile(kSummary, "summary");
    view->putFile("0x00910007", "present");
    // Three combinations. 0x00910005 is optional and absent from the watch, so it is dropped.
    // 0x00910006 is absent too but not marked optional, so it is kept, with its delete flag true.
    // 0x00910007 is optional and present, so it is kept with the flag false.
    script(reply({ entry(0x00910005, "UPLOAD", CSKey::activity_upload, ", \"ignoreMissing\": true"),
        entry(0x00910006, "UPLOAD", CSKey::activity_upload, ", \"delete\": true"),
        entry(0x00910007, "UPLOAD", CSKey::activity_upload, ", \"ignoreMissing\": true") }));
    makeRun(false).start();
    ASSERT_TRUE(waitEnded());

    // No courses: the run ends as the payloads are handed over, before the requests are kept.
    EXPECT_EQ(outcome(), "Done");
    // Zero at the signal and two in the list checked next: whoever reacts to Done cannot count on
    // the requests being there yet.
    EXPECT_EQ(requestsAtEnd, 0);
    EXPECT_EQ(watchData->getUploadRequests(),
        QList<WatchData::UploadRequest>({ { "0x00910006", true }, { "0x00910007", false } }));
    // The message counts the entries as listed, so it says 3 although one of them is then ignored.
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onCourseSummaryProcessed"),
        QStringList({ "OK", "Add 3 upload requests", "0x00910005 not on watch => ignore" }));
    EXPECT_LT(lineIndex("|0 payloads"), lineIndex("|Add 3 upload requests"));
}

TEST_F(GolfRunTest, aFailedSummaryUploadEndsTheRunWithOneError)
{
    configure();
    view->putFile(kSummary, "summary");
    server.script("/manifest", { HttpServer::Step::answer(Reply(500, "broken")) });
    makeRun(false).start();
    ASSERT_TRUE(waitEnded());
    // The wait ended at the first outcome; this gives a second one the chance to arrive before the
    // text is compared with a single "Error".
    TestSupport::deliverPostedEvents();

    EXPECT_EQ(outcome(), "Error");
    const QStringList errors = log.linesOf("ProcessGolfCourseSummary::onCourseSummaryUploadError");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error|%1 Error = ").arg(kMuid))) << errors[0].toStdString();
    EXPECT_EQ(messagesOf("ProcessGolfCourseSummary::onCourseSummaryProcessed"), QStringList { "ERROR" });
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
}

TEST_F(GolfRunTest, theIndexCopyStaysInsideItsFolderAndAFailedCopyDoesNotStopTheRun)
{
    // A plain file where a folder is expected makes the second case's copy fail.
    dir.write("plain", "not a folder");
    const QString indexDir = dir.path() + "/logs/index";
    ASSERT_TRUE(QDir().mkpath(indexDir));
    struct Case
    {
        const char* name;
        QString folder;
        QString watchName;
    } cases[] = {
        { "a climbing watch name", indexDir, "../../x" },
        { "the folder is a plain file", dir.path() + "/plain", "Fairway" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePrefs(("[App]\nCourseIndexLogDir=" + c.folder + "\n").toUtf8());
        configure(kSopwen, c.watchName);
        view->putFile(kSummary, "summary");
        server.script("/manifest", { json(reply({})) });
        // sentSummary() reads the oldest request held, so without this the second case would look
        // at the first one's upload.
        server.clearRequests();
        ended.clear();
        makeRun(false).start();
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(outcome(), "Done");
        EXPECT_EQ(sentSummary(), "summary");
    }
    const QStringList copies = QDir(indexDir).entryList(QDir::Files);
    // One copy for two runs: the second run had no usable folder and still ended with Done.
    ASSERT_EQ(copies.size(), 1);
    // The slashes of "../../x" become underscores and one more stands in front, giving "_.._.._x";
    // the underscore after it separates the name from the rest.
    EXPECT_TRUE(copies[0].startsWith("_.._.._x_")) << copies[0].toStdString();
    // Followed literally, the name would climb two levels from logs/index. Both levels above are
    // searched, so a copy that got out would be found.
    EXPECT_TRUE(QDir(dir.path() + "/logs").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({ "x_*" }).isEmpty());
    const QStringList copyLines = log.linesOf("ProcessGolfCourseSummary::onSessionFileReady");
    // The log is not cleared between the cases, so there is one line for each run, in the order of
    // the cases.
    ASSERT_EQ(copyLines.size(), 2);
    EXPECT_TRUE(copyLines[0].startsWith("Information|Wrote course index: ")) << copyLines[0].toStdString();
    EXPECT_TRUE(copyLines[1].startsWith("Error|Failed to create course index: ")) << copyLines[1].toStdString();
}

TEST_F(GolfRunTest, withoutPreferencesTheRunFailsBeforeSending)
{
    const QString indexDir = dir.path() + "/index";
    ASSERT_TRUE(QDir().mkpath(indexDir));
    writePrefs(("[App]\nCourseIndexLogDir=" + indexDir + "\n").toUtf8());
    // Seeded by hand because configure() would add preferences as well.
    watchData->seedFitnessDeviceInfo(device(productId(kSopwen)));
    view->putFile(kSummary, "summary");
    makeRun(false).start();
    ASSERT_TRUE(waitEnded());

    EXPECT_EQ(outcome(), "Error");
    EXPECT_EQ(log.linesOf("ProcessGolfCourseSummary::uploadCourseSummary"), QStringList { "Error|No preferences on watch" });
    EXPECT_EQ(server.requestCount("/manifest"), 0);
    const QStringList copies = QDir(indexDir).entryList(QDir::Files);
    // The index copy is made when the summary arrives, before the preferences are missed, so it
    // exists although the run fails. With no watch name to use, it is named after the MUID.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].startsWith(QStringLiteral("%1_").arg(kMuid))) << copies[0].toStdString();
}

} // namespace
