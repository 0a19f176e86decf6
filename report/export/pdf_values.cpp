/*
 * Formats PDF values as ANSI text and writes them to streams: object headers and references,
 * rectangles, colours, path operators, and string literals in escaped, hex or UTF-16BE form. Most
 * functions return an AnsiString that callers join and pass to PutRaw or PutRawLine, and lines end
 * in CR LF. Each thread keeps rectangle texts in a small table keyed by the corners' exact bits.
 * ColorText keeps the last colour it formatted in a cache that the caller owns.
 */
#include "report/export/pdf_values.h"

#include <array>
#include <cstdint>

#include "platform/rtl/extended_bits.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/streams.h"

namespace vgl {

namespace {

const char* const CRLF = "\r\n";

// Writes the two bytes high byte first, through BytesToHex's upper-case form: the code unit 0x00E9
// gives "00E9".
AnsiString Hex4(Char c) {
    const std::uint8_t bytes[2] = {std::uint8_t(c >> 8), std::uint8_t(c)};
    return BytesToHex({bytes, 2}, true);
}

/// A rectangle by the bits of its corners (the 80-bit extended format's significand and
/// sign-and-exponent word of each) and the decimals asked for.
struct TRectKey {
    // Keys compare the corners' raw bits rather than their values, so 0 and −0 are separate
    // entries and a NaN corner still equals itself.
    std::array<std::uint64_t, 4> Significands{};
    std::array<std::uint16_t, 4> SignExponents{};
    int Decimals = -1;
    bool operator==(const TRectKey&) const = default;
    // Starts from Decimals and folds in each corner in the order left, top, right, bottom, so
    // equal keys always hash alike.
    std::uint64_t Hash() const {
        std::uint64_t h = std::uint64_t(Decimals);
        for (std::size_t i = 0; i < 4; ++i)
            h = RecentHash((h ^ Significands[i]) * 0x9E3779B97F4A7C15ull, SignExponents[i]);
        return h;
    }

    static TRectKey Of(const TfrxRect& rect, int decimals) {
        TRectKey key;
        const long double* const corners[4] = {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom};
        for (std::size_t i = 0; i < 4; ++i) {
            const TExtendedBits bits = ExtendedBits(*corners[i]);
            key.Significands[i] = bits.Significand;
            key.SignExponents[i] = bits.SignExponent;
        }
        key.Decimals = decimals;
        return key;
    }
};

// Both coordinates get two fixed decimals, then the operator follows: 10 and 20.5 with "m" give
// "10.00 20.50 m" and CR LF.
AnsiString PairLine(long double x, long double y, const char* op) {
    return FloatToFixedAnsi(x, 2) + " " + FloatToFixedAnsi(y, 2) + " " + op + CRLF;
}

} // namespace

void PutRaw(TStream& stream, const RawByteString& bytes) {
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

void PutRawLine(TStream& stream, const RawByteString& bytes) {
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // CRLF has two characters, so the fixed count writes exactly CR and LF.
    stream.WriteBuffer(CRLF, 2);
}

void PutText(TStream& stream, StringView text) {
    PutRaw(stream, StringToAnsi(text));
}

void PutLine(TStream& stream, StringView text) {
    PutRawLine(stream, StringToAnsi(text));
}

AnsiString ObjectLine(int n) {
    return IntToAnsi(n) + " 0 obj";
}

AnsiString ObjectRef(int n) {
    return IntToAnsi(n) + " 0 R";
}

// Writes the whole object through endobj. /Length counts only `bytes`; the CR LF before endstream
// separates the data from the keyword and is not counted.
void PutSoftMaskObject(TStream& stream, int id, int width, int height, const RawByteString& bytes) {
    PutRawLine(stream, ObjectLine(id));
    PutRawLine(stream, "<< /Type /XObject");
    PutRawLine(stream, "/Subtype /Image");
    PutRawLine(stream, "/Width " + IntToAnsi(width));
    PutRawLine(stream, "/Height " + IntToAnsi(height));
    PutRawLine(stream, "/ColorSpace /DeviceGray/Matte[ 0 0 0] ");
    PutRawLine(stream, "/BitsPerComponent 8");
    PutRawLine(stream, "/Interpolate false");
    PutRawLine(stream, " /Length " + IntToAnsi(std::int64_t(bytes.size())) + " >>");
    PutRawLine(stream, "stream");
    PutRaw(stream, bytes);
    PutRaw(stream, "\r\nendstream\r\n");
    PutRawLine(stream, "endobj");
}

AnsiString RectText(const TfrxRect& rect, int decimals) {
    AnsiString s;
    AppendRectText(s, rect, decimals);
    return s;
}

void AppendRectText(AnsiString& out, const TfrxRect& rect, int decimals) {
    // The boxes of a page come again on the pages after it: each thread keeps the texts of its
    // recent rectangles, which depend on the corners' bits and the decimals alone.
    thread_local TRecentTable<TRectKey, AnsiString, 11> recent;
    out += recent.Get(TRectKey::Of(rect, decimals), [&] {
        AnsiString text;
        // Height is top minus bottom, so a rectangle with left 10, bottom 20, right 110 and top 70
        // gives the operands 10, 20, 100 and 50.
        const long double width = rect.Right - rect.Left, height = rect.Top - rect.Bottom;
        AppendTrimmedText(text, rect.Left, decimals);
        for (const long double* v : {&rect.Bottom, &width, &height}) {
            text += ' ';
            AppendTrimmedText(text, *v, decimals);
        }
        return text;
    });
}

// Black and white return fixed texts before the cache is consulted and leave it untouched. Any
// other colour replaces the single cached entry, so alternating between two colours rebuilds the
// text on every call.
AnsiString ColorText(TColor color, TPDFColorCache& cache) {
    const TColor rgb = ColorToRGB(color);
    if (rgb == 0)
        return "0 0 0";
    if (rgb == clWhite)
        return "1 1 1";
    if (rgb == cache.FLastColor)
        return cache.FLastColorResult;
    cache.FLastColor = rgb;
    cache.FLastColorResult = FloatToFixedAnsi(GetRValue(rgb) / 255.0L, 2) + " " +
                             FloatToFixedAnsi(GetGValue(rgb) / 255.0L, 2) + " " +
                             FloatToFixedAnsi(GetBValue(rgb) / 255.0L, 2);
    return cache.FLastColorResult;
}

AnsiString ColorTextShort(TColor color) {
    // clNone is tested before ColorToRGB, so it never reaches the component split.
    if (color == clNone)
        return "0 0 0";
    const TColor rgb = ColorToRGB(color);
    return FloatToTrimmedText(GetRValue(rgb) / 255.0L, 3) + " " + FloatToTrimmedText(GetGValue(rgb) / 255.0L, 3) + " " +
           FloatToTrimmedText(GetBValue(rgb) / 255.0L, 3);
}

AnsiString ColorComponentText(int component) {
    if (component <= 0)
        return "0";
    if (component > 254)
        return "1";
    // Uses integer division: 128 gives 12800 / 256 = 50, so "0.50"; 1 gives 0, so "0.00"; 255 is
    // caught above as "1".
    const int v = component * 100 / 256;
    return AnsiString("0.") + char('0' + v / 10) + char('0' + v % 10);
}

AnsiString ColorComponentsText(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return ColorComponentText(GetRValue(rgb)) + " " + ColorComponentText(GetGValue(rgb)) + " " +
           ColorComponentText(GetBValue(rgb));
}

AnsiString StrokeColorLine(TColor color) {
    return ColorComponentsText(color) + " RG" + CRLF;
}

AnsiString FillColorLine(TColor color) {
    return ColorComponentsText(color) + " rg" + CRLF;
}

AnsiString LineWidthLine(long double width) {
    // Converts pixels to points at 0.75: a width of 2 gives "1.50 w".
    return FloatToFixedAnsi(width * 0.75L, 2) + " w" + CRLF;
}

AnsiString MoveToLine(long double x, long double y) {
    return PairLine(x, y, "m");
}

AnsiString LineToLine(long double x, long double y) {
    return PairLine(x, y, "l");
}

AnsiString StrokeLine() {
    return AnsiString("S") + CRLF;
}

AnsiString FillStrokeLine() {
    return AnsiString("B") + CRLF;
}

// Moves to the bottom-left corner, draws lines to the other three corners, then fills and strokes
// with B in the single colour.
AnsiString RectPathLines(const TfrxRect& rect, TColor color) {
    return LineWidthLine(0) + StrokeColorLine(color) + FillColorLine(color) + MoveToLine(rect.Left, rect.Bottom) +
           LineToLine(rect.Right, rect.Bottom) + LineToLine(rect.Right, rect.Top) + LineToLine(rect.Left, rect.Top) +
           FillStrokeLine();
}

RawByteString EscapeLiteral(const RawByteString& bytes) {
    RawByteString s;
    // Each byte is handled on its own, so multi-byte text passes through unchanged except for the
    // listed bytes.
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += c;
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else {
            s += c;
        }
    }
    return s;
}

AnsiString HexBytes(const RawByteString& bytes) {
    return "<" + BytesToHex(bytes, true) + ">";
}

AnsiString HexTextString(const RawByteString& bytes, int objectNumber, const TPDFStringEncryption& encryption) {
    // An empty std::function converts to false, so the bytes are then hex-encoded as given.
    return HexBytes(encryption ? encryption(bytes, objectNumber) : bytes);
}

RawByteString ToUTF16BE(StringView text) {
    // Starts with the byte-order mark; surrogate pairs pass through as two code units.
    RawByteString s = "\xFE\xFF";
    for (Char c : text) {
        s += char(c >> 8);
        s += char(c & 0xFF);
    }
    return s;
}

AnsiString UnicodeTextString(StringView text, int objectNumber, const TPDFStringEncryption& encryption) {
    return HexTextString(ToUTF16BE(text), objectNumber, encryption);
}

AnsiString UnicodeHex(StringView text) {
    AnsiString s = "FEFF";
    for (Char c : text)
        s += Hex4(c);
    return s;
}

bool IsPlainLiteral(StringView text) {
    // open counts unclosed "(": for "(a)b)" it falls to −1 at the last ")" and the text fails; for
    // "((" it ends at 2 and the text fails.
    int open = 0;
    for (Char c : text) {
        if (c < 32 || c > 126)
            return false;
        if (c == u'(')
            ++open;
        else if (c == u')' && --open < 0)
            return false;
    }
    return open == 0;
}

AnsiString LiteralOrHex(StringView text) {
    if (IsPlainLiteral(text)) {
        AnsiString s = "(";
        // Only the backslash needs escaping here, because IsPlainLiteral has already required
        // balanced parentheses and printable characters.
        for (char c : StringToAnsi(text)) {
            if (c == '\\')
                s += '\\'; // a lone backslash would escape the character after it
            s += c;
        }
        return s + ")";
    }
    AnsiString s = "<";
    for (Char c : text)
        s += Hex4(c);
    return s + ">";
}

} // namespace vgl
