#pragma once

// Real HTTP and HTTPS servers on 127.0.0.1 for tests of code that speaks HTTP, and a small
// recording proxy. Built on cpp-httplib; test code only.
//
// HttpServer: listens on 127.0.0.1 at an ephemeral port, plain or TLS, from construction until
// stop() or destruction. Every request is recorded, then answered by the script of its path.
//   HttpServer server;                               plain HTTP
//   HttpServer tls(TestCertificates::instance().leaf()); HTTPS with a test certificate
//   HttpServer kept(HttpServer::Connection::KeepAlive)  plain HTTP keeping connections open (1 s
//                                                    idle), for benchmarks of a reused connection
//   HttpServer(leaf, HttpServer::Connection::KeepAlive) the same over HTTPS
//   server.port(), server.url("/config.json?x=1")    http(s)://127.0.0.1:<port>/config.json?x=1
//   server.script(path, {steps...})                  each request to `path` takes the next step,
//                                                    the last one repeats
//   server.answer(path, status, body, headers)       one step, repeated
//   server.failFirst(path, n, failure, success)      n times `failure`, then `success`
//   server.unavailable(path, retryAfter)             503, with "Retry-After" when given
//   Steps (HttpServer::Step):
//     answer(Reply)                       status, headers, body; "Date" only with Reply::date()
//     respond(fn)                         the reply that fn makes from the recorded request
//     hang()                              no byte at all, until releaseHolds() or stop()
//     truncateAndClose(Reply, n)          status line, headers, the whole body's Content-Length,
//                                         its first n bytes, then the connection closes (a Qt
//                                         client sees RemoteHostClosedError once per send)
//     stall(Reply, n)                     as truncateAndClose, but the connection then stays
//                                         open and silent until releaseHolds() or stop()
//     pause(Reply, n)                     the whole body in pieces of n bytes: the first at once,
//                                         each next one after a releaseHolds() (or stop()); a
//                                         client that must see progress (see Notes) releases
//                                         until it does
//     chunked(Reply, n)                   as pause, in chunked coding, without a length (Qt 5.15
//                                         hands such a body over, with one progress of total -1,
//                                         only once it is complete)
//     any step .delayed(ms)               waits ms before its first byte (ended early by
//                                         releaseHolds() or stop(); a release that ends the
//                                         delay ends the step's hang or stall too)
//     any step .heldUntil(gate)           waits before its first byte (and before a delay)
//                                         until releaseGate(gate) or stop(); releaseHolds()
//                                         leaves it held, so a test can let replies go one by
//                                         one in the order it checks
//   A path without a script of its own takes the script of the nearest folder path above it
//   (one ending "/": "/up/" answers "/up/a/b" unless "/up/a/" or "/up/a/b" has one).
//   Paths without a script answer 404 "no script". A released hang ends with a bare 500
//     (headers, then the connection closes): a Qt client reports RemoteHostClosedError or,
//     where it took the status in first, InternalServerError.
//   requests(), requests(path), requestCount(path), clearRequests(): the record, in arrival
//     order (method, path, target, query, headers, raw body, multipart parts, arrival time,
//     the client's port, whether a TLS handshake resumed a session)
//   waitForRequests(path, n, ms): runs the Qt event loop until n requests to `path` arrived
//   requestReceived(path): signal, queued to the server's thread, after each record
//   releaseGate(gate): lets every step held until `gate` go on, now and from then on
//   releaseHolds(): ends every hang, stall and delay now, and also those whose request is
//     recorded but whose hold has not begun yet (so waitForRequests() then releaseHolds() never
//     misses); a pause's or chunked's next piece counts releases from its previous piece on.
//     stop(): also ends them, waits for every handler and closes the port (the destructor stops)
//
// Notes: Qt 5.15 reports no download progress in a reply's first 100 ms, except at its end: a
// client that must see progress before a stall needs the stall delayed past that.
// Bodies are never compressed, whatever the client accepts. Unless kept alive, every answer
// closes its connection ("Connection: close"), so stop() is quick and each request is one
// connection.
// A GET's body is not read (its Content-Length header is recorded).
//
// TestProxy: an HTTP proxy on 127.0.0.1 that relays absolute-form requests ("GET
// http://127.0.0.1:<port>/path") to plain HTTP servers and records each of them, with its
// absolute target. requireCredentials(user, password) makes it answer 407 with
// "Proxy-Authenticate: Basic" until a request brings those credentials. networkProxy() gives
// the QNetworkProxy that points at it (no credentials). Qt sends loopback targets through a
// set proxy too. No CONNECT: HTTPS does not go through it.
//
// RawHttpServer: answers every connection with fixed bytes and closes it, for replies that
// cpp-httplib cannot write (a zero byte in a header, a broken status line).
//
// TestCertificates (TestCertificates.h): the test CA and its leaves, made in memory once per
// process; caCertificates() / caPem() for clients to trust; badLeaves() lists the untrusted,
// expired and wrong-name leaves with the QSslError each must give.

#include "RecordedRequest.h"
#include "TestCertificates.h"
#include "TestWait.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace TestSupport {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What a step answers.
struct Reply
{
    Reply(int status = 200, QByteArray body = {}, HeaderList headers = {});

    Reply &header(const QByteArray &name, const QByteArray &value);
    Reply &contentType(const QByteArray &type);
    // Adds a "Date" header with this time in the HTTP date form.
    Reply &date(const QDateTime &time);

    int status;
    QByteArray body;
    HeaderList headers;
    QByteArray type = "text/plain";
    // Called on the server's thread once the last byte of a whole, non-empty body was written
    // to the connection; never for a reply cut short.
    std::function<void()> whenSent;
};

// "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray httpDate(const QDateTime &time);

class ServerCore;

class HttpServer : public QObject
{
    Q_OBJECT

public:
    class Step
    {
    public:
        using Responder = std::function<Reply(const RecordedRequest &)>;
        enum class Kind { Answer, Respond, Hang, TruncateAndClose, Stall, Pause, Chunked };

        static Step answer(const Reply &reply);
        static Step respond(Responder responder);
        static Step hang();
        static Step truncateAndClose(const Reply &reply, int sentBytes);
        static Step stall(const Reply &reply, int sentBytes);
        static Step pause(const Reply &reply, int pieceBytes);
        static Step chunked(const Reply &reply, int pieceBytes);
        Step &delayed(int ms);
        Step &heldUntil(const QString &gate);

        Kind kind = Kind::Answer;
        Reply reply;
        int sentBytes = 0;
        int delayMs = 0;
        QString gate;
        Responder responder;
    };

    enum class Connection { Close, KeepAlive };

    explicit HttpServer(QObject *parent = nullptr);
    explicit HttpServer(Connection connection, QObject *parent = nullptr);
    // HTTPS with this certificate (its chain is not sent: clients trust its issuer).
    explicit HttpServer(const TestCertificate &certificate, QObject *parent = nullptr);
    HttpServer(const TestCertificate &certificate, Connection connection, QObject *parent = nullptr);
    ~HttpServer() override;

    quint16 port() const;
    bool isTls() const;
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    void script(const QString &path, const QList<Step> &steps);
    void answer(const QString &path, int status, const QByteArray &body = {}, const HeaderList &headers = {});
    void answer(const QString &path, const Reply &reply);
    void failFirst(const QString &path, int count, const Reply &failure, const Reply &success);
    void unavailable(const QString &path, const QByteArray &retryAfter = {});

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &path) const;
    int requestCount(const QString &path) const;
    void clearRequests();
    bool waitForRequests(const QString &path, int count, int timeoutMs = TestSupport::waitBound());

    void releaseGate(const QString &gate);
    void releaseHolds();
    void stop();

signals:
    void requestReceived(const QString &path);

private:
    std::unique_ptr<ServerCore> m_core;
};

class TestProxy : public QObject
{
    Q_OBJECT

public:
    explicit TestProxy(QObject *parent = nullptr);
    ~TestProxy() override;

    quint16 port() const;
    QNetworkProxy networkProxy() const;
    void requireCredentials(const QString &user, const QString &password);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    bool waitForRequests(int count, int timeoutMs = TestSupport::waitBound());
    void stop();

signals:
    void requestReceived(const QString &path);

private:
    std::unique_ptr<ServerCore> m_core;
};

class RawHttpServer
{
public:
    explicit RawHttpServer(const QByteArray &reply);
    ~RawHttpServer();

    quint16 port() const;
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    // Requests read so far (each up to the end of its headers), counted before the answer goes out.
    int requestCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace TestSupport
