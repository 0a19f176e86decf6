/*
 * Checks that a canvas clip figure limits filling to its shape and that the clip goes away again.
 * Each figure sits in a 40 x 20 bitmap painted white. After SaveState the figure is intersected,
 * and a red fill must land on a point inside it but not on one outside. RestoreState or ResetClip
 * must then remove the clip, so a later fill reaches the outside point too.
 */
#include <gtest/gtest.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

TClipFigure Ellipse() {
    TClipFigure ellipse;
    ellipse.Kind = TClipFigure::cfEllipse;
    ellipse.R = Rect(0, 0, 40, 20);
    return ellipse;
}

TClipFigure RoundRect() {
    TClipFigure round;
    round.Kind = TClipFigure::cfRoundRect;
    round.R = Rect(0, 0, 40, 20);
    round.CornerWidth = round.CornerHeight = 16;
    return round;
}

// Only Points is set here. Kind stays at its default, and the case is named Polygon.
TClipFigure Triangle() {
    TClipFigure triangle;
    triangle.Points = {Point(0, 19), Point(20, 0), Point(39, 19)};
    return triangle;
}

struct FigureCase {
    const char* Name;
    TClipFigure figure;
    TPoint inside, outside;
};

class CanvasClipFigureOf : public ::testing::TestWithParam<FigureCase> {};

TEST_P(CanvasClipFigureOf, DrawingStaysInsideTheFigureUntilRestored) {
    const FigureCase& c = GetParam();
    TBitmap bitmap(40, 20);
    TCanvas canvas(&bitmap);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 40, 20));
    // The first save on a freshly made canvas is expected to return 1.
    EXPECT_EQ(canvas.SaveState(), 1);
    canvas.IntersectClipFigure(c.figure);
    canvas.Brush().SetData({clRed, bsSolid});
    canvas.FillRect(Rect(0, 0, 40, 20));
    // The inside and outside points come from the case: the figure's centre area, and a corner or
    // near-corner the shape cuts away.
    EXPECT_EQ(canvas.GetPixel(c.inside.X, c.inside.Y), clRed);
    EXPECT_EQ(canvas.GetPixel(c.outside.X, c.outside.Y), clWhite);
    // Restoring the saved state must drop the figure and leave the canvas with no clip at all.
    canvas.RestoreState();
    EXPECT_TRUE(canvas.ClipFigures().empty());
    EXPECT_FALSE(canvas.HasClip());
    canvas.FillRect(Rect(0, 0, 40, 20));
    // Red reaching the outside point proves nothing of the figure's clip is left after the
    // restore.
    EXPECT_EQ(canvas.GetPixel(c.outside.X, c.outside.Y), clRed);
}

const FigureCase kFigures[] = {{"Ellipse", Ellipse(), Point(20, 10), Point(1, 1)},
                               {"RoundRect", RoundRect(), Point(20, 10), Point(0, 0)},
                               {"Polygon", Triangle(), Point(20, 15), Point(2, 2)}};
INSTANTIATE_TEST_SUITE_P(Rows, CanvasClipFigureOf, ::testing::ValuesIn(kFigures), test::RowName());

TEST(CanvasClipFigure, EmptyFigureClipsEverythingAndResetClipRemovesIt) {
    TBitmap bitmap(10, 10);
    TCanvas canvas(&bitmap);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 10, 10));
    TClipFigure empty;
    empty.Kind = TClipFigure::cfEllipse;
    // This rectangle has zero width and height, so the ellipse covers no pixel and every fill is
    // clipped away.
    empty.R = Rect(5, 5, 5, 5);
    canvas.IntersectClipFigure(empty);
    canvas.Brush().SetData({clRed, bsSolid});
    canvas.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(canvas.GetPixel(5, 5), clWhite);
    // ResetClip removes the figure without any saved state to restore.
    canvas.ResetClip();
    canvas.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(canvas.GetPixel(5, 5), clRed);
}

} // namespace
} // namespace vgl
