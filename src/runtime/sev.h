// Software event trace: trace points and the thread watcher's hooks.
// Until a configuration enables the trace, every entry point returns at once;
// callers test sev_trace_enabled() before building a trace record.
#pragma once

#include <atomic>
#include <cstdint>

// Method entry and exit trace codes.
constexpr int32_t SEV_METHOD_ENTRY = static_cast<int32_t>(0x80000002u);
constexpr int32_t SEV_METHOD_EXIT = 0x40000003;

// What a lock hook hands from before the operation to the matching hook after it.
struct SEV_HANDOVER {
    const void* lock = nullptr;  // lock identity: the address of its OS lock record
    int32_t entry = -1;          // watched-thread table index
    int32_t slot = -1;           // held-lock slot of that entry
};

namespace sev_detail {
extern std::atomic<bool> trace_on;    // records are being written
extern std::atomic<bool> watch_on;    // thread watcher / detectors are running
}  // namespace sev_detail

inline bool sev_trace_enabled() { return sev_detail::trace_on.load(std::memory_order_relaxed); }
inline bool sev_watch_enabled() { return sev_detail::watch_on.load(std::memory_order_relaxed); }

// Trace point: one record for the calling thread. 0, or 1 when not written.
int sev_trace(int32_t code, int32_t value, const char* text, const char* srcFile, int line);

// Thread hooks.
int sev_watch_thread(double timeoutMs, const char* name, const char* srcFile, int line);
void sev_unwatch_thread();

// Lock hooks (lock identity = address of the OS lock record).
void sev_mutex_created(const void* lock, const char* srcFile, int line);
void sev_mutex_destroyed(const void* lock);
int sev_mutex_get_start(const void* lock, SEV_HANDOVER* handover, const char* srcFile, int line);
void sev_mutex_got(SEV_HANDOVER* handover);
int sev_mutex_release_start(const void* lock, SEV_HANDOVER* handover);
void sev_mutex_released(SEV_HANDOVER* handover, const char* srcFile, int line);

// Event hooks (a multiple wait passes a null handle and has no end hook).
void sev_event_created(const void* event, const char* srcFile, int line);
void sev_event_closed(const void* event);
void sev_event_wait_start(const void* event, uint32_t timeoutMs, const char* srcFile, int line);
void sev_event_wait_end(const void* event);
