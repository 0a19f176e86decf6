#pragma once
// Timing helpers of the ratio benchmarks that time two sides alternately by hand.

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace vgl::bench {

/// Wall time in milliseconds. The thread's CPU time would be steadier on a busy machine, but the
/// time the system spends faulting pages in is not always charged to the thread, and that time is
/// part of what the measured work costs.
inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The median of the values (0 for none).
inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Times `first` and then `second` in every iteration of the benchmark's `state`; the medians of
/// each side, in milliseconds.
template <class State, class First, class Second>
std::pair<double, double> AlternateMedians(State& state, First&& first, Second&& second) {
    std::vector<double> firstTimes, secondTimes;
    for (auto _ : state) {
        const double t0 = NowMs();
        first();
        const double t1 = NowMs();
        second();
        const double t2 = NowMs();
        firstTimes.push_back(t1 - t0);
        secondTimes.push_back(t2 - t1);
    }
    return {Median(firstTimes), Median(secondTimes)};
}

} // namespace vgl::bench
