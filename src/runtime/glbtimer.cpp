// The process-wide timer service: main timer thread, worker pool, timer list.
#include "runtime/glbtimer.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "runtime/mem_chks.h"
#include "runtime/sev.h"
#include "runtime/slog.h"
#include "runtime/stime.h"

static const char* const thisFileName = __FILE__;

#define TIMER_FLOW(...) SLOG_BIT(SemaphoreLogMask, GS_LOG_FLOW_MASK, GS_LOG_FLOW, __VA_ARGS__)
#define TIMER_ERR(...) SLOG_BIT(SemaphoreLogMask, GS_LOG_ERR_MASK, GS_LOG_ERR, __VA_ARGS__)
#define TIMER_NERR(...) SLOG_BIT(SemaphoreLogMask, GS_LOG_NERR_MASK, GS_LOG_NERR, __VA_ARGS__)

namespace {

// One entry per allowed worker; the entry is its thread's argument.
struct WorkerRec {
    bool running = false;                   // worker lock
    std::atomic<bool> stopRequested{false}; // read by the worker without a lock
    GS_THREAD handle;                       // worker lock
    uint32_t id = 0;                        // worker lock
};

struct TimerService {
    GS_MUTEX initLock;   // serialises gs_timer_init and gs_timer_cleanup
    GS_MUTEX lock;       // the service lock: timer list and records
    // Worker table and count; never taken while holding the service lock.
    GS_MUTEX workerLock ACQUIRED_BEFORE(lock);
    // Made before the threads start and closed only after they ended.
    GS_EVENT timerEvent = nullptr;  // auto-reset; wakes the main thread to end it
    GS_EVENT workerEvent = nullptr; // auto-reset; one signal releases one waiting worker
    GS_THREAD mainHandle GUARDED_BY(initLock);
    uint32_t mainId GUARDED_BY(initLock) = 0;
    std::atomic<bool> initialised{false};
    std::atomic<bool> ending{false};
    // Set while gs_timer_cleanup runs; cleared, under the service lock, once the
    // remaining records are freed.
    std::atomic<bool> cleaning{false};
    std::atomic<int32_t> numWorkers{0};
    uint32_t minWorkers = GS_TIMER_DEFAULT_MIN_WORKERS; // fixed while the threads run
    uint32_t maxWorkers = GS_TIMER_DEFAULT_MAX_WORKERS;
    GS_TIMER* list GUARDED_BY(lock) = nullptr;
    std::unique_ptr<WorkerRec[]> workers; // worker lock; maxWorkers entries
    // A cleanup that timed out left threads behind (init lock); the next
    // gs_timer_init waits for them before it starts afresh.
    bool leftovers GUARDED_BY(initLock) = false;
};

// Made on first use and never destroyed: a static owner may start or stop the
// service from its own constructor or destructor, and threads still running at
// process exit must not find it gone.
TimerService& svc()
{
    alignas(TimerService) static unsigned char storage[sizeof(TimerService)];
    static TimerService* const s = ::new (static_cast<void*>(storage)) TimerService();
    return *s;
}

class SCOPED_CAPABILITY Guard {
public:
    Guard(GS_MUTEX& m, int line) ACQUIRE(m) : m_(m), line_(line)
    {
        gs_mutex_lock(&m_, GS_INFINITE, thisFileName, line_);
    }
    ~Guard() RELEASE() { gs_mutex_unlock(&m_, thisFileName, line_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    GS_MUTEX& m_;
    int line_;
};

// Log forms of thread ids and record handles (the handle as its low 32 bits).
unsigned long tid(uint32_t id)
{
    return static_cast<unsigned long>(id);
}

unsigned tmid(const GS_TIMER* tm)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(tm));
}

GS_TIMER* next_of(const GS_TIMER* tm)
{
    return reinterpret_cast<GS_TIMER*>(tm->link.next);
}

// Unlinks, signals and frees a record. Service lock held.
void free_record_locked(TimerService& s, GS_TIMER* tm) REQUIRES(s.lock)
{
    list_unlink(&s.list, tm);
    if (tm->endEvent != nullptr)
        gs_set_event_sem(tm->endEvent);
    chk_free(tm, thisFileName, __LINE__);
}

// First record from `from` up to the end of the list that is not taken and is
// due. Service lock held.
GS_TIMER* find_due_locked(TimerService& s, GS_TIMER* from, double now) REQUIRES(s.lock)
{
    if (from == nullptr)
        return nullptr;
    GS_TIMER* p = from;
    do {
        if (!p->taken && p->expiry <= now)
            return p;
        p = next_of(p);
    } while (p != s.list);
    return nullptr;
}

// ---------------------------------------------------------------- workers
unsigned worker_thread(void* arg);

// Starts one worker in the first free table entry. 0, or 1 when none is free,
// the service is being cleaned up, or the thread cannot be started.
int start_worker()
{
    TimerService& s = svc();
    Guard g(s.workerLock, __LINE__);
    if (s.cleaning.load() || !s.workers)
        return 1;
    WorkerRec* w = nullptr;
    for (uint32_t i = 0; i < s.maxWorkers && w == nullptr; ++i)
        if (!s.workers[i].running)
            w = &s.workers[i];
    if (w == nullptr)
        return 1;
    w->running = true;
    w->stopRequested.store(false);
    int rc = gs_start_thread(worker_thread, w, &w->handle, &w->id);
    if (rc != 0) {
        w->running = false;
        w->handle = GS_THREAD();
        w->id = 0;
        TIMER_ERR("GLBSEM: start of timer worker thread failed ret=%d", rc);
        return rc;
    }
    s.numWorkers.fetch_add(1);
    TIMER_FLOW("GLBSEM: starting timer worker thread threadId=0x%08lx", tid(w->id));
    return 0;
}

// Asks the first running worker (or every running worker) to stop and waits up
// to timeoutMs for each running worker whose stop is requested. 0 only when
// every awaited worker ended; one that did not keeps its request and leaves at
// its next pass.
int stop_workers(bool all, uint32_t timeoutMs)
{
    TimerService& s = svc();
    Guard g(s.workerLock, __LINE__);
    if (!s.workers)
        return 0;
    for (uint32_t i = 0; i < s.maxWorkers; ++i) {
        WorkerRec& w = s.workers[i];
        if (!w.running)
            continue;
        w.stopRequested.store(true);
        gs_set_event_sem(s.workerEvent);
        if (!all)
            break;
    }
    int result = 0;
    for (uint32_t i = 0; i < s.maxWorkers; ++i) {
        WorkerRec& w = s.workers[i];
        if (!w.running || !w.stopRequested.load())
            continue;
        if (gs_wait_thread(w.handle, w.id, timeoutMs) != 0) {
            result = 1;
            continue;
        }
        const uint32_t id = w.id;
        gs_close_thread(&w.handle);
        w.id = 0;
        w.running = false;
        const int32_t left = s.numWorkers.fetch_sub(1) - 1;
        TIMER_FLOW("GLBSEM: stopped timer worker thread threadId=0x%08lx (%d worker threads left)", tid(id),
                   static_cast<int>(left));
    }
    return result;
}

// Runs a callback; an exception must not end the worker.
void run_callback(GS_TIMER* tm, gs_timer_callback callback, void* arg)
{
    try {
        callback(arg);
    } catch (const std::exception& e) {
        TIMER_ERR("GLBSEM gs_timer_worker_thread error: callback of timer tm=0x%X raised an exception: %s", tmid(tm),
                  e.what());
    } catch (...) {
        TIMER_ERR("GLBSEM gs_timer_worker_thread error: callback of timer tm=0x%X raised an exception", tmid(tm));
    }
}

void worker_body(WorkerRec* self)
{
    TimerService& s = svc();
    const uint32_t myId = GET_THREAD_ID();
    TIMER_FLOW("GLBSEM timer worker thread threadId=0x%08lx started", tid(myId));

    GS_TIMER* last = nullptr; // the timer this worker ran last
    bool ranPrevious = false;
    while (!self->stopRequested.load() && !s.ending.load()) {
        if (!ranPrevious) {
            int rc = gs_wait_event_sem(s.workerEvent, GS_TIMER_TICK_MS, thisFileName, __LINE__);
            if (rc == 2)
                continue;
            if (rc != 0) {
                TIMER_ERR("GLBSEM gs_timer_worker_thread error: gs_wait_event_sem failed ret=%d", rc);
                break;
            }
        }
        ranPrevious = false;
        if (self->stopRequested.load() || s.ending.load())
            break;

        GS_TIMER* tm = nullptr;
        gs_timer_callback callback = nullptr;
        void* arg = nullptr;
        bool terminate = false;
        uint32_t interval = 0;
        {
            Guard g(s.lock, __LINE__);
            const double now = stime_elapsed_ms();
            // Serve due timers in turn: look behind the one run last first.
            if (last != nullptr) {
                if (list_find_node(s.list, last) == 0) {
                    GS_TIMER* after = next_of(last);
                    if (after != s.list)
                        tm = find_due_locked(s, after, now);
                } else {
                    last = nullptr;
                }
            }
            if (tm == nullptr)
                tm = find_due_locked(s, s.list, now);
            if (tm != nullptr) {
                tm->expiry = now + tm->interval;
                tm->taken = true;
                callback = tm->callback;
                arg = tm->arg;
                terminate = tm->terminate;
                interval = tm->interval;
            }
        }
        if (tm == nullptr)
            continue;

        last = tm;
        ranPrevious = true;
        const double before = stime_elapsed_ms();
        if (!terminate)
            run_callback(tm, callback, arg);
        const double after = stime_elapsed_ms();

        Guard g(s.lock, __LINE__);
        tm->taken = false;
        if (tm->type == GS_TIMER_ONESHOT || tm->terminate) {
            gs_timer_remove(tm);
            last = nullptr;
        } else if (after - before >= interval) {
            // A slow callback is next due one interval after it ended, not at once.
            tm->expiry = after + interval;
        }
    }
    TIMER_FLOW("GLBSEM timer worker thread threadId=0x%08lx exiting", tid(myId));
}

unsigned worker_thread(void* arg)
{
    sev_watch_thread(0, "Worker Timer Thread", thisFileName, __LINE__);
    gs_set_thread_name(GET_THREAD_ID(), "TimerWorkerThread");
    try {
        worker_body(static_cast<WorkerRec*>(arg));
    } catch (...) {
        // Nothing leaves a thread's entry point; the worker just ends.
    }
    sev_unwatch_thread();
    return 0;
}

// ---------------------------------------------------------------- main timer thread
void main_body()
{
    TimerService& s = svc();
    const uint32_t myId = GET_THREAD_ID();
    TIMER_FLOW("GLBSEM timer thread threadId=0x%08lx started", tid(myId));

    int shortStreak = 0;   // consecutive ticks with fewer workers than due and busy timers
    int surplusStreak = 0; // consecutive ticks with more
    while (!s.ending.load()) {
        int rc = gs_wait_event_sem(s.timerEvent, GS_TIMER_TICK_MS, thisFileName, __LINE__);
        if (rc == 0)
            break;
        if (rc != 2) {
            TIMER_ERR("GLBSEM gs_timer_thread error: gs_wait_event_sem failed ret=%d", rc);
            break;
        }

        int32_t due = 0;
        int32_t busy = 0;
        {
            Guard g(s.lock, __LINE__);
            const double now = stime_elapsed_ms();
            GS_TIMER* p = s.list;
            if (p != nullptr) {
                do {
                    if (p->expiry <= now) {
                        if (p->taken) {
                            ++busy;
                        } else {
                            ++due;
                            gs_set_event_sem(s.workerEvent);
                            stime_sleep(0);
                        }
                    }
                    p = next_of(p);
                } while (p != s.list && !s.ending.load());
            }
        }

        // The pool is adjusted only while the service runs (not during start-up
        // or cleanup, which manage the workers themselves).
        if (!s.initialised.load())
            continue;
        const int32_t demand = due + busy;
        const int32_t workers = s.numWorkers.load();
        if (workers < demand) {
            ++shortStreak;
            surplusStreak = 0;
        } else if (workers > demand) {
            ++surplusStreak;
            shortStreak = 0;
        } else {
            shortStreak = 0;
            surplusStreak = 0;
        }
        if (shortStreak >= 5 && static_cast<uint32_t>(workers) < s.maxWorkers) {
            if (start_worker() == 0) {
                shortStreak = 0;
                surplusStreak = 0;
            }
        } else if (surplusStreak >= 5 && static_cast<uint32_t>(workers) > s.minWorkers) {
            if (stop_workers(false, GS_TIMER_TICK_MS / 2) == 0) {
                shortStreak = 0;
                surplusStreak = 0;
            }
        }
    }
    // Workers and new timers stop too.
    s.ending.store(true);
    TIMER_FLOW("GLBSEM timer thread threadId=0x%08lx exiting", tid(myId));
}

unsigned main_thread(void*)
{
    sev_watch_thread(0, "Main Timer Thread", thisFileName, __LINE__);
    gs_set_thread_name(GET_THREAD_ID(), "MainTimerThread");
    try {
        main_body();
    } catch (...) {
        svc().ending.store(true);
    }
    sev_unwatch_thread();
    return 0;
}

// ---------------------------------------------------------------- start-up and teardown
// Frees what the threads used once none of them runs any more. Init lock held.
void release_resources(TimerService& s)
{
    if (s.timerEvent != nullptr) {
        gs_free_event_sem(s.timerEvent);
        s.timerEvent = nullptr;
    }
    {
        Guard g(s.workerLock, __LINE__);
        if (s.workerEvent != nullptr) {
            gs_free_event_sem(s.workerEvent);
            s.workerEvent = nullptr;
        }
        s.workers.reset();
        s.numWorkers.store(0);
    }
    gs_mutex_destroy(&s.workerLock);
    gs_mutex_destroy(&s.lock);
}

// Ends the workers and the main thread, each waited for up to timeoutMs, and
// frees the remaining records. Init lock held; the service is marked not
// initialised and cleaning. Returns the main thread's wait result.
int teardown(TimerService& s, uint32_t timeoutMs) REQUIRES(s.initLock)
{
    const bool workersEnded = stop_workers(true, timeoutMs) == 0;
    s.ending.store(true);
    int rc = 0;
    if (!s.mainHandle.is_null()) {
        gs_set_event_sem(s.timerEvent);
        rc = gs_wait_thread(s.mainHandle, s.mainId, timeoutMs);
        if (rc == 0) {
            gs_close_thread(&s.mainHandle);
            s.mainId = 0;
        }
    }
    {
        Guard g(s.lock, __LINE__);
        GS_TIMER* p = s.list;
        for (uint32_t n = list_get_size(s.list); n > 0; --n) {
            GS_TIMER* next = next_of(p);
            if (p->taken) {
                // Only a worker that did not end in time holds one; it removes
                // the record when its callback returns.
                p->terminate = true;
            } else {
                free_record_locked(s, p);
            }
            p = next;
        }
        s.cleaning.store(false);
    }
    if (workersEnded && rc == 0) {
        release_resources(s);
        s.leftovers = false;
    } else {
        s.leftovers = true;
    }
    return rc;
}

// Waits for the threads a timed-out cleanup left behind (they have been told
// to end) and frees what they used. Init lock held.
void finish_leftovers(TimerService& s) REQUIRES(s.initLock)
{
    if (!s.leftovers)
        return;
    s.cleaning.store(true);
    teardown(s, GS_INFINITE);
}

int init_locked(TimerService& s, uint32_t minWorkers, uint32_t maxWorkers) REQUIRES(s.initLock)
{
    if (s.initialised.load())
        return 0;
    finish_leftovers(s);
    stime_init();

    int rc = gs_mutex_create(&s.lock, thisFileName, __LINE__);
    if (rc != 0) {
        TIMER_ERR("GLBSEM gs_timer_init error: create mutex failed ret=%d", rc);
        return rc;
    }
    rc = gs_mutex_create(&s.workerLock, thisFileName, __LINE__);
    if (rc != 0) {
        TIMER_ERR("GLBSEM gs_timer_init error: create worker mutex failed ret=%d", rc);
        gs_mutex_destroy(&s.lock);
        return rc;
    }
    s.timerEvent = gs_get_event_sem_ex(false, thisFileName, __LINE__);
    if (s.timerEvent == nullptr) {
        TIMER_ERR("GLBSEM gs_timer_init error: create timer semaphore failed ret=%d", ENOMEM);
        gs_mutex_destroy(&s.workerLock);
        gs_mutex_destroy(&s.lock);
        return ENOMEM;
    }
    s.workerEvent = gs_get_event_sem_ex(false, thisFileName, __LINE__);
    if (s.workerEvent == nullptr) {
        TIMER_ERR("GLBSEM gs_timer_init error: create worker timer semaphore failed ret=%d", ENOMEM);
        gs_free_event_sem(s.timerEvent);
        s.timerEvent = nullptr;
        gs_mutex_destroy(&s.workerLock);
        gs_mutex_destroy(&s.lock);
        return ENOMEM;
    }

    s.minWorkers = minWorkers != 0 ? minWorkers : GS_TIMER_DEFAULT_MIN_WORKERS;
    s.maxWorkers = maxWorkers != 0 ? maxWorkers : GS_TIMER_DEFAULT_MAX_WORKERS;
    if (s.maxWorkers < s.minWorkers)
        s.maxWorkers = s.minWorkers;
    // The table exists before any thread that may use it.
    {
        Guard g(s.workerLock, __LINE__);
        try {
            s.workers = std::make_unique<WorkerRec[]>(s.maxWorkers);
        } catch (const std::bad_alloc&) {
            s.workers.reset();
        }
        s.numWorkers.store(0);
    }
    if (!s.workers) {
        TIMER_ERR("GLBSEM gs_timer_init error: allocate worker table failed ret=%d", ENOMEM);
        release_resources(s);
        return ENOMEM;
    }
    s.ending.store(false);
    s.cleaning.store(false);

    rc = gs_start_thread(main_thread, nullptr, &s.mainHandle, &s.mainId);
    if (rc != 0) {
        TIMER_ERR("GLBSEM gs_timer_init error: start timer thread failed ret=%d", rc);
        s.mainHandle = GS_THREAD();
        s.mainId = 0;
        release_resources(s);
        return rc;
    }
    TIMER_FLOW("GLBSEM gs_timer_init: starting timer thread threadId=0x%08lx", tid(s.mainId));

    for (uint32_t i = 0; i < s.minWorkers; ++i) {
        rc = start_worker();
        if (rc != 0) {
            s.cleaning.store(true);
            teardown(s, 2 * GS_TIMER_TICK_MS);
            return rc;
        }
    }
    s.initialised.store(true);
    return 0;
}

} // namespace

// ---------------------------------------------------------------- interface
int gs_timer_init(uint32_t minWorkers, uint32_t maxWorkers)
{
    TimerService& s = svc();
    Guard g(s.initLock, __LINE__);
    return init_locked(s, minWorkers, maxWorkers);
}

GS_TIMER* gs_timer_start(uint32_t type, uint32_t intervalMs, gs_timer_callback callback, void* arg)
{
    return gs_timer_start_ex(type, intervalMs, callback, arg, nullptr);
}

GS_TIMER* gs_timer_start_ex(uint32_t type, uint32_t intervalMs, gs_timer_callback callback, void* arg,
                            GS_EVENT endEvent)
{
    return gs_timer_start_first(type, 0, intervalMs, callback, arg, endEvent);
}

GS_TIMER* gs_timer_start_first(uint32_t type, uint32_t firstMs, uint32_t intervalMs, gs_timer_callback callback,
                               void* arg, GS_EVENT endEvent)
{
    TimerService& s = svc();
    // Only a service that never ran starts by itself; one that was cleaned up
    // stays ended. A caller that sees it never ran is no timer callback, so
    // waiting for the init lock cannot block a cleanup.
    if (!s.initialised.load() && !s.ending.load() && !s.cleaning.load()) {
        Guard g(s.initLock, __LINE__);
        if (!s.initialised.load() && !s.ending.load() && !s.cleaning.load() &&
            init_locked(s, GS_TIMER_DEFAULT_MIN_WORKERS, GS_TIMER_DEFAULT_MAX_WORKERS) != 0) {
            TIMER_ERR("GLBSEM gs_timer_start error: timer support failed to initialize");
            return nullptr;
        }
    }
    if (s.ending.load() || s.cleaning.load()) {
        TIMER_NERR("GLBSEM gs_timer_end error: timer thread exited");
        return nullptr;
    }
    if (type != GS_TIMER_ONESHOT && type != GS_TIMER_PERIODIC) {
        TIMER_ERR("GLBSEM gs_timer_start error: invalid type=%u", static_cast<unsigned>(type));
        return nullptr;
    }
    if (intervalMs == 0) {
        TIMER_ERR("GLBSEM gs_timer_start error: invalid interval=%u", static_cast<unsigned>(intervalMs));
        return nullptr;
    }
    if (callback == nullptr) {
        TIMER_ERR("GLBSEM gs_timer_start error: invalid callback_fun=NULL");
        return nullptr;
    }
    auto* tm = static_cast<GS_TIMER*>(chk_calloc(1, sizeof(GS_TIMER), thisFileName, __LINE__));
    if (tm == nullptr) {
        TIMER_ERR("GLBSEM gs_timer_start error: allocate timer struct failed");
        return nullptr;
    }
    tm->interval = intervalMs;
    tm->type = type;
    tm->callback = callback;
    tm->arg = arg;
    tm->endEvent = endEvent;
    {
        Guard g(s.lock, __LINE__);
        // Checked again under the lock: a cleanup frees the list under it.
        if (!s.ending.load() && !s.cleaning.load()) {
            tm->expiry = stime_elapsed_ms() + (firstMs != 0 ? firstMs : intervalMs);
            list_add_first(&s.list, tm);
            TIMER_FLOW("GLBSEM gs_timer_start: thread threadId=0x%08lx started timer tm=0x%X", tid(GET_THREAD_ID()),
                       tmid(tm));
            return tm;
        }
    }
    chk_free(tm, thisFileName, __LINE__);
    TIMER_NERR("GLBSEM gs_timer_end error: timer thread exited");
    return nullptr;
}

int gs_timer_end(GS_TIMER* tm)
{
    TimerService& s = svc();
    // While a cleanup runs the list is still intact, so a timer can still be
    // ended (and its owner told when its record goes).
    Guard g(s.lock, __LINE__);
    if (!s.initialised.load() && !s.cleaning.load()) {
        TIMER_NERR("GLBSEM gs_timer_end error: timer support not initialized");
        return 1;
    }
    if (tm == nullptr) {
        TIMER_ERR("GLBSEM gs_timer_end error: invalid timer_id=NULL");
        return 1;
    }
    return gs_timer_remove(tm);
}

int gs_timer_remove(GS_TIMER* tm)
{
    TimerService& s = svc();
    Guard g(s.lock, __LINE__);
    // Looked up before it is read: a stale handle is never touched.
    if (tm == nullptr || list_find_node(s.list, tm) != 0) {
        TIMER_ERR("GLBSEM gs_timer_remove error: timer_id=%X not found in list", tmid(tm));
        return 1;
    }
    if (tm->taken) {
        tm->terminate = true;
        TIMER_FLOW("GLBSEM gs_timer_remove: thread 0x%08lx stopping timer tm=0x%X (terminate=TRUE)",
                   tid(GET_THREAD_ID()), tmid(tm));
        return 0;
    }
    const unsigned id = tmid(tm);
    free_record_locked(s, tm);
    TIMER_FLOW("GLBSEM gs_timer_remove: thread 0x%08lx stopped timer tm=0x%X", tid(GET_THREAD_ID()), id);
    return 0;
}

int gs_timer_cleanup(uint32_t timeoutMs)
{
    TimerService& s = svc();
    Guard g(s.initLock, __LINE__);
    if (!s.initialised.load())
        return 0;
    {
        // Under the service lock, so that gs_timer_end sees one of the two set.
        Guard lg(s.lock, __LINE__);
        s.cleaning.store(true);
        s.initialised.store(false);
    }
    return teardown(s, timeoutMs);
}

bool gs_timer_threads_left()
{
    TimerService& s = svc();
    Guard g(s.initLock, __LINE__);
    return s.leftovers;
}

void gs_timer_reset_for_tests()
{
    TimerService& s = svc();
    Guard g(s.initLock, __LINE__);
    if (s.initialised.load() || s.cleaning.load() || s.leftovers)
        return;
    s.ending.store(false);
}
