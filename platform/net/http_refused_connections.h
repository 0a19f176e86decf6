#pragma once
// Connections the HTTP listener refuses at their accept (used by platform/net only): each gets its
// answer, a 503 written at once without reading its request, and is closed in order. A connection
// closed without a byte cannot be told from a service that has crashed, and one closed with its
// request unread is reset, which makes some client stacks drop the answer they have received.
// So the sending side is shut after the answer, and what the client still sends is read and
// dropped until it closes its side, for a short time at most; a few sockets, no place of the
// listener's.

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

/// The whole answer of a refusal: "503 Service Unavailable" with "Retry-After", "Connection:
/// close", the date and `text` as a plain-text body.
std::string HttpRefusalAnswer(std::string_view text, std::string_view retryAfterSeconds);

class THttpRefusedConnections {
public:
    /// At most `bound` sockets are kept at once, each at most `linger` after its answer, and of
    /// each at most `drainBytes` are read.
    THttpRefusedConnections(std::size_t bound, std::chrono::milliseconds linger, std::size_t drainBytes);
    /// Closes every socket kept.
    ~THttpRefusedConnections();
    THttpRefusedConnections(const THttpRefusedConnections&) = delete;
    THttpRefusedConnections& operator=(const THttpRefusedConnections&) = delete;

    /// Takes the socket (non-blocking): writes `answer` at once, shuts its sending side and keeps
    /// it until the client closes, `linger` passes, it has sent `drainBytes`, or `bound` sockets
    /// came after it; then closes it. A socket whose client has gone already is closed at once.
    void Refuse(int fd, std::string_view answer);
    /// Sockets kept now.
    std::size_t Count();

private:
    void Run();
    /// Closes the socket of the entry (under the lock).
    void Close(std::uint64_t id);

    struct TKept {
        int Fd = -1;
        std::chrono::steady_clock::time_point Deadline;
        std::size_t Drained = 0;
    };
    const std::size_t FBound;
    const std::chrono::milliseconds FLinger;
    const std::size_t FDrainBytes;
    int FEpoll = -1;
    int FWake = -1;
    std::mutex FLock;
    /// Kept sockets by the id their events carry (a descriptor number may be used again at once).
    std::unordered_map<std::uint64_t, TKept> FKept;
    /// Their ids in the order they came (ids of closed ones are skipped).
    std::deque<std::uint64_t> FOrder;
    std::uint64_t FNextId = 1;
    bool FEnding = false;
    std::thread FThread;
};

} // namespace vgl
