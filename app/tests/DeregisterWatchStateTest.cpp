/*
 * Runs the deregistration state in a state machine against a fake watch and a local HTTP server.
 * On entry the state has the preferences file deleted from the watch and, where the firmware
 * information is valid, downloads the files it lists and writes them to the watch. The outcome
 * comes back as a number to onDeregistrationComplete, which logs it and leaves by one signal. The
 * tests script the watch and the server, wait for that signal, and check the log and the files.
 */
#include "ConfigService.h"
#include "DeregisterWatchState.h"
#include "DeregistrationHandler.h"
#include "FirmwareUpdateInfo.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "QNetworkReplyWrapper.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;

namespace {

const QString kPrefsFile = QStringLiteral("0x00f20000");
// The same names end the download paths on the server: what is fetched from /fw/0x00850000 is
// expected on the watch as the file 0x00850000.
const QString kSettings = QStringLiteral("0x00850000");
const QString kBackup = QStringLiteral("0x00850001");
const char kComplete[] = "DeregisterWatchState::onDeregistrationComplete";

class DeregisterWatchStateTest : public WorkflowTest
{
protected:
    DeregisterWatchStateTest()
    {
        // The delay is a static setting shared by the whole process. Zero keeps resent requests
        // from slowing the tests, and the destructor puts the earlier value back for tests that
        // follow.
        QNetworkReplyWrapper::setResendDelaySecs(0);
        elsewhere = machine.leaveTo(state);
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kPrefsFile, document(preferences("Harbour")));
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Harbour"));
    }

    ~DeregisterWatchStateTest() override { QNetworkReplyWrapper::setResendDelaySecs(m_resendDelay); }

    QString url(const QString &path) const { return server.url(path).toString(); }

    // Waits for whichever signal comes first and does not judge it; the caller compares the name.
    // Names left over from an earlier run would end the wait at once, so they must be cleared
    // before another one.
    bool enterAndWait()
    {
        return machine.startInto(state, WatchTag::DEREGISTERWATCH)
            && QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    // Left as it is made, this leads to WatchDeregKeptSettings; tests that want the downloads set
    // it valid and give it addresses.
    QSharedPointer<FirmwareUpdateInfo> firmware { new FirmwareUpdateInfo };
    WatchMachine machine;
    DeregisterWatchState *state
        = machine.add(new DeregisterWatchState(view, watchData, firmware), WatchTag::DEREGISTERWATCH);
    // The order of these members matters: the state is built from the firmware information and the
    // machine above it, and the recorder needs the state.
    SignalRecorder signals_ { state };
    HandlerState *elsewhere = nullptr;
    // Initialised before the constructor's body runs, so it holds the value from before the delay
    // was set to zero.
    int m_resendDelay = QNetworkReplyWrapper::resendDelaySecs();
};

} // namespace

TEST_F(DeregisterWatchStateTest, eachResultOfTheDeregistrationLeavesByItsSignal)
{
    const struct
    {
        const char *name;
        bool valid;
        std::function<void(FakeSessionView &, HttpServer &)> script;
        const char *signal;
        // Result 0 stands for two signals: WatchDeregistered when the firmware information is
        // valid and WatchDeregKeptSettings when it is not. Result 1 gives WatchError and 2 gives
        // NetworkError.
        int result;
    } cases[] = {
        { "settings put back", true,
            [](FakeSessionView &, HttpServer &server) {
                server.answer("/fw/0x00850000", 200, "settings");
                server.answer("/fw/0x00850001", 200, "backup");
            },
            "WatchDeregistered", 0 },
        { "no good firmware check", false, [](FakeSessionView &, HttpServer &) {}, "WatchDeregKeptSettings", 0 },
        { "preferences delete refused", false,
            [](FakeSessionView &v, HttpServer &) { v.failRequests(Request::Delete, 6, kPrefsFile); }, "WatchError", 1 },
        { "download fails", true,
            [](FakeSessionView &, HttpServer &server) {
                server.answer("/fw/0x00850000", 404, "gone");
                server.answer("/fw/0x00850001", 404, "gone");
            },
            "NetworkError", 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Each case gets its own view, server and machine, so files, scripted answers and the
        // count of deletes do not carry over from the case before.
        view.reset(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kPrefsFile, "<prefs/>");
        firmware->valid = c.valid;
        HttpServer caseServer;
        firmware->urls = { caseServer.url("/fw/0x00850000").toString(), caseServer.url("/fw/0x00850001").toString() };
        c.script(*view, caseServer);
        WatchMachine road;
        auto *deregister = road.add(new DeregisterWatchState(view, watchData, firmware), WatchTag::DEREGISTERWATCH);
        SignalRecorder recorded(deregister);
        ASSERT_TRUE(road.startInto(deregister, WatchTag::DEREGISTERWATCH));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        // Delivered before the comparison, so that a second signal sent just after the first would
        // show up in the recorded text.
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(lines(log.linesOf(kComplete)),
            lines({ QStringLiteral("Information|Result: %1").arg(c.result), QStringLiteral("Information|") + c.signal }));
        EXPECT_EQ(view->requestsOf(Request::Delete), QStringList { kPrefsFile });
        if (c.result == 0 && c.valid) {
            EXPECT_EQ(view->contents.value(kSettings), "settings");
            EXPECT_EQ(view->contents.value(kBackup), "backup");
        }
        if (c.result == 2) {
            // The rest of the line is the network's own wording, so the prefix alone is compared.
            EXPECT_TRUE(log.linesOf("DeregisterWatchState::onDeregistrationError").value(0).startsWith("Information|Error: "));
        }
    }
}

TEST_F(DeregisterWatchStateTest, anyOtherResultIsAnInternalError)
{
    firmware->valid = true;
    // The slot is called directly, without starting the machine. Numbers past 2 and a negative one
    // must all end in InternalError, even with valid firmware information.
    for (const int result : { 3, 4, 99, -1 }) {
        SCOPED_TRACE(result);
        log.clear();
        signals_.names.clear();
        state->onDeregistrationComplete(result);
        EXPECT_EQ(signals_.text(), "InternalError");
        EXPECT_EQ(lines(log.linesOf(kComplete)),
            lines({ QStringLiteral("Information|Result: %1").arg(result), "Information|InternalError" }));
    }
}

TEST_F(DeregisterWatchStateTest, theEntryLogsTheWatchAndItsCurrentConfigurationUrl)
{
    server.answer("/config.json", TestSupport::Reply(200, "{}").contentType("application/json"));
    const QSharedPointer<ConfigService> service = watchData->getConfigService().toStrongRef();
    ASSERT_TRUE(service);
    QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
    // The service has to have fetched a configuration before the state is entered, because the
    // entry logs the address in use at that moment.
    service->getConfiguration(url("/config.json"));
    ASSERT_TRUE(replied.wait(TestSupport::waitBound()));

    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "WatchDeregKeptSettings");
    EXPECT_EQ(logged("DeregisterWatchState::onEntry"),
        "Information|SYSTEST-1: Watch re-registering to: " + url("/config.json").toStdString());
}

TEST_F(DeregisterWatchStateTest, aResultAfterTheStateWasLeftReachesNothing)
{
    firmware->valid = true;
    firmware->urls = { url("/fw/0x00850000"), url("/fw/0x00850001") };
    // Both downloads hang, so the deregistration is surely still running when the state is left.
    server.script("/fw/0x00850000", { HttpServer::Step::hang() });
    server.script("/fw/0x00850001", { HttpServer::Step::hang() });
    ASSERT_TRUE(machine.startInto(state, WatchTag::DEREGISTERWATCH));
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850000", 1));
    const char *wrote = SIGNAL(sessionWroteFile(QString));
    // Without this check the zero receivers found after leaving would prove nothing, as there
    // might have been none to begin with.
    ASSERT_GT(view->receiversOf(wrote), 0);
    ASSERT_TRUE(machine.leave());
    // The abandoned deregistration is gone with its connections, so no answer can reach it.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(view->receiversOf(wrote), 0);
    server.releaseHolds();
    // Late answers now come from both sides, the released downloads and the delete. The completion
    // slot logs whenever it runs, so an empty log shows it was not reached.
    view->confirmDelete(kPrefsFile);
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_TRUE(log.linesOf(kComplete).isEmpty());
}

TEST_F(DeregisterWatchStateTest, everyEntryRunsADeregistrationOfItsOwn)
{
    machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "WatchDeregKeptSettings");
    ASSERT_TRUE(machine.leave());
    signals_.names.clear();
    // The first run deleted the file, so it is put back for the second to delete. Two deletes in
    // the list then show that the second entry did the whole work again.
    view->putFile(kPrefsFile, "<prefs/>");
    emit machine.commands.start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(signals_.text(), "WatchDeregKeptSettings");
    EXPECT_EQ(view->requestsOf(Request::Delete), (QStringList { kPrefsFile, kPrefsFile }));
}
