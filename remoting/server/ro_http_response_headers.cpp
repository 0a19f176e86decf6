/*
 * Builds and validates the status line and header block of an HTTP response. Every setter checks
 * its input: header names must be non-empty and made only of token characters, and values and
 * reason text may hold no CR, LF or NUL. This lets ToString emit each "Name: value" line followed
 * by CRLF without a value spilling into a new line.
 */
#include "remoting/server/ro_http_response_headers.h"

#include "platform/net/http_token.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {

// A CR or LF would end the header line early and let the rest read as another line; NUL is refused
// as well.
bool IsValidHTTPHeaderText(StringView aValue) {
    for (Char c : aValue)
        if (c == u'\r' || c == u'\n' || c == 0)
            return false;
    return true;
}

bool IsValidHTTPHeaderName(StringView aName) {
    if (aName.empty())
        return false;
    for (Char c : aName)
        if (!IsHttpTokenChar(c))
            return false;
    return true;
}

TIPHTTPResponseHeaders::TIPHTTPResponseHeaders() {
    Clear();
}

void TIPHTTPResponseHeaders::Clear() {
    FCode = 200;
    FVersion = u"HTTP/1.1";
    FReason = u"OK";
    FHeaders.Clear();
}

void TIPHTTPResponseHeaders::Assign(const TIPHTTPResponseHeaders& aSource) {
    FHeaders.Assign(aSource.FHeaders);
    FCode = aSource.FCode;
    FVersion = aSource.FVersion;
    FReason = aSource.FReason;
}

String TIPHTTPResponseHeaders::ToString() const {
    // Headers are kept as "Name=Value" entries and split at the first '=', so a value may itself
    // contain '=' and an entry with no '=' is skipped. The trailing empty line ends the header
    // block.
    String text = Format(u"%s %d %s", {FVersion, FCode, FReason}) + u"\r\n";
    for (int i = 0; i < FHeaders.Count(); ++i) {
        String line = FHeaders.Get(i);
        auto separator = line.find(u'=');
        if (separator == String::npos)
            continue;
        text += Format(u"%s: %s", {Trim(line.substr(0, separator)), Trim(line.substr(separator + 1))}) + u"\r\n";
    }
    return text + u"\r\n";
}

void TIPHTTPResponseHeaders::SetHeader(const String& Name, const String& Value) {
    if (!IsValidHTTPHeaderName(Name))
        throw EROException(u"Invalid HTTP header name \"%s\"", {Name});
    if (!IsValidHTTPHeaderText(Value))
        throw EROException(u"The value of the HTTP header \"%s\" holds a line break", {Name});
    FHeaders.SetValue(Name, Value);
}

String TIPHTTPResponseHeaders::GetHeader(const String& Name) {
    return FHeaders.Values(Name);
}

void TIPHTTPResponseHeaders::SetReason(const String& aReason) {
    if (!IsValidHTTPHeaderText(aReason))
        throw EROException(u"The HTTP reason text holds a line break");
    FReason = aReason;
}

} // namespace vgl
