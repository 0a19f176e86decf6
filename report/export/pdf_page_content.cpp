// The deferred memo text of a page's content stream: the numbers, glyph digits and operators of
// the plain memos the PDF writer left to be formatted beside the compressor, put together with the
// stream's bytes in the order they were written.

#include "report/export/pdf_page_content.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/rtl/extended_bits.h"
#include "report/export/export_helpers.h"
#include "report/export/pdf_values.h"

namespace vgl {

namespace {

/// A few numbers by their bits: the key of the texts made of them. The bits are read where the
/// numbers lie (a page stream's numbers were stored long before; a copy through the
/// floating-point unit would only cost).
template <std::size_t Count> struct TNumbersKey {
    std::array<std::uint64_t, Count> Significands{};
    std::array<std::uint16_t, Count> SignExponents{};

    static TNumbersKey Of(std::array<const long double*, Count> values) {
        TNumbersKey key;
        for (std::size_t i = 0; i < Count; ++i) {
            const TExtendedBits bits = ExtendedBits(*values[i]);
            key.Significands[i] = bits.Significand;
            key.SignExponents[i] = bits.SignExponent;
        }
        return key;
    }
    std::uint64_t Hash() const {
        // A position's significand has its bits at the top: they are turned to the bottom, where
        // each multiply spreads them over the bits above.
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < Count; ++i)
            h = (h ^ std::rotl(Significands[i], 32) ^ SignExponents[i]) * 0x9E3779B97F4A7C15ull;
        return h;
    }
};

/// `Count` number texts of at most 15 characters each, each copied out 16 bytes at a time (its
/// writer leaves that room).
template <std::size_t Count> struct TNumberTexts {
    static constexpr std::size_t kRoom = 16;
    std::array<std::uint8_t, Count> Lengths{};
    std::array<std::array<char, kRoom>, Count> Texts{};

    /// Takes `text` as text `i`; false when it is too long to be kept.
    bool Set(std::size_t i, const AnsiString& text) {
        if (text.size() >= kRoom)
            return false;
        Lengths[i] = std::uint8_t(text.size());
        std::memcpy(Texts[i].data(), text.data(), text.size());
        return true;
    }
    char* Put(std::size_t i, char* out) const {
        std::memcpy(out, Texts[i].data(), kRoom);
        return out + Lengths[i];
    }
};

/// One thread's recent texts (one per number) of keys of `Count` numbers, in pairs of entries as
/// TRecentTable keeps them. An entry of one number fills half a cache line, one of two a whole
/// line, and a pair starts a line: a look-up reads one line, or two.
template <std::size_t Count, unsigned Bits> class TRecentNumberTexts {
public:
    using TKey = TNumbersKey<Count>;
    using TTexts = TNumberTexts<Count>;

    /// The texts kept for `key`, else those `make(texts)` sets (kept for the next time); nullptr
    /// when make gives false. When make raises, nothing is kept.
    template <class Make> const TTexts* Get(const TKey& key, Make&& make) {
        TPair& pair = FPairs[PairOf(key.Hash())];
        for (const TEntry& entry : pair.Entries)
            if (entry.Used && entry.Holds(key))
                return &entry.Texts;
        std::uint8_t& older = pair.Entries[0].Older;
        TEntry& entry = pair.Entries[older];
        entry.Used = false;
        if (!make(entry.Texts))
            return nullptr;
        older ^= 1;
        entry.Significands = key.Significands;
        entry.SignExponents = key.SignExponents;
        entry.Used = true;
        return &entry.Texts;
    }

private:
    static constexpr std::size_t Pairs = std::size_t(1) << (Bits - 1);
    static std::size_t PairOf(std::uint64_t hash) { return std::size_t(hash >> (64 - (Bits - 1))); }
    struct alignas(Count == 1 ? 32 : 64) TEntry {
        std::array<std::uint64_t, Count> Significands{};
        std::array<std::uint16_t, Count> SignExponents{};
        bool Used = false;
        std::uint8_t Older = 0; ///< of the first entry of a pair: the one the next new texts replace
        TTexts Texts{};
        bool Holds(const TKey& key) const {
            bool same = true;
            for (std::size_t i = 0; i < Count; ++i)
                same &= Significands[i] == key.Significands[i] && SignExponents[i] == key.SignExponents[i];
            return same;
        }
    };
    static_assert(sizeof(TEntry) == (Count == 1 ? 32 : 64));
    struct TPair {
        std::array<TEntry, 2> Entries{};
    };
    std::array<TPair, Pairs> FPairs{};
};

/// The texts of the page streams' memos, which come again page after page, by their numbers: a
/// memo's clip by its left and right edges (the texts of left and width) and by its bottom and
/// top (those of bottom and height), a line's place by x and by y. A page has its few columns
/// and its rows; the clips and places made of them are many more.
struct TMemoTexts {
    /// The room a clip's text needs: four numbers of at most 15 characters, three blanks.
    static constexpr std::size_t kClip = 4 * TNumberTexts<2>::kRoom + 3;
    /// That of a place: two numbers of at most 14 characters, a blank.
    static constexpr std::size_t kPlace = 2 * TNumberTexts<1>::kRoom + 1;

    TRecentNumberTexts<2, 8> Columns;
    TRecentNumberTexts<2, 10> Rows;
    TRecentNumberTexts<1, 8> Xs;
    TRecentNumberTexts<1, 10> Ys;
    AnsiString Scratch;

    static TMemoTexts& OfThread() {
        thread_local std::unique_ptr<TMemoTexts> texts; // on the heap: see TRecentTable
        if (!texts)
            texts = std::make_unique<TMemoTexts>();
        return *texts;
    }

    /// The clip's text as AppendRectText gives it with three decimals.
    char* PutClip(const TfrxRect& clip, char* out) {
        const auto edges = [](const long double& from, const long double& to) {
            return [&from, &to](TNumberTexts<2>& texts) {
                const long double size = to - from;
                return texts.Set(0, FloatToTrimmedText(from, 3)) && texts.Set(1, FloatToTrimmedText(size, 3));
            };
        };
        const TNumberTexts<2>* columns =
            Columns.Get(TNumbersKey<2>::Of({&clip.Left, &clip.Right}), edges(clip.Left, clip.Right));
        const TNumberTexts<2>* rows =
            Rows.Get(TNumbersKey<2>::Of({&clip.Bottom, &clip.Top}), edges(clip.Bottom, clip.Top));
        if (!columns || !rows)
            return PutRectText(clip, out);
        out = columns->Put(0, out);
        *out++ = ' ';
        out = rows->Put(0, out);
        *out++ = ' ';
        out = columns->Put(1, out);
        *out++ = ' ';
        return rows->Put(1, out);
    }

    /// x and y as AppendFixedAnsi gives them with two decimals, a blank between.
    char* PutPlace(const long double& x, const long double& y, char* out) {
        const auto fixed = [](const long double& v) {
            return [&v](TNumberTexts<1>& texts) { return texts.Set(0, FloatToFixedAnsi(v, 2)); };
        };
        const TNumberTexts<1>* xText = Xs.Get(TNumbersKey<1>::Of({&x}), fixed(x));
        const TNumberTexts<1>* yText = xText ? Ys.Get(TNumbersKey<1>::Of({&y}), fixed(y)) : nullptr;
        if (!yText) {
            Scratch = FloatToFixedAnsi(x, 2) + ' ' + FloatToFixedAnsi(y, 2);
            return PutScratch(out);
        }
        out = xText->Put(0, out);
        *out++ = ' ';
        return yText->Put(0, out);
    }

private:
    char* PutRectText(const TfrxRect& clip, char* out) {
        Scratch.clear();
        AppendRectText(Scratch, clip, 3);
        return PutScratch(out);
    }
    char* PutScratch(char* out) const {
        std::memcpy(out, Scratch.data(), Scratch.size());
        return out + Scratch.size();
    }
};

/// The most bytes PutHex16 writes past the digits it puts.
constexpr std::size_t kHexOverrun = 28;

/// Four upper-case hexadecimal digits per 16-bit unit of the `count` at `units`, high byte first,
/// at `out`; returns the end. `readable` units (at least `count`) may be read there: eight or four
/// units are turned at once, those beyond `count` too where they may be read, and up to
/// kHexOverrun bytes past the end may be written.
char* PutHex16(char* out, const Char* units, std::size_t count, std::size_t readable) {
    std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // The nibbles are put in the order of the digits, one per byte, and 0-9 become '0'-'9',
    // 10-15 'A'-'F'.
    const __m128i low4 = _mm_set1_epi16(0x0F), nine = _mm_set1_epi8(9), letters = _mm_set1_epi8('A' - '0' - 10),
                  zeroDigit = _mm_set1_epi8('0');
    const auto digits = [&](__m128i nibbles) {
        return _mm_add_epi8(_mm_add_epi8(nibbles, zeroDigit), _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letters));
    };
    // Per unit, as bytes: (bits 12-15, bits 8-11) and (bits 4-7, bits 0-3).
    const auto high = [&](__m128i u) {
        return _mm_or_si128(_mm_srli_epi16(u, 12), _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(u, 8), low4), 8));
    };
    const auto low = [&](__m128i u) {
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 4), low4), _mm_slli_epi16(_mm_and_si128(u, low4), 8));
    };
    while (i < count && readable - i >= 4) {
        const std::size_t taken = std::min<std::size_t>(count - i, readable - i >= 8 ? 8 : 4);
        if (readable - i >= 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi16(high(u), low(u))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi16(high(u), low(u))));
        } else {
            const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi16(high(u), low(u))));
        }
        i += taken;
        out += taken * 4;
    }
#endif
    for (; i < count; ++i, out += 4) {
        const unsigned u = units[i];
        out[0] = HexDigit(u >> 12);
        out[1] = HexDigit(u >> 8);
        out[2] = HexDigit(u >> 4);
        out[3] = HexDigit(u);
    }
    return out;
}

} // namespace

void TPageContentStream::Expand(AnsiString& out) const {
    const std::span<const std::uint8_t> bytes = Bytes();
    // Room for all: the stream's bytes, each memo's operators and clip, each line's start,
    // place, operators and digits, and the bytes written past the end of a kept text or digits.
    constexpr std::size_t kMemoRoom = 3 + TMemoTexts::kClip + 11 + 3, kLineRoom = TMemoTexts::kPlace + 6 + 10 + 5;
    std::size_t longestStart = 0;
    for (const AnsiString& start : FLineStarts)
        longestStart = std::max(longestStart, start.size());
    const std::size_t room = bytes.size() + FMemoTexts.size() * kMemoRoom +
                             FMemoLines.size() * (kLineRoom + longestStart) + FGlyphs.size() * 4 +
                             std::max(TNumberTexts<1>::kRoom, kHexOverrun);
    // Grown only: a string expanded into page after page is zeroed only where it grows.
    if (out.size() < room)
        out.resize(room);
    char* const begin = out.data();
    char* p = begin;
    const auto put = [&p](const void* from, std::size_t count) {
        std::memcpy(p, from, count);
        p += count;
    };
    TMemoTexts& texts = TMemoTexts::OfThread();
    std::size_t done = 0;
    const auto copy = [&](std::size_t to) {
        if (to > done)
            put(bytes.data() + done, to - done);
        done = to;
    };
    for (const TMemoText& memo : FMemoTexts) {
        copy(std::size_t(memo.At));
        // What the writer's own path writes for the memo, operator for operator.
        put("q\r\n", 3);
        p = texts.PutClip(memo.Clip, p);
        put(" re\r\nW\r\nn\r\n", 11);
        for (std::uint32_t k = memo.FirstLine; k < memo.FirstLine + memo.LineCount; ++k) {
            const TMemoLine& line = FMemoLines[k];
            const AnsiString& start = FLineStarts[line.Start];
            put(start.data(), start.size());
            if (!line.Piece) [[likely]] {
                p = texts.PutPlace(line.X, line.Y, p);
                put(" Td\r\n<", 6);
            } else {
                put("<", 1);
            }
            p = PutHex16(p, FGlyphs.data() + line.GlyphFrom, line.GlyphCount, FGlyphs.size() - line.GlyphFrom);
            put("> Tj\r\n", 6);
            if (line.Marked) [[unlikely]]
                put("EMC\r\n", 5);
            if (!line.Continued) [[likely]]
                put("ET\r\n", 4);
        }
        put("Q\r\n", 3);
    }
    copy(bytes.size());
    out.resize(std::size_t(p - begin));
}

void TPageContentStream::Reset() {
    SetSize(0);
    FMemoTexts.clear();
    FMemoLines.clear();
    FLineStarts.clear();
    FGlyphs.clear();
}

} // namespace vgl
