// The BMP forms besides uncompressed rows: run-length data of 8 and 4 bits a pixel, bit fields of
// 16 and 32 bits behind a 40-byte header or inside a V5 one, 16 bits of five bits a colour, and
// top-down rows. Each is read, and drawn, as the same picture in 24 bits; hostile run-length data
// stays within the picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

constexpr int kWidth = 13, kHeight = 7;

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

/// The reference: a 13 x 7 picture of colours whose samples are 0 or 255 (exact in every bit
/// field), no two neighbours alike in most places.
const TBitmap& Reference() {
    static const TBitmap* const bitmap = [] {
        const TColor colours[] = {clBlack, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua, clWhite};
        auto* b = new TBitmap(kWidth, kHeight, pf24bit);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                b->SetPixel(x, y, colours[(x * 3 + y * 5 + x * y) % 8]);
        return b;
    }();
    return *bitmap;
}

/// The reference's file turned into another form by ImageMagick's convert.
std::vector<std::uint8_t> Converted(const std::string& options) {
    const std::vector<std::uint8_t> reference = Reference().SaveToBytes();
    const test::TTempFile in(std::span<const std::uint8_t>(reference), ".bmp"), out(".bmp");
    test::Shell("convert " + in.Quoted() + " " + options + ":" + out.Quoted() + " 2>&1");
    std::ifstream file(out.Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// A V5 file of bit fields turned into a 40-byte header followed by its three masks.
std::vector<std::uint8_t> ShortHeader(const std::vector<std::uint8_t>& v5) {
    std::vector<std::uint8_t> out(v5.begin(), v5.begin() + 14 + 40);
    out.insert(out.end(), v5.begin() + 14 + 40, v5.begin() + 14 + 52);
    const std::uint32_t offBits = Get32(v5, 10);
    out.insert(out.end(), v5.begin() + offBits, v5.end());
    Put32(out, 14, 40);
    Put32(out, 10, 14 + 40 + 12);
    Put32(out, 2, std::uint32_t(out.size()));
    return out;
}

/// The rows of an uncompressed file the other way round, with a negative height.
std::vector<std::uint8_t> TopDown(std::vector<std::uint8_t> bytes) {
    const std::size_t offBits = Get32(bytes, 10), rowBytes = (bytes.size() - offBits) / kHeight;
    const std::vector<std::uint8_t> rows(bytes.begin() + std::ptrdiff_t(offBits), bytes.end());
    for (std::size_t y = 0; y < kHeight; ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t((kHeight - 1 - y) * rowBytes), rowBytes,
                    bytes.begin() + std::ptrdiff_t(offBits + y * rowBytes));
    Put32(bytes, 22, std::uint32_t(-kHeight));
    return bytes;
}

/// A 40-byte header BMP of `bits` (4 or 8) a pixel, `compression`, the reference's colours as its
/// palette, and `data` as its pixels.
std::vector<std::uint8_t> PaletteFile(int width, int height, int bits, std::uint32_t compression,
                                      const std::vector<std::uint8_t>& data) {
    const std::vector<TColor> palette = {clBlack, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua, clWhite};
    std::vector<std::uint8_t> out(14 + 40, 0);
    out[0] = 'B', out[1] = 'M';
    Put32(out, 10, std::uint32_t(14 + 40 + palette.size() * 4));
    Put32(out, 14, 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(height));
    out[26] = 1;
    out[28] = std::uint8_t(bits);
    Put32(out, 30, compression);
    Put32(out, 34, std::uint32_t(data.size()));
    Put32(out, 46, std::uint32_t(palette.size()));
    for (const TColor c : palette)
        out.insert(out.end(), {std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetRValue(c)), 0});
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, 2, std::uint32_t(out.size()));
    return out;
}

/// The palette index of each reference pixel.
int IndexAt(int x, int y) {
    return (x * 3 + y * 5 + x * y) % 8;
}

/// The reference in RLE4, bottom row first: each row as runs of two indexes where the next pixel
/// repeats the one before it, literal runs of three or more elsewhere, then an end of row.
std::vector<std::uint8_t> Rle4() {
    std::vector<std::uint8_t> data;
    for (int y = kHeight - 1; y >= 0; --y) {
        int x = 0;
        while (x < kWidth) {
            const int left = kWidth - x;
            if (left < 3) { // runs of one pixel each
                data.insert(data.end(), {1, std::uint8_t(IndexAt(x, y) << 4)});
                ++x;
                continue;
            }
            const int count = std::min(left, 6);
            data.insert(data.end(), {0, std::uint8_t(count)});
            const std::size_t bytes = std::size_t(count + 1) / 2;
            for (std::size_t i = 0; i < bytes; ++i) {
                const int a = IndexAt(x + int(i) * 2, y),
                          b = x + int(i) * 2 + 1 < x + count ? IndexAt(x + int(i) * 2 + 1, y) : 0;
                data.push_back(std::uint8_t(a << 4 | b));
            }
            if (bytes & 1)
                data.push_back(0);
            x += count;
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return PaletteFile(kWidth, kHeight, 4, 2, data);
}

/// What `bitmap` draws into a canvas of 2 x 3 times its size.
std::vector<TColor> Drawn(const TBitmap& bitmap) {
    TBitmap target(kWidth * 2, kHeight * 3, pf24bit);
    target.Canvas().StretchDraw(Rect(0, 0, kWidth * 2, kHeight * 3), bitmap);
    std::vector<TColor> pixels;
    for (int y = 0; y < target.GetHeight(); ++y)
        for (int x = 0; x < target.GetWidth(); ++x)
            pixels.push_back(target.GetPixel(x, y));
    return pixels;
}

struct TFormCase {
    const char* Name;
    std::function<std::vector<std::uint8_t>()> File;
    int Bits;
    std::uint32_t Compression;
    std::uint32_t HeaderSize;
};

class BmpForm : public ::testing::TestWithParam<TFormCase> {};

TEST_P(BmpForm, ReadsAndDrawsAsTheSamePictureInTwentyFourBits) {
    const TFormCase& c = GetParam();
    const std::vector<std::uint8_t> file = c.File();
    ASSERT_GT(file.size(), 54u) << "no file made";
    // The file is of the form the row names.
    EXPECT_EQ(file[28] | file[29] << 8, c.Bits);
    EXPECT_EQ(Get32(file, 30), c.Compression);
    EXPECT_EQ(Get32(file, 14), c.HeaderSize);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file);
    ASSERT_EQ(bitmap.GetWidth(), kWidth);
    ASSERT_EQ(bitmap.GetHeight(), kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(ColorToRGB(bitmap.GetPixel(x, y)), ColorToRGB(Reference().GetPixel(x, y))) << x << "," << y;
    EXPECT_TRUE(Drawn(bitmap) == Drawn(Reference()));
}

const TFormCase kForms[] = {
    {"Rle8", [] { return Converted("-type palette -compress RLE BMP3"); }, 8, 1, 40},
    {"Rle4", Rle4, 4, 2, 40},
    {"Bitfields565InV5", [] { return Converted("-type truecolor -define bmp:subtype=RGB565 BMP"); }, 16, 3, 124},
    {"Bitfields555InV5", [] { return Converted("-type truecolor -define bmp:subtype=RGB555 BMP"); }, 16, 3, 124},
    {"Bitfields4444WithAlphaInV5", [] { return Converted("-alpha on -define bmp:subtype=ARGB4444 BMP"); }, 16, 3, 124},
    {"Bitfields32WithAlphaInV5", [] { return Converted("-alpha on BMP"); }, 32, 3, 124},
    {"Bitfields565AfterAShortHeader",
     [] { return ShortHeader(Converted("-type truecolor -define bmp:subtype=RGB565 BMP")); }, 16, 3, 40},
    {"Bitfields32AfterAShortHeader", [] { return ShortHeader(Converted("-alpha on BMP")); }, 32, 3, 40},
    {"Rgb555WithoutFields",
     [] {
         std::vector<std::uint8_t> b = ShortHeader(Converted("-type truecolor -define bmp:subtype=RGB555 BMP"));
         Put32(b, 30, 0);
         return b;
     },
     16, 0, 40},
    {"Bitfields565TopDown", [] { return TopDown(Converted("-type truecolor -define bmp:subtype=RGB565 BMP")); }, 16, 3,
     124},
    {"Bitfields32TopDown", [] { return TopDown(Converted("-alpha on BMP")); }, 32, 3, 124},
};
INSTANTIATE_TEST_SUITE_P(Forms, BmpForm, ::testing::ValuesIn(kForms), test::RowName());

// ImageMagick, a reader no one here wrote, reads the hand-made RLE4 file as the reference.
TEST(BmpForms, ImageMagickReadsTheRle4FileAsTheReference) {
    const std::vector<std::uint8_t> file = Rle4();
    const test::TTempFile rle4(std::span<const std::uint8_t>(file), ".bmp");
    const std::vector<std::uint8_t> reference = Reference().SaveToBytes();
    const test::TTempFile expected(std::span<const std::uint8_t>(reference), ".bmp");
    EXPECT_EQ(test::Shell("compare -metric AE " + rle4.Quoted() + " " + expected.Quoted() + " null: 2>&1"), "0");
}

// Run-length data that reaches past its row, past the picture or past the data ends within the
// picture and within its bytes: what lies inside is drawn, nothing else. The file is read from the
// front of a larger buffer whose bytes behind it are runs of colour 4, so that a reader going on
// past the file's end would draw them.
struct THostileRle {
    const char* Name;
    int Bits;
    std::vector<std::uint8_t> Data;
    std::vector<const char*> Rows; // top row first: one letter a pixel, the palette index
};

class BmpHostileRle : public ::testing::TestWithParam<THostileRle> {};

TEST_P(BmpHostileRle, StaysWithinThePicture) {
    const THostileRle& c = GetParam();
    const int width = int(std::strlen(c.Rows[0])), height = int(c.Rows.size());
    std::vector<std::uint8_t> buffer = PaletteFile(width, height, c.Bits, c.Bits == 8 ? 1 : 2, c.Data);
    const std::size_t size = buffer.size();
    buffer.resize(size + 64, 4);
    TBitmap bitmap;
    bitmap.LoadFromBytes(std::span<const std::uint8_t>(buffer).first(size));
    const std::vector<TColor> palette = {clBlack, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua, clWhite};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(bitmap.GetPixel(x, y), palette[std::size_t(c.Rows[std::size_t(y)][x] - '0')])
                << c.Name << " " << x << "," << y;
}

const THostileRle kHostileRle[] = {
    // A run of 200 pixels in a row of 4 ends at the row's end; the next row starts after an end of row.
    {"RunPastTheRow", 8, {200, 1, 0, 0, 2, 2, 0, 1}, {"0000", "2200", "1111"}},
    {"Rle4RunPastTheRow", 4, {255, 0x12, 0, 0, 3, 0x34, 0, 1}, {"0000", "3430", "1212"}},
    // Literal runs past the row's end: the rest of the run is dropped.
    {"LiteralPastTheRow", 8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 1, 7, 0, 1}, {"0000", "7000", "1234"}},
    // Rows past the picture's top: nothing is written there, and the reading stops.
    {"RowsPastThePicture", 8, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4, 0, 0}, {"2222", "1111"}},
    // A move up past the picture ends it; one right past the row's end leaves the row.
    {"MovePastTheTop", 8, {1, 5, 0, 2, 0, 9, 2, 6}, {"0000", "5000"}},
    {"MovePastTheRowEnd", 8, {1, 5, 0, 2, 250, 0, 3, 6, 0, 0, 1, 7}, {"0000", "7000", "5000"}},
    // A literal run the data does not hold keeps the pixels there; so do data without an end.
    {"LiteralCutByTheEndOfData", 8, {0, 9, 1, 2, 3}, {"0000", "1230"}},
    {"Rle4LiteralCutByTheEndOfData", 4, {0, 9, 0x12, 0x34}, {"00000", "12340"}},
    // A literal run of an odd number of bytes whose pad byte the data lacks: its pixels are there.
    {"LiteralWithoutItsPadByte", 8, {0, 3, 1, 2, 3}, {"0000", "1230"}},
    {"Rle4LiteralWithoutItsPadByte", 4, {0, 5, 0x12, 0x34, 0x50}, {"000000", "123450"}},
    {"SecondLiteralWithoutItsPadByte", 8, {0, 3, 1, 2, 3, 0, 0, 0, 0, 3, 5, 6, 7}, {"5670", "1230"}},
    {"NoEndOfPicture", 8, {2, 6}, {"000", "660"}},
    // A move escape cut off by the end of the data.
    {"MoveCutByTheEndOfData", 8, {1, 4, 0, 2, 1}, {"000", "400"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, BmpHostileRle, ::testing::ValuesIn(kHostileRle), test::RowName());

TEST(BmpForms, FormsThatCannotBeAreRefused) {
    TBitmap bitmap;
    // Run-length data of another depth, or top-down.
    EXPECT_THROW(bitmap.LoadFromBytes(PaletteFile(4, 2, 4, 1, {0, 1})), EInvalidGraphic);
    EXPECT_THROW(bitmap.LoadFromBytes(PaletteFile(4, 2, 8, 2, {0, 1})), EInvalidGraphic);
    std::vector<std::uint8_t> topDown = PaletteFile(4, 2, 8, 1, {0, 1});
    Put32(topDown, 22, std::uint32_t(-2));
    EXPECT_THROW(bitmap.LoadFromBytes(topDown), EInvalidGraphic);
    // Bit fields of 8 or 24 bits; a JPEG inside a bitmap.
    EXPECT_THROW(bitmap.LoadFromBytes(PaletteFile(4, 2, 8, 3, std::vector<std::uint8_t>(32))), EInvalidGraphic);
    EXPECT_THROW(bitmap.LoadFromBytes(PaletteFile(4, 2, 8, 4, std::vector<std::uint8_t>(32))), EInvalidGraphic);
    // The masks of bit fields past the data.
    std::vector<std::uint8_t> noMasks = PaletteFile(4, 2, 8, 0, {});
    noMasks.resize(14 + 40);
    noMasks[28] = 16;
    Put32(noMasks, 30, 3);
    EXPECT_THROW(bitmap.LoadFromBytes(noMasks), EInvalidGraphic);
    // Run-length data that declares more than the decode cap.
    std::vector<std::uint8_t> huge = PaletteFile(4, 2, 8, 1, {0, 1});
    Put32(huge, 18, 30000);
    Put32(huge, 22, 30000);
    EXPECT_THROW(bitmap.LoadFromBytes(huge), EInvalidGraphic);
}

} // namespace
} // namespace vgl
