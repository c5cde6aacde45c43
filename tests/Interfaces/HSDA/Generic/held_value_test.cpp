// The compact value of tags and group items: every type code keeps what a
// value record's copy keeps and compares as the record does, through copies,
// moves and changes of type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISHeldValue.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_held_value_test {

namespace {

using DAIS::HeldValue;
using DAIS::HeldTime;

// One value of each kind, with every byte of its member set, and a value of
// the same type that differs.
std::vector<std::pair<SimpleValue, SimpleValue>> HeldSamples()
{
    std::vector<std::pair<SimpleValue, SimpleValue>> out;
    auto add = [&](int16_t type, auto fill, auto differ) {
        SimpleValue a;
        a.type = type;
        fill(a.v);
        // b starts as a copy of a, so only the field that differ changes sets the pair apart; for
        // SV_NULL both lambdas do nothing and the two records are alike.
        SimpleValue b = a;
        differ(b.v);
        out.emplace_back(a, b);
    };
    add(SV_NULL, [](SimpleValueData&) {}, [](SimpleValueData&) {});
    // Every part of the resource value is set, one of them to the largest 32-bit value; the other
    // value changes only fragment.high.
    add(SV_RESOURCE, [](SimpleValueData& v) { v.resource_value = {{1, 2}, {3, 0xFFFFFFFFu}}; },
        [](SimpleValueData& v) { v.resource_value.fragment.high = 4; });
    add(SV_URI, [](SimpleValueData& v) { v.uri_value = "http://a/b"; }, [](SimpleValueData& v) { v.uri_value += "c"; });
    add(SV_STRING, [](SimpleValueData& v) { v.string_value = std::string(100, 'x'); },
        [](SimpleValueData& v) { v.string_value = "y"; });
    add(SV_BOOLEAN, [](SimpleValueData& v) { v.boolean_value = true; }, [](SimpleValueData& v) { v.boolean_value = false; });
    add(SV_INT, [](SimpleValueData& v) { v.int_value = -123456789; }, [](SimpleValueData& v) { v.int_value = 7; });
    add(SV_UNSIGNED, [](SimpleValueData& v) { v.unsigned_value = 0xFFFFFFFEu; },
        [](SimpleValueData& v) { v.unsigned_value = 1; });
    add(SV_DOUBLE, [](SimpleValueData& v) { v.double_value = -2.5e300; }, [](SimpleValueData& v) { v.double_value = 0.5; });
    add(SV_COMPLEX, [](SimpleValueData& v) { v.complex_value = {1.5, -2.25}; },
        [](SimpleValueData& v) { v.complex_value.imaginary = 3; });
    add(SV_DATETIME, [](SimpleValueData& v) { v.date_time_value.time = 1700000000123LL; v.date_time_value.microseconds = 999999; },
        [](SimpleValueData& v) { v.date_time_value.microseconds = 1; });
    add(SV_ULONGLONG, [](SimpleValueData& v) { v.ulonglong_value = {0xFFFFFFFFu, 0x80000000u}; },
        [](SimpleValueData& v) { v.ulonglong_value.low = 0; });
    add(SV_SHORT, [](SimpleValueData& v) { v.short_value = -32768; }, [](SimpleValueData& v) { v.short_value = 12; });
    add(SV_SEQ_STRING, [](SimpleValueData& v) { v.string_seq = {"a", std::string(40, 'b')}; },
        [](SimpleValueData& v) { v.string_seq.pop_back(); });
    add(SV_SEQ_DOUBLE, [](SimpleValueData& v) { v.double_seq = {1, 2, 3}; }, [](SimpleValueData& v) { v.double_seq[2] = 4; });
    // resize(2) gives two default times and only the second gets a time; the other value then
    // changes only that element's microseconds.
    add(SV_SEQ_DATETIME, [](SimpleValueData& v) { v.date_time_seq.resize(2); v.date_time_seq[1].time = 9; },
        [](SimpleValueData& v) { v.date_time_seq[1].microseconds = 9; });
    return out;
}

// What a fresh record holding the value looks like.
SimpleValue HeldExpected(const SimpleValue& value)
{
    // Going through SimpleValueCopy into a fresh record makes the expectation whatever the record
    // copy keeps for each code. For SV_EXTENDED, the later test shows the text is dropped.
    SimpleValue out;
    SimpleValueCopy(out, value);
    return out;
}

TEST(HeldValue, EveryTypeIsKeptCopiedAndComparedAsTheRecordDoes)
{
    for (const auto& [value, other] : HeldSamples()) {
        // Each failure is labelled with the sample's type code, since all kinds run in one loop.
        SCOPED_TRACE(value.type);
        HeldValue held(value);
        EXPECT_EQ(held.GetType(), value.type);
        EXPECT_TRUE(SimpleValueEquals(held.Get(), HeldExpected(value)));
        // The holder is compared against the record's own answer rather than against true, so it
        // must agree even where the record finds a value unequal to itself.
        EXPECT_EQ(held.Equals(value), SimpleValueEquals(value, value));
        EXPECT_EQ(held.Equals(other), SimpleValueEquals(value, other));

        // CopyTo writes the type and its member and leaves the other members.
        SimpleValue out;
        // Two members are seeded before CopyTo so a write to any member other than the value's own
        // would show up.
        out.v.string_value = "kept";
        out.v.int_value = 77;
        held.CopyTo(out);
        EXPECT_TRUE(SimpleValueEquals(out, value));
        // The check is skipped when the seeded member is the value's own, because CopyTo
        // overwrites it there.
        if (value.type != SV_STRING) {
            EXPECT_EQ(out.v.string_value, "kept");
        }
        if (value.type != SV_INT) {
            EXPECT_EQ(out.v.int_value, 77);
        }

        HeldValue copy(held);
        HeldValue assigned;
        assigned = held;
        HeldValue moved(std::move(copy));
        EXPECT_TRUE(moved.Equals(value));
        EXPECT_TRUE(assigned.Equals(value));
        // copy was moved into moved on the line above; reading it is only well defined because the
        // holder leaves itself null.
        EXPECT_EQ(copy.GetType(), SV_NULL); // a moved-from holder is null
        // The original changes after the copy, assignment and move, so a shared buffer would show
        // in assigned.
        held.Set(other);
        EXPECT_TRUE(held.Equals(other));
        EXPECT_TRUE(assigned.Equals(value)) << "copies are independent";
    }
}

TEST(HeldValue, ChangingTypeBetweenEveryPairOfKinds)
{
    const auto samples = HeldSamples();
    for (const auto& from : samples) {
        // Every ordered pair of the samples runs, including each kind to itself, so every type
        // change goes through Set and copy assignment.
        for (const auto& to : samples) {
            SCOPED_TRACE(std::to_string(from.first.type) + " -> " + std::to_string(to.first.type));
            HeldValue held(from.first);
            held.Set(to.first);
            EXPECT_TRUE(SimpleValueEquals(held.Get(), HeldExpected(to.first)));
            // other first holds to.second, the same type with a different value, so the assignment
            // must replace a live member of that type.
            HeldValue other(to.second);
            other = held;
            EXPECT_EQ(other.Equals(to.first), SimpleValueEquals(to.first, to.first));
            // Move assignment from a temporary of the starting kind switches the type back.
            other = HeldValue(from.first);
            EXPECT_EQ(other.GetType(), from.first.type);
        }
    }
}

TEST(HeldValue, NumbersCompareAsNumbersAndCodesWithoutAMemberNeverMatch)
{
    SimpleValue nan;
    nan.type = SV_DOUBLE;
    nan.v.double_value = std::numeric_limits<double>::quiet_NaN();
    // NaN never equals itself, so the holder reports no match even against the value it was built
    // from.
    EXPECT_FALSE(HeldValue(nan).Equals(nan));
    SimpleValue zero;
    zero.type = SV_DOUBLE;
    SimpleValue negativeZero = zero;
    negativeZero.v.double_value = -0.0;
    HeldValue held(zero);
    // 0.0 and -0.0 compare equal as numbers.
    EXPECT_TRUE(held.Equals(negativeZero));
    held.Set(negativeZero);
    // Set stores -0.0 although Equals already reports a match, so Set does not skip values that
    // compare equal.
    EXPECT_TRUE(std::signbit(held.Get().v.double_value)) << "the value taken is the one given";

    SimpleValue extended;
    extended.type = SV_EXTENDED;
    extended.v.extended_value.text = "not copied";
    // The holder keeps the SV_EXTENDED code but not its text, and never matches that code even
    // against its own source.
    EXPECT_FALSE(HeldValue(extended).Equals(extended));
    EXPECT_EQ(HeldValue(extended).Get().type, SV_EXTENDED);
    EXPECT_TRUE(HeldValue(extended).Get().v.extended_value.text.empty());
}

TEST(HeldTime, KeepsSecondsAndMicroseconds)
{
    DateTime t;
    t.time = -5;
    t.microseconds = 123456;
    // A calendar field is filled so the test can see that HeldTime drops it.
    t.tm.tm_year = 99;
    const DateTime back = HeldTime(t).Get();
    EXPECT_EQ(back.time, -5);
    EXPECT_EQ(back.microseconds, 123456);
    EXPECT_EQ(back.tm.tm_year, 0) << "the calendar form is not kept";
}

}  // namespace

}  // namespace file_held_value_test
