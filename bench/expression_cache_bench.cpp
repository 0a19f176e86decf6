// links: vgl_report_model
// Evaluating a cached expression: the expression cache's Calc of a text it compiled before
// against the script's CallFunction of the very function the cache compiled for it. The cache
// adds its key, one sorted-list look-up and the scope and flag it sets, nothing more. Target: at
// most 1.3 times CallFunction; the Ratio benchmark times both alternately in one run and reports
// the factor as "calc_over_call". The report's Calc (its direct lookup first, then the cache) is
// reported beside it as "report_over_call", for information.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "report/foundation/initialization.h"
#include "report/model/expression_cache.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace {

using namespace vgl;

const char16_t* const kExpression = u"Qty * Price + 1";

/// A report whose script holds two variables, with the expression compiled by its cache, and a
/// few other expressions beside it so that the look-up is not of a list of one.
struct TCompiled {
    TCompiled() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        Report = std::make_unique<TfrxReport>();
        Report->PrepareScript();
        Report->Script().AddVariable(u"Qty", u"Integer", Variant(3));
        Report->Script().AddVariable(u"Price", u"Double", Variant(2.5));
        for (const char16_t* other : {u"Qty + 1", u"Price * 2", u"Qty - Price", u"Qty * 2", u"Price + Qty"})
            Calc(other);
        Calc(kExpression); // the sixth distinct text: exprf5
    }
    TfrxExpressionCache& Cache() { return Report->ExpressionCache(); }
    Variant Calc(const String& expression) { return Cache().Calc(expression, Error, &Report->Script()); }
    Variant Call() { return Cache().Script().CallFunction(Function, Variant()); }

    std::unique_ptr<TfrxReport> Report;
    String Function = u"exprf5";
    String Error;
};

void BM_CallFunction(benchmark::State& state) {
    TCompiled c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.Call());
}
BENCHMARK(BM_CallFunction);

void BM_CacheCalc(benchmark::State& state) {
    TCompiled c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.Calc(kExpression));
}
BENCHMARK(BM_CacheCalc);

void BM_ReportCalc(benchmark::State& state) {
    TCompiled c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.Report->Calc(kExpression));
}
BENCHMARK(BM_ReportCalc);

void Ratio(benchmark::State& state) {
    TCompiled c;
    if (c.Call().AsDouble() != 8.5 || c.Calc(kExpression).AsDouble() != 8.5) {
        state.SkipWithError("the compiled function does not give the expression's value");
        return;
    }
    std::chrono::duration<double> calcTime{0}, callTime{0}, reportTime{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(c.Calc(kExpression));
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(c.Call());
        const auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(c.Report->Calc(kExpression));
        const auto t3 = std::chrono::steady_clock::now();
        calcTime += t1 - t0;
        callTime += t2 - t1;
        reportTime += t3 - t2;
    }
    state.counters["calc_over_call"] = callTime.count() > 0 ? calcTime.count() / callTime.count() : 0.0;
    state.counters["report_over_call"] = callTime.count() > 0 ? reportTime.count() / callTime.count() : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMicrosecond);

} // namespace
