// links: vgl_report_export
// Small inputs that once cost memory or time out of all proportion to their size, each driven
// through the report road in a child process of its own: a template page of 2^31 - 1 columns and
// of the bound's neighbours (read, prepared, exported to PDF), prepared files of 1,000,000 pages
// that print nothing (an empty item, an empty band, an attribute naming nothing, a memo of an
// empty text; to be refused within 1 s and 100 MB more than the file) beside a million pages of a
// memo of one letter, the blank pages the bound lets through and a page with 1,100, 10,000 and
// 10,001 blank pages the engine added (saved, loaded and exported; past the bound refused when
// saved), the export's page-number text
// "1-100," written 100,000 times over a report of 100 pages, page numbers naming none of 100
// pages, paper sizes of 0 and -100 mm, and a picture
// view holding an 8192 x 8192 PNG of 261 KB (the decoded-size cap). Each run reports its wall
// time (the benchmark's time), how far it raised the child's peak resident memory
// (peak_rise_MB), the document's size (pdf_bytes, -1 for none) and the error line as its label.
// Targets: every input but the picture ends within 5 s and below 300 MB with a document or a
// clear error; the picture prepares and exports below 640 MB (2.5 x the cap). The picture's time
// is set beside two peers measured in the same run: the PNG's own decode (PngDecode) and zlib's
// deflate of its decoded pixels (PixelsDeflate); the road's counters give it as their multiple.
// A picture at the cap in each format (PNG, JPEG, icon, RLE8 and RLE4 bitmaps, GIF at the largest
// size its reader composes, WMF, EMF, and a WMF of 134 bytes claiming the largest picture size)
// read through a view's file link, in a 300 x 200 view and in one of its own size, prepares and
// exports below 640 MB; its time is given as a multiple of reading the picture alone (x_read).
// A JPEG of 4 M pixels (the most a JPEG keeps decoded when read), of one column more, and of 20 M
// pixels, in one view and in 50 views of one page reading the same file: the 50 views prepare and
// export below 200 MB, in less than 5 times one view's time (x_one_view). Prepared pages of a
// memo 30 pixels wide holding 60 KB, the memo limit and 1 MB of words (the last refused at load;
// it once ran past 120 s), and 10,000 pages of 60 KB (LONG_MEMO_PAGES=1): time and memory in
// proportion to the text.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "bench/bench_timing.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/foundation/graphic_formats.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "tests/report/export/report_road.h"
#include "tests/support/cap_pictures.h"
#include "tests/support/child_peak.h"
#include "tests/support/flat_png.h"
#include "tests/support/shell.h"

namespace {

using namespace vgl;

constexpr double MB = 1 << 20;
// A run that has not ended by then is stopped: the figure says "no answer".
constexpr unsigned kHangSeconds = 120;

struct TOutcome {
    std::int64_t Bytes = -1;
    double LoadCpuSeconds = -1; // of a prepared file's load, where there is one
    char Error[256] = {};
};

void SetUpOnce() {
    static const bool started = [] {
        test::InitializeReportRoad();
        RegisterLabelFonts();
        return true;
    }();
    (void)started;
}

void Note(TOutcome& out, const String& error) {
    if (out.Error[0] != 0 || error.empty())
        return;
    const std::string text = StringToUtf8(error);
    std::strncpy(out.Error, text.c_str(), sizeof out.Error - 1);
}

/// Exports the report's prepared pages to PDF in memory, the pages `pageNumbers` names.
void ExportPrepared(TfrxReport& report, TOutcome& out, const String& pageNumbers = {}) {
    TMemoryStream stream;
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    pdf.SetOpenAfterExport(false);
    pdf.SetPageNumbers(pageNumbers);
    pdf.SetStream(&stream);
    const bool done = report.Export(&pdf);
    pdf.SetStream(nullptr);
    out.Bytes = done ? stream.GetSize() : -1;
    Note(out, report.Errors().Text());
}

/// Prepares the report and exports it.
void PrepareAndExport(TfrxReport& report, TOutcome& out, const String& pageNumbers = {}) {
    if (!report.PrepareReport()) {
        Note(out, report.Errors().Text());
        return;
    }
    ExportPrepared(report, out, pageNumbers);
}

void LoadTemplate(TfrxReport& report, const std::string& xml, TOutcome& out) {
    TMemoryStream stream;
    stream.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    stream.SetPosition(0);
    report.LoadFromStream(stream);
    Note(out, report.Errors().Text());
}

void Report(benchmark::State& state, const test::TChildRun<TOutcome>& run) {
    state.SetIterationTime(run.Seconds > 0 ? run.Seconds : 0);
    state.counters["peak_rise_MB"] = double(run.Growth) / MB;
    state.counters["pdf_bytes"] = double(run.Result.Bytes);
    if (run.Result.LoadCpuSeconds >= 0)
        state.counters["load_cpu_s"] = run.Result.LoadCpuSeconds;
    state.SetLabel(run.Growth == -1   ? "no answer within the hang bound"
                   : run.Growth == -2 ? "the run raised in the child"
                                      : run.Result.Error);
}

test::TChildRun<TOutcome> InChild(const std::function<void(TOutcome&)>& work) {
    return test::RunInChild<TOutcome>([&](TOutcome& out) {
        ::alarm(kHangSeconds);
        work(out);
    });
}

/// A template of one page with the given page attributes and a data band of three rows whose
/// memo prints the row number.
std::string PageTemplate(const std::string& pageAttributes) {
    return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
           R"(<TfrxReport ScriptLanguage="DoveziVorude" ScriptText.Text="begin&#13;&#10;&#13;&#10;end.">)"
           R"(<TfrxReportPage Name="Page1" )" +
           pageAttributes +
           R"(><TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="0" Width="300" RowCount="3">)"
           R"(<TfrxMemoView Name="Memo1" Left="0" Top="0" Width="30" Height="18" Text="[Line]"/>)"
           R"(</TfrxMasterData></TfrxReportPage></TfrxReport>)";
}

void RunTemplate(benchmark::State& state, const std::string& xml, const String& pageNumbers = {}) {
    SetUpOnce();
    state.counters["input_KB"] = double(xml.size()) / 1024;
    for (auto _ : state)
        Report(state, InChild([&](TOutcome& out) {
                   TfrxReport report;
                   report.EngineOptions()->SetNewSilentMode(simSilent);
                   LoadTemplate(report, xml, out);
                   if (out.Error[0] == 0)
                       PrepareAndExport(report, out, pageNumbers);
               }));
}

// ---- Page columns -----------------------------------------------------------------------------

/// The width of an A4 page in pixels: the most columns it holds.
int A4Pixels() {
    SetUpOnce();
    TfrxReportPage page(nullptr);
    page.SetPaperWidth(210);
    return int(page.Width());
}

void PageColumns(benchmark::State& state, int offsetFromBound) {
    const std::int64_t columns = offsetFromBound == 0x7FFF ? 2147483647 : A4Pixels() + offsetFromBound;
    state.counters["columns"] = double(columns);
    RunTemplate(state, PageTemplate(R"(PaperWidth="210" PaperHeight="297" PaperSize="9" Columns=")" +
                                    std::to_string(columns) + "\""));
}
BENCHMARK_CAPTURE(PageColumns, IntMax, 0x7FFF)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageColumns, BoundMinus1, -1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageColumns, Bound, 0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageColumns, BoundPlus1, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Paper sizes ------------------------------------------------------------------------------

void PaperSize(benchmark::State& state, const char* millimetres) {
    const std::string m = millimetres;
    RunTemplate(state, PageTemplate("PaperWidth=\"" + m + "\" PaperHeight=\"" + m + "\" PaperSize=\"256\""));
}
BENCHMARK_CAPTURE(PaperSize, Zero, "0")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaperSize, Minus100, "-100")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Page-number text -------------------------------------------------------------------------

void PageNumberText(benchmark::State& state) {
    String text;
    for (int i = 0; i < 100000; ++i)
        text += u"1-100,";
    state.counters["text_KB"] = double(text.size()) / 1024;
    RunTemplate(state, PageTemplate(R"(PaperWidth="210" PaperHeight="297" PaperSize="9" PageCount="100")"), text);
}
BENCHMARK(PageNumberText)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Page selections that name no page ---------------------------------------------------------

void PageSelectionOfNoPage(benchmark::State& state, const char* pageNumbers) {
    RunTemplate(state, PageTemplate(R"(PaperWidth="210" PaperHeight="297" PaperSize="9" PageCount="100")"),
                String(Utf8ToString(pageNumbers)));
}
BENCHMARK_CAPTURE(PageSelectionOfNoPage, Zero, "0")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageSelectionOfNoPage, ZeroToZero, "0-0")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageSelectionOfNoPage, IntMax, "2147483647")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Prepared files of pages that print nothing ------------------------------------------------

/// Prepares `report` as a one-page A4 report (its band is "b1", its memo "m1").
void PrepareOnePageReport(TfrxReport& report) {
    SetUpOnce();
    report.EngineOptions()->SetNewSilentMode(simSilent);
    TOutcome ignored;
    LoadTemplate(report, PageTemplate(R"(PaperWidth="210" PaperHeight="297" PaperSize="9")"), ignored);
    report.PrepareReport();
}

/// A prepared file whose pages are `count` copies of the page item `item`, beside the source
/// page, dictionary and settings of a prepared one-page report (its band is "b1", its memo "m1").
std::string PreparedFileOfPages(int count, const std::string& item) {
    SetUpOnce();
    TfrxReport report;
    PrepareOnePageReport(report);
    TMemoryStream saved;
    report.PreviewPages()->SaveToStream(saved);
    std::string file(std::size_t(saved.GetSize()), '\0');
    saved.SetPosition(0);
    saved.ReadBuffer(file.data(), std::int64_t(file.size()));
    const std::size_t open = file.find("<previewpages>") + std::strlen("<previewpages>");
    const std::size_t close = file.find("</previewpages>");
    std::string pages;
    pages.reserve(std::size_t(count) * item.size());
    for (int i = 0; i < count; ++i)
        pages += item;
    return file.substr(0, open) + pages + file.substr(close);
}

/// Loads the prepared file and exports it.
void RunPreparedFile(benchmark::State& state, const std::string& file) {
    state.counters["input_KB"] = double(file.size()) / 1024;
    for (auto _ : state)
        Report(state, InChild([&](TOutcome& out) {
                   TfrxReport report;
                   report.EngineOptions()->SetNewSilentMode(simSilent);
                   const std::clock_t start = std::clock();
                   const auto loaded = [&] { out.LoadCpuSeconds = double(std::clock() - start) / CLOCKS_PER_SEC; };
                   try {
                       TBytesStream stream(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
                       report.PreviewPages()->LoadFromStream(stream, false);
                   } catch (const Exception& e) {
                       loaded();
                       Note(out, e.Message());
                       return;
                   }
                   loaded();
                   ExportPrepared(report, out);
               }));
}

/// A million pages of one item: an empty element, an empty band the dictionary names, an
/// element of an attribute that names nothing the file defines.
void PreparedFileOfAMillionPages(benchmark::State& state, const char* item) {
    RunPreparedFile(state, PreparedFileOfPages(1000000, item));
}
BENCHMARK_CAPTURE(PreparedFileOfAMillionPages, EmptyItem, "<page0><a/></page0>")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreparedFileOfAMillionPages, EmptyBand, R"(<page0><b1 t="0"/></page0>)")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreparedFileOfAMillionPages, UnnamedAttribute, R"(<page0><zz a="1"/></page0>)")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreparedFileOfAMillionPages, EmptyMemo, R"(<page0><b1 t="60"><m1 u=""/></b1></page0>)")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Their peer: a million pages of a memo that prints one letter, which the bound lets through.
BENCHMARK_CAPTURE(PreparedFileOfAMillionPages, OneLetterMemo, R"(<page0><b1 t="60"><m1 u="x"/></b1></page0>)")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// What the bound on pages that print nothing lets through: that many blank pages, loaded and
/// exported.
void BlankPagesAtTheBound(benchmark::State& state) {
    RunPreparedFile(state, PreparedFileOfPages(TfrxPreviewPages::kMaxBlankPages, "<page0/>"));
}
BENCHMARK(BlankPagesAtTheBound)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

/// `pages` pages of the one-page report's memo (30 pixels wide: a few characters a line) holding
/// `characters` characters of words: 61,440 (60 KB) the longest a test prints, the memo limit
/// (65,536), one megabyte. Time and memory go with the characters read and laid out; one past the
/// limit is refused at load.
void PreparedFileOfALongMemo(benchmark::State& state, int characters, int pages) {
    if (pages > 1 && !std::getenv("LONG_MEMO_PAGES")) {
        state.SkipWithError("600 MB of text: set LONG_MEMO_PAGES=1");
        return;
    }
    std::string text;
    text.reserve(std::size_t(characters) + 32);
    while (text.size() < std::size_t(characters))
        text += "Purpose of the payment ";
    text.resize(std::size_t(characters));
    state.counters["characters"] = characters;
    state.counters["pages"] = pages;
    RunPreparedFile(state, PreparedFileOfPages(pages, R"(<page0><b1 t="60"><m1 u=")" + text + R"("/></b1></page0>)"));
}
BENCHMARK_CAPTURE(PreparedFileOfALongMemo, Of60KB, 61440, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreparedFileOfALongMemo, AtTheLimit, 65536, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreparedFileOfALongMemo, OfOneMB, 1 << 20, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// 600 MB of text, run with LONG_MEMO_PAGES=1.
BENCHMARK_CAPTURE(PreparedFileOfALongMemo, TenThousandPagesOf60KB, 61440, 10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// What the engine writes: a page of the report and `blank` blank pages AddEmptyPage inserted,
/// saved, loaded and exported (a store past the bound is refused when it is saved).
void BlankPagesTheEngineAdds(benchmark::State& state, int blank) {
    SetUpOnce();
    state.counters["pages"] = blank + 1;
    for (auto _ : state)
        Report(state, InChild([&](TOutcome& out) {
                   TfrxReport report;
                   PrepareOnePageReport(report);
                   for (int i = 0; i < blank; ++i)
                       report.PreviewPages()->AddEmptyPage(0);
                   TMemoryStream saved;
                   TfrxReport other;
                   other.EngineOptions()->SetNewSilentMode(simSilent);
                   try {
                       report.PreviewPages()->SaveToStream(saved);
                       saved.SetPosition(0);
                       other.PreviewPages()->LoadFromStream(saved, false);
                   } catch (const Exception& e) {
                       Note(out, e.Message());
                       return;
                   }
                   ExportPrepared(other, out);
               }));
}
BENCHMARK_CAPTURE(BlankPagesTheEngineAdds, OneThousandOneHundred, 1100)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlankPagesTheEngineAdds, TheBound, TfrxPreviewPages::kMaxBlankPages)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlankPagesTheEngineAdds, OnePastTheBound, TfrxPreviewPages::kMaxBlankPages + 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- A picture at the decode cap ----------------------------------------------------------------

const std::vector<std::uint8_t>& CapPng() {
    static const std::vector<std::uint8_t> png = test::FlatPng(8192, 6);
    return png;
}

/// The peers' times of the last run, for the road's counters.
double peerDecodeMs = 0, peerDeflateMs = 0;

void PngDecode(benchmark::State& state) {
    const std::vector<std::uint8_t>& png = CapPng();
    std::vector<double> times;
    for (auto _ : state) {
        TPngImage image;
        const double start = bench::NowMs();
        image.LoadFromBytes(png);
        times.push_back(bench::NowMs() - start);
        state.SetIterationTime(times.back() / 1000);
    }
    peerDecodeMs = bench::Median(times);
}
BENCHMARK(PngDecode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PixelsDeflate(benchmark::State& state) {
    TPngImage image;
    image.LoadFromBytes(CapPng());
    // The decoded pixels as one block: colour rows and the alpha plane.
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(image.GetWidth()) * std::size_t(image.GetHeight()) * 4);
    for (int y = 0; y < image.GetHeight(); ++y) {
        pixels.insert(pixels.end(), image.Scanline(y), image.Scanline(y) + image.RowBytes());
        pixels.insert(pixels.end(), image.AlphaScanline(y), image.AlphaScanline(y) + image.GetWidth());
    }
    std::vector<std::uint8_t> out(compressBound(uLong(pixels.size())));
    std::vector<double> times;
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        const double start = bench::NowMs();
        compress2(out.data(), &length, pixels.data(), uLong(pixels.size()), Z_DEFAULT_COMPRESSION);
        times.push_back(bench::NowMs() - start);
        state.SetIterationTime(times.back() / 1000);
    }
    peerDeflateMs = bench::Median(times);
}
BENCHMARK(PixelsDeflate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PictureAtTheCap(benchmark::State& state) {
    SetUpOnce();
    const std::vector<std::uint8_t>& png = CapPng();
    state.counters["file_KB"] = double(png.size()) / 1024;
    for (auto _ : state) {
        const test::TChildRun<TOutcome> run = InChild([&](TOutcome& out) {
            TfrxReport report;
            report.EngineOptions()->SetNewSilentMode(simSilent);
            TMemoryStream stream;
            stream.WriteBuffer(png.data(), std::int64_t(png.size()));
            if (!test::AddPicturePage(report, stream))
                Note(out, u"the picture view refused the picture");
            PrepareAndExport(report, out);
        });
        Report(state, run);
        if (peerDecodeMs > 0)
            state.counters["x_decode"] = run.Seconds * 1000 / peerDecodeMs;
        if (peerDeflateMs > 0)
            state.counters["x_deflate"] = run.Seconds * 1000 / peerDeflateMs;
    }
}
BENCHMARK(PictureAtTheCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- A picture at the decode cap in each format ------------------------------------------------

/// A report whose page holds a picture view of `width` x `height` pixels reading `file` through
/// its file link, prepared and exported.
void PictureFileRoad(const std::string& file, int width, int height, TOutcome& out) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    page->SetPaperWidth(std::max<long double>(210, (width + 100) * 25.4L / 96));
    page->SetPaperHeight(std::max<long double>(297, (height + 100) * 25.4L / 96));
    auto* view = new TfrxPictureView(page);
    view->SetName(u"Picture1");
    view->SetBounds(10, 10, width, height);
    view->SetFileLink(Utf8ToString(file));
    PrepareAndExport(report, out);
}

/// The road of one format's picture in a 300 x 200 view (`oneToOne` false) or in a view of its
/// own size, beside its peer measured in the same run: the picture read from its file alone
/// (x_read).
void PictureFormatAtTheCap(benchmark::State& state, std::vector<std::uint8_t> (*make)(), const char* suffix,
                           bool oneToOne) {
    SetUpOnce();
    const std::vector<std::uint8_t> bytes = make();
    const test::TTempFile file(std::span<const std::uint8_t>(bytes), suffix);
    state.counters["file_KB"] = double(bytes.size()) / 1024;
    std::vector<double> reads;
    for (int i = 0; i < 3; ++i) {
        TBytesStream stream(bytes);
        const double start = bench::NowMs();
        const std::unique_ptr<TGraphic> picture = frxGraphicFormatsInstance().LoadFromStream(stream);
        reads.push_back(bench::NowMs() - start);
        if (i == 0 && picture) {
            state.counters["width"] = picture->GetWidth();
            state.counters["height"] = picture->GetHeight();
        }
    }
    const int width = oneToOne ? int(state.counters["width"]) : 300,
              height = oneToOne ? int(state.counters["height"]) : 200;
    for (auto _ : state) {
        const test::TChildRun<TOutcome> run =
            InChild([&](TOutcome& out) { PictureFileRoad(file.Path().string(), width, height, out); });
        Report(state, run);
        state.counters["x_read"] = run.Seconds * 1000 / std::max(bench::Median(reads), 0.001);
    }
}

#define VGL_PICTURE_AT_THE_CAP(name, make, suffix)                                                                     \
    BENCHMARK_CAPTURE(PictureFormatAtTheCap, name##InASmallView, make, suffix, false)                                  \
        ->UseManualTime()                                                                                              \
        ->Iterations(1)                                                                                                \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(PictureFormatAtTheCap, name##AtOneToOne, make, suffix, true)                                     \
        ->UseManualTime()                                                                                              \
        ->Iterations(1)                                                                                                \
        ->Unit(benchmark::kMillisecond)

VGL_PICTURE_AT_THE_CAP(Png, test::CapPng, ".png");
VGL_PICTURE_AT_THE_CAP(Jpeg, test::CapJpeg, ".jpg");
VGL_PICTURE_AT_THE_CAP(Icon, test::CapIco, ".ico");
VGL_PICTURE_AT_THE_CAP(Rle8Bitmap, test::CapRle8, ".bmp");
VGL_PICTURE_AT_THE_CAP(Rle4Bitmap, test::CapRle4, ".bmp");
VGL_PICTURE_AT_THE_CAP(Gif, test::CapGif, ".gif");
VGL_PICTURE_AT_THE_CAP(Wmf, test::CapWmf, ".wmf");
VGL_PICTURE_AT_THE_CAP(Emf, test::CapEmf, ".emf");
VGL_PICTURE_AT_THE_CAP(WmfOfTheLargestSize, test::CapWmfOfTheLargestSize, ".wmf");

// ---- One picture in many views ------------------------------------------------------------------

/// The time of one view of each picture in the last run, for the many views' counters.
std::map<std::pair<int, int>, double> oneViewSeconds;

/// A JPEG of `width` x `height` pixels in `views` views of one page, each reading it through its
/// file link, prepared and exported; with more than one view, its time is also given as a multiple
/// of one view's measured before it in the same run (x_one_view).
void JpegInViews(benchmark::State& state, int width, int height, int views) {
    SetUpOnce();
    const std::vector<std::uint8_t> bytes = test::GradientJpeg(width, height);
    const test::TTempFile file(std::span<const std::uint8_t>(bytes), ".jpg");
    state.counters["file_KB"] = double(bytes.size()) / 1024;
    state.counters["views"] = views;
    for (auto _ : state) {
        const test::TChildRun<TOutcome> run = InChild([&](TOutcome& out) {
            TfrxReport report;
            report.EngineOptions()->SetNewSilentMode(simSilent);
            test::AddPictureViewsOfAFile(report, Utf8ToString(file.Path().string()), views);
            PrepareAndExport(report, out);
        });
        Report(state, run);
        if (views == 1)
            oneViewSeconds[{width, height}] = run.Seconds;
        else if (const auto one = oneViewSeconds.find({width, height}); one != oneViewSeconds.end() && one->second > 0)
            state.counters["x_one_view"] = run.Seconds / one->second;
    }
}
BENCHMARK_CAPTURE(JpegInViews, FourMegapixelsInOneView, 2048, 2048, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpegInViews, FourMegapixelsInFiftyViews, 2048, 2048, 50)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpegInViews, OneColumnWiderInOneView, 2049, 2048, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpegInViews, OneColumnWiderInFiftyViews, 2049, 2048, 50)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpegInViews, TwentyMegapixelsInOneView, 5000, 4000, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpegInViews, TwentyMegapixelsInFiftyViews, 5000, 4000, 50)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
