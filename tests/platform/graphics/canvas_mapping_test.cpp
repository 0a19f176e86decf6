// Mapping modes of a canvas: each mode puts a logical rectangle on its device pixels, combined
// with the world transform; the state saves and restores with the canvas's; bad modes and extents
// are refused; a recording canvas keeps the mapping its drawing was made under.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The device pixels painted black on a white bitmap: their bounding box (empty when none).
TRect BlackArea(const TBitmap& bitmap) {
    // The box starts inverted (Left = width, Right = 0), so the first black pixel sets all four
    // edges. If no pixel is black, Left < Right stays false and an empty TRect is returned.
    TRect box{bitmap.GetWidth(), bitmap.GetHeight(), 0, 0};
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (bitmap.GetPixel(x, y) == clBlack) {
                box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
                // Right and Bottom are exclusive, hence x + 1 and y + 1.
                box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box.Left < box.Right ? box : TRect{};
}

// A white ground means BlackArea sees only what the test itself paints.
std::unique_ptr<TBitmap> WhiteBitmap(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    bitmap->Canvas().Brush().SetColor(clWhite);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    return bitmap;
}

struct TMappingCase {
    const char* Name;
    int Dpi;
    std::function<void(TCanvas&)> Map;
    TRect Logical;
    TRect Device;
};

class CanvasMapping : public ::testing::TestWithParam<TMappingCase> {};

TEST_P(CanvasMapping, PutsALogicalRectangleOnItsPixels) {
    const TMappingCase& k = GetParam();
    auto bitmap = WhiteBitmap(120, 120);
    TCanvas& canvas = bitmap->Canvas();
    // The resolution matters to the metric modes and twips, which turn units into pixels through
    // the dots per inch.
    canvas.SetResolution(k.Dpi, k.Dpi);
    k.Map(canvas);
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(k.Logical);
    EXPECT_EQ(BlackArea(*bitmap), k.Device);
}

const TMappingCase kMappingCases[] = {
    {"TextModeMovesByTheOrigins", 96,
     [](TCanvas& c) {
         c.SetWindowOrg(10, 5);
         // Logical x goes to x - 10 + 2 and y to y - 5 + 1, so (20,20) becomes (12,16).
         c.SetViewportOrg(2, 1);
     },
     Rect(20, 20, 30, 30), Rect(12, 16, 22, 26)},
    {"AnisotropicScalesEachAxis", 96,
     [](TCanvas& c) {
         c.SetMapMode(MM_ANISOTROPIC);
         c.SetWindowExt(1000, 500);
         // The x scale is 500/1000 = 0.5 and the y scale is 500/500 = 1, so a 100 x 100 square
         // becomes 50 x 100.
         c.SetViewportExt(500, 500);
     },
     Rect(0, 0, 100, 100), Rect(0, 0, 50, 100)},
    {"AnisotropicNegativeViewportMirrors", 96,
     [](TCanvas& c) {
         c.SetMapMode(MM_ANISOTROPIC);
         c.SetWindowExt(10, 10);
         // A device x of 100 - x maps logical 0..30 onto 100..70, so the filled area is
         // (70,0,100,10).
         c.SetViewportExt(-10, 10);
         c.SetViewportOrg(100, 0);
     },
     Rect(0, 0, 30, 10), Rect(70, 0, 100, 10)},
    {"IsotropicTakesTheSmallerScale", 96,
     [](TCanvas& c) {
         c.SetMapMode(MM_ISOTROPIC);
         c.SetWindowExt(100, 50);
         // The scales would be 10/100 = 0.1 and 10/50 = 0.2. The smaller, 0.1, serves both axes,
         // so 100 becomes 10.
         c.SetViewportExt(10, 10);
     },
     Rect(0, 0, 100, 100), Rect(0, 0, 10, 10)},
    {"LoMetricCountsTenthsOfAMillimetreUpwards", 254, // 10 pixels a millimetre
     [](TCanvas& c) {
         // At 254 dpi one unit of a tenth of a millimetre is one pixel. y grows upwards, so device
         // y = 100 - y and logical y 0..50 lands on 50..100.
         c.SetMapMode(MM_LOMETRIC);
         c.SetViewportOrg(0, 100);
     },
     Rect(10, 0, 60, 50), Rect(10, 50, 60, 100)},
    {"TwipsAt1440Dpi", 1440,
     [](TCanvas& c) {
         // At 1440 dpi a twip is one pixel, and device y = 40 - y maps y 10..30 onto 30..10.
         c.SetMapMode(MM_TWIPS);
         c.SetViewportOrg(0, 40);
     },
     Rect(5, 10, 25, 30), Rect(5, 10, 25, 30)},
    {"WorldTransformComesFirst", 96,
     [](TCanvas& c) {
         // The world shift of 10 applies before halving, so x 0..20 becomes 10..30 and then 5..15.
         c.SetWorldTransform(TXForm{1, 0, 0, 1, 10, 0});
         c.SetMapMode(MM_ANISOTROPIC);
         c.SetWindowExt(2, 2);
         c.SetViewportExt(1, 1);
     },
     Rect(0, 0, 20, 20), Rect(5, 0, 15, 10)},
};
INSTANTIATE_TEST_SUITE_P(Rows, CanvasMapping, ::testing::ValuesIn(kMappingCases), test::RowName());

TEST(CanvasMapping, ModesKeepOrFixTheirExtentsAndStatesRestoreThem) {
    TBitmap bitmap(10, 10);
    TCanvas& c = bitmap.Canvas();
    EXPECT_EQ(c.GetMapMode(), MM_TEXT);
    // In MM_TEXT the call is ignored rather than refused, and the extents stay 1 x 1.
    c.SetWindowExt(7, 7); // a fixed mode has no extents to set
    EXPECT_EQ(c.GetWindowExt(), (TSize{1, 1}));
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetWindowExt(1000, 1000);
    c.SetViewportExt(500, 500);
    c.SetViewportOrg(3, 4);

    c.SaveState();
    // Switching to a fixed mode resets the extents to 1 x 1 but keeps the origins.
    c.SetMapMode(MM_TEXT);
    EXPECT_EQ(c.GetWindowExt(), (TSize{1, 1}));
    EXPECT_EQ(c.GetViewportOrg(), Point(3, 4)) << "origins stay";
    c.RestoreState();
    EXPECT_EQ(c.GetMapMode(), MM_ANISOTROPIC);
    EXPECT_EQ(c.GetWindowExt(), (TSize{1000, 1000}));
    EXPECT_EQ(c.GetViewportExt(), (TSize{500, 500}));

    const TCanvasMapping before = c.Mapping();
    // Modes 0 and 9 lie outside the accepted range, and zero extents are refused as well.
    EXPECT_THROW(c.SetMapMode(0), EArgumentOutOfRangeException);
    EXPECT_THROW(c.SetMapMode(9), EArgumentOutOfRangeException);
    EXPECT_THROW(c.SetWindowExt(0, 5), EArgumentException);
    EXPECT_THROW(c.SetViewportExt(5, 0), EArgumentException);
    TCanvasMapping broken = before;
    // A NaN origin must make SetMapping throw and leave the old mapping in place.
    broken.VpOrgX = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(c.SetMapping(broken), EArgumentException);
    EXPECT_EQ(c.Mapping(), before) << "a refused call changes nothing";
}

TEST(CanvasMapping, ARecordingKeepsTheMappingOfItsDrawing) {
    const auto draw = [](TCanvas& c) {
        c.Brush().SetColor(clBlack);
        c.SetMapMode(MM_ANISOTROPIC);
        c.SetWindowExt(4, 4);
        c.SetViewportExt(1, 1);
        // With a scale of 1/4, this rectangle lands on pixels (10,10,30,20).
        c.FillRect(Rect(40, 40, 120, 80));
        c.SaveState();
        // The shifted square covers (30,0,32,2). After the restore the same square returns to
        // (0,0,2,2).
        c.SetViewportOrg(30, 0);
        c.FillRect(Rect(0, 0, 8, 8));
        c.RestoreState();
        c.FillRect(Rect(0, 0, 8, 8));
    };
    auto direct = WhiteBitmap(50, 50);
    draw(direct->Canvas());
    TMetafile metafile(50, 50);
    {
        // The recorder's scope ends before the metafile is drawn.
        TMetafileCanvas recorder(metafile);
        draw(recorder);
    }
    auto replayed = WhiteBitmap(50, 50);
    replayed->Canvas().Draw(0, 0, metafile);
    // These points sample both rectangles, both small squares and two white spots.
    for (const auto& [x, y] : {std::pair{10, 10}, {29, 19}, {31, 1}, {1, 1}, {5, 5}, {31, 5}})
        EXPECT_EQ(replayed->GetPixel(x, y), direct->GetPixel(x, y)) << x << "," << y;
    // The bounding box spans the top-left square through the shifted square and the big rectangle.
    EXPECT_EQ(BlackArea(*replayed), Rect(0, 0, 32, 20));
}

} // namespace
} // namespace vgl
