// The service label's PDF byte for byte against a committed document, its dates and identifier
// blanked: a change of the export that reaches the label shows up here. VGL_UPDATE_EXPECTED=1
// rewrites the document after an intended change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "labels/dpd_label_print.h"
#include "platform/graphics/graphic.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"

namespace vgl {
namespace {

class LabelPdfGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    test::TLabelFonts FFonts;
};

/// The document with the hexadecimal digits of its creation and modification dates and of its
/// identifier replaced by "0" (the lengths, and so every offset, stay).
std::string Blanked(std::string doc) {
    const std::regex stamps(R"((/CreationDate <|/ModDate <|/ID \[<)([0-9A-Fa-f]+)(>)(<[0-9A-Fa-f]+>)?)");
    std::string out;
    auto last = doc.cbegin();
    for (std::sregex_iterator it(doc.begin(), doc.end(), stamps), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        std::string blanked = m.str();
        for (std::size_t i = std::size_t(m.length(1)); i < blanked.size(); ++i)
            if (std::isxdigit(static_cast<unsigned char>(blanked[i])))
                blanked[i] = '0';
        out += blanked;
        last = m[0].second;
    }
    out.append(last, doc.cend());
    return out;
}

TEST_F(LabelPdfGolden, TheServiceLabelIsTheCommittedDocument) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    const std::string doc = Blanked(test::Printed(module));
    ASSERT_FALSE(doc.empty());
    const std::string path = std::string(VGL_TEST_DATA_DIR) + "/service_label.pdf";
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        test::WriteFile(path, doc);
    std::ifstream file(path, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty()) << path;
    const auto diff = std::mismatch(doc.begin(), doc.end(), expected.begin(), expected.end());
    EXPECT_TRUE(doc == expected) << "sizes " << doc.size() << " and " << expected.size() << ", first difference at "
                                 << (diff.first - doc.begin());
}

// The Aztec symbol's picture moves into the printed label: printing the same module again draws
// it anew and gives the same document.
TEST_F(LabelPdfGolden, ASecondPrintOfTheModuleIsTheSameDocument) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    const std::string first = Blanked(test::Printed(module));
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    const std::string second = Blanked(test::Printed(module));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "sizes " << first.size() << " and " << second.size();
    EXPECT_FALSE(module.Aztec.AsImage().Picture().GetGraphic()->GetEmpty());
}

} // namespace
} // namespace vgl
