/*
 * Checks the runtime's 100-nanosecond time type against several forms: its text layout,
 * broken-down fields, second-and-nanosecond pairs, struct tm, database stamps and comparison. Each
 * failing call returns a packed code built by rc below. The tests therefore check not only the
 * reason, but also the entry point and the function where the failure arose. Success cases preset
 * the output to 42 and failure cases expect 0, so a failing conversion must clear its output
 * rather than leave it as it was.
 */
#include "runtime/stdtime.h"

#include <gtest/gtest.h>

#include <string>

// Batched with the folder's other files: this file's names stay its own.
namespace file_stdtime_test {

namespace {

// Ticks per second: 10^7 ticks of 100 ns. The seven fraction digits of the text are therefore
// ticks, so 1234567 ticks write as .1234567.
constexpr StdTime kSecond = 10000000ull;
// 1301486400 whole seconds after 1970, scaled to ticks; several tables below build their
// expectations from it.
constexpr StdTime k2011 = STDTIME_1970 + 1301486400ull * kSecond; // 2011-03-30T12:00:00Z

// Returns the formatted text, or a marker that can equal no expected layout when the call returns
// a non-zero code.
std::string to_text(StdTime t)
{
    char buf[STDTIME_STRING_SIZE];
    if (StdTimeToStdTimeStringA(t, buf) != 0)
        return "<failed>";
    return buf;
}

// A failure code: called function, function of origin, reason.
STDTIME_RC rc(int32_t called, int32_t origin, int32_t reason)
{
    // Shifts the called id by 20 and the origin by 10 and ORs in the reason; for example rc(1, 2,
    // 3) is 1048576 + 2048 + 3 = 1050627.
    return (called << 20) | (origin << 10) | reason;
}

TEST(StdTimeText, WritesTheFixedLayout)
{
    // 116444736000000000 ticks write as the start of 1970, so tick 0 lies in 1601, as the last
    // read case below also confirms.
    EXPECT_EQ(to_text(116444736000000000ull), "1970-01-01T00:00:00.0000000");
    EXPECT_EQ(to_text(k2011 + 1234567), "2011-03-30T12:00:00.1234567");
    // Beyond the 32-bit calendar of 2038.
    EXPECT_EQ(to_text(STDTIME_1970 + 4102444800ull * kSecond + 9999999), "2100-01-01T00:00:00.9999999");
    // Before 1970: refused by the seconds conversion.
    char buf[STDTIME_STRING_SIZE];
    // The string function reports the failure, but it arises in the seconds conversion, so the
    // packed code carries two different function ids.
    EXPECT_EQ(
        StdTimeToStdTimeStringA(STDTIME_1970 - 1, buf),
        rc(STDTIME_FN_StdTimeToStdTimeStringA, STDTIME_FN_StdTimeToTimeTypeEx, STDTIME_ERR_argument_out_of_range));
    // Past the year 9999 the four-digit layout cannot hold it.
    EXPECT_EQ(STDTIME_RC_REASON(StdTimeToStdTimeStringA(~0ull, buf)), STDTIME_ERR_argument_out_of_range);
    // The last whole second that still fits four year digits writes normally.
    EXPECT_EQ(to_text(STDTIME_1970 + 253402300799ull * kSecond), "9999-12-31T23:59:59.0000000");
}

TEST(StdTimeText, ReadsTheFixedLayoutAsUtc)
{
    struct Case {
        const char* text;
        StdTime expected;
    };
    // Every case is read as UTC. 02:00 at +02:00 gives 00:00, and 01:00 on the 31st at +13:00
    // steps back across midnight to 12:00 on the 30th. A date alone or an hour alone fills the
    // missing parts with zero, so "2011-03-30" is k2011's second count less 43200, twelve hours.
    // Trailing blanks, a lower-case z, a blank for T and a comma for the point are accepted.
    const Case cases[] = {
        {"1970-01-01T02:00:00.0000000+02:00", 116444736000000000ull},
        {"1970-01-01T00:00:00.0000000", STDTIME_1970},
        {"2011-03-30T12:00:00.1234567Z", k2011 + 1234567},
        {"2011-03-30 12:00:00,1234567z  ", k2011 + 1234567},
        {"2011/03/30T10:29:30.0000000-01:30:30", k2011}, // offset with seconds, moves forward
        {"2011-03-31T01:00:00.0000000+13:00", k2011},    // across midnight
        {"2011-03-30T12:00:00.5", k2011 + 5000000},      // missing fraction digits are zeros
        {"2011-03-30T12:00:00", k2011},
        {"2011-03-30", STDTIME_1970 + 1301443200ull * kSecond},
        {"2011-03-30T12", STDTIME_1970 + 1301486400ull * kSecond},
        {"1601-01-01T00:00:00.0000001", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset so the check shows the parser really wrote the result.
        StdTime t = 42;
        ASSERT_EQ(StdTimeStringAToStdTime(c.text, &t), 0);
        EXPECT_EQ(t, c.expected);
    }
}

TEST(StdTimeText, ReadFailuresNameFunctionAndReason)
{
    const int32_t top = STDTIME_FN_StdTimeStringAToStdTime;
    const int32_t fields = STDTIME_FN_StdTimeStringAToStdTimeFields;
    struct Case {
        const char* text;
        STDTIME_RC expected;
    };
    // A Z straight after the seconds counts as a bad delimiter, although the same text without a
    // zone reads fine above. Trailing text after an hh or hh:mm offset is refused by the zone
    // normaliser, but after a full hh:mm:ss offset by the field parser, so the origin id depends
    // on the offset's length. Empty text reaches validation and fails on the year.
    const Case cases[] = {
        {"2011x03-30T12:00:00.0000000", rc(top, fields, STDTIME_ERR_invalid_delimiter)},
        {"2011-03-30X12:00:00.0000000", rc(top, fields, STDTIME_ERR_invalid_delimiter)},
        {"2011-03-30T12:00:00Z", rc(top, fields, STDTIME_ERR_invalid_delimiter)},
        {"2011-03-30T12:00:00.0000000+25:00", rc(top, STDTIME_FN_NormalizeStdTimeTzoA, STDTIME_ERR_invalid_hour)},
        {"2011-03-30T12:00:00.0000000+02:60", rc(top, STDTIME_FN_NormalizeStdTimeTzoA, STDTIME_ERR_invalid_min)},
        {"2011-03-30T12:00:00.0000000+02",
         rc(top, STDTIME_FN_NormalizeStdTimeTzoA, STDTIME_ERR_invalid_timezone_offset)},
        {"2011-03-30T12:00:00.0000000+02:00 x",
         rc(top, STDTIME_FN_NormalizeStdTimeTzoA, STDTIME_ERR_invalid_timezone_offset)},
        {"2011-03-30T12:00:00.0000000+02:00:00 x", rc(top, fields, STDTIME_ERR_invalid_timezone_offset)},
        {"2011-02-29T12:00:00.0000000", rc(top, STDTIME_FN_ValidStdTimeFields, STDTIME_ERR_invalid_mon)},
        {"2011-03-30T24:00:00.0000000", rc(top, STDTIME_FN_ValidStdTimeFields, STDTIME_ERR_invalid_hour)},
        {"1600-12-31T23:00:00.0000000", rc(top, STDTIME_FN_ValidStdTimeFields, STDTIME_ERR_invalid_year)},
        {"", rc(top, STDTIME_FN_ValidStdTimeFields, STDTIME_ERR_invalid_year)},
        // The offset would move the time before 1601.
        {"1601-01-01T00:00:00.0000000+01:00",
         rc(top, STDTIME_FN_StdTimeFields_AddSpan, STDTIME_ERR_argument_out_of_range)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StdTime t = 42;
        EXPECT_EQ(StdTimeStringAToStdTime(c.text, &t), c.expected);
        // Every failure clears the output, replacing the preset 42.
        EXPECT_EQ(t, 0u);
    }
    // With no text the entry point reports itself as the origin too.
    EXPECT_EQ(StdTimeStringAToStdTime(nullptr, nullptr), rc(top, top, STDTIME_ERR_null_argument));
}

TEST(StdTimeText, ZoneNormalisation)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Surrounding blanks are dropped and z becomes Z. A zero offset, with or without seconds,
    // becomes Z, and non-zero offsets keep their written form.
    const Case cases[] = {{"", ""},
                          {"   ", ""},
                          {"z  ", "Z"},
                          {"+00:00", "Z"},
                          {"-00:00:00", "Z"},
                          {"+05:30", "+05:30"},
                          {"-01:30:30", "-01:30:30"},
                          {"+00:00:30 ", "+00:00:30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Zeroed buffer of the zone field's size; snprintf truncates any input that would overflow
        // it.
        char tzo[STDTIME_TZO_SIZE] = {};
        std::snprintf(tzo, sizeof tzo, "%s", c.in);
        ASSERT_EQ(NormalizeStdTimeTzoA(tzo), 0);
        EXPECT_STREQ(tzo, c.out);
    }
    // Offset seconds are range-checked like minutes, so 60 is refused.
    char tzo[STDTIME_TZO_SIZE] = "+01:00:60";
    EXPECT_EQ(STDTIME_RC_REASON(NormalizeStdTimeTzoA(tzo)), STDTIME_ERR_invalid_sec);
}

TEST(StdTimeFieldsTest, ValidationReasons)
{
    // Every field sits at its upper limit on a leap day, so setting one field to a case value
    // tests that field's check alone.
    const StdTimeFields good{2000, 2, 29, 23, 59, 59, 999, 999, 900};
    EXPECT_EQ(ValidStdTimeFields(&good), 0);
    struct Case {
        int32_t StdTimeFields::*field;
        int32_t value;
        int32_t reason;
    };
    // A day past the month's end reports the month reason, not the day reason: 30 lies within
    // 1..31 but not within February 2000's 29 days.
    const Case cases[] = {
        {&StdTimeFields::year, 1600, STDTIME_ERR_invalid_year},
        {&StdTimeFields::year, 10000, STDTIME_ERR_invalid_year},
        {&StdTimeFields::month, 13, STDTIME_ERR_invalid_mon},
        {&StdTimeFields::day, 0, STDTIME_ERR_invalid_day},
        {&StdTimeFields::day, 32, STDTIME_ERR_invalid_day},
        {&StdTimeFields::day, 30, STDTIME_ERR_invalid_mon}, // beyond February
        {&StdTimeFields::hour, 24, STDTIME_ERR_invalid_hour},
        {&StdTimeFields::minute, -1, STDTIME_ERR_invalid_min},
        {&StdTimeFields::second, 60, STDTIME_ERR_invalid_sec},
        {&StdTimeFields::millisecond, 1000, STDTIME_ERR_invalid_msec},
        {&StdTimeFields::microsecond, 1000, STDTIME_ERR_invalid_usec},
        {&StdTimeFields::nanosecond, 1000, STDTIME_ERR_invalid_nsec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        StdTimeFields f = good;
        // Changes one field through the member pointer, leaving the rest valid.
        f.*c.field = c.value;
        EXPECT_EQ(ValidStdTimeFields(&f), rc(STDTIME_FN_ValidStdTimeFields, STDTIME_FN_ValidStdTimeFields, c.reason));
        StdTime t = 0;
        // The fields-to-ticks conversion runs the same validation and passes its reason on, naming
        // itself as the called function.
        EXPECT_EQ(StdTimeFieldsToStdTime(&f, &t),
                  rc(STDTIME_FN_StdTimeFieldsToStdTime, STDTIME_FN_ValidStdTimeFields, c.reason));
    }
    EXPECT_EQ(STDTIME_RC_REASON(ValidStdTimeFields(nullptr)), STDTIME_ERR_null_argument);
}

TEST(StdTimeFieldsTest, AddDeltaCarriesThroughTheCalendar)
{
    struct Case {
        StdTimeFields from;
        StdTimeDelta delta;
        StdTimeFields to;
    };
    // Delta fields run days, hours and minutes first and milli-, micro- and nanoseconds last, as
    // the cases show. One hour after 23:00 on 28 February lands on the 29th in 2000 but on 1 March
    // in 2100, which is not a leap year. 366 days from 30 March 2011 reach 30 March 2012 because
    // February 2012 has 29 days. 100 ns after the last tick of 1999 carry into 2000.
    const Case cases[] = {
        {{2000, 2, 28, 23, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {2000, 2, 29, 0, 0, 0, 0, 0, 0}},
        {{2100, 2, 28, 23, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {2100, 3, 1, 0, 0, 0, 0, 0, 0}},
        {{1999, 12, 31, 23, 59, 59, 999, 999, 900}, {0, 0, 0, 0, 0, 0, 100}, {2000, 1, 1, 0, 0, 0, 0, 0, 0}},
        {{2000, 1, 1, 0, 0, 0, 0, 0, 0}, {-1, 0, -30, 0, 0, 0, 0}, {1999, 12, 30, 23, 30, 0, 0, 0, 0}},
        {{2011, 3, 30, 12, 0, 0, 0, 0, 0}, {366, 0, 0, 0, 1, 2, 300}, {2012, 3, 30, 12, 0, 0, 1, 2, 300}},
    };
    for (const Case& c : cases) {
        StdTimeFields f = c.from;
        ASSERT_EQ(StdTimeFields_AddDelta(&f, &c.delta), 0);
        EXPECT_EQ(f.year, c.to.year);
        EXPECT_EQ(f.month, c.to.month);
        EXPECT_EQ(f.day, c.to.day);
        EXPECT_EQ(f.hour, c.to.hour);
        EXPECT_EQ(f.minute, c.to.minute);
        EXPECT_EQ(f.second, c.to.second);
        EXPECT_EQ(f.millisecond, c.to.millisecond);
        EXPECT_EQ(f.microsecond, c.to.microsecond);
        EXPECT_EQ(f.nanosecond, c.to.nanosecond);
    }
    StdTimeFields last{9999, 12, 31, 23, 59, 59, 999, 999, 900};
    const StdTimeDelta tick{0, 0, 0, 0, 0, 0, 100};
    // One more tick would pass the end of 9999; the failure is found in the span addition that the
    // delta call uses.
    EXPECT_EQ(
        StdTimeFields_AddDelta(&last, &tick),
        rc(STDTIME_FN_StdTimeFields_AddDelta, STDTIME_FN_StdTimeFields_AddSpan, STDTIME_ERR_argument_out_of_range));
    EXPECT_EQ(last.year, 9999); // untouched
    // A day count of INT32_MAX cannot become a tick span.
    const StdTimeDelta huge{2147483647, 0, 0, 0, 0, 0, 0};
    StdTimeSpan span = 0;
    EXPECT_EQ(STDTIME_RC_REASON(StdTimeDeltaToStdTimeSpan(&huge, &span)), STDTIME_ERR_argument_out_of_range);
}

TEST(StdTimeConversions, SecondsPairCalendarAndDbStamp)
{
    int64_t secs = 0;
    int32_t ns = 0;
    // 1234567 ticks of 100 ns are 123456700 ns.
    ASSERT_EQ(StdTimeToTimeTypeEx(k2011 + 1234567, &secs, &ns), 0);
    EXPECT_EQ(secs, 1301486400);
    EXPECT_EQ(ns, 123456700);
    EXPECT_EQ(StdTimeToTimeTypeEx(STDTIME_1970 - 1, &secs, &ns),
              rc(STDTIME_FN_StdTimeToTimeTypeEx, STDTIME_FN_StdTimeToTimeTypeEx, STDTIME_ERR_argument_out_of_range));

    StdTime t = 0;
    // 123456789 ns keep only whole ticks: 1234567, with the last 89 ns dropped.
    ASSERT_EQ(TimeTypeExToStdTime(1301486400, 123456789, &t), 0);
    EXPECT_EQ(t, k2011 + 1234567);
    EXPECT_EQ(TimeTypeExToStdTime(-1, 0, &t),
              rc(STDTIME_FN_TimeTypeExToStdTime, STDTIME_FN_TimeTypeExToStdTime, STDTIME_ERR_null_argument));
    EXPECT_EQ(STDTIME_RC_REASON(TimeTypeExToStdTime(1, 0, nullptr)), STDTIME_ERR_null_argument);
    EXPECT_EQ(STDTIME_RC_REASON(TimeTypeExToStdTime(INT64_MAX, 0, &t)), STDTIME_ERR_argument_out_of_range);

    std::tm tm{};
    // 5 ticks are 500 ns. The tm fields follow the C convention: years since 1900 (111), month
    // from 0 (2 is March), and day of year from 0, so 30 March is 31 + 28 + 29 = 88.
    ASSERT_EQ(StdTimeToStructTmEx(k2011 + 5, &tm, &ns), 0);
    EXPECT_EQ(tm.tm_year, 111);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 30);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_wday, 3);
    EXPECT_EQ(tm.tm_yday, 88);
    EXPECT_EQ(ns, 500);

    // The clamped 999999999 ns become 9999999 ticks, again dropping the sub-tick remainder.
    DbTimeStamp stamp{2011, 3, 30, 12, 0, 0, 4000000000u}; // fraction clamped to 999999999 ns
    ASSERT_EQ(DbTimeStampToStdTime(&stamp, &t), 0);
    EXPECT_EQ(t, k2011 + 9999999);
    // 30 February fails validation and, as with text, clears the output.
    stamp.month = 2;
    stamp.day = 30;
    t = 42;
    EXPECT_EQ(DbTimeStampToStdTime(&stamp, &t),
              rc(STDTIME_FN_DbTimeStampToStdTime, STDTIME_FN_ValidStdTimeFields, STDTIME_ERR_invalid_mon));
    EXPECT_EQ(t, 0u);
}

TEST(StdTimeConversions, CompareAndZero)
{
    const StdTime a = 5;
    const StdTime b = ~0ull;
    // Ticks compare as unsigned values, so ~0 is the greatest time; a null on either side gives -2
    // instead of an order.
    EXPECT_EQ(CompareStdTime(&a, &b), -1);
    EXPECT_EQ(CompareStdTime(&b, &a), 1);
    EXPECT_EQ(CompareStdTime(&a, &a), 0);
    EXPECT_EQ(CompareStdTime(nullptr, &a), -2);
    EXPECT_EQ(CompareStdTime(&a, nullptr), -2);
    EXPECT_EQ(ZeroStdTime(), 0u);
}

} // namespace

}  // namespace file_stdtime_test
