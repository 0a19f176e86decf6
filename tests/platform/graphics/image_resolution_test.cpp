// The resolution that BMP and JPEG files declare: the fields written, the pixels untouched, and
// ImageMagick's reading of it.

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::Bytes;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
unsigned Be16(const Bytes& b, std::size_t at) {
    return unsigned(b[at]) << 8 | b[at + 1];
}

/// A small picture with something on it, in the given pixel format.
std::unique_ptr<TBitmap> Picture(TPixelFormat format) {
    auto bitmap = std::make_unique<TBitmap>(37, 21, pf24bit);
    bitmap->Canvas().Brush().SetColor(clWhite);
    bitmap->Canvas().FillRect(TRect{0, 0, 37, 21});
    bitmap->Canvas().Brush().SetColor(clRed);
    bitmap->Canvas().FillRect(TRect{5, 3, 20, 15});
    bitmap->SetPixelFormat(format);
    return bitmap;
}

/// The bytes with [from, to) blanked.
Bytes Without(Bytes bytes, std::size_t from, std::size_t to) {
    std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), 0);
    return bytes;
}

struct TResolutionCase {
    const char* Name;
    TPixelFormat Format;
    int DotsPerInch;
    std::uint32_t PelsPerMetre;
    friend void PrintTo(const TResolutionCase& c, std::ostream* os) { *os << c.Name; }
};

class BmpResolution : public ::testing::TestWithParam<TResolutionCase> {};

// The information header's two pels-per-metre fields (bytes 38 to 45) carry the resolution,
// rounded; nothing else of the file changes.
TEST_P(BmpResolution, FillsThePelsPerMetreOnly) {
    const TResolutionCase& c = GetParam();
    auto bitmap = Picture(c.Format);
    const Bytes plain = bitmap->SaveToBytes();
    bitmap->SetResolution(c.DotsPerInch);
    EXPECT_EQ(bitmap->GetResolution(), c.DotsPerInch);
    for (const Bytes& file : {bitmap->SaveToBytes(), [&] {
                                  TMemoryStream stream; // the other writing road
                                  bitmap->SaveToStream(stream);
                                  return Bytes(stream.Memory(), stream.Memory() + stream.GetSize());
                              }()}) {
        ASSERT_EQ(file.size(), plain.size());
        EXPECT_EQ(Le32(file, 38), c.PelsPerMetre);
        EXPECT_EQ(Le32(file, 42), c.PelsPerMetre);
        EXPECT_EQ(Without(file, 38, 46), Without(plain, 38, 46));
    }
    EXPECT_EQ(Le32(plain, 38), 0u); // none declared by default
    // A copy is a picture of its own, without the declaration.
    TBitmap copy;
    copy.Assign(*bitmap);
    EXPECT_EQ(copy.GetResolution(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpResolution,
                         ::testing::Values(TResolutionCase{"None", pf24bit, 0, 0},
                                           TResolutionCase{"Label", pf24bit, 300, 11811},
                                           TResolutionCase{"Screen", pf24bit, 96, 3780},
                                           TResolutionCase{"Palette", pf8bit, 300, 11811},
                                           TResolutionCase{"OneBit", pf1bit, 203, 7992},
                                           TResolutionCase{"Largest", pf32bit, 65535, 2580118}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageResolution, OutOfRangeIsRefused) {
    TBitmap bitmap(2, 2);
    TJPEGImage jpeg;
    for (int wrong : {-1, 65536}) {
        EXPECT_THROW(bitmap.SetResolution(wrong), ERangeError) << wrong;
        EXPECT_THROW(jpeg.SetResolution(wrong), ERangeError) << wrong;
    }
    EXPECT_EQ(bitmap.GetResolution(), 0);
    EXPECT_EQ(jpeg.GetResolution(), 0);
}

// The JFIF segment says dots per inch (unit 1) with the resolution both ways, whether it is set
// before the encoding or after it; the rest of the file is the encoder's.
TEST(ImageResolution, JpegDeclaresDotsPerInch) {
    const auto bitmap = Picture(pf24bit);
    TJPEGImage plain;
    plain.Assign(*bitmap);
    const Bytes before = plain.SaveToBytes();
    ASSERT_GE(before.size(), 18u);
    ASSERT_EQ(std::memcmp(before.data() + 6, "JFIF", 5), 0);
    EXPECT_EQ(before[13], 0); // the encoder's own: no unit, 1:1
    EXPECT_EQ(Be16(before, 14), 1u);

    TJPEGImage early;
    early.SetResolution(300);
    early.Assign(*bitmap);
    TJPEGImage late;
    late.Assign(*bitmap);
    late.SetResolution(300);
    for (const TJPEGImage* jpeg : {&early, &late}) {
        const Bytes file = jpeg->SaveToBytes();
        ASSERT_EQ(file.size(), before.size());
        EXPECT_EQ(file[13], 1);
        EXPECT_EQ(Be16(file, 14), 300u);
        EXPECT_EQ(Be16(file, 16), 300u);
        EXPECT_EQ(Without(file, 13, 18), Without(before, 13, 18));
    }
    TJPEGImage copy;
    copy.Assign(late);
    EXPECT_EQ(copy.GetResolution(), 300);
    EXPECT_EQ(copy.SaveToBytes(), late.SaveToBytes());
}

struct TReaderRow {
    const char* Name;
    const char* Suffix;
    /// The file of `bitmap` as it stands: a BMP, or a JPEG of it at the bitmap's resolution.
    Bytes (*File)(const TBitmap& bitmap);
};

class ImageResolutionReaders : public ::testing::TestWithParam<TReaderRow> {};

// What readers take from it: ImageMagick reads 300 dots per inch from the file and decodes the
// same pixels as from the file without it.
TEST_P(ImageResolutionReaders, TakeTheDeclaredResolution) {
    const TReaderRow& c = GetParam();
    const auto bitmap = Picture(pf24bit);
    const Bytes plain = c.File(*bitmap);
    bitmap->SetResolution(300);
    const Bytes declared = c.File(*bitmap);
    const std::string a = test::WriteTempFile("_resolution_plain.", c.Suffix, plain);
    const std::string b = test::WriteTempFile("_resolution_300.", c.Suffix, declared);
    EXPECT_EQ(test::Shell("identify -units PixelsPerInch -format '%x %y' '" + b + "' 2>&1"), "300 300");
    EXPECT_EQ(test::Shell("compare -metric AE '" + a + "' '" + b + "' null: 2>&1"), "0");
    std::remove(a.c_str());
    std::remove(b.c_str());
}

const TReaderRow kReaders[] = {
    {"Bmp", "bmp", [](const TBitmap& bitmap) { return bitmap.SaveToBytes(); }},
    {"Jpeg", "jpg",
     [](const TBitmap& bitmap) {
         TJPEGImage jpeg;
         jpeg.Assign(bitmap);
         jpeg.SetResolution(bitmap.GetResolution());
         return jpeg.SaveToBytes();
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImageResolutionReaders, ::testing::ValuesIn(kReaders), test::RowName());

} // namespace
} // namespace vgl
