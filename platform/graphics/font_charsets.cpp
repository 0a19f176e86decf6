/*
 * Converts between font character-set numbers and their identifier names with a linear scan of one
 * fixed table. Both directions return nothing when the table lacks the value or name.
 */
#include "platform/graphics/font_charsets.h"

#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

struct TCharsetIdent {
    const char16_t* Name;
    int Value;
};

constexpr TCharsetIdent Charsets[] = {
    {u"ANSI_CHARSET", 0},      {u"DEFAULT_CHARSET", 1},    {u"SYMBOL_CHARSET", 2},
    {u"MAC_CHARSET", 77},      {u"SHIFTJIS_CHARSET", 128}, {u"HANGEUL_CHARSET", 129},
    {u"JOHAB_CHARSET", 130},   {u"GB2312_CHARSET", 134},   {u"CHINESEBIG5_CHARSET", 136},
    {u"GREEK_CHARSET", 161},   {u"TURKISH_CHARSET", 162},  {u"VIETNAMESE_CHARSET", 163},
    {u"HEBREW_CHARSET", 177},  {u"ARABIC_CHARSET", 178},   {u"BALTIC_CHARSET", 186},
    {u"RUSSIAN_CHARSET", 204}, {u"THAI_CHARSET", 222},     {u"EASTEUROPE_CHARSET", 238},
    {u"OEM_CHARSET", 255},
};

} // namespace

// Returns the name of the first entry with that value; for example, 204 yields RUSSIAN_CHARSET,
// and 3 yields nothing.
std::optional<String> CharsetToIdent(int charset) {
    for (const TCharsetIdent& entry : Charsets)
        if (entry.Value == charset)
            return String(entry.Name);
    return std::nullopt;
}

// Compares with SameText, so any letter case of a table name matches.
std::optional<int> IdentToCharset(StringView ident) {
    for (const TCharsetIdent& entry : Charsets)
        if (SameText(ident, entry.Name))
            return entry.Value;
    return std::nullopt;
}

void GetCharsetValues(const std::function<void(const String& name)>& proc) {
    for (const TCharsetIdent& entry : Charsets)
        proc(entry.Name);
}

} // namespace vgl
