/*
 * Checks the built-in functions a script can call, by finding each in a TfsScript that has AddRTTI
 * and calling its method helper directly. The tests cover results for a table of arguments, math
 * and date values, values written back into var parameters, exceptions on bad input, the
 * ShowMessage log, per-thread Random, and the shape of the contents tree. Library holds the call
 * sequence: the arguments fill the helper's parameters in order, the rest take their defaults, the
 * parent is set to Null, and GetValue runs the function. The helper keeps its parameter values
 * afterwards, which is how Param reads what var parameters received.
 */
#include "script/engine/script_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "report/foundation/utilities.h"
#include "script/engine/script_tools.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Calls built-in `name` the way a designator does: arguments into the parameters, then a read.
// The parameters keep what the call wrote back.
struct Library {
    // AddRTTI adds the built-in library, so that Find can reach the functions by name.
    Library() : Script(nullptr) { Script.AddRTTI(); }
    TfsMethodHelper* Method(StringView name) {
        // Find returns a general item; the cast gives null for a name that is not a method, and
        // the EXPECT reports that.
        auto* m = dynamic_cast<TfsMethodHelper*>(Script.Find(name));
        EXPECT_NE(m, nullptr);
        return m;
    }
    Variant Call(StringView name, std::initializer_list<Variant> args) {
        TfsMethodHelper* m = Method(name);
        int i = 0;
        for (const Variant& a : args)
            m->GetParam(i++)->SetValue(a);
        // Parameters not given are reset to their defaults, so values left by an earlier call on
        // the same helper do not carry over; Inc given only 41 uses its default step and gives 42.
        for (; i < m->Count(); ++i)
            m->GetParam(i)->SetValue(m->GetParam(i)->DefValue);
        // The built-ins are called as free functions, with no object as parent.
        m->ParentValue = Null();
        m->Prog = &Script;
        return m->GetValue();
    }
    // Read after a call; for a var parameter this is the value the function wrote back.
    Variant Param(StringView name, int i) { return Method(name)->GetParam(i)->GetValue(); }
    TfsScript Script;
};

struct TResultCase {
    const char* Name;
    const char16_t* Function;
    std::vector<Variant> Args;
    Variant Expected;
};

// Built when the tests are registered, after every static table of the library is set up.
std::vector<TResultCase> ResultCases() {
    // Worked rows: Round halves to the even neighbour (2.5 gives 2, 3.5 gives 4). A mask's ";0"
    // field takes input without the literals and ";1" takes input with them. In "000;0;*" the "x"
    // of "1x" fits no digit slot, so the empty slots show "*".
    return {
        {"FormatInteger", u"Format", {u"%d items", VarArrayOf({3})}, u"3 items"},
        {"FormatFloat", u"Format", {u"%.2f", VarArrayOf({2.5})}, u"2.50"},
        {"BoolToStrTrue", u"BoolToStr", {true}, u"-1"},
        {"BoolToStrFalse", u"BoolToStr", {false}, u"0"},
        {"StrToBool", u"StrToBool", {u"True"}, true},
        {"IntToStrBeyond32Bits", u"IntToStr", {Variant(static_cast<long long>(1) << 40)}, u"1099511627776"},
        {"StrToIntNegative", u"StrToInt", {u"-12"}, -12},
        {"LengthOfArray", u"Length", {VarArrayCreate({0, 4}, varVariant)}, 5},
        {"LengthOfText", u"Length", {u"abc"}, 3},
        {"NameCase", u"NameCase", {u"hELLO world"}, u"Hello World"},
        {"RoundHalfDownToEven", u"Round", {2.5}, 2},
        {"RoundHalfUpToEven", u"Round", {3.5}, 4},
        {"TruncNegative", u"Trunc", {-2.7}, -2},
        {"IntNegative", u"Int", {-2.7}, -2.0},
        {"DaysInMonthLeap", u"DaysInMonth", {2024, 2}, 29},
        {"DaysInMonthCommon", u"DaysInMonth", {2023, 2}, 28},
        {"DaysInMonthCentury", u"DaysInMonth", {1900, 2}, 28},
        {"IsLeapYear2000", u"IsLeapYear", {2000}, true},
        {"CopyMiddle", u"Copy", {u"abcdef", 2, 3}, u"bcd"},
        {"CopyPastTheEnd", u"Copy", {u"abc", 2, 100}, u"bc"},
        {"PosFound", u"Pos", {u"cd", u"abcdef"}, 3},
        {"PosMissing", u"Pos", {u"x", u"abc"}, 0},
        {"UppercaseUmlaut", u"Uppercase", {u"äbc"}, u"ÄBC"},
        {"TrimBlanksAndTab", u"Trim", {u"  a b \t"}, u"a b"},
        {"CompareTextIgnoresCase", u"CompareText", {u"ABC", u"abc"}, 0},
        {"Chr", u"Chr", {65}, u"A"},
        {"Ord", u"Ord", {u"A"}, 65},
        {"OrdOfEmpty", u"Ord", {u""}, 0},
        {"VarToStrNull", u"VarToStr", {Null()}, u""},
        {"VarTypeText", u"VarType", {u"x"}, int(varUString)},
        {"ValidIntRefuses", u"ValidInt", {u"12x"}, false},
        {"ValidIntAccepts", u"ValidInt", {u"12"}, true},
        {"ValidFloat", u"ValidFloat", {u"1.5"}, true},
        {"ValidDateRefuses", u"ValidDate", {u"no date"}, false},
        {"ExtractFilePath", u"ExtractFilePath", {u"/a/b/c.txt"}, u"/a/b/"},
        {"MaskWithoutLiterals", u"FormatMaskText", {u"(999) 000-0000;0;_", u"5551234567"}, u"(555) 123-4567"},
        {"MaskWithLiterals", u"FormatMaskText", {u"(999) 000-0000;1;_", u"(555) 123-4567"}, u"(555) 123-4567"},
        {"MaskCaseConversion", u"FormatMaskText", {u">LL<ll;0;*", u"abCD"}, u"ABcd"},
        {"MaskBlankFill", u"FormatMaskText", {u"000;0;*", u"1x"}, u"1**"},
        {"MaskEscapedBrackets", u"FormatMaskText", {u"\\(00\\);0", u"12"}, u"(12)"},
    };
}

class ScriptFunctionResult : public ::testing::TestWithParam<TResultCase> {};

TEST_P(ScriptFunctionResult, OfTheArguments) {
    const TResultCase& c = GetParam();
    Library lib;
    TfsMethodHelper* m = lib.Method(c.Function);
    int i = 0;
    for (const Variant& a : c.Args)
        m->GetParam(i++)->SetValue(a);
    for (; i < m->Count(); ++i)
        m->GetParam(i)->SetValue(m->GetParam(i)->DefValue);
    m->ParentValue = Null();
    const Variant got = m->GetValue();
    // A Null result fails even where == alone would let it pass, so VarToStrNull must return an
    // empty string and not Null.
    EXPECT_TRUE(got == c.Expected && VarType(got) != varNull) << "got " << StringToUtf8(VarToStr(got));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptFunctionResult, ::testing::ValuesIn(ResultCases()), test::RowName());

TEST(ScriptFunctions, MathAndDates) {
    Library lib;
    // Compared within 1e-12, not for exact equality, since the values are floating point.
    EXPECT_NEAR(lib.Call(u"Pi", {}).AsDouble(), 3.14159265358979, 1e-12);
    EXPECT_NEAR(lib.Call(u"Tan", {1.0}).AsDouble(), std::tan(1.0), 1e-12);
    EXPECT_EQ(VarType(lib.Call(u"EncodeDate", {2024, 2, 29})), varDate);
    // DayOfWeek numbers Sunday as 1.
    EXPECT_EQ(lib.Call(u"DayOfWeek", {Variant::FromDate(EncodeDate(2024, 6, 2))}), Variant(1)); // a Sunday
}

TEST(ScriptFunctions, VarWriteBack) {
    Library lib;
    // The three trailing zeros only fill the var parameters year, month and day. DecodeDate
    // overwrites them, and 2023, 7 and 14 are read back from parameters 1 to 3.
    lib.Call(u"DecodeDate", {Variant::FromDate(EncodeDate(2023, 7, 14)), 0, 0, 0});
    EXPECT_EQ(lib.Param(u"DecodeDate", 1), Variant(2023));
    EXPECT_EQ(lib.Param(u"DecodeDate", 2), Variant(7));
    EXPECT_EQ(lib.Param(u"DecodeDate", 3), Variant(14));
    lib.Call(u"Inc", {41});
    EXPECT_EQ(lib.Param(u"Inc", 0), Variant(42));
    // The second argument is the step: 10 plus 5 gives 15.
    lib.Call(u"Inc", {10, 5});
    EXPECT_EQ(lib.Param(u"Inc", 0), Variant(15));
    lib.Call(u"Dec", {10});
    EXPECT_EQ(lib.Param(u"Dec", 0), Variant(9));
    // Deleting 3 characters from position 2 of "abcdef" removes "bcd" and leaves "aef".
    lib.Call(u"Delete", {u"abcdef", 2, 3});
    EXPECT_EQ(lib.Param(u"Delete", 0), Variant(u"aef"));
    lib.Call(u"Delete", {u"abc", 10, 3}); // outside the text: unchanged
    EXPECT_EQ(lib.Param(u"Delete", 0), Variant(u"abc"));
    // Insert writes to its second parameter, so the result is read from index 1: "XY" placed at
    // position 2 of "abc" gives "aXYbc".
    lib.Call(u"Insert", {u"XY", u"abc", 2});
    EXPECT_EQ(lib.Param(u"Insert", 1), Variant(u"aXYbc"));
    lib.Call(u"SetLength", {VarArrayCreate({0, 9}, varVariant), 3});
    // An array with bounds 0..9 set to length 3 keeps a low bound of 0 and gets a high bound of 2.
    EXPECT_EQ(VarArrayHighBound(lib.Param(u"SetLength", 0), 1), 2);
    lib.Call(u"SetLength", {u"abcdef", 2});
    EXPECT_EQ(lib.Param(u"SetLength", 0), Variant(u"ab"));
    lib.Call(u"SetLength", {u"ab", 4});
    // Growing a string pads it with spaces up to the new length.
    EXPECT_EQ(lib.Param(u"SetLength", 0), Variant(u"ab  "));
}

TEST(ScriptFunctions, Errors) {
    Library lib;
    try {
        // The text the script passes becomes the message of the exception that is raised.
        lib.Call(u"RaiseException", {u"custom failure"});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"custom failure");
    }
    EXPECT_THROW(lib.Call(u"StrToInt", {u"x"}), EConvertError);
    EXPECT_THROW(lib.Call(u"EncodeDate", {2023, 2, 30}), Exception);
    EXPECT_THROW(lib.Call(u"DaysInMonth", {2023, 13}), EConvertError);
    EXPECT_THROW(lib.Call(u"Chr", {70000}), EConvertError);
    EXPECT_THROW(lib.Call(u"SetLength", {u"abc", -1}), ERangeError);
    EXPECT_THROW(lib.Call(u"CreateOleObject", {u"No.Such.Class"}), EOleSysError);
    // 1e30 does not fit an integer, so Trunc raises rather than handing back a truncated value.
    EXPECT_THROW(lib.Call(u"Trunc", {1e30}), EInvalidOp);
    // A mask that ends in an escape backslash with nothing after it is refused.
    EXPECT_THROW(lib.Call(u"FormatMaskText", {u"00\\", u"12"}), EConvertError);
    // "," is no decimal separator of the process's settings: no float, where the runtime's reader
    // would take it for one.
    EXPECT_THROW(lib.Call(u"StrToFloat", {u"1,234"}), EConvertError);
    EXPECT_EQ(lib.Call(u"StrToFloat", {u"1.25"}), Variant(1.25));
    EXPECT_EQ(lib.Call(u"ValidFloat", {u"1,5"}), Variant(false));
    // Outside their domain Sqrt and Ln raise instead of handing on NAN or -INF.
    EXPECT_THROW(lib.Call(u"Sqrt", {-1.0}), EInvalidOp);
    EXPECT_THROW(lib.Call(u"Ln", {0.0}), EZeroDivide);
    EXPECT_THROW(lib.Call(u"Ln", {-1.0}), EInvalidOp);
    // At the edges of their domains the results are exact: Sqrt(0) = 0 and Ln(1) = 0.
    EXPECT_EQ(lib.Call(u"Sqrt", {0.0}), Variant(0.0));
    EXPECT_EQ(lib.Call(u"Ln", {1.0}), Variant(0.0));
    // Inc with Null stays Null; an overflowing Inc gives the exact sum as a float.
    lib.Call(u"Inc", {Null()});
    EXPECT_TRUE(lib.Param(u"Inc", 0).IsNull());
}

TEST(ScriptFunctions, ShowMessageWritesTheLog) {
    Library lib;
    String logged;
    // The hook receives a title and the text and keeps only the text. It is cleared right after
    // the call, so that no later log reaches this test's local variable.
    SetErrorMessageLog([&](const String&, const String& text) { logged = text; });
    // A number argument is logged as its text: 42 appears as "42".
    lib.Call(u"ShowMessage", {42});
    SetErrorMessageLog(nullptr);
    EXPECT_EQ(logged, u"42");
}

TEST(ScriptFunctions, RandomPerThread) {
    Library lib;
    for (int i = 0; i < 100; ++i) {
        const double r = lib.Call(u"Random", {}).AsDouble();
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    // Each thread draws from its own generator (no shared state for tsan to find).
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Each thread builds its own Library, so no helper's parameters are shared between
            // threads.
            Library own;
            own.Call(u"Randomize", {});
            for (int i = 0; i < 100; ++i)
                own.Call(u"Random", {});
        });
    for (auto& t : threads)
        t.join();
}

// fsBuildContentsTree groups the library by kind. The counts are pinned, so adding or losing a
// function, variable or constant shows up here.
TEST(ScriptFunctions, ContentsTree) {
    Library lib;
    TfsXMLDocument doc;
    doc.Root()->SetName(u"contents");
    fsBuildContentsTree(lib.Script, *doc.Root(), false);
    const std::string xml = test::SaveXml(doc);
    ASSERT_EQ(test::XmlLint(xml), "");
    TfsXMLItem* functions = doc.Root()->Items(0);
    // There are six groups of functions with 68 functions among them. The total is checked both by
    // walking the tree and by XPath over the saved text, so the two views must agree.
    ASSERT_EQ(functions->Count(), 6);
    int total = 0;
    for (int i = 0; i < functions->Count(); ++i)
        total += functions->Items(i)->Count();
    EXPECT_EQ(total, 68);
    EXPECT_EQ(test::XmlLintXPath(xml, "count(/contents/Functions/*/*)"), "68");
    // The root's item 3 holds the variables and item 4 the constants; each entry's text has the
    // form "name: type".
    TfsXMLItem* variables = doc.Root()->Items(3);
    ASSERT_EQ(variables->Count(), 2);
    EXPECT_EQ(variables->Items(0)->GetProp(u"text"), u"ExceptionClassName: String");
    EXPECT_EQ(variables->Items(1)->GetProp(u"text"), u"ExceptionMessage: String");
    TfsXMLItem* constants = doc.Root()->Items(4);
    EXPECT_EQ(constants->Count(), 29);
    // Each constant is searched for in the saved XML as text="Name: so that both its presence and
    // the "name: type" form are checked.
    for (const char* name : {"True", "False", "nil", "Null", "varEmpty", "varByRef", "varStrArg"})
        EXPECT_NE(xml.find(std::string("text=\"") + name + ":"), std::string::npos) << name;
}

} // namespace
} // namespace vgl
