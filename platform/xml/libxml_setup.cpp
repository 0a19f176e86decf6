/*
 * Sets up libxml2 and libxslt once per process so that external entities and DTDs are refused and
 * stylesheets may not touch files or the network. It routes the libraries' generic error messages
 * into the TXmlErrorCapture active on the calling thread. Captures nest: each one remembers the
 * previous capture and handler and restores them when destroyed, so they must end in reverse order
 * of creation. LibraryMessage trims a library message and drops advice about parser options.
 */
#include "platform/xml/libxml_setup.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

namespace vgl {
namespace {

// Being thread-local, each thread collects only its own messages; while it is null, messages are
// dropped.
thread_local TXmlErrorCapture* currentCapture = nullptr;

xmlParserInputPtr RefuseExternalResource(const char*, const char*, xmlParserCtxtPtr) {
    // Returning no input makes every external load fail.
    return nullptr;
}

void CollectGenericError(void*, const char* format, ...) {
    if (!currentCapture)
        return;
    // A message longer than 1023 characters is cut by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    currentCapture->Add(text);
}

} // namespace

void EnsureXmlLibrary() {
    static std::once_flag once;
    // Concurrent first callers wait until the set-up has finished.
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalResource);
        // Messages of the stylesheet processor go to the capture of the calling thread.
        xsltSetGenericErrorFunc(nullptr, CollectGenericError);
        // Stylesheets may neither read nor write files or network resources, also while they
        // are compiled (xsl:import, xsl:include).
        xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
        if (prefs) {
            for (xsltSecurityOption option :
                 {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                  XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
                xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
            xsltSetDefaultSecurityPrefs(prefs);
        }
    });
}

TXmlErrorCapture::TXmlErrorCapture() : FPrevious(currentCapture) {
    // The library is set up before its current handler is read, so the handler restored later is
    // the initialised one.
    EnsureXmlLibrary();
    FPreviousContext = xmlGenericErrorContext;
    FPreviousHandler = reinterpret_cast<void*>(xmlGenericError);
    currentCapture = this;
    xmlSetGenericErrorFunc(nullptr, CollectGenericError);
}

TXmlErrorCapture::~TXmlErrorCapture() {
    currentCapture = FPrevious;
    xmlSetGenericErrorFunc(FPreviousContext, reinterpret_cast<xmlGenericErrorFunc>(FPreviousHandler));
}

void TXmlErrorCapture::Add(const std::string& message) {
    // The cap covers all messages together. At 4000 stored characters, only the first 96 of the
    // next message are kept, and nothing after that.
    constexpr std::size_t maxText = 4096;
    if (FText.size() < maxText)
        FText += message.substr(0, maxText - FText.size());
}

std::string TXmlErrorCapture::Text() const {
    std::string text = LibraryMessage(FText);
    // Trailing spaces are trimmed here as well as the line breaks LibraryMessage removes.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Example: "Huge input lookup, use XML_PARSE_HUGE option" matches the lead " use ", so the cut
// spans " use XML_PARSE_HUGE option". That leaves "Huge input lookup,", and the trailing comma is
// then removed.
std::string LibraryMessage(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // "..., use XML_PARSE_HUGE option" and the like name a switch of the library that no caller
    // can set: the advice goes, the reason stays.
    for (std::size_t at; (at = message.find("XML_PARSE_")) != std::string::npos;) {
        std::size_t from = at;
        for (const char* lead : {" use ", " try ", "use ", "try "})
            if (const std::size_t n = std::strlen(lead); at >= n && message.compare(at - n, n, lead) == 0) {
                from = at - n;
                break;
            }
        std::size_t to = message.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at);
        if (to == std::string::npos)
            to = message.size();
        if (message.compare(to, 7, " option") == 0)
            to += 7;
        message.erase(from, to - from);
        // Removes the commas and spaces left in front of the cut, so "too big, try XML_PARSE_HUGE"
        // ends as "too big".
        while (from > 0 && (message[from - 1] == ' ' || message[from - 1] == ',')) {
            message.erase(from - 1, 1);
            --from;
        }
    }
    return message;
}

} // namespace vgl
