// links: vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// A parcel label's cost by the script its receiver writes in: the service's fixture record (Latin)
// and the same record with an Arabic and a Devanagari receiver, each mapped onto a new module as
// the service maps it and printed to PDF and to BMP. The Latin label is the yardstick: the Ratio
// benchmarks time a script's label and the Latin one alternately in one run and report the ratio
// of their means, so that a script's label is held against the label every depot prints.
//
// Run with "--label <record> <pdf|bmp|jpeg|tiff|gif> <file>" the program prints one label of the record (latin
// or a script of tests/service/script_records.h) to the file ("-" for none) and ends: the cost of
// a first label in a fresh process (fonts found, faces loaded, templates read) is that process's,
// timed from outside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_fixtures.h"
#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "service/geo_label_mapping.h"
#include "tests/service/script_records.h"

namespace {

using namespace vgl;

/// The request of a record: the fixture (latin) or a script's receiver; none for another name.
std::unique_ptr<TGeoLabelData> Request(const std::string& name) {
    if (name == "latin")
        return test::FixtureRequest();
    for (const test::TScriptRecord& record : test::ScriptRecords())
        if (name == record.Name)
            return test::ScriptRequest(record);
    return nullptr;
}

/// One label of the record `name` to `target` as the service prints it; the document's bytes.
std::string PrintLabel(const std::string& name, TPrintTo target) {
    const auto request = Request(name);
    TDMDPDLabelPrint module;
    module.Clear();
    // A fixed clock: the same record gives the same document in every run.
    MapGeoLabelData(*request, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    if (!module.PrintGeoLabel(target))
        return {};
    auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
    return stream ? std::string(stream->Bytes().begin(), stream->Bytes().end()) : std::string();
}

void Label(benchmark::State& state, const char* record, TPrintTo target) {
    bench::StartLabelService();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = PrintLabel(record, target).size();
    state.counters["bytes"] = double(bytes);
}

/// A script's label and the Latin one alternately; the ratio of their mean wall times.
void Ratio(benchmark::State& state, const char* record, TPrintTo target) {
    bench::StartLabelService();
    PrintLabel(record, target); // faces found and loaded before the clock runs
    PrintLabel("latin", target);
    double scriptSeconds = 0, latinSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PrintLabel(record, target));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PrintLabel("latin", target));
        const auto t2 = std::chrono::steady_clock::now();
        scriptSeconds += std::chrono::duration<double>(t1 - t0).count();
        latinSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_latin"] = latinSeconds > 0 ? scriptSeconds / latinSeconds : 0;
    state.counters["latin_ms"] = 1000 * latinSeconds / double(state.iterations());
}

BENCHMARK_CAPTURE(Label, LatinPdf, "latin", prnPDF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Label, LatinBmp, "latin", prnBMP)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, ArabicPdf, "Arabic", prnPDF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, ArabicBmp, "Arabic", prnBMP)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, DevanagariPdf, "Devanagari", prnPDF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ratio, DevanagariBmp, "Devanagari", prnBMP)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--label") == 0) {
        const std::pair<const char*, TPrintTo> targets[] = {
            {"pdf", prnPDF}, {"bmp", prnBMP}, {"jpeg", prnJPEG}, {"tiff", prnTIFF}, {"gif", prnGIF}};
        const auto target = std::find_if(std::begin(targets), std::end(targets),
                                         [&](const auto& t) { return std::strcmp(argv[3], t.first) == 0; });
        if (!Request(argv[2]) || target == std::end(targets)) {
            std::fprintf(stderr, "usage: %s --label <latin|script> <pdf|bmp|jpeg|tiff|gif> <file|->\n", argv[0]);
            return 2;
        }
        bench::StartLabelService();
        const std::string document = PrintLabel(argv[2], target->second);
        if (document.empty()) {
            std::fprintf(stderr, "the label was not printed\n");
            return 1;
        }
        if (std::strcmp(argv[4], "-") != 0)
            std::ofstream(argv[4], std::ios::binary) << document;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
