// Expressions in memo texts as a reader sees them: a data band over order rows prints compiled
// expressions (arithmetic, IIF, a formatting function and a user function), exported to PDF and
// read back with pdftotext.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/expression_cache.h"
#include "report/model/memo_view.h"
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

using test::TRow;
using test::TTableDataSet;
using TLines = std::vector<std::string>;

// One row of the Orders data set; OrdersReport turns Qty and Price into its two columns, in that
// order.
struct TOrder {
    int Qty;
    double Price;
};

// Three rows have Qty above 5 (7, 10 and 6) and print "bulk"; the rest print "single". Their
// amounts Qty*Price are 3, 1.75, 12, 27.5, 3 and 12.
const std::vector<TOrder> kOrders = {{2, 1.5}, {7, 0.25}, {1, 12}, {10, 2.75}, {6, 0.5}, {3, 4}};

class ExpressionText : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every report built in them finds the report road
    // initialized and the label fonts registered.
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    // Each test gets a fresh Module, and the reports and data sets created with new below take it
    // as their owner by default.
    void SetUp() override { Module = std::make_unique<TComponent>(nullptr); }

    // Each memo is 180 wide at top 2, and OrdersReport places them at left 0, 200 and 400. They do
    // not overlap, so a row reads back as its three texts from left to right.
    TfrxMemoView& Memo(TfrxComponent* parent, const String& name, long double left, const String& text) {
        auto* memo = new TfrxMemoView(parent);
        memo->SetName(name);
        memo->SetBounds(left, 2, 180, 18);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *memo;
    }

    /// A report with one data band over `rows`, whose three memos print an expression each.
    TfrxReport& OrdersReport(const std::vector<TOrder>& orders, TComponent* module = nullptr) {
        // A test that builds a second report passes its own owner, so the two reports need not
        // share Module.
        if (!module)
            module = Module.get();
        std::vector<TRow> rows;
        for (const TOrder& order : orders)
            rows.push_back({Variant(order.Qty), Variant(order.Price)});
        auto* data = new TTableDataSet(module, u"Orders", {u"Qty", u"Price"}, rows);
        auto* report = new TfrxReport(module);
        report->EngineOptions()->SetNewSilentMode(simSilent);
        report->DataSets().Add(data);
        auto* page = new TfrxReportPage(report);
        page->SetName(u"Page1");
        auto* band = new TfrxMasterData(page);
        band->SetName(u"MasterData1");
        band->SetBounds(0, 20, 700, 22);
        band->SetDataSet(data);
        // The bracketed text is an expression compiled per memo, and <Orders."Qty"> reads the
        // current row's field.
        Memo(band, u"Amount", 0, u"[<Orders.\"Qty\"> * <Orders.\"Price\">]");
        Memo(band, u"Kind", 200, u"[IIF(<Orders.\"Qty\"> > 5, 'bulk', 'single')]");
        Memo(band, u"Price", 400, u"[FormatFloat('0.00', <Orders.\"Price\">)]");
        return *report;
    }

    std::unique_ptr<TComponent> Module;
};

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST_F(ExpressionText, EachRowPrintsItsComputedValues) {
    TfrxReport& report = OrdersReport(kOrders);
    const std::vector<TLines> pages = test::PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    TLines expected;
    // For {2, 1.5} this builds "3 single 1.50". For {10, 2.75} it builds "27.5 bulk 2.75": %g
    // drops the trailing zeros of the amount, while %.2f matches FormatFloat('0.00').
    for (const TOrder& order : kOrders)
        expected.push_back(Printf("%g", order.Qty * order.Price) + (order.Qty > 5 ? " bulk " : " single ") +
                           Printf("%.2f", order.Price));
    EXPECT_EQ(pages[0], expected);
}

// The distinct texts are compiled once, however many rows print them.
TEST_F(ExpressionText, MoreRowsCompileNoMoreFunctions) {
    TfrxReport& six = OrdersReport(kOrders);
    ASSERT_TRUE(six.PrepareReport());
    std::vector<TOrder> twelve = kOrders;
    twelve.insert(twelve.end(), kOrders.begin(), kOrders.end());
    TComponent other(nullptr);
    TfrxReport& twelveRows = OrdersReport(twelve, &other);
    ASSERT_TRUE(twelveRows.PrepareReport());
    // The count must be above zero, or the equality below would hold trivially with nothing
    // cached.
    EXPECT_GT(six.ExpressionCache().Count(), 0);
    // Twelve rows repeat the same three texts, so a cache keyed per row rather than per text would
    // hold more entries here.
    EXPECT_EQ(twelveRows.ExpressionCache().Count(), six.ExpressionCache().Count());
}

TEST_F(ExpressionText, AUserFunctionPrintsWhatTheProgramAnswers) {
    auto* report = new TfrxReport(Module.get());
    report->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(report);
    page->SetName(u"Page1");
    Memo(page, u"Doubled", 0, u"[Twice(21)]");
    report->AddFunction(u"function Twice(X: Integer): Integer", u"Tests", u"Twice its argument");
    // The params array holds the call's arguments, so element 0 is 21 and the answer is 42. Any
    // other function name yields an empty Variant.
    report->OnUserFunction = [](const String& name, Variant& params) {
        return SameText(name, u"Twice") ? Variant(2 * VarArrayGet(params, {0}).AsInteger()) : Variant();
    };
    const std::vector<TLines> pages = test::PagesLines(*report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], TLines{"42"});
}

} // namespace
} // namespace vgl
