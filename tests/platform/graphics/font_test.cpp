#include <gtest/gtest.h>

#include <hb-ot.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <thread>

#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/no_fallback_fonts.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct ExpectedGlyph {
    char32_t Char;
    std::uint32_t Glyph;
    int Advance;     // pixels at em 67
    int Thousandths; // thousandths of an em
};
#include "tests/platform/graphics/data/label_font_expected.inc"

class LabelFonts : public ::testing::Test {
protected:
    void SetUp() override { RegisterLabelFonts(); }
    static TFontData Font(bool bold, int height = -67) {
        TFontData f;
        f.Name = u"Arial Narrow";
        f.Height = height;
        if (bold)
            f.Style.Include(fsBold);
        return f;
    }
};

// The label faces' own tables: the characters they lack (Hebrew, a combining accent) at their
// glyph 0's advance, as no installed face stands in for them here (font_fallback_test.cpp).
TEST_F(LabelFonts, AdvancesAndExtentsMatchTheFontTables) {
    const test::TNoFallbackFonts noFallback;
    struct Case {
        bool Bold;
        std::span<const ExpectedGlyph> Glyphs;
    } cases[] = {{false, ExpectedRegularGlyphs}, {true, ExpectedBoldGlyphs}};
    for (const Case& c : cases) {
        TFontMeasure m(Font(c.Bold));
        EXPECT_FALSE(m.Match().SimulatedBold);
        String text;
        std::vector<int> expected;
        for (const ExpectedGlyph& g : c.Glyphs) {
            EXPECT_EQ(m.CharAdvance(g.Char), g.Advance) << "bold " << c.Bold << " U+" << std::hex << unsigned(g.Char);
            text += char16_t(g.Char);
            expected.push_back(g.Advance);
        }
        // A text of the characters below U+0300 is measured character by character; one with a
        // combining accent or Hebrew is shaped (text_clusters_test.cpp).
        String latin;
        std::vector<int> latinExpected;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] < 0x0300) {
                latin += text[i];
                latinExpected.push_back(expected[i]);
            }
        std::partial_sum(latinExpected.begin(), latinExpected.end(), latinExpected.begin());
        EXPECT_EQ(m.TextExtentEx(latin), latinExpected);
        EXPECT_EQ(m.TextExtent(latin).cx, latinExpected.back());
    }
}

TEST_F(LabelFonts, TextMetricsFollowTheWindowsAscentAndDescent) {
    TFontMeasure regular(Font(false)), bold(Font(true));
    EXPECT_EQ(regular.TextMetric().tmAscent, ExpectedRegularAscent);
    EXPECT_EQ(regular.TextMetric().tmDescent, ExpectedRegularDescent);
    EXPECT_EQ(regular.TextMetric().tmHeight, ExpectedRegularAscent + ExpectedRegularDescent);
    EXPECT_EQ(regular.TextMetric().tmInternalLeading, regular.TextMetric().tmHeight - 67);
    EXPECT_EQ(bold.TextMetric().tmAscent, ExpectedBoldAscent);
    EXPECT_EQ(bold.TextMetric().tmWeight, 700);
    // A positive height is the cell height: it selects the em that gives that cell.
    TFontMeasure cell(Font(false, regular.TextMetric().tmHeight));
    EXPECT_EQ(cell.EmHeight(), 67);
}

TEST_F(LabelFonts, SurrogatePairGetsOneAdvanceOnItsFirstUnit) {
    TFontMeasure m(Font(false));
    std::vector<int> a = m.CharAdvances(u"a\U0001F600b");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[1], m.CharAdvance(0x1F600));
    EXPECT_EQ(a[2], 0);
}

TEST_F(LabelFonts, UnknownFamilyFallsBackAndMissingStylesAreSimulated) {
    TFontMatch arial = FindFont(u"Arial", false, false);
    EXPECT_FALSE(arial.FamilyFound);
    EXPECT_EQ(arial.Face, FindFont(u"arial narrow", false, false).Face);
    EXPECT_TRUE(FindFont(u"ARIAL NARROW", false, false).FamilyFound);

    TFontMatch italic = FindFont(u"Arial Narrow", true, true);
    EXPECT_TRUE(italic.Face->IsBold());
    EXPECT_FALSE(italic.SimulatedBold);
    EXPECT_TRUE(italic.SimulatedItalic);

    // Simulated bold widens every advance by one pixel.
    TFontMatch regularOnly = FindFont(u"Arial Narrow", false, false);
    regularOnly.SimulatedBold = true;
    TFontMeasure simulated(regularOnly, -67);
    EXPECT_EQ(simulated.CharAdvance(u'n'), TFontMeasure(Font(false)).CharAdvance(u'n') + 1);
}

// Answers are remembered between lookups, but never past a change of the registry.
TEST_F(LabelFonts, LookupsFollowLaterRegistrationsAndFallbacks) {
    EXPECT_FALSE(FindFont(u"Registered Later", false, false).FamilyFound);
    AddFontMemResource(FindFont(u"Arial Narrow", false, false).Face->FontData(), u"Registered Later");
    EXPECT_TRUE(FindFont(u"Registered Later", false, false).FamilyFound);

    // The new family has no bold face: standing in for an unknown family, it simulates bold.
    const String fallback = FallbackFontFamily();
    EXPECT_FALSE(FindFont(u"Nowhere", true, false).SimulatedBold);
    SetFallbackFontFamily(u"Registered Later");
    const bool simulated = FindFont(u"Nowhere", true, false).SimulatedBold;
    SetFallbackFontFamily(fallback);
    EXPECT_TRUE(simulated);
    EXPECT_FALSE(FindFont(u"Nowhere", true, false).SimulatedBold);
}

// The measure shared by a thread answers as a new one does, within its table and beyond it, and
// a change of the registry is not hidden by it.
TEST_F(LabelFonts, SharedMeasureAnswersAsANewOneAndFollowsTheRegistry) {
    TFontData bold = Font(true, -13);
    bold.Style.Include(fsItalic);
    for (const TFontData& font : {Font(false), bold}) {
        const std::shared_ptr<const TFontMeasure> shared = TFontMeasure::Shared(font);
        const TFontMeasure fresh(font);
        for (char32_t c : {U' ', U'A', U'\u00DF', U'\u00FF', U'\u0100', U'\u20AC', U'\U0001F600'})
            EXPECT_EQ(shared->CharAdvance(c), fresh.CharAdvance(c)) << "U+" << std::hex << unsigned(c);
        EXPECT_EQ(shared->TextMetric().tmHeight, fresh.TextMetric().tmHeight);
        EXPECT_EQ(TFontMeasure::Shared(font), shared);
    }

    // An unknown family's bold is simulated (one pixel wider) while the fallback has no bold face.
    TFontData unknown = Font(true);
    unknown.Name = u"Nowhere Either";
    const int boldN = TFontMeasure(Font(true)).CharAdvance(u'n');
    const int simulatedN = TFontMeasure(Font(false)).CharAdvance(u'n') + 1;
    ASSERT_NE(boldN, simulatedN);
    EXPECT_EQ(TFontMeasure::Shared(unknown)->CharAdvance(u'n'), boldN);
    AddFontMemResource(FindFont(u"Arial Narrow", false, false).Face->FontData(), u"Regular Only");
    const String fallback = FallbackFontFamily();
    SetFallbackFontFamily(u"Regular Only");
    const int simulated = TFontMeasure::Shared(unknown)->CharAdvance(u'n');
    SetFallbackFontFamily(fallback);
    EXPECT_EQ(simulated, simulatedN);
    EXPECT_EQ(TFontMeasure::Shared(unknown)->CharAdvance(u'n'), boldN);
}

TEST_F(LabelFonts, OutlineMetricsAndFontData) {
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    const TOutlineMetrics& m = face.Metrics();
    EXPECT_EQ(m.UnitsPerEm, 2048);
    EXPECT_EQ(m.PostScriptName, "LiberationSansNarrow");
    EXPECT_EQ(m.FamilyName, u"Liberation Sans Narrow");
    EXPECT_GT(m.CapHeight, 0);
    EXPECT_LT(m.XMin, 0);
    EXPECT_EQ(face.FontData().size(), 113028u);
    EXPECT_EQ(FindFont(u"Arial Narrow", true, false).Face->Metrics().PostScriptName, "LiberationSansNarrow-Bold");
}

TEST_F(LabelFonts, FontFilesAreEmbeddedInTheProgram) {
    auto regular = FindResource(u"LiberationSansNarrow-Regular", u"FONT");
    auto bold = FindResource(u"LiberationSansNarrow-Bold", u"FONT");
    ASSERT_TRUE(regular.has_value());
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(regular->size(), 113028u);
    EXPECT_EQ(bold->size(), 110252u);
}

TEST_F(LabelFonts, RegisteringTwiceAddsNothing) {
    size_t before = RegisteredFontFamilies().size();
    RegisterLabelFonts();
    EXPECT_EQ(RegisteredFontFamilies().size(), before);
}

TEST(FontRegistry, RejectsBytesThatAreNoFont) {
    std::vector<std::uint8_t> junk(200, 0x41);
    EXPECT_THROW(AddFontMemResource(junk), EArgumentException);
    EXPECT_THROW(AddFontMemResource({}), EArgumentException);
}

// The regular label font with its character map replaced by a format 12 table of `groups`
// (first code, last code, first glyph).
std::vector<std::uint8_t> WithCharacterMap(std::initializer_list<std::array<std::uint32_t, 3>> groups) {
    auto source = FindResource(u"LiberationSansNarrow-Regular", u"FONT");
    std::vector<std::uint8_t> font(source->begin(), source->end());
    auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    };
    std::vector<std::uint8_t> cmap = {0, 0, 0, 1, 0, 3, 0, 10, 0, 0, 0, 12, 0, 12, 0, 0};
    put32(cmap, std::uint32_t(16 + 12 * groups.size()));
    put32(cmap, 0);
    put32(cmap, std::uint32_t(groups.size()));
    for (const auto& g : groups)
        for (std::uint32_t v : g)
            put32(cmap, v);
    font.resize((font.size() + 3) & ~std::size_t(3));
    const std::uint32_t at = std::uint32_t(font.size());
    font.insert(font.end(), cmap.begin(), cmap.end());
    const int tables = font[4] << 8 | font[5];
    for (int i = 0; i < tables; ++i) {
        std::uint8_t* entry = font.data() + 12 + 16 * i;
        if (std::equal(entry, entry + 4, "cmap")) {
            std::vector<std::uint8_t> where;
            put32(where, at);
            put32(where, std::uint32_t(cmap.size()));
            std::copy(where.begin(), where.end(), entry + 8);
        }
    }
    return font;
}

TEST(FontFace, CharacterMapKeepsOnlyUnicodeCodes) {
    // A few bytes of table may map billions of codes beyond Unicode; none of them is kept.
    auto face =
        TFontFace::Load(WithCharacterMap({{{0x41, 0x41, 36}}, {{0x1F600, 0x1F600, 5}}, {{0x110000, 0x110010, 1}}}));
    EXPECT_EQ(face->GlyphIndex(U'A'), 36u);
    EXPECT_EQ(face->GlyphIndex(U'\U0001F600'), 5u);
    EXPECT_EQ(face->GlyphIndex(char32_t(0x110000)), 0u);
}

TEST(FontRegistry, CollectionOfTooManyFacesIsRefused) {
    // A collection whose every entry names the one face of the regular label font.
    auto source = FindResource(u"LiberationSansNarrow-Regular", u"FONT");
    const std::uint32_t faces = MaxFontFaces + 1, at = 12 + 4 * faces;
    std::vector<std::uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0};
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            ttc.push_back(std::uint8_t(v >> shift));
    };
    put32(faces);
    for (std::uint32_t i = 0; i < faces; ++i)
        put32(at);
    ttc.insert(ttc.end(), source->begin(), source->end());
    const int tables = ttc[at + 4] << 8 | ttc[at + 5];
    for (int i = 0; i < tables; ++i) { // table offsets count from the start of the collection
        std::uint8_t* offset = ttc.data() + at + 12 + 16 * i + 8;
        std::uint32_t v = (std::uint32_t(offset[0]) << 24 | offset[1] << 16 | offset[2] << 8 | offset[3]) + at;
        for (int k = 0; k < 4; ++k)
            offset[k] = std::uint8_t(v >> (24 - 8 * k));
    }
    ASSERT_EQ(TFontFace::FaceCount(ttc), int(faces));
    EXPECT_EQ(TFontFace::Load(ttc, int(faces) - 1)->Metrics().PostScriptName, "LiberationSansNarrow");
    EXPECT_THROW(AddFontMemResource(ttc, u"Too Many"), EArgumentException);
    EXPECT_FALSE(FontFamilyExists(u"Too Many"));
}

struct TSizeCase {
    const char* Name;
    int Ppi, Size, Height;
};

class FontSizeAtResolution : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(FontSizeAtResolution, SizeAndHeightConvert) {
    const TSizeCase& c = GetParam();
    TFont f;
    f.SetPixelsPerInch(c.Ppi);
    f.SetSize(c.Size);
    EXPECT_EQ(f.GetHeight(), c.Height);
    EXPECT_EQ(f.GetSize(), c.Size);
}

const TSizeCase kSizes[] = {
    {"Screen10", 96, 10, -13}, {"Screen8", 96, 8, -11},   {"Print600", 600, 8, -67},
    {"Print300", 300, 7, -29}, {"Points72", 72, 12, -12},
};
INSTANTIATE_TEST_SUITE_P(Resolutions, FontSizeAtResolution, ::testing::ValuesIn(kSizes), test::RowName());

TEST(FontSize, ChangesAreAnnouncedOnce) {
    TFont f;
    int changes = 0;
    f.OnChange = [&](TObject*) { ++changes; };
    f.SetColor(clRed);
    f.SetColor(clRed);
    f.SetStyle({fsBold, fsUnderline});
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(f.GetStyle().Contains(fsUnderline));
}

TEST_F(LabelFonts, ShapedGlyphsAreTheCmapGlyphsWithTheirAdvances) {
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    String text;
    for (const ExpectedGlyph& g : ExpectedRegularGlyphs)
        if (g.Char >= 0x20 && g.Char < 0x7F && g.Char != u'f') // no ligature candidates
            text += char16_t(g.Char);
    std::vector<TGlyphRun> runs = ShapeText(face, text, false);
    ASSERT_EQ(runs.size(), 1u);
    const TGlyphRun& run = runs[0];
    ASSERT_EQ(run.Glyphs.size(), text.size());
    size_t i = 0;
    for (const ExpectedGlyph& g : ExpectedRegularGlyphs) {
        if (!(g.Char >= 0x20 && g.Char < 0x7F && g.Char != u'f'))
            continue;
        EXPECT_EQ(run.Glyphs[i], g.Glyph) << "U+" << std::hex << unsigned(g.Char);
        EXPECT_EQ(run.Advances[i], g.Thousandths) << "U+" << std::hex << unsigned(g.Char);
        EXPECT_EQ(run.Clusters[i], int(i));
        ++i;
    }
    EXPECT_TRUE(ShapeText(face, u"", false).empty());
}

TEST_F(LabelFonts, MixedDirectionTextComesInVisualOrder) {
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    // "ab" then two Hebrew letters (alef, bet): the Hebrew run is right to left.
    std::vector<TGlyphRun> runs = ShapeText(face, u"ab \u05D0\u05D1", false);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].BidiLevel, 0);
    EXPECT_EQ(runs[1].BidiLevel, 1);
    EXPECT_EQ(runs[1].TextStart, 3);
    ASSERT_EQ(runs[1].Clusters.size(), 2u);
    EXPECT_EQ(runs[1].Clusters[0], 4); // bet is drawn first
    EXPECT_EQ(runs[1].Glyphs[1], face.GlyphIndex(0x05D0));

    // In a right-to-left paragraph the Latin run comes after (left of nothing, right of) Hebrew.
    std::vector<TGlyphRun> rtl = ShapeText(face, u"\u05D0 ab", true);
    ASSERT_GE(rtl.size(), 2u);
    EXPECT_EQ(rtl.front().BidiLevel, 2);
    EXPECT_EQ(rtl.back().Clusters.back(), 0);
}

// Shaping skips the bidirectional algorithm for a left-to-right text below U+0590. That holds
// because Unicode types no character there as right-to-left, Arabic number or directional
// control, so such a paragraph resolves to level 0 throughout.
TEST_F(LabelFonts, NoCharacterBelowHebrewTurnsALeftToRightParagraph) {
    std::u16string chars;
    for (UChar32 c = 1; c < 0x0590; ++c) {
        const UCharDirection type = u_charDirection(c);
        for (UCharDirection turning :
             {U_RIGHT_TO_LEFT, U_RIGHT_TO_LEFT_ARABIC, U_ARABIC_NUMBER, U_LEFT_TO_RIGHT_EMBEDDING,
              U_RIGHT_TO_LEFT_EMBEDDING, U_LEFT_TO_RIGHT_OVERRIDE, U_RIGHT_TO_LEFT_OVERRIDE, U_POP_DIRECTIONAL_FORMAT,
              U_LEFT_TO_RIGHT_ISOLATE, U_RIGHT_TO_LEFT_ISOLATE, U_FIRST_STRONG_ISOLATE, U_POP_DIRECTIONAL_ISOLATE})
            EXPECT_NE(type, turning) << "U+" << std::hex << unsigned(c);
        chars.push_back(char16_t(c));
    }
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(chars.data()), std::int32_t(chars.size()), 0, nullptr,
                  &status);
    const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    EXPECT_TRUE(std::all_of(levels, levels + chars.size(), [](UBiDiLevel l) { return l == 0; }));
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    const std::vector<TGlyphRun> runs = ShapeText(face, u"Hauptstra\u00DFe 12, 01067 (\u0410\u0411) \u00E9", false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].BidiLevel, 0);
}

TEST_F(LabelFonts, CombiningMarkIsFlagged) {
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    std::vector<TGlyphRun> runs = ShapeText(face, u"e\u0301", false);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_FALSE(runs[0].IsMark.empty());
    EXPECT_FALSE(runs[0].IsMark.front());
    if (runs[0].Glyphs.size() == 2) {
        EXPECT_TRUE(runs[0].IsMark[1]);
    }
}

TEST_F(LabelFonts, SharedShapingGivesWhatShapingGivesAndKeepsShortTexts) {
    const TFontFace& face = *FindFont(u"Arial Narrow", false, false).Face;
    const auto same = [](const std::vector<TGlyphRun>& a, const std::vector<TGlyphRun>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TGlyphRun& x, const TGlyphRun& y) {
            return x.BidiLevel == y.BidiLevel && x.TextStart == y.TextStart && x.TextLength == y.TextLength &&
                   x.Glyphs == y.Glyphs && x.Advances == y.Advances && x.XOffsets == y.XOffsets &&
                   x.YOffsets == y.YOffsets && x.Clusters == y.Clusters && x.IsMark == y.IsMark;
        });
    };
    const String longText(MaxSharedShapedText + 1, u'x');
    const String longest(MaxSharedShapedText, u'y');
    for (bool rtl : {false, true}) {
        for (const String& text :
             {String(u"A"), String(u"ab \u05D0\u05D1 12"), String(u"e\u0301"), longest, longText}) {
            const auto first = ShapeTextShared(face, text, rtl);
            ASSERT_NE(first, nullptr);
            EXPECT_TRUE(same(*first, ShapeText(face, text, rtl))) << text.size() << " rtl " << rtl;
            // A kept text is handed out again; a longer one, and a left-to-right Latin text that
            // the face shapes character by character, is shaped for each call.
            const bool latin = std::all_of(text.begin(), text.end(), [](Char c) { return c >= 0x20 && c < 0x250; });
            const bool kept = text.size() <= MaxSharedShapedText && (rtl || !latin);
            EXPECT_EQ(kept, ShapeTextShared(face, text, rtl) == first) << text.size() << " rtl " << rtl;
        }
    }
    // The directions are kept apart.
    EXPECT_NE(ShapeTextShared(face, u"\u05D0 ab", false), ShapeTextShared(face, u"\u05D0 ab", true));

    // Threads meeting the same new texts at once each get the shaping of the text; one result
    // per text is kept.
    std::vector<String> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(u"Paket " + IntToStr(i) + u" \u05D0\u05D1");
    std::vector<std::vector<std::shared_ptr<const std::vector<TGlyphRun>>>> seen(4);
    std::vector<std::thread> threads;
    for (auto& mine : seen)
        threads.emplace_back([&texts, &face, &mine] {
            for (const String& text : texts)
                mine.push_back(ShapeTextShared(face, text, false));
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::vector<TGlyphRun> expected = ShapeText(face, texts[i], false);
        for (const auto& mine : seen)
            EXPECT_TRUE(same(*mine[i], expected)) << i;
        EXPECT_EQ(ShapeTextShared(face, texts[i], false), ShapeTextShared(face, texts[i], false));
    }
}

// A left-to-right Latin text of the label faces (no substitution or positioning applies to it)
// is shaped character by character; it must give what HarfBuzz gives for the whole text. An en
// dash after it (past U+024F) sends the whole text through HarfBuzz.
TEST_F(LabelFonts, LatinTextShapedCharacterByCharacterIsWhatHarfBuzzGives) {
    const String texts[] = {u"100000",
                            u"Customer 1234",
                            u"Hauptstra\u00DFe 17",
                            u"G\u00F6rlitz Z\u00FCrich \u00C6r\u00F8 \u0133 \u0219\u021B \u01C4",
                            u"fi ffl AV To Wa LT y. \"quoted\" (a) [b] {c} 1/2",
                            u"a\u00A0b \u00B5 \u00D7 \u00F7 \u00BD ~!@#$%^&*_+=|\\:;'<>,?",
                            String(200, u'W')};
    for (bool bold : {false, true}) {
        const TFontFace& face = *FindFont(u"Arial Narrow", bold, false).Face;
        for (const String& text : texts) {
            const std::vector<TGlyphRun> alone = ShapeText(face, text, false);
            const std::vector<TGlyphRun> whole = ShapeText(face, text + u"\u2013", false);
            ASSERT_EQ(alone.size(), 1u);
            ASSERT_EQ(whole.size(), 1u);
            const TGlyphRun& a = alone[0];
            const TGlyphRun& w = whole[0];
            ASSERT_EQ(w.Glyphs.size(), text.size() + 1) << StringToUtf8(text);
            EXPECT_EQ(a.TextStart, 0);
            EXPECT_EQ(a.TextLength, int(text.size()));
            const auto head = [&](const auto& v) { return std::vector(v.begin(), v.end() - 1); };
            EXPECT_EQ(a.Glyphs, head(w.Glyphs)) << StringToUtf8(text);
            EXPECT_EQ(a.Advances, head(w.Advances)) << StringToUtf8(text);
            EXPECT_EQ(a.XOffsets, head(w.XOffsets));
            EXPECT_EQ(a.YOffsets, head(w.YOffsets));
            EXPECT_EQ(a.Clusters, head(w.Clusters));
            EXPECT_EQ(a.IsMark, head(w.IsMark));
        }
    }
}

// What HarfBuzz gives for each character U+0020..U+024F of a font file's first face shaped alone
// (left to right, kerning off, advances in thousandths of an em): its one glyph when that glyph is
// no .notdef, no mark and has no offset; none otherwise and for the controls and the soft hyphen.
std::vector<std::optional<TCharGlyph>> HarfBuzzAlone(std::span<const std::uint8_t> bytes) {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const int upem = int(hb_face_get_upem(face));
    hb_font_set_scale(font, upem, upem);
    hb_ot_font_set_funcs(font);
    const hb_feature_t noKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
    std::vector<std::optional<TCharGlyph>> glyphs;
    for (char16_t c = 0x20; c <= 0x24F; ++c) {
        std::optional<TCharGlyph>& glyph = glyphs.emplace_back();
        if ((c >= 0x7F && c <= 0x9F) || c == 0xAD)
            continue;
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(&c), 1, 0, 1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, &noKerning, 1);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        if (count == 1 && info[0].codepoint != 0 && pos[0].x_offset == 0 && pos[0].y_offset == 0 &&
            hb_ot_layout_get_glyph_class(face, info[0].codepoint) != HB_OT_LAYOUT_GLYPH_CLASS_MARK)
            glyph = TCharGlyph{info[0].codepoint, ScaleFontUnits(pos[0].x_advance, 1000, upem)};
        hb_buffer_destroy(buffer);
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return glyphs;
}

// Each face shapes a Latin character alone when a text first needs it. On a face fresh from its
// file, threads that meet the characters in different orders at once must each get, for every
// character, what HarfBuzz gives for it alone; and a text of them all, what its characters give.
TEST(FontFace, LatinCharactersShapedAloneOnFirstNeedAreWhatHarfBuzzGives) {
    for (const char16_t* name :
         {u"LiberationSansNarrow-Regular", u"LiberationSansNarrow-Bold", u"LiberationMono-Regular",
          u"LiberationMono-Bold", u"LiberationMono-Italic", u"LiberationMono-BoldItalic"}) {
        SCOPED_TRACE(StringToUtf8(name));
        const auto bytes = FindResource(name, u"FONT");
        ASSERT_TRUE(bytes);
        const std::vector<std::optional<TCharGlyph>> expected = HarfBuzzAlone(*bytes);
        const auto face = TFontFace::Load(*bytes);
        constexpr int kThreads = 4;
        std::vector<std::vector<std::optional<TCharGlyph>>> seen(
            kThreads, std::vector<std::optional<TCharGlyph>>(expected.size()));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Thread t starts a quarter further on, every other thread walks backwards.
                const std::size_t n = expected.size();
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t step = t % 2 ? n - 1 - k : k;
                    const std::size_t i = (step + std::size_t(t) * n / kThreads) % n;
                    const char16_t c = char16_t(0x20 + i);
                    std::vector<TCharGlyph> glyphs;
                    if (ShapeByCharacters(*face, StringView(&c, 1), false, glyphs) && glyphs.size() == 1)
                        seen[std::size_t(t)][i] = glyphs[0];
                }
            });
        for (std::thread& t : threads)
            t.join();
        String text;
        std::vector<std::uint32_t> textGlyphs;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            for (const auto& mine : seen) {
                ASSERT_EQ(mine[i].has_value(), expected[i].has_value()) << i;
                if (expected[i]) {
                    EXPECT_EQ(mine[i]->Glyph, expected[i]->Glyph) << i;
                    EXPECT_EQ(mine[i]->Advance, expected[i]->Advance) << i;
                }
            }
            if (expected[i]) {
                text.insert(text.begin() + std::ptrdiff_t(text.size() * 7 % (text.size() + 1)), char16_t(0x20 + i));
            }
        }
        // The label and cell faces apply no layout to Latin text: most of the range is theirs.
        EXPECT_GT(text.size(), 300u);
        for (const char16_t c : text)
            textGlyphs.push_back(expected[c - 0x20]->Glyph);
        const std::vector<TGlyphRun> runs = ShapeText(*face, text, false);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].Glyphs, textGlyphs);
        std::vector<TCharGlyph> glyphs;
        EXPECT_FALSE(ShapeByCharacters(*face, text + u"\u00AD", false, glyphs));
        EXPECT_FALSE(ShapeByCharacters(*face, text, true, glyphs));
    }
}

} // namespace
} // namespace vgl
