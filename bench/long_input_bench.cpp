// links: vgl_report_export
// Inputs far larger than a label needs, driven through the report road, each in a child process
// of its own: a template whose memo holds 50 MB of words or one 50 MB word (read, prepared,
// exported to PDF), and a picture of 16,384 x 16,384 pixels as PNG (783 KB) or of 16,383 x
// 16,383 as GIF (101 KB) loaded into a picture view of 50 x 50 mm and exported. Each run reports
// its wall time (the benchmark's time), how far it raised the child's peak resident memory
// (peak_rise_MB), the document's size (pdf_bytes, -1 for none) and the error line as its label.
// Targets: the memo templates end within 5 s and below 256 MB, the pictures within 5 s and below
// 512 MB, each with a document or a clear error. bench/long_inputs.sh runs this beside the
// service's answer to a request with a 3.9 MB text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/foundation/graphic_formats.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "tests/report/export/report_road.h"
#include "tests/support/child_peak.h"
#include "tests/support/flat_png.h"

namespace {

using namespace vgl;

constexpr std::size_t MB = 1 << 20;

struct TOutcome {
    std::int64_t Bytes = -1;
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
    const std::string text = StringToUtf8(error);
    std::strncpy(out.Error, text.c_str(), sizeof out.Error - 1);
}

/// Prepares the report and exports it to PDF in memory.
void Export(TfrxReport& report, TOutcome& out) {
    TMemoryStream stream;
    bool done = report.PrepareReport();
    if (done) {
        TfrxPDFExport pdf(nullptr);
        pdf.SetShowDialog(false);
        pdf.SetShowProgress(false);
        pdf.SetOverwritePrompt(false);
        pdf.SetOpenAfterExport(false);
        pdf.SetStream(&stream);
        done = report.Export(&pdf);
        pdf.SetStream(nullptr);
    }
    out.Bytes = done ? stream.GetSize() : -1;
    if (out.Error[0] == 0)
        Note(out, report.Errors().Text());
}

void Report(benchmark::State& state, const test::TChildRun<TOutcome>& run) {
    state.SetIterationTime(run.Seconds > 0 ? run.Seconds : 0);
    state.counters["peak_rise_MB"] = double(run.Growth) / MB;
    state.counters["pdf_bytes"] = double(run.Result.Bytes);
    state.SetLabel(run.Growth < 0 ? "the run failed in the child" : run.Result.Error);
}

/// A report of one memo of 45.5 x 4.5 mm, stored with `text` as the memo's text.
std::string MemoTemplate(const std::string& text) {
    SetUpOnce();
    TfrxReport report;
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* memo = new TfrxMemoView(page);
    memo->SetName(u"CODPurpose");
    memo->SetBounds(10, 10, 45.5L * 96 / 25.4L, 4.5L * 96 / 25.4L);
    memo->SetText(u"@");
    TMemoryStream stream;
    report.SaveToStream(stream);
    std::string xml(std::size_t(stream.GetSize()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(xml.data(), std::int64_t(xml.size()));
    const std::string marker = "Text=\"@\"";
    const std::size_t at = xml.find(marker);
    return xml.substr(0, at) + "Text=\"" + text + "\"" + xml.substr(at + marker.size());
}

void LongMemoTemplate(benchmark::State& state, const std::string& unit) {
    std::string text;
    text.reserve(50 * MB + unit.size());
    while (text.size() < 50 * MB)
        text += unit;
    text.resize(50 * MB);
    const std::string xml = MemoTemplate(text);
    text = {};
    for (auto _ : state) {
        Report(state, test::RunInChild<TOutcome>([&](TOutcome& out) {
                   TfrxReport report;
                   report.EngineOptions()->SetNewSilentMode(simSilent);
                   {
                       TMemoryStream stream;
                       stream.WriteBuffer(xml.data(), std::int64_t(xml.size()));
                       stream.SetPosition(0);
                       report.LoadFromStream(stream);
                   }
                   Note(out, report.Errors().Text());
                   Export(report, out);
               }));
    }
}
BENCHMARK_CAPTURE(LongMemoTemplate, Words50MB, std::string("Purpose of the payment "))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongMemoTemplate, OneWord50MB, std::string("W"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// A GIF of `side` x `side` pixels of one colour in one frame, LZW-coded without clearing the
/// table: each code after the table fills covers 3,839 pixels.
std::vector<std::uint8_t> PlainGif(std::uint16_t side) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    word(side);
    word(side);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C});
    word(0);
    word(0);
    word(side);
    word(side);
    out.insert(out.end(), {0, 2});
    std::vector<std::uint8_t> data;
    std::uint64_t bits = 0;
    int count = 0, size = 3, next = 6; // clear code 4, end code 5
    auto emit = [&](int code) {
        bits |= std::uint64_t(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            data.push_back(std::uint8_t(bits));
    };
    emit(4);
    for (std::uint64_t left = std::uint64_t(side) * side; left > 0;) {
        // Every run of 1 .. the longest entry is in the table: entry e holds e - 4 pixels.
        const std::uint64_t longest = next == 6 ? 1 : std::uint64_t(next - 5);
        const std::uint64_t run = std::min(left, longest);
        emit(run == 1 ? 0 : int(run + 4));
        left -= run;
        if (left > 0 && next < 4096 && ++next > (1 << size) && size < 12)
            ++size;
    }
    emit(5);
    if (count > 0)
        data.push_back(std::uint8_t(bits));
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        out.push_back(std::uint8_t(length));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

void LargePicture(benchmark::State& state, std::vector<std::uint8_t> (*make)()) {
    SetUpOnce();
    const std::vector<std::uint8_t> bytes = make();
    state.counters["file_KB"] = double(bytes.size()) / 1024;
    for (auto _ : state) {
        Report(state, test::RunInChild<TOutcome>([&](TOutcome& out) {
                   TMemoryStream stream;
                   stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
                   try { // what the graphics layer says of the file
                       stream.SetPosition(0);
                       frxGraphicFormatsInstance().LoadFromStream(stream);
                   } catch (const Exception& e) {
                       Note(out, e.Message());
                   }
                   TfrxReport report;
                   report.EngineOptions()->SetNewSilentMode(simSilent);
                   if (!test::AddPicturePage(report, stream) && out.Error[0] == 0)
                       Note(out, u"the picture view refused the picture");
                   Export(report, out);
               }));
    }
}
BENCHMARK_CAPTURE(
    LargePicture, Png16384, +[] { return test::FlatPng(16384, 2); })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    LargePicture, Gif16383, +[] { return PlainGif(16383); })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
