// Helpers shared by the files of Value: the error texts, conversions between
// text, bytes, bits and numbers, and the member of each plain type. Only
// Value's own files include this.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "zebutil/Value.h"

namespace TAVREL {
namespace ValueNS {
namespace value_internal {

const char* const kIncompatible = "Incompatible types";
const char* const kIllegal = "Illegal value";
const char* const kInvalidTime = "Invalid time string";
const char* const kBitsetTooBig = "Bitset too big";

[[noreturn]] void incompatible();
[[noreturn]] void illegal();

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A decimal integer read from text as the runtime's atol does: leading blanks,
// an optional sign, digits up to the first other character; no digits read as
// 0. Numbers beyond 64 bits are marked overflowed.
struct TextInteger {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

TextInteger readInteger(const std::string& text);

// The text's number as T; "Illegal value" outside T's limits.
template <class T>
T textToInteger(const std::string& text)
{
    const TextInteger r = readInteger(text);
    if (r.overflow)
        illegal();
    if (!r.negative) {
        if (!std::in_range<T>(r.magnitude))
            illegal();
        return static_cast<T>(r.magnitude);
    }
    // The most negative 64-bit number has a magnitude of 2^63.
    if (r.magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
        illegal();
    const int64_t v = r.magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                          ? std::numeric_limits<int64_t>::min()
                          : -static_cast<int64_t>(r.magnitude);
    if (!std::in_range<T>(v))
        illegal();
    return static_cast<T>(v);
}

// A floating number read from text as the runtime's atof does: leading blanks,
// an optional sign, the longest number that follows; text without a number
// reads as 0. False when the number lies outside the range of a double.
bool readFloating(const std::string& text, double& out);

// A floating number truncated toward zero into T; "Illegal value" when the
// truncated number lies outside T's limits or x is not a number.
template <class T>
T floatingToInteger(double x)
{
    if (std::isnan(x))
        illegal();
    const double t = std::trunc(x);
    // Both limits are exact in double; the upper bound is exclusive (2^63 and
    // 2^64 for the 64-bit kinds).
    if (t < static_cast<double>(std::numeric_limits<T>::min()) ||
        t >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
        illegal();
    return static_cast<T>(t);
}

float doubleToFloat(double x, const char* errorText);

// Little-endian image of x (the platform is little-endian).
template <class T>
Octets bytesOf(const T& x)
{
    Octets out(sizeof(T));
    std::memcpy(out.data(), &x, sizeof(T));
    return out;
}

Bitset bitsOfBytes(const uint8_t* data, size_t length);

template <class T>
Bitset bitsOf(const T& x)
{
    const Octets bytes = bytesOf(x);
    return bitsOfBytes(bytes.data(), bytes.size());
}

std::string hexText(const Octets& bytes);
// Hexadecimal text to bytes: blanks removed, then pairs of digits of either case.
Octets hexBytes(const std::string& text);
std::string timeText(StdTime t);
StdTime textTime(const std::string& text);
bool textBool(const std::string& text);

// Bits below count as an unsigned number; "Illegal value" above 32 bits.
uint32_t bitsNumber(const Bitset& bits, int32_t count);

// The little-endian image of 1 to sizeof(T) bytes, zero-extended.
template <class T>
T octetsImage(const Octets& bytes)
{
    if (bytes.empty() || bytes.size() > sizeof(T))
        illegal();
    unsigned char image[sizeof(T)] = {};
    std::memcpy(image, bytes.data(), bytes.size());
    T out;
    std::memcpy(&out, image, sizeof(T));
    return out;
}

// Width in bytes of a fixed-size kind; 0 for the others.
size_t kindWidth(int32_t type);
bool validType(int32_t type);

// Exact comparisons between numbers of different representations.
bool sameNumber(int64_t a, uint64_t b);
bool sameNumber(double a, int64_t b);
bool sameNumber(double a, uint64_t b);

// Calls f with a std::type_identity of the member type of an integer kind.
template <class F>
void forIntegerKind(int32_t type, F&& f)
{
    switch (type) {
    case TypeInteger8:
        f(std::type_identity<int8_t>{});
        break;
    case TypeInteger16:
        f(std::type_identity<int16_t>{});
        break;
    case TypeInteger32:
        f(std::type_identity<int32_t>{});
        break;
    case TypeInteger64:
        f(std::type_identity<int64_t>{});
        break;
    case TypeUnsigned8:
        f(std::type_identity<uint8_t>{});
        break;
    case TypeUnsigned16:
        f(std::type_identity<uint16_t>{});
        break;
    case TypeUnsigned32:
        f(std::type_identity<uint32_t>{});
        break;
    case TypeUnsigned64:
        f(std::type_identity<uint64_t>{});
        break;
    default:
        break;
    }
}

bool isIntegerKind(int32_t type);

// The kind of a plain integer type.
template <class T>
constexpr int32_t kindOf()
{
    if constexpr (std::is_same_v<T, int8_t>)
        return TypeInteger8;
    else if constexpr (std::is_same_v<T, int16_t>)
        return TypeInteger16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return TypeInteger32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return TypeInteger64;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return TypeUnsigned8;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return TypeUnsigned16;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return TypeUnsigned32;
    else
        return TypeUnsigned64;
}

}  // namespace value_internal

// ---- members by type

template <class T>
T& Value::member()
{
    if constexpr (std::is_same_v<T, int8_t>)
        return m_i8;
    else if constexpr (std::is_same_v<T, int16_t>)
        return m_i16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return m_i32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return m_i64;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return m_u8;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return m_u16;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return m_u32;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return m_u64;
    else if constexpr (std::is_same_v<T, float>)
        return m_f32;
    else if constexpr (std::is_same_v<T, double>)
        return m_f64;
    else if constexpr (std::is_same_v<T, bool>)
        return m_bool;
    else
        static_assert(std::is_same_v<T, StdTime> && false, "no member of this type");
}

template <class T>
const T& Value::member() const
{
    return const_cast<Value*>(this)->member<T>();
}

}  // namespace ValueNS
}  // namespace TAVREL
