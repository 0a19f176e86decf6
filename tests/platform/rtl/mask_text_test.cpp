#include "platform/rtl/mask_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TMaskCase {
    const char* Name;
    const char16_t* Mask;
    const char16_t* Value;
    const char16_t* Expected;
};

// With "!" the value fills the input positions from the end: missing characters lead and a value
// too long loses its first characters. Literals keep their places either way.
const TMaskCase kMaskCases[] = {
    {"ShortValueFromTheEnd", u"!999;0;_", u"12", u"_12"},
    {"LongValueLosesItsFirstCharacters", u"!999;0;_", u"1234", u"234"},
    {"LiteralsStayInPlace", u"!(999) 000-0000;0;_", u"5551234", u"(___) 555-1234"},
    {"WithoutTheMarkTheSameValueFromTheStart", u"(999) 000-0000;0;_", u"5551234", u"(555) 123-4___"},
    {"EscapedLiterals", u"!\\(99\\);0;_", u"1", u"(_1)"},
    {"EmptyValue", u"!999;0;_", u"", u"___"},
    {"SavedLiteralsAtFullLength", u"!(999) 000-0000;1;_", u"(555) 123-4567", u"(555) 123-4567"},
    {"CaseAtFullLength", u"!>LL<ll;0;*", u"abCD", u"ABcd"},
    {"MarkAtTheEnd", u"000!;0;*", u"12", u"*12"},
};

class MaskText : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(MaskText, LaysTheValueIntoTheMask) {
    EXPECT_EQ(StringToUtf8(FormatMaskText(GetParam().Mask, GetParam().Value)), StringToUtf8(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, MaskText, ::testing::ValuesIn(kMaskCases), test::RowName());

} // namespace
} // namespace vgl
