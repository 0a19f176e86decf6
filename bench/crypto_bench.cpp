// The export's hashes and ciphers on 1 MB of random bytes, each beside OpenSSL's implementation
// of the same algorithm in the same run (its legacy provider for Whirlpool and RC4): MD5, SHA-1
// and Whirlpool through TCryptoHash, AES-128 block by block through TCryptoAES against ECB
// without padding, and the PDF writer's per-object RC4 (EncryptObjectBytes). The ratio of each
// pair is the figure to watch; OpenSSL's AES uses the processor's AES instructions where there
// are any, so that ratio says how far the portable tables are from the hardware.
// links: vgl_report_export crypto
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <vector>

#include "report/export/crypto_aes.h"
#include "report/export/crypto_hash.h"
#include "report/export/pdf_security.h"

using namespace vgl;

namespace {

constexpr std::size_t kSize = std::size_t(1) << 20;

const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> data = [] {
        std::mt19937 rng(5);
        std::vector<std::uint8_t> d(kSize);
        for (auto& b : d)
            b = std::uint8_t(rng());
        return d;
    }();
    return data;
}

void LoadProviders() {
    static const bool loaded = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    (void)loaded;
}

void OwnHash(benchmark::State& state, const char16_t* name) {
    const auto& data = Data();
    const auto hash = TCryptoHash::Create(name);
    std::vector<std::uint8_t> digest(hash->DigestSize());
    for (auto _ : state) {
        hash->Reset();
        hash->Push(data.data(), data.size());
        hash->GetDigest(digest.data(), digest.size());
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}

void OpensslHash(benchmark::State& state, const char* name) {
    LoadProviders();
    const auto& data = Data();
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        state.SkipWithError("digest not available");
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}

BENCHMARK_CAPTURE(OwnHash, MD5, u"MD5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslHash, MD5, "MD5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OwnHash, SHA1, u"SHA1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslHash, SHA1, "SHA1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OwnHash, Whirlpool, u"Whirlpool")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslHash, Whirlpool, "WHIRLPOOL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OwnHash, Jenkins, u"Jenkins")->Unit(benchmark::kMillisecond);

/// OpenSSL's cipher of that name over the data in one call (ECB or a stream cipher, no padding).
void OpensslCipher(benchmark::State& state, const char* name) {
    LoadProviders();
    const auto& data = Data();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<unsigned char> out(data.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}

void OwnAes128(benchmark::State& state) {
    const auto& data = Data();
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const TCryptoAES aes(key);
    std::vector<std::uint8_t> out(data.size());
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += 16)
            aes.Encrypt(out.data() + at, data.data() + at);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}
BENCHMARK(OwnAes128)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslCipher, AES128ECB, "AES-128-ECB")->Unit(benchmark::kMillisecond);

// The PDF writer's encryption of one object's stream: the object key (one MD5) and RC4.
void OwnObjectRc4(benchmark::State& state) {
    const auto& data = Data();
    const RawByteString bytes(data.begin(), data.end());
    const TPDFDocumentKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        const RawByteString out = EncryptObjectBytes(key, 12, bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}
BENCHMARK(OwnObjectRc4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslCipher, RC4, "RC4")->Unit(benchmark::kMillisecond);

} // namespace
