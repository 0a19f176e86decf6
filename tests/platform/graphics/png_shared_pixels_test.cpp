// Copies of a PNG picture share its pixels until one writes, a link made of a picture gives it
// again as decoding its saved file form would, for as long as the pixels last unchanged, and
// saving a large picture costs no copy of its pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/png_image.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

/// A picture of `colorType` at 8 bits a sample whose samples and alpha change from pixel to pixel.
TPngImage Pattern(int colorType, int width = 7, int height = 5) {
    TPngImage png;
    png.CreateBlank(colorType, 8, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = png.Scanline(y);
        for (int i = 0; i < png.RowBytes(); ++i)
            row[i] = std::uint8_t(i * 37 + y * 11);
        if (std::uint8_t* alpha = png.AlphaScanline(y))
            for (int x = 0; x < width; ++x)
                alpha[x] = std::uint8_t(x * 40 + y * 3);
    }
    if (colorType == COLOR_PALETTE) {
        std::vector<TColor> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(RGB(i, 255 - i, i / 2));
        png.SetPalette(palette);
    }
    return png;
}

struct TLinkCase {
    const char* Name;
    std::function<TPngImage()> Make;
};

class PngLink : public ::testing::TestWithParam<TLinkCase> {};

// What the link gives is what decoding the saved file gives, in every property a reader sees.
TEST_P(PngLink, GivesThePictureAsItsFileDecodes) {
    const TPngImage png = GetParam().Make();
    const std::unique_ptr<TGraphicLink> link = png.Link();
    ASSERT_NE(link, nullptr);
    const std::unique_ptr<TGraphic> locked = link->Lock();
    ASSERT_NE(locked, nullptr);
    const auto& held = dynamic_cast<const TPngImage&>(*locked);
    TPngImage decoded;
    decoded.LoadFromBytes(png.SaveToBytes());
    EXPECT_EQ(locked->ClassName(), decoded.ClassName());
    EXPECT_EQ(held.GetWidth(), decoded.GetWidth());
    EXPECT_EQ(held.GetHeight(), decoded.GetHeight());
    EXPECT_EQ(held.ColorType(), decoded.ColorType());
    EXPECT_EQ(held.BitDepth(), decoded.BitDepth());
    EXPECT_EQ(held.RowBytes(), decoded.RowBytes());
    EXPECT_EQ(held.GetTransparent(), decoded.GetTransparent());
    EXPECT_EQ(held.TransparencyMode(), decoded.TransparencyMode());
    EXPECT_EQ(held.GetTransparentColor(), decoded.GetTransparentColor());
    EXPECT_EQ(held.GetPalette(), decoded.GetPalette());
    EXPECT_EQ(held.GetPaletteAlpha(), decoded.GetPaletteAlpha());
    for (int y = 0; y < decoded.GetHeight(); ++y)
        for (int x = 0; x < decoded.GetWidth(); ++x) {
            ASSERT_EQ(held.GetPixelColor(x, y), decoded.GetPixelColor(x, y)) << x << "," << y;
            ASSERT_EQ(held.GetPixelAlpha(x, y), decoded.GetPixelAlpha(x, y)) << x << "," << y;
        }
    EXPECT_EQ(held.SaveToBytes(), decoded.SaveToBytes());
    // The pixels are the picture's own, not a copy.
    EXPECT_EQ(static_cast<const TPngImage&>(held).Scanline(0), png.Scanline(0));
}

const TLinkCase kLinkCases[] = {
    {"Colour", [] { return Pattern(COLOR_RGB); }},
    {"ColourWithAlpha", [] { return Pattern(COLOR_RGBALPHA); }},
    {"Grey", [] { return Pattern(COLOR_GRAYSCALE); }},
    {"GreyWithAlpha", [] { return Pattern(COLOR_GRAYSCALEALPHA); }},
    {"Palette", [] { return Pattern(COLOR_PALETTE); }},
    {"PaletteWithTransparencyEntries",
     [] {
         TPngImage png = Pattern(COLOR_PALETTE);
         png.SetPaletteAlpha({0, 128, 255, 7});
         return png;
     }},
    {"ColourWithAKey",
     [] {
         TPngImage png = Pattern(COLOR_RGB);
         png.SetTransparentColor(png.GetPixelColor(2, 1));
         return png;
     }},
    {"GreyWithAKey",
     [] {
         TPngImage png = Pattern(COLOR_GRAYSCALE);
         png.SetTransparentColor(png.GetPixelColor(3, 3));
         return png;
     }},
    {"AlphaTakenOut",
     [] {
         TPngImage png = Pattern(COLOR_RGBALPHA);
         png.SetTransparentColor(clWhite); // the alpha goes, a key comes
         return png;
     }},
    {"AlphaMadeOpaque",
     [] {
         TPngImage png = Pattern(COLOR_RGB);
         png.CreateAlpha();
         return png;
     }},
    {"MarkedTransparent",
     [] {
         TPngImage png = Pattern(COLOR_RGBALPHA);
         png.SetTransparent(true); // a flag the file does not keep
         return png;
     }},
    {"FromAPremultipliedBitmap",
     [] {
         TBitmap bitmap(3, 2, pf32bit);
         for (int y = 0; y < 2; ++y)
             for (int x = 0; x < 12; ++x)
                 bitmap.ScanLine(y)[x] = std::uint8_t(x * 20 + y);
         bitmap.SetAlphaFormat(afPremultiplied);
         TPngImage png;
         png.Assign(bitmap);
         return png;
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, PngLink, ::testing::ValuesIn(kLinkCases), test::RowName());

// The link gives nothing once the pixels it was made of are gone or written, and keeps nothing
// alive; a copy sharing them keeps them; a change beside the pixels leaves the picture it gives
// as it was linked.
TEST(PngLink, LastsWhileThePixelsLastUnchanged) {
    auto png = std::make_unique<TPngImage>(Pattern(COLOR_RGB));
    std::unique_ptr<TGraphicLink> link = png->Link();
    const std::unique_ptr<TGraphic> copy = png->Clone();
    png->SetTransparentColor(clRed);
    std::unique_ptr<TGraphic> locked = link->Lock();
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(dynamic_cast<const TPngImage&>(*locked).TransparencyMode(), ptmNone);
    png.reset();
    EXPECT_NE(link->Lock(), nullptr); // the copy holds the pixels

    TPngImage written = Pattern(COLOR_RGBALPHA);
    link = written.Link();
    written.Scanline(2)[1] ^= 0xFF;
    EXPECT_EQ(link->Lock(), nullptr);
    link = written.Link();
    written.AlphaScanline(0)[0] ^= 0xFF;
    EXPECT_EQ(link->Lock(), nullptr);
    link = written.Link();
    written.CreateBlank(COLOR_RGB, 8, 2, 2);
    EXPECT_EQ(link->Lock(), nullptr);

    TPngImage packed;
    packed.CreateBlank(COLOR_GRAYSCALE, 2, 5, 3);
    EXPECT_EQ(packed.Link(), nullptr); // bits past a row's end are not in the file
}

// A copy shares the pixels; the first write to either gives it its own, the other unchanged.
TEST(PngCopies, ShareThePixelsUntilOneWrites) {
    TPngImage png = Pattern(COLOR_RGBALPHA);
    const std::unique_ptr<TGraphic> clone = png.Clone();
    auto& copy = dynamic_cast<TPngImage&>(*clone);
    EXPECT_EQ(static_cast<const TPngImage&>(copy).Scanline(1), static_cast<const TPngImage&>(png).Scanline(1));
    const TColor before = png.GetPixelColor(1, 1);
    copy.Scanline(1)[3] ^= 0xFF;
    EXPECT_NE(copy.GetPixelColor(1, 1), before);
    EXPECT_EQ(png.GetPixelColor(1, 1), before);
    const std::uint8_t alpha = png.GetPixelAlpha(2, 2);
    png.AlphaScanline(2)[2] ^= 0xFF;
    EXPECT_EQ(copy.GetPixelAlpha(2, 2), alpha);
}

// Saving a picture of 64 kMiB of pixels writes it row by row: the colour and alpha of a row are
// joined as it is written, never the whole picture at once (a copy of its size, 64 kMiB more, once).
TEST(PngSave, ALargePictureIsWrittenWithoutACopyOfItsPixels) {
    TPngImage png;
    png.CreateBlank(COLOR_RGBALPHA, 8, 4096, 4096);
    const auto saved =
        test::RunInChild<std::int64_t>([&](std::int64_t& size) { size = std::int64_t(png.SaveToBytes().size()); });
    ASSERT_GE(saved.Growth, 0) << "the save failed in the child";
    EXPECT_GT(saved.Result, 0);
    EXPECT_LT(saved.Growth, 8 * kMiB + test::SanitizerQuarantineBytes);
}

} // namespace
} // namespace vgl
