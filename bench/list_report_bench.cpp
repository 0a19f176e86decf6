// links: vgl_report_export vgl_report_model ZLIB::ZLIB
// The list report (tests/report/export/list_report.h: a page header, a group header and footer
// every 50 rows with a SUM, a master data band of five memos, a page footer) prepared and exported
// to a PDF file, beside the same report made by ReportLab's platypus
// (bench/list_report_reportlab.py, run by the Debian python3 with python3-reportlab) and beside
// the floor of any such program: read the rows and write their text into a PDF whose pages are
// deflated.
//
// ListReport/<rows>: every side runs in a process of its own (ours and the floor in a child of
// this one, whose libraries and fonts were set up before the fork; ReportLab in python, timed by
// python from its first row, the imports and the font's registration excluded), the three in turn
// in every round; the counters are the medians: ours_ms (prepare_ms + export_ms), reportlab_ms,
// floor_ms, ours/reportlab, ours/floor, export/prepare, the peak resident memory of each process
// (ours_peak_MB, reportlab_peak_MB, floor_peak_MB), bytes_per_row: how far our run raised its
// process's peak, per row, the page faults of our preparation and export (prepare_faults,
// export_faults) and export_cpu_ms, the processor time of all the export's threads. Targets:
// ours/reportlab at most 0.7 at every size, ours/floor at most 5 at 10,000 rows, export/prepare
// at most 1.5, ours_peak_MB under 60 at 100,000 rows.
//
// PrepareOverFloor: the preparation of 10,000 rows against its field-read-and-store floor (the
// memos' GetData of every row and the store's AddPage and AddObject of every band the run writes,
// in the run's order of pages and groups), both in this process and timed in turn. Target: at
// most 1.5.
//
// FileCacheMillion: 1,000,000 rows with EngineOptions.UseFileCache on (MaxMemSize 10 MB,
// PagesInCache 50), ours alone, once. Target: ours_peak_MB under 64.
//
// The machine may be shared: compare the ratios of one run, not times across runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/model/preview_pages.h"
#include "tests/report/export/list_report.h"
#include "tests/report/export/report_road.h"
#include "tests/support/child_peak.h"

namespace {

using namespace vgl;

constexpr double MB = 1024.0 * 1024.0;

void StartLibraries() {
    static const bool started = [] {
        test::InitializeReportRoad();
        RegisterLabelFonts();
        return true;
    }();
    (void)started;
}

/// A folder of this benchmark's own for the documents, removed at exit.
const std::filesystem::path& WorkDir() {
    static const std::filesystem::path dir = [] {
        char name[] = "/tmp/vgl_list_report_XXXXXX";
        const char* made = mkdtemp(name);
        std::filesystem::path path = made ? made : "/tmp";
        std::atexit([] { std::filesystem::remove_all(WorkDir()); });
        return path;
    }();
    return dir;
}

struct TRunResult {
    bool Ok = false;
    double PrepareMs = 0, ExportMs = 0;
    double ExportCpuMs = 0;     ///< the processor time of all the process's threads during the export
    double ExportMainCpuMs = 0; ///< that of the thread that runs the export (the writer's)
    std::int64_t PeakBytes = 0;
    long PrepareFaults = 0, ExportFaults = 0;
    int Pages = 0;
};

/// The page faults of this process so far that took no disk read: a run's first touches of
/// memory, 10 to 20 microseconds each on a virtual machine.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/// The processor time of all the threads of this process so far.
double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// The processor time of the calling thread so far.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// Our side: the report prepared and exported to a PDF file.
void OursRun(int rows, bool fileCache, TRunResult& result) {
    test::TListReport list(rows);
    if (fileCache) {
        list.Report->EngineOptions()->SetUseFileCache(true);
        list.Report->EngineOptions()->SetMaxMemSize(10);
        list.Report->PreviewOptions()->SetPagesInCache(50);
    }
    const long f0 = MinorFaults();
    const double t0 = bench::NowMs();
    if (!list.Report->PrepareReport())
        return;
    const double t1 = bench::NowMs();
    const long f1 = MinorFaults();
    const double c1 = ProcessCpuMs(), m1 = ThreadCpuMs();
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    pdf.SetEmbeddedFonts(true);
    pdf.SetOpenAfterExport(false);
    TFileStream file(Utf8ToString((WorkDir() / "ours.pdf").string()), fmCreate);
    pdf.SetStream(&file);
    const bool exported = list.Report->Export(&pdf);
    pdf.SetStream(nullptr);
    const double t2 = bench::NowMs();
    result.ExportCpuMs = ProcessCpuMs() - c1;
    result.ExportMainCpuMs = ThreadCpuMs() - m1;
    result.Ok = exported;
    result.PrepareFaults = f1 - f0;
    result.ExportFaults = MinorFaults() - f1;
    result.PrepareMs = t1 - t0;
    result.ExportMs = t2 - t1;
    result.Pages = list.Report->PreviewPages()->Count();
    result.PeakBytes = test::PeakRssBytes();
}

test::TChildRun<TRunResult> RunOurs(int rows, bool fileCache) {
    return test::RunInChild<TRunResult>([&](TRunResult& result) { OursRun(rows, fileCache, result); });
}

// ---- The floor: the rows' text into a deflated PDF ------------------------------------------

void Escaped(std::string& out, const String& text) {
    for (char16_t ch : text) {
        const char byte = ch < 256 ? char(ch) : '?';
        if (byte == '(' || byte == ')' || byte == '\\')
            out += '\\';
        out += byte;
    }
}

/// Reads every row's five fields from the report's data set and writes them, 50 rows a page, as
/// text in Helvetica into a PDF file whose page streams are deflated (fastest level, as the
/// export does, by one compressor reset between pages).
void WriteFloorPdf(test::TListReport& list, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw Exception(u"cannot write the floor's document");
    std::vector<long> offsets{0};
    std::string out = "%PDF-1.4\n";
    long written = 0;
    const auto flush = [&] {
        std::fwrite(out.data(), 1, out.size(), f);
        written += long(out.size());
        out.clear();
    };
    const auto object = [&] {
        flush();
        offsets.push_back(written);
        out += std::to_string(offsets.size() - 1) + " 0 obj\n";
    };
    // 1 catalog, 2 page tree, 3 font; pages from 4 on as (content, page) pairs.
    object();
    out += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    object();
    out += "<</Type/Pages>>\nendobj\n"; // the kids follow in a second page tree at the end
    object();
    out += "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>\nendobj\n";
    std::vector<int> pages;
    std::string content;
    int onPage = 0;
    // One compressor for the document, reset between pages.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        throw Exception(u"no compressor");
    std::vector<std::uint8_t> packed;
    const auto endPage = [&] {
        packed.resize(deflateBound(&z, uLong(content.size())));
        z.next_in = reinterpret_cast<Bytef*>(content.data());
        z.avail_in = uInt(content.size());
        z.next_out = packed.data();
        z.avail_out = uInt(packed.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            throw Exception(u"the page did not compress");
        packed.resize(packed.size() - z.avail_out);
        deflateReset(&z);
        object();
        out += "<</Length " + std::to_string(packed.size()) + "/Filter/FlateDecode>>\nstream\n";
        out.append(reinterpret_cast<const char*>(packed.data()), packed.size());
        out += "\nendstream\nendobj\n";
        object();
        pages.push_back(int(offsets.size() - 1));
        out += "<</Type/Page/Parent " + std::to_string(offsets.size()) + " 0 R/MediaBox[0 0 595 842]" +
               "/Resources<</Font<</F1 3 0 R>>>>/Contents " + std::to_string(offsets.size() - 2) + " 0 R>>\nendobj\n";
        content.clear();
        onPage = 0;
    };
    static constexpr int kLefts[] = {28, 103, 238, 373, 486};
    TfrxUserDataSet& rows = *list.Rows;
    rows.Initialize();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int y = 800 - onPage * 14;
        content += "BT /F1 9 Tf";
        for (int i = 0; i < test::TListRow::FieldCount; ++i) {
            content += ' ';
            content += std::to_string(i == 0 ? kLefts[0] : kLefts[i] - kLefts[i - 1]);
            content += i == 0 ? " " + std::to_string(y) : std::string(" 0");
            content += " Td (";
            Escaped(content, VarToStr(rows.GetValue(test::TListRow::Fields[i])));
            content += ") Tj";
        }
        content += " ET\n";
        if (++onPage == 50)
            endPage();
    }
    if (onPage > 0 || pages.empty())
        endPage();
    object();
    out += "<</Type/Pages/Count " + std::to_string(pages.size()) + "/Kids[";
    for (int page : pages)
        out += std::to_string(page) + " 0 R ";
    out += "]>>\nendobj\n";
    flush();
    out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[i]);
        out += entry;
    }
    out += "trailer\n<</Size " + std::to_string(offsets.size()) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(written) + "\n%%EOF\n";
    flush();
    std::fclose(f);
    deflateEnd(&z);
}

void FloorRun(int rows, TRunResult& result) {
    test::TListReport list(rows);
    const double t0 = bench::NowMs();
    WriteFloorPdf(list, (WorkDir() / "floor.pdf").string());
    result.ExportMs = bench::NowMs() - t0;
    result.PeakBytes = test::PeakRssBytes();
    result.Ok = true;
}

test::TChildRun<TRunResult> RunFloor(int rows) {
    return test::RunInChild<TRunResult>([&](TRunResult& result) { FloorRun(rows, result); });
}

// ---- ReportLab ---------------------------------------------------------------------------------

struct TPeerRun {
    double Ms = 0;
    std::int64_t PeakBytes = 0;
};

/// The peer's run; zero time when python3 or ReportLab is missing.
TPeerRun RunReportLab(int rows) {
    TPeerRun run;
    const std::string script = std::string(VGL_SOURCE_DIR) + "/bench/list_report_reportlab.py";
    const std::string command = "/usr/bin/python3 '" + script + "' " + std::to_string(rows) + " '" +
                                (WorkDir() / "reportlab.pdf").string() + "' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        double seconds = 0;
        long long peak = 0;
        if (std::fscanf(p, "%lf %lld", &seconds, &peak) == 2) {
            run.Ms = seconds * 1000;
            run.PeakBytes = peak;
        }
        pclose(p);
    }
    return run;
}

// ---- Benchmarks --------------------------------------------------------------------------------

int RoundsFor(int rows) {
    return rows <= 1000 ? 9 : rows <= 10000 ? 5 : 3;
}

void ListReport(benchmark::State& state) {
    StartLibraries();
    const int rows = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> prepFaults, exportFaults;
        std::vector<double> exportCpu, exportMainCpu;
        std::vector<double> ours, prepare, exports, peers, floors, oursPeak, peerPeak, floorPeak, growth;
        for (int round = 0; round < RoundsFor(rows); ++round) {
            const test::TChildRun<TRunResult> run = RunOurs(rows, false);
            if (!run.Result.Ok) {
                state.SkipWithError("the list report was not prepared and exported");
                return;
            }
            ours.push_back(run.Result.PrepareMs + run.Result.ExportMs);
            prepare.push_back(run.Result.PrepareMs);
            prepFaults.push_back(double(run.Result.PrepareFaults));
            exportFaults.push_back(double(run.Result.ExportFaults));
            exports.push_back(run.Result.ExportMs);
            exportCpu.push_back(run.Result.ExportCpuMs);
            exportMainCpu.push_back(run.Result.ExportMainCpuMs);
            oursPeak.push_back(double(run.Result.PeakBytes));
            growth.push_back(double(run.Growth));

            const TPeerRun peer = RunReportLab(rows);
            peers.push_back(peer.Ms);
            peerPeak.push_back(double(peer.PeakBytes));

            const test::TChildRun<TRunResult> floor = RunFloor(rows);
            floors.push_back(floor.Result.ExportMs);
            floorPeak.push_back(double(floor.Result.PeakBytes));
        }
        const double oursMs = bench::Median(ours), peerMs = bench::Median(peers), floorMs = bench::Median(floors);
        state.SetIterationTime(oursMs / 1000);
        state.counters["ours_ms"] = oursMs;
        state.counters["prepare_ms"] = bench::Median(prepare);
        state.counters["export_ms"] = bench::Median(exports);
        state.counters["export_cpu_ms"] = bench::Median(exportCpu);
        state.counters["export_main_cpu_ms"] = bench::Median(exportMainCpu);
        state.counters["prepare_faults"] = bench::Median(prepFaults);
        state.counters["export_faults"] = bench::Median(exportFaults);
        state.counters["reportlab_ms"] = peerMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ours/reportlab"] = peerMs > 0 ? oursMs / peerMs : 0;
        state.counters["ours/floor"] = floorMs > 0 ? oursMs / floorMs : 0;
        state.counters["export/prepare"] = bench::Median(exports) / bench::Median(prepare);
        state.counters["ours_peak_MB"] = bench::Median(oursPeak) / MB;
        state.counters["reportlab_peak_MB"] = bench::Median(peerPeak) / MB;
        state.counters["floor_peak_MB"] = bench::Median(floorPeak) / MB;
        state.counters["bytes_per_row"] = bench::Median(growth) / rows;
    }
}
BENCHMARK(ListReport)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// The list report's bands as a run writes them, for the floor of its preparation. Found anew
/// after every preparation: the report reloads its template when a run ends.
struct TStoreFloor {
    explicit TStoreFloor(test::TListReport& list) : List(list) {
        Page = dynamic_cast<TfrxReportPage*>(List.Report->FindObject(String(u"Page1")));
        if (!Page)
            throw Exception(u"no Page1");
        for (int i = 1; i <= test::TListRow::FieldCount; ++i)
            Memos.push_back(Find<TfrxMemoView>(u"Memo" + IntToStr(i)));
        PageHeader = Find<TfrxBand>(u"PageHeader1");
        PageFooter = Find<TfrxBand>(u"PageFooter1");
        GroupHeader = Find<TfrxBand>(u"GroupHeader1");
        GroupFooter = Find<TfrxBand>(u"GroupFooter1");
        Data = Find<TfrxBand>(u"MasterData1");
    }
    template <class T> T* Find(const String& name) {
        auto* found = dynamic_cast<T*>(Page->FindObject(name));
        if (!found)
            throw Exception(u"no " + name);
        return found;
    }

    /// What a run cannot avoid: every row's fields read into the memos, and every band written
    /// into the store, on as many pages as the run made.
    void Run(int pages) {
        TfrxCustomPreviewPages& store = *List.Report->PreviewPages();
        store.Clear();
        store.Initialize();
        store.AddSourcePage(Page);
        store.BeginPass();
        TfrxUserDataSet& rows = *List.Rows;
        const int perPage = std::max(1, rows.RangeEndCount() / std::max(pages, 1) + 1);
        const std::vector<std::pair<TfrxBand*, long double>> tops{{PageHeader, PageHeader->Top()},
                                                                  {PageFooter, PageFooter->Top()},
                                                                  {GroupHeader, GroupHeader->Top()},
                                                                  {GroupFooter, GroupFooter->Top()},
                                                                  {Data, Data->Top()}};
        long double y = 0;
        const auto put = [&](TfrxBand* band) {
            band->SetTop(y);
            store.AddObject(band);
            y += band->Height();
        };
        int onPage = perPage;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            if (onPage == perPage) {
                if (store.Count() > 0)
                    put(PageFooter);
                store.AddPage(Page);
                y = 0;
                put(PageHeader);
                onPage = 0;
            }
            if (rows.RecNo() % test::TListRow::GroupSize == 0)
                put(GroupHeader);
            for (TfrxMemoView* memo : Memos)
                memo->GetData();
            put(Data);
            if (rows.RecNo() % test::TListRow::GroupSize == test::TListRow::GroupSize - 1)
                put(GroupFooter);
            ++onPage;
        }
        put(PageFooter);
        store.Finish();
        // The template keeps its order of bands for the next run.
        for (auto [band, top] : tops)
            band->SetTop(top);
    }

    test::TListReport& List;
    TfrxReportPage* Page;
    std::vector<TfrxMemoView*> Memos;
    TfrxBand *PageHeader, *PageFooter, *GroupHeader, *GroupFooter, *Data;
};

void PrepareOverFloor(benchmark::State& state) {
    StartLibraries();
    constexpr int kRows = 10000;
    test::TListReport list(kRows);
    std::vector<double> runs, floors;
    int pages = 0;
    for (auto _ : state) {
        const double t0 = bench::NowMs();
        if (!list.Report->PrepareReport()) {
            state.SkipWithError(
                ("the list report was not prepared: " + StringToUtf8(list.Report->Errors().Text())).c_str());
            return;
        }
        pages = list.Report->PreviewPages()->Count();
        TStoreFloor floor(list);
        const double t1 = bench::NowMs();
        floor.Run(pages);
        const double t2 = bench::NowMs();
        runs.push_back(t1 - t0);
        floors.push_back(t2 - t1);
    }
    state.counters["prepare_ms"] = bench::Median(runs);
    state.counters["floor_ms"] = bench::Median(floors);
    state.counters["prepare/floor"] = bench::Median(runs) / bench::Median(floors);
    state.counters["pages"] = pages;
}
BENCHMARK(PrepareOverFloor)->Unit(benchmark::kMillisecond)->MinTime(3);

void FileCacheMillion(benchmark::State& state) {
    StartLibraries();
    constexpr int kRows = 1000000;
    for (auto _ : state) {
        const test::TChildRun<TRunResult> run = RunOurs(kRows, true);
        if (!run.Result.Ok) {
            state.SkipWithError("the list report was not prepared and exported");
            return;
        }
        state.SetIterationTime((run.Result.PrepareMs + run.Result.ExportMs) / 1000);
        state.counters["prepare_ms"] = run.Result.PrepareMs;
        state.counters["export_ms"] = run.Result.ExportMs;
        state.counters["pages"] = run.Result.Pages;
        state.counters["ours_peak_MB"] = double(run.Result.PeakBytes) / MB;
        state.counters["bytes_per_row"] = double(run.Growth) / kRows;
    }
}
BENCHMARK(FileCacheMillion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// For a profiler (perf, callgrind, /usr/bin/time): each side alone in this process.
void OursInProcess(benchmark::State& state) {
    StartLibraries();
    for (auto _ : state) {
        TRunResult result;
        OursRun(int(state.range(0)), state.range(1) != 0, result);
        state.counters["prepare_ms"] = result.PrepareMs;
        state.counters["export_ms"] = result.ExportMs;
        state.counters["export_cpu_ms"] = result.ExportCpuMs;
        state.counters["export_main_cpu_ms"] = result.ExportMainCpuMs;
        state.counters["export_faults"] = double(result.ExportFaults);
        state.counters["prepare_faults"] = double(result.PrepareFaults);
    }
}
BENCHMARK(OursInProcess)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->ArgNames({"rows", "file_cache"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void FloorInProcess(benchmark::State& state) {
    StartLibraries();
    for (auto _ : state) {
        TRunResult result;
        FloorRun(int(state.range(0)), result);
    }
}
BENCHMARK(FloorInProcess)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
