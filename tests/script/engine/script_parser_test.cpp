/*
 * Tests TfsParser on its own, with no script around it. Each test sets options such as SkipEOL,
 * the comment markers, the continuation character, the string quotes or the hex prefix, then loads
 * text with SetText. It reads tokens with GetIdent, GetString, GetNumber, GetEOL or GetFRString
 * and checks both the text returned and where Position ends. Positions count from 1, and a
 * successful read leaves Position one past the last character consumed; a failed string or number
 * read leaves it at 1. A seeded random test runs every reader over mixed text to check that the
 * position never passes one beyond the end.
 */
#include "script/engine/script_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/rtl/string_list.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

TEST(ScriptParser, SkipsTheThreeCommentKinds) {
    TfsParser p;
    p.SetText(u"{a} (* b *) // c\nx");
    EXPECT_EQ(p.GetIdent(), u"x");
    p.SetPosition(p.LastPosition());
    EXPECT_EQ(p.GetXYPosition(), u"2:1");
}

TEST(ScriptParser, LineEndsAndLineComments) {
    TfsParser p;
    // With SkipEOL off, line ends are no longer skipped like blanks; GetEOL reports each one.
    p.SkipEOL = false;
    // A comment that follows code on its line is dropped, but the line end after it is still
    // reported.
    p.CommentLine1 = u"'";
    p.SetText(u"a ' comment\r\nb");
    EXPECT_EQ(p.GetIdent(), u"a");
    EXPECT_TRUE(p.GetEOL());
    EXPECT_EQ(p.GetIdent(), u"b");

    p.SetText(u"' whole line\r\nb");
    EXPECT_FALSE(p.GetEOL()); // the comment line vanishes with its line end
    EXPECT_EQ(p.GetIdent(), u"b");

    TfsParser r;
    // The marker is matched as a case-sensitive prefix, not as a whole word. Lowercase "remainder"
    // starts a comment, so x is the first identifier, while "REMAINDER" reads as an identifier.
    r.CommentLine2 = u"rem";
    r.SetText(u"remainder\nx");
    EXPECT_EQ(r.GetIdent(), u"x");
    r.SetText(u"REMAINDER");
    EXPECT_EQ(r.GetIdent(), u"REMAINDER");

    TfsParser c;
    c.SkipEOL = false;
    // A continuation character before a line end swallows that line end, so GetEOL reports none
    // between a and b.
    c.SkiPChar = u"_";
    c.SetText(u"a _\r\nb");
    EXPECT_EQ(c.GetIdent(), u"a");
    EXPECT_FALSE(c.GetEOL());
    EXPECT_EQ(c.GetIdent(), u"b");
}

// Identifiers read in turn, "|" where GetEOL reports a line end.
struct TContinuationCase {
    const char* Name;
    String source;
    String tokens;
};

const TContinuationCase kContinuationCases[] = {
    {"RunOfLineEnds", u"a _ _\r\n\r\nb", u"a b"}, // one continuation consumes the run of line ends
    {"ContinuedTwice", u"a _\r\n_\r\nb", u"a b"}, // continued twice
    {"TwoInARow", u"a __\r\nc\r\nb", u"a c | b"}, // two in a row join only one line end
};

class ScriptParserContinuation : public ::testing::TestWithParam<TContinuationCase> {};

TEST_P(ScriptParserContinuation, JoinsLines) {
    const TContinuationCase& c = GetParam();
    TfsParser p;
    p.SkipEOL = false;
    p.SkiPChar = u"_";
    p.SetText(c.source);
    String tokens;
    // Six reads cover the longest row. Each pass adds a word, or " |" when GetEOL reports a line
    // end, or nothing once the text is used up.
    for (int k = 0; k < 6; ++k) {
        const String word = p.GetIdent();
        if (!word.empty())
            tokens += (tokens.empty() ? u"" : u" ") + word;
        else if (p.GetEOL())
            tokens += u" |";
    }
    EXPECT_EQ(StringToUtf8(tokens), StringToUtf8(c.tokens));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptParserContinuation, ::testing::ValuesIn(kContinuationCases), test::RowName());

TEST(ScriptParser, LongContinuationRun) {
    // A long run of continuation characters is skipped without exhausting the stack.
    TfsParser p;
    p.SkiPChar = u"_";
    // A million continuation characters come before x; reading through them must not recurse once
    // per character.
    p.SetText(String(1000000, u'_') + u"x");
    EXPECT_EQ(p.GetIdent(), u"x");
}

// A string literal read by GetString: its text in single quotes, or nothing at a bad literal.
struct TStringCase {
    const char* Name;
    String Source;
    // With SpecStrChar on, backslash escapes are decoded: \x41 gives A, \n a line feed, and \" a
    // quote.
    bool SpecStrChar;
    // The characters that may open and close a literal; the result is always given back in single
    // quotes.
    String Quotes;
    String Expected;
    // Expected Position after GetString returns.
    int EndPosition;
};

class ScriptParserStrings : public ::testing::TestWithParam<TStringCase> {};

TEST_P(ScriptParserStrings, ReadsTheLiteral) {
    const TStringCase& c = GetParam();
    TfsParser p;
    p.SpecStrChar = c.SpecStrChar;
    p.StringQuotes = c.Quotes;
    p.SetText(c.Source);
    EXPECT_EQ(p.GetString(), c.Expected);
    EXPECT_EQ(p.Position(), c.EndPosition);
}

// "'It''s'#13#10'x'" is 16 characters long, so a full read ends at 17. Every bad literal returns
// an empty string and leaves the position at 1.
const TStringCase kStringCases[] = {
    {"DoubledQuoteAndCharCodes", u"'It''s'#13#10'x'", false, u"'", u"'It's\r\nx'", 17},
    {"BackslashEscapes", u"\"\\\"\\x41\\n\"", true, u"\"", u"'\"A\n'", 11},
    {"Unterminated", u"'open", false, u"'", u"", 1},
    {"UnterminatedAfterEscape", u"\"a\\x41", true, u"\"", u"", 1},
    {"SpansLines", u"'a\nb'", false, u"'", u"", 1}, // a string cannot span lines
    {"Tab", u"'a\tb'", false, u"'", u"'a\tb'", 6},
    {"HexCharCodes", u"#$41#66", false, u"'", u"'AB'", 8},
    {"CharCodeWithoutDigits", u"#x", false, u"'", u"", 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScriptParserStrings, ::testing::ValuesIn(kStringCases), test::RowName());

// A number read by GetNumber, with the hex prefix given.
struct TNumberCase {
    const char* Name;
    String Source;
    String Hex;
    String Expected;
    int EndPosition;
};

class ScriptParserNumbers : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(ScriptParserNumbers, ReadsTheNumber) {
    const TNumberCase& c = GetParam();
    TfsParser p;
    // The given prefix is recognised on input, and the result always carries "$": "0x1F" gives
    // "$1F" and ends at 5.
    p.HexSequence = c.Hex;
    p.SetText(c.Source);
    EXPECT_EQ(p.GetNumber(), c.Expected);
    EXPECT_EQ(p.Position(), c.EndPosition);
}

// "1.5e x" stops before the e because no digit follows it, ending at 4. "1..2" reads only "1", so
// the range dots stay for the next token.
const TNumberCase kNumberCases[] = {
    {"ZeroXHex", u"0x1F", u"0x", u"$1F", 5},
    {"DollarHex", u"$ff", u"$", u"$ff", 4},
    {"ExponentWithoutDigits", u"1.5e x", u"$", u"1.5", 4},
    {"SignedExponent", u"1e+3", u"$", u"1e+3", 5},
    {"RangeDots", u"1..2", u"$", u"1", 2},
    {"FractionAndExponent", u"12.5E-2", u"$", u"12.5E-2", 8},
    {"NoDigit", u"x", u"$", u"", 1},
    {"HexPrefixWithoutDigits", u"$g", u"$", u"", 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScriptParserNumbers, ::testing::ValuesIn(kNumberCases), test::RowName());

TEST(ScriptParser, IdentifiersAndKeywords) {
    TfsParser p;
    p.Keywords().Add(u"begin");
    p.SetText(u"BEGIN x1 1x \u00e9t\u00e9");
    // GetIdent returns nothing on a keyword; BEGIN matches "begin" without regard to case.
    // SetPosition(1) goes back so GetWord can read it.
    EXPECT_EQ(p.GetIdent(), u"");
    p.SetPosition(1);
    EXPECT_EQ(p.GetWord(), u"BEGIN");
    EXPECT_EQ(p.GetIdent(), u"x1");
    EXPECT_EQ(p.GetIdent(), u""); // cannot start with a digit
    // "1x" splits into the number 1 and then the identifier x.
    EXPECT_EQ(p.GetNumber(), u"1");
    EXPECT_EQ(p.GetIdent(), u"x");
    EXPECT_EQ(p.GetIdent(), u"\u00e9t\u00e9");
    // Once CaseSensitive is set, keyword lookup matches case exactly.
    p.CaseSensitive = true;
    EXPECT_FALSE(p.IsKeyWord(u"BEGIN"));
    EXPECT_TRUE(p.IsKeyWord(u"begin"));
}

TEST(ScriptParser, SharedKeywordsAreCopiedBeforeAChange) {
    auto shared = std::make_shared<TStringList>();
    shared->SetSorted(true);
    shared->Add(u"begin");
    TfsParser a, b;
    // Both parsers point at one list. a's Add copies that list before changing it, so the shared
    // list keeps one entry and b never sees "end".
    a.ShareKeywords(shared);
    b.ShareKeywords(shared);
    a.Keywords().Add(u"end");
    EXPECT_TRUE(a.IsKeyWord(u"END"));
    EXPECT_TRUE(a.IsKeyWord(u"Begin"));
    EXPECT_FALSE(b.IsKeyWord(u"end"));
    EXPECT_EQ(shared->Count(), 1);
    // Clear drops only a's own keywords; b still reads from the shared list.
    a.Clear();
    EXPECT_FALSE(a.IsKeyWord(u"begin"));
    EXPECT_TRUE(b.IsKeyWord(u"begin"));
}

// A report expression read by GetFRString: up to the ">" or "]" that closes it.
struct TExpressionCase {
    const char* Name;
    String Source;
    String Expected;
};

class ScriptParserReportExpressions : public ::testing::TestWithParam<TExpressionCase> {};

TEST_P(ScriptParserReportExpressions, ReadsUpToTheClose) {
    TfsParser p;
    p.SetText(GetParam().Source);
    EXPECT_EQ(p.GetFRString(), GetParam().Expected);
}

// Either quote hides a closing character, "<" and ">" pairs are counted, and unterminated text is
// returned whole.
const TExpressionCase kExpressionCases[] = {
    {"AngleClose", u"a + b> rest", u"a + b"},
    {"BracketClose", u"x[1]]", u"x[1]"},
    {"ClosesInsideStrings", u"'>'\"]\" ]", u"'>'\"]\" "},
    {"NestedAngles", u"<a> b>", u"<a> b"},
    {"Unterminated", u"unterminated", u"unterminated"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScriptParserReportExpressions, ::testing::ValuesIn(kExpressionCases), test::RowName());

TEST(ScriptParser, ReportExpressionPositions) {
    // A position outside the text reads no further than the text.
    TfsParser p;
    p.SetText(u"ab>");
    // The text is three characters long, so 4 is one past its end; no position past the text reads
    // anything.
    for (const int position : {4, 5, 100}) {
        p.SetPosition(position);
        EXPECT_EQ(p.GetFRString(), u"") << position;
    }
    // Position 0, before the first character, still reads from the start and gives "ab".
    p.SetPosition(0);
    EXPECT_EQ(p.GetFRString(), u"ab");
}

TEST(ScriptParser, Positions) {
    TfsParser p;
    p.SetText(u"ab\r\ncd\nef");
    EXPECT_EQ(p.GetPlainPosition({1, 2}), 5);
    EXPECT_EQ(p.GetPlainPosition({1, 0}), -1);
    EXPECT_EQ(p.GetPlainPosition({1, 4}), -1);
    p.SetPosition(3);
    EXPECT_EQ(p.GetXYPosition(), u"1:3"); // the CR is the last column of its line
    p.SetPosition(8);
    // Position 8 is the e right after the lone LF. A bare LF ends a line just as CRLF does.
    EXPECT_EQ(p.GetXYPosition(), u"3:1");
}

TEST(ScriptParser, RandomInputStaysInsideTheText) {
    // The fixed seed makes the 2000 texts the same on every run.
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        String text;
        const int len = int(rng() % 24);
        for (int i = 0; i < len; ++i)
            text += Char(rng() % 8 == 0 ? rng() % 0x3000 : u"{}(*)/'\"#$0x1.eE_\\ \r\n"[rng() % 21]);
        TfsParser p;
        p.SpecStrChar = rng() % 2;
        p.SetText(text);
        for (int k = 0; k < 8; ++k) {
            p.GetString();
            p.GetNumber();
            p.GetWord();
            p.GetChar();
            p.GetEOL();
            p.GetXYPosition();
        }
        p.SetPosition(1);
        p.GetFRString();
        // Whatever the readers met, the position must stay at most one past the end of the text.
        EXPECT_LE(p.Position(), int(text.size()) + 1);
    }
}

} // namespace
} // namespace vgl
