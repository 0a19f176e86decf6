// Text in scripts that shaping places: the PDF draws the glyphs HarfBuzz gives for the text and
// the face that draws it, where HarfBuzz puts them (marks over their letters, vowel signs in
// their places, a syllable in one face), and an over-long right-to-left line keeps its beginning.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <hb.h>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/text_clusters.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/model/memo_view.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/export/pdf_glyph_places.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// The uncompressed document of one page with one memo of `text` in 10-point "Arial Narrow" (or
/// `fontName`), read from right to left when `rtl`.
std::string ShapedMemoDocument(StringView text, long double width, bool bold = false, bool rtl = false,
                               StringView fontName = u"Arial Narrow") {
    TfrxMemoView memo(nullptr);
    memo.SetBounds(10, 10, width, 20);
    memo.SetRTLReading(rtl);
    memo.Font().SetName(String(fontName));
    memo.Font().SetSize(10);
    if (bold) {
        TFontStyles style;
        style.Include(fsBold);
        memo.Font().SetStyle(style);
    }
    memo.SetWordWrap(false);
    memo.SetText(String(text));
    TfrxPDFExport pdf(nullptr);
    pdf.SetCompressed(false);
    pdf.SetEmbeddedFonts(true);
    return test::ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) { on.ExportObject(&memo); });
}

/// What HarfBuzz gives for `text` and `face`: each glyph and its place from the first glyph's
/// pen position, in ems.
struct THarfBuzzGlyph {
    unsigned Glyph;
    double X, Y;
};
std::vector<THarfBuzzGlyph> HarfBuzzGlyphs(const TFontFace& face, StringView text) {
    const auto data = face.FontData();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, unsigned(face.FaceIndex()));
    hb_font_t* font = hb_font_create(hbFace);
    const int upem = int(hb_face_get_upem(hbFace));
    hb_font_set_scale(font, upem, upem);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), 0,
                        int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    const hb_feature_t noKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, unsigned(-1)};
    hb_shape(font, buffer, &noKerning, 1);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<THarfBuzzGlyph> glyphs;
    double pen = 0;
    for (unsigned g = 0; g < count; ++g) {
        glyphs.push_back({info[g].codepoint, (pen + pos[g].x_offset) / upem, double(pos[g].y_offset) / upem});
        pen += pos[g].x_advance;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    return glyphs;
}

/// HarfBuzz's advance of `text` in `face`, in ems.
double HarfBuzzWidth(const TFontFace& face, StringView text) {
    const auto data = face.FontData();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, unsigned(face.FaceIndex()));
    hb_font_t* font = hb_font_create(hbFace);
    const int upem = int(hb_face_get_upem(hbFace));
    hb_font_set_scale(font, upem, upem);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), 0,
                        int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    const hb_feature_t noKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, unsigned(-1)};
    hb_shape(font, buffer, &noKerning, 1);
    unsigned count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    double width = 0;
    for (unsigned g = 0; g < count; ++g)
        width += pos[g].x_advance;
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    return width / upem;
}

/// The words of a reader's text in its order, without the direction marks and page breaks it adds.
std::vector<std::string> ReaderWords(std::string read) {
    for (const char* mark : {"\u202A", "\u202B", "\u202C", "\f"})
        for (std::size_t at; (at = read.find(mark)) != std::string::npos;)
            read.erase(at, std::string(mark).size());
    std::vector<std::string> found;
    std::istringstream in(read);
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

class PdfShapedText : public test::TPdfExportTest {
protected:
    static void SetUpTestSuite() { RegisterLabelFonts(); }
};

struct TShapedWordCase {
    const char* Name;
    String Word;
    bool Bold;
    friend void PrintTo(const TShapedWordCase& c, std::ostream* os) { *os << c.Name; }
};

class PdfShapedWords : public PdfShapedText, public ::testing::WithParamInterface<TShapedWordCase> {};

// A word the label face lacks is drawn in the one face that draws its syllables whole, with the
// glyphs HarfBuzz gives for it at the places HarfBuzz gives (to a hundredth of a point at 10
// points, the export's rounding to thousandths of an em), and it reads back as the word.
TEST_P(PdfShapedWords, AreTheGlyphsAndPlacesHarfBuzzGives) {
    const TShapedWordCase& c = GetParam();
    const TFontMatch label = FindFont(u"Arial Narrow", c.Bold, false);
    const TFontMatch face = FallbackFontForCluster(label, c.Word);
    if (!face.Face)
        GTEST_SKIP() << "no installed face draws " << StringToUtf8(c.Word);
    const std::string doc = ShapedMemoDocument(c.Word, 300, c.Bold);
    test::ExpectQpdfClean(doc);
    const std::vector<test::TPdfGlyph> drawn = test::PdfGlyphPlaces(doc);
    const std::vector<THarfBuzzGlyph> expected = HarfBuzzGlyphs(*face.Face, c.Word);
    ASSERT_EQ(drawn.size(), expected.size());
    ASSERT_FALSE(drawn.empty());
    // The size the document sets its fonts in: 10 points as the export writes them.
    const double size = 9.9;
    for (std::size_t g = 0; g < drawn.size(); ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(drawn[g].Font, drawn[0].Font); // one face for the whole word
        EXPECT_EQ(drawn[g].Glyph, expected[g].Glyph);
        EXPECT_NEAR(drawn[g].X - drawn[0].X, (expected[g].X - expected[0].X) * size, 0.012 * (g + 1));
        EXPECT_NEAR(drawn[g].Y - drawn[0].Y, (expected[g].Y - expected[0].Y) * size, 0.012);
    }
    EXPECT_NE(test::PdfTool(doc, "pdftotext {} -").find(StringToUtf8(c.Word)), std::string::npos);
}

const TShapedWordCase kShapedWords[] = {
    {"Tamil", u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF", false},
    {"TamilBold", u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF", true},
    {"SinhalaWithJoiner", u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", false},
    {"Tibetan", u"\u0F56\u0F40\u0FB2\u0F0B\u0F64\u0F72\u0F66\u0F0B", false},
    {"TibetanStacks", u"\u0F62\u0FA1\u0F7C\u0F0B\u0F62\u0F97\u0F7A", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfShapedWords, ::testing::ValuesIn(kShapedWords), test::RowName());

struct TCopiedTextCase {
    const char* Name;
    String Text;
    bool Rtl;
    friend void PrintTo(const TCopiedTextCase& c, std::ostream* os) { *os << c.Name; }
};

class PdfCopiedText : public PdfShapedText, public ::testing::WithParamInterface<TCopiedTextCase> {};

// What a reader copies from the PDF is the text as it was written, word by word in logical order
// (a reader puts right-to-left words in its own order): a glyph that stands for several
// characters (a ligature, a conjunct), a glyph of several that stand for one cluster, a glyph met
// before as another cluster's, and marks placed over their letters all read back as their
// characters. In the label's face with fallback faces, and in a face that draws the script itself.
TEST_P(PdfCopiedText, ReadsAsWritten) {
    const TCopiedTextCase& c = GetParam();
    if (const auto missing = FirstUndrawnCharacter(FindFont(u"Arial Narrow", false, false), c.Text))
        GTEST_SKIP() << "no installed face draws U+" << std::hex << int(*missing);
    const auto words = [](const std::string& text) {
        std::vector<std::string> found = ReaderWords(text);
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> expected = words(StringToUtf8(c.Text));
    // The label's face draws these scripts with fallback faces; DejaVu Sans draws Arabic itself.
    AddFontMemResource(test::ReadFile(test::DejaVuPath()), u"DejaVu Sans");
    const TScopeExit restore([] {
        ClearFontRegistry();
        RegisterLabelFonts();
    });
    for (const char16_t* font : {u"Arial Narrow", u"DejaVu Sans"}) {
        SCOPED_TRACE(StringToUtf8(font));
        const std::string doc = ShapedMemoDocument(c.Text, 380, false, c.Rtl, font);
        EXPECT_EQ(words(test::PdfTool(doc, "pdftotext -raw {} -")), expected);
    }
}

const TCopiedTextCase kCopiedTexts[] = {
    // Lam-alef ligatures: one glyph for two letters.
    {"ArabicLamAlef",
     u"\u0634\u0631\u0643\u0629 \u0627\u0644\u0625\u0633\u0643\u0646\u062F\u0631\u064A\u0629 "
     u"\u0644\u0644\u062E\u062F\u0645\u0627\u062A \u0644\u0627",
     true},
    // Shadda and dagger alef over a lam, then the same lams without them: glyphs met before.
    {"ArabicShaddaDaggerAlef",
     u"\u0627\u0644\u0644\u0651\u0670\u0647 \u0644\u0644\u062E\u062F\u0645\u0627\u062A \u0639\u0628\u062F "
     u"\u0627\u0644\u0644\u0647",
     true},
    // Harakat placed over their letters.
    {"ArabicHarakat", u"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F \u0643\u0650\u062A\u064E\u0627\u0628", true},
    // Devanagari conjuncts (one glyph for a syllable) and a vowel sign drawn before its
    // consonant cluster.
    {"DevanagariConjuncts",
     u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0936\u094D\u0930\u0940 "
     u"\u0936\u0930\u094D\u092E\u093E",
     false},
    // Latin ligatures where the face forms them.
    {"LatinLigatures", u"office fine flat affluent", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfCopiedText, ::testing::ValuesIn(kCopiedTexts), test::RowName());

struct TOverLongCase {
    const char* Name;
    String First, Rest; ///< the line's first word, and the words after it
    friend void PrintTo(const TOverLongCase& c, std::ostream* os) { *os << c.Name; }
};

class PdfOverLongLines : public PdfShapedText, public ::testing::WithParamInterface<TOverLongCase> {};

// A right-to-left line wider than its clipped box keeps its first word whole and is cut at its
// logical end between clusters: the box shows its beginning, as it does for a left-to-right line.
TEST_P(PdfOverLongLines, KeepTheirFirstWordWhole) {
    const TOverLongCase& c = GetParam();
    if (!FallbackFontForCluster(FindFont(u"Arial Narrow", false, false), c.First).Face)
        GTEST_SKIP() << "no installed face draws " << StringToUtf8(c.First);
    const String line = c.First + u" " + c.Rest;
    // The words a reader finds, in its own order (without its direction marks).
    const auto words = [](long double width, const String& text) {
        return ReaderWords(test::PdfTool(ShapedMemoDocument(text, width), "pdftotext -raw {} -"));
    };
    const auto has = [](const std::vector<std::string>& found, const String& word) {
        return std::find(found.begin(), found.end(), StringToUtf8(word)) != found.end();
    };
    const std::vector<String> all = SplitString(line, u' ');
    const std::vector<std::string> kept = words(60, line);
    EXPECT_TRUE(has(kept, c.First));
    EXPECT_FALSE(has(kept, all.back()));
    // It keeps the line's first words: every word but the cut one is one of them.
    std::size_t whole = 0;
    for (const String& word : all)
        whole += has(kept, word) ? 1 : 0;
    EXPECT_GE(whole + 1, kept.size());
    EXPECT_LT(whole, all.size());
    // In a box that holds it, the line is drawn whole.
    const std::vector<std::string> wide = words(380, line);
    for (const String& word : all)
        EXPECT_TRUE(has(wide, word)) << StringToUtf8(word);
}

const TOverLongCase kOverLong[] = {
    {"Arabic", u"\u0645\u0624\u0633\u0633\u0629",
     u"\u0627\u0644\u0646\u0648\u0631 \u0644\u0644\u062A\u062C\u0627"
     u"\u0631\u0629 \u0648\u0627\u0644\u0635\u0646\u0627\u0639\u0629"},
    {"Hebrew", u"\u05D7\u05D1\u05E8\u05EA",
     u"\u05D0\u05D5\u05E8 \u05D4\u05D2\u05DC\u05D9\u05DC \u05DC\u05DE\u05E1"
     u"\u05D7\u05E8 \u05D5\u05EA\u05E2\u05E9\u05D9\u05D9\u05D4"},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfOverLongLines, ::testing::ValuesIn(kOverLong), test::RowName());

// A name sent decomposed (a letter and its combining accents) is written in its word's face with
// the glyphs of its composed form, where the composed name's glyphs stand: no fallback face for
// its accents.
TEST_F(PdfShapedText, ADecomposedNameIsWrittenAsItsComposedForm) {
    const std::pair<String, String> names[] = {
        {u"Mu\u0308ller", u"M\u00FCller"},
        {u"A\u030Angstro\u0308m", u"\u00C5ngstr\u00F6m"},
    };
    for (const auto& [decomposed, composed] : names) {
        SCOPED_TRACE(StringToUtf8(composed));
        const std::string written = ShapedMemoDocument(decomposed, 300);
        test::ExpectQpdfClean(written);
        EXPECT_EQ(test::PdfFontWidths(written).size(), 1u) << test::PdfTool(written, "pdffonts {}");
        const std::vector<test::TPdfGlyph> drawn = test::PdfGlyphPlaces(written);
        const std::vector<test::TPdfGlyph> expected = test::PdfGlyphPlaces(ShapedMemoDocument(composed, 300));
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t g = 0; g < drawn.size(); ++g) {
            EXPECT_EQ(drawn[g].Glyph, expected[g].Glyph) << g;
            EXPECT_NEAR(drawn[g].X, expected[g].X, 0.01) << g;
        }
    }
}

struct TIgnorableCase {
    const char* Name;
    String Text;
    friend void PrintTo(const TIgnorableCase& c, std::ostream* os) { *os << c.Name; }
};

class PdfIgnorables : public PdfShapedText, public ::testing::WithParamInterface<TIgnorableCase> {};

// Joiners, tags, variation selectors and directional marks take no room and split no word: a
// reader finds the words the text has (between its spaces), and the line is as wide as HarfBuzz
// lays it out, each word in the face that draws it.
TEST_P(PdfIgnorables, TakeNoRoomAndSplitNoWord) {
    const TIgnorableCase& c = GetParam();
    const TFontMatch label = FindFont(u"Arial Narrow", false, false);
    const std::vector<String> words = SplitString(c.Text, u' ');
    double expected = 0; // ems
    for (std::size_t k = 0; k < words.size(); ++k) {
        const TFontMatch fallback = FallbackFontForCluster(label, words[k]);
        if (FirstUndrawnCharacter(label, words[k]))
            GTEST_SKIP() << "no installed face draws " << StringToUtf8(words[k]);
        expected += HarfBuzzWidth(fallback.Face ? *fallback.Face : *label.Face, words[k]);
        if (k + 1 < words.size())
            expected += HarfBuzzWidth(*label.Face, u" ");
    }
    const std::string doc = ShapedMemoDocument(c.Text, 380);
    test::ExpectQpdfClean(doc);
    std::string read = test::PdfTool(doc, "pdftotext -raw {} -");
    std::istringstream in(read);
    std::size_t found = 0;
    for (std::string word; in >> word;)
        ++found;
    EXPECT_EQ(found, words.size()) << read;
    const auto widths = test::PdfFontWidths(doc);
    const std::vector<test::TPdfGlyph> drawn = test::PdfGlyphPlaces(doc);
    ASSERT_FALSE(drawn.empty());
    double left = drawn[0].X, right = drawn[0].X;
    const double size = 9.9;
    for (const test::TPdfGlyph& g : drawn) {
        const auto f = widths.find(g.Font);
        const double w = f == widths.end() || !f->second.count(g.Glyph) ? 0 : f->second.at(g.Glyph);
        left = std::min(left, g.X);
        right = std::max(right, g.X + w / 1000 * size);
    }
    // Each glyph's width is written to a thousandth of an em.
    EXPECT_NEAR(right - left, expected * size, 0.0005 * size * double(drawn.size() + 1)) << drawn.size() << " glyphs";
}

const TIgnorableCase kIgnorables[] = {
    {"PersianZwnj",
     u"\u0639\u0644\u06CC\u200C\u0631\u0636\u0627 \u0645\u062D\u0645\u062F\u06CC\u200C\u0646\u0698\u0627\u062F"},
    {"TeluguZwnj", u"\u0C15\u0C4D\u200C\u0C37\u0C3F"},
    {"EmojiFamily", u"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    {"SubdivisionFlag", u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
    {"VariationSelector", u"\u2714\uFE0F ok"},
    {"DirectionalMarks", u"Rue\u200E 12\u202A3\u202C"},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfIgnorables, ::testing::ValuesIn(kIgnorables), test::RowName());

/// `text` less the characters that take no room: the default-ignorable ones and the controls.
String WithoutIgnorables(StringView text) {
    String kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = IsSurrogatePairAt(text, i) ? 2 : 1;
        if (!TakesNoRoom(CodePointAt(text, i)))
            kept.append(text.substr(i, n));
        i += n - 1;
    }
    return kept;
}

struct TCopiedLineCase {
    const char* Name;
    String Line;
    String Next = u"Rue Belliard 40, Bruxelles"; ///< the next memo's line
    friend void PrintTo(const TCopiedLineCase& c, std::ostream* os) { *os << c.Name; }
};

class PdfCopiedLines : public PdfShapedText, public ::testing::WithParamInterface<TCopiedLineCase> {};

// A reader copies each line as it was written less the characters that take no room: an ignorable
// character beside a letter does not ride along with that letter's glyph, neither in its own line
// nor in the next memo's, which has the same letters without it; a letter under a stack of marks
// keeps its place in its word, with no blank after it; a glyph first written for a decomposed
// letter does not give its decomposition to the next line; right-to-left words read in their own
// order in a memo not set right-to-left. In the label's face (whose marks come from a fallback
// face) and in two faces that draw every character of the lines themselves; with the page written
// at once and with the plain memo's text formatted beside the writer.
TEST_P(PdfCopiedLines, ReadAsWrittenLessWhatTakesNoRoom) {
    const TCopiedLineCase& c = GetParam();
    AddFontMemResource(test::ReadFile(test::DejaVuPath()), u"DejaVu Sans");
    AddFontMemResource(test::ReadFile(test::LiberationSansPath()), u"Liberation Sans");
    const TScopeExit restore([] {
        ClearFontRegistry();
        RegisterLabelFonts();
    });
    const std::vector<std::string> expected = {StringToUtf8(WithoutIgnorables(c.Line)),
                                               StringToUtf8(WithoutIgnorables(c.Next))};
    for (const char16_t* font : {u"Arial Narrow", u"DejaVu Sans", u"Liberation Sans"})
        for (const bool beside : {false, true}) {
            SCOPED_TRACE(StringToUtf8(font) + (beside ? ", formatted beside the writer" : ""));
            if (const auto missing = FirstUndrawnCharacter(FindFont(font, false, false), c.Line + c.Next))
                GTEST_SKIP() << "no installed face draws U+" << std::hex << int(*missing);
            TfrxMemoView memos[2] = {TfrxMemoView(nullptr), TfrxMemoView(nullptr)};
            for (int k = 0; k < 2; ++k) {
                memos[k].SetBounds(10, 10 + 30 * k, 380, 20);
                memos[k].Font().SetName(font);
                memos[k].Font().SetSize(10);
                memos[k].SetWordWrap(false);
                memos[k].SetText(k == 0 ? c.Line : c.Next);
            }
            TfrxPDFExport pdf(nullptr);
            pdf.SetEmbeddedFonts(true);
            pdf.CompressPagesOnThread = beside;
            const std::string doc = test::ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) {
                for (TfrxMemoView& memo : memos)
                    on.ExportObject(&memo);
            });
            std::vector<std::string> lines;
            std::istringstream read(test::PdfTool(doc, "pdftotext {} -"));
            for (std::string line; std::getline(read, line);) {
                // The reader marks a right-to-left line with an embedding of its own.
                const std::string embedding = "\u202B", pop = "\u202C";
                if (line.starts_with(embedding) && line.ends_with(pop))
                    line = line.substr(embedding.size(), line.size() - embedding.size() - pop.size());
                if (line.find_first_not_of(" \f") != std::string::npos)
                    lines.push_back(line);
            }
            EXPECT_EQ(lines, expected);
        }
}

const TCopiedLineCase kCopiedLines[] = {
    // A row for each range of the default-ignorable characters, each beside letters of words the
    // next line repeats. The directional formatting characters stand in pairs around text that
    // they leave as it is drawn (a digit, a single letter, a left-to-right word).
    {"SoftHyphen", u"Rue Royale 12, Bruxel\u00ADles"},
    {"GraphemeJoiner", u"Rue\u034F Royale 12, Bruxelles"},
    {"ArabicLetterMark", u"Rue\u061C Royale 12, Bruxelles"},
    {"KhmerInherentVowels", u"Rue\u17B4 Royale 12, Bruxe\u17B5lles"},
    {"MongolianSelectors", u"Rue\u180B Royale 12, Bru\u180Exelles\u180F"},
    {"ZeroWidthAndMarks", u"Rue\u200B Roy\u200Cale 12\u200D, Bru\u200Exel\u200Fles"},
    {"Embeddings", u"Rue \u202ARoyale\u202C 1\u202B2\u202C, \u202DBru\u202E\u202Cxelles\u202C"},
    {"JoinersAndIsolates", u"Rue\u2060 Roy\u2062ale 12, \u2066Bru\u2067x\u2069el\u2068l\u2069e\u206As\u2069"},
    {"VariationSelectors", u"Rue\uFE0F Royale 12, Bruxe\uFE00lles"},
    {"ByteOrderMark", u"Rue\uFEFF Royale 12, Bruxelles"},
    {"UnassignedIgnorables", u"Rue\uFFF0 Royale 12, Bruxel\uFFF8les"},
    {"MusicalFormatting", u"Rue\U0001D173 Royale 12, Bruxelles\U0001D17A"},
    {"Tags", u"Rue\U000E0001\U000E0065 Royale 12, Bruxelles\U000E007F"},
    // Controls take no room either: C0, DEL and C1 beside letters.
    {"Controls", u"Rue\u0085 Royale\u0001 12, Bru\u009Fxel\u007Fles\u001B"},
    // A letter under twelve marks, and a name sent decomposed before the same name composed.
    {"TwelveMarks", u"Ma\u0300\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u030A\u030B\u030C\u0323rta 40"},
    {"DecomposedThenComposed", u"Kova\u0301cs 12, Bruxelles", u"Kov\u00E1cs 40, Bruxelles"},
    // A control in a line written with its text beside the glyphs (a stack of marks, a glyph
    // first used for another text).
    {"TwelveMarksAndControl",
     u"Ma\u0300\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u030A\u030B\u030C\u0323rta\u0085 40"},
    {"DecomposedThenControl", u"Kova\u0301cs 12, Bruxelles", u"Kov\u00E1cs\u0085 40, Bruxelles"},
    // Right-to-left words in a memo not set right-to-left read in their own order.
    {"HebrewLeftToRightMemo", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
    {"ArabicLeftToRightMemo", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
};
INSTANTIATE_TEST_SUITE_P(Rows, PdfCopiedLines, ::testing::ValuesIn(kCopiedLines), test::RowName());

} // namespace
} // namespace vgl
