#pragma once
// Shared by the tests: a loopback port that nothing listens on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vgl::test {

/// A loopback TCP port nobody listens on at the moment (the system's choice for a socket bound to
/// port 0, closed again). Raises std::runtime_error when no socket can be had.
inline int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    close(s);
    if (!ok)
        throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

} // namespace vgl::test
