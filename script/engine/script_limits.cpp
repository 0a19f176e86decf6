#include "script/engine/script_limits.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/heap_tally.h"
#include "script/engine/script.h"
#include "script/engine/script_heap_count.h"

namespace vgl {

const char16_t* const fsSTimeLimit = u"Script run time limit of %d ms exceeded";
const char16_t* const fsSMemoryLimit = u"Script memory limit of %d MB exceeded";
const char16_t* const fsSDepthLimit = u"Script routines nested too deeply (more than %d calls)";
const char16_t* const fsSStackLimit = u"Script nested too deeply: stack exhausted";

namespace {

using Clock = std::chrono::steady_clock;

// The stack reserve kept free below every check: what the deepest engine work between two
// checks, a host function and the unwinding of an exception need.
constexpr std::uintptr_t kStackReserve = 64 * 1024;

// Bits of a run's stop word.
constexpr unsigned kStopDeadline = 1;  // the watchdog saw the deadline pass
constexpr unsigned kStopTerminate = 2; // Terminate asked the run to stop
constexpr unsigned kStopTripped = 4;   // a limit was hit: every later check raises
constexpr unsigned kStopPoll = 8;      // no watchdog: every step reads the clock

// What the memory count may grow by outside a run, or in a run without a budget, before the slow
// path looks again (it then only refills it).
constexpr std::int64_t kNoMemoryBudget = std::int64_t(1) << 60;
// The room for nested calls outside a run, or in a run without a depth bound.
constexpr int kNoDepthBound = 1 << 30;
// The least the count may grow by between two measures, so that measuring stays rare.
constexpr std::int64_t kLeastMeasureGap = std::int64_t(1) << 20;

// An outermost run in progress, as the watchdog and Terminate see it.
struct RunSlot {
    unsigned* Stop = nullptr; // the run's thread's stop word
    Clock::time_point Deadline;
    bool HasDeadline = false;
    bool Marked = false; // the watchdog has set kStopDeadline
    const TfsScript* Root = nullptr;
    std::thread::id Thread;
};

unsigned SetStopBits(unsigned* word, unsigned bits) {
    return std::atomic_ref<unsigned>(*word).fetch_or(bits, std::memory_order_relaxed);
}

// The watchdog: one thread for the process, started with the first run that has a deadline. It
// sleeps until the earliest deadline of the runs in progress and marks every run whose deadline
// has passed. A run registers and unregisters itself under the lock; it wakes the thread only
// when its deadline comes before what the thread waits for, and the thread keeps waiting a while
// after the last run ends, so that a stream of short runs costs two lock operations each.
class Watchdog {
public:
    static Watchdog& Instance() {
        // Never destroyed: the thread may still wait when the process ends.
        static Watchdog* instance = [] {
            pthread_atfork(nullptr, nullptr, [] { ForkedChild(); });
            return new Watchdog();
        }();
        return *Current(instance);
    }

    // Enters a run. False when no watchdog thread can run: the run then reads the clock itself.
    bool Register(RunSlot* slot) {
        std::lock_guard<std::mutex> lock(FLock);
        FSlots.push_back(slot);
        if (!slot->HasDeadline)
            return true;
        if (!Start())
            return false;
        if (slot->Deadline < FTarget)
            FWake.notify_one();
        return true;
    }

    void Unregister(RunSlot* slot) {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = std::find(FSlots.begin(), FSlots.end(), slot);
        if (it != FSlots.end()) {
            *it = FSlots.back();
            FSlots.pop_back();
        }
    }

    // Marks the runs of `root` as asked to stop. `found`: one is in progress; the result: one of
    // them is the calling thread's.
    bool RequestStop(const TfsScript* root, bool& found) {
        std::lock_guard<std::mutex> lock(FLock);
        bool own = false;
        found = false;
        for (RunSlot* slot : FSlots) {
            if (slot->Root != root)
                continue;
            found = true;
            own = own || slot->Thread == std::this_thread::get_id();
            SetStopBits(slot->Stop, kStopTerminate);
        }
        return own;
    }

private:
    Watchdog() = default;

    // In a child made by fork the thread is gone and the lock may be held by a thread that is
    // gone too: the child starts with a new watchdog.
    static Watchdog* Current(Watchdog* first) {
        Watchdog* now = FForked.load(std::memory_order_acquire);
        return now ? now : first;
    }
    static void ForkedChild() { FForked.store(new Watchdog(), std::memory_order_release); }

    bool Start() {
        if (FStarted)
            return true;
        if (FFailed)
            return false;
        try {
            std::thread(&Watchdog::Watch, this).detach();
            FStarted = true;
        } catch (const std::system_error&) {
            FFailed = true;
        }
        return FStarted;
    }

    void Watch() {
        constexpr auto kLinger = std::chrono::seconds(1);
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point earliest = Clock::time_point::max();
            for (RunSlot* slot : FSlots) {
                if (!slot->HasDeadline || slot->Marked)
                    continue;
                if (slot->Deadline <= now) {
                    slot->Marked = true;
                    SetStopBits(slot->Stop, kStopDeadline);
                } else {
                    earliest = std::min(earliest, slot->Deadline);
                }
            }
            if (earliest == Clock::time_point::max()) {
                if (FSlots.empty() && now - FLastBusy >= kLinger) {
                    FTarget = Clock::time_point::max();
                    FWake.wait(lock);
                    continue;
                }
                earliest = now + kLinger;
            }
            if (!FSlots.empty())
                FLastBusy = now;
            FTarget = earliest;
            FWake.wait_until(lock, earliest);
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<RunSlot*> FSlots;
    Clock::time_point FTarget = Clock::time_point::max();
    Clock::time_point FLastBusy;
    bool FStarted = false;
    bool FFailed = false;
    static inline std::atomic<Watchdog*> FForked{nullptr};
};

struct RunState {
    int Guards = 0;
    std::int64_t TimeLimitMs = 0;
    std::int64_t MemoryLimit = 0;
    // The bytes the run's scripts held at the last measure.
    std::int64_t MeasuredLive = 0;
    // The counts the run goes on from: the last measure with what was about to be made then, and
    // what it let the run make and guess before the next one. Known once the run measured or took
    // its script's count over.
    bool Counting = false;
    std::int64_t Measured = 0;
    std::int64_t MemoryGap = 0;
    std::int64_t HostCallGap = 0;
    int MaxDepth = fsDefaultMaxCallDepth;
    bool Registered = false;
    RunSlot Slot;
    // The message of the limit that was hit: its format and number.
    const char16_t* TrippedFormat = nullptr;
    std::int64_t TrippedArgument = 0;
};

thread_local RunState tRun;

} // namespace

__thread unsigned detail::tfsRunStop = 0;
__thread std::int64_t detail::tfsMemoryLeft = kNoMemoryBudget;
__thread std::int64_t detail::tfsHostCallLeft = kNoMemoryBudget;
__thread std::uintptr_t detail::tfsStackLimit = UINTPTR_MAX;
__thread bool detail::tfsInRun = false;
__thread int detail::tfsDepthRoom = kNoDepthBound;

namespace {

std::uintptr_t LearnStackLimit() {
    std::uintptr_t result = 1;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0 && base && size > kStackReserve)
            result = reinterpret_cast<std::uintptr_t>(base) + kStackReserve;
        pthread_attr_destroy(&attr);
    }
    detail::tfsStackLimit = result;
    return result;
}

// The limit of the thread's stack, learned at its first use.
std::uintptr_t StackLimit() {
    const std::uintptr_t limit = detail::tfsStackLimit;
    return limit == UINTPTR_MAX ? LearnStackLimit() : limit;
}

String LimitMessage(const char16_t* format, std::int64_t argument) {
    if (format == fsSStackLimit)
        return String(format);
    if (format == fsSMemoryLimit && argument % (std::int64_t(1) << 20) != 0)
        return Format(u"Script memory limit of %d bytes exceeded", {argument});
    return Format(format, {format == fsSMemoryLimit ? argument >> 20 : argument});
}

[[noreturn, gnu::noinline]] void Trip(const char16_t* format, std::int64_t argument = 0) {
    if (tRun.Guards > 0 && !tRun.TrippedFormat) {
        tRun.TrippedFormat = format;
        tRun.TrippedArgument = argument;
        SetStopBits(&detail::tfsRunStop, kStopTripped);
    }
    throw EfsScriptLimit(LimitMessage(format, argument));
}

[[noreturn, gnu::noinline]] void RaiseTripped() {
    throw EfsScriptLimit(LimitMessage(tRun.TrippedFormat, tRun.TrippedArgument));
}

const TfsScript* RootOf(const TfsScript* script) {
    while (script && script->Parent)
        script = script->Parent;
    return script;
}

} // namespace

std::int64_t TfsHeldCount::Bytes() const {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FKnown)
        return -1;
    return FMeasured + (FMemoryGap - FMemoryLeft) + (FHostCallGap - FHostCallLeft);
}

std::int64_t fsHeldCountBytes(const TfsScript* script) {
    const TfsScript* root = RootOf(script);
    return root ? root->HeldCount().Bytes() : -1;
}

// The outermost run of `root` goes on from the count its runs kept, when it was made for the same
// budget. The count is the run's until it ends: a run of the same script on another thread
// meanwhile measures for itself.
void TfsRunGuard::TakeHeldCount(const TfsScript& root) {
    TfsHeldCount& held = root.HeldCount();
    std::lock_guard<std::mutex> lock(held.FLock);
    if (!held.FKnown || held.FLimit != tRun.MemoryLimit)
        return;
    held.FKnown = false;
    tRun.Counting = true;
    tRun.Measured = held.FMeasured;
    tRun.MeasuredLive = held.FMeasured;
    tRun.MemoryGap = held.FMemoryGap;
    tRun.HostCallGap = held.FHostCallGap;
    detail::tfsMemoryLeft = held.FMemoryLeft;
    detail::tfsHostCallLeft = held.FHostCallLeft;
}

void TfsRunGuard::KeepHeldCount(const TfsScript& root) {
    TfsHeldCount& held = root.HeldCount();
    std::lock_guard<std::mutex> lock(held.FLock);
    held.FKnown = true;
    held.FLimit = tRun.MemoryLimit;
    held.FMeasured = tRun.Measured;
    held.FMemoryGap = tRun.MemoryGap;
    held.FHostCallGap = tRun.HostCallGap;
    held.FMemoryLeft = std::max<std::int64_t>(detail::tfsMemoryLeft, 0);
    held.FHostCallLeft = std::max<std::int64_t>(detail::tfsHostCallLeft, 0);
}

TfsRunGuard::TfsRunGuard(const TfsScript* script) {
    if (tRun.Guards == 0) {
        const TfsScript* root = RootOf(script);
        tRun = RunState();
        detail::tfsRunStop = 0;
        if (root) {
            tRun.TimeLimitMs = root->RunTimeLimitMs;
            tRun.MemoryLimit = std::max<std::int64_t>(root->MemoryLimitBytes, 0);
            tRun.MaxDepth = root->MaxCallDepth;
        } else {
            tRun.TimeLimitMs = fsDefaultRunTimeLimitMs;
            tRun.MemoryLimit = fsDefaultMemoryLimitBytes;
        }
        // The first charge measures what the scripts hold already, unless the script's runs left
        // a count to go on from.
        detail::tfsMemoryLeft = tRun.MemoryLimit > 0 ? 0 : kNoMemoryBudget;
        detail::tfsHostCallLeft = detail::tfsMemoryLeft;
        if (root && tRun.MemoryLimit > 0)
            TakeHeldCount(*root);
        RunSlot& slot = tRun.Slot;
        slot.Stop = &detail::tfsRunStop;
        slot.Root = root;
        slot.Thread = std::this_thread::get_id();
        slot.HasDeadline = tRun.TimeLimitMs > 0;
        if (slot.HasDeadline)
            slot.Deadline = Clock::now() + std::chrono::milliseconds(tRun.TimeLimitMs);
        tRun.Guards = 1;
        try {
            if (!Watchdog::Instance().Register(&slot))
                SetStopBits(&detail::tfsRunStop, kStopPoll);
        } catch (...) {
            tRun.Guards = 0;
            throw;
        }
        tRun.Registered = true;
        detail::tfsInRun = true;
        detail::tfsDepthRoom = tRun.MaxDepth > 0 ? tRun.MaxDepth : kNoDepthBound;
        FOuter = true;
        return;
    }
    if (tRun.TrippedFormat)
        RaiseTripped();
    ++tRun.Guards;
}

TfsRunGuard::~TfsRunGuard() {
    if (--tRun.Guards > 0)
        return;
    if (tRun.Registered)
        Watchdog::Instance().Unregister(&tRun.Slot);
    if (const TfsScript* root = tRun.Slot.Root; root && tRun.Counting && !tRun.TrippedFormat)
        KeepHeldCount(*root);
    // Unregistered, nobody else writes the word any more.
    tRun = RunState();
    detail::tfsRunStop = 0;
    detail::tfsMemoryLeft = kNoMemoryBudget;
    detail::tfsHostCallLeft = kNoMemoryBudget;
    detail::tfsInRun = false;
    detail::tfsDepthRoom = kNoDepthBound;
}

void detail::fsRunStepSlow(TfsScript* program) {
    if (tRun.Guards == 0) {
        std::atomic_ref<unsigned>(detail::tfsRunStop).store(0, std::memory_order_relaxed);
        return;
    }
    const unsigned word = fsRunStopWord();
    if (word & kStopTripped)
        RaiseTripped();
    if ((word & (kStopDeadline | kStopPoll)) && tRun.Slot.HasDeadline && Clock::now() >= tRun.Slot.Deadline)
        Trip(fsSTimeLimit, tRun.TimeLimitMs);
    // A stop request holds until the run ends: the lists of every routine it returns to stop too.
    if ((word & kStopTerminate) && program) {
        program->Terminated = true;
        program->ExitCalled = true;
    }
}

std::int64_t fsRunMemoryLimit() {
    return tRun.Guards > 0 ? tRun.MemoryLimit : 0;
}

namespace {

// Measures what the run's scripts hold, with `wanted` bytes about to be made, and stops the run
// when that passes its budget; else sets what may be counted until the next measure.
void Measure(std::int64_t wanted) {
    const std::int64_t limit = tRun.MemoryLimit;
    if (wanted > limit)
        Trip(fsSMemoryLimit, limit);
    TfsHeapCount count;
    if (const TfsScript* root = tRun.Slot.Root)
        root->CountHeld(count);
    const std::int64_t live = std::int64_t(count.Total());
    tRun.MeasuredLive = live;
    if (live + wanted > limit)
        Trip(fsSMemoryLimit, limit);
    // Until the next measure the run may make what the budget leaves, and at least a sixteenth
    // of what it holds, so that a run close to its budget is not measured at every step: it may
    // then pass the budget by that much at most before the next measure stops it.
    detail::tfsMemoryLeft = std::max({limit - live - wanted, live / 16, kLeastMeasureGap});
    // Host calls only guess what they add, so they may count that sixteenth alone, whatever the
    // budget leaves.
    detail::tfsHostCallLeft = std::max(live / 16, kLeastMeasureGap);
    tRun.Counting = true;
    tRun.Measured = live + wanted;
    tRun.MemoryGap = detail::tfsMemoryLeft;
    tRun.HostCallGap = detail::tfsHostCallLeft;
}

} // namespace

void detail::fsMemorySlow(std::size_t bytes) {
    if (tRun.Guards == 0 || tRun.MemoryLimit <= 0) {
        detail::tfsMemoryLeft = kNoMemoryBudget;
        return;
    }
    if (tRun.TrippedFormat)
        RaiseTripped();
    Measure(std::int64_t(std::min<std::size_t>(bytes, std::size_t(INT64_MAX / 4))));
}

void detail::fsHostCallSlow(std::size_t bytes) {
    if (tRun.Guards == 0 || tRun.MemoryLimit <= 0) {
        detail::tfsHostCallLeft = kNoMemoryBudget;
        return;
    }
    if (tRun.TrippedFormat)
        RaiseTripped();
    Measure(0);
    // The call's growth comes after the measure: its guess counts towards the next one.
    detail::tfsHostCallLeft -= std::int64_t(std::min<std::size_t>(bytes, std::size_t(INT64_MAX / 4)));
}

void fsRaiseMemoryLimit() {
    Trip(fsSMemoryLimit, tRun.Guards > 0 ? tRun.MemoryLimit : fsDefaultMemoryLimitBytes);
}

std::size_t fsObjectHeapBytes(const TObject* obj) {
    if (!obj)
        return 0;
    // Script items may come from an item arena, whose blocks malloc does not know.
    if (dynamic_cast<const TfsCustomVariable*>(obj))
        return sizeof(TfsCustomVariable) + 64;
    // The object's block starts at its most derived part. Besides it an object a script holds
    // has the block of its identity handle (which values refer to), and each block has malloc's
    // header.
    constexpr std::size_t kIdentityAndHeaders = 88;
    return malloc_usable_size(const_cast<void*>(dynamic_cast<const void*>(obj))) + kIdentityAndHeaders;
}

std::size_t fsObjectHeldBytes(const TObject* obj) {
    return obj ? fsObjectHeapBytes(obj) + HeapHeldBy(*obj) : 0;
}

void fsRaiseUnitTooLarge(const String& unitName, std::int64_t limit) {
    throw EfsScriptLimit(LimitMessage(fsSMemoryLimit, limit) + u": the unit '" + unitName + u"' is too large");
}

bool fsRequestStop(const TfsScript* script) {
    bool found = false;
    if (Watchdog::Instance().RequestStop(RootOf(script), found))
        return true;
    // No run of the script's: the caller may touch the script only from inside a run of its own
    // (a script run nested in it on this thread). Another thread may find the script compiling
    // or between runs on its own thread, where it must not change it; a run clears the flags
    // anyway when it starts.
    return !found && tRun.Guards > 0;
}

void detail::fsStackCheckSlow(std::uintptr_t at) {
    if (at < StackLimit())
        Trip(fsSStackLimit);
}

void fsRaiseStackLimit() {
    Trip(fsSStackLimit);
}

bool fsStackShort() {
    char probe = 0;
    return reinterpret_cast<std::uintptr_t>(&probe) < StackLimit();
}

void detail::fsDepthExceeded() {
    // The guard that found no room is not made: it gives its count back.
    ++detail::tfsDepthRoom;
    Trip(fsSDepthLimit, tRun.MaxDepth);
}

} // namespace vgl
