// Software event trace entry points. The trace and the thread watcher are not
// enabled in this build of the runtime: every hook returns at once.
#include "runtime/sev.h"

namespace sev_detail {
std::atomic<bool> trace_on{false};
std::atomic<bool> watch_on{false};
}  // namespace sev_detail

int sev_trace(int32_t, int32_t, const char*, const char*, int) { return 1; }
int sev_watch_thread(double, const char*, const char*, int) { return 0; }
void sev_unwatch_thread() {}
void sev_mutex_created(const void*, const char*, int) {}
void sev_mutex_destroyed(const void*) {}
int sev_mutex_get_start(const void*, SEV_HANDOVER*, const char*, int) { return 1; }
void sev_mutex_got(SEV_HANDOVER*) {}
int sev_mutex_release_start(const void*, SEV_HANDOVER*) { return 1; }
void sev_mutex_released(SEV_HANDOVER*, const char*, int) {}
void sev_event_created(const void*, const char*, int) {}
void sev_event_closed(const void*) {}
void sev_event_wait_start(const void*, uint32_t, const char*, int) {}
void sev_event_wait_end(const void*) {}
