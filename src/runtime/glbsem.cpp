// gs_ locks, events and threads.
#include "runtime/glbsem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "runtime/sev.h"
#include "runtime/slog.h"

// Errors and non-fatal errors are logged from the start; flow logging stays off until the FLOW bit
// is set.
uint32_t SemaphoreLogMask = GS_LOG_ERR_MASK | GS_LOG_NERR_MASK;
const char* const GS_LOG_FLOW = "GS_LOG_FLOW";
const char* const GS_LOG_ERR = "GS_LOG_ERR";
const char* const GS_LOG_NERR = "GS_LOG_NERR";

static const char* const thisFileName = __FILE__;

// ---------------------------------------------------------------- locks
int gs_mutex_create(GS_MUTEX* m, const char* srcFile, int line)
{
    // Only clears the bookkeeping fields. The recursive lock lives in the record itself and always
    // succeeds, so the result is always 0.
    m->owner = 0;
    m->depth = 0;
    if (sev_watch_enabled())
        sev_mutex_created(m, srcFile, line);
    return 0;
}

// The platform lock inside the record does the work, which the analysis cannot
// tie to the record itself.
int gs_mutex_lock(GS_MUTEX* m, uint32_t /*timeoutMs: a critical section waits without limit*/, const char* srcFile,
                  int line) NO_THREAD_SAFETY_ANALYSIS
{
    SEV_HANDOVER handover;
    // Tracing is decided once, before blocking, so a got event is only reported for a start that
    // succeeded.
    bool traced = sev_watch_enabled() && sev_mutex_get_start(m, &handover, srcFile, line) == 0;
    m->lock.lock();
    m->owner = os::current_thread_id();
    // The lock is recursive. Two locks by one thread give depth 2; owner is cleared only when the
    // second unlock brings depth back to 0.
    m->depth++;
    if (traced)
        sev_mutex_got(&handover);
    return 0;
}

int gs_mutex_unlock(GS_MUTEX* m, const char* srcFile, int line) NO_THREAD_SAFETY_ANALYSIS
{
    SEV_HANDOVER handover;
    bool traced = sev_watch_enabled() && sev_mutex_release_start(m, &handover) == 0;
    // The owner is cleared while the lock is still held, so a thread that acquires it next always
    // sets its own id afterwards.
    if (--m->depth == 0)
        m->owner = 0;
    m->lock.unlock();
    if (traced)
        sev_mutex_released(&handover, srcFile, line);
    return 0;
}

int gs_mutex_destroy(GS_MUTEX* m)
{
    // Only reports to the trace; the lock itself goes with the record.
    if (sev_watch_enabled())
        sev_mutex_destroyed(m);
    return 0;
}

// ---------------------------------------------------------------- events
void gs_log_os_error(int err)
{
    if (SemaphoreLogMask & GS_LOG_ERR_MASK)
        slogc(sLogCtrl, "  -> %s", os::error_text(err).c_str());
}

GS_EVENT gs_get_event_sem_ex(bool manualReset, const char* srcFile, int line)
{
    GS_EVENT ev = nullptr;
    try {
        // Only an allocation failure is caught. It yields null and a logged ENOMEM.
        ev = std::make_unique<os::Event>(manualReset).release();
    } catch (const std::bad_alloc&) {
        if (SemaphoreLogMask & GS_LOG_ERR_MASK)
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__,
                 "GLBSEM error: CreateEvent failed for event semaphore, rc = %d", ENOMEM);
        return nullptr;
    }
    if (sev_watch_enabled())
        sev_event_created(ev, srcFile, line);
    return ev;
}

static int wait_failed(GS_EVENT ev, int err)
{
    (void)ev;
    // Always returns 1. The rc value shown in the log is a fixed all-ones marker, and err supplies
    // the error text.
    if (SemaphoreLogMask & GS_LOG_ERR_MASK) {
        slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: WaitEvent rc=0x%04x, GLE=0x%04x, ThreadId=0x%08x",
             0xFFFFFFFFu, static_cast<unsigned>(err), os::current_thread_id());
        gs_log_os_error(err);
    }
    return 1;
}

int gs_wait_event_sem(GS_EVENT ev, uint32_t timeoutMs, const char* srcFile, int line)
{
    // A null handle fails at once, before any tracing.
    if (ev == nullptr)
        return wait_failed(ev, EINVAL);
    bool traced = sev_watch_enabled();
    if (traced)
        sev_event_wait_start(ev, timeoutMs, srcFile, line);
    int rc = ev->wait(timeoutMs);
    if (traced)
        sev_event_wait_end(ev);
    // Every nonzero result from the wait is reported as 2.
    return rc == 0 ? 0 : 2;
}

int gs_wait_multiple_event_sem(int count, const GS_EVENT* handles, uint8_t* flags, uint32_t timeoutMs,
                               const char* srcFile, int line)
{
    // Accepts between 1 and the platform's wait-object limit of handles.
    if (count <= 0 || static_cast<size_t>(count) > os::Event::MAX_WAIT_OBJECTS || handles == nullptr)
        return wait_failed(nullptr, EINVAL);
    for (int i = 0; i < count; ++i)
        flags[i] = 0;
    if (sev_watch_enabled())
        sev_event_wait_start(nullptr, timeoutMs, srcFile, line);
    // Here -1 means time-out, other negative values mean failure, and anything else is the
    // signalled handle's index. With three handles and the second signalled, rc is 1 and flags
    // become 0, 1, 0.
    int rc = os::Event::wait_any(handles, static_cast<size_t>(count), timeoutMs);
    if (rc == -1)
        return 2;
    if (rc < 0)
        return wait_failed(nullptr, EINVAL);
    flags[rc] = 1;
    return 0;
}

int gs_set_event_sem(GS_EVENT ev)
{
    if (ev == nullptr) {
        if (SemaphoreLogMask & GS_LOG_ERR_MASK) {
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: SetEvent GLE=0x%04x", EINVAL);
            gs_log_os_error(EINVAL);
        }
        return 1;
    }
    ev->set();
    return 0;
}

int gs_free_event_sem(GS_EVENT ev)
{
    if (ev == nullptr) {
        if (SemaphoreLogMask & GS_LOG_ERR_MASK) {
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: CloseHandle GLE=0x%04x", EINVAL);
            gs_log_os_error(EINVAL);
        }
        return 1;
    }
    if (sev_watch_enabled())
        sev_event_closed(ev);
    // The event is deleted when owned leaves scope, so ev must not be used after this.
    std::unique_ptr<os::Event> owned(ev);
    return 0;
}

// ---------------------------------------------------------------- threads
int gs_start_thread(gs_thread_proc proc, void* arg, GS_THREAD* handle, uint32_t* id)
{
    uint32_t tid = 0;
    if (!os::ThreadHandle::start(proc, arg, *handle, tid)) {
        // errno is saved right away, before logging can change it.
        int err = errno;
        if (SemaphoreLogMask & GS_LOG_ERR_MASK)
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: gs_start_thread _beginthreadex failed errno=%d",
                 err);
        return 1;
    }
    // id is optional, but handle is always written through.
    if (id)
        *id = tid;
    if (SemaphoreLogMask & GS_LOG_FLOW_MASK)
        slog(sLogCtrl, GS_LOG_FLOW, thisFileName, __LINE__,
             "GLBSEM: gs_start_thread created thread threadHandle=0x%p threadId=0x%08x", handle->address(), tid);
    return 0;
}

int gs_wait_thread(const GS_THREAD& handle, uint32_t id, uint32_t timeoutMs)
{
    if (handle.is_null()) {
        if (SemaphoreLogMask & GS_LOG_ERR_MASK) {
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: Wait Thread threadHandle=0x%p, rc=0x%04x, GLE=0x%04x",
                 handle.address(), 0xFFFFFFFFu, EINVAL);
            gs_log_os_error(EINVAL);
        }
        return 1;
    }
    // A failed wait is treated as a time-out: it returns 2 and is logged only under the FLOW bit.
    if (handle.wait(timeoutMs) == 0)
        return 0;
    if (SemaphoreLogMask & GS_LOG_FLOW_MASK)
        slog(sLogCtrl, GS_LOG_FLOW, thisFileName, __LINE__,
             "GLBSEM: Timeout=%d ms in Wait Thread threadHandle=0x%p, threadId=0x%08x", static_cast<int>(timeoutMs),
             handle.address(), id);
    return 2;
}

int gs_close_thread(GS_THREAD* handle)
{
    if (handle == nullptr || handle->is_null()) {
        if (SemaphoreLogMask & GS_LOG_ERR_MASK)
            slog(sLogCtrl, GS_LOG_ERR, thisFileName, __LINE__, "GLBSEM error: Close Thread invalid threadHandle=0x%p.",
                 handle ? handle->address() : nullptr);
        return 1;
    }
    handle->close();
    return 0;
}

void gs_set_thread_name(uint32_t id, const char* name)
{
    // The platform names only the calling thread; every caller names itself.
    if (name != nullptr && id == os::current_thread_id())
        os::set_current_thread_name(name);
}

// ---------------------------------------------------------------- assertions
static void default_assert_handler(const char*, const char*, int)
{
#ifndef NDEBUG
    // Release builds return from here, so GS_ASSERT yields false and its caller takes its error
    // path.
    std::abort();
#endif
}

// Atomic, so replacing the handler does not race with assertions failing on other threads.
static std::atomic<gs_assert_handler> g_assert_handler{default_assert_handler};

gs_assert_handler gs_set_assert_handler(gs_assert_handler handler)
{
    // Passing null restores the default handler, and the previous handler is returned.
    return g_assert_handler.exchange(handler ? handler : default_assert_handler);
}

void gs_assert_failed(const char* expr, const char* srcFile, int line)
{
    // The failure is logged before the handler runs, so an abort still leaves a record.
    slog(sLogCtrl, SLOGALWAYS, srcFile, line, "Assertion failed: '%s', file %s, line %d", expr, srcFile, line);
    g_assert_handler.load()(expr, srcFile, line);
}
