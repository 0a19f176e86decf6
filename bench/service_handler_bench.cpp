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

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "bench/service_fixture.h"
#include "labels/dpd_label_print.h"
#include "platform/net/http_listener.h"
#include "platform/rtl/streams.h"
#include "remoting/core/initialization.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "service/geo_label_types.h"
#include "service/host/velmora_geo_label_service.h"

namespace {

using namespace vgl;

/// The service's SOAP message and server (see TServerDataModule), not listening.
struct TServer {
    TComponent Owner{nullptr};
    TROSOAPMessage* Message = new TROSOAPMessage(&Owner);
    TROSocketHTTPServer* Server = new TROSocketHTTPServer(&Owner);

    TServer() {
        Message->SetName(u"ROMessage");
        Message->SetSerializationOptions(TROXMLSerializationOptions{xsoSendUntyped, xsoStrictStructureFieldOrder,
                                                                    xsoDocument, xsoSplitServiceWsdls});
        Server->SetName(u"ROServer");
        TROHTTPDispatcher* dispatcher = Server->HTTPDispatchers().Add();
        dispatcher->SetName(u"ROMessage");
        dispatcher->SetMessage(Message);
        dispatcher->SetEnabled(true);
        dispatcher->SetPathInfo(u"SOAP");
    }
};

TServer& Server() {
    static TServer* server = [] {
        bench::StartLabelService();
        InitializeRemotingCore();
        InitializeRemotingServer();
        InitializeGeoLabelService();
        SetRODLLibraryName(u"VelmoraGeoLabelServiceLib");
        return new TServer;
    }();
    return *server;
}

std::string ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The request as wrk posts it in bench/service_load.sh (bench/service_load.lua).
THttpRequest FixtureHttpRequest() {
    THttpRequest request;
    request.Method = "POST";
    request.Path = "/SOAP";
    request.Version = "HTTP/1.1";
    request.Body = ReadFile(VGL_SOURCE_DIR "/tests/service/host/data/fixture_request.xml");
    request.Headers = {{"Host", "127.0.0.1:8099"},
                       {"Content-Length", std::to_string(request.Body.size())},
                       {"Content-Type", "text/xml; charset=utf-8"},
                       {"SOAPAction", "\"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF\""}};
    request.ClientAddress = "127.0.0.1";
    request.LocalAddress = "127.0.0.1";
    request.LocalPort = 8099;
    return request;
}

/// One call through the handler; the answer's size.
std::size_t Handle(const THttpRequest& request) {
    THttpAnswer answer;
    Server().Server->InternalServerCommandGet(request, answer);
    return answer.BodyStream ? std::size_t(answer.BodyStream->GetSize()) : answer.Body.size();
}

void ServiceFixtureThroughHandler(benchmark::State& state) {
    Server();
    const THttpRequest request = FixtureHttpRequest();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = Handle(request);
    if (bytes < 100000)
        state.SkipWithError("no label in the answer");
    state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(ServiceFixtureThroughHandler)->Unit(benchmark::kMillisecond);

void Ratio(benchmark::State& state) {
    Server();
    const THttpRequest request = FixtureHttpRequest();
    const auto [handler, label] = bench::AlternateMedians(
        state, [&] { benchmark::DoNotOptimize(Handle(request)); },
        [] { benchmark::DoNotOptimize(bench::PrintServiceFixture()); });
    state.counters["handler_ms"] = handler;
    state.counters["label_ms"] = label;
    state.counters["handler_over_label"] = label > 0 ? handler / label : 0.0;
}
BENCHMARK(Ratio)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
