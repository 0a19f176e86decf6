/*
 * Tests the ISO 8601 date-time helpers: parsing with and without a zone offset, converting to UTC,
 * writing ISO text whatever the locale, and converting between local time and UTC.
 * ParseISO8601DateTime returns the time as written and reports the offset in minutes through its
 * out parameter, or NoTimeZoneOffset when the text has no zone part. ISO8601ToUtcDateTime applies
 * that offset to give UTC. Values are TDateTime day counts, compared within 1e-9 of a day, well
 * under one millisecond.
 */
#include "remoting/core/ro_datetime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Short alias for the offset expected when the text has no zone part.
constexpr std::int32_t None = NoTimeZoneOffset;

// Builds a TDateTime from calendar fields, so the rows stay readable.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// One row: text to parse, the value as written, the offset in minutes it reports, and the UTC
// value.
struct TParseCase {
    const char* Name;
    const char16_t* text;
    TDateTime value;
    std::int32_t offset;
    TDateTime utc;
};

class RODateTimeParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(RODateTimeParse, EveryFormAndZone) {
    const TParseCase& c = GetParam();
    std::int32_t offset = 0;
    // The offset starts at 0, so each row shows the value the parser itself reports.
    EXPECT_NEAR(ParseISO8601DateTime(c.text, offset), c.value, 1e-9);
    EXPECT_EQ(offset, c.offset);
    EXPECT_NEAR(ISO8601ToUtcDateTime(c.text), c.utc, 1e-9);
}

// Worked rows: +02:00 is 120 minutes, so UTC is 13:05 minus 2 h, 11:05; -05:30 is -330, so UTC is
// 18:35; +14:00 moves back across midnight to the 10th at 23:05; empty text gives 0 with no zone.
// Before day zero, 1899-12-29 06:00 is day -1 with a quarter day, -1.25, and +08:00 gives
// 1899-12-28 22:00.
const TParseCase kParseCases[] = {
    {"Empty", u"", 0, None, 0},
    {"NoZone", u"2023-04-11T13:05:09", At(2023, 4, 11, 13, 5, 9, 0), None, At(2023, 4, 11, 13, 5, 9, 0)},
    {"Utc", u"2023-04-11T13:05:09Z", At(2023, 4, 11, 13, 5, 9, 0), 0, At(2023, 4, 11, 13, 5, 9, 0)},
    {"UtcInSmallLetter", u"2023-04-11T13:05:09z", At(2023, 4, 11, 13, 5, 9, 0), 0, At(2023, 4, 11, 13, 5, 9, 0)},
    {"PlusTwoHours", u"2023-04-11T13:05:09+02:00", At(2023, 4, 11, 13, 5, 9, 0), 120, At(2023, 4, 11, 11, 5, 9, 0)},
    {"MinusFiveAndAHalfHours", u"2023-04-11T13:05:09-05:30", At(2023, 4, 11, 13, 5, 9, 0), -330,
     At(2023, 4, 11, 18, 35, 9, 0)},
    {"HoursOnly", u"2023-04-11T13:05:09+02", At(2023, 4, 11, 13, 5, 9, 0), 120, At(2023, 4, 11, 11, 5, 9, 0)},
    // Hours and minutes without a colon.
    {"PlusHoursAndMinutesWithoutColon", u"2023-04-11T13:05:09+0200", At(2023, 4, 11, 13, 5, 9, 0), 120,
     At(2023, 4, 11, 11, 5, 9, 0)},
    {"MinusHoursAndMinutesWithoutColon", u"2023-04-11T13:05:09-0130", At(2023, 4, 11, 13, 5, 9, 0), -90,
     At(2023, 4, 11, 14, 35, 9, 0)},
    {"PlusFourteenHours", u"2023-04-11T13:05:09+14:00", At(2023, 4, 11, 13, 5, 9, 0), 840,
     At(2023, 4, 10, 23, 5, 9, 0)},
    {"FractionUtc", u"2023-04-11T13:05:09.5Z", At(2023, 4, 11, 13, 5, 9, 500), 0, At(2023, 4, 11, 13, 5, 9, 500)},
    {"FractionNoZone", u"2023-04-11T13:05:09.250", At(2023, 4, 11, 13, 5, 9, 250), None,
     At(2023, 4, 11, 13, 5, 9, 250)},
    {"FractionMinusOneHour", u"2023-04-11T13:05:09.250-01:00", At(2023, 4, 11, 13, 5, 9, 250), -60,
     At(2023, 4, 11, 14, 5, 9, 250)},
    // The separator between date and time is not looked at.
    {"BlankSeparator", u"2023-04-11 13:05:09", At(2023, 4, 11, 13, 5, 9, 0), None, At(2023, 4, 11, 13, 5, 9, 0)},
    // A zone part that begins with another character names no zone.
    {"OtherZoneCharacter", u"2023-04-11T13:05:09X", At(2023, 4, 11, 13, 5, 9, 0), None, At(2023, 4, 11, 13, 5, 9, 0)},
    {"TimeOnly", u"13:05:09", EncodeTime(13, 5, 9, 0), None, EncodeTime(13, 5, 9, 0)},
    {"TimeOnlyUtc", u"13:05:09Z", EncodeTime(13, 5, 9, 0), 0, EncodeTime(13, 5, 9, 0)},
    {"DateOnly", u"2023-04-11", EncodeDate(2023, 4, 11), None, EncodeDate(2023, 4, 11)},
    {"DateOnlyPlusOneHour", u"2023-04-11+01:00", EncodeDate(2023, 4, 11), 60, At(2023, 4, 10, 23, 0, 0, 0)},
    // Before 1899-12-30 the time of day is subtracted from the day number.
    {"BeforeDayZero", u"1899-12-29T06:00:00", -1.25, None, -1.25},
    {"BeforeDayZeroPlusEightHours", u"1899-12-29T06:00:00+08:00", -1.25, 480, At(1899, 12, 28, 22, 0, 0, 0)},
    {"DayZeroPlusTwoHours", u"1899-12-30T01:00:00+02:00", EncodeTime(1, 0, 0, 0), 120, At(1899, 12, 29, 23, 0, 0, 0)},
};
INSTANTIATE_TEST_SUITE_P(Rows, RODateTimeParse, ::testing::ValuesIn(kParseCases), test::RowName());

struct TBadTextCase {
    const char* Name;
    const char16_t* text;
};

class RODateTimeRefuses : public ::testing::TestWithParam<TBadTextCase> {};

TEST_P(RODateTimeRefuses, BadNumbersAndOffsets) {
    std::int32_t offset = 0;
    EXPECT_THROW(ParseISO8601DateTime(GetParam().text, offset), EConvertError);
}

// Offsets are accepted up to exactly 14:00 either way (840 parses), so +15, +1500 and -14:01 fail;
// minutes of 60 or more fail; month 13, hour 24, letters, a missing seconds field and a bare sign
// are all refused.
const TBadTextCase kBadTextCases[] = {
    {"PlusTwoHoursSixtyMinutes", u"2023-04-11T13:05:09+0260"},
    {"MinutesOverSixty", u"2023-04-11T13:05:09+02:75"},
    {"PlusFifteenHours", u"2023-04-11T13:05:09+15"},
    {"MinusFourteenHoursOneMinute", u"2023-04-11T13:05:09-14:01"},
    {"PlusFifteenHoursWithoutColon", u"2023-04-11T13:05:09+1500"},
    {"SignWithoutHours", u"2023-04-11T13:05:09+"},
    {"MonthThirteen", u"2023-13-11T13:05:09"},
    {"HourTwentyFour", u"2023-04-11T24:05:09"},
    {"LetterInYear", u"20x3-04-11T13:05:09"},
    {"SignInHour", u"2023-04-11T+1:05:09"},
    {"NoSeconds", u"13:05"},
    {"LetterInZoneMinutes", u"2023-04-11T13:05:09+02:0x"},
    // Hours whose minutes overflow 32 bits: 71582789 × 60 wraps to 44.
    {"OverflowingHours", u"2023-04-11T13:05:09+71582789"},
    {"OverflowingHoursWithMinutes", u"2023-04-11T13:05:09-71582789:00"},
    {"Garbled", u"2023-04-04-01T13205-80065841"},
    {"HugeHoursWithMinutes", u"2023-04-11T13:05:09+999999999:59"},
};
INSTANTIATE_TEST_SUITE_P(Rows, RODateTimeRefuses, ::testing::ValuesIn(kBadTextCases), test::RowName());

TEST(RODateTimeTest, FormatsWithoutTheLocalesSeparators) {
    // The helper switches to a locale that uses a decimal comma; only when it reports the C locale
    // active is the comma checked.
    test::DecimalCommaLocale locale("vgl_ro_datetime_locale");
    if (locale.CActive()) {
        EXPECT_EQ(*std::localeconv()->decimal_point, ',');
    }
    // Whole seconds get no fraction, milliseconds are written as three digits (.250, .007), and
    // the year is padded to four digits (0001).
    EXPECT_EQ(DateTimeToISO8601(At(2023, 4, 11, 13, 5, 9, 0)), u"2023-04-11T13:05:09");
    EXPECT_EQ(DateTimeToISO8601(At(2023, 4, 11, 13, 5, 9, 250)), u"2023-04-11T13:05:09.250");
    EXPECT_EQ(DateTimeToISO8601(At(1, 1, 1, 0, 0, 0, 7)), u"0001-01-01T00:00:00.007");
    std::int32_t offset = 0;
    EXPECT_NEAR(ParseISO8601DateTime(u"2023-04-11T13:05:09.250", offset), At(2023, 4, 11, 13, 5, 9, 250), 1e-9);
    // Written text reads back to the same value.
    const TDateTime value = At(2024, 2, 29, 23, 59, 58, 999);
    // A leap day at 23:59:58.999 is written and read back without a zone, so it returns unchanged.
    EXPECT_NEAR(ISO8601ToUtcDateTime(DateTimeToISO8601(value)), value, 1e-9);
}

TEST(RODateTimeTest, LocalAndUtcConvertBothWays) {
    // Central European time as a POSIX rule, so no zone database is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const TDateTime summer = At(2023, 7, 1, 13, 0, 0, 0);
    // July falls in CEST (UTC+2), so 13:00 local is 11:00 UTC; January falls in CET (UTC+1), so
    // 11:00 UTC is 12:00 local.
    EXPECT_NEAR(LocalToUtcDateTime(summer), At(2023, 7, 1, 11, 0, 0, 0), 1e-9);
    EXPECT_NEAR(UtcToLocalDateTime(At(2023, 1, 1, 11, 0, 0, 0)), At(2023, 1, 1, 12, 0, 0, 0), 1e-9);
    // TZ is cleared again so that later tests see the default zone.
    unsetenv("TZ");
    tzset();
    // Both UTC clocks must agree within one second, given in days as 1/SecsPerDay.
    EXPECT_LT(std::abs(UtcNow() - NowUTC()), 1.0 / SecsPerDay);
}

} // namespace
} // namespace vgl
