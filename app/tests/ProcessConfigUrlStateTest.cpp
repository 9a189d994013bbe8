/*
 * Runs a ProcessConfigUrlState inside a small state machine, with a local HTTP server for the
 * configuration and a fake view for the watch. On entry the state asks for a registration URL; the
 * test answers, the state fetches that URL, and on success it stores it in the shared holder and
 * the preferences and writes these to the watch. Other outcomes leave by an error signal. The
 * machine can leave the state and enter the same object again, so the tests also show that earlier
 * visits leave nothing behind.
 */
#include "ConfigService.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ProcessConfigUrlState.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QJsonObject>
#include <QTest>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kPrefsFile = QStringLiteral("0x00f20000");
const QString kOld = QStringLiteral("https://old.example/config.json");

class ProcessConfigUrlStateTest : public WorkflowTest
{
protected:
    ProcessConfigUrlStateTest()
    {
        // A static setting, so it outlives the test and the destructor has to set it back to 5.
        ConfigService::setNumNetworkRetries(1);
        writePrefs("[App]\nPalloURL=prod\nPreferencesTokenKey=A1B2C3D4E5F6\n");
        // The state reached by leaving must exist before the edge back can be added. Together they
        // let one state object be visited repeatedly: leave, then start.
        elsewhere = machine.leaveTo(state);
        machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
        view->setAnswering(FakeSessionView::Answering::Queued);
        // The context object as receiver ties the connection, whose lambda captures the fixture,
        // to a member of that fixture.
        QObject::connect(state, &HandlerState::requestInformation, &context,
            [this](const QJsonObject &asked) { requests << asked; });
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Harbour", kOld));
        // An account's watch: its account export is on.
        storedPreferences()->SaveKivaloTokens(QStringLiteral("Tok"), QStringLiteral("Sec"));
        *configUrl = kOld;
        server.answer("/custom.json", Reply(200, R"({"env": "custom"})").contentType("application/json"));
    }
    ~ProcessConfigUrlStateTest() override { ConfigService::setNumNetworkRetries(5); }

    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }

    // Enters (again), answers with the typed URL and waits for the state's signal.
    bool apply(const QString &typed)
    {
        // Emptied before entering, because the wait at the end stops at the first recorded name
        // and an old one would satisfy it at once.
        signals_.names.clear();
        requests.clear();
        // The machine can be started once; after that, a new visit means leaving and taking the
        // start edge back.
        if (machine.tag() == WatchTag::INITIAL) {
            if (!machine.startInto(state, WatchTag::PROCESSCONFIGURL))
                return false;
        } else {
            if (!machine.leave())
                return false;
            emit machine.commands.start();
            if (!machine.waitFor(WatchTag::PROCESSCONFIGURL))
                return false;
        }
        // Exactly one question per entry, since the list was emptied above. It must come before
        // the answer is given.
        EXPECT_EQ(requests, (QList<QJsonObject> { QJsonObject { { "registrationUrl", 1 } } }));
        state->onInformationResponse(QJsonObject { { "registrationUrl", typed } });
        // Returns at the first signal. A caller that wants to rule out a second one has to deliver
        // the posted events itself.
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    QObject context;
    QList<QJsonObject> requests;
    // The state gets this same pointer, so the test sees what the state stores by reading the
    // string.
    QSharedPointer<QString> configUrl { new QString };
    WatchMachine machine;
    // The initialiser uses the machine and the holder, so both must be declared above it, and the
    // recorder below.
    ProcessConfigUrlState *state
        = machine.add(new ProcessConfigUrlState(view, watchData, configUrl), WatchTag::PROCESSCONFIGURL);
    SignalRecorder signals_ { state };
    HandlerState *elsewhere = nullptr;
};

} // namespace

TEST_F(ProcessConfigUrlStateTest, aWorkingUrlGoesToTheHolderAndThePreferencesOnTheWatch)
{
    ASSERT_TRUE(apply(url("/custom.json")));
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(server.requestCount("/custom.json"), 1);
    EXPECT_EQ(*configUrl, url("/custom.json"));
    EXPECT_EQ(storedPreferences()->getConfigUrl(), url("/custom.json"));
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kPrefsFile });
    // Checks the document that reached the view and not just the object in memory, which the lines
    // above cover.
    const Preferences written = parsed(view->contents.value(kPrefsFile));
    EXPECT_EQ(written.getConfigUrl(), url("/custom.json"));
    EXPECT_EQ(written.GetWatchName(), "Harbour");
    // Unlike a move by name: the account export and the environment stay.
    EXPECT_TRUE(written.isExporterEnabled(Preferences::KivaloExporter));
    // The typed URL is kept in the preferences and the holder; the PalloURL setting keeps the
    // value from the constructor.
    EXPECT_EQ(SystemConfig::GetPalloURL(), "prod");

    EXPECT_EQ(logged("ProcessConfigUrlState::onEntry"), "Information|");
    EXPECT_EQ(logged("ProcessConfigUrlState::onInformationResponse"),
        "Information|SYSTEST-1: Custom registration to: " + url("/custom.json").toStdString());
    EXPECT_EQ(logged("ProcessConfigUrlState::onConfigOK"),
        "Information|Valid config url: " + url("/custom.json").toStdString() + "\nInformation|Write preferences file");
}

TEST_F(ProcessConfigUrlStateTest, everyKindOfFailedConfigurationIsAConfigFailWithNothingStored)
{
    // Four kinds of failure: a busy service with a retry time, one without, a server error on a
    // custom URL, and a failure on the default URL. The reply processor tells them apart, but this
    // state turns each into ConfigFail.
    server.unavailable("/busy.json", "120");
    server.unavailable("/down.json");
    server.answer("/broken.json", 500, "broken");
    SystemConfig::SetPalloURL(url("/default.json"));
    server.answer("/default.json", 404, "gone");
    for (const char *path : { "/busy.json", "/down.json", "/broken.json", "/default.json" }) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(apply(url(path)));
        // A repeated signal could still be queued after the first one ended the wait; delivering
        // the events makes it count.
        TestSupport::deliverPostedEvents();
        // Once per visit, however many visits the one relay has seen.
        EXPECT_EQ(signals_.text(), "ConfigFail");
        EXPECT_EQ(*configUrl, kOld);
        EXPECT_EQ(storedPreferences()->getConfigUrl(), kOld);
        EXPECT_TRUE(view->requests.isEmpty());
    }
    EXPECT_TRUE(log.linesOf("ProcessConfigUrlState::onConfigOK").isEmpty());
}

TEST_F(ProcessConfigUrlStateTest, anUnavailableServiceWithARetryTimeFailsAtOnceWithoutARetry)
{
    server.unavailable("/busy.json", "60");
    ASSERT_TRUE(apply(url("/busy.json")));
    EXPECT_EQ(signals_.text(), "ConfigFail");
    ASSERT_TRUE(machine.leave());
    TestSupport::deliverPostedEvents();
    // Still one request after leaving and after the queued events, so the retry time has not led
    // to another fetch.
    EXPECT_EQ(server.requestCount("/busy.json"), 1);
    EXPECT_EQ(signals_.text(), "ConfigFail");
}

TEST_F(ProcessConfigUrlStateTest, writeFailuresAndDisconnectsLeaveByTheirSignals)
{
    // The configuration itself succeeds here; the write that follows it is refused with code 5.
    view->failRequests(Request::Write, 5, kPrefsFile);
    ASSERT_TRUE(apply(url("/custom.json")));
    EXPECT_EQ(signals_.text(), "PreferenceError");
    // Already taken over when the write failed.
    EXPECT_EQ(*configUrl, url("/custom.json"));
    EXPECT_EQ(storedPreferences()->getConfigUrl(), url("/custom.json"));

    // Code 0 lifts the scripted failure, and the hold then leaves the next write unanswered, so
    // the session can be lost while the write is open.
    view->failRequests(Request::Write, 0, kPrefsFile);
    view->holdRequests(Request::Write, kPrefsFile);
    ASSERT_TRUE(machine.leave());
    signals_.names.clear();
    emit machine.commands.start();
    ASSERT_TRUE(machine.waitFor(WatchTag::PROCESSCONFIGURL));
    // The steps of apply are written out because apply waits for a signal, and a held write gives
    // none.
    state->onInformationResponse(QJsonObject { { "registrationUrl", url("/custom.json") } });
    // Two, because the refused write of the first part is still in the list.
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->requestsOf(Request::Write).size() == 2; }, TestSupport::waitBound()));
    view->unplug();
    EXPECT_EQ(signals_.text(), "SessionDisconnected");
}

TEST_F(ProcessConfigUrlStateTest, aConfigurationAnsweredAfterTheStateWasLeftReachesNothing)
{
    ConfigService::setNumNetworkRetries(0);
    server.script("/slow.json", { HttpServer::Step::hang() });
    ASSERT_TRUE(machine.startInto(state, WatchTag::PROCESSCONFIGURL));
    state->onInformationResponse(QJsonObject { { "registrationUrl", url("/slow.json") } });
    // Leaving before the request has arrived would test a fetch that never got under way, so the
    // server must have seen it first.
    ASSERT_TRUE(server.waitForRequests("/slow.json", 1));
    ASSERT_TRUE(machine.leave());
    server.releaseHolds();
    // The service is kept after the exit and gets its failed answer; the state does not.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !log.linesOf("ProcessConfigServiceReply::onConfigServiceReply").isEmpty(); },
        TestSupport::waitBound()));
    // Gives a late signal the chance to arrive before the test concludes that there was none.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
}
