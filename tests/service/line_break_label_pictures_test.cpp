// Line breaks and controls sent inside the one-line fields of a record, compared as pictures: the
// parcel label's PDF (rendered by poppler), its BMP and the sheet a CUPS queue prints of it against
// the label of the same record with a blank (for a character that ends a line) or nothing (for a
// control) in their place. Only the Aztec symbol, which carries the fields as sent, may differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/view.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {
namespace line_break_pictures {

constexpr int kDpi = 300;

/// The texts of a record that the label prints as one line each.
std::vector<String*> OneLineFields(TGeoLabelData& r) {
    return {
        &r.FRName1,          &r.FRName2,         &r.FRStreet,      &r.FRPropNum,           &r.FRStreet2,
        &r.FRZipCode,        &r.FRTown,          &r.FRContact,     &r.FRContactPho1,       &r.FSName1,
        &r.FSName2,          &r.FSStreet,        &r.FSPropNum,     &r.FSZipCode,           &r.FSTown,
        &r.FSPhone,          &r.FSDepotName,     &r.FSDepotStreet, &r.FSDepotTown,         &r.FProductName,
        &r.FRoutServiceText, &r.FSendParcelRef1, &r.FCODPurpose,   &r.FMiscDisclaimerText, &r.FRCountry->Fcountryname};
}

/// The fixture's record with `between` in every one-line field: in place of its first blank, or
/// before a "9" added to a field of one word.
std::unique_ptr<TGeoLabelData> RecordWith(const String& between) {
    auto r = test::FixtureRequest();
    r->FMiscDisclaimerText = u"Terms apply";
    for (String* field : OneLineFields(*r)) {
        String& text = *field;
        const std::size_t blank = text.find(u' ');
        text = blank == String::npos ? text + between + u"9" : text.substr(0, blank) + between + text.substr(blank + 1);
    }
    return r;
}

TDateTime PrintClock() {
    return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
}

/// The place of the Aztec symbol on the label's page at kDpi, with a few pixels around it.
struct TBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

TBox AztecBox(TDMDPDLabelPrint& module) {
    TfrxReport& report = *module.frxGeoLabel();
    const auto* page = dynamic_cast<TfrxReportPage*>(report.Pages(1));
    const auto* aztec = dynamic_cast<TfrxView*>(report.FindObject(StringView(u"picAztec")));
    if (!page || !aztec)
        return {};
    const double scale = kDpi / 96.0, room = 4;
    const double left = double(page->LeftMargin()) * kDpi / 25.4 + double(aztec->AbsLeft()) * scale;
    const double top = double(page->TopMargin()) * kDpi / 25.4 + double(aztec->AbsTop()) * scale;
    return {int(left - room), int(top - room), int(left + double(aztec->Width()) * scale + room),
            int(top + double(aztec->Height()) * scale + room)};
}

/// Where two pictures of a page differ outside `skip`: the count of pixels and their extent, or
/// nothing when they agree.
std::string Differences(const test::TGrey& expected, const test::TGrey& drawn, const TBox& skip) {
    if (expected.Width == 0 || expected.Width != drawn.Width || expected.Height != drawn.Height)
        return "pictures of " + std::to_string(expected.Width) + "x" + std::to_string(expected.Height) + " and " +
               std::to_string(drawn.Width) + "x" + std::to_string(drawn.Height);
    long count = 0;
    TBox at{expected.Width, expected.Height, -1, -1};
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x) {
            if ((x >= skip.Left && x < skip.Right && y >= skip.Top && y < skip.Bottom) ||
                expected.At(x, y) == drawn.At(x, y))
                continue;
            ++count;
            at = {std::min(at.Left, x), std::min(at.Top, y), std::max(at.Right, x), std::max(at.Bottom, y)};
        }
    if (count == 0)
        return "";
    return std::to_string(count) + " pixels differ in columns " + std::to_string(at.Left) + " to " +
           std::to_string(at.Right) + ", rows " + std::to_string(at.Top) + " to " + std::to_string(at.Bottom);
}

/// The label of one record in the forms the test compares.
struct TPrintedLabel {
    test::TGrey Pdf, Bmp;
    std::string PdfText;
    TBox Aztec;
};

class LabelPrints {
public:
    /// The record's label as PDF (rendered at kDpi, and as pdftotext reads it) and BMP.
    TPrintedLabel Print(TGeoLabelData& record, const std::string& name) {
        TDMDPDLabelPrint module;
        module.Clear();
        MapGeoLabelData(record, module, PrintClock);
        TPrintedLabel printed;
        printed.Aztec = AztecBox(module);
        const std::string pdf = FScratch.File("label.pdf"), bmp = FScratch.File("label.bmp");
        EXPECT_TRUE(module.PrintGeoLabel(prnPDF));
        test::WriteFile(pdf, test::Printed(module));
        EXPECT_TRUE(module.PrintGeoLabel(prnBMP));
        test::WriteFile(bmp, test::Printed(module));
        if (const char* keep = std::getenv("VGL_KEEP_IMAGES"))
            for (const std::string& file : {pdf, bmp})
                std::filesystem::copy_file(file, std::string(keep) + "/" + name + file.substr(file.rfind('.')),
                                           std::filesystem::copy_options::overwrite_existing);
        printed.Pdf = Render(pdf);
        printed.Bmp = test::ReadImageAsGrey(bmp);
        printed.PdfText = test::Shell("pdftotext '" + pdf + "' - 2>&1");
        return printed;
    }
    /// The first page of a PDF at kDpi.
    test::TGrey Render(const std::string& document) {
        const std::string stem = FScratch.File("page");
        test::Shell("pdftoppm -r " + std::to_string(kDpi) + " -gray -singlefile -f 1 -l 1 '" + document + "' '" + stem +
                    "' 2>&1");
        return test::ReadPgm(stem + ".pgm");
    }
    std::string File(const std::string& name) const { return FScratch.File(name); }

private:
    test::TScratch FScratch;
};

struct TInsertCase {
    const char* Name;
    String Sent;      ///< put into every one-line field
    String PrintedAs; ///< what the label shows for it
    friend void PrintTo(const TInsertCase& c, std::ostream* os) { *os << c.Name; }
};

class LineBreakLabelPictures : public ::testing::TestWithParam<TInsertCase> {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    /// The label with `printedAs` in the fields, printed once for the suite.
    const TPrintedLabel& Expected(const String& printedAs) {
        static std::map<String, TPrintedLabel> printed;
        auto it = printed.find(printedAs);
        if (it == printed.end())
            it = printed
                     .emplace(printedAs, FPrints.Print(*RecordWith(printedAs), printedAs.empty() ? "nothing" : "blank"))
                     .first;
        return it->second;
    }

    test::TLabelFonts FFonts;
    LabelPrints FPrints;
};

// A character that ends a line, sent inside a one-line field, prints as a blank, and a control
// character draws nothing: the label is the label with a blank (or nothing) there, in the PDF and
// in the picture alike. Before, a line separator started a line of its own and pushed the
// postcode, town and country off the address, and the other characters printed as boxes.
TEST_P(LineBreakLabelPictures, TheLabelIsTheLabelWithTheCharacterPrintedAsIntended) {
    const TInsertCase& c = GetParam();
    const TPrintedLabel& expected = Expected(c.PrintedAs);
    const TPrintedLabel drawn = FPrints.Print(*RecordWith(c.Sent), c.Name);
    EXPECT_EQ(Differences(expected.Pdf, drawn.Pdf, drawn.Aztec), "") << "PDF";
    EXPECT_EQ(Differences(expected.Bmp, drawn.Bmp, drawn.Aztec), "") << "BMP";
    if (c.PrintedAs == u" ") {
        // The address block ends with the postcode and town, then the country.
        EXPECT_NE(drawn.PdfText.find("\n75001 9 Paris 9\nFrance 9\n"), std::string::npos) << drawn.PdfText;
    }
}

const TInsertCase kInserted[] = {
    {"LineFeed", u"\n", u" "},
    {"LineTabulation", u"\v", u" "},
    {"FormFeed", u"\f", u" "},
    {"CarriageReturn", u"\r", u" "},
    {"NextLine", u"\u0085", u" "},
    {"LineSeparator", u"\u2028", u" "},
    {"ParagraphSeparator", u"\u2029", u" "},
    {"C0Controls", u"\x01\x1B\x1F", u""},
    {"Delete", u"\x7F", u""},
    {"C1Controls", u"\u0080\u008D\u009F", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, LineBreakLabelPictures, ::testing::ValuesIn(kInserted), test::RowName());

// The sheet a printer prints: a line separator in every one-line field prints as a blank there
// too, the address keeping its postcode, town and country.
class LineBreakLabelSheet : public test::SchedulerSuite<LineBreakLabelSheet> {
public:
    static void AddQueues(test::TTestScheduler& s) {
        s.AddPdfQueue("flat", {0});
        s.SetDefault("flat");
    }

protected:
    static void SetUpTestSuite() {
        test::StartLabelLibraries();
        test::SchedulerSuite<LineBreakLabelSheet>::SetUpTestSuite();
    }

    /// The sheet the queue prints of the record's label, rendered at kDpi; the Aztec symbol's box
    /// in `aztec`.
    test::TGrey Sheet(TGeoLabelData& record, const std::string& name, TBox& aztec) {
        TDMDPDLabelPrint module;
        module.Clear();
        MapGeoLabelData(record, module, PrintClock);
        aztec = AztecBox(module);
        module.frxGeoLabel()->PrintOptions()->SetPrinter(u"flat");
        const std::size_t before = scheduler->Jobs("flat").size();
        EXPECT_TRUE(module.PrintGeoLabel(prnPrinter)) << StringToUtf8(module.frxGeoLabel()->Errors().Text());
        const auto jobs = scheduler->Jobs("flat");
        if (jobs.size() != before + 1) {
            ADD_FAILURE() << "no job for " << name;
            return {};
        }
        const auto newest =
            std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        EXPECT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
        const std::string sheet = FPrints.File(name + ".pdf");
        std::filesystem::copy_file(scheduler->OutputFile("flat"), sheet);
        return FPrints.Render(sheet);
    }

    test::TLabelFonts FFonts;
    const test::TProgramPrinters FProgram;
    LabelPrints FPrints;
};

TEST_F(LineBreakLabelSheet, ALineSeparatorPrintsAsABlank) {
    TBox aztec;
    const test::TGrey expected = Sheet(*RecordWith(u" "), "blanks", aztec);
    const test::TGrey drawn = Sheet(*RecordWith(u"\u2028"), "separators", aztec);
    EXPECT_EQ(Differences(expected, drawn, aztec), "");
}

} // namespace line_break_pictures
} // namespace
} // namespace vgl
