#pragma once
// A thread that serves the process's synchronize queue (the GUI queue) as a host's main loop
// does, for tests of work handed over to it.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/rtl/synchronize.h"

namespace vgl::test {

/// Serves the queue until destroyed. With `hold` set it takes the serving role at once but runs
/// nothing until Release, so a hand-over waits.
class TServingThread {
public:
    explicit TServingThread(bool hold = false) : FHold(hold) {
        std::promise<void> started;
        FThread = std::thread([this, &started] {
            StartSynchronizeLoop();
            started.set_value();
            while (!FStop.load()) {
                if (FHold.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                else
                    CheckSynchronize(5);
            }
            StopSynchronizeLoop();
        });
        started.get_future().wait();
    }
    ~TServingThread() {
        FStop.store(true);
        FThread.join();
    }
    TServingThread(const TServingThread&) = delete;
    TServingThread& operator=(const TServingThread&) = delete;

    std::thread::id Id() const { return FThread.get_id(); }
    void Release() { FHold.store(false); }

private:
    std::atomic<bool> FHold;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace vgl::test
