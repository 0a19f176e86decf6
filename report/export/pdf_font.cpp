/*
 * Derives the PDF-side data of one export font. PrepareMetrics scales the face's outline metrics
 * to a 1000-unit text space, and GetFontName builds the escaped base font name with an optional
 * subset tag. PackTTFFont shrinks the embedded TrueType data to the used glyphs and reconciles
 * their widths, and Update copies the name, point size and colour from a source font. Three
 * read-only tables, each built once on first use, adjust the output: fonts whose bold or italic is
 * simulated and so left out of the name, per-size factors for monospaced fonts, and per-name
 * factors for EMF output. PDFFontSize combines the " Tf" factor with the monospaced table.
 */
#include "report/export/pdf_font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/rounding.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/sysutils.h"
#include "report/export/md5.h"
#include "report/export/pdf_values.h"

namespace vgl {

namespace {

// Size factor of the " Tf" operator: 35873/36000.
constexpr long double SizeFactor = 35873.0L / 36000.0L;

bool IsAscii(StringView s) {
    return std::all_of(s.begin(), s.end(), [](Char c) { return c < 128; });
}

} // namespace

// ---- TfrxPDFFont ---------------------------------------------------------------------------

TfrxPDFFont::TfrxPDFFont(const TFont& font) : TfrxExportFont(font) {}

TfrxPDFFont::TfrxPDFFont(const TFont& font, TFontMatch face) : TfrxExportFont(font, std::move(face)) {}

void TfrxPDFFont::PrepareMetrics() {
    const TOutlineMetrics& m = Face().Metrics();
    // Converts font units to thousandths of the em. With UnitsPerEm 2048, a value of 2048 gives
    // 1000 and 1024 gives 500.
    const auto scale = [&](long double units) { return int(Round(units * 1000 / m.UnitsPerEm)); };
    TPDFFontMetrics& t = FTextMetric;
    t.BBoxLeft = scale(m.XMin);
    t.BBoxBottom = scale(m.YMin);
    t.BBoxRight = scale(m.XMax);
    t.BBoxTop = scale(m.YMax);
    t.ItalicAngle = m.ItalicAngle;
    t.Ascent = scale(m.WinAscent);
    // Descent is stored negative, so tmHeight is the sum of the two. Ascent 905 and WinDescent 212
    // give tmHeight 1117 and tmInternalLeading 117.
    t.Descent = -scale(m.WinDescent);
    t.tmHeight = t.Ascent - t.Descent;
    t.tmInternalLeading = t.tmHeight - 1000;
    t.CapHeight = scale(m.CapHeight);
    t.Weight = m.Weight;
    t.AvgWidth = scale(m.AvgCharWidth);
    t.MaxWidth = scale(m.MaxAdvance);
}

void TfrxPDFFont::Save(int AReference) {
    Reference = AReference;
    FSaved = true;
}

AnsiString TfrxPDFFont::GetFontName() const {
    const String& source = Font().GetName();
    std::string name;
    // A non-ASCII name is replaced by the file's PostScript name when there is a file; without
    // one, the name stays empty.
    if (IsAscii(source))
        name = StringToAnsi(source);
    else if (ttf)
        name = StringToUtf8(ttf->PostScriptName());
    // A substitute face takes its family name instead, unless that name is empty or holds '?'.
    if (ttf && ttf->IsSubstitute()) {
        const std::string family = StringToUtf8(ttf->FamilyName());
        if (!family.empty() && family.find('?') == std::string::npos)
            name = family;
    }
    // A PDF name holds the regular characters 0x21–0x7E; "#", the delimiters and every other
    // byte are written as "#" and two hex digits.
    AnsiString escaped;
    for (unsigned char c : name) {
        // "Times New Roman", for example, becomes "Times#20New#20Roman".
        if (c < 0x21 || c > 0x7E || std::string_view("#()%<>[]{}/").find(char(c)) != std::string_view::npos) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", c);
            escaped += hex;
        } else {
            escaped += char(c);
        }
    }
    const TFontStyles style = Font().GetStyle();
    AnsiString suffix;
    // A style that is simulated by drawing stays out of the name, so Tahoma italic gets no
    // "Italic". Tahoma bold gives "Tahoma,Bold".
    if (style.Contains(fsBold) && !PDFFontSimulationList().IsNeedsBold(source))
        suffix += "Bold";
    if (style.Contains(fsItalic) && !PDFFontSimulationList().IsNeedsItalic(source))
        suffix += "Italic";
    if (!suffix.empty())
        escaped += "," + suffix;
    // FSubsetTag is empty until PackTTFFont sets it.
    return FSubsetTag + escaped;
}

void TfrxPDFFont::PackTTFFont() {
    if (!ttf || !PackFont)
        return;
    for (std::uint32_t glyph : UsedAlphabet)
        ttf->AddCharacterToKeepList(glyph);
    std::vector<std::uint8_t> subset = ttf->PackFont();
    if (!subset.empty()) {
        // When the packed data is empty, FontData and the tag keep their earlier values.
        FontData = std::move(subset);
        // The subset tag: six capital letters from the MD5 of the kept glyph ids, so that the
        // same glyphs always give the same name.
        std::vector<std::uint32_t> kept = ttf->Indices;
        std::sort(kept.begin(), kept.end());
        RawByteString bytes;
        // Each id contributes two bytes, the high byte first.
        for (std::uint32_t g : kept) {
            bytes += char(g >> 8);
            bytes += char(g & 0xFF);
        }
        std::uint8_t digest[16];
        MD5Buf(bytes.data(), bytes.size(), digest);
        FSubsetTag.clear();
        for (int i = 0; i < 6; ++i)
            FSubsetTag += char('A' + digest[i] % 26);
        FSubsetTag += '+';
    }
    // A glyph's width is read anew from the file where it is the file's own advance, rounded
    // otherwise (a thousandth of the em apart at most). A width given in place of the advance (a
    // mark's reach handed on to the glyph drawn before it, which in right-to-left text is another
    // mark; an advance shaping changed) stays: the text was written by it (PlacedGlyphs), and a
    // reader placing the glyphs by another width would move every glyph after it.
    for (std::size_t i = 0; i < UsedAlphabet.size(); ++i) {
        const String& text = UsedAlphabetUnicode[i];
        // Spaces, no-break spaces and entries marked -1 keep their widths.
        if (text == u" " || text == u"\u00A0" || Widths[i] == -1)
            continue;
        int width = 0;
        try {
            // A width that cannot be read counts as 0, which normally differs by more than 1 and
            // so keeps the recorded width.
            width = ttf->get_GlyphWidth(UsedAlphabet[i]);
        } catch (const Exception&) {
            width = 0;
        }
        // A recorded 500 with 501 in the file becomes 501; with 520 in the file it stays 500.
        if (std::abs(width - Widths[i]) <= 1)
            Widths[i] = width;
    }
}

double TfrxPDFFont::FontHeightToPointSizeFactor() const {
    // A zero height gives factor 1 and avoids a division by zero.
    if (FTextMetric.tmHeight == 0)
        return 1;
    // With tmHeight 1117 and internal leading 117, the factor is 1000/1117, about 0.895.
    return double(FTextMetric.tmHeight - FTextMetric.tmInternalLeading) / FTextMetric.tmHeight;
}

long double TfrxPDFFont::SpaceAdjustment(const TRemapedString& RS, long double TextWidth, long double FontSize) const {
    // Text without spaces needs no adjustment.
    if (RS.SpacesCount == 0)
        return 0;
    if (FontSize == 0)
        return static_cast<long double>(RS.Width) / RS.SpacesCount;
    // Width 3000, text width 20, size 10 and 4 spaces give (3000 - 2000) / 4 = 250.
    return (RS.Width - TextWidth * 1000 / FontSize) / RS.SpacesCount;
}

void TfrxPDFFont::Update(const TfrxPDFFont& SourcePDFFont, const TFont& SourceFont) {
    FFontName = SourcePDFFont.Name;
    // Memo after memo brings the same name and size: their size in points is looked up once.
    const int size = SourceFont.GetSize();
    // The cached size is reused only while both the name and the size match the previous call.
    if (!FUpdatedFrom || size != FUpdatedFrom->second || !SameUnits(FUpdatedFrom->first, SourceFont.GetName())) {
        FUpdatedSize = PDFFontSize(SourceFont.GetName(), size);
        FUpdatedFrom.emplace(SourceFont.GetName(), size);
    }
    FSize = FUpdatedSize;
    // clNone is written as colour 0.
    FColor = SourceFont.GetColor() == clNone ? 0 : SourceFont.GetColor();
}

// ---- Correction lists ----------------------------------------------------------------------

void TPDFFontSimulationList::AddFont(const String& Name, TFontStyles FontStyles) {
    // An empty style set is not stored at all.
    if (FontStyles == TFontStyles())
        return;
    // Repeated names merge their styles into the first entry.
    auto it = std::find_if(FFonts.begin(), FFonts.end(), [&](const auto& e) { return e.first == Name; });
    if (it == FFonts.end()) {
        FFonts.emplace_back(Name, FontStyles);
        return;
    }
    for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (FontStyles.Contains(s))
            it->second.Include(s);
}

bool TPDFFontSimulationList::IsNeedsBold(StringView Name) const {
    auto it = std::find_if(FFonts.begin(), FFonts.end(), [&](const auto& e) { return e.first == Name; });
    return it != FFonts.end() && it->second.Contains(fsBold);
}

bool TPDFFontSimulationList::IsNeedsItalic(StringView Name) const {
    auto it = std::find_if(FFonts.begin(), FFonts.end(), [&](const auto& e) { return e.first == Name; });
    return it != FFonts.end() && it->second.Contains(fsItalic);
}

double TPDFFontCorrection::GetCorrection(int Index) const {
    // Only indexes 0 to 64 are looked up; any other index gives 1.0.
    return Index >= 0 && Index <= 64 ? FCorrection[std::size_t(Index)] : 1.0;
}

void TPDFFontCorrection::SetCorrection(int Index, double Value) {
    if (Index >= 0 && Index <= 64)
        FCorrection[std::size_t(Index)] = Value;
}

void TPDFMonospacedFontCorrectionList::AddCorrection(const String& FontName, int FontSize, double Factor) {
    // The upper-cased name is the key, and a repeated size overwrites the earlier factor.
    FFonts[UpperCase(FontName)].SetCorrection(FontSize, Factor);
}

double TPDFMonospacedFontCorrectionList::GetCorrection(StringView FontName, int FontSize) const {
    // Asked once per memo: the few names are compared in place, not upper-cased into a copy.
    for (const auto& [name, correction] : FFonts)
        if (name.size() == FontName.size() && std::equal(name.begin(), name.end(), FontName.begin(),
                                                         [](Char a, Char b) { return a == AsciiUpperChar(b); }))
            return correction.GetCorrection(FontSize);
    return 1.0;
}

void TPDFMonospacedFontCorrectionList::DeleteCorrection(StringView FontName) {
    FFonts.erase(UpperCase(FontName));
}

void TEMFPDFontCorrectionList::AddCorrection(const String& FontName, double Factor) {
    FFonts.emplace(UpperCase(FontName), Factor); // an existing entry stays
}

bool TEMFPDFontCorrectionList::IsGetCorrection(StringView FontName, double& Corr) const {
    const auto it = FFonts.find(UpperCase(FontName));
    // A missing name reports factor 1.0 and false.
    Corr = it == FFonts.end() ? 1.0 : it->second;
    return it != FFonts.end();
}

void TEMFPDFontCorrectionList::DeleteCorrection(StringView FontName) {
    FFonts.erase(UpperCase(FontName));
}

const TPDFFontSimulationList& PDFFontSimulationList() {
    // The function-local static is built on the first call and shared by every later call.
    static const TPDFFontSimulationList list = [] {
        TPDFFontSimulationList l;
        for (const char16_t* name :
             {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF",
              u"\uFF2D\uFF33 \u660E\u671D", u"\uFF2D\uFF33 \uFF30\u660E\u671D", u"MS UI Gothic", u"Arial Black"})
            l.AddFont(name, {fsBold, fsItalic});
        l.AddFont(u"Tahoma", {fsItalic});
        return l;
    }();
    return list;
}

const TPDFMonospacedFontCorrectionList& PDFMonospacedFontCorrectionList() {
    static const TPDFMonospacedFontCorrectionList list = [] {
        TPDFMonospacedFontCorrectionList l;
        // Sizes 6 to 15 in points; 0 stands for no correction.
        const double consolas[] = {0.986, 1.002, 1.012, 0.997, 1.008, 1.016, 1.002, 0.994, 1.002, 1.007};
        const double courier[] = {1.004, 1.005, 1.002, 1.003, 1.004, 1.002, 1.004, 1.004, 1.004, 1.003};
        const double lucida[] = {0, 0, 0.998, 0.998, 0.998, 0.998, 0.999, 0.999, 1.0, 0.998};
        // This covers sizes 6 to 15; Lucida Console gets no entry for sizes 6 and 7.
        for (int i = 0; i < 10; ++i) {
            l.AddCorrection(u"Consolas", 6 + i, consolas[i]);
            l.AddCorrection(u"Courier New", 6 + i, courier[i]);
            if (lucida[i] != 0)
                l.AddCorrection(u"Lucida Console", 6 + i, lucida[i]);
        }
        return l;
    }();
    return list;
}

const TEMFPDFontCorrectionList& EMFPDFontCorrectionList() {
    static const TEMFPDFontCorrectionList list = [] {
        TEMFPDFontCorrectionList l;
        for (const char16_t* name : {u"Arial", u"Calibri", u"Calibri Light", u"Cambria", u"Garamond", u"Georgia",
                                     u"Gotham", u"Gotham Light", u"Meiryo", u"Tahoma", u"Times New Roman"})
            l.AddCorrection(name, 1.0);
        l.AddCorrection(u"Trebuchet MS", 0.998);
        l.AddCorrection(u"Verdana", 0.999);
        return l;
    }();
    return list;
}

long double PDFFontSize(StringView name, int size) {
    const double factor = PDFMonospacedFontCorrectionList().GetCorrection(name, size);
    if (factor != 1.0)
        return Round(size * SizeFactor * factor * 1000) / 1000.0L;
    return Trunc(size * SizeFactor * 10) / 10.0L;
}

long double PDFFontSize(const TFont& font) {
    return PDFFontSize(font.GetName(), font.GetSize());
}

TFontStyles SimulatedStyle(const TFont& font) {
    TFontStyles style = font.GetStyle();
    // A simulated style is removed because it is drawn instead of taken from the face.
    if (PDFFontSimulationList().IsNeedsItalic(font.GetName()))
        style.Exclude(fsItalic);
    if (PDFFontSimulationList().IsNeedsBold(font.GetName()))
        style.Exclude(fsBold);
    return style;
}

AnsiString BoldSimulation(long double size, TColor color) {
    // "2 Tr" fills and strokes the text, with a stroke width of size/35 in the given colour. Size
    // 14 gives "0.40 w".
    return "2 Tr " + FloatToFixedAnsi(size / 35, 2) + " w " + ColorTextShort(color) + " RG";
}

AnsiString ItalicSimulation() {
    // The a b c d values of a text matrix that slants glyphs by 0.25 per unit of height.
    return "1 0 0.25 1";
}

} // namespace vgl
