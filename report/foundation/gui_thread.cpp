#include "report/foundation/gui_thread.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

/// How long StartGuiThread waits for the new thread to be ready.
constexpr unsigned kGuiThreadReadyMs = 100000;

std::atomic<bool>& LibraryFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<std::thread::id>& MainThread() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

struct TGuiThreadState {
    std::mutex Mutex; // the current synchronizer and the private thread's id
    std::shared_ptr<TfrxThreadSynchronizer> Current;
    std::optional<std::thread::id> PrivateThread;
    std::mutex StartMutex; // one start (and stop) at a time; the thread object
    std::unique_ptr<TfrxGuiThread> Thread;
};

TGuiThreadState& State() {
    static TGuiThreadState state;
    return state;
}

void SetCurrentSynchronizer(std::shared_ptr<TfrxThreadSynchronizer> synchronizer) {
    std::shared_ptr<TfrxThreadSynchronizer> previous;
    {
        std::lock_guard lock(State().Mutex);
        previous = std::exchange(State().Current, std::move(synchronizer));
    }
    // `previous` is freed here, outside the lock: freeing its window answers waiting senders.
}

/// Stops and frees the private thread object. Under StartMutex.
void FreeGuiThread(TGuiThreadState& s) {
    std::unique_ptr<TfrxGuiThread> thread = std::move(s.Thread);
    thread.reset();
}

} // namespace

bool IsLibrary() {
    return LibraryFlag().load();
}

void SetIsLibrary(bool value) {
    LibraryFlag().store(value);
}

// ---- TfrxThreadSynchronizer ------------------------------------------------------------------

TfrxThreadSynchronizer::TfrxThreadSynchronizer(bool isMain)
    : FWindowHandle(AllocateHWnd([this](TMessage& message) { WndProc(message); })), FIsMain(isMain) {}

TfrxThreadSynchronizer::~TfrxThreadSynchronizer() {
    DeallocateHWnd(FWindowHandle);
}

void TfrxThreadSynchronizer::WndProc(TMessage& message) {
    switch (message.Msg) {
    case FRX_RUN_METHOD:
        if (const auto* method = reinterpret_cast<const TThreadMethod*>(message.WParam); method && *method)
            (*method)();
        break;
    case FRX_SEND_MESSAGE:
        if (auto* record = reinterpret_cast<TfrxSendMessageRecord*>(message.WParam))
            record->Result = std::int32_t(
                SendMessage(HWND(message.LParam), record->Msg, WPARAM(record->WParam), LPARAM(record->LParam)));
        break;
    default:
        message.Result = DefWindowProc(FWindowHandle, message.Msg, message.WParam, message.LParam);
    }
}

// ---- TfrxGuiThread ---------------------------------------------------------------------------

TfrxGuiThread::~TfrxGuiThread() {
    Terminate();
    PostMessage(FWindow.load(), WM_QUIT);
    if (FThreadId.load() != std::this_thread::get_id())
        WaitFor(); // from the thread itself the base lets it run out
}

void TfrxGuiThread::Execute() {
    FThreadId.store(std::this_thread::get_id());
    {
        // The starter waits for the event: it is set also when the synchronizer cannot be made.
        const TScopeExit ready([this] { FReady->SetEvent(); });
        FSynchronizer = std::make_shared<TfrxThreadSynchronizer>();
        FWindow.store(FSynchronizer->WindowHandle());
        std::lock_guard lock(State().Mutex);
        State().Current = FSynchronizer;
        State().PrivateThread = std::this_thread::get_id();
    }
    const TScopeExit finish([this] {
        {
            std::lock_guard lock(State().Mutex);
            if (State().Current == FSynchronizer)
                State().Current.reset();
            State().PrivateThread.reset();
        }
        FSynchronizer.reset();
    });
    const HWND window = FSynchronizer->WindowHandle();
    while (!Terminated() && IsWindow(window)) {
        TMsg msg;
        if (PeekMessage(msg, true)) {
            if (msg.message == WM_QUIT)
                break;
            try {
                DispatchMessage(msg);
            } catch (...) {
                // A posted message has no sender waiting for its failure; the loop goes on.
            }
        } else if (!Terminated()) {
            WaitMessage();
        }
    }
}

// ---- The GUI thread ----------------------------------------------------------------------------

void SetMainGuiThread() {
    MainThread().store(std::this_thread::get_id());
}

std::thread::id frxGuiThreadId() {
    {
        std::lock_guard lock(State().Mutex);
        if (State().PrivateThread)
            return *State().PrivateThread;
    }
    if (std::optional<std::thread::id> loop = SynchronizeLoopThread())
        return *loop;
    return MainThread().load();
}

std::shared_ptr<TfrxThreadSynchronizer> frxCurrentSynchronizer() {
    std::lock_guard lock(State().Mutex);
    return State().Current;
}

void StartGuiThread() {
    // Checked before the lock as well: the GUI thread itself must never wait for it (the unit end
    // holds it while it waits for that thread), and a program never needs it.
    if (!IsLibrary() || std::this_thread::get_id() == frxGuiThreadId())
        return;
    TGuiThreadState& s = State();
    std::lock_guard start(s.StartMutex);
    if (const auto current = frxCurrentSynchronizer(); current && !current->IsMain())
        return; // the private thread runs
    if (SynchronizeLoopThread() || !IsLibrary() || std::this_thread::get_id() == frxGuiThreadId())
        return;
    SetCurrentSynchronizer(nullptr);
    FreeGuiThread(s); // one that ran before and stopped
    const auto ready = std::make_shared<TEvent>(/*manualReset=*/true, /*initialState=*/false);
    s.Thread = std::make_unique<TfrxGuiThread>(ready);
    s.Thread->SetName(u"frx GUI thread");
    s.Thread->Start();
    ready->WaitFor(kGuiThreadReadyMs);
}

void RunInGuiThread(const TThreadMethod& method) {
    StartGuiThread();
    if (!method)
        return;
    const std::shared_ptr<TfrxThreadSynchronizer> synchronizer = frxCurrentSynchronizer();
    if (synchronizer &&
        (!synchronizer->IsMain() || WindowThread(synchronizer->WindowHandle()) == std::this_thread::get_id())) {
        bool ran = false;
        const TThreadMethod run = [&] {
            ran = true;
            method();
        };
        SendMessage(synchronizer->WindowHandle(), FRX_RUN_METHOD, reinterpret_cast<WPARAM>(&run));
        if (ran)
            return;
        // The window went before it came to this call: the method goes the other ways.
    }
    if (SynchronizeLoopThread() && std::this_thread::get_id() != frxGuiThreadId())
        Synchronize(method); // calls directly when the loop stopped in between
    else
        method();
}

void InitializeGuiThread() {
    if (IsLibrary() && !frxCurrentSynchronizer())
        SetCurrentSynchronizer(std::make_shared<TfrxThreadSynchronizer>(/*isMain=*/true));
}

void FinalizeGuiThread() {
    TGuiThreadState& s = State();
    {
        std::lock_guard start(s.StartMutex);
        FreeGuiThread(s);
    }
    SetCurrentSynchronizer(nullptr);
}

} // namespace vgl
