// Simple value.
#include "Interfaces/GDA/Client/SimpleValue.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <type_traits>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace {

const char* const thisFileName = "SimpleValue.cpp";

// Codes 4 to 7: boolean, int, unsigned and double, the only kinds the typed setters and getters
// accept.
bool IsTyped(int16_t type) { return type >= SV_BOOLEAN && type <= SV_DOUBLE; }

// Doubles outside the target range (and NaN) would be undefined to cast:
// they saturate (NaN gives 0).
int64_t DoubleToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    // The bound rounds to 2^63 as a double, so every value that would overflow the cast is caught
    // here; 1e19 gives INT64_MAX.
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

int32_t DoubleToInt32(double d)
{
    // Clamped twice, first to 64 and then to 32 bits: 3e9 gives INT32_MAX and -1e20 gives
    // INT32_MIN.
    int64_t v = DoubleToInt64(d);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncated through a 64-bit signed integer, low 32 bits kept.
uint32_t DoubleToUnsigned(double d) { return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64(d))); }

// One number converted between the four numeric kinds of a typed value:
// to boolean, not zero; from boolean, 1 or 0; from double, saturated (NaN
// gives 0); between the integers, cast.
template <class To, class From>
To Numeric(From x)
{
    // Branch order matters: a bool target is tested before a bool source, so a double NaN
    // converted to boolean compares unequal to zero and gives true.
    if constexpr (std::is_same_v<To, From>)
        return x;
    else if constexpr (std::is_same_v<To, bool>)
        return x != From{};
    else if constexpr (std::is_same_v<From, bool>)
        return x ? To{1} : To{0};
    else if constexpr (std::is_same_v<From, double> && std::is_same_v<To, int32_t>)
        return DoubleToInt32(x);
    else if constexpr (std::is_same_v<From, double>)
        return DoubleToUnsigned(x);
    else
        return static_cast<To>(x);
}

// Stores a number in the value's own kind (any other typed kind holds a double).
template <class T>
void StoreNumber(SimpleValue& value, T x)
{
    SimpleValueData& v = value.v;
    // Callers check the code first, so the default branch is reached only for SV_DOUBLE.
    switch (value.type) {
    case SV_BOOLEAN: v.boolean_value = Numeric<bool>(x); break;
    case SV_INT: v.int_value = Numeric<int32_t>(x); break;
    case SV_UNSIGNED: v.unsigned_value = Numeric<uint32_t>(x); break;
    default: v.double_value = Numeric<double>(x); break;
    }
}

// Reads the value's number as a T.
template <class T>
T LoadNumber(const SimpleValue& value)
{
    const SimpleValueData& v = value.v;
    // Same dispatch as StoreNumber, reading the member that the type code names.
    switch (value.type) {
    case SV_BOOLEAN: return Numeric<T>(v.boolean_value);
    case SV_INT: return Numeric<T>(v.int_value);
    case SV_UNSIGNED: return Numeric<T>(v.unsigned_value);
    default: return Numeric<T>(v.double_value);
    }
}

// The calendar fields are ignored, matching what SimpleValueCopy carries over.
bool SameTime(const DateTime& a, const DateTime& b) { return a.time == b.time && a.microseconds == b.microseconds; }

bool SameComplex(const ComplexValue& a, const ComplexValue& b) { return a.real == b.real && a.imaginary == b.imaginary; }

bool SameWord64(const GDA::DAFIdentifiers::Word64& a, const GDA::DAFIdentifiers::Word64& b)
{
    return a.low == b.low && a.high == b.high;
}

template <class T, class Eq>
bool SameSeq(const std::vector<T>& a, const std::vector<T>& b, Eq eq)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!eq(a[i], b[i]))
            return false;
    }
    return true;
}

template <class T>
bool SameSeq(const std::vector<T>& a, const std::vector<T>& b)
{
    // Element-wise equality of the vectors, so a NaN in a double sequence makes two sequences
    // unequal.
    return a == b;
}

[[noreturn]] void InvalidType()
{
    // The failure is logged before the exception leaves the caller.
    ZEB_COMM_ERR_LOG("Invalid data type");
    throw std::runtime_error("Invalid data type");
}

}  // namespace

bool SimpleValueEquals(const SimpleValue& a, const SimpleValue& b)
{
    // Different codes are never equal, even for the same number: int 1 and unsigned 1 compare
    // false.
    if (a.type != b.type)
        return false;
    const SimpleValueData& x = a.v;
    const SimpleValueData& y = b.v;
    switch (a.type) {
    case SV_NULL:
        return true;
    case SV_RESOURCE:
        return GDA::DAFIdentifiers::Equals(x.resource_value, y.resource_value);
    case SV_URI:
        return x.uri_value == y.uri_value;
    case SV_STRING:
        return x.string_value == y.string_value;
    case SV_BOOLEAN:
        return x.boolean_value == y.boolean_value;
    case SV_INT:
        return x.int_value == y.int_value;
    case SV_UNSIGNED:
        return x.unsigned_value == y.unsigned_value;
    case SV_DOUBLE:
        // Plain double comparison: NaN is unequal to itself, while 0.0 equals -0.0.
        return x.double_value == y.double_value;
    case SV_COMPLEX:
        return SameComplex(x.complex_value, y.complex_value);
    case SV_DATETIME:
        return SameTime(x.date_time_value, y.date_time_value);
    case SV_ULONGLONG:
        return SameWord64(x.ulonglong_value, y.ulonglong_value);
    case SV_SHORT:
        return x.short_value == y.short_value;
    case SV_SEQ_RESOURCE:
        return SameSeq(x.resource_seq, y.resource_seq, GDA::DAFIdentifiers::Equals);
    case SV_SEQ_URI:
        return SameSeq(x.uri_seq, y.uri_seq);
    case SV_SEQ_STRING:
        return SameSeq(x.string_seq, y.string_seq);
    case SV_SEQ_BOOLEAN:
        return SameSeq(x.boolean_seq, y.boolean_seq);
    case SV_SEQ_INT:
        return SameSeq(x.int_seq, y.int_seq);
    case SV_SEQ_UNSIGNED:
        return SameSeq(x.unsigned_seq, y.unsigned_seq);
    case SV_SEQ_DOUBLE:
        return SameSeq(x.double_seq, y.double_seq);
    case SV_SEQ_COMPLEX:
        return SameSeq(x.complex_seq, y.complex_seq, SameComplex);
    case SV_SEQ_DATETIME:
        return SameSeq(x.date_time_seq, y.date_time_seq, SameTime);
    case SV_SEQ_ULONGLONG:
        return SameSeq(x.ulonglong_seq, y.ulonglong_seq, SameWord64);
    // This also makes a value of code 11, or of any unknown code, unequal even to itself.
    default:
        // The extended codes carry nothing this library compares.
        return false;
    }
}

void SimpleValueCopy(SimpleValue& target, const SimpleValue& source)
{
    if (&target == &source)
        return;
    // Only the member that belongs to the code is copied; the other members of target keep their
    // old contents, so a string left from an earlier value stays in place but unused.
    target.type = source.type;
    SimpleValueData& t = target.v;
    const SimpleValueData& s = source.v;
    switch (source.type) {
    case SV_RESOURCE:
        t.resource_value = s.resource_value;
        break;
    case SV_URI:
        t.uri_value = s.uri_value;
        break;
    case SV_STRING:
        t.string_value = s.string_value;
        break;
    case SV_BOOLEAN:
        t.boolean_value = s.boolean_value;
        break;
    case SV_INT:
        t.int_value = s.int_value;
        break;
    case SV_UNSIGNED:
        t.unsigned_value = s.unsigned_value;
        break;
    case SV_DOUBLE:
        t.double_value = s.double_value;
        break;
    case SV_COMPLEX:
        t.complex_value = s.complex_value;
        break;
    case SV_DATETIME:
        // The calendar form is not copied, so a copy never carries over fields that a converter
        // filled.
        t.date_time_value.time = s.date_time_value.time;
        t.date_time_value.microseconds = s.date_time_value.microseconds;
        break;
    case SV_ULONGLONG:
        t.ulonglong_value = s.ulonglong_value;
        break;
    case SV_SHORT:
        t.short_value = s.short_value;
        break;
    case SV_SEQ_RESOURCE:
        t.resource_seq = s.resource_seq;
        break;
    case SV_SEQ_URI:
        t.uri_seq = s.uri_seq;
        break;
    case SV_SEQ_STRING:
        t.string_seq = s.string_seq;
        break;
    case SV_SEQ_BOOLEAN:
        t.boolean_seq = s.boolean_seq;
        break;
    case SV_SEQ_INT:
        t.int_seq = s.int_seq;
        break;
    case SV_SEQ_UNSIGNED:
        t.unsigned_seq = s.unsigned_seq;
        break;
    case SV_SEQ_DOUBLE:
        t.double_seq = s.double_seq;
        break;
    case SV_SEQ_COMPLEX:
        t.complex_seq = s.complex_seq;
        break;
    case SV_SEQ_DATETIME:
        t.date_time_seq = s.date_time_seq;
        break;
    case SV_SEQ_ULONGLONG:
        t.ulonglong_seq = s.ulonglong_seq;
        break;
    // For SV_NULL, SV_EXTENDED and unknown codes only the type code is copied.
    default:
        break;
    }
}

namespace GDA {
namespace DAFDescriptions {

CSimpleValue::CSimpleValue(int16_t type)
{
    // Codes outside 4 to 7 are checked before anything is stored, so an invalid object is never
    // built.
    if (!IsTyped(type))
        InvalidType();
    m_value.type = type;
}

// Both copy paths go through SimpleValueCopy, so a copied date-time loses its calendar fields.
CSimpleValue::CSimpleValue(const SimpleValue& value) { SimpleValueCopy(m_value, value); }

CSimpleValue::CSimpleValue(const CSimpleValue& other) { SimpleValueCopy(m_value, other.m_value); }

CSimpleValue& CSimpleValue::operator=(const CSimpleValue& other)
{
    SimpleValueCopy(m_value, other.m_value);
    return *this;
}

CSimpleValue& CSimpleValue::operator=(const SimpleValue& value)
{
    SimpleValueCopy(m_value, value);
    return *this;
}

// Every typed setter and getter calls this first, so a resource or string value throws instead of
// reading an unrelated member.
void CSimpleValue::CheckTyped() const
{
    if (!IsTyped(m_value.type))
        InvalidType();
}

void CSimpleValue::SetBoolean(bool x)
{
    CheckTyped();
    // The argument is converted into the current kind, not into its own: SetBoolean(true) on an
    // SV_DOUBLE value stores 1.0.
    StoreNumber(m_value, x);
}

void CSimpleValue::SetInt(int32_t x)
{
    CheckTyped();
    // SetInt(-1) on an SV_UNSIGNED value stores 4294967295; the type code itself never changes.
    StoreNumber(m_value, x);
}

void CSimpleValue::SetUnsigned(uint32_t x)
{
    CheckTyped();
    StoreNumber(m_value, x);
}

void CSimpleValue::SetDouble(double x)
{
    CheckTyped();
    // SetDouble(2.7) on an SV_INT value truncates to 2; on SV_BOOLEAN it stores true.
    StoreNumber(m_value, x);
}

bool CSimpleValue::GetBoolean() const
{
    CheckTyped();
    // Any nonzero stored number reads as true.
    return LoadNumber<bool>(m_value);
}

int32_t CSimpleValue::GetInt() const
{
    CheckTyped();
    // A stored double of 1e12 reads as INT32_MAX, and NaN reads as 0.
    return LoadNumber<int32_t>(m_value);
}

uint32_t CSimpleValue::GetUnsigned() const
{
    CheckTyped();
    // A stored int of -1 reads as 4294967295.
    return LoadNumber<uint32_t>(m_value);
}

double CSimpleValue::GetDouble() const
{
    CheckTyped();
    return LoadNumber<double>(m_value);
}

bool CSimpleValue::IsNullResource() const
{
    // Any code other than SV_RESOURCE gives false, even SV_NULL.
    return m_value.type == SV_RESOURCE && DAFIdentifiers::CResourceID(m_value.v.resource_value).IsNull();
}

std::string CSimpleValue::ToString() const
{
    const SimpleValueData& v = m_value.v;
    // Large enough for the longest %f text of a double, about 310 digits.
    char buf[512];
    switch (m_value.type) {
    case SV_RESOURCE:
        return DAFIdentifiers::CResourceID(v.resource_value).ToString();
    case SV_URI:
        return v.uri_value;
    case SV_STRING:
        return v.string_value;
    case SV_BOOLEAN:
        return v.boolean_value ? "true" : "false";
    case SV_INT:
        std::snprintf(buf, sizeof buf, "%" PRId32, v.int_value);
        return buf;
    case SV_UNSIGNED:
        std::snprintf(buf, sizeof buf, "%" PRIu32, v.unsigned_value);
        return buf;
    case SV_DOUBLE:
        // Six decimals always: 1.5 gives "1.500000".
        std::snprintf(buf, sizeof buf, "%f", v.double_value);
        return buf;
    case SV_DATETIME: {
        // The fixed-width calendar text, as in "Sun Mar 27 10:15:00 2011".
        std::time_t t = static_cast<std::time_t>(v.date_time_value.time);
        std::tm tm{};
        // Converted in the local time zone; a time that cannot be converted, or whose year falls
        // outside 0 to 9999, gives empty text.
        if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 0)
            return std::string();
        // A return of zero means the text did not fit, which also gives empty text.
        if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm) == 0)
            return std::string();
        return buf;
    }
    case SV_SHORT:
        // Widened to int so that it matches %d.
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.short_value));
        return buf;
    // Null, complex, 64-bit unsigned, extended and every sequence code give empty text.
    default:
        return std::string();
    }
}

}  // namespace DAFDescriptions
}  // namespace GDA
