#include "report/foundation/gui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_window.h"
#include "report/foundation/printers.h"
#include "tests/report/foundation/support/test_printers.h"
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

// ---- In a library: the private GUI thread -----------------------------------------------------

/// The engine as a library loaded by the test's thread, with the unit's start and end.
class LibraryGuiThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SynchronizeLoopThread());
        SetIsLibrary(true);
        SetMainGuiThread();
        InitializeGuiThread();
    }
    void TearDown() override {
        FinalizeGuiThread();
        SetIsLibrary(false);
    }
    /// The thread `method` ran on when a new worker handed it over.
    static std::thread::id FromWorker(const std::function<void(const TThreadMethod&)>& run) {
        std::thread::id id;
        std::thread([&] { id = RanOn(run); }).join();
        return id;
    }
};

TEST_F(LibraryGuiThread, WorkFromOtherThreadsRunsOnOnePrivateThread) {
    const std::thread::id loader = std::this_thread::get_id();
    ASSERT_TRUE(frxCurrentSynchronizer());
    EXPECT_TRUE(frxCurrentSynchronizer()->IsMain());
    // The loading thread is the GUI thread until another thread hands work over.
    EXPECT_EQ(RanOn(RunInGuiThread), loader);
    EXPECT_TRUE(frxCurrentSynchronizer()->IsMain());

    const std::thread::id gui = FromWorker(RunInGuiThread);
    EXPECT_NE(gui, loader);
    EXPECT_EQ(frxGuiThreadId(), gui);
    EXPECT_FALSE(frxCurrentSynchronizer()->IsMain());
    EXPECT_EQ(WindowThread(frxCurrentSynchronizer()->WindowHandle()), gui);
    // Every later caller reaches the same thread, the loading thread too; nested work runs at once.
    EXPECT_EQ(FromWorker(RunInGuiThread), gui);
    EXPECT_EQ(RanOn(RunInGuiThread), gui);
    std::thread::id inner;
    RunInGuiThread([&] { inner = RanOn(RunInGuiThread); });
    EXPECT_EQ(inner, gui);
    // A failure comes back to the caller; the thread serves on.
    EXPECT_THROW(RunInGuiThread([] { throw EConvertError(u"bad value"); }), EConvertError);
    EXPECT_EQ(RanOn(RunInGuiThread), gui);
    RunInGuiThread(nullptr);
}

TEST_F(LibraryGuiThread, ThePrinterListIsMadeOnTheGuiThread) {
    test::TTestPrinters printers; // the list is made anew on its next use
    std::vector<std::thread::id> madeOn;
    std::mutex lock;
    TfrxPrinterFactory testFactory = SetPrinterFactory(nullptr);
    SetPrinterFactory([&](const String& name, const String& port, std::shared_ptr<TPrintSource> source) {
        std::lock_guard guard(lock);
        madeOn.push_back(std::this_thread::get_id());
        return testFactory(name, port, std::move(source));
    });
    int count = 0;
    std::thread([&] { count = frxPrintersInstance().Count(); }).join();
    SetPrinterFactory(std::move(testFactory));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(madeOn.size(), 2u);
    EXPECT_EQ(madeOn[0], frxGuiThreadId());
    EXPECT_EQ(madeOn[1], frxGuiThreadId());
    EXPECT_NE(frxGuiThreadId(), std::this_thread::get_id());
}

TEST_F(LibraryGuiThread, AMessageHandedOnReachesItsWindowFromTheGuiThread) {
    FromWorker(RunInGuiThread); // the private thread runs
    std::thread::id answeredOn;
    HWND target = 0;
    RunInGuiThread([&] {
        target = AllocateHWnd([&](TMessage& m) {
            answeredOn = std::this_thread::get_id();
            m.Result = LRESULT(m.Msg + m.WParam + m.LParam);
        });
    });
    TfrxSendMessageRecord record{WM_USER + 7, 20, 300, 0};
    std::thread([&] {
        SendMessage(frxCurrentSynchronizer()->WindowHandle(), FRX_SEND_MESSAGE, reinterpret_cast<WPARAM>(&record),
                    LPARAM(target));
    }).join();
    EXPECT_EQ(record.Result, std::int32_t(WM_USER + 7 + 20 + 300));
    EXPECT_EQ(answeredOn, frxGuiThreadId());
    // Any other message gets the default answer.
    EXPECT_EQ(SendMessage(frxCurrentSynchronizer()->WindowHandle(), WM_USER + 1), 0);
    RunInGuiThread([&] { DeallocateHWnd(target); });
}

TEST_F(LibraryGuiThread, TheUnitEndStopsTheThreadAndLeavesNoWorkBehind) {
    FromWorker(RunInGuiThread);
    const HWND window = frxCurrentSynchronizer()->WindowHandle();
    // Workers hand work over while the unit ends: every call runs its work once and returns.
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0}, returned{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            while (!stop.load()) {
                RunInGuiThread([&] { ++ran; });
                ++returned;
            }
        });
    while (returned.load() < 20)
        std::this_thread::yield();
    FinalizeGuiThread();
    EXPECT_FALSE(IsWindow(window));
    stop.store(true);
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(ran.load(), returned.load());
    // The workers may have started a new thread meanwhile (it is still a library); the unit end
    // stops that one too, and the next hand-over starts another.
    FinalizeGuiThread();
    EXPECT_EQ(frxGuiThreadId(), std::this_thread::get_id());
    EXPECT_FALSE(frxCurrentSynchronizer());
    const std::thread::id next = FromWorker(RunInGuiThread);
    EXPECT_NE(next, std::this_thread::get_id());
    EXPECT_EQ(frxGuiThreadId(), next);
}

TEST_F(LibraryGuiThread, WorkRunningWhileTheUnitEndsFinishesItsNestedWork) {
    std::promise<void> started;
    std::thread::id outer, inner;
    std::thread worker([&] {
        RunInGuiThread([&] {
            outer = std::this_thread::get_id();
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the unit end waits meanwhile
            inner = RanOn(RunInGuiThread);
        });
    });
    started.get_future().wait();
    FinalizeGuiThread(); // waits for the thread, which must not wait for the unit end in turn
    worker.join();
    EXPECT_EQ(inner, outer);
    EXPECT_NE(outer, std::this_thread::get_id());
}

TEST(ProgramGuiThread, NoPrivateThreadStartsOutsideALibrary) {
    ASSERT_FALSE(IsLibrary());
    std::thread::id caller, ranOn;
    std::thread([&] {
        caller = std::this_thread::get_id();
        ranOn = RanOn(RunInGuiThread);
    }).join();
    EXPECT_EQ(ranOn, caller);
    EXPECT_FALSE(frxCurrentSynchronizer());
}

} // namespace
} // namespace vgl
