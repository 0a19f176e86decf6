// Interactive forms of the PDF export: a page of fields read back with qpdf (with and without a
// password), rendered by poppler against the plain export, its form font read with fontTools;
// the glyph-subset expansion, the picture-button rule, and the export's geometry after a view
// that fails inside an appearance stream.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_form_fields.h"
#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::ExpectQpdfClean;
using vgl::test::PdfTool;

namespace {

// Fonts are registered once for the whole suite, before its first test runs, rather than once per
// test.
class PdfForms : public test::TPdfExportTest {
protected:
    static void SetUpTestSuite() { RegisterLabelFonts(); }
};

/// The views of the form page, each editable in exports.
struct TFormPage {
    // Builds six views, all editable in exports and placed inside a 300 by 200 page. The check
    // boxes end up one checked and one unchecked, which read back as the /Yes and /Off states.
    TFormPage() {
        // One rights value shared by every view, so all six become form fields when the export has
        // interactive forms on.
        const TfrxEditableRights inExport{ferAllowInExport};
        Memo.SetName(u"Memo1");
        Memo.SetBounds(10, 10, 200, 24);
        Memo.Font().SetName(u"Arial");
        Memo.SetText(u"Parcel 4711");
        Memo.SetEditable(inExport);

        Checked.SetName(u"Check1");
        Checked.SetBounds(230, 10, 20, 20);
        Checked.SetEditable(inExport);
        Unchecked.SetName(u"Check2");
        Unchecked.SetBounds(260, 10, 20, 20);
        // Only the unchecked box gets explicit styles, and it still reads back with both /Off and
        // /Yes appearances, like the checked one.
        Unchecked.SetCheckStyle(csCheck);
        Unchecked.SetUncheckStyle(usMinus);
        Unchecked.SetChecked(false);
        Unchecked.SetEditable(inExport);

        List.SetName(u"List1");
        List.SetBounds(10, 50, 160, 60);
        List.Font().SetName(u"Arial");
        for (int i = 0; i < 12; ++i)
            List.Items().Add(u"Line" + IntToStr(i));
        List.SetEditable(inExport);
        // Drawn once as in a preview, so that its scroll bar knows the lines; then scrolled.
        TBitmap scratch(300, 200);
        TCanvas canvas(&scratch);
        List.SetEditable({ferAllowInPreview});
        List.Draw(canvas, 1, 1, 0, 0);
        List.SetTopLineIndex(2);
        List.SetItemIndex(3);
        List.SetEditable(inExport);

        Combo.SetName(u"Combo1");
        Combo.SetBounds(10, 130, 160, 22);
        Combo.Font().SetName(u"Arial");
        // The CRLF splits the text into two items, so index 1 selects Express, the combo's
        // expected value and default.
        Combo.SetItemsText(u"Standard\r\nExpress");
        Combo.SetItemIndex(1);
        Combo.SetEditable(inExport);

        TBitmap bitmap;
        bitmap.SetSize(8, 8);
        // An 8 by 8 checkerboard: navy where x + y is odd and yellow where it is even, so the
        // picture is not one flat colour.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                bitmap.SetPixel(x, y, (x + y) % 2 ? clNavy : clYellow);
        Picture.SetName(u"Picture1");
        Picture.SetBounds(200, 50, 64, 64);
        Picture.Picture()->SetGraphic(&bitmap);
        Picture.SetEditable(inExport);
    }

    // The expected field names are each view's name followed by its place in this list (Memo1
    // gives Memo11, Picture1 gives Picture16). Reordering the list changes every expected line.
    void Export(TfrxPDFExport& pdf) {
        for (TfrxView* view : std::vector<TfrxView*>{&Memo, &Checked, &Unchecked, &List, &Combo, &Picture})
            pdf.ExportObject(view);
    }

    TfrxMemoView Memo{nullptr};
    TfrxCheckBoxView Checked{nullptr}, Unchecked{nullptr};
    TfrxListBoxView List{nullptr};
    TfrxComboBoxView Combo{nullptr};
    TfrxPictureView Picture{nullptr};
};

// Each call builds a fresh TFormPage, so every export starts from views that no earlier export has
// touched.
std::string FormDocument(TfrxPDFExport& pdf) {
    TFormPage page;
    return test::ExportPages(pdf, 1, 300, 200, [&](TfrxPDFExport& on, int) { page.Export(on); });
}

/// One line per form field, in field order, as qpdf reads the document (given `password`):
/// name, type, flags, value, default value, "/TI", the appearance state and the names of the
/// normal appearances, the options.
std::string FieldsOf(const std::string& doc, const std::string& password = "") {
    // Reads qpdf's JSON v2 output for the acroform and object keys and prints one '|'-joined line
    // per field. When a field's /AP /N is a dictionary, its keys are sorted and joined; otherwise,
    // and for a missing /TI or appearance state, the script prints '-'.
    const char* script = R"(import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
for f in d['acroform']['fields']:
    o = objs['obj:' + f['object']]['value']
    n = o.get('/AP', {}).get('/N')
    states = ','.join(sorted(n)) if isinstance(n, dict) else '-'
    print('|'.join(str(x) for x in [f['fullname'], f['fieldtype'], f['fieldflags'], repr(f['value']),
          repr(f['defaultvalue']), o.get('/TI', '-'), f['annotation']['appearancestate'] or '-', states,
          ','.join(f['choices'])])))";
    const test::TTempFile py(std::string_view(script), ".py");
    // The password option is added only when a password is given. An empty one leaves the command
    // exactly as for a plain document.
    const std::string pass = password.empty() ? "" : " --password=" + password;
    // qpdf's JSON is piped straight into the Python script, so the returned text is the script's
    // output alone.
    return PdfTool(doc, "qpdf" + pass + " --json=2 --json-key=acroform --json-key=qpdf {} | /usr/bin/python3 " +
                            py.Quoted());
}

// Each password, empty and then "user", must give the same field lines. Encryption changes only
// how the file is stored, never what qpdf reads back. The flags are the standard PDF field bits:
// 4096 multiline text, 131072 combo choice and 65536 push button. The 'u:' prefix is how qpdf's
// JSON marks a Unicode string, and None is Python's repr for a missing key.
TEST_F(PdfForms, APageOfFieldsReadsBackWithAndWithoutAPassword) {
    const std::string expected = "Memo11|/Tx|4096|'u:Parcel 4711\\r\\n'|None|-|-|-|\n"
                                 "Check12|/Btn|0|'/Yes'|None|-|/Yes|/Off,/Yes|\n"
                                 "Check23|/Btn|0|'/Off'|None|-|/Off|/Off,/Yes|\n"
                                 "List14|/Ch|0|'u:Line3'|'u:Line3'|2|-|-|Line0,Line1,Line2,Line3,Line4,Line5,"
                                 "Line6,Line7,Line8,Line9,Line10,Line11\n"
                                 "Combo15|/Ch|131072|'u:Express'|'u:Express'|-|-|-|Standard,Express\n"
                                 "Picture16|/Btn|65536|None|None|-|-|-|\n";
    for (const std::string password : {"", "user"}) {
        SCOPED_TRACE(password);
        TfrxPDFExport pdf(nullptr);
        pdf.SetEmbeddedFonts(true);
        pdf.SetInteractiveForms(true);
        pdf.SetUserPassword(password);
        const std::string doc = FormDocument(pdf);
        // The file must pass qpdf's check with no errors and no warnings at all, in both the plain
        // and the encrypted case.
        const std::string check = PdfTool(doc, "qpdf --check" + (password.empty() ? "" : " --password=" + password));
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        EXPECT_NE(
            PdfTool(doc, "pdfinfo" + (password.empty() ? "" : " -upw " + password)).find("Form:            AcroForm"),
            std::string::npos);
        EXPECT_EQ(FieldsOf(doc, password), expected);
        // Encrypted, no field name, appearance text, value or action stays readable in the file.
        if (!password.empty()) {
            for (const char* plain : {"(Memo11)", "(List14)", " Tf", "<FEFF0050", "buttonImportIcon"})
                EXPECT_EQ(doc.find(plain), std::string::npos) << plain;
        }
    }
}

TEST_F(PdfForms, EachAppearanceDrawsWhatThePlainExportDraws) {
    std::string pages[2];
    // pages[forms] puts the forms render at index 1 and the plain render at index 0. Both use 150
    // dpi, so the two images are the same size.
    for (const bool forms : {true, false}) {
        TfrxPDFExport pdf(nullptr);
        pdf.SetEmbeddedFonts(true);
        pdf.SetInteractiveForms(forms);
        const std::string doc = FormDocument(pdf);
        ExpectQpdfClean(doc);
        pages[forms] = PdfTool(doc, "pdftoppm -r 150 -png {}");
    }
    const test::TTempFile on(pages[1], ".png"), off(pages[0], ".png");
    // identify prints "width height". stol reads the width up to the space, and the substring from
    // the space gives the height, since stol skips leading blanks.
    const std::string size = test::Shell("identify -format '%w %h' " + on.Quoted());
    const long pixels = std::stol(size) * std::stol(size.substr(size.find(' ')));
    // compare counts the pixels that differ beyond 10% fuzz and writes that count to stderr, hence
    // the 2>&1. The count may be at most 1% of the pixels, and the pixel floor keeps the bound
    // from being trivially met by a tiny image.
    const std::string differing =
        test::Shell("compare -metric AE -fuzz 10% " + on.Quoted() + " " + off.Quoted() + " null: 2>&1");
    EXPECT_LT(std::stol(differing), pixels / 100) << differing << " of " << pixels;
    EXPECT_GT(pixels, 100000);
}

/// The characters the form fonts of a document lack, one line per font ("<name>: <missing>"),
/// read from each embedded font file with fontTools: a character is there when its glyph has an
/// outline (the blank: when the font's widths list its glyph). "!" follows on each line when it
/// is there, which the default subset does not ask for.
std::string MissingFormGlyphs(const std::string& doc) {
    // The checked characters are A-Z, a-z, 0-9, codes 43 to 47 and the blank, the same set as the
    // default subset string. For each font in the form's /DR, the script reads the first
    // descendant CID font. The even entries of its /W array give the glyphs the blank test looks
    // for. The font file's object number selects the stream that qpdf decodes for fontTools.
    const char* script = R"(import json, subprocess, sys, io
from fontTools.ttLib import TTFont
pdf = sys.argv[1]
objs = json.loads(subprocess.check_output(['qpdf', '--json=2', '--json-key=qpdf', pdf]))['qpdf'][1]
def val(ref):
    o = objs['obj:' + ref]
    return o['value'] if 'value' in o else o['stream']['dict']
form = val(val(objs['trailer']['value']['/Root'])['/AcroForm'])
chars = [chr(c) for c in range(65, 91)] + [chr(c) for c in range(97, 123)] + [chr(c) for c in range(48, 58)]
chars += [chr(c) for c in range(43, 48)] + [' ']
for name, ref in sorted(form['/DR']['/Font'].items()):
    cid = val(val(ref)['/DescendantFonts'][0])
    used = set(cid['/W'][0::2])
    number = val(cid['/FontDescriptor'])['/FontFile2'].split()[0]
    data = subprocess.check_output(['qpdf', '--show-object=' + number, '--filtered-stream-data', pdf])
    font = TTFont(io.BytesIO(data))
    cmap = font.getBestCmap()
    def there(c):
        g = cmap.get(ord(c))
        if g is None:
            return False
        if c == ' ':
            return font.getGlyphID(g) in used
        return font['glyf'][g].numberOfContours != 0
    print(name + ': ' + ''.join(c for c in chars if not there(c)) + ('!' if there('!') else ''))
)";
    const test::TTempFile py(std::string_view(script), ".py");
    return PdfTool(doc, "/usr/bin/python3 " + py.Quoted() + " {}");
}

// A text field's appearance box reaches one line height above its first line, wherever the
// memo puts the line: its height is the memo's less how far that line lies below the line height.
TEST_F(PdfForms, ATextFieldsBoxReachesALineAboveItsFirstLine) {
    // Each alignment is exported uncompressed, so the appearance stream can be searched as plain
    // text.
    std::vector<double> reaches;
    for (const TfrxVAlign align : {vaTop, vaCenter, vaBottom}) {
        TfrxMemoView memo(nullptr);
        memo.SetBounds(10, 10, 200, 60);
        memo.Font().SetName(u"Arial");
        memo.SetText(u"Parcel 4711");
        memo.SetVAlign(align);
        memo.SetEditable(TfrxEditableRights{ferAllowInExport});
        TfrxPDFExport pdf(nullptr);
        pdf.SetCompressed(false);
        pdf.SetInteractiveForms(true);
        const std::string doc =
            test::ExportPages(pdf, 1, 300, 200, [&](TfrxPDFExport& on, int) { on.ExportObject(&memo); });
        // Only the first /BBox and the first line position after it are read. With one memo per
        // document, that is the text field's appearance.
        const std::size_t box = doc.find("/BBox [ 0 0 ");
        ASSERT_NE(box, std::string::npos) << doc;
        // The offset 12 is the length of "/BBox [ 0 0 ". What remains is "width height", and the
        // height is the number after the space.
        const std::string numbers = doc.substr(box + 12, doc.find(" ]", box) - box - 12);
        const double height = std::stod(numbers.substr(numbers.find(' ') + 1));
        const std::size_t td = doc.find(" Td\r\n", box);
        ASSERT_NE(td, std::string::npos) << doc;
        // The search ends on the last character of the y value, so rfind lands on the space before
        // that value. For example, a box height of 48 and a line at 33 give a reach of 15.
        const double y = std::stod(doc.substr(doc.rfind(' ', td - 1) + 1));
        reaches.push_back(height - y);
    }
    // A reach above 5 rules out a line placed at the box top. The other two alignments must agree
    // with the top one to within 0.011.
    EXPECT_GT(reaches[0], 5);
    EXPECT_NEAR(reaches[1], reaches[0], 0.011);
    EXPECT_NEAR(reaches[2], reaches[0], 0.011);
}

TEST_F(PdfForms, TheFormFontCarriesTheSubsetWhateverTheFieldsHold) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetEmbeddedFonts(true);
    pdf.SetInteractiveForms(true);
    TfrxMemoView memo(nullptr);
    memo.SetName(u"Memo1");
    memo.SetBounds(10, 10, 100, 20);
    memo.Font().SetName(u"Arial");
    memo.SetText(u"x");
    memo.SetEditable({ferAllowInExport});
    const std::string doc =
        test::ExportPages(pdf, 1, 200, 100, [&](TfrxPDFExport& on, int) { on.ExportObject(&memo); });
    ExpectQpdfClean(doc);
    // With the default subset, "/F0: \n" means the one form font lacks none of the checked
    // characters and has no "!", which the subset does not ask for.
    EXPECT_EQ(MissingFormGlyphs(doc), "/F0: \n");

    // With the subset emptied the font has only what the field shows.
    pdf.SetInteractiveFormsFontSubset(u"");
    const std::string bare =
        test::ExportPages(pdf, 1, 200, 100, [&](TfrxPDFExport& on, int) { on.ExportObject(&memo); });
    const std::string missing = MissingFormGlyphs(bare);
    // Upper case, which the field never shows, is now missing, while the field's own "x" stays in
    // the font.
    EXPECT_NE(missing.find("ABC"), std::string::npos) << missing;
    EXPECT_EQ(missing.find('x'), std::string::npos) << missing;
}

// ---- Glyph subsets ------------------------------------------------------------------------------

struct TSubsetCase {
    const char* Name;
    const char16_t* Subset;
    std::u16string Expected;
};

class GlyphSubset : public ::testing::TestWithParam<TSubsetCase> {};

TEST_P(GlyphSubset, ExpandsToItsCharacters) {
    EXPECT_EQ(ExpandGlyphSubset(GetParam().Subset), GetParam().Expected);
}

// In the six-digits row, #000065 is code 65 and the remaining "7" is a plain character, which
// gives A7. The surrogate rows use 55296 = D800 and the neighbours D7FF and E000. Overlapping
// ranges keep each character's first place only: "a-c,b,a-e" adds only d and e after abc.
const TSubsetCase kSubsetCases[] = {
    {"Default", u"A-Z,a-z,0-9,#43-#47 ", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,-./ "},
    {"RangeDownwardsGivesItsStartOnly", u"Z-A", u"Z"},
    {"HashWithoutADigitIsThePreviousCharacter", u"A#-C", u"ABC"},
    {"LoneSurrogateCodeGivesNothing", u"#55296", u""},
    {"RangeOverTheSurrogatesSkipsThem", u"#55295-#57344", u"\uD7FF\uE000"},
    {"CodeAboveFFFFIsASurrogatePair", u"#128512", u"\U0001F600"},
    {"SixDigitsAtMost", u"#0000657", u"A7"},
    {"EachCharacterOnce", u"a-c,b,a-e", u"abcde"},
    {"Empty", u"", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, GlyphSubset, ::testing::ValuesIn(kSubsetCases), test::RowName());

// Repeating the range 5000 times must add nothing. Codes 1 to FFFF less 2048 surrogates give 63487
// units, and the 934464 codes above FFFF give two units each, 1932415 units in all.
TEST(GlyphSubsetBounds, TheWholeCodeRangeManyTimesStaysOneSetOfCharacters) {
    String subset;
    for (int i = 0; i < 5000; ++i)
        subset += u"#1-#999999,";
    const String all = ExpandGlyphSubset(subset);
    // 999999 codes less the 2048 surrogates; those above FFFF take two units each.
    EXPECT_EQ(all.size(), std::size_t(0xFFFF - 2048 + 2 * (999999 - 0xFFFF)));
}

// ---- Picture buttons ----------------------------------------------------------------------------

struct TButtonCase {
    const char* Name;
    bool Picture;
    TfrxEditableRights Editable;
    TPDFStandard Standard;
    bool Button;
};

class PictureButtonRule : public ::testing::TestWithParam<TButtonCase> {};

TEST_P(PictureButtonRule, IsAFunctionOfTheViewAndTheStandard) {
    const TButtonCase& c = GetParam();
    TfrxPictureView picture(nullptr);
    TfrxMemoView memo(nullptr);
    // The cast gives both branches of the conditional the common base type, so one reference can
    // point at either view.
    TfrxView& view = c.Picture ? static_cast<TfrxView&>(picture) : memo;
    view.SetEditable(c.Editable);
    EXPECT_EQ(IsPictureButton(view, c.Standard), c.Button);
}

// Only a picture that is editable in exports, with no PDF/A standard, is a button. Preview-only
// rights, a memo, or any of the three PDF/A levels each rule it out.
const TButtonCase kButtonCases[] = {
    {"EditableInExports", true, {ferAllowInExport}, psNone, true},
    {"EditableInPreviewOnly", true, {ferAllowInPreview}, psNone, false},
    {"NotAPicture", false, {ferAllowInExport}, psNone, false},
    {"PdfA1b", true, {ferAllowInExport}, psPDFA_1b, false},
    {"PdfA2a", true, {ferAllowInExport}, psPDFA_2a, false},
    {"PdfA3b", true, {ferAllowInExport}, psPDFA_3b, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PictureButtonRule, ::testing::ValuesIn(kButtonCases), test::RowName());

TEST_F(PdfForms, WithoutInteractiveFormsAnEditablePictureIsStillAButton) {
    TfrxPDFExport pdf(nullptr);
    // This checks that the default export has interactive forms off, so the button below cannot
    // come from the form setting.
    ASSERT_FALSE(pdf.InteractiveForms());
    TFormPage page;
    const std::string doc =
        test::ExportPages(pdf, 1, 300, 200, [&](TfrxPDFExport& on, int) { on.ExportObject(&page.Picture); });
    ExpectQpdfClean(doc);
    // The button's JavaScript action calls buttonImportIcon, and the document still carries an
    // AcroForm even though forms are off.
    EXPECT_NE(PdfTool(doc, "pdfinfo -js").find("event.target.buttonImportIcon();"), std::string::npos);
    EXPECT_NE(PdfTool(doc, "pdfinfo").find("Form:            AcroForm"), std::string::npos);
    // The picture itself is the button's appearance: one image, drawn there.
    EXPECT_NE(PdfTool(doc, "pdfimages -list {}").find("image"), std::string::npos);
}

// ---- Failures inside an appearance --------------------------------------------------------------

/// A picture whose drawing raises.
class TFailingPicture : public TfrxPictureView {
public:
    using TfrxPictureView::TfrxPictureView;
    // Drawing always raises, so an export that draws this picture inside an appearance stream
    // fails partway through.
    void Draw(TCanvas&, long double, long double, long double, long double) override {
        throw EInvalidGraphic(u"broken picture");
    }
};

// The export lifecycle is driven by hand: DoStart, StartPage, the objects, FinishPage, then
// DoFinish. This lets the page geometry be read right after the failed call.
TEST_F(PdfForms, AViewThatFailsInsideAnAppearanceLeavesTheGeometryAsItWas) {
    TfrxPDFExport pdf(nullptr);
    test::FixClockAndId(pdf);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 300, 200);
    pdf.StartPage(&page, 0);
    // The geometry is recorded before the failing view, so any change left behind by the throw
    // would show as a difference.
    const long double height = pdf.PageHeight(), left = pdf.MarginLeft(), top = pdf.MarginTop();
    TBitmap bitmap;
    bitmap.SetSize(4, 4);
    TFailingPicture picture(nullptr);
    picture.SetBounds(20, 20, 40, 40);
    picture.Picture()->SetGraphic(&bitmap);
    picture.SetEditable({ferAllowInExport});
    EXPECT_THROW(pdf.ExportObject(&picture), EInvalidGraphic);
    EXPECT_EQ(pdf.PageHeight(), height);
    EXPECT_EQ(pdf.MarginLeft(), left);
    EXPECT_EQ(pdf.MarginTop(), top);
    // No form field may remain from the view that failed.
    EXPECT_EQ(pdf.FormFieldCount(), 0);
    // The page goes on in its own content.
    TfrxMemoView memo(nullptr);
    memo.SetBounds(10, 100, 100, 20);
    memo.SetText(u"after");
    pdf.ExportObject(&memo);
    pdf.FinishPage(&page, 0);
    pdf.DoFinish();
    // The stream is detached before its memory is read into the document string.
    pdf.SetStream(nullptr);
    const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    ExpectQpdfClean(doc);
    // The memo exported after the failure must be readable text, which shows the page content
    // still works.
    EXPECT_NE(PdfTool(doc, "pdftotext {} -").find("after"), std::string::npos);
}

} // namespace
