#pragma once
// The listening sockets of the HTTP listener (used by platform/net only). The listener accepts
// connections itself and hands them to its loops, so that it decides when a connection
// is taken: past its connection cap a new connection waits in the kernel's backlog instead of
// being accepted and closed at once.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vgl {

struct TAcceptedSocket {
    int Fd = -1;
    /// Without a socket: true when the process or system is out of descriptors or memory (the
    /// connection stays in the backlog); false when none was pending.
    bool OutOfResources = false;
    /// Of those: the process or system is out of descriptors.
    bool OutOfDescriptors = false;
    sockaddr_storage Address{};
    socklen_t AddressSize = 0;
};

class TListenSockets {
public:
    TListenSockets();
    ~TListenSockets();
    TListenSockets(const TListenSockets&) = delete;
    TListenSockets& operator=(const TListenSockets&) = delete;

    /// Binds and listens: on `bindAddress` (a literal IPv4 or IPv6 address) when it is not empty,
    /// else on all addresses of IPv4, IPv6 or both (one dual-stack socket). Port 0 binds a free
    /// port. Raises EHttpListenerError when that fails.
    void Open(std::uint16_t port, bool v4, bool v6, const std::string& bindAddress);
    /// The port bound (0 when not open).
    std::uint16_t Port() const { return FPort; }
    /// Waits until a connection is pending or Wake is called; false after Wake.
    bool WaitForConnection();
    /// Takes one pending connection without waiting; Fd is -1 when none is pending. The socket
    /// is non-blocking and closed on exec.
    TAcceptedSocket Accept();
    /// Makes WaitForConnection return false now and every time after (until Close).
    void Wake();
    /// Closes the sockets: connections still in the backlog are refused.
    void Close();

private:
    std::vector<int> FSockets;
    int FWake = -1;
    std::uint16_t FPort = 0;
};

} // namespace vgl
