// links: vgl_report_model
// Splitting: the layout engine's Run over one band that may split, holding a memo of 1,000 lines
// and, in the same run, one of 10,000 lines, on A4 pages. Each part lays out only what it places,
// so the time per line of the long memo stays within 2 times that of the short one; the Ratio
// benchmark times both alternately and reports the factor of their medians per line.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"

namespace {

using namespace vgl;

struct TSplitReport {
    explicit TSplitReport(int lines) : Lines(lines) {
        bench::StartReportModel();
        Report = std::make_unique<TfrxReport>();
        Report->EngineOptions()->SetSilentMode(true);
        auto* page = new TfrxReportPage(Report.get());
        page->SetName(u"Page1");
        auto* band = new TfrxMasterData(page);
        band->SetName(u"MasterData1");
        band->SetBounds(0, 20, 718, 22);
        band->SetRowCount(1);
        band->AllowSplit = true;
        band->Stretched = true;
        auto* memo = new TfrxMemoView(band);
        memo->SetName(u"Long");
        memo->SetBounds(0, 1, 700, 20);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetStretchMode(smActualHeight);
        memo->SetAllowExpressions(false);
        String text;
        for (int i = 1; i <= lines; ++i)
            text += IntToStr(i) + u"\n"; // short lines: a memo prints at most 65,536 characters
        memo->SetText(text);
    }
    void Run() {
        Report->PreviewPages()->Clear();
        if (!Report->Engine()->Run(true, false, nullptr))
            throw Exception(u"the memo was not prepared: " + Report->Errors().Text());
    }
    int Lines;
    std::unique_ptr<TfrxReport> Report;
};

void Split1000(benchmark::State& state) {
    TSplitReport report(1000);
    for (auto _ : state)
        report.Run();
    state.counters["pages"] = report.Report->PreviewPages()->Count();
}
BENCHMARK(Split1000)->Unit(benchmark::kMillisecond);

void Split10000(benchmark::State& state) {
    TSplitReport report(10000);
    for (auto _ : state)
        report.Run();
    state.counters["pages"] = report.Report->PreviewPages()->Count();
}
BENCHMARK(Split10000)->Unit(benchmark::kMillisecond);

// Both are timed alternately in every iteration; the factor is the ratio of their medians, each
// per line.
void Ratio(benchmark::State& state) {
    TSplitReport small(1000), large(10000);
    const auto [smallMs, largeMs] = bench::AlternateMedians(
        state, [&] { small.Run(); }, [&] { large.Run(); });
    const double floor = smallMs / small.Lines, perLine = largeMs / large.Lines;
    state.counters["short_ms_per_line"] = floor;
    state.counters["long_ms_per_line"] = perLine;
    state.counters["long_over_short"] = floor > 0 ? perLine / floor : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
