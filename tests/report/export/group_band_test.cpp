// Groups as a reader sees them: orders sorted by country and city, grouped by both, prepared,
// exported to PDF and read back with pdftotext line by line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/view.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"
#include "tests/report/model/table_data_set.h"

namespace vgl {
namespace {

using test::PagesLines;
using test::TRow;
using test::TTableDataSet;
using TLines = std::vector<std::string>;

class Groups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    void SetUp() override { Module = std::make_unique<TComponent>(nullptr); }

    /// Orders sorted by country and city.
    TTableDataSet* Orders(std::vector<TRow> rows) {
        auto* orders = new TTableDataSet(Module.get(), u"Orders", {u"Country", u"City", u"Item"}, std::move(rows));
        for (const char16_t* field : {u"Country", u"City", u"Item"})
            orders->Types[field] = fftString;
        return orders;
    }
    TTableDataSet* SevenOrders() {
        return Orders({{Variant(u"DE"), Variant(u"Berlin"), Variant(u"Pen")},
                       {Variant(u"DE"), Variant(u"Berlin"), Variant(u"Ink")},
                       {Variant(u"DE"), Variant(u"Bonn"), Variant(u"Cup")},
                       {Variant(u"FR"), Variant(u"Lyon"), Variant(u"Map")},
                       {Variant(u"FR"), Variant(u"Paris"), Variant(u"Box")},
                       {Variant(u"FR"), Variant(u"Paris"), Variant(u"Bag")},
                       {Variant(u"IT"), Variant(u"Rome"), Variant(u"Car")}});
    }

    /// A page 100 mm wide and `height` mm high without margins, over `orders`: the country group
    /// (header "Country <country> <Line>/<Line#>", footer "End country <country>"), with `cities`
    /// the city group inside it (the same, "City ..."), and the rows "<Line> <Line#> <item>".
    TfrxReport& GroupReport(TTableDataSet* orders, bool cities, long double height = 200) {
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        Report->DataSets().Add(orders);
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        Page->SetPaperWidth(100);
        Page->SetPaperHeight(height);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (Page->*set)(0);
        auto& country = Band<TfrxGroupHeader>(u"GroupHeader1", 100);
        country.Condition = u"Orders.\"Country\"";
        Text(country, u"CountryText", u"Country [Orders.\"Country\"] [Line]/[Line#]");
        if (cities) {
            auto& city = Band<TfrxGroupHeader>(u"GroupHeader2", 130);
            city.Condition = u"Orders.\"City\"";
            Text(city, u"CityText", u"City [Orders.\"City\"] [Line]/[Line#]");
            Text(Band<TfrxGroupFooter>(u"GroupFooter2", 220), u"CityEnd", u"End city [Orders.\"City\"]");
        }
        auto& rows = Band<TfrxMasterData>(u"MasterData1", 160);
        rows.SetDataSet(orders);
        Text(rows, u"RowText", u"[Line] [Line#] [Orders.\"Item\"]");
        Text(Band<TfrxGroupFooter>(u"GroupFooter1", 250), u"CountryEnd", u"End country [Orders.\"Country\"]");
        return *Report;
    }

    template <class T> T& Band(const String& name, long double top) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 378, 22);
        return *band;
    }
    static TfrxMemoView& Text(TfrxBand& band, const String& name, const String& text, long double left = 0) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(name);
        memo->SetBounds(left, 1, left > 0 ? 120 : 200, 20);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *memo;
    }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
    TfrxReportPage* Page = nullptr;
};

// Headers and footers in order; each footer sees its own group's last record; "[Line]" counts
// within the enclosing group and "[Line#]" runs on.
TEST_F(Groups, NestedGroupsShowTheirHeadersAndFootersInOrder) {
    const std::vector<TLines> pages = PagesLines(GroupReport(SevenOrders(), true));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0],
              (TLines{"Country DE 1/1", "City Berlin 1/1", "1 1 Pen",        "2 2 Ink",        "End city Berlin",
                      "City Bonn 2/2",  "1 3 Cup",         "End city Bonn",  "End country DE", "Country FR 2/2",
                      "City Lyon 1/3",  "1 4 Map",         "End city Lyon",  "City Paris 2/4", "1 5 Box",
                      "2 6 Bag",        "End city Paris",  "End country FR", "Country IT 3/3", "City Rome 1/5",
                      "1 7 Car",        "End city Rome",   "End country IT"}));
}

TEST_F(Groups, AFooterHiddenForSingleRecordsShowsForTwo) {
    GroupReport(SevenOrders(), true);
    test::FindIn<TfrxGroupFooter>(*Report, u"GroupFooter2").HideIfSingleDataRecord = true;
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0],
              (TLines{"Country DE 1/1", "City Berlin 1/1", "1 1 Pen",        "2 2 Ink",        "End city Berlin",
                      "City Bonn 2/2",  "1 3 Cup",         "End country DE", "Country FR 2/2", "City Lyon 1/3",
                      "1 4 Map",        "City Paris 2/4",  "1 5 Box",        "2 6 Bag",        "End city Paris",
                      "End country FR", "Country IT 3/3",  "City Rome 1/5",  "1 7 Car",        "End country IT"}));
}

// Header memos computed when their group ends: each shows its group's count, the outer one after
// its inner groups ended (the levels of nested groups stay apart).
TEST_F(Groups, AHeaderValueComputedAtTheGroupsEndIsItsOwn) {
    GroupReport(SevenOrders(), true);
    Text(test::FindIn<TfrxBand>(*Report, u"GroupHeader1"), u"CountrySoFar", u"up to [Line#]", 200)
        .Processing()
        ->SetProcessAt(paGroupFinished);
    Text(test::FindIn<TfrxBand>(*Report, u"GroupHeader2"), u"CityRows", u"[Line] rows", 200)
        .Processing()
        ->SetProcessAt(paGroupFinished);
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    TLines headers;
    for (const std::string& line : pages[0])
        if (line.starts_with("Country") || line.starts_with("City"))
            headers.push_back(line);
    EXPECT_EQ(headers, (TLines{"Country DE 1/1 up to 3", "City Berlin 1/1 2 rows", "City Bonn 2/2 1 rows",
                               "Country FR 2/2 up to 6", "City Lyon 1/3 1 rows", "City Paris 2/4 2 rows",
                               "Country IT 3/3 up to 7", "City Rome 1/5 1 rows"}));
}

// The same with one level: a group without an inner one counts its own rows.
TEST_F(Groups, ASingleGroupCountsItsRowsWhenItEnds) {
    GroupReport(SevenOrders(), false);
    Text(test::FindIn<TfrxBand>(*Report, u"GroupHeader1"), u"CountryRows", u"[Line] rows", 200)
        .Processing()
        ->SetProcessAt(paGroupFinished);
    // The footer goes: a group without one ends all the same.
    delete &test::FindIn<TfrxGroupFooter>(*Report, u"GroupFooter1");
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (TLines{"Country DE 1/1 3 rows", "1 1 Pen", "2 2 Ink", "3 3 Cup", "Country FR 2/2 3 rows",
                                "1 4 Map", "2 5 Box", "3 6 Bag", "Country IT 3/3 1 rows", "1 7 Car"}));
}

// Filler rows after the last group: its footer moves below them, and the values it ends are
// computed all the same.
TEST_F(Groups, FillerRowsComeBeforeTheLastGroupsFooter) {
    GroupReport(SevenOrders(), false);
    Text(test::FindIn<TfrxBand>(*Report, u"GroupHeader1"), u"CountryRows", u"[Line] rows", 200)
        .Processing()
        ->SetProcessAt(paGroupFinished);
    auto& child = Band<TfrxChild>(u"Child1", 300);
    Text(child, u"FillerText", u"filler [Line#]");
    child.ToNRows = 2;
    child.ToNRowsMode = rmAddToCount;
    test::FindIn<TfrxMasterData>(*Report, u"MasterData1").SetChild(&child);
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (TLines{"Country DE 1/1 3 rows", "1 1 Pen", "2 2 Ink", "3 3 Cup", "End country DE",
                                "Country FR 2/2 3 rows", "1 4 Map", "2 5 Box", "3 6 Bag", "End country FR",
                                "Country IT 3/3 1 rows", "1 7 Car", "filler 8", "filler 9", "End country IT"}));
}

/// `count` orders of each country, one city each.
std::vector<TRow> ManyOrders(const std::vector<std::pair<const char16_t*, int>>& countries) {
    std::vector<TRow> rows;
    for (const auto& [country, count] : countries)
        for (int i = 1; i <= count; ++i)
            rows.push_back({Variant(country), Variant(u"Town"), Variant(u"Item" + IntToStr(i))});
    return rows;
}

// A header printed again on new pages comes back on the pages its group goes on to, and not once
// its group has ended.
TEST_F(Groups, AReprintedHeaderFollowsItsGroupOnly) {
    // 100 mm hold 17 bands of 22 px: AA takes the first page and part of the second, BB the rest
    // of the second and the third.
    GroupReport(Orders(ManyOrders({{u"AA", 20}, {u"BB", 20}})), false, 100);
    test::FindIn<TfrxGroupHeader>(*Report, u"GroupHeader1").ReprintOnNewPage = true;
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].front(), "Country AA 1/1");
    EXPECT_EQ(pages[1].front(), "Country AA 1/1");
    EXPECT_EQ(pages[2].front(), "Country BB 2/2");
    for (const std::string& line : pages[2])
        EXPECT_EQ(line.find("AA"), std::string::npos) << line;
    EXPECT_EQ(pages[2].back(), "End country BB");
}

// Each later group starts a page, the first one none; with ResetPageNumbers "[Page]" starts
// again at 1 on each.
TEST_F(Groups, AGroupStartingPagesRestartsTheirNumbers) {
    GroupReport(SevenOrders(), false);
    auto& header = test::FindIn<TfrxGroupHeader>(*Report, u"GroupHeader1");
    header.StartNewPage = true;
    header.ResetPageNumbers = true;
    Text(Band<TfrxPageHeader>(u"PageHeader1", 10), u"PageText", u"Page [Page]");
    const std::vector<TLines> pages = PagesLines(*Report);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], (TLines{"Page 1", "Country DE 1/1", "1 1 Pen", "2 2 Ink", "3 3 Cup", "End country DE"}));
    EXPECT_EQ(pages[1], (TLines{"Page 1", "Country FR 2/2", "1 4 Map", "2 5 Box", "3 6 Bag", "End country FR"}));
    EXPECT_EQ(pages[2], (TLines{"Page 1", "Country IT 3/3", "1 7 Car", "End country IT"}));
}

} // namespace
} // namespace vgl
