#pragma once
// What a piece of work costs in CPU time. A loaded machine stretches wall-clock time many times
// over but not the CPU time a piece of work uses, so tests bound the cost in CPU time and keep a
// wide wall-clock bound that only a hang exceeds.

#include <time.h>

namespace vgl::test {

/// CPU seconds the calling thread has used so far.
inline double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// CPU seconds all threads of this process have used so far.
inline double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// The wall-clock bound of work that ends at once on an idle machine: only a hang exceeds it.
constexpr double HangSeconds = 30;

} // namespace vgl::test
