// Characters the label face lacks, drawn from the installed face fontconfig chooses: the choice
// against fc-match's own among the setup's faces, which come before every other, the pieces of a
// text by face, the measure at the fallback face's advance, the drawing with the fallback face's
// glyph, and none of it without installed fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/text_measure.h"
#include "platform/graphics/text_runs.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/installed_fonts.h"
#include "tests/support/no_fallback_fonts.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

constexpr char32_t kEmoji = U'\U0001F600', kMathBold = U'\U0001D400', kCjk = U'\u5F20';
/// A noncharacter of the last plane: no face draws it.
constexpr char32_t kNoFace = U'\U0010FFFE';

class FontFallback : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = test::MissingSetupFonts(); !missing.empty())
            FAIL() << missing;
        RegisterLabelFonts();
    }
    static TFontMatch Label(bool bold = false) { return FindFont(u"Arial Narrow", bold, false); }
    static String Text(std::u32string_view chars) {
        String text;
        for (char32_t c : chars)
            AppendCodePoint(text, c);
        return text;
    }
};

/// The file fc-match puts first among the faces that map `c` for the family and style, of those
/// a PDF can embed (TrueType outlines, no colour), and of `among` when it names any.
std::string FcMatchFile(const std::string& family, bool bold, char32_t c, const std::set<std::string>& among = {}) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", unsigned(c));
    const std::string out =
        test::Shell("fc-match -a -f '%{file}|%{fontformat}|%{color}|%{outline}\\n' '" + family +
                    ":weight=" + (bold ? "200" : "80") + ":slant=0:charset=" + code + "' 2>/dev/null");
    std::istringstream lines(out);
    // One line per face, those that map the character first.
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with("|TrueType|False|True") && (among.empty() || among.count(line.substr(0, line.find('|')))))
            return line.substr(0, line.find('|'));
    return {};
}

/// Whether two faces are one: the same font data.
bool SameFace(const TFontMatch& a, const TFontMatch& b) {
    if (!a.Face || !b.Face)
        return !a.Face && !b.Face;
    const auto x = a.Face->FontData(), y = b.Face->FontData();
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

// The setup's faces come first, whatever else the machine has: among them, the one fc-match
// sorts first for the label family and the character.
TEST_F(FontFallback, CharactersTheLabelFaceLacksComeFromTheSetupsFaceFontconfigSortsFirst) {
    const std::vector<std::string> files = test::SetupFontFiles();
    const std::set<std::string> setup(files.begin(), files.end());
    for (const bool bold : {false, true}) {
        const TFontMatch label = Label(bold);
        for (const char32_t c : {kEmoji, kMathBold, kCjk, U'\u2764'}) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c) << (bold ? " bold" : ""));
            ASSERT_EQ(label.Face->GlyphIndex(c), 0u);
            const TFontMatch fallback = FallbackFont(label, c);
            ASSERT_TRUE(fallback.Face);
            EXPECT_NE(fallback.Face->GlyphIndex(c), 0u);
            EXPECT_NE(fallback.Face.get(), label.Face.get());
            EXPECT_TRUE(fallback.FamilyFound);
            EXPECT_EQ(fallback.Face->IsBold() || fallback.SimulatedBold, bold);
            EXPECT_FALSE(fallback.Face->IsItalic() || fallback.SimulatedItalic);
            // The setup's face fc-match sorts first for the family and the character.
            const std::string file = FcMatchFile("Liberation Sans Narrow", bold, c, setup);
            ASSERT_FALSE(file.empty());
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto data = fallback.Face->FontData();
            EXPECT_TRUE(bytes.size() == data.size() && std::memcmp(data.data(), bytes.data(), bytes.size()) == 0)
                << file << " is fc-match's, not " << StringToUtf8(fallback.Face->FamilyName());
            // The same answer again.
            EXPECT_EQ(FallbackFont(label, c).Face, fallback.Face);
        }
    }
}

TEST_F(FontFallback, NothingFallsBackForWhatTheFaceHasControlsAndNoCharacters) {
    const TFontMatch label = Label();
    for (const char32_t c : {U'A', U'\u00E9', U'\u20AC', char32_t(0x01), char32_t(0x09), char32_t(0x85),
                             char32_t(0xD800), char32_t(0x110000), kNoFace}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c));
        EXPECT_FALSE(FallbackFont(label, c).Face);
    }
    EXPECT_FALSE(FallbackFont(TFontMatch{}, kEmoji).Face);
    EXPECT_FALSE(NeedsFallbackFont(label, u"Plain Latin \u00C6\u00F8\u00E5"));
    EXPECT_FALSE(NeedsFallbackFont(label, Text(U"Tab\tand \U0010FFFE\uFDD0\uFFFF")));
    EXPECT_TRUE(NeedsFallbackFont(label, Text(U"Name \U0001F600")));
}

// Every script of the world has an installed face (Noto, the Un faces for Korean): a sample of
// each is drawn whole. What no face maps is found, controls and characters that draw nothing
// aside.
TEST_F(FontFallback, TheFirstCharacterNoFaceDrawsIsFound) {
    const TFontMatch label = Label();
    const std::u32string_view drawn[] = {
        U"Jeanne Martin \u00C6\u20AC", U"\u0E2A\u0E21\u0E0A\u0E32\u0E22",                 // Thai
        U"\u0936\u0930\u094D\u092E\u093E", U"\uAE40\uBBFC\uC900",                         // Devanagari, Korean
        U"\u10D7\u10D1\u10D8\u10DA\u10D8\u10E1\u10D8", U"\u0535\u0580\u0587\u0561\u0576", // Georgian, Armenian
        U"\u12A0\u12F2\u1235", U"\u0645\u062D\u0645\u062F \u05D3\u05D5\u05D3",            // Ethiopic, Arabic, Hebrew
        U"\U0001F600 \u5F20 \U0001D400", U"\u0DC1\u0DCA\u200D\u0DBB\u0DD3 \u1000\u103C\u102C", // Sinhala, Myanmar
        // Controls and characters that draw nothing when no face has them.
        U"a\x01\t\x85\u00AD\u200B\u200C\u200D\u200E\u2060\uFE0F\uFEFF\U000E0001\U000E0100b"};
    for (const std::u32string_view text : drawn)
        EXPECT_EQ(FirstUndrawnCharacter(label, Text(text)), std::nullopt) << StringToUtf8(Text(text));
    struct Undrawn {
        std::u32string_view Text;
        char32_t First;
    };
    // Noncharacters, which no face draws, whatever it maps.
    const Undrawn undrawn[] = {{U"Anna \uFDD0", 0xFDD0},         {U"\uFFFE", 0xFFFE},
                               {U"x\U0010FFFF\uFDEF", 0x10FFFF}, {U"\uFFFF", 0xFFFF},
                               {U"\U000FFFFE", 0xFFFFE},         {U"\u0E01 \U0001F600 \U0001FFFE", 0x1FFFE}};
    for (const Undrawn& u : undrawn)
        EXPECT_EQ(FirstUndrawnCharacter(label, Text(u.Text)), u.First) << std::hex << unsigned(u.First);
    // A lone surrogate is no character.
    EXPECT_EQ(FirstUndrawnCharacter(label, String(u"ab") + Char(0xD800) + u"c"), char32_t(0xD800));
    // Without installed fonts the label face's own characters are all that is drawn.
    const test::TNoFallbackFonts none;
    EXPECT_EQ(FirstUndrawnCharacter(label, Text(U"Martin \u0E2A")), char32_t(0x0E2A));
    EXPECT_EQ(FirstUndrawnCharacter(label, Text(U"Martin \u00E9\u200D")), std::nullopt);
}

// Private-use and unassigned codes print where some installed face maps them (a face for icons
// or a company's logo may) and are found otherwise, as fc-list tells of each.
TEST_F(FontFallback, PrivateUseAndUnassignedCodesPrintWhereAFaceMapsThem) {
    const TFontMatch label = Label();
    for (const char32_t c : {0xE000u, 0xE001u, 0xF000u, 0xF8FFu, 0xF0000u, 0x10FFFDu, 0x0378u, 0x0530u, 0x50000u}) {
        const String text = Text(std::u32string(U"Anna ") + c);
        EXPECT_EQ(FirstUndrawnCharacter(label, text), test::SomeFaceMaps(c) ? std::nullopt : std::optional(c))
            << std::hex << unsigned(c);
    }
}

// A face from another package that fontconfig sorts before every other (here a copy of DejaVu
// Sans named like the label family) draws only what the setup's faces lack: the characters they
// have keep their faces, in regular and bold.
TEST_F(FontFallback, AFaceFontconfigPrefersDrawsOnlyWhatTheSetupsFacesLack) {
    const std::optional<char32_t> spare = test::CharacterNoFacePrints(U"\uE000\uE001\U000F0000\U0010FFFD");
    if (!spare)
        GTEST_SKIP() << "installed faces map every private-use code the test would add";
    const TFontMatch label = Label(), bold = Label(true);
    const char32_t kept[] = {kEmoji, U'\u2764', U'\u0645', U'\u05D3', U'\u10D7', kCjk};
    std::vector<TFontMatch> before;
    for (const char32_t c : kept)
        for (const TFontMatch& font : {label, bold})
            before.push_back(FallbackFont(font, c));
    EXPECT_EQ(FirstUndrawnCharacter(label, Text(std::u32string(1, *spare))), spare);
    // The copy, which maps the spare code too.
    const test::TTempFile copy(".ttf");
    const test::TTempFile script("import sys\n"
                                 "from fontTools.ttLib import TTFont\n"
                                 "f = TTFont(sys.argv[1])\n"
                                 "for r in f['name'].names:\n"
                                 "    if r.nameID in (1, 4, 16): r.string = 'Liberation Sans Narrow'\n"
                                 "    elif r.nameID == 6: r.string = 'LiberationSansNarrow-Copy'\n"
                                 "a, c = f.getBestCmap()[0x41], int(sys.argv[3])\n"
                                 "for t in f['cmap'].tables:\n"
                                 "    if t.isUnicode() and (t.format == 12 or (t.format == 4 and c <= 0xFFFF)):\n"
                                 "        t.cmap[c] = a\n"
                                 "f.save(sys.argv[2])\n",
                                 ".py");
    const test::TShellResult made =
        test::RunShell("/usr/bin/python3 " + script.Quoted() + " /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " +
                       copy.Quoted() + " " + std::to_string(unsigned(*spare)) + " 2>&1");
    ASSERT_TRUE(made.Ok()) << made.Output;
    const test::TExtraFaces extra({copy.Path()});
    ASSERT_EQ(std::filesystem::path(FcMatchFile("Liberation Sans Narrow", false, kEmoji)).filename(),
              std::filesystem::path(copy.Path()).filename())
        << "fontconfig does not sort the copy first";
    std::size_t i = 0;
    for (const char32_t c : kept)
        for (const TFontMatch& font : {label, bold}) {
            const TFontMatch after = FallbackFont(font, c);
            EXPECT_TRUE(after.Face && SameFace(after, before[i])) << std::hex << unsigned(c);
            EXPECT_NE(StringToUtf8(after.Face ? after.Face->FamilyName() : u""), "Liberation Sans Narrow");
            ++i;
        }
    // What none of them has, the copy draws.
    const TFontMatch drawn = FallbackFont(label, *spare);
    ASSERT_TRUE(drawn.Face);
    EXPECT_EQ(StringToUtf8(drawn.Face->FamilyName()), "Liberation Sans Narrow");
    EXPECT_EQ(FirstUndrawnCharacter(label, Text(std::u32string(1, *spare))), std::nullopt);
}

// A process meets many scripts over its life, each from a face of its own, in regular and bold:
// every one is still drawn once some forty faces are loaded.
TEST_F(FontFallback, ManyScriptsEachFromAFaceOfItsOwn) {
    ResetFallbackFonts();
    // Lao, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Sinhala, Tibetan,
    // Myanmar, Cherokee, Canadian syllabics, Khmer, Mongolian, Balinese, Sundanese, Ol Chiki, Yi,
    // Vai, Bamum, Javanese, Cham, Meetei Mayek, Syriac, Thaana, N'Ko, Samaritan, Mandaic, Gothic,
    // Deseret, Osmanya, Cypriot.
    const char32_t samples[] = {0x0E81, 0x0995, 0x0A15, 0x0A95,  0x0B15,  0x0B95,  0x0C15, 0x0C95, 0x0D15,
                                0x0D9A, 0x0F40, 0x1000, 0x13A0,  0x1401,  0x1780,  0x1820, 0x1B05, 0x1B83,
                                0x1C5A, 0xA000, 0xA500, 0xA6A0,  0xA984,  0xAA00,  0xABC0, 0x0710, 0x0780,
                                0x07CA, 0x0800, 0x0840, 0x10330, 0x10400, 0x10480, 0x10800};
    std::set<const TFontFace*> faces;
    for (const bool bold : {false, true})
        for (const char32_t c : samples) {
            const TFontMatch fallback = FallbackFont(Label(bold), c);
            EXPECT_TRUE(fallback.Face) << std::hex << unsigned(c) << (bold ? " bold" : "");
            faces.insert(fallback.Face.get());
        }
    EXPECT_GT(faces.size(), 40u);
}

// The faces of scripts whose letters join and reorder are shaped: Devanagari's conjunct is one
// glyph and its vowel sign i is drawn before the consonant it follows; Thai's marks sit on their
// letters with no advance; no glyph is the missing-glyph box.
TEST_F(FontFallback, FallbackFacesShapeTheirScripts) {
    const TFontMatch label = Label();
    const auto shaped = [&](std::u32string_view chars) {
        const String text = Text(chars);
        const TFontMatch face = FallbackFont(label, chars[0]);
        EXPECT_TRUE(face.Face) << StringToUtf8(text);
        std::vector<std::uint32_t> glyphs;
        std::vector<int> advances;
        if (face.Face)
            for (const TGlyphRun& run : ShapeText(*face.Face, text, false)) {
                glyphs.insert(glyphs.end(), run.Glyphs.begin(), run.Glyphs.end());
                advances.insert(advances.end(), run.Advances.begin(), run.Advances.end());
            }
        for (const std::uint32_t glyph : glyphs)
            EXPECT_NE(glyph, 0u) << StringToUtf8(text);
        return std::make_tuple(face, glyphs, advances);
    };
    // KA, virama, SSA: one conjunct glyph.
    EXPECT_EQ(std::get<1>(shaped(U"\u0915\u094D\u0937")).size(), 1u);
    // DA, vowel sign I: two glyphs, the sign's first.
    {
        const auto [face, glyphs, advances] = shaped(U"\u0926\u093F");
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_EQ(glyphs[1], face.Face->GlyphIndex(U'\u0926'));
        EXPECT_NE(glyphs[0], face.Face->GlyphIndex(U'\u0926'));
    }
    // KO KAI, SARA UU (below), MAI EK (above): the marks take no room.
    {
        const auto [face, glyphs, advances] = shaped(U"\u0E01\u0E39\u0E48");
        ASSERT_EQ(advances.size(), 3u);
        EXPECT_GT(advances[0], 0);
        EXPECT_EQ(advances[1], 0);
        EXPECT_EQ(advances[2], 0);
    }
    // Hangul syllables, one glyph each.
    EXPECT_EQ(std::get<1>(shaped(U"\uC11C\uC6B8")).size(), 2u);
}

TEST_F(FontFallback, TextComesInPiecesOfOneFaceInVisualOrder) {
    const TFontMatch label = Label();
    struct Piece {
        int Start, Length;
        bool Fallback;
        bool operator==(const Piece&) const = default;
    };
    const auto pieces = [&](StringView text, bool rtl) {
        std::vector<Piece> got;
        for (const TFaceRun& run : FaceRuns(label, text, rtl)) {
            got.push_back({run.TextStart, run.TextLength, run.Fallback});
            EXPECT_EQ(run.Font.Face.get() == label.Face.get(), !run.Fallback);
        }
        return got;
    };
    // "ab", the emoji (a surrogate pair), "c", two CJK characters, a box no face draws: a character
    // that draws nothing of its own stays in the face before it.
    const String mixed = Text(std::u32string(U"ab\U0001F600c\u5F20\u4F1F") + kNoFace);
    EXPECT_EQ(pieces(mixed, false), (std::vector<Piece>{{0, 2, false}, {2, 2, true}, {4, 1, false}, {5, 4, true}}));
    const std::vector<TFaceRun> runs = FaceRuns(label, mixed, false);
    EXPECT_NE(runs[1].Font.Face, runs[3].Font.Face); // the emoji's face is no CJK face here
    // In a right-to-left paragraph the emoji (a neutral at its end) reads before the Latin run.
    EXPECT_EQ(pieces(Text(U"ab\U0001F600"), true), (std::vector<Piece>{{2, 2, true}, {0, 2, false}}));
    EXPECT_TRUE(FaceRuns(label, u"", false).empty());
    EXPECT_EQ(pieces(u"Plain", false), (std::vector<Piece>{{0, 5, false}}));
}

TEST_F(FontFallback, MeasuredAtTheFallbackFacesAdvance) {
    for (const bool bold : {false, true}) {
        TFontData font;
        font.Name = u"Arial Narrow";
        font.Height = -40;
        if (bold)
            font.Style.Include(fsBold);
        TFontMeasure measure(font);
        for (const char32_t c : {kEmoji, kMathBold, kCjk}) {
            const TFontMatch fallback = FallbackFont(measure.Match(), c);
            ASSERT_TRUE(fallback.Face);
            const TFontFace& face = *fallback.Face;
            const int expected = ScaleFontUnits(face.GlyphAdvance(face.GlyphIndex(c)), 40, face.UnitsPerEm()) +
                                 (fallback.SimulatedBold ? 1 : 0);
            EXPECT_EQ(measure.CharAdvance(c), expected) << std::hex << unsigned(c);
        }
        const String text = Text(U"a\U0001F600\u5F20");
        EXPECT_EQ(measure.CharAdvances(text), (std::vector<int>{measure.CharAdvance(U'a'), measure.CharAdvance(kEmoji),
                                                                0, measure.CharAdvance(kCjk)}));
    }
}

using TInk = std::vector<std::vector<TColor>>;

/// The inked part of a picture: its pixels from the first to the last row and column that are
/// not white.
TInk Ink(const TBitmap& bitmap) {
    int left = bitmap.GetWidth(), top = bitmap.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (bitmap.GetPixel(x, y) != clWhite) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TInk ink;
    for (int y = top; y <= bottom; ++y) {
        ink.emplace_back();
        for (int x = left; x <= right; ++x)
            ink.back().push_back(bitmap.GetPixel(x, y));
    }
    return ink;
}

/// The ink of texts drawn one after the other in black on white, in `family` at em 40.
TInk Drawn(std::initializer_list<StringView> texts, StringView family = u"Arial Narrow") {
    // Tall enough for a face whose ascent is several ems.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(200, 300);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 200, 300));
    canvas.Brush().SetStyle(bsClear);
    canvas.Font().SetName(family);
    canvas.Font().SetHeight(-40);
    canvas.Font().SetColor(clBlack);
    int x = 4;
    for (const StringView text : texts) {
        canvas.TextOut(x, 4, text);
        x += canvas.TextWidth(text);
    }
    return Ink(bitmap);
}

TInk Drawn(StringView text) {
    return Drawn({text});
}

TEST_F(FontFallback, DrawnWithTheFallbackFacesGlyph) {
    for (const char32_t c : {kEmoji, kMathBold, kCjk}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c));
        const TFontMatch fallback = FallbackFont(Label(), c);
        ASSERT_TRUE(fallback.Face);
        const String text = Text(std::u32string(1, c));
        const TInk ink = Drawn(text);
        ASSERT_FALSE(ink.empty());
        // The same glyph drawn by the face itself, registered under a family of its own.
        AddFontMemResource(fallback.Face->FontData(), u"Fallback Face Probe");
        const TInk alone = Drawn({text}, u"Fallback Face Probe");
        ClearFontRegistry();
        RegisterLabelFonts();
        EXPECT_TRUE(ink == alone);
        // Not the box the label face draws for a character no face has.
        EXPECT_FALSE(ink == Drawn(Text(std::u32string(1, kNoFace))));
    }
    // A text of several faces keeps the pen's advances: "a", the emoji, "b" drawn one by one.
    const String mixed = Text(U"a\U0001F600b");
    const StringView all = mixed;
    EXPECT_TRUE(Drawn(all) == Drawn({all.substr(0, 1), all.substr(1, 2), all.substr(3, 1)}));
}

TEST_F(FontFallback, WithoutInstalledFontsTheBoxIsDrawnAsBefore) {
    const String text = Text(U"\U0001F600\u5F20");
    const TInk withFallback = Drawn(text);
    {
        const test::TNoFallbackFonts none;
        const TFontMatch label = Label();
        EXPECT_FALSE(FallbackFont(label, kCjk).Face);
        EXPECT_FALSE(NeedsFallbackFont(label, text));
        const std::vector<TFaceRun> runs = FaceRuns(label, text, false);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].Fallback);
        TFontData font;
        font.Name = u"Arial Narrow";
        font.Height = -40;
        TFontMeasure measure(font);
        const int box = ScaleFontUnits(label.Face->GlyphAdvance(0), 40, label.Face->UnitsPerEm());
        EXPECT_EQ(measure.CharAdvance(kCjk), box);
        EXPECT_EQ(measure.CharAdvance(kEmoji), box);
        // Two boxes, as two characters no face has print.
        const TInk boxes = Drawn(text);
        EXPECT_TRUE(boxes == Drawn(Text(std::u32string(2, kNoFace))));
        EXPECT_FALSE(boxes == withFallback);
    }
    EXPECT_TRUE(Drawn(text) == withFallback);
}

TEST_F(FontFallback, ThreadsAskTogether) {
    ResetFallbackFonts();
    const TFontMatch label = Label();
    std::vector<std::thread> threads;
    std::vector<std::set<const TFontFace*>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (char32_t c = 0x4E00 + char32_t(t); c < 0x4E00 + 400; c += 3)
                if (const TFontMatch f = FallbackFont(label, c); f.Face)
                    seen[std::size_t(t)].insert(f.Face.get());
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& faces : seen)
        EXPECT_EQ(faces, seen[0]);
    EXPECT_FALSE(seen[0].empty());
}

} // namespace
} // namespace vgl
