// The texts the request mapping composes, each step on a table of named cases.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "service/geo_label_mapping.h"
#include "tests/service/geo_label_fixture.h"

namespace vgl {
namespace {

// One named row of the table. The text is a lambda, so it is computed inside the test body.
// Fixture edits and the country objects are therefore used when each test runs, not when the table
// is built.
struct TTextCase {
    const char* Name;
    std::function<String()> Text;
    String Expected;
    // Makes googletest print a failing row by its name instead of dumping the bytes of the struct,
    // which include a std::function.
    friend void PrintTo(const TTextCase& c, std::ostream* os) { *os << c.Name; }
};

class MappingTexts : public ::testing::TestWithParam<TTextCase> {};

TEST_P(MappingTexts, AreComposedAsPrinted) {
    // Both sides are converted to UTF-8 so that a failed comparison prints readable text rather
    // than UTF-16 code units.
    EXPECT_EQ(StringToUtf8(GetParam().Text()), StringToUtf8(GetParam().Expected));
}

/// The fixture with one change.
template <class F> TGeoLabelData& Fixture(F change) {
    // The record lives past the return, so the reference stays valid for the caller. Each call
    // replaces and frees the previous record, so only the reference from the latest call on a
    // thread may be used.
    thread_local std::unique_ptr<TGeoLabelData> record;
    // Every case starts from a fresh fixture request, so one row's edit never reaches another row.
    record = test::FixtureRequest();
    change(*record);
    return *record;
}

// France and Britain differ in their codes and in the last argument. With France, StreetLine puts
// the house number first ("12 Rue X"). With Britain, or with no country, it puts the number after
// the street.
const auto France = test::Country(250, u"FR", u"France", true);
const auto Britain = test::Country(826, u"GB", u"United Kingdom", false);
// Same numeric code and name as Britain but an empty two-letter code. PlaceLine then drops the "GB
// - " prefix and keeps only postcode and town.
const auto NoCode = test::Country(826, u"", u"United Kingdom", false);

// Each row checks one composing step. ServiceCode3 pads to three digits ("1" gives "001", "" gives
// "000") and keeps longer codes whole. WeightText divides by 100 (1250 gives "12.5 Kg") and yields
// nothing for 0. DeclaredWeightField always keeps two decimals, even for zero or a negative value.
// CODAmountText rounds 0.005 up to 0.01, omits an empty currency and adds no kind word for
// codUnknown. The last argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Steps, MappingTexts,
    ::testing::Values(
        TTextCase{"ServiceCodeFilled", [] { return ServiceCode3(u"1"); }, u"001"},
        TTextCase{"ServiceCodeEmpty", [] { return ServiceCode3(u""); }, u"000"},
        TTextCase{"ServiceCodeLongKept", [] { return ServiceCode3(u"1234"); }, u"1234"},
        TTextCase{"StreetFrance", [] { return *StreetLine(France.get(), u"Rue X", u"12"); }, u"12 Rue X"},
        TTextCase{"StreetElsewhere", [] { return *StreetLine(Britain.get(), u"Rue X", u"12"); }, u"Rue X 12"},
        TTextCase{"StreetNoCountry", [] { return *StreetLine(nullptr, u"Rue X", u"12"); }, u"Rue X 12"},
        TTextCase{"StreetNumberOnly", [] { return *StreetLine(France.get(), u"", u"12"); }, u"12"},
        TTextCase{"StreetNone", [] { return StreetLine(France.get(), u"", u"").value_or(u"(none)"); }, u"(none)"},
        TTextCase{"PlaceWithCode", [] { return PlaceLine(Britain.get(), u"SW1A 1AA", u"London"); },
                  u"GB - SW1A 1AA London"},
        TTextCase{"PlaceCodeEmpty", [] { return PlaceLine(NoCode.get(), u"SW1A 1AA", u"London"); }, u"SW1A 1AA London"},
        TTextCase{"PlaceNoCountryTrimmed", [] { return PlaceLine(nullptr, u"", u"London"); }, u"London"},
        TTextCase{"RoutingCodeJoined", [] { return RoutingBarcodeText(Fixture([](auto&) {})); },
                  u"%007500101234567890123101250"},
        TTextCase{"RoutingCodeServiceFilled",
                  [] { return RoutingBarcodeText(Fixture([](auto& r) { r.FServiceCode = u"1"; })); },
                  u"%007500101234567890123001250"},
        TTextCase{"RoutingCodeGivenWhole",
                  [] { return RoutingBarcodeText(Fixture([](auto& r) { r.FBarcodeString = u"XYZ"; })); }, u"XYZ"},
        TTextCase{"ServiceAndDestination", [] { return ServiceCodeAndDestination(Fixture([](auto&) {})); },
                  u"101-FR-0075001"},
        TTextCase{"ServiceAndDestinationWithASCode",
                  [] { return ServiceCodeAndDestination(Fixture([](auto& r) { r.FASCode = u"X"; })); },
                  u"101/X-FR-0075001"},
        TTextCase{"RankGiven", [] { return RankText(2, 3); }, u"2"},
        TTextCase{"RankOfOne", [] { return RankText(0, 1); }, u"1"},
        TTextCase{"RankUnknown", [] { return RankText(0, 3); }, u"?"},
        TTextCase{"Weight", [] { return WeightText(1250); }, u"12.5 Kg"},
        TTextCase{"WeightRounded", [] { return WeightText(1); }, u"0.01 Kg"},
        TTextCase{"WeightNone", [] { return WeightText(0); }, u""},
        TTextCase{"AztecWeight", [] { return DeclaredWeightField(1250); }, u"12.50KG"},
        TTextCase{"AztecWeightZero", [] { return DeclaredWeightField(0); }, u"0.00KG"},
        TTextCase{"AztecWeightNegative", [] { return DeclaredWeightField(-5); }, u"-0.05KG"},
        TTextCase{"CashAmount", [] { return CODAmountText(codCash, u"EUR", 12.5); }, u"EUR 12.50  cash"},
        TTextCase{"ChequeAmount", [] { return CODAmountText(codCrossedCheque, u"EUR", 1); },
                  u"EUR 1.00  crossed cheque"},
        TTextCase{"CardAmount", [] { return CODAmountText(codCreditCard, u"", 0.005); }, u"0.01  credit card"},
        TTextCase{"UnknownKindAmount", [] { return CODAmountText(codUnknown, u"EUR", 3); }, u"EUR 3.00"},
        TTextCase{"ReturnLine", [] { return ReturnReferenceLine(Fixture([](auto&) {})); },
                  u"01234567890123, REF-1, REF-2, REF-3, REF-4"},
        TTextCase{"ReturnLineGaps",
                  [] {
                      // With Ref1 and Ref3 emptied, the line skips them together with their
                      // separators, leaving "REF-2, REF-4" after the parcel number.
                      return ReturnReferenceLine(Fixture([](auto& r) {
                          r.FSendParcelRef1.clear();
                          r.FSendParcelRef3.clear();
                      }));
                  },
                  u"01234567890123, REF-2, REF-4"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vgl
