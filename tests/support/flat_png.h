#pragma once
// A PNG file of one flat picture, all samples 0, made without the picture in memory: a large
// picture's file stays small (8192 x 8192 colour with alpha deflates to 261 KB), as a hostile or
// simply plain file does.

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace vgl::test {

/// A PNG of `side` x `side` pixels of 8 bits a sample, colour type `colorType` (2: colour, black;
/// 6: colour with alpha, clear), every sample 0, deflated at level 9 as most writers would.
inline std::vector<std::uint8_t> FlatPng(std::uint32_t side, std::uint8_t colorType) {
    const auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    };
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(out, std::uint32_t(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    std::vector<std::uint8_t> header;
    put32(header, side);
    put32(header, side);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    chunk("IHDR", header);
    const std::size_t samples = colorType == 6 ? 4 : colorType == 2 ? 3 : colorType == 4 ? 2 : 1;
    std::vector<std::uint8_t> row(1 + std::size_t(side) * samples, 0), data(1 << 20), compressed;
    z_stream z{};
    deflateInit(&z, 9);
    for (std::uint32_t y = 0; y <= side; ++y) {
        z.next_in = row.data();
        z.avail_in = y < side ? uInt(row.size()) : 0;
        do {
            z.next_out = data.data();
            z.avail_out = uInt(data.size());
            deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
            compressed.insert(compressed.end(), data.data(), data.data() + (data.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return out;
}

} // namespace vgl::test
