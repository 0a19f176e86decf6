// The PDF objects helper's image of a graphic with transparency: a JPEG of its colours with a
// soft mask of its alpha.

#include <cstring>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/exceptions.h"
#include "report/export/crypto_hash.h"
#include "report/export/export_helpers.h"
#include "report/export/pdf_objects.h"
#include "report/export/pdf_values.h"
#include "report/foundation/graphic_formats.h"

namespace vgl {

namespace {

// One byte per pixel, row by row: the alpha (or coverage) bitmap of the format, 255 without one.
std::vector<std::uint8_t> MaskBytes(const TfrxCustomGraphicFormat& format, const TGraphic& graphic, int width,
                                    int height) {
    std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height), 0xFF);
    const std::unique_ptr<TBitmap> alpha = format.GetAlphaBitmap(graphic);
    if (!alpha || alpha->GetWidth() != width || alpha->GetHeight() != height)
        return mask;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = alpha->ScanLine(y);
        for (int x = 0; x < width; ++x, ++at) {
            switch (alpha->GetPixelFormat()) {
            case pf8bit: // a grey palette: the index is the level
                mask[at] = row[x];
                break;
            case pf1bit:
                mask[at] = (row[x / 8] & (0x80 >> (x & 7))) ? 0xFF : 0x00;
                break;
            default:
                mask[at] = std::uint8_t(GetRValue(ColorToRGB(alpha->GetPixel(x, y))));
                break;
            }
        }
    }
    return mask;
}

} // namespace

int TPDFObjectsHelper::OutTransparentGraphic(const TGraphic& Graphic) {
    if (!FXObjects || !FpdfStream)
        throw EInvalidOperation(u"No XObject list");
    if (FProtection && !FStreamEncryption)
        throw EInvalidOperation(u"No stream encryption for a protected document");
    const int width = Graphic.GetWidth(), height = Graphic.GetHeight();
    if (Graphic.GetEmpty() || width < 1 || height < 1)
        throw EInvalidGraphic(u"An empty graphic has no transparent image");
    const TfrxGraphicFormatClass format = frxGraphicFormatsInstance().FindByGraphic(Graphic.ClassType());
    const TfrxGraphicFormatClass jpegFormat = frxGraphicFormatsInstance().FindByName(u"JPG");
    if (!format || !jpegFormat)
        throw EInvalidGraphic(u"No picture format for a graphic of class " + Graphic.ClassName());

    // The colours drawn over black: premultiplied, as the mask's /Matte of black says.
    TBitmap bitmap(width, height, pf32bit);
    bitmap.Canvas().Brush().SetColor(clBlack);
    bitmap.Canvas().FillRect(TRect{0, 0, width, height});
    bitmap.Canvas().StretchDraw(TRect{0, 0, width, height}, Graphic);
    const std::vector<std::uint8_t> mask = MaskBytes(*format, Graphic, width, height);

    const std::unique_ptr<TGraphic> jpeg = jpegFormat->ConvertFrom(bitmap, pf24bit, FQuality);
    if (!jpeg)
        throw EInvalidGraphic(u"Picture format JPG gave no image");
    TMemoryStream jpegStream;
    jpeg->SaveToStream(jpegStream);

    // The mask, written when no identical one is stored yet.
    int maskId;
    if (const int found = FXObjects->FindData(mask); found >= 0) {
        maskId = FXObjects->GetId(found);
    } else {
        maskId = UpdateXRef();
        FXObjects->AddData(maskId, mask);
        RawByteString written(mask.begin(), mask.end());
        if (FProtection)
            written = FStreamEncryption(written, maskId);
        PutSoftMaskObject(*FpdfStream, maskId, width, height, written);
    }

    // The image is known by its mask and its JPEG together.
    TCryptoMD5 md5;
    md5.Push(mask.data(), mask.size());
    md5.Push(jpegStream.Memory(), std::size_t(jpegStream.GetSize()));
    TfrxPDFXObjectHash hash{};
    md5.GetDigest(hash.data(), hash.size());
    if (const int found = FindXObject(hash); found >= 0)
        return found;
    return OutXObjectImage(hash, *jpeg, jpegStream, true, maskId);
}

} // namespace vgl
