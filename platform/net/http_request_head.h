#pragma once
// The HTTP/1.1 request reader of the listener (used by platform/net only): the head of a request
// (request line and header fields) checked as RFC 9112 and RFC 9110 ask of a server, and the body
// framed by its Content-Length or its chunked coding. A request whose framing or head a server
// must reject is refused here with one status, before anything of it is handled: two readers of
// one connection (a proxy in front, the listener behind) must never see two different requests.
// Each line is checked as soon as its end has come, so that a request refused by a line is
// refused then, not once its head (or a time limit) is over.
//
// The head: a request line of a method token, a target and "HTTP/1.x", then header fields, each
// line ended by CRLF (a bare LF is taken as well, a bare CR nowhere), then an empty line; up to
// eight empty lines before the request line are skipped. Refused with 400: a malformed request
// line (one of no version among them), a target of neither origin form ("/path"), absolute form
// ("http://host/path", served as its path) nor "*"; a header name with a blank before its colon or
// inside it, or of no token; a value holding a control character other than a tab (a NUL, a bare
// CR, DEL); a folded line; a blank line before the first field; HTTP/1.1 without Host, or two Host
// fields; a percent-escape that decodes to NUL. A version other than 1.x gets 505.
// Transfer-Encoding (every field of that name, as one list of codings, letter case and blanks
// ignored): exactly "chunked" frames the body; "chunked" twice or before another coding, an empty
// list, a coding of no token, or any coding in HTTP/1.0 is malformed (400); any other coding (gzip,
// an unknown one) is one the listener does not take (501). Content-Length (every field, each a
// list): all values the same run of digits, else 400; beside a chunked coding it is ignored and
// the connection closes after the answer; a length past the body cap (or past 64 bits) gets 413.
//
// The chunked body, as RFC 9112 section 7.1 writes it: each chunk's size line (hex digits, then
// extensions, each ";" name ["=" token or quoted string], blanks allowed only around ";" and "=")
// and the line end after its data are ended by CRLF alone, as is the last chunk's ("0"); the
// trailer fields after it follow the rules of header fields (a bare LF ends them too), and are
// dropped. A size past 64 bits is malformed; a size that takes the body past the cap is refused
// as too large as soon as its digits have ended.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_message.h"

namespace vgl {

enum class THttpBodyFraming { None, Length, Chunked };

/// A head as read: what the listener hands on and what it needs to read the body.
struct THttpRequestHead {
    std::string Method;
    std::string Path;  ///< percent-decoded, without the query
    std::string Query; ///< the raw text after the first "?"
    std::string Version;
    std::vector<THttpHeader> Headers;
    THttpBodyFraming Framing = THttpBodyFraming::None;
    std::uint64_t Length = 0;      ///< the body's length when framed by Content-Length
    bool LengthAndChunked = false; ///< a Content-Length beside the chunked coding (ignored)
    bool ExpectsContinue = false;  ///< HTTP/1.1 with "Expect: 100-continue"
};

/// Where the reading of a head goes on from one call to the next; a fresh one for each new head.
struct THttpHeadScan {
    std::size_t At = 0;     ///< the next byte to look at
    std::size_t Line = 0;   ///< where the line not yet ended begins
    int EmptyLines = 0;     ///< before the request line
    bool Text = false;      ///< the request line has begun (a byte other than CR and LF has come)
    bool LineWhole = false; ///< the request line has ended, within the head's size, and been taken
    bool Fields = false;    ///< a field line has come
    int Hosts = 0;
    bool HasLength = false;
    std::string Length; ///< the Content-Length's digits, without leading zeros
};

/// What ReadHttpHead found.
struct THttpHeadResult {
    enum TKind { Incomplete, Complete, Refused } Kind = Incomplete;
    /// Complete: the bytes of the head (the body begins after them).
    std::size_t Size = 0;
    /// Refused: the status and a line of plain text saying why.
    int Status = 0;
    std::string_view Reason;
    /// The request line has come whole (or the head is past its size without it).
    bool RequestLineWhole = false;
};

/// Reads a head from the bytes received so far. `scan` carries where the reading goes on (each call
/// moves it on), so that each byte of a head trickled a byte at a time is looked at once; `head` is
/// the same object from one call to the next of a scan, filled as the lines come. Each line is
/// checked as its end comes, and a line that refuses the request refuses it then. More CR and LF
/// before the request line than its empty lines allow are refused (400) as soon as they come. Past
/// `maxHeadSize` bytes without its end the head is refused (414 when its request line has not ended
/// either, else 431). A declared length past `maxBody` is refused with 413 once the head is whole.
THttpHeadResult ReadHttpHead(std::string_view bytes, THttpHeadScan& scan, std::size_t maxHeadSize,
                             std::uint64_t maxBody, THttpRequestHead& head);

/// The reason phrase of a status ("OK", "Not Found"); "Unknown" for one it does not know.
std::string_view HttpReasonPhrase(int status);

/// Reads a body as its head frames it, from pieces as they come: the bytes of the body (de-chunked)
/// are handed to the caller, the framing's own skipped. A chunked body's sizes are hex digits (a
/// value within 64 bits, leading zeros allowed; the line bounded), its extensions are checked and
/// skipped, its trailer fields checked and dropped (each line bounded, and the trailer).
class THttpBodyReader {
public:
    /// Begins a body of `framing`; `length` for Length; a chunked body past `maxBody` bytes is
    /// TooLarge as soon as the size of the chunk that takes it there has come.
    void Begin(THttpBodyFraming framing, std::uint64_t length, std::uint64_t maxBody);
    /// Takes bytes from the front of `bytes`: returns how many it took; the body bytes among them
    /// are `data`, `dataSize` (a run of the input; at most one run per call: call again with the
    /// rest). Stops at the body's end.
    std::size_t Read(std::string_view bytes, const char*& data, std::size_t& dataSize);
    bool Done() const { return FState == TState::Done; }
    bool Malformed() const { return FState == TState::Bad; }
    bool TooLarge() const { return FState == TState::TooLarge; }

private:
    enum class TState {
        Size,        ///< the size's digits
        SizeBlanks,  ///< blanks after them or after a value: an extension must follow
        BeforeName,  ///< after ";" (and blanks)
        Name,        ///< an extension's name
        NameBlanks,  ///< blanks after it: "=" or an extension must follow
        BeforeValue, ///< after "=" (and blanks)
        Value,       ///< a token value
        Quoted,      ///< a quoted value
        QuotedPair,  ///< after a backslash in it
        QuotedEnd,   ///< after its closing quote
        SizeLf,      ///< the LF of the size line's CRLF
        Data,
        DataCr,
        DataLf,
        Trailer,   ///< a trailer line, or the empty line that ends the body
        TrailerLf, ///< the LF after a CR there
        Done,
        Bad,
        TooLarge,
    };
    /// The state after the size line's CRLF.
    TState AfterSizeLine();
    /// Checks the trailer line ended now: the state after it.
    TState EndTrailerLine();
    TState FState = TState::Done;
    std::uint64_t FLeft = 0;
    std::uint64_t FRoom = 0; ///< body bytes still within the cap
    unsigned FDigits = 0;
    std::size_t FLine = 0; ///< bytes of the size line so far
    bool FChunked = false;
    bool FFirstTrailer = true;
    std::size_t FTrailer = 0; ///< bytes of the trailer so far
    std::string FTrailerLine; ///< the trailer line so far
};

} // namespace vgl
