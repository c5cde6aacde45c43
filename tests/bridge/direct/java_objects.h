// Building and reading the Java value objects in the bridge's tests: each
// call looks its class and method up and fails the test when either is
// missing. Plain JNI only, so that the Java-path tests, which link none of the
// library, build their objects with it too.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "jvm.h"

namespace holtar_test::java {

// Every JNI call of the tests is checked, as -Xcheck:jni asks: a Java
// exception fails the test and the zero value is returned.
template <typename T>
T checked(JNIEnv* env, T value)
{
    if (!env->ExceptionCheck())
        return value;
    ADD_FAILURE() << "Java exception: " << jvm::take_exception(env);
    return T{};
}
inline void checked(JNIEnv* env)
{
    if (env->ExceptionCheck())
        ADD_FAILURE() << "Java exception: " << jvm::take_exception(env);
}

inline jmethodID method_of(JNIEnv* env, jobject obj, const char* name, const char* sig)
{
    jclass cls = checked(env, env->GetObjectClass(obj));
    const jmethodID m = checked(env, env->GetMethodID(cls, name, sig));
    env->DeleteLocalRef(cls);
    EXPECT_NE(m, nullptr) << name << sig;
    return m;
}

// A new object of the class path cls through its no-argument constructor.
inline jobject make(JNIEnv* env, const char* cls)
{
    jclass c = checked(env, env->FindClass(cls));
    EXPECT_NE(c, nullptr) << cls;
    if (c == nullptr)
        return nullptr;
    const jmethodID ctor = checked(env, env->GetMethodID(c, "<init>", "()V"));
    jobject obj = ctor == nullptr ? nullptr : checked(env, env->NewObject(c, ctor));
    env->DeleteLocalRef(c);
    return obj;
}

inline void call(JNIEnv* env, jobject obj, const char* name, const char* sig, std::initializer_list<jvalue> args = {})
{
    const jmethodID m = method_of(env, obj, name, sig);
    if (m != nullptr)
        env->CallVoidMethodA(obj, m, args.size() == 0 ? nullptr : args.begin());
    checked(env);
}
inline jobject object(JNIEnv* env, jobject obj, const char* name, const char* sig,
                      std::initializer_list<jvalue> args = {})
{
    const jmethodID m = method_of(env, obj, name, sig);
    return m == nullptr ? nullptr
                        : checked(env, env->CallObjectMethodA(obj, m, args.size() == 0 ? nullptr : args.begin()));
}
inline jlong long_of(JNIEnv* env, jobject obj, const char* name)
{
    const jmethodID m = method_of(env, obj, name, "()J");
    return m == nullptr ? 0 : checked(env, env->CallLongMethod(obj, m));
}
inline jint int_of(JNIEnv* env, jobject obj, const char* name)
{
    const jmethodID m = method_of(env, obj, name, "()I");
    return m == nullptr ? 0 : checked(env, env->CallIntMethod(obj, m));
}
inline jint size_of(JNIEnv* env, jobject seq)
{
    return int_of(env, seq, "size");
}
// Element i of a java.util.List.
inline jobject element(JNIEnv* env, jobject seq, jint i)
{
    jvalue index;
    index.i = i;
    return object(env, seq, "get", "(I)Ljava/lang/Object;", {index});
}
// Appends to a java.util.List.
inline void add(JNIEnv* env, jobject seq, jobject element)
{
    const jmethodID m = method_of(env, seq, "add", "(Ljava/lang/Object;)Z");
    if (m != nullptr)
        checked(env, env->CallBooleanMethod(seq, m, element));
}

inline jvalue J(jlong v)
{
    jvalue j;
    j.j = v;
    return j;
}
inline jvalue I(jint v)
{
    jvalue j;
    j.i = v;
    return j;
}
inline jvalue L(jobject v)
{
    jvalue j;
    j.l = v;
    return j;
}
inline jvalue D(double v)
{
    jvalue j;
    j.d = v;
    return j;
}
inline jvalue Z(bool v)
{
    jvalue j;
    j.z = v ? JNI_TRUE : JNI_FALSE;
    return j;
}

// A handle with the top bit set (0x8000000000000005).
inline constexpr jlong TOP_BIT = std::numeric_limits<jlong>::min() + 5;

// One setter call of build: its name, signature and argument.
struct Set {
    const char* name;
    const char* sig;
    jvalue arg;
};
// A new object of the class path cls with the setters called in order.
inline jobject build(JNIEnv* env, const char* cls, std::initializer_list<Set> setters)
{
    jobject obj = make(env, cls);
    if (obj != nullptr) {
        for (const Set& s : setters)
            call(env, obj, s.name, s.sig, {s.arg});
    }
    return obj;
}

// A Java long array of values.
inline jlongArray longs(JNIEnv* env, const std::vector<jlong>& values)
{
    jlongArray a = checked(env, env->NewLongArray(static_cast<jsize>(values.size())));
    if (a != nullptr) {
        env->SetLongArrayRegion(a, 0, static_cast<jsize>(values.size()), values.data());
        checked(env);
    }
    return a;
}

// A new, empty collection of the class path cls, as a converter of an empty
// vector must give.
inline void expect_empty_collection(JNIEnv* env, jobject obj, const char* cls)
{
    ASSERT_NE(obj, nullptr) << cls;
    jclass c = checked(env, env->FindClass(cls));
    EXPECT_TRUE(c != nullptr && env->IsInstanceOf(obj, c)) << cls;
    env->DeleteLocalRef(c);
    EXPECT_EQ(size_of(env, obj), 0) << cls;
}

// ---- identifiers and item identifications of the data-access and
// historical records

// A resource identifier of its four 32-bit words.
inline jobject resource_id(JNIEnv* env, uint32_t containerHigh, uint32_t containerLow, uint32_t fragmentHigh,
                           uint32_t fragmentLow)
{
    const char* const words = "com/norvex/DAFIdentifiers/ULongLong";
    const char* const half = "(Lcom/norvex/DAFIdentifiers/ULongLong;)V";
    jobject container = build(env, words, {{"setHigh", "(J)V", J(containerHigh)}, {"setLow", "(J)V", J(containerLow)}});
    jobject fragment = build(env, words, {{"setHigh", "(J)V", J(fragmentHigh)}, {"setLow", "(J)V", J(fragmentLow)}});
    return build(env, "com/norvex/DAFIdentifiers/ResourceID",
                 {{"setContainer", half, L(container)}, {"setFragment", half, L(fragment)}});
}

inline jobject item_id(JNIEnv* env, jobject property, jobject resource)
{
    const char* const id = "(Lcom/norvex/DAFIdentifiers/ResourceID;)V";
    return build(env, "com/norvex/DAIS/ItemID", {{"setProperty", id, L(property)}, {"setResource", id, L(resource)}});
}

// An item identification: its type, item and path name.
inline jobject identification(JNIEnv* env, jint type, jobject item, jstring path)
{
    jobject tag = build(env, "com/norvex/DAIS/ServerItemIdentification_tagItem",
                        {{"setItem", "(Lcom/norvex/DAIS/ItemID;)V", L(item)},
                         {"setPathName", "(Ljava/lang/String;)V", L(path)}});
    return build(env, "com/norvex/DAIS/ServerItemIdentification",
                 {{"setType", "(I)V", I(type)},
                  {"setI", "(Lcom/norvex/DAIS/ServerItemIdentification_tagItem;)V", L(tag)}});
}

}  // namespace holtar_test::java
