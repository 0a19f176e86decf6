// The labels printed on a printer: every operation on the test printers, its prepared pages
// exported with a PDF filter of the test's own and read with pdftotext, pdfimages and zxing from a
// 300 dpi rendering; the "Screen" printer and its previews; the shortcut data set; the fitting
// barcodes; no printers at all; and a real CUPS scheduler taking the jobs.

#include "report/export/pdf_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include "codes/typed_barcode.h"
#include "labels/dpd_label_print.h"
#include "platform/graphics/graphic.h"
#include "platform/printing/print_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/printers.h"
#include "report/model/barcode_view.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/report_services.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/platform/printing/support/sheet_ink.h"
#include "tests/platform/printing/support/test_scheduler.h"
#include "tests/platform/printing/support/word_placement.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TScratch;

TfrxComponent& Object(TfrxReport* report, const char16_t* name) {
    auto* object = dynamic_cast<TfrxComponent*>(report->FindObject(StringView(name)));
    if (!object)
        throw Exception(u"no object " + String(name));
    return *object;
}

template <class T> T& Typed(TfrxReport* report, const char16_t* name) {
    auto* object = dynamic_cast<T*>(&Object(report, name));
    if (!object)
        throw Exception(u"wrong type of " + String(name));
    return *object;
}

/// The prepared pages of `report`, exported by a PDF filter of the test's own to `path`.
void ExportPdf(TfrxReport& report, const std::string& path) {
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetShowProgress(false);
    TMemoryStream stream;
    filter.SetStream(&stream);
    const bool exported = report.Export(&filter);
    filter.SetStream(nullptr);
    ASSERT_TRUE(exported) << StringToUtf8(report.Errors().Text());
    test::WriteFile(path, std::string(stream.Bytes().begin(), stream.Bytes().end()));
}

std::string Squeezed(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

std::string PdfText(const std::string& pdf, int page = 0) {
    const std::string pages = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return test::Shell("pdftotext" + pages + " '" + pdf + "' - 2>&1");
}

int PdfPages(const std::string& pdf) {
    std::smatch match;
    const std::string info = test::Shell("pdfinfo '" + pdf + "' 2>&1");
    return std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : -1;
}

/// The first page's size in millimetres, as pdfinfo gives it.
std::pair<double, double> PdfPageSize(const std::string& pdf) {
    std::smatch match;
    const std::string info = test::Shell("pdfinfo '" + pdf + "' 2>&1");
    if (!std::regex_search(info, match, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)")))
        return {-1, -1};
    return {std::stod(match[1]) / 72 * 25.4, std::stod(match[2]) / 72 * 25.4};
}

/// The images pdfimages lists (their soft masks not counted).
int PdfImages(const std::string& pdf) {
    const std::string list = test::Shell("pdfimages -list '" + pdf + "' 2>/dev/null");
    const std::regex image(R"((^|\n)\s*\d+\s+\d+\s+image\s)");
    return int(std::distance(std::sregex_iterator(list.begin(), list.end(), image), std::sregex_iterator()));
}

/// The codes of `format` zxing reads on page `page` of a 300 dpi grey rendering, top to bottom:
/// each window of 400 rows (every 200 rows) is read on its own, and a text read again in the next
/// window is the same symbol.
test::TGrey PdfPage(const std::string& pdf, const TScratch& scratch, int page = 1) {
    const std::string stem = scratch.File("page" + std::to_string(page));
    test::Shell("pdftoppm -r 300 -gray -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                pdf + "' '" + stem + "' 2>&1");
    return test::ReadPgm(stem + ".pgm");
}

std::vector<std::string> PdfCodes(const std::string& pdf, const TScratch& scratch, ZXing::BarcodeFormat format,
                                  int page = 1) {
    const test::TGrey grey = PdfPage(pdf, scratch, page);
    std::vector<std::string> codes;
    std::string previous;
    for (int top = 0; top < grey.Height; top += 200) {
        const std::string code = test::Decode(grey.Crop(0, top, grey.Width, 400), format);
        if (code.rfind("<no ", 0) != 0 && code != previous)
            codes.push_back(code);
        previous = code;
        if (top + 400 >= grey.Height)
            break;
    }
    return codes;
}

/// The digits the test label takes in these tests.
const String FixedDigits = u"123456789012";

class PrinterLabels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    test::TLabelFonts FFonts;
};

// ---- Every operation on the test printers ----------------------------------------------------

struct TOperationRow {
    const char* Name;
    /// Fills the fixture parcel's module as the operation needs it, prints, answers the result.
    std::function<bool(TDMDPDLabelPrint&)> Print;
    TfrxReport* (TDMDPDLabelPrint::*Template)() const;
    double WidthMm, HeightMm;
    std::vector<std::string> Texts; ///< on the first page, compared without blanks
    std::vector<std::string> Codes; ///< Code 128 on the first page, top to bottom
};

class PrinterOperations : public PrinterLabels, public ::testing::WithParamInterface<TOperationRow> {};

TEST_P(PrinterOperations, PrintAndLeaveTheirPreparedPages) {
    const TOperationRow& row = GetParam();
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.RandomDigits = [](int) { return FixedDigits; };
    TfrxReport* report = (module.*row.Template)();
    ASSERT_TRUE(row.Print(module)) << StringToUtf8(report->Errors().Text());

    // One job on the default destination, of the template's page size.
    const std::vector<test::TRecordedJob> jobs = printers.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(StringToUtf8(jobs[0].Destination), "beta");
    ASSERT_FALSE(jobs[0].Pages.empty());
    EXPECT_NEAR(jobs[0].Pages[0].WidthMm, row.WidthMm, 0.5);
    EXPECT_NEAR(jobs[0].Pages[0].HeightMm, row.HeightMm, 0.5);
    EXPECT_EQ(module.StreamPrinted, nullptr);

    TScratch scratch;
    const std::string pdf = scratch.File("label.pdf");
    ExportPdf(*report, pdf);
    const std::string check = test::QpdfCheck(pdf);
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // The printer may add a blank back side to the last sheet of a two-sided job.
    EXPECT_EQ(PdfPages(pdf), report->PreviewPages()->Count());
    EXPECT_GE(int(jobs[0].Pages.size()), report->PreviewPages()->Count());
    const auto [width, height] = PdfPageSize(pdf);
    EXPECT_NEAR(width, row.WidthMm, 0.3);
    EXPECT_NEAR(height, row.HeightMm, 0.3);
    const std::string text = Squeezed(PdfText(pdf, 1));
    for (const std::string& expected : row.Texts)
        EXPECT_NE(text.find(Squeezed(expected)), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(PdfCodes(pdf, scratch, ZXing::BarcodeFormat::Code128), row.Codes);
}

bool PrintShortCutsOfThree(TDMDPDLabelPrint& module) {
    TStringList lines;
    for (const char16_t* line : {u"1234567890=Stop", u"99887766=Next tour", u"A1B2C3D4E5=Pause"})
        lines.Add(line);
    return module.PrintShortCuts(u"Driver\r\nshortcuts", &lines);
}

const TOperationRow OperationRows[] = {
    {"GeoLabelFR",
     [](TDMDPDLabelPrint& m) { return m.PrintGeoLabelFR(); },
     &TDMDPDLabelPrint::frxGeoLabelFR,
     107.4,
     150,
     {"Marie Lefèvre", "12 Rue de la Paix", "0123 4567 8901 23", "0075 0010 1234 5678 9012 3101 250"},
     {"%007500101234567890123101250"}},
    {"RoutingLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintRoutingLabel(); },
     &TDMDPDLabelPrint::frxGeoLabel,
     103.7,
     60,
     {"0123 4567 8901 23", "CLASSIC", "101-FR-75001"},
     {"%007500101234567890123101250"}},
    {"AddressLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintAddressLabel(); },
     &TDMDPDLabelPrint::frxAddress,
     104,
     60,
     {"Atelier Côté Jardin", "Contact", "Porte 4521", "Order 55-1234", "49,90 EUR"},
     {}},
    {"TestLabel",
     [](TDMDPDLabelPrint& m) {
         String text;
         return m.PrintTestLabel(text);
     },
     &TDMDPDLabelPrint::frxTestLabel,
     107.4,
     150,
     {"TEST", "TEST SCAN 1234 5678 9012"},
     {"TESTSCAN123456789012"}},
    {"TestLabelSmall",
     [](TDMDPDLabelPrint& m) { return m.PrintTestLabelSmall(); },
     &TDMDPDLabelPrint::frxTestlabelSmall,
     104,
     60,
     {"Testlabel"},
     {"TESTSCAN012345678901"}},
    {"ShortCuts",
     PrintShortCutsOfThree,
     &TDMDPDLabelPrint::frxShortcuts,
     210,
     297,
     {"Driver", "shortcuts", "Stop", "Next tour", "Pause", "1234 5678 90", "9988 7766", "A1B2 C3D4 E5"},
     {"1234567890", "99887766", "A1B2C3D4E5"}},
    {"RemarkLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintRemarkLabel(u"012345678901237", u"Fragile: keep upright"); },
     &TDMDPDLabelPrint::frxRemarkLabel,
     103.7,
     152.6,
     {"0123", "4567 8901 23", "7", "Fragile: keep upright"},
     {}},
    {"CoverLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintCoverLabel(u"TOUR 12\r\nZONE 4 EAST"); },
     &TDMDPDLabelPrint::frxCoverLabel,
     103.7,
     150,
     {"TOUR 12", "ZONE 4 EAST"},
     {}},
    {"PalletLabel",
     [](TDMDPDLabelPrint& m) {
         m.Bic3BarcodeTxt = "01234567890123";
         return m.PrintPalletLabel();
     },
     &TDMDPDLabelPrint::frxPalletLabel,
     107.4,
     150,
     {"PALETTE AGENCE", "DE-0163-20261210", "0123 4567 8901 2310 1"},
     {"01234567890123101"}},
    {"OpenTour",
     [](TDMDPDLabelPrint& m) { return m.PrintOpenTour(); },
     &TDMDPDLabelPrint::frxOpenTour,
     104,
     60,
     {"OPEN TOUR"},
     {"0123456789012345"}},
    {"Exceptioncode",
     [](TDMDPDLabelPrint& m) { return m.PrintExceptioncode(); },
     &TDMDPDLabelPrint::frxExceptioncode,
     104,
     60,
     {"EXCEPTION CODE"},
     {"0123456789012345"}},
    {"SummenLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintSummenLabel(); },
     &TDMDPDLabelPrint::frxSummenlabel,
     104,
     60,
     {"SUMMENLABEL"},
     {"0123456789012345"}},
    {"Umverfuegung",
     [](TDMDPDLabelPrint& m) { return m.PrintUmverfuegung(); },
     &TDMDPDLabelPrint::frxUmverfuegung,
     104,
     60,
     {"UMVERFÜGUNG"},
     {"0123456789012345"}},
    {"PuGeneric",
     [](TDMDPDLabelPrint& m) { return m.PrintPuGeneric(); },
     &TDMDPDLabelPrint::frxPuGeneric,
     104,
     60,
     {"PICKUP"},
     {"0123456789012345"}},
    {"CustomsException",
     [](TDMDPDLabelPrint& m) { return m.PrintCustomsException(); },
     &TDMDPDLabelPrint::frxCustomsException,
     104,
     60,
     {"CUSTOMS EXCEPTION"},
     {"0123456789012345"}},
    {"ShipmentLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintShipmentLabel(); },
     &TDMDPDLabelPrint::frxShipmentLabel,
     50.00625,
     15.08125,
     {"Shipment"},
     {"0123456789"}},
    {"InfoLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintInfoLabel(); },
     &TDMDPDLabelPrint::frxInfoLabel,
     50.00625,
     15.08125,
     {},
     {}},
    {"KombiLabel",
     [](TDMDPDLabelPrint& m) { return m.PrintKombiLabel(); },
     &TDMDPDLabelPrint::frxKombiLabel,
     104,
     60,
     {"Depot", "Tour"},
     {"0123456789012345"}},
    {"BrexitException",
     [](TDMDPDLabelPrint& m) { return m.PrintBrexitException(); },
     &TDMDPDLabelPrint::frxBrexitException,
     104,
     60,
     {"BREXIT EXCEPTION"},
     {"0123456789012345"}},
};

INSTANTIATE_TEST_SUITE_P(Operations, PrinterOperations, ::testing::ValuesIn(OperationRows), test::RowName());

// ---- The French label by its flags ----------------------------------------------------------

struct TFrenchRow {
    const char* Name;
    std::function<void(TDMDPDLabelPrint&)> Flags;
    std::vector<std::string> Shown, Hidden; ///< texts on the page, and texts that are not
    int Images;                             ///< the logo, the Aztec symbol, the routing barcode and picOpt when shown
    bool OptionOperation;                   ///< "OP" on the page
};

class FrenchLabelFlags : public PrinterLabels, public ::testing::WithParamInterface<TFrenchRow> {};

TEST_P(FrenchLabelFlags, ShowAndHideTheirObjects) {
    const TFrenchRow& row = GetParam();
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.IsDestExport = false;
    module.txtOptParcelRef2.Add(u"Second ref 77");
    module.txtTourNumber.Add(u"T042");
    module.txtOptCollReqPickupSenderAddress.Add(u"Pickup at gate 3");
    row.Flags(module);
    ASSERT_TRUE(module.PrintGeoLabelFR()) << StringToUtf8(module.frxGeoLabelFR()->Errors().Text());

    TScratch scratch;
    const std::string pdf = scratch.File("fr.pdf");
    ExportPdf(*module.frxGeoLabelFR(), pdf);
    const std::string raw = PdfText(pdf);
    const std::string text = Squeezed(raw);
    for (const std::string& shown : row.Shown)
        EXPECT_NE(text.find(Squeezed(shown)), std::string::npos) << shown << "\n" << raw;
    for (const std::string& hidden : row.Hidden)
        EXPECT_EQ(text.find(Squeezed(hidden)), std::string::npos) << hidden << "\n" << raw;
    EXPECT_EQ(std::regex_search(raw, std::regex(R"(\bOP\b)")), row.OptionOperation) << raw;
    EXPECT_EQ(PdfImages(pdf), row.Images) << test::Shell("pdfimages -list '" + pdf + "' 2>&1");
}

const TFrenchRow FrenchRows[] = {
    {"Plain",
     [](TDMDPDLabelPrint&) {},
     {"Order 55-1234", "Second ref 77", "0754"},
     {"COLLECTION REQUEST", "TOURNEE", "A PESER EN AGENCE"},
     3,
     false},
    {"CollectionRequest",
     [](TDMDPDLabelPrint& m) {
         m.IsCollectionRequest = true;
         m.txtOptCollSenderAddress.Add(u"Collect from Muster");
     },
     {"Order 55-1234", "Collect from Muster"},
     {"Second ref 77", "COLLECTION REQUEST", "Pickup at gate 3"},
     3,
     false},
    {"CollectionRequestPickup",
     [](TDMDPDLabelPrint& m) {
         m.IsCollectionRequestPickup = true;
         m.Bic3BarcodeTxt = "01234567890123";
     },
     {"COLLECTION REQUEST", "TOURNEE:", "T042", "A PESER EN AGENCE", "Pickup at gate 3"},
     {"Order 55-1234", "0754", "A12", "R5", "D31"},
     3,
     false},
    {"SpecialOperation",
     [](TDMDPDLabelPrint& m) {
         m.IsSpecialOperation = true;
         m.IsPredict = true;
     },
     {"Order 55-1234"},
     {},
     3,
     true},
    {"Predict", [](TDMDPDLabelPrint& m) { m.IsPredict = true; }, {"Order 55-1234"}, {}, 4, false},
};

INSTANTIATE_TEST_SUITE_P(Flags, FrenchLabelFlags, ::testing::ValuesIn(FrenchRows), test::RowName());

TEST_F(PrinterLabels, TheFrenchLabelLoadsThePredictPictureAndMovesTheFirstReference) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.IsDestExport = false;
    module.IsPredict = true;
    module.IsCollectionRequest = true;
    TfrxReport* fr = module.frxGeoLabelFR();
    ASSERT_TRUE(module.PrintGeoLabelFR());
    EXPECT_TRUE(Object(fr, u"picOpt").Visible());
    TMemoryStream loaded, predict;
    Typed<TfrxPictureView>(fr, u"picOpt").Picture()->SaveToStream(loaded);
    TPicture expected;
    module.picPredict()->Data().SetPosition(0);
    expected.LoadFromStream(module.picPredict()->Data());
    expected.SaveToStream(predict);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.Bytes().begin(), loaded.Bytes().end()),
              std::vector<std::uint8_t>(predict.Bytes().begin(), predict.Bytes().end()));
    EXPECT_EQ(Object(fr, u"txtOptParcelRef1").Top(), module.Geometry().txtOptParcelRef2_Top_FR);
    EXPECT_FALSE(Object(fr, u"txtOptParcelRef2").Visible());

    // Printed again without the flags, every view shows first and the reference goes back.
    module.IsCollectionRequest = false;
    module.IsSpecialOperation = false;
    module.txtOptParcelRef2.Add(u"Second ref 77");
    ASSERT_TRUE(module.PrintGeoLabelFR());
    EXPECT_EQ(Object(fr, u"txtOptParcelRef1").Top(), module.Geometry().txtOptParcelRef1_Top_FR);
    EXPECT_TRUE(Object(fr, u"txtOptParcelRef2").Visible());
}

// ---- The routing label and the parcel label after it -------------------------------------------

TEST_F(PrinterLabels, TheRoutingLabelShowsOnlyTheRoutingPartAndTheParcelLabelPutsItBack) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint designed;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    TfrxReport* label = module.frxGeoLabel();
    ASSERT_TRUE(module.PrintRoutingLabel());

    int routing = 0;
    for (TfrxComponent* object : label->AllObjects()) {
        auto* view = dynamic_cast<TfrxView*>(object);
        if (!view)
            continue;
        const long double top = Object(designed.frxGeoLabel(), view->Name().c_str()).Top();
        if (SameText(view->TagStr(), u"ROUTING")) {
            ++routing;
            const long double shift = top > 420 ? 350 : top > 380 ? 345 : 340;
            EXPECT_EQ(view->Top(), top - shift) << StringToUtf8(view->Name());
        } else {
            EXPECT_FALSE(view->Visible()) << StringToUtf8(view->Name());
            EXPECT_EQ(view->Top(), top) << StringToUtf8(view->Name());
        }
    }
    EXPECT_GT(routing, 10);
    TScratch scratch;
    const std::string pdf = scratch.File("routing.pdf");
    ExportPdf(*label, pdf);
    const std::string text = PdfText(pdf);
    EXPECT_EQ(text.find("Marie"), std::string::npos) << text;
    EXPECT_EQ(text.find("Muster Versand"), std::string::npos) << text;
    EXPECT_EQ(PdfImages(pdf), 1); // the routing barcode

    // The parcel label after it: every object visible at its designed place, on its own page.
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    for (TfrxComponent* object : label->AllObjects()) {
        auto* view = dynamic_cast<TfrxView*>(object);
        if (!view)
            continue;
        EXPECT_EQ(view->Top(), Object(designed.frxGeoLabel(), view->Name().c_str()).Top())
            << StringToUtf8(view->Name());
    }
    const std::string parcel = scratch.File("parcel.pdf");
    test::WriteFile(parcel, test::Printed(module));
    EXPECT_NEAR(PdfPageSize(parcel).second, 152.6, 0.3);
    const std::string parcelText = PdfText(parcel);
    EXPECT_NE(parcelText.find("Marie"), std::string::npos) << parcelText;
    EXPECT_EQ(PdfImages(parcel), 3);
}

// ---- The shortcut sheet and its data set ----------------------------------------------------

TEST_F(PrinterLabels, TheShortcutDataSetWalksTheListAndStopsWithoutOne) {
    TDMDPDLabelPrint module;
    TfrxUserDataSet& data = *module.frxDataSetShortCuts();
    const auto value = [&](const char16_t* name) {
        Variant v = u"untouched";
        module.frxDataSetShortCutsNewGetValue(&data, name, v);
        return StringToUtf8(VarToStr(v));
    };
    const auto eof = [&] {
        bool end = false;
        module.frxDataSetShortCutsCheckEOF(&data, end);
        return end;
    };

    // Without a list, there is no record and no value: a data set opened by someone else.
    module.frxDataSetShortCutsFirst(&data);
    EXPECT_TRUE(eof());
    EXPECT_EQ(value(u"ShortCut"), "untouched");
    data.First();
    EXPECT_TRUE(data.Eof());
    EXPECT_TRUE(VarIsNull(data.GetValue(u"Shortcut")));

    // While the sheet prints, its records are the list's lines; the engine's walk is recorded.
    test::TTestPrinters printers;
    TStringList lines;
    for (const char16_t* line : {u"1234567890=Stop", u"99887766=Next tour", u"no separator"})
        lines.Add(line);
    struct TSeen {
        std::string Shortcut, Barcode, Text, Other;
        bool PriorStays = false;
    };
    std::vector<TSeen> seen;
    data.OnNext = [&](TObject* sender) {
        TSeen s{value(u"shortcut"), value(u"BARCODE"), value(u"BarcodeTxt"), value(u"Other")};
        if (seen.empty()) {
            // Prior at the first record stays there.
            module.frxDataSetShortCutsPrior(sender);
            s.PriorStays = value(u"Barcode") == "1234567890";
        }
        seen.push_back(s);
        module.frxDataSetShortCutsNext(sender);
    };
    ASSERT_TRUE(module.PrintShortCuts(u"Sheet", &lines));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Shortcut, "Stop");
    EXPECT_EQ(seen[0].Barcode, "1234567890");
    EXPECT_EQ(seen[0].Text, "1234 5678 90");
    EXPECT_EQ(seen[0].Other, "untouched");
    EXPECT_TRUE(seen[0].PriorStays);
    EXPECT_EQ(seen[1].Shortcut, "Next tour");
    EXPECT_EQ(seen[1].Text, "9988 7766 ");
    EXPECT_EQ(seen[2].Shortcut, "");
    EXPECT_EQ(seen[2].Barcode, "");

    // Afterwards the list is gone again.
    module.frxDataSetShortCutsFirst(&data);
    EXPECT_TRUE(eof());
    EXPECT_EQ(value(u"ShortCut"), "untouched");
}

TEST_F(PrinterLabels, TwoHundredShortcutsFillSeveralPagesEachWithTheHeader) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    TStringList lines;
    for (int i = 0; i < 200; ++i)
        lines.Add(IntToStr(100000 + i) + u"=Shortcut " + IntToStr(i));
    ASSERT_TRUE(module.PrintShortCuts(u"Depot 0163 shortcuts", &lines));
    TfrxReport* report = module.frxShortcuts();
    EXPECT_EQ(StringToUtf8(report->ReportOptions()->Name()), "Depot 0163 shortcuts");

    TScratch scratch;
    const std::string pdf = scratch.File("sheet.pdf");
    ExportPdf(*report, pdf);
    const int pages = PdfPages(pdf);
    ASSERT_GE(pages, 2);
    EXPECT_GE(int(printers.Jobs().at(0).Pages.size()), pages);
    std::set<std::string> shortcuts;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = PdfText(pdf, page);
        EXPECT_NE(text.find("Depot 0163 shortcuts"), std::string::npos) << "page " << page;
        const std::regex shortcut(R"(Shortcut (\d+))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), shortcut); it != std::sregex_iterator(); ++it)
            shortcuts.insert((*it)[1]);
    }
    EXPECT_EQ(shortcuts.size(), 200u);
    // The last page's codes are the last records'.
    const std::vector<std::string> codes = PdfCodes(pdf, scratch, ZXing::BarcodeFormat::Code128, pages);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), "100199");
}

TEST_F(PrinterLabels, TheShortcutListIsForgottenWhenThePrintRaises) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    module.frxShortcuts()->PrintOptions()->SetPrinter(u"Screen");
    TStringList lines;
    lines.Add(u"1234=Stop");
    try {
        module.PrintShortCuts(u"Sheet", &lines);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "TDMLabelPrint.PrintShortCuts No preview can be shown");
    }
    module.frxDataSetShortCutsFirst(nullptr);
    bool eof = false;
    module.frxDataSetShortCutsCheckEOF(nullptr, eof);
    EXPECT_TRUE(eof);
}

// ---- The test label -----------------------------------------------------------------------

TEST_F(PrinterLabels, TheTestLabelCarriesItsTextInBothCodes) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.RandomDigits = [](int count) {
        EXPECT_EQ(count, 12);
        return FixedDigits;
    };
    String text;
    ASSERT_TRUE(module.PrintTestLabel(text));
    EXPECT_EQ(StringToUtf8(text), "TESTSCAN123456789012");
    EXPECT_EQ(module.frxTestLabel()->ReportOptions()->Name(), text);
    // The builder was cleared: only the test text is the parcel's.
    EXPECT_EQ(module.Aztec.ISO_ParcelNumber()->FieldValue(), text);
    EXPECT_EQ(StringToUtf8(module.Aztec.ISO_RecTown()->FieldValue()), "");

    TScratch scratch;
    const std::string pdf = scratch.File("test.pdf");
    ExportPdf(*module.frxTestLabel(), pdf);
    EXPECT_EQ(PdfCodes(pdf, scratch, ZXing::BarcodeFormat::Code128), std::vector<std::string>{"TESTSCAN123456789012"});
    const Latin1String content = module.Aztec.AsString();
    // The reader looks for the Aztec symbol in the part of the page that holds its view.
    const auto& picAztec = Typed<TfrxView>(module.frxTestLabel(), u"picAztec");
    const auto* page = dynamic_cast<TfrxReportPage*>(module.frxTestLabel()->Pages(1));
    ASSERT_NE(page, nullptr);
    const double scale = 300.0 / 96;
    const int margin = 60;
    const test::TGrey aztecPart =
        PdfPage(pdf, scratch)
            .Crop(int(double(page->LeftMargin()) * 300 / 25.4 + double(picAztec.AbsLeft()) * scale) - margin,
                  int(double(page->TopMargin()) * 300 / 25.4 + double(picAztec.AbsTop()) * scale) - margin,
                  int(double(picAztec.Width()) * scale) + 2 * margin,
                  int(double(picAztec.Height()) * scale) + 2 * margin);
    EXPECT_EQ(test::Decode(aztecPart, ZXing::BarcodeFormat::Aztec), std::string(content.begin(), content.end()));

    // By default the digits come from the process's generator.
    TDMDPDLabelPrint other;
    String first, second;
    ASSERT_TRUE(other.PrintTestLabel(first));
    ASSERT_TRUE(other.PrintTestLabel(second));
    EXPECT_TRUE(std::regex_match(StringToUtf8(first), std::regex("TESTSCAN[0-9]{12}"))) << StringToUtf8(first);
    EXPECT_TRUE(std::regex_match(StringToUtf8(second), std::regex("TESTSCAN[0-9]{12}"))) << StringToUtf8(second);
    EXPECT_NE(first, second);
}

// A module whose Aztec symbol cannot be made.
class TNoAztecModule : public TDMDPDLabelPrint {
protected:
    TImage& AztecImage() override { throw EBarcodeException(u"The Aztec content cannot be encoded"); }
};

TEST_F(PrinterLabels, TheTestLabelFailsWithoutItsAztecCodeOrWithBadDigits) {
    test::TTestPrinters printers;
    {
        TNoAztecModule module;
        module.RandomDigits = [](int) { return FixedDigits; };
        String text;
        try {
            module.PrintTestLabel(text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), "TDMLabelPrint.PrintTestLabel The Aztec content cannot be encoded");
        }
        EXPECT_TRUE(printers.Jobs().empty());
    }
    {
        TDMDPDLabelPrint module;
        module.RandomDigits = [](int) { return String(u"12345"); };
        String text;
        try {
            module.PrintTestLabel(text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(StringToUtf8(e.Message()),
                      "TDMLabelPrint.PrintTestLabel The test label needs 12 digits, not \"12345\"");
        }
        EXPECT_TRUE(printers.Jobs().empty());
    }
}

// ---- The pallet and open-tour labels --------------------------------------------------------

TEST_F(PrinterLabels, ThePalletLabelSetsItsTrackingNumberAndNarrowsItsBarcode) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.Bic3BarcodeTxt = "01234567890123";
    TfrxReport* pallet = module.frxPalletLabel();
    // A barcode designed too wide for the label narrows to 356 pixels or less.
    Typed<TfrxBarCodeView>(pallet, u"BarCode128Rout").SetZoom(4);
    ASSERT_TRUE(module.PrintPalletLabel());
    EXPECT_EQ(StringToUtf8(pallet->ReportOptions()->Name()), "01234567890123");
    auto& first = Typed<TfrxCustomMemoView>(pallet, u"txtRoutTrackingNumber1");
    auto& middle = Typed<TfrxCustomMemoView>(pallet, u"txtRoutTrackingNumber2");
    auto& last = Typed<TfrxCustomMemoView>(pallet, u"txtRoutTrackingNumber3");
    EXPECT_EQ(first.Font().GetSize(), 20);
    EXPECT_EQ(middle.Font().GetSize(), 16);
    EXPECT_EQ(last.Font().GetSize(), 16);
    EXPECT_EQ(StringToUtf8(Trim(first.Text())), "0123");
    EXPECT_EQ(StringToUtf8(Trim(middle.Text())), "4567 8901 23");
    EXPECT_EQ(middle.Left(), first.Left() + first.CalcWidth());
    EXPECT_EQ(last.Left(), middle.Left() + middle.CalcWidth());
    const String check = TDpdBarcode::CheckDigit(StringView(u"01234567890123"));
    EXPECT_EQ(Trim(last.Text()), check);
    EXPECT_EQ(Trim(Typed<TfrxCustomMemoView>(pallet, u"txtRoutBarcodeText").Text()), u"0123 4567 8901 2310 1" + check);
    auto& barcode = Typed<TfrxBarCodeView>(pallet, u"BarCode128Rout");
    const TfrxRect bounds = barcode.GetRealBounds();
    EXPECT_LE(bounds.Right - bounds.Left, 356);
    EXPECT_GT(bounds.Right - bounds.Left, 340);
    EXPECT_LT(barcode.Zoom(), 4);

    // Text that is no tracking number stops it, wrapped with the validation's message.
    module.Bic3BarcodeTxt = "%007500101234567890123101250";
    try {
        module.PrintPalletLabel();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()),
                  "TDMLabelPrint.PrintPalletLabel not a valid DPD tracking number: %007500101234567890123101250");
    }
    EXPECT_EQ(printers.Jobs().size(), 1u);
}

TEST_F(PrinterLabels, BarcodesThatCannotShrinkEnoughDoNotFit) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    TfrxReport* tour = module.frxOpenTour();
    auto& barcode = Typed<TfrxBarCodeView>(tour, u"Barcode1");
    barcode.SetZoom(3);
    ASSERT_TRUE(module.PrintOpenTour());
    const TfrxRect bounds = barcode.GetRealBounds();
    EXPECT_LE(bounds.Right - bounds.Left, 260);
    EXPECT_GT(bounds.Right - bounds.Left, 250);

    barcode.SetText(String(400, u'7'));
    try {
        module.PrintOpenTour();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "TDMLabelPrint.PrintOpenTour Barcode1 does not fit");
    }
    EXPECT_EQ(printers.Jobs().size(), 1u);

    // The pallet label's barcode, fitted to a width beyond the label, which no zoom narrows.
    test::FillFixtureParcel(module);
    module.Bic3BarcodeTxt = "01234567890123";
    auto& pallet = Typed<TfrxBarCodeView>(module.frxPalletLabel(), u"Barcode128Rout");
    pallet.SetAutoSize(false);
    pallet.SetWidth(600);
    try {
        module.PrintPalletLabel();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "TDMLabelPrint.PrintPalletLabel Barcode128Rout does not fit");
    }
    EXPECT_EQ(printers.Jobs().size(), 1u);
}

// ---- Remark, cover and address labels ---------------------------------------------------------

TEST_F(PrinterLabels, RemarkCoverAndAddressLabelsNameAndFillThemselves) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    const String remark = u"Please deliver to the neighbour at number 14 if nobody answers the door";
    ASSERT_TRUE(module.PrintRemarkLabel(u"012345678901237", remark));
    EXPECT_EQ(StringToUtf8(module.frxRemarkLabel()->ReportOptions()->Name()), "01234567890123_Remark");
    const String cover = u"TOUR 12\r\nZONE 4 EAST";
    ASSERT_TRUE(module.PrintCoverLabel(cover));
    EXPECT_EQ(StringToUtf8(module.frxCoverLabel()->ReportOptions()->Name()), "TOUR 12ZONE 4 EAST_Cover");

    // Long texts wrap inside their memos: several lines, every word there.
    TScratch scratch;
    for (const auto& [report, text] :
         {std::pair{module.frxRemarkLabel(), remark}, std::pair{module.frxCoverLabel(), cover}}) {
        SCOPED_TRACE(StringToUtf8(report->Name()));
        const std::string pdf = scratch.File("label.pdf");
        ExportPdf(*report, pdf);
        const std::string printed = PdfText(pdf);
        EXPECT_EQ(Squeezed(printed).find(Squeezed(StringToUtf8(text))) == std::string::npos, false) << printed;
        const std::string word = StringToUtf8(text).substr(StringToUtf8(text).rfind(' ') + 1);
        const std::size_t lastWord = printed.find(word);
        ASSERT_NE(lastWord, std::string::npos) << printed;
        EXPECT_GE(std::count(printed.begin(), printed.begin() + std::ptrdiff_t(lastWord), '\n'), 2) << printed;
    }

    // The address label: an empty list hides its memo and the memo's caption.
    module.txtDestPhone.Clear();
    module.StreamPrinted = std::make_unique<TMemoryStream>();
    ASSERT_TRUE(module.PrintAddressLabel());
    EXPECT_EQ(module.StreamPrinted, nullptr);
    TfrxReport* address = module.frxAddress();
    EXPECT_FALSE(Object(address, u"txtDestPhone").Visible());
    EXPECT_FALSE(Object(address, u"fixDestPhone").Visible());
    EXPECT_TRUE(Object(address, u"fixDestContact").Visible());
    const std::string pdf = scratch.File("address.pdf");
    ExportPdf(*address, pdf);
    const std::string text = PdfText(pdf);
    const std::regex phone("Phone");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), phone), std::sregex_iterator()), 2)
        << "the sender's and the depot's phone captions only: " << text;
    EXPECT_EQ(text.find("+33 1 42"), std::string::npos) << text;
    // Shown again for the next label that has the line.
    module.txtDestPhone.Add(u"+33 1 42 60 00 00");
    ASSERT_TRUE(module.PrintAddressLabel());
    EXPECT_TRUE(Object(address, u"fixDestPhone").Visible());

    // Its failures carry the name "PrintAddress", and the stream it freed stays freed.
    address->PrintOptions()->SetPrinter(u"Screen");
    module.StreamPrinted = std::make_unique<TMemoryStream>();
    try {
        module.PrintAddressLabel();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "TDMLabelPrint.PrintAddress No preview can be shown");
    }
    EXPECT_EQ(module.StreamPrinted, nullptr);
}

// ---- "Screen" and previews --------------------------------------------------------------------

/// A preview that also counts the prepared pages it was given.
class TRecordingPreview : public test::TPreviewDouble {
public:
    TRecordingPreview() : test::TPreviewDouble(nullptr) {}
    bool Init(TfrxComponent* report, TfrxCustomPreviewPages* pages) override {
        PagesSeen = pages ? pages->Count() : -1;
        return test::TPreviewDouble::Init(report, pages);
    }

    int PagesSeen = -1;
};

TEST_F(PrinterLabels, TheScreenPrinterNeedsAPreview) {
    test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    TfrxReport* label = module.frxGeoLabel();
    label->PrintOptions()->SetPrinter(u"screen");
    try {
        module.PrintGeoLabel(prnPrinter);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()),
                  "TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel No preview can be shown");
    }
    EXPECT_EQ(StringToUtf8(label->PrintOptions()->Printer()), "Screen");

    // Attached, a preview gets the prepared label, and nothing is printed.
    TRecordingPreview preview;
    label->SetPreview(&preview);
    const int initsBefore = preview.Inits;
    EXPECT_TRUE(module.PrintGeoLabel(prnPrinter));
    EXPECT_GT(preview.Inits, initsBefore);
    EXPECT_EQ(preview.PagesSeen, 1);
    EXPECT_EQ(StringToUtf8(label->PrintOptions()->Printer()), "Screen");
    EXPECT_TRUE(printers.Jobs().empty());

    // Detached again, the label has nowhere to go; the template's own preview event is its own
    // again afterwards.
    label->SetPreview(nullptr);
    int announced = 0;
    label->OnPreview = [&](TObject*) { ++announced; };
    EXPECT_THROW(module.PrintGeoLabel(prnPrinter), Exception);
    ASSERT_TRUE(bool(label->OnPreview));
    label->OnPreview(label);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(StringToUtf8(label->PrintOptions()->Printer()), "Screen");
}

// ---- No printers, and a real scheduler ---------------------------------------------------------

/// Every operation with the fixture parcel, by name; each answers its template.
struct TNamedOperation {
    const char* Name;
    std::function<bool(TDMDPDLabelPrint&)> Print;
    TfrxReport* (TDMDPDLabelPrint::*Template)() const;
};

std::vector<TNamedOperation> AllOperations() {
    std::vector<TNamedOperation> all;
    for (const TOperationRow& row : OperationRows)
        all.push_back({row.Name, row.Print, row.Template});
    all.push_back(
        {"GeoLabel", [](TDMDPDLabelPrint& m) { return m.PrintGeoLabel(prnPrinter); }, &TDMDPDLabelPrint::frxGeoLabel});
    return all;
}

class PrinterLabelsWithoutScheduler : public PrinterLabels, public ::testing::WithParamInterface<TNamedOperation> {};

TEST_P(PrinterLabelsWithoutScheduler, TheOperationAnswersFalse) {
    const TNamedOperation& operation = GetParam();
    const test::TNoScheduler noScheduler;
    const test::TProgramPrinters program;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    module.RandomDigits = [](int) { return FixedDigits; };
    EXPECT_FALSE(operation.Print(module));
    TfrxReport* report = (module.*operation.Template)();
    EXPECT_GE(report->Errors().IndexOf(u"No printers installed on your system"), 0)
        << StringToUtf8(report->Errors().Text());
    // The label was prepared all the same.
    EXPECT_GT(report->PreviewPages()->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, PrinterLabelsWithoutScheduler, ::testing::ValuesIn(AllOperations()),
                         test::RowName());

// A label printer's PPD: PDF in, pdftopdf as its one filter, any page size from 10 to 400 mm
// (the labels' own), no margins, one resolution.
constexpr const char* LabelPrinterPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VGLLABEL.PPD"
*Manufacturer: "VGL"
*Product: "(VGL Test Label)"
*ModelName: "VGL Test Label"
*ShortNickName: "VGL Test Label"
*NickName: "VGL Test Label"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 pdftopdf"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*VariablePaperSize: True
*HWMargins: 0 0 0 0
*MaxMediaWidth: "1134"
*MaxMediaHeight: "1134"
*NonUIOrderDependency: 10 AnySetup *CustomPageSize
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 28 1134
*ParamCustomPageSize Height: 2 points 28 1134
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 40 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
*DefaultFont: Courier
)ppd";

void AddLabelQueue(test::TTestScheduler& scheduler, const std::string& name) {
    const std::string ppd = scheduler.Folder() + "/label.ppd";
    test::WriteFile(ppd, LabelPrinterPpd);
    scheduler.Run({"lpadmin", "-p", name, "-v", "file://" + scheduler.OutputFile(name), "-P", ppd, "-E"});
}

TEST_F(PrinterLabels, EveryOperationPrintsThroughTheScheduler) {
    if (!test::TTestScheduler::Available())
        GTEST_SKIP() << "cupsd is not installed";
    test::TTestScheduler scheduler;
    AddLabelQueue(scheduler, "labels");
    AddLabelQueue(scheduler, "other");
    scheduler.SetDefault("labels");
    const test::TProgramPrinters program;

    // The one job a print added to `queue`, with its title, finished: the queue's file.
    std::map<std::string, std::size_t> known;
    const auto printed = [&](const std::string& queue, const String& title) {
        const std::vector<test::TTestScheduler::TJob> jobs = scheduler.Jobs(queue);
        EXPECT_EQ(jobs.size(), known[queue] + 1) << StringToUtf8(title);
        known[queue] = jobs.size();
        if (jobs.empty())
            return std::string();
        const auto newest =
            std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        if (!title.empty()) {
            EXPECT_EQ(newest->Title, StringToUtf8(title));
        }
        EXPECT_EQ(scheduler.WaitForJob(newest->Id), 9) << scheduler.ErrorLog();
        return scheduler.OutputFile(queue);
    };

    int count = 0;
    for (const TNamedOperation& operation : AllOperations()) {
        SCOPED_TRACE(operation.Name);
        TDMDPDLabelPrint module;
        test::FillFixtureParcel(module);
        module.RandomDigits = [](int) { return FixedDigits; };
        TfrxReport* report = (module.*operation.Template)();
        // Every job gets a title of its own, so the queue's jobs tell which is which.
        ASSERT_TRUE(operation.Print(module)) << StringToUtf8(report->Errors().Text());
        ++count;
        const String title =
            report->ReportOptions()->Name().empty() ? report->FileName() : report->ReportOptions()->Name();
        const std::string file = printed("labels", title);
        ASSERT_TRUE(std::filesystem::exists(file)) << scheduler.ErrorLog();
        EXPECT_EQ(test::RunShell("qpdf --check '" + file + "'").Status, 0);
        const auto* page = dynamic_cast<TfrxReportPage*>(report->Pages(1));
        ASSERT_NE(page, nullptr);
        const auto [width, height] = PdfPageSize(file);
        EXPECT_NEAR(width, double(page->PaperWidth()), 0.5);
        EXPECT_NEAR(height, double(page->PaperHeight()), 0.5);
        // A caption of the template, as the queue's file has it.
        for (TfrxComponent* object : report->AllObjects())
            if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object);
                memo && memo->Visible() && !memo->Text().empty()) {
                EXPECT_NE(Squeezed(PdfText(file)).find(Squeezed(StringToUtf8(memo->Lines()[0]))), std::string::npos)
                    << StringToUtf8(memo->Name());
                break;
            }
    }
    EXPECT_EQ(count, int(AllOperations().size()));

    // A template that names a queue prints there while another is the default.
    TDMDPDLabelPrint module;
    module.frxTestlabelSmall()->PrintOptions()->SetPrinter(u"other");
    ASSERT_TRUE(module.PrintTestLabelSmall());
    const std::string file = printed("other", u"pilo+ Testlabel");
    ASSERT_TRUE(std::filesystem::exists(file)) << scheduler.ErrorLog();
    EXPECT_NE(PdfText(file).find("Testlabel"), std::string::npos);
}

// ---- Where the words land on the sheet: inside what the printer prints, on stock that holds them

/// A shortcut sheet of `count` lines, as an operation.
TNamedOperation ShortCutSheet(const char* name, int count) {
    return {name,
            [count](TDMDPDLabelPrint& m) {
                TStringList lines;
                for (int i = 0; i < count; ++i)
                    lines.Add(IntToStr(100000 + i) + u"=Shortcut " + IntToStr(i));
                return m.PrintShortCuts(u"Depot 0163 shortcuts", &lines);
            },
            &TDMDPDLabelPrint::frxShortcuts};
}

// Office queues (A4, the default, and Letter) without unprintable margins and with 4.2 mm all
// round; a label printer's 104 x 60 mm stock beside A4 and Letter, with and without margins of
// 14 points; a label printer with 104 x 152 mm (its default), 104 x 60 mm and A4; a label
// printer of 4 x 6 and 4 x 4 inch stock only; and a queue without a driver, which gets the
// document as it was sent.
class PrintedLabelPlacement : public test::SchedulerSuite<PrintedLabelPlacement, PrinterLabels>,
                              public ::testing::WithParamInterface<TNamedOperation> {
public:
    static constexpr double OfficeMargin = 4.2 * 72 / 25.4; // points
    static void AddQueues(test::TTestScheduler& s) {
        s.AddPdfQueue("flat", {0});
        s.AddPdfQueue("office", {OfficeMargin});
        s.AddPdfQueue("stock", {14, true});
        s.AddPdfQueue("stockflat", {0, true});
        s.AddPdfQueue("labels", {0, false, false, true});
        s.AddPdfQueue("fourbysix", {0, false, false, false, true});
        s.AddRawQueue("raw");
        s.SetDefault("flat");
    }

protected:
    struct TPrinted {
        bool Result = false;
        String Errors;      ///< the template's, after the print
        bool Job = false;   ///< the queue got a job
        std::string Sheet;  ///< the sheet the queue wrote (for a raw queue the document it got)
        std::string Export; ///< the PDF export of the same prepared pages
    };

    /// Prints with `operation` to `queue`; the sheet and the export are kept in `scratch`.
    static TPrinted PrintTo(const TNamedOperation& operation, const std::string& queue, const TScratch& scratch) {
        const test::TProgramPrinters program;
        TDMDPDLabelPrint module;
        test::FillFixtureParcel(module);
        module.RandomDigits = [](int) { return FixedDigits; };
        // Three address lines: the address label's box holds no more (a fourth is clipped on the
        // sheet, while the export draws it below the box).
        while (module.txtDestAddress.Count() > 3)
            module.txtDestAddress.Delete(module.txtDestAddress.Count() - 1);
        // The origin line as the service writes it, the labels' longest line of small print.
        module.txtRoutOriginVersion.Clear();
        module.txtRoutOriginVersion.Add(u"26/03/04 05:06 20260301 0163/999 VELMORA Labelprint");
        TfrxReport* report = (module.*operation.Template)();
        // The info label shows nothing of the parcel: a text of its own shows where it lands.
        if (auto* raw = dynamic_cast<TfrxCustomMemoView*>(report->FindObject(StringView(u"txtRawText"))))
            raw->SetText(u"RAW 0123 4567");
        report->PrintOptions()->SetPrinter(Utf8ToString(queue));
        const std::size_t before = scheduler->Jobs(queue).size();
        TPrinted printed;
        printed.Result = operation.Print(module);
        printed.Errors = report->Errors().Text();
        const std::string stem = scratch.File(std::string(operation.Name) + "-" + queue);
        printed.Sheet = stem + ".pdf";
        printed.Export = stem + "-export.pdf";
        ExportPdf(*report, printed.Export);
        const std::vector<test::TTestScheduler::TJob> jobs = scheduler->Jobs(queue);
        printed.Job = jobs.size() > before;
        if (jobs.size() != before + 1)
            return printed;
        const auto newest =
            std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        EXPECT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
        std::filesystem::copy_file(
            queue == "raw" ? scheduler->SpooledDocument(newest->Id) : scheduler->OutputFile(queue), printed.Sheet);
        return printed;
    }

    /// PrintTo, which must print.
    static TPrinted Printed(const TNamedOperation& operation, const std::string& queue, const TScratch& scratch) {
        TPrinted printed = PrintTo(operation, queue, scratch);
        EXPECT_TRUE(printed.Result) << queue << ": " << StringToUtf8(printed.Errors);
        EXPECT_TRUE(printed.Job) << queue;
        return printed;
    }
};

// On an office printer every label lies inside the printable area at its own size, where the
// export puts it moved to the area's corner (on the sheet's 300 dpi grid); the A4 shortcut sheet
// prints as it is. Without margins every word lies where the export puts it.
TEST_P(PrintedLabelPlacement, OnAnOfficePrinterEveryWordLiesInsideThePrintableArea) {
    const TNamedOperation& operation = GetParam();
    TScratch scratch;
    const TPrinted flat = Printed(operation, "flat", scratch);
    const TPrinted office = Printed(operation, "office", scratch);
    const std::vector<test::TPdfWord> exported = test::PdfWords(flat.Export);
    EXPECT_EQ(test::WordPlacementDifferences(exported, test::PdfWords(flat.Sheet), test::kPrintToExportTolerance), "")
        << "on the queue without margins";
    const double shift =
        std::string(operation.Name) == "ShortCuts" ? 0 : std::round(OfficeMargin / 72 * 300) * 72 / 300;
    const std::vector<test::TPdfWord> sheet = test::PdfWords(office.Sheet);
    EXPECT_EQ(test::WordPlacementDifferences(test::Moved(exported, shift, shift), sheet, test::kPrintToExportTolerance),
              "")
        << "on the office queue";
    const auto [width, height] = PdfPageSize(office.Sheet);
    EXPECT_NEAR(width, 210, 0.5);
    EXPECT_NEAR(height, 297, 0.5);
    const double points = 72 / 25.4;
    EXPECT_EQ(test::WordsOutside(sheet, OfficeMargin, OfficeMargin, width * points - OfficeMargin,
                                 height * points - OfficeMargin),
              "");
    EXPECT_EQ(test::InkOutside(office.Sheet, OfficeMargin), "");
}

INSTANTIATE_TEST_SUITE_P(Operations, PrintedLabelPlacement, ::testing::ValuesIn(AllOperations()), test::RowName());

// Every label whole, on the label printer's stock and without a driver: each word of its export
// lies on the sheet where the export puts it. A label that no listed size matches comes out on
// the default stock when that holds what it prints, the 107.4 mm wide ones too, whose print ends
// at 101.3 mm; without a driver on its own size.
TEST_F(PrintedLabelPlacement, EveryLabelComesOutWholeOnALabelPrinterAndWithoutADriver) {
    TScratch scratch;
    const std::vector<TNamedOperation> operations = AllOperations();
    std::vector<std::string> files; // per operation: its export, the label printer's sheet, the raw queue's
    for (const TNamedOperation& operation : operations) {
        SCOPED_TRACE(operation.Name);
        const TPrinted labels = Printed(operation, "labels", scratch);
        files.insert(files.end(), {labels.Export, labels.Sheet, Printed(operation, "raw", scratch).Sheet});
        EXPECT_EQ(test::InkOutside(labels.Sheet), "");
        // The 104 x 60 mm labels on that stock, the shortcut sheet on A4, every other on the default.
        const auto [width, height] = PdfPageSize(labels.Sheet);
        const auto [labelWidth, labelHeight] = PdfPageSize(labels.Export);
        if (std::string(operation.Name) == "ShortCuts") {
            EXPECT_NEAR(width, 209.9, 0.1);
        } else if (std::abs(labelHeight - 60) < 1) {
            EXPECT_NEAR(width, 104.07, 0.1);
            EXPECT_NEAR(height, 59.97, 0.1);
        } else {
            EXPECT_NEAR(width, 104.07, 0.1) << "a label of " << labelWidth << " x " << labelHeight << " mm";
            EXPECT_NEAR(height, 152.75, 0.1);
        }
    }
    const std::vector<std::vector<test::TPdfWord>> words = test::PdfWordsEach(files);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].Name);
        EXPECT_EQ(test::WordPlacementDifferences(words[3 * i], words[3 * i + 1], test::kPrintToExportTolerance, 40), "")
            << "on the label printer";
        EXPECT_EQ(test::WordPlacementDifferences(words[3 * i], words[3 * i + 2], test::kPrintToExportTolerance, 40), "")
            << "without a driver";
    }
}

// On stock of its own size a label prints as it was laid out, whatever the printer's margins.
TEST_F(PrintedLabelPlacement, ALabelTheQueueStocksComesOutOnThatMediumAsItIs) {
    const TNamedOperation openTour{"OpenTour", [](TDMDPDLabelPrint& m) { return m.PrintOpenTour(); },
                                   &TDMDPDLabelPrint::frxOpenTour};
    TScratch scratch;
    const TPrinted stock = Printed(openTour, "stock", scratch);
    const TPrinted flat = Printed(openTour, "stockflat", scratch);
    const auto [width, height] = PdfPageSize(stock.Sheet);
    EXPECT_NEAR(width, 104.07, 0.1);
    EXPECT_NEAR(height, 59.97, 0.1);
    EXPECT_EQ(test::WordPlacementDifferences(test::PdfWords(flat.Sheet), test::PdfWords(stock.Sheet)), "");
    EXPECT_EQ(test::WordPlacementDifferences(test::PdfWords(stock.Export), test::PdfWords(stock.Sheet),
                                             test::kPrintToExportTolerance),
              "");
}

// On 4 x 6 inch stock every label prints whole, moved onto the sheet when wider than it, and so
// does the shortcut sheet of three lines; a sheet of many pages, which no medium holds, is
// refused, naming the queue and the sizes, and nothing reaches the queue. Every label with
// VGL_LONG_TESTS=1 (ctest label "slow"); by default the parcel label, a 107.4 mm wide one, a
// 104 x 60 mm one, the smallest one and both sheets.
TEST_F(PrintedLabelPlacement, OnFourBySixStockEveryWordIsOnTheSheetOrThePrintIsRefused) {
    TScratch scratch;
    const char* longTests = std::getenv("VGL_LONG_TESTS");
    const bool all = longTests != nullptr && std::string(longTests) == "1";
    const std::set<std::string> shortRun{"GeoLabel", "PalletLabel", "OpenTour", "ShipmentLabel", "ShortCuts"};
    std::vector<TNamedOperation> operations;
    for (const TNamedOperation& operation : AllOperations())
        if (all || shortRun.count(operation.Name))
            operations.push_back(operation);
    operations.push_back(ShortCutSheet("ShortCutsOfManyPages", 100));
    for (const TNamedOperation& operation : operations) {
        SCOPED_TRACE(operation.Name);
        const TPrinted printed = PrintTo(operation, "fourbysix", scratch);
        if (std::string(operation.Name) == "ShortCutsOfManyPages") {
            EXPECT_FALSE(printed.Result);
            EXPECT_NE(printed.Errors.find(u"No medium of the printer \"fourbysix\" holds the page: it prints "),
                      String::npos)
                << StringToUtf8(printed.Errors);
            EXPECT_NE(printed.Errors.find(u"101.6 x 152.4 mm on 4 x 6"), String::npos) << StringToUtf8(printed.Errors);
            EXPECT_FALSE(printed.Job);
            continue;
        }
        EXPECT_TRUE(printed.Result) << StringToUtf8(printed.Errors);
        if (!printed.Job) {
            ADD_FAILURE() << "no job";
            continue;
        }
        const std::vector<test::TPdfWord> exported = test::PdfWords(printed.Export);
        const std::vector<test::TPdfWord> sheet = test::PdfWords(printed.Sheet);
        const auto shift = test::WordShift(exported, sheet);
        if (!shift) {
            ADD_FAILURE() << "no word of the export is on the sheet";
            continue;
        }
        EXPECT_EQ(test::WordPlacementDifferences(test::Moved(exported, shift->first, shift->second), sheet,
                                                 test::kPrintToExportTolerance),
                  "");
        EXPECT_NEAR(PdfPageSize(printed.Sheet).first, 101.6, 0.1);
        EXPECT_EQ(test::InkOutside(printed.Sheet), "");
        EXPECT_EQ(PdfCodes(printed.Sheet, scratch, ZXing::BarcodeFormat::Code128),
                  PdfCodes(printed.Export, scratch, ZXing::BarcodeFormat::Code128));
    }
}

} // namespace
} // namespace vgl
