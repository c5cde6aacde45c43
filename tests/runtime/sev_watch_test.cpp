// Thread watcher and deadlock detection, fed by the gs_ lock and event hooks.
// Issues go to a capturing resolver that records them (and asks the built-in
// one, configured to do nothing, so its threads report is written too).
#include "runtime/sev.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "runtime/glbsem.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_sev_watch_test {

// The deadlock watcher's tests take locks out of order, recursively and in
// loops on purpose: the compiler's lock checks do not model that.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

#if defined(__SANITIZE_THREAD__)
// SEV_TEST_TSAN is set under the thread sanitizer, whether it is detected through GCC's macro or
// Clang's feature check, so the test that takes two locks in opposite orders can skip itself.
#define SEV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SEV_TEST_TSAN 1
#endif
#endif

namespace {

// Upper bound for every wait in this file (issue waits and table polling), so a test that misses
// its event fails after ten seconds instead of hanging.
constexpr auto BOUND = std::chrono::seconds(10);

// ---------------------------------------------------------------- issue capture
struct Issue {
    int32_t type;
    uint32_t thread; // 0 when the issue came without an entry
    // Copied into a std::string so the record stays valid after the watcher's table slot is
    // reused; empty when no entry came.
    std::string name;
};

// State shared between capture, which runs on reporting threads, and the test thread: m guards
// list, and cv is notified after each push so wait_issues can recheck.
struct Issues {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Issue> list;
    std::function<void(int32_t)> onIssue; // runs on the reporting thread, under the trace's lock
};

// The function-local static is built on first use and shared by every test in the process.
Issues& issues()
{
    static Issues i;
    return i;
}

// Issue resolver installed by start_watcher: it records the issue under m, wakes waiters and runs
// the test's hook, then passes the issue on to the built-in resolver and returns its result, so
// the configured action still applies.
int32_t capture(int32_t type, const SEV_WATCHED_THREAD* entry)
{
    Issues& is = issues();
    {
        std::lock_guard<std::mutex> g(is.m);
        is.list.push_back(Issue{type, entry ? entry->threadId : 0u, entry ? entry->name : ""});
    }
    // Notified after the guard is released, so woken waiters do not at once block on m.
    is.cv.notify_all();
    // Called after m is released, so a hook may itself call issue_list or count_issues without
    // blocking on m.
    if (is.onIssue)
        is.onIssue(type);
    return sev_builtin_issue_resolver(type, entry);
}

// Waits until count issues of the type have been reported.
bool wait_issues(int32_t type, size_t count = 1)
{
    Issues& is = issues();
    std::unique_lock<std::mutex> g(is.m);
    // The predicate is rechecked on every wakeup; the call returns false only if the bound passes
    // with fewer than count matching issues, e.g. count 2 with one match recorded keeps waiting.
    return is.cv.wait_for(g, BOUND, [&] {
        size_t n = 0;
        for (const Issue& i : is.list)
            n += i.type == type;
        return n >= count;
    });
}

// Returns a copy taken under the lock, so callers can iterate while reporting threads keep
// appending.
std::vector<Issue> issue_list()
{
    std::lock_guard<std::mutex> g(issues().m);
    return issues().list;
}

// Counts over a snapshot, so the result may already be stale if another thread is still reporting.
size_t count_issues(int32_t type)
{
    size_t n = 0;
    for (const Issue& i : issue_list())
        n += i.type == type;
    return n;
}

// Polls the watcher's table (it has no notification) until pred holds for the thread.
bool wait_entry(uint32_t thread, const std::function<bool(const SEV_WATCHED_THREAD&)>& pred)
{
    // Uses the steady clock, so wall-clock changes cannot shorten or stretch the bound.
    const auto end = std::chrono::steady_clock::now() + BOUND;
    while (std::chrono::steady_clock::now() < end) {
        SEV_WATCHED_THREAD e;
        // A thread not yet in the table just fails the lookup and is retried after 1 ms.
        if (sev_get_watched_thread(thread, &e) && pred(e))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ---------------------------------------------------------------- trace records
struct Record {
    // code is the record's first 32-bit word, value its second, and text the NUL-terminated string
    // starting 24 bytes in.
    uint32_t code;
    int32_t value;
    std::string text;
};

// Reads a little-endian 32-bit value: bytes 01 02 03 04 give 0x04030201. vector::at throws
// std::out_of_range on a short buffer instead of reading past it.
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Records of the trace file, oldest first (the ring is large enough not to wrap here).
std::vector<Record> trace_records()
{
    // Reads the whole file named by TraceFile in watchCfg, relative to the working directory; a
    // missing file gives an empty buffer.
    std::ifstream f("watch.sev", std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<Record> out;
    // A buffer shorter than 32 bytes is taken as having no header, so no records are returned.
    if (b.size() < 32)
        return out;
    // The number of records to read comes from the 32-bit word at byte 12.
    const uint32_t stored = get32(b, 12);
    for (uint32_t i = 0; i < stored; ++i) {
        // Record i starts at the offset stored at byte 16 plus 224 bytes per record: with an
        // offset of 32, record 2 begins at 32 + 448 = 480.
        size_t at = get32(b, 16) + 224 * static_cast<size_t>(i);
        std::string text(reinterpret_cast<const char*>(&b.at(at + 24)));
        out.push_back(Record{get32(b, at), static_cast<int32_t>(get32(b, at + 4)), text});
    }
    return out;
}

// INT32_MIN stands for any value, so with the default only code and text must match.
bool has_record(uint32_t code, const std::string& text, int32_t value = INT32_MIN)
{
    for (const Record& r : trace_records())
        if (r.code == code && r.text == text && (value == INT32_MIN || r.value == value))
            return true;
    return false;
}

// Formats the pointer's low 32 bits as eight zero-padded hex digits, the form the expected trace
// texts use for addresses.
std::string hex(const void* p)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// The same format for an id: 255 gives "0x000000ff".
std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// ---------------------------------------------------------------- set-up
const std::string watchCfg = "SevEnable=On\nTraceEnable=On\nTraceFile=watch.sev\nTraceMaxEvents=5000\n"
                             "ThreadWatcherEnable=On\nThreadWatcherMaxThreads=8\nDeadlockDetectorEnable=On\n"
                             "IssueActionThreadTerminated=None\nIssueActionThreadTimeout=None\n"
                             "IssueActionDeadlockDetected=None\nIssueActionDangerousMutex=None\n";

// Appends a test's extra keys after watchCfg, rewrites the config file and starts the watcher. An
// ASSERT failure here returns only from this helper, so tests rely on gtest marking the test as
// failed.
void start_watcher(const std::string& extra, bool captureIssues = true)
{
    {
        // The inner scope closes the stream, so the file is flushed before it is read.
        std::ofstream f(SEV_CONFIG_FILE, std::ios::trunc);
        f << watchCfg << extra;
    }
    SEV_SETTINGS s;
    ASSERT_EQ(sev_read_config("./HoltarSev.cfg", "./", &s), 0);
    // The death tests pass false, so the built-in resolver acts alone and its Exit or Crash action
    // ends the child process.
    if (captureIssues)
        s.issueResolver = capture;
    ASSERT_EQ(sev_init(&s), 0);
    ASSERT_TRUE(sev_watch_enabled());
}

class Watcher : public ::testing::Test {
protected:
    // Stops the watcher after each fixture test and drops any hook, so a later test's issues do
    // not run it.
    void TearDown() override
    {
        sev_stop(false);
        issues().onIssue = nullptr;
    }
};

// Routes every lock and unlock through the gs_ calls with file and line, so the watcher's hooks
// see them.
struct TracedMutex {
    GS_MUTEX m;
    TracedMutex() { gs_mutex_create(&m, __FILE__, __LINE__); }
    ~TracedMutex() { gs_mutex_destroy(&m); }
    void lock() { gs_mutex_lock(&m, GS_INFINITE, __FILE__, __LINE__); }
    void unlock() { gs_mutex_unlock(&m, __FILE__, __LINE__); }
};

// ---------------------------------------------------------------- tests
TEST_F(Watcher, RegisteredThreadsAreReported)
{
    start_watcher("");
    const uint32_t me = os::current_thread_id();
    // An explicit registration with a name expects reportEnd set, autoRegistered clear and the
    // file stored without its directory.
    EXPECT_EQ(sev_watch_thread(0, "Main Test Thread", __FILE__, __LINE__), 0);
    SEV_WATCHED_THREAD e;
    ASSERT_TRUE(sev_get_watched_thread(me, &e));
    EXPECT_STREQ(e.name, "Main Test Thread");
    EXPECT_TRUE(e.reportEnd);
    EXPECT_FALSE(e.autoRegistered);
    EXPECT_STREQ(e.file, "sev_watch_test.cpp");

    // A thread registered without a name gets "Unnamed " plus its hex id, and unregistering
    // removes its entry before the thread ends.
    std::thread([] {
        EXPECT_EQ(sev_watch_thread(0, nullptr, __FILE__, __LINE__), 0);
        SEV_WATCHED_THREAD other;
        const uint32_t id = os::current_thread_id();
        ASSERT_TRUE(sev_get_watched_thread(id, &other));
        EXPECT_EQ(std::string(other.name), "Unnamed " + hex(id));
        sev_unwatch_thread();
        EXPECT_FALSE(sev_get_watched_thread(id, nullptr));
    }).join();

    // The report lists one thread, because the second thread unregistered before it ended.
    EXPECT_EQ(sev_report_threads(), 0);
    EXPECT_EQ(trace_records().at(0).code, 0x0eu); // the watcher's start comes first
    EXPECT_TRUE(has_record(0x0f, "Main Test Thread", static_cast<int32_t>(me)));
    EXPECT_TRUE(has_record(0x20, "**** SEV Threads (1)**** :"));
    EXPECT_TRUE(has_record(0x20, "'Main Test Thread' (threadId " + std::to_string(me) + " - " + hex(me) + ")"));
    // Unregistering the main thread adds a record carrying its name and id.
    sev_unwatch_thread();
    EXPECT_FALSE(sev_get_watched_thread(me, nullptr));
    EXPECT_TRUE(has_record(0x10, "Main Test Thread", static_cast<int32_t>(me)));
    // Registering and unregistering raise no issue.
    EXPECT_TRUE(issue_list().empty());
}

TEST_F(Watcher, FullTableRefusesRegistration)
{
    // With a table of one slot the main thread takes it, so the second thread's registration
    // returns 1 and writes a record.
    start_watcher("ThreadWatcherMaxThreads=1\n");
    EXPECT_EQ(sev_watch_thread(0, "first", __FILE__, __LINE__), 0);
    std::thread([] { EXPECT_EQ(sev_watch_thread(0, "second", __FILE__, __LINE__), 1); }).join();
    EXPECT_TRUE(has_record(0x40000004, "Could not add thread to watch"));
}

TEST_F(Watcher, LockCycleIsFoundWhenTheClosingLockIsRequested)
{
    start_watcher("");
    TracedMutex a, b;
    const uint32_t me = os::current_thread_id();
    // This thread holds B before the other thread starts, so the other thread's request for B
    // blocks.
    b.lock();

    // The other thread holds A and blocks on B, which this thread holds.
    std::atomic<uint32_t> otherId{0};
    // Set once the other thread holds A, so this thread does not request A before A has an owner.
    GS_EVENT holdsA = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    std::thread other([&] {
        otherId = os::current_thread_id();
        a.lock();
        gs_set_event_sem(holdsA);
        b.lock();
        b.unlock();
        a.unlock();
    });
    ASSERT_EQ(gs_wait_event_sem(holdsA, 10000, __FILE__, __LINE__), 0);
    // The event only shows that A is held; polling the table confirms the other thread is recorded
    // as waiting on B, the edge the cycle needs.
    ASSERT_TRUE(wait_entry(otherId, [&](const SEV_WATCHED_THREAD& e) { return e.waitingLock == &b.m; }));

    // Requesting A now closes the cycle: the detector reports it before this
    // thread would block, and the test backs off instead of taking A.
    SEV_HANDOVER h;
    // Only the start hook is called, not lock(), so this thread never blocks on A; the test
    // expects 1 once the cycle is found.
    EXPECT_EQ(sev_mutex_get_start(&a.m, &h, __FILE__, __LINE__), 1);
    ASSERT_TRUE(wait_issues(SEV_ISSUE_DEADLOCK_REQUEST));
    const std::vector<Issue> got = issue_list();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, me);

    // Taking a lock this thread already holds is no cycle.
    b.lock();
    SEV_WATCHED_THREAD mine;
    ASSERT_TRUE(sev_get_watched_thread(me, &mine));
    // The re-entry shares B's slot: its hold count becomes 2 instead of a second slot being used.
    EXPECT_EQ(mine.heldLocks[0], &b.m);
    EXPECT_EQ(mine.holdCounts[0], 2);
    b.unlock();
    // The second unlock releases B completely, which lets the other thread take B and finish, so
    // the join can return.
    b.unlock();
    other.join();
    gs_free_event_sem(holdsA);
    EXPECT_EQ(issue_list().size(), 1u);

    EXPECT_TRUE(has_record(0x1f, "DEADLOCK", static_cast<int32_t>(otherId.load())));
    EXPECT_TRUE(has_record(0x20, "Thread " + hex(me) + " wants Mutex " + hex(&a.m) + " which Thread " +
                                     hex(otherId.load()) + " owns"));
    // The record for the other thread's wait must carry value 1, and the loop below checks that no
    // such record carries 2.
    EXPECT_TRUE(has_record(0x20,
                           "Thread " + hex(otherId.load()) + " is waiting on Mutex " + hex(&b.m) + " which Thread " +
                               hex(me) + " owns",
                           1));
    for (const Record& r : trace_records())
        EXPECT_FALSE(r.code == 0x20 && r.value == 2) << "chain longer than one: " << r.text;
    // The built-in resolver wrote the threads report.
    EXPECT_TRUE(has_record(0x20, "**** SEV Threads (2)**** :"));
    EXPECT_TRUE(has_record(0x20, "  Waiting for Mutex " + hex(&b.m)));
}

TEST_F(Watcher, OppositeLockOrderIsPredicted)
{
#ifdef SEV_TEST_TSAN
    GTEST_SKIP() << "takes two locks in opposite orders on purpose";
#endif
    // The threads run one after another, so the two orders never overlap in time; the issue has to
    // come from the order recorded for an earlier thread that has already ended.
    start_watcher("DeadlockPredictor=On\n");
    TracedMutex a, b;
    // Creating a mutex writes a record whose value is the mutex address cast to int32_t.
    EXPECT_TRUE(has_record(0x11, "", static_cast<int32_t>(reinterpret_cast<uintptr_t>(&a.m))));

    // first and second are written inside the threads and read only after join, which orders the
    // accesses.
    uint32_t first = 0;
    std::thread([&] {
        first = os::current_thread_id();
        a.lock();
        b.lock();
        b.unlock();
        a.unlock();
    }).join();
    std::thread([&] { // the same order again is fine
        a.lock();
        b.lock();
        b.unlock();
        a.unlock();
    })
        .join();
    // Taking A then B twice raises nothing.
    EXPECT_EQ(count_issues(SEV_ISSUE_LOCK_ORDER), 0u);

    uint32_t second = 0;
    std::thread([&] {
        second = os::current_thread_id();
        b.lock();
        a.lock();
        a.unlock();
        b.unlock();
    }).join();
    // Only the reversed order raises the issue, once, attributed to the thread that took B first.
    ASSERT_EQ(count_issues(SEV_ISSUE_LOCK_ORDER), 1u);
    EXPECT_EQ(issue_list().back().thread, second);
    EXPECT_TRUE(has_record(0x20, "*** Dangerous Mutex Pattern ***"));
    EXPECT_TRUE(has_record(0x20, "  1. Thread " + hex(first) + " gets Mutex " + hex(&a.m) + " then " + hex(&b.m)));
    EXPECT_TRUE(has_record(0x20, "  2. Thread " + hex(second) + " gets Mutex " + hex(&b.m) + " then " + hex(&a.m)));
}

TEST_F(Watcher, ThreadEndingWhileHoldingALockIsReported)
{
    start_watcher("");
    // The lock is only known to the watcher: the hooks are called directly, so
    // no real lock is left held by a thread that has gone.
    static int fakeLock;
    uint32_t holder = 0;
    std::thread([&] {
        holder = os::current_thread_id();
        ASSERT_EQ(sev_watch_thread(0, "Holder", __FILE__, __LINE__), 0);
        SEV_HANDOVER h;
        // A start hook result of 0 lets the caller go on; sev_mutex_got then records the lock as
        // held through the handover h.
        ASSERT_EQ(sev_mutex_get_start(&fakeLock, &h, __FILE__, __LINE__), 0);
        sev_mutex_got(&h);
    }).join();

    // The end is found by the watcher after the thread has gone, not during the join, so the test
    // waits for it.
    ASSERT_TRUE(wait_issues(SEV_ISSUE_THREAD_ENDED));
    const std::vector<Issue> got = issue_list();
    // The held-lock issue comes before the end issue, both for the same thread, and its entry is
    // gone afterwards.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, SEV_ISSUE_ENDED_HOLDING_LOCK);
    EXPECT_EQ(got[1].type, SEV_ISSUE_THREAD_ENDED);
    EXPECT_EQ(got[0].thread, holder);
    EXPECT_EQ(got[1].name, "Holder");
    EXPECT_FALSE(sev_get_watched_thread(holder, nullptr));
    EXPECT_TRUE(has_record(0x1d, "Holder", static_cast<int32_t>(reinterpret_cast<uintptr_t>(&fakeLock))));
    EXPECT_TRUE(has_record(0x1c, "Holder", static_cast<int32_t>(holder)));

    // Unregistering while holding a lock is reported at once.
    std::thread([&] {
        ASSERT_EQ(sev_watch_thread(0, "Leaver", __FILE__, __LINE__), 0);
        SEV_HANDOVER h;
        ASSERT_EQ(sev_mutex_get_start(&fakeLock, &h, __FILE__, __LINE__), 0);
        sev_mutex_got(&h);
        sev_unwatch_thread();
        // Checked inside the thread before it ends: the second held-lock issue already exists when
        // sev_unwatch_thread returns.
        EXPECT_EQ(count_issues(SEV_ISSUE_ENDED_HOLDING_LOCK), 2u);
    }).join();
    EXPECT_TRUE(has_record(0x1d, "Leaver"));
}

TEST_F(Watcher, InfiniteWaitWhileHoldingALock)
{
    start_watcher("DeadlockDetectorEventNoMutexHold=On\n");
    TracedMutex m;
    GS_EVENT ev = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    // The event is set beforehand, so every wait below returns at once and only the timeout
    // argument differs.
    gs_set_event_sem(ev);
    const uint32_t me = os::current_thread_id();

    m.lock();
    EXPECT_EQ(gs_wait_event_sem(ev, 0, __FILE__, __LINE__), 0); // bounded: fine
    EXPECT_TRUE(issue_list().empty());
    // Only this wait, infinite while m is held, raises the one dangerous-wait issue.
    EXPECT_EQ(gs_wait_event_sem(ev, GS_INFINITE, __FILE__, __LINE__), 0);
    m.unlock();
    EXPECT_EQ(gs_wait_event_sem(ev, GS_INFINITE, __FILE__, __LINE__), 0); // no lock held: fine

    const std::vector<Issue> got = issue_list();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, SEV_ISSUE_DANGEROUS_WAIT);
    EXPECT_EQ(got[0].thread, me);
    EXPECT_TRUE(has_record(0x20, "*** Thread " + hex(me) + " infinite wait for event " + hex(ev) + " holding mutex " +
                                     hex(&m.m)));
    // Both records carry the event handle cast to int32_t as their value.
    EXPECT_TRUE(has_record(0x80000019, "", static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev))));
    EXPECT_TRUE(has_record(0x4000001a, "", static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev))));
    gs_free_event_sem(ev);
}

TEST_F(Watcher, EventWaitPastTheLimitIsReported)
{
    // Enables the event watcher with a timeout of 50; the test itself never sets the event.
    start_watcher("EventWatcherEnable=On\nEventWatcherEventTimeout=50\n");
    GS_EVENT ev = gs_get_event_sem_ex(false, __FILE__, __LINE__);
    EXPECT_TRUE(has_record(0x17, "", static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev))));
    // The issue itself ends the wait.
    issues().onIssue = [ev](int32_t type) {
        if (type == SEV_ISSUE_EVENT_TIMEOUT)
            gs_set_event_sem(ev);
    };
    ASSERT_EQ(sev_watch_thread(0, "Waiter", __FILE__, __LINE__), 0);
    // The wait returns 0 only because the hook set the event; otherwise nothing would set it
    // before the 10000 bound.
    EXPECT_EQ(gs_wait_event_sem(ev, 10000, __FILE__, __LINE__), 0);
    ASSERT_GE(count_issues(SEV_ISSUE_EVENT_TIMEOUT), 1u);
    EXPECT_EQ(issue_list()[0].name, "Waiter");
    EXPECT_TRUE(has_record(0x1e, "Waiter", static_cast<int32_t>(os::current_thread_id())));
    SEV_WATCHED_THREAD e;
    ASSERT_TRUE(sev_get_watched_thread(os::current_thread_id(), &e));
    // Once the wait has ended, the entry no longer names a waited event.
    EXPECT_EQ(e.waitingEvent, nullptr);
    gs_free_event_sem(ev);
    // Freeing the event writes a record with its handle as value.
    EXPECT_TRUE(has_record(0x18, "", static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev))));
    sev_unwatch_thread();
}

TEST_F(Watcher, SixthLockIsNotTracked)
{
    start_watcher("");
    TracedMutex locks[6];
    const uint32_t me = os::current_thread_id();
    // The first lock registers this thread automatically, named "Thread " plus its hex id.
    for (TracedMutex& l : locks)
        l.lock();
    SEV_WATCHED_THREAD e;
    ASSERT_TRUE(sev_get_watched_thread(me, &e));
    EXPECT_TRUE(e.autoRegistered);
    EXPECT_EQ(std::string(e.name), "Thread " + hex(me));
    // Each of the first SEV_MAX_HELD_LOCKS locks has its own slot, in locking order with a count
    // of 1; a further lock gets no slot and writes the too-many record instead.
    for (int i = 0; i < SEV_MAX_HELD_LOCKS; ++i) {
        EXPECT_EQ(e.heldLocks[i], &locks[i].m);
        EXPECT_EQ(e.holdCounts[i], 1);
    }
    EXPECT_TRUE(has_record(0x40000004, "Thread owns too many mutex - cannot check deadlock"));
    for (TracedMutex& l : locks)
        l.unlock();
    // An auto-registered thread holding nothing is dropped again.
    EXPECT_FALSE(sev_get_watched_thread(me, nullptr));
    EXPECT_TRUE(issue_list().empty());
}

TEST_F(Watcher, SerialisedLockingLeavesTheSerialisingLockForEveryLock)
{
    start_watcher("DeadlockDetectorSerialize=On\n");
    TracedMutex locks[6];
    for (TracedMutex& l : locks) // the sixth is not tracked, yet serialised
        l.lock();
    for (TracedMutex& l : locks)
        l.unlock();

    // Another thread can take a traced lock afterwards.
    GS_EVENT done = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    // Takes the first and the sixth lock; it finishes only if the main thread's locking left no
    // serialising lock held.
    std::thread other([&] {
        locks[0].lock();
        locks[5].lock();
        locks[5].unlock();
        locks[0].unlock();
        gs_set_event_sem(done);
    });
    // A bounded wait, so a blocked thread fails the test instead of hanging; it is joined only
    // when finished, as joining a blocked thread would hang.
    const bool finished = gs_wait_event_sem(done, 10000, __FILE__, __LINE__) == 0;
    EXPECT_TRUE(finished);
    if (finished)
        other.join();
    else
        other.detach(); // blocked for good; the process ends with the test
    gs_free_event_sem(done);

    size_t starts = 0, ends = 0;
    for (const Record& r : trace_records()) {
        starts += r.code == 0x15;
        ends += r.code == 0x16;
    }
    EXPECT_EQ(starts, 2u);
    EXPECT_EQ(ends, 2u);
}

TEST_F(Watcher, StopEndsTheWatcher)
{
    start_watcher("");
    EXPECT_EQ(sev_watch_thread(0, "Main", __FILE__, __LINE__), 0);
    // After report-and-stop, watching and tracing are both off, sev_report_threads returns 1, and
    // registering does nothing and returns 0; the report written during the stop stays in the
    // trace file.
    EXPECT_EQ(sev_report_and_stop(false), 0);
    EXPECT_FALSE(sev_watch_enabled());
    EXPECT_FALSE(sev_trace_enabled());
    EXPECT_EQ(sev_report_threads(), 1);
    EXPECT_EQ(sev_watch_thread(0, "Again", __FILE__, __LINE__), 0); // returns at once
    EXPECT_TRUE(has_record(0x20, "**** SEV Threads (1)**** :"));
}

TEST(WatcherActions, ExitActionEndsTheProcessWithCode42)
{
    // The threadsafe style runs the death test in a fresh run of the test binary instead of
    // forking a process that may already run watcher threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child holds m and then waits infinitely on an event that is already set; the Exit action
    // for that issue must end the child with code 42.
    EXPECT_EXIT(
        {
            start_watcher("DeadlockDetectorEventNoMutexHold=On\nIssueActionDangerousMutex=Exit\n", false);
            TracedMutex m;
            GS_EVENT ev = gs_get_event_sem_ex(true, __FILE__, __LINE__);
            gs_set_event_sem(ev);
            m.lock();
            gs_wait_event_sem(ev, GS_INFINITE, __FILE__, __LINE__);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(WatcherActions, CrashActionEndsTheProcessAbnormally)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread registers and ends without unregistering; the Crash action for the ended thread
    // kills the child, and the bounded wait gives the watcher time to find it.
    EXPECT_DEATH(
        {
            start_watcher("IssueActionThreadTerminated=Crash\n", false);
            std::thread([] { sev_watch_thread(0, "Leaving", __FILE__, __LINE__); }).join();
            // The watcher's next pass finds the ended thread and crashes the process.
            GS_EVENT never = gs_get_event_sem_ex(true, __FILE__, __LINE__);
            gs_wait_event_sem(never, 10000, __FILE__, __LINE__);
        },
        "");
}

} // namespace

}  // namespace file_sev_watch_test
