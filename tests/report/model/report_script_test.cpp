// The report's expressions: Calc through the expression cache with its error handling, the
// report functions IIF and the aggregates, user functions, PreparePage and the objects'
// BeforeStartReport.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/expression_cache.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/service_doubles_suite.h"

namespace vgl {
namespace {

using test::TEngineDouble;

// An object that records its BeforeStartReport calls and the script its report had then.
class TScriptTestView : public TfrxReportComponent {
    // Pairs with VGL_DEFINE_CLASS after the class, whose body is empty, so this view class can be
    // named and built like the report's own component classes.
    VGL_CLASS(TScriptTestView, TfrxReportComponent)
    explicit TScriptTestView(TComponent* owner) : TfrxReportComponent(owner) {}
    // Drawing does nothing: the tests never paint, so the view only has to be a concrete component
    // they can place under a page or band.
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
    // Counts each call and records the script of the owning report at that moment. Tests compare
    // SeenScript with a report's Script() to learn whose script was in place during the call.
    void BeforeStartReport() override {
        ++Starts;
        auto* report = dynamic_cast<TfrxReport*>(GetReport());
        // SeenScript is null when the component has no report or its report is not a TfrxReport.
        SeenScript = report ? &report->Script() : nullptr;
    }
    // SetUp has already run PrepareScript once, so a test that counts calls of its own resets this
    // to 0 first.
    int Starts = 0;
    TfsScript* SeenScript = nullptr;
};

VGL_DEFINE_CLASS(TScriptTestView) {}

// An object that carries aggregate texts itself.
class TAggregateTestView : public TScriptTestView, public IfrxAggregateObject {
    VGL_CLASS(TAggregateTestView, TScriptTestView)
    explicit TAggregateTestView(TComponent* owner) : TScriptTestView(owner) {}
    // The aggregate's container is the parent, which is the MasterData1 band in AggregateCase.
    // That is why that case expects Band as the band passed to the engine.
    TfrxComponent* GetAggregateContainer() override { return Parent(); }
    TfrxComponent* GetAggregateReport() override { return GetReport(); }
    // An empty aggregate text: the aggregate under test comes from the expression given to Calc,
    // not from the object.
    String GetAggregateText() override { return String(); }
    String GetExpressionDelimiters() override { return u"[,]"; }
    // The component is the view itself. SelfSelfIsAggregate cases set Self to this object so Calc
    // sees an aggregate object as Self.
    TfrxComponent* GetAggregateComponent() override { return this; }
};

VGL_DEFINE_CLASS(TAggregateTestView) {}

// Fixture: a report with Page1 and its MasterData1 band, prepared once, so every TEST_F starts
// from a prepared script that already knows both objects.
class ReportScript : public test::ServiceDoublesSuite {
protected:
    void SetUp() override {
        Page = View(&Report, u"Page1");
        Band = View(Page, u"MasterData1");
        // ASSERT inside SetUp stops the test before its body when preparing fails.
        ASSERT_TRUE(Report.PrepareScript());
    }

    // Builds a component of type T with the parent as its owner and names it. The only pointer
    // kept is the one returned.
    template <class T = TScriptTestView> static T* View(TfrxComponent* parent, const String& name) {
        auto* view = new T(parent);
        view->SetName(name);
        return view;
    }
    // Unchecked cast: it relies on the report's engine being a TEngineDouble, whose callbacks
    // (OnAggregate, OnRun) let the tests watch the engine's calls.
    TEngineDouble& Engine() { return *static_cast<TEngineDouble*>(Report.Engine()); }
    static String Text(const String& name) { return frxResourcesInstance().Get(name); }
    // Copies the report's error lines into a vector so a whole list can be compared with EXPECT_EQ
    // in one step.
    std::vector<String> Errors() {
        std::vector<String> lines;
        for (int i = 0; i < Report.Errors().Count(); ++i)
            lines.push_back(Report.Errors().Get(i));
        return lines;
    }

    // A member and not a pointer, so it exists before SetUp attaches Page and Band to it.
    TfrxReport Report;
    TScriptTestView* Page = nullptr;
    TScriptTestView* Band = nullptr;
};

// ---- Calc ------------------------------------------------------------------------------------

struct TCalcCase {
    const char* Name;
    const char16_t* Expr;
    // Passed to the engine options. With it set, 1/0 yields no value instead of raising (case
    // DivisionByZeroIgnored).
    bool IgnoreDevByZero = false;
    // With it set, a failing expression gives back its own text, e.g. "1 +" yields "1 +".
    bool IgnoreExprError = false;
    // Passed as Calc's second argument. In CalcWordingLeavesErrorsAlone it makes the message start
    // with "Error in Calc expression:" and leaves Errors empty.
    bool ExpressionErrors = false;
    // The current object's name. An empty text means none, and then messages carry no "Memo1: "
    // prefix.
    const char16_t* CurObject = u"";
    /// The value as text, or none when Calc raises.
    std::optional<String> Value;
    /// The raised message's beginning (when it raises) and the lines of Errors afterwards.
    String Raised;
    // Compared after each line is cut just past its first "': ", so only the stable front of a
    // syntax message is checked.
    std::vector<String> ErrorLines;
};

class CalcCase : public ReportScript, public ::testing::WithParamInterface<TCalcCase> {};

// One case per row: prepare the options and variables, call Calc, then check either the value or
// the raised text, and finally the error list.
TEST_P(CalcCase, ValueOrError) {
    const TCalcCase& c = GetParam();
    Report.EngineOptions()->SetIgnoreDevByZero(c.IgnoreDevByZero);
    Report.EngineOptions()->SetIgnoreExprError(c.IgnoreExprError);
    // Set before Calc because the current object's name is what prefixes the raised message and
    // the Errors line.
    Report.SetCurObject(c.CurObject);
    // Five holds the text "2+3", and Calc on Five gives 5 (case VariableTextIsAnExpression). Lines
    // holds the same sum with a line break, and Calc on Lines gives the text back unchanged.
    Report.Variables().SetVariable(u"Five", Variant(u"2+3"));
    Report.Variables().SetVariable(u"Lines", Variant(u"2+3\r\n4"));
    String raised;
    Variant value;
    // Only an Exception is caught. Anything else fails the test as an uncaught error.
    try {
        value = Report.Calc(c.Expr, c.ExpressionErrors);
    } catch (const Exception& e) {
        raised = e.Message();
    }
    if (c.Value) {
        EXPECT_EQ(raised, u"");
        // An empty or null result is shown as "(none)", so a case can expect "no value" as plain
        // text.
        EXPECT_EQ(value.IsEmpty() || value.IsNull() ? String(u"(none)") : value.AsString(), *c.Value);
    } else {
        // A case without a value must raise. Otherwise the prefix check below would compare
        // against an empty message.
        ASSERT_NE(raised, u"");
        // Only the start of the message is compared, because the detail after "': " depends on the
        // parser.
        EXPECT_EQ(raised.substr(0, c.Raised.size()), c.Raised);
    }
    std::vector<String> errors = Errors();
    for (String& line : errors)
        line = line.substr(0, line.find(u"': ") == String::npos ? line.size() : line.find(u"': ") + 3);
    EXPECT_EQ(errors, c.ErrorLines);
}

// The fixed front of the syntax message for "1 +", up to the start of the detail.
const String kSyntaxError = u"Error in expression '1 +': ";

// The lambda turns each case's Name into the test's name suffix, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Expressions, CalcCase,
    ::testing::Values(
        TCalcCase{"Arithmetic", u"2 * (3 + 4)", false, false, false, u"", u"14", u"", {}},
        TCalcCase{"VariableTextIsAnExpression", u"Five", false, false, false, u"", u"5", u"", {}},
        TCalcCase{"VariableTextWithALineBreakIsText", u"Lines", false, false, false, u"", u"2+3\r\n4", u"", {}},
        TCalcCase{"FunctionsOfTheScript", u"FormatFloat('0.0', 2.25 * 2)", false, false, false, u"", u"4.5", u"", {}},
        TCalcCase{"IIFTrue", u"IIF(<Five> > 4, 'big', 'small')", false, false, false, u"", u"big", u"", {}},
        TCalcCase{"IIFFalse", u"IIF(<Five> > 5, 'big', 'small')", false, false, false, u"", u"small", u"", {}},
        // The condition's error goes to Errors, but IIF gives no value and raises nothing.
        TCalcCase{"IIFConditionRaises",
                  u"IIF(<Five> / (<Five> - 5) > 1, 'a', 'b')",
                  false,
                  false,
                  false,
                  u"",
                  u"(none)",
                  u"",
                  {u"Floating point division by zero"}},
        TCalcCase{"DivisionByZeroIgnored", u"1/0", true, false, false, u"Memo1", u"(none)", u"", {}},
        TCalcCase{"DivisionByZero",
                  u"1/0",
                  false,
                  false,
                  false,
                  u"Memo1",
                  std::nullopt,
                  u"Memo1: Floating point division by zero",
                  {u"Memo1: Floating point division by zero"}},
        TCalcCase{"IgnoreExprErrorGivesTheText", u"1 +", false, true, false, u"Memo1", u"1 +", u"", {}},
        TCalcCase{"CalcWordingLeavesErrorsAlone",
                  u"1 +",
                  false,
                  false,
                  true,
                  u"Memo1",
                  std::nullopt,
                  u"Error in Calc expression:" + kSyntaxError,
                  {}},
        TCalcCase{"CurrentObjectPrefixesTheError",
                  u"1 +",
                  false,
                  false,
                  false,
                  u"Memo1",
                  std::nullopt,
                  u"Memo1: " + kSyntaxError,
                  {u"Memo1: " + kSyntaxError}},
        TCalcCase{"WithoutCurrentObject", u"1 +", false, false, false, u"", std::nullopt, kSyntaxError, {kSyntaxError}},
        // Get of an unknown name only adds a line.
        TCalcCase{"GetOfAnUnknownName",
                  u"<Nobody>",
                  false,
                  false,
                  false,
                  u"Memo1",
                  u"(none)",
                  u"",
                  {u"Unknown variable or datafield: Nobody"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Before the report is prepared its script has none of the report functions: a name in angle
// brackets reads as Get reads it once prepared, and an expression that calls one of them is
// refused as unprepared, not with the name of a function the script does not have yet.
class UnpreparedReport : public test::ServiceDoublesSuite {
protected:
    // No PrepareScript here, unlike ReportScript, so the script lacks the report functions.
    TfrxReport Report;
};

TEST_F(UnpreparedReport, CalcReadsANameAndRefusesTheReportFunctions) {
    // Set before any Calc, so <a> is found as a report variable even though the script is not
    // prepared.
    Report.Variables().SetVariable(u"a", Variant(7));
    EXPECT_EQ(Report.Calc(u"<a>").AsInteger(), 7);
    EXPECT_EQ(Report.Calc(u"1 + 2").AsInteger(), 3);
    // An unknown name yields null and one line in Errors; it does not raise.
    EXPECT_TRUE(Report.Calc(u"<Nobody>").IsNull());
    EXPECT_EQ(Report.Errors().Text(), u"Unknown variable or datafield: Nobody\r\n");
    // Each expression is paired with the function the message must name. A bracket inside a larger
    // expression, as in "<a> + 1", needs Get, so Get is named.
    const struct {
        const char16_t* Expr;
        const char16_t* Function;
    } refused[] = {{u"<a> + 1", u"Get"}, {u"iif(True, 1, 2)", u"IIF"}, {u"SUM(<a>)", u"SUM"}};
    for (const auto& r : refused) {
        // Cleared on each pass so the check below sees only this expression's line.
        Report.Errors().Clear();
        const String message = u"Error in expression '" + String(r.Expr) + u"': The report is not prepared: " +
                               r.Function + u" is a report function, known once it is";
        try {
            Report.Calc(r.Expr);
            // Reached only when Calc did not raise.
            ADD_FAILURE() << "no error for " << StringToUtf8(r.Expr);
        } catch (const Exception& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), StringToUtf8(message));
        }
        // The same message also goes to Errors, ended by CRLF.
        EXPECT_EQ(Report.Errors().Text(), message + u"\r\n");
    }
    // Errors of other kinds are as they were.
    Report.Errors().Clear();
    // A syntax error keeps its usual wording and is not reported as unprepared.
    EXPECT_THROW(Report.Calc(u"1 +"), Exception);
    EXPECT_EQ(Report.Errors().Text().substr(0, kSyntaxError.size()), kSyntaxError);
    // Once prepared, the expression refused above works: 7 + 1 gives 8.
    ASSERT_TRUE(Report.PrepareScript());
    EXPECT_EQ(Report.Calc(u"<a> + 1").AsInteger(), 8);
}

TEST_F(ReportScript, DirectValuesCompileNothing) {
    Report.Variables().SetVariable(u"Five", Variant(u"2+3"));
    // "Page#" is answered without compiling, so the cache stays empty.
    EXPECT_EQ(Report.Calc(u"Page#").AsInteger(), 1);
    EXPECT_EQ(Report.ExpressionCache().Count(), 0);
    // Five's text "2+3" is compiled once into the cache. The second read reuses that entry, so the
    // count is 1 and not 2.
    EXPECT_EQ(Report.Calc(u"Five").AsInteger(), 5);
    EXPECT_EQ(Report.Calc(u"Five").AsInteger(), 5);
    EXPECT_EQ(Report.ExpressionCache().Count(), 1);
}

// An expression in angle brackets is first tried as a name: one the script did not have is found
// as soon as the script has it.
TEST_F(ReportScript, ANameMissedIsFoundOnceTheScriptHasIt) {
    // Two misses first, so a remembered miss would hide the name added below.
    Report.Calc(u"<Nobody>");
    Report.Calc(u"<Nobody>");
    // The script name includes the angle brackets, matching the expression's whole text; it now
    // yields 7.
    Report.Script().AddVariable(u"<Nobody>", u"Integer", Variant(7));
    EXPECT_EQ(Report.Calc(u"<Nobody>").AsInteger(), 7);
}

// Self is the object set last, whether set again or anew.
TEST_F(ReportScript, SelfIsTheObjectSetLast) {
    // Two pictures owned by no report, used only as values for Self.
    TfrxPictureView a(nullptr), b(nullptr);
    // Sets a, a, b, b: setting the same object again and then a different one must both leave the
    // last one as Self.
    for (TfrxComponent* object : {&a, &a, &b, &b})
        Report.SetSelfValue(object);
    EXPECT_EQ(Report.SelfValue(), &b);
    Report.SetSelfValue(nullptr);
    EXPECT_EQ(Report.SelfValue(), nullptr);
    Report.SetSelfValue(&a);
    EXPECT_EQ(Report.SelfValue(), &a);
    // A Self made read-only keeps the object it has.
    TfsCustomVariable* self = Report.Script().FindLocal(u"Self");
    ASSERT_NE(self, nullptr);
    self->IsReadOnly = true;
    // Ignored while Self is read-only, so Self stays a.
    Report.SetSelfValue(&b);
    EXPECT_EQ(Report.SelfValue(), &a);
}

// Preparing the script empties the cache and hands it the language and the letter-case setting.
TEST_F(ReportScript, PrepareScriptResetsTheCache) {
    // One compiled entry, which PrepareScript must drop.
    Report.Calc(u"1 + 1");
    EXPECT_EQ(Report.ExpressionCache().Count(), 1);
    Report.SetScriptLanguage(u"JScript");
    Report.SetCaseSensitiveExpressions(false);
    ASSERT_TRUE(Report.PrepareScript());
    EXPECT_EQ(Report.ExpressionCache().Count(), 0);
    EXPECT_EQ(Report.ExpressionCache().ScriptLanguage(), u"JScript");
    EXPECT_FALSE(Report.ExpressionCache().CaseSensitive());
    // The cache now compiles in JScript, where % is the remainder: 7 % 4 gives 3.
    EXPECT_EQ(Report.Calc(u"7 % 4").AsInteger(), 3);
}

// A field in angle brackets gives what the script's Get gives, of the same kind, in every
// language; outside a script run it is read without one (the parenthesised text still runs).
TEST_F(ReportScript, AFieldInAngleBracketsIsWhatGetGives) {
    // A data set whose handler serves fields of many value kinds, including null and one read that
    // raises.
    TfrxUserDataSet rows(nullptr);
    rows.SetName(u"Rows");
    rows.SetUserName(u"Rows");
    const std::vector<std::pair<String, Variant>> fields = {
        {u"Int", Variant(42)},    {u"Big", Variant(std::int64_t(1) << 40)},
        {u"Real", Variant(2.75)}, {u"Text", Variant(u"Hauptstraße 7")},
        {u"Flag", Variant(true)}, {u"Day", Variant::FromDate(45000.5)},
        {u"Nothing", Null()},
    };
    for (const auto& field : fields)
        rows.Fields()->Add(field.first);
    // Fails is not in the list of values; the handler raises for it instead of setting one.
    rows.Fields()->Add(u"Fails");
    std::vector<bool> inRun;
    rows.OnGetValue = [&](const String& name, Variant& value) {
        // Records whether each read happens inside a script run. A bare bracket is read outside a
        // run and a parenthesised one inside, hence {false, true}.
        inRun.push_back(fsRunInProgress());
        if (name == u"Fails")
            throw Exception(u"the row is gone");
        for (const auto& field : fields)
            if (field.first == name)
                value = field.second;
    };
    Report.DataSets().Add(&rows);
    // Turns a raised Exception into an empty value plus its message, so both forms of a read can
    // be compared field by field.
    const auto calc = [&](const String& expr) {
        try {
            return std::pair(Report.Calc(expr), String());
        } catch (const Exception& e) {
            return std::pair(Variant(), e.Message());
        }
    };
    // Each language's script is prepared again before its reads, so the same comparison runs under
    // each of the four.
    for (const char16_t* language : {u"DoveziVorude", u"D++Evuzez", u"VadorAvarov", u"JScript"}) {
        Report.SetScriptLanguage(language);
        ASSERT_TRUE(Report.PrepareScript());
        for (const char16_t* field : {u"Int", u"Big", u"Real", u"Text", u"Flag", u"Day", u"Nothing", u"Fails"}) {
            SCOPED_TRACE(StringToUtf8(String(language) + u" " + field));
            const String name = u"Rows.\"" + String(field) + u"\"";
            Report.Errors().Clear();
            inRun.clear();
            // The bracket alone is read directly; the parenthesised copy below runs the script's
            // Get.
            const auto direct = calc(u"<" + name + u">");
            const std::vector<String> directErrors = Errors();
            Report.Errors().Clear();
            const auto run = calc(u"(<" + name + u">)");
            EXPECT_EQ(inRun, (std::vector<bool>{false, true}));
            EXPECT_EQ(direct.first.VType(), run.first.VType());
            // Null is compared as null on both sides instead of with ==.
            EXPECT_TRUE(direct.first.IsNull() ? run.first.IsNull() : direct.first == run.first);
            EXPECT_EQ(direct.second, run.second);
            // The direct read must leave the same Errors lines as the run.
            EXPECT_EQ(directErrors, Errors());
        }
    }
    // A scope with a Get of its own: the name calls that one.
    Report.SetScriptLanguage(u"DoveziVorude");
    ASSERT_TRUE(Report.PrepareScript());
    // A child scope of the report's script with a Get of its own that returns "own " plus the name
    // it got.
    TfsScript scope(nullptr);
    scope.Parent = &Report.Script();
    scope.AddMethod(u"function Get(Name: String): Variant",
                    TfsCallMethodNewEvent([](TObject*, TClass, const String&, TfsMethodHelper* caller) {
                        return Variant(u"own " + caller->GetVParam(0).AsString());
                    }));
    // Calc given the scope asks the scope's Get and not the data set, so the result is "own
    // Rows."Int"" and not 42.
    EXPECT_EQ(Report.Calc(u"<Rows.\"Int\">", &scope).AsString(), u"own Rows.\"Int\"");
    // Emptied before rows, a local, is destroyed at the end of the test.
    Report.DataSets().Clear();
}

// ---- A field read again -----------------------------------------------------------------------

// Calc reads a field in angle brackets it read before straight from its data set while nothing
// that found it has changed. Each case reads <Rows."Group"> (data set A: 1), makes one change,
// and reads again: the value must be what the change makes of the name.
struct TFieldReadCase {
    const char* Name;
    // Receives the fixture so a change can reach A, B, C and the report.
    std::function<void(class FieldReadCase&)> Change;
    // The value the third read must give after the change.
    int Value;
    bool InRun = false; ///< whether the data set is read inside a script run afterwards
};

class FieldReadCase : public ReportScript, public ::testing::WithParamInterface<TFieldReadCase> {
protected:
    // A and B are both named Rows to the user and answer 1 and 2. A is added first, so Rows means
    // A until a change puts A out of reach. C is added only by the ADataSetNamedAsTheBracket case.
    void SetUp() override {
        ReportScript::SetUp();
        for (auto [set, name, user, value] :
             {std::tuple(&A, u"A", u"Rows", 1), std::tuple(&B, u"B", u"Rows", 2), std::tuple(&C, u"C", u"<Rows", 3)}) {
            *set = std::make_unique<TfrxUserDataSet>(nullptr);
            (*set)->SetName(name);
            (*set)->SetUserName(user);
            (*set)->Fields()->Add(u"Group");
            (*set)->OnGetValue = [this, given = value](const String&, Variant& v) {
                // Each read stores whether it ran inside a script run; only the last read's value
                // is checked.
                InRun = fsRunInProgress();
                v = Variant(given);
            };
        }
        Report.DataSets().Add(A.get());
        Report.DataSets().Add(B.get());
    }
    // Runs before the unique_ptrs free the data sets, so the report stops listing them first. The
    // global variables are cleared because they outlast each test, and case AGlobalVariableRenamed
    // relies on that list starting empty.
    void TearDown() override {
        Report.DataSets().Clear();
        TfrxGlobalVariablesLock lock;
        lock.Variables()->Clear();
    }

public:
    using ReportScript::Report;
    // Calc of kExpr as an integer.
    int Read() { return Report.Calc(kExpr).AsInteger(); }
    static constexpr const char16_t* kExpr = u"<Rows.\"Group\">";
    // Held by unique_ptr so a case can free a data set the report still lists (TheDataSetFreed).
    std::unique_ptr<TfrxUserDataSet> A, B, C;
    bool InRun = false;
};

TEST_P(FieldReadCase, AChangeOfWhatFoundTheFieldIsSeen) {
    const TFieldReadCase& c = GetParam();
    // Read twice: the second read is the one that comes from what the first one found, and the
    // change must undo it.
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(Read(), 1);
    c.Change(*this);
    EXPECT_EQ(Read(), c.Value);
    EXPECT_EQ(InRun, c.InRun);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FieldReadCase,
    ::testing::Values(
        TFieldReadCase{"AUserNameGiven", [](FieldReadCase& t) { t.A->SetUserName(u"Gone"); }, 2},
        TFieldReadCase{"ANameGiven",
                       [](FieldReadCase& t) {
                           // A found by its name, then named otherwise.
                           t.A->SetUserName(u"Other");
                           // Found again by its name instead of its user name, so the read still
                           // gives 1.
                           t.A->SetName(u"Rows");
                           EXPECT_EQ(t.Read(), 1);
                           // After this rename neither name matches, so B answers with 2.
                           t.A->SetName(u"Gone");
                       },
                       2},
        TFieldReadCase{"AnEntryMoved", [](FieldReadCase& t) { t.Report.DataSets().Items(1)->SetIndex(0); }, 2},
        TFieldReadCase{"AnEntryMovedWhileTheListUpdates",
                       [](FieldReadCase& t) {
                           // The move takes effect at once even inside BeginUpdate: the read in
                           // between already gives B's 2.
                           t.Report.DataSets().BeginUpdate();
                           t.Report.DataSets().Items(1)->SetIndex(0);
                           EXPECT_EQ(t.Read(), 2);
                           t.Report.DataSets().EndUpdate();
                       },
                       2},
        TFieldReadCase{"AnEntryDeleted", [](FieldReadCase& t) { t.Report.DataSets().Delete(0); }, 2},
        TFieldReadCase{"AnEntryRelinked", [](FieldReadCase& t) { t.Report.DataSets().Items(0)->SetDataSet(t.B.get()); },
                       2},
        TFieldReadCase{"TheDataSetFreed", [](FieldReadCase& t) { t.A.reset(); }, 2},
        // The expression's own text first: a data set, a variable, a script name or a handler
        // that answers it.
        TFieldReadCase{"ADataSetNamedAsTheBracket", [](FieldReadCase& t) { t.Report.DataSets().Add(t.C.get()); }, 3},
        TFieldReadCase{"AReportVariable",
                       [](FieldReadCase& t) { t.Report.Variables().SetVariable(FieldReadCase::kExpr, Variant(4)); }, 4},
        TFieldReadCase{"AGlobalVariable",
                       [](FieldReadCase&) {
                           // Global variables are reached only through the lock object.
                           TfrxGlobalVariablesLock lock;
                           lock.Variables()->SetVariable(FieldReadCase::kExpr, Variant(5));
                       },
                       5},
        TFieldReadCase{"AGlobalVariableRenamed",
                       [](FieldReadCase& t) {
                           // Added under another name first, so the read below still gives A's 1.
                           TfrxVariable* other = nullptr;
                           {
                               TfrxGlobalVariablesLock lock;
                               lock.Variables()->SetVariable(u"Other", Variant(5));
                               // Items(0) is the new variable because TearDown leaves the global
                               // list empty.
                               other = lock.Variables()->Items(0);
                           }
                           EXPECT_EQ(t.Read(), 1);
                           TfrxGlobalVariablesLock lock;
                           // Renamed to the expression's text while locked; the next read gives 5.
                           other->SetName(FieldReadCase::kExpr);
                       },
                       5},
        TFieldReadCase{
            "AScriptName",
            [](FieldReadCase& t) { t.Report.Script().AddVariable(FieldReadCase::kExpr, u"Integer", Variant(6)); }, 6},
        TFieldReadCase{"AHandlerOfNames",
                       [](FieldReadCase& t) {
                           // The plain handler of names answers the whole bracket text with 7.
                           t.Report.OnGetValue = [](const String& name, Variant& v) {
                               if (name == FieldReadCase::kExpr)
                                   v = Variant(7);
                           };
                       },
                       7},
        TFieldReadCase{"ANewHandlerOfNames",
                       [](FieldReadCase& t) {
                           // The handler that also receives an object answers with 8.
                           t.Report.OnNewGetValue = [](TObject*, const String& name, Variant& v) {
                               if (name == FieldReadCase::kExpr)
                                   v = Variant(8);
                           };
                       },
                       8},
        // Without its direct Get the cache runs the expression's function.
        TFieldReadCase{"TheCacheWithoutItsGet",
                       [](FieldReadCase& t) { t.Report.ExpressionCache().SetDirectGet(nullptr, nullptr); }, 1, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A handler answering a field read again may read other fields meanwhile (more than Calc keeps):
// it is still asked for its own field, and its answer is that field's.
TEST_F(ReportScript, AFieldReadAgainKeepsItsNameWhileItsHandlerReadsOthers) {
    // A local data set, cleared from the report before it goes out of scope.
    TfrxUserDataSet rows(nullptr);
    rows.SetName(u"Rows");
    std::vector<String> others;
    // Eight other fields, read inside each answer for Group.
    for (int i = 1; i <= 8; ++i)
        others.push_back(u"F" + IntToStr(i));
    rows.Fields()->Add(u"Group");
    for (const String& other : others)
        rows.Fields()->Add(other);
    std::vector<String> asked;
    bool nested = false;
    // On the outer call the handler reads each other field through Calc; nested keeps those inner
    // reads from doing the same. Only the outer field is recorded in asked.
    rows.OnGetValue = [&](const String& field, Variant& v) {
        if (!nested) {
            nested = true;
            for (const String& other : others)
                EXPECT_EQ(Report.Calc(u"<Rows.\"" + other + u"\">").AsString(), other);
            nested = false;
            asked.push_back(field);
        }
        // Each field answers with its own name, so a mix-up shows as a wrong text.
        v = Variant(field);
    };
    Report.DataSets().Add(&rows);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Report.Calc(u"<Rows.\"Group\">").AsString(), u"Group");
    // Each of the three reads asked for Group and returned Group, despite the eight reads in
    // between.
    EXPECT_EQ(asked, std::vector<String>(3, u"Group"));
    // Emptied before rows, a local, is destroyed.
    Report.DataSets().Clear();
}

// ---- Aggregates --------------------------------------------------------------------------------

struct TAggregateCase {
    const char* Name;
    const char16_t* Expr;
    bool SelfIsAggregate;
    // The aggregate name the engine must receive.
    const char16_t* Function;
    // The argument text passed to the engine, unevaluated; empty when the call has none.
    const char16_t* Expression;
    // Whether the engine must get Band or null as the band.
    bool OnBand;
    // The flags value after evaluation, e.g. 1 + 2 gives 3.
    int Flags;
};

class AggregateCase : public ReportScript, public ::testing::WithParamInterface<TAggregateCase> {};

TEST_P(AggregateCase, TheEngineGetsNameTextBandAndFlags) {
    const TAggregateCase& c = GetParam();
    // Added after SetUp, so the script is prepared again below to register it.
    auto* self = View<TAggregateTestView>(Band, u"Total");
    ASSERT_TRUE(Report.PrepareScript());
    if (c.SelfIsAggregate)
        Report.SetSelfValue(self);
    int calls = 0;
    // Every argument is checked, and the engine double answers 17 so the result shows the value
    // came from it.
    Engine().OnAggregate = [&](const String& name, const String& expression, TfrxComponent* band, int flags) {
        ++calls;
        EXPECT_EQ(name, c.Function);
        EXPECT_EQ(expression, c.Expression);
        EXPECT_EQ(band, c.OnBand ? Band : nullptr);
        EXPECT_EQ(flags, c.Flags);
        return Variant(17);
    };
    EXPECT_EQ(Report.Calc(c.Expr).AsInteger(), 17);
    // Exactly one engine call per Calc.
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, AggregateCase,
    ::testing::Values(TAggregateCase{"SumOverABand", u"SUM(<a>, MasterData1, 2)", false, u"SUM", u"<a>", true, 2},
                      TAggregateCase{"FlagsAreExpressions", u"MAX(<a> * 2, MasterData1, 1 + 2)", false, u"MAX",
                                     u"<a> * 2", true, 3},
                      TAggregateCase{"WithoutBand", u"AVG(<a>)", false, u"AVG", u"<a>", false, 0},
                      TAggregateCase{"CountPassesNoExpression", u"COUNT(MasterData1)", false, u"COUNT", u"", true, 0},
                      // An aggregate object's own aggregate: the expression's value is the band.
                      TAggregateCase{"SelfAnAggregateObject", u"MIN(MasterData1)", true, u"MIN", u"", true, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Get of an aggregate call reaches the engine through Calc.
TEST_F(ReportScript, GetOfAnAggregateCall) {
    // SUM gives 5 and anything else 0, so Get('SUM(<a>)') + 1 must give 6.
    Engine().OnAggregate = [&](const String& name, const String&, TfrxComponent*, int) {
        return Variant(name == u"SUM" ? 5 : 0);
    };
    EXPECT_EQ(Report.Calc(u"Get('SUM(<a>)') + 1").AsInteger(), 6);
}

// ---- User functions ----------------------------------------------------------------------------

TEST_F(ReportScript, UserFunctionsGoToOnUserFunctionAndOutlivePrepareScript) {
    // Declares a user function with a category and a description; its calls go to OnUserFunction.
    Report.AddFunction(u"function Twice(X: Integer): Integer", u"Tests", u"Twice its argument");
    String called;
    // Arguments arrive as a variant array; index 0 is X, so Twice(21) gives 42.
    Report.OnUserFunction = [&](const String& name, Variant& params) {
        called = name;
        return Variant(2 * VarArrayGet(params, {0}).AsInteger());
    };
    // Prepared twice: the function must still be there after a second PrepareScript.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Report.PrepareScript());
        EXPECT_EQ(Report.Calc(u"Twice(21)").AsInteger(), 42);
    }
    // SameText, since the name may arrive in another letter case.
    EXPECT_TRUE(SameText(called, u"Twice"));
    auto* twice = dynamic_cast<TfsMethodHelper*>(Report.Script().FindLocal(u"Twice"));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->Category, u"Tests");
    EXPECT_EQ(twice->Description, u"Twice its argument");
}

// ---- BeforeStartReport and PreparePage -----------------------------------------------------------

TEST_F(ReportScript, BeforeStartReportRunsOncePerObjectWithTheScriptInPlace) {
    auto* picture = new TfrxPictureView(Page);
    picture->SetName(u"Picture1");
    // Counters reset, since SetUp's PrepareScript already called each object once.
    Page->Starts = Band->Starts = 0;
    ASSERT_TRUE(Report.PrepareScript());
    EXPECT_EQ(Page->Starts, 1);
    EXPECT_EQ(Band->Starts, 1);
    EXPECT_EQ(Band->SeenScript, &Report.Script());
    // Preparing also marks the picture as changed.
    EXPECT_TRUE(picture->PictureChanged());

    // Prepared for another report, that report's objects of the same names are called, and
    // their report uses this report's script meanwhile.
    TfrxReport active;
    auto* activePage = View(&active, u"Page1");
    auto* activeBand = View(activePage, u"MasterData1");
    TfsScript* activeScript = &active.Script();
    // Preparing against active: active's own objects are called, and during the call active uses
    // this report's script.
    ASSERT_TRUE(Report.PrepareScript(&active));
    EXPECT_EQ(activeBand->Starts, 1);
    EXPECT_EQ(activeBand->SeenScript, &Report.Script());
    // Afterwards active has its own script back.
    EXPECT_EQ(&active.Script(), activeScript);
    // This report's band is not called again by that preparation.
    EXPECT_EQ(Band->Starts, 1);
}

TEST_F(ReportScript, PreparePageRunsOnePageAlone) {
    // A fresh report without the fixture's preparation, so PreparePage alone must register its
    // objects.
    TfrxReport report;
    auto* page = View(&report, u"Page1");
    auto* memo = View(page, u"Memo1");
    View(&report, u"Page2");
    // A stale error line and a notify entry, both of which must be cleared before the run starts.
    report.Errors().Add(u"old");
    report.Engine()->NotifyList().push_back(memo);
    std::vector<TfrxComponent*> pages;
    // Checks the state during the run: no dialogs, Preparing set, Errors empty, notify list empty.
    // It also records which page ran.
    static_cast<TEngineDouble*>(report.Engine())->OnRun = [&](TEngineDouble&, bool runDialogs, bool,
                                                              TfrxComponent* runPage) {
        EXPECT_FALSE(runDialogs);
        EXPECT_TRUE(report.Preparing());
        EXPECT_EQ(report.Errors().Count(), 0);
        EXPECT_TRUE(report.Engine()->NotifyList().empty());
        pages.push_back(runPage);
        return true;
    };
    EXPECT_TRUE(report.PreparePage(page));
    // Only Page1 ran; Page2 was left out.
    EXPECT_EQ(pages, std::vector<TfrxComponent*>{page});
    // Preparing is reset once the run ends.
    EXPECT_FALSE(report.Preparing());
    EXPECT_EQ(memo->Starts, 1);
    // Without PrepareScript, the objects and the services are registered here.
    EXPECT_EQ(report.Script().GetVariables(u"Memo1").AsObject(), memo);
    EXPECT_EQ(report.Script().GetVariables(u"Report").AsObject(), &report);
}

// ---- IIF and the run limits ---------------------------------------------------------------------

struct TLimitCase {
    // A case gives script text defining the endless function and the IIF expression that calls it.
    const char* Name;
    const char16_t* Script;
    const char16_t* Expr;
};

class IIFLimit : public ReportScript, public ::testing::WithParamInterface<TLimitCase> {};

// IIF drops expression errors, but not a run limit: an endless condition ends the evaluation with
// the limit's error instead of letting the report go on with a made-up value.
TEST_P(IIFLimit, ARunLimitPassesThroughIIF) {
    Report.ScriptText().SetText(GetParam().Script);
    ASSERT_TRUE(Report.PrepareScript());
    // Compiled explicitly, so a script error shows its message instead of a failed limit.
    ASSERT_TRUE(Report.Script().Compile()) << StringToUtf8(Report.Script().ErrorMsg);
    // 200 ms run limit; the 20-second bound below only guards against a limit that never fires.
    Report.Script().RunTimeLimitMs = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Report.Calc(GetParam().Expr), EfsScriptLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // After the limit the cache's script holds no main program.
    EXPECT_FALSE(Report.ExpressionCache().Script().MainProg);
    // The next expression evaluates as usual.
    EXPECT_EQ(Report.Calc(u"IIF(1 > 0, 3, 4)").AsInteger(), 3);
}

// An endless loop and endless recursion in the condition, and a loop in the branch chosen.
INSTANTIATE_TEST_SUITE_P(
    Endless, IIFLimit,
    ::testing::Values(
        TLimitCase{"Loop", u"function Endless: Boolean; begin while True do begin end; Result := True end; begin end.",
                   u"IIF(Endless, 1, 2)"},
        TLimitCase{"Recursion", u"function Deep(N: Integer): Boolean; begin Result := Deep(N + 1) end; begin end.",
                   u"IIF(Deep(0), 1, 2)"},
        TLimitCase{"InTheChosenBranch",
                   u"function Endless: Boolean; begin while True do begin end; Result := True end; begin end.",
                   u"IIF(True, Endless, 2)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A terminated run is not carried on by IIF either.
TEST_F(ReportScript, IIFLetsATerminatedRunStop) {
    // A user function that marks the report terminated and then raises.
    Report.AddFunction(u"function Stop: Boolean");
    Report.OnUserFunction = [&](const String&, Variant&) -> Variant {
        Report.SetTerminated(true);
        throw Exception(u"stopped");
    };
    ASSERT_TRUE(Report.PrepareScript());
    try {
        Report.Calc(u"IIF(Stop, 1, 2)");
        // Reached only if IIF swallowed the error and returned a value.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"stopped"), String::npos) << e.what();
    }
}

} // namespace
} // namespace vgl
