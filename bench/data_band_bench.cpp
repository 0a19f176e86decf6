// links: vgl_report_model
// The data-band loop: the layout engine's Run over a master band of 10,000 rows whose four memos
// show fields of a user data set, on an endless page, into a fresh store each time. The floor is
// the work no run can avoid, on the same objects: per row the four memos' GetData (reading their
// fields) and the store's AddObject of the band (writing the row and its memos), behind the same
// page start and finish of the store. Target: Run at most 2 times the floor; the Ratio benchmark
// times both alternately in one run and reports the factor of their medians.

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

constexpr int kRows = 10000;

struct TRowsReport {
    TRowsReport() {
        bench::StartReportModel();
        Module = std::make_unique<TComponent>(nullptr);
        Rows = new TfrxUserDataSet(Module.get());
        Rows->SetName(u"Rows");
        Rows->SetRangeEnd(reCount);
        Rows->SetRangeEndCount(kRows);
        for (const char16_t* field : {u"Number", u"Name", u"Town", u"Weight"})
            Rows->Fields()->Add(field);
        Rows->OnGetValue = [this](const String& field, Variant& value) {
            const int n = Rows->RecNo();
            if (field == u"Number")
                value = Variant(100000 + n);
            else if (field == u"Name")
                value = Variant(u"Customer " + IntToStr(n));
            else if (field == u"Town")
                value = Variant(String(u"Dresden"));
            else
                value = Variant(0.5 * n);
        };

        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetSilentMode(true);
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        Page->SetEndlessHeight(true);
        Band = new TfrxMasterData(Page);
        Band->SetName(u"MasterData1");
        Band->SetBounds(0, 20, 718, 20);
        Band->SetDataSet(Rows);
        int i = 0;
        for (const char16_t* field : {u"Number", u"Name", u"Town", u"Weight"}) {
            auto* memo = new TfrxMemoView(Band);
            memo->SetName(u"Memo" + IntToStr(i + 1));
            memo->SetBounds(i * 170, 1, 160, 18);
            memo->Font().SetName(u"Arial Narrow");
            memo->SetDataSet(Rows);
            memo->SetDataField(field);
            Memos.push_back(memo);
            ++i;
        }
    }

    void Run() {
        Report->PreviewPages()->Clear();
        if (!Report->Engine()->Run(true, false, nullptr))
            throw Exception(u"the rows were not prepared: " + Report->Errors().Text());
    }

    // What any run does for the rows: read each row's fields into the memos and write the band.
    void Floor() {
        TfrxCustomPreviewPages& store = *Report->PreviewPages();
        store.Clear();
        store.Initialize();
        store.AddSourcePage(Page);
        store.BeginPass();
        store.AddPage(Page);
        long double y = 0;
        for (Rows->First(); !Rows->Eof(); Rows->Next()) {
            for (TfrxMemoView* memo : Memos)
                memo->GetData();
            Band->SetTop(y);
            store.AddObject(Band);
            y += Band->Height();
        }
        store.Finish();
    }

    std::unique_ptr<TComponent> Module;
    TfrxUserDataSet* Rows;
    TfrxReport* Report;
    TfrxReportPage* Page;
    TfrxMasterData* Band;
    std::vector<TfrxMemoView*> Memos;
};

void DataBandRun(benchmark::State& state) {
    TRowsReport report;
    for (auto _ : state)
        report.Run();
    state.counters["rows"] = kRows;
}
BENCHMARK(DataBandRun)->Unit(benchmark::kMillisecond);

void FieldsAndStoreFloor(benchmark::State& state) {
    TRowsReport report;
    for (auto _ : state)
        report.Floor();
}
BENCHMARK(FieldsAndStoreFloor)->Unit(benchmark::kMillisecond);

// Both are timed alternately in every iteration; the factor is the ratio of their medians.
void Ratio(benchmark::State& state) {
    TRowsReport report;
    const auto [run, floor] = bench::AlternateMedians(
        state, [&] { report.Run(); }, [&] { report.Floor(); });
    state.counters["run_ms"] = run;
    state.counters["floor_ms"] = floor;
    state.counters["run_over_floor"] = floor > 0 ? run / floor : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
