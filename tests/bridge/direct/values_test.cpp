// Value and description converters with the JVM's real JNIEnv: the value
// table both ways, codes without a value, property values, descriptions and
// their sequences, the copies into existing Java sequences, and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/JNIUtil.h"
#include "converter_fixture.h"
#include "java_objects.h"

namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;

const char* const TAGV = "com/norvex/DAFDescriptions/SimpleValue_tagV";
const char* const SIG_TAGV = "Lcom/norvex/DAFDescriptions/SimpleValue_tagV;";
const char* const SIG_ID_ARRAY = "[Lcom/norvex/DAFIdentifiers/ResourceID;";

// All four parts differ, so a swapped or dropped part fails the comparison. For example, Id(10)
// has container {10, 11} and fragment {12, 13}.
ResourceID Id(uint32_t n)
{
    ResourceID r;
    r.container = {n, n + 1};
    r.fragment = {n + 2, n + 3};
    return r;
}

class Values : public holtar_test::ConverterTest {
protected:
    // A private field of the Java union, read directly.
    jobject field(jobject tagV, const char* name, const char* sig)
    {
        jclass cls = java::checked(env_, env_->GetObjectClass(tagV));
        const jfieldID f = java::checked(env_, env_->GetFieldID(cls, name, sig));
        EXPECT_NE(f, nullptr) << name;
        // A missing field yields null after the failed expectation instead of an object read
        // through a null field id.
        return f == nullptr ? nullptr : java::checked(env_, env_->GetObjectField(tagV, f));
    }
    jlong long_field(jobject tagV, const char* name)
    {
        jclass cls = java::checked(env_, env_->GetObjectClass(tagV));
        const jfieldID f = java::checked(env_, env_->GetFieldID(cls, name, "J"));
        return f == nullptr ? 0 : java::checked(env_, env_->GetLongField(tagV, f));
    }
    jobject union_of(jobject simple) { return java::object(env_, simple, "getV", (std::string("()") + SIG_TAGV).c_str()); }
    // A Java SimpleValue of type with a union whose setter name/sig gets arg.
    jobject java_value(jint type, const char* setter = nullptr, const char* sig = nullptr, jvalue arg = {})
    {
        // The type and the union are set separately, so a type can be paired with a union whose
        // value was never set (as for SV_URI in the failures test).
        jobject tagV = java::make(env_, TAGV);
        if (setter != nullptr)
            java::call(env_, tagV, setter, sig, {arg});
        jobject v = java::make(env_, "com/norvex/DAFDescriptions/SimpleValue");
        java::call(env_, v, "setType", "(I)V", {java::I(type)});
        java::call(env_, v, "setV", (std::string("(") + SIG_TAGV + ")V").c_str(), {java::L(tagV)});
        return v;
    }
    // Values that a conversion which doesn't touch the union leaves in place, so a test can tell
    // "not read" from "reset".
    static SimpleValue sentinel()
    {
        SimpleValue v;
        v.v.int_value = 77;
        v.v.string_value = "kept";
        v.v.resource_value = Id(40);
        return v;
    }
};

TEST_F(Values, ValueTableToJavaAndBack)
{
    struct Row {
        int16_t type;
        std::function<void(SimpleValueData&)> fill;
        std::function<void(jobject tagV)> checkJava;
        std::function<void(const SimpleValueData&)> checkBack;
    };
    // SV_BOOLEAN and SV_DOUBLE get no Java-side field check, only the round trip. SV_INT -1
    // arrives in Java's long as -1 (sign kept), while SV_UNSIGNED 4294967295 arrives as 4294967295
    // (no sign).
    const Row rows[] = {
        {SV_RESOURCE, [](SimpleValueData& d) { d.resource_value = Id(10); },
         [&](jobject t) { EXPECT_NE(field(t, "resource_value", "Lcom/norvex/DAFIdentifiers/ResourceID;"), nullptr); },
         [](const SimpleValueData& d) { EXPECT_TRUE(GDA::DAFIdentifiers::Equals(d.resource_value, Id(10))); }},
        {SV_URI, [](SimpleValueData& d) { d.uri_value = "urn:x\xC3\xA9"; },
         [&](jobject t) { EXPECT_NE(field(t, "uri_value", "Ljava/lang/String;"), nullptr); },
         [](const SimpleValueData& d) { EXPECT_EQ(d.uri_value, "urn:x\xC3\xA9"); }},
        {SV_STRING, [](SimpleValueData& d) { d.string_value = "text"; },
         [&](jobject t) { EXPECT_NE(field(t, "string_value", "Ljava/lang/String;"), nullptr); },
         [](const SimpleValueData& d) { EXPECT_EQ(d.string_value, "text"); }},
        {SV_BOOLEAN, [](SimpleValueData& d) { d.boolean_value = true; }, [](jobject) {},
         [](const SimpleValueData& d) { EXPECT_TRUE(d.boolean_value); }},
        {SV_INT, [](SimpleValueData& d) { d.int_value = -1; },
         [&](jobject t) { EXPECT_EQ(long_field(t, "int_value"), -1); },
         [](const SimpleValueData& d) { EXPECT_EQ(d.int_value, -1); }},
        {SV_UNSIGNED, [](SimpleValueData& d) { d.unsigned_value = 4294967295u; },
         [&](jobject t) { EXPECT_EQ(long_field(t, "unsigned_value"), 4294967295LL); },
         [](const SimpleValueData& d) { EXPECT_EQ(d.unsigned_value, 4294967295u); }},
        {SV_DOUBLE, [](SimpleValueData& d) { d.double_value = -2.5e300; }, [](jobject) {},
         [](const SimpleValueData& d) { EXPECT_EQ(d.double_value, -2.5e300); }},
    };
    for (const Row& row : rows) {
        SimpleValue in;
        in.type = row.type;
        row.fill(in.v);
        // C++ to Java, then back through setSimpleValue into a fresh value, so each type is
        // checked in both directions.
        jobject j = getSimpleValue(env_, in);
        ASSERT_NE(j, nullptr) << row.type;
        EXPECT_EQ(java::int_of(env_, j, "getType"), row.type);
        row.checkJava(union_of(j));
        SimpleValue out;
        ASSERT_TRUE(setSimpleValue(env_, j, out)) << row.type;
        EXPECT_EQ(out.type, row.type);
        row.checkBack(out.v);
    }
}

TEST_F(Values, CodesWithoutAValueCarryOnlyTheType)
{
    // Thirteen codes: 0, 8, 9, 10 and 102 to 110.
    std::vector<int16_t> codes{0, 8, 9, 10};
    for (int16_t c = 102; c <= 110; ++c)
        codes.push_back(c);
    for (const int16_t code : codes) {
        SimpleValue in = sentinel();
        in.type = code;
        jobject j = getSimpleValue(env_, in);
        ASSERT_NE(j, nullptr) << code;
        EXPECT_EQ(java::int_of(env_, j, "getType"), code);
        jobject t = union_of(j);
        ASSERT_NE(t, nullptr) << code;
        // A fresh union: no setter was called.
        EXPECT_EQ(field(t, "resource_value", "Lcom/norvex/DAFIdentifiers/ResourceID;"), nullptr) << code;
        EXPECT_EQ(field(t, "string_value", "Ljava/lang/String;"), nullptr) << code;
        EXPECT_EQ(long_field(t, "int_value"), 0) << code;
        // From Java nothing is read and the union keeps what it held.
        SimpleValue out = sentinel();
        ASSERT_TRUE(setSimpleValue(env_, j, out)) << code;
        EXPECT_EQ(out.type, code);
        EXPECT_EQ(out.v.int_value, 77);
        EXPECT_EQ(out.v.string_value, "kept");
    }
    // Code 101 from Java: the type only, success.
    SimpleValue out = sentinel();
    // Going to Java, SV_SEQ_RESOURCE fills resource_values (next test). Coming from Java, only the
    // type is taken: the sentinel's identifier stays.
    ASSERT_TRUE(setSimpleValue(env_, java_value(SV_SEQ_RESOURCE), out));
    EXPECT_EQ(out.type, SV_SEQ_RESOURCE);
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(out.v.resource_value, Id(40)));
}

TEST_F(Values, IdentifierSequenceGoesAsAnArray)
{
    // An empty sequence still produces an array, of length 0, not a null field.
    for (const size_t n : {size_t{0}, size_t{3}}) {
        SimpleValue in;
        in.type = SV_SEQ_RESOURCE;
        for (size_t i = 0; i < n; ++i)
            in.v.resource_seq.push_back(Id(static_cast<uint32_t>(i * 10)));
        jobject j = getSimpleValue(env_, in);
        ASSERT_NE(j, nullptr);
        auto array = static_cast<jobjectArray>(field(union_of(j), "resource_values", SIG_ID_ARRAY));
        ASSERT_NE(array, nullptr) << n;
        ASSERT_EQ(java::checked(env_, env_->GetArrayLength(array)), static_cast<jsize>(n));
        for (size_t i = 0; i < n; ++i) {
            ResourceID back;
            // Each array element is converted back on its own and compared with the source
            // identifier at the same index.
            ASSERT_TRUE(setResourceId(env_, java::checked(env_, env_->GetObjectArrayElement(array, static_cast<jsize>(i))), back));
            EXPECT_TRUE(GDA::DAFIdentifiers::Equals(back, in.v.resource_seq[i])) << i;
        }
    }
}

TEST_F(Values, JavaNumbersKeepTheirLow32Bits)
{
    struct Row {
        jint type;
        const char* setter;
        const char* sig;
        jvalue arg;
        std::function<void(const SimpleValueData&)> check;
    };
    jvalue yes;
    yes.z = JNI_TRUE;
    // Java longs keep only their low 32 bits. 4294967296 is 0x100000000, so both int and unsigned
    // become 0. 0x1FFFFFFFF leaves 0xFFFFFFFF, which is -1 as a signed int.
    const Row rows[] = {
        {SV_INT, "setInt_value", "(J)V", java::J(4294967296LL), [](const SimpleValueData& d) { EXPECT_EQ(d.int_value, 0); }},
        {SV_UNSIGNED, "setUnsigned_value", "(J)V", java::J(4294967296LL),
         [](const SimpleValueData& d) { EXPECT_EQ(d.unsigned_value, 0u); }},
        {SV_INT, "setInt_value", "(J)V", java::J(0x1FFFFFFFFLL), [](const SimpleValueData& d) { EXPECT_EQ(d.int_value, -1); }},
        {SV_BOOLEAN, "setBoolean_value", "(Z)V", yes, [](const SimpleValueData& d) { EXPECT_TRUE(d.boolean_value); }},
    };
    for (const Row& row : rows) {
        SimpleValue out = sentinel();
        ASSERT_TRUE(setSimpleValue(env_, java_value(row.type, row.setter, row.sig, row.arg), out)) << row.setter;
        row.check(out.v);
    }
}

// Each description carries two property values: a string "name n" and the int -n. For example,
// Description(3) has "name 3" and -3.
GDA::DAFDescriptions::ResourceDescription Description(uint32_t n)
{
    GDA::DAFDescriptions::ResourceDescription d;
    d.id = Id(n);
    PropertyValue name;
    name.property = Id(n + 100);
    name.value.type = SV_STRING;
    name.value.v.string_value = "name " + std::to_string(n);
    PropertyValue count;
    count.property = Id(n + 200);
    count.value.type = SV_INT;
    count.value.v.int_value = -static_cast<int32_t>(n);
    d.values = {name, count};
    return d;
}

// Compares identifiers and sizes, then each property and value in order. A size mismatch stops
// this helper before indexing.
void ExpectSame(const ResourceDescription& a, const ResourceDescription& b)
{
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(a.id, b.id));
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_TRUE(GDA::DAFIdentifiers::Equals(a.values[i].property, b.values[i].property));
        EXPECT_TRUE(SimpleValueEquals(a.values[i].value, b.values[i].value)) << i;
    }
}

// 10000 descriptions check a long sequence through both conversions.
TEST_F(Values, DescriptionSequenceRoundTripAppends)
{
    auto in = std::make_shared<ResourceDescriptionSequence>();
    for (uint32_t i = 0; i < 10000; ++i)
        in->push_back(Description(i));
    jobject j = getResourceDescriptionSequence(env_, in);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(java::size_of(env_, j), 10000);
    // The output starts with one element, and conversion appends after it. That is why the result
    // has 10001 elements and input i is found at out[i + 1].
    ResourceDescriptionSequence out{Description(77777)};
    ASSERT_TRUE(setResourceDescriptionSequence(env_, j, out));
    ASSERT_EQ(out.size(), 10001u);
    ExpectSame(out[0], Description(77777));
    // Samples i = 0, 997, ..., 9970 (11 elements), then the last one separately.
    for (size_t i = 0; i < in->size(); i += 997)
        ExpectSame(out[i + 1], (*in)[i]);
    ExpectSame(out.back(), in->back());
}

TEST_F(Values, CopiesReplaceTheJavaContent)
{
    // Each copy replaces the Java content: null gives 0 elements, then two gives 2, then one gives
    // 1 rather than 3.
    auto one = std::make_shared<ResourceDescriptionSequence>(ResourceDescriptionSequence{Description(1)});
    jobject seq = getResourceDescriptionSequence(env_, one);
    ASSERT_NE(seq, nullptr);
    // An empty pointer counts as an empty sequence.
    ASSERT_TRUE(copyResourceDescriptionSequence(env_, seq, nullptr));
    EXPECT_EQ(java::size_of(env_, seq), 0);
    auto two = std::make_shared<ResourceDescriptionSequence>(ResourceDescriptionSequence{Description(2), Description(3)});
    ASSERT_TRUE(copyResourceDescriptionSequence(env_, seq, two));
    EXPECT_EQ(java::size_of(env_, seq), 2);
    ASSERT_TRUE(copyResourceDescriptionSequence(env_, seq, one));
    ResourceDescriptionSequence back;
    ASSERT_TRUE(setResourceDescriptionSequence(env_, seq, back));
    ASSERT_EQ(back.size(), 1u);
    ExpectSame(back[0], Description(1));

    jobject seqs = java::make(env_, "com/norvex/GDAExtendedQuery/ResourceDescriptionSequences");
    auto list = std::make_shared<ResourceDescriptionSequences>(ResourceDescriptionSequences{two, nullptr, one});
    ASSERT_TRUE(copyResourceDescriptionSequences(env_, seqs, list));
    ASSERT_EQ(java::size_of(env_, seqs), 3);
    EXPECT_EQ(java::size_of(env_, java::element(env_, seqs, 0)), 2);
    EXPECT_EQ(java::size_of(env_, java::element(env_, seqs, 1)), 0);
    EXPECT_EQ(java::size_of(env_, java::element(env_, seqs, 2)), 1);
    // An empty list and a null list both leave the Java list empty.
    ASSERT_TRUE(copyResourceDescriptionSequences(env_, seqs, std::make_shared<ResourceDescriptionSequences>()));
    EXPECT_EQ(java::size_of(env_, seqs), 0);
    ASSERT_TRUE(copyResourceDescriptionSequences(env_, seqs, list));
    ASSERT_TRUE(copyResourceDescriptionSequences(env_, seqs, nullptr));
    EXPECT_EQ(java::size_of(env_, seqs), 0);
}

TEST_F(Values, FailuresLeaveOneExceptionWithTheOuterText)
{
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::string thrown;
    };
    // Builds a Java PropertyValue from a Java identifier and value, either of which may be null.
    auto property = [&](jobject id, jobject value) {
        jobject p = java::make(env_, "com/norvex/DAFDescriptions/PropertyValue");
        java::call(env_, p, "setProperty", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", {java::L(id)});
        java::call(env_, p, "setValue", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V", {java::L(value)});
        return p;
    };
    auto goodId = [&] { return getResourceId(env_, Id(1)); };
    const Row rows[] = {
        {"null union", [&] {
             jobject v = java::make(env_, "com/norvex/DAFDescriptions/SimpleValue");
             java::call(env_, v, "setType", "(I)V", {java::I(SV_STRING)});
             SimpleValue out;
             return setSimpleValue(env_, v, out);
         }, "java.lang.Exception: Can't set SimpleValue_tagV"},
        {"null string", [&] {
             SimpleValue out;
             return setSimpleValue(env_, java_value(SV_URI), out);
         }, "java.lang.Exception: Can't set SimpleValue_tagV"},
        {"null identifier value", [&] {
             SimpleValueData d;
             return setSimpleValue_tagV(env_, java::make(env_, TAGV), SV_RESOURCE, d);
         }, "java.lang.Exception: Can't set ResourceId"},
        {"null property", [&] {
             PropertyValue out;
             return setPropertyValue(env_, property(nullptr, java_value(SV_NULL)), out);
         }, "java.lang.Exception: Cant set ResourceID in PropertyValue"},
        {"null value", [&] {
             PropertyValue out;
             return setPropertyValue(env_, property(goodId(), nullptr), out);
         }, "java.lang.Exception: Cant set Value in PropertyValue"},
        {"null property value", [&] {
             PropertyValue out;
             return setPropertyValue(env_, nullptr, out);
         }, "java.lang.Exception: Cant get property for PropertyValue"},
        {"bad element", [&] {
             jobject seq = java::make(env_, "com/norvex/DAFDescriptions/PropertyValueSequence");
             java::add(env_, seq, property(goodId(), java_value(SV_INT, "setInt_value", "(J)V", java::J(5))));
             java::add(env_, seq, property(goodId(), nullptr));
             PropertyValueSequence out;
             const bool ok = setPropertyValueSequence(env_, seq, out);
             EXPECT_EQ(out.size(), 1u);  // the element before the failure stays
             return ok;
         }, "java.lang.Exception: Can't set PropertyValueSequence"},
        {"null values", [&] {
             jobject d = java::make(env_, "com/norvex/DAFDescriptions/ResourceDescription");
             java::call(env_, d, "setId", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", {java::L(goodId())});
             ResourceDescription out;
             return setResourceDescription(env_, d, out);
         }, "java.lang.Exception: Cant set Value in values"},
        {"null id", [&] {
             ResourceDescription out;
             return setResourceDescription(env_, java::make(env_, "com/norvex/DAFDescriptions/ResourceDescription"), out);
         }, "java.lang.Exception: Cant set Value in id"},
        {"null description", [&] {
             jobject seq = java::make(env_, "com/norvex/DAFDescriptions/ResourceDescriptionSequence");
             java::add(env_, seq, nullptr);
             ResourceDescriptionSequence out;
             return setResourceDescriptionSequence(env_, seq, out);
         }, "java.lang.Exception: Can't set setResourceDescriptionSequence"},
        {"null copy target", [&] { return copyResourceDescriptionSequence(env_, nullptr, nullptr); },
         "java.lang.Exception: Failure calling ResourceDescriptionSequence.clear"},
    };
    // Each conversion must return false, thrown() must give exactly the row's text, and afterwards
    // no Java exception may remain pending.
    for (const Row& row : rows) {
        EXPECT_FALSE(row.convert()) << row.what;
        EXPECT_EQ(thrown(), row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
    }
}

}  // namespace
