#include "platform/graphics/glyph_run.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <fribidi.h>
#include <hb-aat.h>
#include <hb-ot.h>

#include "platform/graphics/font_face_native.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

/// Code points a thread's work lists keep room for between texts.
constexpr std::size_t kKeptShapingRoom = 4096;

struct BufferDeleter {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

/// Kerning is off (see glyph_run.h).
const hb_feature_t kFeatures[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};

/// Shapes the units run.TextStart.. of `text` at run.BidiLevel into run's glyphs, the rest of
/// `text` its context; advances and offsets in `em`ths of the em (`upem`: font units).
void ShapeRun(const TFontFace::Native& native, int upem, StringView text, TGlyphRun& run, int em = 1000) {
    // HarfBuzz makes its default language (which every buffer here takes) on first use, with
    // atomics of its own; made once here first, its item is published to every later shaping
    // thread by the once-flag, also as the thread sanitizer sees it.
    static std::once_flag languageMade;
    std::call_once(languageMade, [] { (void)hb_language_get_default(); });
    // One buffer per thread, emptied for every run: its memory is made once.
    thread_local std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    hb_buffer_clear_contents(buffer.get());
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()),
                        unsigned(run.TextStart), run.TextLength);
    hb_buffer_set_direction(buffer.get(), (run.BidiLevel & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(native.HbFont, buffer.get(), kFeatures, 1);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
    run.Glyphs.reserve(count);
    run.Advances.reserve(count);
    run.XOffsets.reserve(count);
    run.YOffsets.reserve(count);
    run.Clusters.reserve(count);
    run.IsMark.reserve(count);
    for (unsigned g = 0; g < count; ++g) {
        run.Glyphs.push_back(info[g].codepoint);
        run.Advances.push_back(ScaleFontUnits(pos[g].x_advance, em, upem));
        run.XOffsets.push_back(ScaleFontUnits(pos[g].x_offset, em, upem));
        run.YOffsets.push_back(ScaleFontUnits(pos[g].y_offset, em, upem));
        run.Clusters.push_back(int(info[g].cluster));
        run.IsMark.push_back(hb_ot_layout_get_glyph_class(native.HbFace, info[g].codepoint) ==
                             HB_OT_LAYOUT_GLYPH_CLASS_MARK);
    }
}

// ---- Texts shaped character by character ------------------------------------------------------
//
// A left-to-right text of Latin and common characters (U+0020..U+024F without controls and the
// soft hyphen) is one run at level 0 whose script is Latin or none. When the face has no AAT
// tables and its shape plans for those scripts apply no GSUB or GPOS lookup (kerning is off),
// HarfBuzz maps each character that the face has, and that is no mark, to its nominal glyph with
// the glyph's advance and no offset, whatever stands beside it: the text's glyphs are its
// characters' glyphs shaped alone. Each face shapes such a character alone when a text first
// needs it, so a document pays for the characters it uses.

/// No substitution and no positioning of the face applies to a left-to-right text of Latin and
/// common characters.
bool NoLayoutForLatin(const TFontFace::Native& native) {
    if (hb_aat_layout_has_substitution(native.HbFace) || hb_aat_layout_has_positioning(native.HbFace) ||
        hb_aat_layout_has_tracking(native.HbFace))
        return false;
    // The scripts hb_buffer_guess_segment_properties gives such a text: Latin, or none for a
    // text of common characters alone.
    for (const char16_t sample : {u'a', u'1'}) {
        std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
        hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(&sample), 1, 0, 1);
        hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer.get());
        hb_segment_properties_t props;
        hb_buffer_get_segment_properties(buffer.get(), &props);
        hb_shape_plan_t* plan = hb_shape_plan_create_cached(native.HbFace, &props, kFeatures, 1, nullptr);
        hb_set_t* lookups = hb_set_create();
        hb_ot_shape_plan_collect_lookups(plan, HB_OT_TAG_GSUB, lookups);
        hb_ot_shape_plan_collect_lookups(plan, HB_OT_TAG_GPOS, lookups);
        const bool none = hb_set_is_empty(lookups) && hb_set_allocation_successful(lookups);
        hb_set_destroy(lookups);
        hb_shape_plan_destroy(plan);
        if (!none)
            return false;
    }
    return true;
}

/// The face's entry for character `c` (AloneFirst..AloneLast) of the face's table (see
/// TFontFace::Native::Alone), shaped alone when no text needed it before.
std::uint64_t AloneEntry(const TFontFace& face, char16_t c) {
    using Native = TFontFace::Native;
    const Native& native = face.GetNative();
    std::atomic<std::uint64_t>& slot = native.Alone[c - Native::AloneFirst];
    std::uint64_t entry = slot.load(std::memory_order_relaxed);
    if (entry != 0)
        return entry;
    entry = Native::AloneKnown;
    if (!((c >= 0x7F && c <= 0x9F) || c == 0xAD)) {
        TGlyphRun run;
        run.TextLength = 1;
        ShapeRun(native, face.UnitsPerEm(), StringView(&c, 1), run);
        if (run.Glyphs.size() == 1 && run.Glyphs[0] != 0 && run.Glyphs[0] < (std::uint32_t(1) << 31) &&
            !run.IsMark[0] && run.XOffsets[0] == 0 && run.YOffsets[0] == 0 && run.Clusters[0] == 0)
            entry |= (std::uint64_t(run.Glyphs[0]) << 32) | std::uint32_t(run.Advances[0]);
    }
    // The entry is the same whichever thread shapes the character, and it is all a reader needs.
    slot.store(entry, std::memory_order_relaxed);
    return entry;
}

/// The glyph and advance of a known entry (glyph 0: the character is shaped with its text).
TCharGlyph AloneGlyphOf(std::uint64_t entry) {
    return {std::uint32_t(entry >> 32) & 0x7FFFFFFFu, int(std::uint32_t(entry))};
}

/// Whether `text` is shaped character by character (see above): not right to left, and every
/// character one the face shapes alone. Afterwards every character of such a text has its
/// entry in the face's table.
bool ShapesAlone(const TFontFace& face, StringView text, bool rtl) {
    using Native = TFontFace::Native;
    if (rtl || text.empty())
        return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return c >= Native::AloneFirst && c <= Native::AloneLast; }))
        return false;
    const Native& native = face.GetNative();
    std::call_once(native.LatinChecked, [&] { native.LatinAlone = NoLayoutForLatin(native); });
    if (!native.LatinAlone)
        return false;
    for (const char16_t c : text)
        if (AloneGlyphOf(AloneEntry(face, c)).Glyph == 0)
            return false;
    return true;
}

/// The glyph of a character of a text ShapesAlone accepted.
TCharGlyph KnownAloneGlyph(const TFontFace& face, char16_t c) {
    using Native = TFontFace::Native;
    return AloneGlyphOf(face.GetNative().Alone[c - Native::AloneFirst].load(std::memory_order_relaxed));
}

/// The one run of a text ShapesAlone accepts.
std::vector<TGlyphRun> ShapeAlone(const TFontFace& face, StringView text) {
    const std::size_t n = text.size();
    std::vector<TGlyphRun> runs(1);
    TGlyphRun& run = runs[0];
    run.TextLength = int(n);
    run.Glyphs.resize(n);
    run.Advances.resize(n);
    run.XOffsets.assign(n, 0);
    run.YOffsets.assign(n, 0);
    run.Clusters.resize(n);
    run.IsMark.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const TCharGlyph g = KnownAloneGlyph(face, text[i]);
        run.Glyphs[i] = g.Glyph;
        run.Advances[i] = g.Advance;
        run.Clusters[i] = int(i);
    }
    return runs;
}

} // namespace

std::vector<TBidiRun> BidiRuns(StringView text, bool rtl) {
    std::vector<TBidiRun> runs;
    if (text.empty())
        return runs;
    // Code points with the index of their first code unit. The work lists of each thread are
    // kept from text to text (a long text's room is given back).
    thread_local std::vector<FriBidiChar> chars;
    thread_local std::vector<int> unitOf;
    thread_local std::vector<FriBidiLevel> levels;
    const TScopeExit release([] {
        if (chars.capacity() > kKeptShapingRoom) {
            chars = {};
            unitOf = {};
            levels = {};
        }
    });
    chars.clear();
    unitOf.clear();
    chars.reserve(text.size());
    unitOf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        unitOf.push_back(int(i));
        if (c > 0xFFFF)
            ++i;
        chars.push_back(FriBidiChar(c));
    }
    const FriBidiStrIndex n = FriBidiStrIndex(chars.size());
    levels.assign(chars.size(), FriBidiLevel(0));
    // Below U+0590 no character is right-to-left, an Arabic number or a directional control, so
    // a left-to-right paragraph of them is at level 0 throughout: no need to resolve it.
    const bool plainLeftToRight =
        !rtl && std::all_of(chars.begin(), chars.end(), [](FriBidiChar c) { return c < 0x0590; });
    if (!plainLeftToRight) {
        std::vector<FriBidiCharType> types(chars.size());
        std::vector<FriBidiBracketType> brackets(chars.size());
        fribidi_get_bidi_types(chars.data(), n, types.data());
        fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
        FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(rtl ? 1 : 0));
    }

    // Runs of equal level, in logical order.
    struct Span {
        int First, Last; // code point indexes, inclusive
        int Level;
    };
    std::vector<Span> spans;
    for (int i = 0; i < int(n); ++i) {
        if (spans.empty() || spans.back().Level != levels[i])
            spans.push_back({i, i, levels[i]});
        else
            spans.back().Last = i;
    }
    // Visual order (rule L2): from the highest level down to the lowest odd level, reverse
    // every sequence of runs at that level or above.
    int maxLevel = 0, minOdd = 255;
    for (const Span& s : spans) {
        maxLevel = std::max(maxLevel, s.Level);
        if (s.Level & 1)
            minOdd = std::min(minOdd, s.Level);
    }
    for (int level = maxLevel; level >= minOdd && level > 0; --level) {
        for (size_t i = 0; i < spans.size();) {
            if (spans[i].Level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < spans.size() && spans[j].Level >= level)
                ++j;
            std::reverse(spans.begin() + long(i), spans.begin() + long(j));
            i = j;
        }
    }

    runs.reserve(spans.size());
    for (const Span& s : spans) {
        TBidiRun run;
        run.BidiLevel = s.Level;
        run.TextStart = unitOf[size_t(s.First)];
        const int endUnit = s.Last + 1 < int(n) ? unitOf[size_t(s.Last + 1)] : int(text.size());
        run.TextLength = endUnit - run.TextStart;
        runs.push_back(run);
    }
    return runs;
}

std::vector<TGlyphRun> ShapeText(const TFontFace& face, StringView text, bool rtl) {
    std::vector<TGlyphRun> runs;
    if (text.empty())
        return runs;
    if (ShapesAlone(face, text, rtl))
        return ShapeAlone(face, text);
    const int upem = face.UnitsPerEm();
    for (const TBidiRun& s : BidiRuns(text, rtl)) {
        TGlyphRun run;
        run.BidiLevel = s.BidiLevel;
        run.TextStart = s.TextStart;
        run.TextLength = s.TextLength;
        ShapeRun(face.GetNative(), upem, text, run);
        runs.push_back(std::move(run));
    }
    return runs;
}

TGlyphRun ShapeTextRun(const TFontFace& face, StringView text, int start, int length, int bidiLevel, bool fontUnits) {
    TGlyphRun run;
    run.BidiLevel = bidiLevel;
    run.TextStart = start;
    run.TextLength = length;
    if (length > 0)
        ShapeRun(face.GetNative(), face.UnitsPerEm(), text, run, fontUnits ? face.UnitsPerEm() : 1000);
    return run;
}

bool ShapeByCharacters(const TFontFace& face, StringView text, bool rtl, std::vector<TCharGlyph>& glyphs) {
    if (!ShapesAlone(face, text, rtl))
        return false;
    glyphs.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        glyphs[i] = KnownAloneGlyph(face, text[i]);
    return true;
}

std::shared_ptr<const std::vector<TGlyphRun>> ShapeTextShared(const TFontFace& face, StringView text, bool rtl) {
    // A text shaped character by character costs less to shape again than to keep.
    if (ShapesAlone(face, text, rtl))
        return std::make_shared<const std::vector<TGlyphRun>>(ShapeAlone(face, text));
    if (text.size() > MaxSharedShapedText)
        return std::make_shared<const std::vector<TGlyphRun>>(ShapeText(face, text, rtl));
    const TFontFace::Native& native = face.GetNative();
    TFontFace::Native::ShapedTexts& shaped = native.Shaped[rtl ? 1 : 0];
    bool full = false;
    {
        std::shared_lock guard(native.ShapeLock);
        if (const auto it = shaped.find(text); it != shaped.end())
            return it->second;
        full = shaped.size() >= MaxSharedShapedTexts;
    }
    // Shaping is a function of the face, the text and the direction alone, so a result made
    // twice by two threads at once is the same either way; the first one kept stays.
    auto runs = std::make_shared<const std::vector<TGlyphRun>>(ShapeText(face, text, rtl));
    if (!full) {
        std::unique_lock guard(native.ShapeLock);
        if (shaped.size() < MaxSharedShapedTexts)
            shaped.try_emplace(String(text), runs);
    }
    return runs;
}

} // namespace vgl
