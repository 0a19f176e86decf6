// links: vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// An image label against the encoding of its finished page alone: the service's fixture record
// printed to BMP and to JPEG (300 dpi, 1228 × 1803 pixels), and the same page, drawn once on a
// bitmap, written by the same writer (BMP) or compressed through the same picture format (JPEG,
// quality 100). Both are timed alternately in one run; `ratio` is the label's median over the
// encoding's: beyond the encoding, a label should cost only its preparation and its drawing.
// `copied_pages` counts the whole pictures of the page's size that bitmaps cleared, copied or
// converted during one label (BitmapCopiedPixels over the page's pixels; the pictures drawn onto
// the page add their own, much smaller, share), the writer's read not among them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "labels/dpd_label_print.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "report/foundation/graphic_formats.h"
#include "service/geo_label_mapping.h"
#include "tests/service/geo_label_fixture.h"

namespace {

using namespace vgl;

/// The fixture record printed to `target` as the service prints it; the document's size, and its
/// bytes into `bytes` when given.
std::size_t PrintLabel(TPrintTo target, std::string* bytes = nullptr) {
    const auto request = test::FixtureRequest();
    TDMDPDLabelPrint module;
    module.Clear();
    // A fixed clock: the same record gives the same document in every run.
    MapGeoLabelData(*request, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    if (!module.PrintGeoLabel(target))
        return 0;
    auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
    if (!stream)
        return 0;
    if (bytes)
        bytes->assign(stream->Bytes().begin(), stream->Bytes().end());
    return stream->Bytes().size();
}

/// The label's finished page as the export leaves it for its writer: the label's BMP decoded and
/// drawn onto a new bitmap, so that the picture is held where the canvas draws.
std::unique_ptr<TBitmap> FinishedPage() {
    std::string bmp;
    PrintLabel(prnBMP, &bmp);
    TBitmap decoded;
    decoded.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()));
    auto page = std::make_unique<TBitmap>(decoded.GetWidth(), decoded.GetHeight(), pf24bit);
    page->Canvas().Draw(0, 0, decoded);
    TMemoryStream first; // the drawing is written into the page's memory by its first save
    page->SaveToStream(first);
    page->SetResolution(300);
    return page;
}

/// The page written as the export writes it for `target`, into a new stream as the label's is.
std::unique_ptr<TMemoryStream> Encode(const TBitmap& page, TPrintTo target) {
    auto stream = std::make_unique<TMemoryStream>();
    if (target == prnBMP) {
        page.SaveToStream(*stream);
        return stream;
    }
    const std::unique_ptr<TGraphic> jpeg =
        frxGraphicFormatsInstance().FindByName(u"JPG", {gcSaveTo, gcConvert})->ConvertFrom(page, pf24bit, 100);
    static_cast<TJPEGImage&>(*jpeg).SetResolution(300);
    jpeg->SaveToStream(*stream);
    return stream;
}

void LabelToEncode(benchmark::State& state, TPrintTo target) {
    bench::StartLabelService();
    const std::unique_ptr<TBitmap> page = FinishedPage();
    // Faces found and loaded before the clock runs; the page encoded alone is the label's file.
    std::string label;
    PrintLabel(target, &label);
    const std::unique_ptr<TMemoryStream> alone = Encode(*page, target);
    if (std::string(alone->Bytes().begin(), alone->Bytes().end()) != label) {
        state.SkipWithError("the page encoded alone is not the label's file");
        return;
    }
    const std::uint64_t copiedBefore = BitmapCopiedPixels();
    std::size_t labelBytes = 0;
    const auto [labelMs, encodeMs] = bench::AlternateMedians(
        state, [&] { labelBytes = PrintLabel(target); }, [&] { benchmark::DoNotOptimize(Encode(*page, target)); });
    const double pagePixels = double(page->GetWidth()) * double(page->GetHeight());
    // The page's own encodings copy nothing; every copied pixel is the labels'.
    state.counters["copied_pages"] =
        double(BitmapCopiedPixels() - copiedBefore) / pagePixels / double(state.iterations());
    state.counters["label_ms"] = labelMs;
    state.counters["encode_ms"] = encodeMs;
    state.counters["ratio"] = encodeMs > 0 ? labelMs / encodeMs : 0;
    state.counters["bytes"] = double(labelBytes);
}

BENCHMARK_CAPTURE(LabelToEncode, Bmp, prnBMP)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(LabelToEncode, Jpeg, prnJPEG)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
