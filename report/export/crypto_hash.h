#pragma once
// Message digests behind one streaming interface (TCryptoHash): MD5 (RFC 1321), SHA-1 (FIPS 180),
// Whirlpool (ISO/IEC 10118-3) and a 32-bit one-at-a-time hash (TCryptoJenkins), made by name with
// TCryptoHash::Create. The PDF export identifies equal image data by its MD5 digest. Every hash
// writes the whole 64-bit bit count into its padding, so inputs of 512 MB and more hash as the
// standards say.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace vgl {

VGL_DECLARE_EXCEPTION(ECryptoHash, Exception);
/// "Hash function <name> is unknown".
VGL_DECLARE_EXCEPTION(ECryptoHashUnknown, ECryptoHash);

class TStream;

/// The MD5 compression function over one 64-byte block (RFC 1321); shared by every MD5 class.
void MD5Compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block);
/// The initial chaining values of RFC 1321.
std::array<std::uint32_t, 4> MD5InitialState();

class TCryptoHash {
public:
    virtual ~TCryptoHash() = default;

    /// A new hash of the name "MD5", "SHA1", "Whirlpool" or "Jenkins" (exact, case-sensitive);
    /// none for any other name.
    static std::unique_ptr<TCryptoHash> Create(StringView Name);
    /// The digest of a memory block (or of 8-bit data) with the named hash into `Digest`, whose
    /// size must be the hash's DigestSize (EAssertionFailed otherwise). ECryptoHashUnknown for a
    /// name Create does not know.
    static void Hash(StringView Name, void* Digest, std::size_t DigestSize, const void* Data, std::size_t Size);
    static void Hash(StringView Name, void* Digest, std::size_t DigestSize, const RawByteString& Data);

    /// Adds one byte, a block, or the whole of a stream (read from its start in chunk-sized
    /// pieces until a read returns nothing). Every full chunk is compressed at once.
    void Push(std::uint8_t b);
    void Push(const void* Data, std::size_t Size);
    void Push(TStream& Stream);
    /// Forgets what was pushed and restores the initial state.
    virtual void Reset();
    /// Finishes the hash and copies the digest. `Size` must equal DigestSize (EAssertionFailed
    /// otherwise). The object is not reset: a new digest needs Reset or a new object.
    void GetDigest(void* Digest, std::size_t Size);
    virtual std::size_t DigestSize() const = 0;
    std::size_t ChunkSize() const { return FChunk.size(); }

protected:
    explicit TCryptoHash(std::size_t chunkSize) : FChunk(chunkSize) {}
    virtual void Compress(const std::uint8_t* chunk) = 0;
    virtual void Finish() = 0;
    virtual void CopyDigest(std::uint8_t* digest) const = 0;
    /// Appends 0x80 and zeros until a length field of `width` bytes fills the chunk, writes the
    /// number of bits pushed (all 64 bits of it, the bytes above them 0) in the given byte order
    /// and compresses.
    void Pad(std::size_t width, bool bigEndian);

    std::vector<std::uint8_t> FChunk;
    std::uint64_t FLength = 0;
};

class TCryptoMD5 : public TCryptoHash {
public:
    TCryptoMD5() : TCryptoHash(64) { Reset(); }
    void Reset() override;
    std::size_t DigestSize() const override { return 16; }

protected:
    void Compress(const std::uint8_t* chunk) override { MD5Compress(FState, chunk); }
    void Finish() override { Pad(8, false); }
    void CopyDigest(std::uint8_t* digest) const override;

private:
    std::array<std::uint32_t, 4> FState{};
};

class TCryptoSHA1 : public TCryptoHash {
public:
    TCryptoSHA1() : TCryptoHash(64) { Reset(); }
    void Reset() override;
    std::size_t DigestSize() const override { return 20; }

protected:
    void Compress(const std::uint8_t* chunk) override;
    void Finish() override { Pad(8, true); }
    void CopyDigest(std::uint8_t* digest) const override;

private:
    std::array<std::uint32_t, 5> FState{};
};

class TCryptoWhirlpool : public TCryptoHash {
public:
    TCryptoWhirlpool() : TCryptoHash(64) { Reset(); }
    void Reset() override;
    std::size_t DigestSize() const override { return 64; }

protected:
    void Compress(const std::uint8_t* chunk) override;
    void Finish() override { Pad(32, true); }
    void CopyDigest(std::uint8_t* digest) const override;

private:
    std::array<std::uint64_t, 8> FState{}; ///< the rows of the 8 × 8 byte state, first byte highest
};

/// The one-at-a-time mixing (h += byte; h *= 1025; h ^= h >> 6) over the padded message, then
/// the final mix (h *= 9; h ^= h >> 11; h *= 32769). Not a cryptographic hash.
class TCryptoJenkins : public TCryptoHash {
public:
    TCryptoJenkins() : TCryptoHash(64) { Reset(); }
    void Reset() override;
    std::size_t DigestSize() const override { return 4; }

protected:
    void Compress(const std::uint8_t* chunk) override;
    void Finish() override;
    void CopyDigest(std::uint8_t* digest) const override;

private:
    std::uint32_t FHash = 0;
};

} // namespace vgl
