// A member of a host object reached through nil (a variable never assigned, one set to nil, a
// typecast of nil) raises a script error the script's own try catches, whatever the member's kind
// and whichever the language: property read and written, published or handled by the bindings,
// indexed and default properties, methods, events, a form's components. Each row runs in a child
// process of its own, so that a row that ends the process fails alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "tests/script/bindings/scripted.h"

namespace vgl {
namespace {

// One member reached through nil. `Access` is a statement in DoveziVorude's spelling (":=",
// single quotes), `@` standing for the object.
struct TNilMember {
    const char* Kind;
    const char16_t* Class;
    const char16_t* Access;
    const char16_t* Member; // named by the error
};

const TNilMember kNilMembers[] = {
    {"PropertyRead", u"TStringList", u"Log(@.Count)", u"Count"},
    {"PropertyWrite", u"TStringList", u"@.Text := 'a'", u"Text"},
    {"OwnPropertyWrite", u"TStringList", u"@.Sorted := True", u"Sorted"},
    {"Method", u"TStringList", u"@.Add('a')", u"Add"},
    {"IndexedRead", u"TStringList", u"Log(@.Values['k'])", u"Values"},
    {"IndexedWrite", u"TStringList", u"@.Values['k'] := 'v'", u"Values"},
    {"DefaultRead", u"TStringList", u"Log(@[0])", u"Strings"},
    {"DefaultWrite", u"TStringList", u"@[0] := 'a'", u"Strings"},
    {"ListCount", u"TList", u"Log(@.Count)", u"Count"},
    {"StreamSize", u"TMemoryStream", u"Log(@.Size)", u"Size"},
    {"ReportVariables", u"TfrxReport", u"Log(@.Variables['a'])", u"Variables"},
    {"MemoText", u"TfrxMemoView", u"@.Text := 'a'", u"Text"},
    {"PublishedRead", u"TEdit", u"Log(@.Text)", u"Text"},
    {"PublishedWrite", u"TEdit", u"@.Text := 'a'", u"Text"},
    {"EventRead", u"TEdit", u"Log(@.OnClick)", u"OnClick"},
    {"EventWrite", u"TEdit", u"@.OnClick := 'P'", u"OnClick"},
};

struct TNilRow {
    std::string Name;
    String Language;
    String Source;
    String Logged;
};

String Replaced(String text, StringView from, StringView to) {
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The access in the other languages' spelling.
String CStyle(const String& access) {
    return Replaced(Replaced(access, u":=", u"="), u"'", u"\"");
}

// Each member in each language: a declared variable never assigned (JScript: a typecast of nil),
// the access in a try that logs the error's message, or "no error" after it.
std::vector<TNilRow> NilRows() {
    std::vector<TNilRow> rows;
    for (const TNilMember& m : kNilMembers) {
        const String cls = m.Class, access = m.Access;
        const String logged = u"Cannot reach " + String(m.Member) + u": the object is nil";
        rows.push_back({std::string(m.Kind) + "DoveziVorude", u"DoveziVorude",
                        u"var x: " + cls + u"; procedure P; begin end; begin try " + Replaced(access, u"@", u"x") +
                            u"; Log('no error') except Log(ExceptionMessage) end end.",
                        logged});
        rows.push_back({std::string(m.Kind) + "DPlusPlus", u"D++Evuzez",
                        cls + u" x; void P() { } { try { " + CStyle(Replaced(access, u"@", u"x")) +
                            u"; Log(\"no error\"); } except { Log(ExceptionMessage); } }",
                        logged});
        rows.push_back({std::string(m.Kind) + "VadorAvarov", u"VadorAvarov",
                        u"Dim x As " + cls + u"\r\nSub P\r\nEnd Sub\r\nTry\r\n" + CStyle(Replaced(access, u"@", u"x")) +
                            u"\r\nLog(\"no error\")\r\nCatch\r\nLog(ExceptionMessage)\r\nEnd Try\r\n",
                        logged});
        rows.push_back({std::string(m.Kind) + "JScript", u"JScript",
                        u"function P() { } try { " + CStyle(Replaced(access, u"@", cls + u"(nil)")) +
                            u"; Log(\"no error\"); } except { Log(ExceptionMessage); }",
                        logged});
    }
    // A typecast of nil in DoveziVorude; a Variant whose chain was resolved on an object and that
    // holds nil the next time round; a form's component.
    rows.push_back({"TypecastDoveziVorude", u"DoveziVorude",
                    u"begin try Log(TStringList(nil).Count) except Log(ExceptionMessage) end end.",
                    u"Cannot reach Count: the object is nil"});
    rows.push_back({"VariantSetToNil", u"DoveziVorude",
                    u"var v: Variant; i: Integer; begin v := TStringList.Create; for i := 0 to 1 do begin "
                    u"if i = 1 then v := nil; try Log(v.Count) except Log(ExceptionMessage) end end end.",
                    u"0 Cannot reach Count: the object is nil"});
    rows.push_back({"ComponentDoveziVorude", u"DoveziVorude",
                    u"var i: Integer; begin for i := 0 to 1 do begin if i = 1 then Report := nil; "
                    u"try Log(Report.Page1.Name) except Log(ExceptionMessage) end end end.",
                    u"Page1 Cannot reach Page1: the object is nil"});
    return rows;
}

class ScriptNilMember : public ::testing::TestWithParam<TNilRow> {};

// Runs the row's program and exits 0 when it logged what the row expects; what it logged goes to
// the error output, which the failure shows.
[[noreturn]] void RunAndExit(const TNilRow& row) {
    test::TScripted s;
    TfrxReport report;
    report.SetName(u"Report");
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    s.Script.AddComponent(&report); // the report as the script's variable Report, Page1 its component
    s.Script.SyntaxType = row.Language;
    const std::string result = s.Run(row.Source);
    std::fprintf(stderr, "result '%s' logged '%s' expected '%s'\n", result.c_str(), s.Log().c_str(),
                 StringToUtf8(row.Logged).c_str());
    std::fflush(stderr);
    std::_Exit(result.empty() && s.Log() == StringToUtf8(row.Logged) ? 0 : 1);
}

TEST_P(ScriptNilMember, RaisesAnErrorTheScriptCatches) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(GetParam()), testing::ExitedWithCode(0), "") << StringToUtf8(GetParam().Source);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptNilMember, ::testing::ValuesIn(NilRows()),
                         [](const testing::TestParamInfo<TNilRow>& info) { return info.param.Name; });

} // namespace
} // namespace vgl
