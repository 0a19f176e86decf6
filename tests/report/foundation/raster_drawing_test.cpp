#include "report/foundation/raster_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/png_image.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

void Fill(TBitmap& b, int w, int h, TColor c, TPixelFormat pf = pf24bit) {
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    b.Canvas().Brush().SetColor(c);
    b.Canvas().FillRect(Rect(0, 0, w, h));
}

/// A 4 × 4 picture: the left half the key colour (lime), the right half red.
void KeyPicture(TBitmap& b) {
    Fill(b, 4, 4, clLime);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(Rect(2, 0, 4, 4));
}

TEST(RasterDrawingTest, DrawGraphicHQKeepsTheDestinationAtKeyPixels) {
    TBitmap picture;
    KeyPicture(picture);
    // Every transparent path: print with its 1-bit mask, high quality, and a non-bitmap graphic.
    for (bool print : {true, false}) {
        TBitmap target;
        Fill(target, 40, 20, clBlue);
        DrawGraphicHQ(target.Canvas(), Rect(0, 0, 40, 20), picture, nullptr, clLime, true, !print, print);
        for (int y : {0, 10, 19}) {
            EXPECT_EQ(target.GetPixel(0, y), clBlue) << print;
            EXPECT_EQ(target.GetPixel(15, y), clBlue) << print;
            EXPECT_EQ(target.GetPixel(25, y), clRed) << print;
            EXPECT_EQ(target.GetPixel(39, y), clRed) << print;
        }
    }
    // A given alpha-like mask (8-bit, black = transparent) at print quality.
    TBitmap mask;
    Fill(mask, 4, 4, clWhite, pf8bit);
    mask.Canvas().Brush().SetColor(clBlack);
    mask.Canvas().FillRect(Rect(0, 0, 4, 2));
    TBitmap target;
    Fill(target, 8, 8, clBlue);
    DrawGraphicHQ(target.Canvas(), Rect(0, 0, 8, 8), picture, &mask, clNone, true, false, true);
    EXPECT_EQ(target.GetPixel(6, 1), clBlue);
    EXPECT_EQ(target.GetPixel(6, 6), clRed);
    EXPECT_EQ(target.GetPixel(1, 6), clLime);
    // Not transparent: everything is copied.
    Fill(target, 8, 8, clBlue);
    DrawGraphicHQ(target.Canvas(), Rect(0, 0, 8, 8), picture, nullptr, clNone, false, false, true);
    EXPECT_EQ(target.GetPixel(1, 1), clLime);
}

TEST(RasterDrawingTest, MaskedCopyOnARecordingCanvasGivesTheSamePixels) {
    TBitmap picture;
    KeyPicture(picture);
    TBitmap direct;
    Fill(direct, 12, 12, clBlue);
    DrawMaskedBitmap(direct.Canvas(), Rect(2, 2, 10, 10), picture, false, clLime, nullptr);
    TMetafile mf(12, 12);
    {
        TMetafileCanvas c(mf);
        DrawMaskedBitmap(c, Rect(2, 2, 10, 10), picture, false, clLime, nullptr);
    }
    TBitmap played;
    Fill(played, 12, 12, clBlue);
    mf.Draw(played.Canvas(), Rect(0, 0, 12, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(direct.GetPixel(x, y), played.GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(direct.GetPixel(3, 5), clBlue);
    EXPECT_EQ(direct.GetPixel(8, 5), clRed);
    EXPECT_EQ(direct.GetPixel(11, 5), clBlue);
    // The clip of the canvas bounds the scan-line passes.
    TBitmap clipped;
    Fill(clipped, 12, 12, clBlue);
    clipped.Canvas().IntersectClipRect(Rect(0, 0, 8, 12));
    DrawMaskedBitmap(clipped.Canvas(), Rect(2, 2, 10, 10), picture, false, clLime, nullptr);
    EXPECT_EQ(clipped.GetPixel(7, 5), clRed);
    EXPECT_EQ(clipped.GetPixel(8, 5), clBlue);
}

TEST(RasterDrawingTest, ColorMaskAndMaskBlt) {
    TBitmap picture;
    KeyPicture(picture);
    TBitmap mask(4, 4, pf1bit);
    for (int y = 0; y < 4; ++y)
        mask.ScanLine(y)[0] = 0xFF;
    MakeColorMask(mask, picture, clLime, false);
    EXPECT_EQ(mask.GetPixel(0, 0), clWhite);
    EXPECT_EQ(mask.GetPixel(3, 0), clBlack);
    MakeColorMask(mask, picture, clLime, true); // ANDs: what was black stays black
    EXPECT_EQ(mask.GetPixel(0, 0), clBlack);
    EXPECT_EQ(mask.GetPixel(3, 0), clBlack);

    TBitmap dest;
    Fill(dest, 6, 6, clYellow);
    AndMaskBlt(dest, 1, 1, 4, 4, picture, Rect(0, 0, 4, 4), clLime);
    EXPECT_EQ(dest.GetPixel(1, 1), clYellow);
    EXPECT_EQ(dest.GetPixel(4, 1), clBlack);
    EXPECT_EQ(dest.GetPixel(5, 5), clYellow);
}

TEST(RasterDrawingTest, AlphaBlendAndStretchCopies) {
    TBitmap premultiplied(1, 1, pf32bit);
    const std::uint8_t halfRed[4] = {0, 0, 128, 128};
    std::copy_n(halfRed, 4, premultiplied.ScanLine(0));
    TBitmap target;
    Fill(target, 2, 2, clWhite);
    AlphaBlendBitmap(target.Canvas(), Rect(0, 0, 2, 2), premultiplied);
    EXPECT_NEAR(GetRValue(target.GetPixel(1, 1)), 255, 1);
    EXPECT_NEAR(GetGValue(target.GetPixel(1, 1)), 127, 1);
    EXPECT_EQ(target.Canvas().GetStretchFilter(), sfNearest);
    // A plain copy ignores both alpha and a key colour.
    premultiplied.SetAlphaFormat(afPremultiplied);
    premultiplied.SetTransparent(true);
    StretchBitmap(target.Canvas(), Rect(0, 0, 2, 2), premultiplied);
    EXPECT_EQ(target.GetPixel(0, 0), RGB(128, 0, 0));
}

TEST(RasterDrawingTest, ButtonHelpers) {
    TBitmap b;
    Fill(b, 2, 1, clBlack);
    b.SetPixel(1, 0, clWhite);
    MakeDisabledBitmap(b);
    EXPECT_EQ(b.GetPixel(0, 0), RGB(150, 150, 150));
    EXPECT_EQ(b.GetPixel(1, 0), RGB(235, 235, 235));

    TBitmap icon;
    Fill(icon, 16, 16, clRed);
    ScaleBitmapToPPI(icon, 96);
    EXPECT_EQ(icon.GetWidth(), 16);
    ScaleBitmapToPPI(icon, 144);
    EXPECT_EQ(icon.GetWidth(), 24);
    EXPECT_EQ(icon.GetHeight(), 24);
    EXPECT_EQ(icon.GetPixel(23, 23), clRed);

    TBitmap h;
    Fill(h, 6, 6, clWhite);
    DrawHatchedRect(h.Canvas(), 1, 1, 5, 4, clBlue);
    EXPECT_EQ(h.GetPixel(1, 1), clWhite); // x + y even
    EXPECT_EQ(h.GetPixel(2, 1), clBlue);
    EXPECT_EQ(h.GetPixel(1, 2), clBlue);
    EXPECT_EQ(h.GetPixel(4, 3), clBlue);
    EXPECT_EQ(h.GetPixel(5, 2), clWhite); // right edge outside
    EXPECT_EQ(h.GetPixel(2, 4), clWhite); // bottom edge outside
    EXPECT_EQ(h.GetPixel(0, 1), clWhite);
}

/// A w × h picture of colour ramps with a little pattern, so that a smooth stretch mixes
/// neighbours of every channel.
std::unique_ptr<TBitmap> Ramps(int w, int h) {
    auto result = std::make_unique<TBitmap>(w, h, pf24bit);
    TBitmap& b = *result;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = std::uint8_t(x * 255 / std::max(w - 1, 1));
            row[x * 3 + 1] = std::uint8_t(y * 255 / std::max(h - 1, 1));
            row[x * 3 + 2] = std::uint8_t((x * 7 + y * 13) % 256 ^ ((x + y) % 3 == 0 ? 0x55 : 0));
        }
    }
    return result;
}

/// Draws `picture` with DrawGraphicHQ at high and at print quality into boxes smaller, as large
/// as and larger than it, and compares every pixel with its working copy (the picture drawn on a
/// white bitmap of its size) stretched into the same box: with the DIB stretch at print quality
/// when `dibAtPrint`, with the bitmap stretch otherwise.
void ExpectStretchedAsItsWorkingCopy(const TGraphic& picture, bool dibAtPrint) {
    const int w = picture.GetWidth(), h = picture.GetHeight();
    for (const bool print : {false, true})
        for (const TRect rect : {Rect(3, 2, 20, 15), Rect(0, 0, w, h), Rect(5, 4, 150, 111), Rect(40, 2, 10, 30)}) {
            TBitmap working(w, h, print ? pf32bit : pf24bit);
            working.Canvas().Brush().SetColor(clWhite);
            working.Canvas().FillRect(Rect(0, 0, w, h));
            picture.Draw(working.Canvas(), Rect(0, 0, w, h));
            TBitmap expected, drawn;
            Fill(expected, 160, 120, clBlue);
            Fill(drawn, 160, 120, clBlue);
            if (print && dibAtPrint)
                StretchDIBitmap(expected.Canvas(), rect, working);
            else
                StretchBitmap(expected.Canvas(), rect, working);
            DrawGraphicHQ(drawn.Canvas(), rect, picture, nullptr, clNone, false, !print, print);
            for (int y = 0; y < 120; ++y)
                ASSERT_EQ(0, std::memcmp(expected.ScanLine(y), drawn.ScanLine(y), std::size_t(expected.RowBytes())))
                    << (print ? "print" : "high quality") << ", row " << y << " of the box " << rect.Left << ","
                    << rect.Top << " - " << rect.Right << "," << rect.Bottom;
        }
}

struct TOpaqueCase {
    const char* Name;
    std::function<std::unique_ptr<TGraphic>(const TBitmap&)> Make;
};

class OpaquePictureHQ : public ::testing::TestWithParam<TOpaqueCase> {};

TEST_P(OpaquePictureHQ, IsStretchedAsItsWorkingCopyWas) {
    // The high-quality drawing of an opaque picture went through a full-size white bitmap the
    // picture was drawn on; the picture is now stretched straight: every pixel must stay.
    const std::unique_ptr<TBitmap> ramps = Ramps(61, 47);
    const std::unique_ptr<TGraphic> picture = GetParam().Make(*ramps);
    ExpectStretchedAsItsWorkingCopy(*picture, true);
}

const TOpaqueCase kOpaqueCases[] = {
    {"Bitmap24", [](const TBitmap& b) { return b.Clone(); }},
    {"Bitmap32WithoutAlpha",
     [](const TBitmap& b) {
         auto copy = std::make_unique<TBitmap>();
         copy->Assign(b);
         copy->SetPixelFormat(pf32bit);
         copy->SetAlphaFormat(afIgnored);
         return std::unique_ptr<TGraphic>(std::move(copy));
     }},
    {"Png",
     [](const TBitmap& b) {
         auto png = std::make_unique<TPngImage>();
         png->Assign(b);
         return std::unique_ptr<TGraphic>(std::move(png));
     }},
    {"Jpeg",
     [](const TBitmap& b) {
         auto jpeg = std::make_unique<TJPEGImage>();
         jpeg->Assign(b);
         return std::unique_ptr<TGraphic>(std::move(jpeg));
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, OpaquePictureHQ, ::testing::ValuesIn(kOpaqueCases), test::RowName());

/// The ramps as a PNG with alpha running through every value (clear and opaque stripes too).
std::unique_ptr<TPngImage> RampsWithAlpha(int w, int h) {
    const std::unique_ptr<TBitmap> ramps = Ramps(w, h);
    TBitmap withAlpha(w, h, pf32bit);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = ramps->ScanLine(y);
        std::uint8_t* row = withAlpha.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            std::copy_n(from + x * 3, 3, row + x * 4);
            row[x * 4 + 3] = x % 9 == 0 ? 0 : x % 9 == 1 ? 255 : std::uint8_t(x * 11 + y * 5);
        }
    }
    withAlpha.SetAlphaFormat(afDefined);
    auto png = std::make_unique<TPngImage>();
    png->Assign(withAlpha);
    return png;
}

TEST(RasterDrawingTest, APictureWithAlphaIsStretchedAsItsWorkingCopyWas) {
    // The working bitmap of a picture with alpha is now written straight from the decoded
    // picture instead of drawing it on a white bitmap: every pixel must stay.
    const std::unique_ptr<TPngImage> picture = RampsWithAlpha(61, 47);
    ASSERT_EQ(picture->TransparencyMode(), ptmPartial);
    ExpectStretchedAsItsWorkingCopy(*picture, false);
}

/// The PNG file of the ramps, opaque or with alpha.
std::vector<std::uint8_t> OpaqueRampsBytes(int side) {
    TPngImage png;
    png.Assign(*Ramps(side, side));
    return png.SaveToBytes();
}
std::vector<std::uint8_t> RampsWithAlphaBytes(int side) {
    return RampsWithAlpha(side, side)->SaveToBytes();
}

struct TSmallBoxCostCase {
    const char* Name;
    std::vector<std::uint8_t> (*Bytes)(int side);
    int DecodedBytesPerPixel; // colour, and alpha when the picture has it
};

class PictureDrawnSmallHQ : public ::testing::TestWithParam<TSmallBoxCostCase> {};

TEST_P(PictureDrawnSmallHQ, CostsOneCopyBesidesItsDecodedForm) {
    // 4096 x 4096 drawn into a small box at print quality: the decoded picture plus the one
    // 32-bit copy drawing makes.
    const TSmallBoxCostCase& c = GetParam();
    constexpr int side = 4096;
    const std::vector<std::uint8_t> bytes = c.Bytes(side);
    const std::int64_t pixels = std::int64_t(side) * side;
    const std::int64_t reference =
        test::BlockGrowthInChild(std::size_t(pixels * c.DecodedBytesPerPixel + pixels * 4) + bytes.size()) +
        test::SanitizerQuarantineBytes;
    const auto run = test::RunInChild<int>([&](int& drawnColour) {
        TPngImage png;
        png.LoadFromBytes(bytes);
        TBitmap target(200, 200, pf24bit);
        DrawGraphicHQ(target.Canvas(), Rect(0, 0, 200, 200), png, nullptr, clNone, false, false, true);
        drawnColour = int(target.GetPixel(100, 100));
    });
    ASSERT_GT(reference, pixels * 4) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the drawing failed in the child";
    EXPECT_NE(run.Result, int(clBlack));
    EXPECT_LT(run.Growth, reference + 24 * (std::int64_t(1) << 20))
        << "the decoded picture and one copy: " << reference;
}

// An opaque picture cost a full-size working bitmap more (64 MB); one with alpha a bitmap copy
// with straight alpha and a premultiplied surface more (128 MB).
const TSmallBoxCostCase kSmallBoxCosts[] = {
    {"Opaque", OpaqueRampsBytes, 3},
    {"WithAlpha", RampsWithAlphaBytes, 4},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PictureDrawnSmallHQ, ::testing::ValuesIn(kSmallBoxCosts), test::RowName());

} // namespace
} // namespace vgl
