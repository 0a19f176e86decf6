// The ink a page prints, measured without printing: shapes at any resolution, clips, text, what
// lies beyond the page, and the canvas's own target afterwards.

#include <gtest/gtest.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/printing/ink_extent.h"
#include "platform/rtl/exceptions.h"
#include "tests/platform/printing/sample_page.h"

namespace vgl::test {
namespace {

void ExpectExtent(const std::optional<TPrintExtent>& extent, double left, double top, double right, double bottom,
                  double tolerance = 0.01) {
    ASSERT_TRUE(extent);
    EXPECT_NEAR(extent->Left, left, tolerance);
    EXPECT_NEAR(extent->Top, top, tolerance);
    EXPECT_NEAR(extent->Right, right, tolerance);
    EXPECT_NEAR(extent->Bottom, bottom, tolerance);
}

TEST(InkExtent, ShapesAndClipsInMillimetresAtAnyResolution) {
    for (const TPoint dpi : {Point(300, 300), Point(600, 600), Point(300, 600)}) {
        SCOPED_TRACE(std::to_string(dpi.X) + " x " + std::to_string(dpi.Y));
        TCanvas canvas(static_cast<TPageSurface*>(nullptr));
        TInkExtentPage page(canvas, dpi);
        EXPECT_FALSE(page.Extent()) << "nothing drawn";
        canvas.Brush().SetColor(clBlack);
        // One inch from the left, two from the top, two inches square.
        canvas.FillRect(Rect(dpi.X, 2 * dpi.Y, 3 * dpi.X, 4 * dpi.Y));
        ExpectExtent(page.Extent(), 25.4, 50.8, 76.2, 101.6);
        // Clipped to its first inch, a larger fill adds that inch only.
        canvas.SaveState();
        canvas.IntersectClipRect(Rect(0, 0, dpi.X, dpi.Y));
        canvas.FillRect(Rect(-dpi.X, -dpi.Y, 10 * dpi.X, 10 * dpi.Y));
        canvas.RestoreState();
        ExpectExtent(page.Extent(), 0, 0, 76.2, 101.6);
        // What lies beyond the page's corner counts too.
        canvas.FillRect(Rect(-dpi.X / 2, 0, 0, dpi.Y));
        ExpectExtent(page.Extent(), -12.7, 0, 76.2, 101.6);
    }
}

TEST(InkExtent, TextCoversItsCellAndTheCanvasGoesBack) {
    TBitmap bitmap(10, 10);
    TCanvas canvas(&bitmap);
    {
        TInkExtentPage page(canvas, Point(300, 300));
        EXPECT_EQ(canvas.Target(), nullptr);
        RegisterLabelFonts();
        canvas.Font().SetName(u"Arial Narrow");
        canvas.Font().SetHeight(-100); // 100 pixels: 8.47 mm
        canvas.SetBkMode(TRANSPARENT);
        canvas.TextOut(300, 300, u"Ink");
        const std::optional<TPrintExtent> extent = page.Extent();
        ASSERT_TRUE(extent);
        // Text counts with its cell (the font's ascent and descent around the glyphs), to within a
        // pixel or two.
        const TSize cell = canvas.TextExtent(u"Ink");
        const double mm = 25.4 / 300;
        EXPECT_NEAR(extent->Left, 300 * mm, 0.2);
        EXPECT_NEAR(extent->Right, (300 + cell.cx) * mm, 0.2);
        EXPECT_NEAR(extent->Top, 300 * mm, 0.2);
        EXPECT_NEAR(extent->Bottom, (300 + cell.cy) * mm, 0.2);
    }
    EXPECT_EQ(canvas.Target(), &bitmap);
    EXPECT_THROW(TInkExtentPage(canvas, Point(0, 300)), EArgumentOutOfRangeException);
    EXPECT_EQ(canvas.Target(), &bitmap);
}

} // namespace
} // namespace vgl::test
