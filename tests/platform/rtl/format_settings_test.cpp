/*
 * Checks that each formatting routine given a TFormatSettings record uses that record's separators
 * and currency settings, and that the process-wide record from FormatSettings() stays unchanged.
 * The first suite runs one lambda per row over a fresh TRecords and compares its text with the
 * row. The second compares each overload given a record from TFormatSettings::Create with its
 * plain form over several dates and values.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// The request mapping's private record: "/" between date parts, ":" in times, "." decimals.
TFormatSettings SlashSettings() {
    TFormatSettings fs = TFormatSettings::Create();
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    fs.DecimalSeparator = u'.';
    return fs;
}

// Comma decimals, dot thousands grouping and "EUR" as currency text; the rows expect the currency
// text after the amount, as in "3,00 EUR".
TFormatSettings CommaSettings() {
    TFormatSettings fs = TFormatSettings::Create();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    fs.CurrencyString = u"EUR";
    fs.CurrencyFormat = 3;
    return fs;
}

// Each routine given a record follows it, not the process's record.
struct TRecords {
    // One fixed moment and both records, rebuilt for each row so no row can alter another's input.
    TDateTime t = EncodeDateTime(2023, 4, 11, 13, 5, 0, 0);
    TFormatSettings slash = SlashSettings();
    TFormatSettings comma = CommaSettings();
};

struct TRecordCase {
    const char* Name;
    // Run is a captureless lambda converted to a function pointer, so the table stays a plain
    // constant array.
    String (*Run)(const TRecords& r);
    const char16_t* Expected;
};

class FormatSettingsRoutines : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(FormatSettingsRoutines, FollowTheRecordTheyAreGiven) {
    EXPECT_EQ(GetParam().Run(TRecords()), GetParam().Expected);
    // A changed copy is the caller's own: the process's record stays as it was.
    EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
    EXPECT_EQ(FormatSettings().DateSeparator, u'.');
}

// In date masks '/' stands for the record's DateSeparator, so one mask gives "23/04/11" with the
// slash record and "23.04.11" with the process record. FormatCurr turns 125000 into "12,50", so
// currency values are held in ten-thousandths.
const TRecordCase kRecordCases[] = {
    {"DateTimeSlashRecord", [](const TRecords& r) { return FormatDateTime(u"yy/mm/dd hh:nn", r.t, r.slash); },
     u"23/04/11 13:05"},
    {"DateTimeProcessRecord", [](const TRecords& r) { return FormatDateTime(u"yy/mm/dd hh:nn", r.t); },
     u"23.04.11 13:05"},
    {"PictureComma", [](const TRecords& r) { return FormatFloat(u"#0.00", 12.5, r.comma); }, u"12,50"},
    {"PicturePoint", [](const TRecords& r) { return FormatFloat(u"#0.00", 12.5, r.slash); }, u"12.50"},
    {"PictureProcess", [](const TRecords&) { return FormatFloat(u"#0.00", 12.5); }, u"12.50"},
    {"ThousandsComma", [](const TRecords& r) { return FormatFloat(u"#,##0.0", 1234567.25, r.comma); }, u"1.234.567,3"},
    {"CurrencyPicture", [](const TRecords& r) { return FormatCurr(u"0.00", 125000, r.comma); }, u"12,50"},
    {"ShortestComma", [](const TRecords& r) { return FloatToStr(0.25, r.comma); }, u"0,25"},
    {"FormatFNM",
     [](const TRecords& r) {
         // %f, %n and %m all use the comma record's decimal separator; %n and %m also group
         // thousands, and %m appends the currency string.
         return Format(u"%.1f|%n|%m", {2.5, 1234.5, 3.0}, r.comma);
     },
     u"2,5|1.234,50|3,00 EUR"},
    {"FormatSDKeep",
     [](const TRecords& r) {
         // %s and %d use no separators, so the record leaves them as they are.
         return Format(u"%s-%d", {u"a", 7}, r.comma);
     },
     u"a-7"},
    {"DateSlash", [](const TRecords& r) { return DateToStr(r.t, r.slash); }, u"11/04/2023"},
    {"DateTimeSlash", [](const TRecords& r) { return DateTimeToStr(r.t, r.slash); }, u"11/04/2023 13:05:00"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FormatSettingsRoutines, ::testing::ValuesIn(kRecordCases), test::RowName());

TEST(FormatSettings, EveryOverloadMatchesItsPlainFormOnTheProcessRecord) {
    const TFormatSettings fs = TFormatSettings::Create();
    // Besides a full date and time, the loop feeds EncodeDate(1899, 12, 30) and raw values,
    // including a negative and a fractional one.
    for (TDateTime t : {EncodeDateTime(2023, 4, 11, 13, 5, 7, 89), EncodeDate(1899, 12, 30), -1.25, 45000.5}) {
        EXPECT_EQ(FormatDateTime(u"c dddd mmmm yyyy am/pm zzz", t, fs),
                  FormatDateTime(u"c dddd mmmm yyyy am/pm zzz", t));
        EXPECT_EQ(DateToStr(t, fs), DateToStr(t));
        EXPECT_EQ(TimeToStr(t, fs), TimeToStr(t));
        EXPECT_EQ(DateTimeToStr(t, fs), DateTimeToStr(t));
    }
    // Covers zero, -1.005, and large and tiny magnitudes; the three-section picture picks its
    // positive, negative or "zero" text by the value's sign.
    for (long double v : {0.0L, -1.005L, 12.5L, 1234567.891L, 1e20L, -3e-7L}) {
        EXPECT_EQ(FloatToStr(v, fs), FloatToStr(v));
        EXPECT_EQ(FormatFloat(u"#,##0.00;(#,##0.00);zero", v, fs), FormatFloat(u"#,##0.00;(#,##0.00);zero", v));
        EXPECT_EQ(FloatToStrF(v, ffCurrency, 15, 2, fs), FloatToStrF(v, ffCurrency, 15, 2));
        EXPECT_EQ(Format(u"%g %e %.3f %n %m", {v, v, v, v, v}, fs), Format(u"%g %e %.3f %n %m", {v, v, v, v, v}));
    }
    // The value is in the same ten-thousandths form, so the four decimals use the full scale.
    EXPECT_EQ(FormatCurr(u"0.0000", -123456789, fs), FormatCurr(u"0.0000", -123456789));
}

} // namespace
} // namespace vgl
