/*
 * Logs one line when a trace scope opens and one when it closes, each with the hex thread id, the
 * function name and a local timestamp; the closing line adds the whole seconds elapsed. JNILogMask
 * is read once at construction, and the closing line also needs the trace bit to still be set.
 */
#include "bridge/FunctionTrace.h"

#include <cinttypes>
#include <clocale>
#include <locale.h>

#include "bridge/JNILog.h"
#include "platform/os.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

void FormatTraceTime(time_t t, char* buf, size_t size)
{
    std::tm local{};
    ::localtime_r(&t, &local);
    // The C locale whatever the process's own, so the text has one form.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // No C locale, or a buffer too small for the text (strftime_l gives 0), leaves buf empty.
    if (cLocale == static_cast<locale_t>(nullptr) || ::strftime_l(buf, size, "%x %X %Z", &local, cLocale) == 0) {
        if (size > 0)
            buf[0] = '\0';
    }
}

FunctionTrace::FunctionTrace(const char* name)
    : enabled_((JNILogMask.load(std::memory_order_relaxed) & JNI_LOG_TRACE_MASK) != 0), name_(name)
{
    if (!enabled_)
        return;
    threadId_ = os::current_thread_id();
    start_ = std::time(nullptr);
    char when[64];
    FormatTraceTime(start_, when, sizeof when);
    slog(sJNILogCtrl, JNI_LOG_TRACE, thisFileName, __LINE__, "<0x%" PRIx32 "> -> %s() [%s]", threadId_, name_, when);
}

FunctionTrace::~FunctionTrace()
{
    if (!enabled_)
        return;
    const time_t end = std::time(nullptr);
    char when[64];
    FormatTraceTime(end, when, sizeof when);
    // A clock set back gives 0, not a wrapped count: start 100 and end 98 give 0.
    const uint32_t seconds = static_cast<uint32_t>(end >= start_ ? end - start_ : 0);
    if (JNILogMask.load(std::memory_order_relaxed) & JNI_LOG_TRACE_MASK)
        slog(sJNILogCtrl, JNI_LOG_TRACE, thisFileName, __LINE__, "<0x%" PRIx32 "> <- %s() [%s] (dur %" PRIu32 "\xB1" "1 sec)",
             threadId_, name_, when, seconds);
}

}  // namespace HOLTAR
