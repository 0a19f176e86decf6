#include "report/model/barcode_detail.h"

#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::IsDigit;

namespace {

// The 43 Code 39 data characters in value order (the check character's values 0–42) and their
// nine elements (bar, space, ..., bar), "w" for a wide one; "*" only starts and stops a symbol.
constexpr std::string_view kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr const char* kCode39Patterns[43] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw", "wnnwnnwnn",
    "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn",
    "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww",
    "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", "nwwnwnnnn",
    "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn"};
constexpr const char* kCode39Star = "nwnnwnwnn";

void AppendCode39Char(AnsiString& out, const char* elements) {
    for (int k = 0; k < 9; ++k) {
        const bool wide = elements[k] == 'w';
        out += k % 2 == 0 ? (wide ? '6' : '5') : (wide ? '1' : '0');
    }
}

// The full-ASCII sequence of a character below 128 in Code 39 characters: a shift character
// ("$", "%", "/", "+") and a letter, or the character itself where Code 39 has it.
AnsiString FullAsciiSequence(unsigned char c) {
    auto pair = [](char shift, int letter) { return AnsiString{shift, char('A' + letter)}; };
    if (c == 0)
        return "%U";
    if (c <= 26)
        return pair('$', c - 1);
    if (c <= 31)
        return pair('%', c - 27);
    if (c == ' ' || c == '-' || c == '.' || IsDigit(char(c)) || (c >= 'A' && c <= 'Z'))
        return AnsiString(1, char(c));
    if (c <= '/')
        return pair('/', c - '!');
    if (c == ':')
        return "/Z";
    if (c <= '?')
        return pair('%', c - ';' + 5);
    if (c == '@')
        return "%V";
    if (c <= '_')
        return pair('%', c - '[' + 10);
    if (c == '`')
        return "%W";
    if (c <= 'z')
        return pair('+', c - 'a');
    if (c <= 127)
        return pair('%', c - '{' + 15);
    InvalidBarcode();
}

// The 47 Code 93 characters: the 43 data characters of Code 39 in the same value order, then
// the shift characters ($), (%), (/) and (+) at 43–46. Each has three bars and three spaces over
// nine modules, bar first.
constexpr int kCode93ShiftDollar = 43, kCode93ShiftPercent = 44, kCode93ShiftSlash = 45, kCode93ShiftPlus = 46;
constexpr const char* kCode93Widths[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211"};
constexpr const char* kCode93StartStop = "111141";

int Code93ShiftValue(char shift) {
    switch (shift) {
    case '$':
        return kCode93ShiftDollar;
    case '%':
        return kCode93ShiftPercent;
    case '/':
        return kCode93ShiftSlash;
    default:
        return kCode93ShiftPlus;
    }
}

// Weighted sum mod 47 of the values, weights 1 to `maxWeight` from the right, cycling.
int Code93Check(const std::vector<int>& values, int maxWeight) {
    int sum = 0, weight = 1;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sum += *it * weight;
        weight = weight == maxWeight ? 1 : weight + 1;
    }
    return sum % 47;
}

} // namespace

AnsiString Code39FullAscii(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size() * 2);
    for (char c : text)
        out += FullAsciiSequence(static_cast<unsigned char>(c));
    return out;
}

AnsiString Code39Pattern(const AnsiString& text, bool checksum) {
    AnsiString out;
    out.reserve((text.size() + 3) * 10);
    AppendCode39Char(out, kCode39Star);
    out += '0';
    std::size_t sum = 0;
    for (char c : text) {
        const std::size_t value = kCode39Chars.find(c);
        if (value == std::string_view::npos)
            InvalidBarcode();
        AppendCode39Char(out, kCode39Patterns[value]);
        out += '0';
        sum += value;
    }
    if (checksum) {
        AppendCode39Char(out, kCode39Patterns[sum % 43]);
        out += '0';
    }
    AppendCode39Char(out, kCode39Star);
    return out;
}

std::vector<int> Code93Values(const AnsiString& text, bool extended) {
    std::vector<int> values;
    values.reserve(text.size() * 2 + 2);
    for (char c : text) {
        const std::size_t value = kCode39Chars.find(c);
        if (value != std::string_view::npos) {
            values.push_back(int(value));
        } else if (!extended) {
            throw Exception(u"TfrxBarcode:Code93 bad Data <" + AnsiToString(text) + u">");
        } else {
            // Code 93 has the four shift characters of its own, so "$", "%", "/" and "+" above
            // stay data characters and only the others take a shift.
            const AnsiString sequence = FullAsciiSequence(static_cast<unsigned char>(c));
            values.push_back(Code93ShiftValue(sequence[0]));
            values.push_back(int(kCode39Chars.find(sequence[1])));
        }
    }
    values.push_back(Code93Check(values, 20));
    values.push_back(Code93Check(values, 15));
    return values;
}

AnsiString Code93Pattern(const std::vector<int>& values) {
    AnsiString out;
    out.reserve(values.size() * 6 + 13);
    auto append = [&out](std::string_view widths) {
        for (std::size_t k = 0; k < widths.size(); ++k)
            out += char((k % 2 == 0 ? '5' : '0') + (widths[k] - '1'));
    };
    append(kCode93StartStop);
    for (int v : values) {
        if (v < 0 || v > 46)
            throw Exception(u"TfrxBarcode: internal Error");
        append(kCode93Widths[v]);
    }
    append(kCode93StartStop);
    out += '5'; // the termination bar
    return out;
}

} // namespace vgl
