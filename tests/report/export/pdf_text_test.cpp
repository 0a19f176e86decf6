// The PDF export's text: memo lines as content-stream text (font size, character spacing,
// alignment, justification, simulated styles, underlines), rotated and negative-gap memos
// through the recorded text output, and the font objects; pages checked with qpdf, pdffonts,
// pdftotext and the embedded font files with fontTools.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/page_base.h"
#include "report/model/report_page.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/installed_fonts.h"
#include "tests/support/no_fallback_fonts.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::ExpectQpdfClean;
using vgl::test::ExportPages;
using vgl::test::PdfTool;
using vgl::test::ReadFile;

namespace {

class PdfText : public test::TPdfExportTest {
protected:
    static void SetUpTestSuite() {
        RegisterLabelFonts();
        AddFontMemResource(ReadFile(vgl::test::DejaVuPath()));
    }
};

using Memos = std::vector<std::unique_ptr<TfrxMemoView>>;

TfrxMemoView& AddMemo(Memos& memos, const char16_t* text, long double left, long double top, long double width,
                      long double height, int size = 10, TFontStyles style = {},
                      const char16_t* fontName = u"Arial Narrow") {
    auto memo = std::make_unique<TfrxMemoView>(nullptr);
    memo->SetBounds(left, top, width, height);
    memo->Font().SetName(fontName);
    memo->Font().SetSize(size);
    memo->Font().SetStyle(style);
    memo->SetText(text);
    memos.push_back(std::move(memo));
    return *memos.back();
}

/// The document of one page of 393 × 577 pixels with the memos, uncompressed, fonts embedded,
/// with a fixed date and identifier; checked by qpdf unless `check` is off. `besideTheWriter`
/// compresses the page on the compressor's thread, which formats the plain memos' text.
std::string Document(const Memos& memos, bool compressed = false, bool check = true, bool besideTheWriter = false) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetCompressed(compressed);
    if (besideTheWriter)
        pdf.CompressPagesOnThread = true;
    pdf.SetEmbeddedFonts(true);
    pdf.SetTransparency(false);
    std::string doc = ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) {
        for (const auto& memo : memos)
            on.ExportObject(memo.get());
    });
    if (check)
        ExpectQpdfClean(doc);
    return doc;
}

/// The page's content stream (the first stream of an uncompressed document).
std::string Content(const std::string& doc) {
    const std::size_t begin = doc.find("stream\r\n") + 8;
    return doc.substr(begin, doc.find("\nendstream") - begin);
}

std::string Content(const Memos& memos) {
    return Content(Document(memos));
}

std::string TempPath(const std::string& ext) {
    return "/tmp/vgl_pdf_text_" + std::to_string(getpid()) + "_" +
           std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) + ext;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

/// The lines of a text split at CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, p - from));
        from = p + 2;
    }
    return lines;
}

/// The x operands of the " Td" lines.
std::vector<double> TdX(const std::string& content) {
    std::vector<double> xs;
    for (const std::string& line : Lines(content))
        if (line.ends_with(" Td"))
            xs.push_back(std::stod(line));
    return xs;
}

/// The text-showing operator of each BT … ET block: "Tj" or "TJ".
std::vector<std::string> ShowOperators(const std::string& content) {
    std::vector<std::string> ops;
    for (const std::string& line : Lines(content))
        if (line.ends_with("> Tj") || line.ends_with("] TJ"))
            ops.push_back(line.substr(line.size() - 2));
    return ops;
}

} // namespace

TEST(PdfGlyphText, GlyphHex) {
    EXPECT_EQ(GlyphHex(u""), "");
    EXPECT_EQ(GlyphHex(String{0x0003, 0x00AB, 0xFFFF}), "000300ABFFFF");
}

struct TJustifiedCase {
    const char* Name;
    long double Adjustment;
    const char* Text;
};

class PdfGlyphTextJustified : public ::testing::TestWithParam<TJustifiedCase> {};

TEST_P(PdfGlyphTextJustified, CarriesTheRestToTheNextSpace) {
    const TJustifiedCase& c = GetParam();
    const String glyphs{0x0024, 0x0003, 0x0025, 0x0003, 0x0026, 0x0003, 0x0027};
    EXPECT_EQ(GlyphHexJustified(glyphs, c.Adjustment), c.Text);
}

const TJustifiedCase kJustified[] = {
    {"None", 0, "0024000300250003002600030027"},
    {"Whole", 12, "00240003>12<00250003>12<00260003>12<0027"},
    // 0.4 a space: nothing, nothing (0.8), then 1 (1.2 carried as 0.2).
    {"FractionCarried", 0.4L, "002400030025000300260003>1<0027"},
    {"HalvesCarried", 2.5L, "00240003>2<00250003>3<00260003>2<0027"},
    {"NegativeHalvesCarried", -2.5L, "00240003>-2<00250003>-3<00260003>-2<0027"},
};
INSTANTIATE_TEST_SUITE_P(Adjustments, PdfGlyphTextJustified, ::testing::ValuesIn(kJustified), test::RowName());

TEST(PdfGlyphText, JustifiedExtremesAndNaN) {
    const String glyphs{0x0024, 0x0003, 0x0025, 0x0003, 0x0026, 0x0003, 0x0027};
    EXPECT_EQ(GlyphHexJustified(String{0x0003}, -1e30L), "0003>-1000000000<");
    EXPECT_THROW(GlyphHexJustified(glyphs, std::numeric_limits<long double>::quiet_NaN()), EConvertError);
}

TEST_F(PdfText, FontSizeSpacingAndAlignment) {
    // An 8-point memo writes 7.9 points.
    Memos memos;
    AddMemo(memos, u"Size", 10, 10, 100, 20, 8);
    const std::string content = Content(memos);
    EXPECT_NE(content.find("BT\r\n/F0 7.900 Tf\r\n[] 0 d\r\n0 0 0 rg\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find(" Tc"), std::string::npos);

    // A centred memo of two lines with CharSpacing 0.2: 0.15 before the first BT, the half
    // inside every line, and each line 0.075 × (characters − 1) further left than without.
    auto centred = [](long double spacing) {
        Memos m;
        TfrxMemoView& memo = AddMemo(m, u"Centred line\r\nSecond", 10, 10, 200, 40);
        memo.SetHAlign(haCenter);
        memo.SetCharSpacing(spacing);
        return Content(m);
    };
    const std::string spaced = centred(0.2L), plain = centred(0);
    ASSERT_NE(spaced.find("0.15 Tc\r\n"), std::string::npos) << spaced;
    EXPECT_LT(spaced.find("0.15 Tc\r\n"), spaced.find("BT\r\n"));
    EXPECT_EQ(Count(spaced, "0.08 Tc\r\n"), 2u) << spaced;
    const std::vector<double> xs = TdX(spaced), x0 = TdX(plain);
    ASSERT_EQ(xs.size(), 2u);
    ASSERT_EQ(x0.size(), 2u);
    EXPECT_NEAR(x0[0] - xs[0], 0.075 * 11, 0.006);
    EXPECT_NEAR(x0[1] - xs[1], 0.075 * 5, 0.006);

    // Left, right and centre of one text: the right edge sits at the box less the gap.
    auto aligned = [](TfrxHAlign align) {
        Memos m;
        AddMemo(m, u"Place", 10, 10, 200, 20).SetHAlign(align);
        return TdX(Content(m)).at(0);
    };
    const double left = aligned(haLeft), centre = aligned(haCenter), right = aligned(haRight);
    EXPECT_DOUBLE_EQ(left, 9.0); // (10 + 2) × 0.75
    EXPECT_NEAR(centre - left, (right - left) / 2, 0.006);
    EXPECT_GT(right, centre);

    // Top, centre and bottom of one line in a box of 100 pixels: the centre halfway.
    auto placed = [](TfrxVAlign align) {
        Memos m;
        AddMemo(m, u"Place", 10, 10, 200, 100).SetVAlign(align);
        const std::string content = Content(m);
        const std::string line = content.substr(0, content.find(" Td\r\n"));
        return std::stod(line.substr(line.rfind(' ') + 1));
    };
    const double top = placed(vaTop), middle = placed(vaCenter), bottom = placed(vaBottom);
    EXPECT_GT(top, middle);
    EXPECT_GT(middle, bottom);
    EXPECT_NEAR(top - middle, middle - bottom, 0.02);
    EXPECT_GT(bottom, 432.75 - 110 * 0.75); // above the box's bottom

    // A right-aligned line far wider than its box starts left of it by its width, which grows
    // with the size (the advances at each size are the font's own, so only nearly in step): at
    // a size where size × advances passes 2^31 as well.
    auto wide = [](int size) {
        Memos m;
        TfrxMemoView& memo = AddMemo(m, String(2000, u'W').c_str(), 10, 10, 200, 20, size);
        memo.SetHAlign(haRight);
        memo.SetWordWrap(false);
        return static_cast<long double>(TdX(Content(m)).at(0));
    };
    const long double x1 = wide(300), x2 = wide(600), x8 = wide(2400);
    const long double edge = 2 * x1 - x2; // where the line would start if it had no width
    EXPECT_LT(x8, x2);
    EXPECT_NEAR(x8 - edge, 8 * (x1 - edge), 0.05L * std::abs(8 * (x1 - edge)));
}

// One text in boxes of other widths, sizes and wrapping, each box three times in a row, all twice:
// every memo is written as it is when it is the page's only one, also once its text was met
// before in the same box or in another.
TEST_F(PdfText, ATextMetAgainIsLaidOutForItsOwnBox) {
    struct TBox {
        long double Width;
        int Size;
        bool WordWrap;
    };
    const TBox boxes[] = {{40, 10, true}, {40, 14, true}, {300, 14, true}, {300, 10, true}, {40, 10, false}};
    const std::size_t count = 2 * 3 * std::size(boxes);
    const auto add = [&](Memos& memos, std::size_t k) {
        const TBox& box = boxes[k / 3 % std::size(boxes)];
        AddMemo(memos, u"alpha beta gamma delta", 10, 10 + 18.0L * static_cast<long double>(k), box.Width, 28, box.Size)
            .SetWordWrap(box.WordWrap);
    };
    Memos all;
    std::string alone;
    for (std::size_t k = 0; k < count; ++k) {
        add(all, k);
        Memos one;
        add(one, k);
        alone += Content(Document(one, false, false));
    }
    const std::string together = Content(all);
    EXPECT_GT(Count(together, " Tj"), count); // the narrow boxes wrap
    EXPECT_EQ(together, alone);
}

// A memo's box in device units is as wide wherever the memo is: one far beyond the drawing range
// (whose place is clamped) wraps as the same memo near the origin, with its frame and gaps. A gap
// that no device unit stands for raises as an invalid operation, whether the memo is laid out or not.
TEST_F(PdfText, AMemoWrapsAsWideWhereverItIs) {
    const auto runs = [](long double left, long double top) {
        Memos memos;
        TfrxMemoView& memo = AddMemo(memos, u"alpha beta gamma delta epsilon zeta", left, top, 75, 120);
        memo.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
        memo.Frame()->SetWidth(3);
        memo.SetGapX(4);
        memo.SetGapY(2);
        std::vector<std::string> shown;
        for (const std::string& line : Lines(Content(Document(memos, false, false))))
            if (line.ends_with("> Tj"))
                shown.push_back(line);
        return shown;
    };
    const std::vector<std::string> near = runs(10, 10);
    EXPECT_GE(near.size(), 3u);
    for (const long double far : {4e7L, -4e7L})
        EXPECT_EQ(near, runs(far, far));
    // Also for a line that the rule of the memo before keeps whole, taken without the layout object.
    Memos memos;
    AddMemo(memos, u"alpha", 10, 10, 75, 20);
    AddMemo(memos, u"beta", 10, 40, 75, 20).SetGapY(std::numeric_limits<long double>::quiet_NaN());
    EXPECT_THROW(Document(memos, false, false), EInvalidOp);
}

// Memos of one text and size in boxes from wide to narrow and in fonts of other widths (bold,
// another face) wrap each in its own box and font: a page of them writes what each writes alone.
TEST_F(PdfText, MemosInOtherBoxesAndFontsWrapInTheirOwn) {
    struct TFace {
        TFontStyles Style;
        const char16_t* Name;
    };
    const TFace faces[] = {{{}, u"Arial Narrow"}, {{fsBold}, u"Arial Narrow"}, {{}, u"DejaVu Sans"}};
    Memos all;
    std::string alone;
    std::size_t count = 0;
    for (int width = 110; width >= 60; width -= 5)
        for (const TFace& face : faces) {
            const long double top = 10 + 20.0L * static_cast<long double>(count++);
            AddMemo(all, u"alpha beta gamma", 10, top, width, 18, 10, face.Style, face.Name);
            Memos one;
            AddMemo(one, u"alpha beta gamma", 10, top, width, 18, 10, face.Style, face.Name);
            alone += Content(Document(one, false, false));
        }
    // A document of one memo names its one font F0.
    const auto anyFont = [](std::string content) {
        return std::regex_replace(content, std::regex("/F[0-9]+ "), "/F ");
    };
    const std::string together = Content(all);
    EXPECT_GT(Count(together, " Tj"), count); // the narrow boxes wrap
    EXPECT_LT(Count(together, " Tj"), 3 * count);
    EXPECT_EQ(anyFont(together), anyFont(alone));
}

// A memo of one empty line writes what a memo of one blank writes, met once or again (when its
// layout is kept); a memo of no lines writes no text.
TEST_F(PdfText, AnEmptyLineIsWrittenAsABlank) {
    Memos empty, blank;
    for (int k = 0; k < 3; ++k) {
        AddMemo(empty, u"", 10, 10 + 30 * k, 100, 20).Memo().Add(String());
        AddMemo(blank, u" ", 10, 10 + 30 * k, 100, 20);
    }
    ASSERT_EQ(1, empty.front()->Memo().Count());
    const std::string content = Content(empty);
    EXPECT_EQ(3u, Count(content, "<0003> Tj"));
    EXPECT_EQ(Content(blank), content);
    Memos none;
    AddMemo(none, u"", 10, 10, 100, 20);
    ASSERT_EQ(0, none.front()->Memo().Count());
    EXPECT_EQ(0u, Count(Content(none), " Tj"));
}

TEST_F(PdfText, JustifiedParagraphs) {
    Memos memos;
    TfrxMemoView& memo =
        AddMemo(memos, u"one two three four five six seven eight nine ten eleven twelve", 10, 10, 120, 100);
    memo.SetHAlign(haBlock);
    const std::string content = Content(memos);
    const std::vector<std::string> ops = ShowOperators(content);
    ASSERT_GE(ops.size(), 3u) << content;
    for (std::size_t i = 0; i + 1 < ops.size(); ++i)
        EXPECT_EQ(ops[i], "TJ") << i;
    EXPECT_EQ(ops.back(), "Tj");
    // Every justified line ends where the box ends: adjustments after the space glyphs.
    EXPECT_NE(content.find("0003>"), std::string::npos);

    // A justified line without spaces (a word longer than the box broken over lines).
    Memos word;
    AddMemo(word, u"Averyveryverylongwordthatcannotfitinone tail", 10, 10, 60, 100).SetHAlign(haBlock);
    const std::string broken = Content(word);
    const std::vector<std::string> wordOps = ShowOperators(broken);
    ASSERT_GE(wordOps.size(), 2u) << broken;
    EXPECT_EQ(wordOps[0], "Tj") << broken;
}

TEST_F(PdfText, RotatedAndNegativeGapMemosTakeTheVectorPath) {
    Memos memos;
    AddMemo(memos, u"Rotated sender", 10, 10, 20, 150).SetRotation(-90);
    const std::string rotated = Content(memos);
    const std::size_t begin = rotated.find("%--Vector Begin\r\n"), end = rotated.find("%--Vector End\r\n");
    ASSERT_NE(begin, std::string::npos) << rotated;
    ASSERT_NE(end, std::string::npos);
    const std::string block = rotated.substr(begin, end - begin);
    EXPECT_TRUE(std::regex_search(block, std::regex("\r\n0 -1 1 0 [-0-9.]+ [-0-9.]+ cm\r\n"))) << block;
    EXPECT_NE(block.find("BT\r\n/F0 9.900 Tf\r\n"), std::string::npos);

    // Without Wysiwyg the layout records nothing: the recording is made with it on, so the
    // text is not lost, and the memo keeps its setting.
    Memos plain;
    TfrxMemoView& free = AddMemo(plain, u"Free layout", 10, 10, 20, 150);
    free.SetRotation(90);
    free.SetWysiwyg(false);
    const std::string freeDoc = Document(plain);
    EXPECT_NE(Content(freeDoc).find("%--Vector Begin"), std::string::npos);
    EXPECT_NE(PdfTool(freeDoc, "pdftotext {} -").find("Free layout"), std::string::npos);
    EXPECT_FALSE(free.Wysiwyg());

    Memos gap;
    AddMemo(gap, u"ROUT", 10, 10, 100, 20).SetGapY(-3);
    const std::string negative = Content(gap);
    EXPECT_NE(negative.find("%--Vector Begin"), std::string::npos) << negative;
    EXPECT_NE(negative.find("%--Vector End"), std::string::npos);
    EXPECT_EQ(negative.find(" cm\r\n"), std::string::npos);
}

TEST_F(PdfText, SimulatedStylesUnderlineAndStrikeOut) {
    Memos memos;
    AddMemo(memos, u"Black", 10, 10, 100, 20, 10, {fsBold}, u"Arial Black");
    AddMemo(memos, u"Slanted", 10, 40, 100, 20, 10, {fsItalic}, u"Tahoma");
    const std::string content = Content(memos);
    const std::size_t tr = content.find("2 Tr ");
    ASSERT_NE(tr, std::string::npos) << content;
    EXPECT_NE(content.find("2 Tr 0.28 w 0 0 0 RG\r\n"), std::string::npos); // 9.9 ÷ 35
    EXPECT_NE(content.find("ET\r\n0 Tr\r\n", tr), std::string::npos);
    EXPECT_TRUE(std::regex_search(content, std::regex("\r\n1 0 0.25 1 [0-9.]+ [0-9.]+ Tm\r\n"))) << content;
    // Neither style is asked of the face: the simulations draw them.
    const std::string doc = Document(memos);
    EXPECT_EQ(doc.find(",Bold"), std::string::npos);
    EXPECT_EQ(doc.find(",Italic"), std::string::npos);

    Memos lined;
    AddMemo(lined, u"Under", 10, 10, 100, 20, 10, {fsUnderline});
    AddMemo(lined, u"Struck", 10, 40, 100, 20, 10, {fsStrikeOut});
    const std::string rules = Content(lined);
    EXPECT_TRUE(std::regex_search(rules, std::regex("ET\r\n\\[\\] 0 d\r\n0 0 0 RG\r\n0.80 w\r\n[0-9.]+ [0-9.]+ m\r\n"
                                                    "[0-9.]+ [0-9.]+ l\r\nS\r\n")))
        << rules;
    EXPECT_TRUE(std::regex_search(rules, std::regex("ET\r\n0 0 0 RG\r\n0.57 w\r\n[0-9.]+ [0-9.]+ m\r\n"
                                                    "[0-9.]+ [0-9.]+ l\r\nS\r\n")))
        << rules;
    // The underline lies 0.12 of the size below the baseline, the strike 0.28 above it.
    const std::regex ruled("[0-9.]+ ([0-9.]+) Td\r\n[^]*?[0-9.]+ ([0-9.]+) m\r\n");
    std::vector<double> offsets;
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), ruled); it != std::sregex_iterator(); ++it)
        offsets.push_back(std::stod((*it)[2]) - std::stod((*it)[1]));
    ASSERT_EQ(offsets.size(), 2u) << rules;
    EXPECT_NEAR(offsets[0], -1.2, 0.011) << rules;
    EXPECT_NEAR(offsets[1], 2.8, 0.011) << rules;

    // Each rule runs from the line's start over the line's width, however the line is aligned:
    // right-aligned, it ends at the box's right edge less the gap, (10 + 100 - 2) x 0.75.
    const std::regex rule("([0-9.]+) [0-9.]+ m\r\n([0-9.]+) [0-9.]+ l\r\n");
    std::vector<double> lengths;
    for (const TfrxHAlign align : {haLeft, haCenter, haRight})
        for (const TFontStyle style : {fsUnderline, fsStrikeOut}) {
            Memos m;
            AddMemo(m, u"Ruled", 10, 10, 100, 20, 10, {style}).SetHAlign(align);
            const std::string content = Content(m);
            std::smatch at;
            ASSERT_TRUE(std::regex_search(content, at, rule)) << content;
            const double from = std::stod(at[1]), to = std::stod(at[2]);
            EXPECT_NEAR(from, TdX(content).at(0), 0.006) << content;
            if (align == haRight) {
                EXPECT_NEAR(to, 81.0, 0.011) << content;
            }
            lengths.push_back(to - from);
        }
    EXPECT_GT(lengths[0], 10);
    for (const double length : lengths)
        EXPECT_NEAR(length, lengths[0], 0.011);
}

TEST_F(PdfText, UnderlineRowsAndAZeroLineHeight) {
    Memos memos;
    TfrxMemoView& memo = AddMemo(memos, u"Ruled", 10, 10, 100, 50);
    memo.SetUnderlines(true);
    memo.Frame()->SetColor(clRed);
    const std::string content = Content(memos);
    // The rows lie one line height apart over the whole box.
    EXPECT_EQ(Count(content, "1.00 0.00 0.00 RG\r\n0.75 w\r\n7.50 "), 3u) << content;

    // A line spacing that makes the line height negative writes no rows (and does not divide by
    // zero or loop).
    Memos flat;
    TfrxMemoView& negative = AddMemo(flat, u"Flat", 10, 10, 100, 50);
    negative.SetUnderlines(true);
    negative.SetLineSpacing(-100);
    negative.Frame()->SetColor(clRed);
    const std::string none = Content(flat);
    EXPECT_EQ(none.find("1.00 0.00 0.00 RG"), std::string::npos) << none;

    // A line height of a thousandth of a pixel would write 50000 rows: refused.
    long double fontHeight = 0;
    {
        TfrxDrawTextLock lock(frxDrawText());
        frxDrawText().SetFont(memo.Font());
        frxDrawText().SetGaps(0, 0, 0);
        fontHeight = frxDrawText().LineHeight();
    }
    Memos dense;
    TfrxMemoView& tiny = AddMemo(dense, u"Dense", 10, 10, 100, 50);
    tiny.SetName(u"Dense");
    tiny.SetUnderlines(true);
    tiny.SetLineSpacing(0.001L - fontHeight);
    try {
        Document(dense);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"The memo Dense has too many underline rows"), String::npos);
    }
}

TEST_F(PdfText, ShadowedBoxPlacedOrWrittenAlone) {
    // The text keeps to the box less the shadow, placed by the export or written alone: right-
    // aligned at the bottom, a shadow of 4 pixels moves it 3 points left and 3 up.
    const auto td = [](bool shadowed, bool placed) {
        Memos m;
        TfrxMemoView& memo = AddMemo(m, u"Place", 10, 10, 200, 40);
        memo.SetHAlign(haRight);
        memo.SetVAlign(vaBottom);
        memo.Frame()->SetDropShadow(shadowed);
        TfrxPDFExport pdf(nullptr);
        pdf.SetCompressed(false);
        const std::string content = Content(ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) {
            if (placed)
                on.ExportObject(&memo);
            else
                on.WriteMemo(memo);
        }));
        const std::size_t end = content.find(" Td\r\n");
        return content.substr(content.rfind('\n', end) + 1, end - content.rfind('\n', end) - 1);
    };
    const auto number = [](const std::string& td, bool second) {
        return std::stod(second ? td.substr(td.find(' ') + 1) : td);
    };
    for (const bool shadowed : {false, true})
        EXPECT_EQ(td(shadowed, true), td(shadowed, false)) << shadowed;
    const std::string plain = td(false, true), shadowed = td(true, true);
    EXPECT_NEAR(number(plain, false) - number(shadowed, false), 3.0, 0.011) << plain << " / " << shadowed;
    EXPECT_NEAR(number(shadowed, true) - number(plain, true), 3.0, 0.011) << plain << " / " << shadowed;
}

// A memo whose clip no number can write fails where it is written, also on a page whose plain
// memos leave their text to the compressor's thread, and leaves nothing of itself there: the memo
// after it is written as if it were the first.
TEST_F(PdfText, AnUnwritableClipBesideTheWriterLeavesNothing) {
    Memos memos;
    TfrxMemoView& bad = AddMemo(memos, u"Lost", 10, 10, 100, 20);
    bad.SetLeft(std::numeric_limits<long double>::quiet_NaN());
    TfrxMemoView& good = AddMemo(memos, u"Kept", 10, 40, 100, 20);
    const auto document = [&](bool withBad) {
        TfrxPDFExport pdf(nullptr);
        pdf.SetCompressed(true);
        pdf.CompressPagesOnThread = true;
        return ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) {
            if (withBad) {
                EXPECT_THROW(on.WriteMemo(bad), EConvertError);
            }
            on.WriteMemo(good);
        });
    };
    const std::string doc = document(true);
    EXPECT_TRUE(doc == document(false));
    ExpectQpdfClean(doc);
    EXPECT_NE(PdfTool(doc, "pdftotext {} -").find("Kept"), std::string::npos);
}

// A memo is placed where its parent is as it is written: the parent's place taken for the memo
// before is taken anew once the parent moved; a dialog page's memo is placed by itself alone.
TEST_F(PdfText, AMemoIsPlacedWhereItsParentIsNow) {
    const auto lines = [](TfrxComponent& parent) {
        parent.SetBounds(20, 100, 400, 40);
        auto* first = new TfrxMemoView(&parent);
        auto* second = new TfrxMemoView(&parent);
        for (TfrxMemoView* memo : {first, second}) {
            memo->SetBounds(memo == first ? 10 : 60, 5, 40, 20);
            memo->Font().SetName(u"Arial Narrow");
            memo->SetText(u"Here");
        }
        std::vector<std::pair<long double, long double>> places; // AbsLeft, AbsTop when written
        TfrxPDFExport pdf(nullptr);
        pdf.SetCompressed(false);
        const std::string content = Content(ExportPages(pdf, 1, 600, 400, [&](TfrxPDFExport& on, int) {
            for (int step = 0; step < 3; ++step) {
                TfrxMemoView* const memo = step == 1 ? second : first;
                if (step == 2)
                    parent.SetBounds(50, 150, 400, 40); // moved after the first two
                places.emplace_back(memo->AbsLeft(), memo->AbsTop());
                on.ExportObject(memo);
            }
        }));
        std::vector<std::pair<double, double>> td;
        for (const std::string& line : Lines(content))
            if (line.ends_with(" Td"))
                td.emplace_back(std::stod(line), std::stod(line.substr(line.find(' ') + 1)));
        EXPECT_EQ(td.size(), 3u) << content;
        for (std::size_t i = 0; i < td.size() && i < places.size(); ++i) {
            EXPECT_NEAR(td[i].first, double(places[i].first + 2) * 0.75, 0.006) << i;
            EXPECT_NEAR(td[0].second - td[i].second, double(places[i].second - places[0].second) * 0.75, 0.011) << i;
        }
        return places;
    };
    TfrxMasterData band(nullptr);
    const auto inBand = lines(band);
    EXPECT_EQ(inBand.back().first, 60);
    TfrxDialogPage dialog(nullptr);
    const auto inDialog = lines(dialog);
    EXPECT_EQ(inDialog.back().first, 10);
}

TEST_F(PdfText, HighlightedLine) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetCompressed(false);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 200, 100);
    pdf.StartPage(&page, 0);
    Memos memos;
    pdf.WriteMemo(AddMemo(memos, u"first\r\nchosen", 10, 10, 100, 40), false, 1);
    pdf.FinishPage(&page, 0);
    pdf.DoFinish();
    const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    ExpectQpdfClean(doc);
    const std::string content = Content(doc);
    // The bar before the second line's block, whose text takes the highlight text colour.
    EXPECT_TRUE(std::regex_search(content, std::regex("q\r\n[0-9. ]+ rg\r\n[0-9. ]+ re\r\nf\r\nQ\r\nBT\r\n")))
        << content;
    EXPECT_EQ(Count(content, "BT\r\n"), 2u);
}

TEST_F(PdfText, LabelFacesPage) {
    Memos memos;
    AddMemo(memos, u"Sender left", 10, 10, 150, 16, 8);
    AddMemo(memos, u"Centred bold", 10, 30, 150, 16, 10, {fsBold}).SetHAlign(haCenter);
    AddMemo(memos, u"Right aligned", 10, 50, 150, 16).SetHAlign(haRight);
    AddMemo(memos, u"Justified words spread over the whole width of this memo until the paragraph ends here", 10, 70,
            150, 60)
        .SetHAlign(haBlock);
    AddMemo(memos, u"Rotated address", 360, 10, 20, 200, 9).SetRotation(-90);
    AddMemo(memos, u"ROUTMARK", 10, 140, 150, 30, 16, {fsBold}).SetGapY(-3);
    AddMemo(memos, u"Underlined words", 10, 180, 150, 16, 10, {fsUnderline});
    AddMemo(memos, u"Struck words", 10, 200, 150, 16, 10, {fsStrikeOut});
    memos[0]->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    const std::string doc = Document(memos);

    // pdffonts: both label faces as subset CID TrueType fonts with ToUnicode maps.
    const std::string fonts = PdfTool(doc, "pdffonts");
    std::istringstream rows(fonts);
    std::vector<std::string> names;
    for (std::string row; std::getline(rows, row);) {
        if (row.find("CID TrueType") == std::string::npos)
            continue;
        EXPECT_TRUE(std::regex_search(row, std::regex("^[A-Z]{6}\\+Liberation Sans Narrow(,Bold)? +CID TrueType +"
                                                      "Identity-H +yes +yes +yes ")))
            << row;
        names.push_back(row.substr(7, row.find("  ") - 7));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Liberation Sans Narrow", "Liberation Sans Narrow,Bold"})) << fonts;

    // Every memo's text comes back, the rotated ones included.
    for (const char* layout : {"", " -layout"}) {
        std::string text = PdfTool(doc, std::string("pdftotext") + layout + " {} -");
        std::string flat;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c)))
                flat += c;
        for (const char* expected : {"Senderleft", "Centredbold", "Rightaligned", "Rotatedaddress", "ROUTMARK",
                                     "Underlinedwords", "Struckwords", "Justifiedwordsspread", "paragraphendshere"})
            EXPECT_NE(flat.find(expected), std::string::npos) << expected << layout << "\n" << text;
    }
}

TEST_F(PdfText, FontObjectsToUnicodeAndEmbeddedFiles) {
    Memos memos;
    AddMemo(memos, u"office fish", 10, 10, 200, 20, 12, {}, u"DejaVu Sans");
    AddMemo(memos, u"Narrow", 10, 40, 200, 20);
    for (bool compressed : {false, true}) {
        const std::string doc = Document(memos, compressed);
        std::string text = PdfTool(doc, "pdftotext {} -");
        EXPECT_NE(text.find("office fish"), std::string::npos) << text;
        EXPECT_NE(text.find("Narrow"), std::string::npos) << text;
        if (compressed)
            continue;
        // The map of the DejaVu font (the first font): the ligatures stand for all their letters,
        // every used glyph one line, in used order; /Ordering (UCS) once.
        const std::size_t cmap = doc.find("/CIDInit");
        ASSERT_NE(cmap, std::string::npos);
        const std::string map = doc.substr(cmap, doc.find("endstream", cmap) - cmap);
        EXPECT_EQ(Count(map, "/Ordering"), 1u) << map;
        EXPECT_NE(map.find("/Ordering (UCS)"), std::string::npos);
        EXPECT_NE(map.find("> <006600660069>"), std::string::npos) << map; // "ffi"
        EXPECT_NE(map.find("> <00660069>"), std::string::npos) << map;     // "fi"
        const std::size_t block = map.find(" beginbfchar\r\n");
        const int entries = std::stoi(map.substr(map.rfind("\r\n", block) + 2));
        const std::vector<std::string> lines = Lines(map.substr(block + 14, map.find("endbfchar") - block - 14));
        EXPECT_EQ(int(lines.size()), entries);
        // o, ffi, c, e, space, fi, s, h: the glyphs of "office fish" in order of first use.
        EXPECT_EQ(entries, 8) << map;
        std::string decoded;
        for (const std::string& line : lines)
            for (std::size_t p = line.find("> <") + 3; p + 4 <= line.size() - 1; p += 4)
                decoded += char(std::stoi(line.substr(p, 4), nullptr, 16));
        EXPECT_EQ(decoded, "office fish");

        // Length1 is the length of the font program, which fontTools loads with every checksum
        // right.
        const std::regex fileRef("/FontFile2 ([0-9]+) 0 R");
        int files = 0;
        for (auto it = std::sregex_iterator(doc.begin(), doc.end(), fileRef); it != std::sregex_iterator(); ++it) {
            ++files;
            const std::string object = (*it)[1];
            const std::string path = TempPath(".ttf");
            PdfTool(doc, "qpdf --show-object=" + object + " --filtered-stream-data {} > '" + path + "'");
            const std::size_t head = doc.find("\r\n" + object + " 0 obj\r\n");
            ASSERT_NE(head, std::string::npos);
            const std::size_t length1 = doc.find("/Length1 ", head);
            const std::string bytes = test::Shell("stat -c %s '" + path + "'");
            EXPECT_EQ(std::stol(doc.substr(length1 + 9)), std::stol(bytes));
            const std::string check =
                test::Shell("/usr/bin/python3 -c \"import sys, struct\n"
                            "from fontTools.ttLib import TTFont\n"
                            "data = open(sys.argv[1], 'rb').read()\n"
                            "f = TTFont(sys.argv[1], checkChecksums=2)\n"
                            "[f[t] for t in f.keys() if t != 'GlyphOrder']\n"
                            "data += bytes(-len(data) % 4)\n"
                            "total = sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF\n"
                            "print('OK' if total == 0xB1B0AFBA else 'file checksum %x' % total)\" '" +
                            path + "' 2>&1");
            EXPECT_EQ(check, "OK\n") << object;
            std::remove(path.c_str());
        }
        EXPECT_EQ(files, 2);
    }
}

// The characters a face lacks all print as its glyph 0 where no installed face has them: the
// text layer reads the replacement character for each of them, never the first of them, and then
// the text that follows.
TEST_F(PdfText, MissingCharactersReadAsReplacement) {
    const test::TNoFallbackFonts noFallback;
    Memos memos;
    AddMemo(memos, u"\u5C71\u7530\u592A\u90CE \U0001F642 Anna", 10, 10, 300, 20);
    const std::string doc = Document(memos);
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string text = PdfTool(doc, "pdftotext {} -");
    EXPECT_NE(text.find(replacement + replacement + replacement + replacement + " " + replacement + " Anna"),
              std::string::npos)
        << text;
    for (const char* cjk : {"\xE5\xB1\xB1", "\xE7\x94\xB0", "\xE5\xA4\xAA", "\xE9\x83\x8E"})
        EXPECT_EQ(text.find(cjk), std::string::npos) << text;
    const std::size_t cmap = doc.find("/CIDInit");
    ASSERT_NE(cmap, std::string::npos);
    EXPECT_NE(doc.find("<0000> <FFFD>", cmap), std::string::npos);
}

/// The glyph strings the text operators of a document's text objects show (Tj and TJ between BT
/// and ET), as hexadecimal.
std::vector<std::string> ShownGlyphs(const std::string& doc) {
    std::string content;
    for (std::size_t bt = doc.find("BT\r\n"); bt != std::string::npos; bt = doc.find("BT\r\n", bt + 4))
        content += doc.substr(bt, doc.find("ET\r\n", bt) - bt) + "\n";
    std::vector<std::string> shown;
    const std::regex show(R"(<([0-9A-F]*)> Tj|\[((?:<[0-9A-F]*>(?:-?[0-9]+)?)*)\] TJ)");
    const std::regex part("<([0-9A-F]*)>");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), show); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            shown.push_back((*it)[1]);
            continue;
        }
        const std::string array = (*it)[2];
        for (auto p = std::sregex_iterator(array.begin(), array.end(), part); p != std::sregex_iterator(); ++p)
            shown.push_back((*p)[1]);
    }
    return shown;
}

/// Checks each embedded font of an uncompressed document with fontTools, all in one run: for every
/// entry of its ToUnicode map (the map follows the font file), the font's own character map gives
/// that glyph for the character, and the glyph has an outline (a blank's excepted). "OK" per
/// font, else the faults.
std::vector<std::string> EmbeddedGlyphFaults(const std::string& doc) {
    const std::regex fileRef("/FontFile2 ([0-9]+) 0 R");
    const std::regex entry("<([0-9A-F]{4})> <([0-9A-F]+)>");
    std::vector<std::string> paths;
    std::string arguments;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), fileRef); it != std::sregex_iterator(); ++it) {
        const std::string object = (*it)[1];
        const std::size_t cmap = doc.find("/CIDInit", std::size_t(it->position()));
        const std::size_t entries = doc.find("beginbfchar", cmap); // past the code space range
        const std::string map = doc.substr(entries, doc.find("endstream", cmap) - entries);
        std::string pairs;
        for (auto e = std::sregex_iterator(map.begin(), map.end(), entry); e != std::sregex_iterator(); ++e)
            pairs += (pairs.empty() ? "" : ",") + std::string((*e)[1]) + ":" + std::string((*e)[2]);
        paths.push_back(TempPath("_" + object + ".ttf"));
        PdfTool(doc, "qpdf --show-object=" + object + " --filtered-stream-data {} > '" + paths.back() + "'");
        arguments += " '" + paths.back() + "' '" + pairs + "'";
    }
    const std::string out = test::Shell("/usr/bin/python3 -c \"import sys\n"
                                        "from fontTools.ttLib import TTFont\n"
                                        "for path, pairs in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                        "    f = TTFont(path)\n"
                                        "    order, cmap, faults = f.getGlyphOrder(), f.getBestCmap(), []\n"
                                        "    for pair in filter(None, pairs.split(',')):\n"
                                        "        g, u = pair.split(':')\n"
                                        "        g, text = int(g, 16), bytes.fromhex(u).decode('utf-16-be')\n"
                                        "        name = order[g]\n"
                                        "        if len(text) != 1 or cmap.get(ord(text)) != name:\n"
                                        "            faults.append('%d is %s, not %r' % (g, name, text))\n"
                                        "        elif not text.isspace() and f['glyf'][name].numberOfContours == 0:\n"
                                        "            faults.append('%r has no outline' % text)\n"
                                        "    print(' '.join(faults) or 'OK')\"" +
                                        arguments + " 2>&1");
    for (const std::string& path : paths)
        std::remove(path.c_str());
    std::vector<std::string> results;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        results.push_back(line);
    if (results.size() != paths.size())
        results.assign(paths.size(), out);
    return results;
}

// Characters the label face lacks (an emoji, CJK, mathematical letters) are drawn from the faces
// fontconfig chooses, embedded as subsets beside the label faces: the text comes back, no
// glyph 0 is shown, and each embedded glyph is its font's own glyph for its character. Plain,
// justified, spaced, right-to-left, bold and rotated memos alike, written at once or with their
// text formatted on the compressor's thread.
TEST_F(PdfText, CharactersTheFontLacksComeFromEmbeddedFallbackFaces) {
    if (const std::string missing = test::MissingSetupFonts(); !missing.empty())
        FAIL() << missing;
    Memos memos;
    AddMemo(memos, u"Ann \U0001F600 \u5F20\u4F1F \U0001D400\U0001D401 end", 10, 10, 300, 20);
    AddMemo(memos, u"Wide \u5F20\u4F1F words and \U0001F600 more words spread over the memo width", 10, 40, 150, 60)
        .SetHAlign(haBlock);
    AddMemo(memos, u"Spaced \u5F20\u4F1F", 10, 110, 300, 20).SetCharSpacing(2);
    AddMemo(memos, u"ab\U0001F600", 10, 140, 300, 20).SetRTLReading(true);
    AddMemo(memos, u"Bold \u5F20\u4F1F \U0001F600", 10, 170, 300, 20, 10, {fsBold}).SetHAlign(haRight);
    AddMemo(memos, u"Up \u5F20\u4F1F", 360, 10, 20, 200, 9).SetRotation(90);
    const std::vector<std::string> expected = {
        "Ann", "\xF0\x9F\x98\x80", "\xE5\xBC\xA0\xE4\xBC\x9F", "\xF0\x9D\x90\x80\xF0\x9D\x90\x81", "Spaced", "Bold",
        "Up"};
    std::vector<std::string> boxes;
    for (const int way : {0, 1, 2}) {
        const bool compressed = way > 0;
        SCOPED_TRACE(way == 0 ? "uncompressed" : way == 1 ? "compressed" : "compressed beside the writer");
        const std::string doc = Document(memos, compressed, true, way == 2);
        const std::string text = PdfTool(doc, "pdftotext {} -");
        for (const std::string& e : expected)
            EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
        // The label faces and the fallback faces, each an embedded subset with its map.
        const std::string fonts = PdfTool(doc, "pdffonts");
        std::istringstream rows(fonts);
        int label = 0, fallback = 0;
        for (std::string row; std::getline(rows, row);) {
            if (row.find("CID TrueType") == std::string::npos)
                continue;
            EXPECT_TRUE(
                std::regex_search(row, std::regex("^[A-Z]{6}\\+\\S.* +CID TrueType +Identity-H +yes +yes +yes ")))
                << row;
            ++(row.find("Liberation Sans Narrow") != std::string::npos ? label : fallback);
        }
        EXPECT_EQ(label, 2) << fonts;
        EXPECT_GE(fallback, 2) << fonts; // the CJK face is not the emoji's
        // The words stand where they stood when written at once.
        boxes.push_back(PdfTool(doc, "pdftotext -bbox {} -"));
        const std::string plain = compressed ? PdfTool(doc, "qpdf --stream-data=uncompress {} -") : doc;
        const std::vector<std::string> shown = ShownGlyphs(plain);
        EXPECT_GE(shown.size(), memos.size());
        for (const std::string& glyphs : shown)
            for (std::size_t i = 0; i + 4 <= glyphs.size(); i += 4)
                EXPECT_NE(glyphs.substr(i, 4), "0000") << glyphs;
        EXPECT_EQ(plain.find("<0000> <FFFD>"), std::string::npos);
        if (!compressed) {
            for (const std::string& fault : EmbeddedGlyphFaults(doc))
                EXPECT_EQ(fault, "OK");
        }
    }
    EXPECT_EQ(boxes[0], boxes[1]);
    EXPECT_EQ(boxes[0], boxes[2]);
}

// A script whose shaping draws glyphs in another order than their characters (Devanagari: a
// vowel sign before its consonant, a reph after the syllable) maps a glyph to the text it first
// stood for; a piece whose glyphs then read back as another text, or that has a glyph with a
// width of its own but no text (its syllable's text went to another glyph), gets a span with its
// actual text around it, written at once or on the compressor's thread, and the whole text reads
// back. Pieces that read back through the font's map get none.
TEST_F(PdfText, ReorderedScriptsReadBackThroughTheirActualText) {
    if (const std::string missing = test::MissingSetupFonts(); !missing.empty())
        FAIL() << missing;
    Memos memos;
    // "Sharma Dilli": MA first stands for the syllable RA VIRAMA MA AA (the sign AA for none), DA
    // for the vowel sign I.
    AddMemo(memos, u"Ann \u0936\u0930\u094D\u092E\u093E \u0926\u093F\u0932\u094D\u0932\u0940 end", 10, 10, 300, 20);
    // "Marg", CJK and Thai; then KSSA (one glyph), MA alone and DA alone, justified.
    AddMemo(memos, u"\u092E\u093E\u0930\u094D\u0917 \u5F20\u4F1F \u0E2A\u0E38\u0E02", 10, 40, 300, 20);
    AddMemo(memos, u"\u0915\u094D\u0937 \u092E \u0926 words to spread", 10, 70, 100, 40).SetHAlign(haBlock);
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way == 0 ? "uncompressed" : way == 1 ? "compressed" : "compressed beside the writer");
        const std::string doc = Document(memos, way > 0, true, way == 2);
        const std::string text = PdfTool(doc, "pdftotext {} -");
        for (const char* words : {"Ann \xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE "
                                  "\xE0\xA4\xA6\xE0\xA4\xBF\xE0\xA4\xB2\xE0\xA5\x8D\xE0\xA4\xB2\xE0\xA5\x80 end",
                                  "\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\x97 "
                                  "\xE5\xBC\xA0\xE4\xBC\x9F \xE0\xB8\xAA\xE0\xB8\xB8\xE0\xB8\x82",
                                  "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 \xE0\xA4\xAE \xE0\xA4\xA6"})
            EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
        const std::string plain = way > 0 ? PdfTool(doc, "qpdf --stream-data=uncompress {} -") : doc;
        // Each span closed right after its glyphs, within the text object.
        const std::regex span(R"(/Span<</ActualText<FEFF([0-9A-F]*)>>>BDC\r\n(?:[^\r\n]*\r\n){1,2}EMC\r\n)");
        std::vector<std::string> spans;
        for (auto it = std::sregex_iterator(plain.begin(), plain.end(), span); it != std::sregex_iterator(); ++it)
            spans.push_back((*it)[1]);
        // (Thai's vowel sign below is placed by shaping: its piece gives its text too.)
        EXPECT_EQ(spans, (std::vector<std::string>{"09360930094D092E093E", "092E093E0930094D0917", "0E2A0E380E02",
                                                   "092E", "0926"}));
        std::size_t opened = 0;
        for (std::size_t at = plain.find("BDC\r\n"); at != std::string::npos; at = plain.find("BDC\r\n", at + 1))
            ++opened;
        EXPECT_EQ(opened, spans.size());
    }
    // Without such a piece the document has no span.
    Memos plain;
    AddMemo(plain, u"Ann \u5F20\u4F1F \u0E2A\u0E02 \u0915\u094D\u0937 \U0001F600", 10, 10, 300, 20);
    EXPECT_EQ(Document(plain).find("/ActualText"), std::string::npos);
}

TEST_F(PdfText, MoreThanOneHundredGlyphsGoInSeveralBlocks) {
    String text;
    for (Char c = u'!'; c <= u'~'; ++c)
        text += c;
    for (Char c = 0x0410; c < 0x0430; ++c) // Cyrillic capitals
        text += c;
    Memos memos;
    AddMemo(memos, text.c_str(), 10, 10, 380, 200, 8, {}, u"DejaVu Sans").SetWordBreak(true);
    const std::string doc = Document(memos);
    const std::size_t cmap = doc.find("/CIDInit");
    const std::string map = doc.substr(cmap, doc.find("endstream", cmap) - cmap);
    const std::regex blockHead("\r\n([0-9]+) beginbfchar\r\n");
    int total = 0, blocks = 0;
    for (auto it = std::sregex_iterator(map.begin(), map.end(), blockHead); it != std::sregex_iterator(); ++it) {
        const int n = std::stoi((*it)[1]);
        EXPECT_LE(n, 100);
        total += n;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2) << map;
    EXPECT_EQ(total, 94 + 32); // the printable ASCII and 32 Cyrillic letters
    const std::string back = PdfTool(doc, "pdftotext {} -");
    EXPECT_NE(back.find("\xD0\x90\xD0\x91"), std::string::npos) << back; // "АБ" in UTF-8
}

TEST_F(PdfText, ConcurrentExportsWriteTheSameBytes) {
    auto page = [] {
        Memos memos;
        AddMemo(memos, u"Sender left", 10, 10, 150, 16, 8);
        AddMemo(memos, u"Centred bold", 10, 30, 150, 16, 10, {fsBold}).SetHAlign(haCenter);
        AddMemo(memos, u"Justified words spread over the width of this memo until the end", 10, 70, 150, 60)
            .SetHAlign(haBlock);
        AddMemo(memos, u"Rotated address", 360, 10, 20, 200, 9).SetRotation(-90);
        AddMemo(memos, u"ROUTMARK", 10, 140, 150, 30, 16, {fsBold}).SetGapY(-3);
        return Document(memos, false, false);
    };
    const std::string expected = page();
    ExpectQpdfClean(expected);
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 3; ++k)
                results[i] = page();
        });
    for (auto& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_TRUE(r == expected);
}

TEST_F(PdfText, FillBeforeAndFrameAfterTheText) {
    Memos memos;
    TfrxMemoView& memo = AddMemo(memos, u"Boxed", 10, 10, 100, 20);
    memo.SetColor(clYellow);
    memo.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    AddMemo(memos, u"", 10, 40, 100, 20); // no text: its clip and nothing else
    const std::string content = Content(memos);
    const std::size_t fill = content.find("1 1 0 rg\r\n"), text = content.find("BT\r\n"),
                      frame = content.find("0.75 w\r\n2 J\r\n");
    ASSERT_NE(fill, std::string::npos) << content;
    ASSERT_NE(frame, std::string::npos) << content;
    EXPECT_LT(fill, text);
    EXPECT_LT(text, frame);
    // The clip of the framed memo reaches half a line beyond its box.
    EXPECT_NE(content.find("q\r\n7.125 409.875 75.75 15.75 re\r\nW\r\nn\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("q\r\n7.5 387.75 75 15 re\r\nW\r\nn\r\nQ\r\n"), std::string::npos) << content;
    EXPECT_EQ(Count(content, "BT\r\n"), 1u);

    // A memo far outside any page is written without overflowing the layout's coordinates.
    Memos far;
    AddMemo(far, u"Far", 1e30L, 10, 100, 20);
    EXPECT_NE(Content(Document(far)).find("BT\r\n"), std::string::npos);

    // A memo without height is still written.
    Memos flat;
    AddMemo(flat, u"Zero", 10, 10, 100, 0).SetClipped(false);
    EXPECT_NE(Content(flat).find("BT\r\n"), std::string::npos);
}

TEST_F(PdfText, FontsWithoutEmbeddingAndTheDescriptor) {
    Memos memos;
    AddMemo(memos, u"Plain", 10, 10, 100, 20);
    TfrxPDFExport pdf(nullptr);
    pdf.SetCompressed(false);
    pdf.SetTransparency(false);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 393, 577);
    pdf.StartPage(&page, 0);
    pdf.ExportObject(memos[0].get());
    pdf.FinishPage(&page, 0);
    pdf.DoFinish();
    const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    ExpectQpdfClean(doc);
    EXPECT_EQ(doc.find("/FontFile2"), std::string::npos);
    EXPECT_NE(doc.find("/BaseFont /Liberation#20Sans#20Narrow\r\n"), std::string::npos); // no subset tag
    const std::string fonts = PdfTool(doc, "pdffonts");
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Liberation Sans Narrow +CID TrueType +Identity-H +no +no +yes")))
        << fonts;
    // Descriptor values of the face at 1000 units per em; the cap height is the face's (this
    // face has none of its own, so its ascender), not the height of the whole cell.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(doc, m,
                                  std::regex("/Ascent ([0-9]+)\r\n/Descent (-[0-9]+)\r\n/Leading [0-9]+\r\n"
                                             "/CapHeight ([0-9]+)\r\n/StemV ([0-9]+)\r\n")));
    EXPECT_GT(std::stoi(m[3]), 600);
    EXPECT_LT(std::stoi(m[3]), std::stoi(m[1]) - std::stoi(m[2]));
    EXPECT_EQ(m[4], "88"); // 50 + Round((400 / 65)²)
}

TEST_F(PdfText, AnActiveHighlightGivesItsFont) {
    Memos memos;
    TfrxMemoView& memo = AddMemo(memos, u"Alert", 10, 10, 100, 20);
    TfrxHighlight& highlight = *memo.Highlight();
    highlight.Font()->SetName(u"Arial Narrow");
    highlight.Font()->SetStyle({fsBold});
    highlight.Font()->SetSize(12);
    const std::string plain = Document(memos);
    EXPECT_EQ(plain.find(",Bold"), std::string::npos); // not active yet
    highlight.SetActive(true);
    const std::string doc = Document(memos);
    EXPECT_NE(doc.find("Liberation#20Sans#20Narrow,Bold\r\n"), std::string::npos);
    EXPECT_NE(Content(doc).find("/F0 11.900 Tf"), std::string::npos) << Content(doc);
    EXPECT_EQ(memo.Font().GetStyle(), TFontStyles()); // the memo keeps its own font
}
