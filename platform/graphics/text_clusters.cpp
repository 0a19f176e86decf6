#include "platform/graphics/text_clusters.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace vgl {

namespace {

constexpr char16_t kCR = 0x0D, kLF = 0x0A, kZWJ = 0x200D;

/// The first code point that may join the one before it (a combining mark); below it only CR LF
/// joins.
constexpr char16_t kFirstJoining = 0x0300;

/// This thread's character break iterator (made once: making one reads ICU's rules).
icu::BreakIterator* CharacterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

/// The code point whose last unit is at `i - 1`, and where it starts.
char32_t CodePointBefore(StringView text, std::size_t i, std::size_t& start) {
    start = i - 1;
    if (start > 0 && IsSurrogatePairAt(text, start - 1))
        --start;
    return CodePointAt(text, start);
}

/// Whether a letter at `i` joins the cluster before it as a conjunct: the character before it is
/// a virama, or a zero-width joiner after a virama.
bool JoinsAsConjunct(StringView text, std::size_t i) {
    if (i == 0 || i >= text.size() || u_charType(UChar32(CodePointAt(text, i))) != U_OTHER_LETTER)
        return false;
    std::size_t before = 0;
    char32_t p = CodePointBefore(text, i, before);
    if (p == kZWJ && before > 0)
        p = CodePointBefore(text, before, before);
    return u_getCombiningClass(UChar32(p)) == 9;
}

} // namespace

TTextClusters::TTextClusters(StringView text) : FStarts(text.size() + 1, kStart) {
    const std::size_t n = text.size();
    if (std::none_of(text.begin(), text.end(), [](char16_t c) { return c >= kFirstJoining; })) {
        for (std::size_t i = 1; i < n; ++i)
            if (text[i] == kLF && text[i - 1] == kCR)
                FStarts[i] = 0;
        return;
    }
    std::fill(FStarts.begin() + 1, FStarts.end() - 1, std::uint8_t(0));
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* breaks = CharacterBreaks();
    UText* utext = breaks ? utext_openUChars(nullptr, text.data(), std::int64_t(n), &status) : nullptr;
    if (utext && U_SUCCESS(status))
        breaks->setText(utext, status);
    if (utext && U_SUCCESS(status)) {
        for (std::int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next())
            if (b > 0 && std::size_t(b) < n && !JoinsAsConjunct(text, std::size_t(b)))
                FStarts[std::size_t(b)] = kStart;
    } else {
        // Without ICU's rules (it could not start): a cluster per code point.
        for (std::size_t i = 1; i < n; ++i)
            FStarts[i] = IsSurrogatePairAt(text, i - 1) ? 0 : kStart;
    }
    if (utext) {
        // The iterator keeps a copy of the text's handle: it is pointed at an empty text before
        // the text goes.
        breaks->setText(icu::UnicodeString());
        utext_close(utext);
    }
    // A cluster longer than kMaxClusterCharacters characters is cut after each of them.
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1, characters = 1;
        while (end < n && FStarts[end] == 0) {
            if (!IsSurrogatePairAt(text, end - 1)) {
                if (characters == kMaxClusterCharacters) {
                    FStarts[end] = kCut;
                    FHasCuts = true;
                    characters = 0;
                }
                ++characters;
            }
            ++end;
        }
        start = end;
    }
}

std::size_t TTextClusters::StartBefore(std::size_t i) const {
    if (i >= Size())
        return Size();
    while (i > 0 && FStarts[i] == 0)
        --i;
    return i;
}

std::size_t TTextClusters::EndAfter(std::size_t i) const {
    if (i >= Size())
        return Size();
    ++i;
    while (i < Size() && FStarts[i] == 0)
        ++i;
    return i;
}

bool IsDefaultIgnorable(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},  {0x17B4, 0x17B5}, {0x180B, 0x180F},
        {0x200B, 0x200F}, {0x202A, 0x202E},   {0x2060, 0x206F},  {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
        {0xFFF0, 0xFFF8}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    if (c < 0x00AD)
        return false;
    const auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                     [](char32_t code, const auto& range) { return code < range.first; });
    return it != std::begin(kRanges) && c <= std::prev(it)->second;
}

bool IsControlOrNoCharacter(char32_t c) {
    const bool control = IsControlCharacter(c);
    const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    return control || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || noncharacter;
}

bool IsCharacterByCharacterText(StringView text, bool rtl) {
    if (rtl)
        return false;
    for (const Char c : text)
        if (c >= kFirstJoining || c == 0x00AD || IsControlCharacter(c))
            return false;
    return true;
}

} // namespace vgl
