// The PDF export of the form controls: a check box as strokes for each state and style, and the
// list and combo boxes as the memos they fill; a page with all of them passes qpdf and reads back
// with pdftotext.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"
#include "report/model/vertical_scroll_bar.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::ExpectQpdfClean;
using vgl::test::ExportPages;
using vgl::test::PdfTool;

namespace {

class PdfFormControls : public test::TPdfExportTest {
protected:
    // Label fonts are registered once for the suite, before any test of it runs.
    static void SetUpTestSuite() { RegisterLabelFonts(); }
};

// The document is uncompressed so its content stream can be searched as text; fonts are embedded
// and transparency is off, and every document is checked by qpdf.
std::string Document(const std::function<void(TfrxPDFExport&)>& draw, int width = 200, int height = 100) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetCompressed(false);
    pdf.SetEmbeddedFonts(true);
    pdf.SetTransparency(false);
    const std::string doc = ExportPages(pdf, 1, width, height, [&](TfrxPDFExport& on, int) { draw(on); });
    ExpectQpdfClean(doc);
    return doc;
}

std::string Content(const std::string& doc) {
    // The tests treat the first stream in the document as the page content: its bytes run from
    // just after the first "stream" CR LF up to the LF before "endstream".
    const std::size_t begin = doc.find("stream\r\n") + 8;
    return doc.substr(begin, doc.find("\nendstream") - begin);
}

struct TCheckCase {
    const char* Name;
    bool Checked;
    TfrxCheckStyle On;
    TfrxUncheckStyle Off;
    TColor Color;
    // Paint is the operator that ends the symbol's path: "B" (fill and stroke) in the rows with a
    // white box, "S" (stroke only) in the rows with clNone.
    const char* Symbol; // the symbol line; empty: no path at all
    const char* Paint;
};

class CheckBoxVector : public PdfFormControls, public ::testing::WithParamInterface<TCheckCase> {};

// A 20 × 20 box at (10, 10) on a page 100 pixels (75 points) tall: x = 0.75 x, y = 75 - 0.75 y.
TEST_P(CheckBoxVector, WritesTheStrokesOfItsState) {
    const TCheckCase& c = GetParam();
    TfrxCheckBoxView box(nullptr);
    box.SetBounds(10, 10, 20, 20);
    box.SetChecked(c.Checked);
    box.SetCheckStyle(c.On);
    box.SetUncheckStyle(c.Off);
    box.SetColor(c.Color);
    const std::string content = Content(Document([&](TfrxPDFExport& pdf) { pdf.ExportObject(&box); }));
    // An empty symbol means no path: no moveto and no stroke or fill operator at all.
    if (*c.Symbol == 0) {
        EXPECT_EQ(content.find(" m "), std::string::npos) << content;
        EXPECT_EQ(content.find("\r\nB\r\n"), std::string::npos) << content;
        EXPECT_EQ(content.find("\r\nS\r\n"), std::string::npos) << content;
        return;
    }
    // Each box drawing starts by saving the state, then sets a solid dash, a black stroke and a
    // 1.50 border width.
    const std::string expected = std::string("q\r\n[] 0 d\r\n0 0 0 RG\r\n1.50 w ");
    const std::size_t at = content.find(expected);
    ASSERT_NE(at, std::string::npos) << content;
    // The symbol line is the line after the first fill-colour operator that follows that prefix.
    const std::size_t symbol = content.find(" rg\r\n", at) + 5;
    EXPECT_EQ(content.substr(symbol, content.find("\r\n", symbol) - symbol), c.Symbol) << content;
    // Paint plus 5 covers the operator, CR LF, Q and CR LF, so the path must close the saved state
    // at once.
    EXPECT_EQ(content.substr(content.find("\r\n", symbol) + 2, std::string(c.Paint).size() + 5),
              std::string(c.Paint) + "\r\nQ\r\n");
}

// Box 10..30 px on a 75-point page: the line cross runs corner to corner, (10,10)→(7.50, 67.50);
// the tick ends at (26, 10 + 20/7)→(19.50, 65.36); the minus lies at mid height, 75 − 20 × 0.75 =
// 60.
const TCheckCase kCheckCases[] = {
    {"CheckedCross", true, csCross, usEmpty, clNone,
     "4.50 w 2 J 11.25 63.75 m 18.75 56.25 l 18.75 63.75 m 11.25 56.25 l", "S"},
    {"CheckedTick", true, csCheck, usEmpty, clNone, "1.50 w 2 J 10.50 60.00 m 12.50 56.25 l 19.50 65.36 l", "S"},
    {"CheckedLineCross", true, csLineCross, usEmpty, clWhite, "7.50 67.50 m 22.50 52.50 l 22.50 67.50 m 7.50 52.50 l",
     "B"},
    {"CheckedPlus", true, csPlus, usEmpty, clWhite, "7.50 60.00 m 22.50 60.00 l 15.00 67.50 m 15.00 52.50 l", "B"},
    {"UncheckedEmpty", false, csCross, usEmpty, clWhite, "", ""},
    {"UncheckedCross", false, csPlus, usCross, clNone,
     "4.50 w 2 J 11.25 63.75 m 18.75 56.25 l 18.75 63.75 m 11.25 56.25 l", "S"},
    {"UncheckedLineCross", false, csCross, usLineCross, clNone, "7.50 67.50 m 22.50 52.50 l 22.50 67.50 m 7.50 52.50 l",
     "S"},
    {"UncheckedMinus", false, csCross, usMinus, clNone, "7.50 60.00 m 22.50 60.00 l", "S"},
};
INSTANTIATE_TEST_SUITE_P(Rows, CheckBoxVector, ::testing::ValuesIn(kCheckCases), test::RowName());

TEST_F(PdfFormControls, APageWithListComboAndCheckBoxesReadsBack) {
    TfrxListBoxView list(nullptr);
    list.SetBounds(10, 10, 160, 60);
    // Twelve lines, Line0 to Line11; checking that "Line1" is absent also shows that Line10 and
    // Line11 are absent.
    for (int i = 0; i < 12; ++i)
        list.Items().Add(u"Line" + IntToStr(i));
    list.Font().SetName(u"Arial");
    // Drawn once as in a preview, so that its scroll bar knows the lines; then scrolled.
    TBitmap scratch(200, 100);
    TCanvas canvas(&scratch);
    list.Draw(canvas, 1, 1, 0, 0);
    // With the top line at 2, Line2 to Line4 are shown, and item 3 is the second shown line.
    list.SetTopLineIndex(2);
    list.SetItemIndex(3);
    TfrxComboBoxView combo(nullptr);
    combo.SetBounds(10, 80, 160, 22);
    combo.Font().SetName(u"Arial");
    // The items are split at CR LF, so index 1 selects "ExpressDelivery".
    combo.SetItemsText(u"Standard\r\nExpressDelivery");
    combo.SetItemIndex(1);
    std::unique_ptr<TfrxCheckBoxView> boxes[4];
    const TfrxCheckStyle styles[] = {csCross, csCheck, csLineCross, csPlus};
    for (int i = 0; i < 4; ++i) {
        boxes[i] = std::make_unique<TfrxCheckBoxView>(nullptr);
        // The boxes stand 30 pixels apart at x = 200, 230, 260 and 290; only the last one is
        // white, so only its path ends in B.
        boxes[i]->SetBounds(200 + i * 30, 10, 20, 20);
        boxes[i]->SetCheckStyle(styles[i]);
        boxes[i]->SetColor(i == 3 ? clWhite : clNone);
    }
    const std::string doc = Document(
        [&](TfrxPDFExport& pdf) {
            pdf.ExportObject(&list);
            pdf.ExportObject(&combo);
            for (auto& box : boxes)
                pdf.ExportObject(box.get());
        },
        400, 200);
    // The exported state is taken away again.
    EXPECT_FALSE(list.frComponentState().Contains(csFrxExporting));
    EXPECT_EQ(list.Parent(), nullptr);
    const std::string text = PdfTool(doc, "pdftotext {} -");
    EXPECT_NE(text.find("ExpressDelivery"), std::string::npos) << text;
    for (const char* shown : {"Line2", "Line3", "Line4"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    for (const char* hidden : {"Line0", "Line1", "Line11"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\n" << text;
    const std::string content = Content(doc);
    // The selected line (the second shown) lies on the one highlight bar of the page.
    std::size_t bars = 0;
    // A filled rectangle followed by a state restore marks a highlight bar; exactly one must be
    // found.
    for (std::size_t at = content.find(" re\r\nf\r\nQ\r\n"); at != std::string::npos;
         at = content.find(" re\r\nf\r\nQ\r\n", at + 1))
        ++bars;
    EXPECT_EQ(bars, 1u) << content;
    for (const char* stroke : {"4.50 w 2 J ", "1.50 w 2 J ", "\r\nB\r\n", "\r\nS\r\n"})
        EXPECT_NE(content.find(stroke), std::string::npos) << stroke;

    // Compressed, the page content as qpdf's QDF form gives it back (its lines normalised to LF)
    // holds each style's strokes and widths (a page 200 pixels tall: x = 0.75 x, y = 150 - 0.75 y).
    TfrxPDFExport packed(nullptr);
    // With default options the content is compressed, so the stroke text must not appear in the
    // raw bytes, as the next check asserts.
    const std::string compressed = ExportPages(packed, 1, 400, 200, [&](TfrxPDFExport& on, int) {
        for (auto& box : boxes)
            on.ExportObject(box.get());
    });
    ExpectQpdfClean(compressed);
    ASSERT_EQ(compressed.find(" 2 J "), std::string::npos);
    // QDF output gives the streams back uncompressed with LF line ends, so the searches below use
    // "\n".
    const std::string qdf = PdfTool(compressed, "qpdf --qdf --object-streams=disable {} -");
    const auto at = [](double x, double y) {
        char buf[64];
        // Pixels become points at 0.75, with y flipped from the 150-point page height: (205, 15)
        // becomes "153.75 138.75".
        std::snprintf(buf, sizeof buf, "%.2f %.2f", x * 0.75, 150 - y * 0.75);
        return std::string(buf);
    };
    const auto stroke = [&](double x1, double y1, double x2, double y2) {
        return at(x1, y1) + " m " + at(x2, y2) + " l";
    };
    const std::string symbols[] = {
        "4.50 w 2 J " + stroke(205, 15, 215, 25) + " " + stroke(215, 15, 205, 25),
        "1.50 w 2 J " + at(234, 20) + " m " + at(230 + 20.0 / 3, 25) + " l " + at(246, 10 + 20.0 / 7) + " l",
        stroke(260, 10, 280, 30) + " " + stroke(280, 10, 260, 30),
        stroke(290, 20, 310, 20) + " " + stroke(300, 10, 300, 30),
    };
    for (int i = 0; i < 4; ++i) // the last box is filled white: "B"
        EXPECT_NE(qdf.find(" rg\n" + symbols[i] + (i == 3 ? "\nB\n" : "\nS\n")), std::string::npos) << symbols[i];
    std::size_t widths = 0;
    // There is one dash, black stroke and 1.50 width prefix for each of the four boxes; the list
    // and combo boxes are not in this document.
    for (std::size_t i = qdf.find("[] 0 d\n0 0 0 RG\n1.50 w "); i != std::string::npos;
         i = qdf.find("[] 0 d\n0 0 0 RG\n1.50 w ", i + 1))
        ++widths;
    EXPECT_EQ(widths, 4u);
}

} // namespace
