#pragma once
// The PDF standard security handler as the PDF writer uses it: revision 3 with 128-bit RC4 keys.
// The owner and user values of the encryption dictionary and the document key are derived once
// per document from the passwords, the permission value P and the document identifier; every
// string and stream is then encrypted with a key of its own object.

#include <array>
#include <cstdint>
#include <span>

#include "platform/rtl/ustring.h"

namespace vgl {

using TPDFDocumentKey = std::array<std::uint8_t, 16>;

/// The values of one document. Clear overwrites them when the document is done.
struct TPDFSecurityKeys {
    std::array<std::uint8_t, 32> FOPass{}; ///< the owner value O
    std::array<std::uint8_t, 32> FUPass{}; ///< the user value U: 16 bytes and 16 zero bytes
    TPDFDocumentKey FEncKey{};             ///< the document key
    void Clear();
};

/// The 32 bytes a password is padded with.
std::span<const std::uint8_t, 32> PDFPasswordPad();

/// Derives O, U and the document key from the passwords (their bytes; only the first 32 count),
/// P and the 16 identifier bytes. An empty owner password stands for the user password; the
/// caller's strings are left as they are.
TPDFSecurityKeys PrepareSecurityKeys(const RawByteString& UserPassword, const RawByteString& OwnerPassword,
                                     std::int32_t P, std::span<const std::uint8_t, 16> FileID);

/// The RC4 key of an object's strings and streams: MD5 of the document key, the three low bytes
/// of the object number (least significant first) and two zero bytes (generation 0).
TPDFDocumentKey ObjectKey(const TPDFDocumentKey& EncKey, int ObjectNumber);

/// The bytes encrypted (or decrypted: RC4 is its own inverse) with the object's key.
RawByteString EncryptObjectBytes(const TPDFDocumentKey& EncKey, int ObjectNumber, const RawByteString& Bytes);

} // namespace vgl
