#pragma once
// Run limits of the script engine. Script text is outside input, so no script may crash the
// process or hold a request for ever: a run has a time budget, a memory budget and a nesting
// bound for routines, and every recursive walk of the engine probes the thread's remaining stack.
//
// A run (TfsScript::Run, Evaluate, CallFunction, a procedure call made by the host, or a
// constant computed at compile time) opens a TfsRunGuard. The outermost guard of a thread owns
// the budgets; guards opened inside it share them. Once a limit is hit, every later check of that
// run raises the same error at once, so neither a script's except handler nor its finally block
// can carry on the work. The errors are EfsScriptLimit, which script try blocks do not catch.
//
// Time: a watchdog thread marks a run whose deadline has passed in the run's stop word, which the
// run reads before every statement and loop iteration, and at every host or built-in call; so a
// run ends within a few milliseconds of its budget plus the one call in progress, however long
// its statements take. Terminate marks the same word, from any thread.
//
// Memory: the engine counts what a run is about to make (texts, arrays, objects, unit sources)
// and, once the count passes what the budget leaves, measures what the run's scripts hold (their
// variables, saved routine frames and made objects, each shared value once); a run that would
// hold more than its budget ends with the memory limit. A made object counts with everything it
// holds and owns (a string list's lines, a stream's block, a form's controls with their texts
// and items: TObject::TallyHeap); objects the host hands to a script are the host's and do not
// count. What such objects hold grows inside host calls, where the engine cannot count it: every
// call into a host object counts a guess (fsChargeHostCall) that only makes the run measure
// sooner, and a binding that is about to make one of the script's objects much larger counts the
// growth first (fsChargeMemory). A std::bad_alloc that still happens ends the run with the same
// error.
//
// What a run counted is kept for the next run of the same topmost script (TfsHeldCount): the
// last measure and what was counted since, made and guessed. A run starts from it, so it measures
// only once the counts since the last measure reach the gap a measure leaves, as if the runs were
// one, and a call into a script costs the same however many objects the script holds. A run that
// hit a limit keeps nothing, nor does a change of the budget: the next run measures at its first
// count. What the host changes between runs in the script's values or objects counts from the
// next measure on, as what the host adds to objects inside host calls does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/rtl/exceptions.h"

namespace vgl {

class TfsScript;
class TObject;

VGL_DECLARE_EXCEPTION(EfsScriptLimit, Exception);

/// Default time budget of an outermost run, in milliseconds.
constexpr std::int64_t fsDefaultRunTimeLimitMs = 30000;
/// Default bound of nested script routine calls.
constexpr int fsDefaultMaxCallDepth = 1000;
/// Default memory budget of an outermost run, in bytes.
constexpr std::int64_t fsDefaultMemoryLimitBytes = std::int64_t(256) << 20;

/// What the runs of a topmost script counted it holds, kept from one run to the next (the script
/// keeps it; only the run guards use it). Runs of one script on two threads at once take turns
/// with it.
class TfsHeldCount {
public:
    /// Bytes the scripts held at the last measure, with what was about to be made then, plus what
    /// runs counted as made and guessed for host calls since: never below what they hold, as long
    /// as the host adds nothing to their values and objects outside the counts. -1 when no run
    /// has measured yet, or the last run hit a limit.
    std::int64_t Bytes() const;

private:
    friend class TfsRunGuard;
    mutable std::mutex FLock;
    bool FKnown = false;
    std::int64_t FLimit = 0;       // the budget it was counted for
    std::int64_t FMeasured = 0;    // the last measure, with what was about to be made then
    std::int64_t FMemoryGap = 0;   // what the measure let runs make before the next one
    std::int64_t FHostCallGap = 0; // and guess for host calls
    std::int64_t FMemoryLeft = 0;  // what is left of each
    std::int64_t FHostCallLeft = 0;
};

/// Opens a run on the calling thread for the duration of its scope. The outermost one takes the
/// budgets and the depth bound from `script`'s topmost parent (RunTimeLimitMs, MemoryLimitBytes,
/// MaxCallDepth) and raises at once when a limit of the enclosing run was already hit.
class TfsRunGuard {
public:
    explicit TfsRunGuard(const TfsScript* script);
    ~TfsRunGuard();
    TfsRunGuard(const TfsRunGuard&) = delete;
    TfsRunGuard& operator=(const TfsRunGuard&) = delete;

private:
    static void TakeHeldCount(const TfsScript& root);
    static void KeepHeldCount(const TfsScript& root);

    bool FOuter = false;
};

/// The held count that the runs of `script`'s topmost script keep (TfsHeldCount::Bytes).
std::int64_t fsHeldCountBytes(const TfsScript* script);

namespace detail {
// The stop word of the calling thread's run: not 0 when the run has to look at why at its next
// step (its time is up, Terminate asked it to stop, a limit was hit). Other threads set bits in it
// through std::atomic_ref; it is plain thread-local storage so that the inline check below costs
// one load.
extern __thread unsigned tfsRunStop;
// What the run may still count as made before its memory is measured again.
extern __thread std::int64_t tfsMemoryLeft;
// What host calls may still count before the run's memory is measured again.
extern __thread std::int64_t tfsHostCallLeft;
// The lowest address the thread's stack may reach (the highest address until learned, so that
// the first check takes the slow path, which learns it).
extern __thread std::uintptr_t tfsStackLimit;
// True while a run is open on the thread.
extern __thread bool tfsInRun;
// How many more nested routine calls the thread's run allows (a large number outside a run or
// without a bound).
extern __thread int tfsDepthRoom;
[[noreturn]] void fsDepthExceeded();
void fsRunStepSlow(TfsScript* program);
void fsMemorySlow(std::size_t bytes);
void fsHostCallSlow(std::size_t bytes);
// fsCheckStack below the limit or before it is known: raises when `at` is below the learned one.
void fsStackCheckSlow(std::uintptr_t at);
inline unsigned fsRunStopWord() {
    return std::atomic_ref<unsigned>(tfsRunStop).load(std::memory_order_relaxed);
}
} // namespace detail

/// One step of a run of `program` (a statement or a loop iteration): raises EfsScriptLimit once
/// the run's time is up or a limit was hit before; when the run was asked to stop (Terminate),
/// sets program's Terminated and ExitCalled, so that its statement lists stop. Does nothing
/// outside a run.
inline void fsCheckRunStep(TfsScript& program) {
    if (detail::fsRunStopWord() != 0) [[unlikely]]
        detail::fsRunStepSlow(&program);
}

/// The same check between two steps (a host or built-in call, a chunk of a long built-in):
/// raises EfsScriptLimit once the run's time is up or a limit was hit; a stop request waits for
/// the next step.
inline void fsCheckRunTime() {
    if (detail::fsRunStopWord() != 0) [[unlikely]]
        detail::fsRunStepSlow(nullptr);
}

/// Counts `bytes` that the run is about to hold (a text, an array, an object it makes); raises
/// EfsScriptLimit when the run would then hold more than its memory budget. Nothing outside a run
/// or without a budget.
inline void fsChargeMemory(std::size_t bytes) {
    if ((detail::tfsMemoryLeft -= std::int64_t(bytes)) < 0) [[unlikely]]
        detail::fsMemorySlow(bytes);
}

/// What fsChargeHostCall counts for one call besides its texts.
constexpr std::size_t fsHostCallBytes = 64;

/// Counts a call into a host object (a method, a property written, a text read) that may make
/// what the run's own objects hold grow by about `bytes` (its text arguments or result, and
/// fsHostCallBytes for the rest). Only a guess: it makes the run measure what its scripts hold
/// once such calls have counted a sixteenth of that (and at least 1 MB) since the last measure,
/// and stops the run when the measure finds it over its budget; a call that grows nothing of the
/// script's costs an earlier measure, never the limit. Nothing outside a run or without a budget.
inline void fsChargeHostCall(std::size_t bytes) {
    if ((detail::tfsHostCallLeft -= std::int64_t(bytes)) < 0) [[unlikely]]
        detail::fsHostCallSlow(bytes);
}

/// The memory budget of the run in progress on the calling thread, in bytes; 0 without a run or
/// without a budget.
std::int64_t fsRunMemoryLimit();

/// Raises the memory limit's EfsScriptLimit: what a run's boundary turns a std::bad_alloc into.
[[noreturn]] void fsRaiseMemoryLimit();
/// Raises EfsScriptLimit for a used unit whose source is too large for the memory budget `limit`.
[[noreturn]] void fsRaiseUnitTooLarge(const String& unitName, std::int64_t limit);

/// The heap bytes of an object's own block (what its allocation took), for the memory budget.
std::size_t fsObjectHeapBytes(const TObject* obj);
/// The heap bytes of an object a script made: its block (fsObjectHeapBytes) and everything it
/// holds and owns (TObject::TallyHeap).
std::size_t fsObjectHeldBytes(const TObject* obj);

/// Asks the run that `script` belongs to (the run in progress whose outermost script has the same
/// topmost parent) to stop at its next step; safe from any thread. True when the caller may set
/// the script's own stop flags as well: the run is the calling thread's own, or no run of the
/// script is in progress and the calling thread is inside a run (the script's may be nested in
/// it). Outside every run false: the script may be compiling on another thread.
bool fsRequestStop(const TfsScript* script);

/// Raises EfsScriptLimit when the calling thread has less stack left than the engine keeps in
/// reserve. Cheap (one comparison); every recursive walk of scripts calls it.
inline void fsCheckStack() {
    char probe = 0;
    if (reinterpret_cast<std::uintptr_t>(&probe) < detail::tfsStackLimit) [[unlikely]]
        detail::fsStackCheckSlow(reinterpret_cast<std::uintptr_t>(&probe));
}

/// True when the calling thread has less stack left than the engine keeps in reserve (the test of
/// fsCheckStack, for callers that report the condition their own way).
bool fsStackShort();

/// Raises the stack limit's EfsScriptLimit (for a caller that found the stack short itself).
[[noreturn]] void fsRaiseStackLimit();

/// True while a run is open on the calling thread.
inline bool fsRunInProgress() {
    return detail::tfsInRun;
}

/// Counts one nested script routine call for its scope; raises EfsScriptLimit beyond the run's
/// depth bound or when the stack runs short.
class TfsCallDepthGuard {
public:
    TfsCallDepthGuard() {
        fsCheckStack();
        if (--detail::tfsDepthRoom < 0) [[unlikely]]
            detail::fsDepthExceeded();
    }
    ~TfsCallDepthGuard() { ++detail::tfsDepthRoom; }
    TfsCallDepthGuard(const TfsCallDepthGuard&) = delete;
    TfsCallDepthGuard& operator=(const TfsCallDepthGuard&) = delete;
};

/// The messages of the limits.
extern const char16_t* const fsSTimeLimit;   // "Script run time limit of %d ms exceeded"
extern const char16_t* const fsSMemoryLimit; // "Script memory limit of %d MB exceeded"
extern const char16_t* const fsSDepthLimit;  // "Script routines nested too deeply (more than %d calls)"
extern const char16_t* const fsSStackLimit;  // "Script nested too deeply: stack exhausted"

} // namespace vgl
