#include "platform/net/http_workers.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

// FreeAfterAnswer, AfterAnswer and HandlerClientGone, defined here, are the listener's.
#include "platform/net/http_listener.h"
#include "platform/net/http_message.h"

namespace vgl {

namespace {

/// What the handler running on this thread left to be freed after its answer (FreeAfterAnswer);
/// none outside a handler.
thread_local std::vector<std::shared_ptr<void>>* LeftForAfterAnswer = nullptr;

/// What the handler running on this thread asked to be done after its answer (AfterAnswer); none
/// outside a handler.
thread_local std::vector<std::function<void()>>* WorkAfterAnswer = nullptr;

/// Raised when nobody waits for the answer of the handler running on this thread any more
/// (HandlerClientGone); none outside a handler.
thread_local const std::atomic<bool>* CurrentClientGone = nullptr;

} // namespace

void THttpWorkCount::Begin() {
    std::lock_guard guard(FLock);
    ++FCount;
}

void THttpWorkCount::End() {
    std::lock_guard guard(FLock);
    if (--FCount == 0)
        FNone.notify_all();
}

void THttpWorkCount::WaitForNone() {
    std::unique_lock guard(FLock);
    FNone.wait(guard, [&] { return FCount == 0; });
}

thread_local THttpWorkers::TWorker* THttpWorkers::CurrentWorker = nullptr;

THttpWorkers::THttpWorkers(unsigned limit) : FLimit(std::max(1u, limit)) {}

THttpWorkers::~THttpWorkers() {
    Stop();
}

void THttpWorkers::Post(std::function<void()> work) {
    std::unique_lock guard(FLock);
    if (!FIdle.empty()) {
        TWorker* worker = FIdle.back();
        FIdle.pop_back();
        worker->Work = std::move(work);
        // Woken once the lock is free: woken under it, the worker would wake only to wait for the
        // lock, and sleep and wake a second time. The worker lives until Stop, which runs only
        // once no work is under way.
        guard.unlock();
        worker->Wake.notify_one();
        return;
    }
    // A worker that is only finishing (its answer has gone) takes the work in a moment, on warm
    // caches; a new worker would start cold.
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

void THttpWorkers::Finishing() {
    if (CurrentWorker == nullptr || CurrentWorker->Finishing)
        return;
    std::lock_guard guard(FLock);
    CurrentWorker->Finishing = true;
    ++FFinishing;
}

void THttpWorkers::EndWhenIdle() {
    std::lock_guard guard(FLock);
    FStopping = true;
    for (TWorker* worker : FIdle)
        worker->Wake.notify_one();
}

void THttpWorkers::Stop() {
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

void THttpWorkers::Serve(TWorker& self) {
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

THttpHandlerScope::THttpHandlerScope(std::vector<std::shared_ptr<void>>& left, std::vector<std::function<void()>>& work,
                                     const std::atomic<bool>& clientGone) {
    LeftForAfterAnswer = &left;
    WorkAfterAnswer = &work;
    CurrentClientGone = &clientGone;
}

THttpHandlerScope::~THttpHandlerScope() {
    LeftForAfterAnswer = nullptr;
    WorkAfterAnswer = nullptr;
    CurrentClientGone = nullptr;
}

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

} // namespace vgl
