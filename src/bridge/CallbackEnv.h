// The callback environment every callback object of the bridge uses to reach
// Java from a library thread: the object's lock, the Java VM and the global
// reference to the Java object it calls, the JNI environment of the current
// thread (attaching a thread that is not attached, for the one callback) and
// the frame a callback runs in.
#pragma once

#include <jni.h>

#include <atomic>
#include <mutex>

#include "bridge/NativeFrame.h"
#include "platform/thread_annotations.h"

namespace HOLTAR {

// A callback object's critical section: a recursive lock.
class CAPABILITY("mutex") CriticalSectionLock {
public:
    CriticalSectionLock() = default;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
    void Enter() ACQUIRE() { m_.lock(); }
    void Leave() RELEASE() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

class SCOPED_CAPABILITY CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSectionLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
    ~CriticalSectionGuard() RELEASE() { lock_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSectionLock& lock_;
};

// Detaches the current thread at the end of its scope when GetCallbackEnv
// attached it (and only then).
class JniAttachGuard {
public:
    explicit JniAttachGuard(const char* name) : name_(name) {}
    ~JniAttachGuard();
    JniAttachGuard(const JniAttachGuard&) = delete;
    JniAttachGuard& operator=(const JniAttachGuard&) = delete;

    void AttachedTo(JavaVM* vm) { vm_ = vm; }
    const char* Name() const { return name_; }

private:
    JavaVM* vm_ = nullptr;
    const char* name_;
};

// What every callback object holds: the VM and a global reference to the Java
// object it calls, both set on the Java thread that made it and never changed,
// its critical section and a destroyed flag (used by the objects that can be
// called while being destroyed).
class CallbackState {
public:
    // Takes over globalRef (a global reference, or null).
    CallbackState(JavaVM* vm, jobject globalRef) : vm_(vm), target_(globalRef) {}
    // Releases the global reference through GetCallbackEnv.
    ~CallbackState();
    CallbackState(const CallbackState&) = delete;
    CallbackState& operator=(const CallbackState&) = delete;

    JavaVM* Vm() const { return vm_; }
    jobject Target() const { return target_; }
    CriticalSectionLock& Lock() RETURN_CAPABILITY(lock_) { return lock_; }
    void MarkDestroyed() { destroyed_.store(true); }
    bool IsDestroyed() const { return destroyed_.load(); }

private:
    JavaVM* const vm_;
    jobject const target_;
    CriticalSectionLock lock_;
    std::atomic<bool> destroyed_{false};
};

// The current thread's environment (JNI_VERSION_1_4); a thread that is not
// attached is attached and the VM recorded in guard. Null without a VM, or
// when the VM gives no environment (a failed attach, the VM shutting down).
JNIEnv* GetCallbackEnv(const CallbackState& state, JniAttachGuard& guard);

// After a failed step: takes the pending Java exception off the thread, so
// that neither the library thread nor a Java caller up the stack inherits it;
// its text is written under "HOLTAR FLOW" when that bit is set.
void ClearCallbackException(JNIEnv* env, const char* name);

// The callback frame: trace, apartment, the object's critical section (a set
// destroyed flag, when checkDestroyed, returns at once), the environment
// (none: return without a word), body(env), then whatever exception the body
// left pending cleared; library exceptions go through the quiet ladder with
// name in the prefixes. Nothing reaches the firing thread.
template <typename Body>
void RunCallback(CallbackState& state, const char* name, bool checkDestroyed, Body&& body)
{
    QuietFrame(name, [&] {
        CriticalSectionGuard section(state.Lock());
        if (checkDestroyed && state.IsDestroyed())
            return;
        JniAttachGuard attach(name);
        JNIEnv* env = GetCallbackEnv(state, attach);
        if (env == nullptr)
            return;
        // A Java exception must not outlive the callback, even when a library
        // exception ends the body early.
        struct Clear {
            JNIEnv* env;
            const char* name;
            ~Clear() { ClearCallbackException(env, name); }
        } clear{env, name};
        body(env);
    });
}

}  // namespace HOLTAR
