// Scripts calling automation objects by member name, through a recording object that only these
// tests register.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "script/engine/script_expressions.h"
#include "script/engine/script_ole_helper.h"
#include "script/engine/script_statements.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Each TOleScript registers the recorder under this name and unregisters it in its destructor.
// Scripts look it up without regard to case, as the test with 'vgl.testrecorder' shows.
const char16_t* const kTestClass = u"Vgl.TestRecorder";

using test::U8;

/// One call the recorder received.
struct TRecordedCall {
    std::string Member;
    // The call kind exactly as the engine passed it; Describe prints it as a decimal number.
    std::uint16_t Flags = 0;
    std::vector<std::string> Args; // as they came in the block: the last argument first
    // Named-argument ids passed with the call; every property put in the rows carries -3.
    std::vector<std::int32_t> Named;
    // Set when Invoke got a slot for a result; a call made as a bare statement passes none.
    bool ResultAsked = false;
};

/// An automation object that records every call. Members are known by a fixed list; "Sub" gives
/// another recorder sharing the log, "Count" gives 7, "Fail" fails with an exception record.
class TRecorder : public IDispatch {
public:
    // A recorder and every recorder made from it through "Sub" share one call log and one release
    // counter.
    explicit TRecorder(std::shared_ptr<std::vector<TRecordedCall>> log, std::shared_ptr<std::atomic<int>> released)
        : Log(std::move(log)), Released(std::move(released)) {}
    // Counting destructions lets a test check that the script dropped its last reference. The
    // counter is held through shared_ptr, so it outlives the recorders.
    ~TRecorder() override { ++*Released; }

    // A name, compared with SameText, maps to its 1-based place in the list, so "Add" is 1 and
    // "Many" is 9. NameQueries counts every lookup, found or not.
    HRESULT GetIDsOfNames(StringView name, std::int32_t& dispId) override {
        ++NameQueries;
        const String members[] = {u"Add", u"Visible", u"Count", u"Item", u"Sub", u"Name", u"Fail", u"Target", u"Many"};
        for (std::int32_t i = 0; i < std::int32_t(std::size(members)); ++i)
            if (SameText(members[i], name)) {
                dispId = i + 1;
                return S_OK;
            }
        dispId = 99; // left over: a caller that does not check would call this
        // This error makes the engine raise "Unknown name" before any Invoke, which is why the
        // unknown-member test finds an empty log.
        return DISP_E_UNKNOWNNAME;
    }

    // Every call is logged first and then answered. "Fail" fills the exception record, "Count"
    // gives 7, "Sub" gives a new recorder, and "Add" with two arguments combines them; any other
    // member leaves the result untouched.
    HRESULT Invoke(std::int32_t dispId, std::uint16_t flags, std::span<Variant> args,
                   std::span<const std::int32_t> namedArgs, Variant* result, TExcepInfo& excepInfo) override {
        static const char* const names[] = {"",    "Add",  "Visible", "Count",  "Item",
                                            "Sub", "Name", "Fail",    "Target", "Many"};
        TRecordedCall call;
        // Ids outside 1..9 are logged as "?", which keeps the lookup inside the names table.
        call.Member = dispId >= 1 && dispId <= 9 ? names[dispId] : "?";
        call.Flags = flags;
        for (const Variant& a : args)
            call.Args.push_back(a.VType() == varDispatch ? "<object>" : U8(VarToStr(a)));
        call.Named.assign(namedArgs.begin(), namedArgs.end());
        call.ResultAsked = result != nullptr;
        // The call is logged before the failure branch, so a call to "Fail" still shows up in the
        // log.
        Log->push_back(call);
        if (call.Member == "Fail") {
            excepInfo.Source = u"Recorder";
            excepInfo.Description = u"It failed on purpose";
            excepInfo.HelpFile = u"recorder.hlp";
            return DISP_E_EXCEPTION;
        }
        // Without a result slot nothing is computed, so a statement call such as o.Add(1, 2)
        // returns only S_OK.
        if (!result)
            return S_OK;
        if (call.Member == "Count")
            *result = Variant(7);
        else if (call.Member == "Sub")
            *result = Variant(std::shared_ptr<IDispatch>(std::make_shared<TRecorder>(Log, Released)));
        else if (call.Member == "Add" && args.size() == 2)
            *result = Variant(args[1].AsInteger() * 10 + args[0].AsInteger());
        return S_OK;
    }

    std::shared_ptr<std::vector<TRecordedCall>> Log;
    std::shared_ptr<std::atomic<int>> Released;
    int NameQueries = 0;
};

/// A DoveziVorude script with the built-in library and Log; `Obj` holds a recorder when asked.
struct TOleScript {
    TOleScript() : Script(nullptr) {
        // The engine is set up once per process through a function-local static, however many
        // TOleScript objects the tests create.
        static const bool initialized = [] {
            InitializeScriptEngine();
            return true;
        }();
        (void)initialized;
        Script.AddRTTI();
        Script.MainProg = true;
        test::AddLog(Script, Logged);
        // The factory captures copies of this instance's Calls and Released. Both are declared
        // above Script, so they are built before this body runs.
        RegisterAutomationClass(
            kTestClass, [log = Calls, released = Released] { return std::make_shared<TRecorder>(log, released); });
    }
    // Unregistering here keeps one test's registration from reaching the next.
    ~TOleScript() { UnregisterAutomationClass(kTestClass); }

    /// Runs the source: "" when it ran through, "compile: ..." or the raised error's message.
    std::string Run(const String& source) {
        Script.Lines().SetText(source);
        try {
            if (!Script.Run())
                return "compile: " + U8(Script.ErrorMsg);
        } catch (const Exception& e) {
            return U8(e.Message());
        }
        return "";
    }

    // Shared with every recorder the factory creates, so the log can still be read after the
    // script drops its objects.
    std::shared_ptr<std::vector<TRecordedCall>> Calls = std::make_shared<std::vector<TRecordedCall>>();
    std::shared_ptr<std::atomic<int>> Released = std::make_shared<std::atomic<int>>(0);
    TfsScript Script;
    // Text written by the script's Log calls; the tests compare it whole.
    String Logged;
};

// o.Add(1, 2) used as a statement becomes "Add 1 (2,1)": the member, its kind, and the arguments
// in block order. Any named ids follow, then "result" when a slot was passed.
std::string Describe(const TRecordedCall& call) {
    std::string text = call.Member + " " + std::to_string(call.Flags) + " (";
    for (size_t i = 0; i < call.Args.size(); ++i)
        text += (i ? "," : "") + call.Args[i];
    text += ")";
    for (std::int32_t n : call.Named)
        text += " named " + std::to_string(n);
    if (call.ResultAsked)
        text += " result";
    return text;
}

struct TCallCase {
    const char* Name;
    const char16_t* Body; // statements after "o := CreateOleObject(...)"
    std::vector<std::string> Calls;
    // Expected Log output; empty for rows whose body never logs.
    std::string Logged = "";
};

// Kinds: 1 method, 3 method or get, 4 put, 8 put by reference; arguments as the block holds them.
const TCallCase kCallCases[] = {
    {"MethodArgumentsReversed", u"x := o.Add(1, 2); Log(x)", {"Add 3 (2,1) result"}, "12"},
    {"StatementAsksNoResult", u"o.Add(1, 2)", {"Add 1 (2,1)"}},
    {"PropertyPut", u"o.Visible := True", {"Visible 4 (True) named -3"}},
    {"ObjectPutByReference", u"o.Target := o", {"Target 8 (<object>) named -3"}},
    {"GetAsksAResult", u"x := o.Count; Log(x)", {"Count 3 () result"}, "7"},
    {"IndexedPut", u"o.Item[2] := 'a'", {"Item 4 (a,2) named -3"}},
    {"PutOnTheObjectAGetGave", u"o.Sub.Name := 'x'", {"Sub 3 () result", "Name 4 (x) named -3"}},
};

class ScriptOleCalls : public ::testing::TestWithParam<TCallCase> {};

// Each row's body runs after o is made a recorder, with x ready to take a result. Every logged
// call must match the row in order, and so must the Log output.
TEST_P(ScriptOleCalls, ReachTheMemberByName) {
    TOleScript s;
    const String source =
        String(u"var o, x: Variant; begin o := CreateOleObject('Vgl.TestRecorder'); ") + GetParam().Body + u" end.";
    ASSERT_EQ(s.Run(source), "");
    std::vector<std::string> got;
    for (const TRecordedCall& call : *s.Calls)
        got.push_back(Describe(call));
    EXPECT_EQ(got, GetParam().Calls);
    EXPECT_EQ(U8(s.Logged), GetParam().Logged);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptOleCalls, ::testing::ValuesIn(kCallCases), test::RowName());

TEST(ScriptOle, AnUnknownMemberRaisesWithoutAnInvoke) {
    TOleScript s;
    EXPECT_EQ(s.Run(u"var o: Variant; begin o := CreateOleObject('vgl.testrecorder'); o.Frob(1) end."),
              "OLE error 80020006: Frob: Unknown name.");
    // The unknown member fails at name lookup, so no call reaches the log.
    EXPECT_TRUE(s.Calls->empty());
}

TEST(ScriptOle, AFailingCallGivesTheWholeExceptionRecord) {
    TOleScript s;
    // The message joins the error code, the member and each field of the exception record, one per
    // CRLF-separated line.
    EXPECT_EQ(s.Run(u"var o: Variant; begin o := CreateOleObject('Vgl.TestRecorder'); o.Fail end."),
              "OLE error 80020009: Fail: Exception occurred.\r\n"
              "Source        ::  Recorder\r\n"
              "Description ::  It failed on purpose\r\n"
              "Help File     ::  recorder.hlp");
}

TEST(ScriptOle, AHundredArgumentsArriveInOrder) {
    TOleScript s;
    String args;
    for (int i = 1; i <= 100; ++i)
        args += (i > 1 ? u", " : u"") + IntToStr(i);
    ASSERT_EQ(s.Run(u"var o: Variant; begin o := CreateOleObject('Vgl.TestRecorder'); o.Many(" + args + u") end."), "");
    ASSERT_EQ(s.Calls->size(), 1u);
    const TRecordedCall& call = s.Calls->front();
    ASSERT_EQ(call.Args.size(), 100u);
    // The block holds the last argument first, so all 100 arrive with "100" at the front and "1"
    // at the back.
    EXPECT_EQ(call.Args.front(), "100");
    EXPECT_EQ(call.Args.back(), "1");
}

TEST(ScriptOle, ANilAutomationReferenceRaises) {
    TOleScript s;
    // A Variant holding an empty IDispatch pointer compiles, but calling through it raises with
    // the member's name in the message.
    s.Script.AddVariable(u"Nothing", u"Variant", Variant(std::shared_ptr<IDispatch>()));
    EXPECT_EQ(s.Run(u"begin Nothing.Add(1) end."), "Cannot call Add: the automation object is nil");
}

// A variable that holds the object when the script is compiled takes the member steps at once;
// one that is Null then resolves them on the first run and keeps them.
TEST(ScriptOle, CompileTimeAndLateBoundObjects) {
    TOleScript s;
    s.Script.AddVariable(u"Held", u"Variant", CreateOleObject(kTestClass));
    // Held.Add is a plain statement, so it is logged with kind 1 and no result. The loop runs one
    // compiled put three times, each logged with that pass's value.
    ASSERT_EQ(s.Run(u"var o: Variant; i: Integer; begin Held.Add(1, 2); o := CreateOleObject('Vgl.TestRecorder'); "
                    u"for i := 1 to 3 do o.Visible := i end."),
              "");
    std::vector<std::string> got;
    for (const TRecordedCall& call : *s.Calls)
        got.push_back(Describe(call));
    EXPECT_EQ(got, (std::vector<std::string>{"Add 1 (2,1)", "Visible 4 (1) named -3", "Visible 4 (2) named -3",
                                             "Visible 4 (3) named -3"}));
}

// A chain after a variable that is Null when compiled is parsed once, at its first run: it then
// holds the member helper, and later runs reuse it.
TEST(ScriptOle, ALateBoundChainIsParsedOnlyAtItsFirstRun) {
    TOleScript s;
    s.Script.AddVariable(u"Late", u"Variant", Null());
    s.Script.Lines().SetText(u"begin Late.Visible := 5 end.");
    ASSERT_TRUE(s.Script.Compile()) << U8(s.Script.ErrorMsg);
    auto* assignment = dynamic_cast<TfsAssignmentStmt*>(s.Script.Statement().GetItem(0));
    ASSERT_NE(assignment, nullptr);
    TfsDesignator& chain = *assignment->Designator;
    ASSERT_TRUE(chain.LateBindingXmlSource);
    // Late gets its object only after Compile, so the chain could not have been resolved while
    // compiling.
    s.Script.SetVariables(u"Late", CreateOleObject(kTestClass));
    s.Script.Statement().Execute();
    EXPECT_FALSE(chain.LateBindingXmlSource);
    ASSERT_EQ(chain.Count(), 2);
    // The second item is the member step. After the next run, its Ref is compared by pointer to
    // show the chain was not parsed again.
    TfsCustomVariable* helper = chain.GetItem(1)->Ref;
    EXPECT_NE(dynamic_cast<TfsOLEHelper*>(helper), nullptr);
    s.Script.Statement().Execute();
    EXPECT_EQ(chain.GetItem(1)->Ref, helper);
    std::vector<std::string> got;
    for (const TRecordedCall& call : *s.Calls)
        got.push_back(Describe(call));
    EXPECT_EQ(got, (std::vector<std::string>{"Visible 4 (5) named -3", "Visible 4 (5) named -3"}));
}

TEST(ScriptOle, CreateOleObjectOfAnUnknownClassRaises) {
    TOleScript s;
    EXPECT_EQ(s.Run(u"var o: Variant; begin o := CreateOleObject('No.Such.Class') end."),
              "Cannot create automation object 'No.Such.Class': no automation class of that name is registered");
    // The script reports the missing class as a message, and a direct C++ call raises
    // EOleSysError.
    EXPECT_THROW(CreateOleObject(u"No.Such.Class"), EOleSysError);
}

TEST(ScriptOle, TheObjectIsReleasedWithTheLastValueHoldingIt) {
    TOleScript s;
    // The object is passed to its own members and to the one "Sub" gives. After o := Null, both
    // recorders must be destroyed, and Log still runs after the drop.
    ASSERT_EQ(s.Run(u"var o: Variant; begin o := CreateOleObject('Vgl.TestRecorder'); o.Add(1, o); o.Sub.Name := o; "
                    u"o := Null; Log('dropped') end."),
              "");
    EXPECT_EQ(U8(s.Logged), "dropped");
    EXPECT_EQ(s.Released->load(), 2); // the object and the one Sub gave
    // A failing call keeps no reference either.
    TOleScript failing;
    ASSERT_EQ(failing.Run(u"var p: Variant; begin p := CreateOleObject('Vgl.TestRecorder'); try p.Fail except end; "
                          u"p := Null end."),
              "");
    // Only one recorder is made here, and it is released even though its call raised inside
    // try/except.
    EXPECT_EQ(failing.Released->load(), 1);
}

TEST(ScriptOle, CreateOleObjectGivesADispatchValue) {
    TOleScript s;
    ASSERT_EQ(s.Run(u"begin Log(VarType(CreateOleObject('Vgl.TestRecorder'))) end."), "");
    // VarType's result is logged as text, and the test expects 9 for the value CreateOleObject
    // returns.
    EXPECT_EQ(U8(s.Logged), "9");
}

} // namespace
} // namespace vgl
