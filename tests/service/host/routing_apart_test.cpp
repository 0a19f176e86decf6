// The routing texts at their limits, through the print operation: every routing field at its
// length limit in wide characters and digits gives a label on which no two words' glyphs overlap
// (pdftotext -bbox, each box cut down to its glyphs' heights as fontTools reads them from the faces,
// tests/service/data/glyph_heights.txt). A sort code of characters wider than digits, which would run into the
// other code and over the lines between them, is refused; the widest that fit their boxes print,
// and the lines between them keep clear. The French parcel label, a printer's, does the same.

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "service/geo_label_mapping.h"
#include "service/geo_label_types.h"
#include "service/host/velmora_geo_label_service.h"
#include "tests/labels/label_output_support.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

/// A record with routing texts at their limits and what becomes of it: the label prints with no
/// two words overlapping, or the call is refused with `Fault` (the end of its message).
struct TRoutingCase {
    std::string Name;
    std::function<void(TGeoLabelData&)> Change;
    std::string Fault; ///< empty when the label prints
    /// The French parcel label (a printer's label, not the service's) with the mapped record and
    /// the flag IsDestExport as given, printed to PDF through the same road.
    bool French = false;
    bool DestExport = true;
    friend void PrintTo(const TRoutingCase& c, std::ostream* os) { *os << c.Name; }
};

/// Every routing text of `record` at its limit in `wide`, the routing code's parts too (given in
/// offline mode, whose barcode is the fixture's), the sort codes at `sorts`, and the free texts of
/// the lines between the sort codes at their limit.
void AllAtLimit(TGeoLabelData& r, char16_t wide, const String& sorts) {
    r.FBarcodeString = u"%007500101234567890123101250";
    for (String* part :
         {&r.FParcelNumber, &r.FServiceCode, &r.FRoutBarcodeId, &r.FRoutBarcodePostcode, &r.FRoutNetworkcode})
        *part = String(GeoLabelRoutingPartChars, wide);
    for (String* text : {&r.FRoutServiceMark, &r.FRoutDDepotCountry, &r.FRoutBUAlphaStr, &r.FRoutDDepotStr,
                         &r.FRoutSSort, &r.FRoutCSort, &r.FRoutDCountry})
        *text = String(GeoLabelRoutingTextChars, wide);
    // A service text as wide as the tracking number leaves room for.
    r.FRoutServiceText = String(8, wide);
    r.FRoutOSort = sorts;
    r.FRoutDSort = sorts;
    for (String* text : {&r.FASCode, &r.FRoutVersion, &r.FActDepotNumber, &r.FMiscSoftwareInfoText})
        *text = String(GeoLabelTextChars, wide);
}

/// AllAtLimit for the French label, whose amount box beside the C sort holds an amount of a few
/// digits only (the service never prints this label): an amount without currency or kind.
void FrenchAllAtLimit(TGeoLabelData& r, char16_t wide, const String& sorts) {
    AllAtLimit(r, wide, sorts);
    r.FCODType = codUnknown;
    r.FCODCurrency.clear();
    r.FCODAmount = 1;
}

#define VGL_AT_LIMIT(Field, Limit, Wide)                                                                               \
    TRoutingCase {                                                                                                     \
#Field "_" #Wide, [](TGeoLabelData & r) { r.F##Field = String(Limit, char16_t(#Wide[0])); }, ""                \
    }
#define VGL_PART_AT_LIMIT(Field)                                                                                       \
    TRoutingCase {                                                                                                     \
#Field "_W", [](TGeoLabelData& r) {                                                                            \
            r.FBarcodeString = u"%007500101234567890123101250";                                                        \
            r.F##Field = String(GeoLabelRoutingPartChars, u'W');                                                       \
        },                                                                                                             \
            ""       \
    }

std::vector<TRoutingCase> RoutingCases() {
    const std::string sortTooWide = " does not fit";
    return {
        VGL_AT_LIMIT(RoutServiceText, GeoLabelRoutingTextChars, W),
        VGL_AT_LIMIT(RoutServiceText, GeoLabelRoutingTextChars, 8),
        VGL_AT_LIMIT(RoutServiceMark, GeoLabelRoutingTextChars, W),
        VGL_AT_LIMIT(RoutDDepotCountry, GeoLabelRoutingTextChars, W),
        VGL_AT_LIMIT(RoutBUAlphaStr, GeoLabelRoutingTextChars, M),
        VGL_AT_LIMIT(RoutDDepotStr, GeoLabelRoutingTextChars, 8),
        VGL_AT_LIMIT(RoutSSort, GeoLabelRoutingTextChars, W),
        // Six digits fill a sort code's box; wider characters do so sooner.
        VGL_AT_LIMIT(RoutOSort, GeoLabelSortCodeChars, 8),
        VGL_AT_LIMIT(RoutDSort, GeoLabelSortCodeChars, 8),
        {"RoutOSort_W", [](TGeoLabelData& r) { r.FRoutOSort = String(GeoLabelSortCodeChars, u'W'); },
         "txtRoutOSort does not fit"},
        {"RoutDSort_M", [](TGeoLabelData& r) { r.FRoutDSort = String(GeoLabelSortCodeChars, u'M'); },
         "txtRoutDSort does not fit"},
        {"RoutOSort_FourW", [](TGeoLabelData& r) { r.FRoutOSort = u"WWWW"; }, "txtRoutOSort does not fit"},
        {"WidestSorts",
         [](TGeoLabelData& r) {
             r.FRoutOSort = u"WWW";
             r.FRoutDSort = u"MMMM";
         },
         ""},
        {"WidestDigitSorts",
         [](TGeoLabelData& r) {
             r.FRoutOSort = u"888888";
             r.FRoutDSort = u"888888";
         },
         ""},
        VGL_AT_LIMIT(RoutCSort, GeoLabelRoutingTextChars, W),
        VGL_AT_LIMIT(RoutDCountry, GeoLabelRoutingTextChars, W),
        VGL_AT_LIMIT(RoutDCountry, GeoLabelRoutingTextChars, 8),
        VGL_PART_AT_LIMIT(ParcelNumber),
        VGL_PART_AT_LIMIT(ServiceCode),
        VGL_PART_AT_LIMIT(RoutBarcodeId),
        VGL_PART_AT_LIMIT(RoutBarcodePostcode),
        VGL_PART_AT_LIMIT(RoutNetworkcode),
        {"AllAtLimit_W", [](TGeoLabelData& r) { AllAtLimit(r, u'W', u"WWW"); }, ""},
        {"AllAtLimit_M", [](TGeoLabelData& r) { AllAtLimit(r, u'M', u"MMMM"); }, ""},
        {"AllAtLimit_8", [](TGeoLabelData& r) { AllAtLimit(r, u'8', u"888888"); }, ""},
        // Without cash on delivery the parcel references 2 to 4 print below the C sort.
        {"RoutCSort_W_References",
         [](TGeoLabelData& r) {
             r.FCODType = codNone;
             r.FRoutCSort = String(GeoLabelRoutingTextChars, u'W');
         },
         ""},
        {"FrenchAllAtLimit_W", [](TGeoLabelData& r) { FrenchAllAtLimit(r, u'W', u"WWW"); }, "", true},
        // Without IsDestExport the sort codes print at 26 points, white on black.
        {"FrenchInverseAllAtLimit_8", [](TGeoLabelData& r) { FrenchAllAtLimit(r, u'8', u"88888"); }, "", true, false},
        {"FrenchInverseSortTooWide", [](TGeoLabelData& r) { r.FRoutDSort = u"888888"; }, "txtRoutDSort does not fit",
         true, false},
    };
}
#undef VGL_AT_LIMIT
#undef VGL_PART_AT_LIMIT

/// The label module with its print road open to the test, for the French label.
class TRoadModule : public TDMDPDLabelPrint {
public:
    using TDMDPDLabelPrint::PrintLabel;
};

/// The PDF of case `c`, or the exception that refused it.
std::string PrintedCase(const TRoutingCase& c) {
    auto record = test::FixtureRequest();
    c.Change(*record);
    if (!c.French) {
        TVelmoraGeoLabelService service;
        std::unique_ptr<TResultArray> results(service.PrintGeoLabelAsPDF(record.get()));
        const TROBinaryMemoryStream& pdf = *results->GetItems(0)->FResultBase64;
        return std::string(pdf.Bytes().begin(), pdf.Bytes().end());
    }
    TRoadModule module;
    module.Clear();
    MapGeoLabelData(*record, module);
    module.IsDestExport = c.DestExport;
    module.PrintLabel(module.frxGeoLabelFR(), prnPDF);
    return test::Printed(module);
}

/// A word's glyphs on the page, in points from the top left corner.
struct TInkBox {
    std::string Text;
    double Left, Top, Right, Bottom;
};

/// How far each character of the label faces reaches below and above the baseline, in em.
const std::map<char32_t, std::pair<double, double>>& GlyphHeights() {
    static const std::map<char32_t, std::pair<double, double>> heights = [] {
        std::map<char32_t, std::pair<double, double>> read;
        std::ifstream in(std::string(VGL_SOURCE_DIR) + "/tests/service/data/glyph_heights.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string code;
            double low = 0, high = 0;
            fields >> code >> low >> high;
            read[char32_t(std::stoul(code, nullptr, 16))] = {low / 1000, high / 1000};
        }
        return read;
    }();
    return heights;
}

/// The words of `pdf` as pdftotext -bbox places them, each box cut down to its glyphs. pdftotext
/// gives a box from the faces' ascent to their descent (0.922 and 0.210 em in their descriptors),
/// taller than the glyphs: the label stacks its rows closer than that, so the boxes of two rows
/// overlap where no glyph does. A character the table lacks keeps the whole box (the text is XML:
/// its entities count as the characters they are made of, whose boxes are no smaller).
std::vector<TInkBox> InkBoxes(const std::string& pdf) {
    constexpr double ascent = 0.922, descent = 0.210;
    const std::string xml = test::Shell("pdftotext -bbox '" + pdf + "' - 2>&1");
    static const std::regex word(
        R"re(<word xMin="([-.0-9]+)" yMin="([-.0-9]+)" xMax="([-.0-9]+)" yMax="([-.0-9]+)">([^<]*)</word>)re");
    std::vector<TInkBox> boxes;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it) {
        const double top = std::stod((*it)[2]), bottom = std::stod((*it)[4]);
        const double size = (bottom - top) / (ascent + descent), base = bottom - descent * size;
        double low = 0, high = 0;
        for (char16_t c : Utf8ToString((*it)[5].str())) {
            const auto found = GlyphHeights().find(c);
            const auto [l, h] = found != GlyphHeights().end() ? found->second : std::pair{-descent, ascent};
            low = std::min(low, l);
            high = std::max(high, h);
        }
        boxes.push_back({(*it)[5], std::stod((*it)[1]), base - high * size, std::stod((*it)[3]), base - low * size});
    }
    return boxes;
}

/// One line for every two words whose glyphs overlap by more than 0.05 point both ways.
std::string Overlaps(const std::vector<TInkBox>& boxes) {
    std::string found;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const TInkBox &a = boxes[i], &b = boxes[j];
            if (std::min(a.Right, b.Right) - std::max(a.Left, b.Left) > 0.05 &&
                std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top) > 0.05)
                found += a.Text + " | " + b.Text + "\n";
        }
    return found;
}

class RoutingApart : public ::testing::TestWithParam<TRoutingCase> {};

TEST_P(RoutingApart, NoTwoWordsOverlapOrTheCallIsRefused) {
    const TRoutingCase& c = GetParam();
    std::string pdf;
    try {
        pdf = PrintedCase(c);
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()),
                  (c.French ? "TDMLabelPrint.PrintLabel " : "TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel ") +
                      c.Fault);
        return;
    }
    ASSERT_EQ(c.Fault, "") << "the label was printed";
    test::TScratch scratch;
    test::WriteFile(scratch.File("label.pdf"), pdf);
    const std::vector<TInkBox> boxes = InkBoxes(scratch.File("label.pdf"));
    EXPECT_GT(boxes.size(), 50u);
    EXPECT_EQ(Overlaps(boxes), "");
}

INSTANTIATE_TEST_SUITE_P(AtTheLimit, RoutingApart, ::testing::ValuesIn(RoutingCases()),
                         [](const ::testing::TestParamInfo<TRoutingCase>& info) { return info.param.Name; });

} // namespace
} // namespace vgl
