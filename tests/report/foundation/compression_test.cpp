/*
 * Checks UnpackGZipResource against gzip members. Some come from the system gzip tool, with and
 * without a stored file name. Another is built by hand with every optional header field set and
 * the expected checksum held in the MTIME field instead of the trailer. Each decode must give back
 * the original bytes and the stored name, and corrupted or foreign input must raise
 * EZDecompressionError.
 */
#include "report/foundation/compression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "tests/platform/zlib/compression_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

namespace fs = std::filesystem;

using namespace test::compression;

// One row per file written by the gzip tool, with the name its header should carry. The member
// written with -n carries none, so an empty name is expected.
struct TGzipToolCase {
    const char* Name;
    const char* File;
    const char16_t* StoredName;
};

/// One run of the gzip tool writes both members: with the file's name and without (-n).
class GZipResourceOfTheTool : public ::testing::TestWithParam<TGzipToolCase> {
protected:
    // This runs once for both rows. The tool's exit status is stored rather than asserted here, so
    // each row reports its own failure at its ASSERT.
    static void SetUpTestSuite() {
        FDir = std::make_unique<Scratch>();
        const auto data = SampleData(50000);
        std::ofstream(FDir->Path / "strip.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), data.size());
        // Option -k keeps strip.bmp so the second command can still read it. Option -c writes the
        // name-less member to standard output.
        FGzipStatus = Shell("cd '" + FDir->Path.string() + "' && gzip -k strip.bmp && gzip -n -c strip.bmp > anon.gz");
    }
    static void TearDownTestSuite() { FDir.reset(); }

    static inline std::unique_ptr<Scratch> FDir;
    // This stays at −1 until the shell command has run; the tests need it to be 0.
    static inline int FGzipStatus = -1;
};

TEST_P(GZipResourceOfTheTool, UnpacksTheMemberAndItsName) {
    const TGzipToolCase& c = GetParam();
    ASSERT_EQ(FGzipStatus, 0);
    TBytesStream in(FileBytes(FDir->Path / c.File));
    TBytesStream out;
    // The returned value is the name stored in the header, empty when the header has none.
    EXPECT_EQ(UnpackGZipResource(in, out), c.StoredName);
    EXPECT_EQ(out.GetBytes(), SampleData(50000));
}

const TGzipToolCase kGzipToolMembers[] = {
    {"WithItsName", "strip.bmp.gz", u"strip.bmp"},
    {"Anonymous", "anon.gz", u""},
};
INSTANTIATE_TEST_SUITE_P(Members, GZipResourceOfTheTool, ::testing::ValuesIn(kGzipToolMembers), test::RowName());

TEST(GZipResource, SkipsOptionalFieldsAndAcceptsTheEngineChecksum) {
    const std::vector<std::uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
    // A raw deflate body of "hello" taken from a zlib stream (without its 2-byte header and checksum).
    const auto z = ZCompressBuffer(plain);
    const std::vector<std::uint8_t> body(z.begin() + 2, z.end() - 4);
    const std::uint32_t adler = 0x062C0215; // zlib checksum of "hello"
    // Gzip magic 1F 8B, method 8 (deflate), and the flags FEXTRA, FNAME, FCOMMENT and FHCRC. The
    // four bytes after the flags fill the MTIME field with the zlib checksum in big-endian order.
    std::vector<std::uint8_t> member = {0x1F,
                                        0x8B,
                                        0x08,
                                        0x04 | 0x08 | 0x10 | 0x02,
                                        std::uint8_t(adler >> 24),
                                        std::uint8_t(adler >> 16),
                                        std::uint8_t(adler >> 8),
                                        std::uint8_t(adler),
                                        0,
                                        3};
    // XLEN is little-endian 3, followed by exactly three bytes of extra data.
    member.insert(member.end(), {3, 0, 'x', 'y', 'z'}); // FEXTRA
    member.insert(member.end(), {'1', 0});              // FNAME
    member.insert(member.end(), {'c', 'o', 'm', 0});    // FCOMMENT
    member.insert(member.end(), {0xAA, 0xBB});          // FHCRC
    member.insert(member.end(), body.begin(), body.end());
    // The CRC32 and ISIZE trailer fields are all zero, so only the checksum in the MTIME field can
    // match the output.
    member.insert(member.end(), 8, 0); // trailer not filled in: MTIME vouches
    TBytesStream in(member);
    TBytesStream out;
    EXPECT_EQ(UnpackGZipResource(in, out), u"1");
    EXPECT_EQ(out.GetBytes(), plain);

    // This flips the low bit of the top checksum byte in the MTIME field while the trailer stays
    // zero.
    member[4] ^= 1; // neither checksum matches now
    TBytesStream bad(member);
    EXPECT_THROW(UnpackGZipResource(bad, out), EZDecompressionError);
    // The three inputs are method 9 instead of 8, a non-gzip header, and an empty stream.
    for (std::vector<std::uint8_t> wrong : {std::vector<std::uint8_t>{0x1F, 0x8B, 0x09, 0, 0, 0, 0, 0, 0, 0, 0},
                                            std::vector<std::uint8_t>{'B', 'M', 0, 0}, std::vector<std::uint8_t>{}}) {
        TBytesStream s(wrong);
        EXPECT_THROW(UnpackGZipResource(s, out), EZDecompressionError);
    }
}

} // namespace
} // namespace vgl
