#include "platform/graphics/shaped_text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include <hb-ot.h>

#include "platform/graphics/font_face_native.h"
#include "platform/graphics/font_fallback.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_runs.h"

namespace vgl {

namespace {

struct BufferDeleter {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

/// What a control is shaped as: a default-ignorable character with no part in shaping.
constexpr hb_codepoint_t kZeroWidthSpace = 0x200B;

/// Kerning is off (see shaped_text.h).
const hb_feature_t kFeatures[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};

/// A laid-out text a thread keeps, with what it was laid out for.
struct TKeptText {
    std::shared_ptr<const TFontFace> Face; ///< kept alive, so that its address names it
    bool SimulatedBold = false, SimulatedItalic = false, Rtl = false, Fallback = false;
    std::uint64_t Registry = 0, Fallbacks = 0; ///< the generations it was made in
    String Text;
    std::shared_ptr<const TShapedText> Shaped;
};

void LayOut(const TFontMatch& font, StringView text, bool rtl, bool fallback, TShapedText& shaped) {
    if (text.empty() || !font.Face)
        return;
    const TTextClusters clusters(text);
    for (TFaceRun& run : FaceRuns(font, text, rtl, clusters, fallback)) {
        TShapedPiece piece;
        piece.BidiLevel = run.BidiLevel;
        piece.TextStart = run.TextStart;
        piece.TextLength = run.TextLength;
        piece.Fallback = run.Fallback;
        ShapePiece(*run.Font.Face, text, run.TextStart, run.TextLength, run.BidiLevel, run.Cut, piece.Glyphs);
        piece.Font = std::move(run.Font);
        shaped.Pieces.push_back(std::move(piece));
    }
}

std::shared_ptr<const TShapedText> LayOut(const TFontMatch& font, StringView text, bool rtl, bool fallback) {
    auto shaped = std::make_shared<TShapedText>();
    LayOut(font, text, rtl, fallback, *shaped);
    return shaped;
}

/// Takes out of `glyphs[from..]` (a piece's, units `start`.. of `text`, `length` of them) the
/// glyph 0 of each cluster whose characters the face lacks all take no room (TakesNoRoom).
/// HarfBuzz hides the ignorable characters its tables know; one they do not (a Mongolian
/// variation selector newer than them) that the face lacks would be drawn as the missing glyph,
/// with its advance. A control went to HarfBuzz as the zero-width space, so a glyph 0 in its
/// cluster (such a selector joined to it) stands for no control.
void RemoveIgnorableMissingGlyphs(const TFontFace& face, StringView text, int start, int length,
                                  std::vector<TPlacedGlyph>& glyphs, std::size_t from) {
    const auto first = glyphs.begin() + std::ptrdiff_t(from);
    if (std::none_of(first, glyphs.end(), [](const TPlacedGlyph& g) { return g.Glyph == 0; }))
        return;
    // Where the clusters start, in text order: a cluster ends where the next one starts.
    std::vector<int> starts;
    for (auto g = first; g != glyphs.end(); ++g)
        starts.push_back(g->Cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const auto onlyIgnorablesMissing = [&](int cluster) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
        const std::size_t end = std::min(text.size(), std::size_t(next == starts.end() ? start + length : *next));
        for (std::size_t i = std::size_t(cluster); i < end; ++i) {
            const char32_t c = CodePointAt(text, i);
            if (c > 0xFFFF)
                ++i;
            if (!TakesNoRoom(c) && face.GlyphIndex(c) == 0)
                return false; // a character no glyph of the face draws: glyph 0 stands for it
        }
        return true;
    };
    glyphs.erase(
        std::remove_if(first, glyphs.end(),
                       [&](const TPlacedGlyph& g) { return g.Glyph == 0 && onlyIgnorablesMissing(g.Cluster); }),
        glyphs.end());
}

} // namespace

void ShapePiece(const TFontFace& face, StringView text, int start, int length, int bidiLevel, bool cut,
                std::vector<TPlacedGlyph>& glyphs) {
    if (length <= 0)
        return;
    // HarfBuzz makes its default language (which every buffer here takes) on first use, with
    // atomics of its own; made once here first, its item is published to every later shaping
    // thread by the once-flag, also as the thread sanitizer sees it.
    static std::once_flag languageMade;
    std::call_once(languageMade, [] { (void)hb_language_get_default(); });
    const TFontFace::Native& native = face.GetNative();
    // One buffer per thread, emptied for every piece: its memory is made once.
    thread_local std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    hb_buffer_clear_contents(buffer.get());
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()),
                        unsigned(start), length);
    // A control goes as the zero-width space, which is removed with the other characters that take
    // no room, so that the line is laid out as it is without its controls: HarfBuzz would draw a
    // control as the face's missing glyph.
    unsigned units = 0;
    hb_glyph_info_t* characters = hb_buffer_get_glyph_infos(buffer.get(), &units);
    for (unsigned k = 0; k < units; ++k)
        if (IsControlCharacter(characters[k].codepoint))
            characters[k].codepoint = kZeroWidthSpace;
    hb_buffer_set_direction(buffer.get(), (bidiLevel & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // The characters that take no room are removed, not drawn as the face's space: a space glyph
    // would be read as a word break and, where its width is taken from the face, take room.
    hb_buffer_set_flags(buffer.get(), hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                                        (cut ? HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE : 0)));
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(native.HbFont, buffer.get(), kFeatures, 1);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
    const std::size_t from = glyphs.size();
    glyphs.reserve(glyphs.size() + count);
    for (unsigned g = 0; g < count; ++g)
        glyphs.push_back(
            {info[g].codepoint, pos[g].x_advance, pos[g].x_offset, pos[g].y_offset, int(info[g].cluster),
             hb_ot_layout_get_glyph_class(native.HbFace, info[g].codepoint) == HB_OT_LAYOUT_GLYPH_CLASS_MARK});
    RemoveIgnorableMissingGlyphs(face, text, start, length, glyphs, from);
    // A long text's room is given back.
    if (hb_buffer_get_length(buffer.get()) > kMaxKeptShapedText)
        buffer.reset(hb_buffer_create());
}

TShapedText ShapeInFace(const TFontFace& face, StringView text, bool rtl) {
    TFontMatch font;
    // The caller holds the face: the match points at it without owning it.
    font.Face = std::shared_ptr<const TFontFace>(std::shared_ptr<const TFontFace>(), &face);
    TShapedText shaped;
    LayOut(font, text, rtl, false, shaped);
    for (TShapedPiece& piece : shaped.Pieces)
        piece.Font.Face.reset();
    return shaped;
}

std::shared_ptr<const TShapedText> ShapeInFaces(const TFontMatch& font, StringView text, bool rtl, bool fallback) {
    if (text.size() > kMaxKeptShapedText || text.empty() || !font.Face)
        return LayOut(font, text, rtl, fallback);
    thread_local std::array<TKeptText, kKeptShapedTexts> kept;
    thread_local std::size_t next = 0;
    const std::uint64_t registry = FontRegistryGeneration(), fallbacks = FallbackFontsGeneration();
    for (const TKeptText& k : kept)
        if (k.Shaped && k.Face == font.Face && k.SimulatedBold == font.SimulatedBold &&
            k.SimulatedItalic == font.SimulatedItalic && k.Rtl == rtl && k.Fallback == fallback &&
            k.Registry == registry && k.Fallbacks == fallbacks && k.Text == text)
            return k.Shaped;
    std::shared_ptr<const TShapedText> shaped = LayOut(font, text, rtl, fallback);
    TKeptText& slot = kept[next];
    next = (next + 1) % kept.size();
    slot = {font.Face, font.SimulatedBold, font.SimulatedItalic, rtl,   fallback,
            registry,  fallbacks,          String(text),         shaped};
    return shaped;
}

} // namespace vgl
