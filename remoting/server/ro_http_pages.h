#pragma once
// The HTTP server's built-in pages that show the service definition: the information page
// ("/"), the server's icon ("/favicon.ico"), the definition XML ("/rodl", with the query
// parameter "servicegroup") and the documentation ("/doc", its style sheet "/doc/css" and its
// XSLT stylesheet "/doc/xslt"). The page template "ROHtmlServerInfo", the icon "ROHtmlIcon",
// the stylesheet "ROHtmlServerDocumentation" and the style sheet "ROHtmlServerDocumentationCss"
// are the program's own RCDATA resources.
//
// The documentation page is the definition XML turned into HTML by the stylesheet. When that
// fails, the answer is the definition XML without private services and with an instruction
// naming location + "/doc/xslt", as "text/xml; charset=utf-8", so a browser transforms it.
//
// Every value put into the information page (base path, library name and documentation,
// dispatcher paths and class names) is HTML-escaped, and the placeholders are replaced in one
// pass, so a value that holds a placeholder's text stays as it is.

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/ustring.h"

namespace vgl {

class TStream;
class TRODLLibrary;
class TROMessageDispatchers;
class TROCustomHTTPServer;
class IROHTTPRequest;
class IROHTTPResponse;
class IXMLDocument;

/// Turns the loaded definition document into the documentation page's HTML with the given
/// stylesheet text.
using TDocumentationTransform = std::function<String(IXMLDocument& aDefinition, const String& aStyleSheet)>;
/// Replaces the documentation page's transform (the document's own Transform when empty); for
/// tests that make the transform fail.
void SetDocumentationTransform(TDocumentationTransform aTransform);

/// The program's version as "v%d.%d.%d.%d" (all 0 when the build sets none).
String ProgramVersionText();

/// The information page for a base path (made to end in "/"; "/" when empty) as UTF-8: the
/// template with "%BASEPATH%", "%NAME%", "%DOC%", "%DISPATCHERS%" (one list entry per
/// dispatcher with a path) and "%RO%" filled in. EROException when the template resource is
/// missing.
std::string ServerInfoPage(const String& aBasePath, const TRODLLibrary& aLibrary,
                           const TROMessageDispatchers& aDispatchers);

/// Answers "/", "/favicon.ico" and "/doc" with the subs "", "css" and "xslt" (with
/// ServeInfoPage on) and "/rodl" without a sub-path (with ServeRodl on) into the answer stream,
/// with status 200 and the content type: true. Another sub under "/doc": status 500, true. Any other path: false,
/// nothing written. The definition comes from the server's definition reader; its failures pass on.
bool ServeDefinitionPage(TROCustomHTTPServer& aServer, const std::shared_ptr<IROHTTPRequest>& aRequest,
                         IROHTTPResponse& aResponse, TStream& aResponseStream, const String& aRoot, const String& aSub);

} // namespace vgl
