// What the value rules refuse, in each language: a float result that leaves the double's range, an
// integer result 64 bits cannot hold written to an Int64, texts that spell no finite number, an
// array indexed with another count of indexes than it has dimensions; and the order of CompareText.

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TValueRuleCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    const char* Logged; // then " | <class>: <message>" when the run ends with an error
};

// Errors that a script's own handler takes show their class and message through the handler's
// variables; the variable the failed statement would have written keeps its value.
const TValueRuleCase kValueRuleCases[] = {
    // ---- A float result out of range raises, and the variable keeps its value.
    {"FloatProductDoveziVorude", u"DoveziVorude",
     u"var x: Extended; begin x := 1e308; try x := x * 10 except Log(ExceptionClassName + ': ' + ExceptionMessage) "
     u"end; Log(x) end.",
     "EOverflow: Floating point overflow 1E308"},
    {"FloatSumDPlusPlus", u"D++Evuzez",
     u"float x = 1.7e308; { try { x = x + x; } except { Log(ExceptionClassName); } Log(x); }", "EOverflow 1.7E308"},
    {"FloatQuotientVadorAvarov", u"VadorAvarov",
     u"x = 1e300\r\nTry\r\nx = x / 1e-10\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\nLog(x)\r\n",
     "EOverflow 1E300"},
    {"FloatDifferenceJScript", u"JScript",
     u"var x = -1e308; try { x = x - 1e308; } except { Log(ExceptionClassName); } Log(x);", "EOverflow -1E308"},
    // A text operand takes the general rules.
    {"FloatOfATextJScript", u"JScript",
     u"var s = \"1e308\"; var y = 0; try { y = s * 10; } except { "
     u"Log(ExceptionClassName); } Log(y);",
     "EOverflow 0"},
    {"ExpDoveziVorude", u"DoveziVorude", u"begin Log(Exp(709)); Log(Exp(1000)) end.",
     "8.21840746155497E307 | EOverflow: Floating point overflow"},
    {"ExpJScript", u"JScript", u"Log(Exp(-1000)); Log(FloatToStr(Exp(1000)));",
     "0 | EOverflow: Floating point overflow"},
    {"ExpDPlusPlus", u"D++Evuzez", u"{ Log(Format(\"%.2f\", [Exp(1000)])); }", " | EOverflow: Floating point overflow"},
    {"ExpVadorAvarov", u"VadorAvarov", u"Log(FormatFloat(\"0.00\", Exp(800)))\r\n",
     " | EOverflow: Floating point overflow"},
    // ---- Texts that spell no finite double are no numbers.
    {"StrToFloatInfinityDoveziVorude", u"DoveziVorude", u"begin Log(StrToFloat('INF')) end.",
     " | EConvertError: 'INF' is not a valid floating point value"},
    {"StrToFloatNaNJScript", u"JScript", u"Log(StrToFloat(\"nan\"));",
     " | EConvertError: 'nan' is not a valid floating point value"},
    {"StrToFloatBeyondDPlusPlus", u"D++Evuzez", u"{ Log(StrToFloat(\"-1e400\")); }",
     " | EConvertError: '-1e400' is not a valid floating point value"},
    {"ValidFloatVadorAvarov", u"VadorAvarov",
     u"Log(ValidFloat(\"1e400\"))\r\nLog(ValidFloat(\"-INF\"))\r\nLog(ValidFloat(\"NAN\"))\r\nLog(ValidFloat(\"1e308\")"
     u")\r\n",
     "False False False True"},
    {"TextOperandInfinityJScript", u"JScript", u"var s = \"INF\"; Log(s * 1);",
     " | EConvertError: 'INF' is not a valid floating point value"},
    {"TypedWriteOfInfinityDoveziVorude", u"DoveziVorude",
     u"var x: Extended; s: Variant; begin x := 2; s := 'INF'; try x := s except Log(ExceptionClassName) end; Log(x) "
     u"end.",
     "EVariantError 2"},
    // A number literal beyond the range fails the compile.
    {"LiteralBeyondRangeJScript", u"JScript", u"Log(1);\r\nvar x = 1e400;",
     " | compile: '1e400' is not a valid floating point value at 2:14"},
    {"LiteralBeyondRangeDoveziVorude", u"DoveziVorude", u"begin Log(1);\r\n Log(2e999) end.",
     " | compile: '2e999' is not a valid floating point value at 2:11"},
    // ---- An Int64 holds no result below its range, as none above.
    {"Int64BottomDoveziVorude", u"DoveziVorude",
     u"var j: Int64; begin j := -9223372036854775807; try j := j - 2 except Log(ExceptionClassName) end; Log(j); "
     u"j := j - 1; Log(j) end.",
     "EVariantError -9223372036854775807 -9223372036854775808"},
    {"Int64BottomDPlusPlus", u"D++Evuzez",
     u"Int64 j = -9223372036854775807; { try { j = j - 1000; } except { Log(ExceptionClassName); } Log(j); }",
     "EVariantError -9223372036854775807"},
    {"Int64BottomVadorAvarov", u"VadorAvarov",
     u"Dim j As Int64 = -9223372036854775807\r\nTry\r\nj = j - 2\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
     u"Log(j)\r\n",
     "EVariantError -9223372036854775807"},
    {"Int64BottomJScript", u"JScript", u"var j = -9223372036854775807; Log(IntToStr(j - 2));",
     " | EVariantError: Could not convert variant of type (Double) into type (Int64)"},
    {"Int64DecDoveziVorude", u"DoveziVorude",
     u"var j: Int64; begin j := -9223372036854775807; try Dec(j, 5) except Log(ExceptionClassName) end; Log(j) end.",
     "EVariantError -9223372036854775807"},
    // ---- An array takes as many indexes as it has dimensions, and at most three.
    {"ThreeIndexesOfTwoDimensionsDoveziVorude", u"DoveziVorude",
     u"var a: Variant; begin a := VarArrayCreate([0, 1, 0, 1], varVariant); a[1, 1] := 0; "
     u"try a[1, 1, 1] := 9 except Log(ExceptionMessage) end; Log(a[1, 1]) end.",
     "Array of 2 dimensions needs 2 indexes 0"},
    {"TwoIndexesOfOneDimensionJScript", u"JScript",
     u"var a = VarArrayCreate([0, 2], varVariant); a[1] = 0; try { a[1, 1] = 5; } except { Log(ExceptionMessage); } "
     u"Log(a[1]);",
     "Array of 1 dimensions needs 1 indexes 0"},
    {"ReadWithTooManyDPlusPlus", u"D++Evuzez",
     u"Variant a; { a = VarArrayCreate([0, 1, 0, 1], varVariant); a[1, 0] = 4; Log(a[1, 0]); Log(a[1, 0, 0]); }",
     "4 | Exception: Array of 2 dimensions needs 2 indexes"},
    {"ReadWithTooManyVadorAvarov", u"VadorAvarov",
     u"a = VarArrayCreate([1, 3], varVariant)\r\na[2] = 7\r\nLog(a[2, 1])\r\n",
     " | Exception: Array of 1 dimensions needs 1 indexes"},
    // The indexes of an earlier access are no indexes of this one.
    {"TooFewAfterThreeDoveziVorude", u"DoveziVorude",
     u"var a, b: Variant; begin a := VarArrayCreate([0, 1, 0, 1, 0, 1], varVariant); a[1, 1, 1] := 5; "
     u"b := VarArrayCreate([0, 1, 0, 1], varVariant); b[1, 1] := 6; Log(b[1]) end.",
     " | Exception: Array of 2 dimensions needs 2 indexes"},
    {"FourDimensionsDoveziVorude", u"DoveziVorude",
     u"var a: Variant; begin a := VarArrayCreate([0, 1, 0, 1, 0, 1, 0, 1], varVariant); a[1, 1, 1] := 5; "
     u"Log(a[1, 1, 1]) end.",
     " | EVariantError: Array of more than 3 dimensions"},
    {"FourDimensionsJScript", u"JScript", u"var a = VarArrayCreate([0, 1, 0, 1, 0, 1, 0, 1], varVariant);",
     " | EVariantError: Array of more than 3 dimensions"},
    {"FourDimensionsDPlusPlus", u"D++Evuzez",
     u"Variant a; { a = VarArrayCreate([1, 2, 1, 2, 1, 2, 1, 2], varVariant); a[1, 2, 1] = 3; Log(a[1, 2, 1]); }",
     " | EVariantError: Array of more than 3 dimensions"},
    {"FourDimensionsVadorAvarov", u"VadorAvarov",
     u"a = VarArrayCreate([0, 1, 0, 1, 0, 1, 0, 1], varVariant)\r\na[0, 1, 0] = 3\r\nLog(a[0, 1, 0])\r\n",
     " | EVariantError: Array of more than 3 dimensions"},
    // ---- CompareText orders accented letters beside their base letters, ignoring case.
    {"CompareTextDoveziVorude", u"DoveziVorude",
     u"begin Log(CompareText('\u00e4b', 'b') < 0); Log(CompareText('\u00d6l', 'key') > 0); Log(CompareText('\u00c4B', "
     u"'\u00e4b')); "
     u"Log(CompareText('ab', '\u00e4b') < 0) end.",
     "True True 0 True"},
    {"CompareTextDPlusPlus", u"D++Evuzez",
     u"{ Log(CompareText(\"\u00d6l\", \"zeta\") < 0); Log(CompareText(\"\u00e9\", \"F\") < 0); }", "True True"},
    {"CompareTextVadorAvarov", u"VadorAvarov",
     u"Log(CompareText(\"Z\u00fcrich\", \"zurich\") > 0)\r\nLog(CompareText(\"\u00f1u\", \"o\") < 0)\r\n", "True True"},
    {"CompareTextJScript", u"JScript",
     u"Log(CompareText(\"\u00c4rger\", \"b\") < 0); Log(CompareText(\"STRASSE\", \"stra\u00dfe\") != 0);", "True True"},
};

class ScriptValueRules : public ::testing::TestWithParam<TValueRuleCase> {};

TEST_P(ScriptValueRules, InEachLanguage) {
    const TValueRuleCase& c = GetParam();
    test::RunScript s(c.Language);
    String error;
    try {
        error = s.Run(c.Source);
    } catch (const Exception& e) {
        error = e.ClassName() + u": " + e.Message();
    }
    String result = s.Logged;
    if (!error.empty())
        result += u" | " + error;
    EXPECT_EQ(test::U8(result), c.Logged);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptValueRules, ::testing::ValuesIn(kValueRuleCases), test::RowName());

} // namespace
} // namespace vgl
