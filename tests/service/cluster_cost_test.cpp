// A letter that carries tens of thousands of combining marks costs what as many plain letters
// cost: on a label's field printed to PDF and BMP through the label module, and in a report memo
// exported to PDF and BMP. Both texts are measured in the same test (processor time of this
// process), and the marks may cost a few times the letters, never the hundreds of times a cluster
// shaped as one piece costs.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "labels/dpd_label_print.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/report/export/report_road.h"
#include "tests/service/geo_label_fixture.h"

namespace vgl {
namespace {

/// The marks one letter carries in the tests below.
constexpr std::size_t kMarks = 30000;
/// How many times the letters' cost the marks may take, and a floor (seconds) for a machine
/// where both are quick.
constexpr double kRoom = 4, kFloorSeconds = 0.5;

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/// One letter and kMarks acute accents after it, and as many plain letters.
String MarksOnALetter() {
    return u"a" + String(kMarks, u'\u0301');
}
String PlainLetters() {
    return String(kMarks + 1, u'a');
}

class ClusterCost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::StartLabelLibraries();
        test::InitializeReportRoad();
    }
    test::TLabelFonts FFonts;

    /// The processor time of the fixture label with `text` as its contact (the text the label module
    /// is given, as a template or a caller of the module gives it), printed to PDF and BMP.
    static double LabelCost(const String& text) {
        TDMDPDLabelPrint module;
        module.Clear();
        MapGeoLabelData(*test::FixtureRequest(), module);
        TDMDPDLabelPrint::SetText(module.txtDestContact, text);
        const double start = ProcessSeconds();
        EXPECT_TRUE(module.PrintGeoLabel(prnPDF)) << StringToUtf8(module.frxGeoLabel()->Errors().Text());
        EXPECT_TRUE(module.PrintGeoLabel(prnBMP)) << StringToUtf8(module.frxGeoLabel()->Errors().Text());
        return ProcessSeconds() - start;
    }

    /// The processor time of a report with one word-wrapped memo of `text`, prepared and exported
    /// to PDF and to BMP at 300 dpi.
    static double MemoCost(const String& text) {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = new TfrxReportPage(&report);
        page->SetName(u"Page1");
        page->SetPaperWidth(100);
        page->SetPaperHeight(50);
        auto* memo = new TfrxMemoView(page);
        memo->SetName(u"Memo1");
        memo->SetBounds(10, 10, 170, 40);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        const double start = ProcessSeconds();
        EXPECT_TRUE(report.PrepareReport()) << StringToUtf8(report.Errors().Text());
        TMemoryStream pdfStream, bmpStream;
        TfrxPDFExport pdf(nullptr);
        pdf.SetShowDialog(false);
        pdf.SetShowProgress(false);
        pdf.SetOverwritePrompt(false);
        pdf.SetOpenAfterExport(false);
        pdf.SetStream(&pdfStream);
        EXPECT_TRUE(report.Export(&pdf)) << StringToUtf8(report.Errors().Text());
        pdf.SetStream(nullptr);
        TfrxBMPExport bmp(nullptr);
        bmp.SetShowDialog(false);
        bmp.SetResolution(300);
        bmp.SetStream(&bmpStream);
        EXPECT_TRUE(report.Export(&bmp)) << StringToUtf8(report.Errors().Text());
        bmp.SetStream(nullptr);
        return ProcessSeconds() - start;
    }
};

TEST_F(ClusterCost, AMarkedLetterOnALabelCostsWhatItsLettersCost) {
    LabelCost(u"warm"); // fonts found and faces loaded before either is measured
    const double letters = LabelCost(PlainLetters());
    const double marks = LabelCost(MarksOnALetter());
    RecordProperty("letters_ms", int(letters * 1000));
    RecordProperty("marks_ms", int(marks * 1000));
    EXPECT_LT(marks, kRoom * letters + kFloorSeconds) << "letters " << letters << " s, marks " << marks << " s";
}

TEST_F(ClusterCost, AMarkedLetterInAMemoCostsWhatItsLettersCost) {
    MemoCost(u"warm");
    const double letters = MemoCost(PlainLetters());
    const double marks = MemoCost(MarksOnALetter());
    RecordProperty("letters_ms", int(letters * 1000));
    RecordProperty("marks_ms", int(marks * 1000));
    EXPECT_LT(marks, kRoom * letters + kFloorSeconds) << "letters " << letters << " s, marks " << marks << " s";
}

} // namespace
} // namespace vgl
