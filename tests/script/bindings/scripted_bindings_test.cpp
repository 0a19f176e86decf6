// The bindings as compiled scripts use them: constructors from class names, var arguments,
// ownership of what a script makes, and what the compiler refuses.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/post_processor.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {

namespace {

// The shared scripted fixture, with the compiler's answer alone as well.
struct Scripted : test::TScripted {
    std::string Compile(const String& source) {
        Script.Lines().SetText(source);
        return Script.Compile() ? std::string() : StringToUtf8(Script.ErrorMsg);
    }
};

struct TRuntimeClassCase {
    const char* Name;
    const char16_t* Source;
    const char16_t* Logged;
};

const TRuntimeClassCase kRuntimeClassCases[] = {
    {"StringListByClassName",
     u"var l: TStringList; i: Integer; begin l := TStringList.Create; Log(l.ClassName); Log(l.Sorted); "
     u"Log(l.Duplicates = dupIgnore); l.Sorted := True; l.Add('c'); l.Add('a'); i := -5; Log(l.Find('b', i)); "
     u"Log(i); Log(l[1]); l.Values['k'] := 'v'; Log(l.IndexOfName('k')); Log(l.Values['none'] = ''); l.Free end.",
     u"TStringList False True False 1 c 2 True"},
    {"PointerList",
     u"var l: TList; o: TObject; begin l := TList.Create; o := TObject.Create; Log(l.Add(o)); Log(l.Add(l)); "
     u"Log(l.Remove(TObject.Create)); Log(l.IndexOf(l)); Log(l.Count) end.",
     u"0 1 -1 1 2"},
    {"StreamsOneBytePerCharacter",
     u"var m, c: TMemoryStream; s: String; begin m := TMemoryStream.Create; Log(m.Write('ab\u00e9', 10)); "
     u"Log(m.Seek(0, soFromEnd)); c := TMemoryStream.Create; Log(c.CopyFrom(m, 0)); c.Position := 0; "
     u"Log(c.Read(s, 10)); Log(s); Log(c.Size) end.",
     u"3 3 3 3 ab\u00e9 3"},
    {"XmlItemGoesWithItsDocument",
     u"var d: TfsXMLDocument; i: TfsXMLItem; begin d := TfsXMLDocument.Create; d.Root.Name := 'r'; "
     u"i := TfsXMLItem.Create; i.Name := 'a'; i.Prop['k'] := 'v<'; i.Data := 7; d.Root.AddItem(i); "
     u"Log(d.Root.Count); Log(d.Root[0].Prop['k']); Log(i.Parent.Name); Log(d.Root.Find('A')); "
     u"Log(i.Data); Log(i.Root.Name); d.Free; try Log(i.Name) except Log('item gone') end end.",
     u"1 v< r 0 7 r item gone"},
    {"FreedObjectNoLongerConverts",
     u"var l: TStringList; begin l := TStringList.Create; l.Free; try l.Add('x') except Log('freed') end end.",
     u"freed"},
    {"TypecastDoesNotReachOtherHandler",
     u"var l: TStringList; begin l := TStringList.Create; try TfrxReport(l).Calc('1') except "
     u"Log(ExceptionMessage) end end.",
     u"Invalid class typecast"},
};

class ScriptedRuntimeClass : public ::testing::TestWithParam<TRuntimeClassCase> {};

TEST_P(ScriptedRuntimeClass, RunsFromAScript) {
    const TRuntimeClassCase& c = GetParam();
    Scripted s;
    EXPECT_EQ(s.Run(c.Source), "");
    EXPECT_EQ(StringToUtf8(s.Logged), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptedRuntimeClass, ::testing::ValuesIn(kRuntimeClassCases), test::RowName());

} // namespace

TEST(ScriptedBindings, ReadOnlyIndexedPropertiesAreRefusedByTheCompiler) {
    // The prepared pages' Page and the style list's Items have no write; a list's Items has.
    for (const char16_t* source :
         {u"var p: TfrxPreviewPages; begin p.Page[0] := nil end.", u"var s: TfrxStyles; begin s.Items[0] := nil end.",
          u"var s: TfrxStyles; begin s[0] := nil end."}) {
        Scripted s;
        EXPECT_EQ(s.Compile(source), "Left side cannot be assigned to") << StringToUtf8(source);
    }
    Scripted s;
    EXPECT_EQ(s.Compile(u"var l: TList; begin l[0] := nil; l.Items[0] := nil end."), "");
}

// Page1 of a silent report with one band, MasterData1, of `rows` rows.
TfrxMasterData* MasterDataOf(TfrxReport& report, int rows) {
    report.EngineOptions()->SetSilentMode(true);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* band = new TfrxMasterData(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 20, 300, 20);
    band->SetRowCount(rows);
    return band;
}

// A report variable reads back as its text, whatever the kind it was set with; the list keeps the
// value as set, and a name without an entry reads Null. A counter kept in a variable still counts:
// its text and a number add as numbers.
TEST(ScriptedBindings, ReportVariablesReadAsText) {
    Scripted s;
    TfrxReport report;
    s.Script.AddObject(u"Report", &report);
    EXPECT_EQ(s.Run(u"begin Report.Variables['a'] := 5; Log(Report.Variables['a'] + '!'); "
                    u"Report.Variables['f'] := 2.5; Log(Report.Variables['f'] + '!'); "
                    u"Report.Variables['b'] := True; Log(Report.Variables['b'] + '!'); "
                    u"Report.Variables['n'] := Null; Log(Report.Variables['n'] + '!'); "
                    u"Log(VarType(Report.Variables['none']) = varNull); "
                    u"Report.Variables['c'] := 0; Report.Variables['c'] := Report.Variables['c'] + 1; "
                    u"Report.Variables['c'] := Report.Variables['c'] + 1; Log(Report.Variables['c']) end."),
              "");
    EXPECT_EQ(StringToUtf8(s.Logged), "5! 2.5! True! ! True 2");
    EXPECT_EQ(report.Variables().GetVariable(u"a").VType(), varInteger);
}

// After the run the engine's page is gone with the template the report loaded again: a script's
// page break is refused with the operation's name and nothing is added to the prepared pages.
TEST(ScriptedBindings, PageBreaksAfterTheRunAreRefused) {
    Scripted s;
    TfrxReport report;
    MasterDataOf(report, 2);
    ASSERT_TRUE(report.PrepareReport()) << StringToUtf8(report.Errors().Text());
    const int pages = report.PreviewPages()->Count();
    s.Script.AddObject(u"Engine", report.Engine());
    EXPECT_EQ(s.Run(u"begin try Engine.NewPage except Log(ExceptionMessage) end; "
                    u"try Engine.NewColumn except Log(ExceptionMessage) end end."),
              "");
    EXPECT_EQ(StringToUtf8(s.Logged), "Engine.NewPage is only possible while a report is being prepared "
                                      "Engine.NewColumn is only possible while a report is being prepared");
    EXPECT_EQ(report.PreviewPages()->Count(), pages);
}

// A script reads a memo's values through the engine's post-processor, and asks for repeats of
// every band to be stored anew.
TEST(ScriptedBindings, ThePostProcessorFromAScript) {
    Scripted s;
    TfrxReport report;
    TfrxMasterData* band = MasterDataOf(report, 3);
    auto* memo = new TfrxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(0, 0, 100, 20);
    memo->SetText(u"row [Line#]");
    memo->SetDuplicates(dmHide);
    ASSERT_TRUE(report.PrepareReport()) << StringToUtf8(report.Errors().Text());
    TfrxPostProcessor& pp = *report.PreviewPages()->PostProcessor();
    ASSERT_EQ(pp.Macroses().Count(), 1);
    auto* macro = static_cast<TfrxMacrosItem*>(pp.Macroses().GetObject(0));
    EXPECT_FALSE(macro->NeedReset());
    s.Script.AddObject(u"Engine", report.Engine());
    EXPECT_EQ(s.Run(u"var l: TWideStrings; begin l := Engine.GetPostProcessor.GetMacroList('memo1'); "
                    u"Log(l.Count); Log(l.Strings[2]); Engine.GetPostProcessor.ResetDuplicates end."),
              "");
    EXPECT_EQ(StringToUtf8(s.Logged), "3 row 3");
    EXPECT_TRUE(macro->NeedReset());
}

} // namespace vgl
