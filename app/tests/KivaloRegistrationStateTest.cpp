#include "ConfigService.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "JoinKivaloRequest.h"
#include "KivaloRegistrationState.h"
#include "PostedEvents.h"
#include "QNetworkReplyWrapper.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include "settingsprotobufs.pb.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = HttpServer::Step;

namespace {

const QString kPrefsFile = QStringLiteral("0x00f20000");
const QString kSettings = QStringLiteral("0x00850000");
// Three parts split by colons: token and secret end up in the preferences, and the third goes into
// the page address as auth.
const QByteArray kTokenReply = "TokR1:SecR2:AuthR3";

// A small settings document, enough for the state to find and read its file.
QByteArray settingsFile()
{
    return QJsonDocument(QJsonObject { { "version", 1 }, { "values", QJsonObject { { "1", 1 } } } })
        .toJson(QJsonDocument::Compact);
}

// Stands in for the desktop's browser: keeps every address it is handed.
class Browser : public QObject
{
    Q_OBJECT

public:
    Browser()
    {
        // Qt calls the handler by its name, so open has to stay a slot with this spelling.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The handler is registered for the whole process, so it has to go with this object.
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// A registration state whose preferences cannot be serialised.
class UnserialisableRegistration : public KivaloRegistrationState
{
public:
    using KivaloRegistrationState::KivaloRegistrationState;

protected:
    // Drives the error path at the end of a join, after the server has answered well.
    bool serialise(const Preferences &, QByteArray &) const override { return false; }
};

// The account join against a local HTTPS server: tokens travel only encrypted.
class KivaloRegistrationStateTest : public WorkflowTest
{
protected:
    KivaloRegistrationStateTest()
    {
        ConfigService::setDefaultCaCertificates();
        trust = std::make_unique<TestSupport::ScopedTestCaTrust>();
        // Delays and retries are set to zero so that a failed request is reported at once instead
        // of being repeated.
        QNetworkReplyWrapper::setResendDelaySecs(0);
        // A first TLS connection is slow under the sanitizers.
        ConfigService::setTimeoutSeconds(TestSupport::waitBound() / 1000);
        // waitBound() is in milliseconds and the service wants seconds, hence the division above.
        INetworkRequest::setRetryCountDefault(0);
        ConfigService::setNumNetworkRetries(0);
        writePrefs("[App]\nPalloURL=prod\nPreferencesTokenKey=A1B2C3D4E5F6\n"
                   "[Environment]\nRenvikRegistrationPollSecs=1\n");
        // Gives the machine a way out of the state, which leave() takes; the tests that enter
        // twice add the way back from here.
        elsewhere = machine.leaveTo(state);
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kSettings, settingsFile());
        watchData->seedFitnessDeviceInfo(device());
        *configUrl = url("/config.json");
        server.answer("/config.json", configuration());
        server.answer("/token", Reply(200, kTokenReply));
        // A 200 here ends the polling and completes the join; a test that needs the page to stay
        // open answers 404 instead.
        server.answer("/prefs", Reply(200, "{}").contentType("application/json"));
    }
    // These settings are static and outlive the fixture, so they are put back for the tests that
    // follow: two from the values saved below, the other two to fixed numbers.
    ~KivaloRegistrationStateTest() override
    {
        QNetworkReplyWrapper::setResendDelaySecs(resendDelay);
        ConfigService::setTimeoutSeconds(10);
        INetworkRequest::setRetryCountDefault(retryDefault);
        ConfigService::setNumNetworkRetries(5);
    }

    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }

    // The state's own configuration; the page address already carries a query item.
    Reply configuration() const
    {
        // The three addresses are filled in by a single arg call, so a percent sign inside one
        // address is not taken for the next placeholder.
        const QString document = QStringLiteral("{\"service:device_token\": \"%1\", \"service:user_register\": \"%2\","
                                                " \"service:user_prefs\": \"%3\"}")
                                     .arg(url("/token"), url("/register?from=app"), url("/prefs"));
        return Reply(200, document.toUtf8()).contentType("application/json");
    }

    // False if the machine does not get into the state or if no signal comes within the bound.
    bool enterAndWait()
    {
        return machine.startInto(state, WatchTag::REGISTRATION) && waitSignal();
    }
    // Returns at once when a signal has already been recorded, so names must be cleared before
    // waiting for a second round.
    bool waitSignal()
    {
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    // Held by pointer so that the constructor can create it after the default certificates are
    // set.
    std::unique_ptr<TestSupport::ScopedTestCaTrust> trust;
    HttpServer server { TestSupport::TestCertificates::instance().leaf() };
    Browser browser;
    QSharedPointer<QString> configUrl { new QString };
    WatchMachine machine;
    // Built from configUrl, watchData and view and owned through machine, so it must be declared
    // after configUrl and machine and before the recorder that listens to it.
    KivaloRegistrationState *state
        = machine.add(new KivaloRegistrationState(configUrl, watchData, view), WatchTag::REGISTRATION);
    SignalRecorder signals_ { state };
    HandlerState *elsewhere = nullptr;

private:
    // Member initialisers run before the constructor's body, so this and the next line catch the
    // values from before the body overwrites them.
    int resendDelay = QNetworkReplyWrapper::resendDelaySecs();
    int retryDefault = INetworkRequest::getRetryCountDefault();
};

} // namespace

TEST_F(KivaloRegistrationStateTest, aNewWatchGetsNamedPreferencesWithTheUrlThenTheTokensOnTheWatch)
{
    // Without stored preferences the state has to make new ones, which is where the default watch
    // name below comes from.
    ASSERT_FALSE(storedPreferences());
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "RegistrationComplete");
    EXPECT_EQ(server.requestCount("/token"), 1);

    // Asked for at once, without waiting for the watch.
    ASSERT_EQ(view->requestsOf(Request::Write), QStringList { kPrefsFile });
    const Preferences written = parsed(view->lastWrite);
    EXPECT_EQ(written.GetWatchName(), "Marlek GPS Watch");
    EXPECT_EQ(written.getConfigUrl(), url("/config.json"));
    QString token;
    QString secret;
    written.GetKivaloTokens(token, secret);
    EXPECT_EQ(token, "TokR1");
    EXPECT_EQ(secret, "SecR2");
    // The watch data holds the same.
    ASSERT_TRUE(storedPreferences());
    // Compares the parsed bytes of the write with the watch data, so the two copies cannot drift
    // apart unnoticed.
    EXPECT_TRUE(*storedPreferences() == written);

    EXPECT_EQ(logged("KivaloRegistrationState::onEntry"),
        "Information|Get ConfigService for registration - " + url("/config.json").toStdString());
    EXPECT_EQ(logged("KivaloRegistrationState::onReadSettings"), "Information|Found settings file on watch");
    EXPECT_EQ(logged("KivaloRegistrationState::onStartRegistration"), "Information|Starting registration");
}

// The query carries the auth part of the token reply, which must reach the browser but not the
// log.
TEST_F(KivaloRegistrationStateTest, thePageLogLeavesOutTheQueryThatTheBrowserGetsWhole)
{
    ASSERT_TRUE(enterAndWait());
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl page = browser.opened.first();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), url("/register"));
    EXPECT_TRUE(page.query().contains("auth=AuthR3")) << page.toString().toStdString();
    // The address in the configuration already has a query, so auth must be added to from=app and
    // not replace it.
    EXPECT_TRUE(page.query().contains("from=app"));
    EXPECT_EQ(logged("KivaloRegistrationState::onShowWebPage"),
        "Information|Opening web page - " + url("/register").toStdString());
    // Searches the whole log, not just the line of the page.
    EXPECT_EQ(log.lines().filter("AuthR3"), QStringList());
}

TEST_F(KivaloRegistrationStateTest, eitherOrderOfConfigurationAndSettingsStartsOneRegistration)
{
    // Settings first: the configuration answer waits.
    server.script("/config.json", { Step::answer(configuration()).delayed(TestSupport::waitBound()) });
    ASSERT_TRUE(machine.startInto(state, WatchTag::REGISTRATION));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !log.linesOf("KivaloRegistrationState::onReadSettings").isEmpty(); },
        TestSupport::waitBound()));
    // Released only once it is there, or the release would miss it.
    ASSERT_TRUE(server.waitForRequests("/config.json", 1));
    // The settings alone must not start the registration.
    EXPECT_TRUE(log.linesOf("KivaloRegistrationState::onStartRegistration").isEmpty());
    server.releaseHolds();
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "RegistrationComplete");
    EXPECT_EQ(server.requestCount("/token"), 1);
    EXPECT_EQ(log.linesOf("KivaloRegistrationState::onStartRegistration").size(), 1);

    // The configuration first: the settings wait.
    ASSERT_TRUE(machine.leave());
    // A second entry needs an edge back, as startInto was used for the first one.
    machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
    // Resets the count, so that one token request below means one in this round.
    server.clearRequests();
    server.answer("/config.json", configuration());
    log.clear();
    // Left in place, the first RegistrationComplete would end the next waitSignal at once.
    signals_.names.clear();
    // Must be set before the entry, or the file list would already be answered; announceFiles
    // releases it.
    view->holdRequests(Request::List);
    emit machine.commands.start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !log.linesOf("ProcessConfigServiceReply::onConfigServiceReply").isEmpty(); },
        TestSupport::waitBound()));
    EXPECT_TRUE(log.linesOf("KivaloRegistrationState::onStartRegistration").isEmpty());
    EXPECT_EQ(server.requestCount("/token"), 0);
    view->announceFiles();
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "RegistrationComplete");
    EXPECT_EQ(server.requestCount("/token"), 1);
    EXPECT_EQ(log.linesOf("KivaloRegistrationState::onStartRegistration").size(), 1);
}

TEST_F(KivaloRegistrationStateTest, aGolfWatchHasAutoOpenOffUntilTheTokensSwitchItOn)
{
    watchData->seedFitnessDeviceInfo(device(2011));
    Preferences prefs = preferences("Fairway");
    // Switched on beforehand, so the false seen after entry shows that the state turned it off for
    // this device.
    prefs.SetKivaloAutoOpen(true);
    watchData->seedPreferences(prefs);
    // The settings wait, so the registration waits with them.
    view->holdRequests(Request::List);
    ASSERT_TRUE(machine.startInto(state, WatchTag::REGISTRATION));
    // Entry has stored the configuration address and the switch, but no token has come yet. After
    // the join the same switch reads true in the written preferences, while the name Fairway is
    // kept.
    EXPECT_FALSE(storedPreferences()->OpenKivaloActivityUrl());
    EXPECT_EQ(storedPreferences()->getConfigUrl(), url("/config.json"));
    view->announceFiles();
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(signals_.text(), "RegistrationComplete");
    const Preferences written = parsed(view->lastWrite);
    EXPECT_EQ(written.GetWatchName(), "Fairway");
    EXPECT_TRUE(written.OpenKivaloActivityUrl());
}

TEST_F(KivaloRegistrationStateTest, aMundroWatchMetForTheFirstTimeIsAFitnessTracker)
{
    using protobuf::http::settings::SettingsV1;
    // Uses a simulated watch in place of the fake view, as this device keeps its settings in a
    // protobuf file instead of JSON.
    TestSupport::SimulatedWatch watch;
    SettingsV1 stored;
    stored.mutable_system()->set_firsttimeusecompleted(true);
    const std::string storedBytes = stored.SerializeAsString();
    // The length is passed on because serialised bytes may contain zeros, at which a plain C
    // string would end.
    watch.putFile("settingsSync", QByteArray(storedBytes.data(), int(storedBytes.size())));
    ASSERT_TRUE(watch.plugIn("{}", TestSupport::waitBound()));
    watchData->seedFitnessDeviceInfo(device(3001));
    WatchMachine road;
    auto *band = road.add(new KivaloRegistrationState(configUrl, watchData, watch.view), WatchTag::REGISTRATION);
    SignalRecorder recorded(band);
    ASSERT_TRUE(road.startInto(band, WatchTag::REGISTRATION));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(recorded.text(), "RegistrationComplete");
    ASSERT_TRUE(storedPreferences());
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Fitness Tracker");
    // The signal does not wait for the write to finish, so the file gets its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holds(kPrefsFile); }, TestSupport::waitBound()));
    EXPECT_EQ(parsed(watch.file(kPrefsFile)).GetWatchName(), "Fitness Tracker");
}

TEST_F(KivaloRegistrationStateTest, aFailedConfigurationIsATryResetUnlessTheUrlIsTheDefault)
{
    // The address differs from the configured default here, so a reset to the default is still
    // worth trying.
    server.answer("/config.json", 500, "broken");
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "ConfigTryReset");

    // Makes the failing address the default itself. The same failure then leaves nothing to reset
    // to and must end in ConfigFail.
    SystemConfig::SetPalloURL(url("/config.json"));
    ASSERT_TRUE(machine.leave());
    machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
    signals_.names.clear();
    emit machine.commands.start();
    ASSERT_TRUE(waitSignal());
    // Gives a late second signal the chance to arrive before the text is compared.
    TestSupport::deliverPostedEvents();
    // Once: the reply kept across entries was disconnected when the state was left.
    EXPECT_EQ(signals_.text(), "ConfigFail");
    EXPECT_EQ(server.requestCount("/token"), 0);
}

TEST_F(KivaloRegistrationStateTest, leavingWhileThePageIsOpenCancelsTheJoinWithoutASignal)
{
    // The preferences answer keeps failing, so the join goes on polling and the state does not
    // finish by itself.
    server.answer("/prefs", 404, "not yet");
    ASSERT_TRUE(machine.startInto(state, WatchTag::REGISTRATION));
    ASSERT_TRUE(server.waitForRequests("/prefs", 1));
    auto *join = state->findChild<JoinKivaloRequest *>();
    ASSERT_TRUE(join);
    // The first request may be seen by the server before its answer is handled, so polling is
    // waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([join] { return join->isPolling(); }, TestSupport::waitBound()));
    ASSERT_TRUE(machine.leave());
    // Leaving stops the join but does not delete it at once, so the pointer can still be asked.
    EXPECT_FALSE(join->isPolling());
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::CancelRegistration").size(), 1);
    // The tokens are kept; they reach the watch only with a completed registration.
    ASSERT_TRUE(storedPreferences());
    QString token;
    QString secret;
    storedPreferences()->GetKivaloTokens(token, secret);
    EXPECT_EQ(token, "TokR1");
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
}

TEST_F(KivaloRegistrationStateTest, settingsFailuresEndTheStateBeforeAnyRegistration)
{
    const struct
    {
        const char *name;
        bool hasFile;
        const char *signal;
    } cases[] = { { "no settings file", false, "NoSettings" }, { "read fails", true, "WatchError" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Each case gets a new view, so files and failures of the case before do not leak in. The
        // fixture's own state still holds the old view, which is why a new machine and state are
        // built below.
        view.reset(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        if (c.hasFile) {
            view->putFile(kSettings, settingsFile());
            view->failRequests(Request::Read, 4, kSettings);
        }
        WatchMachine road;
        auto *registration = road.add(new KivaloRegistrationState(configUrl, watchData, view), WatchTag::REGISTRATION);
        SignalRecorder recorded(registration);
        ASSERT_TRUE(road.startInto(registration, WatchTag::REGISTRATION));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), c.signal);
        // A file that exists but cannot be read must not be logged as missing; that case ends in
        // WatchError instead.
        EXPECT_EQ(logged("KivaloRegistrationState::onNoSettings"),
            c.hasFile ? "" : "Information|No settings file on watch");
        EXPECT_TRUE(log.linesOf("KivaloRegistrationState::onStartRegistration").isEmpty());
    }
}

TEST_F(KivaloRegistrationStateTest, preferencesThatCannotBeSerialisedAreNotWritten)
{
    WatchMachine road;
    // Runs the normal road up to the end of the join; only the last step, turning the preferences
    // into bytes, fails.
    auto *registration = road.add(new UnserialisableRegistration(configUrl, watchData, view), WatchTag::REGISTRATION);
    SignalRecorder recorded(registration);
    ASSERT_TRUE(road.startInto(registration, WatchTag::REGISTRATION));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(recorded.text(), "RegistrationError");
    // The failure has to stop the write altogether, so the watch keeps the file it had.
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_EQ(logged("KivaloRegistrationState::onKivaloRegistrationComplete"), "Error|Failed to serialise preferences");
}

#include "KivaloRegistrationStateTest.moc"
