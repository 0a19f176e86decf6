#pragma once
// Connections the HTTP listener refuses at their accept (used by platform/net only): each gets its
// answer, a 503 written as soon as the client has begun to send its request (its first bytes or
// its end, or after a short wait), without reading the request and without a place of the
// listener's, and is closed in order. A connection closed without a byte cannot be told from a
// service that has crashed. An answer written before the client has sent anything is taken by some
// client stacks for a stray answer on a connection they have not used yet, and the call fails. A
// connection closed with its request unread is reset, which makes some client stacks drop the
// answer they have received: so the sending side is shut after the answer, and what the client
// still sends is read and dropped until it closes its side, for a short time at most.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace vgl {

/// A whole answer of the listener's own that closes the connection: the status line of `status`
/// and `reason`, "Connection: close", the date, "Retry-After" when `retryAfterSeconds` is given,
/// and `text` as a plain-text body.
std::string HttpPlainAnswer(int status, std::string_view reason, std::string_view text,
                            std::string_view retryAfterSeconds = {});
/// The whole answer of a refusal: "503 Service Unavailable" with "Retry-After" (HttpPlainAnswer).
std::string HttpRefusalAnswer(std::string_view text, std::string_view retryAfterSeconds);

struct THttpRefusalLimits {
    /// Sockets kept at once; past it the oldest is answered (when it has not been) and closed.
    std::size_t Bound = 1024;
    /// How long the answer waits for the client's first bytes.
    std::chrono::milliseconds AnswerWait{1000};
    /// How long a socket is kept after its answer for the client to close its side.
    std::chrono::milliseconds Linger{2000};
    /// The bytes read and dropped of one socket at most.
    std::size_t DrainBytes = std::size_t(4) << 20;
};

class THttpRefusedConnections {
public:
    explicit THttpRefusedConnections(THttpRefusalLimits limits);
    /// Closes every socket kept.
    ~THttpRefusedConnections();
    THttpRefusedConnections(const THttpRefusedConnections&) = delete;
    THttpRefusedConnections& operator=(const THttpRefusedConnections&) = delete;

    /// Takes the socket (non-blocking): writes `answer` once the client has sent its first bytes
    /// or ended its side, or AnswerWait has passed; then shuts the sending side and keeps the
    /// socket until the client closes, Linger passes or it has sent DrainBytes; then closes it.
    /// A socket whose client has gone already is closed when that is seen.
    void Refuse(int fd, std::string answer);
    /// Sockets kept now.
    std::size_t Count();

private:
    struct TKept {
        int Fd = -1;
        /// The answer while it has not been written.
        std::string Answer;
        std::chrono::steady_clock::time_point Deadline;
        std::size_t Drained = 0;
    };
    void Run();
    /// Writes the answer of the entry and shuts its sending side; false when the client has gone.
    bool Answer(std::uint64_t id, TKept& kept);
    /// Reads what the client has sent; false when it has closed its side, failed, or sent too much.
    bool Drain(TKept& kept);
    /// The first id of the line whose socket is still in that step (waiting for its answer, or
    /// answered), dropping those before it that are not; 0 when there is none.
    std::uint64_t Front(std::deque<std::uint64_t>& line, bool answered);
    /// Closes the socket of the entry.
    void Close(std::uint64_t id);

    const THttpRefusalLimits FLimits;
    int FEpoll = -1;
    int FWake = -1;
    std::mutex FLock;
    /// Kept sockets by the id their events carry (a descriptor number may be used again at once).
    std::unordered_map<std::uint64_t, TKept> FKept;
    /// Ids of the sockets waiting for their answer and of those answered, each in the order of
    /// their deadlines (ids of sockets that moved on or were closed are skipped).
    std::deque<std::uint64_t> FWaiting;
    std::deque<std::uint64_t> FAnswered;
    std::uint64_t FNextId = 1;
    bool FEnding = false;
    std::thread FThread;
};

} // namespace vgl
