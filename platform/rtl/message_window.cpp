/*
 * Provides message windows owned by threads. All state lives in one process-wide TWindows guarded
 * by a single mutex and condition variable. PostMessage queues a TMsg for the window's owner
 * thread, which finds it with PeekMessage or WaitMessage and runs it with DispatchMessage.
 * SendMessage runs the method at once on the owner thread. From another thread it queues a pointer
 * to a request on its own stack and waits until the owner marks it Done, answering messages sent
 * to itself in the meantime. Windows end with DeallocateHWnd or when their thread exits, and any
 * sends still waiting for them are answered with 0.
 */
#include "platform/rtl/message_window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/exceptions.h"

namespace vgl {

namespace {

struct TWindowRec {
    // The thread that called AllocateHWnd; sent messages run only on this thread.
    std::thread::id Owner;
    TWndMethod Method;
};

/// One message of SendMessage from another thread; it lives on the sender's stack until the
/// sender wakes.
struct TSentRequest {
    enum TState { Waiting, Running, Done };
    HWND Wnd = 0;
    TMessage Message;
    TState State = Waiting;
    // The method's exception, captured on the owner thread and rethrown by the sender.
    std::exception_ptr Error;
};

struct TThreadQueue {
    // Pointers into senders' stacks; each stays valid because its sender does not return before
    // the request is Done.
    std::deque<TSentRequest*> Sent;
    std::deque<TMsg> Posted;
};

struct TWindows {
    std::mutex Mutex;
    /// Told whenever a message arrives, a sent message is answered or a window goes.
    std::condition_variable Changed;
    // Shared so a method can run with the lock released even if its window is removed meanwhile.
    std::unordered_map<HWND, std::shared_ptr<TWindowRec>> Windows;
    std::unordered_map<std::thread::id, TThreadQueue> Queues;
    // Handles count up from 1 and are never reused, so 0 never names a window.
    HWND Next = 1;
};

TWindows& Windows() {
    static TWindows windows;
    return windows;
}

/// Answers with 0 every message waiting for `wnd` and drops what was posted to it. Under the lock.
void ForgetWindow(TWindows& w, HWND wnd, std::thread::id owner) {
    const auto queue = w.Queues.find(owner);
    if (queue == w.Queues.end())
        return;
    // Requests marked Done here only wake their senders if the caller notifies Changed afterwards,
    // as DeallocateHWnd and TThreadWindows do.
    std::erase_if(queue->second.Sent, [wnd](TSentRequest* request) {
        if (request->Wnd != wnd)
            return false;
        request->Message.Result = 0;
        request->State = TSentRequest::Done;
        return true;
    });
    std::erase_if(queue->second.Posted, [wnd](const TMsg& msg) { return msg.hwnd == wnd; });
}

/// Frees the windows of a thread that ends, so that nobody waits for them.
struct TThreadWindows {
    ~TThreadWindows() {
        TWindows& w = Windows();
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard lock(w.Mutex);
        std::erase_if(w.Windows, [&](const auto& entry) {
            if (entry.second->Owner != self)
                return false;
            ForgetWindow(w, entry.first, self);
            return true;
        });
        // Erasing the queue drops anything still posted to this thread.
        w.Queues.erase(self);
        w.Changed.notify_all();
    }
};

/// Answers the messages sent to the calling thread's windows; true when one was answered.
/// Called and returns with the lock held; the lock is let go while a method runs.
bool AnswerSentMessages(TWindows& w, std::unique_lock<std::mutex>& lock) {
    const auto queue = w.Queues.find(std::this_thread::get_id());
    if (queue == w.Queues.end() || queue->second.Sent.empty())
        return false;
    while (true) {
        // The queue is looked up again on every pass because the map may have changed while the
        // lock was released, which can invalidate the earlier iterator.
        auto& sent = w.Queues[std::this_thread::get_id()].Sent;
        if (sent.empty())
            return true;
        TSentRequest* request = sent.front();
        // The request is popped before its method runs, so a DeallocateHWnd during the call cannot
        // also answer it with 0.
        sent.pop_front();
        request->State = TSentRequest::Running;
        const auto window = w.Windows.find(request->Wnd);
        const std::shared_ptr<TWindowRec> rec = window != w.Windows.end() ? window->second : nullptr;
        // The lock is released so the method can itself send, post or allocate windows.
        lock.unlock();
        std::exception_ptr error;
        if (rec) {
            try {
                rec->Method(request->Message);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        request->Error = error;
        request->State = TSentRequest::Done;
        // Every waiter wakes; each sender checks only its own request's state.
        w.Changed.notify_all();
    }
}

std::shared_ptr<TWindowRec> FindWindow(TWindows& w, HWND wnd) {
    const auto found = w.Windows.find(wnd);
    return found != w.Windows.end() ? found->second : nullptr;
}

} // namespace

HWND AllocateHWnd(TWndMethod method) {
    if (!method)
        throw EInvalidOperation(u"A message window needs a method that answers its messages");
    // Being thread_local, its destructor runs when the thread exits, so windows the thread still
    // owns are removed.
    static thread_local TThreadWindows threadWindows;
    (void)threadWindows; // made on the thread's first window, run when the thread ends
    TWindows& w = Windows();
    std::lock_guard lock(w.Mutex);
    const HWND wnd = w.Next++;
    w.Windows.emplace(wnd, std::make_shared<TWindowRec>(TWindowRec{std::this_thread::get_id(), std::move(method)}));
    // Creates the owner's queue up front so that WaitMessage and AnswerSentMessages find it.
    w.Queues[std::this_thread::get_id()];
    return wnd;
}

void DeallocateHWnd(HWND wnd) {
    TWindows& w = Windows();
    std::lock_guard lock(w.Mutex);
    const auto found = w.Windows.find(wnd);
    if (found == w.Windows.end())
        return;
    // The owner's queue is cleaned even when another thread deallocates the window.
    ForgetWindow(w, wnd, found->second->Owner);
    w.Windows.erase(found);
    w.Changed.notify_all();
}

bool IsWindow(HWND wnd) {
    TWindows& w = Windows();
    std::lock_guard lock(w.Mutex);
    return w.Windows.contains(wnd);
}

std::optional<std::thread::id> WindowThread(HWND wnd) {
    TWindows& w = Windows();
    std::lock_guard lock(w.Mutex);
    if (const std::shared_ptr<TWindowRec> rec = FindWindow(w, wnd))
        return rec->Owner;
    return std::nullopt;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWindows& w = Windows();
    TSentRequest request;
    request.Wnd = wnd;
    request.Message = TMessage{msg, wParam, lParam, 0};
    std::unique_lock lock(w.Mutex);
    const std::shared_ptr<TWindowRec> rec = FindWindow(w, wnd);
    if (!rec)
        return 0;
    // On the owner thread the method runs directly, and its exceptions propagate unchanged.
    if (rec->Owner == std::this_thread::get_id()) {
        lock.unlock();
        rec->Method(request.Message);
        return request.Message.Result;
    }
    // The request's address is queued; this function does not return before the request is Done.
    w.Queues[rec->Owner].Sent.push_back(&request);
    w.Changed.notify_all();
    while (request.State != TSentRequest::Done) {
        // Two threads that send to each other's windows would wait for ever otherwise.
        if (!AnswerSentMessages(w, lock) && request.State != TSentRequest::Done)
            w.Changed.wait(lock);
    }
    lock.unlock();
    if (request.Error)
        std::rethrow_exception(request.Error);
    return request.Message.Result;
}

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWindows& w = Windows();
    std::lock_guard lock(w.Mutex);
    const std::shared_ptr<TWindowRec> rec = FindWindow(w, wnd);
    if (!rec)
        return false;
    w.Queues[rec->Owner].Posted.push_back(TMsg{wnd, msg, wParam, lParam});
    w.Changed.notify_all();
    return true;
}

bool PeekMessage(TMsg& msg, bool remove) {
    TWindows& w = Windows();
    std::unique_lock lock(w.Mutex);
    // Sent messages are answered first, so senders are not held up by a thread that only peeks.
    AnswerSentMessages(w, lock);
    const auto queue = w.Queues.find(std::this_thread::get_id());
    if (queue == w.Queues.end() || queue->second.Posted.empty())
        return false;
    msg = queue->second.Posted.front();
    if (remove)
        queue->second.Posted.pop_front();
    return true;
}

bool WaitMessage(unsigned timeoutMs) {
    TWindows& w = Windows();
    std::unique_lock lock(w.Mutex);
    const std::thread::id self = std::this_thread::get_id();
    auto arrived = [&] {
        const auto queue = w.Queues.find(self);
        // Sent messages count as arrivals, but they are answered only by the next PeekMessage, not
        // here.
        return queue != w.Queues.end() && (!queue->second.Sent.empty() || !queue->second.Posted.empty());
    };
    if (timeoutMs == INFINITE) {
        w.Changed.wait(lock, arrived);
        return true;
    }
    // wait_for returns the predicate's value, so a timeout with nothing queued gives false.
    return w.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), arrived);
}

LRESULT DispatchMessage(const TMsg& msg) {
    std::shared_ptr<TWindowRec> rec;
    {
        TWindows& w = Windows();
        std::lock_guard lock(w.Mutex);
        rec = FindWindow(w, msg.hwnd);
    }
    // The method runs on the calling thread, whichever that is, and only after the lock is
    // released.
    if (!rec)
        return 0;
    TMessage message{msg.message, msg.wParam, msg.lParam, 0};
    rec->Method(message);
    return message.Result;
}

} // namespace vgl
