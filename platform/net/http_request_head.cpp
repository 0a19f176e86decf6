#include "platform/net/http_request_head.h"

#include <algorithm>

#include "platform/net/http_token.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

/// Bytes of one chunk size line (digits and extensions) or trailer line at most.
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

/// A control character that no line holds: all below a blank but a tab, and DEL.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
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

/// Why a field line (a header's or a trailer's, without its line end) is refused, or nothing when
/// it is well formed: then its name and its value without the blanks around it. `first`: no field
/// line has come before it.
std::string_view FieldLineFault(std::string_view line, bool first, std::string_view& name, std::string_view& value) {
    if (line.find('\r') != std::string_view::npos)
        return "Malformed header field\n";
    if (IsBlank(line.front()))
        return first ? "Malformed header field\n" : "Folded header field\n";
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return "Malformed header field\n";
    name = line.substr(0, colon);
    if (!IsHttpToken(name))
        return "Malformed header field name\n";
    value = Trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), IsControl))
        return "Malformed header field value\n";
    return {};
}

THttpHeadResult Refuse(int status, std::string_view reason, bool lineWhole = true) {
    THttpHeadResult result;
    result.Kind = THttpHeadResult::Refused;
    result.Status = status;
    result.Reason = reason;
    result.RequestLineWhole = lineWhole;
    return result;
}

/// Takes the request line (without its line end) into `head`: 0, or the status that refuses it
/// with its reason.
int TakeRequestLine(std::string_view line, THttpRequestHead& head, std::string_view& reason) {
    reason = "Malformed request line\n";
    // method SP request-target SP HTTP-version, with single spaces.
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (line.find('\r') != std::string_view::npos || space2 == std::string_view::npos ||
        line.find(' ', space2 + 1) != std::string_view::npos)
        return 400;
    const std::string_view method = line.substr(0, space1);
    std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    if (!IsHttpToken(method) || target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        }))
        return 400;
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return 400;
    if (version[5] != '1') {
        reason = "HTTP version not supported\n";
        return 505;
    }
    const bool http10 = version[7] == '0';
    head.Method = std::string(method);
    // A later minor version of 1 is read as 1.1, the highest this server speaks.
    head.Version = http10 ? "HTTP/1.0" : "HTTP/1.1";

    // The target: origin form, absolute form (read as its path) or "*".
    reason = "Malformed request target\n";
    if (target.front() != '/' && target != "*") {
        const std::size_t scheme = target.find("://");
        const std::string_view name = scheme == std::string_view::npos ? std::string_view() : target.substr(0, scheme);
        if (!SameAsciiText(name, "http") && !SameAsciiText(name, "https"))
            return 400;
        const std::string_view rest = target.substr(scheme + 3);
        const std::size_t path = rest.find_first_of("/?");
        if (path == 0 || rest.substr(0, path).find('@') != std::string_view::npos)
            return 400;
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
        return 400;
    return 0;
}

/// Takes a header field line (without its line end) into `head`, and what the head's framing needs
/// of it into `scan`: 0, or the status that refuses it with its reason.
int TakeFieldLine(std::string_view line, THttpHeadScan& scan, THttpRequestHead& head, std::string_view& reason) {
    std::string_view name, value;
    reason = FieldLineFault(line, !scan.Fields, name, value);
    if (!reason.empty())
        return 400;
    scan.Fields = true;
    if (SameAsciiText(name, "Host")) {
        if (++scan.Hosts > 1) {
            reason = "Two Host headers\n";
            return 400;
        }
    } else if (SameAsciiText(name, "Content-Length")) {
        // A list of lengths: every one the same run of digits.
        std::string_view items = value;
        for (;;) {
            const std::size_t comma = items.find(',');
            const std::string_view item = Trim(items.substr(0, comma));
            if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos) {
                reason = "Malformed Content-Length\n";
                return 400;
            }
            // Leading zeros are no other length.
            const std::string_view digits = item.substr(std::min(item.find_first_not_of('0'), item.size() - 1));
            if (scan.HasLength && digits != scan.Length) {
                reason = "Conflicting Content-Length headers\n";
                return 400;
            }
            scan.Length = digits;
            scan.HasLength = true;
            if (comma == std::string_view::npos)
                break;
            items.remove_prefix(comma + 1);
        }
    } else if (SameAsciiText(name, "Expect")) {
        head.ExpectsContinue = head.Version == "HTTP/1.1" && SameAsciiText(value, "100-continue");
    }
    head.Headers.push_back({std::string(name), std::string(value)});
    return 0;
}

/// Reads the codings of the head's Transfer-Encoding fields: 0 with the chunked coding alone, else
/// the status that refuses them.
int ReadCodings(const std::vector<THttpHeader>& headers, bool http10) {
    int codings = 0;
    bool chunkedLast = false, chunked = false, other = false;
    for (const THttpHeader& header : headers) {
        if (!SameAsciiText(header.Name, "Transfer-Encoding"))
            continue;
        std::string_view field = header.Value;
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

/// The head whole (`size` its bytes): what its fields together say of it.
THttpHeadResult FinishHead(const THttpHeadScan& scan, std::size_t size, std::uint64_t maxBody, THttpRequestHead& head) {
    const bool http10 = head.Version == "HTTP/1.0";
    if (scan.Hosts == 0 && !http10)
        return Refuse(400, "Missing Host header\n");
    const bool coded = std::any_of(head.Headers.begin(), head.Headers.end(), [](const THttpHeader& header) {
        return SameAsciiText(header.Name, "Transfer-Encoding");
    });
    if (coded) {
        const int status = ReadCodings(head.Headers, http10);
        if (status == 501)
            return Refuse(501, "Transfer coding not implemented\n");
        if (status != 0)
            return Refuse(400, "Malformed Transfer-Encoding\n");
        head.Framing = THttpBodyFraming::Chunked;
        head.LengthAndChunked = scan.HasLength;
    } else if (scan.HasLength) {
        // Past 20 digits (or 64 bits) it is past any cap.
        std::uint64_t value = 0;
        bool over = scan.Length.size() > 20;
        for (char digit : scan.Length) {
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
    result.Size = size;
    result.RequestLineWhole = true;
    return result;
}

} // namespace

THttpHeadResult ReadHttpHead(std::string_view bytes, THttpHeadScan& scan, std::size_t maxHeadSize,
                             std::uint64_t maxBody, THttpRequestHead& head) {
    // A line is looked at when its end comes within the head's size: the head is whole at the LF of
    // its empty line, and that LF too must come within it.
    const std::size_t window = std::min(bytes.size(), maxHeadSize);
    // A new head: nothing of the one before it (say a HEAD request's method) holds for it.
    if (scan.At == 0)
        head = THttpRequestHead();
    std::string_view reason;
    for (; scan.At < window; ++scan.At) {
        const char c = bytes[scan.At];
        if (!scan.Text) {
            // Empty lines before the request line: a run of CR and LF longer than they may be (a
            // bare CR, or one line too many) is refused when it comes, whatever follows.
            if (c != '\r' && c != '\n') {
                scan.Text = true;
            } else if (scan.At >= kMaxLeadingBytes || (c == '\n' && ++scan.EmptyLines > kMaxLeadingLines)) {
                return Refuse(400, "Malformed request line\n", false);
            } else {
                if (c == '\n')
                    scan.Line = scan.At + 1;
                continue;
            }
        }
        if (c != '\n')
            continue;
        std::string_view line = bytes.substr(scan.Line, scan.At - scan.Line);
        scan.Line = scan.At + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!scan.LineWhole) {
            scan.LineWhole = true;
            if (const int status = TakeRequestLine(line, head, reason); status != 0)
                return Refuse(status, reason);
        } else if (line.empty()) {
            return FinishHead(scan, ++scan.At, maxBody, head);
        } else if (const int status = TakeFieldLine(line, scan, head, reason); status != 0) {
            return Refuse(status, reason);
        }
    }
    if (bytes.size() < maxHeadSize) {
        THttpHeadResult result;
        result.RequestLineWhole = scan.LineWhole;
        return result;
    }
    return scan.LineWhole ? Refuse(431, "Request header fields too large\n")
                          : Refuse(414, "Request line too long\n", false);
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

void THttpBodyReader::Begin(THttpBodyFraming framing, std::uint64_t length, std::uint64_t maxBody) {
    FChunked = framing == THttpBodyFraming::Chunked;
    FLeft = FChunked ? 0 : length;
    FRoom = maxBody;
    FDigits = 0;
    FLine = 0;
    FFirstTrailer = true;
    FTrailer = 0;
    FTrailerLine.clear();
    FState = FChunked ? TState::Size : length > 0 ? TState::Data : TState::Done;
}

THttpBodyReader::TState THttpBodyReader::AfterSizeLine() {
    FDigits = 0;
    FLine = 0;
    return FLeft > 0 ? TState::Data : TState::Trailer;
}

THttpBodyReader::TState THttpBodyReader::EndTrailerLine() {
    if (FTrailerLine.empty())
        return TState::Done;
    // Checked as a header field is, and dropped.
    std::string_view name, value;
    if (!FieldLineFault(FTrailerLine, FFirstTrailer, name, value).empty())
        return TState::Bad;
    FFirstTrailer = false;
    FTrailerLine.clear();
    return TState::Trailer;
}

std::size_t THttpBodyReader::Read(std::string_view bytes, const char*& data, std::size_t& dataSize) {
    data = nullptr;
    dataSize = 0;
    std::size_t at = 0;
    while (at < bytes.size() && FState != TState::Done && FState != TState::Bad && FState != TState::TooLarge) {
        const char c = bytes[at];
        if (FState == TState::Data) {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(FLeft, bytes.size() - at));
            data = bytes.data() + at;
            dataSize = take;
            FLeft -= take;
            at += take;
            if (FLeft == 0)
                FState = FChunked ? TState::DataCr : TState::Done;
            return at; // one run per call
        }
        ++at;
        // The size line (digits and extensions) is bounded.
        if (FState <= TState::QuotedEnd && ++FLine > kMaxChunkLine) {
            FState = TState::Bad;
            break;
        }
        const bool token = IsHttpTokenChar(static_cast<unsigned char>(c));
        switch (FState) {
        case TState::Size:
            if (HexValue(c) >= 0) {
                // A size past 64 bits is malformed; leading zeros only lengthen the line.
                if (FLeft > (UINT64_MAX >> 4))
                    FState = TState::Bad;
                else
                    FLeft = FLeft * 16 + std::uint64_t(HexValue(c));
                ++FDigits;
                break;
            }
            FState = FDigits == 0 ? TState::Bad
                     : IsBlank(c) ? TState::SizeBlanks
                     : c == ';'   ? TState::BeforeName
                     : c == '\r'  ? TState::SizeLf
                                  : TState::Bad;
            // The size is known once its digits have ended: past the room left within the cap,
            // the body is too large whatever follows.
            if (FState != TState::Bad) {
                if (FLeft > FRoom)
                    FState = TState::TooLarge;
                else
                    FRoom -= FLeft;
            }
            break;
        case TState::SizeBlanks:
            FState = IsBlank(c) ? TState::SizeBlanks : c == ';' ? TState::BeforeName : TState::Bad;
            break;
        case TState::BeforeName:
            FState = IsBlank(c) ? TState::BeforeName : token ? TState::Name : TState::Bad;
            break;
        case TState::Name:
            FState = token        ? TState::Name
                     : IsBlank(c) ? TState::NameBlanks
                     : c == '='   ? TState::BeforeValue
                     : c == ';'   ? TState::BeforeName
                     : c == '\r'  ? TState::SizeLf
                                  : TState::Bad;
            break;
        case TState::NameBlanks:
            FState = IsBlank(c) ? TState::NameBlanks
                     : c == '=' ? TState::BeforeValue
                     : c == ';' ? TState::BeforeName
                                : TState::Bad;
            break;
        case TState::BeforeValue:
            FState = IsBlank(c) ? TState::BeforeValue : token ? TState::Value : c == '"' ? TState::Quoted : TState::Bad;
            break;
        case TState::Value:
        case TState::QuotedEnd:
            FState = token && FState == TState::Value ? TState::Value
                     : IsBlank(c)                     ? TState::SizeBlanks
                     : c == ';'                       ? TState::BeforeName
                     : c == '\r'                      ? TState::SizeLf
                                                      : TState::Bad;
            break;
        case TState::Quoted:
            // qdtext: a blank, a visible character but '"' and '\', or a byte past ASCII.
            FState = c == '"'       ? TState::QuotedEnd
                     : c == '\\'    ? TState::QuotedPair
                     : IsControl(c) ? TState::Bad
                                    : TState::Quoted;
            break;
        case TState::QuotedPair:
            FState = IsControl(c) ? TState::Bad : TState::Quoted;
            break;
        case TState::SizeLf:
            FState = c == '\n' ? AfterSizeLine() : TState::Bad;
            break;
        case TState::DataCr:
            FState = c == '\r' ? TState::DataLf : TState::Bad;
            break;
        case TState::DataLf:
            FState = c == '\n' ? TState::Size : TState::Bad;
            break;
        case TState::Trailer:
            // Field lines up to an empty one, each bounded, and all of them; a control character
            // refuses the line at once.
            if (c == '\r')
                FState = TState::TrailerLf;
            else if (c == '\n')
                FState = EndTrailerLine();
            else if (IsControl(c) || FTrailerLine.size() >= kMaxChunkLine || ++FTrailer > kMaxTrailer)
                FState = TState::Bad;
            else
                FTrailerLine += c;
            break;
        case TState::TrailerLf:
            FState = c == '\n' ? EndTrailerLine() : TState::Bad;
            break;
        default:
            break;
        }
    }
    return at;
}

} // namespace vgl
