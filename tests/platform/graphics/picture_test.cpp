/*
 * Tests the bitmap, PNG, JPEG and picture classes through their byte forms and their drawing
 * surface. Pattern builds bitmaps in which neighbouring pixels differ. Rows of cases run each
 * check over several pixel formats, drawing orders and spoiled files. A bitmap's pixels may sit in
 * its rows, on its canvas surface, or in a pending fill, so many tests draw one way and then read
 * another to check that both views stay in step. Where the ImageMagick `identify` tool is
 * available, Identify asks it for width, height and depth as an outside check of the written
 * files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/png_image.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// A bitmap whose pixels differ from each other (palette formats use their palette entries).
std::unique_ptr<TBitmap> Pattern(int w, int h, TPixelFormat format) {
    auto result = std::make_unique<TBitmap>(w, h, format);
    TBitmap& bmp = *result;
    // Palette formats index their own palette: 2 entries at 1 bit, 16 at 4 bits, 256 otherwise.
    // For example, on a 4-bit bitmap pixel (2, 1) takes entry (14 + 3) % 16 = 1.
    int entries = format == pf1bit ? 2 : format == pf4bit ? 16 : 256;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The comparison relies on the palette formats coming before 24 and 32 bits in
            // TPixelFormat. True-colour pixels get a colour computed from x and y, so every pixel
            // of a 13-pixel-wide row differs.
            TColor c = format <= pf8bit ? bmp.GetPalette()[std::size_t((x * 7 + y * 3) % entries)]
                                        : RGB(x * 17 % 256, y * 29 % 256, (x + y) * 5 % 256);
            bmp.SetPixel(x, y, c);
        }
    return result;
}

std::string Identify(const std::vector<std::uint8_t>& bytes, const char* ext) {
    // One name per process: ctest runs the tests of this file side by side.
    std::string path = ::testing::TempDir() + "vgl_graphics_identify_" + std::to_string(getpid()) + "." + ext;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // identify prints width, height and depth. Errors go to /dev/null, so a missing tool or a
    // rejected file gives output that fails the comparison.
    std::string command = "identify -format '%w %h %z' " + path + " 2>/dev/null";
    std::string out = test::Shell(command);
    std::remove(path.c_str());
    return out;
}

struct TBmpFormatCase {
    const char* Name;
    TPixelFormat Format;
    int Bits;
};

class BmpFormat : public ::testing::TestWithParam<TBmpFormatCase> {};

TEST_P(BmpFormat, RoundTripIsIdenticalAndIdentifyAgrees) {
    const TBmpFormatCase& c = GetParam();
    auto Pattern13 = Pattern(13, 7, c.Format);
    // At 13 pixels a row, none of the formats fills its row exactly, so each row's padding is
    // written, read back and compared along with the pixels.
    TBitmap& bmp = *Pattern13; // odd width: rows are padded
    std::vector<std::uint8_t> bytes = bmp.SaveToBytes();
    ASSERT_EQ(bytes[0], 'B');
    // In a BMP file, the bits-per-pixel field starts at byte 28 (the 14-byte file header plus 14
    // bytes into the 40-byte info header).
    EXPECT_EQ(bytes[28], c.Bits);
    TBitmap back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(back.GetPixelFormat(), c.Format);
    // Saving the loaded bitmap must give byte-for-byte the file it was loaded from, padding
    // included.
    EXPECT_EQ(back.SaveToBytes(), bytes) << c.Bits;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(back.GetPixel(x, y), bmp.GetPixel(x, y)) << c.Bits << " " << x << "," << y;
    // identify reports depth per channel, so 8, 24 and 32 bits all read as 8, while 1 and 4 bits
    // read as themselves.
    EXPECT_EQ(Identify(bytes, "bmp"), "13 7 " + std::to_string(c.Bits <= 4 ? c.Bits : 8)) << c.Bits;
}

const TBmpFormatCase kBmpFormatCases[] = {
    {"OneBit", pf1bit, 1},           {"FourBits", pf4bit, 4},        {"EightBits", pf8bit, 8},
    {"TwentyFourBits", pf24bit, 24}, {"ThirtyTwoBits", pf32bit, 32},
};
INSTANTIATE_TEST_SUITE_P(Rows, BmpFormat, ::testing::ValuesIn(kBmpFormatCases), test::RowName());

TEST(Bmp, TopDownRowsLoadAsTheirBottomUpForm) {
    for (TPixelFormat format : {pf1bit, pf24bit, pf32bit}) {
        const std::vector<std::uint8_t> bottomUp = Pattern(13, 7, format)->SaveToBytes();
        // The same picture with its rows the other way round and a negative height.
        std::vector<std::uint8_t> topDown = bottomUp;
        // The pixel-data offset is read from bytes 10 and 11 (little-endian), and each row's
        // length is the pixel data divided by its 7 rows.
        const std::size_t offBits = bottomUp[10] | bottomUp[11] << 8, rowBytes = (bottomUp.size() - offBits) / 7;
        // Row y of the top-down copy takes bottom-up row 6 - y, turning the row order over.
        for (std::size_t y = 0; y < 7; ++y)
            std::copy_n(bottomUp.begin() + std::ptrdiff_t(offBits + (6 - y) * rowBytes), rowBytes,
                        topDown.begin() + std::ptrdiff_t(offBits + y * rowBytes));
        const std::int32_t height = -7;
        // Writes -7 over the height field at byte 22; a negative height marks the rows as stored
        // top-down.
        std::memcpy(topDown.data() + 22, &height, 4);
        TBitmap back;
        back.LoadFromBytes(topDown);
        // The loader must turn the rows back, so saving again gives the original bottom-up file
        // exactly.
        EXPECT_EQ(back.SaveToBytes(), bottomUp) << int(format);
    }
}

// A spoiled file of a good 4 x 4 picture is refused with EInvalidGraphic.
struct TSpoiledBmp {
    const char* Name;
    void (*Spoil)(std::vector<std::uint8_t>& b);
};

class BmpBadData : public ::testing::TestWithParam<TSpoiledBmp> {};

TEST_P(BmpBadData, IsRejected) {
    std::vector<std::uint8_t> bad = Pattern(4, 4, pf24bit)->SaveToBytes();
    GetParam().Spoil(bad);
    TBitmap bmp;
    EXPECT_THROW(bmp.LoadFromBytes(bad), EInvalidGraphic);
}

// Each row spoils one thing in a good 4 × 4, 24-bit file. Byte 30 is the compression field, byte
// 28 the bit depth, and byte 21 the top byte of the width. Cutting the file to 20 bytes stops it
// inside the info header.
const TSpoiledBmp kSpoiledBmps[] = {
    {"TruncatedPixels", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 1); }},
    {"NoSignature", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
    {"Compressed", [](std::vector<std::uint8_t>& b) { b[30] = 1; }},
    {"BitsPerPixel7", [](std::vector<std::uint8_t>& b) { b[28] = 7; }},
    {"HugeWidth", [](std::vector<std::uint8_t>& b) { b[21] = 0x7F; }},
    {"HeaderOnly", [](std::vector<std::uint8_t>& b) { b.resize(20); }},
};
INSTANTIATE_TEST_SUITE_P(Rows, BmpBadData, ::testing::ValuesIn(kSpoiledBmps), test::RowName());

TEST(Bmp, CanvasDrawingReachesScanLinesAndBack) {
    TBitmap bmp(8, 2, pf1bit);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 4, 1));
    // The first four pixels are white and the last four keep index 0. Pixels are packed with the
    // leftmost in the high bit, and white is index 1, so the byte is 0xF0.
    EXPECT_EQ(bmp.ScanLine(0)[0], 0xF0);
    // Writing 0x0F to row 1 sets pixels 4 to 7 to index 1. The canvas must then see white at x = 7
    // and black at x = 0.
    bmp.ScanLine(1)[0] = 0x0F;
    EXPECT_EQ(bmp.Canvas().GetPixel(7, 1), clWhite);
    EXPECT_EQ(bmp.Canvas().GetPixel(0, 1), clBlack);
    // Row 2 is past the last row of a 2-row bitmap, so ScanLine throws ERangeError.
    EXPECT_THROW(bmp.ScanLine(2), ERangeError);
}

TEST(Bmp, OneEntryPaletteGivesBlackForTheMissingIndex) {
    TBitmap bmp(8, 1, pf1bit);
    bmp.SetPalette({clRed});
    // 0x7F leaves pixel 0 on index 0 (red) and sets pixels 1 to 7 to index 1, which the one-entry
    // palette lacks, so those pixels read as black.
    bmp.ScanLine(0)[0] = 0x7F;
    EXPECT_EQ(bmp.GetPixel(0, 0), clRed);
    EXPECT_EQ(bmp.GetPixel(1, 0), clBlack);
}

struct TConversionRow {
    std::string Name;
    TPixelFormat From, To;
};

/// Every pair of distinct formats among 1, 4, 8, 24 and 32 bits.
std::vector<TConversionRow> ConversionRows() {
    // Five formats give 5 × 4 = 20 ordered pairs, one row for each direction.
    const std::pair<const char*, TPixelFormat> formats[] = {
        {"Bits1", pf1bit}, {"Bits4", pf4bit}, {"Bits8", pf8bit}, {"Bits24", pf24bit}, {"Bits32", pf32bit}};
    std::vector<TConversionRow> rows;
    for (const auto& [fromName, from] : formats)
        for (const auto& [toName, to] : formats)
            if (from != to)
                rows.push_back({std::string(fromName) + "_To_" + toName, from, to});
    return rows;
}

class PixelFormatConversion : public ::testing::TestWithParam<TConversionRow> {};

// The one-pass conversion against its definition: every pixel's colour set one at a time
// into a new bitmap of the target format (nearest palette entry, opaque alpha for 32 bits).
TEST_P(PixelFormatConversion, GivesWhatSetPixelGives) {
    const TConversionRow& c = GetParam();
    // 37 columns leave row padding in every format, so the byte-for-byte comparison covers the
    // padding too.
    std::unique_ptr<TBitmap> source = Pattern(37, 5, c.From);
    TBitmap expected(37, 5, c.To);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x)
            expected.SetPixel(x, y, source->GetPixel(x, y));
    // The conversion gives opaque alpha when converting to 32 bits, so the expected bitmap has its
    // alpha byte (offset 3 of each 4-byte pixel) forced to 0xFF.
    if (c.To == pf32bit)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 37; ++x)
                expected.ScanLine(y)[x * 4 + 3] = 0xFF;
    source->SetPixelFormat(c.To);
    // The whole saved files are compared, so palette, pixels and padding must all agree.
    EXPECT_EQ(source->SaveToBytes(), expected.SaveToBytes());
}

INSTANTIATE_TEST_SUITE_P(Pictures, PixelFormatConversion, ::testing::ValuesIn(ConversionRows()), test::RowName());

struct TSurfaceFormatRow {
    const char* Name;
    TPixelFormat Format;
};

class BitmapRowsAndSurface : public ::testing::TestWithParam<TSurfaceFormatRow> {};

// A new bitmap reads as black everywhere, drawn on or not; drawing reaches the rows and keeps
// a 32-bit bitmap's alpha bytes; rows written after drawing reach the canvas again.
TEST_P(BitmapRowsAndSurface, StayInStep) {
    const TPixelFormat format = GetParam().Format;
    TBitmap untouched(5, 3, format), drawn(5, 3, format);
    EXPECT_EQ(untouched.GetPixel(4, 2), clBlack);
    // Reading through the canvas before anything is drawn must also give black.
    EXPECT_EQ(drawn.Canvas().GetPixel(4, 2), clBlack);
    drawn.Canvas().Brush().SetColor(clWhite);
    drawn.Canvas().FillRect(Rect(1, 1, 3, 2));
    EXPECT_EQ(drawn.GetPixel(1, 1), clWhite);
    EXPECT_EQ(drawn.GetPixel(0, 0), clBlack);
    // Drawing must not change the saved file's layout, only its pixels.
    EXPECT_EQ(untouched.SaveToBytes().size(), drawn.SaveToBytes().size());
    drawn.SetPixel(0, 0, clWhite);
    // A pixel set in the rows after drawing must show through the canvas again.
    EXPECT_EQ(drawn.Canvas().GetPixel(0, 0), clWhite);
}

const TSurfaceFormatRow kSurfaceFormats[] = {{"Bits8", pf8bit}, {"Bits24", pf24bit}, {"Bits32", pf32bit}};

INSTANTIATE_TEST_SUITE_P(Pictures, BitmapRowsAndSurface, ::testing::ValuesIn(kSurfaceFormats), test::RowName());

class BitmapWholeFill : public ::testing::TestWithParam<TSurfaceFormatRow> {};

// A solid fill of a whole new bitmap gives what the same fill gives through a clip.
TEST_P(BitmapWholeFill, GivesWhatTheSameFillThroughAClipGives) {
    const TPixelFormat format = GetParam().Format;
    TBitmap whole(6, 4, format), clipped(6, 4, format);
    whole.Canvas().Brush().SetColor(RGB(12, 34, 56));
    // The rectangle runs past every edge of the 6 × 4 bitmap. The clipped copy below reaches the
    // same pixels by a different path, and both saved files must match.
    whole.Canvas().FillRect(Rect(-2, -2, 9, 9));
    clipped.Canvas().Brush().SetColor(RGB(12, 34, 56));
    clipped.Canvas().IntersectClipRect(Rect(0, 0, 6, 4));
    clipped.Canvas().FillRect(Rect(-2, -2, 9, 9));
    EXPECT_EQ(whole.SaveToBytes(), clipped.SaveToBytes());
    whole.Canvas().Brush().SetColor(clWhite);
    whole.Canvas().FillRect(Rect(0, 0, 6, 4)); // the surface exists now: an ordinary fill
    EXPECT_EQ(whole.GetPixel(5, 3), clWhite);
}

const TSurfaceFormatRow kWholeFillFormats[] = {{"Bits24", pf24bit}, {"Bits32", pf32bit}};

INSTANTIATE_TEST_SUITE_P(Pictures, BitmapWholeFill, ::testing::ValuesIn(kWholeFillFormats), test::RowName());

TEST(Bitmap, DrawingKeepsTheAlphaBytes) {
    TBitmap alpha(2, 1, pf32bit);
    // Sets the alpha byte of the first pixel by hand. The red fill below must change the colour
    // but leave this byte as it is.
    alpha.ScanLine(0)[3] = 0x40;
    alpha.Canvas().Brush().SetColor(clRed);
    alpha.Canvas().FillRect(Rect(0, 0, 2, 1));
    EXPECT_EQ(alpha.ScanLine(0)[3], 0x40);
    EXPECT_EQ(alpha.GetPixel(0, 0), clRed);
}

struct TFormatRow {
    const char* Name;
    TPixelFormat Format;
    int Width = 13;
};

/// A bitmap drawn on in one of the ways that leave its pixels in a different place: in the
/// rows, on the surface, still to be filled in there, or not made yet.
struct TDrawRow {
    const char* Name;
    void (*Draw)(TBitmap&);
};

/// The name of a (drawing, format) case: both rows' names.
struct DrawAndFormatName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    }
};

void FillRed(TBitmap& b) {
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(Rect(0, 0, 4, 3));
}

struct TResizeRow {
    TDrawRow Draw;
    TColor Kept;
    // The row's name defaults to its drawing's name; it is declared after Draw so that Draw is set
    // first.
    const char* Name = Draw.Name;
};

// Kept is the colour expected at (2, 1) after growing. It stays black only when nothing was drawn;
// each drawing method, whether into the rows or on the surface and whether filled once or twice,
// puts red there.
const TResizeRow kResizeDraws[] = {
    {{"New", [](TBitmap&) {}}, clBlack},
    {{"Rows", [](TBitmap& b) { b.SetPixel(2, 1, clRed); }}, clRed},
    {{"FilledNew", FillRed}, clRed},
    {{"FilledAgain",
      [](TBitmap& b) {
          b.Canvas().Brush().SetColor(clBlue);
          b.Canvas().FillRect(Rect(0, 0, 4, 3));
          FillRed(b);
      }},
     clRed},
    {{"Drawn", [](TBitmap& b) { b.Canvas().SetPixel(2, 1, clRed); }}, clRed},
};

const TFormatRow kResizeFormats[] = {{"Bits8", pf8bit}, {"Bits24", pf24bit}, {"Bits32", pf32bit}};

class BitmapResizing : public ::testing::TestWithParam<std::tuple<TResizeRow, TFormatRow>> {};

// The kept area keeps its pixels wherever they are; new pixels are 0.
TEST_P(BitmapResizing, KeepsThePictureWhereverItIs) {
    const auto& [c, format] = GetParam();
    TBitmap bitmap(4, 3, format.Format);
    c.Draw.Draw(bitmap);
    // Growing from 4 × 3 to 6 × 5 keeps the old area. The new pixel (5, 4) and the first byte of
    // the new row 4 must be zero, whichever way the old pixels were held.
    bitmap.SetSize(6, 5);
    EXPECT_EQ(bitmap.GetPixel(2, 1), c.Kept);
    EXPECT_EQ(bitmap.GetPixel(5, 4), clBlack);
    EXPECT_EQ(bitmap.ScanLine(4)[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BitmapResizing,
                         ::testing::Combine(::testing::ValuesIn(kResizeDraws), ::testing::ValuesIn(kResizeFormats)),
                         DrawAndFormatName());

TEST(Bitmap, ResizingAnEmptyPaletteBitmap) {
    TBitmap empty;
    empty.SetPixelFormat(pf8bit);
    empty.SetSize(3, 2);
    // A bitmap given its size after its pixel format starts at index 0 everywhere, so a pixel
    // reads as palette entry 0.
    EXPECT_EQ(empty.GetPixel(2, 1), empty.GetPalette()[0]);
    // The expected size is 14-byte file header + 40-byte info header + 256 palette entries of 4
    // bytes + 2 rows, each 3 one-byte pixels padded to 4.
    EXPECT_EQ(empty.SaveToBytes().size(), 14 + 40 + 256 * 4 + 2 * 4u);
}

void FillRows(TBitmap& b) {
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.RowBytes(); ++x)
            b.ScanLine(y)[x] = std::uint8_t(x * 37 + y * 91);
}
void DrawPart(TBitmap& b) {
    b.Canvas().Brush().SetColor(clOlive);
    b.Canvas().FillRect(Rect(2, 1, 7, 4));
}
void FillWhole(TBitmap& b) {
    b.Canvas().Brush().SetColor(clSilver);
    b.Canvas().FillRect(Rect(0, 0, 13, 5));
}

const TDrawRow kCopyDraws[] = {
    {"New", [](TBitmap&) {}},
    {"Rows", FillRows},
    {"Drawn",
     [](TBitmap& b) {
         FillRows(b);
         DrawPart(b);
     }},
    {"RowsAfterDrawing",
     [](TBitmap& b) {
         FillRows(b);
         DrawPart(b);
         // Flips a row byte after the surface has been drawn on, so the rows hold the latest
         // change rather than the surface.
         b.ScanLine(2)[5] ^= 0xFF;
     }},
    {"Filled", FillWhole},
    {"RowsFilled",
     [](TBitmap& b) {
         FillRows(b);
         FillWhole(b);
     }},
    {"FilledDrawn",
     [](TBitmap& b) {
         FillWhole(b);
         DrawPart(b);
     }},
};

// 13 pixels leave padding at the end of every row; 12 of 24 or 32 bits leave none.
const TFormatRow kCopyFormats[] = {
    {"Padded1", pf1bit, 13},   {"Padded8", pf8bit, 13},     {"Padded24", pf24bit, 13},
    {"Padded32", pf32bit, 13}, {"Unpadded24", pf24bit, 12}, {"Unpadded32", pf32bit, 12},
};

class BitmapCopy : public ::testing::TestWithParam<std::tuple<TDrawRow, TFormatRow>> {};

// The copy reads back as the original does, every byte of the rows (alpha, padding) alike, and
// the original is left as it was; drawing on the original afterwards does not reach it.
TEST_P(BitmapCopy, HoldsThePictureWhereverTheOriginalHasIt) {
    const auto& [c, format] = GetParam();
    TBitmap original(format.Width, 5, format.Format), twin(format.Width, 5, format.Format);
    // The twin gets the same drawing and is never cloned, so its saved file serves as the expected
    // form of the clone.
    c.Draw(original);
    c.Draw(twin);
    const std::unique_ptr<TGraphic> copy = original.Clone();
    const std::vector<std::uint8_t> expected = twin.SaveToBytes();
    TMemoryStream stream; // the file form written in place, from wherever the copy holds it
    // Writes the file form straight into a memory stream. It must match SaveToBytes byte for byte,
    // wherever the clone holds its pixels.
    copy->SaveToStream(stream);
    EXPECT_TRUE(std::ranges::equal(stream.Bytes(), expected));
    EXPECT_EQ(copy->SaveToBytes(), expected);
    original.Canvas().Brush().SetColor(clRed);
    original.Canvas().FillRect(Rect(0, 0, 3, 3));
    // Drawing on the original after cloning must leave the clone's bytes unchanged.
    EXPECT_EQ(copy->SaveToBytes(), expected);
    // The original's pixel at (4, 4) lies outside the red fill, so it still matches the twin.
    EXPECT_EQ(original.GetPixel(4, 4), twin.GetPixel(4, 4));
}

INSTANTIATE_TEST_SUITE_P(Pictures, BitmapCopy,
                         ::testing::Combine(::testing::ValuesIn(kCopyDraws), ::testing::ValuesIn(kCopyFormats)),
                         DrawAndFormatName());

TEST(Bmp, SavedIntoAStreamAsOneWriteOfItsBytes) {
    // A plain memory stream gets the file form written in place; it must end as one Write of
    // SaveToBytes leaves it (bytes, size, position, capacity) wherever its position is. Other
    // streams, descendants with a Write of their own too, get that Write.
    class TRefusing : public TMemoryStream {
    public:
        std::int64_t Write(const void*, std::int64_t) override { return 0; }
    };
    const auto bitmap = Pattern(9, 7, pf24bit);
    bitmap->Canvas().Brush().SetColor(clTeal);
    bitmap->Canvas().FillRect(Rect(1, 1, 5, 4)); // the picture on the surface
    const std::vector<std::uint8_t> bytes = bitmap->SaveToBytes();
    // Starting positions inside, at the edge of and well past the 100 bytes already written. Both
    // streams must grow, fill and place the position alike, and end with equal capacity.
    for (const std::int64_t start : {0, 5, 40, 300, 0x2100}) {
        TMemoryStream direct, written;
        const std::vector<std::uint8_t> before(100, 0xAB);
        for (TMemoryStream* s : {&direct, &written}) {
            s->WriteBuffer(before);
            s->SetPosition(start);
        }
        bitmap->SaveToStream(direct);
        written.WriteBuffer(bytes);
        EXPECT_TRUE(std::ranges::equal(direct.Bytes(), written.Bytes())) << start;
        EXPECT_EQ(direct.GetPosition(), written.GetPosition()) << start;
        EXPECT_EQ(direct.Capacity(), written.Capacity()) << start;
    }
    TBytesStream other;
    bitmap->SaveToStream(other);
    EXPECT_EQ(other.GetBytes(), bytes);
    TRefusing refusing;
    // A Write that stores nothing must make SaveToStream throw EWriteError and leave the stream
    // empty.
    EXPECT_THROW(bitmap->SaveToStream(refusing), EWriteError);
    EXPECT_EQ(refusing.GetSize(), 0);
    TMemoryStream before;
    // A position before the start of the stream is refused with EWriteError, and nothing is
    // written.
    before.Seek(-1, soBeginning);
    EXPECT_THROW(bitmap->SaveToStream(before), EWriteError);
    EXPECT_EQ(before.GetSize(), 0);
}

TEST(Bitmap, LargestSideCanBeDrawn) {
    // The drawing surfaces take at most MaxGraphicSide pixels on a side.
    TBitmap wide(MaxGraphicSide, 1, pf24bit);
    wide.SetPixel(MaxGraphicSide - 1, 0, clRed);
    TBitmap page(4, 4);
    page.Canvas().Draw(1 - MaxGraphicSide, 0, wide); // its last column lands on the first
    EXPECT_EQ(page.GetPixel(0, 0), clRed);
    EXPECT_THROW(TBitmap(MaxGraphicSide + 1, 1), EInvalidGraphic);
}

struct TJpegRoundTrip {
    const char* Name;
    TJPEGPixelFormat Format;
    int Quality, Tolerance;
};

class JpegRoundTrip : public ::testing::TestWithParam<TJpegRoundTrip> {};

TEST_P(JpegRoundTrip, KeepsSizeAndColoursApproximately) {
    const TJpegRoundTrip& c = GetParam();
    TBitmap source(32, 16, pf24bit);
    source.Canvas().Brush().SetColor(RGB(200, 40, 40));
    source.Canvas().FillRect(Rect(0, 0, 16, 16));
    source.Canvas().Brush().SetColor(RGB(30, 30, 220));
    source.Canvas().FillRect(Rect(16, 0, 32, 16));
    TJPEGImage jpeg;
    jpeg.SetPixelFormat(c.Format);
    jpeg.SetCompressionQuality(c.Quality);
    // The quality is held at most 100; the QualityAbove100 row sets 250.
    EXPECT_LE(jpeg.GetCompressionQuality(), 100);
    jpeg.Assign(source);
    std::vector<std::uint8_t> bytes = jpeg.SaveToBytes();
    ASSERT_TRUE(IsJpegData(bytes));
    TJPEGImage back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(back.GetWidth(), 32);
    EXPECT_EQ(back.GetHeight(), 16);
    EXPECT_EQ(back.GetPixelFormat(), c.Format);
    TBitmap decoded;
    decoded.Assign(back);
    // Decoding gives an 8-bit bitmap for a grey JPEG and a 24-bit one for colour.
    EXPECT_EQ(decoded.GetPixelFormat(), c.Format == jf8Bit ? pf8bit : pf24bit);
    TColor left = decoded.GetPixel(4, 8), right = decoded.GetPixel(28, 8);
    // JPEG is lossy, so each colour is checked within the row's tolerance at points well inside
    // each half, away from the edge between the red and blue halves.
    if (c.Format == jf24Bit) {
        EXPECT_NEAR(GetRValue(left), 200, c.Tolerance);
        EXPECT_NEAR(GetBValue(right), 220, c.Tolerance);
    } else {
        // A grey decode has equal red and blue values.
        EXPECT_EQ(GetRValue(left), GetBValue(left));
        EXPECT_NEAR(GetRValue(left), 86, c.Tolerance); // luma of (200, 40, 40)
    }
    EXPECT_EQ(Identify(bytes, "jpg"), "32 16 8");
}

const TJpegRoundTrip kJpegRoundTrips[] = {
    {"Colour", jf24Bit, 95, 24},
    {"Grey", jf8Bit, 90, 12},
    {"QualityAbove100", jf24Bit, 250, 24},
};
INSTANTIATE_TEST_SUITE_P(Rows, JpegRoundTrip, ::testing::ValuesIn(kJpegRoundTrips), test::RowName());

TEST(Jpeg, JunkIsRefused) {
    TJPEGImage jpeg;
    std::vector<std::uint8_t> junk = {0xFF, 0xD8, 0x00, 0x01, 0x02};
    EXPECT_THROW(jpeg.LoadFromBytes(junk), EInvalidGraphic);
    // A load that fails leaves the image empty.
    EXPECT_TRUE(jpeg.GetEmpty());
}

// Colour with alpha, from a premultiplied bitmap: a half-transparent white pixel and a red one.
std::unique_ptr<TBitmap> HalfWhiteAndRed() {
    auto rgba = std::make_unique<TBitmap>(2, 1, pf32bit);
    // Each pixel is 4 bytes in blue, green, red, alpha order. The first pixel holds 128 in all
    // four, which as premultiplied values is white at half alpha; the second is opaque red.
    const std::uint8_t px[8] = {128, 128, 128, 128, 0, 0, 255, 255};
    std::copy(px, px + 8, rgba->ScanLine(0));
    rgba->SetAlphaFormat(afPremultiplied);
    return rgba;
}

struct TPngCase {
    const char* Name;
    TPngImage (*Make)();
    int ColorType;
    TPngTransparencyMode Mode;
};

class PngRoundTrips : public ::testing::TestWithParam<TPngCase> {};

TEST_P(PngRoundTrips, KeepTheColourTypePixelsAndBytes) {
    const TPngCase& c = GetParam();
    // Each row builds its image its own way, then checks the colour type and transparency mode
    // read back. Pixels, alpha and saved bytes must all survive a save and reload unchanged.
    TPngImage png = c.Make();
    std::vector<std::uint8_t> bytes = png.SaveToBytes();
    ASSERT_TRUE(IsPngData(bytes));
    TPngImage back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(back.ColorType(), c.ColorType);
    EXPECT_EQ(back.TransparencyMode(), c.Mode);
    for (int y = 0; y < png.GetHeight(); ++y)
        for (int x = 0; x < png.GetWidth(); ++x) {
            ASSERT_EQ(back.GetPixelColor(x, y), png.GetPixelColor(x, y)) << x << "," << y;
            ASSERT_EQ(back.GetPixelAlpha(x, y), png.GetPixelAlpha(x, y)) << x << "," << y;
        }
    EXPECT_EQ(back.SaveToBytes(), bytes);
}

const TPngCase kPngCases[] = {
    {"Rgb",
     []() -> TPngImage {
         TPngImage p;
         p.Assign(*Pattern(5, 3, pf24bit));
         return p;
     },
     COLOR_RGB, ptmNone},
    {"Palette4Bit",
     []() -> TPngImage {
         TPngImage p;
         p.Assign(*Pattern(5, 3, pf4bit));
         return p;
     },
     COLOR_PALETTE, ptmNone},
    {"Grey2BitWithKey",
     []() -> TPngImage {
         TPngImage p;
         p.CreateBlank(COLOR_GRAYSCALE, 2, 5, 3);
         p.Scanline(1)[0] = 0xE4; // samples 3 2 1 0
         // A transparent colour on a grey image is stored as a single key, so the whole image is
         // either opaque or fully transparent pixel by pixel (ptmBit).
         p.SetTransparentColor(clWhite);
         return p;
     },
     COLOR_GRAYSCALE, ptmBit},
    {"Rgba",
     []() -> TPngImage {
         TPngImage p;
         p.Assign(*HalfWhiteAndRed());
         return p;
     },
     COLOR_RGBALPHA, ptmPartial},
    {"PaletteWithPartialTRNS",
     []() -> TPngImage {
         TPngImage p;
         p.Assign(*Pattern(5, 3, pf1bit));
         // Gives palette entries 0 and 1 alpha values of 0 and 128, so the palette keeps partial
         // transparency (ptmPartial).
         p.SetPaletteAlpha({0, 128});
         return p;
     },
     COLOR_PALETTE, ptmPartial},
};
INSTANTIATE_TEST_SUITE_P(Rows, PngRoundTrips, ::testing::ValuesIn(kPngCases), test::RowName());

// The premultiplied half-white pixel comes back as straight white with alpha 128.
TEST(Png, APremultipliedPixelReadsStraight) {
    TPngImage p;
    p.Assign(*HalfWhiteAndRed());
    // Loading the premultiplied pixel divides by its alpha: 128 at alpha 128 reads back as 255,
    // that is white.
    EXPECT_EQ(p.GetPixelColor(0, 0), clWhite);
    EXPECT_EQ(p.GetPixelAlpha(0, 0), 128);
    EXPECT_EQ(p.GetPixelColor(1, 0), clRed);
}

TEST(Png, BadDataIsRejected) {
    TPngImage png;
    png.Assign(*Pattern(5, 3, pf24bit));
    std::vector<std::uint8_t> bytes = png.SaveToBytes();
    // Keeps only the first half of the file, so the data ends partway through.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    std::vector<std::uint8_t> crc = bytes;
    // Byte 20 lies in the header chunk's data (8 signature bytes, 4 length bytes and 4 type bytes
    // come first), so the chunk's CRC no longer matches.
    crc[20] ^= 0xFF;
    for (auto* bad : {&cut, &crc}) {
        TPngImage p;
        EXPECT_THROW(p.LoadFromBytes(*bad), EInvalidGraphic);
    }
    TPngImage p;
    // The PNG standard allows no 4-bit depth for RGB, so CreateBlank refuses it.
    EXPECT_THROW(p.CreateBlank(COLOR_RGB, 4, 2, 2), EInvalidGraphic);
}

// A PNG file of a header and an empty data chunk that claims `width` × `height` colour pixels
// with alpha.
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        put32(std::uint32_t(data.size()));
        std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put32(std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    std::vector<std::uint8_t> ihdr;
    // put32 always appends to out, so out and ihdr are swapped for the two calls to make put32
    // fill the header, then swapped back to restore the signature.
    std::swap(out, ihdr);
    put32(width);
    put32(height);
    std::swap(out, ihdr);
    // Bit depth 8 and colour type 6 (RGB with alpha), followed by the default compression, filter
    // and interlace values.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // no bytes, compressed
    chunk("IEND", {});
    return out;
}

TEST(Png, FileTooShortForItsSizeIsRefusedBeforeDecoding) {
    TPngImage png;
    try {
        png.LoadFromBytes(PngHeaderOnly(8192, 8192)); // within the decoded budget; rows would need 256 MB
        FAIL() << "loaded";
    } catch (const EInvalidGraphic& e) {
        // The message shows the size check runs before any rows are allocated.
        EXPECT_EQ(e.Message(), u"PNG error: The image data is too short for the image size");
    }
    // The failed load leaves the image empty.
    EXPECT_TRUE(png.GetEmpty());
}

struct TMagicCase {
    const char* Name;
    std::vector<std::uint8_t> (*Bytes)();
    const char16_t* Class;
};

class PictureLoadsByMagicBytes : public ::testing::TestWithParam<TMagicCase> {};

TEST_P(PictureLoadsByMagicBytes, TheGraphicOfTheFileKind) {
    const TMagicCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.Bytes();
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    // The picture picks a graphic class from the file's opening bytes and fires OnChange once for
    // the whole load.
    picture.LoadFromBytes(bytes);
    ASSERT_NE(picture.GetGraphic(), nullptr);
    EXPECT_EQ(picture.GetGraphic()->ClassName(), c.Class);
    EXPECT_EQ(picture.GetWidth(), 3);
    EXPECT_EQ(changes, 1);
    TPicture copy;
    copy.Assign(picture);
    EXPECT_NE(copy.GetGraphic(), picture.GetGraphic());
    // The copy holds its own graphic, and saving it gives back the loaded file byte for byte.
    EXPECT_EQ(copy.GetGraphic()->SaveToBytes(), bytes);
}

const TMagicCase kMagicCases[] = {
    {"Bmp", [] { return Pattern(3, 2, pf8bit)->SaveToBytes(); }, u"TBitmap"},
    {"Png",
     [] {
         TPngImage png;
         png.Assign(*Pattern(3, 2, pf24bit));
         return png.SaveToBytes();
     },
     u"TPngImage"},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PictureLoadsByMagicBytes, ::testing::ValuesIn(kMagicCases), test::RowName());

TEST(Picture, ReleasingHandsOverTheGraphicWhichNoLongerReportsToIt) {
    TPicture picture;
    picture.SetGraphic(Pattern(3, 2, pf24bit));
    const TGraphic* held = picture.GetGraphic();
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    std::unique_ptr<TGraphic> released = picture.ReleaseGraphic();
    // ReleaseGraphic hands over the very object the picture held, with ownership, and notifies
    // once for the picture's now being empty.
    EXPECT_EQ(released.get(), held);
    EXPECT_EQ(picture.GetGraphic(), nullptr);
    EXPECT_EQ(changes, 1);
    // Changing the released graphic is none of the picture's business any more.
    released->SetWidth(5);
    EXPECT_EQ(changes, 1);
    // Releasing from an empty picture gives null.
    EXPECT_EQ(picture.ReleaseGraphic(), nullptr);
}

TEST(Picture, UnknownBytesAndForeignAssignsAreRefused) {
    TPicture picture;
    std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    // Bytes that start like no known format are refused rather than loaded as anything.
    EXPECT_THROW(picture.LoadFromBytes(text), EInvalidGraphic);
    TJPEGImage jpeg;
    // A JPEG does not convert from a PNG, so the assign is refused with EConvertError.
    EXPECT_THROW(jpeg.Assign(TPngImage()), EConvertError);
}

} // namespace
} // namespace vgl
