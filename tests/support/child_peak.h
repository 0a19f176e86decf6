#pragma once
// Measuring a piece of work in a child process of its own, so that no earlier peak of the test
// process hides what the work costs: how far it raised the peak resident memory, how long it
// took, and a small result the work fills in. Memory bounds compare against a reference measured
// the same way in the same build, so a sanitizer's shadow memory counts on both sides.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "tests/support/sanitizers.h"

namespace vgl::test {

/// The highest resident memory of this process so far, in bytes.
inline std::int64_t PeakRssBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_maxrss) * 1024;
}

/// What AddressSanitizer may add to a peak beyond the blocks themselves: freed blocks wait in its
/// quarantine (256 MB by default) before their memory is used again, so work that allocates and
/// frees many small blocks peaks higher than one block of the same size would.
constexpr std::int64_t SanitizerQuarantineBytes = VGL_TEST_ASAN ? std::int64_t(256) << 20 : 0;

/// No result of its own: the work only costs.
struct TNoResult {};

template <class TResult> struct TChildRun {
    std::int64_t Growth = -1; // how far the work raised the child's peak; -1 no answer, -2 it raised
    double Seconds = -1;
    TResult Result{};
};

/// Runs `work` in a child process; the result travels back through a pipe, so it must be a plain
/// value (fixed-size arrays for texts).
template <class TResult = TNoResult> TChildRun<TResult> RunInChild(const std::function<void(TResult&)>& work) {
    static_assert(std::is_trivially_copyable_v<TResult>);
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        TChildRun<TResult> run;
        try {
            const std::int64_t before = PeakRssBytes();
            const auto start = std::chrono::steady_clock::now();
            work(run.Result);
            run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.Growth = PeakRssBytes() - before;
        } catch (...) {
            run.Growth = -2;
        }
        const ssize_t written = ::write(fds[1], &run, sizeof run);
        ::_exit(written == ssize_t(sizeof run) ? 0 : 1);
    }
    ::close(fds[1]);
    TChildRun<TResult> run;
    if (pid < 0 || ::read(fds[0], &run, sizeof run) != ssize_t(sizeof run))
        run = {};
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return run;
}

/// Writes every page of `block`: the kernel fills the whole pages of it in one call where it can
/// (a fault for each page costs ten times as much), the rest is written a byte a page.
inline void WriteEveryPage(char* block, std::size_t bytes) {
    if (bytes == 0)
        return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
#ifdef MADV_POPULATE_WRITE
    const bool filled = start < end && ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
#else
    const bool filled = false;
#endif
    for (std::size_t i = 0; i < bytes; i += filled ? bytes : page)
        block[i] = char(i);
    block[bytes - 1] = 1;                       // the last page, whole or not
    asm volatile("" : : "r"(block) : "memory"); // the pages stay written
}

/// The reference: how far holding a written block of `bytes` raises a child's peak.
inline std::int64_t BlockGrowthInChild(std::size_t bytes) {
    return RunInChild<TNoResult>([bytes](TNoResult&) {
               const std::unique_ptr<char[]> block(new char[bytes]); // written below, not cleared
               WriteEveryPage(block.get(), bytes);
           })
        .Growth;
}

} // namespace vgl::test
