// Conversions the members of Value share: numbers read from text, hexadecimal
// and time texts, bit and byte images, exact comparisons between numbers.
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

namespace {

// The six C-locale white-space characters, tested directly so the result does not depend on the
// current locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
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

}  // namespace

namespace value_internal {

[[noreturn]] void incompatible()
{
    throw std::out_of_range(kIncompatible);
}

[[noreturn]] void illegal()
{
    throw std::out_of_range(kIllegal);
}

std::string format(const char* fmt, ...)
{
    // Most outputs fit in 64 bytes and need one pass; a longer one is measured by the first call's
    // return value.
    char buf[64];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // n plus one byte for the terminator vsnprintf writes; the arguments are restarted because the
    // first pass consumed them, and resize drops the terminator.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Skips leading blanks, takes one optional sign, then reads digits up to the first non-digit and
// ignores the rest: "  -42abc" gives negative 42, an empty text gives 0. Range checks are the
// caller's.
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
        // Checked before multiplying: at magnitude 1844674407370955161 a digit 5 still fits,
        // giving 2^64-1, while a digit 6 sets overflow. Later digits are still consumed but not
        // added.
        if (r.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            r.overflow = true;
        else
            r.magnitude = r.magnitude * 10 + digit;
    }
    if (r.magnitude == 0)
        r.negative = false;
    return r;
}

// Returns false only when the number is outside double range, e.g. 1e999. Text with no number,
// such as abc or --5, reads as 0.0, and trailing characters are ignored.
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

// Infinity and any magnitude above FLT_MAX raise with the caller's text; smaller values are
// rounded to float.
float doubleToFloat(double x, const char* errorText)
{
    if (std::fabs(x) > static_cast<double>(FLT_MAX))
        throw std::out_of_range(errorText);
    return static_cast<float>(x);
}

Bitset bitsOfBytes(const uint8_t* data, size_t length)
{
    Bitset bits;
    // Bit j of byte i becomes bit 8i+j, least significant first: bytes 01 80 give bits 0 and 15.
    // bitset::set raises std::out_of_range beyond 256 bytes.
    for (size_t i = 0; i < length; ++i)
        for (size_t j = 0; j < 8; ++j)
            if (data[i] & (1u << j))
                bits.set(8 * i + j);
    return bits;
}

std::string hexText(const Octets& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High nibble first, upper-case: byte 0x0A gives 0A.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

Octets hexBytes(const std::string& text)
{
    std::string digits;
    // Spaces and tabs are dropped anywhere, so 0a ff and 0aff both give bytes 0A FF; an empty text
    // gives no bytes.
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
    // Too-long text and an embedded NUL are rejected first, because c_str would cut the text at
    // the NUL and only its head would be parsed.
    if (text.size() > STDTIME_STRING_SIZE - 1 || text.find('\0') != std::string::npos ||
        StdTimeStringAToStdTime(text.c_str(), &t) != 0)
        throw std::out_of_range(kInvalidTime);
    return t;
}

bool textBool(const std::string& text)
{
    // Exact matches only, with no trimming: " true" or yes raise Illegal value.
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

uint32_t bitsNumber(const Bitset& bits, int32_t count)
{
    // More than 32 bits cannot fit the result; a count of 0 or below gives 0. Count 3 with bits 0
    // and 2 set gives 5.
    if (count > 32)
        illegal();
    uint32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (bits.test(static_cast<size_t>(i)))
            n |= uint32_t{1} << i;
    return n;
}

// Byte width of the fixed-size kinds; 0 for Empty and the three string kinds, whose width depends
// on content.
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

bool sameNumber(int64_t a, uint64_t b)
{
    return a >= 0 && static_cast<uint64_t>(a) == b;
}

bool sameNumber(double a, int64_t b)
{
    // The range test keeps the cast within -2^63 up to but not including 2^63. Fractions such as
    // 2.5 and NaN never match, and infinity fails the range test.
    if (std::isnan(a) || a != std::trunc(a) || a < -9223372036854775808.0 || a >= 9223372036854775808.0)
        return false;
    return static_cast<int64_t>(a) == b;
}

bool sameNumber(double a, uint64_t b)
{
    // Same rule for uint64: negatives, fractions, NaN and 2^64 or more never match.
    if (std::isnan(a) || a != std::trunc(a) || a < 0.0 || a >= 18446744073709551616.0)
        return false;
    return static_cast<uint64_t>(a) == b;
}

bool isIntegerKind(int32_t type)
{
    return type >= TypeInteger8 && type <= TypeUnsigned64;
}

}  // namespace value_internal
}  // namespace ValueNS
}  // namespace TAVREL
