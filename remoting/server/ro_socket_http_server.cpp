/*
 * Runs the remoting HTTP server on the project's HTTP listener. Activation builds a THttpListener
 * from the stored listener settings, the socket options and the request size cap. The listener
 * then hands each request to InternalServerCommandGet through a callback bound to this object.
 * That method wraps the request in a body stream and a TSocketHTTPTransport, lets ProcessRequest
 * write the answer stream and headers, and moves the status, headers, content type and stream into
 * the listener's answer. After a deactivation the listener object is kept while its handlers still
 * run.
 */
#include "remoting/server/ro_socket_http_server.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/server/ro_http_response_headers.h"
#include "remoting/server/ro_socket_http_transport.h"

namespace vgl {

// The Port default of 8099 matches the initial value of fSocket, so a stored default port is not
// written out.
VGL_DEFINE_CLASS(TROSocketHTTPServer) {
    b.Property(u"Port", &TROSocketHTTPServer::Port, &TROSocketHTTPServer::SetPort).Default(8099);
    b.Property(u"KeepAlive", &TROSocketHTTPServer::KeepAlive, &TROSocketHTTPServer::SetKeepAlive).Default(false);
    b.Property(u"DisableNagle", &TROSocketHTTPServer::DisableNagle, &TROSocketHTTPServer::SetDisableNagle)
        .Default(false);
    b.Property(u"BindV4", &TROSocketHTTPServer::BindV4, &TROSocketHTTPServer::SetBindV4).Default(true);
    b.Property(u"BindV6", &TROSocketHTTPServer::BindV6, &TROSocketHTTPServer::SetBindV6).Default(false);
}

namespace {

std::string Utf8(const String& text) {
    return StringToUtf8(text);
}

} // namespace

TROSocketHTTPServer::TROSocketHTTPServer(TComponent* aOwner) : TROBaseHTTPServer(aOwner) {}

TROSocketHTTPServer::~TROSocketHTTPServer() {
    // Deactivation runs before the listener is released, so the base class and extra dispatchers
    // get their own deactivation step.
    try {
        if (IntGetActive())
            IntSetActive(false);
    } catch (...) {
        // An extra dispatcher failing to deactivate does not keep the listener open.
    }
    fSocketServer.reset();
}

void TROSocketHTTPServer::Assign(const TPersistent* Source) {
    TROBaseHTTPServer::Assign(Source);
    // Only another socket HTTP server supplies socket options and listener settings. A running
    // listener is never copied, so the target stays inactive until activated.
    auto* source = dynamic_cast<const TROSocketHTTPServer*>(Source);
    if (!source)
        return;
    fSocket = source->fSocket;
    fListenerSettings = source->fListenerSettings;
}

void TROSocketHTTPServer::SetPort(int Value) {
    // Only the stored option changes; a running listener keeps the port it bound.
    fSocket.SetPort(Value);
}

int TROSocketHTTPServer::GetPort() const {
    return fSocket.ListeningPort(fSocketServer);
}

void TROSocketHTTPServer::SetDisableNagle(bool Value) {
    // While a listener runs, the new value is ORed with the current one. For example, with the
    // option on, SetDisableNagle(false) leaves it on; when inactive, the value is taken as given.
    fSocket.DisableNagle = (fSocketServer && fSocketServer->Active()) ? (fSocket.DisableNagle || Value) : Value;
}

void TROSocketHTTPServer::IntSetActive(bool Value) {
    // The base activation runs first; if Start fails below, the extra dispatchers it started are
    // deactivated again.
    TROCustomHTTPServer::IntSetActive(Value);
    if (Value) {
        if (fSocketServer && fSocketServer->Active())
            return;
        // The listener works on a copy, so later changes to ListenerSettings only reach the next
        // activation.
        THttpListenerSettings settings = fListenerSettings;
        fSocket.ApplyTo(settings);
        settings.KeepAlive = fSocket.KeepAlive;
        // The listener's body cap follows MaxRequestSize, so an oversized body is refused before
        // ProcessRequest sees it.
        settings.MaxBodySize = std::size_t(MaxRequestSize());
        fSocketServer =
            std::make_unique<THttpListener>(settings, [this](const THttpRequest& request, THttpAnswer& answer) {
                InternalServerCommandGet(request, answer);
            });
        try {
            fSocketServer->Start();
        } catch (...) {
            // Not listening after all (the port is taken, say): the extra dispatchers go back too.
            fSocketServer.reset();
            ExtendedDispatchers().DeactivateDispatchers();
            throw;
        }
    } else if (fSocketServer) {
        fSocketServer->Stop();
        // A listener whose handlers still run is kept, because those handlers call back into this
        // object through the stored callback.
        if (fSocketServer->HandlersLeft() == 0)
            fSocketServer.reset();
    }
}

bool TROSocketHTTPServer::IntGetActive() {
    return fSocketServer && fSocketServer->Active();
}

void TROSocketHTTPServer::InternalServerCommandGet(const THttpRequest& aRequestInfo, THttpAnswer& aResponseInfo) {
    auto head = std::make_shared<TIPHTTPResponseHeaders>();
    // The body goes to ProcessRequest as the bytes received, never re-encoded.
    TROBinaryMemoryStream body;
    if (!aRequestInfo.Body.empty())
        body.WriteBuffer(aRequestInfo.Body.data(), std::int64_t(aRequestInfo.Body.size()));
    body.SetPosition(0);
    std::unique_ptr<TROBinaryMemoryStream> answer;
    // A failure while building the transport or in ProcessRequest replaces whatever headers were
    // already set with a fixed HTML 500 page.
    try {
        auto transport = std::make_shared<TSocketHTTPTransport>(aRequestInfo, aResponseInfo, false);
        ProcessRequest(transport, &body, answer, head);
    } catch (...) {
        aResponseInfo.Headers.clear();
        aResponseInfo.Status = 500;
        aResponseInfo.SetHeader("Content-Type", "text/html; charset=utf-8");
        aResponseInfo.Body = "<font size=\"7\">Internal Server Error</font>";
        return;
    }

    String contentType = head->GetContentType();
    // A bare "text/xml" gets the UTF-8 charset both in the content type and in the Charset header
    // consumed next.
    if (SameText(contentType, u"text/xml")) {
        contentType = u"text/xml; charset=utf-8";
        head->SetHeader(u"Charset", u"utf-8");
    }
    aResponseInfo.Status = head->GetCode();
    String charset = head->GetHeader(u"Charset");
    // The Charset header is cleared here and not sent as a header of its own. Its value is
    // appended to the content type unless a charset is already named. For example,
    // "application/json" with Charset "iso-8859-1" becomes "application/json; charset=iso-8859-1".
    if (!charset.empty()) {
        head->SetHeader(u"Charset", u"");
        if (!contentType.empty() && LowerCase(contentType).find(u"charset=") == String::npos)
            contentType += u"; charset=" + charset;
    }
    const TStrings& lines = head->Headers();
    for (int i = 0; i < lines.Count(); ++i) {
        String name = lines.Names(i);
        // Content-Type is skipped here and written once, from the computed value, after the loop.
        if (name.empty() || SameText(name, u"Content-Type"))
            continue;
        aResponseInfo.SetHeader(Utf8(name), Utf8(lines.ValueFromIndex(i)));
    }
    aResponseInfo.SetHeader("Content-Type", Utf8(contentType));
    // The answer goes out from the stream it was written into, without a copy.
    aResponseInfo.Body.clear();
    aResponseInfo.BodyStream = std::move(answer);
}

} // namespace vgl
