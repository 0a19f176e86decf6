#include "platform/graphics/text_runs.h"

#include <algorithm>

#include <fribidi.h>

#include "platform/graphics/font_fallback.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

/// Code points a thread's work lists keep room for between texts.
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

} // namespace

std::vector<TBidiRun> BidiRuns(StringView text, bool rtl, const TTextClusters& clusters) {
    std::vector<TBidiRun> runs;
    if (text.empty())
        return runs;
    // Code points with the index of their first code unit. The work lists of each thread are
    // kept from text to text (a long text's room is given back).
    thread_local std::vector<FriBidiChar> chars;
    thread_local std::vector<int> unitOf;
    thread_local std::vector<FriBidiLevel> levels;
    const TScopeExit release([] {
        if (chars.capacity() > kKeptBidiRoom) {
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
        // A control takes no room (text_clusters.h): it is laid out as a zero-width space would
        // be, neither ending a paragraph or a segment inside the line nor splitting a run.
        for (FriBidiStrIndex k = 0; k < n; ++k)
            if (IsControlCharacter(chars[std::size_t(k)]))
                types[std::size_t(k)] = FRIBIDI_TYPE_BN;
        fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
        FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(rtl ? 1 : 0));
        // A cluster is shaped in one run: its characters take the level of its last one (a sign
        // that is put before a number or a letter, U+0600 to U+0605, takes the level of what it
        // is put before).
        for (FriBidiStrIndex k = n - 1; k > 0; --k)
            if (!clusters.StartsAt(std::size_t(unitOf[std::size_t(k)])))
                levels[std::size_t(k - 1)] = levels[std::size_t(k)];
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

bool HasRightToLeft(StringView text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x0590)
            continue;
        const char32_t c = CodePointAt(text, i);
        if (c > 0xFFFF)
            ++i;
        switch (fribidi_get_bidi_type(FriBidiChar(c))) {
        case FRIBIDI_TYPE_RTL:
        case FRIBIDI_TYPE_AL:
        case FRIBIDI_TYPE_RLE:
        case FRIBIDI_TYPE_RLO:
        case FRIBIDI_TYPE_RLI:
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
