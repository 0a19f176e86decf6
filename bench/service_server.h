#pragma once
// The label service's SOAP message and HTTP server as the service sets them up (see
// TServerDataModule), not listening: a benchmark hands requests to its handler directly
// (InternalServerCommandGet), as the listener hands them over (service_handler_bench,
// hostile_markup_bench).

#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_fixtures.h"
#include "platform/net/http_listener.h"
#include "remoting/core/initialization.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "service/host/velmora_geo_label_service.h"

namespace vgl::bench {

struct TServiceServer {
    TComponent Owner{nullptr};
    TROSOAPMessage* Message = new TROSOAPMessage(&Owner);
    TROSocketHTTPServer* Server = new TROSocketHTTPServer(&Owner);

    TServiceServer() {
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

/// The process's one server, made at the first call with the libraries the service starts.
inline TServiceServer& ServiceServer() {
    static TServiceServer* server = [] {
        StartLabelService();
        InitializeRemotingCore();
        InitializeRemotingServer();
        InitializeGeoLabelService();
        SetRODLLibraryName(u"VelmoraGeoLabelServiceLib");
        return new TServiceServer;
    }();
    return *server;
}

/// The fixture request's envelope (PrintGeoLabelAsPDF), as bench/service_load.sh posts it.
inline std::string FixtureEnvelope() {
    std::ifstream file(std::string(VGL_SOURCE_DIR) + "/tests/service/host/data/fixture_request.xml", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A POST of `body` (as it is sent: `encoding` names its content encoding, such as "gzip") to the
/// service's path with the SOAPAction of PrintGeoLabelAsPDF, as the listener hands it over from a
/// client on 127.0.0.1.
inline THttpRequest SoapHttpRequest(std::string body, const std::string& encoding = {}) {
    THttpRequest request;
    request.Method = "POST";
    request.Path = "/SOAP";
    request.Version = "HTTP/1.1";
    request.Body = std::move(body);
    request.Headers = {{"Host", "127.0.0.1:8099"},
                       {"Content-Length", std::to_string(request.Body.size())},
                       {"Content-Type", "text/xml; charset=utf-8"},
                       {"SOAPAction", "\"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF\""}};
    if (!encoding.empty())
        request.Headers.push_back({"Content-Encoding", encoding});
    request.ClientAddress = "127.0.0.1";
    request.LocalAddress = "127.0.0.1";
    request.LocalPort = 8099;
    return request;
}

} // namespace vgl::bench
