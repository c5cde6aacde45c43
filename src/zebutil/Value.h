// Typed value: a self-describing scalar of one of fifteen kinds (signed and
// unsigned integers of 8 to 64 bits, single and double floats, boolean, time,
// text, bit string, octet string) or empty. It converts between kinds under
// fixed rules, formats itself as text and compares itself with plain values
// and other values. Message properties on the bus are lists of named values.
//
// Failures are std::out_of_range ("Incompatible types" when two kinds cannot
// be converted at all, "Illegal value" when this value does not fit or cannot
// be read, and a few others named below) and std::invalid_argument. Every
// check is made before anything is stored: an operation that raises leaves the
// value as it was.
//
// Each kind has a member of its own; setting one kind writes the kind code and
// that member and leaves the other members as they were.
//
// Only fixed-width integer types are taken and returned, so that the 32-bit
// and the 64-bit kinds stay apart whatever `long` is.
//
// A value has no lock: a caller sharing one between threads guards it.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/stdtime.h"

namespace TAVREL {
namespace ValueNS {

// Kind codes.
enum ValueType : int32_t {
    TypeEmpty = 0,
    TypeInteger8 = 1,
    TypeInteger16 = 2,
    TypeInteger32 = 3,
    TypeInteger64 = 4,
    TypeUnsigned8 = 5,
    TypeUnsigned16 = 6,
    TypeUnsigned32 = 7,
    TypeUnsigned64 = 8,
    TypeFloat32 = 9,
    TypeFloat64 = 10,
    TypeBoolean = 11,
    TypeTime = 12,
    TypeString = 13,
    TypeBitstring = 14,
    TypeOctetstring = 15,
};

constexpr int32_t MaxBitCount = 2048;
using Bitset = std::bitset<MaxBitCount>;
using Octets = std::vector<uint8_t>;

// A time argument. StdTime is a plain 64-bit count, so a time is passed
// wrapped to keep it apart from an Unsigned64.
struct TimeArg {
    StdTime time;
};

class Value {
public:
    // Empty, every member zero.
    Value();
    Value(const Value& other);
    Value(int8_t x);
    Value(uint8_t x);
    Value(int16_t x);
    Value(uint16_t x);
    Value(int32_t x);
    Value(uint32_t x);
    Value(int64_t x);
    Value(uint64_t x);
    Value(float x);
    Value(double x);
    Value(bool x);
    Value(TimeArg x);
    Value(const std::string& x);
    // A null text reads as the empty text.
    Value(const char* x);
    Value(const Octets& x);
    // The bytes are copied; a length of 0 or a null pointer gives an empty octet string.
    Value(const uint8_t* data, size_t length);
    virtual ~Value();

    // Takes the other's kind and the content of that kind.
    Value& operator=(const Value& other);
    // Each sets the kind of the argument's type and its member.
    Value& operator=(int8_t x);
    Value& operator=(uint8_t x);
    Value& operator=(int16_t x);
    Value& operator=(uint16_t x);
    Value& operator=(int32_t x);
    Value& operator=(uint32_t x);
    Value& operator=(int64_t x);
    Value& operator=(uint64_t x);
    Value& operator=(float x);
    Value& operator=(double x);
    Value& operator=(bool x);
    Value& operator=(TimeArg x);
    Value& operator=(const std::string& x);
    Value& operator=(const char* x);
    Value& operator=(const Octets& x);

    int32_t GetType() const { return m_type; }
    bool IsSigned() const { return m_type >= TypeInteger8 && m_type <= TypeInteger64; }
    bool IsUnsigned() const { return m_type >= TypeUnsigned8 && m_type <= TypeUnsigned64; }
    // The kind's name; "Undefined" for 0 and for every code that is not a kind.
    static const char* GetTypeName(int32_t type);
    // Width of the content in bits (String: characters; Bitstring: its count;
    // Octetstring: 8 per byte). Empty: out_of_range "Incompatible types".
    int32_t GetBitCount() const;

    // Text form: integers in full decimal, Float32 "%f", Float64 "%g",
    // "True"/"False", the 27-character time text, the text itself, one "0" or
    // "1" per valid bit (bit 0 first), two upper-case hex digits per byte.
    std::string FormatString() const;
    std::string ToString() const { return FormatString(); }

    // Kind 0; the bits are cleared, the octets emptied.
    void Clear();
    // Converts the content to the kind in place with the getter of that kind.
    // A code that is not a kind: invalid_argument "Unknown value type".
    void ChangeType(int32_t type);

    // Getters: the content read as the plain type.
    int8_t ToInt8() const;
    int16_t ToInt16() const;
    int32_t ToLong() const;
    int32_t ToInt() const { return ToLong(); }
    int64_t ToInt64() const;
    uint8_t ToUInt8() const;
    uint16_t ToUInt16() const;
    uint32_t ToULong() const;
    uint32_t ToUInt() const { return ToULong(); }
    uint64_t ToUInt64() const;
    float ToFloat() const;
    double ToDouble() const;
    bool ToBool() const;
    StdTime ToTime() const;
    Bitset ToBitset() const;
    // count 0 gives no bytes; a negative count means all. start and count
    // apply to an octet string only.
    Octets ToOctets(int32_t start = 0, int32_t count = -1) const;

    // Converting setters: x is converted into the current kind; an empty value
    // takes x's own kind and x unchanged.
    void SetValue(int8_t x);
    void SetValue(uint8_t x);
    void SetValue(int16_t x);
    void SetValue(uint16_t x);
    void SetValue(int32_t x);
    void SetValue(uint32_t x);
    void SetValue(int64_t x);
    void SetValue(uint64_t x);
    void SetValue(float x);
    void SetValue(double x);
    void SetValue(bool x);
    void SetValue(TimeArg x);
    void SetValue(const std::string& x);
    void SetValue(const char* x);
    void SetValue(const Octets& x);
    void SetValue(const uint8_t* data, size_t length);
    // Bits 0 to count-1 of x.
    void SetValue(const Bitset& x, int32_t count);
    // The other value's content in its own form; an empty other does nothing.
    void SetValue(const Value& other);

    // Equality; numbers compare by numeric value across the integer and
    // floating kinds, every other kind only with its own. Never raises.
    bool operator==(int8_t x) const;
    bool operator==(uint8_t x) const;
    bool operator==(int16_t x) const;
    bool operator==(uint16_t x) const;
    bool operator==(int32_t x) const;
    bool operator==(uint32_t x) const;
    bool operator==(int64_t x) const;
    bool operator==(uint64_t x) const;
    bool operator==(float x) const;
    bool operator==(double x) const;
    bool operator==(bool x) const;
    bool operator==(TimeArg x) const;
    bool operator==(const std::string& x) const;
    bool operator==(const char* x) const;
    bool operator==(const Octets& x) const;
    // Only a Bitstring of 2048 valid bits equals a bare bit set.
    bool operator==(const Bitset& x) const;
    // Symmetric: an empty value equals only an empty one; bit strings compare
    // their counts and valid bits.
    bool operator==(const Value& other) const;

private:
    template <class T>
    T toInteger() const;
    template <class T>
    void setInteger(T x);
    void setFloating(double x, bool single);
    void setText(const std::string& x);
    void setBytes(const uint8_t* data, size_t length);
    template <class T>
    T& member();
    template <class T>
    const T& member() const;
    void copyContent(const Value& other);
    bool equalsNumber(int64_t x) const;
    bool equalsNumber(uint64_t x) const;
    bool equalsNumber(double x) const;

    int32_t m_type = TypeEmpty;
    int8_t m_i8 = 0;
    int16_t m_i16 = 0;
    int32_t m_i32 = 0;
    int64_t m_i64 = 0;
    uint8_t m_u8 = 0;
    uint16_t m_u16 = 0;
    uint32_t m_u32 = 0;
    uint64_t m_u64 = 0;
    float m_f32 = 0.0f;
    double m_f64 = 0.0;
    bool m_bool = false;
    StdTime m_time = 0;
    std::string m_string;
    // Bits at and above m_bitCount are kept clear.
    Bitset m_bits;
    int32_t m_bitCount = 0;
    Octets m_octets;
};

}  // namespace ValueNS
}  // namespace TAVREL
