// links: vgl_platform_rtl
// The reflection questions that every object read from or written to a report document asks,
// each beside its floor in the same run: a property read through GetOrdProp (which checks that
// the property belongs to the object's class) against the property's accessor alone, GetClass
// of a class name against a plain hash-map look-up of the same names, and CachedCast against
// dynamic_cast. Each side asks about eight classes in turn, as a document of mixed objects does.
// The counters "vs_floor" are the figures to watch (a side's time over its floor's).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"

#include "platform/rtl/component.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"

namespace vgl {

class TBenchItem : public TComponent {
    VGL_CLASS(TBenchItem, TComponent)
    explicit TBenchItem(TComponent* owner) : TComponent(owner) {}
    int FValue = 7;
};

VGL_DEFINE_CLASS(TBenchItem) {
    b.Property(u"Value", &TBenchItem::FValue);
}

// Eight classes below the base, so the questions are asked of eight dynamic types.
#define VGL_BENCH_CLASS(Name)                                                                                          \
    class Name : public TBenchItem {                                                                                   \
        VGL_CLASS(Name, TBenchItem)                                                                                    \
        explicit Name(TComponent* owner) : TBenchItem(owner) {}                                                        \
    };                                                                                                                 \
    VGL_DEFINE_CLASS(Name) {}
VGL_BENCH_CLASS(TBenchMemo)
VGL_BENCH_CLASS(TBenchLine)
VGL_BENCH_CLASS(TBenchShape)
VGL_BENCH_CLASS(TBenchPicture)
VGL_BENCH_CLASS(TBenchBarcode)
VGL_BENCH_CLASS(TBenchBand)
VGL_BENCH_CLASS(TBenchPage)
VGL_BENCH_CLASS(TBenchCheckBox)
#undef VGL_BENCH_CLASS

namespace {

constexpr int kKinds = 8;

struct TObjects {
    TObjects() : owner(nullptr) {
        objects = {new TBenchMemo(&owner),    new TBenchLine(&owner),    new TBenchShape(&owner),
                   new TBenchPicture(&owner), new TBenchBarcode(&owner), new TBenchBand(&owner),
                   new TBenchPage(&owner),    new TBenchCheckBox(&owner)};
        prop = GetPropInfo(&TBenchItem::StaticClassInfo(), u"Value");
        for (std::size_t i = 0; i < objects.size(); ++i) {
            RegisterClass(objects[i]->ClassType());
            names[i] = objects[i]->ClassName();
            floor.emplace(names[i], objects[i]->ClassType());
        }
    }
    TComponent owner;
    std::array<TBenchItem*, kKinds> objects{};
    std::array<String, kKinds> names;
    std::unordered_map<String, TClass> floor;
    const PropInfo* prop = nullptr;
};

TObjects& Objects() {
    static TObjects objects;
    return objects;
}

// Times `side` and `floor` alternately, 256 rounds of eight questions each, and reports their
// medians in nanoseconds per question and the factor between them.
template <class Side, class Floor> void Ratio(benchmark::State& state, Side side, Floor floor) {
    constexpr int kRounds = 256;
    const auto [sideMs, floorMs] = bench::AlternateMedians(
        state,
        [&] {
            for (int i = 0; i < kRounds; ++i)
                side();
        },
        [&] {
            for (int i = 0; i < kRounds; ++i)
                floor();
        });
    const double perQuestion = 1e6 / (kRounds * kKinds);
    const double sideNs = sideMs * perQuestion, floorNs = floorMs * perQuestion;
    state.counters["ns"] = sideNs;
    state.counters["floor_ns"] = floorNs;
    state.counters["vs_floor"] = floorNs > 0 ? sideNs / floorNs : 0;
}

void BM_GetOrdProp(benchmark::State& state) {
    TObjects& o = Objects();
    Ratio(
        state,
        [&] {
            for (TBenchItem* obj : o.objects)
                benchmark::DoNotOptimize(GetOrdProp(*obj, *o.prop));
        },
        [&] {
            for (TBenchItem* obj : o.objects)
                benchmark::DoNotOptimize(o.prop->Access->GetOrd(*obj));
        });
}
BENCHMARK(BM_GetOrdProp);

void BM_GetClass(benchmark::State& state) {
    TObjects& o = Objects();
    Ratio(
        state,
        [&] {
            for (const String& name : o.names)
                benchmark::DoNotOptimize(GetClass(name));
        },
        [&] {
            for (const String& name : o.names)
                benchmark::DoNotOptimize(o.floor.find(name)->second);
        });
}
BENCHMARK(BM_GetClass);

void BM_CachedCast(benchmark::State& state) {
    TObjects& o = Objects();
    Ratio(
        state,
        [&] {
            for (TBenchItem* obj : o.objects)
                benchmark::DoNotOptimize(CachedCast<TBenchShape>(static_cast<TObject*>(obj)));
        },
        [&] {
            for (TBenchItem* obj : o.objects)
                benchmark::DoNotOptimize(dynamic_cast<TBenchShape*>(static_cast<TObject*>(obj)));
        });
}
BENCHMARK(BM_CachedCast);

} // namespace
} // namespace vgl
