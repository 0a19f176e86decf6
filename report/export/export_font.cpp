#include "report/export/export_font.h"

#include <algorithm>
#include <mutex>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_runs.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/sysutils.h"
#include "report/export/export_helpers.h"

namespace vgl {

namespace {

bool IsSpaceChar(Char c) {
    return c == 0x0020 || c == 0x00A0 || c == 0x202F || c == 0x2060;
}

// The cluster's text less the characters that take no room at its ends (default-ignorable ones and
// controls), which shaping removed and joined to the cluster of a neighbour (a direction mark after
// a word, a joiner before it): the glyph does not stand for them. Such characters inside (the
// joiners of an emoji sequence drawn as one glyph) stay; a cluster of them alone stays whole.
StringView WithoutOuterIgnorables(StringView cluster) {
    std::size_t from = 0, to = cluster.size();
    while (from < to) {
        const std::size_t n = IsSurrogatePairAt(cluster, from) ? 2 : 1;
        if (!TakesNoRoom(CodePointAt(cluster, from)))
            break;
        from += n;
    }
    while (to > from) {
        const std::size_t n = to >= 2 && IsSurrogatePairAt(cluster, to - 2) ? 2 : 1;
        if (!TakesNoRoom(CodePointAt(cluster, to - n)))
            break;
        to -= n;
    }
    return from < to ? cluster.substr(from, to - from) : cluster;
}

// `text` less the characters that take no room and no glyph (default-ignorable ones, controls).
String WithoutIgnorables(StringView text) {
    String kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = IsSurrogatePairAt(text, i) ? 2 : 1;
        if (!TakesNoRoom(CodePointAt(text, i)))
            kept.append(text.substr(i, n));
        i += n - 1;
    }
    return kept;
}

// The characters of a text, a surrogate pair as one.
std::vector<StringView> Characters(StringView text) {
    std::vector<StringView> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = IsSurrogatePairAt(text, i) ? 2 : 1;
        chars.push_back(text.substr(i, n));
        i += n - 1;
    }
    return chars;
}

// A font file parsed for one face, name and style: the collection after LoadFont, never changed
// afterwards. It holds the face, so the face's address is not taken by another face while the
// file is cached.
struct TParsedFontFile {
    std::shared_ptr<const TFontFace> Face;
    String Name;
    bool Bold = false;
    bool Italic = false;
    int FaceIndex = -1; ///< the face taken by its index; -1: by name and style
    std::size_t Size = 0;
    std::unique_ptr<TrueTypeCollection> Collection;
    const TrueTypeFont* Font = nullptr; ///< the face LoadFont chose; nullptr when there is none
};

constexpr std::size_t kMaxParsedFiles = 16;
constexpr std::size_t kMaxParsedBytes = std::size_t(64) << 20;

// The parsed file for the face, name and style: from the cache, else parsed now (outside the
// lock; a file parsed by two threads at once is cached once). Errors of the parser pass on and
// nothing is cached then.
// With `faceIndex` 0 or more the file's face is the one at that index, else the one LoadFont
// finds for the name and style.
std::shared_ptr<const TParsedFontFile> ParsedFontFile(const std::shared_ptr<const TFontFace>& face, const String& name,
                                                      bool bold, bool italic, int faceIndex) {
    static std::mutex lock;
    static std::vector<std::shared_ptr<const TParsedFontFile>> cache; // oldest first
    const auto find = [&]() -> std::shared_ptr<const TParsedFontFile> {
        for (const auto& f : cache)
            if (f->Face == face && f->Bold == bold && f->Italic == italic && f->Name == name &&
                f->FaceIndex == faceIndex)
                return f;
        return nullptr;
    };
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (auto found = find())
            return found;
    }
    auto parsed = std::make_shared<TParsedFontFile>();
    parsed->Face = face;
    parsed->Name = name;
    parsed->Bold = bold;
    parsed->Italic = italic;
    parsed->FaceIndex = faceIndex;
    const auto data = face->FontData();
    parsed->Size = data.size();
    parsed->Collection = std::make_unique<TrueTypeCollection>();
    parsed->Collection->Initialize(data);
    if (faceIndex < 0) {
        parsed->Font = parsed->Collection->LoadFont(name, bold, italic);
    } else if (faceIndex < parsed->Collection->Count()) {
        TrueTypeFont& font = parsed->Collection->Font(faceIndex);
        font.PrepareFont(ExportSkipList());
        parsed->Font = &font;
    }
    if (parsed->Size > kMaxParsedBytes)
        return parsed;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto found = find())
        return found;
    std::size_t bytes = parsed->Size;
    for (const auto& f : cache)
        bytes += f->Size;
    std::size_t drop = 0;
    while (drop < cache.size() && (cache.size() - drop >= kMaxParsedFiles || bytes > kMaxParsedBytes))
        bytes -= cache[drop++]->Size;
    cache.erase(cache.begin(), cache.begin() + std::ptrdiff_t(drop));
    cache.push_back(parsed);
    return parsed;
}

} // namespace

bool IsLigaturelessFont(StringView name) {
    static const std::vector<String> names = {
        u"Calibri",     u"Calibri Light", u"CADiagram",    u"Carlito",  u"EmojiOne Color",
        u"Gabriola",    u"OpenSymbol",    u"Segoe Script", u"ZWAdobeF", u"IBM Plex Sans Condensed",
        u"Gotham Light"};
    return std::any_of(names.begin(), names.end(), [&](const String& n) { return SameText(n, name); });
}

TfrxExportFont::TfrxExportFont(const TFont& font) {
    FFont.Assign(font);
    SourceFont.Assign(font);
    FDpiFX = 96.0 / SourceFont.GetPixelsPerInch();
    PDFdpi_divider = 1 / (FDpiFX * 750);
    SourceFont.SetSize(int(Round(FDpiFX * 750)));
    FMatch = FindFont(font.Data());
    FLigaturelessName = IsLigaturelessFont(FFont.GetName());
}

TfrxExportFont::TfrxExportFont(const TFont& font, TFontMatch face) : TfrxExportFont(font) {
    FMatch = std::move(face);
    FFallback = true;
}

TfrxExportFont::~TfrxExportFont() = default;

std::vector<TfrxExportFont::TShapedGlyph> TfrxExportFont::Shape(StringView text, bool rtl, bool IsIndexes) const {
    std::vector<TShapedGlyph> glyphs;
    const TFontFace& face = *FMatch.Face;
    if (IsIndexes) {
        // The code units are glyph ids already: one run, advances from the face's metrics.
        for (Char g : text) {
            const int advance = int(Round(face.GlyphAdvance(g) * 1000.0L / face.UnitsPerEm()));
            glyphs.push_back({g, advance, String(), TGlyphPlace{0, 0, advance}});
        }
        return glyphs;
    }
    // Shaped texts are shared by the face: a line or character met before is not shaped again.
    return GlyphsOfRuns(text, *ShapeTextShared(face, text, rtl));
}

std::vector<TfrxExportFont::TShapedGlyph> TfrxExportFont::GlyphsOfRuns(StringView text,
                                                                       const std::vector<TGlyphRun>& runs) {
    std::vector<TShapedGlyph> glyphs;
    std::size_t total = 0;
    for (const TGlyphRun& run : runs)
        total += run.Glyphs.size();
    glyphs.reserve(total);
    thread_local std::vector<std::size_t> order; // work lists kept from text to text
    thread_local std::vector<String> texts;
    for (const TGlyphRun& run : runs) {
        // The text of each glyph: the code units from its cluster to the next cluster of the
        // run. Glyphs of one cluster share it: as many glyphs as units take one unit each,
        // otherwise the first glyph in text order takes the whole cluster (less the ignorable
        // characters at its ends).
        const std::size_t count = run.Glyphs.size();
        const int runEnd = run.TextStart + run.TextLength;
        // The glyphs by cluster, in drawing order within a cluster.
        order.resize(count);
        for (std::size_t g = 0; g < count; ++g)
            order[g] = g;
        // (Left-to-right runs come in cluster order already.)
        if (!std::is_sorted(run.Clusters.begin(), run.Clusters.end()))
            std::stable_sort(order.begin(), order.end(),
                             [&run](std::size_t a, std::size_t b) { return run.Clusters[a] < run.Clusters[b]; });
        texts.assign(count, String());
        for (std::size_t first = 0; first < count;) {
            const int from = run.Clusters[order[first]];
            std::size_t last = first + 1;
            while (last < count && run.Clusters[order[last]] == from)
                ++last;
            const int to = last < count ? run.Clusters[order[last]] : runEnd;
            const auto members = order.begin() + std::ptrdiff_t(first);
            const std::size_t size = last - first;
            if (run.BidiLevel & 1)
                std::reverse(members, members + std::ptrdiff_t(size)); // visual to text order
            const StringView cluster = text.substr(std::size_t(from), std::size_t(std::max(0, to - from)));
            if (size == cluster.size())
                for (std::size_t k = 0; k < size; ++k)
                    texts[members[std::ptrdiff_t(k)]] = String(1, cluster[k]);
            else
                texts[*members] = String(WithoutOuterIgnorables(cluster));
            first = last;
        }
        const std::size_t first = glyphs.size();
        for (std::size_t g = 0; g < run.Glyphs.size(); ++g) {
            int advance = run.Advances[g];
            // A combining glyph hands its advance to the glyph before it (to itself when it is
            // the run's first) and has none of its own. A spacing vowel sign (a mark with an
            // advance, Tamil's AA) keeps its width, so that a reader does not find a gap after it.
            if ((run.IsMark[g] || (g > 0 && run.XOffsets[g] > 0)) && run.Advances[g] == 0) {
                int& before = g > 0 ? glyphs[first + g - 1].Advance : advance;
                before = std::max(before, run.XOffsets[g] + run.Advances[g]);
                advance = -1;
            }
            glyphs.push_back({run.Glyphs[g], advance, std::move(texts[g]),
                              TGlyphPlace{run.XOffsets[g], run.YOffsets[g], run.Advances[g]}});
        }
    }
    if (order.capacity() > 4096) { // a long text's room is given back
        order = {};
        texts = {};
    }
    return glyphs;
}

bool TfrxExportFont::ReadsBack(StringView glyphs, StringView text) const {
    std::size_t at = 0;
    for (const Char glyph : glyphs) {
        if (glyph >= FUsedIndex.size() || FUsedIndex[glyph] < 0)
            return false;
        const String& unit = UsedAlphabetUnicode[std::size_t(FUsedIndex[glyph])];
        if (text.substr(at, unit.size()) != unit)
            return false;
        // A glyph that stands for no text but moves the pen (one of the glyphs of a syllable
        // other than the one its text went to) is a gap to a reader, who splits the word there.
        if (unit.empty() && UsedWidth(glyph) > 0)
            return false;
        at += unit.size();
    }
    return at == text.size();
}

void TfrxExportFont::UseNewGlyph(std::uint32_t glyph, int advance, StringView cluster) {
    if (glyph >= FUsedIndex.size())
        FUsedIndex.resize(std::size_t(glyph) + 1, -1);
    FUsedIndex[glyph] = int(UsedAlphabet.size());
    UsedAlphabet.push_back(glyph);
    Widths.push_back(advance);
    UsedAlphabetUnicode.push_back(FForceAnsi && !cluster.empty() ? String(1, Char(cluster[0] & 0xFF))
                                                                 : String(cluster));
}

inline void TfrxExportFont::AddGlyph(TRemapedString& result, std::size_t at, std::uint32_t glyph, int advance,
                                     StringView cluster) {
    // A glyph met for the first time joins the used alphabet with its advance; with one width per
    // character, a glyph met again keeps the advance it came with first.
    if (glyph >= FUsedIndex.size() || FUsedIndex[glyph] < 0)
        UseNewGlyph(glyph, advance, cluster);
    else if (FSameCharacterWidth)
        advance = Widths[std::size_t(FUsedIndex[glyph])];
    result.CharWidth[at] = advance;
    if (advance >= 65535)
        result.IsValidCharWidth = false;
    if (advance != -1)
        result.Width += advance;
    result.Data.push_back(Char(glyph));
    if (glyph == 3)
        ++result.SpacesCount;
}

void TfrxExportFont::RemapString(StringView text, bool rtl, bool IsIndexes, TRemapedString& result) {
    result.NeedsFallback = false;
    result.Width = 0;
    result.SpacesCount = 0;
    result.IsValidCharWidth = true;
    result.Data.clear();
    result.Places.clear();
    result.ReadsAsText = true;
    // A text the face shapes character by character: each unit's glyph, taken the same way as
    // below without the glyph list in between.
    thread_local std::vector<TCharGlyph> byCharacters;
    if (!IsIndexes && ShapeByCharacters(*FMatch.Face, text, rtl, byCharacters)) {
        const std::size_t count = byCharacters.size();
        result.IsHasLigatures = false;
        result.CharWidth.resize(count);
        result.Data.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            AddGlyph(result, k, byCharacters[k].Glyph, byCharacters[k].Advance, text.substr(k, 1));
        LoadFontFile();
        if (FKnownUnits.empty()) {
            FKnownUnits.resize(kKnownUnits);
            FKnownUsed.resize(kKnownUnits, -1);
            FKnownRemaps.resize(MaxRememberedText + 1);
            FKnownRemapSpaced.resize(MaxRememberedText + 1);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t glyph = byCharacters[k].Glyph;
            // Each glyph reads as its unit unless it was first used for another text (a cluster
            // of several units; ReadAsUsed), glyph 0 excepted, which reads as the replacement
            // character wherever it stands.
            const bool own = FForceAnsi || UsedAlphabetUnicode[std::size_t(FUsedIndex[glyph])] == text.substr(k, 1);
            result.ReadsAsText = result.ReadsAsText && (own || glyph == 0);
            if (text[k] >= kKnownUnits)
                continue;
            const int advance = byCharacters[k].Advance;
            // A unit whose advance is not a width of 0 to 65534 is left to the whole remap, and so
            // is a unit whose glyph stands for another text: its text would not read back as it.
            const bool plain = advance >= 0 && advance < 65535;
            FKnownUnits[text[k]] = {plain && own ? Char(glyph) : Char(0), IsSpaceChar(text[k]), glyph == 3, advance};
            FKnownUsed[text[k]] = FUsedIndex[glyph];
        }
        if (byCharacters.capacity() > 4096)
            byCharacters = {};
        return;
    }
    RemapGlyphs(Shape(text, rtl, IsIndexes), text, rtl, result);
}

void TfrxExportFont::RemapGlyphs(const std::vector<TShapedGlyph>& glyphs, StringView text, bool rtl,
                                 TRemapedString& result) {
    result.NeedsFallback = false;
    result.Width = 0;
    result.SpacesCount = 0;
    result.IsValidCharWidth = true;
    result.Data.clear();
    result.Places.clear();
    result.ReadsAsText = true;
    const std::size_t count = glyphs.size();
    result.IsHasLigatures = count != text.size();
    if (FIsLigatureless && result.IsHasLigatures)
        return;
    result.CharWidth.assign(count, 0);
    bool placed = false;
    for (std::size_t k = 0; k < count; ++k) {
        const TShapedGlyph& g = glyphs[k];
        AddGlyph(result, rtl ? count - 1 - k : k, g.Glyph, g.Advance, g.Text);
        // Written with its width in the used lists, would the glyph stand where shaping put it?
        placed = placed || g.Place.XOffset != 0 || g.Place.YOffset != 0 || g.Place.Advance != UsedWidth(g.Glyph);
    }
    if (placed) {
        result.Places.resize(count);
        int width = 0;
        for (std::size_t k = 0; k < count; ++k) {
            result.Places[k] = glyphs[k].Place;
            width += glyphs[k].Place.Advance;
        }
        result.Width = width;
    }
    result.ReadsAsText = ReadAsUsed(glyphs, text);
    LoadFontFile();
}

bool TfrxExportFont::ReadAsUsed(const std::vector<TShapedGlyph>& glyphs, StringView text) const {
    if (FForceAnsi)
        return true;
    // Each glyph reads as the text it was first used with: it is to stand for the same text here
    // (glyph 0 excepted, which reads as the replacement character wherever it stands), and one
    // that stands for none is not to move the pen (a reader finds a gap there). In drawing order
    // their texts are to make the text.
    String read;
    read.reserve(text.size());
    for (const TShapedGlyph& g : glyphs) {
        if (g.Glyph != 0 && UsedAlphabetUnicode[std::size_t(FUsedIndex[g.Glyph])] != g.Text)
            return false;
        if (g.Text.empty() && UsedWidth(g.Glyph) > 0)
            return false;
        read += g.Text;
    }
    return read == WithoutIgnorables(text);
}

const TRemapedString& TfrxExportFont::RemapPiece(StringView text, const TShapedPiece& piece) {
    const bool rtl = (piece.BidiLevel & 1) != 0;
    const std::size_t start = std::size_t(std::max(piece.TextStart, 0));
    const std::size_t length =
        std::min(std::size_t(std::max(piece.TextLength, 0)), text.size() - std::min(start, text.size()));
    const StringView pieceText = text.substr(start, length);
    if (!FFallback)
        RemapCharactersAlone(pieceText, rtl, false);
    FIsLigatureless = FLigaturelessName;
    RemapGlyphs(GlyphsOfRuns(text, std::vector<TGlyphRun>{GlyphRunOf(piece, *FMatch.Face)}), pieceText, rtl,
                FLastRemapped);
    if (FIsLigatureless && FLastRemapped.IsHasLigatures)
        RemapEachCharacter(pieceText, rtl, false, FLastRemapped);
    FLastRemapped.IsSpace.assign(length, false);
    for (std::size_t i = 0; i < length; ++i)
        FLastRemapped.IsSpace[i] = IsSpaceChar(pieceText[i]);
    return FLastRemapped;
}

bool TfrxExportFont::SeenAlone(StringView c) {
    if (c.size() == 1) {
        if (FSeenAloneUnits.empty())
            FSeenAloneUnits.resize(0x10000);
        if (FSeenAloneUnits[c[0]])
            return true;
        FSeenAloneUnits[c[0]] = true;
        return false;
    }
    if (FSeenAlone.contains(c))
        return true;
    FSeenAlone.emplace(c);
    return false;
}

// Made in place in SoftRemapString, its one caller, for most lines of a document.
[[gnu::always_inline]] inline const TRemapedString* TfrxExportFont::RemapKnownUnits(StringView str) {
    if (FKnownUnits.empty())
        return nullptr;
    // What RemapAnew gives for it: AddGlyph's for glyphs used already, with no ligatures. A unit
    // not known leaves the result half written, to be remapped anew. A short text's result is
    // made where the last one of its length was (only here): its lists have the text's length
    // already, so they are neither filled nor grown, every entry is written below, and its
    // spaces' flags are cleared only when one was set there.
    const TKnownUnit* const known = FKnownUnits.data();
    const int* const used = FKnownUsed.data();
    const int* const sameWidths = Widths.data();
    const std::size_t n = str.size();
    const bool own = n < FKnownRemaps.size();
    TRemapedString& result = own ? FKnownRemaps[n] : FLastRemapped;
    if (!own || result.Data.size() != n) {
        result.Data.resize(n);
        result.CharWidth.resize(n);
        result.IsSpace.assign(n, false);
    } else if (FKnownRemapSpaced[n]) {
        std::fill(result.IsSpace.begin(), result.IsSpace.end(), false);
    }
    Char* const data = result.Data.data();
    int* const widths = result.CharWidth.data();
    int width = 0, spaces = 0, widest = 0;
    bool spaced = false;
    // One loop for each way of taking the widths, so that the loop asks no more than it must.
    const auto remap = [&]<bool SameWidths>() {
        for (std::size_t i = 0; i < n; ++i) {
            const Char c = str[i];
            if (c >= kKnownUnits)
                return false;
            const TKnownUnit unit = known[c];
            if (unit.Glyph == 0)
                return false;
            data[i] = unit.Glyph;
            if constexpr (SameWidths) {
                const int advance = sameWidths[used[c]];
                widths[i] = advance;
                widest = std::max(widest, advance);
                width += advance != -1 ? advance : 0;
            } else {
                widths[i] = unit.Advance; // 0 to 65534 (a known unit's)
                width += unit.Advance;
            }
            spaces += unit.SpaceGlyph;
            if (unit.SpaceChar) [[unlikely]] {
                result.IsSpace[i] = true;
                spaced = true;
            }
        }
        return true;
    };
    const bool remapped = FSameCharacterWidth ? remap.template operator()<true>() : remap.template operator()<false>();
    if (own)
        FKnownRemapSpaced[n] = spaced;
    if (!remapped)
        return nullptr;
    result.Width = width;
    result.SpacesCount = spaces;
    result.IsValidCharWidth = widest < 65535;
    result.IsHasLigatures = false;
    result.NeedsFallback = false;
    result.ReadsAsText = true; // every known unit's glyph stands for the unit
    result.Places.clear();
    FIsLigatureless = FLigaturelessName;
    return &result;
}

const TRemapedString& TfrxExportFont::SoftRemapString(StringView str, bool rtl, bool IsIndexes, bool fallback) {
    // A text of units shaped alone before costs less to remap from them than to look up.
    if (!rtl && !IsIndexes && !str.empty())
        if (const TRemapedString* known = RemapKnownUnits(str))
            return *known;
    fallback = fallback && !IsIndexes;
    if (str.empty() || str.size() > MaxRememberedText) {
        RemapAnew(str, rtl, IsIndexes, fallback, FLastRemapped);
        return FLastRemapped;
    }
    // Remapping a text again changes nothing (its glyphs are used already, with their first
    // advances) and gives the same result, so the first result is kept, from the second time the
    // text comes: most texts met once are never met again.
    const std::size_t kind = (rtl ? 1 : 0) | (IsIndexes ? 2 : 0) | (fallback ? 4 : 0);
    auto& remembered = FRemapped[kind];
    constexpr std::size_t kSeenSlots = 8192;
    if (FSeenOnce.empty())
        FSeenOnce.resize(kSeenSlots);
    const std::uint64_t hash = (std::uint64_t(TTextHash{}(str)) | 1) ^ kind;
    TSeenSlot& slot = FSeenOnce[(hash >> 7) % kSeenSlots];
    if (slot.Hash == hash && slot.Remembered && SameUnits(slot.Remembered->first, str))
        return slot.Remembered->second;
    if (const auto it = remembered.find(str); it != remembered.end()) {
        slot = {hash, &*it};
        return it->second;
    }
    if (slot.Hash != hash) {
        slot = {hash, nullptr};
        RemapAnew(str, rtl, IsIndexes, fallback, FLastRemapped);
        return FLastRemapped;
    }
    TRemapedString result;
    RemapAnew(str, rtl, IsIndexes, fallback, result);
    if (remembered.size() >= MaxRemembered) {
        remembered.clear();
        for (TSeenSlot& s : FSeenOnce)
            s.Remembered = nullptr; // they may have pointed into the map emptied
    }
    const auto& entry = *remembered.emplace(String(str), std::move(result)).first;
    slot = {hash, &entry};
    return entry.second;
}

void TfrxExportFont::RemapAnew(StringView str, bool rtl, bool IsIndexes, bool fallback, TRemapedString& result) {
    if (str.empty()) {
        result = TRemapedString();
        return;
    }
    // Checked here only: a text of units known already has every character in the face.
    if (fallback && NeedsFallbackFont(FMatch, str)) [[unlikely]] {
        result = TRemapedString();
        result.NeedsFallback = true;
        result.IsSpace.assign(str.size(), false);
        for (std::size_t i = 0; i < str.size(); ++i)
            result.IsSpace[i] = IsSpaceChar(str[i]);
        return;
    }
    RemapCharactersAlone(str, rtl, IsIndexes);
    FIsLigatureless = FLigaturelessName;
    RemapString(str, rtl, IsIndexes, result);
    if (FIsLigatureless && result.IsHasLigatures)
        RemapEachCharacter(str, rtl, IsIndexes, result);
    if (IsIndexes || HasRightToLeft(str))
        result.ReadsAsText = true;
    result.IsSpace.assign(str.size(), false);
    for (std::size_t i = 0; i < str.size(); ++i)
        if (IsSpaceChar(str[i]))
            result.IsSpace[i] = true;
}

void TfrxExportFont::RemapCharactersAlone(StringView str, bool rtl, bool IsIndexes) {
    const String& name = FFont.GetName();
    // Fonts whose glyphs must be known character by character remap each character alone first;
    // a character seen before in this font adds nothing, so each is remapped once.
    if (!(name.starts_with(u"Arial") || FSameCharacterWidth) || IsHasDevanagari(str))
        return;
    for (std::size_t i = 0; i < str.size(); ++i) {
        if (str[i] < FSeenAloneUnits.size() && FSeenAloneUnits[str[i]] && !IsSurrogatePairAt(str, i))
            continue; // the common case of SeenAlone
        const std::size_t n = IsSurrogatePairAt(str, i) ? 2 : 1;
        const StringView c = str.substr(i, n);
        i += n - 1;
        if (SeenAlone(c))
            continue;
        TRemapedString dropped;
        RemapString(c, rtl, IsIndexes, dropped);
    }
}

void TfrxExportFont::RemapEachCharacter(StringView str, bool rtl, bool IsIndexes, TRemapedString& result) {
    result = TRemapedString();
    for (const StringView c : Characters(str)) {
        TRemapedString one;
        RemapString(c, rtl, IsIndexes, one);
        if (one.Data.empty())
            continue;
        const int advance = one.CharWidth.empty() ? 0 : one.CharWidth[rtl ? one.CharWidth.size() - 1 : 0];
        result.ReadsAsText = result.ReadsAsText && one.ReadsAsText && one.Data.size() == 1;
        result.Data.push_back(one.Data[0]);
        result.CharWidth.push_back(advance);
        if (advance != -1)
            result.Width += advance;
        if (one.Data[0] == 3)
            ++result.SpacesCount;
        if (advance >= 65535)
            result.IsValidCharWidth = false;
    }
    result.IsHasLigatures = false;
}

void TfrxExportFont::LoadFontFile() {
    if (FFontFileLoaded)
        return;
    FFontFileLoaded = true;
    const auto data = FMatch.Face->FontData();
    if (PackFont) {
        std::shared_ptr<const TParsedFontFile> parsed;
        try {
            parsed = ParsedFontFile(FMatch.Face, FFont.GetName(), FFont.GetStyle().Contains(fsBold),
                                    FFont.GetStyle().Contains(fsItalic), FFallback ? FMatch.Face->FaceIndex() : -1);
        } catch (...) {
            FontData.assign(data.begin(), data.end());
            throw;
        }
        if (parsed->Font) {
            // The file is written as the subset the copy packs.
            TrueTypeFace = parsed->Font->SharedCopy();
            ttf = TrueTypeFace.get();
            return;
        }
    }
    FontData.assign(data.begin(), data.end());
}

} // namespace vgl
