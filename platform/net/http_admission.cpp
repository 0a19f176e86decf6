/*
 * Admits requests under a cap and makes the rest wait in a FIFO line for a freed place until a
 * fixed deadline. Enter, TryEnter and Leave change the count and the line under FLock. A watcher
 * thread, started only when waiting is allowed, refuses waiters whose deadline has passed. Every
 * decision about a waiter reaches FDecided outside the lock.
 */
#include "platform/net/http_admission.h"

#include <vector>

namespace vgl {

THttpAdmission::THttpAdmission(unsigned cap, std::chrono::milliseconds wait, TDecided decided)
    : FCap(cap), FWait(wait), FDecided(std::move(decided)) {
    // With no wait allowed Enter never queues, so no watcher thread is needed and FWatch stays
    // unjoinable.
    if (FWait.count() > 0)
        FWatch = std::thread([this] { Watch(); });
}

THttpAdmission::~THttpAdmission() {
    // Close runs first so that waiters still in line get their refusal before the watcher stops.
    Close();
    {
        std::lock_guard guard(FLock);
        FEnding = true;
        FChanged.notify_all();
    }
    if (FWatch.joinable())
        FWatch.join();
}

bool THttpAdmission::TryEnter() {
    std::lock_guard guard(FLock);
    // A non-empty line refuses even when a place is free, so a caller cannot overtake those
    // already waiting.
    if (FInWork >= FCap || !FLine.empty())
        return false;
    ++FInWork;
    return true;
}

THttpAdmission::TEntry THttpAdmission::Enter(void* waiter) {
    std::lock_guard guard(FLock);
    if (FInWork < FCap && FLine.empty()) {
        ++FInWork;
        return TEntry::Admitted;
    }
    if (FClosed || FWait.count() <= 0)
        return TEntry::Refused;
    FLine.push_back({waiter, std::chrono::steady_clock::now() + FWait});
    FChanged.notify_all();
    return TEntry::Waiting;
}

void THttpAdmission::Leave() {
    void* next = nullptr;
    {
        std::lock_guard guard(FLock);
        if (!FLine.empty()) {
            // FInWork is left unchanged because the place moves to the waiter: with cap 2 and 2 in
            // work, a Leave with one waiter keeps 2 in work.
            next = FLine.front().Waiter; // the place passes on
            FLine.pop_front();
        } else if (FInWork > 0) {
            --FInWork;
        }
    }
    if (next != nullptr)
        FDecided(next, true);
}

void THttpAdmission::Close() {
    std::deque<TWaiter> refused;
    {
        std::lock_guard guard(FLock);
        FClosed = true;
        // The line is swapped out under the lock and refused after it is released, so FDecided
        // runs unlocked.
        refused.swap(FLine);
    }
    for (const TWaiter& waiter : refused)
        FDecided(waiter.Waiter, false);
}

unsigned THttpAdmission::InWork() {
    std::lock_guard guard(FLock);
    return FInWork;
}

void THttpAdmission::Watch() {
    std::unique_lock guard(FLock);
    while (!FEnding) {
        if (FLine.empty()) {
            FChanged.wait(guard);
            continue;
        }
        // Every wait has the same length, so the line is in the order of its deadlines.
        const auto deadline = FLine.front().Deadline;
        // An early wake means the line changed (or ending was set), so the front is read again.
        if (FChanged.wait_until(guard, deadline) != std::cv_status::timeout)
            continue;
        std::vector<void*> refused;
        const auto now = std::chrono::steady_clock::now();
        while (!FLine.empty() && FLine.front().Deadline <= now) {
            refused.push_back(FLine.front().Waiter);
            FLine.pop_front();
        }
        // FLock is released so FDecided can call back into this object without deadlocking on it.
        guard.unlock();
        for (void* waiter : refused)
            FDecided(waiter, false);
        guard.lock();
    }
}

} // namespace vgl
