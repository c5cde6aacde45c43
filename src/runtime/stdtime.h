// Standard time: a 64-bit count of 100 ns units since 1601-01-01 00:00 UTC, its
// broken-down fields, its fixed-layout text form and the conversions to the
// seconds-and-nanoseconds pair, the calendar record and database time stamps.
//
// Every function returns a STDTIME_RC (0 = success). A failure code holds the
// number of the function called in bits 20-29, the number of the function in
// which the failure arose in bits 10-19 and the reason in bits 0-9. The
// functions never log.
#pragma once

#include <cstdint>
#include <ctime>

typedef uint64_t StdTime;
typedef int64_t StdTimeSpan; // signed count of 100 ns units
typedef int32_t STDTIME_RC;

constexpr StdTime STDTIME_1970 = 116444736000000000ull; // 1970-01-01 00:00 UTC
constexpr int64_t STDTIME_EPOCH_DIFF_SECONDS = 11644473600ll;
constexpr StdTime STDTIME_TICKS_PER_SECOND = 10000000ull;

// Size of the buffer StdTimeToStdTimeStringA needs ("YYYY-MM-DDTHH:MM:SS.fffffff" and terminator).
constexpr int STDTIME_STRING_SIZE = 28;
// Size of a zone text for NormalizeStdTimeTzoA (9 characters and terminator).
constexpr int STDTIME_TZO_SIZE = 10;

struct StdTimeFields {
    int32_t year;        // 1601..9999
    int32_t month;       // 1..12
    int32_t day;         // 1..length of the month
    int32_t hour;        // 0..23
    int32_t minute;      // 0..59
    int32_t second;      // 0..59
    int32_t millisecond; // 0..999
    int32_t microsecond; // 0..999
    int32_t nanosecond;  // 0..999, a multiple of 100
};

struct StdTimeDelta {
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t milliseconds;
    int32_t microseconds;
    int32_t nanoseconds;
};

// Database time stamp of the mapping database.
struct DbTimeStamp {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction; // nanoseconds
};

// Function numbers (bits 10-19 and 20-29 of a result code).
enum : int32_t {
    STDTIME_FN_NormalizeStdTimeTzoA = 137,
    STDTIME_FN_DbTimeStampToStdTime = 49,
    STDTIME_FN_DbTimeStampToStdTimeFields = 50,
    STDTIME_FN_Rc_StdTime_FileTimeSplit = 151,
    STDTIME_FN_Rc_StdTime_SystemTimeExToFileTime = 156,
    STDTIME_FN_StdTimeDeltaToStdTimeSpan = 182,
    STDTIME_FN_StdTimeFieldsToStdTime = 225,
    STDTIME_FN_StdTimeFieldsToSystemTimeEx = 233,
    STDTIME_FN_StdTimeFields_AddDelta = 241,
    STDTIME_FN_StdTimeFields_AddFraction = 242,
    STDTIME_FN_StdTimeFields_AddSpan = 243,
    STDTIME_FN_StdTimeStringAToStdTime = 293,
    STDTIME_FN_StdTimeStringAToStdTimeFields = 294,
    STDTIME_FN_StdTimeToFileTime = 334,
    STDTIME_FN_StdTimeToStdTimeField = 355,
    STDTIME_FN_StdTimeToStdTimeStringA = 358,
    STDTIME_FN_StdTimeToStructTmEx = 361,
    STDTIME_FN_StdTimeToTimeTypeEx = 365,
    STDTIME_FN_StdTimeW32GetDayofWeekAndYear = 372,
    STDTIME_FN_SystemTimeExToStdTimeFields = 386,
    STDTIME_FN_TimeTypeExToStdTime = 389,
    STDTIME_FN_ValidStdTimeFields = 408,
};

// Failure reasons (bits 0-9 of a result code).
enum : int32_t {
    STDTIME_ERR_argument_out_of_range = 8,
    STDTIME_ERR_failure_in_api_FileTimeToSystemTime = 20,
    STDTIME_ERR_failure_in_api_StdTimeW32GetDayofWeekAndYear = 26,
    STDTIME_ERR_failure_in_api_SystemTimeToFileTime = 27,
    STDTIME_ERR_invalid_day = 32,
    STDTIME_ERR_invalid_delimiter = 33,
    STDTIME_ERR_invalid_hour = 35,
    STDTIME_ERR_invalid_min = 36,
    STDTIME_ERR_invalid_mon = 37,
    STDTIME_ERR_invalid_msec = 38,
    STDTIME_ERR_invalid_nsec = 39,
    STDTIME_ERR_invalid_sec = 40,
    STDTIME_ERR_invalid_timezone_offset = 44,
    STDTIME_ERR_invalid_usec = 46,
    STDTIME_ERR_invalid_year = 47,
    STDTIME_ERR_null_argument = 53,
};

// Parts of a result code.
inline int32_t STDTIME_RC_CALLED(STDTIME_RC rc)
{
    return (rc >> 20) & 0x3FF;
}
inline int32_t STDTIME_RC_ORIGIN(STDTIME_RC rc)
{
    return (rc >> 10) & 0x3FF;
}
inline int32_t STDTIME_RC_REASON(STDTIME_RC rc)
{
    return rc & 0x3FF;
}

// "%Y-%m-%dT%H:%M:%S.fffffff" (27 characters) into buf (STDTIME_STRING_SIZE bytes).
// Times before 1970 and after the year 9999 are refused (reason 8).
STDTIME_RC StdTimeToStdTimeStringA(StdTime t, char* buf);
// Sets *t to 0, then parses the fixed layout into fields and converts them.
STDTIME_RC StdTimeStringAToStdTime(const char* text, StdTime* t);
// Fixed layout "YYYY-MM-DDTHH:MM:SS.fffffff" and an optional zone of at most 9
// characters from position 27; a zone offset is removed, so the fields are UTC.
STDTIME_RC StdTimeStringAToStdTimeFields(const char* text, StdTimeFields* fields);
STDTIME_RC StdTimeFieldsToStdTime(const StdTimeFields* fields, StdTime* t);
// Seconds since 1970 and nanoseconds; times before 1970 are refused (reason 8).
STDTIME_RC StdTimeToTimeTypeEx(StdTime t, int64_t* seconds, int32_t* nanoseconds);
// Negative seconds and a null result give reason 53; values beyond the
// standard-time range give reason 8.
STDTIME_RC TimeTypeExToStdTime(int64_t seconds, int32_t nanoseconds, StdTime* t);
// UTC calendar record and nanoseconds of the second; times before 1970 are refused.
STDTIME_RC StdTimeToStructTmEx(StdTime t, std::tm* out, int32_t* nanoseconds);
STDTIME_RC DbTimeStampToStdTime(const DbTimeStamp* stamp, StdTime* t);
// -1, 0 or 1; -2 when either pointer is null.
int CompareStdTime(const StdTime* a, const StdTime* b);
StdTime ZeroStdTime();
STDTIME_RC ValidStdTimeFields(const StdTimeFields* fields);
STDTIME_RC StdTimeDeltaToStdTimeSpan(const StdTimeDelta* delta, StdTimeSpan* span);
STDTIME_RC StdTimeFields_AddSpan(StdTimeFields* fields, StdTimeSpan span);
STDTIME_RC StdTimeFields_AddDelta(StdTimeFields* fields, const StdTimeDelta* delta);
// Rewrites a zone text (STDTIME_TZO_SIZE bytes) to "", "Z", "+hh:mm" or "+hh:mm:ss".
STDTIME_RC NormalizeStdTimeTzoA(char* tzo);
