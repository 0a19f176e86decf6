#include "platform/net/http_connections.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace vgl {

namespace {

/// How often the watchdog looks at the deadlines: the precision of every time limit.
constexpr std::chrono::milliseconds WatchPeriod{100};
/// While stopping, how long a new connection may wait for its first bytes before it is closed:
/// a client that has just connected sends its request at once.
constexpr std::chrono::milliseconds StopGrace{200};

/// The bytes received on the socket so far (what the kernel took in, read or not); the largest
/// value when unknown, so that the connection counts as having received something.
std::uint64_t BytesReceived(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return UINT64_MAX;
    return info.tcpi_bytes_received;
}

} // namespace

THttpConnections::THttpConnections(THttpConnectionLimits limits) : FLimits(limits) {
    FWatchdog = std::thread([this] { Watch(); });
}

THttpConnections::~THttpConnections() {
    {
        std::lock_guard guard(FLock);
        FEnding = true;
        FChanged.notify_all();
    }
    FWatch.notify_all();
    FWatchdog.join();
}

bool THttpConnections::WaitForRoom() {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [&] { return FStopping || FConnections.size() < FLimits.MaxConnections; });
    return !FStopping;
}

bool THttpConnections::HasRoom() {
    std::lock_guard guard(FLock);
    return FConnections.size() < FLimits.MaxConnections;
}

void THttpConnections::Add(int fd, std::string address) {
    std::unique_lock guard(FLock);
    // A record left under the same descriptor belongs to a connection that the library closed
    // without taking it up.
    Erase(fd);
    auto connection = std::make_unique<THttpConnection>();
    connection->Fd = fd;
    connection->Address = std::move(address);
    const auto now = THttpClock::now();
    connection->WaitingSince = now;
    connection->HeadDeadline = now + FLimits.Head;
    connection->RequestDeadline = now + FLimits.Read;
    unsigned& sameAddress = FPerAddress[connection->Address];
    if (sameAddress >= FLimits.MaxPerAddress) {
        connection->OverAddressCap = true;
    } else {
        ++sameAddress;
        connection->CountedForAddress = true;
    }
    FConnections.emplace(fd, std::move(connection));
    // Only WaitUntilEmpty and WaitForRoom wait on FChanged, and a connection more gives neither
    // what it waits for. The watchdog needs a wake-up only when it sleeps without a deadline.
    const bool wakeWatchdog = FWatchIdle;
    FWatchIdle = false;
    guard.unlock();
    if (wakeWatchdog)
        FWatch.notify_one();
}

void THttpConnections::Forget(int fd) {
    std::lock_guard guard(FLock);
    const auto found = FConnections.find(fd);
    if (found != FConnections.end() && !found->second->Adopted)
        Erase(fd);
}

THttpConnection* THttpConnections::Adopt(int fd, const std::string& address) {
    std::unique_lock guard(FLock);
    auto found = FConnections.find(fd);
    if (found == FConnections.end() || found->second->Adopted) {
        guard.unlock();
        Add(fd, address);
        guard.lock();
        found = FConnections.find(fd);
    }
    found->second->Adopted = true;
    return found->second.get();
}

void THttpConnections::Closed(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    const auto found = FConnections.find(connection->Fd);
    if (found != FConnections.end() && found->second.get() == connection)
        Erase(connection->Fd);
}

void THttpConnections::RequestLine(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->Waiting = false;
    connection->IdleDeadline = THttpClock::time_point::max();
}

void THttpConnections::HeadComplete(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->Waiting = false;
    connection->IdleDeadline = THttpClock::time_point::max();
    connection->HeadDeadline = THttpClock::time_point::max();
}

void THttpConnections::BodyComplete(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->RequestDeadline = THttpClock::time_point::max();
}

void THttpConnections::AnswerSent(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    const auto now = THttpClock::now();
    ++connection->Answers;
    connection->Waiting = true;
    connection->WaitingSince = now;
    connection->BytesAtWaiting = BytesReceived(connection->Fd);
    connection->HeadDeadline = now + FLimits.Head;
    connection->RequestDeadline = now + FLimits.Read;
    connection->IdleDeadline = now + FLimits.KeepAlive;
}

void THttpConnections::ReleaseAddress(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    ReleaseAddressLocked(*connection);
}

bool THttpConnections::OverAddressCap(THttpConnection* connection) {
    if (connection == nullptr)
        return false;
    std::lock_guard guard(FLock);
    return connection->OverAddressCap;
}

void THttpConnections::BeginStop() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
        CutWaitingWithoutBytes(THttpClock::now());
        FChanged.notify_all();
    }
    FWatch.notify_all();
}

bool THttpConnections::WaitUntilEmpty(THttpClock::time_point deadline) {
    std::unique_lock guard(FLock);
    return FChanged.wait_until(guard, deadline, [&] { return FConnections.empty(); });
}

void THttpConnections::EndStop() {
    std::lock_guard guard(FLock);
    FStopping = false;
    FConnections.clear();
    FPerAddress.clear();
}

std::size_t THttpConnections::Count() {
    std::lock_guard guard(FLock);
    return FConnections.size();
}

void THttpConnections::Watch() {
    std::unique_lock guard(FLock);
    while (!FEnding) {
        if (FConnections.empty()) {
            // Said again after every wake-up: a connection that came and went before this
            // thread had the lock took the word with it.
            while (FConnections.empty() && !FEnding) {
                FWatchIdle = true;
                FWatch.wait(guard);
            }
            FWatchIdle = false;
        } else {
            FWatch.wait_for(guard, WatchPeriod);
        }
        if (FEnding)
            return;
        const auto now = THttpClock::now();
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            THttpConnection& connection = *it->second;
            ++it;
            if (!connection.Adopted) {
                // The library never took it up (it closed the socket on a failure of its own).
                if (now > connection.RequestDeadline)
                    Erase(connection.Fd);
                continue;
            }
            const auto deadline =
                std::min({connection.HeadDeadline, connection.RequestDeadline, connection.IdleDeadline});
            if (!connection.Cut && now >= deadline)
                Cut(connection);
        }
        if (FStopping)
            CutWaitingWithoutBytes(now);
    }
}

void THttpConnections::CutWaitingWithoutBytes(THttpClock::time_point now) {
    for (auto& [fd, connection] : FConnections) {
        if (!connection->Adopted || connection->Cut || !connection->Waiting)
            continue;
        if (connection->Answers == 0 && now - connection->WaitingSince < StopGrace)
            continue;
        if (BytesReceived(fd) == connection->BytesAtWaiting)
            Cut(*connection);
    }
}

void THttpConnections::ReleaseAddressLocked(THttpConnection& connection) {
    if (!connection.CountedForAddress)
        return;
    connection.CountedForAddress = false;
    const auto found = FPerAddress.find(connection.Address);
    if (found != FPerAddress.end() && --found->second == 0)
        FPerAddress.erase(found);
}

void THttpConnections::Cut(THttpConnection& connection) {
    // The descriptor stays the library's: shutting the socket down wakes the connection's
    // thread, which reads the end and closes it. The record (and so the descriptor) lives until
    // the library reports the close, under the same lock.
    connection.Cut = true;
    shutdown(connection.Fd, SHUT_RDWR);
}

void THttpConnections::Erase(int fd) {
    const auto found = FConnections.find(fd);
    if (found == FConnections.end())
        return;
    ReleaseAddressLocked(*found->second);
    FConnections.erase(found);
    FChanged.notify_all();
}

} // namespace vgl
