// Standard time conversions.
#include "runtime/stdtime.h"

#include <cstdio>
#include <cstring>

namespace {

// A failure arising in function fn.
STDTIME_RC rc_own(int32_t fn, int32_t reason)
{
    // Puts fn in both the called and the origin fields (bits 20-29 and 10-19) above the reason,
    // e.g. fn 408 with reason 47 gives 408<<20 | 408<<10 | 47.
    return (fn << 20) | (fn << 10) | reason;
}

// Function fn passes on the failure of a function it called.
STDTIME_RC rc_pass(int32_t fn, STDTIME_RC inner)
{
    // Keeps the inner code's origin and reason (its low 20 bits) and replaces the called field
    // with fn, so a failure deep in a chain still names where it arose; success passes through as
    // 0.
    return inner == 0 ? 0 : ((fn << 20) | (inner & 0xFFFFF));
}

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t TICKS_PER_SECOND = 10000000;

// Days since 1970-01-01 of a proleptic Gregorian date (the platform calendar).
int64_t days_from_civil(int64_t y, int32_t m, int32_t d)
{
    // Counts years from March, so January and February belong to the previous year and a leap day
    // falls at the end of the counted year; 400-year eras of 146097 days keep the division exact
    // for negative years. Trace for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil.
void civil_from_days(int64_t z, int64_t& y, int32_t& m, int32_t& d)
{
    // Reverses the era split of days_from_civil on the day count shifted to 0000-03-01. Trace for
    // z 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1 and year
    // 369 + 1600 + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Every fourth year leaps, but whole centuries only when divisible by 400, so 2000 leaps and 1900
// does not.
bool is_leap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12; February gets 29 days in leap years.
int32_t month_length(int64_t y, int32_t m)
{
    static const int32_t len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : len[m - 1];
}

// Rounds toward minus infinity, unlike /, so a second before 1970 falls on day -1: -1 / 86400
// gives q 0 with remainder -1 and differing signs, hence -1.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// 9999-12-31T23:59:59.9999999, the last standard time with a four-digit year.
const StdTime STDTIME_MAX_FIELDS =
    static_cast<StdTime>((days_from_civil(10000, 1, 1) * SECONDS_PER_DAY + STDTIME_EPOCH_DIFF_SECONDS) *
                         TICKS_PER_SECOND) -
    1;

// Fields of a standard time (which must not exceed STDTIME_MAX_FIELDS).
void split_std_time(StdTime t, StdTimeFields& f)
{
    // Ticks since 1601 become seconds since 1970 plus the remaining 100 ns ticks of the second
    // (0..9999999).
    const int64_t secs = static_cast<int64_t>(t / STDTIME_TICKS_PER_SECOND) - STDTIME_EPOCH_DIFF_SECONDS;
    const int32_t rem = static_cast<int32_t>(t % STDTIME_TICKS_PER_SECOND);
    // floor_div keeps sod within 0..86399 for times before 1970 too.
    const int64_t days = floor_div(secs, SECONDS_PER_DAY);
    const int64_t sod = secs - days * SECONDS_PER_DAY;
    int64_t y = 0;
    civil_from_days(days, y, f.month, f.day);
    f.year = static_cast<int32_t>(y);
    f.hour = static_cast<int32_t>(sod / 3600);
    f.minute = static_cast<int32_t>(sod / 60 % 60);
    f.second = static_cast<int32_t>(sod % 60);
    // The seven tick digits split as 3+3+1: rem 1234567 gives 123 ms, 456 us and 700 ns.
    f.millisecond = rem / 10000;
    f.microsecond = rem / 10 % 1000;
    f.nanosecond = rem % 10 * 100;
}

char char_at(const char* text, size_t len, size_t pos)
{
    return pos < len ? text[pos] : '\0';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Value of the digits at [pos, pos + width), stopping at the first non-digit.
int32_t read_number(const char* text, size_t len, size_t pos, size_t width)
{
    // A short text yields the digits it has, since char_at gives '\0' past len: width 4 over "20"
    // and then the end gives 20; no digit gives 0.
    int32_t v = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        char c = char_at(text, len, i);
        if (!is_digit(c))
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool blanks_from(const char* s, size_t pos)
{
    // True when everything from pos to the terminator is a blank, an empty rest included; pos must
    // not lie beyond the terminator.
    for (size_t i = pos; s[i] != '\0'; ++i) {
        if (s[i] != ' ')
            return false;
    }
    return true;
}

} // namespace

STDTIME_RC ValidStdTimeFields(const StdTimeFields* f)
{
    constexpr int32_t fn = STDTIME_FN_ValidStdTimeFields;
    if (f == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // 1601 is the first year of the tick count and 9999 the last that STDTIME_MAX_FIELDS covers.
    if (f->year < 1601 || f->year > 9999)
        return rc_own(fn, STDTIME_ERR_invalid_year);
    if (f->month < 1 || f->month > 12)
        return rc_own(fn, STDTIME_ERR_invalid_mon);
    if (f->day < 1 || f->day > 31)
        return rc_own(fn, STDTIME_ERR_invalid_day);
    // After the 1..31 range check the day is held against the month's real length, so 2023-02-29
    // fails and 2024-02-29 passes.
    if (f->day > month_length(f->year, f->month))
        return rc_own(fn, STDTIME_ERR_invalid_mon);
    if (f->hour < 0 || f->hour > 23)
        return rc_own(fn, STDTIME_ERR_invalid_hour);
    if (f->minute < 0 || f->minute > 59)
        return rc_own(fn, STDTIME_ERR_invalid_min);
    if (f->second < 0 || f->second > 59)
        return rc_own(fn, STDTIME_ERR_invalid_sec);
    if (f->millisecond < 0 || f->millisecond > 999)
        return rc_own(fn, STDTIME_ERR_invalid_msec);
    if (f->microsecond < 0 || f->microsecond > 999)
        return rc_own(fn, STDTIME_ERR_invalid_usec);
    if (f->nanosecond < 0 || f->nanosecond > 999)
        return rc_own(fn, STDTIME_ERR_invalid_nsec);
    return 0;
}

STDTIME_RC StdTimeFieldsToStdTime(const StdTimeFields* f, StdTime* t)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeFieldsToStdTime;
    if (t == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // Validation comes first, so *t is left unchanged on any failure.
    if (STDTIME_RC rc = ValidStdTimeFields(f))
        return rc_pass(fn, rc);
    // Seconds since 1601 are whole days plus the time of day plus the 1970 offset; the fraction
    // adds 10000 ticks per ms, 10 per us and one per 100 ns, so nanoseconds below 100 are dropped.
    const int64_t secs = days_from_civil(f->year, f->month, f->day) * SECONDS_PER_DAY + f->hour * 3600 +
                         f->minute * 60 + f->second + STDTIME_EPOCH_DIFF_SECONDS;
    *t = static_cast<StdTime>(secs * TICKS_PER_SECOND + f->millisecond * 10000 + f->microsecond * 10 +
                              f->nanosecond / 100);
    return 0;
}

STDTIME_RC StdTimeToTimeTypeEx(StdTime t, int64_t* seconds, int32_t* nanoseconds)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeToTimeTypeEx;
    if (seconds == nullptr || nanoseconds == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // Only times from 1970 on are accepted, so the seconds never go negative.
    if (t < STDTIME_1970)
        return rc_own(fn, STDTIME_ERR_argument_out_of_range);
    *seconds = static_cast<int64_t>(t / STDTIME_TICKS_PER_SECOND) - STDTIME_EPOCH_DIFF_SECONDS;
    *nanoseconds = static_cast<int32_t>(t % STDTIME_TICKS_PER_SECOND) * 100;
    return 0;
}

STDTIME_RC TimeTypeExToStdTime(int64_t seconds, int32_t nanoseconds, StdTime* t)
{
    constexpr int32_t fn = STDTIME_FN_TimeTypeExToStdTime;
    if (t == nullptr || seconds < 0)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // The 100 ns count must fit 64 bits unsigned.
    const uint64_t limit = (UINT64_MAX - 100000000ull) / STDTIME_TICKS_PER_SECOND - STDTIME_EPOCH_DIFF_SECONDS;
    // The limit leaves 100000000 ticks (ten seconds) of room below UINT64_MAX for the added
    // nanosecond ticks, and subtracts the 1601-to-1970 offset because seconds count from 1970.
    if (static_cast<uint64_t>(seconds) > limit)
        return rc_own(fn, STDTIME_ERR_argument_out_of_range);
    *t = (static_cast<uint64_t>(seconds) + STDTIME_EPOCH_DIFF_SECONDS) * STDTIME_TICKS_PER_SECOND +
         static_cast<uint64_t>(static_cast<int64_t>(nanoseconds / 100));
    return 0;
}

STDTIME_RC StdTimeToStructTmEx(StdTime t, std::tm* out, int32_t* nanoseconds)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeToStructTmEx;
    if (out == nullptr || nanoseconds == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    int64_t secs = 0;
    if (STDTIME_RC rc = StdTimeToTimeTypeEx(t, &secs, nanoseconds))
        return rc_pass(fn, rc);
    // UTC breakdown. time_t is 64 bits here, so unlike the original 32-bit
    // calendar this covers every standard time from 1970 on.
    const int64_t days = secs / SECONDS_PER_DAY;
    // Plain / and % suffice, as secs is not negative after the 1970 check.
    const int64_t sod = secs % SECONDS_PER_DAY;
    int64_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    civil_from_days(days, y, m, d);
    std::tm tm{};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = static_cast<int>(sod / 3600);
    tm.tm_min = static_cast<int>(sod / 60 % 60);
    tm.tm_sec = static_cast<int>(sod % 60);
    // 1970-01-01 was a Thursday, weekday 4 with Sunday as 0, so the day count offset by 4 modulo 7
    // is the weekday.
    tm.tm_wday = static_cast<int>((days + 4) % 7);
    // Day of the year from 0, e.g. 0 for January 1.
    tm.tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
    tm.tm_isdst = 0;
    *out = tm;
    return 0;
}

STDTIME_RC StdTimeToStdTimeStringA(StdTime t, char* buf)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeToStdTimeStringA;
    if (buf == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    std::tm tm{};
    int32_t ns = 0;
    if (STDTIME_RC rc = StdTimeToStructTmEx(t, &tm, &ns))
        return rc_pass(fn, rc);
    // The layout has a four-digit year.
    if (tm.tm_year + 1900 > 9999)
        return rc_own(fn, STDTIME_ERR_argument_out_of_range);
    // Formats into a roomy buffer and copies only the first 27 characters, e.g.
    // "2024-02-29T12:00:00.0000000"; ns / 100 restores the seven-digit tick fraction.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ns / 100));
    std::memcpy(buf, text, STDTIME_STRING_SIZE - 1);
    buf[STDTIME_STRING_SIZE - 1] = '\0';
    return 0;
}

STDTIME_RC NormalizeStdTimeTzoA(char* tzo)
{
    constexpr int32_t fn = STDTIME_FN_NormalizeStdTimeTzoA;
    if (tzo == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // Empty or all blanks means no zone and becomes "".
    if (blanks_from(tzo, 0)) {
        tzo[0] = '\0';
        return 0;
    }
    if ((tzo[0] == 'Z' || tzo[0] == 'z') && blanks_from(tzo, 1)) {
        std::strcpy(tzo, "Z");
        return 0;
    }
    // Requires sign, two hour digits, colon and two minute digits at fixed places, with an
    // optional ":ss" at positions 6..8.
    const char sign = tzo[0];
    if ((sign != '+' && sign != '-') || !is_digit(tzo[1]) || !is_digit(tzo[2]) || tzo[3] != ':' || !is_digit(tzo[4]) ||
        !is_digit(tzo[5]))
        return rc_own(fn, STDTIME_ERR_invalid_timezone_offset);
    const int hh = (tzo[1] - '0') * 10 + (tzo[2] - '0');
    const int mm = (tzo[4] - '0') * 10 + (tzo[5] - '0');
    // -1 marks an absent seconds part, so the ss <= 0 test below treats a missing and a zero
    // seconds part alike.
    int ss = -1;
    size_t rest = 6;
    if (tzo[6] == ':') {
        if (!is_digit(tzo[7]) || !is_digit(tzo[8]))
            return rc_own(fn, STDTIME_ERR_invalid_timezone_offset);
        ss = (tzo[7] - '0') * 10 + (tzo[8] - '0');
        rest = 9;
    }
    if (hh > 23)
        return rc_own(fn, STDTIME_ERR_invalid_hour);
    if (mm > 59)
        return rc_own(fn, STDTIME_ERR_invalid_min);
    if (ss > 59)
        return rc_own(fn, STDTIME_ERR_invalid_sec);
    // Only blanks may follow, and they are cut off at rest: "+05:30  " becomes "+05:30".
    if (!blanks_from(tzo, rest))
        return rc_own(fn, STDTIME_ERR_invalid_timezone_offset);
    // A zero offset in any form, such as "-00:00" or "+00:00:00", becomes "Z".
    if (hh == 0 && mm == 0 && ss <= 0) {
        std::strcpy(tzo, "Z");
        return 0;
    }
    // "%c%02d:%02d" or "%c%02d:%02d:%02d": the digits are already in place.
    tzo[rest] = '\0';
    return 0;
}

STDTIME_RC StdTimeDeltaToStdTimeSpan(const StdTimeDelta* d, StdTimeSpan* span)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeDeltaToStdTimeSpan;
    if (d == nullptr || span == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // ((((days*24 + h)*60 + m)*60 + s)*1000 + ms)*1000 + us)*10 + ns/100, checked for overflow.
    const int64_t steps[][2] = {{24, d->hours},          {60, d->minutes},        {60, d->seconds},
                                {1000, d->milliseconds}, {1000, d->microseconds}, {10, d->nanoseconds / 100}};
    // Each step multiplies by the next unit ratio and adds that unit's count; one day gives
    // 24*60*60*1000*1000*10 = 864000000000 ticks. Nanoseconds below 100 are truncated toward zero,
    // and negative parts may mix with positive ones.
    int64_t v = d->days;
    for (const auto& s : steps) {
        // An intermediate int64 overflow fails instead of wrapping.
        if (__builtin_mul_overflow(v, s[0], &v) || __builtin_add_overflow(v, s[1], &v))
            return rc_own(fn, STDTIME_ERR_argument_out_of_range);
    }
    *span = v;
    return 0;
}

STDTIME_RC StdTimeFields_AddSpan(StdTimeFields* fields, StdTimeSpan span)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeFields_AddSpan;
    if (fields == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    StdTime t = 0;
    if (STDTIME_RC rc = StdTimeFieldsToStdTime(fields, &t))
        return rc_pass(fn, rc);
    // Keep the result within 1601-01-01 .. 9999-12-31.
    if ((span < 0 && static_cast<uint64_t>(-(span + 1)) >= t) ||
        (span > 0 && static_cast<uint64_t>(span) > STDTIME_MAX_FIELDS - t))
        return rc_own(fn, STDTIME_ERR_argument_out_of_range);
    // Negating span + 1 rather than span keeps INT64_MIN in range; subtracting that and then 1
    // removes the full magnitude. The check above admits results from tick 0 (1601-01-01 00:00) up
    // to STDTIME_MAX_FIELDS, which split_std_time needs.
    t = span < 0 ? t - static_cast<uint64_t>(-(span + 1)) - 1 : t + static_cast<uint64_t>(span);
    split_std_time(t, *fields);
    return 0;
}

STDTIME_RC StdTimeFields_AddDelta(StdTimeFields* fields, const StdTimeDelta* delta)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeFields_AddDelta;
    StdTimeSpan span = 0;
    // A null delta is caught by the span conversion and a null fields by AddSpan; fields changes
    // only when the whole addition succeeds.
    if (STDTIME_RC rc = StdTimeDeltaToStdTimeSpan(delta, &span))
        return rc_pass(fn, rc);
    if (STDTIME_RC rc = StdTimeFields_AddSpan(fields, span))
        return rc_pass(fn, rc);
    return 0;
}

STDTIME_RC StdTimeStringAToStdTimeFields(const char* text, StdTimeFields* f)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeStringAToStdTimeFields;
    if (text == nullptr || f == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // Fixed positions; a short text ends where it ends.
    const size_t len = std::strlen(text);
    // A delimiter position may hold its expected character or a blank, or lie past the end, so
    // "2024-02-29" alone passes and its missing time reads as zeros.
    auto delim_ok = [&](size_t pos, const char* allowed) {
        char c = char_at(text, len, pos);
        return c == '\0' || c == ' ' || std::strchr(allowed, c) != nullptr;
    };
    if (!delim_ok(4, "-/") || !delim_ok(7, "-/") || !delim_ok(10, "T") || !delim_ok(13, ":") || !delim_ok(16, ":") ||
        !delim_ok(19, ".,"))
        return rc_own(fn, STDTIME_ERR_invalid_delimiter);

    char tzo[STDTIME_TZO_SIZE] = {};
    // Characters from position 27 on form the zone, at most nine of them; a text of 27 characters
    // or fewer leaves it empty, which normalises to no zone.
    if (len > 27) {
        if (len - 27 > STDTIME_TZO_SIZE - 1)
            return rc_own(fn, STDTIME_ERR_invalid_timezone_offset);
        std::memcpy(tzo, text + 27, len - 27);
    }
    if (STDTIME_RC rc = NormalizeStdTimeTzoA(tzo))
        return rc_pass(fn, rc);

    StdTimeFields v{};
    v.year = read_number(text, len, 0, 4);
    v.month = read_number(text, len, 5, 2);
    v.day = read_number(text, len, 8, 2);
    v.hour = read_number(text, len, 11, 2);
    v.minute = read_number(text, len, 14, 2);
    v.second = read_number(text, len, 17, 2);
    // Seven fraction digits: missing trailing digits count as zeros.
    int32_t frac = 0;
    size_t i = 20;
    // Fraction ".5" reads 5 and is padded six times to 5000000, giving 500 ms.
    for (; i < 27 && is_digit(char_at(text, len, i)); ++i)
        frac = frac * 10 + (text[i] - '0');
    for (; i < 27; ++i)
        frac *= 10;
    v.millisecond = frac / 10000;
    v.microsecond = frac / 10 % 1000;
    v.nanosecond = frac % 10 * 100;
    // Validation runs before the zone is applied, so the text's own fields must be valid.
    if (STDTIME_RC rc = ValidStdTimeFields(&v))
        return rc_pass(fn, rc);

    if (tzo[0] == '+' || tzo[0] == '-') {
        // Move the fields by minus the offset, so that they are UTC.
        const int32_t dir = tzo[0] == '+' ? -1 : 1;
        StdTimeDelta delta{};
        // 12:00 with "+02:00" adds -2 hours, giving 10:00 UTC; normalisation has already checked
        // these digits.
        delta.hours = dir * ((tzo[1] - '0') * 10 + (tzo[2] - '0'));
        delta.minutes = dir * ((tzo[4] - '0') * 10 + (tzo[5] - '0'));
        if (tzo[6] == ':')
            delta.seconds = dir * ((tzo[7] - '0') * 10 + (tzo[8] - '0'));
        // The offset may carry the date across a day, month or year, and fails if it leaves
        // 1601..9999.
        if (STDTIME_RC rc = StdTimeFields_AddDelta(&v, &delta))
            return rc_pass(fn, rc);
    }
    *f = v;
    return 0;
}

STDTIME_RC StdTimeStringAToStdTime(const char* text, StdTime* t)
{
    constexpr int32_t fn = STDTIME_FN_StdTimeStringAToStdTime;
    if (t == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    *t = 0;
    // *t was zeroed before parsing, so a failure leaves 0 rather than stale contents.
    StdTimeFields f{};
    if (STDTIME_RC rc = StdTimeStringAToStdTimeFields(text, &f))
        return rc_pass(fn, rc);
    if (STDTIME_RC rc = StdTimeFieldsToStdTime(&f, t))
        return rc_pass(fn, rc);
    return 0;
}

namespace {
STDTIME_RC DbTimeStampToStdTimeFields(const DbTimeStamp* s, StdTimeFields* f)
{
    constexpr int32_t fn = STDTIME_FN_DbTimeStampToStdTimeFields;
    if (s == nullptr || f == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    // Fractions above 999999999 ns are capped; the other fields are copied unchecked and
    // StdTimeFieldsToStdTime validates them.
    const uint32_t frac = s->fraction > 999999999u ? 999999999u : s->fraction;
    f->year = s->year;
    f->month = s->month;
    f->day = s->day;
    f->hour = s->hour;
    f->minute = s->minute;
    f->second = s->second;
    // Fraction 123456789 splits into 123 ms, 456 us and 789 ns; the later conversion keeps 7 ticks
    // (789 / 100).
    f->millisecond = static_cast<int32_t>(frac / 1000000);
    f->microsecond = static_cast<int32_t>(frac / 1000 % 1000);
    f->nanosecond = static_cast<int32_t>(frac % 1000);
    return 0;
}
} // namespace

STDTIME_RC DbTimeStampToStdTime(const DbTimeStamp* stamp, StdTime* t)
{
    constexpr int32_t fn = STDTIME_FN_DbTimeStampToStdTime;
    if (t == nullptr)
        return rc_own(fn, STDTIME_ERR_null_argument);
    *t = 0;
    StdTimeFields f{};
    if (STDTIME_RC rc = DbTimeStampToStdTimeFields(stamp, &f))
        return rc_pass(fn, rc);
    if (STDTIME_RC rc = StdTimeFieldsToStdTime(&f, t))
        return rc_pass(fn, rc);
    return 0;
}

int CompareStdTime(const StdTime* a, const StdTime* b)
{
    if (a == nullptr || b == nullptr)
        return -2;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

StdTime ZeroStdTime()
{
    return 0;
}
