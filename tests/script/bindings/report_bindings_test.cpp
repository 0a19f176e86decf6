/*
 * Exercises the script bindings that expose report objects to scripts, covering class and function
 * registration, constants, member calls on host objects, file loading, threading, data sets,
 * preview pages and styles. Most tests build a bound script through BoundReport and reach a class
 * member by name with Call, Member or Function. Other tests work through the script a TfrxReport
 * owns: they look up a member helper, set its ParentValue and Prog, then call GetValue. Tests that
 * use report scripts call StartBindingLibraries first so the binding modules are registered before
 * any report is made.
 */
#include "script/bindings/report_bindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/controls/controls.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/list.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/wide_strings.h"
#include "report/model/bands.h"
#include "report/model/barcode_view.h"
#include "report/model/data_set.h"
#include "report/model/dialog_controls.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/engine.h"
#include "report/model/fills.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "report/model/styles.h"
#include "script/bindings/barcode_bindings.h"
#include "script/bindings/bindings.h"
#include "script/bindings/classes_bindings.h"
#include "script/bindings/dialogs_bindings.h"
#include "script/bindings/form_control_bindings.h"
#include "script/bindings/forms_bindings.h"
#include "script/bindings/graphics_bindings.h"
#include "script/bindings/ini_bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"
#include "tests/report/model/service_doubles.h"
#include "tests/script/bindings/scripted.h"
#include "tests/script/bindings/support/bound_script.h"

namespace vgl {

namespace {

using test::StartBindingLibraries;

// Script fixture whose base is built with StartBindingLibraries, so every binding module is loaded
// before a test reads its Script, Member, Call or Function.
struct BoundReport : test::TBoundScript {
    BoundReport() : TBoundScript(StartBindingLibraries) {}
};

} // namespace

TEST(ReportBindings, ContentsTreeIsWellFormedAndListsTheBindings) {
    BoundReport b;
    // The contents tree is XML text, and each expected declaration is checked as a plain substring
    // of it.
    const std::string xml = test::ContentsTreeXml(b.Script);
    for (const char* expected :
         {"TStringList = class(TStrings)", "TfrxReport = class(TfrxComponent)", "TfsXMLItem = class(TObject)",
          "TfsXMLDocument = class(TObject)", "TfrxCustomPreview = class(TCustomControl)",
          "TfrxPreviewPages = class(TfrxCustomPreviewPages)", "TfrxStyles = class(TCollection)",
          "TfrxEngine = class(TfrxCustomEngine)", "TfrxOutline = class(TfrxCustomOutline)",
          "TfrxCustomDBDataSet = class(TfrxDataSet)", "function GetPostProcessor: TfrxPostProcessor",
          "property Styles: TfrxStyles", "function Calc(const Expr: String): Variant",
          "function DayOf(Date: TDateTime): Integer", "function SUM(Band: TfrxComponent): Variant",
          "function MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected;
    // DayOf, MonthOf and YearOf sit under ctDate, both forms of the aggregates under ctAggregate.
    auto group = [&xml](const std::string& category) {
        // The tag is searched with a trailing space so that only an opening element of this
        // category matches.
        const size_t open = xml.find("<" + category + " ");
        // The closing tag is searched from the opening one, so the slice holds only that
        // category's entries. If open is npos, this search also gives npos.
        const size_t close = xml.find("</" + category + ">", open);
        // A missing category yields an empty string, so every membership check below fails for it
        // instead of reading past the XML.
        return open == std::string::npos || close == std::string::npos ? std::string() : xml.substr(open, close - open);
    };
    const std::string date = group("ctDate"), aggregate = group("ctAggregate");
    for (const char* f : {"function DayOf(", "function MonthOf(", "function YearOf("})
        EXPECT_NE(date.find(f), std::string::npos) << f;
    // Both the Expr and Band overloads of SUM, AVG, MIN and MAX must sit in the aggregate group,
    // while COUNT is only checked by name.
    for (const char* f : {"function SUM(Expr", "function SUM(Band: TfrxComponent)", "function AVG(Expr",
                          "function AVG(Band: TfrxComponent)", "function MIN(Expr", "function MIN(Band: TfrxComponent)",
                          "function MAX(Expr", "function MAX(Band: TfrxComponent)", "function COUNT("})
        EXPECT_NE(aggregate.find(f), std::string::npos) << f;
}

TEST(ReportBindings, ConstantsAndEnumerationValues) {
    BoundReport b;
    EXPECT_DOUBLE_EQ(b.Script.GetVariables(u"fr1cm").AsExtended(), 37.7953);
    const Variant in = b.Script.GetVariables(u"fr1in");
    EXPECT_EQ(in.VType(), varInteger);
    EXPECT_EQ(in.AsInteger(), 96);
    EXPECT_EQ(b.Script.GetVariables(u"fr1CharY").VType(), varInteger);
    // The declared type name is Extended even though the stored variant, checked above, is an
    // integer.
    EXPECT_EQ(b.Script.FindLocal(u"fr1in")->TypeName, u"Extended");
    EXPECT_EQ(b.Script.GetVariables(u"fr01in").VType(), varDouble);
    EXPECT_EQ(b.Script.GetVariables(u"clTransparent"), Variant(536870911));
    EXPECT_EQ(b.Script.GetVariables(u"baClient").AsInteger(), 6);
    // Requires the two frame flags to add up to 5, the raw set value the next test writes into
    // Typ.
    EXPECT_EQ(b.Script.GetVariables(u"ftLeft").AsInteger() + b.Script.GetVariables(u"ftTop").AsInteger(), 5);
    EXPECT_EQ(b.Script.GetVariables(u"pbInplaceEdit").AsInteger(), 1 << 18);
    EXPECT_EQ(b.Script.GetVariables(u"bcCode128").AsInteger(), 6);
    EXPECT_EQ(b.Script.GetVariables(u"bcCode128C").AsInteger(), 9);
    EXPECT_EQ(b.Script.GetVariables(u"bcDeutsche_Post_Leitcode").AsInteger(), 31);
    // The barcode view's class is registered under TfrxView, which a script sees as its ancestor.
    EXPECT_EQ(b.Script.FindClass(u"TfrxBarCodeView")->Ancestor(), u"TfrxView");
}

TEST(ReportBindings, EnumerationAndSetValuesReachPublishedProperties) {
    BoundReport b;
    TfrxShapeView shape(nullptr);
    // A script constant read as a variant is written through the published property and comes out
    // as the native enumeration value.
    b.Member(u"TfrxShapeView", u"Align", Variant::FromObject(&shape))->SetValue(b.Script.GetVariables(u"baClient"));
    EXPECT_EQ(shape.GetAlign(), baClient);
    // Writing 5 sets exactly ftLeft and ftTop, per the sum checked earlier, and the checks below
    // confirm ftRight stays clear.
    b.Member(u"TfrxFrame", u"Typ", Variant::FromObject(shape.Frame()))->SetValue(5);
    EXPECT_TRUE(shape.Frame()->Typ().Contains(ftLeft));
    EXPECT_TRUE(shape.Frame()->Typ().Contains(ftTop));
    EXPECT_FALSE(shape.Frame()->Typ().Contains(ftRight));
    TfrxBarCodeView barcode(nullptr);
    b.Member(u"TfrxBarCodeView", u"BarType", Variant::FromObject(&barcode))
        ->SetValue(b.Script.GetVariables(u"bcCode128"));
    EXPECT_EQ(barcode.BarType(), bcCode128);
}

TEST(ReportBindings, GlobalFunctions) {
    BoundReport b;
    // For 5 March 2024 the three date functions must give 5, 3 and 2024.
    const Variant date = Variant::FromDate(EncodeDate(2024, 3, 5));
    EXPECT_EQ(b.Function(u"DayOf", {date}).AsInteger(), 5);
    EXPECT_EQ(b.Function(u"MonthOf", {date}).AsInteger(), 3);
    EXPECT_EQ(b.Function(u"YearOf", {date}).AsInteger(), 2024);
}

// Outside a report's preparation (no macro versions registered): IIF gives the value it chose, and
// an aggregate, which only a report can compute, raises rather than give 0.
TEST(ReportBindings, IIFAndTheAggregatesOutsideAReport) {
    BoundReport b;
    EXPECT_EQ(b.Function(u"IIF", {true, 1, 2}), Variant(1));
    // The branch not taken may have another type, because IIF returns the chosen value unchanged.
    EXPECT_EQ(b.Function(u"IIF", {false, 1, String(u"two")}), Variant(String(u"two")));
    for (const char16_t* aggregate : {u"SUM", u"AVG", u"MIN", u"MAX", u"COUNT"}) {
        SCOPED_TRACE(StringToUtf8(aggregate));
        try {
            // Reaching the next line means the aggregate returned a value instead of raising,
            // which is a failure.
            b.Function(aggregate, {1});
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), String(aggregate) + u" can only be used in a report's expressions while the "
                                                       u"report is prepared");
        }
    }
    // The same through a compiled script: the error is one its handler catches.
    test::TScripted s;
    // IIF picks 'no' because 1 > 2 is false. The COUNT inside try is caught and logs 'raised'. The
    // final bare COUNT is outside any handler, so Run returns its message with a "run: " prefix.
    EXPECT_EQ(s.Run(u"begin Log(IIF(1 > 2, 'yes', 'no')); try Log(COUNT(0, 0)) except Log('raised') end; "
                    u"Log(COUNT) end."),
              "run: COUNT can only be used in a report's expressions while the report is prepared");
    // Log entries are joined by a space, and nothing from the last COUNT reaches the log.
    EXPECT_EQ(s.Log(), "no raised");
}

TEST(ReportBindings, WideStringsCreateAWideStringList) {
    BoundReport b;
    TfsClassVariable* cls = b.Script.FindClass(u"TWideStrings");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->Ancestor(), u"TPersistent");
    // Create is called on the class value itself, as a script's TWideStrings.Create would be.
    const Variant list = b.Call(u"TWideStrings", u"Create", cls->GetValue());
    // The class name is TWideStringList, not TWideStrings, so Create makes the concrete list type.
    EXPECT_EQ(b.Call(u"TWideStrings", u"ClassName", list), Variant(u"TWideStringList"));
    // Add returns the new line's index, and a non-ASCII character must come back unchanged from
    // Strings.
    EXPECT_EQ(b.Call(u"TWideStrings", u"Add", list, {String(u"\u0416x")}), Variant(0));
    EXPECT_EQ(b.Call(u"TWideStrings", u"Strings", list, {0}), Variant(String(u"\u0416x")));
    EXPECT_EQ(b.Call(u"TWideStrings", u"Count", list), Variant(1));
    // A memo's line list is a TWideStrings to scripts.
    TfrxWideStrings lines;
    // Checks the memo line type against TWideStrings class info, so the bindings for TWideStrings
    // apply to it.
    EXPECT_TRUE(lines.InheritsFrom(&TWideStrings::StaticClassInfo()));
}

TEST(ReportBindings, FillCastsAndComponentLists) {
    BoundReport b;
    TfrxShapeView shape(nullptr);
    const Variant fill = Variant::FromObject(shape.Fill());
    // A fresh shape's fill casts to a brush fill and gives back the same object.
    EXPECT_EQ(b.Call(u"TfrxCustomFill", u"AsBrushFill", fill).AsObject(), shape.Fill());
    // Casting the same fill to the glass type is refused with EInvalidCast.
    EXPECT_THROW(b.Call(u"TfrxCustomFill", u"AsGlassFill", fill), EInvalidCast);

    TfrxPage page(nullptr);
    auto* first = new TfrxShapeView(&page);
    first->SetParent(&page);
    const Variant v = Variant::FromObject(&page);
    // AllObjects hands back a list object, read here through a native TList cast.
    const Variant all1 = b.Call(u"TfrxPage", u"AllObjects", v);
    EXPECT_EQ(static_cast<TList*>(all1.AsObject())->Count(), 1);
    auto* second = new TfrxShapeView(&page);
    // The second shape's parent is the first shape, not the page, so it is nested one level down.
    second->SetParent(first);
    const Variant all2 = b.Call(u"TfrxPage", u"AllObjects", v);
    // The second call returns the same list object as the first one, with its contents brought up
    // to date.
    EXPECT_EQ(all1.AsObject(), all2.AsObject());
    // The count of 2 includes the nested shape, so AllObjects walks all descendants.
    EXPECT_EQ(static_cast<TList*>(all2.AsObject())->Count(), 2);
    // Objects lists only the direct children, so the nested shape is left out.
    EXPECT_EQ(static_cast<TList*>(b.Call(u"TfrxPage", u"Objects", v).AsObject())->Count(), 1);
    // Page climbs from the nested shape through its parent to the page.
    EXPECT_EQ(b.Call(u"TfrxShapeView", u"Page", Variant::FromObject(second)).AsObject(), &page);
    // FindObject with an unknown name gives 0, a nil object, rather than raising.
    EXPECT_EQ(b.Call(u"TfrxShapeView", u"FindObject", v, {u"nothing"}), Variant(0));
}

TEST(ReportBindings, ComponentMembers) {
    BoundReport b;
    TfrxPage page(nullptr);
    auto* view = new TfrxShapeView(&page);
    const Variant v = Variant::FromObject(view);
    // SetBounds takes left, top, width and height. A fractional left must survive the call
    // unrounded.
    b.Call(u"TfrxShapeView", u"SetBounds", v, {10.5, 20, 30, 40});
    EXPECT_DOUBLE_EQ(double(view->Left()), 10.5);
    EXPECT_DOUBLE_EQ(double(view->Height()), 40);
    b.Member(u"TfrxShapeView", u"Parent", v)->SetValue(Variant::FromObject(&page));
    EXPECT_EQ(view->Parent(), &page);
    // AbsLeft adds the parent page's left to the view's own left of 10.5.
    EXPECT_DOUBLE_EQ(b.Call(u"TfrxShapeView", u"AbsLeft", v).AsExtended(), double(page.Left()) + 10.5);
    b.Member(u"TfrxShapeView", u"TagStr", v)->SetValue(u"tag");
    EXPECT_EQ(b.Call(u"TfrxShapeView", u"TagStr", v), Variant(u"tag"));
    TStringList notAComponent;
    // The Parent setter checks the assigned object's class and rejects a non-component with
    // EInvalidCast.
    EXPECT_THROW(b.Member(u"TfrxShapeView", u"Parent", v)->SetValue(Variant::FromObject(&notAComponent)), EInvalidCast);
}

TEST(ReportBindings, ShowReportFromItsOwnScriptRebuildsThePreview) {
    StartBindingLibraries();
    test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    test::TPreviewDouble preview(nullptr);
    report.SetPreview(&preview);
    // The preview's init count is taken after SetPreview, so the check below isolates what
    // ShowReport itself does.
    const int inits = preview.Inits;
    TfsScript& s = report.Script();
    // The helper is called directly: ParentValue names the report it acts on and Prog names the
    // running script, and both must be set before GetValue.
    TfsCustomHelper* show = s.FindClass(u"TfrxReport")->Find(u"ShowReport");
    show->ParentValue = Variant::FromObject(&report);
    show->Prog = &s;
    // ShowReport called from the report's own script must refresh the preview once without running
    // another init.
    show->GetValue();
    EXPECT_EQ(preview.Refreshes, 1);
    EXPECT_EQ(preview.Inits, inits);
    TfsCustomHelper* get = s.FindClass(u"TfrxReport")->Find(u"GetDataset");
    get->ParentValue = Variant::FromObject(&report);
    get->Prog = &s;
    // Parameter 0 of GetDataset is the data set name. An unknown name gives 0.
    get->GetParam(0)->SetValue(u"nothing");
    EXPECT_EQ(get->GetValue(), Variant(0));
    // The preview is declared after the report, so it is destroyed first. Detaching it here keeps
    // the report from pointing at a dead preview.
    report.SetPreview(nullptr);
}

TEST(ReportBindings, ReportFilesLoadAndSave) {
    StartBindingLibraries();
    test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    TfsScript& s = report.Script();
    // Runs a one-parameter file member of the report through its helper and returns its result.
    auto call = [&](const char16_t* member, const String& file) {
        TfsCustomHelper* h = s.FindClass(u"TfrxReport")->Find(member);
        h->ParentValue = Variant::FromObject(&report);
        h->Prog = &s;
        h->GetParam(0)->SetValue(file);
        return h->GetValue();
    };
    // A file in a missing directory makes LoadFromFile return false instead of raising.
    EXPECT_EQ(call(u"LoadFromFile", u"/tmp/vgl_no_such_dir/missing.fr3"), Variant(false));
    // The process id in the name keeps runs of the test in parallel processes from sharing the
    // file.
    const String path = u"/tmp/vgl_bindings_report_" + IntToStr(int(::getpid())) + u".fr3";
    report.ScriptText().SetText(u"begin\r\nend.");
    call(u"SaveToFile", path);
    // The script text is cleared so that the two lines checked after loading can only come from
    // the file.
    report.ScriptText().Clear();
    EXPECT_EQ(call(u"LoadFromFile", path), Variant(true));
    // The CRLF-separated text saved above loads back as two lines, "begin" and "end.".
    EXPECT_EQ(report.ScriptText().Count(), 2);
    std::remove(StringToUtf8(path).c_str());
}

TEST(ReportBindings, MemoTextAndLines) {
    BoundReport b;
    TfrxMemoView memo(nullptr);
    const Variant v = Variant::FromObject(&memo);
    // Setting Text splits on CRLF into lines.
    b.Member(u"TfrxMemoView", u"Text", v)->SetValue(u"one\r\ntwo");
    EXPECT_EQ(memo.Lines().Count(), 2);
    const Variant lines = b.Call(u"TfrxMemoView", u"Lines", v);
    EXPECT_EQ(lines.AsObject(), &memo.Lines());
    EXPECT_EQ(b.Call(u"TWideStrings", u"Strings", lines, {1}), Variant(u"two"));
    // The memo's own list is the host's: a script cannot free it.
    EXPECT_ANY_THROW(b.Call(u"TWideStrings", u"Free", lines));
    TStringList other;
    other.SetCommaText(u"a,b,c");
    // Assigning another list to Lines copies its strings into the memo's existing list.
    b.Member(u"TfrxMemoView", u"Lines", v)->SetValue(Variant::FromObject(&other));
    EXPECT_EQ(memo.Lines().Count(), 3);
    // The list object itself is unchanged after the assignment, so references a script already
    // holds stay valid.
    EXPECT_EQ(&memo.Lines(), lines.AsObject());
    EXPECT_EQ(b.Script.FindClass(u"TfrxMasterData")->Ancestor(), u"TfrxDataBand");
    EXPECT_EQ(b.Script.FindClass(u"TfrxOverlay")->Ancestor(), u"TfrxBand");
}

// Dialog controls over a button (a window control) and a label (not one).
class TfrxFocusButtonControl : public TfrxDialogControl {
    VGL_CLASS(TfrxFocusButtonControl, TfrxDialogControl)
    explicit TfrxFocusButtonControl(TComponent* owner) : TfrxDialogControl(owner) {
        // The button is the wrapped control, so this dialog control wraps a window control that
        // can take focus.
        InitControl(std::make_unique<TButton>(nullptr));
    }
};
VGL_DEFINE_CLASS(TfrxFocusButtonControl) {}

class TfrxFocusLabelControl : public TfrxDialogControl {
    VGL_CLASS(TfrxFocusLabelControl, TfrxDialogControl)
    explicit TfrxFocusLabelControl(TComponent* owner) : TfrxDialogControl(owner) {
        // The label is the wrapped control. It is not a window control, so SetFocus on it must not
        // move the focus.
        InitControl(std::make_unique<TLabel>(nullptr));
    }
};
VGL_DEFINE_CLASS(TfrxFocusLabelControl) {}

TEST(ReportBindings, ADialogControlTakesTheFocus) {
    test::TScripted s;
    TfrxDialogPage page(nullptr);
    const auto add = [&page](TfrxDialogControl* control, const String& name) {
        control->SetName(name);
        control->SetParent(&page);
        return control;
    };
    TfrxDialogControl* first = add(new TfrxFocusButtonControl(&page), u"Button1");
    TfrxDialogControl* second = add(new TfrxFocusButtonControl(&page), u"Button2");
    TfrxDialogControl* label = add(new TfrxFocusLabelControl(&page), u"Label1");
    for (TfrxDialogControl* control : {first, second, label})
        s.Script.AddVariable(control->Name(), u"TfrxDialogControl", Variant::FromObject(control));
    // The form is shown so that its active control can change at all.
    page.Form()->Show();
    // Hides the form at scope end. Being declared after the page, it runs before the page is
    // destroyed.
    const TScopeExit hide([&page] { page.Form()->Hide(); });
    EXPECT_EQ(s.Run(u"begin Button2.SetFocus; end."), "");
    EXPECT_EQ(page.Form()->ActiveControl(), second->Control());
    EXPECT_EQ(s.Run(u"begin Button1.SetFocus; Label1.SetFocus; end."), "");
    // After Button1 takes the focus, the label's SetFocus has no effect, so Button1 stays active.
    EXPECT_EQ(page.Form()->ActiveControl(), first->Control()); // a label takes no focus
}

TEST(ReportBindings, DotMatrixClasses) {
    test::TScripted s;
    for (auto [cls, ancestor] :
         {std::pair{u"TfrxDMPMemoView", u"TfrxCustomMemoView"}, std::pair{u"TfrxDMPLineView", u"TfrxCustomLineView"},
          std::pair{u"TfrxDMPCommand", u"TfrxView"}, std::pair{u"TfrxDMPPage", u"TfrxReportPage"}})
        EXPECT_EQ(s.Script.FindClass(cls)->Ancestor(), ancestor) << StringToUtf8(cls);
    TfrxDMPMemoView memo(nullptr);
    memo.SetText(u"ESC @");
    s.Script.AddObject(u"Memo1", &memo);
    EXPECT_EQ(s.Run(u"begin Log(Memo1.Text); Memo1.Text := 'LF'; end."), "");
    // Reading Text yields the stored line with a trailing CRLF.
    EXPECT_EQ(s.Log(), "ESC @\r\n");
    // Writing 'LF' through the script stores it as one line ending in CRLF.
    EXPECT_EQ(memo.Text(), u"LF\r\n");
}

TEST(ReportBindings, ModulesInRegistryOrderAndFinalizeTakesThemOut) {
    StartBindingLibraries();
    // Expected order of the binding module factories in the registry.
    const std::vector<TfsRTTIModuleFactory> order{
        &fs_classes::Make, &fs_graphics::Make, &fs_forms::Make,     &fs_report::Make,   &fs_dialogs::Make,
        &fs_ini::Make,     &fs_barcode::Make,  &fs_check_box::Make, &fs_list_box::Make, &fs_combo_box::Make};
    // The built-in functions first, then the bindings.
    ASSERT_EQ(fsRTTIModuleClasses()->size(), order.size() + 1);
    // Slot 0 holds the built-in functions, so the bindings are compared from the second entry on.
    EXPECT_TRUE(std::equal(order.begin(), order.end(), fsRTTIModuleClasses()->begin() + 1));
    const size_t with = fsRTTIModuleClasses()->size();
    // Finalizing removes only the binding modules and leaves the built-in entry registered.
    FinalizeScriptBindings();
    EXPECT_EQ(fsRTTIModuleClasses()->size(), with - order.size());
    TfsScript bare(nullptr);
    // Without the binding modules, a fresh script's RTTI no longer knows TStringList.
    bare.AddRTTI();
    EXPECT_EQ(bare.FindClass(u"TStringList"), nullptr);
    InitializeScriptBindings();
    // Initializing twice must not register the modules twice, so the count returns to what it was.
    InitializeScriptBindings();
    EXPECT_EQ(fsRTTIModuleClasses()->size(), with);
}

TEST(ReportBindings, FreeRefusesTheRunningReportAndItsOwnLists) {
    StartBindingLibraries();
    test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    TfsScript& s = report.Script();
    // Calls a parameterless member helper on the given object, in the same way as the file test
    // above.
    auto call = [&s](const char16_t* cls, const char16_t* member, const Variant& self) {
        TfsCustomHelper* h = s.FindClass(cls)->Find(member);
        h->ParentValue = self;
        h->Prog = &s;
        return h->GetValue();
    };
    // Freeing the report that owns the running script is refused.
    EXPECT_ANY_THROW(call(u"TfrxReport", u"Free", Variant::FromObject(&report)));
    const Variant vars = call(u"TfrxReport", u"Variables", Variant::FromObject(&report));
    EXPECT_EQ(vars.AsObject(), &report.Variables());
    // The report's own variable list refuses Free too, and it stays in place and empty.
    EXPECT_ANY_THROW(call(u"TfrxVariables", u"Free", vars));
    EXPECT_EQ(report.Variables().Count(), 0);
}

TEST(ReportBindings, GlobalVariablesGoThroughTheirLock) {
    BoundReport b;
    const Variant globals = b.Script.GetVariables(u"frxGlobalVariables");
    ASSERT_NE(globals.AsObject(), nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Each writer sets its own name, w0 to w3, 200 times, racing the script-side calls below
        // on the same shared list.
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                frxSetGlobalVariable(u"w" + IntToStr(t), i);
        });
    }
    // Assign from and into the shared list takes its lock too.
    TfrxVariables copy;
    for (int i = 0; i < 200; ++i) {
        // Setting Variables['script'] takes the name as parameter 0 and the value through
        // SetValue.
        TfsCustomHelper* h = b.Member(u"TfrxVariables", u"Variables", globals);
        h->GetParam(0)->SetValue(u"script");
        h->SetValue(i);
        b.Call(u"TfrxVariables", u"Variables", globals, {u"w0"});
        b.Call(u"TfrxVariables", u"Count", globals);
        // Copies the shared list into a private one and, every 50th pass, back again. Both
        // directions must take the shared list's lock.
        b.Call(u"TPersistent", u"Assign", Variant::FromObject(&copy), {globals});
        if (i % 50 == 0)
            b.Call(u"TPersistent", u"Assign", globals, {Variant::FromObject(&copy)});
    }
    for (auto& w : writers)
        w.join();
    Variant value;
    ASSERT_TRUE(frxGetGlobalVariable(u"script", value));
    // The last copy back happens at i == 150, and later passes set 'script' again, so the final
    // value is the last i, 199.
    EXPECT_EQ(value.AsInteger(), 199);
    // Reading a name that was never set gives a null variant.
    EXPECT_EQ(b.Call(u"TfrxVariables", u"Variables", globals, {u"missing"}).IsNull(), true);
}

TEST(ReportBindings, ReportsOnEightThreadsRegisterTheirScriptsWhenUsed) {
    // As the service's requests do: each thread makes reports, runs the script of every other one
    // (its modules are made then) and leaves the rest unused.
    StartBindingLibraries();
    std::vector<std::thread> threads;
    // Left at -1 if a thread never runs a script, which would fail the comparison with thread 0.
    std::vector<int> counts(8, -1);
    std::vector<int> runs(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&counts, &runs, t] {
            for (int i = 0; i < 6; ++i) {
                TfrxReport report(nullptr);
                // Odd-numbered reports are made and dropped without their script ever being used.
                if (i % 2)
                    continue;
                TfsScript& s = report.Script();
                s.Lines().SetText(u"var l: TStringList; begin l := TStringList.Create; l.Add('x'); l.Free; end.");
                // Only i = 0, 2 and 4 reach here, so each thread must succeed 3 times.
                if (s.Run())
                    ++runs[size_t(t)];
                // s.Count() after a run must match across all threads, so no thread may see a
                // partly registered set.
                counts[size_t(t)] = s.Count();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(runs[size_t(t)], 3) << t;
        EXPECT_EQ(counts[size_t(t)], counts[0]) << t;
    }
    EXPECT_GT(counts[0], 800);
}

TEST(ReportBindings, DataSetMembersActOnTheCurrentRecord) {
    BoundReport b;
    TfrxUserDataSet ds(nullptr);
    ds.Fields()->SetCommaText(u"Name,Weight");
    // With a count-limited range of 2, the data set has records 0 and 1.
    ds.SetRangeEnd(reCount);
    ds.SetRangeEndCount(2);
    ds.OnGetValue = [&ds](const String& field, Variant& value) {
        // Name values carry the current record number, so the Value checks below show which record
        // is current.
        value = field == u"Name" ? Variant(u"parcel " + IntToStr(ds.RecNo())) : Variant(1.5);
    };
    const Variant v = Variant::FromObject(&ds);
    b.Call(u"TfrxUserDataSet", u"First", v);
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"RecordCount", v), Variant(2));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"FieldsCount", v), Variant(2));
    // The field lookup ignores case, so "weight" matches the field Weight.
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"HasField", v, {u"weight"}), Variant(true));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"HasField", v, {u"Height"}), Variant(false));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"IsBlobField", v, {u"Name"}), Variant(false));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"Value", v, {u"Name"}), Variant(u"parcel 0"));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"DisplayText", v, {u"Name"}), Variant(u"parcel 0"));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"DisplayWidth", v, {u"Name"}), Variant(10));
    // The expected field type is fftNumeric, even for the string-valued Name field.
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"FieldType", v, {u"Name"}), Variant(int(fftNumeric)));
    b.Call(u"TfrxUserDataSet", u"Next", v);
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"RecNo", v), Variant(1));
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"Eof", v), Variant(false));
    b.Call(u"TfrxUserDataSet", u"Next", v);
    // A second Next from record 1 reaches Eof.
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"Eof", v), Variant(true));
    b.Call(u"TfrxUserDataSet", u"Prior", v);
    // One Prior after reaching Eof gives record 0.
    EXPECT_EQ(b.Call(u"TfrxUserDataSet", u"RecNo", v), Variant(0));
    // The field list goes into any list of strings the script passes, replacing its lines.
    TStringList list;
    list.Add(u"old");
    b.Call(u"TfrxUserDataSet", u"GetFieldList", v, {Variant::FromObject(&list)});
    EXPECT_EQ(list.CommaText(), u"Name,Weight");
    // Passing 0 instead of a string list raises an Exception.
    EXPECT_THROW(b.Call(u"TfrxUserDataSet", u"GetFieldList", v, {0}), Exception);
}

TEST(ReportBindings, PictureFilesAndDialogPages) {
    BoundReport b;
    TfrxPictureView view(nullptr);
    const Variant v = Variant::FromObject(&view);
    // A path that does not exist raises EFOpenError.
    EXPECT_THROW(b.Call(u"TfrxPictureView", u"LoadFromFile", v, {u"/nonexistent/picture.png"}), EFOpenError);
    const std::string path = "/tmp/vgl_bindings_not_a_picture_" + std::to_string(::getpid()) + ".png";
    std::ofstream(path) << "no picture here";
    // A file that exists but holds no picture fails with an Exception of another kind.
    EXPECT_THROW(b.Call(u"TfrxPictureView", u"LoadFromFile", v, {String(path.begin(), path.end())}), Exception);
    std::remove(path.c_str());

    TfrxDialogPage page(nullptr);
    const Variant p = Variant::FromObject(&page);
    // ShowModal on this bare dialog page raises EInvalidOperation.
    EXPECT_THROW(b.Call(u"TfrxDialogPage", u"ShowModal", p), EInvalidOperation);
    EXPECT_EQ(b.Call(u"TfrxDialogPage", u"ModalResult", p), Variant(0));
    b.Member(u"TfrxDialogPage", u"ModalResult", p)->SetValue(1);
    EXPECT_EQ(page.ModalResult(), 1);
}

} // namespace vgl

namespace vgl {

TEST(ReportBindings, PreviewPagesEngineAndOutline) {
    BoundReport b;
    TfrxReport report(nullptr);
    // The casts must succeed, because the bindings below are called with these concrete classes.
    auto* engine = dynamic_cast<TfrxEngine*>(report.Engine());
    auto* store = dynamic_cast<TfrxPreviewPages*>(report.PreviewPages());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(store, nullptr);
    const Variant e = Variant::FromObject(engine), pp = Variant::FromObject(store);
    const Variant o = Variant::FromObject(store->Outline());

    EXPECT_EQ(b.Call(u"TfrxPreviewPages", u"Count", pp), Variant(0));
    // Asking for a page that does not exist gives 0, a nil page.
    EXPECT_EQ(b.Call(u"TfrxPreviewPages", u"Page", pp, {0}), Variant(0));
    // The current page is a page of the store (0 while it is empty).
    TfsCustomHelper* curPage = b.Member(u"TfrxPreviewPages", u"CurPage", pp);
    curPage->SetValue(0);
    // With no pages only 0 is accepted: both 3 and -1 raise ERangeError and leave the current page
    // at 0.
    EXPECT_THROW(curPage->SetValue(3), ERangeError);
    EXPECT_THROW(curPage->SetValue(-1), ERangeError);
    EXPECT_EQ(b.Call(u"TfrxPreviewPages", u"CurPage", pp), Variant(0));

    // Anchors live in the engine's store; a missing one is on page 1.
    b.Call(u"TfrxEngine", u"AddAnchor", e, {u"here"});
    // The anchor is found under a name with different case in the preview pages store.
    EXPECT_NE(store->FindAnchor(u"HERE"), nullptr);
    EXPECT_EQ(b.Call(u"TfrxEngine", u"GetAnchorPage", e, {u"here"}), Variant(1));
    // An unknown anchor reports page 1, just as a known anchor does here.
    EXPECT_EQ(b.Call(u"TfrxEngine", u"GetAnchorPage", e, {u"elsewhere"}), Variant(1));
    EXPECT_EQ(b.Call(u"TfrxEngine", u"FreeSpace", e).VType(), varDouble);
    // The post-processor is the store's.
    EXPECT_EQ(b.Call(u"TfrxEngine", u"GetPostProcessor", e).AsObject(), store->PostProcessor());
    TfrxMemoView memo(nullptr);
    // ShowBand checks its argument's class and rejects a memo with EInvalidCast.
    EXPECT_THROW(b.Call(u"TfrxEngine", u"ShowBand", e, {Variant::FromObject(&memo)}), EInvalidCast);
    auto* reportPage = new TfrxReportPage(&report);
    auto* band = new TfrxMasterData(reportPage);
    band->SetBounds(0, 100, 300, 40);
    // Out of a run the engine refuses the band and leaves it as it was.
    EXPECT_THROW(b.Call(u"TfrxEngine", u"ShowBand", e, {Variant::FromObject(band)}), EInvalidOperation);
    EXPECT_EQ(store->Count(), 0);
    // The band's top of 100 and the store's empty page list show the refused call changed nothing.
    EXPECT_EQ(double(band->Top()), 100.0);
    b.Call(u"TfrxEngine", u"StopReport", e);
    // StopReport through the engine marks the owning report as terminated.
    EXPECT_TRUE(report.Terminated());

    // Outline entries are made at the engine's current position, in whole pixels.
    engine->SetCurY(12.6L);
    // Each outline item records the engine's current Y. Here that is 12.6, which is rounded to 13.
    b.Call(u"TfrxOutline", u"AddItem", o, {u"first"});
    // LevelUp after the first item comes before the second AddItem. LevelRoot then returns to the
    // top level.
    b.Call(u"TfrxOutline", u"LevelUp", o);
    b.Call(u"TfrxOutline", u"AddItem", o, {u"second"});
    b.Call(u"TfrxOutline", u"LevelRoot", o);
    ASSERT_EQ(store->Outline()->Count(), 2);
    String text;
    int page = -1, top = -1;
    // Item 1 is the second entry added, and its top holds the rounded Y.
    store->Outline()->GetItem(1, text, page, top);
    EXPECT_EQ(text, u"second");
    EXPECT_EQ(top, 13);
}

TEST(ReportBindings, StylesMembers) {
    BoundReport b;
    TfrxReport report(nullptr);
    const Variant styles = b.Call(u"TfrxReport", u"Styles", Variant::FromObject(&report));
    ASSERT_EQ(styles.AsObject(), report.Styles());
    const Variant item = b.Call(u"TfrxStyles", u"Add", styles);
    b.Member(u"TfrxStyleItem", u"Name", item)->SetValue(u"Heading");
    // Find matches style names without regard to case.
    EXPECT_EQ(b.Call(u"TfrxStyles", u"Find", styles, {u"heading"}).AsObject(), item.AsObject());
    EXPECT_EQ(b.Call(u"TfrxStyles", u"Find", styles, {u"none"}), Variant(0));
    EXPECT_EQ(b.Call(u"TfrxStyles", u"Items", styles, {0}).AsObject(), item.AsObject());
    TStringList names;
    // GetList writes the style names into the list passed in.
    b.Call(u"TfrxStyles", u"GetList", styles, {Variant::FromObject(&names)});
    EXPECT_EQ(names.CommaText(), u"Heading");

    // A style list made for a report the script freed has nothing to apply to.
    TfsClassVariable* reportClass = b.Script.FindClass(u"TfrxReport");
    // A report made by the script with a nil owner, which the script frees itself below.
    const Variant made = b.Call(u"TfrxReport", u"Create", reportClass->GetValue(), {0});
    TfsClassVariable* stylesClass = b.Script.FindClass(u"TfrxStyles");
    // The style list is created for the script-made report.
    const Variant own = b.Call(u"TfrxStyles", u"Create", stylesClass->GetValue(), {made});
    b.Call(u"TfrxStyles", u"Apply", own);
    b.Call(u"TfrxReport", u"Free", made);
    // Once its report is freed, Apply on the style list raises.
    EXPECT_ANY_THROW(b.Call(u"TfrxStyles", u"Apply", own));
    // The style list still belongs to the script, which frees it after its report is gone.
    b.Call(u"TfrxStyles", u"Free", own);
}

} // namespace vgl
