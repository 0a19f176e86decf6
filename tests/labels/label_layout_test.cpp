// The pure steps of the print road, each on a table of named cases.

#include "labels/label_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/rows.h"

namespace vgl {
namespace {

// One row of the split table: the number as given and the three printed parts expected from it.
// PrintTo makes gtest show the row's name, not its fields, in failure messages.
struct TTrackingCase {
    const char* Name;
    String Number;
    TTrackingParts Parts;
    friend void PrintTo(const TTrackingCase& c, std::ostream* os) { *os << c.Name; }
};

class TrackingNumberSplit : public ::testing::TestWithParam<TTrackingCase> {};

TEST_P(TrackingNumberSplit, GivesThePrintedParts) {
    const TTrackingCase& c = GetParam();
    const TTrackingParts parts = SplitTrackingNumber(c.Number);
    EXPECT_EQ(parts.First, c.Parts.First);
    EXPECT_EQ(parts.Middle, c.Parts.Middle);
    EXPECT_EQ(parts.Last, c.Parts.Last);
}

// With fifteen characters the last part is the check character; without one it repeats the
// number's final character ("3" for "01234567890123"). "12345" gives "1234", then "5" with two
// blanks after it, then "5"; an empty number gives three empty parts.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TrackingNumberSplit,
    ::testing::Values(TTrackingCase{"Empty", u"", {}},
                      TTrackingCase{"WithCheckCharacter", u"01234567890123X", {u"0123", u"4567 8901 23", u"X"}},
                      TTrackingCase{"WithoutCheckCharacter", u"01234567890123", {u"0123", u"4567 8901 23", u"3"}},
                      TTrackingCase{"Short", u"12345", {u"1234", u"5  ", u"5"}}),
    test::RowName());

struct TDestInfoCase {
    const char* Name;
    String In;
    String Out;
    friend void PrintTo(const TDestInfoCase& c, std::ostream* os) { *os << c.Name; }
};

class DestinationInfo : public ::testing::TestWithParam<TDestInfoCase> {};

// SetText splits the input at line breaks, and Text() ends every fitted line with "\r\n", so each
// non-empty expectation ends with it.
TEST_P(DestinationInfo, FitsTwoLinesOfTwenty) {
    TStringList lines;
    lines.SetText(GetParam().In);
    FitDestinationInfo(lines);
    EXPECT_EQ(StringToUtf8(lines.Text()), StringToUtf8(GetParam().Out));
}

// More than two lines are joined by blanks, a first line over 20 characters passes its rest to the
// second, and the second is cut at 20. Last row: the joined "abcdefghij klmnopqrst
// uvwxyz0123456789ABCDEFG" splits after 20 into "abcdefghij klmnopqrs", and "t
// uvwxyz0123456789ABCDEFG" is cut to "t uvwxyz0123456789AB".
INSTANTIATE_TEST_SUITE_P(
    Texts, DestinationInfo,
    ::testing::Values(
        TDestInfoCase{"Empty", u"", u""}, TDestInfoCase{"Short", u"C-77", u"C-77\r\n"},
        TDestInfoCase{"TwoLinesKept", u" ab \r\ncd", u"ab \r\ncd\r\n"},
        TDestInfoCase{"ThreeLinesJoined", u"a\r\n b \r\nc", u"a b c\r\n"},
        TDestInfoCase{"LongFirstLineSplit", u"abcdefghijklmnopqrst uvw", u"abcdefghijklmnopqrst\r\nuvw\r\n"},
        TDestInfoCase{"LongSecondLineCut", u"a\r\nabcdefghijklmnopqrstuvwxyz", u"a\r\nabcdefghijklmnopqrst\r\n"},
        TDestInfoCase{"JoinedThenSplitAndCut", u"abcdefghij\r\nklmnopqrst\r\nuvwxyz0123456789ABCDEFG",
                      u"abcdefghij klmnopqrs\r\nt uvwxyz0123456789AB\r\n"}),
    test::RowName());

// Zoom stays empty for the rows where no step fits.
struct TZoomCase {
    const char* Name;
    long double WidthAtOne;
    std::optional<long double> Zoom;
    friend void PrintTo(const TZoomCase& c, std::ostream* os) { *os << c.Name; }
};

class BarcodeZoom : public ::testing::TestWithParam<TZoomCase> {};

// The routing barcode's range: from 1.5 down to 0.01 in steps of 0.01, at most 356 px.
constexpr TBarcodeZoomRange Routing{1.5L, 0.01L, 0.01L, 356};

// The expected zoom is the first one, counting down from Start, at which WidthAtOne times zoom is
// at most MaxWidth. For BicCode, 332 × 1.08 = 358.56 is too wide, and 332 × 1.07 = 355.24 fits.
TEST_P(BarcodeZoom, IsTheFirstStepThatFits) {
    const TZoomCase& c = GetParam();
    const std::optional<long double> zoom = FittingBarcodeZoom(Routing, c.WidthAtOne);
    ASSERT_EQ(zoom.has_value(), c.Zoom.has_value());
    if (!zoom)
        return;
    EXPECT_NEAR(double(*zoom), double(*c.Zoom), 1e-9);
    // The first step that fits: the one before it does not.
    EXPECT_LE(c.WidthAtOne * *zoom, Routing.MaxWidth);
    // At Start there is no earlier step to test, so only smaller zooms are checked against the
    // step above. The 1e-9 tolerance allows for rounding in the counted steps.
    if (*zoom < Routing.Start - 1e-9L) {
        EXPECT_GT(c.WidthAtOne * (*zoom + Routing.Step), Routing.MaxWidth);
    }
}

// A width landing exactly on the limit fits (356 × 1.0 and 35600 × 0.01 both give 356). A width of
// 35601 is wider than 356 px even at 0.01, so it has no zoom.
INSTANTIATE_TEST_SUITE_P(Widths, BarcodeZoom,
                         ::testing::Values(TZoomCase{"FitsAtStart", 200, 1.5L},
                                           TZoomCase{"ExactlyAtStart", 356 / 1.5L, 1.5L},
                                           TZoomCase{"BicCode", 332, 1.07L}, TZoomCase{"ExactlyAtAStep", 356, 1.0L},
                                           TZoomCase{"SmallestZoom", 35600, 0.01L},
                                           TZoomCase{"NotEvenAtTheSmallest", 35601, std::nullopt},
                                           TZoomCase{"Huge", 1e12L, std::nullopt}),
                         test::RowName());

// From the length alone: 2n characters take at least 11n + 37 modules, one pixel each at zoom 1.
TEST(Code128Length, RefusesOnlyWhatCannotFitAtTheSmallestZoom) {
    // At the smallest zoom of 0.01, 356 px allow 35600 modules. (35600 − 37) / 11 = 3233 pairs, or
    // 6466 characters, which need exactly 35600.
    const std::size_t longestPossible = 2 * ((35600 - 37) / 11);
    EXPECT_FALSE(Code128CannotFit(28, Routing));
    EXPECT_FALSE(Code128CannotFit(longestPossible, Routing));
    // 6469 characters need at least 11 × 3234 + 37 = 35611 modules, more than 35600.
    EXPECT_TRUE(Code128CannotFit(longestPossible + 3, Routing));
    EXPECT_TRUE(Code128CannotFit(1000000, Routing));
}

struct TDestinationCase {
    const char* Name;
    std::array<long double, 4> Widths;
    std::array<long double, 4> Lefts;
};

class RoutingDestination : public ::testing::TestWithParam<TDestinationCase> {};

TEST_P(RoutingDestination, PartsAreCentredUnlessTheyFillTheLine) {
    const TDestinationCase& c = GetParam();
    const auto lefts = RoutingDestinationLefts(c.Widths, 400, 50);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lefts[i], c.Lefts[i]) << "part " << i;
}

// Centred: the total of 100 leaves 300, so the first part starts at 50 + 150 = 200. Overflow: the
// total of 410 exceeds 400, so the parts start at 50 and run past the line. Empty: all four lie at
// the centre, 250.
const TDestinationCase kDestinations[] = {
    {"Centred", {10, 20, 30, 40}, {200, 210, 230, 260}},
    {"FillExactly", {100, 100, 100, 100}, {50, 150, 250, 350}},
    {"Overflow", {200, 200, 0, 10}, {50, 250, 450, 450}},
    {"Empty", {0, 0, 0, 0}, {250, 250, 250, 250}},
};
INSTANTIATE_TEST_SUITE_P(Widths, RoutingDestination, ::testing::ValuesIn(kDestinations), test::RowName());

} // namespace
} // namespace vgl
