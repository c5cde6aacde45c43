// Value: construction, assignment, its type and text, and changing its type.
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

// ---- construction and assignment

Value::Value() = default;

// Members are default-initialized to zero or empty before copyContent runs, so only the member of
// the other's kind is copied and the rest stay zero.
Value::Value(const Value& other)
{
    copyContent(other);
}

Value::Value(int8_t x) : m_type(TypeInteger8), m_i8(x) {}
Value::Value(uint8_t x) : m_type(TypeUnsigned8), m_u8(x) {}
Value::Value(int16_t x) : m_type(TypeInteger16), m_i16(x) {}
Value::Value(uint16_t x) : m_type(TypeUnsigned16), m_u16(x) {}
Value::Value(int32_t x) : m_type(TypeInteger32), m_i32(x) {}
Value::Value(uint32_t x) : m_type(TypeUnsigned32), m_u32(x) {}
Value::Value(int64_t x) : m_type(TypeInteger64), m_i64(x) {}
Value::Value(uint64_t x) : m_type(TypeUnsigned64), m_u64(x) {}
Value::Value(float x) : m_type(TypeFloat32), m_f32(x) {}
Value::Value(double x) : m_type(TypeFloat64), m_f64(x) {}
Value::Value(bool x) : m_type(TypeBoolean), m_bool(x) {}
Value::Value(TimeArg x) : m_type(TypeTime), m_time(x.time) {}
Value::Value(const std::string& x) : m_type(TypeString), m_string(x) {}
Value::Value(const char* x) : m_type(TypeString), m_string(x != nullptr ? x : "") {}
Value::Value(const Octets& x) : m_type(TypeOctetstring), m_octets(x) {}

Value::Value(const uint8_t* data, size_t length) : m_type(TypeOctetstring)
{
    if (data != nullptr)
        m_octets.assign(data, data + length);
}

Value::~Value() = default;

// The other's kind is checked before anything is written, so an invalid code raises with this
// value untouched. Only the member matching that kind is copied, while every other member keeps
// this value's old content. The kind code is written last, after any allocating copy has
// succeeded.
void Value::copyContent(const Value& other)
{
    if (!validType(other.m_type))
        throw std::invalid_argument("Invalid value type");
    switch (other.m_type) {
    case TypeInteger8:
        m_i8 = other.m_i8;
        break;
    case TypeInteger16:
        m_i16 = other.m_i16;
        break;
    case TypeInteger32:
        m_i32 = other.m_i32;
        break;
    case TypeInteger64:
        m_i64 = other.m_i64;
        break;
    case TypeUnsigned8:
        m_u8 = other.m_u8;
        break;
    case TypeUnsigned16:
        m_u16 = other.m_u16;
        break;
    case TypeUnsigned32:
        m_u32 = other.m_u32;
        break;
    case TypeUnsigned64:
        m_u64 = other.m_u64;
        break;
    case TypeFloat32:
        m_f32 = other.m_f32;
        break;
    case TypeFloat64:
        m_f64 = other.m_f64;
        break;
    case TypeBoolean:
        m_bool = other.m_bool;
        break;
    case TypeTime:
        m_time = other.m_time;
        break;
    case TypeString:
        m_string = other.m_string;
        break;
    case TypeBitstring:
        // Both fields travel together: the count says how many of the copied bits FormatString and
        // equality treat as valid.
        m_bits = other.m_bits;
        m_bitCount = other.m_bitCount;
        break;
    case TypeOctetstring:
        m_octets = other.m_octets;
        break;
    default:
        break;
    }
    m_type = other.m_type;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
        copyContent(other);
    return *this;
}

// Each generated operator stores x before setting the kind, so a string or octet copy that fails
// leaves the old kind in place. No conversion happens: assigning int16_t 5 to a Float64 value
// makes it an Integer16.
#define VALUE_ASSIGN(T, KIND, MEMBER)                                                                                 \
    Value& Value::operator=(T x)                                                                                       \
    {                                                                                                                  \
        MEMBER = x;                                                                                                    \
        m_type = KIND;                                                                                                 \
        return *this;                                                                                                  \
    }

VALUE_ASSIGN(int8_t, TypeInteger8, m_i8)
VALUE_ASSIGN(uint8_t, TypeUnsigned8, m_u8)
VALUE_ASSIGN(int16_t, TypeInteger16, m_i16)
VALUE_ASSIGN(uint16_t, TypeUnsigned16, m_u16)
VALUE_ASSIGN(int32_t, TypeInteger32, m_i32)
VALUE_ASSIGN(uint32_t, TypeUnsigned32, m_u32)
VALUE_ASSIGN(int64_t, TypeInteger64, m_i64)
VALUE_ASSIGN(uint64_t, TypeUnsigned64, m_u64)
VALUE_ASSIGN(float, TypeFloat32, m_f32)
VALUE_ASSIGN(double, TypeFloat64, m_f64)
VALUE_ASSIGN(bool, TypeBoolean, m_bool)
VALUE_ASSIGN(const std::string&, TypeString, m_string)
VALUE_ASSIGN(const Octets&, TypeOctetstring, m_octets)

#undef VALUE_ASSIGN

Value& Value::operator=(TimeArg x)
{
    m_time = x.time;
    m_type = TypeTime;
    return *this;
}

Value& Value::operator=(const char* x)
{
    m_string = x != nullptr ? x : "";
    m_type = TypeString;
    return *this;
}

// ---- queries and text

const char* Value::GetTypeName(int32_t type)
{
    // Indexed by kind code: the sixteen names follow ValueType's order 0 to 15, so names[14] is
    // Bitstring.
    static const char* const names[] = {"Undefined", "Integer8",  "Integer16", "Integer32", "Integer64", "Unsigned8",
                                        "Unsigned16", "Unsigned32", "Unsigned64", "Float32",  "Float64",   "Boolean",
                                        "Time",       "String",     "Bitstring",  "Octetstring"};
    // validType bounds the index to 0..15; any other code, such as -1 or 16, falls back to
    // names[0].
    return validType(type) ? names[type] : names[0];
}

int32_t Value::GetBitCount() const
{
    switch (m_type) {
    case TypeEmpty:
        // incompatible never returns, so the Empty case does not fall into Boolean.
        incompatible();
    case TypeBoolean:
        // Boolean counts as one bit, although kindWidth gives it one byte.
        return 1;
    case TypeString:
        // Capped at INT32_MAX so a huge text does not wrap when narrowed.
        return static_cast<int32_t>(std::min<size_t>(m_string.size(), std::numeric_limits<int32_t>::max()));
    case TypeBitstring:
        return m_bitCount;
    case TypeOctetstring:
        // The byte count is capped at INT32_MAX / 8 before multiplying, so the product stays
        // within int32: at most 268435455 bytes give 2147483640 bits.
        return static_cast<int32_t>(std::min<size_t>(m_octets.size(), std::numeric_limits<int32_t>::max() / 8) * 8);
    default:
        // Fixed-width kinds: kindWidth bytes times 8, e.g. Integer16 gives 16, Time and Float64
        // give 64.
        return static_cast<int32_t>(kindWidth(m_type) * 8);
    }
}

std::string Value::FormatString() const
{
    switch (m_type) {
    case TypeEmpty:
        return std::string();
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
        // All signed kinds widen through ToInt64, so Integer8 -5 prints as -5, not as an unsigned
        // byte.
        return format("%" PRId64, ToInt64());
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
        return format("%" PRIu64, ToUInt64());
    case TypeFloat32:
        // %f prints six decimals, so 1.5f gives 1.500000, while %g below gives 1e+20 for 1e20.
        return format("%f", static_cast<double>(m_f32));
    case TypeFloat64:
        return format("%g", m_f64);
    case TypeBoolean:
        return m_bool ? "True" : "False";
    case TypeTime:
        return timeText(m_time);
    case TypeString:
        return m_string;
    case TypeBitstring: {
        // Starts as all zeros and sets the ones, bit 0 leftmost: count 4 with bits 0 and 2 set
        // gives 1010.
        std::string out(static_cast<size_t>(m_bitCount), '0');
        for (int32_t i = 0; i < m_bitCount; ++i)
            if (m_bits.test(static_cast<size_t>(i)))
                out[static_cast<size_t>(i)] = '1';
        return out;
    }
    case TypeOctetstring:
        return hexText(m_octets);
    default:
        throw std::invalid_argument("Unknown value type");
    }
}

void Value::Clear()
{
    // Only the kind, bits, count and octets are reset; the numeric members, time and text keep
    // their contents, which a later ChangeType from Empty exposes.
    m_type = TypeEmpty;
    m_bits.reset();
    m_bitCount = 0;
    m_octets.clear();
}

void Value::ChangeType(int32_t type)
{
    if (type == m_type)
        return;
    if (!validType(type))
        throw std::invalid_argument("Unknown value type");
    // From Empty no getter is called; only the kind code changes, plus the count for a bit string.
    if (m_type == TypeEmpty) {
        // The member of the new kind keeps what it holds.
        if (type == TypeBitstring) {
            // All 2048 bits become valid, so a cleared value turned into Bitstring reads as 2048
            // zeros.
            m_bitCount = MaxBitCount;
        }
        m_type = type;
        return;
    }
    // Each getter runs while m_type still names the old kind, so it reads the old content. m_type
    // is written only after the getter has returned, so a getter that raises leaves the value as
    // it was.
    switch (type) {
    case TypeEmpty:
        Clear();
        return;
    case TypeInteger8:
        m_i8 = ToInt8();
        break;
    case TypeInteger16:
        m_i16 = ToInt16();
        break;
    case TypeInteger32:
        m_i32 = ToLong();
        break;
    case TypeInteger64:
        m_i64 = ToInt64();
        break;
    case TypeUnsigned8:
        m_u8 = ToUInt8();
        break;
    case TypeUnsigned16:
        m_u16 = ToUInt16();
        break;
    case TypeUnsigned32:
        m_u32 = ToULong();
        break;
    case TypeUnsigned64:
        m_u64 = ToUInt64();
        break;
    case TypeFloat32:
        m_f32 = ToFloat();
        break;
    case TypeFloat64:
        m_f64 = ToDouble();
        break;
    case TypeBoolean:
        m_bool = ToBool();
        break;
    case TypeTime:
        m_time = ToTime();
        break;
    case TypeString:
        m_string = ToString();
        break;
    case TypeBitstring: {
        // The bit count is the width of the old content.
        Bitset bits = ToBitset();
        // GetBitCount is read before m_type changes, so it measures the old kind: an Integer16
        // gives 16 valid bits, a 3000-character String is cut to 2048.
        m_bitCount = std::min(GetBitCount(), MaxBitCount);
        m_bits = bits;
        break;
    }
    case TypeOctetstring:
        // Start 0 and count -1 take every byte of the old content.
        m_octets = ToOctets(0, -1);
        break;
    default:
        break;
    }
    m_type = type;
}

}  // namespace ValueNS
}  // namespace TAVREL
