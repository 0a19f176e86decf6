#pragma once
// TBitmap: a device-independent bitmap of 1, 4, 8, 24 or 32 bits per pixel with palette, scan
// lines, a canvas, and the BMP file form (written BI_RGB, bottom-up).
//
// Files are read in the forms writers use: rows bottom-up or top-down, of 1, 4, 8, 24 or 32 bits
// as they stand, run-length data of 8 or 4 bits a pixel (RLE8, RLE4: always bottom-up; a run or
// move past its row or the picture is cut there, data that ends inside a run, its pad byte
// included, ends the picture there, and pixels no run reaches keep index 0), and 16
// or 32 bits a pixel of colour fields (five bits each without masks, else the masks after a
// 40-byte header or inside a V4 or V5 one), each field scaled to 8 bits; 16 bits become 24, and
// 32 keep the alpha field (opaque without one), not used for drawing (afIgnored).
//
// Scan lines are laid out as in a BMP file: rows padded to four bytes, pixels blue-green-red
// (and alpha for 32 bits), indexes packed most significant bits first. ScanLine(0) is the top row.
//
// What the canvas draws is held in its drawing surface (cairo's 32-bit blue-green-red-x words:
// cairo draws into no 24-bit or palette rows): the rows are made from it only when they are asked
// for, and the BMP and JPEG writers read a drawn 24-bit picture from the surface itself.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/graphic.h"
#include "platform/rtl/default_init_allocator.h"

namespace vgl {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };
enum TTransparentMode { tmAuto, tmFixed };

/// Bits per pixel of a format this bitmap stores (pfDevice and pfCustom count as 24, 15 and
/// 16 bits are stored as 24).
int BitsPerPixel(TPixelFormat format);

class TBitmap : public TGraphic {
    VGL_CLASS(TBitmap, TGraphic)
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pf24bit);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int GetWidth() const override { return FWidth; }
    int GetHeight() const override { return FHeight; }
    void SetWidth(int width) override { SetSize(width, FHeight); }
    void SetHeight(int height) override { SetSize(FWidth, height); }
    /// Changes the size; the kept area keeps its pixels, new pixels are 0 (black / index 0).
    void SetSize(int width, int height);
    bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }

    TPixelFormat GetPixelFormat() const { return FPixelFormat; }
    /// Converts the pixels to another format (palette formats map to the nearest entry).
    void SetPixelFormat(TPixelFormat format);
    TAlphaFormat GetAlphaFormat() const { return FAlphaFormat; }
    void SetAlphaFormat(TAlphaFormat format) { FAlphaFormat = format; }

    /// Palette of a 1, 4 or 8 bit bitmap (RGB colours, red in the low byte). Defaults: black and
    /// white; the 16 standard colours; a 6×6×6 colour cube followed by 40 greys.
    const std::vector<TColor>& GetPalette() const { return FPalette; }
    void SetPalette(std::vector<TColor> palette);

    /// Bytes of one row, padded to four bytes.
    int RowBytes() const;
    /// Row `y` (0 = top). Raises ERangeError "Scan line index out of range" outside the bitmap.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;

    /// Sets every byte of the pixel rows, padding included, to `byte`, as writing it over every
    /// scan line would (0xFF: white at 24 and 32 bits and in the default palettes). Nothing is
    /// written now: the rows are made when first asked for, and the canvas's first drawing starts
    /// from a surface of that colour without the rows being copied onto it.
    void FillRows(std::uint8_t byte);

    /// Colour of a pixel (clNone outside) and setting one (ignored outside).
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    /// The canvas that draws on this bitmap (owned by it).
    TCanvas& Canvas();

    TColor GetTransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode GetTransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

    /// The resolution the file form declares, in dots per inch (written as pixels per metre, both
    /// ways); 0, the default, declares none. A copy does not take it over.
    int GetResolution() const { return FResolution; }
    /// Raises ERangeError outside 0..65535.
    void SetResolution(int dotsPerInch);

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void LoadFromBytes(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> SaveToBytes() const override;
    using TGraphic::Assign;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    /// Its rows as a canvas draws them: cut out by the alpha (32 bits with an alpha format) or
    /// the transparent colour (Transparent), else opaque.
    std::unique_ptr<TDrawnRows> DrawnRows() const override;
    /// Its pixel rows, palette, drawing surface and canvas.
    void TallyHeap(THeapTally& tally) const override;

    /// Internal to this folder: the drawing surface behind the canvas.
    struct Surface;
    Surface& GetSurface() const;

protected:
    bool SaveToMemory(const std::function<std::span<std::uint8_t>(std::size_t)>& reserve) const override;

private:
    /// The pixel rows are made when first needed: until then every byte is FRowsByte.
    bool RowsPending() const { return FPixels.empty() && FWidth > 0 && FHeight > 0; }
    void EnsureRows() const;
    void SurfaceToPixels() const;
    /// Writes the surface's picture (what is pending first) over `rows`, laid out as this
    /// bitmap's rows; the bytes the surface does not hold (alpha, padding) stay.
    void SurfaceToRows(TUninitializedBytes& rows) const;
    void Allocate(int width, int height, TPixelFormat format);
    int FWidth = 0, FHeight = 0;
    TPixelFormat FPixelFormat = pf24bit;
    TAlphaFormat FAlphaFormat = afIgnored;
    TTransparentMode FTransparentMode = tmAuto;
    TColor FTransparentColor = clNone;
    int FResolution = 0;
    // Made without being cleared where every byte is written next (TDefaultInitAllocator).
    mutable TUninitializedBytes FPixels;
    std::uint8_t FRowsByte = 0; // every byte of rows still pending (0 for a new bitmap)
    std::vector<TColor> FPalette;
    mutable std::unique_ptr<Surface> FSurface;
    std::unique_ptr<TCanvas> FCanvas;
    friend class TBitmapSurfaceAccess;
};

/// Pixels that bitmaps of this process have cleared, copied or converted as a whole picture: rows
/// made, rows written from the drawing surface or the surface from the rows, a copy's pixels taken
/// from its source, a picture converted to another format or into a surface with its alpha. Not
/// counted are drawing, reading a file and the writers' reads of a finished picture. All threads
/// add to it; tests and benchmarks read how much of a drawing's cost is copying.
std::uint64_t BitmapCopiedPixels();

/// True when the bytes start with the BMP signature "BM".
bool IsBmpData(std::span<const std::uint8_t> bytes);

} // namespace vgl
