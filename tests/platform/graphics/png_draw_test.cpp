// Drawing a PNG picture: a picture drawn (scaled down, or 1:1; opaque, with alpha or with a
// transparent colour) gives the same pixels as its bitmap copy drawn the same way, and costs one
// full-size copy besides the decoded picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

constexpr std::int64_t MB = 1 << 20;

/// The PNG file of a `width` x `height` picture in a pattern of colours that changes every pixel.
std::vector<std::uint8_t> PatternPng(int width, int height) {
    TBitmap bitmap(width, height, pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = std::uint8_t(x * 7 + y);
            row[x * 3 + 1] = std::uint8_t(y * 13);
            row[x * 3 + 2] = std::uint8_t((x ^ y) * 3);
        }
    }
    TPngImage png;
    png.Assign(bitmap);
    return png.SaveToBytes();
}

struct TDrawCase {
    const char* Name;
    int Width, Height;    // the picture
    int TargetW, TargetH; // the box it is drawn into
    TStretchFilter Filter;
};

/// A target whose pixels differ everywhere, so that what shows through a clear pixel counts.
void FillBackground(TBitmap& target) {
    for (int y = 0; y < target.GetHeight(); ++y)
        for (int x = 0; x < target.GetWidth(); ++x)
            target.SetPixel(x, y, RGB((x * 29) % 256, (y * 31) % 256, ((x + y) * 17) % 256));
}

/// Draws `png` and its bitmap copy into the box of `c` on the same background and compares every
/// pixel.
void ExpectDrawnAsItsBitmapCopy(const TPngImage& png, const TDrawCase& c) {
    TBitmap copy;
    ASSERT_TRUE(png.AssignTo(copy));
    const TRect box = Rect(1, 2, 1 + c.TargetW, 2 + c.TargetH);
    TBitmap direct(c.TargetW + 3, c.TargetH + 4, pf24bit), viaCopy(c.TargetW + 3, c.TargetH + 4, pf24bit);
    FillBackground(direct);
    FillBackground(viaCopy);
    direct.Canvas().SetStretchFilter(c.Filter);
    viaCopy.Canvas().SetStretchFilter(c.Filter);
    direct.Canvas().StretchDraw(box, png);
    viaCopy.Canvas().StretchDraw(box, copy);
    for (int y = 0; y < direct.GetHeight(); ++y)
        for (int x = 0; x < direct.GetWidth(); ++x)
            ASSERT_EQ(direct.GetPixel(x, y), viaCopy.GetPixel(x, y)) << x << "," << y;
}

const TDrawCase kBoxes[] = {
    {"OneToOne", 37, 23, 37, 23, sfSmooth},
    {"ScaledDownSmooth", 301, 207, 40, 31, sfSmooth},
    {"ScaledDownNearest", 301, 207, 40, 31, sfNearest},
    {"Enlarged", 13, 11, 52, 44, sfSmooth},
};

class PngDraw : public ::testing::TestWithParam<TDrawCase> {};

TEST_P(PngDraw, GivesThePixelsOfItsBitmapCopy) {
    const TDrawCase& c = GetParam();
    TPngImage png;
    png.LoadFromBytes(PatternPng(c.Width, c.Height));
    ASSERT_EQ(png.TransparencyMode(), ptmNone);
    ExpectDrawnAsItsBitmapCopy(png, c);
}

INSTANTIATE_TEST_SUITE_P(Boxes, PngDraw, ::testing::ValuesIn(kBoxes), test::RowName());

/// A `width` x `height` picture whose alpha runs through every value: colours as PatternPng, alpha
/// from the position, with fully clear and fully opaque stripes.
std::unique_ptr<TPngImage> AlphaPng(int width, int height) {
    TBitmap bitmap(width, height, pf32bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = std::uint8_t(x * 7 + y);
            row[x * 4 + 1] = std::uint8_t(y * 13);
            row[x * 4 + 2] = std::uint8_t((x ^ y) * 3);
            row[x * 4 + 3] = x % 11 == 0 ? 0 : x % 11 == 1 ? 255 : std::uint8_t(x * 5 + y * 3);
        }
    }
    bitmap.SetAlphaFormat(afDefined);
    auto png = std::make_unique<TPngImage>();
    png->Assign(bitmap);
    return png;
}

/// The same colours without alpha, one colour of them transparent.
std::unique_ptr<TPngImage> KeyedPng(int width, int height) {
    auto png = std::make_unique<TPngImage>();
    png->LoadFromBytes(PatternPng(width, height));
    png->SetTransparentColor(png->GetPixelColor(0, 0));
    return png;
}

/// A palette picture whose entries have alpha of every kind.
std::unique_ptr<TPngImage> PalettePng(int width, int height) {
    TBitmap bitmap(width, height, pf8bit);
    std::vector<TColor> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(RGB(i, 255 - i, (i * 37) % 256));
    bitmap.SetPalette(palette);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = std::uint8_t(x * 3 + y * 5);
    }
    auto png = std::make_unique<TPngImage>();
    png->Assign(bitmap);
    std::vector<std::uint8_t> alpha;
    for (int i = 0; i < 256; ++i)
        alpha.push_back(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : std::uint8_t(i));
    png->SetPaletteAlpha(alpha);
    return png;
}

struct TTransparentCase {
    const char* Name;
    std::unique_ptr<TPngImage> (*Make)(int width, int height);
    TPngTransparencyMode Mode;
};

class PngDrawTransparent : public ::testing::TestWithParam<TTransparentCase> {};

TEST_P(PngDrawTransparent, GivesThePixelsOfItsBitmapCopyInEveryBox) {
    const TTransparentCase& c = GetParam();
    for (const TDrawCase& box : kBoxes) {
        SCOPED_TRACE(box.Name);
        const std::unique_ptr<TPngImage> png = c.Make(box.Width, box.Height);
        ASSERT_EQ(png->TransparencyMode(), c.Mode);
        ExpectDrawnAsItsBitmapCopy(*png, box);
    }
}

TEST_P(PngDrawTransparent, FlattenedIsDrawnOverAFilledBitmap) {
    const TTransparentCase& c = GetParam();
    const std::unique_ptr<TPngImage> made = c.Make(61, 47);
    const TPngImage& png = *made;
    for (const TColor background : {clWhite, clBlack, TColor(RGB(200, 30, 90))})
        for (const TPixelFormat format : {pf24bit, pf32bit}) {
            TBitmap drawn(61, 47, format);
            drawn.Canvas().Brush().SetColor(background);
            drawn.Canvas().FillRect(Rect(0, 0, 61, 47));
            drawn.Canvas().SetStretchFilter(sfSmooth);
            drawn.Canvas().StretchDraw(Rect(0, 0, 61, 47), png);
            TBitmap flattened(1, 1, format);
            png.FlattenedTo(flattened, background);
            ASSERT_EQ(flattened.GetWidth(), 61);
            ASSERT_EQ(flattened.GetHeight(), 47);
            for (int y = 0; y < 47; ++y)
                for (int x = 0; x < 61; ++x)
                    ASSERT_EQ(flattened.GetPixel(x, y), drawn.GetPixel(x, y))
                        << x << "," << y << " over " << std::hex << background;
        }
}

const TTransparentCase kTransparentCases[] = {
    {"Alpha", AlphaPng, ptmPartial},
    {"TransparentColour", KeyedPng, ptmBit},
    {"PaletteAlpha", PalettePng, ptmPartial},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PngDrawTransparent, ::testing::ValuesIn(kTransparentCases), test::RowName());

/// The PNG file of an opaque picture, or of one with alpha.
std::vector<std::uint8_t> OpaqueBytes(int side) {
    return PatternPng(side, side);
}
std::vector<std::uint8_t> AlphaBytes(int side) {
    return AlphaPng(side, side)->SaveToBytes();
}

struct TCostCase {
    const char* Name;
    std::vector<std::uint8_t> (*Bytes)(int side);
    int DecodedBytesPerPixel; // the decoded picture
};

class PngDrawCost : public ::testing::TestWithParam<TCostCase> {};

TEST_P(PngDrawCost, ALargePictureIntoASmallBoxCostsOneCopyBesidesTheDecodedOne) {
    const TCostCase& c = GetParam();
    constexpr int side = 4096;
    const std::vector<std::uint8_t> bytes = c.Bytes(side);
    // The one copy is a 32-bit drawing surface or 32-bit premultiplied rows.
    const std::int64_t decoded = std::int64_t(side) * side * c.DecodedBytesPerPixel,
                       copy = std::int64_t(side) * side * 4;
    const std::int64_t reference = test::BlockGrowthInChild(std::size_t(decoded + copy) + bytes.size());
    struct TDrawn {
        TColor Corner = clNone;
    };
    const auto run = test::RunInChild<TDrawn>([&](TDrawn& drawn) {
        TPngImage png;
        png.LoadFromBytes(bytes);
        TBitmap target(120, 90, pf24bit);
        target.Canvas().SetStretchFilter(sfSmooth);
        target.Canvas().StretchDraw(Rect(0, 0, 120, 90), png);
        drawn.Corner = target.GetPixel(0, 0);
    });
    ASSERT_GT(reference, (decoded + copy) / 2) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the drawing failed in the child";
    EXPECT_NE(run.Result.Corner, clNone);
    EXPECT_LT(run.Growth, reference + 24 * MB) << "the decoded picture and one copy: " << reference;
}

// An opaque picture was copied twice into a bitmap and once more into the drawing surface; one
// with alpha into a bitmap with straight alpha and once more into a premultiplied surface.
const TCostCase kCosts[] = {
    {"Opaque", OpaqueBytes, 3},
    {"WithAlpha", AlphaBytes, 4},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PngDrawCost, ::testing::ValuesIn(kCosts), test::RowName());

} // namespace
} // namespace vgl
