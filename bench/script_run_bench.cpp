// links: vgl_script_bindings
// Running scripts, against CPython 3 (and Lua 5.4 when installed) running the same programs in the
// same run. CPython, like this engine, interprets dynamically typed boxed values without a JIT, so
// it is the like-for-like peer; Lua shows what a small register machine does.
//
// BM_Program runs each program of the table below in each of the four languages. Every round
// runs the peer, then the engine, then Lua, one after the other, and each side times its own run
// in CPU time of its process (python's process_time, Lua's os.clock, CLOCK_PROCESS_CPUTIME_ID
// here): the time a busy machine keeps a process waiting, and the pipes, count on neither side.
// On a shared (virtual) machine one processor runs up to 1.5 x slower than another while its
// hidden neighbour is busy, and that changes from one second to the next: so the bench and its
// peers all run on the one processor the bench started on, each round's ratio compares two runs
// made side by side on it, and "ours/cpython" and "ours/lua" are the medians of these ratios over
// kRounds rounds; "ratio_q1" and "ratio_q3" are
// the quartiles of ours/cpython, which show how far one run of the bench can be trusted. The
// programs: a nested 1000 x 1000 loop (s := s + (i * j) mod 7), filling an
// array of 100,000 and summing it 10 times, a bubble sort of 1,000 integers, 10^6 calls of a
// two-argument function, a recursive fib(25), and the natural form of text building
// (s := s + IntToStr(i) + ',') with 10^5 and 10^6 pieces. Targets: ours/cpython at most 1.0 for
// DoveziVorude and 1.3 for the other languages, and at most 2 for the text building. CPython
// copies the whole text at every step for s = s + str(i) + ',' (9 s for 40,000 pieces), so its
// side of the text building is its linear form s += str(i) + ','; Lua's is a table.concat buffer.
// Every run's answer is checked against python's. The peer is the distribution's /usr/bin/python3
// when it exists, else the first python3 on PATH; the report's context ("cpython") names its path
// and version.
//
// BM_Append appends one character 10^5 and 10^6 times (python's s = s + 'x', which CPython grows
// in place); BM_Evaluate evaluates "1 + 2" from its text against python's eval. Both are timed
// and compared as BM_Program is.
//
// BM_ListRead reads the entries of a TList and the objects of a TStringList, 100 of each, 10^5
// times each (`l[i mod 100]`, `sl.Objects[i mod 100]`), against python reading a list's items and
// the objects of a list of pairs.
//
// BM_FreeMany makes 1,000 objects, then frees them in the order they were made, ten times over
// (10^4 frees in all), in a script that holds every binding module's items, against python
// dropping the last reference to as many objects: a Free costs the same however many items the
// script holds and objects it made. These two run last, as they add the binding modules (the
// runtime classes) to the engine's module list.
//
// BM_CompileGrowth compiles a program of 10,000 and one of 80,000 assignments alternately, each
// timed in CPU time, and reports the median of the rounds' ratios as "ratio_80k_10k" (quartiles
// beside it): compiling is linear in the source when it stays near 8 (target: at most 9).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace {

using namespace vgl;
using vgl::bench::Median;

// The CPU time of this process in milliseconds, as the peers time theirs.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The rounds of every comparison.
constexpr int kRounds = 15;

// The value at the fraction `q` (0 to 1) of the sorted values, interpolated.
double Quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const std::size_t low = std::size_t(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

// The counters of one comparison: our median time, the peer's, and the median and quartiles of the
// rounds' ratios.
void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& python,
            const std::vector<double>& ratios, const char* unit) {
    state.counters[std::string("ours_") + unit] = Median(ours);
    state.counters[std::string("cpython_") + unit] = Median(python);
    state.counters["ours/cpython"] = Median(ratios);
    state.counters["ratio_q1"] = Quantile(ratios, 0.25);
    state.counters["ratio_q3"] = Quantile(ratios, 0.75);
}

// ---- The peers ----------------------------------------------------------------------------------

// The peers' programs: each reads lines "<name> <n>" and answers "<milliseconds> <result>" for one
// run of that program, timed in the CPU time of its process.
const char* const kPython = R"PY(
import sys, time

def nested(n):
    s = 0
    for i in range(1, 1001):
        for j in range(1, 1001):
            s = s + (i * j) % 7
    return s

def arraysum(n):
    a = [0] * 100000
    for i in range(100000):
        a[i] = i % 1000
    s = 0
    for k in range(10):
        for i in range(100000):
            s = s + a[i]
    return s

def bubble(n):
    a = [0] * 1000
    for i in range(1000):
        a[i] = (i * 7919) % 1000
    for i in range(999):
        for j in range(999 - i):
            if a[j] > a[j + 1]:
                t = a[j]
                a[j] = a[j + 1]
                a[j + 1] = t
    c = 0
    for i in range(1000):
        c = (c * 31 + a[i]) % 1000003
    return c

def add2(a, b):
    return a + b

def calls(n):
    s = 0
    for i in range(1, 1000001):
        s = add2(s, i) % 1000
    return s

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def build(n):
    s = ''
    for i in range(1, n + 1):
        s += str(i) + ','
    return len(s)

def append(n):
    s = ''
    for i in range(n):
        s = s + 'x'
    return len(s)

def listread(n):
    l = [object() for _ in range(100)]
    sl = [(str(i), object()) for i in range(100)]
    c = 0
    for i in range(1, n + 1):
        if l[i % 100] is not None:
            c = c + 1
        if sl[i % 100][1] is not None:
            c = c + 1
    return c

def freemany(n):
    c = 0
    for k in range(n // 1000):
        l = [object() for _ in range(1000)]
        for i in range(1000):
            l[i] = None
            c = c + 1
    return c

def evaluate(n):
    for _ in range(n):
        eval("1 + 2")
    return 3

for line in sys.stdin:
    name, n = line.split()
    f = globals()[name]
    start = time.process_time()
    r = f(int(n))
    spent = time.process_time() - start
    print(spent * 1000, r, flush=True)
)PY";

const char* const kLua = R"LUA(
local function nested(n)
  local s = 0
  for i = 1, 1000 do
    for j = 1, 1000 do s = s + (i * j) % 7 end
  end
  return s
end

local function arraysum(n)
  local a = {}
  for i = 1, 100000 do a[i] = (i - 1) % 1000 end
  local s = 0
  for k = 1, 10 do
    for i = 1, 100000 do s = s + a[i] end
  end
  return s
end

local function bubble(n)
  local a = {}
  for i = 1, 1000 do a[i] = ((i - 1) * 7919) % 1000 end
  for i = 1, 999 do
    for j = 1, 1000 - i do
      if a[j] > a[j + 1] then a[j], a[j + 1] = a[j + 1], a[j] end
    end
  end
  local c = 0
  for i = 1, 1000 do c = (c * 31 + a[i]) % 1000003 end
  return c
end

local function add2(a, b) return a + b end

local function calls(n)
  local s = 0
  for i = 1, 1000000 do s = add2(s, i) % 1000 end
  return s
end

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function build(n)
  local t = {}
  for i = 1, n do t[#t + 1] = tostring(i) .. ',' end
  return #table.concat(t)
end

local programs = {nested = nested, arraysum = arraysum, bubble = bubble, calls = calls, fib = fib, build = build}

for line in io.lines() do
  local name, n = line:match("(%S+) (%S+)")
  local f = programs[name]
  local start = os.clock()
  local r = f(tonumber(n))
  io.write(string.format("%.6f %d\n", (os.clock() - start) * 1000, r))
  io.flush()
end
)LUA";

// Keeps this process, and the peers it starts from then on, on the processor it runs on at the
// first call.
void StayOnThisCpu() {
    static const bool done = [] {
        const int cpu = sched_getcpu();
        if (cpu < 0)
            return false;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }();
    (void)done;
}

// A peer interpreter running its program in a child process, asked over two pipes.
class Peer {
public:
    // Starts `command` (an interpreter that takes the program's file name) with `program`; no
    // peer when the interpreter is missing.
    Peer(const char* command, const char* program, const char* suffix) {
        StayOnThisCpu();
        if (std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) != 0)
            return;
        FFile = std::string("/tmp/vgl_script_bench_XXXXXX") + suffix;
        const int fd = mkstemps(FFile.data(), int(std::string(suffix).size()));
        if (fd < 0)
            return;
        const std::string text(program);
        if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            close(fd);
            return;
        }
        close(fd);
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0)
            return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execlp(command, command, FFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        FTo = fdopen(toChild[1], "w");
        FFrom = fdopen(fromChild[0], "r");
    }
    ~Peer() {
        if (FTo)
            std::fclose(FTo);
        if (FFrom)
            std::fclose(FFrom);
        if (FPid > 0)
            waitpid(FPid, nullptr, 0);
        if (!FFile.empty())
            std::remove(FFile.c_str());
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Running() const { return FTo && FFrom; }

    // One run of the peer's program `name` with `n`: its milliseconds and its result; none when the
    // peer is gone.
    bool Run(const char* name, long n, double& ms, long long& result) {
        if (!Running())
            return false;
        std::fprintf(FTo, "%s %ld\n", name, n);
        std::fflush(FTo);
        if (std::fscanf(FFrom, "%lf %lld", &ms, &result) == 2)
            return true;
        std::fclose(FTo);
        std::fclose(FFrom);
        FTo = FFrom = nullptr;
        return false;
    }

private:
    std::string FFile;
    pid_t FPid = -1;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;
};

// The CPython peer: the distribution's own interpreter when there is one. A private build that
// comes first on PATH may be built without the distribution's optimisations and run well slower,
// which would flatter every ratio.
const char* PythonCommand() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The peer's path and version, as the interpreter itself tells them ("none" without one).
std::string PythonDescription() {
    const std::string command =
        std::string(PythonCommand()) + " -c 'import sys; print(sys.executable, sys.version.split()[0])' 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe))
            text += line;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "none" : text;
}

// Printed with the figures: the context at the head of the report.
[[maybe_unused]] const bool kPythonNamed = [] {
    benchmark::AddCustomContext("cpython", PythonDescription());
    return true;
}();

Peer& Python() {
    static Peer peer(PythonCommand(), kPython, ".py");
    return peer;
}

Peer& Lua() {
    static Peer peer("lua5.4", kLua, ".lua");
    return peer;
}

// ---- The programs ---------------------------------------------------------------------------------

const char16_t* const kLanguages[] = {u"DoveziVorude", u"D++Evuzez", u"VadorAvarov", u"JScript"};
const char* const kLanguageNames[] = {"DoveziVorude", "D++Evuzez", "VadorAvarov", "JScript"};

struct Program {
    const char* Name;    // the peers' function
    const char16_t* Run; // the script's function, called with the one argument n
    long N;
    const char16_t* Source[4]; // by language, as kLanguages
};

const Program kPrograms[] = {
    {"nested",
     u"Nested",
     0,
     {u"function Nested(n: Integer): Integer; var s, i, j: Integer; begin s := 0; "
      u"for i := 1 to 1000 do for j := 1 to 1000 do s := s + (i * j) mod 7; Result := s end;\r\nbegin end.",
      u"int Nested(int n) { int s = 0; int i; int j; for (i = 1; i <= 1000; i++) for (j = 1; j <= 1000; j++) "
      u"s = s + (i * j) % 7; return s; }\r\n{}",
      u"Function Nested(n)\r\nDim s\r\ns = 0\r\nFor i = 1 To 1000\r\nFor j = 1 To 1000\r\ns = s + (i * j) Mod 7\r\n"
      u"Next\r\nNext\r\nReturn s\r\nEnd Function\r\n",
      u"function Nested(n) { var s = 0; for (var i = 1; i <= 1000; i++) for (var j = 1; j <= 1000; j++) "
      u"s = s + (i * j) % 7; return s; }"}},
    {"arraysum",
     u"ArraySum",
     0,
     {u"function ArraySum(n: Integer): Integer; var a: array[0..99999] of Integer; s, i, k: Integer; begin "
      u"for i := 0 to 99999 do a[i] := i mod 1000; s := 0; "
      u"for k := 1 to 10 do for i := 0 to 99999 do s := s + a[i]; Result := s end;\r\nbegin end.",
      u"int ArraySum(int n) { int a[100000]; int s = 0; int i; int k; for (i = 0; i < 100000; i++) a[i] = i % 1000; "
      u"for (k = 1; k <= 10; k++) for (i = 0; i < 100000; i++) s = s + a[i]; return s; }\r\n{}",
      u"Function ArraySum(n)\r\nDim a[100000]\r\nDim s\r\nFor i = 0 To 99999\r\na[i] = i Mod 1000\r\nNext\r\ns = 0\r\n"
      u"For k = 1 To 10\r\nFor i = 0 To 99999\r\ns = s + a[i]\r\nNext\r\nNext\r\nReturn s\r\nEnd Function\r\n",
      u"function ArraySum(n) { var a[100000]; var s = 0, i, k; for (i = 0; i < 100000; i++) a[i] = i % 1000; "
      u"for (k = 1; k <= 10; k++) for (i = 0; i < 100000; i++) s = s + a[i]; return s; }"}},
    {"bubble",
     u"Bubble",
     0,
     {u"function Bubble(n: Integer): Integer; var a: array[0..999] of Integer; i, j, t, c: Integer; begin "
      u"for i := 0 to 999 do a[i] := (i * 7919) mod 1000; "
      u"for i := 0 to 998 do for j := 0 to 998 - i do if a[j] > a[j + 1] then "
      u"begin t := a[j]; a[j] := a[j + 1]; a[j + 1] := t end; "
      u"c := 0; for i := 0 to 999 do c := (c * 31 + a[i]) mod 1000003; Result := c end;\r\nbegin end.",
      u"int Bubble(int n) { int a[1000]; int i; int j; int t; int c; for (i = 0; i < 1000; i++) "
      u"a[i] = (i * 7919) % 1000; for (i = 0; i < 999; i++) for (j = 0; j < 999 - i; j++) if (a[j] > a[j + 1]) "
      u"{ t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; } c = 0; for (i = 0; i < 1000; i++) c = (c * 31 + a[i]) % 1000003; "
      u"return c; }\r\n{}",
      u"Function Bubble(n)\r\nDim a[1000]\r\nFor i = 0 To 999\r\na[i] = (i * 7919) Mod 1000\r\nNext\r\n"
      u"For i = 0 To 998\r\nFor j = 0 To 998 - i\r\nIf a[j] > a[j + 1] Then\r\nt = a[j]\r\na[j] = a[j + 1]\r\n"
      u"a[j + 1] = t\r\nEnd If\r\nNext\r\nNext\r\nc = 0\r\nFor i = 0 To 999\r\nc = (c * 31 + a[i]) Mod 1000003\r\n"
      u"Next\r\nReturn c\r\nEnd Function\r\n",
      u"function Bubble(n) { var a[1000]; var i, j, t, c = 0; for (i = 0; i < 1000; i++) a[i] = (i * 7919) % 1000; "
      u"for (i = 0; i < 999; i++) for (j = 0; j < 999 - i; j++) if (a[j] > a[j + 1]) "
      u"{ t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; } for (i = 0; i < 1000; i++) "
      u"c = (c * 31 + a[i]) % 1000003; return c; }"}},
    {"calls",
     u"Calls",
     0,
     {u"function Add2(a, b: Integer): Integer; begin Result := a + b end;\r\n"
      u"function Calls(n: Integer): Integer; var s, i: Integer; begin s := 0; "
      u"for i := 1 to 1000000 do s := Add2(s, i) mod 1000; Result := s end;\r\nbegin end.",
      u"int Add2(int a, int b) { return a + b; }\r\n"
      u"int Calls(int n) { int s = 0; int i; for (i = 1; i <= 1000000; i++) s = Add2(s, i) % 1000; return s; }\r\n{}",
      u"Function Add2(a, b)\r\nReturn a + b\r\nEnd Function\r\n"
      u"Function Calls(n)\r\nDim s\r\ns = 0\r\nFor i = 1 To 1000000\r\ns = Add2(s, i) Mod 1000\r\nNext\r\nReturn s\r\n"
      u"End Function\r\n",
      u"function Add2(a, b) { return a + b; }\r\n"
      u"function Calls(n) { var s = 0; for (var i = 1; i <= 1000000; i++) s = Add2(s, i) % 1000; return s; }"}},
    {"fib",
     u"Fib",
     25,
     {u"function Fib(n: Integer): Integer; begin if n < 2 then Result := n else "
      u"Result := Fib(n - 1) + Fib(n - 2) end;\r\nbegin end.",
      u"int Fib(int n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\r\n{}",
      u"Function Fib(n)\r\nIf n < 2 Then\r\nReturn n\r\nEnd If\r\nReturn Fib(n - 1) + Fib(n - 2)\r\nEnd Function\r\n",
      u"function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }"}},
    {"build",
     u"Build",
     100000,
     {u"function Build(n: Integer): Integer; var s: String; i: Integer; begin s := ''; "
      u"for i := 1 to n do s := s + IntToStr(i) + ','; Result := Length(s) end;\r\nbegin end.",
      u"int Build(int n) { string s = \"\"; int i; for (i = 1; i <= n; i++) s = s + IntToStr(i) + \",\"; "
      u"return Length(s); }\r\n{}",
      u"Function Build(n)\r\nDim s\r\ns = \"\"\r\nFor i = 1 To n\r\ns = s & IntToStr(i) & \",\"\r\nNext\r\n"
      u"Return Length(s)\r\nEnd Function\r\n",
      u"function Build(n) { var s = \"\"; for (var i = 1; i <= n; i++) s = s + IntToStr(i) + \",\"; "
      u"return Length(s); }"}},
};

constexpr int kBuildMillion = int(std::size(kPrograms)); // the text building again, with 10^6 pieces

// A compiled program of the table in one language.
struct Compiled {
    Compiled(const String& language, const String& source) : Script(nullptr) {
        InitializeScriptEngine();
        Script.AddRTTI();
        Script.SyntaxType = language;
        Script.Lines().SetText(source);
        Ok = Script.Compile();
    }
    TfsScript Script;
    bool Ok = false;
};

void BM_Program(benchmark::State& state) {
    const int index = int(state.range(0));
    const Program& program = kPrograms[std::min<int>(index, kBuildMillion - 1)];
    const long n = index == kBuildMillion ? 1000000 : program.N;
    const int language = int(state.range(1));
    state.SetLabel(std::string(program.Name) + (index == kBuildMillion ? " 10^6 " : " ") + kLanguageNames[language]);
    Compiled c(kLanguages[language], program.Source[language]);
    if (!c.Ok) {
        state.SkipWithError(StringToUtf8(c.Script.ErrorMsg + u" at " + c.Script.ErrorPos).c_str());
        return;
    }
    const Variant args = VarArrayOf({Variant(int(n))});
    // One untimed run on each side first: the rounds then compare two warm heaps (the first run
    // of a large text takes its pages from the system, which no later run does).
    {
        double ms = 0;
        long long answer = 0;
        Python().Run(program.Name, n, ms, answer);
        c.Script.CallFunction(program.Run, args);
        Lua().Run(program.Name, n, ms, answer);
    }
    std::vector<double> ours, python, perPython, perLua;
    for (auto _ : state) {
        double ms = 0;
        long long expected = 0, answer = 0;
        const bool peer = Python().Run(program.Name, n, ms, expected);
        if (peer)
            python.push_back(ms);
        const double start = CpuMs();
        const Variant result = c.Script.CallFunction(program.Run, args);
        const double spent = CpuMs() - start;
        ours.push_back(spent);
        if (peer) {
            perPython.push_back(spent / ms);
            if (result.AsInt64() != expected) {
                state.SkipWithError(("wrong answer " + StringToUtf8(result.AsString())).c_str());
                return;
            }
        }
        if (Lua().Run(program.Name, n, ms, answer))
            perLua.push_back(spent / ms);
    }
    Report(state, ours, python, perPython, "ms");
    if (!perLua.empty())
        state.counters["ours/lua"] = Median(perLua);
}

void ProgramArgs(benchmark::internal::Benchmark* b) {
    for (int p = 0; p <= kBuildMillion; ++p)
        for (int l = 0; l < 4; ++l)
            b->Args({p, l});
    b->ArgNames({"program", "language"});
}
BENCHMARK(BM_Program)->Apply(ProgramArgs)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- Appending one character, and Evaluate --------------------------------------------------------

const char16_t* const kAppendSources[] = {
    u"function Append(n: Integer): Integer; var s: String; i: Integer; begin s := ''; "
    u"for i := 1 to n do s := s + 'x'; Result := Length(s) end;\r\nbegin end.",
    u"int Append(int n) { string s = \"\"; int i; for (i = 0; i < n; i++) s = s + \"x\"; return Length(s); }\r\n{}",
    u"Function Append(n)\r\nDim s\r\ns = \"\"\r\nFor i = 1 To n\r\ns = s & \"x\"\r\nNext\r\nReturn Length(s)\r\n"
    u"End Function\r\n",
    u"function Append(n) { var s = \"\"; for (var i = 0; i < n; i++) s = s + \"x\"; return Length(s); }"};

/// Rounds of the Python peer's `task` for `n` against `run` here, each side in its process's CPU
/// time; `run` checks its own answer. The figures are reported in `unit`.
template <class F> void AgainstPython(benchmark::State& state, const char* task, long n, const char* unit, F&& run) {
    std::vector<double> ours, python, ratios;
    for (auto _ : state) {
        double ms = 0;
        long long answer = 0;
        const bool peer = Python().Run(task, n, ms, answer);
        const double start = CpuMs();
        run();
        ours.push_back(CpuMs() - start);
        if (peer) {
            python.push_back(ms);
            ratios.push_back(ours.back() / ms);
        }
    }
    Report(state, ours, python, ratios, unit);
}

void BM_Append(benchmark::State& state) {
    const int language = int(state.range(0));
    const int n = int(state.range(1));
    Compiled c(kLanguages[language], kAppendSources[language]);
    if (!c.Ok) {
        state.SkipWithError(StringToUtf8(c.Script.ErrorMsg).c_str());
        return;
    }
    state.SetLabel(kLanguageNames[language]);
    const Variant args = VarArrayOf({Variant(n)});
    AgainstPython(state, "append", n, "ms", [&] {
        if (c.Script.CallFunction(u"Append", args).AsInteger() != n)
            std::abort();
    });
}
BENCHMARK(BM_Append)
    ->ArgsProduct({{0, 1, 2, 3}, {100000, 1000000}})
    ->ArgNames({"language", "n"})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

void BM_Evaluate(benchmark::State& state) {
    Compiled c(kLanguages[0], u"begin end.");
    constexpr int kTimes = 1000;
    AgainstPython(state, "evaluate", kTimes, "us", [&] {
        for (int i = 0; i < kTimes; ++i)
            if (c.Script.Evaluate(u"1 + 2").AsInteger() != 3)
                std::abort();
    });
}
BENCHMARK(BM_Evaluate)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
    const double start = CpuMs();
    if (!script.Compile())
        std::abort();
    return (CpuMs() - start) / 1e3;
}

void BM_CompileGrowth(benchmark::State& state) {
    StayOnThisCpu();
    InitializeScriptEngine();
    const String small = AssignmentProgram(10000);
    const String large = AssignmentProgram(80000);
    double bestSmall = 0, bestLarge = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double a = CompileSeconds(small);
        const double b = CompileSeconds(large);
        bestSmall = bestSmall == 0 ? a : std::min(bestSmall, a);
        bestLarge = bestLarge == 0 ? b : std::min(bestLarge, b);
        ratios.push_back(b / a);
    }
    state.counters["ms_10k"] = bestSmall * 1e3;
    state.counters["ms_80k"] = bestLarge * 1e3;
    state.counters["ratio_80k_10k"] = Median(ratios);
    state.counters["ratio_q1"] = Quantile(ratios, 0.25);
    state.counters["ratio_q3"] = Quantile(ratios, 0.75);
}
BENCHMARK(BM_CompileGrowth)->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- Reading lists -------------------------------------------------------------------------------

void BM_ListRead(benchmark::State& state) {
    static const bool started = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(),
                                 InitializeScriptBindings(), true);
    (void)started;
    constexpr int kReads = 100000;
    Compiled c(kLanguages[0],
               u"function ListRead(n: Integer): Integer; var l: TList; sl: TStringList; i, c: Integer; begin "
               u"l := TList.Create; sl := TStringList.Create; "
               u"for i := 0 to 99 do begin l.Add(TObject.Create); sl.AddObject(IntToStr(i), TObject.Create) end; "
               u"c := 0; for i := 1 to n do begin if l[i mod 100] <> nil then c := c + 1; "
               u"if sl.Objects[i mod 100] <> nil then c := c + 1 end; "
               u"for i := 0 to 99 do begin TObject(l[i]).Free; sl.Objects[i].Free end; "
               u"l.Free; sl.Free; Result := c end;\r\nbegin end.");
    if (!c.Ok) {
        state.SkipWithError(StringToUtf8(c.Script.ErrorMsg + u" at " + c.Script.ErrorPos).c_str());
        return;
    }
    const Variant args = VarArrayOf({Variant(kReads)});
    AgainstPython(state, "listread", kReads, "ms", [&] {
        if (c.Script.CallFunction(u"ListRead", args).AsInteger() != 2 * kReads)
            std::abort();
    });
}
BENCHMARK(BM_ListRead)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- Freeing objects -----------------------------------------------------------------------------

void BM_FreeMany(benchmark::State& state) {
    static const bool started = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(),
                                 InitializeScriptBindings(), true);
    (void)started;
    constexpr int kObjects = 10000;
    Compiled c(kLanguages[0],
               u"function FreeMany(n: Integer): Integer; var l: TList; i, k: Integer; begin l := TList.Create; "
               u"Result := 0; for k := 1 to n div 1000 do begin for i := 0 to 999 do l.Add(TObject.Create); "
               u"for i := 0 to 999 do begin TObject(l[i]).Free; Result := Result + 1 end; l.Clear end; "
               u"l.Free end;\r\nbegin end.");
    if (!c.Ok) {
        state.SkipWithError(StringToUtf8(c.Script.ErrorMsg + u" at " + c.Script.ErrorPos).c_str());
        return;
    }
    const Variant args = VarArrayOf({Variant(kObjects)});
    AgainstPython(state, "freemany", kObjects, "ms", [&] {
        if (c.Script.CallFunction(u"FreeMany", args).AsInteger() != kObjects)
            std::abort();
    });
}
BENCHMARK(BM_FreeMany)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

} // namespace
