#include "platform/controls/posted_calls.h"

#include <deque>
#include <utility>

#include "platform/controls/control_work.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

std::deque<TPostedCall>& Queue() {
    thread_local std::deque<TPostedCall> queue;
    return queue;
}

} // namespace

void PostCall(TPostedCall call) {
    if (call)
        Queue().push_back(std::move(call));
}

std::size_t ProcessPostedCalls() {
    // The batch leaves the queue first, so a call that posts again (or processes messages
    // itself) never makes this loop run on without end.
    std::deque<TPostedCall> batch;
    batch.swap(Queue());
    std::size_t done = 0;
    {
        const TScopeFail putBack([&] {
            // The rest of the batch goes back in front of what was posted meanwhile.
            std::deque<TPostedCall>& queue = Queue();
            queue.insert(queue.begin(), std::make_move_iterator(batch.begin() + done + 1),
                         std::make_move_iterator(batch.end()));
        });
        for (; done < batch.size(); ++done) {
            TPostedCall call = std::move(batch[done]);
            call();
        }
    }
    RunIdleFrees();
    return done;
}

std::size_t PostedCallCount() {
    return Queue().size();
}

} // namespace vgl
