// Drawing a PNG picture: an opaque picture drawn (scaled down, or 1:1) gives the same pixels as
// its bitmap copy drawn the same way, and costs one full-size copy besides the decoded picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "tests/support/child_peak.h"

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

class PngDraw : public ::testing::TestWithParam<TDrawCase> {};

TEST_P(PngDraw, GivesThePixelsOfItsBitmapCopy) {
    const TDrawCase& c = GetParam();
    TPngImage png;
    png.LoadFromBytes(PatternPng(c.Width, c.Height));
    ASSERT_EQ(png.TransparencyMode(), ptmNone);
    TBitmap copy;
    ASSERT_TRUE(png.AssignTo(copy));

    const TRect box = Rect(1, 2, 1 + c.TargetW, 2 + c.TargetH);
    TBitmap direct(c.TargetW + 3, c.TargetH + 4, pf24bit), viaCopy(c.TargetW + 3, c.TargetH + 4, pf24bit);
    direct.Canvas().SetStretchFilter(c.Filter);
    viaCopy.Canvas().SetStretchFilter(c.Filter);
    direct.Canvas().StretchDraw(box, png);
    viaCopy.Canvas().StretchDraw(box, copy);
    for (int y = 0; y < direct.GetHeight(); ++y)
        for (int x = 0; x < direct.GetWidth(); ++x)
            ASSERT_EQ(direct.GetPixel(x, y), viaCopy.GetPixel(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Boxes, PngDraw,
                         ::testing::Values(TDrawCase{"OneToOne", 37, 23, 37, 23, sfSmooth},
                                           TDrawCase{"ScaledDownSmooth", 301, 207, 40, 31, sfSmooth},
                                           TDrawCase{"ScaledDownNearest", 301, 207, 40, 31, sfNearest},
                                           TDrawCase{"Enlarged", 13, 11, 52, 44, sfSmooth}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngDrawCost, ALargePictureIntoASmallBoxCostsOneCopyBesidesTheDecodedOne) {
    // The picture was copied twice into a bitmap and once more into the drawing surface.
    constexpr int side = 4096;
    const std::vector<std::uint8_t> bytes = PatternPng(side, side);
    const std::int64_t decoded = std::int64_t(side) * side * 3, surface = std::int64_t(side) * side * 4;
    const std::int64_t reference = test::BlockGrowthInChild(std::size_t(decoded + surface) + bytes.size());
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
    ASSERT_GT(reference, (decoded + surface) / 2) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the drawing failed in the child";
    EXPECT_NE(run.Result.Corner, clNone);
    EXPECT_LT(run.Growth, reference + 24 * MB) << "the decoded picture and one surface: " << reference;
}

} // namespace
} // namespace vgl
