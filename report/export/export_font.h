#pragma once
// TfrxExportFont: turns lines of text into the glyphs a font draws for them, with advances in
// thousandths of the em, and keeps per font and document the glyphs used so far (with their
// widths and the text each stands for) and the font file.
//
// Shaping is the text road's (platform/graphics/shaped_text.h), as glyph runs (bidirectional runs
// in visual order, advances at 1000 units per em, no kerning) on the face the font registry gives
// for the font, shared through the face (ShapeTextShared), so that a text shaped by an earlier
// export is not shaped again; a line with fallback faces is written from the pieces of its
// laid-out text (RemapPiece), the same the canvas draws; the font file
// is that face's own file, parsed with TrueTypeCollection. The parsed file is shared by every
// export of the same face, name and style (a process-wide cache of at most 16 files and 64 MiB,
// the oldest let go first); each export font packs its own copy of the chosen face
// (TrueTypeFont::SharedCopy). An export font belongs to one export on one thread; faces and parsed
// files are shared among threads.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "report/export/truetype_font.h"

namespace vgl {

/// Where shaping puts a glyph, thousandths of the em: its offset from the pen (y upwards) and the
/// pen's move after it.
struct TGlyphPlace {
    int XOffset = 0, YOffset = 0;
    int Advance = 0;
};

/// The result of a remap.
struct TRemapedString {
    String Data;                  ///< glyph ids, one code unit each, in drawing order
    int Width = 0;                ///< sum of the advances, thousandths of the em
    int SpacesCount = 0;          ///< glyphs with id 3 (the space glyph of TrueType fonts)
    bool IsValidCharWidth = true; ///< every advance is below 65535
    std::vector<int> CharWidth;   ///< advance per glyph (logical order for right-to-left text); -1: none
    bool IsHasLigatures = false;  ///< the glyph count differs from the character count
    std::vector<bool> IsSpace;    ///< per character: U+0020, U+00A0, U+202F or U+2060
    /// Asked for with fallback: the text has a character the face lacks and a fallback face draws
    /// (NeedsFallbackFont), so nothing was remapped (no glyphs, Width 0). Its pieces (FaceRuns)
    /// are remapped each in the font of its face.
    bool NeedsFallback = false;
    /// The glyphs read back as the text less what takes no room (TakesNoRoom), each through the
    /// text it was first used with (TfrxExportFont::ReadAsUsed). When not (a glyph first used
    /// for another cluster), a reader is to be given the text itself. Always true for a text with
    /// right-to-left characters and for glyph ids: their writer sees to them.
    bool ReadsAsText = true;
    /// Per glyph of Data, where shaping puts it, when the glyphs' widths in the used lists would
    /// put one elsewhere (a mark placed over its letter, a vowel sign raised, a glyph whose
    /// advance here is not its width): the writer then moves the pen to each glyph. Width is then
    /// the sum of these advances. Empty when the widths place every glyph.
    std::vector<TGlyphPlace> Places;
};

/// True for the fonts drawn character by character when shaping would join characters
/// ("Calibri", "Carlito", ...; names compare ASCII case-insensitively).
bool IsLigaturelessFont(StringView name);

class TfrxExportFont {
public:
    /// SourceFont := a copy of `font` at the measuring size (750 points at 96 dpi, one em = 1000
    /// units); the face is taken from the font registry.
    explicit TfrxExportFont(const TFont& font);
    /// The export font of a fallback face (font_fallback.h) standing in for the report font
    /// `font` (whose name and style should be the face's own): the face is `face`'s, not the
    /// registry's, and the font file's face is taken by its index.
    TfrxExportFont(const TFont& font, TFontMatch face);
    virtual ~TfrxExportFont();
    TfrxExportFont(const TfrxExportFont&) = delete;
    TfrxExportFont& operator=(const TfrxExportFont&) = delete;

    /// The glyphs of `str` (IsIndexes: its code units are glyph ids already); `rtl` is the
    /// paragraph direction. New glyphs join the used lists. Errors of the font parser pass on.
    /// A short text remapped before gives the same result again without being shaped again.
    /// With `fallback` a text that needs a fallback face is not remapped (NeedsFallback).
    /// The result stays valid until the next remap with this font.
    const TRemapedString& SoftRemapString(StringView str, bool rtl, bool IsIndexes = false, bool fallback = false);

    /// Texts up to this many units are remembered, at most MaxRemembered per direction.
    static constexpr std::size_t MaxRememberedText = 64;
    static constexpr std::size_t MaxRemembered = 4096;

    /// The glyphs of `piece`, a piece of the laid-out `text` in this font's face (ShapeInFaces,
    /// shaped_text.h), as the canvas draws it. New glyphs join the used lists as SoftRemapString
    /// adds them. Not remembered; valid until the next remap.
    const TRemapedString& RemapPiece(StringView text, const TShapedPiece& piece);
    /// The width a used glyph's writer moves the pen by: its width in the used lists, 0 for one
    /// without an advance of its own (-1) or not used.
    int UsedWidth(std::uint32_t glyph) const {
        if (glyph >= FUsedIndex.size() || FUsedIndex[glyph] < 0)
            return 0;
        return std::max(Widths[std::size_t(FUsedIndex[glyph])], 0);
    }

    /// The report font's name, style and size as given.
    const TFont& Font() const { return FFont; }
    const TFontFace& Face() const { return *FMatch.Face; }
    const TFontMatch& Match() const { return FMatch; }
    /// Made for a fallback face (the second constructor).
    bool IsFallback() const { return FFallback; }
    /// Whether the used glyphs `glyphs`, in drawing order, read back as `text` through the texts
    /// they were first used with (UsedAlphabetUnicode, the document's map to Unicode): not where
    /// shaping drew a cluster's glyphs in another order than their characters (a vowel sign
    /// before its consonant) or a glyph first stood for another cluster, nor where a glyph that
    /// stands for no text moves the pen (a reader finds a gap there).
    bool ReadsBack(StringView glyphs, StringView text) const;

    bool FForceAnsi = false;
    bool FSameCharacterWidth = false;
    /// This export's copy of the face of the font file that matches the font (nullptr when the
    /// file has none, e.g. an OpenType file with CFF outlines, or PackFont is off); ttf is it.
    std::unique_ptr<TrueTypeFont> TrueTypeFace;
    TrueTypeFont* ttf = nullptr;
    bool PackFont = true;
    double FDpiFX = 1;
    double PDFdpi_divider = 1.0 / 750;
    bool FIsLigatureless = false;
    TFont SourceFont;
    std::vector<int> Widths;                 ///< per used glyph, thousandths of the em; -1: no advance
    std::vector<std::uint32_t> UsedAlphabet; ///< glyph ids in order of first use
    /// The text each used glyph stands for: the UTF-16 units of its cluster (one or more).
    std::vector<String> UsedAlphabetUnicode;
    /// The font file to embed: the whole file when no face of it is packed (ttf is nullptr),
    /// the subset after packing (TfrxPDFFont::PackTTFFont); empty before the first remap.
    std::vector<std::uint8_t> FontData;

protected:
    /// Takes the parsed font file once (after the first remap).
    void LoadFontFile();

private:
    struct TShapedGlyph {
        std::uint32_t Glyph;
        int Advance; ///< as the used lists take it (a mark's -1)
        String Text;
        TGlyphPlace Place; ///< as shaping placed it
    };
    std::vector<TShapedGlyph> Shape(StringView text, bool rtl, bool IsIndexes) const;
    /// The glyphs of shaped runs of `text`, in drawing order.
    static std::vector<TShapedGlyph> GlyphsOfRuns(StringView text, const std::vector<TGlyphRun>& runs);
    void RemapString(StringView text, bool rtl, bool IsIndexes, TRemapedString& result);
    /// For the fonts whose glyphs must be known character by character ("Arial..." and one width
    /// per character): each character of `str` not remapped alone before, remapped alone.
    void RemapCharactersAlone(StringView str, bool rtl, bool IsIndexes);
    /// `result` made anew of the first glyph of each character of `str` remapped alone (a
    /// ligature-less font's text that shaping joined).
    void RemapEachCharacter(StringView str, bool rtl, bool IsIndexes, TRemapedString& result);
    /// Adds `glyphs` to `result` (emptied first) as RemapString does; `text` is the text they
    /// stand for.
    void RemapGlyphs(const std::vector<TShapedGlyph>& glyphs, StringView text, bool rtl, TRemapedString& result);
    /// Whether `glyphs`, in drawing order, read back as `text` less what takes no room
    /// (TakesNoRoom) through the texts they were first used with (TRemapedString::ReadsAsText).
    bool ReadAsUsed(const std::vector<TShapedGlyph>& glyphs, StringView text) const;
    /// The remap of `str` into `result`, whose buffers are reused.
    void RemapAnew(StringView str, bool rtl, bool IsIndexes, bool fallback, TRemapedString& result);
    /// Appends `glyph` to `result`, its width at `at`; `cluster` is the text it stands for.
    void AddGlyph(TRemapedString& result, std::size_t at, std::uint32_t glyph, int advance, StringView cluster);
    /// Adds a glyph not used before to the used alphabet.
    void UseNewGlyph(std::uint32_t glyph, int advance, StringView cluster);
    /// Whether the character was remapped alone in this font before; it counts as such from now.
    bool SeenAlone(StringView c);
    /// The remap of a text whose every code unit was shaped character by character before, from
    /// what each unit gave then; nullptr when a unit was not (the text is to be remapped anew).
    const TRemapedString* RemapKnownUnits(StringView str);
    TFont FFont;
    TFontMatch FMatch;
    std::set<String, std::less<>> FSeenAlone; ///< clusters of several units remapped alone
    std::vector<bool> FSeenAloneUnits;        ///< single units remapped alone, by unit
    /// Per used glyph id its place in UsedAlphabet, -1 for none yet.
    std::vector<int> FUsedIndex;
    bool FFontFileLoaded = false;
    /// By code unit, for the units a text shaped character by character had (none in right to
    /// left or of glyph ids): the unit's glyph, which is used already, its place in the used
    /// lists and the advance it came with. A unit's glyph is the face's, whatever text it is in,
    /// and a used glyph stays used, so a text of such units alone is remapped from here with the
    /// advances AddGlyph gives (with one width per character, the used lists' width): shaping it
    /// again, and remapping its characters alone first, would add nothing. A unit whose advance is
    /// not a width of 0 to 65534 is not known. Empty until the first such text.
    struct TKnownUnit {
        Char Glyph = 0;          ///< as the remap writes it; 0: not known (no unit shaped alone has it)
        bool SpaceChar = false;  ///< the unit is a space character (IsSpaceChar)
        bool SpaceGlyph = false; ///< the glyph is glyph 3
        int Advance = 0;         ///< the advance the unit came with
    };
    static constexpr std::size_t kKnownUnits = 0x250;
    std::vector<TKnownUnit> FKnownUnits;
    std::vector<int> FKnownUsed; ///< by known unit: its glyph's place in UsedAlphabet
    /// By length up to MaxRememberedText: the last remap of known units of that length.
    std::vector<TRemapedString> FKnownRemaps;
    std::vector<char> FKnownRemapSpaced; ///< by length: whether a space's flag is set in FKnownRemaps
    struct TTextHash {
        using is_transparent = void;
        std::size_t operator()(StringView text) const { return std::hash<StringView>{}(text); }
    };
    /// The remaps of short texts, by direction, IsIndexes and fallback: a text met again (a
    /// caption, a town, a group's text) is not shaped again. Emptied when it is full.
    std::unordered_map<String, TRemapedString, TTextHash, std::equal_to<>> FRemapped[8];
    /// The last remap of a text that is not remembered.
    TRemapedString FLastRemapped;
    /// By slot of a short text's hash: the hash of the last text met there and, once that text is
    /// remembered, its entry, which is then not looked up in the map. A text is remembered when
    /// it comes a second time, so that a value met once (a row's number) costs no copy of its own.
    struct TSeenSlot {
        std::uint64_t Hash = 0;
        const std::pair<const String, TRemapedString>* Remembered = nullptr;
    };
    std::vector<TSeenSlot> FSeenOnce;
    bool FLigaturelessName = false; ///< IsLigaturelessFont of the font's name
    bool FFallback = false;         ///< made for a fallback face
};

} // namespace vgl
