#pragma once
// The USPS Intelligent Mail barcode (USPS-B-3200) in its stages:
//
//   digits → 102-bit value → CRC-11 frame check sequence → ten codewords → ten 13-bit characters
//          → 65 bars (A ascender, D descender, F full, T tracker) → pattern string
//
// The digits are a 20-digit tracking code (its second digit 0–4) followed by a routing code of
// 0, 5, 9 or 11 digits.

#include <array>
#include <cstdint>

#include "platform/rtl/ustring.h"

namespace vgl {

/// The 102-bit binary value of tracking and routing code, most significant byte first.
using TIntelligentMailValue = std::array<std::uint8_t, 13>;

/// The value of 20, 25, 29 or 31 digits; raises "Invalid Barcode" for any other length, a
/// non-digit or a second digit above 4.
TIntelligentMailValue IntelligentMailValue(const AnsiString& digits);

/// The 11-bit frame check sequence of a value (generator 0xF35, preset 0x7FF, over the 102 bits).
int IntelligentMailCrc11(const TIntelligentMailValue& value);

/// The codewords A–J: J = value mod 636 (doubled), then I–B mod 1365, A the rest (plus 659 when
/// the sequence's bit 10 is set).
std::array<int, 10> IntelligentMailCodewords(const TIntelligentMailValue& value, int fcs);

/// The 13-bit characters of the codewords: from the 5-of-13 table below 1287, the 2-of-13 table
/// from there, each inverted where its bit of the frame check sequence is set.
std::array<int, 10> IntelligentMailCharacters(const std::array<int, 10>& codewords, int fcs);

/// The 65 bars of a text: blanks, "-" and "." removed, then encoded; one letter per bar: "A"
/// ascender, "D" descender, "F" full, "T" tracker. Raises "Invalid Barcode" as IntelligentMailValue.
AnsiString IntelligentMailBars(const AnsiString& text);

/// The pattern of the bars: a leading space, then each bar followed by a space ("G0", "H0",
/// "50", "F0").
AnsiString IntelligentMailPattern(const AnsiString& bars);

} // namespace vgl
