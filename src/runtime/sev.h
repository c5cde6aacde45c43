// Software event trace (SEV): trace points writing fixed-size records to a
// ring-buffer file, configured triggers, and the thread watcher with its
// deadlock detector, lock-order predictor and event watcher.
// Until a configuration enables it, every entry point returns at once; callers
// test sev_trace_enabled() before building a trace record, and the gs_ layer
// tests sev_watch_enabled() before calling a lock or event hook.
#pragma once

#include <atomic>
#include <cstdint>

// Method entry and exit trace codes.
constexpr int32_t SEV_METHOD_ENTRY = static_cast<int32_t>(0x80000002u);
constexpr int32_t SEV_METHOD_EXIT = 0x40000003;

// The configuration file, read from the working directory.
constexpr const char* SEV_CONFIG_FILE = "HoltarSev.cfg";

// Longest trace file path (directory prefix + "TraceFile" value, and the
// names made from it).
constexpr int SEV_MAX_PATH = 500;

// Issue actions.
constexpr int32_t SEV_ACTION_NONE = 1;
constexpr int32_t SEV_ACTION_STOP_WATCH = 2;
constexpr int32_t SEV_ACTION_CRASH = 3;
constexpr int32_t SEV_ACTION_EXIT = 4;

// Issue types.
constexpr int32_t SEV_ISSUE_THREAD_ENDED = 1;       // ended while registered
constexpr int32_t SEV_ISSUE_EVENT_TIMEOUT = 2;      // waited on an event past the limit
constexpr int32_t SEV_ISSUE_DEADLOCK_REQUEST = 3;   // cycle found when a lock was requested
constexpr int32_t SEV_ISSUE_DEADLOCK_PERIODIC = 4;  // cycle found by the watcher's pass
constexpr int32_t SEV_ISSUE_ENDED_HOLDING_LOCK = 5; // ended or unregistered holding a lock
constexpr int32_t SEV_ISSUE_LOCK_ORDER = 6;         // two locks taken in opposite orders
constexpr int32_t SEV_ISSUE_DANGEROUS_WAIT = 7;     // infinite wait holding a lock, or unmatched wait end

// Exit code of the "Exit" action.
constexpr int SEV_EXIT_CODE = 42;

constexpr int SEV_MAX_HELD_LOCKS = 5;

// One watched thread, as the issue resolver sees it.
struct SEV_WATCHED_THREAD {
    double watchTimeoutMs = 0;   // 0 for every thread here: no time-out checks
    bool autoRegistered = false; // entered by the deadlock detector
    bool reportEnd = false;      // raise an issue when it ends still registered
    bool inUse = false;
    uint32_t threadId = 0;
    int32_t line = 0;   // where it was registered
    char file[64] = {}; // base name
    char name[128] = {};
    double timeoutDeadline = 0;
    const void* heldLocks[SEV_MAX_HELD_LOCKS] = {};
    int32_t holdCounts[SEV_MAX_HELD_LOCKS] = {};
    const void* waitingLock = nullptr;
    const void* waitingEvent = nullptr;
    uint32_t eventWaitTimeout = 0; // ms
    double eventDeadline = 0;      // watcher clock, ms
};

// Chooses the action for an issue (type above; entry null when the thread has
// no entry). Runs under the trace's lock: it must not wait for other threads.
typedef int32_t (*SEV_ISSUE_RESOLVER)(int32_t type, const SEV_WATCHED_THREAD* entry);

// The built-in resolver: the configured action for the issue's type (after a
// threads report for a deadlock found at a request), crash for unknown types.
int32_t sev_builtin_issue_resolver(int32_t type, const SEV_WATCHED_THREAD* entry);

// SEV settings, filled by sev_read_config and copied by sev_init.
struct SEV_SETTINGS {
    bool sevEnabled = false;                // SevEnable
    bool traceEnabled = false;              // TraceEnable
    bool tracePaused = false;               // TracePaused
    bool traceMakeUnique = false;           // TraceMakeUnique
    char traceFile[SEV_MAX_PATH + 1] = {};  // directory prefix + TraceFile
    int32_t traceMaxEvents = 0;             // TraceMaxEvents
    int32_t traceMaxClones = 0;             // TraceMaxClones
    bool traceNoFile = false;               // TraceNoFile
    bool traceCloseAfterWrite = false;      // TraceCloseAfterWrite
    bool traceFlush = false;                // TraceFlush
    bool traceRemoveOnStop = false;         // TraceRemoveOnStop (stored only)
    bool threadWatcherEnabled = false;      // ThreadWatcherEnable
    int32_t threadWatcherMaxThreads = 0;    // ThreadWatcherMaxThreads
    int32_t threadWatcherSleepTime = 0;     // ThreadWatcherSleepTime (stored only)
    bool deadlockDetectorEnabled = false;   // DeadlockDetectorEnable
    bool deadlockDetectorSerialize = false; // DeadlockDetectorSerialize
    bool deadlockPredictor = false;         // DeadlockPredictor
    int32_t deadlockPredictorMaxMutex = 0;  // DeadlockPredictorMaxMutex
    int32_t deadlockPredictorMaxPairs = 0;  // DeadlockPredictorMaxPairs
    bool eventNoMutexHold = false;          // DeadlockDetectorEventNoMutexHold
    bool eventWatcherEnabled = false;       // EventWatcherEnable
    int32_t eventWatcherMaxEvents = 0;      // EventWatcherMaxEvents
    int32_t eventWatcherEventTimeout = 0;   // EventWatcherEventTimeout, ms
    int32_t actionThreadTerminated = 0;     // IssueActionThreadTerminated
    int32_t actionThreadTimeout = 0;        // IssueActionThreadTimeout
    int32_t actionDeadlockDetected = 0;     // IssueActionDeadlockDetected
    int32_t actionDangerousMutex = 0;       // IssueActionDangerousMutex
    SEV_ISSUE_RESOLVER issueResolver = nullptr;
};

// Trigger actions.
constexpr uint8_t SEV_TRIGGER_PAUSE = 1;
constexpr uint8_t SEV_TRIGGER_RESUME = 2;
constexpr uint8_t SEV_TRIGGER_STOP = 3;
constexpr uint8_t SEV_TRIGGER_CRASH = 4;
constexpr uint8_t SEV_TRIGGER_NONE = 5;
constexpr int SEV_MAX_TRIGGERS = 20;

struct SEV_TRIGGER {
    uint8_t action = 0;
    uint8_t clone = 0;    // non-zero: copy the trace file aside when it fires
    int32_t code = 0;     // 0 or below matches every code
    int32_t maxValue = 0; // when above 0, the value must not exceed it
    int32_t minValue = 0; // when above 0, the value must be at least this
    int32_t line = 0;     // when above 0, must equal the record's line
    char file[64] = {};   // when not empty, must equal the record's file base name
};

// What a lock hook hands from before the operation to the matching hook after it.
struct SEV_HANDOVER {
    const void* lock = nullptr; // lock identity: the address of its OS lock record
    int32_t entry = -1;         // watched-thread table index
    int32_t slot = -1;          // held-lock slot of that entry
};

namespace sev_detail {
extern std::atomic<bool> trace_on; // records are being written
extern std::atomic<bool> watch_on; // lock and event hooks have work to do
} // namespace sev_detail

inline bool sev_trace_enabled()
{
    return sev_detail::trace_on.load(std::memory_order_relaxed);
}
inline bool sev_watch_enabled()
{
    return sev_detail::watch_on.load(std::memory_order_relaxed);
}

// Configuration and control.
// Reads the configuration file; prefix is put before the "TraceFile" value.
// 0, or 1 when the file cannot be opened or its last line fails (settings zeroed).
int sev_read_config(const char* path, const char* dirPrefix, SEV_SETTINGS* settings);
// Starts SEV once per process. 0, or 1 when the trace file or the watcher cannot start.
int sev_init(const SEV_SETTINGS* settings);
// Ends the watcher and the trace (remove: delete the trace file). 0, or 1 when SEV is not enabled.
int sev_stop(bool remove);
// True while SEV is initialised and not stopped (the log channel announces it).
bool sev_enabled();
// Threads report as text records. 0, or 1 when the watcher is disabled.
int sev_report_threads();
// Threads report, then sev_stop. 1 when SEV was not initialised.
int sev_report_and_stop(bool remove);
void sev_pause_trace(bool pause);
// Copies the trace file aside as "<path>_NN" and empties the trace. 0 or 1.
int sev_clone_trace();
// Asks the issue resolver for the action for an issue of the entry and applies it.
int32_t sev_issue(int32_t type, int32_t entryIndex);

// Trace point: one record for the calling thread. 0, or 1 when not written.
int sev_trace(int32_t code, int32_t value, const char* text, const char* srcFile, int line);

// Thread hooks.
int sev_watch_thread(double timeoutMs, const char* name, const char* srcFile, int line);
void sev_unwatch_thread();

// Lock hooks (lock identity = address of the OS lock record). A start hook's
// result 1 means the matching after-hook is not called.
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

// Test support: the trace mask, the configured triggers, and a copy of the
// watched-thread entry of a thread (false when it has none).
uint32_t sev_trace_mask();
int sev_trigger_count();
bool sev_get_trigger(int index, SEV_TRIGGER* out);
bool sev_get_watched_thread(uint32_t threadId, SEV_WATCHED_THREAD* out);
