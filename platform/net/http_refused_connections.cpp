#include "platform/net/http_refused_connections.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/net/http_listener.h"

namespace vgl {

namespace {

/// The id of the wake-up descriptor's events.
constexpr std::uint64_t kWakeId = 0;

/// The time as an HTTP date ("Tue, 15 Dec 2026 07:17:35 GMT").
std::string HttpDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    // strftime's names of days and months are the C locale's, which the program never changes.
    const std::size_t size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, size);
}

} // namespace

std::string HttpRefusalAnswer(std::string_view text, std::string_view retryAfterSeconds) {
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: ";
    answer += std::to_string(text.size());
    answer += "\r\nContent-Type: text/plain; charset=utf-8\r\nRetry-After: ";
    answer += retryAfterSeconds;
    answer += "\r\nDate: ";
    answer += HttpDate();
    answer += "\r\n\r\n";
    answer += text;
    return answer;
}

THttpRefusedConnections::THttpRefusedConnections(std::size_t bound, std::chrono::milliseconds linger,
                                                 std::size_t drainBytes)
    : FBound(std::max<std::size_t>(1, bound)), FLinger(linger), FDrainBytes(drainBytes) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &wake);
    FThread = std::thread([this] { Run(); });
}

THttpRefusedConnections::~THttpRefusedConnections() {
    {
        std::lock_guard guard(FLock);
        FEnding = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    FThread.join();
    for (auto& [id, kept] : FKept)
        ::close(kept.Fd);
    ::close(FWake);
    ::close(FEpoll);
}

void THttpRefusedConnections::Refuse(int fd, std::string_view answer) {
    // A socket just taken has room for a few hundred bytes: the write never waits.
    const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != ssize_t(answer.size())) {
        ::close(fd); // the client has gone already
        return;
    }
    ::shutdown(fd, SHUT_WR);
    std::lock_guard guard(FLock);
    if (FEnding) {
        ::close(fd);
        return;
    }
    // The oldest goes first: its answer has been out longest.
    while (FKept.size() >= FBound && !FOrder.empty()) {
        Close(FOrder.front());
        FOrder.pop_front();
    }
    const std::uint64_t id = FNextId++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = id;
    if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return;
    }
    FKept.emplace(id, TKept{fd, std::chrono::steady_clock::now() + FLinger, 0});
    FOrder.push_back(id);
    // The thread sleeps at most until the deadline of the oldest, which this one does not move.
    if (FKept.size() == 1) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    }
}

std::size_t THttpRefusedConnections::Count() {
    std::lock_guard guard(FLock);
    return FKept.size();
}

void THttpRefusedConnections::Close(std::uint64_t id) {
    const auto found = FKept.find(id);
    if (found == FKept.end())
        return;
    // Closing removes it from the epoll set.
    ::close(found->second.Fd);
    FKept.erase(found);
}

void THttpRefusedConnections::Run() {
    pthread_setname_np(pthread_self(), "http-refusals");
    epoll_event events[64];
    char scratch[16384];
    std::unique_lock guard(FLock);
    while (!FEnding) {
        // Until the deadline of the oldest kept socket; without one, until woken.
        int wait = -1;
        while (!FOrder.empty() && !FKept.contains(FOrder.front()))
            FOrder.pop_front();
        if (!FOrder.empty()) {
            const auto left = FKept.at(FOrder.front()).Deadline - std::chrono::steady_clock::now();
            wait = int(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, 60000));
        }
        guard.unlock();
        const int ready = epoll_wait(FEpoll, events, 64, wait);
        guard.lock();
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < std::max(ready, 0); ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(FWake, &count, sizeof count);
                continue;
            }
            const auto found = FKept.find(id);
            if (found == FKept.end())
                continue; // closed since
            TKept& kept = found->second;
            // What the client still sends is dropped; its close (or a reset, or enough bytes)
            // ends the wait.
            bool done = false;
            for (;;) {
                const ssize_t n = ::recv(kept.Fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (n > 0) {
                    kept.Drained += std::size_t(n);
                    if (kept.Drained < FDrainBytes)
                        continue;
                    done = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    done = true;
                } else if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (done)
                Close(id);
        }
        const auto now = std::chrono::steady_clock::now();
        while (!FOrder.empty()) {
            const auto found = FKept.find(FOrder.front());
            if (found != FKept.end() && found->second.Deadline > now)
                break;
            if (found != FKept.end())
                Close(found->first);
            FOrder.pop_front();
        }
    }
}

} // namespace vgl
