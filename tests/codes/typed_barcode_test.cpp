/*
 * Checks three parts: TDpdBarcode::CheckDigit over its 36-character alphabet; TDpdTrackingNumber,
 * which normalises input to 14 digits plus a three-character service code; and TBic3, which keeps
 * a 28-character text ending in a check character. Each SetBarcode either normalises its input or
 * raises, and a refused input leaves the previous value untouched. Further tests cover Assign and
 * IsSameAs across classes, the short names of barcode types, and a random run over input lengths
 * near the limits.
 */
#include "codes/typed_barcode.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace vgl {
namespace {

// The class name and message of the exception `action` raises; nullopt when it raises nothing.
template <typename Action> std::optional<std::pair<String, String>> Raised(Action action) {
    // Catching the common Exception base records both the class name and the message, so a test
    // can tell an EBarcodeException from a plain Exception.
    try {
        action();
    } catch (const Exception& e) {
        return std::make_pair(e.ClassName(), e.Message());
    }
    return std::nullopt;
}

struct TCheckDigitCase {
    const char* Name;
    const char* text;
    const char* check;
};

class CheckDigitValue : public ::testing::TestWithParam<TCheckDigitCase> {};

TEST_P(CheckDigitValue, Mod3736) {
    const TCheckDigitCase& c = GetParam();
    // Each row is checked through both the string_view and the String overload, and the two must
    // agree.
    EXPECT_EQ(TDpdBarcode::CheckDigit(std::string_view(c.text)), c.check) << c.text;
    EXPECT_EQ(TDpdBarcode::CheckDigit(ToString(c.text)), ToString(c.check)) << c.text;
}

// Even the empty text has a check character, "1"; the Bic3Content row gives the "7" that TBic3
// appends to its percent form below.
const TCheckDigitCase kCheckDigitCases[] = {
    {"Empty", "", "1"},
    {"OneDigit", "0", "2"},
    {"FourteenDigits", "01234567890123", "3"},
    {"FourteenOtherDigits", "12345678901234", "E"},
    {"Letters", "ABC", "Z"},
    {"Zeros", "0000000000000", "F"},
    {"Bic3Content", "007500101234567890123101250", "7"},
};
INSTANTIATE_TEST_SUITE_P(Rows, CheckDigitValue, ::testing::ValuesIn(kCheckDigitCases), test::RowName());

TEST(CheckDigit, EveryValueHasItsCharacter) {
    // Round trip over the whole range 0 to 35: CheckCharValue undoes CheckValueChar for each
    // value.
    for (int value = 0; value < 36; ++value)
        EXPECT_EQ(CheckCharValue(CheckValueChar(value)), value);
}

// A character outside the alphabet, or a value outside it, raises EBarcodeException naming it.
struct TRefusal {
    const char* Name;
    void (*Action)();
    const char16_t* Message;
};

void PrintTo(const TRefusal& refusal, std::ostream* out) {
    *out << refusal.Name; // the row's name, not its bytes, in ctest's test name
}

class CheckDigitRefuses : public ::testing::TestWithParam<TRefusal> {};

TEST_P(CheckDigitRefuses, WithTheBarcodeException) {
    EXPECT_EQ(Raised(GetParam().Action), std::make_pair(String(u"EBarcodeException"), String(GetParam().Message)));
}

// The message quotes the offending character: a Latin-1 character is shown as itself, one beyond
// Latin-1 as "?". CheckValueChar refuses any value outside 0 to 35 and names the value.
const TRefusal kRefusals[] = {
    {"LowerCaseLetter", [] { TDpdBarcode::CheckDigit(std::string_view("12a4")); }, u"no valid BIC3 character: \"a\""},
    {"Blank", [] { TDpdBarcode::CheckDigit(std::string_view("12 4")); }, u"no valid BIC3 character: \" \""},
    {"Latin1Letter", [] { TDpdBarcode::CheckDigit(String(u"1\u00C42")); }, u"no valid BIC3 character: \"\u00C4\""},
    {"BeyondLatin1", [] { TDpdBarcode::CheckDigit(String(u"1\u4E002")); }, u"no valid BIC3 character: \"?\""},
    {"ValueAboveTheAlphabet", [] { CheckValueChar(36); }, u"invalid check digit calculated: 36"},
    {"NegativeValue", [] { CheckValueChar(-1); }, u"invalid check digit calculated: -1"},
};
// Rows are named by their Name field through a lambda here, instead of RowName.
INSTANTIATE_TEST_SUITE_P(Rows, CheckDigitRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TTrackingCase {
    const char* Name;
    const char* in;
    const char* barcode; // nullptr: raises
    String exceptionClass;
    String message;
};

class TrackingNumberRow : public ::testing::TestWithParam<TTrackingCase> {};

TEST_P(TrackingNumberRow, NormalisesOrRaises) {
    const TTrackingCase& c = GetParam();
    TDpdTrackingNumber number;
    // A distinct starting value with service code 888 shows whether a refused input left the
    // number unchanged.
    number.SetBarcode("99999999999999888");
    auto raised = Raised([&] { number.SetBarcode(c.in); });
    if (c.barcode) {
        EXPECT_EQ(raised, std::nullopt) << c.in;
        EXPECT_EQ(number.Barcode(), c.barcode) << c.in;
        EXPECT_EQ(number.serviceCode(), std::string(c.barcode).substr(14)) << c.in;
    } else {
        EXPECT_EQ(raised, std::make_pair(c.exceptionClass, c.message)) << c.in;
        EXPECT_EQ(number.Barcode(), "99999999999999888") << c.in;
        EXPECT_EQ(number.serviceCode(), "888") << c.in;
    }
}

// A text of 14 digits gets service "101", and a 15th character is dropped unchecked. A text of 17
// characters keeps its service code unchecked. Messages quote the normalised text, so the
// 15-character "A12345678901234" is reported as "A1234567890123101". Texts of 16 characters or
// fewer than 14 are refused, and an empty text raises a plain Exception.
const TTrackingCase kTrackingCases[] = {
    {"FourteenDigitsGetTheDefaultService", "01234567890123", "01234567890123101", u"", u""},
    {"FifteenthDigitDropped", "012345678901233", "01234567890123101", u"", u""},
    {"FifteenthCharacterDroppedUnchecked", "01234567890123X", "01234567890123101", u"",
     u""}, // the 15th character is dropped unchecked
    {"WithServiceCode", "01234567890123456", "01234567890123456", u"", u""},
    {"ServiceCodeNotChecked", "01234567890123ab!", "01234567890123ab!", u"", u""}, // the service code is not checked
    {"Empty", "", nullptr, u"Exception", u"Empty Tracking Number"},
    {"SixteenDigits", "0123456789012345", nullptr, u"EBarcodeException",
     u"not a valid DPD tracking number: 0123456789012345"},
    {"TooShort", "123", nullptr, u"EBarcodeException", u"not a valid DPD tracking number: 123"},
    {"LetterInTheNumber", "0123456789012A101", nullptr, u"EBarcodeException",
     u"tracking number must not contain characters: 0123456789012A101"},
    {"SixteenWithALetter", "A123456789012345", nullptr, u"EBarcodeException",
     u"not a valid DPD tracking number: A123456789012345"},
    {"FifteenWithALeadingLetter", "A12345678901234", nullptr, u"EBarcodeException",
     u"tracking number must not contain characters: A1234567890123101"},
    {"LeadingBlankNotTrimmed", " 1234567890123", nullptr, u"EBarcodeException",
     u"tracking number must not contain characters:  1234567890123101"}, // no trimming
};
INSTANTIATE_TEST_SUITE_P(Rows, TrackingNumberRow, ::testing::ValuesIn(kTrackingCases), test::RowName());

TEST(TrackingNumber, DerivedTexts) {
    TDpdTrackingNumber number;
    EXPECT_EQ(number.BarcodeType(), btCode128);
    number.SetBarcode("01234567890123456");
    // BarcodeText is the 14-digit parcel number plus its check digit "3", the same value as the
    // FourteenDigits row, while BarcodeRaw keeps the service code.
    EXPECT_EQ(number.BarcodeText(), "012345678901233");
    EXPECT_EQ(number.BarcodeRaw(), "01234567890123456");
    EXPECT_EQ(number.ParcelNumber(), "01234567890123");
    EXPECT_EQ(number.BarcodeLength(), 17);
}

struct Bic3Parts {
    std::string barcode, text, raw, zip, tracking, service, country, checksum, formatted;
    // The defaulted == compares a whole decomposition at once, which the refusal tests use to show
    // that nothing changed.
    bool operator==(const Bic3Parts&) const = default;
};

Bic3Parts PartsOf(const TBic3& b) {
    return {b.Barcode(),     b.BarcodeText(),        b.BarcodeRaw(), b.destinationZipcode(),  b.trackingNumber(),
            b.serviceCode(), b.destinationCountry(), b.checksum(),   b.BarcodeTextFormatted()};
}

TEST(Bic3, PercentFormGetsItsCheckCharacter) {
    TBic3 bic;
    EXPECT_EQ(bic.BarcodeType(), btCode128);
    // The 27 characters after "%" get the check character "7" appended. The 28-character text
    // splits into a zip of 7, a parcel number of 14, a service of 3, a country of 3 and a check of
    // 1. trackingNumber is the parcel number followed by its own check digit "3".
    bic.SetBarcode("%007500101234567890123101250");
    const Bic3Parts expected{"%007500101234567890123101250",
                             "0075001012345678901231012507",
                             "007500101234567890123101250",
                             "0075001",
                             "012345678901233",
                             "101",
                             "250",
                             "7",
                             "0075001 01234567890123 101 250 7"};
    EXPECT_EQ(PartsOf(bic), expected);
    EXPECT_EQ(bic.ParcelNumber(), "01234567890123");

    // Reading Barcode and writing it back recomputes the check character.
    TBic3 copy;
    // Barcode returns the percent form, so writing it back computes the check character again
    // instead of keeping it.
    copy.SetBarcode(bic.Barcode());
    EXPECT_EQ(PartsOf(copy), expected);
}

struct TBic3Case {
    const char* Name;
    const char* in;
    const char* text; // the stored text; nullptr: raises
    String exceptionClass;
    String message;
};

class Bic3Row : public ::testing::TestWithParam<TBic3Case> {};

TEST_P(Bic3Row, NormalisesOrRaises) {
    const TBic3Case& c = GetParam();
    TBic3 bic;
    bic.SetBarcode("%007500101234567890123101250");
    const Bic3Parts before = PartsOf(bic);
    auto raised = Raised([&] { bic.SetBarcode(c.in); });
    if (c.text) {
        EXPECT_EQ(raised, std::nullopt) << c.in;
        EXPECT_EQ(bic.BarcodeText(), c.text) << c.in;
        EXPECT_EQ(bic.checksum(), std::string(1, c.text[27])) << c.in;
    } else {
        EXPECT_EQ(raised, std::make_pair(c.exceptionClass, c.message)) << c.in;
        EXPECT_EQ(PartsOf(bic), before) << c.in; // a failed assignment changes nothing
    }
}

// Letters are refused in the tracking part and at the end of the percent form, while the zip part
// accepts them after upper-casing. A wrong length in either form raises a plain Exception rather
// than EBarcodeException.
const TBic3Case kBic3Cases[] = {
    // Without "%" the given check character is kept, even a wrong one, and only positions
    // 8-21 must belong to the check alphabet.
    {"WrongCheckCharacterKept", "0075001012345678901231012509", "0075001012345678901231012509", u"", u""},
    {"OnlyTheMiddleChecked", "ab75001012345678901231012xy9", "ab75001012345678901231012xy9", u"", u""},
    // Positions 2-8 of the percent form are upper-cased.
    {"PercentFormUpperCased", "%ab7500101234567890123101250", "AB75001012345678901231012505", u"", u""},
    {"PercentFormLetterInTheZip", "%007500a01234567890123101250", "007500A01234567890123101250A", u"", u""},
    {"PercentFormLetterInTheTracking", "%0075001a1234567890123101250", nullptr, u"EBarcodeException",
     u"no valid BIC3 character: \"a\""},
    {"PercentFormLetterAtTheEnd", "%00750010123456789012310125a", nullptr, u"EBarcodeException",
     u"no valid BIC3 character: \"a\""},
    {"PercentFormBlank", "%00750010123456789012310 250", nullptr, u"EBarcodeException",
     u"no valid BIC3 character: \" \""},
    {"PlainFormLetterInTheTracking", "00750010123456789x1231012509", nullptr, u"EBarcodeException",
     u"no valid BIC3 character: \"x\""},
    {"PercentFormTooShort", "%00750010123456789012310125", nullptr, u"Exception",
     u"not a valid Bic3-Barcode: %00750010123456789012310125"},
    {"PlainFormTooLong", "00750010123456789012310125099", nullptr, u"Exception",
     u"not a valid Bic3-Barcode: 00750010123456789012310125099"},
    {"Empty", "", nullptr, u"Exception", u"not a valid Bic3-Barcode: "},
};
INSTANTIATE_TEST_SUITE_P(Rows, Bic3Row, ::testing::ValuesIn(kBic3Cases), test::RowName());

TEST(TypedBarcode, AssignAndIsSameAs) {
    TDpdTrackingNumber a;
    a.SetBarcode("01234567890123");
    // Assign copies the barcode text and type but not the device ID. IsSameAs needs the same
    // class, text and type, and is false for null.
    a.SetDeviceId(u"dev-a");
    a.SetBarcodeType(btAztec);

    TDpdTrackingNumber b;
    b.Assign(a);
    EXPECT_EQ(b.Barcode(), "01234567890123101");
    EXPECT_EQ(b.BarcodeType(), btAztec);
    EXPECT_EQ(b.DeviceId(), u"");
    EXPECT_TRUE(b.IsSameAs(&a));
    b.SetBarcodeType(btCode128);
    EXPECT_FALSE(b.IsSameAs(&a));
    EXPECT_FALSE(b.IsSameAs(nullptr));

    // Same text and type, other class.
    TTypedBarcode plain;
    // The base class takes the text as given, but IsSameAs fails in both directions because the
    // classes differ.
    plain.Assign(a);
    EXPECT_EQ(plain.Barcode(), a.Barcode());
    EXPECT_FALSE(plain.IsSameAs(&a));
    EXPECT_FALSE(a.IsSameAs(&plain));

    // The receiving class validates what it is given.
    TBic3 bic;
    // TBic3 applies its own SetBarcode checks to the assigned text, so a tracking number is
    // refused with the Bic3 message.
    EXPECT_EQ(Raised([&] { bic.Assign(a); }),
              std::make_pair(String(u"Exception"), String(u"not a valid Bic3-Barcode: 01234567890123101")));
    TBic3 other;
    other.SetBarcode("%007500101234567890123101250");
    bic.Assign(other);
    EXPECT_TRUE(bic.IsSameAs(&other));
}

struct TShortCodeCase {
    const char* Name;
    TBarcodeType type;
    String code;
};

const TShortCodeCase kShortCodeCases[] = {
    {"Unknown", btUnknown, u"unknown"},
    {"Code128", btCode128, u"c128"},
    {"Code39", btCode39, u"c39"},
    {"TwoOfFive", bt2Of5, u"25i"},
    {"Ean", btEAN, u"ean"},
    {"CodaBar", btCodaBar, u"cbar"},
    {"Aztec", btAztec, u"aztec"},
    {"OutOfRange", TBarcodeType(7), u"unknown"},
};

class BarcodeTypeShortCode : public ::testing::TestWithParam<TShortCodeCase> {};

TEST_P(BarcodeTypeShortCode, NamesTheType) {
    const TShortCodeCase& c = GetParam();
    TTypedBarcode barcode;
    barcode.SetBarcodeType(c.type);
    EXPECT_EQ(barcode.BarcodeTypeAsMorvikrString(), c.code);
}

INSTANTIATE_TEST_SUITE_P(Rows, BarcodeTypeShortCode, ::testing::ValuesIn(kShortCodeCases), test::RowName());

// Random texts, near the lengths that matter, only ever raise the documented exceptions and
// leave a code untouched when they do.
TEST(TypedBarcode, RandomInputOnlyRaisesDocumentedErrors) {
    std::mt19937 rng(6);
    // The lengths sit around the 14 to 17 characters of tracking numbers and the 27 to 29 of Bic3
    // texts, plus the extremes 0, 1 and 200.
    const int lengths[] = {0, 1, 13, 14, 15, 16, 17, 18, 27, 28, 29, 200};
    const std::string alphabet = "0123456789ABCXYZabz% #\x01\xFF";
    for (int round = 0; round < 3000; ++round) {
        const int length = lengths[rng() % std::size(lengths)];
        std::string text;
        String wide;
        for (int i = 0; i < length; ++i) {
            // About one character in four is an arbitrary byte or UTF-16 unit, and the rest come
            // from the alphabet or the digits.
            text += (rng() % 4 == 0) ? char(rng() % 256) : alphabet[rng() % alphabet.size()];
            wide += (rng() % 4 == 0) ? char16_t(rng() % 0x10000) : char16_t(u'0' + rng() % 10);
        }
        // Half of the non-empty texts start with "%", so that TBic3's percent form is reached.
        if (rng() % 2 && !text.empty())
            text[0] = '%';

        TDpdTrackingNumber number;
        number.SetBarcode("01234567890123");
        if (auto raised = Raised([&] { number.SetBarcode(text); })) {
            EXPECT_TRUE(raised->first == u"EBarcodeException" || raised->first == u"Exception");
            // A refusal must leave the normalised starting value, and any accepted text must come
            // out as 17 characters.
            EXPECT_EQ(number.Barcode(), "01234567890123101");
        } else {
            EXPECT_EQ(number.Barcode().size(), 17u);
        }

        TBic3 bic;
        bic.SetBarcode("%007500101234567890123101250");
        const Bic3Parts before = PartsOf(bic);
        if (auto raised = Raised([&] { bic.SetBarcode(text); })) {
            EXPECT_TRUE(raised->first == u"EBarcodeException" || raised->first == u"Exception");
            EXPECT_EQ(PartsOf(bic), before);
        } else {
            // Any accepted Bic3 input must come out as the full 28-character text.
            EXPECT_EQ(bic.BarcodeText().size(), 28u);
        }

        // CheckDigit on arbitrary wide text may raise only EBarcodeException.
        if (auto raised = Raised([&] { TDpdBarcode::CheckDigit(wide); })) {
            EXPECT_EQ(raised->first, u"EBarcodeException");
        }
    }
}

} // namespace
} // namespace vgl
