// PDF/A documents of the PDF export: the six standards read back with poppler, qpdf, xmllint and
// LittleCMS (metadata packet, catalog entries, output intent and its profile, fonts, no
// encryption, no transparency under PDF/A-1), embedded files with their name tree, and the rules
// on what a standard admits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_pdfa.h"
#include "report/model/memo_view.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/shape_view.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::ExpectQpdfClean;
using vgl::test::PdfTool;

namespace {

// The title holds &, <, > and double quotes, so it must be escaped in the metadata packet yet read
// back by poppler and xmllint as exactly this text.
constexpr const char16_t* SpecialTitle = u"Bills & <Co> \"Ltd\"";
// The same title as UTF-8 bytes, the form the tools print and XmlLintXPathEach returns, so it can
// be compared with their output directly.
constexpr const char* SpecialTitleUtf8 = "Bills & <Co> \"Ltd\"";

/// A stream holding the bytes.
std::unique_ptr<TStream> Bytes(const std::string& bytes) {
    // The string's size, not a terminator, decides how much is written, so a NUL or a CRLF in the
    // bytes goes into the stream as well.
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    return stream;
}

/// The metadata packet as poppler reads it.
std::string Packet(const std::string& doc) {
    // The packet is the raw XMP text pdfinfo prints; the tests hand it to xmllint and search it as
    // plain text.
    return PdfTool(doc, "pdfinfo -meta");
}

/// The catalog's PDF/A entries as qpdf reads them, one line each: "metadata", "markinfo",
/// "intent <S>", "rolemap" (the structure tree root has one), then "profile <n>" (the object
/// number of the intent's profile).
std::string CatalogOf(const std::string& doc) {
    // The script resolves references through qpdf's version 2 object map, where "obj:N G R" keys
    // hold a plain value or a stream whose dictionary it takes instead. It prints in a fixed
    // order, so a missing entry drops its line and the test's comparison shows which one. With
    // several output intents each gets an "intent" line, but only the last one's profile number is
    // kept; split()[0] takes N from "N 0 R".
    const char* script = R"(import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
def val(ref):
    o = objs['obj:' + ref]
    return o['value'] if 'value' in o else o['stream']['dict']
cat = val(objs['trailer']['value']['/Root'])
if '/Metadata' in cat: print('metadata')
if '/MarkInfo' in cat: print('markinfo')
profile = None
for ref in cat.get('/OutputIntents', []):
    oi = val(ref)
    print('intent ' + oi.get('/S', '-'))
    profile = oi['/DestOutputProfile'].split()[0]
root = cat.get('/StructTreeRoot')
if root and '/RoleMap' in val(root): print('rolemap')
if profile: print('profile ' + profile))";
    // The temporary script must live until PdfTool has run, which is why it is a local of this
    // function rather than being removed right away.
    const test::TTempFile py(std::string_view(script), ".py");
    return PdfTool(doc, "qpdf --json=2 --json-key=qpdf {} | python3 " + py.Quoted());
}

/// Seconds since 1970 of a date text as `date` reads it.
std::string Epoch(const std::string& date) {
    // The -u flag and the text's own offset make date print the same number for every spelling of
    // one instant; 2>&1 puts date's error text into the result, so a text it cannot read shows up
    // in the failure message instead of an empty string.
    return test::Shell("date -u -d '" + date + "' +%s 2>&1");
}

/// The value of a pdfinfo line ("Author:   x" gives "x").
std::string InfoField(const std::string& info, const std::string& key) {
    // The leading newline lets the first line match the same "\nKey:" pattern as every later line.
    const std::string text = "\n" + info;
    // A key missing from the output gives "(no Key)", which names the field in the failure message
    // instead of throwing.
    const std::size_t at = text.find("\n" + key + ":");
    if (at == std::string::npos)
        return "(no " + key + ")";
    // The search starts at at + key.size() + 2, just past the newline, the key and the colon. With
    // "Author:   x\n" the text is "\nAuthor:   x\n", at is 0, the search starts at index 8, skips
    // the spaces to index 11, and the substring up to the next newline is "x".
    const std::size_t begin = text.find_first_not_of(' ', at + key.size() + 2);
    return text.substr(begin, text.find('\n', begin) - begin);
}

// A fixture whose export carries Info values with characters that need escaping, so every test
// reads them back through the tools.
class PdfArchive : public test::TPdfExportTest {
protected:
    // Runs once for the suite, before any of its tests.
    static void SetUpTestSuite() { RegisterLabelFonts(); }

    void SetUp() override {
        test::TPdfExportTest::SetUp();
        // East of UTC, so that a date's zone matters.
        setenv("TZ", "Europe/Berlin", 1);
        // Setting TZ alone does not update the C library's cached zone; tzset makes later local
        // time conversions use the new zone.
        tzset();
        // Each test gets a new filter with no owner. TearDown destroys it before the base
        // fixture's TearDown runs.
        Pdf = std::make_unique<TfrxPDFExport>(nullptr);
        Pdf->SetTitle(SpecialTitle);
        // Author and producer also hold & and <, which the XMP packet must escape while pdfinfo
        // shows them as given.
        Pdf->SetAuthor(u"Ann & Author");
        Pdf->SetCreator(u"Label tool");
        Pdf->SetProducer(u"Producer <1>");
        Pdf->SetKeywords(u"parcel, label");
    }
    void TearDown() override {
        Pdf.reset();
        test::TPdfExportTest::TearDown();
    }

    /// One page with a memo (a font), an editable transparent picture (an image with a soft mask
    /// where transparency is allowed) and a shape with a link.
    std::string Export() {
        // The callback receives the filter and an int it ignores, and sends each object through
        // ExportObject as the export does for report objects.
        return test::ExportPages(*Pdf, 1, 300, 200, [](TfrxPDFExport& pdf, int) {
            // The memo needs a font, so pdffonts has at least one font to check for embedding.
            TfrxMemoView memo(nullptr);
            memo.SetBounds(10, 10, 200, 20);
            memo.Font().SetName(u"Arial Narrow");
            memo.SetText(u"Archived label");
            pdf.ExportObject(&memo);

            // A red diagonal (x equal to y) on white; with the picture transparent, the white
            // pixels are what a soft mask hides where the standard allows one.
            TBitmap bitmap;
            bitmap.SetSize(4, 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    bitmap.SetPixel(x, y, x == y ? clRed : clWhite);
            TfrxPictureView picture(nullptr);
            picture.Picture()->SetGraphic(&bitmap);
            picture.SetBounds(10, 40, 40, 40);
            picture.SetTransparent(true); // white shows the page
            // The picture is editable in export, yet the standards test expects pdfinfo to find no
            // JavaScript.
            picture.SetEditable({ferAllowInExport});
            pdf.ExportObject(&picture);

            TfrxShapeView shape(nullptr);
            shape.SetBounds(100, 40, 40, 40);
            // The URL makes a link annotation; the standards test looks for it with /F 4, the
            // annotation's print flag.
            shape.SetURL(u"https://example.com/track");
            pdf.ExportObject(&shape);
        });
    }

    // Owned by the fixture and rebuilt for each test in SetUp.
    std::unique_ptr<TfrxPDFExport> Pdf;
};

// ---- The six standards ---------------------------------------------------------------------------

struct StandardCase {
    // Name becomes the row's test name; Part and Conformance are the texts expected in the
    // packet's part and conformance elements.
    const char* Name;
    TPDFStandard Standard;
    // Each check must hold with stream compression both on and off.
    bool Compressed;
    const char* Part;
    const char* Conformance;
};

class PdfArchiveStandards : public PdfArchive, public ::testing::WithParamInterface<StandardCase> {};

TEST_P(PdfArchiveStandards, ReadBackAsTheStandardAsks) {
    const StandardCase& c = GetParam();
    // Passwords are set as well, so the test checks that the standard leaves the document
    // unencrypted although encryption was asked for.
    Pdf->SetPDFStandard(c.Standard);
    Pdf->SetCompressed(c.Compressed);
    Pdf->SetUserPassword("user");
    Pdf->SetOwnerPassword("owner");
    const std::string doc = Export();
    ExpectQpdfClean(doc);

    const bool part1 = std::string(c.Part) == "1";
    // Part 1 rows are written as PDF 1.4 and every other part as 1.7.
    EXPECT_EQ(doc.substr(0, 8), part1 ? "%PDF-1.4" : "%PDF-1.7");
    EXPECT_EQ(doc.find("/Encrypt"), std::string::npos);
    // The link annotation must carry the print flag, written with the CRLF line ends the writer
    // uses.
    EXPECT_NE(doc.find("/Subtype /Link\r\n/F 4\r\n"), std::string::npos);
    // Transparency (the page group and soft masks) only where the standard allows it.
    EXPECT_EQ(doc.find("/Group") != std::string::npos, !part1);
    EXPECT_EQ(doc.find("/SMask") != std::string::npos, !part1);
    // No JavaScript, also for the editable picture.
    EXPECT_EQ(PdfTool(doc, "pdfinfo -js"), "");

    const std::string packet = Packet(doc);
    // An empty result from xmllint means the packet is well-formed.
    EXPECT_EQ(test::XmlLint(packet), "") << packet;
    // A '{' left in the packet would be a template placeholder that was never filled.
    EXPECT_EQ(packet.find('{'), std::string::npos) << packet;
    // local-name() matches elements whatever namespace prefix the packet gives them.
    const std::string any = "//*[local-name()=\"";
    // The values come back by position, so the indexes used below depend on this order.
    const std::vector<std::string> xpaths = {
        "string(" + any + "part\"])",
        "string(" + any + "conformance\"])",
        "string(" + any + "title\"]//*[local-name()=\"li\"])",
        "string(" + any + "creator\"]//*[local-name()=\"li\"])",
        "string(" + any + "CreateDate\"])",
        "string(" + any + "CreatorTool\"])",
        "string(" + any + "Producer\"])",
    };
    const std::vector<std::string> values = test::XmlLintXPathEach(packet, xpaths);
    // Stops the test before the indexing below can read past the end of the values.
    ASSERT_EQ(values.size(), xpaths.size()) << packet;
    EXPECT_EQ(values[0], c.Part);
    EXPECT_EQ(values[1], c.Conformance);
    EXPECT_EQ(values[2], SpecialTitleUtf8);
    EXPECT_EQ(values[5], "Label tool");
    EXPECT_EQ(values[6], "Producer <1>");

    const std::string info = PdfTool(doc, "pdfinfo -isodates");
    // The author goes into the packet's creator element, so it must equal what pdfinfo reads from
    // the Info dictionary.
    EXPECT_EQ(values[3], InfoField(info, "Author"));
    EXPECT_EQ(InfoField(info, "Title"), SpecialTitleUtf8);
    // The +01:00 offset is that of the zone set in SetUp.
    EXPECT_EQ(values[4], "2026-01-15T10:20:30+01:00");
    // The two dates may be written differently, so both are turned into seconds since 1970 and
    // compared as one instant.
    EXPECT_EQ(Epoch(values[4]), Epoch(InfoField(info, "CreationDate"))) << info;

    const std::string catalog = CatalogOf(doc);
    const std::size_t at = catalog.find("profile ");
    ASSERT_NE(at, std::string::npos) << catalog;
    // Every part, including 2 and 3, is expected to use the GTS_PDFA1 intent subtype; the
    // structure tree root must carry a role map.
    EXPECT_EQ(catalog.substr(0, at), "metadata\nmarkinfo\nintent /GTS_PDFA1\nrolemap\n");
    // The offset 8 is the length of "profile ", so from "profile 12\n" the object number "12" is
    // cut out; --filtered-stream-data gives the profile's decoded bytes whether or not streams are
    // compressed.
    const std::string profile =
        PdfTool(doc, "qpdf --show-object=" + catalog.substr(at + 8, catalog.find('\n', at) - at - 8) +
                         " --filtered-stream-data");
    const test::Bytes committed = test::ReadFile(std::string(VGL_SOURCE_DIR) + "/report/export/resources/sRGB.icc");
    // The size check stops the test if the file could not be read, instead of comparing with empty
    // bytes.
    ASSERT_EQ(committed.size(), 6922u);
    EXPECT_TRUE(profile == std::string(committed.begin(), committed.end())) << profile.size() << " bytes";
    const test::TTempFile icc(profile, ".icc");
    // transicc converts white through the profile into Lab; a working sRGB profile gives a
    // lightness of 100.
    const std::string lab = test::Shell("echo 255 255 255 | transicc -i " + icc.Quoted() + " -o '*Lab' -n 2>/dev/null");
    // Starting the backward search at size - 2 skips the final newline, so line is the newline
    // before the last line, or npos when the output is one line. atof then reads the lightness,
    // the first number of that line.
    const std::size_t line = lab.rfind('\n', lab.size() - 2);
    EXPECT_NEAR(std::atof(lab.c_str() + (line == std::string::npos ? 0 : line + 1)), 100.0, 0.1) << lab;

    const std::string fonts = PdfTool(doc, "pdffonts");
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    // pdffonts prints yes or no in its emb, sub and uni columns; " no  " would match any of them.
    EXPECT_EQ(fonts.find(" no  "), std::string::npos) << fonts;
}

// Six rows cover each standard uncompressed, and three more repeat one standard of each part with
// compression.
INSTANTIATE_TEST_SUITE_P(
    Standards, PdfArchiveStandards,
    ::testing::Values(StandardCase{"A1a", psPDFA_1a, false, "1", "A"}, StandardCase{"A1b", psPDFA_1b, false, "1", "B"},
                      StandardCase{"A2a", psPDFA_2a, false, "2", "A"}, StandardCase{"A2b", psPDFA_2b, false, "2", "B"},
                      StandardCase{"A3a", psPDFA_3a, false, "3", "A"}, StandardCase{"A3b", psPDFA_3b, false, "3", "B"},
                      StandardCase{"A1bCompressed", psPDFA_1b, true, "1", "B"},
                      StandardCase{"A2aCompressed", psPDFA_2a, true, "2", "A"},
                      StandardCase{"A3bCompressed", psPDFA_3b, true, "3", "B"}),
    test::RowName());

// In the template, {2} is the title, {Creator} the creator, {10} the extension and {9} the
// conformance. The title's own "{Creator}" stays as text because each placeholder is filled only
// once, the \x01 control byte is dropped, & and quotes are escaped, and the extension goes in
// unescaped.
TEST(PdfArchiveMetadata, PlaceholdersAreFilledOnceAndEscaped) {
    const std::string tmpl = "<a>{2}|{Creator}|{10}|{9}</a>";
    TXMPValues values;
    values.Title = u"{Creator} & \x01\"x\"";
    values.Creator = u"<b>";
    values.Conformance = u"A";
    values.Extension = u"<e a=\"1\"/>";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(tmpl.data()), tmpl.size());
    EXPECT_EQ(FillXMPMetadata(bytes, values, false), "<a>{Creator} &amp; &quot;x&quot;|&lt;b&gt;|<e a=\"1\"/>|A</a>");
    // With the last argument true, each line break and the indentation after it are removed,
    // including the CRLF and the tab and the final newline, giving "<a><b>A</b><c/></a>".
    const std::string lines = "<a>\r\n    <b>{9}</b>\n\t<c/>\n</a>\n";
    const std::span<const std::uint8_t> lineBytes(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    EXPECT_EQ(FillXMPMetadata(lineBytes, values, true), "<a><b>A</b><c/></a>");
}

// ---- Embedded files ------------------------------------------------------------------------------

/// The attachments qpdf lists, one line each: "<key>|<description>".
std::string AttachmentsOf(const std::string& doc) {
    const char* script = R"(import json, sys
d = json.load(sys.stdin)
for key, a in sorted(d.get('attachments', {}).items()):
    print(key + '|' + (a.get('description') or '')))";
    const test::TTempFile py(std::string_view(script), ".py");
    return PdfTool(doc, "qpdf --json --json-key=attachments {} | python3 " + py.Quoted());
}

/// The "/F" names of the catalog's associated files, in their order, one line each.
std::string AssociatedFilesOf(const std::string& doc) {
    // [2:] drops the two-character type prefix that qpdf's version 2 JSON puts before each string
    // value.
    const char* script = R"(import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
def val(ref):
    o = objs['obj:' + ref]
    return o['value'] if 'value' in o else o['stream']['dict']
cat = val(objs['trailer']['value']['/Root'])
for ref in val(cat['/AF']):
    print(val(ref)['/F'][2:]))";
    const test::TTempFile py(std::string_view(script), ".py");
    return PdfTool(doc, "qpdf --json=2 --json-key=qpdf {} | python3 " + py.Quoted());
}

TEST_F(PdfArchive, PdfA3CarriesItsFilesSortedByName) {
    Pdf->SetPDFStandard(psPDFA_3b);
    const TDateTime date = EncodeDateTime(2025, 12, 24, 8, 0, 0, 0);
    // Added in reverse name order: the name tree sorts them, the associated files keep this order.
    Pdf->AddEmbeddedXML(u"invoice.xml", u"The invoice", date, Bytes("<invoice/>"), clEXTENDED, u"");
    // The unbalanced parenthesis must be escaped in the PDF literal string, or the file spec's
    // string would end early.
    Pdf->AddEmbeddedFile(u"c).txt", u"Unbalanced", date, erSupplement, u"text/plain", Bytes("plain"));
    // The content's CRLF must come back byte for byte, which the saved attachment checks.
    Pdf->AddEmbeddedFile(u"a (1)#.xml", u"Odd name", date, erSource, u"application/xml", Bytes("<a>1</a>\r\n"));
    const std::string doc = Export();
    ExpectQpdfClean(doc);
    // The export consumes the embedded files and the invoice description, leaving both empty for
    // the next export.
    EXPECT_TRUE(Pdf->EmbeddedFiles().empty());
    EXPECT_TRUE(Pdf->ZUGFeRDDescription().empty());

    const std::string list = PdfTool(doc, "pdfdetach -list");
    // pdfdetach lists them in name-tree order, which is sorted by name, not the order they were
    // added in.
    EXPECT_EQ(list, "3 embedded files\n1: a (1)#.xml\n2: c).txt\n3: invoice.xml\n");
    const test::TTempFile saved(".xml");
    // Attachment 1 is the first in sorted order, the file added last.
    PdfTool(doc, "pdfdetach -save 1 -o " + saved.Quoted());
    const test::Bytes first = test::ReadFile(saved.Path().string());
    EXPECT_EQ(std::string(first.begin(), first.end()), "<a>1</a>\r\n");
    // MIME types become PDF names with '/' escaped as #2f; the file added through AddEmbeddedXML
    // gets text/xml.
    EXPECT_NE(doc.find("/Subtype /application#2fxml\r\n"), std::string::npos);
    EXPECT_NE(doc.find("/Subtype /text#2fxml\r\n"), std::string::npos);
    EXPECT_NE(doc.find("/F (c\\).txt)"), std::string::npos);
    EXPECT_EQ(AttachmentsOf(doc), "a (1)#.xml|Odd name\nc).txt|Unbalanced\ninvoice.xml|The invoice\n");
    EXPECT_EQ(AssociatedFilesOf(doc), "invoice.xml\nc).txt\na (1)#.xml\n");

    const std::string packet = Packet(doc);
    EXPECT_EQ(test::XmlLint(packet), "");
    EXPECT_NE(packet.find("<rdf:Description xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\" "
                          "rdf:about=\"\" zf:ConformanceLevel=\"EXTENDED\" zf:DocumentFileName=\"invoice.xml\" "
                          "zf:DocumentType=\"INVOICE\" zf:Version=\"1.0\"/>"),
              std::string::npos)
        << packet;
}

TEST_F(PdfArchive, AnInvoiceDescriptionGivenGoesInAsItIs) {
    Pdf->SetPDFStandard(psPDFA_3a);
    const String given = u"<rdf:Description xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\" "
                         u"rdf:about=\"\" zf:DocumentType=\"INVOICE\"/>";
    // A description passed in is used verbatim, with no file name or level added to it.
    Pdf->AddEmbeddedXML(u"a&b.xml", u"", Now(), Bytes("<x/>"), clBASIC, given);
    const std::string doc = Export();
    ExpectQpdfClean(doc);
    const std::string packet = Packet(doc);
    EXPECT_EQ(test::XmlLint(packet), "");
    EXPECT_NE(packet.find(StringToUtf8(given)), std::string::npos) << packet;
    // Made from the file name, the description escapes it.
    Pdf->AddEmbeddedXML(u"a&b.xml", u"", Now(), Bytes("<x/>"), clMINIMUM, u"");
    EXPECT_NE(Pdf->ZUGFeRDDescription().find(u"zf:DocumentFileName=\"a&amp;b.xml\""), String::npos);
    // A second export from the same filter also gives a well-formed packet.
    EXPECT_EQ(test::XmlLint(Packet(Export())), "");
}

struct AdmitCase {
    const char* Name;
    TPDFStandard Standard;
    const char16_t* MIME;
    /// The start's message, empty when the file is admitted.
    const char* Message;
};

class PdfArchiveAdmits : public PdfArchive, public ::testing::WithParamInterface<AdmitCase> {};

TEST_P(PdfArchiveAdmits, StartRefusesFilesTheStandardForbids) {
    const AdmitCase& c = GetParam();
    Pdf->SetPDFStandard(c.Standard);
    // The MIME type, not the file's name or bytes, is what part 2 judges.
    Pdf->AddEmbeddedFile(u"data.bin", u"", Now(), erData, c.MIME, Bytes("data"));
    TMemoryStream stream;
    // A memory stream keeps the test from writing a file and lets it read back what DoStart and
    // DoFinish wrote.
    Pdf->SetStream(&stream);
    if (*c.Message) {
        try {
            Pdf->DoStart();
            // Reached only when DoStart returns without throwing.
            ADD_FAILURE() << "started";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), c.Message);
        }
        // A refused file stops the export before anything is written.
        EXPECT_EQ(stream.GetSize(), 0);
    } else {
        ASSERT_TRUE(Pdf->DoStart());
        Pdf->DoFinish();
        // Written only under PDF/A.
        const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
        EXPECT_EQ(doc.find("/Type /EmbeddedFile") != std::string::npos, c.Standard != psNone);
        ExpectQpdfClean(doc);
    }
    // The local stream goes away at the end of the test while the filter lives on until TearDown,
    // so the filter must not keep its pointer.
    Pdf->SetStream(nullptr);
    // Dropped with the export, also a refused one (its stream freed: the sanitizer build sees a
    // leak otherwise).
    EXPECT_TRUE(Pdf->EmbeddedFiles().empty());
}

// Part 1 refuses every embedded file, part 2 admits only PDF files, part 3 admits any, and without
// a standard the file is admitted but dropped.
INSTANTIATE_TEST_SUITE_P(
    Files, PdfArchiveAdmits,
    ::testing::Values(AdmitCase{"A1bAnyFile", psPDFA_1b, u"application/pdf",
                                "PDF/A-1b does not allow embedded files: \"data.bin\" cannot be embedded"},
                      AdmitCase{"A1aAnyFile", psPDFA_1a, u"text/xml",
                                "PDF/A-1a does not allow embedded files: \"data.bin\" cannot be embedded"},
                      AdmitCase{"A2bXml", psPDFA_2b, u"text/xml",
                                "PDF/A-2b allows only embedded PDF files: \"data.bin\" is text/xml"},
                      AdmitCase{"A2aPdf", psPDFA_2a, u"application/pdf", ""},
                      AdmitCase{"A3bXml", psPDFA_3b, u"text/xml", ""},
                      AdmitCase{"NoStandardDropsIt", psNone, u"text/xml", ""}),
    test::RowName());

TEST(PdfArchiveNames, NameBytesOutsideTheRegularCharactersAreEscaped) {
    // '/' is byte 0x2F, so it becomes #2f.
    EXPECT_EQ(PDFNameChars("application/xml"), "application#2fxml");
    // Space, #, parentheses, angle and square brackets, braces, %, and the bytes 0x7F and 0x80
    // become #xx in lower-case hex, while ~ and ! stay as they are.
    EXPECT_EQ(PDFNameChars("a b#()<>[]{}%\x7F\x80~!"), "a#20b#23#28#29#3c#3e#5b#5d#7b#7d#25#7f#80~!");
}

} // namespace
