// The hash family and AES: digests against `openssl dgst` (and, for the one-at-a-time hash, a
// committed Python script) for inputs pushed in random pieces, the factory by name, and AES
// against the worked examples of its standard and `openssl enc`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/rtl/streams.h"
#include "report/export/crypto_aes.h"
#include "report/export/crypto_hash.h"
#include "report/export/export_helpers.h"
#include "tests/report/export/font_test_support.h"

using namespace vgl;

namespace {

/// The test pattern: byte i is (i * 31 + 7) mod 256.
std::vector<std::uint8_t> Pattern(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = std::uint8_t((i * 31 + 7) % 256);
    return data;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    return BytesToHex(bytes, false);
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

constexpr std::size_t kLargeLength = 3 * 1024 * 1024 + 17;

/// The lengths every hash is checked at: 0 to 300 bytes and a few MB.
std::vector<std::size_t> Lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.push_back(kLargeLength);
    return lengths;
}

/// `openssl dgst <option>` of the pattern at every length, from one run over one file per length.
std::map<std::size_t, std::string> OpensslDigests(const std::string& option, const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vgl_crypto_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::create_directories(dir);
    std::string files;
    for (std::size_t n : Lengths()) {
        const auto data = Pattern(n);
        std::ofstream(dir / std::to_string(n), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        files += " '" + (dir / std::to_string(n)).string() + "'";
    }
    // "-r": one "<hex> *<file>" line per file.
    std::istringstream lines(test::Shell("openssl dgst " + option + " -r" + files + " 2>&1"));
    std::filesystem::remove_all(dir);
    std::map<std::size_t, std::string> digests;
    for (std::string digest, file; lines >> digest >> file;)
        digests[std::stoul(std::filesystem::path(file.substr(1)).filename().string())] = digest;
    return digests;
}

/// The committed expectations of a data file of "length digest" lines.
std::map<std::size_t, std::string> FileDigests(const std::string& name) {
    std::ifstream in(test::DataPath(name));
    std::map<std::size_t, std::string> digests;
    std::size_t length;
    for (std::string digest; in >> length >> digest;)
        digests[length] = digest;
    return digests;
}

struct HashCase {
    const char* Name;
    std::size_t DigestSize;
    const char* Oracle; ///< the option of `openssl dgst`, or a data file of expected digests
};

class CryptoHashes : public ::testing::TestWithParam<HashCase> {};

TEST_P(CryptoHashes, DigestsEqualTheOracleForEveryLengthAndSplit) {
    const HashCase& c = GetParam();
    const std::string oracle = c.Oracle;
    const auto expected = oracle[0] == '-' ? OpensslDigests(oracle, c.Name) : FileDigests(oracle);
    ASSERT_EQ(expected.size(), Lengths().size()) << "the oracle gave too few digests";

    std::mt19937 random(7);
    std::unique_ptr<TCryptoHash> hash = TCryptoHash::Create(Utf8ToString(c.Name));
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->DigestSize(), c.DigestSize);
    EXPECT_EQ(hash->ChunkSize(), 64u);
    std::vector<std::uint8_t> digest(c.DigestSize);
    for (std::size_t length : Lengths()) {
        const auto data = Pattern(length);
        const std::string want = expected.at(length);
        TCryptoHash::Hash(Utf8ToString(c.Name), digest.data(), digest.size(), data.data(), data.size());
        EXPECT_EQ(Hex(digest), want) << length;

        // The same bytes in random pieces: byte by byte, as blocks, or as streams.
        hash->Reset();
        for (std::size_t at = 0; at < length;) {
            const std::size_t n = std::min<std::size_t>(length - at, 1 + random() % (length > 1000 ? 70000 : 80));
            switch (random() % 3) {
            case 0:
                for (std::size_t i = 0; i < std::min<std::size_t>(n, 200); ++i)
                    hash->Push(data[at + i]);
                at += std::min<std::size_t>(n, 200);
                continue;
            case 1:
                hash->Push(data.data() + at, n);
                break;
            default: {
                TBytesStream stream({data.data() + at, n});
                stream.SetPosition(std::int64_t(n / 2)); // read from its start whatever the position
                hash->Push(stream);
            }
            }
            at += n;
        }
        hash->GetDigest(digest.data(), digest.size());
        EXPECT_EQ(Hex(digest), want) << length << " in pieces";
    }
    std::vector<std::uint8_t> wrong(c.DigestSize + 1);
    EXPECT_THROW(hash->GetDigest(wrong.data(), wrong.size()), EAssertionFailed);
    EXPECT_THROW(TCryptoHash::Hash(Utf8ToString(c.Name), wrong.data(), wrong.size(), "abc"), EAssertionFailed);
}

INSTANTIATE_TEST_SUITE_P(Family, CryptoHashes,
                         ::testing::Values(HashCase{"MD5", 16, "-md5"}, HashCase{"SHA1", 20, "-sha1"},
                                           HashCase{"Whirlpool", 64, "-whirlpool -provider legacy -provider default"},
                                           HashCase{"Jenkins", 4, "jenkins_expected.txt"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CryptoHash, NamesAreExactAndAnUnknownNameIsAnError) {
    for (const char16_t* name : {u"md5", u"Sha1", u"SHA-1", u"WHIRLPOOL", u"jenkins", u"", u"MD5 "})
        EXPECT_FALSE(TCryptoHash::Create(name)) << StringToUtf8(name);
    std::uint8_t digest[16];
    try {
        TCryptoHash::Hash(u"md5", digest, 16, "abc");
        ADD_FAILURE() << "no exception";
    } catch (const ECryptoHashUnknown& e) {
        EXPECT_EQ(e.Message(), u"Hash function md5 is unknown");
        EXPECT_EQ(e.ClassName(), u"ECryptoHashUnknown");
        EXPECT_TRUE(dynamic_cast<const ECryptoHash*>(&e));
    }
    // A name with format characters is only text.
    EXPECT_THROW(TCryptoHash::Hash(u"%s%d", digest, 16, ""), ECryptoHashUnknown);

    std::uint8_t word[4];
    TCryptoHash::Hash(u"Jenkins", word, 4, "");
    EXPECT_EQ(Hex(word), "48c7df83");
    TCryptoHash::Hash(u"Jenkins", word, 4, "abc");
    EXPECT_EQ(Hex(word), "5aa77e5a");
}

// A message of more than 512 MB, whose bit count needs more than 32 bits, against openssl fed
// the same bytes through a pipe. Runs with VGL_LONG_TESTS=1 (ctest -L long).
TEST(CryptoHashLong, Sha1OfMoreThan512MB) {
    if (!std::getenv("VGL_LONG_TESTS"))
        GTEST_SKIP() << "set VGL_LONG_TESTS=1";
    const test::TTempFile out(".txt");
    FILE* pipe = ::popen(("openssl dgst -sha1 -r > " + out.Quoted()).c_str(), "w");
    ASSERT_TRUE(pipe);
    TCryptoSHA1 sha1;
    std::vector<std::uint8_t> block = Pattern(1 << 20);
    const std::size_t blocks = 600;
    for (std::size_t i = 0; i < blocks; ++i) {
        block[0] = std::uint8_t(i); // no two blocks alike
        sha1.Push(block.data(), block.size());
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), pipe), block.size());
    }
    sha1.Push(block.data(), 13); // ends inside a chunk
    ASSERT_EQ(std::fwrite(block.data(), 1, 13, pipe), 13u);
    ASSERT_EQ(::pclose(pipe), 0);
    std::uint8_t digest[20];
    sha1.GetDigest(digest, 20);
    std::string expected;
    std::ifstream(out.Path()) >> expected;
    EXPECT_EQ(Hex(digest), expected);
}

// ---- AES ------------------------------------------------------------------------------------

struct AesCase {
    const char* Name;
    std::size_t KeyLength;
    int Rounds;
    const char* Cipher; ///< of the standard's plaintext 00112233…ff under the key 000102…
};

class CryptoAES : public ::testing::TestWithParam<AesCase> {};

TEST_P(CryptoAES, WorkedExampleBothWaysAndRandomBlocksEqualOpenssl) {
    const AesCase& c = GetParam();
    std::vector<std::uint8_t> key(c.KeyLength);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(i);
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    TCryptoAES aes(key);
    EXPECT_EQ(aes.Rounds(), c.Rounds);
    std::uint8_t block[16];
    aes.Encrypt(block, plain.data());
    EXPECT_EQ(Hex(block), c.Cipher);
    aes.Decrypt(block, block); // in place
    EXPECT_EQ(Hex(block), Hex(plain));

    // Random blocks under a random key, against ECB without padding (block by block).
    std::mt19937 random(c.KeyLength);
    for (auto& b : key)
        b = std::uint8_t(random());
    std::vector<std::uint8_t> blocks(64 * 16);
    for (auto& b : blocks)
        b = std::uint8_t(random());
    const test::TTempFile in(std::span<const std::uint8_t>(blocks), ".bin");
    const std::string expected = Hex(std::span<const std::uint8_t>(
        FromHex(test::Shell("openssl enc -aes-" + std::to_string(c.KeyLength * 8) + "-ecb -nopad -K " + Hex(key) +
                            " -in " + in.Quoted() + " | od -An -v -tx1 | tr -d ' \\n'"))));
    TCryptoAES random_key(key);
    std::vector<std::uint8_t> encrypted(blocks.size()), decrypted(blocks.size());
    for (std::size_t at = 0; at < blocks.size(); at += 16) {
        random_key.Encrypt(encrypted.data() + at, blocks.data() + at);
        random_key.Decrypt(decrypted.data() + at, encrypted.data() + at);
    }
    EXPECT_EQ(Hex(encrypted), expected);
    EXPECT_EQ(decrypted, blocks);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, CryptoAES,
                         ::testing::Values(AesCase{"AES128", 16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                                           AesCase{"AES192", 24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                                           AesCase{"AES256", 32, 14, "8ea2b7ca516745bfeafc49904b496089"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CryptoAESKey, OtherLengthsAreUndefined) {
    for (std::size_t length : {0, 8, 15, 17, 20, 31, 33, 64}) {
        const std::vector<std::uint8_t> key(length);
        try {
            TCryptoAES aes(key);
            ADD_FAILURE() << length << ": no exception";
        } catch (const ECryptoAESInvalidKeyLength& e) {
            EXPECT_EQ(e.Message(), u"AES-" + IntToStr(std::int64_t(length * 8)) + u" is undefined");
            EXPECT_TRUE(dynamic_cast<const ECryptoAESException*>(&e));
        }
    }
}

} // namespace
