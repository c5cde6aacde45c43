// Value: reading the value as another type.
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

// ---- getters

template <class T>
T Value::toInteger() const
{
    // Each integer kind is read from its own member and must fit T, so an Integer16 of -1 read as
    // uint8_t is illegal. Floating kinds are truncated toward zero (2.9 gives 2, -2.9 gives -2),
    // and NaN or an out-of-range result is illegal. Strings are parsed like atol and then
    // range-checked. Octet strings are read as a little-endian image of 1 to sizeof(T) bytes, so
    // {0x01, 0x02} read as uint16_t gives 0x0201, and read as int8_t is illegal.
    switch (m_type) {
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64: {
        // The result is assigned inside the lambda. Every case label above is an integer kind, so
        // forIntegerKind always calls it.
        T out{};
        forIntegerKind(m_type, [&](auto tag) {
            const auto v = member<typename decltype(tag)::type>();
            if (!std::in_range<T>(v))
                illegal();
            out = static_cast<T>(v);
        });
        return out;
    }
    case TypeFloat32:
        return floatingToInteger<T>(static_cast<double>(m_f32));
    case TypeFloat64:
        return floatingToInteger<T>(m_f64);
    case TypeBoolean:
        return static_cast<T>(m_bool ? 1 : 0);
    case TypeString:
        return textToInteger<T>(m_string);
    case TypeBitstring: {
        // bitsNumber itself rejects more than 32 bits. The second check narrows further, so a
        // 9-bit value of 300 read as uint8_t is illegal.
        const uint32_t n = bitsNumber(m_bits, m_bitCount);
        if (!std::in_range<T>(n))
            illegal();
        return static_cast<T>(n);
    }
    case TypeOctetstring:
        return octetsImage<T>(m_octets);
    default:
        incompatible();
    }
}

// Each expansion is a public getter for one width; ToLong is the int32_t one and ToULong the
// uint32_t one.
#define VALUE_TO_INTEGER(T, NAME)                                                                                      \
    T Value::NAME() const                                                                                              \
    {                                                                                                                  \
        return toInteger<T>();                                                                                         \
    }

VALUE_TO_INTEGER(int8_t, ToInt8)
VALUE_TO_INTEGER(int16_t, ToInt16)
VALUE_TO_INTEGER(int32_t, ToLong)
VALUE_TO_INTEGER(int64_t, ToInt64)
VALUE_TO_INTEGER(uint8_t, ToUInt8)
VALUE_TO_INTEGER(uint16_t, ToUInt16)
VALUE_TO_INTEGER(uint32_t, ToULong)
VALUE_TO_INTEGER(uint64_t, ToUInt64)

#undef VALUE_TO_INTEGER

double Value::ToDouble() const
{
    switch (m_type) {
    case TypeFloat32:
        return static_cast<double>(m_f32);
    case TypeFloat64:
        return m_f64;
    case TypeBoolean:
        return m_bool ? 1.0 : 0.0;
    case TypeString: {
        double d = 0.0;
        // A string with no number reads as 0.0; only a number beyond double's range fails here.
        if (!readFloating(m_string, d))
            illegal();
        return d;
    }
    case TypeBitstring:
        return static_cast<double>(bitsNumber(m_bits, m_bitCount));
    case TypeOctetstring:
        return octetsImage<double>(m_octets);
    default: {
        // This default branch also receives the kinds that have no numeric reading, such as time.
        // isIntegerKind is what sends those to incompatible().
        if (!isIntegerKind(m_type))
            incompatible();
        double out = 0.0;
        // A 64-bit integer above 2^53 may be rounded to the nearest double.
        forIntegerKind(m_type, [&](auto tag) { out = static_cast<double>(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

float Value::ToFloat() const
{
    switch (m_type) {
    case TypeFloat32:
        return m_f32;
    case TypeFloat64:
        // A Float64 outside float's range is not narrowed silently. doubleToFloat is handed
        // kIllegal as its error text.
        return doubleToFloat(m_f64, kIllegal);
    case TypeBoolean:
        return m_bool ? 1.0f : 0.0f;
    case TypeString:
        return doubleToFloat(ToDouble(), kIllegal);
    case TypeBitstring:
        return static_cast<float>(bitsNumber(m_bits, m_bitCount));
    case TypeOctetstring:
        return octetsImage<float>(m_octets);
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        float out = 0.0f;
        // Integers above 2^24 round, so 16777217 becomes 16777216.0f.
        forIntegerKind(m_type, [&](auto tag) { out = static_cast<float>(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

bool Value::ToBool() const
{
    switch (m_type) {
    case TypeFloat32:
        // A NaN compares unequal to zero, so it reads as true.
        return m_f32 != 0.0f;
    case TypeFloat64:
        return m_f64 != 0.0;
    case TypeBoolean:
        return m_bool;
    case TypeString:
        return textBool(m_string);
    case TypeBitstring:
        return bitsNumber(m_bits, m_bitCount) != 0;
    case TypeOctetstring:
        // Only a single byte has a boolean reading; an empty string or one of two or more bytes is
        // illegal.
        if (m_octets.size() != 1)
            illegal();
        return m_octets[0] != 0;
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        bool out = false;
        forIntegerKind(m_type, [&](auto tag) { out = member<typename decltype(tag)::type>() != 0; });
        return out;
    }
    }
}

StdTime Value::ToTime() const
{
    switch (m_type) {
    case TypeTime:
        return m_time;
    case TypeString:
        return textTime(m_string);
    default:
        incompatible();
    }
}

Bitset Value::ToBitset() const
{
    switch (m_type) {
    case TypeFloat32:
        return bitsOf(m_f32);
    case TypeFloat64:
        return bitsOf(m_f64);
    case TypeBoolean: {
        Bitset bits;
        bits.set(0, m_bool);
        return bits;
    }
    case TypeTime:
        return bitsOf(m_time);
    case TypeString: {
        Bitset bits;
        // Character k sets bit k, so the first character is bit 0. Any character other than '1'
        // leaves its bit clear rather than being rejected.
        for (size_t k = 0; k < m_string.size(); ++k) {
            if (m_string[k] != '1')
                continue;
            // Only a '1' at or past MaxBitCount throws; '0' characters beyond the limit are
            // ignored.
            if (k >= static_cast<size_t>(MaxBitCount))
                throw std::out_of_range(kBitsetTooBig);
            bits.set(k);
        }
        return bits;
    }
    case TypeBitstring:
        return m_bits;
    case TypeOctetstring:
        // The octets must fit the bitset. More than MaxBitCount/8 bytes is treated as
        // incompatible, not truncated.
        if (m_octets.size() > static_cast<size_t>(MaxBitCount / 8))
            incompatible();
        return bitsOfBytes(m_octets.data(), m_octets.size());
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        Bitset out;
        // The bits are the member's raw little-endian bytes, with bit 0 the low bit of the first
        // byte.
        forIntegerKind(m_type, [&](auto tag) { out = bitsOf(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

Octets Value::ToOctets(int32_t start, int32_t count) const
{
    // A zero count returns an empty result before the kind is examined, even for kinds that would
    // otherwise be incompatible.
    if (count == 0)
        return Octets();
    switch (m_type) {
    case TypeFloat32:
        return bytesOf(m_f32);
    case TypeFloat64:
        return bytesOf(m_f64);
    case TypeBoolean:
        return Octets{static_cast<uint8_t>(m_bool ? 1 : 0)};
    case TypeTime:
        return bytesOf(m_time);
    case TypeString:
        return hexBytes(m_string);
    case TypeBitstring: {
        // Most significant bit first within each byte.
        Octets out(static_cast<size_t>((m_bitCount + 7) / 8));
        // For example, 10 bits with bits 0 and 9 set give two bytes, {0x80, 0x40}.
        for (int32_t i = 0; i < m_bitCount; ++i)
            if (m_bits.test(static_cast<size_t>(i)))
                out[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80u >> (i % 8));
        return out;
    }
    // start and count are applied only in this case; every other kind returns its whole image.
    case TypeOctetstring: {
        if (start < 0 || static_cast<size_t>(start) > m_octets.size())
            throw std::out_of_range("Index out of range");
        const size_t rest = m_octets.size() - static_cast<size_t>(start);
        // A negative count means up to the end, and a count past the end is clipped. With 5
        // octets, start 2 and count 10 give 3 bytes; start 5 gives an empty result.
        const size_t n = count < 0 ? rest : std::min(rest, static_cast<size_t>(count));
        return Octets(m_octets.begin() + start, m_octets.begin() + start + static_cast<ptrdiff_t>(n));
    }
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        Octets out;
        forIntegerKind(m_type, [&](auto tag) { out = bytesOf(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

}  // namespace ValueNS
}  // namespace TAVREL
