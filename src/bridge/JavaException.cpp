/*
 * Builds bounded C error texts, throws Java exceptions by class path with a fall-back to
 * java/lang/Exception, and converts text between UTF-8 and Java's UTF-16 strings in both
 * directions. The thrower and the string helpers all work through the given JNIEnv. Each leaves at
 * most one Java exception pending for the caller to return into.
 */
#include "bridge/JavaException.h"

#include <cstring>

#include "bridge/ClassLookup.h"
#include "bridge/JNILog.h"
#include "bridge/TextCodec.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

void AppendBounded(char* buf, int capacity, const char* first, const char* second)
{
    if (buf == nullptr || capacity <= 0)
        return;
    // Zero-filling the whole buffer means every byte past the copied text is NUL, and room keeps
    // the last byte for the terminator. Example: capacity 5, first "abc" and second "defg" give
    // room 4 and used 3, then one byte of second, so buf holds "abcd".
    std::memset(buf, 0, static_cast<size_t>(capacity));
    const size_t room = static_cast<size_t>(capacity) - 1;
    size_t used = 0;
    if (first != nullptr) {
        used = ::strnlen(first, room);
        std::memcpy(buf, first, used);
    }
    if (second != nullptr && used < room) {
        const size_t more = ::strnlen(second, room - used);
        std::memcpy(buf + used, second, more);
        used += more;
    }
    buf[used] = '\0';
}

jint ThrowJavaException(JNIEnv* env, const char* functionName, const char* message, const char* className)
{
    static const char* const FALLBACK = "java/lang/Exception";
    if (env == nullptr)
        return -1;
    const char* name = className != nullptr ? className : FALLBACK;
    // There are at most two passes: the requested class, then the fall-back. When className is
    // null or already the fall-back, the first pass uses the fall-back and the strcmp ends the
    // loop after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A Java exception pending from earlier work or from a failed lookup would otherwise stand
        // in the way of FindJavaClass and ThrowNew.
        env->ExceptionClear();
        jclass cls = FindJavaClass(env, name);
        if (cls != nullptr) {
            const jint rc = env->ThrowNew(cls, message != nullptr ? message : "");
            // ThrowNew has already built the exception, so the class's local reference is no
            // longer needed.
            env->DeleteLocalRef(cls);
            return rc;
        }
        // The class is missing: FindClass left a NoClassDefFoundError pending.
        JNI_LOG_ERR("%s", message != nullptr ? message : "");
        if (std::strcmp(name, FALLBACK) == 0)
            break;
        name = FALLBACK;
    }
    env->ExceptionClear();
    JNI_LOG_ERR("%s: cannot throw a Java exception: class %s not found", functionName != nullptr ? functionName : "?",
                FALLBACK);
    return -1;
}

jstring NewJavaString(JNIEnv* env, const char* text)
{
    if (env == nullptr || text == nullptr)
        return nullptr;
    return NewJavaString(env, std::string_view(text));
}

jstring NewJavaString(JNIEnv* env, std::string_view text)
{
    if (env == nullptr)
        return nullptr;
    const std::u16string wide = Utf8ToUtf16(text);
    static_assert(sizeof(jchar) == sizeof(char16_t));
    // NewString copies the UTF-16 units, so wide may be released when the function returns.
    return env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
}

bool ReadJavaString(JNIEnv* env, jstring text, std::string& out)
{
    // The length, in UTF-16 units, is needed because GetStringChars gives no terminator.
    const jsize length = env->GetStringLength(text);
    if (env->ExceptionCheck())
        return false;
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (chars == nullptr || env->ExceptionCheck())
        return false;
    out = Utf16ToUtf8(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
    env->ReleaseStringChars(text, chars);
    return true;
}

}  // namespace HOLTAR
