// Pictures with transparency: a picture's metafile stage, the objects helper's transparent
// graphic, and a transparent vector picture on a coloured page, rendered by pdftoppm.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/streams.h"
#include "report/export/export_picture.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_objects.h"
#include "report/export/pdf_values.h"
#include "report/foundation/graphic_formats.h"
#include "report/foundation/initialization.h"
#include "report/model/picture_view.h"
#include "report/model/report_page.h"
#include "tests/report/export/pdf_trailer.h"
#include "tests/support/shell.h"

using namespace vgl;

namespace {

class TransparentPictures : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeReportFoundation();
        InitializeReportExport();
    }
    void TearDown() override {
        FinalizeReportExport();
        FinalizeReportFoundation();
    }
};

/// A transparent metafile of 100 x 100 that fills a red circle over its whole size and nothing else.
std::unique_ptr<TMetafile> RedCircle() {
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetEnhanced(true);
    metafile->SetWidth(100);
    metafile->SetHeight(100);
    {
        // The canvas lives only in this block, so it is gone before the metafile is marked
        // transparent and handed back.
        TMetafileCanvas canvas(*metafile);
        canvas.Brush().SetColor(clRed);
        canvas.Pen().SetColor(clRed);
        canvas.Ellipse(TRect{0, 0, 100, 100});
    }
    metafile->SetTransparent(true);
    return metafile;
}

// The path holds the process id and the extension only, so a second call with the same extension
// writes over the first file; the caller removes it.
std::string FileOf(const std::string& bytes, const std::string& ext) {
    const std::string path = "/tmp/vgl_transparent_" + std::to_string(getpid()) + ext;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

/// The one-byte-per-pixel data of the document's first soft mask, with its width.
std::string FirstMask(const std::string& doc, int& width) {
    // The soft mask is found by the exact text of its dictionary; with none, the result is empty
    // and `width` keeps the caller's value, so the caller's size checks fail.
    const std::size_t mask = doc.find("/ColorSpace /DeviceGray/Matte[ 0 0 0] ");
    if (mask == std::string::npos)
        return {};
    // The nearest "/Width " before the marker belongs to the mask's own dictionary; the 7 skips
    // that key, so "/Width 8 " gives 8.
    const std::size_t w = doc.rfind("/Width ", mask);
    width = std::stoi(doc.substr(w + 7));
    // The 8 skips "stream\r\n". The bytes are taken as stored, so they are pixels only when the
    // stream is not compressed.
    const std::size_t data = doc.find("stream\r\n", mask) + 8;
    const std::size_t length = std::size_t(std::stol(doc.substr(doc.find("/Length ", mask) + 8)));
    return doc.substr(data, length);
}

} // namespace

// Drawn through the metafile stage, the picture keeps an alpha of 0 wherever nothing was drawn.
TEST_F(TransparentPictures, MetafileStageGivesAlphaWhereDrawn) {
    TfrxPicture picture(pfBMP32, 40, 40, true, true, true);
    EXPECT_TRUE(picture.InMetafileStage());
    TCanvas& canvas = picture.GetCanvas();
    canvas.Brush().SetColor(clRed);
    canvas.Pen().SetColor(clRed);
    canvas.Ellipse(TRect{10, 10, 30, 30});
    // Release ends the metafile stage; what it hands back must be a 32-bit bitmap for the alpha
    // checks below.
    const auto* bitmap = dynamic_cast<const TBitmap*>(&picture.Release());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(picture.InMetafileStage());
    EXPECT_EQ(picture.PixelFormat(), pf32bit);
    ASSERT_EQ(bitmap->GetPixelFormat(), pf32bit);
    ASSERT_EQ(bitmap->GetWidth(), 40);
    // Pixel (0, 0) lies outside the ellipse drawn in 10..30, so its alpha byte is 0.
    const std::uint8_t* corner = bitmap->ScanLine(0);
    EXPECT_EQ(corner[3], 0);
    // Row 20, pixel 20 at 4 bytes each, inside the ellipse; the bytes run blue, green, red, alpha,
    // hence the reversed RGB.
    const std::uint8_t* centre = bitmap->ScanLine(20) + 20 * 4;
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(RGB(centre[2], centre[1], centre[0]), clRed);

    // Neither a raster source nor a vector one without transparency takes the stage.
    EXPECT_FALSE(TfrxPicture(pfBMP32, 4, 4, true, false, true).InMetafileStage());
    EXPECT_FALSE(TfrxPicture(pfBMP, 4, 4, false, true, false).InMetafileStage());
    // A zero width is refused with EInvalidGraphic.
    EXPECT_THROW(TfrxPicture(pfBMP32, 0, 4, true, true, true), EInvalidGraphic);
}

// A PNG with alpha becomes a JPEG with its alpha as soft mask; the same graphic again is found.
TEST_F(TransparentPictures, TransparentGraphicGetsASoftMaskOnce) {
    // Each pixel is stored blue, green, red, alpha: red everywhere, opaque in columns 0..3 and
    // fully transparent in columns 4..7.
    TBitmap straight(8, 4, pf32bit);
    straight.SetAlphaFormat(afDefined);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* px = straight.ScanLine(y) + x * 4;
            px[0] = 0, px[1] = 0, px[2] = 255;
            px[3] = x < 4 ? 255 : 0;
        }
    const TfrxGraphicFormatClass png = frxGraphicFormatsInstance().FindByName(u"PNG");
    ASSERT_NE(png, nullptr);
    const std::unique_ptr<TGraphic> graphic = png->ConvertFrom(straight, pf32bit, 100);
    ASSERT_TRUE(png->HasAlphaChanel(*graphic));

    TMemoryStream pdf;
    TfrxPDFXObjectArray xobjects;
    TPDFObjectsHelper helper;
    helper.FpdfStream = &pdf;
    helper.FXObjects = &xobjects;
    // The header goes first, so the objects the helper writes come after it in the stream.
    PutRawLine(pdf, "%PDF-1.4");
    const int index = helper.OutTransparentGraphic(*graphic);
    const std::int64_t written = pdf.GetSize();
    // The second call for the same graphic must give back the first index and leave the stream's
    // size unchanged.
    EXPECT_EQ(helper.OutTransparentGraphic(*graphic), index);
    EXPECT_EQ(pdf.GetSize(), written); // nothing written again
    const std::string text(reinterpret_cast<const char*>(pdf.Memory()), std::size_t(pdf.GetSize()));
    int width = 0;
    const std::string mask = FirstMask(text, width);
    ASSERT_EQ(width, 8);
    // One byte per pixel: 8 x 4 = 32.
    ASSERT_EQ(mask.size(), 32u);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(int(std::uint8_t(mask[std::size_t(8 + x)])), x < 4 ? 255 : 0) << x;
    EXPECT_NE(text.find("/SMask "), std::string::npos);
    TMetafile empty;
    EXPECT_THROW(helper.OutTransparentGraphic(empty), EInvalidGraphic);

    // A page placing it.
    auto object = [&](const std::string& body) {
        // Each object takes the next id from the helper, so the cross-reference table written at
        // the end lists it.
        const int id = helper.UpdateXRef();
        PutRawLine(pdf, ObjectLine(id));
        PutRawLine(pdf, body);
        PutRawLine(pdf, "endobj");
        return id;
    };
    // The matrix scales the unit image to 80 x 40 points and places it at (10, 10) inside the 100
    // x 60 media box.
    const std::string content = "q 80 0 0 40 10 10 cm /Im" + std::to_string(index) + " Do Q";
    const int contentId =
        object("<< /Length " + std::to_string(content.size()) + " >>\r\nstream\r\n" + content + "\r\nendstream");
    // The Pages object is referred to before it is written; this relies on the ids being
    // consecutive: content, page at +1, Pages at +2.
    const AnsiString pagesRef = ObjectRef(contentId + 2);
    const int pageId = object("<< /Type /Page /Parent " + pagesRef + " /MediaBox [0 0 100 60] /Contents " +
                              ObjectRef(contentId) + " /Resources << /XObject << /Im" + std::to_string(index) + " " +
                              ObjectRef(xobjects.GetId(index)) + " >> >> >>");
    object("<< /Type /Pages /Kids [" + ObjectRef(pageId) + "] /Count 1 >>");
    const int catalog = object("<< /Type /Catalog /Pages " + pagesRef + " >>");
    // The catalog is named as the root; its Pages reference points at contentId + 2.
    test::PutXrefAndTrailer(pdf, helper.CRS(), catalog);
    const std::string path =
        FileOf(std::string(reinterpret_cast<const char*>(pdf.Memory()), std::size_t(pdf.GetSize())), ".pdf");
    // qpdf must report its success line and no warning for the hand-built file.
    const std::string check = test::Shell("qpdf --check '" + path + "' 2>&1");
    std::remove(path.c_str());
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

// A transparent metafile picture on a blue page: the circle covers the page's colour, its corners
// let it show; without Transparency the picture is opaque.
TEST_F(TransparentPictures, VectorPictureShowsThePageAroundItsDrawing) {
    const std::unique_ptr<TMetafile> circle = RedCircle();
    for (const bool transparency : {true, false}) {
        SCOPED_TRACE(transparency);
        // 120 px at 96 dpi converted to mm gives a 120 x 120 px page; the picture covers 20..100
        // px of it.
        TfrxReportPage page(nullptr);
        page.SetPaperWidth(120 * 25.4L / 96);
        page.SetPaperHeight(120 * 25.4L / 96);
        page.UpdateDimensions();
        page.SetLeftMargin(0);
        page.SetRightMargin(0);
        page.SetTopMargin(0);
        page.SetBottomMargin(0);
        page.SetColor(clBlue);
        TfrxPictureView picture(nullptr);
        picture.Picture()->SetGraphic(circle.get());
        picture.SetBounds(20, 20, 80, 80);
        // One page is exported by hand: DoStart, StartPage, ExportObject, FinishPage, DoFinish.
        // Compression is off, so FirstMask reads raw mask bytes; with Background set, the page's
        // blue is expected around the picture.
        TfrxPDFExport pdf(nullptr);
        pdf.SetCompressed(false);
        pdf.SetTransparency(transparency);
        pdf.SetBackground(true);
        TMemoryStream stream;
        pdf.SetStream(&stream);
        ASSERT_TRUE(pdf.DoStart());
        pdf.StartPage(&page, 0);
        pdf.ExportObject(&picture);
        pdf.FinishPage(&page, 0);
        pdf.DoFinish();
        pdf.SetStream(nullptr);
        const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
        // Without transparency no soft mask may be written at all, and the rendering checks are
        // skipped.
        if (!transparency) {
            EXPECT_EQ(doc.find("/SMask"), std::string::npos);
            continue;
        }
        int width = 0;
        const std::string mask = FirstMask(doc, width);
        ASSERT_GT(width, 0);
        // The picture is square, so the mask holds width x width bytes.
        ASSERT_EQ(mask.size(), std::size_t(width) * std::size_t(width));
        const auto at = [&](int x, int y) { return int(std::uint8_t(mask[std::size_t(y * width + x)])); };
        // The mask's corners lie outside the circle (0), its centre inside (255).
        EXPECT_EQ(at(0, 0), 0);
        EXPECT_EQ(at(width - 1, width - 1), 0);
        EXPECT_EQ(at(width / 2, width / 2), 255);

        // Rendered at 150 dpi (a report pixel is 1.5625 device pixels): blue at the picture's
        // corners, red at its centre.
        const std::string path = FileOf(doc, ".pdf");
        const std::string ppm = test::Shell("pdftoppm -r 150 -singlefile '" + path + "' 2>/dev/null");
        std::remove(path.c_str());
        std::smatch head;
        // The P6 header ends with one blank after 255; the match length is where the RGB bytes
        // begin.
        ASSERT_TRUE(std::regex_search(ppm, head, std::regex("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s")));
        const int pageWidth = std::stoi(head[1]);
        const std::size_t pixels = std::size_t(head.length(0));
        // A report pixel is scaled by 1.5625 (150 / 96) to device pixels at 3 bytes each, and each
        // channel becomes a letter when above 128. For example, (60, 60) reads device pixel (93,
        // 93).
        const auto colour = [&](long double x, long double y) {
            const std::size_t p =
                pixels + 3 * (std::size_t(y * 1.5625L) * std::size_t(pageWidth) + std::size_t(x * 1.5625L));
            return std::string{char(std::uint8_t(ppm[p]) > 128 ? 'R' : '-'),
                               char(std::uint8_t(ppm[p + 1]) > 128 ? 'G' : '-'),
                               char(std::uint8_t(ppm[p + 2]) > 128 ? 'B' : '-')};
        };
        // (22, 22) and (98, 98) lie inside the picture's bounds but outside the circle, so the
        // page's blue shows through; (60, 60) is the circle's centre.
        EXPECT_EQ(colour(22, 22), "--B");
        EXPECT_EQ(colour(98, 98), "--B");
        EXPECT_EQ(colour(60, 60), "R--");
        EXPECT_EQ(colour(5, 5), "--B"); // the page itself
    }
}
