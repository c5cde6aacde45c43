// A JNI local frame held for a scope: pushed on construction, popped whatever
// ends the scope, so that a callback on a library thread or one level of a
// deep conversion keeps no local reference behind.
#pragma once

#include <jni.h>

namespace HOLTAR {

class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity) : env_(env), pushed_(env->PushLocalFrame(capacity) == 0) {}
    ~LocalFrame()
    {
        if (pushed_)
            env_->PopLocalFrame(nullptr);
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    // False when the JVM could not reserve the frame (an OutOfMemoryError is pending).
    bool Pushed() const { return pushed_; }

private:
    JNIEnv* env_;
    bool pushed_;
};

} // namespace HOLTAR
