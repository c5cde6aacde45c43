/*
 * Checks the Value variant's conversions, formatting, kinds, assignment and equality, mostly
 * through tables of cases that run in a loop. The helpers above the tests turn every call into one
 * comparable string: a successful result gets an "ok:" prefix, and a thrown exception becomes its
 * class name and message. That lets one EXPECT_EQ cover both the values that convert and the ones
 * that throw. The set and change tables also check that a call that throws leaves the value
 * exactly as it was. Each case's label is streamed into the failure message, so a failing row
 * names itself.
 */
#include "zebutil/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// Batched with the folder's other files: this file's names stay its own.
namespace file_value_test {

using namespace TAVREL::ValueNS;

namespace {

// "ok:<result>", or "<exception class>:<text>".
std::string outcome(const std::function<std::string()>& f)
{
    // Only out_of_range and invalid_argument are caught; any other exception escapes the lambda
    // and gtest reports it as a test failure rather than a mismatch.
    try {
        return "ok:" + f();
    } catch (const std::out_of_range& e) {
        // The message text is part of the result, so the expected strings must match the library's
        // wording exactly, e.g. "Illegal value" or "Incompatible types".
        return std::string("out_of_range:") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument:") + e.what();
    }
}

// "<kind name>:<text form>".
std::string describe(const Value& v)
{
    // Puts the kind name and the text in one string, so a single comparison catches a wrong kind
    // as well as a wrong value; an empty Value gives "Undefined:".
    return std::string(Value::GetTypeName(v.GetType())) + ":" + v.FormatString();
}

// A Bitstring whose character k ('0' or '1') is bit k.
Value bits(const std::string& text)
{
    // Character k sets bit k, so bits("101") sets bits 0 and 2 and formats back as "101".
    Bitset b;
    for (size_t k = 0; k < text.size(); ++k)
        b.set(k, text[k] == '1');
    Value v;
    // The second argument is the bit length, so bits("") has length zero and formats as an empty
    // string, and bits("010") keeps its leading zero.
    v.SetValue(b, static_cast<int32_t>(text.size()));
    return v;
}

// Relies on the Octetstring text form: two uppercase hex digits per byte and no separator, e.g.
// {10,27,255} gives "0A1BFF".
std::string hex(const Octets& bytes)
{
    return Value(bytes).FormatString();
}

// Lists the indices of the set bits, comma-separated and in ascending order; 0x0102 gives "1,8",
// and a bitset with no bits set gives "".
std::string setBits(const Bitset& b)
{
    std::string out;
    for (size_t i = 0; i < b.size(); ++i)
        if (b.test(i))
            out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
}

// Seventeen significant digits are enough to tell any two doubles apart, so 1.5 prints "1.5",
// while a rounding error would show up as extra digits.
std::string num(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// The TimeArg wrapper makes the Value take the Time kind; the equality table shows such a value
// does not equal an Unsigned64 with the same count.
Value timeValue(StdTime t)
{
    return Value(TimeArg{t});
}

// This is 27 characters: the date, 'T', then the time with seven fractional digits. The format
// table shows that STDTIME_1970 + 1234567 prints as ".1234567", so one count is a ten-millionth of
// a second.
const std::string kEpochText = "1970-01-01T00:00:00.0000000";
// Expected error text for conversions whose result falls outside the target's range.
const std::string kIllegal = "out_of_range:Illegal value";
// Expected error text for conversions between kinds that have no conversion at all, such as Time
// to integer or anything from empty.
const std::string kIncompatible = "out_of_range:Incompatible types";

using Getter = std::function<std::string(const Value&)>;
// Each getter makes one conversion and renders its result as text. I32 and U32 call ToLong and
// ToULong, and the cases hold these to 32 bits: the text "3000000000" is illegal for ToLong.
const Getter I8 = [](const Value& v) { return std::to_string(v.ToInt8()); };
const Getter I16 = [](const Value& v) { return std::to_string(v.ToInt16()); };
const Getter I32 = [](const Value& v) { return std::to_string(v.ToLong()); };
const Getter I64 = [](const Value& v) { return std::to_string(v.ToInt64()); };
const Getter U8 = [](const Value& v) { return std::to_string(v.ToUInt8()); };
const Getter U32 = [](const Value& v) { return std::to_string(v.ToULong()); };
const Getter U64 = [](const Value& v) { return std::to_string(v.ToUInt64()); };
const Getter F32 = [](const Value& v) { return num(v.ToFloat()); };
const Getter F64 = [](const Value& v) { return num(v.ToDouble()); };
// Lowercase on purpose, so a getter result cannot be confused with FormatString's "True"/"False".
const Getter B = [](const Value& v) { return std::string(v.ToBool() ? "true" : "false"); };
const Getter T = [](const Value& v) { return std::to_string(v.ToTime()); };
const Getter BITS = [](const Value& v) { return setBits(v.ToBitset()); };
const Getter OCT = [](const Value& v) { return hex(v.ToOctets()); };

// One row: a label for failure messages, the input, the getter to apply, and the expected
// outcome() text.
struct GetterCase {
    const char* what;
    Value value;
    Getter get;
    std::string expect;
};

TEST(Value, GettersConvertOrRaise)
{
    // Copies the raw 4 bytes of 1.5f in host byte order; the "Float of a float's octets" row
    // expects ToFloat to read them back as 1.5.
    float onePointFive = 1.5f;
    Octets floatImage(4);
    std::memcpy(floatImage.data(), &onePointFive, 4);

    // Rules these rows show. Floats truncate toward zero before the range check, so -128.9 gives
    // -128 but 128.0 is illegal. Octets read little-endian and zero-extended, so 01 02 gives
    // 0x0201 = 513. Text parses a leading number and stops at the first other character, so
    // "12abc" gives 12 and "abc" gives 0. Bitstring bit k becomes integer bit k, so 101 gives 5.
    const std::vector<GetterCase> cases = {
        {"Int8 of Integer16 300", Value(int16_t{300}), I8, kIllegal},
        {"Int8 of Unsigned8 100", Value(uint8_t{100}), I8, "ok:100"},
        {"Int8 of Unsigned8 200 does not wrap", Value(uint8_t{200}), I8, kIllegal},
        {"Int8 of Float64 -128.9 truncates", Value(-128.9), I8, "ok:-128"},
        {"Int8 of Float64 127.5 truncates", Value(127.5), I8, "ok:127"},
        {"Int8 of Float64 128.0", Value(128.0), I8, kIllegal},
        {"Int8 of NaN", Value(std::nan("")), I8, kIllegal},
        {"Int8 of Boolean", Value(true), I8, "ok:1"},
        {"Int8 of empty", Value(), I8, kIncompatible},
        {"Int8 of Time", timeValue(STDTIME_1970), I8, kIncompatible},
        {"Int16 of Integer32 1000", Value(int32_t{1000}), I16, "ok:1000"},
        {"Int16 of Integer32 40000", Value(int32_t{40000}), I16, kIllegal},
        {"Int16 of octets 01 02 (little-endian)", Value(Octets{1, 2}), I16, "ok:513"},
        {"Int16 of one octet (zero-extended)", Value(Octets{0xFF}), I16, "ok:255"},
        {"Int16 of three octets", Value(Octets{1, 2, 3}), I16, kIllegal},
        {"Int16 of no octets", Value(Octets{}), I16, kIllegal},
        {"UInt8 of Unsigned16 300", Value(uint16_t{300}), U8, kIllegal},
        {"UInt8 of Unsigned32 300", Value(uint32_t{300}), U8, kIllegal},
        {"UInt8 of Integer8 -1", Value(int8_t{-1}), U8, kIllegal},
        {"UInt8 of text -1", Value("-1"), U8, kIllegal},
        {"ULong of Integer64 3000000000", Value(int64_t{3000000000}), U32, "ok:3000000000"},
        {"ULong of Integer64 5000000000", Value(int64_t{5000000000}), U32, kIllegal},
        {"Long of text 12abc", Value("12abc"), I32, "ok:12"},
        {"Long of text abc", Value("abc"), I32, "ok:0"},
        {"Long of text with blanks and sign", Value("  -7"), I32, "ok:-7"},
        {"Long of text beyond 32 bits", Value("3000000000"), I32, kIllegal},
        {"Int64 of text beyond 32 bits", Value("5000000000"), I64, "ok:5000000000"},
        {"Int64 of lowest text", Value("-9223372036854775808"), I64, "ok:-9223372036854775808"},
        {"Int64 of text beyond 64 bits", Value("9223372036854775808"), I64, kIllegal},
        {"Int64 of Float64 2^63", Value(9223372036854775808.0), I64, kIllegal},
        {"Int64 of Float64 -2^63", Value(-9223372036854775808.0), I64, "ok:-9223372036854775808"},
        {"UInt64 of Integer8 -1", Value(int8_t{-1}), U64, kIllegal},
        {"UInt64 of highest text", Value("18446744073709551615"), U64, "ok:18446744073709551615"},
        {"Long of Bitstring 101", bits("101"), I32, "ok:5"},
        {"Long of Bitstring of 33 bits", bits(std::string(33, '0')), I32, kIllegal},
        {"Int8 of Bitstring 255", bits("11111111"), I8, kIllegal},
        {"UInt8 of Bitstring 255", bits("11111111"), U8, "ok:255"},
        {"Bool of text TRUE", Value("TRUE"), B, "ok:true"},
        {"Bool of text yes", Value("yes"), B, kIllegal},
        {"Bool of empty", Value(), B, kIncompatible},
        {"Bool of one zero octet", Value(Octets{0}), B, "ok:false"},
        {"Bool of two octets", Value(Octets{1, 2}), B, kIllegal},
        {"Bool of Float64 0.0", Value(0.0), B, "ok:false"},
        {"Float of Float64 1e39", Value(1e39), F32, kIllegal},
        {"Float of text 1e39", Value("1e39"), F32, kIllegal},
        {"Float of a float's octets", Value(floatImage), F32, "ok:1.5"},
        {"Float of Integer32 7", Value(int32_t{7}), F32, "ok:7"},
        {"Double of text 2.5xyz", Value("2.5xyz"), F64, "ok:2.5"},
        {"Double of text without a number", Value("x"), F64, "ok:0"},
        {"Double of Time", timeValue(STDTIME_1970), F64, kIncompatible},
        {"Time of its text", Value(kEpochText), T, "ok:" + std::to_string(STDTIME_1970)},
        {"Time of a 28-character text", Value(kEpochText + "0"), T, "out_of_range:Invalid time string"},
        {"Time of Integer32", Value(int32_t{1}), T, kIncompatible},
        {"Bitset of Integer16 0x0102", Value(int16_t{0x0102}), BITS, "ok:1,8"},
        {"Bitset of text 0101", Value("0101"), BITS, "ok:1,3"},
        {"Bitset of text with a 1 at 2048", Value(std::string(2048, '0') + "1"), BITS,
         "out_of_range:Bitset too big"},
        {"Bitset of 257 octets", Value(Octets(257, 0)), BITS, kIncompatible},
        {"Octets of Integer16 513", Value(int16_t{513}), OCT, "ok:0102"},
        {"Octets of Bitstring, high bit first", bits("1000000001"), OCT, "ok:8040"},
        {"Octets of hex text", Value("0a 1B"), OCT, "ok:0A1B"},
        {"Octets of odd hex text", Value("0A1"), OCT, "invalid_argument:Invalid hex string"},
        {"Octets of empty", Value(), OCT, kIncompatible},
    };
    // The lambda captures c by reference; outcome turns a throw into text, so one row's failure
    // does not stop the rest.
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return c.get(c.value); }), c.expect) << c.what;
}

TEST(Value, OctetRangesAndCountZero)
{
    // Four bytes, so valid start offsets run from 0 to 4.
    const Value v(Octets{1, 2, 3, 4});
    // A start past the last byte throws.
    EXPECT_EQ(outcome([&] { return hex(v.ToOctets(5, -1)); }), "out_of_range:Index out of range");
    // A start equal to the size gives no bytes, not an error.
    EXPECT_EQ(outcome([&] { return hex(v.ToOctets(4, -1)); }), "ok:");
    // ToOctets(start, count): start 1 and count 2 take the bytes 02 and 03.
    EXPECT_EQ(outcome([&] { return hex(v.ToOctets(1, 2)); }), "ok:0203");
    // A count that runs past the end is clipped to the remaining three bytes; the two rows above
    // show that -1 reads to the end.
    EXPECT_EQ(outcome([&] { return hex(v.ToOctets(1, 10)); }), "ok:020304");
    // Count 0 gives no bytes whatever the kind, the empty one included.
    EXPECT_TRUE(Value().ToOctets(0, 0).empty());
}

TEST(Value, FormatStringPerKind)
{
    // Float32 formats with six decimals (1.5f gives "1.500000") while Float64 uses the shortest
    // form ("0.1"). Boolean is capitalised, and the int64 and uint64 extremes print in full.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(), ""},
        {Value(int8_t{-128}), "-128"},
        {Value(int32_t{-5}), "-5"},
        {Value(uint32_t{4000000000u}), "4000000000"},
        {Value(int64_t{5000000000}), "5000000000"},
        {Value(int64_t{-7}), "-7"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Value(1.5f), "1.500000"},
        {Value(0.1), "0.1"},
        {Value(true), "True"},
        {Value(false), "False"},
        {timeValue(STDTIME_1970 + 1234567), "1970-01-01T00:00:00.1234567"},
        {Value("text"), "text"},
        {Value(Octets{0, 171}), "00AB"},
        {Value(Octets{10, 27, 255}), "0A1BFF"},
        {Value(Octets{}), ""},
        {bits("101"), "101"},
        {bits("010"), "010"},
        {bits(""), ""},
    };
    // ToString must agree with FormatString for every kind.
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(v.FormatString(), text) << Value::GetTypeName(v.GetType());
        EXPECT_EQ(v.ToString(), text);
    }
    // A Time with count 0 cannot be formatted and throws, unlike the empty kind, which formats as
    // "".
    EXPECT_EQ(outcome([] { return timeValue(0).FormatString(); }), "out_of_range:Invalid time string");
}

TEST(Value, KindsNamesAndWidths)
{
    // Fixed-width arguments choose the kind, whatever `long` is here.
    EXPECT_EQ(Value(int32_t{1}).GetType(), TypeInteger32);
    EXPECT_EQ(Value(int64_t{1}).GetType(), TypeInteger64);
    EXPECT_EQ(Value(uint32_t{1}).GetType(), TypeUnsigned32);
    EXPECT_EQ(Value(uint64_t{1}).GetType(), TypeUnsigned64);
    EXPECT_EQ(Value("a").GetType(), TypeString);
    // Only the kind is checked here, not the contents.
    EXPECT_EQ(Value(static_cast<const uint8_t*>(nullptr), 3).GetType(), TypeOctetstring);
    EXPECT_TRUE(Value(int16_t{1}).IsSigned());
    EXPECT_TRUE(Value(uint16_t{1}).IsUnsigned());
    // Floating kinds count as neither signed nor unsigned.
    EXPECT_FALSE(Value(1.0).IsSigned() || Value(1.0).IsUnsigned());

    // Codes outside the known range, including 0, 16 and -1, all map to "Undefined", the same name
    // the empty kind shows in describe().
    EXPECT_STREQ(Value::GetTypeName(0), "Undefined");
    EXPECT_STREQ(Value::GetTypeName(16), "Undefined");
    EXPECT_STREQ(Value::GetTypeName(-1), "Undefined");
    EXPECT_STREQ(Value::GetTypeName(TypeOctetstring), "Octetstring");
    EXPECT_STREQ(Value::GetTypeName(TypeUnsigned16), "Unsigned16");

    // Fixed kinds report their width and Boolean reports 1. String reports its character count
    // ("abc" gives 3), Bitstring its length, and Octetstring 8 per byte (2 bytes give 16). The
    // empty kind throws.
    EXPECT_EQ(Value(int8_t{1}).GetBitCount(), 8);
    EXPECT_EQ(Value(1.0f).GetBitCount(), 32);
    EXPECT_EQ(timeValue(1).GetBitCount(), 64);
    EXPECT_EQ(Value(true).GetBitCount(), 1);
    EXPECT_EQ(Value("abc").GetBitCount(), 3);
    EXPECT_EQ(bits("10101").GetBitCount(), 5);
    EXPECT_EQ(Value(Octets{1, 2}).GetBitCount(), 16);
    EXPECT_EQ(outcome([] { return std::to_string(Value().GetBitCount()); }), kIncompatible);
}

TEST(Value, PlainAssignmentSetsTheKind)
{
    // Assignment replaces the kind with the right-hand side's kind, unlike SetValue, which
    // converts into the current kind.
    Value v("text");
    v = int32_t{7};
    EXPECT_EQ(describe(v), "Integer32:7");
    v = Value(int16_t{-2});
    EXPECT_EQ(describe(v), "Integer16:-2");
    // Clear leaves the text member; a change back to String from empty shows it.
    v = "abc";
    v.Clear();
    EXPECT_EQ(describe(v), "Undefined:");
    v.ChangeType(TypeString);
    EXPECT_EQ(describe(v), "String:abc");
}

struct SetCase {
    const char* what;
    Value start;
    std::function<void(Value&)> set;
    std::string expect;  // describe() of the result, or the error
};

TEST(Value, SetValueConvertsIntoTheCurrentKind)
{
    // Bits 0 and 2 set; with length 3 this formats "101", and with length 2 only "10".
    Bitset b101;
    b101.set(0);
    b101.set(2);
    // SetValue converts into the current kind and range-checks, while an empty Value takes the
    // argument's kind. A single byte overwrites only the low byte: 0x11223344 with AA gives
    // 0x112233AA. Text into a Bitstring pads with zeros to 2048 characters. Two bytes 01 02 give
    // bits 0 and 9. A float into String uses six decimals, a double the shortest form.
    const std::vector<SetCase> cases = {
        {"300 into Integer8", Value(int8_t{1}), [](Value& v) { v.SetValue(int32_t{300}); }, kIllegal},
        {"-1 into Unsigned32", Value(uint32_t{1}), [](Value& v) { v.SetValue(int32_t{-1}); }, kIllegal},
        {"unsigned 3000000000 into String", Value("x"), [](Value& v) { v.SetValue(uint32_t{3000000000u}); },
         "ok:String:3000000000"},
        {"64-bit 5000000000 into String", Value("x"), [](Value& v) { v.SetValue(int64_t{5000000000}); },
         "ok:String:5000000000"},
        {"-5 into Float64", Value(0.5), [](Value& v) { v.SetValue(int8_t{-5}); }, "ok:Float64:-5"},
        {"200 into Boolean", Value(false), [](Value& v) { v.SetValue(uint8_t{200}); }, "ok:Boolean:True"},
        {"integer into Time", timeValue(STDTIME_1970 + 10), [](Value& v) { v.SetValue(int32_t{1}); }, kIncompatible},
        {"integer into Octetstring", Value(Octets{}), [](Value& v) { v.SetValue(int32_t{1}); }, kIncompatible},
        {"2.9f into Integer16", Value(int16_t{0}), [](Value& v) { v.SetValue(2.9f); }, "ok:Integer16:2"},
        {"1e10 into Integer32", Value(int32_t{0}), [](Value& v) { v.SetValue(1e10); }, kIllegal},
        {"1e39 into Float32", Value(1.0f), [](Value& v) { v.SetValue(1e39); }, kIllegal},
        {"0.25f into String", Value("x"), [](Value& v) { v.SetValue(0.25f); }, "ok:String:0.250000"},
        {"0.25 into String", Value("x"), [](Value& v) { v.SetValue(0.25); }, "ok:String:0.25"},
        {"true into Unsigned64", Value(uint64_t{9}), [](Value& v) { v.SetValue(true); }, "ok:Unsigned64:1"},
        {"true into String", Value("x"), [](Value& v) { v.SetValue(true); }, "ok:String:True"},
        {"time into Integer32", Value(int32_t{0}), [](Value& v) { v.SetValue(TimeArg{STDTIME_1970}); },
         kIncompatible},
        {"time into String", Value("x"), [](Value& v) { v.SetValue(TimeArg{STDTIME_1970}); },
         "ok:String:" + kEpochText},
        {"text 70000 into Unsigned16", Value(uint16_t{0}), [](Value& v) { v.SetValue("70000"); }, kIllegal},
        {"text 5000000000 into Unsigned64", Value(uint64_t{0}), [](Value& v) { v.SetValue("5000000000"); },
         "ok:Unsigned64:5000000000"},
        {"text 1e39 into Float32", Value(1.0f), [](Value& v) { v.SetValue("1e39"); }, "out_of_range:Out of range"},
        {"text yes into Boolean", Value(true), [](Value& v) { v.SetValue("yes"); }, kIllegal},
        {"text 110 into Bitstring", bits("1"), [](Value& v) { v.SetValue("110"); },
         "ok:Bitstring:011" + std::string(2045, '0')},
        {"text 102 into Bitstring", bits("1"), [](Value& v) { v.SetValue("102"); },
         "invalid_argument:Invalid bit string"},
        {"hex text into Octetstring", Value(Octets{}), [](Value& v) { v.SetValue("0a 1B"); },
         "ok:Octetstring:0A1B"},
        {"odd hex text into Octetstring", Value(Octets{}), [](Value& v) { v.SetValue("0A1"); },
         "invalid_argument:Invalid hex string"},
        {"time text into Time", timeValue(STDTIME_1970 + 10), [](Value& v) { v.SetValue(kEpochText); }, "ok:Time:" + kEpochText},
        {"28-character time text into Time", timeValue(STDTIME_1970),
         [](Value& v) { v.SetValue(kEpochText + "0"); }, "out_of_range:Invalid time string"},
        {"bytes 1 2 3 into Unsigned16", Value(uint16_t{0}), [](Value& v) { v.SetValue(Octets{1, 2, 3}); },
         kIncompatible},
        {"bytes 1 2 into Unsigned16", Value(uint16_t{0}), [](Value& v) { v.SetValue(Octets{1, 2}); },
         "ok:Unsigned16:513"},
        {"one byte keeps the higher bytes", Value(int32_t{0x11223344}),
         [](Value& v) { v.SetValue(Octets{0xAA}); }, "ok:Integer32:" + std::to_string(0x112233AA)},
        {"byte 5 into Boolean", Value(false), [](Value& v) { v.SetValue(Octets{5}); }, "ok:Boolean:True"},
        {"bytes into String", Value("x"), [](Value& v) { v.SetValue(Octets{0, 171}); }, "ok:String:00AB"},
        {"257 bytes into Bitstring", bits("1"), [](Value& v) { v.SetValue(Octets(257, 1)); },
         "out_of_range:ByteArray too big"},
        {"2 bytes into Bitstring", bits("1"), [](Value& v) { v.SetValue(Octets{1, 2}); },
         "ok:Bitstring:1000000001000000"},
        {"bit set into String", Value("x"), [&](Value& v) { v.SetValue(b101, 3); }, "ok:String:101"},
        {"bit set into Integer32", Value(int32_t{1}), [&](Value& v) { v.SetValue(b101, 3); }, kIncompatible},
        {"2049 bits", bits("1"), [&](Value& v) { v.SetValue(b101, 2049); }, "out_of_range:Bitset too big"},
        {"2 of the bits only", bits("1111"), [&](Value& v) { v.SetValue(b101, 2); }, "ok:Bitstring:10"},
        {"int16 into empty", Value(), [](Value& v) { v.SetValue(int16_t{-3}); }, "ok:Integer16:-3"},
        {"bytes into empty", Value(), [](Value& v) { v.SetValue(Octets{1}); }, "ok:Octetstring:01"},
        {"bits into empty", Value(), [&](Value& v) { v.SetValue(b101, 3); }, "ok:Bitstring:101"},
        {"Value into Integer8", Value(int8_t{0}), [](Value& v) { v.SetValue(Value(int32_t{100})); },
         "ok:Integer8:100"},
        {"Value 300 into Integer8", Value(int8_t{0}), [](Value& v) { v.SetValue(Value(int32_t{300})); }, kIllegal},
        {"Bitstring Value into String", Value("x"), [](Value& v) { v.SetValue(bits("0110")); },
         "ok:String:0110"},
        {"empty Value does nothing", Value(int8_t{4}), [](Value& v) { v.SetValue(Value()); }, "ok:Integer8:4"},
        {"a value into itself", Value("s"), [](Value& v) { v.SetValue(v); }, "ok:String:s"},
    };
    for (const auto& c : cases) {
        // A fresh copy per row, so one row's change cannot leak into the next.
        Value v = c.start;
        const std::string before = describe(v);
        const std::string got = outcome([&] {
            c.set(v);
            return describe(v);
        });
        EXPECT_EQ(got, c.expect) << c.what;
        // rfind with position 0 tests for the "ok:" prefix. When a row throws, the value must
        // still match its start both as text and by ==, so a failed set must not leave a partial
        // change.
        if (got.rfind("ok:", 0) != 0) {
            EXPECT_EQ(describe(v), before) << c.what << ": a failed set changed the value";
            EXPECT_TRUE(v == c.start) << c.what;
        }
    }
}

TEST(Value, EqualityIsNumericSymmetricAndReflexive)
{
    Value nearMax(18446744073709551615.0);  // 2^64 as a double
    // Integer and float kinds compare by numeric value, but a negative signed value never equals
    // an unsigned one (-56 vs 200, -1 vs max). Float32 0.1 differs from Float64 0.1 because the
    // float's rounding survives widening. Boolean, String, Time and empty never equal a numeric
    // kind, and Bitstrings must match in length as well as bits.
    const std::vector<std::tuple<const char*, Value, Value, bool>> pairs = {
        {"Integer32 200 / Unsigned8 200", Value(int32_t{200}), Value(uint8_t{200}), true},
        {"Integer64 -1 / Unsigned64 max", Value(int64_t{-1}), Value(std::numeric_limits<uint64_t>::max()), false},
        {"Integer8 -56 / Unsigned8 200", Value(int8_t{-56}), Value(uint8_t{200}), false},
        {"Integer32 5 / Float32 5", Value(int32_t{5}), Value(5.0f), true},
        {"Integer32 5 / Float64 5.5", Value(int32_t{5}), Value(5.5), false},
        {"Float32 0.5 / Float64 0.5", Value(0.5f), Value(0.5), true},
        {"Float32 0.1 / Float64 0.1", Value(0.1f), Value(0.1), false},
        {"Unsigned64 max / 2^64 as double", Value(std::numeric_limits<uint64_t>::max()), nearMax, false},
        {"Integer64 max / 2^63 as double", Value(std::numeric_limits<int64_t>::max()),
         Value(9223372036854775808.0), false},
        {"Boolean true / Integer32 1", Value(true), Value(int32_t{1}), false},
        {"String 5 / Integer32 5", Value("5"), Value(int32_t{5}), false},
        {"empty / empty", Value(), Value(), true},
        {"empty / Integer32 0", Value(), Value(int32_t{0}), false},
        {"Time / same Time", timeValue(7), timeValue(7), true},
        {"Time / Unsigned64 of its count", timeValue(7), Value(uint64_t{7}), false},
        {"Octets / same", Value(Octets{1, 2}), Value(Octets{1, 2}), true},
        {"Octets / String of their hex", Value(Octets{1, 2}), Value("0102"), false},
        {"Bitstring 101 / 1010", bits("101"), bits("1010"), false},
        {"Bitstring 101 / 101", bits("101"), bits("101"), true},
        {"Bitstring 2048 / Bitstring 3", bits("101" + std::string(2045, '0')), bits("101"), false},
    };
    // Each pair is checked in both orders to prove symmetry, and each side against a copy of
    // itself to prove reflexivity.
    for (const auto& [what, a, b, equal] : pairs) {
        EXPECT_EQ(a == b, equal) << what;
        EXPECT_EQ(b == a, equal) << what << " (reversed)";
        EXPECT_TRUE(a == Value(a)) << what << ": a value equals its copy";
        EXPECT_TRUE(b == Value(b)) << what << ": a value equals its copy";
    }
}

TEST(Value, EqualityWithPlainValues)
{
    // The same numeric rules hold when the right-hand side is a plain C++ value instead of a
    // Value.
    EXPECT_TRUE(Value(int32_t{5}) == 5.0f);
    EXPECT_TRUE(Value(5.0f) == int32_t{5});
    EXPECT_FALSE(Value("5") == int32_t{5});
    EXPECT_TRUE(Value(2.0) == int32_t{2});
    EXPECT_FALSE(Value(uint8_t{200}) == int8_t{-56});
    EXPECT_TRUE(Value(int32_t{200}) == uint8_t{200});
    EXPECT_TRUE(Value(int32_t{100}) == uint8_t{100});
    // -1 is not taken as equal to the all-ones unsigned value it would wrap to.
    EXPECT_FALSE(Value(int32_t{-1}) == std::numeric_limits<uint32_t>::max());
    EXPECT_FALSE(Value(int32_t{1}) == true);
    EXPECT_TRUE(Value(true) == true);
    EXPECT_TRUE(timeValue(9) == TimeArg{9});
    EXPECT_FALSE(Value(uint64_t{9}) == TimeArg{9});
    EXPECT_TRUE(Value("abc") == "abc");
    EXPECT_TRUE(Value("abc") == std::string("abc"));
    EXPECT_TRUE(Value(Octets{3}) == Octets{3});

    // Only bit 0 is set.
    Bitset all;
    all.set(0);
    // A one-bit Bitstring with the same bit does not equal the plain Bitset.
    EXPECT_FALSE(bits("1") == all);
    Value full;
    // Only a Value whose length is MaxBitCount compares equal to a plain Bitset.
    full.SetValue(all, MaxBitCount);
    EXPECT_TRUE(full == all);
}

// `to` is a raw int32_t code rather than a named kind, so the out-of-range codes 16 and -1 can be
// passed.
struct ChangeCase {
    const char* what;
    Value start;
    int32_t to;
    std::string expect;
};

TEST(Value, ChangeTypeConvertsInPlace)
{
    // ChangeType follows the same conversions as the getters: "abc" becomes 0, and empty becomes a
    // Bitstring of 2048 zeros. Integer16 513 (bytes 01 02) becomes bits 0 and 9 over 16 bits.
    // Bitstring "1000000001" packs high bit first into bytes 80 and 40. Unknown codes throw
    // invalid_argument even on an empty Value.
    const std::vector<ChangeCase> cases = {
        {"Integer32 42 to String", Value(int32_t{42}), TypeString, "ok:String:42"},
        {"String abc to Integer32", Value("abc"), TypeInteger32, "ok:Integer32:0"},
        {"Integer32 -1 to Unsigned8", Value(int32_t{-1}), TypeUnsigned8, kIllegal},
        {"Unsigned8 200 to Integer8", Value(uint8_t{200}), TypeInteger8, kIllegal},
        {"Integer64 5000000000 to String", Value(int64_t{5000000000}), TypeString, "ok:String:5000000000"},
        {"String 5000000000 to Integer64", Value("5000000000"), TypeInteger64, "ok:Integer64:5000000000"},
        {"empty to Bitstring", Value(), TypeBitstring, "ok:Bitstring:" + std::string(2048, '0')},
        {"Integer16 513 to Bitstring", Value(int16_t{513}), TypeBitstring, "ok:Bitstring:1000000001000000"},
        {"Bitstring to Octetstring", bits("1000000001"), TypeOctetstring, "ok:Octetstring:8040"},
        {"Octetstring to Float64", Value(Octets{}), TypeFloat64, kIllegal},
        {"Float64 1.5 to empty", Value(1.5), TypeEmpty, "ok:Undefined:"},
        {"Time to Boolean", timeValue(STDTIME_1970), TypeBoolean, kIncompatible},
        {"String time to Time", Value(kEpochText), TypeTime, "ok:Time:" + kEpochText},
        {"same kind", Value(int8_t{3}), TypeInteger8, "ok:Integer8:3"},
        {"code 16", Value(int8_t{3}), 16, "invalid_argument:Unknown value type"},
        {"code 16 on empty", Value(), 16, "invalid_argument:Unknown value type"},
        {"code -1", Value(int8_t{3}), -1, "invalid_argument:Unknown value type"},
    };
    // Each row starts from a copy of its start value.
    for (const auto& c : cases) {
        Value v = c.start;
        const std::string before = describe(v);
        const std::string got = outcome([&] {
            v.ChangeType(c.to);
            return describe(v);
        });
        EXPECT_EQ(got, c.expect) << c.what;
        // A failed change must leave the value's kind and text as they were; only describe() is
        // compared here, not ==.
        if (got.rfind("ok:", 0) != 0) {
            EXPECT_EQ(describe(v), before) << c.what << ": a failed change altered the value";
        }
    }
}

}  // namespace

}  // namespace file_value_test
