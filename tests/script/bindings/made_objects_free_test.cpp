// Objects a script made are the script's to free, whatever holds them: a report object made in a
// page the script made (which gives it no owner), or in a band of the host's report. Each program
// frees a made object (it leaves its parent's list), frees a parent before its children (their
// handles read as freed, and freeing them again raises instead of freeing twice), and tries to free
// an object the host made, which stays refused.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// A host report with an empty page, and a page of no report that holds a memo the host made.
struct TMadeObjectsFixture {
    TMadeObjectsFixture() {
        Report.EngineOptions()->SetSilentMode(true);
        auto* page = new TfrxReportPage(&Report);
        page->SetName(u"Page1");
        auto* memo = new TfrxMemoView(&Loose);
        memo->SetName(u"LooseMemo");
        Script.Script.AddObject(u"Page1", page);
        Script.Script.AddObject(u"LooseMemo", memo);
    }
    test::TScripted Script; // first: it starts the libraries the report needs
    TfrxReport Report;
    TfrxReportPage Loose{nullptr};
};

struct TMadeObjectsCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source;
};

// Every program logs the same.
constexpr const char* kMadeObjectsLogged =
    "2 1 Variant refers to a freed object 0 Variant refers to a freed object 0 "
    "Cannot free TfrxMemoView: the script did not create it and no owner holds it";

const TMadeObjectsCase kMadeObjectsCases[] = {
    {"DoveziVorude", u"DoveziVorude",
     u"var p: TfrxReportPage; m, m2: TfrxMemoView; b: TfrxMasterData; begin "
     u"p := TfrxReportPage.Create(nil); m := TfrxMemoView.Create(p); m2 := TfrxMemoView.Create(p); "
     u"Log(p.Objects.Count); m.Free; Log(p.Objects.Count); p.Free; "
     u"try m2.Free except Log(ExceptionMessage) end; "
     u"b := TfrxMasterData.Create(Page1); m := TfrxMemoView.Create(b); m.Free; Log(b.Objects.Count); "
     u"m := TfrxMemoView.Create(b); b.Free; try Log(m.Name) except Log(ExceptionMessage) end; "
     u"Log(Page1.Objects.Count); try LooseMemo.Free except Log(ExceptionMessage) end end."},
    {"DPlusPlus", u"D++Evuzez",
     u"{ TfrxReportPage p = new TfrxReportPage(nil); TfrxMemoView m = new TfrxMemoView(p); "
     u"TfrxMemoView m2 = new TfrxMemoView(p); Log(p.Objects.Count); delete m; Log(p.Objects.Count); delete p; "
     u"try { delete m2; } except { Log(ExceptionMessage); } "
     u"TfrxMasterData b = new TfrxMasterData(Page1); m = new TfrxMemoView(b); delete m; Log(b.Objects.Count); "
     u"m = new TfrxMemoView(b); delete b; try { Log(m.Name); } except { Log(ExceptionMessage); } "
     u"Log(Page1.Objects.Count); try { LooseMemo.Free; } except { Log(ExceptionMessage); } }"},
    {"VadorAvarov", u"VadorAvarov",
     u"p = new TfrxReportPage(nil)\r\nm = new TfrxMemoView(p)\r\nm2 = new TfrxMemoView(p)\r\n"
     u"Log(p.Objects.Count)\r\ndelete m\r\nLog(p.Objects.Count)\r\ndelete p\r\n"
     u"Try\r\ndelete m2\r\nCatch\r\nLog(ExceptionMessage)\r\nEnd Try\r\n"
     u"b = new TfrxMasterData(Page1)\r\nm = new TfrxMemoView(b)\r\ndelete m\r\nLog(b.Objects.Count)\r\n"
     u"m = new TfrxMemoView(b)\r\ndelete b\r\nTry\r\nLog(m.Name)\r\nCatch\r\nLog(ExceptionMessage)\r\nEnd Try\r\n"
     u"Log(Page1.Objects.Count)\r\nTry\r\nLooseMemo.Free\r\nCatch\r\nLog(ExceptionMessage)\r\nEnd Try\r\n"},
    {"JScript", u"JScript",
     u"var p = new TfrxReportPage(nil); var m = new TfrxMemoView(p); var m2 = new TfrxMemoView(p); "
     u"Log(p.Objects.Count); delete m; Log(p.Objects.Count); delete p; "
     u"try { delete m2; } except { Log(ExceptionMessage); } "
     u"var b = new TfrxMasterData(Page1); m = new TfrxMemoView(b); delete m; Log(b.Objects.Count); "
     u"m = new TfrxMemoView(b); delete b; try { Log(m.Name); } except { Log(ExceptionMessage); } "
     u"Log(Page1.Objects.Count); try { LooseMemo.Free; } except { Log(ExceptionMessage); }"},
};

class ScriptFreesWhatItMade : public ::testing::TestWithParam<TMadeObjectsCase> {};

TEST_P(ScriptFreesWhatItMade, WhateverHoldsIt) {
    const TMadeObjectsCase& c = GetParam();
    TMadeObjectsFixture f;
    f.Script.Script.SyntaxType = c.Language;
    EXPECT_EQ(f.Script.Run(c.Source), "");
    EXPECT_EQ(f.Script.Log(), kMadeObjectsLogged);
    // The host's objects are as they were; the report lists nothing the script made.
    EXPECT_EQ(f.Report.ComponentCount(), 1);
    EXPECT_EQ(f.Loose.Objects().Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptFreesWhatItMade, ::testing::ValuesIn(kMadeObjectsCases), test::RowName());

} // namespace
} // namespace vgl
