#include "platform/controls/control_work.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/object.h"

namespace vgl {

namespace {

thread_local int tEvents = 0;
thread_local int tModalLoops = 0;

struct TWaitingFree {
    std::shared_ptr<TObjectLink> Link;
    std::function<void()> Free;
    const void* Owner = nullptr;
};

struct TWaiting {
    std::vector<TWaitingFree> Items;
    // The count after the last sweep of the entries whose object went otherwise.
    std::size_t Swept = 0;
};

TWaiting& Waiting() {
    thread_local TWaiting waiting;
    return waiting;
}

bool Gone(const TWaitingFree& w) {
    return !w.Link->Object.load(std::memory_order_acquire);
}

// Runs the kept frees, or those `owner` asked for when `mine`, a bounded number of rounds: a free
// may make others wait (a handler of the object's destruction frees another), which run in the
// next round, so that handlers that make and free objects without end cannot hold the thread
// here; what is left waits for the next call.
void RunWaiting(const void* owner, bool mine) {
    TWaiting& waiting = Waiting();
    std::exception_ptr first;
    constexpr int kRounds = 64;
    for (int r = 0; r < kRounds && !ControlsAtWork(); ++r) {
        std::vector<TWaitingFree> round;
        if (mine) {
            const auto others = std::stable_partition(waiting.Items.begin(), waiting.Items.end(),
                                                      [owner](const TWaitingFree& w) { return w.Owner != owner; });
            round.assign(std::make_move_iterator(others), std::make_move_iterator(waiting.Items.end()));
            waiting.Items.erase(others, waiting.Items.end());
        } else {
            round.swap(waiting.Items);
        }
        waiting.Swept = std::min(waiting.Swept, waiting.Items.size());
        if (round.empty())
            break;
        // The latest first, as an owner frees what it owns: controls made one after another and
        // freed in their events leave their owner's and parent's lists from the end.
        for (auto it = round.rbegin(); it != round.rend(); ++it) {
            TWaitingFree& w = *it;
            if (Gone(w))
                continue;
            try {
                w.Free();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace

TControlWork::TControlWork(bool modal) : FModal(modal) {
    ++(FModal ? tModalLoops : tEvents);
}

TControlWork::~TControlWork() {
    --(FModal ? tModalLoops : tEvents);
}

bool ControlEventsRunning() {
    return tEvents > 0;
}

bool ControlsAtWork() {
    return tEvents > 0 || tModalLoops > 0;
}

void FreeWhenControlsIdle(const TObject& obj, std::function<void()> free, const void* owner) {
    if (!ControlsAtWork()) {
        free();
        return;
    }
    TWaiting& waiting = Waiting();
    // The entries of objects gone otherwise leave once the list has doubled since they last did:
    // each free kept costs the same however many wait (a handler freeing its sender, fired again
    // and again inside another event, keeps one each time).
    if (waiting.Items.size() >= 2 * waiting.Swept + 64) {
        std::erase_if(waiting.Items, Gone);
        waiting.Swept = waiting.Items.size();
    }
    waiting.Items.push_back({obj.Identity(), std::move(free), owner});
}

void RunIdleFrees() {
    RunWaiting(nullptr, false);
}

void RunIdleFreesOf(const void* owner) {
    RunWaiting(owner, true);
}

std::size_t IdleFreesWaiting() {
    return Waiting().Items.size();
}

} // namespace vgl
