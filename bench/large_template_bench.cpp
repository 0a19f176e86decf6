// links: vgl_report_model
// Templates with many objects: loading a report page of 10,000 and of 100,000 memos from its
// XML form, and preparing a page of 1,000 and of 10,000 views (memos in a grid, every fifth one
// growing with its text, so that the objects below it move). Ten times the objects may cost at
// most 12 times as much to load and 15 times as much to prepare; the Ratio benchmarks time the
// small and the large case alternately in one run and report the factor of their medians.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/engine.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/report_services.h"
#include "script/engine/initialization.h"

namespace {

using namespace vgl;

void SetUpOnce() {
    static const bool started = [] {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
        SetEngineClass([](TfrxComponent* report) -> std::unique_ptr<TfrxCustomEngine> {
            return std::make_unique<TfrxEngine>(report);
        });
        return true;
    }();
    (void)started;
}

/// A report with one page of `count` memos in rows of ten; every fifth memo grows with its text.
std::unique_ptr<TfrxReport> GridReport(int count) {
    SetUpOnce();
    auto report = std::make_unique<TfrxReport>();
    report->EngineOptions()->SetSilentMode(true);
    auto* page = new TfrxReportPage(report.get());
    page->SetParent(report.get());
    page->SetName(u"Page1");
    const int rows = (count + 9) / 10;
    page->SetPaperWidth(210);
    page->SetPaperHeight(10 + rows * 6.0L);
    for (int i = 0; i < count; ++i) {
        auto* memo = new TfrxMemoView(report.get());
        memo->SetParent(page);
        memo->SetName(u"Memo" + IntToStr(i + 1));
        memo->SetBounds(4 + (i % 10) * 75.0L, 4 + (i / 10) * 22.0L, 70, 18);
        if (i % 5 == 0) {
            memo->SetStretchMode(smMaxHeight);
            memo->SetText(u"Parcel " + IntToStr(i) + u"\r\nsecond line\r\nthird line");
        } else {
            memo->SetText(u"Parcel " + IntToStr(i));
        }
    }
    return report;
}

/// The stored form of a grid report.
struct TStoredTemplate {
    explicit TStoredTemplate(int count) {
        auto report = GridReport(count);
        report->SaveToStream(Stream);
    }
    void Load() {
        Stream.SetPosition(0);
        TfrxReport target;
        target.EngineOptions()->SetSilentMode(true);
        target.LoadFromStream(Stream);
        if (target.AllObjects().size() < 2)
            throw Exception(u"the template was not loaded");
    }
    TMemoryStream Stream;
};

void Prepare(TfrxReport& report) {
    if (!report.PrepareReport())
        throw Exception(u"the report was not prepared: " + report.Errors().Text());
}

void LoadTemplate(benchmark::State& state) {
    TStoredTemplate stored(int(state.range(0)));
    for (auto _ : state)
        stored.Load();
    state.counters["bytes"] = double(stored.Stream.GetSize());
}
BENCHMARK(LoadTemplate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void PrepareTemplate(benchmark::State& state) {
    auto report = GridReport(int(state.range(0)));
    for (auto _ : state)
        Prepare(*report);
}
BENCHMARK(PrepareTemplate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Times `small` and `large` alternately and reports the factor of their medians.
template <class TSmall, class TLarge>
void TimeSideBySide(benchmark::State& state, TSmall small, TLarge large, const char* counter) {
    std::vector<double> smallTimes, largeTimes;
    for (auto _ : state) {
        const double t0 = bench::NowMs();
        small();
        const double t1 = bench::NowMs();
        large();
        const double t2 = bench::NowMs();
        smallTimes.push_back(t1 - t0);
        largeTimes.push_back(t2 - t1);
    }
    const double smallMedian = bench::Median(smallTimes);
    state.counters[counter] = smallMedian > 0 ? bench::Median(largeTimes) / smallMedian : 0.0;
}

void LoadRatio(benchmark::State& state) {
    TStoredTemplate small(10000), large(100000);
    TimeSideBySide(
        state, [&] { small.Load(); }, [&] { large.Load(); }, "load_100k_over_10k");
}
BENCHMARK(LoadRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrepareRatio(benchmark::State& state) {
    auto small = GridReport(1000), large = GridReport(10000);
    TimeSideBySide(
        state, [&] { Prepare(*small); }, [&] { Prepare(*large); }, "prepare_10k_over_1k");
}
BENCHMARK(PrepareRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
