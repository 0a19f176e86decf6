/*
 * Keeps the sockets that Refuse hands in, answers each with its 503 and closes it, all from one
 * thread that the constructor starts. Refuse adds an entry to FKept under a new id, starting at 1,
 * and queues the id in FWaiting. Run waits on epoll until the first bytes come or a deadline
 * passes, then writes the answer, queues the id in FAnswered and drains the socket until it closes
 * or Linger passes. FLock guards all the shared state, and Run lets go of it only while it waits.
 * Writing to the eventfd, whose id is 0, cuts the wait short.
 */
#include "platform/net/http_refused_connections.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/http_listener.h"
#include "platform/net/http_message.h"

namespace vgl {

namespace {

/// The id of the wake-up descriptor's events.
constexpr std::uint64_t kWakeId = 0;

using TClock = std::chrono::steady_clock;

} // namespace

std::string HttpPlainAnswer(int status, std::string_view reason, std::string_view text,
                            std::string_view retryAfterSeconds) {
    // For example, status 503 with its reason gives "HTTP/1.1 503 Service Unavailable".
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
    answer += reason;
    answer += "\r\nConnection: close\r\nContent-Length: ";
    answer += std::to_string(text.size());
    answer += "\r\nContent-Type: text/plain; charset=utf-8\r\n";
    // Retry-After is written only when it is given; for an empty value the line is left out.
    if (!retryAfterSeconds.empty()) {
        answer += "Retry-After: ";
        answer += retryAfterSeconds;
        answer += "\r\n";
    }
    answer += "Date: ";
    answer += HttpDate();
    answer += "\r\n\r\n";
    answer += text;
    return answer;
}

std::string HttpRefusalAnswer(std::string_view text, std::string_view retryAfterSeconds) {
    return HttpPlainAnswer(503, "Service Unavailable", text, retryAfterSeconds);
}

THttpRefusedConnections::THttpRefusedConnections(THttpRefusalLimits limits) : FLimits(limits) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A constructor that throws gets no destructor call, so whichever descriptor did open is
    // closed here before the throw.
    if (FEpoll < 0 || FWake < 0) {
        if (FEpoll >= 0)
            ::close(FEpoll);
        if (FWake >= 0)
            ::close(FWake);
        throw EHttpListenerError(u"The HTTP listener cannot watch the connections it refuses");
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeId;
    // The wake-up uses id 0, which no socket gets because FNextId starts at 1, and this is also
    // why Front can use 0 to mean none.
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &wake);
    // The thread starts last because Run uses the epoll set and the wake-up as soon as it runs.
    FThread = std::thread([this] { Run(); });
}

THttpRefusedConnections::~THttpRefusedConnections() {
    {
        std::lock_guard guard(FLock);
        // Once FEnding is set, Refuse closes each new socket instead of keeping it, and the write
        // below wakes Run so that it leaves its loop.
        FEnding = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    // The join comes before the closes, so the thread never uses a descriptor that has been
    // closed.
    FThread.join();
    for (auto& [id, kept] : FKept)
        ::close(kept.Fd);
    ::close(FWake);
    ::close(FEpoll);
}

void THttpRefusedConnections::Refuse(int fd, std::string answer) {
    std::lock_guard guard(FLock);
    if (FEnding) {
        ::close(fd);
        return;
    }
    // The oldest goes first: it is answered now if it has not been, and closed.
    while (FKept.size() >= std::max<std::size_t>(1, FLimits.Bound)) {
        auto oldest = FKept.begin();
        for (auto it = FKept.begin(); it != FKept.end(); ++it)
            if (it->first < oldest->first)
                oldest = it;
        if (!oldest->second.Answer.empty())
            Answer(oldest->first, oldest->second);
        Close(oldest->first);
    }
    const std::uint64_t id = FNextId++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = id;
    if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return;
    }
    // The thread sleeps at most until the earliest deadline. A new one comes after those of the
    // sockets waiting for their answer, but may come before those of the answered ones.
    const bool wake = Front(FWaiting, false) == 0;
    FKept.emplace(id, TKept{fd, std::move(answer), TClock::now() + FLimits.AnswerWait, 0});
    FWaiting.push_back(id);
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    }
}

std::size_t THttpRefusedConnections::Count() {
    std::lock_guard guard(FLock);
    return FKept.size();
}

bool THttpRefusedConnections::Answer(std::uint64_t id, TKept& kept) {
    // A socket taken just now has room for a few hundred bytes: the write never waits.
    const ssize_t sent = ::send(kept.Fd, kept.Answer.data(), kept.Answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The answer is dropped whether the send worked or not, and an empty Answer is what Front
    // reads as answered.
    std::string().swap(kept.Answer);
    if (sent <= 0)
        return false;
    ::shutdown(kept.Fd, SHUT_WR);
    // Linger is the same for every socket, so FAnswered stays in the order of its deadlines.
    kept.Deadline = TClock::now() + FLimits.Linger;
    FAnswered.push_back(id);
    return true;
}

bool THttpRefusedConnections::Drain(TKept& kept) {
    char scratch[16384];
    for (;;) {
        const ssize_t n = ::recv(kept.Fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            kept.Drained += std::size_t(n);
            if (kept.Drained >= FLimits.DrainBytes)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True only when nothing more can be read now. A 0 (the client closed) or another error
        // gives false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Ids whose entry is gone, or whose entry has moved to the other step, are dropped here lazily.
std::uint64_t THttpRefusedConnections::Front(std::deque<std::uint64_t>& line, bool answered) {
    while (!line.empty()) {
        const auto found = FKept.find(line.front());
        if (found != FKept.end() && found->second.Answer.empty() == answered)
            return line.front();
        line.pop_front();
    }
    return 0;
}

void THttpRefusedConnections::Close(std::uint64_t id) {
    const auto found = FKept.find(id);
    if (found == FKept.end())
        return;
    // Closing takes it out of the epoll set.
    ::close(found->second.Fd);
    FKept.erase(found);
}

void THttpRefusedConnections::Run() {
    pthread_setname_np(pthread_self(), "http-refusals");
    epoll_event events[64];
    std::unique_lock guard(FLock);
    while (!FEnding) {
        // Until the earliest deadline; without one, until woken.
        int wait = -1;
        // For example, 1.2 ms left rounds up to 2 ms. The wait is capped at 60 s and stays -1 when
        // both lines are empty.
        for (const std::uint64_t id : {Front(FWaiting, false), Front(FAnswered, true)}) {
            if (id == 0)
                continue;
            // Front returns only ids that are in FKept, so at() finds this one.
            const auto left = FKept.at(id).Deadline - TClock::now();
            const int ms =
                int(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, 60000));
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        // The lock is let go during the wait so that Refuse can add sockets meanwhile.
        guard.unlock();
        const int ready = epoll_wait(FEpoll, events, 64, wait);
        guard.lock();
        // After EINTR, ready is negative, so no event is handled and the deadlines are still
        // checked.
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < std::max(ready, 0); ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                std::uint64_t count = 0;
                // Reading resets the eventfd's count, so it is not ready again until the next
                // write.
                [[maybe_unused]] const ssize_t read = ::read(FWake, &count, sizeof count);
                continue;
            }
            const auto found = FKept.find(id);
            if (found == FKept.end())
                continue; // closed since
            TKept& kept = found->second;
            // The client has begun its request (or ended its side): the answer goes out now, and
            // what it sends is dropped until it closes.
            if (!kept.Answer.empty() && !Answer(id, kept)) {
                Close(id);
                continue;
            }
            if (!Drain(kept))
                Close(id);
        }
        const auto now = TClock::now();
        for (std::uint64_t id; (id = Front(FWaiting, false)) != 0 && FKept.at(id).Deadline <= now;) {
            // The id is popped before Answer is called, because Answer pushes it onto FAnswered.
            FWaiting.pop_front();
            if (!Answer(id, FKept.at(id)))
                Close(id);
        }
        for (std::uint64_t id; (id = Front(FAnswered, true)) != 0 && FKept.at(id).Deadline <= now;) {
            FAnswered.pop_front();
            Close(id);
        }
    }
}

} // namespace vgl
