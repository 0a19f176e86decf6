/*
 * Checks that TDPDAztec joins the values set through its field accessors into one content text,
 * returned by AsString and drawn as an Aztec symbol by AsImage. The helpers split that text back
 * into blocks and members, and read the drawn bitmap with zxing-cpp so the symbol can be compared
 * with AsString. The tests cover defaults and Clear, compound members and optional blocks, and
 * block switches that create and release fields. They also cover how low-priority values are
 * dropped step by step to stay within MaxChars, and how images are redrawn or refused.
 */
#include "codes/dpd_aztec.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <string>
#include <vector>

#include "codes/typed_barcode.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Separator characters as they appear in the content text: Blocks splits at RS and GS, and the
// members of a compound are joined with US.
const std::string RS = "\x1e", GS = "\x1d", US = "\x1f", EOT = "\x04";

// Each integer is cast to char, so values above 0x7F become single high bytes in the result.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Used to fill a field to an exact length, so that the sizes in the fitting tests add up to known
// totals.
String Chars(char16_t c, size_t count) {
    return String(count, c);
}

// ASSERT_NE returns only from this helper on a null field, so a test that passes a field of a
// disabled block goes on but records the failure.
void Set(TDPDAztecField* field, StringView value) {
    ASSERT_NE(field, nullptr);
    field->SetFieldValue(value);
}

// Blocks of a content text split at RS (without envelope), then at GS.
std::vector<std::vector<std::string>> Blocks(const std::string& content) {
    // Keeps empty pieces: "a" GS GS "b" gives {"a", "", "b"}, and a text that ends in the
    // separator gives a trailing "".
    const auto split = [](const std::string& s, char separator) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t end; (end = s.find(separator, start)) != std::string::npos; start = end + 1)
            parts.push_back(s.substr(start, end - start));
        parts.push_back(s.substr(start));
        return parts;
    };
    std::vector<std::vector<std::string>> blocks;
    // Drops the first four characters and the final one, so a content ending in RS followed by
    // that last character yields a final empty block.
    for (const std::string& block : split(content.substr(4, content.size() - 5), '\x1e'))
        blocks.push_back(split(block, '\x1d'));
    return blocks;
}

// The picture of AsImage read by zxing-cpp, with a white margin around it.
std::string DecodeImage(TImage& image) {
    // Only a TBitmap picture can be read; any other graphic gives a marker string that no content
    // can equal.
    auto* bitmap = dynamic_cast<TBitmap*>(image.Picture().GetGraphic());
    if (!bitmap)
        return "<no bitmap>";
    // The blank border of 40 white pixels on each side gives the reader room around the symbol.
    const int margin = 40, width = bitmap->GetWidth() + 2 * margin, height = bitmap->GetHeight() + 2 * margin;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        for (int x = 0; x < bitmap->GetWidth(); ++x)
            pixels[static_cast<size_t>(y + margin) * width + x + margin] = bitmap->GetPixel(x, y) & 0xFF;
    const ZXing::ImageView view(pixels.data(), width, height, ZXing::ImageFormat::Lum);
    // Limiting the hints to Aztec stops the reader from reporting any other symbology.
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Aztec));
    if (!result.isValid())
        return "<no decode>";
    // Returns the raw decoded bytes rather than text, so that high bytes and separators can be
    // compared one to one with AsString.
    return std::string(result.bytes().begin(), result.bytes().end());
}

// The expected text is the 58-character content of a fresh object. Clear must restore exactly this
// after a value, a block flag and the parcel info have been changed.
TEST(DPDAztecBuild, DefaultsGiveTheEmptyEnvelope) {
    TDPDAztec aztec;
    const std::string expected =
        Bytes({0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x31, 0x1D, 0x30, 0x32, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D,
               0x1D, 0x1D, 0x1D, 0x30, 0x30, 0x31, 0x2F, 0x30, 0x30, 0x31, 0x1D, 0x1D, 0x4E, 0x1D, 0x1D,
               0x1D, 0x1D, 0x1E, 0x30, 0x37, 0x1D, 0x47, 0x30, 0x33, 0x1D, 0x30, 0x1D, 0x1D, 0x1D, 0x1D,
               0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x30, 0x1D, 0x1E, 0x04});
    EXPECT_EQ(aztec.AsString(), expected);
    EXPECT_EQ(aztec.GeoLabelVersion(), u"Ref: 2017 0123 Geolabel V4.3");
    EXPECT_EQ(aztec.MaxChars(), 1000);

    // Clear restores the same state after values, blocks and flags were changed.
    Set(aztec.ISO_RecTown(), u"Dresden");
    aztec.SetS05_IsDefined(true);
    aztec.ParcelInfo().SetIsCOD(u'1');
    aztec.Clear();
    EXPECT_EQ(aztec.AsString(), expected);
    // Clear also resets ParcelInfo, whose IsCOD flag goes back to a blank.
    EXPECT_EQ(aztec.ParcelInfo().IsCOD(), u' ');
}

TEST(DPDAztecBuild, CompoundsAndOptionalBlocks) {
    TDPDAztec aztec;
    Set(aztec.STD_RecAdd3(), u"Hinterhaus");
    // STD_RecAdd3 is the tenth member of the compound at index 5 of the STD block, so the nine
    // empty members before it remain as bare unit separators.
    EXPECT_EQ(Blocks(aztec.AsString())[1][5], std::string(9, '\x1f') + "Hinterhaus");

    // The blocks are enabled in the order S01, S05, S03, yet the expected indexes show the content
    // lists them by block number.
    aztec.SetS01_IsDefined(true);
    Set(aztec.S01_FormatID(), u"S010");
    Set(aztec.S01_SendTown(), u"Aschaffenburg");
    aztec.SetS05_IsDefined(true);
    Set(aztec.S05_FormatID(), u"S050");
    Set(aztec.S05_Paid(), u"Y");
    aztec.SetS03_IsDefined(true);
    Set(aztec.S03_FormatID(), u"S030");
    Set(aztec.S03_Articles(1).Art_Desc, u"Schrauben");
    Set(aztec.S03_Articles(1).Art_Qty, u"4");

    const auto blocks = Blocks(aztec.AsString());
    ASSERT_EQ(blocks.size(), 6u); // ISO, STD, S01, S03, S05 and the empty piece after the last RS
    // Each optional block starts with the header "07" and then its format ID; S01_SendTown is the
    // seventh of the nine compound members.
    EXPECT_EQ(blocks[2],
              (std::vector<std::string>{"07", "S010", US + US + US + US + US + US + "Aschaffenburg" + US + US}));
    ASSERT_EQ(blocks[3].size(), 23u);
    // S03_CompInformation stays "0" when the content fits as it stands, as it does here.
    EXPECT_EQ(blocks[3][2], "0"); // S03_CompInformation at the first attempt
    EXPECT_EQ(blocks[3][18], "");
    // Article 1 fills member 19 and the empty article 0 leaves member 18 blank; an article
    // compound has six members, the last four empty here.
    EXPECT_EQ(blocks[3][19], "Schrauben" + US + "4" + US + US + US + US);
    EXPECT_EQ(blocks[4], (std::vector<std::string>{"07", "S050", "Y", ""}));
    EXPECT_EQ(blocks[5], (std::vector<std::string>{""}));
}

TEST(DPDAztecBuild, CharactersBeyondLatin1BecomeQuestionMarks) {
    TDPDAztec aztec;
    // Every character above U+00FF becomes '?', so Ł, ź and € are replaced while ó and ü stay
    // single Latin-1 bytes.
    Set(aztec.ISO_RecTown(), u"Łódź \u00FCber \u20AC");
    EXPECT_EQ(Blocks(aztec.AsString())[0][14], "?\xF3"
                                               "d? \xFC"
                                               "ber ?");
}

TEST(DPDAztecBuild, BlockSwitchCreatesAndReleasesFields) {
    TDPDAztec aztec;
    // S02 fields exist only while their block is defined; before that, the accessor returns null.
    EXPECT_EQ(aztec.S02_Curr(), nullptr);
    aztec.SetS02_IsDefined(true);
    TDPDAztecField* curr = aztec.S02_Curr();
    ASSERT_NE(curr, nullptr);
    EXPECT_EQ(aztec.S02_Header()->FieldValue(), u"07");
    EXPECT_EQ(curr->MaxChars(), 3);
    curr->SetFieldValue(u"EUR");
    // Setting a flag to the value it already has keeps the existing field objects and their
    // values.
    aztec.SetS02_IsDefined(true); // unchanged: the same objects, values kept
    EXPECT_EQ(aztec.S02_Curr(), curr);
    EXPECT_EQ(curr->FieldValue(), u"EUR");
    aztec.SetS02_IsDefined(false);
    EXPECT_EQ(aztec.S02_Curr(), nullptr);
    // The article fields of the disabled S03 block are null; index 4 is still a valid article
    // index, while index 5 raises below.
    EXPECT_EQ(aztec.S03_Articles(4).Art_OriginCountry, nullptr);
    aztec.Clear();
    EXPECT_FALSE(aztec.S02_IsDefined());

    // Replacing a field is refused for a disabled block, for a block header, for a null field and
    // for a block number out of range.
    EXPECT_THROW(aztec.SetS01_SendTown(
                     std::make_unique<TDPDAztecField>(u"S01_SendTown", 35, u"1", u"", TDPDAztecFieldOptions{})),
                 EArgumentException); // its block is off
    EXPECT_THROW(
        aztec.SetField(fiISO_Header, std::make_unique<TDPDAztecField>(u"X", 1, u"1", u"", TDPDAztecFieldOptions{})),
        EArgumentException);
    EXPECT_THROW(aztec.SetISO_RecTown(nullptr), EArgumentException);
    EXPECT_THROW(aztec.SetIsDefined(9, true), EArgumentOutOfRangeException);
    EXPECT_THROW(aztec.S03_Articles(5), EArgumentOutOfRangeException);

    // A replacement field for an enabled block is taken over with its own initial value, which
    // then shows in the content.
    aztec.SetISO_RecTown(
        std::make_unique<TDPDAztecField>(u"ISO_RecTown", 35, u"1", u"Leipzig", TDPDAztecFieldOptions{}));
    EXPECT_EQ(Blocks(aztec.AsString())[0][14], "Leipzig");
}

// A parcel whose receiver compound (184 characters) only fits its 150 once the priority-10
// member is dropped, with a priority-10 account number, a priority-2 article and region text.
struct FittingParcel {
    TDPDAztec aztec;
    // Only the street length varies between rows; the other filled fields have fixed lengths, so
    // the total content length is known for each row.
    explicit FittingParcel(size_t streetLength) {
        Set(aztec.STD_RecComment(), Chars(u'C', 70));
        Set(aztec.STD_RecCompName2(), Chars(u'N', 35));
        Set(aztec.STD_RecContact(), Chars(u'K', 35));
        Set(aztec.STD_RecAdd2(), Chars(u'A', 35));
        Set(aztec.ISO_CustAccNumber(), Chars(u'U', 17));
        aztec.SetS03_IsDefined(true);
        Set(aztec.S03_FormatID(), u"S030");
        Set(aztec.S03_DestCountryReg(), Chars(u'R', 15));
        Set(aztec.S03_Articles(0).Art_Desc, Chars(u'D', 35));
        Set(aztec.ISO_RecStreet(), Chars(u'S', streetLength));
    }
};

// Full text: 58 + 17 (account) + 184 (compound) + 30 (S03 block) + 15 (region) + 40 (article)
// + the street = 344 + street. Reducing the compound saves 35, level 9 the account (17),
// level 1 the region and the article (55).
constexpr size_t kFullFitting = 344;

// One row of the fitting table: the street length, the expected content length, which priority
// values survive, and the expected compInformation and barcodeOF members.
struct TFittingCase {
    const char* Name;
    size_t street;
    size_t length;
    bool compName2, account, region;
    const char* compInformation;
    const char* barcodeOF;
};

// LevelNine traced: 344 + 700 = 1044. Dropping the compound member gives 1009, still above 1000,
// so the account goes too, giving 992 = 1044 - 52. LevelOne: 1094 - 52 = 1042, and dropping 55
// more gives 987. With a street of 3000, even 3237 stays too long; the text is still produced, and
// barcodeOF becomes "1".
const TFittingCase kFittingCases[] = {
    {"FitsAsItStands", 1000 - kFullFitting, 1000, true, true, true, "0", "0"},
    {"CompoundReduced", 1001 - kFullFitting, 1001 - 35, false, true, true, "0", "0"}, // second attempt
    {"LevelNine", 700, kFullFitting + 700 - 52, false, false, true, "1", "0"},
    {"LevelOne", 750, kFullFitting + 750 - 107, false, false, false, "1", "0"},
    {"EvenLevelOneTooLong", 3000, kFullFitting + 3000 - 107, false, false, false, "1", "1"},
};

class DPDAztecFitting : public ::testing::TestWithParam<TFittingCase> {};

TEST_P(DPDAztecFitting, DropsLowPrioritiesStepByStep) {
    const TFittingCase& c = GetParam();
    FittingParcel parcel(c.street);
    const std::string text = parcel.aztec.AsString();
    EXPECT_EQ(text.size(), c.length);
    // Searching for runs of each filler letter shows whether that priority value is still in the
    // text.
    EXPECT_EQ(text.find(std::string(35, 'N')) != std::string::npos, c.compName2);
    EXPECT_EQ(text.find(std::string(17, 'U')) != std::string::npos, c.account);
    EXPECT_EQ(text.find(std::string(15, 'R')) != std::string::npos, c.region);
    const auto blocks = Blocks(text);
    EXPECT_EQ(blocks[2][2], c.compInformation);
    // barcodeOF, member 2 of the STD block, is "1" only when the content remains longer than
    // MaxChars after every reduction.
    EXPECT_EQ(blocks[1][2], c.barcodeOF);
    EXPECT_EQ(blocks[1][5].size(), c.compName2 ? 184u : 149u); // the contact (X) always stays
    EXPECT_EQ(blocks[2][18].empty(), !c.region);               // articles go with level 1
}

INSTANTIATE_TEST_SUITE_P(Rows, DPDAztecFitting, ::testing::ValuesIn(kFittingCases), test::RowName());

// Without reductions the content would be 58 + 26 + 916 + 35 + 1 characters. Dropping the
// priority-5 and priority-2 values reaches exactly 1000, so the priority-10 CompName2, which fits,
// stays in the compound.
TEST(DPDAztecBuild, LevelOneKeepsPriorityTenCompoundMembersThatFit) {
    TDPDAztec aztec;
    Set(aztec.STD_RecCompName2(), u"Abteilung Einkauf");
    Set(aztec.ISO_ConsCustRef1(), Chars(u'5', 35)); // priority 5
    Set(aztec.STD_NoHandWoutData(), u"1");          // priority 2: only level 1 drops it
    Set(aztec.ISO_RecStreet(), Chars(u'S', 916));   // 58 + 26 (compound) + 916 = 1000 at level 1
    const std::string text = aztec.AsString();
    EXPECT_EQ(text.size(), 1000u);
    const auto blocks = Blocks(text);
    // Index 9 of the ISO block holds ISO_ConsCustRef1 and index 3 of the STD block holds
    // STD_NoHandWoutData; both come out empty.
    EXPECT_EQ(blocks[0][9], "");
    EXPECT_EQ(blocks[1][3], "");
    EXPECT_EQ(blocks[1][5], "\x1f"
                            "Abteilung Einkauf" +
                                std::string(8, '\x1f'));
}

struct TLiteralCase {
    const char* Name;
    String town;
    String company;
};

// The rows put characters into values that could be misread inside the symbol: backslashes,
// sequences that look like reader escapes, the separator characters themselves, and Latin-1 high
// bytes.
const TLiteralCase kLiteralCases[] = {
    {"Plain", u"Dresden", u"Muster GmbH"},
    {"Backslashes", u"C:\\temp\\x", u"\\"},          // a lone backslash at a value's end
    {"EscapeLookalikes", u"\\e(26)\\f\\p", u"\\\\"}, // would be an ECI, FNC1 and reader flag
    {"Separators",
     u"A\x1d"
     u"B\x1e"
     u"C\x1f"
     u"D\x04"
     u"E",
     u"[)>\x1e"
     u"01"},
    {"HighBytes", u"\u00C4\u00D6\u00DC\u00DF\u00E9\u00FF\u0080\u0099", u"\u00A0\u00BF"},
};

class DPDAztecLiteral : public ::testing::TestWithParam<TLiteralCase> {};

TEST_P(DPDAztecLiteral, SymbolCarriesTheContent) {
    const TLiteralCase& c = GetParam();
    // A symbol drawn before, then cleared: the new content replaces it.
    TDPDAztec aztec;
    // Drawing and then clearing first checks that Clear discards the old picture instead of
    // keeping it for the next read.
    Set(aztec.ISO_RecTown(), u"Vorher");
    aztec.AsImage();
    aztec.Clear();
    Set(aztec.ISO_RecTown(), c.town);
    Set(aztec.ISO_RecCompName1(), c.company);
    Set(aztec.STD_RecContact(), u"Frau M\u00FCller");
    Set(aztec.ISO_ParcelNumber(), u"01905002345615");
    EXPECT_EQ(DecodeImage(aztec.AsImage()), aztec.AsString());

    // Reading the image again without a change keeps the drawing.
    TImage& image = aztec.AsImage();
    // The image is 600 pixels wide, both in its Width property and in its picture.
    EXPECT_EQ(image.Width, 600);
    EXPECT_EQ(image.Picture().GetWidth(), 600);
    EXPECT_EQ(DecodeImage(image), aztec.AsString());
}

INSTANTIATE_TEST_SUITE_P(Rows, DPDAztecLiteral, ::testing::ValuesIn(kLiteralCases), test::RowName());

// The first read draws the symbol once; the picture is the same, pixel for pixel, as one that
// drew another content first and was then redrawn over it.
TEST(DPDAztecImage, FirstDrawingEqualsARedrawing) {
    // Collects every pixel row by row; a picture that is not a bitmap gives an empty vector, which
    // the size check then rejects.
    const auto pixels = [](TImage& image) {
        auto* bitmap = dynamic_cast<TBitmap*>(image.Picture().GetGraphic());
        std::vector<std::uint32_t> out;
        for (int y = 0; bitmap && y < bitmap->GetHeight(); ++y)
            for (int x = 0; x < bitmap->GetWidth(); ++x)
                out.push_back(std::uint32_t(bitmap->GetPixel(x, y)));
        return out;
    };
    TDPDAztec first, redrawn;
    // The long town name gives `redrawn` a larger symbol first, so its second drawing must fully
    // replace the first one.
    Set(redrawn.ISO_RecTown(), u"A much longer town name that makes a larger symbol, Stadt");
    redrawn.AsImage();
    for (TDPDAztec* aztec : {&first, &redrawn}) {
        Set(aztec->ISO_RecTown(), u"Paris");
        Set(aztec->ISO_ParcelNumber(), u"01905002345615");
    }
    const std::vector<std::uint32_t> drawnOnce = pixels(first.AsImage());
    // The picture is 600 × 600 whatever the size of the symbol drawn into it.
    ASSERT_EQ(drawnOnce.size(), 600u * 600u);
    EXPECT_EQ(drawnOnce, pixels(redrawn.AsImage()));
    EXPECT_EQ(DecodeImage(first.AsImage()), first.AsString());
}

TEST(DPDAztecImage, ContentTooLargeForAnySymbolRaises) {
    TDPDAztec aztec;
    String street;
    // The characters cycle through 0x80 to 0xDF, all above ASCII.
    for (int k = 0; k < 4000; ++k)
        street += static_cast<Char>(0x80 + k % 96); // byte-mode characters: far beyond any symbol
    Set(aztec.ISO_RecStreet(), street);
    try {
        aztec.AsImage();
        FAIL() << "no exception";
    } catch (const EBarcodeException& e) {
        // The exception's message must say that the content cannot be encoded.
        EXPECT_NE(e.Message().find(u"cannot be encoded"), String::npos);
    }
    // Still refused on the next read, and a fitting content draws again.
    EXPECT_THROW(aztec.AsImage(), EBarcodeException);
    Set(aztec.ISO_RecStreet(), u"Hauptstr. 1");
    EXPECT_EQ(DecodeImage(aztec.AsImage()), aztec.AsString());
}

} // namespace
} // namespace vgl
