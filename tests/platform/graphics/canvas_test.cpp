/*
 * Tests the canvas by drawing on small white bitmaps and checking the pixels that result. The
 * shape rows draw into a 6 x 5 page from WhitePage, and Picture turns it into a '#'/'.' string
 * that is compared with each row's Expected. Other tests check several things: text stays inside
 * its measured extent and its clip box, a too-large font size leaves later text drawable, a
 * recorded TMetafile replays to the same pixels as direct drawing, premultiplied alpha blends,
 * colour names convert, XOR pens undo themselves, and text drawn on eight threads matches text
 * drawn alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The picture as rows of '#' (the colour) and '.' (anything else).
std::string Picture(const TBitmap& bmp, TColor color) {
    std::string s;
    // Rows go top to bottom and each ends in '\n', so a 6 x 5 page gives 5 lines of 6 characters
    // (35 characters in all), which is the form of every Expected string.
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        for (int x = 0; x < bmp.GetWidth(); ++x)
            s += bmp.GetPixel(x, y) == color ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::unique_ptr<TBitmap> WhitePage(int w, int h) {
    // The page is painted white so that any pixel no longer clWhite afterwards comes from the
    // drawing under test.
    auto bmp = std::make_unique<TBitmap>(w, h, pf24bit);
    bmp->Canvas().Brush().SetColor(clWhite);
    bmp->Canvas().FillRect(Rect(0, 0, w, h));
    return bmp;
}

// Each shape sets exactly its pixels on a white page of 6 x 5.
struct TShapeCase {
    const char* Name;
    void (*Draw)(TCanvas& c);
    const char* Expected;
};

class CanvasShapes : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(CanvasShapes, HitExactlyTheirPixels) {
    auto bmp = WhitePage(6, 5);
    // Rows that never set a pen colour still expect their outline as '#', so they rely on the
    // canvas's default pen drawing clBlack.
    GetParam().Draw(bmp->Canvas());
    EXPECT_EQ(Picture(*bmp, clBlack), GetParam().Expected);
}

const TShapeCase kShapes[] = {
    {"RectangleExcludesRightAndBottomEdges",
     [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         // The right and bottom edges are exclusive, so Rect(1, 1, 5, 4) outlines columns 1 to 4
         // and rows 1 to 3.
         c.Rectangle(Rect(1, 1, 5, 4));
     },
     "......\n.####.\n.#..#.\n.####.\n......\n"},
    {"FilledRectangleWithClearPen",
     [](TCanvas& c) {
         c.Pen().SetStyle(psClear);
         c.Brush().SetColor(clBlack);
         c.Rectangle(Rect(1, 1, 5, 4));
     },
     "......\n.####.\n.####.\n.####.\n......\n"},
    {"HorizontalLineLeavesOutItsEndPixel",
     [](TCanvas& c) {
         c.MoveTo(1, 2);
         // The line from x = 1 to x = 5 sets x = 1..4 and leaves out its end pixel at 5.
         c.LineTo(5, 2);
     },
     "......\n......\n.####.\n......\n......\n"},
    {"VerticalLineLeavesOutItsEndPixel",
     [](TCanvas& c) {
         c.MoveTo(2, 0);
         c.LineTo(2, 3);
     },
     "..#...\n..#...\n..#...\n......\n......\n"},
    {"PolygonOutlineIncludesEveryVertex",
     [](TCanvas& c) {
         TPoint pts[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
         c.Brush().SetStyle(bsClear);
         // The polygon's outline passes through (4, 3) itself, so these vertices give the same
         // picture as Rect(1, 1, 5, 4) drawn by Rectangle.
         c.Polygon(pts);
     },
     "......\n.####.\n.#..#.\n.####.\n......\n"},
    {"PolygonFillWithoutPenExcludesRightAndBottomEdges",
     [](TCanvas& c) {
         TPoint pts[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
         c.Pen().SetStyle(psClear);
         c.Brush().SetColor(clBlack);
         // With no pen, the fill stops one pixel short of the vertices at x = 5 and y = 4, just as
         // a rectangle fill does.
         c.Polygon(pts);
     },
     "......\n.####.\n.####.\n.####.\n......\n"},
    {"FillRectAndFrameRect",
     [](TCanvas& c) {
         c.Brush().SetColor(clBlack);
         // FrameRect draws its border in the brush colour, so the whole page edge turns black with
         // no pen set.
         c.FrameRect(Rect(0, 0, 6, 5));
     },
     "######\n#....#\n#....#\n#....#\n######\n"},
    {"ClipLimitsDrawingAndRestoreLiftsIt",
     [](TCanvas& c) {
         c.Brush().SetColor(clBlack);
         c.SaveState();
         // The clip keeps only columns 2 and 3, so the first fill of rows 0 to 1 shows just there;
         // after RestoreState, the fill of row 4 reaches the full width.
         c.IntersectClipRect(Rect(2, 0, 4, 5));
         c.FillRect(Rect(0, 0, 6, 2));
         c.RestoreState();
         c.FillRect(Rect(0, 4, 6, 5));
     },
     "..##..\n..##..\n......\n......\n######\n"},
};
// The fourth argument is the generator gtest uses to name each row's test.
INSTANTIATE_TEST_SUITE_P(Rows, CanvasShapes, ::testing::ValuesIn(kShapes), test::RowName());

TEST(Canvas, HatchBrushLeavesGapsTransparent) {
    auto bmp = WhitePage(16, 8);
    // With a transparent background mode, the gaps between hatch lines keep the white page; only
    // the lines at x = 7 and x = 15 (x % 8 == 7) turn red.
    bmp->Canvas().SetBkMode(TRANSPARENT);
    bmp->Canvas().Brush().SetColor(clRed);
    bmp->Canvas().Brush().SetStyle(bsVertical);
    bmp->Canvas().FillRect(Rect(0, 0, 16, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(bmp->GetPixel(x, y), x % 8 == 7 ? clRed : clWhite) << x << "," << y;
}

TEST(Canvas, TextIsDrawnInsideItsCellAndClipped) {
    RegisterLabelFonts();
    auto bmp = WhitePage(200, 60);
    TCanvas& c = bmp->Canvas();
    c.Font().SetName(u"Arial Narrow");
    c.Font().SetHeight(-40);
    c.Font().SetColor(clBlack);
    c.SetBkMode(TRANSPARENT);
    // The extent is measured before drawing; every inked pixel must then lie in [10, 10 + cx) by
    // [5, 5 + cy).
    TSize extent = c.TextExtent(u"HIH");
    c.TextOut(10, 5, u"HIH");
    int inked = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (bmp->GetPixel(x, y) != clWhite) {
                ++inked;
                if (x < 10 || x >= 10 + extent.cx || y < 5 || y >= 5 + extent.cy)
                    ++outside;
            }
    // More than 100 inked pixels shows that the text was actually drawn, so outside == 0 is not
    // met trivially.
    EXPECT_GT(inked, 100);
    EXPECT_EQ(outside, 0);

    auto clipped = WhitePage(200, 60);
    // Copying the font makes the clipped drawing use the same face and size as the unclipped one.
    clipped->Canvas().Font().Assign(c.Font());
    clipped->Canvas().SetBkMode(TRANSPARENT);
    TRect box = Rect(0, 0, 15, 60);
    // The clip box ends at x = 15 while the text starts at 10, so the left part of the text may
    // ink but every column from 15 on must stay white.
    clipped->Canvas().ExtTextOut(10, 5, ETO_CLIPPED, &box, u"HIH", {});
    for (int y = 0; y < 60; ++y)
        for (int x = 15; x < 200; ++x)
            ASSERT_EQ(clipped->GetPixel(x, y), clWhite);
}

TEST(Canvas, TextTooLargeToDrawLeavesLaterTextDrawn) {
    // An em of a million pixels is more than the font engine scales: that text draws nothing,
    // but the face goes on drawing every other size.
    RegisterLabelFonts();
    auto bmp = WhitePage(200, 60);
    TCanvas& c = bmp->Canvas();
    c.Font().SetName(u"Arial Narrow");
    c.Font().SetColor(clBlack);
    c.SetBkMode(TRANSPARENT);
    c.Font().SetHeight(-1000000);
    c.TextOut(-500000, -500000, u"HIH");
    // Two passes show that drawing at -40 keeps working after the failed draw, not just once.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        c.Brush().SetColor(clWhite);
        // Repainting white at the start of each pass makes inked count only this pass's text.
        c.FillRect(Rect(0, 0, 200, 60));
        c.Font().SetHeight(-40);
        c.TextOut(10, 5, u"HIH");
        int inked = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                inked += bmp->GetPixel(x, y) != clWhite;
        EXPECT_GT(inked, 100);
    }
}

// Draws one scene with every kind of call onto a canvas.
void Scene(TCanvas& c, const TBitmap& picture) {
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(0, 0, 120, 80));
    c.Pen().SetColor(clNavy);
    c.Pen().SetWidth(3);
    c.Brush().SetColor(clYellow);
    c.Rectangle(Rect(5, 5, 50, 30));
    c.Pen().SetStyle(psDash);
    c.Pen().SetWidth(1);
    c.MoveTo(0, 40);
    c.LineTo(119, 70);
    c.Pen().SetStyle(psSolid);
    c.Brush().SetStyle(bsDiagCross);
    c.Ellipse(Rect(60, 5, 110, 45));
    TPoint tri[] = {{10, 75}, {40, 50}, {60, 75}};
    c.Brush().SetColor(clGreen);
    c.Polygon(tri);
    // The label is clipped to (60, 50)-(100, 80) inside a saved state, so the clip is gone again
    // for the shapes after it.
    c.SaveState();
    c.IntersectClipRect(Rect(60, 50, 100, 80));
    c.Font().SetName(u"Arial Narrow");
    c.Font().SetHeight(-16);
    c.Font().SetStyle({fsBold});
    c.Font().SetColor(clMaroon);
    c.SetBkMode(TRANSPARENT);
    c.TextOut(62, 55, u"Label 42");
    c.RestoreState();
    c.SetWorldTransform(TXForm::Rotation(30, 100, 20));
    c.RoundRect(Rect(90, 10, 115, 30), 6, 6);
    // Resetting to a default TXForm leaves the rotation on the rounded rectangle only, so
    // StretchDraw is drawn untransformed.
    c.SetWorldTransform(TXForm{});
    c.StretchDraw(Rect(100, 60, 120, 80), picture);
}

TEST(Metafile, ReplayEqualsDirectDrawingPixelForPixel) {
    RegisterLabelFonts();
    TBitmap picture(4, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.SetPixel(x, y, RGB(x * 60, y * 60, 200));

    TBitmap direct(120, 80, pf24bit);
    Scene(direct.Canvas(), picture);

    TMetafile mf(120, 80);
    {
        // The recorder lives in its own block, so it is gone before mf is counted and replayed.
        TMetafileCanvas recorder(mf);
        Scene(recorder, picture);
    }
    // More than 8 records shows that the scene was kept as separate calls.
    EXPECT_GT(mf.Records().size(), 8u);
    TBitmap replayed(120, 80, pf24bit);
    replayed.Canvas().Draw(0, 0, mf);

    int differences = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            differences += direct.GetPixel(x, y) != replayed.GetPixel(x, y);
    EXPECT_EQ(differences, 0);
    EXPECT_THROW(mf.SaveToBytes(), EInvalidGraphicOperation);
}

TEST(Canvas, AlphaBitmapIsBlendedPremultiplied) {
    auto page = WhitePage(2, 1);
    TBitmap overlay(2, 1, pf32bit);
    std::uint8_t* row = overlay.ScanLine(0);
    // Pixel 0 has B = 0, G = 0, R = 128 and A = 128; pixel 1 is all zero. Over white this gives R
    // = 128 + 255 * 127 / 255 = 255, G = 0 + 127 = 127, and pixel 1 leaves the white unchanged.
    const std::uint8_t px[8] = {0, 0, 128, 128, 0, 0, 0, 0}; // half red, fully transparent
    std::copy(px, px + 8, row);
    overlay.SetAlphaFormat(afPremultiplied);
    page->Canvas().Draw(0, 0, overlay);
    TColor blended = page->GetPixel(0, 0);
    EXPECT_EQ(GetRValue(blended), 255);
    EXPECT_NEAR(GetGValue(blended), 127, 1);
    EXPECT_EQ(page->GetPixel(1, 0), clWhite);
}

TEST(Color, NamesAndSystemColors) {
    EXPECT_EQ(IdentToColor(u"clNavy"), clNavy);
    // Names match regardless of case but need the cl prefix, which is why "navy" finds nothing.
    EXPECT_EQ(IdentToColor(u"CLWHITE"), clWhite);
    EXPECT_FALSE(IdentToColor(u"navy").has_value());
    EXPECT_EQ(ColorToString(clNone), u"clNone");
    // A value with no name prints as '$' and 8 hex digits.
    EXPECT_EQ(ColorToString(0x123456), u"$00123456");
    // The low byte is red, so "$0000FF" parses to clRed.
    EXPECT_EQ(StringToColor(u"$0000FF"), clRed);
    EXPECT_THROW(StringToColor(u"rot"), EConvertError);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(clNone, 0x1FFFFFFF);
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

// A white XOR pen inverts what it covers, directly and through a recording; the same strokes
// drawn again restore every pixel, and a copy-mode pen paints over.
TEST(Canvas, XorPenInvertsAndUndoesItself) {
    const auto strokes = [](TCanvas& c) {
        c.Pen().SetColor(clWhite);
        c.Pen().SetMode(pmXor);
        c.MoveTo(2, 5);
        c.LineTo(30, 5);
        c.Brush().SetStyle(bsClear);
        c.Rectangle(Rect(4, 8, 20, 18));
        // The strokes leave the pen back in pmCopy, which the final plain line at the end of the
        // test relies on.
        c.Pen().SetMode(pmCopy);
    };
    const auto background = [](TBitmap& b) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x)
                b.SetPixel(x, y, RGB(x * 8, y * 12, 0x5A));
    };
    TBitmap direct(32, 20, pf24bit);
    background(direct);
    const TColor before = direct.GetPixel(10, 5);
    strokes(direct.Canvas());
    // XOR with white flips all 24 colour bits of a pixel under the line.
    EXPECT_EQ(direct.GetPixel(10, 5), TColor(before ^ 0xFFFFFF));
    EXPECT_EQ(direct.GetPixel(4, 12), TColor(RGB(4 * 8, 12 * 12, 0x5A) ^ 0xFFFFFF));
    // (10, 12) is inside the rectangle, and bsClear leaves it untouched.
    EXPECT_EQ(direct.GetPixel(10, 12), RGB(10 * 8, 12 * 12, 0x5A));

    TMetafile mf(32, 20);
    {
        TMetafileCanvas recorder(mf);
        strokes(recorder);
    }
    TBitmap replayed(32, 20, pf24bit);
    background(replayed);
    replayed.Canvas().Draw(0, 0, mf);
    // Playing the recording twice inverts each stroked pixel twice; the line at y = 5 and the
    // outline at y = 8..17 do not overlap, so every pixel comes back.
    replayed.Canvas().Draw(0, 0, mf);
    strokes(direct.Canvas());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(direct.GetPixel(x, y), RGB(x * 8, y * 12, 0x5A)) << x << "," << y;
            ASSERT_EQ(replayed.GetPixel(x, y), RGB(x * 8, y * 12, 0x5A)) << x << "," << y;
        }
    // The mode is pmCopy again here, so this line paints plain white instead of inverting.
    direct.Canvas().Pen().SetColor(clWhite);
    direct.Canvas().MoveTo(2, 5);
    direct.Canvas().LineTo(30, 5);
    EXPECT_EQ(direct.GetPixel(10, 5), clWhite);
}

// Threads drawing text at once, each on a bitmap of its own, in sizes enough for cairo to let
// scaled fonts and cached glyphs go while others draw with theirs: no thread may abort the
// process, and each bitmap is the one a single thread draws.
TEST(Canvas, TextDrawnByManyThreadsAtOnce) {
    RegisterLabelFonts();
    const auto draw = [](int seed) {
        auto bmp = WhitePage(120, 40);
        TCanvas& c = bmp->Canvas();
        // Odd seeds use Arial Narrow and even seeds use Arial, so the threads share two faces
        // between them.
        c.Font().SetName(seed % 2 ? u"Arial Narrow" : u"Arial");
        c.Font().SetColor(clBlack);
        c.SetBkMode(TRANSPARENT);
        std::uint64_t sum = 0;
        for (int i = 0; i < 300; ++i) {
            // The heights run over 6..95 pixels and every fifth line is drawn rotated, so each
            // thread keeps creating and dropping scaled fonts.
            c.Font().SetHeight(-(6 + (seed * 37 + i) % 90));
            c.Font().SetOrientation(i % 5 == 0 ? 900 : 0);
            c.TextOut(2, 2, u"Parcel " + IntToStr(seed * 1000 + i));
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                sum = sum * 31 + std::uint32_t(bmp->GetPixel(x, y));
        return sum;
    };
    std::vector<std::uint64_t> alone, together(8);
    // The sums from drawing one at a time on this thread are the reference that each concurrent
    // round must equal.
    for (int t = 0; t < 8; ++t)
        alone.push_back(draw(t));
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] { together[std::size_t(t)] = draw(t); });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(together, alone) << round;
    }
}

} // namespace
} // namespace vgl
