/*
 * Serves one TCP client on the loopback address. serveOnce sets up the listener, accepts a
 * connection and hands it to serve, which cuts the byte stream into lines, passes them to the
 * protocol and sends each reply before it looks at the next line. Sockets are owned by Descriptor,
 * so they are closed on whichever path the function returns.
 */
#include "WireServer.h"

#include "WireProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace StepWire {

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : iFd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return iFd; }
    void reset()
    {
        // Setting -1 afterwards keeps the destructor from closing the same number again, which the
        // system may have given to another file by then.
        if (iFd >= 0)
            ::close(iFd);
        iFd = -1;
    }

private:
    int iFd;
};

// Reports errno, so it must be called right after the failing call.
void complain(const char *what, unsigned short port)
{
    std::fprintf(stderr, "Step server: %s on 127.0.0.1:%u failed: %s\n", what, unsigned(port), std::strerror(errno));
}

bool sendAll(int fd, std::string text)
{
    text += '\n';
    // send may take only part of the text, so the loop goes on from what has been sent.
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A client that went away must not end the process with SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// Reads lines from the client and answers each. A line longer than the limit is answered
// once and skipped to its end without being held.
void serve(int fd, WireProtocol &protocol)
{
    std::string line;
    // True from the moment a line passes the limit until its line feed is found.
    bool skipping = false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const char *at = buffer;
        const char *const end = buffer + n;
        // One read may hold several lines or a piece of one: "a\nb" answers a and keeps b in line
        // until the rest arrives.
        while (at < end) {
            const char *newline = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at)));
            const char *stop = newline ? newline : end;
            if (skipping) {
                skipping = !newline;
            } else if (line.size() + std::size_t(stop - at) > WireServer::kMaxLineBytes) {
                line.clear();
                line.shrink_to_fit();
                // When the line feed is already in this chunk, the long line is over and the next
                // one is read normally.
                skipping = !newline;
                if (!sendAll(fd, protocol.lineTooLong(WireServer::kMaxLineBytes)))
                    return;
            } else {
                line.append(at, stop);
                if (newline) {
                    // Lines ending in CR LF are accepted as well.
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    const std::string reply = protocol.handle(line);
                    line.clear();
                    if (!sendAll(fd, reply))
                        return;
                }
            }
            at = newline ? newline + 1 : end;
        }
    }
}

} // namespace

bool WireServer::serveOnce(WireProtocol &protocol, unsigned short port, const std::function<void()> &listening)
{
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        complain("socket", port);
        return false;
    }
    // Lets bind succeed while connections of an earlier run are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        complain("bind", port);
        return false;
    }
    if (::listen(listener.get(), 1) != 0) {
        complain("listen", port);
        return false;
    }
    // Called only after listen has succeeded, so a client started from here can connect at once
    // and waits in the backlog until it is accepted.
    if (listening)
        listening();

    int accepted;
    // A signal that interrupts the wait does not end it.
    do {
        accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        complain("accept", port);
        return false;
    }
    Descriptor client(accepted);
    listener.reset();
    serve(client.get(), protocol);
    return true;
}

} // namespace StepWire
