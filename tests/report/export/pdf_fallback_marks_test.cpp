// Right-to-left words whose clusters with marks are drawn in another face than the letters beside
// them (Hebrew with cantillation, Arabic with Quranic marks): the PDF, rendered by poppler at the
// image export's resolution, draws each line as the BMP export draws it, the marks over and under
// their own letters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/shaped_text.h"
#include "platform/rtl/sysutils.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/model/memo_view.h"
#include "report/model/report_page.h"
#include "tests/report/export/pdf_export_setup.h"

namespace vgl {
namespace {

constexpr int kDpi = 300;

/// Eight-bit grey pixels, row by row; white outside.
struct TGreyPage {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
    bool Dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height &&
               Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)] < 128;
    }
};

/// A binary grey map (P5, 8 bits) as pdftoppm and ImageMagick write it; empty when it is none.
TGreyPage ReadPgm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    TGreyPage page;
    in >> magic >> page.Width >> page.Height >> maxValue;
    in.get();
    if (magic != "P5" || maxValue != 255 || page.Width <= 0 || page.Height <= 0)
        return {};
    page.Pixels.resize(std::size_t(page.Width) * std::size_t(page.Height));
    in.read(reinterpret_cast<char*>(page.Pixels.data()), std::streamsize(page.Pixels.size()));
    return in ? page : TGreyPage{};
}

/// Within the rows and columns of `box` (left, top, right, bottom): the share of `a`'s dark pixels
/// that have a dark pixel of `b` within two pixels, and the count of them.
double InkFoundIn(const TGreyPage& a, const TGreyPage& b, const int (&box)[4], int& inked) {
    inked = 0;
    int found = 0;
    for (int y = box[1]; y < box[3]; ++y)
        for (int x = box[0]; x < box[2]; ++x) {
            if (!a.Dark(x, y))
                continue;
            ++inked;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = b.Dark(x + dx, y + dy);
            found += near ? 1 : 0;
        }
    return inked == 0 ? 1 : double(found) / inked;
}

/// What keeps the two drawings of a line apart: empty when each one's ink lies within two pixels
/// of the other's, 95 in 100 dark pixels at least, and there is as much of it within a fifth. A
/// letter drawn over its neighbour, or a mark over another letter than its own, fails; a line
/// drawn a pixel longer does not.
std::string Disagreement(const TGreyPage& pdf, const TGreyPage& image, const int (&box)[4]) {
    int pdfInk = 0, imageInk = 0;
    const double there = InkFoundIn(pdf, image, box, pdfInk), back = InkFoundIn(image, pdf, box, imageInk);
    if (pdfInk == 0)
        return "no ink in the PDF's line";
    if (there >= 0.95 && back >= 0.95 && imageInk * 5 > pdfInk * 4 && imageInk * 4 < pdfInk * 5)
        return "";
    return "ink found " + std::to_string(there) + " / " + std::to_string(back) + ", dark pixels " +
           std::to_string(pdfInk) + " / " + std::to_string(imageInk);
}

class PdfFallbackMarks : public test::TPdfExportTest {
protected:
    static void SetUpTestSuite() { RegisterLabelFonts(); }
};

// Lines of the label font whose words have clusters that another face draws than the letters
// beside them: in the PDF each line stands where the BMP has it, ink for ink.
TEST_F(PdfFallbackMarks, StandWhereTheImageDrawsThem) {
    const String lines[] = {
        // Hebrew with cantillation: the letters in one face, a letter with its accent in another.
        u"\u05D0\u05B1\u05DC\u05B9\u05D4\u05B4\u0591\u05D9\u05DD",
        u"\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u0596\u05D9\u05EA",
        u"\u05D4\u05B7\u05E9\u05B8\u05BC\u05C1\u05DE\u05B7\u0596\u05D9\u05B4\u05DD",
        u"\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u0596\u05D9\u05EA "
        u"\u05D1\u05B8\u05BC\u05E8\u05B8\u05A3\u05D0 \u05D0\u05B1\u05DC\u05B9\u05D4\u05B4\u0591\u05D9\u05DD",
        // Arabic with a Quranic sukun and a small high seen over a letter with its damma.
        u"\u0648\u064E\u064A\u064E\u0628\u06E1\u0635\u064F\u06DC\u0637\u064F",
    };
    // The lines the installed faces draw in more than one face.
    const TFontMatch label = FindFont(u"Arial Narrow", false, false);
    std::vector<String> mixed;
    for (const String& line : lines) {
        if (FirstUndrawnCharacter(label, line))
            continue;
        const auto shaped = ShapeInFaces(label, line, true);
        for (std::size_t k = 1; k < shaped->Pieces.size(); ++k)
            if (shaped->Pieces[k].Font.Face != shaped->Pieces[k - 1].Font.Face) {
                mixed.push_back(line);
                break;
            }
    }
    if (mixed.empty())
        GTEST_SKIP() << "no installed faces draw these lines in pieces of two faces";

    // A page of one memo per line, exported to PDF and BMP.
    TfrxReportPage page(nullptr);
    page.SetPaperWidth(393 * 25.4L / 96);
    page.SetPaperHeight(40 * (long double)(mixed.size() + 1) * 25.4L / 96);
    page.SetLeftMargin(0);
    page.SetTopMargin(0);
    page.SetRightMargin(0);
    page.SetBottomMargin(0);
    page.UpdateDimensions();
    std::vector<std::unique_ptr<TfrxMemoView>> memos;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        memos.push_back(std::make_unique<TfrxMemoView>(nullptr));
        TfrxMemoView& memo = *memos.back();
        memo.SetBounds(10, 10 + 40 * (long double)i, 370, 30);
        memo.SetRTLReading(true);
        memo.Font().SetName(u"Arial Narrow");
        memo.Font().SetSize(12);
        memo.SetWordWrap(false);
        memo.SetText(mixed[i]);
    }
    const auto exported = [&](TfrxCustomExportFilter& filter) {
        TMemoryStream stream;
        filter.SetStream(&stream);
        EXPECT_TRUE(filter.DoStart());
        filter.StartPage(&page, 0);
        for (const auto& memo : memos)
            filter.ExportObject(memo.get());
        filter.FinishPage(&page, 0);
        filter.DoFinish();
        filter.SetStream(nullptr);
        return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    };
    TfrxPDFExport pdf(nullptr);
    pdf.SetEmbeddedFonts(true);
    test::FixClockAndId(pdf);
    TfrxBMPExport bmp(nullptr);
    bmp.SetResolution(kDpi);
    const TGreyPage pdfPage =
        ReadPgm(test::PdfTool(exported(pdf), "pdftoppm -r " + std::to_string(kDpi) + " -gray -singlefile {}"));
    const test::TTempFile image(exported(bmp), ".bmp");
    const TGreyPage bmpPage =
        ReadPgm(test::Shell("/usr/bin/convert " + image.Quoted() + " -colorspace Gray -depth 8 pgm:- 2>/dev/null"));
    ASSERT_GT(pdfPage.Width, 0);
    // (poppler rounds the page's size in pixels up, the image export to the nearest.)
    ASSERT_NEAR(bmpPage.Width, pdfPage.Width, 1);
    ASSERT_NEAR(bmpPage.Height, pdfPage.Height, 1);

    for (std::size_t i = 0; i < mixed.size(); ++i) {
        SCOPED_TRACE(StringToUtf8(mixed[i]));
        const double scale = kDpi / 96.0;
        const int top = int(double(memos[i]->Top()) * scale), bottom = int(double(memos[i]->Top() + 30) * scale);
        const int box[4] = {0, top - 8, pdfPage.Width, bottom + 8};
        EXPECT_EQ(Disagreement(pdfPage, bmpPage, box), "");
    }
}

} // namespace
} // namespace vgl
