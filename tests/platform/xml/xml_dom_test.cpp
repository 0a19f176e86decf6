/*
 * Tests TXmlDom, a document tree reached through TXmlNodeRef handles, in its parsing, saving and
 * building. Parse and ParseText return an empty result on success and an error carrying Reason,
 * Line and Column on failure, so ASSERT_FALSE on them means the input was accepted. Most tests
 * build or parse a document, save it, and parse the saved bytes into a second TXmlDom to check
 * that what comes back equals what went in. The table-driven suites pair a row struct with a
 * parameterized fixture and instantiate it over a constant array.
 */
#include "platform/rtl/sysutils.h"
#include "platform/xml/xml_dom.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace vgl {
namespace {

// Views the string's bytes without copying, so the span is valid only while the string lives;
// every caller here passes it to Parse within the same statement, temporaries included.
std::span<const std::uint8_t> TextBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the saved bytes into a std::string so whole outputs and substrings can be compared and
// failures print as text.
std::string Saved(const TXmlDom& dom) {
    const auto bytes = dom.Save();
    return {bytes.begin(), bytes.end()};
}

// One malformed input, a fragment its Reason must contain, and the 1-based line and column the
// parser must report; the Empty row places an empty input at 1,1.
struct TParseErrorCase {
    const char* Name;
    std::string text;
    const char16_t* reasonPart;
    int line, column;
};

class XmlDomParseError : public ::testing::TestWithParam<TParseErrorCase> {};

// Besides the position, the Reason must carry no trailing newline.
TEST_P(XmlDomParseError, GivesReasonLineAndColumn) {
    const TParseErrorCase& c = GetParam();
    TXmlDom dom;
    auto error = dom.Parse(TextBytes(c.text));
    ASSERT_TRUE(error) << c.text;
    EXPECT_NE(error->Reason.find(c.reasonPart), String::npos) << StringToUtf8(error->Reason);
    EXPECT_FALSE(error->Reason.ends_with(u"\n"));
    EXPECT_EQ(error->Line, c.line) << c.text;
    EXPECT_EQ(error->Column, c.column) << c.text;
}

const TParseErrorCase kParseErrorCases[] = {
    {"MismatchedEndTag", "<a>\n  <b></c></a>", u"mismatch", 2, 10},
    {"RedefinedAttribute", "<a>\n<b x='1' x='2'/></a>", u"redefined", 2, 15},
    {"ExtraContent", "<a/>\n<b/>", u"Extra content", 2, 1},
    {"UndefinedEntityAfterCrLf", "<?xml version=\"1.0\"?>\r\n<a>\r\n\r\n&undefined;</a>", u"undefined", 4, 12},
    {"Empty", "", u"empty", 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, XmlDomParseError, ::testing::ValuesIn(kParseErrorCases), test::RowName());

// A failed ParseText leaves the previously parsed tree in place, not an empty or partial one;
// GetXML ends with CRLF after the root element.
TEST(XmlDomParse, FailedParseKeepsTheDocument) {
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(u"<kept a=\"1\"/>"));
    EXPECT_TRUE(dom.ParseText(u"<broken>"));
    EXPECT_EQ(dom.GetXML(), u"<kept a=\"1\"/>\r\n");
}

// Input from outside must not reach files or the network, nor grow without bound.
const std::string kLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
    "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
    "<!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]>";

// refused says whether the default Parse must fail; rows that are accepted must still show no
// content from outside the text.
struct THostileCase {
    const char* Name;
    std::string text;
    bool refused;
};

class XmlDomHostileDocument : public ::testing::TestWithParam<THostileCase> {};

// An accepted document must have left its external entities unexpanded: the marker may not appear
// in the output, and the root's text must be empty.
TEST_P(XmlDomHostileDocument, IsRefusedOrStaysInert) {
    const THostileCase& c = GetParam();
    TXmlDom dom;
    const auto error = dom.Parse(TextBytes(c.text));
    EXPECT_EQ(bool(error), c.refused) << c.Name;
    if (!error) {
        const String xml = dom.GetXML();
        EXPECT_EQ(xml.find(u"root:"), String::npos) << c.Name;
        EXPECT_EQ(dom.Text(dom.DocumentElement()), u"") << c.Name;
    }
    // With DTDs prohibited every one of them is refused at the DOCTYPE.
    auto prohibited = dom.Parse(TextBytes(c.text), {.ProhibitDTD = true});
    ASSERT_TRUE(prohibited) << c.Name;
    EXPECT_EQ(prohibited->Reason, u"DTD is prohibited.") << c.Name;
}

// In the laugh rows each entity from b to j is ten references to the one before. So a is 10
// characters, b is 100, and j would be 10^10. Parse must refuse a use of j in content and in an
// attribute value. The two external entity rows are accepted with nothing read in, while the
// external DTD row is refused.
const THostileCase kHostileCases[] = {
    {"BillionLaughsInContent", kLaughs + "<l>&j;</l>", true},
    {"BillionLaughsInAnAttribute", kLaughs + "<l v=\"&j;\"/>", true},
    {"ExternalEntity", "<!DOCTYPE l [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><l>&x;</l>", false},
    {"ExternalParameterEntity", "<!DOCTYPE l [<!ENTITY % p SYSTEM \"file:///etc/passwd\">%p;]><l/>", false},
    {"ExternalDTD", "<!DOCTYPE l SYSTEM \"http://127.0.0.1:9/x.dtd\"><l>&x;</l>", true},
};
INSTANTIATE_TEST_SUITE_P(Rows, XmlDomHostileDocument, ::testing::ValuesIn(kHostileCases), test::RowName());

TEST(XmlDomParse, SizeAndDepthLimitsHold) {
    // A 100 MB text node is read in memory linear in its size (the address sanitizer build
    // watches the peak).
    const std::string hugeText = "<a>" + std::string(100 * 1024 * 1024, 'x') + "</a>";
    TXmlDom dom;
    // Save adds 2 bytes to the input size, the CRLF after the root element, so the whole text came
    // back.
    ASSERT_FALSE(dom.Parse(TextBytes(hugeText)));
    EXPECT_EQ(dom.Save().size(), hugeText.size() + 2);
    // "<a>12345</a>" is 12 bytes: with MaxBytes 11 it is refused and with 12 accepted, so MaxBytes
    // is the largest size allowed.
    EXPECT_TRUE(dom.Parse(TextBytes("<a>12345</a>"), {.MaxBytes = 11}));
    EXPECT_FALSE(dom.Parse(TextBytes("<a>12345</a>"), {.MaxBytes = 12}));

    // 100000 opening tags, never closed, reach far past the element depth of 256 named in the
    // limit rows below; the parse must fail.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    EXPECT_TRUE(dom.Parse(TextBytes(deep)));
}

// The reasons of the library's own limits say what was too much, not which library switch
// would lift it (a caller has none to set).
struct TLimitCase {
    // Text builds the input when the row runs, so the table holds only a function pointer.
    const char* Name;
    std::string (*Text)();
    const char16_t* Reason;
};

// 300 unclosed levels, past the 256 the expected reason names; the depth error is what gets
// reported, not the missing end tags.
std::string ElementsThreeHundredDeep() {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "<d>";
    return text;
}

// One content model nested in 300 parentheses, past the 129 the expected reason names, followed by
// a root element that is itself valid.
std::string ContentModelThreeHundredDeep() {
    return "<!DOCTYPE a [<!ELEMENT a " + std::string(300, '(') + "b" + std::string(300, ')') + ">]><a/>";
}

class XmlDomLimitReason : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(XmlDomLimitReason, NamesNoLibraryOption) {
    const TLimitCase& c = GetParam();
    TXmlDom dom;
    const auto error = dom.Parse(TextBytes(c.Text()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Reason, c.Reason) << StringToUtf8(error->Reason);
}

// These reasons are compared whole, so their exact wording is what the rows fix.
const TLimitCase kLimitCases[] = {
    {"ElementDepth", &ElementsThreeHundredDeep, u"Excessive depth in document: 256"},
    {"ContentModelDepth", &ContentModelThreeHundredDeep, u"xmlParseElementChildrenContentDecl : depth 129 too deep"},
};
INSTANTIATE_TEST_SUITE_P(Limits, XmlDomLimitReason, ::testing::ValuesIn(kLimitCases), test::RowName());

// text is parsed; saved is the exact output expected from Save, declaration and trailing CRLF
// included.
struct TDeclarationCase {
    const char* Name;
    std::string text, saved;
};

class XmlDomDeclaration : public ::testing::TestWithParam<TDeclarationCase> {};

// Parsing the saved bytes again shows the output is well-formed in the encoding its own
// declaration names.
TEST_P(XmlDomDeclaration, IsKeptAndSavedInTheWrittenEncoding) {
    const TDeclarationCase& c = GetParam();
    TXmlDom dom;
    ASSERT_FALSE(dom.Parse(TextBytes(c.text))) << c.text;
    EXPECT_EQ(Saved(dom), c.saved);
    TXmlDom again;
    EXPECT_FALSE(again.Parse(dom.Save()));
}

// Without a declaration none is added, and standalone is kept. A document declared ISO-8859-1 is
// saved as UTF-8, with its declaration rewritten to utf-8 and both attribute value and text
// re-encoded.
const TDeclarationCase kDeclarationCases[] = {
    {"NoDeclaration", "<a>\xC3\xA4</a>", "<a>\xC3\xA4</a>\r\n"},
    {"Standalone", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
     "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a/>\r\n"},
    {"Latin1SavedAsUtf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE4\">\xE4</a>",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a v=\"\xC3\xA4\">\xC3\xA4</a>\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, XmlDomDeclaration, ::testing::ValuesIn(kDeclarationCases), test::RowName());

TEST(XmlDomSave, Utf16DeclarationWritesUtf16WithByteOrderMark) {
    TXmlDom dom;
    dom.SetDeclaration(u"1.0", u"utf-16");
    // The root's name is a non-ASCII character, so the reparse below checks that the encoding
    // survived, not just the markup.
    dom.AppendElement(dom.DocumentNode(), u"\u00E4", std::nullopt);
    const auto bytes = dom.Save();
    ASSERT_GE(bytes.size(), 4u);
    // UTF-16 output begins with the byte order mark FF FE, and the next bytes '<' then 0 show the
    // code units are little-endian.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], '<');
    EXPECT_EQ(bytes[3], 0);
    TXmlDom again;
    ASSERT_FALSE(again.Parse(bytes));
    EXPECT_EQ(again.Name(again.DocumentElement()), u"\u00E4");
}

// Saving in pieces: the pieces make exactly the bytes of Save (declaration, markup, escaped text
// of a size that fills many of the writer's buffers, UTF-16 too), and an exception of the
// receiver ends the save at once and comes out of it.
TEST(XmlDomSave, SaveToHandsOverTheSavedBytesInPieces) {
    for (const char16_t* encoding : {u"utf-8", u"utf-16"}) {
        TXmlDom dom;
        dom.SetDeclaration(u"1.0", encoding);
        TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"r", std::nullopt);
        String text;
        // Each repetition is 7 characters, three of which (&, < and CR) are escaped on output, so
        // 20000 of them make a text far longer than one writer buffer.
        for (int i = 0; i < 20000; ++i)
            text += u"a&b<\r\n\u20AC";
        dom.SetText(dom.AppendElement(root, u"t", std::nullopt), text);
        std::string pieces;
        int calls = 0;
        dom.SaveTo([&](std::string_view piece) {
            pieces.append(piece);
            ++calls;
        });
        // The joined pieces equal Save's bytes; for UTF-8, more than 10 calls show the output was
        // handed over as it was written rather than all at once.
        EXPECT_EQ(pieces, Saved(dom));
        if (std::u16string_view(encoding) == u"utf-8") {
            EXPECT_GT(calls, 10);
        }

        // UTF-16 is handed over in one piece.
        const int failing = std::u16string_view(encoding) == u"utf-8" ? 2 : 1;
        // The receiver throws on the second piece for UTF-8 and on the first for UTF-16. calls
        // staying equal to failing shows SaveTo made no further call after the throw and let the
        // exception through.
        calls = 0;
        EXPECT_THROW(dom.SaveTo([&](std::string_view) {
            if (++calls == failing)
                throw std::runtime_error("disk full");
        }),
                     std::runtime_error);
        EXPECT_EQ(calls, failing);
    }
}

TEST(XmlDomBuild, NamespacesAreDeclaredWhereTheOutputNeedsThem) {
    TXmlDom dom;
    TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"s:Envelope", u"urn:s");
    TXmlNodeRef body = dom.AppendElement(root, u"s:Body", u"urn:s");
    TXmlNodeRef call = dom.AppendElement(body, u"Call", u"urn:app");
    dom.AppendElement(call, u"plain", std::nullopt);
    dom.AppendElement(call, u"s:Header", std::nullopt);
    dom.SetAttribute(root, u"xmlns:x", u"urn:x");
    dom.SetAttribute(call, u"x:type", u"t");
    // Body shares s with its parent, so it gets no second declaration. Call gets a
    // default-namespace declaration, and plain, which has no namespace, gets xmlns="" to undo it.
    // s:Header, given no URI, takes s from scope, as the NamespaceURI check shows. xmlns:x, set
    // after the children were made, still lands on the root and serves x:type on Call.
    EXPECT_EQ(dom.GetXML(root), u"<s:Envelope xmlns:s=\"urn:s\" xmlns:x=\"urn:x\"><s:Body><Call xmlns=\"urn:app\" "
                                u"x:type=\"t\"><plain xmlns=\"\"/><s:Header/></Call></s:Body></s:Envelope>");
    EXPECT_EQ(dom.NamespaceURI(dom.Child(call, 1)), u"urn:s");
    EXPECT_EQ(dom.NamespaceURI(dom.AttributeByName(call, u"x:type")), u"urn:x");

    // Each of these is refused: a prefix q declared nowhere in scope, a name starting with a
    // digit, and a second element under the document node.
    EXPECT_THROW(dom.AppendElement(call, u"q:x", std::nullopt), EXmlDomError);
    EXPECT_THROW(dom.SetAttribute(call, u"q:x", u""), EXmlDomError);
    EXPECT_THROW(dom.AppendElement(call, u"1bad", std::nullopt), EXmlDomError);
    EXPECT_THROW(dom.AppendElement(dom.DocumentNode(), u"second", std::nullopt), EXmlDomError);
}

TEST(XmlDomBuild, NamespaceDeclarationsReadAsAttributes) {
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(u"<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:v=\"1\" w=\"2\"/>"));
    TXmlNodeRef a = dom.DocumentElement();
    // Namespace declarations count as attributes in document order, so a has four, and each is
    // also found by its full name.
    ASSERT_EQ(dom.AttributeCount(a), 4);
    const char16_t* names[] = {u"xmlns", u"xmlns:p", u"p:v", u"w"};
    const char16_t* values[] = {u"urn:d", u"urn:p", u"1", u"2"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dom.Name(dom.Attribute(a, i)), names[i]);
        EXPECT_EQ(dom.Text(dom.Attribute(a, i)), values[i]);
        EXPECT_EQ(dom.AttributeByName(a, names[i]), dom.Attribute(a, i));
    }
    // An index past the last attribute gives an empty handle.
    EXPECT_FALSE(dom.Attribute(a, 4));
    EXPECT_EQ(dom.GetXML(dom.Attribute(a, 1)), u"xmlns:p=\"urn:p\"");
    EXPECT_EQ(dom.GetXML(dom.Attribute(a, 2)), u"p:v=\"1\"");
    // Replacing a declaration's URI in place keeps one declaration.
    dom.SetAttribute(a, u"xmlns:p", u"urn:q");
    EXPECT_EQ(dom.AttributeCount(a), 4);
    EXPECT_EQ(dom.NamespaceURI(dom.Attribute(a, 2)), u"urn:q");
}

TEST(XmlDomBuild, TextAndAttributeValuesAreNeverMarkup) {
    // CR, LF and tab must come back exactly, which in an attribute value needs character
    // references because a parser normalizes them. A ChildCount of 1 shows the CDATA-like text
    // stayed one text node and did not become markup.
    const String tricky = u"<![CDATA[x]]> &amp; <b/> \"'\r\n\t \u20AC";
    TXmlDom dom;
    TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"r", std::nullopt);
    dom.SetText(root, tricky);
    dom.SetAttribute(root, u"v", tricky);
    TXmlDom again;
    ASSERT_FALSE(again.Parse(dom.Save()));
    EXPECT_EQ(again.Text(again.DocumentElement()), tricky);
    EXPECT_EQ(again.Text(again.AttributeByName(again.DocumentElement(), u"v")), tricky);
    EXPECT_EQ(again.ChildCount(again.DocumentElement()), 1);
}

// Text given as UTF-8 is stored as the same text SetText stores; bytes that are not UTF-8
// (a stray continuation byte, a cut sequence, an overlong form, an encoded surrogate) are refused
// and the node keeps its text.
TEST(XmlDomBuild, Utf8TextEqualsTheTextAndBadBytesAreRefused) {
    const String tricky = u"<![CDATA[x]]> &amp; <b/> \"'\r\n\t \u20AC \U0001F600";
    TXmlDom wide, narrow;
    TXmlNodeRef a = wide.AppendElement(wide.DocumentNode(), u"r", std::nullopt);
    TXmlNodeRef b = narrow.AppendElement(narrow.DocumentNode(), u"r", std::nullopt);
    wide.SetText(a, tricky);
    narrow.SetTextUtf8(b, StringToUtf8(tricky));
    EXPECT_EQ(Saved(narrow), Saved(wide));
    // After each refused input, the text set earlier is unchanged.
    for (const std::string bad : {"\x80", "ab\xE2\x82", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_THROW(narrow.SetTextUtf8(b, bad), EXmlDomError);
        EXPECT_EQ(narrow.Text(b), tricky);
    }
}

// A text made later is saved exactly as the same text set at once, its escaped pieces written
// straight into the saved bytes (also inside elements with namespaces and attributes, between
// other children, twice in one document); reading, copying or replacing it makes it first.
TEST(XmlDomBuild, TextMadeLaterSavesAndReadsAsTextSetAtOnce) {
    // escaped is plain as Save writes it in text: <, > and & as entities and CR as a character
    // reference.
    const std::string plain = "a<b>&\r\nc \xE2\x82\xAC", escaped = "a&lt;b&gt;&amp;&#13;\nc \xE2\x82\xAC";
    int made = 0;
    // The writer counts its calls in made and hands over its text in two pieces, which must be
    // joined without a gap. isEscaped picks the saving form over the reading form.
    const TXmlTextWriter writer = [&](const std::function<void(std::string_view)>& sink, bool isEscaped) {
        ++made;
        const std::string& text = isEscaped ? escaped : plain;
        sink(text.substr(0, 3));
        sink(text.substr(3));
    };
    const auto build = [&](TXmlDom& dom, bool later) {
        ASSERT_FALSE(dom.ParseText(u"<?xml version=\"1.0\"?><p:e xmlns:p=\"urn:p\" q=\"&quot;\"><x/>"
                                   u"<p:b r=\"1\">old<i/></p:b><c/><p:b/></p:e>"));
        const TXmlNodeRef root = dom.DocumentElement();
        // Children 1 and 3 are the two p:b elements: the first with an attribute and old content,
        // the second empty.
        for (const TXmlNodeRef b : {dom.Child(root, 1), dom.Child(root, 3)}) {
            if (later)
                dom.SetTextLater(b, writer);
            else
                dom.SetTextUtf8(b, plain);
        }
    };
    TXmlDom atOnce, later;
    build(atOnce, false);
    build(later, true);
    std::string pieces;
    later.SaveTo([&](std::string_view piece) { pieces.append(piece); });
    // SaveTo calls the writer once per deferred node, so two calls here.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(pieces, Saved(atOnce));
    EXPECT_EQ(Saved(later), Saved(atOnce));
    // SetTextLater already replaced "old" and <i/>, leaving one child.
    EXPECT_EQ(later.ChildCount(later.Child(later.DocumentElement(), 1)), 1);

    const TXmlNodeRef first = later.Child(later.DocumentElement(), 1);
    // Reading the text makes it and stores it, so that node no longer calls the writer.
    EXPECT_EQ(later.Text(first), Utf8ToString(plain));
    TXmlDom copy;
    copy.AppendCopy(copy.DocumentNode(), later, later.DocumentElement());
    // The copy's document has no declaration, so its output equals the original's from the root
    // element on.
    EXPECT_EQ(Saved(copy), Saved(atOnce).substr(Saved(atOnce).find("<p:e")));
    later.SetText(later.Child(later.DocumentElement(), 3), u"set");
    atOnce.SetText(atOnce.Child(atOnce.DocumentElement(), 3), u"set");
    EXPECT_EQ(Saved(later), Saved(atOnce));
    EXPECT_EQ(made, 6); // saved twice, then each made once (the first read, the second copied)
    // An attribute cannot take a text made later.
    EXPECT_THROW(later.SetTextLater(later.AttributeByName(later.DocumentElement(), u"q"), writer), EXmlDomError);
}

// A writer may fill room the output lends instead of handing pieces: saved through a function,
// into an output of its own, or read as text, it gives what the same text set at once gives.
TEST(XmlDomBuild, TextMadeLaterInRoomSavesAsTextSetAtOnce) {
    const std::string plain = "a<b>\r\nc", escaped = "a&lt;b&gt;&#13;\nc";
    // The writer uses all three output calls: 2 bytes through Room and Commit, 1 through Write,
    // and the rest through a second Room.
    const TXmlTextWriter writer = [&](TXmlTextOut& out, bool isEscaped) {
        const std::string& text = isEscaped ? escaped : plain;
        std::span<char> room = out.Room(2);
        ASSERT_GE(room.size(), 2u);
        std::memcpy(room.data(), text.data(), 2);
        out.Commit(2);
        out.Write(text.substr(2, 1));
        room = out.Room(text.size());
        ASSERT_GE(room.size(), text.size() - 3);
        std::memcpy(room.data(), text.data() + 3, text.size() - 3);
        out.Commit(text.size() - 3);
    };
    TXmlDom atOnce, later;
    for (TXmlDom* dom : {&atOnce, &later}) {
        ASSERT_FALSE(dom->ParseText(u"<?xml version=\"1.0\"?><e><x/><b/></e>"));
        const TXmlNodeRef b = dom->Child(dom->DocumentElement(), 1);
        if (dom == &later)
            dom->SetTextLater(b, writer);
        else
            dom->SetTextUtf8(b, plain);
    }
    // TOut lends 5 bytes more than asked, filled with '?', so a writer that committed bytes it
    // never wrote would show '?' in Text.
    struct TOut final : TXmlTextOut {
        std::string Text, Lent;
        void Write(std::string_view piece) override { Text.append(piece); }
        std::span<char> Room(std::size_t size) override {
            Lent.assign(size + 5, '?');
            return Lent;
        }
        void Commit(std::size_t used) override { Text.append(Lent, 0, used); }
    } out;
    later.SaveTo(out);
    EXPECT_EQ(out.Text, Saved(atOnce));
    EXPECT_EQ(Saved(later), Saved(atOnce));
    // Reading gives the plain form, and the save after it still matches.
    EXPECT_EQ(later.Text(later.Child(later.DocumentElement(), 1)), Utf8ToString(plain));
    EXPECT_EQ(Saved(later), Saved(atOnce));
}

TEST(XmlDomBuild, CDataHoldingTheEndMarkerIsSplitAndReadsBack) {
    TXmlDom dom;
    TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"r", std::nullopt);
    dom.AppendCData(root, u"a]]>b]]>");
    // Each "]]>" is cut between "]]" and ">": "a]]" ends the first section, ">b]]" the second, and
    // ">" alone fills the third. A reparse joins them back into one text.
    EXPECT_EQ(dom.GetXML(root), u"<r><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></r>");
    TXmlDom again;
    ASSERT_FALSE(again.Parse(dom.Save()));
    EXPECT_EQ(again.Text(again.DocumentElement()), u"a]]>b]]>");
}

// Handles stay usable after their nodes left the tree (the address sanitizer build checks it).
TEST(XmlDomBuild, HandlesOutliveRemovalAndReplacement) {
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(u"<a v=\"1\"><b>text</b><c/></a>"));
    TXmlNodeRef a = dom.DocumentElement();
    TXmlNodeRef b = dom.Child(a, 0);
    TXmlNodeRef text = dom.FirstChild(b);
    TXmlNodeRef c = dom.Child(a, 1);
    TXmlNodeRef v = dom.AttributeByName(a, u"v");
    TXmlNodeRef vText = dom.FirstChild(v);

    // After removal, a second RemoveChild of c throws, and c has no parent.
    dom.RemoveChild(a, c);
    EXPECT_THROW(dom.RemoveChild(a, c), EXmlDomError);
    EXPECT_FALSE(dom.Parent(c));
    dom.SetText(b, u"new");
    dom.SetAttribute(a, u"v", u"2");
    // The handle of the replaced text node keeps "text". vText keeps "1", while v, the same
    // attribute node, reads the new value "2".
    EXPECT_EQ(dom.Text(text), u"text");
    EXPECT_EQ(dom.Text(vText), u"1");
    EXPECT_EQ(dom.Text(v), u"2");
    // Parsing a new document leaves handles into the old tree readable.
    ASSERT_FALSE(dom.ParseText(u"<other/>"));
    EXPECT_EQ(dom.Name(c), u"c");
    EXPECT_EQ(dom.Text(b), u"new");
    // ClearChildren drops the root element, yet the handle a still reads its name.
    dom.ClearChildren();
    EXPECT_EQ(dom.Name(a), u"a");
    EXPECT_FALSE(dom.DocumentElement());
}

// An answer is built in the document its request was parsed into: once cleared, it saves as the
// same building does in a new document, and what was parsed or made later before still reads.
TEST(XmlDomBuild, ClearedDocumentBuildsAsANewOne) {
    const auto build = [](TXmlDom& dom) {
        dom.SetDeclaration(u"1.0", u"utf-8");
        const TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"s:e", String(u"urn:s"));
        dom.SetAttribute(root, u"xmlns:v1", u"urn:v");
        const TXmlNodeRef body = dom.AppendElement(root, u"s:b", std::nullopt);
        dom.SetText(dom.AppendElement(body, u"v1:x", String(u"urn:v")), u"1");
        dom.AppendElement(body, u"y", String(u"urn:s"));
    };
    TXmlDom fresh;
    build(fresh);
    TXmlDom reused;
    ASSERT_FALSE(reused.ParseText(u"<s:e xmlns:s=\"urn:s\"><s:b><x>old</x><l/></s:b></s:e>"));
    const TXmlNodeRef old = reused.DocumentElement();
    const TXmlNodeRef oldX = reused.FirstChild(reused.FirstChild(old));
    const TXmlNodeRef later = reused.NextSibling(oldX);
    // The deferred text is set before clearing, so the check below shows it still reads
    // afterwards.
    reused.SetTextLater(later, [](TXmlTextOut& out, bool) { out.Write("made"); });
    const TXmlNodeRef oldDocument = reused.DocumentNode();
    reused.ClearChildren();
    EXPECT_FALSE(reused.DocumentElement());
    // Clearing gives a new document node, not the old one emptied.
    EXPECT_NE(reused.DocumentNode(), oldDocument);
    build(reused);
    // Built after clearing, the document saves byte for byte like one built in a fresh TXmlDom.
    EXPECT_EQ(Saved(reused), Saved(fresh));
    EXPECT_FALSE(reused.Parent(old));
    EXPECT_EQ(reused.Text(oldX), u"old");
    EXPECT_EQ(reused.Text(later), u"made");
}

// Children looked up by local name one name after another, in any order, give what a walk from
// the first child gives: the first child of a name, whatever its prefix, or none.
TEST(XmlDomRead, ChildrenByLocalNameAsTheWalkFindsThem) {
    String text = u"<r xmlns:p=\"urn:p\">";
    // Child i is named n(i mod 25), gets the prefix p: when i is a multiple of 3, and holds text
    // i. So the first nk is child k with text k: n3 is first met as p:n3 holding 3, while n30 and
    // n40 are absent.
    for (int i = 0; i < 60; ++i)
        text += Format(u"<%sn%d>%d</%sn%d> ",
                       {String(i % 3 ? u"" : u"p:"), i % 25, i, String(i % 3 ? u"" : u"p:"), i % 25});
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(text + u"<!--c--><?pi x?></r>"));
    const TXmlNodeRef root = dom.DocumentElement();
    TXmlChildrenByLocalName children(dom, root);
    // Names are repeated and out of order, so results must not depend on the order of earlier
    // lookups.
    for (const int i : {24, 3, 3, 0, 40, 17, 1, 24, 2, 30, 5}) {
        const std::string name = "n" + std::to_string(i);
        const TXmlNodeRef found = children.First(name);
        EXPECT_EQ(found, dom.NextWithLocalName(dom.FirstChild(root), name)) << name;
        EXPECT_EQ(found ? dom.Text(found) : String(u"-"), i < 25 ? IntToStr(i) : String(u"-")) << name;
    }
    // The processing instruction's target and the empty name must give whatever the walk from the
    // first child gives.
    EXPECT_EQ(children.First("pi"), dom.NextWithLocalName(dom.FirstChild(root), "pi"));
    EXPECT_EQ(children.First(""), dom.NextWithLocalName(dom.FirstChild(root), ""));
}

TEST(XmlDomBuild, CopiesComeWithTheirNamespaces) {
    TXmlDom source;
    ASSERT_FALSE(source.ParseText(u"<p:a xmlns:p=\"urn:p\"><p:b q=\"1\">x</p:b></p:a>"));
    TXmlDom dom;
    TXmlNodeRef root = dom.AppendElement(dom.DocumentNode(), u"r", std::nullopt);
    // The copied p:b carries urn:p although r declares no namespace, and the saved output keeps
    // it.
    TXmlNodeRef copy = dom.AppendCopy(root, source, source.Child(source.DocumentElement(), 0));
    EXPECT_EQ(dom.NamespaceURI(copy), u"urn:p");
    TXmlDom again;
    ASSERT_FALSE(again.Parse(dom.Save()));
    EXPECT_EQ(again.NamespaceURI(again.FirstChild(again.DocumentElement())), u"urn:p");

    TXmlDom withEntity;
    ASSERT_FALSE(withEntity.ParseText(u"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>"));
    // Copying an element from a document that uses an entity declared in its DTD is refused.
    EXPECT_THROW(dom.AppendCopy(root, withEntity, withEntity.DocumentElement()), EXmlDomError);
}

// The two p:x hold n 1 and 3, the unprefixed x holds n 2, and y/x holds n 4.
const char16_t* const kSelectDocument =
    u"<r xmlns:p=\"urn:p\"><p:x n=\"1\"/><x n=\"2\"/><p:x n=\"3\"/><y><x n=\"4\"/></y></r>";

struct TSelectCase {
    const char* Name;
    const char16_t* Path;
    const char16_t* Values; // the "n" attributes of the selection, in order
};

class XmlDomSelectPath : public ::testing::TestWithParam<TSelectCase> {};

// Values are concatenated, so "13" means n=1 then n=3.
TEST_P(XmlDomSelectPath, PlainNamesMatchQualifiedNamesAndPathsUseXPath) {
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(kSelectDocument));
    TXmlNodeRef r = dom.DocumentElement();
    String got;
    for (TXmlNodeRef n : dom.Select(r, GetParam().Path, false))
        got += dom.Text(dom.AttributeByName(n, u"n"));
    EXPECT_EQ(got, GetParam().Values);
}

// "x" selects only the unprefixed child and "//x" the unprefixed x at any depth, while a path
// whose result is a number selects nothing.
const TSelectCase kSelections[] = {
    {"PrefixedName", u"p:x", u"13"},   {"PlainName", u"x", u"2"},      {"Absent", u"z", u""},
    {"ChildPath", u"y/x", u"4"},       {"Descendants", u"//x", u"24"}, {"Predicate", u"p:x[@n='3']", u"3"},
    {"NotANodeSet", u"count(x)", u""},
};
INSTANTIATE_TEST_SUITE_P(Paths, XmlDomSelectPath, ::testing::ValuesIn(kSelections), test::RowName());

TEST(XmlDomSelect, FirstOnlyAndBadPaths) {
    TXmlDom dom;
    ASSERT_FALSE(dom.ParseText(kSelectDocument));
    TXmlNodeRef r = dom.DocumentElement();
    // Two p:x match, but with firstOnly set only one is returned.
    EXPECT_EQ(dom.Select(r, u"p:x", true).size(), 1u);
    // A malformed path throws, and so does a path using the prefix q, which the document never
    // declares.
    EXPECT_THROW(dom.Select(r, u"x[", false), EXmlDomError);
    EXPECT_THROW(dom.Select(r, u"q:x/y", false), EXmlDomError);
}

} // namespace
} // namespace vgl
