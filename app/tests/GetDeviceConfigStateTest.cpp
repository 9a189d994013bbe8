/*
 * Runs the state that fetches the service configuration against a local HTTP server and checks the
 * outcome signal, the stored URL, the number of requests and the log. useDefault() points the
 * default URL at the server, a test seeds preferences with a stored URL, and enterAndWait() enters
 * the state and waits for the first recorded signal. Re-entry goes through a second state,
 * elsewhere, from which the start() command leads back.
 */
#include "ConfigService.h"
#include "GetDeviceConfigState.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ServiceBusy.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const char kEntry[] = "GetDeviceConfigState::onEntry";
const QByteArray kDocument = R"({"env": "prod"})";

// The local server's "/config.json" is the application's default configuration URL.
class GetDeviceConfigStateTest : public WorkflowTest
{
protected:
    GetDeviceConfigStateTest()
    {
        // The setting is static and outlives the fixture, so the destructor puts 5 back for the
        // tests that follow.
        ConfigService::setNumNetworkRetries(1);
        elsewhere = machine.leaveTo(state);
        machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
        // Both addresses serve the same document, so only the request counts and the stored URL
        // tell which one was used.
        server.answer("/config.json", Reply(200, kDocument).contentType("application/json"));
        server.answer("/other.json", Reply(200, kDocument).contentType("application/json"));
        // Preferences are not seeded here: the tests do that with the URL they need, and the last
        // one relies on having none.
        watchData->seedFitnessDeviceInfo(device());
    }
    ~GetDeviceConfigStateTest() override { ConfigService::setNumNetworkRetries(5); }

    void useDefault(const QByteArray &forcedCommands = QByteArray())
    {
        if (!forcedCommands.isEmpty())
            writePrefs("[App]\nForceCommands=" + forcedCommands + "\n");
        SystemConfig::SetPalloURL(url("/config.json"));
        ASSERT_EQ(SystemConfig::GetDefaultConfigUrl(), url("/config.json"));
    }
    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }

    // Enters (again) and waits for the signal that must come.
    bool enterAndWait()
    {
        // Old names are cleared first, or the wait at the end would be satisfied by the previous
        // outcome.
        signals_.names.clear();
        // A machine still in its initial state is started; a later call has to leave the state
        // first, since the work is done on entry.
        if (machine.tag() == WatchTag::INITIAL) {
            if (!machine.startInto(state, WatchTag::GETDEVCONFIG))
                return false;
        } else {
            if (!machine.leave())
                return false;
            emit machine.commands.start();
            if (!machine.waitFor(WatchTag::GETDEVCONFIG))
                return false;
        }
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    QString storedUrl() const { return storedPreferences()->getConfigUrl(); }

    HttpServer server;
    WatchMachine machine;
    // The order of these members matters: the state is added to the machine declared above it, and
    // the recorder needs the finished state.
    GetDeviceConfigState *state = machine.add(new GetDeviceConfigState(watchData), WatchTag::GETDEVCONFIG);
    HandlerState *elsewhere = nullptr;
    SignalRecorder signals_ { state };
};

} // namespace

TEST_F(GetDeviceConfigStateTest, anEmptyStoredUrlIsReplacedByTheDefault)
{
    useDefault();
    watchData->seedPreferences(preferences("Harbour"));
    ASSERT_TRUE(enterAndWait());

    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(storedUrl(), url("/config.json"));
    EXPECT_EQ(server.requestCount("/config.json"), 1);
    EXPECT_EQ(state->getProgress(), -1);
    const QString expected = QStringLiteral("Information|Set default ConfigURL: %1 (was empty)\n"
                                            "Information|Get ConfigService. URL: %1")
                                 .arg(url("/config.json"));
    EXPECT_EQ(logged(kEntry), expected.toStdString());
    EXPECT_TRUE(watchData->isConfigured());
}

TEST_F(GetDeviceConfigStateTest, anotherStoredUrlIsKeptUnlessAnUpdateIsForced)
{
    useDefault();
    watchData->seedPreferences(preferences("Harbour", url("/other.json")));
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(storedUrl(), url("/other.json"));
    EXPECT_EQ(server.requestCount("/other.json"), 1);
    EXPECT_EQ(server.requestCount("/config.json"), 0);
    EXPECT_EQ(logged(kEntry), ("Information|Get ConfigService. URL: " + url("/other.json")).toStdString());

    log.clear();
    // The command stands second in a comma-separated list, so it must be found among others. It
    // overrides a stored URL that the entry before had kept.
    useDefault("NO-TRAY-ICON,update-config-url");
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(storedUrl(), url("/config.json"));
    EXPECT_EQ(server.requestCount("/config.json"), 1);
    EXPECT_EQ(log.linesOf(kEntry).first().toStdString(),
        ("Information|Set default ConfigURL: " + url("/config.json") + " (forced update)").toStdString());
}

TEST_F(GetDeviceConfigStateTest, anAlreadyConfiguredServiceIsNotAskedAgain)
{
    useDefault();
    watchData->seedPreferences(preferences("Harbour", url("/config.json")));
    ASSERT_TRUE(enterAndWait());
    ASSERT_EQ(server.requestCount("/config.json"), 1);

    log.clear();
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(logged(kEntry),
        ("Information|Get ConfigService. URL: " + url("/config.json") + "\nInformation|ConfigService already configured")
            .toStdString());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(server.requestCount("/config.json"), 1);

    // The same watch, now stored elsewhere: fetched again.
    storedPreferences()->setConfigUrl(url("/other.json"));
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(server.requestCount("/other.json"), 1);
}

TEST_F(GetDeviceConfigStateTest, manyEntriesDuringOneFetchGiveOneOutcome)
{
    useDefault();
    // The long delay keeps the answer back until releaseHolds(), so the one fetch stays open
    // through all eleven entries: the first and ten repeats.
    server.script("/config.json",
        { HttpServer::Step::answer(Reply(200, kDocument).contentType("application/json")).delayed(600000) });
    watchData->seedPreferences(preferences("Harbour", url("/config.json")));
    ASSERT_TRUE(machine.startInto(state, WatchTag::GETDEVCONFIG));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(machine.leave());
        emit machine.commands.start();
        ASSERT_TRUE(machine.waitFor(WatchTag::GETDEVCONFIG));
    }
    // The request must have reached the server before the release, or there would be no held
    // answer to let go.
    ASSERT_TRUE(server.waitForRequests("/config.json", 1, TestSupport::waitBound()));
    server.releaseHolds();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound()));
    // Lets signals still in the queue arrive, so that a second outcome would show in the text
    // below.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(signals_.text(), "ConfigOK");
    EXPECT_EQ(server.requestCount("/config.json"), 1);
}

TEST_F(GetDeviceConfigStateTest, eachOutcomeOfTheFetchIsRelayed)
{
    useDefault();
    // Replaces the good answer set by the fixture, so the default URL now leads to a failure.
    server.answer("/config.json", 500, "broken");
    server.unavailable("/busy.json", "120");
    server.unavailable("/down.json");
    server.answer("/gone.json", 404, "gone");
    struct Case
    {
        const char *stored;
        const char *outcome;
    };
    // The case with an empty stored URL falls back to the default, /config.json, whose 500 gives
    // ConfigFail. The busy address is set up with the value 120 and gives ConfigUnavailableTime;
    // the one without a value gives ConfigUnavailable.
    const Case cases[] = {
        { "/other.json", "ConfigOK" },
        { "/busy.json", "ConfigUnavailableTime" },
        { "/down.json", "ConfigUnavailable" },
        { "", "ConfigFail" },
        { "/gone.json", "ConfigTryReset" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ServiceBusy::forgetAll(); // each case as the first of a run
        watchData->seedPreferences(preferences("Harbour", *c.stored ? url(c.stored) : QString()));
        ASSERT_TRUE(enterAndWait());
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(signals_.text(), c.outcome);
    }
}

TEST_F(GetDeviceConfigStateTest, withoutPreferencesNothingIsAskedAndNothingSaid)
{
    useDefault();
    // enterAndWait() would run into its timeout here, as no signal is expected; instead the posted
    // events are delivered before the check.
    ASSERT_TRUE(machine.startInto(state, WatchTag::GETDEVCONFIG));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(signals_.text(), "");
    EXPECT_EQ(logged(kEntry), "Error|Weak pointer is NULL.");

    // The state takes its watch data in the constructor, so the null case needs a state and a
    // machine of its own.
    WatchMachine other;
    auto *noData = other.add(new GetDeviceConfigState(QSharedPointer<WatchData>()), WatchTag::GETDEVCONFIG);
    SignalRecorder recorded(noData);
    log.clear();
    ASSERT_TRUE(other.startInto(noData, WatchTag::GETDEVCONFIG));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(recorded.text(), "");
    EXPECT_EQ(logged(kEntry), "Error|Shared pointer is NULL.");
    EXPECT_EQ(server.requestCount("/config.json"), 0);
}
