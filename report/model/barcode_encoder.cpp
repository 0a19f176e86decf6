/*
 * Maps each TfrxBarcodeType to its display name and digits-only flag, turns a module width and
 * ratio into the four element widths, decodes and measures pattern strings, and computes the
 * shared modulo-10 check digit. EncodeBarcode is the entry point. It validates the type and trims
 * and screens digits-only text. It then sends the Code 128 family through the token, value and
 * pattern stages and every other type to its own symbology encoder. kTypes is indexed directly by
 * enumeration value, so CheckType runs before each lookup into it.
 */
#include "report/model/barcode_encoder.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "report/model/barcode_detail.h"
#include "report/model/barcode_intelligent_mail.h"

namespace vgl {

// The names are listed in the same order as TfrxBarcodeType's values; a type added to the
// enumeration needs its name at the matching position.
VGL_DEFINE_ENUM(TfrxBarcodeType, u"bcCode_2_5_interleaved", u"bcCode_2_5_industrial", u"bcCode_2_5_matrix",
                u"bcCode_ITF_14", u"bcCode39", u"bcCode39Extended", u"bcCode128", u"bcCode128A", u"bcCode128B",
                u"bcCode128C", u"bcCode93", u"bcCode93Extended", u"bcCodeMSI", u"bcCodePostNet", u"bcCodeCodabar",
                u"bcCodeEAN8", u"bcCodeEAN13", u"bcCodeUPC_A", u"bcCodeUPC_E0", u"bcCodeUPC_E1", u"bcCodeUPC_Supp2",
                u"bcCodeUPC_Supp5", u"bcCodeEAN128", u"bcCodeEAN128A", u"bcCodeEAN128B", u"bcCodeEAN128C",
                u"bcCodeUSPSIntelligentMail", u"bcCodePlessey", u"bcGS1Code128", u"bcPharmacode",
                u"bcDeutsche_Post_Identcode", u"bcDeutsche_Post_Leitcode")
VGL_DEFINE_ENUM(TfrxCheckSumMethod, u"csmNone", u"csmModulo10")

namespace {

// One row per symbology: the display name BarcodeTypeName returns, and whether EncodeBarcode trims
// the text and rejects brackets in it.
struct TypeRow {
    const char16_t* Name;
    bool DigitsOnly;
};

// Indexed directly by TfrxBarcodeType, so rows must stay in enumeration order with one row per
// value. Code128C and EAN128C are digits-only here, yet they are still encoded by the Code 128
// path.
constexpr TypeRow kTypes[BarcodeTypeCount] = {
    {u"2_5_interleaved", true},
    {u"2_5_industrial", true},
    {u"2_5_matrix", true},
    {u"ITF_14", true},
    {u"Code39", false},
    {u"Code39 Extended", false},
    {u"Code128", false},
    {u"Code128A", false},
    {u"Code128B", false},
    {u"Code128C", true},
    {u"Code93", false},
    {u"Code93 Extended", false},
    {u"MSI", true},
    {u"PostNet", true},
    {u"Codebar", false},
    {u"EAN8", true},
    {u"EAN13", true},
    {u"UPC_A", true},
    {u"UPC_E0", true},
    {u"UPC_E1", true},
    {u"UPC Supp2", true},
    {u"UPC Supp5", true},
    {u"EAN128", false},
    {u"EAN128A", false},
    {u"EAN128B", false},
    {u"EAN128C", true},
    {u"USPS Intelligent Mail", true},
    {u"Plessey", false},
    {u"GS1 Code128", false},
    {u"Pharmacode", true},
    {u"Deutsche Post Identcode", true},
    {u"Deutsche Post Leitcode", true},
};

// Guards every kTypes lookup: a type read back as a plain int can lie outside the enumeration, and
// indexing with it would read past the table.
void CheckType(TfrxBarcodeType type) {
    if (int(type) < 0 || int(type) >= BarcodeTypeCount)
        throw Exception(u"TfrxBarcode: wrong BarcodeType");
}

} // namespace

namespace barcode_detail {

[[noreturn]] void InvalidBarcode() {
    throw Exception(u"Invalid Barcode");
}

// An empty text passes, since the loop has nothing to reject.
void RequireDigits(const AnsiString& text) {
    for (char c : text)
        if (!IsDigit(c))
            InvalidBarcode();
}

} // namespace barcode_detail

using namespace barcode_detail;

// ---- Types and element sizes ------------------------------------------------------------

String BarcodeTypeName(TfrxBarcodeType type) {
    CheckType(type);
    return kTypes[type].Name;
}

bool BarcodeTypeDigitsOnly(TfrxBarcodeType type) {
    CheckType(type);
    return kTypes[type].DigitsOnly;
}

// Selects the token pipeline in EncodeBarcode and exempts these types from the ratio clamp in
// ClampBarcodeRatio.
bool BarcodeTypeIsCode128(TfrxBarcodeType type) {
    switch (type) {
    case bcCode128:
    case bcCode128A:
    case bcCode128B:
    case bcCode128C:
    case bcCodeEAN128:
    case bcCodeEAN128A:
    case bcCodeEAN128B:
    case bcCodeEAN128C:
    case bcGS1Code128:
        return true;
    default:
        return false;
    }
}

// The same range test as CheckType, returning false instead of raising.
bool BarcodeTypeSupported(TfrxBarcodeType type) {
    return int(type) >= 0 && int(type) < BarcodeTypeCount;
}

// 2 of 5 matrix is tested before the switch because its lower bound differs. For example, a ratio
// of 2.0 becomes 2.25 for matrix, 1.5 becomes 2.0 for Code 39, and 4.0 becomes 3.0 for both.
double ClampBarcodeRatio(TfrxBarcodeType type, double ratio) {
    if (type == bcCode_2_5_matrix)
        return std::clamp(ratio, 2.25, 3.0);
    switch (type) {
    case bcCode93:
    case bcCode93Extended:
    case bcCodeMSI:
    case bcCodePostNet:
    case bcCodeUSPSIntelligentMail:
    case bcCodePlessey:
    case bcPharmacode:
        return ratio;
    default:
        return BarcodeTypeIsCode128(type) ? ratio : std::clamp(ratio, 2.0, 3.0);
    }
}

TBarcodeModules BarcodeModules(int modul, double ratio) {
    int wide = int(Round((long double)modul * ratio));
    return {modul, wide, wide * 3 / 2, wide * 2};
}

// Digits '4' and '9' and the letter 'E' fall through to the error, as does any other character.
// Tracker, ascender and descender always take size index 0, the narrow width.
TBarcodeElement BarcodePatternElement(char c) {
    if (c >= '0' && c <= '3')
        return {TBarcodeElementKind::Space, c - '0'};
    if (c >= '5' && c <= '8')
        return {TBarcodeElementKind::Bar, c - '5'};
    if (c >= 'A' && c <= 'D')
        return {TBarcodeElementKind::ShortBar, c - 'A'};
    switch (c) {
    case 'F':
        return {TBarcodeElementKind::Tracker, 0};
    case 'G':
        return {TBarcodeElementKind::Ascender, 0};
    case 'H':
        return {TBarcodeElementKind::Descender, 0};
    default:
        throw Exception(u"TfrxBarcode: internal Error");
    }
}

// Raises on the first character BarcodePatternElement rejects. With modules {2, 5, 7, 10}, "5051"
// measures 2 + 2 + 2 + 5 = 11.
int BarcodePatternWidth(const AnsiString& pattern, const TBarcodeModules& modules) {
    int width = 0;
    for (char c : pattern)
        width += modules[BarcodePatternElement(c).Size];
    return width;
}

AnsiString BarcodeCheckSum(const AnsiString& text, TfrxCheckSumMethod method) {
    if (method == csmNone)
        return text;
    int sum = 0;
    // Weight 3 lands on the rightmost digit because the loop walks the text backwards, alternating
    // 3, 1, 3, and so on.
    int weight = 3;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (!IsDigit(*it))
            InvalidBarcode();
        sum += (*it - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // The outer mod 10 maps a sum already divisible by 10 to check digit 0. For "123" the sum is
    // 3×3 + 2×1 + 1×3 = 14, giving 6 and "1236". An empty text gets "0" appended.
    return text + char('0' + (10 - sum % 10) % 10);
}

// ---- The whole encoding -----------------------------------------------------------------

TBarcodeEncoding EncodeBarcode(TfrxBarcodeType type, const AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    CheckType(type);
    // Text starts as the untrimmed input; only the EAN, UPC, add-on and Deutsche Post branches
    // replace it.
    TBarcodeEncoding result{{}, text};
    AnsiString t = text;
    if (kTypes[type].DigitsOnly) {
        std::size_t first = 0, last = t.size();
        // Bytes up to 32 (controls and blank) are trimmed from both ends. The unsigned cast keeps
        // bytes from 128 up, which are negative as char, from counting as whitespace.
        while (first < last && static_cast<unsigned char>(t[first]) <= 32)
            ++first;
        while (last > first && static_cast<unsigned char>(t[last - 1]) <= 32)
            --last;
        t = t.substr(first, last - first);
        // Only brackets are screened here; other non-digits are left to each encoder. Code128C and
        // EAN128C are exempt, so bracketed text reaches Code128Tokens.
        if (type != bcCode128C && type != bcCodeEAN128C && t.find_first_of("()") != AnsiString::npos)
            throw Exception(u"Barcode must be numeric");
    }
    // The Code 128 family returns early, with Text still the original untrimmed input.
    if (BarcodeTypeIsCode128(type)) {
        result.Pattern = Code128Pattern(Code128Values(Code128Tokens(type, t, checksum, method)));
        return result;
    }
    switch (type) {
    case bcCode_2_5_interleaved:
        result.Pattern = EncodeInterleaved(t, checksum, method);
        break;
    case bcCode_ITF_14:
        result.Pattern = EncodeItf14(t);
        break;
    case bcCode_2_5_industrial:
        result.Pattern = EncodeIndustrial(t);
        break;
    case bcCode_2_5_matrix:
        result.Pattern = EncodeMatrix(t);
        break;
    case bcCodeCodabar:
        result.Pattern = EncodeCodabar(t);
        break;
    case bcCodeEAN8:
        result.Pattern = EncodeEan8(t, checksum, method);
        // Assigned after the encoder call, so Text holds t as it stands once the encoder has run.
        result.Text = t;
        break;
    case bcCodeEAN13:
        result.Pattern = EncodeEan13(t, checksum, method);
        result.Text = t;
        break;
    case bcCodeUPC_A:
        result.Pattern = EncodeUpcA(t, checksum, method);
        result.Text = t;
        break;
    case bcCodeUPC_E0:
    case bcCodeUPC_E1:
        result.Pattern = EncodeUpcE(t, checksum, method, type == bcCodeUPC_E1);
        result.Text = t;
        break;
    case bcCodeUPC_Supp2:
    case bcCodeUPC_Supp5:
        result.Pattern = EncodeAddOn(t, checksum, type == bcCodeUPC_Supp2 ? 2 : 5);
        result.Text = t;
        break;
    case bcCode39:
        result.Pattern = Code39Pattern(t, checksum);
        break;
    case bcCode39Extended:
        // Extended text is first rewritten into plain Code 39 characters, so the same pattern
        // builder and checksum apply.
        result.Pattern = Code39Pattern(Code39FullAscii(t), checksum);
        break;
    case bcCode93:
    case bcCode93Extended:
        result.Pattern = Code93Pattern(Code93Values(t, type == bcCode93Extended));
        break;
    case bcCodeMSI:
        result.Pattern = EncodeMsi(t, checksum);
        break;
    case bcCodePostNet:
        result.Pattern = EncodePostNet(t);
        break;
    case bcCodeUSPSIntelligentMail:
        result.Pattern = IntelligentMailPattern(IntelligentMailBars(t));
        break;
    case bcCodePlessey:
        result.Pattern = EncodePlessey(t, checksum);
        break;
    case bcPharmacode:
        result.Pattern = EncodePharmacode(t);
        break;
    case bcDeutsche_Post_Identcode:
    case bcDeutsche_Post_Leitcode:
        result.Pattern = EncodeDeutschePost(t, checksum, method, type == bcDeutsche_Post_Leitcode);
        result.Text = t;
        break;
    default:
        throw Exception(u"TfrxBarcode: wrong BarcodeType");
    }
    return result;
}

} // namespace vgl
