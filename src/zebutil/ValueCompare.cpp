// Value: equality with plain values and with other values, across representations.
#include "zebutil/Value.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "zebutil/ValueInternal.h"

namespace TAVREL {
namespace ValueNS {

using namespace value_internal;

// ---- equality

bool Value::equalsNumber(int64_t x) const
{
    // A floating content equals x only when it is a whole number in int64 range with that value,
    // so 3.0 equals 3 and 2.5 equals no integer.
    switch (m_type) {
    case TypeFloat32:
        return sameNumber(static_cast<double>(m_f32), x);
    case TypeFloat64:
        return sameNumber(m_f64, x);
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
        return ToInt64() == x;
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
        // An unsigned content never equals a negative x: Unsigned8 255 against -1 is false.
        return sameNumber(x, ToUInt64());
    default:
        return false;
    }
}

bool Value::equalsNumber(uint64_t x) const
{
    switch (m_type) {
    case TypeFloat32:
        return sameNumber(static_cast<double>(m_f32), x);
    case TypeFloat64:
        return sameNumber(m_f64, x);
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
        // A negative signed content never equals an unsigned argument, so Integer8 -1 differs from
        // 18446744073709551615.
        return sameNumber(ToInt64(), x);
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
        return ToUInt64() == x;
    default:
        return false;
    }
}

bool Value::equalsNumber(double x) const
{
    switch (m_type) {
    case TypeFloat32:
        // Float32 widens exactly to double; NaN equals nothing, itself included.
        return static_cast<double>(m_f32) == x;
    case TypeFloat64:
        return m_f64 == x;
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
        // An integer content matches only a whole x in range: Integer32 5 equals 5.0 but not 5.5.
        return sameNumber(x, ToInt64());
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
        return sameNumber(x, ToUInt64());
    default:
        return false;
    }
}

// A number compares by value whatever its width: widened to 64 bits (double
// for floating point) first.
#define VALUE_EQUALS_NUMBER(T, WIDE)                                                                                   \
    bool Value::operator==(T x) const                                                                                  \
    {                                                                                                                  \
        return equalsNumber(static_cast<WIDE>(x));                                                                     \
    }

// The argument's signedness picks the path, not its bits: Unsigned8 200 against int8_t -56 goes
// through the int64 overload and is false.
VALUE_EQUALS_NUMBER(int8_t, int64_t)
VALUE_EQUALS_NUMBER(uint8_t, uint64_t)
VALUE_EQUALS_NUMBER(int16_t, int64_t)
VALUE_EQUALS_NUMBER(uint16_t, uint64_t)
VALUE_EQUALS_NUMBER(int32_t, int64_t)
VALUE_EQUALS_NUMBER(uint32_t, uint64_t)
VALUE_EQUALS_NUMBER(int64_t, int64_t)
VALUE_EQUALS_NUMBER(uint64_t, uint64_t)
VALUE_EQUALS_NUMBER(float, double)
VALUE_EQUALS_NUMBER(double, double)

#undef VALUE_EQUALS_NUMBER

bool Value::operator==(bool x) const
{
    // Only a Boolean content matches; Integer8 1 does not equal true.
    return m_type == TypeBoolean && m_bool == x;
}

bool Value::operator==(TimeArg x) const
{
    // Only a Time content matches, with CompareStdTime deciding equality.
    return m_type == TypeTime && CompareStdTime(&m_time, &x.time) == 0;
}

bool Value::operator==(const std::string& x) const
{
    return m_type == TypeString && m_string == x;
}

bool Value::operator==(const char* x) const
{
    return m_type == TypeString && m_string == (x != nullptr ? x : "");
}

bool Value::operator==(const Octets& x) const
{
    return m_type == TypeOctetstring && m_octets == x;
}

bool Value::operator==(const Bitset& x) const
{
    // A bare bit set carries no count, so it counts as 2048 valid bits; a Bitstring with fewer
    // valid bits never matches.
    return m_type == TypeBitstring && m_bitCount == MaxBitCount && m_bits == x;
}

bool Value::operator==(const Value& other) const
{
    // Both kinds are checked before any member is read.
    if (!validType(m_type) || !validType(other.m_type))
        throw std::invalid_argument("Invalid value type");
    // Dispatch is on the other's kind, and each case reuses a plain-value comparison, so Integer8
    // 3 against Float64 3.0 is true whichever side is this.
    switch (other.m_type) {
    case TypeEmpty:
        return m_type == TypeEmpty;
    case TypeFloat32:
        return equalsNumber(static_cast<double>(other.m_f32));
    case TypeFloat64:
        return equalsNumber(other.m_f64);
    case TypeBoolean:
        return *this == other.m_bool;
    case TypeTime:
        return *this == TimeArg{other.m_time};
    case TypeString:
        return *this == other.m_string;
    case TypeBitstring:
        // Because bits at and above the count are clear, comparing whole bit sets compares only
        // the valid bits.
        return m_type == TypeBitstring && m_bitCount == other.m_bitCount && m_bits == other.m_bits;
    case TypeOctetstring:
        return *this == other.m_octets;
    default:
        // The remaining kinds are the eight integer kinds, widened by signedness to the 64-bit
        // overloads.
        if (other.IsSigned())
            return equalsNumber(other.ToInt64());
        return equalsNumber(other.ToUInt64());
    }
}

}  // namespace ValueNS
}  // namespace TAVREL
