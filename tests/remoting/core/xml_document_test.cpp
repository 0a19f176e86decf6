/*
 * Tests the XML document wrapper returned by CreateROXmlDocument: creating and saving documents,
 * text written later straight into memory streams, namespaces, text versus CDATA, load errors and
 * parse limits, lookups of children and attributes, deletion, the id cache, document lifetime, XSL
 * transforms and files. SavedBytes and Parsed move documents to and from bytes and strings,
 * MessageOf turns an EROException into its message, and Xmllint runs xmllint over saved bytes for
 * an outside check. The table-driven cases build one fixed document per row, or once per suite in
 * the namespace case, and compare each row's answer.
 */
#include "remoting/core/xml_document.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/rtl/streams.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// Saves into a fresh memory stream and returns the exact bytes, declaration and CRLF line breaks
// included.
std::string SavedBytes(IXMLDocument& doc) {
    TMemoryStream stream;
    doc.SaveToStream(stream);
    const auto bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// SetXML raises "Invalid input" on text that does not parse, so a bad literal fails the calling
// test at once.
IXMLDocumentPtr Parsed(const String& xml) {
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->SetXML(xml);
    return doc;
}

// Other exception types pass through; a marker text is returned when nothing is thrown, so
// EXPECT_EQ shows that case plainly.
template <class F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const EROException& e) {
        return e.Message();
    }
    return u"(no EROException)";
}

// Runs xmllint over the document, which it gets as a file; returns its standard output without
// the final line break, or "FAILED" when it reports an error.
std::string Xmllint(const std::string& arguments, const std::string& document) {
    // One file per process, overwritten by each call and removed before returning.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vgl_xmllint_" + std::to_string(getpid()) + ".xml")).string();
    std::ofstream(path, std::ios::binary) << document;
    const test::TShellResult run = test::RunShell("xmllint " + arguments + " " + path + " 2>/dev/null");
    // A failed run reports FAILED in place of its output; otherwise one trailing newline is
    // removed.
    std::string output = run.Ok() ? run.Output : "FAILED";
    if (output.ends_with('\n')) {
        output.pop_back();
    }
    std::filesystem::remove(path);
    return output;
}

TEST(XmlDocument, NewGivesTheDeclarationAndAnEmptyRoot) {
    IXMLDocumentPtr doc = CreateROXmlDocument();
    // The saved form is declaration, CRLF, an empty root and a final CRLF.
    doc->New(u"test");
    const std::string saved = SavedBytes(*doc);
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test/>\r\n");
    EXPECT_NE(Xmllint("--noout", saved), "FAILED");
    EXPECT_EQ(doc->GetDocumentNode()->GetName(), u"test");
    // The root's parent is the document node, named "#document".
    EXPECT_EQ(doc->GetDocumentNode()->GetParent()->GetName(), u"#document");

    // A second New empties the document first.
    doc->GetDocumentNode()->Add(u"child");
    // New on a filled document starts over; the namespace becomes the root's xmlns attribute.
    doc->New(u"other", false, u"urn:o");
    EXPECT_EQ(SavedBytes(*doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<other xmlns=\"urn:o\"/>\r\n");
}

// A text made later goes into a memory stream after what the stream holds, the room made for it
// at once cut off again: the same bytes whatever its size hint, and after a writer's failure
// nothing but what was written before it.
TEST(XmlDocument, TextMadeLaterIsSavedIntoMemoryWithoutTheRoomMadeForIt) {
    // The writer sends 100000 characters in pieces of 30000, 30000, 30000 and 10000.
    const std::string text(100000, 'x');
    const std::string expected =
        "head<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test><data>" + text + "</data></test>\r\n";
    // Hints of nothing, one byte, the exact size and 10 MiB must all give the same bytes.
    for (const std::size_t hint : {std::size_t(0), std::size_t(1), text.size(), std::size_t(10) << 20}) {
        IXMLDocumentPtr doc = CreateROXmlDocument();
        doc->New(u"test");
        doc->GetDocumentNode()->Add(u"data")->SetValueLater(
            [&](const std::function<void(std::string_view)>& sink, bool) {
                for (std::size_t at = 0; at < text.size(); at += 30000)
                    sink(std::string_view(text).substr(at, 30000));
            },
            hint);
        TMemoryStream stream;
        stream.WriteBuffer("head", 4);
        doc->SaveToStream(stream);
        const auto bytes = stream.Bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected) << hint;
        // Position equal to size shows that no unused room is left past the written text.
        EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << hint;
    }

    // This writer sends "part" and then throws, with 1 MiB of room asked for.
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->New(u"test");
    doc->GetDocumentNode()->Add(u"data")->SetValueLater(
        [](const std::function<void(std::string_view)>& sink, bool) {
            sink("part");
            throw EStreamError(u"writer failed");
        },
        std::size_t(1) << 20);
    TMemoryStream stream;
    EXPECT_THROW(doc->SaveToStream(stream), EStreamError);
    EXPECT_EQ(stream.GetSize(), stream.GetPosition());
    // Under 1000 bytes remain, so the 1 MiB room was not left in the stream.
    EXPECT_LT(stream.GetSize(), 1000);
}

// A writer that fills room writes straight into the memory stream, past the room made for it
// when its hint is short; one that fails leaves nothing of the room behind.
TEST(XmlDocument, TextMadeLaterInRoomIsWrittenIntoTheStream) {
    // Four rounds of 50000 bytes, each written into Room and then committed; the hint of 1000 is
    // smaller than the first room.
    const std::string text(200000, 'y');
    const std::string expected =
        "head<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<test><data>" + text + "</data></test>\r\n";
    for (const bool fail : {false, true}) {
        IXMLDocumentPtr doc = CreateROXmlDocument();
        doc->New(u"test");
        doc->GetDocumentNode()->Add(u"data")->SetValueLater(
            [&](TXmlTextOut& out, bool) {
                for (std::size_t at = 0; at < text.size(); at += 50000) {
                    const std::span<char> room = out.Room(50000);
                    std::memset(room.data(), 'y', 50000);
                    // In the failing run, the second round throws after filling its room but
                    // before committing it.
                    if (fail && at > 0)
                        throw EStreamError(u"writer failed");
                    out.Commit(50000);
                }
            },
            1000);
        TMemoryStream stream;
        stream.WriteBuffer("head", 4);
        if (fail) {
            EXPECT_THROW(doc->SaveToStream(stream), EStreamError);
            // Only the header and the first committed round, 50000 bytes, may remain: no
            // uncommitted room.
            EXPECT_LT(stream.GetSize(), 60000);
        } else {
            doc->SaveToStream(stream);
            const auto bytes = stream.Bytes();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
        }
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    }
}

TEST(XmlDocument, DocumentWithoutRootRaisesDomElementIsNil) {
    IXMLDocumentPtr doc = CreateROXmlDocument();
    // Both a document never given a root and one made with an empty root name raise "DOMElement is
    // nil".
    EXPECT_EQ(MessageOf([&] { doc->GetDocumentNode(); }), u"DOMElement is nil");
    doc->New(u"");
    EXPECT_EQ(MessageOf([&] { doc->GetDocumentNode(); }), u"DOMElement is nil");
    doc->SetXML(u"<a/>");
    EXPECT_EQ(doc->GetDocumentNode()->GetName(), u"a");
    EXPECT_EQ(doc->GetDocumentRef(), nullptr);
}

/// A root in urn:a with children that inherit it, have none, take a prefix, or get one from an
/// xmlns attribute.
IXMLDocumentPtr NamespaceDocument() {
    IXMLDocumentPtr doc = CreateROXmlDocument();
    // The xmlns attribute on the root makes urn:a the default namespace for children added without
    // one.
    doc->New(u"root", false, u"urn:a");
    IXMLNodePtr root = doc->GetDocumentNode();
    root->Add(u"inherits");
    // The namespace "*" asks for no namespace; the table expects an empty namespace URI for this
    // child.
    root->Add(u"none", u"*");
    // The prefixed child is in urn:b, and the child added under it inherits urn:b while keeping
    // the local name "deeper".
    root->Add(u"p:other", u"urn:b")->Add(u"deeper");
    IXMLNodePtr declared = root->Add(u"declared", u"*");
    // An xmlns attribute added later still decides the namespace of the children added under this
    // node.
    declared->AddAttribute(u"xmlns", u"urn:c");
    declared->Add(u"fromAttribute");
    return doc;
}

struct TNamespaceCase {
    const char* Name;
    const char* Query; // an XPath expression over the saved document
    const char* Answer;
};

const TNamespaceCase kNamespaceCases[] = {
    {"Root", "namespace-uri(/*)", "urn:a"},
    {"Inherited", "namespace-uri(/*/*[1])", "urn:a"},
    {"NoneAsked", "namespace-uri(/*/*[2])", ""},
    {"Prefixed", "namespace-uri(/*/*[3])", "urn:b"},
    {"UnderAPrefixed", "namespace-uri(/*/*[3]/*)", "urn:b"},
    {"FromAnXmlnsAttribute", "namespace-uri(/*/*[4]/*)", "urn:c"},
    {"UnderAPrefixedKeepsItsName", "local-name(/*/*[3]/*)", "deeper"},
};

/// One xmllint run asks every row's question of the saved document.
class XmlDocumentAddNamespaces : public ::testing::TestWithParam<TNamespaceCase> {
protected:
    // Saves the document once, asks every row's query in one xmllint run, and maps each query to
    // its answer; a query left without an answer is reported by the assertion in the test.
    static void SetUpTestSuite() {
        FSaved = SavedBytes(*NamespaceDocument());
        std::vector<std::string> queries;
        for (const TNamespaceCase& c : kNamespaceCases)
            queries.emplace_back(c.Query);
        const std::vector<std::string> answers = test::XmlLintXPathEach(FSaved, queries);
        for (std::size_t i = 0; i < queries.size() && i < answers.size(); ++i)
            FAnswers[queries[i]] = answers[i];
    }
    // Clears the answers so nothing from this suite is left over for later tests.
    static void TearDownTestSuite() { FAnswers.clear(); }

    static inline std::string FSaved;
    static inline std::map<std::string, std::string> FAnswers;
};

TEST_P(XmlDocumentAddNamespaces, FollowTheNamespaceRules) {
    const TNamespaceCase& c = GetParam();
    ASSERT_TRUE(FAnswers.contains(c.Query)) << FSaved;
    EXPECT_EQ(FAnswers[c.Query], c.Answer) << FSaved;
}

INSTANTIATE_TEST_SUITE_P(Nodes, XmlDocumentAddNamespaces, ::testing::ValuesIn(kNamespaceCases), test::RowName());

TEST(XmlDocument, APrefixedNodeKnowsItsNameParts) {
    IXMLDocumentPtr doc = NamespaceDocument();
    IXMLNodePtr root = doc->GetDocumentNode();
    // Children count from 0 here, so index 2 is p:other.
    EXPECT_EQ(root->GetChildren(2)->GetName(), u"p:other");
    EXPECT_EQ(root->GetChildren(2)->GetLocalName(), u"other");
    EXPECT_EQ(root->GetChildren(2)->GetNamespace(), u"urn:b");
}

// Ordinary values are text whatever they look like; CDATA sections come only from AddCData.
struct TTextValue {
    const char* Name;
    String Value;
};

class XmlDocumentTextValue : public ::testing::TestWithParam<TTextValue> {};

// The value goes in through SetValue, is saved and reloaded, and must come back as one "#text"
// child equal to the value, with no CDATA.
TEST_P(XmlDocumentTextValue, IsStoredAsText) {
    const String& value = GetParam().Value;
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->New(u"r");
    doc->GetDocumentNode()->SetValue(value);
    IXMLDocumentPtr again = CreateROXmlDocument();
    TMemoryStream stream;
    doc->SaveToStream(stream);
    again->LoadFromStream(stream);
    IXMLNodePtr root = again->GetDocumentNode();
    EXPECT_EQ(root->GetValue().AsString(), value);
    EXPECT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(root->GetFirstChild()->GetName(), u"#text");
    EXPECT_EQ(root->GetCDataValue(), u"");
}

// Rows that look like CDATA markup, complete, split or unclosed, and one with markup characters.
const TTextValue kTextValues[] = {
    {"EmptyCData", u"<![CDATA[]]>"},
    {"SplitCData", u"<![CDATA[a]]]]><![CDATA[>b]]>"},
    {"UnclosedCData", u"<![CDATA[open only"},
    {"MarkupCharacters", u"a & b < c"},
};
INSTANTIATE_TEST_SUITE_P(Rows, XmlDocumentTextValue, ::testing::ValuesIn(kTextValues), test::RowName());

TEST(XmlDocument, AddCDataStoresCData) {
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->New(u"r");
    IXMLNodePtr root = doc->GetDocumentNode();
    root->SetValue(u"before");
    // Appended after the existing text as a separate CDATA node.
    IXMLNodePtr cdata = root->AddCData(u"x]]>y");
    EXPECT_EQ(cdata->GetName(), u"#cdata-section");
    EXPECT_EQ(cdata->GetCDataValue(), u"x]]>y");
    // "x]]>y" is written as two sections, "x]]" and ">y", so the text never holds "]]>".
    EXPECT_EQ(root->GetXML(), u"<r>before<![CDATA[x]]]]><![CDATA[>y]]></r>");
    IXMLDocumentPtr again = Parsed(doc->GetXML());
    // GetValue joins the text node and the CDATA content.
    EXPECT_EQ(again->GetDocumentNode()->GetValue().AsString(), u"beforex]]>y");

    // SetValue with an empty string removes both children, so the empty CDATA added next is the
    // only child and is written as an empty section.
    root->SetValue(u"");
    root->AddCData(u"");
    EXPECT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(root->GetXML(), u"<r><![CDATA[]]></r>");
}

TEST(XmlDocument, LoadErrorsNameReasonLineAndPosition) {
    IXMLDocumentPtr doc = Parsed(u"<kept/>");
    TStringStream stream(u"<a>\r\n  <b></c>\r\n</a>");
    // The stream stands at its end, yet the whole document is parsed, so loading rewinds first.
    stream.SetPosition(stream.GetSize());
    // The message lists reason, line and position, separated by CR characters.
    EXPECT_EQ(MessageOf([&] { doc->LoadFromStream(stream); }),
              u"Cannot load XML document.\rReason: Opening and ending tag mismatch: b line 2 and c\rLine: 2\r"
              u"Position: 10");
    // A failed load leaves the document as it was before the load.
    EXPECT_EQ(doc->GetDocumentNode()->GetName(), u"kept");
    // SetXML reports only "Invalid input", with no reason, line or position.
    EXPECT_EQ(MessageOf([&] { doc->SetXML(u"<a>"); }), u"Invalid input");

    // Loading rewinds the stream first.
    TStringStream good(u"<loaded/>");
    good.SetPosition(3);
    doc->LoadFromStream(good);
    EXPECT_EQ(doc->GetDocumentNode()->GetName(), u"loaded");
}

TEST(XmlDocument, ParseOptionsRefuseDoctypeAndOversizedInput) {
    // Options that refuse any DOCTYPE and any input over 64 bytes.
    IXMLDocumentPtr doc = CreateROXmlDocument({.ProhibitDTD = true, .MaxBytes = 64});
    TStringStream withDoctype(u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
    EXPECT_EQ(MessageOf([&] { doc->LoadFromStream(withDoctype); }),
              u"Cannot load XML document.\rReason: DTD is prohibited.\rLine: 1\rPosition: 13");
    // "<a>", 100 x's and "</a>" make 107 characters, over the 64 allowed; line and position 0 show
    // it was refused before parsing.
    TStringStream large(u"<a>" + String(100, u'x') + u"</a>");
    EXPECT_EQ(MessageOf([&] { doc->LoadFromStream(large); }),
              u"Cannot load XML document.\rReason: The document is larger than 64 bytes.\rLine: 0\rPosition: 0");
}

// One GetNodeByName call: the name, the child index to start from, whether to match only the local
// name, and the n value expected.
struct TNodeByNameCase {
    const char* Name;
    const char16_t* name;
    int start;
    bool localName;
    const char16_t* found; // "n" of the result, "" for nil
};

class XmlDocumentNodeByName : public ::testing::TestWithParam<TNodeByNameCase> {};

// The "n" of the child GetNodeByName finds ("?" for one without), "" when it finds none.
String NumberOfChild(const IXMLNodePtr& parent, const String& name, int start, bool localName) {
    // Returns the n attribute of the child found; a child without one, such as a text node, gives
    // "?".
    IXMLNodePtr found = parent->GetNodeByName(name, start, localName);
    return found ? found->GetAttributeValue(u"n", u"?").AsString() : String();
}

TEST_P(XmlDocumentNodeByName, SearchesFromTheStartIndex) {
    // The children are x n=0, p:x n=1, the text "t", x n=3 and x n=4, at indexes 0 to 4. For
    // example, searching "x" from 1 without localName skips p:x and the text and finds n=3.
    IXMLDocumentPtr doc = Parsed(u"<r xmlns:p=\"urn:p\"><x n=\"0\"/><p:x n=\"1\"/>t<x n=\"3\"/><x n=\"4\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    const TNodeByNameCase& c = GetParam();
    EXPECT_EQ(NumberOfChild(r, c.name, c.start, c.localName), c.found)
        << StringToUtf8(c.name) << " " << c.start << " " << c.localName;
}

// Full-name matching and local-name matching both care about case; the text node's local name is
// empty, so "" finds it.
const TNodeByNameCase kNodeByNameCases[] = {
    {"FirstFromTheStart", u"x", 0, false, u"0"},
    {"SkipsTheQualifiedAndTheText", u"x", 1, false, u"3"},
    {"FromTheText", u"x", 2, false, u"3"},
    {"FromTheLast", u"x", 4, false, u"4"},
    {"BeyondTheLast", u"x", 5, false, u""},
    {"LocalNameMatchesTheQualified", u"x", 1, true, u"1"},
    {"QualifiedName", u"p:x", 0, false, u"1"},
    {"QualifiedNameBeforeTheStart", u"p:x", 2, false, u""},
    {"OtherCase", u"X", 0, false, u""},
    {"OtherCaseOfTheLocalName", u"X", 1, true, u""},
    {"LocalNameFromTheStart", u"x", 0, true, u"0"},
    {"PrefixIsNoLocalName", u"p", 0, true, u""},
    {"EmptyLocalNameIsTheText", u"", 0, true, u"?"},
};
INSTANTIATE_TEST_SUITE_P(Rows, XmlDocumentNodeByName, ::testing::ValuesIn(kNodeByNameCases), test::RowName());

TEST(XmlDocument, LocalNamesBeyondAscii) {
    // Local names with Latin letters outside ASCII and a character outside the BMP.
    IXMLDocumentPtr doc = Parsed(u"<r xmlns:p=\"urn:p\"><p:gr\u00FC\u00DFe n=\"1\"/><\U0001F4E6 n=\"2\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    const auto n = [&](const String& name) { return NumberOfChild(r, name, 0, true); };
    EXPECT_EQ(n(u"gr\u00FC\u00DFe"), u"1");
    EXPECT_EQ(n(u"\U0001F4E6"), u"2");
    EXPECT_EQ(n(u"gr\u00FC"), u"");
    // Only the first UTF-16 unit of the emoji: a lone surrogate.
    EXPECT_EQ(n(String(u"\U0001F4E6").substr(0, 1)), u""); // a lone surrogate names nothing
}

// A structure's fields are looked up by local name one after another on one node, in any order:
// each lookup gives the first child of that name, as a search from the first child would.
TEST(XmlDocument, LocalNamesLookedUpOneAfterAnother) {
    // The children are xy, a blank text, b n=1, p:a n=2, the text "t", a n=3, x n=4 and b n=5.
    IXMLDocumentPtr doc = Parsed(u"<r xmlns:p=\"urn:p\"><xy n=\"0\"/> <b n=\"1\"/><p:a n=\"2\"/>t<a n=\"3\"/>"
                                 u"<x n=\"4\"/><b n=\"5\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    const auto n = [&](const String& name) { return NumberOfChild(r, name, 0, true); };
    EXPECT_EQ(n(u"x"), u"4"); // past "xy", which begins with it
    EXPECT_EQ(n(u"b"), u"1"); // looked at before: the first of the two
    EXPECT_EQ(n(u"a"), u"2"); // the qualified one comes first
    EXPECT_EQ(n(u"zz"), u""); // none
    EXPECT_EQ(n(u"xy"), u"0");
    EXPECT_EQ(n(u"p:a"), u""); // a qualified name is no local name
    EXPECT_EQ(n(u""), u"?");   // the text between the elements
}

// A change to the document after a lookup, through any node of it, shows in the next lookup.
TEST(XmlDocument, LocalNameLookupsSeeChanges) {
    // The lookups go through r, while the changes go through a node fetched anew from the
    // document.
    IXMLDocumentPtr doc = Parsed(u"<r><a n=\"0\"/><b n=\"1\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    const auto n = [&](const String& name) { return NumberOfChild(r, name, 0, true); };
    EXPECT_EQ(n(u"c"), u"");
    doc->GetDocumentNode()->Add(u"c")->AddAttribute(u"n", String(u"2"));
    EXPECT_EQ(n(u"c"), u"2");
    doc->GetDocumentNode()->Delete(0);
    EXPECT_EQ(n(u"a"), u"");
    // Setting the value replaces every child with one text node, so b and c are gone as well.
    doc->GetDocumentNode()->SetValue(Variant(String(u"text")));
    EXPECT_EQ(n(u"b"), u"");
    EXPECT_EQ(n(u"c"), u"");
}

TEST(XmlDocument, NodesByNameAndMissingNodes) {
    IXMLDocumentPtr doc = Parsed(u"<r xmlns:p=\"urn:p\"><x n=\"0\"/><p:x n=\"1\"/>t<x n=\"3\"/><x n=\"4\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    // An absent node gives the default value, and an empty list is returned, not nothing.
    EXPECT_EQ(r->GetNodeValue(u"missing", 42).AsInteger(), 42);
    EXPECT_EQ(r->GetNodesByName(u"missing")->GetCount(), 0);
    // "x" matches the three unprefixed x children only, not p:x, so index 3 is past the end.
    EXPECT_EQ(r->GetNodesByName(u"x")->GetCount(), 3);
    EXPECT_EQ(MessageOf([&] { r->GetNodesByName(u"x")->GetNodes(3); }), u"DOMElement is nil");
}

TEST(XmlDocument, AttributesAndChildrenByIndexAndByValue) {
    // The xmlns:p declaration counts as an attribute, so there are three: xmlns:p, a and p:b.
    IXMLDocumentPtr doc = Parsed(u"<r xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\"><c k=\"x\"/>text<c k=\"y\"/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    EXPECT_EQ(r->GetAttributeCount(), 3);
    EXPECT_EQ(r->GetAttributes(0)->GetName(), u"xmlns:p");
    // Index 2 is p:b, in urn:p.
    EXPECT_EQ(r->GetAttributes(2)->GetNamespace(), u"urn:p");
    EXPECT_EQ(MessageOf([&] { r->GetAttributes(3); }), u"DOMElement is nil");
    EXPECT_EQ(MessageOf([&] { r->GetChildren(-1); }), u"DOMElement is nil");
    EXPECT_EQ(r->GetChildrenCount(), 3);
    EXPECT_EQ(r->GetChildren(1)->GetAttributeCount(), 0);
    EXPECT_EQ(r->GetAttributeValue(u"absent", u"default").AsString(), u"default");
    EXPECT_EQ(r->GetAttributeValue(u"p:b", u"").AsString(), u"2");
    // Attribute lookup compares the full name, so "b" does not find p:b; by value, the name must
    // match with its case.
    EXPECT_FALSE(r->GetAttributeByName(u"b"));
    EXPECT_EQ(r->GetAttributeByValue(u"a", u"1")->GetName(), u"a");
    EXPECT_FALSE(r->GetAttributeByValue(u"A", u"1"));
    EXPECT_EQ(r->GetNodeByAttribute(u"k", u"y")->GetXML(), u"<c k=\"y\"/>");
    EXPECT_FALSE(r->GetNodeByAttribute(u"k", u"z"));

    // Adding an existing attribute without the overwrite flag returns nothing and keeps the old
    // value; with the flag the value is replaced, and the count stays 3.
    EXPECT_FALSE(r->AddAttribute(u"a", 5));
    EXPECT_EQ(r->AddAttribute(u"a", 6, true)->GetValue().AsString(), u"6");
    EXPECT_EQ(r->GetAttributeCount(), 3);
    // The first c's next sibling is the text node between the two elements.
    EXPECT_EQ(r->GetChildren(0)->GetNextSibling()->GetValue().AsString(), u"text");
    EXPECT_FALSE(r->GetChildren(2)->GetNextSibling());
}

// A child by an attribute's value (how the server resolves a reference, "href", to the element
// whose "id" it names) walks the children from sibling to sibling; it finds what a walk over them
// by index, and over each one's attributes by index, finds, in generated documents: text and
// comments among the elements, "id" among other attributes, prefixed, in capitals, empty or
// missing, and values that several children share.
TEST(XmlDocument, NodeByAttributeFindsWhatAWalkByIndexFinds) {
    // A fixed seed keeps the 300 generated documents the same on every run.
    std::mt19937 random(176);
    const char* const values[] = {"a", "b", "", "c"};
    for (int round = 0; round < 300; ++round) {
        std::string xml = "<r xmlns:p='urn:p'>";
        // Zero to nine children: roughly one in six is text, one in six is a comment, and the rest
        // are elements.
        for (int i = 0, n = int(random() % 10); i < n; ++i) {
            switch (random() % 6) {
            case 0:
                xml += "text";
                break;
            case 1:
                xml += "<!-- id='a' -->";
                break;
            default: {
                xml += "<e";
                for (const char* name : {"id", "p:id", "ID", "x"})
                    if (random() % 3 == 0)
                        xml += std::string(" ") + name + "='" + values[random() % 3] + "'";
                if (random() % 3 == 0)
                    xml += " xmlns:q='urn:q'";
                xml += "/>";
            }
            }
        }
        xml += "</r>";
        IXMLNodePtr r = Parsed(Utf8ToString(xml))->GetDocumentNode();
        for (const char* value : values) {
            IXMLNodePtr expected;
            // The reference result: the first child, by index, whose first attribute named exactly
            // "id" has the value; a child whose id differs is passed over, not searched further.
            for (int i = 0, n = r->GetChildrenCount(); i < n && !expected; ++i) {
                IXMLNodePtr child = r->GetChildren(i);
                for (int k = 0, m = child->GetAttributeCount(); k < m; ++k)
                    if (IXMLNodePtr a = child->GetAttributes(k); a->GetName() == u"id") {
                        if (a->GetValue().AsString() == Utf8ToString(value))
                            expected = child;
                        break;
                    }
            }
            IXMLNodePtr found = r->GetNodeByAttribute(u"id", Utf8ToString(value));
            // Compared by GetRef, so the same underlying node must be found, not merely an equal
            // one.
            EXPECT_EQ(found ? found->GetRef() : nullptr, expected ? expected->GetRef() : nullptr)
                << xml << " " << value;
        }
    }
}

TEST(XmlDocument, DeleteRemoveAndAddXml) {
    IXMLDocumentPtr doc = Parsed(u"<r><a/><b/><c/></r>");
    IXMLNodePtr r = doc->GetDocumentNode();
    IXMLNodePtr b = r->GetChildren(1);
    // After deleting index 0 only b and c remain, so index 2 is out of range.
    r->Delete(0);
    EXPECT_THROW(r->Delete(2), EXmlDomError);
    // r is not a child of b, and a node from another document is not a child of r; both are
    // refused.
    EXPECT_THROW(b->Remove(r), EXmlDomError);
    EXPECT_THROW(r->Remove(Parsed(u"<c/>")->GetDocumentNode()), EXmlDomError);
    // The removed node is still usable but has no parent.
    r->Remove(b);
    EXPECT_EQ(b->GetName(), u"b");
    EXPECT_FALSE(b->GetParent());

    // The fragment's declaration is dropped, and its root element, with its namespace declaration,
    // is appended as r's last child.
    IXMLNodePtr added = r->AddXml(u"<?xml version=\"1.0\"?><x:n xmlns:x=\"urn:x\"><m/></x:n>");
    EXPECT_EQ(added->GetNamespace(), u"urn:x");
    EXPECT_EQ(r->GetXML(), u"<r><c/><x:n xmlns:x=\"urn:x\"><m/></x:n></r>");
    EXPECT_EQ(MessageOf([&] { r->AddXml(u"<unclosed>"); }), u"Invalid input");
}

IXMLDocumentPtr CachedDocument() {
    // Ids in mixed case on the root, two children and a grandchild; d has none.
    return Parsed(u"<r id=\"root\"><a id=\"Ref-1\"><b id=\"inner\"/></a><c id=\"ref-2\"/>t<d/></r>");
}

TEST(XmlDocument, CacheIsOffUntilEnabledAndEmptiedWhenCleared) {
    IXMLDocumentPtr doc = CachedDocument();
    // The document object itself offers the cache interface.
    auto cache = std::dynamic_pointer_cast<IXMLDocumentCache>(doc);
    ASSERT_TRUE(cache);
    EXPECT_FALSE(cache->GetCachedNode(u"ref-1"));
    // The cache is off until enabled with the attribute name to index, and ClearCache empties it
    // again.
    cache->EnableCache(u"id");
    EXPECT_TRUE(cache->GetCachedNode(u"ref-1"));
    cache->ClearCache();
    EXPECT_FALSE(cache->GetCachedNode(u"ref-1"));
}

struct TCachedCase {
    const char* Name;
    const char16_t* Value;
    const char16_t* Element; // "" for nil
};

class XmlDocumentCache : public ::testing::TestWithParam<TCachedCase> {};

// Each row enables the cache on "id" in a fresh document and looks up one value.
TEST_P(XmlDocumentCache, FindsElementsByIdWithoutRegardToCaseButNeverTheRoot) {
    const TCachedCase& c = GetParam();
    IXMLDocumentPtr doc = CachedDocument();
    auto cache = std::dynamic_pointer_cast<IXMLDocumentCache>(doc);
    ASSERT_TRUE(cache);
    cache->EnableCache(u"id");
    IXMLNodePtr node = cache->GetCachedNode(c.Value);
    EXPECT_EQ(node ? node->GetName() : String(), c.Element);
}

// Lookups ignore case and reach nested elements, but the root's id never matches.
const TCachedCase kCachedCases[] = {
    {"OtherCase", u"ref-1", u"a"}, {"UpperCase", u"REF-2", u"c"}, {"Nested", u"INNER", u"b"},
    {"Root", u"root", u""},        {"Unknown", u"none", u""},
};
INSTANTIATE_TEST_SUITE_P(Ids, XmlDocumentCache, ::testing::ValuesIn(kCachedCases), test::RowName());

// A node obtained from the cache keeps its document alive after the last document pointer is gone,
// and dropping that node frees the document.
TEST(XmlDocument, NodesKeepTheirDocumentAliveButTheCacheDoesNot) {
    IXMLNodePtr node;
    std::weak_ptr<IXMLDocument> weak;
    {
        IXMLDocumentPtr doc = Parsed(u"<r><a id=\"1\">v</a></r>");
        std::dynamic_pointer_cast<IXMLDocumentCache>(doc)->EnableCache(u"id");
        node = std::dynamic_pointer_cast<IXMLDocumentCache>(doc)->GetCachedNode(u"1");
        weak = doc;
    }
    // The document pointer has gone out of scope, yet the document remains, held by node.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(node->GetValue().AsString(), u"v");
    EXPECT_EQ(node->GetOwnerDocument()->GetDocumentNode()->GetName(), u"r");
    node.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(XmlDocument, TransformsWithAStylesheet) {
    IXMLDocumentPtr doc = Parsed(u"<r><i>a</i><i>b</i></r>");
    const String toText = u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          u"<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"r/i\">"
                          u"<xsl:value-of select=\".\"/>;</xsl:for-each></xsl:template></xsl:stylesheet>";
    // A text-output stylesheet gives the joined values with no declaration.
    EXPECT_EQ(doc->Transform(toText), u"a;b;");

    const String toXml = u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                         u"<xsl:template match=\"/\"><list n=\"{count(r/i)}\"/></xsl:template></xsl:stylesheet>";
    TMemoryStream stream;
    // Output to a stream gets the XML declaration and CRLF line breaks, as SavedBytes does.
    doc->TransformToStream(toXml, stream);
    const auto bytes = stream.Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<list n=\"2\"/>\r\n");

    // Text that is not XML and XML that is no stylesheet both give the same message from
    // Transform; TransformToStream reports "Invalid input" for text that is not XML.
    EXPECT_EQ(MessageOf([&] { doc->Transform(u"<not-xml"); }), u"Couldn't load XSL stylesheet");
    EXPECT_EQ(MessageOf([&] { doc->Transform(u"<no-stylesheet/>"); }), u"Couldn't load XSL stylesheet");
    EXPECT_EQ(MessageOf([&] { doc->TransformToStream(u"<not-xml", stream); }), u"Invalid input");

    // A run that fails is reported, not answered with empty text.
    const String stops = u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                         u"<xsl:template match=\"/\">x<xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"
                         u"</xsl:stylesheet>";
    // A stylesheet that terminates raises EXmlDomError instead of returning the "x" written
    // before.
    EXPECT_THROW(doc->Transform(stops), EXmlDomError);
}

TEST(XmlDocument, StylesheetsCannotReadFiles) {
    IXMLDocumentPtr doc = Parsed(u"<r/>");
    const String readsFile =
        u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        u"<xsl:template match=\"/\"><xsl:copy-of select=\"document('file:///etc/passwd')\"/></xsl:template>"
        u"</xsl:stylesheet>";
    const String includesFile = u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                u"<xsl:include href=\"file:///etc/passwd\"/></xsl:stylesheet>";
    // document() on a local file must either yield none of its text or make the whole run fail; an
    // include of a local file must fail.
    try {
        EXPECT_EQ(doc->Transform(readsFile).find(u"root:"), String::npos);
    } catch (const Exception&) {
        // Refusing the whole run is as good.
    }
    EXPECT_THROW(doc->Transform(includesFile), Exception);
}

TEST(XmlDocument, SavesAndLoadsFiles) {
    const String path = Utf8ToString(
        (std::filesystem::temp_directory_path() / ("vgl_xml_doc_" + std::to_string(getpid()) + ".xml")).string());
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->New(u"f");
    // An a with umlaut and a euro sign, characters outside ASCII that must survive the file round
    // trip.
    doc->GetDocumentNode()->SetValue(u"\u00E4\u20AC");
    doc->SaveToFile(path);
    IXMLDocumentPtr again = CreateROXmlDocument();
    again->LoadFromFile(path);
    // The file is removed before the checks.
    std::filesystem::remove(StringToUtf8(path));
    EXPECT_EQ(again->GetDocumentNode()->GetValue().AsString(), u"\u00E4\u20AC");
    EXPECT_EQ(again->GetXML(), doc->GetXML());
}

} // namespace
} // namespace vgl
