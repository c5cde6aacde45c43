// Simple value: typed access and conversions, copies, equality and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Interfaces/GDA/Client/SimpleValue.h"

namespace {

using GDA::DAFDescriptions::CSimpleValue;

// A default value is null and prints as empty text, and two defaults compare equal. A null value
// is not a null resource: only an SV_RESOURCE whose identifier fields are left default is, and
// setting fragment low to 1 clears that.
TEST(SimpleValue, NullValue)
{
    CSimpleValue a;
    CSimpleValue b;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.ToString(), "");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.IsNullResource());
    SimpleValue r;
    r.type = SV_RESOURCE;
    EXPECT_TRUE(CSimpleValue(r).IsNullResource());
    r.v.resource_value.fragment.low = 1;
    EXPECT_FALSE(CSimpleValue(r).IsNullResource());
}

TEST(SimpleValue, TypedAccessOnlyForCodesFourToSeven)
{
    // Codes 4 to 7 are left out of this list on purpose. Every listed code, including negative and
    // large ones, must be refused by the type constructor.
    for (int16_t type : {0, 1, 2, 3, 8, 9, 10, 11, 12, 101, 110, -1}) {
        SCOPED_TRACE(type);
        // try/catch is used instead of EXPECT_THROW so the message text can be checked as well.
        try {
            CSimpleValue v(type);
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid data type");
        }
        // A raw value of a refused code can still be wrapped, but each numeric getter and setter
        // throws on it and leaves the code unchanged.
        SimpleValue raw;
        raw.type = type;
        CSimpleValue v(raw);
        EXPECT_THROW(v.SetInt(1), std::runtime_error);
        EXPECT_THROW(v.SetBoolean(true), std::runtime_error);
        EXPECT_THROW(v.SetUnsigned(1), std::runtime_error);
        EXPECT_THROW(v.SetDouble(1), std::runtime_error);
        EXPECT_THROW(v.GetInt(), std::runtime_error);
        EXPECT_THROW(v.GetBoolean(), std::runtime_error);
        EXPECT_THROW(v.GetUnsigned(), std::runtime_error);
        EXPECT_THROW(v.GetDouble(), std::runtime_error);
        EXPECT_EQ(v.GetType(), type) << "unchanged";
    }
    CSimpleValue u(SV_UNSIGNED);
    EXPECT_EQ(u.GetType(), SV_UNSIGNED);
    // A value built from a type code starts at zero.
    EXPECT_EQ(u.GetUnsigned(), 0u);
}

// One setter call on a value of a type, then every getter.
struct ConvCase {
    const char* name;
    int16_t type;
    // Applies one setter to a value constructed with type. b, i, u and d are what GetBoolean,
    // GetInt, GetUnsigned and GetDouble must then return.
    void (*set)(CSimpleValue&);
    bool b;
    int32_t i;
    uint32_t u;
    double d;
};

// clang-format off
const ConvCase kConv[] = {
    {"int from -2.7",        SV_INT,      [](CSimpleValue& v) { v.SetDouble(-2.7); },         true,  -2, 0xFFFFFFFEu, -2.0},
    {"int from 1e30",        SV_INT,      [](CSimpleValue& v) { v.SetDouble(1e30); },         true,  INT32_MAX, 0x7FFFFFFFu, 2147483647.0},
    {"int from unsigned",    SV_INT,      [](CSimpleValue& v) { v.SetUnsigned(0xFFFFFFFFu); },true,  -1, 0xFFFFFFFFu, -1.0},
    {"int from false",       SV_INT,      [](CSimpleValue& v) { v.SetBoolean(false); },       false, 0, 0, 0.0},
    {"unsigned from max",    SV_UNSIGNED, [](CSimpleValue& v) { v.SetDouble(4294967295.0); }, true,  -1, 0xFFFFFFFFu, 4294967295.0},
    {"unsigned from -1.5",   SV_UNSIGNED, [](CSimpleValue& v) { v.SetDouble(-1.5); },         true,  -1, 0xFFFFFFFFu, 4294967295.0},
    {"unsigned from 2^32+5", SV_UNSIGNED, [](CSimpleValue& v) { v.SetDouble(4294967301.0); }, true,  5, 5, 5.0},
    {"unsigned from NaN",    SV_UNSIGNED, [](CSimpleValue& v) { v.SetDouble(NAN); },          false, 0, 0, 0.0},
    {"unsigned from int",    SV_UNSIGNED, [](CSimpleValue& v) { v.SetInt(-2); },              true,  -2, 0xFFFFFFFEu, 4294967294.0},
    {"bool from 256",        SV_BOOLEAN,  [](CSimpleValue& v) { v.SetInt(256); },             true,  1, 1, 1.0},
    {"bool from 0.0",        SV_BOOLEAN,  [](CSimpleValue& v) { v.SetDouble(0.0); },          false, 0, 0, 0.0},
    {"bool from unsigned",   SV_BOOLEAN,  [](CSimpleValue& v) { v.SetUnsigned(2); },          true,  1, 1, 1.0},
    {"double from int",      SV_DOUBLE,   [](CSimpleValue& v) { v.SetInt(-3); },              true,  -3, 0xFFFFFFFDu, -3.0},
    {"double from true",     SV_DOUBLE,   [](CSimpleValue& v) { v.SetBoolean(true); },        true,  1, 1, 1.0},
    {"double 0.5",           SV_DOUBLE,   [](CSimpleValue& v) { v.SetDouble(0.5); },          true,  0, 0, 0.5},
};
// clang-format on

TEST(SimpleValue, NumericConversions)
{
    for (const ConvCase& c : kConv) {
        SCOPED_TRACE(c.name);
        // The setter converts into the constructed type rather than changing it. For example,
        // SetDouble(-2.7) on an int stores -2, and reading it back gives 0xFFFFFFFE unsigned and
        // -2.0 double. 1e30 clamps to INT32_MAX. For unsigned, -1.5 gives 0xFFFFFFFF, 2^32+5 gives
        // 5 and NaN gives 0. For booleans, any nonzero input reads back as 1.
        CSimpleValue v(c.type);
        c.set(v);
        // The type must be unchanged after the setter, whatever kind of input it took.
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(v.GetBoolean(), c.b);
        EXPECT_EQ(v.GetInt(), c.i);
        EXPECT_EQ(v.GetUnsigned(), c.u);
        EXPECT_DOUBLE_EQ(v.GetDouble(), c.d);
    }
}

TEST(SimpleValue, Texts)
{
    struct Case {
        const char* name;
        SimpleValue value;
        std::string text;
    };
    // Builds a raw SimpleValue of one code and lets fill set only the member of v that the case
    // needs.
    auto make = [](int16_t type, auto fill) {
        SimpleValue s;
        s.type = type;
        fill(s.v);
        return s;
    };
    const Case cases[] = {
        {"resource", make(SV_RESOURCE, [](SimpleValueData& v) { v.resource_value.fragment.high = 0x7FFFFFFF; }),
         "{00000000-00000000-7FFFFFFF-00000000}"},
        {"uri", make(SV_URI, [](SimpleValueData& v) { v.uri_value = "http://x/y"; }), "http://x/y"},
        {"string", make(SV_STRING, [](SimpleValueData& v) { v.string_value = "abc"; }), "abc"},
        {"true", make(SV_BOOLEAN, [](SimpleValueData& v) { v.boolean_value = true; }), "true"},
        {"false", make(SV_BOOLEAN, [](SimpleValueData&) {}), "false"},
        {"int", make(SV_INT, [](SimpleValueData& v) { v.int_value = -42; }), "-42"},
        {"unsigned max", make(SV_UNSIGNED, [](SimpleValueData& v) { v.unsigned_value = 4294967295u; }), "4294967295"},
        {"unsigned 2^31", make(SV_UNSIGNED, [](SimpleValueData& v) { v.unsigned_value = 2147483648u; }), "2147483648"},
        {"double", make(SV_DOUBLE, [](SimpleValueData& v) { v.double_value = 1.5; }), "1.500000"},
        {"short", make(SV_SHORT, [](SimpleValueData& v) { v.short_value = -7; }), "-7"},
        {"complex", make(SV_COMPLEX, [](SimpleValueData& v) { v.complex_value.real = 1; }), ""},
        {"ulonglong", make(SV_ULONGLONG, [](SimpleValueData& v) { v.ulonglong_value.low = 1; }), ""},
        {"extended", make(SV_EXTENDED, [](SimpleValueData&) {}), ""},
        {"sequence", make(SV_SEQ_INT, [](SimpleValueData& v) { v.int_seq = {1}; }), ""},
    };
    // Expected texts: a resource prints in braced form, a boolean as true or false, an unsigned
    // across its full range with no sign, a double with six decimals, and a short as a signed
    // number. Complex, ulonglong, extended and sequence values print as empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSimpleValue(c.value).ToString(), c.text);
    }

    SimpleValue dt;
    dt.type = SV_DATETIME;
    dt.v.date_time_value.time = 1301220900; // a Sunday in March 2011
    // Only the length, the month and year substrings and the missing trailing newline are checked,
    // since the day and hour depend on the local time zone.
    std::string text = CSimpleValue(dt).ToString();
    ASSERT_EQ(text.size(), 24u) << text;
    EXPECT_NE(text.find("Mar"), std::string::npos) << text;
    EXPECT_NE(text.find("2011"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
}

// For each code, a copy from the raw value must compare equal to it, and so must assignment from
// both a wrapped and a raw source.
TEST(SimpleValue, CopyTakesTheMemberOfEveryCode)
{
    struct Case {
        const char* name;
        int16_t type;
        void (*fill)(SimpleValueData&);
    };
    // clang-format off
    const Case cases[] = {
        {"short",      SV_SHORT,         [](SimpleValueData& v) { v.short_value = 12; }},
        {"resources",  SV_SEQ_RESOURCE,  [](SimpleValueData& v) { v.resource_seq.resize(2); v.resource_seq[1].container.low = 3; }},
        {"uris",       SV_SEQ_URI,       [](SimpleValueData& v) { v.uri_seq = {"u"}; }},
        {"strings",    SV_SEQ_STRING,    [](SimpleValueData& v) { v.string_seq = {"a", "b"}; }},
        {"booleans",   SV_SEQ_BOOLEAN,   [](SimpleValueData& v) { v.boolean_seq = {true, false}; }},
        {"ints",       SV_SEQ_INT,       [](SimpleValueData& v) { v.int_seq = {1, -2}; }},
        {"unsigneds",  SV_SEQ_UNSIGNED,  [](SimpleValueData& v) { v.unsigned_seq = {4}; }},
        {"doubles",    SV_SEQ_DOUBLE,    [](SimpleValueData& v) { v.double_seq = {0.25}; }},
        {"complexes",  SV_SEQ_COMPLEX,   [](SimpleValueData& v) { v.complex_seq = {{1, 2}}; }},
        {"datetimes",  SV_SEQ_DATETIME,  [](SimpleValueData& v) { v.date_time_seq.resize(1); v.date_time_seq[0].time = 9; }},
        {"ulonglongs", SV_SEQ_ULONGLONG, [](SimpleValueData& v) { v.ulonglong_seq.resize(1); v.ulonglong_seq[0].high = 5; }},
        {"string",     SV_STRING,        [](SimpleValueData& v) { v.string_value = "text"; }},
        {"complex",    SV_COMPLEX,       [](SimpleValueData& v) { v.complex_value = {1.5, -2.5}; }},
        {"ulonglong",  SV_ULONGLONG,     [](SimpleValueData& v) { v.ulonglong_value = {1, 2}; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleValue source;
        source.type = c.type;
        c.fill(source.v);
        CSimpleValue copied(source);
        EXPECT_TRUE(copied == source);
        // Assignment over a target that held something else of the same code.
        SimpleValue stale;
        // The stale value fills members of several codes, including the selected one for the
        // short, ints and string cases, so assignment must overwrite the member the code selects.
        stale.type = c.type;
        stale.v.short_value = 99;
        stale.v.int_seq = {42};
        stale.v.string_value = "stale";
        CSimpleValue target(stale);
        target = copied;
        EXPECT_TRUE(target == copied);
        EXPECT_TRUE(target == target);
        CSimpleValue other;
        other = source;
        EXPECT_TRUE(other == source);
    }
}

// A datetime compares by time and microseconds only. A different tm_hour still compares equal, and
// a copy does not carry the calendar fields.
TEST(SimpleValue, Equality)
{
    SimpleValue a;
    a.type = SV_DATETIME;
    a.v.date_time_value.time = 100;
    a.v.date_time_value.microseconds = 5;
    SimpleValue b = a;
    b.v.date_time_value.tm.tm_hour = 7;
    EXPECT_TRUE(CSimpleValue(a) == b);
    CSimpleValue copy(b);
    EXPECT_EQ(copy.Get().v.date_time_value.tm.tm_hour, 0) << "calendar fields are not copied";
    b.v.date_time_value.microseconds = 6;
    EXPECT_TRUE(CSimpleValue(a) != b);

    SimpleValue s1;
    s1.type = SV_SEQ_INT;
    s1.v.int_seq = {1, 2, 3};
    SimpleValue s2 = s1;
    EXPECT_TRUE(CSimpleValue(s1) == s2);
    s2.v.int_seq.push_back(4);
    // A sequence must match in length and in every element: a longer sequence and one with a
    // changed last element both compare unequal.
    EXPECT_FALSE(CSimpleValue(s1) == s2);
    s2.v.int_seq = {1, 2, 4};
    EXPECT_FALSE(CSimpleValue(s1) == s2);

    SimpleValue d1;
    d1.type = SV_SEQ_DATETIME;
    d1.v.date_time_seq.resize(1);
    SimpleValue d2 = d1;
    d2.v.date_time_seq[0].tm.tm_min = 3;
    // Calendar fields are also ignored inside datetime sequences.
    EXPECT_TRUE(CSimpleValue(d1) == d2);

    SimpleValue e;
    e.type = SV_EXTENDED;
    EXPECT_FALSE(CSimpleValue(e) == e) << "extended values are never compared equal";

    SimpleValue i;
    i.type = SV_INT;
    SimpleValue u;
    u.type = SV_UNSIGNED;
    // Two values with different codes are unequal even when both hold zeros.
    EXPECT_TRUE(CSimpleValue(i) != u) << "different codes";
    SimpleValue c1;
    c1.type = SV_COMPLEX;
    c1.v.complex_value = {1, 2};
    SimpleValue c2 = c1;
    c2.v.complex_value.imaginary = 3;
    // Complex values compare both parts, so changing only the imaginary part makes them unequal.
    EXPECT_TRUE(CSimpleValue(c1) != c2);
    // SimpleValueEqual compares raw values directly, without wrapping them in CSimpleValue.
    EXPECT_TRUE(GDA::DAFDescriptions::SimpleValueEqual()(c1, c1));
}

}  // namespace
