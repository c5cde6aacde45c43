// What the natives of the test libraries loaded by a JVM (the Java demo's
// simulated bus, the JUnit tests' simulated servers) share: a Java string as
// text, and the exception they report a failure with.
#pragma once

#include <jni.h>

#include <string>

namespace holtar_test::jvm {

// The string's UTF-8 text; empty for null.
inline std::string jni_text(JNIEnv* env, jstring s)
{
    if (s == nullptr)
        return std::string();
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (chars == nullptr)
        return std::string();
    std::string text(chars);
    env->ReleaseStringUTFChars(s, chars);
    return text;
}

// Leaves a java.lang.IllegalStateException with message pending.
inline void throw_illegal_state(JNIEnv* env, const std::string& message)
{
    jclass c = env->FindClass("java/lang/IllegalStateException");
    if (c != nullptr)
        env->ThrowNew(c, message.c_str());
}

}  // namespace holtar_test::jvm
