/*
 * Runs Qt's network client, and in one case a bare TCP socket, against the local test servers and
 * compares what the client reports with what the servers recorded. A typical case scripts a path,
 * sends a request through await(), which runs the event loop until the reply finishes, and then
 * reads the status, the body and requests() or requestCount(). Cases that must look at a reply
 * while it is held keep the QNetworkReply themselves and release the rest later. The TLS cases
 * send requests built by trustingTestCa(), and the proxy cases put a TestProxy between the manager
 * and the server.
 */
#include "HttpServer.h"
#include "TestWait.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace TestSupport;

namespace {

// A finished reply, or null when it did not finish in time.
struct Outcome
{
    // Owned here although the manager is its parent, so an outcome has to be destroyed before the
    // manager that made the reply.
    std::unique_ptr<QNetworkReply> reply;
    // Codes in the order they were signalled. Comparing the whole list also shows that an error
    // came just once.
    QList<QNetworkReply::NetworkError> errors;
    QList<QSslError> sslErrors;
    QByteArray body;
};

// Takes ownership of the reply and runs the event loop until finished() or the timeout. A timeout
// fails the running test but still returns, with the body read so far, so a caller that needs a
// complete reply has to check isFinished().
Outcome await(QNetworkReply *reply, int timeoutMs = TestSupport::waitBound())
{
    Outcome outcome;
    outcome.reply.reset(reply);
    // The connections and the spy are made before the event loop runs again, so signals that come
    // from now on are caught.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
        [&outcome](QNetworkReply::NetworkError code) { outcome.errors.append(code); });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
        [&outcome](const QList<QSslError> &errors) { outcome.sslErrors.append(errors); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has finished already will not signal again, and waiting for it would use up the
    // whole timeout.
    if (!reply->isFinished()) {
        EXPECT_TRUE(finished.wait(timeoutMs));
    }
    outcome.body = reply->readAll();
    return outcome;
}

// Works on a copy of the default TLS configuration and replaces its CA list, so the test CA is the
// sole root for this request and the process-wide default stays as it was.
QNetworkRequest trustingTestCa(const QUrl &url)
{
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(TestCertificates::instance().caCertificates());
    request.setSslConfiguration(tls);
    return request;
}

} // namespace

// The query belongs to the recorded target but not to the key:
// /config.json?client=orvane&AppVer=v1 is answered and counted under /config.json.
TEST(HttpTestServer, answersTheScriptOfThePathAndRecordsTheRequest)
{
    HttpServer server;
    server.answer("/config.json", Reply(201, "{\"a\":1}").contentType("application/json").header("X-Extra", "yes"));
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url("/config.json?client=orvane&AppVer=v1"));
    request.setRawHeader("User-Agent", "Orvane/1-2");

    Outcome outcome = await(manager.post(request, QByteArray("payload")));
    EXPECT_EQ(outcome.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(outcome.body, "{\"a\":1}");
    EXPECT_EQ(outcome.reply->rawHeader("X-Extra"), "yes");
    EXPECT_EQ(outcome.reply->header(QNetworkRequest::ContentTypeHeader).toString(), "application/json");
    EXPECT_FALSE(outcome.reply->hasRawHeader("Date"));

    // Asserted rather than expected, since first() needs a list that is not empty.
    ASSERT_EQ(server.requestCount("/config.json"), 1);
    const RecordedRequest recorded = server.requests("/config.json").first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.target, "/config.json?client=orvane&AppVer=v1");
    EXPECT_EQ(recorded.query.queryItemValue("AppVer"), "v1");
    // Sent as User-Agent and asked for in lower case, so the lookup must ignore case.
    EXPECT_EQ(recorded.header("user-agent"), "Orvane/1-2");
    EXPECT_EQ(recorded.body, "payload");
}

TEST(HttpTestServer, sendsDateOnlyWhenAskedAndUnknownPathsGet404)
{
    HttpServer server;
    // Given in UTC so that the expected text does not depend on the local time zone. 5 March 2024
    // was a Tuesday, and single digits are padded to two.
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
    server.answer("/dated", Reply(200, "x").date(when));
    QNetworkAccessManager manager;

    Outcome dated = await(manager.get(QNetworkRequest(server.url("/dated"))));
    EXPECT_EQ(dated.reply->rawHeader("Date"), "Tue, 05 Mar 2024 07:08:09 GMT");

    Outcome unknown = await(manager.get(QNetworkRequest(server.url("/nothing"))));
    EXPECT_EQ(unknown.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    EXPECT_EQ(unknown.errors, QList<QNetworkReply::NetworkError> { QNetworkReply::ContentNotFoundError });
}

// An exact path wins, otherwise the deepest folder script above it: /up/a/b lies below both /up/
// and /up/a/ and gets the inner one.
TEST(HttpTestServer, aFolderScriptAnswersThePathsBelowItThatHaveNone)
{
    HttpServer server;
    server.answer("/up/", Reply(200, "folder"));
    server.answer("/up/a/", Reply(200, "inner folder"));
    server.answer("/up/own", Reply(200, "own"));
    QNetworkAccessManager manager;
    const auto body = [&](const char *path) {
        Outcome outcome = await(manager.get(QNetworkRequest(server.url(path))));
        // A status other than 200 becomes the text 404, so one string comparison tells both which
        // script answered and that none did.
        return outcome.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? outcome.body
                                                                                              : QByteArray("404");
    };
    EXPECT_EQ(body("/up/file_name_1"), "folder");
    EXPECT_EQ(body("/up/a/b"), "inner folder");
    EXPECT_EQ(body("/up/own"), "own");
    // Neither this path nor the next is below /up/: this one lacks the closing slash, and /upper
    // merely begins with the same letters.
    EXPECT_EQ(body("/up"), "404");
    EXPECT_EQ(body("/upper"), "404");
    // Counted under the requested path, not under the folder whose script answered.
    EXPECT_EQ(server.requestCount("/up/file_name_1"), 1);
}

TEST(HttpTestServer, recordsMultipartPartsInOrderBesideTheRawBody)
{
    HttpServer server;
    server.answer("/upload", 200, "ok");
    QNetworkAccessManager manager;
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"zfile\"; filename=\"a.fit\"");
    file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The seven bytes also hold a line break and two dashes, the way a part delimiter
    // begins, so the parser must split at the full boundary alone.
    file.setBody(QByteArray("\x00\x01\r\n--x", 7));
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"afield\"");
    field.setBody("value");
    // zfile goes in before afield, so parts sorted by name would come back the other way round.
    multipart->append(file);
    multipart->append(field);

    QNetworkReply *reply = manager.post(QNetworkRequest(server.url("/upload")), multipart);
    // Qt reads the parts while it sends, so the multipart has to outlive the upload. As a child of
    // the reply it is deleted with it.
    multipart->setParent(reply);
    Outcome outcome = await(reply);
    ASSERT_EQ(outcome.body, "ok");

    const RecordedRequest recorded = server.requests("/upload").first();
    EXPECT_TRUE(recorded.header("Content-Type").startsWith("multipart/form-data"));
    EXPECT_FALSE(recorded.body.isEmpty());
    ASSERT_EQ(recorded.parts.size(), 2);
    EXPECT_EQ(recorded.parts[0].name, "zfile");
    EXPECT_EQ(recorded.parts[0].fileName, "a.fit");
    EXPECT_EQ(recorded.parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(recorded.parts[0].content, QByteArray("\x00\x01\r\n--x", 7));
    EXPECT_EQ(recorded.parts[1].name, "afield");
    EXPECT_EQ(recorded.parts[1].content, "value");
}

TEST(HttpTestServer, truncateAndCloseGivesOneRemoteHostClosedErrorPerSend)
{
    HttpServer server;
    // The script has a single step, yet both passes of the loop below expect the same failure, so
    // the step must repeat.
    server.script("/drop", { HttpServer::Step::truncateAndClose(Reply(200, QByteArray(1000, 'a')), 100) });
    QNetworkAccessManager manager;

    for (int send = 1; send <= 2; ++send) {
        Outcome outcome = await(manager.get(QNetworkRequest(server.url("/drop"))));
        EXPECT_EQ(outcome.errors, QList<QNetworkReply::NetworkError> { QNetworkReply::RemoteHostClosedError });
        // 1 after the first pass and 2 after the second: the broken answer did not make the client
        // send the request again by itself.
        EXPECT_EQ(server.requestCount("/drop"), send);
    }
}

TEST(HttpTestServer, failFirstThenSucceedAndUnavailableWithRetryAfter)
{
    HttpServer server;
    server.failFirst("/flaky", 2, Reply(500, "no"), Reply(200, "yes"));
    server.unavailable("/busy", "120");
    QNetworkAccessManager manager;

    QList<int> statuses;
    // Each await() ends before the next get(). Sent together, the three requests could reach the
    // server in any order and the statuses would not be fixed.
    for (int i = 0; i < 3; ++i)
        statuses.append(await(manager.get(QNetworkRequest(server.url("/flaky"))))
                            .reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                            .toInt());
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(statuses, (QList<int> { 500, 500, 200 }));

    Outcome busy = await(manager.get(QNetworkRequest(server.url("/busy"))));
    EXPECT_EQ(busy.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    EXPECT_EQ(busy.reply->rawHeader("Retry-After"), "120");
}

TEST(HttpTestServer, stallSendsTheFirstBytesThenHoldsUntilReleased)
{
    HttpServer server;
    server.script("/stall", { HttpServer::Step::stall(Reply(200, QByteArray(1000, 'b')), 10) });
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url("/stall"))));
    // Both spies are attached before the event loop runs, so the first readyRead cannot slip by.
    QSignalSpy readyRead(reply.get(), &QNetworkReply::readyRead);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);

    ASSERT_TRUE(readyRead.wait(TestSupport::waitBound()));
    // The first 10 bytes have arrived and the other 990 are held back.
    EXPECT_EQ(reply->bytesAvailable(), 10);
    EXPECT_FALSE(reply->isFinished());

    server.releaseHolds();
    // wait() sees only signals that come after it is called, so one that the spy has already
    // recorded is checked first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(TestSupport::waitBound()));
    // Releasing a stall does not send the remaining bytes; the connection ends short of the full
    // body.
    EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
}

TEST(HttpTestServer, delayedStallLetsQtReportProgressBeforeTheStall)
{
    HttpServer server;
    // The 300 ms delay puts the first bytes beyond the 100 ms spacing of Qt's progress reports, so
    // these 10 bytes are reported at once. No further data would come to trigger a later report.
    server.script("/stall", { HttpServer::Step::stall(Reply(200, QByteArray(1000, 'b')), 10).delayed(300) });
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url("/stall"))));
    QSignalSpy progress(reply.get(), &QNetworkReply::downloadProgress);

    ASSERT_TRUE(progress.wait(TestSupport::waitBound()));
    EXPECT_EQ(progress.first().at(0).toLongLong(), 10);
    EXPECT_FALSE(reply->isFinished());
    server.releaseHolds();
}

TEST(HttpTestServer, pauseAndChunkedSendOnePiecePerRelease)
{
    HttpServer server;
    const QByteArray body(3000, 'p');
    server.script("/pause", { HttpServer::Step::pause(Reply(200, body), 100) });
    server.script("/chunked", { HttpServer::Step::chunked(Reply(200, body), 100) });
    QNetworkAccessManager manager;
    for (const char *path : { "/pause", "/chunked" }) {
        // The letter after the slash tells the two paths apart. The paused reply states its
        // length, 3000. A chunked one carries no Content-Length, so Qt reports the total as -1.
        const bool sized = path[1] == 'p';
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url(path))));
        QList<qint64> totals;
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, [&](qint64, qint64 total) { totals << total; });
        // Qt reports progress at most every 100 ms: the body comes piece by piece until it does.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Released again on each check, because one release moves the body on by one piece and
            // the event loop has to run in between for Qt to read it.
            server.releaseHolds();
            return !totals.isEmpty();
        }, TestSupport::waitBound())) << path;
        // Qt hands a chunked body over only once it is complete.
        if (sized) {
            EXPECT_FALSE(reply->isFinished());
        }
        EXPECT_EQ(totals.first(), sized ? 3000 : -1) << path;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            server.releaseHolds();
            return reply->isFinished();
        }, TestSupport::waitBound())) << path;
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << path;
        EXPECT_EQ(reply->readAll(), body) << path;
        EXPECT_EQ(reply->hasRawHeader("Content-Length"), sized) << path;
    }
}

TEST(HttpTestServer, hangRecordsTheRequestAndStopEndsIt)
{
    auto server = std::make_unique<HttpServer>();
    server->script("/hang", { HttpServer::Step::hang() });
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server->url("/hang"))));

    // The request is recorded although no answer follows, so the server's record is what to wait
    // for here, not a signal of the reply.
    ASSERT_TRUE(server->waitForRequests("/hang", 1));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(reply->bytesAvailable(), 0);
    // The client lets go first, then the server stops. The records stay readable after stop().
    reply->abort();
    server->stop();
    EXPECT_EQ(server->requestCount("/hang"), 1);
}

// The release comes while the step waits out its delay, before its hold begins: it ends both.
TEST(HttpTestServer, aReleaseAfterTheRequestArrivedEndsAHoldThatBeginsLater)
{
    using E = QNetworkReply::NetworkError;
    // The delay of 60000 ms is long enough for the release to fall within it. The stall still
    // sends its first 5 bytes, the word "first", before the connection closes, while the hang has
    // no body to give.
    const struct
    {
        const char *name;
        HttpServer::Step step;
        QByteArray body;
        // A released hang ends with a bare 500 whose body never comes: Qt reports the closed
        // connection or, where it took the status in first, the 500; which one depends on how
        // its threads met the two.
        QList<E> ends;
    } cases[] = {
        { "hang", HttpServer::Step::hang().delayed(60000), "", { E::RemoteHostClosedError, E::InternalServerError } },
        { "stall", HttpServer::Step::stall(Reply(200, "first bytes, then nothing"), 5).delayed(60000), "first",
            { E::RemoteHostClosedError } },
    };
    HttpServer server;
    QNetworkAccessManager manager;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QString path = QStringLiteral("/") + each.name;
        server.script(path, { each.step });
        // The manager owns the reply until await() takes it over, so a failed assertion in between
        // does not leak it.
        QNetworkReply *reply = manager.get(QNetworkRequest(server.url(path)));
        // Without this wait the release could run before the server has the request, and the case
        // would no longer show a release after arrival.
        ASSERT_TRUE(server.waitForRequests(path, 1));
        server.releaseHolds();
        const Outcome outcome = await(reply);
        // await() also returns on a timeout, so completion is asserted before the error is judged.
        ASSERT_TRUE(outcome.reply->isFinished());
        EXPECT_TRUE(each.ends.contains(outcome.reply->error())) << outcome.reply->error();
        EXPECT_EQ(outcome.body, each.body);
    }
}

// Replies held at gates go in the order the gates are released, whatever order the requests
// came in; releaseHolds() leaves them held.
TEST(HttpTestServer, aStepHeldUntilItsGateAnswersOnlyOnceTheGateIsReleased)
{
    HttpServer server;
    server.script("/first", { HttpServer::Step::answer(Reply(200, "first")).heldUntil("first") });
    server.script("/second", { HttpServer::Step::answer(Reply(200, "second")).heldUntil("second") });
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> first(manager.get(QNetworkRequest(server.url("/first"))));
    std::unique_ptr<QNetworkReply> second(manager.get(QNetworkRequest(server.url("/second"))));
    // Both requests have to be at the server before a gate opens, otherwise the order of the
    // answers would say nothing about the gates.
    ASSERT_TRUE(server.waitForRequests("/first", 1));
    ASSERT_TRUE(server.waitForRequests("/second", 1));
    server.releaseHolds();

    server.releaseGate("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, TestSupport::waitBound()));
    EXPECT_EQ(second->readAll(), "second");
    // The earlier request still waits without a single byte, although the later one is done.
    EXPECT_FALSE(first->isFinished());
    EXPECT_EQ(first->bytesAvailable(), 0);

    server.releaseGate("first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, TestSupport::waitBound()));
    EXPECT_EQ(first->readAll(), "first");
    // An open gate lets later requests through at once.
    EXPECT_EQ(await(manager.get(QNetworkRequest(server.url("/first")))).body, "first");
}

TEST(HttpTestServer, respondBuildsTheReplyFromTheRequest)
{
    HttpServer server;
    // The reply is computed from the recorded request when it arrives: say=hello in the query
    // comes back as the body hello.
    server.script("/echo", { HttpServer::Step::respond([](const RecordedRequest &request) {
        return Reply(200, request.query.queryItemValue("say").toUtf8());
    }) });
    QNetworkAccessManager manager;
    EXPECT_EQ(await(manager.get(QNetworkRequest(server.url("/echo?say=hello")))).body, "hello");
}

TEST(HttpTestServer, tlsLeafOfTheTestCaIsTrustedForTheLoopbackAddressAndName)
{
    HttpServer server(TestCertificates::instance().leaf());
    server.answer("/secure", 200, "secret");
    QNetworkAccessManager manager;

    EXPECT_EQ(await(manager.get(trustingTestCa(server.url("/secure")))).body, "secret");
    QUrl byName = server.url("/secure");
    // Scheme and port stay as url() gave them. The host alone changes, so the same certificate is
    // checked against a name after an address.
    byName.setHost("localhost");
    EXPECT_EQ(await(manager.get(trustingTestCa(byName))).body, "secret");
}

TEST(HttpTestServer, badLeavesFailTheHandshakeWithTheirSslErrors)
{
    for (const auto &each : TestCertificates::instance().badLeaves()) {
        SCOPED_TRACE(each.name);
        // A new server and a new manager for each leaf keep connections and TLS sessions of one
        // case out of the next.
        HttpServer server(each.leaf);
        server.answer("/secure", 200, "secret");
        QNetworkAccessManager manager;
        Outcome outcome = await(manager.get(trustingTestCa(server.url("/secure"))));
        // Nothing tells Qt to ignore the reported TLS errors, so it breaks off the handshake
        // before any HTTP is exchanged, which is also why the body is empty.
        EXPECT_EQ(outcome.errors, QList<QNetworkReply::NetworkError> { QNetworkReply::SslHandshakeFailedError });
        QList<QSslError::SslError> codes;
        for (const QSslError &error : outcome.sslErrors)
            codes.append(error.error());
        // One leaf can raise more than one code, so the expected one has to be among them rather
        // than be the sole entry.
        EXPECT_TRUE(codes.contains(each.error)) << outcome.reply->errorString().toStdString();
        EXPECT_TRUE(outcome.body.isEmpty());
    }
}

TEST(HttpTestServer, proxyRelaysAbsoluteFormRequestsToLoopbackTargets)
{
    HttpServer server;
    server.answer("/via", Reply(200, "relayed").header("X-From", "target"));
    TestProxy proxy;
    QNetworkAccessManager manager;
    manager.setProxy(proxy.networkProxy());

    Outcome outcome = await(manager.post(QNetworkRequest(server.url("/via?q=1")), QByteArray("body")));
    EXPECT_EQ(outcome.body, "relayed");
    EXPECT_EQ(outcome.reply->rawHeader("X-From"), "target");
    ASSERT_EQ(proxy.requestCount(), 1);
    // A proxy gets the full URL in the request line, while the server behind it sees just
    // /via?q=1, as if it had been asked directly.
    EXPECT_EQ(proxy.requests().first().target, server.url("/via?q=1").toEncoded());
    EXPECT_EQ(proxy.requests().first().path, "/via");
    ASSERT_EQ(server.requestCount("/via"), 1);
    EXPECT_EQ(server.requests("/via").first().body, "body");
    EXPECT_EQ(server.requests("/via").first().target, "/via?q=1");
}

TEST(HttpTestServer, proxyDemandingCredentialsAnswers407UntilTheyCome)
{
    HttpServer server;
    server.answer("/via", 200, "relayed");
    TestProxy proxy;
    proxy.requireCredentials("user", "pass word");

    QNetworkAccessManager without;
    without.setProxy(proxy.networkProxy());
    // Nothing is connected to the manager's proxyAuthenticationRequired signal, so the 407 ends as
    // an error. The count of 0 below shows that the proxy did not pass the request on.
    Outcome refused = await(without.get(QNetworkRequest(server.url("/via"))));
    EXPECT_EQ(refused.errors, QList<QNetworkReply::NetworkError> { QNetworkReply::ProxyAuthenticationRequiredError });
    EXPECT_EQ(server.requestCount("/via"), 0);

    // A second manager, because a manager caches credentials and connections, and the two attempts
    // must not influence each other.
    QNetworkAccessManager with;
    QNetworkProxy credentials = proxy.networkProxy();
    credentials.setUser("user");
    credentials.setPassword("pass word");
    with.setProxy(credentials);
    EXPECT_EQ(await(with.get(QNetworkRequest(server.url("/via")))).body, "relayed");
    // The last request is read because Qt may first be turned away without credentials and then
    // send again with them. The Basic scheme encodes user, colon and password as base64, with the
    // space kept as it is.
    EXPECT_EQ(proxy.requests().last().header("Proxy-Authorization"), "Basic " + QByteArray("user:pass word").toBase64());
}

TEST(HttpTestServer, rawServerSendsBytesThatHttplibCannotWrite)
{
    static const char reply[] = "HTTP/1.1 200 OK\r\nRetry-After: 12\0junk\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\nok";
    // sizeof counts past the zero byte inside the header value, where strlen would stop. The 1
    // taken off is the closing zero of the literal.
    RawHttpServer raw(QByteArray(reply, sizeof reply - 1));
    QNetworkAccessManager manager;
    Outcome outcome = await(manager.get(QNetworkRequest(raw.url("/"))));
    EXPECT_EQ(outcome.body, "ok");
    // Seven bytes: the digits 12, the zero byte and junk. Qt hands the value over uncut, so client
    // code can really meet it.
    EXPECT_EQ(outcome.reply->rawHeader("Retry-After"), QByteArray("12\0junk", 7));
    EXPECT_EQ(raw.requestCount(), 1);
}

TEST(HttpTestServer, keepAliveServerAnswersSeveralRequestsOnOneConnection)
{
    const struct
    {
        HttpServer::Connection connection;
        // How many of up to three requests get their answer on the one socket.
        int answered;
    } cases[] = { { HttpServer::Connection::KeepAlive, 3 }, { HttpServer::Connection::Close, 1 } };
    for (const auto &each : cases) {
        HttpServer server(each.connection);
        server.answer("/again", 200, "ok");
        // A bare socket, since QNetworkAccessManager would quietly open a new connection once the
        // server had closed the old one.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(TestSupport::waitBound()));
        int answered = 0;
        for (int i = 0; i < 3 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
            socket.write("GET /again HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray received;
            // An answer may come in several pieces, so reading goes on until the blank line and
            // the body are in. A timeout or a closed connection ends the loop too.
            while (!received.endsWith("\r\n\r\nok") && socket.waitForReadyRead(TestSupport::waitBound()))
                received += socket.readAll();
            if (received.endsWith("\r\n\r\nok"))
                ++answered;
            // Waiting for the close changes the socket's state, and the loop condition then stops
            // further requests. Otherwise the next write could go into a connection that is about
            // to close.
            if (received.contains("Connection: close"))
                socket.waitForDisconnected(TestSupport::waitBound());
        }
        EXPECT_EQ(answered, each.answered);
        EXPECT_EQ(server.requestCount("/again"), each.answered);
    }
}

TEST(HttpTestServer, recordsTheClientPortAndWhetherATlsHandshakeResumed)
{
    // Kept alive, two requests share one connection and one handshake.
    HttpServer kept(TestCertificates::instance().leaf(), HttpServer::Connection::KeepAlive);
    kept.answer("/again", 200, "ok");
    QNetworkAccessManager keptManager;
    // One after the other, because two requests at once could open two connections.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(await(keptManager.get(trustingTestCa(kept.url("/again")))).body, "ok");
    QList<RecordedRequest> requests = kept.requests("/again");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_GT(requests[0].clientPort, 0);
    // The same client port means the same connection. Its one handshake was a full one, so the
    // second request does not count as resumed either.
    EXPECT_EQ(requests[1].clientPort, requests[0].clientPort);
    EXPECT_FALSE(requests[0].tlsResumed);
    EXPECT_FALSE(requests[1].tlsResumed);

    // Closed after each answer, the second connection resumes the first one's session (Qt
    // shares TLS 1.2 sessions between the connections of one manager).
    HttpServer closing(TestCertificates::instance().leaf());
    closing.answer("/again", 200, "ok");
    QNetworkAccessManager closingManager;
    for (int i = 0; i < 2; ++i) {
        QNetworkRequest request = trustingTestCa(closing.url("/again"));
        QSslConfiguration tls = request.sslConfiguration();
        // Under TLS 1.3 the session data comes only after the handshake, so the second connection
        // might have nothing to resume yet.
        tls.setProtocol(QSsl::TlsV1_2);
        request.setSslConfiguration(tls);
        EXPECT_EQ(await(closingManager.get(request)).body, "ok");
    }
    requests = closing.requests("/again");
    ASSERT_EQ(requests.size(), 2);
    // A different port shows a second connection, so the resumed flag below stems from a new
    // handshake and not from reuse.
    EXPECT_NE(requests[1].clientPort, requests[0].clientPort);
    EXPECT_FALSE(requests[0].tlsResumed);
    EXPECT_TRUE(requests[1].tlsResumed);

    HttpServer plain;
    plain.answer("/again", 200, "ok");
    QNetworkAccessManager plainManager;
    EXPECT_EQ(await(plainManager.get(QNetworkRequest(plain.url("/again")))).body, "ok");
    // Plain HTTP has no handshake to resume. value(0) gives a default record for an empty list,
    // where first() would need an entry.
    EXPECT_FALSE(plain.requests("/again").value(0).tlsResumed);
}
