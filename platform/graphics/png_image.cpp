/*
 * Reads and writes PNG files through libpng and keeps the decoded picture as a TPngImage: colour
 * rows in file sample order (blue-green-red for colour, packed grey or palette indices below 8
 * bits), a separate one-byte-a-pixel alpha plane, and either palette transparency or a single
 * colour key. Loading checks the chunk lengths first, then DecodePng fills a Decoded that
 * LoadFromBytes moves into the image. Saving builds an Encoding whose Row callback feeds EncodePng
 * one row at a time. Copies share their pixel planes through a shared_ptr until MutablePlanes
 * copies them on the first write; each such write also raises a version number that TPngImageLink
 * checks. Drawing and bitmap conversion read each pixel through GetPixelColor and GetPixelAlpha
 * and turn it into opaque flattened rows, premultiplied rows or a plain bitmap copy.
 */
#include "platform/graphics/png_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <png.h>

#include "platform/graphics/bitmap_surface.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TPngImage) {}

namespace {

// State shared with the libpng callbacks through the error and I/O pointers: decoding reads from
// Input at Position, encoding appends to Output, and OnPngError leaves its text in Message for the
// caller to throw.
struct PngContext {
    std::span<const std::uint8_t> Input;
    std::size_t Position = 0;
    std::vector<std::uint8_t>* Output = nullptr;
    char Message[256] = {};
};

// libpng requires an error handler that does not return: after the message is copied (truncated to
// fit), png_longjmp goes back to the setjmp in DecodePng or EncodePng, which frees the libpng
// structures and returns false.
void OnPngError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->Message, sizeof ctx->Message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// Warnings are dropped, so only errors reach Message.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, png_size_t count) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    // The remaining count is computed as size minus Position, which cannot underflow because
    // Position never passes the size; a short file raises a libpng error rather than reading past
    // the span.
    if (count > ctx->Input.size() - ctx->Position)
        png_error(png, "Unexpected end of data");
    std::memcpy(out, ctx->Input.data() + ctx->Position, count);
    ctx->Position += count;
}

void WriteData(png_structp png, png_bytep data, png_size_t count) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    ctx->Output->insert(ctx->Output->end(), data, data + count);
}

void FlushData(png_structp) {}

// Bytes in one row of the colour plane. Colour and grey-with-alpha rows hold colour only, at 8
// bits a sample, because alpha lives in its own plane. Packed types round bits up to bytes:
// palette at depth 2 and width 5 gives (10 + 7) / 8 = 2 bytes.
int RowBytesFor(int colorType, int bitDepth, int width) {
    switch (colorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA:
        return width * 3;
    case COLOR_GRAYSCALEALPHA:
        return width;
    default:
        return int((std::int64_t(width) * bitDepth + 7) / 8);
    }
}

// Depths that the image's own plane layout can hold. There is no 16-bit case, because decoding
// strips 16-bit samples to 8.
bool ValidDepth(int colorType, int bitDepth) {
    switch (colorType) {
    case COLOR_GRAYSCALE:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case COLOR_PALETTE:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case COLOR_RGB:
    case COLOR_RGBALPHA:
    case COLOR_GRAYSCALEALPHA:
        return bitDepth == 8;
    default:
        return false;
    }
}

// The decoded picture, filled by DecodePng in the form TPngImage keeps (colour samples and alpha
// apart); every object exists before the jump point.
struct Decoded {
    // Width, height, colour type and bit depth as the image keeps them: BitDepth is 8 where the
    // file had 16.
    int Width = 0, Height = 0, ColorType = 0, BitDepth = 0;
    std::vector<std::uint8_t> Pixels; // rows of RowBytes bytes, colour as blue-green-red
    std::vector<std::uint8_t> Alpha;  // one byte a pixel for the types with an alpha channel
    // Bytes in one row of Pixels after the colour and alpha have been split, as RowBytesFor gives
    // it.
    std::size_t RowBytes = 0;
    // Filled from PLTE whatever the colour type; LoadFromBytes keeps it only for palette images.
    std::vector<TColor> Palette;
    std::vector<std::uint8_t> PaletteAlpha;
    // Set when tRNS names one transparent colour for a grey or RGB image; Key then holds its
    // samples, reduced to 8 bits for 16-bit files.
    bool HasKey = false;
    std::uint16_t Key[3] = {};
};

// Walks the chunk headers: libpng allocates a chunk's declared length before reading its data,
// so a header declaring 2 GB with nothing behind it must be refused before libpng sees it.
// Returns the reason a file is refused, or nullptr. Bytes after the IEND chunk are not read.
const char* CheckChunkLengths(std::span<const std::uint8_t> bytes) {
    // Starts after the 8-byte signature. Each chunk takes 4 length bytes, 4 type bytes, its data
    // and a 4-byte CRC, which is 12 + length in all; an IHDR of length 13 moves `at` from 8 to 33.
    std::size_t at = 8;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12)
            return "Unexpected end of data";
        const std::uint8_t* h = bytes.data() + at;
        const std::uint32_t length =
            std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
        if (length > bytes.size() - at - 12)
            return "A chunk is longer than the data that remains";
        // Adding to a size_t cannot overflow here, because the check above keeps at + 12 + length
        // within the buffer size.
        at += 12 + std::size_t(length);
        if (std::memcmp(h + 4, "IEND", 4) == 0)
            break;
    }
    return nullptr;
}

// Largest ancillary chunk (text, palettes, profiles, decompressed text) libpng may allocate.
constexpr png_alloc_size_t MaxChunkBytes = 8u << 20;

bool DecodePng(PngContext& ctx, Decoded& out) {
    // The PngContext goes in as the error pointer, so OnPngError can write its message into it.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, OnPngError, OnPngWarning);
    if (!png) {
        std::strcpy(ctx.Message, "Out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // These are declared before setjmp, so a longjmp from a libpng error lands in a frame where
    // they already exist, and they are freed normally when the function returns.
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> line;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        // A longjmp without a message can only come from libpng's own allocation failures, so the
        // message defaults to that.
        if (!ctx.Message[0])
            std::strcpy(ctx.Message, "Out of memory");
        return false;
    }
    png_set_read_fn(png, &ctx, ReadData);
    // This is the 8 MiB cap (8 << 20) on ancillary chunk allocations; a larger chunk raises a
    // libpng error.
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    // libpng refuses an IHDR wider or taller than MaxGraphicSide inside png_read_info, before any
    // row buffer is sized.
    png_set_user_limits(png, MaxGraphicSide, MaxGraphicSide);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // 64-bit products, so a 65535 by 65535 header cannot wrap around. The factor of 4 sizes the
    // picture at four bytes a pixel.
    if (std::int64_t(width) * height > MaxGraphicPixels || std::int64_t(width) * height * 4 > MaxDecodedPictureBytes)
        png_error(png, "Image is too large");
    // Deflate expands a byte at most 1032 times, so a file shorter than its filtered rows need
    // cannot hold the picture; refusing it here saves allocating rows it never fills.
    const std::uint64_t filtered = (std::uint64_t(png_get_rowbytes(png, info)) + 1) * height;
    if (filtered > std::uint64_t(ctx.Input.size()) * 1032)
        png_error(png, "The image data is too short for the image size");
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount))
        for (int i = 0; i < paletteCount; ++i)
            out.Palette.push_back(RGB(palette[i].red, palette[i].green, palette[i].blue));
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(png, info, &trans, &transCount, &transColor)) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // Entries past transCount are left out, and GetPixelAlpha treats them as opaque.
            out.PaletteAlpha.assign(trans, trans + transCount);
        } else if (transColor) {
            // 16-bit key samples keep their high byte, which matches what png_set_strip_16 leaves
            // in the pixels, so the key still matches them.
            int shift = bitDepth == 16 ? 8 : 0;
            out.HasKey = true;
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                out.Key[0] = std::uint16_t(transColor->gray >> shift);
            } else {
                out.Key[0] = std::uint16_t(transColor->red >> shift);
                out.Key[1] = std::uint16_t(transColor->green >> shift);
                out.Key[2] = std::uint16_t(transColor->blue >> shift);
            }
        }
    }
    // The transforms must be registered before png_read_update_info, which recomputes the row size
    // for them. The 8-bit RGB rows come out blue-green-red, the plane's order.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_bgr(png);
    // Interlaced files then arrive through png_read_image as complete rows; png_read_row alone
    // would return one pass at a time.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.Width = int(width);
    out.Height = int(height);
    out.ColorType = colorType;
    out.BitDepth = bitDepth == 16 ? 8 : bitDepth;
    // The rows go straight into the image's own buffers: types without alpha are read in place;
    // colour and alpha are split a row at a time, or, for interlaced files that need every row
    // at once, in place within the pixel buffer afterwards.
    const std::size_t rawRowBytes = png_get_rowbytes(png, info);
    // Only the two alpha types need their alpha split into a separate plane. For RGBA the pixel is
    // 4 bytes, and for grey with alpha it is 2.
    const bool split = colorType == PNG_COLOR_TYPE_RGB_ALPHA || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const std::size_t channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 2;
    out.RowBytes = std::size_t(RowBytesFor(colorType, out.BitDepth, out.Width));
    // This guards the plane layout against a transform that did not give what was expected. For
    // split types the raw row must be 8-bit interleaved samples. For the others it must equal the
    // plane row: a width-5 palette row at depth 4 is 3 bytes.
    if (split ? rawRowBytes != std::size_t(width) * channels : rawRowBytes != out.RowBytes)
        png_error(png, "Unexpected row size");
    if (split)
        out.Alpha.resize(std::size_t(width) * height);
    // This moves the last byte of each pixel into alpha and the rest down to dst. For RGBA, pixel
    // 1 reads from offset 4 and writes colour to offset 3, so the regions can overlap in place,
    // which is why memmove is used.
    auto splitRow = [&](const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* alpha) {
        const std::size_t colour = channels - 1;
        for (std::size_t x = 0; x < width; ++x) {
            alpha[x] = src[x * channels + colour];
            std::memmove(dst + x * colour, src + x * channels, colour);
        }
    };
    // Non-interlaced rows are split through one reusable line buffer, so no full interleaved copy
    // of the picture is ever held.
    if (split && interlace == PNG_INTERLACE_NONE) {
        out.Pixels.resize(out.RowBytes * height);
        line.resize(rawRowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, line.data(), nullptr);
            splitRow(line.data(), out.Pixels.data() + std::size_t(y) * out.RowBytes,
                     out.Alpha.data() + std::size_t(y) * width);
        }
    } else {
        // Interlaced (or unsplit) files are decoded into Pixels at the raw row size, and split
        // types are compacted afterwards.
        out.Pixels.resize(rawRowBytes * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = out.Pixels.data() + std::size_t(y) * rawRowBytes;
        png_read_image(png, rows.data());
        if (split) {
            // each row moves to a lower or equal offset, so a forward pass reads before it writes
            for (png_uint_32 y = 0; y < height; ++y)
                splitRow(out.Pixels.data() + std::size_t(y) * rawRowBytes,
                         out.Pixels.data() + std::size_t(y) * out.RowBytes, out.Alpha.data() + std::size_t(y) * width);
            // This shrinks the buffer to the compacted size; the bytes past it held only
            // interleaved data that has already been moved.
            out.Pixels.resize(out.RowBytes * height);
        }
    }
    // Reads the chunks after the image data through IEND, so errors there still fail the load.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Width, height, colour type and bit depth go into IHDR unchanged; the palette, its alpha, or a
// key becomes PLTE and tRNS.
struct Encoding {
    int Width, Height, ColorType, BitDepth;
    // Row y (0 = top) in file order of samples (colour as blue-green-red), asked for once each,
    // in order: rows are made as they are written, never all at once.
    std::function<const std::uint8_t*(int)> Row;
    std::vector<png_color> Palette;
    std::vector<std::uint8_t> PaletteAlpha;
    bool HasKey;
    png_color_16 Key;
};

bool EncodePng(PngContext& ctx, Encoding& in) {
    // The same error path as decoding is used: OnPngError records the message and jumps back to
    // the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, OnPngError, OnPngWarning);
    if (!png) {
        std::strcpy(ctx.Message, "Out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (!ctx.Message[0])
            std::strcpy(ctx.Message, "Out of memory");
        return false;
    }
    // WriteData appends every output byte to ctx.Output, and there is nothing to flush.
    png_set_write_fn(png, &ctx, WriteData, FlushData);
    png_set_IHDR(png, info, png_uint_32(in.Width), png_uint_32(in.Height), in.BitDepth, in.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!in.Palette.empty())
        png_set_PLTE(png, info, in.Palette.data(), int(in.Palette.size()));
    // Palette alpha takes precedence; a key is written only when there are no palette entries for
    // tRNS.
    if (!in.PaletteAlpha.empty())
        png_set_tRNS(png, info, in.PaletteAlpha.data(), int(in.PaletteAlpha.size()), nullptr);
    else if (in.HasKey)
        png_set_tRNS(png, info, nullptr, 0, &in.Key);
    png_write_info(png, info);
    // The bgr transform is set after png_write_info and before the first row, so the rows, stored
    // blue-green-red, are swapped to the file's red-green-blue.
    if (in.ColorType == PNG_COLOR_TYPE_RGB || in.ColorType == PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_bgr(png);
    // Row by row, as png_write_image writes a picture that is not interlaced.
    for (int y = 0; y < in.Height; ++y)
        png_write_row(png, in.Row(y));
    // Writes IEND. The returned bytes are complete only once this has run.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// Compares the first 8 bytes with the fixed PNG signature. Fewer than 8 bytes is never a PNG.
bool IsPngData(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.size() >= 8 && std::equal(signature, signature + 8, bytes.begin());
}

// Every check comes before any field is changed, so an invalid request throws and leaves the image
// as it was.
void TPngImage::CreateBlank(int colorType, int bitDepth, int width, int height) {
    if (!ValidDepth(colorType, bitDepth))
        throw EInvalidGraphic(u"Invalid PNG colour type or bit depth");
    CheckGraphicSize(width, height);
    FWidth = width;
    FHeight = height;
    FColorType = colorType;
    FBitDepth = bitDepth;
    FRowBytes = RowBytesFor(colorType, bitDepth, width);
    auto planes = std::make_shared<TPlanes>();
    // The planes are new and unshared, so they are filled directly without going through
    // MutablePlanes.
    planes->Rows.assign(std::size_t(FRowBytes) * std::size_t(height), 0);
    bool alpha = colorType == COLOR_RGBALPHA || colorType == COLOR_GRAYSCALEALPHA;
    planes->Alpha.assign(alpha ? std::size_t(width) * std::size_t(height) : 0, 0);
    FPlanes = std::move(planes);
    FPalette.clear();
    // A palette image starts with an even grey ramp, one entry per index: at depth 2 this gives 0,
    // 85, 170 and 255.
    if (colorType == COLOR_PALETTE)
        for (int i = 0; i < (1 << bitDepth); ++i) {
            int v = i * 255 / ((1 << bitDepth) - 1);
            FPalette.push_back(RGB(v, v, v));
        }
    FPaletteAlpha.clear();
    FHasKey = false;
    Changed();
}

// An alpha plane always counts as partial. Palette alpha counts as bit transparency only if
// exactly one entry is 0 and every other entry is 255. If every entry is 255 it is none; two zero
// entries, or any value between, make it partial.
TPngTransparencyMode TPngImage::TransparencyMode() const {
    if (!Planes().Alpha.empty())
        return ptmPartial;
    if (FHasKey)
        return ptmBit;
    if (!FPaletteAlpha.empty()) {
        int transparent = 0;
        for (std::uint8_t a : FPaletteAlpha) {
            if (a != 0 && a != 255)
                return ptmPartial;
            transparent += a == 0;
        }
        return transparent == 1 ? ptmBit : transparent == 0 ? ptmNone : ptmPartial;
    }
    return ptmNone;
}

// A grey key is scaled back from its bit depth. At depth 4, key 11 gives 11 * 255 / 15 = 187. A
// palette image returns the colour of the first fully clear entry.
TColor TPngImage::GetTransparentColor() const {
    if (TransparencyMode() != ptmBit)
        return clNone;
    if (FHasKey) {
        if (FColorType == COLOR_GRAYSCALE) {
            int v = FKey[0] * 255 / ((1 << FBitDepth) - 1);
            return RGB(v, v, v);
        }
        return RGB(FKey[0], FKey[1], FKey[2]);
    }
    for (std::size_t i = 0; i < FPaletteAlpha.size() && i < FPalette.size(); ++i)
        if (FPaletteAlpha[i] == 0)
            return FPalette[i];
    return clNone;
}

void TPngImage::RemoveTransparency() {
    // The colour rows of the alpha types already hold colour only, so dropping the alpha plane is
    // enough; the row width does not change.
    if (FColorType == COLOR_RGBALPHA || FColorType == COLOR_GRAYSCALEALPHA) {
        FColorType = FColorType == COLOR_RGBALPHA ? COLOR_RGB : COLOR_GRAYSCALE;
        if (FColorType == COLOR_GRAYSCALE) // grey rows are one byte per pixel at depth 8 already
            FRowBytes = RowBytesFor(FColorType, FBitDepth, FWidth);
    }
    // This checks through the const planes first, so an image without alpha does not copy shared
    // planes or raise their version.
    if (!Planes().Alpha.empty())
        MutablePlanes().Alpha.clear();
    FPaletteAlpha.clear();
    FHasKey = false;
    Changed();
}

void TPngImage::SetTransparentColor(TColor color) {
    // The colour is converted to RGB first, so system colours compare by value with palette
    // entries and are split into real samples.
    color = ColorToRGB(color);
    RemoveTransparency();
    if (FColorType == COLOR_PALETTE) {
        // Every matching entry becomes clear. With no match every entry stays 255, and
        // TransparencyMode reports none; with two matches it reports partial.
        FPaletteAlpha.assign(FPalette.size(), 255);
        for (std::size_t i = 0; i < FPalette.size(); ++i)
            if (FPalette[i] == color)
                FPaletteAlpha[i] = 0;
    } else if (FColorType == COLOR_GRAYSCALE) {
        FHasKey = true;
        // The grey key is scaled to the bit depth from the red sample: 200 at depth 4 gives 200 *
        // 15 / 255 = 11.
        FKey[0] = std::uint16_t(GetRValue(color) * ((1 << FBitDepth) - 1) / 255);
    } else {
        FHasKey = true;
        FKey[0] = std::uint16_t(GetRValue(color));
        FKey[1] = std::uint16_t(GetGValue(color));
        FKey[2] = std::uint16_t(GetBValue(color));
    }
    Changed();
}

void TPngImage::CreateAlpha() {
    if (!Planes().Alpha.empty())
        return;
    FHasKey = false;
    // Alpha types and RGBA return earlier, because they already have an alpha plane. A palette
    // image gets alpha through its entries, all opaque, and its rows stay as they are.
    if (FColorType == COLOR_PALETTE) {
        FPaletteAlpha.assign(FPalette.size(), 255);
    } else if (FColorType == COLOR_RGB) {
        FColorType = COLOR_RGBALPHA;
        MutablePlanes().Alpha.assign(std::size_t(FWidth) * std::size_t(FHeight), 255);
    } else if (FColorType == COLOR_GRAYSCALE) {
        // grey with alpha holds 8-bit grey samples: widen packed samples first
        std::vector<std::uint8_t> grey(std::size_t(FWidth) * std::size_t(FHeight));
        // The grey values are read through GetPixelColor while FBitDepth and the rows still
        // describe the packed layout. This must happen before the rows are replaced or the depth
        // is set to 8.
        for (int y = 0; y < FHeight; ++y)
            for (int x = 0; x < FWidth; ++x)
                grey[std::size_t(y) * std::size_t(FWidth) + std::size_t(x)] =
                    std::uint8_t(GetRValue(GetPixelColor(x, y)));
        TPlanes& planes = MutablePlanes();
        planes.Rows = std::move(grey);
        FBitDepth = 8;
        FColorType = COLOR_GRAYSCALEALPHA;
        FRowBytes = FWidth;
        planes.Alpha.assign(std::size_t(FWidth) * std::size_t(FHeight), 255);
    }
    Changed();
}

// This is the only write path to the planes. Shared planes are copied first, so other images and
// links keep the old ones. The version rises on every call, even unshared, so TPngImageLink::Lock
// sees that the pixels may have changed.
TPngImage::TPlanes& TPngImage::MutablePlanes() {
    if (FPlanes.use_count() > 1)
        FPlanes = std::make_shared<TPlanes>(*FPlanes);
    ++FPlanes->Version;
    return *FPlanes;
}

// The non-const row goes through MutablePlanes, so asking for it counts as a write even if nothing
// is then changed.
std::uint8_t* TPngImage::Scanline(int y) {
    if (y < 0 || y >= FHeight)
        throw ERangeError(u"Scan line index out of range");
    return MutablePlanes().Rows.data() + std::size_t(y) * std::size_t(FRowBytes);
}

const std::uint8_t* TPngImage::Scanline(int y) const {
    if (y < 0 || y >= FHeight)
        throw ERangeError(u"Scan line index out of range");
    return Planes().Rows.data() + std::size_t(y) * std::size_t(FRowBytes);
}

// This returns nullptr for images without an alpha plane. It checks through the const planes
// first, so that case copies nothing.
std::uint8_t* TPngImage::AlphaScanline(int y) {
    if (y < 0 || y >= FHeight)
        throw ERangeError(u"Scan line index out of range");
    if (Planes().Alpha.empty())
        return nullptr;
    return MutablePlanes().Alpha.data() + std::size_t(y) * std::size_t(FWidth);
}

const std::uint8_t* TPngImage::AlphaScanline(int y) const {
    if (y < 0 || y >= FHeight)
        throw ERangeError(u"Scan line index out of range");
    const std::vector<std::uint8_t>& alpha = Planes().Alpha;
    return alpha.empty() ? nullptr : alpha.data() + std::size_t(y) * std::size_t(FWidth);
}

void TPngImage::SetPalette(std::vector<TColor> palette) {
    // The palette may be shorter than the index range but not longer: at depth 4 it can have from
    // 1 to 16 entries.
    if (FColorType != COLOR_PALETTE || palette.empty() || palette.size() > (std::size_t(1) << FBitDepth))
        throw EInvalidGraphicOperation(u"Palette size does not fit the image");
    FPalette = std::move(palette);
    Changed();
}

void TPngImage::SetPaletteAlpha(std::vector<std::uint8_t> alpha) {
    // Fewer alpha entries than palette entries is allowed; GetPixelAlpha treats the missing
    // entries as opaque.
    if (FColorType != COLOR_PALETTE || alpha.size() > FPalette.size())
        throw EInvalidGraphicOperation(u"Transparency entries do not fit the palette");
    FPaletteAlpha = std::move(alpha);
    Changed();
}

// Outside the picture this returns clNone. Colour and alpha types read 8-bit samples, with alpha
// types holding only colour in these rows. Packed types take the sample from the high bits down:
// depth 2, x = 5 reads byte 1 shifted right by 4.
TColor TPngImage::GetPixelColor(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return clNone;
    const std::uint8_t* row = Scanline(y);
    switch (FColorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA:
        return RGB(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    case COLOR_GRAYSCALEALPHA:
        return RGB(row[x], row[x], row[x]);
    default: {
        int perByte = 8 / FBitDepth;
        int shift = 8 - FBitDepth * (x % perByte + 1);
        int value = (row[x / perByte] >> shift) & ((1 << FBitDepth) - 1);
        if (FColorType == COLOR_PALETTE)
            return std::size_t(value) < FPalette.size() ? FPalette[std::size_t(value)] : clBlack;
        // Grey is widened to 8 bits: value 2 at depth 2 gives 2 * 255 / 3 = 170.
        int v = value * 255 / ((1 << FBitDepth) - 1);
        return RGB(v, v, v);
    }
    }
}

// Outside the picture this returns 0. Otherwise the alpha plane comes first, then palette alpha,
// then the key, and anything else is opaque.
std::uint8_t TPngImage::GetPixelAlpha(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return 0;
    if (const std::vector<std::uint8_t>& alpha = Planes().Alpha; !alpha.empty())
        return alpha[std::size_t(y) * std::size_t(FWidth) + std::size_t(x)];
    if (FColorType == COLOR_PALETTE && !FPaletteAlpha.empty()) {
        const std::uint8_t* row = Scanline(y);
        int perByte = 8 / FBitDepth;
        int index = (row[x / perByte] >> (8 - FBitDepth * (x % perByte + 1))) & ((1 << FBitDepth) - 1);
        return std::size_t(index) < FPaletteAlpha.size() ? FPaletteAlpha[std::size_t(index)] : 255;
    }
    if (FHasKey && GetPixelColor(x, y) == GetTransparentColor())
        return 0;
    return 255;
}

// Every check and the whole decode happen before any field is assigned, so a refused or broken
// file throws and leaves the image unchanged.
void TPngImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    if (!IsPngData(bytes))
        throw EInvalidGraphic(u"PNG error: Not a PNG file");
    if (const char* refusal = CheckChunkLengths(bytes))
        throw EInvalidGraphic(u"PNG error: " + Utf8ToString(refusal));
    PngContext ctx;
    ctx.Input = bytes;
    Decoded d;
    if (!DecodePng(ctx, d))
        throw EInvalidGraphic(u"PNG error: " + Utf8ToString(ctx.Message));
    CheckGraphicSize(d.Width, d.Height);
    FWidth = d.Width;
    FHeight = d.Height;
    FColorType = d.ColorType;
    FBitDepth = d.BitDepth;
    FRowBytes = int(d.RowBytes);
    auto planes = std::make_shared<TPlanes>();
    planes->Rows = std::move(d.Pixels);
    planes->Alpha = std::move(d.Alpha);
    FPlanes = std::move(planes);
    FPalette.clear();
    // A PLTE in a grey or RGB file only suggests colours, so it is kept only for palette images.
    if (d.ColorType == COLOR_PALETTE)
        FPalette = d.Palette;
    FPaletteAlpha = d.PaletteAlpha;
    FHasKey = d.HasKey;
    // The key is copied even when HasKey is false, in which case it holds zeros.
    std::copy(d.Key, d.Key + 3, FKey);
    Changed();
}

std::vector<std::uint8_t> TPngImage::SaveToBytes() const {
    if (GetEmpty())
        throw EInvalidGraphic(u"PNG error: An empty image cannot be saved");
    Encoding e{};
    e.Width = FWidth;
    e.Height = FHeight;
    e.ColorType = FColorType;
    e.BitDepth = FBitDepth;
    // Colour and alpha are joined a row at a time, as the rows are written.
    std::vector<std::uint8_t> joined;
    // This reuses one buffer of width × channels bytes. Each pointer the callback returns stays
    // valid only until its next call, and EncodePng writes each row before it asks for the next.
    if (FColorType == COLOR_RGBALPHA || FColorType == COLOR_GRAYSCALEALPHA) {
        const int channels = FColorType == COLOR_RGBALPHA ? 4 : 2;
        joined.resize(std::size_t(FWidth) * std::size_t(channels));
        e.Row = [&, channels](int y) -> const std::uint8_t* {
            // The const Scanline and AlphaScanline are used here because SaveToBytes is const, so
            // saving neither copies nor versions the planes.
            const std::uint8_t* src = Scanline(y);
            const std::uint8_t* alpha = AlphaScanline(y);
            std::uint8_t* dst = joined.data();
            for (int x = 0; x < FWidth; ++x) {
                if (channels == 4) {
                    std::memcpy(dst + x * 4, src + x * 3, 3);
                    dst[x * 4 + 3] = alpha[x];
                } else {
                    dst[x * 2] = src[x];
                    dst[x * 2 + 1] = alpha[x];
                }
            }
            return dst;
        };
    } else {
        e.Row = [this](int y) { return Scanline(y); };
    }
    for (TColor c : FPalette)
        e.Palette.push_back(
            png_color{std::uint8_t(GetRValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetBValue(c))});
    if (FColorType == COLOR_PALETTE)
        e.PaletteAlpha = FPaletteAlpha;
    else
        e.Palette.clear();
    // A key is not written when alpha is present, as that PNG colour type cannot carry one.
    e.HasKey = FHasKey && Planes().Alpha.empty();
    // Both gray and red take FKey[0]; libpng reads the field that matches the colour type.
    e.Key.gray = FKey[0];
    e.Key.red = FKey[0];
    e.Key.green = FKey[1];
    e.Key.blue = FKey[2];
    std::vector<std::uint8_t> out;
    PngContext ctx;
    ctx.Output = &out;
    if (!EncodePng(ctx, e))
        throw EInvalidGraphic(u"PNG error: " + Utf8ToString(ctx.Message));
    return out;
}

void TPngImage::Assign(const TGraphic& source) {
    // Self-assignment returns early, before any field of the source is read.
    if (&source == this)
        return;
    if (auto* png = dynamic_cast<const TPngImage*>(&source)) {
        FWidth = png->FWidth;
        FHeight = png->FHeight;
        FColorType = png->FColorType;
        FBitDepth = png->FBitDepth;
        FRowBytes = png->FRowBytes;
        // Sharing is safe because every write goes through MutablePlanes, which copies planes that
        // are shared.
        FPlanes = png->FPlanes; // shared until one of the two writes
        FPalette = png->FPalette;
        FPaletteAlpha = png->FPaletteAlpha;
        FHasKey = png->FHasKey;
        std::copy(png->FKey, png->FKey + 3, FKey);
        FTransparent = png->FTransparent;
        Changed();
        return;
    }
    auto* bmp = dynamic_cast<const TBitmap*>(&source);
    if (!bmp)
        AssignError(source);
    int w = bmp->GetWidth(), h = bmp->GetHeight();
    int bits = BitsPerPixel(bmp->GetPixelFormat());
    // Bitmaps of 8 bits or fewer become palette images of the same depth. The raw bytes of each
    // bitmap row, FRowBytes of them, are copied as packed indices.
    if (bits <= 8) {
        CreateBlank(COLOR_PALETTE, bits, w, h);
        FPalette = bmp->GetPalette();
        for (int y = 0; y < h; ++y)
            std::memcpy(Scanline(y), bmp->ScanLine(y), std::size_t(FRowBytes));
    } else if (bits == 32 && bmp->GetAlphaFormat() != afIgnored) {
        CreateBlank(COLOR_RGBALPHA, 8, w, h);
        bool premultiplied = bmp->GetAlphaFormat() == afPremultiplied;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = bmp->ScanLine(y);
            std::uint8_t* dst = Scanline(y);
            std::uint8_t* alpha = AlphaScanline(y);
            for (int x = 0; x < w; ++x) {
                int a = src[x * 4 + 3];
                for (int c = 0; c < 3; ++c) {
                    int v = src[x * 4 + c];
                    if (premultiplied)
                        v = a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a);
                    dst[x * 3 + c] = std::uint8_t(v);
                }
                alpha[x] = std::uint8_t(a);
            }
        }
    } else {
        // Every other format is read pixel by pixel through GetPixel and stored blue-green-red.
        CreateBlank(COLOR_RGB, 8, w, h);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* dst = Scanline(y);
            for (int x = 0; x < w; ++x) {
                TColor c = bmp->GetPixel(x, y);
                dst[x * 3] = std::uint8_t(GetBValue(c));
                dst[x * 3 + 1] = std::uint8_t(GetGValue(c));
                dst[x * 3 + 2] = std::uint8_t(GetRValue(c));
            }
        }
    }
    FTransparent = bmp->GetTransparent();
    Changed();
}

bool TPngImage::AssignTo(TBitmap& dest) const {
    // The pixels go straight into `dest`: a large picture is copied once, not twice.
    bool alpha = TransparencyMode() == ptmPartial;
    // Assigning an empty bitmap of the chosen format resets the destination's format before
    // SetSize allocates rows.
    dest.Assign(TBitmap(0, 0, alpha ? pf32bit : pf24bit));
    dest.SetSize(FWidth, FHeight);
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* row = dest.ScanLine(y);
        for (int x = 0; x < FWidth; ++x) {
            TColor c = GetPixelColor(x, y);
            std::uint8_t* px = row + x * (alpha ? 4 : 3);
            px[0] = std::uint8_t(GetBValue(c));
            px[1] = std::uint8_t(GetGValue(c));
            px[2] = std::uint8_t(GetRValue(c));
            if (alpha)
                px[3] = GetPixelAlpha(x, y);
        }
    }
    if (alpha)
        dest.SetAlphaFormat(afDefined);
    if (TransparencyMode() == ptmBit) {
        dest.SetTransparentColor(GetTransparentColor());
        dest.SetTransparent(true);
    }
    return true;
}

void TPngImage::Draw(TCanvas& canvas, const TRect& rect) const {
    if (GetEmpty())
        return;
    TBitmap bmp;
    // GetEmpty returned early above, so every path here has pixels to draw.
    if (TransparencyMode() == ptmNone) {
        // An opaque picture is written straight into the drawing surface of a bitmap whose rows
        // are never made: drawing it, even scaled down, costs one copy of the picture.
        FlattenedTo(bmp, clWhite);
    } else if (dynamic_cast<const TMetafileCanvas*>(&canvas)) {
        // A recording canvas keeps the bitmap it is given: the picture's own bitmap copy, as
        // AssignTo makes it.
        AssignTo(bmp);
    } else {
        // A picture with transparency becomes premultiplied rows, which the canvas draws from as
        // they stand: one copy of the picture, the pixels of its bitmap copy drawn.
        PremultipliedTo(bmp);
    }
    bmp.Draw(canvas, rect);
}

namespace {

/// `v` × `f` / 255 rounded as cairo's compositing rounds it.
std::uint32_t MulDiv255(std::uint32_t v, std::uint32_t f) {
    // The 0x80 rounds, and adding t >> 8 divides by 255 instead of 256: 255 × 255 gives t = 65153,
    // then (65153 + 254) >> 8 = 255. 128 × 128 gives 64.
    const std::uint32_t t = v * f + 0x80;
    return (t + (t >> 8)) >> 8;
}

} // namespace

// This writes one row of 32-bit words with the alpha byte set to 0xFF. Pixels are blended over the
// background for partial transparency, and key pixels become the background for a transparent
// colour. The background is converted to RGB first, so system colours work.
void TPngImage::FlattenedRow(int y, TColor background, std::uint8_t* bgrx) const {
    const TPngTransparencyMode mode = TransparencyMode();
    const bool partial = mode == ptmPartial, keyed = mode == ptmBit;
    const TColor key = keyed ? ColorToRGB(GetTransparentColor()) : clNone;
    const TColor under = ColorToRGB(background);
    const std::uint32_t underR = GetRValue(under), underG = GetGValue(under), underB = GetBValue(under);
    auto* words = reinterpret_cast<std::uint32_t*>(bgrx);
    for (int x = 0; x < FWidth; ++x) {
        const TColor c = GetPixelColor(x, y);
        std::uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        if (partial) {
            // The premultiplied picture over the background: source + background × (1 − alpha).
            const std::uint32_t a = GetPixelAlpha(x, y);
            // Red 200 at alpha 128 over a white background gives (25600 + 127) / 255 = 100, plus
            // MulDiv255(255, 127) = 127, for 227.
            r = std::min<std::uint32_t>(255, (r * a + 127) / 255 + MulDiv255(underR, 255 - a));
            g = std::min<std::uint32_t>(255, (g * a + 127) / 255 + MulDiv255(underG, 255 - a));
            b = std::min<std::uint32_t>(255, (b * a + 127) / 255 + MulDiv255(underB, 255 - a));
        } else if (keyed && c == key) {
            r = underR, g = underG, b = underB;
        }
        words[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

void TPngImage::FlattenedTo(TBitmap& dest, TColor background) const {
    // Other formats are refused before anything changes, because the rows are written as 32-bit
    // words on a cairo image surface.
    if (dest.GetPixelFormat() != pf24bit && dest.GetPixelFormat() != pf32bit)
        throw EInvalidGraphicOperation(u"A flattened picture needs a bitmap of 24 or 32 bits");
    dest.SetSize(FWidth, FHeight);
    if (GetEmpty())
        return;
    cairo_surface_t* surface = TBitmapSurfaceAccess::ForOverwriting(dest, Rect(0, 0, FWidth, FHeight));
    // The cairo flush must come before the bytes are written directly, and the mark_dirty after,
    // so cairo neither overwrites them nor keeps stale copies.
    cairo_surface_flush(surface);
    std::uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are addressed by the surface stride, which may be larger than FWidth × 4.
    for (int y = 0; y < FHeight; ++y)
        FlattenedRow(y, background, data + std::ptrdiff_t(y) * stride);
    cairo_surface_mark_dirty(surface);
}

// Each pixel becomes an ARGB word with its colour multiplied by alpha: red 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Opaque pixels keep their colour with alpha 255.
void TPngImage::PremultipliedRow(int y, std::uint32_t* words) const {
    const TPngTransparencyMode mode = TransparencyMode();
    const bool partial = mode == ptmPartial, keyed = mode == ptmBit;
    // A transparent colour is cut out as a Transparent bitmap's is: pixels of that colour (as
    // the bitmap's key compares them) become clear, the others opaque.
    const TColor key = keyed ? ColorToRGB(GetTransparentColor()) : clNone;
    for (int x = 0; x < FWidth; ++x) {
        const TColor c = GetPixelColor(x, y);
        std::uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c), a = 255;
        if (partial) {
            a = GetPixelAlpha(x, y);
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
        } else if (keyed && c == key) {
            // A key pixel becomes all zero, which is fully clear in premultiplied form.
            r = g = b = a = 0;
        }
        words[x] = a << 24 | r << 16 | g << 8 | b;
    }
}

void TPngImage::PremultipliedTo(TBitmap& dest) const {
    // The destination is reset to an empty 32-bit bitmap first, so every row holds the four bytes
    // a pixel that PremultipliedRow writes.
    dest.Assign(TBitmap(0, 0, pf32bit));
    dest.SetSize(FWidth, FHeight);
    // A row of blue, green, red and alpha bytes is the little-endian word of each pixel.
    for (int y = 0; y < FHeight; ++y)
        PremultipliedRow(y, reinterpret_cast<std::uint32_t*>(dest.ScanLine(y)));
    // This marks the rows as already premultiplied so the bitmap draws them without multiplying
    // again.
    dest.SetAlphaFormat(afPremultiplied);
}

namespace {

// A PNG's rows as its drawing takes them: premultiplied, a transparent colour clear.
class TPngRows : public TDrawnRows {
public:
    // This holds only a reference to the image, so the image must outlive the rows object that
    // DrawnRows returns.
    explicit TPngRows(const TPngImage& image) : FImage(image) {}
    void Row(int y, std::uint32_t* words) override { FImage.PremultipliedRow(y, words); }

private:
    const TPngImage& FImage;
};

} // namespace

// Rows are made on request, one at a time, from the live image, with the same premultiplication
// that PremultipliedTo applies.
std::unique_ptr<TDrawnRows> TPngImage::DrawnRows() const {
    return std::make_unique<TPngRows>(*this);
}

// The image as its saved file form decodes: what SaveToBytes writes of it, nothing else (no
// Transparent flag; a palette and its transparency entries for palette images only; a key only
// without alpha, with the samples the file carries), over pixels it shares while they last.
class TPngImageLink : public TGraphicLink {
public:
    // The link holds the planes weakly and remembers their version, so it neither keeps the pixels
    // alive nor misses a later write. Everything else is copied now into a shell image that has no
    // pixels of its own.
    explicit TPngImageLink(const TPngImage& image)
        : FPlanes(image.FPlanes), FVersion(image.FPlanes->Version), FShell(std::make_unique<TPngImage>()) {
        TPngImage& shell = *FShell;
        shell.FWidth = image.FWidth;
        shell.FHeight = image.FHeight;
        shell.FColorType = image.FColorType;
        shell.FBitDepth = image.FBitDepth;
        shell.FRowBytes = image.FRowBytes;
        const bool palette = image.FColorType == COLOR_PALETTE;
        if (palette) {
            shell.FPalette = image.FPalette;
            shell.FPaletteAlpha = image.FPaletteAlpha;
        }
        // A key is kept only for grey or RGB images without an alpha plane, matching SaveToBytes.
        // For grey, only the first sample is copied.
        shell.FHasKey = !palette && image.FHasKey && image.Planes().Alpha.empty();
        if (shell.FHasKey) {
            shell.FKey[0] = image.FKey[0];
            if (image.FColorType != COLOR_GRAYSCALE) {
                shell.FKey[1] = image.FKey[1];
                shell.FKey[2] = image.FKey[2];
            }
        }
    }

    // This returns nullptr once the planes have been freed, or once any MutablePlanes call has
    // raised their version. Otherwise it returns a new image that shares the pixels the link saw.
    std::unique_ptr<TGraphic> Lock() const override {
        std::shared_ptr<TPngImage::TPlanes> planes = FPlanes.lock();
        if (!planes || planes->Version != FVersion)
            return nullptr;
        auto copy = std::make_unique<TPngImage>();
        // Assign copies the shell's fields, including its own planes pointer, which the next line
        // replaces with the locked pixels.
        copy->Assign(*FShell);
        copy->FPlanes = std::move(planes);
        return copy;
    }

private:
    // This is weak so that a link on its own does not keep a large picture's pixels in memory.
    std::weak_ptr<TPngImage::TPlanes> FPlanes;
    std::uint64_t FVersion;
    std::unique_ptr<TPngImage> FShell; // everything but the pixels
};

std::unique_ptr<TGraphicLink> TPngImage::Link() const {
    // Packed samples may carry bits past a row's last pixel that the file form does not keep.
    if (FBitDepth != 8 || GetEmpty())
        return nullptr;
    return std::make_unique<TPngImageLink>(*this);
}

// The copy shares the pixel planes through Assign until one of the two images writes.
std::unique_ptr<TGraphic> TPngImage::Clone() const {
    auto copy = std::make_unique<TPngImage>();
    copy->Assign(*this);
    return copy;
}

} // namespace vgl
