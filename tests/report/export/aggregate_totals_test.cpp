// Totals as a reader sees them: orders grouped by country, with SUM, AVG, MIN, MAX and COUNT in
// the group footers, the summary, a group header and the page footer, prepared in one or two
// passes, exported to PDF and read back with pdftotext. Every number printed is checked against
// a total computed here from the orders table.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::PagesLines;
using test::TRow;
using TLines = std::vector<std::string>;
using TPages = std::vector<TLines>;

/// One order: its country, its amount (none for some) and whether it is paid.
struct TOrder {
    const char* Country;
    std::optional<double> Amount;
    bool Paid;
};

const std::vector<TOrder> kOrders = {
    {"AT", 12, true},  {"AT", std::nullopt, false},
    {"AT", 30, true},  {"DE", 7.5, false},
    {"DE", 2.5, true}, {"DE", std::nullopt, false},
    {"DE", 5, false},  {"FR", std::nullopt, false},
    {"FR", 40, true},  {"FR", 8, false},
    {"FR", 3, false},
};

/// What the totals of a set of orders are, as the report prints them.
struct TTotals {
    double Sum = 0, Min = 0, Max = 0;
    int Amounts = 0, Count = 0, Paid = 0;

    void Add(const TOrder& order) {
        ++Count;
        Paid += order.Paid ? 1 : 0;
        if (!order.Amount)
            return;
        const double a = *order.Amount;
        Min = Amounts == 0 || a < Min ? a : Min;
        Max = Amounts == 0 || a > Max ? a : Max;
        Sum += a;
        ++Amounts;
    }
    static std::string Number(double v) { return StringToUtf8(FloatToStr(v)); }
    std::string Avg() const { return Number(Amounts ? Sum / Amounts : 0); }
};

const char16_t* const kAmount = u"<Orders.\"Amount\">";

class AggregateTotals : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    void SetUp() override {
        Module = std::make_unique<TComponent>(nullptr);
        std::vector<TRow> rows;
        for (const TOrder& order : kOrders)
            rows.push_back({Variant(Utf8ToString(order.Country)), order.Amount ? Variant(*order.Amount) : Null(),
                            Variant(order.Paid)});
        Orders = new test::TTableDataSet(Module.get(), u"Orders", {u"Country", u"Amount", u"Paid"}, rows);
        Orders->Types[u"Country"] = fftString;
        Orders->Types[u"Paid"] = fftBoolean;
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        // An order without an amount has none, not 0.
        Report->EngineOptions()->SetConvertNulls(false);
        Report->DataSets().Add(Orders);
    }

    /// A page 100 mm wide and `heightMm` high without margins.
    TfrxReportPage* NewPage(const String& name, long double heightMm) {
        auto* page = new TfrxReportPage(Report);
        page->SetName(name);
        page->SetPaperWidth(100);
        page->SetPaperHeight(heightMm);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (page->*set)(0);
        return page;
    }
    template <class T> T& Band(TfrxReportPage* page, const String& name, long double top, const String& text) {
        auto* band = new T(page);
        band->SetName(name);
        band->SetBounds(0, top, 378, 22);
        auto* memo = new TfrxMemoView(band);
        memo->SetName(name + u"Text");
        memo->SetBounds(0, 1, 378, 20);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *band;
    }
    static TfrxMemoView& TextOf(TfrxBand& band) { return *dynamic_cast<TfrxMemoView*>(band.Objects().Get(0)); }

    /// Orders grouped by country on `page`: a header per group, a row per order and the group's
    /// footer with `footer`; a summary with `summary` when given.
    TfrxGroupHeader& Grouped(TfrxReportPage* page, const String& footer, const String& summary = {}) {
        auto& header = Band<TfrxGroupHeader>(page, u"GroupHeader1", 20, u"Group [Orders.\"Country\"]");
        header.Condition = u"<Orders.\"Country\">";
        auto& rows = Band<TfrxMasterData>(page, u"MasterData1", 50, u"Row [Orders.\"Country\"] [Orders.\"Amount\"]");
        rows.SetDataSet(Orders);
        Band<TfrxGroupFooter>(page, u"GroupFooter1", 80, footer);
        if (!summary.empty())
            Band<TfrxReportSummary>(page, u"ReportSummary1", 120, summary);
        return header;
    }

    TfrxPreviewPages& Store() { return dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()); }
    std::string Document() {
        TMemoryStream stream;
        Store().XMLDoc().SaveToStream(stream);
        const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
        return std::string(bytes, bytes + stream.GetSize());
    }

    std::unique_ptr<TComponent> Module;
    test::TTableDataSet* Orders = nullptr;
    TfrxReport* Report = nullptr;
};

/// The totals of each country and of all orders.
std::map<std::string, TTotals> ByCountry() {
    std::map<std::string, TTotals> totals;
    for (const TOrder& order : kOrders)
        totals[order.Country].Add(order);
    return totals;
}

TTotals All() {
    TTotals totals;
    for (const TOrder& order : kOrders)
        totals.Add(order);
    return totals;
}

/// The lines that start with `prefix`, over all pages.
TLines Starting(const TPages& pages, const std::string& prefix) {
    TLines lines;
    for (const TLines& page : pages)
        for (const std::string& line : page)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
    return lines;
}

const String kGroupTotals = String(u"Totals [Orders.\"Country\"] S=[SUM(") + kAmount + u", MasterData1)] A=[AVG(" +
                            kAmount + u", MasterData1)] N=[MIN(" + kAmount + u", MasterData1)] X=[MAX(" + kAmount +
                            u", MasterData1)] C=[COUNT(MasterData1)] P=[SUM(<Orders.\"Paid\">, MasterData1)] " +
                            u"R=[COUNT(MasterData1, 2)]";
const String kGrandTotals = String(u"Grand S=[SUM(") + kAmount + u", MasterData1)] N=[MIN(" + kAmount +
                            u", MasterData1)] X=[MAX(" + kAmount + u", MasterData1)] C=[COUNT(MasterData1)] " +
                            u"P=[SUM(<Orders.\"Paid\">, MasterData1)]";

/// The group footers' lines the orders table gives.
TLines ExpectedGroupLines() {
    TLines lines;
    int running = 0;
    for (const auto& [country, t] : ByCountry()) {
        running += t.Count;
        lines.push_back("Totals " + country + " S=" + TTotals::Number(t.Sum) + " A=" + t.Avg() + " N=" +
                        TTotals::Number(t.Min) + " X=" + TTotals::Number(t.Max) + " C=" + std::to_string(t.Count) +
                        " P=" + std::to_string(t.Paid) + " R=" + std::to_string(running));
    }
    return lines;
}

std::string ExpectedGrandLine() {
    const TTotals t = All();
    return "Grand S=" + TTotals::Number(t.Sum) + " N=" + TTotals::Number(t.Min) + " X=" + TTotals::Number(t.Max) +
           " C=" + std::to_string(t.Count) + " P=" + std::to_string(t.Paid);
}

TEST_F(AggregateTotals, GroupFootersAndTheSummaryShowTheTotals) {
    Grouped(NewPage(u"Page1", 297), kGroupTotals, kGrandTotals);
    const TPages pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Starting(pages, "Totals "), ExpectedGroupLines());
    EXPECT_EQ(Starting(pages, "Grand "), TLines{ExpectedGrandLine()});
}

// A header computed when its group ends shows the group's total above its rows.
TEST_F(AggregateTotals, AGroupHeaderShowsTheTotalOfItsGroup) {
    TfrxGroupHeader& header = Grouped(NewPage(u"Page1", 297), String(u"Sum [SUM(") + kAmount + u", MasterData1)]");
    TextOf(header).SetText(String(u"Head [SUM(") + kAmount + u", MasterData1)]");
    TextOf(header).Processing()->SetProcessAt(paGroupFinished);
    const TPages pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    TLines expected;
    for (const auto& [country, t] : ByCountry()) {
        expected.push_back("Head " + TTotals::Number(t.Sum));
        for (const TOrder& order : kOrders)
            if (order.Country == country)
                expected.push_back("Row " + country + (order.Amount ? " " + TTotals::Number(*order.Amount) : ""));
        expected.push_back("Sum " + TTotals::Number(t.Sum));
    }
    EXPECT_EQ(pages[0], expected);
}

/// The pages of the groups on a short page (60 mm: nine bands of 22 px above a page footer),
/// each page's footer reading the sum of its rows' amounts.
class PageTotals : public AggregateTotals, public ::testing::WithParamInterface<bool> {};

TEST_P(PageTotals, APageFooterSumsTheRowsOnItsPage) {
    TfrxReportPage* page = NewPage(u"Page1", 60);
    Grouped(page, u"End [Orders.\"Country\"]").KeepTogether = GetParam();
    Band<TfrxPageFooter>(page, u"PageFooter1", 200, String(u"Page sum [SUM(") + kAmount + u", MasterData1)]");
    const TPages pages = PagesLines(*Report);
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        double sum = 0;
        for (const std::string& line : Starting({pages[p]}, "Row ")) {
            std::istringstream words(line);
            std::string row, country, amount;
            words >> row >> country >> amount;
            if (!amount.empty())
                sum += std::stod(amount);
        }
        EXPECT_EQ(Starting({pages[p]}, "Page sum"), TLines{"Page sum " + TTotals::Number(sum)}) << "page " << p + 1;
    }
    if (GetParam()) {
        // Each group on a page of its own: the rows the block took along count on the next page.
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(pages[1].front(), "Group DE");
        EXPECT_EQ(pages[2].front(), "Group FR");
    }
}

INSTANTIATE_TEST_SUITE_P(Keep, PageTotals, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "KeepTogether" : "Apart"); });

// ---- Two passes --------------------------------------------------------------------------------

TEST_F(AggregateTotals, TheSecondPassKnowsThePageCountAndKeepsOnlyItsPages) {
    TfrxReportPage* page = NewPage(u"Page1", 60);
    Grouped(page, kGroupTotals, kGrandTotals).OutlineText = u"<Orders.\"Country\">";
    Band<TfrxPageFooter>(page, u"PageFooter1", 200,
                         u"[Page#] [IIF(<Page#> = <TotalPages#>, 'last page', 'continued')]");
    const TPages single = PagesLines(*Report);
    ASSERT_GE(single.size(), 2u);

    Report->EngineOptions()->SetDoublePass(true);
    const TPages pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), single.size());
    EXPECT_EQ(Store().Count(), int(single.size()));
    EXPECT_EQ(Report->Engine()->TotalPages(), int(single.size()));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::string footer = std::to_string(p + 1) + (p + 1 == pages.size() ? " last page" : " continued");
        EXPECT_EQ(pages[p].back(), footer);
    }
    // The totals start from zero again: they are those of one pass.
    EXPECT_EQ(Starting(pages, "Totals "), ExpectedGroupLines());
    EXPECT_EQ(Starting(pages, "Grand "), TLines{ExpectedGrandLine()});
    EXPECT_EQ(Starting(pages, "Totals "), Starting(single, "Totals "));
    // Every group has its outline entry once.
    const std::string document = Document();
    EXPECT_EQ(test::XmlLintXPath(document, "count(//outline/item)"), "3");
    for (const char* country : {"AT", "DE", "FR"})
        EXPECT_EQ(test::XmlLintXPath(document, std::string("count(//outline/item[@text=\"") + country + "\"])"), "1");
}

// Two report pages that each start their page numbers again: every page learns the count of its
// own run in the first pass.
TEST_F(AggregateTotals, LogicalPageTotalsOfTwoRunsInTwoPasses) {
    for (int i = 0; i < 2; ++i) {
        TfrxReportPage* page = NewPage(u"Page" + IntToStr(i + 1), 60);
        page->SetResetPageNumbers(true);
        auto& rows = Band<TfrxMasterData>(page, u"Rows" + IntToStr(i + 1), 20, u"Row [Line]");
        rows.SetRowCount(i == 0 ? 15 : 25);
        Band<TfrxPageFooter>(page, u"PageFooter" + IntToStr(i + 1), 200, u"Number [Page]/[TotalPages]");
    }
    Report->EngineOptions()->SetDoublePass(true);
    const TPages pages = PagesLines(*Report);
    EXPECT_EQ(Starting(pages, "Number "),
              (TLines{"Number 1/2", "Number 2/2", "Number 1/3", "Number 2/3", "Number 3/3"}));
}

} // namespace
} // namespace vgl
