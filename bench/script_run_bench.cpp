// links: vgl_script_engine
// Running scripts, against CPython 3 running the same programs in the same run. CPython, like
// this engine, interprets dynamically typed boxed values without a JIT, so it is the like-for-like
// peer. The programs: a loop summing 1..10^6 into an Int64, a recursive fib(24), the expression
// "1 + 2" evaluated from its text (Evaluate against python's eval, no target), and a text built
// by appending one character 100,000 and 1,000,000 times in each of the four languages (python's
// s = s + 'x' in a function, which CPython grows in place). Target for the appending: at most 2
// times python.
// The python versions are functions timed by python itself (time.perf_counter, best of several
// runs, start-up excluded); each engine benchmark reports its time per run divided by python's
// as the counter "vs_python" (its best run over python's best run; 0 when python3 is missing).
//
// BM_CompileGrowth compiles a program of 10,000 and one of 80,000 assignments alternately and
// reports the ratio of their best times as "ratio_80k_10k": compiling is linear in the source
// when it stays near 8 (target: at most 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace {

using namespace vgl;

const char* const kPython = R"PY(
import time

def loop():
    s = 0
    for i in range(1, 1000001):
        s += i
    return s

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def evaluate():
    for _ in range(1000):
        eval("1 + 2")

def best(f, runs):
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        f()
        spent = time.perf_counter() - start
        result = spent if result is None or spent < result else result
    return result

def build(n):
    s = ''
    for i in range(n):
        s = s + 'x'
    return len(s)

print(best(loop, 7))
print(best(lambda: fib(24), 7))
print(best(evaluate, 7) / 1000)
print(best(lambda: build(100000), 7))
print(best(lambda: build(1000000), 5))
)PY";

struct PythonTimes {
    double Loop = 0;
    double Fib = 0;
    double Eval = 0;
    double Append100k = 0;
    double Append1M = 0;
};

// Python's times in seconds, measured once per process.
const PythonTimes& Python() {
    static const PythonTimes times = [] {
        PythonTimes t;
        char name[] = "/tmp/vgl_script_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return t;
        FILE* f = fdopen(fd, "w");
        std::fputs(kPython, f);
        std::fclose(f);
        if (FILE* p = popen((std::string("python3 ") + name + " 2>/dev/null").c_str(), "r")) {
            if (std::fscanf(p, "%lf %lf %lf %lf %lf", &t.Loop, &t.Fib, &t.Eval, &t.Append100k, &t.Append1M) != 5)
                t = PythonTimes();
            pclose(p);
        }
        std::remove(name);
        return t;
    }();
    return times;
}

const char16_t* const kProgram = u"function Loop: Int64; var s: Int64; i: Integer; begin s := 0; "
                                 u"for i := 1 to 1000000 do s := s + i; Result := s end;\r\n"
                                 u"function Fib(n: Integer): Integer; begin if n < 2 then Result := n else "
                                 u"Result := Fib(n - 1) + Fib(n - 2) end;\r\n"
                                 u"begin end.";

struct Compiled {
    Compiled() : Script(nullptr) {
        InitializeScriptEngine();
        Script.AddRTTI();
        Script.Lines().SetText(kProgram);
        if (!Script.Compile())
            std::abort();
    }
    TfsScript Script;
};

// Runs the body per iteration and reports, beside the usual mean, the best single run divided by
// python's best run: both sides are timed the same way.
template <class F> void Measure(benchmark::State& state, double pythonSeconds, F&& body) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        const double spent = std::chrono::duration<double>(Clock::now() - start).count();
        if (best == 0 || spent < best)
            best = spent;
    }
    state.counters["vs_python"] = pythonSeconds > 0 ? best / pythonSeconds : 0;
    state.counters["best_us"] = best * 1e6;
    state.counters["python_us"] = pythonSeconds * 1e6;
}

void BM_Loop(benchmark::State& state) {
    Compiled c;
    const double python = Python().Loop;
    Measure(state, python, [&] {
        const Variant sum = c.Script.CallFunction(u"Loop", Variant());
        if (sum.AsInt64() != 500000500000LL)
            std::abort();
    });
}
BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond);

void BM_Fib(benchmark::State& state) {
    Compiled c;
    const double python = Python().Fib;
    const Variant args = VarArrayOf({Variant(24)});
    Measure(state, python, [&] {
        if (c.Script.CallFunction(u"Fib", args).AsInteger() != 46368)
            std::abort();
    });
}
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);

void BM_Evaluate(benchmark::State& state) {
    Compiled c;
    const double python = Python().Eval;
    Measure(state, python, [&] {
        if (c.Script.Evaluate(u"1 + 2").AsInteger() != 3)
            std::abort();
    });
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMicrosecond);

// ---- Appending to a text -------------------------------------------------------------------

struct AppendProgram {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source; // a function Build(n) that appends n characters and gives the length
};

const AppendProgram kAppendPrograms[] = {
    {"DoveziVorude", u"DoveziVorude",
     u"function Build(n: Integer): Integer; var s: String; i: Integer; begin s := ''; "
     u"for i := 1 to n do s := s + 'x'; Result := Length(s) end;\r\nbegin end."},
    {"D++Evuzez", u"D++Evuzez",
     u"int Build(int n) { string s = \"\"; int i; for (i = 0; i < n; i++) s = s + \"x\"; return Length(s); }\r\n{}"},
    {"VadorAvarov", u"VadorAvarov",
     u"Function Build(n)\r\nDim s\r\ns = \"\"\r\nFor i = 1 To n\r\ns = s & \"x\"\r\nNext\r\nReturn Length(s)\r\n"
     u"End Function\r\n"},
    {"JScript", u"JScript",
     u"function Build(n) { var s = \"\"; for (var i = 0; i < n; i++) s = s + \"x\"; return Length(s); }"},
};

void BM_Append(benchmark::State& state) {
    const AppendProgram& program = kAppendPrograms[state.range(0)];
    const int n = int(state.range(1));
    InitializeScriptEngine();
    TfsScript script(nullptr);
    script.AddRTTI();
    script.SyntaxType = program.Language;
    script.Lines().SetText(program.Source);
    if (!script.Compile()) {
        state.SkipWithError(StringToUtf8(script.ErrorMsg).c_str());
        return;
    }
    const Variant args = VarArrayOf({Variant(n)});
    state.SetLabel(program.Name);
    Measure(state, n == 100000 ? Python().Append100k : Python().Append1M, [&] {
        if (script.CallFunction(u"Build", args).AsInteger() != n)
            std::abort();
    });
}
BENCHMARK(BM_Append)
    ->ArgsProduct({{0, 1, 2, 3}, {100000, 1000000}})
    ->ArgNames({"language", "n"})
    ->Unit(benchmark::kMillisecond);

// ---- Compiling ----------------------------------------------------------------------------------

String AssignmentProgram(int statements) {
    String source = u"var x: Integer;\r\nbegin\r\n";
    for (int i = 0; i < statements; ++i)
        source += u"  x := x + " + IntToStr(i % 100) + u";\r\n";
    return source + u"end.";
}

double CompileSeconds(const String& source) {
    TfsScript script(nullptr);
    script.AddRTTI();
    script.Lines().SetText(source);
    const auto start = std::chrono::steady_clock::now();
    if (!script.Compile())
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CompileGrowth(benchmark::State& state) {
    InitializeScriptEngine();
    const String small = AssignmentProgram(10000);
    const String large = AssignmentProgram(80000);
    double bestSmall = 0, bestLarge = 0;
    for (auto _ : state) {
        const double a = CompileSeconds(small);
        const double b = CompileSeconds(large);
        bestSmall = bestSmall == 0 ? a : std::min(bestSmall, a);
        bestLarge = bestLarge == 0 ? b : std::min(bestLarge, b);
    }
    state.counters["ms_10k"] = bestSmall * 1e3;
    state.counters["ms_80k"] = bestLarge * 1e3;
    state.counters["ratio_80k_10k"] = bestSmall > 0 ? bestLarge / bestSmall : 0;
}
BENCHMARK(BM_CompileGrowth)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
