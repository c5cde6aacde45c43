// Calendar and text time conversions: the lenient date/time text parser, the XML
// date-time value and its text form, and a UTC calendar-to-seconds function.
// The text functions return 0 for success and 1 for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The XML date-time value.
struct qv_date_time {
    int64_t date_time;    // seconds since 1970-01-01 00:00 UTC
    int32_t microseconds; // fraction of the second
    int32_t tz;           // zone offset in minutes, positive east
    bool usec_present;    // fraction present
    bool tz_present;      // zone present
};

// Longest text UtcValueToXmlString writes ("YYYY-MM-DDTHH:MM:SS.ffffff+hh:mm").
constexpr int QV_XML_TIME_MAX_LEN = 32;
// Smallest buffer it accepts: the longest text and its terminator, so every
// value fits a buffer it accepts.
constexpr int QV_XML_TIME_MIN_BUF = QV_XML_TIME_MAX_LEN + 1;

// Local time of the seconds as "%m-%d-%Y %H:%M:%S"; 1 when it has no local form.
int format_local_time(int64_t seconds, char* buf, size_t size);
// The calendar record as "%m-%d-%Y %H:%M:%S".
int format_tm(const std::tm* tm, char* buf, size_t size);
// Lenient date and time (date order month-day-year). Fills year - 1900,
// month - 1, day, hour, minute, second, day of week and day of year; the
// daylight-saving flag is left unknown (-1).
int time_string_to_tm(const char* text, std::tm* tm);
// time_string_to_tm, then the fields taken as local time.
int time_string_to_time_t(const char* text, int64_t* seconds);
// XML date-time text (date order year-month-day). A text with "Z" or a zero
// offset is UTC; a text with an offset is the UTC instant of those fields less
// the offset, the offset kept for writing; a text without zone is local time.
int XmlStringToUtcValue(const char* text, qv_date_time* value);
// XML form of the value into buf (at least QV_XML_TIME_MIN_BUF bytes). With an
// offset the instant is shown in that offset, followed by the offset; with
// offset 0 it is UTC followed by "Z"; without zone it is local time.
int UtcValueToXmlString(char* buf, int32_t size, const qv_date_time* value);
// Current seconds since 1970; *microseconds gets the milliseconds times 1000.
int64_t get_utc_time_now(int32_t* microseconds);
// UTC calendar record -> seconds since 1970, or -1 for a record before 1970 or
// with a field out of range. Sets the record's day of week and day of year.
int64_t utc_mktime(std::tm* tm);
