/*
 * Checks header names and values, finds request and answer headers by name with ASCII case
 * ignored, and turns socket addresses and address text into one printed form. NormalHttpAddress
 * tries IPv4 parsing, then IPv6, and prints the result through HttpAddressText. IsIpAddress and
 * ForwardedHttpAddress rely on that shared normal form. The file also tests comma lists for a
 * token and prints the current time as an HTTP date.
 */
#include "platform/net/http_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <ctime>

#include "platform/net/http_token.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"

namespace vgl {

bool IsValidHttpHeaderName(std::string_view name) {
    return IsHttpToken(name);
}

bool IsIpAddress(std::string_view text) {
    return text.find('\0') == std::string_view::npos && !NormalHttpAddress(std::string(text)).empty();
}

bool IsValidHttpHeaderValue(std::string_view value) {
    // The length 3 keeps the NUL in the set, since a bare literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string THttpRequest::Header(std::string_view name) const {
    // The first header with the name wins. An absent header gives the same empty string as a
    // present header whose value is empty.
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return header.Value;
    return {};
}

bool THttpRequest::HasHeader(std::string_view name) const {
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return true;
    return false;
}

void THttpAnswer::SetHeader(std::string_view name, std::string_view value) {
    if (!IsValidHttpHeaderName(name))
        throw EHttpListenerError(u"Invalid HTTP header name \"" + Utf8ToString(name) + u"\"");
    if (!IsValidHttpHeaderValue(value))
        throw EHttpListenerError(u"The value of the HTTP header \"" + Utf8ToString(name) +
                                 u"\" holds a line break or NUL");
    // Every header of the same name is removed first, so at most one remains. An empty value only
    // removes.
    std::erase_if(Headers, [&](const THttpHeader& header) { return SameAsciiText(header.Name, name); });
    if (!value.empty())
        Headers.push_back({std::string(name), std::string(value)});
}

std::string THttpAnswer::Header(std::string_view name) const {
    for (const auto& header : Headers)
        if (SameAsciiText(header.Name, name))
            return header.Value;
    return {};
}

std::string HttpAddressText(const sockaddr* address) {
    // The buffer is zeroed, so a family other than AF_INET or AF_INET6 returns an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr)
        return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        // An IPv4 client of a dual-stack socket shows as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string NormalHttpAddress(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return HttpAddressText(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return HttpAddressText(reinterpret_cast<const sockaddr*>(&v6));
    }
    return {};
}

std::string ForwardedHttpAddress(const std::vector<THttpHeader>& headers) {
    std::string_view entry;
    for (const THttpHeader& header : headers)
        if (SameAsciiText(header.Name, "X-Forwarded-For"))
            entry = header.Value;
    if (const std::size_t comma = entry.rfind(','); comma != std::string_view::npos)
        entry.remove_prefix(comma + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
        entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
        entry.remove_suffix(1);
    return NormalHttpAddress(std::string(entry));
}

bool HttpListHasToken(std::string_view list, std::string_view token) {
    // Items are trimmed of spaces and tabs and compared with ASCII case ignored. For example,
    // "keep-alive, Upgrade" holds "upgrade".
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (SameAsciiText(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string HttpDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    // strftime's names of days and months are the C locale's, which the program never changes.
    const std::size_t size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, size);
}

} // namespace vgl
