#pragma once

// A raw TCP client of a step server on the loopback interface.

#include "TestWait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace StepWireTest {

// On a failed connect, errno is copied out before ::close(), which could overwrite it.
inline int connectTo(unsigned short port, int *error = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (error)
            *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// A raw client of the step server: writes bytes, reads answer lines.
class RawClient
{
public:
    explicit RawClient(int fd)
        : iFd(fd)
    {
    }
    ~RawClient() { close(); }

    bool write(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a
            // vanished peer into an error return instead of a SIGPIPE that would kill the test
            // process.
            const ssize_t n = ::send(iFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // The next answer line, or "<none>" when none came within the bound.
    std::string readLine()
    {
        for (;;) {
            const auto newline = iBuffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = iBuffer.substr(0, newline);
                // With "a\nb" buffered this returns "a" and keeps "b" for the next call.
                iBuffer.erase(0, newline + 1);
                return line;
            }
            // The bound restarts with each chunk, so it limits silence rather than the whole wait.
            pollfd p{iFd, POLLIN, 0};
            if (::poll(&p, 1, TestSupport::waitBound()) <= 0)
                return "<none>";
            char chunk[4096];
            const ssize_t n = ::recv(iFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return "<closed>";
            iBuffer.append(chunk, std::size_t(n));
        }
    }

    void close()
    {
        if (iFd >= 0)
            ::close(iFd);
        // Marks the socket closed, so the destructor after an explicit close() doesn't close a
        // descriptor number that was since reused.
        iFd = -1;
    }

private:
    int iFd;
    std::string iBuffer;
};

} // namespace StepWireTest
