// The GIF and TIFF writers of the image export, read back by ImageMagick.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/rtl/streams.h"
#include "report/export/gif_writer.h"
#include "report/export/tiff_writer.h"
#include "tests/report/export/font_test_support.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::Bytes;
using vgl::test::DataPath;
using vgl::test::ReadFile;

namespace {

// Copies the stream's whole contents, from its start to its size, whatever the stream's position
// is.
Bytes WrittenBytes(TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.GetSize());
}

/// A temporary file holding the bytes, removed with the object.
class TTempFile {
public:
    // mkstemp only reserves a unique name: the file is closed and removed so that the same name,
    // with the suffix added, can be written instead.
    TTempFile(const Bytes& bytes, const std::string& suffix) {
        char name[] = "/tmp/vgl_image_XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        std::remove(name);
        FPath = std::string(name) + suffix;
        FILE* f = std::fopen(FPath.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Deletes the file, so every file the tests write is gone when the test ends.
    ~TTempFile() { std::remove(FPath.c_str()); }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

/// What ImageMagick prints for the file, with its warnings.
std::string Identify(const TTempFile& file, const std::string& format) {
    // Warnings go to standard error, and 2>&1 brings them into the result, so any warning makes an
    // exact comparison fail.
    return test::Shell("identify -format '" + format + "' '" + file.Path() + "' 2>&1");
}

/// The file's pixels as ImageMagick decodes them: red, green, blue per pixel, rows from the top.
Bytes DecodedRGB(const TTempFile& file, const std::string& frame = "") {
    // Writes raw 8-bit RGB beside the file, three bytes per pixel and no header, so it can be
    // compared byte for byte with BitmapRGB.
    const std::string out = file.Path() + ".rgb";
    // A frame such as "[1]" after the path picks one image of a file that holds several.
    test::Shell("/usr/bin/convert '" + file.Path() + frame + "' -depth 8 'rgb:" + out + "' 2>&1");
    Bytes rgb = ReadFile(out);
    std::remove(out.c_str());
    return rgb;
}

/// The bitmap's pixels as red, green, blue.
Bytes BitmapRGB(const TBitmap& bitmap) {
    Bytes rgb;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(GetRValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetBValue(c))});
        }
    return rgb;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    // Little-endian. The top byte is cast first because an int shifted left by 24 overflows once
    // that byte is 128 or more.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

} // namespace

// ---- GIF --------------------------------------------------------------------------------------

TEST(GifWriter, OnePixelFileLayout) {
    TBitmap bitmap(1, 1, pf24bit);
    bitmap.SetPixel(0, 0, RGB(0, 0, 0));
    TMemoryStream stream;
    WriteGIFImage(stream, bitmap);
    EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
    const Bytes b = WrittenBytes(stream);
    // 13 bytes of header and screen descriptor, 256 palette entries of 3 bytes, an 8-byte graphic
    // control block, a 14-byte comment (3 bytes of introduction, 10 characters, 1 terminator), a
    // 10-byte image descriptor and 8 bytes of data and trailer.
    ASSERT_EQ(b.size(), 13u + 768 + 8 + 14 + 10 + 8);
    // The packed byte 0xE7 sets the global colour table flag and a table size field of 7, that is
    // 2^(7+1) = 256 entries; the size is 1 x 1.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 13), (Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xE7, 0, 0}));
    const std::vector<TColor>& palette = bitmap.GetPalette();
    for (std::size_t i = 0; i < 256; ++i) {
        // Palette entries past the bitmap's palette are written as black.
        const TColor c = i < palette.size() ? palette[i] : 0;
        ASSERT_EQ(b[13 + 3 * i], GetRValue(c)) << i;
        ASSERT_EQ(b[14 + 3 * i], GetGValue(c)) << i;
        ASSERT_EQ(b[15 + 3 * i], GetBValue(c)) << i;
    }
    const Bytes tail(b.begin() + 781, b.end());
    // With a minimum code size of 8, the codes are 9 bits: clear (256), index 0 and end (257)
    // packed from the low bit take 27 bits, which gives the 4 bytes 00 01 04 04.
    EXPECT_EQ(tail, (Bytes{0x21, 0xF9, 0x04, 0,    0,    0,    0,    0,                               // graphic control
                           0x21, 0xFE, 10,   'D',  'u',  'd',  'e',  'Z', 'i', 'r', 'a', 'r', 'e', 0, // comment
                           0x2C, 0,    0,    0,    0,    1,    0,    1,   0,   0, // image descriptor
                           0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B}));     // clear, 0, end
    TTempFile file(b, ".gif");
    EXPECT_EQ(Identify(file, "%m %w %h %c"), "GIF 1 1 DudeZirare");
}

TEST(GifWriter, RandomIndexesAndOneColourDecodeToTheirPixels) {
    // Random indexes leave almost every string new, so the codes grow to 12 bits and the table
    // is cleared many times; one colour gives runs that grow the codes slowly.
    std::mt19937 random(42);
    TBitmap noisy(301, 207, pf8bit);
    for (int y = 0; y < noisy.GetHeight(); ++y)
        for (int x = 0; x < noisy.GetWidth(); ++x)
            noisy.ScanLine(y)[x] = std::uint8_t(random());
    TBitmap plain(1700, 1100, pf24bit);
    for (int y = 0; y < plain.GetHeight(); ++y)
        for (int x = 0; x < plain.GetWidth(); ++x)
            plain.SetPixel(x, y, RGB(255, 255, 255));
    for (TBitmap* bitmap : {&noisy, &plain}) {
        TMemoryStream stream;
        WriteGIFImage(stream, *bitmap);
        const Bytes b = WrittenBytes(stream);
        TTempFile file(b, ".gif");
        EXPECT_EQ(Identify(file, "%m %w %h"),
                  "GIF " + std::to_string(bitmap->GetWidth()) + " " + std::to_string(bitmap->GetHeight()));
        // The width is streamed so a failure says which of the two bitmaps it came from.
        EXPECT_TRUE(DecodedRGB(file) == BitmapRGB(*bitmap)) << bitmap->GetWidth();
        // giftext must also parse the whole file and exit with 0.
        EXPECT_EQ(test::Shell("giftext '" + file.Path() + "' >/dev/null 2>&1; echo $?"), "0\n");
    }
}

TEST(GifWriter, RefusesAnEmptyBitmap) {
    TMemoryStream stream;
    TBitmap empty;
    EXPECT_THROW(WriteGIFImage(stream, empty), EInvalidGraphicOperation);
    // Nothing is written before the refusal.
    EXPECT_EQ(stream.GetSize(), 0);
}

// ---- TIFF -------------------------------------------------------------------------------------

namespace {

TBitmap& Fill(TBitmap& bitmap, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            bitmap.SetPixel(x, y, TColor(random() & 0xFFFFFF));
    return bitmap;
}

/// Checks that every directory of the file starts on an even offset; returns their count.
int CountEvenDirectories(const Bytes& b) {
    int count = 0;
    // The header holds the first directory's offset at byte 4; a directory is a 2-byte count, 12
    // bytes per entry, then the next offset. A directory at 8 with 10 entries has its next offset
    // at 8 + 2 + 120 = 130. Zero ends the chain.
    for (std::uint32_t ifd = Le32(b, 4); ifd != 0; ifd = Le32(b, ifd + 2 + 12 * std::size_t(Le16(b, ifd)))) {
        EXPECT_EQ(ifd % 2, 0u);
        // Stops after 16 so that a chain that loops back on itself still ends.
        if (++count > 16)
            break;
    }
    return count;
}

} // namespace

TEST(TiffWriter, SmallRgbImageMatchesTheExpectedFile) {
    TBitmap bitmap(3, 2, pf24bit);
    const TColor pixels[] = {RGB(255, 0, 0), RGB(0, 255, 0),     RGB(0, 0, 255),
                             RGB(0, 0, 0),   RGB(255, 255, 255), RGB(18, 52, 86)};
    for (int i = 0; i < 6; ++i)
        bitmap.SetPixel(i % 3, i / 3, pixels[i]);
    TMemoryStream stream;
    // With a new header the writer returns the offset where this file begins, here 0 in an empty
    // stream.
    EXPECT_EQ(WriteTIFFImage(stream, bitmap, true, 300), 0);
    const Bytes b = WrittenBytes(stream);
    // The stored file pins every byte, so any change in the writer's layout shows up here.
    EXPECT_EQ(b, ReadFile(DataPath("rgb_3x2.tif")));
    EXPECT_EQ(CountEvenDirectories(b), 1);
    TTempFile file(b, ".tif");
    EXPECT_EQ(Identify(file, "%m %w %h %x %y %U %[tiff:software]"), "TIFF 3 2 300 300 PixelsPerInch DudeZirare");
    EXPECT_EQ(DecodedRGB(file), BitmapRGB(bitmap));
}

struct TTiffFormatCase {
    const char* Name;
    TPixelFormat Format;
    int Width;
    const char* Expected; // ImageMagick's "%m %w %h %[bit-depth] %r"
};

class TiffWriterFormat : public ::testing::TestWithParam<TTiffFormatCase> {};

TEST_P(TiffWriterFormat, ReadsBack) {
    const TTiffFormatCase& c = GetParam();
    TBitmap source(c.Width, 5, pf24bit);
    // Seeding with the width gives each row of the table different pixels.
    Fill(source, unsigned(c.Width));
    // The source is reduced to the format before writing, so BitmapRGB reads the same reduced
    // colours that the file must hold.
    source.SetPixelFormat(c.Format);
    TMemoryStream stream;
    WriteTIFFImage(stream, source, true, 96);
    const Bytes b = WrittenBytes(stream);
    EXPECT_EQ(CountEvenDirectories(b), 1);
    TTempFile file(b, ".tif");
    EXPECT_EQ(Identify(file, "%m %w %h %[bit-depth] %r"), c.Expected);
    EXPECT_TRUE(DecodedRGB(file) == BitmapRGB(source));
}

const TTiffFormatCase kTiffFormats[] = {
    {"OneBit", pf1bit, 13, "TIFF 13 5 1 DirectClass Gray "},
    {"FourBits", pf4bit, 7, "TIFF 7 5 8 PseudoClass sRGB "},
    {"EightBits", pf8bit, 9, "TIFF 9 5 8 PseudoClass sRGB "},
    {"TwentyFourBits", pf24bit, 5, "TIFF 5 5 8 DirectClass sRGB "},
    {"ThirtyTwoBits", pf32bit, 6, "TIFF 6 5 8 DirectClass sRGB "},
};
// Each row takes its name from its Name field.
INSTANTIATE_TEST_SUITE_P(PixelFormats, TiffWriterFormat, ::testing::ValuesIn(kTiffFormats), test::RowName());

TEST(TiffWriter, ImagesChainIntoOneFileAndFilesFollowOtherData) {
    TBitmap a(4, 3), b(5, 2), c(3, 3);
    Fill(a, 1), Fill(b, 2), Fill(c, 3);

    // Three images in one file: one header, three directories chained.
    TMemoryStream multi;
    // The returned start of the file is passed to the next two writes, which add a directory to
    // that file instead of writing a new header.
    const std::int64_t start = WriteTIFFImage(multi, a, true, 300);
    WriteTIFFImage(multi, b, false, 300, start);
    WriteTIFFImage(multi, c, false, 300, start);
    const Bytes m = WrittenBytes(multi);
    EXPECT_EQ(CountEvenDirectories(m), 3);
    TTempFile multiFile(m, ".tif");
    EXPECT_EQ(Identify(multiFile, "%w %h;"), "4 3;5 2;3 3;");
    // Frame 1 is the second image, b.
    EXPECT_EQ(DecodedRGB(multiFile, "[1]"), BitmapRGB(b));

    // Two files one after the other in one stream: each counts its offsets from its own header.
    TMemoryStream both;
    const std::int64_t first = WriteTIFFImage(both, a, true, 300);
    const std::int64_t second = WriteTIFFImage(both, c, true, 300);
    EXPECT_EQ(first, 0);
    const Bytes all = WrittenBytes(both);
    // The second write returns where its own header begins, so the stream is split there into two
    // complete files.
    const Bytes one(all.begin(), all.begin() + second), two(all.begin() + second, all.end());
    EXPECT_EQ(CountEvenDirectories(one), 1);
    EXPECT_EQ(CountEvenDirectories(two), 1);
    TTempFile fileOne(one, ".tif"), fileTwo(two, ".tif");
    EXPECT_EQ(DecodedRGB(fileOne), BitmapRGB(a));
    EXPECT_EQ(DecodedRGB(fileTwo), BitmapRGB(c));
}

TEST(TiffWriter, EmptyBitmapAddsNothingAndBadResolutionIsRefused) {
    TMemoryStream stream;
    TBitmap empty;
    // An empty bitmap writes nothing and raises no error, unlike the GIF writer.
    WriteTIFFImage(stream, empty, true, 300);
    EXPECT_EQ(stream.GetSize(), 0);
    TBitmap one(1, 1);
    EXPECT_THROW(WriteTIFFImage(stream, one, true, 0), EInvalidGraphicOperation);
    // Appending with no start offset is refused, like a resolution of 0.
    EXPECT_THROW(WriteTIFFImage(stream, one, false, 300), EInvalidGraphicOperation);
}
