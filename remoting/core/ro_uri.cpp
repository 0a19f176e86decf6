/*
 * Parses an address text into protocol, host, port and path, and rebuilds the text from those
 * parts on demand. SetURI stores the given text as the cache and fills the parts through Parse.
 * The setters instead mark the cache stale, so URI rebuilds it on the next read. Every change ends
 * in Changed, which skips OnChanged while fInProcess is set, so SetURI gives one notification even
 * when parsing fails partway.
 */
#include "remoting/core/ro_uri.h"

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_utils.h"

namespace vgl {

namespace {

constexpr const char16_t* SFileMustBeSet = u"File must be set.";
constexpr const char16_t* SPortNumberIsInvalid = u"Port number is invalid in URI";
constexpr const char16_t* SHostMustBeSet = u"Host must be set.";
constexpr std::int32_t MaxPort = 65535;

bool StartsWithNoCase(const String& text, StringView prefix) {
    return text.size() >= prefix.size() && SameText(StringView(text).substr(0, prefix.size()), prefix);
}

// Accepts only one to five decimal digits. The length check caps the value at 99999 before the
// 65535 test, so the sum cannot overflow. For example, "8080" gives 8080, while "65536" or "80a"
// raise.
std::int32_t ParsePort(const String& text) {
    if (text.empty() || text.size() > 5)
        throw EROIncorrectUri(SPortNumberIsInvalid);
    std::int32_t port = 0;
    for (Char c : text) {
        if (c < u'0' || c > u'9')
            throw EROIncorrectUri(SPortNumberIsInvalid);
        port = port * 10 + (c - u'0');
    }
    if (port > MaxPort)
        throw EROIncorrectUri(SPortNumberIsInvalid);
    return port;
}

} // namespace

TROUri::TROUri(const String& aUri) {
    SetURI(aUri);
}

// A self-assign returns with no notification. The cached text and its stale flag are copied too,
// so URI on the target returns the source's exact text.
void TROUri::Assign(const TROUri& aSource) {
    if (&aSource == this)
        return;
    fProtocol = aSource.fProtocol;
    fHost = aSource.fHost;
    fPath = aSource.fPath;
    fPort = aSource.fPort;
    fUriString = aSource.fUriString;
    fUriStringInvalidated = aSource.fUriStringInvalidated;
    Changed();
}

std::int32_t TROUri::DefaultPort(const String& aProtocol) {
    if (aProtocol == u"http" || aProtocol == u"superhttp")
        return 80;
    if (aProtocol == u"https" || aProtocol == u"superhttps")
        return 443;
    return 0;
}

String TROUri::URI() const {
    if (!fUriStringInvalidated)
        return fUriString;
    String text;
    if (fProtocol == u"file") {
        text = u"file:///" + fHost;
    } else if (!fHost.empty()) {
        String host = fHost;
        if (host.find_first_of(u";/?:@&=+$,[]") != String::npos)
            host = u"[" + host + u"]";
        text = LowerCase(fProtocol.empty() ? host : fProtocol + u"://" + host);
        if (fPort > 0 && fPort != DefaultPort(fProtocol))
            text += u":" + IntToStr(fPort);
        text += fPath.starts_with(u'/') ? fPath : u"/" + fPath;
    }
    fUriString = text;
    fUriStringInvalidated = false;
    return fUriString;
}

void TROUri::SetURI(const String& aUri) {
    // Calling URI() rebuilds a stale cache before the comparison; an equal text returns before any
    // notification.
    if (aUri == URI())
        return;
    fInProcess = true;
    fProtocol.clear();
    fHost.clear();
    fPath = u"/";
    fPort = 0;
    fUriString = aUri;
    fUriStringInvalidated = false;
    try {
        Parse(aUri);
    } catch (...) {
        fInProcess = false;
        Changed();
        throw;
    }
    fInProcess = false;
    Changed();
}

void TROUri::Parse(const String& aUri) {
    for (StringView prefix : {StringView(u"file:///"), StringView(u"file://")}) {
        if (StartsWithNoCase(aUri, prefix)) {
            fProtocol = u"file";
            fHost = aUri.substr(prefix.size());
            if (fHost.empty())
                throw EROIncorrectUri(SFileMustBeSet);
            return;
        }
    }
    String rest = aUri;
    if (const auto scheme = rest.find(u"://"); scheme != String::npos) {
        fProtocol = LowerCase(rest.substr(0, scheme));
        rest = rest.substr(scheme + 3);
    }
    if (const auto open = rest.find(u'['); open != String::npos) {
        const auto close = rest.find(u']', open + 1);
        if (close == String::npos)
            throw EROIncorrectUri(String());
        fHost = rest.substr(open + 1, close - open - 1);
        rest = rest.substr(close + 1);
    } else if (const auto colon = rest.find(u':'); colon != String::npos) {
        fHost = rest.substr(0, colon);
        rest = rest.substr(colon);
    } else if (const auto slash = rest.find(u'/'); slash != String::npos) {
        fHost = rest.substr(0, slash);
        rest = rest.substr(slash);
    } else {
        fHost = rest;
        return;
    }
    if (rest.starts_with(u':')) {
        // The port text runs from the colon to the next slash: "h:8080" returns with path "/",
        // while "h:8080/a" continues with "/a".
        const auto slash = rest.find(u'/');
        fPort = ParsePort(rest.substr(1, slash == String::npos ? String::npos : slash - 1));
        if (slash == String::npos)
            return;
        rest = rest.substr(slash);
    } else {
        fPort = DefaultPort(fProtocol);
    }
    // One leading and one trailing slash are dropped: "/svc/bin/" gives "svc/bin", and a lone "/"
    // leaves path "/". A remainder without a leading slash, as after a bracketed host, is kept
    // whole.
    if (rest.size() > 1 && rest.starts_with(u'/')) {
        fPath = rest.substr(1);
        if (fPath.ends_with(u'/'))
            fPath.pop_back();
    } else if (!rest.empty()) {
        fPath = rest;
    }
}

void TROUri::SetProtocol(const String& aValue) {
    const String value = LowerCase(aValue);
    if (value == fProtocol)
        return;
    fProtocol = value;
    fUriStringInvalidated = true;
    Changed();
}

void TROUri::SetHost(const String& aValue) {
    if (aValue == fHost)
        return;
    fHost = aValue;
    fUriStringInvalidated = true;
    Changed();
}

void TROUri::SetPort(std::int32_t aValue) {
    if (aValue == fPort)
        return;
    fPort = aValue;
    fUriStringInvalidated = true;
    Changed();
}

void TROUri::SetPath(const String& aValue) {
    if (aValue == fPath)
        return;
    fPath = aValue;
    fUriStringInvalidated = true;
    Changed();
}

bool TROUri::IsEqualTo(const TROUri& aOther) const {
    return URI() == aOther.URI();
}

std::vector<String> TROUri::ParsePathElements() const {
    return SplitToArray(fPath, u'/');
}

void TROUri::Validate() const {
    if (fHost.empty())
        throw EROException(SHostMustBeSet);
}

void TROUri::Changed() {
    if (!fInProcess && OnChanged)
        OnChanged(this);
}

} // namespace vgl
