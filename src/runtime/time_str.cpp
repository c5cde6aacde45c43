// Calendar and text time conversions.
#include "runtime/time_str.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/slog.h"

// Passed with __LINE__ to every slog call below, so each log entry names this source file.
static const char* const thisFileName = __FILE__;

namespace {

// ---------------------------------------------------------------- lenient date/time parser
constexpr int MAX_TOKENS = 10;
// A digit token may be nine characters long only right after a '.' token, so in parse_date this
// length marks a month name.
constexpr int NAME_LEN = 9; // length given to a month-name token

// value is the number read or the month number; len is the digit count or NAME_LEN; delim is the
// character that ended the token, normalized: white space or end of text gives ' ', '/' gives '-',
// and AM/PM gives 'A' or 'P'.
struct Token {
    int32_t value;
    int len;
    char delim; // ' ', ':', '.', '-', '+', 'T', 'Z', 'A' or 'P'
};

// parse_date_time zeroes the whole struct, so fields the text does not give (seconds, fraction,
// zone) stay 0 or false; msec, usec and nsec all come from the same fraction.
struct ParsedTime {
    int year, month, day, hour, minute, second;
    int32_t msec, usec, nsec;
    bool hasZone;
    int32_t zoneMinutes; // signed, positive east
};

// These helpers take unsigned char and test ASCII ranges directly, so the results do not depend on
// the locale.
bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
bool is_alpha(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_space(unsigned char c)
{
    // The range '\t'..'\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_cntrl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}
char upper(unsigned char c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Month number of a three-letter name at p, 0 when none.
int month_name(const unsigned char* p)
{
    static const char* const names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Only the first three characters are compared; tokenize then requires a '-' or '/' directly
    // behind them, so a full month name never matches.
    if (!is_alpha(p[0]) || !is_alpha(p[1]) || !is_alpha(p[2]))
        return 0;
    for (int i = 0; i < 12; ++i) {
        if (upper(p[0]) == names[i][0] && upper(p[1]) == names[i][1] && upper(p[2]) == names[i][2])
            return i + 1;
    }
    return 0;
}

// Cuts the text into tokens. False when the text is malformed; tokenizing ends
// quietly at "(", at the end, after 10 tokens, or at a word that is no token.
bool tokenize(const char* text, Token* toks, int& count)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    count = 0;
    while (count < MAX_TOKENS) {
        while (is_space(*p))
            ++p;
        // A '(' ends the tokens, so a trailing parenthesized remark is ignored.
        if (*p == '\0' || *p == '(')
            break;
        Token t{};
        // A word is accepted only as a month name with a separator, e.g. "Mar/" gives value 3, len
        // NAME_LEN, delim '-', and four characters are consumed; any other word ends tokenizing
        // with success. For that reason "10:30 AM", with a blank, keeps the time but drops the AM.
        if (!is_digit(*p)) {
            int m = month_name(p);
            if (m == 0 || (p[3] != '-' && p[3] != '/'))
                break;
            t.value = m;
            t.len = NAME_LEN;
            t.delim = '-';
            p += 4;
            toks[count++] = t;
            continue;
        }
        // Nine digits at most, so value stays below 10^9 and fits int32_t.
        while (is_digit(*p)) {
            if (++t.len > 9)
                return false;
            t.value = t.value * 10 + (*p - '0');
            ++p;
        }
        // Only a token behind a '.' may have any length from 1 to 9; every other number must have
        // 1, 2 or 4 digits, so "123" fails.
        const bool fraction = count > 0 && toks[count - 1].delim == '.';
        if (!fraction && t.len != 1 && t.len != 2 && t.len != 4)
            return false;
        // A '.' followed by end, white space, a sign, T or Z is a trailing dot and is skipped; the
        // character behind it then becomes the delimiter, and no fraction is expected.
        if (*p == '.') {
            const unsigned char nx = p[1];
            if (nx == '\0' || is_space(nx) || nx == '+' || nx == '-' || upper(nx) == 'T' || upper(nx) == 'Z')
                ++p;
        }
        const char c = upper(*p);
        // At the end of text p is not advanced; the next loop round stops at the terminator.
        if (c == '\0') {
            t.delim = ' ';
        } else if (is_space(*p)) {
            t.delim = ' ';
            ++p;
        } else if (c == ':' || c == '.' || c == '-' || c == '+') {
            t.delim = c;
            ++p;
        } else if (c == '/') {
            t.delim = '-';
            ++p;
        } else if (c == 'T') {
            // 'T' separates a date from a time, so a digit must follow directly.
            if (!is_digit(p[1]))
                return false;
            t.delim = 'T';
            ++p;
        } else if (c == 'Z') {
            const unsigned char nx = p[1];
            // 'Z' must be followed by a control character (which includes the terminator), a blank
            // or '('.
            if (!(is_cntrl(nx) || nx == ' ' || nx == '('))
                return false;
            t.delim = 'Z';
            ++p;
        } else if (c == 'A' || c == 'P') {
            ++p;
            if (upper(*p) == 'M')
                ++p;
            if (is_alpha(*p) || is_digit(*p))
                return false;
            t.delim = c;
        } else {
            return false;
        }
        toks[count++] = t;
    }
    return true;
}

int two_digit_year(const Token& t)
{
    // Three or more digits are taken as the full year; two digits 69..99 give 19xx and 0..68 give
    // 20xx, e.g. 70 gives 1970 and 68 gives 2068.
    if (t.len > 2)
        return t.value;
    return t.value > 68 ? 1900 + t.value : 2000 + t.value;
}

// Reads the three date tokens by their lengths and the date order
// (1 month-day-year, 2 day-month-year, 3 year-month-day).
bool parse_date(const Token* d, int order, ParsedTime& out)
{
    // 'S' means one or two digits, 'L' four digits, 'N' a month name, and '?' any other length,
    // which matches no layout.
    auto kind = [](const Token& t) { return t.len <= 2 ? 'S' : t.len == 4 ? 'L' : t.len == NAME_LEN ? 'N' : '?'; };
    const char k0 = kind(d[0]);
    const char k1 = kind(d[1]);
    const char k2 = kind(d[2]);
    enum { MDY, DMY, YMD } layout;
    // order decides only where the kinds leave a choice. Three short fields follow order directly.
    // Short-short-long is DMY only for order 2. Short-name-short is YMD only for order 3.
    if (k0 == 'S' && k1 == 'S' && k2 == 'S')
        layout = order == 1 ? MDY : order == 2 ? DMY : YMD;
    else if (k0 == 'S' && k1 == 'S' && k2 == 'L')
        layout = order == 2 ? DMY : MDY;
    else if (k0 == 'S' && k1 == 'N' && k2 == 'S')
        layout = order == 3 ? YMD : DMY;
    else if (k0 == 'S' && k1 == 'N' && k2 == 'L')
        layout = DMY;
    else if (k0 == 'L' && (k1 == 'S' || k1 == 'N') && k2 == 'S')
        layout = YMD;
    else if (k0 == 'N' && k1 == 'S' && (k2 == 'S' || k2 == 'L'))
        layout = MDY;
    else
        return false;
    const Token* y = nullptr;
    const Token* m = nullptr;
    const Token* dd = nullptr;
    switch (layout) {
    case MDY:
        m = &d[0], dd = &d[1], y = &d[2];
        break;
    case DMY:
        dd = &d[0], m = &d[1], y = &d[2];
        break;
    case YMD:
        y = &d[0], m = &d[1], dd = &d[2];
        break;
    }
    out.year = two_digit_year(*y);
    out.month = m->value;
    out.day = dd->value;
    // The day is only checked against 1..31, not against the length of its month; a two-digit 69
    // passes as 1969.
    return out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= 31 && out.year >= 1969;
}

// Reads hour, minutes, optional seconds, fraction, AM/PM and zone from toks[i..count).
bool parse_time(const Token* toks, int i, int count, ParsedTime& out)
{
    // The hour token must end in ':' and a minute token must follow.
    if (i + 1 >= count || toks[i].delim != ':')
        return false;
    out.hour = toks[i].value;
    out.minute = toks[i + 1].value;
    int last = i + 1;
    if (toks[last].delim == ':') {
        if (last + 1 >= count)
            return false;
        out.second = toks[++last].value;
    }
    if (toks[last].delim == '.') {
        if (last + 1 >= count)
            return false;
        const Token& f = toks[++last];
        int32_t ns = f.value;
        // The fraction is padded to nine digits, e.g. ".5" (len 1) gives 500000000 ns, 500000 us
        // and 500 ms.
        for (int n = f.len; n < 9; ++n)
            ns *= 10;
        out.nsec = ns;
        out.usec = ns / 1000;
        out.msec = ns / 1000000;
    }
    const char d = toks[last].delim;
    // Hours 1..12 only; 12 AM becomes 0, 1..11 PM gain 12, and 12 PM stays 12.
    if (d == 'A' || d == 'P') {
        if (out.hour < 1 || out.hour > 12)
            return false;
        if (d == 'A' && out.hour == 12)
            out.hour = 0;
        else if (d == 'P' && out.hour < 12)
            out.hour += 12;
    } else if (d == 'Z') {
        out.hasZone = true;
        out.zoneMinutes = 0;
    } else if (d == '+' || d == '-') {
        if (last + 1 >= count)
            return false;
        const Token& h = toks[last + 1];
        int32_t minutes = 0;
        if (h.delim == ':') {
            if (last + 2 >= count || toks[last + 2].len != 2)
                return false;
            const int32_t mm = toks[last + 2].value;
            if (h.value > 23 || mm > 59)
                return false;
            minutes = h.value * 60 + mm;
        } else if (h.len == 4) {
            // "0530" gives 5 * 60 + 30 = 330; this form is not range-checked.
            minutes = h.value / 100 * 60 + h.value % 100; // hhmm, taken as given
        } else {
            return false;
        }
        out.hasZone = true;
        out.zoneMinutes = d == '-' ? -minutes : minutes;
    }
    // Checked after the AM/PM conversion; any delimiter other than those handled leaves the zone
    // unset and ignores later tokens.
    return out.hour >= 0 && out.hour <= 23 && out.minute >= 0 && out.minute <= 59 && out.second >= 0 &&
           out.second <= 59;
}

bool parse_date_time(const char* text, int order, ParsedTime& out)
{
    out = ParsedTime{};
    Token toks[MAX_TOKENS];
    int count = 0;
    // Five tokens at least: three for the date, then hour and minute.
    if (!tokenize(text, toks, count) || count < 5)
        return false;
    int dateAt = -1;
    int timeAt = -1;
    // Date first: two '-' tokens, then a third ending in a blank or 'T'; the time starts at token
    // 3, e.g. "yyyy-mm-dd hh:mm".
    if (toks[0].delim == '-' && toks[1].delim == '-') {
        if (toks[2].delim != ' ' && toks[2].delim != 'T')
            return false;
        dateAt = 0;
        timeAt = 3;
    } else if (toks[0].delim == ':') {
        if (std::strchr(" :Z+-AP", toks[1].delim) == nullptr)
            return false;
        timeAt = 0;
        for (int i = 2; i + 2 < count; ++i) {
            if (toks[i].delim == '-' && toks[i + 1].delim == '-') {
                dateAt = i;
                break;
            }
        }
    }
    if (dateAt < 0 || timeAt < 0)
        return false;
    return parse_date(&toks[dateAt], order, out) && parse_time(toks, timeAt, count, out);
}

void to_tm(const ParsedTime& pt, std::tm& tm)
{
    tm = std::tm{};
    tm.tm_year = pt.year - 1900;
    tm.tm_mon = pt.month - 1;
    tm.tm_mday = pt.day;
    tm.tm_hour = pt.hour;
    tm.tm_min = pt.minute;
    tm.tm_sec = pt.second;
    // -1 leaves the daylight saving decision to mktime.
    tm.tm_isdst = -1;
}

// The fields taken as local time (daylight saving left to the platform).
int64_t local_mktime(const std::tm& in)
{
    // mktime writes normalized fields back into its argument, so it works on a copy; -1 is its
    // failure value.
    std::tm tm = in;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// Appends text to buf[0..size) at len; false when it does not fit.
bool append(char* buf, int32_t size, size_t& len, const char* text)
{
    const size_t n = std::strlen(text);
    // The text must fit with its terminator: len + n < size. memcpy copies the terminator too.
    if (len + n >= static_cast<size_t>(size))
        return false;
    std::memcpy(buf + len, text, n + 1);
    len += n;
    return true;
}

// ---------------------------------------------------------------- UTC calendar
// Leap rule of utc_mktime: not every 4000 years, and none from 32768 on.
bool utc_leap(int64_t y)
{
    if (y >= 32768 || y % 4000 == 0)
        return false;
    return y % 400 == 0 || (y % 100 != 0 && y % 4 == 0);
}

// Days before each month in a common year; utc_mktime adds one after February in leap years.
constexpr int CUM_DAYS[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

int64_t utc_mktime(std::tm* tm)
{
    // Fields are validated, never normalized; -1 for any invalid input.
    if (tm == nullptr)
        return -1;
    const int64_t year = static_cast<int64_t>(tm->tm_year) + 1900;
    // Years before 1970 and a seconds value of 60 are rejected.
    if (year < 1970 || tm->tm_mon < 0 || tm->tm_mon > 11 || tm->tm_hour < 0 || tm->tm_hour > 23 || tm->tm_min < 0 ||
        tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 59)
        return -1;
    const bool leap = utc_leap(year);
    // February gets 29 days in a leap year, as defined by utc_leap.
    const int mlen = MONTH_DAYS[tm->tm_mon] + (tm->tm_mon == 1 && leap ? 1 : 0);
    if (tm->tm_mday < 1 || tm->tm_mday > mlen)
        return -1;
    const int64_t y1 = year - 1;
    // Leap days in years 1..year-1: 969 per full 4000 years (the multiple of 4000 excluded), 97
    // per 400, 24 per 100, 1 per 4. For year 1970, y1 = 1969 gives 0 + 4*97 + 3*24 + 17 = 477.
    const int64_t leapDays = (y1 / 4000) * 969 + ((y1 % 4000) / 400) * 97 + ((y1 % 400) / 100) * 24 + (y1 % 100) / 4;
    const int yday = CUM_DAYS[tm->tm_mon] + (leap && tm->tm_mon > 1 ? 1 : 0) + tm->tm_mday - 1;
    // 1970-01-01 is day 0.
    const int64_t days = year * 365 + leapDays + yday - 719527;
    // The epoch day is a Thursday (tm_wday 4); days is never negative here, so % gives 0..6.
    tm->tm_wday = static_cast<int>((days + 4) % 7);
    tm->tm_yday = yday;
    return ((days * 24 + tm->tm_hour) * 60 + tm->tm_min) * 60 + tm->tm_sec;
}

int format_tm(const std::tm* tm, char* buf, size_t size)
{
    if (tm == nullptr || buf == nullptr || size == 0)
        return 1;
    // strftime returns 0 when the text does not fit; this format always takes 19 characters, so
    // size must be at least 20.
    if (std::strftime(buf, size, "%m-%d-%Y %H:%M:%S", tm) == 0) {
        buf[0] = '\0';
        return 1;
    }
    return 0;
}

int format_local_time(int64_t seconds, char* buf, size_t size)
{
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    // localtime_r fills the caller's tm instead of shared static storage.
    if (localtime_r(&t, &tm) == nullptr)
        return 1;
    return format_tm(&tm, buf, size);
}

int time_string_to_tm(const char* text, std::tm* tm)
{
    if (text == nullptr || tm == nullptr)
        return 1;
    ParsedTime pt{};
    // Order 1: ambiguous dates are read month-day-year; any fraction and zone are dropped.
    if (!parse_date_time(text, 1, pt))
        return 1;
    to_tm(pt, *tm);
    // The return value is ignored: when utc_mktime rejects the fields (e.g. a year before 1970 or
    // day 31 of a 30-day month), tm_wday and tm_yday stay 0.
    utc_mktime(tm); // day of week and day of year
    tm->tm_isdst = -1;
    return 0;
}

int time_string_to_time_t(const char* text, int64_t* seconds)
{
    if (seconds == nullptr)
        return 1;
    std::tm tm{};
    if (time_string_to_tm(text, &tm) != 0)
        return 1;
    // The fields are taken as local time; the text's zone plays no part.
    const int64_t t = local_mktime(tm);
    if (t == -1)
        return 1;
    *seconds = t;
    return 0;
}

int XmlStringToUtcValue(const char* text, qv_date_time* value)
{
    if (text == nullptr || value == nullptr) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "XmlStringToUtcValue: NULL parameters");
        return 1;
    }
    ParsedTime pt{};
    int64_t secs = -1;
    bool converted = false;
    std::tm tm{};
    // Order 3: ambiguous dates are read year-month-day.
    if (parse_date_time(text, 3, pt)) {
        to_tm(pt, tm);
        if (!pt.hasZone) {
            secs = local_mktime(tm);
            converted = secs != -1;
        } else {
            // The fields are the time in the given offset: the instant is
            // those fields as UTC less the offset.
            secs = utc_mktime(&tm);
            converted = secs != -1;
            // The -1 check comes before the shift, e.g. "+02:00" gives zoneMinutes 120 and
            // subtracts 7200 seconds.
            secs -= static_cast<int64_t>(pt.zoneMinutes) * 60;
        }
    }
    if (!converted) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "XmlStringToUtcValue: Unable to convert time '%s'", text);
        return 1;
    }
    value->date_time = secs;
    value->microseconds = pt.usec;
    // A fraction of zero, such as ".000", reports no microseconds.
    value->usec_present = pt.usec != 0;
    value->tz_present = pt.hasZone;
    value->tz = pt.hasZone ? pt.zoneMinutes : 0;
    return 0;
}

int UtcValueToXmlString(char* buf, int32_t size, const qv_date_time* value)
{
    if (buf == nullptr || value == nullptr)
        return 1;
    if (size < QV_XML_TIME_MIN_BUF) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
             "ERROR: Buffer %d bytes may be too small for XML string (min=%d)", static_cast<int>(size),
             QV_XML_TIME_MIN_BUF);
        return 1;
    }
    buf[0] = '\0';
    // The offset must lie strictly within 24 hours (±1440 minutes).
    const bool tzInRange = value->tz < 1440 && value->tz > -1440;
    std::tm tm{};
    // Without a zone the time is shown as local time with no suffix.
    if (!value->tz_present) {
        const std::time_t t = static_cast<std::time_t>(value->date_time);
        if (localtime_r(&t, &tm) == nullptr)
            return 1;
    } else {
        // The instant shown in the value's own offset.
        int64_t shown = value->date_time;
        // An out-of-range offset is not applied; the time is then shown as UTC with "Z", and 1 is
        // returned.
        if (tzInRange)
            shown += static_cast<int64_t>(value->tz) * 60;
        const std::time_t t = static_cast<std::time_t>(shown);
        if (gmtime_r(&t, &tm) == nullptr)
            return 1;
    }
    // strftime gets 12 fewer bytes than the buffer, leaving room for the fraction and offset
    // suffixes; each append below still checks that its piece fits.
    size_t len = std::strftime(buf, static_cast<size_t>(size - 12), "%Y-%m-%dT%H:%M:%S", &tm);
    if (len == 0) {
        buf[0] = '\0';
        return 1;
    }
    char piece[32];
    bool fits = true;
    if (value->usec_present) {
        std::snprintf(piece, sizeof piece, ".%06d", static_cast<int>(value->microseconds));
        // A value that prints longer than seven characters is replaced by a placeholder of fixed
        // width.
        fits = append(buf, size, len, std::strlen(piece) > 7 ? ".??????" : piece);
    }
    int rc = 0;
    if (fits && value->tz_present) {
        if (!tzInRange) {
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
                 "ERROR: UtcValueToXmlString qvDateTime.tz value %d out of range", static_cast<int>(value->tz));
            rc = 1;
            fits = append(buf, size, len, "Z");
        } else if (value->tz == 0) {
            fits = append(buf, size, len, "Z");
        } else {
            // E.g. tz -330 gives "-05:30".
            const int32_t a = std::abs(value->tz);
            std::snprintf(piece, sizeof piece, "%c%02d:%02d", value->tz < 0 ? '-' : '+', static_cast<int>(a / 60),
                          static_cast<int>(a % 60));
            fits = append(buf, size, len, std::strlen(piece) > 6 ? "+??:??" : piece);
        }
    }
    // A suffix that does not fit empties the whole buffer.
    if (!fits) {
        // Never cut the text: a shortened time would read as another time.
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
             "ERROR: Buffer %d bytes may be too small for XML string (min=%d)", static_cast<int>(size),
             QV_XML_TIME_MIN_BUF);
        buf[0] = '\0';
        return 1;
    }
    // Still 1 when an out-of-range offset was written as "Z".
    return rc;
}

int64_t get_utc_time_now(int32_t* microseconds)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    if (microseconds != nullptr)
        *microseconds = static_cast<int32_t>(ms % 1000) * 1000;
    return ms / 1000;
}
