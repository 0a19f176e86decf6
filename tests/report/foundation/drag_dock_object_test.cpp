// The drop indicator of a docking drag: where it shows for each dock rectangle, the window it is,
// and how it looks over the screen (a committed picture).

#include "report/foundation/drag_dock_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "report/foundation/base_form.h"
#include "tests/report/ui/reference_picture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TIndicatorCase {
    const char* Name;
    TRect Dock;
    TRect Shown;
};

class DragDockIndicator : public ::testing::TestWithParam<TIndicatorCase> {};

TEST_P(DragDockIndicator, CoversTheDockRectangleWidenedWhereItIsFlat) {
    const TIndicatorCase& c = GetParam();
    TfrxDragDockObject drag(nullptr);
    drag.SetDockRect(c.Dock);
    EXPECT_FALSE(drag.Indicator().Visible());
    drag.DrawDragDockImage();
    EXPECT_TRUE(drag.Indicator().Visible());
    EXPECT_EQ(drag.Indicator().BoundsRect(), c.Shown);
    drag.EraseDragDockImage(); // the indicator stays
    EXPECT_TRUE(drag.Indicator().Visible());
}

const TIndicatorCase kIndicatorCases[] = {
    {"Area", Rect(10, 20, 110, 70), Rect(10, 20, 110, 70)},
    {"NoWidth", Rect(50, 20, 50, 70), Rect(40, 20, 60, 70)},
    {"NoHeight", Rect(10, 30, 110, 30), Rect(10, 20, 110, 40)},
    {"Point", Rect(50, 30, 50, 30), Rect(40, 20, 60, 40)},
};

INSTANTIATE_TEST_SUITE_P(Rectangles, DragDockIndicator, ::testing::ValuesIn(kIndicatorCases), test::RowName());

TEST(DragDockObject, TheIndicatorIsATranslucentWindowThatGoesWithTheDrag) {
    TfrxDockForm dragged(nullptr);
    dragged.Show();
    ASSERT_EQ(ActiveForm(), &dragged);
    int hidden = 0;
    {
        const std::unique_ptr<TfrxDragDockObject> drag = dragged.DoStartDock();
        EXPECT_EQ(drag->Control(), &dragged);
        TBlueForm& indicator = drag->Indicator();
        EXPECT_EQ(indicator.BorderStyle(), bsNone);
        EXPECT_EQ(indicator.Color(), clHighlight);
        EXPECT_TRUE(indicator.AlphaBlend());
        EXPECT_EQ(indicator.AlphaBlendValue(), 140);
        EXPECT_TRUE(indicator.StayOnTop());
        EXPECT_TRUE(indicator.TransparentExStyle());
        indicator.OnHide = [&](TObject*) { ++hidden; };
        drag->SetDockRect(Rect(0, 0, 40, 30));
        drag->DrawDragDockImage();
        EXPECT_EQ(ActiveForm(), &dragged); // showing it does not take the focus
    }
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(ActiveForm(), &dragged);
}

// The indicator over a white screen with a black bar: the highlight colour at 140 / 255 lets the
// bar show through.
TEST(DragDockObject, PaintsTheHighlightColourTranslucentlyOverTheScreen) {
    TBitmap screen(80, 50, pf24bit);
    TCanvas canvas(&screen);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 80, 50));
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(Rect(30, 0, 40, 50));
    TfrxDragDockObject drag(nullptr);
    drag.SetDockRect(Rect(10, 25, 70, 25)); // no height: 20 pixels high
    drag.Indicator().PaintOnScreen(canvas); // hidden: nothing
    EXPECT_EQ(canvas.GetPixel(20, 25), clWhite);
    drag.DrawDragDockImage();
    drag.Indicator().PaintOnScreen(canvas);
    const TColor highlight = ColorToRGB(clHighlight);
    auto blend = [](int over, int under) { return (over * 140 + under * 115 + 127) / 255; };
    const TColor onWhite = canvas.GetPixel(20, 25), onBlack = canvas.GetPixel(35, 25);
    EXPECT_NEAR(GetRValue(onWhite), blend(GetRValue(highlight), 255), 1);
    EXPECT_NEAR(GetBValue(onWhite), blend(GetBValue(highlight), 255), 1);
    EXPECT_NEAR(GetBValue(onBlack), blend(GetBValue(highlight), 0), 1);
    EXPECT_EQ(canvas.GetPixel(20, 14), clWhite); // outside the indicator
    EXPECT_EQ(canvas.GetPixel(20, 35), clWhite);
    test::ExpectLikeReference(screen, "drag_dock_indicator");
}

} // namespace
} // namespace vgl
