#pragma once
// A plain TCP listener: one thread per connection running the caller's handler, which reads and
// writes the connection itself. The listener bounds the open connections, gives every read a
// deadline and ends every connection thread at Stop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/http_listener.h"

namespace vgl {

struct TTcpListenerSettings {
    std::uint16_t Port = 0;        ///< 0: a free port chosen at Start (see TTcpListener::Port)
    bool BindV4 = true;            ///< listen on IPv4
    bool BindV6 = false;           ///< listen on IPv6 (both: one dual-stack socket)
    std::string BindAddress;       ///< a literal IPv4 or IPv6 address; empty: all addresses
    bool DisableNagle = false;     ///< set TCP_NODELAY on every accepted connection
    unsigned MaxConnections = 256; ///< beyond, a new connection waits in the backlog
};

/// One accepted connection, used on its own thread only.
class TTcpConnection {
public:
    using TClock = std::chrono::steady_clock;
    TTcpConnection(int aFd, std::string aPeerAddress) : fFd(aFd), fPeerAddress(std::move(aPeerAddress)) {}

    /// Waits until at least `aCount` bytes are buffered or `aDeadline` passes, the peer closes or
    /// the listener stops; copies up to `aCount` bytes without consuming them. The number copied.
    std::size_t Peek(void* aBuffer, std::size_t aCount, TClock::time_point aDeadline);
    /// Reads exactly `aCount` bytes before `aDeadline`; false when the peer closed, the time
    /// passed or the listener stops.
    bool ReadExact(void* aBuffer, std::size_t aCount, TClock::time_point aDeadline);
    /// Writes all bytes; false when the connection broke.
    bool Write(const void* aData, std::size_t aCount);
    /// Whether a byte (or the peer's close) is waiting, within `aDeadline`.
    bool WaitReadable(TClock::time_point aDeadline);
    const std::string& PeerAddress() const { return fPeerAddress; }
    int Fd() const { return fFd; }

private:
    int fFd;
    std::string fPeerAddress;
};

/// Runs the whole life of one connection; the listener closes the socket when it returns. An
/// exception leaving it closes the connection. A closing connection first shuts its sending
/// side and drains what the client still sends (at most 500 ms and 1 MiB), so that unread bytes
/// do not reset the connection before the client has read the last answer.
using TTcpHandler = std::function<void(TTcpConnection&)>;

class TTcpListener {
public:
    TTcpListener(TTcpListenerSettings aSettings, TTcpHandler aHandler);
    /// Stop.
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    /// Binds and starts accepting. Raises EHttpListenerError when binding fails.
    void Start();
    /// Closes the listening sockets, shuts every connection down (a blocked read returns) and
    /// waits for every connection thread. Nothing when not started.
    void Stop();
    bool Active() const;
    /// The port bound while active; otherwise the port of the settings.
    std::uint16_t Port() const;
    /// Connection threads alive (for tests).
    std::size_t ConnectionThreads() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> fImpl;
};

} // namespace vgl
