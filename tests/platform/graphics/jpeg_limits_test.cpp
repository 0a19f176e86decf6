// The JPEG reader's limits against files that declare far more work than their bytes carry:
// arithmetic-coded pictures much larger than their data, and progressive files of many scans.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/graphics/jpeg_image.h"

namespace vgl {
namespace {

// A white picture written by libjpeg.
std::vector<std::uint8_t> WhiteJpeg(int width, int height, int components, bool arithmetic, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    info.arith_code = arithmetic;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * size_t(components), 255);
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A small white file whose frame header declares width x height.
std::vector<std::uint8_t> DeclaredJpeg(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> bytes = WhiteJpeg(8, 8, 1, false, false);
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = std::uint8_t(height >> 8);
            bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8);
            bytes[i + 8] = std::uint8_t(width);
            break;
        }
    return bytes;
}

// The message of the reader's refusal, or "loaded WxH".
std::string Load(const std::vector<std::uint8_t>& bytes) {
    try {
        TJPEGImage image;
        image.LoadFromBytes(bytes);
        return "loaded " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight());
    } catch (const EInvalidGraphic& e) {
        return StringToUtf8(e.Message());
    }
}

// The file with its second scan (and the tables before it) repeated `times` more
// times: each copy is cheap to write and still makes the decoder pass over every
// block.
std::vector<std::uint8_t> RepeatSecondScan(const std::vector<std::uint8_t>& file, int times) {
    // Ends of the scans: the offset of the first marker after each scan's data.
    std::vector<size_t> ends;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xD9) {
        const bool scan = file[at + 1] == 0xDA;
        at += 2 + (size_t(file[at + 2]) << 8 | file[at + 3]);
        if (!scan)
            continue;
        while (at + 1 < file.size() && !(file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] & 0xF8) != 0xD0))
            ++at;
        ends.push_back(at);
    }
    EXPECT_GE(ends.size(), 2u);
    const std::vector<std::uint8_t> second(file.begin() + std::ptrdiff_t(ends[0]),
                                           file.begin() + std::ptrdiff_t(ends[1]));
    std::vector<std::uint8_t> out(file.begin(), file.begin() + std::ptrdiff_t(ends[1]));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), second.begin(), second.end());
    out.insert(out.end(), file.begin() + std::ptrdiff_t(ends[1]), file.end());
    return out;
}

TEST(JpegLimits, ArithmeticCodedPicturesMuchLargerThanTheirDataAreRefused) {
    const std::string tooShort = "JPEG error: The image data is too short for the image size";
    // The fuzz finding: 92 bytes declaring a progressive 16384 x 16384 colour
    // picture.
    std::ifstream in(std::string(VGL_SOURCE_DIR) + "/fuzz/corpus/jpeg/arithmetic_huge_progressive.jpg",
                     std::ios::binary);
    const std::vector<std::uint8_t> finding{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(finding.size(), 92u);
    // its size is over the decoded-memory budget too, which is checked first
    EXPECT_EQ(Load(finding), "JPEG error: Image is too large");

    // Blank pictures cost an arithmetic coder almost nothing: 1024 x 1024 takes
    // about 130 bytes and still loads; 4096 x 4096 takes as few and is refused.
    const std::vector<std::uint8_t> blank = WhiteJpeg(1024, 1024, 1, true, false);
    EXPECT_LT(blank.size(), 200u);
    EXPECT_EQ(Load(blank), "loaded 1024x1024");
    EXPECT_EQ(Load(WhiteJpeg(4096, 4096, 1, true, false)), tooShort);
    EXPECT_EQ(Load(WhiteJpeg(600, 400, 3, true, true)), "loaded 600x400");
}

TEST(JpegLimits, ProgressiveScansAreBoundedByThePictureSize) {
    // 4096 x 4096 pixels allow 256 scans; the encoder writes six for a grey
    // picture.
    const std::vector<std::uint8_t> large = WhiteJpeg(4096, 4096, 1, false, true);
    EXPECT_EQ(Load(large), "loaded 4096x4096");
    EXPECT_EQ(Load(RepeatSecondScan(large, 250)), "loaded 4096x4096");
    EXPECT_EQ(Load(RepeatSecondScan(large, 251)), "JPEG error: The image has too many scans for its size");
    // A small picture may have many more.
    EXPECT_EQ(Load(RepeatSecondScan(WhiteJpeg(64, 64, 1, false, true), 1000)), "loaded 64x64");
}

TEST(JpegLimits, FramesDeclaringMoreThanTheDecodedBudgetAreRefusedFirst) {
    // 8192 x 8192 at 4 bytes a pixel is the budget itself: a row more is refused as too large
    // before decoding; at the budget the reader goes on to its own check of the missing data.
    EXPECT_EQ(Load(DeclaredJpeg(8192, 8193)), "JPEG error: Image is too large");
    EXPECT_EQ(Load(DeclaredJpeg(16384, 16384)), "JPEG error: Image is too large");
    EXPECT_EQ(Load(DeclaredJpeg(8192, 8192)), "JPEG error: The image data is too short for the image size");
}

} // namespace
} // namespace vgl
