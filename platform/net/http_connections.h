#pragma once
// The HTTP listener's table of open connections (used by platform/net only): where an accepted
// connection goes, the caps on connections in all and from one address, and the time limits of a
// request, enforced by a watchdog thread that closes a connection past its limit.
//
// Places. A connection takes one of the shared places (MaxConnections, some thousands: a
// connection whose request is on its way costs its buffers and a descriptor, no thread) unless its
// address has its cap of connections (MaxPerAddress) already: then it takes one of the spare places
// (as many as that cap), where its request gets 503 and it is closed, or, when those are taken, it
// is refused (the listener answers it 503 without a place). So one address's connections past its
// cap never take a shared place.
//
// Room. While places are free, a connection that waits on its client (nothing sent yet, a head or
// a body on its way, a kept-alive connection between requests) keeps its place within its time
// limits (below), however its bytes bunch up: a pause is no attack. When every shared place is
// taken, one of them makes room for the new connection, judged by what it has sent since it began
// to wait on its client (its accept, its last answer, the moment it was asked for its body, the
// end of a wait in line) and over the last rate window (two seconds; the bytes that came before
// its accept count as come at the accept):
//   - first one that has sent nothing since then (the one waiting longest first);
//   - then one that cannot finish within its limits at its rate: a body of a declared length
//     whose rest does not come by the read limit at the rate it has shown (the better of the last
//     window and the whole wait), or a head or a body of no declared length below the minimum
//     rate. A request whose body was asked for ("100 Continue") is granted the minimum rate at
//     least within the first window after: its client sends the body once it has read the
//     answer. The one waiting longest goes first;
//   - then, of those that would finish, one that has waited on its client longer than the head
//     limit, the one waiting longest first.
// A connection keeps its place a tenth of a second after its last step (its accept, its request
// line or head taken in, its last answer, the moment it was asked for its body, the end of a wait
// in line), or while the kernel holds bytes of it that the listener has not read: a client slowed
// between its connect and its request is served, and so is a request the listener has read but not
// yet taken in on a busy machine. Bytes are no step. What a connection has received is read from
// the kernel by the watchdog as often as the samples of its window are taken, and again for the
// one that would go; the watchdog keeps the order in which they would go each period. A request
// that is complete (waiting in line for a place in work, or in work) is
// never closed to make room; when none may go, the new connection waits for one to close.
// Connections that hold a place without being able to finish their requests, however many and
// however soon reopened, thus keep no place from a client that sends its request. A connection
// closed by the table gives up its place at once; its record stays, under a bound of its own, until
// its loop has closed the socket. When the process is out of descriptors, the table makes room
// by the same rule (MakeRoomForDescriptor): the descriptor of the connection it closes comes free
// for the next one.
//
// Answers. A connection the table closes while its request is on its way or waits in line (its
// client has sent something since its last answer) gets an answer first, when its socket takes
// one at once: 408 at a time limit, 503 with "Retry-After" when it makes room or a stop gives up
// on it, 400 when its client has ended its side before its request was whole. Its sending side is
// then shut; what the client still sends is read by the listener and dropped (the listener asks
// IsCut) until the client closes, or for a second at most, after which the socket is shut for
// reading too: a close with bytes unread would reset the connection, and some client stacks drop
// an answer they have received on a reset. A connection that has sent nothing is closed without a
// word: an answer before its request would be taken for a stray one.
//
// A connection from the trusted proxy counts against no address at its accept (it takes a shared
// place); from each head on it counts against the client address the proxy forwards, until the
// answer to that request is queued.
//
// A connection counts from its accept until the listener has closed it (an open keep-alive
// connection the whole time). Against its address it counts until an answer that closes it is
// queued, so that a client reconnecting as soon as it has read its answer is not refused while
// the old connection is still being closed.
//
// Time limits, counted from the accept or, on a kept-alive connection, from the previous answer:
// the request line and headers within the head limit, the whole request with its body within the
// read limit; a kept-alive connection that has not begun its next request within the keep-alive
// limit is closed, and so is one whose client has ended its side before its request was whole.
// A request that waits for "100 Continue" waits for the service: its read limit counts again from
// the moment its body is asked for. While a request waits in line or is in work no limit of the
// table applies; while its request is in the handler, the watchdog raises the request's flag once
// the client has reset the connection. A client that only closes its sending side (a half-close)
// still reads its answer: that is no client gone.
//
// Readers. While its answer is written (from the moment it is queued until it is all in the
// socket) a connection is judged by what its client reads, as a sender is by what it sends: the
// listener reports each write to it (AnswerWritten) and each time its socket was full
// (AnswerBlocked). When places run out, or answers wait for room in the budget of answers the
// listener keeps (AnswersNeedRoom), a reader makes room, ranked as the senders above: first one
// whose socket has taken nothing for a tenth of a second (its client reads nothing now), then one
// that has read less than the minimum rate over the last window (past its first); of each the one
// waiting longest first. For the answers' room only readers whose answers the budget holds
// (AnswerHeld) are closed, until theirs make the room asked for, beside those closed already whose
// loops have not closed them yet; it is made at once and again every period while answers wait.
// Room asked in one address's share (its answers hold all the share may) is made by that address's
// readers alone, first: room others give back is none that address may take. A reader that has
// taken nothing for the read limit is closed whatever the room. A reader is closed
// without a word: its answer has begun.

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
#include <vector>

namespace vgl {

using THttpClock = std::chrono::steady_clock;

/// One connection; its fields belong to THttpConnections and are read and written under its lock.
struct THttpConnection {
    int Fd = -1;
    /// The address it counts against: its peer's, or from the trusted proxy the one forwarded
    /// with its current request.
    std::string Address;
    bool FromProxy = false;         ///< its peer is the trusted proxy
    bool Adopted = false;           ///< the listener has taken it up
    bool Spare = false;             ///< in a spare place: its address had its cap at the accept
    bool CountedForAddress = false; ///< counts against its address
    bool OverAddressCap = false;    ///< its address had its cap: its request gets 503
    /// Closed by the table (written under the table's lock; the listener reads it without).
    std::atomic<bool> Cut{false};
    bool Waiting = true;    ///< no request line since its start or its last answer
    bool InLine = false;    ///< its request waits in line for a place in work (or a refusal)
    bool Continued = false; ///< its body was asked for ("100 Continue")
    unsigned Answers = 0;   ///< answers sent on it
    /// When it last began to wait on its client (its accept, its last answer, the moment it was
    /// asked for its body, the end of a wait in line), and the bytes received then from which its
    /// progress counts (0 at the accept: what came before counts as come then; when asked for its
    /// body, those before its head, so that head and body are judged together).
    THttpClock::time_point WaitAt;
    std::uint64_t BytesAtWait = 0;
    /// The bytes received before its current request (0 at the accept, else at its last answer).
    std::uint64_t BytesAtRequest = 0;
    /// Its last step (its accept, its request line or head taken in, its last answer, the moment
    /// it was asked for its body, the end of a wait in line): it keeps its place a moment after.
    THttpClock::time_point StepAt;
    /// The bytes received on it, as last read from the kernel.
    std::uint64_t Bytes = 0;
    /// What had been received at the start of the rate window, and when, as of the last sample.
    std::uint64_t BytesAtWindow = 0;
    THttpClock::time_point WindowAt;
    /// The body its current request declares (kUnknownLength while its head is on its way, or
    /// for a body of no declared length), and the body bytes the listener has read of it (written
    /// by the connection's thread without the lock).
    static constexpr std::uint64_t kUnknownLength = UINT64_MAX;
    std::uint64_t Declared = kUnknownLength;
    std::atomic<std::uint64_t> BodyBytes{0};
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
    /// Answered and shut for sending by the table: shut for reading too at this time.
    THttpClock::time_point LingerUntil = THttpClock::time_point::max();
    /// The bytes of its answers written so far (by the listener's loop, without the lock).
    std::atomic<std::uint64_t> Written{0};
    /// When its socket last took bytes of an answer (steady clock, nanoseconds), and whether the
    /// last write found it full (by the listener's loop, without the lock).
    std::atomic<std::int64_t> WrittenAt{0};
    std::atomic<bool> Blocked{false};
    /// Its answer is being written: its client is judged as a reader (Bytes, the samples and the
    /// window then count what has been written to it), from WaitAt, the moment it was queued.
    bool Answering = false;
    /// The bytes of that answer while the budget of answers holds them (they come free when the
    /// connection closes; by the listener's loop, without the lock).
    std::atomic<std::uint64_t> AnswerSize{0};
    /// When what it has sent, or been written, last moved on (as sampled).
    THttpClock::time_point MovedAt;
    /// While its request is in the handler: raised once the client has reset the connection.
    std::shared_ptr<std::atomic<bool>> ClientGone;
};

struct THttpConnectionLimits {
    unsigned MaxConnections = 16384;
    unsigned MaxPerAddress = 64;
    std::chrono::milliseconds Head{10000};
    std::chrono::milliseconds Read{30000};
    std::chrono::milliseconds KeepAlive{5000};
    /// The least a request on its way sends when places are short, in bytes a second.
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

    /// Records an accepted connection before the listener takes it up and says where it went (see
    /// the top): Refused (nothing recorded) when the caller must refuse it without a place.
    /// Waits while every shared place holds a complete request; while stopping it waits for
    /// nothing.
    THttpPlace Place(int fd, std::string address, bool fromProxy);
    /// The most connections the table holds at once, those it has closed and the listener has
    /// not yet reported closed included.
    std::size_t MostRecords() const;
    /// The same for these places and this cap per address.
    static std::size_t MostRecordsFor(unsigned places, unsigned perAddress);
    /// The process is out of descriptors (an accept failed): as for a full table, the connection
    /// that waits on its client and goes first by the rule above is closed, and this waits up to
    /// a period for the listener to close it; while one the table has closed is still open, only
    /// that wait (one kept for its client to read its answer is shut at once). False when none is
    /// closing and none may go (the new connection waits).
    bool MakeRoomForDescriptor();
    /// The listener could not take up the connection (and closed the socket).
    void Forget(int fd);
    /// The listener has taken up the connection on fd; returns its record (made now when the
    /// connection was not placed first).
    THttpConnection* Adopt(int fd, const std::string& address);
    /// The listener has closed the connection: its record goes.
    void Closed(THttpConnection* connection);

    /// The request line of a request has come.
    void RequestLine(THttpConnection* connection);
    /// Its headers are complete, declaring a body of `declared` bytes (kUnknownLength: of no
    /// declared length). On a connection from the trusted proxy the request counts from here
    /// against `forwarded` (the proxy's own address when empty). False when the table has closed
    /// the connection (its answer has gone out).
    bool HeadComplete(THttpConnection* connection, const std::string& forwarded = {},
                      std::uint64_t declared = THttpConnection::kUnknownLength);
    /// Its body has been asked for ("100 Continue"): its time and its rate count from now, its
    /// head with its body.
    void AskedForBody(THttpConnection* connection);
    /// The listener has read `bytes` of its body so far (no lock: from the connection's thread).
    static void BodyRead(THttpConnection* connection, std::uint64_t bytes);
    /// Its body is complete. False when the table has closed the connection.
    bool BodyComplete(THttpConnection* connection);
    /// True when the table has closed the connection (no lock): what its client still sends is
    /// dropped, and its request gets no answer of the listener's.
    static bool IsCut(const THttpConnection* connection);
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
    /// False when the table has closed the connection (its own answer has gone out): nothing is
    /// to be written then.
    bool AnswerQueued(THttpConnection* connection, bool closes);
    /// The listener has written `bytes` more of the connection's answer, or found its socket full
    /// (no lock: from its loop).
    static void AnswerWritten(THttpConnection* connection, std::uint64_t bytes);
    static void AnswerBlocked(THttpConnection* connection);
    /// The budget of answers holds `bytes` of the connection's answer (no lock: from its loop).
    static void AnswerHeld(THttpConnection* connection, std::uint64_t bytes);
    /// The whole answer has been written to the socket (its connection closes next).
    void AnswerOut(THttpConnection* connection);
    /// Answers of `bytes` more (or, below 0, fewer) wait for room in the budget of answers: while
    /// any wait, readers that take too little are closed, in the order of the top, until theirs
    /// make that much room, beside those closed already whose loops have not closed them yet.
    void AnswersNeedRoom(std::int64_t bytes);
    /// The same for answers that wait for room in the address's share of the budget: only that
    /// address's readers are closed for them (and before those closed for the whole).
    void AnswersNeedRoom(std::int64_t bytes, const std::string& address);
    bool OverAddressCap(THttpConnection* connection);
    /// The address the connection counts against (its record's Address).
    std::string AddressOf(THttpConnection* connection);

    /// From now on no connection waits for a place, and kept-alive connections that wait for
    /// their next request with nothing received are closed. A new connection keeps its head
    /// limit: its client may be sending its request (which gets 503) as the stop begins.
    void BeginStop();
    /// Closes every connection whose request is not in the handler (those with a request begun
    /// get 503).
    void CutAllButInWork();
    /// Waits until no connection is left or the deadline passes; true when none is left.
    bool WaitUntilEmpty(THttpClock::time_point deadline);
    /// Back to serving after a stop (the table must be empty or its connections closed).
    void EndStop();
    std::size_t Count();

private:
    void Watch();
    void CutKeptAliveWithoutBytes();
    /// Why the table closes a connection, which says its answer.
    enum class TCut { Room, TimeLimit, Ended, Stop, Quiet };
    /// Closes the connection in a shared place that waits on its client and goes first by the
    /// rule at the top; false when none may go.
    bool MakeRoom();
    /// The next in FRoomLine that may still go (with its rank), else by a look over all.
    THttpConnection* NextToMakeRoom(THttpClock::time_point now, std::uint8_t& rank);
    /// Shuts every connection kept for its client to read its answer: their records must go.
    void EndLingering();
    /// True when the connection's bytes are to be read from the kernel again: its last sample is
    /// a fraction of the rate window old.
    bool SampleDue(const THttpConnection& connection, THttpClock::time_point now) const;
    /// Notes the bytes received on the connection, read now, for its rate window.
    void Sample(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes) const;
    /// Begins a new wait on the client: the rate window starts again from the bytes received now.
    static void BeginWait(THttpConnection& connection, THttpClock::time_point now, std::uint64_t bytes);
    THttpConnection& Record(int fd, std::string address, bool fromProxy, bool spare);
    void ReleaseAddressLocked(THttpConnection& connection);
    /// Closes the connection; one whose client has begun a request (on its way or waiting in line)
    /// gets the answer of `why` first when its socket takes it at once (see the top).
    void Cut(THttpConnection& connection, TCut why);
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
    /// The connections that may make room, in the order they go, as the watchdog saw them at its
    /// last look (each is looked at again when its turn comes), and the next to look at: a look
    /// over thousands of connections for every new one kept the acceptor busy under a flood.
    struct TRoomTurn {
        std::uint8_t Rank = 0;
        THttpClock::time_point WaitAt;
        int Fd = -1;
        THttpConnection* Connection = nullptr;
    };
    std::vector<TRoomTurn> FRoomLine;
    std::size_t FRoomNext = 0;
    std::unordered_map<std::string, unsigned> FPerAddress;
    /// Places taken: connections not cut, in shared and in spare places.
    std::size_t FShared = 0;
    std::size_t FSpare = 0;
    /// Connections closed by the table that the listener has not closed yet.
    std::size_t FCutOpen = 0;
    bool FStopping = false;
    bool FEnding = false;
    /// The bytes of answers waiting for room in the budget of answers (AnswersNeedRoom), in all
    /// and, under the lock, in an address's share.
    std::atomic<std::int64_t> FAnswerRoomWanted{0};
    std::unordered_map<std::string, std::int64_t> FAddressRoomWanted;
    /// Closes readers whose answers make that much room; of the address only when it is given.
    void MakeRoomForAnswers(std::uint64_t wanted, THttpClock::time_point now, const std::string* address = nullptr);
    std::thread FWatchdog;
};

} // namespace vgl
