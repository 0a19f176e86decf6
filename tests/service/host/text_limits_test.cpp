// The length limit of every text field of the request, through the print operation: a text at
// its limit still gives the label (a free text of 1,000 characters, some of them outside the
// Basic Multilingual Plane, is clipped by its field), one character more is refused with a fault
// that names the field, its length and the limit, before any label work. Characters are code
// points: a character written as a surrogate pair counts once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remoting/core/ro_exceptions.h"
#include "service/geo_label_types.h"
#include "service/host/velmora_geo_label_service.h"
#include "tests/service/geo_label_fixture.h"

namespace vgl {
namespace {

struct TLimitCase {
    std::string Name;
    std::size_t Limit;
    std::function<String&(TGeoLabelData&)> Field;
    friend void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Name; }
};

std::vector<TLimitCase> LimitCases() {
    std::vector<TLimitCase> cases;
#define VGL_LIMIT_CASE(Name, Limit)                                                                                    \
    cases.push_back({#Name, Limit, [](TGeoLabelData& r) -> String& { return r.F##Name; }});
    TGeoLabelData_TEXT_LIMITS(VGL_LIMIT_CASE)
#undef VGL_LIMIT_CASE
        const std::pair<const char*, std::unique_ptr<TCountryInfo> TGeoLabelData::*>
            countries[] = {{"RCountry", &TGeoLabelData::FRCountry},
                           {"SCountry", &TGeoLabelData::FSCountry},
                           {"SDepotCountry", &TGeoLabelData::FSDepotCountry}};
    for (const auto& country : countries) {
        const std::string name = country.first;
        const auto member = country.second; // a lambda cannot capture a structured binding in clang 14
        cases.push_back({name + ".iso_3166a2", GeoLabelTextChars,
                         [member](TGeoLabelData& r) -> String& { return (r.*member)->Fiso_3166a2; }});
        cases.push_back({name + ".countryname", GeoLabelTextChars,
                         [member](TGeoLabelData& r) -> String& { return (r.*member)->Fcountryname; }});
    }
    return cases;
}

/// The fixture with the field `c` holding `length` characters. The parts of the routing code
/// are given at length in offline mode (with the fixture's code as BarcodeString), since in the
/// code itself they only fit at their usual lengths; the codes hold digits, free texts words with
/// characters of two code units among them (U+1D4DB, U+1F4E6).
std::unique_ptr<TGeoLabelData> Record(const TLimitCase& c, std::size_t length) {
    auto record = test::FixtureRequest();
    String& field = c.Field(*record);
    const bool code = c.Limit != GeoLabelTextChars;
    if (c.Limit == GeoLabelRoutingPartChars)
        record->FBarcodeString = u"%007500101234567890123101250";
    const std::u32string pattern = code ? U"0123456789" : U"Label \U0001D4DB text \U0001F4E6 42, ";
    String text;
    for (std::size_t i = 0; i < length; ++i)
        AppendCodePoint(text, pattern[i % pattern.size()]);
    field = text;
    // The amount after the currency must print whole: a free text at its limit leaves it no room.
    if (&field == &record->FCODCurrency)
        record->FCODType = codNone;
    return record;
}

class TextLimits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(TextLimits, AtTheLimitPrintsAndPastItIsRefused) {
    const TLimitCase& c = GetParam();
    TVelmoraGeoLabelService service;
    const auto atLimit = Record(c, c.Limit);
    std::unique_ptr<TResultArray> results;
    ASSERT_NO_THROW(results.reset(service.PrintGeoLabelAsPDF(atLimit.get())));
    ASSERT_EQ(results->Count(), 1);

    const auto past = Record(c, c.Limit + 1);
    try {
        delete service.PrintGeoLabelAsPDF(past.get());
        FAIL() << "a text of " << c.Limit + 1 << " characters was taken";
    } catch (const EROException& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), c.Name + " holds " + std::to_string(c.Limit + 1) +
                                                 " characters; at most " + std::to_string(c.Limit) + " are allowed");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTextField, TextLimits, ::testing::ValuesIn(LimitCases()),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// A record with every text at its limit at once is refused or printed within the label road's
// own failures, never by anything slower: the limits bound the work of the whole record.
TEST(TextLimitsTogether, EveryFieldAtItsLimitEndsQuickly) {
    auto record = test::FixtureRequest();
    for (const TLimitCase& c : LimitCases())
        c.Field(*record) = String(c.Limit, u'7');
    TVelmoraGeoLabelService service;
    const auto start = std::chrono::steady_clock::now();
    try {
        delete service.PrintGeoLabelAsPDF(record.get());
    } catch (const Exception&) {
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

} // namespace
} // namespace vgl
