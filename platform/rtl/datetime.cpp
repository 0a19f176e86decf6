/*
 * Converts between TDateTime values (days since 1899-12-30, with the time of day as a fraction)
 * and calendar fields, Unix seconds, local and UTC time, and text. Most operations turn a value
 * into a TStamp (a day number plus the milliseconds of that day) through ToStamp, do
 * whole-millisecond arithmetic, and return through FromStamp or FromLinear. Rounding, the range
 * check and the negative-date rule therefore sit in one place. Local time comes from the host's
 * tzset and localtime_r under one mutex. TDateFormatter writes values by format strings and
 * TScanner reads dates and times back.
 */
#include "platform/rtl/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

constexpr std::int64_t MsPerDay = 86400000;
/// Day numbers of 0001-01-01 and 9999-12-31.
constexpr std::int64_t MinDay = -693593;
constexpr std::int64_t MaxDay = 2958465;

/// The one lock around every use of the host's time-zone data (tzset/localtime_r read shared
/// state that a concurrent TZ change would tear).
std::mutex& TimeZoneLock() {
    // A function-local static, so the mutex is built once, thread-safely, on first use from any
    // caller.
    static std::mutex lock;
    return lock;
}

// Division rounding toward minus infinity where / truncates toward zero: FloorDiv(-1, 400) is -1
// and FloorDiv(-7, 2) is -4, while FloorDiv(7, 2) stays 3. The day and millisecond arithmetic
// needs this for values before the epochs.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

/// Days since 1899-12-30 of a proleptic Gregorian date (no range check).
std::int64_t DayNumber(int year, int month, int day) {
    // Counts years from March so that a leap day ends its year: January and February belong to the
    // year before. mp runs from 0 (March) to 11 (February), and (153 * mp + 2) / 5 gives the days
    // before that month. A 400-year era holds 146097 days, and 719468 moves the count from
    // 0000-03-01 to 1970-01-01. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = FloorDiv(y, 400);
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t daysFrom1970 = era * 146097 + doe - 719468;
    return daysFrom1970 + static_cast<std::int64_t>(UnixDateDelta);
}

void CivilFromDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) {
    // Inverse of DayNumber. It shifts to days since 0000-03-01 and splits off whole 400-year eras.
    // The three divisions in yoe remove the leap days so that dividing by 365 gives the year
    // within the era. A March-based month of 10 or 11 is January or February of the next year.
    std::int64_t z = dayNumber - static_cast<std::int64_t>(UnixDateDelta) + 719468;
    std::int64_t era = FloorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

/// A value as a calendar day number and the milliseconds of that day (the negative-date rule
/// undone, the time rounded to the millisecond). nullopt for NaN or a value out of range.
struct TStamp {
    // MinDay..MaxDay when made by ToStamp.
    std::int64_t Day;
    // 0..MsPerDay-1, counted forward from midnight even on negative days.
    std::int64_t Ms;
    // Milliseconds on one straight scale from 1899-12-30 00:00: day -1 at 06:00 is -64800000.
    std::int64_t Linear() const { return Day * MsPerDay + Ms; }
};

std::optional<TStamp> ToStamp(TDateTime value) {
    if (!std::isfinite(value) || value < static_cast<double>(MinDay) - 1 || value >= static_cast<double>(MaxDay + 1))
        return std::nullopt;
    double dayPart = std::trunc(value);
    // A negative value keeps its day in the integer part: -1.25 truncates to day -1, and the
    // magnitude of its fraction, 0.25, is 06:00 on that day. The fraction is rounded to the
    // nearest millisecond.
    TStamp s{static_cast<std::int64_t>(dayPart),
             static_cast<std::int64_t>(std::nearbyint(std::fabs(value - dayPart) * static_cast<double>(MsPerDay)))};
    if (s.Ms >= MsPerDay) {
        // 23:59:59.9995 and later round into the next calendar day.
        ++s.Day;
        s.Ms -= MsPerDay;
    }
    // Checked again after truncation and the carry. Exactly MinDay - 1 truncates to a day before
    // MinDay, and values just under MaxDay + 1 can carry into MaxDay + 1.
    if (s.Day < MinDay || s.Day > MaxDay)
        return std::nullopt;
    return s;
}

TStamp StampOrRaise(TDateTime value) {
    auto s = ToStamp(value);
    if (!s)
        throw EConvertError(u"'%s' is not a valid date", {FloatToStr(value)});
    return *s;
}

/// A calendar day and time of day back to a value by the negative-date rule.
TDateTime FromStamp(std::int64_t day, std::int64_t ms) {
    // Inverse of ToStamp: day -1 with 21600000 ms (06:00) gives -1.25, not -0.75.
    double t = static_cast<double>(ms) / static_cast<double>(MsPerDay);
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

TDateTime FromLinear(std::int64_t linearMs) {
    // Floor division keeps the milliseconds non-negative: -64800000 is day -1 with 21600000 ms,
    // which FromStamp turns into -1.25.
    std::int64_t day = FloorDiv(linearMs, MsPerDay);
    return FromStamp(day, linearMs - day * MsPerDay);
}

std::int64_t LinearOrRaise(TDateTime value) {
    return StampOrRaise(value).Linear();
}

// The linear millisecond of 1970-01-01 00:00, used for Unix-time conversions.
constexpr std::int64_t UnixEpochMs = static_cast<std::int64_t>(UnixDateDelta) * MsPerDay;

/// Takes up a change of the time zone; under the time-zone lock. With TZ set, tzset compares it
/// with the value it saw last and is done; without TZ it asks the system for the state of the
/// host's zone file every time, a system call for each local time (a label reads the clock a
/// dozen times). A change of that file is therefore taken up within a second, a change of TZ at
/// once.
void TakeUpTimeZone() {
    // Read and written only under the time-zone lock; LocalTm is the only caller, and the function
    // has internal linkage.
    static bool lastUnset = false;
    // Starts at the steady clock's epoch and lastUnset starts false, so the first call always runs
    // tzset.
    static std::chrono::steady_clock::time_point nextFileCheck;
    const bool unset = std::getenv("TZ") == nullptr;
    const auto now = std::chrono::steady_clock::now();
    // Skips tzset only when TZ was unset both now and at the last call and the second has not
    // passed. Setting or clearing TZ is seen at the next call.
    if (unset && lastUnset && now < nextFileCheck)
        return;
    tzset();
    lastUnset = unset;
    nextFileCheck = now + std::chrono::seconds(1);
}

/// Local broken-down time of a UTC instant, under the time-zone lock.
std::tm LocalTm(std::time_t t) {
    // One lock spans tzset and localtime_r so no zone change can come between them.
    std::lock_guard<std::mutex> guard(TimeZoneLock());
    TakeUpTimeZone();
    std::tm tm{};
    // A failure of localtime_r for this instant surfaces as EConvertError.
    if (!localtime_r(&t, &tm))
        throw EConvertError(u"Time outside the range of the host's clock");
    return tm;
}

TDateTime FromTm(const std::tm& tm, int ms) {
    // tm_year counts from 1900 and tm_mon from 0. FromStamp applies the negative-date rule to
    // local times before 1899-12-30.
    std::int64_t day = DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return FromStamp(day, ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL + ms);
}

// ---- Text helpers ------------------------------------------------------------------------------

void AppendNumber(String& out, std::int64_t v, int digits) {
    // Pads with leading zeros up to `digits` and keeps longer numbers whole: 7 with 3 digits is
    // "007", and 12345 with 2 stays "12345".
    String s = IntToStr(v);
    if (static_cast<int>(s.size()) < digits)
        out.append(digits - s.size(), u'0');
    out += s;
}

bool StartsWithNoCase(StringView s, std::size_t pos, StringView what) {
    // Compares `what` with s at pos, ignoring case, and is false when fewer characters remain. pos
    // must be at most s.size().
    return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
}

// Writes one value by a format string into FOut. The value is decoded only when a specifier, an
// "a" included, first needs it, so an out-of-range value raises only then.
class TDateFormatter {
public:
    TDateFormatter(TDateTime value, const TFormatSettings& settings) : FValue(value), FSettings(settings) {}

    void Append(StringView format, int depth) {
        const TFormatSettings& fs = FSettings;
        // The last letter seen. An "m" right after an "h", with only non-letters between as in
        // "hh:mm", means minutes and is handled as "N". Any letter resets it, specifier or not, so
        // in "h x m" the m is a month.
        Char lastToken = 0;
        std::size_t i = 0;
        while (i < format.size()) {
            Char starter = format[i];
            Char token = AsciiUpperChar(starter);
            if (token >= u'A' && token <= u'Z') {
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            // Consumes the run of one letter, case ignored, and returns its length: "YYyy" is one
            // run of 4.
            auto count = [&]() {
                std::size_t n = 1;
                while (i + n < format.size() && AsciiUpperChar(format[i + n]) == AsciiUpperChar(starter))
                    ++n;
                i += n;
                return static_cast<int>(n);
            };
            switch (token) {
            case u'Y': {
                int n = count();
                Decode();
                // One or two "y" give the year modulo 100 in two digits; three or more give four
                // digits.
                if (n <= 2)
                    AppendNumber(FOut, FYear % 100, 2);
                else
                    AppendNumber(FOut, FYear, 4);
                break;
            }
            case u'M': {
                int n = count();
                Decode();
                // m and mm give the number padded to 1 or 2 digits, mmm the short name, and four
                // or more the long name. FMonth is 1..12 after Decode.
                if (n <= 2)
                    AppendNumber(FOut, FMonth, n);
                else
                    FOut += n == 3 ? fs.ShortMonthNames[FMonth - 1] : fs.LongMonthNames[FMonth - 1];
                break;
            }
            case u'D': {
                int n = count();
                Decode();
                // d and dd give the number, ddd and dddd the day names indexed by DayOfWeek (1 is
                // Sunday), ddddd the short date format, and six or more the long date format.
                if (n <= 2)
                    AppendNumber(FOut, FDay, n);
                else if (n == 3)
                    FOut += fs.ShortDayNames[DayOfWeek(FValue) - 1];
                else if (n == 4)
                    FOut += fs.LongDayNames[DayOfWeek(FValue) - 1];
                else
                    Nested(n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, depth);
                break;
            }
            case u'H': {
                int n = count();
                Decode();
                int hour = FHour;
                // `i` already points past the h run, so the search for a marker starts after it.
                // On the 12-hour clock, 0 and 12 both show as 12.
                if (UsesTwelveHourClock(format, i)) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                AppendNumber(FOut, hour, n == 1 ? 1 : 2);
                break;
            }
            case u'N': {
                int n = count();
                Decode();
                AppendNumber(FOut, FMin, n == 1 ? 1 : 2);
                break;
            }
            case u'S': {
                int n = count();
                Decode();
                AppendNumber(FOut, FSec, n == 1 ? 1 : 2);
                break;
            }
            case u'Z': {
                int n = count();
                Decode();
                // A single z gives the milliseconds unpadded; zz and longer give three digits.
                AppendNumber(FOut, FMsec, n == 1 ? 1 : 3);
                break;
            }
            case u'T': {
                int n = count();
                // t nests the short time format and tt or longer the long one; decoding happens
                // inside the nested pass.
                Nested(n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth);
                break;
            }
            case u'C': {
                count();
                Decode();
                Nested(fs.ShortDateFormat, depth);
                // c shows the short date and adds the long time only when the time of day is not
                // exactly midnight.
                if (FHour || FMin || FSec || FMsec) {
                    FOut += u' ';
                    Nested(fs.LongTimeFormat, depth);
                }
                break;
            }
            case u'A': {
                Decode();
                bool pm = FHour >= 12;
                // am/pm and a/p copy the format's own letters, so the case follows the format:
                // "AM/PM" yields "PM" and "am/pm" yields "pm". ampm uses the settings' strings. An
                // "a" that starts none of these is copied as it stands, one character.
                if (StartsWithNoCase(format, i, u"am/pm")) {
                    FOut += format.substr(i + (pm ? 3 : 0), 2);
                    i += 5;
                } else if (StartsWithNoCase(format, i, u"a/p")) {
                    FOut += format[i + (pm ? 2 : 0)];
                    i += 3;
                } else if (StartsWithNoCase(format, i, u"ampm")) {
                    FOut += pm ? fs.TimePMString : fs.TimeAMString;
                    i += 4;
                } else {
                    FOut += starter;
                    ++i;
                }
                break;
            }
            case u'/':
                FOut += fs.DateSeparator;
                ++i;
                break;
            case u':':
                FOut += fs.TimeSeparator;
                ++i;
                break;
            case u'\'':
            case u'"': {
                // Text between matching quotes is copied literally, specifiers and separators
                // included. An unclosed quote takes the rest of the format.
                std::size_t end = format.find(starter, i + 1);
                if (end == StringView::npos)
                    end = format.size();
                FOut += format.substr(i + 1, end - i - 1);
                i = end < format.size() ? end + 1 : end;
                break;
            }
            default:
                // Everything else, unrecognised letters such as "x" included, is copied one
                // character at a time.
                FOut += starter;
                ++i;
            }
        }
    }

    String Result() { return std::move(FOut); }

private:
    // Depth starts at 0, so at most two nested passes run below the top one; a deeper nested
    // format adds nothing.
    void Nested(StringView format, int depth) {
        // The settings' own formats hold no further nesting; the bound only guards against loops.
        if (depth < 2)
            Append(format, depth + 1);
    }

    /// An "h" specifier shows the 12-hour clock when the next "a" after it (outside quotes and
    /// before another "h") starts am/pm, a/p or ampm.
    static bool UsesTwelveHourClock(StringView format, std::size_t from) {
        bool quoted = false;
        for (std::size_t p = from; p < format.size(); ++p) {
            Char c = format[p];
            if (c == u'\'' || c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'h' || c == u'H'))
                return false;
            else if (!quoted && (c == u'a' || c == u'A'))
                return StartsWithNoCase(format, p, u"am/pm") || StartsWithNoCase(format, p, u"a/p") ||
                       StartsWithNoCase(format, p, u"ampm");
        }
        // No am/pm marker follows: 24-hour clock.
        return false;
    }

    // Raises EConvertError through DecodeDate for NaN or out-of-range values. The result is kept
    // for the rest of the format, nested passes included.
    void Decode() {
        if (!FDecoded) {
            DecodeDateTime(FValue, FYear, FMonth, FDay, FHour, FMin, FSec, FMsec);
            FDecoded = true;
        }
    }

    TDateTime FValue;
    // A reference, so the settings must outlive the formatter, as they do within FormatDateTime.
    const TFormatSettings& FSettings;
    bool FDecoded = false;
    int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMsec = 0;
    String FOut;
};

/// A small cursor over text for the date and time readers.
struct TScanner {
    // The text is viewed, not owned.
    StringView S;
    std::size_t Pos = 0;

    void SkipBlanks() {
        while (Pos < S.size() && S[Pos] == u' ')
            ++Pos;
    }
    bool AtEnd() const { return Pos >= S.size(); }
    // Skips blanks, then consumes `c` if it comes next. On failure the blanks stay consumed.
    bool Char_(Char c) {
        SkipBlanks();
        if (Pos < S.size() && S[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    /// Up to `maxDigits` decimal digits; `digits` tells how many were read.
    bool Number(int& value, int& digits, int maxDigits = 9) {
        // Fails when no digit is found or when a digit follows the last one read, so a longer run
        // is rejected, not split: with maxDigits 9, "1234567890" fails. Nine digits cannot
        // overflow int.
        SkipBlanks();
        value = 0;
        digits = 0;
        while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9' && digits < maxDigits) {
            value = value * 10 + (S[Pos] - u'0');
            ++digits;
            ++Pos;
        }
        return digits > 0 && !(Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9');
    }
};

// Reads day, separator, month, then optionally a separator and year, always in that order whatever
// ShortDateFormat says. Blanks may come before each part.
bool ScanDate(TScanner& sc, TDateTime& value) {
    const Char sep = FormatSettings().DateSeparator;
    int day, month, year, len, yearLen = 0;
    if (!sc.Number(day, len) || !sc.Char_(sep) || !sc.Number(month, len))
        return false;
    // Restored when no year follows, so a trailing separator or non-number is left for the caller
    // to reject.
    std::size_t save = sc.Pos;
    if (sc.Char_(sep) && sc.Number(year, yearLen)) {
        if (yearLen <= 2) {
            // Two-digit years fall within 50 years before or after the current year.
            int current, m, d;
            DecodeDate(Now(), current, m, d);
            int windowStart = current - 50;
            // Example with a current year of 2040: windowStart is 1990, year 30 becomes 1930,
            // which is below the window, so it becomes 2030; year 95 becomes 1995.
            year += windowStart / 100 * 100;
            if (year < windowStart)
                year += 100;
        }
    } else {
        sc.Pos = save;
        // Takes the current year; today's month and day land in len and are dropped.
        DecodeDate(Now(), year, len, len);
    }
    return TryEncodeDate(year, month, day, value);
}

bool ScanTime(TScanner& sc, TDateTime& value) {
    // Reads the hour, then optional minutes, seconds and milliseconds after the time and decimal
    // separators, then an optional AM or PM marker. A bare hour counts only with a marker, so "3
    // pm" reads but "15" does not.
    int hour, min = 0, sec = 0, msec = 0, len;
    if (!sc.Number(hour, len))
        return false;
    bool hasMinutes = false;
    if (sc.Char_(FormatSettings().TimeSeparator)) {
        if (!sc.Number(min, len))
            return false;
        hasMinutes = true;
        if (sc.Char_(FormatSettings().TimeSeparator)) {
            if (!sc.Number(sec, len))
                return false;
            // The digits after the decimal separator are a count of milliseconds, so "05" is 5 ms;
            // above 999, TryEncodeTime fails.
            if (sc.Char_(FormatSettings().DecimalSeparator) && !sc.Number(msec, len))
                return false;
        }
    }
    sc.SkipBlanks();
    int ampm = 0; // 1 am, 2 pm
    if (StartsWithNoCase(sc.S, sc.Pos, FormatSettings().TimeAMString) || StartsWithNoCase(sc.S, sc.Pos, u"AM")) {
        ampm = 1;
        sc.Pos += 2;
    } else if (StartsWithNoCase(sc.S, sc.Pos, FormatSettings().TimePMString) || StartsWithNoCase(sc.S, sc.Pos, u"PM")) {
        ampm = 2;
        sc.Pos += 2;
    }
    if (!hasMinutes && !ampm)
        return false;
    if (ampm) {
        if (hour < 1 || hour > 12)
            return false;
        // 12 am becomes 0, 12 pm stays 12, and 1 pm becomes 13.
        hour = hour % 12 + (ampm == 2 ? 12 : 0);
    }
    return TryEncodeTime(hour, min, sec, msec, value);
}

} // namespace

// ---- Encoding and decoding ---------------------------------------------------------------------

bool IsLeapYear(int year) {
    // Gregorian rule: 1900 is no leap year, 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 0 for a month outside 1..12.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // The day number as a whole value: 1899-12-30 is 0 and 1900-01-01 is 2.
    value = static_cast<double>(DayNumber(year, month, day));
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // A fraction of a day: 12:00 is 0.5 and 06:00 is 0.25.
    value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000LL + msec) / static_cast<double>(MsPerDay);
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    // The negative-date rule: day -1 at 06:00 is -1.25. Day 0 counts as non-negative.
    value = d >= 0 ? d + t : d - t;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v))
        throw EConvertError(u"Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v;
    if (!TryEncodeTime(hour, min, sec, msec, v))
        throw EConvertError(u"Invalid argument to time encode");
    return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    TDateTime d = EncodeDate(year, month, day), t = EncodeTime(hour, min, sec, msec);
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    CivilFromDayNumber(StampOrRaise(value).Day, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    std::int64_t ms = StampOrRaise(value).Ms;
    // Ms is below MsPerDay, so hour stays 0..23.
    msec = static_cast<int>(ms % 1000);
    sec = static_cast<int>(ms / 1000 % 60);
    min = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
    // Day 0 (1899-12-30) was a Saturday.
    std::int64_t d = StampOrRaise(value).Day;
    // The added 7 and the second modulo keep negative days in 0..6. The result runs from 1
    // (Sunday) to 7 (Saturday): day 0 gives 7 and day -1 gives 6.
    return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) {
    // For negative values the day is the integer part: DateOf(-1.25) is -1.
    return static_cast<double>(StampOrRaise(value).Day);
}

TDateTime TimeOf(TDateTime value) {
    // Always a non-negative fraction: TimeOf(-1.25) is 0.25.
    return FromStamp(0, StampOrRaise(value).Ms);
}

TDateTime IncDay(TDateTime value, int days) {
    // Works on the linear scale, so the time of day survives across zero: IncDay(-1.25, 2) is 1.25
    // (day 1, 06:00), while adding 2 to the value would give 0.75 (day 0, 18:00). The sum is not
    // range-checked here; decoding it later raises.
    std::int64_t linear = LinearOrRaise(value) + static_cast<std::int64_t>(days) * MsPerDay;
    return FromLinear(linear);
}

TDateTime IncMonth(TDateTime value, int months) {
    TStamp s = StampOrRaise(value);
    int year, month, day;
    CivilFromDayNumber(s.Day, year, month, day);
    // Counts months from year 0 so FloorDiv carries either way: year 5, month 1, minus one month
    // is total 59, which is year 4, month 12.
    std::int64_t total = static_cast<std::int64_t>(year) * 12 + (month - 1) + months;
    std::int64_t newYear = FloorDiv(total, 12);
    int newMonth = static_cast<int>(total - newYear * 12) + 1;
    if (newYear < 1 || newYear > 9999)
        throw EConvertError(u"Invalid argument to date encode");
    // Clamps to the new month's length: January 31 plus one month is February 28, or 29 in a leap
    // year. The time of day is kept.
    int newDay = std::min(day, DaysInAMonth(static_cast<int>(newYear), newMonth));
    return FromStamp(DayNumber(static_cast<int>(newYear), newMonth, newDay), s.Ms);
}

// ---- Clock and time zone -----------------------------------------------------------------------

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole seconds go through the local zone; the milliseconds are truncated from the nanoseconds
    // and added unchanged.
    return FromTm(LocalTm(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() {
    return DateOf(Now());
}
TDateTime Time() {
    return TimeOf(Now());
}

TDateTime NowUTC() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // No zone lookup: UTC milliseconds since 1970 placed on the linear scale.
    return FromLinear(UnixEpochMs + static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

std::int64_t DateTimeToUnix(TDateTime value) {
    // Floors, so 1969-12-31 23:59:59.5 gives -1, not 0.
    return FloorDiv(LinearOrRaise(value) - UnixEpochMs, 1000);
}

TDateTime UnixToDateTime(std::int64_t seconds) {
    // The calendar's span plus two days, in seconds, which keeps seconds * 1000 far inside int64.
    constexpr std::int64_t limit = (MaxDay - MinDay + 2) * 86400;
    if (seconds < -limit || seconds > limit)
        throw EConvertError(u"'%d' is not a valid date", {seconds});
    return FromLinear(UnixEpochMs + seconds * 1000);
}

int GetUtcOffsetMinutes(TDateTime local, bool forceDaylight) {
    std::int64_t linear = LinearOrRaise(local);
    // The local fields read as if they were UTC, in seconds.
    std::int64_t asIfUtc = FloorDiv(linear - UnixEpochMs, 1000);
    struct TCandidate {
        long Offset;
        bool Daylight;
    };
    // Offsets in force around that time; one of them is the offset at the instant it names.
    auto at = [](std::int64_t t) {
        std::tm tm = LocalTm(static_cast<std::time_t>(t));
        return TCandidate{tm.tm_gmtoff, tm.tm_isdst > 0};
    };
    // Offsets a day on either side. Around a single change, one is the old offset and one the new.
    TCandidate before = at(asIfUtc - 86400), after = at(asIfUtc + 86400);
    std::optional<TCandidate> match;
    for (const TCandidate& c : {before, after}) {
        // A candidate holds when the UTC instant it yields has that same offset. In the repeated
        // hour after clocks go back, both hold; forceDaylight then picks the daylight one,
        // otherwise the standard one.
        TCandidate check = at(asIfUtc - c.Offset);
        if (check.Offset != c.Offset)
            continue; // that offset does not give back this local time
        // The first valid candidate is kept unless the second fits the preference.
        if (!match || (forceDaylight ? check.Daylight : !check.Daylight))
            match = check;
    }
    // A local time skipped when the clocks went forward takes the offset before the change.
    long offset = match ? match->Offset : before.Offset;
    // tm_gmtoff is seconds east of UTC: 3600 gives 60 and 19800 gives 330.
    return static_cast<int>(offset / 60);
}

TDateTime ToUniversalTime(TDateTime local, bool forceDaylight) {
    std::int64_t offset = GetUtcOffsetMinutes(local, forceDaylight);
    // Local time minus the offset: 12:00 at +60 minutes is 11:00 UTC.
    return FromLinear(LinearOrRaise(local) - offset * 60000);
}

TDateTime ToLocalTime(TDateTime utc) {
    std::int64_t linear = LinearOrRaise(utc) - UnixEpochMs;
    // Floored seconds keep the millisecond remainder in 0..999 for instants before 1970.
    std::int64_t seconds = FloorDiv(linear, 1000);
    return FromTm(LocalTm(static_cast<std::time_t>(seconds)), static_cast<int>(linear - seconds * 1000));
}

// ---- Text --------------------------------------------------------------------------------------

String FormatDateTime(StringView format, TDateTime value) {
    // Uses the global FormatSettings().
    return FormatDateTime(format, value, FormatSettings());
}

String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& settings) {
    TDateFormatter f(value, settings);
    f.Append(format, 0);
    return f.Result();
}

String DateToStr(TDateTime value) {
    // ddddd nests ShortDateFormat, tt nests LongTimeFormat, and c gives the date plus the time
    // unless it is midnight.
    return FormatDateTime(u"ddddd", value);
}
String DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(u"ddddd", value, settings);
}
String TimeToStr(TDateTime value) {
    return FormatDateTime(u"tt", value);
}
String TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(u"tt", value, settings);
}
String DateTimeToStr(TDateTime value) {
    return FormatDateTime(u"c", value);
}
String DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(u"c", value, settings);
}

namespace {

// What `scan` reads of `s` when it takes all of it but trailing blanks.
bool ScanWhole(StringView s, TDateTime& value, bool (*scan)(TScanner&, TDateTime&)) {
    // Only trailing blanks may remain, and `value` is written only on success.
    TScanner sc{s};
    TDateTime v;
    if (!scan(sc, v))
        return false;
    sc.SkipBlanks();
    if (!sc.AtEnd())
        return false;
    value = v;
    return true;
}

// The value `tryParse` reads from `s`; EConvertError with `message` when it reads none.
TDateTime Converted(StringView s, bool (*tryParse)(StringView, TDateTime&), const char16_t* message) {
    TDateTime v;
    // `s` fills the message's %s.
    if (!tryParse(s, v))
        throw EConvertError(message, {s});
    return v;
}

} // namespace

bool TryStrToDate(StringView s, TDateTime& value) {
    return ScanWhole(s, value, ScanDate);
}

bool TryStrToTime(StringView s, TDateTime& value) {
    return ScanWhole(s, value, ScanTime);
}

bool TryStrToDateTime(StringView s, TDateTime& value) {
    TScanner sc{s};
    // First a date followed by the end or by a time and the end; t stays 0 for a date alone.
    // Otherwise the whole text is tried as a time alone, which gives day 0.
    TDateTime d, t = 0;
    if (ScanDate(sc, d)) {
        sc.SkipBlanks();
        if (sc.AtEnd() || (ScanTime(sc, t) && (sc.SkipBlanks(), sc.AtEnd()))) {
            // Joins date and time by the negative-date rule.
            value = d >= 0 ? d + t : d - t;
            return true;
        }
    }
    return TryStrToTime(s, value);
}

TDateTime StrToDate(StringView s) {
    return Converted(s, TryStrToDate, u"'%s' is not a valid date");
}

TDateTime StrToTime(StringView s) {
    return Converted(s, TryStrToTime, u"'%s' is not a valid time");
}

TDateTime StrToDateTime(StringView s) {
    return Converted(s, TryStrToDateTime, u"'%s' is not a valid date and time");
}

String DateToISO8601(TDateTime value, bool inputIsUTC) {
    // Quoting keeps the settings' DateSeparator and TimeSeparator from replacing the separators,
    // and keeps T from being read as the time format.
    String text = FormatDateTime(u"yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz", value);
    // A zero offset is written as Z whether the value is local or not; -330 minutes gives
    // "-05:30".
    int offset = inputIsUTC ? 0 : GetUtcOffsetMinutes(value);
    if (offset == 0)
        return text + u"Z";
    text += offset < 0 ? u'-' : u'+';
    offset = std::abs(offset);
    AppendNumber(text, offset / 60, 2);
    text += u':';
    AppendNumber(text, offset % 60, 2);
    return text;
}

bool TryISO8601ToDate(StringView text, TDateTime& value, bool returnUTC) {
    // Exactly n digits at pos; false if the text ends first.
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > text.size())
            return false;
        out = 0;
        for (std::size_t k = pos; k < pos + n; ++k) {
            if (text[k] < u'0' || text[k] > u'9')
                return false;
            out = out * 10 + (text[k] - u'0');
        }
        return true;
    };
    int year, month, day, hour = 0, min = 0, sec = 0;
    // Requires YYYY-MM-DD at the start, with exactly four, two and two digits.
    if (!digits(0, 4, year) || text.size() < 10 || text[4] != u'-' || !digits(5, 2, month) || text[7] != u'-' ||
        !digits(8, 2, day))
        return false;
    std::size_t pos = 10;
    std::int64_t fractionMs = 0;
    if (pos < text.size() && (text[pos] == u'T' || text[pos] == u't' || text[pos] == u' ')) {
        ++pos;
        // After T, t or a blank, hh:mm is required, then an optional :ss and a fraction after "."
        // or ",".
        if (!digits(pos, 2, hour) || pos + 2 >= text.size() || text[pos + 2] != u':' || !digits(pos + 3, 2, min))
            return false;
        pos += 5;
        if (pos < text.size() && text[pos] == u':') {
            if (!digits(pos + 1, 2, sec))
                return false;
            pos += 3;
            if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
                ++pos;
                std::size_t start = pos;
                long double fraction = 0, scale = 1;
                while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
                    // Only the first 18 fraction digits count; later digits are consumed and
                    // ignored. The fraction is rounded to whole milliseconds: ".9996" gives 1000,
                    // which the linear sum carries into the next second.
                    if (pos - start < 18) {
                        scale /= 10;
                        fraction += (text[pos] - u'0') * scale;
                    }
                    ++pos;
                }
                if (pos == start)
                    return false;
                fractionMs = static_cast<std::int64_t>(std::nearbyint(fraction * 1000));
            }
        }
    }
    std::optional<int> offset;
    if (pos < text.size()) {
        Char c = text[pos];
        // Z must end the text. An offset is +hh, +hhmm or +hh:mm, told apart by the count of
        // characters after the sign, with hh up to 23 and mm up to 59.
        if ((c == u'Z' || c == u'z') && pos + 1 == text.size()) {
            offset = 0;
        } else if (c == u'+' || c == u'-') {
            int oh, om = 0;
            std::size_t rest = text.size() - pos - 1;
            if (!digits(pos + 1, 2, oh))
                return false;
            if (rest == 4 && !digits(pos + 3, 2, om))
                return false;
            if (rest == 5 && (text[pos + 3] != u':' || !digits(pos + 4, 2, om)))
                return false;
            if ((rest != 2 && rest != 4 && rest != 5) || oh > 23 || om > 59)
                return false;
            offset = (oh * 60 + om) * (c == u'-' ? -1 : 1);
        } else {
            // Any other trailing character fails.
            return false;
        }
    }
    TDateTime d, t;
    // Validates the fields, so a second of 60 fails. The milliseconds are passed as 0 because the
    // fraction is added on the linear scale.
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, 0, t))
        return false;
    std::int64_t linear =
        static_cast<std::int64_t>(d) * MsPerDay + ((hour * 60 + min) * 60 + sec) * 1000LL + fractionMs;
    if (offset)
        linear -= static_cast<std::int64_t>(*offset) * 60000;
    TDateTime result = FromLinear(linear);
    // The shift can leave the calendar: 0001-01-01T00:00+01:00 lies before MinDay and fails.
    if (!ToStamp(result))
        return false;
    // returnUTC keeps the UTC value; otherwise it is converted to host local time. Text without an
    // offset is never converted.
    value = offset && !returnUTC ? ToLocalTime(result) : result;
    return true;
}

TDateTime ISO8601ToDate(StringView text, bool returnUTC) {
    TDateTime v;
    if (!TryISO8601ToDate(text, v, returnUTC))
        throw EConvertError(u"'%s' is not a valid date and time", {text});
    return v;
}

} // namespace vgl
