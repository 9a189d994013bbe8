/*
 * Checks the OrvaneHelper functions that turn network replies into report texts, classify those
 * texts and work out how long to wait before asking again. Replies come from real requests to
 * local servers, sent either through a plain QNetworkAccessManager or through the wrapper, so that
 * both forms can be compared. The last tests need no network: they feed strings straight to the
 * parsers and check one log line.
 */
#include "HttpServer.h"
#include "LogCapture.h"
#include "OrvaneHelper.h"
#include "TestWait.h"
#include "WharfTestSupport.h"

#include <QSignalSpy>
#include <memory>

using TestSupport::HttpServer;
using TestSupport::RawHttpServer;
using TestSupport::Reply;

namespace {

class NetworkErrorTexts : public WharfTest
{
protected:
    // A finished plain reply, and the same request finished through the wrapper.
    std::unique_ptr<QNetworkReply> plainReply(const QNetworkRequest &request)
    {
        // The caller owns the reply. The spy is attached before control returns to the event loop,
        // so the finished signal can't be missed.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(TestSupport::waitBound()));
        return reply;
    }

    std::unique_ptr<INetworkReply> wrappedReply(const QNetworkRequest &request)
    {
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, request, 0));
        ReplyEvents events(reply.get());
        EXPECT_TRUE(events.waitFinished());
        return reply;
    }

    HttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(NetworkErrorTexts, errorReportNamesCodeStatusAndText)
{
    server.answer("/missing", 404, "gone");
    const QUrl refused = refusedUrl();

    std::unique_ptr<QNetworkReply> missing = plainReply(QNetworkRequest(server.url("/missing")));
    EXPECT_EQ(OrvaneHelper::getErrorReport(missing.get()), "Error 203 (HTTP=404), " + missing->errorString());
    std::unique_ptr<QNetworkReply> unreachable = plainReply(QNetworkRequest(refused));
    // A refused connection never gets a status line, so the HTTP part is 0 while the Qt error code
    // is 1.
    EXPECT_EQ(OrvaneHelper::getErrorReport(unreachable.get()), "Error 1 (HTTP=0), " + unreachable->errorString());

    std::unique_ptr<INetworkReply> wrapped = wrappedReply(QNetworkRequest(server.url("/missing")));
    // The expected text is taken from the plain reply, which shows that the wrapper passes on the
    // same code, status and wording.
    EXPECT_EQ(OrvaneHelper::getErrorReport(wrapped.get()), "Error 203 (HTTP=404), " + missing->errorString());
    // The casts choose between the two overloads, as a bare nullptr would be ambiguous. Each
    // overload has to accept null.
    EXPECT_EQ(OrvaneHelper::getErrorReport(static_cast<QNetworkReply *>(nullptr)), "Error REPLY object NULL");
    EXPECT_EQ(OrvaneHelper::getErrorReport(static_cast<INetworkReply *>(nullptr)), "Error REPLY object NULL");
}

TEST_F(NetworkErrorTexts, sslErrorReportListsEveryErrorOfAFailedHandshake)
{
    const TestSupport::TestCertificates &certificates = TestSupport::TestCertificates::instance();
    for (const auto &each : certificates.badLeaves()) {
        SCOPED_TRACE(each.name);
        HttpServer tls(each.leaf);
        tls.answer("/secure", 200, "secret");
        QNetworkRequest request(tls.url("/secure"));
        // The trusted certificates are set on a copy used by this request alone, leaving the
        // default configuration as it was.
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(certificates.caCertificates());
        request.setSslConfiguration(trust);
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, request, 0));
        ReplyEvents events(reply.get());
        ASSERT_TRUE(events.waitFinished());

        const QString report = OrvaneHelper::getSslErrorReport(events.sslErrors);
        QString expected = QStringLiteral("SSL errors");
        // Each error adds a colon, its number and its text to the fixed prefix, in the order the
        // errors were signalled. With no errors just the prefix is left, as checked after the
        // loop.
        for (const QSslError &error : qAsConst(events.sslErrors))
            expected += QStringLiteral(":%1 %2").arg(int(error.error())).arg(error.errorString());
        EXPECT_EQ(report, expected);
        // One bad certificate can raise several errors, so the intended one only has to be among
        // them.
        const QSslError wanted(each.error);
        EXPECT_TRUE(report.contains(QStringLiteral(":%1 %2").arg(int(each.error)).arg(wanted.errorString())))
            << report.toStdString();
        EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    }
    EXPECT_EQ(OrvaneHelper::getSslErrorReport({}), "SSL errors");
}

TEST_F(NetworkErrorTexts, authenticationReportsAreToldApartCaseSensitively)
{
    server.answer("/login", 401, "who", { { "WWW-Authenticate", "Basic realm=\"x\"" } });
    server.answer("/missing", 404, "gone");
    const QString unauthorised = wrappedReply(QNetworkRequest(server.url("/login")))->errorReport();
    const QString missing = wrappedReply(QNetworkRequest(server.url("/missing")))->errorReport();

    // The decision rests on the text: the status 401 or 403 in its exact spelling, or the phrase
    // with a capital H. Code 204 alone is not enough, as the row with a lower-case http shows.
    const struct
    {
        QString report;
        bool authentication;
    } cases[] = {
        { unauthorised, true },
        { missing, false },
        { "Error 204 (HTTP=403), forbidden", true },
        { "Error 204 (HTTP=401), x", true },
        { "Error 3 (HTTP=0), Host requires authentication", true },
        { "Error 3 (HTTP=0), host requires authentication", false },
        { "Error 204 (http=403), forbidden", false },
        { "", false },
    };
    for (const auto &each : cases)
        EXPECT_EQ(OrvaneHelper::isAuthenicationErrorReport(each.report), each.authentication) << each.report.toStdString();
    EXPECT_TRUE(unauthorised.contains("(HTTP=401)")) << unauthorised.toStdString();
}

TEST_F(NetworkErrorTexts, retryTimeReadsSecondsOrADateAgainstTheReplysOwnDate)
{
    // A fixed moment in the past means the expected 90 s can only come from the reply's own Date
    // header, not from the local clock.
    const QDateTime serverNow(QDate(2024, 5, 6), QTime(10, 0, 0), Qt::UTC);
    const QByteArray later = TestSupport::httpDate(serverNow.addSecs(90));
    const QByteArray earlier = TestSupport::httpDate(serverNow.addSecs(-60));
    // The value -1 means that no usable wait was found, while 0 means the time has already come. A
    // date 60 s before Date gives 0, not -60. The same kind of date without a Date header gives
    // -1, as there is nothing to measure it against. A negative number is refused even when Date
    // is present.
    const struct
    {
        const char *name;
        QByteArray headerName;
        QByteArray value;
        bool withDate;
        int seconds;
    } cases[] = {
        { "seconds", "Retry-After", "120", false, 120 },
        { "blanks around", "Retry-After", "  30  ", false, 30 },
        { "junk", "Retry-After", "soon", false, -1 },
        { "negative seconds", "Retry-After", "-120", true, -1 },
        { "lower-case name", "retry-after", "120", false, 120 },
        { "date after Date", "Retry-After", later, true, 90 },
        { "date before Date", "Retry-After", earlier, true, 0 },
        { "date without Date", "Retry-After", later, false, -1 },
        { "no header", "X-Other", "5", true, -1 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Reply reply(503, "busy", { { each.headerName, each.value } });
        if (each.withDate)
            reply.date(serverNow);
        server.answer("/busy", reply);
        std::unique_ptr<INetworkReply> wrapped = wrappedReply(QNetworkRequest(server.url("/busy")));
        EXPECT_TRUE(OrvaneHelper::wasServerUnavailableError(wrapped.get()));
        EXPECT_EQ(OrvaneHelper::findServiceRetryTime(wrapped.get()), each.seconds);
        // Without a Date header the helper returns 0, which is also how the cases lacking one are
        // recognised.
        EXPECT_EQ(OrvaneHelper::getUtcTimeFromHttpDateHeader(wrapped.get()),
            each.withDate ? serverNow.toSecsSinceEpoch() : 0);
    }
}

TEST_F(NetworkErrorTexts, headerValueEndsAtAZeroByte)
{
    // The zero byte sits inside the header value, so the length is passed explicitly; built from
    // the pointer alone, the array would end after 12. Subtracting 1 leaves out the terminator
    // that the compiler adds.
    static const char raw[] = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 12\0junk\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n";
    RawHttpServer server(QByteArray(raw, sizeof raw - 1));
    std::unique_ptr<INetworkReply> wrapped = wrappedReply(QNetworkRequest(server.url("/")));
    // The name is given in lower case although the server sent Retry-After, so the lookup must
    // ignore case.
    EXPECT_EQ(OrvaneHelper::findHeader("retry-after", wrapped.get()), "12");
    EXPECT_EQ(OrvaneHelper::findServiceRetryTime(wrapped.get()), 12);
}

TEST_F(NetworkErrorTexts, onlyA503IsServerUnavailable)
{
    server.answer("/ok", 200, "fine");
    server.answer("/error", 500, "broken");
    // The temporary reply lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    EXPECT_FALSE(OrvaneHelper::wasServerUnavailableError(wrappedReply(QNetworkRequest(server.url("/ok"))).get()));
    EXPECT_FALSE(OrvaneHelper::wasServerUnavailableError(wrappedReply(QNetworkRequest(server.url("/error"))).get()));
    // A null reply is accepted: it counts as not unavailable and yields no retry time.
    EXPECT_FALSE(OrvaneHelper::wasServerUnavailableError(nullptr));
    EXPECT_EQ(OrvaneHelper::findServiceRetryTime(nullptr), -1);
}

TEST(OrvaneHelperTexts, plainSecondsAndDatesOfText)
{
    // Blanks around the number are dropped, but one inside it makes the text invalid. Zero is a
    // valid wait, which is why failure is reported as -1.
    EXPECT_EQ(OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat(" 45 "), 45);
    EXPECT_EQ(OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat("4 5"), -1);
    EXPECT_EQ(OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat("-120"), -1);
    EXPECT_EQ(OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat("0"), 0);
    EXPECT_EQ(OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat(""), -1);
    // Text that is not a date gives 0 here, unlike the -1 of the seconds parser. A valid date
    // gives UTC seconds since 1970.
    EXPECT_EQ(OrvaneHelper::getRFC822Date(""), 0);
    EXPECT_EQ(OrvaneHelper::getRFC822Date("junk"), 0);
    EXPECT_EQ(OrvaneHelper::getRFC822Date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
}

TEST(OrvaneHelperTexts, sleepWakeHookOnlyLogs)
{
    // The capture has to exist before the hook is called, or its only line would be missed.
    TestSupport::LogCapture log;
    StartSleepWakeEventLog();
    EXPECT_EQ(log.linesOf("SleepWakeEventLog"), QStringList { "Information|No logging on linux" });
}

} // namespace
