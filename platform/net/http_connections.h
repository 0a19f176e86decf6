#pragma once
// The HTTP listener's table of open connections (used by platform/net only): the caps on
// connections in all and from one address, and the time limits of a request, enforced by a
// watchdog thread that closes a connection past its limit.
//
// A connection counts from its accept until the library has closed it (an open keep-alive
// connection the whole time). Against its address it counts until an answer that closes it is
// queued, so that a client reconnecting as soon as it has read its answer is not refused while
// the old connection is still being closed. A connection accepted while its address has its cap
// of connections is marked: its request gets 503 and it is closed.
//
// Time limits, counted from the accept or, on a kept-alive connection, from the previous answer:
// the request line and headers within the head limit, the whole request with its body within the
// read limit; a kept-alive connection that has not begun its next request within the keep-alive
// limit is closed. While a request is in work or its answer is sent no limit of the table
// applies (the library's idle timeout does).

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
    std::string Address;
    bool Adopted = false;           ///< the library has taken it up
    bool CountedForAddress = false; ///< counts against its address
    bool OverAddressCap = false;    ///< its address had its cap at the accept: 503
    bool Cut = false;               ///< closed by the table
    bool Waiting = true;            ///< no request line since its start or its last answer
    unsigned Answers = 0;           ///< answers sent on it
    THttpClock::time_point WaitingSince;
    std::uint64_t BytesAtWaiting = 0; ///< bytes received when it began to wait
    THttpClock::time_point HeadDeadline = THttpClock::time_point::max();
    THttpClock::time_point RequestDeadline = THttpClock::time_point::max();
    THttpClock::time_point IdleDeadline = THttpClock::time_point::max();
};

struct THttpConnectionLimits {
    unsigned MaxConnections = 256;
    unsigned MaxPerAddress = 64;
    std::chrono::milliseconds Head{10000};
    std::chrono::milliseconds Read{30000};
    std::chrono::milliseconds KeepAlive{5000};
};

class THttpConnections {
public:
    explicit THttpConnections(THttpConnectionLimits limits);
    /// Stops the watchdog.
    ~THttpConnections();
    THttpConnections(const THttpConnections&) = delete;
    THttpConnections& operator=(const THttpConnections&) = delete;

    /// Waits while every slot is taken; false once stopping.
    bool WaitForRoom();
    /// True when a connection may be added without waiting (used while stopping).
    bool HasRoom();
    /// Records an accepted connection before the library gets it.
    void Add(int fd, std::string address);
    /// The library refused the connection (and closed the socket).
    void Forget(int fd);
    /// The library has taken up the connection on fd; returns its record (made now when the
    /// connection was not added first).
    THttpConnection* Adopt(int fd, const std::string& address);
    /// The library has closed the connection: its record goes.
    void Closed(THttpConnection* connection);

    /// The request line of a request has come.
    void RequestLine(THttpConnection* connection);
    /// Its headers are complete.
    void HeadComplete(THttpConnection* connection);
    /// Its body is complete.
    void BodyComplete(THttpConnection* connection);
    /// Its answer has been sent and the connection stays open for the next request.
    void AnswerSent(THttpConnection* connection);
    /// The connection no longer counts against its address (once).
    void ReleaseAddress(THttpConnection* connection);
    bool OverAddressCap(THttpConnection* connection);

    /// From now on no room is given and connections that wait for a request with nothing
    /// received are closed (a new one after a short grace, for the request on its way).
    void BeginStop();
    /// Waits until no connection is left or the deadline passes; true when none is left.
    bool WaitUntilEmpty(THttpClock::time_point deadline);
    /// Back to serving after a stop (the table must be empty or its connections closed).
    void EndStop();
    std::size_t Count();

private:
    void Watch();
    void CutWaitingWithoutBytes(THttpClock::time_point now);
    void ReleaseAddressLocked(THttpConnection& connection);
    void Cut(THttpConnection& connection);
    void Erase(int fd);

    const THttpConnectionLimits FLimits;
    std::mutex FLock;
    /// Room made, the table emptied, the stop begun: for WaitForRoom and WaitUntilEmpty.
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
    bool FStopping = false;
    bool FEnding = false;
    std::thread FWatchdog;
};

} // namespace vgl
