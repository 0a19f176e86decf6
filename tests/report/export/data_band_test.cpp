// The data band loop as a reader sees it: templates with data bands over user data sets are
// prepared, exported to PDF and read back with pdftotext, page by page and line by line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/engine.h"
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

namespace vgl {
namespace {

using test::Lines;
using test::PagesLines;
using test::TRow;
using test::TTableDataSet;
using TLines = std::vector<std::string>;

/// A data module of the tests: it owns the data sets and the report, as a label module does.
class DataBands : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: the road is set up and the label fonts
    // registered, and every test of the fixture shares both.
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    // Each test gets a fresh Module and data sets made with it as owner, so the raw Customers and
    // Orders pointers are never deleted here and stay valid while Module lives.
    void SetUp() override {
        Module = std::make_unique<TComponent>(nullptr);
        // Bob is the only inactive customer, and the orders below name only customers 1 and 3, so
        // Bob is also the one customer with an empty detail.
        Customers = new TTableDataSet(Module.get(), u"Customers", {u"Id", u"Name", u"Active"},
                                      std::vector<TRow>{{Variant(1), Variant(u"Alice"), Variant(true)},
                                                        {Variant(2), Variant(u"Bob"), Variant(false)},
                                                        {Variant(3), Variant(u"Carol"), Variant(true)}});
        Customers->Types[u"Name"] = fftString;
        Customers->Types[u"Active"] = fftBoolean;
        // Column 0 is the customer id: Alice (1) has two orders, Carol (3) one, Bob none. The
        // Orders lambda keeps its own copy of these rows and filters them by Customers' current Id
        // each time it is asked, so the detail changes with the master's current record.
        const std::vector<TRow> orders = {{Variant(1), Variant(u"Pen"), Variant(2)},
                                          {Variant(1), Variant(u"Ink"), Variant(5)},
                                          {Variant(3), Variant(u"Paper"), Variant(1)}};
        // Each customer's orders: the detail follows the master's current record.
        Orders = new TTableDataSet(Module.get(), u"Orders", {u"Customer", u"Item", u"Qty"},
                                   [this, orders] { return test::RowsWhere(orders, 0, Customers->Value(u"Id")); });
        Orders->Types[u"Item"] = fftString;
    }

    /// The committed template "name" read into a new report of the module.
    TfrxReport& Load(const std::string& name) {
        // Module owns the report, so the returned reference outlives the call and stays valid
        // until the fixture is torn down; the silent mode is set before the load.
        auto* report = new TfrxReport(Module.get());
        report->EngineOptions()->SetNewSilentMode(simSilent);
        TFileStream file(Utf8ToString(test::DataPath(name)), fmOpenRead);
        report->LoadFromStream(file);
        // EXPECT rather than ASSERT: a template with load errors is still returned and used, with
        // the error text printed beside the failure.
        EXPECT_EQ(report->Errors().Count(), 0) << StringToUtf8(report->Errors().Text());
        return *report;
    }

    // Every call loads a new report, so two calls give two independent reports.
    TfrxReport& CustomersAndOrders() { return Load("customers_orders.xml"); }

    std::unique_ptr<TComponent> Module;
    TTableDataSet* Customers = nullptr;
    TTableDataSet* Orders = nullptr;
};

// The first lines of page 1 of the customers template, as pdftotext gives them: title, page
// header, then the header band.
const TLines kTitle = {"Customer orders", "Page 1", "Customers and their orders"};

// Takes `lines` by value, so the caller's vector is untouched; Concat({"a"}, {"b", "c"}) gives
// {"a", "b", "c"}.
TLines Concat(TLines lines, const TLines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// ---- Master and detail -----------------------------------------------------------------------

struct TDetailCase {
    const char* Name;
    // Set on MasterData1 before the report is prepared.
    bool PrintIfDetailEmpty;
    // The lines expected between kTitle and the footer and summary.
    TLines Rows;
};

class DetailEmpty : public DataBands, public ::testing::WithParamInterface<TDetailCase> {};

// Title, page header, header, each customer with its orders, footer and summary, in band order;
// "[Line#]" counts the rows of each level from 1.
TEST_P(DetailEmpty, CustomersWithTheirOrders) {
    TfrxReport& report = CustomersAndOrders();
    // The flag is changed on the loaded template before PagesLines prepares it.
    test::FindIn<TfrxMasterData>(report, u"MasterData1").PrintIfDetailEmpty = GetParam().PrintIfDetailEmpty;
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], Concat(Concat(kTitle, GetParam().Rows), {"End of customers", "Summary"}));
    // One run initialises and finalises the master data set exactly once.
    EXPECT_EQ(Customers->Initialized, 1);
    EXPECT_EQ(Customers->Finalized, 1);
}

// The cases differ only in Bob: left out, Carol is "2. Carol"; shown, Bob prints as "2. Bob" with
// no order lines and Carol becomes "3. Carol", since [Line#] counts only the rows printed.
INSTANTIATE_TEST_SUITE_P(
    Bob, DetailEmpty,
    ::testing::Values(
        TDetailCase{"LeftOutWithoutOrders", false, {"1. Alice", "1 Pen x 2", "2 Ink x 5", "2. Carol", "1 Paper x 1"}},
        TDetailCase{
            "ShownWithoutOrders", true, {"1. Alice", "1 Pen x 2", "2 Ink x 5", "2. Bob", "3. Carol", "1 Paper x 1"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Bob is absent, as with the template's own PrintIfDetailEmpty; the footer follows each printed
// customer's orders, while the header still comes only once.
TEST_F(DataBands, AFooterAfterEachRowFollowsItsDetails) {
    TfrxReport& report = CustomersAndOrders();
    test::FindIn<TfrxMasterData>(report, u"MasterData1").FooterAfterEach = true;
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], Concat(kTitle, {"1. Alice", "1 Pen x 2", "2 Ink x 5", "End of customers", "2. Carol",
                                        "1 Paper x 1", "End of customers", "Summary"}));
}

struct TFilterCase {
    const char* Name;
    // An expression evaluated against each master row.
    const char16_t* Filter;
    TLines Rows; // empty: no row, header or footer
};

class Filter : public DataBands, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(Filter, ShowsOnlyTheRowsItLetsThrough) {
    TfrxReport& report = CustomersAndOrders();
    auto& master = test::FindIn<TfrxMasterData>(report, u"MasterData1");
    // The filter replaces whatever the template holds.
    master.Filter = GetParam().Filter;
    // Turned on so that Bob shows unless the filter itself drops him.
    master.PrintIfDetailEmpty = true;
    // Only the FalseOnEveryRow case reads NoRow; its filter names this variable, which is false on
    // each row.
    report.Variables().SetVariable(u"NoRow", Variant(false)); // a value, not an expression
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    const TLines& rows = GetParam().Rows;
    // When no row passes, the header and the footer go too, leaving the first two title lines and
    // the summary.
    const TLines expected = rows.empty() ? TLines{"Customer orders", "Page 1", "Summary"}
                                         : Concat(Concat(kTitle, rows), {"End of customers", "Summary"});
    EXPECT_EQ(pages[0], expected);
}

// A filter of only spaces lets every row through, the same output as ShownWithoutOrders;
// Customers."Active" drops Bob; NoRow drops everyone.
INSTANTIATE_TEST_SUITE_P(
    Rows, Filter,
    ::testing::Values(
        TFilterCase{"Blank", u"  ", {"1. Alice", "1 Pen x 2", "2 Ink x 5", "2. Bob", "3. Carol", "1 Paper x 1"}},
        TFilterCase{
            "ActiveOnly", u"Customers.\"Active\"", {"1. Alice", "1 Pen x 2", "2 Ink x 5", "2. Carol", "1 Paper x 1"}},
        TFilterCase{"FalseOnEveryRow", u"NoRow", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DataBands, ManualBuildShowsOnlyItsBands) {
    TfrxReport& report = CustomersAndOrders();
    std::vector<String> pages;
    // Called for each page; it records the page name and shows Footer1 by object, then Header1 by
    // name, in that order.
    report.OnManualBuild = [&](TfrxPage* page) {
        pages.push_back(page->Name());
        report.Engine()->ShowBand(&test::FindIn<TfrxBand>(report, u"Footer1"));
        report.Engine()->ShowBandByName(u"Header1");
    };
    const std::vector<TLines> text = PagesLines(report);
    ASSERT_EQ(text.size(), 1u);
    // No customer or order appears, the footer comes before the header as it was shown, and the
    // title, page header and summary still print around them.
    EXPECT_EQ(text[0],
              (TLines{"Customer orders", "Page 1", "End of customers", "Customers and their orders", "Summary"}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], u"Page1");
}

// ---- Report and page data sets, row counts ---------------------------------------------------

/// A report of `count` pages, each with one memo "[Runs."Run"] <page name>".
TfrxReport& PagesOver(TComponent& module, TfrxDataSet* runs, int count) {
    // Module owns the report; the caller's data set is added to its DataSets so memos can read
    // Runs."Run".
    auto* report = new TfrxReport(&module);
    report->EngineOptions()->SetNewSilentMode(simSilent);
    report->DataSets().Add(runs);
    for (int i = 0; i < count; ++i) {
        auto* page = new TfrxReportPage(report);
        page->SetName(u"Page" + IntToStr(i + 1));
        page->SetPaperWidth(100);
        page->SetPaperHeight(50);
        auto* memo = new TfrxMemoView(page);
        memo->SetName(u"Memo" + IntToStr(i + 1));
        memo->SetBounds(10, 10, 300, 20);
        memo->Font().SetName(u"Arial Narrow");
        // With record "first" on Page2 this reads "first Page2".
        memo->SetText(u"[Runs.\"Run\"] " + page->Name());
    }
    return *report;
}

TEST_F(DataBands, EachReportRecordRunsThePagesInOrder) {
    auto* runs = new TTableDataSet(Module.get(), u"Runs", {u"Run"},
                                   std::vector<TRow>{{Variant(u"first")}, {Variant(u"second")}});
    TfrxReport& report = PagesOver(*Module, runs, 2);
    // A report-level data set: each record runs all pages, so 2 records times 2 pages give 4
    // pages, record-major.
    report.SetDataSet(runs);
    const std::vector<TLines> expected = {{"first Page1"}, {"first Page2"}, {"second Page1"}, {"second Page2"}};
    EXPECT_EQ(PagesLines(report), expected);
    // The template restored after the first preparation still runs over the data set.
    EXPECT_EQ(report.DataSet(), runs);
    EXPECT_EQ(PagesLines(report), expected);
}

TEST_F(DataBands, APageDataSetGivesOneCopyPerRecord) {
    // Zero records gives no page at all; three give three copies of Page1.
    for (int records : {0, 3}) {
        SCOPED_TRACE(records);
        // A module local to each round, so the report and data set of one round go away before the
        // next.
        TComponent module(nullptr);
        std::vector<TRow> rows;
        for (int i = 1; i <= records; ++i)
            rows.push_back({Variant(u"r" + IntToStr(i))});
        auto* runs = new TTableDataSet(&module, u"Runs", {u"Run"}, rows);
        TfrxReport& report = PagesOver(module, runs, 1);
        // Pages(0) yields the base type; PagesOver created it as a TfrxReportPage.
        dynamic_cast<TfrxReportPage*>(report.Pages(0))->SetDataSet(runs);
        std::vector<TLines> expected;
        for (int i = 1; i <= records; ++i)
            expected.push_back({"r" + std::to_string(i) + " Page1"});
        EXPECT_EQ(PagesLines(report), expected);
    }
}

struct TRowCountCase {
    const char* Name;
    int RowCount;
    // Also the number of rows in Records when there is one.
    int Records; // 0: no data set
    TLines Rows;
};

class RowCount : public DataBands, public ::testing::WithParamInterface<TRowCountCase> {};

TEST_P(RowCount, LimitsOrMakesTheRows) {
    auto* report = new TfrxReport(Module.get());
    report->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(report);
    page->SetName(u"Page1");
    auto* band = new TfrxMasterData(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 20, 300, 22);
    auto* memo = new TfrxMemoView(band);
    memo->SetName(u"Row");
    memo->SetBounds(0, 2, 300, 18);
    memo->Font().SetName(u"Arial Narrow");
    // [Line#] numbers the printed rows from 1, so the expected text shows how many rows came out.
    memo->SetText(u"row [Line#]");
    if (GetParam().Records > 0) {
        // All rows hold 0; only their count matters.
        std::vector<TRow> rows(std::size_t(GetParam().Records), TRow{Variant(0)});
        auto* records = new TTableDataSet(Module.get(), u"Records", {u"N"}, rows);
        band->SetDataSet(records);
    }
    // Without a data set the row count makes the rows; with one it caps them, so 10 records and
    // RowCount 2 give "row 1" and "row 2".
    band->SetRowCount(GetParam().RowCount);
    const std::vector<TLines> pages = PagesLines(*report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowCount,
    ::testing::Values(TRowCountCase{"FiveWithoutDataSet", 5, 0, {"row 1", "row 2", "row 3", "row 4", "row 5"}},
                      TRowCountCase{"TwoOfTenRecords", 2, 10, {"row 1", "row 2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Failures --------------------------------------------------------------------------------

// A data set that cannot be finalised.
class TUnclosable : public TTableDataSet {
public:
    using TTableDataSet::TTableDataSet;
    // The base Finalize runs before the throw, so this data set is finalised and its Finalized
    // count goes up even though the call fails.
    void Finalize() override {
        TTableDataSet::Finalize();
        throw Exception(u"cannot close");
    }
};

// Every data set is finalised, also when a field read raises in the middle of the rows and a
// data set before it fails to finalise.
TEST_F(DataBands, DataSetsAreFinalisedWhenTheRunFails) {
    TfrxReport& report = CustomersAndOrders();
    // Reading Qty on the Ink order raises partway through Alice's orders; every other field is
    // read straight from Orders.
    Orders->OnGetValue = [this](const String& field, Variant& value) {
        if (SameText(field, u"Qty") && Orders->Value(u"Item") == Variant(u"Ink"))
            throw Exception(u"the ink cannot be counted");
        value = Orders->Value(field);
    };
    auto* unclosable = new TUnclosable(Module.get(), u"Unclosable", {u"N"}, std::vector<TRow>{});
    // The unclosable set comes first, so it is finalised, and fails, before Customers and Orders.
    report.DataSets().Clear();
    for (TfrxDataSet* ds : std::vector<TfrxDataSet*>{unclosable, Customers, Orders})
        report.DataSets().Add(ds);
    // A failed run makes PrepareReport return false, with the field error kept in Errors().
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_NE(report.Errors().Text().find(u"the ink cannot be counted"), String::npos)
        << StringToUtf8(report.Errors().Text());
    // Each of the three sets was initialised and finalised once despite the field error and the
    // failing Finalize.
    for (TTableDataSet* ds : {static_cast<TTableDataSet*>(unclosable), Customers, Orders}) {
        SCOPED_TRACE(StringToUtf8(ds->Name()));
        EXPECT_EQ(ds->Initialized, 1);
        EXPECT_EQ(ds->Finalized, 1);
    }
    // The failure does not leave the engine marked as running.
    EXPECT_FALSE(report.Engine()->Running());
}

} // namespace
} // namespace vgl
