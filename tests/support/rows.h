#pragma once
// Tables of cases as TEST_P suites: each row carries a `Name` (letters, digits and underscores),
// which becomes its test's name, so ctest names the row that fails.
//
//   const TCase kCases[] = {{"Empty", ...}, {"OneLine", ...}};
//   INSTANTIATE_TEST_SUITE_P(Rows, SuiteName, ::testing::ValuesIn(kCases), test::RowName());

#include <gtest/gtest.h>

#include <string>

namespace vgl::test {

/// The name generator of a suite whose rows have a `Name` member.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.Name);
    }
};

} // namespace vgl::test
