// links: vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// A letter that carries many combining marks against as many plain letters: as a label's contact
// printed to PDF and BMP through the label module, and as a report memo prepared and exported to
// PDF and to a 300-dpi BMP. Each Ratio benchmark prints the marked text and the letters
// alternately in one run and reports the ratio of their mean processor times, with the letters'
// own cost beside it: the text road cuts a cluster after 32 characters and shapes it piece by
// piece, so the marks cost about what the letters cost.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "bench/bench_fixtures.h"
#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "service/geo_label_mapping.h"
#include "tests/service/geo_label_fixture.h"

namespace {

using namespace vgl;

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

String Marked(std::size_t marks) {
    return u"a" + String(marks, u'\u0301');
}

String Letters(std::size_t marks) {
    return String(marks + 1, u'a');
}

/// The fixture label with `text` as its contact, printed to PDF and to BMP.
void PrintLabel(const String& text) {
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*test::FixtureRequest(), module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    TDMDPDLabelPrint::SetText(module.txtDestContact, text);
    benchmark::DoNotOptimize(module.PrintGeoLabel(prnPDF));
    benchmark::DoNotOptimize(module.PrintGeoLabel(prnBMP));
}

/// A report with one memo of `text`, prepared and exported to PDF and to a 300-dpi BMP.
void ExportMemo(const String& text) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    page->SetPaperWidth(100);
    page->SetPaperHeight(50);
    auto* memo = new TfrxMemoView(page);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 10, 170, 40);
    memo->Font().SetName(u"Arial Narrow");
    memo->SetText(text);
    report.PrepareReport();
    TMemoryStream pdfStream, bmpStream;
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    pdf.SetOpenAfterExport(false);
    pdf.SetStream(&pdfStream);
    report.Export(&pdf);
    pdf.SetStream(nullptr);
    TfrxBMPExport bmp(nullptr);
    bmp.SetShowDialog(false);
    bmp.SetResolution(300);
    bmp.SetStream(&bmpStream);
    report.Export(&bmp);
    bmp.SetStream(nullptr);
}

/// The marked text and the letters alternately; the ratio of their mean processor times.
void Ratio(benchmark::State& state, void (*print)(const String&)) {
    bench::StartLabelService();
    const auto marks = std::size_t(state.range(0));
    const String marked = Marked(marks), letters = Letters(marks);
    print(u"warm"); // faces found and loaded before the clock runs
    double markedSeconds = 0, letterSeconds = 0;
    for (auto _ : state) {
        const double t0 = ProcessSeconds();
        print(marked);
        const double t1 = ProcessSeconds();
        print(letters);
        const double t2 = ProcessSeconds();
        markedSeconds += t1 - t0;
        letterSeconds += t2 - t1;
    }
    state.counters["ratio_to_letters"] = letterSeconds > 0 ? markedSeconds / letterSeconds : 0;
    state.counters["letters_ms"] = 1000 * letterSeconds / double(state.iterations());
    state.counters["marked_ms"] = 1000 * markedSeconds / double(state.iterations());
}

void BM_LabelRatio(benchmark::State& state) {
    Ratio(state, PrintLabel);
}
void BM_MemoRatio(benchmark::State& state) {
    Ratio(state, ExportMemo);
}

BENCHMARK(BM_LabelRatio)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoRatio)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
