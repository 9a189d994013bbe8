/*
 * Runs upload, JSON, form and download requests against local HTTP and TLS servers, and checks
 * both what arrives on the wire and which events each request reports. A typical test scripts the
 * server's answers, builds a service, runs a request to its reply and then compares the server's
 * recorded requests with what was handed in. Certificate trust is set up before a TLS server is
 * contacted. The later tests also read socket options of this process's own connections, found
 * through /proc, so they need Linux and a server reached over IPv4 loopback.
 */
#include "AjaxRequest.h"
#include "DownloadRequest.h"
#include "FormRequest.h"
#include "QHttpMultiPartCreator.h"
#include "RequestTestSupport.h"
#include "UploadRequest.h"

#include <QDir>

#include <dirent.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::HttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;
using TestSupport::TestCertificates;
using Step = TestSupport::HttpServer::Step;

namespace {

using Fields = QMap<QString, QString>;

// An empty `type` leaves the Content-Type header off altogether, as a plain form field wants; a
// file part passes one.
QHttpPart part(const QByteArray &disposition, const QByteArray &body, const QByteArray &type = {})
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    if (!type.isEmpty())
        part.setHeader(QNetworkRequest::ContentTypeHeader, type);
    part.setBody(body);
    return part;
}

// Runs the request to its reply(bool) and deletes it; true when it replied in time.
bool completes(INetworkRequest *request, QStringList *outcome = nullptr)
{
    // Declared before the event watcher, so it is destroyed after it: the watcher never outlives
    // the request it observes.
    std::unique_ptr<INetworkRequest> owned(request);
    RequestEvents events(request);
    const bool replied = events.waitReply();
    // Copied out even when the wait ran out, so a caller can still see which events did arrive.
    if (outcome)
        *outcome = events.outcome();
    return replied;
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class RequestKinds : public RequestTest
{
};

// The descriptors of this process's connections to `port` at 127.0.0.1 (or at `address`).
QList<int> connectionsTo(quint16 port, in_addr_t address = htonl(INADDR_LOOPBACK))
{
    QList<int> found;
    // Sockets appear here as links whose target is no real path, such as socket:[123]. QDir leaves
    // such links out unless QDir::System is set.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer {};
        socklen_t length = sizeof(peer);
        // getpeername fails for files, pipes and listening sockets, which drops them. The server's
        // accepted ends live in this process too, but their peer port is the client's, so only
        // client ends match `port`.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port || peer.sin_addr.s_addr != address)
            continue;
        found.append(fd);
    }
    return found;
}

int noDelayOf(int fd)
{
    // Stays -1 if the option can't be read, which keeps that case apart from 0 (Nagle on) and 1
    // (Nagle off).
    int noDelay = -1;
    socklen_t size = sizeof(noDelay);
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    return noDelay;
}

// TCP_NODELAY of each of this process's connections to `port` at 127.0.0.1.
QList<int> noDelayOfConnectionsTo(quint16 port)
{
    QList<int> values;
    for (const int fd : connectionsTo(port))
        values.append(noDelayOf(fd));
    return values;
}

// Drives one table through one loop: each row builds a request and names the path, verb, body and
// content type the server must record. For uploads and JSON the integer after the body picks the
// verb, 1 for POST and 0 for PUT; forms use their own enum.
TEST_F(RequestKinds, bodiesVerbsAndContentTypesReachTheServerAsSent)
{
    using Make = std::function<INetworkRequest *(const ConfigService *)>;
    const QString upload = server.url("/upload").toString();
    const struct
    {
        const char *name;
        // Rows hold a factory, not a request, so that a request comes into being only in its own
        // turn of the loop, once the service exists and the server's answers are set.
        Make make;
        const char *path;
        QByteArray method;
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        { "empty bytes by POST",
            [&](const ConfigService *cfg) { return new UploadRequest(cfg, upload, QByteArray(), 1, 0, 10, {}, {}); },
            "/upload", "POST", "", "application/octet-stream" },
        { "bytes by PUT",
            [&](const ConfigService *cfg) {
                // The explicit length keeps the zero byte and what follows it; without it the
                // array would end after "ab", and the row would not show that binary bodies pass
                // unchanged.
                return new UploadRequest(cfg, upload, QByteArray("ab\0cd", 5), 0, 0, 10, {}, {});
            },
            "/upload", "PUT", QByteArray("ab\0cd", 5), "application/octet-stream" },
        { "JSON by POST",
            [](const ConfigService *cfg) {
                // 14 characters but 15 bytes, since ë takes two in UTF-8. The log check after the
                // loop expects 15, so it would catch a count of characters.
                return new AjaxRequest(cfg, "service:json", QStringLiteral(R"({"name":"Zoë"})"), 1, 0, 10);
            },
            "/json", "POST", R"({"name":"Zoë"})", "application/json" },
        { "JSON by PUT",
            [](const ConfigService *cfg) { return new AjaxRequest(cfg, "service:json", QStringLiteral("[]"), 0, 0, 10); },
            "/json", "PUT", "[]", "application/json" },
        { "form with a MUID",
            [](const ConfigService *cfg) {
                // Each pair ends in '&', the last one too: 9 for the name, 1 for '=', 12 for the
                // value and 1 for '&' make the 23 bytes expected in the log.
                return new FormRequest(cfg, "service:form", Fields { { "device_id", "0012A4F3C1B7" } }, FormRequest::POST, 0, 10);
            },
            "/form", "POST", "device_id=0012A4F3C1B7&", "application/x-www-form-urlencoded" },
        { "form fields in name order, encoded",
            [](const ConfigService *cfg) {
                // QMap iterates by key, so "b" given first still goes out after "a". A space
                // becomes '+', é its two UTF-8 bytes as %C3%A9, while * - . _ stay as they are.
                // The empty value still yields "c+d=&".
                return new FormRequest(cfg, "service:form",
                    Fields { { "b", " &=" }, { "a", "~é*-._+/" }, { "c d", "" } }, FormRequest::PUT, 0, 10);
            },
            "/form", "PUT", "a=%7E%C3%A9*-._%2B%2F&b=+%26%3D&c+d=&", "application/x-www-form-urlencoded" },
        { "form without fields",
            [](const ConfigService *cfg) { return new FormRequest(cfg, "service:form", Fields {}, FormRequest::POST, 0, 10); },
            "/form", "POST", "", "application/x-www-form-urlencoded" },
    };
    server.answer("/upload", 200, "ok");
    server.answer("/json", 200, "ok");
    server.answer("/form", 200, "ok");
    auto cfg = service();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Several rows share a path, so earlier records must go or the count of one below would
        // fail.
        server.clearRequests();
        QStringList outcome;
        ASSERT_TRUE(completes(each.make(cfg.data()), &outcome));
        EXPECT_EQ(outcome, QStringList { "reply(true)" });
        const QList<RecordedRequest> sent = server.requests(each.path);
        // Must stop the test when it fails, because first() on an empty list is undefined.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().method, each.method);
        EXPECT_EQ(sent.first().body, each.body);
        EXPECT_EQ(sent.first().header("Content-Type"), each.contentType);
        // Holds for empty bodies as well: the header must be there and say 0.
        EXPECT_EQ(sent.first().header("Content-Length"), QByteArray::number(each.body.size()));
        EXPECT_TRUE(sent.first().header("User-Agent").startsWith("Orvane/3.3.9-"));
        EXPECT_FALSE(sent.first().hasHeader("Authorization"));
    }
    EXPECT_TRUE(log.linesOf("AjaxRequest::AjaxRequest").contains("Information|15 bytes to service:json"));
    EXPECT_TRUE(log.linesOf("FormRequest::createReply").contains("Information|23 bytes to service:form"));
    EXPECT_TRUE(log.linesOf("UploadRequest::UploadRequest").contains("Information|5 bytes"));
}

// Uses 2 and -1 as verbs, and an enum value cast from 2. No attempt gets an answer, so each ends
// by its timeout and then reports a failed reply.
TEST_F(RequestKinds, aVerbOtherThanPutOrPostSendsNothingAndTheAttemptTimesOut)
{
    auto cfg = service();
    std::unique_ptr<INetworkRequest> requests[] = {
        std::make_unique<UploadRequest>(cfg.data(), server.url("/upload").toString(), QByteArray("x"), 2, 0, 1, QString(), QString()),
        std::make_unique<AjaxRequest>(cfg.data(), "service:json", QStringLiteral("{}"), -1, 0, 1),
        std::make_unique<FormRequest>(cfg.data(), "service:form", Fields { { "a", "b" } }, FormRequest::Method(2), 0, 1),
    };
    std::vector<std::unique_ptr<RequestEvents>> events;
    // Watchers are attached to the whole group before the first wait, so a request that finishes
    // while another is waited for still has its events recorded.
    for (const auto &request : requests)
        events.push_back(std::make_unique<RequestEvents>(request.get()));
    for (const auto &each : events) {
        ASSERT_TRUE(each->waitReply());
        EXPECT_EQ(each->outcome(), (QStringList { "timeout", "reply(false)" }));
    }
    // Asked without a path, so a request sent to an unexpected address would show up too.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestKinds, everyAttemptSendsTheWholeRequestAgain)
{
    // The first attempt's connection closes before the answer: a second attempt follows.
    QNetworkReplyWrapper::setResendCount(0);
    // Two steps for two attempts: the first closes after 0 bytes of the reply, the second answers.
    // The requests below allow one further attempt, so they end in success.
    const QList<Step> closedThenOk { Step::truncateAndClose(Reply(200, "never"), 0), Step::answer(Reply(200, "ok")) };
    server.script("/form", closedThenOk);
    server.script("/upload", closedThenOk);
    server.script("/identity", closedThenOk);
    server.script("/compressed", closedThenOk);
    auto cfg = service();

    const QByteArray file(8 * 1024, '\x5a');
    auto *creator = new QHttpMultiPartCreator(QHttpMultiPart::FormDataType);
    creator->append(part("form-data; name=\"kind\"", "workout"));
    creator->append(part("form-data; name=\"file\"; filename=\"act.fit\"", file, "application/octet-stream"));
    // Held by a plain pointer just long enough to switch compression off; the array below then
    // takes ownership.
    auto *identity = new DownloadRequest(cfg.data(), server.url("/identity").toString(), 1, 10, {}, {}, false);
    identity->setDisableCompression(true);
    std::unique_ptr<INetworkRequest> requests[] = {
        std::make_unique<FormRequest>(cfg.data(), "service:form", Fields { { "device_id", "A1" } }, FormRequest::POST, 1, 10),
        std::make_unique<UploadRequest>(cfg.data(), server.url("/upload").toString(), creator, 1, 1, 10, QString(), QString()),
        std::unique_ptr<INetworkRequest>(identity),
        std::make_unique<DownloadRequest>(cfg.data(), server.url("/compressed").toString(), 1, 10, QString(), QString(), false),
    };
    // The upload has become the QObject parent of the creator and deletes it with itself, so this
    // test must not delete it.
    EXPECT_EQ(creator->parent(), requests[1].get());
    std::vector<std::unique_ptr<RequestEvents>> events;
    for (const auto &request : requests)
        events.push_back(std::make_unique<RequestEvents>(request.get()));
    for (const auto &each : events) {
        ASSERT_TRUE(each->waitReply());
        // The failed first attempt is reported as such, but reply comes once, with the result of
        // the last attempt.
        EXPECT_EQ(each->outcome(), (QStringList { "failed", "reply(true)" }));
    }

    const auto forms = server.requests("/form");
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(forms[0].body, "device_id=A1&");
    EXPECT_EQ(forms[1].body, forms[0].body);

    const auto uploads = server.requests("/upload");
    ASSERT_EQ(uploads.size(), 2);
    // Both attempts must carry both parts in full; a body source left at its end by the first
    // attempt would show up here as missing content. The boundary is generated, so only the text
    // before it is compared.
    for (const RecordedRequest &sent : uploads) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_TRUE(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
        ASSERT_EQ(sent.parts.size(), 2);
        EXPECT_EQ(sent.parts[0].name, "kind");
        EXPECT_EQ(sent.parts[0].content, "workout");
        EXPECT_EQ(sent.parts[1].fileName, "act.fit");
        EXPECT_EQ(sent.parts[1].content, file);
    }

    for (const RecordedRequest &sent : server.requests("/identity"))
        EXPECT_EQ(sent.header("Accept-Encoding"), "identity");
    // The loop above passes on an empty list; this count proves that it looked at two requests.
    EXPECT_EQ(server.requestCount("/identity"), 2);
    // Counted as 2 because the line is logged per attempt, not per request.
    EXPECT_EQ(log.linesOf("DownloadRequest::createReply").count(
                  QStringLiteral("Information|Disabling compression for download of '%1'").arg(server.url("/identity").toString())),
        2);
    for (const RecordedRequest &sent : server.requests("/compressed"))
        EXPECT_NE(sent.header("Accept-Encoding"), "identity");
    // The setter is static, so the 0 set above would otherwise carry over into tests that run
    // later in this process.
    QNetworkReplyWrapper::setResendCount(3);
}

TEST_F(RequestKinds, anAccountTokenTravelsWithUploadsAndDownloadsOnly)
{
    // The server's certificate is signed by the test CA, so the trust must be in place before the
    // first connection.
    trustTestCa();
    HttpServer tls(TestCertificates::instance().leaf());
    for (const char *path : { "/upload", "/download", "/json", "/form" })
        tls.answer(path, 200, "ok");
    auto cfg = service(&tls);
    const QString token = QStringLiteral("tok-3141");
    const QString secret = QStringLiteral("sec-2718");
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), tls.url("/upload").toString(), QByteArray("b"), 1, 0, 10, token, secret)));
    ASSERT_TRUE(completes(new DownloadRequest(cfg.data(), tls.url("/download").toString(), 0, 10, token, secret, false)));
    ASSERT_TRUE(completes(new AjaxRequest(cfg.data(), "service:json", QStringLiteral("{}"), 1, 0, 10)));
    ASSERT_TRUE(completes(new FormRequest(cfg.data(), "service:form", Fields { { "a", "b" } }, FormRequest::POST, 0, 10)));

    // Token and secret travel together in one header, each in quotes. The JSON and form
    // constructors are given no token at all.
    const QByteArray authorization = R"(MMF access_token="tok-3141", access_token_secret="sec-2718")";
    for (const char *path : { "/upload", "/download" }) {
        SCOPED_TRACE(path);
        ASSERT_EQ(tls.requestCount(path), 1);
        EXPECT_EQ(tls.requests(path).first().header("Authorization"), authorization);
    }
    for (const char *path : { "/json", "/form" }) {
        SCOPED_TRACE(path);
        ASSERT_EQ(tls.requestCount(path), 1);
        EXPECT_FALSE(tls.requests(path).first().hasHeader("Authorization"));
    }
}

// With one further attempt allowed, the certificate error appears twice and reply(false) once.
TEST_F(RequestKinds, aLeafTheTrustedCaDidNotSignFailsEachAttemptOnceWithItsSslReport)
{
    trustTestCa();
    HttpServer untrusted(TestCertificates::instance().untrustedLeaf());
    untrusted.answer("/download", 200, "never");
    auto cfg = service();
    std::unique_ptr<DownloadRequest> request(
        new DownloadRequest(cfg.data(), untrusted.url("/download").toString(), 1, 10, {}, {}, false));
    RequestEvents events(request.get());
    ASSERT_TRUE(events.waitReply());
    EXPECT_EQ(events.outcome(), (QStringList { "failed", "failed", "reply(false)" }));
    // The space after the error number keeps a longer number that begins with the same digits from
    // matching.
    for (const QString &failure : events.failures)
        EXPECT_TRUE(failure.startsWith(QStringLiteral("SSL errors:%1 ").arg(int(QSslError::UnableToGetLocalIssuerCertificate))))
            << failure.toStdString();
    EXPECT_EQ(request->getErrorReport(), events.failures.last());
    // The handshake breaks off before any HTTP is sent, so the server records no request although
    // it was contacted twice.
    EXPECT_EQ(untrusted.requestCount("/download"), 0);
}

} // namespace

namespace {

// Qt 5 leaves Nagle on for its HTTP connections, so a body written after its headers on a
// reused connection waits for the server's delayed ACK; the access manager turns it off first.
TEST_F(RequestKinds, anUploadOnAReusedConnectionGoesOutWithNagleOff)
{
    HttpServer kept(HttpServer::Connection::KeepAlive);
    kept.answer("/upload", 200, "ok");
    auto cfg = service();
    const QString url = kept.url("/upload").toString();
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300, 'a'), 1, 0, 10, {}, {})));
    // Shows that the first connection is still open, so the second upload has something to reuse.
    ASSERT_FALSE(noDelayOfConnectionsTo(kept.port()).isEmpty());
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300, 'b'), 1, 0, 10, {}, {})));
    EXPECT_EQ(kept.requestCount("/upload"), 2);
    const QList<int> noDelay = noDelayOfConnectionsTo(kept.port());
    // An empty list contains no 0 either, so without this check the next one could pass with no
    // connection examined.
    ASSERT_FALSE(noDelay.isEmpty());
    EXPECT_FALSE(noDelay.contains(0));
}

// A fresh TLS connection pays too (after the handshake the server acknowledges late): the
// upload's connection has Nagle off by the time the server reads the request.
TEST_F(RequestKinds, anUploadOnAFreshTlsConnectionGoesOutWithNagleOff)
{
    trustTestCa();
    HttpServer tls(TestCertificates::instance().leaf());
    const quint16 port = tls.port();
    std::mutex mutex;
    QList<int> seen;
    // Looks at the client's socket from inside the server's handler, while the upload is still
    // waiting for its answer. This works because client and server share one process and so one
    // table of descriptors.
    tls.script("/upload", { Step::respond([&](const RecordedRequest &) {
        const QList<int> values = noDelayOfConnectionsTo(port);
        std::lock_guard<std::mutex> lock(mutex);
        seen = values;
        return Reply(200, "ok");
    }) });
    auto cfg = service(&tls);
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), tls.url("/upload").toString(), QByteArray(300 * 1024, 'a'), 1, 0, 10, {}, {})));
    // The handler writes `seen` under the same mutex, so reading it here needs the lock too.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_FALSE(seen.contains(0)) << seen.size();
}

// A service that keeps its connections open gets one upload after another on one TLS
// connection, with one handshake: the clone each upload group makes shares its service's
// access manager.
TEST_F(RequestKinds, uploadsOfAServiceAndItsClonesShareOneKeptAliveTlsConnection)
{
    trustTestCa();
    HttpServer tls(TestCertificates::instance().leaf(), HttpServer::Connection::KeepAlive);
    tls.answer("/upload", 200, "ok");
    auto cfg = service(&tls);
    ConfigService clone(*cfg, nullptr);
    const QString url = tls.url("/upload").toString();
    // Original, clone, original: the order shows that the connection passes to the clone and back
    // again.
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300 * 1024, 'a'), 1, 0, 10, {}, {})));
    ASSERT_TRUE(completes(new UploadRequest(&clone, url, QByteArray(300 * 1024, 'b'), 1, 0, 10, {}, {})));
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300 * 1024, 'c'), 1, 0, 10, {}, {})));
    const QList<RecordedRequest> uploads = tls.requests("/upload");
    ASSERT_EQ(uploads.size(), 3);
    for (const RecordedRequest &upload : uploads) {
        // A new TCP connection would come from another client port. A session that had been
        // resumed would mean a second handshake, which the next check rules out.
        EXPECT_EQ(upload.clientPort, uploads.first().clientPort);
        EXPECT_FALSE(upload.tlsResumed);
    }
    EXPECT_EQ(uploads[1].body.count('b'), 300 * 1024);
}

// Only connections to the request's own address and port are touched, each once: another
// connection to the same port elsewhere keeps Nagle on, and a connection already set is not
// looked at again while it stays open.
TEST_F(RequestKinds, nagleGoesOffOnceOnTheRequestsOwnConnectionOnly)
{
    HttpServer kept(HttpServer::Connection::KeepAlive);
    kept.answer("/upload", 200, "ok");
    // A listener on the same port at another loopback address, and a connection to it.
    const in_addr_t elsewhere = htonl(INADDR_LOOPBACK + 1);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kept.port());
    address.sin_addr.s_addr = elsewhere;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // Succeeds without an accept(), since the kernel completes the handshake for a connection
    // waiting in the listener's backlog.
    ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

    auto cfg = service();
    const QString url = kept.url("/upload").toString();
    for (const char body : { 'a', 'b' })
        ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300, body), 1, 0, 10, {}, {})));
    const QList<int> ours = connectionsTo(kept.port());
    // One connection after two uploads proves that the second reused the first one's; `other` is
    // not counted, as its address differs.
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(noDelayOf(ours.front()), 1);
    EXPECT_EQ(connectionsTo(kept.port(), elsewhere), QList<int> { other });
    // Had the port alone been matched, this socket would read 1 as well.
    EXPECT_EQ(noDelayOf(other), 0);

    // Switched back on behind its back, the known connection is passed by.
    int off = 0;
    ASSERT_EQ(setsockopt(ours.front(), IPPROTO_TCP, TCP_NODELAY, &off, sizeof(off)), 0);
    ASSERT_TRUE(completes(new UploadRequest(cfg.data(), url, QByteArray(300, 'c'), 1, 0, 10, {}, {})));
    // The same descriptor as before: the third upload went over the known connection, so the 0
    // checked next was not read from a new one.
    EXPECT_EQ(connectionsTo(kept.port()), ours);
    EXPECT_EQ(noDelayOf(ours.front()), 0);
    EXPECT_EQ(kept.requestCount("/upload"), 3);
    close(other);
    close(listener);
}

} // namespace
