#pragma once
// What zxing_wasm_decode.mjs prints for a picture it reads, shared by the picture read-back test
// and the Aztec benchmark.

#include <string>

namespace vgl::test {

/// The script's line for a picture that reads back to `content`: "OK " and the bytes in
/// lower-case hex.
inline std::string ReadBackLine(const std::string& content) {
    static const char digits[] = "0123456789abcdef";
    std::string s = "OK ";
    for (unsigned char c : content) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

} // namespace vgl::test
