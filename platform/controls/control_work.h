#pragma once
// Controls at work on a thread. A control that fires an event goes on with its own work once the
// handler returns: a key's default handling, Hide after a close, the activation after OnShow, a
// parent's loop over its children, the form that previewed a key handing it to the focused
// control; and a modal loop works on its form until it ends. Nothing such work may still touch can
// go while it runs, and what it touches reaches past the sender (the form around it, its siblings,
// the form that was active before). So every event of the controls fires through FireEvent
// (control_types.h), which counts it as the thread's work in progress, ShowModal counts its loop,
// and a free made on a handler's behalf (a script's Free of a control) waits with
// FreeWhenControlsIdle until the thread has none of this work on its stack.

#include <cstddef>
#include <functional>

namespace vgl {

class TObject;

/// Counts, for its scope, an event handler of a control or form (or, with `modal`, a modal loop)
/// at work on the calling thread.
class TControlWork {
public:
    explicit TControlWork(bool modal = false);
    ~TControlWork();
    TControlWork(const TControlWork&) = delete;
    TControlWork& operator=(const TControlWork&) = delete;

private:
    bool FModal;
};

/// Whether an event handler of a control or form runs on the calling thread.
bool ControlEventsRunning();
/// Whether an event handler or a modal loop is at work on the calling thread: the controls'
/// operations on its stack may still touch any control once they go on.
bool ControlsAtWork();

/// Runs `free` at once when no control work is in progress on the calling thread (ControlsAtWork);
/// else keeps it until none is, when RunIdleFrees runs it, or drops it if `obj` goes otherwise
/// meanwhile. `owner` names whoever asked (a script), for RunIdleFreesOf. Keeping one costs the
/// same however many wait.
void FreeWhenControlsIdle(const TObject& obj, std::function<void()> free, const void* owner = nullptr);
/// Runs the frees the calling thread keeps, the latest first (as an owner frees what it owns), when
/// no control work is in progress on it (else nothing), then those that the frees make wait in
/// turn. A free that raises (an OnDestroy handler, after its form went) does not stop the others:
/// the first error is raised once they ran. ProcessPostedCalls calls it after its calls.
void RunIdleFrees();
/// Runs the kept frees that `owner` asked for now, as RunIdleFrees does, the others staying kept
/// (unless one of its frees frees through a script, which runs every kept free first): whoever
/// asked is about to end (a script about to go runs the frees it asked for while its event
/// handlers are still there to hear of them). Nothing while control work is in progress.
void RunIdleFreesOf(const void* owner);
/// The number of frees the calling thread keeps.
std::size_t IdleFreesWaiting();

} // namespace vgl
