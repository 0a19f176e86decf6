#include "platform/rtl/mask_text.h"

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

bool IsLetter(char16_t c) {
    return AnsiUpperCase(String(1, c)) != AnsiLowerCase(String(1, c));
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Whether `c` may stand at a position of mask character `m`.
bool Fits(char16_t m, char16_t c) {
    switch (m) {
    case u'L':
    case u'l':
        return IsLetter(c);
    case u'A':
    case u'a':
        return IsLetter(c) || IsDigit(c);
    case u'C':
    case u'c':
        return true;
    case u'0':
    case u'9':
        return IsDigit(c);
    case u'#':
        return IsDigit(c) || c == u'+' || c == u'-';
    default:
        return false;
    }
}

bool IsInputChar(char16_t m) {
    return Fits(m, u'0') || m == u'L' || m == u'l' || m == u'C' || m == u'c';
}

} // namespace

String FormatMaskText(StringView editMask, StringView value) {
    // Split the fields: mask ; literals saved ; blank character. A ';' after a backslash belongs
    // to the mask.
    String mask;
    String fields[2];
    int field = 0;
    for (size_t i = 0; i < editMask.size(); ++i) {
        const char16_t c = editMask[i];
        if (field == 0) {
            if (c == u'\\' && i + 1 < editMask.size()) {
                mask += c;
                mask += editMask[++i];
            } else if (c == u';') {
                field = 1;
            } else {
                mask += c;
            }
        } else if (c == u';' && field == 1) {
            field = 2;
        } else {
            fields[field - 1] += c;
        }
    }
    const bool saveLiterals = !(field >= 1 && Trim(fields[0]) == u"0");
    const char16_t blank = field == 2 && !fields[1].empty() ? fields[1][0] : u'_';

    // The mask's positions, left to right, with the case each input position asks for.
    struct TPosition {
        bool Input;
        char16_t Char; // the mask character of an input position, else the literal
        int CaseMode;  // 1 upper, -1 lower
    };
    std::vector<TPosition> positions;
    bool fromTheEnd = false;
    int caseMode = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        const char16_t m = mask[i];
        if (m == u'>') {
            if (i + 1 < mask.size() && mask[i + 1] == u'<') {
                ++i;
                caseMode = 0;
            } else {
                caseMode = 1;
            }
            continue;
        }
        if (m == u'<') {
            if (i + 1 < mask.size() && mask[i + 1] == u'>') {
                ++i;
                caseMode = 0;
            } else {
                caseMode = -1;
            }
            continue;
        }
        if (m == u'!') {
            fromTheEnd = true;
            continue;
        }
        if (IsInputChar(m)) {
            positions.push_back({true, m, caseMode});
            continue;
        }
        char16_t literal = m;
        if (m == u'\\') {
            if (i + 1 >= mask.size())
                throw EConvertError(u"Edit mask ends in a lone backslash");
            literal = mask[++i];
        } else if (m == u'_') {
            literal = u' ';
        }
        positions.push_back({false, literal, 0});
    }

    // The value fills the positions from the start, or with "!" from the end, so that missing
    // characters are then leading and a value too long loses its first ones. A value that holds
    // the literals has one of its characters at each literal's place.
    String out(positions.size(), u' ');
    size_t taken = 0;
    auto next = [&](char16_t& got) {
        if (taken >= value.size())
            return false;
        got = fromTheEnd ? value[value.size() - 1 - taken] : value[taken];
        ++taken;
        return true;
    };
    for (size_t k = 0; k < positions.size(); ++k) {
        const size_t at = fromTheEnd ? positions.size() - 1 - k : k;
        const TPosition& p = positions[at];
        char16_t got = 0;
        if (!p.Input) {
            out[at] = p.Char;
            if (saveLiterals)
                next(got);
            continue;
        }
        char16_t c = blank;
        if (next(got) && Fits(p.Char, got)) {
            c = got;
            if (p.CaseMode != 0) {
                const String cased = p.CaseMode > 0 ? AnsiUpperCase(String(1, got)) : AnsiLowerCase(String(1, got));
                if (cased.size() == 1)
                    c = cased[0];
            }
        }
        out[at] = c;
    }
    return out;
}

} // namespace vgl
