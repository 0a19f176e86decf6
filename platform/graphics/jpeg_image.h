#pragma once
// TJPEGImage: a JPEG picture (baseline, 8-bit greyscale or 24-bit colour) encoded and decoded by
// the IJG library. A bitmap holding a grey symbol drawn larger (every 8 x 8 block at most two grey
// levels) is encoded from its blocks: their coefficients are looked up and the scan is written
// here from them, the library writing only headers and trailer; the file is the one the library
// makes from the bitmap's rows.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"

namespace vgl {

namespace graphics_detail {
struct TJpegFile;
}

enum TJPEGPixelFormat { jf24Bit, jf8Bit };

bool IsJpegData(std::span<const std::uint8_t> bytes);

class TJPEGImage : public TGraphic {
    VGL_CLASS(TJPEGImage, TGraphic)
    TJPEGImage() = default;

    int GetWidth() const override;
    int GetHeight() const override;
    bool GetEmpty() const override { return !FFile; }

    TJPEGPixelFormat GetPixelFormat() const { return FPixelFormat; }
    /// Takes effect at the next encoding (Assign from a bitmap).
    void SetPixelFormat(TJPEGPixelFormat format) { FPixelFormat = format; }
    int GetCompressionQuality() const { return FQuality; }
    /// 1..100; a value above 100 counts as 100 and one below 1 as 1.
    void SetCompressionQuality(int quality);
    /// The resolution the file's JFIF segment declares, in dots per inch both ways; 0, the
    /// default, leaves the encoder's "no unit, 1:1". Setting it rewrites the file held now and
    /// holds for later encodings; a copy of the file takes it over. Raises ERangeError outside
    /// 0..65535.
    int GetResolution() const { return FResolution; }
    void SetResolution(int dotsPerInch);

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    /// Raises EInvalidGraphic with the library's message for data that does not decode or whose
    /// scan data is missing or damaged (a premature end, a bad Huffman code, a lost resync: never
    /// filled with grey), and for a picture over the decoded-size budget or of a hostile size: a
    /// file shorter than one byte per 512 declared pixels (one per 32768 for an arithmetic-coded
    /// file), or a progressive file with more than 2^32 / pixels scans ("The image has too many
    /// scans for its size", checked as each scan starts).
    /// The whole file is decoded to check it. Pictures of the same bytes share the file and one
    /// decoded copy, in the process and across threads: bytes that a live picture holds are taken
    /// over without being decoded again. A picture of up to 4 M pixels keeps its decoded copy;
    /// a larger one keeps none when read and is decoded as it is drawn, its decoded copy kept
    /// once it is drawn again, or drawn whole, while the decoded copies of large pictures kept in
    /// the process stay within the decoded-size cap (the oldest are let go, and decoded again
    /// when next drawn).
    void LoadFromBytes(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> SaveToBytes() const override;
    /// The JPEG file's bytes, without a copy (valid until the picture changes).
    std::span<const std::uint8_t> Bytes() const;
    /// From another JPEG (a copy) or a bitmap (encoded with the quality and pixel format).
    using TGraphic::Assign;
    void Assign(const TGraphic& source) override;
    /// Encodes `height` rows of `width` pixels of four bytes each (blue, green, red, one not
    /// read), the file Assign makes of a 32-bit bitmap with those rows. `row(y)` is asked for
    /// each row once, from the top down, and its bytes are used before the next is asked for:
    /// the rows may be made as they are needed. An empty size empties the picture.
    void AssignBgrxRows(int width, int height, const std::function<const std::uint8_t*(int)>& row);
    /// Decodes into a pf24bit bitmap, or pf8bit with a grey palette for greyscale data.
    bool AssignTo(TBitmap& dest) const override;
    /// A copy sharing the file and its decoded copy.
    std::unique_ptr<TGraphic> Clone() const override;
    /// The decoded rows, opaque; without a decoded copy held, the file is decoded as the rows are
    /// asked for.
    std::unique_ptr<TDrawnRows> DrawnRows() const override;
    /// The most the decoded copies of large pictures kept in the process take together; by
    /// default the decoded-size cap (MaxDecodedPictureBytes). A test sets less; the copies kept
    /// beyond it are let go as the next one is kept.
    static void SetLargePictureBudget(std::int64_t bytes);

protected:
    /// The file's bytes, copied once into the memory handed out.
    bool SaveToMemory(const std::function<std::span<std::uint8_t>(std::size_t)>& reserve) const override;

private:
    // Holds `file` (none empties the picture) and counts the change.
    void SetFile(std::shared_ptr<graphics_detail::TJpegFile> file);
    // Holds the file the encoder made, with the resolution written into it.
    void SetEncoded(TUninitializedBytes encoded, int width, int height);
    // The file's bytes and decoded copy, shared by every picture of those bytes; none while empty.
    std::shared_ptr<graphics_detail::TJpegFile> FFile;
    TJPEGPixelFormat FPixelFormat = jf24Bit;
    int FQuality = 90;
    int FResolution = 0;
};

} // namespace vgl
