// Vertical bands as the prepared-pages store records them, driven by band classes that answer
// Vertical True: the crossing texts of a horizontal band repeated once per vertical record, further
// vertical pages when the page's width is used up (the vertical header again at their left), a
// horizontal band without crossings left alone, and the template as it was after the run.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/report/model/layout_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TItem;
using test::TPageItems;
using test::TVertical;
using TStrings = std::vector<std::string>;

class VerticalBands : public test::LayoutTest {
protected:
    /// The texts and their lefts (whole pixels) of every band named `name`, page by page.
    std::vector<std::vector<TStrings>> Cells(const std::string& name) {
        std::vector<std::vector<TStrings>> result;
        for (const TPageItems& page : Pages()) {
            result.emplace_back();
            for (const TItem& band : test::LayoutTest::Named(page, name)) {
                result.back().emplace_back();
                for (const TItem& child : band.Children)
                    result.back().back().push_back(child.Text + "@" +
                                                   std::to_string(int(std::lround(double(child.Left)))));
            }
        }
        return result;
    }
};

/// `count` cells "text@left" from `first` on, `step` apart, numbered from `number`.
TStrings Run(int number, int count, int first, int step = 100) {
    TStrings cells;
    for (int i = 0; i < count; ++i)
        cells.push_back(std::to_string(number + i) + "@" + std::to_string(first + i * step));
    return cells;
}

TStrings With(TStrings head, const TStrings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct TWidthCase {
    const char* Name;
    bool Header;
    std::vector<TStrings> PageCells; // the cells of each row, per page
};

class VerticalPages : public VerticalBands, public ::testing::WithParamInterface<TWidthCase> {};

// 12 vertical records of 100 px on a page 700 px wide, crossing a horizontal band of two rows.
TEST_P(VerticalPages, TakeWhatFitsInThePageWidth) {
    TfrxReportPage* page = AddPage(u"Page1", 700, 200);
    const long double dataLeft = GetParam().Header ? 100 : 0;
    if (GetParam().Header)
        Band<TVertical<TfrxHeader>>(page, u"VHeader", 0, 0, 0, 100)->ReprintOnNewPage = true;
    Band<TVertical<TfrxMasterData>>(page, u"VData", 0, 0, dataLeft, 100)->SetRowCount(12);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 10, 20, 0, 700);
    rows->SetRowCount(2);
    if (GetParam().Header)
        Text(rows, u"Label", u"H", 10);
    Text(rows, u"Cell", u"[Line]", dataLeft + 10);
    Prepare();
    const auto cells = Cells("Rows");
    ASSERT_EQ(cells.size(), GetParam().PageCells.size());
    for (std::size_t p = 0; p < cells.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        // Both rows on every vertical page, each with that page's records.
        EXPECT_EQ(cells[p], (std::vector<TStrings>{GetParam().PageCells[p], GetParam().PageCells[p]}));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, VerticalPages,
                         ::testing::Values(TWidthCase{"SevenThenFive", false, {Run(1, 7, 10), Run(8, 5, 10)}},
                                           TWidthCase{
                                               "TheHeaderAgainAtTheLeft",
                                               true,
                                               {With({"H@10"}, Run(1, 6, 110)), With({"H@10"}, Run(7, 6, 110))}}),
                         test::RowName());

// A horizontal band with no object inside a vertical band is placed as ever: once, on the page
// the data flow is on.
TEST_F(VerticalBands, AHorizontalBandWithoutCrossingsIsPlacedNormally) {
    TfrxReportPage* page = AddPage(u"Page1", 700, 200);
    Band<TVertical<TfrxMasterData>>(page, u"VData", 0, 0, 0, 100)->SetRowCount(12);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 10, 20, 0, 700);
    rows->SetRowCount(1);
    Text(rows, u"Cell", u"[Line]", 10);
    auto* plain = Band<TfrxMasterData>(page, u"Plain", 40, 20, 0, 700);
    plain->SetRowCount(1);
    Text(plain, u"PlainText", u"plain", 200);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 2u);
    const auto plains = test::LayoutTest::Named(pages[0], "Plain");
    ASSERT_EQ(plains.size(), 1u);
    EXPECT_EQ(test::LayoutTest::Texts(plains[0]), TStrings{"plain"});
    EXPECT_NEAR(double(plains[0].Top), 20, 1e-6);
    EXPECT_TRUE(test::LayoutTest::Named(pages[1], "Plain").empty());
    EXPECT_FALSE(plain->HasVBands);
}

// Texts of a header, data rows and footer crossing a vertical header, data band and footer, and a
// vertical band without data set: every one goes back to its band, where it was, and a second run
// gives the same document.
TEST_F(VerticalBands, ObjectsGoBackAndASecondRunGivesTheSameDocument) {
    TfrxReportPage* page = AddPage(u"Page1", 700, 300);
    Band<TVertical<TfrxHeader>>(page, u"VHeader", 0, 0, 0, 100);
    Band<TVertical<TfrxMasterData>>(page, u"VData", 0, 0, 100, 100)->SetRowCount(8);
    Band<TVertical<TfrxFooter>>(page, u"VFooter", 0, 0, 200, 100);
    Band<TVertical<TfrxMasterData>>(page, u"VNone", 0, 0, 400, 100);
    auto* top = Band<TfrxMasterData>(page, u"Top", 10, 20, 0, 700);
    top->SetRowCount(1);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 40, 20, 0, 700);
    rows->SetRowCount(3);
    auto* foot = Band<TfrxFooter>(page, u"Foot", 70, 20, 0, 700);
    for (TfrxBand* band : std::vector<TfrxBand*>{top, rows, foot}) {
        Text(band, band->Name() + u"Own", u"own", 600);
        for (int column = 0; column < 5; ++column)
            if (column != 3)
                Text(band, band->Name() + u"In" + IntToStr(column), band->Name() + u" [Line]", column * 100 + 10);
    }
    page->AlignChildren(); // as every run does first
    const std::string before = Template();
    Prepare();
    EXPECT_EQ(Template(), before);
    for (TfrxBand* band : std::vector<TfrxBand*>{top, rows, foot}) {
        ASSERT_EQ(band->Objects().Count(), 5);
        for (TfrxComponent* object : band->Objects().Items()) {
            EXPECT_EQ(object->Parent(), band);
            EXPECT_EQ(object->OriginalBand(), nullptr);
        }
    }
    const std::string first = PagesDocument();
    // The data rows crossed the header, the eight records and the footer on two vertical pages.
    const auto cells = Cells("Rows");
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0][0].size(), 8u); // own, header, six records
    Prepare();
    EXPECT_EQ(PagesDocument(), first);
    EXPECT_EQ(Template(), before);
}

// Per-column totals past the thousandth vertical record: each record's copy of the footer's total
// reads the two data rows of its own column.
TEST_F(VerticalBands, TotalsOfFifteenHundredColumns) {
    TfrxReportPage* page = AddPage(u"Page1", 100, 200);
    page->SetEndlessWidth(true);
    Band<TVertical<TfrxMasterData>>(page, u"VData", 0, 0, 0, 10)->SetRowCount(1500);
    auto* rows = Band<TfrxMasterData>(page, u"Rows", 10, 20, 0, 100);
    rows->SetRowCount(2);
    Text(rows, u"Cell", u"[Line]", 1, 0, 8);
    auto* foot = Band<TfrxFooter>(page, u"Foot", 40, 20, 0, 100);
    Text(foot, u"Total", u"[SUM(<Line>, Rows)]", 1, 0, 8);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto feet = test::LayoutTest::Named(pages[0], "Foot");
    ASSERT_EQ(feet.size(), 1u);
    const TStrings totals = test::LayoutTest::Texts(feet[0]);
    ASSERT_EQ(totals.size(), 1500u);
    for (std::size_t i = 0; i < totals.size(); i += 499)
        EXPECT_EQ(totals[i], std::to_string(2 * (i + 1))) << i;
    EXPECT_EQ(totals.back(), "3000");
}

} // namespace
} // namespace vgl
