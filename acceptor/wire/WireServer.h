#pragma once

#include <cstddef>
#include <functional>

namespace StepWire {

class WireProtocol;

// The step server's socket side: a loopback listener that takes exactly one client and serves
// it line by line on the calling thread, blocking between requests.
class WireServer
{
public:
    static constexpr unsigned short kPort = 3902;
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    // Listens on 127.0.0.1:port, calls listening() once it does, accepts one client and closes
    // the listener, so that a second client is refused. Serves the client until it closes the
    // connection (a partial last line is dropped) or a write to it fails. Returns false when
    // nothing could listen or accept; the protocol's finish() is left to the caller.
    static bool serveOnce(WireProtocol &protocol, unsigned short port = kPort,
                          const std::function<void()> &listening = {});
};

} // namespace StepWire
