/*
 * Opens one listening TCP socket plus an eventfd that can interrupt the wait for connections. Open
 * builds the bind address from a literal or from the v4/v6 flags, creates a non-blocking socket
 * and reads back the port actually bound. WaitForConnection polls the eventfd together with the
 * sockets, and Accept takes one pending connection at a time. Wake writes to the eventfd from
 * another thread, and Close releases everything and can be called again.
 */
#include "platform/net/listen_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/http_listener.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// Takes a saved errno, because Close runs before it on the failure paths and may change errno.
[[noreturn]] void Fail(std::uint16_t port, int error) {
    throw EHttpListenerError(Format(u"Cannot listen on port %d: %s", {int(port), Utf8ToString(std::strerror(error))}));
}

} // namespace

TListenSockets::TListenSockets() = default;

TListenSockets::~TListenSockets() {
    Close();
}

void TListenSockets::Open(std::uint16_t port, bool v4, bool v6, const std::string& bindAddress) {
    // Reopening starts from nothing: earlier sockets, the eventfd and the port are released first.
    Close();
    struct TBinding {
        sockaddr_storage Address{};
        socklen_t Size = 0;
        // -1 skips the IPV6_V6ONLY option; 0 and 1 are written as that option's value.
        int V6Only = -1; // -1: not an IPv6 socket
    };
    TBinding binding;
    auto* in4 = reinterpret_cast<sockaddr_in*>(&binding.Address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&binding.Address);
    if (!bindAddress.empty()) {
        if (inet_pton(AF_INET, bindAddress.c_str(), &in4->sin_addr) == 1) {
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            binding.Size = sizeof(sockaddr_in);
        } else if (inet_pton(AF_INET6, bindAddress.c_str(), &in6->sin6_addr) == 1) {
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            binding.Size = sizeof(sockaddr_in6);
            binding.V6Only = 1;
        } else {
            throw EHttpListenerError(u"Invalid bind address \"" + Utf8ToString(bindAddress) + u"\"");
        }
    } else if (v6) {
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(port);
        binding.Size = sizeof(sockaddr_in6);
        binding.V6Only = v4 ? 0 : 1;
    } else {
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        in4->sin_port = htons(port);
        binding.Size = sizeof(sockaddr_in);
    }

    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0)
        Fail(port, errno);
    const int fd = socket(binding.Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int error = errno;
        Close();
        Fail(port, error);
    }
    // Stored before bind so that Close, on the failure paths below, closes it too.
    FSockets.push_back(fd);
    const int on = 1;
    // Lets a restart bind the port while old connections on it are still in TIME_WAIT; the result
    // is ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (binding.V6Only >= 0)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &binding.V6Only, sizeof binding.V6Only);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&binding.Address), binding.Size) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        Close();
        Fail(port, error);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // With port 0 the kernel picks the port and getsockname reads it back. If that call fails,
    // FPort keeps the requested port.
    FPort = port;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        FPort = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

// Slot 0 is the eventfd, so its revents tells Wake apart from a pending connection. Nothing reads
// the eventfd, so after Wake every later call returns false at once until Close.
bool TListenSockets::WaitForConnection() {
    std::vector<pollfd> waits;
    waits.push_back({FWake, POLLIN, 0});
    for (int fd : FSockets)
        waits.push_back({fd, POLLIN, 0});
    for (;;) {
        const int ready = poll(waits.data(), waits.size(), -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Any poll failure other than EINTR is treated like Wake.
        if (ready < 0 || waits[0].revents != 0)
            return false;
        return true;
    }
}

// Tries the sockets in turn. When none yields a connection, the flags let the caller tell an empty
// backlog from a lack of descriptors or memory.
TAcceptedSocket TListenSockets::Accept() {
    TAcceptedSocket accepted;
    for (int fd : FSockets) {
        for (;;) {
            // Reset on each try because accept4 overwrites it with the peer address's length.
            accepted.AddressSize = sizeof accepted.Address;
            accepted.Fd = accept4(fd, reinterpret_cast<sockaddr*>(&accepted.Address), &accepted.AddressSize,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted.Fd >= 0)
                return accepted;
            // A connection that the client gave up before it was taken is skipped; a lack of
            // descriptors leaves the rest in the backlog for the next try.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accepted.OutOfResources = true;
            if (errno == EMFILE || errno == ENFILE)
                accepted.OutOfDescriptors = true;
            // ECONNABORTED, EINTR and EPROTO retry the same socket; anything else, including
            // EAGAIN on an empty backlog, moves on to the next socket.
            if (errno != ECONNABORTED && errno != EINTR && errno != EPROTO)
                break;
        }
    }
    accepted.Fd = -1;
    return accepted;
}

// Does nothing when not open.
void TListenSockets::Wake() {
    if (FWake < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FWake, &one, sizeof one);
}

// The vector is emptied and FWake set to -1, so a second call closes nothing twice.
void TListenSockets::Close() {
    for (int fd : FSockets)
        ::close(fd);
    FSockets.clear();
    if (FWake >= 0)
        ::close(FWake);
    FWake = -1;
    FPort = 0;
}

} // namespace vgl
