// Reports of several pages as a reader sees them: prepared, exported to PDF and read back page by
// page with pdftotext, their page count and sizes with pdfinfo.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"

namespace vgl {
namespace {

using test::Lines;
using test::PagesLines;
using TLines = std::vector<std::string>;

/// What pdfinfo tells of a document: its page count and each page's height in points.
struct TPdfInfo {
    int Pages = 0;
    std::vector<double> Heights;
};

TPdfInfo PdfInfo(const std::string& document) {
    char path[] = "/tmp/vgl_page_break_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write a temporary file";
        return {};
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << document;
    const std::string text = test::Shell("pdfinfo -f 1 -l 99 '" + std::string(path) + "' 2>&1");
    std::remove(path);
    TPdfInfo info;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(Pages:\s+(\d+))")))
        info.Pages = std::stoi(m[1]);
    const std::regex size(R"(Page\s+\d+ size:\s+[\d.]+ x ([\d.]+) pts)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator(); ++it)
        info.Heights.push_back(std::stod((*it)[1]));
    if (info.Pages == 0)
        ADD_FAILURE() << text;
    return info;
}

class PageBreaks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }
    void SetUp() override { Module = std::make_unique<TComponent>(nullptr); }

    /// The committed "long list": 25 rows under a title, a page header, a header printed again on
    /// every page, a footer, a summary and the page footer "Page [Page#] of [TotalPages#]". The
    /// first page holds 8 rows below the title, the others 10.
    TfrxReport& LoadLongList() {
        auto* report = new TfrxReport(Module.get());
        report->EngineOptions()->SetNewSilentMode(simSilent);
        TFileStream file(Utf8ToString(test::DataPath("long_list.xml")), fmOpenRead);
        report->LoadFromStream(file);
        EXPECT_EQ(report->Errors().Count(), 0) << StringToUtf8(report->Errors().Text());
        return *report;
    }
    /// A new report of the module with pages of 100 x 88 mm without margins.
    TfrxReport& NewReport() {
        auto* report = new TfrxReport(Module.get());
        report->EngineOptions()->SetNewSilentMode(simSilent);
        return *report;
    }
    static TfrxReportPage& AddPage(TfrxReport& report, const String& name) {
        auto* page = new TfrxReportPage(&report);
        page->SetName(name);
        page->SetPaperWidth(100);
        page->SetPaperHeight(88);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (page->*set)(0);
        return *page;
    }
    /// A band of `height` px on the page with one memo of `text` at `left`.
    template <class T>
    static T& Band(TfrxReportPage& page, const String& name, long double top, long double height, const String& text,
                   long double left = 0) {
        auto* band = new T(&page);
        band->SetName(name);
        band->SetBounds(0, top, 378, height);
        Text(*band, name + u"Text", text, left);
        return *band;
    }
    static TfrxMemoView& Text(TfrxBand& band, const String& name, const String& text, long double left = 0) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(name);
        memo->SetBounds(left, 2, 150, 20);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *memo;
    }

    std::unique_ptr<TComponent> Module;
};

/// "Row first" to "Row last".
TLines RowLines(int first, int last) {
    TLines lines;
    for (int i = first; i <= last; ++i)
        lines.push_back("Row " + std::to_string(i));
    return lines;
}

TLines Concat(std::initializer_list<TLines> parts) {
    TLines lines;
    for (const TLines& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// ---- The long list ---------------------------------------------------------------------------------

struct TTitleCase {
    const char* Name;
    bool TitleBeforeHeader;
    TLines Top; // the first page's first lines
};

void PrintTo(const TTitleCase& c, std::ostream* os) {
    *os << c.Name;
}

class LongList : public PageBreaks, public ::testing::WithParamInterface<TTitleCase> {};

// The page header on every page, the header again at the top of every page its rows go on to, the
// title once, and the page footers counting the pages.
TEST_P(LongList, ReadPageByPage) {
    TfrxReport& report = LoadLongList();
    test::FindIn<TfrxReportPage>(report, u"Page1").SetTitleBeforeHeader(GetParam().TitleBeforeHeader);
    const std::vector<TLines> expected = {
        Concat({GetParam().Top, {"Rows of the list"}, RowLines(1, 8), {"Page 1 of 3"}}),
        Concat({{"Page header", "Rows of the list"}, RowLines(9, 18), {"Page 2 of 3"}}),
        Concat({{"Page header", "Rows of the list"}, RowLines(19, 25), {"End of rows", "Summary", "Page 3 of 3"}}),
    };
    EXPECT_EQ(PagesLines(report), expected);
}

INSTANTIATE_TEST_SUITE_P(Title, LongList,
                         ::testing::Values(TTitleCase{"BeforeHeader", true, {"Long list", "Page header"}},
                                           TTitleCase{"AfterHeader", false, {"Page header", "Long list"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A summary that does not fit after the last row goes to a page of its own, where the header of
// the rows, which ended, is not printed again.
TEST_F(PageBreaks, AfterTheRowsEndedTheHeaderIsNotPrintedAgain) {
    TfrxReport& report = LoadLongList();
    test::FindIn<TfrxReportSummary>(report, u"ReportSummary1").SetHeight(100);
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[2],
              Concat({{"Page header", "Rows of the list"}, RowLines(19, 25), {"End of rows", "Page 3 of 4"}}));
    EXPECT_EQ(pages[3], (TLines{"Page header", "Summary", "Page 4 of 4"}));
}

struct TFooterCase {
    const char* Name;
    int Rows;
    bool PrintOnFirstPage, PrintOnLastPage, PrintOnSinglePage;
    std::vector<bool> Shown; // per page
    long double SummaryHeight = 25;
};

void PrintTo(const TFooterCase& c, std::ostream* os) {
    *os << c.Name;
}

class PageFooterFlags : public PageBreaks, public ::testing::WithParamInterface<TFooterCase> {};

TEST_P(PageFooterFlags, DecideOnWhichPagesTheFooterPrints) {
    const TFooterCase& c = GetParam();
    TfrxReport& report = LoadLongList();
    test::FindIn<TfrxMasterData>(report, u"MasterData1").SetRowCount(c.Rows);
    test::FindIn<TfrxReportSummary>(report, u"ReportSummary1").SetHeight(c.SummaryHeight);
    auto& footer = test::FindIn<TfrxPageFooter>(report, u"PageFooter1");
    footer.PrintOnFirstPage = c.PrintOnFirstPage;
    footer.PrintOnLastPage = c.PrintOnLastPage;
    footer.PrintOnSinglePage = c.PrintOnSinglePage;
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), c.Shown.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string line = "Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size());
        EXPECT_EQ(pages[i].back() == line, c.Shown[i]) << "page " << i + 1 << ": " << pages[i].back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PageFooterFlags,
    ::testing::Values(TFooterCase{"All", 25, true, true, false, {true, true, true}},
                      TFooterCase{"NotOnFirstPage", 25, false, true, false, {false, true, true}},
                      TFooterCase{"NotOnLastPage", 25, true, false, false, {true, true, false}},
                      // The page the summary leaves is not the last.
                      TFooterCase{
                          "NotOnLastPageBeforeTheSummarysPage", 25, true, false, false, {true, true, true, false}, 100},
                      TFooterCase{"SinglePageWithoutFirstAndLast", 3, false, false, false, {false}},
                      TFooterCase{"SinglePageShownBySinglePage", 3, false, false, true, {true}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TOverlayCase {
    const char* Name;
    bool PrintOnTop;
};

void PrintTo(const TOverlayCase& c, std::ostream* os) {
    *os << c.Name;
}

class OverlayText : public PageBreaks, public ::testing::WithParamInterface<TOverlayCase> {};

TEST_P(OverlayText, IsOnEveryPage) {
    TfrxReport& report = LoadLongList();
    auto& page = test::FindIn<TfrxReportPage>(report, u"Page1");
    auto& overlay = Band<TfrxOverlay>(page, u"Overlay1", 400, 200, u"DRAFT", 250);
    overlay.PrintOnTop = GetParam().PrintOnTop;
    const std::vector<std::string> pages = test::PreparedPagesText(report);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_NE(pages[i].find("DRAFT"), std::string::npos) << "page " << i + 1 << ":\n" << pages[i];
}

INSTANTIATE_TEST_SUITE_P(Placement, OverlayText,
                         ::testing::Values(TOverlayCase{"Under", false}, TOverlayCase{"OnTop", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A memo that suppresses repeated values shows its value again at the top of a new page.
TEST_F(PageBreaks, ASuppressedRepeatShowsAgainOnTheNextPage) {
    TfrxReport& report = LoadLongList();
    auto& rows = test::FindIn<TfrxMasterData>(report, u"MasterData1");
    Text(rows, u"Same", u"Same", 200).SetSuppressRepeated(true);
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0][3], "Row 1 Same");
    EXPECT_EQ(pages[0][4], "Row 2");
    EXPECT_EQ(pages[1][2], "Row 9 Same");
    EXPECT_EQ(pages[1][3], "Row 10");
    EXPECT_EQ(pages[2][2], "Row 19 Same");
}

// ---- Report pages after one another -----------------------------------------------------------------

struct TPreviousCase {
    const char* Name;
    int Rows;                  // of the second report page
    int PagesApart;            // without PrintOnPreviousPage
    std::vector<TLines> Pages; // with it
};

void PrintTo(const TPreviousCase& c, std::ostream* os) {
    *os << c.Name;
}

class PrintOnPreviousPage : public PageBreaks, public ::testing::WithParamInterface<TPreviousCase> {};

// The second report page goes on below the last band of the first; its rows end above the space of
// the first page's footer.
TEST_P(PrintOnPreviousPage, ContinuesOnThePreviousPage) {
    auto build = [&](bool previous) -> TfrxReport& {
        TfrxReport& report = NewReport();
        TfrxReportPage& first = AddPage(report, u"Page1");
        Band<TfrxReportTitle>(first, u"Title1", 10, 25, u"First part");
        Band<TfrxMasterData>(first, u"RowsA", 50, 25, u"A row [Line#]").SetRowCount(3);
        Band<TfrxPageFooter>(first, u"PageFooter1", 100, 25, u"Footer [Page#]");
        TfrxReportPage& second = AddPage(report, u"Page2");
        second.SetPrintOnPreviousPage(previous);
        Band<TfrxReportTitle>(second, u"Title2", 10, 25, u"Second part");
        Band<TfrxMasterData>(second, u"RowsB", 50, 25, u"B row [Line#]").SetRowCount(GetParam().Rows);
        return report;
    };
    EXPECT_EQ(PdfInfo(test::PreparedPdf(build(false))).Pages, GetParam().PagesApart);
    const std::string document = test::PreparedPdf(build(true));
    EXPECT_EQ(PdfInfo(document).Pages, int(GetParam().Pages.size()));
    std::vector<TLines> pages;
    for (const std::string& page : test::PdfPagesText(document))
        pages.push_back(Lines(page));
    EXPECT_EQ(pages, GetParam().Pages);
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintOnPreviousPage,
                         ::testing::Values(
                             // One page less.
                             TPreviousCase{"Few",
                                           2,
                                           2,
                                           {{"First part", "A row 1", "A row 2", "A row 3", "Second part", "B row 1",
                                             "B row 2", "Footer 1"}}},
                             // 332.6 px: the title and three rows end at 100, the second title at 125; eight rows would
                             // end at 325, in the footer's space from 307.6.
                             TPreviousCase{
                                 "UpToTheFooter",
                                 9,
                                 2,
                                 {{"First part", "A row 1", "A row 2", "A row 3", "Second part", "B row 1", "B row 2",
                                   "B row 3", "B row 4", "B row 5", "B row 6", "B row 7", "Footer 1"},
                                  {"B row 8", "B row 9"}}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// "[Page]" counts again from 1 on a report page with ResetPageNumbers; "[Page#]" goes on.
TEST_F(PageBreaks, ResetPageNumbersRestartsTheLogicalNumber) {
    TfrxReport& report = NewReport();
    for (int p = 1; p <= 2; ++p) {
        TfrxReportPage& page = AddPage(report, u"Page" + IntToStr(p));
        page.SetResetPageNumbers(p == 2);
        Band<TfrxPageHeader>(page, u"PageHeader" + IntToStr(p), 10, 25, u"[Page] of [Page#]");
        Band<TfrxMasterData>(page, u"Rows" + IntToStr(p), 50, 100, u"Row [Line#]").SetRowCount(p == 1 ? 4 : 1);
    }
    const std::vector<TLines> pages = PagesLines(report);
    const std::vector<TLines> expected = {
        {"1 of 1", "Row 1", "Row 2", "Row 3"}, {"2 of 2", "Row 4"}, {"1 of 3", "Row 1"}};
    EXPECT_EQ(pages, expected);
}

// Each page of an endless page copy is as high as its content with both margins.
TEST_F(PageBreaks, EndlessPagesHaveTheirContentsHeight) {
    TfrxReport& report = NewReport();
    TfrxReportPage& page = AddPage(report, u"Page1");
    page.SetEndlessHeight(true);
    page.SetTopMargin(5);
    page.SetBottomMargin(7.5L);
    Band<TfrxReportTitle>(page, u"Title", 10, 30, u"Title");
    auto& rows = Band<TfrxMasterData>(page, u"Rows", 50, 25, u"Row [Line#]");
    rows.SetRowCount(3);
    rows.StartNewPage = true;
    Band<TfrxReportSummary>(page, u"Summary", 80, 45, u"Summary");
    const std::string document = test::PreparedPdf(report);
    const TPdfInfo info = PdfInfo(document);
    ASSERT_EQ(info.Pages, 3);
    ASSERT_EQ(info.Heights.size(), 3u);
    const double contents[] = {30 + 25, 25, 25 + 45};
    for (int i = 0; i < 3; ++i) {
        // The paper height in millimetres to two decimals; the page is as many whole pixels high,
        // at 3/4 point each.
        const double mm = std::round((contents[i] / double(fr01cm) + 12.5) * 100) / 100;
        EXPECT_NEAR(info.Heights[std::size_t(i)], std::round(mm * double(fr01cm)) * 0.75, 1e-9) << "page " << i + 1;
    }
    std::vector<TLines> pages;
    for (const std::string& text : test::PdfPagesText(document))
        pages.push_back(Lines(text));
    EXPECT_EQ(pages, (std::vector<TLines>{{"Title", "Row 1"}, {"Row 2"}, {"Row 3", "Summary"}}));
}

} // namespace
} // namespace vgl
