/*
 * Converts short cuts to and from their texts. The low byte of a TShortCut is the key code, which
 * KeyName turns into a name, and the bits above it are modifier flags, written as prefixes from
 * the Modifiers table. ShortCutToText and TextToShortCut use the same table and the same KeyName.
 */
#include "platform/controls/short_cuts.h"

#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

struct TModifier {
    const char16_t* Text;
    TShortCut Flag;
};

// In the order the texts write them.
constexpr TModifier Modifiers[] = {{u"Shift+", scShift}, {u"Ctrl+", scCtrl}, {u"Alt+", scAlt}};

// Named keys come first. After them, digits and capital letters stand for themselves, the numpad
// digits become "Num 0" to "Num 9", and the 24 keys from VK_F1 on become "F1" to "F24". Any other
// code gets an empty name, which both callers treat as "no key".
String KeyName(Word key) {
    switch (key) {
    case VK_BACK:
        return u"Backspace";
    case VK_TAB:
        return u"Tab";
    case VK_RETURN:
        return u"Enter";
    case VK_ESCAPE:
        return u"Esc";
    case VK_SPACE:
        return u"Space";
    case VK_PRIOR:
        return u"PgUp";
    case VK_NEXT:
        return u"PgDn";
    case VK_END:
        return u"End";
    case VK_HOME:
        return u"Home";
    case VK_LEFT:
        return u"Left";
    case VK_UP:
        return u"Up";
    case VK_RIGHT:
        return u"Right";
    case VK_DOWN:
        return u"Down";
    case VK_INSERT:
        return u"Ins";
    case VK_DELETE:
        return u"Del";
    case VK_MULTIPLY:
        return u"Num *";
    case VK_ADD:
        return u"Num +";
    case VK_SUBTRACT:
        return u"Num -";
    case VK_DECIMAL:
        return u"Num .";
    case VK_DIVIDE:
        return u"Num /";
    default:
        break;
    }
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return String(1, char16_t(key));
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return u"Num " + String(1, char16_t(u'0' + key - VK_NUMPAD0));
    // The offset from VK_F1 plus one gives the number, so VK_F1 + 11 gives "F12".
    if (key >= VK_F1 && key <= VK_F1 + 23)
        return u"F" + IntToStr(key - VK_F1 + 1);
    return {};
}

} // namespace

String NoShortCutText() {
    return u"(Ohne)";
}

String ShortCutToText(TShortCut shortCut) {
    // Only the low byte names the key; the modifier flags above it are tested by the loop below.
    const String name = KeyName(Word(shortCut & 0xFF));
    // A key without a name gives an empty text, even when modifiers are set.
    if (name.empty())
        return {};
    String text;
    for (const TModifier& modifier : Modifiers)
        if (shortCut & modifier.Flag)
            text += modifier.Text;
    return text + name;
}

TShortCut TextToShortCut(StringView text) {
    TShortCut modifiers = 0;
    // Passes repeat until none strips a prefix, so the prefixes may come in any order:
    // "Alt+Shift+X" gives Shift, Alt and X. The `size() >` test leaves at least one character for
    // the key name, so "Ctrl+" alone is not stripped and then matches no key.
    for (bool found = true; found;) {
        found = false;
        for (const TModifier& modifier : Modifiers) {
            const StringView prefix = modifier.Text;
            if (text.size() > prefix.size() && SameText(text.substr(0, prefix.size()), prefix)) {
                modifiers |= modifier.Flag;
                text.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    // Tries every code from 1 to 255 against the rest of the text, and the first name that matches
    // wins. Key 0 is never produced.
    for (Word key = 1; key <= 0xFF; ++key) {
        const String name = KeyName(key);
        if (!name.empty() && SameText(text, name))
            return TShortCut(modifiers | key);
    }
    // An unknown key name gives 0 and drops any modifiers already read.
    return 0;
}

} // namespace vgl
