#include "platform/graphics/text_runs.h"

#include <algorithm>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include "platform/graphics/font_fallback.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

/// Code units a thread's work lists and bidi object keep room for between texts.
constexpr std::size_t kKeptBidiRoom = 4096;

/// Whether the cluster draws nothing: controls, noncharacters and default-ignorable characters
/// alone.
bool DrawsNothing(StringView cluster) {
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        const char32_t c = CodePointAt(cluster, i);
        if (c > 0xFFFF)
            ++i;
        if (!IsControlOrNoCharacter(c) && !IsDefaultIgnorable(c))
            return false;
    }
    return true;
}

/// The bidirectional class the road gives `c`: Unicode's, but a control takes no room
/// (text_clusters.h) and is laid out as a zero-width space would be, a boundary neutral: it
/// neither ends a paragraph or a segment inside the line nor splits a run.
UCharDirection RoadClass(UChar32 c) {
    return IsControlCharacter(char32_t(c)) ? U_BOUNDARY_NEUTRAL : u_charDirection(c);
}

UCharDirection U_CALLCONV RoadClassCallback(const void*, UChar32 c) {
    return RoadClass(c);
}

/// Whether the bidirectional algorithm sets characters of class `d` aside before it resolves
/// levels (rule X9): boundary neutrals and the embeddings, overrides and their terminator.
bool SetAside(UCharDirection d) {
    switch (d) {
    case U_BOUNDARY_NEUTRAL:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
        return true;
    default:
        return false;
    }
}

/// Whether rule L1 resets a character of class `d` to the paragraph level when it stands before
/// a segment or paragraph separator or at the end of the line, with the characters set aside.
bool ResetBeforeSeparator(UCharDirection d) {
    switch (d) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
        return true;
    default:
        return SetAside(d);
    }
}

struct TBidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using TBidiObject = std::unique_ptr<UBiDi, TBidiCloser>;

/// A new bidi object of ICU's that classes characters as the road does.
TBidiObject NewBidiObject() {
    TBidiObject bidi(ubidi_open());
    if (!bidi)
        throw EOutOfMemory(u"No memory for the bidirectional levels of a text");
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setClassCallback(bidi.get(), RoadClassCallback, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw EOutOfMemory(u"No memory for the bidirectional levels of a text");
    return bidi;
}

/// The bidirectional level of every code unit of `text` (both units of a surrogate pair alike)
/// in a paragraph of direction `rtl`, by Unicode's bidirectional algorithm (UAX #9: explicit
/// embeddings, overrides and isolates to the depth of 125, unmatched and overflowing controls,
/// bracket pairs), written to `levels`. A character the algorithm sets aside (rule X9: a boundary
/// neutral, an embedding, override or terminator) is at the level of the character before it, or
/// at the paragraph's at the start and where rule L1 resets it.
void ResolveLevels(StringView text, bool rtl, std::vector<std::uint8_t>& levels) {
    // ICU counts a text's length in an int32_t.
    if (text.size() > std::size_t(INT32_MAX))
        throw ERangeError(u"A text of %d code units is too long for its bidirectional levels",
                          {std::int64_t(text.size())});
    thread_local TBidiObject bidi;
    const TScopeExit release([&text] {
        if (text.size() > kKeptBidiRoom)
            bidi.reset();
    });
    if (!bidi)
        bidi = NewBidiObject();
    const UBiDiLevel paragraph = rtl ? 1 : 0;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), std::int32_t(text.size()), paragraph,
                  nullptr, &status);
    const UBiDiLevel* resolved = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    if (U_FAILURE(status) || resolved == nullptr)
        throw EOutOfMemory(u"No memory for the bidirectional levels of a text of %d code units",
                           {std::int64_t(text.size())});
    levels.assign(resolved, resolved + text.size());

    // The road's class of every code unit, both units of a surrogate pair alike.
    std::vector<UCharDirection> classes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        classes[i] = RoadClass(UChar32(c));
        if (c > 0xFFFF) {
            classes[i + 1] = classes[i];
            ++i;
        }
    }
    // Rule L1 resets what is set aside before a separator and at the end of the line to the
    // paragraph's level, as ICU does.
    std::vector<bool> reset(text.size(), false);
    bool resetting = true; // at the end of the line
    for (std::size_t i = text.size(); i-- > 0;) {
        if (classes[i] == U_SEGMENT_SEPARATOR || classes[i] == U_BLOCK_SEPARATOR)
            resetting = true;
        else if (!ResetBeforeSeparator(classes[i]))
            resetting = false;
        reset[i] = resetting;
    }
    // The characters set aside elsewhere take the level of the one before them (ICU gives them
    // the next one's), so that a joiner or a control stays in the run of the letter it follows.
    // A mark after a bracket takes the bracket's level (rule N0 gives it the bracket's class,
    // which ICU 72 does not do for a bracket it pairs).
    UBiDiLevel before = paragraph;
    bool afterBracket = false; // marks here follow a bracket at bracketLevel
    UBiDiLevel bracketLevel = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const UCharDirection d = classes[i];
        if (SetAside(d)) {
            if (!reset[i])
                levels[i] = before;
            afterBracket = afterBracket && d == U_BOUNDARY_NEUTRAL; // not at another embedding level
        } else if (d == U_DIR_NON_SPACING_MARK && afterBracket) {
            levels[i] = bracketLevel;
        } else {
            afterBracket = u_getIntPropertyValue(UChar32(text[i]), UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_NONE;
            bracketLevel = levels[i];
        }
        before = levels[i];
    }
}

} // namespace

std::vector<TBidiRun> BidiRuns(StringView text, bool rtl, const TTextClusters& clusters) {
    std::vector<TBidiRun> runs;
    if (text.empty())
        return runs;
    // The level of every code unit. The work list of each thread is kept from text to text (a
    // long text's room is given back).
    thread_local std::vector<std::uint8_t> levels;
    const TScopeExit release([] {
        if (levels.capacity() > kKeptBidiRoom)
            levels = {};
    });
    // Below U+0590 no character is right-to-left, an Arabic number or a directional control, so
    // a left-to-right paragraph of them is at level 0 throughout: no need to resolve it.
    const bool plainLeftToRight = !rtl && std::all_of(text.begin(), text.end(), [](Char c) { return c < 0x0590; });
    if (plainLeftToRight) {
        levels.assign(text.size(), 0);
    } else {
        ResolveLevels(text, rtl, levels);
        // A cluster is shaped in one run: its characters take the level of its last one (a sign
        // that is put before a number or a letter, U+0600 to U+0605, takes the level of what it
        // is put before).
        for (std::size_t k = text.size() - 1; k > 0; --k)
            if (!clusters.StartsAt(k))
                levels[k - 1] = levels[k];
    }

    // Runs of equal level, in logical order.
    struct Span {
        int First, Last; // code unit indexes, inclusive
        int Level;
    };
    std::vector<Span> spans;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (spans.empty() || spans.back().Level != levels[std::size_t(i)])
            spans.push_back({i, i, levels[std::size_t(i)]});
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
        run.TextStart = s.First;
        run.TextLength = s.Last + 1 - s.First;
        runs.push_back(run);
    }
    return runs;
}

bool HasRightToLeft(StringView text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x0590)
            continue;
        const char32_t c = CodePointAt(text, i);
        if (c > 0xFFFF)
            ++i;
        switch (u_charDirection(UChar32(c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_RIGHT_TO_LEFT_ISOLATE:
            return true;
        default:
            break;
        }
    }
    return false;
}

std::vector<TFaceRun> FaceRuns(const TFontMatch& font, StringView text, bool rtl, const TTextClusters& clusters,
                               bool fallback) {
    std::vector<TFaceRun> runs;
    for (const TBidiRun& bidi : BidiRuns(text, rtl, clusters)) {
        const std::size_t first = runs.size();
        const std::size_t end = std::size_t(bidi.TextStart + bidi.TextLength);
        for (std::size_t at = std::size_t(bidi.TextStart); at < end;) {
            std::size_t next = at + 1;
            while (next < end && !clusters.StartsAt(next))
                ++next;
            const bool cut = clusters.CutAt(at);
            const StringView cluster = text.substr(at, next - at);
            // A cluster of controls and ignorable characters alone stays in the face before it.
            const bool drawsNothing = fallback && !cut && DrawsNothing(cluster);
            if (drawsNothing && runs.size() > first) {
                runs.back().TextLength = int(next - std::size_t(runs.back().TextStart));
                at = next;
                continue;
            }
            TFontMatch other = !fallback || drawsNothing ? TFontMatch{} : FallbackFontForCluster(font, cluster);
            const bool isFallback = other.Face != nullptr;
            const TFontFace* face = isFallback ? other.Face.get() : font.Face.get();
            if (!cut && runs.size() > first && runs.back().Font.Face.get() == face &&
                runs.back().Fallback == isFallback) {
                runs.back().TextLength = int(next - std::size_t(runs.back().TextStart));
            } else {
                TFaceRun run;
                run.BidiLevel = bidi.BidiLevel;
                run.TextStart = int(at);
                run.TextLength = int(next - at);
                run.Font = isFallback ? std::move(other) : font;
                run.Fallback = isFallback;
                run.Cut = cut;
                runs.push_back(std::move(run));
            }
            at = next;
        }
        if (bidi.BidiLevel & 1)
            std::reverse(runs.begin() + std::ptrdiff_t(first), runs.end());
    }
    return runs;
}

std::vector<TFaceRun> FaceRuns(const TFontMatch& font, StringView text, bool rtl) {
    return FaceRuns(font, text, rtl, TTextClusters(text));
}

std::vector<TBidiRun> BidiRuns(StringView text, bool rtl) {
    return BidiRuns(text, rtl, TTextClusters(text));
}

} // namespace vgl
