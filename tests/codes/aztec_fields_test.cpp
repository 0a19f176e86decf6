/*
 * Tests the fields that feed DPD Aztec labels and the text of their error messages. A
 * TDPDAztecField takes a name, a maximum length, a priority, a default value and options.
 * SetFieldValue and the constructor trim the value. CheckFieldValue validates the value and may
 * also rewrite it, so the tests check both the message raised and the value left behind. Later
 * tests cover a caller-supplied rule that runs after the built-in checks, the message formatting
 * helpers, and a seeded random run that mixes content and options.
 */
#include "codes/aztec_fields.h"
#include "codes/aztec_messages.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <random>

namespace vgl {
namespace {

// An empty option set, so only trimming, length and priority apply to the field.
constexpr TDPDAztecFieldOptions kNone{};

// The constructor trims what FieldValue returns, while DefaultValue keeps the raw text, tab and
// blanks included.
TEST(AztecField, ValueIsTrimmedOfControlCharactersAtBothEnds) {
    TDPDAztecField field(u"F", 35, u"5", u" \t01 ", kNone);
    EXPECT_EQ(field.FieldValue(), u"01");
    EXPECT_EQ(field.DefaultValue(), u" \t01 ");
}

struct TTrimCase {
    const char* Name;
    String in;
    String out;
};

// Only code units up to 0x20 are trimmed, and only at the ends, so "1 2" keeps its inner blank.
// U+00A0 lies above 0x20 and stays, and a value made only of blanks trims to empty.
const TTrimCase kTrimCases[] = {
    {"SpacesAndTab", u"  12 \t", u"12"},
    {"ControlCodesAndLineEnd",
     u"\x01\x1F"
     u"1 2\r\n",
     u"1 2"},
    {"NoBreakSpaceKept", u"\u00A012\u00A0", u"\u00A012\u00A0"}, // only codes up to 0x20 are trimmed
    {"OnlyBlanks", u" \t ", u""},
};

class AztecFieldTrim : public ::testing::TestWithParam<TTrimCase> {};

// A field whose value was trimmed once is trimmed again on each new value.
TEST_P(AztecFieldTrim, NewValueIsTrimmed) {
    const TTrimCase& c = GetParam();
    // The default is already trimmed, so what FieldValue returns after the call depends only on
    // c.in.
    TDPDAztecField field(u"F", 35, u"5", u" \t01 ", kNone);
    field.SetFieldValue(c.in);
    EXPECT_EQ(field.FieldValue(), c.out);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecFieldTrim, ::testing::ValuesIn(kTrimCases), test::RowName());

struct TPriorityCase {
    const char* Name;
    String priority;
    int level;
    bool kept;
};

// A numeric priority keeps the value when the level is at least that number: "10" is dropped at
// level 5 and kept at 10. "X" and "C" are kept even at level 0. A dropped value reads as the empty
// string.
const TPriorityCase kPriorityCases[] = {
    {"BelowLevel", u"10", 5, false}, {"AtLevel", u"10", 10, true}, {"EqualLow", u"5", 5, true},
    {"OneAtZero", u"1", 0, false},   {"AlwaysX", u"X", 0, true},   {"AlwaysC", u"C", 0, true},
    {"TwoAtOne", u"2", 1, false},
};

class AztecFieldPriority : public ::testing::TestWithParam<TPriorityCase> {};

TEST_P(AztecFieldPriority, ValueByPriority) {
    const TPriorityCase& c = GetParam();
    TDPDAztecField field(u"F", 9, c.priority, u"abc", kNone);
    EXPECT_EQ(field.ValueByPriority(c.level), c.kept ? u"abc" : u"");
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecFieldPriority, ::testing::ValuesIn(kPriorityCases), test::RowName());

struct TCheckCase {
    const char* Name;
    TDPDAztecFieldOptions options;
    int maxChars;
    String priority;
    String in;
    String out;     // the value afterwards
    String message; // empty: passes
};

// Every message starts with the field name "F" and " : ", followed by the reason text.
const String kMustBe01 = u"F : Field value has to be \"0\" or \"1\"";
const String kNotNumeric = u"F : Field value is not numeric";
const String kNotDecimal = u"F : Field value is not a decimal value, separator = \".\" (point)";
const String kBadPhone = u"F : The only acceptable alphabetic character is \"+\" before country code. Country code "
                         u"can be preceded of \"00\" or \"+\"";
const String kBadDate = u"F : Invalid date (DDMMYYYY)";
const String kBadTime = u"F : Invalid time (HH:MM)";
const String kTooLong3 = u"F : Field value is too long (max. 3)";
const String kRequired = u"F : Field value is required (mandatory)";
// Option sets are brace-initialised from single options. kZeroFilled combines the numeric check
// with zero padding.
const TDPDAztecFieldOptions kBooleanOnly{dpdafoBoolean}, kNumbersOnly{dpdafoNumbersOnly}, kDecimal{dpdafoDecimalValue},
    kPhone{dpdafoPhoneNumber}, kDate{dpdafoDMYDate}, kTime{dpdafoTime},
    kZeroFilled{dpdafoNumbersOnly, dpdafoFillWithZero}, kNoSpaces{dpdafoTrimAllSpaces};

// The numeric check accepts any numeric code unit, even a superscript, Roman numeral, fraction or
// fullwidth digit. It rejects U+1D7CE, a surrogate pair. The date and time checks need ASCII
// digits, and 29.02 passes only in a leap year such as 2024. The phone check removes blanks and
// '#' before it tests, and the removal stays even when the test fails. "#" leaves nothing, which
// fails, while an input that is empty from the start passes.
const TCheckCase kCheckCases[] = {
    {"BooleanEmpty", kBooleanOnly, 1, u"2", u"", u"", u""},
    {"BooleanZero", kBooleanOnly, 1, u"2", u"0", u"0", u""},
    {"BooleanOne", kBooleanOnly, 1, u"2", u"1", u"1", u""},
    {"BooleanTwo", kBooleanOnly, 1, u"2", u"2", u"2", kMustBe01},
    {"BooleanTen", kBooleanOnly, 1, u"2", u"10", u"10", kMustBe01},

    {"NumbersLeadingZero", kNumbersOnly, 20, u"2", u"0123", u"0123", u""},
    {"NumbersEmpty", kNumbersOnly, 20, u"2", u"", u"", u""},
    {"NumbersOtherScripts", kNumbersOnly, 20, u"2", u"\u0663\u0664\u00B2\u216B\u00BD\uFF19",
     u"\u0663\u0664\u00B2\u216B\u00BD\uFF19", u""},
    {"NumbersLetter", kNumbersOnly, 20, u"2", u"12a", u"12a", kNotNumeric},
    {"NumbersBlank", kNumbersOnly, 20, u"2", u"1 2", u"1 2", kNotNumeric},
    {"NumbersMinus", kNumbersOnly, 20, u"2", u"-1", u"-1", kNotNumeric},
    {"NumbersBeyondFirstPlane", kNumbersOnly, 20, u"2", u"\U0001D7CE", u"\U0001D7CE",
     kNotNumeric}, // beyond the first plane

    {"DecimalPoint", kDecimal, 9, u"2", u"12.50", u"12.50", u""},
    {"DecimalNegative", kDecimal, 9, u"2", u"-3", u"-3", u""},
    {"DecimalNegativeFraction", kDecimal, 9, u"2", u"-0.5", u"-0.5", u""},
    {"DecimalTwoPoints", kDecimal, 9, u"2", u"1.2.3", u"1.2.3", kNotDecimal},
    {"DecimalTrailingMinus", kDecimal, 9, u"2", u"3-", u"3-", kNotDecimal},
    {"DecimalOnlyPoint", kDecimal, 9, u"2", u".", u".", kNotDecimal},
    {"DecimalOnlyMinus", kDecimal, 9, u"2", u"-", u"-", kNotDecimal},
    {"DecimalComma", kDecimal, 9, u"2", u"1,5", u"1,5", kNotDecimal},
    {"DecimalDoubleMinus", kDecimal, 9, u"2", u"--1", u"--1", kNotDecimal},
    {"DecimalExponent", kDecimal, 9, u"2", u"1e5", u"1e5", kNotDecimal},

    {"PhoneBlanksAndHashRemoved", kPhone, 20, u"2", u"+49 351 #12", u"+4935112", u""},
    {"PhoneDoubleZero", kPhone, 20, u"2", u"0049351", u"0049351", u""},
    {"PhoneParenthesesKeptRemoval", kPhone, 20, u"2", u"+49 (0)", u"+49(0)", kBadPhone}, // the removal stays
    {"PhonePlusInside", kPhone, 20, u"2", u"49+351", u"49+351", kBadPhone},
    {"PhoneNothingLeft", kPhone, 20, u"2", u"#", u"", kBadPhone}, // nothing of a kPhone number is left
    {"PhoneEmpty", kPhone, 20, u"2", u"", u"", u""},

    {"DateEndOfYear", kDate, 8, u"2", u"31122023", u"31122023", u""},
    {"DateLeapDay", kDate, 8, u"2", u"29022024", u"29022024", u""},
    {"DateNoLeapDay", kDate, 8, u"2", u"29022023", u"29022023", kBadDate},
    {"DateFebruary31", kDate, 8, u"2", u"31022023", u"31022023", kBadDate},
    {"DateApril31", kDate, 8, u"2", u"31042023", u"31042023", kBadDate},
    {"DateSevenDigits", kDate, 8, u"2", u"3112202", u"3112202", kBadDate},
    {"DateMonth13", kDate, 8, u"2", u"01130000", u"01130000", kBadDate},
    {"DateYearZero", kDate, 8, u"2", u"01010000", u"01010000", kBadDate},
    {"DateDayZero", kDate, 8, u"2", u"00012023", u"00012023", kBadDate},
    {"DateLetter", kDate, 8, u"2", u"3112202a", u"3112202a", kBadDate},
    {"DateOtherScriptDigits", kDate, 8, u"2", u"\u0663\u0661122023", u"\u0663\u0661122023", kBadDate},

    {"TimeMorning", kTime, 5, u"2", u"08:30", u"08:30", u""},
    {"TimeEndOfDay", kTime, 5, u"2", u"23:59", u"23:59", u""},
    {"TimeOneDigitHour", kTime, 5, u"2", u"8:30", u"8:30", kBadTime},
    {"TimeHour24", kTime, 5, u"2", u"24:00", u"24:00", kBadTime},
    {"TimeMinute60", kTime, 5, u"2", u"12:60", u"12:60", kBadTime},
    {"TimeDash", kTime, 5, u"2", u"08-30", u"08-30", kBadTime},
    {"TimeNoColon", kTime, 5, u"2", u"00830", u"00830", kBadTime},
    {"TimeLetter", kTime, 5, u"2", u"08:3x", u"08:3x", kBadTime},

    // Length comes after the format tests; padding and blank removal after the length.
    {"ZeroFilledPadded", kZeroFilled, 3, u"1", u"7", u"007", u""},
    {"ZeroFilledFull", kZeroFilled, 3, u"1", u"123", u"123", u""},
    {"ZeroFilledTooLong", kZeroFilled, 3, u"1", u"1234", u"123", kTooLong3},
    {"ZeroFilledNotNumeric", kZeroFilled, 3, u"1", u"1234a", u"1234a", kNotNumeric},
    {"ZeroFilledRequired", kZeroFilled, 3, u"1", u"", u"", kRequired},
    {"ZeroFilledOptionalEmpty", kZeroFilled, 3, u"2", u"", u"000", u""},
    {"RequiredEmpty", kNone, 3, u"1", u"", u"", kRequired},
    {"AlwaysEmpty", kNone, 3, u"X", u"", u"", u""},
    {"NoSpacesRemoved", kNoSpaces, 9, u"1", u"D 01 067", u"D01067", u""},
    {"NoSpacesTooLong", kNoSpaces, 3, u"1", u"1 2 3", u"1 2", kTooLong3},
};

// Each row builds a field with an empty default, so only c.in reaches the check.
class AztecFieldCheck : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(AztecFieldCheck, CheckFieldValue) {
    const TCheckCase& c = GetParam();
    TDPDAztecField field(u"F", c.maxChars, c.priority, u"", c.options);
    field.SetFieldValue(c.in);
    String message;
    // Validation failures are reported by throwing, and the message is the only result compared.
    try {
        field.CheckFieldValue();
    } catch (const Exception& e) {
        // The thrown class must be Exception itself, not a subclass.
        EXPECT_EQ(e.ClassName(), u"Exception");
        message = e.Message();
    }
    EXPECT_EQ(message, c.message);
    // The value is compared even after a failure. "1234" fails the length check and is still cut
    // to "123". "1 2 3" is cut to "1 2" and keeps its blanks, because the length check comes
    // before blank removal.
    EXPECT_EQ(field.FieldValue(), c.out);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecFieldCheck, ::testing::ValuesIn(kCheckCases), test::RowName());

// The rule receives the field after zero filling, so the default "7" reaches it as "007". "8"
// reaches it as "008", which the rule rejects. "9999" fails the length check first, so the rule
// sees exactly two values.
TEST(AztecField, OwnRuleRunsLastOnTheNormalisedValue) {
    std::vector<String> seen;
    TDPDAztecField field(u"F", 3, u"1", u"7", {dpdafoFillWithZero}, [&](TDPDAztecField& sender) {
        seen.push_back(sender.FieldValue());
        if (sender.FieldValue() == u"008")
            throw Exception(u"rule failed");
    });
    field.CheckFieldValue();
    field.SetFieldValue(u"8");
    EXPECT_THROW(field.CheckFieldValue(), Exception);
    field.SetFieldValue(u"9999"); // the length fails first: the rule is not called
    EXPECT_THROW(field.CheckFieldValue(), Exception);
    EXPECT_EQ(seen, (std::vector<String>{u"007", u"008"}));
}

// A negative maximum length throws EArgumentOutOfRangeException from the constructor, not the
// general Exception that CheckFieldValue raises.
TEST(AztecField, NegativeMaximumLengthIsRefused) {
    EXPECT_THROW(TDPDAztecField(u"F", -1, u"1", u"", kNone), EArgumentOutOfRangeException);
}

// AztecMessage fills the format's placeholders in argument order. The WithReason form adds a
// carriage return, "Reason : " and the reason. An empty argument leaves nothing after "has to be
// ". AztecChoiceList quotes each choice, shows an empty one as "", and joins them with " or ".
// Message ids outside the range SAztecMps to SAztecBlockForbidden are refused.
TEST(AztecMessages, FormatsReasonsAndChoices) {
    EXPECT_EQ(AztecMessage(SAztecValueTooLong, {u"ISO_SCAC", u"4"}), u"ISO_SCAC : Field value is too long (max. 4)");
    EXPECT_EQ(AztecMessageWithReason(SAztecValueRequired, {u"STD_ContDescr"}, u"STD_ConsType=\"N\""),
              u"STD_ContDescr : Field value is required (mandatory)\rReason : STD_ConsType=\"N\"");
    EXPECT_EQ(AztecMessageWithReason(SAztecValueHasToBe, {u"STD_TotalWeight", u""},
                                     AztecMessageFormat(SAztecMasterPieceOnly)),
              u"STD_TotalWeight : Field value has to be \rReason : The field is set only for the master piece of MPS "
              u"(ISO_RangInNumber).");
    EXPECT_EQ(AztecMessage(SAztecWrongFormat, {u"S01_FormatID", u"S01X"}),
              u"S01_FormatID : Field format is not \"S01X\"");
    EXPECT_EQ(AztecChoiceList({u"", u"B", u"E"}), u"\"\" or \"B\" or \"E\"");
    EXPECT_EQ(AztecMessageFormat(SAztecMps), u"MPS");
    EXPECT_EQ(AztecMessageFormat(SAztecBlockForbidden), u"%s : Block is forbidden");
    EXPECT_THROW(AztecMessageFormat(SAztecMps - 1), EArgumentOutOfRangeException);
    EXPECT_THROW(AztecMessageFormat(SAztecBlockForbidden + 1), EArgumentOutOfRangeException);
}

// Any UTF-16 content, with any options, passes or raises the general exception; a value that
// passes fits its maximum length.
TEST(AztecField, RandomValuesOnlyRaiseTheGeneralException) {
    // A fixed seed makes the 5000 rounds the same on every run.
    std::mt19937 rng(102);
    // The pieces include a lone high surrogate, U+D800, so malformed UTF-16 also reaches the
    // checks.
    const String pieces[] = {u"0", u"9", u"+", u"#",      u" ",  u".",
                             u"-", u":", u"a", u"\u0663", u"\t", String(1, char16_t(0xD800))};
    for (int round = 0; round < 5000; ++round) {
        String value;
        const int length = rng() % 14;
        for (int i = 0; i < length; ++i)
            value += rng() % 3 ? pieces[rng() % std::size(pieces)] : String(1, char16_t(rng() % 0x10000));
        TDPDAztecFieldOptions options;
        // Each of the option values 0 to 7 is included with a chance of one in four, so
        // conflicting options are often combined.
        for (int bit = 0; bit < 8; ++bit)
            if (rng() % 4 == 0)
                options.Include(TDPDAztecFieldOption(bit));
        // maxChars ranges from 0 to 9 and the value from 0 to 13 pieces, so length failures are
        // common. Priority "X" lets empty values pass.
        const int maxChars = rng() % 10;
        TDPDAztecField field(u"F", maxChars, rng() % 2 ? u"1" : u"X", u"", options);
        field.SetFieldValue(value);
        try {
            field.CheckFieldValue();
            // A value that passes has been cut or padded to fit, never left longer than maxChars.
            EXPECT_LE(field.FieldValue().size(), size_t(maxChars));
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName(), u"Exception");
        }
    }
}

} // namespace
} // namespace vgl
