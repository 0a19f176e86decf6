#include "platform/xml/markup_counter.h"

#include <array>

#include "platform/rtl/sysutils.h"

namespace vgl {
namespace {

/// A code unit that is no ASCII character: none of the markup characters.
constexpr std::uint32_t Other = 0x80;

/// The markup characters of the EBCDIC code pages the parser reads (brackets differ between
/// them, so both forms count); every other byte is Other.
std::uint32_t FromEbcdic(std::uint8_t b) {
    switch (b) {
    case 0x4C:
        return '<';
    case 0x6E:
        return '>';
    case 0x7E:
        return '=';
    case 0x7F:
        return '"';
    case 0x7D:
        return '\'';
    case 0x61:
        return '/';
    case 0x5A:
        return '!';
    case 0x6F:
        return '?';
    case 0x60:
        return '-';
    case 0xAD:
    case 0xBA:
        return '[';
    case 0xBD:
    case 0xBB:
        return ']';
    case 0x25:
    case 0x15:
        return '\n';
    default:
        return Other;
    }
}

/// The one-byte units that text, start and end tags and attribute values act on, and the line
/// feed; every other byte only moves the column there.
constexpr auto kMayMatter = [] {
    std::array<bool, 256> table{};
    for (const char c : {'<', '&', '"', '\'', '=', '>', '\n'})
        table[std::uint8_t(c)] = true;
    return table;
}();

// The byte orders of four-byte units: for each, the position of the byte that is most
// significant first.
constexpr int Order1234[4] = {0, 1, 2, 3};
constexpr int Order4321[4] = {3, 2, 1, 0};
constexpr int Order2143[4] = {1, 0, 3, 2};
constexpr int Order3412[4] = {2, 3, 0, 1};

} // namespace

TXmlMarkupCounter::TXmlMarkupCounter(std::span<const std::uint8_t> start, bool utf8,
                                     std::size_t maxAttributesPerElement, std::size_t maxElements,
                                     std::size_t maxMarkup)
    : FMaxAttributes(maxAttributesPerElement), FMaxElements(maxElements), FMaxMarkup(maxMarkup) {
    const auto at = [&](std::size_t i) { return i < start.size() ? start[i] : std::uint8_t(0xFF); };
    const auto is = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return at(0) == a && at(1) == b && at(2) == c && at(3) == d;
    };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        FMarkBytes = 3;
    if (utf8 || start.size() < 2)
        return;
    // The same detection as the parser's: four-byte patterns, then byte-order marks.
    if (is(0x00, 0x00, 0x00, 0x3C))
        FOrder = Order1234;
    else if (is(0x3C, 0x00, 0x00, 0x00))
        FOrder = Order4321;
    else if (is(0x00, 0x00, 0x3C, 0x00))
        FOrder = Order2143;
    else if (is(0x00, 0x3C, 0x00, 0x00))
        FOrder = Order3412;
    if (FOrder) {
        FUnitSize = 4;
    } else if (is(0x4C, 0x6F, 0xA7, 0x94)) {
        FEbcdic = true;
    } else if (is(0x3C, 0x00, 0x3F, 0x00) || (at(0) == 0xFF && at(1) == 0xFE)) {
        FUnitSize = 2;
        FMarkBytes = at(0) == 0xFF ? 2 : 0;
    } else if (is(0x00, 0x3C, 0x00, 0x3F) || (at(0) == 0xFE && at(1) == 0xFF)) {
        FUnitSize = 2;
        FBigEndian = true;
        FMarkBytes = at(0) == 0xFE ? 2 : 0;
    }
}

std::size_t TXmlMarkupCounter::Feed(std::span<const std::uint8_t> bytes) {
    if (FError)
        return 0;
    const bool oneByte = FUnitSize == 1 && !FEbcdic;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (oneByte && FMarkBytes == 0 &&
            (FState == TState::Text || FState == TState::StartTag || FState == TState::AttValue ||
             FState == TState::EndTag)) {
            // Text, tags and attribute values hold mostly bytes these states pass over: those
            // are only counted into the column, up to the next byte that may matter.
            while (i < bytes.size() && !kMayMatter[bytes[i]]) {
                FColumn += (bytes[i] & 0xC0) != 0x80;
                ++i;
            }
            if (i == bytes.size())
                break;
        }
        const std::uint8_t b = bytes[i];
        if (FMarkBytes > 0) {
            --FMarkBytes;
            continue;
        }
        std::uint32_t unit = b;
        if (FEbcdic) {
            unit = FromEbcdic(b);
        } else if (FUnitSize > 1) {
            FPartial[FPartialCount++] = b;
            if (FPartialCount < FUnitSize)
                continue;
            FPartialCount = 0;
            if (FUnitSize == 2) {
                unit = FBigEndian ? (std::uint32_t(FPartial[0]) << 8 | FPartial[1])
                                  : (std::uint32_t(FPartial[1]) << 8 | FPartial[0]);
            } else {
                unit = 0;
                for (int k = 0; k < 4; ++k)
                    unit = unit << 8 | FPartial[FOrder[k]];
            }
        }
        // A column counts characters: the continuation bytes of UTF-8 add none.
        if (FUnitSize > 1 || FEbcdic || (b & 0xC0) != 0x80)
            ++FColumn;
        if (!Step(unit < 0x80 ? unit : Other))
            return i + 1 - std::size_t(FUnitSize > 1 ? FUnitSize : 1);
        if (unit == '\n') {
            ++FLine;
            FColumn = 0;
        }
    }
    return bytes.size();
}

bool TXmlMarkupCounter::Fail(const String& reason) {
    FError = TXmlMarkupLimitError{reason, FLine, FColumn};
    return false;
}

bool TXmlMarkupCounter::CountMarkup() {
    if (FMaxMarkup && ++FMarkup > FMaxMarkup)
        return Fail(Format(u"The document has more than %d markup items (elements, comments, processing "
                           u"instructions, CDATA sections and references).",
                           {std::int64_t(FMaxMarkup)}));
    return true;
}

bool TXmlMarkupCounter::Step(std::uint32_t c) {
    switch (FState) {
    case TState::Text:
        if (c == '<')
            FState = TState::Lt;
        else if (c == '&')
            return CountMarkup();
        break;
    case TState::Lt:
        if (c == '!') {
            FState = TState::Bang;
        } else if (c == '?') {
            FState = TState::Pi;
            FReturn = TState::Text;
            return CountMarkup();
        } else if (c == '/') {
            FState = TState::EndTag;
        } else {
            FState = TState::StartTag;
            FAttributes = 0;
            if (FMaxElements && ++FElements > FMaxElements)
                return Fail(Format(u"The document has more than %d elements.", {std::int64_t(FMaxElements)}));
            return CountMarkup();
        }
        break;
    case TState::StartTag:
        if (c == '"' || c == '\'') {
            FQuote = char(c);
            FState = TState::AttValue;
        } else if (c == '=') {
            if (FMaxAttributes && ++FAttributes > FMaxAttributes)
                return Fail(Format(u"An element has more than %d attributes.", {std::int64_t(FMaxAttributes)}));
        } else if (c == '>') {
            FState = TState::Text;
        }
        break;
    case TState::AttValue:
        if (c == std::uint32_t(FQuote))
            FState = TState::StartTag;
        else if (c == '&')
            return CountMarkup();
        break;
    case TState::EndTag:
        if (c == '>')
            FState = TState::Text;
        break;
    case TState::Pi:
        if (c == '?')
            FState = TState::PiQuestion;
        break;
    case TState::PiQuestion:
        FState = c == '>' ? FReturn : c == '?' ? TState::PiQuestion : TState::Pi;
        break;
    case TState::Bang:
        if (c == '-') {
            FState = TState::BangDash;
        } else if (c == '[') {
            FState = TState::CDataOpen;
        } else {
            FState = TState::Decl;
            if (c == '>')
                FState = TState::Text;
        }
        break;
    case TState::BangDash:
        if (c == '-') {
            FState = TState::Comment;
            FReturn = TState::Text;
            FRun = 0;
            return CountMarkup();
        } else {
            FState = c == '>' ? TState::Text : TState::Decl;
        }
        break;
    case TState::Comment:
        if (c == '>' && FRun >= 2)
            FState = FReturn;
        FRun = c == '-' ? FRun + 1 : 0;
        break;
    case TState::CDataOpen:
        if (c == '[') {
            FState = TState::CData;
            FRun = 0;
            return CountMarkup();
        }
        break;
    case TState::CData:
        if (c == '>' && FRun >= 2)
            FState = TState::Text;
        FRun = c == ']' ? FRun + 1 : 0;
        break;
    case TState::Decl:
        if (c == '"' || c == '\'') {
            FQuote = char(c);
            FReturn = TState::Decl;
            FState = TState::DeclQuote;
        } else if (c == '[') {
            FState = TState::Subset;
        } else if (c == '>') {
            FState = TState::Text;
        }
        break;
    case TState::DeclQuote:
        if (c == std::uint32_t(FQuote))
            FState = FReturn;
        break;
    case TState::Subset:
        if (c == '<')
            FState = TState::SubsetLt;
        else if (c == ']')
            FState = TState::Decl;
        break;
    case TState::SubsetLt:
        if (c == '!') {
            FState = TState::SubsetBang;
        } else if (c == '?') {
            FState = TState::Pi;
            FReturn = TState::Subset;
            return CountMarkup();
        } else {
            FState = TState::Subset;
        }
        break;
    case TState::SubsetBang:
        FState = c == '-' ? TState::SubsetBangDash : c == '>' ? TState::Subset : TState::SubsetDecl;
        break;
    case TState::SubsetBangDash:
        if (c == '-') {
            FState = TState::Comment;
            FReturn = TState::Subset;
            FRun = 0;
            return CountMarkup();
        } else {
            FState = c == '>' ? TState::Subset : TState::SubsetDecl;
        }
        break;
    case TState::SubsetDecl:
        if (c == '"' || c == '\'') {
            FQuote = char(c);
            FReturn = TState::SubsetDecl;
            FState = TState::DeclQuote;
        } else if (c == '>') {
            FState = TState::Subset;
        }
        break;
    }
    return true;
}

} // namespace vgl
