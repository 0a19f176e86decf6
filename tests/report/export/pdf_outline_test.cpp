// The PDF export's document outline and link annotations: a report's prepared pages filled with
// outline entries and anchors directly, exported page by page; the documents are read back with
// qpdf (structure and JSON) and pdfinfo.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/initialization.h"
#include "report/foundation/xml_item.h"
#include "report/model/hyperlink.h"
#include "report/model/outline.h"
#include "report/model/page_base.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_road.h"
#include "tests/support/shell.h"

using namespace vgl;

namespace {

// Prepared pages are 400 pixels high and 300 points high, so a top of t pixels is read back as y =
// 300 - 0.75 t. For example, top 100 gives y225.
constexpr long double PageHeightPx = 400; // 300 points

// Copies the stream's bytes into a string of GetSize() bytes, so embedded zero bytes are kept.
std::string DocumentText(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), std::size_t(s.GetSize()));
}

/// Runs `command` with the document's path appended (after `args`), both outputs merged.
std::string Tool(const std::string& document, const std::string& command, const std::string& after = "") {
    // The process id and a random number keep concurrent test runs from writing to the same
    // temporary file.
    const std::string path =
        "/tmp/vgl_pdf_outline_" + std::to_string(getpid()) + "_" + std::to_string(std::rand()) + ".pdf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(document.data(), 1, document.size(), f);
    std::fclose(f);
    // The command is followed by the quoted path and then `after`, which lets a pipe into python3
    // read the tool's output. Stderr is merged so that warnings show up in the text being checked.
    const std::string out = test::Shell(command + " '" + path + "'" + after + " 2>&1");
    std::remove(path.c_str());
    return out;
}

/// `script` saved for python3; returns its path.
std::string Python(const char* script, const char* name) {
    // The name is fixed for each script rather than random, and callers remove the file once the
    // tool has run.
    const std::string path = "/tmp/vgl_pdf_outline_" + std::to_string(getpid()) + "_" + name + ".py";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(script, f);
    std::fclose(f);
    return path;
}

// An empty password adds no option, so unencrypted documents are opened without one.
std::string PasswordOption(const std::string& password) {
    return password.empty() ? "" : " --password=" + password;
}

// Passing requires both qpdf's no-errors message and the absence of any WARNING in the merged
// output.
void ExpectQpdfClean(const std::string& doc, const std::string& password) {
    const std::string check = Tool(doc, "qpdf --check" + PasswordOption(password));
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

/// The outline as qpdf reads it, one line per entry in pre-order: an indent of one blank per
/// level, the title, " p" + the one-based destination page ("-" for none) and " y" + its top.
std::string OutlineOf(const std::string& doc, const std::string& password) {
    // dest[3] is the top of an explicit /XYZ destination array [page /XYZ left top zoom]. Entries
    // without a destination page print "-" instead.
    const char* flatten = R"(import json, sys
d = json.load(sys.stdin)
def walk(items, depth):
    for i in items:
        dest = i.get('dest')
        page = i.get('destpageposfrom1')
        y = dest[3] if isinstance(dest, list) and len(dest) > 3 else '-'
        print(' ' * depth + i['title'] + ' p' + (str(page) if page else '-') + ' y' + str(y))
        walk(i.get('kids', []), depth + 1)
walk(d.get('outlines', []), 0))";
    const std::string script = Python(flatten, "outline");
    const std::string out =
        Tool(doc, "qpdf --json --json-key=outlines" + PasswordOption(password), " | python3 '" + script + "'");
    std::remove(script.c_str());
    return out;
}

/// The link annotations of the first page as qpdf reads them, one line each: "uri <address>",
/// "goto p<one-based page> y<top>" or "goto none" for a link without a destination.
std::string LinksOf(const std::string& doc, const std::string& password) {
    // The objects sit in the second element of the 'qpdf' list. text() turns hex-byte strings into
    // Latin-1 text and otherwise drops the two-character prefix. A /Dest page reference is turned
    // into a one-based page number by its position in the page list.
    const char* list = R"(import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
pages = [p['object'] for p in d['pages']]
def val(ref):
    return objs['obj:' + ref]['value']
def text(s):
    return bytes.fromhex(s[2:]).decode('latin-1') if s.startswith('b:') else s[2:]
for ref in val(pages[0]).get('/Annots', []):
    a = val(ref)
    if '/A' in a:
        print('uri ' + text(a['/A']['/URI']))
    elif '/Dest' in a:
        print('goto p%d y%s' % (pages.index(a['/Dest'][0]) + 1, a['/Dest'][3]))
    else:
        print('goto none'))";
    const std::string script = Python(list, "links");
    // --json-stream-data=none keeps stream contents out of the JSON, since only dictionaries are
    // read.
    const std::string out =
        Tool(doc, "qpdf --json --json-stream-data=none" + PasswordOption(password), " | python3 '" + script + "'");
    std::remove(script.c_str());
    return out;
}

class PdfLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::InitializeReportRoad(); }

    void SetUp() override {
        // The process time zone is fixed before every export, alongside the fixed clock and GUID
        // text below, so that documents come out the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        Report = std::make_unique<TfrxReport>(nullptr);
        // The helpers below add entries to the outline and anchor tree of these preview pages. The
        // ASSERT ends the test early if the report's pages are of another class.
        Pages = dynamic_cast<TfrxPreviewPages*>(Report->PreviewPages());
        ASSERT_NE(Pages, nullptr);
        Pdf = std::make_unique<TfrxPDFExport>(TfrxNoRegister{});
        Pdf->SetReport(Report.get());
        Pdf->Clock = [] { return EncodeDateTime(2026, 1, 15, 10, 20, 30, 0); };
        Pdf->NewGUIDText = [] { return String(u"{00000000-0000-0000-0000-000000000000}"); };
        // Without compression, page-mode and outline keys can be found in the document text with
        // plain string searches.
        Pdf->SetCompressed(false);
    }
    void TearDown() override {
        // The export is freed first because SetReport handed it a pointer to the report.
        Pdf.reset();
        Report.reset();
    }

    /// An entry under `parent` (the outline's root for none).
    TfrxXMLItem* Entry(TfrxXMLItem* parent, const String& text, int page, int top) {
        // The cast is to a reference, so an outline of another class throws instead of producing a
        // null root.
        if (!parent)
            parent = dynamic_cast<TfrxOutline&>(*Pages->Outline()).Root();
        // page is the zero-based prepared page and top is in pixels. For example, page 1, top 40
        // is read back as p2 y270.
        TfrxXMLItem* item = parent->Add(u"item");
        item->SetProp(u"text", text);
        item->SetProp(u"page", IntToStr(page));
        item->SetProp(u"top", IntToStr(top));
        return item;
    }

    void Anchor(const String& text, int page, int top) {
        // Anchors are only written into the anchor tree here; they are found by their text when a
        // link names them.
        TfrxXMLItem* item = Pages->FindAnchorRoot()->Add(u"item");
        item->SetProp(u"text", text);
        item->SetProp(u"page", IntToStr(page));
        item->SetProp(u"top", IntToStr(top));
    }

    /// Exports three prepared pages of 400 pixels' height the way the export road does (only
    /// those PageNumbers names); `view` goes onto the first page.
    std::string Export(const std::string& pageNumbers = "", TfrxView* view = nullptr) {
        // The narrow string is widened character by character, which is enough for digit lists
        // such as "1,3".
        Pdf->SetPageNumbers(String(pageNumbers.begin(), pageNumbers.end()));
        TMemoryStream stream;
        Pdf->SetStream(&stream);
        EXPECT_TRUE(Pdf->DoStart());
        for (int i = 0; i < 3; ++i) {
            // Page i is skipped unless its one-based digit appears in the list. This substring
            // test only works because there are at most three pages.
            if (!pageNumbers.empty() && pageNumbers.find(char('1' + i)) == std::string::npos)
                continue;
            TfrxPage page(nullptr);
            page.SetBounds(0, 0, 300, PageHeightPx);
            // Skipped pages keep their prepared index, so StartPage and FinishPage see 0 and 2 for
            // "1,3". The export has to map index 2 to the document's second page.
            Pdf->StartPage(&page, i);
            if (view && i == 0)
                Pdf->ExportObject(view);
            Pdf->FinishPage(&page, i);
        }
        // The stream is detached after DoFinish because it is a local variable that goes away on
        // return.
        Pdf->DoFinish();
        Pdf->SetStream(nullptr);
        return DocumentText(stream);
    }

    std::unique_ptr<TfrxReport> Report;
    TfrxPreviewPages* Pages = nullptr;
    std::unique_ptr<TfrxPDFExport> Pdf;
};

// ---- Outline ---------------------------------------------------------------------------------------

struct OutlineCase {
    const char* Name;
    const char* PageNumbers;
    const char* Password;
    /// An object numbered after the outline was built and before it was written.
    bool ObjectInBetween;
    const char* Expected;
};

// Tops follow 300 - 0.75 t. Tops 100, 40, 10 and 200 give 225, 270, 292 (from 292.5) and 150.
// Entries with no top give y300.
constexpr const char* WholeOutline = "Intro p1 y300\n"
                                     " Ελληνικά p1 y225\n"
                                     " 中文 p2 y270\n"
                                     "  Deep p3 y300\n"
                                     "On two p2 y292\n"
                                     " child of two p3 y285\n"
                                     "Last p3 y150\n";

// Each case runs on the PdfLinks fixture, so outline entries are built with the same helpers.
class PdfOutline : public PdfLinks, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(PdfOutline, ReadsBackAsBuilt) {
    const OutlineCase& c = GetParam();
    TfrxXMLItem* intro = Entry(nullptr, u"Intro", 0, 0);
    Entry(intro, u"Ελληνικά", 0, 100);
    Entry(Entry(intro, u"中文", 1, 40), u"Deep", 2, 0);
    Entry(Entry(nullptr, u"On two", 1, 10), u"child of two", 2, 20);
    Entry(nullptr, u"Last", 2, 200);
    Pdf->SetOutline(true);
    Pdf->SetUserPassword(c.Password);
    if (c.ObjectInBetween)
        Pdf->OnOutlineBuilt = [](TPDFObjectsHelper& helper) {
            // Takes the next object number and writes a null object under it. Objects the outline
            // writes afterwards must therefore not count on consecutive numbers, and qpdf's check
            // catches a wrong cross-reference table.
            const int n = helper.UpdateXRef();
            PutRawLine(*helper.FpdfStream, ObjectLine(n));
            PutRawLine(*helper.FpdfStream, "null");
            PutRawLine(*helper.FpdfStream, "endobj");
        };
    // The export runs only after the outline and hook are set, because the outline is read from
    // the preview pages during export.
    const std::string doc = Export(c.PageNumbers);
    ExpectQpdfClean(doc, c.Password);
    EXPECT_EQ(OutlineOf(doc, c.Password), c.Expected);
    // The page mode is checked in every case, whatever entries survive.
    EXPECT_NE(doc.find("/PageMode /UseOutlines"), std::string::npos);
}

// With pages 1 and 3, entries pointing at prepared page 1 are dropped with their subtrees: 中文 and
// On two, which takes Deep and child of two with them. Last moves from prepared index 2 to
// document page 2.
INSTANTIATE_TEST_SUITE_P(Cases, PdfOutline,
                         ::testing::Values(OutlineCase{"AllPages", "", "", false, WholeOutline},
                                           OutlineCase{"PagesOneAndThree", "1,3", "", false,
                                                       "Intro p1 y300\n"
                                                       " Ελληνικά p1 y225\n"
                                                       "Last p2 y150\n"},
                                           OutlineCase{"Encrypted", "", "secret", false, WholeOutline},
                                           OutlineCase{"ObjectNumberedInBetween", "", "", true, WholeOutline}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PdfLinks, EmptyOutlineKeepsThePageModeOnly) {
    Pdf->SetOutline(true);
    const std::string doc = Export();
    ExpectQpdfClean(doc, "");
    // An outline switched on but empty writes no /Outlines entry, yet still asks viewers for
    // outline mode.
    EXPECT_EQ(doc.find("/Outlines"), std::string::npos);
    EXPECT_NE(doc.find("/PageMode /UseOutlines"), std::string::npos);
}

TEST(PdfOutlineNodes, FreeingTheRootFreesDeepTreesAndLongChains) {
    // Run under the sanitizer build this shows a leak; in any build a recursive free would
    // overflow the stack on the chain.
    auto root = std::make_unique<TfrxPDFOutlineNode>();
    // A new node starts with Dest -1 and no destination page.
    EXPECT_EQ(root->Dest, -1);
    TfrxCustomOutlineNode* node = root.get();
    // First builds a chain 1000 deep, then gives its last node 100000 children. This covers both
    // depth and a long sibling list.
    for (int i = 0; i < 1000; ++i)
        node = node->AddChild(std::make_unique<TfrxPDFOutlineNode>());
    for (int i = 0; i < 100000; ++i)
        node->AddChild(std::make_unique<TfrxPDFOutlineNode>());
    EXPECT_EQ(node->Count, 100000);
    // Siblings are doubly linked: First->Next->Prev leads back to First, and Last's Parent is the
    // node they were added to.
    EXPECT_EQ(node->First->Next->Prev, node->First.get());
    EXPECT_EQ(node->Last->Parent, node);
    root.reset();
}

// ---- Links -----------------------------------------------------------------------------------------

struct LinkCase {
    const char* Name;
    /// The view's URL, used when no hyperlink value is given.
    const char* URL;
    TfrxHyperlinkKind Kind;
    const char* HyperlinkValue;
    const char* PageNumbers;
    const char* Password;
    const char* Expected;
};

class PdfLinkCases : public PdfLinks, public ::testing::WithParamInterface<LinkCase> {};

// The anchor "total" sits on prepared page 1 at top 40, so links to it read back as p2 y270.
TEST_P(PdfLinkCases, ReadBackAsMade) {
    const LinkCase& c = GetParam();
    Anchor(u"total", 1, 40);
    TfrxShapeView view(nullptr);
    // The view sits on the first page at left 10, top 20, 40 wide and 16 high, and becomes the
    // single link annotation on page 1.
    view.SetBounds(10, 20, 40, 16);
    view.SetURL(Utf8ToString(c.URL));
    view.Hyperlink()->SetKind(c.Kind);
    view.Hyperlink()->SetValue(Utf8ToString(c.HyperlinkValue));
    Pdf->SetUserPassword(c.Password);
    const std::string doc = Export(c.PageNumbers, &view);
    ExpectQpdfClean(doc, c.Password);
    EXPECT_EQ(LinksOf(doc, c.Password), c.Expected);
}

// A hyperlink value replaces the URL, as in HyperlinkURL, where "@1" is ignored. Anchor names
// match regardless of case ("TOTAL"). "@n" targets the top of page n (y300). Unknown anchors and
// other hyperlink kinds give no annotation. A link to a page left out of the export keeps its
// annotation without a destination. Non-ASCII bytes and spaces in addresses are percent-encoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfLinkCases,
    ::testing::Values(LinkCase{"AtPage", "@3", hkURL, "", "", "", "goto p3 y300\n"},
                      LinkCase{"NumberSignAnchor", "#total", hkURL, "", "", "", "goto p2 y270\n"},
                      LinkCase{"UnknownAnchor", "#nowhere", hkURL, "", "", "", ""},
                      LinkCase{"PlainAddress", "http://example.org/a", hkURL, "", "", "", "uri http://example.org/a\n"},
                      LinkCase{"AddressBeyondAscii", "http://example.org/\xC3\xA4 b", hkURL, "", "", "",
                               "uri http://example.org/%C3%A4%20b\n"},
                      LinkCase{"Backslash", "a\\b", hkURL, "", "", "", "uri a\\b\n"},
                      LinkCase{"UnbalancedBracket", "http://x/(a", hkURL, "", "", "", "uri http://x/(a\n"},
                      LinkCase{"HyperlinkURL", "@1", hkURL, "http://example.org/h", "", "",
                               "uri http://example.org/h\n"},
                      LinkCase{"HyperlinkAnchor", "", hkAnchor, "TOTAL", "", "", "goto p2 y270\n"},
                      LinkCase{"HyperlinkUnknownAnchor", "", hkAnchor, "nowhere", "", "", ""},
                      LinkCase{"HyperlinkPageNumber", "", hkPageNumber, "2", "", "", "goto p2 y300\n"},
                      LinkCase{"HyperlinkOtherKind", "http://example.org/u", hkDetailReport, "x", "", "", ""},
                      LinkCase{"PageNotExported", "@2", hkURL, "", "1,3", "", "goto none\n"},
                      LinkCase{"PageRenumbered", "@3", hkURL, "", "1,3", "", "goto p2 y300\n"},
                      LinkCase{"EncryptedAddressBeyondAscii", "http://example.org/\xC3\xA4 b", hkURL, "", "", "secret",
                               "uri http://example.org/%C3%A4%20b\n"},
                      LinkCase{"EncryptedBackslash", "a\\b", hkURL, "", "", "secret", "uri a\\b\n"},
                      LinkCase{"EncryptedGoTo", "#total", hkURL, "", "", "secret", "goto p2 y270\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PdfLinks, PdfinfoListsTheAddressesAlsoWithAPassword) {
    TfrxShapeView view(nullptr);
    view.SetBounds(10, 20, 40, 16);
    view.SetURL(u"http://example.org/ä b");
    // Each pass exports a fresh document with the export's current password. pdfinfo has to find
    // the percent-encoded address in both the plain and the encrypted document.
    for (const std::string password : {"", "secret"}) {
        Pdf->SetUserPassword(password);
        const std::string doc = Export("", &view);
        const std::string urls = Tool(doc, "pdfinfo -url" + (password.empty() ? "" : " -upw " + password));
        EXPECT_NE(urls.find("http://example.org/%C3%A4%20b"), std::string::npos) << password << urls;
    }
}

} // namespace
