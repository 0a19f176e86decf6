/*
 * Serves the server's built-in pages from its RCDATA resources and from its service definition.
 * ServeDefinitionPage matches the root and sub-path in a fixed order and writes straight into the
 * response stream. ServerInfoPage fills the information template, and ServeDocumentationPage
 * renders the definition XML through the stylesheet using a replaceable transform held in one
 * process-wide function object. The resource helpers throw EROException when a resource is absent,
 * so a missing resource surfaces as an exception from the page call rather than as an empty
 * answer.
 */
#include "remoting/server/ro_http_pages.h"

#include <optional>
#include <span>

#include "platform/rtl/format.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_http_utils.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/rodl_streams.h"
#include "remoting/core/rodl_to_xml.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_http_dispatcher.h"
#include "remoting/server/ro_http_server.h"

#ifndef VGL_PROJECT_VERSION
#define VGL_PROJECT_VERSION ""
#endif

namespace vgl {

namespace {

// Only RCDATA resources are searched, and a missing one throws rather than returning an empty
// span, so callers need not check for absence.
std::span<const std::uint8_t> Resource(const char16_t* aName) {
    std::optional<std::span<const std::uint8_t>> bytes = FindResource(aName, u"RCDATA");
    if (!bytes)
        throw EROException(u"Resource %s not found", {String(aName)});
    return *bytes;
}

void WriteBytes(TStream& aStream, std::span<const std::uint8_t> aBytes) {
    // An empty span skips WriteBuffer altogether, so an empty resource writes nothing.
    if (!aBytes.empty())
        aStream.WriteBuffer(aBytes.data(), std::int64_t(aBytes.size()));
}

/// The template with each placeholder replaced by its value, in one pass over the template.
String FillTemplate(const String& aTemplate, std::initializer_list<std::pair<const char16_t*, String>> aValues) {
    String out;
    size_t at = 0;
    // Values go to out and are never rescanned. Example: the template "<b>%NAME%</b>" with NAME
    // "x%DOC%" gives "<b>x%DOC%</b>". A '%' that starts no listed placeholder is copied as an
    // ordinary character, and when two placeholders match at the same spot the first listed one
    // wins.
    while (at < aTemplate.size()) {
        bool replaced = false;
        if (aTemplate[at] == u'%')
            for (const auto& [name, value] : aValues) {
                const StringView placeholder(name);
                // compare clips the length at the template's end, so a placeholder that would run
                // past the end does not match.
                if (aTemplate.compare(at, placeholder.size(), placeholder) == 0) {
                    out += value;
                    at += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        if (!replaced)
            out += aTemplate[at++];
    }
    return out;
}

String ResourceText(const char16_t* aName) {
    const std::span<const std::uint8_t> bytes = Resource(aName);
    // The resource bytes are read as UTF-8 text.
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TDocumentationTransform& DocumentationTransform() {
    // A function-local static, created on first use and shared by every server in the process; an
    // empty function means the document's own Transform is used.
    static TDocumentationTransform transform;
    return transform;
}

/// The documentation page: the definition XML written as "/rodl" writes it, loaded and turned
/// into HTML by the stylesheet resource. Whatever fails, the answer is the definition XML alone
/// with an instruction that has the browser fetch the stylesheet itself; it replaces anything
/// the first attempt wrote.
void ServeDocumentationPage(TROCustomHTTPServer& aServer, const std::shared_ptr<IROHTTPRequest>& aRequest,
                            IROHTTPResponse& aResponse, TStream& aResponseStream, const String& aLocation) {
    // Content already in the stream before this call is kept; only this attempt's output is rolled
    // back.
    const std::int64_t start = aResponseStream.GetPosition();
    try {
        TMemoryStream definition;
        // Same call and arguments as "/rodl", so the page documents exactly what the definition
        // endpoint serves.
        WriteRODLToStream(definition, std::dynamic_pointer_cast<IROTransport>(aRequest), {}, false, false,
                          aServer.GetRODLReader());
        definition.SetPosition(0);
        IXMLDocumentPtr document = CreateROXmlDocument();
        document->LoadFromStream(definition);
        const String styleSheet = ResourceText(u"ROHtmlServerDocumentation");
        const String html = DocumentationTransform() ? DocumentationTransform()(*document, styleSheet)
                                                     : document->Transform(styleSheet);
        const std::string bytes = StringToUtf8(html);
        aResponseStream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        aResponse.SetContentType(u"text/html; charset=utf-8");
        return;
    } catch (const Exception&) {
        // Only errors derived from Exception lead here; truncating to start drops any partial HTML
        // before the fallback is written.
        aResponseStream.SetSize(start);
        aResponseStream.SetPosition(start);
    }
    // The fallback is XML: sent as HTML a browser would not apply the stylesheet instruction.
    std::unique_ptr<TRODLLibrary> library = GetRODLLibrary(aServer.GetRODLReader(), false, false);
    TRODLToXML writer;
    writer.ExcludePrivateServices = true;
    // The instruction points the browser at "/doc/xslt" under the same location, which serves the
    // same stylesheet resource.
    writer.StyleSheet = aLocation + u"/doc/xslt";
    writer.Convert(library.get());
    const std::string bytes = writer.AsBytes();
    aResponseStream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    aResponse.SetContentType(RODLContentType);
}

} // namespace

// The hook applies to every later documentation page in the process; an empty function restores
// the document's Transform.
void SetDocumentationTransform(TDocumentationTransform aTransform) {
    DocumentationTransform() = std::move(aTransform);
}

String ProgramVersionText() {
    int parts[4] = {0, 0, 0, 0};
    const String version = Utf8ToString(VGL_PROJECT_VERSION);
    size_t start = 0;
    for (int i = 0; i < 4 && start <= version.size(); ++i) {
        size_t dot = version.find(u'.', start);
        if (dot == String::npos)
            dot = version.size();
        parts[i] = StrToIntDef(version.substr(start, dot - start), 0);
        start = dot + 1;
    }
    return Format(u"v%d.%d.%d.%d", {parts[0], parts[1], parts[2], parts[3]});
}

std::string ServerInfoPage(const String& aBasePath, const TRODLLibrary& aLibrary,
                           const TROMessageDispatchers& aDispatchers) {
    String base = aBasePath;
    // Ensures that hrefs built as base + path get exactly one separator.
    if (base.empty() || base.back() != u'/')
        base += u'/';
    const String escapedBase = EscapeXmlText(base);
    String list;
    for (int i = 0; i < aDispatchers.Count(); ++i) {
        // Dispatchers that are not HTTP dispatchers, or that have no path, get no list entry.
        const auto* dispatcher = dynamic_cast<const TROHTTPDispatcher*>(aDispatchers.Items(i));
        if (!dispatcher || dispatcher->PathInfo().empty())
            continue;
        String path = dispatcher->PathInfo();
        // With the leading slash removed, base "/api/" and path "/bin" give "/api/bin", not
        // "/api//bin".
        if (path[0] == u'/')
            path.erase(0, 1);
        const String className = dispatcher->Message() ? dispatcher->Message()->ClassName() : String();
        // Each round reformats the list so far plus one item; the indexed specifiers let the path
        // appear twice, as href and as link text.
        list = Format(u"%0:s<li><a href=\"%1:s%2:s\">%2:s</a> <i>(%3:s)</i></li>",
                      {list, escapedBase, EscapeXmlText(path), EscapeXmlText(className)});
    }
    const std::span<const std::uint8_t> bytes = Resource(u"ROHtmlServerInfo");
    const String page =
        FillTemplate(Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                     {{u"%BASEPATH%", escapedBase},
                      {u"%NAME%", EscapeXmlText(aLibrary.Name())},
                      {u"%DOC%", EscapeXmlText(aLibrary.Documentation())},
                      {u"%DISPATCHERS%", list},
                      {u"%RO%", ProgramVersionText()}});
    return StringToUtf8(page);
}

bool ServeDefinitionPage(TROCustomHTTPServer& aServer, const std::shared_ptr<IROHTTPRequest>& aRequest,
                         IROHTTPResponse& aResponse, TStream& aResponseStream, const String& aRoot,
                         const String& aSub) {
    const String root = LowerCase(aRoot);
    // The HTTP transport's location, when the request has one, wins over the request's own.
    auto location = [&] {
        String text = aRequest ? aRequest->GetLocation() : String();
        if (auto transport = std::dynamic_pointer_cast<IROHTTPTransport>(aRequest))
            text = transport->GetLocation();
        return text;
    };
    // "/" is compared as given, while the other roots are compared lower-cased, so "/DOC" also
    // matches.
    if (aServer.ServeInfoPage() && aRoot == u"/") {
        std::unique_ptr<TRODLLibrary> library = GetRODLLibrary(aServer.GetRODLReader(), false, false);
        const std::string page = ServerInfoPage(location() + u"/", *library, aServer.Dispatchers());
        aResponseStream.WriteBuffer(page.data(), std::int64_t(page.size()));
        aResponse.SetCode(200);
        return true;
    }
    if (aServer.ServeInfoPage() && root == u"/doc") {
        // Status 200 is set before the sub is examined and replaced by 500 only for an unknown
        // sub; true is returned either way, so no other handler sees the request.
        aResponse.SetCode(200);
        if (aSub == u"css") {
            WriteBytes(aResponseStream, Resource(u"ROHtmlServerDocumentationCss"));
            aResponse.SetContentType(u"text/css");
        } else if (aSub == u"xslt") {
            WriteBytes(aResponseStream, Resource(u"ROHtmlServerDocumentation"));
            aResponse.SetContentType(RODLContentType);
        } else if (aSub.empty()) {
            // The location lets the fallback's stylesheet instruction point back at this server.
            ServeDocumentationPage(aServer, aRequest, aResponse, aResponseStream, location());
        } else {
            aResponse.SetCode(500);
        }
        return true;
    }
    if (aServer.ServeInfoPage() && root == u"/favicon.ico") {
        WriteBytes(aResponseStream, Resource(u"ROHtmlIcon"));
        aResponse.SetCode(200);
        aResponse.SetContentType(u"image/x-icon");
        return true;
    }
    // "/rodl/anything" falls through and returns false.
    if (aServer.ServeRodl() && root == u"/rodl" && aSub.empty()) {
        const String contentType = WriteRODLToStream(aResponseStream, std::dynamic_pointer_cast<IROTransport>(aRequest),
                                                     {}, false, false, aServer.GetRODLReader());
        aResponse.SetCode(200);
        aResponse.SetContentType(contentType);
        return true;
    }
    return false;
}

} // namespace vgl
