/*
 * Tests the report model by building TfrxReport objects with named test views as their pages and
 * objects, and checking what they answer. The fixture runs the foundation, script engine and
 * report model set-ups once per suite, in that order, before any report exists. It then registers
 * the test view class and creates the shared service doubles. The tests cover Clear, startup
 * registrations, object lookup, settings files, connection texts, script preparation and how Calc
 * resolves names through variables, events, data sets and globals. They also cover how Calc
 * reports errors and how the shared global variables are reached under their lock.
 */
#include "report/model/report.h"

#include <gtest/gtest.h>

#include "platform/controls/cursors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/io_transport.h"
#include "report/model/report_cursors.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/table_data_set.h"

namespace vgl {
namespace {

// A printable object of the tests, read back by its own class name.
class TReportTestView : public TfrxReportComponent {
    // Declares the class info that StaticClassInfo returns; SetUpTestSuite registers it and
    // TearDownTestSuite unregisters it.
    VGL_CLASS(TReportTestView, TfrxReportComponent)
    explicit TReportTestView(TComponent* owner) : TfrxReportComponent(owner) {}
    // Draws nothing: the tests only place these views in the object tree and never paint them.
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
    // A plain field with no setter, published below so it can be read and written by property
    // name.
    String Text;
};

// Publishes the inherited position and visibility through the base accessors and Text straight as
// a field; only Visible carries a declared default, true.
VGL_DEFINE_CLASS(TReportTestView) {
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    b.Property(u"Text", &TReportTestView::Text);
}

class ReportTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; every report a test builds relies on these
    // set-ups having run.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterClass(&TReportTestView::StaticClassInfo());
        FDoubles = std::make_unique<test::TServiceDoubles>();
    }
    // Undoes the set-up: the doubles are freed first, then the test class is unregistered.
    static void TearDownTestSuite() {
        FDoubles.reset();
        UnRegisterClass(&TReportTestView::StaticClassInfo());
    }
    // Shared by every test of the suite; it lives from SetUpTestSuite to TearDownTestSuite.
    static inline std::unique_ptr<test::TServiceDoubles> FDoubles;

    // Makes a view with parent as its owner and names it; tests keep the raw pointer and never
    // delete it themselves.
    TReportTestView* View(TfrxComponent* parent, const String& name) {
        auto* view = new TReportTestView(parent);
        view->SetName(name);
        return view;
    }

    // Reads a resource text by key, so expected messages follow the texts actually in use.
    static String Text(const String& name) { return frxResourcesInstance().Get(name); }
};

// Copies the list in index order into a vector, so gtest can compare whole lists and print both on
// a mismatch.
std::vector<String> Lines(const TStrings& list) {
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

TEST_F(ReportTest, ClearGivesTheEmptyTemplate) {
    TfrxReport report;
    const std::vector<String> sysVariables = {u"Date",       u"Time",        u"Page",       u"Page#",
                                              u"TotalPages", u"TotalPages#", u"Line",       u"Line#",
                                              u"CopyName#",  u"TableRow",    u"TableColumn"};
    // Pass 0 checks a new report; pass 1 checks that Clear, after every item below was changed,
    // gives exactly the same state.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Lines(report.SysVariables()), sysVariables);
        EXPECT_EQ(report.Version(), u"2022.2.7");
        EXPECT_EQ(Lines(report.ScriptText()), (std::vector<String>{u"begin", u"", u"end."}));
        EXPECT_EQ(report.ScriptLanguage(), u"DoveziVorude");
        EXPECT_EQ(report.PagesCount(), 0);
        EXPECT_EQ(report.Variables().Count(), 0);
        EXPECT_TRUE(report.OnStartReport.empty());
        // Everything a template may change, for the second pass.
        View(&report, u"Page1");
        report.Variables().SetVariable(u"A", Variant(1));
        report.ScriptText().Add(u"x");
        report.SetScriptLanguage(u"D++Evuzez");
        report.OnStartReport = u"Start";
        report.SetDotMatrixReport(true);
        report.Clear();
        // Clear also turns the dot-matrix flag off, checked right after Clear in each pass.
        EXPECT_FALSE(report.DotMatrixReport());
    }
    // Setting a version is ignored: the next line still expects the same text as before.
    report.SetVersion(u"1.0");
    EXPECT_EQ(report.Version(), u"2022.2.7");
    EXPECT_EQ(report.IniFile(), u"\\Software\\Zavu Vuzovaz");
    EXPECT_TRUE(report.ShowProgress());
    EXPECT_TRUE(report.StoreInDFM());
    EXPECT_EQ(report.GetDescription(), Text(u"obReport"));
}

TEST_F(ReportTest, StartUpMakesExportsWriteFiles) {
    // After startup, both the default and the internal transport classes are the file transport.
    EXPECT_EQ(frxDefaultIOTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
    EXPECT_EQ(frxInternalIOTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
}

TEST_F(ReportTest, StartUpInstallsTheEnginesThreeCursors) {
    EXPECT_EQ(ScreenCursor(crHand), u"frxHAND");
    EXPECT_EQ(ScreenCursor(crZoom), u"frxZOOM");
    EXPECT_EQ(ScreenCursor(crFormat), u"frxFORMAT");
    // An id with nothing installed under it answers false.
    EXPECT_FALSE(ScreenCursor(153));
    EXPECT_FALSE(ScreenCursor(crHandPoint)); // a built-in cursor is no installed one
}

TEST_F(ReportTest, FindObjectIgnoresLetterCaseInTreeOrder) {
    TfrxReport report;
    auto* page = View(&report, u"Page1");
    auto* barcode = View(page, u"BarCode128Rout");
    View(page, u"Memo1");
    // The stored name is "BarCode128Rout"; asking with other letter case still finds it one level
    // below the page.
    EXPECT_EQ(report.FindObject(String(u"Barcode128Rout")), barcode);
    EXPECT_EQ(report.FindObject(String(u"MEMO1"))->Name(), u"Memo1");
    EXPECT_EQ(report.FindObject(String(u"Missing")), nullptr);
    // The first view made directly under the report counts as its page 0.
    EXPECT_EQ(report.Pages(0), page);
    // An object nested under a page still reaches the report that owns the page.
    EXPECT_EQ(barcode->GetReport(), &report);
}

TEST_F(ReportTest, TheReportAnswersTheHooksOfItsObjects) {
    TfrxReport report;
    auto* view = View(&report, u"Memo1");
    EXPECT_EQ(view->GetReport()->ReportErrors(), &report.Errors());
    EXPECT_EQ(&view->GetDrawTextObject(), &report.DrawText());
    EXPECT_EQ(view->GetReport()->ReportVariables(), &report.Variables());
    // With no script language set, the report answers with the default that
    // ClearGivesTheEmptyTemplate expects.
    EXPECT_EQ(view->GetReport()->ReportScriptLanguage(), u"DoveziVorude");
    report.Variables().SetVariable(u"V", Variant(7));
    EXPECT_EQ(view->GetReport()->ReportCalc(u"V").AsInteger(), 7);
    report.PrepareScript();
    view->GetReport()->ReportSetSelfValue(view);
    EXPECT_EQ(report.SelfValue(), view);
    // Errors are sorted and keep one copy of a line.
    report.Errors().Add(u"b");
    report.Errors().Add(u"a");
    report.Errors().Add(u"b");
    EXPECT_EQ(Lines(report.Errors()), (std::vector<String>{u"a", u"b"}));
}

TEST_F(ReportTest, IniFileUnderSoftwareStaysInMemory) {
    TfrxReport report;
    auto settings = report.GetIniFile();
    // The default settings path starts with "\Software", so GetIniFile answers with an in-memory
    // file; the write below is read back from that same object.
    ASSERT_TRUE(dynamic_cast<TMemIniFile*>(settings.get()));
    settings->WriteString(u"S", u"K", u"V");
    EXPECT_EQ(settings->ReadString(u"S", u"K", u""), u"V");
    // A file path in place of the default makes GetIniFile answer with a file-backed TIniFile.
    report.SetIniFile(u"/tmp/report-test-settings.ini");
    EXPECT_TRUE(dynamic_cast<TIniFile*>(report.GetIniFile().get()));
}

// A connection name hands the texts stored under it to OnSetConnection: machine-wide before
// user-wide, the plain key before the "FIB" one, empty texts left out.
TEST_F(ReportTest, AConnectionNameHandsTheStoredTextsToOnSetConnection) {
    const String plain = u"\\Software\\Zavu Vuzovaz\\Connections";
    const String fib = plain + u"FIB";
    // Empty file names keep both stores in memory, so the test touches no disk.
    auto machine = std::make_shared<TMemIniFile>(String());
    auto user = std::make_shared<TMemIniFile>(String());
    machine->WriteString(plain, u"Orders", u"machine text");
    user->WriteString(plain, u"orders", u"user text"); // names compare without case
    machine->WriteString(fib, u"Orders", u"fib text");
    // The user's "FIB" text is empty, so it is left out: three texts are expected, not four.
    user->WriteString(fib, u"Orders", u"");
    // SetConnectionStores returns the stores it replaces; the scope guard puts them back however
    // the test leaves.
    const TfrxConnectionStores previous = SetConnectionStores({machine, user});
    const TScopeExit back([&] { SetConnectionStores(previous); });

    TfrxReport report;
    std::vector<String> handed;
    // With no handler, setting the name only stores it, and nothing is handed.
    report.ReportOptions()->SetConnectionName(u"Orders"); // no handler: only stored
    EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"Orders");
    report.OnSetConnection = [&](const String& text) { handed.push_back(text); };
    report.ReportOptions()->SetConnectionName(u"Orders");
    // Order traced: machine plain, user plain (its key is "orders"), machine FIB; the empty user
    // FIB text is skipped.
    EXPECT_EQ(handed, (std::vector<String>{u"machine text", u"user text", u"fib text"}));
    handed.clear();
    // A name with no stored texts, and then an empty name, call the handler with nothing.
    report.ReportOptions()->SetConnectionName(u"Unknown");
    report.ReportOptions()->SetConnectionName(u"");
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"");
    // Clear empties the name without asking the stores.
    report.ReportOptions()->SetConnectionName(u"Orders");
    handed.clear();
    report.ReportOptions()->Clear();
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"");
}

// Every name registered in the script, with how often it occurs.
std::map<String, int> ScriptNames(TfsScript& script) {
    std::map<String, int> names;
    for (int i = 0; i < script.Count(); ++i)
        ++names[script.GetItemName(i)];
    return names;
}

TEST_F(ReportTest, PrepareScriptRegistersEachNameOnce) {
    TfrxReport report;
    auto* page = View(&report, u"Page1");
    View(page, u"Memo1");
    // A view whose name is emptied stays in the tree while the script is prepared.
    View(page, u"Unnamed")->SetName(u"");
    // Preparing twice checks that a second PrepareScript does not register the same names again.
    for (int pass = 0; pass < 2; ++pass) {
        // The report is put on the engine's notify list before each prepare; each PrepareScript is
        // expected to leave that list empty.
        report.Engine()->NotifyList().push_back(&report);
        ASSERT_TRUE(report.PrepareScript());
        EXPECT_TRUE(report.Engine()->NotifyList().empty());
    }
    const auto names = ScriptNames(report.Script());
    for (const char16_t* name : {u"Page1", u"Memo1", u"Report", u"Value", u"Self", u"Get", u"Set", u"IIF", u"SUM",
                                 u"AVG", u"MIN", u"MAX", u"COUNT"}) {
        SCOPED_TRACE(StringToUtf8(name));
        auto it = names.find(name);
        ASSERT_NE(it, names.end());
        EXPECT_EQ(it->second, 1);
    }
    // Script variables named after objects and "Report" hold those very objects.
    EXPECT_EQ(report.Script().GetVariables(u"Memo1").AsObject(), report.FindObject(String(u"Memo1")));
    EXPECT_EQ(report.Script().GetVariables(u"Report").AsObject(), &report);
    EXPECT_TRUE(report.IsScriptObjectsAdded());
    EXPECT_EQ(report.Script().SyntaxType, u"DoveziVorude");
    EXPECT_EQ(Lines(report.Script().Lines()), Lines(report.ScriptText()));
    // SetLocalValue writes through to the script variable "Value", and LocalValue reads back the
    // same 5.
    report.SetLocalValue(Variant(5));
    EXPECT_EQ(report.Script().GetVariables(u"Value").AsInteger(), 5);
    EXPECT_EQ(report.LocalValue().AsInteger(), 5);
}

TEST_F(ReportTest, DirectLookupAnswersWithoutCompiling) {
    TfrxReport report;
    // Chain → "Middle" → "Target" → 42: Calc follows a text value that names another variable, so
    // "Chain" and "chain" both give 42.
    report.Variables().SetVariable(u"Chain", Variant(u"Middle"));
    report.Variables().SetVariable(u"Middle", Variant(u"Target"));
    report.Variables().SetVariable(u"Target", Variant(42));
    // "Chain\r\nMiddle" names no variable, so TwoLines answers with its text unchanged.
    report.Variables().SetVariable(u"TwoLines", Variant(u"Chain\r\nMiddle"));
    report.Variables().SetVariable(u"Shadowed", Variant(1));
    frxSetGlobalVariable(u"GlobalOne", Variant(u"g"));
    // The event answers "Shadowed" with "event"; the cases below expect that answer, not the
    // variable's 1.
    report.OnGetValue = [](const String& name, Variant& value) {
        if (name == u"FromEvent" || name == u"Shadowed")
            value = Variant(u"event");
    };
    // The newer event is given the report as its sender and answers only "FromNewEvent".
    report.OnNewGetValue = [&report](TObject* sender, const String& name, Variant& value) {
        EXPECT_EQ(sender, &report);
        if (name == u"FromNewEvent")
            value = Variant(3);
    };
    const std::vector<std::pair<String, Variant>> cases = {
        {u"Chain", Variant(42)},          {u"chain", Variant(42)},           {u"TwoLines", Variant(u"Chain\r\nMiddle")},
        {u"GlobalOne", Variant(u"g")},    {u"FromEvent", Variant(u"event")}, {u"FromNewEvent", Variant(3)},
        {u"Shadowed", Variant(u"event")},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(StringToUtf8(name));
        EXPECT_EQ(report.Calc(name).AsString(), expected.AsString());
    }
    // None of these lookups adds a line to Errors.
    EXPECT_TRUE(report.Errors().Count() == 0);
}

// One case of the null test: Name labels the instance, and Converted is the value expected while
// ConvertNulls is on.
struct TNullField {
    const char* Name;
    TfrxFieldType Type;
    Variant Converted;
};

class NullFieldTest : public ReportTest, public ::testing::WithParamInterface<TNullField> {};

// A null field reads as the empty value of its type with ConvertNulls, as Null without it.
TEST_P(NullFieldTest, ConvertNullsByFieldType) {
    // The module owns the data set; it is declared before the report, so the report ends first
    // while the data set still exists.
    TComponent module(nullptr);
    auto* orders = new test::TTableDataSet(&module, u"Orders", {u"Qty"}, std::vector<test::TRow>{{Null()}});
    orders->Types[u"Qty"] = GetParam().Type;
    // First moves onto the only row, whose Qty is Null.
    orders->First();
    TfrxReport report;
    report.DataSets().Add(orders);
    // Field syntax is the data set name, a dot, then the field name in double quotes.
    const Variant converted = report.Calc(u"Orders.\"Qty\"");
    // The kind is checked apart from the value, so a result equal in value but of another kind
    // still fails.
    EXPECT_EQ(converted.VType(), GetParam().Converted.VType());
    EXPECT_TRUE(converted == GetParam().Converted);
    report.EngineOptions()->SetConvertNulls(false);
    EXPECT_TRUE(report.Calc(u"Orders.\"Qty\"").IsNull());
}

// The lambda turns each case's Name into the test name suffix, e.g.
// Types/NullFieldTest.ConvertNullsByFieldType/Boolean.
INSTANTIATE_TEST_SUITE_P(Types, NullFieldTest,
                         ::testing::Values(TNullField{"Numeric", fftNumeric, Variant(0)},
                                           TNullField{"String", fftString, Variant(String())},
                                           TNullField{"Boolean", fftBoolean, Variant(false)},
                                           TNullField{"DateTime", fftDateTime, Variant(0)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A field of a listed data set is answered by its alias (user or component name); a data set the
// report does not list is not reached.
TEST_F(ReportTest, FieldsOfListedDataSetsAreAnsweredDirectly) {
    TComponent module(nullptr);
    auto* orders = new test::TTableDataSet(&module, u"Orders", {u"Qty", u"Item"},
                                           std::vector<test::TRow>{{Variant(5), Variant(u"Pen")}});
    orders->SetUserName(u"Bestellungen");
    auto* unlisted = new test::TTableDataSet(&module, u"Unlisted", {u"Qty"}, std::vector<test::TRow>{{Variant(1)}});
    orders->First();
    unlisted->First();
    TfrxReport report;
    // Silent mode is set, yet the unlisted data set below still raises.
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.DataSets().Add(orders);
    // The user name reaches the data set, and so does the component name in other letter case
    // ("orders").
    EXPECT_EQ(report.Calc(u"Bestellungen.\"Qty\"").AsInteger(), 5);
    EXPECT_EQ(report.Calc(u"orders.\"Item\"").AsString(), u"Pen");
    EXPECT_THROW(report.Calc(u"Unlisted.\"Qty\""), Exception);
}

// A name the direct lookup does not answer is compiled as an expression, which fails.
TEST_F(ReportTest, UnknownNamesAreExpressionErrors) {
    TfrxReport report;
    String unknown;
    try {
        report.Calc(u"Nothing");
        FAIL();
    } catch (const Exception& e) {
        unknown = e.Message();
    }
    // The message starts with the resource text, then the name in quotes, a colon and a space.
    const String prefix = Text(u"clExprError") + u" 'Nothing': ";
    ASSERT_EQ(unknown.substr(0, prefix.size()), prefix);
    // With a current object named, each error is also logged with that name as a prefix.
    report.SetCurObject(u"Memo1");
    EXPECT_THROW(report.Calc(u"Nothing"), Exception);
    // Both failed calls were logged: the first plain, the second prefixed with "Memo1: ".
    EXPECT_EQ(Lines(report.Errors()), (std::vector<String>{unknown, u"Memo1: " + unknown}));
    report.Errors().Clear();
    try {
        // With the second argument true, the message is wrapped in the clErrorInExp text and
        // nothing is logged.
        report.Calc(u"Nothing", true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Text(u"clErrorInExp") + unknown);
    }
    EXPECT_EQ(report.Errors().Count(), 0);
}

// An object named as the current one is read by its name when asked: a rename or its end
// leaves the name it had, also for an error's prefix, and another object made later at its
// address is not taken for it. A report that ends first is not told of either.
TEST_F(ReportTest, CurrentObjectKeepsTheNameOfARenamedOrFreedObject) {
    TfrxReport report;
    // The view lives in local storage, so a new object can be built later at the very same
    // address.
    alignas(TReportTestView) unsigned char room[sizeof(TReportTestView)];
    auto* view = new (room) TReportTestView(nullptr);
    view->SetName(u"Memo1");
    report.SetCurObject(view);
    EXPECT_EQ(report.CurObject(), u"Memo1");
    // A rename after SetCurObject does not change the stored name; naming the view again picks up
    // "Renamed".
    view->SetName(u"Renamed");
    EXPECT_EQ(report.CurObject(), u"Memo1");
    report.SetCurObject(view);
    EXPECT_EQ(report.CurObject(), u"Renamed");
    {
        TfrxReport other; // naming it there leaves the first report with the name as it was
        other.SetCurObject(view);
        // The rename happens while the other report holds the view; neither report's answer
        // changes.
        view->SetName(u"Third");
        EXPECT_EQ(other.CurObject(), u"Renamed");
        other.SetCurObject(view);
    }
    EXPECT_EQ(report.CurObject(), u"Renamed");
    // The view is named "Third" here; destroying it leaves "Third", and "Later" at the same
    // address is not taken for it.
    report.SetCurObject(view);
    view->~TReportTestView();
    view = new (room) TReportTestView(nullptr);
    view->SetName(u"Later");
    EXPECT_EQ(report.CurObject(), u"Third");
    EXPECT_THROW(report.Calc(u"Nothing"), Exception);
    const std::vector<String> errors = Lines(report.Errors());
    ASSERT_EQ(errors.size(), 1u);
    // The seven characters are "Third: ", the prefix taken from the name held at destruction.
    EXPECT_EQ(errors[0].substr(0, 7), u"Third: ");
    // A name set as plain text stays as set, whatever happens to the view that is renamed and
    // destroyed afterwards.
    report.SetCurObject(u"Text");
    EXPECT_EQ(report.CurObject(), u"Text");
    view->SetName(u"Last");
    view->~TReportTestView();
    EXPECT_EQ(report.CurObject(), u"Text");
}

TEST_F(ReportTest, IgnoreExprErrorAnswersTheTextItself) {
    TfrxReport report;
    report.EngineOptions()->SetIgnoreExprError(true);
    report.Variables().SetVariable(u"X", Variant(u"X"));
    // With IgnoreExprError, an unknown name answers with its own text, and X, whose value is its
    // own name, gives "X" instead of a cycle error.
    EXPECT_EQ(report.Calc(u"Nothing").AsString(), u"Nothing");
    EXPECT_EQ(report.Calc(u"X").AsString(), u"X");
    ASSERT_TRUE(report.PrepareScript());
    auto* get = dynamic_cast<TfsMethodHelper*>(report.Script().FindLocal(u"Get"));
    ASSERT_TRUE(get);
    // The script's Get function behaves the same way, answering the unknown name itself and
    // logging nothing.
    get->SetVParam(0, Variant(u"Nobody"));
    EXPECT_EQ(get->GetValue().AsString(), u"Nobody");
    EXPECT_EQ(report.Errors().Count(), 0);
}

TEST_F(ReportTest, VariableCyclesRaiseInsteadOfRecursing) {
    TfrxReport report;
    // X names itself, and A → B → C → A is a loop; each Calc below must raise instead of recursing
    // forever.
    report.Variables().SetVariable(u"X", Variant(u"X"));
    report.Variables().SetVariable(u"A", Variant(u"B"));
    report.Variables().SetVariable(u"B", Variant(u"C"));
    report.Variables().SetVariable(u"C", Variant(u"A"));
    for (const char16_t* name : {u"X", u"A", u"B"}) {
        SCOPED_TRACE(StringToUtf8(name));
        try {
            report.Calc(name);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"refer to themselves"), String::npos) << e.what();
        }
    }
    // Each of the three failures logs one distinct line, so Errors holds 3.
    EXPECT_EQ(report.Errors().Count(), 3);
    // A long chain without a cycle stops at the nesting limit instead of exhausting the stack.
    for (int i = 0; i < 5000; ++i)
        report.Variables().SetVariable(Format(u"V%d", {i}), Variant(Format(u"V%d", {i + 1})));
    EXPECT_THROW(report.Calc(u"V0"), Exception);
}

TEST_F(ReportTest, GetAndSetAreReportFunctionsOfTheScript) {
    TfrxReport report;
    report.Variables().SetVariable(u"Known", Variant(u"Target"));
    report.Variables().SetVariable(u"Target", Variant(9));
    ASSERT_TRUE(report.PrepareScript());
    auto* get = dynamic_cast<TfsMethodHelper*>(report.Script().FindLocal(u"Get"));
    auto* set = dynamic_cast<TfsMethodHelper*>(report.Script().FindLocal(u"Set"));
    ASSERT_TRUE(get && set);
    get->SetVParam(0, Variant(u"Known"));
    EXPECT_EQ(get->GetValue().AsInteger(), 9);
    // Set takes the new name first and the source name second; afterwards Calc of "Fresh" gives 9.
    set->SetVParam(0, Variant(u"Fresh"));
    set->SetVParam(1, Variant(u"Known"));
    set->GetValue();
    EXPECT_EQ(report.Calc(u"Fresh").AsInteger(), 9);
    // An unknown name only adds a line to Errors.
    get->SetVParam(0, Variant(u"Nobody"));
    // An unknown name gives Null, and Errors holds the clUnknownVar text followed by the name.
    EXPECT_TRUE(get->GetValue().IsNull());
    EXPECT_EQ(Lines(report.Errors()), (std::vector<String>{Text(u"clUnknownVar") + u" Nobody"}));
}

TEST_F(ReportTest, GlobalVariablesAreSharedUnderTheirLock) {
    frxSetGlobalVariable(u"CopyName0", Variant(u"Original"));
    Variant value;
    // Global lookups ignore letter case, so "copyname0" finds the entry stored as "CopyName0".
    ASSERT_TRUE(frxGetGlobalVariable(u"copyname0", value));
    EXPECT_EQ(value.AsString(), u"Original");
    EXPECT_FALSE(frxGetGlobalVariable(u"NoSuchGlobal", value));
    // The lock exposes the shared list itself, which holds the entry set above.
    TfrxGlobalVariablesLock lock;
    ASSERT_TRUE(lock.Variables());
    EXPECT_GE(lock.Variables()->IndexOf(u"CopyName0"), 0);
}

TEST(ReportGlobalVariables, AnEntryAddedThroughTheLockIsFoundFromAFreshList) {
    // A fresh list answers lookups without its lock until an entry is added: one added straight
    // to the list (as scripts do) must be found as well as one set by name.
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    FinalizeReportModel();
    InitializeReportModel();
    Variant value;
    EXPECT_FALSE(frxGetGlobalVariable(u"Fresh", value));
    {
        TfrxGlobalVariablesLock lock;
        // The entry goes straight into the list under the lock, not through frxSetGlobalVariable.
        lock.Variables()->SetVariable(u"Fresh", Variant(7));
    }
    ASSERT_TRUE(frxGetGlobalVariable(u"fresh", value));
    EXPECT_EQ(value.AsInteger(), 7);
    TfrxReport report;
    // A report's Calc also finds the global added through the lock.
    EXPECT_EQ(report.Calc(u"Fresh").AsInteger(), 7);
    {
        TfrxGlobalVariablesLock lock;
        // Clearing through the lock removes the entry for later lookups.
        lock.Variables()->Clear();
    }
    EXPECT_FALSE(frxGetGlobalVariable(u"Fresh", value));
}

} // namespace
} // namespace vgl
