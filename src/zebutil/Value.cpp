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

namespace TAVREL {
namespace ValueNS {

namespace {

const char* const kIncompatible = "Incompatible types";
const char* const kIllegal = "Illegal value";
const char* const kInvalidTime = "Invalid time string";
const char* const kBitsetTooBig = "Bitset too big";

[[noreturn]] void incompatible()
{
    throw std::out_of_range(kIncompatible);
}

[[noreturn]] void illegal()
{
    throw std::out_of_range(kIllegal);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...)
{
    char buf[64];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer read from text as the runtime's atol does: leading blanks,
// an optional sign, digits up to the first other character; no digits read as
// 0. Numbers beyond 64 bits are marked overflowed.
struct TextInteger {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

TextInteger readInteger(const std::string& text)
{
    TextInteger r;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        r.negative = text[i] == '-';
        ++i;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (r.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            r.overflow = true;
        else
            r.magnitude = r.magnitude * 10 + digit;
    }
    if (r.magnitude == 0)
        r.negative = false;
    return r;
}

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
bool readFloating(const std::string& text, double& out)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars takes no sign of its own here: the sign was read above.
    if (first < last && (*first == '-' || *first == '+')) {
        out = 0.0;
        return true;
    }
    double v = 0.0;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        return false;
    if (res.ec != std::errc())
        v = 0.0;
    out = negative ? -v : v;
    return true;
}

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

float doubleToFloat(double x, const char* errorText)
{
    if (std::fabs(x) > static_cast<double>(FLT_MAX))
        throw std::out_of_range(errorText);
    return static_cast<float>(x);
}

// Little-endian image of x (the platform is little-endian).
template <class T>
Octets bytesOf(const T& x)
{
    Octets out(sizeof(T));
    std::memcpy(out.data(), &x, sizeof(T));
    return out;
}

Bitset bitsOfBytes(const uint8_t* data, size_t length)
{
    Bitset bits;
    for (size_t i = 0; i < length; ++i)
        for (size_t j = 0; j < 8; ++j)
            if (data[i] & (1u << j))
                bits.set(8 * i + j);
    return bits;
}

template <class T>
Bitset bitsOf(const T& x)
{
    const Octets bytes = bytesOf(x);
    return bitsOfBytes(bytes.data(), bytes.size());
}

std::string hexText(const Octets& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal text to bytes: blanks removed, then pairs of digits of either case.
Octets hexBytes(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t')
            digits.push_back(c);
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("Invalid hex string");
    Octets out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hexDigit(digits[i]);
        const int lo = hexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("Invalid hex string");
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::string timeText(StdTime t)
{
    char buf[STDTIME_STRING_SIZE];
    if (StdTimeToStdTimeStringA(t, buf) != 0)
        throw std::out_of_range(kInvalidTime);
    return buf;
}

StdTime textTime(const std::string& text)
{
    StdTime t = 0;
    if (text.size() > STDTIME_STRING_SIZE - 1 || text.find('\0') != std::string::npos ||
        StdTimeStringAToStdTime(text.c_str(), &t) != 0)
        throw std::out_of_range(kInvalidTime);
    return t;
}

bool textBool(const std::string& text)
{
    static const char* const falseWords[] = {"0", "false", "False", "FALSE", "f", "F"};
    static const char* const trueWords[] = {"1", "true", "True", "TRUE", "t", "T"};
    for (const char* w : falseWords)
        if (text == w)
            return false;
    for (const char* w : trueWords)
        if (text == w)
            return true;
    illegal();
}

// Bits below count as an unsigned number; "Illegal value" above 32 bits.
uint32_t bitsNumber(const Bitset& bits, int32_t count)
{
    if (count > 32)
        illegal();
    uint32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (bits.test(static_cast<size_t>(i)))
            n |= uint32_t{1} << i;
    return n;
}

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
size_t kindWidth(int32_t type)
{
    switch (type) {
    case TypeInteger8:
    case TypeUnsigned8:
    case TypeBoolean:
        return 1;
    case TypeInteger16:
    case TypeUnsigned16:
        return 2;
    case TypeInteger32:
    case TypeUnsigned32:
    case TypeFloat32:
        return 4;
    case TypeInteger64:
    case TypeUnsigned64:
    case TypeFloat64:
    case TypeTime:
        return 8;
    default:
        return 0;
    }
}

bool validType(int32_t type)
{
    return type >= TypeEmpty && type <= TypeOctetstring;
}

// Exact comparisons between numbers of different representations.
bool sameNumber(int64_t a, uint64_t b)
{
    return a >= 0 && static_cast<uint64_t>(a) == b;
}

bool sameNumber(double a, int64_t b)
{
    if (std::isnan(a) || a != std::trunc(a) || a < -9223372036854775808.0 || a >= 9223372036854775808.0)
        return false;
    return static_cast<int64_t>(a) == b;
}

bool sameNumber(double a, uint64_t b)
{
    if (std::isnan(a) || a != std::trunc(a) || a < 0.0 || a >= 18446744073709551616.0)
        return false;
    return static_cast<uint64_t>(a) == b;
}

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

bool isIntegerKind(int32_t type)
{
    return type >= TypeInteger8 && type <= TypeUnsigned64;
}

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

}  // namespace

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

// ---- construction and assignment

Value::Value() = default;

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
    static const char* const names[] = {"Undefined", "Integer8",  "Integer16", "Integer32", "Integer64", "Unsigned8",
                                        "Unsigned16", "Unsigned32", "Unsigned64", "Float32",  "Float64",   "Boolean",
                                        "Time",       "String",     "Bitstring",  "Octetstring"};
    return validType(type) ? names[type] : names[0];
}

int32_t Value::GetBitCount() const
{
    switch (m_type) {
    case TypeEmpty:
        incompatible();
    case TypeBoolean:
        return 1;
    case TypeString:
        return static_cast<int32_t>(std::min<size_t>(m_string.size(), std::numeric_limits<int32_t>::max()));
    case TypeBitstring:
        return m_bitCount;
    case TypeOctetstring:
        return static_cast<int32_t>(std::min<size_t>(m_octets.size(), std::numeric_limits<int32_t>::max() / 8) * 8);
    default:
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
        return format("%" PRId64, ToInt64());
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
        return format("%" PRIu64, ToUInt64());
    case TypeFloat32:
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
    if (m_type == TypeEmpty) {
        // The member of the new kind keeps what it holds.
        if (type == TypeBitstring) {
            m_bitCount = MaxBitCount;
        }
        m_type = type;
        return;
    }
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
        m_bitCount = std::min(GetBitCount(), MaxBitCount);
        m_bits = bits;
        break;
    }
    case TypeOctetstring:
        m_octets = ToOctets(0, -1);
        break;
    default:
        break;
    }
    m_type = type;
}

// ---- getters

template <class T>
T Value::toInteger() const
{
    switch (m_type) {
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64: {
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

int8_t Value::ToInt8() const
{
    return toInteger<int8_t>();
}

int16_t Value::ToInt16() const
{
    return toInteger<int16_t>();
}

int32_t Value::ToLong() const
{
    return toInteger<int32_t>();
}

int64_t Value::ToInt64() const
{
    return toInteger<int64_t>();
}

uint8_t Value::ToUInt8() const
{
    return toInteger<uint8_t>();
}

uint16_t Value::ToUInt16() const
{
    return toInteger<uint16_t>();
}

uint32_t Value::ToULong() const
{
    return toInteger<uint32_t>();
}

uint64_t Value::ToUInt64() const
{
    return toInteger<uint64_t>();
}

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
        if (!readFloating(m_string, d))
            illegal();
        return d;
    }
    case TypeBitstring:
        return static_cast<double>(bitsNumber(m_bits, m_bitCount));
    case TypeOctetstring:
        return octetsImage<double>(m_octets);
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        double out = 0.0;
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
        forIntegerKind(m_type, [&](auto tag) { out = static_cast<float>(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

bool Value::ToBool() const
{
    switch (m_type) {
    case TypeFloat32:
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
        for (size_t k = 0; k < m_string.size(); ++k) {
            if (m_string[k] != '1')
                continue;
            if (k >= static_cast<size_t>(MaxBitCount))
                throw std::out_of_range(kBitsetTooBig);
            bits.set(k);
        }
        return bits;
    }
    case TypeBitstring:
        return m_bits;
    case TypeOctetstring:
        if (m_octets.size() > static_cast<size_t>(MaxBitCount / 8))
            incompatible();
        return bitsOfBytes(m_octets.data(), m_octets.size());
    default: {
        if (!isIntegerKind(m_type))
            incompatible();
        Bitset out;
        forIntegerKind(m_type, [&](auto tag) { out = bitsOf(member<typename decltype(tag)::type>()); });
        return out;
    }
    }
}

Octets Value::ToOctets(int32_t start, int32_t count) const
{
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
        for (int32_t i = 0; i < m_bitCount; ++i)
            if (m_bits.test(static_cast<size_t>(i)))
                out[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80u >> (i % 8));
        return out;
    }
    case TypeOctetstring: {
        if (start < 0 || static_cast<size_t>(start) > m_octets.size())
            throw std::out_of_range("Index out of range");
        const size_t rest = m_octets.size() - static_cast<size_t>(start);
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

// ---- converting setters

template <class T>
void Value::setInteger(T x)
{
    switch (m_type) {
    case TypeEmpty:
        member<T>() = x;
        m_type = kindOf<T>();
        return;
    case TypeFloat32:
        m_f32 = static_cast<float>(x);
        return;
    case TypeFloat64:
        m_f64 = static_cast<double>(x);
        return;
    case TypeBoolean:
        m_bool = x != 0;
        return;
    case TypeString:
        if constexpr (std::is_signed_v<T>)
            m_string = format("%" PRId64, static_cast<int64_t>(x));
        else
            m_string = format("%" PRIu64, static_cast<uint64_t>(x));
        return;
    default:
        if (!isIntegerKind(m_type))
            incompatible();
        forIntegerKind(m_type, [&](auto tag) {
            using M = typename decltype(tag)::type;
            if (!std::in_range<M>(x))
                illegal();
            member<M>() = static_cast<M>(x);
        });
        return;
    }
}

void Value::SetValue(int8_t x)
{
    setInteger(x);
}

void Value::SetValue(uint8_t x)
{
    setInteger(x);
}

void Value::SetValue(int16_t x)
{
    setInteger(x);
}

void Value::SetValue(uint16_t x)
{
    setInteger(x);
}

void Value::SetValue(int32_t x)
{
    setInteger(x);
}

void Value::SetValue(uint32_t x)
{
    setInteger(x);
}

void Value::SetValue(int64_t x)
{
    setInteger(x);
}

void Value::SetValue(uint64_t x)
{
    setInteger(x);
}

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
        m_f32 = single ? static_cast<float>(x) : doubleToFloat(x, kIllegal);
        return;
    case TypeFloat64:
        m_f64 = x;
        return;
    case TypeBoolean:
        m_bool = x != 0.0;
        return;
    case TypeString:
        m_string = single ? format("%f", x) : format("%g", x);
        return;
    default:
        if (!isIntegerKind(m_type))
            incompatible();
        forIntegerKind(m_type, [&](auto tag) {
            using M = typename decltype(tag)::type;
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
    case TypeInteger8:
        m_i8 = textToInteger<int8_t>(x);
        return;
    case TypeInteger16:
        m_i16 = textToInteger<int16_t>(x);
        return;
    case TypeInteger32:
        m_i32 = textToInteger<int32_t>(x);
        return;
    case TypeInteger64:
        m_i64 = textToInteger<int64_t>(x);
        return;
    case TypeUnsigned8:
        m_u8 = textToInteger<uint8_t>(x);
        return;
    case TypeUnsigned16:
        m_u16 = textToInteger<uint16_t>(x);
        return;
    case TypeUnsigned32:
        m_u32 = textToInteger<uint32_t>(x);
        return;
    case TypeUnsigned64:
        m_u64 = textToInteger<uint64_t>(x);
        return;
    case TypeFloat32: {
        double d = 0.0;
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
        m_bitCount = MaxBitCount;
        return;
    }
    case TypeOctetstring:
        m_octets = hexBytes(x);
        return;
    default:
        throw std::invalid_argument("Invalid value type");
    }
}

void Value::SetValue(const std::string& x)
{
    setText(x);
}

void Value::SetValue(const char* x)
{
    setText(x != nullptr ? std::string(x) : std::string());
}

void Value::setBytes(const uint8_t* data, size_t length)
{
    if (data == nullptr)
        length = 0;
    switch (m_type) {
    case TypeEmpty:
    case TypeOctetstring:
        m_octets.assign(data, data + length);
        m_type = TypeOctetstring;
        return;
    case TypeString:
        m_string = hexText(Octets(data, data + length));
        return;
    case TypeBitstring:
        if (length > static_cast<size_t>(MaxBitCount / 8))
            throw std::out_of_range("ByteArray too big");
        m_bits = bitsOfBytes(data, length);
        m_bitCount = static_cast<int32_t>(length * 8);
        return;
    case TypeBoolean:
        if (length > 1)
            incompatible();
        if (length == 1)
            m_bool = data[0] != 0;
        return;
    case TypeFloat32:
    case TypeFloat64:
    case TypeTime:
    default: {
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
    if (count < 0)
        illegal();
    if (count > MaxBitCount)
        throw std::out_of_range(kBitsetTooBig);
    switch (m_type) {
    case TypeEmpty:
    case TypeBitstring: {
        Bitset bits;
        for (int32_t i = 0; i < count; ++i)
            bits.set(static_cast<size_t>(i), x.test(static_cast<size_t>(i)));
        m_bits = bits;
        m_bitCount = count;
        m_type = TypeBitstring;
        return;
    }
    case TypeString: {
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
        forIntegerKind(x.m_type, [&](auto tag) { SetValue(x.member<typename decltype(tag)::type>()); });
        return;
    }
}

// ---- equality

bool Value::equalsNumber(int64_t x) const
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
        return ToInt64() == x;
    case TypeUnsigned8:
    case TypeUnsigned16:
    case TypeUnsigned32:
    case TypeUnsigned64:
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
        return static_cast<double>(m_f32) == x;
    case TypeFloat64:
        return m_f64 == x;
    case TypeInteger8:
    case TypeInteger16:
    case TypeInteger32:
    case TypeInteger64:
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

bool Value::operator==(int8_t x) const
{
    return equalsNumber(static_cast<int64_t>(x));
}

bool Value::operator==(uint8_t x) const
{
    return equalsNumber(static_cast<uint64_t>(x));
}

bool Value::operator==(int16_t x) const
{
    return equalsNumber(static_cast<int64_t>(x));
}

bool Value::operator==(uint16_t x) const
{
    return equalsNumber(static_cast<uint64_t>(x));
}

bool Value::operator==(int32_t x) const
{
    return equalsNumber(static_cast<int64_t>(x));
}

bool Value::operator==(uint32_t x) const
{
    return equalsNumber(static_cast<uint64_t>(x));
}

bool Value::operator==(int64_t x) const
{
    return equalsNumber(x);
}

bool Value::operator==(uint64_t x) const
{
    return equalsNumber(x);
}

bool Value::operator==(float x) const
{
    return equalsNumber(static_cast<double>(x));
}

bool Value::operator==(double x) const
{
    return equalsNumber(x);
}

bool Value::operator==(bool x) const
{
    return m_type == TypeBoolean && m_bool == x;
}

bool Value::operator==(TimeArg x) const
{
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
    return m_type == TypeBitstring && m_bitCount == MaxBitCount && m_bits == x;
}

bool Value::operator==(const Value& other) const
{
    if (!validType(m_type) || !validType(other.m_type))
        throw std::invalid_argument("Invalid value type");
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
        return m_type == TypeBitstring && m_bitCount == other.m_bitCount && m_bits == other.m_bits;
    case TypeOctetstring:
        return *this == other.m_octets;
    default:
        if (other.IsSigned())
            return equalsNumber(other.ToInt64());
        return equalsNumber(other.ToUInt64());
    }
}

}  // namespace ValueNS
}  // namespace TAVREL
