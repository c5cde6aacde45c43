// Conversion of simple values between type codes.
#include "Interfaces/HSDA/Generic/DAISValueConversion.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "runtime/stdtime.h"

namespace DAIS {

namespace {

// A number in a form that holds every 64-bit integer and every double exactly
// enough to range-check it: an integer part (signed or unsigned) or a double.
struct Number {
    // Only the member matching kind is meaningful. Signed values come from signed type codes or
    // from negative text, so the text "5" arrives as Unsigned 5 and "-5" as Signed -5.
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0.0;
};

// Optional sign then decimal digits, nothing else (no white space).
bool ParseIntegerText(const std::string& text, Number& out)
{
    if (text.empty())
        return false;
    size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    // A lone sign such as "+" has no digits and is refused.
    if (pos >= text.size())
        return false;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // This refuses a digit that would carry value past 64 bits. With value
        // 1844674407370955161, digit 5 passes and gives UINT64_MAX, while digit 6 fails because
        // (UINT64_MAX - 6) / 10 is 1844674407370955160.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (negative) {
        // The magnitude may reach 2^63. It is mapped straight to INT64_MIN because negating 2^63
        // as an int64_t would overflow, and "-0" gives Signed 0.
        if (value > static_cast<uint64_t>(INT64_MAX) + 1)
            return false;
        out.kind = Number::Signed;
        out.s = value == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(value);
    } else {
        out.kind = Number::Unsigned;
        out.u = value;
    }
    return true;
}

// A whole text that strtod reads, finite; no leading white space.
bool ParseRealText(const std::string& text, double& out)
{
    // strtod would skip leading white space, so it is refused here. Trailing characters are caught
    // below because end then stops short of the text's end.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // "1.5x" fails on end, "1e400" fails on ERANGE, and "inf" or "nan" are read by strtod but fail
    // isfinite.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

// The braced identifier form exactly: "{" 8 hex "-" 8 hex "-" 8 hex "-" 8 hex "}".
bool ParseBracedID(const std::string& text, GDA::DAFIdentifiers::ResourceID& out)
{
    // 37 characters are two braces, 32 hex digits and 3 dashes; the dashes sit at positions 9, 18
    // and 27.
    if (text.size() != 37 || text[0] != '{' || text[36] != '}')
        return false;
    for (size_t i = 1; i < 36; ++i) {
        bool dash = (i == 9 || i == 18 || i == 27);
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    out = GDA::DAFIdentifiers::CResourceID(text);
    return true;
}

// The number held by a numeric (or boolean) value; false for other codes and
// for NaN or infinite doubles.
bool ToNumber(const SimpleValue& value, Number& n)
{
    const SimpleValueData& v = value.v;
    switch (value.type) {
    case SV_BOOLEAN:
        n.kind = Number::Unsigned;
        n.u = v.boolean_value ? 1 : 0;
        return true;
    case SV_INT:
        n.kind = Number::Signed;
        n.s = v.int_value;
        return true;
    case SV_SHORT:
        n.kind = Number::Signed;
        n.s = v.short_value;
        return true;
    case SV_UNSIGNED:
        n.kind = Number::Unsigned;
        n.u = v.unsigned_value;
        return true;
    // The two 32-bit halves are joined, so high 1 and low 0 give 4294967296.
    case SV_ULONGLONG:
        n.kind = Number::Unsigned;
        n.u = (static_cast<uint64_t>(v.ulonglong_value.high) << 32) | v.ulonglong_value.low;
        return true;
    case SV_DOUBLE:
        if (!std::isfinite(v.double_value))
            return false;
        n.kind = Number::Real;
        n.d = v.double_value;
        return true;
    default:
        return false;
    }
}

// The number truncated toward zero into [min, max]; false when outside.
bool ToRange(const Number& n, int64_t min, uint64_t max, int64_t& s, uint64_t& u, bool& negative)
{
    // Callers read s only for signed targets and u only for unsigned ones. Signed targets have a
    // max of at most INT32_MAX, so a larger Unsigned value fails before the INT64_MAX clamp of s
    // could matter.
    switch (n.kind) {
    case Number::Signed:
        // Unsigned targets pass min 0, so -1 converted to SV_UNSIGNED fails here.
        if (n.s < min || (n.s >= 0 && static_cast<uint64_t>(n.s) > max))
            return false;
        negative = n.s < 0;
        s = n.s;
        u = negative ? 0 : static_cast<uint64_t>(n.s);
        return true;
    case Number::Unsigned:
        if (n.u > max)
            return false;
        negative = false;
        u = n.u;
        s = n.u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n.u);
        return true;
    case Number::Real: {
        // Truncation goes toward zero, so -3.9 becomes -3. For a short target, 32767.9 passes as
        // 32767, while 32768.0 fails because it is not below 32767 + 1.
        double t = std::trunc(n.d);
        // Both bounds are exact as doubles for every target here but 64-bit
        // unsigned, whose upper bound 2^64 is excluded.
        if (t < static_cast<double>(min) || t >= static_cast<double>(max) + 1.0)
            return false;
        negative = t < 0;
        if (negative) {
            s = static_cast<int64_t>(t);
            u = 0;
        } else {
            u = static_cast<uint64_t>(t);
            s = u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
        }
        return true;
    }
    }
    return false;
}

// Integers above 2^53 round to the nearest double, so 2^53 + 1 comes out as 2^53.
double ToDouble(const Number& n)
{
    switch (n.kind) {
    case Number::Signed:
        return static_cast<double>(n.s);
    case Number::Unsigned:
        return static_cast<double>(n.u);
    default:
        return n.d;
    }
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 512-byte buffer; vsnprintf cuts longer output and still terminates it. The
// texts formatted here are single numbers.
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Text of a value for a string (or URI) target; false when it has none.
bool ToText(const SimpleValue& value, std::string& out)
{
    const SimpleValueData& v = value.v;
    switch (value.type) {
    case SV_RESOURCE:
        // A resource is written as four decimal numbers separated by colons: container high and
        // low, then fragment high and low.
        out = Format("%" PRIu32 ":%" PRIu32 ":%" PRIu32 ":%" PRIu32, v.resource_value.container.high,
                     v.resource_value.container.low, v.resource_value.fragment.high, v.resource_value.fragment.low);
        return true;
    case SV_URI:
        out = v.uri_value;
        return true;
    case SV_STRING:
        out = v.string_value;
        return true;
    case SV_BOOLEAN:
        out = v.boolean_value ? "true" : "false";
        return true;
    case SV_INT:
        out = Format("%" PRId32, v.int_value);
        return true;
    case SV_UNSIGNED:
        out = Format("%" PRIu32, v.unsigned_value);
        return true;
    case SV_DOUBLE:
        out = Format("%f", v.double_value);
        return true;
    case SV_COMPLEX:
        out = Format("%f + %fi", v.complex_value.real, v.complex_value.imaginary);
        return true;
    case SV_DATETIME:
        out = DateTimeText(v.date_time_value);
        return !out.empty();
    case SV_ULONGLONG:
        out = Format("%" PRIu64, (static_cast<uint64_t>(v.ulonglong_value.high) << 32) | v.ulonglong_value.low);
        return true;
    case SV_SHORT:
        out = Format("%d", static_cast<int>(v.short_value));
        return true;
    default:
        return false;
    }
}

// Number read from a text for a numeric target: integers for integer targets,
// real numbers for a double.
bool TextToNumber(const std::string& text, int16_t to, Number& n)
{
    // Complex targets also take a real number. Integer targets parse digits only, so "1.5" and
    // "1e3" fail for them.
    if (to == SV_DOUBLE || to == SV_COMPLEX) {
        n.kind = Number::Real;
        return ParseRealText(text, n.d);
    }
    return ParseIntegerText(text, n);
}

}  // namespace

bool ParseBooleanText(const std::string& text, bool& out)
{
    // strcasecmp makes "TRUE" and "False" match, while "1" and "0" must match exactly. " 1", "01"
    // and "yes" are refused.
    if (strcasecmp(text.c_str(), "true") == 0 || text == "1") {
        out = true;
        return true;
    }
    if (strcasecmp(text.c_str(), "false") == 0 || text == "0") {
        out = false;
        return true;
    }
    return false;
}

std::string DateTimeText(const DateTime& time)
{
    StdTime t = 0;
    // Either call returning nonzero gives empty text, which ToText reports as no conversion.
    if (TimeTypeExToStdTime(time.time, time.microseconds * 1000, &t) != 0)
        return std::string();
    char buf[STDTIME_STRING_SIZE + 4] = {};
    if (StdTimeToStdTimeStringA(t, buf) != 0)
        return std::string();
    return buf;
}

bool ConvertSimpleValue(const SimpleValue& value, int16_t to, SimpleValue& out)
{
    // Resetting first means a failed conversion still leaves out holding a default value tagged
    // with type `to`.
    out = SimpleValue();
    out.type = to;
    SimpleValueData& o = out.v;
    // An identical type is copied without checks, so a NaN double converts to double even though
    // ToNumber would refuse it.
    if (value.type == to) {
        SimpleValueCopy(out, value);
        return true;
    }
    const bool fromText = value.type == SV_STRING || value.type == SV_URI;
    // For a value that is not a string, text refers to the uri member; it is read only when
    // fromText is true.
    const std::string& text = value.type == SV_STRING ? value.v.string_value : value.v.uri_value;
    switch (to) {
    case SV_STRING:
        return ToText(value, o.string_value);
    case SV_URI:
        return ToText(value, o.uri_value);
    case SV_RESOURCE:
        // A resource comes only from braced text, so any numeric source gives false.
        return fromText && ParseBracedID(text, o.resource_value);
    case SV_BOOLEAN: {
        if (fromText)
            return ParseBooleanText(text, o.boolean_value);
        Number n;
        if (value.type == SV_DOUBLE) {
            // NaN is not zero: true, like every other non-zero double.
            o.boolean_value = value.v.double_value != 0.0;
            return true;
        }
        // With doubles handled above, ToNumber yields only Signed or Unsigned here. Date-time,
        // complex and resource sources fail.
        if (!ToNumber(value, n))
            return false;
        o.boolean_value = n.kind == Number::Signed ? n.s != 0 : n.u != 0;
        return true;
    }
    case SV_INT:
    case SV_UNSIGNED:
    case SV_ULONGLONG:
    case SV_SHORT: {
        Number n;
        if (fromText ? !TextToNumber(text, to, n) : !ToNumber(value, n))
            return false;
        // min stays 0 for the unsigned targets, and the default branch serves SV_SHORT.
        int64_t min = 0;
        uint64_t max = 0;
        switch (to) {
        case SV_INT: min = INT32_MIN; max = INT32_MAX; break;
        case SV_UNSIGNED: max = UINT32_MAX; break;
        case SV_ULONGLONG: max = UINT64_MAX; break;
        default: min = INT16_MIN; max = INT16_MAX; break;
        }
        int64_t s = 0;
        uint64_t u = 0;
        bool negative = false;
        // For example, the text "70000" for SV_SHORT parses as Unsigned 70000, which exceeds
        // 32767, so the call returns false.
        if (!ToRange(n, min, max, s, u, negative))
            return false;
        switch (to) {
        case SV_INT: o.int_value = static_cast<int32_t>(s); break;
        case SV_UNSIGNED: o.unsigned_value = static_cast<uint32_t>(u); break;
        case SV_ULONGLONG:
            // The 64-bit result is split back into its two 32-bit halves.
            o.ulonglong_value.low = static_cast<uint32_t>(u);
            o.ulonglong_value.high = static_cast<uint32_t>(u >> 32);
            break;
        default: o.short_value = static_cast<int16_t>(s); break;
        }
        return true;
    }
    case SV_DOUBLE:
    case SV_COMPLEX: {
        Number n;
        // Double and complex targets are not range-checked. A complex target receives only the
        // real part; the imaginary part keeps what the reset gave it.
        if (fromText ? !TextToNumber(text, to, n) : !ToNumber(value, n))
            return false;
        if (to == SV_DOUBLE)
            o.double_value = ToDouble(n);
        else
            o.complex_value.real = ToDouble(n);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace DAIS
