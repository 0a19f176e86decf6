#pragma once
// Shared by the tests: a loopback port that nothing listens on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace vgl::test {

/// A TCP socket bound to `address` and `port` (0: a port of the system's choice), or -1 when
/// the port cannot be had. Raises std::runtime_error when no socket can be made.
inline int BoundSocket(in_addr_t address, int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return s;
    close(s);
    return -1;
}

/// Whether a TCP socket can be bound to `port` on every address right now (no listener, no
/// connection and no TIME_WAIT on it).
inline bool PortIsFree(int port) {
    const int s = BoundSocket(INADDR_ANY, port);
    if (s >= 0)
        close(s);
    return s >= 0;
}

/// A TCP port nobody uses at the moment, for a server a test starts on it. It is taken outside
/// the kernel's range of ephemeral ports: a port the kernel hands out for port 0 can be handed
/// again to a client socket of a test running beside this one before the server binds it, and
/// the server then fails with "Address already in use". Candidates are spread by process, time
/// and a counter, so that tests run in parallel seldom try the same one. Raises
/// std::runtime_error when no port can be had.
inline int FreeLoopbackPort() {
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // The wider of the two spans outside [low, high], above the well-known ports.
    const int belowFirst = 10000, belowCount = low - belowFirst;
    const int aboveFirst = high + 1, aboveCount = 65536 - aboveFirst;
    const int first = belowCount >= aboveCount ? belowFirst : aboveFirst;
    const int count = belowCount >= aboveCount ? belowCount : aboveCount;
    static unsigned counter = 0;
    if (count >= 256) {
        std::uint64_t seed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<std::uint64_t>(++counter) << 32);
        for (int attempt = 0; attempt < 512; ++attempt) {
            seed ^= seed >> 33;
            seed *= 0xFF51AFD7ED558CCDull;
            seed ^= seed >> 29;
            const int port = first + static_cast<int>(seed % static_cast<std::uint64_t>(count));
            if (PortIsFree(port))
                return port;
        }
    }
    // No room outside the ephemeral range: the system's choice for port 0.
    const int s = BoundSocket(INADDR_LOOPBACK, 0);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const bool ok = s >= 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    if (s >= 0)
        close(s);
    if (!ok)
        throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

} // namespace vgl::test
