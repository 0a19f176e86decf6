#pragma once
// Small files of pictures at the decoded-size cap (8192 x 8192 pixels, 256 MB at four bytes a
// pixel) in each picture format the report reads, made without the picture in memory where the
// format allows: a hostile or simply plain file is this small.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "report/foundation/gif_codec.h"
#include "tests/support/flat_png.h"
#include "tests/support/icon_file.h"

namespace vgl::test {

constexpr int kCapSide = 8192;

/// A clear PNG of colour with alpha (261 KB).
inline std::vector<std::uint8_t> CapPng() {
    return FlatPng(kCapSide, 6);
}

/// A JPEG of `width` x `height` pixels of colour gradients that step every 32 and 64 pixels.
inline std::vector<std::uint8_t> GradientJpeg(int width, int height) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(75);
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    jpeg.AssignBgrxRows(width, height, [&](int y) -> const std::uint8_t* {
        if (y % 32 == 0) // the row changes every 32 rows
            for (int x = 0; x < width; ++x) {
                row[std::size_t(x) * 4] = std::uint8_t(x >> 5);
                row[std::size_t(x) * 4 + 1] = std::uint8_t(y >> 5);
                row[std::size_t(x) * 4 + 2] = std::uint8_t((x >> 6) ^ (y >> 6));
            }
        return row.data();
    });
    return {jpeg.Bytes().begin(), jpeg.Bytes().end()};
}

/// The gradient JPEG at the cap.
inline std::vector<std::uint8_t> CapJpeg() {
    return GradientJpeg(kCapSide, kCapSide);
}

/// An icon file of one image, the clear PNG.
inline std::vector<std::uint8_t> CapIco() {
    return SingleImageIconFile(CapPng(), kCapSide, kCapSide);
}

/// A BMP of 8 (RLE8) or 4 (RLE4) bits a pixel: each row runs of 255 pixels of colours 1 and 2
/// in turn, each row starting one colour later than the one above, so that its rows and columns
/// differ.
inline std::vector<std::uint8_t> CapBmpRle(int bits) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kCapSide; ++y) {
        for (int x = 0, run = 0; x < kCapSide; x += 255, ++run) {
            const int count = std::min(255, kCapSide - x);
            const std::uint8_t index = std::uint8_t(1 + ((run + y) & 1));
            pixels.push_back(std::uint8_t(count));
            pixels.push_back(bits == 8 ? index : std::uint8_t(index << 4 | index));
        }
        pixels.insert(pixels.end(), {0, 0}); // end of the row
    }
    pixels.insert(pixels.end(), {0, 1}); // end of the picture
    const std::uint32_t colours = 3, offset = 14 + 40 + colours * 4;
    std::vector<std::uint8_t> out = {'B', 'M'};
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(offset + std::uint32_t(pixels.size()), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(kCapSide, 4);
    put(kCapSide, 4);
    put(1, 2);
    put(std::uint32_t(bits), 2);
    put(bits == 8 ? 1 : 2, 4); // BI_RLE8, BI_RLE4
    put(std::uint32_t(pixels.size()), 4);
    put(0, 4);
    put(0, 4);
    put(colours, 4);
    put(0, 4);
    for (const std::uint32_t bgr : {0xFFFFFFu, 0x2060C0u, 0xC06020u})
        put(bgr, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

/// The side of the largest square GIF the reader composes: its frames, at three bytes a pixel,
/// take at most 200,000,000 bytes.
constexpr int kGifCapSide = 8160;

/// A GIF of one frame of kGifCapSide pixels square, all of colour 1 of a two-colour table.
inline std::vector<std::uint8_t> CapGif() {
    constexpr int side = kGifCapSide;
    const std::vector<std::uint8_t> pixels(std::size_t(side) * side, 1);
    const std::vector<std::uint8_t> lzw = GifLzwEncode(pixels, 2, side, side, false);
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    put16(side);
    put16(side);
    out.insert(out.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0x20, 0x60, 0xC0}); // two colours
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(side);
    put16(side);
    out.insert(out.end(), {0, 2});
    for (std::size_t at = 0; at < lzw.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, lzw.size() - at);
        out.push_back(std::uint8_t(length));
        out.insert(out.end(), lzw.begin() + std::ptrdiff_t(at), lzw.begin() + std::ptrdiff_t(at + length));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

/// A metafile of `side` x `side` pixels (the cap's by default) holding a filled rectangle over
/// most of it, in the placeable (`enhanced` false) or the enhanced form.
inline std::vector<std::uint8_t> CapMetafile(bool enhanced, int side = kCapSide) {
    TMetafile metafile(side, side);
    metafile.SetEnhanced(enhanced);
    {
        TMetafileCanvas canvas(metafile);
        canvas.Brush().SetColor(TColor(0xC06020));
        canvas.Pen().SetColor(clBlack);
        canvas.Rectangle(Rect(100, 100, side - 100, side - 100));
    }
    return metafile.SaveToBytes();
}

// The makers above as the tables of pictures at the cap take them: one function a picture.
inline std::vector<std::uint8_t> CapRle8() {
    return CapBmpRle(8);
}
inline std::vector<std::uint8_t> CapRle4() {
    return CapBmpRle(4);
}
inline std::vector<std::uint8_t> CapWmf() {
    return CapMetafile(false);
}
inline std::vector<std::uint8_t> CapEmf() {
    return CapMetafile(true);
}
/// A placeable metafile claiming twice the cap's side: the largest picture size.
inline std::vector<std::uint8_t> CapWmfOfTheLargestSize() {
    return CapMetafile(false, 2 * kCapSide);
}

} // namespace vgl::test
