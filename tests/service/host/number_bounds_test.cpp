// The numbers of the request print whole or are refused, through the print operation: each
// number field at the largest value the parcel label prints gives a label on which pdftotext
// finds every digit, and the next value is refused with a fault that names the field, its value
// and that bound, before anything is printed. Numbers the label does not print as given (a
// rank, count or weight below 1, an amount without cash on delivery) are taken whatever they are,
// and so are all numbers by the Aztec operations, which print no label.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "remoting/core/ro_exceptions.h"
#include "service/geo_label_types.h"
#include "service/host/velmora_geo_label_service.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

/// The first label's text as pdftotext reads it from the operation's PDF, its words joined by
/// single blanks.
std::string LabelWords(TResultArray& results) {
    const std::string path = "/tmp/vgl_number_bounds_" + std::to_string(::getpid()) + ".pdf";
    const TROBinaryMemoryStream& pdf = *results.GetItems(0)->FResultBase64;
    std::ofstream(path, std::ios::binary) << std::string(pdf.Bytes().begin(), pdf.Bytes().end());
    const std::string text = test::Shell("pdftotext '" + path + "' - 2>&1");
    std::remove(path.c_str());
    std::string words;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\f')
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    return words;
}

/// A record and the label text it must print whole, or the fault that refuses it.
struct TNumberCase {
    TNumberCase(std::string name, std::function<void(TGeoLabelData&)> change, std::string printed, std::string fault,
                std::string absent = {})
        : Name(std::move(name)), Change(std::move(change)), Printed(std::move(printed)), Fault(std::move(fault)),
          Absent(std::move(absent)) {}
    std::string Name;
    std::function<void(TGeoLabelData&)> Change;
    std::string Printed; ///< the words the label shows (empty when the record is refused)
    std::string Fault;   ///< the fault's message (empty when the record prints)
    std::string Absent;  ///< a word the label must not show
    friend void PrintTo(const TNumberCase& c, std::ostream* os) { *os << c.Name; }
};

class NumberBounds : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(NumberBounds, PrintWholeOrAreRefused) {
    const TNumberCase& c = GetParam();
    auto record = test::FixtureRequest();
    c.Change(*record);
    TVelmoraGeoLabelService service;
    std::unique_ptr<TResultArray> results;
    try {
        results.reset(service.PrintGeoLabelAsPDF(record.get()));
    } catch (const EROException& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), c.Fault);
        return;
    }
    ASSERT_TRUE(c.Fault.empty()) << "the record was printed, not refused with: " << c.Fault;
    ASSERT_EQ(results->Count(), 1);
    const std::string words = LabelWords(*results);
    EXPECT_NE(words.find(" " + c.Printed + " "), std::string::npos) << c.Printed << "\n" << words;
    if (!c.Absent.empty()) {
        EXPECT_EQ(words.find(" " + c.Absent + " "), std::string::npos) << c.Absent << "\n" << words;
    }
}

// After these currencies the line holds twelve digits before the point, and nine with a minus
// sign (data/number_bounds.txt).
const String LongCurrency = u"Euro (European Union)";
const String RepeatedCurrency = u"Euro Euro Euro Euro Euro";

std::vector<TNumberCase> NumberCases() {
    const std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
    const std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
    return {
        {"RankAtBound", [](auto& r) { r.FParcelRank = 999; }, "999 of 2", ""},
        {"RankAbove", [](auto& r) { r.FParcelRank = 1000; }, "", "ParcelRank holds 1000; at most 999 can be printed"},
        {"RankLargest", [&](auto& r) { r.FParcelRank = intMax; }, "",
         "ParcelRank holds 2147483647; at most 999 can be printed"},
        {"RankNegativeUnknown", [&](auto& r) { r.FParcelRank = intMin; }, "? of 2", ""},
        {"CountAtBound", [](auto& r) { r.FMPSCount = 999; }, "1 of 999", ""},
        {"CountAbove", [](auto& r) { r.FMPSCount = 1000; }, "", "MPSCount holds 1000; at most 999 can be printed"},
        {"CountNegativeIsOne", [&](auto& r) { r.FMPSCount = intMin; }, "1 of 1", ""},
        {"BothAtBound",
         [](auto& r) {
             r.FParcelRank = 999;
             r.FMPSCount = 999;
         },
         "999 of 999", ""},
        {"BothLargest",
         [&](auto& r) {
             r.FParcelRank = intMax;
             r.FMPSCount = intMax;
         },
         "", "ParcelRank holds 2147483647; at most 999 can be printed"},
        {"WeightAtBound", [](auto& r) { r.FDeclaredWeight_dg = 99999; }, "999.99 Kg", ""},
        {"WeightAbove", [](auto& r) { r.FDeclaredWeight_dg = 100000; }, "",
         "DeclaredWeight_dg holds 100000; at most 99999 can be printed"},
        {"WeightLargest", [&](auto& r) { r.FDeclaredWeight_dg = intMax; }, "",
         "DeclaredWeight_dg holds 2147483647; at most 99999 can be printed"},
        {"WeightNegativeNotPrinted", [&](auto& r) { r.FDeclaredWeight_dg = intMin; }, "1 of 2", "", "Kg"},
        {"AmountThreeLetterCurrency", [](auto& r) { r.FCODAmount = 999999999999999.0; }, "EUR 999999999999999.00 cash",
         ""},
        {"AmountAtBound",
         [](auto& r) {
             r.FCODCurrency = LongCurrency;
             r.FCODAmount = 999999999999.99;
         },
         "Euro (European Union) 999999999999.99", ""},
        {"AmountAbove",
         [](auto& r) {
             r.FCODCurrency = LongCurrency;
             r.FCODAmount = 1000000000000.0;
         },
         "", "CODAmount holds 1000000000000.00; after its CODCurrency at most 999999999999.99 can be printed"},
        {"NegativeAmountAtBound",
         [](auto& r) {
             r.FCODCurrency = RepeatedCurrency;
             r.FCODAmount = -999999999.99;
         },
         "Euro Euro Euro Euro Euro -999999999.99", ""},
        {"NegativeAmountBelow",
         [](auto& r) {
             r.FCODCurrency = RepeatedCurrency;
             r.FCODAmount = -1000000000.0;
         },
         "", "CODAmount holds -1000000000.00; after its CODCurrency at least -999999999.99 can be printed"},
        {"AmountAfterTooLongCurrency",
         [](auto& r) {
             r.FCODCurrency = String(40, u'W');
             r.FCODAmount = 1;
         },
         "", "CODAmount holds 1.00; after its CODCurrency no amount can be printed"},
        {"AmountWithoutCashOnDelivery",
         [](auto& r) {
             r.FCODType = codNone;
             r.FCODCurrency = String(40, u'W');
             r.FCODAmount = 1e300;
         },
         "REF-4", ""},
    };
}

INSTANTIATE_TEST_SUITE_P(Fields, NumberBounds, ::testing::ValuesIn(NumberCases()),
                         [](const ::testing::TestParamInfo<TNumberCase>& info) { return info.param.Name; });

// The Aztec operations print no label: their content takes the numbers as they are.
TEST(NumberBoundsAztec, TakeEveryNumber) {
    auto record = test::FixtureRequest();
    record->FParcelRank = 1000;
    record->FDeclaredWeight_dg = 100000;
    record->FCODCurrency = String(40, u'W');
    TVelmoraGeoLabelService service;
    std::unique_ptr<TROBinaryMemoryStream> content;
    ASSERT_NO_THROW(content.reset(service.GetAztecAsString(record.get())));
    EXPECT_GT(content->GetSize(), 0);
}

} // namespace
} // namespace vgl
