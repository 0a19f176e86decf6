// links: vgl_codes
// One label's Aztec code: building the content text, drawing it into the 600 x 600 picture, and
// reading a content text back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "codes/dpd_aztec.h"
#include "platform/rtl/sysutils.h"

namespace {

using namespace vgl;
using bench::FillParcel;

void BM_DPDAztecAsString(benchmark::State& state) {
    TDPDAztec aztec;
    FillParcel(aztec);
    for (auto _ : state)
        benchmark::DoNotOptimize(aztec.AsString());
}
BENCHMARK(BM_DPDAztecAsString);

// Each iteration changes one field, so the symbol is encoded and drawn anew.
void BM_DPDAztecAsImage(benchmark::State& state) {
    TDPDAztec aztec;
    FillParcel(aztec);
    int parcel = 0;
    for (auto _ : state) {
        aztec.ISO_ParcelNumber()->SetFieldValue(IntToStr(1905002345615LL + (parcel++ % 1000)));
        benchmark::DoNotOptimize(&aztec.AsImage());
    }
}
BENCHMARK(BM_DPDAztecAsImage)->Unit(benchmark::kMillisecond);

// The floor for the picture: one memset of the pixel buffer of a 600 x 600 picture of 24 bits.
void BM_PictureMemset(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(std::size_t{600} * 600 * 3);
    int value = 0;
    for (auto _ : state) {
        std::memset(pixels.data(), value++ & 0xFF, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PictureMemset)->Unit(benchmark::kMillisecond);

// A new object, as the content parser's callers and its fuzz target make one per text.
void BM_DPDAztecConstruct(benchmark::State& state) {
    for (auto _ : state) {
        TDPDAztec aztec;
        benchmark::DoNotOptimize(&aztec);
    }
}
BENCHMARK(BM_DPDAztecConstruct)->Unit(benchmark::kMicrosecond);

void BM_DPDAztecParse(benchmark::State& state) {
    TDPDAztec source;
    FillParcel(source);
    const std::string text = source.AsString();
    TDPDAztec target;
    for (auto _ : state)
        target.SetAsString(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DPDAztecParse);

} // namespace
