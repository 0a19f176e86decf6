// links: vgl_platform_rtl
// Writing keys by name: TStrings.Values[name] := value (SetValue) on a string list and
// TMemIniFile.WriteString into one section, 40,000 and 100,000 new keys, then the same keys
// written again. Both look the name up before they write, so without an index of names they are
// quadratic in the number of keys. Target: 100,000 keys under 100 ms each.
//
// The floor is appending the same "name=value" lines with Add, which looks nothing up; each
// benchmark reports its best run over the floor's best run as "vs_add", measured in the same
// process (lines and names are made before the clock starts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "platform/rtl/ini_files.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

using namespace vgl;
using Clock = std::chrono::steady_clock;

struct Keys {
    std::vector<String> Names, Values, Lines;
};

Keys MakeKeys(int n) {
    Keys k;
    for (int i = 0; i < n; ++i) {
        k.Names.push_back(u"key" + IntToStr(i));
        k.Values.push_back(u"value " + IntToStr(i));
        k.Lines.push_back(k.Names.back() + u"=" + k.Values.back());
    }
    return k;
}

// The best time of `rounds` runs of `body`, each on a fresh object made outside the clock.
template <class T, class F> double Best(int rounds, F&& body) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        T target(String{});
        const auto start = Clock::now();
        body(target);
        const double spent = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(&target);
        if (best == 0 || spent < best)
            best = spent;
    }
    return best;
}

struct List : TStringList {
    explicit List(const String&) {}
};

double AddFloor(const Keys& k) {
    return Best<List>(5, [&](TStringList& l) {
        for (const String& line : k.Lines)
            l.Add(line);
    });
}

void Report(benchmark::State& state, double best, double floor) {
    state.counters["best_ms"] = best * 1e3;
    state.counters["add_ms"] = floor * 1e3;
    state.counters["vs_add"] = floor > 0 ? best / floor : 0;
}

void BM_ValuesWrite(benchmark::State& state) {
    const Keys k = MakeKeys(int(state.range(0)));
    const bool again = state.range(1) != 0;
    double best = 0;
    for (auto _ : state) {
        best = Best<List>(3, [&](TStringList& l) {
            for (int pass = 0; pass < (again ? 2 : 1); ++pass)
                for (size_t i = 0; i < k.Names.size(); ++i)
                    l.SetValue(k.Names[i], k.Values[i]);
            if (l.Count() != int(k.Names.size()))
                std::abort();
        });
    }
    Report(state, best, AddFloor(k) * (again ? 2 : 1));
}
BENCHMARK(BM_ValuesWrite)
    ->ArgsProduct({{40000, 100000}, {0, 1}})
    ->ArgNames({"keys", "again"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_IniWriteString(benchmark::State& state) {
    const Keys k = MakeKeys(int(state.range(0)));
    const bool again = state.range(1) != 0;
    double best = 0;
    for (auto _ : state) {
        best = Best<TMemIniFile>(3, [&](TMemIniFile& ini) {
            for (int pass = 0; pass < (again ? 2 : 1); ++pass)
                for (size_t i = 0; i < k.Names.size(); ++i)
                    ini.WriteString(u"Section", k.Names[i], k.Values[i]);
            if (ini.ReadString(u"Section", k.Names.back(), String()) != k.Values.back())
                std::abort();
        });
    }
    Report(state, best, AddFloor(k) * (again ? 2 : 1));
}
BENCHMARK(BM_IniWriteString)
    ->ArgsProduct({{40000, 100000}, {0, 1}})
    ->ArgNames({"keys", "again"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
