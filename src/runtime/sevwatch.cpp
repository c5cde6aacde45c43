// Thread watcher of the software event trace: the watched-thread table fed by
// the thread, lock and event hooks, the deadlock detector (wait-for cycles at
// each lock request and in the watcher's periodic pass), the lock-order
// predictor, the event watcher, and issues with their actions.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/sev.h"
#include "runtime/sev_internal.h"

namespace sev_internal {
namespace {

// Source file named in the records the watcher writes for itself rather than for a caller.
const char* const thisFileName = __FILE__;

// Stored as the lock of a wait-for chain cut off at the table's size.
const void* const CHAIN_CUT = reinterpret_cast<const void*>(static_cast<uintptr_t>(0xDEADBEADu));

// Longest wait on the wake event between two passes of the watcher.
constexpr uint32_t WATCHER_PAUSE_MS = 100;

// ---------------------------------------------------------------- registration tokens
// A thread's registration token is marked ended by a thread-local destructor,
// the thread's last act; the watcher finds ended threads by it.
thread_local bool tl_tokenGone = false;

// One per thread, as a thread-local in thread_token; its destructor runs as the thread ends, marks
// the token with a release store matched by the watcher's acquire load, and sets tl_tokenGone so
// no later call in that thread builds a new holder.
struct TokenHolder {
    std::shared_ptr<Token> token;
    TokenHolder() = default;
    TokenHolder(const TokenHolder&) = delete;
    TokenHolder& operator=(const TokenHolder&) = delete;
    ~TokenHolder()
    {
        if (token)
            token->ended.store(true, std::memory_order_release);
        tl_tokenGone = true;
    }
};

// The calling thread's token; made on first use when create is set. Null when
// none could be made or the thread is already ending.
const std::shared_ptr<Token>* thread_token(bool create)
{
    // Once the holder is destroyed, calls made from other thread-local destructors get null
    // instead of touching it.
    if (tl_tokenGone)
        return nullptr;
    thread_local TokenHolder holder;
    if (!holder.token && create) {
        // make_shared may throw; the failure becomes null, so a hook does not throw into its
        // caller and registration simply fails.
        try {
            holder.token = std::make_shared<Token>();
        } catch (...) {
            return nullptr;
        }
    }
    return holder.token ? &holder.token : nullptr;
}

// Index this thread was last found at; find_self_locked checks it against the token before use,
// since a cleared slot may be given to another thread.
thread_local int32_t tl_entryHint = -1;

// ---------------------------------------------------------------- serialised locking
// Locks for which this thread holds one nesting of the serialising lock.
constexpr int SERIAL_MAX = 64;
// Stack of the locks taken under the serialising lock; that lock is recursive, and each entry
// stands for one nesting of it.
thread_local const void* tl_serial[SERIAL_MAX];
thread_local int tl_serialCount = 0;

bool serial_holds(const void* lock)
{
    for (int i = tl_serialCount - 1; i >= 0; --i)
        if (tl_serial[i] == lock)
            return true;
    return false;
}

// Returns false, taking nothing, when the stack is full or the SEV lock is already held; the
// request then goes on unserialised and leave_serial later finds no entry for it. Only the
// outermost nesting writes the start record.
bool enter_serial(const void* lock, const char* srcFile, int line)
{
    // The serialising lock is always taken before the SEV lock, never inside it.
    if (tl_serialCount >= SERIAL_MAX || holds_sev_lock())
        return false;
    st().serialLock.lock();
    tl_serial[tl_serialCount++] = lock;
    if (tl_serialCount == 1 && mask_has(MASK_LOCKS)) {
        Guard g;
        trace_locked(REC_SERIAL_START, 0, nullptr, srcFile, line);
    }
    return true;
}

void leave_serial(const void* lock, const char* srcFile, int line)
{
    // Removes the most recent entry for the lock and shifts later ones down, then unlocks one
    // nesting; with [A, B], leaving A gives [B] and count 1. A lock with no entry unlocks nothing.
    for (int i = tl_serialCount - 1; i >= 0; --i) {
        if (tl_serial[i] != lock)
            continue;
        for (int j = i; j + 1 < tl_serialCount; ++j)
            tl_serial[j] = tl_serial[j + 1];
        --tl_serialCount;
        if (tl_serialCount == 0 && mask_has(MASK_LOCKS)) {
            Guard g;
            trace_locked(REC_SERIAL_END, 0, nullptr, srcFile, line);
        }
        st().serialLock.unlock();
        return;
    }
}

// ---------------------------------------------------------------- table helpers (SEV lock held)
double now_locked()
{
    // Milliseconds since the first call, with wraps of the 32-bit tick added in: base 4294967000
    // and a later tick of 200 after one wrap give 4294967296 + 200 - 4294967000 = 496. A wrap is
    // seen only if calls come at least once per wrap period; the watcher calls this every pass.
    State& s = st();
    const uint32_t tick = os::tick_ms();
    if (!s.clockStarted) {
        s.clockStarted = true;
        s.clockLast = tick;
        s.clockWrap = 0;
        s.clockBase = tick;
    }
    if (tick < s.clockLast)
        s.clockWrap += 0x100000000ull;
    s.clockLast = tick;
    return static_cast<double>(s.clockWrap + tick - s.clockBase);
}

int32_t find_self_locked()
{
    // Looks up by the thread's token, not its id, and never creates one, so a thread that never
    // registered finds nothing.
    const std::shared_ptr<Token>* token = thread_token(false);
    if (token == nullptr)
        return -1;
    State& s = st();
    const int32_t n = static_cast<int32_t>(s.threads.size());
    if (tl_entryHint >= 0 && tl_entryHint < n && s.threads[tl_entryHint].info.inUse &&
        s.threads[tl_entryHint].token == *token)
        return tl_entryHint;
    for (int32_t i = 0; i < n; ++i)
        if (s.threads[i].info.inUse && s.threads[i].token == *token) {
            tl_entryHint = i;
            return i;
        }
    return -1;
}

void clear_entry_locked(int32_t idx)
{
    // Resetting the slot also drops its share of the token.
    st().threads[idx] = ThreadSlot{};
}

int32_t held_slot(const SEV_WATCHED_THREAD& e, const void* lock)
{
    // Only slots with a positive count hold a lock; a zero-count slot's pointer is ignored.
    for (int i = 0; i < SEV_MAX_HELD_LOCKS; ++i)
        if (e.holdCounts[i] > 0 && e.heldLocks[i] == lock)
            return i;
    return -1;
}

bool holds_any(const SEV_WATCHED_THREAD& e)
{
    for (int i = 0; i < SEV_MAX_HELD_LOCKS; ++i)
        if (e.holdCounts[i] > 0)
            return true;
    return false;
}

// The entry holding the lock, other than except; -1 when none.
int32_t owner_locked(const void* lock, int32_t except)
{
    // First entry found in table order; except keeps the requester from matching itself.
    State& s = st();
    for (int32_t i = 0; i < static_cast<int32_t>(s.threads.size()); ++i)
        if (i != except && s.threads[i].info.inUse && held_slot(s.threads[i].info, lock) >= 0)
            return i;
    return -1;
}

// Registers the calling thread; its entry index, or -1.
int32_t register_locked(double timeoutMs, const char* name, const char* srcFile, int line, bool autoRegistered)
{
    // Registering twice returns the existing entry. A new entry takes the first free slot; only
    // explicit registration sets reportEnd, so an automatically registered thread that ends raises
    // no thread-ended issue, though it still raises one per lock it held. The deadline is twice
    // the timeout from now: 500 ms gives now + 1000, and 0 gives now.
    State& s = st();
    const std::shared_ptr<Token>* token = thread_token(true);
    if (token == nullptr)
        return -1;
    int32_t idx = find_self_locked();
    if (idx >= 0)
        return idx;
    const uint32_t tid = os::current_thread_id();
    for (int32_t i = 0; i < static_cast<int32_t>(s.threads.size()); ++i) {
        if (s.threads[i].info.inUse)
            continue;
        ThreadSlot& slot = s.threads[i];
        slot = ThreadSlot{};
        SEV_WATCHED_THREAD& e = slot.info;
        slot.token = *token;
        e.inUse = true;
        e.autoRegistered = autoRegistered;
        e.reportEnd = !autoRegistered;
        e.watchTimeoutMs = timeoutMs;
        e.threadId = tid;
        e.line = line;
        copy_cut(e.file, sizeof e.file, base_name(srcFile));
        if (name == nullptr || name[0] == '\0')
            std::snprintf(e.name, sizeof e.name, "Unnamed 0x%08x", tid);
        else
            copy_cut(e.name, sizeof e.name, name);
        e.timeoutDeadline = now_locked() + 2 * timeoutMs;
        tl_entryHint = i;
        if (mask_has(MASK_THREADS))
            trace_locked(REC_THREAD_WATCH, static_cast<int32_t>(tid), e.name, srcFile, line);
        return i;
    }
    // Every slot is in use: a failure record and -1.
    trace_locked(REC_EXIT_FAILURE, 0, "Could not add thread to watch", srcFile, line);
    return -1;
}

// ---------------------------------------------------------------- deadlock detection
// Whether thread a requesting lock closes a wait-for cycle; a cycle is written
// to the trace and left in the chain.
bool cycle_check_locked(int32_t a, const void* lock, const char* srcFile, int line)
{
    // Walks from the lock's owner along waits: at each thread x it takes the lock x waits for; if
    // the requester holds it, the cycle closes, otherwise it moves to that lock's owner. Example:
    // a requests L1 owned by T1, and T1 waits for L2 owned by a, giving chain[0] = {T1, a, L2} and
    // true.
    State& s = st();
    const SEV_WATCHED_THREAD& requester = s.threads[a].info;
    // A lock the requester already holds is not treated as a wait.
    if (held_slot(requester, lock) >= 0)
        return false;
    const int32_t o = owner_locked(lock, a);
    if (o < 0)
        return false;
    std::fill(s.visited.begin(), s.visited.end(), 0);
    const int32_t n = static_cast<int32_t>(s.threads.size());
    int32_t length = 0;
    int32_t x = o;
    for (int32_t d = 0;; ++d) {
        // The chain has room for n links; at step n - 1 the walk ends with a CHAIN_CUT link and
        // the request is reported as a cycle.
        if (d >= n - 1) {
            s.chain[d] = ChainLink{x, -1, CHAIN_CUT};
            length = d + 1;
            break;
        }
        // A thread seen before means a loop that misses the requester, so no cycle is reported for
        // this request.
        if (s.visited[x])
            return false;
        s.visited[x] = 1;
        const void* w = s.threads[x].info.waitingLock;
        if (w == nullptr)
            return false;
        if (held_slot(requester, w) >= 0) {
            s.chain[d] = ChainLink{x, a, w};
            length = d + 1;
            break;
        }
        const int32_t y = owner_locked(w, -1);
        // The walk stops without a cycle when the lock has no owner, x waits for a lock it owns
        // itself, or the owner is not waiting.
        if (y < 0 || y == x || s.threads[y].info.waitingLock == nullptr)
            return false;
        s.chain[d] = ChainLink{x, y, w};
        x = y;
    }

    // An index of -1, as in a CHAIN_CUT link, prints as thread 0.
    auto tid = [&s](int32_t i) { return i >= 0 ? s.threads[i].info.threadId : 0u; };
    trace_locked(REC_DEADLOCK_ISSUE, static_cast<int32_t>(tid(o)), "DEADLOCK", srcFile, line);
    tracef_locked(REC_TEXT, 0, srcFile, line, "Thread 0x%08x wants Mutex 0x%08x which Thread 0x%08x owns", tid(a),
                  id32(lock), tid(o));
    for (int32_t i = 0; i < length; ++i) {
        const ChainLink& c = s.chain[i];
        tracef_locked(REC_TEXT, i + 1, srcFile, line,
                      "Thread 0x%08x is waiting on Mutex 0x%08x which Thread 0x%08x owns", tid(c.waiter), id32(c.lock),
                      tid(c.owner));
    }
    return true;
}

int32_t lock_index_locked(const void* lock)
{
    State& s = st();
    for (int32_t i = 0; i < static_cast<int32_t>(s.locks.size()); ++i)
        if (s.locks[i].inUse && s.locks[i].lock == lock)
            return i;
    return -1;
}

// Checks the pairs (held, requested) of thread idx against the orders seen so far.
void predict_locked(int32_t idx, const void* lock, const char* srcFile, int line)
{
    // For each other lock the thread holds that is in the lock table, the order (held, requested)
    // is stored, and the reverse order, stored earlier by any thread, raises a lock-order issue.
    // Example: one thread took A then B, storing (A, B); a thread now holding B and asking for A
    // finds (A, B) and is warned.
    State& s = st();
    const int32_t req = lock_index_locked(lock);
    if (req < 0)
        return;
    for (int slot = 0; slot < SEV_MAX_HELD_LOCKS; ++slot) {
        // Read again on each slot, since a lock-order issue may have cleared the entry.
        const SEV_WATCHED_THREAD& e = s.threads[idx].info;
        if (!e.inUse)
            return;
        if (e.holdCounts[slot] <= 0 || e.heldLocks[slot] == lock)
            continue;
        const int32_t held = lock_index_locked(e.heldLocks[slot]);
        if (held < 0)
            continue;
        bool known = false;
        int32_t freePair = -1;
        // One scan finds both whether this order is stored and the first free pair.
        for (int32_t p = 0; p < static_cast<int32_t>(s.pairs.size()); ++p) {
            const PairEntry& pe = s.pairs[p];
            if (!pe.inUse) {
                if (freePair < 0)
                    freePair = p;
                continue;
            }
            if (pe.first == held && pe.second == req)
                known = true;
        }
        for (const PairEntry& pe : s.pairs) {
            if (!pe.inUse || pe.first != req || pe.second != held)
                continue;
            trace_locked(REC_TEXT, 0, "*** Dangerous Mutex Pattern ***", srcFile, line);
            tracef_locked(REC_TEXT, 0, srcFile, line, "  1. Thread 0x%08x gets Mutex 0x%08x then 0x%08x", pe.threadId,
                          id32(s.locks[req].lock), id32(s.locks[held].lock));
            tracef_locked(REC_TEXT, 0, srcFile, line, "  2. Thread 0x%08x gets Mutex 0x%08x then 0x%08x", e.threadId,
                          id32(s.locks[held].lock), id32(lock));
            issue_locked(SEV_ISSUE_LOCK_ORDER, idx);
            break;
        }
        if (!s.threads[idx].info.inUse)
            return;
        // With the pair table full, new orders go unstored while those already stored are still
        // checked.
        if (!known && freePair >= 0)
            s.pairs[freePair] = PairEntry{true, s.threads[idx].info.threadId, held, req};
    }
}

// Steps of a lock request with the SEV lock held; true when the after-hook is to run.
bool get_start_locked(const void* lock, SEV_HANDOVER* handover, const char* srcFile, int line)
{
    // A thread not yet known is registered automatically with a zero timeout. A thread already
    // waiting for a lock raises a deadlock issue at once. The predictor runs before the cycle
    // check, and after either an issue may have cleared the entry, hence the inUse checks. The
    // handover carries the entry with slot -1; sev_mutex_got fills the slot.
    State& s = st();
    if (!s.watcherRunning)
        return false;
    int32_t idx = find_self_locked();
    if (idx < 0) {
        char name[128];
        std::snprintf(name, sizeof name, "Thread 0x%08x", os::current_thread_id());
        idx = register_locked(0, name, srcFile, line, true);
        if (idx < 0)
            return false;
    }
    SEV_WATCHED_THREAD& e = s.threads[idx].info;
    if (e.waitingLock != nullptr) {
        issue_locked(SEV_ISSUE_DEADLOCK_REQUEST, idx);
        return false;
    }
    if (g_features.load(std::memory_order_relaxed) & F_PREDICTOR) {
        predict_locked(idx, lock, srcFile, line);
        if (!e.inUse)
            return false;
    }
    if (cycle_check_locked(idx, lock, srcFile, line)) {
        issue_locked(SEV_ISSUE_DEADLOCK_REQUEST, idx);
        return false;
    }
    if (!e.inUse)
        return false;
    // Cleared again by sev_mutex_got once the lock is taken.
    e.waitingLock = lock;
    if (handover != nullptr)
        *handover = SEV_HANDOVER{lock, idx, -1};
    if (mask_has(MASK_LOCKS))
        trace_locked(REC_GET_MUTEX, static_cast<int32_t>(id32(lock)), e.name, srcFile, line);
    return true;
}

// ---------------------------------------------------------------- the watcher thread
void watcher_pass_locked()
{
    // One pass under the SEV lock: ended threads first, then event waits past their deadline, then
    // wait-for cycles.
    State& s = st();
    const double now = now_locked();
    const int32_t n = static_cast<int32_t>(s.threads.size());

    // Threads that ended while registered.
    for (int32_t i = 0; i < n; ++i) {
        ThreadSlot& slot = s.threads[i];
        // A thread whose token is marked ended left without unregistering.
        if (!slot.info.inUse || !slot.token || !slot.token->ended.load(std::memory_order_acquire))
            continue;
        // One issue per lock still held; the loop stops if an issue cleared the entry.
        for (int k = 0; k < SEV_MAX_HELD_LOCKS && slot.info.inUse; ++k) {
            if (slot.info.holdCounts[k] <= 0)
                continue;
            trace_locked(REC_TERMINATE_MUTEX_ISSUE, static_cast<int32_t>(id32(slot.info.heldLocks[k])), slot.info.name,
                         thisFileName, __LINE__);
            issue_locked(SEV_ISSUE_ENDED_HOLDING_LOCK, i);
        }
        if (slot.info.inUse && slot.info.reportEnd) {
            trace_locked(REC_TERMINATE_ISSUE, static_cast<int32_t>(slot.info.threadId), slot.info.name, thisFileName,
                         __LINE__);
            issue_locked(SEV_ISSUE_THREAD_ENDED, i);
        }
        // Cleared whatever the issues decided, so the slot can be reused.
        clear_entry_locked(i);
    }

    // Event waits past the limit; the deadline stays, so this repeats while the wait lasts.
    if (s.set.eventWatcherEventTimeout > 0)
        for (int32_t i = 0; i < n; ++i) {
            const SEV_WATCHED_THREAD& e = s.threads[i].info;
            if (!e.inUse || e.waitingEvent == nullptr || now <= e.eventDeadline)
                continue;
            trace_locked(REC_HANG_ISSUE, static_cast<int32_t>(e.threadId), e.name, thisFileName, __LINE__);
            issue_locked(SEV_ISSUE_EVENT_TIMEOUT, i);
        }

    // Wait-for cycles among the threads waiting for locks.
    int32_t last = -1;
    for (int32_t i = 0; i < n; ++i) {
        SEV_WATCHED_THREAD& e = s.threads[i].info;
        if (!e.inUse || e.waitingLock == nullptr)
            continue;
        const void* w = e.waitingLock;
        // The entry's own wait is taken off while it is checked as the requester, and put back
        // after.
        e.waitingLock = nullptr;
        const bool cycle = cycle_check_locked(i, w, thisFileName, __LINE__);
        e.waitingLock = w;
        if (cycle)
            last = i;
    }
    // Every cycle found was already traced by its check; one report and one issue follow, naming
    // the highest-index thread that closed a cycle.
    if (last >= 0) {
        trace_locked(REC_TEXT, 0, "***** DEADLOCK DETECTED BY THREAD WATCHER ****", thisFileName, __LINE__);
        report_threads_locked();
        issue_locked(SEV_ISSUE_DEADLOCK_PERIODIC, last);
    }
}

unsigned watcher_main(void*)
{
    // Sets started before its first pass, so start_watcher_locked, which waits for it while
    // holding the SEV lock, can return; each pass and the stop check run under the SEV lock, and
    // the pause runs outside it so hooks are not held up.
    State& s = st();
    s.started->set();
    for (;;) {
        {
            Guard g;
            if (s.watcherStop)
                break;
            // An exception from a pass does not end the thread; the next pass runs as usual.
            try {
                watcher_pass_locked();
            } catch (...) {
                // A pass that failed is retried on the next one.
            }
        }
        s.wake->wait(WATCHER_PAUSE_MS);
    }
    return 0;
}

size_t table_size(int32_t configured, size_t fallback)
{
    // A non-positive setting takes the fallback: with 10 threads and no predictor limits that is
    // 50 locks and 100 pairs; with no thread limit the thread table is empty.
    return configured > 0 ? static_cast<size_t>(configured) : fallback;
}

} // namespace

int start_watcher_locked()
{
    // Sizes every table from the settings, emptying them all again if any allocation throws; the
    // chain keeps at least one link even for an empty thread table.
    State& s = st();
    if (s.watcherRunning)
        return 0;
    const size_t n = table_size(s.set.threadWatcherMaxThreads, 0);
    try {
        s.threads.assign(n, ThreadSlot{});
        s.chain.assign(std::max<size_t>(n, 1), ChainLink{});
        s.visited.assign(n, 0);
        if (s.set.deadlockPredictor) {
            const size_t locks = table_size(s.set.deadlockPredictorMaxMutex, 5 * n);
            s.locks.assign(locks, LockEntry{});
            s.pairs.assign(table_size(s.set.deadlockPredictorMaxPairs, 2 * locks), PairEntry{});
        }
        if (s.set.eventWatcherEnabled)
            s.events.assign(table_size(s.set.eventWatcherMaxEvents, n), EventEntry{});
        if (!s.wake)
            s.wake = std::make_unique<os::Event>(true);
        if (!s.started)
            s.started = std::make_unique<os::Event>(true);
    } catch (...) {
        s.threads.clear();
        s.chain.clear();
        s.visited.clear();
        s.locks.clear();
        s.pairs.clear();
        s.events.clear();
        return 1;
    }
    s.watcherStop = false;
    os::ThreadHandle handle;
    uint32_t id = 0;
    if (!os::ThreadHandle::start(watcher_main, nullptr, handle, id))
        return 1;
    // The watcher sets started before taking the SEV lock, so waiting here with the lock held
    // cannot deadlock; its first pass then waits for this caller to let the lock go.
    s.started->wait(os::INFINITE_WAIT);
    s.watcher = handle;
    s.watcherId = id;
    s.watcherRunning = true;
    // Starts the clock, so deadlines are measured from the watcher's start.
    now_locked();
    return 0;
}

int report_threads_locked()
{
    // Writes one line per watched thread, with the locks it holds and their counts and what it
    // waits for; returns 1 without writing when the watcher is not running.
    State& s = st();
    if (!s.watcherRunning)
        return 1;
    const bool wasPaused = s.paused;
    // Paused is cleared for the report and restored after it, so a paused trace still receives it.
    s.paused = false;
    int inUse = 0;
    for (const ThreadSlot& t : s.threads)
        if (t.info.inUse)
            ++inUse;
    tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "**** SEV Threads (%d)**** :", inUse);
    for (const ThreadSlot& t : s.threads) {
        const SEV_WATCHED_THREAD& e = t.info;
        if (!e.inUse)
            continue;
        tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "'%s' (threadId %d - 0x%08x)", e.name,
                      static_cast<int>(e.threadId), e.threadId);
        int held = 0;
        for (int k = 0; k < SEV_MAX_HELD_LOCKS; ++k)
            if (e.holdCounts[k] > 0)
                ++held;
        if (held > 0) {
            tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "  Owns %d Mutex", held);
            for (int k = 0; k < SEV_MAX_HELD_LOCKS; ++k)
                if (e.holdCounts[k] > 0)
                    tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "    0x%08x Count %d", id32(e.heldLocks[k]),
                                  static_cast<int>(e.holdCounts[k]));
        }
        if (e.waitingLock != nullptr)
            tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "  Waiting for Mutex 0x%08x", id32(e.waitingLock));
        if (e.waitingEvent != nullptr)
            tracef_locked(REC_TEXT, 0, thisFileName, __LINE__, "  Waiting for Event 0x%08x", id32(e.waitingEvent));
    }
    s.paused = wasPaused;
    return 0;
}

int32_t issue_locked(int32_t type, int32_t entryIndex)
{
    // An invalid or unused index reaches the resolver as a null entry.
    State& s = st();
    const bool valid =
        entryIndex >= 0 && entryIndex < static_cast<int32_t>(s.threads.size()) && s.threads[entryIndex].info.inUse;
    const SEV_WATCHED_THREAD* entry = valid ? &s.threads[entryIndex].info : nullptr;
    SEV_ISSUE_RESOLVER resolve = s.set.issueResolver ? s.set.issueResolver : sev_builtin_issue_resolver;
    const int32_t action = resolve(type, entry);
    switch (action) {
    case SEV_ACTION_STOP_WATCH:
        // Checked again, since the resolver runs in between.
        if (valid && s.threads[entryIndex].info.inUse)
            clear_entry_locked(entryIndex);
        break;
    // std::abort and std::_Exit end the process without returning; _Exit runs no destructors or
    // atexit handlers.
    case SEV_ACTION_CRASH:
        std::abort();
    case SEV_ACTION_EXIT:
        std::_Exit(SEV_EXIT_CODE);
    default:
        break;
    }
    // Other actions leave the entry as it is and are only returned; callers check inUse after an
    // issue.
    return action;
}

} // namespace sev_internal

using namespace sev_internal;

int32_t sev_builtin_issue_resolver(int32_t type, const SEV_WATCHED_THREAD*)
{
    // Takes the SEV lock itself; the lock is recursive, so this works when issue_locked calls it
    // under the lock. A deadlock found at request time writes the thread report first, the
    // watcher's pass has already written one, and an unknown type crashes.
    Guard g;
    const SEV_SETTINGS& set = st().set;
    switch (type) {
    case SEV_ISSUE_THREAD_ENDED:
    case SEV_ISSUE_ENDED_HOLDING_LOCK:
        return set.actionThreadTerminated;
    case SEV_ISSUE_EVENT_TIMEOUT:
        return set.actionThreadTimeout;
    case SEV_ISSUE_DEADLOCK_REQUEST:
        report_threads_locked();
        return set.actionDeadlockDetected;
    case SEV_ISSUE_DEADLOCK_PERIODIC: // the watcher's pass has written the report
        return set.actionDeadlockDetected;
    case SEV_ISSUE_LOCK_ORDER:
    case SEV_ISSUE_DANGEROUS_WAIT:
        return set.actionDangerousMutex;
    default:
        return SEV_ACTION_CRASH;
    }
}

int32_t sev_issue(int32_t type, int32_t entryIndex)
{
    Guard g;
    return issue_locked(type, entryIndex);
}

// ---------------------------------------------------------------- thread hooks
int sev_watch_thread(double timeoutMs, const char* name, const char* srcFile, int line)
{
    // Returns 0 when watching is off, as there is nothing to do, and 1 when the watcher has
    // stopped or no entry could be made.
    if (!sev_watch_enabled())
        return 0;
    if ((g_features.load(std::memory_order_acquire) & F_WATCHER) == 0)
        return 0;
    Guard g;
    if (!st().watcherRunning)
        return 1;
    return register_locked(timeoutMs, name, srcFile, line, false) >= 0 ? 0 : 1;
}

void sev_unwatch_thread()
{
    if (!sev_watch_enabled())
        return;
    if ((g_features.load(std::memory_order_acquire) & F_WATCHER) == 0)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning)
        return;
    const int32_t idx = find_self_locked();
    if (idx < 0)
        return;
    SEV_WATCHED_THREAD& e = s.threads[idx].info;
    // Each lock still held raises an ended-holding-lock issue; if one of them stops the watch, the
    // entry is already cleared and no unwatch record follows.
    for (int k = 0; k < SEV_MAX_HELD_LOCKS && e.inUse; ++k) {
        if (e.holdCounts[k] <= 0)
            continue;
        trace_locked(REC_TERMINATE_MUTEX_ISSUE, static_cast<int32_t>(id32(e.heldLocks[k])), e.name, thisFileName,
                     __LINE__);
        issue_locked(SEV_ISSUE_ENDED_HOLDING_LOCK, idx);
    }
    if (!e.inUse)
        return;
    if (mask_has(MASK_THREADS))
        trace_locked(REC_THREAD_UNWATCH, static_cast<int32_t>(e.threadId), e.name, thisFileName, __LINE__);
    clear_entry_locked(idx);
}

// ---------------------------------------------------------------- lock hooks
void sev_mutex_created(const void* lock, const char* srcFile, int line)
{
    // Only with the predictor: a lock already listed is ignored, and so is one that finds the
    // table full.
    if ((g_features.load(std::memory_order_acquire) & F_PREDICTOR) == 0)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning || lock_index_locked(lock) >= 0)
        return;
    for (LockEntry& l : s.locks) {
        if (l.inUse)
            continue;
        l.inUse = true;
        l.lock = lock;
        l.creator = os::current_thread_id();
        copy_cut(l.file, sizeof l.file, base_name(srcFile));
        l.line = line;
        trace_locked(REC_MUTEX_WATCH, static_cast<int32_t>(id32(lock)), nullptr, srcFile, line);
        return;
    }
}

void sev_mutex_destroyed(const void* lock)
{
    if ((g_features.load(std::memory_order_acquire) & F_PREDICTOR) == 0)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning)
        return;
    const int32_t idx = lock_index_locked(lock);
    if (idx < 0)
        return;
    trace_locked(REC_MUTEX_UNWATCH, static_cast<int32_t>(id32(lock)), nullptr, thisFileName, __LINE__);
    s.locks[idx] = LockEntry{};
    // Pairs naming the freed index are dropped, so a lock that later takes this index inherits no
    // orders.
    for (PairEntry& p : s.pairs)
        if (p.inUse && (p.first == idx || p.second == idx))
            p = PairEntry{};
}

int sev_mutex_get_start(const void* lock, SEV_HANDOVER* handover, const char* srcFile, int line)
{
    // Without the detector there is nothing to hand over: the after-hook is skipped.
    const uint32_t features = g_features.load(std::memory_order_acquire);
    if ((features & F_DETECTOR) == 0)
        return 1;
    // The serialising lock is entered before the SEV lock is taken, and let go again if the
    // request does not go on; a return of 0 tells the caller to run sev_mutex_got.
    const bool serial = (features & F_SERIALIZE) != 0 && enter_serial(lock, srcFile, line);
    bool proceed;
    {
        Guard g;
        proceed = get_start_locked(lock, handover, srcFile, line);
    }
    if (!proceed && serial)
        leave_serial(lock, srcFile, line);
    return proceed ? 0 : 1;
}

void sev_mutex_got(SEV_HANDOVER* handover)
{
    // A null handover or lock means no request was tracked.
    if (handover == nullptr || handover->lock == nullptr)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning)
        return;
    const int32_t idx = find_self_locked();
    if (idx < 0)
        return;
    SEV_WATCHED_THREAD& e = s.threads[idx].info;
    e.waitingLock = nullptr;
    // The same lock again counts up in its slot, so taking L twice gives count 2; a new lock takes
    // the first empty slot.
    int32_t slot = held_slot(e, handover->lock);
    for (int k = 0; slot < 0 && k < SEV_MAX_HELD_LOCKS; ++k)
        if (e.holdCounts[k] <= 0)
            slot = k;
    // With every slot in use the lock is not tracked, and the handover keeps slot -1.
    if (slot < 0) {
        trace_locked(REC_EXIT_FAILURE, 0, "Thread owns too many mutex - cannot check deadlock", thisFileName, __LINE__);
        return;
    }
    e.heldLocks[slot] = handover->lock;
    ++e.holdCounts[slot];
    handover->entry = idx;
    handover->slot = slot;
}

int sev_mutex_release_start(const void* lock, SEV_HANDOVER* handover)
{
    // A lock taken under the serialising lock always reaches the after-hook,
    // which leaves the serialising lock, even when the watcher does not track it.
    const bool serial = tl_serialCount > 0 && serial_holds(lock);
    int32_t idx = -1;
    int32_t slot = -1;
    if (g_features.load(std::memory_order_acquire) & F_DETECTOR) {
        Guard g;
        if (st().watcherRunning) {
            idx = find_self_locked();
            if (idx >= 0)
                slot = held_slot(st().threads[idx].info, lock);
        }
    }
    // 0 means the after-hook must run: the lock is tracked for this thread, or the thread holds a
    // serialising nesting for it, in which case slot may be -1.
    if (slot < 0 && !serial)
        return 1;
    if (handover != nullptr)
        *handover = SEV_HANDOVER{lock, idx, slot};
    return 0;
}

void sev_mutex_released(SEV_HANDOVER* handover, const char* srcFile, int line)
{
    if (handover == nullptr || handover->lock == nullptr)
        return;
    // Only a tracked slot touches the table; a stale slot from the handover falls back to a search
    // by lock.
    if (handover->slot >= 0) {
        Guard g;
        State& s = st();
        const int32_t idx = s.watcherRunning ? find_self_locked() : -1;
        if (idx >= 0) {
            SEV_WATCHED_THREAD& e = s.threads[idx].info;
            int32_t slot = handover->slot;
            if (slot >= SEV_MAX_HELD_LOCKS || e.heldLocks[slot] != handover->lock || e.holdCounts[slot] <= 0)
                slot = held_slot(e, handover->lock);
            // The slot is freed when its count reaches 0.
            if (slot >= 0 && --e.holdCounts[slot] == 0)
                e.heldLocks[slot] = nullptr;
            if (mask_has(MASK_LOCKS))
                trace_locked(REC_RELEASE_MUTEX, static_cast<int32_t>(id32(handover->lock)), e.name, srcFile, line);
            // An automatically registered thread is dropped once it holds and waits for nothing,
            // returning its slot.
            if (e.inUse && e.autoRegistered && !holds_any(e) && e.waitingLock == nullptr) {
                if (mask_has(MASK_THREADS))
                    trace_locked(REC_THREAD_UNWATCH, static_cast<int32_t>(e.threadId), e.name, srcFile, line);
                clear_entry_locked(idx);
            }
        }
    }
    // Left after the SEV lock is released, since the serialising lock is never handled inside the
    // SEV lock.
    if (tl_serialCount > 0 && serial_holds(handover->lock))
        leave_serial(handover->lock, srcFile, line);
}

// ---------------------------------------------------------------- event hooks
void sev_event_created(const void* event, const char* srcFile, int line)
{
    if ((g_features.load(std::memory_order_acquire) & F_EVENTS) == 0)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning)
        return;
    // A known event is ignored; a new one takes the first free entry, and a full table drops it
    // silently.
    EventEntry* freeEntry = nullptr;
    for (EventEntry& ev : s.events) {
        if (ev.inUse && ev.event == event)
            return;
        if (!ev.inUse && freeEntry == nullptr)
            freeEntry = &ev;
    }
    if (freeEntry == nullptr)
        return;
    freeEntry->inUse = true;
    freeEntry->event = event;
    freeEntry->creator = os::current_thread_id();
    copy_cut(freeEntry->file, sizeof freeEntry->file, base_name(srcFile));
    freeEntry->line = line;
    trace_locked(REC_EVENT_WATCH, static_cast<int32_t>(id32(event)), nullptr, srcFile, line);
}

void sev_event_closed(const void* event)
{
    if ((g_features.load(std::memory_order_acquire) & F_EVENTS) == 0)
        return;
    Guard g;
    State& s = st();
    if (!s.watcherRunning)
        return;
    for (EventEntry& ev : s.events)
        if (ev.inUse && ev.event == event) {
            trace_locked(REC_EVENT_UNWATCH, static_cast<int32_t>(id32(event)), nullptr, thisFileName, __LINE__);
            ev = EventEntry{};
            return;
        }
}

// Traces one end of an event wait and gives the calling thread's watch entry
// with its index; null where the watcher does not run or does not know the thread.
static SEV_WATCHED_THREAD* event_wait_locked(int32_t rec, const void* event, const char* srcFile, int line,
                                             int32_t& idx)
{
    // The record is written whenever the event mask is set, even without the watcher.
    State& s = st();
    if (mask_has(MASK_EVENTS))
        trace_locked(rec, static_cast<int32_t>(id32(event)), nullptr, srcFile, line);
    if (!s.watcherRunning)
        return nullptr;
    idx = find_self_locked();
    return idx < 0 ? nullptr : &s.threads[idx].info;
}

void sev_event_wait_start(const void* event, uint32_t timeoutMs, const char* srcFile, int line)
{
    if ((g_features.load(std::memory_order_acquire) & (F_TRACE | F_WATCHER)) == 0)
        return;
    Guard g;
    State& s = st();
    int32_t idx = -1;
    SEV_WATCHED_THREAD* entry = event_wait_locked(REC_WAIT_EVENT_START, event, srcFile, line, idx);
    if (entry == nullptr)
        return;
    SEV_WATCHED_THREAD& e = *entry;
    // A wait started while another is open is traced as an error and the first event is kept.
    if (e.waitingEvent != nullptr) {
        trace_locked(REC_TEXT, 0, "*** SEV Error, eventWaiting ! NULL", srcFile, line);
    } else {
        e.waitingEvent = event;
        e.eventWaitTimeout = timeoutMs;
        // Example: with a 5000 ms setting, each watcher pass after now + 5000 raises an
        // event-timeout issue until the wait ends.
        if (s.set.eventWatcherEventTimeout > 0)
            e.eventDeadline = now_locked() + s.set.eventWatcherEventTimeout;
    }
    // An infinite wait while holding locks writes one line per held lock and raises one
    // dangerous-wait issue.
    if (s.set.eventNoMutexHold && timeoutMs == os::INFINITE_WAIT) {
        bool any = false;
        for (int k = 0; k < SEV_MAX_HELD_LOCKS; ++k) {
            if (e.holdCounts[k] <= 0)
                continue;
            tracef_locked(REC_TEXT, 0, srcFile, line,
                          "*** Thread 0x%08x infinite wait for event 0x%08x holding mutex 0x%08x", e.threadId,
                          id32(event), id32(e.heldLocks[k]));
            any = true;
        }
        if (any)
            issue_locked(SEV_ISSUE_DANGEROUS_WAIT, idx);
    }
}

void sev_event_wait_end(const void* event)
{
    if ((g_features.load(std::memory_order_acquire) & (F_TRACE | F_WATCHER)) == 0)
        return;
    Guard g;
    int32_t idx = -1;
    SEV_WATCHED_THREAD* e = event_wait_locked(REC_WAIT_EVENT_END, event, thisFileName, __LINE__, idx);
    if (e == nullptr)
        return;
    // A matching end closes the wait; any other, including an end with no wait open, is an error
    // and a dangerous-wait issue.
    if (e->waitingEvent == event) {
        e->waitingEvent = nullptr;
        return;
    }
    trace_locked(REC_TEXT, 0, "*** SEV Error, eventWaiting ! NULL", thisFileName, __LINE__);
    issue_locked(SEV_ISSUE_DANGEROUS_WAIT, idx);
}

// ---------------------------------------------------------------- test support
bool sev_get_watched_thread(uint32_t threadId, SEV_WATCHED_THREAD* out)
{
    Guard g;
    // The first entry in use with that thread id is copied out when out is not null.
    for (const ThreadSlot& t : st().threads)
        if (t.info.inUse && t.info.threadId == threadId) {
            if (out != nullptr)
                *out = t.info;
            return true;
        }
    return false;
}
