// links: vgl_codes
// Time to encode one Aztec symbol, from bytes to the finished module matrix, beside the peer
// library zint encoding the same bytes (data mode, default error correction, nothing written
// out) when it is installed. Five kinds of content: a short text, upper-case text, digits, binary
// bytes and the 1000-character parcel-label content (the most the label's content may hold).
//
// Ratio/<kind> times both alternately in one run (rounds of a few milliseconds each, so that the
// machine's load drifting weighs on both sides alike) and reports the medians' ratio as
// `ours/zint`, with each side's symbol size. Target: at most 1.0 for every kind. Before timing,
// every symbol of ours is drawn into a picture and read back by the zxing-wasm reader under node
// (tests/codes/zxing_wasm_decode.mjs; the package is installed by test.sh into
// <build>/node_tools, or found through VGL_NODE_TOOLS): `decoded` is 1 when it reads the content
// back, 0 when it does not, and -1 when node or the package is missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "codes/aztec_encoder.h"
#include "tests/codes/carrier_content.h"
#include "tests/codes/zxing_wasm_answer.h"

#ifdef VGL_HAVE_ZINT
#include <zint.h>
#endif

namespace {

namespace fs = std::filesystem;

struct TKind {
    const char* Name;
    std::string Content;
};

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = [] {
        std::string binary(600, '\0');
        std::mt19937 random(600);
        for (char& c : binary)
            c = char(random() & 0xFF);
        std::string upper;
        while (upper.size() < 100)
            upper += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ";
        upper.resize(100);
        std::string digits;
        while (digits.size() < 100)
            digits += "0123456789012345678";
        digits.resize(100);
        return std::vector<TKind>{{"short", "Parcel 0123"},
                                  {"upper", upper},
                                  {"digits", digits},
                                  {"binary", binary},
                                  {"carrier", vgl::test::CarrierContent()}};
    }();
    return kinds;
}

vgl::TAztecSettings Settings() {
    vgl::TAztecSettings settings; // the label's: no escapes
    settings.AllowEscape = false;
    return settings;
}

void BM_EncodeCarrierContent(benchmark::State& state) {
    const std::string content = vgl::test::CarrierContent();
    vgl::TAztecSettings settings;
    settings.AllowEscape = true;
    for (auto _ : state) {
        vgl::TAztecSymbol symbol = vgl::EncodeAztec(content, settings);
        benchmark::DoNotOptimize(symbol.Matrix.data());
    }
    state.SetLabel("side " + std::to_string(vgl::EncodeAztec(content, settings).Side()));
}
BENCHMARK(BM_EncodeCarrierContent)->Unit(benchmark::kMicrosecond);

#ifdef VGL_HAVE_ZINT
/// One symbol by zint, a fresh symbol per encode as a caller without reuse would do; its side,
/// or -1 when zint refuses the content.
int ZintEncode(const std::string& content) {
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = BARCODE_AZTEC;
    symbol->input_mode = DATA_MODE;
    const int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(content.data()), int(content.size()));
    const int side = rc >= ZINT_ERROR ? -1 : symbol->rows;
    benchmark::DoNotOptimize(symbol->encoded_data);
    ZBarcode_Delete(symbol);
    return side;
}

// The peer on the carrier content, as before the other kinds were added.
void BM_ZintEncodeCarrierContent(benchmark::State& state) {
    const std::string content = vgl::test::CarrierContent();
    int side = 0;
    for (auto _ : state)
        side = ZintEncode(content);
    if (side < 0)
        state.SkipWithError("zint refuses the content");
    state.SetLabel("side " + std::to_string(side));
}
BENCHMARK(BM_ZintEncodeCarrierContent)->Unit(benchmark::kMicrosecond);
#endif

// ---- Reading our symbols back ---------------------------------------------------------------

/// The folder holding zxing-wasm's node_modules, or empty.
fs::path NodeModules() {
    if (const char* tools = std::getenv("VGL_NODE_TOOLS"))
        return fs::path(tools) / "node_modules";
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path().parent_path() / "node_tools" / "node_modules";
}

/// A white 24-bit BMP of the symbol, `scale` pixels a module, with a quiet zone of 4 modules.
void WriteBmp(const vgl::TAztecSymbol& symbol, int scale, const fs::path& path) {
    const int side = (symbol.Side() + 8) * scale, rowBytes = (side * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + std::size_t(rowBytes) * std::size_t(side), 0xFF);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + std::size_t(i)] = (unsigned char)(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, std::uint32_t(file.size()));
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(side));
    put32(22, std::uint32_t(side));
    put32(26, 1 | 24 << 16);
    put32(30, 0);
    put32(34, std::uint32_t(file.size() - 54));
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 0);
    put32(50, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int row = y / scale - 4, column = x / scale - 4;
            if (row < 0 || column < 0 || row >= symbol.Side() || column >= symbol.Side() || !symbol.IsDark(row, column))
                continue;
            unsigned char* pixel = file.data() + 54 + std::size_t(side - 1 - y) * std::size_t(rowBytes) + 3 * x;
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

/// For each kind, whether the reader reads our symbol back to its content: 1, 0, or -1 for all
/// when the reader is missing.
[[maybe_unused]] const std::vector<int>& Decoded() {
    static const std::vector<int> decoded = [] {
        const std::vector<TKind>& kinds = Kinds();
        std::vector<int> result(kinds.size(), -1);
        const fs::path modules = NodeModules();
        if (std::system("node --version >/dev/null 2>&1") != 0 || modules.empty() ||
            !fs::exists(modules / "zxing-wasm"))
            return result;
        const fs::path dir = fs::temp_directory_path() / ("vgl_aztec_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string command =
            std::string("node '") + VGL_SOURCE_DIR + "/tests/codes/zxing_wasm_decode.mjs' '" + modules.string() + "'";
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const fs::path file = dir / (std::string(kinds[k].Name) + ".bmp");
            WriteBmp(vgl::EncodeAztec(kinds[k].Content, Settings()), 4, file);
            command += " '" + file.string() + "'";
        }
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        fs::remove_all(dir);
        std::size_t at = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::size_t end = output.find('\n', at);
            const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
            result[k] = line == vgl::test::ReadBackLine(kinds[k].Content) ? 1 : 0;
            at = end == std::string::npos ? output.size() : end + 1;
        }
        return result;
    }();
    return decoded;
}

// ---- Ours against zint, kind by kind ---------------------------------------------------------

void Ours(benchmark::State& state) {
    const TKind& kind = Kinds()[std::size_t(state.range(0))];
    const vgl::TAztecSettings settings = Settings();
    for (auto _ : state) {
        vgl::TAztecSymbol symbol = vgl::EncodeAztec(kind.Content, settings);
        benchmark::DoNotOptimize(symbol.Matrix.data());
    }
    state.SetLabel(std::string(kind.Name) + ", side " +
                   std::to_string(vgl::EncodeAztec(kind.Content, settings).Side()));
}

#ifdef VGL_HAVE_ZINT
void Zint(benchmark::State& state) {
    const TKind& kind = Kinds()[std::size_t(state.range(0))];
    int side = 0;
    for (auto _ : state)
        side = ZintEncode(kind.Content);
    state.SetLabel(std::string(kind.Name) + ", side " + std::to_string(side));
}

void Ratio(benchmark::State& state) {
    const TKind& kind = Kinds()[std::size_t(state.range(0))];
    const vgl::TAztecSettings settings = Settings();
    const vgl::TAztecSymbol symbol = vgl::EncodeAztec(kind.Content, settings);
    const int zintSide = ZintEncode(kind.Content);
    if (symbol.Status != vgl::TAztecStatus::Ok || zintSide < 0) {
        state.SkipWithError("a side refuses the content");
        return;
    }
    // Encodes per round: about two milliseconds of ours.
    const double t0 = vgl::bench::NowMs();
    int probe = 0;
    while (vgl::bench::NowMs() - t0 < 2)
        benchmark::DoNotOptimize(vgl::EncodeAztec(kind.Content, settings).Matrix.data()), ++probe;
    const int perRound = std::max(1, probe);
    std::vector<double> ours, zint;
    for (auto _ : state) {
        const double a = vgl::bench::NowMs();
        for (int i = 0; i < perRound; ++i)
            benchmark::DoNotOptimize(vgl::EncodeAztec(kind.Content, settings).Matrix.data());
        const double b = vgl::bench::NowMs();
        for (int i = 0; i < perRound; ++i)
            ZintEncode(kind.Content);
        const double c = vgl::bench::NowMs();
        ours.push_back((b - a) * 1000 / perRound);
        zint.push_back((c - b) * 1000 / perRound);
    }
    const double oursUs = vgl::bench::Median(ours), zintUs = vgl::bench::Median(zint);
    state.counters["ours_us"] = oursUs;
    state.counters["zint_us"] = zintUs;
    state.counters["ours/zint"] = zintUs > 0 ? oursUs / zintUs : 0;
    state.counters["ours_side"] = symbol.Side();
    state.counters["zint_side"] = zintSide;
    state.counters["decoded"] = Decoded()[std::size_t(state.range(0))];
    state.SetLabel(kind.Name);
}
#endif

void KindArguments(benchmark::internal::Benchmark* b) {
    for (std::size_t k = 0; k < Kinds().size(); ++k)
        b->Arg(int(k));
}

BENCHMARK(Ours)->Apply(KindArguments)->Unit(benchmark::kMicrosecond);
#ifdef VGL_HAVE_ZINT
BENCHMARK(Zint)->Apply(KindArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ratio)->Apply(KindArguments)->Unit(benchmark::kMillisecond)->Iterations(40);
#endif

} // namespace
