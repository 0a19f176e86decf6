/*
 * Builds Code 128 symbols in three stages. Code128Tokens turns the text into a token string:
 * "&A;", "&B;" and "&C;" select a code set, "&S;" shifts one character, and "&1;" to "&4;" are the
 * function characters. For the automatic types, Code128AutoTokens chooses the sets; for the GS1
 * type, GS1ToCode128 first rewrites the bracketed application identifiers. Code128Values maps the
 * tokens to symbol values, adding the start and check values. Code128Pattern then maps those
 * values to element codes ending in the stop.
 */
#include "report/model/barcode_detail.h"

#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::IsDigit;

namespace {

// ---- Code 128 tables ------------------------------------------------------------------------

// The six element widths (bar, space, bar, space, bar, space) of the 106 symbol values 0–105
// (ISO/IEC 15417); the stop symbol has seven.
constexpr const char* kCode128Widths[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
constexpr const char* kCode128Stop = "2331112";

constexpr int kStartA = 103, kStartB = 104, kStartC = 105;
enum class CodeSet { None, A, B, C };

// The value of a data character in code set A or B (the first matching row), or -1. Set A holds
// the characters 32–95 at values 0–63 and 0–31 at 64–95; set B holds 32–126 at 0–94 and a space
// again at 95, so DEL has no value.
int Code128CharValue(unsigned char c, CodeSet set) {
    // Example: in set A the character 10 gives 74 and 'A' gives 33; in set B 'a' gives 65, and any
    // byte above 126 gives -1.
    if (set == CodeSet::A) {
        if (c < 32)
            return c + 64;
        if (c <= 95)
            return c - 32;
        return -1;
    }
    if (c >= 32 && c <= 126)
        return c - 32;
    return -1;
}

// A three-character token "&x;" at position i (the letter without regard to case); returns the
// upper-case letter or 0.
char TokenAt(const AnsiString& s, std::size_t i) {
    // The bounds test comes before any read. A letter outside "ABCS1234" gives 0, so such an "&x;"
    // is treated as plain data.
    if (i + 2 >= s.size() || s[i] != '&' || s[i + 2] != ';')
        return 0;
    const char c = AsciiUpperChar(s[i + 1]);
    return std::string_view("ABCS1234").find(c) == std::string_view::npos ? 0 : c;
}

bool IsCodeSetToken(char t) {
    return t == 'A' || t == 'B' || t == 'C' || t == 'S';
}
bool IsFncToken(char t) {
    return t >= '1' && t <= '4';
}

// Reads text[i] to text[i + 3] without a bounds check; NormaliseFnc1 calls it only after making
// sure six characters remain from the "&".
bool IsFnc1Word(const AnsiString& text, std::size_t i) {
    return AsciiUpperChar(text[i]) == 'F' && AsciiUpperChar(text[i + 1]) == 'N' && AsciiUpperChar(text[i + 2]) == 'C' &&
           text[i + 3] == '1';
}

// Replaces every "&FNC1;" (without regard to case) by "&1;".
AnsiString NormaliseFnc1(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Example: "ab&fnc1;c" becomes "ab&1;c". Any other "&...;" is copied one character at a
        // time.
        if (text.size() - i >= 6 && text[i] == '&' && text[i + 5] == ';' && IsFnc1Word(text, i + 1)) {
            out += "&1;";
            i += 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Tokens for which `which` returns false are copied through unchanged, like ordinary characters.
AnsiString RemoveTokens(const AnsiString& text, bool (*which)(char)) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char t = TokenAt(text, i);
        if (t && which(t)) {
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool AnyToken(char t) {
    return t != 0;
}

// ---- Character classes of the automatic code-set choice ------------------------------------

enum class CharClass { A, B, AB };

// AB covers 32 to 95, which both sets A and B encode; B covers 96 to 126, which only set B
// encodes.
CharClass ClassOf(unsigned char c) {
    if (c >= 32 && c <= 95)
        return CharClass::AB;
    if (c >= 96 && c <= 126)
        return CharClass::B;
    return CharClass::A; // only in A (control characters) or in neither
}

// A position starts a run for code set C: a digit, at least five characters left from it and at
// least four digits in a row.
bool StartsCodeC(const AnsiString& s, std::size_t i) {
    // Example: "12345" from i gives true, but "1234" at the end (fewer than five left) and
    // "123a56" both give false. The run count stops at four because four digits are enough.
    if (i >= s.size() || !IsDigit(s[i]) || s.size() - i < 5)
        return false;
    std::size_t run = 0;
    while (i + run < s.size() && IsDigit(s[i + run]) && run < 4)
        ++run;
    return run >= 4;
}

// ---- GS1 application identifiers ------------------------------------------------------------

struct AiRow {
    // Fixed-length rows take exactly MinLength data characters; variable rows take MinLength to
    // MaxLength, ending at the next AI.
    const char* Pattern; // "X" matches any character
    int MinLength;
    int MaxLength;
    bool Variable;
};

// F makes a fixed-length row and V a variable-length row.
constexpr AiRow F(const char* ai, int length) {
    return {ai, length, length, false};
}
constexpr AiRow V(const char* ai, int min, int max) {
    return {ai, min, max, true};
}

// Both lists merged in ascending order of the AI text ("X" after the digits); the first row that
// matches wins, so 710–713 are found before 71X.
constexpr AiRow kAiTable[] = {
    F("00", 18),       F("01", 14),       F("02", 14),       V("10", 1, 20),    F("11", 6),       F("12", 6),
    F("13", 6),        F("15", 6),        F("16", 6),        F("17", 6),        F("20", 2),       V("21", 1, 20),
    V("22", 1, 20),    V("240", 1, 30),   V("241", 1, 30),   V("242", 1, 6),    V("243", 1, 20),  V("250", 1, 30),
    V("251", 1, 30),   V("253", 13, 30),  V("254", 1, 20),   V("255", 13, 25),  V("30", 1, 8),    F("31XX", 6),
    F("32XX", 6),      F("33XX", 6),      F("34XX", 6),      F("35XX", 6),      F("36XX", 6),     V("37", 1, 8),
    V("390X", 1, 15),  V("391X", 3, 18),  V("392X", 1, 15),  V("393X", 3, 18),  V("394X", 4, 4),  V("400", 1, 30),
    V("401", 1, 30),   V("402", 17, 17),  V("403", 1, 30),   F("41X", 13),      V("420", 1, 20),  V("421", 3, 12),
    V("422", 3, 3),    V("423", 3, 15),   V("424", 3, 3),    V("425", 3, 15),   V("426", 3, 3),   V("7001", 13, 13),
    V("7002", 1, 30),  V("7003", 10, 10), V("7004", 1, 4),   V("7005", 1, 12),  V("7006", 6, 6),  V("7007", 6, 12),
    V("7008", 1, 3),   V("7009", 1, 10),  V("7010", 1, 2),   V("7020", 1, 20),  V("7021", 1, 20), V("7022", 1, 20),
    V("7023", 1, 30),  V("703X", 3, 30),  V("710", 1, 20),   V("711", 1, 20),   V("712", 1, 20),  V("713", 1, 20),
    V("71X", 1, 20),   V("8001", 14, 14), V("8002", 1, 20),  V("8003", 14, 30), V("8004", 1, 30), V("8005", 6, 6),
    V("8006", 18, 18), V("8007", 1, 34),  V("8008", 8, 12),  V("8010", 1, 30),  V("8011", 1, 12), V("8012", 1, 20),
    V("8013", 1, 30),  V("8017", 18, 18), V("8018", 18, 18), V("8019", 1, 10),  V("8020", 1, 25), V("8110", 1, 70),
    V("8111", 4, 4),   V("8112", 1, 70),  V("8200", 1, 70),  V("90", 1, 30),    V("9X", 1, 90)};
// Catches rows lost or added when the table is edited.
static_assert(std::size(kAiTable) == 89);

// The AI row for "(" at position p, or nullptr: more than two characters must follow the "(",
// and the pattern may not run past the end.
const AiRow* FindAi(const AnsiString& s, std::size_t p) {
    // Example: "(01" fails because only two characters follow the "(", while "(011" may match.
    if (p >= s.size() || s[p] != '(' || s.size() - p - 1 <= 2)
        return nullptr;
    for (const AiRow& row : kAiTable) {
        std::string_view pattern(row.Pattern);
        if (p + 1 + pattern.size() > s.size())
            continue;
        bool fits = true;
        for (std::size_t k = 0; k < pattern.size() && fits; ++k)
            fits = pattern[k] == 'X' || pattern[k] == s[p + 1 + k];
        if (fits)
            return &row;
    }
    return nullptr;
}

} // namespace

// Inserts set and shift tokens so that digit runs use set C and other characters use the fewest
// switches between A and B.
AnsiString Code128AutoTokens(const AnsiString& text) {
    // Explicit set tokens are dropped because the sets are chosen here; function tokens are kept.
    const AnsiString s = RemoveTokens(text, IsCodeSetToken);
    const std::size_t n = s.size();
    AnsiString out;
    CodeSet current = CodeSet::None;
    std::size_t i = 0;
    while (i < n) {
        // A chunk may begin with one control token, carried along behind any set switch.
        AnsiString carried;
        // The function token is held back so that it follows any set token written for the next
        // chunk, rather than preceding it.
        if (IsFncToken(TokenAt(s, i))) {
            carried = s.substr(i, 3);
            i += 3;
        }
        if (i >= n) {
            out += carried;
            break;
        }
        // Example: "123456789" takes the run of 9 cut to 8 digits in set C. The last "9" has fewer
        // than five characters left from it, so it goes to set A or B on the next pass.
        if (StartsCodeC(s, i)) {
            std::size_t run = 0;
            while (i + run < n && IsDigit(s[i + run]))
                ++run;
            run -= run % 2;
            if (current != CodeSet::C)
                out += "&C;";
            current = CodeSet::C;
            out += carried + s.substr(i, run);
            i += run;
            continue;
        }
        // The chunk grows while characters fit one set. An all-AB chunk takes the class of the
        // first A-only or B-only character it meets, and it ends at a token, at a set C run or at
        // a clash. Example: "ab\tc" yields the chunk "ab" in set B.
        CharClass cls = ClassOf(static_cast<unsigned char>(s[i]));
        std::size_t j = i + 1;
        while (j < n && !TokenAt(s, j) && !StartsCodeC(s, j)) {
            CharClass next = ClassOf(static_cast<unsigned char>(s[j]));
            if (next == CharClass::AB || next == cls) {
                ++j;
            } else if (cls == CharClass::AB) {
                cls = next;
                ++j;
            } else {
                break;
            }
        }
        // A chunk of AB characters only goes to set B.
        const CodeSet set = cls == CharClass::A ? CodeSet::A : CodeSet::B;
        const AnsiString chunk = s.substr(i, j - i);
        // A single character from the other set is shifted instead of switched, so the current set
        // stays. Example: in set B, a tab becomes "&S;" followed by the tab.
        if (chunk.size() == 1 && (current == CodeSet::A || current == CodeSet::B) && set != current) {
            out += carried + "&S;" + chunk;
        } else {
            if (set != current)
                out += set == CodeSet::A ? "&A;" : "&B;";
            current = set;
            out += carried + chunk;
        }
        i = j;
    }
    return out;
}

AnsiString Code128Tokens(TfrxBarcodeType type, const AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    // FNC1 is normalised first, so "&FNC1;" counts as a token in every branch.
    AnsiString t = NormaliseFnc1(text);
    switch (type) {
    case bcCode128A:
    case bcCodeEAN128A:
        t = "&A;" + t;
        break;
    case bcCode128B:
    case bcCodeEAN128B:
        t = "&B;" + t;
        break;
    case bcCode128C:
    // "(" becomes FNC1 and ")" is dropped, so "(01)1234" becomes "&C;&1;011234".
    case bcCodeEAN128C: {
        AnsiString c;
        for (char ch : t) {
            if (ch == '(')
                c += "&1;";
            else if (ch != ')')
                c += ch;
        }
        t = "&C;" + c;
        break;
    }
    case bcGS1Code128:
        // A malformed GS1 text gives an empty string here, and Code128Values rejects it because
        // there is no start token.
        t = Code128AutoTokens(GS1ToCode128(t));
        break;
    case bcCode128:
    case bcCodeEAN128:
        t = Code128AutoTokens(t);
        break;
    default:
        throw Exception(u"TfrxBarcode: internal Error");
    }
    // Puts FNC1 right after the leading set token unless one is already there. Example: "&B;abc"
    // becomes "&B;&1;abc".
    if (type == bcCodeEAN128 || type == bcCodeEAN128A || type == bcCodeEAN128B || type == bcCodeEAN128C) {
        if (t.size() >= 3 && TokenAt(t, 3) != '1')
            t.insert(3, "&1;");
        if (checksum) {
            // The checksum is computed on the text without tokens, and only the last character of
            // the result is appended.
            AnsiString withCheck = BarcodeCheckSum(RemoveTokens(t, AnyToken), method);
            if (!withCheck.empty())
                t += withCheck.back();
        }
    }
    return t;
}

std::vector<int> Code128Values(const AnsiString& tokens) {
    std::vector<int> values;
    CodeSet set;
    // The first token must choose the start set; text that starts any other way raises
    // InvalidBarcode.
    switch (TokenAt(tokens, 0)) {
    case 'A':
        values.push_back(kStartA);
        set = CodeSet::A;
        break;
    case 'B':
        values.push_back(kStartB);
        set = CodeSet::B;
        break;
    case 'C':
        values.push_back(kStartC);
        set = CodeSet::C;
        break;
    default:
        InvalidBarcode();
    }
    const std::size_t n = tokens.size();
    // Starts at 3, just past the start token.
    for (std::size_t i = 3; i < n;) {
        if (char t = TokenAt(tokens, i)) {
            i += 3;
            int value = -1;
            switch (t) {
            case 'A':
                value = 101;
                set = CodeSet::A;
                break;
            case 'B':
                value = 100;
                set = CodeSet::B;
                break;
            case 'C':
                value = 99;
                set = CodeSet::C;
                break;
            case 'S': {
                // Exactly the one following character comes from the other of sets A and B.
                if (set == CodeSet::C || i >= n)
                    InvalidBarcode();
                // The shift value is pushed before the shifted character, which takes its value
                // from the opposite set.
                values.push_back(98);
                value = Code128CharValue(static_cast<unsigned char>(tokens[i]),
                                         set == CodeSet::A ? CodeSet::B : CodeSet::A);
                ++i;
                break;
            }
            case '1':
                value = 102;
                break;
            case '2':
                // FNC2 and FNC3 have no value in set C, so -1 leads to InvalidBarcode below.
                value = set == CodeSet::C ? -1 : 97;
                break;
            case '3':
                value = set == CodeSet::C ? -1 : 96;
                break;
            case '4':
                // FNC4 is 101 in set A and 100 in set B, and it does not exist in set C.
                value = set == CodeSet::A ? 101 : set == CodeSet::B ? 100 : -1;
                break;
            }
            if (value < 0)
                InvalidBarcode();
            values.push_back(value);
        } else if (set == CodeSet::C) {
            // Set C reads two digits per value: "07" gives 7, and a lone last digit is rejected.
            if (i + 1 >= n || !IsDigit(tokens[i]) || !IsDigit(tokens[i + 1]))
                InvalidBarcode();
            values.push_back((tokens[i] - '0') * 10 + (tokens[i + 1] - '0'));
            i += 2;
        } else {
            int value = Code128CharValue(static_cast<unsigned char>(tokens[i]), set);
            if (value < 0)
                InvalidBarcode();
            values.push_back(value);
            ++i;
        }
    }
    // Example: start B (104) then "A" (33) gives 104 + 1 × 33 = 137, and 137 % 103 = 34. The sum
    // is held in long long so that long inputs cannot overflow it.
    long long check = values[0];
    for (std::size_t k = 1; k < values.size(); ++k)
        check += (long long)k * values[k];
    values.push_back(int(check % 103));
    return values;
}

AnsiString Code128Pattern(const std::vector<int>& values) {
    AnsiString out;
    out.reserve(values.size() * 6 + 7);
    auto append = [&out](std::string_view widths) {
        // Widths 1 to 4 become '5' to '8' for bars and '0' to '3' for spaces; "212222" becomes
        // "606161".
        for (std::size_t k = 0; k < widths.size(); ++k)
            out += char((k % 2 == 0 ? '5' : '0') + (widths[k] - '1'));
    };
    for (int v : values) {
        if (v < 0 || v > 105)
            throw Exception(u"TfrxBarcode: internal Error");
        append(kCode128Widths[v]);
    }
    // The stop has seven elements, ending on a bar.
    append(kCode128Stop);
    return out;
}

AnsiString Code128DisplayText(const AnsiString& text) {
    return RemoveTokens(NormaliseFnc1(text), AnyToken);
}

// Example: "(01)12345678901231(10)ABC" becomes "&1;" then "0112345678901231" then "10ABC". Any
// failure returns an empty string, not a partial result.
AnsiString GS1ToCode128(const AnsiString& s) {
    if (s.size() <= 2)
        return {};
    AnsiString out = "&1;";
    std::size_t p = 0;
    while (p < s.size()) {
        const AiRow* row = FindAi(s, p);
        // Fixed fields must be followed directly by "(", because anything else fails here.
        if (!row)
            return {};
        const std::size_t aiLength = std::string_view(row->Pattern).size();
        const std::size_t close = p + 1 + aiLength;
        // The ")" must come right after the AI characters.
        if (close >= s.size() || s[close] != ')')
            return {};
        const std::size_t data = close + 1;
        if (!row->Variable) {
            if (s.size() - data < std::size_t(row->MinLength))
                return {};
            out += s.substr(p + 1, aiLength) + s.substr(data, row->MinLength);
            p = data + row->MinLength;
            continue;
        }
        std::size_t end = data;
        // Variable data ends only at a "(" that starts a known AI; any other "(" stays part of the
        // data.
        while (end < s.size() && !(s[end] == '(' && FindAi(s, end)))
            ++end;
        const std::size_t length = end - data;
        if (length < std::size_t(row->MinLength) || length > std::size_t(row->MaxLength))
            return {};
        out += s.substr(p + 1, aiLength) + s.substr(data, length);
        // FNC1 separates a variable field from a following AI and is not added at the end.
        if (end < s.size())
            out += "&1;";
        p = end;
    }
    return out;
}

} // namespace vgl
