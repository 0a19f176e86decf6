// The numbers of the request print whole or are refused, through the print operation: each
// number field at the largest value the parcel label prints gives a label on which pdftotext
// finds every digit (the cash-on-delivery line every word, its kind's too), and the next value is
// refused with a fault that names the field, its value and that bound, before anything is
// printed. Numbers the label does not print as given (a
// rank, count or weight below 1, an amount without cash on delivery) are taken whatever they are,
// and so are all numbers but the cash-on-delivery amount by the Aztec operations, which print no
// label but carry the amount in their code: an amount the labels refuse they refuse alike.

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

// The Aztec operations carry the cash-on-delivery amount in the code: a record whose amount the
// print operations refuse is refused by them with the same fault, one whose amount prints is
// taken (the other numbers they take whatever they are, below).
TEST_P(NumberBounds, AmountsGetTheSameAnswerFromTheAztecOperations) {
    const TNumberCase& c = GetParam();
    const std::string fault = c.Fault.starts_with("CODAmount") ? c.Fault : "";
    TVelmoraGeoLabelService service;
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "GetAztecAsImage" : "GetAztecAsString");
        auto record = test::FixtureRequest();
        c.Change(*record);
        try {
            delete (image ? service.GetAztecAsImage(imgBMP, record.get()) : service.GetAztecAsString(record.get()));
            EXPECT_EQ(fault, "") << "taken, not refused";
        } catch (const EROException& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), fault);
        }
    }
}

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

/// A record with cash on delivery of the kind, currency and amount given.
std::function<void(TGeoLabelData&)> COD(TCODType type, const char16_t* currency, double amount) {
    return [=](TGeoLabelData& r) {
        r.FCODType = type;
        r.FCODCurrency = currency;
        r.FCODAmount = amount;
    };
}

// The cash-on-delivery line holds the currency, the amount and the kind of collection; how many
// digits fit before the point follows from the font (data/number_bounds.txt), up to the 13 that
// print an amount to the cent.
const char16_t* const LongCurrency = u"Euro (European Union)";
const char16_t* const RepeatedCurrency = u"Euro Euro Euro Euro Euro";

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
        // At the bound each line prints whole with its kind; one cent more is refused.
        {"EurCashAtBound", COD(codCash, u"EUR", 9999999999999.99), "EUR 9999999999999.99 cash", ""},
        {"EurCashAbove", COD(codCash, u"EUR", 10000000000000.0), "",
         "CODAmount holds 10000000000000.00; with its CODCurrency and CODType at most 9999999999999.99 can be "
         "printed"},
        {"EurosChequeNegativeAtBound", COD(codCrossedCheque, u"Euros", -999999999999.99),
         "Euros -999999999999.99 crossed cheque", ""},
        {"EurosChequeNegativeBelow", COD(codCrossedCheque, u"Euros", -1000000000000.0), "",
         "CODAmount holds -1000000000000.00; with its CODCurrency and CODType at least -999999999999.99 can be "
         "printed"},
        {"PoundCardAtBound", COD(codCreditCard, u"Pound sterling", 9999999999.99),
         "Pound sterling 9999999999.99 credit card", ""},
        {"PoundCardAbove", COD(codCreditCard, u"Pound sterling", 10000000000.0), "",
         "CODAmount holds 10000000000.00; with its CODCurrency and CODType at most 9999999999.99 can be printed"},
        {"UnionWithoutKindAtBound", COD(codUnknown, LongCurrency, 999999999999.99),
         "Euro (European Union) 999999999999.99", ""},
        {"UnionWithoutKindAbove", COD(codUnknown, LongCurrency, 1000000000000.0), "",
         "CODAmount holds 1000000000000.00; with its CODCurrency and CODType at most 999999999999.99 can be printed"},
        {"UnionCashNegativeAtBound", COD(codCash, LongCurrency, -9999999.99), "Euro (European Union) -9999999.99 cash",
         ""},
        {"UnionCashNegativeBelow", COD(codCash, LongCurrency, -10000000.0), "",
         "CODAmount holds -10000000.00; with its CODCurrency and CODType at least -9999999.99 can be printed"},
        {"UnionCardAtBound", COD(codCreditCard, LongCurrency, 999.99), "Euro (European Union) 999.99 credit card", ""},
        {"UnionCardAbove", COD(codCreditCard, LongCurrency, 1000.0), "",
         "CODAmount holds 1000.00; with its CODCurrency and CODType at most 999.99 can be printed"},
        {"UnionChequeNoRoom", COD(codCrossedCheque, LongCurrency, 1), "",
         "CODAmount holds 1.00; with its CODCurrency and CODType no amount can be printed"},
        {"FiveEurosCashAtBound", COD(codCash, RepeatedCurrency, 99999.99), "Euro Euro Euro Euro Euro 99999.99 cash",
         ""},
        {"FiveEurosCashAbove", COD(codCash, RepeatedCurrency, 100000.0), "",
         "CODAmount holds 100000.00; with its CODCurrency and CODType at most 99999.99 can be printed"},
        {"TooLongCurrency", COD(codCash, u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 1), "",
         "CODAmount holds 1.00; with its CODCurrency and CODType no amount can be printed"},
        // Amounts the number format gives in exponent form, and no numbers, are refused.
        {"Amount1e20", COD(codCash, u"EUR", 1e20), "",
         "CODAmount holds 1E20; with its CODCurrency and CODType at most 9999999999999.99 can be printed"},
        {"Amount1e300", COD(codCreditCard, u"EUR", 1e300), "",
         "CODAmount holds 1E300; with its CODCurrency and CODType at most 9999999999999.99 can be printed"},
        {"AmountMinus1e300", COD(codCash, u"EUR", -1e300), "",
         "CODAmount holds -1E300; with its CODCurrency and CODType at least -9999999999999.99 can be printed"},
        {"AmountNaN", COD(codCash, u"EUR", std::numeric_limits<double>::quiet_NaN()), "",
         "CODAmount holds NAN; with its CODCurrency and CODType at most 9999999999999.99 can be printed"},
        {"AmountInfinite", COD(codCash, u"EUR", std::numeric_limits<double>::infinity()), "",
         "CODAmount holds INF; with its CODCurrency and CODType at most 9999999999999.99 can be printed"},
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

// The Aztec operations print no label: their content takes the other numbers as they are.
TEST(NumberBoundsAztec, TakeEveryNumberButTheAmount) {
    auto record = test::FixtureRequest();
    record->FParcelRank = 1000;
    record->FDeclaredWeight_dg = 100000;
    TVelmoraGeoLabelService service;
    std::unique_ptr<TROBinaryMemoryStream> content;
    ASSERT_NO_THROW(content.reset(service.GetAztecAsString(record.get())));
    EXPECT_GT(content->GetSize(), 0);
}

} // namespace
} // namespace vgl
