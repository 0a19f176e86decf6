#pragma once
// An icon file of one image, as the tests that read icons write it.

#include <cstdint>
#include <vector>

namespace vgl::test {

/// The icon file holding `image` (a PNG, or a bitmap entry with its mask) as its one image of
/// `width` x `height` pixels at 32 bits; a side of 256 or more is written 0, as the format says.
inline std::vector<std::uint8_t> SingleImageIconFile(const std::vector<std::uint8_t>& image, int width, int height) {
    const auto side = [](int v) { return std::uint8_t(v >= 256 ? 0 : v); };
    std::vector<std::uint8_t> file = {0, 0, 1, 0, 1, 0, side(width), side(height), 0, 0, 1, 0, 32, 0};
    for (const std::uint32_t v : {std::uint32_t(image.size()), std::uint32_t(22)})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(std::uint8_t(v >> shift));
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace vgl::test
