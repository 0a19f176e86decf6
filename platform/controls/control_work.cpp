#include "platform/controls/control_work.h"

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
};

std::vector<TWaitingFree>& Waiting() {
    thread_local std::vector<TWaitingFree> waiting;
    return waiting;
}

bool Gone(const TWaitingFree& w) {
    return !w.Link->Object.load(std::memory_order_acquire);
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

void FreeWhenControlsIdle(const TObject& obj, std::function<void()> free) {
    if (!ControlsAtWork()) {
        free();
        return;
    }
    std::vector<TWaitingFree>& waiting = Waiting();
    std::erase_if(waiting, Gone);
    waiting.push_back({obj.Identity(), std::move(free)});
}

void RunIdleFrees() {
    std::vector<TWaitingFree>& waiting = Waiting();
    // A free may make others wait (a handler of the object's destruction frees another); they
    // run in the next round, a bounded number of rounds, so that handlers that make and free
    // objects without end cannot hold the thread here: what is left waits for the next call.
    constexpr int kRounds = 64;
    for (int r = 0; r < kRounds && !waiting.empty() && !ControlsAtWork(); ++r) {
        std::vector<TWaitingFree> round;
        round.swap(waiting);
        for (TWaitingFree& w : round) {
            if (Gone(w))
                continue;
            try {
                w.Free();
            } catch (const std::exception&) {
                // Nobody is left to hear it: the object stays with its holder, which frees it in
                // the end.
            }
        }
    }
}

std::size_t IdleFreesWaiting() {
    return Waiting().size();
}

} // namespace vgl
