/*
 * Checks the report XML document in both directions. It writes an item tree as one line or
 * indented, and it reads bytes back into items, rejecting malformed input with a single message.
 * Under partial loading, elements flagged ld="0" stay unread; LoadItem reads them later, either
 * from the loaded stream or from a temporary file that UnloadItem writes. Further tests cover
 * packed children, saving over the file the document reads from, and a run of truncated and
 * randomly mutated input. The helpers save into a memory stream and load from a string stream, so
 * every check compares raw bytes.
 */
#include "report/foundation/xml_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/rtl/streams.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

namespace fs = std::filesystem;

// The declaration the writer emits. Input without a declaration is rejected, and one with only
// version 1.0 and no encoding is read as the old ANSI format.
const std::string kHeader = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";

// Copies the stream's whole buffer from its start, whatever its current position.
std::string Bytes(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), s.GetSize());
}

std::string Save(TfrxXMLDocument& doc) {
    TMemoryStream s;
    doc.SaveToStream(s);
    return Bytes(s);
}

// The bytes of a saved sample after a load: content does not come back.
std::string WithoutContent(std::string bytes) {
    // The 10 skipped past "</Content>" is that tag's length. The element and its value are
    // replaced by the empty form a reload writes, e.g. "<Content>x</Content>" becomes
    // "<Content/>".
    const size_t from = bytes.find("<Content>"), to = bytes.find("</Content>") + 10;
    return bytes.replace(from, to - from, "<Content/>");
}

void Load(TfrxXMLDocument& doc, const std::string& bytes, bool partial = false) {
    // The document takes the stream as a unique_ptr; partial loads read unloaded elements from it
    // later, as the later tests show.
    doc.LoadFromStream(std::make_unique<TStringStream>(bytes), partial);
}

// A scratch folder removed at the end of the test.
struct TempFolder {
    fs::path Path;
    TempFolder() {
        // mkdtemp fills in the XXXXXX of this writable buffer and creates the folder.
        std::string pattern = (fs::temp_directory_path() / "xmldocXXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(Path); }
    // Builds a path inside the folder as the document's String type.
    String Name(const char* file) const { return Utf8ToString((Path / file).string()); }
};

// A document exercising every form the writer produces.
void BuildSample(TfrxXMLDocument& doc) {
    // The result has four root children in this order: page, Content, an unloadable page with a
    // nested child, and a bare unloadable element. The later tests reach them as Items(0) to
    // Items(3). Memo.Text holds quotes, an ampersand, angle brackets, CRLF, a tab and a surrogate
    // pair, all of which the writer must escape.
    TfrxXMLItem* root = doc.Root();
    root->SetName(u"TfrxReport");
    root->SetProp(u"Version", u"6.0");
    root->SetProp(u"Memo.Text", u"a\"b&c<d>\r\n\u00e9\u20ac\U0001F600 'q'\t");
    TfrxXMLItem* page = root->Add(u"TfrxReportPage");
    page->SetProp(u"Name", u"Page1");
    page->Add(u"TfrxMemoView")->SetProp(u"Left", u"10");
    page->Add(u"Empty");
    root->Add(u"Content")->SetValue(u"x < y & z\r\n");
    TfrxXMLItem* unloadable = root->Add(u"page");
    unloadable->SetUnloadable(true);
    unloadable->SetProp(u"a", u"1");
    unloadable->Add(u"b")->Add(u"c");
    root->Add(u"bare")->SetUnloadable(true);
}

// Without AutoIndent everything follows the header on one line, and an element with no children
// and no value closes itself, as c does. The golden file is read in binary so that line endings
// are compared exactly.
TEST(TfrxXMLDocument, WritesOneLineOrIndentedLines) {
    TfrxXMLDocument doc;
    TfrxXMLItem* root = doc.Root();
    root->SetName(u"a");
    root->SetText(u" x=\"1\""); // a text that already begins with a blank gets no second one
    root->Add(u"b")->Add(u"c")->SetProp(u"y", u"2");
    root->Add(u"d")->SetValue(u"v");
    EXPECT_EQ(Save(doc), kHeader + R"(<a x="1"><b><c y="2"/></b><d>v</d></a>)");

    doc.AutoIndent = true;
    std::ifstream expected(std::string(VGL_TEST_DATA_DIR) + "/indented.xml", std::ios::binary);
    std::stringstream golden;
    golden << expected.rdbuf();
    EXPECT_EQ(Save(doc), golden.str());
}

TEST(TfrxXMLDocument, WrittenDocumentsAreWellFormed) {
    // The test expects test::XmlLint to return an empty string for both forms of the sample.
    for (bool indent : {false, true}) {
        TfrxXMLDocument doc;
        BuildSample(doc);
        doc.AutoIndent = indent;
        const std::string bytes = Save(doc);
        EXPECT_EQ(test::XmlLint(bytes), "") << bytes;
    }
}

// After a whole load the unloadable flags are gone. The rewritten bytes therefore equal the
// original with the Content value dropped and every ld="0" attribute removed.
TEST(TfrxXMLDocument, RoundTripsAttributesButNotValues) {
    TfrxXMLDocument doc;
    BuildSample(doc);
    const std::string bytes = Save(doc);
    TfrxXMLDocument back;
    Load(back, bytes);
    TfrxXMLItem* root = back.Root();
    EXPECT_FALSE(back.OldVersion());
    EXPECT_EQ(root->Name(), u"TfrxReport");
    EXPECT_EQ(root->GetProp(u"Memo.Text"), u"a\"b&c<d>\r\n\u00e9\u20ac\U0001F600 'q'\t");
    ASSERT_EQ(root->Count(), 4);
    EXPECT_EQ(root->Items(0)->Items(0)->GetProp(u"Left"), u"10");
    EXPECT_EQ(root->Items(1)->Name(), u"Content");
    EXPECT_EQ(root->Items(1)->Value(), u"");      // content is written, never read back
    std::string expected = WithoutContent(bytes); // and loaded completely, nodes are ordinary nodes
    // Seven characters are erased each time: the blank, ld, =, and the quoted 0. The loop repeats
    // until no flag is left.
    for (size_t at; (at = expected.find(" ld=\"0\"")) != std::string::npos;)
        expected.erase(at, 7);
    EXPECT_EQ(Save(back), expected);
}

struct TFormCase {
    const char* Name;
    std::string body;
    std::string names; // names in document order, "/" closing a level
};

class TfrxXMLDocumentForm : public ::testing::TestWithParam<TFormCase> {};

// walk appends each name on entering an element and "/" on leaving it, so "<a><b/><c></c></a>"
// gives "ab/c//".
TEST_P(TfrxXMLDocumentForm, ParsesToItsTree) {
    const TFormCase& c = GetParam();
    TfrxXMLDocument doc;
    Load(doc, kHeader + c.body);
    std::string names;
    const std::function<void(TfrxXMLItem*)> walk = [&](TfrxXMLItem* item) {
        names += StringToUtf8(item->Name());
        for (int i = 0; i < item->Count(); ++i)
            walk(item->Items(i));
        names += "/";
    };
    walk(doc.Root());
    EXPECT_EQ(names, c.names) << c.body;
}

// End tags match their start tags regardless of case, and text before the first element or after
// the root is ignored. In CommentWithThreeDashes, "--->" does not end the comment; it runs to the
// later "-->", so b is skipped.
const TFormCase kFormCases[] = {
    {"EmptyElement", "<a/>", "a/"},
    {"BlankBeforeTheSlash", "<a />", "a/"},
    {"Attribute", R"(<a x="1"/>)", "a/"},
    {"EndTagInOtherCase", R"(<a x="1"></A>)", "a/"},
    {"BlanksAfterTheSlash", R"(<a x="1"/   >)", "a/"}, // blanks after "/" still close the element
    {"ByteOrderMarkJunkAndTrailingText", "\xEF\xBB\xBFjunk\r\n<a><b/><c></c></a>trailing <x>", "ab/c//"},
    {"Comments", "<!-- c --><a><!-- <b/> --><c/></a>", "ac//"},
    {"CommentWithThreeDashes", "<a><!-- c ---> <b/> still comment --><d/></a>", "ad//"},
};
INSTANTIATE_TEST_SUITE_P(Rows, TfrxXMLDocumentForm, ::testing::ValuesIn(kFormCases), test::RowName());

struct TMalformedCase {
    const char* Name;
    std::string Bytes;
};

class XMLDocumentMalformed : public ::testing::TestWithParam<TMalformedCase> {};

// Every rejected input must surface as TfrxInvalidXMLException with this one message; loading
// without a throw fails the row.
TEST_P(XMLDocumentMalformed, IsRejected) {
    const std::string& body = GetParam().Bytes;
    TfrxXMLDocument doc;
    try {
        Load(doc, body);
        ADD_FAILURE() << "accepted: " << body.substr(0, 80);
    } catch (const TfrxInvalidXMLException& e) {
        EXPECT_EQ(e.Message(), u"Invalid file format");
    }
}

// Each row must throw. The rows with a slash before the ld flag are close relatives of
// XMLDocumentSavedTree's bodies, which are accepted.
const TMalformedCase kMalformed[] = {
    {"NoHeader", "<a/>"},
    {"Empty", ""},
    {"ClosingTagDoesNotMatch", kHeader + "<a><b></a>"},
    {"CutBeforeTheClosingTags", kHeader + "<a><b></b>"},
    {"CutAfterAnEmptyElement", kHeader + "<a><b/>"},
    {"EndsInsideATag", kHeader + "<a x=\"1\""},
    {"OpeningInsideATag", kHeader + "<a <b/>></a>"},
    {"CommentNeverClosed", kHeader + "<a><!-- never closed"},
    {"ClosingTagWhereTheRootStarts", kHeader + "</a>"},
    {"EmptyTagEndsNoList", kHeader + "<a><></a>"},
    {"SlashBeforeTheUnloadFlag", kHeader + "<a x/ ld=\"0\"><b/></a>"}, // of an open element
    {"SlashBeforeTheUnloadFlagAndBlanks", kHeader + "<a x/  ld=\"0\"  ></a>"},
    {"SlashBeforeASecondUnloadFlag", kHeader + "<a ld=\"0\"/ ld=\"0\"><b/></a>"}, // read back as "<a /"
    {"EmptyRootWithASlashLeftInItsText", kHeader + "<a x//>"},                    // written with children: "<a x/>"
    {"EmptyRootWithASlashLeftInItsName", kHeader + "<a//>"},
    {"EmptyRootWithASlashBeforeItsUnloadFlag", kHeader + "<a x/ ld=\"0\" />"},
    {"ManyOpenings", kHeader + std::string(3000, '<')},
};
INSTANTIATE_TEST_SUITE_P(Documents, XMLDocumentMalformed, ::testing::ValuesIn(kMalformed), test::RowName());

struct TSavedTreeCase {
    const char* Name;
    const char* Body;
};

class XMLDocumentSavedTree : public ::testing::TestWithParam<TSavedTreeCase> {};

TEST_P(XMLDocumentSavedTree, LoadsAsTheSameTree) {
    // Each body is loaded and saved, and the saved bytes are loaded and saved again; the two saves
    // must match in both whole and partial mode. So whatever the parser keeps of blanks and stray
    // slashes must be written in a form it reads back identically.
    const std::string body = GetParam().Body;
    for (bool partial : {false, true}) {
        TfrxXMLDocument doc;
        Load(doc, kHeader + body, partial);
        const std::string saved = Save(doc);
        TfrxXMLDocument again;
        ASSERT_NO_THROW(Load(again, saved, partial)) << "saved as " << saved;
        EXPECT_EQ(Save(again), saved) << (partial ? "partial load" : "whole load");
    }
}

const TSavedTreeCase kSavedTrees[] = {
    {"BlanksLeftWhereTheFlagWas", R"(<r><p a="1"  ld="0"><b/></p><q ld="0" x/></r>)"},
    {"SlashInsideAnElementsText", R"(<r><p a/ b><c/></p><q a/ /><s a  /></r>)"},
    {"OtherBlanksAreText", "<r a\t/\n><c/></r>"},
    {"BlanksBeforeTheEnd", R"(<r><p a="1"  ><c/></p></r>)"},
};
INSTANTIATE_TEST_SUITE_P(Bodies, XMLDocumentSavedTree, ::testing::ValuesIn(kSavedTrees), test::RowName());

struct TUnloadFlagCase {
    const char* Name;
    std::string Element;  // an element under the root
    const char16_t* Text; // its text once the flag, if any, is taken out
    bool Flagged;
};

class XMLDocumentUnloadFlag : public ::testing::TestWithParam<TUnloadFlagCase> {};

TEST_P(XMLDocumentUnloadFlag, IsAWordInEitherCase) {
    const TUnloadFlagCase& c = GetParam();
    TfrxXMLDocument doc;
    // Partial mode, where the flag is taken out of the element's text. Each element except the
    // last-closing one has a child, so a flagged element stays unloaded.
    Load(doc, kHeader + "<r>" + c.Element + "</r>", true);
    TfrxXMLItem* item = doc.Root()->Items(0);
    EXPECT_EQ(item->Text(), c.Text);
    EXPECT_EQ(item->Unloadable(), c.Flagged);
    EXPECT_EQ(item->Loaded(), !c.Flagged);
}

// The flag matches in any letter case, but only as the whole word ld with value "0". Only the
// first flag is removed, so TheFirstOfTwo keeps its second one as text. "old" and ld="1" stay as
// text and leave the element loaded.
const TUnloadFlagCase kUnloadFlags[] = {
    {"AfterAnAttribute", R"(<p a="1" ld="0"><b/></p>)", u"a=\"1\"", true},
    {"InCapitals", R"(<p a="1" LD="0"><b/></p>)", u"a=\"1\"", true},
    {"Alone", R"(<p Ld="0"><b/></p>)", u"", true},
    {"TheFirstOfTwo", R"(<p x="2" ld="0" y="3" ld="0"><b/></p>)", u"x=\"2\" y=\"3\" ld=\"0\"", true},
    {"EndOfALongerName", R"(<p old="0"><b/></p>)", u"old=\"0\"", false},
    {"OtherValue", R"(<p a="1" ld="1"><b/></p>)", u"a=\"1\" ld=\"1\"", false},
};
INSTANTIATE_TEST_SUITE_P(Elements, XMLDocumentUnloadFlag, ::testing::ValuesIn(kUnloadFlags), test::RowName());

// A tag of megabytes is converted while it is read, in pieces: characters of several bytes and
// invalid bytes at every place of a piece's end, and blanks before '>' reaching back into the
// converted part, read as the whole text would.
TEST(TfrxXMLDocument, ReadsALongTagAsAWholeOne) {
    std::string text = "t=\"";
    const std::string units[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\x80", "\xE2\x82", " "};
    // Appends units chosen by (i * 7 + i / 5) mod 8 until 3 MiB. For example i = 0, 1, 2 give "a",
    // " " and the cut "\xE2\x82", so multi-byte, invalid and truncated sequences land at shifting
    // offsets. The expected text is Utf8ToString of the same bytes, so invalid bytes must decode
    // exactly as that function decodes them.
    for (std::size_t i = 0; text.size() < (std::size_t(3) << 20); ++i)
        text += units[(i * 7 + i / 5) % std::size(units)];
    text += "\"";
    TfrxXMLDocument doc;
    Load(doc, kHeader + "<a " + text + "/>");
    EXPECT_EQ(doc.Root()->Text(), Utf8ToString(text));

    // 5 << 19 is 2.5 MiB of blanks before '>'. They must be stripped from the text even where they
    // reach back into the part already converted.
    const std::string blanks(std::size_t(5) << 19, ' ');
    Load(doc, kHeader + "<r a=\"1\"" + blanks + "><c/></r>");
    EXPECT_EQ(doc.Root()->Text(), u"a=\"1\"");
    EXPECT_EQ(doc.Root()->Count(), 1);

    std::string ansi = "t=\"";
    // i % 0x7F is 0 to 126, so the bytes cycle through 0x80 to 0xFE, none of them ASCII.
    for (std::size_t i = 0; ansi.size() < (std::size_t(3) << 20); ++i)
        ansi += char(0x80 + i % 0x7F);
    ansi += "\"";
    // A declaration with no encoding selects the old format, decoded with AnsiToString.
    Load(doc, "<?xml version=\"1.0\"?><a " + ansi + "/>");
    ASSERT_TRUE(doc.OldVersion());
    EXPECT_EQ(doc.Root()->Text(), AnsiToString(ansi));
}

TEST(TfrxXMLDocument, RejectsNestingDeeperThanTheLimit) {
    std::string deep = kHeader;
    // The nesting goes far past the limit, and the load must throw TfrxInvalidXMLException.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    TfrxXMLDocument doc;
    EXPECT_THROW(Load(doc, deep), TfrxInvalidXMLException);
}

TEST(TfrxXMLDocument, ReadsTheOldFormatInTheAnsiCodePage) {
    TfrxXMLDocument doc;
    // The old format decodes bytes in the ANSI code page, so each of the two bytes becomes one
    // character.
    Load(doc, "<?xml version=\"1.0\"?><a t=\"\xE9\x80\"/>");
    EXPECT_TRUE(doc.OldVersion());
    EXPECT_EQ(doc.Root()->GetProp(u"t"), u"\u00e9\u20ac");
    // Version 1.1 with utf-8 named reads as the current format, so the two bytes form one
    // character.
    Load(doc, "<?xml version=\"1.1\" encoding=\"utf-8\"?><a t=\"\xC3\xA9\"/>");
    EXPECT_FALSE(doc.OldVersion());
    EXPECT_EQ(doc.Root()->GetProp(u"t"), u"\u00e9");
}

TEST(TfrxXMLDocument, LeavesTheStreamAfterTheRootElement) {
    TStringStream s(kHeader + "<a><b/></a><next/>");
    TfrxXMLDocument doc;
    doc.LoadFromStream(s);
    // "<a><b/></a>" is 11 bytes, so reading stops right after the root's end tag and leaves
    // "<next/>" unread.
    EXPECT_EQ(s.GetPosition(), std::int64_t(kHeader.size() + 11));
}

TEST(TfrxXMLDocument, UnloadableNodesLoadPartially) {
    TfrxXMLDocument doc;
    BuildSample(doc);
    const std::string bytes = Save(doc);
    // The writer marks each unloadable element with ld="0", and an empty one still closes itself.
    EXPECT_NE(bytes.find(R"(<page a="1" ld="0"><b><c/></b></page>)"), std::string::npos);
    EXPECT_NE(bytes.find(R"(<bare ld="0"/>)"), std::string::npos);

    TfrxXMLDocument whole;
    Load(whole, bytes);
    // Items(2) is the unloadable page and Items(3) the bare element. A whole load reads them
    // completely and clears Unloadable.
    TfrxXMLItem* page = whole.Root()->Items(2);
    EXPECT_TRUE(page->Loaded());
    EXPECT_FALSE(page->Unloadable());
    EXPECT_EQ(page->Text(), u"a=\"1\"");
    EXPECT_EQ(page->Count(), 1);
    EXPECT_EQ(whole.Root()->Items(3)->Text(), u"");

    TfrxXMLDocument partial;
    Load(partial, bytes, true);
    page = partial.Root()->Items(2);
    EXPECT_FALSE(page->Loaded());
    EXPECT_TRUE(page->Unloadable());
    EXPECT_EQ(page->Text(), u"a=\"1\"");
    EXPECT_EQ(page->Count(), 0);
    EXPECT_EQ(partial.Root()->Items(3)->Text(), u"");
    // With nothing inside, an element holds nothing to read later: it is loaded, as after a whole
    // load, and may still be unloaded.
    EXPECT_TRUE(partial.Root()->Items(3)->Loaded());
    EXPECT_TRUE(partial.Root()->Items(3)->Unloadable());
    // Save reads the unloaded page back from the stream only for writing; its Count stays 0
    // afterwards.
    EXPECT_EQ(Save(partial), WithoutContent(bytes)); // unloaded subtrees are read back for writing
    EXPECT_EQ(page->Count(), 0);

    page->SetProp(u"a", u"2"); // survives the reload
    // LoadItem adds the stored children but keeps the attributes set while the element was
    // unloaded.
    partial.LoadItem(*page);
    EXPECT_TRUE(page->Loaded());
    EXPECT_EQ(page->GetProp(u"a"), u"2");
    ASSERT_EQ(page->Count(), 1);
    EXPECT_EQ(page->Items(0)->Items(0)->Name(), u"c");
}

TEST(TfrxXMLDocument, UnloadsToATemporaryFileAndBack) {
    TempFolder folder;
    TfrxXMLDocument doc;
    doc.TempDir = Utf8ToString(folder.Path.string());
    BuildSample(doc);
    const std::string before = Save(doc);
    TfrxXMLItem* page = doc.Root()->Items(2);
    // UnloadItem writes the subtree to a temporary file in TempDir whose name starts with "fr".
    // Saving while unloaded still gives the bytes from before, and Clear deletes the file.
    doc.UnloadItem(*page);
    EXPECT_FALSE(page->Loaded());
    EXPECT_EQ(page->Count(), 0);
    const fs::path temp = StringToUtf8(doc.TempFile());
    EXPECT_EQ(temp.parent_path(), folder.Path);
    EXPECT_EQ(temp.filename().string().substr(0, 2), "fr");
    EXPECT_EQ(Save(doc), before);
    doc.LoadItem(*page);
    EXPECT_TRUE(page->Loaded());
    EXPECT_EQ(page->Items(0)->Name(), u"b");
    doc.Clear();
    EXPECT_FALSE(fs::exists(temp));
}

// A subtree held as packed records writes (in one line and indented), unloads, loads and
// unpacks to the bytes and the tree of the same subtree held as items.
TEST(TfrxXMLDocument, PackedChildrenWriteAsTheirItems) {
    for (bool indent : {false, true}) {
        TfrxXMLDocument items, packed;
        BuildSample(items);
        BuildSample(packed);
        items.AutoIndent = packed.AutoIndent = indent;
        TfrxXMLItem* page = packed.Root()->Items(0);
        page->Add(u"TfrxBand")->SetText(u"t=\"5\"");
        page->Items(2)->Add(u"m1")->SetText(u"u=\"a&#38;b \u00e9\U0001F600\"");
        page->Items(2)->Add(u"m2");
        page->Add(u"last")->SetProp(u"x", u"1");
        TfrxXMLItem* itemsPage = items.Root()->Items(0);
        itemsPage->Add(u"TfrxBand")->SetText(u"t=\"5\"");
        itemsPage->Items(2)->Add(u"m1")->SetText(u"u=\"a&#38;b \u00e9\U0001F600\"");
        itemsPage->Items(2)->Add(u"m2");
        itemsPage->Add(u"last")->SetProp(u"x", u"1");
        // Pack keeps Count at 4 (TfrxMemoView, Empty, TfrxBand, last). The six records are these
        // four plus m1 and m2 nested under TfrxBand, which is why ChildRecord(2) is TfrxBand.
        ASSERT_TRUE(page->Pack());
        ASSERT_TRUE(page->IsPacked());
        EXPECT_EQ(page->Count(), 4);
        EXPECT_EQ(page->ChildRecord(2).Name, u"TfrxBand");
        EXPECT_EQ(page->PackedRecords().size(), 6u);
        const std::string expected = Save(items);
        EXPECT_EQ(Save(packed), expected) << "indent " << indent;
        EXPECT_TRUE(page->IsPacked()) << "writing keeps the records";

        // The unloadable node of the sample, packed, goes to the temporary file and comes back.
        TfrxXMLItem* unloadable = packed.Root()->Items(2);
        // Packed before unloading, so the records rather than items go to the temporary file.
        ASSERT_TRUE(unloadable->Pack());
        packed.UnloadItem(*unloadable);
        EXPECT_EQ(Save(packed), expected);
        packed.LoadItem(*unloadable);
        EXPECT_EQ(unloadable->Items(0)->Items(0)->Name(), u"c");

        page->Unpack();
        EXPECT_FALSE(page->IsPacked());
        // GetProp decodes the character reference &#38; in the stored text to "&".
        EXPECT_EQ(page->Items(2)->Items(0)->GetProp(u"u"), u"a&b \u00e9\U0001F600");
        EXPECT_EQ(Save(packed), expected);
    }
}

// A node read back and unloaded again unchanged is not written to the temporary file a second
// time; a Modified one is, with its change.
TEST(TfrxXMLDocument, AnUnchangedNodeIsNotWrittenAgain) {
    TempFolder folder;
    TfrxXMLDocument doc;
    doc.TempDir = Utf8ToString(folder.Path.string());
    BuildSample(doc);
    TfrxXMLItem* page = doc.Root()->Items(2);
    doc.UnloadUnchangedItem(*page); // never read back: written
    // The first unload always writes, because the subtree has never been written.
    const auto size = fs::file_size(StringToUtf8(doc.TempFile()));
    EXPECT_GT(size, 0u);
    const std::string before = Save(doc);
    for (int i = 0; i < 3; ++i) {
        doc.LoadItem(*page);
        EXPECT_FALSE(page->Modified());
        doc.UnloadUnchangedItem(*page);
        EXPECT_FALSE(page->Loaded());
    }
    // Three load and unload rounds without Modified leave the file at the same size.
    EXPECT_EQ(fs::file_size(StringToUtf8(doc.TempFile())), size);
    EXPECT_EQ(Save(doc), before);
    doc.LoadItem(*page);
    page->Items(0)->SetProp(u"changed", u"1");
    page->SetModified(true);
    doc.UnloadUnchangedItem(*page);
    // With Modified set, the unload writes again and the file grows.
    EXPECT_GT(fs::file_size(StringToUtf8(doc.TempFile())), size);
    doc.LoadItem(*page);
    EXPECT_EQ(page->Items(0)->GetProp(u"changed"), u"1");
}

TEST(TfrxXMLDocument, UnloadingAfterAPartialLoadKeepsEarlierNodesReadable) {
    TfrxXMLDocument source;
    TfrxXMLItem* root = source.Root();
    root->SetName(u"pages");
    for (int i = 0; i < 2; ++i) {
        TfrxXMLItem* p = root->Add(u"page");
        p->SetUnloadable(true);
        p->Add(u"view")->SetProp(u"n", i ? u"second" : u"first");
    }
    TfrxXMLDocument doc;
    // A partial load leaves both pages unread, each pointing into the loaded stream.
    Load(doc, Save(source), true);
    TfrxXMLItem* first = doc.Root()->Items(0);
    TfrxXMLItem* second = doc.Root()->Items(1);
    doc.LoadItem(*second);
    doc.UnloadItem(*second); // creates the temporary file; `first` still points into the loaded stream
    doc.LoadItem(*first);
    doc.LoadItem(*second);
    EXPECT_EQ(first->Items(0)->GetProp(u"n"), u"first");
    EXPECT_EQ(second->Items(0)->GetProp(u"n"), u"second");
}

TEST(TfrxXMLDocument, ClearingALoadedNodeUnloadsItToItsSource) {
    TfrxXMLDocument doc;
    BuildSample(doc);
    const std::string bytes = Save(doc);
    for (bool withTempFile : {false, true}) {
        TfrxXMLDocument partial;
        Load(partial, bytes, true);
        TfrxXMLItem* page = partial.Root()->Items(2);
        partial.LoadItem(*page);
        // The temporary file created here must not become the place the page is reread from.
        if (withTempFile) { // a temporary file must not stand in for the node's own source
            TfrxXMLItem* other = partial.Root()->Add(u"other");
            other->SetUnloadable(true);
            other->Add(u"z");
            partial.UnloadItem(*other);
        }
        // Clear on a loaded element of a partial document makes it unloaded again. It points back
        // into the loaded stream, so Save still writes the original subtree and LoadItem restores
        // it.
        page->Clear();
        EXPECT_FALSE(page->Loaded());
        EXPECT_NE(Save(partial).find(R"(<page a="1" ld="0"><b><c/></b></page>)"), std::string::npos) << withTempFile;
        partial.LoadItem(*page);
        ASSERT_EQ(page->Count(), 1) << withTempFile;
        EXPECT_EQ(page->Items(0)->Items(0)->Name(), u"c");
    }
}

TEST(TfrxXMLDocument, RefusedLoadKeepsTheStreamsOfUnloadedNodes) {
    TfrxXMLDocument doc;
    BuildSample(doc);
    TfrxXMLDocument partial;
    Load(partial, Save(doc), true);
    // A null stream is refused with EArgumentException. The earlier stream stays, so the unloaded
    // page still loads from it.
    EXPECT_THROW(partial.LoadFromStream(nullptr, true), EArgumentException);
    TfrxXMLItem* page = partial.Root()->Items(2);
    partial.LoadItem(*page);
    ASSERT_EQ(page->Count(), 1);
    EXPECT_EQ(page->Items(0)->Name(), u"b");
}

TEST(TfrxXMLDocument, SaveToFileReplacesTheFileAndReloadsIt) {
    TempFolder folder;
    const String name = folder.Name("report.xml");
    TfrxXMLDocument doc;
    BuildSample(doc);
    // The second save writes over the file the first save left the document reading from. It must
    // leave no ".tmp" file behind and must reload with partial loading, which leaves the
    // unloadable page unread.
    doc.SaveToFile(name);
    doc.SaveToFile(name); // again, over the file the document now reads from
    EXPECT_FALSE(fs::exists(folder.Path / "report.xml.tmp"));
    EXPECT_FALSE(doc.Root()->Items(2)->Loaded()); // loaded back with partial loading
    TfrxXMLDocument check;
    check.LoadFromFile(name);
    EXPECT_EQ(Save(check), Save(doc));
}

TEST(TfrxXMLDocument, FailedSaveToFileKeepsTheOriginal) {
    TempFolder folder;
    const String name = folder.Name("target");
    // Replacing the folder fails with EFCreateError. The folder's file survives, no target.tmp
    // remains, and the tree is untouched.
    fs::create_directory(folder.Path / "target"); // a folder cannot be replaced by a file
    std::ofstream(folder.Path / "target" / "keep") << "x";
    TfrxXMLDocument doc;
    BuildSample(doc);
    EXPECT_THROW(doc.SaveToFile(name), EFCreateError);
    EXPECT_TRUE(fs::exists(folder.Path / "target" / "keep"));
    EXPECT_FALSE(fs::exists(folder.Path / "target.tmp"));
    EXPECT_EQ(doc.Root()->Count(), 4); // the document is unchanged
    // A missing parent folder also fails with EFCreateError.
    EXPECT_THROW(doc.SaveToFile(folder.Name("missing/x.xml")), EFCreateError);
}

// Truncated and mutated documents give "Invalid file format" (or a loaded tree), never a crash.
TEST(TfrxXMLDocument, SurvivesTruncatedAndMutatedInput) {
    TfrxXMLDocument doc;
    BuildSample(doc);
    doc.AutoIndent = true;
    const std::string bytes = Save(doc);
    // A fixed seed makes every mutated input reproducible between runs.
    std::mt19937 random(20240611);
    // Syntax characters, the letters and digit of the ld flag, and those of a character reference.
    // sizeof noise - 1 leaves out the terminating NUL.
    const char noise[] = "<>/!-\"= \r\nld0&#;x";
    // Each input is loaded in both modes, and every item is loaded so that deferred reads run too;
    // then the tree is saved. Only TfrxInvalidXMLException is caught, so any other exception fails
    // the test.
    auto feed = [](const std::string& input) {
        for (bool partial : {false, true}) {
            TfrxXMLDocument d;
            try {
                Load(d, input, partial);
                std::function<void(TfrxXMLItem*)> visit = [&](TfrxXMLItem* item) {
                    d.LoadItem(*item);
                    for (int i = 0; i < item->Count(); ++i)
                        visit(item->Items(i));
                };
                visit(d.Root());
                Save(d);
            } catch (const TfrxInvalidXMLException& e) {
                ASSERT_EQ(e.Message(), u"Invalid file format");
            }
        }
    };
    // Every prefix of the indented sample, from empty to one byte short.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        feed(bytes.substr(0, cut));
    for (int round = 0; round < 3000; ++round) {
        std::string m = bytes;
        // One to four edits per round. Each edit replaces a byte, deletes up to 8, or inserts a
        // noise character. An emptied string gets a '<', so random() % m.size() never divides by
        // zero.
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % m.size();
            switch (random() % 3) {
            case 0:
                m[at] = noise[random() % (sizeof noise - 1)];
                break;
            case 1:
                m.erase(at, 1 + random() % 8);
                break;
            default:
                m.insert(at, 1, noise[random() % (sizeof noise - 1)]);
            }
            if (m.empty())
                m.push_back('<');
        }
        feed(m);
    }
}

} // namespace
} // namespace vgl
