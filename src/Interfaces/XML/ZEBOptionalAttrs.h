// Attributes a body writer adds to an element's list only when their value is
// set: text when not empty, a number when not 0, a flag when true, a time as
// its format asks, a code's name when the code is not 0. Shared by the data message writers.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/time_str.h"
#include "zebutil/QvExtensions.h"

namespace ZEBMessageED::OptionalAttrs {

inline void AddIfSet(TAVREL::QvExtensions::AttributeList& attrs, const char* name, const std::string& value)
{
    if (!value.empty())
        attrs.emplace_back(name, value);
}

inline void AddIfNonZero(TAVREL::QvExtensions::AttributeList& attrs, const char* name, int32_t value)
{
    if (value != 0)
        attrs.emplace_back(name, static_cast<int>(value));
}

inline void AddIfTrue(TAVREL::QvExtensions::AttributeList& attrs, const char* name, bool value)
{
    if (value)
        attrs.emplace_back(name, true);
}

// Which times a format leaves out: those of 0 seconds, of negative seconds,
// or of seconds not after 1970-01-01T00:00:00.
enum class TimeShown { NonZero, NotNegative, Positive };

inline void AddTimeIf(TAVREL::QvExtensions::AttributeList& attrs, const char* name, const qv_date_time& value,
                      TimeShown shown)
{
    const int64_t s = value.date_time;
    if (shown == TimeShown::NonZero ? s != 0 : shown == TimeShown::NotNegative ? s >= 0 : s > 0)
        attrs.emplace_back(name, value);
}

// The code's name (nameOf(code)) when the code is not 0.
template <class Code, class NameOf>
void AddNameIfSet(TAVREL::QvExtensions::AttributeList& attrs, const char* name, Code code, NameOf nameOf)
{
    if (code != 0)
        attrs.emplace_back(name, nameOf(code));
}

} // namespace ZEBMessageED::OptionalAttrs
