#pragma once
// The floor the exports' JPEG images are timed against: libjpeg alone, with the settings the
// exports use.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace vgl::bench {

/// Encodes BGRX rows of `width` pixels at quality 100, colour or grey, and returns the encoded
/// size; the bytes go to `bytes` when it is given.
inline std::size_t EncodeJpeg(const std::uint8_t* pixels, int width, int height, bool grey,
                              std::vector<std::uint8_t>* bytes = nullptr) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    if (grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(pixels) + std::size_t(info.next_scanline) * width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (bytes)
        bytes->assign(buffer, buffer + size);
    std::free(buffer);
    return size;
}

} // namespace vgl::bench
