/*
 * Checks that FindResource returns the bytes of resources embedded in the program, equal to
 * reference files in the test data directory, and nothing for a name and type pair that is not
 * embedded. Each parameter row pairs a resource with its file, and the lowercase row shows that
 * name and type match regardless of case.
 */
#include "platform/rtl/resources.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

#include "tests/support/rows.h"

namespace vgl {
namespace {

// Reads the whole file as bytes; binary mode keeps line endings as stored, so the comparison with
// the embedded copy is byte for byte.
std::vector<std::uint8_t> ReadDataFile(const char* name) {
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The resources come from a static library that no test refers to by symbol, so finding them
// also shows that their registration was linked.
struct TResourceCase {
    const char* Name;
    const char16_t* ResourceName;
    const char16_t* Type;
    const char* File;
};

class EmbeddedResource : public ::testing::TestWithParam<TResourceCase> {};

TEST_P(EmbeddedResource, IsFoundByNameAndType) {
    const TResourceCase& c = GetParam();
    const auto found = FindResource(c.ResourceName, c.Type);
    ASSERT_TRUE(found.has_value());
    // Copies the found range into a vector so it compares element by element with the file's
    // bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), ReadDataFile(c.File));
}

const TResourceCase kResources[] = {
    {"Sample", u"SAMPLE", u"RCDATA", "embedded_sample.bin"},
    {"LowerCaseNameAndType", u"sample", u"rcdata", "embedded_sample.bin"},
    {"Empty", u"EMPTY", u"RCDATA", "embedded_empty.txt"},
};
INSTANTIATE_TEST_SUITE_P(Files, EmbeddedResource, ::testing::ValuesIn(kResources), test::RowName());

TEST(Resources, TheSampleHasItsSize) {
    EXPECT_EQ(FindResource(u"SAMPLE", u"RCDATA")->size(), 262u);
}

TEST(Resources, AbsentOnesAreNotFound) {
    EXPECT_FALSE(FindResource(u"SAMPLE", u"BITMAP").has_value());
    EXPECT_FALSE(FindResource(u"MISSING", u"RCDATA").has_value());
    // An empty name and type match nothing either.
    EXPECT_FALSE(FindResource(u"", u"").has_value());
}

} // namespace
} // namespace vgl
