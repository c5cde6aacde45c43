// The process-wide timer service: one main timer thread looks at the timer list
// every tick and wakes a pool of worker threads, which run the callbacks of the
// timers that are due. The pool starts with a minimum number of workers, grows
// up to a maximum while due timers keep waiting for a free worker, and shrinks
// back while workers stay idle.
//
// Callbacks run on worker threads, never on the main timer thread and never
// under the service lock; one timer never runs on two workers at once. Every
// refusal is a log line (semaphore log masks) and a null or non-zero result.
#pragma once

#include <cstdint>

#include "runtime/genlists.h"
#include "runtime/glbsem.h"

// Timer types.
constexpr uint32_t GS_TIMER_ONESHOT = 1;
constexpr uint32_t GS_TIMER_PERIODIC = 2;

// The service's tick and its default pool bounds.
constexpr uint32_t GS_TIMER_TICK_MS = 10;
constexpr uint32_t GS_TIMER_DEFAULT_MIN_WORKERS = 4;
constexpr uint32_t GS_TIMER_DEFAULT_MAX_WORKERS = 10;

// Callback of a timer: called with the timer's user argument; the result is ignored.
typedef int (*gs_timer_callback)(void* arg);

// Timer record: allocated zeroed through the checked allocator by
// gs_timer_start, linked into the service's list, freed by gs_timer_remove (or
// by the worker after a one-shot run or a requested terminate) or by
// gs_timer_cleanup. Every field is guarded by the service lock; callers treat
// the record as an opaque handle.
struct GS_TIMER {
    DBL_LNK link;      // circular timer list; new timers at the head
    bool terminate;    // removal requested while the callback runs
    bool taken;        // a worker has claimed it and runs, or is about to run, its callback
    uint32_t interval; // ms, above 0
    double expiry;     // next due time, ms on stime_elapsed_ms's clock
    uint32_t type;     // GS_TIMER_ONESHOT or GS_TIMER_PERIODIC
    gs_timer_callback callback;
    void* arg;
    GS_EVENT endEvent; // signalled when the record is freed; may be null
};

// Starts the service: min workers at once (0 means 4), at most max (0 means 10;
// raised to min when below it). 0, or a failure code after the failure's log
// line. Does nothing and returns 0 when the service already runs; after
// gs_timer_cleanup it starts the service again.
int gs_timer_init(uint32_t minWorkers, uint32_t maxWorkers);

// Starts a timer of the given type whose first run is one interval (ms) from
// now; a periodic timer then runs every interval. Initialises the service with
// (4, 10) when it was never started. Null when refused: the service has ended,
// a type other than 1 or 2, interval 0, no callback, no memory.
GS_TIMER* gs_timer_start(uint32_t type, uint32_t intervalMs, gs_timer_callback callback, void* arg);
// The same with the event to signal when the record is finally freed (may be
// null); it is in the record before any worker can see the record.
GS_TIMER* gs_timer_start_ex(uint32_t type, uint32_t intervalMs, gs_timer_callback callback, void* arg,
                            GS_EVENT endEvent);
// The same with the first run firstMs from now (0: one interval), so that a
// periodic timer can be set out of phase with another of the same interval.
GS_TIMER* gs_timer_start_first(uint32_t type, uint32_t firstMs, uint32_t intervalMs, gs_timer_callback callback,
                               void* arg, GS_EVENT endEvent);

// Ends a timer: 1 when the service is not running or the record is null,
// otherwise gs_timer_remove's result.
int gs_timer_end(GS_TIMER* tm);

// Removes a timer under the service lock. While its callback runs, only marks
// it for removal and returns 0: the worker removes it when the callback
// returns. Otherwise unlinks it, signals its end event and frees it (0); 1 when
// the record is not in the list (it is then not touched).
int gs_timer_remove(GS_TIMER* tm);

// Stops the service: stops every worker and then the main thread, each waited
// for up to timeoutMs (GS_INFINITE waits without limit), and frees every timer
// record still listed, signalling its end event. Returns the wait result of the
// main thread (0 ended, 2 time-out, 1 failure); 0 when the service is not
// running. Afterwards gs_timer_start refuses new timers until gs_timer_init.
// Must not be called from a timer callback.
int gs_timer_cleanup(uint32_t timeoutMs);

// True when the last gs_timer_cleanup left threads running that had not ended
// within its time-out (the next gs_timer_init waits for them).
bool gs_timer_threads_left();

// Test support: after gs_timer_cleanup, return the service to its never-started
// state so that the next gs_timer_start initialises it again. Does nothing
// while the service runs.
void gs_timer_reset_for_tests();
