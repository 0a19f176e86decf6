#pragma once
// An HTTP/1.1 listener: requests handled concurrently on worker threads, one request per
// connection unless keep-alive is on, and the limits a server facing the network needs. The handler
// sees a whole request (method, path, query, headers, body) and fills one answer; the listener
// reads and writes the wire itself, and refuses at its head a request a server must refuse
// (http_request_head.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_message.h"

namespace vgl {

/// The handler runs on one of the listener's worker threads (as many as cores, at least four, at
/// most MaxRequestsInWork; kept from request to request), concurrently with the requests of other
/// connections. An exception leaving it is answered with a plain 500.
using THttpHandler = std::function<void(const THttpRequest&, THttpAnswer&)>;

/// The listener's settings. Its own answers (400, 414, 431, 501 and 505 for a head a server must
/// refuse, 413, 503, 408 at a time limit, a 500 for a failing handler) are plain text and close the
/// connection; every 503 carries "Retry-After".
struct THttpListenerSettings {
    std::uint16_t Port = 0;                            ///< 0: a free port chosen at Start (see THttpListener::Port)
    bool BindV4 = true;                                ///< listen on IPv4
    bool BindV6 = false;                               ///< listen on IPv6 (both: one dual-stack socket)
    std::string BindAddress;                           ///< a literal IPv4 or IPv6 address; empty: all addresses
    bool DisableNagle = false;                         ///< set TCP_NODELAY on every accepted connection
    std::size_t MaxBodySize = std::size_t(4) << 20;    ///< larger bodies get 413
    std::size_t MaxHeaderSize = std::size_t(32) << 10; ///< request line and headers; over: 431
    /// Requests handled or answered at once. A request seeks its place once it is complete (its
    /// body read), so that a client sending its body slowly holds a connection but no place. A
    /// request that finds none waits in line (first come, first served) for at most
    /// WorkWaitMilliseconds; then it gets 503 and no work. A request that waits for
    /// "100 Continue" while no place is free waits in line before its body is asked for, and is
    /// refused at once when the wait is over; a place it gets there goes on to the next in line,
    /// and it seeks one again once its body has come.
    unsigned MaxRequestsInWork = 32;
    /// Body bytes held for requests not in work yet (bodies on their way, requests waiting in
    /// line): at most this in all, and from one address at most a quarter of it, but never less
    /// than MaxBodySize. A body that would pass either gets 503 (the rest of it is read and
    /// dropped). At least MaxBodySize.
    std::size_t MaxPendingBodyBytes = std::size_t(128) << 20;
    /// Bytes of answers made and not yet read by their clients whose requests have left the work:
    /// at most this in all, and from one address at most a quarter of it. A request leaves the
    /// work as soon as its answer is made and the answer fits; else it keeps its place until the
    /// answer fits or is out. When they are full, the table closes connections whose clients read
    /// nothing or less than the least rate (see MaxConnections); when an address's quarter is
    /// full, only that address's.
    std::size_t MaxPendingAnswerBytes = std::size_t(128) << 20;
    /// How long a request past MaxRequestsInWork waits for a place; 0: it gets 503 at once.
    unsigned WorkWaitMilliseconds = 1000;
    /// Open connections, kept-alive ones included. A request on its way costs its connection's
    /// buffers (what has come of its head, and its body within MaxPendingBodyBytes) and a descriptor,
    /// no thread, so there are thousands; fewer when the limit of open files cannot be raised to
    /// what they need (StartNotice). While places are free a request on its way keeps its place
    /// within the head and read limits, however its bytes bunch up. Beyond, a new connection takes
    /// the place of one that waits on its client (nothing sent, a head or a body on its way, a
    /// kept-alive connection between requests), which is closed: one that has sent nothing first;
    /// then one that cannot finish within the read limit at the rate it has shown (a declared body
    /// against what has come; a head, or a body of no declared length, below 500 bytes a second;
    /// a body asked for with "100 Continue" is granted that rate for two seconds from then); then
    /// one that has waited on its client longer than the head limit; of each, the one waiting
    /// longest first, and none within a tenth of a second of its last step. One that has begun a
    /// request gets 503 with "Retry-After" first. When every place holds a complete request
    /// (waiting for a place in work, in work or being answered) or one that may not go, the new
    /// one waits in the backlog until one closes.
    unsigned MaxConnections = 16384;
    /// Connections from one address that have not had their last answer. A further one takes
    /// none of the MaxConnections places but one of as many spare places, where it gets 503
    /// (after the wait of WorkWaitMilliseconds) and is closed; when those are taken, it gets 503
    /// as soon as its client begins to send (its request is not read), and is closed.
    unsigned MaxConnectionsPerIP = 64;
    /// The address of a proxy in front of the listener (a literal IPv4 or IPv6 address; empty:
    /// none). Its connections count against no address at their accept; each of their requests
    /// counts against MaxConnectionsPerIP, and its body against the address's share of
    /// MaxPendingBodyBytes, by the client address the proxy forwards (the last entry of the last
    /// X-Forwarded-For header; the proxy's own address without one), until its answer is
    /// queued.
    std::string TrustedProxy;
    /// Keep a connection open after an answer for the client's next request (HTTP/1.1 unless the
    /// client says "Connection: close", HTTP/1.0 only when it asks for "keep-alive"). Off: every
    /// answer carries "Connection: close".
    bool KeepAlive = false;
    /// A kept-alive connection without a new request this long is closed.
    unsigned KeepAliveTimeoutSeconds = 5;
    /// The request line and headers must have come within this, counted from the connection's
    /// accept or from the previous answer on it; else the connection is closed, with 408 when its
    /// client has begun to send.
    unsigned HeadTimeoutSeconds = 10;
    /// The whole request, body included, must have come within this (counted as the head limit,
    /// or, for a request that waits for "100 Continue", from the moment its body is asked for),
    /// else it gets 408 and its connection is closed; and a connection idle this long while an
    /// answer is on its way is closed.
    unsigned ReadTimeoutSeconds = 30;
    /// Stop waits at most this long for the requests begun to be answered (see THttpListener).
    unsigned StopTimeoutSeconds = 30;
};

/// The listener. Start binds and serves on threads of its own. Stop (and the destructor) takes up
/// the connections the kernel holds for it, closes the listening socket and answers every request
/// that has begun: the handler's answer when it is in work (or, begun before the stop, its body
/// comes and a place is free), else 503. A kept-alive connection without a new request is
/// closed; a new one keeps its head limit to send its request, which gets 503. After
/// StopTimeoutSeconds it closes what has not come whole, answers the requests still in their
/// handlers with 503 (their handlers see HandlerClientGone) and returns within two seconds more,
/// leaving those handlers to end on their own (HandlersLeft); the destructor waits for them.
class THttpListener {
public:
    THttpListener(THttpListenerSettings settings, THttpHandler handler);
    ~THttpListener();
    THttpListener(const THttpListener&) = delete;
    THttpListener& operator=(const THttpListener&) = delete;

    /// Binds and starts serving; raises EHttpListenerError when that fails. Nothing when active.
    void Start();
    /// Stops accepting, answers the requests begun (see above), then stops serving and waits for
    /// the running handlers, for at most StopTimeoutSeconds and two seconds more. Nothing when
    /// inactive or while another Stop runs.
    void Stop();
    /// Handlers of requests that a Stop answered in their stead and that have not ended yet.
    unsigned HandlersLeft() const;
    /// One line for the operator from the last Start: the limit of open files could not be raised
    /// to what MaxConnections and MaxConnectionsPerIP need (some 18,600 descriptors at their
    /// defaults), and fewer connections are served, at most a quarter of them from one address
    /// (empty when all are).
    /// With room for fewer than 8 connections Start raises EHttpListenerError, naming the limit.
    String StartNotice() const;
    bool Active() const;
    /// The bound port while active, else the port of the settings.
    std::uint16_t Port() const;
    const THttpListenerSettings& Settings() const;
    /// Settings may change only while inactive (raises EHttpListenerError otherwise).
    void SetSettings(const THttpListenerSettings& settings);
    /// Requests being worked on now (read, handled or answered).
    unsigned RequestsInWork() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

/// Frees `object` once the answer of the request whose handler runs on this thread has been
/// handed over for sending: what a handler made for its answer (a label module, thousands of
/// blocks) is then freed while the answer goes out instead of before. On a thread that runs no
/// listener's handler it is freed at once.
void FreeAfterAnswer(std::shared_ptr<void> object);

/// True when nobody waits any more for the answer of the request whose handler runs on this
/// thread: its client has reset the connection (seen within a tenth of a second), or a stop has
/// answered 503 in the handler's stead. The handler may then end early: its answer is not sent
/// (the connection is closed without one). A request whose client leaves so before a worker
/// takes it up is not handled at all. A client that has only closed its sending side after its
/// request (a half-close) waits for the answer and gets it; one that has closed the connection
/// is seen to have gone only when the answer cannot be sent. False on a thread that runs no
/// listener's handler.
bool HandlerClientGone();

/// Runs `work` on the worker of the handler running on this thread once that handler's answer has
/// been handed over for sending and what it left (FreeAfterAnswer) is freed: work for the next
/// request, done while this answer goes out and the worker would otherwise wait. What `work`
/// throws is dropped. False, with `work` not run, on a thread that runs no listener's handler.
bool AfterAnswer(std::function<void()> work);

} // namespace vgl
