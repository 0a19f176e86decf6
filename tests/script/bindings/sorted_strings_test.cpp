// A script's sorted string list orders accented letters beside their base letters, ignoring case,
// and Find agrees with the order: the same in each language.

#include <gtest/gtest.h>

#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TSortedStringsCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    const char16_t* Logged;
};

// Each program sorts zeta, äb, Apfel, key, Öl, b and logs the list, then Find of a line in
// another case: whether it is found and where.
const TSortedStringsCase kSortedStringsCases[] = {
    {"SortedDoveziVorude", u"DoveziVorude",
     u"var l: TStringList; i: Integer; begin l := TStringList.Create; l.Sorted := True; "
     u"l.CommaText := 'zeta,\u00e4b,Apfel,key,\u00d6l,b'; Log(l.CommaText); Log(l.Find('\u00f6L', i)); Log(i); "
     u"l.Free end.",
     u"\u00e4b,Apfel,b,key,\u00d6l,zeta True 4"},
    {"SortDPlusPlus", u"D++Evuzez",
     u"{ TStringList l = new TStringList; int i; l.CommaText = \"zeta,\u00e4b,Apfel,key,\u00d6l,b\"; l.Sort; "
     u"Log(l.CommaText); l.Sorted = true; Log(l.Find(\"\u00c4B\", i)); Log(i); delete l; }",
     u"\u00e4b,Apfel,b,key,\u00d6l,zeta True 0"},
    {"SortedVadorAvarov", u"VadorAvarov",
     u"l = new TStringList\r\nl.Sorted = True\r\nl.Add(\"zeta\")\r\nl.Add(\"\u00e4b\")\r\nl.Add(\"Apfel\")\r\n"
     u"l.Add(\"key\")\r\nl.Add(\"\u00d6l\")\r\nl.Add(\"b\")\r\nLog(l.CommaText)\r\ni = 0\r\n"
     u"Log(l.Find(\"ob\", i))\r\nLog(i)\r\ndelete l\r\n",
     u"\u00e4b,Apfel,b,key,\u00d6l,zeta False 4"},
    {"SortedJScript", u"JScript",
     u"var l = new TStringList; l.Sorted = true; l.CommaText = \"zeta,\u00e4b,Apfel,key,\u00d6l,b\"; "
     u"Log(l.CommaText); var i = 0; Log(l.Find(\"APFEL\", i)); Log(i); Log(l.IndexOf(\"\u00d6L\")); delete l;",
     u"\u00e4b,Apfel,b,key,\u00d6l,zeta True 1 4"},
};

class ScriptSortedStrings : public ::testing::TestWithParam<TSortedStringsCase> {};

TEST_P(ScriptSortedStrings, InTheReadersOrder) {
    const TSortedStringsCase& c = GetParam();
    test::TScripted s;
    s.Script.SyntaxType = c.Language;
    EXPECT_EQ(s.Run(c.Source), "");
    EXPECT_EQ(s.Log(), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptSortedStrings, ::testing::ValuesIn(kSortedStringsCases), test::RowName());

} // namespace
} // namespace vgl
