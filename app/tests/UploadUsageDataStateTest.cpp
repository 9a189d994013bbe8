/*
 * Runs the state that posts usage data on a real state machine, with the local server standing in
 * for the activity service. The fixture builds the machine, the state and a recorder of its
 * signals; a test then configures the watch data or leaves it bare, scripts the server's answer,
 * enters the state and reads back signals, progress, log and requests. The answer has to be in
 * place before the entry, since the entry starts the sending. In each case that runs to its end
 * the state finishes with "done".
 */
#include "UploadUsageDataState.h"

#include "ConfigService.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ServedConfigService.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "UsageDataSender.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const char kEntry[] = "UploadUsageDataState::onEntry";

class UploadUsageDataStateTest : public WorkflowTest
{
protected:
    UploadUsageDataStateTest()
    {
        // A sender an earlier test left to its deferred delete goes now, not inside this test's log.
        TestSupport::deliverPostedEvents();
        log.clear();
        // Without retries a 500 ends the sending at once, so the server sees exactly one post.
        UsageDataSender::setRetryCount(0);
        QObject::connect(state, &HandlerState::progress, state, [this] { progress << state->getProgress(); });
    }
    ~UploadUsageDataStateTest() override { UsageDataSender::setRetryCount(m_retries); }

    // The watch's data with its own configuration service, configured from the server.
    void configure(const Preferences &prefs = preferences("Harbour"))
    {
        // The seeds come first: without device information there is no configuration service to
        // configure.
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(prefs);
        const QByteArray document
            = "{\"service:activity_upload\": \"" + server.url("/upload").toString().toUtf8() + "\"}";
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }

    bool enter() { return machine.startInto(state, WatchTag::UPLOADUSAGEDATA); }
    bool waitSignal()
    {
        // Returns at once if a signal is already recorded, so it only serves to await the first
        // one.
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    WatchMachine machine;
    // The members below it are initialised from this pointer, so it must stay above them and below
    // the machine that adds it.
    UploadUsageDataState *state = machine.add(new UploadUsageDataState(watchData), WatchTag::UPLOADUSAGEDATA);
    HandlerState *elsewhere = machine.leaveTo(state);
    SignalRecorder signals_ { state };
    QList<int> progress;

private:
    // Read before the constructor's body sets the count to 0, so the destructor can put the old
    // value back.
    int m_retries = UsageDataSender::retryCount();
};

} // namespace

TEST_F(UploadUsageDataStateTest, sendsOneUnauthorisedPostWhateverTheServerAnswers)
{
    for (int status : { 200, 500 }) {
        SCOPED_TRACE(status);
        WatchMachine road;
        auto *sending = road.add(new UploadUsageDataState(watchData), WatchTag::UPLOADUSAGEDATA);
        SignalRecorder recorded(sending);
        QList<int> values;
        QObject::connect(
            sending, &HandlerState::progress, sending, [&] { values << sending->getProgress(); });
        configure();
        // Drops the requests of the round before, so that the count below is this round's alone.
        server.clearRequests();
        server.answer("/upload", status, "{}");

        ASSERT_TRUE(road.startInto(sending, WatchTag::UPLOADUSAGEDATA));
        EXPECT_EQ(values, QList<int> { 0 });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), "done");
        EXPECT_EQ(values, QList<int>({ 0, 100 }));

        const QList<TestSupport::RecordedRequest> sent = server.requests("/upload");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_FALSE(sent[0].hasHeader("Authorization"));
        EXPECT_FALSE(sent[0].parts.isEmpty());
    }
}

TEST_F(UploadUsageDataStateTest, aWatchWhoseOwnerDeclinedSendsNothing)
{
    Preferences declined = preferences("Harbour");
    declined.SetDeclinedRegistration(true);
    configure(declined);
    server.answer("/upload", 200, "{}");

    // Done inside the entry: before the state reports itself entered.
    bool entered = false;
    QObject::connect(state, &QState::entered, state, [&] { entered = true; });
    QObject::connect(state, &UploadUsageDataState::done, state, [&] { EXPECT_FALSE(entered); });
    ASSERT_TRUE(enter());
    EXPECT_EQ(signals_.text(), "done");
    // No 0 comes first, unlike the missing service below, which reports 0 and then 100.
    EXPECT_EQ(progress, QList<int> { 100 });
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(server.requestCount("/upload"), 0);
}

TEST_F(UploadUsageDataStateTest, withoutServiceOrPreferencesTheStateMovesOnAtOnce)
{
    // Neither seed: no preferences, no device information, so no service either.
    ASSERT_TRUE(enter());
    EXPECT_EQ(signals_.text(), "done");
    EXPECT_EQ(logged(kEntry), "Error|Shared pointer is NULL.");
    EXPECT_EQ(progress, QList<int>({ 0, 100 }));
}

TEST_F(UploadUsageDataStateTest, leavingWhileSendingDropsTheSender)
{
    configure();
    server.script("/upload", { HttpServer::Step::hang() });
    ASSERT_TRUE(enter());
    // The request must have arrived before the state is left, or there would be no sending to
    // interrupt.
    ASSERT_TRUE(server.waitForRequests("/upload", 1));

    ASSERT_TRUE(machine.leave());
    TestSupport::deliverPostedEvents();
    // The sender is deleted through the event loop; its destructor's log line proves that it went.
    EXPECT_EQ(logged("UsageDataSender::~UsageDataSender"), "Information|");
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());

    // A later entry sends afresh.
    server.answer("/upload", 200, "{}");
    machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
    emit machine.commands.start();
    ASSERT_TRUE(machine.waitFor(WatchTag::UPLOADUSAGEDATA));
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "done");
    // One is the post that was left hanging, the other that of the second entry.
    EXPECT_EQ(server.requestCount("/upload"), 2);
}
