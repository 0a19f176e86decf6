#pragma once
// The HTTP listener's table of open connections (used by platform/net only): where an accepted
// connection goes, the caps on connections in all and from one address, and the time limits of a
// request, enforced by a watchdog thread that closes a connection past its limit.
//
// Places. A connection takes one of the shared places (MaxConnections) unless its address has
// its cap of connections (MaxPerAddress) already: then it takes one of the spare places (as many
// as that cap), where its request gets 503 and it is closed, or, when those are taken, it is
// refused (the listener answers it 503 without a place). So one address's connections past its
// cap never take a shared place. When every shared place is taken, a connection there that waits
// on its client makes room: nothing sent yet, a head or a body on its way, or a kept-alive
// connection between requests. A connection is judged by what it has sent over the last rate
// window (two seconds; the bytes that came before its accept count as come at the accept), which
// a slow link meets however its bytes bunch up: first goes the one that has sent nothing since
// its accept or its last answer, the one that has waited longest first; then the one furthest
// below the minimum rate (the most bytes short of what that rate would have sent since it began
// to wait, over a window at most). One that sends at the minimum rate or faster is never closed
// to make room, however long its gaps between bytes. Each keeps its place a tenth of a second
// after its last step (its accept, its request line or head taken in, its last answer, the end
// of a wait in line for a place in work), or while the kernel holds bytes of it that the library
// has not read: a client slowed between its connect and its request is served, and so is a
// request the library has read but not yet taken in on a busy machine. Bytes are no step: a
// client that sends a byte now and then is no caller. What a connection has received is read
// from the kernel by the watchdog every period, and again for the one that would go. A request
// that is complete (waiting in line for a place in work, in work, or its answer on its way) is
// never closed to make room; when every place holds one or a connection that sends at the
// minimum rate, the new connection waits for one to close. Connections that hold a place without
// sending at that rate, however many and however soon reopened, thus keep no place from a client
// that sends its request, while a slow client keeps its time as long as places are free. A
// connection closed by the table gives up its place at once; its record stays, under a bound of
// its own, until the library has closed the socket. When the process is out of descriptors, the
// table makes room by the same rule (MakeRoomForDescriptor): the descriptor of the connection it
// closes comes free for the next one.
//
// A connection from the trusted proxy counts against no address at its accept (it takes a shared
// place); from each head on it counts against the client address the proxy forwards, until the
// answer to that request is queued.
//
// A connection counts from its accept until the library has closed it (an open keep-alive
// connection the whole time). Against its address it counts until an answer that closes it is
// queued, so that a client reconnecting as soon as it has read its answer is not refused while
// the old connection is still being closed.
//
// Time limits, counted from the accept or, on a kept-alive connection, from the previous answer:
// the request line and headers within the head limit, the whole request with its body within the
// read limit; a kept-alive connection that has not begun its next request within the keep-alive
// limit is closed, and so is one whose client has ended its side before its request was whole.
// A request on its way (a head or a body) must also keep to the minimum rate: from the end of the
// rate window after it began to wait on its client (its accept, its last answer, the end of a wait
// in line), a connection that has sent something but less than the minimum rate over the last
// window is closed, so that a client trickling a byte now and then holds its place for two seconds
// instead of the head or read limit. A connection that has sent nothing keeps the head limit (or
// the keep-alive limit). While a request waits in line, is in work or its answer is sent no limit
// of the table applies (the library's idle timeout does); while its request is in the handler, the
// watchdog raises the request's flag once the client has reset the connection. A client that only
// closes its sending side (a half-close) still reads its answer: that is no client gone.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace vgl {

using THttpClock = std::chrono::steady_clock;

/// One connection; its fields belong to THttpConnections and are read and written under its lock.
struct THttpConnection {
    int Fd = -1;
    /// The address it counts against: its peer's, or from the trusted proxy the one forwarded
    /// with its current request.
    std::string Address;
    bool FromProxy = false;         ///< its peer is the trusted proxy
    bool Adopted = false;           ///< the library has taken it up
    bool Spare = false;             ///< in a spare place: its address had its cap at the accept
    bool CountedForAddress = false; ///< counts against its address
    bool OverAddressCap = false;    ///< its address had its cap: its request gets 503
    bool Cut = false;               ///< closed by the table
    bool Waiting = true;            ///< no request line since its start or its last answer
    bool InLine = false;            ///< its request waits in line for a place in work (or a refusal)
    unsigned Answers = 0;           ///< answers sent on it
    /// When it last began to wait on its client (its accept, its last answer, the end of a wait in
    /// line), and the bytes received then (0 at the accept: what came before counts as come then).
    THttpClock::time_point WaitAt;
    std::uint64_t BytesAtWait = 0;
    /// Its last step (its accept, its request line or head taken in, its last answer, the end of a
    /// wait in line): it keeps its place a moment after it.
    THttpClock::time_point StepAt;
    /// The bytes received on it, as last read from the kernel.
    std::uint64_t Bytes = 0;
    /// What had been received at the start of the rate window, as of the last sample.
    std::uint64_t BytesAtWindow = 0;
    /// The bytes received as read at moments of the current wait, a fraction of the rate window
    /// apart, the newest at SampleNext - 1 (a ring).
    struct TSample {
        THttpClock::time_point At;
        std::uint64_t Bytes = 0;
    };
    std::array<TSample, 12> Samples{};
    std::uint8_t SampleCount = 0;
    std::uint8_t SampleNext = 0;
    /// Since when the watchdog has seen it wait on its client with the client's side ended.
    THttpClock::time_point EndedSince = THttpClock::time_point::max();
    THttpClock::time_point HeadDeadline = THttpClock::time_point::max();
    THttpClock::time_point RequestDeadline = THttpClock::time_point::max();
    THttpClock::time_point IdleDeadline = THttpClock::time_point::max();
    /// While its request is in the handler: raised once the client has reset the connection.
    std::shared_ptr<std::atomic<bool>> ClientGone;
};

struct THttpConnectionLimits {
    unsigned MaxConnections = 256;
    unsigned MaxPerAddress = 64;
    std::chrono::milliseconds Head{10000};
    std::chrono::milliseconds Read{30000};
    std::chrono::milliseconds KeepAlive{5000};
    /// The least a request on its way sends, in bytes a second over the rate window.
    unsigned MinRate = 500;
    std::chrono::milliseconds RateWindow{2000};
};

/// Where an accepted connection went.
enum class THttpPlace { Shared, Spare, Refused };

class THttpConnections {
public:
    explicit THttpConnections(THttpConnectionLimits limits);
    /// Stops the watchdog.
    ~THttpConnections();
    THttpConnections(const THttpConnections&) = delete;
    THttpConnections& operator=(const THttpConnections&) = delete;

    /// Records an accepted connection before the library gets it and says where it went (see
    /// the top): Refused (nothing recorded) when the caller must refuse it without a place.
    /// Waits while every shared place holds a complete request; while stopping it waits for
    /// nothing.
    THttpPlace Place(int fd, std::string address, bool fromProxy);
    /// The most connections the table holds at once, those it has closed and the library has
    /// not yet reported closed included.
    std::size_t MostRecords() const;
    /// The process is out of descriptors (an accept failed): as for a full table, the connection
    /// that waits on its client and goes first by the rule above is closed, and this waits up to
    /// a period for the library to close it; while one the table has closed is still open, only
    /// that wait. False when none is closing and none may go: every place holds a complete
    /// request or a connection that sends at the minimum rate (the new connection waits).
    bool MakeRoomForDescriptor();
    /// The library refused the connection (and closed the socket).
    void Forget(int fd);
    /// The library has taken up the connection on fd; returns its record (made now when the
    /// connection was not placed first).
    THttpConnection* Adopt(int fd, const std::string& address);
    /// The library has closed the connection: its record goes.
    void Closed(THttpConnection* connection);

    /// The request line of a request has come.
    void RequestLine(THttpConnection* connection);
    /// Its headers are complete. On a connection from the trusted proxy the request counts from
    /// here against `forwarded` (the proxy's own address when empty).
    void HeadComplete(THttpConnection* connection, const std::string& forwarded = {});
    /// Its body is complete.
    void BodyComplete(THttpConnection* connection);
    /// Its request waits in line for a place in work (or for its refusal), or no longer does.
    void InLine(THttpConnection* connection, bool inLine);
    /// Its request is in the handler: `clientGone` is raised once the client resets the
    /// connection.
    void InWork(THttpConnection* connection, std::shared_ptr<std::atomic<bool>> clientGone);
    /// Its request has left the handler.
    void OutOfWork(THttpConnection* connection);
    /// Its answer has been sent and the connection stays open for the next request.
    void AnswerSent(THttpConnection* connection);
    /// An answer is queued: no time limit of the table applies while it goes out, and the
    /// connection no longer counts against its address when the answer closes it or the
    /// connection is the trusted proxy's.
    void AnswerQueued(THttpConnection* connection, bool closes);
    bool OverAddressCap(THttpConnection* connection);
    /// The address the connection counts against (its record's Address).
    std::string AddressOf(THttpConnection* connection);

    /// From now on no connection waits for a place, and kept-alive connections that wait for
    /// their next request with nothing received are closed. A new connection keeps its head
    /// limit: its client may be sending its request (which gets 503) as the stop begins.
    void BeginStop();
    /// Closes every connection whose request is not in the handler.
    void CutAllButInWork();
    /// Waits until no connection is left or the deadline passes; true when none is left.
    bool WaitUntilEmpty(THttpClock::time_point deadline);
    /// Back to serving after a stop (the table must be empty or its connections closed).
    void EndStop();
    std::size_t Count();

private:
    void Watch();
    void CutKeptAliveWithoutBytes();
    /// Closes the connection in a shared place that waits on its client and goes first by the
    /// rule at the top; false when none may go.
    bool MakeRoom();
    /// Notes the bytes received on the connection, read now, for its rate window.
    void Sample(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) const;
    /// Begins a new wait on the client: the rate window starts again from the bytes received now.
    static void BeginWait(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes);
    /// True when the connection has sent something since it began to wait, but less than the
    /// minimum rate over the last window.
    bool BelowMinRate(const THttpConnection& connection) const;
    THttpConnection& Record(int fd, std::string address, bool fromProxy, bool spare);
    void ReleaseAddressLocked(THttpConnection& connection);
    void Cut(THttpConnection& connection);
    void Erase(int fd);

    const THttpConnectionLimits FLimits;
    mutable std::mutex FLock;
    /// Room made, the table emptied, the stop begun: for Place and WaitUntilEmpty.
    std::condition_variable FChanged;
    /// Wakes the watchdog: only when it sleeps without a deadline (the table was empty) and a
    /// connection comes, or the stop begins or the table ends. While connections are open it
    /// looks at them every period anyway; a wake-up for every connection that comes or goes
    /// cost two thread switches per request, and the watchdog held the lock the connection's
    /// thread needs next.
    std::condition_variable FWatch;
    /// The watchdog sleeps until woken (FWatch), not for a period.
    bool FWatchIdle = false;
    std::unordered_map<int, std::unique_ptr<THttpConnection>> FConnections;
    std::unordered_map<std::string, unsigned> FPerAddress;
    /// Places taken: connections not cut, in shared and in spare places.
    std::size_t FShared = 0;
    std::size_t FSpare = 0;
    /// Connections closed by the table that the library has not reported closed yet.
    std::size_t FCutOpen = 0;
    bool FStopping = false;
    bool FEnding = false;
    std::thread FWatchdog;
};

} // namespace vgl
