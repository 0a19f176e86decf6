// The preview's page area: the page layout, scrolling to a position on a page, the text search
// over a store of known text runs, the pointer, and the search panel.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/cursors.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/label_fonts.h"
#include "platform/rtl/rounding.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/report_model_init.h"
#include "report/ui/preview_workspace.h"
#include "report/ui/search_form.h"
#include "script/engine/initialization.h"
#include "tests/platform/controls/controls_test_support.h"
#include "tests/report/ui/preview_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TStandInPreview;
using test::TTextRunPages;

// ---- Page list -------------------------------------------------------------------------------

TEST(PreviewPageList, RowsAreCentredWithTenPixelGaps) {
    // Each page below is 200 × 300 at scale 1, so two fit in a 500-pixel row and the third wraps
    // to a second row.
    TfrxPageList list;
    for (int i = 0; i < 3; ++i)
        list.AddPage(200, 300, 1);
    // The first row's pages plus their 10-pixel inner gap make 410; centring gives (500 − 410) / 2
    // + 10 = 55, and the second page starts 210 further on, at 265. The lone third page gives (500
    // − 200) / 2 + 10 = 160, and its top is 10 + 300 + 10 = 320.
    list.CalcBounds(500);
    // Two pages fill the first row (420 with its trailing gap); the third starts a new one.
    const TPoint expected[] = {{55, 10}, {265, 10}, {160, 320}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Point(list.GetItems(i)->OffsetX, list.GetItems(i)->OffsetY), expected[i]) << i;
    // The height 620 is the second row's top (320) plus its page height (300).
    EXPECT_EQ(list.MaxWidth(), 420);
    EXPECT_EQ(list.GetMaxBounds(), Point(420, 620));

    TfrxPreviewWorkspace workspace(nullptr);
    for (int i = 0; i < 3; ++i)
        workspace.AddPage(200, 300);
    workspace.CalcPageBounds(500);
    workspace.UpdateScrollRanges();
    // The workspace's scroll ranges are the list's maximum bounds plus 10 on each axis: 420 + 10
    // and 620 + 10.
    EXPECT_EQ(workspace.HorzRange(), 430);
    EXPECT_EQ(workspace.VertRange(), 630);

    // A page wider than the row still takes one, at the left margin.
    TfrxPageList wide;
    wide.AddPage(600, 300, 1);
    wide.CalcBounds(500);
    // At 600 wide, the page cannot be centred in 500, so it starts at the left margin, 10.
    EXPECT_EQ(wide.GetItems(0)->OffsetX, 10);
}

TEST(PreviewPageList, FindPageAndDefaultBounds) {
    TfrxPageList list;
    // An empty list has no page under any position.
    EXPECT_EQ(list.FindPage(0), -1);
    // With no page, the default bounds are 794 × 1123. In a 1000-pixel width they are centred:
    // (1000 − 794) / 2 = 103, and the bottom is 10 + 1123 = 1133.
    EXPECT_EQ(list.GetPageBounds(-1, 1000, 1), Rect(103, 10, 897, 1133));
    // Index 5 is out of range for the empty list, so this also falls back to the default size. At
    // 794 it does not fit in 500, so it sits at the left margin of 10.
    EXPECT_EQ(list.GetPageBounds(5, 500, 1), Rect(10, 10, 804, 1133)) << "centred only when it fits";

    list.AddPage(200, 300, 1);
    list.AddPage(200, 300, 1);
    list.CalcBounds(200); // one page a row: tops 10 and 320
    // A page counts as current while its top lies less than a fifth of its height below the view.
    EXPECT_EQ(list.FindPage(320 - 57), 1); // 19 %
    // 63 pixels above is 21 %: more than a fifth of the height, so the page before stays current.
    EXPECT_EQ(list.FindPage(320 - 63), 0); // 21 %
    EXPECT_EQ(list.FindPage(0), 0);
    // The right-to-left flag puts the page against the right edge: its right is 400 − 10 and its
    // left is that minus the 200 width.
    EXPECT_EQ(list.GetPageBounds(1, 400, 1, true), Rect(400 - 200 - 10, 320, 400 - 10, 620)) << "right to left";

    // Side by side, a tall page (55, 10) and a short one (265, 10): with an x, the page holding
    // the point wins over the bisection; outside every page the bisection stands.
    TfrxPageList row;
    row.AddPage(200, 300, 1);
    row.AddPage(200, 100, 1);
    row.CalcBounds(500);
    // At x = 60 the point lies inside the tall page, which spans 55 to 255. The point wins, so the
    // result is page 0 even though the bisection alone gives 1, as the last check shows.
    EXPECT_EQ(row.FindPage(250, 60), 0);
    // At x = 270 the point lies inside the short page, which spans 265 to 465.
    EXPECT_EQ(row.FindPage(250, 270), 1);
    EXPECT_EQ(row.FindPage(250), 1);
}

TEST(PreviewPageList, LayoutBeyondTheLimitRaisesAndKeepsTheLayout) {
    TfrxPageList list;
    // A scale of 1e12 takes the page past the layout limit, and a NaN scale is rejected the same
    // way. Neither call adds a page, as the count check shows.
    EXPECT_THROW(list.AddPage(794, 1123, 1e12L), ERangeError);
    EXPECT_THROW(list.AddPage(794, 1123, std::numeric_limits<long double>::quiet_NaN()), ERangeError);
    EXPECT_EQ(list.Count(), 0);
    // The default bounds are checked against the limit too when the scale is huge.
    EXPECT_THROW(list.GetPageBounds(-1, 1000, 1e12L), ERangeError);

    // Each page is half the limit high, so one page plus its margin still lays out. The second
    // page, together with the gaps, pushes the layout past the limit.
    list.AddPage(100, kLayoutLimit / 2, 1);
    list.CalcBounds(100);
    list.AddPage(100, kLayoutLimit / 2, 1);
    // The failed layout keeps the earlier offsets: page 0 keeps its top of 10, and page 1, never
    // laid out, keeps 0.
    EXPECT_THROW(list.CalcBounds(100), ERangeError);
    EXPECT_EQ(list.GetItems(0)->OffsetY, 10);
    EXPECT_EQ(list.GetItems(1)->OffsetY, 0) << "offsets are those of before";
}

// ---- Workspace over a store of text runs -------------------------------------------------------

class PreviewWorkspaceTest : public ::testing::Test {
protected:
    // These start-ups run once for the whole suite, before any workspace or form is built.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
    void SetUp() override {
        // The search state is shared across the process, so each test starts from a fresh value
        // and does not see the last test's found page or record.
        PreviewSearchState() = TfrxPreviewSearchState();
        // Message boxes are routed into Messages rather than shown, so tests can check texts such
        // as "Text not found". The previous log is kept and restored in TearDown.
        FPreviousLog = SetMessageBoxLog([this](const String&, const String& text) { Messages.push_back(text); });
    }
    void TearDown() override {
        SetMessageBoxLog(FPreviousLog);
        PreviewSearchState() = TfrxPreviewSearchState();
    }

    /// The workspace shows `pages` at `zoom` in a view of 800 × 600.
    void Show(TTextRunPages& pages, long double zoom = 1) {
        Preview.Pages = &pages;
        Workspace.SetBounds(0, 0, 800, 600);
        Workspace.SetZoom(zoom);
        // The list is cleared before pages are added, so calling Show twice does not double the
        // pages.
        Workspace.ClearPageList();
        for (int i = 0; i < pages.Count(); ++i)
            Workspace.AddPage(794, 1123);
        // The pages are laid out before the scroll ranges are updated, because the ranges are
        // derived from the laid-out bounds.
        Workspace.CalcPageBounds(Workspace.ClientWidth() - 43);
        Workspace.UpdateScrollRanges();
    }

    test::TServiceDoubles Doubles;
    // Workspace is declared before Preview because Preview is built with a reference to it, and
    // members are initialised in declaration order.
    TfrxPreviewWorkspace Workspace{nullptr};
    TStandInPreview Preview{Workspace};
    std::vector<String> Messages;

private:
    TMessageBoxLog FPreviousLog;
};

struct TTopCase {
    const char* Name;
    long double TopMargin;
    long double Zoom;
};

class PreviewWorkspaceTopTest : public PreviewWorkspaceTest, public ::testing::WithParamInterface<TTopCase> {};

TEST_P(PreviewWorkspaceTopTest, SetPositionThenGetTopPositionGivesTheTop) {
    // The top margin is passed to the page store. The positions below are measured from the
    // paper's top plus that margin.
    TTextRunPages pages({{u"a"}, {u"b"}, {u"c"}}, GetParam().TopMargin);
    Show(pages, GetParam().Zoom);
    Preview.Page = 2;
    Workspace.SetPosition(2, 50);
    // SetPosition takes a 1-based page and an offset below the margin. The view goes to the page's
    // top less 10, plus (margin × fr01cm + 50) × zoom, rounded. With no margin at zoom 1.5 that
    // adds Round(75).
    EXPECT_EQ(Workspace.VertPosition(),
              Workspace.PageBounds(1).Top - 10 + Round((GetParam().TopMargin * fr01cm + 50) * GetParam().Zoom));
    EXPECT_EQ(Preview.Page, 2);
    // GetTopPosition undoes the margin and the zoom, giving back the 50 that was set.
    EXPECT_EQ(Workspace.GetTopPosition(), 50);
    // The paper's top, and a page the store does not have (nothing moves).
    Workspace.SetPosition(3, 0);
    EXPECT_EQ(Workspace.VertPosition(), Workspace.PageBounds(2).Top - 10);
    // The store holds three pages, so page 4 is ignored and the view stays where page 3 put it.
    Workspace.SetPosition(4, 50);
    EXPECT_EQ(Workspace.VertPosition(), Workspace.PageBounds(2).Top - 10);
}

const TTopCase kTopCases[] = {
    {"NoMarginZoom1", 0, 1}, {"NoMarginZoom15", 0, 1.5L}, {"Margin10Zoom1", 10, 1}, {"Margin10Zoom15", 10, 1.5L}};
INSTANTIATE_TEST_SUITE_P(Rows, PreviewWorkspaceTopTest, ::testing::ValuesIn(kTopCases), test::RowName());

TEST_F(PreviewWorkspaceTest, ScrollingMovesThePageNumberUnlessLocked) {
    TTextRunPages pages({{u"a"}, {u"b"}, {u"c"}});
    Show(pages);
    const int second = Workspace.PageBounds(1).Top;
    // The view stops 19 % of a page height above page 2's top, so page 2 is still current; 21 %
    // makes page 1 current.
    Workspace.SetVertPosition(second - 1123 * 19 / 100);
    EXPECT_EQ(Preview.Page, 2);
    Workspace.SetVertPosition(second - 1123 * 21 / 100);
    EXPECT_EQ(Preview.Page, 1);
    // A zoom change in progress keeps its page.
    Preview.Saved = 3;
    Workspace.SetVertPosition(10);
    EXPECT_EQ(Preview.Page, 3);
    Preview.Saved = -1;
    // With the vertical scroll locked, even the top of page 2 leaves the page number at 3.
    Workspace.SetLockVScroll(true);
    Workspace.SetVertPosition(second);
    EXPECT_EQ(Preview.Page, 3);
    Workspace.SetLockVScroll(false);
    // Going to a page puts its top 10 pixels below the view's.
    Workspace.ScrollToPage(3);
    EXPECT_EQ(Workspace.VertPosition(), Workspace.PageBounds(2).Top - 10);
    EXPECT_EQ(Workspace.Offset(), Point(0, Workspace.PageBounds(2).Top - 10));
}

// ---- Text search ------------------------------------------------------------------------------

/// Page 3 holds "fox" in records 5 and 9 (twice in 9), page 4 in record 0.
std::vector<std::vector<String>> FoxPages() {
    // Each record's found top is 20 × its record number, so record 9 sits at 180.
    return {{u"alpha", u"beta"},
            {u"nothing here"},
            {u"a", u"b", u"c", u"d", u"e", u"The quick brown fox", u"g", u"h", u"i", u"fox and FOX", u"k"},
            {u"fox again"}};
}

TEST(FoundTextExcerpt, KeepsTenCharactersAroundTheMatch) {
    // The match starts at 1-based position 17 with length 3. Ten characters before it (7–16, "ick
    // brown ") and ten after it (20–29, " jumps ove") are kept.
    EXPECT_EQ(FoundTextExcerpt(u"The quick brown fox jumps over the lazy dog", 17, 3), u"ick brown fox jumps ove");
    // A match at position 1 has nothing before it, and the 8 characters after it are fewer than
    // ten, so the whole text is returned.
    EXPECT_EQ(FoundTextExcerpt(u"fox and FOX", 1, 3), u"fox and FOX");
    // The match ends the text, so only the ten characters before it are added.
    EXPECT_EQ(FoundTextExcerpt(u"The quick brown fox", 17, 3), u"ick brown fox");
    // Position 11 with length 1 keeps 1–10 before it and 12–21 after it: "0123456789" + "a" +
    // "bcdefghijk".
    EXPECT_EQ(FoundTextExcerpt(u"0123456789abcdefghijklmnopqrstuvwxyz", 11, 1), u"0123456789abcdefghijk");
    EXPECT_EQ(FoundTextExcerpt(u"", 1, 3), u"");
}

TEST_F(PreviewWorkspaceTest, FindAllListsOneNodePerMatchingRecordUnderItsPage) {
    TTextRunPages pages(FoxPages());
    Show(pages);
    TfrxSearchForm form(nullptr);
    Preview.Form = &form;
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.SearchText = u"fox";
    search.FindAll = true;
    Preview.F3 = true;
    // Find-all still lists both pages that match, 3 and 4, in page order.
    Workspace.SetLastFoundPage(2);
    Workspace.FindTextOnPages();

    TTreeNodes& nodes = form.trvFind()->Items();
    ASSERT_EQ(nodes.TopCount(), 2);
    TTreeNode* third = nodes.GetFirstNode();
    // The caption uses the 1-based page number, while PageOf holds the 0-based index 2. A page
    // node carries no result.
    EXPECT_EQ(third->Text(), u"Pages 3");
    EXPECT_EQ(TfrxSearchForm::PageOf(third), 2);
    EXPECT_EQ(TfrxSearchForm::ResultOf(third), nullptr);
    // Record 9 holds "fox" twice yet gives one node: the tree has one node per matching record,
    // not per match.
    ASSERT_EQ(third->Count(), 2);
    EXPECT_EQ(third->Item(0)->Text(), u"ick brown fox");
    EXPECT_EQ(third->Item(1)->Text(), u"fox and FOX");
    const TextSearchResult* result = TfrxSearchForm::ResultOf(third->Item(1));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->PageIndex, 2);
    // Record 9's bounds: left 10 and top 20 × 9 = 180.
    EXPECT_EQ(result->Bounds.Left, 10);
    EXPECT_EQ(result->Bounds.Top, 180);
    EXPECT_GT(result->Bounds.Right, 40);
    EXPECT_GT(result->Bounds.Bottom, 180);
    EXPECT_EQ(nodes.GetFirstNode()->GetNextSibling()->Text(), u"Pages 4");
    // Find-all neither marks a single found match nor shows a message.
    EXPECT_FALSE(search.Found);
    EXPECT_TRUE(Messages.empty());
    // Two page nodes plus three record results (two on page 3, one on page 4) give 5 node data.
    EXPECT_EQ(form.NodeDataCount(), 5);

    // A new search empties the tree first; case counts when asked to.
    search.CaseSensitive = true;
    search.SearchText = u"FOX";
    Workspace.FindTextOnPages();
    ASSERT_EQ(nodes.TopCount(), 1);
    EXPECT_EQ(nodes.GetFirstNode()->Count(), 1);
    // Case-sensitive "FOX" matches only record 9 on page 3: one page node plus one result, so 2.
    EXPECT_EQ(form.NodeDataCount(), 2);
}

TEST_F(PreviewWorkspaceTest, FindNextVisitsTheRecordsInOrderThenTheNextPage) {
    TTextRunPages pages(FoxPages());
    Show(pages);
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.SearchText = u"FOX";
    // CaseSensitive is false after the fixture's reset, so "FOX" matches the lowercase runs.
    Workspace.SetLastFoundPage(2);
    // Record 9 is visited once although it holds two matches: find-next moves on by record.
    const std::pair<int, int> visits[] = {{2, 5}, {2, 9}, {3, 0}};
    for (const auto& [page, record] : visits) {
        Preview.F3 = false;
        Workspace.FindTextOnPages();
        EXPECT_TRUE(search.Found);
        EXPECT_EQ(Workspace.LastFoundPage(), page);
        EXPECT_EQ(search.LastFoundRecord, record);
        EXPECT_EQ(search.FoundBounds.Top, 20 * record);
        // Each hit turns F3 back on, so the next search continues from the last found record.
        EXPECT_TRUE(Preview.F3);
    }
    // The match is scrolled into view.
    const int top = Workspace.PageBounds(3).Top;
    EXPECT_LE(Workspace.VertPosition(), top + search.FoundBounds.Top);
    EXPECT_GE(Workspace.VertPosition() + Workspace.ClientHeight(), top + search.FoundBounds.Bottom);
    // Pages 3 and 4 are each recorded once; the second visit to page 3 reuses its held recording.
    EXPECT_EQ(pages.Draws, 2) << "one recording per page searched";

    // Nothing more: "Text not found", and find-next may not go on.
    Workspace.FindTextOnPages();
    EXPECT_FALSE(search.Found);
    EXPECT_FALSE(Preview.F3);
    EXPECT_EQ(Messages, std::vector<String>{u"Text not found"});
}

TEST_F(PreviewWorkspaceTest, TranslatedPageCaptionStillNamesItsPage) {
    // Resource 202 supplies the page caption. The destructor below puts the English text back even
    // if an assertion ends the test early.
    frxResourcesInstance().AddW(u"202", u"Seiten gesamt");
    struct TRestore {
        ~TRestore() { frxResourcesInstance().AddW(u"202", u"Pages"); }
    } restore;
    TTextRunPages pages(FoxPages());
    Show(pages);
    TfrxSearchForm form(nullptr);
    Preview.Form = &form;
    PreviewSearchState().SearchText = u"fox";
    PreviewSearchState().FindAll = true;
    Workspace.FindTextOnPages();
    TTreeNodes& nodes = form.trvFind()->Items();
    ASSERT_EQ(nodes.TopCount(), 2);
    // The caption is the resource text, a space and the 1-based page number.
    EXPECT_EQ(nodes.GetFirstNode()->Text(), u"Seiten gesamt 3");
    EXPECT_EQ(nodes.GetFirstNode()->Count(), 2) << "both matches under one page node";
    EXPECT_EQ(TfrxSearchForm::PageOf(nodes.GetFirstNode()), 2);
    // FindPageNode takes the 0-based page index: 3 is the node of page 4, and page 1 (index 0) had
    // no match, so it has no node.
    EXPECT_EQ(form.FindPageNode(3), nodes.GetFirstNode()->GetNextSibling());
    EXPECT_EQ(form.FindPageNode(0), nullptr);
}

TEST_F(PreviewWorkspaceTest, PageThatFailsToDrawLeavesTheHeldRecordingWithItsPage) {
    TTextRunPages pages({{u"x", u"fox", u"y"}, {u"a", u"b", u"c", u"d"}});
    // Drawing page 1 fails. Page 0 finds its match in record 1 and keeps its recording.
    pages.FailingPage = 1;
    Show(pages);
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.SearchText = u"fox";
    Workspace.FindTextOnPages();
    ASSERT_TRUE(search.Found);
    EXPECT_EQ(Workspace.EMFImagePage(), 0);

    Workspace.SetLastFoundPage(1);
    search.LastFoundRecord = -1;
    // The failed draw raises EInvalidOperation, and the recording held for page 0 stays, still
    // tagged as page 0.
    EXPECT_THROW(Workspace.FindTextOnPages(), EInvalidOperation);
    EXPECT_EQ(Workspace.EMFImagePage(), 0);

    // The recording of page 0 is still whole: the next search there finds its match again
    // without drawing the page anew.
    Workspace.SetLastFoundPage(0);
    search.LastFoundRecord = -1;
    Workspace.FindTextOnPages();
    EXPECT_TRUE(search.Found);
    EXPECT_EQ(search.LastFoundRecord, 1);
    // Two draws in all: page 0 once, and the failed attempt on page 1. The repeat search on page 0
    // drew nothing.
    EXPECT_EQ(pages.Draws, 2);
}

// ---- Pointer ---------------------------------------------------------------------------------

TEST_F(PreviewWorkspaceTest, RightButtonChangesThePageAndDispatchesNothing) {
    TTextRunPages pages({{u"a"}, {u"b"}, {u"c"}});
    Show(pages);
    const TRect second = Workspace.PageBounds(1);
    // The press lands 5 pixels inside the second page.
    Workspace.SendMouseDown(mbRight, {}, second.Left + 5, second.Top + 5);
    Workspace.SendMouseUp(mbRight, {}, second.Left + 5, second.Top + 5);
    // The right button makes that page current without sending any event to the page objects.
    EXPECT_EQ(Preview.Page, 2);
    EXPECT_TRUE(pages.Events.empty());
    EXPECT_EQ(Preview.Clicks, 1) << "the preview's OnClick runs first";
    // Only the page number changes; the view stays at the top.
    EXPECT_EQ(Workspace.VertPosition(), 0) << "the view does not jump";
}

TEST_F(PreviewWorkspaceTest, SecondReleaseWithinTheDoubleClickTimeIsADoubleClick) {
    TTextRunPages pages({{u"a"}, {u"b"}});
    Show(pages);
    // A manual clock makes the double-click timing fixed: each press and release is followed by a
    // 100 ms step.
    auto clock = std::make_shared<TManualClock>(100000);
    const auto previous = SetUIClock(clock);
    struct TRestore {
        std::shared_ptr<const TUIClock> Clock;
        // The previous clock goes back on scope exit, even when an assertion fails.
        ~TRestore() { SetUIClock(Clock); }
    } restore{previous};
    const TRect first = Workspace.PageBounds(0);
    std::vector<TfrxMouseIntEvents> clicks;
    for (int i = 0; i < 3; ++i) {
        pages.Events.clear();
        Workspace.SendMouseDown(mbLeft, {}, first.Left + 30, first.Top + 40);
        Workspace.SendMouseUp(mbLeft, {}, first.Left + 30, first.Top + 40);
        clock->Advance(100);
        // Each press and release sends down, up, then a click kind at the pointer's x.
        ASSERT_EQ(pages.Events.size(), 3u);
        EXPECT_EQ(pages.Events[0].Kind, meMouseDown);
        EXPECT_EQ(pages.Events[1].Kind, meMouseUp);
        EXPECT_EQ(pages.Events[2].X, first.Left + 30);
        clicks.push_back(pages.Events[2].Kind);
    }
    // The second release comes within the double-click time of the first, so it is a double click.
    // The third starts a new pair and is a single click.
    EXPECT_EQ(clicks, (std::vector<TfrxMouseIntEvents>{meClick, meDbClick, meClick}));
    // The window's own double click reaches the preview control, but not from the thumbnails.
    Workspace.SendMouseDown(mbLeft, {ssDouble}, first.Left + 30, first.Top + 40);
    EXPECT_EQ(Preview.DblClicks, 1);
    Workspace.SetIsThumbnail(true);
    Workspace.SendMouseDown(mbLeft, {ssDouble}, first.Left + 30, first.Top + 40);
    EXPECT_EQ(Preview.DblClicks, 1);
}

// The test below drags on the workspace and then lets the page objects take the press.
TEST_F(PreviewWorkspaceTest, DraggingScrollsUnlessAPageObjectTakesThePress) {
    TTextRunPages pages({{u"a"}, {u"b"}, {u"c"}});
    Show(pages);
    // With no page object taking the press, dragging up by 200 pixels scrolls the view down by
    // 200.
    Workspace.SendMouseDown(mbLeft, {}, 300, 300);
    Workspace.SendMouseMove({ssLeft}, 300, 100);
    EXPECT_EQ(Workspace.VertPosition(), 200);
    Workspace.SendMouseUp(mbLeft, {}, 300, 100);
    // Releasing the button ends the drag.
    EXPECT_FALSE(Workspace.Down());

    pages.TakeEvents = true;
    Workspace.SendMouseDown(mbLeft, {}, 300, 300);
    // When the page objects take the press, the workspace does not start a drag. The move goes to
    // the pages and the view stays at 200.
    EXPECT_FALSE(Workspace.Down());
    Workspace.SendMouseMove({ssLeft}, 300, 200);
    EXPECT_EQ(Workspace.VertPosition(), 200);
    EXPECT_EQ(pages.Events.back().Kind, meMouseMove);
    EXPECT_EQ(Workspace.Cursor(), crHand);
    EXPECT_EQ(ScreenCursor(Workspace.Cursor()), u"frxHAND"); // the report model's cursor

    // The wheel: the answer of the page objects, and "handled" on the thumbnail strip.
    EXPECT_TRUE(Workspace.HandleMouseWheel({}, -120, Point(5, 5)));
    EXPECT_EQ(pages.Events.back().Kind, meMouseWheel);
    pages.TakeEvents = false;
    EXPECT_FALSE(Workspace.HandleMouseWheel({}, -120, Point(5, 5)));
    Workspace.SetIsThumbnail(true);
    const std::size_t heard = pages.Events.size();
    // On the thumbnail strip the wheel counts as handled, and no event reaches the pages.
    EXPECT_TRUE(Workspace.HandleMouseWheel({}, -120, Point(5, 5)));
    EXPECT_EQ(pages.Events.size(), heard);
}

TEST_F(PreviewWorkspaceTest, RubberBandOverAPageTheStoreCannotGiveSelectsNothing) {
    TTextRunPages pages({{u"a"}, {u"b"}});
    // The store cannot give page 0.
    pages.MissingPage = 0;
    Show(pages);
    const TRect first = Workspace.PageBounds(0);
    Workspace.SendMouseDown(mbLeft, {ssShift}, first.Left + 10, first.Top + 10);
    Workspace.SendMouseMove({ssShift, ssLeft}, first.Left + 300, first.Top + 300);
    // A shift-drag draws the band from the press point to the pointer.
    EXPECT_EQ(Workspace.SelectRect(), Rect(first.Left + 10, first.Top + 10, first.Left + 300, first.Top + 300));
    Workspace.SendMouseUp(mbLeft, {ssShift}, first.Left + 300, first.Top + 300);
    // Releasing over a page the store cannot give selects nothing and clears the band.
    EXPECT_EQ(Preview.Selection.Count(), 0);
    EXPECT_EQ(Workspace.SelectRect(), TRect());
}

// ---- Search panel ----------------------------------------------------------------------------

TEST_F(PreviewWorkspaceTest, SearchPanelShowsItsTreeWhileFindAllIsTicked) {
    TfrxSearchForm form(nullptr);
    EXPECT_EQ(form.ClientWidth(), 183);
    EXPECT_EQ(form.ClientHeight(), 416);
    EXPECT_EQ(form.lblFind()->Caption(), u"Text to find:");
    EXPECT_EQ(form.chkFindAll()->Caption(), u"Show all found");
    // The tree stays hidden until "Show all found" is ticked, and each click on the box toggles
    // it.
    EXPECT_FALSE(form.trvFind()->Visible());
    form.chkFindAll()->Click();
    EXPECT_TRUE(form.trvFind()->Visible());
    form.chkFindAll()->Click();
    EXPECT_FALSE(form.trvFind()->Visible());

    // Enter in the text runs the button.
    int searches = 0;
    form.btnFind()->OnClick = [&searches](TObject*) { ++searches; };
    // Enter in the text box runs the Find button's OnClick.
    form.edtFind()->SendKeyPress(u'\r');
    EXPECT_EQ(searches, 1);

    // Wheel turns over the tree reach every handler at (32767, 32767).
    TPoint heard;
    form.OnMouseWheel = [&heard](TObject*, TShiftState, int, TPoint pos, bool& handled) {
        heard = pos;
        handled = true;
    };
    // The tree passes the wheel on to the form's handler at (32767, 32767), not at the pointer's
    // (10, 10).
    EXPECT_TRUE(form.trvFind()->SendMouseWheel({}, 120, Point(10, 10)));
    EXPECT_EQ(heard, Point(32767, 32767));
}

TEST_F(PreviewWorkspaceTest, CtrlFClosesThePanelAndReleasesTheFindButton) {
    test::TStandInWindow window;
    TPanel control(nullptr);
    control.SetParent(&window);
    TfrxPreviewWorkspace workspace(nullptr);
    TStandInPreview preview(workspace);
    // The panel's owner is the preview control; it lies in the control inside the window.
    struct TOwner : TComponent, TStandInPreview {
        explicit TOwner(TfrxPreviewWorkspace& w) : TComponent(nullptr), TStandInPreview(w) {}
    } owner(workspace);
    auto* form = new TfrxSearchForm(&owner);
    form->SetParent(&control);
    window.FindDown = true;
    window.Show();
    form->edtFind()->SetText(u"fox");
    form->Show();
    // Showing the panel focuses the text box and selects all three characters of "fox".
    EXPECT_TRUE(form->edtFind()->Focused());
    EXPECT_EQ(form->edtFind()->SelLength(), 3) << "the whole text selected";
    // Ctrl+C is not the panel's own shortcut, so it is handed to the window, which logs it, and
    // the panel stays open.
    form->edtFind()->SendKeyDown('C', {ssCtrl});
    EXPECT_EQ(window.Log, std::vector<std::string>{"shortcuts"});
    EXPECT_TRUE(form->Visible());

    // Ctrl+F hides the panel, releases the window's find button, tells the owner the panel is gone
    // and gives the owner the focus once.
    form->edtFind()->SendKeyDown('F', {ssCtrl});
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(window.FindDown);
    EXPECT_FALSE(owner.FindVisible);
    EXPECT_EQ(owner.Focused, 1);
    window.Hide();
}

TEST_F(PreviewWorkspaceTest, ClearingTheResultTreeFreesEveryResult) {
    TTextRunPages pages(FoxPages());
    Show(pages);
    auto form = std::make_unique<TfrxSearchForm>(nullptr);
    Preview.Form = form.get();
    // "a" matches many records across the pages, so there are well over five results.
    PreviewSearchState().SearchText = u"a";
    PreviewSearchState().FindAll = true;
    Workspace.FindTextOnPages();
    EXPECT_GT(form->NodeDataCount(), 5);
    // Clearing the tree frees each result's data along with the nodes.
    form->CleartrvFind();
    EXPECT_EQ(form->NodeDataCount(), 0);
    EXPECT_EQ(form->trvFind()->Items().Count(), 0);
    // A form freed with results frees them too (the sanitizer build watches both).
    Workspace.FindTextOnPages();
    EXPECT_GT(form->NodeDataCount(), 5);
    // The preview drops its pointer to the form before the form is freed with its results still in
    // place.
    Preview.Form = nullptr;
    form.reset();
}

} // namespace
} // namespace vgl
