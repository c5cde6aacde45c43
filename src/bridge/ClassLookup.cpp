/*
 * Finds Java classes by JNI path and falls back to a class loader, recorded once per process, when
 * the VM's FindClass does not know the class. RecordClassLoader must run before the fallback can
 * do anything; until then, or when it records nothing, FindJavaClass is plain FindClass. The
 * recorded loader is a global reference stored with a compare-and-swap: the first recording is
 * kept, and any later one deletes its own reference.
 */
#include "bridge/ClassLookup.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "bridge/ConvertSteps.h"

namespace HOLTAR {

namespace {

// A global reference, made once and kept for the life of the process.
std::atomic<jobject> recordedClassLoader{nullptr};

// The class from the loader, or null with whatever it threw pending.
jclass LoadThrough(JNIEnv* env, jobject loader, const char* path)
{
    // ClassLoader.loadClass takes the binary name with dots, so a path "a/b/C" is passed as
    // "a.b.C".
    std::string name(path);
    std::replace(name.begin(), name.end(), '/', '.');
    LocalRef<jstring> javaName(env, env->NewStringUTF(name.c_str()));
    if (!javaName)
        return nullptr;
    LocalRef<jclass> loaderClass(env, env->FindClass("java/lang/ClassLoader"));
    if (!loaderClass)
        return nullptr;
    const jmethodID loadClass =
        env->GetMethodID(loaderClass.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (loadClass == nullptr)
        return nullptr;
    return static_cast<jclass>(env->CallObjectMethod(loader, loadClass, javaName.get()));
}

}  // namespace

jclass FindJavaClass(JNIEnv* env, const char* path)
{
    jclass found = env->FindClass(path);
    const jobject loader = recordedClassLoader.load();
    if (found != nullptr || loader == nullptr)
        return found;
    // FindClass's own exception is held and cleared so that the loader calls run with nothing
    // pending; it is thrown again only if the loader fails too.
    LocalRef<jthrowable> notFound(env, env->ExceptionOccurred());
    env->ExceptionClear();
    found = LoadThrough(env, loader, path);
    // A class that comes back together with a pending exception still counts as a failure, and its
    // reference is deleted below.
    if (found != nullptr && !env->ExceptionCheck())
        return found;
    env->ExceptionClear();
    if (found != nullptr)
        env->DeleteLocalRef(found);
    // The callers report FindClass's own failure.
    if (notFound)
        env->Throw(notFound.get());
    return nullptr;
}

void RecordClassLoader(JNIEnv* env, const char* path)
{
    LocalRef<jclass> cls(env, env->FindClass(path));
    if (!cls) {
        env->ExceptionClear();
        return;
    }
    LocalRef<jclass> classClass(env, env->GetObjectClass(cls.get()));
    const jmethodID getClassLoader =
        env->GetMethodID(classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
    if (getClassLoader == nullptr) {
        env->ExceptionClear();
        return;
    }
    LocalRef<jobject> loader(env, env->CallObjectMethod(cls.get(), getClassLoader));
    if (env->ExceptionCheck() || !loader) {
        env->ExceptionClear();
        return;
    }
    const jobject global = env->NewGlobalRef(loader.get());
    jobject expected = nullptr;
    // Only the first non-null loader is kept; a losing thread, or a second call, deletes the
    // global reference it made.
    if (global != nullptr && !recordedClassLoader.compare_exchange_strong(expected, global))
        env->DeleteGlobalRef(global);
}

}  // namespace HOLTAR
