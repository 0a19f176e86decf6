#pragma once
// Posted calls: work a control leaves for later on its own thread (the platform posted a window
// message), such as freeing a form after its close event. Each thread has its own queue; a call
// runs only on the thread that posted it, when that thread processes its messages
// (Application().ProcessMessages()). This is not the hand-over to the main loop (Synchronize).

#include <cstddef>
#include <functional>

namespace vgl {

using TPostedCall = std::function<void()>;

/// Queues `call` on the calling thread. Nothing for an empty call.
void PostCall(TPostedCall call);
/// Runs the calls the calling thread had queued when it was called, in the order they were
/// posted; calls they post meanwhile wait for the next time. When a call raises, the calls after
/// it stay queued and the exception goes on. Then runs the frees waiting for the controls' work to
/// end (RunIdleFrees, control_work.h), whose first error goes on too once they ran. Returns the
/// number of calls run.
std::size_t ProcessPostedCalls();
/// The number of calls queued on the calling thread. A thread that ends drops its queue.
std::size_t PostedCallCount();

} // namespace vgl
