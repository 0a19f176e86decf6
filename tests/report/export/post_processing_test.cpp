// Values known after layout as a reader sees them: a list of six orders whose country repeats is
// prepared, exported to PDF and read back with pdftotext (and, for a barcode, rendered with
// pdftoppm and read with zxing-cpp).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/barcode_view.h"
#include "report/model/engine.h"
#include "report/model/memo_view.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"
#include "tests/report/model/table_data_set.h"

#include <ZXing/ReadBarcode.h>

namespace vgl {
namespace {

using test::PagesLines;
using test::TRow;
using test::TTableDataSet;
using TLines = std::vector<std::string>;

/// Six orders; the country repeats: DE, DE, FR, FR, FR, NL.
class PostProcessing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    void SetUp() override {
        Module = std::make_unique<TComponent>(nullptr);
        Orders = new TTableDataSet(Module.get(), u"Orders", {u"Item", u"Country"},
                                   std::vector<TRow>{{Variant(u"Pen"), Variant(u"DE")},
                                                     {Variant(u"Ink"), Variant(u"DE")},
                                                     {Variant(u"Paper"), Variant(u"FR")},
                                                     {Variant(u"Glue"), Variant(u"FR")},
                                                     {Variant(u"Tape"), Variant(u"FR")},
                                                     {Variant(u"Clip"), Variant(u"NL")}});
        Orders->Types[u"Item"] = fftString;
        Orders->Types[u"Country"] = fftString;
    }

    /// A title "Orders", a header "By country", the orders (country, then item) and, when asked,
    /// a footer "End" and a summary "Summary", on a page `height` mm high without margins.
    TfrxReport& OrdersReport(bool footer, bool summary, long double height = 100) {
        auto* report = new TfrxReport(Module.get());
        report->EngineOptions()->SetNewSilentMode(simSilent);
        report->DataSets().Add(Orders);
        auto* page = new TfrxReportPage(report);
        page->SetName(u"Page1");
        page->SetPaperWidth(100);
        page->SetPaperHeight(height);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (page->*set)(0);
        Text(Band<TfrxReportTitle>(*page, u"ReportTitle1", 0), u"TitleText", u"Orders");
        Text(Band<TfrxHeader>(*page, u"Header1", 30), u"HeaderText", u"By country");
        auto& data = Band<TfrxMasterData>(*page, u"MasterData1", 60);
        data.SetDataSet(Orders);
        Text(data, u"Country", u"[Orders.\"Country\"]");
        Text(data, u"Item", u"[Orders.\"Item\"]", 100);
        if (footer)
            Text(Band<TfrxFooter>(*page, u"Footer1", 90), u"FooterText", u"End");
        if (summary)
            Text(Band<TfrxReportSummary>(*page, u"ReportSummary1", 120), u"SummaryText", u"Summary");
        return *report;
    }
    template <class T> static T& Band(TfrxReportPage& page, const String& name, long double top) {
        auto* band = new T(&page);
        band->SetName(name);
        band->SetBounds(0, top, 378, 22);
        return *band;
    }
    static TfrxMemoView& Text(TfrxBand& band, const String& name, const String& text, long double left = 0) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(name);
        memo->SetBounds(left, 1, 90, 20);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *memo;
    }
    static TfrxMemoView& Memo(TfrxReport& report, const char16_t* name) {
        return test::FindIn<TfrxMemoView>(report, name);
    }

    std::unique_ptr<TComponent> Module;
    TTableDataSet* Orders = nullptr;
};

/// The prepared page's memos of that name, in page order.
std::vector<TfrxMemoView*> MemosNamed(TfrxComponent* page, const String& name) {
    std::vector<TfrxMemoView*> found;
    if (!page)
        return found;
    for (TfrxComponent* c : page->AllObjects())
        if (auto* memo = dynamic_cast<TfrxMemoView*>(c); memo && memo->Name() == name)
            found.push_back(memo);
    return found;
}

// ---- Repeated values -------------------------------------------------------------------------

struct TDuplicatesCase {
    const char* Name;
    TfrxDuplicateMerge Duplicates;
    TLines Rows;
    int ReadBack; // country memos on the page read back
};

class Duplicates : public PostProcessing, public ::testing::WithParamInterface<TDuplicatesCase> {};

TEST_P(Duplicates, ShowTheCountryAsAsked) {
    TfrxReport& report = OrdersReport(false, false);
    Memo(report, u"Country").SetDuplicates(GetParam().Duplicates);
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    TLines expected = {"Orders", "By country"};
    expected.insert(expected.end(), GetParam().Rows.begin(), GetParam().Rows.end());
    EXPECT_EQ(pages[0], expected);
    // A hidden repeat is dropped when the page is read back; a cleared one stays, empty.
    const std::vector<TfrxMemoView*> countries = MemosNamed(report.PreviewPages()->GetPage(0), u"Country");
    ASSERT_EQ(int(countries.size()), GetParam().ReadBack);
    if (GetParam().Duplicates == dmClear) {
        EXPECT_EQ(countries[1]->Text(), u"");
    }
}

const TLines kOnce = {"DE Pen", "Ink", "FR Paper", "Glue", "Tape", "NL Clip"};

INSTANTIATE_TEST_SUITE_P(Country, Duplicates,
                         ::testing::Values(
                             TDuplicatesCase{
                                 "Show", dmShow, {"DE Pen", "DE Ink", "FR Paper", "FR Glue", "FR Tape", "NL Clip"}, 6},
                             TDuplicatesCase{"Hide", dmHide, kOnce, 3}, TDuplicatesCase{"Clear", dmClear, kOnce, 6},
                             TDuplicatesCase{"Merge", dmMerge, kOnce, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The rows are 22 px apart and the memos 20 px high: a merged memo reaches the last repeat's
// bottom. A page read again after the cache let it go is read the same way, and a repeat at the
// top of the next page is shown again.
TEST_F(PostProcessing, MergedAndHiddenPagesReadBackAfterEviction) {
    for (TfrxDuplicateMerge duplicates : {dmMerge, dmHide}) {
        SCOPED_TRACE(int(duplicates));
        // 40 mm (151 px): the title, the header and four rows.
        TfrxReport& report = OrdersReport(false, false, 40);
        report.PreviewOptions()->SetPagesInCache(1);
        Memo(report, u"Country").SetDuplicates(duplicates);
        const std::vector<TLines> pages = PagesLines(report);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0], (TLines{"Orders", "By country", "DE Pen", "Ink", "FR Paper", "Glue"}));
        EXPECT_EQ(pages[1], (TLines{"FR Tape", "NL Clip"}));
        TfrxCustomPreviewPages& store = *report.PreviewPages();
        for (int read = 0; read < 2; ++read) {
            const std::vector<TfrxMemoView*> first = MemosNamed(store.GetPage(0), u"Country");
            ASSERT_EQ(first.size(), 2u);
            EXPECT_EQ(first[0]->Text(), u"DE\r\n");
            EXPECT_EQ(first[1]->Text(), u"FR\r\n");
            if (duplicates == dmMerge) {
                EXPECT_DOUBLE_EQ(double(first[0]->Height()), 42.0);
                EXPECT_DOUBLE_EQ(double(first[1]->Height()), 42.0);
            }
            const std::vector<TfrxMemoView*> second = MemosNamed(store.GetPage(1), u"Country");
            ASSERT_EQ(second.size(), 2u);
            EXPECT_EQ(second[0]->Text(), u"FR\r\n");
            EXPECT_DOUBLE_EQ(double(second[0]->Height()), 20.0);
        }
    }
}

// ---- Values of a later moment ----------------------------------------------------------------

struct TMomentCase {
    const char* Name;
    bool Footer, Summary;
};

class Moments : public PostProcessing, public ::testing::WithParamInterface<TMomentCase> {};

// The header counts the rows when the data band ends, the title when the report ends, whether a
// footer and a summary come or not.
TEST_P(Moments, CountsTakeTheirValueWhenTheirMomentComes) {
    TfrxReport& report = OrdersReport(GetParam().Footer, GetParam().Summary);
    TfrxMemoView& rows = Text(test::FindIn<TfrxBand>(report, u"Header1"), u"RowCount", u"[Line#] rows", 100);
    rows.Processing()->SetProcessAt(paDataFinished);
    TfrxMemoView& total = Text(test::FindIn<TfrxBand>(report, u"ReportTitle1"), u"Total", u"[Line#]", 100);
    total.Processing()->SetProcessAt(paReportFinished);
    const std::vector<TLines> pages = PagesLines(report);
    ASSERT_EQ(pages.size(), 1u);
    TLines expected = {"Orders 6", "By country 6 rows", "DE Pen",  "DE Ink",
                       "FR Paper", "FR Glue",           "FR Tape", "NL Clip"};
    if (GetParam().Footer)
        expected.push_back("End");
    if (GetParam().Summary)
        expected.push_back("Summary");
    EXPECT_EQ(pages[0], expected);
    // The values are final; the template (read again after the run) keeps its text.
    TfrxPostProcessor& pp = *report.PreviewPages()->PostProcessor();
    EXPECT_TRUE(pp.ProcessList().empty());
    ASSERT_NE(pp.GetMacroList(u"RowCount"), nullptr);
    EXPECT_EQ(pp.GetMacroList(u"RowCount")->Get(0), u"6 rows\r\n");
    EXPECT_EQ(Memo(report, u"RowCount").Text(), u"[Line#] rows\r\n");
}

INSTANTIATE_TEST_SUITE_P(Orders, Moments,
                         ::testing::Values(TMomentCase{"Neither", false, false},
                                           TMomentCase{"FooterAndSummary", true, true},
                                           TMomentCase{"FooterOnly", true, false},
                                           TMomentCase{"SummaryOnly", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A custom value is computed when the host asks for it: here after the third row.
TEST_F(PostProcessing, ACustomValueIsTakenWhenTheHostAsks) {
    for (bool ask : {true, false}) {
        SCOPED_TRACE(ask);
        TfrxReport& report = OrdersReport(false, false);
        TfrxMemoView& seen = Text(test::FindIn<TfrxBand>(report, u"Header1"), u"Seen", u"after [Line#]", 100);
        seen.Processing()->SetProcessAt(paCustom);
        int rows = 0;
        report.OnAfterPrint = [&](TfrxReportComponent* c) {
            if (c->Name() == u"MasterData1" && ++rows == 3 && ask)
                report.Engine()->ProcessObject(&Memo(report, u"Seen"));
        };
        const std::vector<TLines> pages = PagesLines(report);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_GE(pages[0].size(), 2u);
        EXPECT_EQ(pages[0][1], ask ? "By country after 3" : "By country");
    }
}

/// The text zxing-cpp reads on the document's first page rendered by pdftoppm at 300 dpi.
std::string DecodeFirstPage(const std::string& document) {
    const std::string base = "/tmp/vgl_post_processing_" + std::to_string(getpid());
    {
        TFileStream out(Utf8ToString(base + ".pdf"), fmCreate);
        out.WriteBuffer(document.data(), std::int64_t(document.size()));
    }
    test::Shell("pdftoppm -r 300 -gray -singlefile -f 1 -l 1 '" + base + ".pdf' '" + base + "' 2>&1");
    std::remove((base + ".pdf").c_str());
    std::string pgm;
    {
        std::FILE* f = std::fopen((base + ".pgm").c_str(), "rb");
        if (!f)
            return "<no image>";
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            pgm.append(buffer, n);
        std::fclose(f);
    }
    std::remove((base + ".pgm").c_str());
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &max, &used) != 3)
        return "<no image>";
    const std::size_t start = std::size_t(used) + 1;
    if (pgm.size() < start + std::size_t(width) * std::size_t(height))
        return "<short image>";
    const ZXing::ImageView image(reinterpret_cast<const std::uint8_t*>(pgm.data() + start), width, height,
                                 ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128));
    return r.isValid() ? std::string(r.bytes().begin(), r.bytes().end()) : "<no decode>";
}

TEST_F(PostProcessing, ATitleBarcodeCarriesTheRowCount) {
    TfrxReport& report = OrdersReport(true, true);
    auto& title = test::FindIn<TfrxBand>(report, u"ReportTitle1");
    title.SetHeight(30);
    auto* barcode = new TfrxBarCodeView(&title);
    barcode->SetName(u"Count");
    barcode->Font().SetName(u"Arial Narrow");
    barcode->SetBarType(bcCode128);
    barcode->SetShowText(false);
    barcode->SetZoom(2);
    barcode->SetBounds(200, 1, 100, 28);
    barcode->SetExpression(u"Line#");
    barcode->Processing()->SetProcessAt(paReportFinished);
    EXPECT_EQ(DecodeFirstPage(test::PreparedPdf(report)), "6");
}

} // namespace
} // namespace vgl
