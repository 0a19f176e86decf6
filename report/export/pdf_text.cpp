// The text writers of the PDF export: memo text as glyph runs of embedded TrueType fonts (one
// BT … ET block per laid-out line), rotated memos and memos with a negative gap through the
// memo's recorded text output, and the objects of each document font (font file, descriptor,
// ToUnicode map, CIDSystemInfo, CID font and Type0 font).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/shaped_text.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_runs.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/extended_bits.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_page_content.h"
#include "report/export/pdf_values.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/vector_canvas.h"
#include "report/model/memo_view.h"

namespace vgl {

namespace {

constexpr long double kPoints = 0.75L; // points per report pixel
const char* const kCRLF = "\r\n";
constexpr int kSpaceGlyph = 3;
constexpr int kClippedOption = 4;         // the recorded call clips to its rectangle
constexpr int kRightToLeftOption = 128;   // the recorded call reads right to left
constexpr std::size_t kBfCharBlock = 100; // entries a CMap allows in one bfchar block
constexpr long double kMaxUnderlineRows = 10000;
constexpr long double kMaxAdjustment = 1e9L;     // thousandths of an em
constexpr std::size_t kExactSumGlyphs = 1 << 20; // glyphs of a line summed at once for its clip
constexpr long double kUnderlineOffset = -0.12L, kUnderlineWidth = 0.08L;
constexpr long double kStrikeOffset = 0.28L, kStrikeWidth = 0.0565690849950502L;

AnsiString Fixed(long double v, int decimals) {
    return FloatToFixedAnsi(v, decimals);
}

AnsiString Trim3(long double v) {
    return FloatToTrimmedText(v, 3);
}

/// std::ceil of a long double without the two FPU control-word loads it compiles to (each stalls
/// the FPU): a value a double holds exactly below 2^52, as a memo's size nearly always is, is
/// rounded up in SSE registers.
long double CeilExtended(long double v) {
    const double d = static_cast<double>(v);
    if (static_cast<long double>(d) != v || !(std::fabs(d) < 0x1p52))
        return std::ceil(v);
    const double whole = static_cast<double>(static_cast<std::int64_t>(d)); // toward zero
    return whole < d ? whole + 1 : std::copysign(whole, d);                 // ceil(-0.5) is -0
}

/// Four upper-case hexadecimal digits per 16-bit unit, high byte first, appended to `hex`.
void AppendHex16(AnsiString& hex, StringView units) {
    // The two digits of every byte value, copied two at a time.
    static constexpr auto kPairs = [] {
        std::array<std::array<char, 2>, 256> pairs{};
        for (unsigned b = 0; b < 256; ++b)
            pairs[b] = {HexDigit(b >> 4), HexDigit(b)};
        return pairs;
    }();
    const std::size_t from = hex.size();
    hex.resize(from + units.size() * 4);
    char* out = hex.data() + from;
    for (Char u : units) {
        std::memcpy(out, kPairs[u >> 8].data(), 2);
        std::memcpy(out + 2, kPairs[u & 0xFF].data(), 2);
        out += 4;
    }
}

AnsiString Hex16(StringView units) {
    AnsiString hex;
    AppendHex16(hex, units);
    return hex;
}

/// The opening of a marked-content span whose actual text is `text` (in UTF-16BE): a text reader
/// takes it in place of the glyphs up to the matching "EMC". Its controls are left out, as from
/// the glyphs' own text (they take no room); the other characters that take no room stay, the
/// joiners of an emoji sequence among them.
AnsiString ActualTextSpan(StringView text) {
    AnsiString span = "/Span<</ActualText<FEFF";
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || IsControlCharacter(text[i])) {
            AppendHex16(span, text.substr(from, i - from));
            from = i + 1;
        }
    span += ">>>BDC\r\n";
    return span;
}

/// `text` with its characters in the opposite order (a surrogate pair stays one character).
String ReversedCharacters(StringView text) {
    String reversed(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t units = IsSurrogatePairAt(text, i) ? 2 : 1;
        text.copy(reversed.data() + (text.size() - i - units), units, i);
        i += units;
    }
    return reversed;
}

/// The font the memo's text is written in: the highlight's when an active highlight brings one.
const TFont& TextFont(const TfrxCustomMemoView& memo) {
    if (const TfrxHighlightCollection* highlights = memo.Highlights(); highlights && highlights->Count() > 0) {
        const TfrxHighlight* highlight = highlights->Items(0);
        if (highlight->Active() && highlight->ApplyFont() && highlight->Font())
            return *highlight->Font();
    }
    return memo.Font();
}

bool BoldSimulated(const TFont& font) {
    return font.GetStyle().Contains(fsBold) && PDFFontSimulationList().IsNeedsBold(font.GetName());
}

bool ItalicSimulated(const TFont& font) {
    return font.GetStyle().Contains(fsItalic) && PDFFontSimulationList().IsNeedsItalic(font.GetName());
}

/// The sum of the `n` advances at `widths`, each below 0 taken as 0: four at a time where SSE2 is
/// there (in 64-bit lanes: no sum of up to kExactSumGlyphs int advances leaves them).
std::int64_t PositiveSum(const int* widths, std::size_t n) {
    std::int64_t units = 0;
    std::size_t j = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; j + 4 <= n; j += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(widths + j));
        const __m128i kept = _mm_and_si128(w, _mm_cmpgt_epi32(w, zero)); // 0 for those below 1
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(kept, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(kept, zero));
    }
    units = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; j < n; ++j)
        units += widths[j] > 0 ? widths[j] : 0;
    return units;
}

/// The glyphs of a line that a clip from `clipLeft` to `clipRight` (points) shows.
struct TVisibleGlyphs {
    std::size_t From = 0, Count = 0; ///< the slice of the run's glyphs that is written
    long double X = 0;               ///< where the first written glyph starts
};

/// The glyphs of `run`, which starts at `x` and advances by each glyph's width at `fontSize`
/// plus `spacing`, up to each edge of the clip plus one: the glyphs wholly beyond an edge but the
/// nearest of them are left out. A run whose advances could go backwards is kept whole.
TVisibleGlyphs VisibleGlyphs(const TRemapedString& run, bool rtl, long double x, long double fontSize,
                             long double spacing, long double clipLeft, long double clipRight) {
    const std::size_t n = run.Data.size();
    TVisibleGlyphs v{0, n, x};
    if (run.CharWidth.size() != n || spacing < 0 || fontSize <= 0)
        return v;
    // Right-to-left runs hold their widths in reading order, their glyphs in drawing order.
    const auto advance = [&](std::size_t k) {
        const int w = run.CharWidth[rtl ? n - 1 - k : k];
        return (w > 0 ? w : 0) * fontSize / 1000 + spacing;
    };
    std::size_t k = 0;
    long double pos = x, previous = x;
    // No advance is below 0, so a glyph starting right of the left edge ends right of it: most
    // lines start inside their clip, and their first advance (a division) is not worked out.
    for (; k < n && pos <= clipLeft && pos + advance(k) <= clipLeft; ++k) {
        previous = pos;
        pos += advance(k);
    }
    if (k > 0) {
        v.From = k - 1;
        v.X = previous;
        pos = previous;
    }
    // The advances never go backwards, so when the end of the whole rest, with room to spare for
    // the rounding of the sums below, lies left of the right edge, every glyph left is written.
    // The widths are added as integers: most lines end well inside their clip.
    if (n - v.From <= kExactSumGlyphs) {
        const std::int64_t units = PositiveSum(run.CharWidth.data() + (rtl ? 0 : v.From), n - v.From);
        const long double rest = units * fontSize / 1000 + (n - v.From) * spacing;
        const long double slack = 1e-9L * (std::abs(pos) + rest + 1);
        if (pos + rest + slack < clipRight) {
            v.Count = n - v.From;
            return v;
        }
    }
    for (k = v.From; k < n; ++k) {
        if (pos >= clipRight)
            break;
        pos += advance(k);
    }
    v.Count = std::min(k + 1, n) - v.From;
    return v;
}

} // namespace

AnsiString GlyphHex(StringView glyphs) {
    return Hex16(glyphs);
}

AnsiString GlyphHexJustified(StringView glyphs, long double adjustment) {
    if (!std::isfinite(adjustment))
        throw EConvertError(FloatToStr(adjustment) + u" is not a finite word-space adjustment");
    // Beyond a million ems per space the text lies off any page; the bound keeps the numbers
    // within the integer range of the operands.
    adjustment = std::clamp(adjustment, -kMaxAdjustment, kMaxAdjustment);
    AnsiString s;
    s.reserve(glyphs.size() * 4);
    long double carry = 0;
    const long double whole = std::trunc(adjustment), part = Frac(adjustment);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        s += Hex16(glyphs.substr(i, 1));
        if (glyphs[i] != kSpaceGlyph)
            continue;
        // The fractions of the adjustment add up over the line instead of being lost per space.
        const long double number = whole + std::trunc(carry + part);
        carry = Frac(carry + part);
        if (number != 0)
            s += ">" + IntToAnsi(std::int64_t(number)) + "<";
    }
    return s;
}

namespace {

/// TJ arrays and " Ts" lines as they are written: numbers that move the pen, glyphs, rises.
class TGlyphShow {
public:
    TGlyphShow(AnsiString& out, long double fontSize) : FOut(out), FSize(fontSize) {}
    /// The glyphs after are lifted by `rise` (thousandths of the em).
    void Rise(int rise) {
        if (rise == FRise)
            return;
        Close();
        FRise = rise;
        FOut += Fixed(rise * FSize / 1000, 3) + " Ts\r\n";
    }
    /// A TJ number: the pen moves left by it.
    void Move(std::int64_t number) {
        if (number == 0)
            return;
        Open();
        if (FInHex) {
            FOut += '>';
            FInHex = false;
        }
        FOut += IntToAnsi(number);
    }
    void Show(StringView glyph) {
        Open();
        if (!FInHex) {
            FOut += '<';
            FInHex = true;
        }
        AppendHex16(FOut, glyph);
    }
    /// Ends the TJ array, so that other operators may follow.
    void Close() {
        if (FInHex)
            FOut += '>';
        if (FOpen)
            FOut += "] TJ\r\n";
        FOpen = FInHex = false;
    }
    /// Closes and lowers the glyphs after back onto the line.
    void End() {
        Close();
        if (FRise != 0)
            FOut += "0 Ts\r\n";
        FRise = 0;
    }

private:
    void Open() {
        if (!FOpen) {
            FOut += '[';
            FOpen = true;
        }
    }
    AnsiString& FOut;
    long double FSize;
    int FRise = 0;
    bool FOpen = false, FInHex = false;
};

/// The word-space adjustment a placed line is written with: its whole part and fraction, kept
/// within ±10⁹ thousandths of the em; EConvertError when not finite.
std::pair<long double, long double> AdjustmentParts(const long double* adjustment) {
    if (!adjustment)
        return {0, 0};
    if (!std::isfinite(*adjustment))
        throw EConvertError(FloatToStr(*adjustment) + u" is not a finite word-space adjustment");
    const long double a = std::clamp(*adjustment, -kMaxAdjustment, kMaxAdjustment);
    return {std::trunc(a), Frac(a)};
}

} // namespace

AnsiString PlacedGlyphs(const TfrxExportFont& font, StringView glyphs, std::span<const TGlyphPlace> places,
                        long double fontSize, const long double* adjustment) {
    const std::size_t n = std::min(glyphs.size(), places.size());
    const auto [whole, part] = AdjustmentParts(adjustment);
    long double carry = 0;
    AnsiString s;
    s.reserve(n * 8 + 16);
    TGlyphShow show(s, fontSize);
    // Thousandths of the em: where the glyphs' widths have moved the pen, and where shaping has.
    std::int64_t written = 0, pen = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const TGlyphPlace& place = places[k];
        show.Rise(place.YOffset);
        const std::int64_t target = pen + place.XOffset;
        show.Move(written - target);
        written = target;
        show.Show(glyphs.substr(k, 1));
        written += font.UsedWidth(glyphs[k]);
        pen += place.Advance;
        if (adjustment && glyphs[k] == kSpaceGlyph) {
            // As GlyphHexJustified: the fractions add up over the line.
            const std::int64_t number = std::int64_t(whole + std::trunc(carry + part));
            carry = Frac(carry + part);
            show.Move(number);
            written -= number;
            pen -= number;
        }
    }
    show.Move(written - pen);
    show.End();
    return s;
}

AnsiString PlacedGlyphsAsText(const TfrxExportFont& font, StringView glyphs, std::span<const TGlyphPlace> places,
                              long double fontSize, const long double* adjustment, StringView text) {
    const std::size_t n = std::min(glyphs.size(), places.size());
    // The glyphs on the line where the pen is that move it: from the first to the last of them.
    const auto onLine = [&](std::size_t k) {
        return places[k].XOffset == 0 && places[k].YOffset == 0 && places[k].Advance > 0;
    };
    std::size_t first = 0, last = n;
    while (first < n && !onLine(first))
        ++first;
    while (last > first && !onLine(last - 1))
        --last;
    if (first == n || (first == 0 && last == n))
        return ActualTextSpan(text) + PlacedGlyphs(font, glyphs, places, fontSize, adjustment) + "EMC\r\n";
    // Where shaping puts each glyph's pen, and the pen after the last, with the word spacing
    // after each space glyph as PlacedGlyphs adds it.
    const auto [whole, part] = AdjustmentParts(adjustment);
    long double carry = 0;
    std::vector<std::int64_t> pens(n + 1);
    std::int64_t pen = 0;
    for (std::size_t k = 0; k < n; ++k) {
        pens[k] = pen;
        pen += places[k].Advance;
        if (adjustment && glyphs[k] == kSpaceGlyph) {
            pen -= std::int64_t(whole + std::trunc(carry + part));
            carry = Frac(carry + part);
        }
    }
    pens[n] = pen;
    AnsiString s = ActualTextSpan(text);
    s.reserve(s.size() + n * 8 + 64);
    TGlyphShow show(s, fontSize);
    std::int64_t written = 0; // where the glyphs' widths have moved the pen
    const auto put = [&](std::size_t k) {
        show.Rise(places[k].YOffset);
        const std::int64_t target = pens[k] + places[k].XOffset;
        show.Move(written - target);
        show.Show(glyphs.substr(k, 1));
        written = target + font.UsedWidth(glyphs[k]);
    };
    for (std::size_t k = first; k < last; ++k)
        put(k);
    show.Close();
    s += "EMC\r\n/Span<</ActualText<FEFF>>>BDC\r\n";
    for (std::size_t k = 0; k < n; ++k)
        if (k < first || k >= last)
            put(k);
    show.Close();
    s += "EMC\r\n";
    show.Move(written - pens[n]);
    show.End();
    return s;
}

RawByteString ToUnicodeCMap(const TfrxExportFont& font, const AnsiString& fontName) {
    AnsiString cmapName = fontName;
    std::replace(cmapName.begin(), cmapName.end(), ',', '+');
    RawByteString s;
    auto line = [&s](const AnsiString& text) { s += text + kCRLF; };
    for (const char* text : {"/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap", "/CIDSystemInfo",
                             "<< /Registry (Adobe)", "/Ordering (UCS)", "/Supplement 0", ">> def"})
        line(text);
    line("/CMapName /" + cmapName + " def");
    line("/CMapType 2 def");
    line("1 begincodespacerange");
    line("<0000> <FFFF>");
    line("endcodespacerange");
    // Each used glyph maps to the whole text of its cluster (a ligature to all its characters);
    // a glyph that stands for no text of its own gets no entry. Glyph 0 stands for every character
    // the font lacks, so it maps to the replacement character and never to one of them.
    static const String replacement(1, u'\uFFFD');
    std::vector<AnsiString> entries;
    const std::size_t count = std::min(font.UsedAlphabet.size(), font.UsedAlphabetUnicode.size());
    for (std::size_t i = 0; i < count; ++i) {
        const String& text = font.UsedAlphabet[i] == 0 ? replacement : font.UsedAlphabetUnicode[i];
        if (text.empty())
            continue;
        const String glyph(1, Char(font.UsedAlphabet[i]));
        entries.push_back("<" + Hex16(glyph) + "> <" + Hex16(text) + ">");
    }
    for (std::size_t from = 0; from < entries.size(); from += kBfCharBlock) {
        const std::size_t to = std::min(entries.size(), from + kBfCharBlock);
        line(IntToAnsi(std::int64_t(to - from)) + " beginbfchar");
        for (std::size_t i = from; i < to; ++i)
            line(entries[i]);
        line("endbfchar");
    }
    for (const char* text : {"endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"})
        line(text);
    return s;
}

long double TfrxPDFExport::WriteMemo(TfrxCustomMemoView& memo, bool formFlag, int selectedLine) {
    const bool rotated = memo.ReducedAngle() != 0;
    if (formFlag) {
        // The box of an appearance does not turn: a rotated memo keeps its text on the page.
        if (rotated) {
            PutRawLine(*OutStream, "/Tx BMC");
            PutRawLine(*OutStream, "EMC");
            return 0;
        }
        return WriteMemoLines(memo, true, selectedLine);
    }
    const bool field = IsInteractiveField(memo);
    if (field)
        WriteTextField(memo);
    WriteFill(memo);
    // The text is written once: an interactive memo's text is its field's appearance (a rotated
    // one's stays on the page).
    if (rotated || (!field && std::min(memo.GapX(), memo.GapY()) < 0))
        WriteVectorText(memo);
    else
        WriteMemoLines(memo, false, selectedLine);
    // A frame without lines or shadow writes nothing.
    if (const TfrxFrame& frame = *memo.Frame(); frame.DropShadow() || !frame.Typ().Empty())
        WriteFrame(frame, ObjectRect(memo));
    return 0;
}

namespace {

/// Whether every line of the memo's text is drawn character by character (text_clusters.h): its
/// glyphs then stand where their widths put them, which the deferred formatting writes.
bool DrawnCharacterByCharacter(const TfrxCustomMemoView& memo) {
    const TfrxWideStrings& lines = memo.Memo();
    for (int i = 0; i < lines.Count(); ++i)
        if (!IsCharacterByCharacterText(lines.Line(i), memo.RTLReading()))
            return false;
    return true;
}

} // namespace

long double TfrxPDFExport::WriteMemoLines(TfrxCustomMemoView& memo, bool formFlag, int selectedLine) {
    TStream& out = *OutStream;
    using namespace std::string_view_literals;
    constexpr std::string_view crlf = "\r\n";
    const TfrxFrame& frame = *memo.Frame();
    // The box less the shadow, worked out where it is used from the memo's numbers (stored long
    // before): kept for the whole memo, each would be spilled through the FPU.
    const auto shadow = [&frame]() -> long double { return frame.DropShadow() ? frame.ShadowWidth() : 0; };
    const auto boxWidth = [&]() -> long double { return memo.Width() - shadow(); };
    const auto boxHeight = [&]() -> long double { return memo.Height() - shadow(); };
    // Page content is placed by the page geometry; an appearance stream has its origin at the
    // bottom left of the memo's box.
    const auto pageX = [this, formFlag](long double x) { return formFlag ? x * kPoints : x * kPoints + FMarginLeft; };
    const auto pageY = [this, formFlag, &boxHeight](long double y) {
        return formFlag ? (boxHeight() - y) * kPoints : FHeight - FMarginTop - y * kPoints;
    };

    // The memo's operators are put together in one chunk and written at once (a long text in
    // pieces of about kMemoChunk bytes).
    AnsiString& chunk = FTextChunk;
    constexpr std::size_t kMemoChunk = 16384;
    const TFont& font = TextFont(memo);
    const TFontStyles style = font.GetStyle();
    const bool bold = BoldSimulated(font), italic = ItalicSimulated(font);
    // A plain memo on a page whose stream is compressed beside the writer leaves its text to be
    // formatted there: its clip, and for each line the place and the glyphs. Anything else about
    // it (rules, spacing, simulated styles, justified or selected lines, a clip no number can
    // write) is written here.
    TPageContentStream* const deferrable =
        !formFlag && OutStream.get() == FDeferredContent && selectedLine < 0 && !memo.Underlines() &&
                memo.CharSpacing() == 0 && memo.HAlign() != haBlock && !bold && !italic &&
                !style.Contains(fsUnderline) && !style.Contains(fsStrikeOut) && DrawnCharacterByCharacter(memo)
            ? FDeferredContent
            : nullptr;
    // Such a memo's clip is made where the stream keeps it (the frame rectangle returned into
    // it): copied there, its numbers would go through the FPU once more.
    TfrxRect* const kept = deferrable ? &deferrable->BeginMemoText() : nullptr;
    if (kept)
        ::new (kept) TfrxRect(ObjectRectWithFrame(memo, false));
    TPageContentStream* const deferred = kept && std::isfinite(kept->Left) && std::isfinite(kept->Bottom) &&
                                                 std::isfinite(kept->Right - kept->Left) &&
                                                 std::isfinite(kept->Top - kept->Bottom)
                                             ? deferrable
                                             : nullptr;
    // The clip of a memo written here, made where it is kept as well.
    struct TOwnClip {
        TfrxRect Rect;
        TOwnClip(const TfrxPDFExport& pdf, const TfrxView& view, bool form)
            : Rect(form ? TfrxRect{} : pdf.ObjectRectWithFrame(view, false)) {}
        explicit TOwnClip(const TfrxRect& rect) : Rect(rect) {}
    };
    std::optional<TOwnClip> own;
    if (kept && !deferred) {
        own.emplace(*kept);
        deferrable->DropMemoText();
    } else if (!deferred) {
        own.emplace(*this, memo, formFlag);
    }
    const TfrxRect& frameRect = deferred ? *kept : own->Rect;
    if (formFlag) {
        chunk.assign("/Tx BMC\r\n"sv);
    } else if (deferred) {
        chunk.clear();
    } else {
        // The clip to the memo's box.
        chunk.assign("q\r\n"sv);
        AppendRectText(chunk, frameRect, 3);
        chunk += " re\r\nW\r\nn\r\n"sv;
    }

    const int size = font.GetSize();
    // The memo stays where it is while its text is written: a placed memo's place is read where
    // it is kept, not copied through the FPU.
    std::optional<std::pair<long double, long double>> unplaced;
    const bool placed = &memo == FPlacedView;
    if (!placed)
        unplaced = UnplacedAbsPlace(memo);
    const long double& absLeft = placed ? FPlacedLeft : unplaced->first;
    const long double& absTop = placed ? FPlacedTop : unplaced->second;
    // The layout box in device units: rounded half to even and kept within the drawing range.
    const TfrxFrameTypes sides = frame.Typ();
    const auto inset = [&](TfrxFrameType side) {
        if (!sides.Contains(side))
            return 0;
        return DeviceInt(side == ftLeft || side == ftTop ? (frame.Width() - 1) / 2 : frame.Width() / 2);
    };
    const int gapX = DeviceInt(memo.GapX());
    const auto deviceBox = [&] {
        const int left = DeviceInt(absLeft), top = DeviceInt(absTop);
        const int right = left + DeviceInt(CeilExtended(memo.Width()));
        const int bottom = top + DeviceInt(CeilExtended(memo.Height()));
        const int gapY = DeviceInt(memo.GapY());
        return TRect{left + inset(ftLeft) + gapX, top + inset(ftTop) + gapY, right - inset(ftRight) - gapX + 1,
                     bottom - inset(ftBottom) - gapY + 1};
    };
    // Its sides move by the same whole number wherever the memo is (no sum leaves the int range),
    // so its width is worked out alone: the whole box is needed only by the layout object. A
    // place, height or gap that no device unit stands for (NaN) raises here all the same.
    const int boxDeviceWidth = DeviceInt(CeilExtended(memo.Width())) - inset(ftRight) - gapX + 1 - inset(ftLeft) - gapX;
    if (std::isnan(absLeft + absTop + memo.Height() + memo.GapY() + frame.Width()))
        deviceBox();

    // The memo's layout object (its report's). A text laid out before in the same font and box
    // is not laid out again, and the object is left alone; otherwise it is held for the whole
    // layout and output, and let go on every path. The writer keeps no state of its own between
    // exports, so exports on other threads lay out their memos at the same time.
    TfrxDrawText& dt = MemoLayoutObject(memo);
    const TMemoLayoutContext context = MemoLayoutContext(memo, dt, boxDeviceWidth, size);
    TMemoLayoutLookup lookup;
    const TMemoLayout* layout = FindMemoLayout(memo, context, font.Data(), lookup);
    std::optional<TfrxDrawTextLock> layoutLock;
    // Its measuring canvas is held for the whole memo as well, instead of by each layout call.
    std::optional<TfrxDrawTextCanvasLock> canvasLock;
    if (!layout) {
        // A line that the rule of a memo before, set up the same way, keeps whole is taken as
        // it is, without the object.
        if (const TWholeLineSetup* setup = WholeLineSetup(dt, context, font.Data());
            setup && memo.Memo().Count() == 1 && setup->Rule.Keeps(memo.Memo().Line(0), memo.FirstParaBreak()))
            layout = LayOutMemo(memo, nullptr, context, font.Data(), lookup, setup);
    }
    if (!layout) {
        layoutLock.emplace(dt);
        canvasLock.emplace(dt);
        dt.SetFont(font);
        dt.SetOptions(memo.WordWrap(), memo.AllowHTMLTags(), memo.RTLReading(), memo.WordBreak(), memo.Clipped(),
                      memo.Wysiwyg(), memo.ReducedAngle());
        dt.SetGaps(memo.ParagraphGap(), memo.CharSpacing(), memo.LineSpacing());
        dt.SetUseDefaultCharset(memo.UseDefaultCharset());
        dt.SetUseMonoFont(memo.DrawAsMask());
        const TRect rect = deviceBox();
        dt.SetDimensions(1, 1, 1, rect, rect);
        layout = LayOutMemo(memo, &dt, context, font.Data(), lookup);
    }
    const long double lineHeight = layout ? layout->LineHeight : dt.LineHeight();
    // The line spacing, the character spacing in points and the reach of a line beyond the clip
    // are read or worked out where they are used: kept for the whole memo, each would be stored.
    const auto lineSpacing = [&memo]() -> long double { return memo.LineSpacing(); };
    const auto charSpacing = [&memo]() -> long double { return memo.CharSpacing() * kPoints; };
    const auto reach = [size]() -> long double { return 2 * std::max<long double>(std::abs(size), 1); };

    // Ruled lines under the text area (on the page only, never in an appearance); a line
    // height of 0 or less has no rows, and a height so small that the rows would flood the page
    // is refused.
    if (!formFlag && memo.Underlines() && lineHeight > 0) {
        const long double rows = std::trunc(boxHeight() / lineHeight);
        if (rows > kMaxUnderlineRows)
            throw EInvalidOperation(u"The memo " + memo.Name() + u" has too many underline rows (line height " +
                                    FloatToStr(lineHeight) + u")");
        for (long double k = 1; k <= rows; ++k) {
            const AnsiString y = Fixed(pageY(absTop + memo.GapY() + 1 + k * lineHeight - lineSpacing()), 2);
            chunk += ColorText(frame.Color(), FColorCache) + " RG" + kCRLF + Fixed(frame.Width() * kPoints, 2) + " w" +
                     kCRLF + stLeft() + " " + y + " m" + kCRLF + stRight() + " " + y + " l" + kCRLF + "S" + kCRLF;
            if (chunk.size() >= kMemoChunk) {
                PutRaw(out, chunk);
                chunk.clear();
            }
        }
    }

    const TfrxWideStrings& laidOut = dt.Text();
    const int n = layout ? int(layout->Lines.size()) : laidOut.Count();
    // Only what the memo's rectangle shows is written: a line wholly above or below it is left
    // out before its glyphs are looked up, and a line running out of it sideways keeps the glyphs
    // up to each edge plus one, so the output stays in proportion to the box, not to the text.
    // The page's clip is the frame rectangle itself, not a copy (which would go through the FPU).
    // An appearance's clip is its box, made only for one (an empty rectangle is four stores).
    std::optional<TfrxRect> formClip;
    if (formFlag)
        formClip = MakeFrxRect(0, memo.Height() * kPoints, memo.Width() * kPoints, 0);
    const TfrxRect& clip = formFlag ? *formClip : frameRect;
    // Its edges are taken from the clip where they are compared, not kept (and spilled).
    // Where a line's text lies in the box (the height of its baseline less the font's descent).
    const auto lineBoxY = [&](int i) -> long double {
        const long double baseY = (formFlag ? 0 : absTop) + memo.GapY() - size * 0.1L;
        switch (memo.VAlign()) {
        case vaTop:
            return baseY + (i + 1) * lineHeight - lineSpacing();
        case vaBottom:
            return baseY + ((boxHeight() - 2 * memo.GapY()) - lineSpacing()) - (n - i - 1) * lineHeight;
        case vaCenter:
            return baseY + ((boxHeight() - 2 * memo.GapY()) - n * lineHeight) / 2 + (i + 1) * lineHeight -
                   lineSpacing();
        }
        return baseY;
    };
    // An interactive memo's text is left out of the page: its field's appearance shows it.
    if (n > 0 && (formFlag || !IsInteractiveField(memo))) {
        const bool ownFlags = memo.Memo().Count() != n;
        TfrxPDFFont& pdfFont = MemoPDFFont(font);
        if (const long double spacing = charSpacing(); spacing != 0) {
            AppendFixedAnsi(chunk, spacing, 2);
            chunk += " Tc\r\n"sv;
        }
        if (layoutLock)
            dt.SetGaps(0, memo.CharSpacing(), memo.LineSpacing());

        for (int i = 0; i < n; ++i) {
            const String& text = layout ? layout->Lines[std::size_t(i)] : laidOut.Line(i);
            const int flags = !ownFlags ? (i == 0 ? pfFirstLine : 0) | pfLastLine
                              : layout  ? layout->Flags[std::size_t(i)]
                                        : dt.ParagraphFlags(i);
            const long double indent = (flags & pfFirstLine) ? memo.ParagraphGap() : 0;
            // The numbers of a line are chosen, each stored once if at all, not set and changed.
            const long double shift = memo.HAlign() == haCenter  ? charSpacing() / 2
                                      : memo.HAlign() == haRight ? charSpacing()
                                                                 : 0;
            const long double y = pageY(lineBoxY(i));
            if (text.empty())
                continue;
            if (i != selectedLine &&
                (y + reach() < std::min(clip.Top, clip.Bottom) || y - reach() > std::max(clip.Top, clip.Bottom)))
                continue;
            const TRemapedString* remapped = &pdfFont.SoftRemapString(text, memo.RTLReading(), false, true);
            // A line with characters of fallback faces is written in pieces of one font each, and
            // so is right-to-left text whose glyphs do not read back as it by themselves.
            if (remapped->NeedsFallback || ReadsBackOnlyInPieces(pdfFont, *remapped, text)) [[unlikely]]
                remapped = &RemapLinePieces(pdfFont, font, text, memo.RTLReading());
            const TRemapedString& run = *remapped;
            const bool pieces = run.NeedsFallback;
            StringView glyphs = run.Data; // what the memo's rectangle shows of them
            const long double available = boxWidth() - 2 * memo.GapX() - indent;
            const bool justified = memo.HAlign() == haBlock && !(flags & pfLastLine) && run.SpacesCount > 0;
            // A justified line's word spacing is worked out where it is written.
            // The line's width is worked out only where it is used (its two divisions are slow):
            // a left-aligned line without rules needs none.
            const auto lineWidth = [&]() -> long double {
                return justified ? available : static_cast<long double>(size) * run.Width / kPoints / 1000;
            };

            // In an appearance the text keeps its place in the memo's box, less how far the
            // field's rectangle starts right of the box.
            const long double baseX = formFlag ? memo.GapX() - FFieldInsetX + indent : absLeft + memo.GapX() + indent;
            long double x = baseX;
            switch (memo.HAlign()) {
            case haLeft:
                break;
            case haRight:
                x = baseX + available - lineWidth();
                break;
            case haCenter:
                x = baseX + (available - lineWidth()) / 2;
                break;
            case haBlock:
                if (memo.RTLReading())
                    x = baseX + available - lineWidth();
                break;
            }
            x = pageX(x) - (long double)(text.size() - 1) * shift;
            long double textX = x;
            const bool placed = !run.Places.empty();
            // (A line written in a span keeps its glyphs whole: the span's text is the line's.)
            if (!justified && !pieces && !placed && run.ReadsAsText) {
                const TVisibleGlyphs visible =
                    VisibleGlyphs(run, memo.RTLReading(), x, pdfFont.FSize, shift != 0 ? shift : charSpacing(),
                                  std::min(clip.Left, clip.Right), std::max(clip.Left, clip.Right));
                if (visible.Count != run.Data.size()) {
                    glyphs = glyphs.substr(visible.From, visible.Count);
                    textX = visible.X;
                }
            }

            if (i == selectedLine) {
                const long double bottomY = y - 0.2L * size;
                const TfrxRect bar =
                    MakeFrxRect(x, bottomY + lineHeight * kPoints, x + memo.Width() * kPoints, bottomY);
                chunk += AnsiString("q") + kCRLF + ColorText(clHighlight, FColorCache) + " rg" + kCRLF +
                         RectText(bar, 3) + " re" + kCRLF + "f" + kCRLF + "Q" + kCRLF;
            }

            // The line's text object is put together first and written at once.
            // Its start (font, size, dash and colour) is that of the line before in most memos.
            const TColor color = i == selectedLine ? clHighlightText : pdfFont.FColor;
            const TColor rgb = ColorToRGB(color);
            if (FLineStart.empty() || rgb != FLineStartColor || pdfFont.FSize != FLineStartSize ||
                std::signbit(pdfFont.FSize) != std::signbit(FLineStartSize) ||
                !SameBytes(pdfFont.FFontName, FLineStartFont)) {
                ++FLineStartVersion;
                FLineStartColor = rgb;
                FLineStartSize = pdfFont.FSize;
                FLineStartFont = pdfFont.FFontName;
                FLineStart.assign("BT\r\n"sv);
                FLineStart += pdfFont.FFontName;
                FLineStart += ' ';
                FLineStart += Fixed(pdfFont.FSize, 3);
                FLineStart += " Tf\r\n[] 0 d\r\n"sv;
                FLineStart += ColorText(color, FColorCache);
                FLineStart += " rg\r\n"sv;
            }
            if (deferred) {
                // A place no number can write raises here, as it does when written at once.
                if (!std::isfinite(textX) || !std::isfinite(y)) {
                    FloatToFixedAnsi(textX, 2);
                    FloatToFixedAnsi(y, 2);
                }
                if (pieces) [[unlikely]] {
                    // The line's text object starts in its first piece's font; the next line
                    // makes its start anew.
                    const TfrxPDFFont* current = FLinePieces.front().Font;
                    bool emboldened = false;
                    const auto span = [](const TLinePiece& piece) {
                        return piece.ActualText.empty() ? AnsiString() : ActualTextSpan(piece.ActualText);
                    };
                    deferred->AddMemoLine((current == &pdfFont ? FLineStart : FLineStart + FontSwitch(*current)) +
                                              EmboldenSwitch(emboldened, FLinePieces.front()) +
                                              span(FLinePieces.front()),
                                          ++FLineStartVersion, textX, y, FLinePieces.front().Glyphs);
                    if (!FLinePieces.front().ActualText.empty())
                        deferred->CloseMarkedContent();
                    for (std::size_t k = 1; k < FLinePieces.size(); ++k) {
                        const TLinePiece& piece = FLinePieces[k];
                        deferred->AddMemoLinePiece((piece.Font == current ? AnsiString() : FontSwitch(*piece.Font)) +
                                                       EmboldenSwitch(emboldened, piece) + span(piece),
                                                   piece.Glyphs);
                        if (!piece.ActualText.empty())
                            deferred->CloseMarkedContent();
                        current = piece.Font;
                    }
                    // The next line starts filling only: the mode ends with the text object's
                    // last (empty) piece.
                    if (emboldened)
                        deferred->AddMemoLinePiece("0 Tr\r\n", StringView());
                    FLineStart.clear();
                    continue;
                }
                if (!run.ReadsAsText) [[unlikely]] {
                    // Its glyphs read as its text in a span (the next line makes its start anew).
                    deferred->AddMemoLine(FLineStart + ActualTextSpan(text), ++FLineStartVersion, textX, y, glyphs);
                    deferred->CloseMarkedContent();
                    FLineStart.clear();
                    continue;
                }
                deferred->AddMemoLine(FLineStart, FLineStartVersion, textX, y, glyphs);
                continue;
            }
            chunk += FLineStart;
            if (shift != 0) {
                AppendFixedAnsi(chunk, shift, 2);
                chunk += " Tc\r\n"sv;
            }
            AppendFixedAnsi(chunk, textX, 2);
            chunk += ' ';
            AppendFixedAnsi(chunk, y, 2);
            chunk += " Td\r\n"sv;
            if (italic) {
                chunk += ItalicSimulation() + " " + Trim3(textX) + " " + Trim3(y) + " Tm";
                chunk += crlf;
            }
            if (bold) {
                chunk += BoldSimulation(pdfFont.FSize, pdfFont.FColor);
                chunk += crlf;
            }
            if (pieces) [[unlikely]] {
                const long double adjustment =
                    justified ? pdfFont.SpaceAdjustment(run, available * kPoints, size) : 0.0L;
                AppendLinePieces(chunk, pdfFont, justified ? &adjustment : nullptr);
                chunk += "ET\r\n"sv;
            } else if (placed) [[unlikely]] {
                const long double adjustment =
                    justified ? pdfFont.SpaceAdjustment(run, available * kPoints, size) : 0.0L;
                // Glyphs moved back over their letters or lifted off the line read as the line's
                // text through a span (right-to-left text is left to the reader's own order).
                if (!HasRightToLeft(text))
                    chunk += PlacedGlyphsAsText(pdfFont, run.Data, run.Places, pdfFont.FSize,
                                                justified ? &adjustment : nullptr, text);
                else
                    chunk +=
                        PlacedGlyphs(pdfFont, run.Data, run.Places, pdfFont.FSize, justified ? &adjustment : nullptr);
                chunk += "ET\r\n"sv;
            } else {
                // Glyphs that do not read back as the line by themselves (one first used for
                // another text) read as it through a span.
                if (!run.ReadsAsText) [[unlikely]]
                    chunk += ActualTextSpan(text);
                if (justified) {
                    chunk += "[<"sv;
                    chunk += GlyphHexJustified(run.Data, pdfFont.SpaceAdjustment(run, available * kPoints, size));
                    chunk += ">] TJ\r\n"sv;
                } else {
                    chunk += '<';
                    AppendHex16(chunk, glyphs);
                    chunk += "> Tj\r\n"sv;
                }
                if (!run.ReadsAsText) [[unlikely]]
                    chunk += "EMC\r\n"sv;
                chunk += "ET\r\n"sv;
            }
            if (bold) {
                chunk += "0 Tr"sv;
                chunk += crlf;
            }

            // The rules' offsets are worked out where they are used: kept for the whole memo, they
            // would be spilled through the FPU for every memo, ruled or not.
            const long double lineEnd =
                style.Contains(fsUnderline) || style.Contains(fsStrikeOut) ? lineWidth() * kPoints + x : 0;
            if (style.Contains(fsUnderline)) {
                const long double underlineOffset = size * kUnderlineOffset;
                chunk += "[] 0 d\r\n"sv;
                chunk += ColorText(pdfFont.FColor, FColorCache) + " RG" + kCRLF;
                chunk += Fixed(size * kUnderlineWidth, 2) + " w" + kCRLF;
                chunk += MoveToLine(x, y + underlineOffset) + LineToLine(lineEnd, y + underlineOffset);
                chunk += "S\r\n"sv;
            }
            if (style.Contains(fsStrikeOut)) {
                const long double strikeOffset = size * kStrikeOffset;
                chunk += ColorText(pdfFont.FColor, FColorCache) + " RG" + kCRLF + Fixed(size * kStrikeWidth, 2) + " w" +
                         kCRLF + MoveToLine(x, y + strikeOffset) + LineToLine(lineEnd, y + strikeOffset) + "S" + kCRLF;
            }
            if (chunk.size() >= kMemoChunk) {
                PutRaw(out, chunk);
                chunk.clear();
            }
        }
    }
    if (deferred)
        return 0;
    chunk += formFlag ? "EMC\r\n"sv : "Q\r\n"sv;
    PutRaw(out, chunk);
    // An appearance's first line lies this far below the top of its box (points).
    return formFlag && n > 0 ? (lineBoxY(0) - lineHeight) * kPoints : 0;
}

TfrxPDFExport::TMemoLayoutContext TfrxPDFExport::MemoLayoutContext(const TfrxCustomMemoView& memo,
                                                                   const TfrxDrawText& dt, int boxWidth, int fontSize) {
    return {fontSize,
            boxWidth,
            memo.ReducedAngle(),
            dt.DefPPI(),
            dt.ScrPPI(),
            memo.ParagraphGap(),
            memo.CharSpacing(),
            memo.LineSpacing(),
            unsigned(memo.WordWrap()) | unsigned(memo.AllowHTMLTags()) << 1 | unsigned(memo.RTLReading()) << 2 |
                unsigned(memo.WordBreak()) << 3 | unsigned(memo.Clipped()) << 4 | unsigned(memo.Wysiwyg()) << 5 |
                unsigned(memo.UseDefaultCharset()) << 6 | unsigned(memo.DrawAsMask()) << 7 |
                unsigned(memo.FirstParaBreak()) << 8 | unsigned(memo.LastParaBreak()) << 9};
}

namespace {

constexpr std::size_t kMaxLaidOutText = 256, kLayoutSeenSlots = 4096, kMaxLayouts = 4096;
constexpr std::size_t kLayoutFiledBits = 1 << 16; // 8 KiB: a map of at most kMaxLayouts texts sets few

/// The bit of FMemoLayoutsFiled for a text's hash.
std::size_t FiledBit(std::uint64_t hash) {
    return std::size_t(hash >> 7) % kLayoutFiledBits;
}

/// The memo's text when it is one line short enough to have its layout remembered.
const String* OneLineText(const TfrxCustomMemoView& memo) {
    if (memo.Memo().Count() != 1)
        return nullptr;
    const String& text = memo.Memo().Line(0);
    return text.size() > kMaxLaidOutText ? nullptr : &text;
}

} // namespace

// Asked for every memo (of its layout and of its document font): made in place.
[[gnu::always_inline]] inline bool TfrxPDFExport::SameFontData(const TFontData& a, const TFontData& b) {
    return SameUnits(a.Name, b.Name) && a.Height == b.Height && a.PixelsPerInch == b.PixelsPerInch &&
           a.Style == b.Style && a.Charset == b.Charset && a.Color == b.Color && a.Orientation == b.Orientation;
}

const TfrxPDFExport::TMemoLayout* TfrxPDFExport::FindMemoLayout(const TfrxCustomMemoView& memo,
                                                                const TMemoLayoutContext& context,
                                                                const TFontData& font, TMemoLayoutLookup& lookup) {
    const String* const text = OneLineText(memo);
    if (!text || FMemoLayouts.empty())
        return nullptr;
    if (FMemoLayoutsSeen.empty())
        FMemoLayoutsSeen.resize(kLayoutSeenSlots);
    lookup.Hashed = true;
    lookup.TextHash = TTextHash{}(*text);
    const std::uint64_t hash = std::uint64_t(lookup.TextHash) | 1;
    TMemoLayoutSlot& slot = FMemoLayoutsSeen[(hash >> 7) % kLayoutSeenSlots];
    const auto fits = [&](const TMemoLayout& kept) { return kept.Context == context && SameFontData(kept.Font, font); };
    if (slot.Hash == hash && slot.Kept && SameUnits(slot.Kept->first, *text) && fits(slot.Kept->second))
        return &slot.Kept->second;
    // The slot may have been taken by other texts since this one was kept: the map still has it,
    // unless no text of the text's bit was put there.
    if (const std::size_t bit = FiledBit(hash); !(FMemoLayoutsFiled[bit / 64] >> (bit % 64) & 1))
        return nullptr;
    const auto it = FMemoLayouts.find(THashedText{*text, lookup.TextHash});
    if (it == FMemoLayouts.end())
        return nullptr;
    lookup.Entry = &*it;
    if (!fits(it->second))
        return nullptr;
    slot = {hash, &*it};
    return &it->second;
}

const TfrxPDFExport::TWholeLineSetup* TfrxPDFExport::WholeLineSetup(TfrxDrawText& dt, const TMemoLayoutContext& context,
                                                                    const TFontData& font) {
    for (const TWholeLineSetup& setup : FWholeLineSetups) {
        if (setup.Layout != &dt || !(setup.Context == context) || !SameFontData(setup.Font, font))
            continue;
        if (setup.Generation != FontRegistryGeneration())
            return nullptr;
        // The line height is the font's height only while the object measures lines so (a flag
        // read without the object's lock).
        return dt.UseOldLineHeight() ? &setup : nullptr;
    }
    return nullptr;
}

const TfrxPDFExport::TMemoLayout* TfrxPDFExport::LayOutMemo(const TfrxCustomMemoView& memo, TfrxDrawText* dt,
                                                            const TMemoLayoutContext& context, const TFontData& font,
                                                            const TMemoLayoutLookup& lookup,
                                                            const TWholeLineSetup* setup) {
    // One source line that the layout would leave as it is (most values of a list) is taken as
    // its one output line without the layout pass; the layout object keeps what it holds. The
    // object's rule for it is kept for the next memo set up the same way.
    if (dt && context.Angle == 0 && dt->UseOldLineHeight() && !WholeLineSetup(*dt, context, font)) {
        TWholeLineSetup& taken = FWholeLineSetups[FWholeLineSetupsNext];
        FWholeLineSetupsNext = (FWholeLineSetupsNext + 1) % FWholeLineSetups.size();
        taken.Layout = nullptr; // while it is being taken
        taken.Generation = FontRegistryGeneration();
        taken.Rule = dt->WholeLineRule();
        taken.LineHeight = dt->LineHeight();
        taken.Context = context;
        taken.Font = font;
        taken.Layout = dt;
    }
    const TfrxWideStrings& source = memo.Memo();
    const String* const line = source.Count() == 1 ? &source.Line(0) : nullptr;
    TMemoLayout* whole = nullptr;
    if (line && (!dt || dt->KeepsLineWhole(*line, memo.FirstParaBreak()))) {
        whole = &FWholeLine;
        whole->LineHeight = dt ? dt->LineHeight() : setup->LineHeight;
        whole->Lines.resize(1);
        whole->Lines[0] = line->empty() ? StringView(u" ") : StringView(*line);
        whole->Flags.assign(1, (memo.FirstParaBreak() ? 0 : pfFirstLine) | (memo.LastParaBreak() ? 0 : pfLastLine));
    } else {
        dt->SetText(source, memo.FirstParaBreak());
        dt->SetParaBreaks(memo.FirstParaBreak(), memo.LastParaBreak());
    }
    const String* const text = line && line->size() <= kMaxLaidOutText ? line : nullptr; // OneLineText
    if (!text)
        return whole;
    if (FMemoLayoutsSeen.empty())
        FMemoLayoutsSeen.resize(kLayoutSeenSlots);
    const std::size_t textHash = lookup.Hashed ? lookup.TextHash : TTextHash{}(*text);
    const std::uint64_t hash = std::uint64_t(textHash) | 1;
    TMemoLayoutSlot& slot = FMemoLayoutsSeen[(hash >> 7) % kLayoutSeenSlots];
    // FindMemoLayout looked in the map unless it was empty.
    std::pair<const String, TMemoLayout>* entry = lookup.Entry;
    if (!entry && slot.Hash != hash) {
        // Met for the first time (as far as the slot knows): not kept.
        slot = {hash, nullptr};
        return whole;
    }
    if (FMemoLayouts.size() >= kMaxLayouts) {
        FMemoLayouts.clear();
        for (TMemoLayoutSlot& s : FMemoLayoutsSeen)
            s.Kept = nullptr; // they may have pointed into the map emptied
        std::fill(FMemoLayoutsFiled.begin(), FMemoLayoutsFiled.end(), 0);
        entry = nullptr;
    }
    if (!entry) {
        if (FMemoLayoutsFiled.empty())
            FMemoLayoutsFiled.resize(kLayoutFiledBits / 64);
        const std::size_t bit = FiledBit(hash);
        FMemoLayoutsFiled[bit / 64] |= std::uint64_t(1) << (bit % 64);
        entry = &*FMemoLayouts.emplace(*text, TMemoLayout()).first;
    }
    TMemoLayout& kept = entry->second;
    kept.Context = context;
    kept.Font = font;
    if (whole) {
        kept.LineHeight = whole->LineHeight;
        kept.Lines = whole->Lines;
        kept.Flags = whole->Flags;
        slot = {hash, entry};
        return &kept;
    }
    kept.LineHeight = dt->LineHeight();
    const TfrxWideStrings& lines = dt->Text();
    kept.Lines.resize(std::size_t(lines.Count()));
    kept.Flags.resize(std::size_t(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) {
        kept.Lines[std::size_t(i)] = lines.Line(i);
        kept.Flags[std::size_t(i)] = dt->ParagraphFlags(i);
    }
    slot = {hash, entry};
    return &kept;
}

TfrxPDFFont& TfrxPDFExport::MemoPDFFont(const TFont& font) {
    TMemoFont& last = FMemoFont;
    // The memo before's font again, whose document font still holds what setting it up left there:
    // setting it up again would change nothing (the page lists it already).
    if (last.PDFFont && !FPOH->IsBBoxReleative() && SameFontData(font.Data(), last.Font) &&
        last.PDFFont->FColor == last.Color && last.PDFFont->FSize == last.Size &&
        std::signbit(last.PDFFont->FSize) == std::signbit(last.Size) &&
        SameBytes(last.PDFFont->FFontName, last.FontName))
        return *last.PDFFont;
    last.PDFFont = nullptr;
    TfrxPDFFont& pdfFont = *FFonts->Get(FPOH->GetObjFontNumber(font));
    pdfFont.Update(pdfFont, font);
    if (!FPOH->IsBBoxReleative()) {
        last.Font = font.Data();
        last.FontName = pdfFont.FFontName;
        last.Size = pdfFont.FSize;
        last.Color = pdfFont.FColor;
        last.PDFFont = &pdfFont;
    }
    return pdfFont;
}

AnsiString TfrxPDFExport::FontSwitch(const TfrxPDFFont& font) {
    return font.FFontName + " " + Fixed(font.FSize, 3) + " Tf" + kCRLF;
}

AnsiString TfrxPDFExport::EmboldenSwitch(bool& emboldened, const TLinePiece& piece) {
    if (piece.Emboldened == emboldened)
        return AnsiString();
    emboldened = piece.Emboldened;
    return emboldened ? BoldSimulation(piece.Font->FSize, piece.Font->FColor) + kCRLF : AnsiString("0 Tr\r\n");
}

bool TfrxPDFExport::ReadsBackOnlyInPieces(const TfrxPDFFont& pdfFont, const TRemapedString& run, StringView text) {
    // Right-to-left text alone in the line's face reads back as a reader turns it around unless
    // shaping placed its glyphs (marks) or a glyph stands for other characters than its own.
    return !run.NeedsFallback && HasRightToLeft(text) &&
           (!run.Places.empty() || !pdfFont.ReadsBack(run.Data, ReversedCharacters(text)));
}

const TRemapedString& TfrxPDFExport::RemapLinePieces(TfrxPDFFont& pdfFont, const TFont& font, StringView text,
                                                     bool rtl) {
    FLinePieces.clear();
    TRemapedString& whole = FLinePiecesRun;
    whole = TRemapedString();
    whole.NeedsFallback = true;
    // The pieces of the laid-out line, the same the canvas draws (shaped_text.h): each was shaped
    // with its neighbours as context, so that the letters of a script the report font lacks join
    // across the pieces as they would in one face.
    const std::shared_ptr<const TShapedText> shaped = ShapeInFaces(pdfFont.Match(), text, rtl);
    for (const TShapedPiece& run : shaped->Pieces) {
        TfrxPDFFont* pieceFont = &pdfFont;
        if (run.Fallback) {
            pieceFont = FFonts->Get(FPOH->GetFallbackFontNumber(font, run.Font));
            pieceFont->Update(*pieceFont, font);
        }
        const StringView pieceText = text.substr(std::size_t(run.TextStart), std::size_t(run.TextLength));
        const TRemapedString& part = pieceFont->RemapPiece(text, run);
        TLinePiece piece;
        piece.Font = pieceFont;
        piece.Glyphs = part.Data;
        piece.Places = part.Places;
        // A text reader takes the glyphs in drawing order through the map of each glyph's first
        // text; where that is not the piece's text (left to right less the characters that take
        // no room, for which no glyph stands), or where glyphs are moved back over their
        // letters or off the line (which a reader takes for gaps and other lines), the span
        // around them gives it. A reader turns the characters it finds in a right-to-left piece
        // around, those of a glyph that stands for several (a lam-alef) and of a span included:
        // there the glyphs are to read back as the text's characters in the opposite order, and
        // the span gives them so.
        if (run.BidiLevel & 1) {
            String reversed = ReversedCharacters(pieceText);
            if (!part.Places.empty() || !pieceFont->ReadsBack(piece.Glyphs, reversed))
                piece.ActualText = std::move(reversed);
        } else if (!part.Places.empty() || !part.ReadsAsText) {
            piece.ActualText = String(pieceText);
        }
        piece.Width = part.Width;
        piece.Spaces = pieceFont == &pdfFont ? part.SpacesCount : 0;
        // The canvas draws a fallback face that has no bold emboldened; the memo's own bold
        // simulation, when it has one, already covers the whole line.
        piece.Emboldened = run.Fallback && run.Font.SimulatedBold && !BoldSimulated(font);
        whole.Data += part.Data;
        whole.Width += part.Width;
        whole.SpacesCount += piece.Spaces;
        whole.IsValidCharWidth = whole.IsValidCharWidth && part.IsValidCharWidth;
        if (!piece.Glyphs.empty())
            FLinePieces.push_back(std::move(piece));
    }
    if (FLinePieces.empty())
        FLinePieces.push_back(TLinePiece{&pdfFont, String(), 0, 0, String(), {}});
    return whole;
}

void TfrxPDFExport::AppendLinePieces(AnsiString& chunk, const TfrxPDFFont& pdfFont,
                                     const long double* adjustment) const {
    const TfrxPDFFont* current = &pdfFont;
    bool emboldened = false;
    for (const TLinePiece& piece : FLinePieces) {
        if (piece.Font != current) {
            chunk += FontSwitch(*piece.Font);
            current = piece.Font;
        }
        chunk += EmboldenSwitch(emboldened, piece);
        if (!piece.Places.empty()) [[unlikely]] {
            const long double* pieceAdjustment = piece.Font == &pdfFont ? adjustment : nullptr;
            if (!piece.ActualText.empty())
                chunk += PlacedGlyphsAsText(*piece.Font, piece.Glyphs, piece.Places, piece.Font->FSize, pieceAdjustment,
                                            piece.ActualText);
            else
                chunk += PlacedGlyphs(*piece.Font, piece.Glyphs, piece.Places, piece.Font->FSize, pieceAdjustment);
            continue;
        }
        if (!piece.ActualText.empty())
            chunk += ActualTextSpan(piece.ActualText);
        if (adjustment && piece.Font == &pdfFont) {
            chunk += "[<";
            chunk += GlyphHexJustified(piece.Glyphs, *adjustment);
            chunk += ">] TJ";
        } else {
            chunk += '<';
            AppendHex16(chunk, piece.Glyphs);
            chunk += "> Tj";
        }
        chunk += kCRLF;
        if (!piece.ActualText.empty())
            chunk += "EMC\r\n";
    }
    if (emboldened)
        chunk += "0 Tr\r\n";
}

void TfrxPDFExport::WriteVectorText(TfrxCustomMemoView& memo) {
    TfrxDrawText& dt = memo.GetDrawTextObject();
    TfrxDrawTextLock layoutLock(dt);
    // The layout records its text calls only while Wysiwyg is on; without the recording a
    // rotated memo would lose its text, so the recording is made with it on.
    std::unique_ptr<TVectorCanvas> canvas;
    {
        const TScopeExit restore([&memo, wysiwyg = memo.Wysiwyg()] { memo.SetWysiwyg(wysiwyg); });
        memo.SetWysiwyg(true);
        canvas = memo.GetVectorCanvas();
    }
    PutRawLine(*OutStream, "q");
    for (int i = 0; i < canvas->Count(); ++i)
        if (const TObject& record = canvas->Items(i); IsExtTextOutRecord(&record))
            WriteExtTextOut(memo, static_cast<const TVector_ExtTextOut&>(record));
    PutRawLine(*OutStream, "Q");
}

void TfrxPDFExport::WriteExtTextOut(TfrxCustomMemoView& memo, const TVector_ExtTextOut& record) {
    if (record.Str().empty())
        return;
    TStream& out = *OutStream;
    PutRawLine(out, "%--Vector Begin");
    PutRawLine(out, "q");
    if (record.Options() & kClippedOption) {
        PutRawLine(out, RectText(ObjectRectWithFrame(memo, false), 3) + " re");
        PutRawLine(out, "W");
        PutRawLine(out, "n");
    }
    const TFont& font = TextFont(memo);
    TfrxPDFFont& pdfFont = *FFonts->Get(FPOH->GetObjFontNumber(font));
    pdfFont.Update(pdfFont, font);
    const long double theta = memo.ReducedAngle() * std::numbers::pi_v<long double> / 180;
    const long double dx = font.GetSize() * std::sin(theta) * 1.2L;
    const long double dy = font.GetSize() * std::cos(theta) * 1.2L;
    TfrxPoint p{(memo.AbsLeft() + record.X() + dx) * kPoints + FMarginLeft,
                FHeight - FMarginTop - (memo.AbsTop() + record.Y() + dy) * kPoints};
    if (theta != 0) {
        // The rotation about the record's position; the start point is turned back by it, so
        // that the rotated text starts where the record put it.
        TRotation2D rotation;
        rotation.Init(theta, TfrxPoint{(long double)record.X(), (long double)record.Y()}, 3);
        PutRawLine(out, rotation.Matrix() + " cm");
        p = rotation.Turn(p);
    }
    PutRawLine(out, "BT");
    PutRaw(out, pdfFont.FFontName + " " + Fixed(pdfFont.FSize, 3) + " Tf" + kCRLF);
    PutRaw(out, ColorText(pdfFont.FColor, FColorCache) + " rg" + kCRLF);
    PutRawLine(out, PointText(p, 3) + " Td");
    const bool rtl = (record.Options() & kRightToLeftOption) != 0;
    TRemapedString run = pdfFont.SoftRemapString(record.Str(), rtl, false, true);
    if (run.NeedsFallback || ReadsBackOnlyInPieces(pdfFont, run, record.Str())) [[unlikely]]
        run = RemapLinePieces(pdfFont, font, record.Str(), rtl);
    const bool bold = BoldSimulated(font);
    if (ItalicSimulated(font))
        PutRawLine(out, ItalicSimulation() + " " + PointText(p, 3) + " Tm");
    if (bold)
        PutRawLine(out, BoldSimulation(pdfFont.FSize, pdfFont.FColor));
    const long double textLength = record.TextLength() * kPoints;
    if (run.NeedsFallback) {
        const long double adjustment = pdfFont.SpaceAdjustment(run, textLength, pdfFont.FSize);
        const bool justified = run.Data.size() >= 2 && run.SpacesCount != 0 && textLength > 0;
        AnsiString pieces;
        AppendLinePieces(pieces, pdfFont, justified ? &adjustment : nullptr);
        PutRaw(out, pieces);
    } else if (!run.Places.empty()) {
        const long double adjustment = pdfFont.SpaceAdjustment(run, textLength, pdfFont.FSize);
        const bool justified = run.Data.size() >= 2 && run.SpacesCount != 0 && textLength > 0;
        // As a memo's line: read as the text through a span unless it is right to left.
        if (!HasRightToLeft(record.Str()))
            PutRaw(out, PlacedGlyphsAsText(pdfFont, run.Data, run.Places, pdfFont.FSize,
                                           justified ? &adjustment : nullptr, record.Str()));
        else
            PutRaw(out, PlacedGlyphs(pdfFont, run.Data, run.Places, pdfFont.FSize, justified ? &adjustment : nullptr));
    } else {
        if (!run.ReadsAsText)
            PutRaw(out, ActualTextSpan(record.Str()));
        if (run.Data.size() < 2 || run.SpacesCount == 0 || textLength <= 0)
            PutRawLine(out, "<" + GlyphHex(run.Data) + "> Tj");
        else
            PutRawLine(out, "[<" +
                                GlyphHexJustified(run.Data, pdfFont.SpaceAdjustment(run, textLength, pdfFont.FSize)) +
                                ">] TJ");
        if (!run.ReadsAsText)
            PutRawLine(out, "EMC");
    }
    PutRawLine(out, "ET");
    if (bold)
        PutRawLine(out, "0 Tr");
    const TFontStyles style = font.GetStyle();
    if (style.Contains(fsUnderline) || style.Contains(fsStrikeOut)) {
        PutRawLine(out, "[] 0 d");
        PutRawLine(out, ColorText(pdfFont.FColor, FColorCache) + " RG");
        auto rule = [&](long double offset, long double width) {
            PutRawLine(out, Fixed(width * pdfFont.FSize, 2) + " w");
            const long double y = offset * pdfFont.FSize + p.Y;
            PutRaw(out, MoveToLine(p.X, y) + kCRLF + LineToLine(p.X + textLength, y) + kCRLF);
            PutRawLine(out, "S");
        };
        if (style.Contains(fsUnderline))
            rule(kUnderlineOffset, kUnderlineWidth);
        if (style.Contains(fsStrikeOut))
            rule(kStrikeOffset, kStrikeWidth);
    }
    PutRawLine(out, "Q");
    PutRawLine(out, "%--Vector End");
}

void TfrxPDFExport::WriteFontObjects(TfrxPDFFont& font) {
    TStream& out = *pdf;
    int fileNo = 0;
    if (FEmbeddedFonts) {
        font.PackTTFFont();
        // A font whose file was never read (no glyph of it was written) is referenced, not embedded.
        if (!font.FontData.empty()) {
            fileNo = FPOH->UpdateXRef();
            PutRawLine(out, ObjectLine(fileNo));
            TMemoryStream data;
            data.WriteBuffer(font.FontData.data(), std::int64_t(font.FontData.size()));
            // Length1: the font program's own length, which readers need for a TrueType program.
            PutRaw(out, "<</Length1 " + IntToAnsi(std::int64_t(font.FontData.size())));
            WriteStreamObject(out, data, fileNo, FCompressed, FProtection, false, true, FPOH->FStreamEncryption,
                              IdleDeflater());
        }
    }
    const AnsiString name = font.GetFontName();
    const TPDFFontMetrics& m = font.TextMetric();

    const int descriptor = FPOH->UpdateXRef();
    PutRawLine(out, ObjectLine(descriptor));
    PutRawLine(out, "<<");
    PutRawLine(out, "/Type /FontDescriptor");
    PutRawLine(out, "/FontName /" + name);
    PutRawLine(out, "/Flags 32");
    PutRawLine(out, "/FontBBox [" + IntToAnsi(m.BBoxLeft) + " " + IntToAnsi(m.BBoxBottom) + " " +
                        IntToAnsi(m.BBoxRight) + " " + IntToAnsi(m.BBoxTop) + " ]");
    PutRawLine(out, "/ItalicAngle " + IntToAnsi(std::int64_t(Round(m.ItalicAngle))));
    PutRawLine(out, "/Ascent " + IntToAnsi(m.Ascent));
    PutRawLine(out, "/Descent " + IntToAnsi(m.Descent));
    PutRawLine(out, "/Leading " + IntToAnsi(m.tmInternalLeading));
    // The face's own cap height: the cell height (ascent plus descent) would put capitals above
    // the ascent.
    PutRawLine(out, "/CapHeight " + IntToAnsi(m.CapHeight));
    const long double stem = m.Weight / 65.0L;
    PutRawLine(out, "/StemV " + IntToAnsi(50 + std::int64_t(Round(stem * stem))));
    PutRawLine(out, "/AvgWidth " + IntToAnsi(m.AvgWidth));
    PutRawLine(out, "/MaxWidth " + IntToAnsi(m.MaxWidth));
    PutRawLine(out, "/MissingWidth " + IntToAnsi(m.AvgWidth));
    if (fileNo != 0)
        PutRawLine(out, "/FontFile2 " + ObjectRef(fileNo));
    PutRawLine(out, ">>");
    PutRawLine(out, "endobj");

    const int toUnicode = FPOH->UpdateXRef();
    PutRawLine(out, ObjectLine(toUnicode));
    const RawByteString cmap = ToUnicodeCMap(font, name);
    TMemoryStream cmapData;
    cmapData.WriteBuffer(cmap.data(), std::int64_t(cmap.size()));
    WriteStreamObject(out, cmapData, toUnicode, FCompressed, FProtection, true, true, FPOH->FStreamEncryption,
                      IdleDeflater());

    const int systemInfo = FPOH->UpdateXRef();
    PutRawLine(out, ObjectLine(systemInfo));
    PutRawLine(out, "<<");
    PutRawLine(out, "/Registry " + HexTextString("Adobe", systemInfo, FPOH->FStreamEncryption));
    PutRawLine(out, "/Ordering " + HexTextString("Identity", systemInfo, FPOH->FStreamEncryption));
    PutRawLine(out, "/Supplement 0");
    PutRawLine(out, ">>");
    PutRawLine(out, "endobj");

    const int cidFont = FPOH->UpdateXRef();
    PutRawLine(out, ObjectLine(cidFont));
    PutRawLine(out, "<<");
    PutRawLine(out, "/Type /Font");
    PutRawLine(out, "/Subtype /CIDFontType2");
    PutRawLine(out, "/BaseFont /" + name);
    PutRawLine(out, "/CIDToGIDMap /Identity");
    PutRawLine(out, "/CIDSystemInfo " + ObjectRef(systemInfo));
    PutRawLine(out, "/FontDescriptor " + ObjectRef(descriptor));
    AnsiString widths = "/W [ ";
    for (std::size_t i = 0; i < font.UsedAlphabet.size(); ++i) {
        const int width = i < font.Widths.size() ? font.Widths[i] : -1;
        widths += IntToAnsi(font.UsedAlphabet[i]) + " [" + IntToAnsi(width == -1 ? 0 : width) + "] ";
    }
    PutRawLine(out, widths + "]");
    PutRawLine(out, ">>");
    PutRawLine(out, "endobj");

    FPOH->CRS().SetOffset(font.Reference, out.GetPosition());
    PutRawLine(out, ObjectLine(font.Reference));
    PutRawLine(out, "<<");
    PutRawLine(out, "/Type /Font");
    PutRawLine(out, "/Subtype /Type0");
    PutRawLine(out, "/BaseFont /" + name);
    PutRawLine(out, "/Encoding /Identity-H");
    PutRawLine(out, "/DescendantFonts [" + ObjectRef(cidFont) + "]");
    PutRawLine(out, "/ToUnicode " + ObjectRef(toUnicode));
    PutRawLine(out, ">>");
    PutRawLine(out, "endobj");
}

} // namespace vgl
