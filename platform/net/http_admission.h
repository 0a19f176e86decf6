#pragma once
// The HTTP listener's admission of requests into work (used by platform/net only): at most a cap
// of requests in work; a request past it waits in line, first come first served, until a request
// in work ends (it is admitted) or its wait is over (it is refused).
//
// Refusing at once invites a client that retries at once to come straight back, and under
// overload the refusals then take the processor from the work: waiting a little lets the place
// that frees go to a request that has come already, and a refused client comes back less often.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vgl {

class THttpAdmission {
public:
    /// Called once for every request that waited, on the thread that decided: admitted (it now
    /// counts in work) or refused.
    using TDecided = std::function<void(void* waiter, bool admitted)>;

    THttpAdmission(unsigned cap, std::chrono::milliseconds wait, TDecided decided);
    /// Refuses whoever still waits.
    ~THttpAdmission();
    THttpAdmission(const THttpAdmission&) = delete;
    THttpAdmission& operator=(const THttpAdmission&) = delete;

    /// Admits the request when there is a place; false otherwise (nothing is recorded).
    bool TryEnter();
    enum class TEntry { Admitted, Waiting, Refused };
    /// Admits the request when there is a place, else queues the waiter (Decided follows later,
    /// from another thread) or refuses it at once when no wait is allowed or Close was called.
    TEntry Enter(void* waiter);
    /// A request in work has ended: its place goes to the first waiter.
    void Leave();
    /// Refuses every waiter and every later request that finds no place.
    void Close();
    /// Requests in work.
    unsigned InWork();

private:
    void Watch();

    struct TWaiter {
        void* Waiter;
        std::chrono::steady_clock::time_point Deadline;
    };
    const unsigned FCap;
    const std::chrono::milliseconds FWait;
    const TDecided FDecided;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TWaiter> FLine;
    unsigned FInWork = 0;
    bool FClosed = false;
    bool FEnding = false;
    std::thread FWatch;
};

} // namespace vgl
