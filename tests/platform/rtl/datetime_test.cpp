/*
 * Tests the date and time routines, which hold a moment as a day count from 1899-12-30 whose
 * fraction is the time of day. Parameterised tables cover encoding, decoding, day and month
 * arithmetic, formatting and reading with fixed format settings, and ISO 8601 texts with offsets.
 * Local-time conversions run under a fixture that sets the process time zone to a written-out
 * Central European rule. Unix seconds come last. Every refusal is checked by the exact
 * EConvertError message through ConvertErrorOf.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Runs f and returns the message of the EConvertError it raises, or a sentinel text when it
// returns normally; any other exception propagates and fails the test.
template <typename F> String ConvertErrorOf(F&& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return u"<no EConvertError>";
}

// One calendar date, its expected serial value and its expected DayOfWeek; in the table Sunday is
// 1, so 2023-04-11, a Tuesday, is 3.
struct TDateCase {
    const char* Name;
    int Y, M, D;
    double Value;
    int DayOfWeek;
};

class DateTimeRoundTrip : public ::testing::TestWithParam<TDateCase> {};

TEST_P(DateTimeRoundTrip, EncodesDecodesAndKnowsItsDayOfWeek) {
    const TDateCase& c = GetParam();
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Value);
    int y, m, d;
    DecodeDate(c.Value, y, m, d);
    // Packs both dates as YYYYMMDD, e.g. 2023*10000 + 4*100 + 11 = 20230411, so one comparison
    // checks all three parts and a failure shows the whole date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D);
    EXPECT_EQ(DayOfWeek(c.Value), c.DayOfWeek);
}

// The rows reach from year 1 to 9999 and through day zero in both directions. 1900 has no 29
// February, so 28 February is 60 and 1 March directly follows as 61, while 1600 and 2000 do have
// one.
const TDateCase kDates[] = {
    {"DayZero", 1899, 12, 30, 0, 7},          {"DayBeforeZero", 1899, 12, 29, -1, 6},
    {"FirstOf1900", 1900, 1, 1, 2, 2},        {"EndOfFebruary1900", 1900, 2, 28, 60, 4},
    {"March1900", 1900, 3, 1, 61, 5},         {"LeapDay2000", 2000, 2, 29, 36585, 3},
    {"April2023", 2023, 4, 11, 45027, 3},     {"LeapDay2024", 2024, 2, 29, 45351, 5},
    {"LeapDay1600", 1600, 2, 29, -109512, 3}, {"September1752", 1752, 9, 14, -53797, 5},
    {"FirstDay", 1, 1, 1, -693593, 2},        {"LastDay", 9999, 12, 31, 2958465, 6},
};
INSTANTIATE_TEST_SUITE_P(Dates, DateTimeRoundTrip, ::testing::ValuesIn(kDates), test::RowName());

struct TInvalidDate {
    const char* Name;
    int Y, M, D;
};

class DateTimeInvalidDate : public ::testing::TestWithParam<TInvalidDate> {};

// Both the non-raising TryEncodeDate and the raising EncodeDate must refuse, the latter with this
// exact message.
TEST_P(DateTimeInvalidDate, IsRefused) {
    const TInvalidDate& c = GetParam();
    TDateTime v;
    EXPECT_FALSE(TryEncodeDate(c.Y, c.M, c.D, v));
    EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(c.Y, c.M, c.D); }), u"Invalid argument to date encode");
}

// Covers a 29 February outside leap years, including 1900, years outside 1..9999, month 13, day
// zero and a 31st in a 30-day month.
const TInvalidDate kInvalidDates[] = {
    {"February29InACommonYear", 2023, 2, 29},
    {"February29In1900", 1900, 2, 29},
    {"YearZero", 0, 1, 1},
    {"Year10000", 10000, 1, 1},
    {"Month13", 2023, 13, 1},
    {"DayZero", 2023, 4, 0},
    {"April31", 2023, 4, 31},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeInvalidDate, ::testing::ValuesIn(kInvalidDates), test::RowName());

struct TInvalidTime {
    const char* Name;
    int H, N, S, Z;
};

class DateTimeInvalidTime : public ::testing::TestWithParam<TInvalidTime> {};

TEST_P(DateTimeInvalidTime, IsRefused) {
    const TInvalidTime& c = GetParam();
    EXPECT_EQ(ConvertErrorOf([&] { EncodeTime(c.H, c.N, c.S, c.Z); }), u"Invalid argument to time encode");
}

// Each field one past its top, plus a negative hour, must make EncodeTime raise.
const TInvalidTime kInvalidTimes[] = {
    {"Hour24", 24, 0, 0, 0},       {"Minute60", 0, 60, 0, 0},
    {"Second60", 0, 0, 60, 0},     {"Millisecond1000", 0, 0, 0, 1000},
    {"NegativeHour", -1, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeInvalidTime, ::testing::ValuesIn(kInvalidTimes), test::RowName());

TEST(DateTime, DecodingAnOutOfRangeValueRaises) {
    int y, m, d;
    // The message quotes the value as the library formats it, here '1E300'.
    EXPECT_EQ(ConvertErrorOf([&] { DecodeDate(1e300, y, m, d); }), u"'1E300' is not a valid date");
    // For NaN only the raising of an EConvertError is required, not its text.
    EXPECT_NE(ConvertErrorOf([&] { DecodeDate(std::nan(""), y, m, d); }), u"<no EConvertError>");
}

struct TNegativeCase {
    const char* Name;
    double Value;
    int Y, M, D, H, N;
};

class DateTimeNegative : public ::testing::TestWithParam<TNegativeCase> {};

// A negative value's fraction still counts forward from the start of its day: -1.25 is day -1
// (1899-12-29) at 06:00, not 18:00 of day -2.
TEST_P(DateTimeNegative, SubtractsTheTimeOfDay) {
    const TNegativeCase& c = GetParam();
    int y, m, d, h, n, s, z;
    DecodeDateTime(c.Value, y, m, d, h, n, s, z);
    EXPECT_EQ((std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + " " + std::to_string(h) + ":" +
               std::to_string(n)),
              (std::to_string(c.Y) + "-" + std::to_string(c.M) + "-" + std::to_string(c.D) + " " + std::to_string(c.H) +
               ":" + std::to_string(c.N)));
    // -0.5 decodes to day 0 at 12:00 like 0.5, but encoding that moment yields 0.5, so this row
    // cannot round-trip.
    if (c.Value != -0.5) {
        EXPECT_EQ(EncodeDateTime(c.Y, c.M, c.D, c.H, c.N, 0, 0), c.Value);
    }
}

const TNegativeCase kNegatives[] = {
    {"DayMinusOneThenSixHours", -1.25, 1899, 12, 29, 6, 0},
    {"MinusHalfIsDayZero", -0.5, 1899, 12, 30, 12, 0}, // day 0 either way
    {"PlusHalf", 0.5, 1899, 12, 30, 12, 0},
    {"DayMinusTwo", -2.75, 1899, 12, 28, 18, 0},
    {"DayOne", 1.25, 1899, 12, 31, 6, 0},
};
INSTANTIATE_TEST_SUITE_P(Values, DateTimeNegative, ::testing::ValuesIn(kNegatives), test::RowName());

TEST(DateTime, DayArithmeticCrossesDayZeroByTheCalendar) {
    // Day arithmetic crosses 1899-12-30 by the calendar, not by adding to the number.
    EXPECT_EQ(IncDay(0.25, -1), -1.25);
    // Day -1 at 06:00 plus two days is day 1 at 06:00, 1.25; adding 2 to the number would give
    // 0.75.
    EXPECT_EQ(IncDay(-1.25, 2), 1.25);
    // Back to day 0 at 06:00, 0.25, not -0.25.
    EXPECT_EQ(IncDay(-1.25, 1), 0.25);
    // Crossing into the previous year keeps both the day of month and the time of day.
    EXPECT_EQ(IncMonth(EncodeDateTime(1900, 1, 15, 6, 0, 0, 0), -1), EncodeDateTime(1899, 12, 15, 6, 0, 0, 0));
}

TEST(DateTime, TimesRoundToTheMillisecond) {
    int h, n, s, z;
    DecodeTime(EncodeTime(13, 5, 9, 250), h, n, s, z);
    // Packs the time as one number: 13*10000000 + 5*100000 + 9*1000 + 250 = 130509250.
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 130509250);
    // A date part added to the time must not disturb the decoded time, even at the last
    // millisecond of a day.
    DecodeTime(45027 + EncodeTime(23, 59, 59, 999), h, n, s, z);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
    // Just below midnight rounds into the next day instead of reading 24:00.
    double late = 45027 + (86400000 - 0.4) / 86400000;
    // late lies 0.4 ms before midnight of 2023-04-11. It rounds to the nearest millisecond, which
    // is midnight, so the date moves on to 2023-04-12 with all time fields zero.
    int y, m, d;
    DecodeDateTime(late, y, m, d, h, n, s, z);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20230412);
    EXPECT_EQ(h + n + s + z, 0);
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", late), u"2023-04-12 00:00:00.000");
}

struct TIncMonthCase {
    const char* Name;
    int Y, M, D, Months, EY, EM, ED;
};

class DateTimeIncMonth : public ::testing::TestWithParam<TIncMonthCase> {};

// Both sides carry 0.5, so the comparison also proves the noon time of day survives the month
// step.
TEST_P(DateTimeIncMonth, ClipsTheDayAndKeepsTheTime) {
    const TIncMonthCase& c = GetParam();
    EXPECT_EQ(IncMonth(EncodeDate(c.Y, c.M, c.D) + 0.5, c.Months), EncodeDate(c.EY, c.EM, c.ED) + 0.5);
}

const TIncMonthCase kIncMonthCases[] = {
    {"IntoLeapFebruary", 2024, 1, 31, 1, 2024, 2, 29},       {"IntoFebruary", 2023, 1, 31, 1, 2023, 2, 28},
    {"BackOverAYear", 2023, 3, 15, -14, 2022, 1, 15},        {"IntoNextYear", 2023, 12, 31, 1, 2024, 1, 31},
    {"BackIntoAShorterMonth", 2023, 5, 31, -1, 2023, 4, 30},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeIncMonth, ::testing::ValuesIn(kIncMonthCases), test::RowName());

TEST(DateTime, IncMonthBeyondTheLastYearIsRefused) {
    // Adding one month to December 9999 would need year 10000, so the date encoder's refusal
    // surfaces.
    EXPECT_EQ(ConvertErrorOf([] { IncMonth(EncodeDate(9999, 12, 1), 1); }), u"Invalid argument to date encode");
}

// 13:05:09.007 on a Tuesday, an afternoon hour, so 12-hour forms and zero padding of every field
// are exercised.
const TDateTime kAfternoon = EncodeDateTime(2023, 4, 11, 13, 5, 9, 7);
const TDateTime kHalfPastMidnight = EncodeDateTime(2023, 4, 11, 0, 30, 0, 0);

struct TFormatCase {
    const char* Name;
    const char16_t* Format;
    TDateTime Value;
    const char16_t* Out;
};

class DateTimeFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(DateTimeFormat, Specifiers) {
    const TFormatCase& c = GetParam();
    // The format is streamed as UTF-8 so a failing row shows which pattern went wrong.
    EXPECT_EQ(FormatDateTime(c.Format, c.Value), c.Out) << StringToUtf8(c.Format);
}

// The expected texts imply the fixed settings: "." as date separator, dd.mm.yyyy short date, ":"
// time separator and AM/PM markers. A "/" in the pattern becomes the date separator. "m" right
// after "h" means minutes, quoted text is copied, and "c" drops the time of a whole day.
const TFormatCase kFormatCases[] = {
    {"AllNumericParts", u"yyyy-mm-dd hh:nn:ss.zzz", kAfternoon, u"2023-04-11 13:05:09.007"},
    {"ShortParts", u"d/m/yy", kAfternoon, u"11.4.23"},
    {"DayAndMonthNames", u"ddd dddd mmm mmmm", kAfternoon, u"Tue Tuesday Apr April"},
    {"MAfterHMeansMinutes", u"h:mm", kAfternoon, u"13:05"},
    {"AmPmInSmallLetters", u"hh:nn am/pm", kAfternoon, u"01:05 pm"},
    {"AmPmInCapitals", u"h AM/PM", kAfternoon, u"1 PM"},
    {"AP", u"h a/p", kAfternoon, u"1 p"},
    {"AmPmFromTheSettings", u"hh ampm", kAfternoon, u"01 PM"},
    {"MidnightHourIsTwelve", u"h:nn am/pm", kHalfPastMidnight, u"12:30 am"},
    {"DateAndTime", u"c", kAfternoon, u"11.04.2023 13:05:09"},
    {"WholeDayWithoutTime", u"c", 45027, u"11.04.2023"},
    {"ShortDate", u"ddddd", kAfternoon, u"11.04.2023"},
    {"LongTime", u"tt", kAfternoon, u"13:05:09"},
    {"ShortTime", u"t", kAfternoon, u"13:05"},
    {"QuotedTexts", u"'yyyy' \"mm\" yyyy", kAfternoon, u"yyyy mm 2023"},
    {"UnpaddedParts", u"z s n", kAfternoon, u"7 9 5"},
    {"CapitalLetters", u"YYYY MM DD", kAfternoon, u"2023 04 11"},
    {"DayZero", u"yyyy-mm-dd", 0, u"1899-12-30"},
    {"FirstDay", u"yyyy", -693593, u"0001"},
    {"UnterminatedQuote", u"'unterminated", kAfternoon, u"unterminated"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeFormat, ::testing::ValuesIn(kFormatCases), test::RowName());

TEST(DateTime, TextsOfDatesAndTimes) {
    // These three texts are the same forms the "ddddd", "tt" and "c" specifiers produce.
    EXPECT_EQ(DateToStr(kAfternoon), u"11.04.2023");
    EXPECT_EQ(TimeToStr(kAfternoon), u"13:05:09");
    EXPECT_EQ(DateTimeToStr(kAfternoon), u"11.04.2023 13:05:09");
}

struct TReadCase {
    const char* Name;
    const char16_t* Text;
    std::optional<TDateTime> Value;
};

class DateTimeRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(DateTimeRead, WithTheFixedSettings) {
    const TReadCase& c = GetParam();
    // Starting from a value no row expects means a success that leaves v unwritten cannot pass.
    TDateTime v = -1e9;
    EXPECT_EQ(TryStrToDateTime(c.Text, v), c.Value.has_value()) << StringToUtf8(c.Text);
    if (c.Value) {
        EXPECT_EQ(v, *c.Value) << StringToUtf8(c.Text);
    } else {
        // On refusal the raising variant must quote the whole input in its message.
        EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime(c.Text); }),
                  u"'" + String(c.Text) + u"' is not a valid date and time");
    }
}

// Reading uses the same settings as formatting, so "/" is refused, blanks around the text are
// allowed and "12:00 AM" is midnight, value 0.
const TReadCase kReadCases[] = {
    {"Date", u"11.04.2023", 45027},
    {"UnpaddedWithBlanks", u" 1.4.2023 ", EncodeDate(2023, 4, 1)},
    {"DateAndTime", u"11.04.2023 13:05:09", EncodeDateTime(2023, 4, 11, 13, 5, 9, 0)},
    {"DateAndTimeWithPm", u"11.04.2023 1:05 PM", EncodeDateTime(2023, 4, 11, 13, 5, 0, 0)},
    {"TimeOnly", u"13:05", EncodeTime(13, 5, 0, 0)},
    {"MidnightAm", u"12:00 AM", 0},
    {"NegativeDate", u"29.12.1899 06:00:00", -1.25},
    {"April31", u"31.04.2023", std::nullopt},
    {"Slashes", u"11/04/2023", std::nullopt},
    {"TrailingLetter", u"11.04.2023 x", std::nullopt},
    {"Hour25", u"11.04.2023 25:00", std::nullopt},
    {"Empty", u"", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeRead, ::testing::ValuesIn(kReadCases), test::RowName());

TEST(DateTime, ReadsDatesAndTimesAlone) {
    EXPECT_EQ(StrToDate(u"29.02.2024"), 45351);
    EXPECT_EQ(ConvertErrorOf([] { StrToDate(u"29.02.2023"); }), u"'29.02.2023' is not a valid date");
    EXPECT_EQ(StrToTime(u"23:59:59.999"), EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(ConvertErrorOf([] { StrToTime(u"25:00"); }), u"'25:00' is not a valid time");
    // A date text is not read as a time by StrToTime.
    EXPECT_EQ(ConvertErrorOf([] { StrToTime(u"11.04.2023"); }), u"'11.04.2023' is not a valid time");
    // What the formatter writes, the reader takes back.
    for (TDateTime v : {45027.0, EncodeDateTime(2023, 4, 11, 13, 5, 9, 0), -1.25})
        EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v);
}

const TDateTime kIsoBase = EncodeDateTime(2023, 4, 11, 13, 5, 9, 0);

struct TIsoCase {
    const char* Name;
    const char16_t* Text;
    std::optional<TDateTime> Utc;
};

class DateTimeISO8601 : public ::testing::TestWithParam<TIsoCase> {};

TEST_P(DateTimeISO8601, ReadsToUniversalTime) {
    const TIsoCase& c = GetParam();
    TDateTime v = -1e9;
    // ASSERT stops the row when acceptance itself is wrong, before comparing values.
    ASSERT_EQ(TryISO8601ToDate(c.Text, v), c.Utc.has_value()) << StringToUtf8(c.Text);
    if (c.Utc) {
        // A tolerance of 1e-9 days, under a tenth of a millisecond, allows for offsets giving
        // fractions that are not exact in binary.
        EXPECT_NEAR(v, *c.Utc, 1e-9) << StringToUtf8(c.Text);
    } else {
        EXPECT_EQ(ConvertErrorOf([&] { ISO8601ToDate(c.Text); }),
                  u"'" + String(c.Text) + u"' is not a valid date and time");
    }
}

// An offset is subtracted to reach universal time: 13:05 at +02:00 is 11:05, at -05:30 it is
// 18:35. In the last accepted row, 01:00 at +02:00 on day zero is 23:00 on day -1, written -1 -
// 23/24 because the fraction counts forward from day -1's start.
const TIsoCase kIsoCases[] = {
    {"WithoutZone", u"2023-04-11T13:05:09", kIsoBase},
    {"Utc", u"2023-04-11T13:05:09Z", kIsoBase},
    {"PlusTwoHours", u"2023-04-11T13:05:09+02:00", EncodeDateTime(2023, 4, 11, 11, 5, 9, 0)},
    {"MinusFiveAndAHalfHours", u"2023-04-11T13:05:09-05:30", EncodeDateTime(2023, 4, 11, 18, 35, 9, 0)},
    {"OffsetWithoutColon", u"2023-04-11T13:05:09+0200", EncodeDateTime(2023, 4, 11, 11, 5, 9, 0)},
    {"OffsetInHours", u"2023-04-11T13:05:09+02", EncodeDateTime(2023, 4, 11, 11, 5, 9, 0)},
    {"HalfSecond", u"2023-04-11T13:05:09.5Z", EncodeDateTime(2023, 4, 11, 13, 5, 9, 500)},
    {"Milliseconds", u"2023-04-11T13:05:09.250", EncodeDateTime(2023, 4, 11, 13, 5, 9, 250)},
    {"RoundedUpToTheNextSecond", u"2023-04-11T13:05:09.9996Z", EncodeDateTime(2023, 4, 11, 13, 5, 10, 0)},
    {"BlankAndNoSeconds", u"2023-04-11 13:05", EncodeDateTime(2023, 4, 11, 13, 5, 0, 0)},
    {"DateOnly", u"2023-04-11", 45027},
    {"OffsetCrossesMidnight", u"2023-04-11T23:30:00-01:00", EncodeDateTime(2023, 4, 12, 0, 30, 0, 0)},
    {"NegativeDate", u"1899-12-29T06:00:00Z", -1.25},
    {"NegativeDateWithOffset", u"1899-12-30T01:00:00+02:00", -1 - 23.0 / 24},
    {"UnpaddedMonth", u"2023-4-11", std::nullopt},
    {"Hour25", u"2023-04-11T25:00:00", std::nullopt},
    {"February30", u"2023-02-30", std::nullopt},
    {"OneDigitOffset", u"2023-04-11T13:05:09+2", std::nullopt},
    {"TrailingLetter", u"2023-04-11T13:05:09+02:00x", std::nullopt},
    {"PointWithoutDigits", u"2023-04-11T13:05:09.Z", std::nullopt},
    {"HourOnly", u"2023-04-11T13", std::nullopt},
    {"Garbage", u"garbage", std::nullopt},
    {"Empty", u"", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Rows, DateTimeISO8601, ::testing::ValuesIn(kIsoCases), test::RowName());

TEST(DateTime, ISO8601RoundTrips) {
    // By default the writer gives universal time with milliseconds and a Z suffix.
    EXPECT_EQ(DateToISO8601(EncodeDateTime(2023, 4, 11, 13, 5, 9, 7)), u"2023-04-11T13:05:09.007Z");
    // The extremes, the first millisecond of year 1 and the last of 9999, and a negative value
    // must read back exactly.
    for (TDateTime v :
         {kIsoBase, -1.25, EncodeDateTime(1, 1, 1, 0, 0, 0, 1), EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)})
        EXPECT_EQ(ISO8601ToDate(DateToISO8601(v)), v);
}

/// Sets the process time zone for one test and restores it afterwards.
class LocalTimeZone : public ::testing::Test {
protected:
    // Remembers any existing TZ so TearDown can restore it; an empty FSaved means TZ was unset.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            FSaved = tz;
        // Central European rules written out, so no time-zone database is needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // tzset makes the C library pick up the new TZ; without it the old zone could stay in
        // effect.
        tzset();
    }
    void TearDown() override {
        if (FSaved)
            setenv("TZ", FSaved->c_str(), 1);
        else
            unsetenv("TZ");
        // Reloads the zone after restoring so later tests see the original setting.
        tzset();
    }

private:
    std::optional<std::string> FSaved;
};

struct TLocalTimeCase {
    const char* Name;
    int Y, M, D, H, N; // local time
    // Picks the daylight reading for a local time that occurs twice.
    bool ForceDaylight;
    int UY, UM, UD, UH, UN; // universal time
    // False for a local time in the spring gap, which has no single universal counterpart.
    bool RoundTrip;         // whether ToLocalTime gives the same local time back
};

class LocalTimeZoneConversion : public LocalTimeZone, public ::testing::WithParamInterface<TLocalTimeCase> {};

TEST_P(LocalTimeZoneConversion, LocalAndUniversalTime) {
    const TLocalTimeCase& c = GetParam();
    const TDateTime local = EncodeDateTime(c.Y, c.M, c.D, c.H, c.N, 0, 0);
    const TDateTime utc = EncodeDateTime(c.UY, c.UM, c.UD, c.UH, c.UN, 0, 0);
    // Under the rule set in SetUp, winter is UTC+1 and summer UTC+2.
    EXPECT_NEAR(ToUniversalTime(local, c.ForceDaylight), utc, 1e-9);
    if (c.RoundTrip) {
        EXPECT_NEAR(ToLocalTime(utc), local, 1e-9);
    }
}

// The rule switches on the last Sundays of March and October, so 26 March and 29 October 2023 hold
// the gap and the repeated hour.
const TLocalTimeCase kLocalTimes[] = {
    {"Summer", 2023, 7, 1, 12, 0, false, 2023, 7, 1, 10, 0, true},
    {"Winter", 2023, 1, 1, 12, 0, false, 2023, 1, 1, 11, 0, true},
    {"DayBefore", 2023, 1, 1, 0, 30, false, 2022, 12, 31, 23, 30, true},
    // 02:30 on 29 October happens twice: daylight time first, then standard time.
    {"TwiceTakenAsDaylight", 2023, 10, 29, 2, 30, true, 2023, 10, 29, 0, 30, true},
    {"TwiceTakenAsStandard", 2023, 10, 29, 2, 30, false, 2023, 10, 29, 1, 30, true},
    // 02:30 on 26 March never happens: it takes the offset before the change (03:30 back).
    {"NeverHappens", 2023, 3, 26, 2, 30, false, 2023, 3, 26, 1, 30, false},
    {"BeforeDayZero", 1899, 12, 29, 6, 0, false, 1899, 12, 29, 5, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Times, LocalTimeZoneConversion, ::testing::ValuesIn(kLocalTimes), test::RowName());

TEST_F(LocalTimeZone, AGapLocalTimeAndTheIsoForms) {
    // 01:30 universal on the switch day falls after the change, so it reads as 03:30 local, not
    // inside the gap.
    EXPECT_NEAR(ToLocalTime(EncodeDateTime(2023, 3, 26, 1, 30, 0, 0)), EncodeDateTime(2023, 3, 26, 3, 30, 0, 0), 1e-9);
    // Passing false to DateToISO8601 writes local time with its offset instead of Z, and passing
    // it to ISO8601ToDate returns local time.
    EXPECT_EQ(DateToISO8601(EncodeDateTime(2023, 7, 1, 12, 0, 0, 0), false), u"2023-07-01T12:00:00.000+02:00");
    EXPECT_NEAR(ISO8601ToDate(u"2023-07-01T10:00:00Z", false), EncodeDateTime(2023, 7, 1, 12, 0, 0, 0), 1e-9);
    // GetUtcOffsetMinutes gives local minus universal minutes, 60 in winter here.
    EXPECT_EQ(GetUtcOffsetMinutes(EncodeDate(2023, 1, 15)), 60);
}

TEST(DateTime, UnixSeconds) {
    EXPECT_EQ(DateTimeToUnix(UnixDateDelta), 0);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2023, 4, 11, 13, 5, 9, 0)), 1681218309);
    EXPECT_EQ(UnixToDateTime(1681218309), EncodeDateTime(2023, 4, 11, 13, 5, 9, 0));
    // -1.25 is 06:00 on day -1, so it is -86400 + 21600 seconds from day zero, which lies 25569
    // days before the Unix epoch.
    EXPECT_EQ(DateTimeToUnix(-1.25), (-1 * 86400 + 6 * 3600) - 25569LL * 86400);
}

} // namespace
} // namespace vgl
