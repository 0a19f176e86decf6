// links: vgl_service_host vgl_labels vgl_report_export vgl_report_model vgl_script_bindings vgl_service
// Requests built to cost the service the most, each the fixture label request (PrintGeoLabelAsPDF)
// with markup or text added, gzipped and handed to the socket server's handler as the listener
// hands it over (see service_handler_bench), the heap tuned as the program tunes it. The peer is
// the fixture request itself, through the same handler in the same run: one label.
//
// Refused as malformed (the requests of the hardening round, and what evaded the count):
//   NamespaceWalk        250 nested elements each declaring 250 namespaces of their own, then 100
//                        elements with 199 attributes, every name prefixed with one declared at
//                        the top (namespaces in scope);
//   AttributeFlood       2,000 elements with 256 attributes each (attributes per document);
//   NamespaceWalkInUtf7  the walk with 140 levels, declared UTF-7 (no "<" byte in it);
//   AttributesInUtf7     one element with 30,000 attributes, declared UTF-7.
// Accepted, each at the caps of a received envelope:
//   PrefixesInScope      as many namespaces in scope as an element may have, declared at the top
//                        of the deepest nesting the parser takes, and below it the document's
//                        attributes and elements, every name prefixed with the first of them;
//   DeclarationsSpread   the namespace declarations a document may have, spread over siblings;
//   HrefFields           the record's country records references ("href") to elements at the end
//                        of a Body that holds as many others as the markup cap leaves;
//   WideFields           the record's fields with as many attributes as a document may have;
//   TextAtTheBodyCap     a text up to the 4 MiB body cap (one letter, a few KB gzipped);
//   RandomTextAtTheBodyCap  letters at random up to the cap (every byte inflated from its code);
//   AttributeValuesAtTheBodyCap  the attributes a document may have, their values up to the cap;
//   PaddedRecord         unknown elements between the record's fields, up to the markup cap;
//   NumberAtTheBodyCap   a number field of text up to the cap (refused by its fault, which quotes
//                        its start).
//
// Each row prints the request's processor time (the whole process: user + system) and its ratio to
// one label's, the medians of alternating rounds, and the answer's HTTP status (500 and the fault's
// start for a refusal). Target: every request at most 3 labels; RandomTextAtTheBodyCap, whose cost
// is the 2.6 MB sent (inflating and reading 4 MiB), is the one above it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_timing.h"
#include "bench/service_server.h"
#include "platform/net/http_listener.h"
#include "platform/service/heap_tuning.h"
#include "platform/zlib/compression.h"
#include "remoting/server/ro_soap_message.h"

namespace {

using namespace vgl;

// The caps of a received envelope.
constexpr int kMarkup = int(MaxReceivedMarkup);
constexpr int kAttributesPerElement = 256;
constexpr int kNamespacesInScope = int(MaxReceivedNamespacesInScope);
constexpr int kNamespaceDeclarations = int(MaxReceivedNamespaceDeclarations);
constexpr int kAttributes = int(MaxReceivedAttributes);
/// The parser's nesting limit, less the envelope's own levels above the added markup.
constexpr int kDepth = 250;

/// The heap as the service sets it up before it starts (geolabel_service's main): large blocks
/// are kept for the next request.
const bool kHeapTuned = (TuneHeapForConcurrentRequests(), true);

std::string Fixture() {
    return bench::FixtureEnvelope();
}

/// The fixture request with `markup` in a SOAP Header before its Body.
std::string WithHeader(const std::string& markup) {
    std::string request = Fixture();
    const std::string body = "<soap:Body>";
    return request.insert(request.find(body), "<soap:Header>" + markup + "</soap:Header>");
}

/// " xmlns:p<first>=..." for `count` prefixes.
std::string Declarations(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
    return text;
}

/// " <prefix>:a<first>=''" for `count` attributes (no prefix for an empty one).
std::string Attributes(const std::string& prefix, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += " " + (prefix.empty() ? std::string() : prefix + ":") + "a" + std::to_string(i) + "=''";
    return text;
}

/// `levels` nested elements each declaring `levels` namespaces, then 100 prefixed elements with
/// 199 prefixed attributes each.
std::string NamespaceWalk(int levels) {
    std::string markup;
    // Prefixes of their own at every level: those the prefixed names use lie at the bottom of
    // the parser's list, under all the others.
    for (int i = 0; i < levels; ++i)
        markup += "<n" + Declarations(levels * i, levels) + ">";
    for (int i = 0; i < 100; ++i) {
        markup += "<p0:e";
        for (int k = 1; k < 200; ++k)
            markup += " p" + std::to_string(k) + ":a=''";
        markup += "/>";
    }
    for (int i = 0; i < levels; ++i)
        markup += "</n>";
    return WithHeader(markup);
}

std::string IssueNamespaceWalk() {
    return NamespaceWalk(250);
}

std::string AttributeFlood() {
    std::string markup;
    for (int i = 0; i < 2000; ++i)
        markup += "<e" + Attributes("", 0, kAttributesPerElement) + "/>";
    return WithHeader(markup);
}

std::string PrefixesInScope() {
    // The fixture itself holds 2 declarations and 91 elements.
    const int inScope = kNamespacesInScope - 2;
    std::string markup = "<p0:n" + Declarations(0, inScope) + ">";
    for (int i = 1; i < kDepth; ++i)
        markup += "<p0:n>";
    int attributes = kAttributes - 2 - inScope;
    int elements = kMarkup - kDepth - 91;
    while (attributes > 0 && elements > 0) {
        const int here = attributes < kAttributesPerElement ? attributes : kAttributesPerElement;
        markup += "<p0:e" + Attributes("p0", 0, here) + "/>";
        attributes -= here;
        --elements;
    }
    for (; elements > 0; --elements)
        markup += "<p0:e/>";
    for (int i = 0; i < kDepth; ++i)
        markup += "</p0:n>";
    return WithHeader(markup);
}

std::string DeclarationsSpread() {
    const int declarations = kNamespaceDeclarations - 2;
    const int each = kNamespacesInScope - 2;
    std::string markup;
    int elements = kMarkup - 91;
    for (int done = 0; done < declarations && elements > 0; done += each, --elements) {
        const int here = declarations - done < each ? declarations - done : each;
        markup += "<p0:e" + Declarations(0, here) + Attributes("p0", 0, 1) + "/>";
    }
    for (; elements > 0; --elements)
        markup += "<e/>";
    return WithHeader(markup);
}

/// The names of the record's fields that hold a plain value (no child elements).
std::vector<std::pair<std::string, std::string>> SimpleFields(const std::string& request) {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::size_t start = request.find("<aGeoLabelData>");
    for (std::size_t at = request.find('<', start + 1); at != std::string::npos; at = request.find('<', at + 1)) {
        if (request[at + 1] == '/')
            continue;
        const std::size_t close = request.find('>', at);
        const std::string name = request.substr(at + 1, close - at - 1);
        const std::string end = "</" + name + ">";
        const std::size_t endAt = request.find(end, close);
        if (endAt == std::string::npos || request.find('<', close) != endAt)
            continue;
        fields.emplace_back(name, request.substr(close + 1, endAt - close - 1));
    }
    return fields;
}

std::string HrefFields() {
    // The record's structures (its country records) each a reference to an element at the end of
    // the Body, after as many others as the caps leave: each is looked for among the Body's
    // children.
    std::string request = Fixture();
    std::string targets;
    int n = 0;
    for (const char* name : {"RCountry", "SCountry", "SDepotCountry"}) {
        const std::string open = std::string("<") + name + ">";
        const std::string close = std::string("</") + name + ">";
        const std::size_t at = request.find(open);
        const std::size_t end = request.find(close, at) + close.size();
        const std::string id = "c" + std::to_string(n++);
        targets +=
            "<c id=\"" + id + "\">" + request.substr(at + open.size(), end - close.size() - at - open.size()) + "</c>";
        request.replace(at, end - at, "<" + std::string(name) + " href=\"#" + id + "\"/>");
    }
    std::string padding;
    for (int i = 91 + n; i < kMarkup && i < kAttributes - 2 - 2 * n; ++i)
        padding += "<p id=\"x\"/>";
    const std::string bodyEnd = "</soap:Body>";
    return request.insert(request.find(bodyEnd), padding + targets);
}

std::string WideFields() {
    std::string request = Fixture();
    int attributes = kAttributes - 2;
    for (const auto& [name, value] : SimpleFields(request)) {
        if (attributes <= 0)
            break;
        const int here = attributes < kAttributesPerElement ? attributes : kAttributesPerElement;
        const std::string open = "<" + name + ">";
        request.replace(request.find(open), open.size(), "<" + name + Attributes("", 0, here) + ">");
        attributes -= here;
    }
    return request;
}

/// How many bytes the fixture request may grow by under the body cap.
std::size_t Room() {
    return (std::size_t(4) << 20) - Fixture().size() - 64;
}

std::string TextAtTheBodyCap() {
    return WithHeader("<t>" + std::string(Room(), 'x') + "</t>");
}

std::string RandomTextAtTheBodyCap() {
    // Letters at random: as little for gzip to match as text has, so every byte is inflated from
    // its code.
    std::mt19937 random(176);
    std::string text(Room(), ' ');
    for (char& c : text)
        c = char('a' + random() % 26);
    return WithHeader("<t>" + text + "</t>");
}

std::string AttributeValuesAtTheBodyCap() {
    const int count = kAttributes - 2;
    const std::string value((Room() - std::size_t(count) * 10) / std::size_t(count), 'v');
    std::string markup;
    for (int done = 0; done < count; done += kAttributesPerElement) {
        markup += "<e";
        for (int i = done; i < count && i < done + kAttributesPerElement; ++i)
            markup += " a" + std::to_string(i) + "='" + value + "'";
        markup += "/>";
    }
    return WithHeader(markup);
}

std::string PaddedRecord() {
    // Unknown elements between the record's fields, as many as the markup cap leaves.
    std::string request = Fixture();
    const auto fields = SimpleFields(request);
    const int each = (kMarkup - 100) / int(fields.size());
    std::string padding;
    for (int i = 0; i < each; ++i)
        padding += "<x/>";
    for (const auto& [name, value] : fields) {
        const std::string field = "<" + name + ">" + value + "</" + name + ">";
        request.insert(request.find(field), padding);
    }
    return request;
}

std::string NumberAtTheBodyCap() {
    // A field that holds a number given text up to the body cap: refused with a fault that
    // quotes it.
    std::string request = Fixture();
    const std::string rank = "<ParcelRank>1</ParcelRank>";
    request.replace(request.find(rank), rank.size(), "<ParcelRank>" + std::string(Room(), 'x') + "</ParcelRank>");
    return request;
}

/// The request with an XML declaration of UTF-7 and the rest (ASCII) in one run of UTF-7's base64
/// form: no "<", "=" or quote among its bytes.
std::string InUtf7(const std::string& request) {
    const std::size_t start = request.rfind("?>", 100) + 2;
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+";
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = start; i < request.size(); ++i) {
        bits = bits << 16 | std::uint8_t(request[i]);
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += kDigits[(bits >> count) & 63];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0)
        out += kDigits[(bits << (6 - count)) & 63];
    return out + "-";
}

std::string NamespaceWalkInUtf7() {
    // UTF-7 takes 8 bytes for 3 characters: 140 levels fill most of the body cap.
    return InUtf7(NamespaceWalk(140));
}

std::string AttributesInUtf7() {
    // One element with 30,000 attributes.
    std::string markup = "<e";
    for (int i = 0; i < 30000; ++i)
        markup += " a" + std::to_string(i) + "=''";
    return InUtf7(WithHeader(markup + "/>"));
}

THttpRequest GzipRequest(const std::string& body) {
    const auto packed =
        ZCompressBuffer({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, zcMax, zfGZip);
    return bench::SoapHttpRequest(std::string(packed.begin(), packed.end()), "gzip");
}

/// The process's processor time in milliseconds.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

/// One call through the handler; its HTTP status, and the fault's text in `fault` when it is one.
int Handle(const THttpRequest& request, std::string* fault = nullptr) {
    THttpAnswer answer;
    bench::ServiceServer().Server->InternalServerCommandGet(request, answer);
    if (fault && answer.Status != 200) {
        std::string body = answer.Body;
        if (answer.BodyStream)
            body.assign(reinterpret_cast<const char*>(answer.BodyStream->Bytes().data()),
                        answer.BodyStream->Bytes().size());
        const std::size_t start = body.find("<faultstring>");
        const std::size_t end = body.find("</faultstring>");
        *fault =
            start < end && end != std::string::npos ? body.substr(start + 13, end - start - 13) : body.substr(0, 200);
    }
    return answer.Status;
}

void Shape(benchmark::State& state, const char* name, const std::function<std::string()>& make) {
    bench::ServiceServer();
    const THttpRequest label = GzipRequest(Fixture());
    const std::string body = make();
    const THttpRequest hostile = GzipRequest(body);
    int status = 0;
    std::string fault;
    std::vector<double> labelMs, hostileMs;
    for (auto _ : state) {
        double t = CpuMs();
        if (Handle(label) != 200)
            state.SkipWithError("the fixture label was not printed");
        labelMs.push_back(CpuMs() - t);
        t = CpuMs();
        status = Handle(hostile, &fault);
        hostileMs.push_back(CpuMs() - t);
    }
    const double ratio = bench::Median(hostileMs) / bench::Median(labelMs);
    state.counters["label_cpu_ms"] = bench::Median(labelMs);
    state.counters["request_cpu_ms"] = bench::Median(hostileMs);
    state.counters["over_label"] = ratio;
    state.counters["status"] = status;
    state.counters["bytes"] = double(body.size());
    state.counters["gzip_bytes"] = double(hostile.Body.size());
    std::printf("%-27s %7zu bytes (%6zu gzipped), HTTP %d: %8.1f ms CPU, %6.2f labels%s\n", name, body.size(),
                hostile.Body.size(), status, bench::Median(hostileMs), ratio,
                ratio > 3 ? " (over the target of 3)" : "");
    if (status != 200)
        std::printf("    %s\n", fault.substr(0, 200).c_str());
}

struct TShape {
    const char* Name;
    std::string (*Make)();
    int Rounds; // fewer for those that cost seconds before their caps
};

const TShape kShapes[] = {
    {"NamespaceWalk", IssueNamespaceWalk, 3},
    {"AttributeFlood", AttributeFlood, 5},
    {"NamespaceWalkInUtf7", NamespaceWalkInUtf7, 3},
    {"AttributesInUtf7", AttributesInUtf7, 3},
    {"PrefixesInScope", PrefixesInScope, 9},
    {"DeclarationsSpread", DeclarationsSpread, 9},
    {"HrefFields", HrefFields, 5},
    {"WideFields", WideFields, 9},
    {"TextAtTheBodyCap", TextAtTheBodyCap, 9},
    {"RandomTextAtTheBodyCap", RandomTextAtTheBodyCap, 9},
    {"AttributeValuesAtTheBodyCap", AttributeValuesAtTheBodyCap, 9},
    {"PaddedRecord", PaddedRecord, 9},
    {"NumberAtTheBodyCap", NumberAtTheBodyCap, 9},
};

const bool kRegistered = [] {
    for (const TShape& shape : kShapes)
        benchmark::RegisterBenchmark((std::string("Shape/") + shape.Name).c_str(), Shape, shape.Name, shape.Make)
            ->Iterations(shape.Rounds)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
