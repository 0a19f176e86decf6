#include "platform/graphics/glyph_run.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <hb-aat.h>
#include <hb-ot.h>

#include "platform/graphics/font_face_native.h"
#include "platform/graphics/text_measure.h"

namespace vgl {

namespace {

struct BufferDeleter {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

/// Kerning is off (see shaped_text.h).
const hb_feature_t kFeatures[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};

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
        std::vector<TPlacedGlyph> glyphs;
        ShapePiece(face, StringView(&c, 1), 0, 1, 0, false, glyphs);
        if (glyphs.size() == 1 && glyphs[0].Glyph != 0 && glyphs[0].Glyph < (std::uint32_t(1) << 31) &&
            !glyphs[0].Mark && glyphs[0].XOffset == 0 && glyphs[0].YOffset == 0 && glyphs[0].Cluster == 0)
            entry |= (std::uint64_t(glyphs[0].Glyph) << 32) |
                     std::uint32_t(ScaleFontUnits(glyphs[0].Advance, 1000, face.UnitsPerEm()));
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

std::vector<TGlyphRun> ShapeText(const TFontFace& face, StringView text, bool rtl) {
    std::vector<TGlyphRun> runs;
    if (text.empty())
        return runs;
    if (ShapesAlone(face, text, rtl))
        return ShapeAlone(face, text);
    for (const TShapedPiece& piece : ShapeInFace(face, text, rtl).Pieces)
        runs.push_back(GlyphRunOf(piece, face));
    return runs;
}

TGlyphRun GlyphRunOf(const TShapedPiece& piece, const TFontFace& face) {
    TGlyphRun run;
    run.BidiLevel = piece.BidiLevel;
    run.TextStart = piece.TextStart;
    run.TextLength = piece.TextLength;
    const int upem = face.UnitsPerEm();
    const std::size_t count = piece.Glyphs.size();
    run.Glyphs.reserve(count);
    run.Advances.reserve(count);
    run.XOffsets.reserve(count);
    run.YOffsets.reserve(count);
    run.Clusters.reserve(count);
    run.IsMark.reserve(count);
    for (const TPlacedGlyph& g : piece.Glyphs) {
        run.Glyphs.push_back(g.Glyph);
        run.Advances.push_back(ScaleFontUnits(g.Advance, 1000, upem));
        run.XOffsets.push_back(ScaleFontUnits(g.XOffset, 1000, upem));
        run.YOffsets.push_back(ScaleFontUnits(g.YOffset, 1000, upem));
        run.Clusters.push_back(g.Cluster);
        run.IsMark.push_back(g.Mark);
    }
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
