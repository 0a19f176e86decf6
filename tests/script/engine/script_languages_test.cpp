// The D++Evuzez, VadorAvarov and JScript grammars: their definitions, the IL they give and
// programs run in them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/il_parser.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {

// A host class that the scripts create with new and free with delete.
class TLanguageProbe : public TComponent {
    VGL_CLASS(TLanguageProbe, TComponent)
    explicit TLanguageProbe(TComponent* owner) : TComponent(owner) { ++Live; }
    ~TLanguageProbe() override { --Live; }
    // Count is the field the scripts read and write as p.Count, through the property registered
    // below.
    int Count = 0;
    // Live is one static counter shared by every instance in the process and is never reset, so a
    // probe left alive by one test would also show in later checks that expect 0.
    static inline int Live = 0;
};

VGL_DEFINE_CLASS(TLanguageProbe) {
    // Publishes the field under the name Count, which is the name the scripts in the new and
    // delete rows use.
    b.Property(u"Count", &TLanguageProbe::Count);
}

namespace {

using test::RunScript;

// GrammarLint calls this first, before FindResource looks up the grammar text.
void StartEngine() {
    test::StartScriptEngine();
}

// For each of the three grammars, this test loads the XML resource named after the language and
// checks that the XML lints with no message. It then checks the root's text, the counts of
// children under parser/keywords, parser/errors and types, the text of err20, and that a program
// node exists. Last, it checks that the grammar's rules resolve against its error list.
TEST(ScriptLanguages, GrammarLint) {
    StartEngine();
    // Keywords, Errors and Types are the expected child counts of those three nodes, taken as
    // given per grammar.
    struct Case {
        const char16_t* Name;
        int Keywords;
        int Errors;
        int Types;
    };
    for (const Case& c :
         {Case{u"D++Evuzez", 19, 18, 5}, Case{u"VadorAvarov", 40, 28, 1}, Case{u"JScript", 22, 17, 0}}) {
        SCOPED_TRACE(StringToUtf8(c.Name));
        // ASSERT_TRUE returns from the whole test, not only from this pass, so a missing grammar
        // also skips the languages after it.
        const auto bytes = FindResource(c.Name, u"XML");
        ASSERT_TRUE(bytes);
        // The byte count bounds the copy, so the resource needs no terminator; the same text feeds
        // both the lint and the loader.
        const std::string xml(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // XmlLint reports problems as text; an empty string means it found nothing to complain
        // about.
        EXPECT_EQ(test::XmlLint(xml), "");

        TfsXMLDocument doc;
        test::LoadXml(doc, xml);
        TfsXMLItem* root = doc.Root();
        EXPECT_EQ(root->GetProp(u"text"), c.Name);
        // Find returns an index, which Items then turns into the child node.
        TfsXMLItem* parser = root->Items(root->Find(u"parser"));
        TfsXMLItem* keywords = parser->Items(parser->Find(u"keywords"));
        TfsXMLItem* errors = parser->Items(parser->Find(u"errors"));
        EXPECT_EQ(keywords->Count(), c.Keywords);
        EXPECT_EQ(errors->Count(), c.Errors);
        // Every grammar carries an err20 entry with the same message.
        EXPECT_EQ(errors->Items(errors->Find(u"err20"))->GetProp(u"text"), u"'>' expected");
        // This is an ASSERT, so the test stops before Items is handed the index of a types node
        // that does not exist.
        ASSERT_GE(root->Find(u"types"), 0);
        EXPECT_EQ(root->Items(root->Find(u"types"))->Count(), c.Types);
        EXPECT_GE(root->Find(u"program"), 0);

        test::ExpectGrammarRulesResolve(*root, *errors);
    }
}

using test::CompileIL;
using Compiled = test::CompiledIL;

TEST(ScriptLanguages, Shapes) {
    struct Case {
        const char16_t* Language;
        const char16_t* Source;
        // Each pair is an XPath expression and its expected result. count() and name() answers are
        // compared as text too, so a count of two is written "2".
        std::vector<std::pair<const char*, const char*>> Checks;
    };
    // In D++Evuzez, an empty block gives one compoundstmt with no children. A declaration gives
    // type, ident and init in that order and lists int under types as "integer". A capital If(1)
    // stays a callstmt. An escaped quote turns into the single-quoted text 'a"b'. == becomes "=",
    // && "and" and ! "not". Both x += 2 and y++ carry modificator "+". The two comma-separated for
    // initialisers become two assignstmt nodes in the first compoundstmt.
    const Case cases[] = {
        {u"D++Evuzez", u"{}", {{"count(/program/compoundstmt)", "1"}, {"count(/program/compoundstmt/*)", "0"}}},
        {u"D++Evuzez",
         u"int i = 0; {}",
         {{"name(/program/var/*[1])", "type"},
          {"string(/program/var/type/@text)", "int"},
          {"name(/program/var/*[2])", "ident"},
          {"string(/program/var/ident/@text)", "i"},
          {"name(/program/var/*[3])", "init"},
          {"string(/program/types/int/@type)", "integer"}}},
        {u"D++Evuzez",
         u"{ if (1) x = 1; If(1); }",
         {{"count(//ifstmt)", "1"}, {"string(/program/compoundstmt/callstmt/dsgn/node/@text)", "If"}}},
        {u"D++Evuzez",
         u"{ s = \"a\\\"b\"; }",
         {{"string(/program/compoundstmt/assignstmt/expr/string/@text)", "'a\"b'"}}},
        {u"D++Evuzez",
         u"{ if (a == 1 && !b) x += 2; else y++; for (i = 0, j = 1; i < 3; i++) {} }",
         {{"string(//ifstmt/expr/op[1]/@text)", "="},
          {"string(//ifstmt/expr/op[2]/@text)", "and"},
          {"string(//ifstmt/expr/op[3]/@text)", "not"},
          {"string(//thenstmt/assignstmt/modificator/@text)", "+"},
          {"string(//elsestmt/callstmt/modificator/@text)", "+"},
          {"count(//cppforstmt/compoundstmt[1]/assignstmt)", "2"}}},
        {u"VadorAvarov",
         u"x = 1\r\nLog(x)\r\n",
         {{"count(/program/compoundstmt)", "1"},
          {"name(/program/compoundstmt/*[1])", "assignstmt"},
          {"name(/program/compoundstmt/*[2])", "callstmt"}}},
        {u"VadorAvarov", u"x = 1 : y = 2\r\n", {{"count(/program/compoundstmt/assignstmt)", "2"}}},
        {u"VadorAvarov",
         u"If a = 1 Then\r\nx = 1\r\nElseIf a = 2 Then\r\nx = 2\r\nElseIf a = 3 Then\r\nx = 3\r\nElse\r\nx = 4\r\n"
         u"End If\r\n",
         {{"count(//ifstmt)", "3"},
          {"count(/program/compoundstmt/ifstmt/elsestmt/ifstmt/elsestmt/ifstmt)", "1"},
          {"string(/program/compoundstmt/ifstmt/elsestmt/ifstmt/elsestmt/ifstmt/elsestmt/compoundstmt/assignstmt/"
           "expr/number/@text)",
           "4"}}},
        {u"VadorAvarov",
         u"s = \"a\" & x \\ 2\r\n",
         {{"string(//expr/op[1]/@text)", "strcat"}, {"string(//expr/op[2]/@text)", "div"}}},
        {u"JScript", u"x = 1", {{"count(/program/compoundstmt/assignstmt)", "1"}}},
        {u"JScript",
         u"function f(a, &b) { return a; }",
         {{"count(/program/compoundstmt/function/parameters/var)", "2"},
          {"count(/program/compoundstmt/function/parameters/var[2]/varparam)", "1"},
          {"count(/program/compoundstmt/function/parameters/var[1]/varparam)", "0"},
          {"name(/program/compoundstmt/function/compoundstmt/*[last()])", "return"}}},
    };
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        SCOPED_TRACE(StringToUtf8(c.Source));
        const Compiled r = CompileIL(c.Source, c.Language);
        // The test stops at the first source that fails to compile, printing the message and its
        // line:column position.
        ASSERT_TRUE(r.Ok) << StringToUtf8(r.ErrorMsg) << " at " << StringToUtf8(r.ErrorPos);
        // Every IL document is kept so that ExpectWellFormed can check them together after the
        // loop.
        documents.push_back(r.IL);
        test::ExpectXPathAnswers(r.IL, c.Checks);
    }
    test::ExpectWellFormed(documents);
}

TEST(ScriptLanguages, BareLineFeeds) {
    // The walker sees line ends only as CR: a bare LF is a blank.
    const Compiled lf = CompileIL(u"x = 1\ny = 2\n", u"VadorAvarov");
    EXPECT_FALSE(lf.Ok);
    EXPECT_EQ(lf.ErrorMsg, u"End of line expected");
    // "If" with a capital is no keyword in the case-sensitive D++Evuzez: a call, then a stray x.
    const Compiled capital = CompileIL(u"{ If (1) x = 1; }", u"D++Evuzez");
    EXPECT_FALSE(capital.Ok);
    EXPECT_EQ(capital.ErrorMsg, u"';' expected");
}

// Each row gives the expected message and its "line:column" position, both counted from 1. An
// empty message means the source must compile, and only then does its IL join the documents
// checked below.
TEST(ScriptLanguages, LeftoverText) {
    // Text where no statement starts fails with the grammar's err3 at that text; filler is fine.
    struct Case {
        const char16_t* Language;
        const char16_t* Source;
        const char16_t* ErrorMsg; // empty: compiles
        const char16_t* ErrorPos;
    };
    // ")" after two blanks fails at 2:3, so the column counts the indent. The stray closing brace
    // in "x = 1; }" is at 1:8. An "End If" with no open If fails at its first character, 2:1. An
    // empty text, or one holding only blank lines and notes, compiles.
    const Case cases[] = {
        {u"VadorAvarov", u"x = 1\r\nEnd If\r\ny = 2\r\n", u"End of line expected", u"2:1"},
        {u"VadorAvarov", u"x = 1\r\n  )\r\n", u"End of line expected", u"2:3"},
        {u"VadorAvarov", u")", u"End of line expected", u"1:1"},
        {u"JScript", u"x = 1;\r\n) y = 2;", u"Statement expected", u"2:1"},
        {u"JScript", u"x = 1; }", u"Statement expected", u"1:8"},
        {u"VadorAvarov", u"", u"", u""},
        {u"VadorAvarov", u"\r\n  ' note\r\n\r\n", u"", u""},
        {u"VadorAvarov", u"x = 1\r\n' last note", u"", u""},
        {u"JScript", u"  // note\r\n/* block */\r\n", u"", u""},
        {u"JScript", u"x = 1; // note", u"", u""},
        // An end mark ends the program: notes may follow it.
        {u"DoveziVorude", u"begin end. ) any notes", u"", u""},
        {u"D++Evuzez", u"{ } ) any notes", u"", u""},
    };
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        SCOPED_TRACE(StringToUtf8(c.Source));
        const Compiled r = CompileIL(c.Source, c.Language);
        // Ok is expected exactly when the row's message is empty. Messages and positions are
        // compared as UTF-8 so a mismatch prints readably.
        EXPECT_EQ(r.Ok, c.ErrorMsg[0] == 0);
        EXPECT_EQ(StringToUtf8(r.ErrorMsg), StringToUtf8(c.ErrorMsg));
        EXPECT_EQ(StringToUtf8(r.ErrorPos), StringToUtf8(c.ErrorPos));
        // A failed compile gives no IL to check, so only the successful ones are collected.
        if (r.Ok)
            documents.push_back(r.IL);
    }
    test::ExpectWellFormed(documents);
    // An empty program runs.
    for (const char16_t* language : {u"VadorAvarov", u"JScript"}) {
        // A bare TfsScript with no owner, built without the RunScript helper, so nothing is
        // registered on it beyond what the engine provides.
        TfsScript script(nullptr);
        script.SyntaxType = language;
        // The text is first set to a VadorAvarov note and replaced by a // note for JScript, so
        // each language gets a program made only of a comment.
        script.Lines().SetText(u"' a\n");
        if (String(language) == u"JScript")
            script.Lines().SetText(u"// a\n");
        // Run returns false on failure and leaves the reason in ErrorMsg, which is printed here.
        EXPECT_TRUE(script.Run()) << StringToUtf8(script.ErrorMsg);
    }
}

// One row of a run test. Name becomes the test's name through RowName. Logged is the expected log,
// with each Log call's text joined by a single space, as in "3 2 1".
struct TRunCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    const char16_t* Logged;
};

const TRunCase kRunCases[] = {
    {"VadorAvarovForStepDown", u"VadorAvarov", u"For i = 3 To 1 Step -1\nLog(i)\nNext\n", u"3 2 1"},
    // The count goes on from its own value, whatever the body writes into the variable.
    {"VadorAvarovForBodyWritesVariable", u"VadorAvarov", u"For i = 1 To 5 Step 2\nLog(i)\ni = 10\nNext\nLog(i)\n",
     u"1 3 5 10"},
    {"VadorAvarovConcatAndIntDivide", u"VadorAvarov", u"x = 1\nLog(\"a\" & x)\nLog(7 \\ 2)\n", u"a1 3"},
    {"VadorAvarovLoopWhile", u"VadorAvarov", u"i = 0\nDo\ni = i + 1\nLoop While i < 3\nLog(i)\n", u"3"},
    {"VadorAvarovLoopUntil", u"VadorAvarov", u"i = 0\nDo\ni = i + 1\nLoop Until i >= 2\nLog(i)\n", u"2"},
    {"VadorAvarovFunction", u"VadorAvarov", u"Function F(a)\nReturn a * 2\nEnd Function\nLog(F(4))\n", u"8"},
    {"VadorAvarovNoteIfAndWend", u"VadorAvarov",
     u"x = 2 ' note\nIf x = 2 Then Log(\"two\")\nWhile x > 0\nx = x - 1\nWend\nLog(x)\n", u"two 0"},
    {"DPlusPlusFor", u"D++Evuzez", u"int i; { for (i = 0; i < 3; i++) Log(i); }", u"0 1 2"},
    {"DPlusPlusDoWhile", u"D++Evuzez", u"int i = 5; { do { Log(i); i--; } while (i > 3); }", u"5 4"},
    {"DPlusPlusFunctionModAndHex", u"D++Evuzez",
     u"int f(int a) { return a + 1; } { Log(f(1)); Log(7 % 4); Log(0x10); }", u"2 3 16"},
    {"DPlusPlusDefine", u"D++Evuzez", u"#define K 3 { int j = K; j *= 2; Log(j); }", u"6"},
    {"JScriptForAndDoWhile", u"JScript",
     u"for (var i = 0; i < 2; i++) Log(i); var k = 0; do k++; while (k < 4); Log(k);", u"0 1 4"},
    // A routine is declared before the statements around it run, wherever it stands.
    {"JScriptFunctionCalledBeforeItsDeclaration", u"JScript",
     u"Log(f(2)); { Log(g()); } function f(a) { return a * 3; } { function g() { return 5; } }", u"6 5"},
    {"VadorAvarovFunctionCalledBeforeItsDeclaration", u"VadorAvarov",
     u"Log(F(4))\nFunction F(a)\nReturn a * 2\nEnd Function\n", u"8"},
    {"JScriptVarParameter", u"JScript", u"function f(a, &b) { b = a; return a * 3; } var r; Log(f(2, r)); Log(r);",
     u"6 2"},
    // Appending grows a text in place; a copy keeps its own.
    {"JScriptAppendKeepsCopy", u"JScript", u"var s = \"a\"; var t = s; s += \"b\"; s = s + \"1\"; Log(t); Log(s);",
     u"a ab1"},
    {"DPlusPlusAppendKeepsCopy", u"D++Evuzez", u"string s = \"a\"; { string t = s; s += \"b\"; Log(t); Log(s); }",
     u"a ab"},
    {"VadorAvarovAppendKeepsCopy", u"VadorAvarov", u"s = \"a\"\nt = s\ns = s & 1\ns = s & Null\nLog(t)\nLog(s)\n",
     u"a a1"},
    // Set assigns whatever the value, as the assignment it stands before does.
    {"VadorAvarovSet", u"VadorAvarov",
     u"Dim n As Integer\nSet x = 5\nSet n = x * 2\nSet s = \"a\" & x\nSet n += 1\nIf n > 0 Then Set x = n\n"
     u"Log(x)\nLog(s)\n",
     u"11 a5"},
};

// A fixture with no members. Three tables are instantiated on it under the prefixes Rows,
// SetLiteralValues and FinallyRaises, and every row runs through the Logs test below.
class ScriptLanguageRun : public ::testing::TestWithParam<TRunCase> {};

// Each row gets a fresh RunScript for its language and a host method Total. The row passes if Run
// returns no error text and the log matches.
TEST_P(ScriptLanguageRun, Logs) {
    const TRunCase& c = GetParam();
    RunScript s(c.Language);
    // A host method that sums the elements of the array it is given.
    s.Script.AddMethod(u"function Total(Items: Variant): Integer",
                       TfsCallMethodEvent([](TObject*, TClass, const String&, Variant& params) {
                           // The call's arguments arrive as a variant array, and element 0 is
                           // Items.
                           const Variant items = VarArrayGet(params, {0});
                           int total = 0;
                           // The loop runs from the low to the high bound of the first dimension,
                           // so it works whatever base the array has. An array with no elements
                           // gives 0.
                           for (int i = VarArrayLowBound(items, 1); i <= VarArrayHighBound(items, 1); ++i)
                               total += VarArrayGet(items, {i}).AsInteger();
                           return Variant(total);
                       }));
    // Run returns an empty text on success and otherwise the error text, as the "compile: ..."
    // rows of the break table show.
    EXPECT_EQ(StringToUtf8(s.Run(c.Source)), "");
    EXPECT_EQ(StringToUtf8(s.Logged), StringToUtf8(c.Logged));
}

// RowName turns each row's Name into the test name, so names must differ within one table.
INSTANTIATE_TEST_SUITE_P(Rows, ScriptLanguageRun, ::testing::ValuesIn(kRunCases), test::RowName());

// break and continue in each language that has the construct. The expected results are node's for
// the two C-like languages and Free Pascal's for DoveziVorude; VadorAvarov follows DoveziVorude
// (its break leaves loops only). A break or continue with nothing to leave is a compile error at
// its position.
struct TBreakCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    // A compile error is written as "compile: message at line:column".
    const char16_t* Logged; // or the compile error and its position
};

// Worked traces. In SwitchInALoop, i = 0 logs 0 and "-"; i = 1 logs "one", the break leaves only
// the switch, so "-" follows; i = 2 continues past "-"; i = 3 logs 3 and "-". In the while row,
// only i % 4 == 0 breaks, so 4 is skipped. In MainDPlusPlus, break is the 23rd character of "{
// Log("a"); Log("b"); break; }", so the error is at 1:23. FinallyAfterBreak logs "1 f g" on the
// first pass, then "f g" on the break.
const TBreakCase kBreakCases[] = {
    // A break in a switch ends the switch, not the program.
    {"SwitchJScript", u"JScript",
     u"var y = 0; var x = 1; switch (x) { case 1: { y = 1; break; } case 2: y = 2; } Log(y); Log(\"after\");",
     u"1 after"},
    {"SwitchDPlusPlus", u"D++Evuzez",
     u"int y = 0; int x = 1; { switch (x) { case 1: { y = 1; break; } case 2: y = 2; } Log(y); Log(\"after\"); }",
     u"1 after"},
    // Inside a loop it still ends the switch only; continue reaches the loop.
    {"SwitchInALoopJScript", u"JScript",
     u"for (var i = 0; i < 4; i++) { switch (i) { case 1: { Log(\"one\"); break; } case 2: continue; "
     u"default: Log(i); } Log(\"-\"); } Log(\"end\");",
     u"0 - one - 3 - end"},
    {"SwitchInALoopDPlusPlus", u"D++Evuzez",
     u"int i; { for (i = 0; i < 4; i++) { switch (i) { case 1: { Log(\"one\"); break; } case 2: continue; "
     u"default: Log(i); } Log(\"-\"); } Log(\"end\"); }",
     u"0 - one - 3 - end"},
    // The same in the other loops, and a loop inside a switch inside a loop: each break ends its
    // own switch, and every loop runs to its end.
    {"SwitchInAWhileJScript", u"JScript",
     u"var i = 0; while (i < 6) { i++; switch (i % 4) { case 0: break; default: Log(i); } } Log(\"end\"); Log(i);",
     u"1 2 3 5 6 end 6"},
    {"SwitchInADoWhileDPlusPlus", u"D++Evuzez",
     u"int i = 0; { do { i++; switch (i) { case 2: { Log(\"two\"); break; } default: Log(i); } } "
     u"while (i < 3); Log(\"end\"); Log(i); }",
     u"1 two 3 end 3"},
    {"LoopInASwitchJScript", u"JScript",
     u"switch (1) { case 1: { for (var i = 0; i < 4; i++) { switch (i) { case 2: break; default: Log(i); } } "
     u"Log(\"after loop\"); break; Log(\"never\"); } } Log(\"end\");",
     u"0 1 3 after loop end"},
    {"LoopInASwitchDPlusPlus", u"D++Evuzez",
     u"int i; { switch (1) { case 1: { for (i = 0; i < 4; i++) { switch (i) { case 2: break; default: Log(i); } } "
     u"Log(\"after loop\"); break; Log(\"never\"); } } Log(\"end\"); }",
     u"0 1 3 after loop end"},
    // In the other two a break in a case statement leaves the loop around it.
    {"CaseInALoopDoveziVorude", u"DoveziVorude",
     u"var i: Integer; begin for i := 1 to 3 do case i of 2: break; else Log(i) end; Log('end') end.", u"1 end"},
    {"CaseInALoopVadorAvarov", u"VadorAvarov",
     u"For i = 1 To 3\r\nSelect Case i\r\nCase 2:\r\nbreak\r\nCase Else:\r\nLog(i)\r\nEnd Select\r\nNext\r\n"
     u"Log(\"end\")\r\n",
     u"1 end"},
    // A routine whose switch breaks returns normally, and the next call runs whole.
    {"RoutineJScript", u"JScript",
     u"function P(x) { switch (x) { case 1: { Log(\"one\"); break; } default: Log(\"other\"); } Log(\"end P\"); "
     u"}\r\n"
     u"P(1); P(2); P(3); Log(\"main end\");",
     u"one end P other end P other end P main end"},
    {"RoutineDPlusPlus", u"D++Evuzez",
     u"void P(int x) { switch (x) { case 1: { Log(\"one\"); break; } default: Log(\"other\"); } Log(\"end P\"); "
     u"}\r\n"
     u"{ P(1); P(2); P(3); Log(\"main end\"); }",
     u"one end P other end P other end P main end"},
    {"RoutineDoveziVorude", u"DoveziVorude",
     u"procedure P(x: Integer); begin case x of 1: begin Log('one'); break end; else Log('other') end; "
     u"Log('end P') end;\r\nbegin P(1); P(2); P(3); Log('main end') end.",
     u"compile: 'break' outside a loop at 1:63"},
    {"RoutineVadorAvarov", u"VadorAvarov",
     u"Sub P(x)\r\nSelect Case x\r\nCase 1:\r\nLog(\"one\")\r\n  break\r\nCase Else:\r\nLog(\"other\")\r\nEnd "
     u"Select\r\n"
     u"End Sub\r\nP(1)\r\n",
     u"compile: 'break' outside a loop at 5:3"},
    // A break at the end of the main program.
    {"MainDoveziVorude", u"DoveziVorude", u"begin Log('a'); Log('b'); break end.",
     u"compile: 'break' outside a loop at 1:27"},
    {"MainJScript", u"JScript", u"Log(\"a\");\r\nLog(\"b\"); break;",
     u"compile: 'break' outside a loop or switch at 2:11"},
    {"MainDPlusPlus", u"D++Evuzez", u"{ Log(\"a\"); Log(\"b\"); break; }",
     u"compile: 'break' outside a loop or switch at 1:23"},
    {"MainVadorAvarov", u"VadorAvarov", u"Log(\"a\")\r\nbreak\r\n", u"compile: 'break' outside a loop at 2:1"},
    // continue needs a loop in every language, a switch is not enough.
    {"ContinueInASwitchJScript", u"JScript", u"switch (1) { case 1: continue; }",
     u"compile: 'continue' outside a loop at 1:22"},
    {"ContinueDoveziVorude", u"DoveziVorude", u"begin if True then continue end.",
     u"compile: 'continue' outside a loop at 1:20"},
    // A routine called in a loop is no part of it.
    {"RoutineCalledInALoop", u"JScript", u"function f() { break; }\r\nfor (var i = 0; i < 2; i++) f();",
     u"compile: 'break' outside a loop or switch at 1:16"},
    // The final block runs whole when the body leaves the loop.
    {"FinallyAfterBreak", u"DoveziVorude",
     u"var i: Integer; begin for i := 1 to 3 do try if i = 2 then break; Log(i) finally Log('f'); Log('g') end; "
     u"Log('end') end.",
     u"1 f g f g end"},
};

// A fixture with no members for the break and continue rows.
class ScriptBreakAndContinue : public ::testing::TestWithParam<TBreakCase> {};

// The row runs once and is then run again on the same script object. Each time, the error text
// stands for the result if there is one, and the log if not.
TEST_P(ScriptBreakAndContinue, InEachLanguage) {
    const TBreakCase& c = GetParam();

    RunScript s(c.Language);
    String result = s.Run(c.Source);
    if (result.empty())
        result = s.Logged;
    EXPECT_EQ(StringToUtf8(result), StringToUtf8(c.Logged));
    // Running the same script object again gives the same result.
    s.Logged.clear();
    s.Script.Clear();
    s.AddLog();
    String again = s.Run(c.Source);
    if (again.empty())
        again = s.Logged;
    EXPECT_EQ(StringToUtf8(again), StringToUtf8(c.Logged));
}

// The break rows become their own suite, named from each row's Name.
INSTANTIATE_TEST_SUITE_P(Rows, ScriptBreakAndContinue, ::testing::ValuesIn(kBreakCases), test::RowName());

// A set literal is a value wherever a value may stand, in each language: each evaluation makes a
// new array, so a variable that took it and changed its elements in place leaves the literal as
// written for the next pass. Total is the host method of the run rows.
const TRunCase kSetValueCases[] = {
    {"AssignedDoveziVorude", u"DoveziVorude", u"var a: Variant; begin a := [1, 2, 3]; Log(Length(a)); Log(a[1]) end.",
     u"3 2"},
    {"AssignedDPlusPlus", u"D++Evuzez", u"Variant a; { a = [1, 2, 3]; Log(Length(a)); Log(a[1]); }", u"3 2"},
    {"AssignedVadorAvarov", u"VadorAvarov", u"a = [1, 2, 3]\r\nLog(Length(a))\r\nLog(a[1])\r\n", u"3 2"},
    {"AssignedJScript", u"JScript", u"var a = [1, 2, 3]; Log(Length(a)); Log(a[1]);", u"3 2"},
    {"InAnElementDoveziVorude", u"DoveziVorude",
     u"var a: array[0..1] of Variant; b: Variant; begin a[0] := [7, 8]; b := a[0]; Log(Length(b)); Log(b[1]) end.",
     u"2 8"},
    {"InAnElementDPlusPlus", u"D++Evuzez",
     u"Variant a[2]; Variant b; { a[0] = [7, 8]; b = a[0]; Log(Length(b)); Log(b[1]); }", u"2 8"},
    {"InAnElementVadorAvarov", u"VadorAvarov",
     u"Dim a[2]\r\na[0] = [7, 8]\r\nb = a[0]\r\nLog(Length(b))\r\nLog(b[1])\r\n", u"2 8"},
    {"InAnElementJScript", u"JScript", u"var a[2]; a[0] = [7, 8]; var b = a[0]; Log(Length(b)); Log(b[1]);", u"2 8"},
    {"ToARoutineDoveziVorude", u"DoveziVorude",
     u"function F(x: Variant): Integer; begin Result := Length(x) * 10 + x[1] end; begin Log(F([1, 2])) end.", u"22"},
    {"ToARoutineDPlusPlus", u"D++Evuzez", u"int F(Variant x) { return Length(x) * 10 + x[1]; } { Log(F([1, 2])); }",
     u"22"},
    {"ToARoutineVadorAvarov", u"VadorAvarov",
     u"Function F(x)\r\nReturn Length(x) * 10 + x[1]\r\nEnd Function\r\nLog(F([1, 2]))\r\n", u"22"},
    {"ToARoutineJScript", u"JScript", u"function F(x) { return Length(x) * 10 + x[1]; } Log(F([1, 2]));", u"22"},
    {"ToAHostMethodDoveziVorude", u"DoveziVorude", u"begin Log(Total([3, 4, 5])) end.", u"12"},
    {"ToAHostMethodDPlusPlus", u"D++Evuzez", u"{ Log(Total([3, 4, 5])); }", u"12"},
    {"ToAHostMethodVadorAvarov", u"VadorAvarov", u"Log(Total([3, 4, 5]))\r\n", u"12"},
    {"ToAHostMethodJScript", u"JScript", u"Log(Total([3, 4, 5]));", u"12"},
    {"ReturnedDoveziVorude", u"DoveziVorude",
     u"function G: Variant; begin Result := [4, 5] end; var b: Variant; begin b := G; Log(Length(b)); Log(b[1]) end.",
     u"2 5"},
    {"ReturnedDPlusPlus", u"D++Evuzez",
     u"Variant G() { return [4, 5]; } Variant b; { b = G(); Log(Length(b)); Log(b[1]); }", u"2 5"},
    {"ReturnedVadorAvarov", u"VadorAvarov",
     u"Function G()\r\nReturn [4, 5]\r\nEnd Function\r\nb = G()\r\nLog(Length(b))\r\nLog(b[1])\r\n", u"2 5"},
    {"ReturnedJScript", u"JScript", u"function G() { return [4, 5]; } var b = G(); Log(Length(b)); Log(b[1]);", u"2 5"},
    {"ChangedInPlaceDoveziVorude", u"DoveziVorude",
     u"var a: Variant; i: Integer; begin for i := 1 to 3 do begin a := [1, 'p']; Log(a[0]); Log(a[1]); a[0] := 9; "
     u"a[1] := a[1] + 'q' end end.",
     u"1 p 1 p 1 p"},
    {"ChangedInPlaceDPlusPlus", u"D++Evuzez",
     u"Variant a; int i; { for (i = 1; i <= 3; i++) { a = [1, \"p\"]; Log(a[0]); Log(a[1]); a[0] = 9; "
     u"a[1] = a[1] + \"q\"; } }",
     u"1 p 1 p 1 p"},
    {"ChangedInPlaceVadorAvarov", u"VadorAvarov",
     u"For i = 1 To 3\r\na = [1, \"p\"]\r\nLog(a[0])\r\nLog(a[1])\r\na[0] = 9\r\na[1] = a[1] & \"q\"\r\nNext\r\n",
     u"1 p 1 p 1 p"},
    {"ChangedInPlaceJScript", u"JScript",
     u"for (var i = 1; i <= 3; i++) { var a = [1, \"p\"]; Log(a[0]); Log(a[1]); a[0] = 9; a[1] = a[1] + \"q\"; }",
     u"1 p 1 p 1 p"},
};

// These rows reuse the ScriptLanguageRun fixture, so Total is available to them. The
// SetLiteralValues prefix keeps their names apart from the plain run rows. Log(a[1]) giving 2
// shows indexing from 0. F([1, 2]) traces as Length 2 * 10 + x[1] = 20 + 2 = 22. The
// changed-in-place rows log "1 p" on all three passes.
INSTANTIATE_TEST_SUITE_P(SetLiteralValues, ScriptLanguageRun, ::testing::ValuesIn(kSetValueCases), test::RowName());

// A final block that raises while a break, continue or exit is pending, the error handled in the
// same routine: the handled error replaces the jump, as an unhandled one does, and the statements
// after the handler run.
const TRunCase kFinallyRaisesCases[] = {
    {"BreakDoveziVorude", u"DoveziVorude",
     u"var i: Integer; begin for i := 1 to 2 do begin try try Log(i); break finally RaiseException('f') end "
     u"except Log('handled') end; Log('after') end; Log('end') end.",
     u"1 handled after 2 handled after end"},
    {"ContinueDoveziVorude", u"DoveziVorude",
     u"var i: Integer; begin for i := 1 to 2 do begin try try Log(i); continue finally RaiseException('f') end "
     u"except Log('handled') end; Log('after') end; Log('end') end.",
     u"1 handled after 2 handled after end"},
    {"ExitDoveziVorude", u"DoveziVorude",
     u"procedure P; begin try try Log('body'); exit finally RaiseException('f') end except Log('handled') end; "
     u"Log('after') end; begin P; Log('end') end.",
     u"body handled after end"},
    {"BreakDPlusPlus", u"D++Evuzez",
     u"int i; { for (i = 1; i <= 2; i++) { try { try { Log(i); break; } finally { RaiseException(\"f\"); } } "
     u"except { Log(\"handled\"); } Log(\"after\"); } Log(\"end\"); }",
     u"1 handled after 2 handled after end"},
    {"ContinueDPlusPlus", u"D++Evuzez",
     u"int i; { for (i = 1; i <= 2; i++) { try { try { Log(i); continue; } finally { RaiseException(\"f\"); } } "
     u"except { Log(\"handled\"); } Log(\"after\"); } Log(\"end\"); }",
     u"1 handled after 2 handled after end"},
    {"ExitDPlusPlus", u"D++Evuzez",
     u"void P() { try { try { Log(\"body\"); return; } finally { RaiseException(\"f\"); } } except "
     u"{ Log(\"handled\"); } Log(\"after\"); } { P(); Log(\"end\"); }",
     u"body handled after end"},
    {"BreakVadorAvarov", u"VadorAvarov",
     u"For i = 1 To 2\r\nTry\r\nTry\r\nLog(i)\r\nbreak\r\nFinally\r\nRaiseException(\"f\")\r\nEnd Try\r\nCatch\r\n"
     u"Log(\"handled\")\r\nEnd Try\r\nLog(\"after\")\r\nNext\r\nLog(\"end\")\r\n",
     u"1 handled after 2 handled after end"},
    {"ContinueVadorAvarov", u"VadorAvarov",
     u"For i = 1 To 2\r\nTry\r\nTry\r\nLog(i)\r\ncontinue\r\nFinally\r\nRaiseException(\"f\")\r\nEnd Try\r\nCatch\r\n"
     u"Log(\"handled\")\r\nEnd Try\r\nLog(\"after\")\r\nNext\r\nLog(\"end\")\r\n",
     u"1 handled after 2 handled after end"},
    {"ExitVadorAvarov", u"VadorAvarov",
     u"Sub P\r\nTry\r\nTry\r\nLog(\"body\")\r\nExit\r\nFinally\r\nRaiseException(\"f\")\r\nEnd Try\r\nCatch\r\n"
     u"Log(\"handled\")\r\nEnd Try\r\nLog(\"after\")\r\nEnd Sub\r\nP\r\nLog(\"end\")\r\n",
     u"body handled after end"},
    {"BreakJScript", u"JScript",
     u"for (var i = 1; i <= 2; i++) { try { try { Log(i); break; } finally { RaiseException(\"f\"); } } "
     u"except { Log(\"handled\"); } Log(\"after\"); } Log(\"end\");",
     u"1 handled after 2 handled after end"},
    {"ContinueJScript", u"JScript",
     u"for (var i = 1; i <= 2; i++) { try { try { Log(i); continue; } finally { RaiseException(\"f\"); } } "
     u"except { Log(\"handled\"); } Log(\"after\"); } Log(\"end\");",
     u"1 handled after 2 handled after end"},
    {"ExitJScript", u"JScript",
     u"function P() { try { try { Log(\"body\"); return; } finally { RaiseException(\"f\"); } } except "
     u"{ Log(\"handled\"); } Log(\"after\"); } P(); Log(\"end\");",
     u"body handled after end"},
    // Unhandled in the routine, the error ends it and the caller's handler takes it.
    {"ExitHandledByTheCallerDoveziVorude", u"DoveziVorude",
     u"procedure P; begin try Log('body'); exit finally RaiseException('f') end; Log('no') end; "
     u"begin try P except Log(ExceptionMessage) end; Log('end') end.",
     u"body f end"},
};

// Trace of the break row: i = 1 logs 1, and the break is pending when the finally raises f. The
// except logs "handled", and since the break was replaced, "after" runs and the loop goes on to i
// = 2, which does the same. The last row has no handler in P, so 'no' is skipped and the caller
// logs the message f.
INSTANTIATE_TEST_SUITE_P(FinallyRaises, ScriptLanguageRun, ::testing::ValuesIn(kFinallyRaisesCases), test::RowName());

// Step 0 never moves i, so the loop never ends. The run ends only when the limit is reached, and
// it ends with a thrown EfsScriptLimit rather than an error text.
TEST(ScriptLanguages, StepZeroEndsWithTheRunLimit) {
    RunScript s(u"VadorAvarov");
    // The limit is in milliseconds, going by the field's name.
    s.Script.RunTimeLimitMs = 50;
    EXPECT_THROW(s.Run(u"For i = 1 To 2 Step 0\nNext\n"), EfsScriptLimit);
}

// No expected log is needed, since every row logs 3.
struct TNewDeleteCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
};

// Each row creates a probe with a nil owner, sets Count to 3, logs it and deletes it.
const TNewDeleteCase kNewDeleteCases[] = {
    {"JScript", u"JScript", u"var p = new TLanguageProbe(nil); p.Count = 3; Log(p.Count); delete p;"},
    {"DPlusPlus", u"D++Evuzez",
     u"{ TLanguageProbe p = new TLanguageProbe(nil); p.Count = 3; Log(p.Count); delete p; }"},
    {"VadorAvarov", u"VadorAvarov", u"p = new TLanguageProbe(nil)\np.Count = 3\nLog(p.Count)\ndelete p\n"},
};

class ScriptLanguageNewDelete : public ::testing::TestWithParam<TNewDeleteCase> {};

// Checks that delete reaches Free exactly once and that no probe is still alive once the RunScript
// block has closed.
TEST_P(ScriptLanguageNewDelete, FreesTheObject) {
    const TNewDeleteCase& c = GetParam();
    {
        RunScript s(c.Language);
        // Registers TLanguageProbe with parent TComponent under the script. The constructor is
        // declared with an empty event.
        TfsClassVariable* probe = s.Script.AddClass(&TLanguageProbe::StaticClassInfo(), u"TComponent");
        probe->AddConstructor(u"constructor Create(AOwner: TComponent)", TfsCallMethodEvent());
        // delete calls Free; the object stays the script's, which frees it at its end.
        int freed = 0;
        // Free is hooked on TObject; the class is added first if the script does not list it yet.
        TfsClassVariable* object = s.Script.FindClass(u"TObject");
        if (!object)
            object = s.Script.AddClass(&TObject::StaticClassInfo(), u"");
        ASSERT_NE(object, nullptr);
        // The hook only counts calls; freed is captured by reference.
        object->AddMethod(u"procedure Free", [&](TObject*, TClass, const String&, Variant&) {
            ++freed;
            return Variant();
        });
        EXPECT_EQ(StringToUtf8(s.Run(c.Source)), "");
        EXPECT_EQ(s.Logged, u"3");
        // Exactly one call is expected, the one made by delete.
        EXPECT_EQ(freed, 1);
    }
    // The braces end the RunScript before this check, so Live shows whether the probe was
    // destroyed by then.
    EXPECT_EQ(TLanguageProbe::Live, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLanguageNewDelete, ::testing::ValuesIn(kNewDeleteCases), test::RowName());

// Set q = p makes q name the same object, so q.Count = 4 is seen through p and the log is 4. Only
// that one probe exists, and it must be gone once the block closes.
TEST(ScriptLanguages, VadorAvarovSetAssignsAnObject) {
    {
        RunScript s(u"VadorAvarov");
        TfsClassVariable* probe = s.Script.AddClass(&TLanguageProbe::StaticClassInfo(), u"TComponent");
        probe->AddConstructor(u"constructor Create(AOwner: TComponent)", TfsCallMethodEvent());
        EXPECT_EQ(StringToUtf8(s.Run(u"Dim p As TLanguageProbe\nSet p = new TLanguageProbe(nil)\nSet q = p\n"
                                     u"q.Count = 4\nLog(p.Count)\n")),
                  "");
        EXPECT_EQ(s.Logged, u"4");
    }
    EXPECT_EQ(TLanguageProbe::Live, 0);
}

// VadorAvarov and JScript accept assigning to an undeclared y and run it. D++Evuzez rejects it,
// which shows as a non-empty error text.
TEST(ScriptLanguages, UndeclaredNames) {
    RunScript vb(u"VadorAvarov");
    EXPECT_EQ(vb.Run(u"y = 4\nLog(y)\n"), u"");
    RunScript js(u"JScript");
    EXPECT_EQ(js.Run(u"y = 4; Log(y);"), u"");
    RunScript cpp(u"D++Evuzez");
    EXPECT_NE(cpp.Run(u"{ y = 4; }"), u"");
}

struct TLanguageCase {
    const char* Name;
    const char16_t* Language;
};

// Each of the four languages is listed with a test-name-safe Name beside the language name.
const TLanguageCase kLanguageCases[] = {
    {"DoveziVorude", u"DoveziVorude"},
    {"DPlusPlus", u"D++Evuzez"},
    {"VadorAvarov", u"VadorAvarov"},
    {"JScript", u"JScript"},
};

class ScriptLanguageEvaluate : public ::testing::TestWithParam<TLanguageCase> {};

// "1 + 2" is valid in all four languages; Evaluate gives back a variant, and VarToStr turns it
// into "3".
TEST_P(ScriptLanguageEvaluate, AnExpression) {
    RunScript s(GetParam().Language);
    EXPECT_EQ(VarToStr(s.Script.Evaluate(u"1 + 2")), u"3");
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLanguageEvaluate, ::testing::ValuesIn(kLanguageCases), test::RowName());

// The script was created for DoveziVorude, but the #language line switches the rest of the text to
// VadorAvarov, so & joins "a" and 1 into "a1".
TEST(ScriptLanguages, LanguageLine) {
    RunScript s(u"DoveziVorude");
    EXPECT_EQ(s.Run(u"#language VadorAvarov\nx = 1\nLog(\"a\" & x)\n"), u"");
    EXPECT_EQ(s.Logged, u"a1");
}

struct TILCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    const char16_t* Logged;
};

// Each program defines a routine that doubles its argument and calls it for 1 and 2, logging "2
// 4".
const TILCase kILCases[] = {
    {"DoveziVorude", u"DoveziVorude",
     u"function F(a: Integer): Integer; begin Result := a * 2 end; var i: Integer; begin for i := 1 to 2 do "
     u"Log(F(i)) end.",
     u"2 4"},
    {"DPlusPlus", u"D++Evuzez", u"int f(int a) { return a * 2; } { int i; for (i = 1; i <= 2; i++) Log(f(i)); }",
     u"2 4"},
    {"VadorAvarov", u"VadorAvarov", u"Function F(a)\nReturn a * 2\nEnd Function\nFor i = 1 To 2\nLog(F(i))\nNext\n",
     u"2 4"},
    {"JScript", u"JScript", u"function f(a) { return a * 2; } for (var i = 1; i <= 2; i++) Log(f(i));", u"2 4"},
};

class ScriptLanguageILCode : public ::testing::TestWithParam<TILCase> {};

// GetILCode compiles the source into an IL stream without running it, and the IL must lint as XML.
// A second script loads that IL with SetILCode and executes its statement directly. Its log must
// match the source's expected log.
TEST_P(ScriptLanguageILCode, RoundTrip) {
    const TILCase& c = GetParam();
    RunScript source(c.Language);
    source.Script.Lines().SetText(c.Source);
    TMemoryStream il;
    ASSERT_TRUE(source.Script.GetILCode(il)) << StringToUtf8(source.Script.ErrorMsg);
    // The stream's bytes are copied up to its size, so no terminator is needed.
    const std::string bytes(reinterpret_cast<const char*>(il.Memory()), size_t(il.GetSize()));
    EXPECT_EQ(test::XmlLint(bytes), "");

    RunScript loaded(c.Language);
    // The stream is rewound to its start so that SetILCode reads the whole document that was just
    // written.
    il.SetPosition(0);
    ASSERT_TRUE(loaded.Script.SetILCode(il)) << StringToUtf8(loaded.Script.ErrorMsg);
    // The loaded script's Lines stay empty, so the program that runs here can only have come from
    // the IL.
    loaded.Script.Statement().Execute();
    EXPECT_EQ(StringToUtf8(loaded.Logged), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLanguageILCode, ::testing::ValuesIn(kILCases), test::RowName());

// A source that fails to compile makes GetILCode return false, write nothing to the stream, and
// leave the compiler's message in ErrorMsg.
TEST(ScriptLanguages, ILCodeOfABrokenSource) {
    // A source with an error gives no IL.
    RunScript broken(u"JScript");
    broken.Script.Lines().SetText(u"x = ;");
    TMemoryStream none;
    EXPECT_FALSE(broken.Script.GetILCode(none));
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_EQ(broken.Script.ErrorMsg, u"Expression expected");
}

// Each document gets a fresh JScript script and must make SetILCode return false with a non-empty
// message. The documents are empty text, non-XML, a wrong root, statements missing required
// children, and operator lists that form no expression.
TEST(ScriptLanguages, MalformedILFails) {
    // IL from outside: each document fails with a message, never a crash.
    const char* documents[] = {
        "",
        "not xml",
        "<?xml version=\"1.0\"?><other/>",
        "<program><compoundstmt><assignstmt/></compoundstmt></program>",
        "<program><compoundstmt><assignstmt><dsgn/></assignstmt></compoundstmt></program>",
        "<program><compoundstmt><callstmt><dsgn><node text=\"Log\"/><expr><op text=\")\"/></expr></dsgn>"
        "</callstmt></compoundstmt></program>",
        "<program><compoundstmt><callstmt><dsgn><node text=\"Log\"/><expr><op text=\")\"/><op text=\")\"/>"
        "<number text=\"1\"/></expr></dsgn></callstmt></compoundstmt></program>",
        "<program><compoundstmt><ifstmt/></compoundstmt></program>",
        "<program><compoundstmt><vbforstmt><ident text=\"i\"/></vbforstmt></compoundstmt></program>",
        "<program><compoundstmt><cppforstmt/></compoundstmt></program>",
        "<program><compoundstmt><casestmt><expr><number text=\"1\"/></expr><caseselector/></casestmt>"
        "</compoundstmt></program>",
        "<program><function><parameters/></function></program>",
        "<program><var/><const/></program>",
        "<program><compoundstmt><return><expr/></return></compoundstmt></program>",
        "<program><compoundstmt><trystmt/><with/><repeatstmt/><whilestmt/></compoundstmt></program>",
        "<program><compoundstmt><assignstmt><dsgn><node text=\"x\"/></dsgn><expr><op text=\"+\"/></expr>"
        "</assignstmt></compoundstmt></program>",
    };
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        RunScript s(u"JScript");
        TMemoryStream stream;
        // The length comes from strlen, so the empty document gives an empty stream; the stream is
        // rewound before loading.
        stream.WriteBuffer(doc, std::int64_t(std::strlen(doc)));
        stream.SetPosition(0);
        EXPECT_FALSE(s.Script.SetILCode(stream));
        EXPECT_FALSE(s.Script.ErrorMsg.empty());
    }
}

// Units are fetched by name through OnGetUnit, with the include path and OnGetILUnit as the other
// sources; each block uses its own RunScript.
TEST(ScriptLanguages, Units) {
    // Units by name, given by OnGetUnit; each name is asked for once per compile.
    const std::map<String, String> units = {
        {u"a.pas", u"procedure A; begin Log('A') end;\r\nbegin end."},
        {u"b.pas", u"uses 'a.pas', 'c.pas';\r\nprocedure B; begin A; Log('B') end;\r\nbegin end."},
        {u"c.pas", u"uses 'b.pas';\r\nbegin end."},
        {u"bad.pas", u"begin\r\n  x := ;\r\nend."},
        {u"macro.pas", u"procedure M; begin Log(Src(1 +  2)) end;\r\nbegin end."},
        {u"a&b \"c\".pas", u"procedure Q; begin Log('Q') end;\r\nbegin end."},
    };
    // asked counts OnGetUnit calls per name. It is shared by every block that uses withUnits but
    // checked only after the first.
    std::map<String, int> asked;
    // Installs the unit lookup and the Src macrofunction on the given script. A name missing from
    // the map leaves text as it was.
    const auto withUnits = [&](RunScript& s) {
        s.Script.OnGetUnit = [&](TfsScript*, const String& name, String& text) {
            ++asked[name];
            const auto found = units.find(name);
            if (found != units.end())
                text = found->second;
        };
        // Src returns its argument unchanged; the macro block shows that argument arrives as the
        // source text written in the call.
        s.Script.AddMethod(u"macrofunction Src(X: Variant): String",
                           TfsCallMethodEvent([](TObject*, TClass, const String&, Variant& params) {
                               return VarArrayGet(params, {0});
                           }));
    };
    {
        RunScript s(u"DoveziVorude");
        withUnits(s);
        // The main text uses b, a, b; b uses a and c; c uses b again. Each name is still asked for
        // once despite the repeat and the cycle. The log is A from the main's call, then A and B
        // from B.
        EXPECT_EQ(StringToUtf8(s.Run(u"uses 'b.pas', 'a.pas', 'b.pas';\r\nbegin A; B end.")), "");
        EXPECT_EQ(s.Logged, u"A A B");
        EXPECT_EQ(asked, (std::map<String, int>{{u"a.pas", 1}, {u"b.pas", 1}, {u"c.pas", 1}}));
    }
    {
        // A macro called in a unit receives the unit's text.
        RunScript s(u"DoveziVorude");
        withUnits(s);
        EXPECT_EQ(StringToUtf8(s.Run(u"uses 'macro.pas';\r\nbegin M end.")), "");
        EXPECT_EQ(s.Logged, u"1 +  2");
    }
    {
        // A unit name holding & and a double quote reaches OnGetUnit as written.
        RunScript s(u"DoveziVorude");
        withUnits(s);
        EXPECT_EQ(StringToUtf8(s.Run(u"uses 'a&b \"c\".pas';\r\nbegin Q end.")), "");
        EXPECT_EQ(s.Logged, u"Q");
    }
    {
        RunScript s(u"DoveziVorude");
        withUnits(s);
        EXPECT_EQ(StringToUtf8(s.Run(u"uses 'bad.pas';\r\nbegin end.")), "compile: Expression expected at 2:8");
        EXPECT_EQ(s.Script.ErrorUnit, u"bad.pas");
        // A later compile of the main text alone clears the unit.
        s.Script.Clear();
        // The result of this run is not checked; only ErrorUnit is.
        s.Run(u"begin x end.");
        EXPECT_EQ(s.Script.ErrorUnit, u"");
    }
    {
        // Units without end nest too deep.
        RunScript s(u"JScript");
        // Each unit imports a new one numbered one higher, so the chain never ends. Only the first
        // 26 characters of the message are compared.
        int made = 0;
        s.Script.OnGetUnit = [&](TfsScript*, const String&, String& text) {
            text = u"import \"u" + IntToStr(++made) + u"\"; x = 1;";
        };
        EXPECT_EQ(StringToUtf8(s.Run(u"import \"u0\";")).substr(0, 26), "compile: Nesting too deep ");
        // Fewer than MaxNesting units were supplied, so compiling stopped before that many were
        // fetched.
        EXPECT_LT(made, TfsILParser::MaxNesting);
    }
    {
        // From the include path, with '/' or '\\' in the entry; a missing unit raises.
        char dir[] = "/tmp/vgl_units_XXXXXX";
        // mkdtemp replaces the X's in place and creates a new directory, so the buffer has to be
        // writable.
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string file = std::string(dir) + "/tools.js";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("function T() { Log(\"T\"); }\n", f);
        std::fclose(f);
        // The directory is tried without and with a trailing '/'. A nonexistent entry comes first
        // each time, so the search has to move past it.
        for (const String& entry : {Utf8ToString(dir), Utf8ToString(std::string(dir) + "/")}) {
            RunScript s(u"JScript");
            s.Script.IncludePath().Add(u"/nonexistent");
            s.Script.IncludePath().Add(entry);
            EXPECT_EQ(StringToUtf8(s.Run(u"import \"tools.js\"; T();")), "");
            EXPECT_EQ(s.Logged, u"T");
        }
        RunScript missing(u"JScript");
        missing.Script.IncludePath().Add(Utf8ToString(dir));
        missing.Script.Lines().SetText(u"import \"none.js\";");
        // Compile is called directly, not through Run, and raises EFOpenError when no include path
        // entry holds the file.
        EXPECT_THROW(missing.Script.Compile(), EFOpenError);
        // The file and directory are removed only after both the found and the missing cases.
        std::remove(file.c_str());
        rmdir(dir);
    }
    {
        // OnGetILUnit gives the unit's program as IL; its Source is empty.
        RunScript unitSource(u"VadorAvarov");
        // Compiling this text to IL gives the unit's program, with the routine U inside it.
        unitSource.Script.Lines().SetText(u"Sub U\r\nLog(\"U\")\r\nEnd Sub\r\n");
        TMemoryStream il;
        ASSERT_TRUE(unitSource.Script.GetILCode(il));
        const String ilText =
            Utf8ToString(std::string(reinterpret_cast<const char*>(il.Memory()), size_t(il.GetSize())));
        RunScript s(u"VadorAvarov");
        s.Script.OnGetUnit = [](TfsScript*, const String&, String& text) { text = u"x = 1\r\n"; };
        s.Script.OnGetILUnit = [&](TfsScript*, const String&, String& text) { text = ilText; };
        // The OnGetUnit text defines no U, so logging "U" shows the unit's routine came from the
        // IL given by OnGetILUnit.
        EXPECT_EQ(StringToUtf8(s.Run(u"Imports \"u.vb\"\r\nU\r\n")), "");
        EXPECT_EQ(s.Logged, u"U");
    }
}

} // namespace
} // namespace vgl
