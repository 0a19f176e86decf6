#include "platform/net/http_connections.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

#include "platform/net/http_refused_connections.h"

namespace vgl {

namespace {

/// How often the watchdog looks at the deadlines: the precision of every time limit.
constexpr std::chrono::milliseconds WatchPeriod{100};

/// How long a connection is kept after its accept or its last step before it may make room: a
/// client slowed between its connect and its request, or a request the listener has read but not
/// yet taken in on a busy machine, is served. It bounds how fast connections that send too little
/// are replaced: a tenth of a second lets the places turn over ten times a second.
constexpr std::chrono::milliseconds MakeRoomGrace{100};

/// The samples of a connection's bytes in its rate window are taken at least this fraction of the
/// window apart (the ring holds 12, so that one at least a window old is among them).
constexpr int kSamplesPerWindow = 8;

/// How long a connection whose client has ended its side before its request was whole is kept.
constexpr std::chrono::seconds EndedGrace{1};

/// How long a connection the table has answered and shut for sending is still read (what comes is
/// dropped) for its client to close first.
constexpr std::chrono::seconds CutLinger{1};

/// The seconds a 503 of the table asks its client to wait before it tries again (the listener's).
constexpr const char* RetryAfterSeconds = "1";

/// How many times MakeRoom reads the kernel again for the one that would go before it gives up
/// for a period: each look goes over every connection.
constexpr int kMakeRoomLooks = 32;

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

/// True when the connection has sent something since it began to wait on its client.
bool HasSent(const THttpConnection& connection) {
    return connection.Bytes > connection.BytesAtWait;
}

/// True when the connection, taken up and not closed, waits on its client: it has no complete
/// request (none begun, a head or a body on its way, or between requests on a kept-alive
/// connection), nor one waiting in line.
bool WaitsOnClient(const THttpConnection& connection) {
    return connection.Adopted && !connection.Cut && !connection.InLine && !connection.ClientGone &&
           connection.RequestDeadline != THttpClock::time_point::max();
}

/// Seconds from `from` to `to`, at least a millisecond.
double SecondsBetween(THttpClock::time_point from, THttpClock::time_point to) {
    return std::max(std::chrono::duration<double>(to - from).count(), 0.001);
}

/// The rate the connection has shown, in bytes a second: the better of the last window and its
/// whole wait, so that neither a small last piece after a steady flow nor a pause after a burst
/// counts for the whole. Within the first window after its body was asked for, at least the
/// minimum rate: the client sends its body once it has read "100 Continue".
double ShownRate(const THttpConnection& connection, THttpClock::time_point now, const THttpConnectionLimits& limits) {
    const auto sent = [](std::uint64_t to, std::uint64_t from) { return double(to > from ? to - from : 0); };
    const double window = sent(connection.Bytes, connection.BytesAtWindow) / SecondsBetween(connection.WindowAt, now);
    const double wait = sent(connection.Bytes, connection.BytesAtWait) / SecondsBetween(connection.WaitAt, now);
    const double shown = std::max(window, wait);
    return connection.Continued && now - connection.WaitAt < limits.RateWindow ? std::max(shown, double(limits.MinRate))
                                                                               : shown;
}

/// True when the connection's request can come whole within its limits at the rate it has shown:
/// the rest of a body of a declared length by the read limit; a head, or a body of no declared
/// length, at the minimum rate at least.
bool CanFinish(const THttpConnection& connection, THttpClock::time_point now, const THttpConnectionLimits& limits) {
    const double rate = ShownRate(connection, now, limits);
    if (connection.Declared == THttpConnection::kUnknownLength)
        return rate >= double(limits.MinRate);
    const std::uint64_t read = connection.BodyBytes.load(std::memory_order_relaxed);
    const double rest = double(connection.Declared > read ? connection.Declared - read : 0);
    const double left =
        connection.RequestDeadline > now ? std::chrono::duration<double>(connection.RequestDeadline - now).count() : 0;
    return rate * left >= rest;
}

/// Which connections make room first (see http_connections.h); None: it may not go.
enum class TRoomRank : std::uint8_t { Silent, Behind, Overdue, None };

/// How long the socket of a reader has taken nothing while its answer waits to be written; zero
/// while it takes what comes.
THttpClock::duration Stalled(const THttpConnection& connection, THttpClock::time_point now) {
    if (!connection.Blocked.load(std::memory_order_relaxed))
        return THttpClock::duration::zero();
    const THttpClock::time_point at{std::chrono::nanoseconds(connection.WrittenAt.load(std::memory_order_relaxed))};
    return now > at ? now - at : THttpClock::duration::zero();
}

/// A client that reads its answer, as a sender is judged: one whose socket has taken nothing a
/// tenth of a second (its client reads nothing now), then one that has read less than the minimum
/// rate over the last window (past the first).
TRoomRank ReaderRank(const THttpConnection& connection, THttpClock::time_point now,
                     const THttpConnectionLimits& limits) {
    if (connection.Spare || connection.Cut || !connection.Adopted)
        return TRoomRank::None;
    if (Stalled(connection, now) >= MakeRoomGrace)
        return TRoomRank::Silent;
    if (now - connection.WaitAt < limits.RateWindow)
        return TRoomRank::None;
    const double rate =
        double(connection.Bytes > connection.BytesAtWindow ? connection.Bytes - connection.BytesAtWindow : 0) /
        SecondsBetween(connection.WindowAt, now);
    return rate < double(limits.MinRate) ? TRoomRank::Behind : TRoomRank::None;
}

TRoomRank RoomRank(const THttpConnection& connection, THttpClock::time_point now, const THttpConnectionLimits& limits) {
    if (connection.Answering)
        return ReaderRank(connection, now, limits);
    if (connection.Spare || !WaitsOnClient(connection) || connection.StepAt > now - MakeRoomGrace)
        return TRoomRank::None;
    if (!HasSent(connection))
        return TRoomRank::Silent;
    if (!CanFinish(connection, now, limits))
        return TRoomRank::Behind;
    return now - connection.WaitAt > limits.Head ? TRoomRank::Overdue : TRoomRank::None;
}

} // namespace

THttpConnections::THttpConnections(THttpConnectionLimits limits) : FLimits(limits) {
    FWatchdog = std::thread([this] {
        pthread_setname_np(pthread_self(), "http-watchdog");
        Watch();
    });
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
    return MostRecordsFor(FLimits.MaxConnections, FLimits.MaxPerAddress);
}

std::size_t THttpConnections::MostRecordsFor(unsigned places, unsigned perAddress) {
    // The places, the spare ones, and those closed by the table that the listener has not closed
    // yet (it does so as soon as their clients have closed, or within two seconds; past them the
    // table has them shut at once): a quarter of the places, at most 1,024, and at least as many
    // as the spare ones.
    return std::size_t(places) + perAddress +
           std::max<std::size_t>(perAddress, std::min<std::size_t>(places / 4, 1024));
}

THttpPlace THttpConnections::Place(int fd, std::string address, bool fromProxy) {
    std::unique_lock guard(FLock);
    // A record left under the same descriptor belongs to a connection that the listener closed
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
        // Every shared place holds a complete request or a connection that may not go yet (or
        // the listener has not yet closed what the table cut: those kept for their clients to
        // read their answers are shut now): one closes, or one may make room, within a period.
        if (FConnections.size() >= MostRecords())
            EndLingering();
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

THttpConnection* THttpConnections::NextToMakeRoom(THttpClock::time_point now, std::uint8_t& rank) {
    while (FRoomNext < FRoomLine.size()) {
        const TRoomTurn& turn = FRoomLine[FRoomNext++];
        const auto found = FConnections.find(turn.Fd);
        if (found == FConnections.end() || found->second.get() != turn.Connection)
            continue; // closed since
        const TRoomRank current = RoomRank(*turn.Connection, now, FLimits);
        if (current == TRoomRank::None)
            continue;
        rank = std::uint8_t(current);
        return turn.Connection;
    }
    THttpConnection* first = nullptr;
    TRoomRank firstRank = TRoomRank::None;
    for (auto& [fd, connection] : FConnections) {
        THttpConnection& candidate = *connection;
        const TRoomRank candidateRank = RoomRank(candidate, now, FLimits);
        if (candidateRank == TRoomRank::None)
            continue;
        // The one waiting longest goes first within its rank.
        if (first == nullptr || candidateRank < firstRank ||
            (candidateRank == firstRank && candidate.WaitAt < first->WaitAt)) {
            first = &candidate;
            firstRank = candidateRank;
        }
    }
    rank = std::uint8_t(firstRank);
    return first;
}

bool THttpConnections::MakeRoom() {
    // The one that goes first by the rule is read from the kernel again: one that has received
    // bytes since it was last read ranks anew, one whose bytes the listener has yet to read is seen
    // to step now, and the next is looked at. The request of a client that sends it at once may
    // be in the kernel before the listener has read it; that caller is the one to serve. When none
    // may go, the new connection waits a period and they are looked at again. The looks are
    // bounded, so that bytes coming all the while do not hold the lock.
    const THttpClock::time_point now = THttpClock::now();
    for (int looks = 0; looks < kMakeRoomLooks; ++looks) {
        std::uint8_t rank = 0;
        THttpConnection* first = NextToMakeRoom(now, rank);
        if (first == nullptr)
            return false;
        if (first->Answering) {
            // A reader: what has been written to it is known without the kernel.
            const std::uint64_t written = first->Written.load(std::memory_order_relaxed);
            if (written != first->Bytes) {
                Sample(*first, now, written);
                if (std::uint8_t(RoomRank(*first, now, FLimits)) != rank)
                    continue;
            }
            Cut(*first, TCut::Quiet);
            return true;
        }
        const std::uint64_t bytes = BytesReceived(first->Fd);
        if (BytesUnread(first->Fd) > 0) {
            first->StepAt = now;
            Sample(*first, now, bytes);
            continue;
        }
        if (bytes != first->Bytes) {
            Sample(*first, now, bytes);
            if (std::uint8_t(RoomRank(*first, now, FLimits)) != rank)
                continue;
        }
        Cut(*first, TRoomRank(rank) == TRoomRank::Silent ? TCut::Quiet : TCut::Room);
        return true;
    }
    return false;
}

void THttpConnections::EndLingering() {
    for (auto& [fd, connection] : FConnections) {
        if (connection->LingerUntil == THttpClock::time_point::max())
            continue;
        connection->LingerUntil = THttpClock::time_point::max();
        shutdown(fd, SHUT_RD);
    }
}

bool THttpConnections::MakeRoomForDescriptor() {
    std::unique_lock guard(FLock);
    if (FEnding || (FCutOpen == 0 && !MakeRoom()))
        return false;
    // The descriptor is needed now: one kept for its client to read its answer goes at once.
    EndLingering();
    FChanged.wait_for(guard, WatchPeriod, [&] { return FCutOpen == 0 || FEnding; });
    return true;
}

void THttpConnections::Sample(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) const {
    if (bytes != connection.Bytes)
        connection.MovedAt = now;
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
    connection.WindowAt = startAt;
}

bool THttpConnections::SampleDue(const THttpConnection& connection, THttpClock::time_point now) const {
    if (connection.SampleCount == 0)
        return true;
    const auto& samples = connection.Samples;
    const std::size_t newest = (connection.SampleNext + samples.size() - 1) % samples.size();
    return now - samples[newest].At >= FLimits.RateWindow / kSamplesPerWindow;
}

void THttpConnections::BeginWait(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) {
    connection.WaitAt = now;
    connection.StepAt = now;
    connection.MovedAt = now;
    connection.BytesAtWait = bytes;
    connection.BytesAtWindow = bytes;
    connection.WindowAt = now;
    connection.Bytes = bytes;
    connection.SampleCount = 0;
    connection.SampleNext = 0;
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

bool THttpConnections::HeadComplete(THttpConnection* connection, const std::string& forwarded, std::uint64_t declared) {
    if (connection == nullptr)
        return true;
    std::lock_guard guard(FLock);
    if (connection->Cut)
        return false;
    connection->Waiting = false;
    connection->IdleDeadline = THttpClock::time_point::max();
    connection->HeadDeadline = THttpClock::time_point::max();
    connection->StepAt = THttpClock::now();
    connection->Declared = declared;
    connection->BodyBytes.store(0, std::memory_order_relaxed);
    if (!connection->FromProxy)
        return true;
    ReleaseAddressLocked(*connection);
    if (!forwarded.empty())
        connection->Address = forwarded;
    unsigned& sameAddress = FPerAddress[connection->Address];
    connection->OverAddressCap = sameAddress >= FLimits.MaxPerAddress;
    if (!connection->OverAddressCap) {
        ++sameAddress;
        connection->CountedForAddress = true;
    }
    return true;
}

void THttpConnections::AskedForBody(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    if (connection->Cut)
        return;
    // The wait for "100 Continue" was the service's: the client's time counts from now, and its
    // head counts with its body.
    const auto now = THttpClock::now();
    BeginWait(*connection, now, BytesReceived(connection->Fd));
    connection->BytesAtWait = connection->BytesAtRequest;
    connection->BytesAtWindow = connection->BytesAtRequest;
    connection->RequestDeadline = now + FLimits.Read;
    connection->Continued = true;
}

void THttpConnections::BodyRead(THttpConnection* connection, std::uint64_t bytes) {
    if (connection != nullptr)
        connection->BodyBytes.store(bytes, std::memory_order_relaxed);
}

bool THttpConnections::BodyComplete(THttpConnection* connection) {
    if (connection == nullptr)
        return true;
    std::lock_guard guard(FLock);
    if (connection->Cut)
        return false;
    connection->RequestDeadline = THttpClock::time_point::max();
    return true;
}

bool THttpConnections::IsCut(const THttpConnection* connection) {
    return connection != nullptr && connection->Cut.load(std::memory_order_relaxed);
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
    connection->Answering = false;
    connection->Waiting = true;
    BeginWait(*connection, now, BytesReceived(connection->Fd));
    connection->BytesAtRequest = connection->BytesAtWait;
    connection->Declared = THttpConnection::kUnknownLength;
    connection->Continued = false;
    connection->BodyBytes.store(0, std::memory_order_relaxed);
    connection->HeadDeadline = now + FLimits.Head;
    connection->RequestDeadline = now + FLimits.Read;
    connection->IdleDeadline = now + FLimits.KeepAlive;
    // It may make room for a connection waiting for a place now.
    FChanged.notify_all();
}

bool THttpConnections::AnswerQueued(THttpConnection* connection, bool closes) {
    if (connection == nullptr)
        return true;
    std::lock_guard guard(FLock);
    if (connection->Cut)
        return false;
    connection->HeadDeadline = THttpClock::time_point::max();
    connection->RequestDeadline = THttpClock::time_point::max();
    connection->IdleDeadline = THttpClock::time_point::max();
    if (closes || connection->FromProxy)
        ReleaseAddressLocked(*connection);
    // From here on its client is judged by what it reads.
    connection->Answering = true;
    connection->AnswerSize.store(0, std::memory_order_relaxed);
    connection->Blocked.store(false, std::memory_order_relaxed);
    connection->WrittenAt.store(THttpClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    BeginWait(*connection, THttpClock::now(), connection->Written.load(std::memory_order_relaxed));
    return true;
}

void THttpConnections::AnswerOut(THttpConnection* connection) {
    if (connection == nullptr)
        return;
    std::lock_guard guard(FLock);
    connection->Answering = false;
}

void THttpConnections::AnswerWritten(THttpConnection* connection, std::uint64_t bytes) {
    if (connection == nullptr)
        return;
    connection->Written.fetch_add(bytes, std::memory_order_relaxed);
    connection->WrittenAt.store(THttpClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    connection->Blocked.store(false, std::memory_order_relaxed);
}

void THttpConnections::AnswerBlocked(THttpConnection* connection) {
    if (connection == nullptr || connection->Blocked.load(std::memory_order_relaxed))
        return;
    if (connection->WrittenAt.load(std::memory_order_relaxed) == 0)
        connection->WrittenAt.store(THttpClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    connection->Blocked.store(true, std::memory_order_relaxed);
}

void THttpConnections::AnswerHeld(THttpConnection* connection, std::uint64_t bytes) {
    if (connection != nullptr)
        connection->AnswerSize.store(bytes, std::memory_order_relaxed);
}

void THttpConnections::AnswersNeedRoom(std::int64_t bytes) {
    FAnswerRoomWanted.fetch_add(bytes, std::memory_order_relaxed);
    if (bytes > 0)
        FWatch.notify_one();
}

void THttpConnections::AnswersNeedRoom(std::int64_t bytes, const std::string& address) {
    std::lock_guard guard(FLock);
    const auto [found, made] = FAddressRoomWanted.try_emplace(address, 0);
    if ((found->second += bytes) <= 0)
        FAddressRoomWanted.erase(found);
    if (bytes > 0)
        FWatch.notify_one();
}

void THttpConnections::MakeRoomForAnswers(std::uint64_t wanted, THttpClock::time_point now,
                                          const std::string* address) {
    std::vector<TRoomTurn> readers;
    std::uint64_t freed = 0;
    for (auto& [fd, connection] : FConnections) {
        if (!connection->Answering || (address != nullptr && connection->Address != *address))
            continue;
        // Closed already: its room comes once its loop has closed it.
        const std::uint64_t held = connection->AnswerSize.load(std::memory_order_relaxed);
        if (held == 0)
            continue; // its answer holds no room of the budget
        if (connection->Cut) {
            freed += held;
            continue;
        }
        if (const TRoomRank rank = RoomRank(*connection, now, FLimits); rank != TRoomRank::None)
            readers.push_back({std::uint8_t(rank), connection->WaitAt, fd, connection.get()});
    }
    std::sort(readers.begin(), readers.end(), [](const TRoomTurn& a, const TRoomTurn& b) {
        return a.Rank != b.Rank ? a.Rank < b.Rank : a.WaitAt < b.WaitAt;
    });
    for (const TRoomTurn& reader : readers) {
        if (freed >= wanted)
            break;
        freed += reader.Connection->AnswerSize.load(std::memory_order_relaxed);
        Cut(*reader.Connection, TCut::Quiet);
    }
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
            Cut(*connection, TCut::Stop);
}

bool THttpConnections::WaitUntilEmpty(THttpClock::time_point deadline) {
    std::unique_lock guard(FLock);
    return FChanged.wait_until(guard, deadline, [&] { return FConnections.empty(); });
}

void THttpConnections::EndStop() {
    std::lock_guard guard(FLock);
    FStopping = false;
    FConnections.clear();
    FRoomLine.clear();
    FRoomNext = 0;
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
        for (const auto& [address, wanted] : FAddressRoomWanted)
            MakeRoomForAnswers(std::uint64_t(wanted), now, &address);
        if (const std::int64_t wanted = FAnswerRoomWanted.load(std::memory_order_relaxed); wanted > 0)
            MakeRoomForAnswers(std::uint64_t(wanted), now);
        FRoomLine.clear();
        FRoomNext = 0;
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            THttpConnection& connection = *it->second;
            ++it;
            if (!connection.Adopted) {
                // The listener never took it up (it closed the socket on a failure of its own).
                if (now > connection.RequestDeadline)
                    Erase(connection.Fd);
                continue;
            }
            if (connection.ClientGone && !connection.ClientGone->load(std::memory_order_relaxed) &&
                PeerReset(connection.Fd))
                connection.ClientGone->store(true, std::memory_order_relaxed);
            if (connection.Cut) {
                // Answered and shut for sending: its client has had its time to close first.
                if (now >= connection.LingerUntil) {
                    connection.LingerUntil = THttpClock::time_point::max();
                    shutdown(connection.Fd, SHUT_RD);
                }
                continue;
            }
            // A request waiting in line waits for the service, not for its client.
            const auto deadline =
                std::min({connection.HeadDeadline, connection.RequestDeadline, connection.IdleDeadline});
            if (!connection.InLine && now >= deadline) {
                Cut(connection, TCut::TimeLimit);
                continue;
            }
            if (connection.Answering) {
                // A reader: what has been written to it, sampled for its rate. One that has taken
                // nothing for the read limit is closed (its client is gone or stuck); one that takes
                // too little is closed when the answers waiting for their clients need room.
                if (SampleDue(connection, now))
                    Sample(connection, now, connection.Written.load(std::memory_order_relaxed));
                if (now - connection.MovedAt >= FLimits.Read) {
                    Cut(connection, TCut::Quiet);
                    continue;
                }
                if (const TRoomRank rank = RoomRank(connection, now, FLimits); rank != TRoomRank::None)
                    FRoomLine.push_back({std::uint8_t(rank), connection.WaitAt, connection.Fd, &connection});
                continue;
            }
            if (!WaitsOnClient(connection)) {
                connection.EndedSince = THttpClock::time_point::max();
                continue;
            }
            // Its bytes, for its rate when room must be made, read as often as the samples of
            // its window are taken (thousands of connections are open). No rate applies while
            // places are free: a pause is no attack, and the time limits above decide.
            if (SampleDue(connection, now)) {
                const TTcpState tcp = ReadTcpState(connection.Fd);
                Sample(connection, now, tcp.Bytes);
                // A client that has ended its side before its request was whole sends nothing
                // more. The listener answers it when it reads that end; should it not (a loop
                // busy elsewhere), the connection is closed after a grace, in which bytes the
                // listener has just read but not yet taken make its request whole on a busy
                // machine too.
                if (tcp.Known && tcp.State != kTcpEstablished && BytesUnread(connection.Fd) == 0) {
                    if (connection.EndedSince == THttpClock::time_point::max())
                        connection.EndedSince = now;
                    else if (now - connection.EndedSince >= EndedGrace)
                        Cut(connection, TCut::Ended);
                } else {
                    connection.EndedSince = THttpClock::time_point::max();
                }
            }
            if (const TRoomRank rank = RoomRank(connection, now, FLimits); rank != TRoomRank::None)
                FRoomLine.push_back({std::uint8_t(rank), connection.WaitAt, connection.Fd, &connection});
        }
        std::sort(FRoomLine.begin(), FRoomLine.end(), [](const TRoomTurn& a, const TRoomTurn& b) {
            return a.Rank != b.Rank ? a.Rank < b.Rank : a.WaitAt < b.WaitAt;
        });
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
            Cut(*connection, TCut::Quiet);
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

void THttpConnections::Cut(THttpConnection& connection, TCut why) {
    // The descriptor stays the listener's: shutting the socket down wakes the connection's
    // loop, which reads the end and closes it. The record (and so the descriptor) lives until
    // the listener reports the close, under the same lock. Its place is free at once.
    if (connection.Cut)
        return;
    --(connection.Spare ? FSpare : FShared);
    ++FCutOpen;
    connection.Cut = true;
    FChanged.notify_all();
    // A client that has begun a request, on its way or waiting in line, learns why; the listener
    // writes nothing then (it is only reading), and the socket takes a few hundred bytes at once.
    const bool begun = connection.Adopted && !connection.ClientGone &&
                       (connection.InLine || connection.RequestDeadline != THttpClock::time_point::max()) &&
                       BytesReceived(connection.Fd) > connection.BytesAtRequest;
    if (begun && why != TCut::Quiet) {
        std::string answer;
        switch (why) {
        case TCut::TimeLimit:
            answer = HttpPlainAnswer(408, "Request Timeout", "Request not received in time\n");
            break;
        case TCut::Ended:
            answer = HttpPlainAnswer(400, "Bad Request", "Request incomplete\n");
            break;
        case TCut::Stop:
            answer = HttpPlainAnswer(503, "Service Unavailable", "Server stopping\n", RetryAfterSeconds);
            break;
        default:
            answer = HttpPlainAnswer(503, "Service Unavailable", "Server busy\n", RetryAfterSeconds);
            break;
        }
        if (send(connection.Fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
            shutdown(connection.Fd, SHUT_WR);
            connection.LingerUntil = THttpClock::now() + CutLinger;
            return;
        }
    }
    shutdown(connection.Fd, SHUT_RDWR);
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
