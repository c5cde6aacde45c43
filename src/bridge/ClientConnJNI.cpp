/*
 * Builds the Java event objects handed to the connection handlers. Each one is an empty instance
 * made with the no-argument constructor, and no field of the library event is copied into it. Both
 * public functions share one helper that runs inside a converter frame; they differ only in the
 * class path and the creation-failure text.
 */
#include "bridge/ClientConnJNI.h"

#include <cstdio>
#include <string>

#include "bridge/ClassLookup.h"
#include "bridge/ConvertSteps.h"
#include "bridge/NativeFrame.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// A new object of the event class path; failures as the header says.
jobject NewConnectionEvent(JNIEnv* env, const char* function, const char* path, const char* notCreated)
{
    return ConverterFrame(env, function, [&]() -> jobject {
        LocalRef<jclass> cls(env, FindJavaClass(env, path));
        // A missing class is reported on standard output only. This step does not go through
        // ConvertSteps, so nothing is logged and no other exception replaces the lookup's own.
        if (env->ExceptionCheck() || !cls) {
            std::printf("Failed to find class %s\n", path);
            std::fflush(stdout);
            return nullptr;
        }
        const ConvertSteps s(env, function, thisFileName);
        const std::string missing = std::string("Can't find constructor ()V ") + path;
        const jmethodID ctor = s.Constructor(cls.get(), path, "()V", missing.c_str());
        if (ctor == nullptr)
            return nullptr;
        // The new object's local reference is released to the caller, which then owns it; the
        // class reference is deleted when cls leaves scope.
        return s.New(cls.get(), ctor, path, {}, notCreated).release();
    });
}

}  // namespace

jobject getClientConnRestoreHandler(JNIEnv* env, const ZEB::ClientConnRestore&)
{
    return NewConnectionEvent(env, "getClientConnRestoreHandler", "com/norvex/ZEB/ClientConnRestore",
                              "Can't create instance of com/norvex/ZEB/ClientConnRestore");
}

jobject getClientConnError(JNIEnv* env, const ZEB::ClientConnError&)
{
    return NewConnectionEvent(env, "getClientConnError", "com/norvex/ZEB/ClientConnError",
                              "Can't create instance of class com/norvex/ZEB/ClientConnError");
}

}  // namespace HOLTAR
