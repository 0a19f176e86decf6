// Message windows: a sent message is answered on the window's own thread while the sender
// waits, posted messages come out in order, and a window that goes, or whose thread ends, leaves
// no sender waiting.

#include "platform/rtl/message_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

/// A thread that owns one window and answers its messages until WM_QUIT; the window's method
/// records the thread and answers Msg + WParam, raising for message 99.
class TWindowThread {
public:
    TWindowThread() {
        std::promise<HWND> made;
        FThread = std::thread([this, &made] {
            FId = std::this_thread::get_id();
            made.set_value(AllocateHWnd([this](TMessage& m) {
                if (m.Msg == 99)
                    throw EConvertError(u"refused");
                FAnsweredOn = std::this_thread::get_id();
                m.Result = LRESULT(m.Msg + m.WParam);
            }));
            TMsg msg;
            for (;;) {
                if (!PeekMessage(msg)) {
                    WaitMessage();
                    continue;
                }
                if (msg.message == WM_QUIT)
                    break;
                Posted.push_back(msg.message);
                DispatchMessage(msg);
            }
        });
        Window = made.get_future().get();
    }
    ~TWindowThread() { Join(); }
    /// Ends the thread (WM_QUIT).
    void Join() {
        if (!FThread.joinable())
            return;
        PostMessage(Window, WM_QUIT);
        FThread.join();
    }
    std::thread::id Id() const { return FId; }
    std::thread::id AnsweredOn() const { return FAnsweredOn; }

    HWND Window = 0;
    std::vector<UINT> Posted; // read after Join

private:
    std::thread FThread;
    std::thread::id FId;
    std::atomic<std::thread::id> FAnsweredOn;
};

TEST(MessageWindow, ASentMessageIsAnsweredOnItsThreadAndTheSenderWaits) {
    TWindowThread owner;
    EXPECT_TRUE(IsWindow(owner.Window));
    EXPECT_EQ(WindowThread(owner.Window), owner.Id());
    EXPECT_EQ(SendMessage(owner.Window, WM_USER, 5), LRESULT(WM_USER + 5));
    EXPECT_EQ(owner.AnsweredOn(), owner.Id());
    // The method's failure comes back to the sender; the window answers on.
    EXPECT_THROW(SendMessage(owner.Window, 99), EConvertError);
    EXPECT_EQ(SendMessage(owner.Window, 1, 1), 2);
    // On the window's own thread a message is answered at once.
    std::thread::id self;
    const HWND mine = AllocateHWnd([&](TMessage& m) {
        self = std::this_thread::get_id();
        m.Result = 7;
    });
    EXPECT_EQ(SendMessage(mine, 1), 7);
    EXPECT_EQ(self, std::this_thread::get_id());
    DeallocateHWnd(mine);
    EXPECT_FALSE(IsWindow(mine));
    EXPECT_EQ(SendMessage(mine, 1), 0);
    EXPECT_FALSE(PostMessage(mine, 1));
    EXPECT_THROW(AllocateHWnd(nullptr), EInvalidOperation);
}

TEST(MessageWindow, PostedMessagesComeOutInOrderAfterTheSentOnes) {
    TWindowThread owner;
    for (UINT m : {10u, 11u, 12u})
        EXPECT_TRUE(PostMessage(owner.Window, m));
    EXPECT_EQ(SendMessage(owner.Window, 3, 4), 7);
    owner.Join();
    EXPECT_EQ(owner.Posted, (std::vector<UINT>{10, 11, 12}));
}

TEST(MessageWindow, NoSenderWaitsForAWindowThatGoes) {
    // A thread that made a window and answers nothing: senders wait until the window is freed,
    // then get 0.
    std::promise<HWND> made;
    std::promise<void> release;
    std::thread silent([&] {
        made.set_value(AllocateHWnd([](TMessage& m) { m.Result = 1; }));
        release.get_future().wait();
    });
    const HWND window = made.get_future().get();
    auto first = std::async(std::launch::async, [&] { return SendMessage(window, WM_USER); });
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    DeallocateHWnd(window);
    EXPECT_EQ(first.get(), 0);
    // The end of a thread frees the windows it made.
    std::promise<HWND> madeLater;
    std::thread ending([&] { madeLater.set_value(AllocateHWnd([](TMessage& m) { m.Result = 1; })); });
    const HWND gone = madeLater.get_future().get();
    ending.join();
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(SendMessage(gone, WM_USER), 0);
    release.set_value();
    silent.join();
}

TEST(MessageWindow, TwoThreadsSendingToEachOtherDoNotWaitForEver) {
    // The relay's window sends to a window of this thread while this thread waits for the relay:
    // the waiting sender answers it meanwhile.
    std::thread::id answeredOn;
    const HWND mine = AllocateHWnd([&](TMessage& m) {
        answeredOn = std::this_thread::get_id();
        m.Result = 40;
    });
    std::promise<HWND> relayMade;
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        relayMade.set_value(AllocateHWnd([&](TMessage& m) { m.Result = SendMessage(mine, 1) + 2; }));
        TMsg msg;
        while (!stop.load())
            if (!PeekMessage(msg))
                WaitMessage(10);
    });
    const HWND relayWindow = relayMade.get_future().get();
    EXPECT_EQ(SendMessage(relayWindow, 1), 42);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    stop.store(true);
    relay.join();
    DeallocateHWnd(mine);
}

} // namespace
} // namespace vgl
