// Running DoveziVorude programs: statements, routine calls, Evaluate, CallFunction and the run
// limits.

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {

// A host object for with statements.
class TRunProbe : public TComponent {
    VGL_CLASS(TRunProbe, TComponent)
    explicit TRunProbe(TComponent* owner) : TComponent(owner) {}
    // Set to 1 before each row, so the with row's Count + 2 logs 3.
    int Count = 0;
    // Written by the with rows ('w' and 'vv') and read back through Probe.Title.
    String Title;
};

// Publishes Count and Title as properties so script code can reach them by name on the host
// object.
VGL_DEFINE_CLASS(TRunProbe) {
    b.Property(u"Count", &TRunProbe::Count);
    b.Property(u"Title", &TRunProbe::Title);
}

namespace {

using test::U8;

// A script with the built-in library and a host procedure Log that collects its arguments' texts.
using test::RunScript;

// One row: Name labels the generated test, Source is the whole program, Logged the texts of its
// Log calls joined by single spaces.
struct TStatementCase {
    const char* Name;
    const char16_t* Source;
    const char16_t* Logged;
};

class ScriptRunStatement : public ::testing::TestWithParam<TStatementCase> {};

TEST_P(ScriptRunStatement, LogsWhatItRan) {
    RunScript r;
    TRunProbe probe(nullptr);
    probe.Count = 1;
    // TComponent goes in with TPersistent as its parent and TRunProbe with TComponent, so the is
    // row finds both names in Probe's chain.
    r.Script.AddClass(&TComponent::StaticClassInfo(), u"TPersistent");
    r.Script.AddClass(&TRunProbe::StaticClassInfo(), u"TComponent");
    r.Script.AddObject(u"Probe", &probe);
    // Run gives back empty text when the program compiles and runs; any error text fails the row
    // here.
    EXPECT_EQ(U8(r.Run(GetParam().Source)), "");
    EXPECT_EQ(U8(r.Logged), U8(GetParam().Logged));
}

// Worked numbers. Comparisons add 1, 10, 100, 1000, 10000, 100000 for <, <=, >, >=, =, <>, so i =
// 1 gives 1 + 10 + 100000 = 100011. In the failing-argument row F(1) catches 10 div 0, giving -1 *
// 100 + 1 = -99. F(2) calls F(10), which calls F(1), so F(10) = -99 * 100 + 10 = -9890 and F(2) =
// -9890 * 100 + 2 = -988998.
const TStatementCase kStatementCases[] = {
    {"BreakAndContinue",
     u"var i: Integer; begin for i := 1 to 10 do begin if i = 2 then continue; if i = 4 then break; Log(i) end; "
     u"Log('after') end.",
     u"1 3 after"},
    {"ExitFromANestedLoopEndsTheProcedure",
     u"procedure P; var i, j: Integer; begin for i := 1 to 3 do for j := 1 to 3 do begin if j = 2 then exit; "
     u"Log(j) end; Log('not reached') end; begin P; Log('caller') end.",
     u"1 caller"},
    {"ForLoops", u"var i: Integer; begin i := 7; for i := 5 to 1 do Log(i); Log(i); for i := 1 to 3 do; Log(i) end.",
     u"7 3"},
    {"Downto", u"var i: Integer; begin for i := 3 downto 1 do Log(i) end.", u"3 2 1"},
    {"ForAtTheTopOfTheIntegerRange",
     u"var i, n: Integer; begin for i := 2147483646 to 2147483647 do n := n + 1; Log(n); "
     u"for i := -2147483647 - 1 to 2147483647 do if i = -2147483647 then break; Log(i) end.",
     u"2 -2147483647"},
    {"WhileAndRepeat",
     u"var i: Integer; begin while i < 3 do i := i + 1; Log(i); repeat i := i - 1; if i = 1 then continue "
     u"until i <= 0; Log(i) end.",
     u"3 0"},
    {"TryFinallyWithExit",
     u"procedure P; begin try Log('body'); exit; Log('no') finally Log('final'); Log('block') end; Log('no') end; "
     u"begin P; Log('next') end.",
     u"body final block next"},
    {"TryExcept",
     u"var i: Integer; begin try i := 1 div 0; Log('no') except Log(ExceptionClassName); Log(ExceptionMessage) "
     u"end; Log('after') end.",
     u"EDivByZero Division by zero after"},
    {"RaiseExceptionInTryExcept", u"begin try RaiseException('mine') except Log(ExceptionMessage) end end.", u"mine"},
    {"RecursiveFactorial",
     u"function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1) end; "
     u"begin Log(Fact(10)) end.",
     u"3628800"},
    {"AParameterRestoredAfterTheInnerCall",
     u"function F(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := F(n - 1) + n * 10 + n end; "
     u"begin Log(F(3)) end.",
     u"66"},
    // A re-entered routine works in a frame of its own that starts from the caller's locals; the
    // caller's are as they were afterwards, and a routine's locals keep their values between calls.
    {"ARecursiveCallStartsFromTheCallersLocals",
     u"function F(n: Integer): Integer; var t: Integer; begin t := t + n; if n > 0 then Log(F(n - 1)); Result := t "
     u"end; begin Log(F(3)); Log(F(0)) end.",
     u"6 6 5 3 3"},
    // An argument that fails leaves the caller's frame in use; texts passed down come back joined.
    {"ARecursiveCallWhoseArgumentFails",
     u"function F(n: Integer): Integer; begin if n = 0 then Result := 0 else begin try Result := F(10 div (n - 1)) "
     u"except Result := -n end; Result := Result * 100 + n end end; begin Log(F(1)); Log(F(2)) end.",
     u"-99 -988998"},
    {"RecursionPassingTexts",
     u"function F(s: String; n: Integer): String; begin if n = 0 then Result := s else Result := F(s, n - 1) + '-' + s "
     u"end; begin Log(F('ab', 2)) end.",
     u"ab-ab-ab"},
    // Each comparison of a variable with a constant, and of two calls, for a value below, at and
    // above the other side.
    {"ComparingAVariableWithAConstantAndTwoCalls",
     u"function F(a: Integer): Integer; begin Result := a end; var i, n, m: Integer; begin for i := 1 to 3 do begin "
     u"n := 0; if i < 2 then n := n + 1; if i <= 2 then n := n + 10; if i > 2 then n := n + 100; "
     u"if i >= 2 then n := n + 1000; if i = 2 then n := n + 10000; if i <> 2 then n := n + 100000; m := 0; "
     u"if F(i) < F(2) then m := m + 1; if F(i) <= F(2) then m := m + 10; if F(i) > F(2) then m := m + 100; "
     u"if F(i) >= F(2) then m := m + 1000; if F(i) = F(2) then m := m + 10000; "
     u"if F(i) <> F(2) then m := m + 100000; Log(n); Log(m) end end.",
     u"100011 100011 11010 11010 101100 101100"},
    {"CaseWithARange",
     u"var i: Integer; begin for i := 1 to 8 do case i of 1..5: Log('low'); 6: else Log('else') end end.",
     u"low low low low low else else"},
    {"WithOverAHostObject",
     u"var t: String; begin with Probe do begin Title := 'w'; Count := Count + 2; t := Title end; Log(t); "
     u"Log(Probe.Count) end.",
     u"w 3"},
    {"WithOverAVariantResolvesItsMembersAtRunTime",
     u"var x: Variant; begin x := Probe; with x do Title := 'vv'; Log(Probe.Title) end.", u"vv"},
    {"Is", u"var x: Variant; begin Log(Probe is TRunProbe); Log(Probe is TComponent); Log(x is TRunProbe) end.",
     u"True True False"},
    // Appending grows a text in place; every other value that holds the text keeps it.
    {"AppendingKeepsWhatTheAppendedExpressionDid",
     u"var s: String; function F: String; begin s := 'z'; Result := '!' end; begin s := 'ab'; s := s + F; "
     u"Log(s) end.",
     u"ab!"},
    // The natural form (the target, then pieces added to it) appends in place with the results of
    // joining step by step.
    {"TheNaturalFormKeepsWhatAPieceDid",
     u"var s: String; function F: String; begin s := 'z'; Result := '!' end; begin s := 'ab'; s := s + F + 'c'; "
     u"Log(s) end.",
     u"ab!c"},
    {"TheNaturalFormJoinsTheTargetToItself",
     u"var s, t: String; begin s := 'ab'; t := s; s := s + s + 'x'; s := s + '-' + IntToStr(7) + '.'; Log(s); "
     u"Log(t) end.",
     u"ababx-7. ab"},
    {"TheNaturalFormGoesOnAsNumbersFromATextThatSpellsOne",
     u"var v: Variant; begin v := '1'; v := v + '2' + 3 + '0.5'; Log(v) end.", u"15.5"},
    {"ACopyKeepsItsText", u"var s, t: String; begin s := 'a'; t := s; s := s + 'b'; Log(t); Log(s) end.", u"a ab"},
    {"AnArrayElementKeepsItsText",
     u"var s: String; a: Variant; begin s := 'a'; a := VarArrayCreate([0, 0], varVariant); a[0] := s; "
     u"s := s + 'b'; Log(a[0]); Log(s) end.",
     u"a ab"},
    {"AppendingToItself", u"var s: String; begin s := 'ab'; s := s + s; s := s + s; Log(s) end.", u"abababab"},
    {"ANumberAddedToANumericText", u"var v: Variant; begin v := '1'; v := v + 2; Log(v) end.", u"3"},
    {"AFunctionsResultGrows",
     u"function F: String; var i: Integer; begin for i := 1 to 3 do Result := Result + IntToStr(i) end; "
     u"begin Log(F) end.",
     u"123"},
    {"ATextPutBeforeACharStaysBefore", u"var c: Char; begin c := 'a'; c := 'x' + c; Log(c) end.", u"xa"},
    {"VarArguments",
     u"procedure Two(var a: Integer; b: Integer); begin a := a * 2; b := 0 end; "
     u"var x, y: Integer; begin x := 4; y := 5; Two(x, y); Log(x); Log(y) end.",
     u"8 5"},
};
// One test per row, each named from the row's Name.
INSTANTIATE_TEST_SUITE_P(Rows, ScriptRunStatement, ::testing::ValuesIn(kStatementCases), test::RowName());

// The failing statement is on the fourth line, indented two spaces, so ErrorPos reads 4:3 as
// line:column; IsRunning is false once the exception has left Run.
TEST(ScriptRun, ErrorsCarryTheFailingStatementsPosition) {
    RunScript r;
    r.Script.Lines().SetText(u"var i: Integer;\r\nbegin\r\n  i := 1;\r\n  i := i div 0\r\nend.");
    EXPECT_THROW(r.Script.Run(), EDivByZero);
    EXPECT_EQ(U8(r.Script.ErrorPos), "4:3");
    EXPECT_FALSE(r.Script.IsRunning);
}

// With ClearLocalVars set, the second call again sees n as 0 and c as empty despite the 5 and 'x'
// left by the first, while Result still returns 9 each time.
TEST(ScriptRun, ClearLocalVarsKeepsResultAndResetsACharToEmpty) {
    RunScript r;
    r.Script.ClearLocalVars = true;
    ASSERT_EQ(U8(r.Run(u"function F: Integer; var n: Integer; c: Char; begin Log(n); Log('[' + c + ']'); n := 5; "
                       u"c := 'x'; Result := 9 end; begin Log(F); Log(F) end.")),
              "");
    EXPECT_EQ(U8(r.Logged), "0 [] 9 0 [] 9");
}

TEST(ScriptRun, RunLineHookSeesPositionsInOrderAndCanTerminate) {
    RunScript r;
    TfsScript parent(nullptr);
    std::vector<std::string> lines;
    TfsScript* reported = nullptr;
    // The hook of the first script in the parent chain that has one.
    parent.OnRunLine = [&](TfsScript* sender, const String&, const String& pos) {
        reported = sender;
        lines.push_back(U8(pos));
    };
    // The hook is set only on the parent, yet sender is the child script that ran the statements.
    r.Script.Parent = &parent;
    ASSERT_EQ(U8(r.Run(u"var i: Integer;\r\nbegin\r\n  i := 1;\r\n  if i = 1 then\r\n    Log(i)\r\nend.")), "");
    // Only the three statements report, at their indented columns; the var, begin and end lines
    // give no position.
    EXPECT_EQ(lines, (std::vector<std::string>{"3:3", "4:3", "5:5"}));
    EXPECT_EQ(reported, &r.Script);

    RunScript t;
    // Terminate is called once the first Log has logged 2, so the loop's later Log calls and the
    // caller's Log('no') never run.
    t.Script.OnRunLine = [&](TfsScript* sender, const String&, const String&) {
        if (t.Logged == u"2")
            sender->Terminate();
    };
    ASSERT_EQ(
        U8(t.Run(u"procedure P; var i: Integer; begin for i := 1 to 5 do Log(i * 2) end; begin P; Log('no') end.")),
        "");
    // Stopping this way is not an error: Run still returned empty text.
    EXPECT_EQ(U8(t.Logged), "2");
    // The Terminated flag does not outlast the run it stopped.
    EXPECT_FALSE(t.Script.Terminated);
    // A later run starts normally.
    t.Script.OnRunLine = nullptr;
    t.Logged.clear();
    // The old statements and items are cleared and Log is added again, so the second run compiles
    // a fresh program with no hook.
    t.Script.Statement().Clear();
    t.Script.RemoveItems(fsNoOwner);
    t.Script.AddMethod(u"procedure Log(Value: Variant)",
                       TfsCallMethodEvent([&](TObject*, TClass, const String&, Variant& params) {
                           // Appends the text of the first argument, separated by a space from
                           // what came before.
                           t.Logged += (t.Logged.empty() ? u"" : u" ") + VarToStr(VarArrayGet(params, {0}));
                           return Variant();
                       }));
    ASSERT_EQ(U8(t.Run(u"var i: Integer; begin for i := 1 to 3 do Log(i) end.")), "");
    EXPECT_EQ(U8(t.Logged), "1 2 3");
}

TEST(ScriptRun, RunLineHookHeardWhileOtherHooksComeAndGo) {
    // Statements skip the look for a hook while no script has one: hooks set, cleared, taken away
    // by Evaluate and freed with their script must leave the one still set heard.
    RunScript r;
    std::vector<std::string> lines;
    r.Script.OnRunLine = [&](TfsScript*, const String&, const String& pos) { lines.push_back(U8(pos)); };
    {
        // other sets a hook twice and cleared sets one then clears it twice; both are destroyed at
        // the closing brace before r runs.
        TfsScript other(nullptr);
        other.OnRunLine = [](TfsScript*, const String&, const String&) {};
        other.OnRunLine = [](TfsScript*, const String&, const String&) {};
        TfsScript cleared(nullptr);
        cleared.OnRunLine = [](TfsScript*, const String&, const String&) {};
        cleared.OnRunLine = nullptr;
        cleared.OnRunLine = nullptr;
    }
    // An Evaluate between the hook changes and the run must not leave r.Script's hook unheard.
    EXPECT_EQ(r.Script.Evaluate(u"1 + 2"), Variant(3));
    ASSERT_EQ(U8(r.Run(u"var i: Integer;\r\nbegin\r\n  i := 1;\r\n  Log(i)\r\nend.")), "");
    // Both statement lines report, so the hook on r.Script survived all of the above.
    EXPECT_EQ(lines, (std::vector<std::string>{"3:3", "4:3"}));
}

TEST(ScriptRun, Evaluate) {
    RunScript r;
    EXPECT_EQ(r.Script.Evaluate(u"1 + 2"), Variant(3));
    EXPECT_FALSE(r.Script.EvaluteRiseError);
    // A parse error does not throw: Evaluate returns a non-empty error text and sets
    // EvaluteRiseError, and the next good Evaluate clears the flag.
    const Variant bad = r.Script.Evaluate(u"1 +");
    EXPECT_TRUE(r.Script.EvaluteRiseError);
    EXPECT_FALSE(bad.AsString().empty());
    EXPECT_EQ(r.Script.Evaluate(u"'a' + 'b'"), Variant(u"ab"));
    EXPECT_FALSE(r.Script.EvaluteRiseError);

    // Inside a running procedure the expression sees that procedure's parameters.
    RunScript inner;
    // Peek evaluates its argument in the script that is running the call.
    inner.Script.AddMethod(u"function Peek(Expr: String): Variant",
                           TfsCallMethodEvent([&](TObject*, TClass, const String&, Variant& params) {
                               return inner.Script.Evaluate(VarArrayGet(params, {0}).AsString());
                           }));
    // Inside P(4, 2) the expression gives 4 * 10 + 2 = 42.
    ASSERT_EQ(U8(inner.Run(u"procedure P(a, b: Integer); begin Log(Peek('a * 10 + b')) end; begin P(4, 2) end.")), "");
    EXPECT_EQ(U8(inner.Logged), "42");
}

TEST(ScriptRun, CallFunction) {
    RunScript r;
    ASSERT_EQ(U8(r.Run(u"function Add(a, b: Integer): Integer; begin Result := a + b end;\r\n"
                       u"procedure Twice(var x: Integer); begin x := x * 2 end;\r\n"
                       u"begin end.")),
              "");
    // Routines compiled by Run stay callable by name after the run ends.
    EXPECT_EQ(r.Script.CallFunction(u"Add", VarArrayOf({Variant(2), Variant(40)})), Variant(42));
    Variant args = VarArrayOf({Variant(21)});
    // CallFunction1 takes the argument array by reference, so the var parameter's new value 42 (21
    // doubled) appears in args.
    r.Script.CallFunction1(u"Twice", args);
    EXPECT_EQ(VarArrayGet(args, {0}), Variant(42));
    // An unknown routine gives Null rather than an exception, while too many arguments throw.
    EXPECT_TRUE(VarIsNull(r.Script.CallFunction(u"Missing", VarArrayOf({Variant(1)}))));
    EXPECT_THROW(r.Script.CallFunction(u"Add", VarArrayOf({Variant(1), Variant(2), Variant(3)})), Exception);
    try {
        r.Script.CallFunction(u"Add", VarArrayOf({Variant(1), Variant(2), Variant(3)}));
    } catch (const Exception& e) {
        EXPECT_EQ(U8(e.Message()), "Too many actual parameters");
    }

    // sGlobal false does not reach a routine of the parent script.
    TfsScript child(nullptr);
    child.Parent = &r.Script;
    // Without the global flag the child finds no Add of its own and gives Null; with it the search
    // reaches the parent's Add, 1 + 2 = 3.
    EXPECT_TRUE(VarIsNull(child.CallFunction(u"Add", VarArrayOf({Variant(1), Variant(2)}), false)));
    EXPECT_EQ(child.CallFunction(u"Add", VarArrayOf({Variant(1), Variant(2)}), true), Variant(3));
}

// ---- Limits ------------------------------------------------------------------------------------

struct TLimitCase {
    const char* Name;
    const char16_t* Source;
    const char* Message; // the start of the limit's message
};

// Runs the case; returns its failure as text, empty when the run ended with the limit's error at a
// position.
std::string RunLimitCase(const TLimitCase& c) {
    RunScript r;
    // The 300 ms limit ends the endless-loop rows; the recursion rows end with another message
    // that also starts with Script.
    r.Script.RunTimeLimitMs = 300;
    // Eval lets script code re-enter Evaluate on the same script, which the
    // RecursionThroughEvaluate row relies on.
    r.Script.AddMethod(u"function Eval(Expr: String): Variant",
                       TfsCallMethodEvent([&](TObject*, TClass, const String&, Variant& params) {
                           return r.Script.Evaluate(VarArrayGet(params, {0}).AsString());
                       }));
    r.Script.Lines().SetText(c.Source);
    String message;
    // A limit may come back as Run returning false with ErrorMsg or as a thrown EfsScriptLimit;
    // any other exception is prefixed "other: " so it never matches a row's prefix.
    try {
        if (!r.Script.Run())
            message = r.Script.ErrorMsg;
    } catch (const EfsScriptLimit& e) {
        message = e.Message();
    } catch (const Exception& e) {
        message = u"other: " + e.Message();
    }
    // rfind at position 0 tests that message starts with the row's text; the error must also carry
    // a position.
    if (U8(message).rfind(c.Message, 0) != 0 || r.Script.ErrorPos.empty())
        return "'" + U8(message) + "' at '" + U8(r.Script.ErrorPos) + "'";
    return "";
}

/// Runs `body` on a thread with a stack of 256 KiB.
void OnASmallStack(const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 * 1024 = 262144 bytes, so the deep recursion and nesting rows must stop before
    // exhausting a much smaller stack.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes; arg
    // carries the address of body.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // pthread_create takes a non-const void pointer; body is only called through it.
    const int created = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
    // Joining before returning keeps body, and what it captures, alive until the thread has
    // finished.
    if (created == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Checked after the attribute is destroyed, so it is freed even when the thread could not be
    // created.
    ASSERT_EQ(created, 0);
}

class ScriptRunLimit : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ScriptRunLimit, EndsTheRunWithItsError) {
    EXPECT_EQ(RunLimitCase(GetParam()), "");
}

TEST_P(ScriptRunLimit, HoldsOnASmallThreadStack) {
    // Starts as "not run" so a thread that never ran the body still fails the check.
    std::string failure = "not run";
    OnASmallStack([&] { failure = RunLimitCase(GetParam()); });
    EXPECT_EQ(failure, "");
}

// Endless loops, even inside try/except or try/finally, must hit the run time limit; the recursion
// rows, whether through try/except, a constant's initializer or Evaluate, need only a message
// starting with Script.
const TLimitCase kLimitCases[] = {
    {"EndlessRecursion", u"procedure P; begin P end; begin P end.", "Script"},
    {"WhileTrue", u"begin while true do; end.", "Script run time limit"},
    {"RepeatUntilFalse", u"begin repeat until false end.", "Script run time limit"},
    {"TryExceptAroundAnEndlessLoop",
     u"var i: Integer; begin try while true do i := i + 1 except i := 0 end; while true do end.",
     "Script run time limit"},
    {"TryFinallyCannotCarryOn",
     u"var i: Integer; begin try while true do i := i + 1 finally while true do i := i - 1 end end.",
     "Script run time limit"},
    {"RecursionCaughtByTryExcept", u"procedure P; begin try P except P end end; begin P end.", "Script"},
    {"AConstantThatRecursesEndlessly",
     u"function F(n: Integer): Integer; begin Result := F(n + 1) end; const c = F(0); begin end.", "Script"},
    {"RecursionThroughEvaluate", u"function F: Integer; begin Result := Eval('F') end; begin F end.", "Script"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScriptRunLimit, ::testing::ValuesIn(kLimitCases), test::RowName());

// Two hundred nested parentheses around 1, run on the small stack, must end as a compile error
// rather than overflow the stack.
TEST(ScriptRun, DeepNestingIsACompileErrorOnASmallThreadStack) {
    std::string failure = "not run";
    OnASmallStack([&] {
        RunScript r;
        String source = u"var x: Integer; begin x := ";
        for (int i = 0; i < 200; ++i)
            source += u"(";
        source += u"1";
        for (int i = 0; i < 200; ++i)
            source += u")";
        source += u" end.";
        failure = U8(r.Run(source));
    });
    // Only the first 27 characters are compared.
    EXPECT_EQ(failure.substr(0, 27), "compile: Nesting too deep a");
}

TEST(ScriptRun, ThreadsRunScriptsOfTheirOwn) {
    RunScript started; // the engine's start-up happens here, on this thread
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // Thread t loops to t + 3, so thread 0 logs "1 2 6" and thread 7 logs factorials up to 10.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &results] {
            RunScript r;
            const String source = u"function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1 else "
                                  u"Result := n * Fact(n - 1) end; var i: Integer; begin for i := 1 to " +
                                  IntToStr(t + 3) + u" do Log(Fact(i)) end.";
            std::string out = U8(r.Run(source));
            // Each thread also evaluates Fact(5) + 1 = 121 and calls Fact(4) = 24 on its own
            // script after its run.
            out += U8(r.Logged) + "|" + U8(VarToStr(r.Script.Evaluate(u"Fact(5) + 1")));
            out += "|" + U8(VarToStr(r.Script.CallFunction(u"Fact", VarArrayOf({Variant(4)}))));
            // Each thread writes only its own slot, so the vector needs no lock.
            results[size_t(t)] = out;
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t) {
        std::string expected;
        // The expected texts are built the same way; the largest, 10! = 3628800, fits an int.
        int f = 1;
        for (int i = 1; i <= t + 3; ++i) {
            f *= i;
            expected += (i == 1 ? "" : " ") + std::to_string(f);
        }
        EXPECT_EQ(results[size_t(t)], expected + "|121|24");
    }
}

} // namespace
} // namespace vgl
