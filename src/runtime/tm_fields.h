// The nine calendar fields of the C struct tm, copied between records that
// carry them under the same names: struct tm itself and the fixed 32-bit
// forms of the value and message records.
#pragma once

// A To whose calendar fields are those of in; any other field of To is zero.
template <typename To, typename From>
To tm_fields_copy(const From& in)
{
    To out{};
    out.tm_sec = static_cast<decltype(out.tm_sec)>(in.tm_sec);
    out.tm_min = static_cast<decltype(out.tm_min)>(in.tm_min);
    out.tm_hour = static_cast<decltype(out.tm_hour)>(in.tm_hour);
    out.tm_mday = static_cast<decltype(out.tm_mday)>(in.tm_mday);
    out.tm_mon = static_cast<decltype(out.tm_mon)>(in.tm_mon);
    out.tm_year = static_cast<decltype(out.tm_year)>(in.tm_year);
    out.tm_wday = static_cast<decltype(out.tm_wday)>(in.tm_wday);
    out.tm_yday = static_cast<decltype(out.tm_yday)>(in.tm_yday);
    out.tm_isdst = static_cast<decltype(out.tm_isdst)>(in.tm_isdst);
    return out;
}
