#pragma once
// TfrxPicture: a drawing surface of a picture format for the exports that turn views into
// images. The graphic is made by the format named for the picture kind and drawn on through the
// format's canvas helper; Release hands the finished graphic back (still owned by the picture).

#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "report/foundation/graphic_formats.h"

namespace vgl {

enum TfrxPictureFormat { pfPNG, pfEMF, pfBMP, pfJPG, pfBMP32 };

class TfrxPicture {
public:
    /// 32 bits per pixel for pfBMP32, for a transparent PNG and with alpha, else 24. A vector
    /// source with transparency or alpha is drawn into a metafile first (the metafile stage),
    /// which Release converts into the picture's format at 32 bits, so that what it leaves
    /// undrawn keeps an alpha of 0. A side below 1 or beyond the graphic limits raises
    /// EInvalidGraphic.
    TfrxPicture(TfrxPictureFormat format, int width, int height, bool transparent = false, bool isVectorSource = false,
                bool isAlpha = false);
    ~TfrxPicture();
    TfrxPicture(const TfrxPicture&) = delete;
    TfrxPicture& operator=(const TfrxPicture&) = delete;

    /// The canvas of what is drawn into: the metafile during its stage, else the graphic.
    TCanvas& GetCanvas();
    /// Fills the canvas with the colour (clNoneReplacement for clNone) unless the graphic has an
    /// alpha channel.
    void FillColor(TColor color, TColor clNoneReplacement);
    /// Releases the canvas, ends the metafile stage (converting and freeing the metafile) and
    /// returns the graphic.
    TGraphic& Release();
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    /// Whether the drawing goes into a metafile first and Release has not converted it yet.
    bool InMetafileStage() const { return FVectorGraphic != nullptr; }

private:
    TfrxPictureFormat FFormat;
    TfrxGraphicFormatClass FGHelper = nullptr;
    TfrxGraphicFormatClass FGVectorHelper = nullptr;
    std::unique_ptr<TGraphic> FGraphic;
    std::unique_ptr<TGraphic> FVectorGraphic;
    std::unique_ptr<TfrxGraphicCanvasHelper> FCanvasHelper;
    TPixelFormat FPixelFormat = pf24bit;
    bool FIsAlpha = false;
    int FWidth = 0, FHeight = 0;
};

} // namespace vgl
