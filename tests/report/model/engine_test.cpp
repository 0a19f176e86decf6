/*
 * Exercises the report engine from start to finish. Each test builds a template in code, prepares
 * it with the real engine, preview-pages store and outline that the fixture installs, and checks
 * the prepared pages' XML, positions, outline, errors or engine state. Memo and shape subclasses
 * with a fixed CalcHeight, or with a GetData that throws or stops the report, drive stretching,
 * shifting, failure and stopping. A table of templates checks the engine's refusal lines. Module
 * and thread tests check two things: each report reads its own module's same-named data set, and
 * concurrent preparation of one template gives identical documents.
 */
#include "report/model/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_item.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/report/model/engine_services.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/table_data_set.h"

namespace vgl {
namespace {

using test::TEngineServices;

// A memo whose content needs 30 pixels more than its height.
class TGrowingMemo : public TfrxMemoView {
public:
    using TfrxMemoView::TfrxMemoView;
    // Always asks for 30 more than its current height, so a stretch takes a 20-high memo to 50.
    long double CalcHeight() override { return Height() + 30; }
};

// A memo whose text needs `Delta` pixels more (or less) than its height.
class TSizedMemo : public TfrxMemoView {
public:
    using TfrxMemoView::TfrxMemoView;
    // Delta may be negative to make a memo that could shrink; with Delta 0 it asks for exactly its
    // height.
    long double CalcHeight() override { return Height() + Delta; }
    long double Delta = 0;
};

// A shape whose data cannot be read.
class TFailingShape : public TfrxShapeView {
public:
    using TfrxShapeView::TfrxShapeView;
    // Throws whenever its data is read, to test how a run unwinds after a view fails.
    void GetData() override { throw Exception(u"no data for the shape"); }
};

// A shape that stops the report when its data is read.
class TStoppingShape : public TfrxShapeView {
public:
    using TfrxShapeView::TfrxShapeView;
    // Stops the report from inside the run, at the moment its data is read.
    void GetData() override { dynamic_cast<TfrxReport*>(GetReport())->Engine()->StopReport(); }
};

// Creates T with parent as its owner, names it and sets its bounds, with no SetParent call; the
// tests still find these objects in the parent's Objects, for example four views on a label page.
template <class T>
T* Make(TfrxComponent* parent, const String& name, long double l, long double t, long double w, long double h) {
    auto* c = new T(parent);
    c->SetName(name);
    c->SetBounds(l, t, w, h);
    return c;
}

/// A label page: views straight on the page (memos, a line, a shape, a picture).
struct TLabel {
    // Builds Page1 on the report with a memo, a line, a shape and a picture straight on the page,
    // plus extraMemos memos laid out four to a row.
    explicit TLabel(TfrxReport& report, int extraMemos = 0) {
        Page = Make<TfrxReportPage>(&report, u"Page1", 0, 0, 0, 0);
        // Paper of 100 by 150 millimetres; the endless-page test expects its width to come from
        // the 100.
        Page->SetPaperWidth(100);
        Page->SetPaperHeight(150);
        Memo = Make<TfrxMemoView>(Page, u"Memo1", 10, 10, 200, 20);
        // The ampersand and angle brackets must be escaped in the prepared XML, which the first
        // engine test checks with xmllint.
        Memo->SetText(u"Parcel 0815 & <more>");
        Make<TfrxLineView>(Page, u"Line1", 10, 40, 300, 0);
        Make<TfrxShapeView>(Page, u"Shape1", 220, 10, 100, 50);
        auto* picture = Make<TfrxPictureView>(Page, u"Picture1", 10, 60, 40, 30);
        // A 4 by 3 bitmap in 24-bit colour, with a different colour for each pixel, so the picture
        // has real content to store.
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                bitmap.SetPixel(x, y, TColor(0x102030 * (x + 1) + 0x050000 * y));
        picture->Picture()->SetGraphic(&bitmap);
        for (int i = 0; i < extraMemos; ++i) {
            // Extra memo i sits in column i % 4, 80 apart from x 10, and in row i / 4, 22 apart
            // from y 100: i = 5 lands at (90, 122).
            auto* memo =
                Make<TfrxMemoView>(Page, u"Extra" + IntToStr(i), 10 + (i % 4) * 80, 100 + (i / 4) * 22, 75, 20);
            memo->SetText(u"Line " + IntToStr(i));
        }
    }
    TfrxReportPage* Page;
    TfrxMemoView* Memo;
};

// Each test runs with the real services installed and a fresh silent report.
class EngineTest : public ::testing::Test {
protected:
    // Runs once per suite: the foundation, then the script engine, then the report model.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    // The services are installed before the report is made, so nothing of the report is created
    // while other services are in place.
    void SetUp() override {
        FServices = std::make_unique<TEngineServices>();
        NewReport();
    }
    // Frees any previous report and makes a new silent one; tests that loop over cases call it to
    // get a clean report each time.
    void NewReport() {
        FReport = std::make_unique<TfrxReport>();
        FReport->EngineOptions()->SetSilentMode(true);
    }
    // Frees the report before restoring the services, the reverse of SetUp.
    void TearDown() override {
        FReport.reset();
        FServices.reset();
    }
    TfrxReport& Report() { return *FReport; }
    // Returns the store as the concrete class the services install; the reference cast throws
    // std::bad_cast if another store is in place.
    TfrxPreviewPages& Pages() { return dynamic_cast<TfrxPreviewPages&>(*FReport->PreviewPages()); }
    TfrxEngine& Engine() { return dynamic_cast<TfrxEngine&>(*FReport->Engine()); }
    // The previewpages element of the store's XML; each child is one prepared page, the first
    // named page0.
    TfrxXMLItem& PagesItem() { return *Pages().XMLDoc().Root()->FindItem(u"previewpages"); }
    // Serializes the store's whole XML document into a byte string for xmllint, XPath and
    // substring checks.
    std::string Document() {
        TMemoryStream stream;
        Pages().XMLDoc().SaveToStream(stream);
        const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
        return std::string(bytes, bytes + stream.GetSize());
    }

    std::unique_ptr<TEngineServices> FServices;
    std::unique_ptr<TfrxReport> FReport;
};

// A page of views alone gets one prepared page holding one TfrxNullBand at 0,0. Its views are
// stored under short names (m1, l1, s1, p1), which the dictionary maps back to their source, for
// example Page0.Memo1 for m1.
TEST_F(EngineTest, AViewsOnlyPageBecomesOnePageWithOneNullBand) {
    TLabel label(Report());
    // The outline text Page# is stored as 1 for the first page, pointing at page 0, top 0.
    label.Page->SetOutlineText(u"Page#");
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    ASSERT_EQ(PagesItem().Count(), 1);
    TfrxXMLItem& page = *PagesItem().Items(0);
    EXPECT_EQ(page.Name(), u"page0");
    ASSERT_EQ(page.Count(), 1);
    // The band in full form with its place, the views as differences against their sources.
    TfrxXMLItem& band = *page.Items(0);
    EXPECT_EQ(band.Name(), u"TfrxNullBand");
    EXPECT_EQ(band.GetProp(u"l"), u"0");
    EXPECT_EQ(band.GetProp(u"t"), u"0");
    std::vector<String> views;
    for (int i = 0; i < band.Count(); ++i)
        views.push_back(band.Items(i)->Name());
    EXPECT_EQ(views, (std::vector<String>{u"m1", u"l1", u"s1", u"p1"}));
    EXPECT_EQ(Pages().Dictionary().GetSourceName(u"m1"), u"Page0.Memo1");
    // The page's outline entry.
    TfrxCustomOutline& outline = *Pages().Outline();
    outline.LevelRoot();
    ASSERT_EQ(outline.Count(), 1);
    String text;
    int pageNo = -1, top = -1;
    outline.GetItem(0, text, pageNo, top);
    EXPECT_EQ(text, u"1");
    EXPECT_EQ(pageNo, 0);
    EXPECT_EQ(top, 0);
    // After PrepareReport returns, the engine is no longer running and the stored document is
    // well-formed XML.
    EXPECT_FALSE(Engine().Running());
    EXPECT_EQ(test::XmlLint(Document()), "");
}

TEST_F(EngineTest, PrintIfEmptyOffGivesNoPage) {
    // Turning off either switch is enough. First the page forbids printing an empty page while the
    // engine allows it, then the reverse; a page of views alone counts as empty both times.
    for (bool pageOption : {false, true}) {
        NewReport();
        TLabel label(Report());
        label.Page->SetPrintIfEmpty(pageOption);
        Report().EngineOptions()->SetPrintIfEmpty(!pageOption);
        ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
        EXPECT_EQ(Pages().Count(), 0);
    }
}

TEST_F(EngineTest, PageCountCopiesAndReadingBackGivesTheTemplate) {
    TLabel label(Report());
    // Three copies of the page, each a full prepared page.
    label.Page->SetPageCount(3);
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    EXPECT_EQ(Pages().Count(), 3);
    const std::string document = Document();
    // The XPath count of previewpages children confirms that three pages were stored.
    EXPECT_EQ(test::XmlLintXPath(document, "count(/preparedreport/previewpages/*)"), "3");

    // The report reloads its template after the run: the page is looked up again.
    TfrxComponent* templatePage = Report().FindObject(String(u"Page1"));
    ASSERT_NE(templatePage, nullptr);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        TfrxComponent* page = Pages().GetPage(index);
        ASSERT_NE(page, nullptr);
        int views = 0;
        // Each template view must have a copy on every page with the same class, absolute place
        // and size, within 1e-6.
        for (TfrxComponent* original : templatePage->Objects().Items()) {
            TfrxComponent* copy = page->FindObject(original->Name());
            ASSERT_NE(copy, nullptr) << StringToUtf8(original->Name());
            EXPECT_EQ(copy->ClassName(), original->ClassName());
            EXPECT_NEAR((double)copy->AbsLeft(), (double)original->AbsLeft(), 1e-6);
            EXPECT_NEAR((double)copy->AbsTop(), (double)original->AbsTop(), 1e-6);
            EXPECT_NEAR((double)copy->Width(), (double)original->Width(), 1e-6);
            EXPECT_NEAR((double)copy->Height(), (double)original->Height(), 1e-6);
            ++views;
        }
        // The label page has exactly four views: memo, line, shape and picture.
        EXPECT_EQ(views, 4);
    }
}

// An endless page takes its real size: the page's width, and as height the content below the
// last band (none on a page of views only) with both margins.
TEST_F(EngineTest, AnEndlessPageTakesItsRealSize) {
    // Margins of 5 and 7 mm with endless height and width. The width is the 100 mm paper and the
    // height is only the 12 mm of margins, both converted with fr01cm and rounded.
    TLabel label(Report());
    label.Page->SetTopMargin(5);
    label.Page->SetBottomMargin(7);
    label.Page->SetEndlessHeight(true);
    label.Page->SetEndlessWidth(true);
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    const TfrxPoint size = Pages().GetPageSize(0);
    EXPECT_NEAR((double)size.X, std::round(100 * (double)fr01cm), 1e-6);
    EXPECT_NEAR((double)size.Y, std::round(12 * (double)fr01cm), 1e-6);
}

TEST_F(EngineTest, AGrowingViewMovesTheViewBelowAndTheTemplateComesBack) {
    Report().EngineOptions()->SetDestroyForms(false); // the template objects stay themselves
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    // The memo grows from 20 to 50 under smActualHeight. Below starts at 40, under the memo's 10
    // to 110 span, and moves down by the 30 to 70; Beside, at x 150 outside that span, stays at
    // 40.
    auto* memo = Make<TGrowingMemo>(page, u"Memo1", 10, 10, 100, 20);
    memo->SetStretchMode(smActualHeight);
    Make<TfrxShapeView>(page, u"Below", 10, 40, 100, 20);
    Make<TfrxShapeView>(page, u"Beside", 150, 40, 50, 20);
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    TfrxComponent* prepared = Pages().GetPage(0);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Memo1"))->Height(), 50, 1e-6);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Below"))->AbsTop(), 70, 1e-6);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Beside"))->AbsTop(), 40, 1e-6);
    // The page read back lays its text out with its report's object, not the process-wide one.
    EXPECT_EQ(&prepared->FindObject(String(u"Memo1"))->GetDrawTextObject(), &Report().DrawText());
    // The template as it was.
    EXPECT_NEAR((double)memo->Height(), 20, 1e-6);
    EXPECT_NEAR((double)page->FindObject(String(u"Below"))->Top(), 40, 1e-6);
    // No view of the template keeps a ShiftObject link after the run.
    for (TfrxComponent* view : page->Objects().Items())
        EXPECT_EQ(dynamic_cast<TfrxReportComponent*>(view)->ShiftObject(), nullptr);
}

// A memo in a band that grows or shrinks with its text: the view below moves with it, the band
// follows when it is Stretched, and a memo with smMaxHeight reaches the band's bottom.
struct TStretchCase {
    const char* Name;
    long double Delta;
    TfrxStretchMode Mode;
    bool CanShrink;
    bool Stretched;
    // The expected memo height, Below's top and band height after preparing.
    long double MemoHeight, BelowTop, BandHeight;
};

class BandStretch : public EngineTest, public ::testing::WithParamInterface<TStretchCase> {};

// A band 60 high with the memo at 10 (20 high), Below at 40, and an smMaxHeight memo Max at 5.
TEST_P(BandStretch, TheBandAndTheViewsBelowFollowTheMemo) {
    const TStretchCase& c = GetParam();
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    auto* band = Make<TfrxMasterData>(page, u"Rows", 0, 0, 300, 60);
    band->SetRowCount(1);
    band->Stretched = c.Stretched;
    auto* memo = Make<TSizedMemo>(band, u"Memo1", 10, 10, 100, 20);
    memo->Delta = c.Delta;
    memo->SetStretchMode(c.Mode);
    memo->SetCanShrink(c.CanShrink);
    Make<TfrxShapeView>(band, u"Below", 10, 40, 100, 20);
    // Max asks only for its own height (Delta 0), so its prepared height comes from smMaxHeight
    // alone.
    Make<TSizedMemo>(band, u"Max", 200, 5, 50, 10)->SetStretchMode(smMaxHeight);
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    TfrxComponent* prepared = Pages().GetPage(0);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Memo1"))->Height(), (double)c.MemoHeight, 1e-6);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Below"))->Top(), (double)c.BelowTop, 1e-6);
    EXPECT_NEAR((double)prepared->FindObject(String(u"Rows"))->Height(), (double)c.BandHeight, 1e-6);
    // The views' bottom: the lowest view ends it, whether the band follows or not.
    EXPECT_NEAR((double)prepared->FindObject(String(u"Max"))->Height(), (double)(c.BelowTop + 20 - 5), 1e-6);
}

// Growing by 30 moves Below from 40 to 70 and, in a Stretched band, the band from 60 to 90; a
// fixed band stays 60. Shrinking by 10 with CanShrink gives memo 10, Below 30 and band 50; without
// CanShrink nothing moves. Max always ends at Below's bottom, BelowTop + 20 - 5, which is 85 when
// Below is at 70.
INSTANTIATE_TEST_SUITE_P(
    Memos, BandStretch,
    ::testing::Values(TStretchCase{"GrowsInAStretchedBand", 30, smActualHeight, false, true, 50, 70, 90},
                      TStretchCase{"GrowsInAFixedBand", 30, smActualHeight, false, false, 50, 70, 60},
                      TStretchCase{"ShrinksWithCanShrink", -10, smDontStretch, true, true, 10, 30, 50},
                      TStretchCase{"KeepsItsHeightWithoutCanShrink", -10, smDontStretch, false, true, 20, 40, 60}),
    [](const auto& info) { return std::string(info.param.Name); });

// A memo that grows by `Growth[n]` on its n-th stretch.
class TStagedMemo : public TfrxMemoView {
public:
    using TfrxMemoView::TfrxMemoView;
    // Returns the current height plus the n-th entry of Growth on the n-th call, and plus 0 once
    // the list runs out; Calls counts across all rows, so the entries are used up in call order.
    long double CalcHeight() override {
        const std::size_t n = Calls++;
        return Height() + (n < Growth.size() ? Growth[n] : 0);
    }
    std::vector<long double> Growth;
    std::size_t Calls = 0;
};

// Each row starts with no shift of its own: a memo that grew in the first row moves nothing in
// the second, where only a memo beside it grows.
TEST_F(EngineTest, AShiftIsForgottenByTheNextRow) {
    // Two rows: First grows 30 only in row one, and Beside grows 10 only in row two. Beside spans
    // x 200 to 250, not above Below (10 to 110), so row two leaves Below at its template top of
    // 40.
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    auto* band = Make<TfrxMasterData>(page, u"Rows", 0, 0, 300, 60);
    band->SetRowCount(2);
    auto* first = Make<TStagedMemo>(band, u"First", 10, 10, 100, 20);
    first->Growth = {30, 0};
    auto* beside = Make<TStagedMemo>(band, u"Beside", 200, 5, 50, 10);
    beside->Growth = {0, 10};
    for (TStagedMemo* memo : {first, beside})
        memo->SetStretchMode(smActualHeight);
    Make<TfrxShapeView>(band, u"Below", 10, 40, 100, 20);
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    std::vector<long double> belowTops;
    // Each prepared row is a child of the page; only rows holding a Below add a top, giving one
    // top per row.
    for (TfrxComponent* row : Pages().GetPage(0)->Objects().Items())
        if (TfrxComponent* below = row->FindObject(String(u"Below")))
            belowTops.push_back(below->Top());
    ASSERT_EQ(belowTops.size(), 2u);
    EXPECT_NEAR((double)belowTops[0], 70, 1e-6);
    EXPECT_NEAR((double)belowTops[1], 40, 1e-6);
}

TEST_F(EngineTest, AFailingViewEndsTheRunCleanly) {
    // DestroyForms false keeps the template page and its views, so the restore after the failure
    // can be checked on them.
    TLabel label(Report());
    Report().EngineOptions()->SetDestroyForms(false);
    Make<TFailingShape>(label.Page, u"Failing", 10, 200, 50, 50);
    // A view the failed stretch never reached keeps its text and place.
    auto* after = Make<TfrxMemoView>(label.Page, u"After", 10, 260, 120, 20);
    after->SetText(u"after the failing view");
    const String afterText = after->Text();
    std::vector<TfrxProgressType> stopped;
    // Records the type of each progress-stop notification.
    Report().OnProgressStop = [&](TfrxComponent*, TfrxProgressType type, int) { stopped.push_back(type); };
    // The view count before the run, to check that none are added or lost.
    const int views = label.Page->Objects().Count();
    // Run rethrows the shape's exception rather than answering False.
    EXPECT_THROW(Engine().Run(true, false, nullptr), Exception);
    EXPECT_FALSE(Engine().Running());
    // Exactly one stop, of type ptRunning, even though the run failed.
    EXPECT_EQ(stopped, std::vector<TfrxProgressType>{ptRunning}); // the store finished
    // The source page drops its link to the template, and the shift engine holds no containers and
    // nothing queued for destruction.
    EXPECT_EQ(Pages().SourcePages(0)->OriginalComponent(), nullptr);
    EXPECT_EQ(Engine().ShiftEngine().ContainerCount(), 0);
    EXPECT_EQ(Engine().ShiftEngine().DestroyQueueCount(), 0);
    // Every view is back on the template page with it as parent, and Memo1 is the same object at
    // its old top.
    ASSERT_EQ(label.Page->Objects().Count(), views);
    for (TfrxComponent* view : label.Page->Objects().Items())
        EXPECT_EQ(view->Parent(), label.Page);
    EXPECT_EQ(label.Page->FindObject(String(u"Memo1")), label.Memo);
    EXPECT_NEAR((double)label.Memo->Top(), 10, 1e-6);
    EXPECT_EQ(after->Text(), afterText);
    EXPECT_NEAR((double)after->Top(), 260, 1e-6);
    EXPECT_NEAR((double)after->Width(), 120, 1e-6);
    // The handler is cleared before the second run, which goes through PrepareReport and reports
    // the failure as an error line.
    Report().OnProgressStop = nullptr;
    // Through the report: the message in the error list, no success.
    EXPECT_FALSE(Report().PrepareReport());
    EXPECT_NE(Report().Errors().Text().find(u"no data for the shape"), String::npos);
}

// A band whose view fails part-way is still brought back to its template: the memo stretched
// before the failing view has its height again.
TEST_F(EngineTest, ABandFailingPartWayIsRestored) {
    // A band of one row whose memo grows by 30 before the failing shape throws.
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    auto* band = Make<TfrxMasterData>(page, u"Rows", 0, 0, 300, 20);
    band->SetRowCount(1);
    auto* grown = Make<TSizedMemo>(band, u"Grown", 10, 0, 100, 20);
    grown->Delta = 30;
    grown->SetStretchMode(smActualHeight);
    Make<TFailingShape>(band, u"Failing", 150, 0, 50, 20);
    // After the exception, the memo and the band are both back to 20 and the band still holds its
    // two views.
    EXPECT_THROW(Engine().Run(true, false, nullptr), Exception);
    EXPECT_FALSE(Engine().Running());
    EXPECT_NEAR((double)grown->Height(), 20, 1e-6);
    EXPECT_NEAR((double)band->Height(), 20, 1e-6);
    EXPECT_EQ(band->Objects().Count(), 2);
}

TEST_F(EngineTest, StoppingTheReportEndsThePageCopies) {
    // Three copies are ordered, but the stopping shape ends the run during the first. Run still
    // returns True, one page is kept and the report is Terminated.
    TLabel label(Report());
    label.Page->SetPageCount(3);
    Make<TStoppingShape>(label.Page, u"Stop", 10, 200, 50, 50);
    EXPECT_TRUE(Engine().Run(true, false, nullptr));
    EXPECT_EQ(Pages().Count(), 1);
    EXPECT_TRUE(Report().Terminated());
    EXPECT_FALSE(Engine().Running());
}

// ---- Band links and refusals ------------------------------------------------------------------

/// A template the engine refuses, and the lines it gives, in any order.
struct TRefusal {
    const char* Name;
    // Builds the template on the report, its first page and a module that owns any data sets the
    // case makes.
    std::function<void(TfrxReport&, TfrxReportPage&, TComponent& module)> Arrange;
    // The expected error lines; they are sorted before the comparison, so their order here does
    // not matter.
    std::vector<String> Lines;
};

// Prints only the case's name for gtest, since the std::function member cannot be printed.
void PrintTo(const TRefusal& refusal, std::ostream* os) {
    *os << refusal.Name;
}

class EngineRefusalTest : public EngineTest, public ::testing::WithParamInterface<TRefusal> {};

// A band of type T, 300 wide and 20 high, at the given top; the tops decide how bands link.
template <class T> T* Band(TfrxComponent* page, const String& name, long double top) {
    return Make<T>(page, name, 0, top, 300, 20);
}

// A table data set of count rows, owned by module, with one field N holding 1 to count.
test::TTableDataSet* Records(TComponent& module, const String& name, int count) {
    std::vector<test::TRow> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({Variant(i)});
    return new test::TTableDataSet(&module, name, {u"N"}, rows);
}

// A master data band printed for one row, at top 100 unless another top is given.
TfrxMasterData* Master(TfrxComponent* page, const String& name = u"MasterData1", long double top = 100) {
    auto* band = Band<TfrxMasterData>(page, name, top);
    band->SetRowCount(1);
    return band;
}

// Each template is refused before anything is laid out: Run answers False, no page is made, and
// the report raises the lines behind the one heading.
TEST_P(EngineRefusalTest, IsRefusedWithItsLines) {
    TComponent module(nullptr);
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    GetParam().Arrange(Report(), *page, module);
    // simReThrow makes PrepareReport throw the collected errors instead of returning False.
    Report().EngineOptions()->SetNewSilentMode(simReThrow);
    TStringList lines;
    // Lines may then list the expected lines in any order and still produce the report's text.
    lines.Duplicates = dupIgnore;
    lines.SetSorted(true); // as the report keeps its errors
    for (const String& line : GetParam().Lines)
        lines.Add(line);
    // Run refuses before laying anything out: it answers False, makes no page and leaves the
    // engine stopped.
    EXPECT_FALSE(Engine().Run(true, false, nullptr));
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_FALSE(Engine().Running());
    try {
        Report().PrepareReport();
        ADD_FAILURE() << "prepared";
    } catch (const Exception& e) {
        // The message is the clErrors resource heading, then CR LF, then the sorted lines.
        EXPECT_EQ(StringToUtf8(e.Message()),
                  StringToUtf8(frxResourcesInstance().Get(u"clErrors") + u"\r\n" + lines.Text()));
    }
    EXPECT_EQ(Pages().Count(), 0);
}

// Each case breaks one rule: band placement, data-set use, a user data set's end, subreport
// nesting or child-chain length. Band tops decide order, with MasterData1 at 100 by default.
const TRefusal kRefusals[] = {
    {"HeaderBelowItsDataBand",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         Master(&page);
         // A header at 200 lies below its only data band at 100, so it links to nothing.
         Band<TfrxHeader>(&page, u"Header1", 200);
     },
     {u"Unconnected header/footer Header1"}},
    {"FooterAboveItsDataBand",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         // A footer at 50 lies above the data band at 100.
         Band<TfrxFooter>(&page, u"Footer1", 50);
         Master(&page);
     },
     {u"Unconnected header/footer Footer1"}},
    {"GroupFooterWithoutHeader",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         // The group footer at 50 comes before its header at 70, so it has no header to close.
         Band<TfrxGroupFooter>(&page, u"GroupFooter1", 50);
         Band<TfrxGroupHeader>(&page, u"GroupHeader1", 70);
         Master(&page);
     },
     {u"No group header for GroupFooter1"}},
    {"GroupHeaderWithoutDataBand",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         // The group header at 100 lies below the only data band at 50, so no data band follows
         // it.
         Master(&page, u"MasterData1", 50);
         Band<TfrxGroupHeader>(&page, u"GroupHeader1", 100);
     },
     {u"No data band for the group GroupHeader1"}},
    {"DetailWithoutMaster",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) { Band<TfrxDetailData>(&page, u"DetailData1", 100); },
     {u"Incorrect band position: DetailData1"}},
    {"SubdetailRightUnderMaster",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         Master(&page);
         // A subdetail directly under the master, with no detail band between them.
         Band<TfrxSubdetailData>(&page, u"SubdetailData1", 150);
     },
     {u"Incorrect band position: SubdetailData1"}},
    {"SecondMasterAtTheSameTop",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         Master(&page, u"MasterData1", 100);
         // 100.004 equals 100 when rounded to two decimals, so both masters take one position.
         Master(&page, u"MasterData2", 100.004L); // the same position to two decimals
     },
     {u"Incorrect band position: MasterData2"}},
    {"ReportAndPageDataSet",
     [](TfrxReport& report, TfrxReportPage& page, TComponent& module) {
         // One data set of two records used on two levels at once; the next two cases pair the
         // other levels.
         TfrxDataSet* records = Records(module, u"Records", 2);
         report.SetDataSet(records);
         page.SetDataSet(records);
     },
     {u"Cannot use the same dataset for Report.DataSet and Page.DataSet"}},
    {"ReportAndBandDataSet",
     [](TfrxReport& report, TfrxReportPage& page, TComponent& module) {
         TfrxDataSet* records = Records(module, u"Records", 2);
         report.SetDataSet(records);
         Master(&page)->SetDataSet(records);
     },
     {u"Cannot use the same dataset for Report.DataSet and Band.DataSet"}},
    {"PageAndBandDataSet",
     [](TfrxReport&, TfrxReportPage& page, TComponent& module) {
         TfrxDataSet* records = Records(module, u"Records", 2);
         page.SetDataSet(records);
         Master(&page)->SetDataSet(records);
     },
     {u"Cannot use the same dataset for Page.DataSet and Band.DataSet"}},
    {"UserDataSetWithoutEnd",
     [](TfrxReport&, TfrxReportPage& page, TComponent& module) {
         // A user data set with no OnCheckEOF handler, named so that the message can be matched.
         auto* endless = new TfrxUserDataSet(&module);
         endless->SetName(u"Endless");
         Master(&page)->SetDataSet(endless);
     },
     {u"Data set \"Endless\" has no end: a user data set with RangeEnd reLast or reCurrent needs an "
      u"OnCheckEOF handler"}},
    {"SubreportOfItsOwnPage",
     [](TfrxReport& report, TfrxReportPage&, TComponent&) {
         // Page2's master holds a subreport that prints Page2 itself.
         auto* own = Make<TfrxReportPage>(&report, u"Page2", 0, 0, 0, 0);
         Make<TfrxSubreport>(Master(own), u"Sub", 0, 0, 50, 20)->SetPage(own);
     },
     {u"Subreport \"Sub\" prints page \"Page2\" inside itself"}},
    {"SubreportsTooDeep",
     [](TfrxReport& report, TfrxReportPage& page, TComponent&) {
         // Sub<i> on Page<i> prints Page<i + 1>, which runs i subreports deep.
         TfrxReportPage* on = &page;
         // Forty pages chained through subreports. Sub33 is the first whose page, Page34, would
         // run 33 deep, over the 32 allowed, and it is the only one named.
         for (int i = 1; i <= 40; ++i) {
             auto* next = Make<TfrxReportPage>(&report, u"Page" + IntToStr(i + 1), 0, 0, 0, 0);
             Make<TfrxSubreport>(Master(on, u"Rows" + IntToStr(i)), u"Sub" + IntToStr(i), 0, 0, 50, 20)->SetPage(next);
             on = next;
         }
     },
     {u"Subreport \"Sub33\" prints page \"Page34\" deeper than 32 subreports inside each other"}},
    {"ChildChainTooLong",
     [](TfrxReport&, TfrxReportPage& page, TComponent&) {
         TfrxBand* link = Master(&page);
         // One more child than kMaxChildChain, linked one after another from the master.
         for (std::size_t i = 1; i <= TfrxEngine::kMaxChildChain + 1; ++i) {
             auto* child = Band<TfrxChild>(&page, u"Child" + IntToStr(int(i)), 200);
             link->SetChild(child);
             link = child;
         }
     },
     {u"Band \"MasterData1\" heads a chain of more than 1000 child bands"}},
};

INSTANTIATE_TEST_SUITE_P(Templates, EngineRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

// A component told about every data row shown.
class TNotified : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
    // Keeps the name of each notifying sender, in order.
    void OnNotify(TfrxComponent* sender) override { Rows.push_back(sender->Name()); }
    std::vector<String> Rows;
};

// An expression error met while a band prints names the object it was met for: the memo whose
// text it is, or the group header whose condition it is.
TEST_F(EngineTest, AnExpressionErrorNamesTheObjectBeingPrinted) {
    struct TCase {
        const char16_t* MemoText;
        const char16_t* Condition;
        const char16_t* Prefix;
    };
    // In the first case the memo's text is the unknown expression; in the second the memo is plain
    // text and the group header's condition is the unknown one.
    for (const TCase& c : {TCase{u"[Nothing]", u"", u"Memo1: "}, TCase{u"Text", u"Nothing", u"GroupHeader1: "}}) {
        NewReport();
        auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
        // The group header at 50 sits above the master at 100 and groups its rows.
        Band<TfrxGroupHeader>(page, u"GroupHeader1", 50)->Condition = c.Condition;
        Make<TfrxMemoView>(Master(page), u"Memo1", 0, 0, 100, 20)->SetText(c.MemoText);
        EXPECT_FALSE(Report().PrepareReport());
        ASSERT_GE(Report().Errors().Count(), 1) << StringToUtf8(c.Prefix);
        // The first error line must begin with the object's name and a colon.
        const String first = Report().Errors()[0];
        EXPECT_EQ(first.substr(0, std::char_traits<char16_t>::length(c.Prefix)), c.Prefix)
            << StringToUtf8(Report().Errors().Text());
    }
}

// The class tests the engine casts bands by and the store, the views and an export cast their
// objects by answer as dynamic_cast does, for every band class, a page, a dot-matrix page, text
// views of three kinds, a picture and a report.
TEST_F(EngineTest, ClassTestsAnswerAsDynamicCast) {
    // Every band class, plus a page, a dot-matrix page, three memo kinds, a picture and a report.
    std::vector<TClass> classes = BandClasses();
    for (TClass cls :
         {&TfrxReportPage::StaticClassInfo(), &TfrxDMPPage::StaticClassInfo(), &TfrxMemoView::StaticClassInfo(),
          &TfrxDMPMemoView::StaticClassInfo(), &TfrxSysMemoView::StaticClassInfo(), &TfrxPictureView::StaticClassInfo(),
          &TfrxReport::StaticClassInfo()})
        classes.push_back(cls);
    for (TClass cls : classes) {
        // Creates an instance through the class reference, so each flag is tested on the most
        // derived type.
        const std::unique_ptr<TObject> object = cls->Create();
        auto* c = dynamic_cast<TfrxComponent*>(object.get());
        ASSERT_NE(c, nullptr);
        // Each flag is paired with the dynamic_cast it must agree with; the view flag is compared
        // with inheritance by class name instead.
        const std::pair<std::uint32_t, bool> answers[] = {
            {TfrxComponent::kIsBandObject, dynamic_cast<TfrxBand*>(c) != nullptr},
            {TfrxComponent::kIsDataBand, dynamic_cast<TfrxDataBand*>(c) != nullptr},
            {TfrxComponent::kIsGroupHeader, dynamic_cast<TfrxGroupHeader*>(c) != nullptr},
            {TfrxComponent::kIsGroupFooter, dynamic_cast<TfrxGroupFooter*>(c) != nullptr},
            {TfrxComponent::kIsFooter, dynamic_cast<TfrxFooter*>(c) != nullptr},
            {TfrxComponent::kIsPageFooter, dynamic_cast<TfrxPageFooter*>(c) != nullptr},
            {TfrxComponent::kIsReportSummary, dynamic_cast<TfrxReportSummary*>(c) != nullptr},
            {TfrxComponent::kIsOverlay, dynamic_cast<TfrxOverlay*>(c) != nullptr},
            {TfrxComponent::kIsNullBandObject, dynamic_cast<TfrxNullBand*>(c) != nullptr},
            {TfrxComponent::kIsDMPPage, dynamic_cast<TfrxDMPPage*>(c) != nullptr},
            {TfrxComponent::kIsCachedView, dynamic_cast<IfrxCachedView*>(c) != nullptr},
            {TfrxComponent::kIsCustomMemoObject, dynamic_cast<TfrxCustomMemoView*>(c) != nullptr},
            {TfrxComponent::kIsReportObject, dynamic_cast<TfrxReport*>(c) != nullptr},
            {TfrxComponent::kIsViewByName, InheritsFromClassName(c, u"TfrxView")},
            {TfrxComponent::kIsDataLinkObject, dynamic_cast<IfrxDataLinkObject*>(c) != nullptr},
        };
        for (const auto& [test, expected] : answers)
            EXPECT_EQ(c->ClassTest(test), expected) << StringToUtf8(c->ClassName()) << " test " << test;
    }
}

// Self is the view being printed: in a handler of BeforePrint, and after a band's views for the
// last of them, also when that one is not shown or reads its data later.
struct TSelfCase {
    const char* Name;
    bool BeforePrintHandler = false;
    bool LastHidden = false;
    bool LastProcessedLater = false;
};

class SelfWhilePrinting : public EngineTest, public ::testing::WithParamInterface<TSelfCase> {};

TEST_P(SelfWhilePrinting, IsTheViewPrinted) {
    const TSelfCase& c = GetParam();
    // Three memos at tops 40, 70 and 100; depending on the case, the last one is hidden or moved
    // to report end.
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    for (int i = 1; i <= 3; ++i)
        Make<TfrxMemoView>(page, u"Memo" + IntToStr(i), 10, 10 + 30 * i, 100, 20)->SetText(u"Memo");
    auto* last = dynamic_cast<TfrxMemoView*>(page->FindObject(String(u"Memo3")));
    ASSERT_NE(last, nullptr);
    last->SetVisible(!c.LastHidden);
    if (c.LastProcessedLater)
        last->Processing()->SetProcessAt(paReportFinished);
    // The report's Self as a name, or (none) when it is null.
    const auto selfName = [&] {
        TfrxComponent* self = Report().SelfValue();
        return self ? self->Name() : String(u"(none)");
    };
    std::vector<String> before, after;
    if (c.BeforePrintHandler) {
        Report().OnBeforePrint = [&](TfrxReportComponent* view) {
            if (dynamic_cast<TfrxMemoView*>(view))
                before.push_back(view->Name() + u" " + selfName());
        };
    }
    Report().OnAfterPrint = [&](TfrxReportComponent* view) {
        if (dynamic_cast<TfrxMemoView*>(view))
            after.push_back(selfName());
    };
    ASSERT_TRUE(Report().PrepareReport()) << StringToUtf8(Report().Errors().Text());
    // A BeforePrint handler sees each memo as Self. Every AfterPrint call, three in all, sees
    // Memo3, whether Memo3 is shown, hidden or processed later.
    EXPECT_EQ(before, c.BeforePrintHandler ? (std::vector<String>{u"Memo1 Memo1", u"Memo2 Memo2", u"Memo3 Memo3"})
                                           : std::vector<String>{});
    EXPECT_EQ(after, std::vector<String>(3, u"Memo3"));
}

INSTANTIATE_TEST_SUITE_P(Views, SelfWhilePrinting,
                         ::testing::Values(TSelfCase{"AllShown"}, TSelfCase{"AHandlerOfBeforePrint", true},
                                           TSelfCase{"TheLastHidden", false, true},
                                           TSelfCase{"TheLastProcessedLater", false, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A user data set that ends by its own Eof needs no OnCheckEOF.
class TCountingDataSet : public TfrxUserDataSet {
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    // Reports Eof once RecNo reaches 3, so the data set yields three records without an OnCheckEOF
    // handler.
    bool Eof() override { return RecNo() >= 3; }
};

TEST_F(EngineTest, LinksBandsAndWalksRowsInBandOrder) {
    Report().EngineOptions()->SetDestroyForms(false); // the template objects stay themselves
    TComponent module(nullptr);
    auto* page = Make<TfrxReportPage>(&Report(), u"Page1", 0, 0, 0, 0);
    // Placed out of page order: the position decides.
    auto* detail = Band<TfrxDetailData>(page, u"DetailData1", 200);
    auto* footer = Band<TfrxFooter>(page, u"Footer1", 300);
    auto* master = Band<TfrxMasterData>(page, u"MasterData1", 100);
    auto* header = Band<TfrxHeader>(page, u"Header1", 60);
    auto* counted = new TCountingDataSet(&module);
    counted->SetName(u"Counted");
    master->SetDataSet(counted);
    // The detail prints two rows for each master row.
    detail->SetRowCount(2);
    master->OutlineText = u"Line#";
    detail->OutlineText = u"Line";
    std::vector<String> shown;
    // Records each band printed, with the engine's current line: master rows count 1 to 3, and
    // detail rows restart at 1 for each master row.
    Report().OnBeforePrint = [&](TfrxReportComponent* c) {
        if (dynamic_cast<TfrxBand*>(c))
            shown.push_back(c->Name() + u" " + IntToStr(Engine().CurLine()));
    };
    TNotified notified(nullptr);
    // Added to the engine's notify list for the run.
    Engine().NotifyList().push_back(&notified);
    ASSERT_TRUE(Engine().Run(true, false, nullptr)) << StringToUtf8(Report().Errors().Text());
    EXPECT_EQ(Pages().Count(), 1);
    // The page links only the master, the master links the detail, and the header at 60 belongs to
    // the master.
    EXPECT_EQ(page->SubBands, std::vector<TfrxBand*>{master});
    EXPECT_EQ(master->SubBands, std::vector<TfrxBand*>{detail});
    EXPECT_EQ(master->Header, header);
    // The footer follows the detail band: it closes each master row's details.
    EXPECT_EQ(master->Footer, nullptr);
    EXPECT_EQ(detail->Footer, footer);
    const std::vector<String> expected = {
        u"Header1 0",     u"MasterData1 1", u"DetailData1 1", u"DetailData1 2", u"Footer1 2",
        u"MasterData1 2", u"DetailData1 1", u"DetailData1 2", u"Footer1 2",     u"MasterData1 3",
        u"DetailData1 1", u"DetailData1 2", u"Footer1 2",
    };
    // The null band of the page's views comes first.
    ASSERT_FALSE(shown.empty());
    // Once the null band is dropped, three master rows remain, each followed by two detail rows
    // and the footer.
    shown.erase(shown.begin());
    EXPECT_EQ(shown, expected);
    Report().OnBeforePrint = nullptr;
    // Every data row is announced to the notify list.
    EXPECT_EQ(notified.Rows,
              (std::vector<String>{u"MasterData1", u"DetailData1", u"DetailData1", u"MasterData1", u"DetailData1",
                                   u"DetailData1", u"MasterData1", u"DetailData1", u"DetailData1"}));
    // The outline: an entry per master row, its detail rows nested under it.
    TfrxCustomOutline& outline = *Pages().Outline();
    // One outline entry per master row, with texts 1 to 3, each holding two nested detail entries,
    // the second reading 2.
    outline.LevelRoot();
    ASSERT_EQ(outline.Count(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        String text;
        int pageNo = -1, top = -1;
        outline.LevelRoot();
        outline.GetItem(row, text, pageNo, top);
        EXPECT_EQ(text, IntToStr(row + 1));
        outline.LevelDown(row);
        ASSERT_EQ(outline.Count(), 2);
        outline.GetItem(1, text, pageNo, top);
        EXPECT_EQ(text, u"2");
    }
}

// ---- Data sets of label modules ----------------------------------------------------------------

/// A data module as the label service makes one per request: a report whose band and memo name
/// the data set "ShortCuts", and a data set of that name whose rows carry `tag`.
struct TModule {
    // Fills a data set named ShortCuts, owned by the module's component, with three rows tag_1,
    // tag_2 and tag_3.
    explicit TModule(const std::string& tag) : Component(std::make_unique<TComponent>(nullptr)) {
        std::vector<test::TRow> rows;
        for (int r = 1; r <= 3; ++r)
            rows.push_back({Variant(Utf8ToString(tag + "_" + std::to_string(r)))});
        DataSet = new test::TTableDataSet(Component.get(), u"ShortCuts", {u"Tag"}, rows);
    }
    /// Made after every module's data set exists, so that its look-ups see them all.
    TfrxReport& MakeReport() {
        // The report is owned by the module's component, and its band and memo both name
        // ShortCuts, the name every module uses.
        Report = new TfrxReport(Component.get());
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = Make<TfrxReportPage>(Report, u"Page1", 0, 0, 0, 0);
        auto* band = Make<TfrxMasterData>(page, u"MasterData1", 0, 20, 300, 20);
        band->SetDataSetName(u"ShortCuts");
        auto* memo = Make<TfrxMemoView>(band, u"Memo1", 0, 0, 300, 20);
        memo->SetDataSetName(u"ShortCuts");
        memo->SetDataField(u"Tag");
        return *Report;
    }
    /// The prepared document, or the errors.
    std::string Prepared() {
        // Returns the store's XML, or "failed: " followed by the errors.
        if (!Report->PrepareReport())
            return "failed: " + StringToUtf8(Report->Errors().Text());
        TMemoryStream out;
        dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()).XMLDoc().SaveToStream(out);
        return std::string(reinterpret_cast<const char*>(out.Memory()), std::size_t(out.GetSize()));
    }
    std::unique_ptr<TComponent> Component;
    test::TTableDataSet* DataSet = nullptr;
    TfrxReport* Report = nullptr;
};

// True only when all three tagged rows appear in the document.
bool HasRows(const std::string& document, const std::string& tag) {
    for (int r = 1; r <= 3; ++r)
        if (document.find(tag + "_" + std::to_string(r)) == std::string::npos)
            return false;
    return true;
}

class TwoModules : public EngineTest, public ::testing::WithParamInterface<bool> {};

// Whichever module made its data set first, each report prints the rows of its own, also when the
// other module is freed while the report is being prepared.
TEST_P(TwoModules, EachReportReadsItsOwnModulesDataSet) {
    std::unique_ptr<TModule> a, b;
    // The parameter chooses which module makes its same-named data set first.
    if (GetParam()) {
        a = std::make_unique<TModule>("rowOfA");
        b = std::make_unique<TModule>("rowOfB");
    } else {
        b = std::make_unique<TModule>("rowOfB");
        a = std::make_unique<TModule>("rowOfA");
    }
    TfrxReport& reportA = a->MakeReport();
    b->MakeReport();
    // B prepares first and prints its own rows.
    EXPECT_TRUE(HasRows(b->Prepared(), "rowOfB"));
    // Wraps A's OnFirst so that it runs the old handler and then frees module B while A is being
    // prepared.
    const auto first = a->DataSet->OnFirst;
    a->DataSet->OnFirst = [&](TObject* sender) {
        first(sender);
        b.reset();
    };
    const std::string document = a->Prepared();
    // B is null only if the wrapped handler ran during A's preparation.
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(HasRows(document, "rowOfA")) << document;
    // A's document holds all of its own rows, none of B's, and A reports no error.
    EXPECT_EQ(document.find("rowOfB"), std::string::npos);
    EXPECT_EQ(reportA.Errors().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(MadeInEitherOrder, TwoModules, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThisFirst" : "OtherFirst"; });

// Requests on several threads, each with its own module, prepare while the others make and free
// theirs (run under the thread sanitizer and AddressSanitizer too).
TEST_F(EngineTest, ModulesOnSeveralThreadsEachReadTheirOwnRows) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Six threads each make, prepare and free eight modules, with tags unique by thread and turn;
    // wrong counts documents that lack their own rows.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 8; ++i) {
                const std::string tag = "T" + std::to_string(t) + "I" + std::to_string(i);
                TModule module(tag);
                module.MakeReport();
                if (!HasRows(module.Prepared(), tag))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(EngineTest, AnAggregateNoTextCallsReadsNull) {
    // SUM over <x>, with a null pointer and 0 as the last arguments, answers a Null variant.
    EXPECT_TRUE(Engine().GetAggregateValue(u"SUM", u"<x>", nullptr, 0).IsNull());
}

// Eight reports prepared at once from the same template give the same document.
TEST_F(EngineTest, EightThreadsPrepareTheSameDocument) {
    // A label page with eight extra memos, saved once as the template text.
    TLabel label(Report(), 8);
    TMemoryStream templateStream;
    Report().SaveToStream(templateStream);
    const std::string templateText(reinterpret_cast<const char*>(templateStream.Memory()),
                                   std::size_t(templateStream.GetSize()));
    std::vector<std::string> documents(8);
    std::vector<std::thread> threads;
    // Each thread loads its own report from the same template text, prepares it, and keeps the
    // store's XML or a failed: line.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            TfrxReport report;
            report.EngineOptions()->SetSilentMode(true);
            TMemoryStream in;
            in.Write(templateText.data(), std::int64_t(templateText.size()));
            in.SetPosition(0);
            report.LoadFromStream(in);
            if (!report.PrepareReport()) {
                documents[std::size_t(t)] = "failed: " + StringToUtf8(report.Errors().Text());
                return;
            }
            TMemoryStream out;
            dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages()).XMLDoc().SaveToStream(out);
            documents[std::size_t(t)].assign(reinterpret_cast<const char*>(out.Memory()), std::size_t(out.GetSize()));
        });
    for (auto& thread : threads)
        thread.join();
    // Thread 0's document has a page0, and every other thread's document is byte for byte the
    // same.
    EXPECT_NE(documents[0].find("<page0>"), std::string::npos) << documents[0];
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(documents[std::size_t(t)], documents[0]);
}

} // namespace
} // namespace vgl
