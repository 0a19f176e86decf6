// The four labels the service adds to a parcel label on request (limited quantity, SWAP, receipt,
// return), printed to PDF and read back with pdftotext, pdfimages and a pdftoppm rendering; and
// their failures.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labels/dpd_label_print.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TScratch;

// Template x positions for the SWAP boxes and the return label's reference box are measured from
// this margin, so it is added to every left value before converting millimetres to pixels or
// points.
constexpr double LeftMarginMm = 3.7; // of the four templates' pages

// Copies the list into a vector so EXPECT_EQ can compare whole lists and print both sides on
// failure; an empty list gives an empty vector.
std::vector<String> Lines(const TStrings& list) {
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// Throws instead of returning null, so a missing object, or one that is not a memo, fails the test
// with its name rather than crashing on a null dereference.
TfrxCustomMemoView& Memo(TfrxReport* report, const char16_t* name) {
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(report->FindObject(StringView(name)));
    if (!memo)
        throw Exception(u"no memo " + String(name));
    return *memo;
}

/// The printed document written into the scratch folder; its path.
std::string Keep(const TDMDPDLabelPrint& module, const TScratch& scratch, const std::string& name) {
    const std::string path = scratch.File(name);
    // Called right after a Print* call, so the file holds the document that print produced and the
    // external tools read exactly that.
    test::WriteFile(path, test::Printed(module));
    return path;
}

std::string PdfText(const std::string& path) {
    // -layout keeps the columns' horizontal placement, '-' sends the text to standard output, and
    // 2>&1 folds tool errors into the returned text so they appear in assertion messages.
    return test::Shell("pdftotext -layout '" + path + "' - 2>&1");
}

/// The receipt and return parts of the fixture: recipient, sender and a reference line about
/// one and a half times as wide as the return label's reference box.
const String ReferenceLine = u"01234567890123 Order 55-1234 Invoice 2026-117 Customer 4711/0815 RMA-2026-000317";

// Appends to the lists FillFixtureParcel has already filled, so calling it twice would double
// every line; the return label's sender comes from the fixture's txtSenderAddress, not from here.
void FillReceiptAndReturn(TDMDPDLabelPrint& module) {
    for (const char16_t* line : {u"Marie Lefèvre", u"12 Rue de la Paix", u"FR-75001 Paris"})
        module.txtReceiptRecipient.Add(line);
    for (const char16_t* line : {u"Muster Versand GmbH", u"Hauptstraße 5", u"DE-63741 Aschaffenburg"})
        module.txtReceiptSender.Add(line);
    for (const char16_t* line : {u"Muster Versand GmbH Retouren", u"Lagerweg 12", u"DE-63741 Aschaffenburg"})
        module.txtReturnRecipient.Add(line);
    module.txtReturnParcelnumberAndRef.Add(ReferenceLine);
}

class AdditionalLabels : public ::testing::Test {
protected:
    // Runs once per suite before its first test, and the parameterised suites derived from this
    // fixture inherit it.
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    test::TLabelFonts FFonts;
};

// Name labels the row; Parts are the three expected memo texts in order, where an empty string
// means the memo must end up with no lines at all, not one empty line.
struct TLimitedQtyCase {
    const char* Name;
    String TrackingNumber;
    String ReportName;
    std::vector<String> Parts;
};

class AdditionalLabelsLimitedQty : public AdditionalLabels, public ::testing::WithParamInterface<TLimitedQtyCase> {};

TEST_P(AdditionalLabelsLimitedQty, PrintsTheNumberInThreePartsBesideTheMarking) {
    const TLimitedQtyCase& c = GetParam();
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    TfrxReport* label = module.frxLimitedQty();
    // Captured before printing so the check after the print shows the print leaves the template's
    // font size alone.
    const long double size = Memo(label, u"txtRoutTrackingNumber1").Font().GetSize();
    ASSERT_TRUE(module.PrintLimitedQtyLabel(c.TrackingNumber, prnPDF));
    // The report name is the first 14 of the 15 characters plus "_LimitedQty", e.g.
    // "012345678901233" gives "01234567890123_LimitedQty"; an empty number leaves only
    // "_LimitedQty".
    EXPECT_EQ(label->ReportOptions()->Name(), c.ReportName);
    TfrxCustomMemoView& first = Memo(label, u"txtRoutTrackingNumber1");
    TfrxCustomMemoView& middle = Memo(label, u"txtRoutTrackingNumber2");
    TfrxCustomMemoView& last = Memo(label, u"txtRoutTrackingNumber3");
    TfrxCustomMemoView* memos[] = {&first, &middle, &last};
    // An empty part is compared with an empty vector, so a memo holding one blank line would fail
    // this row.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Lines(memos[i]->Lines()),
                  c.Parts[i].empty() ? std::vector<String>{} : std::vector<String>{c.Parts[i]});
    // Each part at the right edge of the one before; the template's fonts stay.
    EXPECT_DOUBLE_EQ(double(middle.Left()), double(first.Left() + first.CalcWidth()));
    EXPECT_DOUBLE_EQ(double(last.Left()), double(middle.Left() + middle.CalcWidth()));
    EXPECT_EQ(first.Font().GetSize(), size);

    TScratch scratch;
    const std::string pdf = Keep(module, scratch, "limited.pdf");
    // qpdf's structural check catches a malformed file that pdftotext might still read.
    EXPECT_NE(test::QpdfCheck(pdf).find("No syntax or stream encoding errors found"), std::string::npos);
    const std::string text = PdfText(pdf);
    // For the WithoutNumber row every part is empty and find("") always matches at 0, so only the
    // WithNumber row checks the text here.
    for (const String& part : c.Parts)
        EXPECT_NE(text.find(StringToUtf8(part)), std::string::npos) << StringToUtf8(part) << "\n" << text;
    // The limited-quantity marking (371 x 520 pixels of artwork) is one of the page's images.
    const std::string images = test::Shell("pdfimages -list '" + pdf + "' 2>&1");
    // Scans pdfimages -list output row by row; in each image row the two numbers after the type
    // column are width and height.
    std::smatch m;
    bool marking = false;
    for (std::string rest = images; std::regex_search(rest, m, std::regex(R"(image\s+(\d+)\s+(\d+))"));
         rest = m.suffix()) {
        const double width = std::stod(m[1]), height = std::stod(m[2]);
        // Any image at least 371 pixels wide with the artwork's 371:520 aspect ratio (about 0.713,
        // within 0.01) counts, so a resampled larger copy of the marking passes too.
        marking = marking || (width >= 371 && std::abs(width / height - 371.0 / 520) < 0.01);
    }
    EXPECT_TRUE(marking) << images;
}

// With a number, the parts are characters 1–4, characters 5–14 grouped by four, and the 15th
// character alone; without one, all three memos stay empty.
const TLimitedQtyCase kLimitedQty[] = {
    {"WithoutNumber", u"", u"_LimitedQty", {u"", u"", u""}},
    {"WithNumber", u"012345678901233", u"01234567890123_LimitedQty", {u"0123", u"4567 8901 23", u"3"}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, AdditionalLabelsLimitedQty, ::testing::ValuesIn(kLimitedQty), test::RowName());

TEST_F(AdditionalLabels, SwapLabel) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    ASSERT_TRUE(module.PrintSWAPLabel(prnPDF));
    // The fixture's tracking number with "_SWAP" appended.
    EXPECT_EQ(module.frxSWAP()->ReportOptions()->Name(), u"01234567890123_SWAP");
    TScratch scratch;
    const std::string pdf = Keep(module, scratch, "swap.pdf");
    const std::string text = PdfText(pdf);
    for (const char* expected : {"MA / 18", "SWAP", "Exchange failed", "01234567890123"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // The three check boxes where the layout puts them: dark outlines around a white inside.
    test::Shell("pdftoppm -r 300 -gray '" + pdf + "' '" + scratch.File("swap") + "' 2>&1");
    const test::TGrey page = test::ReadPgm(scratch.File("swap-1.pgm"));
    // Guards the pixel probes: a page this narrow at 300 dpi means the rendering did not come out
    // at label size.
    ASSERT_GT(page.Width, 1000);
    // Millimetres to pixels at 300 dpi, rounded; e.g. 6 mm is 70.87, so 71 pixels.
    const auto px = [](double mm) { return int(std::lround(mm * 300 / 25.4)); };
    // Takes the darkest grey in the 7×7 square around the point and calls it dark below 128, which
    // tolerates a few pixels of rounding and thin outlines.
    const auto darkNear = [&page](int x, int y) {
        int darkest = 255;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                darkest = std::min<int>(darkest, page.At(x + dx, y + dy));
        return darkest < 128;
    };
    struct Box {
        const char* name;
        double left, top, size;
    } boxes[] = {{"Shape1", 1.4, 96.2, 6.0}, {"Shape2", 1.5, 114.3, 6.0}, {"Shape3", 1.5, 132.4, 6.0}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        // For Shape1, x0 = px(5.1) = 60, x1 = px(11.1) = 131, y0 = px(96.2) = 1136 and y1 =
        // px(102.2) = 1207.
        const int x0 = px(LeftMarginMm + b.left), x1 = px(LeftMarginMm + b.left + b.size);
        const int y0 = px(b.top), y1 = px(b.top + b.size);
        const int xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
        // Each side's midpoint must hit the outline, and the centre must stay white, which tells
        // an outlined box from a filled one.
        EXPECT_TRUE(darkNear(x0, ym));
        EXPECT_TRUE(darkNear(x1, ym));
        EXPECT_TRUE(darkNear(xm, y0));
        EXPECT_TRUE(darkNear(xm, y1));
        EXPECT_FALSE(darkNear(xm, ym));
        // Nothing a millimetre above or left of the box.
        EXPECT_FALSE(darkNear(xm, y0 - px(1)));
        EXPECT_FALSE(darkNear(x0 - px(1), ym));
    }
}

TEST_F(AdditionalLabels, ReceiptAndReturnLabels) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    FillReceiptAndReturn(module);
    TScratch scratch;

    // The receipt and return prints share one module and scratch folder; each Keep writes its own
    // file right after its print.
    ASSERT_TRUE(module.PrintReceiptLabel(prnPDF));
    EXPECT_EQ(module.frxReceipt()->ReportOptions()->Name(), u"01234567890123_Receipt");
    std::string text = PdfText(Keep(module, scratch, "receipt.pdf"));
    std::vector<String> expected{u"RECEIPT", u"Signature of the collector", u"01234567890123"};
    // Every line of the recipient and sender lists must appear in the receipt's text, in addition
    // to the fixed captions and the tracking number.
    for (const TWideStringList* list : {&module.txtReceiptRecipient, &module.txtReceiptSender})
        for (const String& line : Lines(*list))
            expected.push_back(line);
    for (const String& line : expected)
        EXPECT_NE(text.find(StringToUtf8(line)), std::string::npos) << StringToUtf8(line) << "\n" << text;

    ASSERT_TRUE(module.PrintReturnLabel(prnPDF));
    EXPECT_EQ(module.frxReturn()->ReportOptions()->Name(), u"01234567890123_Return");
    const std::string pdf = Keep(module, scratch, "return.pdf");
    text = PdfText(pdf);
    expected = {u"DPD Return", u"Receipt for the customer"};
    // The return label's sender block is the fixture's txtSenderAddress, not the receipt sender
    // list.
    for (const TWideStringList* list : {&module.txtReturnRecipient, &module.txtSenderAddress})
        for (const String& line : Lines(*list))
            expected.push_back(line);
    for (const String& line : expected)
        EXPECT_NE(text.find(StringToUtf8(line)), std::string::npos) << StringToUtf8(line) << "\n" << text;

    // The reference line wraps onto a second line, and both lie inside the memo's box (0.2,
    // 80.7 mm; 97.8 by 11 mm, right of the page margin), in points as pdftotext measures.
    const auto pt = [](double mm) { return mm * 72 / 25.4; };
    // In points, the box runs from x = 11.06 to 288.28 and y = 228.76 to 259.94, so it is 277.2
    // points wide.
    const double left = pt(LeftMarginMm + 0.2), top = pt(80.7), right = pt(LeftMarginMm + 0.2 + 97.8),
                 bottom = pt(80.7 + 11.0);
    // -bbox writes one <word> element per line, with its box in points from the page's top-left
    // corner.
    std::istringstream words(test::Shell("pdftotext -bbox '" + pdf + "' - 2>&1"));
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    // Words on the same printed line share a yMin, so keying by it collects each line's left and
    // right extent.
    std::map<double, std::pair<double, double>> lines; // yMin -> extent in x
    std::string referenceWords;
    for (std::string line; std::getline(words, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, word))
            continue;
        const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]), y1 = std::stod(m[4]);
        // This window is wider than the 0.5-point checks below, so a word slightly outside the box
        // still reaches the assertions and fails instead of being skipped as another memo's.
        if (y0 < top - 2 || y1 > bottom + 8)
            continue; // another memo
        SCOPED_TRACE(m[5].str());
        EXPECT_GE(x0, left - 0.5);
        EXPECT_LE(x1, right + 0.5);
        EXPECT_GE(y0, top - 0.5);
        EXPECT_LE(y1, bottom + 0.5);
        // The first word of a line inserts its own extent; later words on that line only widen it.
        auto [it, added] = lines.try_emplace(y0, x0, x1);
        it->second.first = std::min(it->second.first, x0);
        it->second.second = std::max(it->second.second, x1);
        // The words joined with single blanks in reading order must equal the whole reference
        // line, so no word is dropped, cut or reordered by the wrap.
        referenceWords += (referenceWords.empty() ? "" : " ") + m[5].str();
    }
    EXPECT_EQ(referenceWords, StringToUtf8(ReferenceLine));
    // Exactly two distinct yMin values means the line wrapped exactly once.
    ASSERT_EQ(lines.size(), 2u);
    double printed = 0;
    for (const auto& [y, extent] : lines)
        printed += extent.second - extent.first;
    // The line is about one and a half box widths long, so the two printed lines together should
    // span about 1.5 × 277.2 ≈ 416 points; much less would mean the text was shrunk or clipped.
    EXPECT_NEAR(printed / (right - left), 1.5, 0.2);
}

TEST_F(AdditionalLabels, SimpleFillHidesNothing) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    FillReceiptAndReturn(module);
    // The list is emptied while the memo keeps design text, so the print must overwrite that text
    // with the empty list without hiding the memo.
    module.txtReceiptSender.Clear();
    TfrxReport* receipt = module.frxReceipt();
    Memo(receipt, u"txtReceiptSender").SetText(u"design sample");
    ASSERT_TRUE(module.PrintReceiptLabel(prnPDF));
    EXPECT_TRUE(Memo(receipt, u"txtReceiptSender").Visible());
    // No lines at all: the design sample is replaced, not kept beside the list.
    EXPECT_EQ(Memo(receipt, u"txtReceiptSender").Lines().Count(), 0);
    EXPECT_EQ(Lines(Memo(receipt, u"txtReceiptRecipient").Lines()), Lines(module.txtReceiptRecipient));
}

// List is a member pointer into the module, Memo names the memo printing it, and Print runs the
// print and returns the template it filled.
struct TListLineCase {
    const char* Name;
    TWideStringList TDMDPDLabelPrint::*List; ///< printed in the memo of its own name
    const char16_t* Memo;
    std::function<TfrxReport*(TDMDPDLabelPrint&)> Print; ///< prints; the label printed
    // Lets gtest print a row by its name instead of dumping the std::function bytes.
    friend void PrintTo(const TListLineCase& c, std::ostream* os) { *os << c.Name; }
};

class AdditionalLabelsListLine : public AdditionalLabels, public ::testing::WithParamInterface<TListLineCase> {};

// The labels filled from the lists print each list line as one line too: a line separator
// inside a list line prints as a blank (in the return label's recipient, and in the pallet
// label's origin line, which is filled from its list alone).
TEST_P(AdditionalLabelsListLine, ALineBreakInsideAListLinePrintsAsABlank) {
    const TListLineCase& c = GetParam();
    const test::TTestPrinters printers;
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    FillReceiptAndReturn(module);
    // Reaches the row's list through the member pointer, so both rows share one test body.
    TWideStringList& list = module.*c.List;
    // Inserted first, so the printed memo's first line is the one under test; U+2028 is the
    // Unicode line separator.
    list.Insert(0, u"M\u00FCller\u2028Logistik");
    const std::vector<String> printed = Lines(Memo(c.Print(module), c.Memo).Lines());
    // Equal counts show the separator did not split the list line into two printed lines.
    ASSERT_EQ(printed.size(), std::size_t(list.Count()));
    EXPECT_EQ(printed[0], u"M\u00FCller Logistik");
}

const TListLineCase kListLines[] = {
    {"ReturnRecipient", &TDMDPDLabelPrint::txtReturnRecipient, u"txtReturnRecipient",
     [](TDMDPDLabelPrint& m) {
         // The lambda must return the template, so the print's result is checked here rather than
         // returned.
         EXPECT_TRUE(m.PrintReturnLabel(prnPDF));
         return m.frxReturn();
     }},
    {"PalletOriginVersion", &TDMDPDLabelPrint::txtRoutOriginVersion, u"txtRoutOriginVersion",
     [](TDMDPDLabelPrint& m) {
         m.Bic3BarcodeTxt = "01234567890123"; // a pallet's tracking number
         EXPECT_TRUE(m.PrintPalletLabel());
         return m.frxPalletLabel();
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, AdditionalLabelsListLine, ::testing::ValuesIn(kListLines), test::RowName());

/// A stream that takes no byte: every export into it fails.
class TRefusingStream : public TMemoryStream {
public:
    // Every write reports zero bytes taken; the failure rows expect the resulting message to
    // contain "Stream write error".
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

class TRefusingModule : public TDMDPDLabelPrint {
protected:
    // Each stream the module asks for through this override refuses its bytes, whatever the print
    // target.
    std::unique_ptr<TStream> NewPrintStream() override { return std::make_unique<TRefusingStream>(); }
};

// RefusingStream picks TRefusingModule over the plain module; Prefix must open the message exactly
// once.
struct TFailureCase {
    const char* Name;
    std::function<bool(TDMDPDLabelPrint&)> Print;
    bool RefusingStream;
    std::string Prefix;
    std::string Cause; ///< what the message says after the prefix
};

class AdditionalLabelsFailure : public AdditionalLabels, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(AdditionalLabelsFailure, RaisesWrappedOnceAndLeavesNoStream) {
    const TFailureCase& c = GetParam();
    const test::TTestPrinters printers;
    std::unique_ptr<TDMDPDLabelPrint> module =
        c.RefusingStream ? std::make_unique<TRefusingModule>() : std::make_unique<TDMDPDLabelPrint>();
    test::FillFixtureParcel(*module);
    // Pre-set to a non-null stream, so the final null check shows the failed print dropped it
    // rather than never setting it.
    module->StreamPrinted = std::make_unique<TMemoryStream>();
    try {
        c.Print(*module);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        const std::string message = StringToUtf8(e.Message());
        // rfind(prefix, 0) == 0 means the message starts with the prefix.
        EXPECT_EQ(message.rfind(c.Prefix, 0), 0u) << message;
        // Searching from position 1 finds any second copy of the prefix, which would mean the
        // error was wrapped twice.
        EXPECT_EQ(message.find(c.Prefix, 1), std::string::npos) << "wrapped once: " << message;
        EXPECT_NE(message.find(c.Cause), std::string::npos) << message;
    }
    EXPECT_EQ(module->StreamPrinted, nullptr);
}

// The SWAP and receipt rows cover the PDF, BMP and GIF exports into a refusing stream.
const TFailureCase kFailures[] = {
    {"SwapIntoARefusingStreamAsPdf", [](TDMDPDLabelPrint& m) { return m.PrintSWAPLabel(prnPDF); }, true,
     "TDMLabelPrint.PrintSWAPLabel ", "Stream write error"},
    {"SwapIntoARefusingStreamAsBmp", [](TDMDPDLabelPrint& m) { return m.PrintSWAPLabel(prnBMP); }, true,
     "TDMLabelPrint.PrintSWAPLabel ", "Stream write error"},
    {"ReceiptIntoARefusingStreamAsGif", [](TDMDPDLabelPrint& m) { return m.PrintReceiptLabel(prnGIF); }, true,
     "TDMLabelPrint.PrintReceiptLabel ", "Stream write error"},
    {"ReturnToAScreenPrinterWithoutAPreview",
     [](TDMDPDLabelPrint& m) {
         m.frxReturn()->PrintOptions()->SetPrinter(u"Screen");
         return m.PrintReturnLabel(prnPrinter);
     },
     false, "TDMLabelPrint.PrintReturnLabel ", "No preview can be shown"},
    {"LimitedQtyWithoutItsSecondTrackingNumberMemo",
     [](TDMDPDLabelPrint& m) {
         // Deleting the memo leaves the template without it, so the print has to report the
         // missing object by name.
         delete m.frxLimitedQty()->FindObject(StringView(u"txtRoutTrackingNumber2"));
         return m.PrintLimitedQtyLabel(u"012345678901233", prnPDF);
     },
     false, "TDMLabelPrint.PrintLimitedQtyLabel ", "The template frxLimitedQty has no object txtRoutTrackingNumber2"},
};
INSTANTIATE_TEST_SUITE_P(Rows, AdditionalLabelsFailure, ::testing::ValuesIn(kFailures), test::RowName());

TEST_F(AdditionalLabels, ATargetOutsideTheSwitchPrintsNothing) {
    TDMDPDLabelPrint module;
    // One past prnGIF is a target no case handles: the print returns false, raises nothing and
    // leaves no stream.
    EXPECT_FALSE(module.PrintSWAPLabel(TPrintTo(prnGIF + 1)));
    EXPECT_EQ(module.StreamPrinted, nullptr);
}

} // namespace
} // namespace vgl
