#pragma once
// The inside of the HTTP listener (used by its own files only): its state, and the steps it takes
// for a connection, by concept in three files: http_listener.cpp its life (start and stop, the
// loops, accepting and closing connections), http_listener_requests.cpp the reading of a request
// and its admission into work, http_listener_answers.cpp the handler's work and the answer's way
// out.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/net/http_admission.h"
#include "platform/net/http_body_budget.h"
#include "platform/net/http_connections.h"
#include "platform/net/http_listener.h"
#include "platform/net/http_refused_connections.h"
#include "platform/net/http_request_head.h"
#include "platform/net/http_workers.h"
#include "platform/net/listen_sockets.h"

namespace vgl {

struct THttpListener::TImpl {
    /// Why a request gets 503 and no work.
    enum class TRefusal { None, Busy, Address, Stopping };

    /// The seconds a 503 asks the client to wait before it tries again.
    static constexpr const char* RetryAfterSeconds = "1";

    /// How long a connection whose answer closes it is still read (what comes is dropped) after
    /// its sending side is shut, for its client to close first: a close with bytes unread would
    /// reset it, and some client stacks drop an answer they have received on a reset.
    static constexpr std::chrono::seconds AnswerLinger{1};

    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

    struct TLoop;
    struct TRequestContext;
    struct THandlerJob;

    /// One connection as its loop serves it. Only its loop's thread touches it, but for the
    /// handler's job, which holds it to hand the answer back.
    struct TConnection : std::enable_shared_from_this<TConnection> {
        int Fd = -1;
        TLoop* Loop = nullptr;
        THttpConnection* Record = nullptr;
        std::string PeerText;
        bool Closed = false;
        /// Where its current request is.
        enum class TPhase {
            Head,     ///< its head on its way (or none begun)
            Body,     ///< its body on its way
            Line,     ///< waiting in line for a place in work (or for its refusal)
            Work,     ///< in its handler
            Answer,   ///< its answer going out
            Linger,   ///< answered and shut for sending: read and dropped until its client closes
            Dropping, ///< closed by the table: read and dropped until its client closes
        } Phase = TPhase::Head;
        /// The events the loop waits for (0: none; Registered false: not in the epoll set at all,
        /// after an error or hang-up seen while it waited for the service).
        std::uint32_t Interest = 0;
        bool Registered = false;
        /// Bytes received and not yet taken, and where the reading of the head goes on.
        std::string In;
        THttpHeadScan Scan;
        bool LineReported = false;
        /// The client has ended its side.
        bool ReadEnded = false;
        THttpRequestHead Head;
        THttpBodyReader Body;
        std::unique_ptr<TRequestContext> Request;
        /// An interim answer ("100 Continue") not yet written.
        std::string Interim;
        /// The answer: its head, then its body from the memory of `BodyText` or `BodyStream`.
        std::string Out;
        std::size_t OutAt = 0;
        std::string BodyText;
        std::unique_ptr<TMemoryStream> BodyStream;
        const char* BodyData = nullptr;
        std::size_t BodySize = 0;
        std::size_t BodyAt = 0;
        bool CloseAfter = false;
        /// Linger or Dropping: until when, and the bytes dropped so far.
        THttpClock::time_point Until = THttpClock::time_point::max();
        std::size_t Dropped = 0;
        /// Its answer waits for room in the budget of answers to give up its place in work, and
        /// the bytes the table was asked to make room for: in the address's share (RoomAddress)
        /// when that is what is full, else in the whole.
        bool WaitsForRoom = false;
        std::size_t RoomAsked = 0;
        bool RoomOfTheAddress = false;
        std::string RoomAddress;
    };

    /// A request handed to a worker. The worker and the loop that waits for the answer share it
    /// (a stop that gives up waiting answers the request (503) while the handler still runs);
    /// once the answer is queued nothing holds it: the request's body and headers are freed while
    /// a slow client still reads the answer.
    struct THandlerJob {
        THttpRequest Request;
        THttpAnswer Answer;
        bool Failed = false;
        /// The size of the answer's stream, asked on the worker.
        std::int64_t StreamSize = 0;
        /// Raised when nobody waits for the answer any more: the client has reset its connection,
        /// or the stop answered in the handler's stead.
        std::atomic<bool> Gone{false};
        std::mutex Lock;
        /// Under Lock: the connection waiting for the answer, until the handler has ended or the
        /// stop has answered in its stead.
        std::shared_ptr<TConnection> Connection;
    };

    /// The state of one request between its head and its end.
    struct TRequestContext {
        /// It holds a place in work.
        bool Counted = false;
        /// Refused: the body is read and dropped, then the 503 goes out.
        TRefusal Refusal = TRefusal::None;
        /// The connection closes after this answer whatever keep-alive says.
        bool ForceClose = false;
        /// The answer goes out without "Connection: close".
        bool KeepOpen = false;
        std::uint64_t Received = 0;
        std::string Body;
        /// The client's address, and the bytes of Body taken from the budget of bodies not in
        /// work.
        std::string Address;
        std::size_t Held = 0;
        /// The body has been read whole.
        bool BodyDone = false;
        /// Its head came before a stop began: it may still have work when its body comes in time.
        bool BegunBeforeStop = false;
        /// Waits in line at its head only to learn that a place is free before its body is asked
        /// for ("100 Continue"): a place it gets passes on at once.
        bool Probe = false;
        /// A refused request without a body, or one waiting for "100 Continue", is answered at
        /// once.
        bool AnswerRefusalAtOnce = false;
        /// Its connection came past its address's cap: its body is dropped, and it is refused
        /// after the wait.
        bool OverAddressCap = false;
        /// The bytes of its answer taken from the budget of answers waiting for their clients.
        std::size_t AnswerHeld = 0;
    };

    /// A thread that serves connections by epoll: reads their requests, writes their answers.
    struct TLoop {
        TImpl* Owner = nullptr;
        int Epoll = -1;
        int Wake = -1;
        std::thread Thread;
        std::mutex Lock;
        std::vector<std::function<void()>> Posted;
        bool Ending = false;
        std::unordered_map<int, std::shared_ptr<TConnection>> Connections;
        /// Connections whose answers wait for room in the budget of answers, in the order they
        /// came; their count for other threads, and whether a look at them is posted.
        std::vector<std::shared_ptr<TConnection>> WaitingForRoom;
        std::atomic<unsigned> Deferred{0};
        std::atomic<bool> RetryPosted{false};
        /// Closed during the current batch of events: freed after it, since an event of the batch
        /// may still name them.
        std::vector<std::shared_ptr<TConnection>> Graveyard;

        /// Runs `work` on the loop's thread.
        void Post(std::function<void()> work) {
            {
                std::lock_guard guard(Lock);
                Posted.push_back(std::move(work));
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(Wake, &one, sizeof one);
        }
    };

    THttpListenerSettings Settings;
    THttpHandler Handler;
    bool Running = false;
    std::uint16_t BoundPort = 0;
    std::unique_ptr<THttpAdmission> Admission;
    /// A line without places: who waits in it is refused when the wait is over.
    std::unique_ptr<THttpAdmission> Refusals;
    /// The bytes of bodies read for requests not in work yet.
    std::unique_ptr<THttpBodyBudget> Bodies;
    /// The bytes of answers made and not yet sent whose requests have left the work.
    std::unique_ptr<THttpBodyBudget> Answers;
    /// Set while Stop runs: every request from then on gets 503 and every answer closes.
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock;
    bool StopRunning = false;
    /// Made at Start and kept until Stop; their sizes are said at the top of http_listener.cpp.
    std::unique_ptr<THttpWorkers> Workers;
    std::unique_ptr<THttpConnections> Connections;
    /// Connections refused at their accept, until they have their 503 and are closed.
    std::unique_ptr<THttpRefusedConnections> Refused;
    std::vector<std::unique_ptr<TLoop>> Loops;
    std::size_t NextLoop = 0;
    TListenSockets Sockets;
    std::thread Acceptor;
    /// Work handed to the workers or waiting in line, not yet back on its loop: the loops may not
    /// stop while a connection waits for it.
    THttpWorkCount Work;
    /// The trusted proxy's address as HttpAddressText writes it; empty without one.
    std::string TrustedProxy;
    /// The requests in their handlers, which a stop may give up waiting for; once GivingUp is
    /// set no request is posted any more.
    std::mutex JobsLock;
    std::unordered_set<std::shared_ptr<THandlerJob>> Jobs;
    bool GivingUp = false;
    /// Handlers of requests a stop answered in their stead that have not ended yet, and the
    /// workers they run on (joined by the destructor).
    std::atomic<unsigned> HandlersLeft{0};
    std::vector<std::unique_ptr<THttpWorkers>> LeftWorkers;
    /// What the last Start has to tell the operator (StartNotice).
    String Notice;

    // ---- Loops

    /// Starts the loops; throws when one cannot be made or started (those begun are in Loops,
    /// for StopLoops to end).
    void StartLoops(unsigned count);

    /// Closes every connection left and ends the loops.
    void StopLoops();

    void RunLoop(TLoop& loop);

    /// Every tick: connections whose linger is over, closed by the table without an event since,
    /// or whose answers wait for room.
    void Tick(TLoop& loop);

    void SetInterest(TConnection& connection, std::uint32_t events);

    static void Unregister(TConnection& connection);

    /// What the loop waits for in the connection's phase: its bytes while it reads, and room in the
    /// socket while something is to be written.
    void UpdateInterest(TConnection& connection);

    // ---- Accepting

    /// Takes connections as they come (the table decides where they go, and may keep one
    /// waiting until there is room).
    void AcceptLoop();

    /// Hands an accepted socket to a loop, or, when the table has no place for it, has it
    /// answered 503 without a place (http_refused_connections.h); false when there was none.
    bool Hand(const TAcceptedSocket& accepted);

    void Adopt(TLoop& loop, int fd, std::string address);

    /// Runs a step of the connection's service. A step that fails (out of memory) closes the
    /// connection: the loop serves many others and must not end with it.
    template <class TStep> void Guarded(TConnection& connection, TStep&& step) noexcept {
        try {
            step();
        } catch (...) {
            try {
                Close(connection);
            } catch (...) {
            }
        }
    }

    /// Closes the connection now. Its place in work, when its request holds one outside its
    /// handler, and the bytes its request holds are given back; a request in its handler gives
    /// back its place once the handler has ended.
    void Close(TConnection& connection);

    /// The request has ended (answered, or its connection closed): its place in work, when it
    /// holds one, and the bytes of its body and its answer are given back.
    void EndRequest(TConnection& connection);

    /// Room has come free in the budget of answers: the loops whose answers wait for it look at
    /// them now (each at most once until it has).
    void RoomFreed();

    /// The answers of the loop that wait for room try again, the longest waiting first.
    void RetryDeferred(TLoop& loop);

    // ---- Reading

    /// Serves the connection as far as it goes now: reads what has come and takes its requests,
    /// writes what is to go out.
    void Serve(TConnection& connection);

    /// Reads what the socket holds into the connection's bytes: false when nothing came (it waits
    /// for more, or the client has ended its side, or the connection is closed).
    bool ReadMore(TConnection& connection);

    /// The client has ended its side before its request was whole: with nothing of a request sent
    /// it is closed without a word, else it gets 400.
    void ClientEnded(TConnection& connection);

    /// Takes what has come of the request: true when it moved on.
    bool Take(TConnection& connection);

    bool TakeHead(TConnection& connection);

    /// The head has come whole: the request is checked against the caps and the work, and its
    /// body is read next (or it waits in line, or is answered).
    void HeadComplete(TConnection& connection);

    /// Asks for the body ("100 Continue") unless its client has begun to send it.
    void AskForBody(TConnection& connection);

    bool TakeBody(TConnection& connection);

    /// Bytes of the body, within the cap (the body reader refuses a size past it). A refused
    /// request keeps nothing of its body: it is read and dropped, and the refusal answered at its
    /// end.
    void BodyBytes(TConnection& connection, const char* data, std::size_t size);

    void BodyComplete(TConnection& connection);

    /// Closed by the table: what still comes is read and dropped until the client closes (the
    /// table shuts the socket for reading after a moment).
    void Drop(TConnection& connection);

    /// Reads and drops: false when nothing more is there now (or the connection is closed).
    bool ReadAndDrop(TConnection& connection);

    // ---- Admission

    /// Gives the bytes of the request's body back to the budget of bodies not in work.
    void GiveBack(TRequestContext& context);

    /// Refuses a request whose body is on its way: what it has sent is dropped, and so is the
    /// rest as it comes; the 503 follows the body's end.
    void DropBody(TRequestContext& context, TRefusal refusal);

    /// At the head: a request refused whatever happens (the listener stops, or its connection
    /// came past its address's cap) is marked so, and one waiting for "100 Continue" that is
    /// refused or finds no place free is decided here; every other one first has its body read.
    void AdmitHead(TConnection& connection, bool waitsForContinue);

    /// With its body read: the request is admitted into work, or refused, or waits in line.
    /// While the listener stops, a request begun before takes a place that is free, and waits
    /// for none.
    void AdmitComplete(TConnection& connection);

    /// A request waiting in line: its connection, kept until the line decides.
    struct TLineTicket {
        std::shared_ptr<TConnection> Connection;
        bool Refusals = false;
    };

    /// Lets the request wait in the line: its connection is read no more until the line has
    /// decided (Decided). Refused at once when no wait is allowed.
    void WaitInLine(TConnection& connection, THttpAdmission& line, bool refusals);

    /// The line's decision on a waiting request, from any thread: handed to its connection's loop.
    void Decided(void* waiter, bool admitted);

    void LineDecided(TConnection& connection, bool admitted);

    // ---- Work

    /// Hands the whole request to a worker; the connection waits until the worker has filled the
    /// answer. Once a stop has given up waiting for handlers, the request gets 503 instead.
    void PostWork(TConnection& connection);

    /// The handler's work on the job has ended (or could not begin): its connection's loop sends
    /// the answer, unless a stop has answered in its stead.
    void EndJob(const std::shared_ptr<THandlerJob>& job);

    /// Past the stop's time limit: every request still in its handler gets 503 now (its handler
    /// goes on on its own and its answer is dropped), and no request is posted any more.
    void GiveUpWork();

    /// On the loop: the handler has ended (or a stop gave up on it).
    void JobEnded(TConnection& connection, THandlerJob& job, bool givenUp);

    // ---- Answers

    /// True when the connection may stay open after the answer to this request: keep-alive is
    /// on, the listener is not stopping, the request's framing was unambiguous and the client
    /// keeps it (HTTP/1.1 unless it says "close", HTTP/1.0 only when it asks for "keep-alive").
    bool KeepsOpen(const TConnection& connection) const;

    /// Queues an answer: `head` holds its status line and the handler's headers; the listener
    /// adds its own and the body goes after. One that closes the connection takes it out of its
    /// address's count: from here on it only sends (so does every answer on the trusted proxy's
    /// connection, which counts by request). Nothing goes out on a connection the table has
    /// closed meanwhile (it has written its own answer).
    void Queue(TConnection& connection, std::string head, bool close, bool hasDate);

    /// Frees the answer's body (its memory, not only its length): no answer is to carry it.
    static void FreeBody(TConnection& connection);

    /// A short plain-text answer of the listener's own; it closes the connection. A 503 tells the
    /// client when to try again.
    void AnswerPlain(TConnection& connection, int status, std::string_view text);

    void AnswerRefusal(TConnection& connection, TRefusal refusal);

    /// Queues the handler's answer (or a plain 500 when it failed or cannot be sent).
    void QueueAnswer(TConnection& connection, THandlerJob& job);

    /// The request of a queued answer leaves the work when the budget of answers waiting for
    /// their clients takes the answer; else it keeps its place until there is room (the loop
    /// looks again every tick, and whenever room comes free) or its answer is out. While it
    /// waits the table makes room: in its address's share when that is full, else in the whole.
    /// An answer larger than a share never fits, and waits for nothing but its own way out.
    void LeaveWork(TConnection& connection);

    void TryLeaveWork(TConnection& connection);

    /// The answer waits for `bytes` of room, in its address's share or in the whole: the table
    /// is asked for it (and for the room asked before no longer).
    void AskForRoom(TConnection& connection, std::size_t bytes, bool ofTheAddress);

    void NoLongerWaitsForRoom(TConnection& connection);

    /// Takes back from the table what the connection's answer asked for.
    void WithdrawRoom(TConnection& connection);

    bool WriteInterim(TConnection& connection);

    /// Writes what the socket takes of the answer: true when it is all out (and the connection has
    /// gone on to its next request or to its close), false when it waits for room (or is closed).
    bool WriteAnswer(TConnection& connection);

    /// The whole answer is out: the connection goes on to its next request, or shuts its sending
    /// side and waits a moment for its client to close.
    void AnswerOut(TConnection& connection);
};

} // namespace vgl
