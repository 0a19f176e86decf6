// The label road under valgrind: the driver (tests/service/driver/label_road_driver.cpp) maps and
// prints the records of explicit formatting characters that made the bidirectional library read
// freed memory, and valgrind's memcheck finds no read or write it should not make, in the
// project's code or in any library the road calls (text layout, shaping, fonts, drawing, the PDF
// and picture writers). In a sanitizer build, whose programs valgrind cannot run, the sanitizer
// watches the driver instead.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/sanitizers.h"
#include "tests/support/shell.h"

namespace vgl::test {
/// The driver as the build made it (a generated source of this test's).
extern const char* const kLabelRoadDriver;
} // namespace vgl::test

namespace vgl {
namespace {

// The receiver's name that ended the service, 62 overrides crossed with isolates, embeddings to
// the depth and past it followed by isolates, and 1,000 controls between letters: each printed
// to PDF and BMP, parcel and return label.
TEST(LabelRoadMemory, HostileFormattingReadsNoMemoryItShouldNot) {
    const std::string records = "Unclosed RLO_62 RLE_125 RLE_1000";
    std::string command = std::string(test::kLabelRoadDriver) + " " + records + " 2>&1";
    if (!VGL_TEST_SANITIZED) {
        ASSERT_TRUE(test::HasTool("valgrind")) << "valgrind is missing: scripts/setup.sh installs it";
        command = "valgrind -q --error-exitcode=99 " + command;
    }
    const test::TShellResult run = test::RunShell(command);
    EXPECT_EQ(run.Status, 0) << run.Output;
    // Every print gave its document: four records, two labels, two targets.
    std::istringstream lines(run.Output);
    int documents = 0;
    for (std::string line; std::getline(lines, line);)
        documents += line.find(" bytes") != std::string::npos ? 1 : 0;
    EXPECT_EQ(documents, 16) << run.Output;
}

} // namespace
} // namespace vgl
