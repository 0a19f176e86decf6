// Names, streets and towns in the world's scripts print through the print operation: each comes
// back from the label's PDF through pdftotext, word for word, and no glyph of the document is the
// missing-glyph box (glyph 0). A character that no installed font prints (a noncharacter, or a
// private-use or unassigned code no installed face maps) is refused with a fault that names the
// field, before anything is printed; the Aztec operations, which print nothing, take it.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remoting/core/ro_exceptions.h"
#include "service/host/velmora_geo_label_service.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/installed_fonts.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

/// The words of a text joined by single blanks, with a blank at each end.
std::string Words(const std::string& text) {
    std::string words = " ";
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\f' && c != '\r')
            words += c;
        else if (words.back() != ' ')
            words += ' ';
    }
    if (words.back() != ' ')
        words += ' ';
    return words;
}

/// The glyph ids the text operators of an uncompressed document show (Tj strings and TJ arrays),
/// four hexadecimal digits each.
std::vector<std::string> ShownGlyphs(const std::string& doc) {
    std::vector<std::string> glyphs;
    const std::regex show(R"(<([0-9A-Fa-f]*)> ?Tj|\[([^\]]*)\] ?TJ)");
    const std::regex part("<([0-9A-Fa-f]*)>");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), show); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> strings;
        if ((*it)[1].matched) {
            strings.push_back((*it)[1]);
        } else {
            const std::string array = (*it)[2];
            for (auto p = std::sregex_iterator(array.begin(), array.end(), part); p != std::sregex_iterator(); ++p)
                strings.push_back((*p)[1]);
        }
        for (const std::string& s : strings)
            for (std::size_t i = 0; i + 4 <= s.size(); i += 4)
                glyphs.push_back(s.substr(i, 4));
    }
    return glyphs;
}

struct TScriptCase {
    const char* Name;
    const char16_t* Name1;
    const char16_t* Street;
    const char16_t* Town;
    const char* Words; ///< what pdftotext gives back of them, in UTF-8
    friend void PrintTo(const TScriptCase& c, std::ostream* os) { *os << c.Name; }
};

class LabelScripts : public ::testing::TestWithParam<TScriptCase> {
protected:
    void SetUp() override {
        if (const std::string missing = test::MissingSetupFonts(); !missing.empty())
            FAIL() << missing;
    }
};

TEST_P(LabelScripts, PrintWithoutBoxesAndReadBack) {
    const TScriptCase& c = GetParam();
    auto record = test::FixtureRequest();
    record->FRName1 = c.Name1;
    record->FRStreet = c.Street;
    record->FRTown = c.Town;
    TVelmoraGeoLabelService service;
    const std::unique_ptr<TResultArray> results(service.PrintGeoLabelAsPDF(record.get()));
    ASSERT_EQ(results->Count(), 1);
    const TROBinaryMemoryStream& pdf = *results->GetItems(0)->FResultBase64;
    const test::TTempFile file(pdf.Bytes(), ".pdf");
    const std::string text = test::Shell("pdftotext -enc UTF-8 " + file.Quoted() + " - 2>&1");
    // Each word of name, street and town, whole.
    const std::string words = Words(text);
    std::istringstream expected(c.Words);
    for (std::string word; expected >> word;)
        EXPECT_NE(words.find(" " + word + " "), std::string::npos) << word << "\n" << words;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text; // what glyph 0 reads as
    const std::string plain = test::Shell("qpdf --stream-data=uncompress " + file.Quoted() + " - 2>&1");
    const std::vector<std::string> glyphs = ShownGlyphs(plain);
    EXPECT_GT(glyphs.size(), 100u);
    for (const std::string& glyph : glyphs)
        EXPECT_NE(glyph, "0000");
    // The script's face is embedded as a subset beside the label faces.
    const std::string fonts = test::Shell("pdffonts " + file.Quoted() + " 2>&1");
    EXPECT_GE(std::count(fonts.begin(), fonts.end(), '+'), 3) << fonts;
}

const TScriptCase kScripts[] = {
    {"Thai", u"\u0E2A\u0E21\u0E0A\u0E32\u0E22 \u0E43\u0E08\u0E14\u0E35",
     u"\u0E16\u0E19\u0E19\u0E2A\u0E38\u0E02\u0E38\u0E21\u0E27\u0E34\u0E17",
     u"\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E\u0E21\u0E2B\u0E32\u0E19\u0E04\u0E23",
     "สมชาย ใจดี ถนนสุขุมวิท กรุงเทพมหานคร"},
    // Conjuncts, a reph and a vowel sign drawn before its consonant.
    {"Devanagari", u"\u0930\u093E\u0939\u0941\u0932 \u0936\u0930\u094D\u092E\u093E",
     u"\u092E\u0939\u093E\u0924\u094D\u092E\u093E \u0917\u093E\u0902\u0927\u0940 \u092E\u093E\u0930\u094D\u0917",
     u"\u0928\u0908 \u0926\u093F\u0932\u094D\u0932\u0940", "राहुल शर्मा महात्मा गांधी मार्ग नई दिल्ली"},
    {"Korean", u"\uAE40\uBBFC\uC900", u"\uC138\uC885\uB300\uB85C", u"\uC11C\uC6B8\uD2B9\uBCC4\uC2DC",
     "김민준 세종대로 서울특별시"},
    {"Georgian", u"\u10DC\u10D8\u10DC\u10DD \u10D1\u10D4\u10E0\u10D8\u10EB\u10D4",
     u"\u10E0\u10E3\u10E1\u10D7\u10D0\u10D5\u10D4\u10DA\u10D8\u10E1 \u10D2\u10D0\u10DB\u10D6\u10D8\u10E0\u10D8",
     u"\u10D7\u10D1\u10D8\u10DA\u10D8\u10E1\u10D8", "ნინო ბერიძე რუსთაველის გამზირი თბილისი"},
    {"Armenian", u"\u0531\u0580\u0561\u0574 \u054A\u0565\u057F\u0580\u0578\u057D\u0575\u0561\u0576",
     u"\u0531\u0562\u0578\u057E\u0575\u0561\u0576 \u0583\u0578\u0572\u0578\u0581", u"\u0535\u0580\u0587\u0561\u0576",
     "Արամ Պետրոսյան Աբովյան փողոց Երևան"},
    {"Ethiopic", u"\u12A0\u1260\u1260 \u1260\u1240\u1208", u"\u1266\u120C \u1218\u1295\u1308\u12F5",
     u"\u12A0\u12F2\u1235 \u12A0\u1260\u1263", "አበበ በቀለ ቦሌ መንገድ አዲስ አበባ"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LabelScripts, ::testing::ValuesIn(kScripts), test::RowName());

struct TUndrawnCase {
    const char* Name;
    /// The characters the row may use: the first that no installed face prints.
    std::u32string_view Characters;
    void (*Change)(TGeoLabelData&, const String& character);
    const char* Fault; ///< "%s" stands for the character's code
    friend void PrintTo(const TUndrawnCase& c, std::ostream* os) { *os << c.Name; }
};

class LabelUndrawnCharacters : public ::testing::TestWithParam<TUndrawnCase> {};

TEST_P(LabelUndrawnCharacters, AreRefusedNamingTheField) {
    const TUndrawnCase& c = GetParam();
    const std::optional<char32_t> character = test::CharacterNoFacePrints(c.Characters);
    if (!character)
        GTEST_SKIP() << "installed faces map every character of the row";
    char code[16];
    std::snprintf(code, sizeof code, "%04X", unsigned(*character));
    const std::string fault = std::regex_replace(c.Fault, std::regex("%s"), code);
    String text;
    AppendCodePoint(text, *character);
    auto record = test::FixtureRequest();
    c.Change(*record, text);
    TVelmoraGeoLabelService service;
    try {
        delete service.PrintGeoLabelAsPDF(record.get());
        ADD_FAILURE() << "printed, not refused with: " << fault;
    } catch (const EROException& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), fault);
    }
    try {
        delete service.PrintGeoLabelAsImage(imgGIF, record.get());
        ADD_FAILURE() << "printed as a picture, not refused with: " << fault;
    } catch (const EROException& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), fault);
    }
    // The Aztec content takes the character.
    EXPECT_NO_THROW(delete service.GetAztecAsString(record.get()));
}

const TUndrawnCase kUndrawn[] = {
    {"PrivateUse", U"\uE000\uE001\U000F0000\U0010FFFD",
     [](TGeoLabelData& r, const String& c) { r.FRName1 = u"Jeanne " + c + u" Martin"; },
     "RName1 holds U+%s (character 8), which no installed font can print"},
    {"Noncharacter", U"\uFDD0", [](TGeoLabelData& r, const String& c) { r.FRName2 = u"c/o " + c; },
     "RName2 holds U+%s (character 5), which no installed font can print"},
    // A character outside the Basic Multilingual Plane counts once.
    {"NoncharacterOfThePlane16", U"\U0010FFFF",
     [](TGeoLabelData& r, const String& c) { r.FSDepotTown = u"\U0001F600 Berlin " + c; },
     "SDepotTown holds U+%s (character 10), which no installed font can print"},
    {"Unassigned", U"\u0378\u0530\U00050000",
     [](TGeoLabelData& r, const String& c) { r.FCODPurpose = u"Invoice " + c; },
     "CODPurpose holds U+%s (character 9), which no installed font can print"},
    {"InACountryName", U"\uFFFE", [](TGeoLabelData& r, const String& c) { r.FRCountry->Fcountryname = c; },
     "RCountry.countryname holds U+%s (character 1), which no installed font can print"},
    // The first field in field order is named.
    {"FirstFieldNamed", U"\uFDEF",
     [](TGeoLabelData& r, const String& c) {
         r.FSTown = u"\uFFFF";
         r.FRStreet = c;
     },
     "RStreet holds U+%s (character 1), which no installed font can print"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LabelUndrawnCharacters, ::testing::ValuesIn(kUndrawn), test::RowName());

// Characters that draw nothing where no face has them (a variation selector, joiners, a
// directional mark) and controls pass; so do emoji and CJK, which fallback faces draw.
TEST(LabelUndrawnCharacters, InvisibleCharactersAndControlsPass) {
    if (const std::string missing = test::MissingSetupFonts(); !missing.empty())
        FAIL() << missing;
    auto record = test::FixtureRequest();
    record->FRName1 = u"Jeanne \u2764\uFE0F \u200D\u200C\u200E Martin \u0085";
    record->FRName2 = u"\U0001F600 \u5F20\u4F1F";
    TVelmoraGeoLabelService service;
    std::unique_ptr<TResultArray> results;
    ASSERT_NO_THROW(results.reset(service.PrintGeoLabelAsPDF(record.get())));
    EXPECT_EQ(results->Count(), 1);
}

} // namespace
} // namespace vgl
