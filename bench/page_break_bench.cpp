// links: vgl_report_model
// Page breaks: the layout engine's Run over 10,000 rows of a master band on A4 pages with a page
// header, a header printed again on every page and a page footer "Page [Page#]" (about 200 page
// breaks), against the same rows and bands on one endless page, where no page breaks. Target: the
// paged run at most 1.5 times the endless one; the Ratio benchmark times both alternately in one
// run and reports the factor of their medians.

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

constexpr int kRows = 10000;

struct TListReport {
    explicit TListReport(bool endless) {
        bench::StartReportModel();
        Report = std::make_unique<TfrxReport>();
        Report->EngineOptions()->SetSilentMode(true);
        auto* page = new TfrxReportPage(Report.get());
        page->SetName(u"Page1");
        page->SetEndlessHeight(endless);
        Band<TfrxPageHeader>(page, u"PageHeader1", 10, u"List of rows");
        Band<TfrxHeader>(page, u"Header1", 50, u"Number and name")->ReprintOnNewPage = true;
        Band<TfrxMasterData>(page, u"MasterData1", 90, u"Row [Line#]")->SetRowCount(kRows);
        Band<TfrxPageFooter>(page, u"PageFooter1", 130, u"Page [Page#]");
    }
    template <class T> static T* Band(TfrxReportPage* page, const String& name, long double top, const String& text) {
        auto* band = new T(page);
        band->SetName(name);
        band->SetBounds(0, top, 718, 22);
        auto* memo = new TfrxMemoView(band);
        memo->SetName(name + u"Text");
        memo->SetBounds(0, 2, 400, 18);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return band;
    }
    void Run() {
        Report->PreviewPages()->Clear();
        if (!Report->Engine()->Run(true, false, nullptr))
            throw Exception(u"the rows were not prepared: " + Report->Errors().Text());
    }
    std::unique_ptr<TfrxReport> Report;
};

void PagedRun(benchmark::State& state) {
    TListReport report(false);
    for (auto _ : state)
        report.Run();
    state.counters["pages"] = report.Report->PreviewPages()->Count();
}
BENCHMARK(PagedRun)->Unit(benchmark::kMillisecond);

void EndlessRun(benchmark::State& state) {
    TListReport report(true);
    for (auto _ : state)
        report.Run();
}
BENCHMARK(EndlessRun)->Unit(benchmark::kMillisecond);

// Both are timed alternately in every iteration; the factor is the ratio of their medians.
void Ratio(benchmark::State& state) {
    TListReport paged(false), endless(true);
    const auto [pagedMs, floor] = bench::AlternateMedians(
        state, [&] { paged.Run(); }, [&] { endless.Run(); });
    state.counters["paged_ms"] = pagedMs;
    state.counters["endless_ms"] = floor;
    state.counters["paged_over_endless"] = floor > 0 ? pagedMs / floor : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
