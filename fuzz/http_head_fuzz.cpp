// The listener's reading of a request head and the framing of its body (http_request_head.h), off
// the wire: the input is read whole and in pieces (at points the input chooses), which must agree,
// and a head taken must keep every rule a server must keep: a method token, a path without NUL,
// HTTP/1.0 or 1.1, one Host for HTTP/1.1, field names of token characters without blanks, values
// without control characters, a body framed by the chunked coding alone or by one length. A
// chunked body is read again by a plain reader written here from the grammar, and both must agree
// on its bytes, its end and its refusal.
// links: vgl_platform_net
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/net/http_request_head.h"
#include "platform/net/http_token.h"
#include "platform/rtl/sysutils.h"

using namespace vgl;

namespace {

constexpr std::size_t kMaxHead = 2048;
constexpr std::uint64_t kMaxBody = 4096;

bool IsTokenText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsHttpTokenChar(c); });
}

/// The chunked body read from whole bytes by the grammar: its bytes and where it ends, or nothing
/// when it is malformed, or the bytes so far when it has not ended.
struct TPlainChunked {
    bool Malformed = false;
    bool Done = false;
    std::size_t End = 0;
    std::string Data;
};

TPlainChunked ReadChunkedPlainly(std::string_view in) {
    TPlainChunked result;
    std::size_t at = 0;
    const auto lineEnd = [&](std::size_t from) -> std::optional<std::size_t> {
        // CRLF or LF alone; the offset after it.
        const std::size_t lf = in.find('\n', from);
        if (lf == std::string_view::npos)
            return std::nullopt;
        return lf + 1;
    };
    for (;;) {
        const auto end = lineEnd(at);
        std::string_view line = in.substr(at, end ? *end - at : std::string_view::npos);
        // The size: hex digits, blanks, then ";" and an extension, up to its end.
        std::size_t digits = 0;
        std::uint64_t size = 0;
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
            // Past 64 bits, or past the line's bound with leading zeros.
            if (size > (UINT64_MAX >> 4) || digits == 4096) {
                result.Malformed = true;
                return result;
            }
            size = size * 16 + std::uint64_t(std::stoi(std::string(1, line[digits]), nullptr, 16));
            ++digits;
        }
        if (!end) {
            // Not whole yet, unless what came is already wrong.
            std::size_t i = digits;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if ((line.empty() ? false : digits == 0) || (i < line.size() && line[i] != ';' && line[i] != '\r'))
                result.Malformed = true;
            if (i < line.size() && line[i] == '\r' && i + 1 < line.size())
                result.Malformed = true;
            if (i < line.size() && line[i] == ';') {
                for (std::size_t j = i + 1; j < line.size(); ++j) {
                    const auto byte = static_cast<unsigned char>(line[j]);
                    if (byte == '\r' && j + 1 < line.size())
                        result.Malformed = true;
                    else if (byte != '\r' && ((byte < 0x20 && byte != '\t') || byte == 0x7f))
                        result.Malformed = true;
                }
                if (line.size() - i - 1 > 4096)
                    result.Malformed = true;
            }
            return result;
        }
        std::string_view rest = line.substr(digits, line.size() - digits - 1);
        if (!rest.empty() && rest.back() == '\r')
            rest.remove_suffix(1);
        if (digits == 0 || rest.find('\r') != std::string_view::npos) {
            result.Malformed = true;
            return result;
        }
        std::size_t i = 0;
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
            ++i;
        if (i < rest.size()) {
            if (rest[i] != ';' || rest.size() - i - 1 > 4096) {
                result.Malformed = true;
                return result;
            }
            for (std::size_t j = i + 1; j < rest.size(); ++j) {
                const auto byte = static_cast<unsigned char>(rest[j]);
                if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
                    result.Malformed = true;
                    return result;
                }
            }
        }
        at = *end;
        if (size == 0)
            break;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(size, in.size() - at));
        result.Data.append(in.substr(at, take));
        at += take;
        if (take < size)
            return result;
        // The data's end: CRLF or LF.
        if (at < in.size() && in[at] == '\r')
            ++at;
        else if (at < in.size() && in[at] != '\n') {
            result.Malformed = true;
            return result;
        } else if (at >= in.size())
            return result;
        if (at >= in.size()) {
            if (in[at - 1] == '\r')
                return result;
        }
        if (in[at - 1] == '\r') {
            if (at >= in.size())
                return result;
            if (in[at] != '\n') {
                result.Malformed = true;
                return result;
            }
        }
        ++at;
    }
    // The trailer: lines up to an empty one, each within 4096 bytes, all within 64 KiB.
    std::size_t trailer = 0;
    for (;;) {
        const auto end = lineEnd(at);
        std::string_view line = in.substr(at, end ? *end - at : std::string_view::npos);
        std::string_view text = end ? line.substr(0, line.size() - 1) : line;
        const bool cr = !text.empty() && text.back() == '\r' && end;
        if (cr)
            text.remove_suffix(1);
        for (std::size_t j = 0; j < text.size(); ++j) {
            const auto byte = static_cast<unsigned char>(text[j]);
            if ((byte < 0x20 && byte != '\t' && !(byte == '\r' && !end && j + 1 == text.size())) || j + 1 > 4096 ||
                trailer + j + 1 > 16 * 4096) {
                result.Malformed = true;
                return result;
            }
        }
        if (!end)
            return result;
        trailer += text.size();
        at = *end;
        if (text.empty()) {
            result.Done = true;
            result.End = at;
            return result;
        }
    }
}

/// Reads the body in pieces of the sizes the input gives, each piece as the loop hands it over.
struct TBodyRead {
    std::string Data;
    std::size_t Taken = 0;
    bool Done = false;
    bool Malformed = false;
};

TBodyRead ReadBody(const THttpRequestHead& head, std::string_view body, std::uint32_t splits) {
    THttpBodyReader reader;
    reader.Begin(head.Framing, head.Length);
    TBodyRead read;
    std::size_t at = 0;
    while (at < body.size() && !reader.Done() && !reader.Malformed()) {
        // Pieces of 1 to 64 bytes, as the seed says.
        splits = splits * 1103515245u + 12345u;
        const std::size_t piece = 1 + (splits >> 16) % 64;
        std::string_view part = body.substr(at, piece);
        std::size_t used = 0;
        while (used < part.size() && !reader.Done() && !reader.Malformed()) {
            const char* data = nullptr;
            std::size_t size = 0;
            used += reader.Read(part.substr(used), data, size);
            read.Data.append(data != nullptr ? data : "", size);
        }
        at += used;
        if (used < part.size())
            break;
    }
    read.Taken = at;
    read.Done = reader.Done();
    read.Malformed = reader.Malformed();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t seedOfSplits = input.Byte();
    const std::string bytes = input.RestAsBytes();

    // Whole, then a byte more at a time from points the input chose: the same head.
    THttpRequestHead whole;
    THttpHeadScan scan;
    const THttpHeadResult result = ReadHttpHead(bytes, scan, kMaxHead, kMaxBody, whole);
    THttpRequestHead pieces;
    THttpHeadResult last;
    THttpHeadScan pieceScan;
    const std::size_t step = 1 + seedOfSplits % 7;
    for (std::size_t upTo = 0; upTo <= bytes.size(); upTo += step) {
        last = ReadHttpHead(std::string_view(bytes).substr(0, upTo), pieceScan, kMaxHead, kMaxBody, pieces);
        if (last.Kind != THttpHeadResult::Incomplete)
            break;
    }
    if (last.Kind == THttpHeadResult::Incomplete)
        last = ReadHttpHead(bytes, pieceScan, kMaxHead, kMaxBody, pieces);
    fuzz::Require(last.Kind == result.Kind, "the same reading in pieces");
    fuzz::Require(last.Status == result.Status && last.Size == result.Size, "the same status and size in pieces");
    if (result.Kind == THttpHeadResult::Incomplete) {
        fuzz::Require(bytes.size() < kMaxHead, "a head past its size is refused");
        return 0;
    }
    if (result.Kind == THttpHeadResult::Refused) {
        fuzz::Require(result.Status == 400 || result.Status == 413 || result.Status == 414 || result.Status == 431 ||
                          result.Status == 501 || result.Status == 505,
                      "a status of the head's");
        fuzz::Require(!result.Reason.empty() && result.Reason.back() == '\n', "a reason line");
        return 0;
    }
    fuzz::Require(result.Size <= kMaxHead && result.Size <= bytes.size(), "a head within its size");
    fuzz::Require(IsTokenText(whole.Method), "a method token");
    fuzz::Require(!whole.Path.empty() && whole.Path.find('\0') == std::string::npos, "a path without NUL");
    fuzz::Require(whole.Path.front() == '/' || whole.Path == "*", "a path of origin form");
    fuzz::Require(whole.Version == "HTTP/1.1" || whole.Version == "HTTP/1.0", "HTTP/1.x");
    int hosts = 0;
    bool coded = false, lengthSeen = false;
    for (const THttpHeader& header : whole.Headers) {
        fuzz::Require(IsTokenText(header.Name), "a field name of token characters");
        for (char c : header.Value) {
            const auto byte = static_cast<unsigned char>(c);
            fuzz::Require(byte >= 0x20 || byte == '\t', "no control character in a value");
            fuzz::Require(byte != 0x7f, "no DEL in a value");
        }
        fuzz::Require(header.Value.empty() || (header.Value.front() != ' ' && header.Value.back() != ' '),
                      "a value without blanks around");
        hosts += SameAsciiText(header.Name, "Host");
        coded = coded || SameAsciiText(header.Name, "Transfer-Encoding");
        lengthSeen = lengthSeen || SameAsciiText(header.Name, "Content-Length");
    }
    fuzz::Require(hosts == 1 || (hosts == 0 && whole.Version == "HTTP/1.0"), "one Host");
    fuzz::Require(!coded || whole.Framing == THttpBodyFraming::Chunked, "a coding is the chunked one alone");
    fuzz::Require(!coded || whole.Version == "HTTP/1.1", "no coding in HTTP/1.0");
    fuzz::Require(coded || whole.Framing != THttpBodyFraming::Chunked, "chunked only when coded");
    fuzz::Require(whole.LengthAndChunked == (coded && lengthSeen), "a length beside the coding is noted");
    if (!coded && lengthSeen) {
        for (const THttpHeader& header : whole.Headers) {
            if (!SameAsciiText(header.Name, "Content-Length"))
                continue;
            std::string_view items = header.Value;
            while (!items.empty()) {
                const std::size_t comma = items.find(',');
                std::string_view item = items.substr(0, comma);
                while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                    item.remove_prefix(1);
                while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                    item.remove_suffix(1);
                std::uint64_t value = 0;
                for (char digit : item) {
                    fuzz::Require(digit >= '0' && digit <= '9', "a length of digits");
                    value = value * 10 + std::uint64_t(digit - '0');
                }
                fuzz::Require(value == whole.Length, "every length the same");
                items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
            }
        }
        fuzz::Require(whole.Length <= kMaxBody, "a length within the cap");
    }

    // The body, in pieces, against the plain reading.
    const std::string_view body = std::string_view(bytes).substr(result.Size);
    const TBodyRead read = ReadBody(whole, body, seedOfSplits);
    if (whole.Framing == THttpBodyFraming::Length) {
        fuzz::Require(read.Data == body.substr(0, std::size_t(whole.Length)), "the body as long as declared");
        fuzz::Require(read.Done == (body.size() >= whole.Length), "the end at the length");
    } else if (whole.Framing == THttpBodyFraming::Chunked) {
        const TPlainChunked plain = ReadChunkedPlainly(body);
        fuzz::Require(read.Malformed == plain.Malformed, "the same refusal of a chunked body");
        if (!plain.Malformed) {
            fuzz::Require(read.Done == plain.Done, "the same end of a chunked body");
            fuzz::Require(read.Data == plain.Data, "the same bytes of a chunked body");
            if (plain.Done)
                fuzz::Require(read.Taken == plain.End, "the body ends where the grammar says");
        }
    } else {
        fuzz::Require(read.Done && read.Data.empty() && read.Taken == 0, "no body");
    }
    return 0;
}
