/*
 * Drives ProcessWatchNameState through a WatchMachine with a fake session view and checks what the
 * name reported by a watch sets off. The fixture serves a configuration over HTTP, stores the prod
 * URL as the watch's own and switches an exporter on, so a test starts from a configured watch on
 * prod. process() enters the state, answers its name request and waits for the first signal. The
 * tests then compare that signal with the stored and written preferences, the application's
 * environment, the requests that reached the view and the log lines. Tests that hold the write
 * back enter the state themselves, because no signal would end the wait in process().
 */
#include "ConfigService.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ProcessWatchNameState.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kPrefsFile = QStringLiteral("0x00f20000");
const char kConfigUrl[] = "ProcessWatchNameState::getReregisterConfigUrl";
const char kReregister[] = "ProcessWatchNameState::reregisterWatch";

class ProcessWatchNameStateTest : public WorkflowTest
{
protected:
    ProcessWatchNameStateTest()
    {
        writePrefs("[App]\nPalloURL=prod\nPreferencesTokenKey=A1B2C3D4E5F6\n");
        machine.leaveTo(state);
        view->setAnswering(FakeSessionView::Answering::Queued);
        QObject::connect(state, &HandlerState::requestInformation, &context,
            [this](const QJsonObject &asked) { requests << asked; });
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Harbour"));
        // The environments' URLs come with the configuration's defaults; this service has
        // none for eval.
        server.answer("/config.json",
            Reply(200, R"({"orvane_config": {"config_service_eval": ""}})").contentType("application/json"));
        // The strong reference keeps the service alive for value(), which the tests call
        // throughout.
        service = watchData->getConfigService().toStrongRef();
        EXPECT_TRUE(service);
        // The spy is connected before the request goes out, so the reply cannot be missed.
        QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
        service->getConfiguration(server.url("/config.json").toString());
        EXPECT_TRUE(replied.wait(TestSupport::waitBound()));
        EXPECT_TRUE(watchData->isConfigured());
        // Read only after the reply: the served JSON sets just the eval entry, so this URL comes
        // from the defaults.
        prod = value("config_service_prod");
        EXPECT_FALSE(prod.isEmpty());
        storedPreferences()->setConfigUrl(prod);
        // An account's watch: its account export is on.
        storedPreferences()->SaveKivaloTokens(QStringLiteral("Tok"), QStringLiteral("Sec"));
        // Proves the exporter was on beforehand; otherwise finding it off after a move would show
        // nothing.
        EXPECT_TRUE(storedPreferences()->isExporterEnabled(Preferences::KivaloExporter));
    }

    QString value(const char *key) const { return service->getConfigValue(QString::fromLatin1(key)); }

    // Enters, answers the name request with `answer` and waits for the state's signal.
    bool process(const QJsonValue &answer)
    {
        // ASSERT macros need a void function, so a failed entry is returned and the callers assert
        // on the result.
        if (!machine.startInto(state, WatchTag::PROCESSWATCHNAME))
            return false;
        // The whole list is compared, so a second request or an additional key fails as well.
        EXPECT_EQ(requests, (QList<QJsonObject> { QJsonObject { { "watchName", 1 } } }));
        state->onInformationResponse(QJsonObject { { "watchName", answer } });
        // False means the time ran out. Recorded names are not cleared first, so a second call in
        // the same test would return at once on the old signal.
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    HttpServer server;
    QSharedPointer<ConfigService> service;
    QString prod;
    // Receiver of the requestInformation connection; destroying it ends the connection.
    QObject context;
    QList<QJsonObject> requests;
    WatchMachine machine;
    // Members are initialised in declaration order, so machine has to stand above state, and state
    // above the recorder that listens to it.
    ProcessWatchNameState *state = machine.add(new ProcessWatchNameState(view, watchData), WatchTag::PROCESSWATCHNAME);
    SignalRecorder signals_ { state };
};

// One name that moves the watch, with the configuration entry and environment it must lead to.
struct MoveCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and made of characters
    // that are valid in an identifier.
    const char *test;
    const char *name;
    // The beta digit; none for a whole name.
    const char *beta;
    // Configuration key of the expected URL; for a beta row its value is a template containing %1.
    const char *key;
    // What SystemConfig::GetPalloURL() must return after the move.
    const char *environment;
};

class ProcessWatchNameMoves : public ProcessWatchNameStateTest, public ::testing::WithParamInterface<MoveCase>
{
};

} // namespace

// Follows a complete move: the lookup finds a URL other than the stored one, the environment
// changes, and the preferences file is written back with the new URL.
TEST_P(ProcessWatchNameMoves, aReregistrationNameMovesTheWatchAndTheApplication)
{
    const MoveCase &c = GetParam();
    QString url = value(c.key);
    ASSERT_FALSE(url.isEmpty());
    // An empty string stands for no digit, so the test looks at the first character and not at the
    // pointer.
    if (*c.beta) {
        ASSERT_TRUE(url.contains("%1")) << url.toStdString();
        // For BLO-KWAF-DUFE3 the 3 takes the place of %1 in the config_service_prod_beta value.
        url.replace("%1", c.beta);
    }
    ASSERT_TRUE(process(QString::fromLatin1(c.name)));
    EXPECT_EQ(signals_.text(), "ReregisteredWatch");
    EXPECT_EQ(SystemConfig::GetPalloURL(), c.environment);
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kPrefsFile });
    // Parsed from the bytes the view received, so this checks the file as sent and not just the
    // copy in memory.
    const Preferences written = parsed(view->contents.value(kPrefsFile));
    EXPECT_EQ(written.getConfigUrl(), url);
    // The watch keeps its stored name; the command name it reported must not end up in the file.
    EXPECT_EQ(written.GetWatchName(), "Harbour");
    EXPECT_FALSE(written.isExporterEnabled(Preferences::KivaloExporter));
    EXPECT_EQ(storedPreferences()->getConfigUrl(), url);

    // The two-argument arg() fills both places in one pass, so a percent sign inside the URL is
    // not taken for another place marker.
    const QString registered = *c.beta ? QStringLiteral("Register to BETA%1 (%2)").arg(c.beta, url)
                                       : QStringLiteral("Register to %1").arg(url);
    EXPECT_EQ(lines(log.linesOf(kConfigUrl)),
        lines({ QStringLiteral("Information|Get config url for name: ") + c.name, "Information|" + registered }));
    EXPECT_EQ(lines(log.linesOf(kReregister)),
        lines({ "Information|SYSTEST-1: Update config url: " + url,
            QStringLiteral("Information|Change env to: ") + c.environment }));
    EXPECT_EQ(lines(log.linesOf("ProcessWatchNameState::onEntry")), "Information|Request watch name");
    EXPECT_EQ(lines(log.linesOf("ProcessWatchNameState::onInformationResponse")),
        std::string("Information|Process : ") + c.name);
    EXPECT_EQ(lines(log.linesOf("ProcessWatchNameState::writePreferences")), "Information|Write preferences file");
}

// The environment keeps everything after DUFE in lower case, while the URL takes only the digit:
// BLO-MUZY-DUFEXy5 gives test-betaxy5 and a URL with 5. BLOVANTE-DUFE7 shares the prod beta entry
// with BLO-KWAF-DUFE3 but yields beta7, without the prod prefix.
INSTANTIATE_TEST_SUITE_P(Names, ProcessWatchNameMoves,
    ::testing::Values(MoveCase { "test", "BLOVANTE-MUZY", "", "config_service_test", "test" },
        MoveCase { "preprod", "BLOVANTE-HOLKAWN", "", "config_service_preprod", "preprod" },
        MoveCase { "prodBeta", "BLO-KWAF-DUFE3", "3", "config_service_prod_beta", "prod-beta3" },
        MoveCase { "beta", "BLOVANTE-DUFE7", "7", "config_service_prod_beta", "beta7" },
        MoveCase { "testBetaLowerCasedRest", "BLO-MUZY-DUFEXy5", "5", "config_service_test_beta", "test-betaxy5" },
        MoveCase { "preprodBeta", "BLO-HOLKAW-DUFE0", "0", "config_service_preprod_beta", "preprd-beta0" }),
    [](const ::testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.test); });

// The name resolves to the URL already stored, so the state stops before any change: no write, and
// the exporter stays on.
TEST_F(ProcessWatchNameStateTest, aWatchAlreadyOnTheEnvironmentKeepsEverything)
{
    ASSERT_TRUE(process(QStringLiteral("BLOVANTE-KWAF")));
    EXPECT_EQ(signals_.text(), "NameProcessed");
    EXPECT_EQ(logged(kReregister), "Information|SYSTEST-1: Watch already using: " + prod.toStdString());
    EXPECT_EQ(SystemConfig::GetPalloURL(), "prod");
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_TRUE(storedPreferences()->isExporterEnabled(Preferences::KivaloExporter));
}

TEST_F(ProcessWatchNameStateTest, namesThatAreNoMoveLeaveByTheirOwnSignal)
{
    // Matching is exact: lower case, a trailing space or an extra digit makes a name ordinary. A
    // beta name has to end in a digit, so DUFE alone and DUFEx are refused. The two commands leave
    // without a line from the URL lookup.
    const struct
    {
        // A JSON value and not a string, so that the number 42 can be sent as a name too.
        QJsonValue name;
        const char *signal;
        // The last line of the URL lookup; empty when there is none.
        const char *lookup;
        // The command's own (empty) line.
        const char *command = nullptr;
    } cases[] = {
        { "KLAPNOVUM-STRAYF", "DeregisterWatch", "", "ProcessWatchNameState::deregisterWatch" },
        { "BLOVANTE-QUIRPZ", "RegisterCustomConfig", "", "ProcessWatchNameState::customRegisterWatch" },
        { "BLO-MUZY-DUFE", "NameProcessed", "Information|Invalid BETA name: BLO-MUZY-DUFE" },
        { "BLO-KWAF-DUFEx", "NameProcessed", "Information|Invalid BETA name: BLO-KWAF-DUFEx" },
        { "blovante-kwaf", "NameProcessed", "Information|Name not special => no config change" },
        { "BLOVANTE-KWAF2", "NameProcessed", "Information|Name not special => no config change" },
        { "KLAPNOVUM-STRAYF ", "NameProcessed", "Information|Name not special => no config change" },
        { "Harbour", "NameProcessed", "Information|Name not special => no config change" },
        { 42, "NameProcessed", "Information|Name not special => no config change" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toVariant().toString().toStdString());
        log.clear();
        requests.clear();
        signals_.names.clear();
        // Each case gets its own machine, state and recorder, so a signal from an earlier case
        // cannot satisfy the wait.
        WatchMachine road;
        auto *named = road.add(new ProcessWatchNameState(view, watchData), WatchTag::PROCESSWATCHNAME);
        SignalRecorder recorded(named);
        ASSERT_TRUE(road.startInto(named, WatchTag::PROCESSWATCHNAME));
        named->onInformationResponse(QJsonObject { { "watchName", c.name } });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        // The wait ends at the first signal; running the posted events brings out a second signal
        // or a late request before the checks.
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(recorded.text(), c.signal);
        const QStringList lookup = log.linesOf(kConfigUrl);
        EXPECT_EQ(lookup.isEmpty() ? std::string() : lookup.last().toStdString(), c.lookup);
        EXPECT_TRUE(log.linesOf(kReregister).isEmpty());
        // These checks also keep the cases independent, since all of them share the one set of
        // preferences and the one environment.
        EXPECT_EQ(SystemConfig::GetPalloURL(), "prod");
        EXPECT_TRUE(view->requests.isEmpty());
        EXPECT_EQ(storedPreferences()->getConfigUrl(), prod);
        if (c.command) {
            EXPECT_EQ(logged(c.command), "Information|");
        }
    }
}

// The new URL and environment are set before the write is answered, so a failed write leaves both
// in place.
TEST_F(ProcessWatchNameStateTest, aFailedWriteIsAPreferenceErrorWithTheEnvironmentAlreadyChanged)
{
    view->failRequests(Request::Write, 5, kPrefsFile);
    ASSERT_TRUE(process(QStringLiteral("BLOVANTE-MUZY")));
    EXPECT_EQ(signals_.text(), "PreferenceError");
    // Nothing is rolled back.
    EXPECT_EQ(SystemConfig::GetPalloURL(), "test");
    EXPECT_EQ(storedPreferences()->getConfigUrl(), value("config_service_test"));
}

TEST_F(ProcessWatchNameStateTest, anEnvironmentWithoutAConfiguredUrlIsNoMove)
{
    ASSERT_TRUE(value("config_service_eval").isEmpty());
    ASSERT_TRUE(process(QStringLiteral("BLOVANTE-JIXO")));
    EXPECT_EQ(signals_.text(), "NameProcessed");
    // The second line shows that the name was recognised; it is the empty URL that turns the move
    // into NameProcessed.
    EXPECT_EQ(lines(log.linesOf(kConfigUrl)), "Information|Get config url for name: BLOVANTE-JIXO\nInformation|Register to ");
    EXPECT_TRUE(log.linesOf(kReregister).isEmpty());
    EXPECT_EQ(SystemConfig::GetPalloURL(), "prod");
    EXPECT_TRUE(view->requests.isEmpty());
}

TEST_F(ProcessWatchNameStateTest, anUnplugDuringTheWriteIsADisconnect)
{
    // The held write gets no answer, which keeps the state waiting while the cable is pulled.
    view->holdRequests(Request::Write, kPrefsFile);
    ASSERT_TRUE(machine.startInto(state, WatchTag::PROCESSWATCHNAME));
    state->onInformationResponse(QJsonObject { { "watchName", "BLOVANTE-MUZY" } });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view->requestsOf(Request::Write).isEmpty(); }, TestSupport::waitBound()));
    // Nothing may have been signalled yet, or the disconnect below could not be put down to the
    // unplug.
    EXPECT_TRUE(signals_.names.isEmpty());
    view->unplug();
    EXPECT_EQ(signals_.text(), "SessionDisconnected");
}

TEST_F(ProcessWatchNameStateTest, aWriteAnsweredAfterTheStateWasLeftReachesNothing)
{
    view->holdRequests(Request::Write, kPrefsFile);
    ASSERT_TRUE(machine.startInto(state, WatchTag::PROCESSWATCHNAME));
    state->onInformationResponse(QJsonObject { { "watchName", "BLOVANTE-MUZY" } });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view->requestsOf(Request::Write).isEmpty(); }, TestSupport::waitBound()));
    // Left while the write is still open, so both the confirmation and the unplug come too late.
    ASSERT_TRUE(machine.leave());
    TestSupport::deliverPostedEvents();
    view->confirmWrite(kPrefsFile);
    view->unplug();
    // A queued signal would arrive only now; without this the check could pass too early.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
}
