#include "report/foundation/gui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "tests/support/serving_thread.h"

namespace vgl {
namespace {

std::thread::id RanOn(const std::function<void(const TThreadMethod&)>& run) {
    std::thread::id id;
    run([&] { id = std::this_thread::get_id(); });
    return id;
}

TEST(RunInGuiThread, WorkerHandsOverToTheServingThread) {
    test::TServingThread loop;
    EXPECT_EQ(frxGuiThreadId(), loop.Id());
    std::thread::id ranOn, worker;
    bool returnedAfterRun = false;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        bool ran = false;
        RunInGuiThread([&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the worker waits meanwhile
            ran = true;
        });
        returnedAfterRun = ran;
    });
    t.join();
    EXPECT_EQ(ranOn, loop.Id());
    EXPECT_NE(ranOn, worker);
    EXPECT_TRUE(returnedAfterRun);
}

TEST(RunInGuiThread, FromTheServingThreadItRunsAtOnce) {
    test::TServingThread loop;
    std::thread::id outer, inner;
    std::thread t([&] {
        RunInGuiThread([&] {
            outer = std::this_thread::get_id();
            inner = RanOn(RunInGuiThread); // nested: already on the GUI thread, no hand-over
        });
    });
    t.join();
    EXPECT_EQ(outer, loop.Id());
    EXPECT_EQ(inner, loop.Id());
}

TEST(RunInGuiThread, WithoutALoopItRunsOnTheCaller) {
    ASSERT_FALSE(SynchronizeLoopThread());
    std::thread::id ranOn, caller;
    std::thread t([&] {
        caller = std::this_thread::get_id();
        ranOn = RanOn(RunInGuiThread);
    });
    t.join();
    EXPECT_EQ(ranOn, caller);
}

TEST(RunInGuiThread, UnassignedMethodDoesNothing) {
    // The loop runs nothing until released: a call that were handed over would wait for it.
    test::TServingThread loop(/*hold=*/true);
    auto fromWorker = std::async(std::launch::async, [] { RunInGuiThread(TThreadMethod()); });
    auto fromCaller = std::async(std::launch::async, [] { RunInGuiThread(nullptr); });
    EXPECT_EQ(fromWorker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fromCaller.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    loop.Release();
}

TEST(RunInGuiThread, ExceptionComesBackToTheCaller) {
    test::TServingThread loop;
    String message;
    std::thread::id raisedOn;
    std::thread t([&] {
        try {
            RunInGuiThread([&] {
                raisedOn = std::this_thread::get_id();
                throw EConvertError(u"bad value");
            });
        } catch (const EConvertError& e) {
            message = e.Message();
        }
    });
    t.join();
    EXPECT_EQ(raisedOn, loop.Id());
    EXPECT_EQ(message, u"bad value");
}

TEST(RunInGuiThread, StoppingTheLoopLeavesNoCallerWaiting) {
    std::vector<std::thread::id> ranOn(4), callers(4);
    {
        test::TServingThread loop(/*hold=*/true); // serves but runs nothing
        std::vector<std::thread> workers;
        for (size_t i = 0; i < 4; ++i)
            workers.emplace_back([&, i] {
                callers[i] = std::this_thread::get_id();
                ranOn[i] = RanOn(RunInGuiThread);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let them queue up
        StopSynchronizeLoop();
        for (std::thread& w : workers)
            w.join(); // would hang if a caller were left waiting
    }
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ranOn[i], callers[i]) << i;
}

TEST(Synchronize, LoopRules) {
    {
        test::TServingThread loop;
        // Only one thread serves, and only it may run the queue.
        EXPECT_THROW(StartSynchronizeLoop(), EInvalidOperation);
        EXPECT_THROW(CheckSynchronize(), EInvalidOperation);
    }
    EXPECT_FALSE(CheckSynchronize(1)); // no loop: nothing to run
    // Many callers at once all get their turn on the serving thread.
    test::TServingThread loop;
    std::atomic<int> onLoop{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < 25; ++k)
                Synchronize([&] {
                    if (std::this_thread::get_id() == loop.Id())
                        ++onLoop;
                });
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(onLoop.load(), 200);
}

} // namespace
} // namespace vgl
