// Queue: the non-waiting hand-over to the thread that serves the runtime's queue.

#include "platform/rtl/synchronize.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sync.h"

namespace vgl {
namespace {

// Records which method ran on which thread, in order.
struct RunLog {
    // Guards Runs, because methods run on the serving thread append while the test thread reads
    // the log.
    std::mutex Lock;
    std::vector<std::pair<int, std::thread::id>> Runs;
    // Returns a method that records its id together with the thread it ran on. The lambda captures
    // this, so the RunLog must outlive every queued call.
    TThreadMethod Method(int id) {
        return [this, id] {
            std::lock_guard guard(Lock);
            Runs.emplace_back(id, std::this_thread::get_id());
        };
    }
    // Copies only the ids under the lock, so a test can compare run order while other threads may
    // still append.
    std::vector<int> Ids() {
        std::lock_guard guard(Lock);
        std::vector<int> ids;
        for (const auto& run : Runs)
            ids.push_back(run.first);
        return ids;
    }
};

TEST(Queue, RunsAtOnceWhenNoThreadServesOrOnTheServingThread) {
    RunLog log;
    // No loop has been started yet, so Queue runs the method at once on the calling thread.
    Queue(log.Method(1));
    ASSERT_EQ(log.Ids(), std::vector<int>{1});
    EXPECT_EQ(log.Runs[0].second, std::this_thread::get_id());

    StartSynchronizeLoop();
    // Stops the loop on every exit path, a failed ASSERT included, so later tests start with no
    // serving thread.
    TScopeExit stop([] { StopSynchronizeLoop(); });
    Queue(log.Method(2)); // the serving thread itself
    EXPECT_EQ(log.Ids(), (std::vector<int>{1, 2}));
    // Returns false because method 2 already ran inline and nothing is left waiting.
    EXPECT_FALSE(CheckSynchronize(0));
    Queue(TThreadMethod()); // unassigned: nothing
}

TEST(Queue, DoesNotWaitAndRunsOnTheServingThreadInOrderWithSynchronize) {
    RunLog log;
    StartSynchronizeLoop();
    TScopeExit stop([] { StopSynchronizeLoop(); });
    TEvent queued;
    std::thread worker([&] {
        Queue(log.Method(1));
        Queue(log.Method(2));
        queued.SetEvent(); // reached while nobody serves
        Synchronize(log.Method(3));
        Queue(log.Method(4));
    });
    // Queue returned without anyone serving, so queued is set while the log is still empty.
    ASSERT_EQ(queued.WaitFor(10000), wrSignaled);
    EXPECT_TRUE(log.Ids().empty());
    // Serves in 10 ms slices until all four methods have run, for at most 1000 rounds. The worker
    // reaches method 4 only after Synchronize for method 3 has returned.
    for (int i = 0; i < 1000 && log.Ids().size() < 4; ++i)
        CheckSynchronize(10);
    worker.join();
    EXPECT_EQ(log.Ids(), (std::vector<int>{1, 2, 3, 4}));
    for (const auto& run : log.Runs)
        EXPECT_EQ(run.second, std::this_thread::get_id()) << "method " << run.first;
}

TEST(Queue, FailureLeavesCheckSynchronizeAndTheRestWaits) {
    RunLog log;
    StartSynchronizeLoop();
    TScopeExit stop([] { StopSynchronizeLoop(); });
    std::thread([&] {
        Queue([] { throw EInvalidOperation(u"queued failure"); });
        Queue(log.Method(2));
    }).join();
    // The throwing method escapes from CheckSynchronize, and method 2 stays queued for the next
    // call.
    EXPECT_THROW(CheckSynchronize(0), EInvalidOperation);
    EXPECT_TRUE(log.Ids().empty());
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(log.Ids(), std::vector<int>{2});
}

TEST(Queue, StoppingRunsWhatIsLeftOnTheStoppingThread) {
    RunLog log;
    StartSynchronizeLoop();
    std::thread([&] {
        Queue(log.Method(1));
        Queue([] { throw std::runtime_error("dropped"); });
        Queue(log.Method(3));
    }).join();
    // Stopping from another thread runs the leftovers on that thread. The throwing method is
    // dropped, and 1 and 3 still run in order.
    std::thread stopper([] { StopSynchronizeLoop(); });
    const std::thread::id stopperId = stopper.get_id();
    stopper.join();
    EXPECT_EQ(log.Ids(), (std::vector<int>{1, 3}));
    for (const auto& run : log.Runs)
        EXPECT_EQ(run.second, stopperId);
    EXPECT_EQ(SynchronizeLoopThread(), std::nullopt);
}

} // namespace
} // namespace vgl
