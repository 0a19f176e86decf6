#include "script/engine/script_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"
#include "tests/support/stack_thread.h"

namespace vgl {
namespace {

void Load(TfsXMLDocument& doc, const std::string& text) {
    TStringStream stream{RawByteString(text)};
    doc.LoadFromStream(stream);
}

TfsXMLDocument& MakeSample(TfsXMLDocument& doc) {
    doc.Root()->SetName(u"a");
    doc.Root()->SetText(u"x=\"1\"");
    doc.Root()->Add()->SetName(u"b");
    return doc;
}

TEST(ScriptXml, SavesOneLineOrIndentedLines) {
    TfsXMLDocument doc;
    MakeSample(doc);
    const std::string flat = test::SaveXml(doc);
    EXPECT_EQ(flat, "<?xml version=\"1.0\"?><a x=\"1\"><b/></a>");
    doc.SetAutoIndent(true);
    const std::string indented = test::SaveXml(doc);
    EXPECT_EQ(indented, "<?xml version=\"1.0\"?>\r\n<a x=\"1\">\r\n  <b/>\r\n</a>\r\n");
    EXPECT_EQ(test::XmlLint(flat), "");
    EXPECT_EQ(test::XmlLint(indented), "");
}

TEST(ScriptXml, PropertiesEscapeAndRoundTrip) {
    TfsXMLItem item;
    item.SetProp(u"Name", u"a\"b<c>&d\r\n");
    EXPECT_EQ(item.Text(), u"Name=\"a&#34;b&#60;c&#62;&#38;d&#13;&#10;\"");
    EXPECT_EQ(item.GetProp(u"NAME"), u"a\"b<c>&d\r\n");

    // Literal references survive a round trip.
    for (const String value : {u"&amp;", u"&#65;", u"&quot;", u"&#", u"&"}) {
        TfsXMLItem p;
        p.SetProp(u"v", value);
        EXPECT_EQ(p.GetProp(u"v"), value);
    }

    TfsXMLItem q;
    q.SetText(u"a=\"1\"");
    q.SetProp(u"b", u"2");
    EXPECT_EQ(q.Text(), u"a=\"1\" b=\"2\"");
    q.SetProp(u"A", u"3");
    EXPECT_EQ(q.Text(), u"A=\"3\" b=\"2\"");
    EXPECT_TRUE(q.PropExists(u"b"));
    EXPECT_FALSE(q.PropExists(u"c"));
    EXPECT_EQ(q.GetProp(u"c"), u"");
}

TEST(ScriptXml, FindsAttributesByWholeNameWithoutCase) {
    struct {
        const char16_t* Text;
        const char16_t* Name;
        bool Exists;
        const char16_t* Value;
    } const cases[] = {
        {u"xa=\"1\" a=\"2\"", u"a", true, u"2"}, // a name starts after a blank or at the start
        {u"a=\"1\"", u"A", true, u"1"},
        {u"\u00C4pfel=\"1\"", u"\u00E4PFEL", true, u"1"}, // letters beyond ASCII fold too
        {u"a=", u"a", false, u""},                        // no quote: no attribute
        {u"a=\"", u"a", true, u""},                       // cut off after the quote
        {u"ab=\"1\"", u"a", false, u""},
    };
    for (const auto& c : cases) {
        TfsXMLItem item;
        item.SetText(c.Text);
        EXPECT_EQ(item.PropExists(c.Name), c.Exists) << StringToUtf8(c.Text);
        EXPECT_EQ(item.GetProp(c.Name), c.Value) << StringToUtf8(c.Text);
    }
}

TEST(ScriptXml, UnescapesReferences) {
    EXPECT_EQ(fsXMLUnescapeText(u"&#65;&#$42;&quot;&amp;"), u"AB\"&amp;");
    EXPECT_EQ(fsXMLUnescapeText(u"&#128512;"), u"\U0001F600");
    EXPECT_EQ(fsXMLUnescapeText(u"x&#65"), u"x&#65"); // no ';' before the end
    EXPECT_THROW(fsXMLUnescapeText(u"&#zz;"), EConvertError);
}

TEST(ScriptXml, FindItemCreatesOnce) {
    TfsXMLItem root;
    TfsXMLItem* f = root.FindItem(u"Functions");
    EXPECT_EQ(root.FindItem(u"functions"), f);
    EXPECT_EQ(root.Count(), 1);
}

TEST(ScriptXml, MovesItemsBetweenParents) {
    TfsXMLItem a, b;
    TfsXMLItem* child = a.Add();
    a.Add();
    b.InsertItem(0, child);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(child->Parent(), &b);
    TfsXMLItem copy;
    copy.Assign(&b);
    EXPECT_EQ(copy.Count(), 1);
}

TEST(ScriptXml, AssignsFromItsOwnSubtreeOrAncestor) {
    TfsXMLItem root;
    root.SetName(u"r");
    TfsXMLItem* child = root.Add();
    child->SetName(u"c");
    child->Add()->SetName(u"g");

    // From an ancestor: the copy holds the ancestor as it was, once.
    child->Assign(&root);
    ASSERT_EQ(child->Count(), 1);
    EXPECT_EQ(child->Name(), u"r");
    EXPECT_EQ(child->Items(0)->Name(), u"c");
    ASSERT_EQ(child->Items(0)->Count(), 1);
    EXPECT_EQ(child->Items(0)->Items(0)->Name(), u"g");
    EXPECT_EQ(child->Items(0)->Parent(), child);

    // From a descendant, which the clearing frees.
    root.Assign(child->Items(0));
    EXPECT_EQ(root.Name(), u"c");
    ASSERT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->Name(), u"g");
    EXPECT_EQ(root.Items(0)->Parent(), &root);
}

TEST(ScriptXml, LoadsAndChecksStructure) {
    TfsXMLDocument doc;
    // Three dashes and '>' do not end a comment: "d" runs on to the next "-->".
    Load(doc, "<?xml version=\"1.0\"?>\r\n<a x=\"1\">text<!-- c --><b/><!-- d ---><c/>--><e/></a>");
    ASSERT_EQ(doc.Root()->Name(), u"a");
    ASSERT_EQ(doc.Root()->Count(), 2);
    EXPECT_EQ(doc.Root()->Items(0)->Name(), u"b");
    EXPECT_EQ(doc.Root()->Items(1)->Name(), u"e");

    Load(doc, "<?xml version=\"1.0\"?><a><b y=\"&#34;\"/><c></C></A>");
    ASSERT_EQ(doc.Root()->Count(), 2);
    EXPECT_EQ(doc.Root()->Items(0)->GetProp(u"y"), u"\"");

    const char* bad[] = {
        "<xml?>",                      // not a header
        "<?xml?><a><b></a>",           // closing tag of another element
        "<?xml?><a><b x=\"1<\"/></a>", // '<' inside a tag
        "<?xml?><a><b",                // cut off inside a tag
        "<?xml?><a><b>",               // cut off inside open elements
    };
    for (const char* text : bad) {
        try {
            Load(doc, text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Invalid file format") << text;
        }
    }
}

// The tree as one text with every attribute text exactly as held.
std::string Tree(const TfsXMLItem& item) {
    std::string out = StringToUtf8(item.Name()) + "[" + StringToUtf8(item.Text()) + "](";
    for (int i = 0; i < item.Count(); ++i)
        out += Tree(*item.Items(i));
    return out + ")";
}

TEST(ScriptXml, ReadsTagsAndCommentsAcrossBlockBoundaries) {
    // The reader takes the data in blocks of 4096 bytes: every byte of the sample in turn falls
    // on a block's start.
    const std::string sample = "<!-- c --><b x=\"\xC3\xA4"
                               "1\"/><!-- d ---><c/>--><c y=\"2\"></c>";
    const std::string head = "<?xml?><a>";
    for (size_t pad = 4096 - head.size() - sample.size(); pad <= 4096 - head.size(); ++pad) {
        TfsXMLDocument doc;
        Load(doc, head + std::string(pad, ' ') + sample + "</a>");
        EXPECT_EQ(Tree(*doc.Root()), "a[](b[x=\"\xC3\xA4"
                                     "1\"]()c[y=\"2\"]())")
            << pad;
    }
    // A tag longer than a block.
    const std::string value(10000, 'v');
    TfsXMLDocument doc;
    Load(doc, head + "<b x=\"" + value + "\"/></a>");
    ASSERT_EQ(doc.Root()->Count(), 1);
    EXPECT_EQ(StringToUtf8(doc.Root()->Items(0)->GetProp(u"x")), value);
    // '<' inside a tag in a later block, and a tag the data cuts off in a later block.
    EXPECT_THROW(Load(doc, head + "<b x=\"" + value + "<\"/></a>"), Exception);
    EXPECT_THROW(Load(doc, head + "<b x=\"" + value), Exception);
}

struct TBlanksCase {
    const char* Name;
    const char* Input;
    const char* Read;
};

const TBlanksCase kBlanksCases[] = {
    // "/" and blanks before ">" close an empty element: t is n's sibling, not its child.
    {"BlanksBeforeEmptyElementEnd", "<?xml><!><n /  ><t/><><>", "![](n[]()t[]())"},
    {"BlanksAroundAttributes", "<?xml?><a  x=\"1\"  ><n  y=\"2\" /><m   ><t/></m  ></a>",
     "a[x=\"1\"](n[y=\"2\" ]()m[](t[]()))"},
    {"TabInsideTheName", "<?xml?><a\tb   c/>", "a\tb[c]()"},
    // A name ending in "/" ends an empty element; every "/" after the name goes with it.
    {"NameEndingInSlash", "<?xml><!><n0//  !><t'><>!><t'><><>", "![](n0[!]()t'[]()t'[]())"},
};

class ScriptXmlBlanks : public ::testing::TestWithParam<TBlanksCase> {};

TEST_P(ScriptXmlBlanks, AroundAttributeTextsAreNotKept) {
    const TBlanksCase& c = GetParam();
    TfsXMLDocument doc;
    ASSERT_NO_THROW(Load(doc, c.Input));
    EXPECT_EQ(Tree(*doc.Root()), c.Read);
    for (bool indent : {false, true}) {
        doc.SetAutoIndent(indent);
        const std::string written = test::SaveXml(doc);
        TfsXMLDocument again;
        again.SetAutoIndent(indent);
        ASSERT_NO_THROW(Load(again, written)) << written;
        EXPECT_EQ(Tree(*again.Root()), c.Read) << written;
        EXPECT_EQ(test::SaveXml(again), written);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptXmlBlanks, ::testing::ValuesIn(kBlanksCases), test::RowName());

TEST(ScriptXml, ReadsChildrenOneAtATimeAsWhole) {
    const std::string text = "<?xml version=\"1.0\"?><a x=\"1\"><b y=\"2\"><c/></b><d/><e><f><g/></f></e></a>";
    TfsXMLDocument whole;
    Load(whole, text);

    TStringStream stream{RawByteString(text)};
    TfsXMLReader reader(stream);
    reader.ReadHeader();
    TfsXMLItem root;
    bool open = false;
    ASSERT_TRUE(reader.ReadItemStart(root, 0, open));
    EXPECT_TRUE(open);
    EXPECT_EQ(root.Count(), 0);
    // One item serves every child in turn, as a reader of a long list keeps one.
    TfsXMLItem child;
    int read = 0;
    while (reader.ReadChild(root, 0, child)) {
        ASSERT_LT(read, whole.Root()->Count());
        EXPECT_EQ(Tree(child), Tree(*whole.Root()->Items(read)));
        child.Clear();
        ++read;
    }
    EXPECT_EQ(read, 3);
    EXPECT_EQ(stream.GetPosition(), std::int64_t(text.size()));

    // A child's start, then the rest of it; the parent's closing tag must match it.
    TStringStream bad{RawByteString("<?xml?><a><b><c/></b></x>")};
    TfsXMLReader badReader(bad);
    badReader.ReadHeader();
    ASSERT_TRUE(badReader.ReadItemStart(root, 0, open));
    ASSERT_TRUE(badReader.ReadChildStart(root, 0, child, open));
    EXPECT_TRUE(open);
    EXPECT_EQ(child.Name(), u"b");
    EXPECT_EQ(child.Count(), 0);
    badReader.ReadChildren(child, 1);
    EXPECT_EQ(Tree(child), "b[](c[]())");
    EXPECT_THROW(badReader.ReadChild(root, 0, child), Exception);
}

TEST(ScriptXml, LeavesStreamAfterRoot) {
    TStringStream stream{RawByteString("<?xml version=\"1.0\"?><a><b/></a>TRAILING")};
    TfsXMLDocument doc;
    doc.LoadFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), 32); // right after "</a>"
}

// The tree as one text: names, attribute texts and nesting. Blanks that start an attribute text
// only separate it from the name (the writer puts one blank there), so they are left out.
std::string Dump(const TfsXMLItem& item) {
    const String& text = item.Text();
    const String attributes = text.substr(std::min(text.find_first_not_of(u' '), text.size()));
    std::string out = StringToUtf8(item.Name()) + "[" + StringToUtf8(attributes) + "](";
    for (int i = 0; i < item.Count(); ++i)
        out += Dump(*item.Items(i));
    return out + ")";
}

TEST(ScriptXml, RandomInputIsRefusedOrReadsBackAsWritten) {
    std::mt19937 rng(7);
    const std::string alphabet = "<>/?xml !-=\"ab&#;";
    TfsXMLDocument doc;
    int loaded = 0, refused = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string text = "<?xml?>";
        const int len = int(rng() % 40);
        for (int i = 0; i < len; ++i)
            text += (rng() % 8 == 0) ? char(rng() % 256) : alphabet[rng() % alphabet.size()];
        try {
            Load(doc, text);
        } catch (const Exception& e) {
            // Bad input has one answer.
            ASSERT_EQ(e.Message(), u"Invalid file format") << text;
            ++refused;
            continue;
        }
        ++loaded;
        for (int i = 0; i < doc.Root()->Count(); ++i)
            doc.Root()->Items(i)->GetProp(u"a");
        // What was read is written so that it reads back to the same tree and the same text.
        const std::string written = test::SaveXml(doc);
        TfsXMLDocument again;
        ASSERT_NO_THROW(Load(again, written)) << text << "\nwritten: " << written;
        ASSERT_EQ(Dump(*again.Root()), Dump(*doc.Root())) << text;
        ASSERT_EQ(test::SaveXml(again), written) << text;
    }
    // Both roads were taken often.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

// The writer of before, one call per element: what the writer gives for a tree of any shape.
void WriteByRecursion(const TfsXMLItem& item, int depth, bool indent, std::string& out) {
    const std::string pad = indent ? std::string(size_t(depth) * 2, ' ') : std::string();
    const std::string end = indent ? "\r\n" : "";
    out += pad + "<" + StringToUtf8(item.Name());
    if (!item.Text().empty())
        out += (item.Text()[0] != u' ' ? " " : "") + StringToUtf8(item.Text());
    out += (item.Count() == 0 ? "/>" : ">") + end;
    if (item.Count() == 0)
        return;
    for (int i = 0; i < item.Count(); ++i)
        WriteByRecursion(*item.Items(i), depth + 1, indent, out);
    out += pad + "</" + StringToUtf8(item.Name()) + ">" + end;
}

TEST(ScriptXml, WritesAndCopiesGeneratedTreesAsByRecursion) {
    std::mt19937 rng(11);
    for (int n = 0; n < 300; ++n) {
        TfsXMLDocument doc;
        doc.Root()->SetName(u"r");
        std::vector<TfsXMLItem*> items{doc.Root()};
        const int size = int(rng() % 60);
        for (int i = 0; i < size; ++i) {
            TfsXMLItem* parent = items[rng() % items.size()];
            TfsXMLItem* item = rng() % 5 == 0 ? parent->Add() : items.back()->Add();
            item->SetName(u"n" + IntToStr(i));
            if (rng() % 2)
                item->SetProp(u"v", IntToStr(int(rng() % 100)));
            items.push_back(item);
        }
        for (const bool indent : {false, true}) {
            doc.SetAutoIndent(indent);
            std::string expected = indent ? "<?xml version=\"1.0\"?>\r\n" : "<?xml version=\"1.0\"?>";
            WriteByRecursion(*doc.Root(), 0, indent, expected);
            ASSERT_EQ(test::SaveXml(doc), expected);
        }
        TfsXMLItem copy;
        copy.Assign(doc.Root());
        ASSERT_EQ(Tree(copy), Tree(*doc.Root()));
    }
}

// A chain of any depth is copied, written and freed without recursion; the reader takes a
// document as deep as it allows, and no deeper, on a small stack as well.
TEST(ScriptXml, DeepChainsOnASmallStack) {
    constexpr int kLevels = 200000;
    std::string flat;
    std::size_t copied = 0;
    std::string atTheBound, pastTheBound;
    test::RunWithStack(256 * 1024, [&] {
        TfsXMLDocument doc;
        TfsXMLItem* item = doc.Root();
        for (int i = 0; i < kLevels; ++i)
            item = item->Add();
        TfsXMLItem copy;
        copy.Assign(doc.Root());
        for (const TfsXMLItem* p = &copy; p->Count() > 0; p = p->Items(0))
            ++copied;
        flat = test::SaveXml(doc);
        const auto nested = [](int depth) {
            std::string text = "<?xml version=\"1.0\"?>";
            for (int i = 0; i <= depth; ++i)
                text += "<a>";
            for (int i = 0; i <= depth; ++i)
                text += "</a>";
            return text;
        };
        // The deepest element the reader takes lies 999 levels below the root.
        try {
            Load(doc, nested(999));
            atTheBound = "loaded";
            Load(doc, nested(1000));
            pastTheBound = "loaded";
        } catch (const Exception& e) {
            (atTheBound.empty() ? atTheBound : pastTheBound) = StringToUtf8(e.Message());
        }
    });
    EXPECT_EQ(copied, std::size_t(kLevels));
    // The header, "<>" for the root and every item but the last, "</>" for the last and as the end
    // tag of every other.
    EXPECT_EQ(flat.size(), 21 + 2 * std::size_t(kLevels) + 3 + 3 * std::size_t(kLevels));
    EXPECT_EQ(atTheBound, "loaded");
    EXPECT_EQ(pastTheBound, "Invalid file format");
}

// Indented lines deeper than the reader's bound keep its indent: the text of a chain grows in
// proportion to its length, not with its square.
TEST(ScriptXml, IndentStopsGrowingAtTheReadersBound) {
    constexpr int kLevels = 1500;
    TfsXMLDocument doc;
    TfsXMLItem* item = doc.Root();
    for (int i = 0; i < kLevels; ++i)
        item = item->Add();
    doc.SetAutoIndent(true);
    std::size_t expected = 23;
    for (int depth = 0; depth <= kLevels; ++depth) {
        const std::size_t pad = std::size_t(std::min(depth, 1000)) * 2;
        expected += depth < kLevels ? (pad + 4) + (pad + 5) : pad + 5;
    }
    EXPECT_EQ(test::SaveXml(doc).size(), expected);
}

} // namespace
} // namespace vgl
