// links: vgl_service_host vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// The label service's handler without the wire: the fixture request (the one bench/service_load.sh
// posts, PrintGeoLabelAsPDF) handed to the socket server's handler as the listener hands it over,
// its SOAP envelope read, the call dispatched, the label printed and the answer written (some
// 860 KB of envelope, the PDF in base64). The server is set up as the service sets it up, but it
// does not listen. Beside it, ServiceFixtureToPdf of label_pdf_bench: the same label made
// in-process, the record mapped onto a new module, printed and freed.
//
// Ratio times both alternately in one run and compares their medians: what the service's handler
// costs beyond the label (handler_over_label). Outside a listener the handler makes its label
// module in the call and frees it at once, as the in-process label does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "bench/service_fixture.h"
#include "bench/service_server.h"
#include "labels/dpd_label_print.h"
#include "platform/net/http_listener.h"
#include "platform/rtl/streams.h"
#include "remoting/server/ro_soap_message.h"
#include "service/geo_label_types.h"

namespace {

using namespace vgl;

/// One call through the handler; the answer's size.
std::size_t Handle(const THttpRequest& request) {
    THttpAnswer answer;
    bench::ServiceServer().Server->InternalServerCommandGet(request, answer);
    return answer.BodyStream ? std::size_t(answer.BodyStream->GetSize()) : answer.Body.size();
}

void ServiceFixtureThroughHandler(benchmark::State& state) {
    bench::ServiceServer();
    const THttpRequest request = bench::SoapHttpRequest(bench::FixtureEnvelope());
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = Handle(request);
    if (bytes < 100000)
        state.SkipWithError("no label in the answer");
    state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(ServiceFixtureThroughHandler)->Unit(benchmark::kMillisecond);

void Ratio(benchmark::State& state) {
    bench::ServiceServer();
    const THttpRequest request = bench::SoapHttpRequest(bench::FixtureEnvelope());
    const auto [handler, label] = bench::AlternateMedians(
        state, [&] { benchmark::DoNotOptimize(Handle(request)); },
        [] { benchmark::DoNotOptimize(bench::PrintServiceFixture()); });
    state.counters["handler_ms"] = handler;
    state.counters["label_ms"] = label;
    state.counters["handler_over_label"] = label > 0 ? handler / label : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
