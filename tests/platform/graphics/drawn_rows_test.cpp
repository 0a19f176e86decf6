// The rows a picture is drawn from (TDrawnRows) and the samples a nearest-pixel stretch takes
// (NearestStretchSamples) make the pixels the canvas draws, for every picture class and form; a
// large JPEG read keeps no decoded copy yet draws as one; JPEGs of the same bytes share one file
// and decoded copy, on any thread; an icon's PNG image draws as its bitmap form.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/png_image.h"
#include "tests/support/icon_file.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A picture of `colorType` whose samples and alpha change from pixel to pixel.
std::unique_ptr<TPngImage> PngPattern(int colorType, int width, int height) {
    auto png = std::make_unique<TPngImage>();
    png->CreateBlank(colorType, 8, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = png->Scanline(y);
        for (int i = 0; i < png->RowBytes(); ++i)
            row[i] = std::uint8_t(i * 29 + y * 13);
        if (std::uint8_t* alpha = png->AlphaScanline(y))
            for (int x = 0; x < width; ++x)
                alpha[x] = x == 0 ? 0 : x == 1 ? 255 : std::uint8_t(x * 23 + y * 7);
    }
    return png;
}

std::unique_ptr<TBitmap> BitmapPattern(TPixelFormat format, int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    const int entries = format == pf1bit ? 2 : format == pf4bit ? 16 : 256;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixel(x, y,
                             format <= pf8bit ? bitmap->GetPalette()[std::size_t((x * 5 + y * 3) % entries)]
                                              : RGB(x * 41 % 256, y * 17 % 256, (x * y) % 256));
    return bitmap;
}

/// The canvas's pixels of `graphic` stretched into `dest` on a bitmap filled with `under`.
std::vector<TColor> Drawn(const TGraphic& graphic, const TRect& dest, TColor under, int side) {
    TBitmap target(side, side, pf24bit);
    target.Canvas().Brush().SetColor(under);
    target.Canvas().FillRect(Rect(0, 0, side, side));
    target.Canvas().StretchDraw(dest, graphic);
    std::vector<TColor> pixels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels.push_back(ColorToRGB(target.GetPixel(x, y)));
    return pixels;
}

/// The same pixels made from the picture's rows, laid over `under` as the rows' words say.
std::vector<TColor> FromRows(const TGraphic& graphic, const TRect& dest, TColor under, int side) {
    const TColor u = ColorToRGB(under);
    std::vector<TColor> pixels(std::size_t(side) * std::size_t(side), u);
    const TRect visible = IntersectRect(dest, Rect(0, 0, side, side));
    std::vector<int> columns, rows;
    EXPECT_TRUE(NearestStretchSamples(dest, graphic.GetWidth(), graphic.GetHeight(), visible, columns, rows));
    const std::unique_ptr<TDrawnRows> source = graphic.DrawnRows();
    EXPECT_NE(source, nullptr);
    if (!source || columns.empty())
        return pixels;
    std::vector<std::uint32_t> words(std::size_t(graphic.GetWidth()));
    const auto over = [](std::uint32_t colour, std::uint32_t below, std::uint32_t a) {
        const std::uint32_t t = below * (255 - a) + 0x80;
        return std::min<std::uint32_t>(255, colour + ((t + (t >> 8)) >> 8));
    };
    for (int y = visible.Top; y < visible.Bottom; ++y) {
        source->Row(rows[std::size_t(y - visible.Top)], words.data());
        for (int x = visible.Left; x < visible.Right; ++x) {
            const std::uint32_t w = words[std::size_t(columns[std::size_t(x - visible.Left)])], a = w >> 24;
            pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)] =
                RGB(over((w >> 16) & 0xFF, GetRValue(u), a), over((w >> 8) & 0xFF, GetGValue(u), a),
                    over(w & 0xFF, GetBValue(u), a));
        }
    }
    return pixels;
}

struct TRowsCase {
    const char* Name;
    std::function<std::unique_ptr<TGraphic>()> Picture;
};

class DrawnRows : public ::testing::TestWithParam<TRowsCase> {};

// Shrunk, enlarged, unevenly, at its own size, and reaching past the target's corner.
TEST_P(DrawnRows, MakeThePixelsTheCanvasDraws) {
    const std::unique_ptr<TGraphic> picture = GetParam().Picture();
    ASSERT_EQ(picture->GetWidth(), 23);
    for (const TRect& dest :
         {Rect(3, 2, 13, 9), Rect(1, 4, 60, 33), Rect(0, 0, 23, 17), Rect(5, 5, 49, 20), Rect(-7, 30, 40, 90)})
        for (const TColor under : {clWhite, RGB(20, 200, 90)})
            EXPECT_TRUE(FromRows(*picture, dest, under, 64) == Drawn(*picture, dest, under, 64))
                << dest.Left << "," << dest.Top << "," << dest.Right << "," << dest.Bottom;
}

const TRowsCase kRowsCases[] = {
    {"PngOpaque", [] { return PngPattern(COLOR_RGB, 23, 17); }},
    {"PngWithAlpha", [] { return PngPattern(COLOR_RGBALPHA, 23, 17); }},
    {"PngWithAKey",
     [] {
         auto png = PngPattern(COLOR_RGB, 23, 17);
         png->SetTransparentColor(png->GetPixelColor(4, 4));
         return png;
     }},
    {"Bitmap1", [] { return BitmapPattern(pf1bit, 23, 17); }},
    {"Bitmap8", [] { return BitmapPattern(pf8bit, 23, 17); }},
    {"Bitmap24", [] { return BitmapPattern(pf24bit, 23, 17); }},
    {"Bitmap32WithAlpha",
     [] {
         auto bitmap = BitmapPattern(pf32bit, 23, 17);
         for (int y = 0; y < 17; ++y)
             for (int x = 0; x < 23; ++x)
                 bitmap->ScanLine(y)[x * 4 + 3] = std::uint8_t(x * 11 + y);
         bitmap->SetAlphaFormat(afDefined);
         return bitmap;
     }},
    {"BitmapWithATransparentColour",
     [] {
         auto bitmap = BitmapPattern(pf4bit, 23, 17);
         bitmap->SetTransparent(true);
         return bitmap;
     }},
    {"Jpeg",
     [] {
         auto jpeg = std::make_unique<TJPEGImage>();
         jpeg->Assign(*BitmapPattern(pf24bit, 23, 17));
         return jpeg;
     }},
    {"IconOfAPng",
     [] {
         const std::vector<std::uint8_t> png = PngPattern(COLOR_RGBALPHA, 23, 17)->SaveToBytes();
         auto icon = std::make_unique<TIcon>();
         icon->LoadFromBytes(test::SingleImageIconFile(png, 23, 17));
         return icon;
     }},
};
INSTANTIATE_TEST_SUITE_P(Classes, DrawnRows, ::testing::ValuesIn(kRowsCases), test::RowName());

// An icon keeps a PNG image as the PNG: it draws as the bitmap form it gives when asked (what it
// kept before), and a recording canvas records that bitmap form.
TEST(DrawnRowsIcon, APngImageDrawsAsItsBitmapForm) {
    const std::unique_ptr<TGraphic> icon = kRowsCases[9].Picture();
    const TBitmap* form = dynamic_cast<const TIcon&>(*icon).Image();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetAlphaFormat(), afDefined);
    for (const TRect& dest : {Rect(0, 0, 23, 17), Rect(2, 3, 50, 21)})
        EXPECT_TRUE(Drawn(*icon, dest, clTeal, 64) == Drawn(*form, dest, clTeal, 64));
    TMetafile metafile(23, 17);
    {
        TMetafileCanvas canvas(metafile);
        icon->Draw(canvas, Rect(0, 0, 23, 17));
    }
    ASSERT_EQ(metafile.Records().size(), 1u);
    ASSERT_NE(metafile.Records()[0].Bitmap, nullptr);
    EXPECT_EQ(metafile.Records()[0].Bitmap->GetPixelFormat(), pf32bit);
}

// A JPEG of more than 4 M pixels is decoded whole when read, so that damaged data fails there,
// but keeps no decoded pixels: its first drawing takes rows decoded from its file as it reads
// them, the second rows of a decoded copy it then keeps; both draw as a decoded copy draws, in
// colour and in grey.
TEST(DrawnRowsJpeg, ALargePictureReadDrawsAsItsDecodedCopy) {
    for (const TJPEGPixelFormat format : {jf24Bit, jf8Bit}) {
        TJPEGImage source;
        source.SetPixelFormat(format);
        const int width = 2304, height = 2048;
        std::vector<std::uint8_t> row(std::size_t(width) * 4);
        source.AssignBgrxRows(width, height, [&](int y) -> const std::uint8_t* {
            for (int x = 0; x < width; ++x) {
                row[std::size_t(x) * 4] = std::uint8_t(x / 9);
                row[std::size_t(x) * 4 + 1] = std::uint8_t(y / 8);
                row[std::size_t(x) * 4 + 2] = std::uint8_t((x ^ y) & 0xFF);
            }
            return row.data();
        });
        const std::vector<std::uint8_t> file = source.SaveToBytes();
        source.Assign(TBitmap()); // the file is read anew below
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(file);
        EXPECT_EQ(jpeg.GetWidth(), width);
        EXPECT_EQ(jpeg.GetHeight(), height);
        const std::unique_ptr<TDrawnRows> streamed = jpeg.DrawnRows(), kept = jpeg.DrawnRows();
        TBitmap decoded;
        ASSERT_TRUE(jpeg.AssignTo(decoded));
        EXPECT_EQ(decoded.GetPixelFormat(), format == jf8Bit ? pf8bit : pf24bit);
        TJPEGImage fresh;
        fresh.LoadFromBytes(file);
        const TRect dest = Rect(-100, -50, 500, 300);
        EXPECT_TRUE(Drawn(fresh, dest, clWhite, 256) == Drawn(decoded, dest, clWhite, 256)) << format;
        // The rows from the file and from the kept copy, asked for out of order, are the decoded rows.
        const std::unique_ptr<TDrawnRows> decodedRows = decoded.DrawnRows();
        std::vector<std::uint32_t> a(static_cast<std::size_t>(width)), b(static_cast<std::size_t>(width)),
            c(static_cast<std::size_t>(width));
        for (const int y : {5, 6, 2047, 3, 1000}) {
            streamed->Row(y, a.data());
            kept->Row(y, b.data());
            decodedRows->Row(y, c.data());
            EXPECT_TRUE(a == c) << format << " " << y;
            EXPECT_TRUE(b == c) << format << " " << y;
        }
        // Scan data cut off half-way fails the read.
        TJPEGImage cut;
        EXPECT_THROW(cut.LoadFromBytes(std::span<const std::uint8_t>(file.data(), file.size() / 2)), EInvalidGraphic);
        EXPECT_TRUE(cut.GetEmpty());
    }
}

/// A colour JPEG of `width` x `height` whose pixels change from place to place, differing with `seed`.
std::vector<std::uint8_t> PatternJpeg(int width, int height, int seed = 0) {
    TJPEGImage jpeg;
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    jpeg.AssignBgrxRows(width, height, [&](int y) -> const std::uint8_t* {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 4] = std::uint8_t(x / 7 + seed);
            row[std::size_t(x) * 4 + 1] = std::uint8_t(y / 5);
            row[std::size_t(x) * 4 + 2] = std::uint8_t((x * 3) ^ y);
        }
        return row.data();
    });
    return jpeg.SaveToBytes();
}

// Pictures read from the same bytes, and copies, share the file and one decoded copy: a change of
// one (its resolution) leaves the others as they were, and pictures on eight threads at once,
// each read, drawn, copied into a bitmap and drawn from its rows three times, all give what one
// picture read alone gives, small or large.
TEST(DrawnRowsJpeg, PicturesOfTheSameBytesShareOneFile) {
    for (const auto& [width, height] : {std::pair{61, 47}, std::pair{2304, 2048}}) {
        const std::vector<std::uint8_t> file = PatternJpeg(width, height);
        TJPEGImage a, b, c;
        a.LoadFromBytes(file);
        b.LoadFromBytes(file);
        c.Assign(a);
        b.SetResolution(300);
        EXPECT_EQ(a.SaveToBytes(), file);
        EXPECT_EQ(c.SaveToBytes(), file);
        std::vector<std::uint8_t> dense = file;
        dense[13] = 1; // dots per inch, 300 both ways
        dense[14] = dense[16] = 1;
        dense[15] = dense[17] = 44;
        EXPECT_EQ(b.SaveToBytes(), dense);
        TBitmap fromA, fromB;
        ASSERT_TRUE(a.AssignTo(fromA));
        ASSERT_TRUE(b.AssignTo(fromB));
        EXPECT_EQ(fromA.SaveToBytes(), fromB.SaveToBytes());

        const TRect dest = Rect(-7, 3, 200, 150);
        const std::vector<TColor> drawn = Drawn(fromA, dest, clWhite, 160);
        const std::vector<std::uint8_t> decoded = fromA.SaveToBytes();
        a.Assign(TBitmap()), b.Assign(TBitmap()), c.Assign(TBitmap()); // read anew on the threads
        constexpr int kThreads = 8;
        std::vector<int> faults(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                TJPEGImage jpeg;
                jpeg.LoadFromBytes(file);
                for (int round = 0; round < 3; ++round) {
                    TBitmap bitmap;
                    jpeg.AssignTo(bitmap);
                    faults[std::size_t(t)] += Drawn(jpeg, dest, clWhite, 160) != drawn;
                    faults[std::size_t(t)] += FromRows(jpeg, dest, clWhite, 160) != drawn;
                    faults[std::size_t(t)] += bitmap.SaveToBytes() != decoded;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(faults, std::vector<int>(kThreads, 0)) << width << " x " << height;
    }
}

} // namespace
} // namespace vgl
