// links: vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// What a free text at its limit costs: the fixture record with one free-text field (every one in
// turn, the country records' too) holding 1,000 characters, words with characters outside the
// Basic Multilingual Plane among them, checked, mapped onto a new label module and printed to
// PDF as the service does; then every free text at its limit at once (which the Aztec symbol
// cannot hold: its content takes the values of the fields it never drops in full, so that label
// ends in the symbol's error, timed as far as it gets). The peer is the fixture
// record's label printed the same way, in alternating rounds (ROUNDS, 5 by default); the table
// gives each field's median time over the label's (FIELD=<name> times that field alone). Target:
// the most expensive field at most 2 x a label. The machine may be shared: the ratio, not the
// times, is the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "labels/dpd_label_print.h"
#include "labels/fonts_module.h"
#include "platform/rtl/exceptions.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "service/geo_label_mapping.h"
#include "service/geo_label_types.h"
#include "tests/service/geo_label_fixture.h"

namespace {

using namespace vgl;

struct TField {
    std::string Name;
    std::function<String&(TGeoLabelData&)> Text;
};

std::vector<TField> FreeTextFields() {
    std::vector<TField> fields;
#define VGL_FREE_TEXT(Name, Limit)                                                                                     \
    if (Limit == GeoLabelTextChars)                                                                                    \
        fields.push_back({#Name, [](TGeoLabelData& r) -> String& { return r.F##Name; }});
    TGeoLabelData_TEXT_LIMITS(VGL_FREE_TEXT)
#undef VGL_FREE_TEXT
        for (const auto& [name, member] :
             {std::pair{"RCountry", &TGeoLabelData::FRCountry}, std::pair{"SCountry", &TGeoLabelData::FSCountry},
              std::pair{"SDepotCountry", &TGeoLabelData::FSDepotCountry}}) {
        fields.push_back({std::string(name) + ".iso_3166a2",
                          [member](TGeoLabelData& r) -> String& { return (r.*member)->Fiso_3166a2; }});
        fields.push_back({std::string(name) + ".countryname",
                          [member](TGeoLabelData& r) -> String& { return (r.*member)->Fcountryname; }});
    }
    return fields;
}

String LimitText() {
    const std::u32string words = U"Label \U0001D4DB text \U0001F4E6 42, ";
    String text;
    for (std::size_t i = 0; i < GeoLabelTextChars; ++i)
        AppendCodePoint(text, words[i % words.size()]);
    return text;
}

/// The record checked, mapped and printed to PDF; the milliseconds it took. `failure` receives
/// the message of an error that ended it (else it is left alone).
double PrintMs(const std::function<void(TGeoLabelData&)>& change, std::string* failure = nullptr) {
    const auto record = test::FixtureRequest();
    if (change)
        change(*record);
    const double start = bench::NowMs();
    try {
        CheckGeoLabelTextLimits(*record);
        TDMDPDLabelPrint module;
        module.Clear();
        MapGeoLabelData(*record, module);
        module.PrintGeoLabel(prnPDF);
    } catch (const Exception& e) {
        if (failure)
            *failure = e.what();
    }
    return bench::NowMs() - start;
}

int Rounds() {
    const char* rounds = std::getenv("ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
}

/// The median of `change`'s times over the median of the fixture label's, alternately.
double Ratio(const std::function<void(TGeoLabelData&)>& change, std::string* failure = nullptr) {
    std::vector<double> label, changed;
    for (int i = 0; i < Rounds(); ++i) {
        label.push_back(PrintMs(nullptr));
        changed.push_back(PrintMs(change, failure));
    }
    return bench::Median(changed) / bench::Median(label);
}

void BM_FreeTextsAtTheirLimit(benchmark::State& state) {
    bench::StartLabelService();
    const String text = LimitText();
    for (auto _ : state) {
        PrintMs(nullptr); // the first label's set-up is no part of the figures
        double worst = 0;
        std::string worstName;
        const char* only = std::getenv("FIELD");
        for (const TField& field : FreeTextFields()) {
            if (only && field.Name != only)
                continue;
            std::string failure;
            const double ratio = Ratio([&](TGeoLabelData& r) { field.Text(r) = text; }, &failure);
            std::printf("%-26s %5.2f %s\n", field.Name.c_str(), ratio, failure.c_str());
            if (!failure.empty())
                state.SkipWithError("a free text at its limit gave no label");
            if (ratio > worst) {
                worst = ratio;
                worstName = field.Name;
            }
        }
        std::string failure;
        const double together = Ratio(
            [&](TGeoLabelData& r) {
                for (const TField& field : FreeTextFields())
                    field.Text(r) = text;
            },
            &failure);
        std::printf("every free text at its limit: %.2f x a label (%s)\n", together,
                    failure.empty() ? "printed" : failure.c_str());
        std::printf("most expensive field %s: %.2f x a label (target <= 2)\n", worstName.c_str(), worst);
        state.counters["worst_ratio"] = worst;
        state.counters["together_ratio"] = together;
        state.counters["target"] = 2.0;
    }
}
BENCHMARK(BM_FreeTextsAtTheirLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
