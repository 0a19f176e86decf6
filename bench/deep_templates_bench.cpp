// links: vgl_report_model
// Deep and long templates, refused: PrepareReport of a band heading a chain of 100,000 child bands
// and of a report page whose subreports nest 10,000 pages deep, with the default engine options.
// Both are refused before the run; what remains is the work any preparation of the template does
// around the run: saving the template and loading it back (DestroyForms). That round trip is the
// floor. Targets: each refusal at most 1.5 times its floor and under 5 s; the benchmarks time
// refusal and floor alternately in one run and report the factor of their medians.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"

namespace {

using namespace vgl;

void Start() {
    static const bool started = [] {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        return true;
    }();
    (void)started;
}

std::unique_ptr<TfrxReport> NewReport() {
    Start();
    auto report = std::make_unique<TfrxReport>();
    report->EngineOptions()->SetSilentMode(true);
    return report;
}

/// A master row heading a chain of `links` child bands.
std::unique_ptr<TfrxReport> ChildChain(int links) {
    auto report = NewReport();
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page1");
    auto* rows = new TfrxMasterData(page);
    rows->SetName(u"Rows");
    rows->SetBounds(0, 10, 700, 10);
    rows->SetRowCount(1);
    TfrxBand* link = rows;
    for (int i = 1; i <= links; ++i) {
        auto* child = new TfrxChild(page);
        child->SetName(u"Link" + IntToStr(i));
        child->SetBounds(0, 300, 700, 10);
        link->SetChild(child);
        link = child;
    }
    return report;
}

/// Page i holds a row whose subreport prints page i + 1, `levels` deep.
std::unique_ptr<TfrxReport> SubreportChain(int levels) {
    auto report = NewReport();
    std::vector<TfrxReportPage*> pages;
    for (int i = 0; i <= levels; ++i) {
        auto* page = new TfrxReportPage(report.get());
        page->SetName(u"Page" + IntToStr(i));
        auto* rows = new TfrxMasterData(page);
        rows->SetName(u"Rows" + IntToStr(i));
        rows->SetBounds(0, 10, 700, 20);
        rows->SetRowCount(1);
        pages.push_back(page);
    }
    for (int i = 0; i < levels; ++i) {
        auto* subreport = new TfrxSubreport(pages[std::size_t(i)]->Objects().Items().front());
        subreport->SetName(u"Sub" + IntToStr(i));
        subreport->SetBounds(0, 0, 100, 20);
        subreport->SetPage(pages[std::size_t(i) + 1]);
    }
    return report;
}

void Refuse(TfrxReport& report) {
    if (report.PrepareReport())
        throw Exception(u"the template was prepared, not refused");
}

/// Saving the template and loading it back, as a preparation does around its run.
void RoundTrip(TfrxReport& report) {
    TMemoryStream stream;
    report.SaveToStream(stream);
    stream.SetPosition(0);
    report.LoadFromStream(stream);
}

void RefusalOverRoundTrip(benchmark::State& state, std::unique_ptr<TfrxReport> report) {
    const auto [refusal, floor] = bench::AlternateMedians(
        state, [&] { Refuse(*report); }, [&] { RoundTrip(*report); });
    state.counters["refusal_ms"] = refusal;
    state.counters["round_trip_ms"] = floor;
    state.counters["refusal_over_round_trip"] = floor > 0 ? refusal / floor : 0.0;
}

void ChildChainOf100000(benchmark::State& state) {
    RefusalOverRoundTrip(state, ChildChain(100000));
}
BENCHMARK(ChildChainOf100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void SubreportsNested10000Deep(benchmark::State& state) {
    RefusalOverRoundTrip(state, SubreportChain(10000));
}
BENCHMARK(SubreportsNested10000Deep)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
