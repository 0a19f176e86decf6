// links: vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// The print road's answer to a routing barcode that cannot fit: the fixture record with a
// BarcodeString of 100,000 characters, mapped onto a new label module and printed to PDF, which
// ends in "Barcode128Rout does not fit". The peer is the same road printing the fixture record's
// label. Target: the refusal costs at most what one label costs, whatever the text's length (the
// road measures the barcode once, scales it to the smallest zoom and stops there).
//
// The service refuses such a record before the label module (its fields have length limits); this
// holds the module's own road to its bound for any caller.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "labels/dpd_label_print.h"
#include "labels/fonts_module.h"
#include "platform/rtl/exceptions.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "service/geo_label_mapping.h"
#include "service/geo_label_types.h"
#include "tests/service/geo_label_fixture.h"

namespace {

using namespace vgl;

/// The fixture record printed as the service prints it; true when the label was refused.
bool Print(std::size_t barcodeLength) {
    const auto record = test::FixtureRequest();
    record->FBarcodeString = String(barcodeLength, u'A');
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*record, module);
    try {
        module.PrintGeoLabel(prnPDF);
        return false;
    } catch (const Exception&) {
        return true;
    }
}

constexpr std::size_t HostileLength = 100000;

void BM_FixtureLabel(benchmark::State& state) {
    bench::StartLabelService();
    for (auto _ : state)
        benchmark::DoNotOptimize(Print(0));
}
BENCHMARK(BM_FixtureLabel)->Unit(benchmark::kMillisecond);

void BM_UnfitRoutingBarcode(benchmark::State& state) {
    bench::StartLabelService();
    for (auto _ : state)
        if (!Print(HostileLength))
            state.SkipWithError("the label printed");
}
BENCHMARK(BM_UnfitRoutingBarcode)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Both alternately; the ratio of the means (refusal / label).
void BM_Ratio(benchmark::State& state) {
    bench::StartLabelService();
    std::vector<double> label, refusal;
    for (auto _ : state) {
        double t = bench::NowMs();
        Print(0);
        label.push_back(bench::NowMs() - t);
        t = bench::NowMs();
        Print(HostileLength);
        refusal.push_back(bench::NowMs() - t);
    }
    double labelSum = 0, refusalSum = 0;
    for (double v : label)
        labelSum += v;
    for (double v : refusal)
        refusalSum += v;
    state.counters["label_ms"] = labelSum / double(label.size());
    state.counters["refusal_ms"] = refusalSum / double(refusal.size());
    state.counters["ratio"] = refusalSum / labelSum;
    state.counters["target"] = 1.0;
    std::printf("refusal of a %zu-character routing barcode / one label (means): %.2f (target <= 1)\n", HostileLength,
                refusalSum / labelSum);
}
BENCHMARK(BM_Ratio)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
