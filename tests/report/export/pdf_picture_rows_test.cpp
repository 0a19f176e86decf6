// A large PNG picture that its view draws pixel for pixel onto the raster, and nothing else, is
// made into its JPEG and mask a row at a time instead of being drawn into raster bitmaps of its
// size: the document is the one the drawing gives, byte for byte. Each row exports one view both
// ways (the row-by-row size bound set to every picture and to none) and compares the documents.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/graphics/png_image.h"
#include "report/export/pdf_export.h"
#include "report/model/fills.h"
#include "report/model/picture_view.h"
#include "tests/report/export/pdf_export_setup.h"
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

struct TRowsCase {
    const char* Name;
    std::function<TPngImage()> Picture;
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
        const TPngImage png = c.Picture();
        view.Picture()->SetGraphic(&png);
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
    {"Opaque", [] { return Pattern(COLOR_RGB); }, kAsItIs, true},
    {"WithAlpha", [] { return Pattern(COLOR_RGBALPHA); }, kAsItIs, true},
    {"GreyWithAlpha", [] { return Pattern(COLOR_GRAYSCALEALPHA); }, kAsItIs, true},
    {"PaletteWithTransparencyEntries",
     [] {
         TPngImage png = Pattern(COLOR_PALETTE);
         png.SetPaletteAlpha({0, 64, 128, 255, 200});
         return png;
     },
     kAsItIs, true},
    {"WithAKey",
     [] {
         TPngImage png = Pattern(COLOR_RGB);
         png.SetTransparentColor(png.GetPixelColor(5, 5));
         return png;
     },
     kAsItIs, true},
    {"AlphaNotUsed", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetUsePNGAlpha(false); }, true},
    {"NoTransparency", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetTransparency(false); }, true},
    {"Framed", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) {
         view.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
         view.Frame()->SetWidth(2);
         view.Frame()->SetColor(clRed);
     },
     true},
    {"AtWholePixels", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetBounds(10, 8, 40, 30); }, true},
    {"Centred", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetCenter(true); }, true},
    // Drawn: the raster holds more than the picture, or the picture otherwise than pixel for pixel.
    {"TransparentByAColour", [] { return Pattern(COLOR_RGB); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetTransparent(true); }, false},
    {"OnAFill", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetColor(clYellow); }, false},
    {"WithADropShadow", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.Frame()->SetDropShadow(true); }, false},
    {"OfAnotherShape", [] { return Pattern(COLOR_RGBALPHA, 80, 80); }, kAsItIs, false},
    {"NotStretched", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetStretched(false); }, false},
    {"InHighQuality", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView& view, TfrxPDFExport&) { view.SetHightQuality(true); }, false},
    {"PrintOptimized", [] { return Pattern(COLOR_RGBALPHA); },
     [](TfrxPictureView&, TfrxPDFExport& pdf) { pdf.SetPrintOptimized(true); }, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfPictureRows, ::testing::ValuesIn(kRowsCases), test::RowName());

} // namespace
} // namespace vgl
