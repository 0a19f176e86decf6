#pragma once
// Internal to platform/graphics: the FreeType, HarfBuzz and cairo objects behind a TFontFace.
// Not included by other folders.

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>
#include <hb.h>

#include "platform/graphics/font_face.h"
#include "platform/graphics/glyph_run.h"

namespace vgl {

struct TFontFace::Native {
    FT_Face Face = nullptr;
    hb_face_t* HbFace = nullptr;
    hb_font_t* HbFont = nullptr; // scale = units per em
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    int Index = 0;
    mutable std::mutex CairoLock;
    mutable cairo_font_face_t* CairoFaces[4] = {}; // by synthesis bits: 1 bold, 2 oblique
    /// A cairo font face for the face, emboldened and/or slanted when asked. Each variant owns
    /// a FreeType face of its own, so cairo never shares one with the measuring code. Called
    /// under CairoFontLock (a face that cairo put in error is replaced).
    cairo_font_face_t* CairoFontFace(bool synthBold, bool synthOblique) const;

    /// Shaped texts by direction (0 left to right, 1 right to left), kept by ShapeTextShared.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(StringView text) const { return std::hash<StringView>{}(text); }
    };
    using ShapedTexts =
        std::unordered_map<String, std::shared_ptr<const std::vector<TGlyphRun>>, TextHash, std::equal_to<>>;
    mutable std::shared_mutex ShapeLock;
    mutable ShapedTexts Shaped[2];

    /// The characters of a left-to-right Latin text that the face shapes one by one: when no
    /// substitution or positioning of the face applies to such a text (LatinAlone), its glyphs
    /// are those of its characters shaped alone, side by side (see glyph_run.cpp). Each character
    /// is shaped alone when a text first needs it; its entry is 0 until then, and afterwards
    /// AloneKnown with the glyph (0: the character is shaped with its text) in bits 32..62 and
    /// the advance in the low 32 bits. Entries are read and written by any thread: shaping a
    /// character twice gives the same entry.
    static constexpr char16_t AloneFirst = 0x20, AloneLast = 0x24F;
    static constexpr std::uint64_t AloneKnown = std::uint64_t(1) << 63;
    mutable std::once_flag LatinChecked;
    mutable bool LatinAlone = false; ///< set under LatinChecked
    mutable std::atomic<std::uint64_t> Alone[AloneLast - AloneFirst + 1] = {};
    ~Native();
};

} // namespace vgl
