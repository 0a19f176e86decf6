// The number bounds follow from the label's boxes at their fonts: measured with the layout's own
// text measurement in every template that shows the memo, the text of a bound lies inside its box
// (from the gap at the edge it is aligned to) and one more digit does not; the font's advances,
// read by fontTools (data/number_bounds.py, output committed as data/number_bounds.txt), give the
// same digit counts and the same widths to within 0.15 px a character and 1 px (the layout
// measures hinted advances and gives whole pixels).

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "labels/dpd_label_print.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "service/geo_label_types.h"
#include "tests/labels/label_module_support.h"

namespace vgl {
namespace {

/// A line of number_bounds.txt: the digits a memo holds and the widths at that many and one more.
struct TPredicted {
    int Digits = 0;
    double Width = 0, WidthOneMore = 0, Room = 0;
};

std::map<std::string, TPredicted> Predicted() {
    std::map<std::string, TPredicted> cases;
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/number_bounds.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        TPredicted p;
        fields >> name >> p.Digits >> p.Width >> p.WidthOneMore >> p.Room;
        cases[name] = p;
    }
    return cases;
}

std::string Nines(int count) {
    return std::string(std::size_t(count), '9');
}

/// A number memo of a template and the text it shows with a number of a given count of digits.
struct TMemoCase {
    const char* Name; ///< the line of number_bounds.txt
    const char16_t* Template;
    const char16_t* Memo;
    std::string (*Text)(int digits);
    friend void PrintTo(const TMemoCase& c, std::ostream* os) { *os << c.Name; }
};

class NumberMemos : public ::testing::TestWithParam<TMemoCase> {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }
    test::TLabelFonts FFonts;
};

TEST_P(NumberMemos, HoldTheDigitsTheFontPredicts) {
    const TMemoCase& c = GetParam();
    const auto cases = Predicted();
    ASSERT_TRUE(cases.contains(c.Name)) << c.Name << " is missing from number_bounds.txt";
    const TPredicted predicted = cases.at(c.Name);
    TDMDPDLabelPrint module;
    TfrxReport* report = nullptr;
    for (TfrxReport* t : module.Templates())
        if (t->Name() == c.Template)
            report = t;
    ASSERT_NE(report, nullptr);
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(report->FindObject(StringView(c.Memo)));
    ASSERT_NE(memo, nullptr);
    const auto width = [&](int digits) {
        memo->SetText(Utf8ToString(c.Text(digits)));
        return double(memo->CalcWidth() - memo->GetTextGapWidth());
    };
    const double room = double(memo->Width() - memo->GapX());
    EXPECT_NEAR(room, predicted.Room, 0.01);
    // Hinting moves an advance by a fraction of a pixel; the layout gives whole pixels.
    const auto tolerance = [&](int digits) { return 1 + 0.15 * double(c.Text(digits).size()); };
    EXPECT_GT(width(predicted.Digits + 1), room);
    EXPECT_NEAR(width(predicted.Digits + 1), predicted.WidthOneMore, tolerance(predicted.Digits + 1));
    if (predicted.Digits == 0)
        return; // not even one digit fits
    EXPECT_LE(width(predicted.Digits), room);
    EXPECT_NEAR(width(predicted.Digits), predicted.Width, tolerance(predicted.Digits));
    // Every digit has the advance of 9, so no number of as many digits is wider.
    for (char digit = '0'; digit <= '8'; ++digit) {
        std::string text = c.Text(predicted.Digits);
        for (char& ch : text)
            if (ch == '9')
                ch = digit;
        memo->SetText(Utf8ToString(text));
        EXPECT_EQ(double(memo->CalcWidth() - memo->GetTextGapWidth()), width(predicted.Digits)) << text;
    }
}

std::string Packages(int digits) {
    return Nines(digits) + " of " + Nines(digits);
}
std::string Weight(int digits) {
    return Nines(digits) + ".99 Kg";
}
/// The cash-on-delivery line with an amount of `digits` nines before the point (after a minus sign
/// that ends the currency).
template <const char* Currency, const char* Kind> std::string CODLine(int digits) {
    const std::string currency = Currency;
    return currency + (currency.ends_with('-') ? "" : " ") + Nines(digits) + ".99" + Kind;
}
constexpr char kEur[] = "EUR", kEurosMinus[] = "Euros -", kPound[] = "Pound sterling",
               kUnion[] = "Euro (European Union)", kUnionMinus[] = "Euro (European Union) -",
               kFiveEuros[] = "Euro Euro Euro Euro Euro", kNoKind[] = "", kCash[] = "  cash",
               kCheque[] = "  crossed cheque", kCard[] = "  credit card";

INSTANTIATE_TEST_SUITE_P(
    Templates, NumberMemos,
    ::testing::Values(
        TMemoCase{"packages", u"frxGeoLabel", u"txtPackages", Packages},
        TMemoCase{"packages", u"frxGeoLabelFR", u"txtPackages", Packages},
        TMemoCase{"packages", u"frxAddress", u"txtPackages", Packages},
        TMemoCase{"weight", u"frxGeoLabel", u"txtWeight", Weight},
        TMemoCase{"weight", u"frxGeoLabelFR", u"txtWeight", Weight},
        TMemoCase{"weight", u"frxAddress", u"txtWeight", Weight},
        TMemoCase{"cod_eur_cash", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kEur, kCash>},
        TMemoCase{"cod_euros_negative_cheque", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kEurosMinus, kCheque>},
        TMemoCase{"cod_pound_card", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kPound, kCard>},
        TMemoCase{"cod_union", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kUnion, kNoKind>},
        TMemoCase{"cod_union_negative_cash", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kUnionMinus, kCash>},
        TMemoCase{"cod_union_card", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kUnion, kCard>},
        TMemoCase{"cod_union_cheque", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kUnion, kCheque>},
        TMemoCase{"cod_euros5_cash", u"frxGeoLabel", u"txtOptCODAmount", CODLine<kFiveEuros, kCash>}),
    [](const ::testing::TestParamInfo<TMemoCase>& info) {
        return std::string(info.param.Name) + "_" + StringToUtf8(info.param.Template);
    });

// The bounds of the service are the numbers of as many digits as the memos hold: rank and count
// each of as many as "999 of 999" shows, the weight in hundredths of as many before the point.
TEST(NumberBoundsFromTheFont, AreTheServicesBounds) {
    const auto predicted = Predicted();
    EXPECT_EQ(GeoLabelMaxParcels, std::pow(10, predicted.at("packages").Digits) - 1);
    EXPECT_EQ(GeoLabelMaxWeight_dg, std::pow(10, predicted.at("weight").Digits + 2) - 1);
}

} // namespace
} // namespace vgl
