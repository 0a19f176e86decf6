// The HTTP listener over libmicrohttpd. The library reads requests and sends answers on a few
// threads of its own (ConnectionThreads), each serving many connections by epoll; no thread is made for a
// connection. Making one cost more than a refused request's whole work (here a tenth to a whole
// millisecond of processor time, most of it the setup of the thread's local storage and stack),
// so that under overload the refusals took the processor from the labels. The request's state
// lives in a context made when the request line arrives (the URI callback, which also keeps the
// raw URI for the query text) and freed when the library reports the request done, which is also
// where a request leaves the work (http_admission.h). A request seeks its place in work only once
// its body has come: a client sending its bodies a few bytes at a time then holds connections,
// bounded per address, and the memory of its bodies (http_body_budget.h), but no place, so that
// it cannot shut other callers out for the request time limit.
//
// The handler runs on one of the listener's workers, which stay from request to request: a label
// request allocates and frees some 20 MB, and on a new thread that work starts with an empty
// allocator cache and cold processor caches each time. The connection waits suspended while its
// request is in the handler, and is resumed when the answer is there. There are as many workers
// as cores (at least four, never more than requests may be in work); requests in work beyond
// that wait for a worker. The work is bound by the processor: more workers only share the cores,
// and each keeps a heap of its own in memory.
//
// The listener accepts the connections itself and hands them to the library, and keeps its own
// table of them (http_connections.h): where a new connection goes, the caps in all and per
// address, and the time limits of a request. The library counts a connection until it has
// cleaned it up, some time after the socket closed, and closes a connection it takes past its cap
// at once; here a connection past the cap takes the place of one that waits on its client and
// cannot finish its request in time, or waits (the rest in the kernel's backlog) until a connection
// has closed, and a
// connection beyond its address's cap gets 503 in a place of its own, or at once without one
// (http_refused_connections.h). The library's own cap is set where it is never met: meeting it
// leaves one of the library's threads hung.
//
// The listener's own threads carry names of their own: the workers "http-handler", the thread that
// accepts "http-acceptor". A worker is started from one of the library's threads and would
// otherwise carry its name, so that the processor time of the labels could not be told from the
// time spent reading and sending (bench/service_load.sh reports both per label).

#include "platform/net/http_listener.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/net/http_admission.h"
#include "platform/net/http_body_budget.h"
#include "platform/net/http_connections.h"
#include "platform/net/http_refused_connections.h"
#include "platform/net/http_token.h"
#include "platform/net/listen_sockets.h"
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
std::string ForwardedAddress(MHD_Connection* connection) {
    std::string last;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* found, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            if (SameAsciiText(key, "X-Forwarded-For"))
                *static_cast<std::string*>(found) = value != nullptr ? value : "";
            return MHD_YES;
        },
        &last);
    std::string_view entry(last);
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
/// places, and as many again closed by the table that the library has not yet reported closed),
/// those the library has reported closed but not yet cleaned up, and the refused ones kept.
std::size_t ConnectionDescriptors(const TPlaces& places) {
    return 2 * (std::size_t(places.Connections) + places.PerAddress) + places.Connections + places.RefusedKept;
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

/// A request handed to a worker. The connection's context and the worker share it: a stop that
/// gives up waiting answers the request (503) and lets the library free the context while the
/// handler still runs.
struct THandlerJob {
    THttpRequest Request;
    THttpAnswer Answer;
    bool Failed = false;
    /// Raised when nobody waits for the answer any more: the client has closed its connection,
    /// or the stop answered in the handler's stead.
    std::atomic<bool> Gone{false};
    std::mutex Lock;
    /// Under Lock: the connection suspended for the answer, until the handler has ended (Done)
    /// or the stop has answered in its stead (GivenUp).
    MHD_Connection* Connection = nullptr;
    bool Done = false;
    bool GivenUp = false;
};

/// The state of one request between its request line and its end.
struct TRequestContext {
    std::string RawUri;
    bool Started = false;
    bool Counted = false;
    bool Answered = false;
    bool TooLarge = false;
    /// Refused: the body is read and dropped, then the 503 goes out.
    TRefusal Refusal = TRefusal::None;
    /// The connection closes after this answer whatever keep-alive says.
    bool ForceClose = false;
    /// The answer went out without "Connection: close".
    bool KeepOpen = false;
    std::uint64_t Received = 0;
    std::string Body;
    /// The client's address, and the bytes of Body taken from the budget of bodies not in work.
    std::string Address;
    std::size_t Held = 0;
    /// The body has been read: the request seeks its place in work (or waits for it) at the
    /// library's next call.
    bool BodyRead = false;
    /// Its head came before a stop began: it may still have work when its body comes in time.
    bool BegunBeforeStop = false;
    /// Waiting in line for a place in work, the connection suspended until the admission has
    /// decided (Decided, then Admitted).
    bool Waiting = false;
    /// Waits in line at its head only to learn that a place is free before its body is asked
    /// for ("100 Continue"): a place it gets passes on at once.
    bool Probe = false;
    MHD_Connection* Connection = nullptr;
    bool Admitted = false;
    std::atomic<bool> Decided{false};
    /// A refused request without a body, or one waiting for "100 Continue", is answered at once.
    bool AnswerRefusalAtOnce = false;
    /// Its connection came past its address's cap: its body is dropped, and it is refused after
    /// the wait.
    bool OverAddressCap = false;
    /// The handler's work: posted to a worker while the connection is suspended.
    bool Posted = false;
    std::shared_ptr<THandlerJob> Job;
};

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

/// How a request says where its body ends.
struct TFraming {
    std::string Length;              ///< the first Content-Length, empty without one
    bool ConflictingLengths = false; ///< Content-Length headers with different values
    bool LengthAndChunked = false;   ///< both a Content-Length and a Transfer-Encoding

    /// The body's declared length: 0 without a body, none (kUnknownLength) for a body of no
    /// declared length or one whose length is not a number.
    std::uint64_t Declared(bool hasBody) const {
        if (!hasBody)
            return 0;
        std::uint64_t declared = 0;
        const auto parsed = std::from_chars(Length.data(), Length.data() + Length.size(), declared);
        const bool whole = parsed.ec == std::errc() && parsed.ptr == Length.data() + Length.size();
        return Length.empty() || LengthAndChunked || !whole ? THttpConnection::kUnknownLength : declared;
    }

    /// A declared length over the cap (or beyond 64 bits).
    bool DeclaredTooLarge(std::size_t cap) const {
        if (Length.empty())
            return false;
        std::uint64_t declared = 0;
        const auto parsed = std::from_chars(Length.data(), Length.data() + Length.size(), declared);
        return parsed.ec == std::errc::result_out_of_range || (parsed.ec == std::errc() && declared > cap);
    }
};

TFraming FramingOf(MHD_Connection* connection) {
    struct TSeen {
        TFraming Framing;
        bool HasLength = false;
        bool Chunked = false;
    } seen;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto& seen = *static_cast<TSeen*>(cls);
            const std::string_view text = value != nullptr ? value : "";
            if (SameAsciiText(key, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                if (!seen.HasLength)
                    seen.Framing.Length = text;
                else if (text != seen.Framing.Length)
                    seen.Framing.ConflictingLengths = true;
                seen.HasLength = true;
            } else if (SameAsciiText(key, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
                seen.Chunked = true;
            }
            return MHD_YES;
        },
        &seen);
    seen.Framing.LengthAndChunked = seen.HasLength && seen.Chunked;
    return seen.Framing;
}

/// True when the request announces a body: a declared length above 0, or a chunked one.
bool HasBody(MHD_Connection* connection) {
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr)
        return true;
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return length != nullptr && std::string_view(length).find_first_not_of("0") != std::string_view::npos;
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

struct THttpListener::TImpl {
    THttpListenerSettings Settings;
    THttpHandler Handler;
    MHD_Daemon* Daemon = nullptr;
    std::uint16_t BoundPort = 0;
    std::unique_ptr<THttpAdmission> Admission;
    /// A line without places: who waits in it is refused when the wait is over.
    std::unique_ptr<THttpAdmission> Refusals;
    /// The bytes of bodies read for requests not in work yet.
    std::unique_ptr<THttpBodyBudget> Bodies;
    /// Set while Stop runs: every request from then on gets 503 and every answer closes.
    std::atomic<bool> Stopping{false};
    mutable std::mutex Lock;
    bool StopRunning = false;
    /// Made at Start and kept until Stop; their sizes are said at the top of this file.
    std::unique_ptr<TWorkers> Workers;
    std::unique_ptr<THttpConnections> Connections;
    /// Connections refused at their accept, until they have their 503 and are closed.
    std::unique_ptr<THttpRefusedConnections> Refused;
    TListenSockets Sockets;
    std::thread Acceptor;
    /// Work handed to the workers and not yet back: the library may not stop while a
    /// connection waits for it.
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

    /// Takes connections as they come (the table decides where they go, and may keep one
    /// waiting until there is room).
    void AcceptLoop() {
        pthread_setname_np(pthread_self(), "http-acceptor");
        while (Sockets.WaitForConnection()) {
            const TAcceptedSocket accepted = Sockets.Accept();
            if (Hand(accepted) || !accepted.OutOfResources)
                continue;
            // Out of descriptors is a full table: a connection that waits on its client makes
            // room, and its descriptor comes free when the library has closed it. Else (or out
            // of memory) the connection stays in the backlog for a moment.
            if (!accepted.OutOfDescriptors || !Connections->MakeRoomForDescriptor())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    /// Hands an accepted socket to the library, or, when the table has no place for it, has it
    /// answered 503 without a place (http_refused_connections.h); false when there was none.
    bool Hand(const TAcceptedSocket& accepted) {
        if (accepted.Fd < 0)
            return false;
        const auto* address = reinterpret_cast<const sockaddr*>(&accepted.Address);
        std::string text = AddressText(address);
        const bool fromProxy = !TrustedProxy.empty() && text == TrustedProxy;
        if (Connections->Place(accepted.Fd, std::move(text), fromProxy) == THttpPlace::Refused) {
            Refused->Refuse(accepted.Fd, HttpRefusalAnswer(Stopping.load() ? "Server stopping\n"
                                                                           : "Too many connections from this address\n",
                                                           RetryAfterSeconds));
            return true;
        }
        if (Settings.DisableNagle) {
            int on = 1;
            setsockopt(accepted.Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // The library closes the socket when it cannot take it.
        if (MHD_add_connection(Daemon, accepted.Fd, address, accepted.AddressSize) != MHD_YES)
            Connections->Forget(accepted.Fd);
        return true;
    }

    static THttpConnection* ConnectionOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<THttpConnection*>(info->socket_context) : nullptr;
    }

    /// Queues an answer. One that closes the connection takes it out of its address's count: from
    /// here on it only sends (so does every answer on the trusted proxy's connection, which
    /// counts by request).
    MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response, bool close) {
        if (close)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        Connections->AnswerQueued(ConnectionOf(connection), close);
        return MHD_queue_response(connection, status, response);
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
            MHD_Connection* waiting = nullptr;
            {
                std::lock_guard guard(job->Lock);
                std::swap(waiting, job->Connection);
                job->GivenUp = waiting != nullptr;
            }
            if (waiting == nullptr)
                continue; // it ended meanwhile
            ++HandlersLeft;
            job->Gone.store(true, std::memory_order_relaxed);
            MHD_resume_connection(waiting);
            Work.End();
        }
    }

    static void* UriLog(void* cls, const char* uri, MHD_Connection* connection) {
        auto* self = static_cast<TImpl*>(cls);
        self->Connections->RequestLine(ConnectionOf(connection));
        auto* context = new TRequestContext;
        context->RawUri = uri != nullptr ? uri : "";
        return context;
    }

    static void Completed(void* cls, MHD_Connection* connection, void** requestContext,
                          MHD_RequestTerminationCode code) {
        auto* self = static_cast<TImpl*>(cls);
        std::unique_ptr<TRequestContext> context(static_cast<TRequestContext*>(*requestContext));
        *requestContext = nullptr;
        // A request admitted while it waited and ended before Access saw the decision (its
        // connection failed on the way) still holds its place.
        const bool admittedUnseen =
            context && context->Waiting && context->Decided.load(std::memory_order_acquire) && context->Admitted;
        if (context && (context->Counted || admittedUnseen))
            self->Admission->Leave();
        if (context)
            self->GiveBack(*context);
        if (context && context->KeepOpen && code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
            self->Connections->AnswerSent(ConnectionOf(connection));
    }

    static void ConnectionNotice(void* cls, MHD_Connection* connection, void** socketContext,
                                 MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<TImpl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self->Connections->Closed(static_cast<THttpConnection*>(*socketContext));
            *socketContext = nullptr;
            return;
        }
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (fd == nullptr)
            return;
        *socketContext =
            self->Connections->Adopt(fd->connect_fd, AddressText(address != nullptr ? address->client_addr : nullptr));
    }

    /// Queues a short plain-text answer of the listener's own; it closes the connection. A 503
    /// tells the client when to try again.
    MHD_Result QueuePlain(MHD_Connection* connection, unsigned status, std::string_view text) {
        MHD_Response* response =
            MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
        if (status == MHD_HTTP_SERVICE_UNAVAILABLE)
            MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, RetryAfterSeconds);
        MHD_Result result = Queue(connection, status, response, true);
        MHD_destroy_response(response);
        return result;
    }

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
    /// refused or finds no place free is decided here; every other one first has its body read
    /// (AdmitComplete). Only a request whose client waits for "100 Continue" waits at its head:
    /// the library reads a connection suspended at its head again when it resumes, and a client
    /// that has sent its whole request and closed its sending side would be closed there without
    /// its answer.
    void AdmitHead(MHD_Connection* connection, TRequestContext& context, bool waitsForContinue) {
        if (Stopping.load()) {
            context.Refusal = TRefusal::Stopping;
            return;
        }
        context.BegunBeforeStop = true;
        if (Connections->OverAddressCap(ConnectionOf(connection))) {
            // Refused whatever happens, but only after the wait, so that one address's
            // connections past its cap do not come back at once, again and again: one with its
            // body once that has come (and been dropped).
            context.OverAddressCap = true;
            if (waitsForContinue)
                WaitInLine(connection, context, *Refusals);
            return;
        }
        if (!waitsForContinue || Admission->InWork() < Settings.MaxRequestsInWork)
            return;
        context.Probe = true;
        WaitInLine(connection, context, *Admission);
    }

    /// With its body read: the request is admitted into work, or refused, or waits in line.
    /// While the listener stops, a request begun before takes a place that is free, and waits
    /// for none.
    void AdmitComplete(MHD_Connection* connection, TRequestContext& context) {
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
        WaitInLine(connection, context, *Admission);
    }

    /// Lets the request wait in the line: the connection is suspended until the line has
    /// decided, and Access goes on with Admitted. Refused at once when no wait is allowed.
    void WaitInLine(MHD_Connection* connection, TRequestContext& context, THttpAdmission& line) {
        if (Settings.WorkWaitMilliseconds == 0) {
            context.Refusal = context.OverAddressCap ? TRefusal::Address : TRefusal::Busy;
            return;
        }
        // Suspended before it joins the line: the decision may come from another thread at
        // once, and it resumes the connection.
        context.Connection = connection;
        context.Waiting = true;
        Connections->InLine(ConnectionOf(connection), true);
        context.Decided.store(false, std::memory_order_relaxed);
        context.Admitted = false;
        MHD_suspend_connection(connection);
        Work.Begin();
        const THttpAdmission::TEntry entry = line.Enter(&context);
        if (entry != THttpAdmission::TEntry::Waiting)
            Decided(&context, entry == THttpAdmission::TEntry::Admitted);
    }

    /// The admission's decision on a waiting request: recorded, and its connection resumed.
    void Decided(void* waiter, bool admitted) {
        auto* context = static_cast<TRequestContext*>(waiter);
        MHD_Connection* connection = context->Connection;
        context->Admitted = admitted;
        context->Decided.store(true, std::memory_order_release);
        // From here on the library may go on with the request and free its context.
        MHD_resume_connection(connection);
        Work.End();
    }

    /// After the admission: a refused request without a body (or waiting for "100 Continue")
    /// is answered at once; else its body is read (and, when refused, dropped) first: closing on
    /// unread bytes resets the connection, and a client stack that drops what it received on a
    /// reset never shows the answer. Returns true with the result when it answered.
    bool AnswerRefusalAtOnce(MHD_Connection* connection, TRequestContext& context, size_t* uploadDataSize,
                             MHD_Result& result) {
        if (context.Refusal == TRefusal::None || !context.AnswerRefusalAtOnce)
            return false;
        *uploadDataSize = 0;
        context.Answered = true;
        result = QueueRefusal(connection, context.Refusal);
        return true;
    }

    /// A request on a connection the table has closed (its answer has gone out): what its client
    /// still sends is read and dropped, so that the close resets nothing, and the connection closes
    /// once the request has ended (or at once when it waited in line).
    static MHD_Result DropCut(TRequestContext& context, size_t* uploadDataSize) {
        context.Answered = true;
        if (*uploadDataSize != 0) {
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (!context.Started || context.Waiting) {
            context.Started = true;
            return context.Waiting ? MHD_NO : MHD_YES;
        }
        return MHD_NO;
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, size_t* uploadDataSize,
                             void** requestContext) {
        auto* self = static_cast<TImpl*>(cls);
        auto* context = static_cast<TRequestContext*>(*requestContext);
        if (context == nullptr)
            return MHD_NO; // the URI callback always makes one
        if (!context->Posted && THttpConnections::IsCut(ConnectionOf(connection)))
            return DropCut(*context, uploadDataSize);
        MHD_Result result = MHD_YES;
        if (!context->Started) {
            context->Started = true;
            THttpConnection* record = ConnectionOf(connection);
            const TFraming framing = FramingOf(connection);
            if (!self->Connections->HeadComplete(
                    record, self->TrustedProxy.empty() ? std::string() : ForwardedAddress(connection),
                    framing.Declared(HasBody(connection)))) {
                // Closed by the table since: what follows is dropped (below).
                context->Answered = true;
                return MHD_YES;
            }
            // Two lengths leave the end of the body open to interpretation, and what one reader
            // takes for the rest of the body another takes for the next request.
            if (framing.ConflictingLengths) {
                context->Answered = true;
                return self->QueuePlain(connection, MHD_HTTP_BAD_REQUEST, "Conflicting Content-Length headers\n");
            }
            context->ForceClose = framing.LengthAndChunked;
            if (framing.DeclaredTooLarge(self->Settings.MaxBodySize)) {
                context->Answered = true;
                return self->QueuePlain(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request body too large\n");
            }
            const bool waitsForContinue =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_EXPECT) != nullptr;
            context->AnswerRefusalAtOnce = !HasBody(connection) || waitsForContinue;
            context->Address = self->Connections->AddressOf(record);
            self->AdmitHead(connection, *context, waitsForContinue);
            if (!context->Waiting && !self->AnswerRefusalAtOnce(connection, *context, uploadDataSize, result) &&
                waitsForContinue)
                self->Connections->AskedForBody(record);
            return result;
        }
        if (context->Waiting) {
            if (!context->Decided.load(std::memory_order_acquire))
                return MHD_YES;
            context->Waiting = false;
            self->Connections->InLine(ConnectionOf(connection), false);
            if (context->Admitted && context->Probe) {
                // A place is free: the body may come now, and the place goes on meanwhile.
                self->Admission->Leave();
                self->Connections->AskedForBody(ConnectionOf(connection));
            } else if (context->Admitted) {
                context->Counted = true;
            } else if (self->Stopping.load()) {
                context->Refusal = TRefusal::Stopping;
            } else {
                context->Refusal = context->OverAddressCap ? TRefusal::Address : TRefusal::Busy;
            }
            context->Probe = false;
            if (context->BodyRead) {
                // It waited with its whole request: work or the refusal now.
                self->GiveBackIfRefused(*context);
                if (context->Refusal != TRefusal::None) {
                    context->Answered = true;
                    return self->QueueRefusal(connection, context->Refusal);
                }
                return self->PostWork(connection, url, method, version, *context);
            }
            if (self->AnswerRefusalAtOnce(connection, *context, uploadDataSize, result))
                return result;
            // A resumed connection is called again where it was suspended, after its head: an
            // empty call here is that call again, not the end of the body.
            if (*uploadDataSize == 0)
                return MHD_YES;
        }
        if (context->Posted) {
            bool done = false, givenUp = false;
            {
                std::lock_guard guard(context->Job->Lock);
                done = context->Job->Done;
                givenUp = context->Job->GivenUp;
            }
            if (context->Answered || (!done && !givenUp))
                return MHD_YES;
            self->Connections->OutOfWork(ConnectionOf(connection));
            if (givenUp) {
                context->Answered = true;
                return self->QueueRefusal(connection, TRefusal::Stopping);
            }
            // Its client has reset the connection: the answer would go nowhere.
            if (context->Job->Gone.load(std::memory_order_relaxed))
                return MHD_NO;
            return self->QueueAnswer(connection, version, *context);
        }
        if (context->Answered)
            return MHD_YES;
        if (*uploadDataSize != 0) {
            // A body without a declared length (chunked) may pass the cap while it streams in.
            // The library answers only once the body has ended, so the rest is read and
            // dropped for a 413 (or a refused request's 503); a body that goes on past twice
            // the cap closes the connection. A refused request keeps nothing of its body.
            context->Received += *uploadDataSize;
            THttpConnections::BodyRead(ConnectionOf(connection), context->Received);
            bool refused = context->Refusal != TRefusal::None || context->OverAddressCap;
            if (!refused && context->Received <= self->Settings.MaxBodySize &&
                !self->Bodies->Take(context->Address, *uploadDataSize)) {
                // This address, or all callers together, hold as much unread work as they may.
                self->DropBody(*context, TRefusal::Busy);
                refused = true;
            }
            if (context->Received > self->Settings.MaxBodySize || refused) {
                if (!context->TooLarge && !refused) {
                    context->TooLarge = true;
                    self->GiveBack(*context);
                    std::string().swap(context->Body);
                }
                *uploadDataSize = 0;
                return context->Received / 2 > self->Settings.MaxBodySize ? MHD_NO : MHD_YES;
            }
            context->Held += *uploadDataSize;
            context->Body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (!context->BodyRead) {
            if (!self->Connections->BodyComplete(ConnectionOf(connection)))
                return DropCut(*context, uploadDataSize);
            if (context->Refusal != TRefusal::None) {
                context->Answered = true;
                return self->QueueRefusal(connection, context->Refusal);
            }
            if (context->TooLarge) {
                context->Answered = true;
                return self->QueuePlain(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request body too large\n");
            }
            // Complete: it seeks its place in work at the library's next call, which follows at
            // once. The library notes that it no longer reads the connection only once this
            // call is over; a connection suspended before (for a place or for its handler) is
            // read again when it resumes, and a client that has closed its sending side after
            // its request is then closed without its answer.
            context->BodyRead = true;
            return MHD_YES;
        }
        if (context->OverAddressCap)
            self->WaitInLine(connection, *context, *self->Refusals);
        else
            self->AdmitComplete(connection, *context);
        if (context->Waiting)
            return MHD_YES;
        if (context->Refusal != TRefusal::None) {
            self->GiveBack(*context);
            context->Answered = true;
            return self->QueueRefusal(connection, context->Refusal);
        }
        return self->PostWork(connection, url, method, version, *context);
    }

    void GiveBackIfRefused(TRequestContext& context) {
        if (context.Refusal != TRefusal::None)
            DropBody(context, context.Refusal);
    }

    MHD_Result QueueRefusal(MHD_Connection* connection, TRefusal refusal) {
        switch (refusal) {
        case TRefusal::Address:
            return QueuePlain(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many connections from this address\n");
        case TRefusal::Stopping:
            return QueuePlain(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Server stopping\n");
        default:
            return QueuePlain(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Server busy\n");
        }
    }

    /// True when the connection may stay open after the answer to this request: keep-alive is
    /// on, the listener is not stopping, the request's framing was unambiguous and the client
    /// keeps it (HTTP/1.1 unless it says "close", HTTP/1.0 only when it asks for "keep-alive").
    bool KeepsOpen(MHD_Connection* connection, const char* version, const TRequestContext& context) const {
        if (!Settings.KeepAlive || Stopping.load() || context.ForceClose)
            return false;
        const char* tokens = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONNECTION);
        const std::string_view said = tokens != nullptr ? tokens : "";
        if (HasToken(said, "close"))
            return false;
        const std::string_view http = version != nullptr ? version : "";
        if (http == MHD_HTTP_VERSION_1_1)
            return true;
        return http == MHD_HTTP_VERSION_1_0 && HasToken(said, "keep-alive");
    }

    /// Hands the whole request to a worker and suspends the connection until the worker has
    /// filled the answer; the library then calls Access again, which queues it. Once a stop has
    /// given up waiting for handlers, the request gets 503 instead.
    MHD_Result PostWork(MHD_Connection* connection, const char* url, const char* method, const char* version,
                        TRequestContext& context) {
        auto job = std::make_shared<THandlerJob>();
        THttpRequest& request = job->Request;
        request.Method = method != nullptr ? method : "";
        request.Path = url != nullptr ? url : "";
        request.Version = version != nullptr ? version : "";
        if (auto mark = context.RawUri.find('?'); mark != std::string::npos)
            request.Query = context.RawUri.substr(mark + 1);
        request.Body = std::move(context.Body);
        GiveBack(context); // in work now, where the cap of requests bounds it
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* headers, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
                static_cast<std::vector<THttpHeader>*>(headers)->push_back({key, value != nullptr ? value : ""});
                return MHD_YES;
            },
            &request.Headers);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            request.ClientAddress = AddressText(info->client_addr);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            sockaddr_storage local{};
            socklen_t size = sizeof local;
            if (getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
                request.LocalAddress = AddressText(reinterpret_cast<sockaddr*>(&local));
                if (local.ss_family == AF_INET)
                    request.LocalPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
                else if (local.ss_family == AF_INET6)
                    request.LocalPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
            }
        }

        {
            std::lock_guard guard(JobsLock);
            if (GivingUp) {
                context.Answered = true;
                return QueueRefusal(connection, TRefusal::Stopping);
            }
            MHD_suspend_connection(connection);
            Work.Begin();
            Jobs.insert(job);
            job->Connection = connection;
        }
        context.Posted = true;
        context.Job = job;
        Connections->InWork(ConnectionOf(connection), std::shared_ptr<std::atomic<bool>>(job, &job->Gone));
        // The worker touches the connection only while the job still names it (a stop that gave
        // up waiting has answered it), and neither it nor the context after the resume: from
        // then on the library may answer the request and free both.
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
        return MHD_YES;
    }

    /// The handler's work on the job has ended (or could not begin): the connection waiting for
    /// it is resumed for its answer, unless a stop has answered in its stead.
    void EndJob(const std::shared_ptr<THandlerJob>& job) {
        MHD_Connection* waiting = nullptr;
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
            MHD_resume_connection(waiting);
            Work.End();
        } else {
            --HandlersLeft;
        }
    }

    /// Queues the handler's answer (or a plain 500 when it failed or cannot be sent).
    MHD_Result QueueAnswer(MHD_Connection* connection, const char* version, TRequestContext& context) {
        context.Answered = true;
        THttpAnswer& answer = context.Job->Answer;
        if (context.Job->Failed || answer.Status < 100 || answer.Status > 999)
            return QueuePlain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Internal Server Error\n");
        // Headers set directly on the list bypass SetHeader's checks: a bad one is never sent.
        for (const auto& header : answer.Headers)
            if (!IsValidHttpHeaderName(header.Name) || !IsValidHttpHeaderValue(header.Value))
                return QueuePlain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Internal Server Error\n");

        // The library sends the body from the answer's own string or stream, which it frees
        // when done.
        MHD_Response* response = nullptr;
        if (answer.BodyStream && answer.BodyStream->GetSize() > 0) {
            TMemoryStream* body = answer.BodyStream.get();
            response = MHD_create_response_from_buffer_with_free_callback_cls(
                std::size_t(body->GetSize()), body->Memory(),
                [](void* owned) { delete static_cast<TMemoryStream*>(owned); }, body);
            if (response == nullptr)
                return MHD_NO;
            answer.BodyStream.release();
        } else {
            auto body = std::make_unique<std::string>(answer.BodyStream ? std::string() : std::move(answer.Body));
            response = MHD_create_response_from_buffer_with_free_callback_cls(
                body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); }, body.get());
            if (response == nullptr)
                return MHD_NO;
            body.release();
        }
        for (const auto& header : answer.Headers) {
            if (IsListenerHeader(header.Name))
                continue;
            if (MHD_add_response_header(response, header.Name.c_str(), header.Value.c_str()) != MHD_YES) {
                MHD_destroy_response(response);
                return QueuePlain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Internal Server Error\n");
            }
        }
        context.KeepOpen = KeepsOpen(connection, version, context);
        MHD_Result result = Queue(connection, static_cast<unsigned>(answer.Status), response, !context.KeepOpen);
        MHD_destroy_response(response);
        return result;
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
    if (FImpl->Daemon != nullptr)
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
        // Beside what is open now: an epoll set and a wake-up for each of the library's threads,
        // its master and the refusals' thread, and the handlers' files.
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

    // The listener takes the connections itself (see the top of this file); what the library
    // holds is bounded by the table's records and those it has reported closed but not yet
    // cleaned up.
    const std::size_t libraryCap = FImpl->Connections->MostRecords() + places.Connections;
    // The library's own cap must never be met. It splits the cap among its threads, and checks a
    // thread's share before a connection handed to it is queued there; a connection that then
    // finds the share full is closed with the thread's connection lock left held (libmicrohttpd
    // 0.9.75), and that thread hangs at its next clean-up or at the stop. Each thread's share is
    // the whole bound.
    const std::size_t libraryLimit = libraryCap * connectionThreads;
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC |
                           MHD_USE_NO_LISTEN_SOCKET;
    MHD_OptionItem options[] = {
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(s.MaxHeaderSize), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(libraryLimit), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(s.ReadTimeoutSeconds), nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(connectionThreads), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    FImpl->Daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &TImpl::Access, FImpl.get(), MHD_OPTION_ARRAY, options, MHD_OPTION_URI_LOG_CALLBACK,
        &TImpl::UriLog, FImpl.get(), MHD_OPTION_NOTIFY_COMPLETED, &TImpl::Completed, FImpl.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &TImpl::ConnectionNotice, FImpl.get(), MHD_OPTION_END);
    if (FImpl->Daemon == nullptr) {
        FImpl->Sockets.Close();
        FImpl->Refusals.reset();
        FImpl->Admission.reset();
        FImpl->Bodies.reset();
        FImpl->Refused.reset();
        FImpl->Connections.reset();
        FImpl->Workers.reset();
        throw EHttpListenerError(Format(u"Cannot serve on port %d", {int(s.Port)}));
    }
    FImpl->BoundPort = FImpl->Sockets.Port();
    FImpl->Acceptor = std::thread([impl = FImpl.get()] { impl->AcceptLoop(); });
}

void THttpListener::Stop() {
    MHD_Daemon* daemon = nullptr;
    {
        std::lock_guard guard(FImpl->Lock);
        daemon = FImpl->Daemon;
        if (daemon == nullptr || FImpl->StopRunning)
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
    // A connection waiting for its handler is suspended, and the library may not stop with one:
    // the handlers in work have finished (their answers may still go out) or been given up.
    impl.Work.WaitForNone();
    MHD_stop_daemon(daemon);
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
    impl.Daemon = nullptr;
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
    return FImpl->Daemon != nullptr;
}

std::uint16_t THttpListener::Port() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Daemon != nullptr ? FImpl->BoundPort : FImpl->Settings.Port;
}

const THttpListenerSettings& THttpListener::Settings() const {
    return FImpl->Settings;
}

void THttpListener::SetSettings(const THttpListenerSettings& settings) {
    std::lock_guard guard(FImpl->Lock);
    if (FImpl->Daemon != nullptr)
        throw EHttpListenerError(u"The HTTP listener's settings cannot change while it is active");
    FImpl->Settings = settings;
}

unsigned THttpListener::RequestsInWork() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Admission ? FImpl->Admission->InWork() : 0;
}

} // namespace vgl
