// An anchor's page asked from a text on the first page: known only in the second of two passes,
// through the engine's script methods.

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/sysutils.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "tests/script/bindings/scripted.h"

namespace vgl {
namespace {

// The parameter chooses one pass (false) or two passes (true).
class EngineAnchor : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        test::StartScriptBindings();
        // Module is the report's owner and is freed with the fixture.
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = new TfrxReportPage(Report);
        page->SetName(u"Page1");
        page->SetPaperWidth(100);
        page->SetPaperHeight(60);
        // The title memo on the first page asks for the anchor's page. Twenty rows follow, so the
        // summary that sets the anchor prints on a later page.
        Memo(Band<TfrxReportTitle>(page, u"Title", 0), u"Where", u"Totals on page [Engine.GetAnchorPage('Totals')]");
        auto* rows = Band<TfrxMasterData>(page, u"Rows", 30);
        rows->SetRowCount(20);
        Memo(rows, u"RowText", u"Row [Line]");
        Memo(Band<TfrxReportSummary>(page, u"ReportSummary1", 60), u"TotalsText", u"Totals");
        // The host marks where the summary prints.
        Report->OnBeforePrint = [this](TfrxReportComponent* c) {
            if (c->Name() == u"ReportSummary1")
                Store().AddAnchor(u"Totals");
        };
    }
    template <class T> T* Band(TfrxReportPage* page, const String& name, long double top) {
        auto* band = new T(page);
        band->SetName(name);
        band->SetBounds(0, top, 300, 22);
        return band;
    }
    static void Memo(TfrxBand* band, const String& name, const String& text) {
        auto* memo = new TfrxMemoView(band);
        memo->SetName(name);
        memo->SetBounds(0, 1, 300, 20);
        memo->SetText(text);
    }
    // The report's preview pages, cast to the concrete store that holds anchors.
    TfrxPreviewPages& Store() { return dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()); }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
};

TEST_P(EngineAnchor, AFirstPageTextReadsTheAnchorsPage) {
    const bool twoPasses = GetParam();
    Report->EngineOptions()->SetDoublePass(twoPasses);
    // On failure, the report's own errors are printed.
    ASSERT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text());
    const int pages = Store().Count();
    ASSERT_GE(pages, 2);
    TfrxComponent* first = Store().GetPage(0);
    ASSERT_NE(first, nullptr);
    auto* where = dynamic_cast<TfrxMemoView*>(first->FindObject(String(u"Where")));
    ASSERT_NE(where, nullptr);
    // One pass knows no anchor yet when the title prints: page 1.
    EXPECT_EQ(StringToUtf8(Trim(where->Text())), "Totals on page " + std::to_string(twoPasses ? pages : 1));
    // In both modes the anchor itself points at the last page.
    EXPECT_EQ(Store().GetAnchorPage(u"Totals"), pages);
}

INSTANTIATE_TEST_SUITE_P(Passes, EngineAnchor, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Two" : "One"); });

} // namespace
} // namespace vgl
