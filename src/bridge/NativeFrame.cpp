/*
 * Fills a call's error state from a caught exception and copies Java string arguments into bounded
 * C buffers. The catch functions rethrow the captured exception_ptr to dispatch on its type. Each
 * of them calls Build, which formats the text that the frames log and throw.
 */
#include "bridge/NativeFrame.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "bridge/JNILog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

void FrameError::Build(const char* javaClassName, const char* prefix, const char* name, const char* what)
{
    char first[ERROR_TEXT_CAPACITY];
    // Example: prefix "runtime_error: ", name "_run" and what "bad" give "runtime_error: _run:
    // bad". snprintf cuts the first part to 249 characters before what is appended.
    if (name != nullptr)
        std::snprintf(first, sizeof first, "%s%s: ", prefix, name);
    else
        std::snprintf(first, sizeof first, "%s", prefix);
    AppendBounded(text, static_cast<int>(sizeof text), first, what);
    javaClass = javaClassName;
    set = true;
}

namespace detail {

void CatchGeneral(const std::exception_ptr& ep, FrameError& err, const char* name)
{
    static const char* const EXCEPTION = "java/lang/Exception";
    try {
        std::rethrow_exception(ep);
    } catch (const std::runtime_error& e) {
        err.Build(EXCEPTION, "runtime_error: ", name, e.what());
    } catch (const std::invalid_argument& e) {
        err.Build(EXCEPTION, "invalid_argument: ", name, e.what());
    } catch (const std::exception& e) {
        err.Build(EXCEPTION, "Exception: ", name, e.what());
    } catch (...) {
        err.Build(EXCEPTION, "Unknown Exception: ", name, "?");
    }
}

void CatchConverter(const std::exception_ptr& ep, FrameError& err)
{
    static const char* const EXCEPTION = "java/lang/Exception";
    try {
        // There is no clause for non-standard exceptions, so those propagate out of this function
        // to the caller.
        std::rethrow_exception(ep);
    } catch (const std::runtime_error& e) {
        err.Build(EXCEPTION, "runtime_error: ", nullptr, e.what());
    } catch (const std::exception& e) {
        err.Build(EXCEPTION, "Exception: ", nullptr, e.what());
    }
}

void LogFrameError(const FrameError& err)
{
    JNI_LOG_ERR("%s", err.text);
}

}  // namespace detail

bool CopyJavaString(JNIEnv* env, jstring text, char* buf, size_t capacity, const char* argName)
{
    // A capacity of 0 would leave no room even for the terminator.
    if (buf == nullptr || capacity == 0)
        throw std::invalid_argument(std::string(argName) + ": no room");
    buf[0] = '\0';
    if (text == nullptr)
        return true;
    std::string chars;
    if (!ReadJavaString(env, text, chars))
        return false;
    // The text ends at its first NUL, as a C string argument does.
    const size_t length = ::strnlen(chars.c_str(), chars.size());
    // The terminator counts against capacity: with capacity 250 a 249-byte text fits and a
    // 250-byte one is refused.
    if (length >= capacity)
        throw std::invalid_argument(std::string(argName) + " is longer than " + std::to_string(capacity - 1) +
                                    " bytes");
    std::memcpy(buf, chars.data(), length);
    buf[length] = '\0';
    return true;
}

}  // namespace HOLTAR
