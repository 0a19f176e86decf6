// A large picture that its view draws plainly onto the raster, and nothing else, is made into its
// JPEG and mask a row at a time instead of being drawn into raster bitmaps of its size: the
// document is the one the drawing gives, byte for byte. Each row exports one view both ways (the
// row-by-row size bound set to every picture and to none) and compares the documents: pictures of
// each class and form, drawn at their own size, smaller, larger, unevenly, centred, clipped, and
// a sweep of generated shapes and settings.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/foundation/gif_codec.h"
#include "report/foundation/gif_picture.h"
#include "report/model/fills.h"
#include "report/model/picture_view.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/icon_file.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A picture of `colorType` (8 bits a sample) whose samples and alpha change from pixel to pixel,
/// alpha running through 0 and 255.
TPngImage Pattern(int colorType, int width = 80, int height = 60) {
    TPngImage png;
    png.CreateBlank(colorType, 8, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = png.Scanline(y);
        for (int i = 0; i < png.RowBytes(); ++i)
            row[i] = std::uint8_t(i * 37 + y * 11);
        if (std::uint8_t* alpha = png.AlphaScanline(y))
            for (int x = 0; x < width; ++x)
                alpha[x] = x < 3 ? 0 : x > width - 3 ? 255 : std::uint8_t(x * 9 + y * 5);
    }
    return png;
}

/// A bitmap of `format` whose pixels change from pixel to pixel; 32 bits carry an alpha running
/// through 0 and 255 in `alphaFormat`.
std::shared_ptr<TGraphic> BitmapPattern(TPixelFormat format, TAlphaFormat alphaFormat = afIgnored, int width = 80,
                                        int height = 60) {
    auto bitmap = std::make_shared<TBitmap>(width, height, format);
    const int entries = format == pf1bit ? 2 : format == pf4bit ? 16 : 256;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixel(x, y,
                             format <= pf8bit ? bitmap->GetPalette()[std::size_t((x * 7 + y * 3) % entries)]
                                              : RGB(x * 37 % 256, y * 11 % 256, (x + y) * 5 % 256));
    if (format == pf32bit && alphaFormat != afIgnored) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bitmap->ScanLine(y);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t a = x < 3 ? 0 : x > width - 3 ? 255 : std::uint8_t(x * 9 + y * 5);
                row[x * 4 + 3] = a;
                if (alphaFormat == afPremultiplied) // some channels above their alpha: clamped
                    for (int c = 0; c < 3; ++c)
                        row[x * 4 + c] = std::uint8_t(row[x * 4 + c] * a / 255 + (x % 7 == 0 ? 9 : 0));
            }
        }
        bitmap->SetAlphaFormat(alphaFormat);
    }
    return bitmap;
}

/// A JPEG of the colour pattern, grey or in colour; with `held`, read from its file so that it
/// keeps its decoded pixels, else encoded (decoded only as it is drawn).
std::shared_ptr<TGraphic> JpegPattern(bool grey, bool held) {
    auto jpeg = std::make_shared<TJPEGImage>();
    jpeg->SetPixelFormat(grey ? jf8Bit : jf24Bit);
    jpeg->Assign(*BitmapPattern(pf24bit));
    if (held) {
        const std::vector<std::uint8_t> file = jpeg->SaveToBytes();
        jpeg->LoadFromBytes(file);
    }
    return jpeg;
}

/// An icon file of one entry: the PNG pattern with alpha, or a 24-bit image with an AND mask
/// clearing every third pixel.
std::shared_ptr<TGraphic> IconPattern(bool png) {
    std::vector<std::uint8_t> entry;
    const int width = 80, height = 60;
    if (png) {
        entry = Pattern(COLOR_RGBALPHA).SaveToBytes();
    } else {
        const auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                entry.push_back(std::uint8_t(v >> (8 * i)));
        };
        put32(40);
        put32(width);
        put32(height * 2);
        entry.insert(entry.end(), {1, 0, 24, 0});
        for (int i = 0; i < 6; ++i)
            put32(0);
        for (int y = height - 1; y >= 0; --y) {
            for (int x = 0; x < width; ++x)
                entry.insert(entry.end(), {std::uint8_t(x * 37), std::uint8_t(y * 11), std::uint8_t(x + y)});
        }
        for (int y = height - 1; y >= 0; --y) {
            std::vector<std::uint8_t> mask((width + 31) / 32 * 4, 0);
            for (int x = 0; x < width; ++x)
                if ((x + y) % 3 == 0)
                    mask[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
            entry.insert(entry.end(), mask.begin(), mask.end());
        }
    }
    auto icon = std::make_shared<TIcon>();
    icon->LoadFromBytes(test::SingleImageIconFile(entry, 80, 60));
    return icon;
}

/// A GIF of one frame of four colours in stripes.
std::shared_ptr<TGraphic> GifPattern() {
    const int width = 80, height = 60;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + std::size_t(x)] = std::uint8_t((x / 3 + y) % 4);
    const std::vector<std::uint8_t> lzw = GifLzwEncode(pixels, 2, width, height, false);
    std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x81, 0, 0};
    file.insert(file.end(), {0, 0, 0, 255, 0, 0, 0, 160, 0, 40, 80, 200});
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, width, 0, height, 0, 0, 2});
    for (std::size_t at = 0; at < lzw.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, lzw.size() - at);
        file.push_back(std::uint8_t(length));
        file.insert(file.end(), lzw.begin() + std::ptrdiff_t(at), lzw.begin() + std::ptrdiff_t(at + length));
    }
    file.insert(file.end(), {0, 0x3B});
    auto gif = std::make_shared<TfrxGIFGraphic>();
    gif->LoadFromBytes(file);
    return gif;
}

std::shared_ptr<TGraphic> Png(TPngImage png) {
    return std::make_shared<TPngImage>(std::move(png));
}

struct TRowsCase {
    const char* Name;
    std::function<std::shared_ptr<TGraphic>()> Picture;
    std::function<void(TfrxPictureView&, TfrxPDFExport&)> Set;
    bool ByRows; // the picture is made a row at a time when the size bound lets it
};

class PdfPictureRows : public test::TPdfExportTest, public ::testing::WithParamInterface<TRowsCase> {
protected:
    /// The document of one page holding the row's view, with pictures of `rowByRowPixels` pixels
    /// and more made a row at a time; `byRows` how many were.
    static std::string Document(std::int64_t rowByRowPixels, int& byRows) {
        const TRowsCase& c = GetParam();
        TfrxPictureView view(nullptr);
        view.SetName(u"Picture1");
        view.SetBounds(10.3L, 7.7L, 40, 30);
        const std::shared_ptr<TGraphic> picture = c.Picture();
        view.Picture()->SetGraphic(picture.get());
        TfrxPDFExport pdf(nullptr);
        c.Set(view, pdf);
        pdf.SetRowByRowPixels(rowByRowPixels);
        const std::string document =
            test::ExportPages(pdf, 1, 200, 200, [&](TfrxPDFExport& p, int) { p.ExportObject(&view); });
        byRows = pdf.RowByRowImageCount();
        return document;
    }
};

TEST_P(PdfPictureRows, GiveTheDocumentTheDrawingGives) {
    int drawnByRows = -1, byRows = -1;
    const std::string drawn = Document(std::numeric_limits<std::int64_t>::max(), drawnByRows);
    const std::string rows = Document(0, byRows);
    EXPECT_EQ(drawnByRows, 0);
    EXPECT_EQ(byRows, GetParam().ByRows ? 1 : 0);
    EXPECT_EQ(rows.size(), drawn.size());
    EXPECT_TRUE(rows == drawn) << "the documents differ";
    EXPECT_NE(drawn.find("/Subtype /Image"), std::string::npos);
}

const auto kAsItIs = [](TfrxPictureView&, TfrxPDFExport&) {};

const TRowsCase kRowsCases[] = {
    {"Opaque", [] { return Png(Pattern(COLOR_RGB)); }, kAsItIs, true},
    {"WithAlpha", [] { return Png(Pattern(COLOR_RGBALPHA)); }, kAsItIs, true},
    {"GreyWithAlpha", [] { return Png(Pattern(COLOR_GRAYSCALEALPHA)); }, kAsItIs, true},
    {"PaletteWithTransparencyEntries",
     [] {
         TPngImage png = Pattern(COLOR_PALETTE);
         png.SetPaletteAlpha({0, 64, 128, 255, 200});
         return Png(std::move(png));
     },
     kAsItIs, true},
    {"WithAKey",
     [] {
         TPngImage png = Pattern(COLOR_RGB);
         png.SetTransparentColor(png.GetPixelColor(5, 5));
         return Png(std::move(png));
     },
     kAsItIs, true},
    {"AlphaNotUsed", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetUsePNGAlpha(false); }, true},
    {"NoTransparency", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetTransparency(false); }, true},
    {"Framed", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) {
         view.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
         view.Frame()->SetWidth(2);
         view.Frame()->SetColor(clRed);
     },
     true},
    {"AtWholePixels", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetBounds(10, 8, 40, 30); }, true},
    {"Centred", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetCenter(true); }, true},
    // Smaller, larger, unevenly, centred or clipped.
    {"OfAnotherShape", [] { return Png(Pattern(COLOR_RGBALPHA, 80, 80)); }, kAsItIs, true},
    {"OfAnotherShapeCentred", [] { return Png(Pattern(COLOR_RGBALPHA, 80, 80)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetCenter(true); }, true},
    {"StretchedUnevenly", [] { return Png(Pattern(COLOR_RGBALPHA, 80, 80)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetKeepAspectRatio(false); }, true},
    {"Enlarged", [] { return Png(Pattern(COLOR_RGBALPHA, 17, 13)); }, kAsItIs, true},
    {"EnlargedUnevenly", [] { return Png(Pattern(COLOR_RGB, 23, 11)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetKeepAspectRatio(false); }, true},
    {"NotStretched", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetStretched(false); }, true},
    {"NotStretchedCentred", [] { return Png(Pattern(COLOR_RGBALPHA, 120, 20)); },
     [](TfrxPictureView& view, TfrxPDFExport&) {
         view.SetStretched(false);
         view.SetCenter(true);
     },
     true},
    {"NotStretchedNorClipped", [] { return Png(Pattern(COLOR_RGBALPHA, 120, 20)); },
     [](TfrxPictureView& view, TfrxPDFExport&) {
         view.SetStretched(false);
         view.SetPictureProp(fgdClip, false);
     },
     true},
    {"PrintOptimized", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetPrintOptimized(true); }, true},
    {"AtAResolution", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetPictureDPI(150); }, true},
    // Pictures of other classes and forms, smaller and larger.
    {"Bitmap24", [] { return BitmapPattern(pf24bit); }, kAsItIs, true},
    {"Bitmap8", [] { return BitmapPattern(pf8bit); }, kAsItIs, true},
    {"Bitmap4Enlarged", [] { return BitmapPattern(pf4bit, afIgnored, 19, 14); }, kAsItIs, true},
    {"Bitmap1OfAnotherShape", [] { return BitmapPattern(pf1bit, afIgnored, 80, 80); }, kAsItIs, true},
    {"Bitmap32AlphaIgnored", [] { return BitmapPattern(pf32bit); }, kAsItIs, true},
    {"Bitmap32WithAlpha", [] { return BitmapPattern(pf32bit, afDefined, 80, 80); }, kAsItIs, true},
    {"Bitmap32Premultiplied", [] { return BitmapPattern(pf32bit, afPremultiplied, 80, 80); }, kAsItIs, true},
    {"BitmapWithATransparentColour",
     [] {
         std::shared_ptr<TGraphic> bitmap = BitmapPattern(pf8bit, afIgnored, 80, 80);
         bitmap->SetTransparent(true);
         return bitmap;
     },
     kAsItIs, true},
    {"JpegDecodedAsItIsDrawn", [] { return JpegPattern(false, false); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetKeepAspectRatio(false); }, true},
    {"JpegHeldDecoded", [] { return JpegPattern(false, true); }, kAsItIs, true},
    {"GreyJpeg", [] { return JpegPattern(true, false); }, kAsItIs, true},
    {"IconOfAPng", [] { return IconPattern(true); }, kAsItIs, true},
    {"IconOfAMaskedImage", [] { return IconPattern(false); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetKeepAspectRatio(false); }, true},
    {"Gif", [] { return GifPattern(); }, kAsItIs, true},
    // Drawn: the raster holds more than the picture, or the picture is drawn otherwise.
    {"TransparentByAColour", [] { return Png(Pattern(COLOR_RGB)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetTransparent(true); }, false},
    {"OnAFill", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetColor(clYellow); }, false},
    {"WithADropShadow", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.Frame()->SetDropShadow(true); }, false},
    {"InHighQuality", [] { return Png(Pattern(COLOR_RGBALPHA)); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetHightQuality(true); }, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfPictureRows, ::testing::ValuesIn(kRowsCases), test::RowName());

// Generated shapes: pictures of 1 to 90 pixels a side in views of 1 to 60 at fractional places,
// with every combination of the draw flags, give the drawing's document.
class PdfPictureRowsSweep : public test::TPdfExportTest {};

TEST_F(PdfPictureRowsSweep, GivesTheDocumentTheDrawingGives) {
    std::mt19937 random(187);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int byRowsCount = 0;
    constexpr int kCases = 60;
    for (int i = 0; i < kCases; ++i) {
        const int colorType = std::array{COLOR_RGB, COLOR_RGBALPHA, COLOR_PALETTE}[std::size_t(pick(0, 2))];
        const TPngImage png = Pattern(colorType, pick(1, 90), pick(1, 90));
        const long double left = pick(0, 400) / 10.0L, top = pick(0, 400) / 10.0L;
        const long double width = pick(10, 600) / 10.0L, height = pick(10, 600) / 10.0L;
        const int flags = pick(0, 15), dpi = pick(0, 3) == 0 ? pick(20, 300) : 0;
        const auto document = [&](std::int64_t rowByRowPixels, int& byRows) {
            TfrxPictureView view(nullptr);
            view.SetName(u"Picture1");
            view.SetBounds(left, top, width, height);
            view.Picture()->SetGraphic(&png);
            view.SetStretched(flags & 1);
            view.SetKeepAspectRatio(flags & 2);
            view.SetCenter(flags & 4);
            view.SetPictureProp(fgdClip, flags & 8);
            TfrxPDFExport pdf(nullptr);
            if (dpi > 0)
                pdf.SetPictureDPI(dpi);
            pdf.SetRowByRowPixels(rowByRowPixels);
            const std::string out =
                test::ExportPages(pdf, 1, 200, 200, [&](TfrxPDFExport& p, int) { p.ExportObject(&view); });
            byRows = pdf.RowByRowImageCount();
            return out;
        };
        int drawnByRows = -1, byRows = -1;
        const std::string drawn = document(std::numeric_limits<std::int64_t>::max(), drawnByRows);
        const std::string rows = document(0, byRows);
        EXPECT_EQ(drawnByRows, 0);
        EXPECT_TRUE(rows == drawn) << "case " << i << ": " << png.GetWidth() << " x " << png.GetHeight()
                                   << " pixels, colour type " << colorType << ", view at " << double(left) << ", "
                                   << double(top) << " of " << double(width) << " x " << double(height) << ", flags "
                                   << flags << ", dpi " << dpi;
        byRowsCount += byRows;
    }
    // Nearly every case takes the row road; one it refuses is drawn.
    EXPECT_GE(byRowsCount, kCases * 9 / 10);
}

// Views of one picture at several places on a page, of a few sizes and settings, whose drawings
// start at other fractions of a pixel: an image made a row at a time is taken again for a view
// whose samples land the same, and the document is still the one the drawing gives. Some views
// take an image made before.
TEST_F(PdfPictureRowsSweep, ViewsOfOnePictureGiveTheDocumentTheDrawingGives) {
    std::mt19937 random(194);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int views = 0, images = 0;
    for (int i = 0; i < 12; ++i) {
        const int colorType = std::array{COLOR_RGB, COLOR_RGBALPHA, COLOR_PALETTE}[std::size_t(pick(0, 2))];
        const TPngImage png = Pattern(colorType, pick(20, 90), pick(20, 90));
        const long double width = pick(100, 400) / 10.0L, height = pick(100, 400) / 10.0L;
        const int flags = pick(0, 15), count = pick(4, 12);
        std::vector<std::unique_ptr<TfrxPictureView>> page;
        for (int v = 0; v < count; ++v) {
            auto& view = *page.emplace_back(std::make_unique<TfrxPictureView>(nullptr));
            view.SetName(u"Picture" + IntToStr(v + 1));
            const long double grow = pick(0, 2) == 0 ? 1.5L : 1;
            view.SetBounds(pick(0, 30) * 5 + pick(0, 1) * 0.5L, pick(0, 30) * 5 + pick(0, 3) * 0.25L, width * grow,
                           height);
            view.Picture()->SetGraphic(&png);
            view.SetStretched(flags & 1);
            view.SetKeepAspectRatio(flags & 2);
            view.SetCenter(flags & 4);
            view.SetPictureProp(fgdClip, flags & 8);
        }
        const auto document = [&](std::int64_t rowByRowPixels, int& byRows) {
            TfrxPDFExport pdf(nullptr);
            pdf.SetRowByRowPixels(rowByRowPixels);
            const std::string out = test::ExportPages(pdf, 1, 200, 200, [&](TfrxPDFExport& p, int) {
                for (const auto& view : page)
                    p.ExportObject(view.get());
            });
            byRows = pdf.RowByRowImageCount();
            return out;
        };
        int drawnByRows = -1, byRows = -1;
        const std::string drawn = document(std::numeric_limits<std::int64_t>::max(), drawnByRows);
        const std::string rows = document(0, byRows);
        EXPECT_EQ(drawnByRows, 0);
        EXPECT_TRUE(rows == drawn) << "case " << i << ": " << png.GetWidth() << " x " << png.GetHeight()
                                   << " pixels, colour type " << colorType << ", " << count << " views of "
                                   << double(width) << " x " << double(height) << ", flags " << flags;
        views += count;
        images += byRows;
    }
    EXPECT_LT(images, views) << "no view took an image made before";
}

} // namespace
} // namespace vgl
