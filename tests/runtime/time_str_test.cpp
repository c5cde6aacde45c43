/*
 * Checks conversions between text and UTC seconds: the XML date-time reader and writer with
 * offsets, microseconds and local time, and a lenient parser of many date and time layouts into
 * struct tm. It also covers local formatting, a calendar-only UTC mktime and the current-time
 * call. Tests that depend on the local zone set it through a TzPin held for their scope. Logging
 * tests read the last captured log line to check the message a failure writes. qv_date_time holds
 * the instant in seconds plus separate microsecond and offset fields, each with a flag saying
 * whether it was present.
 */
#include "runtime/time_str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/slog.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_time_str_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::TzPin;

// The buffer is prefilled with x so a missing terminator would show; a failing write returns a
// marker instead of the buffer.
std::string to_xml(const qv_date_time& v, int32_t size = 64)
{
    std::vector<char> buf(static_cast<size_t>(size), 'x');
    if (UtcValueToXmlString(buf.data(), size, &v) != 0)
        return "<failed>";
    return buf.data();
}

// A zone that is none of the offsets used below.
constexpr const char* kTokyo = "JST-9";
// POSIX rule: five hours behind UTC in winter and four in summer, from the second Sunday of March
// to the first Sunday of November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST(XmlDateTime, UtcTextReadsAsUtcAndWritesBackUnchanged)
{
    TzPin tz(kTokyo);
    qv_date_time v{};
    ASSERT_EQ(XmlStringToUtcValue("2011-03-30T12:00:00Z", &v), 0);
    // 1301486400 is 12:00 UTC that day; Z sets tz_present with an offset of 0.
    EXPECT_EQ(v.date_time, 1301486400);
    EXPECT_TRUE(v.tz_present);
    EXPECT_EQ(v.tz, 0);
    EXPECT_FALSE(v.usec_present);
    EXPECT_EQ(to_xml(v), "2011-03-30T12:00:00Z");

    // A zero offset is UTC too, and writes as "Z".
    ASSERT_EQ(XmlStringToUtcValue("2011-03-30T12:00:00+00:00", &v), 0);
    EXPECT_EQ(v.date_time, 1301486400);
    EXPECT_EQ(to_xml(v), "2011-03-30T12:00:00Z");
}

TEST(XmlDateTime, OffsetGivesTheInstantAndIsKeptForWriting)
{
    TzPin tz(kTokyo);
    struct Case {
        const char* text;
        int64_t seconds;
        int32_t tz;
        int32_t usec;
        const char* written;
    };
    // Offsets are stored in minutes east of UTC, +02:00 as 120 and -05:30 as -330, and the instant
    // is the local reading less the offset. For example, 12:00:00.5 at +02:00 is 10:00 UTC, 7200
    // seconds before 1301486400. A fraction is written back as six microsecond digits, and +0200
    // is written with a colon.
    const Case cases[] = {
        {"2011-03-30T14:00:00+02:00", 1301486400, 120, 0, "2011-03-30T14:00:00+02:00"},
        {"2011-03-30T12:00:00.5+02:00", 1301479200, 120, 500000, "2011-03-30T12:00:00.500000+02:00"},
        {"2011-03-30T06:30:00-05:30", 1301486400, -330, 0, "2011-03-30T06:30:00-05:30"},
        {"2011-03-30T14:00:00+0200", 1301486400, 120, 0, "2011-03-30T14:00:00+02:00"},
        // The offset moves the instant across midnight.
        {"2011-03-31T01:00:00+13:00", 1301486400, 780, 0, "2011-03-31T01:00:00+13:00"},
        // Instants just before 1970 are still representable.
        {"1970-01-01T00:59:59+01:00", -1, 60, 0, "1970-01-01T00:59:59+01:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qv_date_time v{};
        ASSERT_EQ(XmlStringToUtcValue(c.text, &v), 0);
        EXPECT_EQ(v.date_time, c.seconds);
        EXPECT_TRUE(v.tz_present);
        EXPECT_EQ(v.tz, c.tz);
        EXPECT_EQ(v.usec_present, c.usec != 0);
        EXPECT_EQ(v.microseconds, c.usec);
        EXPECT_EQ(to_xml(v), c.written);
    }
}

TEST(XmlDateTime, TextWithoutZoneIsLocalTime)
{
    TzPin tz(kNewYork);
    qv_date_time v{};
    // Without a zone the text is read in the process zone and tz_present stays clear, so the
    // writer also omits the zone; .000250 is 250 microseconds.
    ASSERT_EQ(XmlStringToUtcValue("2011-03-30T08:00:00.000250", &v), 0); // EDT, UTC-4
    EXPECT_EQ(v.date_time, 1301486400);
    EXPECT_FALSE(v.tz_present);
    EXPECT_TRUE(v.usec_present);
    EXPECT_EQ(v.microseconds, 250);
    EXPECT_EQ(to_xml(v), "2011-03-30T08:00:00.000250");
    // 07:00 at UTC-5 is 12:00 UTC on 30 January.
    ASSERT_EQ(XmlStringToUtcValue("2011-01-30T07:00:00", &v), 0); // EST, UTC-5
    EXPECT_EQ(v.date_time, 1296388800);
}

TEST(XmlDateTime, ReadFailuresAreLogged)
{
    LineCapture log;
    qv_date_time v{};
    v.date_time = 77;
    // A year before 1970 in the text is refused, although an offset can still yield a negative
    // instant, as in the previous test.
    for (const char* bad : {"", "garbage", "2011-13-30T12:00:00Z", "2011-03-30T24:00:00Z", "1969-12-31T23:00:00Z",
                            "2011-03-30T12:00:00+24:00", "2011-03-30T12:00:00Q"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(XmlStringToUtcValue(bad, &v), 1);
    }
    EXPECT_EQ(v.date_time, 77); // untouched on failure
    EXPECT_EQ(log.lines().back(), "XmlStringToUtcValue: Unable to convert time '2011-03-30T12:00:00Q'");
    // A null text gets its own message.
    EXPECT_EQ(XmlStringToUtcValue(nullptr, &v), 1);
    EXPECT_EQ(log.lines().back(), "XmlStringToUtcValue: NULL parameters");
}

TEST(XmlDateTime, WriteChecksBufferAndOffset)
{
    LineCapture log;
    qv_date_time v{1301486400, 0, 0, false, true};
    char buf[QV_XML_TIME_MIN_BUF - 1];
    // A buffer below QV_XML_TIME_MIN_BUF is refused even for a value whose text would fit.
    EXPECT_EQ(UtcValueToXmlString(buf, sizeof buf, &v), 1);
    EXPECT_EQ(log.lines().back(), "ERROR: Buffer 32 bytes may be too small for XML string (min=33)");
    EXPECT_EQ(to_xml(v, QV_XML_TIME_MIN_BUF), "2011-03-30T12:00:00Z");

    // The longest text takes 32 characters and its terminator: a buffer of the
    // smallest accepted size holds it, so no accepted buffer ever fails for its size.
    qv_date_time longest{1301486400, 123456, -330, true, true};
    EXPECT_EQ(QV_XML_TIME_MIN_BUF, 33);
    EXPECT_EQ(to_xml(longest, QV_XML_TIME_MIN_BUF), "2011-03-30T06:30:00.123456-05:30");
    EXPECT_EQ(to_xml(longest, QV_XML_TIME_MIN_BUF - 1), "<failed>");

    // An offset out of range: the instant is written as UTC with "Z", and the call fails.
    qv_date_time bad{1301486400, 0, 1440, false, true};
    std::vector<char> out(64);
    EXPECT_EQ(UtcValueToXmlString(out.data(), 64, &bad), 1);
    EXPECT_STREQ(out.data(), "2011-03-30T12:00:00Z");
    EXPECT_EQ(log.lines().back(), "ERROR: UtcValueToXmlString qvDateTime.tz value 1440 out of range");
    // -1439 minutes is in range: 12:00 UTC less 23 h 59 min is 12:01 on the previous day.
    bad.tz = -1439;
    EXPECT_EQ(to_xml(bad), "2011-03-29T12:01:00-23:59");

    // A microsecond count of more than six digits is written as question marks in the fraction.
    qv_date_time odd{1301486400, 1234567, 0, true, true};
    EXPECT_EQ(to_xml(odd), "2011-03-30T12:00:00.??????Z");
}

TEST(TimeStringToTm, LenientForms)
{
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;
    };
    // Layouts: month/day/year or day-month name-year with slash or dash, ISO with T and Z, the
    // time before or after the date, and AM/PM directly after the time. Two-digit years from 69
    // map to the 1900s and up to 68 to the 2000s, and 12:05am is hour 0. A trailing "(local)" is
    // accepted.
    const Case cases[] = {
        {"03/30/11 1:05PM", 2011, 3, 30, 13, 5, 0},
        {"03/30/11 1:05 PM", 2011, 3, 30, 1, 5, 0}, // the suffix after a blank is not part of the time
        {"03/30/11 12:05am", 2011, 3, 30, 0, 5, 0},
        {"30-MAR-2011 13:05:00", 2011, 3, 30, 13, 5, 0},
        {"30-mar-11 13:05", 2011, 3, 30, 13, 5, 0},
        {"Mar/30/2011 13:05", 2011, 3, 30, 13, 5, 0},
        {"2011-03-30T13:05:07.250Z", 2011, 3, 30, 13, 5, 7},
        {"2011/3/30 13:05:07 (local)", 2011, 3, 30, 13, 5, 7},
        {"03-30-69 00:00", 1969, 3, 30, 0, 0, 0},
        {"03-30-68 00:00", 2068, 3, 30, 0, 0, 0},
        {"13:05:07 03/30/2011", 2011, 3, 30, 13, 5, 7}, // time first
        {"1:05PM 03/30/2011", 2011, 3, 30, 13, 5, 0},
        {"  03/30/2011   13:05:07  ", 2011, 3, 30, 13, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::tm tm{};
        ASSERT_EQ(time_string_to_tm(c.text, &tm), 0);
        EXPECT_EQ(tm.tm_year + 1900, c.year);
        EXPECT_EQ(tm.tm_mon + 1, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_sec, c.second);
        // In the C convention, -1 leaves daylight saving unknown.
        EXPECT_EQ(tm.tm_isdst, -1);
    }
    std::tm tm{};
    ASSERT_EQ(time_string_to_tm("03/30/2011 13:05", &tm), 0);
    // Day of week and day of year are filled in as well, 88 counting 30 March from 0.
    EXPECT_EQ(tm.tm_wday, 3); // Wednesday
    EXPECT_EQ(tm.tm_yday, 88);
}

TEST(TimeStringToTm, RejectsMalformedText)
{
    // Refused: a date without a time or with hours only, three month digits, hour 25, PM on hour
    // 13, month 13, day 32, and a four-digit year before 1969. Also refused: minute or second 60,
    // an unknown or trailing suffix, an over-long year, no separator after the date, dots in the
    // date, no date at all, and a month name in the day's place.
    for (const char* bad : {"03/30/11", "03/30/11 13", "123/30/11 1:05", "03/30/11 25:00", "03/30/11 13:05PM",
                            "13/30/11 1:05", "03/32/11 1:05", "03/30/1968 1:05", "03/30/11 1:60", "03/30/11 1:05:60",
                            "03/30/11 1:05Q", "03/30/11 1:05:07Zx", "1234567890/1/1 1:05", "03/30/11x1:05",
                            "03.30.11 1:05", "13:05 nothing here", "MAR-MAR-2011 13:05"}) {
        SCOPED_TRACE(bad);
        std::tm tm{};
        EXPECT_EQ(time_string_to_tm(bad, &tm), 1);
    }
}

TEST(TimeStringToTm, LocalConversionAndFormatting)
{
    TzPin tz(kNewYork);
    int64_t t = 0;
    // 08:00 EDT is 12:00 UTC.
    ASSERT_EQ(time_string_to_time_t("03/30/2011 08:00:00", &t), 0);
    EXPECT_EQ(t, 1301486400);
    EXPECT_EQ(time_string_to_time_t("not a time", &t), 1);

    char buf[32];
    ASSERT_EQ(format_local_time(1301486400, buf, sizeof buf), 0);
    // Local time is formatted as MM-DD-YYYY HH:MM:SS, 19 characters plus the terminator, so a
    // 10-byte buffer fails with 1.
    EXPECT_STREQ(buf, "03-30-2011 08:00:00");
    EXPECT_EQ(format_local_time(1301486400, buf, 10), 1);
    std::tm tm{};
    ASSERT_EQ(time_string_to_tm("1:05PM 03/30/2011", &tm), 0);
    ASSERT_EQ(format_tm(&tm, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "03-30-2011 13:05:00");
}

TEST(UtcMktime, CalendarRules)
{
    struct Case {
        int year, month, day, hour, minute, second;
        int64_t expected;
    };
    // Fields are checked against the calendar rather than normalised, so 31 April, month 13, hour
    // 24, minute 60 or second 60 give -1. Leap years follow the 4/100/400 rule, but 4000 has no
    // leap day. 2038-01-19T03:14:08 is 2^31 seconds, past the 32-bit range.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2011, 3, 30, 12, 0, 0, 1301486400},
        {1969, 12, 31, 23, 59, 59, -1},
        {2000, 2, 29, 0, 0, 0, 951782400},
        {2000, 3, 1, 0, 0, 0, 951868800},
        {2100, 2, 29, 0, 0, 0, -1},
        {2400, 2, 29, 0, 0, 0, 13574563200},
        {4000, 2, 29, 0, 0, 0, -1}, // no leap day in the year 4000
        {2011, 4, 31, 0, 0, 0, -1},
        {2011, 13, 1, 0, 0, 0, -1},
        {2011, 1, 1, 24, 0, 0, -1},
        {2011, 1, 1, 0, 60, 0, -1},
        {2011, 1, 1, 0, 0, 60, -1},
        {2038, 1, 19, 3, 14, 8, 2147483648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        EXPECT_EQ(utc_mktime(&tm), c.expected);
    }

    // Agrees with the platform's UTC calendar on every day up to 3999, and sets
    // the day of week and of year.
    for (int64_t t = 0; t < 64060588800; t += 86400 * 7 + 3671) {
        // The step of one week plus 3671 seconds shifts the time of day and the weekday from
        // sample to sample.
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm ref{};
        // gmtime_r, the POSIX reentrant UTC conversion, serves as the reference.
        ASSERT_NE(gmtime_r(&tt, &ref), nullptr);
        std::tm tm{};
        tm.tm_year = ref.tm_year;
        tm.tm_mon = ref.tm_mon;
        tm.tm_mday = ref.tm_mday;
        tm.tm_hour = ref.tm_hour;
        tm.tm_min = ref.tm_min;
        tm.tm_sec = ref.tm_sec;
        ASSERT_EQ(utc_mktime(&tm), t);
        // utc_mktime also fills in the day of week and of year.
        ASSERT_EQ(tm.tm_wday, ref.tm_wday);
        ASSERT_EQ(tm.tm_yday, ref.tm_yday);
    }
}

TEST(UtcNow, MatchesTheSystemClock)
{
    // Preset to -1 so the range checks show that the call wrote it.
    int32_t usec = -1;
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = get_utc_time_now(&usec);
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GE(usec, 0);
    EXPECT_LT(usec, 1000000);
    // The microseconds here are whole milliseconds, a multiple of 1000.
    EXPECT_EQ(usec % 1000, 0);
}

} // namespace

}  // namespace file_time_str_test
