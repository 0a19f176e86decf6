/*
 * Builds a drawing surface in a chosen picture format for the image exports. The constructor
 * checks the size, picks 24 or 32 bits and finds the format object by name. It then makes either
 * the target graphic or, for a vector source with transparency or alpha, a metafile to draw into
 * first. GetCanvas and FillColor draw through one canvas helper on whichever graphic is current.
 * Release ends drawing, turns any metafile into the target format and hands back the graphic;
 * after that, GetCanvas makes a new helper on that graphic.
 */
#include "report/export/export_picture.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// pfBMP, pfBMP32 and any value not listed fall through to the bitmap format's name, while pfEMF
// maps to the metafile format's name.
const char16_t* FormatName(TfrxPictureFormat format) {
    switch (format) {
    case pfPNG:
        return u"PNG";
    case pfEMF:
        return u"FREMF";
    case pfJPG:
        return u"JPG";
    case pfBMP:
    case pfBMP32:
        break;
    }
    return u"BMP";
}

} // namespace

TfrxPicture::TfrxPicture(TfrxPictureFormat format, int width, int height, bool transparent, bool isVectorSource,
                         bool isAlpha)
    : FFormat(format), FIsAlpha(isAlpha), FWidth(width), FHeight(height) {
    // The product is taken in 64 bits, so two large sides cannot overflow int before the pixel
    // limit is tested.
    if (width < 1 || height < 1 || width > MaxGraphicSide || height > MaxGraphicSide ||
        std::int64_t(width) * height > MaxGraphicPixels)
        throw EInvalidGraphic(u"Invalid picture size " + IntToStr(width) + u" x " + IntToStr(height));
    const bool wide = (format == pfPNG && transparent) || isAlpha || format == pfBMP32;
    FPixelFormat = wide ? pf32bit : pf24bit;
    FGHelper = frxGraphicFormatsInstance().FindByName(FormatName(format));
    if (!FGHelper)
        throw EInvalidGraphic(String(u"No picture format ") + FormatName(format));
    if (isVectorSource && (isAlpha || transparent)) {
        FGVectorHelper = frxGraphicFormatsInstance().FindByName(u"FREMF");
        if (!FGVectorHelper)
            throw EInvalidGraphic(u"No picture format FREMF");
        FVectorGraphic = FGVectorHelper->CreateNew(width, height, FPixelFormat, wide, 100);
        FCanvasHelper = FGVectorHelper->CreateCanvasHelper(*FVectorGraphic);
    } else {
        FGraphic = FGHelper->CreateNew(width, height, FPixelFormat, wide, 100);
        FCanvasHelper = FGHelper->CreateCanvasHelper(*FGraphic);
    }
}

TfrxPicture::~TfrxPicture() = default;

TCanvas& TfrxPicture::GetCanvas() {
    if (!FCanvasHelper) // after Release: a canvas on the finished graphic
        FCanvasHelper = FGHelper->CreateCanvasHelper(*FGraphic);
    return FCanvasHelper->GetCanvas();
}

void TfrxPicture::FillColor(TColor color, TColor clNoneReplacement) {
    const bool stage = InMetafileStage();
    const TGraphic& target = stage ? *FVectorGraphic : *FGraphic;
    // The fill is skipped only when the graphic has an alpha channel and the picture was also made
    // with alpha.
    if ((stage ? FGVectorHelper : FGHelper)->HasAlphaChanel(target) && FIsAlpha)
        return;
    // The canvas is this picture's own, so no other thread draws on it.
    TCanvas& canvas = GetCanvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color == clNone ? clNoneReplacement : color);
    canvas.FillRect(TRect{0, 0, FWidth, FHeight});
}

TGraphic& TfrxPicture::Release() {
    if (FCanvasHelper) {
        FCanvasHelper->ReleaseCanvas();
        FCanvasHelper.reset();
    }
    // A second call finds neither a helper nor a metafile and just returns the graphic. If the
    // conversion fails, the metafile is kept and InMetafileStage stays true.
    if (FVectorGraphic) {
        std::unique_ptr<TGraphic> converted = FGHelper->ConvertFrom(*FVectorGraphic, pf32bit, 100);
        if (!converted)
            throw EInvalidGraphic(u"Picture format " + String(FormatName(FFormat)) + u" gave no picture");
        FGraphic = std::move(converted);
        FVectorGraphic.reset();
        FPixelFormat = pf32bit;
    }
    return *FGraphic;
}

} // namespace vgl
