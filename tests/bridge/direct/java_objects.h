// Building and reading the Java value objects in the converters' tests: each
// call looks its class and method up and fails the test when either is missing.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <initializer_list>
#include <string>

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

}  // namespace holtar_test::java
