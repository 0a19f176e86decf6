/*
 * Checks VisibleLogText, which turns text into one log line: characters that could end a line,
 * start a forged one or change how it displays become backslash escapes. An optional count cuts
 * the text before escaping.
 */
#include "service/logging/visible_text.h"

#include <gtest/gtest.h>

#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TVisibleCase {
    const char* Name;
    String Text;
    std::size_t Characters;
    const char16_t* Expected;
};

class VisibleLogTextCases : public ::testing::TestWithParam<TVisibleCase> {};

TEST_P(VisibleLogTextCases, WritesWhatCouldBreakALineAsEscapes) {
    const TVisibleCase& c = GetParam();
    // On failure, the text escaped in full is printed as well, without a cut.
    EXPECT_EQ(VisibleLogText(c.Text, c.Characters), c.Expected) << StringToUtf8(VisibleLogText(c.Text));
}

// Passing npos as the count means no cut.
constexpr std::size_t kAll = String::npos;

// A cut keeps the given count of characters, counting a surrogate pair once, and then adds "...".
// CutBeforeEscaping keeps three characters and escapes them afterwards. U+00A0 stays, while the C1
// controls are escaped.
const TVisibleCase kVisibleCases[] = {
    {"PlainTextStays", u"01234567890123 Bâtiment \U0001F4E6 €", kAll, u"01234567890123 Bâtiment \U0001F4E6 €"},
    {"ForgedLine", u"1\r\n01.01.2030 00:00:00.000: FORGED", kAll, u"1\\r\\n01.01.2030 00:00:00.000: FORGED"},
    {"TabEscapeAndNul", String(u"a\tb\x1B[2Jc") + Char(0) + u"d\x7F", kAll, u"a\\tb\\x1B[2Jc\\x00d\\x7F"},
    {"BackslashIsDoubled", u"\\n is no line feed", kAll, u"\\\\n is no line feed"},
    {"C1Controls", u"a\u0085b\u009Bc\u00A0d", kAll, u"a\\x85b\\x9Bc\u00A0d"},
    {"SeparatorsAndDirection", u"a\u2028b\u2029c\u202Ed\u2066e\u200Ff\uFEFF", kAll,
     u"a\\u2028b\\u2029c\\u202Ed\\u2066e\\u200Ff\\uFEFF"},
    {"LoneSurrogates", String(u"a") + Char(0xD83D) + u"b" + Char(0xDCE6), kAll, u"a\\uD83Db\\uDCE6"},
    {"CutAfterCharacters", u"0123456789", 4, u"0123..."},
    {"CutCountsAPairOnce", u"\U0001F4E6\U0001F4E6\U0001F4E6", 2, u"\U0001F4E6\U0001F4E6..."},
    {"CutBeforeEscaping", u"\r\n\r\n", 3, u"\\r\\n\\r..."},
    {"NothingToCut", u"0123", 4, u"0123"},
};
INSTANTIATE_TEST_SUITE_P(Rows, VisibleLogTextCases, ::testing::ValuesIn(kVisibleCases), test::RowName());

} // namespace
} // namespace vgl
