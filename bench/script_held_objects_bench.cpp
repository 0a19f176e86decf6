// links: vgl_script_bindings
// A call into a script that holds many objects: the script keeps 1,000, 10,000 or 100,000 string
// lists it made in a TList, and the host calls one of its functions, which builds a text
// (MakeText), reads an object (ReadObject) or only computes (Arith). Every call is a run of its
// own with the script's memory budget, so what a run pays before its work shows in each call.
//
// The floor is Arith, a call that counts no memory, timed alternately with the measured call in
// the same run: "vs_arith" is the measured call's median time over the floor's. A call costs the
// same however many objects the script holds when vs_arith stays the same across the three
// counts (target: 100,000 objects within 1.5 x the 1,000 figure). "us_per_call" is the measured
// call's median time per call.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_timing.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace {

using namespace vgl;

constexpr int kCalls = 200;

struct THoldingScript {
    explicit THoldingScript(int objects) : Script(nullptr) {
        static const bool started = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(),
                                     InitializeScriptBindings(), true);
        (void)started;
        Script.AddRTTI();
        Script.SyntaxType = u"DoveziVorude";
        Script.Lines().SetText(
            u"var L: TList;\r\n"
            u"procedure Hold(n: Integer); var i: Integer; s: TStringList; begin for i := 1 to n do begin "
            u"s := TStringList.Create; s.Add('line'); L.Add(s) end end;\r\n"
            u"function MakeText(i: Integer): String; begin Result := 'text ' + IntToStr(i) end;\r\n"
            u"function ReadObject(i: Integer): Integer; begin Result := TStringList(L[i mod L.Count]).Count end;\r\n"
            u"function Arith(i: Integer): Integer; begin Result := i * 2 + 1 end;\r\n"
            u"begin L := TList.Create end.");
        Ok = Script.Run();
        if (Ok)
            Script.CallFunction(u"Hold", VarArrayOf({Variant(objects)}));
    }
    TfsScript Script;
    bool Ok = false;
};

void Calls(TfsScript& script, const String& name) {
    for (int i = 0; i < kCalls; ++i)
        if (script.CallFunction(name, VarArrayOf({Variant(i + 1)})).IsNull())
            std::abort();
}

void HeldObjects(benchmark::State& state, const char16_t* function) {
    THoldingScript s(int(state.range(0)));
    if (!s.Ok) {
        state.SkipWithError(StringToUtf8(s.Script.ErrorMsg).c_str());
        return;
    }
    const auto [floor, measured] = bench::AlternateMedians(
        state, [&] { Calls(s.Script, u"Arith"); }, [&] { Calls(s.Script, function); });
    state.counters["us_per_call"] = measured * 1000 / kCalls;
    state.counters["floor_us_per_call"] = floor * 1000 / kCalls;
    state.counters["vs_arith"] = floor > 0 ? measured / floor : 0;
}

void BM_MakeText(benchmark::State& state) {
    HeldObjects(state, u"MakeText");
}
void BM_ReadObject(benchmark::State& state) {
    HeldObjects(state, u"ReadObject");
}

BENCHMARK(BM_MakeText)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObject)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
