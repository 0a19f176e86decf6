#pragma once
// The HTTP listener's workers (used by platform/net only): the threads that run the handler, and
// what a handler's thread knows of its request while the handler runs (FreeAfterAnswer,
// AfterAnswer and HandlerClientGone in http_listener.h).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vgl {

/// A count of work under way that one can wait to reach zero.
class THttpWorkCount {
public:
    void Begin();
    void End();
    void WaitForNone();

private:
    std::mutex FLock;
    std::condition_variable FNone;
    unsigned FCount = 0;
};

/// Threads that run handlers, started as they are needed (at most the limit) and kept until Stop.
/// Work goes to the worker that went idle last: its processor caches, its stack and the heap the
/// allocator keeps for it (a label allocates and frees some 20 MB) are the warmest. One wake-up
/// shared by all idle workers handed requests that came one after another round the workers in
/// turn, each on the memory of the worker idle longest.
class THttpWorkers {
public:
    explicit THttpWorkers(unsigned limit);
    THttpWorkers(const THttpWorkers&) = delete;
    THttpWorkers& operator=(const THttpWorkers&) = delete;
    ~THttpWorkers();

    /// Hands the work to the worker idle last, else starts a worker for it (up to the limit),
    /// else queues it for the next worker that is free. Raises EHttpListenerError when no worker
    /// runs and none can be started.
    void Post(std::function<void()> work);

    /// Said by work running on a worker when what is left of it is short (the answer is out, what
    /// the handler left is being freed): until it ends, new work waits for this worker instead of
    /// starting another. Nothing on a thread that is no worker.
    void Finishing();

    /// Lets every worker end once the work queued has run, without waiting for them (the
    /// destructor does).
    void EndWhenIdle();

    /// Ends the workers once the work queued has run.
    void Stop();

private:
    struct TWorker {
        std::thread Thread;
        std::condition_variable Wake;
        /// Work handed to this worker; empty while it has none.
        std::function<void()> Work;
        /// Its work said it is finishing (counted in FFinishing).
        bool Finishing = false;
    };

    /// The worker running on this thread, if any.
    static thread_local TWorker* CurrentWorker;

    void Serve(TWorker& self);

    const unsigned FLimit;
    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    /// Idle workers, the one idle last at the back.
    std::vector<TWorker*> FIdle;
    /// Workers whose work said it is finishing.
    std::size_t FFinishing = 0;
    bool FStopping = false;
};

/// While it lives, the handler running on this thread has its request's context: what it leaves
/// to be freed after its answer (FreeAfterAnswer) goes to `left`, the work it asks for then
/// (AfterAnswer) to `work`, and HandlerClientGone reads `clientGone`.
class THttpHandlerScope {
public:
    THttpHandlerScope(std::vector<std::shared_ptr<void>>& left, std::vector<std::function<void()>>& work,
                      const std::atomic<bool>& clientGone);
    ~THttpHandlerScope();
    THttpHandlerScope(const THttpHandlerScope&) = delete;
    THttpHandlerScope& operator=(const THttpHandlerScope&) = delete;
};

} // namespace vgl
