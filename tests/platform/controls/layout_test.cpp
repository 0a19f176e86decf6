// Placement of controls: the dock pass, anchors, right-to-left mirroring, resizing events, the
// splitter, the tool bar and scaling to another pixels-per-inch value.

#include <gtest/gtest.h>

#include "tests/platform/controls/controls_test_support.h"

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"

namespace vgl {
namespace {

// A 300 × 200 form with a 30-high top panel, a 50-wide left panel and a client memo.
struct DockedForm {
    TForm form{nullptr};
    // The panels and the memo get the form as owner; nothing in the test deletes them.
    TPanel* top = new TPanel(&form);
    TPanel* left = new TPanel(&form);
    TMemo* memo = new TMemo(&form);

    DockedForm() {
        form.SetBounds(0, 0, 300, 200);
        top->SetHeight(30);
        left->SetWidth(50);
        // Parenting in this order sets the child order to top, left, memo, and the dock pass
        // follows that order.
        for (TControl* c : std::initializer_list<TControl*>{top, left, memo})
            c->SetParent(&form);
        top->SetAlign(alTop);
        left->SetAlign(alLeft);
        memo->SetAlign(alClient);
    }
};

TEST(DockPass, PlacesTopLeftAndClientInChildOrder) {
    DockedForm f;
    // Top takes rows 0 to 30 of the 200. Left takes 50 columns of what remains, rows 30 to 200.
    // The memo fills x 50 to 300 and y 30 to 200.
    EXPECT_EQ(f.top->BoundsRect(), Rect(0, 0, 300, 30));
    EXPECT_EQ(f.left->BoundsRect(), Rect(0, 30, 50, 200));
    EXPECT_EQ(f.memo->BoundsRect(), Rect(50, 30, 300, 200));
}

TEST(DockPass, FollowsVisibilityResizeAndSizeChanges) {
    DockedForm f;
    // Hiding the top panel gives its 30 rows back, so left and memo start at y 0.
    f.top->Hide();
    EXPECT_EQ(f.left->BoundsRect(), Rect(0, 0, 50, 200));
    EXPECT_EQ(f.memo->BoundsRect(), Rect(50, 0, 300, 200));
    f.top->Show();
    // After Show the top panel is back in place. Growing the form to 400 × 250 moves only the
    // memo's right and bottom edges, because its left and top edges still come from the docked
    // panels.
    f.form.SetBounds(0, 0, 400, 250);
    EXPECT_EQ(f.memo->BoundsRect(), Rect(50, 30, 400, 250));
    // An aligned control keeps what it was given across the docked axis only.
    f.left->SetWidth(80);
    // The width of 80 is kept, while the height still follows the dock area, 30 to 250.
    EXPECT_EQ(f.left->BoundsRect(), Rect(0, 30, 80, 250));
    EXPECT_EQ(f.memo->BoundsRect(), Rect(80, 30, 400, 250));
    // Bottom and right docking take from the far edges before the client control fills the rest.
    auto* status = new TPanel(&f.form);
    status->SetHeight(20);
    status->SetParent(&f.form);
    status->SetAlign(alBottom);
    // A height of 20 against the bottom edge at 250 gives y 230 to 250. The memo's bottom moves up
    // from 250 to 230, even though the memo comes earlier in child order.
    EXPECT_EQ(status->BoundsRect(), Rect(0, 230, 400, 250));
    EXPECT_EQ(f.memo->BoundsRect(), Rect(80, 30, 400, 230));
}

TEST(DockPass, RightToLeftMirrorsTheChildren) {
    DockedForm f;
    auto* loose = new TPanel(&f.form);
    loose->SetParent(&f.form);
    loose->SetBounds(10, 100, 40, 20);
    // Mirroring inside the 300-wide form turns alLeft into alRight. The 50-wide panel then sits at
    // 250 to 300, and the memo fills 0 to 250.
    f.form.FlipChildren(true);
    EXPECT_EQ(f.left->Align(), alRight);
    EXPECT_EQ(f.left->Left(), 250);
    EXPECT_EQ(f.left->BoundsRect(), Rect(250, 30, 300, 200));
    EXPECT_EQ(f.memo->BoundsRect(), Rect(0, 30, 250, 200));
    // A control without alignment is reflected about the form's width: left 10 with width 40
    // becomes 300 − 10 − 40 = 250. Its left anchor becomes a right anchor.
    EXPECT_EQ(loose->Left(), 300 - 10 - 40);
    EXPECT_EQ(loose->Anchors(), (TAnchors{akTop, akRight}));
}

TEST(DockPass, BorderWidthAndBevelsNarrowTheDockArea) {
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, 100, 60);
    panel.SetBorderWidth(2);
    panel.SetBevelInner(bvLowered); // with the raised outer bevel: two bevels of width 1
    TPanel inner(nullptr);
    inner.SetParent(&panel);
    inner.SetAlign(alClient);
    // Each side is inset by the border width 2 plus 1 for each bevel: 2 + 1 + 1 = 4. So 100 × 60
    // leaves 4 to 96 across and 4 to 56 down.
    EXPECT_EQ(inner.BoundsRect(), Rect(4, 4, 96, 56));
}

TEST(Anchors, KeepDistancesWhenTheParentResizes) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    TButton ok(nullptr), stretched(nullptr), fixed(nullptr);
    for (TControl* c : std::initializer_list<TControl*>{&ok, &stretched, &fixed})
        c->SetParent(&form);
    ok.SetBounds(120, 70, 70, 20);
    ok.SetAnchors({akRight, akBottom});
    stretched.SetBounds(10, 10, 180, 20);
    stretched.SetAnchors({akLeft, akTop, akRight});
    fixed.SetBounds(10, 40, 50, 20);
    // The form grows by 100 in width and 50 in height. ok is anchored right and bottom, so it
    // moves by both: 120 + 100 = 220 and 70 + 50 = 120. stretched holds left and right, so only
    // its right edge moves, from 190 to 290. fixed keeps the anchors it was made with and stays
    // where it was.
    form.SetBounds(0, 0, 300, 150);
    EXPECT_EQ(ok.BoundsRect(), Rect(220, 120, 290, 140));
    EXPECT_EQ(stretched.BoundsRect(), Rect(10, 10, 290, 30));
    EXPECT_EQ(fixed.BoundsRect(), Rect(10, 40, 60, 60));
}

TEST(Resizing, CanResizeMayChangeOrRefuseAndResizeFollows) {
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, 100, 100);
    int resized = 0;
    panel.OnResize = [&](TObject*) { ++resized; };
    panel.OnCanResize = [](TObject*, int& w, int& h, bool& resize) {
        if (w > 500)
            resize = false;
        h = std::min(h, 200);
    };
    // OnCanResize cuts the requested height of 300 down to 200. The width of 150 passes, so the
    // panel becomes 150 × 200 at 5, 5.
    panel.SetBounds(5, 5, 150, 300);
    EXPECT_EQ(panel.BoundsRect(), Rect(5, 5, 155, 205));
    // 600 is over 500, so the handler refuses and the width stays 150.
    panel.SetWidth(600);
    EXPECT_EQ(panel.Width(), 150);
    panel.SetLeft(7); // a move alone is no resize
    // Only the first SetBounds is counted; the refused width and the move fire no OnResize.
    EXPECT_EQ(resized, 1);
}

TEST(Splitter, DragResizesTheControlBeforeItWithinMinSize) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    TPanel side(nullptr);
    side.SetWidth(100);
    side.SetParent(&form);
    side.SetAlign(alLeft);
    TSplitter splitter(nullptr);
    splitter.SetParent(&form);
    splitter.SetAlign(alLeft);
    TPanel rest(nullptr);
    rest.SetParent(&form);
    rest.SetAlign(alClient);
    // The 100-wide side panel comes first in child order, so the splitter docks just right of it.
    ASSERT_EQ(splitter.Left(), 100);
    int moved = 0;
    splitter.OnMoved = [&](TObject*) { ++moved; };
    // Pressing at x 1 and moving to x 41 drags by 40. The side panel grows from 100 to 140 and the
    // splitter follows it. OnMoved fires once for the whole drag.
    splitter.SendMouseDown(mbLeft, {}, 1, 50);
    splitter.SendMouseMove({ssLeft}, 41, 50);
    splitter.SendMouseUp(mbLeft, {}, 1, 50);
    EXPECT_EQ(side.Width(), 140);
    EXPECT_EQ(splitter.Left(), 140);
    // The client panel starts at 143, three columns right of the splitter's left edge at 140.
    EXPECT_EQ(rest.BoundsRect(), Rect(143, 0, 300, 100));
    EXPECT_EQ(moved, 1);
    EXPECT_TRUE(splitter.MoveBy(-500)); // stops at MinSize
    // The side panel ends at 30 wide, however far the move asked to go.
    EXPECT_EQ(side.Width(), 30);
    EXPECT_TRUE(splitter.MoveBy(1000)); // the client control keeps MinSize too
    EXPECT_EQ(rest.Width(), 30);
    // The client panel is already at its minimum, so there is no room to move right and MoveBy
    // answers false.
    EXPECT_FALSE(splitter.MoveBy(10));
}

TEST(ToolBar, PlacesButtonsFromTheLeftAndSizesItself) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    TToolBar bar(nullptr);
    bar.SetParent(&form);
    bar.SetBorderWidth(2);
    bar.SetButtonHeight(23);
    bar.SetAutoSize(true);
    TToolButton print(nullptr), sep(nullptr), save(nullptr);
    save.SetStyle(tbsDropDown);
    sep.SetStyle(tbsSeparator);
    TPanel zoom(nullptr);
    zoom.SetWidth(56);
    for (TControl* c : std::initializer_list<TControl*>{&print, &sep, &save, &zoom})
        c->SetParent(&bar);
    // 23 for the buttons plus the border width of 2 above and below gives 27.
    EXPECT_EQ(bar.Height(), 27);
    // Buttons start inside the border at 2, 2. print is 23 wide, the separator 8 (25 to 33) and
    // the drop-down button 38 (33 to 71). The panel follows at 71.
    EXPECT_EQ(print.BoundsRect(), Rect(2, 2, 25, 25));
    EXPECT_EQ(sep.BoundsRect(), Rect(25, 2, 33, 25));
    EXPECT_EQ(save.BoundsRect(), Rect(33, 2, 71, 25));
    EXPECT_EQ(zoom.Left(), 71);
    // The count includes the three tool buttons, the separator among them, but not the panel.
    EXPECT_EQ(bar.ButtonCount(), 3);
    EXPECT_EQ(bar.Buttons(2), &save);
    sep.Hide();
    // A hidden separator takes no width, so save moves left by 8, from 33 to 25.
    EXPECT_EQ(save.Left(), 25);
}

TEST(PixelsPerInch, ControlsStartAtTheScreensAndScaleWithTheirParent) {
    // The form is made while the screen reports 144 pixels per inch, and it keeps that value after
    // the earlier screen is put back.
    const auto before = SetScreen(std::make_shared<TScreen>(TScreenMetrics{144}));
    TForm form(nullptr);
    SetScreen(before);
    EXPECT_EQ(form.CurrentPPI(), 144);
    TPanel panel(nullptr); // made at 96: joining the 144 form scales it
    panel.SetBounds(10, 20, 100, 40);
    panel.Font().SetHeight(-12);
    const int size = panel.Font().GetSize();
    // Joining the form scales by 144 / 96 = 1.5. So 10, 20 with size 100 × 40 becomes 15, 30 with
    // size 150 × 60, giving right 165 and bottom 90. The font's size stays what it was.
    panel.SetParent(&form);
    EXPECT_EQ(panel.CurrentPPI(), 144);
    EXPECT_EQ(panel.BoundsRect(), Rect(15, 30, 165, 90));
    EXPECT_EQ(panel.Font().GetSize(), size);
    // Scaling the form back to 96 divides by 1.5 and restores the panel's original bounds.
    form.ScaleForPPI(96);
    EXPECT_EQ(panel.BoundsRect(), Rect(10, 20, 110, 60));
    EXPECT_EQ(panel.CurrentPPI(), 96);
}

} // namespace
} // namespace vgl
