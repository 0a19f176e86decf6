#include "platform/net/http_request_head.h"

#include <algorithm>

#include "platform/net/http_token.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

/// Bytes of one chunk extension or trailer line at most.
constexpr std::size_t kMaxChunkLine = 4096;
/// Bytes of a chunked body's trailer fields at most.
constexpr std::size_t kMaxTrailer = 16 * kMaxChunkLine;
/// Empty lines before the request line skipped at most.
constexpr int kMaxLeadingLines = 8;
/// The bytes of those lines at most (each CRLF): a longer run of CR and LF is refused at once.
constexpr std::size_t kMaxLeadingBytes = 2 * kMaxLeadingLines;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// A field value's bytes: visible characters, blanks and bytes past ASCII; no control character.
bool IsFieldValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

/// The value of a byte as a hexadecimal digit; -1 for any other byte.
int HexValue(char c) {
    return HexDigitValue(static_cast<unsigned char>(c));
}

/// The path percent-decoded (an escape of no two hex digits is kept as it is); false when it
/// decodes to a NUL.
bool DecodePath(std::string_view raw, std::string& path) {
    path.clear();
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
            const char decoded = char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            if (decoded == '\0')
                return false;
            path += decoded;
            i += 2;
        } else {
            path += raw[i];
        }
    }
    return true;
}

/// The lines of the head, each without its end (CRLF or LF); false at a bare CR.
struct TLines {
    std::string_view Text;
    std::size_t At = 0;
    bool Next(std::string_view& line, bool& bareCr) {
        const std::size_t end = Text.find('\n', At);
        if (end == std::string_view::npos)
            return false;
        line = Text.substr(At, end - At);
        At = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bareCr = line.find('\r') != std::string_view::npos;
        return true;
    }
};

THttpHeadResult Refuse(int status, std::string_view reason, bool lineWhole = true) {
    THttpHeadResult result;
    result.Kind = THttpHeadResult::Refused;
    result.Status = status;
    result.Reason = reason;
    result.RequestLineWhole = lineWhole;
    return result;
}

/// What the search for the head's end found.
enum class THeadEnd { Found, NotYet, TooManyEmptyLines };

/// The end of the head (`end`: the byte after its empty line), searched on from where the last
/// search stopped. Empty lines before the request line are no end: the head's end is an empty line
/// after a line with text. A run of CR and LF before the request line longer than the empty lines
/// allowed is refused when it comes, whatever follows (a longer run holds a bare CR or one line
/// too many): so each byte is looked at once, however the head is trickled.
THeadEnd HeadEnd(std::string_view bytes, std::size_t lineLimit, THttpHeadScan& scan, std::size_t& end) {
    std::size_t at = scan.At;
    for (; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (!scan.Text) {
            if (c != '\r' && c != '\n')
                scan.Text = true;
            else if (at >= kMaxLeadingBytes)
                return THeadEnd::TooManyEmptyLines;
            continue;
        }
        if (c != '\n')
            continue;
        if (at < lineLimit)
            scan.LineWhole = true;
        // An empty line follows: LF, or CR LF.
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            end = at + 2;
            return THeadEnd::Found;
        }
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') {
            end = at + 3;
            return THeadEnd::Found;
        }
        if (at + 2 >= bytes.size()) {
            // Not known yet: this line end is looked at again with the next bytes.
            scan.At = at;
            return THeadEnd::NotYet;
        }
    }
    scan.At = at;
    return THeadEnd::NotYet;
}

/// Reads the codings of the Transfer-Encoding fields: 0 with the chunked coding alone, else the
/// status that refuses them.
int ReadCodings(const std::vector<std::string_view>& fields, bool http10) {
    int codings = 0;
    bool chunkedLast = false, chunked = false, other = false;
    for (std::string_view field : fields) {
        while (true) {
            const std::size_t comma = field.find(',');
            const std::string_view item = Trim(field.substr(0, comma));
            if (!item.empty()) {
                // A coding's parameters are part of it here: none of them is taken.
                const std::size_t semicolon = item.find(';');
                const std::string_view name = Trim(item.substr(0, semicolon));
                if (!IsHttpToken(name))
                    return 400;
                ++codings;
                if (SameAsciiText(name, "chunked")) {
                    if (chunked || semicolon != std::string_view::npos)
                        return 400;
                    chunked = true;
                    chunkedLast = true;
                } else {
                    if (chunked)
                        return 400; // chunked before another coding: its end is no end
                    other = true;
                    chunkedLast = false;
                }
            }
            if (comma == std::string_view::npos)
                break;
            field.remove_prefix(comma + 1);
        }
    }
    if (codings == 0 || http10 || (chunked && !chunkedLast))
        return 400;
    return other ? 501 : 0;
}

} // namespace

THttpHeadResult ReadHttpHead(std::string_view bytes, THttpHeadScan& scan, std::size_t maxHeadSize,
                             std::uint64_t maxBody, THttpRequestHead& head) {
    std::size_t end = 0;
    const THeadEnd found = HeadEnd(bytes.substr(0, std::min(bytes.size(), maxHeadSize + 3)), maxHeadSize, scan, end);
    if (found == THeadEnd::TooManyEmptyLines)
        return Refuse(400, "Malformed request line\n", false);
    if (found == THeadEnd::NotYet || end > maxHeadSize) {
        if (bytes.size() < maxHeadSize && found == THeadEnd::NotYet) {
            THttpHeadResult result;
            result.RequestLineWhole = scan.LineWhole;
            return result;
        }
        return scan.LineWhole ? Refuse(431, "Request header fields too large\n")
                              : Refuse(414, "Request line too long\n", false);
    }
    head = THttpRequestHead();
    TLines lines{bytes.substr(0, end)};
    std::string_view line;
    bool bareCr = false;
    int leading = 0;
    do {
        if (!lines.Next(line, bareCr) || ++leading > kMaxLeadingLines + 1)
            return Refuse(400, "Malformed request line\n");
    } while (line.empty() && !bareCr);
    if (bareCr)
        return Refuse(400, "Malformed request line\n");

    // method SP request-target SP HTTP-version, with single spaces.
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos)
        return Refuse(400, "Malformed request line\n");
    const std::string_view method = line.substr(0, space1);
    std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    if (!IsHttpToken(method) || target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        }))
        return Refuse(400, "Malformed request line\n");
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return Refuse(400, "Malformed request line\n");
    if (version[5] != '1')
        return Refuse(505, "HTTP version not supported\n");
    const bool http10 = version[7] == '0';
    head.Method = std::string(method);
    // A later minor version of 1 is read as 1.1, the highest this server speaks.
    head.Version = http10 ? "HTTP/1.0" : "HTTP/1.1";

    // The target: origin form, absolute form (read as its path) or "*".
    if (target.front() != '/' && target != "*") {
        const std::size_t scheme = target.find("://");
        const std::string_view name = scheme == std::string_view::npos ? std::string_view() : target.substr(0, scheme);
        if (!SameAsciiText(name, "http") && !SameAsciiText(name, "https"))
            return Refuse(400, "Malformed request target\n");
        const std::string_view rest = target.substr(scheme + 3);
        const std::size_t path = rest.find_first_of("/?");
        if (path == 0 || rest.substr(0, path).find('@') != std::string_view::npos)
            return Refuse(400, "Malformed request target\n");
        target = path == std::string_view::npos ? std::string_view("/") : rest.substr(path);
        if (target.front() == '?') {
            head.Query = std::string(target.substr(1));
            target = "/";
        }
    }
    const std::size_t mark = target.find('?');
    if (mark != std::string_view::npos)
        head.Query = std::string(target.substr(mark + 1));
    if (!DecodePath(target.substr(0, mark), head.Path))
        return Refuse(400, "Malformed request target\n");

    // The fields.
    int hosts = 0;
    bool first = true;
    std::vector<std::string_view> codings;
    std::string_view length;
    bool hasLength = false;
    while (lines.Next(line, bareCr) && !line.empty()) {
        if (bareCr)
            return Refuse(400, "Malformed header field\n");
        if (IsBlank(line.front()))
            return Refuse(400, first ? "Malformed header field\n" : "Folded header field\n");
        first = false;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Refuse(400, "Malformed header field\n");
        const std::string_view name = line.substr(0, colon);
        if (!IsHttpToken(name))
            return Refuse(400, "Malformed header field name\n");
        const std::string_view value = Trim(line.substr(colon + 1));
        if (!IsFieldValue(value))
            return Refuse(400, "Malformed header field value\n");
        if (SameAsciiText(name, "Host")) {
            ++hosts;
        } else if (SameAsciiText(name, "Transfer-Encoding")) {
            codings.push_back(value);
        } else if (SameAsciiText(name, "Content-Length")) {
            // A list of lengths: every one the same run of digits.
            std::string_view items = value;
            for (;;) {
                const std::size_t comma = items.find(',');
                const std::string_view item = Trim(items.substr(0, comma));
                if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos)
                    return Refuse(400, "Malformed Content-Length\n");
                // Leading zeros are no other length.
                std::string_view digits = item.substr(std::min(item.find_first_not_of('0'), item.size() - 1));
                if (hasLength && digits != length)
                    return Refuse(400, "Conflicting Content-Length headers\n");
                length = digits;
                hasLength = true;
                if (comma == std::string_view::npos)
                    break;
                items.remove_prefix(comma + 1);
            }
        } else if (SameAsciiText(name, "Expect")) {
            head.ExpectsContinue = !http10 && SameAsciiText(value, "100-continue");
        }
        head.Headers.push_back({std::string(name), std::string(value)});
    }
    if (hosts > 1 || (hosts == 0 && !http10))
        return Refuse(400, hosts > 1 ? "Two Host headers\n" : "Missing Host header\n");
    if (!codings.empty()) {
        const int status = ReadCodings(codings, http10);
        if (status == 501)
            return Refuse(501, "Transfer coding not implemented\n");
        if (status != 0)
            return Refuse(400, "Malformed Transfer-Encoding\n");
        head.Framing = THttpBodyFraming::Chunked;
        head.LengthAndChunked = hasLength;
    } else if (hasLength) {
        // Past 20 digits (or 64 bits) it is past any cap.
        std::uint64_t value = 0;
        bool over = length.size() > 20;
        for (char digit : length) {
            if (over || value > (UINT64_MAX - std::uint64_t(digit - '0')) / 10) {
                over = true;
                break;
            }
            value = value * 10 + std::uint64_t(digit - '0');
        }
        if (over || value > maxBody)
            return Refuse(413, "Request body too large\n");
        head.Length = value;
        head.Framing = value > 0 ? THttpBodyFraming::Length : THttpBodyFraming::None;
    }
    THttpHeadResult result;
    result.Kind = THttpHeadResult::Complete;
    result.Size = end;
    result.RequestLineWhole = true;
    return result;
}

std::string_view HttpReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

void THttpBodyReader::Begin(THttpBodyFraming framing, std::uint64_t length) {
    FChunked = framing == THttpBodyFraming::Chunked;
    FLeft = FChunked ? 0 : length;
    FDigits = 0;
    FLine = 0;
    FBlanks = false;
    FTrailer = 0;
    FState = FChunked ? TState::Size : length > 0 ? TState::Data : TState::Done;
}

std::size_t THttpBodyReader::Read(std::string_view bytes, const char*& data, std::size_t& dataSize) {
    data = nullptr;
    dataSize = 0;
    std::size_t at = 0;
    while (at < bytes.size() && FState != TState::Done && FState != TState::Bad) {
        const char c = bytes[at];
        switch (FState) {
        case TState::Data: {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(FLeft, bytes.size() - at));
            data = bytes.data() + at;
            dataSize = take;
            FLeft -= take;
            at += take;
            if (FLeft == 0)
                FState = FChunked ? TState::DataCr : TState::Done;
            return at; // one run per call
        }
        case TState::Size:
            if (HexValue(c) >= 0 && !FBlanks) {
                // A size past 64 bits is malformed; leading zeros only lengthen the line.
                if (FLeft > (UINT64_MAX >> 4) || ++FDigits > kMaxChunkLine)
                    FState = TState::Bad;
                else
                    FLeft = FLeft * 16 + std::uint64_t(HexValue(c));
            } else if (FDigits > 0 && IsBlank(c)) {
                FBlanks = true;
            } else if (FDigits > 0 && c == ';') {
                FState = TState::Extension;
                FLine = 0;
            } else if (FDigits > 0 && c == '\r') {
                FState = TState::SizeEnd;
            } else if (FDigits > 0 && c == '\n') {
                FState = FLeft > 0 ? TState::Data : TState::Trailer;
                FLine = 0;
            } else {
                FState = TState::Bad;
            }
            ++at;
            break;
        case TState::Extension:
            // Skipped up to its line's end; no control character but a tab.
            if (c == '\r') {
                FState = TState::SizeEnd;
            } else if (c == '\n') {
                FState = FLeft > 0 ? TState::Data : TState::Trailer;
                FLine = 0;
            } else if (++FLine > kMaxChunkLine || ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)) {
                FState = TState::Bad;
            }
            ++at;
            break;
        case TState::SizeEnd:
            if (c != '\n') {
                FState = TState::Bad;
            } else {
                FState = FLeft > 0 ? TState::Data : TState::Trailer;
                FLine = 0;
            }
            ++at;
            break;
        case TState::DataCr:
            FState = c == '\r' ? TState::DataLf : c == '\n' ? TState::Size : TState::Bad;
            if (FState == TState::Size) {
                FDigits = 0;
                FBlanks = false;
            }
            ++at;
            break;
        case TState::DataLf:
            FState = c == '\n' ? TState::Size : TState::Bad;
            FDigits = 0;
            FBlanks = false;
            FLeft = 0;
            ++at;
            break;
        case TState::Trailer:
            // Trailer fields up to an empty line, skipped; each line bounded.
            if (c == '\r') {
                FState = TState::TrailerLf;
            } else if (c == '\n') {
                FState = FLine == 0 ? TState::Done : TState::Trailer;
                FLine = 0;
            } else if (++FLine > kMaxChunkLine || ++FTrailer > kMaxTrailer ||
                       (static_cast<unsigned char>(c) < 0x20 && c != '\t')) {
                FState = TState::Bad;
            }
            ++at;
            break;
        case TState::TrailerLf:
            if (c != '\n') {
                FState = TState::Bad;
            } else {
                FState = FLine == 0 ? TState::Done : TState::Trailer;
                FLine = 0;
            }
            ++at;
            break;
        default:
            break;
        }
    }
    return at;
}

} // namespace vgl
