// Columns and vertical bands as a reader sees them: the report prepared, exported to PDF and read
// back with pdftotext and pdfinfo. Two page columns side by side; a page that grows in width to
// hold every vertical record; and a cross-tab of products by months whose footer totals each
// month (the vertical bands through band classes that answer Vertical True).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "report/export/initialization.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/model/layout_fixture.h"
#include "tests/report/model/table_data_set.h"

namespace vgl {
namespace {

using test::TVertical;
using TLines = std::vector<std::string>;

class ColumnsAndVerticalText : public test::LayoutTest {
protected:
    static void SetUpTestSuite() {
        test::LayoutTest::SetUpTestSuite();
        InitializeReportExport();
        RegisterLabelFonts();
    }
    /// A text in the layout tests' font.
    static TfrxMemoView* Cell(TfrxComponent* parent, const String& name, const String& text, long double left,
                              long double width = 50) {
        TfrxMemoView* memo = Text(parent, name, text, left, 1, width, 18);
        memo->Font().SetName(u"Arial Narrow");
        return memo;
    }
    std::vector<TLines> Read() { return test::PagesLines(*Report); }
};

TEST_F(ColumnsAndVerticalText, TwoPageColumnsStandSideBySide) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 377.953L);
    page->SetColumns(2);
    Cell(Band<TfrxColumnHeader>(page, u"ColumnHeader1", 0, 20), u"HeaderText", u"Column", 0);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 30, 20);
    rows->SetRowCount(20);
    Cell(rows, u"RowText", u"Row [Line]", 0);
    Cell(Band<TfrxPageFooter>(page, u"PageFooter1", 60, 20), u"FooterText", u"Footer", 0);
    const auto pages = Read();
    ASSERT_EQ(pages.size(), 1u);
    // 16 rows fit a column below its header and above the page footer.
    TLines expected = {"Column Column"};
    for (int i = 1; i <= 4; ++i)
        expected.push_back("Row " + std::to_string(i) + " Row " + std::to_string(i + 16));
    for (int i = 5; i <= 16; ++i)
        expected.push_back("Row " + std::to_string(i));
    expected.push_back("Footer");
    EXPECT_EQ(pages[0], expected);
}

// 12 vertical records of 100 px on a page of endless width with 10 mm margins: one page as wide as
// the records and both margins.
TEST_F(ColumnsAndVerticalText, AnEndlessWidthPageHoldsEveryVerticalRecord) {
    TfrxReportPage* page = AddPage(u"Page1", 300, 200);
    page->SetEndlessWidth(true);
    page->SetLeftMargin(10);
    page->SetRightMargin(10);
    page->SetPaperWidth(300 / fr01cm + 20);
    Band<TVertical<TfrxMasterData>>(page, u"VData", 0, 200, 0, 100)->SetRowCount(12);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 10, 20, 0, 300);
    rows->SetRowCount(1);
    Cell(rows, u"CellText", u"C[Line]", 10);
    const std::string pdf = test::PreparedPdf(*Report);
    ASSERT_FALSE(pdf.empty());
    const std::string info = test::PdfTool(pdf, "pdfinfo");
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    std::istringstream size(info.substr(at + 10));
    double width = 0;
    size >> width;
    const double expected = (12 * 100 / double(fr01cm) + 20) * 72 / 25.4;
    EXPECT_NEAR(width, expected, 0.5) << info;
    const std::size_t count = info.find("Pages:");
    ASSERT_NE(count, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(count + 6)), 1) << info;
    const auto pages = test::PdfPagesText(pdf);
    ASSERT_EQ(pages.size(), 1u);
    TLines cells;
    for (int i = 1; i <= 12; ++i)
        cells.push_back("C" + std::to_string(i));
    std::string line;
    for (const std::string& cell : cells)
        line += (line.empty() ? "" : " ") + cell;
    EXPECT_EQ(test::Lines(pages[0]), TLines{line});
}

// Products as horizontal rows, months as vertical records: each cell shows the product's sales in
// the month, and the footer crossing the months totals each month.
TEST_F(ColumnsAndVerticalText, ACrossTabTotalsEachMonth) {
    const std::vector<std::string> products = {"Apples", "Pears", "Plums"};
    const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr"};
    const std::vector<std::vector<int>> sales = {{10, 20, 30, 40}, {1, 2, 3, 4}, {100, 0, 300, 7}};
    const auto rowsOf = [](const std::vector<std::string>& names) {
        std::vector<test::TRow> rows;
        for (const std::string& name : names)
            rows.push_back({Variant(Utf8ToString(name))});
        return rows;
    };
    auto* productSet = new test::TTableDataSet(Report.get(), u"Products", {u"Name"}, rowsOf(products));
    auto* monthSet = new test::TTableDataSet(Report.get(), u"Months", {u"Name"}, rowsOf(months));
    auto* salesSet = new test::TTableDataSet(Report.get(), u"Sales", {u"Amount"}, std::vector<test::TRow>{});
    for (test::TTableDataSet* set : {productSet, monthSet})
        set->Types[u"Name"] = fftString;
    salesSet->OnGetValue = [&, productSet, monthSet](const String&, Variant& value) {
        const int p = productSet->RecNo(), m = monthSet->RecNo();
        const bool inside = p >= 0 && p < int(sales.size()) && m >= 0 && m < int(months.size());
        value = inside ? Variant(sales[std::size_t(p)][std::size_t(m)]) : Null();
    };
    for (test::TTableDataSet* set : {productSet, monthSet, salesSet})
        Report->DataSets().Add(set);

    TfrxReportPage* page = AddPage(u"Page1", 400, 300);
    Band<TVertical<TfrxHeader>>(page, u"VHeader", 0, 300, 0, 100);
    Band<TVertical<TfrxMasterData>>(page, u"VMonths", 0, 300, 100, 60)->SetDataSet(monthSet);
    auto* head = Band<TfrxHeader>(page, u"Head", 10, 20, 0, 400);
    Cell(head, u"HeadLabel", u"Product", 10, 80);
    Cell(head, u"HeadMonth", u"[Months.\"Name\"]", 105);
    auto* rows = Band<TfrxMasterData>(page, u"MasterData1", 40, 20, 0, 400);
    rows->SetDataSet(productSet);
    Cell(rows, u"RowLabel", u"[Products.\"Name\"]", 10, 80);
    Cell(rows, u"RowAmount", u"[Sales.\"Amount\"]", 105);
    auto* footer = Band<TfrxFooter>(page, u"Footer1", 70, 20, 0, 400);
    Cell(footer, u"TotalLabel", u"Total", 10, 80);
    Cell(footer, u"TotalAmount", u"[SUM(<Sales.\"Amount\">, MasterData1)]", 105);

    const auto pages = Read();
    ASSERT_EQ(pages.size(), 1u);
    TLines expected = {"Product Jan Feb Mar Apr"};
    std::vector<int> totals(months.size(), 0);
    for (std::size_t p = 0; p < products.size(); ++p) {
        std::string line = products[p];
        for (std::size_t m = 0; m < months.size(); ++m) {
            line += " " + std::to_string(sales[p][m]);
            totals[m] += sales[p][m];
        }
        expected.push_back(line);
    }
    std::string total = "Total";
    for (int t : totals)
        total += " " + std::to_string(t);
    expected.push_back(total);
    EXPECT_EQ(pages[0], expected);
}

} // namespace
} // namespace vgl
