// A dot-matrix report exported to PDF: the cell font's face is embedded (its own name, as a
// subset), and the document is sound for qpdf.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "platform/graphics/font_registry.h"
#include "report/model/bands.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/export/report_pdf_text.h"

namespace vgl {
namespace {

class DotMatrixPdf : public test::TPdfExportTest {
protected:
    // The base SetUp runs first, then the script engine, report model and label fonts are set up
    // for each test.
    void SetUp() override {
        test::TPdfExportTest::SetUp();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
};

TEST_F(DotMatrixPdf, EmbedsTheCellFont) {
    TfrxReport report;
    report.EngineOptions()->SetSilentMode(true);
    report.SetDotMatrixReport(true);
    auto* page = new TfrxDMPPage(&report);
    page->SetName(u"Page1");
    page->SetParent(&report);
    page->SetDefaults();
    auto* band = new TfrxMasterData(page);
    band->SetName(u"Band1");
    band->SetParent(page);
    band->SetBounds(0, 0, 700, 51);
    // One row with no data set, so the band prints once.
    band->SetRowCount(1);
    const String texts[] = {u"Parcel 0815", u"Bold text"};
    for (int i = 0; i < 2; ++i) {
        auto* memo = new TfrxDMPMemoView(band);
        memo->SetName(u"Memo" + IntToStr(i + 1));
        memo->SetParent(band);
        // The memos sit 17 units apart, at 0 and 17, and the line at 34 lies below both.
        memo->SetBounds(9.6L, 17 * i, 192, 17);
        memo->SetText(texts[i]);
        if (i == 1)
            memo->SetFontStyle({fsxBold});
    }
    auto* line = new TfrxDMPLineView(band);
    line->SetName(u"Line1");
    line->SetParent(band);
    line->SetBounds(0, 34, 288, 0);
    auto* command = new TfrxDMPCommand(band);
    command->SetName(u"Cmd1");
    command->SetParent(band);
    command->SetBounds(300, 0, 20, 17);
    command->SetCommand(u"1B40");

    const std::string doc = test::PreparedPdf(report);
    ASSERT_FALSE(doc.empty());
    test::ExpectQpdfClean(doc);
    const std::string fonts = test::PdfTool(doc, "pdffonts");
    std::istringstream rows(fonts);
    int embedded = 0;
    // A pdffonts row for a subset (six capitals and "+") of Liberation Mono, regular or ",Bold",
    // CID TrueType, Identity-H, with yes in the emb, sub and uni columns.
    for (std::string row; std::getline(rows, row);)
        if (std::regex_search(row, std::regex("^[A-Z]{6}\\+Liberation Mono(,Bold)? +CID TrueType +Identity-H +yes +yes "
                                              "+yes ")))
            ++embedded;
    // Two such rows: one for the regular memo, one for the bold one.
    EXPECT_EQ(embedded, 2) << fonts;
    // One page, and the text of both memos can be read back from it.
    const std::vector<std::string> text = test::PdfPagesText(doc);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text[0].find("Parcel 0815"), std::string::npos) << text[0];
    EXPECT_NE(text[0].find("Bold text"), std::string::npos) << text[0];
}

} // namespace
} // namespace vgl
