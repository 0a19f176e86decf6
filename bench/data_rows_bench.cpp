// links: vgl_report_model
// Rows in memory: PrepareReport of an A4 page whose master band holds one memo showing a field of
// a user data set, with the default engine options (prepared pages kept in memory), for 10,000,
// 100,000 and 1,000,000 rows. Target: preparation linear in rows, the time per row of every size
// within 1.5 times that of any other; the Linearity benchmark prepares the three sizes in turn in
// one run and reports the factor between the slowest and the fastest median time per row.
//
// Every timed preparation after the first of a report reuses the heap its previous pages were
// freed into. The first preparation of a size in a process also takes its memory fresh from the
// system, which costs about as much again per row on a virtual machine (the page faults).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"

namespace {

using namespace vgl;

struct TOneMemoReport {
    explicit TOneMemoReport(int rows) {
        bench::StartReportModel();
        Module = std::make_unique<TComponent>(nullptr);
        Rows = new TfrxUserDataSet(Module.get());
        Rows->SetName(u"Rows");
        Rows->SetRangeEnd(reCount);
        Rows->SetRangeEndCount(rows);
        Rows->Fields()->Add(u"Number");
        Rows->OnGetValue = [this](const String&, Variant& value) { value = Variant(100000 + Rows->RecNo()); };

        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetSilentMode(true);
        Report->DataSets().Add(Rows);
        auto* page = new TfrxReportPage(Report);
        page->SetName(u"Page1");
        auto* band = new TfrxMasterData(page);
        band->SetName(u"MasterData1");
        band->SetBounds(0, 20, 718, 20);
        band->SetDataSet(Rows);
        auto* memo = new TfrxMemoView(band);
        memo->SetName(u"Memo1");
        memo->SetBounds(0, 1, 160, 18);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetDataSet(Rows);
        memo->SetDataField(u"Number");
    }

    void Prepare() {
        if (!Report->PrepareReport(true))
            throw Exception(u"the rows were not prepared: " + Report->Errors().Text());
    }

    std::unique_ptr<TComponent> Module;
    TfrxUserDataSet* Rows;
    TfrxReport* Report;
};

void PrepareRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    TOneMemoReport report(rows);
    std::vector<double> times;
    for (auto _ : state) {
        const double t0 = bench::NowMs();
        report.Prepare();
        times.push_back(bench::NowMs() - t0);
    }
    state.counters["pages"] = report.Report->PreviewPages()->Count();
    state.counters["us_per_row"] = bench::Median(times) * 1000.0 / rows;
}
BENCHMARK(PrepareRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The three sizes prepared in turn in every iteration, each report kept alive with its pages until
// its next preparation, so that every size meets the heap in the same state. Counters: the median
// time per row of each size, and the largest over the smallest (1 for preparation linear in rows).
void Linearity(benchmark::State& state) {
    constexpr int kSizes[] = {10000, 100000, 1000000};
    std::vector<std::unique_ptr<TOneMemoReport>> reports;
    for (int rows : kSizes)
        reports.push_back(std::make_unique<TOneMemoReport>(rows));
    std::vector<std::vector<double>> perRow(std::size(kSizes));
    for (auto _ : state)
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            const double t0 = bench::NowMs();
            reports[i]->Prepare();
            perRow[i].push_back((bench::NowMs() - t0) * 1000.0 / kSizes[i]);
        }
    double low = 0, high = 0;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const double median = bench::Median(perRow[i]);
        state.counters["us_per_row_" + std::to_string(kSizes[i])] = median;
        low = i == 0 ? median : std::min(low, median);
        high = std::max(high, median);
    }
    state.counters["slowest_over_fastest"] = low > 0 ? high / low : 0.0;
}
BENCHMARK(Linearity)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
