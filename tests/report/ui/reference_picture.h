#pragma once
// Pictures the user-interface tests draw, compared with committed references.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/png_image.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// Saves the bitmap as PNG and compares it with the committed reference of that name (ImageMagick,
/// every pixel, colours within `fuzzPercent` counting as equal); with VGL_UPDATE_EXPECTED set,
/// writes the reference instead.
inline void ExpectLikeReference(const TBitmap& bitmap, const std::string& name, int fuzzPercent = 0) {
    const std::string reference = std::string(VGL_TEST_DATA_DIR) + "/" + name + ".png";
    TPngImage png;
    png.Assign(bitmap);
    const auto bytes = png.SaveToBytes();
    if (std::getenv("VGL_UPDATE_EXPECTED")) {
        std::ofstream(reference, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return;
    }
    if (!HasTool("compare"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const TTempFile written(std::span<const std::uint8_t>(bytes), ".png");
    const std::string fuzz = fuzzPercent > 0 ? "-fuzz " + std::to_string(fuzzPercent) + "% " : "";
    const std::string result =
        Shell("compare -metric AE " + fuzz + "'" + reference + "' '" + written.Path().string() + "' null: 2>&1");
    EXPECT_EQ(result, "0") << name;
}

} // namespace vgl::test
