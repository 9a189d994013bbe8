/*
 * Runs GetKivaloSettingsState from entry to its final signal, with a fake or simulated watch on
 * one side and a local HTTPS server on the other. The state reads the watch's settings, requests
 * the account profile with the tokens from the stored preferences, merges the answer and writes
 * the settings back; a REST watch's settings also pass through the sync service. The fixture
 * shortens process-wide network delays and retries, and puts them back afterwards. The device must
 * be seeded before configure() fetches the configuration, and the files and server answers must be
 * in place before the state is entered.
 */
#include "ConfigService.h"
#include "GetKivaloSettingsState.h"
#include "GetUserRequestKivalo.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "Locales.h"
#include "PostedEvents.h"
#include "QNetworkReplyWrapper.h"
#include "SettingsHandler.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// The settings file that is read at the start and written back at the end; the scripted read and
// write failures are tied to it.
const QString kSettings = QStringLiteral("0x00850000");

// A REST watch's tunnel answer to a request it refused with `status`.
QByteArray restRefusal(int status)
{
    // Each mutable_ call creates its nested message if it is not there yet, so this one chain
    // builds the whole envelope around the response.
    protobuf::http::HttpMessage answer;
    auto *response = answer.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(static_cast<protobuf::http::HttpMessage::StatusType>(status));
    // The size is passed along because serialised protobuf bytes may contain zeros, at which a
    // plain C string would end.
    const std::string bytes = answer.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}
const char kToken[] = "Tok7Watch";

// A settings file of the watch settings library with first use done.
QByteArray settingsFile()
{
    return QJsonDocument(QJsonObject { { "version", 1 }, { "values", QJsonObject { { "1", 1 } } } })
        .toJson(QJsonDocument::Compact);
}

// The account's profile as the service answers it.
QByteArray profileReply(bool anonymous, int heightCm = 181)
{
    // The height goes out in metres: 181 becomes 1.81. The consent is inserted without quotes so
    // that it is a JSON boolean, and the locale is taken from the running Locales instance.
    return QStringLiteral(R"({"locale": "%1", "user_prefs": {"anonymous_upload_enabled": %2},
        "user_metrics": {"height_metres": %3}})")
        .arg(Locales::instance().getLocale(), anonymous ? "true" : "false", QString::number(heightCm / 100.0))
        .toUtf8();
}

// The account requests go to a local HTTPS server: tokens travel only encrypted.
class GetKivaloSettingsStateTest : public WorkflowTest
{
protected:
    // Everything set through a static call here outlives the test, so the destructor has to undo
    // it. The private members have already saved the old values, since member initialisers run
    // before this body.
    GetKivaloSettingsStateTest()
    {
        ConfigService::setDefaultCaCertificates();
        // Must be in place before configure() below, which makes the first encrypted request to
        // the local server.
        trust = std::make_unique<TestSupport::ScopedTestCaTrust>();
        QNetworkReplyWrapper::setResendDelaySecs(0);
        // A first TLS connection is slow under the sanitizers.
        ConfigService::setTimeoutSeconds(TestSupport::waitBound() / 1000);
        // No retries by default, so a scripted failure is reported after one attempt instead of
        // being repeated until the wait runs out.
        INetworkRequest::setRetryCountDefault(0);
        GetUserRequestKivalo::SetRetryAttempts(0);
        GetUserRequestKivalo::SetRetryGapSeconds(0);
        // The bound is in milliseconds and the timeout in seconds, so the integer division drops
        // any remainder; a bound under 1000 would give 0.
        GetUserRequestKivalo::SetTimeoutSecs(TestSupport::waitBound() / 1000);
        writePrefs("[App]\nPreferencesTokenKey=A1B2C3D4E5F6\n");
        machine.leaveTo(state);
        // That signal tells about the wait, not about an outcome. If it were recorded, every wait
        // for a non-empty list of names would end too early.
        signals_.ignore(QStringLiteral("waitingForService"));
        view->setAnswering(FakeSessionView::Answering::Queued);

        watchData->seedFitnessDeviceInfo(device());
        Preferences prefs = preferences("Harbour");
        // The state takes its account tokens from the preferences, so they must be saved before
        // these are seeded; kToken is the one counted on the server later.
        prefs.SaveKivaloTokens(QString::fromLatin1(kToken), QStringLiteral("Sec7Watch"));
        watchData->seedPreferences(prefs);
        // The configuration names the two services the state calls: the account profile and the
        // settings sync.
        const QByteArray document = "{\"service:user_prefs\": \"" + url("/prefs") + "\", \"service:setting_sync\": \""
            + url("/sync") + "\"}";
        server.answer("/config.json", Reply(200, document).contentType("application/json"));
        configure();
    }
    ~GetKivaloSettingsStateTest() override
    {
        QNetworkReplyWrapper::setResendDelaySecs(resendDelay);
        ConfigService::setTimeoutSeconds(10);
        INetworkRequest::setRetryCountDefault(retryDefault);
        GetUserRequestKivalo::SetRetryAttempts(userRetries);
        GetUserRequestKivalo::SetRetryGapSeconds(userGap);
        GetUserRequestKivalo::SetTimeoutSecs(userTimeout);
    }

    // The watch's own configuration service, fetched again after the device changed.
    void configure()
    {
        // Holding a strong reference keeps the service alive for the test, which also hands it on
        // as a weak one.
        service = watchData->getConfigService().toStrongRef();
        // A failed assertion returns from this method and not from the caller, so a test goes on
        // after it, already marked as failed.
        ASSERT_TRUE(service);
        // The spy is attached before the request is made, so the reply cannot slip past it.
        QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
        service->getConfiguration(url("/config.json"));
        EXPECT_TRUE(replied.wait(TestSupport::waitBound()));
        EXPECT_TRUE(watchData->isConfigured());
    }

    QByteArray url(const char *path) const { return server.url(QString::fromLatin1(path)).toString().toUtf8(); }

    // False means either that the state was not entered or that no outcome came within the bound.
    bool enterAndWait()
    {
        return machine.startInto(state, WatchTag::GETKIVALOSETTINGS)
            && QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    // The profile requests that carried this token.
    int requestsWithToken(const char *token) const
    {
        int count = 0;
        // The token is matched together with its quotes, so a token that merely contains this one
        // is not counted: looking for Tok7 would not match a header with "Tok7Watch".
        for (const TestSupport::RecordedRequest &request : server.requests("/prefs"))
            count += request.header("Authorization").contains(QByteArray("\"") + token + "\"") ? 1 : 0;
        return count;
    }

    std::unique_ptr<TestSupport::ScopedTestCaTrust> trust;
    // Initialised before the constructor body runs, which is why url() can already be used there
    // to build the configuration document.
    HttpServer server { TestSupport::TestCertificates::instance().leaf() };
    QSharedPointer<ConfigService> service;
    WatchMachine machine;
    GetKivaloSettingsState *state = machine.add(new GetKivaloSettingsState(view, watchData), WatchTag::GETKIVALOSETTINGS);
    SignalRecorder signals_ { state };

private:
    // These read the current values while the members are being initialised, before the
    // constructor body overwrites them. Assigning them inside that body, after the setters, would
    // save the test's own values.
    int resendDelay = QNetworkReplyWrapper::resendDelaySecs();
    int retryDefault = INetworkRequest::getRetryCountDefault();
    int userRetries = GetUserRequestKivalo::retryAttempts();
    int userGap = GetUserRequestKivalo::retryGapSeconds();
    int userTimeout = GetUserRequestKivalo::timeoutSecs();
};

} // namespace

TEST_F(GetKivaloSettingsStateTest, theAccountProfileIsWrittenIntoTheWatchSettings)
{
    view->putFile(kSettings, settingsFile());
    server.answer("/prefs", Reply(200, profileReply(true)).contentType("application/json"));
    // The recorder ignores this signal, so it gets a spy of its own.
    QSignalSpy waiting(state, &GetKivaloSettingsState::waitingForService);
    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(signals_.text(), "Done");
    // The wait for the service is told while the request runs, and its end once answered.
    ASSERT_EQ(waiting.count(), 2);
    EXPECT_TRUE(waiting.at(0).at(0).toBool());
    EXPECT_FALSE(waiting.at(1).at(0).toBool());
    EXPECT_TRUE(watchData->getSendAnonymousData());
    EXPECT_EQ(requestsWithToken(kToken), 1);
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kSettings });
    // The file is taken from the fake watch after the write, so what is checked is what the watch
    // holds in the end.
    const QJsonObject profile
        = QJsonDocument::fromJson(view->contents.value(kSettings)).object().value("profile").toObject();
    // 181 cm was sent as 1.81 metres and is stored as 1810 millimetres.
    EXPECT_EQ(profile.value("heightMm").toInt(), 1810);
    EXPECT_EQ(profile.value("anonymousUpload").toBool(), true);

    EXPECT_EQ(logged("GetKivaloSettingsState::onEntry"), "Information|Read current device settings");
    EXPECT_EQ(logged("GetKivaloSettingsState::onReadSettings"), "Information|Got device settings => Request server settings");
    EXPECT_EQ(logged("GetKivaloSettingsState::onKivaloSettingsRetrieved"), "Information|Update device settings");
    EXPECT_EQ(logged("GetKivaloSettingsState::onWittenSettings"), "Information|Updated Settings => done");
}

TEST_F(GetKivaloSettingsStateTest, eachFailureLeavesByItsSignalWithItsLine)
{
    // Each script prepares the watch and the server for one way to fail. The signal alone is not
    // enough to tell the rows apart, as a failed read and a failed write share WatchError, so the
    // logging method and its line are compared as well.
    const struct
    {
        const char *name;
        std::function<void(FakeSessionView &, HttpServer &)> script;
        const char *signal;
        const char *category;
        const char *line;
        // The watch's product: 2017 has a REST interface.
        unsigned int product = 2012;
    } cases[] = {
        { "unknown tokens",
            [](FakeSessionView &v, HttpServer &s) {
                v.putFile(kSettings, settingsFile());
                // A 404 means that the service does not know the tokens and leads to
                // NotRegistered; the 500 in the next row is a failure of the service and leads to
                // NetworkError.
                s.answer("/prefs", 404, "no such tokens");
            },
            "NotRegistered", "GetKivaloSettingsState::onKivaloSettingsMissing", "Information|Kivalo user not found" },
        { "service fails",
            [](FakeSessionView &v, HttpServer &s) {
                v.putFile(kSettings, settingsFile());
                s.answer("/prefs", 500, "broken");
            },
            "NetworkError", "GetKivaloSettingsState::onKivaloSettingsFailure", "Error|Error getting Kivalo settings" },
        { "read fails",
            [](FakeSessionView &v, HttpServer &) {
                v.putFile(kSettings, settingsFile());
                // The profile is requested after the watch's settings were read, so this row needs
                // no answer from the server.
                v.failRequests(Request::Read, 4, kSettings);
            },
            "WatchError", "GetKivaloSettingsState::onWatchError", "Error|Error updating Settings" },
        { "write fails",
            [](FakeSessionView &v, HttpServer &s) {
                v.putFile(kSettings, settingsFile());
                v.failRequests(Request::Write, 5, kSettings);
                // The server is shared by all rows, so this replaces the 500 set above; without a
                // good profile the run would end before it reached the write.
                s.answer("/prefs", Reply(200, profileReply(false)).contentType("application/json"));
            },
            "WatchError", "GetKivaloSettingsState::onWatchError", "Error|Error updating Settings" },
        { "settings the library does not know",
            [](FakeSessionView &v, HttpServer &) { v.putFile(kSettings, "not ours"); }, "WatchResponseError",
            "GetKivaloSettingsState::onResponseWatchError", "Error|Error, watch rejected settings changes" },
        { "no settings file", [](FakeSessionView &, HttpServer &) {}, "NoSettings", "GetKivaloSettingsState::onNoSettings",
            "Error|No settings file" },
        // It answered, and refused: not a watch that stopped answering.
        { "a REST watch refuses the read",
            [](FakeSessionView &v, HttpServer &) { v.answerRestWith(SettingsHandler::settingsUrl(), restRefusal(500)); },
            "WatchRefused", "GetKivaloSettingsState::onWatchError", "Error|Error updating Settings", 2017 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A fresh fake for each row, since files and scripted failures stay with the view they
        // were set on.
        view.reset(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        c.script(*view, server);
        // Nothing sets the product back, so a row with another product affects the rows after it.
        // The REST row therefore has to stay last.
        if (c.product != 2012)
            watchData->seedFitnessDeviceInfo(device(c.product));
        WatchMachine road;
        auto *settings = road.add(new GetKivaloSettingsState(view, watchData), WatchTag::GETKIVALOSETTINGS);
        SignalRecorder recorded(settings);
        recorded.ignore(QStringLiteral("waitingForService"));
        ASSERT_TRUE(road.startInto(settings, WatchTag::GETKIVALOSETTINGS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        // Lets anything still posted arrive before the comparison, so a second signal after the
        // first would show up in the text.
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(logged(c.category), c.line);
        // None of these failures may be reported as a finished update.
        EXPECT_TRUE(log.linesOf("GetKivaloSettingsState::onWittenSettings").isEmpty());
    }
}

TEST_F(GetKivaloSettingsStateTest, theConsentIsStoredBeforeTheWriteEvenWhenTheWriteFails)
{
    // Both values are run, so the result cannot come from a default that happens to match.
    for (const bool anonymous : { false, true }) {
        SCOPED_TRACE(anonymous);
        view.reset(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kSettings, settingsFile());
        view->failRequests(Request::Write, 5, kSettings);
        server.answer("/prefs", Reply(200, profileReply(anonymous)).contentType("application/json"));
        // Starts from the opposite of what the profile says, so the final value can be right only
        // if the state changed it.
        watchData->setSendAnonymousData(!anonymous);
        WatchMachine road;
        auto *settings = road.add(new GetKivaloSettingsState(view, watchData), WatchTag::GETKIVALOSETTINGS);
        SignalRecorder recorded(settings);
        recorded.ignore(QStringLiteral("waitingForService"));
        ASSERT_TRUE(road.startInto(settings, WatchTag::GETKIVALOSETTINGS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), "WatchError");
        // The write was tried and refused, which places the failure after the profile had been
        // received.
        EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kSettings });
        EXPECT_EQ(watchData->getSendAnonymousData(), anonymous);
    }
}

TEST_F(GetKivaloSettingsStateTest, theBarStartsAtZeroAndFollowsTheTimeToAHundred)
{
    view->putFile(kSettings, settingsFile());
    // The request is held without an answer, so time is the only thing that can move the bar.
    server.script("/prefs", { HttpServer::Step::hang() });
    QList<int> shown;
    // Declared after the list, so it is destroyed first and takes the connection with it; the
    // lambda cannot write to a list that is gone.
    QObject context;
    QObject::connect(state, &HandlerState::progress, &context, [&] { shown << state->getProgress(); });
    ASSERT_EQ(state->getProgress(), 0);
    QElapsedTimer clock;
    // Started before the entry, so the measured time includes the whole run of the bar.
    clock.start();
    ASSERT_TRUE(machine.startInto(state, WatchTag::GETKIVALOSETTINGS));
    // Reported although it was 0 already.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return state->getProgress() == 100; }, TestSupport::waitBound()));
    const qint64 elapsed = clock.elapsed();
    // A lower limit only: the bar has to take its time, while a slow machine may take longer
    // without failing the test.
    EXPECT_GE(elapsed, 4000);
    // It never goes down.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.size(), 3);
    // A full bar does not end the state; the request is still open and no outcome is signalled.
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_EQ(server.requestCount("/prefs"), 1);
    ASSERT_TRUE(machine.leave());
    // Released after the state was left, so the held answer arrives too late and must not produce
    // a signal.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(signals_.names.isEmpty());
}

TEST_F(GetKivaloSettingsStateTest, leavingWhileTheProfileRequestWaitsToRetryEndsIt)
{
    // Overrides the fixture's zero retries and zero gap, so there is a second between two attempts
    // in which to leave. The fixture's destructor restores both.
    GetUserRequestKivalo::SetRetryAttempts(1);
    GetUserRequestKivalo::SetRetryGapSeconds(1);
    view->putFile(kSettings, settingsFile());
    // A connection closed before any answer: the kind of failure that is asked again later.
    server.script("/prefs", { HttpServer::Step::truncateAndClose(Reply(200, "never"), 0) });
    ASSERT_TRUE(machine.startInto(state, WatchTag::GETKIVALOSETTINGS));
    // Both lines are needed: the first shows that the settings were read and the profile
    // requested, the second that the failed request is now waiting for its next attempt.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !log.linesOf("GetKivaloSettingsState::onReadSettings").isEmpty()
                                                 && !log.linesOf("GetUserRequestKivalo::retryQuery").isEmpty(); },
        TestSupport::waitBound()));
    // The exact number does not matter, only that it does not grow once the state has been left.
    const int before = requestsWithToken(kToken);
    ASSERT_GE(before, 1);
    ASSERT_TRUE(machine.leave());

    // A request of the same kind started now retries after the state's would have.
    GetUserRequestKivalo control(service.toWeakRef(), QStringLiteral("Other7"), QStringLiteral("OtherSec"), QByteArray());
    // This request starts later with the same gap, so by the time it has failed for good, the
    // state's own retry would have been due.
    QSignalSpy controlFailed(&control, &GetUserRequestKivalo::kivaloUserFailure);
    control.GetUserProfile();
    ASSERT_TRUE(controlFailed.wait(TestSupport::waitBound()));
    // More than one request with the other token shows that retries really took place in that
    // time; otherwise the unchanged count below would prove nothing.
    ASSERT_GT(requestsWithToken("Other7"), 1);
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(requestsWithToken(kToken), before);
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_TRUE(log.linesOf("GetKivaloSettingsState::onKivaloSettingsFailure").isEmpty());
}

TEST_F(GetKivaloSettingsStateTest, aRestWatchsSettingsGoThroughTheSyncAndItsAnswerBackToTheWatch)
{
    using protobuf::http::HttpMessage;
    using protobuf::http::settings::SettingsV1;
    // Passes the size explicitly, for the same reason as in restRefusal.
    const auto bytesOf = [](const SettingsV1 &settings) {
        const std::string text = settings.SerializeAsString();
        return QByteArray(text.data(), int(text.size()));
    };
    // Has a view of its own, which is handed to the state below in place of the fixture's fake.
    TestSupport::SimulatedWatch watch;
    SettingsV1 stored;
    stored.mutable_system()->set_firsttimeusecompleted(true);
    watch.putFile("settingsSync", bytesOf(stored));
    ASSERT_TRUE(watch.plugIn("{}", TestSupport::waitBound()));
    // A cardio watch with a REST interface.
    watchData->seedFitnessDeviceInfo(device(2019));
    // The constructor configured the service for another device, so it has to be fetched and
    // configured again for this one.
    configure();
    // Differs from the watch's document in the language alone, so finding that language in the
    // final write shows that it came from the sync answer.
    SettingsV1 synced = stored;
    synced.mutable_system()->set_language(protobuf::http::HttpTypes_LanguageType_LANGUAGE_EN_GB);
    server.answer("/prefs", Reply(200, profileReply(false)).contentType("application/json"));
    // 409: the service's document replaces the watch's.
    server.answer("/sync", Reply(409, bytesOf(synced)).contentType("application/octet-stream"));

    WatchMachine road;
    auto *settings = road.add(new GetKivaloSettingsState(watch.view, watchData), WatchTag::GETKIVALOSETTINGS);
    SignalRecorder recorded(settings);
    recorded.ignore(QStringLiteral("waitingForService"));
    ASSERT_TRUE(road.startInto(settings, WatchTag::GETKIVALOSETTINGS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(recorded.text(), "Done");

    const QList<TestSupport::RecordedRequest> uploads = server.requests("/sync");
    // Checked before indexing; an empty list would make uploads[0] invalid.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].method, "POST");
    // The watch's own document, as the settings library streams it.
    EXPECT_FALSE(uploads[0].body.isEmpty());
    EXPECT_EQ(server.requestCount("/prefs"), 1);
    // The watch keeps the last tunnel request it was given: the settings written back.
    const QByteArray put = watch.file("0x00890000");
    HttpMessage message;
    ASSERT_TRUE(message.ParseFromArray(put.constData(), put.size()));
    // Guards the index below: with no wrapper it would be -1.
    ASSERT_GE(message.wrapper_size(), 1);
    // A message may hold several wrappers, and the request of interest is the last one.
    const HttpMessage::Request &request = message.wrapper(message.wrapper_size() - 1).packet().contents().request();
    EXPECT_EQ(request.method(), HttpMessage::HTTP_METHOD_PUT);
    EXPECT_EQ(request.GetExtension(SettingsV1::request).system().language(), protobuf::http::HttpTypes_LanguageType_LANGUAGE_EN_GB);
}
