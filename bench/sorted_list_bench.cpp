// links: vgl_platform_rtl
// Sorted string lists that ignore case: adding 20,000 lines in random order to a sorted list, Find
// of each line in another case in the filled list, and Sort of the unsorted lines. The lines are ASCII names (what
// most lists hold: object names, keys) or words with accented letters, which the comparison hands
// to the collation library.
//
// The peer is the same work on a case-sensitive list, which compares code units; each benchmark
// reports its best run over the peer's best run as "vs_ordinal", measured in the same process
// (lines are made before the clock starts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

using namespace vgl;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 20000;

std::vector<String> MakeLines(bool accented) {
    static const char16_t* const kAscii[] = {u"Memo", u"Band", u"Picture", u"Barcode", u"Page", u"key", u"Line"};
    static const char16_t* const kAccented[] = {u"\u00c4rger", u"\u00e9t\u00e9", u"Stra\u00dfe", u"\u00d6l",
                                                u"na\u00efve", u"Z\u00fcrich",   u"cr\u00e8me"};
    std::vector<String> lines;
    std::mt19937 rng(5);
    for (int i = 0; i < kLines; ++i) {
        const auto& words = accented ? kAccented : kAscii;
        lines.push_back(String(words[rng() % 7]) + IntToStr(int(rng() % 1000000)));
    }
    return lines;
}

// The best time of `rounds` runs of `body`, each on a fresh list that `prepare` fills outside the
// clock.
template <class P, class F> double Best(int rounds, bool caseSensitive, P&& prepare, F&& body) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        TStringList list;
        list.SetCaseSensitive(caseSensitive);
        prepare(list);
        const auto start = Clock::now();
        body(list);
        const double spent = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(&list);
        if (best == 0 || spent < best)
            best = spent;
    }
    return best;
}

void Nothing(TStringList&) {}

void Fill(TStringList& list, const std::vector<String>& lines) {
    list.SetSorted(true);
    for (const String& line : lines)
        list.Add(line);
}

// Each line's Find, in upper case where the list ignores case.
void FindAll(TStringList& list, const std::vector<String>& probes) {
    int found = 0;
    for (const String& probe : probes) {
        int index;
        found += list.Find(probe, index);
    }
    if (found != int(probes.size()))
        std::abort();
}

void Report(benchmark::State& state, double best, double ordinal) {
    state.counters["best_ms"] = best * 1e3;
    state.counters["ordinal_ms"] = ordinal * 1e3;
    state.counters["vs_ordinal"] = ordinal > 0 ? best / ordinal : 0;
}

// range(0): 0 ASCII names, 1 accented words.
void BM_SortedAdd(benchmark::State& state) {
    const std::vector<String> lines = MakeLines(state.range(0) != 0);
    const auto addTime = [&](bool caseSensitive) {
        return Best(5, caseSensitive, Nothing, [&](TStringList& l) { Fill(l, lines); });
    };
    double best = 0;
    for (auto _ : state)
        best = addTime(false);
    Report(state, best, addTime(true));
}
BENCHMARK(BM_SortedAdd)->Arg(0)->Arg(1)->ArgName("accented")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SortedFind(benchmark::State& state) {
    const std::vector<String> lines = MakeLines(state.range(0) != 0);
    std::vector<String> upper;
    for (const String& line : lines)
        upper.push_back(AnsiUpperCase(line));
    const auto findTime = [&](bool caseSensitive, const std::vector<String>& probes) {
        return Best(
            5, caseSensitive, [&](TStringList& l) { Fill(l, lines); }, [&](TStringList& l) { FindAll(l, probes); });
    };
    double best = 0;
    for (auto _ : state)
        best = findTime(false, upper);
    Report(state, best, findTime(true, lines));
}
BENCHMARK(BM_SortedFind)->Arg(0)->Arg(1)->ArgName("accented")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
    const std::vector<String> lines = MakeLines(state.range(0) != 0);
    const auto sortTime = [&](bool caseSensitive) {
        return Best(
            5, caseSensitive,
            [&](TStringList& l) {
                for (const String& line : lines)
                    l.Add(line);
            },
            [](TStringList& l) { l.Sort(); });
    };
    double best = 0;
    for (auto _ : state)
        best = sortTime(false);
    Report(state, best, sortTime(true));
}
BENCHMARK(BM_Sort)->Arg(0)->Arg(1)->ArgName("accented")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
