// Building and reading the historical Java objects of the bridge's tests:
// dates, calendars, qualities, intervals, values, updates, processed
// references and set-ups (by path). Plain JNI through java_objects.h, so that
// the direct and the Java-path tests share them.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <initializer_list>
#include <vector>

#include "Interfaces/GDA/Client/SimpleValue.h"
#include "java_objects.h"

namespace holtar_test::hda {

inline jobject date(JNIEnv* env, jlong ms)
{
    jclass c = java::checked(env, env->FindClass("java/util/Date"));
    const jmethodID ctor = java::checked(env, env->GetMethodID(c, "<init>", "(J)V"));
    jobject d = java::checked(env, env->NewObject(c, ctor, ms));
    env->DeleteLocalRef(c);
    return d;
}

inline jobject calendar(JNIEnv* env, jlong ms)
{
    return java::build(env, "java/util/GregorianCalendar", {{"setTimeInMillis", "(J)V", java::J(ms)}});
}

inline jobject quality(JNIEnv* env, jlong opc, jlong user)
{
    return java::build(env, "com/norvex/DAIS/Quality",
                       {{"setOpc_quality", "(J)V", java::J(opc)}, {"setUser_quality", "(J)V", java::J(user)}});
}

inline jobject interval(JNIEnv* env, jobject start, jobject end)
{
    const char* const sig = "(Ljava/util/Calendar;)V";
    return java::build(env, "com/norvex/DAIS/HDA/TimeInterval",
                       {{"setStart", sig, java::L(start)}, {"setEnd", sig, java::L(end)}});
}

// The interval between two instants given in ms since 1970.
inline jobject interval_ms(JNIEnv* env, jlong startMs, jlong endMs)
{
    return interval(env, calendar(env, startMs), calendar(env, endMs));
}

inline jobject processed_ref(JNIEnv* env, jlong aggregate, jlong server)
{
    return java::build(env, "com/norvex/DAIS/HDA/ValueIO/ProcessedRef",
                       {{"setAggregate_id", "(J)V", java::J(aggregate)}, {"setServer_handle", "(J)V", java::J(server)}});
}

// A Java simple value of type double.
inline jobject double_simple(JNIEnv* env, double d)
{
    jobject v = java::build(env, "com/norvex/DAFDescriptions/SimpleValue_tagV",
                            {{"setDouble_value", "(D)V", java::D(d)}});
    return java::build(env, "com/norvex/DAFDescriptions/SimpleValue",
                       {{"setType", "(I)V", java::I(SV_DOUBLE)},
                        {"setV", "(Lcom/norvex/DAFDescriptions/SimpleValue_tagV;)V", java::L(v)}});
}

// A Java value of class cls (a test subclass whose getter throws, say); any part may be null.
inline jobject value(JNIEnv* env, jobject simple, jobject time, jobject q,
                     const char* cls = "com/norvex/DAIS/HDA/Value")
{
    return java::build(env, cls,
                       {{"setSimple_value", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V", java::L(simple)},
                        {"setTime_stamp", "(Ljava/util/Date;)V", java::L(time)},
                        {"setQuality", "(Lcom/norvex/DAIS/Quality;)V", java::L(q)}});
}

// A double at ms with quality 0xC0.
inline jobject double_value(JNIEnv* env, double d, jlong ms)
{
    return value(env, double_simple(env, d), date(env, ms), quality(env, 0xC0, 0));
}

// The double a Java value carries (a failure and -1 when it carries another type).
inline double double_of(JNIEnv* env, jobject value)
{
    jobject simple = java::object(env, value, "getSimple_value", "()Lcom/norvex/DAFDescriptions/SimpleValue;");
    if (simple == nullptr)
        return -1;
    EXPECT_EQ(java::int_of(env, simple, "getType"), SV_DOUBLE);
    jobject v = java::object(env, simple, "getV", "()Lcom/norvex/DAFDescriptions/SimpleValue_tagV;");
    const jmethodID m = v != nullptr ? java::method_of(env, v, "getDouble_value", "()D") : nullptr;
    return m == nullptr ? -1 : java::checked(env, env->CallDoubleMethod(v, m));
}

// A value's time stamp in ms since 1970.
inline jlong stamp_of(JNIEnv* env, jobject value)
{
    jobject stamp = java::object(env, value, "getTime_stamp", "()Ljava/util/Date;");
    return stamp == nullptr ? -1 : java::long_of(env, stamp, "getTime");
}

// The values of a time-series item.
inline jobject values_of(JNIEnv* env, jobject item)
{
    return java::object(env, item, "getItem_values", "()Lcom/norvex/DAIS/HDA/Values;");
}

inline jobject update(JNIEnv* env, jlong server, jobject v)
{
    return java::build(env, "com/norvex/DAIS/HDA/ValueIO/Update",
                       {{"setServer_handle", "(J)V", java::J(server)},
                        {"setItem_value", "(Lcom/norvex/DAIS/HDA/Value;)V", java::L(v)}});
}

// An identification by path (type 1, zero identifiers).
inline jobject path_id(JNIEnv* env, const char* path)
{
    jobject item = java::item_id(env, java::resource_id(env, 0, 0, 0, 0), java::resource_id(env, 0, 0, 0, 0));
    return java::identification(env, 1, item, env->NewStringUTF(path));
}

inline jobject set_up(JNIEnv* env, jobject id, jlong client)
{
    return java::build(env, "com/norvex/DAIS/HDA/SetUp",
                       {{"setServer_id", "(Lcom/norvex/DAIS/ServerItemIdentification;)V", java::L(id)},
                        {"setClient_handle", "(J)V", java::J(client)}});
}

// The server handles of Java descriptions, n of them, made for the client
// handles firstClient, firstClient + 1 ... in that order (each checked).
inline std::vector<jlong> server_handles(JNIEnv* env, jobject descriptions, jlong firstClient, jint n)
{
    std::vector<jlong> handles;
    if (descriptions == nullptr) {
        ADD_FAILURE() << "no descriptions";
        return handles;
    }
    EXPECT_EQ(java::size_of(env, descriptions), n);
    for (jint i = 0; i < java::size_of(env, descriptions); ++i) {
        jobject d = java::element(env, descriptions, i);
        EXPECT_EQ(java::long_of(env, d, "getClient_handle"), firstClient + i);
        handles.push_back(java::long_of(env, d, "getServer_handle"));
        EXPECT_NE(handles.back(), 0);
    }
    return handles;
}

// Set-ups of the paths, with client handles firstClient, firstClient + 1 ...
inline jobject set_ups(JNIEnv* env, std::initializer_list<const char*> paths, jlong firstClient)
{
    jobject s = java::make(env, "com/norvex/DAIS/HDA/SetUps");
    jlong client = firstClient;
    for (const char* path : paths)
        java::add(env, s, set_up(env, path_id(env, path), client++));
    return s;
}

}  // namespace holtar_test::hda
