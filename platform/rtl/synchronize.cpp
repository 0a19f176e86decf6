#include "platform/rtl/synchronize.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/rtl/exceptions.h"

namespace vgl {

namespace {

/// One waiting call of Synchronize; it lives on the caller's stack until the caller wakes.
struct TSyncRequest {
    enum TState { Queued, Running, Done, HandedBack };
    const TThreadMethod* Method = nullptr;
    TState State = Queued;
    std::exception_ptr Error;
};

/// One piece of waiting work: a call of Synchronize (Request) or a method of Queue (Queued).
struct TSyncEntry {
    TSyncRequest* Request = nullptr;
    TThreadMethod Queued;
};

struct TSyncQueue {
    std::mutex Mutex;
    /// Told when work arrives, when a request is done or handed back, and when the loop stops.
    std::condition_variable Changed;
    std::optional<std::thread::id> Server;
    std::deque<TSyncEntry> Waiting;
    /// Threads running the methods of Queue left behind by StopSynchronizeLoop; while one does,
    /// new methods of Queue join them instead of running before them.
    int Draining = 0;
};

TSyncQueue& SyncQueue() {
    static TSyncQueue queue;
    return queue;
}

} // namespace

void StartSynchronizeLoop() {
    TSyncQueue& q = SyncQueue();
    std::lock_guard lock(q.Mutex);
    if (q.Server && *q.Server != std::this_thread::get_id())
        throw EInvalidOperation(u"Another thread already serves the synchronize queue");
    q.Server = std::this_thread::get_id();
}

void StopSynchronizeLoop() {
    TSyncQueue& q = SyncQueue();
    std::unique_lock lock(q.Mutex);
    if (!q.Server)
        return;
    q.Server.reset();
    std::deque<TSyncEntry> queued;
    for (TSyncEntry& entry : q.Waiting) {
        if (entry.Request)
            entry.Request->State = TSyncRequest::HandedBack;
        else
            queued.push_back(std::move(entry));
    }
    q.Waiting = std::move(queued);
    q.Changed.notify_all();
    // Nobody serves any more: the handed-over methods run here. A thread that starts serving
    // meanwhile takes what is left.
    ++q.Draining;
    while (!q.Server && !q.Waiting.empty()) {
        TThreadMethod method = std::move(q.Waiting.front().Queued);
        q.Waiting.pop_front();
        lock.unlock();
        try {
            method();
        } catch (...) {
            // Nobody waits for a handed-over method: its failure has no one to go to.
        }
        lock.lock();
    }
    --q.Draining;
}

std::optional<std::thread::id> SynchronizeLoopThread() {
    TSyncQueue& q = SyncQueue();
    std::lock_guard lock(q.Mutex);
    return q.Server;
}

void Synchronize(const TThreadMethod& method) {
    if (!method)
        return;
    TSyncQueue& q = SyncQueue();
    TSyncRequest request;
    request.Method = &method;
    {
        std::unique_lock lock(q.Mutex);
        if (!q.Server || *q.Server == std::this_thread::get_id()) {
            lock.unlock();
            method();
            return;
        }
        q.Waiting.push_back(TSyncEntry{&request, {}});
        q.Changed.notify_all();
        q.Changed.wait(
            lock, [&] { return request.State == TSyncRequest::Done || request.State == TSyncRequest::HandedBack; });
    }
    if (request.State == TSyncRequest::HandedBack)
        method(); // the loop stopped before it came to this call
    else if (request.Error)
        std::rethrow_exception(request.Error);
}

void Queue(TThreadMethod method) {
    if (!method)
        return;
    TSyncQueue& q = SyncQueue();
    {
        std::lock_guard lock(q.Mutex);
        const bool served = q.Server && *q.Server != std::this_thread::get_id();
        if (served || (!q.Server && q.Draining > 0)) {
            q.Waiting.push_back(TSyncEntry{nullptr, std::move(method)});
            q.Changed.notify_all();
            return;
        }
    }
    method();
}

bool CheckSynchronize(unsigned timeoutMs) {
    TSyncQueue& q = SyncQueue();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(q.Mutex);
    if (q.Server && *q.Server != self)
        throw EInvalidOperation(u"CheckSynchronize called on a thread that does not serve the queue");
    auto ready = [&] { return !q.Waiting.empty() || q.Server != self; };
    if (!ready() && timeoutMs > 0) {
        if (timeoutMs == INFINITE)
            q.Changed.wait(lock, ready);
        else
            q.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    // Only what waits now: callers that keep adding work cannot hold the loop here.
    size_t count = q.Waiting.size();
    bool ran = false;
    while (count-- > 0 && !q.Waiting.empty() && q.Server == self) {
        TSyncEntry entry = std::move(q.Waiting.front());
        q.Waiting.pop_front();
        ran = true;
        if (!entry.Request) {
            lock.unlock();
            entry.Queued(); // its exception leaves here; nobody else waits for it
            lock.lock();
            continue;
        }
        TSyncRequest* request = entry.Request;
        request->State = TSyncRequest::Running;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*request->Method)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        request->Error = error;
        request->State = TSyncRequest::Done;
        q.Changed.notify_all();
    }
    return ran;
}

} // namespace vgl
