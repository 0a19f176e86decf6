// Printing prepared pages on the test printers (a recording print source), on no printer at all,
// and end to end through a CUPS scheduler of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/model/preview_pages_fixture.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/printers.h"
#include "report/foundation/utilities.h"
#include "report/model/export_filter.h"
#include "report/model/io_transport.h"
#include "tests/platform/printing/support/test_scheduler.h"
#include "tests/platform/printing/support/word_placement.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/support/rows.h"

namespace vgl {

// What a probe saw when it was drawn.
struct TProbeDraw {
    std::string Text;
    int CopyNo = 0;
    // Counted through the static Sheets callback at draw time, so the first sheet is 1; it stays 0
    // when no callback is installed.
    int Sheet = 0; // the printer's pages begun so far
    // The offsets handed to Draw, in printer pixels; the split and join tests compare them with
    // millimetres times dpi / 25.4.
    long double OffsetX = 0, OffsetY = 0;
    // Whether the canvas had a clip region when the probe was drawn, and its rectangle; the split
    // test checks that each tile is clipped to its own printable area.
    bool HasClip = false;
    TRect Clip;
};

// A memo that records each draw instead of drawing (and raises when asked to).
class TPrintProbe : public TfrxMemoView {
    VGL_CLASS(TPrintProbe, TfrxMemoView)
    explicit TPrintProbe(TComponent* owner) : TfrxMemoView(owner) {}
    // Records the draw instead of painting, so tests can read the order and placement of every
    // draw without a bitmap; the two unnamed scale arguments are ignored.
    void Draw(TCanvas& canvas, long double, long double, long double offsetX, long double offsetY) override {
        // Raising here lets a test see what printing leaves behind when a view fails in the middle
        // of a job.
        if (Throws)
            throw EInvalidOperation(u"the probe cannot draw");
        // Sheets is called at the moment of the draw, so the recorded number is the count of
        // BeginPage calls so far, which is the sheet this draw lands on.
        Draws.push_back({StringToUtf8(Trim(Text())), CopyNo, Sheets ? Sheets() : 0, offsetX, offsetY, canvas.HasClip(),
                         canvas.ClipRect()});
    }
    // Shared by every probe and every test; the fixture's SetUp clears it so draws from one test
    // do not reach the next.
    static inline std::vector<TProbeDraw> Draws;
    // Installed by the fixture's SetUp and reset to null in its TearDown; a probe drawn while it
    // is null records sheet 0.
    static inline std::function<int()> Sheets;
    // Reset to false in SetUp; a test that sets it must clear it itself before printing again
    // within the same test.
    static inline bool Throws = false;
};
VGL_DEFINE_CLASS(TPrintProbe) {}

// A view that writes itself through the filter.
class TSelfExportingView : public TfrxMemoView {
    VGL_CLASS(TSelfExportingView, TfrxMemoView)
    explicit TSelfExportingView(TComponent* owner) : TfrxMemoView(owner) {}
    // Returning true claims the object for itself; AViewThatExportsItselfIsNotPassedToTheFilter
    // expects the filter never to log it.
    bool ExportInternal(TfrxCustomExportFilter*) override { return true; }
};
VGL_DEFINE_CLASS(TSelfExportingView) {}

namespace {

using test::PreviewPagesTest;
using test::TTestPrinters;

// A printer whose destination never answers, so it stays uninitialised.
class TDeadPrinter : public TfrxPrinter {
public:
    using TfrxPrinter::TfrxPrinter;
    // The empty override leaves the printer uninitialised, and the failure test expects Print to
    // refuse it with an error rather than start a job.
    void Init() override {}
};

// Collects the message log.
class TMessages {
public:
    TMessages() {
        // Routes every logged error text into Texts for as long as the object lives.
        SetErrorMessageLog([this](const String&, const String& text) { Texts.push_back(StringToUtf8(text)); });
    }
    // The destructor installs an empty log rather than the one in place before, so only one
    // TMessages should be alive at a time.
    ~TMessages() { SetErrorMessageLog({}); }
    // Copying is disabled because the installed lambda captures this; a copy would leave the log
    // writing into the original's vector.
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;
    std::vector<std::string> Texts;
};

// Any drawn pixel in the rectangle.
bool Inked(const TBitmap& bitmap, int left, int top, int right, int bottom) {
    // Scans row by row and stops at the first non-white pixel; right and bottom are excluded, and
    // an empty rectangle returns false.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (bitmap.GetPixel(x, y) != clWhite)
                return true;
    return false;
}

// Builds template pages in the report and fills TfrxPreviewPages from them; every template must be
// added before Run, because Run registers all templates as source pages before the pass begins.
class PrintFixture {
public:
    // Template pages share one band with one probe; every prepared page reads "page <n>".
    explicit PrintFixture(TfrxReport& report) : FReport(report) { AddTemplate(); }

    TfrxReportPage* AddTemplate() {
        // Names are numbered from the template count before the push, so the first template yields
        // Page1, MasterData1 and Probe1, the names the export logs expect.
        auto* page = Make<TfrxReportPage>(&FReport, &FReport, u"Page" + IntToStr(int(Templates.size()) + 1));
        auto* band = Make<TfrxMasterData>(page, page, u"MasterData" + IntToStr(int(Templates.size()) + 1));
        band->SetBounds(0, 0, 400, 100);
        auto* probe = Make<TPrintProbe>(band, band, u"Probe" + IntToStr(int(Templates.size()) + 1));
        probe->SetBounds(0, 0, 200, 20);
        // Each object is created with the next one up as its owner and parent; the fixture keeps
        // only raw pointers to them.
        Templates.push_back({page, band, probe});
        return page;
    }

    // Prepared pages from the templates in turn (template `pattern[i]` for page i).
    void Run(TfrxPreviewPages& pages, const std::vector<int>& pattern) {
        // Every template becomes a source page, including one the pattern never uses.
        for (const auto& t : Templates)
            pages.AddSourcePage(t.Page);
        pages.BeginPass();
        // The probe's text is set before AddPage and AddObject, so the prepared band carries it;
        // the number is the position in the pattern, not the template, so {0, 0, 1} gives "page
        // 1", "page 2" and "page 3".
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            // Each pattern value must be below Templates.size(); the value is used as an index
            // without a check.
            const auto& t = Templates[std::size_t(pattern[i])];
            t.Probe->SetText(u"page " + IntToStr(int(i) + 1));
            pages.AddPage(t.Page);
            pages.AddObject(t.Band);
        }
    }
    // All pages from the first template: Run(pages, 3) is the same as Run(pages, {0, 0, 0}).
    void Run(TfrxPreviewPages& pages, int count) { Run(pages, std::vector<int>(std::size_t(count), 0)); }

    // Creates with the owner, then sets parent and name; owner and parent may differ, although
    // every call here passes the same object for both.
    template <class T> static T* Make(TComponent* owner, TfrxComponent* parent, const String& name) {
        auto* c = new T(owner);
        c->SetParent(parent);
        c->SetName(name);
        return c;
    }

    struct Template {
        TfrxReportPage* Page;
        TfrxMasterData* Band;
        TPrintProbe* Probe;
    };
    std::vector<Template> Templates;

private:
    // Held by reference, so a fixture must not outlive the report it builds into.
    TfrxReport& FReport;
};

class PreviewPagesPrintTest : public PreviewPagesTest {
protected:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        // Registered for each test and unregistered in TearDown, so the class is known only while
        // these tests run.
        RegisterClass(&TPrintProbe::StaticClassInfo());
        TPrintProbe::Draws.clear();
        TPrintProbe::Throws = false;
        // Counts BeginPage calls over all recorded printer calls, so in a test that prints more
        // than once the count keeps rising from one print to the next.
        TPrintProbe::Sheets = [this] {
            int sheets = 0;
            for (const test::TPrinterCall& call : printers->Calls())
                sheets += call.Name == u"BeginPage";
            return sheets;
        };
        // With the dialog off, Print goes straight to the printer; tests that need the dialog turn
        // it on and install a hook.
        Report().PrintOptions()->SetShowDialog(false);
    }
    void TearDown() override {
        TPrintProbe::Sheets = nullptr;
        UnRegisterClass(&TPrintProbe::StaticClassInfo());
        PreviewPagesTest::TearDown();
        // The callback capturing this is cleared first; the test printers are reset only after the
        // base TearDown, so they outlive the base class's cleanup.
        printers.reset();
    }

    // Each sheet of the one job: the probes drawn on it ("page 2#1"; "-" for none), with the
    // times it comes out when more than once.
    std::string Sheets() const {
        // Any job count other than one returns a short message in place of the layout, so the
        // comparison fails with a readable reason.
        const auto jobs = printers->Jobs();
        if (jobs.size() != 1)
            return std::to_string(jobs.size()) + " jobs";
        std::string all;
        for (std::size_t sheet = 0; sheet < jobs[0].Pages.size(); ++sheet) {
            std::string content;
            // Draws are matched to a sheet by the sheet number they recorded; a sheet with no
            // draws reads "-", as the blank back of an odd page count printed on both sides.
            for (const TProbeDraw& d : TPrintProbe::Draws)
                if (d.Sheet == int(sheet) + 1)
                    content += (content.empty() ? "" : "+") + d.Text + "#" + std::to_string(d.CopyNo);
            if (content.empty())
                content = "-";
            // Times above 1 means the same sheet came out repeatedly, as for uncollated copies:
            // "page 1#1x3".
            if (jobs[0].Pages[sheet].Times > 1)
                content += "x" + std::to_string(jobs[0].Pages[sheet].Times);
            all += (all.empty() ? "" : ", ") + content;
        }
        return all;
    }

    // The argument lists of every recorded call of that name, in call order; the expectations read
    // a SetPrintParams list as paper code, width, height, orientation, bin and duplex, then one
    // more value.
    std::vector<std::vector<long double>> CallsOf(const char16_t* name) const {
        std::vector<std::vector<long double>> args;
        for (const test::TPrinterCall& call : printers->Calls())
            if (call.Name == name)
                args.push_back(call.Args);
        return args;
    }

    // The text is looked up as a whole entry of the report's error list.
    bool HasError(const std::string& text) { return Report().Errors().IndexOf(Utf8ToString(text)) >= 0; }

    // A fresh set for each test; some tests replace it with printers of their own before printing.
    std::unique_ptr<TTestPrinters> printers = std::make_unique<TTestPrinters>();
};

// ---- Jobs ----------------------------------------------------------------------------------------

struct TJobCase {
    const char* Name;
    int Pages;
    // Runs after the report name is set to "Labels", so a case may change the name or the options.
    std::function<void(TfrxReport&)> Setup;
    // The expected Sheets() string.
    const char* Sheets;
    // The expected job title.
    const char* Title;
};

class PrintJobs : public PreviewPagesPrintTest, public ::testing::WithParamInterface<TJobCase> {};

TEST_P(PrintJobs, PutTheSheetsInOrder) {
    const TJobCase& row = GetParam();
    PrintFixture f(Report());
    f.Run(Pages(), row.Pages);
    Report().ReportOptions()->SetName(u"Labels");
    row.Setup(Report());
    // The options before printing, compared afterwards, check that Print puts back whatever the
    // case changed.
    TfrxPrintOptions before;
    before.Assign(Report().PrintOptions());
    const TfrxDuplexMode duplexBefore = Report().PrintOptions()->Duplex();

    // On failure the report's errors are streamed so the cause appears in the test log.
    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
    EXPECT_EQ(Sheets(), row.Sheets);
    const auto jobs = printers->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].Ended);
    EXPECT_FALSE(jobs[0].Aborted);
    EXPECT_EQ(StringToUtf8(jobs[0].Settings.Title), row.Title);
    // The options of this print do not outlive it.
    EXPECT_EQ(Report().PrintOptions()->Copies(), before.Copies());
    EXPECT_EQ(Report().PrintOptions()->PageNumbers(), before.PageNumbers());
    EXPECT_EQ(Report().PrintOptions()->Duplex(), duplexBefore);
    // The copy number is back to 0 after printing, whichever copy came last.
    EXPECT_EQ(Pages().PrintCopyNo(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    PreviewPages, PrintJobs,
    ::testing::Values(
        // The printer prints both sides by default: each copy of an odd page count ends with
        // an empty page.
        TJobCase{"CollatedCopiesOnBothSidesEndOnASheetOfTheirOwn", 3,
                 [](TfrxReport& r) { r.PrintOptions()->SetCopies(2); },
                 "page 1#1, page 2#1, page 3#1, -, page 1#2, page 2#2, page 3#2, -", "Labels"},
        TJobCase{"EvenPagesReversed", 4,
                 [](TfrxReport& r) {
                     // Of four pages the even ones are 2 and 4; reversed, page 4 comes first.
                     r.PrintOptions()->SetPrintPages(ppEven);
                     r.PrintOptions()->SetReverse(true);
                 },
                 "page 4#1, page 2#1", "Labels"},
        TJobCase{"PageRange", 4, [](TfrxReport& r) { r.PrintOptions()->SetPageNumbers(u"2-3"); }, "page 2#1, page 3#1",
                 "Labels"},
        // Printing takes the pages in the order the text names them, as often as it names them.
        TJobCase{"PagesInTheOrderNamedRepeatsIncluded", 4,
                 [](TfrxReport& r) { r.PrintOptions()->SetPageNumbers(u"3,1-2,1"); },
                 "page 3#1, page 1#1, page 2#1, page 1#1", "Labels"},
        TJobCase{"UncollatedCopiesComeOutPageByPage", 3,
                 [](TfrxReport& r) {
                     // Three uncollated copies: each page is one sheet emitted three times, hence
                     // "x3".
                     r.PrintOptions()->SetCopies(3);
                     r.PrintOptions()->SetCollate(false);
                 },
                 "page 1#1x3, page 2#1x3, page 3#1x3", "Labels"},
        TJobCase{"CollatedCopiesNumberTheirPages", 3,
                 [](TfrxReport& r) {
                     // Simplex turns off the default two-sided printing, so no blank sheets pad
                     // the copies.
                     r.PrintOptions()->SetCopies(3);
                     r.PrintOptions()->SetDuplex(dmSimplex);
                 },
                 "page 1#1, page 2#1, page 3#1, page 1#2, page 2#2, page 3#2, page 1#3, page 2#3, page 3#3", "Labels"},
        TJobCase{"WithoutAReportNameTheFileNameIsTheTitle", 1,
                 [](TfrxReport& r) {
                     // With an empty report name the title falls back to the file name, path and
                     // all.
                     r.ReportOptions()->SetName(u"");
                     r.SetFileName(u"/srv/labels/parcel.fr3");
                 },
                 "page 1#1, -", "/srv/labels/parcel.fr3"}),
    test::RowName());

TEST_F(PreviewPagesPrintTest, PrinterParametersChangeOnlyWithThePage) {
    PrintFixture f(Report());
    // Bin 257 for the first page of this template, bin 7 for its other pages.
    f.Templates[0].Page->SetBin(257);
    f.Templates[0].Page->SetBinOtherPages(7);
    TfrxReportPage* letter = f.AddTemplate();
    // Paper code 1, landscape; its expected width and height are read back from the page rather
    // than written out.
    letter->SetPaperSize(1);
    letter->SetOrientation(poLandscape);
    // Three pages from the first template, then two from the letter template.
    f.Run(Pages(), {0, 0, 0, 1, 1});
    Report().PrintOptions()->SetDuplex(dmSimplex);

    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
    // The tray of the first page, the other pages' tray after it; the letter pages take the
    // first page's tray only the first time its code is met, which it is not.
    const std::vector<std::vector<long double>> expected = {
        {9, 210, 297, poPortrait, 257, dmSimplex, 1},
        {9, 210, 297, poPortrait, 7, dmSimplex, 1},
        {1, letter->PaperWidth(), letter->PaperHeight(), poLandscape, 7, dmSimplex, 1},
    };
    // Five pages but three calls, because a call is expected only when paper, orientation or bin
    // change: page 1 (bin 257), page 2 (bin 7), page 3 unchanged, page 4 letter and landscape,
    // page 5 unchanged.
    EXPECT_EQ(CallsOf(u"SetPrintParams"), expected);
    // One document for all five pages, whatever the parameter changes.
    EXPECT_EQ(CallsOf(u"BeginDoc").size(), 1u);
    EXPECT_EQ(CallsOf(u"EndDoc").size(), 1u);
    EXPECT_EQ(Sheets(), "page 1#1, page 2#1, page 3#1, page 4#1, page 5#1");
}

TEST_F(PreviewPagesPrintTest, ThePrintHooksSeeEveryPage) {
    PrintFixture f(Report());
    f.Run(Pages(), 2);
    std::vector<std::string> events;
    Report().OnPrintReport = [&](TObject*) { events.push_back("report"); };
    // Both prepared pages come from the template Page1, and with one copy both report copy 1.
    Report().OnPrintPage = [&](TfrxComponent* page, int copyNo) {
        events.push_back("page " + StringToUtf8(page->Name()) + " #" + std::to_string(copyNo));
    };
    Report().OnProgress = [&](TfrxComponent*, TfrxProgressType type, int progress) {
        if (type == ptPrinting)
            events.push_back("progress " + std::to_string(progress));
    };
    Report().OnAfterPrintReport = [&](TObject*) { events.push_back("after"); };
    ASSERT_TRUE(Pages().Print());
    // The report hook comes first, each page hook before that page's progress, and the after hook
    // last.
    EXPECT_EQ(events, (std::vector<std::string>{"report", "page Page1 #1", "progress 1", "page Page1 #1", "progress 2",
                                                "after"}));
}

TEST_F(PreviewPagesPrintTest, ReportsPrintingAtOnceTakeTurns) {
    constexpr int kThreads = 4;
    // char rather than bool, so each thread writes a separate element; vector<bool> packs its bits
    // into shared words.
    std::vector<char> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TfrxReport report;
            // Each report enables thread-safe mode, and the checks below expect four whole jobs of
            // three pages, each under its own title.
            report.EngineOptions()->SetEnableThreadSafe(true);
            report.ReportOptions()->SetName(u"job " + IntToStr(t));
            report.PrintOptions()->SetShowDialog(false);
            report.PrintOptions()->SetDuplex(dmSimplex);
            Fixture f(report);
            // A reference dynamic_cast throws if the preview pages are of another type.
            auto& pages = dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages());
            f.Run(pages, 3);
            results[std::size_t(t)] = pages.Print();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(results, std::vector<char>(kThreads, 1));
    const auto jobs = printers->Jobs();
    ASSERT_EQ(jobs.size(), std::size_t(kThreads));
    std::set<String> titles;
    for (const test::TRecordedJob& job : jobs) {
        SCOPED_TRACE(StringToUtf8(job.Settings.Title));
        EXPECT_TRUE(job.Ended);
        EXPECT_FALSE(job.Aborted);
        EXPECT_EQ(job.Pages.size(), 3u);
        titles.insert(job.Settings.Title);
    }
    // Four distinct titles show that each job kept its own report's settings.
    EXPECT_EQ(titles.size(), std::size_t(kThreads));
}

// ---- Failures ------------------------------------------------------------------------------------

TEST_F(PreviewPagesPrintTest, APrinterThatIsNotInitialisedPrintsNothingAndSaysSo) {
    // From here on, every printer built is a TDeadPrinter; the previous factory is kept for
    // restoring.
    const TfrxPrinterFactory previous =
        SetPrinterFactory([](const String& name, const String& port, std::shared_ptr<TPrintSource> source) {
            return std::make_unique<TDeadPrinter>(name, port, std::move(source));
        });
    // On scope exit the factory is restored first and the list freed after, so the next access
    // rebuilds printers from the restored factory.
    const TScopeExit restore([&] {
        SetPrinterFactory(previous);
        FreePrintersInstance(); // its printers came from this test's factory
    });
    // The existing list was built by the old factory; freeing it makes the next access build dead
    // printers.
    FreePrintersInstance();
    PrintFixture f(Report());
    f.Run(Pages(), 2);
    // Created after the setup, so it captures only the messages of this print.
    TMessages messages;
    EXPECT_FALSE(Pages().Print());
    EXPECT_TRUE(HasError("Printer selected is not valid"));
    EXPECT_NE(std::find(messages.Texts.begin(), messages.Texts.end(), "Printer selected is not valid"),
              messages.Texts.end());
    // The refusal comes before any job is started or any view drawn.
    EXPECT_TRUE(printers->Jobs().empty());
    EXPECT_TRUE(TPrintProbe::Draws.empty());
}

TEST_F(PreviewPagesPrintTest, TerminatingAbortsTheJobInEitherOrder) {
    PrintFixture f(Report());
    f.Run(Pages(), 3);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "forward");
        TPrintProbe::Draws.clear();
        Report().PrintOptions()->SetReverse(reverse);
        // Page 2 is the second page either way.
        int printed = 0;
        Report().OnPrintPage = [&](TfrxComponent*, int) {
            if (++printed == 2)
                Report().SetTerminated(true);
        };
        // Jobs accumulate over both passes of the loop, so the new job is found by the count taken
        // before.
        const std::size_t jobsBefore = printers->Jobs().size();
        EXPECT_FALSE(Pages().Print());
        const auto jobs = printers->Jobs();
        ASSERT_EQ(jobs.size(), jobsBefore + 1);
        EXPECT_TRUE(jobs.back().Aborted);
        EXPECT_EQ(TPrintProbe::Draws.size(), 2u);
        EXPECT_EQ(TPrintProbe::Draws.back().Text, "page 2");
        // Abort calls also accumulate, because CallsOf reads every recorded call: one after the
        // forward pass, two after the reversed.
        EXPECT_EQ(CallsOf(u"Abort").size(), reverse ? 2u : 1u);
    }
}

TEST_F(PreviewPagesPrintTest, ARefusedJobFailsWithTheSpoolersMessage) {
    PrintFixture f(Report());
    f.Run(Pages(), 1);
    // The source refuses the job with this text, and the same text must appear among the report's
    // errors.
    printers->Source().SetRefusal(String(u"The queue is closed for the test"));
    EXPECT_FALSE(Pages().Print());
    EXPECT_TRUE(HasError("The queue is closed for the test"));
}

TEST_F(PreviewPagesPrintTest, ADrawThatRaisesDropsTheJobAndLeavesNoClip) {
    PrintFixture f(Report());
    f.Run(Pages(), 2);
    Report().PrintOptions()->SetPrintMode(pmSplit);
    Report().PrintOptions()->SetPrintOnSheet(9);
    Report().PrintOptions()->SetShowDialog(true);
    // Stands in for a dialog: picks the printer Alpha, sets vertical duplex and confirms.
    const TfrxPrintDialogHook previous = SetPrintDialogHook([](TfrxComponent&, TfrxDuplexMode& duplex) {
        TfrxPrinters& list = frxPrintersInstance();
        list.SetPrinterIndex(list.IndexOf(u"Alpha"));
        duplex = dmVertical;
        return true;
    });
    const TScopeExit restore([&] { SetPrintDialogHook(previous); });
    const String printerBefore = Report().PrintOptions()->Printer();
    TPrintProbe::Throws = true;
    // The probe's exception leaves Print unchanged rather than becoming a false return.
    EXPECT_THROW(Pages().Print(), EInvalidOperation);
    // The printer chosen in the hook stays selected, but its canvas has no clip and it is not
    // printing, so the split tile's clip was removed on the way out.
    TfrxCustomPrinter& printer = *frxPrintersInstance().Printer();
    EXPECT_EQ(printer.Name(), u"Alpha");
    EXPECT_FALSE(printer.Canvas().HasClip());
    EXPECT_FALSE(printer.Printing());
    ASSERT_EQ(printers->Jobs().size(), 1u);
    EXPECT_TRUE(printers->Jobs()[0].Aborted);
    // The dialog's choices do not outlive the print.
    EXPECT_EQ(Report().PrintOptions()->Printer(), printerBefore);
    // Printer and duplex are back to their values before the print, and the copy number back to 0,
    // even on the exception path.
    EXPECT_EQ(Report().PrintOptions()->Duplex(), dmNone);
    EXPECT_EQ(Pages().PrintCopyNo(), 0);
    // The printer takes the next document.
    TPrintProbe::Throws = false;
    // The same printer takes a second document after the aborted one.
    EXPECT_TRUE(Pages().Print());
    EXPECT_EQ(printers->Jobs().size(), 2u);
}

// ---- The print dialog, the output file and the dot-matrix route -----------------------------------

TEST_F(PreviewPagesPrintTest, WithoutAPrintDialogNothingIsPrintedOrAwaited) {
    PrintFixture f(Report());
    f.Run(Pages(), 1);
    Report().PrintOptions()->SetShowDialog(true);
    // An empty hook stands for no dialog installed; with ShowDialog on, Print fails with a message
    // instead of waiting.
    const TfrxPrintDialogHook previous = SetPrintDialogHook({});
    const TScopeExit restore([&] { SetPrintDialogHook(previous); });
    EXPECT_FALSE(Pages().Print());
    EXPECT_TRUE(HasError("The print dialog cannot be shown: no print dialog is installed"));
    EXPECT_TRUE(printers->Jobs().empty());
}

TEST_F(PreviewPagesPrintTest, ThePrintDialogsChoicesLastOnePrint) {
    PrintFixture f(Report());
    f.Run(Pages(), 1);
    Report().PrintOptions()->SetShowDialog(true);
    // Captured by reference, so the same hook cancels the first print and confirms the second.
    bool confirm = false;
    const TfrxPrintDialogHook previous = SetPrintDialogHook([&](TfrxComponent& report, TfrxDuplexMode& duplex) {
        EXPECT_EQ(&report, &Report());
        TfrxPrinters& list = frxPrintersInstance();
        list.SetPrinterIndex(list.IndexOf(u"Alpha"));
        duplex = dmHorizontal;
        return confirm;
    });
    const TScopeExit restore([&] { SetPrintDialogHook(previous); });
    const String printerBefore = Report().PrintOptions()->Printer();

    // A cancelled dialog returns false but records no error and starts no job.
    EXPECT_FALSE(Pages().Print()); // cancelled
    EXPECT_TRUE(printers->Jobs().empty());
    EXPECT_EQ(Report().Errors().Count(), 0);

    confirm = true;
    ASSERT_TRUE(Pages().Print());
    const auto jobs = printers->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Destination, u"Alpha");
    // dmHorizontal from the hook reaches the job as two-sided short-edge printing.
    EXPECT_EQ(jobs[0].Settings.Sides, u"two-sided-short-edge");
    // The dialog's printer and duplex applied to that print only; the options read as before.
    EXPECT_EQ(Report().PrintOptions()->Printer(), printerBefore);
    EXPECT_EQ(Report().PrintOptions()->Duplex(), dmNone);
}

TEST_F(PreviewPagesPrintTest, TheOutputFileReachesThePrinterForOnePrint) {
    PrintFixture f(Report());
    f.Run(Pages(), 1);
    Report().PrintOptions()->SetPrnOutFileName(u"/tmp/labels.pdf");
    ASSERT_TRUE(Pages().Print());
    ASSERT_EQ(printers->Jobs().size(), 1u);
    // The output file goes to the job's settings, while the printer's own FileName is empty
    // afterwards, so it does not carry over to the next print.
    EXPECT_EQ(printers->Jobs()[0].Settings.OutputFile, u"/tmp/labels.pdf");
    EXPECT_EQ(frxPrintersInstance().Printer()->FileName(), u"");
}

// Records the pages and objects the export hands it.
class TPageFilter : public TfrxCustomExportFilter {
public:
    // Start succeeds and nothing is written; StartPage and ExportObject only append to Log.
    TPageFilter() : TfrxCustomExportFilter(nullptr) { SetFileName(u"dot-matrix.out"); }
    bool Start() override { return true; }
    // The index is zero-based, so two pages log "page 0" and then "page 1".
    void StartPage(TfrxComponent*, int index) override { Log.push_back("page " + std::to_string(index)); }
    void ExportObject(TfrxComponent* obj) override { Log.push_back(StringToUtf8(obj->Name())); }
    std::vector<std::string> Log;
};

class TNullTransport : public TfrxCustomIOTransport {
public:
    TNullTransport() : TfrxCustomIOTransport(nullptr) {}
    // Succeeds without opening anything, so the export can run with no output.
    bool OpenFilter() override { return true; }
    String GetDescription() const override { return u"null"; }
};

TEST_F(PreviewPagesPrintTest, ADotMatrixReportGoesToTheFilterInTheSlot) {
    PrintFixture f(Report());
    f.Run(Pages(), 2);
    Report().SetDotMatrixReport(true);
    TPageFilter filter;
    TNullTransport transport;
    filter.SetIOTransport(&transport);
    // Empty, as the program leaves it: the printer prints.
    ASSERT_EQ(DMPExportFilterSlot(), nullptr);
    ASSERT_TRUE(Pages().Print());
    // With the slot empty a dot-matrix report still prints, as one job.
    EXPECT_EQ(printers->Jobs().size(), 1u);

    // With a filter in the slot the report goes to it instead: the job count stays at 1, and the
    // log lists each page's background, band and probe.
    SetDMPExportFilterSlot(&filter);
    // Empties the slot on scope exit, because the filter is a local that would otherwise stay in
    // the slot after the test.
    const TScopeExit empty([] { SetDMPExportFilterSlot(nullptr); });
    ASSERT_TRUE(Pages().Print());
    EXPECT_EQ(printers->Jobs().size(), 1u);
    EXPECT_EQ(filter.Log, (std::vector<std::string>{"page 0", "_pagebackground", "MasterData1", "Probe1", "page 1",
                                                    "_pagebackground", "MasterData1", "Probe1"}));
}

TEST_F(PreviewPagesPrintTest, AViewThatExportsItselfIsNotPassedToTheFilter) {
    RegisterClass(&TSelfExportingView::StaticClassInfo());
    const TScopeExit unregister([] { UnRegisterClass(&TSelfExportingView::StaticClassInfo()); });
    PrintFixture f(Report());
    // Added to the first template's band before Run, so the prepared page carries it 40 units
    // down.
    PrintFixture::Make<TSelfExportingView>(f.Templates[0].Band, f.Templates[0].Band, u"Itself")
        ->SetBounds(0, 40, 50, 20);
    f.Run(Pages(), 1);
    TPageFilter filter;
    TNullTransport transport;
    filter.SetIOTransport(&transport);
    ASSERT_TRUE(Pages().Export(&filter));
    // "Itself" is absent from the log after Probe1.
    EXPECT_EQ(filter.Log, (std::vector<std::string>{"page 0", "_pagebackground", "MasterData1", "Probe1"}));
}

// ---- Placing pages on the sheet ------------------------------------------------------------------

struct TTileCase {
    const char* Name;
    double Page, Sheet;
    int Tiles;
};

class TileCounts : public ::testing::TestWithParam<TTileCase> {};

// Sheets needed for a page length: 420 mm on 210 mm sheets takes 2, 425 mm still 2, 435 mm takes
// 3, and a zero sheet gives 1.
TEST_P(TileCounts, AllowElevenMillimetres) {
    EXPECT_EQ(frxTileCount(GetParam().Page, GetParam().Sheet), GetParam().Tiles);
}

INSTANTIATE_TEST_SUITE_P(PreviewPages, TileCounts,
                         ::testing::Values(TTileCase{"TwiceTheSheet", 420, 210, 2},
                                           TTileCase{"FiveMillimetresOver", 425, 210, 2},
                                           TTileCase{"FifteenMillimetresOver", 435, 210, 3},
                                           TTileCase{"ASmallPageTakesOneSheet", 5, 210, 1},
                                           TTileCase{"NoSheet", 100, 0, 1}),
                         test::RowName());

TEST(SheetGrids, TurnTheSheetWhenThatTakesFewerOrHoldsMore) {
    // An A3 page over A4 sheets: two sheets side by side; an A4 landscape page: one turned sheet.
    EXPECT_EQ(frxSplitGrid(420, 297, 210, 297), (TfrxSheetGrid{2, 1, false}));
    // A 297 × 210 page fits once on a 210 × 297 sheet only when the sheet is turned, hence true.
    EXPECT_EQ(frxSplitGrid(297, 210, 210, 297), (TfrxSheetGrid{1, 1, true}));
    // A6 pages on A4: two by two, all on the sheet; a page wider than it is high fits more turned.
    EXPECT_EQ(frxJoinGrid(105, 148, 210, 297), (TfrxSheetGrid{2, 2, false}));
    // A 148 × 105 page also fits two by two, but on the turned sheet.
    EXPECT_EQ(frxJoinGrid(148, 105, 210, 297), (TfrxSheetGrid{2, 2, true}));
    // A page larger than the sheet both ways still gets a 1 × 1 grid.
    EXPECT_EQ(frxJoinGrid(300, 400, 210, 297), (TfrxSheetGrid{1, 1, false}));
}

TEST_F(PreviewPagesPrintTest, SplitTilesAWidePageWithOverlapAndClip) {
    PrintFixture f(Report());
    f.Templates[0].Page->SetPaperWidth(420);
    f.Templates[0].Page->SetPaperHeight(297);
    // Across the whole page, so that both tiles show it.
    f.Templates[0].Band->SetWidth(1580);
    f.Templates[0].Probe->SetWidth(1580);
    f.Run(Pages(), 1);
    Report().PrintOptions()->SetPrintMode(pmSplit);
    Report().PrintOptions()->SetPrintOnSheet(9);
    Report().PrintOptions()->SetDuplex(dmSimplex);
    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());

    // 300 dpi: 11.811 pixels a millimetre; printer margins 4, 3, 6 and 8 mm; splicing line 3 mm.
    ASSERT_EQ(TPrintProbe::Draws.size(), 2u);
    const TProbeDraw& first = TPrintProbe::Draws[0];
    const TProbeDraw& second = TPrintProbe::Draws[1];
    EXPECT_EQ(first.Sheet, 1);
    EXPECT_EQ(second.Sheet, 2);
    // The first sheet has the page's corner at its own and shows it up to its printable edge at
    // 204 mm; the second shows the page from there on, from 7 mm (its margin and the overlap):
    // the page 197 mm further on.
    EXPECT_EQ(double(first.OffsetX), 0);
    EXPECT_EQ(double(first.OffsetY), 0);
    // 197 mm is the first tile's printable edge at 204 mm less the 7 mm where the second tile
    // starts; at 300 / 25.4 that is about 2326.77 pixels to the left.
    EXPECT_NEAR(double(second.OffsetX), -197 * 300 / 25.4, 0.01);
    EXPECT_EQ(double(second.OffsetY), 0);
    EXPECT_TRUE(first.HasClip);
    // 47 and 35 are the 4 mm and 3 mm printer margins at 11.811 pixels a millimetre (47.24 and
    // 35.43); the second tile's 83 is its 7 mm start (82.68), rounded.
    EXPECT_EQ(first.Clip, Rect(47, 35, 4889, 3412));
    EXPECT_EQ(second.Clip, Rect(83, 35, 4889, 3412)); // the overlap is not printed twice
    // The clip is removed from the printer's canvas once the job is done.
    EXPECT_FALSE(frxPrintersInstance().Printer()->Canvas().HasClip());
    // Split keeps the sheet portrait: the wide page is cut across sheets, not turned.
    EXPECT_EQ(CallsOf(u"SetPrintParams").at(0).at(3), poPortrait);
}

TEST_F(PreviewPagesPrintTest, ScaleFitsThePageOnTheSheet) {
    PrintFixture f(Report());
    f.Templates[0].Page->SetPaperWidth(420);
    f.Templates[0].Page->SetPaperHeight(297);
    f.Run(Pages(), 1);
    Report().PrintOptions()->SetPrintMode(pmScale);
    Report().PrintOptions()->SetPrintOnSheet(9);
    long double scale = 0;
    // PrintScale is read during printing through the progress hook, because after Print it is back
    // to 1.
    Report().OnProgress = [&](TfrxComponent*, TfrxProgressType type, int) {
        if (type == ptPrinting)
            scale = Pages().PrintScale();
    };
    ASSERT_TRUE(Pages().Print());
    // A 420 × 297 page on a sheet 210 mm wide is halved.
    EXPECT_EQ(double(scale), 0.5);
    EXPECT_EQ(double(Pages().PrintScale()), 1);
    ASSERT_EQ(printers->Jobs().size(), 1u);
    // The recorded sheet is about 210 mm wide, within half a millimetre.
    EXPECT_NEAR(printers->Jobs()[0].Pages.at(0).WidthMm, 210, 0.5);
}

TEST_F(PreviewPagesPrintTest, JoinedA6PagesAllLieOnTheA4Sheet) {
    PrintFixture f(Report());
    f.Templates[0].Page->SetPaperWidth(105);
    f.Templates[0].Page->SetPaperHeight(148);
    f.Run(Pages(), 4);
    Report().PrintOptions()->SetPrintMode(pmJoin);
    Report().PrintOptions()->SetPrintOnSheet(9);
    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
    ASSERT_EQ(printers->Jobs().size(), 1u);
    ASSERT_EQ(printers->Jobs()[0].Pages.size(), 1u);
    ASSERT_EQ(TPrintProbe::Draws.size(), 4u);
    // Cells of 105 × 148 mm from the sheet's corner, whatever the printer margins, at 300 dpi.
    const double mm = 300 / 25.4;
    // Cells fill left to right, then the next row down.
    const std::vector<std::pair<double, double>> cells = {{0, 0}, {105, 0}, {0, 148}, {105, 148}};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(TPrintProbe::Draws[i].OffsetX), cells[i].first * mm, 0.01);
        EXPECT_NEAR(double(TPrintProbe::Draws[i].OffsetY), cells[i].second * mm, 0.01);
        EXPECT_EQ(TPrintProbe::Draws[i].Sheet, 1);
    }
    // Four portrait A6 cells fit the sheet unturned.
    EXPECT_EQ(CallsOf(u"SetPrintParams").at(0).at(3), poPortrait);
}

TEST_F(PreviewPagesPrintTest, JoinedCopiesAreEachPlacedOnce) {
    PrintFixture f(Report());
    f.Templates[0].Page->SetPaperWidth(105);
    f.Templates[0].Page->SetPaperHeight(148);
    f.Run(Pages(), 3);
    Report().PrintOptions()->SetPrintMode(pmJoin);
    Report().PrintOptions()->SetPrintOnSheet(9);
    Report().PrintOptions()->SetCopies(2); // collated, as by default
    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
    // Three pages in two collated copies at four cells a sheet: each page's copies sit side by
    // side, so sheet 1 holds both copies of pages 1 and 2 and sheet 2 both copies of page 3.
    EXPECT_EQ(Sheets(), "page 1#1+page 1#2+page 2#1+page 2#2, page 3#1+page 3#2");
}

TEST_F(PreviewPagesPrintTest, AFramedViewLiesAtItsMarginOnTheSheetWhateverThePrintersMargins) {
    // A 150-dpi printer with 5 mm margins all round.
    TPrintCapabilities caps = test::TestCapabilities();
    caps.DefaultResolution = Point(150, 150);
    // The comment above names these 500s as 5 mm margins.
    caps.Media[0].Left = caps.Media[0].Top = caps.Media[0].Right = caps.Media[0].Bottom = 500;
    caps.DefaultMedia = caps.Media[0];
    // The old set is reset before the new one is made, which has the single destination "coarse".
    printers.reset();
    printers = std::make_unique<TTestPrinters>(std::vector<std::pair<TPrintDestination, TPrintCapabilities>>{
        {TPrintDestination{u"coarse", true, u"file:///dev/null", u"Test printer"}, caps}});
    auto* page = PrintFixture::Make<TfrxReportPage>(&Report(), &Report(), u"Page1");
    page->SetLeftMargin(10);
    page->SetTopMargin(10);
    auto* band = PrintFixture::Make<TfrxMasterData>(page, page, u"MasterData1");
    band->SetBounds(0, 0, 600, 300);
    auto* shape = PrintFixture::Make<TfrxShapeView>(band, band, u"Shape1");
    shape->SetBounds(0, 0, 200, 100);
    auto* hidden = PrintFixture::Make<TfrxShapeView>(band, band, u"Hidden1");
    hidden->SetBounds(300, 0, 200, 100);
    // Visible in preview and export only, so the printed sheet must show no ink where it would
    // lie.
    hidden->SetVisibility({vsPreview, vsExport});
    Pages().AddSourcePage(page);
    Pages().BeginPass();
    Pages().AddPage(page);
    Pages().AddObject(band);
    Report().PrintOptions()->SetDuplex(dmSimplex);

    ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
    ASSERT_EQ(printers->Jobs().size(), 1u);
    ASSERT_EQ(printers->Jobs()[0].Pages.size(), 1u);
    const TBitmap& sheet = *printers->Jobs()[0].Pages[0].Bitmap;
    // Halfway down the shape at 150 dpi: the row 59 + 50 × 150 / 96.
    const int row = 59 + 78;
    int left = -1;
    // Scans the first 200 pixels of that row for the first ink; the shape's left edge is expected
    // at the page's margin, not shifted by the printer's 5 mm margins.
    for (int x = 0; x < 200 && left < 0; ++x)
        if (sheet.GetPixel(x, row) != clWhite)
            left = x;
    EXPECT_NEAR(left, 59, 1); // the page's 10 mm at 150 dpi
    // The hidden shape would lie from 59 + 300 × 150 / 96 = 528 across.
    EXPECT_FALSE(Inked(sheet, 510, 40, 870, 230));
}

// ---- The signature pages' filter -----------------------------------------------------------------

TEST_F(PreviewPagesPrintTest, ThePagesTheSignatureFilterListedReadAsNone) {
    TfrxSignaturePages& filter = Pages().SignaturePages();
    EXPECT_FALSE(filter.Active());
    // A name not seen before answers false and is listed; asking again answers true, and each new
    // name raises the count by one.
    EXPECT_FALSE(filter.IsContaine(u"page0"));
    EXPECT_TRUE(filter.IsContaine(u"page0"));
    EXPECT_FALSE(filter.IsContaine(u"page1"));
    EXPECT_EQ(filter.Count(), 2);
    // Activating empties the list.
    filter.Activate();
    EXPECT_TRUE(filter.Active());
    EXPECT_EQ(filter.Count(), 0);

    PrintFixture f(Report());
    f.Run(Pages(), 2);
    // Pages of one source page share their item name: the first read lists it, the next is none.
    EXPECT_NE(Pages().GetPage(0), nullptr);
    // The second page has the same item name as the first, so with the filter active it is
    // returned as null.
    EXPECT_EQ(Pages().GetPage(1), nullptr);
    // Deactivating turns the filter off, so the page is returned again.
    filter.Deactivate();
    EXPECT_NE(Pages().GetPage(1), nullptr);
}

// ---- No printers, and a real scheduler -----------------------------------------------------------

class PreviewPagesProgramPrintTest : public PreviewPagesTest {
protected:
    // One template page with a single memo whose text is changed before each AddPage, giving "page
    // 1" to "page 3"; the dialog is turned off last.
    void PrepareThreePages() {
        auto* page = PrintFixture::Make<TfrxReportPage>(&Report(), &Report(), u"Page1");
        auto* band = PrintFixture::Make<TfrxMasterData>(page, page, u"MasterData1");
        band->SetBounds(0, 0, 600, 100);
        auto* memo = PrintFixture::Make<TfrxMemoView>(band, band, u"Memo1");
        memo->SetBounds(20, 20, 300, 30);
        Pages().AddSourcePage(page);
        Pages().BeginPass();
        for (int i = 1; i <= 3; ++i) {
            memo->SetText(u"page " + IntToStr(i));
            Pages().AddPage(page);
            Pages().AddObject(band);
        }
        Report().PrintOptions()->SetShowDialog(false);
    }
};

TEST_F(PreviewPagesProgramPrintTest, WithoutPrintersNothingIsPrintedOrAwaited) {
    // No scheduler and the program's own printer layer: the printer list is empty, so Print fails.
    const test::TNoScheduler noScheduler;
    const test::TProgramPrinters program;
    PrepareThreePages();
    TMessages messages;
    EXPECT_FALSE(Pages().Print());
    EXPECT_GE(Report().Errors().IndexOf(u"No printers installed on your system"), 0);
    // Exactly one message reaches the log, the same text as the report's error.
    EXPECT_EQ(messages.Texts, std::vector<std::string>{"No printers installed on your system"});
}

// The "page n" lines of the text of a PDF, in order.
std::string PageLines(const std::string& file) {
    // Keeps six characters from each "page " found in pdftotext's output, so page numbers of one
    // digit are read whole; the file name reaches the shell as given, and PageSelections passes a
    // quoted one.
    const std::string text = test::Shell("pdftotext " + file + " -");
    std::string lines;
    // The search restarts one character past each hit.
    for (std::size_t at = text.find("page "); at != std::string::npos; at = text.find("page ", at + 1))
        lines += (lines.empty() ? "" : ", ") + text.substr(at, 6);
    return lines;
}

TEST_F(PreviewPagesProgramPrintTest, CopiesReachTheQueuesFileInOrder) {
    if (!test::TTestScheduler::Available())
        GTEST_SKIP() << "cupsd is not installed";
    test::TTestScheduler scheduler;
    scheduler.AddPdfQueue("collated");
    scheduler.AddPdfQueue("uncollated");
    scheduler.SetDefault("collated");
    const test::TProgramPrinters program;
    PrepareThreePages();
    Report().PrintOptions()->SetCopies(2);
    Report().PrintOptions()->SetDuplex(dmSimplex);

    struct TRun {
        const char* Queue;
        bool Collate;
        const char* Lines;
    };
    // Each run prints to its own queue, so each queue's output file holds only that run's job.
    for (const TRun& run : {TRun{"collated", true, "page 1, page 2, page 3, page 1, page 2, page 3"},
                            TRun{"uncollated", false, "page 1, page 1, page 2, page 2, page 3, page 3"}}) {
        SCOPED_TRACE(run.Queue);
        Report().PrintOptions()->SetPrinter(Utf8ToString(run.Queue));
        Report().PrintOptions()->SetCollate(run.Collate);
        Report().ReportOptions()->SetName(Utf8ToString(run.Queue));
        ASSERT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
        const auto jobs = scheduler.Jobs(run.Queue);
        ASSERT_EQ(jobs.size(), 1u);
        // WaitForJob's result must be 9; on a mismatch the scheduler's error log is shown.
        ASSERT_EQ(scheduler.WaitForJob(jobs[0].Id), 9) << scheduler.ErrorLog();
        const std::string file = scheduler.OutputFile(run.Queue);
        ASSERT_TRUE(std::filesystem::exists(file)) << scheduler.ErrorLog();
        // A qpdf --check status of 0 means the output parses as a PDF.
        EXPECT_EQ(test::RunShell("qpdf --check " + file).Status, 0);
        EXPECT_EQ(PageLines(file), run.Lines);
        const std::string info = test::Shell("pdfinfo " + file);
        // pdfinfo reports the page size, and the sheets must be A4.
        EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    }
}

// ---- Where the words land on the sheet, whatever the printer's margins ---------------------------

struct TPlacementRow {
    const char* Name;
    int PaperSize;             ///< 256: the size below
    long double Width, Height; ///< of a custom size, mm
    TPrinterOrientation Orientation;
    TfrxPrintMode Mode;
    int Pages;
    double Scale; ///< of the page on the sheet
};

// The words of the page's PDF export as they should lie on the sheet: scaled, and turned when
// the scheduler turns a landscape page onto a portrait sheet (its left edge at the sheet's
// bottom edge).
std::vector<test::TPdfWord> OnTheSheet(std::vector<test::TPdfWord> words, const TPlacementRow& row, bool turned) {
    // Every coordinate is multiplied by the row's scale; page number and text are kept.
    for (test::TPdfWord& w : words)
        w = {w.Page, w.Text, row.Scale * w.XMin, row.Scale * w.YMin, row.Scale * w.XMax, row.Scale * w.YMax};
    // Turned only when the caller asks for it and the row is landscape; 841.89 is the A4 height in
    // points (297 × 72 / 25.4).
    return turned && row.Orientation == poLandscape ? test::TurnedOntoPortrait(words, 841.89) : words;
}

// Two office queues that differ only in their unprintable margins, and a queue without a PPD
// (the printer layer gives it margins of 5 mm), which takes the document as it is.
class PrintedPagePlacement : public PreviewPagesProgramPrintTest, public ::testing::WithParamInterface<TPlacementRow> {
protected:
    // One scheduler for the whole suite; a failure to start is kept in startError and reported by
    // each test's SetUp rather than thrown here.
    static void SetUpTestSuite() {
        PreviewPagesTest::SetUpTestSuite();
        InitializeReportExport();
        if (!test::TTestScheduler::Available())
            return;
        try {
            scheduler = std::make_unique<test::TTestScheduler>();
            // The flat and margins queues differ only in the value passed here.
            scheduler->AddPdfQueue("flat", {0});
            scheduler->AddPdfQueue("margins", {14});
            scheduler->AddRawQueue("raw");
            scheduler->SetDefault("flat");
        } catch (const std::exception& e) {
            startError = e.what();
            scheduler.reset();
        }
    }
    static void TearDownTestSuite() { scheduler.reset(); }
    // Skips when cupsd is absent; otherwise each test fails with the saved start error if the
    // suite's scheduler did not come up.
    void SetUp() override {
        PreviewPagesProgramPrintTest::SetUp();
        if (!test::TTestScheduler::Available())
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(scheduler) << startError;
    }

    // Pages with a 10 mm margin all round and words in three corners and the middle.
    void PreparePages(const TPlacementRow& row) {
        auto* page = PrintFixture::Make<TfrxReportPage>(&Report(), &Report(), u"Page1");
        page->SetPaperSize(row.PaperSize);
        // Paper code 256 takes the row's width and height; other codes keep their own size.
        if (row.PaperSize == 256) {
            page->SetPaperWidth(row.Width);
            page->SetPaperHeight(row.Height);
        }
        page->SetOrientation(row.Orientation);
        // Member-function pointers set all four margins to 10.
        for (const auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin,
                               &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetBottomMargin})
            (page->*set)(10);
        // The band's width and height are the paper size less both 10 mm margins, converted
        // through fr01cm.
        const long double width = (page->PaperWidth() - 20) * fr01cm, height = (page->PaperHeight() - 20) * fr01cm;
        auto* band = PrintFixture::Make<TfrxMasterData>(page, page, u"MasterData1");
        band->SetBounds(0, 0, width, height);
        // Each memo is 150 × 24 in Arial Narrow 12, so their positions below are flush with the
        // band's corners and centred in it.
        const auto memo = [&](const char16_t* name, long double left, long double top, const char16_t* text) {
            auto* m = PrintFixture::Make<TfrxMemoView>(band, band, name);
            m->SetBounds(left, top, 150, 24);
            m->Font().SetName(u"Arial Narrow");
            m->Font().SetSize(12);
            m->SetText(text);
            return m;
        };
        memo(u"NorthWest", 0, 0, u"North west");
        memo(u"NorthEast", width - 150, 0, u"North east");
        memo(u"SouthWest", 0, height - 24, u"South west");
        TfrxMemoView* middle = memo(u"Middle", width / 2 - 75, height / 2 - 12, u"");
        Pages().AddSourcePage(page);
        Pages().BeginPass();
        // Each page gets its own middle text, so the words tell pages apart.
        for (int i = 1; i <= row.Pages; ++i) {
            middle->SetText(u"Middle of page " + IntToStr(i));
            Pages().AddPage(page);
            Pages().AddObject(band);
        }
        Report().PrintOptions()->SetShowDialog(false);
    }

    // Prints to `queue` and keeps the sheet the queue wrote in `sheet`.
    void PrintTo(const std::string& queue, const std::string& sheet) {
        Report().PrintOptions()->SetPrinter(Utf8ToString(queue));
        Report().ReportOptions()->SetName(Utf8ToString(queue));
        // Jobs are counted before printing, so the new job is found among the jobs of earlier
        // rows.
        const std::size_t before = scheduler->Jobs(queue).size();
        EXPECT_TRUE(Pages().Print()) << StringToUtf8(Report().Errors().Text());
        const auto jobs = scheduler->Jobs(queue);
        if (jobs.size() != before + 1) {
            ADD_FAILURE() << jobs.size() - before << " jobs on " << queue;
            return;
        }
        // The newest job is the one with the highest Id.
        const auto newest =
            std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        EXPECT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
        // From the raw queue the spooled document itself is kept; the other queues write an output
        // file.
        std::filesystem::copy_file(
            queue == "raw" ? scheduler->SpooledDocument(newest->Id) : scheduler->OutputFile(queue), sheet);
    }

    void ExportTo(const std::string& file) {
        TfrxPDFExport filter(nullptr);
        filter.SetShowDialog(false);
        filter.SetShowProgress(false);
        TMemoryStream stream;
        filter.SetStream(&stream);
        EXPECT_TRUE(Report().Export(&filter)) << StringToUtf8(Report().Errors().Text());
        // The stream is detached before it goes out of scope; its bytes are then written to the
        // file.
        filter.SetStream(nullptr);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.Bytes().data()), std::streamsize(stream.Bytes().size()));
    }

    // Shared by all rows of the suite and reset in TearDownTestSuite.
    static inline std::unique_ptr<test::TTestScheduler> scheduler;
    static inline std::string startError;
};

TEST_P(PrintedPagePlacement, EveryWordLandsWhereThePdfExportPutsIt) {
    const TPlacementRow& row = GetParam();
    const test::TProgramPrinters program;
    PreparePages(row);
    Report().PrintOptions()->SetPrintMode(row.Mode);
    Report().PrintOptions()->SetPrintOnSheet(9);
    // Temporary files for the three printed sheets and the export.
    const test::TTempFile flatSheet(".pdf"), marginsSheet(".pdf"), rawSheet(".pdf"), exported(".pdf");
    const std::string flat = flatSheet.Path().string(), margins = marginsSheet.Path().string();
    PrintTo("flat", flat);
    PrintTo("margins", margins);
    PrintTo("raw", rawSheet.Path().string());
    ExportTo(exported.Path().string());
    const std::vector<test::TPdfWord> words = test::PdfWords(exported.Path().string());
    // The two office queues must place every word alike, whatever their margins.
    EXPECT_EQ(test::WordPlacementDifferences(test::PdfWords(flat), test::PdfWords(margins)), "");
    EXPECT_EQ(test::WordPlacementDifferences(OnTheSheet(words, row, true), test::PdfWords(flat),
                                             test::kPrintToExportTolerance),
              "")
        << "on the queue without margins";
    EXPECT_EQ(test::WordPlacementDifferences(OnTheSheet(words, row, true), test::PdfWords(margins),
                                             test::kPrintToExportTolerance),
              "")
        << "on the queue with margins";
    // The raw queue is compared unturned, because it takes the document as it is.
    EXPECT_EQ(test::WordPlacementDifferences(OnTheSheet(words, row, false), test::PdfWords(rawSheet.Path().string()),
                                             test::kPrintToExportTolerance),
              "")
        << "on the queue without a PPD";
    // Both office queues print A4 sheets, one per page.
    for (const std::string& sheet : {flat, margins}) {
        const std::string info = test::Shell("pdfinfo '" + sheet + "'");
        EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
        EXPECT_NE(info.find("Pages:           " + std::to_string(row.Pages)), std::string::npos) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PrintedPagePlacement,
                         ::testing::Values(TPlacementRow{"TwoPortraitPages", 9, 0, 0, poPortrait, pmDefault, 2, 1},
                                           TPlacementRow{"LandscapePage", 9, 0, 0, poLandscape, pmDefault, 1, 1},
                                           // Half of A4 each way, scaled onto A4 from the sheet's corner.
                                           TPlacementRow{"ScaledOntoTheSheet", 256, 105, 148.5, poPortrait, pmScale, 2,
                                                         2}),
                         test::RowName());

// ---- Page selections ------------------------------------------------------------------------------

// A selection prints and exports the pages it names; one that names pages, none of which the
// report of 3 has, fails alike in both with the same line, and no job reaches the queue (a range
// wholly past the end once printed and exported every page, a single page past it printed
// nothing and reported success). A text that names no page at all still means every page.
struct TSelectionRow {
    const char* Name;
    const char* Numbers;
    const char* Lines; ///< the pages printed and exported; none: both fail
};

class PageSelections : public PreviewPagesProgramPrintTest, public ::testing::WithParamInterface<TSelectionRow> {
protected:
    // Starts a single office queue once for the suite, keeping any start failure for each test's
    // SetUp to report.
    static void SetUpTestSuite() {
        PreviewPagesTest::SetUpTestSuite();
        InitializeReportExport();
        if (!test::TTestScheduler::Available())
            return;
        try {
            scheduler = std::make_unique<test::TTestScheduler>();
            scheduler->AddPdfQueue("office");
            scheduler->SetDefault("office");
        } catch (const std::exception& e) {
            startError = e.what();
            scheduler.reset();
        }
    }
    static void TearDownTestSuite() { scheduler.reset(); }
    void SetUp() override {
        PreviewPagesProgramPrintTest::SetUp();
        if (!test::TTestScheduler::Available())
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(scheduler) << startError;
    }

    static inline std::unique_ptr<test::TTestScheduler> scheduler;
    static inline std::string startError;
};

TEST_P(PageSelections, PrintAndExportWhatTheyName) {
    const TSelectionRow& row = GetParam();
    const test::TProgramPrinters program;
    PrepareThreePages();
    Report().PrintOptions()->SetPrinter(u"office");
    Report().PrintOptions()->SetDuplex(dmSimplex);
    // The same selection goes to the printer and to the exporter below.
    Report().PrintOptions()->SetPageNumbers(Utf8ToString(row.Numbers));

    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetShowProgress(false);
    filter.SetPageNumbers(Utf8ToString(row.Numbers));
    TMemoryStream stream;
    filter.SetStream(&stream);
    // The export runs first; its errors are saved here and cleared below, so the print's errors
    // are read on their own.
    const bool exported = Report().Export(&filter);
    filter.SetStream(nullptr);
    const std::string exportErrors = StringToUtf8(Report().Errors().Text());

    Report().Errors().Clear();
    const std::size_t jobsBefore = scheduler->Jobs("office").size();
    TMessages messages;
    const bool printed = Pages().Print();
    const std::string printErrors = StringToUtf8(Report().Errors().Text());
    const auto jobs = scheduler->Jobs("office");

    if (!row.Lines) {
        // For "4-5" the line reads: The page numbers "4-5" name none of the 3 pages, ending in
        // \r\n as Errors().Text() returns it.
        const std::string line = "The page numbers \"" + std::string(row.Numbers) + "\" name none of the 3 pages\r\n";
        EXPECT_FALSE(exported);
        EXPECT_EQ(exportErrors, line);
        EXPECT_FALSE(printed);
        EXPECT_EQ(printErrors, line);
        // No new job reached the queue.
        EXPECT_EQ(jobs.size(), jobsBefore);
        return;
    }
    ASSERT_TRUE(exported) << exportErrors;
    ASSERT_TRUE(printed) << printErrors;
    const test::TTempFile document(".pdf");
    // The exported bytes go to a file for pdftotext; the print's output is checked after the job
    // completes.
    std::ofstream(document.Path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Bytes().data()), std::streamsize(stream.Bytes().size()));
    EXPECT_EQ(PageLines(document.Quoted()), row.Lines);
    ASSERT_EQ(jobs.size(), jobsBefore + 1);
    const auto newest =
        std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    ASSERT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
    EXPECT_EQ(PageLines(scheduler->OutputFile("office")), row.Lines);
}

// "9,3,0" keeps only page 3, "2-5" stops at page 3, and "pages" names no page and so prints all
// three.
INSTANTIATE_TEST_SUITE_P(Pages, PageSelections,
                         ::testing::Values(TSelectionRow{"RangePastTheEnd", "4-5", nullptr},
                                           TSelectionRow{"RangeFarPastTheEnd", "9-12", nullptr},
                                           TSelectionRow{"OpenRangePastTheEnd", "4-", nullptr},
                                           TSelectionRow{"SinglePastTheEnd", "7", nullptr},
                                           TSelectionRow{"Zero", "0", nullptr},
                                           TSelectionRow{"ZeroToZero", "0-0", nullptr},
                                           TSelectionRow{"RangeRunningPastTheEnd", "2-5", "page 2, page 3"},
                                           TSelectionRow{"PagesPastTheEndAmongOthers", "9,3,0", "page 3"},
                                           TSelectionRow{"NoPageNamed", "pages", "page 1, page 2, page 3"}),
                         test::RowName());

} // namespace
} // namespace vgl
