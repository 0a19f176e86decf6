// The decoded-memory budget of one picture: a file whose header declares more pixels than the
// budget holds is refused before anything is decoded; one at the budget is decoded.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    Put32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

/// A PNG (8-bit grey) declaring width x height whose image data is a few bytes only.
std::vector<std::uint8_t> DeclaredPng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    Chunk(out, "IEND", {});
    return out;
}

/// A 32-bit BMP declaring width x height with no pixels.
std::vector<std::uint8_t> DeclaredBmp(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> out(54, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, std::uint32_t(width));
    put(22, std::uint32_t(height));
    out[26] = 1;
    out[28] = 32;
    return out;
}

std::string LoadError(TGraphic& graphic, const std::vector<std::uint8_t>& bytes) {
    try {
        graphic.LoadFromBytes(bytes);
    } catch (const EInvalidGraphic& e) {
        return StringToUtf8(e.Message());
    }
    return "loaded";
}

struct TBudgetRow {
    const char* Name;
    std::uint32_t Width, Height;
    bool TooLarge;
};

class PictureBudget : public ::testing::TestWithParam<TBudgetRow> {};

TEST_P(PictureBudget, FilesDeclaringMoreThanTheBudgetAreRefusedBeforeDecoding) {
    const TBudgetRow& c = GetParam();
    TPngImage png;
    const std::string png_error = LoadError(png, DeclaredPng(c.Width, c.Height));
    TBitmap bmp;
    const std::string bmp_error = LoadError(bmp, DeclaredBmp(std::int32_t(c.Width), std::int32_t(c.Height)));
    if (c.TooLarge) {
        EXPECT_EQ(png_error, "PNG error: Image is too large");
        EXPECT_EQ(bmp_error, "Image is too large");
    } else {
        // refused later, by the reader's own check of the missing data
        EXPECT_NE(png_error.find("too short"), std::string::npos) << png_error;
        EXPECT_NE(bmp_error, "Image is too large");
    }
}

// 8192 x 8192 at 4 bytes a pixel is the budget itself.
const TBudgetRow kBudgetRows[] = {{"Square16384", 16384, 16384, true},
                                  {"OneRowOver", 8192, 8193, true},
                                  {"AtTheBudget", 8192, 8192, false},
                                  {"LongStrip", 32767, 2049, true}};

INSTANTIATE_TEST_SUITE_P(Pictures, PictureBudget, ::testing::ValuesIn(kBudgetRows), test::RowName());

} // namespace
} // namespace vgl
