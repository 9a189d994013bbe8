#include "RequestFailure.h"

#include "BuildPaths.h"
#include "DownloadRequest.h"
#include "Locales.h"
#include "RequestTestSupport.h"
#include "ScopedTimeZone.h"
#include "ServiceBusy.h"
#include "Time.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTranslator>

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;

namespace {

// What a person reads of a failed request, in English: the request layer's own texts (codes,
// "(HTTP=…)", addresses) stay in its log report.
class RequestFailureTest : public RequestTest
{
protected:
    ~RequestFailureTest() override { Util::Time::clearTestTime(); }

    EnglishTexts english;
};

// No access-layer number, prefix, HTTP status or address: a host name alone may name what was
// not found.
void expectReadable(const QString &sentence)
{
    EXPECT_FALSE(sentence.contains(QLatin1String("HTTP="))) << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QRegularExpression(QStringLiteral("Error \\d+ \\("))))
        << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QRegularExpression(
        QStringLiteral("[a-z]+://|[A-Za-z][\\w-]*(\\.[\\w-]+)*:\\d+|\\d+\\.\\d+\\.\\d+\\.\\d+"))))
        << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QLatin1String("ORVANE_"))) << sentence.toStdString();
    // Nor an HTTP status: a time's or a date's numbers are no three figures alone.
    EXPECT_FALSE(sentence.contains(QRegularExpression(QStringLiteral("\\b\\d{3}\\b")))) << sentence.toStdString();
}

TEST_F(RequestFailureTest, aFailedRequestReadsAsWhatWentWrong)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    const TestSupport::ScopedTimeZone zone("UTC0");
    Util::Time::setTestTimeNow(
        Util::Time(QDateTime(QDate(2025, 12, 16), QTime(17, 3), Qt::UTC).toSecsSinceEpoch()));
    const QUrl refused = refusedUrl();
    server.answer("/broken", Reply(500, "broken"));
    server.answer("/gateway", Reply(502, "gateway"));
    server.answer("/denied", Reply(401, "who are you"));
    server.answer("/forbidden", Reply(403, "not you"));
    server.answer("/missing", Reply(404, "no such thing"));
    server.answer("/gone", Reply(410, "gone for good"));
    server.answer("/bad", Reply(400, "bad request"));
    server.answer("/too-many", Reply(429, "slow down").header("Retry-After", "120"));
    server.answer("/plain-too-many", Reply(429, "slow down"));
    server.script("/silent", { Step::hang() });
    server.answer("/busy", Reply(503, "busy").header("Retry-After", "120"));
    server.answer("/busy-tomorrow", Reply(503, "busy").header("Retry-After", "25200"));
    server.answer("/plain-busy", Reply(503, "busy"));
    const struct
    {
        const char *name;
        QUrl url;
        const char *sentence;
        // The request layer's log report, a wildcard pattern: its error and the HTTP status,
        // then Qt's text. A time-out has none.
        const char *logged;
        // The status and the server's reason phrase, as the log keeps them beside the words.
        const char *answered;
    } cases[] = {
        // An answer by what its status means: never the number or the server's phrase.
        { "a 500", server.url("/broken"), "the service met a problem of its own.", "Error 401 (HTTP=500), *",
            "500 Internal Server Error" },
        { "a 502", server.url("/gateway"), "the service met a problem of its own.", "Error 499 (HTTP=502), *",
            "502 Bad Gateway" },
        // Qt's own text of a 401 has no reason phrase: the log line beside the words has it.
        { "a 401", server.url("/denied"), "the service refused the request.",
            "Error 204 (HTTP=401), Host requires authentication", "401 Unauthorized" },
        { "a 403", server.url("/forbidden"), "the service refused the request.", "Error 201 (HTTP=403), *",
            "403 Forbidden" },
        { "a 404", server.url("/missing"), "the service did not find what was requested.",
            "Error 203 (HTTP=404), *", "404 Not Found" },
        { "a 410", server.url("/gone"), "the service did not find what was requested.",
            "Error 207 (HTTP=410), *", "410 Gone" },
        { "a 400", server.url("/bad"), "the service could not take the request.", "Error 302 (HTTP=400), *",
            "400 Bad Request" },
        // Too many requests: busy, with the time it named, as a 503.
        { "a 429 with Retry-After", server.url("/too-many"), "the service is busy until 17:05*.",
            "Error 299 (HTTP=429), *", "429 Too Many Requests" },
        { "a 429 without", server.url("/plain-too-many"), "the service is busy right now.",
            "Error 299 (HTTP=429), *", "429 Too Many Requests" },
        // The server's name means nothing to the reader; what to check does.
        { "a host not found", QUrl("http://config.marlek.invalid:8443/service/config"),
            "the service was not found on the network. Check the internet connection.", "Error 3 (HTTP=0), *",
            "" },
        { "a time-out", server.url("/silent"), "the service did not answer in time.", "", "" },
        { "a refused connection", refused, "the service refused the connection.", "Error 1 (HTTP=0), *", "" },
        // The time the service is back, on the local clock: a time of today as a time alone,
        // another day's with its date.
        { "a 503 with Retry-After", server.url("/busy"), "the service is busy until 17:05*.",
            "Error 403 (HTTP=503), *", "503 Service Unavailable" },
        { "a 503 with Retry-After past midnight", server.url("/busy-tomorrow"),
            "the service is busy until *17*2025 00:03*.", "Error 403 (HTTP=503), *",
            "503 Service Unavailable" },
        // It answered: it is not available, not out of reach.
        { "a 503 without", server.url("/plain-busy"), "the service is not available right now.",
            "Error 403 (HTTP=503), *", "503 Service Unavailable" },
    };
    // "*" stands for any text, slashes too.
    const auto matches = [](const char *wildcard, const QString &text) {
        const QString pattern = QRegularExpression::escape(QString::fromUtf8(wildcard))
                                    .replace(QLatin1String("\\*"), QLatin1String(".*"));
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
    };
    auto cfg = service();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        std::unique_ptr<DownloadRequest> request(
            new DownloadRequest(cfg.data(), each.url.toString(), 0, 1, QString(), QString(), false));
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        const QString sentence = request->getFailure().text();
        EXPECT_TRUE(matches(each.sentence, sentence)) << sentence.toStdString();
        expectReadable(sentence);
        const QString report = request->getErrorReport();
        EXPECT_TRUE(*each.logged ? matches(each.logged, report) : report.isEmpty()) << report.toStdString();
        // Log.txt keeps what the page leaves out.
        if (*each.logged) {
            EXPECT_TRUE(log.linesOf("INetworkRequest::onReplyError")
                            .contains(QStringLiteral("Information|") + report))
                << log.lines().join('\n').toStdString();
        }
        const QStringList answered = log.linesOf("RequestFailure::ofReply");
        if (*each.answered) {
            EXPECT_TRUE(answered.contains(QStringLiteral("Information|HTTP %1, shown as: %2")
                                              .arg(QString::fromUtf8(each.answered), sentence)))
                << answered.join('\n').toStdString();
        } else {
            EXPECT_TRUE(answered.isEmpty()) << answered.join('\n').toStdString();
        }
        server.releaseHolds();
        // Each busy case its own: the service is asked again whatever the one before said.
        ServiceBusy::forgetAll();
    }
}

// The pieces of a failure that the local server cannot give: proxies, a failed handshake, a
// reason phrase that is no plain words, a lost network.
TEST_F(RequestFailureTest, eachKindOfFailureHasItsSentence)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    using E = QNetworkReply;
    const struct
    {
        QNetworkReply::NetworkError error;
        int status;
        QByteArray reason;
        const char *host;
        const char *sentence;
    } cases[] = {
        { E::ProxyAuthenticationRequiredError, 407, "Proxy Authentication Required", "",
            "the proxy did not accept the user name and password." },
        { E::ProxyConnectionRefusedError, 0, "", "", "the proxy refused the connection." },
        { E::ProxyNotFoundError, 0, "", "", "the proxy was not found." },
        { E::SslHandshakeFailedError, 0, "", "", "a secure connection to the service could not be made." },
        { E::RemoteHostClosedError, 0, "", "", "the service closed the connection." },
        { E::TemporaryNetworkFailureError, 0, "", "", "the network connection was lost." },
        // Whatever the server's reason phrase, the words are the status's meaning.
        { E::ContentNotFoundError, 404, "<a href='https://x.test'>x</a>", "",
            "the service did not find what was requested." },
        { E::ContentGoneError, 410, "Gone", "", "the service did not find what was requested." },
        { E::InternalServerError, 500, QByteArray(60, 'x'), "", "the service met a problem of its own." },
        { E::OperationNotImplementedError, 501, "Not Implemented", "",
            "the service met a problem of its own." },
        { E::UnknownServerError, 504, "Gateway Timeout", "", "the service met a problem of its own." },
        { E::AuthenticationRequiredError, 401, "Unauthorized", "", "the service refused the request." },
        { E::ContentAccessDenied, 403, "", "", "the service refused the request." },
        { E::ProtocolInvalidOperationError, 400, "Bad Request", "",
            "the service could not take the request." },
        { E::ContentConflictError, 409, "Conflict", "", "the service could not take the request." },
        { E::UnknownContentError, 422, "Unprocessable Entity", "",
            "the service could not take the request." },
        { E::UnknownContentError, 429, "Too Many Requests", "", "the service is busy right now." },
        { E::HostNotFoundError, 0, "", "",
            "the service was not found on the network. Check the internet connection." },
        { E::HostNotFoundError, 0, "", "config.kivalo.marlek.com",
            "the service was not found on the network. Check the internet connection." },
        { E::ServiceUnavailableError, 503, "Service Unavailable", "",
            "the service is not available right now." },
        { E::UnknownNetworkError, 0, "", "", "the connection to the service failed." },
    };
    for (const auto &each : cases) {
        const QString sentence
            = RequestFailure::of(each.error, each.status, each.reason, QString::fromLatin1(each.host), -1).text();
        EXPECT_EQ(sentence.toStdString(), each.sentence);
        expectReadable(sentence);
        if (!each.reason.isEmpty())
            EXPECT_FALSE(sentence.contains(QString::fromLatin1(each.reason), Qt::CaseInsensitive))
                << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QString::number(each.status))) << sentence.toStdString();
    }
}

// A page tells a service that answered it is busy apart from one out of reach: only the busy
// and not-available failures made here count as such.
TEST_F(RequestFailureTest, onlyABusyOrUnavailableServiceReadsAsUnavailable)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    using E = QNetworkReply;
    const struct
    {
        const char *name;
        RequestFailure failure;
        bool unavailable;
    } cases[] = {
        { "busy until a time", RequestFailure::busyFor(600), true },
        { "a 503 without a time",
            RequestFailure::of(E::ServiceUnavailableError, 503, "Service Unavailable", {}, -1), true },
        { "a 429 with a time", RequestFailure::of(E::UnknownContentError, 429, "Too Many Requests", {}, 600),
            true },
        { "a 429 without a time",
            RequestFailure::of(E::UnknownContentError, 429, "Too Many Requests", {}, -1), true },
        { "a 500", RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1), false },
        { "a 404", RequestFailure::of(E::ContentNotFoundError, 404, "Not Found", {}, -1), false },
        { "a host not found", RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("a.test"), -1),
            false },
        { "nothing", RequestFailure(), false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.failure.isBusy(), each.unavailable) << each.failure.text().toStdString();
    }
}

} // namespace

// A page picks its words and its next step by the kind of failure: the time a busy service
// named, an answer of the service (it was reached), the proxy's, one whose words already say
// what to check.
TEST_F(RequestFailureTest, aFailureIsToldApartByItsKind)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    const TestSupport::ScopedTimeZone zone("UTC0");
    Util::Time::setTestTimeNow(
        Util::Time(QDateTime(QDate(2025, 12, 16), QTime(10, 29), Qt::UTC).toSecsSinceEpoch()));
    using E = QNetworkReply;
    const QString tenForty = QLocale(Locales::instance().getLocale()).toString(QTime(10, 40), QLocale::ShortFormat);
    const struct
    {
        const char *name;
        RequestFailure failure;
        // The time as the busy sentence names it, in the locale's short form.
        QString busyUntil;
        bool answer;
        bool proxy;
        bool namesWhatToCheck;
    } cases[] = {
        { "busy until a time", RequestFailure::busyFor(600), RequestFailure::timeAfter(600), false, false,
            false },
        // Shown in minutes, the minute at or after the end: 10:39:30 has not passed at 10:39.
        { "busy until the middle of a minute", RequestFailure::busyFor(630), tenForty, false,
            false, false },
        { "busy until a second past a minute", RequestFailure::busyFor(601), tenForty, false,
            false, false },
        { "a 503 without a time",
            RequestFailure::of(E::ServiceUnavailableError, 503, "Service Unavailable", {}, -1), QString(),
            false, false, false },
        { "a 429 with a time", RequestFailure::of(E::UnknownContentError, 429, "Too Many Requests", {}, 600),
            RequestFailure::timeAfter(600), false, false, false },
        { "a 429 without a time", RequestFailure::of(E::UnknownContentError, 429, "", {}, -1), QString(),
            false, false, false },
        // Each class of an error status is an answer: the service was reached.
        { "a 500", RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1),
            QString(), true, false, false },
        { "a 401", RequestFailure::of(E::AuthenticationRequiredError, 401, "Unauthorized", {}, -1), QString(),
            true, false, false },
        { "a 404", RequestFailure::of(E::ContentNotFoundError, 404, "Not Found", {}, -1), QString(), true,
            false, false },
        { "a status without words", RequestFailure::of(E::UnknownContentError, 418, "", {}, -1), QString(),
            true, false, false },
        { "an answer not read", RequestFailure::unreadableAnswer(), QString(), true, false, false },
        { "an answer not processed", RequestFailure::notProcessed(), QString(), true, false, false },
        { "a refused connection", RequestFailure::of(E::ConnectionRefusedError, 0, {}, {}, -1), QString(),
            false, false, false },
        { "a time-out", RequestFailure::timedOut(), QString(), false, false, false },
        { "a host not found", RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("a.test"), -1),
            QString(), false, false, true },
        { "a proxy that refused", RequestFailure::of(E::ProxyConnectionRefusedError, 0, {}, {}, -1),
            QString(), false, true, false },
        { "a proxy's sign-in", RequestFailure::of(E::ProxyAuthenticationRequiredError, 407, {}, {}, -1),
            QString(), false, true, false },
        { "nothing", RequestFailure(), QString(), false, false, false },
    };
    EXPECT_TRUE(RequestFailure::timeAfter(600).startsWith(QLatin1String("10:39")));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const std::string words = each.failure.text().toStdString();
        EXPECT_EQ(each.failure.busyUntil().toStdString(), each.busyUntil.toStdString()) << words;
        EXPECT_EQ(each.failure.isAnswer(), each.answer) << words;
        EXPECT_EQ(each.failure.isProxy(), each.proxy) << words;
        EXPECT_EQ(each.failure.namesWhatToCheck(), each.namesWhatToCheck) << words;
    }
}

namespace {

// A language whose every failure is worded alike.
class OneSentence : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return QByteArray(sourceText).startsWith("ORVANE_FAILURE_") ? QStringLiteral("Something went wrong.")
                                                                     : QString();
    }
};

} // namespace

// A failure held while the language changes keeps its kind, and so what the program makes of
// it; two failures worded alike are still told apart. Only the words follow the language.
TEST_F(RequestFailureTest, theLanguageChangedWhileAFailureIsHeldChangesOnlyItsWords)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    using E = QNetworkReply;
    const RequestFailure busy = RequestFailure::busyFor(600);
    const RequestFailure answer = RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1);
    const RequestFailure proxy = RequestFailure::of(E::ProxyConnectionRefusedError, 0, {}, {}, -1);
    const RequestFailure host = RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("a.test"), -1);
    const QString until = busy.busyUntil();
    ASSERT_FALSE(until.isEmpty());
    const QString englishWords = answer.text();

    OneSentence other;
    QCoreApplication::installTranslator(&other);
    EXPECT_EQ(answer.text(), QStringLiteral("Something went wrong."));
    EXPECT_EQ(busy.text(), answer.text());
    EXPECT_EQ(proxy.text(), host.text());
    EXPECT_TRUE(busy.isBusy());
    EXPECT_EQ(busy.busyUntil(), until);
    EXPECT_FALSE(answer.isBusy());
    EXPECT_TRUE(answer.isAnswer());
    EXPECT_EQ(answer.httpStatus(), 500);
    EXPECT_TRUE(proxy.isProxy());
    EXPECT_FALSE(host.isProxy());
    EXPECT_TRUE(host.namesWhatToCheck());
    EXPECT_FALSE(busy == answer);
    EXPECT_FALSE(proxy == host);
    QCoreApplication::removeTranslator(&other);
    EXPECT_EQ(answer.text(), englishWords);
}
