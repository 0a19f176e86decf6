// The listener's reading of a request head and the framing of its body (http_request_head.h), off
// the wire: the input is read whole and in pieces (at points the input chooses), which must agree,
// and a head taken must keep every rule a server must keep: a method token, a path without NUL,
// HTTP/1.0 or 1.1, one Host for HTTP/1.1, field names of token characters without blanks, values
// without control characters, a body framed by the chunked coding alone or by one length. A
// chunked body is read again by a plain reader written here from the grammar (its lines ended by
// CRLF, its extensions, its trailer fields, the cap), and both must agree on its bytes, its end,
// its refusal and a size past the cap.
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

/// The chunked body read from whole bytes by the grammar: its bytes and where it ends, or that it
/// is malformed or past the cap, or the bytes so far when it has not ended (nothing wrong yet).
struct TPlainChunked {
    bool Malformed = false;
    bool TooLarge = false;
    bool Done = false;
    std::size_t End = 0;
    std::string Data;
};

enum class TVerdict { Whole, Bad, More };

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

bool IsCtl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

/// The extensions of a size line: `text` is what follows its digits up to its CR, or up to the
/// input's end when no CR has come (`cut`). *( BWS ";" BWS name [ BWS "=" BWS ( token /
/// quoted-string ) ] ), so that blanks come only before ";" or around "=".
TVerdict ReadExtensions(std::string_view text, bool cut) {
    std::size_t i = 0;
    const auto blanks = [&] {
        const std::size_t from = i;
        while (i < text.size() && IsBlankByte(text[i]))
            ++i;
        return i > from;
    };
    const auto token = [&] {
        const std::size_t from = i;
        while (i < text.size() && IsHttpTokenChar(static_cast<unsigned char>(text[i])))
            ++i;
        return i > from;
    };
    const TVerdict more = cut ? TVerdict::More : TVerdict::Bad;
    for (;;) {
        const bool blank = blanks();
        if (i == text.size())
            return cut ? TVerdict::More : blank ? TVerdict::Bad : TVerdict::Whole;
        if (text[i++] != ';')
            return TVerdict::Bad;
        blanks();
        if (!token())
            return i == text.size() ? more : TVerdict::Bad;
        const std::size_t afterName = i;
        blanks();
        if (i == text.size() || text[i] != '=') {
            i = i == text.size() ? afterName : i; // blanks before the end are looked at again
            if (i < text.size() && text[i] != ';' && !IsBlankByte(text[i]))
                return TVerdict::Bad;
            continue;
        }
        ++i;
        blanks();
        if (i == text.size())
            return more;
        if (text[i] != '"') {
            if (!token())
                return TVerdict::Bad;
            continue;
        }
        for (++i;; ++i) {
            if (i == text.size())
                return more;
            if (text[i] == '"')
                break;
            if (text[i] == '\\' && ++i == text.size())
                return more;
            if (IsCtl(text[i]))
                return TVerdict::Bad;
        }
        ++i;
    }
}

/// A trailer line without its end: bad when it holds a control character (a CR is looked at by the
/// caller), when it is past its bound, or, whole and not empty, when it has no name of a token
/// before a colon.
TVerdict ReadTrailerLine(std::string_view line, bool whole) {
    if (std::any_of(line.begin(), line.end(), IsCtl) || line.size() > 4096)
        return TVerdict::Bad;
    if (!whole)
        return TVerdict::More;
    if (line.empty())
        return TVerdict::Whole; // the trailer's end
    const std::size_t colon = line.find(':');
    const bool named = colon != std::string_view::npos && colon > 0 &&
                       std::all_of(line.begin(), line.begin() + std::ptrdiff_t(colon),
                                   [](char c) { return IsHttpTokenChar(static_cast<unsigned char>(c)); });
    return named ? TVerdict::Whole : TVerdict::Bad;
}

TPlainChunked ReadChunkedPlainly(std::string_view in, std::uint64_t cap) {
    TPlainChunked result;
    const auto bad = [&] {
        result.Malformed = true;
        return result;
    };
    std::size_t at = 0;
    std::uint64_t total = 0;
    for (;;) {
        // The size line: digits, extensions, CRLF; at most 4096 bytes up to its CR.
        const std::size_t cr = in.find('\r', at);
        const std::string_view line = in.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at);
        std::size_t digits = 0;
        std::uint64_t size = 0;
        for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
            if (digits == 4096 || size > (UINT64_MAX >> 4))
                return bad();
            size = size * 16 + std::uint64_t(HexDigitValue(static_cast<unsigned char>(line[digits])));
        }
        if (digits == line.size() && cr == std::string_view::npos)
            return result; // the digits go on
        if (digits == 0 || digits == 4096)
            return bad();
        const char next = digits < line.size() ? line[digits] : '\r';
        if (next != '\r' && next != ';' && !IsBlankByte(next))
            return bad();
        if (size > cap - total) {
            result.TooLarge = true;
            return result;
        }
        total += size;
        const std::size_t bound = cr == std::string_view::npos ? line.size() : line.size() + 1;
        const TVerdict extensions = ReadExtensions(line.substr(digits), cr == std::string_view::npos);
        if (bound > 4096 || extensions == TVerdict::Bad)
            return bad();
        if (extensions == TVerdict::More || cr + 1 == in.size())
            return result;
        if (in[cr + 1] != '\n')
            return bad();
        at = cr + 2;
        if (size == 0)
            break;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(size, in.size() - at));
        result.Data.append(in.substr(at, take));
        at += take;
        if (take < size)
            return result;
        // The data's end: CRLF alone.
        for (const char end : {'\r', '\n'}) {
            if (at == in.size())
                return result;
            if (in[at++] != end)
                return bad();
        }
    }
    // The trailer: field lines up to an empty one, each ended by CRLF or LF, each within 4096
    // bytes and all within 64 KiB.
    std::size_t trailer = 0;
    for (;;) {
        const std::size_t lf = in.find('\n', at);
        std::string_view line = in.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        // A CR only right before the LF (or as the last byte come so far).
        const std::size_t cr = line.find('\r');
        if (cr != std::string_view::npos && cr + 1 != line.size())
            return bad();
        if (cr != std::string_view::npos)
            line.remove_suffix(1);
        const TVerdict verdict = ReadTrailerLine(line, lf != std::string_view::npos);
        trailer += line.size();
        if (verdict == TVerdict::Bad || trailer > 16 * 4096)
            return bad();
        if (verdict == TVerdict::More)
            return result;
        at = lf + 1;
        if (line.empty()) {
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
    bool TooLarge = false;
};

TBodyRead ReadBody(const THttpRequestHead& head, std::string_view body, std::uint32_t splits) {
    THttpBodyReader reader;
    reader.Begin(head.Framing, head.Length, kMaxBody);
    TBodyRead read;
    std::size_t at = 0;
    const auto ended = [&] { return reader.Done() || reader.Malformed() || reader.TooLarge(); };
    while (at < body.size() && !ended()) {
        // Pieces of 1 to 64 bytes, as the seed says.
        splits = splits * 1103515245u + 12345u;
        const std::size_t piece = 1 + (splits >> 16) % 64;
        std::string_view part = body.substr(at, piece);
        std::size_t used = 0;
        while (used < part.size() && !ended()) {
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
    read.TooLarge = reader.TooLarge();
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
        const TPlainChunked plain = ReadChunkedPlainly(body, kMaxBody);
        fuzz::Require(read.Malformed == plain.Malformed, "the same refusal of a chunked body");
        fuzz::Require(read.TooLarge == plain.TooLarge, "the same size past the cap");
        fuzz::Require(read.Data.size() <= kMaxBody, "a body within the cap");
        if (!plain.Malformed && !plain.TooLarge) {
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
