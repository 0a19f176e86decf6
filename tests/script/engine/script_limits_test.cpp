// The run limits of scripts: the time budget kept while statements or built-in calls take long,
// the memory budget against scripts that grow without end (the process's peak read from VmHWM),
// std::bad_alloc turned into the limit's error, and Terminate from a routine's hook and from
// another thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"
#include "tests/support/sanitizers.h"

namespace vgl {
namespace {

using Clock = std::chrono::steady_clock;

using test::U8;

// A DoveziVorude script with the built-in library, Log, and TObject with a constructor the engine
// serves itself (no handler).
struct LimitScript {
    LimitScript() : Script(nullptr) {
        test::StartScriptEngine();
        Script.AddRTTI();
        Script.MainProg = true;
        AddLog();
        TfsClassVariable* object = Script.AddClass(&TObject::StaticClassInfo(), String());
        object->AddConstructor(u"constructor Create", TfsCallMethodEvent());
        object->AddMethod(u"procedure Free", [this](TObject* instance, TClass, const String&, Variant&) {
            if (!Script.FreeAdoptedObject(instance))
                throw Exception(u"not made here");
            return Variant();
        });
    }
    void AddLog() { test::AddLog(Script, Logged); }
    // Runs the source: "" when it ran through, "compile: ..." or the message of the error it
    // raised; Seconds holds how long Run took.
    std::string Run(const String& source) {
        Script.Lines().SetText(source);
        const auto start = Clock::now();
        std::string result;
        try {
            if (!Script.Run())
                result = "compile: " + U8(Script.ErrorMsg);
        } catch (const EfsScriptLimit& e) {
            result = "limit: " + U8(e.Message());
        } catch (const Exception& e) {
            result = U8(e.ClassName()) + ": " + U8(e.Message());
        }
        Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    }
    TfsScript Script;
    String Logged;
    double Seconds = 0;
};

// ---- Time ----------------------------------------------------------------------------------------

// Each step of these takes long (a search over an 8 MB text, an array of ten million elements
// made) or a run makes many arrays, so the budget has to be kept between steps and built-in
// calls; the array of ten million elements passes the memory budget first.
struct TLimitCase {
    const char* Name;
    const char16_t* Source;
};

const TLimitCase kSlowSteps[] = {
    {"PosOverALargeText", u"var s: String; n, i: Integer; begin SetLength(s, 8000000); "
                          u"for i := 1 to 2000 do n := n + Pos('y', s) end."},
    {"LargeArrays",
     u"var a: Variant; i: Integer; begin for i := 1 to 100 do a := VarArrayCreate([0, 10000000], varVariant) end."},
    {"ArraysWithinTheMemoryBudget", u"var a: Variant; i: Integer; begin for i := 1 to 100000 do a := "
                                    u"VarArrayCreate([0, 100000], varVariant) end."},
    {"ManyBuiltInCallsInOneStatement",
     u"var s: String; n: Integer; begin SetLength(s, 4000000); while True do n := Pos('y', s) + Pos('y', s) + "
     u"Pos('y', s) + Pos('y', s) + Pos('y', s) + Pos('y', s) + Pos('y', s) + Pos('y', s) end."},
};

class ScriptLimitsSlowSteps : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ScriptLimitsSlowSteps, EndWithinTheirTimeBudget) {
    LimitScript s;
    s.Script.RunTimeLimitMs = 2000;
    const std::string result = s.Run(GetParam().Source);
    EXPECT_EQ(result.substr(0, 14), "limit: Script ") << result;
    EXPECT_LT(s.Seconds, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLimitsSlowSteps, ::testing::ValuesIn(kSlowSteps), test::RowName());

// ---- Memory --------------------------------------------------------------------------------------

// The process's peak resident size in bytes.
std::int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

constexpr std::int64_t kMiB = std::int64_t(1) << 20;

// The sanitizers' shadow memory and quarantine make the resident size no measure of what the
// process holds: there only the error is checked.
constexpr bool kPeakIsMeaningful = !VGL_TEST_SANITIZED_HEAP;

// Runs in a child process of its own, so that VmHWM is the script's: exits 0 when the script ended
// with the memory limit and the peak stayed under the budget plus 64 MB.
[[noreturn]] void GrowAndExit(const char16_t* source) {
    LimitScript s;
    s.Script.MemoryLimitBytes = 256 * kMiB;
    s.Script.RunTimeLimitMs = 120000;
    const std::string result = s.Run(source);
    const std::int64_t peak = PeakResidentBytes();
    std::fprintf(stderr, "result '%s' peak %lld MB\n", result.c_str(), static_cast<long long>(peak / kMiB));
    const bool limited = result.rfind("limit: Script memory limit of 256 MB exceeded", 0) == 0;
    const bool peakKept = !kPeakIsMeaningful || (peak > 0 && peak < 256 * kMiB + 64 * kMiB);
    std::_Exit(limited && peakKept ? 0 : 1);
}

const TLimitCase kGrowingScripts[] = {
    {"SetLength", u"var s: String; begin SetLength(s, 2000000000) end."},
    {"Doubling", u"var s: String; begin s := 'x'; while True do s := s + s end."},
    {"Objects", u"var o: TObject; begin while True do o := TObject.Create end."},
    {"AUnitWithoutEnd", u"uses '/dev/zero'; begin end."},
    {"AppendingInPlace", u"var s: String; begin while True do s := s + 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' end."},
    {"TheNaturalFormInPlace",
     u"var s: String; begin while True do s := s + 'xxxxxxxxxxxxxxxx' + 'yyyyyyyyyyyyyyyy' end."},
    {"ACaughtLimit", u"var s: String; begin s := 'x'; try while True do s := s + s except s := '' end end."},
    {"FormattingATextIntoItself", u"var s: String; begin s := 'x'; while True do s := Format('%s%s', [s, s]) end."},
    {"RecursionHoldingATextPerLevel",
     u"function R(n: Integer): Integer; var s: String; begin SetLength(s, 1000000); s[1] := 'y'; Result := R(n + 1) "
     u"end; begin R(0) end."},
    {"CopiesMadeByWritingACharacter",
     u"var s, t: String; a: Variant; i: Integer; begin SetLength(s, 1000000); "
     u"a := VarArrayCreate([0, 100000], varVariant); for i := 0 to 100000 do begin t := s; t[1] := 'y'; "
     u"a[i] := t end end."},
};

class ScriptLimitsGrowingScripts : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ScriptLimitsGrowingScripts, EndAtTheMemoryBudget) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GrowAndExit(GetParam().Source), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLimitsGrowingScripts, ::testing::ValuesIn(kGrowingScripts), test::RowName());

TEST(ScriptLimits, MemoryBudgetCountsWhatIsHeld) {
    // Shared texts count once: a million references to one text of 1 KB fit a budget of 64 MB.
    LimitScript s;
    s.Script.MemoryLimitBytes = 64 * kMiB;
    EXPECT_EQ(s.Run(u"var a: Variant; t: String; i: Integer; begin SetLength(t, 1000); "
                    u"a := VarArrayCreate([0, 999999], varVariant); for i := 0 to 999999 do a[i] := t; "
                    u"Log(Length(a)) end."),
              "");
    EXPECT_EQ(s.Logged, u"1000000");
    // Texts made and dropped again do not add up.
    LimitScript churn;
    churn.Script.MemoryLimitBytes = 16 * kMiB;
    EXPECT_EQ(churn.Run(u"var s, t: String; i: Integer; begin SetLength(s, 1000000); "
                        u"for i := 1 to 200 do t := s + 'x'; Log(Length(t)) end."),
              "");
    EXPECT_EQ(churn.Logged, u"1000001");
    // What a routine's frames and the made objects hold counts too; an object freed again not.
    LimitScript objects;
    objects.Script.MemoryLimitBytes = 32 * kMiB;
    EXPECT_EQ(objects.Run(u"var o: TObject; i: Integer; begin for i := 1 to 1000000 do begin o := TObject.Create; "
                          u"o.Free end; Log(i) end."),
              "");
    EXPECT_EQ(objects.Logged, u"1000000");
}

TEST(ScriptLimits, OutOfMemoryEndsTheRunWithTheLimitsError) {
    LimitScript s;
    s.Script.AddMethod(u"procedure Exhaust", TfsCallMethodEvent([](TObject*, TClass, const String&,
                                                                   Variant&) -> Variant { throw std::bad_alloc(); }));
    // No try block of the script catches it, and the run stops.
    EXPECT_EQ(s.Run(u"function F: Integer; begin Exhaust end;\r\n"
                    u"begin try Exhaust except Log('caught') end; Log('after') end."),
              "limit: Script memory limit of 256 MB exceeded");
    EXPECT_EQ(s.Logged, u"");
    EXPECT_EQ(U8(s.Script.ErrorPos), "2:11");
    // Called by the host.
    EXPECT_THROW(s.Script.CallFunction(u"F", Variant()), EfsScriptLimit);
    EXPECT_THROW(s.Script.Evaluate(u"F + 1"), EfsScriptLimit);
}

// ---- Terminate -----------------------------------------------------------------------------------

TEST(ScriptLimits, TerminateFromARoutinesHookEndsTheRun) {
    LimitScript s;
    s.Script.OnRunLine = [&](TfsScript* sender, const String&, const String& pos) {
        if (pos == u"1:31") // Log('p2') inside P
            sender->Terminate();
    };
    EXPECT_EQ(s.Run(u"procedure P; begin Log('p1'); Log('p2') end; begin P; Log('main'); P end."), "");
    EXPECT_EQ(s.Logged, u"p1");
    EXPECT_FALSE(s.Script.Terminated);
    // The next run starts afresh.
    s.Logged.clear();
    s.Script.OnRunLine = nullptr;
    s.Script.Clear();
    s.AddLog();
    EXPECT_EQ(s.Run(u"begin Log('again') end."), "");
    EXPECT_EQ(s.Logged, u"again");
}

const TLimitCase kEndlessLoops[] = {
    {"WhileWithAnEmptyBody", u"begin while True do; end."},
    {"RepeatWithAnEmptyBody", u"begin repeat until False end."},
    {"ForWithAnEmptyBody", u"var i: Integer; begin for i := 1 to 2000000000 do; end."},
    {"InARoutine", u"procedure P; begin while True do; end; begin P; Log('not reached') end."},
};

class ScriptLimitsTerminate : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ScriptLimitsTerminate, FromAnotherThread) {
    LimitScript s;
    s.Script.RunTimeLimitMs = 60000;
    std::atomic<bool> started{false};
    s.Script.OnRunLine = [&](TfsScript*, const String&, const String&) { started = true; };
    std::thread stopper([&] {
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.Script.Terminate();
    });
    const std::string result = s.Run(GetParam().Source);
    stopper.join();
    EXPECT_EQ(result, "");
    EXPECT_EQ(s.Logged, u"");
    EXPECT_LT(s.Seconds, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptLimitsTerminate, ::testing::ValuesIn(kEndlessLoops), test::RowName());

// Another thread that keeps calling Terminate while the script is compiled and run again and again
// meets it compiling, running and between runs: only a run stops, nothing else of the script
// changes under the compile (the sanitizer builds see a race).
TEST(ScriptLimits, TerminateFromAnotherThreadWhileCompiling) {
    LimitScript s;
    String source = u"var x: Integer; begin\r\n";
    for (int i = 0; i < 2000; ++i)
        source += u"x := x + 1;\r\n";
    source += u"Log('end') end.";
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done)
            s.Script.Terminate();
    });
    for (int round = 0; round < 20; ++round) {
        s.Script.Clear();
        s.AddLog();
        s.Logged.clear();
        EXPECT_EQ(s.Run(source), "");
        EXPECT_TRUE(s.Logged.empty() || s.Logged == u"end");
    }
    done = true;
    stopper.join();
    EXPECT_FALSE(s.Script.Terminated);
}

// ---- Objects -------------------------------------------------------------------------------------

TEST(ScriptLimits, FreeReachesObjectsTheEngineMade) {
    LimitScript s;
    EXPECT_EQ(s.Run(u"procedure P; var o: TObject; begin o := TObject.Create; o.Free end; "
                    u"var o: TObject; begin P; o := TObject.Create; o.Free; Log('freed') end."),
              "");
    EXPECT_EQ(s.Logged, u"freed");
    TObject outside;
    EXPECT_FALSE(s.Script.FreeAdoptedObject(&outside));
}

} // namespace
} // namespace vgl
