/*
 * Tests the state that reads diagnostic files from a watch, posts them to a server and deletes
 * some of them once they are uploaded. Files are put into a fake session, the state's reads are
 * answered from there, and a local HTTP server records what is sent. The run ends in Done or
 * Error, both of which lead to the same next state, so a recorder tells them apart. Tests call
 * configure() first, because upload names and replies depend on the service and device it seeds,
 * then serve(), enter() and waitSignal().
 */
#include "UploadAnonymousState.h"

#include "AnonymousUploadRequest.h"
#include "ConfigService.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ServedConfigService.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "TestCertificates.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kCrashLog = QStringLiteral("0x00013000");
const QString kSoftwareInfo = QStringLiteral("0x00020001");
const QString kWatchLog = QStringLiteral("0x00ab0002");
// A workout, used as the file that must stay untouched among the diagnostic ones.
const QString kWorkout = QStringLiteral("0x00910001");
const char kFinished[] = "UploadAnonymousState::checkFinished";

// Holds the server, the machine and the recorder for one test; the session view, the watch data
// and the log come from the base class.
class UploadAnonymousStateTest : public WorkflowTest
{
protected:
    UploadAnonymousStateTest()
    {
        registerSessionMetaTypes();
        // Answers arrive on a later turn of the event loop, so the reads are still open when the
        // state's entry returns.
        view->setAnswering(FakeSessionView::Answering::Queued);
        // Both lead on, as on the handler's road; the signal tells them apart.
        machine.edge(state, state, SIGNAL(Done()), next);
        machine.edge(state, state, SIGNAL(Error()), next);
        // The way back into the state, which enter() uses for a second visit.
        machine.plainEdge(next, &machine.commands, SIGNAL(start()), state);
    }

    // The watch's data with its own configuration service, configured from the plain server,
    // whose anonymous uploads go to `uploads`, and the account's anonymous-data choice.
    void configure(bool sendAnonymousData, HttpServer *uploads = nullptr)
    {
        // Device information and preferences come first: the service fetched below exists only
        // once the watch data has been seeded.
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Harbour"));
        watchData->setSendAnonymousData(sendAnonymousData);
        // Without a server of its own for uploads, the plain server takes them as well.
        const QString anon = (uploads ? uploads : &server)->url("/anon/").toString();
        const QByteArray document = "{\"service:anon_file_upload\": \"" + anon.toUtf8() + "\"}";
        // The configuration comes from the plain server in either case, so a test can make the
        // upload server fail without disturbing this step.
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }

    // The path the file is uploaded to, as the request names it.
    QString uploadPath(const QString &id) const
    {
        // Builds a request with an empty body merely to ask for its name, so the tests do not
        // repeat the naming rule. Both pointers are dereferenced here, so configure() must have
        // run.
        const AnonymousUploadRequest named(watchData->getConfigService().toStrongRef(),
            *watchData->getFitnessDeviceInfo().toStrongRef(), id, QByteArray(), true);
        return "/anon/" + named.uploadName();
    }
    void serve(const QString &id, int status = 200) { server.answer(uploadPath(id), status, "{}"); }

    // Enters the state; true once it is there or has already left by its own signal.
    bool enter()
    {
        // A signal left from an earlier visit would end the wait below at once.
        signals_.names.clear();
        // The first call starts the machine; later ones emit start(), which has an effect only
        // when the machine has moved on to the next state.
        if (machine.tag() == WatchTag::INITIAL) {
            if (!machine.startInto(state))
                return false;
        } else {
            emit machine.commands.start();
        }
        // The second condition covers a visit that ends during its own entry: the tag may have
        // moved past UPLOADANON before it is looked at.
        return QTest::qWaitFor(
            [this] { return machine.tag() == WatchTag::UPLOADANON || !signals_.names.isEmpty(); },
            TestSupport::waitBound());
    }
    bool waitSignal()
    {
        // Holds at once if the signal has already been recorded, so it can follow enter() even
        // when the run was very short.
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    WatchMachine machine;
    UploadAnonymousState *state
        = machine.add(new UploadAnonymousState(nullptr, view, watchData), WatchTag::UPLOADANON);
    HandlerState *next = machine.add(new HandlerState(0), WatchTag::PROCESSMANIFEST);
    // Declared last because it needs the state, and so destroyed before the state and the machine.
    SignalRecorder signals_ { state };
};

} // namespace

TEST_F(UploadAnonymousStateTest, anAccountWithoutTheChoiceSendsNothing)
{
    // There is a file to send, so the empty request list at the end is due to the account's choice
    // and not to an empty watch.
    view->putFile(kCrashLog, "crash");
    configure(false);
    bool entered = false;
    QObject::connect(state, &QState::entered, state, [&] { entered = true; });
    // Qt emits entered() after onEntry() returns. Done must therefore come from within onEntry(),
    // before the state counts as entered.
    QObject::connect(state, &UploadAnonymousState::Done, state, [&] { EXPECT_FALSE(entered); });
    ASSERT_TRUE(enter());
    EXPECT_EQ(signals_.text(), "Done");
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(logged(kFinished), "Information|Finished => Done");
}

TEST_F(UploadAnonymousStateTest, diagnosticFilesAreSentAndOnlyTheLogsLeaveTheWatch)
{
    view->putFile(kWorkout, "workout");
    view->putFile(kSoftwareInfo, "software information");
    // The length is given because the content has a zero byte inside: 5 + 1 + 3 = 9. Without it
    // the array would end after "crash", and a cut-off upload would go unnoticed.
    view->putFile(kCrashLog, QByteArray("crash\0log", 9));
    configure(true);
    serve(kCrashLog);
    serve(kSoftwareInfo);

    ASSERT_TRUE(enter());
    // The workout was put in first but is not listed, and the two diagnostic files appear by
    // ascending id, not in the order they were added.
    EXPECT_EQ(logged("UploadAnonymousState::onEntry"),
        "Information|Read 0x00013000 to upload\nInformation|Read 0x00020001 to upload\n"
        "Information|Reading 2 files to upload");
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Done");

    for (const QString &id : { kCrashLog, kSoftwareInfo }) {
        const QList<TestSupport::RecordedRequest> sent = server.requests(uploadPath(id));
        ASSERT_EQ(sent.size(), 1) << id.toStdString();
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
        // The upload must not carry credentials that tie it to an account.
        EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    }
    // Compared by its full length, so the zero byte has to survive the way to the server.
    EXPECT_EQ(server.requests(uploadPath(kCrashLog))[0].body, QByteArray("crash\0log", 9));
    EXPECT_EQ(server.requests(uploadPath(kSoftwareInfo))[0].body, "software information");
    // The delete follows the upload; the workout is not touched.
    EXPECT_EQ(
        view->requests, QStringList({ "read " + kCrashLog, "read " + kSoftwareInfo, "delete " + kCrashLog }));
    EXPECT_TRUE(log.linesOf("UploadAnonymousState::onDoneUpload").contains("Information|Delete 0x00013000"));
    EXPECT_TRUE(log.linesOf(kFinished).endsWith("Information|Finished => Done"));
}

// Covers every kind of file the state sends, together with neighbouring ids it must leave alone.
// Six of the nine are deleted after the upload and three stay on the watch.
TEST_F(UploadAnonymousStateTest, everyKindOfTheTableIsSentAndSixOfThemDeleted)
{
    struct Kind
    {
        // The id doubles as the file's name in the session and, through the content built from it,
        // as proof that each upload carried the right file.
        const char *id;
        bool deleted;
    } kinds[] = {
        { "0x00920004", true }, // heart-rate log
        { "0x00ffffff", true }, // bad activity
        { "0x00013000", true }, // crash log
        { "0x00ab0002", true }, // watch log
        { "0x00a80000", true }, // optical heart-rate CSV
        { "0x00c10008", true }, // extra watch log
        { "0x00020001", false }, // software information
        { "0x00010099", false }, // treadmill calibration
        { "0x00a40001", false }, // watch-log configuration
    };
    QStringList reads;
    QStringList deletes;
    for (const Kind &kind : kinds) {
        view->putFile(kind.id, QByteArray("bytes of ") + kind.id);
        reads << QStringLiteral("read %1").arg(kind.id);
        if (kind.deleted)
            deletes << QStringLiteral("delete %1").arg(kind.id);
    }
    // Neighbours of the table's ids that are not diagnostic files.
    for (const char *other : { "0x00910001", "0x00020002", "0x00a40002", "0x00c10009", "0x00a80001" })
        view->putFile(other, "other");
    configure(true);
    for (const Kind &kind : kinds)
        serve(kind.id);

    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Done");
    // Only the expected list is sorted here. The recorded reads are compared as they came, so they
    // must run in ascending order.
    reads.sort();
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList(reads).replaceInStrings("read ", ""));
    QStringList deleted = view->requestsOf(Request::Delete);
    // Deletes follow the uploads, whose order of completion is not fixed, so both sides are sorted
    // before the comparison.
    deleted.sort();
    deletes.sort();
    EXPECT_EQ(deleted, QStringList(deletes).replaceInStrings("delete ", ""));
    // The last delete is answered on a later turn.
    TestSupport::deliverPostedEvents();
    for (const Kind &kind : kinds) {
        // value(0) gives an empty request when none arrived, so a missing upload fails the
        // comparison and does not index past the end of the list.
        EXPECT_EQ(server.requests(uploadPath(kind.id)).value(0).body, QByteArray("bytes of ") + kind.id)
            << kind.id;
        // A file must be gone exactly when its kind is marked as deleted.
        EXPECT_EQ(view->files.contains(kind.id), !kind.deleted) << kind.id;
    }
}

TEST_F(UploadAnonymousStateTest, aFailedUploadGoesOnWithTheOthersAndKeepsItsFile)
{
    view->putFile(kCrashLog, "crash");
    view->putFile(kSoftwareInfo, "software");
    view->putFile(kWatchLog, "watch log");
    configure(true);
    // The first file read is the one that fails, so the two after it show that the run goes on.
    serve(kCrashLog, 500);
    serve(kSoftwareInfo);
    serve(kWatchLog);

    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    // One failure is enough for Error, although the other two uploads succeed.
    EXPECT_EQ(signals_.text(), "Error");
    // One request each, the failed one included: the state does not try again within the same run.
    for (const QString &id : { kCrashLog, kSoftwareInfo, kWatchLog })
        EXPECT_EQ(server.requestCount(uploadPath(id)), 1) << id.toStdString();
    EXPECT_EQ(log.linesOf(kFinished).last(), "Information|Finished => Error");
    const QStringList failures = log.linesOf("UploadAnonymousState::onFailedUpload");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("Information|Error=")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("HTTP=500")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(" url=http://127.0.0.1")) << failures[0].toStdString();

    // The crash log waits for the next sync; the watch log went.
    TestSupport::deliverPostedEvents();
    // Of three files one is deleted: the crash log was not accepted, and software information
    // stays on the watch even after a good upload.
    EXPECT_EQ(view->requestsOf(Request::Delete), QStringList { kWatchLog });
    EXPECT_TRUE(view->files.contains(kCrashLog));
    EXPECT_FALSE(view->files.contains(kWatchLog));
}

TEST_F(UploadAnonymousStateTest, aFileThatCannotBeReadFailsTheRunOnly)
{
    view->putFile(kCrashLog, "crash");
    view->putFile(kSoftwareInfo, "software");
    // Only the read of the crash log fails; the software information is answered as usual.
    view->failRequests(Request::Read, 4, kCrashLog);
    configure(true);
    serve(kSoftwareInfo);

    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Error");
    const QStringList errors = log.linesOf("UploadAnonymousState::onSessionError");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Error|Error reading: SYSTEST-1: ERROR: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(kCrashLog));
    // The readable file is still sent, while the other has no content to send and so causes no
    // request. No delete follows, as the file that went is of a kind that stays.
    EXPECT_EQ(server.requestCount(uploadPath(kSoftwareInfo)), 1);
    EXPECT_EQ(server.requestCount(uploadPath(kCrashLog)), 0);
    EXPECT_TRUE(view->requestsOf(Request::Delete).isEmpty());
}

TEST_F(UploadAnonymousStateTest, aLostConnectionEndsAtOnceAndTheNextEntryStartsClean)
{
    view->putFile(kCrashLog, "crash");
    view->putFile(kSoftwareInfo, "software");
    // With no answers at all the reads stay open, so the state is still waiting when the
    // connection goes.
    view->setAnswering(FakeSessionView::Answering::Never);
    configure(true);
    serve(kCrashLog);
    serve(kSoftwareInfo);
    ASSERT_TRUE(enter());
    EXPECT_TRUE(signals_.names.isEmpty());

    view->unplug();
    // Checked without a wait: Error has to be emitted during unplug(), not on a later turn.
    EXPECT_EQ(signals_.text(), "Error");
    EXPECT_EQ(logged("UploadAnonymousState::onSessionDisconnected"), "Information|");
    ASSERT_TRUE(machine.waitFor(WatchTag::PROCESSMANIFEST));
    // Late answers reach nothing.
    view->deliver(kCrashLog, "crash");
    view->fail(4, kSoftwareInfo);
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(signals_.text(), "Error");
    EXPECT_EQ(server.requestCount(uploadPath(kCrashLog)), 0);

    // Emptied so that the list compared at the end holds the second visit alone.
    view->requests.clear();
    view->setAnswering(FakeSessionView::Answering::Queued);
    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Done");
    // Exactly one upload over both visits: nothing received late in the first was kept and sent in
    // the second.
    EXPECT_EQ(server.requestCount(uploadPath(kCrashLog)), 1);
    EXPECT_EQ(
        view->requests, QStringList({ "read " + kCrashLog, "read " + kSoftwareInfo, "delete " + kCrashLog }));
}

TEST_F(UploadAnonymousStateTest, leavingDropsTheUploadsUnderWay)
{
    view->putFile(kCrashLog, "crash");
    configure(true);
    // The server takes the request but holds its reply, which keeps the upload open for as long as
    // the test needs.
    server.script(uploadPath(kCrashLog), { HttpServer::Step::hang() });
    machine.leaveTo(state);
    ASSERT_TRUE(enter());
    // Leaving before the request has reached the server would test an upload that had not begun.
    ASSERT_TRUE(server.waitForRequests(uploadPath(kCrashLog), 1));

    ASSERT_TRUE(machine.leave());
    TestSupport::deliverPostedEvents();
    // The line is written by the request's destructor, so it proves that the request was destroyed
    // while open and not left running.
    EXPECT_EQ(log.linesOf("AnonymousUploadRequest::~AnonymousUploadRequest"),
        QStringList { "Information|Aborting request" });
    // Lets the held reply go. With the request gone, it must lead to neither a signal nor a
    // delete.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_TRUE(view->requestsOf(Request::Delete).isEmpty());
}

TEST_F(UploadAnonymousStateTest, anUntrustedServerFailsTheUploadOnce)
{
    // Its certificate is one the client does not trust. It serves the uploads alone, so the
    // configuration still arrives and the failure belongs to the upload.
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    view->putFile(kCrashLog, "crash");
    configure(true, &untrusted);

    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Error");
    // The request reports its TLS failure once: the state hears one failure, and nothing after it.
    EXPECT_FALSE(
        QTest::qWaitFor([&] { return log.linesOf("UploadAnonymousState::removeRequest").size() > 1; }, 1000));
    EXPECT_EQ(log.linesOf("UploadAnonymousState::onFailedUpload").size(), 1);
    // One file means one request, so the only removal leaves none. A second line would mean the
    // same failure was counted twice.
    EXPECT_EQ(log.linesOf("UploadAnonymousState::removeRequest"), QStringList { "Information|0 reqs left" });
    EXPECT_TRUE(view->files.contains(kCrashLog));
    EXPECT_TRUE(view->requestsOf(Request::Delete).isEmpty());
}

TEST_F(UploadAnonymousStateTest, withoutServiceOrDeviceInformationNothingIsRead)
{
    // Neither seed: the watch data has no device information and so no service.
    view->putFile(kCrashLog, "crash");
    // The choice is on, so the run cannot end early with Done as it does for an account without
    // it; the Error comes from the missing data.
    watchData->setSendAnonymousData(true);
    ASSERT_TRUE(enter());
    EXPECT_EQ(signals_.text(), "Error");
    // The check is made during the entry, before the first read, which is why the session has
    // received no request.
    EXPECT_EQ(logged("UploadAnonymousState::onEntry"), "Error|Shared pointer is NULL.");
    EXPECT_TRUE(view->requests.isEmpty());
}
