#include "platform/net/http_connections.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace vgl {

namespace {

/// How often the watchdog looks at the deadlines: the precision of every time limit.
constexpr std::chrono::milliseconds WatchPeriod{100};

/// How long a connection is kept after its accept or its last step before it may make room: a
/// client slowed between its connect and its request, or a request the library has read but not
/// yet taken in on a busy machine, is served. It bounds how fast connections that send too little
/// are replaced: a tenth of a second lets the 256 places turn over 2,560 times a second.
constexpr std::chrono::milliseconds MakeRoomGrace{100};

/// The samples of a connection's bytes in its rate window are taken at least this fraction of the
/// window apart (the ring holds 12, so that one at least a window old is among them).
constexpr int kSamplesPerWindow = 8;

/// How long a connection whose client has ended its side before its request was whole is kept.
constexpr std::chrono::seconds EndedGrace{1};

/// The state of a connection in tcp_info and the bytes received on it so far (what the kernel
/// took in, read or not; the largest value when unknown, so that the connection counts as having
/// received much).
struct TTcpState {
    bool Known = false;
    std::uint8_t State = 0;
    std::uint64_t Bytes = UINT64_MAX;
};

TTcpState ReadTcpState(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    TTcpState state;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return state;
    state.Known = true;
    state.State = info.tcpi_state;
    if (size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        state.Bytes = info.tcpi_bytes_received;
    return state;
}

std::uint64_t BytesReceived(int fd) {
    return ReadTcpState(fd).Bytes;
}

/// The bytes the kernel holds for the socket that nobody has read yet; 0 when unknown.
int BytesUnread(int fd) {
    int unread = 0;
    return ioctl(fd, FIONREAD, &unread) == 0 ? unread : 0;
}

/// States of a connection in tcp_info (TCP_ESTABLISHED and TCP_CLOSE of <netinet/tcp.h>, which
/// cannot be included beside <linux/tcp.h>).
constexpr std::uint8_t kTcpEstablished = 1;
constexpr std::uint8_t kTcpClose = 7;

/// True when the peer has reset the connection. A peer that has only closed its sending side
/// leaves it half-open (CLOSE_WAIT here), and reads what is sent to it: its client waits for the
/// answer.
bool PeerReset(int fd) {
    const TTcpState tcp = ReadTcpState(fd);
    return tcp.Known && tcp.State == kTcpClose;
}

/// The bytes the connection has received in its rate window, as last read.
std::uint64_t InWindow(const THttpConnection& connection) {
    return connection.Bytes > connection.BytesAtWindow ? connection.Bytes - connection.BytesAtWindow : 0;
}

/// True when the connection has sent something since it began to wait on its client.
bool HasSent(const THttpConnection& connection) {
    return connection.Bytes > connection.BytesAtWait;
}

/// How far the connection is below the rate: the bytes it would have sent at the rate since it
/// began to wait (over a window at most) less those it has sent in its window; negative when above.
std::int64_t Shortfall(const THttpConnection& connection, THttpClock::time_point now,
                       const THttpConnectionLimits& limits) {
    const auto waited =
        std::min(std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.WaitAt), limits.RateWindow);
    return std::int64_t(limits.MinRate) * waited.count() / 1000 - std::int64_t(InWindow(connection));
}

/// The order in which connections that wait on their clients make room: those that have sent
/// nothing first, the one whose last step is the oldest first; then the one furthest below the
/// rate (a trickle before a head that came whole and stopped, and of those the older one before
/// a younger: a small request that has just come whole is the last of them to go).
bool GoesBefore(const THttpConnection& a, const THttpConnection& b, THttpClock::time_point now,
                const THttpConnectionLimits& limits) {
    if (HasSent(a) != HasSent(b))
        return !HasSent(a);
    if (HasSent(a)) {
        const std::int64_t aShort = Shortfall(a, now, limits), bShort = Shortfall(b, now, limits);
        if (aShort != bShort)
            return aShort > bShort;
    }
    return a.StepAt < b.StepAt;
}

/// True when the connection, taken up and not closed, waits on its client: it has no complete
/// request (none begun, a head or a body on its way, or between requests on a kept-alive
/// connection), nor one waiting in line.
bool WaitsOnClient(const THttpConnection& connection) {
    return connection.Adopted && !connection.Cut && !connection.InLine && !connection.ClientGone &&
           connection.RequestDeadline != THttpClock::time_point::max();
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

std::size_t THttpConnections::MostRecords() const {
    // The places, and as many again for connections closed by the table that the library has not
    // reported closed yet (it does so within a moment).
    return 2 * (std::size_t(FLimits.MaxConnections) + FLimits.MaxPerAddress);
}

THttpPlace THttpConnections::Place(int fd, std::string address, bool fromProxy) {
    std::unique_lock guard(FLock);
    // A record left under the same descriptor belongs to a connection that the library closed
    // without taking it up.
    Erase(fd);
    for (;;) {
        if (FEnding)
            return THttpPlace::Refused;
        if (FStopping) {
            // Every connection the kernel has taken is taken up, so that a request it holds is
            // answered; only the bound of records holds.
            if (FConnections.size() >= MostRecords())
                return THttpPlace::Refused;
            Record(fd, std::move(address), fromProxy, false);
            return THttpPlace::Shared;
        }
        if (FConnections.size() < MostRecords()) {
            const auto same = FPerAddress.find(address);
            const bool overCap = !fromProxy && same != FPerAddress.end() && same->second >= FLimits.MaxPerAddress;
            if (overCap) {
                // Closed at once when the spare places are taken: one that would take a spare
                // place from another gets the 503 no more than that one.
                if (FSpare >= FLimits.MaxPerAddress)
                    return THttpPlace::Refused;
                Record(fd, std::move(address), false, true);
                return THttpPlace::Spare;
            }
            if (FShared < FLimits.MaxConnections || MakeRoom()) {
                Record(fd, std::move(address), fromProxy, false);
                return THttpPlace::Shared;
            }
        }
        // Every shared place holds a complete request or a connection that has just progressed
        // (or the library has not yet closed what the table cut): one closes, or one may make
        // room, within a period.
        FChanged.wait_for(guard, WatchPeriod);
    }
}

THttpConnection& THttpConnections::Record(int fd, std::string address, bool fromProxy, bool spare) {
    auto connection = std::make_unique<THttpConnection>();
    connection->Fd = fd;
    connection->Address = std::move(address);
    connection->FromProxy = fromProxy;
    connection->Spare = spare;
    const auto now = THttpClock::now();
    // What came before the accept counts as come at the accept.
    BeginWait(*connection, now, 0);
    connection->Bytes = BytesReceived(fd);
    connection->HeadDeadline = now + FLimits.Head;
    connection->RequestDeadline = now + FLimits.Read;
    if (spare) {
        connection->OverAddressCap = true;
        ++FSpare;
    } else {
        ++FShared;
        if (!fromProxy) {
            ++FPerAddress[connection->Address];
            connection->CountedForAddress = true;
        }
    }
    THttpConnection& placed = *connection;
    FConnections.insert_or_assign(fd, std::move(connection));
    // Only Place and WaitUntilEmpty wait on FChanged, and a connection more gives neither what it
    // waits for. The watchdog needs a wake-up only when it sleeps without a deadline.
    if (FWatchIdle) {
        FWatchIdle = false;
        FWatch.notify_one();
    }
    return placed;
}

bool THttpConnections::MakeRoom() {
    // The one that goes first by the rule is read from the kernel again: one that has received
    // bytes since it was last read ranks anew, one whose bytes the library has yet to read is seen
    // to step now, and the next is looked at. The request of a client that sends it at once may
    // be in the kernel before the library has read it; that caller is the one to serve. When none
    // may go, the new connection waits a period and they are looked at again. The looks are
    // bounded, so that bytes coming all the while do not hold the lock.
    const THttpClock::time_point now = THttpClock::now();
    for (std::size_t looks = 0; looks <= FConnections.size(); ++looks) {
        THttpConnection* first = nullptr;
        for (auto& [fd, connection] : FConnections) {
            THttpConnection& candidate = *connection;
            if (candidate.Spare || !WaitsOnClient(candidate) || candidate.StepAt > now - MakeRoomGrace ||
                (HasSent(candidate) && !BelowMinRate(candidate)))
                continue;
            if (first == nullptr || GoesBefore(candidate, *first, now, FLimits))
                first = &candidate;
        }
        if (first == nullptr)
            return false;
        const std::uint64_t bytes = BytesReceived(first->Fd);
        if (BytesUnread(first->Fd) > 0) {
            first->StepAt = now;
            Sample(*first, now, bytes);
            continue;
        }
        if (bytes != first->Bytes) {
            Sample(*first, now, bytes);
            continue;
        }
        Cut(*first);
        return true;
    }
    return false;
}

bool THttpConnections::MakeRoomForDescriptor() {
    std::unique_lock guard(FLock);
    if (FEnding || (FCutOpen == 0 && !MakeRoom()))
        return false;
    FChanged.wait_for(guard, WatchPeriod, [&] { return FCutOpen == 0 || FEnding; });
    return true;
}

void THttpConnections::Sample(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) const {
    connection.Bytes = bytes;
    auto& samples = connection.Samples;
    const std::size_t newest = (connection.SampleNext + samples.size() - 1) % samples.size();
    if (connection.SampleCount == 0 || now - samples[newest].At >= FLimits.RateWindow / kSamplesPerWindow) {
        samples[connection.SampleNext] = {now, bytes};
        connection.SampleNext = std::uint8_t((connection.SampleNext + 1) % samples.size());
        connection.SampleCount = std::uint8_t(std::min<std::size_t>(connection.SampleCount + 1u, samples.size()));
    }
    // The window starts at the newest sample a window old, or at the wait's start.
    THttpClock::time_point startAt = connection.WaitAt;
    std::uint64_t start = connection.BytesAtWait;
    for (std::size_t i = 0; i < connection.SampleCount; ++i) {
        const THttpConnection::TSample& sample = samples[i];
        if (sample.At <= now - FLimits.RateWindow && sample.At > startAt) {
            startAt = sample.At;
            start = sample.Bytes;
        }
    }
    connection.BytesAtWindow = start;
}

void THttpConnections::BeginWait(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) {
    connection.WaitAt = now;
    connection.StepAt = now;
    connection.BytesAtWait = bytes;
    connection.BytesAtWindow = bytes;
    connection.Bytes = bytes;
    connection.SampleCount = 0;
    connection.SampleNext = 0;
}

bool THttpConnections::BelowMinRate(const THttpConnection& connection) const {
    const auto windowBytes = std::uint64_t(FLimits.MinRate) * std::uint64_t(FLimits.RateWindow.count()) / 1000;
    return HasSent(connection) && InWindow(connection) < windowBytes;
}

void THttpConnections::Forget(int fd) {
    std::lock_guard guard(FLock);
    const auto found = FConnections.find(fd);
    if (found != FConnections.end() && !found->second->Adopted)
        Erase(fd);
}

THttpConnection* THttpConnections::Adopt(int fd, const std::string& address) {
    std::lock_guard guard(FLock);
    auto found = FConnections.find(fd);
    THttpConnection* connection = nullptr;
    if (found == FConnections.end() || found->second->Adopted) {
        Erase(fd);
        connection = &Record(fd, address, false, false);
    } else {
        connection = found->second.get();
    }
    connection->Adopted = true;
    return connection;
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
    connection->StepAt = THttpClock::now();
}

void THttpConnections::HeadComplete(THttpConnection* connection, const std::string& forwarded) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->Waiting = false;
    connection->IdleDeadline = THttpClock::time_point::max();
    connection->HeadDeadline = THttpClock::time_point::max();
    connection->StepAt = THttpClock::now();
    if (!connection->FromProxy)
        return;
    ReleaseAddressLocked(*connection);
    if (!forwarded.empty())
        connection->Address = forwarded;
    unsigned& sameAddress = FPerAddress[connection->Address];
    connection->OverAddressCap = sameAddress >= FLimits.MaxPerAddress;
    if (!connection->OverAddressCap) {
        ++sameAddress;
        connection->CountedForAddress = true;
    }
}

void THttpConnections::BodyComplete(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->RequestDeadline = THttpClock::time_point::max();
}

void THttpConnections::InLine(THttpConnection* connection, bool inLine) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    // Out of the line, it waits on its client again (for its body, or to be read): its rate is
    // judged from now.
    if (connection->InLine && !inLine)
        BeginWait(*connection, THttpClock::now(), BytesReceived(connection->Fd));
    connection->InLine = inLine;
}

void THttpConnections::InWork(THttpConnection* connection, std::shared_ptr<std::atomic<bool>> clientGone) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->ClientGone = std::move(clientGone);
}

void THttpConnections::OutOfWork(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->ClientGone.reset();
}

void THttpConnections::AnswerSent(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    const auto now = THttpClock::now();
    ++connection->Answers;
    connection->Waiting = true;
    BeginWait(*connection, now, BytesReceived(connection->Fd));
    connection->HeadDeadline = now + FLimits.Head;
    connection->RequestDeadline = now + FLimits.Read;
    connection->IdleDeadline = now + FLimits.KeepAlive;
    // It may make room for a connection waiting for a place now.
    FChanged.notify_all();
}

void THttpConnections::AnswerQueued(THttpConnection* connection, bool closes) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->HeadDeadline = THttpClock::time_point::max();
    connection->RequestDeadline = THttpClock::time_point::max();
    if (closes || connection->FromProxy)
        ReleaseAddressLocked(*connection);
}

bool THttpConnections::OverAddressCap(THttpConnection* connection) {
    if (connection == nullptr)
        return false;
    std::lock_guard guard(FLock);
    return connection->OverAddressCap;
}

std::string THttpConnections::AddressOf(THttpConnection* connection) {
    if (connection == nullptr)
        return {};
    std::lock_guard guard(FLock);
    return connection->Address;
}

void THttpConnections::BeginStop() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
        CutKeptAliveWithoutBytes();
        FChanged.notify_all();
    }
    FWatch.notify_all();
}

void THttpConnections::CutAllButInWork() {
    std::lock_guard guard(FLock);
    for (auto& [fd, connection] : FConnections)
        if (!connection->Cut && !connection->ClientGone)
            Cut(*connection);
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
    FShared = 0;
    FSpare = 0;
    FCutOpen = 0;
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
            if (connection.ClientGone && !connection.ClientGone->load(std::memory_order_relaxed) &&
                PeerReset(connection.Fd))
                connection.ClientGone->store(true, std::memory_order_relaxed);
            const auto deadline =
                std::min({connection.HeadDeadline, connection.RequestDeadline, connection.IdleDeadline});
            if (!connection.Cut && now >= deadline)
                Cut(connection);
            if (!WaitsOnClient(connection)) {
                connection.EndedSince = THttpClock::time_point::max();
                continue;
            }
            const TTcpState tcp = ReadTcpState(connection.Fd);
            Sample(connection, now, tcp.Bytes);
            // A trickle is no request on its way: past its first window it keeps to the rate.
            // Bytes the library has not read yet are no fault of the client's.
            if (now - connection.WaitAt >= FLimits.RateWindow && BelowMinRate(connection) &&
                BytesUnread(connection.Fd) == 0) {
                Cut(connection);
                continue;
            }
            // A client that has ended its side before its request was whole sends nothing more.
            // The library does not always see that end: when it came with the last bytes, it
            // reads those and waits for more, and the connection would hold its place until its
            // time limit. Closed after a grace, in which bytes the library has just read but not
            // yet handed on make its request whole on a busy machine too.
            if (tcp.Known && tcp.State != kTcpEstablished && BytesUnread(connection.Fd) == 0) {
                if (connection.EndedSince == THttpClock::time_point::max())
                    connection.EndedSince = now;
                else if (now - connection.EndedSince >= EndedGrace)
                    Cut(connection);
            } else {
                connection.EndedSince = THttpClock::time_point::max();
            }
        }
        if (FStopping)
            CutKeptAliveWithoutBytes();
    }
}

void THttpConnections::CutKeptAliveWithoutBytes() {
    for (auto& [fd, connection] : FConnections) {
        // A new connection keeps its head limit: its client has connected to send a request,
        // and may be sending it now.
        if (!connection->Adopted || connection->Cut || !connection->Waiting || connection->Answers == 0)
            continue;
        if (BytesReceived(fd) == connection->BytesAtWait)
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
    // the library reports the close, under the same lock. Its place is free at once.
    if (!connection.Cut) {
        --(connection.Spare ? FSpare : FShared);
        ++FCutOpen;
    }
    connection.Cut = true;
    shutdown(connection.Fd, SHUT_RDWR);
    FChanged.notify_all();
}

void THttpConnections::Erase(int fd) {
    const auto found = FConnections.find(fd);
    if (found == FConnections.end())
        return;
    THttpConnection& connection = *found->second;
    ReleaseAddressLocked(connection);
    if (!connection.Cut)
        --(connection.Spare ? FSpare : FShared);
    else
        --FCutOpen;
    FConnections.erase(found);
    FChanged.notify_all();
}

} // namespace vgl
