/*
 * Runs a thread-per-connection TCP server on top of TListenSockets. Start opens the sockets and
 * launches one acceptor thread. AcceptLoop waits under Lock until fewer than MaxConnections
 * connections are open, then takes one connection and starts a thread running Serve. Serve calls
 * the handler, lingers, closes the socket and marks its entry Done. Finished entries are joined by
 * the acceptor on its next turn or by Stop, which wakes the acceptor, shuts every open connection
 * down so blocked reads end, and joins every thread.
 */
#include "platform/net/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/net/listen_sockets.h"

namespace vgl {

namespace {

// Clamped to 0..3,600,000 so the value fits poll's int timeout. A past deadline gives 0, so poll
// only checks and does not wait.
int MillisecondsLeft(TTcpConnection::TClock::time_point aDeadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - TTcpConnection::TClock::now()).count();
    return int(std::clamp<long long>(left, 0, 1000 * 60 * 60));
}

// Gives the numeric text of the peer's address, or an empty string for any family other than IPv4
// or IPv6.
std::string AddressText(const sockaddr_storage& anAddress) {
    char text[INET6_ADDRSTRLEN] = {};
    if (anAddress.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(anAddress).sin_addr, text, sizeof text);
    else if (anAddress.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(anAddress).sin6_addr, text, sizeof text);
    return text;
}

} // namespace

// ---- TTcpConnection ------------------------------------------------------------------------

bool TTcpConnection::WaitReadable(TClock::time_point aDeadline) {
    // poll reports readable for data, for the peer's close and after Stop's shutdown. EINTR
    // retries with the remaining time; a timeout or any other error answers false.
    for (;;) {
        pollfd p{fFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisecondsLeft(aDeadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Each pass peeks from the start again, so `have` is the whole amount buffered. For example, with
// aCount 16 and 10 bytes buffered, poll answers at once because those 10 bytes are still unread;
// the 5 ms sleep keeps the loop from spinning until more bytes arrive or the deadline passes.
std::size_t TTcpConnection::Peek(void* aBuffer, std::size_t aCount, TClock::time_point aDeadline) {
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = ::recv(fFd, aBuffer, aCount, MSG_PEEK | MSG_DONTWAIT);
        // Zero bytes also appears after Stop shuts the socket down.
        if (n == 0)
            return have; // closed by the peer
        if (n > 0)
            have = std::size_t(n);
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return have;
        if (have >= aCount || TClock::now() >= aDeadline)
            return have;
        // Wait for more than what is buffered: a short sleep, as poll reports the old bytes.
        if (!WaitReadable(aDeadline))
            return have;
        if (have > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waiting before each recv keeps every step under the deadline; EAGAIN after a wake-up goes back
// to waiting.
bool TTcpConnection::ReadExact(void* aBuffer, std::size_t aCount, TClock::time_point aDeadline) {
    auto* out = static_cast<std::uint8_t*>(aBuffer);
    while (aCount > 0) {
        if (!WaitReadable(aDeadline))
            return false;
        const ssize_t n = ::recv(fFd, out, aCount, MSG_DONTWAIT);
        // The stream ended before aCount bytes arrived; the bytes read so far are consumed and
        // lost to the caller.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        out += n;
        aCount -= std::size_t(n);
    }
    return true;
}

// Takes no deadline: each stall waits up to 30 s for room in the send buffer, and a longer stall
// ends with false. MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
bool TTcpConnection::Write(const void* aData, std::size_t aCount) {
    const auto* in = static_cast<const std::uint8_t*>(aData);
    while (aCount > 0) {
        const ssize_t n = ::send(fFd, in, aCount, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fFd, POLLOUT, 0};
                if (::poll(&p, 1, 30000) <= 0)
                    return false;
                continue;
            }
            return false;
        }
        in += n;
        aCount -= std::size_t(n);
    }
    return true;
}

// ---- TTcpListener --------------------------------------------------------------------------

struct TTcpListener::TImpl {
    // Entries live in a std::list because Serve keeps a pointer to its own entry. Adding, splicing
    // or swapping other entries leaves that address valid.
    struct TLive {
        int Fd = -1;
        std::thread Thread;
        bool Done = false;
    };

    TTcpListenerSettings Settings;
    TTcpHandler Handler;
    TListenSockets Sockets;
    std::thread Acceptor;
    mutable std::mutex Lock;
    std::condition_variable SlotFreed;
    std::list<TLive> Connections; // under Lock
    bool Stopping = false;        // under Lock
    // Read without Lock by Active and Port; the exchange in Stop lets only one caller do the
    // stopping.
    std::atomic<bool> Running{false};

    // Moves the Done entries out under the lock, then joins their threads with the lock released,
    // so other connection threads can reach their own final step meanwhile.
    void ReapDone(std::unique_lock<std::mutex>& aLock) {
        std::list<TLive> done;
        for (auto it = Connections.begin(); it != Connections.end();) {
            auto next = std::next(it);
            if (it->Done)
                done.splice(done.end(), Connections, it);
            it = next;
        }
        aLock.unlock();
        for (TLive& live : done)
            live.Thread.join();
        aLock.lock();
    }

    /// Ends the sending side and takes what the client still sends for a short while, so that
    /// closing with unread bytes does not reset the connection before the client has read the
    /// last answer.
    static void Linger(int aFd) {
        ::shutdown(aFd, SHUT_WR);
        // Draining ends at 500 ms, at 1 MiB, at the client's close or at a receive error.
        const auto deadline = TTcpConnection::TClock::now() + std::chrono::milliseconds(500);
        char sink[4096];
        std::size_t drained = 0;
        while (drained < (std::size_t(1) << 20)) {
            pollfd p{aFd, POLLIN, 0};
            if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
                return;
            const ssize_t n = ::recv(aFd, sink, sizeof sink, MSG_DONTWAIT);
            // End of stream or a real error ends the drain; EAGAIN and EINTR go back to poll.
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                return;
            drained += n > 0 ? std::size_t(n) : 0;
        }
    }

    // Closing the socket and marking Done happen together under Lock. Stop shuts down only sockets
    // with Fd >= 0 under that same lock, so it never touches a descriptor number already closed
    // here.
    void Serve(TLive* aLive, std::string aPeer) {
        try {
            TTcpConnection connection(aLive->Fd, std::move(aPeer));
            Handler(connection);
        } catch (...) {
            // The connection ends; the listener goes on.
        }
        Linger(aLive->Fd);
        std::lock_guard lock(Lock);
        ::close(aLive->Fd);
        aLive->Fd = -1;
        aLive->Done = true;
        SlotFreed.notify_all();
    }

    void AcceptLoop() {
        for (;;) {
            {
                std::unique_lock lock(Lock);
                ReapDone(lock);
                // The slot count only includes entries not yet Done. For example, with
                // MaxConnections 2 and entries {Done, open, open}, the count is 2 and the loop
                // waits for Serve's notify_all. Stopping ends the wait at once.
                SlotFreed.wait(lock, [this] {
                    if (Stopping)
                        return true;
                    std::size_t open = 0;
                    for (const TLive& live : Connections)
                        open += live.Done ? 0 : 1;
                    return open < Settings.MaxConnections;
                });
                if (Stopping)
                    return;
            }
            // Called outside the lock: it blocks until a connection is pending or Stop calls Wake.
            if (!Sockets.WaitForConnection())
                return;
            TAcceptedSocket accepted = Sockets.Accept();
            // No connection was taken, for example because the client gave up. When descriptors or
            // memory ran out, the 50 ms pause keeps the loop from spinning while the connection
            // stays in the backlog.
            if (accepted.Fd < 0) {
                if (accepted.OutOfResources)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (Settings.DisableNagle) {
                int one = 1;
                ::setsockopt(accepted.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            // Checked again under the lock: if Stop began while the connection was being taken,
            // the connection is closed without being served.
            std::unique_lock lock(Lock);
            if (Stopping) {
                ::close(accepted.Fd);
                return;
            }
            // The entry is added under Lock before its thread exists, so Serve's pointer is valid
            // and Stop can see the connection. If the thread cannot be created, the socket is
            // closed and the entry removed.
            TLive& live = Connections.emplace_back();
            live.Fd = accepted.Fd;
            try {
                live.Thread = std::thread(&TImpl::Serve, this, &live, AddressText(accepted.Address));
            } catch (...) {
                ::close(live.Fd);
                Connections.pop_back();
            }
        }
    }
};

// A limit of 0 would leave the acceptor waiting forever for a free slot.
TTcpListener::TTcpListener(TTcpListenerSettings aSettings, TTcpHandler aHandler) : fImpl(std::make_unique<TImpl>()) {
    fImpl->Settings = std::move(aSettings);
    fImpl->Handler = std::move(aHandler);
    if (fImpl->Settings.MaxConnections == 0)
        throw EHttpListenerError(u"MaxConnections must be above 0");
}

TTcpListener::~TTcpListener() {
    Stop();
}

// Calling Start while running does nothing. Stopping is reset because an earlier Stop left it
// true. Running is set only after the acceptor thread exists, so a failing Open leaves the
// listener inactive.
void TTcpListener::Start() {
    if (fImpl->Running.load())
        return;
    fImpl->Sockets.Open(fImpl->Settings.Port, fImpl->Settings.BindV4, fImpl->Settings.BindV6,
                        fImpl->Settings.BindAddress);
    {
        std::lock_guard lock(fImpl->Lock);
        fImpl->Stopping = false;
    }
    fImpl->Acceptor = std::thread(&TImpl::AcceptLoop, fImpl.get());
    fImpl->Running = true;
}

// Stops in this order: Stopping and the notify end a wait for a slot, and Wake ends a wait for a
// connection. The acceptor is then joined so no new entries appear. Finally, open connections are
// shut down so their reads see end of stream, and all threads are joined outside the lock.
void TTcpListener::Stop() {
    if (!fImpl->Running.exchange(false))
        return;
    {
        std::lock_guard lock(fImpl->Lock);
        fImpl->Stopping = true;
        fImpl->SlotFreed.notify_all();
    }
    fImpl->Sockets.Wake();
    fImpl->Acceptor.join();
    // Closed only after the join, because the acceptor polls these descriptors.
    fImpl->Sockets.Close();
    std::list<TImpl::TLive> all;
    {
        std::lock_guard lock(fImpl->Lock);
        for (TImpl::TLive& live : fImpl->Connections)
            if (live.Fd >= 0)
                ::shutdown(live.Fd, SHUT_RDWR);
        all.swap(fImpl->Connections);
    }
    for (TImpl::TLive& live : all)
        live.Thread.join();
}

bool TTcpListener::Active() const {
    return fImpl->Running.load();
}

std::uint16_t TTcpListener::Port() const {
    // While running, this is the port actually bound, which is the kernel's choice when the
    // settings say 0.
    return fImpl->Running.load() ? fImpl->Sockets.Port() : fImpl->Settings.Port;
}

// Threads already Done but not yet joined are not counted.
std::size_t TTcpListener::ConnectionThreads() const {
    std::lock_guard lock(fImpl->Lock);
    std::size_t n = 0;
    for (const TImpl::TLive& live : fImpl->Connections)
        n += live.Done ? 0 : 1;
    return n;
}

} // namespace vgl
