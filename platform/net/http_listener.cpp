// The HTTP listener. It reads requests and writes answers itself, on a few threads of its own
// (ConnectionThreads), each serving many connections by epoll; no thread is made for a connection.
// Making one cost more than a refused request's whole work (here a tenth to a whole millisecond of
// processor time, most of it the setup of the thread's local storage and stack), so that under
// overload the refusals took the processor from the labels. A connection costs its descriptor, a
// record of a few hundred bytes and the bytes of its request on their way; its head is read and
// checked whole (http_request_head.h) before anything of it is handled, so that a request that a
// server must refuse is refused at its head with one answer. A request seeks its place in work only
// once its body has come: a client sending its bodies a few bytes at a time then holds connections,
// bounded per address, and the memory of its bodies (http_body_budget.h), but no place, so that it
// cannot shut other callers out for the request time limit. Its place in work is given up as soon
// as its answer is made: the answer waits in its connection while the loop writes it as the client
// reads, within a budget of such answers (in all and per address, as bodies); when that is full,
// the request keeps its place until there is room, and the table closes the readers that take too
// little (http_connections.h). A client that reads its answer slowly, or never, so holds no place
// in work. An answer is written whole on its own connection, never beside another.
//
// The handler runs on one of the listener's workers, which stay from request to request: a label
// request allocates and frees some 20 MB, and on a new thread that work starts with an empty
// allocator cache and cold processor caches each time. The connection waits while its request is
// in the handler, and its loop writes the answer once it is there. There are as many workers as
// cores (at least four, never more than requests may be in work); requests in work beyond that
// wait for a worker. The work is bound by the processor: more workers only share the cores, and
// each keeps a heap of its own in memory.
//
// The listener accepts the connections itself and keeps its own table of them
// (http_connections.h): where a new connection goes, the caps in all and per address, and the time
// limits of a request. Past the cap a connection takes the place of one that waits on its client
// and cannot finish its request in time, or waits (the rest in the kernel's backlog) until a
// connection has closed, and a connection beyond its address's cap gets 503 in a place of its own,
// or at once without one (http_refused_connections.h).
//
// The listener's threads carry names of their own: the workers "http-handler", the loops
// "http-io", the thread that accepts "http-acceptor", so that the processor time of the labels can
// be told from the time spent reading and sending (bench/service_load.sh reports both per label).

#include "platform/net/http_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/net/http_admission.h"
#include "platform/net/http_body_budget.h"
#include "platform/net/http_connections.h"
#include "platform/net/http_refused_connections.h"
#include "platform/net/http_request_head.h"
#include "platform/net/http_token.h"
#include "platform/net/listen_sockets.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"

namespace vgl {

namespace {

/// Headers the listener writes itself.
bool IsListenerHeader(std::string_view name) {
    return SameAsciiText(name, "Content-Length") || SameAsciiText(name, "Connection") ||
           SameAsciiText(name, "Transfer-Encoding");
}

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr)
        return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        // An IPv4 client of a dual-stack socket shows as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

/// The literal IPv4 or IPv6 address as AddressText writes it (so that two spellings of one
/// address compare equal); empty when the text is no address.
std::string NormalAddress(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return AddressText(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return AddressText(reinterpret_cast<const sockaddr*>(&v6));
    }
    return {};
}

/// The client address a proxy forwards: the last entry of the last X-Forwarded-For header, the
/// one the proxy added (what precedes it came from the client); empty when there is none or it
/// is no address.
std::string ForwardedAddress(const std::vector<THttpHeader>& headers) {
    std::string_view entry;
    for (const THttpHeader& header : headers)
        if (SameAsciiText(header.Name, "X-Forwarded-For"))
            entry = header.Value;
    if (const std::size_t comma = entry.rfind(','); comma != std::string_view::npos)
        entry.remove_prefix(comma + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
        entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
        entry.remove_suffix(1);
    return NormalAddress(std::string(entry));
}

/// Raises the process's soft limit of open files to `need` when it is lower, as far as the hard
/// limit allows: the listener's connections must not fail for want of descriptors below its caps.
/// Returns the soft limit then.
rlim_t RaiseOpenFiles(rlim_t need) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return need; // unknown: taken to be enough
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need)
        return limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 && getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return need;
    return limit.rlim_cur;
}

/// The descriptors the process has open now.
std::size_t OpenDescriptors() {
    std::size_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++open;
    // The one the listing itself had open.
    return open > 0 ? open - 1 : 0;
}

/// The places of the listener's connections (see http_connections.h).
struct TPlaces {
    unsigned Connections = 0;
    unsigned PerAddress = 0;
    /// Connections refused at their accept kept at once until their clients have read the 503
    /// and closed.
    std::size_t RefusedKept = 0;
};

/// The descriptors the connections of these places may hold at once: the table's records (its
/// places, the spare ones and those closed by the table that a loop has not closed yet) and the
/// refused ones kept.
std::size_t ConnectionDescriptors(const TPlaces& places) {
    return THttpConnections::MostRecordsFor(places.Connections, places.PerAddress) + places.RefusedKept;
}

/// Fewer places than asked for: `connections` in all, the cap per address as asked but at most a
/// quarter of them, and as many refused connections kept as places.
TPlaces FewerPlaces(const TPlaces& asked, unsigned connections) {
    TPlaces places;
    places.Connections = connections;
    places.PerAddress = std::clamp(connections / 4, 1u, asked.PerAddress);
    places.RefusedKept = std::min<std::size_t>(asked.RefusedKept, connections);
    return places;
}

/// The most places that `room` descriptors hold (FewerPlaces); none when even one does not fit.
TPlaces PlacesWithin(const TPlaces& asked, std::size_t room) {
    for (unsigned connections = unsigned(std::min<std::size_t>(asked.Connections, room)); connections > 0;
         --connections)
        if (const TPlaces places = FewerPlaces(asked, connections); ConnectionDescriptors(places) <= room)
            return places;
    return {};
}

/// Why a request gets 503 and no work.
enum class TRefusal { None, Busy, Address, Stopping };

/// The threads that read requests and send answers (some 860 KB for a label) for all
/// connections: half the cores, at least two. They wait on the network most of the time; with a
/// quarter of the cores, on a machine shared with other work, the answers went out more slowly
/// and held their places in work longer.
unsigned ConnectionThreads(unsigned cores) {
    return std::max(2u, cores / 2);
}

/// What the handler running on this thread left to be freed after its answer (FreeAfterAnswer);
/// none outside a handler.
thread_local std::vector<std::shared_ptr<void>>* LeftForAfterAnswer = nullptr;

/// What the handler running on this thread asked to be done after its answer (AfterAnswer); none
/// outside a handler.
thread_local std::vector<std::function<void()>>* WorkAfterAnswer = nullptr;

/// Raised when nobody waits for the answer of the handler running on this thread any more
/// (HandlerClientGone); none outside a handler.
thread_local const std::atomic<bool>* CurrentClientGone = nullptr;

/// After a stop has given up waiting for handlers, how long it waits for their 503s to go out.
constexpr std::chrono::seconds GiveUpGrace{2};

/// The seconds a 503 asks the client to wait before it tries again.
constexpr const char* RetryAfterSeconds = "1";

/// Connections refused at their accept that are kept at once until their clients have read the
/// 503 and closed (a descriptor each).
constexpr std::size_t kRefusedKept = 1024;

/// Descriptors kept beside the connections' when the limit of open files is high enough: the
/// process's own files, the listening sockets, the threads' epoll sets and wake-ups.
constexpr std::size_t kOtherDescriptors = 64;

/// When the limit of open files is lower, what is kept beside the descriptors open at the start
/// and those of the threads still to come: the files a handler opens in its work.
constexpr std::size_t kWorkDescriptors = 32;

/// The fewest connections the listener serves at once when the limit of open files holds fewer
/// than its settings ask for; with room for fewer it does not start.
constexpr unsigned kFewestConnections = 8;

/// True when the comma-separated list holds the token (ASCII case-insensitive).
bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (SameAsciiText(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

/// A count of work under way that one can wait to reach zero.
class TWorkCount {
public:
    void Begin() {
        std::lock_guard guard(FLock);
        ++FCount;
    }
    void End() {
        std::lock_guard guard(FLock);
        if (--FCount == 0)
            FNone.notify_all();
    }
    void WaitForNone() {
        std::unique_lock guard(FLock);
        FNone.wait(guard, [&] { return FCount == 0; });
    }

private:
    std::mutex FLock;
    std::condition_variable FNone;
    unsigned FCount = 0;
};

/// Threads that run handlers, started as they are needed (at most the limit) and kept until Stop.
/// Work goes to the worker that went idle last: its processor caches, its stack and the heap the
/// allocator keeps for it (a label allocates and frees some 20 MB) are the warmest. One wake-up
/// shared by all idle workers handed requests that came one after another round the workers in
/// turn, each on the memory of the worker idle longest.
class TWorkers {
public:
    explicit TWorkers(unsigned limit) : FLimit(std::max(1u, limit)) {}
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;
    ~TWorkers() { Stop(); }

    /// Hands the work to the worker idle last, else starts a worker for it (up to the limit),
    /// else queues it for the next worker that is free. Raises EHttpListenerError when no worker
    /// runs and none can be started.
    void Post(std::function<void()> work) {
        std::unique_lock guard(FLock);
        if (!FIdle.empty()) {
            TWorker* worker = FIdle.back();
            FIdle.pop_back();
            worker->Work = std::move(work);
            // Woken once the lock is free: woken under it, the worker would wake only to wait
            // for the lock, and sleep and wake a second time. The worker lives until Stop,
            // which runs only once no work is under way.
            guard.unlock();
            worker->Wake.notify_one();
            return;
        }
        // A worker that is only finishing (its answer has gone) takes the work in a moment, on
        // warm caches; a new worker would start cold.
        if (FFinishing > FQueue.size()) {
            FQueue.push_back(std::move(work));
            return;
        }
        if (FWorkers.size() < FLimit) {
            auto worker = std::make_unique<TWorker>();
            TWorker* started = worker.get();
            try {
                started->Work = std::move(work);
                started->Thread = std::thread([this, started] { Serve(*started); });
                FWorkers.push_back(std::move(worker));
                return;
            } catch (const std::system_error&) {
                if (FWorkers.empty())
                    throw EHttpListenerError(u"The HTTP listener cannot start a worker");
                work = std::move(started->Work);
            }
        }
        FQueue.push_back(std::move(work));
    }

    /// Said by work running on a worker when what is left of it is short (the answer is out, what
    /// the handler left is being freed): until it ends, new work waits for this worker instead of
    /// starting another. Nothing on a thread that is no worker.
    void Finishing() {
        if (CurrentWorker == nullptr || CurrentWorker->Finishing)
            return;
        std::lock_guard guard(FLock);
        CurrentWorker->Finishing = true;
        ++FFinishing;
    }

    /// Lets every worker end once the work queued has run, without waiting for them (the
    /// destructor does).
    void EndWhenIdle() {
        std::lock_guard guard(FLock);
        FStopping = true;
        for (TWorker* worker : FIdle)
            worker->Wake.notify_one();
    }

    /// Ends the workers once the work queued has run.
    void Stop() {
        std::vector<std::unique_ptr<TWorker>> workers;
        {
            std::lock_guard guard(FLock);
            FStopping = true;
            for (TWorker* worker : FIdle)
                worker->Wake.notify_one();
            workers.swap(FWorkers);
        }
        for (auto& worker : workers)
            worker->Thread.join();
        std::lock_guard guard(FLock);
        FStopping = false;
        FIdle.clear();
    }

private:
    struct TWorker {
        std::thread Thread;
        std::condition_variable Wake;
        /// Work handed to this worker; empty while it has none.
        std::function<void()> Work;
        /// Its work said it is finishing (counted in FFinishing).
        bool Finishing = false;
    };

    /// The worker running on this thread, if any.
    static inline thread_local TWorker* CurrentWorker = nullptr;

    void Serve(TWorker& self) {
        pthread_setname_np(pthread_self(), "http-handler");
        CurrentWorker = &self;
        std::unique_lock guard(FLock);
        for (;;) {
            std::function<void()> work = std::move(self.Work);
            self.Work = nullptr;
            if (!work && !FQueue.empty()) {
                work = std::move(FQueue.front());
                FQueue.pop_front();
            }
            if (!work) {
                if (FStopping)
                    return; // nothing left to run
                FIdle.push_back(&self);
                self.Wake.wait(guard, [&] { return self.Work || FStopping; });
                // Post takes a worker it hands work to off the list; one stopping leaves it.
                if (!self.Work)
                    std::erase(FIdle, &self);
                continue;
            }
            guard.unlock();
            work(); // catches what the handler throws
            work = nullptr;
            guard.lock();
            if (self.Finishing) {
                self.Finishing = false;
                --FFinishing;
            }
        }
    }

    const unsigned FLimit;
    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    /// Idle workers, the one idle last at the back.
    std::vector<TWorker*> FIdle;
    /// Workers whose work said it is finishing.
    std::size_t FFinishing = 0;
    bool FStopping = false;
};

} // namespace

void FreeAfterAnswer(std::shared_ptr<void> object) {
    if (LeftForAfterAnswer != nullptr)
        LeftForAfterAnswer->push_back(std::move(object));
}

bool HandlerClientGone() {
    return CurrentClientGone != nullptr && CurrentClientGone->load(std::memory_order_relaxed);
}

bool AfterAnswer(std::function<void()> work) {
    if (WorkAfterAnswer == nullptr)
        return false;
    WorkAfterAnswer->push_back(std::move(work));
    return true;
}

bool IsValidHttpHeaderName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!IsHttpTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool IsIpAddress(std::string_view text) {
    return text.find('\0') == std::string_view::npos && !NormalAddress(std::string(text)).empty();
}

bool IsValidHttpHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string THttpRequest::Header(std::string_view name) const {
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return header.Value;
    return {};
}

bool THttpRequest::HasHeader(std::string_view name) const {
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return true;
    return false;
}

void THttpAnswer::SetHeader(std::string_view name, std::string_view value) {
    if (!IsValidHttpHeaderName(name))
        throw EHttpListenerError(u"Invalid HTTP header name \"" + Utf8ToString(name) + u"\"");
    if (!IsValidHttpHeaderValue(value))
        throw EHttpListenerError(u"The value of the HTTP header \"" + Utf8ToString(name) +
                                 u"\" holds a line break or NUL");
    std::erase_if(Headers, [&](const THttpHeader& header) { return SameAsciiText(header.Name, name); });
    if (!value.empty())
        Headers.push_back({std::string(name), std::string(value)});
}

std::string THttpAnswer::Header(std::string_view name) const {
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return header.Value;
    return {};
}

namespace {

/// Bytes read from a socket at once.
constexpr std::size_t kReadPiece = 64 << 10;

/// Reads of one connection at a turn of its loop.
constexpr int kReadsAtOnce = 16;

/// The room for bytes received that a connection keeps while it waits for more.
constexpr std::size_t kKeptInput = 4 << 10;

/// How long a connection whose answer closes it is still read (what comes is dropped) after its
/// sending side is shut, for its client to close first: a close with bytes unread would reset it,
/// and some client stacks drop an answer they have received on a reset.
constexpr std::chrono::seconds AnswerLinger{1};

/// How often a loop looks at its connections' deadlines (lingering ones, answers waiting for
/// room) when no event comes.
constexpr std::chrono::milliseconds LoopTick{100};

const std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

/// The time as an HTTP date ("Tue, 15 Dec 2026 07:17:35 GMT").
std::string HttpDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    const std::size_t size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, size);
}

} // namespace

struct THttpListener::TImpl {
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
        /// Bytes received and not yet taken, and where the search for the head's end goes on.
        std::string In;
        std::size_t Scan = 0;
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
        /// the bytes the table was asked to make room for.
        bool WaitsForRoom = false;
        std::size_t RoomAsked = 0;
    };

    /// A request handed to a worker. The connection and the worker share it: a stop that gives
    /// up waiting answers the request (503) while the handler still runs.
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
        /// Under Lock: the connection waiting for the answer, until the handler has ended (Done)
        /// or the stop has answered in its stead (GivenUp).
        std::shared_ptr<TConnection> Connection;
        bool Done = false;
        bool GivenUp = false;
    };

    /// The state of one request between its head and its end.
    struct TRequestContext {
        /// It holds a place in work.
        bool Counted = false;
        bool Answered = false;
        bool TooLarge = false;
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
        std::shared_ptr<THandlerJob> Job;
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
    /// Made at Start and kept until Stop; their sizes are said at the top of this file.
    std::unique_ptr<TWorkers> Workers;
    std::unique_ptr<THttpConnections> Connections;
    /// Connections refused at their accept, until they have their 503 and are closed.
    std::unique_ptr<THttpRefusedConnections> Refused;
    std::vector<std::unique_ptr<TLoop>> Loops;
    std::size_t NextLoop = 0;
    TListenSockets Sockets;
    std::thread Acceptor;
    /// Work handed to the workers or waiting in line, not yet back on its loop: the loops may not
    /// stop while a connection waits for it.
    TWorkCount Work;
    /// The trusted proxy's address as AddressText writes it; empty without one.
    std::string TrustedProxy;
    /// The requests in their handlers, which a stop may give up waiting for; once GivingUp is
    /// set no request is posted any more.
    std::mutex JobsLock;
    std::unordered_set<std::shared_ptr<THandlerJob>> Jobs;
    bool GivingUp = false;
    /// Handlers of requests a stop answered in their stead that have not ended yet, and the
    /// workers they run on (joined by the destructor).
    std::atomic<unsigned> HandlersLeft{0};
    std::vector<std::unique_ptr<TWorkers>> LeftWorkers;
    /// What the last Start has to tell the operator (StartNotice).
    String Notice;

    // ---- Loops

    void StartLoops(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            auto loop = std::make_unique<TLoop>();
            loop->Owner = this;
            loop->Epoll = epoll_create1(EPOLL_CLOEXEC);
            loop->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (loop->Epoll < 0 || loop->Wake < 0) {
                if (loop->Epoll >= 0)
                    close(loop->Epoll);
                if (loop->Wake >= 0)
                    close(loop->Wake);
                StopLoops();
                throw EHttpListenerError(u"The HTTP listener cannot make its event loops");
            }
            epoll_event wake{};
            wake.events = EPOLLIN;
            wake.data.ptr = nullptr;
            epoll_ctl(loop->Epoll, EPOLL_CTL_ADD, loop->Wake, &wake);
            TLoop* raw = loop.get();
            Loops.push_back(std::move(loop));
            raw->Thread = std::thread([this, raw] { RunLoop(*raw); });
        }
    }

    /// Closes every connection left and ends the loops.
    void StopLoops() {
        for (auto& loop : Loops) {
            loop->Post([raw = loop.get()] { raw->Ending = true; });
        }
        for (auto& loop : Loops) {
            if (loop->Thread.joinable())
                loop->Thread.join();
            close(loop->Epoll);
            close(loop->Wake);
        }
        Loops.clear();
    }

    void RunLoop(TLoop& loop) {
        pthread_setname_np(pthread_self(), "http-io");
        std::array<epoll_event, 256> events;
        auto nextTick = THttpClock::now() + LoopTick;
        while (!loop.Ending) {
            const auto now = THttpClock::now();
            const int wait = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count(), 0, LoopTick.count()));
            const int count = epoll_wait(loop.Epoll, events.data(), int(events.size()), wait);
            for (int i = 0; i < count; ++i) {
                auto* connection = static_cast<TConnection*>(events[std::size_t(i)].data.ptr);
                if (connection == nullptr) {
                    std::uint64_t value = 0;
                    [[maybe_unused]] const ssize_t got = read(loop.Wake, &value, sizeof value);
                    continue;
                }
                if (connection->Closed)
                    continue;
                const std::uint32_t what = events[std::size_t(i)].events;
                if ((what & (EPOLLERR | EPOLLHUP)) != 0 && (connection->Phase == TConnection::TPhase::Line ||
                                                            connection->Phase == TConnection::TPhase::Work)) {
                    // Its client has gone while it waits for the service: no more events until the
                    // service is done (the socket would report the same without end).
                    Unregister(*connection);
                    continue;
                }
                Guarded(*connection, [&] { Serve(*connection); });
            }
            std::vector<std::function<void()>> posted;
            {
                std::lock_guard guard(loop.Lock);
                posted.swap(loop.Posted);
            }
            // Work for a connection closes it when it fails (Guarded); what else fails is dropped.
            for (auto& work : posted) {
                try {
                    work();
                } catch (...) {
                }
            }
            if (THttpClock::now() >= nextTick) {
                nextTick = THttpClock::now() + LoopTick;
                try {
                    Tick(loop);
                } catch (...) {
                    // Looked at again next tick.
                }
            }
            loop.Graveyard.clear();
        }
        // The end: every connection left is closed.
        std::vector<std::shared_ptr<TConnection>> left;
        for (auto& [fd, connection] : loop.Connections)
            left.push_back(connection);
        for (auto& connection : left)
            Close(*connection);
        loop.Graveyard.clear();
    }

    /// Every tick: connections whose linger is over, closed by the table without an event since,
    /// or whose answers wait for room.
    void Tick(TLoop& loop) {
        RetryDeferred(loop);
        const auto now = THttpClock::now();
        std::vector<std::shared_ptr<TConnection>> due;
        for (auto& [fd, connection] : loop.Connections) {
            const auto phase = connection->Phase;
            if (connection->Until <= now ||
                ((phase == TConnection::TPhase::Head || phase == TConnection::TPhase::Body) &&
                 THttpConnections::IsCut(connection->Record)))
                due.push_back(connection);
        }
        for (auto& connection : due) {
            if (connection->Closed)
                continue;
            if (connection->Until <= now) {
                Close(*connection);
                continue;
            }
            Guarded(*connection, [&] { Serve(*connection); });
        }
    }

    void SetInterest(TConnection& connection, std::uint32_t events) {
        if (connection.Closed || (connection.Registered && connection.Interest == events))
            return;
        epoll_event event{};
        event.events = events;
        event.data.ptr = &connection;
        if (epoll_ctl(connection.Loop->Epoll, connection.Registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.Fd,
                      &event) == 0) {
            connection.Registered = true;
            connection.Interest = events;
        }
    }

    static void Unregister(TConnection& connection) {
        if (!connection.Registered)
            return;
        epoll_ctl(connection.Loop->Epoll, EPOLL_CTL_DEL, connection.Fd, nullptr);
        connection.Registered = false;
        connection.Interest = 0;
    }

    /// What the loop waits for in the connection's phase: its bytes while it reads, and room in the
    /// socket while something is to be written.
    void UpdateInterest(TConnection& connection) {
        using TPhase = TConnection::TPhase;
        std::uint32_t events = 0;
        switch (connection.Phase) {
        case TPhase::Head:
        case TPhase::Body:
        case TPhase::Linger:
        case TPhase::Dropping:
            events = connection.ReadEnded ? 0u : std::uint32_t(EPOLLIN);
            break;
        default:
            break;
        }
        if (!connection.Interim.empty()) {
            // Nothing is read before the interim answer is out (Serve): waiting for bytes too,
            // a client sending its body without reading would wake the loop without end.
            events = EPOLLOUT;
        } else if (connection.Phase == TPhase::Answer) {
            events |= EPOLLOUT;
        }
        SetInterest(connection, events);
    }

    // ---- Accepting

    /// Takes connections as they come (the table decides where they go, and may keep one
    /// waiting until there is room).
    void AcceptLoop() {
        pthread_setname_np(pthread_self(), "http-acceptor");
        while (Sockets.WaitForConnection()) {
            const TAcceptedSocket accepted = Sockets.Accept();
            if (Hand(accepted) || !accepted.OutOfResources)
                continue;
            // Out of descriptors is a full table: a connection that waits on its client makes
            // room, and its descriptor comes free when its loop has closed it. Else (or out of
            // memory) the connection stays in the backlog for a moment.
            if (!accepted.OutOfDescriptors || !Connections->MakeRoomForDescriptor())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    /// Hands an accepted socket to a loop, or, when the table has no place for it, has it
    /// answered 503 without a place (http_refused_connections.h); false when there was none.
    bool Hand(const TAcceptedSocket& accepted) {
        if (accepted.Fd < 0)
            return false;
        const auto* address = reinterpret_cast<const sockaddr*>(&accepted.Address);
        std::string text = AddressText(address);
        const bool fromProxy = !TrustedProxy.empty() && text == TrustedProxy;
        if (Connections->Place(accepted.Fd, text, fromProxy) == THttpPlace::Refused) {
            Refused->Refuse(accepted.Fd, HttpRefusalAnswer(Stopping.load() ? "Server stopping\n"
                                                                           : "Too many connections from this address\n",
                                                           RetryAfterSeconds));
            return true;
        }
        if (Settings.DisableNagle) {
            int on = 1;
            setsockopt(accepted.Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        TLoop* loop = Loops[NextLoop++ % Loops.size()].get();
        loop->Post(
            [this, loop, fd = accepted.Fd, text = std::move(text)]() mutable { Adopt(*loop, fd, std::move(text)); });
        return true;
    }

    void Adopt(TLoop& loop, int fd, std::string address) {
        std::shared_ptr<TConnection> connection;
        try {
            connection = std::make_shared<TConnection>();
            connection->Fd = fd;
            connection->Loop = &loop;
            connection->Record = Connections->Adopt(fd, address);
            connection->PeerText = std::move(address);
            loop.Connections[fd] = connection;
        } catch (...) {
            // Out of memory: the connection is closed before it is served.
            if (connection && connection->Record != nullptr)
                Connections->Closed(connection->Record);
            else
                Connections->Forget(fd);
            close(fd);
            return;
        }
        UpdateInterest(*connection);
        if (!connection->Registered) {
            Close(*connection);
            return;
        }
        Guarded(*connection, [&] { Serve(*connection); });
    }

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
    void Close(TConnection& connection) {
        if (connection.Closed)
            return;
        Unregister(connection);
        connection.Closed = true;
        if (connection.Request && connection.Phase != TConnection::TPhase::Work &&
            connection.Phase != TConnection::TPhase::Line)
            EndRequest(connection);
        // The table forgets the descriptor before it is closed: once closed, its number may come
        // back with the next accept.
        Connections->Closed(connection.Record);
        close(connection.Fd);
        TLoop& loop = *connection.Loop;
        const auto found = loop.Connections.find(connection.Fd);
        if (found != loop.Connections.end()) {
            loop.Graveyard.push_back(found->second);
            loop.Connections.erase(found);
        }
    }

    /// The request has ended (answered, or its connection closed): its place in work, when it
    /// holds one, and the bytes of its body and its answer are given back.
    void EndRequest(TConnection& connection) {
        if (!connection.Request)
            return;
        TRequestContext& context = *connection.Request;
        if (context.Counted) {
            context.Counted = false;
            Admission->Leave();
        }
        GiveBack(context);
        if (context.AnswerHeld > 0) {
            Answers->Give(context.Address, context.AnswerHeld);
            context.AnswerHeld = 0;
            RoomFreed();
        }
        NoLongerWaitsForRoom(connection);
        connection.Request.reset();
    }

    /// Room has come free in the budget of answers: the loops whose answers wait for it look at
    /// them now (each at most once until it has).
    void RoomFreed() {
        for (auto& loop : Loops)
            if (loop->Deferred.load(std::memory_order_relaxed) > 0 &&
                !loop->RetryPosted.exchange(true, std::memory_order_relaxed)) {
                TLoop* raw = loop.get();
                raw->Post([this, raw] {
                    raw->RetryPosted.store(false, std::memory_order_relaxed);
                    RetryDeferred(*raw);
                });
            }
    }

    /// The answers of the loop that wait for room try again, the longest waiting first.
    void RetryDeferred(TLoop& loop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < loop.WaitingForRoom.size(); ++i) {
            std::shared_ptr<TConnection>& connection = loop.WaitingForRoom[i];
            if (!connection->Closed && connection->WaitsForRoom)
                Guarded(*connection, [&] { TryLeaveWork(*connection); });
            if (!connection->Closed && connection->WaitsForRoom)
                loop.WaitingForRoom[kept++] = std::move(connection);
        }
        loop.WaitingForRoom.resize(kept);
        loop.Deferred.store(unsigned(kept), std::memory_order_relaxed);
    }

    // ---- Reading

    /// Serves the connection as far as it goes now: reads what has come and takes its requests,
    /// writes what is to go out.
    void Serve(TConnection& connection) {
        using TPhase = TConnection::TPhase;
        // Reads are bounded, so that one connection sending fast does not hold the loop (its
        // socket is reported again); what has been read is always taken.
        int reads = 0;
        while (!connection.Closed) {
            if (!connection.Interim.empty() && !WriteInterim(connection))
                break; // waits for room in the socket (part of it may be out), or closed
            if (connection.Phase == TPhase::Answer) {
                if (!WriteAnswer(connection))
                    break; // waits for room in the socket, or closed
                continue;
            }
            if ((connection.Phase == TPhase::Head || connection.Phase == TPhase::Body) &&
                THttpConnections::IsCut(connection.Record)) {
                // Closed by the table (its answer, if any, has gone out): what still comes is
                // dropped until its client closes.
                Drop(connection);
                continue;
            }
            if (connection.Phase == TPhase::Linger || connection.Phase == TPhase::Dropping) {
                if (reads++ >= kReadsAtOnce || !ReadAndDrop(connection))
                    break;
                continue;
            }
            if (connection.Phase == TPhase::Line || connection.Phase == TPhase::Work)
                break;
            // Head or Body: what has come first, then more from the socket.
            if (Take(connection))
                continue;
            // Thousands of connections wait with a few bytes each: a large read's room goes.
            if (connection.In.empty() && connection.In.capacity() > kKeptInput)
                std::string().swap(connection.In);
            if (connection.ReadEnded || reads++ >= kReadsAtOnce || !ReadMore(connection))
                break;
        }
        if (!connection.Closed)
            UpdateInterest(connection);
    }

    /// Reads what the socket holds into the connection's bytes: false when nothing came (it waits
    /// for more, or the client has ended its side, or the connection is closed).
    bool ReadMore(TConnection& connection) {
        char buffer[kReadPiece];
        const ssize_t got = recv(connection.Fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.In.append(buffer, std::size_t(got));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        if (got < 0) {
            Close(connection); // reset
            return false;
        }
        connection.ReadEnded = true;
        ClientEnded(connection);
        return false;
    }

    /// The client has ended its side before its request was whole: with nothing of a request sent
    /// it is closed without a word, else it gets 400.
    void ClientEnded(TConnection& connection) {
        const bool begun = connection.Phase == TConnection::TPhase::Body ||
                           connection.In.find_first_not_of("\r\n") != std::string::npos;
        if (!begun) {
            Close(connection);
            return;
        }
        connection.In.clear();
        AnswerPlain(connection, 400, "Request incomplete\n");
    }

    /// Takes what has come of the request: true when it moved on.
    bool Take(TConnection& connection) {
        if (connection.Phase == TConnection::TPhase::Head)
            return TakeHead(connection);
        return TakeBody(connection);
    }

    bool TakeHead(TConnection& connection) {
        if (connection.In.empty())
            return false;
        THttpHeadResult result =
            ReadHttpHead(connection.In, connection.Scan, Settings.MaxHeaderSize, Settings.MaxBodySize, connection.Head);
        if (result.RequestLineWhole && !connection.LineReported) {
            connection.LineReported = true;
            Connections->RequestLine(connection.Record);
        }
        if (result.Kind == THttpHeadResult::Incomplete)
            return false;
        if (result.Kind == THttpHeadResult::Refused) {
            // Refused at its head: nothing of it is handled, and the connection closes after the
            // answer (what follows cannot be told from its body).
            connection.Request = std::make_unique<TRequestContext>();
            if (!Connections->HeadComplete(connection.Record, {}, 0)) {
                Drop(connection);
                return true;
            }
            connection.In.clear();
            AnswerPlain(connection, result.Status, result.Reason);
            return true;
        }
        connection.In.erase(0, result.Size);
        connection.Scan = 0;
        connection.LineReported = false;
        HeadComplete(connection);
        return true;
    }

    /// The head has come whole: the request is checked against the caps and the work, and its
    /// body is read next (or it waits in line, or is answered).
    void HeadComplete(TConnection& connection) {
        const THttpRequestHead& head = connection.Head;
        connection.Request = std::make_unique<TRequestContext>();
        TRequestContext& context = *connection.Request;
        const std::uint64_t declared = head.Framing == THttpBodyFraming::None     ? 0
                                       : head.Framing == THttpBodyFraming::Length ? head.Length
                                                                                  : THttpConnection::kUnknownLength;
        if (!Connections->HeadComplete(
                connection.Record, TrustedProxy.empty() ? std::string() : ForwardedAddress(head.Headers), declared)) {
            Drop(connection);
            return;
        }
        // A length beside a chunked coding is ignored; the connection closes after the answer,
        // since a reader in front may have taken the length.
        context.ForceClose = head.LengthAndChunked;
        const bool hasBody = head.Framing != THttpBodyFraming::None;
        const bool waitsForContinue = head.ExpectsContinue && hasBody;
        context.AnswerRefusalAtOnce = !hasBody || waitsForContinue;
        context.Address = Connections->AddressOf(connection.Record);
        connection.Body.Begin(head.Framing, head.Length);
        connection.Phase = TConnection::TPhase::Body;
        AdmitHead(connection, waitsForContinue);
        if (connection.Phase == TConnection::TPhase::Line)
            return;
        if (context.Refusal != TRefusal::None && context.AnswerRefusalAtOnce) {
            AnswerRefusal(connection, context.Refusal);
            return;
        }
        if (waitsForContinue)
            AskForBody(connection);
    }

    /// Asks for the body ("100 Continue") unless its client has begun to send it.
    void AskForBody(TConnection& connection) {
        Connections->AskedForBody(connection.Record);
        if (connection.In.empty())
            connection.Interim = kContinue;
    }

    bool TakeBody(TConnection& connection) {
        TRequestContext& context = *connection.Request;
        if (context.BodyDone)
            return false;
        std::size_t taken = 0;
        while (taken < connection.In.size() && !connection.Body.Done() && !connection.Body.Malformed()) {
            const char* data = nullptr;
            std::size_t size = 0;
            taken += connection.Body.Read(std::string_view(connection.In).substr(taken), data, size);
            if (size > 0 && !BodyBytes(connection, data, size)) {
                connection.In.clear(); // answered: what follows is read and dropped
                return true;
            }
        }
        connection.In.erase(0, taken);
        if (connection.Body.Malformed()) {
            connection.In.clear();
            AnswerPlain(connection, 400, "Malformed chunked body\n");
            return true;
        }
        if (connection.Body.Done()) {
            BodyComplete(connection);
            return true;
        }
        return taken > 0;
    }

    /// Bytes of the body. A body without a declared length (chunked) may pass the cap while it
    /// streams in: the rest is read and dropped for a 413 (or a refused request's 503); a body
    /// that goes on past twice the cap gets that answer at once, and its connection closes after
    /// it. A refused request keeps nothing of its body. False when the request is answered so.
    bool BodyBytes(TConnection& connection, const char* data, std::size_t size) {
        TRequestContext& context = *connection.Request;
        context.Received += size;
        THttpConnections::BodyRead(connection.Record, context.Received);
        bool refused = context.Refusal != TRefusal::None || context.OverAddressCap;
        if (!refused && context.Received <= Settings.MaxBodySize && !Bodies->Take(context.Address, size)) {
            // This address, or all callers together, hold as much unread work as they may.
            DropBody(context, TRefusal::Busy);
            refused = true;
        }
        if (context.Received > Settings.MaxBodySize || refused) {
            if (!context.TooLarge && !refused) {
                context.TooLarge = true;
                GiveBack(context);
                std::string().swap(context.Body);
            }
            if (context.Received / 2 > Settings.MaxBodySize) {
                // Closed without a word, the client could not tell the cap from a failing server.
                if (context.TooLarge)
                    AnswerPlain(connection, 413, "Request body too large\n");
                else
                    AnswerRefusal(connection, context.Refusal != TRefusal::None ? context.Refusal : TRefusal::Address);
                return false;
            }
            return true;
        }
        context.Held += size;
        context.Body.append(data, size);
        return true;
    }

    void BodyComplete(TConnection& connection) {
        TRequestContext& context = *connection.Request;
        if (!Connections->BodyComplete(connection.Record)) {
            Drop(connection);
            return;
        }
        context.BodyDone = true;
        if (context.Refusal != TRefusal::None) {
            AnswerRefusal(connection, context.Refusal);
            return;
        }
        if (context.TooLarge) {
            AnswerPlain(connection, 413, "Request body too large\n");
            return;
        }
        if (context.OverAddressCap)
            WaitInLine(connection, *Refusals, true);
        else
            AdmitComplete(connection);
        if (connection.Phase == TConnection::TPhase::Line)
            return;
        if (context.Refusal != TRefusal::None) {
            GiveBack(context);
            AnswerRefusal(connection, context.Refusal);
            return;
        }
        PostWork(connection);
    }

    /// Closed by the table: what still comes is read and dropped until the client closes (the
    /// table shuts the socket for reading after a moment).
    void Drop(TConnection& connection) {
        if (connection.Request && connection.Phase != TConnection::TPhase::Line)
            EndRequest(connection);
        connection.Phase = TConnection::TPhase::Dropping;
        connection.In.clear();
        connection.Interim.clear();
        if (connection.Until == THttpClock::time_point::max())
            connection.Until = THttpClock::now() + AnswerLinger + std::chrono::seconds(1);
    }

    /// Reads and drops: false when nothing more is there now (or the connection is closed).
    bool ReadAndDrop(TConnection& connection) {
        char buffer[kReadPiece];
        const ssize_t got = recv(connection.Fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.Dropped += std::size_t(got);
            if (connection.Dropped > Settings.MaxBodySize + Settings.MaxHeaderSize)
                Close(connection);
            return !connection.Closed;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        Close(connection);
        return false;
    }

    // ---- Admission

    /// Gives the bytes of the request's body back to the budget of bodies not in work.
    void GiveBack(TRequestContext& context) {
        Bodies->Give(context.Address, context.Held);
        context.Held = 0;
    }

    /// Refuses a request whose body is on its way: what it has sent is dropped, and so is the
    /// rest as it comes; the 503 follows the body's end.
    void DropBody(TRequestContext& context, TRefusal refusal) {
        context.Refusal = refusal;
        GiveBack(context);
        std::string().swap(context.Body);
    }

    /// At the head: a request refused whatever happens (the listener stops, or its connection
    /// came past its address's cap) is marked so, and one waiting for "100 Continue" that is
    /// refused or finds no place free is decided here; every other one first has its body read.
    void AdmitHead(TConnection& connection, bool waitsForContinue) {
        TRequestContext& context = *connection.Request;
        if (Stopping.load()) {
            context.Refusal = TRefusal::Stopping;
            return;
        }
        context.BegunBeforeStop = true;
        if (Connections->OverAddressCap(connection.Record)) {
            // Refused whatever happens, but only after the wait, so that one address's
            // connections past its cap do not come back at once, again and again: one with its
            // body once that has come (and been dropped).
            context.OverAddressCap = true;
            if (waitsForContinue)
                WaitInLine(connection, *Refusals, true);
            return;
        }
        if (!waitsForContinue || Admission->InWork() < Settings.MaxRequestsInWork)
            return;
        context.Probe = true;
        WaitInLine(connection, *Admission, false);
    }

    /// With its body read: the request is admitted into work, or refused, or waits in line.
    /// While the listener stops, a request begun before takes a place that is free, and waits
    /// for none.
    void AdmitComplete(TConnection& connection) {
        TRequestContext& context = *connection.Request;
        const bool stopping = Stopping.load();
        if (stopping && !context.BegunBeforeStop) {
            context.Refusal = TRefusal::Stopping;
            return;
        }
        if (Admission->TryEnter()) {
            context.Counted = true;
            return;
        }
        if (stopping) {
            context.Refusal = TRefusal::Stopping;
            return;
        }
        WaitInLine(connection, *Admission, false);
    }

    /// A request waiting in line: its connection, kept until the line decides.
    struct TLineTicket {
        std::shared_ptr<TConnection> Connection;
        bool Refusals = false;
    };

    /// Lets the request wait in the line: its connection is read no more until the line has
    /// decided (Decided). Refused at once when no wait is allowed.
    void WaitInLine(TConnection& connection, THttpAdmission& line, bool refusals) {
        TRequestContext& context = *connection.Request;
        if (Settings.WorkWaitMilliseconds == 0) {
            context.Refusal = context.OverAddressCap ? TRefusal::Address : TRefusal::Busy;
            return;
        }
        connection.Phase = TConnection::TPhase::Line;
        Connections->InLine(connection.Record, true);
        Work.Begin();
        auto* ticket = new TLineTicket{connection.shared_from_this(), refusals};
        const THttpAdmission::TEntry entry = line.Enter(ticket);
        if (entry != THttpAdmission::TEntry::Waiting)
            Decided(ticket, entry == THttpAdmission::TEntry::Admitted);
    }

    /// The line's decision on a waiting request, from any thread: handed to its connection's loop.
    void Decided(void* waiter, bool admitted) {
        std::unique_ptr<TLineTicket> ticket(static_cast<TLineTicket*>(waiter));
        std::shared_ptr<TConnection> connection = std::move(ticket->Connection);
        const bool refusals = ticket->Refusals;
        TLoop* loop = connection->Loop;
        loop->Post([this, connection, admitted, refusals] {
            const TScopeExit ended([this]() noexcept { Work.End(); });
            Guarded(*connection, [&] { LineDecided(*connection, admitted && !refusals); });
        });
    }

    void LineDecided(TConnection& connection, bool admitted) {
        if (connection.Closed || !connection.Request) {
            if (admitted)
                Admission->Leave();
            if (connection.Closed && connection.Request)
                EndRequest(connection);
            return;
        }
        TRequestContext& context = *connection.Request;
        Connections->InLine(connection.Record, false);
        if (THttpConnections::IsCut(connection.Record)) {
            // Closed by the table while it waited (its client has its answer).
            if (admitted)
                Admission->Leave();
            connection.Phase = TConnection::TPhase::Body;
            Drop(connection);
            Serve(connection);
            return;
        }
        connection.Phase = TConnection::TPhase::Body;
        if (admitted && context.Probe) {
            // A place is free: the body may come now, and the place goes on meanwhile.
            Admission->Leave();
            AskForBody(connection);
        } else if (admitted) {
            context.Counted = true;
        } else if (Stopping.load()) {
            context.Refusal = TRefusal::Stopping;
        } else {
            context.Refusal = context.OverAddressCap ? TRefusal::Address : TRefusal::Busy;
        }
        context.Probe = false;
        if (context.BodyDone) {
            // It waited with its whole request: work or the refusal now.
            if (context.Refusal != TRefusal::None) {
                DropBody(context, context.Refusal);
                AnswerRefusal(connection, context.Refusal);
            } else {
                PostWork(connection);
            }
        } else if (context.Refusal != TRefusal::None && context.AnswerRefusalAtOnce) {
            AnswerRefusal(connection, context.Refusal);
        }
        if (connection.Registered || connection.Phase != TConnection::TPhase::Work)
            Serve(connection);
    }

    // ---- Work

    /// Hands the whole request to a worker; the connection waits until the worker has filled the
    /// answer. Once a stop has given up waiting for handlers, the request gets 503 instead.
    void PostWork(TConnection& connection) {
        TRequestContext& context = *connection.Request;
        THttpRequestHead& head = connection.Head;
        auto job = std::make_shared<THandlerJob>();
        THttpRequest& request = job->Request;
        request.Method = head.Method; // kept: the answer to HEAD goes out without its body
        request.Path = std::move(head.Path);
        request.Query = std::move(head.Query);
        request.Version = head.Version;
        request.Headers = head.Headers;
        request.Body = std::move(context.Body);
        GiveBack(context); // in work now, where the cap of requests bounds it
        request.ClientAddress = connection.PeerText;
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        if (getsockname(connection.Fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
            request.LocalAddress = AddressText(reinterpret_cast<sockaddr*>(&local));
            if (local.ss_family == AF_INET)
                request.LocalPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
            else if (local.ss_family == AF_INET6)
                request.LocalPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        }
        {
            std::lock_guard guard(JobsLock);
            if (GivingUp) {
                AnswerRefusal(connection, TRefusal::Stopping);
                return;
            }
            Work.Begin();
            Jobs.insert(job);
            job->Connection = connection.shared_from_this();
        }
        connection.Phase = TConnection::TPhase::Work;
        context.Job = job;
        Connections->InWork(connection.Record, std::shared_ptr<std::atomic<bool>>(job, &job->Gone));
        // The worker touches the connection only while the job still names it (a stop that gave
        // up waiting has answered it), and only to hand it back to its loop.
        const auto run = [this, job, workers = Workers.get()] {
            std::vector<std::shared_ptr<void>> later;
            std::vector<std::function<void()>> laterWork;
            LeftForAfterAnswer = &later;
            WorkAfterAnswer = &laterWork;
            CurrentClientGone = &job->Gone;
            // Nobody waits for the answer of a request whose client left (or that a stop answered)
            // while it waited for a worker: its work is not begun.
            if (!job->Gone.load(std::memory_order_relaxed)) {
                try {
                    Handler(job->Request, job->Answer);
                    // The stream may be the handler's own kind: asked here, a failure is the
                    // answer's (a 500), never the loop's.
                    if (job->Answer.BodyStream)
                        job->StreamSize = job->Answer.BodyStream->GetSize();
                } catch (...) {
                    job->Failed = true;
                }
            }
            LeftForAfterAnswer = nullptr;
            WorkAfterAnswer = nullptr;
            CurrentClientGone = nullptr;
            workers->Finishing();
            EndJob(job);
            // Stop joins the workers, or the destructor those it left: this ends before the
            // listener is gone.
            later.clear();
            for (std::function<void()>& work : laterWork) {
                try {
                    work();
                } catch (...) {
                    // Nobody waits for it: the work is only done ahead of its time.
                }
            }
        };
        try {
            Workers->Post(run);
        } catch (...) {
            job->Failed = true;
            EndJob(job);
        }
    }

    /// The handler's work on the job has ended (or could not begin): its connection's loop sends
    /// the answer, unless a stop has answered in its stead.
    void EndJob(const std::shared_ptr<THandlerJob>& job) {
        std::shared_ptr<TConnection> waiting;
        {
            std::lock_guard guard(job->Lock);
            std::swap(waiting, job->Connection);
            job->Done = waiting != nullptr;
        }
        {
            std::lock_guard guard(JobsLock);
            Jobs.erase(job);
        }
        if (waiting != nullptr) {
            TLoop* loop = waiting->Loop;
            loop->Post([this, waiting, job] {
                const TScopeExit ended([this]() noexcept { Work.End(); });
                Guarded(*waiting, [&] { JobEnded(*waiting, *job, false); });
            });
        } else {
            --HandlersLeft;
        }
    }

    /// Past the stop's time limit: every request still in its handler gets 503 now (its handler
    /// goes on on its own and its answer is dropped), and no request is posted any more.
    void GiveUpWork() {
        std::vector<std::shared_ptr<THandlerJob>> jobs;
        {
            std::lock_guard guard(JobsLock);
            GivingUp = true;
            jobs.assign(Jobs.begin(), Jobs.end());
        }
        for (const std::shared_ptr<THandlerJob>& job : jobs) {
            std::shared_ptr<TConnection> waiting;
            {
                std::lock_guard guard(job->Lock);
                std::swap(waiting, job->Connection);
                job->GivenUp = waiting != nullptr;
            }
            if (waiting == nullptr)
                continue; // it ended meanwhile
            ++HandlersLeft;
            job->Gone.store(true, std::memory_order_relaxed);
            TLoop* loop = waiting->Loop;
            loop->Post([this, waiting, job] {
                const TScopeExit ended([this]() noexcept { Work.End(); });
                Guarded(*waiting, [&] { JobEnded(*waiting, *job, true); });
            });
        }
    }

    /// On the loop: the handler has ended (or a stop gave up on it).
    void JobEnded(TConnection& connection, THandlerJob& job, bool givenUp) {
        if (connection.Closed) {
            EndRequest(connection);
            return;
        }
        Connections->OutOfWork(connection.Record);
        connection.Phase = TConnection::TPhase::Answer;
        if (givenUp) {
            AnswerRefusal(connection, TRefusal::Stopping);
        } else if (job.Gone.load(std::memory_order_relaxed)) {
            // Its client has reset the connection: the answer would go nowhere.
            Close(connection);
            return;
        } else {
            QueueAnswer(connection, job);
        }
        Serve(connection);
    }

    // ---- Answers

    /// True when the connection may stay open after the answer to this request: keep-alive is
    /// on, the listener is not stopping, the request's framing was unambiguous and the client
    /// keeps it (HTTP/1.1 unless it says "close", HTTP/1.0 only when it asks for "keep-alive").
    bool KeepsOpen(const TConnection& connection) const {
        const TRequestContext& context = *connection.Request;
        if (!Settings.KeepAlive || Stopping.load() || context.ForceClose)
            return false;
        const std::string said = connection.Head.Header("Connection");
        if (HasToken(said, "close"))
            return false;
        if (connection.Head.Version == "HTTP/1.1")
            return true;
        return connection.Head.Version == "HTTP/1.0" && HasToken(said, "keep-alive");
    }

    /// Queues an answer: `head` holds its status line and the handler's headers; the listener
    /// adds its own and the body goes after. One that closes the connection takes it out of its
    /// address's count: from here on it only sends (so does every answer on the trusted proxy's
    /// connection, which counts by request). Nothing goes out on a connection the table has
    /// closed meanwhile (it has written its own answer).
    void Queue(TConnection& connection, std::string head, bool close, bool hasDate) {
        if (!connection.Request)
            connection.Request = std::make_unique<TRequestContext>();
        TRequestContext& context = *connection.Request;
        context.Answered = true;
        // An interim answer not begun is dropped; the rest of one begun goes out first (Serve).
        if (connection.Interim.size() == kContinue.size())
            connection.Interim.clear();
        if (!Connections->AnswerQueued(connection.Record, close)) {
            connection.BodyText.clear();
            connection.BodyStream.reset();
            Drop(connection);
            return;
        }
        context.KeepOpen = !close;
        if (!hasDate)
            head += "Date: " + HttpDateNow() + "\r\n";
        head += "Content-Length: " + std::to_string(connection.BodySize) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        else if (connection.Head.Version == "HTTP/1.0")
            head += "Connection: Keep-Alive\r\n";
        head += "\r\n";
        // A HEAD request's answer says the length of the body it does not carry.
        if (connection.Head.Method == "HEAD") {
            connection.BodySize = 0;
            connection.BodyData = nullptr;
        }
        connection.Out = std::move(head);
        connection.OutAt = 0;
        connection.BodyAt = 0;
        connection.CloseAfter = close;
        connection.Phase = TConnection::TPhase::Answer;
        // The answer is made: the request leaves the work, unless the answers waiting for their
        // clients hold all the room they may.
        LeaveWork(connection);
    }

    /// A short plain-text answer of the listener's own; it closes the connection. A 503 tells the
    /// client when to try again.
    void AnswerPlain(TConnection& connection, int status, std::string_view text) {
        connection.BodyStream.reset();
        connection.BodyText = std::string(text);
        connection.BodyData = connection.BodyText.data();
        connection.BodySize = connection.BodyText.size();
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(HttpReasonPhrase(status)) +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n";
        if (status == 503)
            head += std::string("Retry-After: ") + RetryAfterSeconds + "\r\n";
        Queue(connection, std::move(head), true, false);
    }

    void AnswerRefusal(TConnection& connection, TRefusal refusal) {
        switch (refusal) {
        case TRefusal::Address:
            AnswerPlain(connection, 503, "Too many connections from this address\n");
            break;
        case TRefusal::Stopping:
            AnswerPlain(connection, 503, "Server stopping\n");
            break;
        default:
            AnswerPlain(connection, 503, "Server busy\n");
            break;
        }
    }

    /// Queues the handler's answer (or a plain 500 when it failed or cannot be sent).
    void QueueAnswer(TConnection& connection, THandlerJob& job) {
        THttpAnswer& answer = job.Answer;
        if (job.Failed || answer.Status < 100 || answer.Status > 999) {
            AnswerPlain(connection, 500, "Internal Server Error\n");
            return;
        }
        // Headers set directly on the list bypass SetHeader's checks: a bad one is never sent.
        for (const auto& header : answer.Headers)
            if (!IsValidHttpHeaderName(header.Name) || !IsValidHttpHeaderValue(header.Value)) {
                AnswerPlain(connection, 500, "Internal Server Error\n");
                return;
            }
        std::string head =
            "HTTP/1.1 " + std::to_string(answer.Status) + " " + std::string(HttpReasonPhrase(answer.Status)) + "\r\n";
        bool hasDate = false;
        for (const auto& header : answer.Headers) {
            if (IsListenerHeader(header.Name))
                continue;
            hasDate = hasDate || SameAsciiText(header.Name, "Date");
            head += header.Name + ": " + header.Value + "\r\n";
        }
        // The body goes out from the answer's own string or stream, freed once it is out.
        connection.BodyText.clear();
        connection.BodyStream.reset();
        if (answer.BodyStream && job.StreamSize > 0) {
            connection.BodyStream = std::move(answer.BodyStream);
            connection.BodyData = reinterpret_cast<const char*>(connection.BodyStream->Memory());
            connection.BodySize = std::size_t(job.StreamSize);
        } else {
            if (!answer.BodyStream)
                connection.BodyText = std::move(answer.Body);
            connection.BodyData = connection.BodyText.data();
            connection.BodySize = connection.BodyText.size();
        }
        Queue(connection, std::move(head), !KeepsOpen(connection), hasDate);
    }

    /// The request of a queued answer leaves the work when the budget of answers waiting for
    /// their clients takes the answer; else it keeps its place until there is room (the loop
    /// looks again every tick) or its answer is out.
    void LeaveWork(TConnection& connection) {
        TRequestContext& context = *connection.Request;
        if (!context.Counted)
            return;
        const std::size_t bytes = connection.Out.size() + connection.BodySize;
        if (Answers->Take(context.Address, bytes)) {
            context.AnswerHeld = bytes;
            THttpConnections::AnswerHeld(connection.Record, bytes);
            context.Counted = false;
            Admission->Leave();
            NoLongerWaitsForRoom(connection);
            return;
        }
        // Readers of others that take too little make room while it waits, when the answers of
        // all are what is full. When its own address has its share, or the answer is larger than
        // a share, it waits until its address's answers have gone out, or its own has.
        if (!connection.WaitsForRoom && !Answers->FitsTheAddress(context.Address, bytes))
            return;
        if (!connection.WaitsForRoom) {
            connection.RoomAsked = bytes;
            Connections->AnswersNeedRoom(std::int64_t(bytes));
            connection.WaitsForRoom = true;
            TLoop& loop = *connection.Loop;
            loop.WaitingForRoom.push_back(connection.shared_from_this());
            loop.Deferred.store(unsigned(loop.WaitingForRoom.size()), std::memory_order_relaxed);
        }
    }

    void TryLeaveWork(TConnection& connection) {
        if (connection.Request && connection.Phase == TConnection::TPhase::Answer)
            LeaveWork(connection);
        else
            NoLongerWaitsForRoom(connection);
    }

    void NoLongerWaitsForRoom(TConnection& connection) {
        if (!connection.WaitsForRoom)
            return;
        connection.WaitsForRoom = false;
        Connections->AnswersNeedRoom(-std::int64_t(connection.RoomAsked));
        connection.RoomAsked = 0;
    }

    bool WriteInterim(TConnection& connection) {
        const ssize_t sent =
            send(connection.Fd, connection.Interim.data(), connection.Interim.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.Interim.erase(0, std::size_t(sent));
            return connection.Interim.empty();
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        Close(connection);
        return false;
    }

    /// Writes what the socket takes of the answer: true when it is all out (and the connection has
    /// gone on to its next request or to its close), false when it waits for room (or is closed).
    bool WriteAnswer(TConnection& connection) {
        while (connection.OutAt < connection.Out.size() || connection.BodyAt < connection.BodySize) {
            iovec pieces[2];
            int count = 0;
            if (connection.OutAt < connection.Out.size())
                pieces[count++] = {connection.Out.data() + connection.OutAt, connection.Out.size() - connection.OutAt};
            if (connection.BodyAt < connection.BodySize)
                pieces[count++] = {const_cast<char*>(connection.BodyData) + connection.BodyAt,
                                   connection.BodySize - connection.BodyAt};
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = std::size_t(count);
            const ssize_t sent = sendmsg(connection.Fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                THttpConnections::AnswerBlocked(connection.Record);
                return false;
            }
            if (sent <= 0) {
                Close(connection);
                return false;
            }
            std::size_t left = std::size_t(sent);
            const std::size_t head = std::min(left, connection.Out.size() - connection.OutAt);
            connection.OutAt += head;
            left -= head;
            connection.BodyAt += left;
            THttpConnections::AnswerWritten(connection.Record, std::uint64_t(sent));
        }
        AnswerOut(connection);
        return !connection.Closed;
    }

    /// The whole answer is out: the connection goes on to its next request, or shuts its sending
    /// side and waits a moment for its client to close.
    void AnswerOut(TConnection& connection) {
        const bool keepOpen = connection.Request && connection.Request->KeepOpen && !connection.CloseAfter;
        EndRequest(connection);
        connection.Out.clear();
        // Freed, not only emptied: a kept-alive connection may wait long for its next request.
        std::string().swap(connection.BodyText);
        connection.BodyStream.reset();
        connection.BodyData = nullptr;
        connection.BodySize = connection.BodyAt = connection.OutAt = 0;
        if (keepOpen) {
            Connections->AnswerSent(connection.Record);
            connection.Phase = TConnection::TPhase::Head;
            connection.Scan = 0;
            connection.LineReported = false;
            connection.Head = THttpRequestHead();
            if (connection.ReadEnded) {
                // Its client has ended its side: nothing more comes.
                if (connection.In.find_first_not_of("\r\n") == std::string::npos)
                    Close(connection);
            }
            return;
        }
        Connections->AnswerOut(connection.Record);
        shutdown(connection.Fd, SHUT_WR);
        connection.Phase = TConnection::TPhase::Linger;
        connection.In.clear();
        connection.Until = THttpClock::now() + AnswerLinger;
        if (connection.ReadEnded)
            Close(connection);
    }
};

THttpListener::THttpListener(THttpListenerSettings settings, THttpHandler handler) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Settings = std::move(settings);
    FImpl->Handler = std::move(handler);
}

THttpListener::~THttpListener() {
    Stop();
    // The handlers a stop left running end first: they use the handler and the workers.
    FImpl->LeftWorkers.clear();
}

void THttpListener::Start() {
    std::lock_guard guard(FImpl->Lock);
    if (FImpl->Running)
        return;
    const THttpListenerSettings& s = FImpl->Settings;
    if (!s.BindV4 && !s.BindV6)
        throw EHttpListenerError(u"The HTTP listener has neither IPv4 nor IPv6 enabled");
    if (!FImpl->Handler)
        throw EHttpListenerError(u"The HTTP listener has no handler");
    if (s.MaxRequestsInWork == 0 || s.MaxConnections == 0 || s.MaxConnectionsPerIP == 0 || s.MaxHeaderSize < 1024 ||
        s.ReadTimeoutSeconds == 0 || s.HeadTimeoutSeconds == 0 || s.KeepAliveTimeoutSeconds == 0 ||
        s.StopTimeoutSeconds == 0 || s.MaxPendingBodyBytes < s.MaxBodySize)
        throw EHttpListenerError(u"The HTTP listener's limits are too small");
    FImpl->TrustedProxy = NormalAddress(s.TrustedProxy);
    if (!s.TrustedProxy.empty() && FImpl->TrustedProxy.empty())
        throw EHttpListenerError(u"Invalid proxy address \"" + Utf8ToString(s.TrustedProxy) + u"\"");

    FImpl->Sockets.Open(s.Port, s.BindV4, s.BindV6, s.BindAddress);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned connectionThreads = ConnectionThreads(cores);
    // Each connection a descriptor (see ConnectionDescriptors), and a few more besides. When the
    // limit of open files cannot be raised that far, the places are fewer, so that the table,
    // which makes room when it is full, is full before the descriptors run out.
    FImpl->Notice.clear();
    const TPlaces asked{s.MaxConnections, s.MaxConnectionsPerIP, kRefusedKept};
    const std::size_t need = ConnectionDescriptors(asked) + kOtherDescriptors;
    const rlim_t limit = RaiseOpenFiles(rlim_t(need));
    TPlaces places = asked;
    if (limit < need) {
        // Beside what is open now: an epoll set and a wake-up for each of the loops, two more for
        // the refusals' thread, and the handlers' files.
        const std::size_t kept = OpenDescriptors() + 2 * (connectionThreads + 2) + kWorkDescriptors;
        places = PlacesWithin(asked, limit > kept ? std::size_t(limit) - kept : 0);
        const unsigned fewest = std::min(kFewestConnections, asked.Connections);
        if (places.Connections < fewest) {
            FImpl->Sockets.Close();
            throw EHttpListenerError(
                Format(u"The limit of open files (%d) is too low to serve HTTP: at least %d descriptors are needed "
                       u"(%d for all %d connections)",
                       {int(limit), int(kept + ConnectionDescriptors(FewerPlaces(asked, fewest))),
                        int(std::max(need, kept + ConnectionDescriptors(asked))), int(asked.Connections)}));
        }
        FImpl->Notice =
            Format(u"The limit of open files (%d) is below the %d descriptors the HTTP listener needs: it serves %d "
                   u"connections at once (%d from one address) instead of %d (%d)",
                   {int(limit), int(std::max(need, kept + ConnectionDescriptors(asked))), int(places.Connections),
                    int(places.PerAddress), int(asked.Connections), int(asked.PerAddress)});
    }
    FImpl->Workers = std::make_unique<TWorkers>(std::min(s.MaxRequestsInWork, std::max(4u, cores)));
    THttpConnectionLimits limits;
    limits.MaxConnections = places.Connections;
    limits.MaxPerAddress = places.PerAddress;
    limits.Head = std::chrono::seconds(s.HeadTimeoutSeconds);
    limits.Read = std::chrono::seconds(s.ReadTimeoutSeconds);
    limits.KeepAlive = std::chrono::seconds(s.KeepAliveTimeoutSeconds);
    FImpl->Connections = std::make_unique<THttpConnections>(limits);
    FImpl->Refused =
        std::make_unique<THttpRefusedConnections>(THttpRefusalLimits{.Bound = places.RefusedKept,
                                                                     .AnswerWait = std::chrono::seconds(1),
                                                                     .Linger = std::chrono::seconds(2),
                                                                     .DrainBytes = s.MaxBodySize + s.MaxHeaderSize});
    FImpl->Admission = std::make_unique<THttpAdmission>(
        s.MaxRequestsInWork, std::chrono::milliseconds(s.WorkWaitMilliseconds),
        [impl = FImpl.get()](void* waiter, bool admitted) { impl->Decided(waiter, admitted); });
    FImpl->Refusals = std::make_unique<THttpAdmission>(
        0, std::chrono::milliseconds(s.WorkWaitMilliseconds),
        [impl = FImpl.get()](void* waiter, bool admitted) { impl->Decided(waiter, admitted); });
    // An address's share of the bytes: a quarter of them, whatever the number of places (a share
    // by places, thousands of them, would leave a busy address behind NAT room for one body at a
    // time); never less than one whole body.
    const std::size_t perAddress = std::max(s.MaxBodySize, s.MaxPendingBodyBytes / 4);
    FImpl->Bodies =
        std::make_unique<THttpBodyBudget>(s.MaxPendingBodyBytes, std::min(perAddress, s.MaxPendingBodyBytes));
    // Answers waiting for their clients, shared the same way.
    FImpl->Answers = std::make_unique<THttpBodyBudget>(s.MaxPendingAnswerBytes, s.MaxPendingAnswerBytes / 4);
    try {
        FImpl->StartLoops(connectionThreads);
    } catch (...) {
        FImpl->Sockets.Close();
        FImpl->Refusals.reset();
        FImpl->Admission.reset();
        FImpl->Bodies.reset();
        FImpl->Answers.reset();
        FImpl->Refused.reset();
        FImpl->Connections.reset();
        FImpl->Workers.reset();
        throw;
    }
    FImpl->Running = true;
    FImpl->BoundPort = FImpl->Sockets.Port();
    FImpl->Acceptor = std::thread([impl = FImpl.get()] { impl->AcceptLoop(); });
}

void THttpListener::Stop() {
    {
        std::lock_guard guard(FImpl->Lock);
        if (!FImpl->Running || FImpl->StopRunning)
            return;
        FImpl->StopRunning = true;
    }
    TImpl& impl = *FImpl;
    const auto deadline = THttpClock::now() + std::chrono::seconds(impl.Settings.StopTimeoutSeconds);
    // No new connections from here on. Every connection the kernel has taken already is taken up
    // too, so that a request it holds gets an answer; the sockets close once the backlog is
    // empty. Every request begun gets its answer: the call's when it is in work, else 503;
    // connections without a request are closed.
    impl.Stopping = true;
    impl.Connections->BeginStop();
    impl.Admission->Close();
    impl.Refusals->Close();
    impl.Sockets.Wake();
    impl.Acceptor.join();
    while (impl.Hand(impl.Sockets.Accept())) {
    }
    impl.Sockets.Close();
    if (!impl.Connections->WaitUntilEmpty(deadline)) {
        // The time is up: what has not come whole is closed, and a request still in its handler
        // gets 503 now; its handler is left to end on its own.
        impl.Connections->CutAllButInWork();
        impl.GiveUpWork();
        impl.Connections->WaitUntilEmpty(THttpClock::now() + GiveUpGrace);
    }
    // The loops may not end while a connection waits for its handler or its line: the handlers in
    // work have finished (their answers may still go out) or been given up.
    impl.Work.WaitForNone();
    impl.StopLoops();
    if (impl.HandlersLeft.load() > 0) {
        impl.Workers->EndWhenIdle();
        impl.LeftWorkers.push_back(std::move(impl.Workers));
    } else {
        impl.Workers->Stop();
    }
    impl.Connections.reset();
    impl.Refused.reset();
    impl.Stopping = false;
    {
        std::lock_guard guard(impl.JobsLock);
        impl.GivingUp = false;
    }
    std::lock_guard guard(impl.Lock);
    impl.Admission.reset();
    impl.Refusals.reset();
    impl.Bodies.reset();
    impl.Answers.reset();
    impl.Running = false;
    impl.BoundPort = 0;
    impl.StopRunning = false;
}

String THttpListener::StartNotice() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Notice;
}

unsigned THttpListener::HandlersLeft() const {
    return FImpl->HandlersLeft.load();
}

bool THttpListener::Active() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Running;
}

std::uint16_t THttpListener::Port() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Running ? FImpl->BoundPort : FImpl->Settings.Port;
}

const THttpListenerSettings& THttpListener::Settings() const {
    return FImpl->Settings;
}

void THttpListener::SetSettings(const THttpListenerSettings& settings) {
    std::lock_guard guard(FImpl->Lock);
    if (FImpl->Running)
        throw EHttpListenerError(u"The HTTP listener's settings cannot change while it is active");
    FImpl->Settings = settings;
}

unsigned THttpListener::RequestsInWork() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Admission ? FImpl->Admission->InWork() : 0;
}

} // namespace vgl
