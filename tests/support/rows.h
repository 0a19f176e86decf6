#pragma once
// Tables of cases as TEST_P suites: each row carries a `Name` (letters, digits and underscores),
// which becomes its test's name, so ctest names the row that fails.
//
//   const TCase kCases[] = {{"Empty", ...}, {"OneLine", ...}};
//   INSTANTIATE_TEST_SUITE_P(Rows, SuiteName, ::testing::ValuesIn(kCases), test::RowName());

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace vgl::test {

/// The name generator of a suite whose rows have a `Name` member.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.Name);
    }
};

/// The name of a row read from line `line` of a data file whose case is `text`: the line number
/// and a spelling of the text's first 24 characters (letters and digits kept, signs and separators
/// spelled out), e.g. "Line3_1Point5E3".
inline std::string LineRowName(std::size_t line, const std::string& text) {
    std::string name = "Line" + std::to_string(line) + "_";
    for (const char c : text.substr(0, 24)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else
            name += c == '-' ? "Minus" : c == '+' ? "Plus" : c == '.' ? "Point" : c == ',' ? "Comma" : "Space";
    }
    if (text.empty())
        name += "Empty";
    else if (text.size() > 24)
        name += "Etc";
    return name;
}

} // namespace vgl::test
