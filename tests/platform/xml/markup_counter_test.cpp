#include "platform/xml/markup_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/rtl/sysutils.h"
#include "platform/xml/xml_dom.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

/// `text` in UTF-16 or UCS-4, in the given byte order (ASCII text only).
std::string Wide(const std::string& text, int unit, bool bigEndian) {
    std::string out;
    for (char c : text) {
        std::string u(std::size_t(unit), '\0');
        u[bigEndian ? std::size_t(unit - 1) : 0] = c;
        out += u;
    }
    return out;
}

// Markup that holds "=", "<" and "&" where they are no attribute, element or reference: each
// document has exactly the counted elements, markup items (elements, comments, processing
// instructions, CDATA sections, references) and, on its busiest start tag, the counted
// attributes, so a limit at the count lets it through and one below refuses it.
struct TCountCase {
    const char* Name;
    std::string Text;
    std::size_t Elements;
    std::size_t Attributes;
    std::size_t Markup;
    friend void PrintTo(const TCountCase& c, std::ostream* os) { *os << c.Name; }
};

/// With the limit `field` one below `count`, the document is refused for `reason` (the limit's
/// value in it); a count below 2 has no limit below it.
void ExpectRefusedBelow(const std::string& text, std::size_t count, std::size_t TXmlParseOptions::*field,
                        const String& before, const String& after) {
    if (count < 2)
        return;
    TXmlParseOptions options;
    options.*field = count - 1;
    TXmlDom dom;
    const auto error = dom.Parse(Bytes(text), options);
    ASSERT_TRUE(error) << StringToUtf8(after);
    EXPECT_EQ(error->Reason, before + IntToStr(int(count) - 1) + after);
}

class MarkupCounterCounts : public ::testing::TestWithParam<TCountCase> {};

TEST_P(MarkupCounterCounts, CountsWhatTheParserReads) {
    const TCountCase& c = GetParam();
    TXmlDom dom;
    const auto parsed = dom.Parse(Bytes(c.Text), {.MaxAttributesPerElement = 0, .MaxElements = 0});
    ASSERT_FALSE(parsed) << StringToUtf8(parsed->Reason);
    EXPECT_FALSE(dom.Parse(
        Bytes(c.Text), {.MaxAttributesPerElement = c.Attributes, .MaxElements = c.Elements, .MaxMarkup = c.Markup}));
    ExpectRefusedBelow(c.Text, c.Markup, &TXmlParseOptions::MaxMarkup, u"The document has more than ",
                       u" markup items (elements, comments, processing instructions, CDATA sections and references).");
    ExpectRefusedBelow(c.Text, c.Elements, &TXmlParseOptions::MaxElements, u"The document has more than ",
                       u" elements.");
    ExpectRefusedBelow(c.Text, c.Attributes, &TXmlParseOptions::MaxAttributesPerElement, u"An element has more than ",
                       u" attributes.");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupCounterCounts,
    ::testing::Values(
        TCountCase{"QuotedMarkup", "<a x=\"=>'\" y='=\"&lt;'>=&gt;<b z=\"1\"/></a>", 2, 2, 4},
        TCountCase{"NamespacesCount", "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\"><b/></p:a>", 2, 3, 2},
        TCountCase{"CommentAndCData",
                   "<a><!-- <b c=\"1\" d=\"2\"> & - > --><![CDATA[<e f=\"1\" g=\"2\"> & ]]]>=<e/>&#65;</a>", 2, 0, 5},
        TCountCase{"ProcessingInstructions",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?pi <a b=\"1\" c=\"2\" & ?><a x=\"1\" y=\"2\"><?q ?? "
                   "?><b/></a>",
                   2, 2, 5},
        TCountCase{"DoctypeSubset",
                   "<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a x CDATA \"&#60;b y='1' z='2'>\"><!-- ] > -->"
                   "<?pi ]> ?><!ENTITY e '>]'>]><a x=\"1\" w=\"2\">&e;<b/></a>",
                   2, 2, 5},
        TCountCase{"EndTagsAndEmptyElements", "<a><b></b><c/><d></d ></a >", 4, 0, 4}),
    [](const ::testing::TestParamInfo<TCountCase>& info) { return std::string(info.param.Name); });

// Namespace declarations as the parser sees them: "xmlns" and "xmlns:<prefix>" attributes only,
// with or without white space around the "="; names that only begin like them, attribute values
// and element names that hold them are none. A declaration is in scope from its start tag to the
// end of its element ("/>" included), and a prefix declared again counts again. A limit at each
// count lets the document through; one below refuses it with its reason.
struct TNamespaceCase {
    const char* Name;
    std::string Text;
    std::size_t Declarations;
    std::size_t InScope; // at the busiest element
    std::size_t Attributes;
    friend void PrintTo(const TNamespaceCase& c, std::ostream* os) { *os << c.Name; }
};

class MarkupCounterNamespaces : public ::testing::TestWithParam<TNamespaceCase> {};

TEST_P(MarkupCounterNamespaces, CountsWhatTheParserDeclares) {
    const TNamespaceCase& c = GetParam();
    TXmlDom dom;
    const auto parsed = dom.Parse(Bytes(c.Text));
    ASSERT_FALSE(parsed) << StringToUtf8(parsed->Reason);
    TXmlMarkupCounter counter(Bytes(c.Text), false, TXmlMarkupLimits{});
    EXPECT_EQ(counter.Feed(Bytes(c.Text)), c.Text.size());
    EXPECT_EQ(counter.NamespaceDeclarations(), c.Declarations);
    EXPECT_EQ(counter.Attributes(), c.Attributes);
    EXPECT_FALSE(dom.Parse(Bytes(c.Text), {.MaxAttributes = c.Attributes,
                                           .MaxNamespaceDeclarations = c.Declarations,
                                           .MaxNamespacesInScope = c.InScope}));
    ExpectRefusedBelow(c.Text, c.Attributes, &TXmlParseOptions::MaxAttributes, u"The document has more than ",
                       u" attributes.");
    ExpectRefusedBelow(c.Text, c.Declarations, &TXmlParseOptions::MaxNamespaceDeclarations,
                       u"The document has more than ", u" namespace declarations.");
    ExpectRefusedBelow(c.Text, c.InScope, &TXmlParseOptions::MaxNamespacesInScope, u"An element has more than ",
                       u" namespace declarations in scope.");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupCounterNamespaces,
    ::testing::Values(
        TNamespaceCase{"DefaultAndPrefixed", "<p:a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"1\" y='2'/>", 2, 2, 4},
        TNamespaceCase{"WhiteSpaceAroundTheEquals", "<a xmlns:p = \"urn:p\"\txmlns\r\n=\n'urn:d' b\t=\t''/>", 2, 2, 3},
        TNamespaceCase{"NamesThatOnlyLookLikeOne",
                       "<xmlns xmlnsx=\"1\" xmlnz=\"2\" axmlns=\"3\" xml:lang=\"en\" xmlns-p=\"4\" xmlns.p=\"5\" "
                       "a='xmlns:q=\"6\"' xmlns:p=\"urn:p\"><p:xmlns/></xmlns>",
                       1, 1, 8},
        TNamespaceCase{"ScopeEndsWithTheElement",
                       "<r><a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><b xmlns:s=\"urn:3\"/><c/></a><d "
                       "xmlns:t=\"urn:4\"><e/></d ></r>",
                       4, 3, 4},
        TNamespaceCase{"EmptyElementsEndTheirScope",
                       "<r><a xmlns:p=\"urn:1\"/><b xmlns:q=\"urn:2\" /><c xmlns:s=\"urn:3\" xmlns:t='urn:4'/></r>", 4,
                       2, 4},
        TNamespaceCase{"APrefixDeclaredAgainCountsAgain",
                       "<a xmlns:p=\"urn:1\"><b xmlns:p=\"urn:2\"><p:c xmlns:p=\"urn:3\"/></b></a>", 3, 3, 3},
        TNamespaceCase{"CommentsCDataAndInstructionsDeclareNothing",
                       "<?pi <a xmlns:p='urn:1'>?><r xmlns='urn:r'><!-- <a xmlns:q='urn:2'> --><![CDATA[<a "
                       "xmlns:s='urn:3'>]]></r>",
                       1, 1, 1}),
    [](const ::testing::TestParamInfo<TNamespaceCase>& info) { return std::string(info.param.Name); });

// The unit is told from the document's start as the parser tells its encoding: a UTF-16 or UCS-4
// character whose bytes hold "<" or "=" is no markup, and the limits hold in every byte order.
struct TEncodingCase {
    const char* Name;
    const char* Mark; // the byte order mark
    int Unit;
    bool BigEndian;
};

class MarkupCounterEncoding : public ::testing::TestWithParam<TEncodingCase> {};

TEST_P(MarkupCounterEncoding, CountsAsTheParserReads) {
    const TEncodingCase& c = GetParam();
    const std::string doc = "<?xml version='1.0'?>\n<a x=\"1\" y=\"2\"/>";
    const std::string bytes = c.Mark + (c.Unit == 1 ? doc : Wide(doc, c.Unit, c.BigEndian));
    TXmlMarkupCounter holds(Bytes(bytes), false, 2, 1);
    EXPECT_EQ(holds.Feed(Bytes(bytes)), bytes.size());
    EXPECT_FALSE(holds.Error());
    // Fed byte by byte, the counter stops right before the unit of the second "=".
    TXmlMarkupCounter refuses(Bytes(bytes), false, 1, 1);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        taken += refuses.Feed(Bytes(bytes.substr(i, 1)));
    ASSERT_TRUE(refuses.Error());
    EXPECT_EQ(taken, bytes.size() - 6 * std::size_t(c.Unit));
    EXPECT_EQ(refuses.Error()->Line, 2);
    EXPECT_EQ(refuses.Error()->Column, 11);
}

// Namespace declarations are told in every unit: the names are read as characters.
TEST_P(MarkupCounterEncoding, TellsNamespaceDeclarations) {
    const TEncodingCase& c = GetParam();
    const std::string doc = "<?xml version='1.0'?>\n<a xmlns:p='urn:p'><p:b xmlns = 'urn:d' xmlnsx='1'/></a>";
    const std::string bytes = c.Mark + (c.Unit == 1 ? doc : Wide(doc, c.Unit, c.BigEndian));
    TXmlMarkupCounter holds(Bytes(bytes), false, {.NamespacesInScope = 2});
    EXPECT_EQ(holds.Feed(Bytes(bytes)), bytes.size());
    EXPECT_EQ(holds.NamespaceDeclarations(), 2u);
    TXmlMarkupCounter refuses(Bytes(bytes), false, {.NamespacesInScope = 1});
    refuses.Feed(Bytes(bytes));
    ASSERT_TRUE(refuses.Error());
    EXPECT_EQ(refuses.Error()->Line, 2);
    EXPECT_EQ(refuses.Error()->Column, 31);
}

const TEncodingCase kEncodings[] = {
    {"Utf8", "", 1, false},
    {"Utf8WithBom", "\xEF\xBB\xBF", 1, false},
    {"Utf16Le", "", 2, false},
    {"Utf16Be", "", 2, true},
    {"Utf16LeWithBom", "\xFF\xFE", 2, false},
    {"Utf16BeWithBom", "\xFE\xFF", 2, true},
    {"Ucs4Be", "", 4, true},
    {"Ucs4Le", "", 4, false},
};
INSTANTIATE_TEST_SUITE_P(Encodings, MarkupCounterEncoding, ::testing::ValuesIn(kEncodings), test::RowName());

// Runs of text, names and attribute values of every length, with or without a character beyond
// ASCII in them, are passed over as the parser reads them: the error names the place of the
// attribute past the limit in characters, fed at once or byte by byte.
TEST(MarkupCounter, LongRunsKeepTheColumn) {
    for (const bool accented : {false, true})
        for (std::size_t length = 0; length <= 20; ++length) {
            std::string run(length, 'x');
            if (accented && length > 0)
                run.replace(length / 2, 1, "\xC3\xA9");
            const std::string line =
                "<p" + run + ">" + run + "</p" + run + " >" + run + "<e" + run + " a=\"" + run + "\" b=\"1\"/>" + run;
            const std::string doc = "<r>\n" + line + "\n</r>";
            const int column = int(Utf8ToString(line.substr(0, line.rfind('=') + 1)).size());
            TXmlDom dom;
            const auto error = dom.Parse(Bytes(doc), {.MaxAttributesPerElement = 1});
            ASSERT_TRUE(error) << length;
            EXPECT_EQ(error->Line, 2) << length << accented;
            EXPECT_EQ(error->Column, column) << length << accented;
            TXmlMarkupCounter piecewise(Bytes(doc), true, 1, 0);
            for (std::size_t i = 0; i < doc.size() && !piecewise.Error(); ++i)
                piecewise.Feed(Bytes(doc.substr(i, 1)));
            ASSERT_TRUE(piecewise.Error());
            EXPECT_EQ(piecewise.Error()->Column, column) << length << accented;
            EXPECT_FALSE(dom.Parse(Bytes(doc), {.MaxAttributesPerElement = 2, .MaxElements = 3, .MaxMarkup = 3}));
        }
}

/// ASCII text in EBCDIC (code page 037; the characters of the test's documents only).
std::string Ebcdic(const std::string& text) {
    constexpr std::string_view ascii = " <>?='/:.\n";
    constexpr std::string_view ebcdic = "\x40\x4C\x6E\x6F\x7E\x7D\x61\x7A\x4B\x25";
    std::string out;
    for (const char c : text) {
        if (c >= 'a' && c <= 'i')
            out += char(0x81 + (c - 'a'));
        else if (c >= 'j' && c <= 'r')
            out += char(0x91 + (c - 'j'));
        else if (c >= 's' && c <= 'z')
            out += char(0xA2 + (c - 's'));
        else if (c >= '0' && c <= '9')
            out += char(0xF0 + (c - '0'));
        else
            out += ebcdic.at(ascii.find(c));
    }
    return out;
}

TEST(MarkupCounter, TellsNamespaceDeclarationsInEbcdic) {
    const std::string doc = Ebcdic("<?xml version='1.0'?>\n<a xmlns:p='urn:p'><p:b xmlns = 'urn:d' xmlnsx='1'/></a>");
    TXmlMarkupCounter holds(Bytes(doc), false, {.NamespacesInScope = 2});
    EXPECT_EQ(holds.Feed(Bytes(doc)), doc.size());
    EXPECT_EQ(holds.NamespaceDeclarations(), 2u);
    EXPECT_EQ(holds.Attributes(), 3u);
    TXmlMarkupCounter refuses(Bytes(doc), false, {.NamespacesInScope = 1});
    refuses.Feed(Bytes(doc));
    ASSERT_TRUE(refuses.Error());
    EXPECT_EQ(refuses.Error()->Line, 2);
    EXPECT_EQ(refuses.Error()->Column, 31);
}

// The parser reads a document in the encoding its declaration names. Encodings whose markup the
// counter reads as the parser does are read; any other is refused before the parser starts: in
// UTF-7 a document has no "<" byte, and every limit would pass unread. The declaration is read
// as the parser reads it, also when it is malformed before "encoding".
struct TDeclaredEncodingCase {
    const char* Name;
    std::string Bytes;
    const char* Refused; // the encoding named in the refusal; none: the document is read
};

class MarkupCounterDeclaredEncodings : public ::testing::TestWithParam<TDeclaredEncodingCase> {};

TEST_P(MarkupCounterDeclaredEncodings, AreReadOnlyWhenTheCounterFollowsThem) {
    const TDeclaredEncodingCase& c = GetParam();
    TXmlDom dom;
    const auto error = dom.Parse(Bytes(c.Bytes));
    if (!c.Refused) {
        EXPECT_FALSE(error) << StringToUtf8(error->Reason);
        return;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(StringToUtf8(error->Reason).rfind(std::string("The encoding \"") + c.Refused + "\" is not read here", 0),
              0u)
        << StringToUtf8(error->Reason);
}

const std::string kRoot = "<a x='1'>\xE4</a>";
const std::string kAsciiRoot = "<a x='1'>b</a>";

const TDeclaredEncodingCase kDeclaredEncodings[] = {
    {"None", kAsciiRoot, nullptr},
    {"Utf8", "<?xml version='1.0' encoding='utf-8'?>" + kAsciiRoot, nullptr},
    {"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kRoot, nullptr},
    {"Windows1252AfterABom", "\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?>" + kRoot, nullptr},
    {"Koi8", "<?xml version='1.0' encoding='KOI8-R'?>" + kRoot, nullptr},
    {"EucJp", "<?xml version='1.0' encoding='EUC-JP'?>" + kAsciiRoot, nullptr},
    {"Utf16", "\xFF\xFE" + Wide("<?xml version='1.0' encoding='UTF-16'?>" + kAsciiRoot, 2, false), nullptr},
    {"Utf16OfItsOwnOrder", Wide("<?xml version='1.0' encoding='utf-16be'?>" + kAsciiRoot, 2, true), nullptr},
    {"Utf7", "<?xml version='1.0' encoding='UTF-7'?>+ADw-a/+AD4-", "UTF-7"},
    {"Utf7WithoutAVersion", "<?xml encoding='UTF-7'?>+ADw-a/+AD4-", "UTF-7"},
    {"Utf7WithoutABlank", "<?xml version='1.0'encoding = \"utf-7\"?>+ADw-a/+AD4-", "utf-7"},
    {"Utf7AfterManyBlanks", "<?xml version='1.0'" + std::string(5000, ' ') + "encoding='UTF-7'?>+ADw-a/+AD4-", "UTF-7"},
    {"ShiftJis", "<?xml version='1.0' encoding='Shift_JIS'?>" + kAsciiRoot, "Shift_JIS"},
    {"Utf16OfTheOtherOrder", "\xFF\xFE" + Wide("<?xml version='1.0' encoding='UTF-16BE'?>" + kAsciiRoot, 2, false),
     "UTF-16BE"},
    {"Ucs2", "\xFF\xFE" + Wide("<?xml version='1.0' encoding='UCS-2'?>" + kAsciiRoot, 2, false), "UCS-2"},
    {"Ucs4Declared", Wide("<?xml version='1.0' encoding='UCS-4'?>" + kAsciiRoot, 4, true), "UCS-4"},
    {"Ebcdic", Ebcdic("<?xml version='1.0' encoding='ibm037'?><a/>"), "EBCDIC"},
};
INSTANTIATE_TEST_SUITE_P(Documents, MarkupCounterDeclaredEncodings, ::testing::ValuesIn(kDeclaredEncodings),
                         test::RowName());

TEST(MarkupCounter, AUtf16CharacterOfMarkupBytesIsNoMarkup) {
    // U+3C3D in UTF-16 LE is the bytes "=<": one character, no markup.
    const std::string hidden = "\xFF\xFE" + Wide("<a>", 2, false) + "=<" + Wide("</a>", 2, false);
    TXmlMarkupCounter counter(Bytes(hidden), false, 1, 1);
    EXPECT_EQ(counter.Feed(Bytes(hidden)), hidden.size());
    EXPECT_FALSE(counter.Error());
    EXPECT_EQ(counter.Elements(), 1u);
}

// One element with 100,000 attributes costs the parser minutes; refused as it is read, it costs
// one pass over the bytes, and the error names the place.
TEST(MarkupCounter, ManyAttributesAreRefusedWhileReading) {
    std::string doc = "<root>\n  <a";
    for (int i = 0; i < 100000; ++i)
        doc += " a" + std::to_string(i) + "=\"1\"";
    doc += "/>\n</root>";
    TXmlDom dom;
    const auto error = dom.Parse(Bytes(doc));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Reason, u"An element has more than 256 attributes.");
    const std::size_t lineStart = doc.find('\n') + 1;
    std::size_t at = lineStart;
    for (int i = 0; i < 257; ++i)
        at = doc.find('=', at) + 1;
    EXPECT_EQ(error->Line, 2);
    EXPECT_EQ(error->Column, int(at - lineStart));
    EXPECT_FALSE(dom.DocumentElement());
}

// Four megabytes of empty comments or processing instructions cost the parser a second and a
// node each in the tree; refused as they are read, the error names the place of the first one
// past the budget.
TEST(MarkupCounter, FloodsOfCommentsAndInstructionsAreRefusedWhileReading) {
    for (const std::string item : {"<!---->", "<?a?>", "<![CDATA[]]>", "&#65;"}) {
        const std::string doc = "<r>\n" + [&] {
            std::string flood;
            while (flood.size() < (std::size_t(4) << 20))
                flood += item;
            return flood;
        }() + "</r>";
        TXmlDom dom;
        const auto error = dom.Parse(Bytes(doc), {.MaxMarkup = 1000});
        ASSERT_TRUE(error) << item;
        EXPECT_EQ(error->Line, 2) << item;
        // The root is the first item; the 1000th of the flood passes the budget.
        const int column = item[0] == '&' ? 1 : item[1] == '!' && item[2] == '[' ? 9 : item[1] == '!' ? 4 : 2;
        EXPECT_EQ(error->Column, int(999 * item.size()) + column) << item;
        EXPECT_FALSE(dom.DocumentElement());
    }
}

TEST(MarkupCounter, DefaultsLetTypicalDocumentsThrough) {
    std::string many = "<r>";
    for (int i = 0; i < 100000 - 1; ++i)
        many += "<e/>";
    many += "</r>";
    std::string wide = "<e";
    for (int i = 0; i < 256; ++i)
        wide += " a" + std::to_string(i) + "='='";
    wide += "/>";
    TXmlDom dom;
    EXPECT_FALSE(dom.Parse(Bytes(many)));
    EXPECT_FALSE(dom.Parse(Bytes(wide)));
    EXPECT_TRUE(dom.Parse(Bytes("<x>" + many + "</x>")));
}

} // namespace
} // namespace vgl
