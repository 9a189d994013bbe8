/*
 * Checks how QNetworkReplyWrapper passes on the signals of a network reply and sends the request
 * again when the remote host closes the connection. A case scripts the local server, sends through
 * wrappedSend or builds the wrapper by hand, and lets ReplyEvents note the signals as text such as
 * "resending(1)". Their order and number are then held against the requests the server counted.
 * The number of re-sends and the delay are process-wide settings, so cases set them before
 * sending.
 */
#include "HttpServer.h"
#include "LogCapture.h"
#include "QHttpMultiPartCreator.h"
#include "QNetworkReplyWrapper.h"
#include "QResendableRequest.h"
#include "TestWait.h"
#include "WharfTestSupport.h"

#include <QtTest>
#include <memory>

using TestSupport::HttpServer;
using TestSupport::LogCapture;
using TestSupport::Reply;

namespace {

// An int, so that it can be put into the "error(%1)" text that ReplyEvents records.
const int closed = QNetworkReply::RemoteHostClosedError;

// Restores the process-wide re-send settings after each case.
class ReplyWrapper : public WharfTest
{
protected:
    ~ReplyWrapper() override
    {
        // Cases depend on these values: the first one expects three re-sends without setting a
        // count, and the one without re-sends looks for "resending(10)".
        QNetworkReplyWrapper::setResendCount(3);
        QNetworkReplyWrapper::setResendDelaySecs(10);
    }

    // A 200 answer with a 500-byte body that is cut off at 50, so the client sees the connection
    // close in the middle of an answer.
    static HttpServer::Step dropped() { return HttpServer::Step::truncateAndClose(Reply(200, QByteArray(500, 'x')), 50); }

    HttpServer server;
    QNetworkAccessManager manager;
    LogCapture log;
};

// Builds one form field; the name goes into the Content-Disposition header, from which the server
// reads it back.
QHttpPart formPart(const QByteArray &name, const QByteArray &body)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
    part.setBody(body);
    return part;
}

TEST_F(ReplyWrapper, closedConnectionIsSentAgainTheCountOfTimesTheDelayApartThenReported)
{
    QNetworkReplyWrapper::setResendDelaySecs(1);
    // A script of one step serves every request to this path, so each re-send is dropped as well.
    server.script("/drop", { dropped() });
    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/drop")), 0));
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFinished());
    QStringList withoutProgress = events.events;
    // How many progress signals arrive depends on timing, so they are taken out before the exact
    // order is compared.
    withoutProgress.removeAll("progress");
    withoutProgress.removeAll("started");
    // The number in "resending(1)" is the delay in seconds, not a counter, so it is the same three
    // times. The error comes out once, after the last attempt.
    EXPECT_EQ(withoutProgress, (QStringList { "resending(1)", "resending(1)", "resending(1)",
                                   QStringLiteral("error(%1)").arg(closed), "finished" }));
    // One first request and three re-sends.
    EXPECT_EQ(server.requestCount("/drop"), 4);
    // Each re-send waits the delay (coarse timers may fire up to 5 % early) before its reply can
    // give the next resending().
    ASSERT_EQ(events.resendingAt.size(), 3);
    for (int i = 1; i < events.resendingAt.size(); ++i)
        EXPECT_GE(events.resendingAt[i] - events.resendingAt[i - 1], 950) << "re-send " << i;
    // The first line is logged with one of the three re-sends already taken, hence 2 left.
    EXPECT_EQ(log.linesOf("QNetworkReplyWrapper::onFinished").first(),
        QStringLiteral("Information|RemoteHostClosedError => Resend req in 1 secs (2 resends left), url: %1")
            .arg(server.url("/drop").toString()));
    EXPECT_EQ(log.linesOf("QNetworkReplyWrapper::onResendRequest").count("Information|Resending"), 3);
}

TEST_F(ReplyWrapper, countReadAtConstructionDelayAtEachResend)
{
    QNetworkReplyWrapper::setResendCount(1);
    QNetworkReplyWrapper::setResendDelaySecs(0);
    server.script("/drop", { dropped() });
    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/drop")), 0));
    // Comes after the wrapper was built, so it must not matter to this reply: one re-send and two
    // requests, not five and six.
    QNetworkReplyWrapper::setResendCount(5);
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFinished());
    EXPECT_EQ(events.count("resending(0)"), 1);
    EXPECT_EQ(server.requestCount("/drop"), 2);
    EXPECT_TRUE(log.linesOf("QNetworkReplyWrapper::setResendCount").contains("Information|5 resends"));
    EXPECT_TRUE(log.linesOf("QNetworkReplyWrapper::setResendDelaySecs").contains("Information|0 secs"));
}

TEST_F(ReplyWrapper, withoutResendsAClosedConnectionIsReportedAtOnce)
{
    QNetworkReplyWrapper::setResendCount(0);
    server.script("/drop", { dropped() });
    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/drop")), 0));
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFinished());
    // Looks at the last two events alone, since others may come before them.
    EXPECT_EQ(events.events.mid(events.events.size() - 2),
        (QStringList { QStringLiteral("error(%1)").arg(closed), "finished" }));
    // The delay is still the fixture's 10 seconds, so a re-send would have been recorded under
    // this text.
    EXPECT_EQ(events.count("resending(10)"), 0);
    EXPECT_EQ(server.requestCount("/drop"), 1);
    EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
}

TEST_F(ReplyWrapper, otherErrorsAreReportedAtOnceWithoutResend)
{
    server.answer("/missing", 404, "gone");
    // An address that refuses connections, for an error that arises before any HTTP answer.
    const QUrl refused = refusedUrl();

    const struct
    {
        QUrl url;
        QNetworkReply::NetworkError code;
    } cases[] = {
        { server.url("/missing"), QNetworkReply::ContentNotFoundError },
        { refused, QNetworkReply::ConnectionRefusedError },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.url.toString().toStdString());
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(each.url), 0));
        ReplyEvents events(reply.get());
        ASSERT_TRUE(events.waitFinished());
        QStringList withoutProgress = events.events;
        withoutProgress.removeAll("progress");
        withoutProgress.removeAll("started");
        EXPECT_EQ(withoutProgress, (QStringList { QStringLiteral("error(%1)").arg(int(each.code)), "finished" }));
        EXPECT_EQ(reply->error(), each.code);
    }
    // The count is left at three here, so a single request shows that the kind of error decides,
    // not a used-up count.
    EXPECT_EQ(server.requestCount("/missing"), 1);
}

// A multipart body is read as it is sent and cannot simply be sent twice. The creator therefore
// stands in for it and yields a new body for each attempt, which the test checks by comparing both
// requests the server recorded.
TEST_F(ReplyWrapper, multipartBodyIsBuiltAfreshForTheResendAndStartedComesOnce)
{
    QNetworkReplyWrapper::setResendDelaySecs(0);
    server.script("/upload", { dropped(), HttpServer::Step::answer(Reply(200, "stored")) });
    QHttpMultiPartCreator creator(QHttpMultiPart::FormDataType);
    // Large enough that a second body picked up where the first stopped would be missed by neither
    // the size nor the content check.
    creator.append(formPart("first", QByteArray(20000, 'a')));
    creator.append(formPart("second", "two"));
    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/upload")), 2, &creator));
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFinished());
    EXPECT_EQ(events.count("started"), 1);
    EXPECT_EQ(events.events.first(), "started");
    EXPECT_EQ(events.count("resending(0)"), 1);
    // Searches from the re-send onwards. With no progress after it, indexOf gives -1 and the check
    // fails.
    EXPECT_EQ(events.events.indexOf("progress", events.events.indexOf("resending(0)")) > 0, true);
    // The first attempt's error is kept back, because the second one succeeded.
    EXPECT_EQ(events.count(QStringLiteral("error(%1)").arg(closed)), 0);
    EXPECT_EQ(reply->readAll(), "stored");

    const QList<TestSupport::RecordedRequest> requests = server.requests("/upload");
    ASSERT_EQ(requests.size(), 2);
    for (const TestSupport::RecordedRequest &request : requests) {
        EXPECT_EQ(request.method, "POST");
        ASSERT_EQ(request.parts.size(), 2);
        EXPECT_EQ(request.parts[0].name, "first");
        EXPECT_EQ(request.parts[0].content, QByteArray(20000, 'a'));
        EXPECT_EQ(request.parts[1].content, "two");
    }
}

TEST_F(ReplyWrapper, verbsChooseTheCallAndAGetSendsNoBody)
{
    server.answer("/verb", 200, "ok");
    const struct
    {
        int verb;
        const char *method;
        const char *body;
    } cases[] = { { 0, "GET", "" }, { 1, "PUT", "payload" }, { 2, "POST", "payload" } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.method);
        QNetworkRequest request(server.url("/verb"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        // The payload is passed for the GET too; the table expects it to be left out, along with
        // Content-Length.
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, request, each.verb, QByteArray("payload")));
        ReplyEvents events(reply.get());
        ASSERT_TRUE(events.waitFinished());
        // The rows share a path, so the newest recorded request is the one this row sent.
        const TestSupport::RecordedRequest recorded = server.requests("/verb").last();
        EXPECT_EQ(recorded.method, each.method);
        EXPECT_EQ(recorded.body, each.body);
        EXPECT_EQ(recorded.hasHeader("Content-Length"), each.verb != 0);
    }
}

TEST_F(ReplyWrapper, unknownVerbSendsNothingAndItsWrapperAnswers499)
{
    // The known verbs are 0 to 2. With 3, send() yields a null pointer, and the wrapper around it
    // has to answer every call by itself.
    QResendableRequest request(QNetworkRequest(server.url("/verb")), 3, QByteArray("x"), &manager);
    EXPECT_TRUE(request.send().isNull());

    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/verb")), 3, "x"));
    EXPECT_EQ(int(reply->error()), 499);
    EXPECT_EQ(reply->errorReport(), "Error REPLY object NULL");
    EXPECT_TRUE(reply->readAll().isEmpty());
    EXPECT_FALSE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    EXPECT_TRUE(reply->rawHeaderPairs().isEmpty());
    EXPECT_TRUE(reply->sslConfiguration().isNull());
    // No check follows these two calls: with no reply behind the wrapper, the point is that they
    // return.
    reply->ignoreSslErrors();
    reply->abort();
    EXPECT_EQ(server.requestCount("/verb"), 0);
}

TEST_F(ReplyWrapper, requestDeletedDuringTheWaitLeavesTheWrapperSilent)
{
    QNetworkReplyWrapper::setResendDelaySecs(1);
    server.script("/drop", { dropped() });
    // Put together by hand because the case needs the request's pointer in order to delete it
    // during the wait.
    auto *resendable = new QResendableRequest(QNetworkRequest(server.url("/drop")), 0, &manager);
    QPointer<QNetworkReply> first = resendable->send();
    // Without a parent the reply can't be deleted along with another object, so the wrapper alone
    // is left to deal with it.
    first->setParent(nullptr);
    std::unique_ptr<INetworkReply> reply(new QNetworkReplyWrapper(resendable, first));
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFor("resending(1)"));
    delete resendable;
    // Waits for the log line written when the delay has run out. Checked sooner, the missing
    // signals would prove nothing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.linesOf("QNetworkReplyWrapper::onResendRequest").contains("Information|Request deleted"); },
        TestSupport::waitBound()));
    EXPECT_EQ(events.count("finished"), 0);
    EXPECT_EQ(events.count(QStringLiteral("error(%1)").arg(closed)), 0);
    EXPECT_EQ(server.requestCount("/drop"), 1);
}

TEST_F(ReplyWrapper, wrapperDeletedOrAbortedDuringTheWaitSendsNothing)
{
    const struct
    {
        const char *name;
        bool deleted;
    } cases[] = { { "deleted", true }, { "aborted", false } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Separate paths for each row keep the server's counts apart.
        const QString path = QStringLiteral("/ended-") + each.name;
        const QString control = QStringLiteral("/control-") + each.name;
        QNetworkReplyWrapper::setResendDelaySecs(1);
        server.script(path, { dropped() });
        server.script(control, { dropped(), HttpServer::Step::answer(Reply(200, "ok")) });
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url(path)), 0));
        // Tied to the reply but read after the reply may be gone: it still holds the events
        // recorded until then.
        auto events = std::make_unique<ReplyEvents>(reply.get());
        ASSERT_TRUE(events->waitFor("resending(1)"));
        if (each.deleted)
            reply.reset();
        else
            reply->abort();

        // Waits twice as long and starts later: its re-send comes after the ended one's would have.
        QNetworkReplyWrapper::setResendDelaySecs(2);
        std::unique_ptr<INetworkReply> controlReply(wrappedSend(manager, QNetworkRequest(server.url(control)), 0));
        ReplyEvents controlEvents(controlReply.get());
        // When the control has finished, its 2-second wait has passed, and so has the earlier
        // 1-second wait. A count of 1 on the ended path then means its re-send was dropped, not
        // merely late.
        ASSERT_TRUE(controlEvents.waitFinished());
        EXPECT_EQ(server.requestCount(control), 2);
        EXPECT_EQ(server.requestCount(path), 1);
        EXPECT_EQ(events->count("finished"), 0);
    }
}

TEST_F(ReplyWrapper, tlsErrorsAreRelayedAndNotIgnored)
{
    // The server's certificate comes from an issuer the client does not trust.
    HttpServer tls(TestSupport::TestCertificates::instance().untrustedLeaf());
    tls.answer("/secure", 200, "secret");
    std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(tls.url("/secure")), 0));
    ReplyEvents events(reply.get());

    ASSERT_TRUE(events.waitFinished());
    EXPECT_FALSE(events.sslErrors.isEmpty());
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(reply->readAll().isEmpty());
    // The handshake fails before any HTTP is sent, so the server must not have seen the request.
    EXPECT_EQ(tls.requestCount("/secure"), 0);
}

} // namespace
