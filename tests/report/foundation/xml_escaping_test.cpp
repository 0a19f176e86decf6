/*
 * Checks the helpers that escape and unescape report XML text, one table at a time. Each escape
 * row goes through the copying form XMLEscapeText and through the appending forms, and the two
 * must agree unit for unit. Each unescape row checks the decoded text, the length computed without
 * decoding, and whether the result ends in CR LF. Separate tests cover integer attributes,
 * escaping one position in place, variant values as attribute text, and FindUnit against
 * StringView::find.
 */
#include "report/foundation/xml_escaping.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Forty plain units put the NUL and the '<' of the LongText row well past the start of the input.
const String kLongPlain(40, u'x');

struct TEscapeCase {
    const char* Name;
    String in, out;
};

class XMLEscapeTextRow : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(XMLEscapeTextRow, EscapesTheEngineCharacters) {
    const TEscapeCase& c = GetParam();
    EXPECT_EQ(XMLEscapeText(c.in), c.out) << StringToUtf8(c.in);
}

// The appending forms add to what the text already holds exactly what the escaped copy would.
TEST_P(XMLEscapeTextRow, AppendingFormsWriteTheEscapedCopy) {
    const TEscapeCase& c = GetParam();
    // The prefix already holds a character reference, so any change to what the text held before,
    // such as escaping its '&' again, breaks the equality.
    const String before = u" a=\"&#60;\"";
    String out = before;
    AppendXMLEscaped(out, c.in);
    EXPECT_EQ(out, before + c.out) << StringToUtf8(c.in);
    // An attribute is a blank, the name joined with its suffix ("Fill" + ".Value"), an equals
    // sign, and the escaped value in double quotes.
    const String expected = before + u" Fill.Value=\"" + c.out + u"\"";
    String attribute = before;
    AppendXMLEscapedAttribute(attribute, u"Fill", u".Value", c.in);
    EXPECT_EQ(attribute, expected) << StringToUtf8(c.in);
    attribute = before;
    // AppendXMLAttribute gets the already escaped c.out and must write it as it stands to match
    // the same expected text.
    AppendXMLAttribute(attribute, u"Fill", u".Value", c.out);
    EXPECT_EQ(attribute, expected) << StringToUtf8(c.in);
}

// The double quote, '&', '<', '>', CR and LF become decimal references and NUL becomes a blank.
// "&quot;" is recognised and rewritten as "&#34;". Apostrophes, tabs and unpaired surrogates keep
// their units, and any other or unterminated entity has only its '&' escaped.
const TEscapeCase kEscapeCases[] = {
    {"MarkupCharacters", u"a\"b&c<d>", u"a&#34;b&#38;c&#60;d&#62;"},
    {"EntityReference", u"x &quot; y", u"x &#34; y"},
    {"LineBreak", u"\r\n", u"&#13;&#10;"},
    {"NulBecomesABlank", String(u"a\0b", 3), u"a b"},
    {"LongText", kLongPlain + String(1, u'\0') + u"<", kLongPlain + u" &#60;"}, // long text takes the same rules
    {"ApostropheAndTabStay", u"it's\ttab &apos;", u"it's\ttab &#38;apos;"},
    {"UnterminatedEntity", u"&quot", u"&#38;quot"},
    {"Empty", u"", u""},
    {"OnlyEscapes", u"\r\n\"&<>", u"&#13;&#10;&#34;&#38;&#60;&#62;"},
    {"SurrogatesPass", u"\U0001F600<\xD800x\xDC00", u"\U0001F600&#60;\xD800x\xDC00"},
    {"QuotEntityAtTheEnd", u"a&quot;", u"a&#34;"},
};
INSTANTIATE_TEST_SUITE_P(Rows, XMLEscapeTextRow, ::testing::ValuesIn(kEscapeCases), test::RowName());

TEST(XMLEscapeText, IntAttributeWritesIntToStr) {
    // 4294967295 needs more than 32 bits, and the two int64 limits check both ends.
    const std::int64_t values[] = {
        0, 7, -1, 10, 4294967295LL, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t v : values) {
        String out = u" x=\"1\"";
        AppendXMLIntAttribute(out, u"Frame.", u"Typ", v);
        EXPECT_EQ(out, u" x=\"1\" Frame.Typ=\"" + IntToStr(v) + u"\"") << v;
    }
}

TEST(XMLEscapeText, EscapeCharAtReplacesOnePosition) {
    String s = u"a<b";
    // Positions count from 1. In "a<b" position 2 is '<', which becomes "&#60;" and gives
    // "a&#60;b".
    XMLEscapeCharAt(s, 2);
    EXPECT_EQ(s, u"a&#60;b");
    XMLEscapeCharAt(s, 1); // plain character
    // Position 99 lies past the end and leaves the text unchanged.
    XMLEscapeCharAt(s, 99);
    EXPECT_EQ(s, u"a&#60;b");
}

struct TUnescapeCase {
    const char* Name;
    String in, out;
};

class XMLUnescapeTextRow : public ::testing::TestWithParam<TUnescapeCase> {};

TEST_P(XMLUnescapeTextRow, DecodesReferences) {
    const TUnescapeCase& c = GetParam();
    EXPECT_EQ(XMLUnescapeText(c.in), c.out) << StringToUtf8(c.in);
    bool endsWithLineBreak = false;
    // XMLUnescapedLength must give the decoded size without building the text. Through its pointer
    // it reports whether the decoded text would end in CR LF.
    EXPECT_EQ(XMLUnescapedLength(c.in, &endsWithLineBreak), c.out.size()) << StringToUtf8(c.in);
    EXPECT_EQ(endsWithLineBreak, c.out.ends_with(u"\r\n")) << StringToUtf8(c.in);
}

// A reference is decoded only when it has a closing semicolon and a value up to 1114111. 1114112
// is one past the last code point, so it is kept. 128512 lies above 0xFFFF and becomes two UTF-16
// units. Each call removes one level: "&amp;lt;" gives "&lt;" because produced characters are not
// scanned again.
const TUnescapeCase kUnescapeCases[] = {
    {"NeverRescansAProducedCharacter", u"&amp;lt;", u"&lt;"},
    {"DecimalReferences", u"a&#34;b&#38;c&#60;d&#62;", u"a\"b&c<d>"},
    {"NamedEntities", u"&quot;&amp;&lt;&gt;", u"\"&<>"},
    {"UnknownNamedEntitiesKept", u"&apos;&nbsp;", u"&apos;&nbsp;"},
    {"LoneAmpersand", u"a&", u"a&"},
    {"NoSemicolonKept", u"&#65", u"&#65"}, // no read past the end
    {"TooShortForAReference", u"x&#12", u"x&#12"},
    {"AboveTheLastCodePointKept", u"&#1114112;", u"&#1114112;"},
    {"AboveFFFFBecomesASurrogatePair", u"&#128512;", u"\U0001F600"},
    {"TwoReferences", u"&#65;&#66;", u"AB"},
    {"OneLevelPerCall", u"&#38;#34;x&#38;#34;", u"&#34;x&#34;"},
    {"NextSemicolonLookedForPastTheLast", u"&#1114112;&#65;", u"&#1114112;A"},
    {"NoneHasASemicolon", u"&#65 &#66 &#67", u"&#65 &#66 &#67"},
    {"LineBreakAtTheEnd", u"a&#13;&#10;", u"a\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, XMLUnescapeTextRow, ::testing::ValuesIn(kUnescapeCases), test::RowName());

TEST(XMLUnescapeText, NonIntegerReferenceRaisesConversionError) {
    // The digits of a decimal reference are converted as an integer, so a letter among them raises
    // an error instead of keeping the text.
    EXPECT_THROW(XMLUnescapeText(u"&#1a;"), EConvertError);
}

TEST(XMLUnescapeText, InvertsEscaping) {
    const String texts[] = {u"plain", u"<a href=\"x&y\">\r\n</a>", u"\U0001F600 &amp; \u00e9", String(300, u'&')};
    for (const auto& t : texts)
        EXPECT_EQ(XMLUnescapeText(XMLEscapeText(t)), t);
}

struct TVariantTextCase {
    const char* Name;
    Variant in;
    String out;
};

class VariantToXMLTextRow : public ::testing::TestWithParam<TVariantTextCase> {};

TEST_P(VariantToXMLTextRow, GivesAttributeTextByKind) {
    const TVariantTextCase& c = GetParam();
    EXPECT_EQ(VariantToXMLText(c.in), c.out) << StringToUtf8(c.out);
}

// FromCurrency(12345) is written as "1.2345", so the currency value carries four decimal places.
// Booleans give "1" and "0", and Empty and Null give empty text.
const TVariantTextCase kVariantTextCases[] = {
    {"Integer", Variant(42), u"42"},
    {"Smallint", Variant(short(-7)), u"-7"},
    {"Byte", Variant((unsigned char)200), u"200"},
    {"Double", Variant(1.5), u"1.5"},
    {"Currency", Variant::FromCurrency(12345), u"1.2345"},
    {"True", Variant(true), u"1"},
    {"False", Variant(false), u"0"},
    {"TextEscaped", Variant(String(u"a<b")), u"a&#60;b"},
    {"Empty", Variant(), u""},
    {"Null", Null(), u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantToXMLTextRow, ::testing::ValuesIn(kVariantTextCases), test::RowName());

TEST(FindUnit, FindsWhatTheFindOfAStringViewFinds) {
    // Every length up to two blocks of eight and a word of four, the unit in every lane and start,
    // among neighbours that differ from it by one (a lane one above or below the unit) and its
    // other byte set.
    const Char unit = u'#';
    // The neighbours are one below and one above the unit, one that shares its low byte but has
    // another high byte, and the extremes 0 and 0xFFFF.
    const Char others[] = {Char(unit - 1), Char(unit + 1), Char(unit | 0x2000), u'\0', Char(0xFFFF)};
    for (std::size_t size = 0; size <= 20; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (std::size_t second = at; second <= size; ++second) {
                String text(size, others[(size + at) % 5]);
                for (std::size_t i = 0; i < size; ++i)
                    text[i] = others[(i + at) % 5];
                if (at < size)
                    text[at] = unit;
                if (second < size)
                    text[second] = unit;
                // from runs to size + 1, one past the end, where find gives npos.
                for (std::size_t from = 0; from <= size + 1; ++from)
                    ASSERT_EQ(FindUnit(text, unit, from), StringView(text).find(unit, from))
                        << "size " << size << " at " << at << " second " << second << " from " << from;
            }
        }
    }
}

} // namespace
} // namespace vgl
