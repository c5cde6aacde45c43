// The gs_ layer: process-local recursive locks, events and threads over the
// platform layer. Every platform failure is logged; lock and wait operations
// report to the software event trace.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "platform/thread_annotations.h"

constexpr uint32_t GS_INFINITE = os::INFINITE_WAIT;

// Semaphore log-mask word and its bits.
constexpr uint32_t GS_LOG_FLOW_MASK = 0x1;
constexpr uint32_t GS_LOG_ERR_MASK = 0x2;
constexpr uint32_t GS_LOG_NERR_MASK = 0x4;
extern uint32_t SemaphoreLogMask;  // initially 0x6
extern const char* const GS_LOG_FLOW;
extern const char* const GS_LOG_ERR;
extern const char* const GS_LOG_NERR;

// OS lock record; a lock capability for the compiler's lock checks.
struct CAPABILITY("mutex") GS_MUTEX {
    uint32_t owner = 0;  // id of the holding thread, 0 when free
    int32_t depth = 0;   // times the owner has taken it
    os::RecursiveLock lock;
};

int gs_mutex_create(GS_MUTEX* m, const char* srcFile, int line);
// Waits without limit (the time-out is ignored) and returns 0.
int gs_mutex_lock(GS_MUTEX* m, uint32_t timeoutMs, const char* srcFile, int line) ACQUIRE(m);
int gs_mutex_unlock(GS_MUTEX* m, const char* srcFile, int line) RELEASE(m);
int gs_mutex_destroy(GS_MUTEX* m);

// Event handles: null when creation failed.
typedef os::Event* GS_EVENT;

GS_EVENT gs_get_event_sem_ex(bool manualReset, const char* srcFile, int line);
// 0 signalled, 2 time-out, 1 failure.
int gs_wait_event_sem(GS_EVENT ev, uint32_t timeoutMs, const char* srcFile, int line);
// Clears flags[0..count) and sets the flag of the signalled handle. 0, 2, 1 as above.
int gs_wait_multiple_event_sem(int count, const GS_EVENT* handles, uint8_t* flags, uint32_t timeoutMs,
                               const char* srcFile, int line);
int gs_set_event_sem(GS_EVENT ev);
int gs_free_event_sem(GS_EVENT ev);
void gs_log_os_error(int err);

// Threads.
typedef os::ThreadHandle GS_THREAD;
typedef unsigned (*gs_thread_proc)(void* arg);
int gs_start_thread(gs_thread_proc proc, void* arg, GS_THREAD* handle, uint32_t* id);
int gs_wait_thread(const GS_THREAD& handle, uint32_t id, uint32_t timeoutMs);
int gs_close_thread(GS_THREAD* handle);
void gs_set_thread_name(uint32_t id, const char* name);

#define GET_THREAD_ID() os::current_thread_id()

// Assertions: a violated precondition is logged as
// "Assertion failed: '%s', file %s, line %d" under SLOGALWAYS, then the
// assertion handler runs. The default handler aborts in builds without NDEBUG
// and returns in release builds, like the platform's assert.
typedef void (*gs_assert_handler)(const char* expr, const char* srcFile, int line);
gs_assert_handler gs_set_assert_handler(gs_assert_handler handler);  // null: default
void gs_assert_failed(const char* expr, const char* srcFile, int line);

// True when cond holds; otherwise reports text and yields false.
#define GS_ASSERT_TEXT(cond, text) ((cond) ? true : (gs_assert_failed((text), __FILE__, __LINE__), false))
#define GS_ASSERT(cond) GS_ASSERT_TEXT(cond, #cond)
