#include "RequestFailure.h"

#include "BuildPaths.h"
#include "DownloadRequest.h"
#include "RequestTestSupport.h"
#include "ScopedTimeZone.h"
#include "Time.h"

#include <QDateTime>
#include <QRegularExpression>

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

// No access-layer number, prefix or address: a host name alone may name what was not found.
void expectReadable(const QString &sentence)
{
    EXPECT_FALSE(sentence.contains(QLatin1String("HTTP="))) << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QRegularExpression(QStringLiteral("Error \\d+ \\("))))
        << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QRegularExpression(
        QStringLiteral("[a-z]+://|[A-Za-z][\\w-]*(\\.[\\w-]+)*:\\d+|\\d+\\.\\d+\\.\\d+\\.\\d+"))))
        << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QLatin1String("ORVANE_"))) << sentence.toStdString();
}

TEST_F(RequestFailureTest, aFailedRequestReadsAsWhatWentWrong)
{
    ASSERT_TRUE(english.loaded()) << ENGLISH_CATALOGUE;
    const TestSupport::ScopedTimeZone zone("UTC0");
    Util::Time::setTestTimeNow(
        Util::Time(QDateTime(QDate(2025, 12, 16), QTime(17, 3), Qt::UTC).toSecsSinceEpoch()));
    const QUrl refused = refusedUrl();
    server.answer("/broken", Reply(500, "broken"));
    server.answer("/denied", Reply(401, "who are you"));
    server.script("/silent", { Step::hang() });
    server.answer("/busy", Reply(503, "busy").header("Retry-After", "120"));
    server.answer("/busy-tomorrow", Reply(503, "busy").header("Retry-After", "25200"));
    server.answer("/plain-busy", Reply(503, "busy"));
    const struct
    {
        const char *name;
        QUrl url;
        const char *sentence;
        // The request layer's log text starts so; a time-out has none.
        const char *logged;
    } cases[] = {
        { "a 500", server.url("/broken"), "the service answered 500 Internal Server Error.",
            "Error 401 (HTTP=500), " },
        { "a 401", server.url("/denied"), "the service answered 401 Unauthorized.",
            "Error 204 (HTTP=401), " },
        // The server's name means nothing to the reader; what to check does.
        { "a host not found", QUrl("http://config.marlek.invalid:8443/service/config"),
            "the service was not found on the network. Check the internet connection.", "Error 3 (HTTP=0), " },
        { "a time-out", server.url("/silent"), "the service did not answer in time.", "" },
        { "a refused connection", refused, "the server refused the connection.", "Error 1 (HTTP=0), " },
        // The time the service is back, on the local clock: a time of today as a time alone,
        // another day's with its date.
        { "a 503 with Retry-After", server.url("/busy"), "the service is busy until 17:05*.", "Error 403 (HTTP=503), " },
        { "a 503 with Retry-After past midnight", server.url("/busy-tomorrow"),
            "the service is busy until *17*2025 00:03*.", "Error 403 (HTTP=503), " },
        // It answered: it is not available, not out of reach.
        { "a 503 without", server.url("/plain-busy"), "the service is not available right now.",
            "Error 403 (HTTP=503), " },
    };
    auto cfg = service();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        std::unique_ptr<DownloadRequest> request(
            new DownloadRequest(cfg.data(), each.url.toString(), 0, 1, QString(), QString(), false));
        request->leaveServiceWaitToOwner();
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        const QString sentence = request->getFailure();
        const QRegularExpression expected(
            QRegularExpression::wildcardToRegularExpression(QString::fromUtf8(each.sentence)));
        EXPECT_TRUE(expected.match(sentence).hasMatch()) << sentence.toStdString();
        expectReadable(sentence);
        const QString report = request->getErrorReport();
        EXPECT_TRUE(*each.logged ? report.startsWith(QLatin1String(each.logged)) : report.isEmpty())
            << report.toStdString();
        server.releaseHolds();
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
        { E::RemoteHostClosedError, 0, "", "", "the server closed the connection." },
        { E::TemporaryNetworkFailureError, 0, "", "", "the network connection was lost." },
        { E::ContentNotFoundError, 404, "<a href='https://x.test'>x</a>", "",
            "the service answered with the status 404." },
        { E::InternalServerError, 500, QByteArray(60, 'x'), "", "the service answered with the status 500." },
        { E::HostNotFoundError, 0, "", "", "the service was not found on the network. Check the internet connection." },
        { E::HostNotFoundError, 0, "", "config.kivalo.marlek.com",
            "the service was not found on the network. Check the internet connection." },
        { E::ServiceUnavailableError, 503, "Service Unavailable", "", "the service is not available right now." },
        { E::UnknownNetworkError, 0, "", "", "the connection to the service failed." },
    };
    for (const auto &each : cases) {
        const QString sentence
            = RequestFailure::of(each.error, each.status, each.reason, QString::fromLatin1(each.host), -1);
        EXPECT_EQ(sentence.toStdString(), each.sentence);
        expectReadable(sentence);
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
        QString failure;
        bool unavailable;
    } cases[] = {
        { "busy until a time", RequestFailure::busyFor(600), true },
        { "a 503 without a time", RequestFailure::of(E::ServiceUnavailableError, 503, "Service Unavailable", {}, -1), true },
        { "a 500", RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1), false },
        { "a host not found", RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("a.test"), -1), false },
        { "the busy words without a time", QStringLiteral("the service is busy until ."), false },
        { "nothing", QString(), false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(RequestFailure::isUnavailable(each.failure), each.unavailable) << each.failure.toStdString();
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
    const struct
    {
        const char *name;
        QString failure;
        // The time as the busy sentence names it, in the locale's short form.
        QString busyUntil;
        bool answer;
        bool proxy;
        bool namesWhatToCheck;
    } cases[] = {
        { "busy until a time", RequestFailure::busyFor(600), RequestFailure::timeAfter(600), false, false, false },
        { "a 503 without a time", RequestFailure::of(E::ServiceUnavailableError, 503, "Service Unavailable", {}, -1),
            QString(), false, false, false },
        { "a 500", RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1), QString(), true, false,
            false },
        { "a status without words", RequestFailure::of(E::UnknownContentError, 418, "", {}, -1), QString(), true, false, false },
        { "an answer not read", RequestFailure::unreadableAnswer(), QString(), true, false, false },
        { "an answer not processed", RequestFailure::notProcessed(), QString(), true, false, false },
        { "a refused connection", RequestFailure::of(E::ConnectionRefusedError, 0, {}, {}, -1), QString(), false, false, false },
        { "a time-out", RequestFailure::timedOut(), QString(), false, false, false },
        { "a host not found", RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("a.test"), -1), QString(), false,
            false, true },
        { "a proxy that refused", RequestFailure::of(E::ProxyConnectionRefusedError, 0, {}, {}, -1), QString(), false, true,
            false },
        { "a proxy's sign-in", RequestFailure::of(E::ProxyAuthenticationRequiredError, 407, {}, {}, -1), QString(), false, true,
            false },
        { "the status words alone", QStringLiteral("the service answered ."), QString(), false, false, false },
        { "nothing", QString(), QString(), false, false, false },
    };
    EXPECT_TRUE(RequestFailure::timeAfter(600).startsWith(QLatin1String("10:39")));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(RequestFailure::busyUntil(each.failure).toStdString(), each.busyUntil.toStdString())
            << each.failure.toStdString();
        EXPECT_EQ(RequestFailure::isAnswer(each.failure), each.answer) << each.failure.toStdString();
        EXPECT_EQ(RequestFailure::isProxy(each.failure), each.proxy) << each.failure.toStdString();
        EXPECT_EQ(RequestFailure::namesWhatToCheck(each.failure), each.namesWhatToCheck) << each.failure.toStdString();
    }
}
