// The fonts module: both label faces registered as real faces of "Arial Narrow" through the one
// registration path, and refused when a block is damaged.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "labels/fonts_module.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/label_fonts.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::Shell;

/// The PostScript name (name id 6) of a font file as python3-fonttools reads it.
std::string PostScriptNameByFontTools(std::span<const std::uint8_t> data) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("label_font_" + std::to_string(getpid()) + ".ttf")).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::string name = Shell("/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
                             "sys.stdout.write(TTFont(sys.argv[1])['name'].getDebugName(6))\" '" +
                             path + "' 2>&1");
    std::filesystem::remove(path);
    return name;
}

class FontsModule : public ::testing::Test {
protected:
    void SetUp() override { ClearFontRegistry(); }
    void TearDown() override {
        ClearFontRegistry();
        RegisterLabelFonts();
    }
};

TEST_F(FontsModule, HoldsBothFaceBlocksAndNamesTheFallback) {
    TDMFonts fonts(nullptr);
    EXPECT_EQ(std::size_t(fonts.FontArialNarrow()->Size()),
              FindResource(u"LiberationSansNarrow-Regular", u"FONT")->size());
    EXPECT_EQ(std::size_t(fonts.FontArialNarrowBold()->Size()),
              FindResource(u"LiberationSansNarrow-Bold", u"FONT")->size());
    EXPECT_EQ(FallbackFontFamily(), u"Arial Narrow");
}

struct TFaceCase {
    const char* Name;
    bool Bold;
    const char* PostScriptName;
};

class FontsModuleFace : public FontsModule, public ::testing::WithParamInterface<TFaceCase> {};

TEST_P(FontsModuleFace, IsARealFaceOfTheFamily) {
    const TFaceCase& c = GetParam();
    TDMFonts fonts(nullptr);
    TFontMatch match = FindFont(u"arial narrow", c.Bold, false);
    ASSERT_TRUE(match.Face);
    EXPECT_TRUE(match.FamilyFound);
    EXPECT_FALSE(match.SimulatedBold);
    EXPECT_FALSE(match.SimulatedItalic);
    EXPECT_EQ(match.Face->IsBold(), c.Bold);
    EXPECT_EQ(match.Face->Metrics().PostScriptName, c.PostScriptName);
    EXPECT_EQ(PostScriptNameByFontTools(match.Face->FontData()), c.PostScriptName);
}

const TFaceCase kFaces[] = {{"Regular", false, "LiberationSansNarrow"}, {"Bold", true, "LiberationSansNarrow-Bold"}};
INSTANTIATE_TEST_SUITE_P(Styles, FontsModuleFace, ::testing::ValuesIn(kFaces), test::RowName());

TEST_F(FontsModule, OneRegistrationPathAddsTheFacesOnce) {
    RegisterLabelFonts();
    const auto regular = FindFont(LabelFontFamily, false, false).Face;
    const auto bold = FindFont(LabelFontFamily, true, false).Face;
    TDMFonts fonts(nullptr);
    fonts.DataModuleCreate(&fonts);
    RegisterLabelFonts();
    // The same face objects still stand for the family: nothing was added again.
    EXPECT_EQ(FindFont(LabelFontFamily, false, false).Face, regular);
    EXPECT_EQ(FindFont(LabelFontFamily, true, false).Face, bold);
    std::size_t aliases = 0;
    for (const String& family : RegisteredFontFamilies())
        aliases += SameText(family, LabelFontFamily) ? 1 : 0;
    EXPECT_EQ(aliases, 1u);
}

struct TDamagedCase {
    const char* Name;
    bool BoldBlock;
    /// The damaged block, made when the test runs (from the embedded regular face).
    std::vector<std::uint8_t> (*Data)();
};

std::vector<std::uint8_t> RegularFontBytes(std::size_t count) {
    const auto bytes = *FindResource(u"LiberationSansNarrow-Regular", u"FONT");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(count, bytes.size())));
}

class FontsModuleDamagedBlock : public FontsModule, public ::testing::WithParamInterface<TDamagedCase> {};

TEST_P(FontsModuleDamagedBlock, Raises) {
    const TDamagedCase& c = GetParam();
    TDMFonts fonts(nullptr);
    const std::vector<std::uint8_t> data = c.Data();
    TBytesStream damaged(data);
    (c.BoldBlock ? fonts.FontArialNarrowBold() : fonts.FontArialNarrow())->SetData(damaged);
    // In an empty registry and in one that holds the good faces alike.
    for (bool clearFirst : {true, false}) {
        if (clearFirst)
            ClearFontRegistry();
        try {
            fonts.DataModuleCreate(&fonts);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidOperation& e) {
            const std::string message = StringToUtf8(e.Message());
            EXPECT_NE(message.find(c.BoldBlock ? "Arial Narrow Bold" : "Arial Narrow Regular"), std::string::npos)
                << message;
        }
    }
}

const TDamagedCase kDamagedBlocks[] = {
    {"EmptyRegularBlock", false, [] { return std::vector<std::uint8_t>(); }},
    {"CutRegularBlock", false, [] { return RegularFontBytes(64); }},
    {"ZerosAsTheBoldBlock", true, [] { return std::vector<std::uint8_t>(4096, 0); }},
    {"TheRegularFaceAsTheBoldBlock", true, [] { return RegularFontBytes(SIZE_MAX); }},
};
INSTANTIATE_TEST_SUITE_P(Blocks, FontsModuleDamagedBlock, ::testing::ValuesIn(kDamagedBlocks), test::RowName());

TEST_F(FontsModule, AFamilyFoundOnlyAsFallbackRaises) {
    // Faces of another family do not stand for "Arial Narrow": registering a regular block that
    // is a bold face is refused before the registry changes.
    const auto boldBytes = *FindResource(u"LiberationSansNarrow-Bold", u"FONT");
    AddFontMemResource(boldBytes); // "Liberation Sans Narrow" only
    EXPECT_FALSE(FindFont(LabelFontFamily, false, false).FamilyFound);
    EXPECT_THROW(RegisterLabelFonts(boldBytes, boldBytes), EInvalidOperation);
    EXPECT_FALSE(FontFamilyExists(LabelFontFamily));
}

} // namespace
} // namespace vgl
