/*
 * Derives the owner value, the user value and the document key of the standard security handler
 * from padded passwords, the permission value P and the file identifier, then gives each object an
 * RC4 key of its own from the document key. PrepareSecurityKeys comes first: its FEncKey is what
 * ObjectKey and EncryptObjectBytes take. Inside it the order of the three blocks matters, because
 * O is hashed into the document key and the document key encrypts U. Buffers that hold password or
 * key bytes are TWiped, so they are zeroed when they leave scope.
 */
#include "report/export/pdf_security.h"

#include <string.h>

#include <algorithm>

#include "report/export/md5.h"
#include "report/export/rc4.h"

namespace vgl {

namespace {

constexpr std::array<std::uint8_t, 32> kPad = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                               0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                               0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

using TBlock32 = std::array<std::uint8_t, 32>;

/// Overwrites key material when it goes out of scope.
template <class T> struct TWiped : T {
    // Zeroes the whole storage through data() and size(), so T must offer both, as std::array
    // does.
    ~TWiped() { explicit_bzero(this->data(), this->size()); }
};

/// The first 32 bytes of the password, filled up from the pad string.
TBlock32 Padded(const RawByteString& password) {
    TBlock32 padded;
    // Example: a 5-byte password keeps its 5 bytes and takes the first 27 pad bytes; a 40-byte
    // password is cut to 32 bytes and takes none.
    const std::size_t n = std::min<std::size_t>(password.size(), 32);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(password.data()), n, padded.begin());
    std::copy_n(kPad.begin(), 32 - n, padded.begin() + std::ptrdiff_t(n));
    return padded;
}

/// MD5 of the digest again, 50 times.
void Rehash50(TPDFDocumentKey& h) {
    // Each of the 50 rounds hashes all 16 bytes of the previous digest and writes the result back
    // into h.
    for (int i = 0; i < 50; ++i)
        MD5Buf(h.data(), h.size(), h.data());
}

/// RC4 under the key, then 19 times more under the key's bytes XOR 1 … 19.
template <std::size_t N> void Rc4Twenty(const TPDFDocumentKey& key, std::array<std::uint8_t, N>& data) {
    TWiped<TPDFDocumentKey> round;
    // Round 0 XORs with 0, so it uses the key unchanged; round i XORs every key byte with i.
    for (int i = 0; i < 20; ++i) {
        for (std::size_t k = 0; k < key.size(); ++k)
            round[k] = std::uint8_t(key[k] ^ i);
        // A new cipher each round, so no keystream state carries over from one pass to the next.
        TfrxRC4 rc4;
        rc4.Start(round.data(), int(round.size()));
        rc4.Crypt(data.data(), data.data(), data.size());
    }
}

} // namespace

void TPDFSecurityKeys::Clear() {
    explicit_bzero(FOPass.data(), FOPass.size());
    explicit_bzero(FUPass.data(), FUPass.size());
    explicit_bzero(FEncKey.data(), FEncKey.size());
}

std::span<const std::uint8_t, 32> PDFPasswordPad() {
    return kPad;
}

TPDFSecurityKeys PrepareSecurityKeys(const RawByteString& UserPassword, const RawByteString& OwnerPassword,
                                     std::int32_t P, std::span<const std::uint8_t, 16> FileID) {
    TPDFSecurityKeys keys;
    TWiped<TBlock32> user;
    // Assigned through the base because TWiped adds no assignment from the plain array.
    static_cast<TBlock32&>(user) = Padded(UserPassword);
    // The owner value: the user password under a key from the owner password.
    {
        TWiped<TBlock32> owner;
        // With an empty owner password, the padded user password also yields the owner key.
        static_cast<TBlock32&>(owner) = OwnerPassword.empty() ? user : Padded(OwnerPassword);
        TWiped<TPDFDocumentKey> h;
        MD5Buf(owner.data(), owner.size(), h.data());
        Rehash50(h);
        // O starts as the padded user password and is encrypted in place under the owner key h.
        keys.FOPass = user;
        Rc4Twenty(h, keys.FOPass);
    }
    // The document key: the user password, O, P (little-endian) and the identifier.
    {
        TfrxMD5 md5;
        md5.Update(user.data(), user.size());
        md5.Update(keys.FOPass.data(), keys.FOPass.size());
        // Example: P = -4 becomes 0xFFFFFFFC, which is hashed as the bytes FC FF FF FF.
        const std::uint32_t p = std::uint32_t(P);
        const std::uint8_t permissions[4] = {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16),
                                             std::uint8_t(p >> 24)};
        md5.Update(permissions, 4);
        md5.Update(FileID.data(), FileID.size());
        md5.Finalize();
        std::copy_n(md5.Digest(), 16, keys.FEncKey.begin());
        Rehash50(keys.FEncKey);
    }
    // The user value: the pad string and the identifier, hashed and encrypted under the key.
    {
        TfrxMD5 md5;
        // U is the MD5 of the pad and the identifier, then 20 RC4 passes under the document key;
        // only the digest's 16 bytes are encrypted.
        md5.Update(kPad.data(), kPad.size());
        md5.Update(FileID.data(), FileID.size());
        md5.Finalize();
        TPDFDocumentKey u;
        std::copy_n(md5.Digest(), 16, u.begin());
        Rc4Twenty(keys.FEncKey, u);
        std::copy(u.begin(), u.end(), keys.FUPass.begin());
        std::fill(keys.FUPass.begin() + 16, keys.FUPass.end(), 0);
    }
    return keys;
}

TPDFDocumentKey ObjectKey(const TPDFDocumentKey& EncKey, int ObjectNumber) {
    // 16 key bytes, then 3 object-number bytes and 2 generation bytes. Example: object 300 (0x12C)
    // adds 2C 01 00 00 00.
    TWiped<std::array<std::uint8_t, 21>> input;
    std::copy(EncKey.begin(), EncKey.end(), input.begin());
    const std::uint32_t n = std::uint32_t(ObjectNumber);
    input[16] = std::uint8_t(n);
    input[17] = std::uint8_t(n >> 8);
    input[18] = std::uint8_t(n >> 16);
    input[19] = input[20] = 0;
    TPDFDocumentKey key;
    MD5Buf(input.data(), input.size(), key.data());
    return key;
}

RawByteString EncryptObjectBytes(const TPDFDocumentKey& EncKey, int ObjectNumber, const RawByteString& Bytes) {
    TWiped<TPDFDocumentKey> key;
    static_cast<TPDFDocumentKey&>(key) = ObjectKey(EncKey, ObjectNumber);
    // The output has the input's length, and an empty input yields an empty output.
    RawByteString out(Bytes.size(), '\0');
    TfrxRC4 rc4;
    rc4.Start(key.data(), int(key.size()));
    rc4.Crypt(reinterpret_cast<const std::uint8_t*>(Bytes.data()), reinterpret_cast<std::uint8_t*>(out.data()),
              out.size());
    return out;
}

} // namespace vgl
