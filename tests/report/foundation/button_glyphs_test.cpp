/*
 * Checks the button-glyph helpers by drawing into bitmaps and recorded metafiles and comparing
 * pixels and polygon points. These helpers cut image strips into tiles with grey copies, draw
 * masked bitmaps, and draw arrow triangles and chevrons. The Polygons helper collects each polygon
 * a draw call records, so the geometry tests can check exact corner points without reading pixels.
 * The last test covers the PPI and DPI-context queries when there are no windows.
 */
#include "report/foundation/button_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/graphics/metafile.h"
#include "report/foundation/drawing_helpers.h"

namespace vgl {
namespace {

TEST(ButtonGlyphs, StripsCutIntoTilesWithGreyCopies) {
    TBitmap strip(32, 16, pf24bit);
    strip.Canvas().Brush().SetColor(clFuchsia); // the bottom-left pixel: the transparent colour
    strip.Canvas().FillRect(Rect(0, 0, 32, 16));
    strip.Canvas().Brush().SetColor(clBlack);
    strip.Canvas().FillRect(Rect(4, 4, 12, 12));
    strip.Canvas().Brush().SetColor(clWhite);
    strip.Canvas().FillRect(Rect(20, 4, 28, 12));
    TImageList images(16, 16), grey(16, 16);
    // Each 16-pixel column of the 32-wide strip becomes one tile, so both lists get 2 entries.
    // Tile 1's white square at 20..28 lands at 4..12 inside that tile.
    LoadImageStrip(strip, 16, 16, &grey, images);
    ASSERT_EQ(images.Count(), 2);
    ASSERT_EQ(grey.Count(), 2);
    EXPECT_EQ(images.Image(1).GetPixel(8, 8), ColorToRGB(clWhite));
    EXPECT_EQ(images.Image(0).ScanLine(0)[3], 0); // the transparent colour is left out
    // In the grey copies the black square comes out at 150 and the white one at 235, so the two
    // tiles stay distinct after greying.
    EXPECT_EQ(grey.Image(0).GetPixel(8, 8), RGB(150, 150, 150));
    EXPECT_EQ(grey.Image(1).GetPixel(8, 8), RGB(235, 235, 235));
    EXPECT_EQ(grey.Image(1).ScanLine(0)[3], 0);

    // a partial row or column is taken when its top or left lies inside the strip
    TBitmap ragged(40, 20, pf24bit);
    TImageList tiles(16, 16);
    // Tiles start at x = 0, 16 and 32 (32 < 40) and at y = 0 and 16 (16 < 20), giving 3 × 2 = 6
    // tiles.
    LoadImageStrip(ragged, 16, 16, nullptr, tiles);
    EXPECT_EQ(tiles.Count(), 6);

    // a tile side below 1 would never end
    for (auto [w, h] : {std::pair{0, 16}, {16, 0}, {-1, 4}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        TImageList any(16, 16);
        // A bad tile size must throw before anything is added, which the next line checks.
        EXPECT_THROW(LoadImageStrip(strip, w, h, nullptr, any), EInvalidOperation);
        EXPECT_EQ(any.Count(), 0);
    }
    EXPECT_THROW(TImageList(0, 4), EInvalidOperation);
    TImageList small(8, 8);
    // The list was made for 8 × 8 tiles, so 16 × 16 tiles are refused.
    EXPECT_THROW(LoadImageStrip(strip, 16, 16, nullptr, small), EInvalidOperation); // tiles of another size
    // The list is still empty after the refused load, so index 0 is out of range.
    EXPECT_THROW(small.Image(0), EListError);
}

TEST(ButtonGlyphs, ImageListToBitmapAndMaskedBitmaps) {
    TBitmap picture(6, 6, pf24bit);
    picture.Canvas().Brush().SetColor(clLime);
    picture.Canvas().FillRect(Rect(0, 0, 6, 6));
    picture.Canvas().Brush().SetColor(clRed);
    picture.Canvas().FillRect(Rect(2, 2, 4, 4));
    TImageList list(6, 6);
    list.AddMasked(picture, clLime);

    TBitmap out;
    // Pixels masked as lime in the list come out in the given blue, and the bitmap takes the
    // list's 6 × 6 size.
    ImageListToBitmap(list, out, 0, clBlue);
    EXPECT_EQ(out.GetWidth(), 6);
    EXPECT_EQ(out.GetHeight(), 6);
    EXPECT_EQ(out.GetPixel(0, 0), ColorToRGB(clBlue));
    EXPECT_EQ(out.GetPixel(3, 3), ColorToRGB(clRed));

    TBitmap target(10, 10, pf24bit);
    target.Canvas().Brush().SetColor(clYellow);
    target.Canvas().FillRect(Rect(0, 0, 10, 10));
    DrawBitmapMasked(target.Canvas(), 3, 3, nullptr); // nothing
    EXPECT_EQ(target.GetPixel(5, 5), ColorToRGB(clYellow));
    DrawBitmapMasked(target.Canvas(), 3, 3, &picture); // its transparent colour is the bottom-left lime
    // Target (3,3) maps to picture (0,0), which is lime and so skipped. Target (5,5) maps to the
    // red (2,2), and target (8,8) maps to the lime (5,5).
    EXPECT_EQ(target.GetPixel(3, 3), ColorToRGB(clYellow));
    EXPECT_EQ(target.GetPixel(5, 5), ColorToRGB(clRed));
    EXPECT_EQ(target.GetPixel(8, 8), ColorToRGB(clYellow));
}

/// The polygons a glyph routine draws, recorded.
std::vector<std::vector<TPoint>> Polygons(const std::function<void(TCanvas&)>& draw) {
    // The inner block ends the metafile canvas's life before Records() is read.
    TMetafile mf(100, 100);
    {
        TMetafileCanvas c(mf);
        draw(c);
    }
    std::vector<std::vector<TPoint>> out;
    for (const TMetafileRecord& r : mf.Records()) {
        // Every record must be a polygon filled and outlined in red; a record that fails this
        // still lands in the result.
        EXPECT_EQ(r.Kind, mrPolygon);
        EXPECT_EQ(r.Brush.Color, clRed);
        EXPECT_EQ(r.Pen.Color, clRed);
        out.push_back(r.Points);
    }
    return out;
}

TEST(ButtonGlyphs, ArrowTriangles) {
    struct Case {
        int W, Base, Height;
    };
    for (Case c : {Case{8, 4, 2}, {10, 6, 3}, {14, 6, 3}, {9, 4, 2}}) {
        for (bool vertical : {true, false})
            for (bool reversed : {false, true}) {
                // Each case pairs a square side with the expected base and height. The height is
                // always half the base, for example 8 → base 4, height 2.
                const TRect rect = Rect(10, 20, 10 + c.W, 20 + c.W);
                auto polys = Polygons([&](TCanvas& cv) { DrawArrowTriangle(cv, rect, clRed, reversed, vertical); });
                ASSERT_EQ(polys.size(), 1u);
                const std::vector<TPoint>& p = polys[0];
                ASSERT_EQ(p.size(), 3u);
                // p[0] and p[1] are the base, p[2] the tip
                const int along = vertical ? p[1].X - p[0].X : p[1].Y - p[0].Y;
                const int depth = vertical ? p[2].Y - p[0].Y : p[2].X - p[0].X;
                EXPECT_EQ(along, c.Base) << c.W;
                EXPECT_EQ(std::abs(depth), c.Height) << c.W;
                // down and right unless reversed
                EXPECT_EQ(depth > 0, !reversed) << c.W << vertical;
                // centred, one pixel left or up for an even size
                const int start = vertical ? p[0].X - rect.Left : p[0].Y - rect.Top;
                // For W = 8: (8 − 4) / 2 − 1 = 1. For W = 9 (odd): (9 − 4) / 2 = 2. For W = 14:
                // (14 − 6) / 2 − 1 = 3.
                EXPECT_EQ(start, (c.W - c.Base) / 2 - (c.W % 2 == 0 ? 1 : 0)) << c.W;
                const int tipAcross = vertical ? p[2].X - p[0].X : p[2].Y - p[0].Y;
                EXPECT_EQ(tipAcross, c.Base / 2);
            }
    }
    TBitmap b(16, 16, pf24bit);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().FillRect(Rect(0, 0, 16, 16));
    // The downward triangle covers the middle pixel (7,7) but not the corner pixel (1,1).
    DrawArrowTriangle(b.Canvas(), Rect(0, 0, 16, 16), clRed, false, true);
    EXPECT_EQ(b.GetPixel(7, 7), ColorToRGB(clRed)); // filled
    EXPECT_EQ(b.GetPixel(1, 1), ColorToRGB(clWhite));
}

TEST(ButtonGlyphs, ChevronsRepeatTwiceTheStepApart) {
    for (bool vertical : {true, false})
        for (bool reversed : {false, true}) {
            auto polys = Polygons(
                [&](TCanvas& c) { DrawChevrons(c, Rect(0, 0, 40, 40), clRed, 3, 4, 3, 2, reversed, vertical); });
            // Each polygon is compared with the one two places earlier, so every chevron is drawn
            // as two four-point polygons, giving six here.
            ASSERT_EQ(polys.size(), 6u);
            for (std::size_t i = 0; i < polys.size(); ++i)
                EXPECT_EQ(polys[i].size(), 4u);
            // the first stroke starts at the inset corner of its near side
            const TPoint first = polys[0][0];
            if (vertical)
                EXPECT_EQ(first, Point(4, reversed ? 36 : 4));
            else
                EXPECT_EQ(first, Point(reversed ? 36 : 4, 4));
            // the far tip is the middle of the far side
            const TPoint tip = polys[0][2];
            if (vertical)
                EXPECT_EQ(tip, Point(20, reversed ? 4 : 36));
            else
                EXPECT_EQ(tip, Point(reversed ? 4 : 36, 20));
            // each next chevron moves by 2 × step against the pointing direction
            const int move = reversed ? 6 : -6;
            // When not reversed, the tip lies at 36, past the start at 4, so the chevrons point
            // down or right and the later ones step back by 6.
            for (std::size_t i = 2; i < polys.size(); ++i)
                for (std::size_t k = 0; k < 4; ++k) {
                    const TPoint a = polys[i - 2][k], b = polys[i][k];
                    EXPECT_EQ(vertical ? b.Y - a.Y : b.X - a.X, move);
                    EXPECT_EQ(vertical ? b.X - a.X : b.Y - a.Y, 0);
                }
        }
}

TEST(ButtonGlyphs, NoWindowsMeanTheScreenResolutionAndNoDpiContext) {
    EXPECT_EQ(GetWindowPPI(0), 96);
    EXPECT_EQ(GetWindowPPI(12345), 96);
    // Setting a context reports 0, and reading it afterwards still gives −1.
    EXPECT_EQ(SetThreadDPIContext(-4), 0);
    EXPECT_EQ(GetThreadDPIContext(), -1);
}

} // namespace
} // namespace vgl
