/*
 * Carries out the checked JNI steps of a converter. Every failure goes through Fail, which logs
 * the message, throws it as a java/lang/Exception and returns false so that a step can end with
 * it. The lookups return null, or an empty LocalRef, after a failure. The call steps refuse a null
 * receiver before making any JNI call and check for an exception after the call. When the caller
 * gives no message, it is a fixed prefix plus the class path, method name or simple name.
 */
#include "bridge/ConvertSteps.h"


#include "bridge/ClassLookup.h"
#include "bridge/JNILog.h"
#include "bridge/JavaException.h"

namespace HOLTAR {

namespace {

// An empty list passes a null jvalue pointer; otherwise the list's own storage is passed, so the
// list must outlive the call.
const jvalue* ArgsOf(Args args)
{
    return args.size() == 0 ? nullptr : args.begin();
}

}  // namespace

bool ConvertSteps::Fail(const std::string& message) const
{
    // The line names the converter's source file.
    const char* const thisFileName = file_;
    JNI_LOG_ERR("%s", message.c_str());
    ThrowJavaException(env_, function_, message.c_str(), "java/lang/Exception");
    return false;
}

bool ConvertSteps::Check(const std::string& message) const
{
    // With nothing pending, Check returns true without logging, so a successful call step costs no
    // message work.
    return env_->ExceptionCheck() ? Fail(message) : true;
}

LocalRef<jclass> ConvertSteps::Class(const char* path, const char* missing) const
{
    LocalRef<jclass> cls(env_, FindJavaClass(env_, path));
    if (env_->ExceptionCheck() || !cls) {
        // reset deletes a class reference that came back with a pending exception, so the caller
        // sees only an empty holder.
        cls.reset();
        Fail(missing != nullptr ? std::string(missing) : std::string("Can't find class ") + path);
    }
    return cls;
}

jmethodID ConvertSteps::Method(jclass cls, const char* name, const char* sig, const char* missing) const
{
    const jmethodID m = env_->GetMethodID(cls, name, sig);
    if (env_->ExceptionCheck() || m == nullptr) {
        Fail(missing != nullptr ? std::string(missing) : std::string("Can't find method ") + name);
        return nullptr;
    }
    return m;
}

jmethodID ConvertSteps::Constructor(jclass cls, const char* simpleName, const char* sig, const char* missing) const
{
    // Constructors go by the JNI name <init>; the default message names the simple class name, not
    // the signature.
    const jmethodID m = env_->GetMethodID(cls, "<init>", sig);
    if (env_->ExceptionCheck() || m == nullptr) {
        Fail(missing != nullptr ? std::string(missing) : std::string("Failure getting constructor for ") + simpleName);
        return nullptr;
    }
    return m;
}

LocalRef<jobject> ConvertSteps::New(jclass cls, jmethodID ctor, const char* simpleName, Args args,
                                    const char* failure) const
{
    // An object that came back with an exception pending is deleted and treated like a null
    // result.
    LocalRef<jobject> obj(env_, env_->NewObjectA(cls, ctor, ArgsOf(args)));
    if (env_->ExceptionCheck() || !obj) {
        obj.reset();
        Fail(failure != nullptr ? std::string(failure) : std::string("Failure creating instance of ") + simpleName);
    }
    return obj;
}

bool ConvertSteps::CallVoid(jobject obj, jmethodID m, const std::string& message, Args args) const
{
    // A null receiver fails here, before any JNI call; the same check opens every call step below.
    if (obj == nullptr)
        return Fail(message);
    env_->CallVoidMethodA(obj, m, ArgsOf(args));
    return Check(message);
}

bool ConvertSteps::CallBoolean(jobject obj, jmethodID m, const std::string& message, jboolean& out, Args args) const
{
    if (obj == nullptr)
        return Fail(message);
    out = env_->CallBooleanMethodA(obj, m, ArgsOf(args));
    return Check(message);
}

bool ConvertSteps::CallAdd(jobject obj, jmethodID m, const std::string& message, jobject element) const
{
    jboolean ignored = JNI_FALSE;
    // add's boolean result is read into a throwaway, so only an exception or a null list marks a
    // failure.
    return CallBoolean(obj, m, message, ignored, {JObject(element)});
}

bool ConvertSteps::CallInt(jobject obj, jmethodID m, const std::string& message, jint& out, Args args) const
{
    if (obj == nullptr)
        return Fail(message);
    out = env_->CallIntMethodA(obj, m, ArgsOf(args));
    return Check(message);
}

bool ConvertSteps::CallLong(jobject obj, jmethodID m, const std::string& message, jlong& out) const
{
    if (obj == nullptr)
        return Fail(message);
    // The long and double getters take no arguments, so a null argument pointer is passed
    // directly.
    out = env_->CallLongMethodA(obj, m, nullptr);
    return Check(message);
}

bool ConvertSteps::CallDouble(jobject obj, jmethodID m, const std::string& message, jdouble& out) const
{
    if (obj == nullptr)
        return Fail(message);
    out = env_->CallDoubleMethodA(obj, m, nullptr);
    return Check(message);
}

bool ConvertSteps::CallObject(jobject obj, jmethodID m, const std::string& message, LocalRef<jobject>& out,
                              Args args) const
{
    if (obj == nullptr)
        return Fail(message);
    // A null result is stored and still counts as success; CallString below is the caller that
    // turns it into a failure.
    out.reset(env_->CallObjectMethodA(obj, m, ArgsOf(args)));
    return Check(message);
}

bool ConvertSteps::CallString(jobject obj, jmethodID m, const std::string& message, std::string& out,
                              Args args) const
{
    LocalRef<jobject> text(env_, nullptr);
    if (!CallObject(obj, m, message, text, args))
        return false;
    // A null string, or one that ReadJavaString cannot read, fails with the same message as the
    // call itself.
    if (!text || !ReadJavaString(env_, static_cast<jstring>(text.get()), out))
        return Fail(message);
    return true;
}

bool ConvertSteps::CallSetter(jobject obj, jmethodID m, const std::string& message, jobject value) const
{
    // A null value stops the step here with this setter's message, and the Java method is not
    // called.
    if (value == nullptr)
        return Fail(message);
    return CallVoid(obj, m, message, {JObject(value)});
}

std::string Calling(const char* simpleName, const char* method)
{
    // For example, Calling("Results", "add") gives "Failure calling Results.add".
    return std::string("Failure calling ") + simpleName + "." + method;
}

}  // namespace HOLTAR
