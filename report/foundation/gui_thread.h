#pragma once
// The engine's GUI thread: work that must run on the thread owning the application's windows
// (the printer list, window handles of dialog forms) goes through RunInGuiThread.
//
// In a program (the default) no private GUI thread is started: the work is handed to the thread
// that serves the host's loop (Synchronize), or called directly while no loop runs. When the
// engine runs inside a library whose host serves no loop (IsLibrary), the first hand-over from a
// thread other than the one that loaded the library starts a private GUI thread with its own
// message loop, and work reaches it through that thread's synchronizer window
// (platform/rtl/message_window.h): SendMessage waits until the work has run there.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/rtl/message_window.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/thread.h"

namespace vgl {

/// The engine runs inside a library whose host has no application loop (false in a program,
/// the default). Set before InitializeReportFoundation.
bool IsLibrary();
void SetIsLibrary(bool value);

/// The synchronizer window's messages. FRX_RUN_METHOD: WParam points to the TThreadMethod to run.
/// FRX_SEND_MESSAGE: WParam points to a TfrxSendMessageRecord and LParam is the target window;
/// the message of the record is sent to it from the synchronizer's thread and its answer kept
/// in the record.
constexpr UINT FRX_RUN_METHOD = WM_USER + 250;   // 1274
constexpr UINT FRX_SEND_MESSAGE = WM_USER + 251; // 1275

/// A message handed on by FRX_SEND_MESSAGE: four 32-bit values.
struct TfrxSendMessageRecord {
    std::uint32_t Msg = 0;
    std::uint32_t WParam = 0;
    std::int32_t LParam = 0;
    std::int32_t Result = 0;
};

/// A hidden window of the thread that makes it, answering the two messages above (any other
/// message gets DefWindowProc). The one made at the start of a library is the main one.
class TfrxThreadSynchronizer {
public:
    explicit TfrxThreadSynchronizer(bool isMain = false);
    ~TfrxThreadSynchronizer();
    TfrxThreadSynchronizer(const TfrxThreadSynchronizer&) = delete;
    TfrxThreadSynchronizer& operator=(const TfrxThreadSynchronizer&) = delete;

    HWND WindowHandle() const { return FWindowHandle; }
    bool IsMain() const { return FIsMain; }

private:
    void WndProc(TMessage& message);

    HWND FWindowHandle = 0;
    bool FIsMain = false;
};

/// The private GUI thread of a library: it makes its synchronizer, publishes it as the current
/// one, becomes the engine's GUI thread, sets the ready event and runs its message loop until it
/// is terminated, gets WM_QUIT or loses its window. At the end the current synchronizer is none
/// again and the GUI thread is the main thread again.
class TfrxGuiThread : public TThread {
public:
    /// `ready` is set once the thread's synchronizer is published (or could not be made).
    explicit TfrxGuiThread(std::shared_ptr<TEvent> ready) : FReady(std::move(ready)) {}
    /// Terminate, WM_QUIT to its window, then waits for the thread.
    ~TfrxGuiThread() override;
    String ClassName() const override { return u"TfrxGuiThread"; }

protected:
    void Execute() override;

private:
    std::shared_ptr<TEvent> FReady; // shared: a starter that gave up waiting no longer holds it
    std::shared_ptr<TfrxThreadSynchronizer> FSynchronizer;
    std::atomic<HWND> FWindow{0};
    std::atomic<std::thread::id> FThreadId;
};

/// The engine's GUI thread: the private GUI thread while one runs, else the thread serving the
/// host's loop while one does, else the main thread (the thread that started the report
/// foundation; the first caller before that).
std::thread::id frxGuiThreadId();
/// Records the calling thread as the main thread (called by InitializeReportFoundation).
void SetMainGuiThread();
/// The current synchronizer: none at first; in a library the main one, then the private GUI
/// thread's while it runs.
std::shared_ptr<TfrxThreadSynchronizer> frxCurrentSynchronizer();

/// Starts the private GUI thread, unless it runs already, a thread serves the host's loop, the
/// engine is not in a library, or the caller is the GUI thread: the main synchronizer is freed,
/// the thread started, and the call waits until it is ready (at most 100 s). One thread at a
/// time starts it.
void StartGuiThread();

/// Runs `method` on the GUI thread and returns when it has run; its exception is raised again
/// in the caller. StartGuiThread first; an unassigned method does nothing. With the private
/// thread's synchronizer the method is sent to its window; else, with a thread serving the
/// host's loop, it is handed to that thread (Synchronize); else, and from the GUI thread itself,
/// it is called directly. A synchronizer that goes before it ran the method leaves the method to
/// those other ways. The main synchronizer takes work only from its own thread (where it is a
/// direct call): its thread runs no message loop here, so work sent to it would wait for ever.
void RunInGuiThread(const TThreadMethod& method);

/// Unit start: in a library, the main synchronizer is made on the calling thread.
void InitializeGuiThread();
/// Unit end: the private GUI thread is stopped and freed, then the synchronizer.
void FinalizeGuiThread();

} // namespace vgl
