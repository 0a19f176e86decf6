#include "platform/graphics/font_fallback.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/graphics/text_clusters.h"
#include "platform/rtl/exceptions.h"

// A build whose leak checker runs at the end of the process (and at each input of a fuzz target).
#if defined(__SANITIZE_ADDRESS__)
#define VGL_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VGL_LEAKS_CHECKED 1
#endif
#endif
#ifdef VGL_LEAKS_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace vgl {

namespace {

/// Families and styles asked about, each sorted by fontconfig once; a family asked beyond them
/// is looked up by its style alone.
constexpr std::size_t kMaxStyles = 64;
/// Answers kept (a few hundred kilobytes); later questions are answered without being kept.
constexpr std::size_t kMaxAnswers = std::size_t(1) << 16;
/// The largest file a face is loaded from, and the most that loaded faces may take together:
/// every installed script comes from a face of its own (two with bold), so a process that meets
/// many scripts loads many small faces; the sum bounds what they hold (all the TrueType faces the
/// program installs take some 100 MB).
constexpr std::size_t kMaxFontFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxLoadedFaceBytes = std::size_t(256) << 20;

/// The font packages the program's setup installs (scripts/setup.sh): their faces draw first, so
/// that a label looks the same whatever other fonts the machine has. The package manager's list
/// of each names its files.
constexpr const char* kSetupFontPackages[] = {"fonts-liberation",     "fonts-dejavu-core", "fonts-symbola",
                                              "fonts-droid-fallback", "fonts-noto-core",   "fonts-unfonts-core"};
constexpr const char* kPackageListFolder = "/var/lib/dpkg/info/";
/// The most lines read of one package's list (the largest, fonts-noto-core's, has some 700).
constexpr std::size_t kMaxPackageListLines = std::size_t(1) << 16;

/// The files the setup's font packages installed; none where the package manager keeps no lists.
std::set<std::string> SetupFontFiles() {
    std::set<std::string> files;
    for (const char* package : kSetupFontPackages) {
        std::ifstream list(std::string(kPackageListFolder) + package + ".list");
        std::string line;
        for (std::size_t n = 0; n < kMaxPackageListLines && std::getline(list, line); ++n)
            files.insert(line);
    }
    return files;
}

/// An installed face that fontconfig listed: its file and index, the characters it maps and,
/// once a character needed it, the face itself.
struct TCandidate {
    std::string File;
    int Index = 0;
    FcCharSet* CharSet = nullptr; ///< a reference of its own
    std::shared_ptr<const TFontFace> Face;
    bool Failed = false; ///< its file could not be read as a TrueType face
};

struct TStyle {
    String Family;
    bool Bold = false, Italic = false;
    std::vector<std::size_t> Sorted; ///< candidates in fontconfig's order for the style
};

/// Whether `bytes` start a TrueType font (or a collection of them) whose face `index` has
/// TrueType outlines: what the PDF export embeds.
bool IsTrueTypeFile(const std::vector<std::uint8_t>& bytes, int index) {
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > bytes.size())
            return 0;
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    const std::uint32_t tag = u32(0);
    if (tag == 0x00010000)
        return index == 0;
    if (tag != 0x74746366) // "ttcf"
        return false;
    if (index < 0 || std::uint64_t(index) >= u32(8))
        return false;
    return u32(u32(12 + 4 * std::size_t(index))) == 0x00010000;
}

class TFallbackFonts {
public:
    ~TFallbackFonts() { Forget(); }

    TFontMatch Find(const TFontMatch& font, char32_t codePoint) {
        const TFontFace& face = *font.Face;
        const bool bold = face.IsBold() || font.SimulatedBold;
        const bool italic = face.IsItalic() || font.SimulatedItalic;
        {
            std::shared_lock guard(FLock);
            if (const TStyle* style = StyleOf(face.FamilyName(), bold, italic)) {
                const auto it = FAnswers.find(Key(std::size_t(style - FStyles.data()), codePoint));
                if (it != FAnswers.end())
                    return MatchOf(it->second, bold, italic);
            }
        }
        std::unique_lock guard(FLock);
        const std::size_t style = TakeStyle(face.FamilyName(), bold, italic);
        const std::uint64_t key = Key(style, codePoint);
        if (const auto it = FAnswers.find(key); it != FAnswers.end())
            return MatchOf(it->second, bold, italic);
        const long answer = Answer(style, codePoint);
        if (FAnswers.size() < kMaxAnswers)
            FAnswers.emplace(key, answer);
        return MatchOf(answer, bold, italic);
    }

    /// The first face of the style that maps every one of `codePoints` (at least one), loaded;
    /// the answer for the first of them when no face maps them all. Not kept: clusters of more
    /// than one character that the first one's face does not draw whole are few.
    TFontMatch FindForAll(const TFontMatch& font, std::span<const char32_t> codePoints) {
        const TFontMatch first = Find(font, codePoints.front());
        const auto mapsAll = [&](const TFontFace& face) {
            return std::all_of(codePoints.begin(), codePoints.end(),
                               [&](char32_t c) { return face.GlyphIndex(c) != 0; });
        };
        if (first.Face && mapsAll(*first.Face))
            return first;
        const TFontFace& face = *font.Face;
        const bool bold = face.IsBold() || font.SimulatedBold;
        const bool italic = face.IsItalic() || font.SimulatedItalic;
        std::unique_lock guard(FLock);
        const std::size_t style = TakeStyle(face.FamilyName(), bold, italic);
        for (const std::size_t i : FStyles[style].Sorted) {
            TCandidate& candidate = FCandidates[i];
            if (candidate.Failed || !std::all_of(codePoints.begin(), codePoints.end(), [&](char32_t c) {
                    return FcCharSetHasChar(candidate.CharSet, FcChar32(c));
                }))
                continue;
            if (!candidate.Face && !Load(candidate))
                continue;
            if (mapsAll(*candidate.Face))
                return MatchOf(long(i), bold, italic);
        }
        return first;
    }

    void Reset() {
        std::unique_lock guard(FLock);
        Forget();
    }

private:
    static std::uint64_t Key(std::size_t style, char32_t codePoint) { return std::uint64_t(style) << 21 | codePoint; }

    TFontMatch MatchOf(long candidate, bool bold, bool italic) const {
        TFontMatch match;
        if (candidate < 0)
            return match;
        match.Face = FCandidates[std::size_t(candidate)].Face;
        match.SimulatedBold = bold && !match.Face->IsBold();
        match.SimulatedItalic = italic && !match.Face->IsItalic();
        match.FamilyFound = true;
        return match;
    }

    /// Whether new families are no longer kept: the last places are left to the styles alone.
    bool Full() const { return FStyles.size() + 4 >= kMaxStyles; }

    /// The style kept for the family, or once no more families are kept, for the style alone.
    const TStyle* StyleOf(StringView family, bool bold, bool italic) const {
        for (const TStyle& s : FStyles)
            if (s.Bold == bold && s.Italic == italic && s.Family == family)
                return &s;
        if (Full())
            for (const TStyle& s : FStyles)
                if (s.Bold == bold && s.Italic == italic && s.Family.empty())
                    return &s;
        return nullptr;
    }

    /// The index of the style for the family, sorted now when it is new (under the lock).
    std::size_t TakeStyle(StringView family, bool bold, bool italic) {
        if (const TStyle* style = StyleOf(family, bold, italic))
            return std::size_t(style - FStyles.data());
        TStyle style;
        if (!Full())
            style.Family = String(family);
        style.Bold = bold;
        style.Italic = italic;
        style.Sorted = Sort(style);
        FStyles.push_back(std::move(style));
        return FStyles.size() - 1;
    }

    /// Reads fontconfig's configuration and takes the usable faces it lists: outline faces in
    /// TrueType format, no colour or variable ones. The setup's faces go to one set and the others
    /// to another, each in the order of file and index: fontconfig's sort of a set depends on the
    /// faces in it and their order, so the setup's rank alike on every machine that has them.
    void ReadConfig() {
        FConfigRead = true;
        {
            // Debian 12's fontconfig (2.14.1) loses 288 bytes while it reads its configuration,
            // once for the process: the leak checker passes over that reading.
#ifdef VGL_LEAKS_CHECKED
            const __lsan::ScopedDisabler configurationRead;
#endif
            FConfig = FcInitLoadConfigAndFonts();
        }
        if (!FConfig)
            return;
        const FcFontSet* installed = FcConfigGetFonts(FConfig, FcSetSystem);
        if (!installed)
            return;
        struct TUsable {
            const char* File;
            int Index;
            FcPattern* Font;
        };
        std::vector<TUsable> usable;
        for (int i = 0; i < installed->nfont; ++i) {
            FcPattern* font = installed->fonts[i];
            FcChar8* file = nullptr;
            FcChar8* format = nullptr;
            FcCharSet* charSet = nullptr;
            int index = 0;
            FcBool outline = FcFalse, color = FcFalse, variable = FcFalse;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charSet) != FcResultMatch ||
                FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
                std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 ||
                FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
                continue;
            if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color)
                continue;
            if (FcPatternGetBool(font, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
                continue;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            if (index < 0 || index > 0xFFFF) // a named instance of a variable face
                continue;
            usable.push_back({reinterpret_cast<const char*>(file), index, font});
        }
        std::sort(usable.begin(), usable.end(), [](const TUsable& a, const TUsable& b) {
            const int files = std::strcmp(a.File, b.File);
            return files != 0 ? files < 0 : a.Index < b.Index;
        });
        const std::set<std::string> setup = SetupFontFiles();
        for (FcFontSet*& set : FFaces)
            set = FcFontSetCreate();
        for (const TUsable& face : usable) {
            FcFontSet* set = FFaces[setup.count(face.File) ? 0 : 1];
            if (set && FcFontSetAdd(set, face.Font))
                FcPatternReference(face.Font);
        }
    }

    /// The usable installed faces for the style: the setup's in fontconfig's order for it, then
    /// the others in theirs.
    std::vector<std::size_t> Sort(const TStyle& style) {
        std::vector<std::size_t> sorted;
        if (!FConfigRead)
            ReadConfig();
        if (!FConfig)
            return sorted;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return sorted;
        if (!style.Family.empty()) {
            const std::string family = StringToUtf8(style.Family);
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        }
        FcPatternAddInteger(pattern, FC_WEIGHT, style.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, style.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(FConfig, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        for (FcFontSet* set : FFaces) {
            if (!set || set->nfont == 0)
                continue;
            FcResult result = FcResultNoMatch;
            FcFontSet* fonts = FcFontSetSort(FConfig, &set, 1, pattern, FcFalse, nullptr, &result);
            if (!fonts)
                continue;
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* file = nullptr;
                FcCharSet* charSet = nullptr;
                int index = 0;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                    FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charSet) != FcResultMatch)
                    continue;
                if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                    index = 0;
                sorted.push_back(CandidateOf(reinterpret_cast<const char*>(file), index, charSet));
            }
            FcFontSetDestroy(fonts);
        }
        FcPatternDestroy(pattern);
        return sorted;
    }

    std::size_t CandidateOf(const std::string& file, int index, FcCharSet* charSet) {
        const auto key = std::make_pair(file, index);
        if (const auto it = FCandidateIndex.find(key); it != FCandidateIndex.end())
            return it->second;
        TCandidate candidate;
        candidate.File = file;
        candidate.Index = index;
        candidate.CharSet = FcCharSetCopy(charSet);
        FCandidates.push_back(std::move(candidate));
        FCandidateIndex.emplace(key, FCandidates.size() - 1);
        return FCandidates.size() - 1;
    }

    /// The first candidate of the style that maps the character, loaded; -1 for none.
    long Answer(std::size_t style, char32_t codePoint) {
        for (const std::size_t i : FStyles[style].Sorted) {
            TCandidate& candidate = FCandidates[i];
            if (candidate.Failed || !FcCharSetHasChar(candidate.CharSet, FcChar32(codePoint)))
                continue;
            if (!candidate.Face && !Load(candidate))
                continue;
            if (candidate.Face->GlyphIndex(codePoint) != 0)
                return long(i);
        }
        return -1;
    }

    bool Load(TCandidate& candidate) {
        candidate.Failed = true;
        std::ifstream in(candidate.File, std::ios::binary | std::ios::ate);
        if (!in)
            return false;
        const std::streamoff size = in.tellg();
        if (size <= 0 || std::uint64_t(size) > kMaxFontFileBytes ||
            FLoadedBytes + std::uint64_t(size) > kMaxLoadedFaceBytes)
            return false;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || !IsTrueTypeFile(bytes, candidate.Index))
            return false;
        try {
            candidate.Face =
                TFontFace::Load(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), candidate.Index);
        } catch (const Exception&) {
            return false;
        }
        FLoadedBytes += std::uint64_t(size);
        candidate.Failed = false;
        return true;
    }

    void Forget() {
        FAnswers.clear();
        FStyles.clear();
        for (TCandidate& c : FCandidates)
            FcCharSetDestroy(c.CharSet);
        FCandidates.clear();
        FCandidateIndex.clear();
        FLoadedBytes = 0;
        for (FcFontSet*& set : FFaces) {
            if (set)
                FcFontSetDestroy(set);
            set = nullptr;
        }
        if (FConfig)
            FcConfigDestroy(FConfig);
        FConfig = nullptr;
        FConfigRead = false;
    }

    std::shared_mutex FLock;
    bool FConfigRead = false;
    FcConfig* FConfig = nullptr; ///< none when fontconfig could not read its configuration
    FcFontSet* FFaces[2] = {};   ///< the usable faces: the setup's, then the others
    std::vector<TStyle> FStyles;
    std::vector<TCandidate> FCandidates;
    std::map<std::pair<std::string, int>, std::size_t> FCandidateIndex;
    std::uint64_t FLoadedBytes = 0;                   ///< the file sizes of the faces loaded
    std::unordered_map<std::uint64_t, long> FAnswers; ///< by style and code point: candidate or -1
};

TFallbackFonts& Fallbacks() {
    static TFallbackFonts fallbacks;
    return fallbacks;
}

std::atomic<std::uint64_t>& FallbackGeneration() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}

/// The characters a face must map to draw `cluster`: all but controls, noncharacters and the
/// default-ignorable characters, which shaping hides.
std::vector<char32_t> DrawnCharacters(StringView cluster) {
    std::vector<char32_t> drawn;
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        const char32_t c = CodePointAt(cluster, i);
        if (c > 0xFFFF)
            ++i;
        if (!IsControlOrNoCharacter(c) && !IsDefaultIgnorable(c))
            drawn.push_back(c);
    }
    return drawn;
}

/// The composed form (NFC) of `cluster` when it differs from the cluster; none for a cluster in
/// that form already (every cluster below U+0300).
std::optional<String> ComposedForm(StringView cluster) {
    if (std::all_of(cluster.begin(), cluster.end(), [](char16_t c) { return c < 0x0300; }))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc)
        return std::nullopt;
    const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(cluster.data()), std::int32_t(cluster.size()));
    if (nfc->isNormalized(text, status) || U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return String(reinterpret_cast<const char16_t*>(composed.getBuffer()), std::size_t(composed.length()));
}

/// The face that draws the characters `drawn` (at least one, some of them lacking in font's
/// face): the first face in fontconfig's order that maps them all, else the face of the first
/// character the font lacks.
TFontMatch FallbackForAll(const TFontMatch& font, std::vector<char32_t> drawn) {
    if (drawn.size() == 1)
        return Fallbacks().Find(font, drawn.front());
    // The face of the first character the font lacks answers most clusters.
    std::rotate(drawn.begin(),
                std::find_if(drawn.begin(), drawn.end(), [&](char32_t c) { return font.Face->GlyphIndex(c) == 0; }),
                drawn.end());
    return Fallbacks().FindForAll(font, drawn);
}

} // namespace

TFontMatch FallbackFont(const TFontMatch& font, char32_t codePoint) {
    if (!font.Face || IsControlOrNoCharacter(codePoint) || font.Face->GlyphIndex(codePoint) != 0)
        return {};
    return Fallbacks().Find(font, codePoint);
}

bool NeedsFallbackFont(const TFontMatch& font, StringView text) {
    if (!font.Face)
        return false;
    std::optional<TTextClusters> clusters; // found when a character asks for them
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        if (font.Face->GlyphIndex(c) != 0 || !FallbackFont(font, c).Face) {
            if (c > 0xFFFF)
                ++i;
            continue;
        }
        // The face is chosen for the whole cluster, by its composed form.
        if (!clusters)
            clusters.emplace(text);
        const std::size_t start = clusters->StartBefore(i), end = clusters->EndAfter(i);
        if (FallbackFontForCluster(font, text.substr(start, end - start)).Face)
            return true;
        i = end - 1;
    }
    return false;
}

std::optional<char32_t> FirstUndrawnCharacter(const TFontMatch& font, StringView text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        if (c > 0xFFFF)
            ++i;
        if (TakesNoRoom(c) || (font.Face && font.Face->GlyphIndex(c) != 0))
            continue;
        if (!font.Face || !FallbackFont(font, c).Face)
            return c;
    }
    return std::nullopt;
}

TFontMatch FallbackFontForCluster(const TFontMatch& font, StringView cluster) {
    if (!font.Face)
        return {};
    const auto lacks = [&](char32_t c) { return font.Face->GlyphIndex(c) == 0; };
    std::vector<char32_t> drawn = DrawnCharacters(cluster);
    if (std::none_of(drawn.begin(), drawn.end(), lacks))
        return {};
    // Shaping composes a decomposed letter where the face has the composed one: the face is
    // chosen for the cluster's composed form first.
    if (const std::optional<String> composed = ComposedForm(cluster)) {
        std::vector<char32_t> composedDrawn = DrawnCharacters(*composed);
        if (std::none_of(composedDrawn.begin(), composedDrawn.end(), lacks))
            return {};
        if (TFontMatch whole = FallbackForAll(font, composedDrawn);
            whole.Face && std::all_of(composedDrawn.begin(), composedDrawn.end(),
                                      [&](char32_t c) { return whole.Face->GlyphIndex(c) != 0; }))
            return whole;
    }
    return FallbackForAll(font, drawn);
}

std::uint64_t FallbackFontsGeneration() {
    return FallbackGeneration().load(std::memory_order_acquire);
}

void ResetFallbackFonts() {
    Fallbacks().Reset();
    FallbackGeneration().fetch_add(1, std::memory_order_acq_rel);
}

} // namespace vgl
