// Columns as the prepared-pages store records them: page columns (each with its column header on
// top and its column footer at its end, the page footer once), data bands whose rows stand side by
// side in lines, the positions of columns a template lists badly, and a two-pass run that goes on
// in the column where an earlier report left the page.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/string_list.h"
#include "report/model/report_options.h"
#include "tests/report/model/layout_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TItem;
using test::TPageItems;

class Columns : public test::LayoutTest {};

/// The names of a page's bands with their left edge in whole pixels.
std::vector<std::string> NamesAndLefts(const TPageItems& page) {
    std::vector<std::string> result;
    for (const TItem& item : page)
        if (!item.Name.empty())
            result.push_back(item.Name + "@" + std::to_string(int(std::lround(double(item.Left)))));
    return result;
}

// ---- Page columns ------------------------------------------------------------------------------

// 20 rows of 20 px in two columns of a page whose printable height leaves room for 15 rows below
// the page header and column header, above the column footer and page footer.
TEST_F(Columns, APageFlowsDownItsColumnsWithTheirHeadersAndFooters) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 377.953L);
    page->SetColumns(2);
    const long double second = 200; // ColumnPositions "0" and the half of the printable width
    ASSERT_NEAR(double(page->ColumnWidth() * fr01cm), double(second), 1e-3);
    Band<TfrxPageHeader>(page, u"PageHeader1", 0, 20);
    Band<TfrxColumnHeader>(page, u"ColumnHeader1", 30, 20);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 60, 20);
    rows->SetRowCount(20);
    Text(rows, u"RowText", u"[Line]", 0);
    Band<TfrxColumnFooter>(page, u"ColumnFooter1", 90, 15);
    Band<TfrxPageFooter>(page, u"PageFooter1", 120, 20);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> expected = {"PageHeader1@0", "ColumnHeader1@0"};
    expected.insert(expected.end(), 15, "Rows@0");
    expected.insert(expected.end(), {"ColumnFooter1@0", "ColumnHeader1@200"});
    expected.insert(expected.end(), 5, "Rows@200");
    expected.insert(expected.end(), {"ColumnFooter1@200", "PageFooter1@0"});
    EXPECT_EQ(NamesAndLefts(pages[0]), expected);
    // Both column headers at the top of their column; each column footer right below its rows.
    const auto headers = test::LayoutTest::Named(pages[0], "ColumnHeader1");
    ASSERT_EQ(headers.size(), 2u);
    for (const TItem& header : headers)
        EXPECT_NEAR(double(header.Top), 20, 1e-6);
    const auto footers = test::LayoutTest::Named(pages[0], "ColumnFooter1");
    ASSERT_EQ(footers.size(), 2u);
    EXPECT_NEAR(double(footers[0].Top), 40 + 15 * 20, 1e-6);
    EXPECT_NEAR(double(footers[1].Top), 40 + 5 * 20, 1e-6);
    const auto rowItems = test::LayoutTest::Named(pages[0], "Rows");
    EXPECT_EQ(test::LayoutTest::Texts(rowItems[15]), std::vector<std::string>{"16"});
    EXPECT_NEAR(double(rowItems[15].Top), 40, 1e-6);
}

// A group kept together that reaches the column's bottom moves to the next column; its outline
// entry goes along to the column's top and stays on its page.
TEST_F(Columns, AKeepBlockMovedToTheNextColumnTakesItsOutlineEntryAlong) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 100);
    page->SetColumns(2);
    auto* lead = Band<TfrxMasterData>(page, u"Lead", 0, 60);
    lead->SetRowCount(1);
    lead->OutlineText = u"'Lead'";
    auto* group = Band<TfrxGroupHeader>(page, u"Group", 70, 20);
    group->Condition = u"1";
    group->KeepTogether = true;
    group->OutlineText = u"'Kept'";
    Band<TfrxMasterData>(page, u"Rows", 100, 20)->SetRowCount(3);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> expected = {"Lead@0", "Group@200", "Rows@200", "Rows@200", "Rows@200"};
    EXPECT_EQ(NamesAndLefts(pages[0]), expected);
    EXPECT_NEAR(double(test::LayoutTest::Named(pages[0], "Group")[0].Top), 0, 1e-6);
    TfrxXMLItem* outline = Store().XMLDoc().Root()->FindItem(u"outline");
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->Count(), 2);
    TfrxXMLItem* kept = outline->Items(1);
    EXPECT_EQ(kept->GetProp(u"text"), u"Kept");
    EXPECT_EQ(kept->GetProp(u"page"), u"0");
    EXPECT_EQ(kept->GetProp(u"top"), u"0");
}

/// Column positions a template may list: fewer than its columns, or texts that are no numbers.
struct TPositionsCase {
    const char* Name;
    std::vector<const char16_t*> Positions;
    std::vector<int> HeaderLefts; // in pixels, one per column
};

class ColumnPositions : public Columns, public ::testing::WithParamInterface<TPositionsCase> {};

// Three columns of 100 px on one page; the column header shows where each column starts. A
// missing or unreadable position counts as (column - 1) x ColumnWidth.
TEST_P(ColumnPositions, PlaceTheColumns) {
    TfrxReportPage* page = AddPage(u"Page1", 300, 100);
    page->SetColumns(3);
    TStringList positions;
    for (const char16_t* position : GetParam().Positions)
        positions.Add(position);
    page->SetColumnPositions(&positions);
    Band<TfrxColumnHeader>(page, u"ColumnHeader1", 0, 20);
    Band<TfrxMasterData>(page, u"Rows", 30, 40)->SetRowCount(6);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    std::vector<int> lefts;
    for (const TItem& header : test::LayoutTest::Named(pages[0], "ColumnHeader1"))
        lefts.push_back(int(std::lround(double(header.Left))));
    EXPECT_EQ(lefts, GetParam().HeaderLefts);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ColumnPositions,
    ::testing::Values(TPositionsCase{"AsTheSetterWritesThem", {u"0", u"26.458", u"52.917"}, {0, 100, 200}},
                      TPositionsCase{"CommaDecimals", {u"0", u"13,229", u"52.917"}, {0, 50, 200}},
                      TPositionsCase{"TwoForThreeColumns", {u"0", u"13.229"}, {0, 50, 200}},
                      TPositionsCase{"NoneAtAll", {}, {0, 100, 200}},
                      TPositionsCase{"NotANumber", {u"0", u"abc", u"1e5000"}, {0, 100, 200}}),
    test::RowName());

// ---- Data band columns -------------------------------------------------------------------------

/// A data band of 3 columns 100 px wide with 10 px between them, rows of 20 px, below a 10 px
/// title on a page `height` px high.
struct TRowLinesCase {
    const char* Name;
    long double Height;
    int Rows;
    /// Per page: each row's column (1..3) and top.
    std::vector<std::vector<std::pair<int, int>>> Pages;
};

class RowLines : public Columns, public ::testing::WithParamInterface<TRowLinesCase> {};

TEST_P(RowLines, PlaceRowsSideBySide) {
    const TRowLinesCase& c = GetParam();
    TfrxReportPage* page = AddPage(u"Page1", 400, c.Height);
    Band<TfrxReportTitle>(page, u"Title", 0, 10);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 20, 20);
    rows->SetRowCount(c.Rows);
    rows->SetColumns(3);
    rows->SetColumnWidth(100);
    rows->SetColumnGap(10);
    Text(rows, u"RowText", u"[Line]", 0);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), c.Pages.size());
    int line = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto items = test::LayoutTest::Named(pages[p], "Rows");
        ASSERT_EQ(items.size(), c.Pages[p].size()) << "page " << p + 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(p + 1) + " row " + std::to_string(i + 1));
            EXPECT_EQ(test::LayoutTest::Texts(items[i]), std::vector<std::string>{std::to_string(++line)});
            EXPECT_NEAR(double(items[i].Left), (c.Pages[p][i].first - 1) * 110.0, 1e-6);
            EXPECT_NEAR(double(items[i].Top), c.Pages[p][i].second, 1e-6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowLines,
    ::testing::Values(
        // Rows 1-3 and 4-6 side by side, row 7 in the first column of the next line.
        TRowLinesCase{"SevenRows", 200, 7, {{{1, 10}, {2, 10}, {3, 10}, {1, 30}, {2, 30}, {3, 30}, {1, 50}}}},
        // The third line ends below the page's bottom: it moves whole to the next page.
        TRowLinesCase{"ALineThatDoesNotFitMoves",
                      65,
                      8,
                      {{{1, 10}, {2, 10}, {3, 10}, {1, 30}, {2, 30}, {3, 30}}, {{1, 0}, {2, 0}}}},
        // A line that ends exactly at the bottom stays.
        TRowLinesCase{"ALineEndingAtTheBottomStays",
                      70,
                      9,
                      {{{1, 10}, {2, 10}, {3, 10}, {1, 30}, {2, 30}, {3, 30}, {1, 50}, {2, 50}, {3, 50}}}}),
    test::RowName());

// ---- Two passes --------------------------------------------------------------------------------

// A report page that goes on where the previous report left the store's last page, in its second
// column: with two passes the first pass's page break must not change where the second pass
// starts, so the document is that of one pass.
TEST_F(Columns, TheSecondPassGoesOnInTheColumnTheRunStartedIn) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 200);
    page->SetColumns(2);
    page->SetPrintOnPreviousPage(true);
    Band<TfrxColumnHeader>(page, u"ColumnHeader1", 0, 20);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 30, 20);
    rows->SetRowCount(12);
    Text(rows, u"RowText", u"[Line]", 0);
    const auto run = [&](bool twoPasses) {
        Report->EngineOptions()->SetDoublePass(false);
        Prepare();
        // The earlier report ended in the second column.
        Store().SetCurPage(Store().Count() - 1);
        Store().UpdatePageLastColumn(2, 200, true);
        Report->EngineOptions()->SetDoublePass(twoPasses);
        Prepare(false);
        return PagesDocument();
    };
    const std::string single = run(false);
    const std::string twoPasses = run(true);
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(twoPasses, single);
}

} // namespace
} // namespace vgl
