#pragma once
// What the HTTP listener and its handler exchange: a request as read off a connection, the answer
// to it, and the texts they are made of (header names and values, addresses, dates), written the
// one way the listener writes them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

struct sockaddr;

namespace vgl {

/// Raised when the listener cannot start (address in use, bad bind address, bad settings) and
/// by THttpAnswer::SetHeader for a header that cannot be sent.
VGL_DECLARE_EXCEPTION(EHttpListenerError, Exception);

struct THttpHeader {
    std::string Name;
    std::string Value;
};

/// True for a header name of token characters (RFC 9110), not empty.
bool IsValidHttpHeaderName(std::string_view name);
/// True for a header value without CR, LF or NUL, the bytes that would end or split the line.
bool IsValidHttpHeaderValue(std::string_view value);
/// True for a literal IPv4 or IPv6 address, what BindAddress and TrustedProxy take.
bool IsIpAddress(std::string_view text);

/// One request as read off a connection.
struct THttpRequest {
    std::string Method;               ///< as sent: "GET", "POST", "OPTIONS" (letter case kept)
    std::string Path;                 ///< the document path, percent-decoded, without the query
    std::string Query;                ///< the raw text after the first "?" (empty without one)
    std::string Version;              ///< "HTTP/1.1", "HTTP/1.0"
    std::vector<THttpHeader> Headers; ///< in the order received
    std::string Body;                 ///< the body bytes, de-chunked; never more than the body cap
    std::string ClientAddress;        ///< the peer's IP address as text
    std::uint16_t LocalPort = 0;      ///< the port the request came in on
    std::string LocalAddress;         ///< the address the request came in on, as text

    /// The value of the first header of that name (ASCII case-insensitive); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

/// The answer to one request. The listener adds Content-Length, Date and, when the connection
/// closes after it, "Connection: close"; it never sends a header of the handler's named
/// Content-Length, Connection or Transfer-Encoding.
struct THttpAnswer {
    int Status = 200;
    std::vector<THttpHeader> Headers;
    std::string Body;
    /// The body when the handler has it in a memory stream already (its whole size, whatever
    /// the position): sent from the stream's memory, which the listener frees once it is out,
    /// instead of Body. A label's answer is most of a megabyte; a copy into Body would cost a
    /// pass over it and a second block of that size while the answer goes out.
    std::unique_ptr<TMemoryStream> BodyStream;

    /// Replaces the headers of that name (ASCII case-insensitive) by one line; an empty value
    /// only removes them. Raises EHttpListenerError for a name that is no token or a value holding
    /// CR, LF or NUL.
    void SetHeader(std::string_view name, std::string_view value);
    /// The value of the first header of that name; empty when absent.
    std::string Header(std::string_view name) const;
};

/// The address of a socket as text: IPv4 dotted, IPv6 as inet_ntop writes it, an IPv4 client of a
/// dual-stack socket as its IPv4 address; empty for another family or none.
std::string HttpAddressText(const sockaddr* address);

/// The literal IPv4 or IPv6 address as HttpAddressText writes it (so that two spellings of one
/// address compare equal); empty when the text is no address.
std::string NormalHttpAddress(const std::string& text);

/// The client address a proxy forwards: the last entry of the last X-Forwarded-For header, the
/// one the proxy added (what precedes it came from the client); empty when there is none or it
/// is no address.
std::string ForwardedHttpAddress(const std::vector<THttpHeader>& headers);

/// True when the comma-separated list of a header's value holds the token (ASCII
/// case-insensitive).
bool HttpListHasToken(std::string_view list, std::string_view token);

/// The time now as an HTTP date ("Tue, 15 Dec 2026 07:17:35 GMT").
std::string HttpDate();

} // namespace vgl
