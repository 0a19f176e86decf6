#pragma once
// TCryptoAES: the AES block cipher (FIPS 197) on one 16-byte block, no chaining.

#include <array>
#include <cstdint>
#include <span>

#include "platform/rtl/exceptions.h"

namespace vgl {

VGL_DECLARE_EXCEPTION(ECryptoAESException, Exception);
/// "AES-<bits> is undefined" for a key that is not 16, 24 or 32 bytes long.
VGL_DECLARE_EXCEPTION(ECryptoAESInvalidKeyLength, ECryptoAESException);

class TCryptoAES {
public:
    /// Expands a key of 16, 24 or 32 bytes (10, 12 or 14 rounds); ECryptoAESInvalidKeyLength for
    /// any other length.
    explicit TCryptoAES(std::span<const std::uint8_t> Key);
    ~TCryptoAES();
    TCryptoAES(const TCryptoAES&) = delete;
    TCryptoAES& operator=(const TCryptoAES&) = delete;

    /// One 16-byte block; Output and Input may be the same buffer.
    void Encrypt(std::uint8_t* Output, const std::uint8_t* Input) const;
    void Decrypt(std::uint8_t* Output, const std::uint8_t* Input) const;
    int Rounds() const { return FRounds; }

private:
    static constexpr int kMaxRounds = 14;
    int FRounds = 0;
    /// The round keys as columns (first byte highest): encryption order, and for the equivalent
    /// inverse cipher the reversed keys with the inverse column mixing applied to the inner ones.
    std::array<std::uint32_t, 4 * (kMaxRounds + 1)> FEncrypt{}, FDecrypt{};
};

} // namespace vgl
