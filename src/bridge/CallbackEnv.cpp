/*
 * Implements the out-of-line parts of the callback environment: detaching a thread that
 * GetCallbackEnv attached, releasing a callback object's global reference, and clearing a pending
 * Java exception. GetCallbackEnv records the VM in the caller's JniAttachGuard only when it
 * attached the thread itself. The guard's destructor therefore detaches only those threads and
 * leaves threads that Java already owned attached. The CallbackState destructor uses the same pair
 * to reach an environment from whichever thread destroys the object.
 */
#include "bridge/CallbackEnv.h"

#include <string>

#include "bridge/JNILog.h"
#include "bridge/JavaException.h"

// Read by the logging macros in this file, such as the flow line that ClearCallbackException
// writes.
static const char* const thisFileName = __FILE__;

namespace HOLTAR {

JniAttachGuard::~JniAttachGuard()
{
    if (vm_ != nullptr)
        vm_->DetachCurrentThread();
}

CallbackState::~CallbackState()
{
    if (target_ == nullptr)
        return;
    // The destroying thread may be a library thread with no environment; if it is attached here,
    // the guard detaches it again when this destructor ends.
    JniAttachGuard attach("CallbackState::~CallbackState");
    JNIEnv* env = GetCallbackEnv(*this, attach);
    if (env != nullptr)
        env->DeleteGlobalRef(target_);
}

JNIEnv* GetCallbackEnv(const CallbackState& state, JniAttachGuard& guard)
{
    JavaVM* vm = state.Vm();
    if (vm == nullptr)
        return nullptr;
    JNIEnv* env = nullptr;
    // A thread that is already attached gets its environment straight from GetEnv and leaves the
    // guard empty. Only JNI_EDETACHED leads to an attach, and only a successful attach with a
    // non-null environment is recorded in the guard.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_EDETACHED) {
        env = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK && env != nullptr)
            guard.AttachedTo(vm);
        else
            env = nullptr;
    }
    return env;
}

void ClearCallbackException(JNIEnv* env, const char* name)
{
    if (env == nullptr || !env->ExceptionCheck())
        return;
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    // With the flow bit off, the exception is only dropped; its text is fetched only when it would
    // be logged.
    if ((JNILogMask.load(std::memory_order_relaxed) & JNI_LOG_FLOW_MASK) == 0 || thrown == nullptr) {
        if (thrown != nullptr)
            env->DeleteLocalRef(thrown);
        return;
    }
    // The exception's own text (Throwable.toString); any failure on the way
    // is cleared in turn.
    std::string text = "?";
    // toString is looked up on java/lang/Object, so the call dispatches to the thrown object's own
    // override whatever its class.
    jclass object = env->FindClass("java/lang/Object");
    if (!env->ExceptionCheck() && object != nullptr) {
        const jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;");
        if (!env->ExceptionCheck() && toString != nullptr) {
            auto described = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
            if (!env->ExceptionCheck() && described != nullptr)
                ReadJavaString(env, described, text);
            if (described != nullptr)
                env->DeleteLocalRef(described);
        }
    }
    if (env->ExceptionCheck())
        env->ExceptionClear();
    if (object != nullptr)
        env->DeleteLocalRef(object);
    env->DeleteLocalRef(thrown);
    JNI_LOG_FLOW("%s: Java exception cleared: %s", name, text.c_str());
}

}  // namespace HOLTAR
