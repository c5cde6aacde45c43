// The embedded JVM of a test process: created on first use (never while
// GoogleTest only lists the tests) with -Xcheck:jni, holtar.jar and the Java
// test classes on its class path, and everything it prints captured. A test
// derived from JvmTest fails when the JVM printed a checked-JNI warning or
// error, or when it leaves a Java exception pending.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstddef>
#include <string>
#include <utility>

namespace holtar_test::jvm {

// The calling thread's environment; creates the JVM on the first call and
// attaches a thread that is not attached yet (see AttachedThread).
JNIEnv* env();

// Everything the JVM printed so far.
std::string output();
// The checked-JNI complaints among what the JVM printed from offset on.
std::string complaints_since(size_t offset);

// System.load of the built libHOLTAR.so (once per process).
void load_library();
// Path of the built libHOLTAR.so.
const char* library_path();

// A pending Java exception as "class name: message" (empty when none);
// the exception is cleared.
std::string take_exception(JNIEnv* env);
// A Java string's text ("<null>" for null).
std::string text_of(JNIEnv* env, jstring s);

// Calls a static method of cls (a JNI class path) with signature sig; fails
// the test when the class or method is missing.
jboolean call_static_boolean(const char* cls, const char* name, const char* sig, ...);
jobject call_static_object(const char* cls, const char* name, const char* sig, ...);

// Attaches a library-made thread for its lifetime and detaches it after.
class AttachedThread {
public:
    AttachedThread();
    ~AttachedThread();
    AttachedThread(const AttachedThread&) = delete;
    AttachedThread& operator=(const AttachedThread&) = delete;
    JNIEnv* env() const { return env_; }

private:
    JNIEnv* env_ = nullptr;
};

}  // namespace holtar_test::jvm

namespace holtar_test {

class JvmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = jvm::env();
        ASSERT_NE(env_, nullptr);
        mark_ = jvm::output().size();
    }
    void TearDown() override
    {
        EXPECT_EQ(jvm::take_exception(env_), "") << "a Java exception was left pending";
        EXPECT_EQ(jvm::complaints_since(mark_), "") << "the JVM complained about a JNI call";
    }
    JNIEnv* env_ = nullptr;
    size_t mark_ = 0;
};

}  // namespace holtar_test
