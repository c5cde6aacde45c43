// The frame every exported native method runs in: function trace, apartment
// initialisation of the calling thread, the work in one try block and the
// catch ladder that turns whatever the library throws into one Java exception.
// Also the frame without a Java exception (log control, callbacks), the
// reduced frame of the converters and the bounded copy of a string argument.
#pragma once

#include <jni.h>

#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/FunctionTrace.h"
#include "bridge/JavaException.h"
#include "bridge/MappedErrors.h"
#include "platform/com.h"

namespace HOLTAR {

// The error state of one call: set by the ladder, read after the try block.
struct FrameError {
    bool set = false;
    const char* javaClass = "java/lang/Exception";
    char text[ERROR_TEXT_CAPACITY] = {};

    // prefix, name and ": " as the first text, what as the second, cut to 249
    // characters; name may be null (the converters' prefix names no function).
    void Build(const char* javaClassName, const char* prefix, const char* name, const char* what);
};

// The specific rows a method catches, named by their library exception types.
template <typename... Errors>
struct Catches {};

namespace detail {

// runtime_error, invalid_argument, exception, anything else.
void CatchGeneral(const std::exception_ptr& ep, FrameError& err, const char* name);
// The converters' two clauses; anything else is thrown on.
void CatchConverter(const std::exception_ptr& ep, FrameError& err);
// Writes the error text under "HOLTAR ERROR".
void LogFrameError(const FrameError& err);

template <typename Row, typename... Listed>
bool TryRow(const std::exception_ptr& ep, FrameError& err, const char* name)
{
    if constexpr ((std::is_same_v<Row, Listed> || ...)) {
        try {
            std::rethrow_exception(ep);
        } catch (const Row& e) {
            err.Build(ErrorRow<Row>::javaClass, ErrorRow<Row>::prefix, name, e.what());
            return true;
        } catch (...) {
        }
    }
    return false;
}

template <typename... Listed, size_t... I>
bool TryTable(const std::exception_ptr& ep, FrameError& err, const char* name, std::index_sequence<I...>)
{
    return (TryRow<std::tuple_element_t<I, ErrorTable>, Listed...>(ep, err, name) || ...);
}

template <typename List>
struct Ladder;

template <typename... Listed>
struct Ladder<Catches<Listed...>> {
    static_assert((IsMappedError<Listed> && ...), "a row of the mapping table");
    static void Run(const std::exception_ptr& ep, FrameError& err, const char* name)
    {
        // The method's rows in the table's order, then the general clauses.
        if (TryTable<Listed...>(ep, err, name, std::make_index_sequence<std::tuple_size_v<ErrorTable>>{}))
            return;
        CatchGeneral(ep, err, name);
    }
};

template <typename Work>
using WorkResult = std::invoke_result_t<Work&>;

}  // namespace detail

// Runs work through the catch ladder of the listed rows with name in the
// prefixes; false (and err set) when it threw. For the connect functions,
// which rethrow or give up as they choose.
template <typename List = Catches<>, typename Work>
bool RunInLadder(const char* name, FrameError& err, Work&& work)
{
    try {
        work();
        return true;
    } catch (...) {
        detail::Ladder<List>::Run(std::current_exception(), err, name);
    }
    return false;
}

// The frame of an exported native method: on a library failure the error text
// is logged, one Java exception of the row's class (else java/lang/Exception)
// is thrown, and the zero value of the result returned.
template <typename List = Catches<>, typename Work>
detail::WorkResult<Work> NativeFrame(JNIEnv* env, const char* exportName, Work&& work)
{
    using Result = detail::WorkResult<Work>;
    FunctionTrace trace(exportName);
    FrameError err;
    try {
        os::com_initialize_multithreaded();
        return work();
    } catch (...) {
        detail::Ladder<List>::Run(std::current_exception(), err, exportName);
    }
    detail::LogFrameError(err);
    ThrowJavaException(env, exportName, err.text, err.javaClass);
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// The frame without a Java exception (log control, callbacks on library
// threads): the ladder's text is only logged and the zero value returned.
template <typename List = Catches<>, typename Work>
detail::WorkResult<Work> QuietFrame(const char* name, Work&& work)
{
    using Result = detail::WorkResult<Work>;
    FunctionTrace trace(name);
    FrameError err;
    try {
        os::com_initialize_multithreaded();
        return work();
    } catch (...) {
        detail::Ladder<List>::Run(std::current_exception(), err, name);
    }
    detail::LogFrameError(err);
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// The converters' frame: runtime_error and exception become a logged text and
// a java/lang/Exception; the result is then the zero value (0, null, false).
template <typename Work>
detail::WorkResult<Work> ConverterFrame(JNIEnv* env, const char* name, Work&& work)
{
    using Result = detail::WorkResult<Work>;
    try {
        return work();
    } catch (...) {
        // Made only here: the converters run once per value and more.
        FrameError err;
        detail::CatchConverter(std::current_exception(), err);
        detail::LogFrameError(err);
        ThrowJavaException(env, name, err.text, err.javaClass);
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// Copies a Java string as UTF-8 into buf of capacity bytes (a null string
// gives ""). A text that does not fit is refused, never cut: throws
// std::invalid_argument naming argName. False when the JVM could not read the
// string (a Java exception is then pending).
bool CopyJavaString(JNIEnv* env, jstring text, char* buf, size_t capacity, const char* argName);

}  // namespace HOLTAR
