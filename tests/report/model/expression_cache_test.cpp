// The expression cache on its own: one compiled function per distinct text, in each of the four
// script languages, and the answers for texts that do not compile or languages it does not know.

#include "report/model/expression_cache.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace vgl {
namespace {

struct TLanguageCase {
    const char* Name;
    const char16_t* Language;
    /// The program text of the function exprf2 for the expression "X * 2".
    const char16_t* ThirdProgram;
};

class ExpressionCacheTest : public ::testing::TestWithParam<TLanguageCase> {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
    }

    void SetUp() override {
        Main.AddRTTI();
        Main.AddVariable(u"X", u"Integer", Variant(5));
        Cache.SetScriptLanguage(GetParam().Language);
    }

    Variant Calc(const String& expression) {
        Error = u"(not called)";
        return Cache.Calc(expression, Error, nullptr);
    }

    TfsScript Main{nullptr};
    TfrxExpressionCache Cache{&Main};
    String Error;
};

TEST_P(ExpressionCacheTest, EachDistinctTextIsCompiledOnce) {
    EXPECT_EQ(Calc(u"X + 1").AsInteger(), 6);
    EXPECT_EQ(Error, u"");
    Main.SetVariables(u"X", Variant(7));
    EXPECT_EQ(Calc(u"X + 1").AsInteger(), 8);
    EXPECT_EQ(Cache.Count(), 1);
    EXPECT_EQ(Calc(u"X - 1").AsInteger(), 6);
    EXPECT_EQ(Calc(u"X * 2").AsInteger(), 14);
    EXPECT_EQ(Cache.Count(), 3);
    EXPECT_EQ(Cache.Script().Lines().Text(), [] {
        TStringList lines;
        lines.SetText(GetParam().ThirdProgram);
        return lines.Text();
    }());
    EXPECT_TRUE(Cache.Script().FindLocal(u"exprf2"));
    Cache.Clear();
    EXPECT_EQ(Cache.Count(), 0);
    EXPECT_FALSE(Cache.Script().FindLocal(u"exprf0"));
    EXPECT_EQ(Calc(u"X * 2").AsInteger(), 14);
    EXPECT_TRUE(Cache.Script().FindLocal(u"exprf0"));
}

// A text that does not compile answers Null and the compiler's message, is not stored and leaves
// no function behind; the next text gets the number it would have had.
TEST_P(ExpressionCacheTest, AFailedCompileStoresNothing) {
    EXPECT_EQ(Calc(u"X + 1").AsInteger(), 6);
    const Variant failed = Calc(u"1 +");
    EXPECT_TRUE(failed.IsNull());
    const String prefix = u"Error in expression '1 +': ";
    EXPECT_EQ(Error.substr(0, prefix.size()), prefix);
    EXPECT_GT(Error.size(), prefix.size());
    EXPECT_EQ(Cache.Count(), 1);
    EXPECT_FALSE(Cache.Script().FindLocal(u"exprf1"));
    EXPECT_EQ(Calc(u"X + 2").AsInteger(), 7);
    EXPECT_TRUE(Cache.Script().FindLocal(u"exprf1"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ExpressionCacheTest,
    ::testing::Values(TLanguageCase{"DoveziVorude", u"DoveziVorude",
                                    u"function exprf2: Variant; begin Result := X * 2 end; begin end."},
                      TLanguageCase{"DPlusPlusEvuzez", u"D++Evuzez", u"Variant exprf2() { return X * 2; } {}"},
                      TLanguageCase{"VadorAvarov", u"VadorAvarov", u"function exprf2\r\nreturn X * 2\r\nend function"},
                      TLanguageCase{"JScript", u"JScript", u"function exprf2() { return X * 2; }"},
                      TLanguageCase{"LetterCaseOfTheName", u"dovezivorude",
                                    u"function exprf2: Variant; begin Result := X * 2 end; begin end."}),
    [](const auto& info) { return std::string(info.param.Name); });

class ExpressionCacheKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
    }
    void SetUp() override {
        Main.AddRTTI();
        Main.AddVariable(u"X", u"Integer", Variant(5));
        Main.AddVariable(u"Y", u"Integer", Variant(1));
    }
    TfsScript Main{nullptr};
    TfrxExpressionCache Cache{&Main};
    String Error;
};

TEST_F(ExpressionCacheKeys, LetterCaseSharesAFunctionOnlyWhenNotCaseSensitive) {
    EXPECT_TRUE(Cache.CaseSensitive());
    Cache.Calc(u"X + Y", Error, nullptr);
    Cache.Calc(u"x + y", Error, nullptr);
    EXPECT_EQ(Cache.Count(), 2);
    Cache.Clear();
    Cache.SetCaseSensitive(false);
    Cache.Calc(u"X + Y", Error, nullptr);
    EXPECT_EQ(Cache.Calc(u"x + y", Error, nullptr).AsInteger(), 6);
    EXPECT_EQ(Cache.Count(), 1);
}

// While a named program runs the key is "<program>.<text>": the same text outside it (or in
// another program) is compiled apart, and within it only once.
TEST_F(ExpressionCacheKeys, ARunningProgramHasItsOwnFunctions) {
    Cache.Calc(u"X + 1", Error, nullptr);
    Main.IsRunning = true;
    Main.SetProgName(u"P");
    Cache.Calc(u"X + 1", Error, nullptr);
    Cache.Calc(u"X + 1", Error, nullptr);
    EXPECT_EQ(Cache.Count(), 2);
    Main.SetProgName(u"Q");
    Cache.Calc(u"X + 1", Error, nullptr);
    EXPECT_EQ(Cache.Count(), 3);
    // A program without a name keeps the plain key.
    Main.SetProgName(u"");
    EXPECT_EQ(Cache.Calc(u"X + 1", Error, nullptr).AsInteger(), 6);
    EXPECT_EQ(Cache.Count(), 3);
    Main.IsRunning = false;
}

// Names resolve against the scope script given with each call.
TEST_F(ExpressionCacheKeys, TheScopeScriptLendsItsNames) {
    TfsScript scope(nullptr);
    scope.Parent = &Main;
    scope.AddVariable(u"Z", u"Integer", Variant(10));
    EXPECT_EQ(Cache.Calc(u"Z + X", Error, &scope).AsInteger(), 15);
    EXPECT_EQ(Error, u"");
    EXPECT_EQ(Cache.Script().Parent, &scope);
}

// Evaluation errors come back as their message; the text stays compiled.
TEST_F(ExpressionCacheKeys, RunTimeErrorsAreTheMessage) {
    EXPECT_TRUE(Cache.Calc(u"X / (Y - 1)", Error, nullptr).IsNull());
    EXPECT_EQ(Error, u"Floating point division by zero");
    EXPECT_EQ(Cache.Count(), 1);
    EXPECT_FALSE(Cache.Script().MainProg);
    Main.SetVariables(u"Y", Variant(6));
    EXPECT_EQ(Cache.Calc(u"X / (Y - 1)", Error, nullptr).AsInteger(), 1);
    EXPECT_EQ(Error, u"");
}

// Only the four languages have a program text: another name compiles and calls nothing.
TEST_F(ExpressionCacheKeys, AnUnknownLanguageGivesItsMessage) {
    Cache.SetScriptLanguage(u"Cobol");
    EXPECT_TRUE(Cache.Calc(u"X", Error, nullptr).IsNull());
    EXPECT_EQ(Error, u"Error in expression 'X': Language 'Cobol' not found");
    EXPECT_EQ(Cache.Count(), 0);
    EXPECT_EQ(Cache.Script().Count(), 0);
}

} // namespace
} // namespace vgl
