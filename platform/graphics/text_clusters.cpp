#include "platform/graphics/text_clusters.h"

#include <fribidi.h>
#include <hb.h>

namespace vgl {

namespace {

/// The code point whose last unit is at `i - 1`, and where it starts.
char32_t CodePointBefore(StringView text, std::size_t i, std::size_t& start) {
    start = i - 1;
    if (start > 0 && IsSurrogatePairAt(text, start - 1))
        --start;
    return CodePointAt(text, start);
}

bool IsMark(hb_unicode_funcs_t* funcs, char32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(funcs, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

/// Characters that join the one before them without being marks: joiners, the combining
/// grapheme joiner, variation selectors (the Mongolian ones too), emoji modifiers and tags.
bool JoinsBefore(char32_t c) {
    return c == 0x200C || c == 0x200D || c == 0x034F || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

/// Hangul conjoining jamo: leading consonants, vowels and trailing consonants of one syllable.
int JamoKind(char32_t c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return 1;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return 2;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return 3;
    return 0;
}

} // namespace

bool StartsCluster(StringView text, std::size_t i) {
    if (i == 0 || i >= text.size())
        return true;
    if (IsSurrogatePairAt(text, i - 1))
        return false;
    const char32_t c = CodePointAt(text, i);
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    if (JoinsBefore(c) || IsMark(funcs, c))
        return false;
    std::size_t before = 0;
    const char32_t p = CodePointBefore(text, i, before);
    if (p == 0x200D)
        return false;
    const hb_unicode_general_category_t category = hb_unicode_general_category(funcs, c);
    if (category == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER && hb_unicode_combining_class(funcs, p) == 9)
        return false; // a conjunct: the letter after a virama
    if (const int jamo = JamoKind(c); jamo != 0) {
        const int previous = JamoKind(p);
        if (previous != 0 && previous <= jamo && !(previous == 1 && jamo == 3))
            return false;
    }
    return true;
}

std::size_t ClusterStartBefore(StringView text, std::size_t i) {
    if (i >= text.size())
        return text.size();
    while (i > 0 && !StartsCluster(text, i))
        --i;
    return i;
}

std::size_t ClusterEndAfter(StringView text, std::size_t i) {
    if (i >= text.size())
        return text.size();
    ++i;
    while (i < text.size() && !StartsCluster(text, i))
        ++i;
    return i;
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

bool IsCharacterByCharacterText(StringView text, bool rtl) {
    if (rtl)
        return false;
    for (const Char c : text)
        if (c >= 0x0300)
            return false;
    return true;
}

} // namespace vgl
