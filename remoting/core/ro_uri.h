#pragma once
// TROUri: an address split into protocol, host, port and path, parsed from a text and built back
// into one after a part was changed.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/ustring.h"

namespace vgl {

class TROUri {
public:
    using TChangedEvent = std::function<void(TROUri* Sender)>;

    TROUri() = default;
    /// Parses the text (see SetURI).
    explicit TROUri(const String& aUri);
    TROUri(const TROUri&) = delete;
    TROUri& operator=(const TROUri&) = delete;

    /// Takes over every part of aSource and its text; one change notification.
    void Assign(const TROUri& aSource);

    /// The text: as parsed, or built from the parts once a setter changed one: the host
    /// (bracketed when it holds any of ";/?:@&=+$,[]") behind "<protocol>://", lower-cased;
    /// ":<port>" unless the port is 0 or the protocol's default; then the path with a leading
    /// "/". "file" gives "file:///<host>"; an empty host gives the empty text.
    String URI() const;
    /// Parses aUri unless it equals the current text. The parts are cleared first (path "/", port
    /// 0); a failure (EROIncorrectUri: "File must be set.", "Port number is invalid in URI" for a
    /// port that is no number or lies outside 0..65535, "URI can not be parsed" for an unclosed
    /// "[") keeps the parts parsed so far and passes on. Exactly one change notification follows,
    /// also after a failure.
    void SetURI(const String& aUri);

    const String& Protocol() const { return fProtocol; }
    const String& Host() const { return fHost; }
    std::int32_t Port() const { return fPort; }
    const String& Path() const { return fPath; }
    /// The setters store changed values only (the protocol lower-cased), then the text is built
    /// anew and OnChanged fires.
    void SetProtocol(const String& aValue);
    void SetHost(const String& aValue);
    void SetPort(std::int32_t aValue);
    void SetPath(const String& aValue);

    /// Whether the built texts are equal (exactly).
    bool IsEqualTo(const TROUri& aOther) const;
    /// The path split at "/".
    std::vector<String> ParsePathElements() const;
    /// EROException "Host must be set." for an empty host.
    void Validate() const;

    /// The default port of a protocol: 80 for http and superhttp, 443 for https and superhttps,
    /// else 0.
    static std::int32_t DefaultPort(const String& aProtocol);

    TChangedEvent OnChanged;

private:
    void Parse(const String& aUri);
    void Changed();

    String fProtocol;
    String fHost;
    String fPath = u"/";
    std::int32_t fPort = 0;
    mutable String fUriString;
    mutable bool fUriStringInvalidated = false;
    bool fInProcess = false;
};

} // namespace vgl
