/*
 * Runs ConfigService against a local scripted HTTP server and checks what it stores, sends, logs
 * and reports. In most cases the server is given an answer for a path, a service is created,
 * fetch() waits for its reply, and the returned outcome is compared with the server's request
 * count and the log. Attempt count, time-out, re-send count, test time and the memory of busy
 * services are shared by the whole process, so cases that change them within a run set them back
 * where later steps depend on it. Preferences are written before the service that is to read them.
 */
#include "ConfigServiceTestSupport.h"
#include "FitnessDeviceInfo.h"
#include "INetworkAccessManager.h"
#include "QNetworkReplyWrapper.h"
#include "RequestFailure.h"
#include "ServiceBusy.h"
#include "ServiceKeys.h"
#include "ScopedTimeZone.h"
#include "Time.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QtTest>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// It leaves out upload_request_limit_mb on purpose, so a read of that key shows the default 10.
// The {LOCALE} in the URL is filled in when the URL is asked for.
const QByteArray document = R"({"service:activity_upload": "https://up.example/{LOCALE}", "env": "prod"})";

Reply json(const QByteArray &body)
{
    return Reply(200, body).contentType("application/json");
}

TEST_F(ConfigServiceTest, successfulFetchConfiguresAndAnswersFromTheDocument)
{
    server.answer("/config.json", json(document));
    auto service = appService();
    // Defaults are readable before any fetch, while the service still counts as not configured.
    EXPECT_EQ(service->getConfigValue(CSKey::upload_request_limit_mb), "10");
    EXPECT_FALSE(service->isConfigured());

    const Outcome outcome = fetch(*service, server.url("/config.json"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.reports.isEmpty());
    EXPECT_TRUE(service->isConfigured());
    EXPECT_FALSE(service->isChecking());
    EXPECT_EQ(service->getConfigUrl(), server.url("/config.json").toString());
    // The placeholder takes the lower-case form of the locale, as the request does.
    EXPECT_EQ(service->getServiceUrl(CSKey::activity_upload), "https://up.example/en_gb");
    EXPECT_EQ(service->getConfigValue(CSKey::upload_request_limit_mb), "10");
    EXPECT_EQ(server.requestCount("/config.json"), 1);
    EXPECT_TRUE(log.linesOf("ConfigService::finished").contains("Information|Reply OK"));
}

TEST_F(ConfigServiceTest, noOpCallsEmitNothingAndTheRunningFetchDecides)
{
    // The 300 ms delay keeps the first fetch running while the second call comes in.
    server.script("/slow", { HttpServer::Step::answer(json(document)).delayed(300) });
    auto service = appService();
    QSignalSpy replies(service.get(), &ConfigService::configServiceReply);
    service->getConfiguration(server.url("/slow").toString());
    ASSERT_TRUE(service->isChecking());
    service->getConfiguration(server.url("/other").toString());
    EXPECT_TRUE(log.linesOf("ConfigService::getConfiguration").contains("Information|Check already in progress"));
    ASSERT_TRUE(replies.wait(TestSupport::waitBound()));
    EXPECT_EQ(replies.count(), 1);
    EXPECT_EQ(service->getConfigUrl(), server.url("/slow").toString());

    // A finished fetch of the same URL is not repeated: no request goes out and no reply signal
    // follows, so a caller must not wait for one here.
    service->getConfiguration(server.url("/slow").toString());
    EXPECT_TRUE(log.linesOf("ConfigService::getConfiguration").contains("Information|Same URL. Nothing to do"));
    EXPECT_FALSE(service->isChecking());
    EXPECT_EQ(server.requestCount("/other"), 0);
    EXPECT_EQ(server.requestCount("/slow"), 1);

    // A fetch waiting to retry (its connection was closed) refuses new work too.
    QNetworkReplyWrapper::setResendCount(0);
    server.script("/failing", { HttpServer::Step::truncateAndClose(TestSupport::Reply(200, "never"), 0) });
    auto waiting = appService();
    QSignalSpy waitingReplies(waiting.get(), &ConfigService::configServiceReply);
    waiting->getConfiguration(server.url("/failing").toString());
    ASSERT_TRUE(server.waitForRequests("/failing", 1));
    // Nothing is emitted when a retry is scheduled, so the log line is the sign that the service
    // is between two attempts. The \"2 to go\" are what is left of three attempts after the first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.linesOf("ConfigService::onConfigReply")
                .contains("Information|Schedule RETRY download of config (2 to go)");
        },
        TestSupport::waitBound()))
        << log.lines().join('\n').toStdString();
    QNetworkReplyWrapper::setResendCount(3);
    // The service has no request running at this moment, yet it must still refuse the new URL. The
    // unchanged count of one request for /slow at the end proves it.
    waiting->getConfiguration(server.url("/slow").toString());
    ASSERT_TRUE(waitingReplies.wait(TestSupport::waitBound()));
    EXPECT_EQ(waitingReplies.count(), 1);
    // The first service's spy still stands at one, so its repeated call for the same URL stayed
    // silent throughout.
    EXPECT_EQ(replies.count(), 1);
    EXPECT_EQ(server.requestCount("/slow"), 1);
}

TEST_F(ConfigServiceTest, precedenceIsTopLevelDefaultsOrvaneConfigThenSectionConfig)
{
    // Sources are listed in the test's name from weakest to strongest. A top-level 50 loses to the
    // default 10, a 50 in orvane_config beats that default, and a 7 in the [Config] section beats
    // both.
    const struct
    {
        const char *name;
        QByteArray body;
        QByteArray prefs;
        const char *expected;
    } cases[] = {
        { "top level", R"({"upload_request_limit_mb": "50"})", "", "10" },
        { "orvane_config", R"({"upload_request_limit_mb": "40", "orvane_config": {"upload_request_limit_mb": "50"}})", "",
            "50" },
        { "section Config over the top level", R"({"upload_request_limit_mb": "50"})",
            "[Config]\nupload_request_limit_mb=7\n", "7" },
        { "section Config over orvane_config", R"({"orvane_config": {"upload_request_limit_mb": "50"}})",
            "[Config]\nupload_request_limit_mb=7\n", "7" },
    };
    int path = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        writePrefs(each.prefs);
        const QString at = QStringLiteral("/precedence%1").arg(++path);
        server.answer(at, json(each.body));
        auto service = appService();
        ASSERT_TRUE(fetch(*service, server.url(at)).ok);
        EXPECT_EQ(service->getConfigValue(CSKey::upload_request_limit_mb), each.expected);
    }
}

TEST_F(ConfigServiceTest, orvaneConfigWritesPrefsButTopLevelColonNamesStayInTheConfiguration)
{
    // Inside orvane_config a name with a colon becomes a preference, while one without becomes a
    // configuration value. The same kind of name at the top level is left as a plain key. The
    // lower-case \"proxy:Port\" is there to show that the refusal ignores case.
    server.answer("/config.json", json(R"({
        "App:TopLevel": "stays",
        "service:activity_upload": "https://up.example/",
        "orvane_config": {
            "App:LogLevel": "3",
            "a:b:c": "deep",
            "plain": "value",
            "number": 5,
            "object": {"x": "y"},
            "Proxy:Hostname": "evil.example",
            "proxy:Port": "8080",
            "Environment:ActivityHomePath": "/elsewhere",
            "Environment:ClearDefaultCaCertificates": "1",
            "App:PalloURL": "https://evil.example/config.json",
            "App:PlaylistFolderRoot": "/elsewhere"
        }
    })"));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/config.json")).ok);

    QString value;
    EXPECT_TRUE(SystemConfig::getKeyValue("App", "LogLevel", value));
    EXPECT_EQ(value, "3");
    // The split is at the last colon: \"a:b:c\" becomes section \"a:b\" with key \"c\".
    EXPECT_TRUE(SystemConfig::getKeyValue("a:b", "c", value));
    EXPECT_EQ(value, "deep");
    EXPECT_EQ(service->getConfigValue("plain"), "value");
    // A member of orvane_config that is no string, such as the number 5, reads as empty.
    EXPECT_EQ(service->getConfigValue("number"), "");
    EXPECT_EQ(service->getConfigValue("App:LogLevel"), "");
    EXPECT_EQ(service->getConfigValue("App:TopLevel"), "stays");
    EXPECT_FALSE(SystemConfig::getKeyValue("App", "TopLevel", value));
    EXPECT_EQ(service->getConfigValue(CSKey::activity_upload), "https://up.example/");

    const QByteArray prefs = this->prefs();
    // Each piece stands for a refused entry: \"evil\" covers the host name and the URL,
    // \"elsewhere\" both folders. The certificate setting is looked for by its name, since its
    // value 1 could occur anywhere.
    for (const char *refused : { "evil", "8080", "elsewhere", "ClearDefaultCaCertificates" })
        EXPECT_FALSE(prefs.contains(refused)) << refused << "\n" << prefs.toStdString();
    const QStringList merge = log.linesOf("ConfigService::parseOrvaneConfig");
    for (const char *line : { "Warning|Refused pref Proxy Hostname from service", "Warning|Refused pref proxy Port from service",
             "Warning|Refused pref Environment ActivityHomePath from service",
             "Warning|Refused pref Environment ClearDefaultCaCertificates from service",
             "Warning|Refused pref App PalloURL from service", "Warning|Refused pref App PlaylistFolderRoot from service",
             "Information|Setting pref App LogLevel to 3", "Information|Setting pref a:b c to deep",
             "Information|Adding config plain = value" })
        EXPECT_TRUE(merge.contains(line)) << line;
}

TEST_F(ConfigServiceTest, mergedSecretsAreMaskedInEveryLineThatShowsThem)
{
    // The [Config] section is merged and logged too, so it supplies one secret name and one
    // ordinary name of its own.
    writePrefs("[Config]\nProxyPassword=from-prefs-pw\nretries=4\n");
    server.answer("/config.json", json(R"({
        "orvane_config": {
            "App:RegistrationClientKey": "client-key-value",
            "App:PreferencesTokenKey": "token-key-value",
            "accountPassword": "account-pw",
            "App:LogLevel": "3",
            "plain": "value"
        }
    })"));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/config.json")).ok);
    // Masking concerns the log alone: the service and the preferences must hold the real values,
    // or later requests would use asterisks.
    EXPECT_EQ(service->getConfigValue("accountPassword"), "account-pw");
    EXPECT_EQ(service->getConfigValue("ProxyPassword"), "from-prefs-pw");
    QString stored;
    EXPECT_TRUE(SystemConfig::getKeyValue("App", "RegistrationClientKey", stored));
    EXPECT_EQ(stored, "client-key-value");

    const QStringList merge = log.linesOf("ConfigService::parseOrvaneConfig");
    for (const char *line : { "Information|Setting pref App RegistrationClientKey to ***",
             "Information|Setting pref App PreferencesTokenKey to ***", "Information|Adding config accountPassword = ***",
             "Information|Use Config pref value ProxyPassword = ***", "Information|Setting pref App LogLevel to 3",
             "Information|Adding config plain = value", "Information|Use Config pref value retries = 4" })
        EXPECT_TRUE(merge.contains(line)) << line;
    // The reply's body is logged too, with the same values masked.
    const QStringList shown = log.lines();
    EXPECT_FALSE(log.linesOf("ConfigService::onConfigReply").filter("\"accountPassword\": \"***\"").isEmpty());
    // Every line logged so far is searched, not just those of the merge, so a new log line that
    // shows one of these values fails the case.
    for (const char *secret : { "client-key-value", "token-key-value", "account-pw", "from-prefs-pw" })
        EXPECT_TRUE(shown.filter(secret).isEmpty()) << secret << "\n" << shown.join('\n').toStdString();
}

// Lifts loggableBody() to public so that it can be called on plain text, without a server or a
// service.
class LoggedBody : public ConfigService
{
public:
    using ConfigService::loggableBody;
};

TEST(ConfigServiceBody, theLoggedBodyMasksTheValuesOfSecretNamesOnly)
{
    const struct
    {
        const char *name;
        const char *body;
        const char *shown;
    } cases[] = {
        { "plain members", R"({"env": "prod", "n": 3})", R"({"env": "prod", "n": 3})" },
        { "a secret's string", R"({"accountPassword": "pw", "env": "prod"})", R"({"accountPassword": "***", "env": "prod"})" },
        { "the key of a section name decides", R"({"App:RegistrationClientKey":"k","Auth:Timeout":"30"})",
            R"({"App:RegistrationClientKey":"***","Auth:Timeout":"30"})" },
        { "nested objects", R"({"orvane_config": {"App:PreferencesTokenKey" : "t", "plain": "p"}})",
            R"({"orvane_config": {"App:PreferencesTokenKey" : "***", "plain": "p"}})" },
        { "a secret's number or literal", R"({"sessionId": 1234, "authOn": true})", R"({"sessionId": ***, "authOn": ***})" },
        { "escaped quotes inside a value", R"({"token": "a\"b", "x": "y"})", R"({"token": "***", "x": "y"})" },
        { "an escaped name", R"({"pass\u0077ord": "pw"})", R"({"pass\u0077ord": "***"})" },
        { "a secret's object is shown by its own names",
            R"({"auth": {"user": "u", "pwd": "p"}, "tokens": ["a"]})", R"({"auth": {"user": "u", "pwd": "***"}, "tokens": ["a"]})" },
        { "comments, quotes in them included", "{/* \"x */ \"password\" /* \" */ : // \"\n \"pw\"}",
            "{/* \"x */ \"password\" /* \" */ : // \"\n \"***\"}" },
        { "a name among values", R"(["password", ":", "pw"])", R"(["password", ":", "pw"])" },
        { "broken JSON", R"({"password": "pw", "token": "unterminated)", R"({"password": "***", "token": "***")" },
        { "not JSON", "<html>password: pw</html>", "<html>password: pw</html>" },
        { "empty", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoggedBody::loggableBody(QString::fromUtf8(c.body)), QString::fromUtf8(c.shown));
    }
}

// The report says, for a person, that the service did not answer in time.
TEST_F(ConfigServiceTest, silentServerGetsEveryAttemptRightAfterTheLastTimeOut)
{
    const EnglishTexts english;
    server.script("/silent", { HttpServer::Step::hang() });
    // Built by hand because the report must name a watch: the MUID given here is expected back as
    // the report's first column.
    auto service = std::make_unique<ConfigService>(
        ConfigService::Params("3.3.9", FitnessDeviceInfo(L"MUID-7"), "en_GB", 3), nullptr);
    QSignalSpy uploadErrors(service.get(), &ConfigService::uploadError);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> timedOutAt;
    // Notes the moment of each time-out, so that the gaps between attempts can be measured further
    // down.
    QObject::connect(service.get(), &ConfigService::uploadError, [&] { timedOutAt.append(clock.elapsed()); });

    const Outcome outcome = fetch(*service, server.url("/silent"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.ok);
    // Three attempts give three uploadError signals but a single report, which is made when the
    // last one has failed.
    EXPECT_EQ(outcome.reports,
        (QList<QList<QVariant>> { { "MUID-7", 27, "", "the service did not answer in time." } }));
    ASSERT_TRUE(server.waitForRequests("/silent", 3));
    EXPECT_EQ(server.requestCount("/silent"), 3);
    EXPECT_EQ(uploadErrors.count(), 3);
    // Every attempt has its own whole time-out (coarse timers may fire up to 5 % early).
    ASSERT_EQ(timedOutAt.size(), 3);
    for (int i = 1; i < timedOutAt.size(); ++i)
        EXPECT_GE(timedOutAt[i] - timedOutAt[i - 1], 940);
    EXPECT_EQ(uploadErrors.first().first().toString(), "Request timedout");
    // Three time-outs with two retries in between. After a time-out the next attempt starts at
    // once, so the line for a scheduled retry must not appear.
    EXPECT_EQ(log.linesOf("ConfigService::onRequestTimedout"),
        (QStringList { "Information|Request timedout", "Information|RETRY download of config", "Information|Request timedout",
            "Information|RETRY download of config", "Information|Request timedout" }));
    EXPECT_TRUE(log.linesOf("ConfigService::onConfigReply").filter("Schedule RETRY").isEmpty());
    EXPECT_FALSE(service->isChecking());
    EXPECT_FALSE(service->configServiceUnavailable());
}

TEST_F(ConfigServiceTest, anyAttemptCountBelowTwoMakesOneAttempt)
{
    server.answer("/broken", 500, "broken");
    for (int count : { 1, 0, -3 }) {
        SCOPED_TRACE(count);
        // The same path serves all three rounds, so the count has to start from zero each time.
        server.clearRequests();
        // With 0 or a negative count the service must still ask once and reply; a caller waiting
        // for the signal would otherwise wait in vain.
        ConfigService::setNumNetworkRetries(count);
        auto service = appService();
        const Outcome outcome = fetch(*service, server.url("/broken"));
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(server.requestCount("/broken"), 1);
    }
}

TEST_F(ConfigServiceTest, aResendStretchesTheTimeOutOfLaterAttempts)
{
    ConfigService::setNumNetworkRetries(2);
    // The first request is cut off after 20 bytes and sent again within the same attempt. The
    // later requests get the hanging step, so both attempts end by time-out.
    server.script("/resent", { HttpServer::Step::truncateAndClose(Reply(200, QByteArray(500, 'x')), 20),
                                 HttpServer::Step::hang() });
    auto service = appService();
    QElapsedTimer clock;
    clock.start();
    QList<qint64> timedOutAt;
    QObject::connect(service.get(), &ConfigService::uploadError, [&] { timedOutAt.append(clock.elapsed()); });

    const Outcome outcome = fetch(*service, server.url("/resent"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.ok);
    // Two attempts make three requests: the first one, its re-send, and that of the second
    // attempt.
    EXPECT_EQ(server.requestCount("/resent"), 3);
    // The second attempt waits (1 s re-send delay + 1 s time-out), not the plain 1 s.
    ASSERT_EQ(timedOutAt.size(), 2);
    // 1900 ms is the expected 2 s less the 5 % by which a coarse timer may fire early.
    EXPECT_GE(timedOutAt[1] - timedOutAt[0], 1900);
}

TEST_F(ConfigServiceTest, aStallAfterTheFirstBytesTimesOutAndRetries)
{
    // The first step begins its answer after 300 ms and then stops, so bytes have arrived when the
    // time-out strikes. The second step lets the retry succeed.
    server.script("/stall", { HttpServer::Step::stall(json(QByteArray(2000, ' ')), 10).delayed(300),
                                HttpServer::Step::answer(json(document)) });
    auto service = appService();
    QSignalSpy uploadErrors(service.get(), &ConfigService::uploadError);
    const Outcome outcome = fetch(*service, server.url("/stall"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(server.requestCount("/stall"), 2);
    EXPECT_EQ(uploadErrors.first().first().toString(), "Request timedout");
    // The server still holds the stalled connection; it is let go before the case ends.
    server.releaseHolds();
}

TEST_F(ConfigServiceTest, serviceUnavailableEndsAtOnceWithItsRetryTime)
{
    const struct
    {
        const char *path;
        QByteArray retryAfter;
        int seconds;
    } cases[] = { { "/busy120", "120", 120 }, { "/busy", QByteArray(), -1 } };
    // The case without a Retry-After header expects -1, which tells a caller that the service is
    // unavailable for an unknown time. A 0 would read as \"try again now\".
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        server.unavailable(each.path, each.retryAfter);
        auto service = appService();
        const Outcome outcome = fetch(*service, server.url(each.path));
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(service->configServiceUnavailable());
        EXPECT_EQ(service->configServiceRetryTime(), each.seconds);
        EXPECT_EQ(server.requestCount(each.path), 1);
        ASSERT_EQ(outcome.reports.size(), 1);
        EXPECT_EQ(outcome.reports.first().at(1).toInt(), 9);
        // 403 is Qt's QNetworkReply::ServiceUnavailableError, not an HTTP status; the status is
        // the 503 in brackets.
        EXPECT_TRUE(outcome.reports.first().at(2).toString().startsWith("Error 403 (HTTP=503)"));
        // The memory of busy services outlives the service object. Without this the next round
        // could be turned away before it asks the server.
        ServiceBusy::forgetAll();
    }
    EXPECT_TRUE(log.linesOf("ConfigService::onConfigReply").contains("Information|HTTP 503 Retry-After Header: 120, Time: 120"));
}

// A busy answer with its time, a 503's or a 429's, is asked once: the fetch ends at once with
// that answer's time for the caller, the report names it, and the service is asked nothing more
// before it, however many attempts the fetch had left.
TEST_F(ConfigServiceTest, aBusyAnswerWithItsTimeIsAskedOnceAndNamesThatTime)
{
    const EnglishTexts english;
    // The expected text holds a time of day, so the zone is fixed to make it the same on every
    // machine.
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 start = QDateTime(QDate(2025, 12, 16), QTime(19, 26, 30), Qt::UTC).toSecsSinceEpoch();
    const struct
    {
        const char *path;
        int status;
    } cases[] = { { "/too-many", 429 }, { "/unavailable", 503 } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        // Sets the clock by hand, so that the named time and the remaining seconds can be given
        // exactly, without waiting.
        Util::Time::setTestTimeNow(Util::Time(start, 0));
        // 19:36:30, named as the minute after.
        const QString named = "the service is busy until " + RequestFailure::timeAt(start + 600) + ".";
        EXPECT_TRUE(RequestFailure::timeAt(start + 600).startsWith("19:37")) << named.toStdString();
        server.answer(each.path, TestSupport::Reply(each.status, "busy").header("Retry-After", "600"));
        auto service = appService();
        const Outcome outcome = fetch(*service, server.url(each.path));
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(server.requestCount(each.path), 1);
        EXPECT_TRUE(service->configServiceUnavailable());
        EXPECT_EQ(service->configServiceRetryTime(), 600);
        ASSERT_EQ(outcome.reports.size(), 1);
        EXPECT_EQ(outcome.reports.first().at(3).toString(), named);

        // Fetched again a minute later: the service is not asked, and the time is the first's.
        Util::Time::setTestTimeNow(Util::Time(start + 60, 0));
        // A new service object shares the memory of the busy answer. Of the 600 s, 60 have passed,
        // which leaves 540, while the named time stays the same because it is a fixed moment.
        auto again = appService();
        const Outcome second = fetch(*again, server.url(each.path));
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(server.requestCount(each.path), 1);
        EXPECT_TRUE(again->configServiceUnavailable());
        EXPECT_EQ(again->configServiceRetryTime(), 540);
        ASSERT_EQ(second.reports.size(), 1);
        EXPECT_EQ(second.reports.first().at(3).toString(), named);
        ServiceBusy::forgetAll();
    }
    // The test time applies to the whole process; later cases need the real clock again.
    Util::Time::clearTestTime();
}

// The service's answer is its answer: asked again it would say the same. A connection that
// failed before any answer is tried again after the time-out.
TEST_F(ConfigServiceTest, serverErrorIsReportedAsKind9WithoutRetryAndAFailedConnectionIsRetried)
{
    const EnglishTexts english;
    // Re-sends below the service's own retries are switched off, so that each attempt makes one
    // request and the count of 3 is the number of attempts.
    QNetworkReplyWrapper::setResendCount(0);
    server.script("/closed", { HttpServer::Step::truncateAndClose(TestSupport::Reply(200, "never"), 0) });
    auto closed = appService();
    // Allows three times the usual wait, since three attempts and the pauses between them have to
    // fit in.
    EXPECT_FALSE(fetch(*closed, server.url("/closed"), 3 * TestSupport::waitBound()).ok);
    EXPECT_EQ(server.requestCount("/closed"), 3);
    EXPECT_TRUE(log.linesOf("ConfigService::onConfigReply").contains("Information|Schedule RETRY download of config (2 to go)"));
    QNetworkReplyWrapper::setResendCount(3);

    // Separates the log of the two halves; the lines of the closed connection are not to be
    // mistaken for those of the server error.
    log.clear();
    server.answer("/error", 500, "broken");
    auto service = std::make_unique<ConfigService>(
        ConfigService::Params("3.3.9", FitnessDeviceInfo(L"MUID-9"), "en_GB", 3), nullptr);
    QSignalSpy uploadErrors(service.get(), &ConfigService::uploadError);
    const Outcome outcome = fetch(*service, server.url("/error"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(server.requestCount("/error"), 1);
    ASSERT_EQ(outcome.reports.size(), 1);
    EXPECT_EQ(outcome.reports.first().at(0).toString(), "MUID-9");
    EXPECT_EQ(outcome.reports.first().at(1).toInt(), 9);
    // 401 is Qt's QNetworkReply::InternalServerError. It has nothing to do with HTTP's 401, and
    // the real status stands in the brackets.
    EXPECT_TRUE(outcome.reports.first().at(2).toString().startsWith("Error 401 (HTTP=500)"));
    EXPECT_EQ(outcome.reports.first().at(3).toString(), "the service met a problem of its own.");
    EXPECT_EQ(uploadErrors.first().first().toString(), "Upload error = 401");
    EXPECT_EQ(uploadErrors.count(), 1);
    EXPECT_FALSE(service->configServiceUnavailable());
}

TEST_F(ConfigServiceTest, documentThatIsNoJsonObjectIsKind2WithoutRetry)
{
    const struct
    {
        const char *path;
        QByteArray body;
        // The report's details, as the log shows them.
        QString details;
    } cases[] = {
        { "/html", "<html>maintenance</html>", "<html>maintenance</html>" },
        { "/array", "[1, 2]", "[1, 2]" },
        { "/empty", "", "" },
        { "/truncated", R"({"accountPassword": "pw", "plain": "p)", R"({"accountPassword": "***", "plain": "p)" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        server.answer(each.path, 200, each.body);
        auto service = appService();
        log.clear();
        const Outcome outcome = fetch(*service, server.url(each.path));
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.reports,
            (QList<QList<QVariant>> { { "", 2, each.details, RequestFailure::unreadableAnswer().text() } }));
        EXPECT_TRUE(log.linesOf("ConfigService::onConfigReply").contains("Information|Failed to parse reply: " + each.details));
        EXPECT_EQ(server.requestCount(each.path), 1);
        // A body that could not be parsed must leave the defaults in force.
        EXPECT_EQ(service->getConfigValue(CSKey::upload_request_limit_mb), "10");
    }
}

TEST_F(ConfigServiceTest, commentsInTheDocumentParse)
{
    // Standard JSON has no comments, yet the service accepts both the line form and the block
    // form, before the object and inside it.
    server.answer("/commented", json("// the service's own note\n{ /* inline */ \"plain\": \"yes\" }"));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/commented")).ok);
    EXPECT_EQ(service->getConfigValue("plain"), "yes");
}

TEST_F(ConfigServiceTest, serverTimeDiffComesFromTheDateHeader)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        const char *path;
        QDateTime date;
        int low;
        int high;
    } cases[] = {
        { "/ahead", now.addSecs(3600), 3598, 3601 },
        { "/nodate", QDateTime(), 0, 0 },
        { "/far", QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), 0, 0 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path);
        Reply reply = json(document);
        // An invalid date stands for an answer without the header, so none is set.
        if (each.date.isValid())
            reply.date(each.date);
        server.answer(each.path, reply);
        auto service = appService();
        ASSERT_TRUE(fetch(*service, server.url(each.path)).ok);
        EXPECT_GE(service->getServerTimeDiff(), each.low);
        EXPECT_LE(service->getServerTimeDiff(), each.high);
    }
}

TEST_F(ConfigServiceTest, queryItemsFollowTheUrlsOwnInOrder)
{
    writePrefs("[Environment]\nUserProgram=beta\n");
    server.answer("/watch", json(document));
    server.answer("/app", json(document));
    FitnessDeviceInfo device(L"abc");
    device.setProductId("0x07d40000");
    auto watch = std::make_unique<ConfigService>(ConfigService::Params("3.3.9", device, "nb_NO", 3), nullptr);
    // The URL brings a userProgram of its own. It stays in front, and the one from the preferences
    // is added at the end without replacing it.
    ASSERT_TRUE(fetch(*watch, server.url("/watch?userProgram=eval")).ok);
    auto app = appService("NB_no");
    ASSERT_TRUE(fetch(*app, server.url("/app")).ok);

    // The expected value is taken from the device object, so this case checks where the swapped id
    // goes in the query and not how it is computed.
    const QString swapped = QString::fromStdString(device.getProductIdSwapped());
    EXPECT_EQ(server.requests("/watch").first().target,
        "/watch?userProgram=eval&client=orvane&AppVer=v3.3.9&Locale=no_no&Muid=abc&ProductId=" + swapped.toUtf8()
            + "&userProgram=beta");
    // A service without a watch leaves out Muid and ProductId altogether; empty items would make a
    // different URL.
    EXPECT_EQ(server.requests("/app").first().target, "/app?client=orvane&AppVer=v3.3.9&Locale=no_no&userProgram=beta");
}

TEST_F(ConfigServiceTest, paramsNormaliseLocaleAndProductId)
{
    const struct
    {
        const char *given;
        // Locales are put in lower case, and only the complete \"nb_no\" turns into \"no_no\":
        // \"nb_no_x\" keeps its beginning.
        const char *sent;
    } locales[] = { { "nb_NO", "no_no" }, { "NB_no", "no_no" }, { "nb_no_x", "nb_no_x" }, { "en_GB", "en_gb" }, { "", "" } };
    for (const auto &each : locales)
        EXPECT_EQ(ConfigService::Params("1", each.given).locale, each.sent) << each.given;

    FitnessDeviceInfo device(L"abc");
    device.setProductId("0xd4070000");
    const ConfigService::Params watch("3.3.9", device, "en_GB", 4);
    EXPECT_EQ(watch.appVersion, "3.3.9");
    EXPECT_EQ(watch.muid, "abc");
    // The \"0x\" is dropped and the digits are put in upper case.
    EXPECT_EQ(watch.productId, "D4070000");
    EXPECT_EQ(watch.productIdSwapped, QString::fromStdString(device.getProductIdSwapped()));
    EXPECT_EQ(watch.ephemerisDays, "4");

    const ConfigService::Params app("3.3.9", "en_GB");
    // Without a device the MUID is empty but not null, whereas both product ids are null. The
    // checks keep the two states apart because QString treats an empty and a null string as equal.
    EXPECT_TRUE(app.muid.isEmpty());
    EXPECT_FALSE(app.muid.isNull());
    EXPECT_TRUE(app.productId.isNull());
    EXPECT_TRUE(app.productIdSwapped.isNull());
    EXPECT_EQ(app.ephemerisDays, "3");

    // Zero and negative day counts are ignored, so the earlier 3 stays.
    ConfigService::setEphemerisDays(0);
    ConfigService::setEphemerisDays(-2);
    EXPECT_EQ(ConfigService::getEphemerisDays(), 3);
    ConfigService::setEphemerisDays(7);
    EXPECT_EQ(ConfigService::Params("1", "x").ephemerisDays, "7");
    // The number of days is a static setting, so the 3 is put back for the cases that follow.
    ConfigService::setEphemerisDays(3);
}

TEST_F(ConfigServiceTest, userAgentNamesVersionAndSystemInLatin1)
{
    SystemConfig::SetUserAgentFormat(QStringLiteral("Orvané/%1 (%2)"));
    server.answer("/ua", json(document));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/ua")).ok);
    QString name, osVersion, extra;
    // The system's version is asked for at run time, which keeps the expected header right on any
    // machine.
    SystemConfig::GetSystemInfo(name, osVersion, extra);
    EXPECT_EQ(server.requests("/ua").first().header("User-Agent"),
        QStringLiteral("Orvané/3.3.9 (%1)").arg(osVersion).toLatin1());
}

TEST_F(ConfigServiceTest, cloneSharesTheAccessManagerAndTheConfiguration)
{
    server.answer("/config.json", json(document));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/config.json")).ok);

    ConfigService clone(*service, nullptr);
    // The same pointer is expected: a clone works with the original's access manager and does not
    // make a second one.
    EXPECT_EQ(clone.getNetworkAccess(), service->getNetworkAccess());
    EXPECT_TRUE(clone.isConfigured());
    EXPECT_FALSE(clone.isChecking());
    EXPECT_EQ(clone.getConfigUrl(), service->getConfigUrl());
    EXPECT_EQ(clone.getServiceUrl(CSKey::activity_upload), service->getServiceUrl(CSKey::activity_upload));
    EXPECT_TRUE(log.linesOf("ConfigService::ConfigService").contains("Information|Clone ConfigService"));

    // With a null pointer createOrCloneTo() makes a new service and writes it back through the
    // reference. The unique_ptr takes it over at once, before the ASSERT, so that an early return
    // still frees it.
    ConfigService *target = nullptr;
    service->createOrCloneTo(target);
    std::unique_ptr<ConfigService> created(target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getNetworkAccess(), service->getNetworkAccess());
    EXPECT_TRUE(target->isConfigured());

    // With an existing service the object and its own access manager stay, and only the
    // configuration is taken over.
    auto other = appService("fi_FI");
    ConfigService *existing = other.get();
    service->createOrCloneTo(existing);
    EXPECT_EQ(existing, other.get());
    EXPECT_TRUE(other->isConfigured());
    EXPECT_NE(other->getNetworkAccess(), service->getNetworkAccess());
    // The updated service was created for fi_FI but answers with en_gb, so the locale used in URLs
    // comes along with the configuration.
    EXPECT_EQ(other->getServiceUrl(CSKey::activity_upload), "https://up.example/en_gb");
    EXPECT_TRUE(log.linesOf("ConfigService::createOrCloneTo").contains("Information|Update config service"));
    EXPECT_TRUE(log.linesOf("ConfigService::createOrCloneTo").contains("Information|Create config service"));
}

TEST_F(ConfigServiceTest, serviceDeletedMidFetchEmitsNothing)
{
    server.script("/silent", { HttpServer::Step::hang() });
    auto service = appService();
    QSignalSpy replies(service.get(), &ConfigService::configServiceReply);
    QSignalSpy reports(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
    service->getConfiguration(server.url("/silent").toString());
    // The request must have reached the server first; otherwise the service might be deleted
    // before its fetch was really under way.
    ASSERT_TRUE(server.waitForRequests("/silent", 1));
    QSignalSpy gone(service.get(), &QObject::destroyed);
    service.reset();
    // The service is destroyed within reset() itself, with the request still open, and not later
    // by the event loop.
    EXPECT_EQ(gone.count(), 1);

    // Times out later than the deleted one would have.
    ConfigService::setNumNetworkRetries(1);
    ConfigService::setTimeoutSeconds(2);
    auto barrier = appService();
    // This fetch serves as a waiting period. Its single attempt lasts 2 s, longer than the 1 s of
    // the deleted service, so a late signal or report from that one would have shown by now.
    EXPECT_FALSE(fetch(*barrier, server.url("/silent")).ok);
    EXPECT_EQ(replies.count(), 0);
    // The one report is that of the second service's own time-out.
    EXPECT_EQ(reports.count(), 1);
}

} // namespace
