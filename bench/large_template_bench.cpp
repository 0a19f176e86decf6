// links: vgl_report_model
// Templates with many objects: loading a report page of 10,000 and of 100,000 memos from its
// XML form, and preparing a page of 1,000 and of 10,000 views (memos in a grid, every fifth one
// growing with its text, so that the objects below it move). Ten times the objects may cost at
// most 12 times as much to load and 15 times as much to prepare; the Ratio benchmarks time the
// small and the large case alternately in one run and report the factor of their medians.
// Loading is timed up to the loaded report; freeing it is timed apart (free_100k_over_10k), as
// it is bound by the memory it gives back rather than by the template: the small report's
// memory stays in the processor's caches, the large one's does not.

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

/// The stored form of a grid report of `Count` memos.
struct TStoredTemplate {
    explicit TStoredTemplate(int count) : Count(count) {
        auto report = GridReport(count);
        report->SaveToStream(Stream);
    }
    /// A new report loaded from the stored form.
    std::unique_ptr<TfrxReport> Load() {
        Stream.SetPosition(0);
        auto target = std::make_unique<TfrxReport>();
        target->EngineOptions()->SetSilentMode(true);
        target->LoadFromStream(Stream);
        return target;
    }
    /// Raises unless `report` holds the template's objects (checked outside the timed part).
    void Check(TfrxReport& report) const {
        if (report.AllObjects().size() < std::size_t(Count))
            throw Exception(u"the template was not loaded: " + report.Errors().Text());
    }
    const int Count;
    TMemoryStream Stream;
};

void Prepare(TfrxReport& report) {
    if (!report.PrepareReport())
        throw Exception(u"the report was not prepared: " + report.Errors().Text());
}

void LoadTemplate(benchmark::State& state) {
    TStoredTemplate stored(int(state.range(0)));
    for (auto _ : state) {
        auto report = stored.Load();
        state.PauseTiming();
        stored.Check(*report);
        report.reset();
        state.ResumeTiming();
    }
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
    const auto [smallMedian, largeMedian] = bench::AlternateMedians(state, small, large);
    state.counters[counter] = smallMedian > 0 ? largeMedian / smallMedian : 0.0;
}

void LoadRatio(benchmark::State& state) {
    TStoredTemplate small(10000), large(100000);
    std::vector<double> loadTimes[2], freeTimes[2];
    for (auto _ : state)
        for (int side = 0; side < 2; ++side) {
            const double t0 = bench::NowMs();
            TStoredTemplate& stored = side ? large : small;
            auto report = stored.Load();
            const double t1 = bench::NowMs();
            stored.Check(*report);
            const double t2 = bench::NowMs();
            report.reset();
            const double t3 = bench::NowMs();
            loadTimes[side].push_back(t1 - t0);
            freeTimes[side].push_back(t3 - t2);
        }
    const auto factor = [](const std::vector<double>* times) {
        const double smallMedian = bench::Median(times[0]);
        return smallMedian > 0 ? bench::Median(times[1]) / smallMedian : 0.0;
    };
    state.counters["load_100k_over_10k"] = factor(loadTimes);
    state.counters["free_100k_over_10k"] = factor(freeTimes);
}
BENCHMARK(LoadRatio)->Unit(benchmark::kMillisecond)->Iterations(9);

void PrepareRatio(benchmark::State& state) {
    auto small = GridReport(1000), large = GridReport(10000);
    TimeSideBySide(
        state, [&] { Prepare(*small); }, [&] { Prepare(*large); }, "prepare_10k_over_1k");
}
BENCHMARK(PrepareRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
