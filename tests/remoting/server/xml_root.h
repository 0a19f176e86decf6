#pragma once
// What the XML serializer tests share: a document whose root declares the prefixes a SOAP
// envelope declares, holding the XML under test, and the message of what a call raises.

#include <functional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "remoting/core/xml_document.h"

namespace vgl::srvtest {

/// The root node of a document `<Root ...>body</Root>` whose root declares xsi, xsd, SOAP-ENC
/// and ro.
inline IXMLNodePtr RootWith(const String& body) {
    static const char16_t* const root = u"<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                        u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ro=\"urn:ro\" "
                                        u"xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";
    auto doc = CreateROXmlDocument();
    doc->SetXML(String(root) + body + u"</Root>");
    return doc->GetDocumentNode();
}

/// The message of the project's exception `f` raises, or "(no error)".
inline String ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

} // namespace vgl::srvtest
