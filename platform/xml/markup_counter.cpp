#include "platform/xml/markup_counter.h"

#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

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
    case 0x40:
        return ' ';
    case 0x05:
        return '\t';
    case 0x0D:
        return '\r';
    // The letters of "xmlns:", which tell a namespace declaration.
    case 0xA7:
        return 'x';
    case 0x94:
        return 'm';
    case 0x93:
        return 'l';
    case 0x95:
        return 'n';
    case 0xA2:
        return 's';
    case 0x7A:
        return ':';
    default:
        return Other;
    }
}

/// The one-byte units a state acts on, and the line feed: every other byte only moves the column
/// there.
using TMatters = std::array<bool, 256>;
constexpr TMatters Matters(std::initializer_list<char> units) {
    TMatters table{};
    for (const char c : units)
        table[std::uint8_t(c)] = true;
    table[std::uint8_t('\n')] = true;
    return table;
}
constexpr TMatters kTextMatters = Matters({'<', '&'});
/// In a start tag, within a name that is no namespace declaration's (or past its "xmlns:").
constexpr TMatters kTagNameMatters = Matters({'"', '\'', '=', '>', '/', ' ', '\t', '\r'});
constexpr TMatters kAttValueMatters = Matters({'"', '\'', '&'});
constexpr TMatters kEndTagMatters = Matters({'>'});

/// The bytes of `word` that are 0 have their high bit set in the result; the lowest one set is
/// the first zero byte (bytes above it may be marked as well).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return (word - ones) & ~word & (ones << 7);
}

/// From `i`, eight ASCII bytes at a time while none of them is one of `Units` or a line feed:
/// the place of the first byte that may matter, of eight bytes that hold one beyond ASCII, or of
/// the last few bytes. Each byte passed over is one column.
template <char... Units> std::size_t SkipAscii(const std::uint8_t* data, std::size_t i, std::size_t size, int& column) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        for (; i + 8 <= size; i += 8, column += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & (ones << 7))
                break;
            const std::uint64_t hit =
                (ZeroBytes(word ^ (ones * std::uint8_t('\n'))) | ... | ZeroBytes(word ^ (ones * std::uint8_t(Units))));
            if (hit) {
                const int at = std::countr_zero(hit) / 8;
                column += at;
                return i + std::size_t(at);
            }
        }
    }
    return i;
}

// The byte orders of four-byte units: for each, the position of the byte that is most
// significant first.
constexpr int Order1234[4] = {0, 1, 2, 3};
constexpr int Order4321[4] = {3, 2, 1, 0};
constexpr int Order2143[4] = {1, 0, 3, 2};
constexpr int Order3412[4] = {2, 3, 0, 1};

} // namespace

TXmlMarkupCounter::TXmlMarkupCounter(std::span<const std::uint8_t> start, bool utf8, const TXmlMarkupLimits& limits)
    : FLimits(limits) {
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

std::size_t TXmlMarkupCounter::FeedBytes(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i < size && FMarkBytes > 0; ++i)
        --FMarkBytes;
    while (i < size) {
        // Text, tags and attribute values hold mostly bytes their state passes over: those are
        // only counted into the column, up to the next byte the state acts on.
        const TMatters* matters = nullptr;
        int column = FColumn;
        switch (FState) {
        case TState::Text:
            matters = &kTextMatters;
            i = SkipAscii<'<', '&'>(data, i, size, column);
            break;
        case TState::StartTag:
            // Where a name may still turn out to be "xmlns" or "xmlns:...", every byte counts.
            if (!FNameEnded && (FName == kNotXmlns || FName == kElementName || FName == 6)) {
                matters = &kTagNameMatters;
                i = SkipAscii<'"', '\'', '=', '>', '/', ' ', '\t', '\r'>(data, i, size, column);
            }
            break;
        case TState::AttValue:
            matters = &kAttValueMatters;
            i = SkipAscii<'"', '\'', '&'>(data, i, size, column);
            break;
        case TState::EndTag:
            matters = &kEndTagMatters;
            i = SkipAscii<'>'>(data, i, size, column);
            break;
        default:
            break;
        }
        if (matters)
            for (; i < size && !(*matters)[data[i]]; ++i)
                column += (data[i] & 0xC0) != 0x80;
        FColumn = column;
        if (i == size)
            break;
        const std::uint8_t b = data[i];
        // A column counts characters: the continuation bytes of UTF-8 add none.
        if ((b & 0xC0) != 0x80)
            ++FColumn;
        if (!Step(b < 0x80 ? b : Other))
            return i;
        if (b == '\n') {
            ++FLine;
            FColumn = 0;
        }
        ++i;
    }
    return size;
}

std::size_t TXmlMarkupCounter::Feed(std::span<const std::uint8_t> bytes) {
    if (FError)
        return 0;
    if (FUnitSize == 1 && !FEbcdic)
        return FeedBytes(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
        ++FColumn; // wider units and EBCDIC bytes are one character each
        if (!Step(unit < 0x80 ? unit : Other))
            return i + 1 - std::size_t(FUnitSize > 1 ? FUnitSize : 1);
        if (unit == '\n') {
            ++FLine;
            FColumn = 0;
        }
    }
    return bytes.size();
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// The value of the XML declaration's "encoding" at the start of `head` (ASCII), where the parser
/// looks for it: after "<?xml" and a blank, anywhere before "?>" (the parser switches even when
/// the version before it is missing or malformed). Empty without one.
std::string DeclaredEncoding(const std::string& head) {
    if (head.size() < 6 || head.compare(0, 5, "<?xml") != 0 || !IsBlank(head[5]))
        return {};
    const std::size_t end = std::min(head.find("?>"), head.size());
    for (std::size_t at = head.find("encoding", 5); at < end; at = head.find("encoding", at + 1)) {
        std::size_t i = at + 8;
        while (i < end && IsBlank(head[i]))
            ++i;
        if (i >= end || head[i] != '=')
            continue;
        ++i;
        while (i < end && IsBlank(head[i]))
            ++i;
        if (i >= end || (head[i] != '"' && head[i] != '\''))
            continue;
        const std::size_t close = head.find(head[i], i + 1);
        if (close == std::string::npos)
            return {};
        return head.substr(i + 1, close - i - 1);
    }
    return {};
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

/// True for the names of encodings in which every byte below 0x80 is the ASCII character (upper
/// case, "_" written "-").
bool IsAsciiBased(const std::string& name) {
    for (const std::string_view exact : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "GB2312", "UTF-16", "UTF16"})
        if (name == exact)
            return true;
    for (const std::string_view prefix :
         {"ISO-8859-", "ISO8859-", "ISO-LATIN-", "LATIN", "WINDOWS-125", "CP125", "KOI8-", "EUC"})
        if (StartsWith(name, prefix))
            return true;
    return false;
}

} // namespace

std::optional<String> TXmlMarkupCounter::UnfollowedEncoding(std::span<const std::uint8_t> document) const {
    if (FEbcdic)
        return String(u"EBCDIC");
    // The start of the document up to the end of its XML declaration, as ASCII in its units, after
    // a byte-order mark.
    const auto at = [&](std::size_t k) { return k < document.size() ? document[k] : std::uint8_t(0); };
    std::size_t i = 0;
    if (FUnitSize == 1 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        i = 3;
    else if (FUnitSize == 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)))
        i = 2;
    std::string head;
    for (; i + std::size_t(FUnitSize) <= document.size(); i += std::size_t(FUnitSize)) {
        std::uint32_t unit = document[i];
        if (FUnitSize == 2) {
            unit = FBigEndian ? (std::uint32_t(document[i]) << 8 | document[i + 1])
                              : (std::uint32_t(document[i + 1]) << 8 | document[i]);
        } else if (FUnitSize == 4) {
            unit = 0;
            for (int k = 0; k < 4; ++k)
                unit = unit << 8 | document[i + std::size_t(FOrder[k])];
        }
        if (unit == 0 || unit >= 0x80)
            break;
        head += char(unit);
        if (head.ends_with("?>"))
            break;
    }
    std::string name = DeclaredEncoding(head);
    if (name.empty())
        return std::nullopt;
    std::string normal = name;
    for (char& c : normal)
        c = c == '_' ? '-' : char(std::toupper(static_cast<unsigned char>(c)));
    bool followed = false;
    if (FUnitSize == 1)
        followed = IsAsciiBased(normal);
    else if (FUnitSize == 2)
        followed = normal == "UTF-16" || normal == "UTF16" ||
                   normal == (FBigEndian ? std::string_view("UTF-16BE") : std::string_view("UTF-16LE")) ||
                   normal == (FBigEndian ? std::string_view("UTF16BE") : std::string_view("UTF16LE"));
    if (followed)
        return std::nullopt;
    return Utf8ToString(name);
}

bool TXmlMarkupCounter::Fail(const String& reason) {
    FError = TXmlMarkupLimitError{reason, FLine, FColumn};
    return false;
}

bool TXmlMarkupCounter::CountMarkup() {
    if (++FMarkup > FLimits.Markup && FLimits.Markup)
        return Fail(Format(u"The document has more than %d markup items (elements, comments, processing "
                           u"instructions, CDATA sections and references).",
                           {std::int64_t(FLimits.Markup)}));
    return true;
}

bool TXmlMarkupCounter::CountAttribute(bool declaration) {
    if (++FTagAttributes > FLimits.AttributesPerElement && FLimits.AttributesPerElement)
        return Fail(Format(u"An element has more than %d attributes.", {std::int64_t(FLimits.AttributesPerElement)}));
    if (++FAttributes > FLimits.Attributes && FLimits.Attributes)
        return Fail(Format(u"The document has more than %d attributes.", {std::int64_t(FLimits.Attributes)}));
    if (!declaration)
        return true;
    ++FTagDeclarations;
    if (++FDeclarations > FLimits.NamespaceDeclarations && FLimits.NamespaceDeclarations)
        return Fail(Format(u"The document has more than %d namespace declarations.",
                           {std::int64_t(FLimits.NamespaceDeclarations)}));
    if (++FInScope > FLimits.NamespacesInScope && FLimits.NamespacesInScope)
        return Fail(Format(u"An element has more than %d namespace declarations in scope.",
                           {std::int64_t(FLimits.NamespacesInScope)}));
    return true;
}

void TXmlMarkupCounter::EndStartTag(bool empty) {
    if (empty) {
        FInScope -= FTagDeclarations;
        return;
    }
    ++FDepth;
    if (FTagDeclarations > 0)
        FScopes.push_back({FDepth, FTagDeclarations});
}

void TXmlMarkupCounter::EndElement() {
    if (!FScopes.empty() && FScopes.back().Depth == FDepth) {
        FInScope -= FScopes.back().Declarations;
        FScopes.pop_back();
    }
    if (FDepth > 0)
        --FDepth;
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
            EndElement();
        } else {
            FState = TState::StartTag;
            FTagAttributes = 0;
            FTagDeclarations = 0;
            FName = kElementName;
            FNameEnded = false;
            FSlash = false;
            if (++FElements > FLimits.Elements && FLimits.Elements)
                return Fail(Format(u"The document has more than %d elements.", {std::int64_t(FLimits.Elements)}));
            return CountMarkup();
        }
        break;
    case TState::StartTag:
        if (c == '"' || c == '\'') {
            FQuote = char(c);
            FState = TState::AttValue;
            FSlash = false;
        } else if (c == '=') {
            // "xmlns" itself (the default namespace) or "xmlns:" and a prefix.
            const bool declaration = FName == 5 || FName == 6;
            FName = kNotXmlns;
            FNameEnded = true;
            FSlash = false;
            return CountAttribute(declaration);
        } else if (c == '>') {
            FState = TState::Text;
            EndStartTag(FSlash);
        } else if (c == '/') {
            FSlash = true;
            FNameEnded = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            FSlash = false;
            FNameEnded = true;
        } else {
            FSlash = false;
            if (FNameEnded) {
                FNameEnded = false;
                FName = c == 'x' ? 1 : kNotXmlns;
            } else if (FName >= 0 && FName < 6) {
                FName = c == std::uint32_t("xmlns:"[FName]) ? FName + 1 : kNotXmlns;
            }
        }
        break;
    case TState::AttValue:
        if (c == std::uint32_t(FQuote)) {
            FState = TState::StartTag;
            FNameEnded = true;
        } else if (c == '&') {
            return CountMarkup();
        }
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
