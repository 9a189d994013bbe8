/*
 * Exercises ProcessManifestState from entry to its Done or Error signal, with a state machine, a
 * fake or simulated watch and a local HTTP server. The state reads the manifest file from the
 * watch, uploads it to the address in the served configuration, and acts on the files named in the
 * reply: downloads go to the watch, deletions are carried out and uploads are recorded in the
 * watch data. Tests that need the exchange must call configure before entering, since it supplies
 * the device, the preferences and the service address.
 */
#include "ProcessManifestState.h"

#include "ConfigService.h"
#include "HttpServer.h"
#include "ManifestServiceManager.h"
#include "PostedEvents.h"
#include "ServedConfigService.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kManifest = QStringLiteral("0x00020005");
// Two words whose one's-complement sum is all ones: a sound manifest.
const QByteArray kGoodManifest("\x00\x00\x00\x01\xFF\xFF\xFF\xFE", 8);
const char kEntry[] = "ProcessManifestState::onEntry";
const char kProcessed[] = "ProcessManifestState::onManifestProcessed";

class ProcessManifestStateTest : public WorkflowTest
{
protected:
    ProcessManifestStateTest()
    {
        // A failed upload must end the exchange at once instead of being repeated. The setting is
        // static, so the destructor restores the saved value.
        ManifestServiceManager::setNumNetworkRetries(0);
        // The progress signal carries no value, so the value is read from the state at each
        // signal, giving the order in which it changed.
        QObject::connect(state, &HandlerState::progress, state, [this] { progress << state->getProgress(); });
    }
    ~ProcessManifestStateTest() override { ManifestServiceManager::setNumNetworkRetries(m_retries); }

    // The watch's data with its own configuration service, configured from the server, and
    // the views's watch file list.
    void configure(const Preferences& prefs = preferences("Harbour"))
    {
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(prefs);
        // The only entry is the upload address, pointed at this test's server so that the manifest
        // goes nowhere else.
        const QByteArray document = "{\"service:manifest_upload\": \"" + server.url("/manifest").toString().toUtf8() + "\"}";
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }
    void answerManifest(const QByteArray& body)
    {
        // Replaces the script for the manifest path; the body decides which file actions the state
        // is asked to carry out.
        server.script("/manifest", { HttpServer::Step::answer(Reply(200, body).contentType("application/json")) });
    }
    // Serves the bytes at a URL that ends in their MD5 sum; with `held`, not before releaseHolds().
    QString serveFile(const QByteArray& bytes, bool held = false)
    {
        const QString path = "/files/" + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        HttpServer::Step step = HttpServer::Step::answer(Reply(200, bytes));
        // The delay is as long as the waits of the tests, so the answer stays back until the holds
        // are released.
        if (held)
            step.delayed(TestSupport::waitBound());
        server.script(path, { step });
        return server.url(path).toString();
    }

    bool enter() { return machine.startInto(state, WatchTag::PROCESSMANIFEST); }
    bool waitSignal()
    {
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    WatchMachine machine;
    ProcessManifestState* state = machine.add(new ProcessManifestState(nullptr, view, watchData), WatchTag::PROCESSMANIFEST);
    // Gives the machine somewhere to go, so that a test can leave the state in the middle of an
    // exchange.
    HandlerState* elsewhere = machine.leaveTo(state);
    SignalRecorder signals_ { state };
    QList<int> progress;

private:
    // Member initialisers run before the constructor's body, so this holds the value from before
    // the body sets it to 0.
    int m_retries = ManifestServiceManager::getNumNetworkRetries();
};

TEST_F(ProcessManifestStateTest, aWatchWithoutAManifestOrWhoseOwnerDeclinedPassesAtOnce)
{
    Preferences declined = preferences("Harbour");
    declined.SetDeclinedRegistration(true);
    struct Case
    {
        const char* name;
        bool manifestOnWatch;
        Preferences prefs;
    } cases[] = {
        { "no manifest", false, preferences("Harbour") },
        { "registration declined", true, declined },
    };
    // Each case gets a machine, state and recorder of its own, so no progress or signal carries
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchMachine road;
        auto* passing = road.add(new ProcessManifestState(nullptr, view, watchData), WatchTag::PROCESSMANIFEST);
        SignalRecorder recorded(passing);
        QList<int> values;
        QObject::connect(passing, &HandlerState::progress, passing, [&] { values << passing->getProgress(); });
        // The declined case does have a manifest on the watch, so its early end can come only from
        // the preferences.
        view->setFiles(c.manifestOnWatch ? QStringList { kManifest, "0x00910001" } : QStringList { "0x00910001" });
        watchData->seedPreferences(c.prefs);
        view->requests.clear();
        log.clear();

        ASSERT_TRUE(road.startInto(passing, WatchTag::PROCESSMANIFEST));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), "Done");
        // Progress still runs from 0 to 100, although nothing was read.
        EXPECT_EQ(values, QList<int>({ 0, 100 }));
        // Both cases log the same warning, so for a declined registration it does not mean that
        // the file is absent.
        EXPECT_EQ(logged(kEntry), "Warning|No manifest");
        EXPECT_TRUE(view->requests.isEmpty());
    }
}

TEST_F(ProcessManifestStateTest, onlyASeriousErrorOnTheManifestEndsTheState)
{
    view->setFiles({ kManifest });
    ASSERT_TRUE(enter());
    EXPECT_EQ(lines(view->requests), "read 0x00020005");
    EXPECT_EQ(logged(kEntry), "Information|Read manifest: 0x00020005");
    EXPECT_EQ(progress, QList<int> { 0 });

    // These codes are passed over even when they concern the manifest itself.
    for (int code : { 20, 21, 22 })
        view->fail(code, kManifest);
    // A code that does end the state, but on another file: both the code and the file have to
    // match.
    view->fail(4, "0x00910001");
    // An error signal posted for later would otherwise slip past the check below.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());

    view->fail(4, kManifest);
    EXPECT_EQ(signals_.text(), "Error");
    const QStringList errors = log.linesOf("ProcessManifestState::onSessionError");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Error|Error reading: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(kManifest));
}

TEST_F(ProcessManifestStateTest, aDamagedManifestIsReadFourTimesThenTheStateFails)
{
    configure();
    // These six bytes do not pass the checksum test, as the logged error shows.
    view->putFile(kManifest, "abcdef");
    view->setAnswering(FakeSessionView::Answering::Queued);
    ASSERT_TRUE(enter());
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "Error");
    // The first read and three repeats. The same damaged bytes come back each time, so the state
    // gives up after the fourth.
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList({ kManifest, kManifest, kManifest, kManifest }));
    // A manifest with a bad checksum is not uploaded.
    EXPECT_EQ(server.requestCount("/manifest"), 0);
    EXPECT_EQ(logged("ProcessManifestState::onManifestUploadError"), "Information|SYSTEST-1: Error = Checksum invalid");
    EXPECT_EQ(logged(kProcessed), "Information|SYSTEST-1 ERROR");
    // Failure also ends at 100, so progress alone does not tell success from error.
    EXPECT_EQ(progress, QList<int>({ 0, 100 }));
}

TEST_F(ProcessManifestStateTest, theExchangeDecidesBetweenDoneAndError)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* signal;
        std::string processed;
    } cases[] = {
        { "nothing asked", Reply(200, "{\"manifestId\": \"m1\"}"), "Done",
            "Information|SYSTEST-1 OK\nInformation|Add 0 upload requests" },
        { "service failure", Reply(500, "broken"), "Error", "Information|SYSTEST-1 ERROR" },
    };
    configure();
    view->putFile(kManifest, kGoodManifest);
    view->setAnswering(FakeSessionView::Answering::Queued);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchMachine road;
        auto* exchanging = road.add(new ProcessManifestState(nullptr, view, watchData), WatchTag::PROCESSMANIFEST);
        SignalRecorder recorded(exchanging);
        server.script("/manifest", { HttpServer::Step::answer(c.reply) });
        // The server is shared by the cases; clearing its record makes the count of one below
        // apply to this case alone.
        server.clearRequests();
        log.clear();
        ASSERT_TRUE(road.startInto(exchanging, WatchTag::PROCESSMANIFEST));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(logged(kProcessed), c.processed);
        EXPECT_EQ(exchanging->getProgress(), 100);
        ASSERT_EQ(server.requests("/manifest").size(), 1);
        // The manifest travels as the first part of the upload, byte for byte as it was read from
        // the watch.
        EXPECT_EQ(server.requests("/manifest")[0].parts.value(0).content, kGoodManifest);
        EXPECT_TRUE(watchData->getUploadRequests().isEmpty());
    }
}

// The whole road on a simulated watch: files come onto it and go from it, and the uploads the
// service asks for are recorded unless the file may be missing and is.
TEST_F(ProcessManifestStateTest, aSimulatedWatchGetsItsFilesAndTheRequestedUploadsAreRecorded)
{
    TestSupport::SimulatedWatch watch(QString::fromLatin1(kMuid));
    watch.putFile(kManifest, kGoodManifest);
    watch.putFile("0x00010001", "old file");
    watch.putFile("0x00910003", "present workout");
    ASSERT_TRUE(watch.plugIn(R"({"productId": 2012, "swVer": "1.4.20", "hwRev": 3})", TestSupport::waitBound()));
    // Set up before the listing is requested, so that the signal cannot be missed.
    QSignalSpy listed(watch.view.data(), &IFilteredSessionManager::sessionFilesListed);
    watch.view->onReadFiles();
    // The state looks for the manifest among the listed files on entry, so the list must be there
    // first.
    ASSERT_TRUE(listed.wait(TestSupport::waitBound()));
    configure();

    const QByteArray course = "course file";
    const QString activity = QStringLiteral("service:activity_upload");
    // The identifiers are the file names in decimal: 9633793 is 0x00930001, 65537 is 0x00010001,
    // and 9502721 to 9502723 are 0x00910001 to 0x00910003. Of the last three, only 0x00910003 is
    // on the watch.
    answerManifest("{\"manifestId\": \"m1\", \"files\": ["
                   "{\"fileIdentifier\": 9633793, \"action\": \"DOWNLOAD\", \"url\": \"" + serveFile(course).toUtf8() + "\"},"
                   "{\"fileIdentifier\": 65537, \"action\": \"DELETE\"},"
                   "{\"fileIdentifier\": 9502721, \"action\": \"UPLOAD\", \"url\": \"" + activity.toUtf8() + "\", \"ignoreMissing\": true},"
                   "{\"fileIdentifier\": 9502722, \"action\": \"UPLOAD\", \"url\": \"" + activity.toUtf8() + "\", \"delete\": true},"
                   "{\"fileIdentifier\": 9502723, \"action\": \"UPLOAD\", \"url\": \"" + activity.toUtf8() + "\", \"ignoreMissing\": true}]}");

    WatchMachine road;
    auto* exchanging = road.add(new ProcessManifestState(nullptr, watch.view, watchData), WatchTag::PROCESSMANIFEST);
    SignalRecorder recorded(exchanging);
    ASSERT_TRUE(road.startInto(exchanging, WatchTag::PROCESSMANIFEST));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound())) << lines(log.lines());
    EXPECT_EQ(recorded.text(), "Done");
    // 0x00910001 is missing and may be, so it is dropped. 0x00910002 is missing too but lacks
    // ignoreMissing, so it is recorded, with its delete flag as true. 0x00910003 is present and is
    // recorded with false.
    EXPECT_EQ(watchData->getUploadRequests(),
        QList<WatchData::UploadRequest>({ { "0x00910002", true }, { "0x00910003", false } }));
    // The count of 3 is what the service asked for, logged before the missing file is dropped; two
    // requests remain.
    EXPECT_EQ(logged(kProcessed),
        "Information|SYSTEST-1 OK\nInformation|Add 3 upload requests\nInformation|0x00910001 not on watch => ignore");
    // The test does not take Done as proof that the new file and the deletion have reached the
    // watch, so it waits for both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holds("0x00930001") && !watch.holds("0x00010001"); }, TestSupport::waitBound()));
    EXPECT_EQ(watch.file("0x00930001"), course);
}

TEST_F(ProcessManifestStateTest, leavingMidExchangeAbandonsIt)
{
    configure();
    view->putFile(kManifest, kGoodManifest);
    view->setAnswering(FakeSessionView::Answering::Queued);
    const QByteArray course = "course file";
    const QString url = serveFile(course, true);
    answerManifest("{\"manifestId\": \"m1\", \"files\": [{\"fileIdentifier\": 9633793, \"action\": \"DOWNLOAD\", \"url\": \"" + url.toUtf8() + "\"}]}");
    ASSERT_TRUE(enter());
    // The download must be under way before the state is left. The server holds its answer, so the
    // exchange cannot finish first.
    ASSERT_TRUE(server.waitForRequests(QUrl(url).path(), 1, TestSupport::waitBound()));
    ASSERT_TRUE(machine.leave());
    // Released only after the exit, so the file's bytes arrive when nobody should act on them any
    // more.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_TRUE(signals_.names.isEmpty());
    // The closing 100 is absent: an abandoned exchange reports neither progress nor an outcome.
    EXPECT_EQ(progress, QList<int> { 0 });
}

} // namespace
