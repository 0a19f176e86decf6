/*
 * Checks the parser that turns script source into an XML IL tree: the shape and positions of the
 * IL for sample DoveziVorude programs, the message and position of each compile error, language
 * switches by a "#language" line and by registered grammars, the nesting limit, and the built-in
 * grammar resource. Most tests go through Compile, which hands the source to the shared CompileIL
 * helper. The others call InitializeScriptEngine, build a TfsScript with a TfsILParser of their
 * own, and read the IL back through ILScript or a stream. A grammar registered with
 * fsAddLanguageGrammar is then found by later SelectLanguage calls and "#language" lines.
 */
#include "script/engine/il_parser.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/language_registry.h"
#include "script/engine/script.h"
#include "script/engine/script_tools.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// One compile of `source` to IL, in DoveziVorude unless another language is named.
using Compiled = test::CompiledIL;

// Every table below that names no language is read with the DoveziVorude grammar; the result
// carries Ok, the IL text, and ErrorMsg and ErrorPos, the position written as line:column.
Compiled Compile(const String& source, const String& language = u"DoveziVorude") {
    return test::CompileIL(source, language);
}

// A grammar of one identifier, for the "#language" line and broken definitions.
const char16_t* kTinyGrammar = u"<?xml version=\"1.0\"?><language><parser><errors>"
                               u"<err1 text=\"Identifier expected\"/></errors></parser><types/>"
                               u"<program><ident add=\"ident\" err=\"err1\"/></program></language>";

// Each source must compile before its IL is queried by XPath; all the IL documents are then
// checked for well-formedness together, once, at the end.
TEST(ILParser, Shapes) {
    // Per source, XPath expressions over the saved IL and their results.
    struct Case {
        const char16_t* Source;
        // Pairs of an XPath expression and the exact string it must return for this source's IL.
        std::vector<std::pair<const char*, const char*>> Checks;
    };
    // Worked positions for the first case: "begin" starts at 1:1 and the assignment at 1:7 where
    // "x" starts; the leaf for "x" reports 1:8, just past it; expr starts at 1:12 on "1" and its
    // pos1 is 1:13.
    const Case cases[] = {
        {u"begin x := 1 end.",
         {
             {"name(/program/*[1])", "compoundstmt"},
             {"name(/program/*[last()])", "types"},
             {"count(/program/*)", "2"},
             {"name(/program/compoundstmt/assignstmt/*[1])", "dsgn"},
             {"string(/program/compoundstmt/assignstmt/dsgn/node/@text)", "x"},
             {"string(/program/compoundstmt/assignstmt/expr/number/@text)", "1"},
             // Leaves carry the position after their token, nodes their start, expr also its end.
             {"string(/program/compoundstmt/@pos)", "1:1"},
             {"string(/program/compoundstmt/assignstmt/@pos)", "1:7"},
             {"string(/program/compoundstmt/assignstmt/dsgn/node/@pos)", "1:8"},
             {"string(/program/compoundstmt/assignstmt/expr/@pos)", "1:12"},
             {"string(/program/compoundstmt/assignstmt/expr/@pos1)", "1:13"},
         }},
        {u"begin\r\n  x := 1\r\nend.",
         {
             {"string(/program/compoundstmt/assignstmt/@pos)", "2:3"},
         }},
        {u"begin end.",
         {
             {"count(/program/compoundstmt)", "1"},
             {"count(/program/compoundstmt/*)", "0"},
         }},
        {u"BEGIN x := 1 End.",
         {
             {"count(/program/compoundstmt/assignstmt)", "1"},
         }},
        {u"function F(a, b: Integer; var c: String): Integer; begin Result := a end; begin end.",
         {
             {"string(/program/function/name/@text)", "F"},
             {"count(/program/function/parameters/var)", "2"},
             {"count(/program/function/parameters/var[1]/ident)", "2"},
             {"name(/program/function/parameters/var[2]/preceding-sibling::*[1])", "varparams"},
             {"string(/program/function/type/@text)", "Integer"},
             {"count(/program/function/compoundstmt/assignstmt)", "1"},
         }},
        {u"var a, b: Integer = 5; begin end.",
         {
             {"count(/program/var/ident)", "2"},
             {"string(/program/var/type/@text)", "Integer"},
             {"string(/program/var/init/expr/number/@text)", "5"},
         }},
        {u"var a: array[1..10] of Integer; begin end.",
         {
             {"count(/program/var/array/dim)", "1"},
             {"count(/program/var/array/dim/expr)", "2"},
             {"string(/program/var/type/@text)", "Integer"},
         }},
        {u"begin x := -1 end.",
         {
             {"string(/program/compoundstmt/assignstmt/expr/op[1]/@text)", "unminus"},
             {"name(/program/compoundstmt/assignstmt/expr/*[2])", "number"},
         }},
        {u"begin x := a >= b end.",
         {
             {"string(//expr/op/@text)", ">="},
         }},
        {u"begin x := a <> b end.",
         {
             {"string(//expr/op/@text)", "<>"},
         }},
        {u"begin x := <Copy('a&b', 1, 1)> end.",
         {
             {"string(//assignstmt/expr/dsgn/node/@text)", "Get"},
             {"string(//assignstmt/expr/dsgn/expr/string/@text)", "'Copy('a&b', 1, 1)'"},
         }},
        {u"begin case x of 1: a; 2: b; end end.",
         {
             {"count(//casestmt/caseselector)", "2"},
         }},
        {u"begin if a then b else c end.",
         {
             {"count(//ifstmt/thenstmt/callstmt)", "1"},
             {"count(//ifstmt/elsestmt/callstmt)", "1"},
         }},
        {u"begin for i := 1 downto 0 do x; break end.",
         {
             {"count(//forstmt/downto)", "1"},
             {"count(/program/compoundstmt/break)", "1"},
         }},
        {u"begin try a finally b end end.",
         {
             {"count(//trystmt/finallystmt/callstmt)", "1"},
         }},
        {u"begin a.b[1](2) end.",
         {
             {"count(//callstmt/dsgn/node)", "3"},
         }},
        {u"begin x := [1, 2..3] end.",
         {
             {"count(//set/range)", "1"},
         }},
    };
    // Kept so that ExpectWellFormed can check every IL document in one pass after the per-case
    // checks.
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        // Many cases share the same kinds of check, so each failure is tagged with the source that
        // caused it.
        SCOPED_TRACE(StringToUtf8(c.Source));
        const Compiled r = Compile(c.Source);
        // ASSERT returns from the whole test body, so one source that fails to compile stops all
        // later cases; the message shows the error and where it occurred.
        ASSERT_TRUE(r.Ok) << StringToUtf8(r.ErrorMsg) << " at " << StringToUtf8(r.ErrorPos);
        // A successful compile must leave both error strings empty, not carry over text from
        // elsewhere.
        EXPECT_EQ(r.ErrorMsg, u"");
        EXPECT_EQ(r.ErrorPos, u"");
        documents.push_back(r.IL);
        test::ExpectXPathAnswers(r.IL, c.Checks);
    }
    test::ExpectWellFormed(documents);
}

// The text between angle brackets becomes one string leaf under a Get call. Saving and reloading
// the IL must keep its quotes, "&" and "<" intact, so that fsTextToValue gives back the exact
// expression.
TEST(ILParser, ReportExpressionTextReadsBack) {
    InitializeScriptEngine();
    TfsScript script(nullptr);
    TfsILParser parser(&script);
    parser.SelectLanguage(u"DoveziVorude");
    const String expression = u"Copy('a&b', 1, 1) + \"x<y\"";
    // The expression holds "&" and "<", both of which must be escaped when the IL is written as
    // XML.
    ASSERT_TRUE(parser.MakeILScript(u"begin x := <" + expression + u"> end."));
    TfsXMLDocument back;
    TMemoryStream stream;
    parser.ILScript().SaveToStream(stream);
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    // Walks by 0-based index: the root's first item is compoundstmt, whose first is assignstmt,
    // whose second is expr.
    const TfsXMLItem* expr = back.Root()->Items(0)->Items(0)->Items(1); // compoundstmt/assignstmt/expr
    const TfsXMLItem* str = expr->Items(0)->Items(1)->Items(0);         // dsgn/expr/string
    EXPECT_EQ(str->Name(), u"string");
    // The text attribute holds the value in its written form (the Shapes case shows it quoted), so
    // it is turned back into a value before comparing.
    EXPECT_EQ(fsTextToValue(str->GetProp(u"text")), Variant(expression));
}

// A row with an empty Message and Position is a source that must compile.
struct TErrorCase {
    const char* Name;
    const char16_t* Source;
    const char16_t* Message;
    const char16_t* Position;
};

// Worked positions: in "begin x := 1 y := 2 end." the "y" sits at column 14, so the missing ";" is
// reported there. "begin x := 1 end" is 16 characters long, so the missing "." is reported at
// 1:17, just past the end.
const TErrorCase kErrorCases[] = {
    {"MissingSemicolon", u"begin x := 1 y := 2 end.", u"';' expected", u"1:14"},
    {"MissingSemicolonOnALaterLine", u"begin\n  x := 1\n  y := 2\nend.", u"';' expected", u"3:3"},
    {"CaseWithFinalSemicolon", u"begin case x of 1: a; 2: b; end end.", u"", u""},
    {"CaseWithoutFinalSemicolon", u"begin case x of 1: a; 2: b end end.", u"", u""},
    {"SplitAssignment", u"begin x : = 1 end.", u"'=' expected", u"1:11"},
    {"UnclosedAngle", u"begin x := <abc end.", u"'>' expected", u"1:21"},
    {"MissingFinalDot", u"begin x := 1 end", u"'.' expected", u"1:17"},
    {"MissingBegin", u"x := 1", u"'BEGIN' expected", u"1:1"},
    {"VarWithoutSemicolon", u"var a: Integer begin end.", u"';' expected", u"1:16"},
    {"IfWithoutThen", u"begin if x y end.", u"'THEN' expected", u"1:12"},
    {"ProgramWithoutName", u"program ; begin end.", u"Identifier expected", u"1:9"},
};

class ILParserError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(ILParserError, MessageAndPosition) {
    const TErrorCase& c = GetParam();
    const Compiled r = Compile(c.Source);
    // Ok is expected exactly when the row has no message; the two case rows show that the ";"
    // before a case's "end" may be given or left out.
    EXPECT_EQ(r.Ok, c.Message[0] == 0);
    EXPECT_EQ(r.ErrorMsg, c.Message);
    EXPECT_EQ(r.ErrorPos, c.Position);
}

INSTANTIATE_TEST_SUITE_P(Rows, ILParserError, ::testing::ValuesIn(kErrorCases), test::RowName());

// The unit file that cannot be opened comes out of Compile as a thrown EFOpenError, not as
// ErrorMsg and ErrorPos in the result.
TEST(ILParser, UsesClauseOfAMissingUnitRaisesTheFileOpenError) {
    EXPECT_THROW(Compile(u"uses 'no-such-unit.pas';\nbegin end."), EFOpenError);
}

// One parser serves every step. A "#language" line changes the parser's language, as LangName
// shows, so each step first calls SelectLanguage to set the starting language again.
TEST(ILParser, LanguagesAndDefinitions) {
    InitializeScriptEngine();
    TfsScript script(nullptr);
    TfsILParser parser(&script);
    try {
        // An unknown language is refused when it is selected, with this message; FAIL marks the
        // test if no exception comes.
        parser.SelectLanguage(u"X");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Language 'X' not found");
    }

    // kTinyGrammar's whole program is one identifier, so the first item under the IL root is that
    // ident leaf.
    fsAddLanguageGrammar(u"TinyTest", kTinyGrammar);
    // The "#language" line ends at CR LF, CR, LF or the end of the text; the walk resumes right
    // after it.
    const std::pair<const char16_t*, const char16_t*> lines[] = {
        {u"#language TinyTest\r\nabc", u"2:4"},
        {u"#language TinyTest\rabc", u"1:23"},
        {u"#language TinyTest\nabc", u"2:4"},
        {u"#LANGUAGE  TinyTest  \n\nabc", u"3:4"},
    };
    for (const auto& [source, pos] : lines) {
        SCOPED_TRACE(StringToUtf8(source));
        parser.SelectLanguage(u"DoveziVorude");
        ASSERT_TRUE(parser.MakeILScript(source)) << StringToUtf8(script.ErrorMsg);
        EXPECT_EQ(parser.LangName(), u"TinyTest");
        const TfsXMLItem* ident = parser.ILScript().Root()->Items(0);
        EXPECT_EQ(ident->GetProp(u"text"), u"abc");
        EXPECT_EQ(ident->GetProp(u"pos"), pos);
    }
    parser.SelectLanguage(u"DoveziVorude");
    // Nothing follows the "#language" line, so the identifier the tiny grammar requires is
    // missing. MakeILScript returns false and puts the grammar's own message into the script's
    // ErrorMsg.
    EXPECT_FALSE(parser.MakeILScript(u"#language TinyTest"));
    EXPECT_EQ(script.ErrorMsg, u"Identifier expected");
    // An unregistered language named in the line throws, rather than returning false as a syntax
    // error does.
    EXPECT_THROW(parser.MakeILScript(u"#language Missing\nabc"), Exception);
    ASSERT_TRUE(parser.MakeILScript(u"#language DoveziVorude\nbegin end."));

    // A switch by "#language" starts from the tokenizer's defaults: the case sensitivity of the
    // language before does not carry over.
    fsAddLanguageGrammar(u"CaseTest", u"<?xml version=\"1.0\"?><language><parser><casesensitive text=\"1\"/>"
                                      u"</parser><program><keyword text=\"begin\" add=\"kw\"/></program></language>");
    fsAddLanguageGrammar(u"NoCaseTest", u"<?xml version=\"1.0\"?><language><parser/>"
                                        u"<program><keyword text=\"begin\" add=\"kw\"/></program></language>");
    parser.SelectLanguage(u"CaseTest");
    // CaseTest sets casesensitive, so its lower-case keyword rejects "BEGIN". NoCaseTest's parser
    // element sets nothing, so after the switch the same word is accepted.
    EXPECT_FALSE(parser.MakeILScript(u"BEGIN"));
    EXPECT_TRUE(parser.MakeILScript(u"#language NoCaseTest\nBEGIN"));

    // A language registered again compiles with its new grammar.
    fsAddLanguageGrammar(u"SwapTest", kTinyGrammar);
    parser.SelectLanguage(u"SwapTest");
    ASSERT_TRUE(parser.MakeILScript(u"abc"));
    EXPECT_EQ(parser.ILScript().Root()->Items(0)->Name(), u"ident");
    // Registering SwapTest again with the add attribute renamed changes the IL node from ident to
    // name; the SelectLanguage that follows picks up the new grammar text.
    fsAddLanguageGrammar(u"SwapTest", StringReplace(kTinyGrammar, u"add=\"ident\"", u"add=\"name\"", 0));
    parser.SelectLanguage(u"SwapTest");
    ASSERT_TRUE(parser.MakeILScript(u"abc"));
    EXPECT_EQ(parser.ILScript().Root()->Items(0)->Name(), u"name");

    // A rule reference without a rule, and a grammar without a start rule.
    fsAddLanguageGrammar(u"BrokenTest", u"<?xml version=\"1.0\"?><language><program><missing/></program></language>");
    fsAddLanguageGrammar(u"NoStartTest", u"<?xml version=\"1.0\"?><language><parser/></language>");
    // Registration and selection of both grammars pass. The fault appears only when MakeILScript
    // walks the grammar; it then throws and also sets the script's ErrorMsg to the same message.
    for (const char16_t* language : {u"BrokenTest", u"NoStartTest"}) {
        parser.SelectLanguage(language);
        try {
            parser.MakeILScript(u"abc");
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Invalid language definition");
            EXPECT_EQ(script.ErrorMsg, u"Invalid language definition");
        }
    }
}

// For n = 3 this gives "begin x := (((1))) end.".
String Brackets(int n) {
    return u"begin x := " + String(size_t(n), u'(') + u"1" + String(size_t(n), u')') + u" end.";
}

// The brackets are never closed, so the refusal must come from depth before any missing ")" is
// reached.
String OpenBrackets() {
    return u"begin x := " + String(100000, u'(') + u"1 end.";
}

// For n = 2 this gives "begin begin end end .".
String NestedBlocks(int n) {
    String s;
    for (int i = 0; i < n; ++i)
        s += u"begin ";
    for (int i = 0; i < n; ++i)
        s += u"end ";
    return s + u".";
}

// One "end" closes only the innermost of 100,000 "begin"s.
String OpenBlocks() {
    String blocks;
    for (int i = 0; i < 100000; ++i)
        blocks += u"begin ";
    return blocks + u"end.";
}

struct TNestingCase {
    const char* Name;
    String (*Make)(int depth); // a program nested `depth` deep
    String (*Open)();          // 100,000 levels opened
};

const TNestingCase kNestingCases[] = {{"Brackets", Brackets, OpenBrackets}, {"Blocks", NestedBlocks, OpenBlocks}};

class ILParserNesting : public ::testing::TestWithParam<TNestingCase> {};

// 100,000 open brackets or blocks end the compile with a message, not with the stack.
TEST_P(ILParserNesting, TooDeepIsRefused) {
    // ErrorPos must be filled even though the refusal comes from a limit rather than from an
    // unexpected token.
    const Compiled r = Compile(GetParam().Open());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrorMsg, u"Nesting too deep");
    EXPECT_FALSE(r.ErrorPos.empty());
}

// The deepest accepted nesting makes IL that reads back.
TEST_P(ILParserNesting, DeepestAcceptedReadsBack) {
    const TNestingCase& c = GetParam();
    // Bisection between a depth that compiles and one that does not. It narrows until the two are
    // adjacent, so lo ends as the deepest accepted depth after about 11 compiles.
    int lo = 1, hi = 2000; // lo compiles, hi does not
    ASSERT_TRUE(Compile(c.Make(lo)).Ok);
    ASSERT_FALSE(Compile(c.Make(hi)).Ok);
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (Compile(c.Make(mid)).Ok ? lo : hi) = mid;
    }
    EXPECT_GE(lo, 60); // real scripts nest far less
    const Compiled deepest = Compile(c.Make(lo));
    ASSERT_TRUE(deepest.Ok);
    // An empty XmlLint result is what the tests here take as a pass, so the deepest IL must
    // satisfy an outside checker as well as the engine's own reader.
    EXPECT_EQ(test::XmlLint(deepest.IL), "");
    TfsXMLDocument back;
    TMemoryStream stream;
    // The IL is written as raw bytes and the stream is rewound, so LoadFromStream reads it as it
    // would a saved file.
    stream.WriteBuffer(deepest.IL.data(), std::int64_t(deepest.IL.size()));
    stream.SetPosition(0);
    EXPECT_NO_THROW(back.LoadFromStream(stream));
    // One level deeper must fail with the depth message in particular, which shows that the
    // bisection stopped at the nesting limit and not at some other error.
    const Compiled deeper = Compile(c.Make(lo + 1));
    EXPECT_EQ(deeper.ErrorMsg, u"Nesting too deep");
}

INSTANTIATE_TEST_SUITE_P(Rows, ILParserNesting, ::testing::ValuesIn(kNestingCases), test::RowName());

// The DoveziVorude grammar is read from its XML resource. Besides being well-formed it must keep
// 40 keywords and 20 error messages, the last of which is the "'>' expected" that the
// UnclosedAngle row expects.
TEST(ILParser, GrammarLint) {
    const auto bytes = FindResource(u"DoveziVorude", u"XML");
    ASSERT_TRUE(bytes);
    const std::string xml(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    EXPECT_EQ(test::XmlLint(xml), "");

    TfsXMLDocument doc;
    test::LoadXml(doc, xml);
    TfsXMLItem* root = doc.Root();
    // Find gives an item's index, negative when the item is absent, as the checks for types and
    // program below rely on.
    TfsXMLItem* parser = root->Items(root->Find(u"parser"));
    TfsXMLItem* keywords = parser->Items(parser->Find(u"keywords"));
    TfsXMLItem* errors = parser->Items(parser->Find(u"errors"));
    EXPECT_EQ(keywords->Count(), 40);
    EXPECT_EQ(errors->Count(), 20);
    EXPECT_EQ(errors->Items(19)->GetProp(u"text"), u"'>' expected");
    EXPECT_GE(root->Find(u"types"), 0);
    EXPECT_GE(root->Find(u"program"), 0);

    // Checks each rule reference in the grammar against its rules and the errors list; the
    // BrokenTest grammar above shows what an unresolved reference does at compile time.
    test::ExpectGrammarRulesResolve(*root, *errors);
}

} // namespace
} // namespace vgl
