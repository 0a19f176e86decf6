// Explicit directional formatting characters through the label road: every kind in every count
// (tests/support/explicit_formatting.h), in a field of each kind the road has
// (tests/service/formatting_records.h), mapped as the service maps a request and printed to PDF
// and BMP (the parcel and return labels), and in a wrapped memo of a report exported to
// PDF and BMP. Each row is a test, so each runs in a process of its own (the test launcher forks
// every test): a row that ended its process fails alone. Each print gives its document: the PDF
// passes qpdf's check and reads back the names the formatting characters stand beside, the BMP
// holds the whole page. The records that ended the service also print to the other picture types
// and on a sheet of a CUPS queue, and their Aztec symbol reads back as its content.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ZXing/ReadBarcode.h>

#include "labels/dpd_label_print.h"
#include "platform/graphics/graphic.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/service/formatting_records.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

/// Whether `bytes` are a BMP file whose head gives its own size and a page of `width` x `height`
/// pixels at least; empty when so.
std::string NotABmpPage(const std::string& bytes, int width, int height) {
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0)
        return "no BMP file";
    const auto word = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    if (word(2) != bytes.size())
        return "a head of " + std::to_string(word(2)) + " bytes for " + std::to_string(bytes.size());
    if (int(word(18)) < width || int(std::abs(std::int32_t(word(22)))) < height)
        return "a page of " + std::to_string(word(18)) + " x " + std::to_string(std::int32_t(word(22)));
    return "";
}

/// What qpdf's check finds wrong with a PDF and whether its text holds `expected`; empty when
/// it is a sound document with that text.
std::string NotAPdfHolding(const test::TScratch& scratch, const std::string& bytes, const std::string& expected) {
    const std::string path = scratch.File("label.pdf");
    test::WriteFile(path, bytes);
    const std::string check = test::QpdfCheck(path);
    if (check.find("No syntax or stream encoding errors") == std::string::npos)
        return check;
    const std::string text = test::Shell("pdftotext -enc UTF-8 '" + path + "' - 2>&1");
    if (text.find(expected) == std::string::npos)
        return "no \"" + expected + "\" in:\n" + text;
    return "";
}

/// The label libraries and faces, and a folder for the files the outside tools read.
class FormattingRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    test::TLabelFonts FFonts;
    test::TScratch FScratch;
};

class FormattingLabels : public FormattingRoad, public ::testing::WithParamInterface<test::TFormattingRecordRow> {};

// The parcel and return labels of the row's record (the receipt label holds none of its fields),
// each to PDF and BMP.
TEST_P(FormattingLabels, PrintToPdfAndBmp) {
    const std::unique_ptr<TGeoLabelData> record = test::FormattingRecord(*GetParam().Kind, GetParam().Count);
    TDMDPDLabelPrint module(nullptr);
    module.Clear();
    MapGeoLabelData(*record, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    const struct {
        const char* Name;
        bool (TDMDPDLabelPrint::*Print)(TPrintTo);
    } labels[] = {{"parcel", &TDMDPDLabelPrint::PrintGeoLabel}, {"return", &TDMDPDLabelPrint::PrintReturnLabel}};
    for (const auto& label : labels) {
        SCOPED_TRACE(label.Name);
        ASSERT_TRUE((module.*label.Print)(prnPDF));
        // The receiver's first name stands before the formatting characters of the second.
        EXPECT_EQ(NotAPdfHolding(FScratch, test::Printed(module), "Jeanne Martin"), "");
        ASSERT_TRUE((module.*label.Print)(prnBMP));
        // A label is 104 mm wide at 300 dpi.
        EXPECT_EQ(NotABmpPage(test::Printed(module), 1200, 1000), "");
    }
}

INSTANTIATE_TEST_SUITE_P(KindsAndCounts, FormattingLabels, ::testing::ValuesIn(test::FormattingRecordRows()),
                         [](const auto& info) { return info.param.Name; });

class FormattingMemo : public FormattingLabels {
protected:
    /// A report of one page with a wrapped memo of 60 x 40 mm holding `text`.
    static std::unique_ptr<TfrxReport> MemoReport(const String& text) {
        auto report = std::make_unique<TfrxReport>();
        report->EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = new TfrxReportPage(report.get());
        page->SetName(u"Page1");
        page->SetPaperWidth(100);
        page->SetPaperHeight(80);
        auto* memo = new TfrxMemoView(page);
        memo->SetName(u"Memo1");
        memo->SetBounds(10, 10, 60 * 96 / 25.4L, 40 * 96 / 25.4L);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetWordWrap(true);
        memo->SetText(text);
        return report;
    }
    /// The report exported by `filter`: its document, or empty with the report's errors added.
    static std::string Exported(TfrxReport& report, TfrxCustomExportFilter& filter) {
        TMemoryStream stream;
        filter.SetShowDialog(false);
        filter.SetShowProgress(false);
        filter.SetOverwritePrompt(false);
        filter.SetStream(&stream);
        const bool done = report.PrepareReport() && report.Export(&filter);
        filter.SetStream(nullptr);
        EXPECT_TRUE(done) << StringToUtf8(report.Errors().Text());
        return done ? std::string(stream.Bytes().begin(), stream.Bytes().end()) : std::string();
    }
};

// The four arrangements of the row, each a paragraph between Latin words, wrapped in one memo
// (which shows the lines its box holds).
TEST_P(FormattingMemo, WrapsAndExportsToPdfAndBmp) {
    String text;
    for (const test::TFormattingArrangement arrangement : test::kFormattingArrangements)
        text += u"Purpose " + test::FormattingText(*GetParam().Kind, GetParam().Count, arrangement) +
                u" of the payment\r\n";
    const auto report = MemoReport(text);
    TfrxPDFExport pdf(nullptr);
    pdf.SetEmbeddedFonts(true);
    EXPECT_EQ(NotAPdfHolding(FScratch, Exported(*report, pdf), "Purpose"), "");
    TfrxBMPExport bmp(nullptr);
    bmp.SetResolution(300);
    // 100 x 80 mm at 300 dpi.
    EXPECT_EQ(NotABmpPage(Exported(*report, bmp), 1150, 900), "");
}

INSTANTIATE_TEST_SUITE_P(KindsAndCounts, FormattingMemo, ::testing::ValuesIn(test::FormattingRecordRows()),
                         [](const auto& info) { return info.param.Name; });

/// The records that ended the service, for the outputs the rows above leave out.
struct TOutputRecord {
    const char* Name;
    std::unique_ptr<TGeoLabelData> (*Make)();
    friend void PrintTo(const TOutputRecord& r, std::ostream* os) { *os << r.Name; }
};

const TOutputRecord kOutputRecords[] = {
    {"UnclosedName", test::UnclosedFormattingRecord},
    {"RLE_125", [] { return test::FormattingRecord(test::kFormattingKinds[1], 125); }},
    {"FSI_1000", [] { return test::FormattingRecord(test::kFormattingKinds[7], 1000); }},
};

class FormattingOtherOutputs : public test::SchedulerSuite<FormattingOtherOutputs, FormattingRoad>,
                               public ::testing::WithParamInterface<TOutputRecord> {
public:
    static void AddQueues(test::TTestScheduler& s) {
        s.AddPdfQueue("flat", {0});
        s.SetDefault("flat");
    }

protected:
    const test::TProgramPrinters FPrinters;
};

// The parcel label as JPEG, TIFF and GIF, its Aztec symbol, and the sheet a CUPS queue prints.
TEST_P(FormattingOtherOutputs, PrintEveryPictureTheSymbolAndASheet) {
    const std::unique_ptr<TGeoLabelData> record = GetParam().Make();
    TDMDPDLabelPrint module(nullptr);
    module.Clear();
    MapGeoLabelData(*record, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    const struct {
        TPrintTo Target;
        const char* Magic;
    } pictures[] = {{prnJPEG, "\xFF\xD8\xFF"}, {prnTIFF, "II*"}, {prnGIF, "GIF8"}};
    for (const auto& picture : pictures) {
        ASSERT_TRUE(module.PrintGeoLabel(picture.Target));
        const std::string bytes = test::Printed(module);
        const std::string path = FScratch.File("label");
        test::WriteFile(path, bytes);
        EXPECT_EQ(bytes.rfind(picture.Magic, 0), 0u) << picture.Magic;
        const test::TGrey grey = test::ReadImageAsGrey(path);
        EXPECT_GT(grey.Width, 1200) << picture.Magic;
    }

    // The symbol holds the content, the formatting characters as "?" (ISO-8859-1 has none).
    const Latin1String content = module.Aztec.AsString();
    TMemoryStream symbol;
    module.Aztec.AsImage().Picture().SaveToStream(symbol);
    const std::string symbolPath = FScratch.File("aztec.bmp");
    test::WriteFile(symbolPath, std::string(symbol.Bytes().begin(), symbol.Bytes().end()));
    EXPECT_EQ(test::Decode(test::ReadImageAsGrey(symbolPath), ZXing::BarcodeFormat::Aztec),
              std::string(content.begin(), content.end()));

    module.frxGeoLabel()->PrintOptions()->SetPrinter(u"flat");
    const std::size_t before = scheduler->Jobs("flat").size();
    ASSERT_TRUE(module.PrintGeoLabel(prnPrinter)) << StringToUtf8(module.frxGeoLabel()->Errors().Text());
    const auto jobs = scheduler->Jobs("flat");
    ASSERT_EQ(jobs.size(), before + 1);
    const auto newest =
        std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    ASSERT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
    const std::string sheet = FScratch.File("sheet.pdf");
    std::filesystem::copy_file(scheduler->OutputFile("flat"), sheet);
    EXPECT_NE(test::QpdfCheck(sheet).find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_NE(test::Shell("pdftotext -enc UTF-8 '" + sheet + "' - 2>&1").find("Jeanne Martin"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Records, FormattingOtherOutputs, ::testing::ValuesIn(kOutputRecords),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vgl
