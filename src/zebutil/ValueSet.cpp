// Value: storing a value of another type, converted to the value's own type.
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

// ---- converting setters

template <class T>
void Value::setInteger(T x)
{
    // The switch is on this value's current kind: x is converted into that kind, and only an empty
    // value adopts the kind of T.
    switch (m_type) {
    case TypeEmpty:
        // An empty value takes x's own width; SetValue(int16_t) on an empty value makes it
        // TypeInteger16.
        member<T>() = x;
        m_type = kindOf<T>();
        return;
    case TypeFloat32:
        // Large 64-bit inputs may round when stored in a float or double.
        m_f32 = static_cast<float>(x);
        return;
    case TypeFloat64:
        m_f64 = static_cast<double>(x);
        return;
    case TypeBoolean:
        m_bool = x != 0;
        return;
    case TypeString:
        // Signed and unsigned inputs are widened to 64 bits of the same signedness before
        // formatting. This keeps negative numbers and values above INT64_MAX correct.
        if constexpr (std::is_signed_v<T>)
            m_string = format("%" PRId64, static_cast<int64_t>(x));
        else
            m_string = format("%" PRIu64, static_cast<uint64_t>(x));
        return;
    default:
        // Time, bit-string and octet-string kinds fall here, and isIntegerKind sends them to
        // incompatible().
        if (!isIntegerKind(m_type))
            incompatible();
        forIntegerKind(m_type, [&](auto tag) {
            using M = typename decltype(tag)::type;
            // The stored width does not change. Storing 300 or -1 into an Unsigned8 is illegal
            // rather than wrapped.
            if (!std::in_range<M>(x))
                illegal();
            member<M>() = static_cast<M>(x);
        });
        return;
    }
}

#define VALUE_SET_INTEGER(T)                                                                                           \
    void Value::SetValue(T x)                                                                                          \
    {                                                                                                                  \
        setInteger(x);                                                                                                 \
    }

VALUE_SET_INTEGER(int8_t)
VALUE_SET_INTEGER(uint8_t)
VALUE_SET_INTEGER(int16_t)
VALUE_SET_INTEGER(uint16_t)
VALUE_SET_INTEGER(int32_t)
VALUE_SET_INTEGER(uint32_t)
VALUE_SET_INTEGER(int64_t)
VALUE_SET_INTEGER(uint64_t)

#undef VALUE_SET_INTEGER

void Value::setFloating(double x, bool single)
{
    switch (m_type) {
    case TypeEmpty:
        if (single) {
            m_f32 = static_cast<float>(x);
            m_type = TypeFloat32;
        } else {
            m_f64 = x;
            m_type = TypeFloat64;
        }
        return;
    case TypeFloat32:
        // A value that was a float on entry converts back exactly. A double must pass
        // doubleToFloat's range check.
        m_f32 = single ? static_cast<float>(x) : doubleToFloat(x, kIllegal);
        return;
    case TypeFloat64:
        m_f64 = x;
        return;
    case TypeBoolean:
        m_bool = x != 0.0;
        return;
    case TypeString:
        // SetValue(float) writes fixed notation ("%f") and SetValue(double) writes "%g", so 0.5f
        // gives "0.500000" while 0.5 gives "0.5".
        m_string = single ? format("%f", x) : format("%g", x);
        return;
    default:
        if (!isIntegerKind(m_type))
            incompatible();
        forIntegerKind(m_type, [&](auto tag) {
            using M = typename decltype(tag)::type;
            // Conversion truncates toward zero with the same range check as the getters, so 3.7
            // stored into an Integer8 gives 3.
            member<M>() = floatingToInteger<M>(x);
        });
        return;
    }
}

void Value::SetValue(float x)
{
    setFloating(static_cast<double>(x), true);
}

void Value::SetValue(double x)
{
    setFloating(x, false);
}

void Value::SetValue(bool x)
{
    // Only an empty or boolean value becomes boolean. Numeric kinds store 1 or 0, and strings get
    // "True" or "False".
    switch (m_type) {
    case TypeEmpty:
    case TypeBoolean:
        m_bool = x;
        m_type = TypeBoolean;
        return;
    case TypeFloat32:
        m_f32 = x ? 1.0f : 0.0f;
        return;
    case TypeFloat64:
        m_f64 = x ? 1.0 : 0.0;
        return;
    case TypeString:
        m_string = x ? "True" : "False";
        return;
    default:
        if (!isIntegerKind(m_type))
            incompatible();
        forIntegerKind(m_type, [&](auto tag) { member<typename decltype(tag)::type>() = x ? 1 : 0; });
        return;
    }
}

void Value::SetValue(TimeArg x)
{
    // Apart from strings, which receive timeText's rendering, only an empty or time value accepts
    // a time.
    switch (m_type) {
    case TypeEmpty:
    case TypeTime:
        m_time = x.time;
        m_type = TypeTime;
        return;
    case TypeString:
        m_string = timeText(x.time);
        return;
    default:
        incompatible();
    }
}

void Value::setText(const std::string& x)
{
    switch (m_type) {
    case TypeEmpty:
    case TypeString:
        m_string = x;
        m_type = TypeString;
        return;
    case TypeFloat32: {
        double d = 0.0;
        // A Float32 target reports both a failed read and a failed narrowing as "Out of range"
        // (std::out_of_range). The Float64 case reports a failed read through illegal().
        if (!readFloating(x, d))
            throw std::out_of_range("Out of range");
        m_f32 = doubleToFloat(d, "Out of range");
        return;
    }
    case TypeFloat64: {
        double d = 0.0;
        if (!readFloating(x, d))
            illegal();
        m_f64 = d;
        return;
    }
    case TypeBoolean:
        m_bool = textBool(x);
        return;
    case TypeTime:
        m_time = textTime(x);
        return;
    case TypeBitstring: {
        // The last character used is bit 0.
        const size_t used = std::min(x.size(), static_cast<size_t>(MaxBitCount));
        Bitset bits;
        for (size_t k = 0; k < used; ++k) {
            const char c = x[used - 1 - k];
            if (c == '1')
                bits.set(k);
            else if (c != '0')
                throw std::invalid_argument("Invalid bit string");
        }
        m_bits = bits;
        // The count is set to MaxBitCount whatever the length of the text.
        m_bitCount = MaxBitCount;
        return;
    }
    case TypeOctetstring:
        m_octets = hexBytes(x);
        return;
    default:
        // Non-integer kinds without a case of their own throw std::invalid_argument here, not the
        // incompatible() error.
        if (!isIntegerKind(m_type))
            throw std::invalid_argument("Invalid value type");
        forIntegerKind(m_type, [&](auto tag) {
            using M = typename decltype(tag)::type;
            member<M>() = textToInteger<M>(x);
        });
        return;
    }
}

void Value::SetValue(const std::string& x)
{
    setText(x);
}

void Value::SetValue(const char* x)
{
    // A null pointer is stored as an empty string.
    setText(x != nullptr ? std::string(x) : std::string());
}

void Value::setBytes(const uint8_t* data, size_t length)
{
    // A null pointer is treated as zero bytes, so the assigns and copies below never read through
    // it.
    if (data == nullptr)
        length = 0;
    switch (m_type) {
    case TypeEmpty:
    case TypeOctetstring:
        m_octets.assign(data, data + length);
        m_type = TypeOctetstring;
        return;
    case TypeString:
        // The bytes are stored as their hexadecimal text.
        m_string = hexText(Octets(data, data + length));
        return;
    case TypeBitstring:
        if (length > static_cast<size_t>(MaxBitCount / 8))
            throw std::out_of_range("ByteArray too big");
        m_bits = bitsOfBytes(data, length);
        // The count becomes whole bytes: 3 bytes give 24 bits.
        m_bitCount = static_cast<int32_t>(length * 8);
        return;
    case TypeBoolean:
        if (length > 1)
            incompatible();
        // Zero bytes leave the boolean unchanged.
        if (length == 1)
            m_bool = data[0] != 0;
        return;
    case TypeFloat32:
    case TypeFloat64:
    case TypeTime:
    default: {
        // kindWidth is 0 for kinds without a fixed width, which are rejected. More bytes than the
        // member holds are also rejected.
        if (length > kindWidth(m_type) || kindWidth(m_type) == 0)
            incompatible();
        // The bytes overwrite the low-order bytes of the content.
        void* target = nullptr;
        if (m_type == TypeFloat32)
            target = &m_f32;
        else if (m_type == TypeFloat64)
            target = &m_f64;
        else if (m_type == TypeTime)
            target = &m_time;
        else
            forIntegerKind(m_type, [&](auto tag) { target = &member<typename decltype(tag)::type>(); });
        // For example, an Unsigned32 holding 0x12345678 given {0xAA} becomes 0x123456AA. The
        // untouched high bytes keep their old contents.
        if (length > 0)
            std::memcpy(target, data, length);
        return;
    }
    }
}

void Value::SetValue(const Octets& x)
{
    // A copy: x may be this value's own octets.
    const Octets bytes = x;
    setBytes(bytes.data(), bytes.size());
}

void Value::SetValue(const uint8_t* data, size_t length)
{
    setBytes(data, length);
}

void Value::SetValue(const Bitset& x, int32_t count)
{
    // Count 0 is allowed and stores an empty bit string.
    if (count < 0)
        illegal();
    if (count > MaxBitCount)
        throw std::out_of_range(kBitsetTooBig);
    switch (m_type) {
    case TypeEmpty:
    case TypeBitstring: {
        Bitset bits;
        // Bits at or above count are cleared, not copied from x.
        for (int32_t i = 0; i < count; ++i)
            bits.set(static_cast<size_t>(i), x.test(static_cast<size_t>(i)));
        m_bits = bits;
        m_bitCount = count;
        m_type = TypeBitstring;
        return;
    }
    case TypeString: {
        // Character i is bit i, so bits 0 and 1 set with count 4 give "1100".
        std::string text(static_cast<size_t>(count), '0');
        for (int32_t i = 0; i < count; ++i)
            if (x.test(static_cast<size_t>(i)))
                text[static_cast<size_t>(i)] = '1';
        m_string = text;
        return;
    }
    default:
        incompatible();
    }
}

void Value::SetValue(const Value& other)
{
    // Copy first: other may be this value.
    const Value x(other);
    // The switch is on the source's kind and calls the matching typed setter. The conversion rules
    // are therefore those of this value's own kind, and an empty source changes nothing.
    switch (x.m_type) {
    case TypeEmpty:
        return;
    case TypeFloat32:
        SetValue(x.m_f32);
        return;
    case TypeFloat64:
        SetValue(x.m_f64);
        return;
    case TypeBoolean:
        SetValue(x.m_bool);
        return;
    case TypeTime:
        SetValue(TimeArg{x.m_time});
        return;
    case TypeString:
        SetValue(x.m_string);
        return;
    case TypeBitstring:
        SetValue(x.m_bits, x.m_bitCount);
        return;
    case TypeOctetstring:
        SetValue(x.m_octets);
        return;
    default:
        // The integer setter for the source's exact width is chosen, so an empty target takes the
        // source's kind.
        forIntegerKind(x.m_type, [&](auto tag) { SetValue(x.member<typename decltype(tag)::type>()); });
        return;
    }
}

}  // namespace ValueNS
}  // namespace TAVREL
