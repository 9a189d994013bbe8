/*
 * Runs real HTTP servers on the loopback interface for tests: HttpServer answers from scripts set
 * per path, and TestProxy relays plain HTTP requests to their target. Both wrap a ServerCore,
 * whose worker threads read a request, record it, queue a signal to the owner's thread and then
 * call the handler that prepares the reply. One mutex guards the records, scripts, credentials and
 * hold state shared between the test thread and the workers. Handlers may block in a hold, so
 * stop() must release the holds before it joins the listening thread.
 */
#include "HttpServer.h"
#include "TestWait.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocale>
#include <QSet>
#include <QTimer>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace {

// cpp-httplib parses multipart/form-data bodies itself and then keeps no raw body; this
// prefix on the Content-Type, set before the body is read, makes it hand over the raw bytes.
const std::string rawMultipartPrefix = "x-raw-";

QByteArray fromStd(const std::string &text)
{
    return QByteArray(text.data(), int(text.size()));
}

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Finds one parameter of a header value: from form-data; name="file" it returns file, without the
// quotes. The first item has no '=' and is passed over. Only the header's side is lower-cased, so
// name must be given in lower case. The result is null when the parameter is absent.
QByteArray parameter(const QByteArray &headerValue, const QByteArray &name)
{
    for (QByteArray item : headerValue.split(';')) {
        item = item.trimmed();
        const int equals = item.indexOf('=');
        if (equals < 0 || item.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = item.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Cuts a raw multipart body into its parts. Stops at the closing delimiter, or at a part that is
// cut off, and then returns the parts found so far.
QList<RecordedPart> splitMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<RecordedPart> parts;
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    int at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            break;
        if (body.mid(at, 2) == "\r\n")
            at += 2;
        const int headersEnd = body.indexOf("\r\n\r\n", at);
        const int next = body.indexOf("\r\n" + delimiter, at);
        // A header end beyond the next delimiter belongs to a later part, so this one has none.
        if (headersEnd < 0 || next < 0 || headersEnd > next)
            break;
        RecordedPart part;
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            part.headers.append({ name, value });
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.name = parameter(value, "name");
                part.fileName = parameter(value, "filename");
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        // With headersEnd at 60 and next at 70, the content is the 6 bytes from 64 to 69.
        part.content = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Steps over the line break onto the delimiter, whose length the loop adds.
        at = next + 2;
    }
    return parts;
}

RecordedRequest recordOf(const httplib::Request &request)
{
    RecordedRequest record;
    record.received = RecordedRequest::Clock::now();
    record.method = fromStd(request.method);
    record.target = fromStd(request.target);
    const QUrl url = QUrl::fromEncoded(record.target);
    // Decoded, so scripts and request counts are keyed by the readable path: /a%20b is recorded as
    // /a b.
    record.path = url.path(QUrl::FullyDecoded);
    record.query = QUrlQuery(url);
    record.clientPort = request.remote_port;
    if (request.ssl)
        record.tlsResumed = SSL_session_reused(const_cast<SSL *>(request.ssl)) == 1;
    for (const auto &header : request.headers) {
        QByteArray value = fromStd(header.second);
        // Takes the prefix off again, so the record shows the header as the client sent it.
        if (value.startsWith(fromStd(rawMultipartPrefix)))
            value = value.mid(int(rawMultipartPrefix.size()));
        record.headers.append({ fromStd(header.first), value });
    }
    return record;
}

// Writes `reply`: the whole body, or only its first `sentBytes` with Content-Length of the
// whole. `hold` runs after a partial body, before the connection closes.
void writeReply(httplib::Response &response, const Reply &reply, bool complete, int sentBytes,
    std::function<void()> hold = nullptr)
{
    response.status = reply.status;
    for (const auto &header : reply.headers)
        response.set_header(toStd(header.first), toStd(header.second));
    // Without a body there is no provider either, so complete, hold and whenSent play no part.
    if (reply.body.isEmpty())
        return;
    // A content provider, unlike set_content, is never compressed.
    const QByteArray body = reply.body;
    // Clamped to the body: asking for 10 bytes of a 4-byte body sends 4.
    const size_t sent = size_t(qBound(0, sentBytes, body.size()));
    const std::function<void()> whenSent = reply.whenSent;
    // httplib calls this after the handler has returned, so everything is captured by value.
    response.set_content_provider(size_t(body.size()), toStd(reply.type),
        [body, complete, sent, hold, whenSent](size_t offset, size_t length, httplib::DataSink &sink) {
            if (complete) {
                const bool written = sink.write(body.constData() + offset, length);
                // Runs whenSent on the worker thread, and only once the last slice has been
                // written.
                if (written && whenSent && offset + length >= size_t(body.size()))
                    whenSent();
                return written;
            }
            if (sent > 0)
                sink.write(body.constData(), sent);
            if (hold)
                hold();
            // False makes httplib drop the connection; with fewer bytes sent than Content-Length
            // says, the client sees a body that broke off.
            return false;
        });
}

} // namespace

// One cpp-httplib server on 127.0.0.1 with its listening thread, the record of what came in
// and the scripts of HttpServer (or the credentials of TestProxy).
class ServerCore
{
public:
    // Gets the release count taken with the record: see holdFrom().
    using Handler = std::function<void(const RecordedRequest &, int releaseTicket, httplib::Response &)>;

    ServerCore(std::unique_ptr<httplib::Server> server, QObject *owner,
        std::function<void(QObject *, const QString &)> notify, bool tls)
        : m_server(std::move(server)), m_owner(owner), m_notify(std::move(notify)), m_tls(tls)
    {
        if (!m_server->is_valid())
            throw std::runtime_error("test HTTP server: invalid set-up");
    }

    ~ServerCore() { stop(); }

    void start(Handler handler, bool keepAlive = false)
    {
        // Set before the listening thread exists, so workers can read it without a lock.
        m_handler = std::move(handler);
        // Hangs and stalls hold a worker each; the default pool of 8 would starve.
        m_server->new_task_queue = [] { return new httplib::ThreadPool(48); };
        // Without it every request on a kept-alive connection waits ~26 ms for the ACK.
        m_server->set_tcp_nodelay(true);
        // One request per connection ("Connection: close"): an idle kept-alive connection would
        // hold stop() for its whole keep-alive time-out, and Qt's silent re-send of a request on
        // a kept-alive connection that closed would blur the request counts.
        m_server->set_keep_alive_max_count(keepAlive ? std::numeric_limits<int>::max() : 1);
        // In seconds: bounds how long an idle kept-alive connection can delay stop().
        m_server->set_keep_alive_timeout(1);
        m_server->set_pre_routing_handler([](const httplib::Request &request, httplib::Response &) {
            // `request` is the server's own non-const object.
            auto &headers = const_cast<httplib::Headers &>(request.headers);
            for (auto &header : headers) {
                if (fromStd(header.first).compare("Content-Type", Qt::CaseInsensitive) == 0
                    && header.second.rfind("multipart/", 0) == 0)
                    header.second = rawMultipartPrefix + header.second;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto plain = [this](const httplib::Request &request, httplib::Response &response) {
            dispatch(request, response, nullptr);
        };
        // Taking a ContentReader leaves the body unread until dispatch() asks for it; httplib
        // would otherwise read it first.
        auto reading = [this](const httplib::Request &request, httplib::Response &response,
                           const httplib::ContentReader &reader) { dispatch(request, response, &reader); };
        m_server->Get(".*", plain);
        m_server->Options(".*", plain);
        m_server->Post(".*", reading);
        m_server->Put(".*", reading);
        m_server->Patch(".*", reading);
        m_server->Delete(".*", reading);

        // Binding before the thread starts makes the port known by the time the constructor
        // returns, and lets a failed bind throw to the caller.
        const int port = m_server->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("test HTTP server: cannot bind");
        m_port = quint16(port);
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        const QDeadlineTimer deadline(TestSupport::waitBound());
        while (!m_server->is_running() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters: the join waits for the workers, and a worker in a hold would not come
    // back until it is woken. m_stopping stays set, so later holds return at once. Can be called
    // again, or before any thread was started.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            ++m_releases;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    // Number of releases so far. A later holdFrom() with it returns as soon as the number has
    // changed.
    int releaseTicket()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releases;
    }

    // Blocks a handler until stop() or a releaseHolds() after releaseTicket() gave `ticket`,
    // even one that came before the hold began; for at most `ms` when given. A client can
    // only release what it has seen, so the ticket is taken before that: when the request is
    // recorded, or before the bytes that prompt the release go out.
    void holdFrom(int ticket, int ms = -1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Compares with != so that any release since the ticket ends the hold: with ticket 3, a
        // count of 4 or 5 lets it through.
        const auto released = [&] { return m_stopping || m_releases != ticket; };
        if (ms < 0)
            m_changed.wait(lock, released);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(ms), released);
    }

    void releaseHolds()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_releases;
        }
        m_changed.notify_all();
    }

    // Blocks a handler until releaseGate(gate) or stop().
    void holdAtGate(const QString &gate)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopping || m_openGates.contains(gate); });
    }

    void releaseGate(const QString &gate)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Gates are not closed again: a request that comes to this one later passes straight
            // through.
            m_openGates.insert(gate);
        }
        m_changed.notify_all();
    }

    quint16 port() const { return m_port; }
    bool tls() const { return m_tls; }

    QList<RecordedRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    void clearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }

    // Runs the event loop of the calling thread until `done()` holds or the time is up.
    bool waitFor(QObject *owner, const char *signal, const std::function<bool()> &done, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QObject::connect(owner, signal, &loop, SLOT(quit()));
            QTimer::singleShot(int(qMax<qint64>(1, deadline.remainingTime())), &loop, &QEventLoop::quit);
            // Checks again now that the signal is connected. A request recorded after this has its
            // notification queued, and that wakes the loop.
            if (!done())
                loop.exec();
        }
        return true;
    }

    // For the two public members below, which callers must lock themselves. It is not recursive,
    // and the holds and requests() take it too, so do not call those while holding it.
    std::mutex &mutex() const { return m_mutex; }

    struct Script
    {
        QList<HttpServer::Step> steps;
        // Index of the next step. It runs on past the end; the reader clamps it.
        int next = 0;
    };
    std::map<QString, Script> scripts;
    QByteArray credentials;

private:
    // Runs on a worker thread for each request: record, announce, then answer. The request is in
    // the list before the signal is queued, so a waiter woken by the signal finds it; the reply
    // may not have been sent by then.
    void dispatch(const httplib::Request &request, httplib::Response &response,
        const httplib::ContentReader *reader)
    {
        RecordedRequest record = recordOf(request);
        if (reader) {
            (*reader)([&record](const char *data, size_t length) {
                record.body.append(data, int(length));
                return true;
            });
        }
        const QByteArray contentType = record.header("Content-Type");
        if (contentType.startsWith("multipart/"))
            record.parts = splitMultipart(contentType, record.body);
        int ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.append(record);
            // Read under the same lock as the append: when a test sees the request and then
            // releases, that release is counted after this ticket.
            ticket = m_releases;
        }
        const QString path = record.path;
        QObject *owner = m_owner;
        auto notify = m_notify;
        // Queued, so the signal is emitted on the owner's thread and not on this worker.
        QMetaObject::invokeMethod(owner, [owner, notify, path] { notify(owner, path); }, Qt::QueuedConnection);
        m_handler(record, ticket, response);
    }

    std::unique_ptr<httplib::Server> m_server;
    // Not owned. The owner's destructor calls stop(), so no worker is left to use it afterwards.
    QObject *m_owner;
    std::function<void(QObject *, const QString &)> m_notify;
    bool m_tls;
    Handler m_handler;
    quint16 m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_releases = 0;
    QSet<QString> m_openGates;
    QList<RecordedRequest> m_requests;
};

Reply::Reply(int status, QByteArray body, HeaderList headers)
    : status(status), body(std::move(body)), headers(std::move(headers))
{
}

Reply &Reply::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({ name, value });
    return *this;
}

Reply &Reply::contentType(const QByteArray &type)
{
    this->type = type;
    return *this;
}

Reply &Reply::date(const QDateTime &time)
{
    return header("Date", httpDate(time));
}

// The C locale keeps day and month names English whatever the machine's settings. The time is
// turned into UTC first: 14:00 at UTC+2 is written as 12:00:00 GMT.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

HttpServer::Step HttpServer::Step::answer(const Reply &reply)
{
    Step step;
    step.kind = Kind::Answer;
    step.reply = reply;
    return step;
}

HttpServer::Step HttpServer::Step::respond(Responder responder)
{
    Step step;
    step.kind = Kind::Respond;
    step.responder = std::move(responder);
    return step;
}

HttpServer::Step HttpServer::Step::hang()
{
    Step step;
    step.kind = Kind::Hang;
    return step;
}

HttpServer::Step HttpServer::Step::truncateAndClose(const Reply &reply, int sentBytes)
{
    Step step;
    step.kind = Kind::TruncateAndClose;
    step.reply = reply;
    step.sentBytes = sentBytes;
    return step;
}

// Same fields as a truncated reply; the kind alone decides that the connection stays open after
// the partial body.
HttpServer::Step HttpServer::Step::stall(const Reply &reply, int sentBytes)
{
    Step step = truncateAndClose(reply, sentBytes);
    step.kind = Kind::Stall;
    return step;
}

// Here sentBytes holds the size of a piece, not the length of a cut; chunked() uses it the same
// way.
HttpServer::Step HttpServer::Step::pause(const Reply &reply, int pieceBytes)
{
    Step step = truncateAndClose(reply, pieceBytes);
    step.kind = Kind::Pause;
    return step;
}

HttpServer::Step HttpServer::Step::chunked(const Reply &reply, int pieceBytes)
{
    Step step = truncateAndClose(reply, pieceBytes);
    step.kind = Kind::Chunked;
    return step;
}

// Changes the step in place, so it can be chained onto any of the makers above, also together with
// heldUntil().
HttpServer::Step &HttpServer::Step::delayed(int ms)
{
    delayMs = ms;
    return *this;
}

HttpServer::Step &HttpServer::Step::heldUntil(const QString &name)
{
    gate = name;
    return *this;
}

namespace {

std::unique_ptr<httplib::Server> plainServer()
{
    return std::make_unique<httplib::Server>();
}

std::unique_ptr<httplib::Server> tlsServer(const TestCertificate &certificate)
{
    if (certificate.isNull())
        throw std::runtime_error("test HTTPS server: no certificate");
    return std::make_unique<httplib::SSLServer>(certificate.x509(), certificate.key());
}

// The core knows its owner only as a QObject; this finds which of the two classes has the signal
// to emit.
void emitReceived(QObject *owner, const QString &path)
{
    if (auto *server = qobject_cast<HttpServer *>(owner))
        emit server->requestReceived(path);
    else if (auto *proxy = qobject_cast<TestProxy *>(owner))
        emit proxy->requestReceived(path);
}

} // namespace

namespace {

// Writes `reply` whole in pieces of `pieceBytes`: the first at once, each next one after a
// releaseHolds() (or stop()); in chunked coding without a length when `chunked`.
void writeInPieces(ServerCore *core, httplib::Response &response, const Reply &reply, int pieceBytes, bool chunked)
{
    response.status = reply.status;
    for (const auto &header : reply.headers)
        response.set_header(toStd(header.first), toStd(header.second));
    const QByteArray body = reply.body;
    // At least 1, as a piece of 0 bytes would make no headway.
    const size_t piece = size_t(qMax(1, pieceBytes));
    // Taken before each piece goes out, so a release that the piece prompts counts.
    auto ticket = std::make_shared<int>(core->releaseTicket());
    // httplib calls this again and again with the offset reached. A 10-byte body in pieces of 4
    // goes out as 4, 4 and 2 at offsets 0, 4 and 8. The ticket is shared because the lambda is
    // copied and must remember it between calls.
    auto part = [core, body, piece, ticket](size_t offset, httplib::DataSink &sink) {
        const size_t size = size_t(body.size());
        if (offset >= size) {
            sink.done();
            return true;
        }
        // The first piece goes out at once. Later ones wait for a release newer than the ticket
        // taken before the piece ahead of them.
        if (offset > 0)
            core->holdFrom(*ticket);
        *ticket = core->releaseTicket();
        return sink.write(body.constData() + offset, qMin(piece, size - offset));
    };
    if (chunked) {
        response.set_chunked_content_provider(toStd(reply.type), part);
        return;
    }
    response.set_content_provider(body.size(), toStd(reply.type),
        [part](size_t offset, size_t, httplib::DataSink &sink) { return part(offset, sink); });
}

// Answers each request with the next step of its path's script.
ServerCore::Handler scriptHandler(ServerCore *core)
{
    using Step = HttpServer::Step;
    return [core](const RecordedRequest &request, int ticket, httplib::Response &response) {
        Step step = Step::answer(Reply(404, "no script"));
        {
            // Held only while the step is chosen. The step is copied, so the waits below do not
            // block other requests and the test can replace the script meanwhile.
            std::lock_guard<std::mutex> lock(core->mutex());
            // For /a/b/c the keys tried are /a/b/c, /a/b/ and /a/. The search ends when cut
            // reaches 0, so a script for / answers that path alone.
            auto found = core->scripts.find(request.path);
            // A path without a script of its own takes the script of the longest folder path
            // ("/a/" for "/a/b") above it.
            for (int cut = request.path.lastIndexOf(QLatin1Char('/')); found == core->scripts.end() && cut > 0;
                 cut = request.path.lastIndexOf(QLatin1Char('/'), cut - 1))
                found = core->scripts.find(request.path.left(cut + 1));
            if (found != core->scripts.end() && !found->second.steps.isEmpty()) {
                ServerCore::Script &script = found->second;
                // The last step repeats: with two steps, the third request has next = 2 and gets
                // min(2, 1) = 1.
                step = script.steps.at(qMin(script.next, script.steps.size() - 1));
                ++script.next;
            }
        }
        // The gate comes first, then the delay. A releaseHolds() made since the request was
        // recorded cuts the delay short, even if it came while the request waited at the gate.
        if (!step.gate.isEmpty())
            core->holdAtGate(step.gate);
        if (step.delayMs > 0)
            core->holdFrom(ticket, step.delayMs);
        switch (step.kind) {
        case Step::Kind::Answer:
            writeReply(response, step.reply, true, 0);
            break;
        case Step::Kind::Respond:
            writeReply(response, step.responder(request), true, 0);
            break;
        case Step::Kind::Hang:
            core->holdFrom(ticket);
            // The body must not be empty: only then is a provider set, whose false return breaks
            // the connection off after the headers.
            writeReply(response, Reply(500, "x"), false, 0);
            break;
        case Step::Kind::TruncateAndClose:
            writeReply(response, step.reply, false, step.sentBytes);
            break;
        case Step::Kind::Stall:
            writeReply(response, step.reply, false, step.sentBytes, [core, ticket] { core->holdFrom(ticket); });
            break;
        case Step::Kind::Pause:
        case Step::Kind::Chunked:
            writeInPieces(core, response, step.reply, step.sentBytes, step.kind == Step::Kind::Chunked);
            break;
        }
    };
}

// Headers the relay must not copy. Content-Length and Content-Type are in the list because they
// are set separately, and a copy would send them twice.
bool isHopByHop(const QByteArray &name)
{
    static const char *const names[] = { "Connection", "Keep-Alive", "Proxy-Authorization", "Proxy-Connection",
        "Proxy-Authenticate", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "Content-Length", "Content-Type" };
    for (const char *candidate : names) {
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Relays an absolute-form request to its plain HTTP target and writes the target's answer.
ServerCore::Handler proxyHandler(ServerCore *core)
{
    return [core](const RecordedRequest &request, int, httplib::Response &response) {
        QByteArray credentials;
        {
            std::lock_guard<std::mutex> lock(core->mutex());
            credentials = core->credentials;
        }
        if (!credentials.isEmpty() && request.header("Proxy-Authorization") != "Basic " + credentials.toBase64()) {
            writeReply(response,
                Reply(407, "proxy credentials required").header("Proxy-Authenticate", "Basic realm=\"test proxy\""),
                true, 0);
            return;
        }
        const QUrl target = QUrl::fromEncoded(request.target);
        // A request sent straight to the proxy's port has only a path as its target and ends here.
        if (target.scheme() != QLatin1String("http") || target.host().isEmpty()) {
            writeReply(response, Reply(400, "absolute http target required"), true, 0);
            return;
        }

        httplib::Client client(target.host().toStdString(), target.port(80));
        // Keeps a compressed body as it came, so that the relayed Content-Encoding still fits it.
        client.set_decompress(false);
        client.set_keep_alive(false);
        // Both in seconds. They limit the waits of the relay, which releaseHolds() and stop()
        // cannot cut short.
        client.set_connection_timeout(5);
        client.set_read_timeout(30);
        httplib::Request relayed;
        relayed.method = toStd(request.method);
        // Leaves path and query with their escapes, such as /a%20b?c=1; the host is already in the
        // client.
        relayed.path = toStd(target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        if (relayed.path.empty())
            relayed.path = "/";
        for (const auto &header : request.headers) {
            if (!isHopByHop(header.first))
                relayed.headers.emplace(toStd(header.first), toStd(header.second));
        }
        relayed.body = toStd(request.body);
        if (request.hasHeader("Content-Type"))
            relayed.headers.emplace("Content-Type", toStd(request.header("Content-Type")));
        // An empty POST that declared a length of 0 keeps it; a GET without one gets none.
        if (!request.body.isEmpty() || request.hasHeader("Content-Length"))
            relayed.headers.emplace("Content-Length", std::to_string(request.body.size()));

        const httplib::Result result = client.send(relayed);
        // No answer at all, such as a refused connection or a time-out; an error status from the
        // target is relayed as it is.
        if (!result) {
            writeReply(response, Reply(502, "target unreachable"), true, 0);
            return;
        }
        Reply reply(result->status, fromStd(result->body));
        for (const auto &header : result->headers) {
            if (!isHopByHop(fromStd(header.first)))
                reply.header(fromStd(header.first), fromStd(header.second));
        }
        if (result->has_header("Content-Type"))
            reply.contentType(fromStd(result->get_header_value("Content-Type")));
        writeReply(response, reply, true, 0);
    };
}

} // namespace

HttpServer::HttpServer(QObject *parent)
    : QObject(parent), m_core(std::make_unique<ServerCore>(plainServer(), this, emitReceived, false))
{
    // The handler keeps a plain pointer to the core, which owns it, so it cannot outlive the core.
    m_core->start(scriptHandler(m_core.get()));
}

HttpServer::HttpServer(Connection connection, QObject *parent)
    : QObject(parent), m_core(std::make_unique<ServerCore>(plainServer(), this, emitReceived, false))
{
    m_core->start(scriptHandler(m_core.get()), connection == Connection::KeepAlive);
}

HttpServer::HttpServer(const TestCertificate &certificate, QObject *parent)
    : HttpServer(certificate, Connection::Close, parent)
{
}

HttpServer::HttpServer(const TestCertificate &certificate, Connection connection, QObject *parent)
    : QObject(parent), m_core(std::make_unique<ServerCore>(tlsServer(certificate), this, emitReceived, true))
{
    m_core->start(scriptHandler(m_core.get()), connection == Connection::KeepAlive);
}

HttpServer::~HttpServer()
{
    stop();
}

quint16 HttpServer::port() const
{
    return m_core->port();
}

bool HttpServer::isTls() const
{
    return m_core->tls();
}

QUrl HttpServer::url(const QString &pathAndQuery) const
{
    const QString scheme = isTls() ? QStringLiteral("https") : QStringLiteral("http");
    // The path goes in last, so a %20 in it is not taken for a place marker by a later arg().
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery));
}

void HttpServer::script(const QString &path, const QList<Step> &steps)
{
    std::lock_guard<std::mutex> lock(m_core->mutex());
    // Replaces any script for the path and starts at its first step; a request already being
    // answered keeps its step.
    m_core->scripts[path] = ServerCore::Script { steps, 0 };
}

void HttpServer::answer(const QString &path, int status, const QByteArray &body, const HeaderList &headers)
{
    answer(path, Reply(status, body, headers));
}

void HttpServer::answer(const QString &path, const Reply &reply)
{
    script(path, { Step::answer(reply) });
}

// With count 2 the answers are failure, failure, success, and success from then on. A count of 0
// gives success at once.
void HttpServer::failFirst(const QString &path, int count, const Reply &failure, const Reply &success)
{
    QList<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.append(Step::answer(failure));
    steps.append(Step::answer(success));
    script(path, steps);
}

void HttpServer::unavailable(const QString &path, const QByteArray &retryAfter)
{
    Reply reply(503, "unavailable");
    // Null leaves the header out; an empty, non-null value still sends it.
    if (!retryAfter.isNull())
        reply.header("Retry-After", retryAfter);
    answer(path, reply);
}

QList<RecordedRequest> HttpServer::requests() const
{
    return m_core->requests();
}

QList<RecordedRequest> HttpServer::requests(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_core->requests()) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

int HttpServer::requestCount(const QString &path) const
{
    return requests(path).size();
}

void HttpServer::clearRequests()
{
    m_core->clearRequests();
}

// Counts requests recorded before the call too, so one that came early does not make it wait.
// Needs the thread that owns this object, since the signal arrives through its event loop.
bool HttpServer::waitForRequests(const QString &path, int count, int timeoutMs)
{
    return m_core->waitFor(this, SIGNAL(requestReceived(QString)),
        [&] { return requestCount(path) >= count; }, timeoutMs);
}

void HttpServer::releaseGate(const QString &gate)
{
    m_core->releaseGate(gate);
}

void HttpServer::releaseHolds()
{
    m_core->releaseHolds();
}

void HttpServer::stop()
{
    m_core->stop();
}

TestProxy::TestProxy(QObject *parent)
    : QObject(parent), m_core(std::make_unique<ServerCore>(plainServer(), this, emitReceived, false))
{
    m_core->start(proxyHandler(m_core.get()));
}

TestProxy::~TestProxy()
{
    stop();
}

quint16 TestProxy::port() const
{
    return m_core->port();
}

QNetworkProxy TestProxy::networkProxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

void TestProxy::requireCredentials(const QString &user, const QString &password)
{
    std::lock_guard<std::mutex> lock(m_core->mutex());
    // The colon keeps this non-empty even for an empty user and password, so a call turns the
    // check on in that case too.
    m_core->credentials = (user + QLatin1Char(':') + password).toUtf8();
}

QList<RecordedRequest> TestProxy::requests() const
{
    return m_core->requests();
}

// Includes requests turned away with 407 or 400, since recording comes before the handler.
int TestProxy::requestCount() const
{
    return m_core->requests().size();
}

bool TestProxy::waitForRequests(int count, int timeoutMs)
{
    return m_core->waitFor(this, SIGNAL(requestReceived(QString)),
        [&] { return requestCount() >= count; }, timeoutMs);
}

void TestProxy::stop()
{
    m_core->stop();
}

} // namespace TestSupport
