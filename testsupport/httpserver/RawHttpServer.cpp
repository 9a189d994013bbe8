/*
 * Sends one fixed byte sequence to each connection it accepts on a loopback port, one connection
 * after another on a single background thread. The constructor opens the socket and starts that
 * thread, which reads a request's headers, sends the bytes, drains the client and closes. Owner
 * and thread share the heap-allocated state: one atomic carries the stop request in, the other the
 * count out.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace TestSupport {

struct RawHttpServer::State
{
    QByteArray reply;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> answered { 0 };
    std::thread thread;

    void serve()
    {
        while (!stopping) {
            pollfd waiting { listener, POLLIN, 0 };
            // Wakes at least every 20 ms, so an idle loop soon sees `stopping`.
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            readHeaders(connection);
            // Counted before the first byte goes out: a client that has the reply sees the count.
            ++answered;
            // send() may take only part of the bytes, so each round goes on from `sent`.
            // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that could
            // end the test process.
            for (int sent = 0; sent < reply.size();) {
                const ssize_t written = send(connection, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (written <= 0)
                    break;
                sent += int(written);
            }
            // Marks the end of the reply for the client while its remaining bytes can still be
            // read.
            shutdown(connection, SHUT_WR);
            // Drains what the client still sends so that closing sends no reset.
            char scratch[4096];
            pollfd open { connection, POLLIN, 0 };
            while (!stopping && poll(&open, 1, 2000) > 0 && recv(connection, scratch, sizeof scratch, 0) > 0) {
            }
            close(connection);
        }
    }

    void readHeaders(int connection)
    {
        QByteArray request;
        char buffer[4096];
        // Searches all bytes gathered so far, since the blank line may be split between two reads.
        while (!stopping && !request.contains("\r\n\r\n")) {
            pollfd readable { connection, POLLIN, 0 };
            if (poll(&readable, 1, 5000) <= 0)
                return;
            const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0)
                return;
            request.append(buffer, int(received));
        }
    }
};

RawHttpServer::RawHttpServer(const QByteArray &reply)
    : m_state(std::make_unique<State>())
{
    m_state->reply = reply;
    m_state->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port left at 0 lets the system pick a free one, which getsockname() then writes back
    // into `address`.
    if (m_state->listener < 0 || bind(m_state->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(m_state->listener, 16) != 0
        || getsockname(m_state->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("raw test server: cannot listen");
    m_state->port = ntohs(address.sin_port);
    // Started last: the thread reads `reply` and `listener` without a lock, so both must be set by
    // now.
    m_state->thread = std::thread([state = m_state.get()] { state->serve(); });
}

RawHttpServer::~RawHttpServer()
{
    // The join comes before the close because the thread still polls the listener. It can wait out
    // a poll in progress, up to 5 s for a client that sends nothing.
    m_state->stopping = true;
    m_state->thread.join();
    close(m_state->listener);
}

quint16 RawHttpServer::port() const
{
    return m_state->port;
}

QUrl RawHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

int RawHttpServer::requestCount() const
{
    return m_state->answered;
}

} // namespace TestSupport
