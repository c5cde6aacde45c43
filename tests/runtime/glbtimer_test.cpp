/*
 * Exercises the global timer service: starting one-shot and periodic timers, ending them
 * (including from inside their own callback), growing and shrinking the worker pool between its
 * bounds, and shutting the service down and starting it again. A fake millisecond tick replaces
 * the clock, so each test moves time with set_time and then waits for a number of clock readings,
 * which shows that the service's threads have looked at the new time before anything is asserted.
 * Probe is the callback argument: it records how many calls ran, how many run at once, the time
 * and thread of the last call, and it can block inside the callback until released. SetUp installs
 * the fake tick before stime_init and resets the timer service, so every test starts with no
 * service running. TearDown must release blocked callbacks before calling cleanup, then restore
 * the real tick and the log mask.
 */
#include "runtime/glbtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fake_tick.h"
#include "log_capture.h"
#include "runtime/stime.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_glbtimer_test {

namespace {

// Timeout in milliseconds for every real-time wait in these tests; the assertions expect waits to
// end well before it, so reaching it counts as a failure.
constexpr uint32_t kGenerous = 10000;
constexpr uint32_t kBase = 500000; // fake tick at which the clock starts

// The fake millisecond tick (starts at kBase in each test's set-up).
using holtar_test::fake_tick;
using holtar_test::gNow;
using holtar_test::gReads;
using holtar_test::gWatchedReads;
using holtar_test::gWatchedThread;
using holtar_test::wait_until;

// Callback probe: counts calls, remembers the clock at entry and, when told
// to, blocks until released (one release per call, or all at once).
struct Probe {
    // Number of completed entries into the callback, counted after the running count is raised.
    std::atomic<int> calls{0};
    // Callbacks currently inside callback(); it drops only after a blocked call is released, so
    // blocked calls still count.
    std::atomic<int> inside{0};
    // Highest value inside has reached, used to show the pool never ran more callbacks at once
    // than its maximum.
    std::atomic<int> mostInside{0};
    // Elapsed milliseconds at the last entry, -1 until the first call; because SetUp starts the
    // clock at kBase, set_time(1050) reads back as 1050.
    std::atomic<double> lastAt{-1};
    // Thread of the last call, used to watch that worker's clock readings and to show callbacks do
    // not run on the test thread.
    std::atomic<uint32_t> lastThread{0};
    // When true, each call waits on go or releaseAll before returning.
    bool block = false;
    // Signalled at every entry, after any self-removal checks; tests that wait on it twice rely on
    // the second wait seeing the second call.
    os::Event entered{false};
    os::Event go{false};        // releases one blocked call
    os::Event releaseAll{true}; // releases every blocked call
    // Self-removal: the record to end from inside the callback and what that showed.
    GS_TIMER* self = nullptr;
    // End event of the self-removing timer, polled with a zero timeout from inside its callback.
    GS_EVENT selfEnd = nullptr;
    // Result of gs_timer_end called from inside the callback; -1 until that call happens.
    std::atomic<int> selfEndRc{-1};
    // 1 if the end event was already signalled while the callback still ran, 0 if not, -1 if never
    // checked.
    std::atomic<int> endSignalledInside{-1};

    // Records the clock and thread first, then raises the running count and its maximum, counts
    // the call, optionally ends its own timer, signals entry and optionally blocks; the running
    // count is lowered only on the way out. Always returns 0.
    static int callback(void* arg)
    {
        auto* p = static_cast<Probe*>(arg);
        p->lastAt.store(stime_elapsed_ms());
        p->lastThread.store(os::current_thread_id());
        // fetch_add returns the old value, so now is the count including this call.
        const int now = p->inside.fetch_add(1) + 1;
        int most = p->mostInside.load();
        // compare_exchange_weak reloads most on failure, so the loop ends once mostInside is at
        // least now; two calls raising it to 5 and 6 at once leave 6.
        while (now > most && !p->mostInside.compare_exchange_weak(most, now)) {
        }
        p->calls.fetch_add(1);
        if (p->self != nullptr) {
            p->selfEndRc.store(gs_timer_end(p->self));
            // A zero timeout makes this a poll: 0 means the event was already signalled, any other
            // result means it was not.
            p->endSignalledInside.store(gs_wait_event_sem(p->selfEnd, 0, __FILE__, __LINE__) == 0 ? 1 : 0);
        }
        // Set before blocking, so a test waiting on entered knows the callback is running and, for
        // a blocking probe, is now held.
        p->entered.set();
        if (p->block) {
            os::Event* both[] = {&p->go, &p->releaseAll};
            // Returns when go or releaseAll is set, or after kGenerous milliseconds.
            os::Event::wait_any(both, 2, kGenerous);
        }
        p->inside.fetch_sub(1);
        return 0;
    }
};

// Each test gets a fresh clock, timer service, log capture and probe; the log mask is widened so
// the flow lines the tests match are written.
class GlbTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMask_ = SemaphoreLogMask;
        SemaphoreLogMask = GS_LOG_FLOW_MASK | GS_LOG_ERR_MASK | GS_LOG_NERR_MASK;
        // The fake clock is set to kBase before the tick source is installed and before
        // stime_init, so elapsed time starts at 0.
        gNow.store(kBase);
        // Zero means no thread is watched, so gWatchedReads does not count.
        gWatchedThread.store(0);
        os::set_tick_source(fake_tick);
        stime_reset_for_tests();
        stime_init();
        // Leaves the service uninitialised, which the first-start test relies on.
        gs_timer_reset_for_tests();
    }
    void TearDown() override
    {
        // Workers blocked in probe callbacks return at once, so cleanup's unbounded wait is not
        // held up by them.
        probe_.releaseAll.set();
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        // The real tick comes back only after cleanup, when the service's threads have stopped
        // reading the fake one.
        os::set_tick_source(nullptr);
        stime_reset_for_tests();
        SemaphoreLogMask = savedMask_;
    }

    // Sets the clock to t ms after its start.
    static void set_time(uint32_t t) { gNow.store(kBase + t); }

    // Waits for n more clock readings (at least n passes of the main thread
    // while no worker reads it).
    static bool wait_readings(uint64_t n)
    {
        // The target is relative to the count now, so earlier readings do not count; readings show
        // the timer thread has seen the new time before a test asserts that nothing ran.
        const uint64_t target = gReads.load() + n;
        return wait_until([&] { return gReads.load() >= target; });
    }

    bool has_typed(const std::string& typedLine) const
    {
        // Typed lines carry the log type before a '|', for example "GS_LOG_ERR|GLBSEM ...", and
        // must match whole.
        auto lines = log_.typed();
        return std::find(lines.begin(), lines.end(), typedLine) != lines.end();
    }

    // Builds the identifier the service logs for a record: "tm=0x" and the pointer in upper-case
    // hex, cut down to unsigned; a pointer whose low 32 bits are 1234abcd gives "tm=0x1234ABCD".
    static std::string hex_id(const GS_TIMER* tm)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "tm=0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(tm)));
        return buf;
    }

    // Captures log lines written during the test.
    holtar_test::LineCapture log_;
    // Outlives the service's threads: destroyed after TearDown's cleanup.
    Probe probe_;

private:
    // Semaphore log mask in force before SetUp, restored by TearDown.
    uint32_t savedMask_ = 0;
};

// Each bad argument makes start return null and writes its own error line: types 3 and 0, interval
// 0 and a null callback; ending a null record returns 1.
TEST_F(GlbTimer, RefusesBadTimersWithTheirLines)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    struct Case {
        uint32_t type;
        uint32_t interval;
        gs_timer_callback callback;
        const char* line;
    };
    const Case cases[] = {
        {3, 100, Probe::callback, "GS_LOG_ERR|GLBSEM gs_timer_start error: invalid type=3"},
        {0, 100, Probe::callback, "GS_LOG_ERR|GLBSEM gs_timer_start error: invalid type=0"},
        {GS_TIMER_ONESHOT, 0, Probe::callback, "GS_LOG_ERR|GLBSEM gs_timer_start error: invalid interval=0"},
        {GS_TIMER_PERIODIC, 100, nullptr, "GS_LOG_ERR|GLBSEM gs_timer_start error: invalid callback_fun=NULL"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so has_typed can only match the line this case produced.
        log_.clear();
        EXPECT_EQ(gs_timer_start(c.type, c.interval, c.callback, &p), nullptr) << c.line;
        EXPECT_TRUE(has_typed(c.line)) << c.line;
    }
    log_.clear();
    EXPECT_EQ(gs_timer_end(nullptr), 1);
    EXPECT_TRUE(has_typed("GS_LOG_ERR|GLBSEM gs_timer_end error: invalid timer_id=NULL"));
}

TEST_F(GlbTimer, OneShotRunsOnceOneIntervalAfterStartAndSignalsItsEnd)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    // End event handed to gs_timer_start_ex; the service signals it when it frees the record.
    GS_EVENT end = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    // Started at 1000 with interval 50, so the timer is first due at 1050.
    set_time(1000);
    GS_TIMER* tm = gs_timer_start_ex(GS_TIMER_ONESHOT, 50, Probe::callback, &p, end);
    ASSERT_NE(tm, nullptr);
    EXPECT_TRUE(log_.has("GLBSEM gs_timer_start: thread threadId=0x"));
    EXPECT_TRUE(log_.has("started timer " + hex_id(tm)));

    set_time(1049);
    // Five readings at 1049 show the timer thread looked at a time one millisecond short of due.
    ASSERT_TRUE(wait_readings(5));
    EXPECT_EQ(p.calls.load(), 0) << "not due before one interval";

    set_time(1050);
    ASSERT_EQ(p.entered.wait(kGenerous), 0);
    EXPECT_EQ(gs_wait_event_sem(end, kGenerous, __FILE__, __LINE__), 0);
    // Exactly 1050: the callback ran at the first reading that reached the due time.
    EXPECT_EQ(p.lastAt.load(), 1050);
    // Logged just after the end event is signalled.
    EXPECT_TRUE(wait_until([&] { return log_.has("stopped timer " + hex_id(tm)); }));

    // Far past any further due time, so a second call would show the one-shot running again.
    set_time(5000);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(p.calls.load(), 1);

    // The freed record is no longer listed and is not touched.
    log_.clear();
    // The record is looked up in the list, not used, so ending it again returns 1; substr(5) drops
    // "tm=0x" to leave the hex digits the error line shows.
    EXPECT_EQ(gs_timer_end(tm), 1);
    EXPECT_TRUE(log_.has("GLBSEM gs_timer_remove error: timer_id=" + hex_id(tm).substr(5) + " not found in list"));
    gs_free_event_sem(end);
}

TEST_F(GlbTimer, RemovingARunningTimerFreesItOnlyAfterItsCallback)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    // The callback blocks, so the timer is still running when it is ended.
    p.block = true;
    GS_EVENT end = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    GS_TIMER* tm = gs_timer_start_ex(GS_TIMER_PERIODIC, 20, Probe::callback, &p, end);
    ASSERT_NE(tm, nullptr);
    // Started at time 0 with interval 20, so it is due now.
    set_time(20);
    ASSERT_EQ(p.entered.wait(kGenerous), 0);

    // Ending a running timer does not wait for its callback.
    EXPECT_EQ(gs_timer_end(tm), 0) << "returns at once";
    EXPECT_TRUE(log_.has("stopping timer " + hex_id(tm) + " (terminate=TRUE)"));
    // A zero-timeout wait returns 2 here, meaning the end event is not signalled yet because the
    // record is still in use.
    EXPECT_EQ(gs_wait_event_sem(end, 0, __FILE__, __LINE__), 2) << "still in use by its callback";
    EXPECT_FALSE(log_.has("stopped timer " + hex_id(tm)));

    // Releases the blocked callback; only after it returns is the record freed and its end event
    // signalled.
    p.go.set();
    EXPECT_EQ(gs_wait_event_sem(end, kGenerous, __FILE__, __LINE__), 0);
    // Logged just after the end event is signalled.
    EXPECT_TRUE(wait_until([&] { return log_.has("stopped timer " + hex_id(tm)); }));
    // Time far beyond further due times still gives one call: an ended periodic timer never runs
    // again.
    set_time(1000);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(p.calls.load(), 1);
    gs_free_event_sem(end);
}

TEST_F(GlbTimer, RemovingATimerFromItsOwnCallbackFreesItAfterTheCallback)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    GS_EVENT end = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    p.selfEnd = end;
    // The probe gets its own record, so its callback can end that record.
    p.self = gs_timer_start_ex(GS_TIMER_PERIODIC, 20, Probe::callback, &p, end);
    ASSERT_NE(p.self, nullptr);
    set_time(20);

    // The end event arrives only after the callback has returned.
    ASSERT_EQ(gs_wait_event_sem(end, kGenerous, __FILE__, __LINE__), 0);
    // Ending itself from inside its callback succeeds.
    EXPECT_EQ(p.selfEndRc.load(), 0);
    // The poll inside the callback found the end event unsignalled, so the record was not freed
    // while its callback ran.
    EXPECT_EQ(p.endSignalledInside.load(), 0) << "not freed while its callback ran";
    ASSERT_TRUE(wait_until([&] { return log_.has("stopped timer " + hex_id(p.self)); }));
    // The stopping line is written before the stopped line, matching ending first and freeing
    // after the callback.
    const int stopping = log_.index_of("stopping timer " + hex_id(p.self) + " (terminate=TRUE)");
    const int stopped = log_.index_of("stopped timer " + hex_id(p.self));
    EXPECT_GE(stopping, 0);
    EXPECT_GT(stopped, stopping);

    set_time(1000);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(p.calls.load(), 1);
    gs_free_event_sem(end);
}

TEST_F(GlbTimer, SlowPeriodicTimerIsNextDueOneIntervalAfterItsCallbackEnds)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    p.block = true;
    GS_EVENT end = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    GS_TIMER* tm = gs_timer_start_ex(GS_TIMER_PERIODIC, 100, Probe::callback, &p, end);
    ASSERT_NE(tm, nullptr);
    // First due at 100 (interval 100 from time 0).
    set_time(100);
    ASSERT_EQ(p.entered.wait(kGenerous), 0);
    EXPECT_EQ(p.lastAt.load(), 100);

    // The callback takes 2.5 intervals; meanwhile the timer is due again but
    // never runs on a second worker.
    set_time(350);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(p.calls.load(), 1);

    // Release it and wait until its worker has read the clock after it (350).
    gWatchedReads.store(0);
    gWatchedThread.store(p.lastThread.load());
    p.go.set();
    ASSERT_TRUE(wait_until([] { return gWatchedReads.load() >= 1; }));
    // Stops watching, so later readings by that worker are not counted.
    gWatchedThread.store(0);

    // The next due time is 350 + 100 = 450, not 200 or 300, so at 449 nothing has run.
    set_time(449);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(p.calls.load(), 1) << "no catching up after a slow callback";

    // releaseAll stays set, so the second call passes its wait without blocking.
    p.releaseAll.set();
    set_time(450);
    ASSERT_EQ(p.entered.wait(kGenerous), 0);
    EXPECT_EQ(p.calls.load(), 2);
    // 450 = 350 + 100: the interval is measured from the end of the slow callback.
    EXPECT_EQ(p.lastAt.load(), 450);

    EXPECT_EQ(gs_timer_end(tm), 0);
    EXPECT_EQ(gs_wait_event_sem(end, kGenerous, __FILE__, __LINE__), 0);
    gs_free_event_sem(end);
}

TEST_F(GlbTimer, WorkerPoolGrowsUnderLoadUpToItsMaximumAndShrinksBack)
{
    // Pool bounds: four workers at start, at most six.
    ASSERT_EQ(gs_timer_init(4, 6), 0);
    // Init starts the minimum number of workers, each logging one starting line.
    EXPECT_EQ(log_.count("GLBSEM: starting timer worker thread threadId=0x"), 4u);

    Probe& p = probe_;
    p.block = true;
    std::vector<GS_TIMER*> timers;
    for (int i = 0; i < 8; ++i) {
        // Eight periodic timers, interval 10, all sharing the blocking probe.
        timers.push_back(gs_timer_start(GS_TIMER_PERIODIC, 10, Probe::callback, &p));
        ASSERT_NE(timers.back(), nullptr);
    }
    // Four workers block in callbacks while more timers are due; a timer being
    // run counts as busy once it is due again.
    set_time(10);
    // Four workers are held in callbacks, leaving four due timers without a worker.
    ASSERT_TRUE(wait_until([&] { return p.inside.load() == 4; }));
    // Every timer is now due again, including the four being run, which counts them as busy and
    // drives the pool to grow.
    set_time(1000);
    // The pool grows one worker at a time until six callbacks run at once.
    ASSERT_TRUE(wait_until([&] { return p.inside.load() == 6; }));
    // Still eight due or busy timers for six workers: no seventh worker.
    set_time(2000);
    ASSERT_TRUE(wait_readings(30));
    // Thirty more readings with eight timers due or busy still leave six callbacks: the maximum
    // holds.
    EXPECT_EQ(p.inside.load(), 6) << "never more workers than the maximum";
    EXPECT_EQ(p.mostInside.load(), 6);
    // Exactly six workers were ever started, four at init and two added.
    EXPECT_EQ(log_.count("GLBSEM: starting timer worker thread threadId=0x"), 6u);

    // Callbacks are released before ending the timers, so every end succeeds and the pool becomes
    // idle.
    p.releaseAll.set();
    for (GS_TIMER* tm : timers)
        EXPECT_EQ(gs_timer_end(tm), 0);

    // Idle workers are stopped one at a time down to the minimum.
    ASSERT_TRUE(wait_until([&] { return log_.has("(4 worker threads left)"); }));
    EXPECT_TRUE(log_.has("(5 worker threads left)"));
    // After more readings no worker below the minimum is stopped.
    ASSERT_TRUE(wait_readings(30));
    EXPECT_FALSE(log_.has("(3 worker threads left)"));
    EXPECT_TRUE(wait_until([&] { return p.inside.load() == 0; }));
}

TEST_F(GlbTimer, CleanupSignalsRemainingTimersAndLaterStartsAreRefused)
{
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    Probe& p = probe_;
    GS_EVENT end = gs_get_event_sem_ex(true, __FILE__, __LINE__);
    // Interval 1000 and the clock never moves, so the timer is still waiting when cleanup runs.
    GS_TIMER* tm = gs_timer_start_ex(GS_TIMER_PERIODIC, 1000, Probe::callback, &p, end);
    ASSERT_NE(tm, nullptr);

    // Cleanup frees the remaining record, signals its end event and stops every worker and the
    // timer thread.
    EXPECT_EQ(gs_timer_cleanup(GS_INFINITE), 0);
    EXPECT_EQ(gs_wait_event_sem(end, 0, __FILE__, __LINE__), 0) << "the freed record's end event is signalled";
    EXPECT_TRUE(log_.has("(0 worker threads left)"));
    EXPECT_TRUE(log_.has("GLBSEM timer thread threadId=0x"));

    log_.clear();
    // After cleanup, starting a timer is refused with the line asserted below, and the service is
    // not started again implicitly.
    EXPECT_EQ(gs_timer_start(GS_TIMER_PERIODIC, 10, Probe::callback, &p), nullptr);
    EXPECT_TRUE(has_typed("GS_LOG_NERR|GLBSEM gs_timer_end error: timer thread exited"));
    // With the service gone, ending the freed record returns 1 with its own line.
    EXPECT_EQ(gs_timer_end(tm), 1);
    EXPECT_TRUE(has_typed("GS_LOG_NERR|GLBSEM gs_timer_end error: timer support not initialized"));
    // A second cleanup with nothing running still returns 0.
    EXPECT_EQ(gs_timer_cleanup(GS_INFINITE), 0) << "nothing to clean";

    // An explicit init starts the service again.
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    GS_TIMER* again = gs_timer_start(GS_TIMER_ONESHOT, 10, Probe::callback, &p);
    ASSERT_NE(again, nullptr);
    set_time(10);
    EXPECT_EQ(p.entered.wait(kGenerous), 0);
    gs_free_event_sem(end);
}

TEST_F(GlbTimer, InitAppliesItsPoolBoundsOnce)
{
    // Pool bounds given to init and the number of workers it should start.
    struct Case {
        uint32_t min, max;
        size_t workers;
    };
    // min 0 and max 0 give four workers, min 2 with max 0 gives two, and min 6 with max 2 gives
    // six.
    const Case cases[] = {{0, 0, 4}, {2, 0, 2}, {6, 2, 6}};
    for (const Case& c : cases) {
        log_.clear();
        ASSERT_EQ(gs_timer_init(c.min, c.max), 0);
        EXPECT_EQ(log_.count("GLBSEM gs_timer_init: starting timer thread threadId=0x"), 1u);
        // A second init while the service runs returns 0 and changes nothing, so the counts below
        // still follow the first call's bounds.
        EXPECT_EQ(gs_timer_init(1, 1), 0) << "already running";
        EXPECT_EQ(log_.count("GLBSEM: starting timer worker thread"), c.workers) << c.min << "/" << c.max;
        EXPECT_EQ(gs_timer_cleanup(GS_INFINITE), 0);
        EXPECT_EQ(log_.count("GLBSEM: stopped timer worker thread"), c.workers);
        // Each worker writes two lines with this prefix, one when it starts and one when it exits.
        EXPECT_EQ(log_.count("GLBSEM timer worker thread threadId="), 2 * c.workers) << "started and exiting";
    }
}

TEST_F(GlbTimer, FirstStartInitialisesTheService)
{
    Probe& p = probe_;
    // Starting a timer without init brings the service up with its own defaults: one timer thread
    // and four workers.
    GS_TIMER* tm = gs_timer_start(GS_TIMER_ONESHOT, 10, Probe::callback, &p);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(log_.count("GLBSEM gs_timer_init: starting timer thread threadId=0x"), 1u);
    EXPECT_EQ(log_.count("GLBSEM: starting timer worker thread"), 4u);
    set_time(10);
    EXPECT_EQ(p.entered.wait(kGenerous), 0);
    // The callback ran on a worker thread, not on the thread that started the timer.
    EXPECT_NE(p.lastThread.load(), os::current_thread_id());
}

} // namespace

}  // namespace file_glbtimer_test
