// Texts and exceptions handed to Java: the bounded error-text builder, the
// thrower with its fall-back class and the library-text-to-Java-string helper.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace HOLTAR {

// Capacity of a native method's error text: Java receives at most 249 characters.
constexpr size_t ERROR_TEXT_CAPACITY = 250;

// Writes first then second into buf (capacity bytes, zero-filled first), cut to
// capacity - 1 characters and always terminated; either text may be null.
void AppendBounded(char* buf, int capacity, const char* first, const char* second);

// Clears a pending Java exception and throws a new one of className (a JNI
// class path) with message. A class that cannot be found is reported under
// "HOLTAR ERROR" and replaced by "java/lang/Exception", once; when even that
// cannot be found, the failure is logged and nothing is thrown. functionName
// is for the log only. Returns ThrowNew's result, or -1.
jint ThrowJavaException(JNIEnv* env, const char* functionName, const char* message, const char* className);

// A new Java string from a library text (UTF-8, invalid bytes becoming U+FFFD;
// null text: null). Null with a Java exception pending when the VM refuses.
jstring NewJavaString(JNIEnv* env, const char* text);
jstring NewJavaString(JNIEnv* env, std::string_view text);

// The text of a non-null Java string as standard UTF-8 (read as UTF-16).
// False, with a Java exception pending, when the VM could not hand it out.
bool ReadJavaString(JNIEnv* env, jstring text, std::string& out);

}  // namespace HOLTAR
