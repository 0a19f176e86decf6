#pragma once
// Helpers shared by the fuzz targets: reading settings from the front of an input and running a
// parser so that the project's own exceptions count as an expected outcome.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/ustring.h"

namespace vgl::fuzz {

/// The input as a sequence of bytes to take settings from; what is left is the payload.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : FData(data, size) {}

    /// The next byte, or 0 when the input is used up.
    std::uint8_t Byte() {
        if (FData.empty())
            return 0;
        std::uint8_t b = FData.front();
        FData = FData.subspan(1);
        return b;
    }
    /// The rest of the input.
    std::span<const std::uint8_t> Rest() const { return FData; }
    std::string RestAsBytes() const { return std::string(FData.begin(), FData.end()); }
    /// The rest as UTF-16 code units (little-endian pairs, an odd last byte dropped), so every
    /// code unit, lone surrogates included, can occur.
    String RestAsUtf16() const {
        String s;
        for (std::size_t i = 0; i + 1 < FData.size(); i += 2)
            s.push_back(Char(FData[i] | (FData[i + 1] << 8)));
        return s;
    }
    /// The rest with each byte taken as the character of the same value.
    String RestAsLatin1() const { return String(FData.begin(), FData.end()); }

private:
    std::span<const std::uint8_t> FData;
};

/// The bytes `object.SaveToStream` writes.
template <class T> std::string SavedBytes(T& object) {
    TMemoryStream stream;
    object.SaveToStream(stream);
    const auto bytes = stream.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

/// Runs `body`; an exception of the project's hierarchy is a valid answer to bad input. Any
/// other exception escapes and fails the run.
template <class F> void Guarded(F&& body) {
    try {
        body();
    } catch (const Exception&) {
    }
}

/// Calls `visit` with each name in an element's raw attribute text (the word before each '='),
/// whatever the text holds, so that attribute lookup meets the names the input itself uses.
template <class F> void ForEachAttributeName(StringView text, F&& visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t eq = text.find(u'=', start);
        if (eq == StringView::npos)
            break;
        size_t nameStart = text.rfind(u' ', eq);
        nameStart = nameStart == StringView::npos || nameStart < start ? start : nameStart + 1;
        visit(text.substr(nameStart, eq - nameStart));
        start = eq + 1;
    }
}

/// Stops the run when an invariant of the code under test does not hold.
inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

/// The same, naming the invariant on stderr first, for targets whose failures depend on timing
/// and may not replay.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: requirement failed: %s\n", what);
        std::abort();
    }
}

} // namespace vgl::fuzz
