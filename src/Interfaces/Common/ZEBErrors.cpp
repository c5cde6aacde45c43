/*
 * Builds one log entry from a caught exception, naming its demangled type and its reason, and
 * swallows any error raised while doing so.
 */
#include "Interfaces/Common/ZEBErrors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace {

const char* const thisFileName = __FILE__;

} // namespace

namespace ZEB {

void ReportException(const char* prefix, const std::exception& e) noexcept
{
    // Checked before any work, so a clear bit costs no demangling.
    if ((zebGenLogMask & ZEB_GEN_NERR_MASK) == 0)
        return;
    try {
        const char* const mangled = typeid(e).name();
        int status = 0;
        // The name buffer comes from malloc, so std::free releases it on every way out, including
        // a throw from slog.
        std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         std::free);
        // Falls back to the mangled name when demangling fails (nonzero status) or yields null.
        const char* const typeName = status == 0 && demangled ? demangled.get() : mangled;
        // One entry: no other thread's line comes between its three lines.
        SLOG_GUARD();
        slog(sLogCtrl, ZEB_GEN_NERR, thisFileName, __LINE__, "%s", prefix != nullptr ? prefix : "");
        slogc(sLogCtrl, "  Exception Type: %s", typeName);
        slogc(sLogCtrl, "  Reason: %s", e.what());
    } catch (...) {
        // A report never raises.
    }
}

} // namespace ZEB
