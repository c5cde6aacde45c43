/*
 * Creates and serves the one embedded JVM of a test process. env() creates it on first use through
 * create, whose options send everything the JVM prints through capture into a text buffer that
 * lives for the whole process. output and complaints_since read that buffer, so a test can find
 * checked-JNI complaints printed after it began. load_library makes the JVM load libHOLTAR.so
 * through a Java class; the call helpers find a class and a static method, report a missing one as
 * a test failure, and leave any Java exception pending, which take_exception turns into text and
 * clears.
 */
#include "jvm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The sanitizer build: the JVM handles SIGSEGV itself (its safepoints and
// null checks rely on it), and the JVM's own allocations at exit are not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "handle_segv=0:allow_user_segv_handler=1";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    // Each line suppresses leak reports whose stack passes through one of the JVM's own libraries.
    return "leak:libjvm.so\nleak:libjli.so\nleak:libjava.so\nleak:libzip.so\nleak:libnio.so\nleak:libnet.so\n";
}

namespace holtar_test::jvm {
namespace {

// Guards the captured text, which the JVM's threads append to while tests read it.
std::mutex outputMutex;
// Kept past the exit handlers: the JVM's own threads still print then.
std::string& printed()
{
    // Released from its unique_ptr and never freed, so no static destructor runs on it at exit.
    static std::string* const text = std::make_unique<std::string>().release();
    return *text;
}

// Takes the place of the JVM's vfprintf: it formats once into 512 bytes and, when the text is
// longer, formats again from a copy of the argument list, because the first vsnprintf used up
// args; for n = 700 the string grows to 701 for the terminator, then shrinks back to 700.
jint JNICALL capture(FILE* stream, const char* fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text = small;
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        printed() += text;
    }
    // Still shown, so that a failing run tells what the JVM said.
    std::fputs(text.c_str(), stream != nullptr ? stream : stderr);
    // vsnprintf's full length, or a negative value on a format error, in which case nothing was
    // stored.
    return n;
}

// Set once by create, under the call_once in env, and read without a lock after that.
JavaVM* vm = nullptr;

void create()
{
    std::string classPath = std::string("-Djava.class.path=") + HOLTAR_TEST_CLASS_PATH;
    std::vector<JavaVMOption> options;
    auto add = [&options](const char* text, void* extra = nullptr) {
        JavaVMOption o{};
        o.optionString = const_cast<char*>(text);
        o.extraInfo = extra;
        options.push_back(o);
    };
    // classPath must stay alive until JNI_CreateJavaVM returns, since the option keeps only its
    // c_str pointer.
    add(classPath.c_str());
    add("-Xcheck:jni");
    // The JVM's print hook: extraInfo carries the function that the JVM prints through.
    add("vfprintf", reinterpret_cast<void*>(&capture));
    add("-Xss4m");
    add("-Xmx256m");
    add("-XX:+UseSerialGC");
    add("-XX:TieredStopAtLevel=1");
    add("-XX:-UsePerfData");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An unknown option makes creation fail instead of being ignored.
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        std::fputs("jvm: the JVM could not be created\n", stderr);
        std::abort();
    }
}

jclass need_class(JNIEnv* e, const char* cls)
{
    // On a missing class this records a non-fatal test failure and clears the exception, so
    // callers only need to stop on null.
    jclass c = e->FindClass(cls);
    if (c == nullptr)
        ADD_FAILURE() << "class " << cls << " not found: " << take_exception(e);
    return c;
}

}  // namespace

JNIEnv* env()
{
    static std::once_flag once;
    std::call_once(once, create);
    JNIEnv* e = nullptr;
    // A thread that is already attached gets its env from GetEnv; a detached one is attached here
    // and stays attached.
    if (vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_10) == JNI_EDETACHED)
        vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr);
    return e;
}

std::string output()
{
    std::lock_guard<std::mutex> lock(outputMutex);
    return printed();
}

std::string complaints_since(size_t offset)
{
    static const char* const PATTERNS[] = {"WARNING in native method", "FATAL ERROR in native method",
                                           "exceeds capacity"};
    const std::string text = output();
    std::string found;
    // Scans line by line from offset, and an offset past the end gives an empty result; for
    // "a\nWARNING in native method x\n" from 0, only the second line is kept, with its newline.
    size_t start = offset < text.size() ? offset : text.size();
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        for (const char* p : PATTERNS) {
            if (line.find(p) != std::string::npos) {
                found += line + "\n";
                break;
            }
        }
        // A last line without a newline ends at text.size(), so start passes the end and the loop
        // stops.
        start = end + 1;
    }
    return found;
}

const char* library_path()
{
    return HOLTAR_TEST_LIBRARY;
}

void load_library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        JNIEnv* e = env();
        // Through a class of the application class loader, whose classes the
        // natives belong to (java/test/com/norvex/testing/NativeLibrary.java).
        jclass loader = need_class(e, "com/norvex/testing/NativeLibrary");
        jmethodID load = loader != nullptr ? e->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V") : nullptr;
        jstring path = e->NewStringUTF(HOLTAR_TEST_LIBRARY);
        if (load != nullptr)
            e->CallStaticVoidMethod(loader, load, path);
        // Runs whether or not load was called, so it also takes the exception that a failed
        // GetStaticMethodID left pending.
        std::string failure = take_exception(e);
        if (load == nullptr && failure.empty())
            failure = "no loader class";
        e->DeleteLocalRef(path);
        e->DeleteLocalRef(loader);
        if (!failure.empty()) {
            std::fprintf(stderr, "jvm: System.load(%s) failed: %s\n", HOLTAR_TEST_LIBRARY, failure.c_str());
            std::abort();
        }
    });
}

std::string text_of(JNIEnv* e, jstring s)
{
    // Placeholders rather than empty text keep a null or unreadable string apart from an empty
    // one.
    if (s == nullptr)
        return "<null>";
    const char* chars = e->GetStringUTFChars(s, nullptr);
    if (chars == nullptr) {
        // A failed GetStringUTFChars leaves an exception pending; it is cleared so the caller's
        // next JNI call is allowed.
        e->ExceptionClear();
        return "<unreadable>";
    }
    std::string text(chars);
    e->ReleaseStringUTFChars(s, chars);
    return text;
}

std::string take_exception(JNIEnv* e)
{
    jthrowable t = e->ExceptionOccurred();
    if (t == nullptr)
        return "";
    // Cleared first, since the JNI calls below are not allowed while an exception is pending.
    e->ExceptionClear();
    // Each call is checked, as -Xcheck:jni asks; a failure here gives "?".
    auto checked = [e](auto value) {
        if (e->ExceptionCheck()) {
            e->ExceptionClear();
            // A value-initialized result, null for the pointer types used here, turns off each
            // later step that depends on it.
            return decltype(value){};
        }
        return value;
    };
    // Either part stays "?" when its look-up or call fails, giving "?: ?" when Throwable itself
    // cannot be found.
    std::string className = "?", message = "?";
    jclass throwable = checked(e->FindClass("java/lang/Throwable"));
    jclass classClass = checked(e->FindClass("java/lang/Class"));
    if (throwable != nullptr && classClass != nullptr) {
        jmethodID getMessage = checked(e->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;"));
        jmethodID getName = checked(e->GetMethodID(classClass, "getName", "()Ljava/lang/String;"));
        jclass cls = e->GetObjectClass(t);
        if (getName != nullptr) {
            // Class.getName on the exception's class gives the dotted Java name, such as
            // java.lang.IllegalStateException.
            jstring name = static_cast<jstring>(checked(e->CallObjectMethod(cls, getName)));
            className = text_of(e, name);
            e->DeleteLocalRef(name);
        }
        if (getMessage != nullptr) {
            jstring text = static_cast<jstring>(checked(e->CallObjectMethod(t, getMessage)));
            message = text_of(e, text);
            e->DeleteLocalRef(text);
        }
        e->DeleteLocalRef(cls);
    }
    e->DeleteLocalRef(classClass);
    e->DeleteLocalRef(throwable);
    e->DeleteLocalRef(t);
    return className + ": " + message;
}

jboolean call_static_boolean(const char* cls, const char* name, const char* sig, ...)
{
    JNIEnv* e = env();
    // A missing class has already been reported and cleared by need_class, so it returns false
    // without a pending exception.
    jclass c = need_class(e, cls);
    if (c == nullptr)
        return JNI_FALSE;
    jmethodID m = e->GetStaticMethodID(c, name, sig);
    if (m == nullptr) {
        ADD_FAILURE() << "method " << cls << "." << name << sig << " not found: " << take_exception(e);
        e->DeleteLocalRef(c);
        return JNI_FALSE;
    }
    va_list args;
    va_start(args, sig);
    const jboolean r = e->CallStaticBooleanMethodV(c, m, args);
    va_end(args);
    e->ExceptionCheck();  // checked; a Java exception stays pending for the caller
    e->DeleteLocalRef(c);
    return r;
}

jobject call_static_object(const char* cls, const char* name, const char* sig, ...)
{
    JNIEnv* e = env();
    jclass c = need_class(e, cls);
    if (c == nullptr)
        return nullptr;
    jmethodID m = e->GetStaticMethodID(c, name, sig);
    if (m == nullptr) {
        ADD_FAILURE() << "method " << cls << "." << name << sig << " not found: " << take_exception(e);
        e->DeleteLocalRef(c);
        return nullptr;
    }
    va_list args;
    va_start(args, sig);
    jobject r = e->CallStaticObjectMethodV(c, m, args);
    va_end(args);
    e->ExceptionCheck();  // checked; a Java exception stays pending for the caller
    e->DeleteLocalRef(c);
    return r;
}

AttachedThread::AttachedThread()
{
    // Called first so that vm is set before it is used.
    env();  // the JVM exists
    vm->AttachCurrentThread(reinterpret_cast<void**>(&env_), nullptr);
}

AttachedThread::~AttachedThread()
{
    // Detaching frees the thread's local references, so JNIEnv pointers taken on this thread must
    // not be used afterwards.
    vm->DetachCurrentThread();
}

}  // namespace holtar_test::jvm
