// The steps of a converter between Java objects and library records: every
// JNI step is followed by an exception check, and the first failing step logs
// its message as plain text under "HOLTAR ERROR" and throws it as one
// java/lang/Exception, after which the converter returns null or false. No JNI
// call is made with an exception pending, and no null object is used as a
// receiver: a null receiver fails the call step with that step's message.
#pragma once

#include <jni.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace HOLTAR {

// A local reference deleted when the holder goes out of scope (or released to
// the caller).
template <typename T>
class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() { reset(); }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    LocalRef(LocalRef&& other) noexcept : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
    LocalRef& operator=(LocalRef&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    T release() { return std::exchange(ref_, nullptr); }
    void reset(T ref = nullptr)
    {
        if (ref_ != nullptr)
            env_->DeleteLocalRef(ref_);
        ref_ = ref;
    }

private:
    JNIEnv* env_;
    T ref_;
};

inline jvalue JLong(jlong v)
{
    jvalue j;
    j.j = v;
    return j;
}
inline jvalue JInt(jint v)
{
    jvalue j;
    j.i = v;
    return j;
}
inline jvalue JBool(bool v)
{
    jvalue j;
    j.z = v ? JNI_TRUE : JNI_FALSE;
    return j;
}
inline jvalue JDouble(jdouble v)
{
    jvalue j;
    j.d = v;
    return j;
}
inline jvalue JObject(jobject v)
{
    jvalue j;
    j.l = v;
    return j;
}

using Args = std::initializer_list<jvalue>;

class ConvertSteps {
public:
    // file is the source file named in the log line.
    ConvertSteps(JNIEnv* env, const char* function, const char* file) : env_(env), function_(function), file_(file) {}

    JNIEnv* env() const { return env_; }

    // Logs and throws message; always false, so that a step can return it.
    bool Fail(const std::string& message) const;
    // The same for a conversion to Java: always null.
    jobject FailNull(const std::string& message) const
    {
        Fail(message);
        return nullptr;
    }
    // Fails with message when a Java exception is pending.
    bool Check(const std::string& message) const;

    // The class of path (missing: message, by default "Can't find class " +
    // path); null after a failure.
    LocalRef<jclass> Class(const char* path, const char* missing = nullptr) const;
    // A method (missing: message, by default "Can't find method " + name).
    jmethodID Method(jclass cls, const char* name, const char* sig, const char* missing = nullptr) const;
    // A constructor (missing: message, by default "Failure getting constructor
    // for " + simple class name).
    jmethodID Constructor(jclass cls, const char* simpleName, const char* sig = "()V",
                          const char* missing = nullptr) const;
    // A new object (failure: message, by default "Failure creating instance of " + simple class name).
    LocalRef<jobject> New(jclass cls, jmethodID ctor, const char* simpleName, Args args = {},
                          const char* failure = nullptr) const;

    // Calls on obj; a null obj or a pending exception afterwards fails with message.
    bool CallVoid(jobject obj, jmethodID m, const std::string& message, Args args = {}) const;
    bool CallBoolean(jobject obj, jmethodID m, const std::string& message, jboolean& out, Args args = {}) const;
    // A sequence's add (its boolean result ignored).
    bool CallAdd(jobject obj, jmethodID m, const std::string& message, jobject element) const;
    bool CallInt(jobject obj, jmethodID m, const std::string& message, jint& out, Args args = {}) const;
    bool CallLong(jobject obj, jmethodID m, const std::string& message, jlong& out) const;
    bool CallDouble(jobject obj, jmethodID m, const std::string& message, jdouble& out) const;
    // The result may be null; the caller decides what a null means.
    bool CallObject(jobject obj, jmethodID m, const std::string& message, LocalRef<jobject>& out,
                    Args args = {}) const;
    // A call whose Java string result is read as UTF-8; a null string fails with message.
    bool CallString(jobject obj, jmethodID m, const std::string& message, std::string& out, Args args = {}) const;
    // Calls obj.m(value) with what a nested conversion made: a null value (the
    // nested conversion failed, its exception pending) fails with message
    // without making the call.
    bool CallSetter(jobject obj, jmethodID m, const std::string& message, jobject value) const;
    // CallVoid with the failure's text made by text() only when the call
    // fails: the converters run once per value, and most texts are built.
    template <typename Text>
    bool CallVoidOr(jobject obj, jmethodID m, Args args, Text text) const
    {
        if (obj == nullptr)
            return Fail(text());
        env_->CallVoidMethodA(obj, m, args.size() == 0 ? nullptr : args.begin());
        return env_->ExceptionCheck() ? Fail(text()) : true;
    }

private:
    JNIEnv* env_;
    const char* function_;
    const char* file_;
};

// "Failure calling " + simple class name + "." + method.
std::string Calling(const char* simpleName, const char* method);

}  // namespace HOLTAR
