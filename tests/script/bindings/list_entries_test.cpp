// Lists hold objects that a script may free while an entry still refers to them: a TList's
// entries, a string list's objects, and the lists the host fills (a component's AllObjects). Each
// row frees an object a list holds, makes another of its class (which the allocator tends to place
// where the first one was) and reads the entry: it reads nil, the run goes on, and the object made
// later is never reached through the old entry.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TListEntryCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
    const char16_t* Logged;
};

// Each program stores `o` (a string list holding "mine"), frees it, makes `o2` holding "secret",
// then reads the entry: whether it reads nil, and what reaching through it gives.
const TListEntryCase kListEntryCases[] = {
    {"ListAddDoveziVorude", u"DoveziVorude",
     u"var l: TList; o, o2: TStringList; begin l := TList.Create; o := TStringList.Create; o.Add('mine'); "
     u"l.Add(o); o.Free; o2 := TStringList.Create; o2.Add('secret'); Log(l[0] = nil); "
     u"try Log(TStringList(l[0]).Strings[0]) except Log('no object') end; Log(l.Count); "
     u"Log(l.IndexOf(o2)); Log(l.IndexOf(nil)) end.",
     u"True no object 1 -1 0"},
    {"ListInsertReadByItems", u"DoveziVorude",
     u"var l: TList; o, o2: TStringList; begin l := TList.Create; l.Add(nil); o := TStringList.Create; "
     u"o.Add('mine'); l.Insert(0, o); o.Free; o2 := TStringList.Create; o2.Add('secret'); "
     u"Log(l.Items[0] = nil); try Log(TStringList(l.Items[0]).Strings[0]) except Log('no object') end end.",
     u"True no object"},
    {"ListItemsWritten", u"DoveziVorude",
     u"var l: TList; o, o2: TStringList; begin l := TList.Create; l.Add(nil); o := TStringList.Create; "
     u"o.Add('mine'); l.Items[0] := o; Log(TStringList(l[0]).Strings[0]); o.Free; o2 := TStringList.Create; "
     u"o2.Add('secret'); Log(l[0] = nil); l.Items[0] := o2; Log(TStringList(l[0]).Strings[0]) end.",
     u"mine True secret"},
    {"StringsAddObject", u"DoveziVorude",
     u"var sl, o, o2: TStringList; begin sl := TStringList.Create; o := TStringList.Create; o.Add('mine'); "
     u"sl.AddObject('a', o); o.Free; o2 := TStringList.Create; o2.Add('secret'); Log(sl.Objects[0] = nil); "
     u"try Log(TStringList(sl.Objects[0]).Strings[0]) except Log('no object') end; "
     u"Log(sl.IndexOfObject(o2)); Log(sl.IndexOfObject(nil)); Log(sl[0]) end.",
     u"True no object -1 0 a"},
    {"StringsInsertObject", u"DoveziVorude",
     u"var sl, o, o2: TStringList; begin sl := TStringList.Create; sl.Add('b'); o := TStringList.Create; "
     u"o.Add('mine'); sl.InsertObject(0, 'a', o); o.Free; o2 := TStringList.Create; o2.Add('secret'); "
     u"Log(sl.Objects[0] = nil); Log(sl.Objects[1] = nil) end.",
     u"True True"},
    {"StringsObjectsWritten", u"DoveziVorude",
     u"var sl, o, o2: TStringList; begin sl := TStringList.Create; sl.Add('a'); o := TStringList.Create; "
     u"o.Add('mine'); sl.Objects[0] := o; o.Free; o2 := TStringList.Create; o2.Add('secret'); "
     u"Log(sl.Objects[0] = nil); sl.Objects[0] := o2; Log(TStringList(sl.Objects[0]).Strings[0]) end.",
     u"True secret"},
    // The object made later goes into the same list: the stale line still reads nil, the new one
    // its object.
    {"StringsSameListAgain", u"DoveziVorude",
     u"var sl, o, o2: TStringList; begin sl := TStringList.Create; o := TStringList.Create; o.Add('mine'); "
     u"sl.AddObject('a', o); sl.AddObject('b', o); o.Free; o2 := TStringList.Create; o2.Add('secret'); "
     u"sl.AddObject('c', o2); Log(sl.Objects[0] = nil); Log(sl.Objects[1] = nil); "
     u"Log(TStringList(sl.Objects[2]).Strings[0]); Log(sl.IndexOfObject(o2)) end.",
     u"True True secret 2"},
    // A copy made while the object lives still knows it; a copy made after reads nil too.
    {"StringsCopiedByAssign", u"DoveziVorude",
     u"var sl, before, after, o, o2: TStringList; begin sl := TStringList.Create; o := TStringList.Create; "
     u"sl.AddObject('a', o); before := TStringList.Create; before.Assign(sl); o.Free; after := TStringList.Create; "
     u"after.Assign(sl); o2 := TStringList.Create; o2.Add('secret'); Log(before.Objects[0] = nil); "
     u"Log(after.Objects[0] = nil); Log(after[0]) end.",
     u"True True a"},
    {"ListDPlusPlus", u"D++Evuzez",
     u"{ TList l = new TList; TStringList o = new TStringList; o.Add(\"mine\"); l.Add(o); delete o; "
     u"TStringList o2 = new TStringList; o2.Add(\"secret\"); Log(l[0] == nil); "
     u"try { Log(TStringList(l[0]).Strings[0]); } except { Log(\"no object\"); } }",
     u"True no object"},
    {"StringsVadorAvarov", u"VadorAvarov",
     u"sl = new TStringList\r\no = new TStringList\r\no.Add(\"mine\")\r\nsl.AddObject(\"a\", o)\r\ndelete o\r\n"
     u"o2 = new TStringList\r\no2.Add(\"secret\")\r\nLog(sl.Objects[0] = nil)\r\nTry\r\n"
     u"Log(TStringList(sl.Objects[0]).Strings[0])\r\nCatch\r\nLog(\"no object\")\r\nEnd Try\r\n",
     u"True no object"},
    {"ListJScript", u"JScript",
     u"var l = new TList; l.Add(nil); var o = new TStringList; o.Add(\"mine\"); l.Items[0] = o; delete o; "
     u"var o2 = new TStringList; o2.Add(\"secret\"); Log(l.Items[0] == nil); "
     u"try { Log(TStringList(l.Items[0]).Strings[0]); } except { Log(\"no object\"); }",
     u"True no object"},
    {"StringsJScript", u"JScript",
     u"var sl = new TStringList; var o = new TStringList; o.Add(\"mine\"); sl.AddObject(\"a\", o); delete o; "
     u"var o2 = new TStringList; o2.Add(\"secret\"); Log(sl.Objects[0] == nil);",
     u"True"},
};

class ScriptListEntry : public ::testing::TestWithParam<TListEntryCase> {};

TEST_P(ScriptListEntry, ReadsNilOnceItsObjectIsFreed) {
    const TListEntryCase& c = GetParam();
    test::TScripted s;
    s.Script.SyntaxType = c.Language;
    EXPECT_EQ(s.Run(c.Source), "");
    EXPECT_EQ(s.Log(), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptListEntry, ::testing::ValuesIn(kListEntryCases), test::RowName());

// A move the list refuses, caught by the script: every line keeps its place and its object.
// Each program holds 'a', 'b', 'c' with objects holding 'A', 'B', 'C', tries the move, then logs
// the error and the list.
const TListEntryCase kRefusedMoveCases[] = {
    {"PastTheEnd", u"DoveziVorude",
     u"var sl, o: TStringList; i: Integer; begin sl := TStringList.Create; for i := 0 to 2 do begin "
     u"o := TStringList.Create; o.Add(Chr(65 + i)); sl.AddObject(Chr(97 + i), o) end; "
     u"try sl.Move(0, 3) except Log(ExceptionMessage) end; "
     u"for i := 0 to sl.Count - 1 do Log(sl[i] + TStringList(sl.Objects[i]).Strings[0]) end.",
     u"List index out of bounds (3) aA bB cC"},
    {"BelowZero", u"DoveziVorude",
     u"var sl, o: TStringList; i: Integer; begin sl := TStringList.Create; for i := 0 to 2 do begin "
     u"o := TStringList.Create; o.Add(Chr(65 + i)); sl.AddObject(Chr(97 + i), o) end; "
     u"try sl.Move(2, -1) except Log(ExceptionMessage) end; "
     u"for i := 0 to sl.Count - 1 do Log(sl[i] + TStringList(sl.Objects[i]).Strings[0]) end.",
     u"List index out of bounds (-1) aA bB cC"},
    {"FromPastTheEnd", u"D++Evuzez",
     u"{ TStringList sl = new TStringList; for (int i = 0; i < 3; i++) { TStringList o = new TStringList; "
     u"o.Add(Chr(65 + i)); sl.AddObject(Chr(97 + i), o); } try { sl.Move(3, 0); } except { Log(\"refused\"); } "
     u"for (int j = 0; j < sl.Count; j++) Log(sl[j] + TStringList(sl.Objects[j]).Strings[0]); }",
     u"refused aA bB cC"},
    {"BasicPastTheEnd", u"VadorAvarov",
     u"sl = new TStringList\r\nfor i = 0 to 2\r\no = new TStringList\r\no.Add(Chr(65 + i))\r\n"
     u"sl.AddObject(Chr(97 + i), o)\r\nnext\r\nTry\r\nsl.Move(1, 5)\r\nCatch\r\nLog(\"refused\")\r\nEnd Try\r\n"
     u"for i = 0 to sl.Count - 1\r\nLog(sl[i] + TStringList(sl.Objects[i]).Strings[0])\r\nnext\r\n",
     u"refused aA bB cC"},
    {"JScriptBelowZero", u"JScript",
     u"var sl = new TStringList; for (var i = 0; i < 3; i++) { var o = new TStringList; o.Add(Chr(65 + i)); "
     u"sl.AddObject(Chr(97 + i), o); } try { sl.Move(-1, 1); } except { Log(\"refused\"); } "
     u"for (var j = 0; j < sl.Count; j++) Log(sl[j] + TStringList(sl.Objects[j]).Strings[0]);",
     u"refused aA bB cC"},
};

class ScriptRefusedMove : public ::testing::TestWithParam<TListEntryCase> {};

TEST_P(ScriptRefusedMove, KeepsEveryLineAndObject) {
    const TListEntryCase& c = GetParam();
    test::TScripted s;
    s.Script.SyntaxType = c.Language;
    EXPECT_EQ(s.Run(c.Source), "");
    EXPECT_EQ(s.Log(), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptRefusedMove, ::testing::ValuesIn(kRefusedMoveCases), test::RowName());

// A report with Page1 and Memo1 on a band, for the scripts below.
struct TReportFixture {
    TReportFixture() {
        Report.EngineOptions()->SetSilentMode(true);
        auto* page = new TfrxReportPage(&Report);
        page->SetName(u"Page1");
        auto* band = new TfrxMasterData(page);
        band->SetName(u"MasterData1");
        band->SetBounds(0, 20, 300, 20);
        band->SetRowCount(1);
        auto* memo = new TfrxMemoView(band);
        memo->SetName(u"Memo1");
        memo->SetBounds(0, 0, 100, 20);
        Script.Script.AddObject(u"Report", &Report);
        Script.Script.AddObject(u"Page1", page);
    }
    test::TScripted Script; // first: it starts the libraries the report needs
    TfrxReport Report;
};

// The list the host fills keeps the memo the script made and freed: its entry reads nil, and the
// memo made later is not reached through it. Each program logs the list's count, the names it
// reaches, the entries that read nil and the count of the list read again.
const TListEntryCase kAllObjectsCases[] = {
    {"DoveziVorude", u"DoveziVorude",
     u"var m, m2: TfrxMemoView; all: TList; i, gone: Integer; begin "
     u"m := TfrxMemoView.Create(Page1); m.Name := 'Made'; all := Page1.AllObjects; "
     u"Log(all.Count); m.Free; m2 := TfrxMemoView.Create(Page1); m2.Name := 'Later'; "
     u"gone := 0; for i := 0 to all.Count - 1 do if all[i] = nil then gone := gone + 1 "
     u"else Log(TfrxComponent(all[i]).Name); Log(gone); Log(Page1.AllObjects.Count) end.",
     u"3 MasterData1 Memo1 1 3"},
    {"DPlusPlus", u"D++Evuzez",
     u"{ TfrxMemoView m = new TfrxMemoView(Page1); m.Name = \"Made\"; TList all = Page1.AllObjects; "
     u"Log(all.Count); delete m; TfrxMemoView m2 = new TfrxMemoView(Page1); m2.Name = \"Later\"; int gone = 0; "
     u"for (int i = 0; i < all.Count; i++) { if (all[i] == nil) gone++; else Log(TfrxComponent(all[i]).Name); } "
     u"Log(gone); Log(Page1.AllObjects.Count); }",
     u"3 MasterData1 Memo1 1 3"},
    {"VadorAvarov", u"VadorAvarov",
     u"m = new TfrxMemoView(Page1)\r\nm.Name = \"Made\"\r\nall = Page1.AllObjects\r\nLog(all.Count)\r\n"
     u"delete m\r\nm2 = new TfrxMemoView(Page1)\r\nm2.Name = \"Later\"\r\ngone = 0\r\n"
     u"for i = 0 to all.Count - 1\r\nIf all[i] = nil Then\r\ngone = gone + 1\r\nElse\r\n"
     u"Log(TfrxComponent(all[i]).Name)\r\nEnd If\r\nnext\r\nLog(gone)\r\nLog(Page1.AllObjects.Count)\r\n",
     u"3 MasterData1 Memo1 1 3"},
    {"JScript", u"JScript",
     u"var m = new TfrxMemoView(Page1); m.Name = \"Made\"; var all = Page1.AllObjects; Log(all.Count); "
     u"delete m; var m2 = new TfrxMemoView(Page1); m2.Name = \"Later\"; var gone = 0; "
     u"for (var i = 0; i < all.Count; i++) { if (all[i] == nil) gone++; else Log(TfrxComponent(all[i]).Name); } "
     u"Log(gone); Log(Page1.AllObjects.Count);",
     u"3 MasterData1 Memo1 1 3"},
};

class ScriptListEntryOfTheHostAllObjects : public ::testing::TestWithParam<TListEntryCase> {};

TEST_P(ScriptListEntryOfTheHostAllObjects, AfterTheScriptFreesItsMemo) {
    const TListEntryCase& c = GetParam();
    TReportFixture f;
    f.Script.Script.SyntaxType = c.Language;
    EXPECT_EQ(f.Script.Run(c.Source), "");
    EXPECT_EQ(f.Script.Log(), StringToUtf8(c.Logged));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptListEntryOfTheHostAllObjects, ::testing::ValuesIn(kAllObjectsCases),
                         test::RowName());

// A memo's lines are the report engine's own kind of string list.
TEST(ScriptListEntryOfTheHost, MemoLinesObjects) {
    TReportFixture f;
    EXPECT_EQ(
        f.Script.Run(u"var m: TfrxMemoView; o, o2: TStringList; begin m := TfrxMemoView(Report.FindObject('Memo1')); "
                     u"m.Lines.Text := 'a'; o := TStringList.Create; o.Add('mine'); m.Lines.Objects[0] := o; "
                     u"m.Lines.AddObject('b', o); o.Free; o2 := TStringList.Create; o2.Add('secret'); "
                     u"Log(m.Lines.Objects[0] = nil); Log(m.Lines.Objects[1] = nil); Log(m.Lines.Count) end."),
        "");
    EXPECT_EQ(f.Script.Log(), "True True 2");
}

// Preparing loads the template again: a report object a script's list held is gone.
TEST(ScriptListEntryOfTheHost, ReportObjectAcrossPrepareReport) {
    TReportFixture f;
    EXPECT_EQ(f.Script.Run(u"var l: TList; begin l := TList.Create; l.Add(Report.FindObject('Memo1')); "
                           u"Report.PrepareReport; Log(l[0] = nil); Log(Report.FindObject('Memo1') <> nil); "
                           u"Log(l.IndexOf(Report.FindObject('Memo1'))) end."),
              "");
    EXPECT_EQ(f.Script.Log(), "True True -1");
}

} // namespace
} // namespace vgl
