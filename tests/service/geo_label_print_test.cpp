// Mapped requests printed by the label module: the fixture's texts in the PDF as pdftotext reads
// them, and records of random content that print or fail only with the print road's own message.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

std::string Printed(const TDMDPDLabelPrint& module) {
    auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
    return stream ? std::string(stream->Bytes().begin(), stream->Bytes().end()) : std::string();
}

TDateTime PrintClock() {
    return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
}

class GeoLabelPrint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }
    test::TLabelFonts FFonts;
};

/// The fixture's record with `change` made to it, mapped and printed to PDF as the service does,
/// read by each tool (a command in which `{}` stands for the file, its error output included);
/// none when the label does not print.
std::vector<std::string> PrintedAndRead(const std::function<void(TGeoLabelData&)>& change, const std::string& name,
                                        std::initializer_list<std::string> tools) {
    const auto record = test::FixtureRequest();
    change(*record);
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*record, module, PrintClock);
    if (!module.PrintGeoLabel(prnPDF))
        return {};
    const std::string pdf = "/tmp/vgl_geo_label_" + name + "_" + std::to_string(::getpid()) + ".pdf";
    std::ofstream(pdf, std::ios::binary) << Printed(module);
    std::vector<std::string> read;
    for (std::string tool : tools)
        read.push_back(test::Shell(tool.replace(tool.find("{}"), 2, "'" + pdf + "'") + " 2>&1"));
    std::remove(pdf.c_str());
    return read;
}

/// The fixture's label printed to PDF with `change` made to its record, as pdftotext reads it.
std::string PrintedText(const std::function<void(TGeoLabelData&)>& change, const std::string& name) {
    const std::vector<std::string> read = PrintedAndRead(change, name, {"pdftotext {} -"});
    return read.empty() ? "<no label>" : read[0];
}

TEST_F(GeoLabelPrint, FixtureShowsItsMappedTexts) {
    const std::vector<std::string> read =
        PrintedAndRead([](TGeoLabelData&) {}, "print", {"qpdf --check {}", "pdftotext {} -"});
    ASSERT_EQ(read.size(), 2u);
    const std::string& check = read[0];
    const std::string& text = read[1];
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    for (const char* expected : {"Jeanne Martin",
                                 "Atelier Martin",
                                 "12 Rue de Rivoli",
                                 "B\xC3\xA2timent B",
                                 "75001 Paris",
                                 "France",
                                 "Sender GmbH",
                                 "Hauptstra\xC3\x9F"
                                 "e 5",
                                 "DE - 10115 Berlin",
                                 "Depot Berlin",
                                 "MPS0001",
                                 "C-77",
                                 "REF-1",
                                 "12.5 Kg",
                                 "1 of 2",
                                 "EUR 12.50",
                                 "Invoice 42",
                                 "101-FR-0075001",
                                 "26/03/04 05:06 20260301 0163/999 VELMORA Labelprint",
                                 "0075 0010 1234 5678 9012 3101 2507"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A receiver with an emoji, a CJK name and mathematical letters: the label shows them, drawn from
// fallback faces embedded in the PDF beside the label faces.
TEST_F(GeoLabelPrint, CharactersOutsideTheLabelFontPrint) {
    const std::vector<std::string> read = PrintedAndRead(
        [](TGeoLabelData& r) {
            r.FRName1 = u"\u5F20\u4F1F \U0001F600";
            r.FRName2 = u"\U0001D400\U0001D401\U0001D402 Atelier";
        },
        "chars", {"pdftotext {} -", "pdffonts {}"});
    ASSERT_EQ(read.size(), 2u);
    const std::string& text = read[0];
    for (const char* expected : {"\xE5\xBC\xA0\xE4\xBC\x9F \xF0\x9F\x98\x80",
                                 "\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x82 Atelier", "Paris"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
    std::istringstream rows(read[1]);
    int fallbacks = 0;
    for (std::string row; std::getline(rows, row);)
        if (row.find("CID TrueType") != std::string::npos && row.find("Liberation") == std::string::npos) {
            ++fallbacks;
            EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;
        }
    EXPECT_GE(fallbacks, 2) << read[1];
}

// A line break (each character that ends a line: CR, LF, VT, FF, NEL, U+2028, U+2029) or TAB
// inside a text that becomes one label line prints as one blank each: the label shows every line
// the same text with blanks shows, the address's last lines (country, place) included, where the
// break once pushed them off the field and a TAB printed as a box.
struct TOneLineCase {
    const char* Name;
    std::function<String&(TGeoLabelData&)> Field;
    const char* LastLine = "France"; ///< the receiver address's last line, which must stay
    friend void PrintTo(const TOneLineCase& c, std::ostream* os) { *os << c.Name; }
};

class GeoLabelOneLine : public GeoLabelPrint, public ::testing::WithParamInterface<TOneLineCase> {};

TEST_P(GeoLabelOneLine, ControlCharactersPrintAsBlanks) {
    const TOneLineCase& c = GetParam();
    const std::string broken = PrintedText(
        [&](TGeoLabelData& r) { c.Field(r) = u"Zeile A\r\nB\tC\nD\u2028E\u2029F\u0085G\vH\fI\rJ"; }, c.Name);
    const std::string blanks =
        PrintedText([&](TGeoLabelData& r) { c.Field(r) = u"Zeile A  B C D E F G H I J"; }, std::string(c.Name) + "_b");
    EXPECT_EQ(broken, blanks);
    EXPECT_NE(broken.find("Zeile A"), std::string::npos) << broken;
    EXPECT_NE(broken.find(c.LastLine), std::string::npos) << broken;
}

#define VGL_ONE_LINE(Name)                                                                                             \
    TOneLineCase {                                                                                                     \
#Name, [](TGeoLabelData & r) -> String& { return r.F##Name; }                                                  \
    }
INSTANTIATE_TEST_SUITE_P(
    Fields, GeoLabelOneLine,
    ::testing::Values(VGL_ONE_LINE(RName1), VGL_ONE_LINE(RName2), VGL_ONE_LINE(RStreet), VGL_ONE_LINE(RPropNum),
                      VGL_ONE_LINE(RStreet2), VGL_ONE_LINE(RZipCode), VGL_ONE_LINE(RTown), VGL_ONE_LINE(RContact),
                      VGL_ONE_LINE(RContactPho1), VGL_ONE_LINE(SName1), VGL_ONE_LINE(SName2), VGL_ONE_LINE(SStreet),
                      VGL_ONE_LINE(SPropNum), VGL_ONE_LINE(SZipCode), VGL_ONE_LINE(STown), VGL_ONE_LINE(SPhone),
                      VGL_ONE_LINE(SDepotName), VGL_ONE_LINE(SDepotStreet), VGL_ONE_LINE(SDepotTown),
                      VGL_ONE_LINE(ProductName), VGL_ONE_LINE(RoutServiceText), VGL_ONE_LINE(SendParcelRef1),
                      VGL_ONE_LINE(CODPurpose), VGL_ONE_LINE(MiscDisclaimerText),
                      TOneLineCase{"RCountryName",
                                   [](TGeoLabelData& r) -> String& { return r.FRCountry->Fcountryname; },
                                   "B C D E F G H I J"}),
    [](const ::testing::TestParamInfo<TOneLineCase>& info) { return std::string(info.param.Name); });
#undef VGL_ONE_LINE

// A soft hyphen in a field that does not break prints nothing: the street reads whole, with no
// gap where the hyphen stands.
TEST_F(GeoLabelPrint, SoftHyphenWithinALinePrintsNothing) {
    const std::string text = PrintedText([](TGeoLabelData& r) { r.FSStreet = u"Haupt\u00ADstra\u00DFe 5"; }, "shy");
    EXPECT_NE(text.find("Hauptstra\xC3\x9F"
                        "e 5"),
              std::string::npos)
        << text;
}

// The built-in header sentence with the memo's gaps fits the header memo, which is centred and
// never wraps: a wider text loses both of its ends.
TEST_F(GeoLabelPrint, DefaultHeaderFitsItsMemo) {
    TDMDPDLabelPrint module;
    auto* header = dynamic_cast<TfrxCustomMemoView*>(module.frxGeoLabel()->FindObject(StringView(u"txtHeader")));
    ASSERT_NE(header, nullptr);
    ASSERT_FALSE(header->WordWrap());
    header->SetText(DefaultDisclaimerText);
    EXPECT_LE(header->CalcWidth(), header->Width());
}

// Every record maps, and prints or fails with "TDMLabelPrint.PrintGeoLabel ..." (an Exception of
// the road), never with anything else. Most records keep a valid routing code, so that the
// road gets past its codes and lays out the random texts.
TEST_F(GeoLabelPrint, RandomRecordsPrintOrFailWithTheRoadsMessage) {
    test::TRandomRecords records(20261211);
    int printed = 0;
    for (int round = 0; round < 40; ++round) {
        const std::unique_ptr<TGeoLabelData> r = round % 4 == 3 ? records.Next() : records.NextPrintable();
        TDMDPDLabelPrint module;
        module.Clear();
        MapGeoLabelData(*r, module, PrintClock);
        try {
            if (module.PrintGeoLabel(prnPDF)) {
                EXPECT_EQ(Printed(module).rfind("%PDF-", 0), 0u) << "round " << round;
                ++printed;
            }
        } catch (const Exception& e) {
            EXPECT_EQ(StringToUtf8(e.Message()).rfind("TDMLabelPrint.PrintGeoLabel ", 0), 0u)
                << "round " << round << ": " << StringToUtf8(e.ClassName()) << " " << StringToUtf8(e.Message());
            EXPECT_EQ(module.StreamPrinted, nullptr);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    EXPECT_GT(printed, 0);
}

} // namespace
} // namespace vgl
