/*
 * Implements the HTTP side of the remoting server. ProcessRequest takes each request through a
 * fixed sequence: an Accept-Encoding check, the CORS preflight, optional Basic authentication, and
 * gzip decoding of the body within fMaxRequestSize. It then looks up a message dispatcher by path;
 * when there is none, it tries the extended dispatchers, the built-in pages and
 * OnCustomResponseEvent in turn. The answer is built in a memory stream held through
 * aResponseStream, checked for a message envelope, and gzip-compressed last when it is large
 * enough. TROCustomHTTPServer holds the CORS, access-policy and page settings, and
 * TROBaseHTTPServer adds authentication, the error-page style and the codecs.
 */
#include "remoting/server/ro_http_server.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "platform/zlib/compression.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/rodl_streams.h"
#include "remoting/server/ro_http_pages.h"
#include "remoting/server/ro_stream_codecs.h"

namespace vgl {

VGL_DEFINE_ENUM(TROClientAccessPolicyType, u"captAllowNone", u"captAllowAll", u"captCustom")

VGL_DEFINE_CLASS(TROCustomHTTPServer) {
    // MinSizeForGzipEncoding is the byte count ProcessRequest compares the finished response's
    // size against before gzipping it.
    b.Property(u"MinSizeForGzipEncoding", &TROCustomHTTPServer::MinSizeForGzipEncoding,
               &TROCustomHTTPServer::SetMinSizeForGzipEncoding)
        .Default(4096);
    b.Property(u"SendClientAccessPolicyXml", &TROCustomHTTPServer::SendClientAccessPolicyXml,
               &TROCustomHTTPServer::SetSendClientAccessPolicyXml)
        .Default(captAllowAll);
    b.Property(u"ServeInfoPage", &TROCustomHTTPServer::ServeInfoPage, &TROCustomHTTPServer::SetServeInfoPage)
        .Default(true);
    b.Property(u"SendCrossOriginHeader", &TROCustomHTTPServer::SendCrossOriginHeader,
               &TROCustomHTTPServer::SetSendCrossOriginHeader)
        .Default(false);
    b.Property(u"AccessControlMaxAge", &TROCustomHTTPServer::AccessControlMaxAge,
               &TROCustomHTTPServer::SetAccessControlMaxAge);
}

VGL_DEFINE_CLASS(TROBaseHTTPServer) {
    b.Property(u"SendExceptionsAs500", &TROBaseHTTPServer::SendExceptionsAs500,
               &TROBaseHTTPServer::SetSendExceptionsAs500)
        .Default(true);
    b.Property(u"RequireHTTPAuthentication", &TROBaseHTTPServer::RequireHTTPAuthentication,
               &TROBaseHTTPServer::SetRequireHTTPAuthentication)
        .Default(false);
    b.Property(u"HTTPAuthenticationRealm", &TROBaseHTTPServer::HTTPAuthenticationRealm,
               &TROBaseHTTPServer::SetHTTPAuthenticationRealm);
}

namespace {

constexpr const char16_t* SNoDispatcher =
    u"Cannot find message dispatcher. Maybe there is no message component configured for the requested path?";
constexpr const char16_t* SDispatcherDisabled = u"Dispatcher for \"%s\" is disabled.";
constexpr const char16_t* SDispatcherWithoutMessage = u"Message for dispatcher \"%s\" is has not been assigned.";
constexpr const char16_t* SGzipForbidden = u"settings of %s forbids usage of gzip compression";
constexpr const char16_t* SInvalidPath = u"Invalid Path";
constexpr const char16_t* SBadGzipBody = u"The request body is not valid gzip data.";
constexpr const char16_t* SHtmlUtf8 = u"text/html; charset=utf-8";

// Passed to TROServer so that the server's dispatcher collection is a TROHTTPMessageDispatchers,
// which ProcessRequest searches by path.
std::unique_ptr<TROMessageDispatchers> HTTPDispatchersMaker(TROServer* aServer) {
    return std::make_unique<TROHTTPMessageDispatchers>(aServer);
}

void SetStatus(IROHTTPResponse& aResponse, int aCode, const String& aReason) {
    aResponse.SetCode(aCode);
    aResponse.SetReason(aReason);
}

} // namespace

void ParsePathInfo(StringView aPathInfo, String& aRoot, String& aSub) {
    // The query is cut off and one leading slash dropped; the first remaining segment, with a
    // slash in front, becomes root, and the rest, possibly with more slashes, becomes sub.
    // Examples: "/bin/rodl?x=1" gives "/bin" and "rodl", "/" gives "/" and "", and "a/b/c" gives
    // "/a" and "b/c".
    StringView path = aPathInfo.substr(0, aPathInfo.find(u'?'));
    if (!path.empty() && path[0] == u'/')
        path.remove_prefix(1);
    auto slash = path.find(u'/');
    if (slash == StringView::npos) {
        aRoot = u"/" + String(path);
        aSub.clear();
    } else {
        aRoot = u"/" + String(path.substr(0, slash));
        aSub = String(path.substr(slash + 1));
    }
}

// ---- TROCustomHTTPServer ------------------------------------------------------------------

TROCustomHTTPServer::TROCustomHTTPServer(TComponent* aOwner)
    : TROServer(aOwner, &HTTPDispatchersMaker), fDisplist(std::make_unique<TROExtendedHTTPDispatcherList>(this)) {}

TROCustomHTTPServer::~TROCustomHTTPServer() = default;

void TROCustomHTTPServer::Register(const std::shared_ptr<IROHTTPDispatcher>& aDispatcher) {
    fDisplist->Register(aDispatcher);
}

void TROCustomHTTPServer::Unregister(const std::shared_ptr<IROHTTPDispatcher>& aDispatcher) {
    fDisplist->Unregister(aDispatcher);
}

// The base part is copied first; a source of another class contributes only that part. fDisplist
// is not copied.
void TROCustomHTTPServer::Assign(const TPersistent* Source) {
    TROServer::Assign(Source);
    auto* source = dynamic_cast<const TROCustomHTTPServer*>(Source);
    if (!source)
        return;
    fAccessControlMaxAge = source->fAccessControlMaxAge;
    fMinSizeForGzipEncoding = source->fMinSizeForGzipEncoding;
    OnGetCustomClientAccessPolicy = source->OnGetCustomClientAccessPolicy;
    OnSendCrossOriginHeader = source->OnSendCrossOriginHeader;
    OnSendCrossOriginHeaderEx = source->OnSendCrossOriginHeaderEx;
    fSendClientAccessPolicyXml = source->fSendClientAccessPolicyXml;
    fSendCrossOriginHeader = source->fSendCrossOriginHeader;
    fServeInfoPage = source->fServeInfoPage;
}

void TROCustomHTTPServer::IntSetActive(bool Value) {
    // Only a change of state reaches the extended dispatchers.
    if (Value == IntGetActive())
        return;
    if (Value)
        fDisplist->ActivateDispatchers();
    else
        fDisplist->DeactivateDispatchers();
}

bool TROCustomHTTPServer::DoCORSSupport(const std::shared_ptr<IROHTTPRequest>& aRequest, IROHTTPResponse& aResponse) {
    // Returns false without writing any header when CORS is off or there is no request.
    if (!fSendCrossOriginHeader || !aRequest)
        return false;
    TROCorsStruct cors;
    cors.fOrigin = aRequest->GetHeader(u"Origin");
    cors.AllowedOrigin = u"*";
    cors.AllowedMethods = u"GET, POST, PUT, MERGE, DELETE, HEAD, OPTIONS";
    cors.AllowedHeaders = u"Content-Type, User-Agent, Authorization, Access-Token, X-Requested-With";
    cors.MaxAge = fAccessControlMaxAge;
    // The first hook gets the request's Origin, or "*" when none was sent, and whatever it leaves
    // becomes the allowed origin.
    if (OnSendCrossOriginHeader) {
        String origin = cors.fOrigin.empty() ? String(u"*") : cors.fOrigin;
        OnSendCrossOriginHeader(origin);
        cors.AllowedOrigin = origin;
    }
    if (OnSendCrossOriginHeaderEx) {
        // If the first hook echoed the request's origin, the extended hook sees "*" instead; if it
        // returns false, no CORS header is written at all.
        if (cors.fOrigin == cors.AllowedOrigin)
            cors.AllowedOrigin = u"*";
        if (!OnSendCrossOriginHeaderEx(cors))
            return false;
    }
    aResponse.SetHeader(u"Access-Control-Allow-Origin", cors.AllowedOrigin);
    // Preflight extras: methods and headers are sent only when the browser asked for them, and the
    // max age is always sent. The method is compared case-insensitively here.
    if (SameText(aRequest->GetMethod(), u"OPTIONS")) {
        if (!aRequest->GetHeader(u"Access-Control-Request-Method").empty())
            aResponse.SetHeader(u"Access-Control-Allow-Methods", cors.AllowedMethods);
        if (!aRequest->GetHeader(u"Access-Control-Request-Headers").empty())
            aResponse.SetHeader(u"Access-Control-Allow-Headers", cors.AllowedHeaders);
        aResponse.SetHeader(u"Access-Control-Max-Age", IntToStr(cors.MaxAge));
    }
    return true;
}

void TROCustomHTTPServer::DoGetCustomClientAccessPolicy(String& aPolicyContent) {
    if (OnGetCustomClientAccessPolicy)
        OnGetCustomClientAccessPolicy(this, aPolicyContent);
}

bool TROCustomHTTPServer::HandleExtendedDispatchers(const String& aRoot,
                                                    const std::shared_ptr<IROHTTPTransport>& aTransport,
                                                    const std::shared_ptr<IROHTTPRequest>& aRequest,
                                                    const std::shared_ptr<IROHTTPResponse>& aResponse,
                                                    TStream& aRequestData, TStream& aResponseData) {
    if (!aRequest)
        return false;
    // Looked up by root alone; the trigger calls wrap Process so stream hooks see the raw request
    // and the finished response.
    auto dispatcher = fDisplist->GetDispatcher(aRoot);
    if (!dispatcher)
        return false;
    TriggerReadFromStream(aRequestData);
    dispatcher->Process(aTransport, aRequest, aResponse, aRequestData, aResponseData);
    TriggerWriteToStream(aResponseData);
    // Rewound so the caller reads the response from its start.
    aResponseData.SetPosition(0);
    return true;
}

bool TROCustomHTTPServer::DoProcessDocs(const std::shared_ptr<IROHTTPRequest>& aRequest, IROHTTPResponse& aResponse,
                                        TStream& aResponseStream, const String& aRoot, const String& aSub) {
    // The information page, the icon, the definition and the documentation (ro_http_pages.h).
    if (ServeDefinitionPage(*this, aRequest, aResponse, aResponseStream, aRoot, aSub))
        return true;
    const String root = LowerCase(aRoot);
    // Lower-cased, so "/ClientAccessPolicy.xml" matches too; any other path not served by
    // ServeDefinitionPage returns false.
    if (root != u"/clientaccesspolicy.xml")
        return false;
    aResponse.SetCode(200);
    String policy;
    // With captAllowNone, or a custom hook that leaves the text empty, the answer is status 200
    // with an empty body and no content type.
    switch (fSendClientAccessPolicyXml) {
    case captAllowAll:
        policy = ClientAccessPolicyAllowAll();
        break;
    case captCustom:
        DoGetCustomClientAccessPolicy(policy);
        break;
    case captAllowNone:
        break;
    }
    if (!policy.empty()) {
        std::string bytes = StringToUtf8(policy);
        aResponseStream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        aResponse.SetContentType(u"text/xml");
    }
    return true;
}

// ---- TROBaseHTTPServer --------------------------------------------------------------------

TROBaseHTTPServer::TROBaseHTTPServer(TComponent* aOwner) : TROCustomHTTPServer(aOwner) {}

void TROBaseHTTPServer::Assign(const TPersistent* Source) {
    TROCustomHTTPServer::Assign(Source);
    auto* source = dynamic_cast<const TROBaseHTTPServer*>(Source);
    if (!source)
        return;
    OnCustomResponseEvent = source->OnCustomResponseEvent;
    fSendExceptionsAs500 = source->fSendExceptionsAs500;
    OnHTTPAuthentication = source->OnHTTPAuthentication;
    fRequireHTTPAuthentication = source->fRequireHTTPAuthentication;
    fHTTPAuthenticationRealm = source->fHTTPAuthenticationRealm;
    // fMaxRequestSize is copied even though it is not among the properties registered above.
    fMaxRequestSize = source->fMaxRequestSize;
}

std::unique_ptr<TStream> TROBaseHTTPServer::DoDecodeStream(TStream& aSource) {
    auto decoded = std::make_unique<TROBinaryMemoryStream>();
    // The decompressed size is capped by fMaxRequestSize; ProcessRequest turns EROMessageTooLarge
    // from here into 413 and any other Exception into 400.
    GzipDecompressStream(aSource, *decoded, fMaxRequestSize);
    decoded->SetPosition(0);
    return decoded;
}

std::unique_ptr<TROBinaryMemoryStream> TROBaseHTTPServer::DoEncodeStream(TStream& aSource) {
    auto encoded = std::make_unique<TROBinaryMemoryStream>();
    GzipCompressStream(aSource, *encoded);
    return encoded;
}

void TROBaseHTTPServer::WriteHttpErrorBody(std::unique_ptr<TROBinaryMemoryStream>& aStream, IROHTTPResponse& aResponse,
                                           const String& aTitle, const String& aDetail) {
    // Appends to the stream, creating it when null, so callers that want only the error body clear
    // it first. Title and detail are escaped, so "a<b" shows as text rather than markup.
    if (!aStream)
        aStream = std::make_unique<TROBinaryMemoryStream>();
    String text = u"<font size=\"7\">" + EscapeXmlText(aTitle) + u"</font>";
    if (!aDetail.empty())
        text += u"<br />" + EscapeXmlText(aDetail);
    std::string bytes = StringToUtf8(text);
    aStream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    aResponse.SetContentType(SHtmlUtf8);
}

void TROBaseHTTPServer::WriteHttpErrorPage(std::unique_ptr<TROBinaryMemoryStream>& aStream, IROHTTPResponse& aResponse,
                                           const String& aDetail) {
    if (aStream)
        aStream->SetSize(0);
    aResponse.SetContentType(SHtmlUtf8);
    // With SendExceptionsAs500 the client gets 500 and only the title, and the detail is not sent;
    // otherwise it gets 200 with the detail in the body.
    if (fSendExceptionsAs500) {
        SetStatus(aResponse, 500, u"Internal Server Error");
        WriteHttpErrorBody(aStream, aResponse, SInvalidPath, u"");
    } else {
        SetStatus(aResponse, 200, u"OK");
        WriteHttpErrorBody(aStream, aResponse, SInvalidPath, aDetail);
    }
}

void TROBaseHTTPServer::ProcessRequest(const std::shared_ptr<IROHTTPTransportEx>& aTransport, TStream* aRequestStream,
                                       std::unique_ptr<TROBinaryMemoryStream>& aResponseStream,
                                       const std::shared_ptr<IROHTTPResponse>& aResponse) {
    if (aRequestStream != nullptr)
        aRequestStream->SetPosition(0);
    // The stream starts out null; every return below creates it, some of them through
    // WriteHttpErrorBody.
    aResponseStream.reset();
    IROHTTPResponse& response = *aResponse;

    const AcceptEncodingSet encodings = ParseAcceptEncoding(aTransport->GetHeader(u"Accept-Encoding"));
    // Answers 406 only when the client named codings but none of gzip, identity or "*". For
    // example, "deflate" alone is refused, "deflate, gzip" passes, and a set with no codings
    // passes.
    if ((encodings & (aeGzip | aeIdentity | aeAny)) == 0 && (encodings & (aeUnknown | aeCompress | aeDeflate)) != 0) {
        SetStatus(response, 406, u"Not Acceptable");
        WriteHttpErrorBody(aResponseStream, response, u"Not Acceptable", u"");
        return;
    }

    auto request = std::dynamic_pointer_cast<IROHTTPRequest>(aTransport);
    // Preflights are answered 204 before authentication, since browsers send them without
    // credentials; here the method must match "OPTIONS" exactly.
    if (request && request->GetMethod() == u"OPTIONS") {
        aResponseStream = std::make_unique<TROBinaryMemoryStream>();
        DoCORSSupport(request, response);
        SetStatus(response, 204, u"No Content");
        return;
    }

    if (fRequireHTTPAuthentication) {
        // The challenge header is set up front so that it goes out with a 401. A request passes
        // only when OnHTTPAuthentication sets handled, so without the hook, or without
        // credentials, the answer is 401.
        response.SetHeader(u"WWW-Authenticate", Format(u"Basic realm=\"%s\"", {fHTTPAuthenticationRealm}));
        bool handled = false;
        if (request) {
            if (request->GetAuthenticationPresent() && OnHTTPAuthentication)
                OnHTTPAuthentication(request, request->GetUserName(), request->GetPassword(), handled);
            if (!handled) {
                SetStatus(response, 401, u"Unauthorized");
                WriteHttpErrorBody(aResponseStream, response, u"Unauthorized", u"");
                return;
            }
        }
    }

    const bool compress = AcceptsGzip(encodings);

    // The body, decoded from gzip within the body cap.
    TROBinaryMemoryStream emptyBody;
    // A missing body is treated as an empty one, so later code can always dereference body.
    TStream* body = aRequestStream != nullptr ? aRequestStream : &emptyBody;
    std::unique_ptr<TStream> decoded;
    if (SameText(aTransport->GetHeader(u"Content-Encoding"), u"gzip")) {
        try {
            decoded = DoDecodeStream(*body);
        } catch (const EROMessageTooLarge&) {
            // The listener's own answer to a body over the cap, so that a client sees one kind
            // of 413 whatever the body's coding.
            SetStatus(response, 413, u"Content Too Large");
            response.SetContentType(u"text/plain; charset=utf-8");
            aResponseStream = std::make_unique<TROBinaryMemoryStream>();
            const std::string text = "Request body too large\n";
            aResponseStream->WriteBuffer(text.data(), std::int64_t(text.size()));
            return;
        } catch (const Exception&) {
            // Bad header, damaged deflate data, a wrong check sum or a member cut short.
            SetStatus(response, 400, u"Bad Request");
            WriteHttpErrorBody(aResponseStream, response, u"Bad Request", SBadGzipBody);
            return;
        }
        // decoded owns the decompressed data for the rest of the call; body only points at it.
        body = decoded.get();
    }

    // These are defaults that the dispatch branches below may overwrite.
    SetStatus(response, 200, u"OK");
    response.SetContentType(u"text/html");
    response.SetHeader(u"Accept-Encoding", u"gzip, identity");
    aResponseStream = std::make_unique<TROBinaryMemoryStream>();
    DoCORSSupport(request, response);

    TROHTTPDispatcher* dispatcher = nullptr;
    try {
        bool handled = false;
        String root, sub;
        ParsePathInfo(aTransport->GetPathInfo(), root, sub);
        dispatcher = HTTPDispatchers().GetDispatcherByPath(sub.empty() ? root : root + u"/" + sub);
        TROResponseOptions options;
        // Gives the transport the dispatcher's own path with a leading slash, so code reading the
        // transport's path sees that path rather than the ".../rodl" or module-info sub-path. sub
        // is compared case-insensitively in both branches that use this.
        auto setPathFromDispatcher = [&] {
            String path = dispatcher->PathInfo();
            if (path.empty() || path[0] != u'/')
                path.insert(path.begin(), u'/');
            aTransport->SetPathInfo(path);
        };
        if (dispatcher == nullptr) {
            if (HandleExtendedDispatchers(root, aTransport, request, aResponse, *body, *aResponseStream)) {
                handled = true;
            } else if (DoProcessDocs(request, response, *aResponseStream, root, sub)) {
                // Counts as handled only at status 200, so an unknown "/doc" sub, which set 500,
                // still gets the error page.
                handled = response.GetCode() == 200;
            } else if (OnCustomResponseEvent) {
                OnCustomResponseEvent(aTransport, *body, *aResponseStream, aResponse, handled);
            }
            if (!handled)
                WriteHttpErrorPage(aResponseStream, response, SNoDispatcher);
        } else if (!dispatcher->Enabled()) {
            WriteHttpErrorPage(aResponseStream, response, Format(SDispatcherDisabled, {root}));
        } else if (dispatcher->Message() == nullptr) {
            WriteHttpErrorPage(aResponseStream, response, Format(SDispatcherWithoutMessage, {root}));
        } else if (body->GetSize() == 0) {
            // The empty-body test comes before the sub-path tests, so any body-less request to a
            // dispatcher, the "rodl" sub included, goes to IntDispatchMessage when ServeRodl is
            // on.
            if (ServeRodl()) {
                handled = IntDispatchMessage(*dispatcher, aTransport, *body, *aResponseStream, options);
                if (handled && !aTransport->GetContentType().empty())
                    response.SetContentType(aTransport->GetContentType());
            } else {
                WriteHttpErrorPage(aResponseStream, response, SNoDispatcher);
            }
        } else if (sub.empty()) {
            handled = IntDispatchMessage(*dispatcher, aTransport, *body, *aResponseStream, options);
            response.SetContentType(aTransport->GetContentType());
        } else if (SameText(sub, u"rodl") && ServeRodl()) {
            setPathFromDispatcher();
            response.SetContentType(
                WriteRODLToStream(*aResponseStream, aTransport, u"", false, false, GetRODLReader()));
            handled = true;
        } else if (SameText(dispatcher->Message()->GetModuleInfoName(), sub) && ServeRodl()) {
            setPathFromDispatcher();
            String contentType;
            dispatcher->Message()->GetModuleInfo(*aResponseStream, aTransport, contentType);
            response.SetContentType(contentType);
            handled = true;
        } else {
            handled = IntDispatchMessage(*dispatcher, aTransport, *body, *aResponseStream, options);
            if (handled)
                response.SetContentType(aTransport->GetContentType());
        }
        // An unhandled dispatch keeps whatever body was written, but its status becomes 500 when
        // SendExceptionsAs500 is on.
        if (!handled && fSendExceptionsAs500)
            SetStatus(response, 500, u"Internal Server Error");
    } catch (const Exception& e) {
        // Partial output is dropped before the error page replaces it.
        aResponseStream->SetSize(0);
        WriteHttpErrorPage(aResponseStream, response, e.Message());
    }

    aResponseStream->SetPosition(0);
    String envelopeName;
    // CheckForEnvelope reads from the stream, hence the rewinds on both sides of it.
    if (TROMessage::CheckForEnvelope(*aResponseStream, envelopeName)) {
        response.SetContentType(u"application/octet-stream");
        response.SetHeader(u"Charset", u"ISO-8859-1");
    }
    aResponseStream->SetPosition(0);

    if (compress) {
        // Example: with the default of 4096, a 5000-byte response is gzipped and a 100-byte one is
        // sent as is.
        if (aTransport->GetCanUseContentEncoding() && aResponseStream->GetSize() >= MinSizeForGzipEncoding()) {
            aResponseStream = DoEncodeStream(*aResponseStream);
            response.SetHeader(u"Content-Encoding", u"gzip");
        } else if ((encodings & (aeIdentity | aeAny)) == 0) {
            // A response that is not compressed is still refused with 406 when the client excluded
            // both identity and "*". The title names the message class when there is one, and
            // otherwise uses the current reason text.
            SetStatus(response, 406, u"Not Acceptable");
            aResponseStream->SetSize(0);
            const String title = dispatcher != nullptr && dispatcher->Message() != nullptr
                                     ? Format(SGzipForbidden, {dispatcher->Message()->ClassName()})
                                     : response.GetReason();
            WriteHttpErrorBody(aResponseStream, response, title, u"");
            aResponseStream->SetPosition(0);
        }
    }
}

} // namespace vgl
