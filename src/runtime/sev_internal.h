// Shared state of the software event trace and its thread watcher. Only the
// trace's own modules include this.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "runtime/sev.h"

namespace sev_internal {

// Record codes.
constexpr int32_t REC_EXIT_FAILURE = 0x40000004;
constexpr int32_t REC_WATCHER_STARTED = 0x0e;
constexpr int32_t REC_THREAD_WATCH = 0x0f;
constexpr int32_t REC_THREAD_UNWATCH = 0x10;
constexpr int32_t REC_MUTEX_WATCH = 0x11;
constexpr int32_t REC_MUTEX_UNWATCH = 0x12;
constexpr int32_t REC_GET_MUTEX = static_cast<int32_t>(0x80000013u);
constexpr int32_t REC_RELEASE_MUTEX = 0x40000014;
constexpr int32_t REC_SERIAL_START = 0x15;
constexpr int32_t REC_SERIAL_END = 0x16;
constexpr int32_t REC_EVENT_WATCH = 0x17;
constexpr int32_t REC_EVENT_UNWATCH = 0x18;
constexpr int32_t REC_WAIT_EVENT_START = static_cast<int32_t>(0x80000019u);
constexpr int32_t REC_WAIT_EVENT_END = 0x4000001a;
constexpr int32_t REC_TERMINATE_ISSUE = 0x1c;
constexpr int32_t REC_TERMINATE_MUTEX_ISSUE = 0x1d;
constexpr int32_t REC_HANG_ISSUE = 0x1e;
constexpr int32_t REC_DEADLOCK_ISSUE = 0x1f;
constexpr int32_t REC_TEXT = 0x20;
constexpr int32_t REC_TRIGGER = 0x22;

// Trace mask bits of the watcher's records.
constexpr uint32_t MASK_THREADS = 0x80000000u;
constexpr uint32_t MASK_LOCKS = 0x40000000u;
constexpr uint32_t MASK_EVENTS = 0x20000000u;

// What the hooks have to do, published after the state they read.
constexpr uint32_t F_TRACE = 0x1;      // records are written
constexpr uint32_t F_WATCHER = 0x2;    // thread watcher running
constexpr uint32_t F_DETECTOR = 0x4;   // deadlock detector
constexpr uint32_t F_PREDICTOR = 0x8;  // lock-order predictor
constexpr uint32_t F_SERIALIZE = 0x10; // serialise traced locking
constexpr uint32_t F_EVENTS = 0x20;    // event table
extern std::atomic<uint32_t> g_features;
extern std::atomic<uint32_t> g_traceMask;
// Set while SEV runs (between a successful sev_init and the stop).
extern std::atomic<bool> g_sevEnabled;

inline bool mask_has(uint32_t bit)
{
    return (g_traceMask.load(std::memory_order_relaxed) & bit) != 0;
}

// Registration token of a thread: marked ended as the thread's last act.
struct Token {
    std::atomic<bool> ended{false};
};

struct ThreadSlot {
    SEV_WATCHED_THREAD info;
    std::shared_ptr<Token> token; // the handle "opened for waiting"; null when free
};

struct LockEntry {
    bool inUse = false;
    const void* lock = nullptr;
    uint32_t creator = 0;
    char file[64] = {};
    int32_t line = 0;
};

struct PairEntry {
    bool inUse = false;
    uint32_t threadId = 0;
    int32_t first = -1; // lock table indexes
    int32_t second = -1;
};

struct EventEntry {
    bool inUse = false;
    const void* event = nullptr;
    uint32_t creator = 0;
    char file[64] = {};
    int32_t line = 0;
};

struct ChainLink {
    int32_t waiter = -1;
    int32_t owner = -1;
    const void* lock = nullptr;
};

struct TraceFile {
    std::string path;
    std::FILE* fp = nullptr;
    bool noFile = false;
    bool closeAfterWrite = false;
    bool flush = false;
    bool closedForGood = false;
    int32_t capacity = 0;
    int32_t stored = 0;
    int32_t oldest = 0;   // file offset of the oldest record
    int32_t writePos = 0; // file offset of the next record
    int32_t flags = 0;
};

struct State {
    os::RecursiveLock sevLock;    // the SEV lock: file, triggers, all tables
    os::RecursiveLock serialLock; // taken before the SEV lock, never inside it
    SEV_SETTINGS set;
    bool initialised = false;
    bool enabled = false;
    SEV_TRIGGER triggers[SEV_MAX_TRIGGERS];
    int32_t triggerCount = 0;

    TraceFile trace;
    bool tracing = false;
    bool paused = false;
    int32_t uniqueNames = 0;
    int32_t clones = 0;

    bool watcherRunning = false;
    bool watcherStop = false;
    os::ThreadHandle watcher;
    uint32_t watcherId = 0;
    std::unique_ptr<os::Event> wake;
    std::unique_ptr<os::Event> started;
    std::vector<ThreadSlot> threads;
    std::vector<ChainLink> chain;
    std::vector<uint8_t> visited;
    std::vector<LockEntry> locks;
    std::vector<PairEntry> pairs;
    std::vector<EventEntry> events;

    bool clockStarted = false;
    uint32_t clockLast = 0;
    uint64_t clockWrap = 0;
    uint64_t clockBase = 0;
};

State& st();

// Holds the SEV lock; knows whether the calling thread holds it.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};
bool holds_sev_lock();

// Part of a source path after the last "/", ":", "\" or "]".
const char* base_name(const char* path);
// Copies src into dst[size], cut to size - 1 characters, NUL-terminated.
void copy_cut(char* dst, size_t size, const char* src);
inline uint32_t id32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Caller holds the SEV lock. A record (with trigger evaluation) when tracing.
int trace_locked(int32_t code, int32_t value, const char* text, const char* srcFile, int line);
int tracef_locked(int32_t code, int32_t value, const char* srcFile, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Caller holds the SEV lock. The trace file: made (with its ring), closed
// after a failed start, paused or resumed.
int create_trace_locked(const std::string& path);
void close_trace_locked();
void pause_locked(bool pause);

// Caller holds the SEV lock. Stops SEV; hands out the watcher thread to end.
int stop_locked(bool remove, os::ThreadHandle& watcher, uint32_t& watcherId);
// Waits for a stopped watcher thread unless that could deadlock, then lets it go.
void finish_watcher(os::ThreadHandle& watcher, uint32_t watcherId);

// Watcher (sevwatch.cpp), caller holds the SEV lock.
int start_watcher_locked();
int report_threads_locked();
int32_t issue_locked(int32_t type, int32_t entryIndex);

} // namespace sev_internal
