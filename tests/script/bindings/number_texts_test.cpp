// A text that holds a number is read one way wherever a script converts it: as an operand, by
// StrToFloat, written to a float or an integer variable, formatted, written to a host object's
// float property, passed to a function's number parameter, compared with a number, written to an
// array of numbers, used as an index or as a loop's bound. The decimal separator of the format
// settings reads as such; the other one ("1,234", a thousands group or another locale's decimals)
// is refused at every one of these points with StrToFloat's EConvertError, never read as 1.234 at
// some and refused at others.
#include <gtest/gtest.h>

#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TNumberTextCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Text; // the script's V
    const char16_t* Source;
    const char* Logged;
};

// Each program logs, point by point, the value it got or the class of the error it met: V * 1,
// StrToFloat(V), V written to a Double, FormatFloat, V written to a memo's Left, V written to an
// Integer, Round(V), V = 1.234. JScript has no typed variables: its writes go to the memo only.
constexpr const char16_t* kPascal = u"var d: Double; i: Integer; m: TfrxMemoView; begin m := TfrxMemoView.Create(nil); "
                                    u"try Log(V * 1) except Log(ExceptionClassName) end; "
                                    u"try Log(StrToFloat(V)) except Log(ExceptionClassName) end; "
                                    u"try d := V; Log(d) except Log(ExceptionClassName) end; "
                                    u"try Log(FormatFloat('0.000', V)) except Log(ExceptionClassName) end; "
                                    u"try m.Left := V; Log(m.Left) except Log(ExceptionClassName) end; "
                                    u"try i := V; Log(i) except Log(ExceptionClassName) end; "
                                    u"try Log(Round(V)) except Log(ExceptionClassName) end; "
                                    u"try Log(V = 1.234) except Log(ExceptionClassName) end; m.Free end.";
constexpr const char16_t* kCpp = u"double d; int i; TfrxMemoView m; { m = new TfrxMemoView(nil); "
                                 u"try { Log(V * 1); } except { Log(ExceptionClassName); } "
                                 u"try { Log(StrToFloat(V)); } except { Log(ExceptionClassName); } "
                                 u"try { d = V; Log(d); } except { Log(ExceptionClassName); } "
                                 u"try { Log(FormatFloat(\"0.000\", V)); } except { Log(ExceptionClassName); } "
                                 u"try { m.Left = V; Log(m.Left); } except { Log(ExceptionClassName); } "
                                 u"try { i = V; Log(i); } except { Log(ExceptionClassName); } "
                                 u"try { Log(Round(V)); } except { Log(ExceptionClassName); } "
                                 u"try { Log(V == 1.234); } except { Log(ExceptionClassName); } delete m; }";
constexpr const char16_t* kBasic =
    u"Dim d As Double, i As Integer, m\r\nm = new TfrxMemoView(nil)\r\n"
    u"Try\r\nLog(V * 1)\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nLog(StrToFloat(V))\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nd = V\r\nLog(d)\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nLog(FormatFloat(\"0.000\", V))\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nm.Left = V\r\nLog(m.Left)\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\ni = V\r\nLog(i)\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nLog(Round(V))\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nLog(V = 1.234)\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\ndelete m\r\n";
constexpr const char16_t* kJScript = u"var m = new TfrxMemoView(nil); "
                                     u"try { Log(V * 1); } except { Log(ExceptionClassName); } "
                                     u"try { Log(StrToFloat(V)); } except { Log(ExceptionClassName); } "
                                     u"try { Log(FormatFloat(\"0.000\", V)); } except { Log(ExceptionClassName); } "
                                     u"try { m.Left = V; Log(m.Left); } except { Log(ExceptionClassName); } "
                                     u"try { Log(Round(V)); } except { Log(ExceptionClassName); } "
                                     u"try { Log(V == 1.234); } except { Log(ExceptionClassName); } delete m;";

// The more conversions of the runtime a script meets: an array of floats, an index, a loop's
// bound, an Int64 parameter of a function.
constexpr const char16_t* kMorePascal = u"var a: Variant; i: Integer; begin a := VarArrayCreate([0, 2], varDouble); "
                                        u"try a[0] := V; Log(a[0]) except Log(ExceptionClassName) end; "
                                        u"try Log(a[V]) except Log(ExceptionClassName) end; "
                                        u"try for i := 1 to V do Log(i) except Log(ExceptionClassName) end; "
                                        u"try Log(IntToStr(V)) except Log(ExceptionClassName) end end.";

constexpr const char* kRefused = "EConvertError EConvertError EConvertError EConvertError EConvertError "
                                 "EConvertError EConvertError EConvertError";
constexpr const char* kRefusedJScript =
    "EConvertError EConvertError EConvertError EConvertError EConvertError EConvertError";

const TNumberTextCase kNumberTextCases[] = {
    {"OtherSeparatorDoveziVorude", u"DoveziVorude", u"1,234", kPascal, kRefused},
    {"OtherSeparatorDPlusPlus", u"D++Evuzez", u"1,234", kCpp, kRefused},
    {"OtherSeparatorVadorAvarov", u"VadorAvarov", u"1,234", kBasic, kRefused},
    {"OtherSeparatorJScript", u"JScript", u"1,234", kJScript, kRefusedJScript},
    // A thousands group with a decimal point is no number either.
    {"GroupedWithAPointDoveziVorude", u"DoveziVorude", u"1,234.5", kPascal, kRefused},
    {"MoreWritesOtherSeparator", u"DoveziVorude", u"1,5", kMorePascal,
     "EConvertError EConvertError EConvertError EConvertError"},
};

class NumberTexts : public ::testing::TestWithParam<TNumberTextCase> {};

TEST_P(NumberTexts, ReadOneWayAtEveryPoint) {
    const TNumberTextCase& c = GetParam();
    test::TScripted s;
    s.Script.SyntaxType = c.Language;
    s.Script.AddVariable(u"V", u"Variant", String(c.Text));
    ASSERT_EQ(s.Run(c.Source), "");
    EXPECT_EQ(s.Log(), c.Logged);
}
INSTANTIATE_TEST_SUITE_P(Rows, NumberTexts, ::testing::ValuesIn(kNumberTextCases), test::RowName());

// A position in a text is a number text too: the other separator is refused when a character is
// read and when one is written (the text left as it was), on a String variable and on a Variant
// holding a text. Each program logs the character read at V or the error's class, then the text
// after writing 'Z' at V, for the String and then the Variant.
constexpr const char16_t* kIndexPascal =
    u"var s: String; t: Variant; begin s := 'abcdef'; t := s; "
    u"try Log(s[V]) except Log(ExceptionClassName) end; try s[V] := 'Z' except Log(ExceptionClassName) end; Log(s); "
    u"try Log(t[V]) except Log(ExceptionClassName) end; try t[V] := 'Z' except Log(ExceptionClassName) end; Log(t) "
    u"end.";
constexpr const char16_t* kIndexCpp =
    u"string s; Variant t; { s = \"abcdef\"; t = s; "
    u"try { Log(s[V]); } except { Log(ExceptionClassName); } try { s[V] = \"Z\"; } except { Log(ExceptionClassName); } "
    u"Log(s); try { Log(t[V]); } except { Log(ExceptionClassName); } "
    u"try { t[V] = \"Z\"; } except { Log(ExceptionClassName); } Log(t); }";
constexpr const char16_t* kIndexBasic =
    u"Dim s As String\r\ns = \"abcdef\"\r\nt = s\r\n"
    u"Try\r\nLog(s[V])\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\ns[V] = \"Z\"\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\nLog(s)\r\n"
    u"Try\r\nLog(t[V])\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\n"
    u"Try\r\nt[V] = \"Z\"\r\nCatch\r\nLog(ExceptionClassName)\r\nEnd Try\r\nLog(t)\r\n";
constexpr const char16_t* kIndexJScript =
    u"var s = \"abcdef\"; var t = s; "
    u"try { Log(s[V]); } except { Log(ExceptionClassName); } try { s[V] = \"Z\"; } except { Log(ExceptionClassName); } "
    u"Log(s); try { Log(t[V]); } except { Log(ExceptionClassName); } "
    u"try { t[V] = \"Z\"; } except { Log(ExceptionClassName); } Log(t);";

constexpr const char* kIndexRefused = "EConvertError EConvertError abcdef EConvertError EConvertError abcdef";

const TNumberTextCase kIndexCases[] = {
    {"OtherSeparatorDoveziVorude", u"DoveziVorude", u"3,9", kIndexPascal, kIndexRefused},
    {"OtherSeparatorDPlusPlus", u"D++Evuzez", u"3,9", kIndexCpp, kIndexRefused},
    {"OtherSeparatorVadorAvarov", u"VadorAvarov", u"3,9", kIndexBasic, kIndexRefused},
    {"OtherSeparatorJScript", u"JScript", u"3,9", kIndexJScript, kIndexRefused},
    {"GroupedDoveziVorude", u"DoveziVorude", u"1,000", kIndexPascal, kIndexRefused},
    {"DigitDoveziVorude", u"DoveziVorude", u"3", kIndexPascal, "c abZdef c abZdef"},
    {"DigitJScript", u"JScript", u"2", kIndexJScript, "b aZcdef b aZcdef"},
};

INSTANTIATE_TEST_SUITE_P(StringIndexes, NumberTexts, ::testing::ValuesIn(kIndexCases), test::RowName());

} // namespace
} // namespace vgl
