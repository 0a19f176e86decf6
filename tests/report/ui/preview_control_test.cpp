// The preview control over a real store in a stand-in preview window: zoom and page clamps, the
// zoom modes, the navigation keys, following a report being prepared, the outline, what it
// paints, and the tabs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/ui_services.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/foundation/resource_strings.h"
#include "report/ui/preview.h"
#include "report/ui/search_form.h"
#include "tests/platform/controls/controls_test_support.h"
#include "tests/report/model/preview_pages_fixture.h"
#include "tests/report/ui/preview_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The members are public: the rows of the tables below reach them.
class PreviewControlTest : public test::PreviewPagesTest {
public:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        PreviewSearchState() = TfrxPreviewSearchState();
        Window = std::make_unique<test::TStandInWindow>();
        Preview = new TfrxPreview(Window.get()); // owned by the window
        Preview->SetParent(Window.get());
        Preview->SetBounds(0, 0, 1000, 800);
    }
    void TearDown() override {
        // Detaches the preview from the report before the window is freed, so the report no longer
        // points at the preview that the window owns and is about to free.
        Report().SetPreview(nullptr);
        Window.reset();
        PreviewPagesTest::TearDown();
    }

    /// `count` pages of the fixture in the report's store, shown in the preview.
    void Show(int count) {
        // The fixture fills the store first and the preview is attached last, so the control
        // starts from a store that already holds `count` pages; Show(0) leaves the store empty for
        // tests that add pages later.
        Page = std::make_unique<Fixture>(Report());
        Page->Run(Pages(), count);
        Report().SetPreview(Preview);
    }

    TfrxPreviewWorkspace& Workspace() { return Preview->Workspace(); }

    std::unique_ptr<test::TStandInWindow> Window;
    TfrxPreview* Preview = nullptr;
    std::unique_ptr<Fixture> Page;
};

// ---- Zoom and pages --------------------------------------------------------------------------

TEST_F(PreviewControlTest, ZoomAndPageNumberAreClamped) {
    // A zoom of 0.1 is raised to the 0.25 minimum, and a NaN zoom is ignored, so the zoom stays at
    // 0.25.
    Show(3);
    EXPECT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Preview->PageNo(), 1);
    Preview->SetZoom(0.1L);
    EXPECT_EQ(Preview->Zoom(), 0.25L);
    Preview->SetZoom(std::numeric_limits<long double>::quiet_NaN());
    EXPECT_EQ(Preview->Zoom(), 0.25L);
    Preview->SetZoom(0.35L);
    // A Ctrl wheel turn changes the zoom: one notch down (-120) from 0.35 lands on 0.3, and one
    // notch up from there lands on 0.4.
    Preview->MouseWheelScroll(-120, {ssCtrl}, Point(10, 10));
    EXPECT_EQ(Preview->Zoom(), 0.3L);
    Preview->MouseWheelScroll(120, {ssCtrl}, Point(10, 10));
    EXPECT_NEAR(double(Preview->Zoom()), 0.4, 1e-12);

    // Page numbers are clamped to 1..PageCount: 0 gives 1 and 99 gives 3. The workspace and the
    // thumbnail strip follow the clamped page.
    Preview->SetPageNo(0);
    EXPECT_EQ(Preview->PageNo(), 1);
    Preview->SetPageNo(99);
    EXPECT_EQ(Preview->PageNo(), 3);
    EXPECT_EQ(Workspace().PageNo(), 3);
    EXPECT_EQ(Preview->Thumbnail().PageNo(), 3);

    // A zoom whose layout does not fit raises and keeps the zoom and its layout.
    Preview->SetZoomMode(zmPageWidth);
    // Setting a zoom by value leaves zmPageWidth, which is why the mode reads zmDefault after the
    // failed call below.
    Preview->SetZoom(1.5L);
    EXPECT_THROW(Preview->SetZoom(1e12L), ERangeError);
    EXPECT_EQ(Preview->Zoom(), 1.5L);
    EXPECT_EQ(Preview->ZoomMode(), zmDefault);
    EXPECT_EQ(Workspace().Zoom(), 1.5L);
    const TRect first = Workspace().PageBounds(0);
    // The layout kept is the one for zoom 1.5: a 794-pixel page gives 794 × 1.5 = 1191.
    EXPECT_EQ(first.Right - first.Left, 1191);

    // Without pages the page number is 0.
    TfrxPreview empty(nullptr);
    empty.SetPageNo(5);
    EXPECT_EQ(empty.PageNo(), 0);
}

TEST_F(PreviewControlTest, ZoomModesFitThePageArea) {
    Show(1);
    // With no outline, tabs or search panel, the workspace fills the whole 1000 by 800 control,
    // and the expected zooms below are computed from these sizes.
    ASSERT_EQ(Workspace().Width(), 1000);
    ASSERT_EQ(Workspace().Height(), 800);
    const int shown = Window->ZoomShown;
    Preview->SetZoomMode(zmWholePage);
    // Whole page fits the 1123-pixel page height into 800 - 26 = 774 pixels, so the zoom is
    // 774/1123 ≈ 0.689.
    EXPECT_DOUBLE_EQ(double(Preview->Zoom()), double(774.0L / 1123));
    EXPECT_EQ(Workspace().Zoom(), Preview->Zoom());
    EXPECT_GT(Window->ZoomShown, shown) << "the zoom box follows";
    Preview->SetZoomMode(zmPageWidth);
    // Page width fits the 794-pixel page width into 1000 less 17 and 26, that is 957 pixels, so
    // the zoom is 957/794 ≈ 1.205.
    EXPECT_DOUBLE_EQ(double(Preview->Zoom()), double((1000 - 17 - 26) / 794.0L));
    // A page area narrower than the scroll bar and margins still gives a positive zoom.
    Preview->SetBounds(0, 0, 30, 800);
    // At a width of 30, the space left after 17 and 26 is negative, and the zoom falls back to
    // 1/794, as if one pixel were free.
    EXPECT_DOUBLE_EQ(double(Preview->Zoom()), 1 / 794.0);
    // A zoom set by value leaves the mode.
    Preview->SetZoom(2);
    EXPECT_EQ(Preview->ZoomMode(), zmDefault);
}

TEST_F(PreviewControlTest, LocksFreezeTheWorkspacesAndTheMessageShowsCentred) {
    Show(2);
    EXPECT_NE(Preview->InPlaceEditorsList(), nullptr);
    // Lock returns true only when it takes the depth from 0 to 1, so the nested second call
    // returns false.
    EXPECT_TRUE(Preview->Lock());
    EXPECT_FALSE(Preview->Lock());
    EXPECT_TRUE(Workspace().Locked());
    EXPECT_TRUE(Preview->Thumbnail().Locked());
    Preview->ShowMessage(u"Saving file...");
    // The message panel is 260 by 75, centred across and placed one third down: left (1000 -
    // 260)/2 = 370, top (800 - 75)/3 = 241 after integer division, right 630, bottom 316.
    EXPECT_EQ(Preview->MessagePanel().BoundsRect(), Rect((1000 - 260) / 2, (800 - 75) / 3, 630, 316));
    EXPECT_TRUE(Preview->MessagePanel().Visible());
    EXPECT_EQ(Preview->MessageLabel().Caption(), u"Saving file...");
    Preview->SetZoom(2);
    EXPECT_EQ(Workspace().Zoom(), 1) << "no layout while locked";
    // The depth goes back to 1 here, so the control stays locked and the message stays on screen
    // until the second Unlock.
    Preview->Unlock();
    EXPECT_TRUE(Preview->Locked());
    EXPECT_TRUE(Preview->MessagePanel().Visible());
    Preview->Unlock();
    EXPECT_FALSE(Preview->Locked());
    EXPECT_FALSE(Workspace().Locked());
    EXPECT_FALSE(Preview->MessagePanel().Visible());
    // The zoom set while locked is laid out once the last lock is released.
    EXPECT_EQ(Workspace().Zoom(), 2);
    Preview->Unlock(); // nothing at depth 0
    EXPECT_FALSE(Preview->Locked());
    EXPECT_TRUE(Preview->Lock()) << "the count did not go below 0";
    // Releases the lock taken just above so the test ends unlocked.
    Preview->Unlock(false);
}

TEST_F(PreviewControlTest, StoreReachesTheControlThroughThePreviewBase) {
    Show(3);
    TfrxCustomPreview& base = *Preview;
    // Status text given through the base class, with the second argument true, reaches the
    // window's message.
    base.SetStatusText(u"http://example.org", true);
    EXPECT_EQ(Window->Message, u"http://example.org");
    base.SetHint(u"Short|Long");
    base.SetShowHint(true);
    EXPECT_EQ(Workspace().Hint(), u"Short|Long");
    EXPECT_TRUE(Workspace().ShowHint());
    base.SetPageNo(3);
    EXPECT_EQ(Preview->PageNo(), 3);
    base.SetPosition(1, 0);
    // Page 9 is beyond the 3 pages, so the control stays on page 3; the view puts that page's top
    // 10 pixels below the top edge.
    base.SetPosition(9, 0);
    EXPECT_EQ(Preview->PageNo(), 3);
    EXPECT_EQ(Workspace().VertPosition(), Workspace().PageBounds(2).Top - 10);

    EXPECT_FALSE(base.GetOutlineVisible());
    // Showing the outline also shows its splitter, and the window is told with "outline 1".
    Preview->SetOutlineVisible(true);
    EXPECT_TRUE(base.GetOutlineVisible());
    EXPECT_TRUE(Preview->Splitter().Visible());
    EXPECT_EQ(Window->Log.back(), "outline 1");

    // The search panel docks at the right edge, its splitter beside it.
    Preview->SetFindFmVisible(true);
    TfrxSearchForm& panel = *Preview->SearchFrm();
    EXPECT_EQ(panel.Parent(), &Preview->Control());
    EXPECT_TRUE(Preview->FindSplitter().Visible());
    EXPECT_TRUE(Window->FindDown);
    EXPECT_EQ(panel.Left() + panel.Width(), 1000);
    EXPECT_EQ(Preview->FindSplitter().Left() + Preview->FindSplitter().Width(), panel.Left());
    EXPECT_EQ(Workspace().Left() + Workspace().Width(), Preview->FindSplitter().Left());
    Preview->SetFindFmVisible(false);
    EXPECT_FALSE(Preview->FindFmVisible());
    EXPECT_FALSE(Window->FindDown);
}

// ---- Keys ------------------------------------------------------------------------------------

struct TKeyCase {
    // One key per row: the key with its shift state, the expected change of each scroll position,
    // and the page afterwards; for keys that jump to a page, the expected vertical position is
    // that page's top minus 10.
    const char* Name;
    Word Key;
    TShiftState Shift;
    int Horizontal; ///< change of the horizontal position
    int Vertical;   ///< change of the vertical position (ignored with ToPage)
    int Page;       ///< page number afterwards
    bool ToPage;    ///< the view goes to that page's top
};

class PreviewKeysTest : public PreviewControlTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(PreviewKeysTest, KeyMovesTheViewOrThePage) {
    Show(3);
    // Zoom 2 makes the pages larger than the view so both scroll bars have room, and page 2 leaves
    // a page on each side. The horizontal position of 100 lets Left move back.
    Preview->SetZoom(2);
    Preview->SetPageNo(2);
    Workspace().SetHorzPosition(100);
    const int horizontal = Workspace().HorzPosition(), vertical = Workspace().VertPosition();
    ASSERT_EQ(horizontal, 100);
    const TKeyCase& c = GetParam();
    Workspace().SendKeyDown(c.Key, c.Shift);
    EXPECT_EQ(Workspace().HorzPosition(), horizontal + c.Horizontal);
    // Page jumps place the view at the target page's top minus 10, the same offset SetPosition
    // uses.
    if (c.ToPage)
        EXPECT_EQ(Workspace().VertPosition(), Workspace().PageBounds(c.Page - 1).Top - 10);
    else
        EXPECT_EQ(Workspace().VertPosition(), vertical + c.Vertical);
    EXPECT_EQ(Preview->PageNo(), c.Page);
}

// Arrow keys scroll 8 pixels and PageUp/PageDown scroll 300 without changing the page; Ctrl with
// PageUp/PageDown goes to the previous or next page, Home and End go to the first and last page,
// and any other key changes nothing.
const TKeyCase kKeyCases[] = {
    {"Up", VK_UP, {}, 0, -8, 2, false},
    {"Down", VK_DOWN, {}, 0, 8, 2, false},
    {"Left", VK_LEFT, {}, -8, 0, 2, false},
    {"Right", VK_RIGHT, {}, 8, 0, 2, false},
    {"PageUp", VK_PRIOR, {}, 0, -300, 2, false},
    {"PageDown", VK_NEXT, {}, 0, 300, 2, false},
    {"CtrlPageUp", VK_PRIOR, {ssCtrl}, 0, 0, 1, true},
    {"CtrlPageDown", VK_NEXT, {ssCtrl}, 0, 0, 3, true},
    {"Home", VK_HOME, {}, 0, 0, 1, true},
    {"End", VK_END, {}, 0, 0, 3, true},
    {"OtherKey", 'A', {}, 0, 0, 2, false},
};
// RowName takes each instance's name from the row's Name.
INSTANTIATE_TEST_SUITE_P(Rows, PreviewKeysTest, ::testing::ValuesIn(kKeyCases), test::RowName());

TEST_F(PreviewControlTest, WheelScrollsTwentyPixelsANotch) {
    Show(3);
    Preview->SetZoom(2);
    Workspace().SetHorzPosition(100);
    Workspace().SetVertPosition(500);
    // A delta of -240 moves the view down 20 pixels, from 500 to 520.
    Preview->MouseWheelScroll(-240, {}, Point(0, 0));
    EXPECT_EQ(Workspace().VertPosition(), 520);
    // With the last argument true, the wheel scrolls sideways: +120 moves the horizontal position
    // back from 100 to 80.
    Preview->MouseWheelScroll(120, {}, Point(0, 0), true);
    EXPECT_EQ(Workspace().HorzPosition(), 80);
    // A delta of zero leaves the view where it was.
    Preview->MouseWheelScroll(0, {}, Point(0, 0));
    EXPECT_EQ(Workspace().VertPosition(), 520);
}

// ---- Following a report being prepared --------------------------------------------------------

struct TTickCase {
    const char* Name;
    // Milliseconds on the manual clock between the first and second page, and the tick the control
    // is expected to choose from that time.
    std::uint32_t Elapsed;
    std::uint32_t Tick;
};

class PreviewProgressTest : public PreviewControlTest, public ::testing::WithParamInterface<TTickCase> {};

TEST_P(PreviewProgressTest, PreparationIsFollowedPageByPage) {
    // Starts from an empty store so that every page reaches the preview through the progress calls
    // that the test makes.
    Show(0);
    // Installs a manual clock starting at 5000; TRestore puts back the clock that SetUIClock
    // returned when the scope ends, even if an assertion leaves the test early.
    auto clock = std::make_shared<TManualClock>(5000);
    struct TRestore {
        std::shared_ptr<const TUIClock> Clock;
        ~TRestore() { SetUIClock(Clock); }
    } restore{SetUIClock(clock)};
    Report().Engine()->SetFinalPass(true);
    // Clears the log so the expectations below see only the calls made by this run.
    Window->Log.clear();

    // The store tells the report, which tells the preview: a run starts, and each new page is
    // reported by its index.
    Pages().Initialize();
    EXPECT_TRUE(Preview->Running());
    EXPECT_EQ(Window->Log, std::vector<std::string>{"commands"});
    Pages().AddSourcePage(Page->Page);
    Pages().BeginPass();
    const auto addPage = [this] {
        Pages().AddPage(Page->Page);
        Pages().AddObject(Page->Header);
        Pages().AddObject(Page->Band);
    };
    // The first page selects page 1, and the window's close button turns into Cancel while the
    // report is prepared.
    addPage(); // progress 0
    EXPECT_EQ(Preview->PageNo(), 1);
    EXPECT_EQ(Window->Log.back(), "close Cancel");
    clock->Advance(GetParam().Elapsed);
    addPage(); // progress 1
    // The tick comes from the time between the first two pages: 3 ms gives 50, 7 ms gives 20 and
    // 12 ms gives 5.
    EXPECT_EQ(Preview->Tick(), GetParam().Tick);
    EXPECT_EQ(Workspace().PageList().Count(), 2);

    // The first 50 pages appear one by one; the thumbnails wait for the end.
    for (int progress = 2; progress < 60; ++progress) {
        addPage();
        // During the run the workspace shows at most 50 pages: progress p shows p + 1 pages until
        // that reaches 50.
        ASSERT_EQ(Workspace().PageList().Count(), std::min(progress + 1, 50)) << progress;
    }
    EXPECT_EQ(Preview->Thumbnail().PageList().Count(), 0);

    // Cancel during the run sets Terminated; the flag is cleared again so the check at the end,
    // after the run, starts from false.
    Preview->Cancel();
    EXPECT_TRUE(Report().Terminated());
    Report().SetTerminated(false);

    // Finishing shows all 60 pages in both the workspace and the thumbnail strip. The window is
    // told to close Cancel, then Close, to clear the status, and to update its commands.
    Pages().Finish();
    EXPECT_FALSE(Preview->Running());
    EXPECT_EQ(Workspace().PageList().Count(), 60);
    EXPECT_EQ(Preview->Thumbnail().PageList().Count(), 60);
    EXPECT_EQ(Window->Log,
              (std::vector<std::string>{"commands", "close Cancel", "close Close", "status 1 ''", "commands"}));
    // Cancel does nothing once the report is prepared.
    Preview->Cancel();
    EXPECT_FALSE(Report().Terminated());
}

// The faster the pages arrive, the larger the tick.
const TTickCase kTickCases[] = {{"Fast", 3, 50}, {"Moderate", 7, 20}, {"Slow", 12, 5}};
INSTANTIATE_TEST_SUITE_P(Rows, PreviewProgressTest, ::testing::ValuesIn(kTickCases), test::RowName());

// ---- Outline ---------------------------------------------------------------------------------

/// The tree's texts, nesting shown by brackets: "beta[two[x],ten],Alpha,gamma".
std::string TreeText(TTreeNode* node) {
    // Walks the siblings in order, adding each node's children in brackets after it; a null node
    // gives an empty string.
    std::string out;
    for (; node; node = node->GetNextSibling()) {
        if (!out.empty())
            out += ",";
        out += StringToUtf8(node->Text());
        if (node->Count() > 0)
            out += "[" + TreeText(node->GetFirstChild()) + "]";
    }
    return out;
}

class PreviewOutlineTest : public PreviewControlTest {
public:
    void SetUp() override {
        PreviewControlTest::SetUp();
        // Builds a four-page store, then an outline in which each AddItem enters the new item, so
        // later items nest under it; LevelUp steps back one level and LevelRoot returns to the
        // top. SetCurPage takes a zero-based index, so index 2 appears below as page 3.
        Page = std::make_unique<Fixture>(Report());
        Page->Run(Pages(), 4);
        // beta (page 1) with two (page 2, top 100) holding x (page 3, top 300) and ten; then
        // Alpha and gamma at the top level.
        TfrxCustomOutline& outline = *Pages().Outline();
        const auto add = [&](int page, const char16_t* text, int top) {
            Pages().SetCurPage(page);
            outline.AddItem(text, top);
        };
        outline.LevelRoot();
        add(0, u"beta", 0);
        add(1, u"two", 100);
        add(2, u"x", 300);
        outline.LevelUp();
        outline.LevelUp();
        add(2, u"ten", 40);
        outline.LevelRoot();
        add(1, u"Alpha", 50);
        outline.LevelRoot();
        add(3, u"gamma", 0);
        // The preview is attached only after the outline is complete, so the tree is built from
        // all seven items.
        Report().SetPreview(Preview);
    }
    TTreeNodes& Nodes() { return Preview->OutlineTree().Items(); }
};

TEST_F(PreviewOutlineTest, StoreOutlineBecomesTheTree) {
    EXPECT_EQ(TreeText(Nodes().GetFirstNode()), "beta[two[x],ten],Alpha,gamma");
    TTreeNode* x = Nodes().GetFirstNode()->GetFirstChild()->GetFirstChild();
    // Node x was added on page index 2 at top 300, so its target is page 3 at top 300.
    ASSERT_NE(TfrxPreview::OutlineTargetOf(x), nullptr);
    EXPECT_EQ(TfrxPreview::OutlineTargetOf(x)->PageNo, 3);
    EXPECT_EQ(TfrxPreview::OutlineTargetOf(x)->Top, 300);
    EXPECT_TRUE(x->IsVisible()) << "expanded as the options ask";

    // A click on a node goes to its page and top.
    Preview->OutlineTree().SetSelected(x);
    // Clicking the selected node moves the view to the target's page and top.
    Preview->OutlineTree().Click();
    EXPECT_EQ(Preview->PageNo(), 3);
    EXPECT_EQ(Preview->GetTopPosition(), 300);
}

TEST_F(PreviewOutlineTest, ThreeSortOrders) {
    TPopupMenu& menu = Preview->SortPopUp();
    ASSERT_EQ(menu.Items().Count(), 3);
    // Ascending sorts each level, children included, so under beta, ten comes before two; the
    // button shows image 31.
    menu.Items().Items(1)->Click(); // ascending
    EXPECT_EQ(Preview->OutlineTreeSortType(), dtsAscending);
    EXPECT_EQ(Preview->SortButton().ImageIndex(), 31);
    EXPECT_EQ(TreeText(Nodes().GetFirstNode()), "Alpha,beta[ten,two[x]],gamma");
    // Descending compares code units, so "Alpha", starting with an uppercase A, sorts after the
    // lowercase names and ends up last.
    menu.Items().Items(2)->Click(); // descending, by code units
    EXPECT_EQ(Preview->SortButton().ImageIndex(), 32);
    EXPECT_EQ(TreeText(Nodes().GetFirstNode()), "gamma,beta[two[x],ten],Alpha");
    // Item 0 brings back the order in which the items were added, the button shows image 33, and
    // that item is checked.
    menu.Items().Items(0)->Click(); // as the document has it
    EXPECT_EQ(Preview->SortButton().ImageIndex(), 33);
    EXPECT_EQ(TreeText(Nodes().GetFirstNode()), "beta[two[x],ten],Alpha,gamma");
    EXPECT_TRUE(menu.Items().Items(0)->Checked());

    // The sort button opens the menu under itself; the other two collapse and expand.
    TfrxToolPanelButton& sort = Preview->SortButton();
    Preview->OutlineToolClick(&sort);
    // The menu opens at the button's bottom-left corner, in screen coordinates.
    EXPECT_EQ(menu.PopupPoint(), sort.ClientToScreen(Point(0, sort.Height())));
    TfrxToolPanel& tools = Preview->Outline().ToolPanel();
    // Tool button 1 collapses the tree and button 2 expands it.
    Preview->OutlineToolClick(tools.Buttons(1));
    EXPECT_FALSE(Nodes().GetFirstNode()->Expanded());
    Preview->OutlineToolClick(tools.Buttons(2));
    EXPECT_TRUE(Nodes().GetFirstNode()->GetFirstChild()->Expanded());

    // The context menu does the same.
    TMenuItem& popup = Preview->OutlinePopup().Items();
    ASSERT_EQ(popup.Count(), 2);
    EXPECT_EQ(popup.Items(0)->Caption(), u"Collapse all");
    popup.Items(0)->Click();
    EXPECT_FALSE(Nodes().GetFirstNode()->Expanded());
    EXPECT_EQ(popup.Items(1)->Caption(), u"Expand all");
    popup.Items(1)->Click();
    EXPECT_TRUE(Nodes().GetFirstNode()->GetFirstChild()->Expanded());
}

// ---- Painting --------------------------------------------------------------------------------

std::string Hex(TColor color) {
    // ColorToRGB turns system colours such as clBtnFace into plain RGB before the value is written
    // as six hex digits RRGGBB; seven characters plus the terminator fit in the buffer.
    const TColor rgb = ColorToRGB(color);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return text;
}

TEST_F(PreviewControlTest, PaintsOutlineSplitterAndPagesAsDocked) {
    // The outline is switched on in the report's options before Show, and the control is made 2400
    // pixels tall so both 1123-pixel pages fit.
    Report().PreviewOptions()->SetOutlineVisible(true);
    Preview->SetBounds(0, 0, 1100, 2400);
    Show(2);
    Pages().Outline()->AddItem(u"Only entry", 0);
    Preview->RebuildOutline();
    // The outline takes 120 pixels, the splitter the next 4, and the workspace the rest up to
    // 1100.
    ASSERT_EQ(Preview->OutlineWidth(), 120);
    EXPECT_EQ(Preview->Outline().BoundsRect(), Rect(0, 0, 120, 2400));
    EXPECT_EQ(Preview->Splitter().BoundsRect(), Rect(120, 0, 124, 2400));
    EXPECT_EQ(Workspace().BoundsRect(), Rect(124, 0, 1100, 2400));
    EXPECT_FALSE(Preview->Tabs().Visible());

    const auto png = test::WritePng(*test::Snapshot(*Preview, 1100, 2400));
    // One pixel from each part of the screenshot: the middle of the outline, the splitter at x
    // 122, and the grey page area near the bottom.
    EXPECT_EQ(test::PixelHex(*png, 60, 1200), Hex(Preview->OutlineColor())) << "outline pane";
    EXPECT_EQ(test::PixelHex(*png, 122, 1200), Hex(clBtnFace)) << "splitter";
    EXPECT_EQ(test::PixelHex(*png, 130, 2390), "808080") << "page area";

    // The export stacks the pages one under another. exportTop adds up the page heights to find
    // page i in it, and each page's inside, one pixel in from every edge, may differ from the
    // screen in at most 300 pixels.
    const auto exported = test::ExportedBmp(Pages());
    ASSERT_TRUE(exported);
    int exportTop = 0;
    for (int i = 0; i < 2; ++i) {
        const TRect page = Workspace().PageBounds(i);
        const int left = Workspace().Left() + page.Left, width = page.Right - page.Left;
        const int height = page.Bottom - page.Top;
        EXPECT_LE(test::DifferingPixels(png->Path().string(), left + 1, page.Top + 1, exported->Path().string(), 1,
                                        exportTop + 1, width - 2, height - 2),
                  300)
            << "page " << i;
        exportTop += height;
    }
}

TEST_F(PreviewControlTest, ThumbnailStripShowsThePagesAtATenthNumbered) {
    Show(2);
    // Showing the thumbnail strip hides the outline, and the window is told with "thumbs 1".
    Preview->SetThumbnailVisible(true);
    EXPECT_FALSE(Preview->OutlineVisible());
    EXPECT_EQ(Window->Log.back(), "thumbs 1");
    TfrxPreviewWorkspace& strip = Preview->Thumbnail();
    ASSERT_EQ(strip.PageList().Count(), 2);
    EXPECT_EQ(strip.Zoom(), 0.1L);
    const TRect first = strip.PageBounds(0), second = strip.PageBounds(1);
    // At zoom 0.1, a 794 by 1123 page becomes 79 by 112.
    EXPECT_EQ(first.Right - first.Left, 79);
    EXPECT_EQ(first.Bottom - first.Top, 112);

    const auto picture = test::Snapshot(*Preview, 1000, 800);
    // Each page's number, white on the background colour, at its top left corner.
    for (const auto& [page, number] : {std::pair{first, u" 1 "}, std::pair{second, u" 2 "}}) {
        TBitmap label(40, 20, pf24bit);
        TCanvas& c = label.Canvas();
        c.Brush().SetColor(clWhite);
        c.FillRect(Rect(0, 0, 40, 20));
        c.Font().SetName(u"Arial");
        c.Font().SetSize(8);
        c.Font().SetColor(clWhite);
        c.Brush().SetColor(TColor(0x808080));
        c.SetBkMode(OPAQUE);
        c.SetBkColor(TColor(0x808080));
        c.TextOut(0, 0, number);
        const TSize cell = c.TextExtent(number);
        int same = 0, white = 0; // `white`: pixels of the digits
        for (int y = 0; y < cell.cy; ++y)
            for (int x = 0; x < cell.cx; ++x) {
                const TColor shown = picture->GetPixel(strip.Left() + page.Left + 1 + x, page.Top + 1 + y);
                same += shown == label.GetPixel(x, y);
                white += GetRValue(shown) > 0xC0; // the digits, smoothed
            }
        EXPECT_EQ(same, cell.cx * cell.cy) << StringToUtf8(number);
        EXPECT_GT(white, 5) << StringToUtf8(number);
    }
    // The first thumbnail's rightmost column, 60 pixels down, is expected to be 606060.
    EXPECT_EQ(picture->GetPixel(strip.Left() + first.Right - 1, first.Top + 60), TColor(0x606060));
}

// ---- Tabs ------------------------------------------------------------------------------------

/// Tells when a component is freed.
struct TFreeWatch : TComponent {
    TFreeWatch() : TComponent(nullptr) {}
    // Registered with FreeNotification, the watch receives opRemove when the watched component is
    // freed, and counts it in Freed.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove)
            ++Freed;
    }
    int Freed = 0;
};

class PreviewTabsTest : public PreviewControlTest {
public:
    void SetUp() override {
        PreviewControlTest::SetUp();
        // The main report gets two pages and the detail report three, so PageCount shows which
        // report the control is showing.
        Show(2);
        auto detail = std::make_unique<TfrxReport>();
        DetailPage = std::make_unique<Fixture>(*detail);
        DetailPage->Run(dynamic_cast<TfrxPreviewPages&>(*detail->PreviewPages()), 3);
        // After release, the detail report belongs to the tab that shows it; the tests set Detail
        // to null once the watch has seen it freed.
        Detail = detail.release(); // the tab frees it
        Detail->FreeNotification(&Watch);
    }
    void TearDown() override {
        // If the detail report was never freed, the watch is taken off it, so the report keeps no
        // link to a watch that is destroyed with the fixture.
        if (Detail && Watch.Freed == 0)
            Detail->RemoveFreeNotification(&Watch);
        PreviewControlTest::TearDown();
    }
    TTabControl& Strip() { return Preview->Tabs(); }

    TfrxReport* Detail = nullptr;
    std::unique_ptr<Fixture> DetailPage;
    TFreeWatch Watch;
};

TEST_F(PreviewTabsTest, CloseGlyphClosesTheSelectedTabButTheFirst) {
    EXPECT_FALSE(Strip().Visible());
    // Adding a tab shows the strip, which appears once there are two tabs; the caption labels the
    // new tab and the new tab is selected, so the control now shows the detail's three pages.
    Preview->AddPreviewTab(Detail, u"Detail", u"Details", true, nullptr);
    EXPECT_TRUE(Strip().Visible()) << "two tabs";
    EXPECT_TRUE(Window->SaveAllTabs);
    EXPECT_EQ(Strip().Tabs()[1], u"Details");
    EXPECT_EQ(Strip().TabIndex(), 1);
    EXPECT_EQ(Preview->Report(), Detail);
    EXPECT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Detail->Preview(), Preview);
    EXPECT_FALSE(Preview->Locked());

    const TRect second = Strip().TabRect(1);
    // A right click on the glyph, at 12 pixels into the tab, closes nothing, and neither does a
    // left click at 20 pixels, beside the glyph.
    Preview->TabCloseClick(mbRight, second.Left + 12, 10);
    EXPECT_EQ(Strip().Tabs().Count(), 2);
    Preview->TabCloseClick(mbLeft, second.Left + 20, 10);
    EXPECT_EQ(Strip().Tabs().Count(), 2) << "beside the glyph";
    Strip().SelectTab(0);
    const TRect first = Strip().TabRect(0);
    Preview->TabCloseClick(mbLeft, first.Left + 12, 10);
    EXPECT_EQ(Strip().Tabs().Count(), 2) << "the first tab has no glyph";

    // A real press selects the second tab and the release on its glyph closes it, which frees the
    // detail report, hides the strip and brings back the main report's two pages.
    Strip().SendMouseDown(mbLeft, {}, second.Left + 12, 10);
    EXPECT_EQ(Strip().TabIndex(), 1);
    Strip().SendMouseUp(mbLeft, {}, second.Left + 12, 10);
    EXPECT_EQ(Strip().Tabs().Count(), 1);
    EXPECT_EQ(Watch.Freed, 1) << "the tab's report";
    Detail = nullptr;
    EXPECT_FALSE(Strip().Visible());
    EXPECT_EQ(Preview->Report(), &Report());
    EXPECT_EQ(Preview->PageCount(), 2);
}

TEST_F(PreviewTabsTest, RemovingTheSelectedFirstTabSelectsTheSecond) {
    Preview->AddPreviewTab(Detail, u"Detail", u"", true, nullptr);
    EXPECT_EQ(Strip().Tabs()[1], u"Detail") << "the name without a caption";
    Preview->SetPageNo(3);
    Strip().SelectTab(0);
    // Each tab keeps its own page: the main report is still on page 1 while the detail tab was
    // moved to 3.
    EXPECT_EQ(Preview->PageNo(), 1);
    // Removing the selected first tab selects the one left and restores its view. The main report
    // loses its preview, and the detail report is not freed because a tab still shows it.
    Preview->RemoveTab(0);
    EXPECT_EQ(Strip().Tabs().Count(), 1);
    EXPECT_EQ(Strip().TabIndex(), 0);
    EXPECT_EQ(Preview->Report(), Detail);
    EXPECT_EQ(Preview->PageNo(), 3) << "the second tab's view";
    EXPECT_EQ(Report().Preview(), nullptr);
    EXPECT_EQ(Detail->Preview(), Preview);
    EXPECT_EQ(Watch.Freed, 0);
}

TEST_F(PreviewTabsTest, DetailTabTakesFreeObjectsFromTheCurrentTab) {
    Preview->AddPreviewTab(Detail, u"Detail", u"", true, nullptr);
    // A tab for a page of the detail report, added while the detail tab is current, takes over
    // freeing the objects and stores the page's name.
    Preview->AddPreviewTab(Detail, u"Page tab", u"", false, DetailPage->Page);
    const TfrxPreviewTabItem* pageTab = Preview->TabItems().GetItems(2);
    EXPECT_TRUE(pageTab->FreeObjects);
    EXPECT_EQ(pageTab->DetailPage, u"Page1");
    EXPECT_TRUE(Preview->HasTab(u"Page tab"));
    // Tab names are compared case-sensitively.
    EXPECT_FALSE(Preview->HasTab(u"page tab"));
    EXPECT_TRUE(Preview->HasVisibleTabs());
    // Both tabs show the detail report: it is freed once, with the last of them.
    Preview->RemoveTab(2);
    EXPECT_EQ(Watch.Freed, 0);
    Preview->RemoveTab(1);
    EXPECT_EQ(Watch.Freed, 1);
    Detail = nullptr;
}

TEST_F(PreviewTabsTest, TwoTabsOnOneReportFreeItOnce) {
    Preview->AddPreviewTab(Detail, u"d1", u"", true, nullptr);
    Preview->AddPreviewTab(Detail, u"d2", u"", true, nullptr);
    // The main tab plus the two added tabs.
    ASSERT_EQ(Preview->TabItems().Count(), 3);
    Preview->RemoveTab(1);
    EXPECT_EQ(Watch.Freed, 0);
    EXPECT_EQ(Preview->TabItems().GetItems(1)->Report, Detail) << "the remaining tab still shows it";
    Preview->RemoveTab(1);
    EXPECT_EQ(Watch.Freed, 1);
    Detail = nullptr;
    EXPECT_EQ(Preview->TabItems().Count(), 1);
}

TEST_F(PreviewTabsTest, SwitchingBackRestoresZoomPageAndTop) {
    Preview->SetZoom(1.5L);
    Preview->SetPageNo(2);
    // The main tab's vertical position, saved before switching, to be compared when the test comes
    // back to this tab.
    const int top = Workspace().VertPosition();
    Preview->AddPreviewTab(Detail, u"Detail", u"", true, nullptr);
    EXPECT_EQ(Preview->PageNo(), 1);
    Preview->SetZoom(1);
    Preview->SetPageNo(3);
    Strip().SelectTab(0);
    EXPECT_EQ(Preview->Zoom(), 1.5L);
    EXPECT_EQ(Preview->PageNo(), 2);
    EXPECT_EQ(Workspace().VertPosition(), top);
    EXPECT_EQ(Workspace().Zoom(), 1.5L);
    Strip().SelectTab(1);
    EXPECT_EQ(Preview->Zoom(), 1);
    EXPECT_EQ(Preview->PageNo(), 3);
    // SwitchToTab finds a tab either by its report or by its name.
    Preview->SwitchToTab(&Report());
    EXPECT_EQ(Strip().TabIndex(), 0);
    Preview->SwitchToTab(u"Detail");
    EXPECT_EQ(Strip().TabIndex(), 1);

    // A tab whose zoom no longer fits raises, and the control is not left locked.
    Preview->TabItems().GetItems(0)->Zoom = 1e12L;
    EXPECT_THROW(Strip().SelectTab(0), ERangeError);
    EXPECT_FALSE(Preview->Locked());
}

TEST_F(PreviewTabsTest, CloseGlyphIsImage17OnePixelDown) {
    Preview->AddPreviewTab(Detail, u"Detail", u"", true, nullptr);
    ASSERT_GE(Preview->TabImgList().Count(), 2);
    const TImageList& images = frxResourcesInstance().PreviewButtonImages();
    ASSERT_GT(images.Count(), 17);
    const TBitmap& glyph = Preview->TabImgList().Image(0);
    const TBitmap& image = images.Image(17);
    int compared = 0, differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Pixels are four bytes with alpha in byte 3. Glyph row y is compared with row y - 1
            // of image 17, so row 0 has nothing to compare with and must be transparent.
            const std::uint8_t* g = glyph.ScanLine(y) + 4 * x;
            const std::uint8_t* source = y == 0 ? nullptr : image.ScanLine(y - 1) + 4 * x;
            // Where the source is transparent the glyph must be too, where it is opaque the glyph
            // must match its colour, and partly transparent pixels are not checked.
            if (!source || source[3] == 0) {
                ++compared;
                differing += g[3] != 0; // the fill is transparent
            } else if (source[3] == 255) {
                ++compared;
                differing += g[3] != 255 || g[0] != source[0] || g[1] != source[1] || g[2] != source[2];
            }
        }
    // Requiring more than 200 compared pixels keeps the test from passing when almost nothing was
    // checked.
    EXPECT_GT(compared, 200);
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace vgl
