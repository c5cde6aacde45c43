#include "zebutil/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "assert_guard.h"
#include "fake_tick.h"
#include "log_capture.h"
#include "runtime/stime.h"
#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_timer_test {

using namespace TAVREL::SystemObjects;

namespace {

constexpr uint32_t kBase = 700000; // fake tick at which the clock starts

// The fake millisecond tick (starts at kBase in each test's set-up).
using holtar_test::fake_tick;
using holtar_test::gNow;
using holtar_test::gReads;
using holtar_test::gWatchedReads;
using holtar_test::gWatchedThread;
using holtar_test::wait_until;

class ProbeTimer : public Timer<2> {
public:
    ~ProbeTimer() override { Stop(); }

    void OnTimer() override
    {
        // On the way out, start counting this worker's clock readings: the
        // first one is the worker's reading after the tick.
        struct Exit {
            ProbeTimer* t;
            ~Exit()
            {
                gWatchedReads.store(0);
                gWatchedThread.store(os::current_thread_id());
                t->exits++;
            }
        } exit{this};
        calls++;
        entered.Set();
        if (block)
            go.Wait(kGenerous);
        if (throwOnce.exchange(false))
            throw std::runtime_error("boom");
        if (stopper != nullptr)
            stopReturnedBeforeEnd = stopper->load();
        finished++;
    }

    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    std::atomic<int> exits{0}; // OnTimer returned or threw
    std::atomic<bool> block{false};
    std::atomic<bool> throwOnce{false};
    std::atomic<bool>* stopper = nullptr; // set by a stopping thread when its Stop returned
    std::atomic<bool> stopReturnedBeforeEnd{false};
    Event entered{false};
    Event go{false};
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNow.store(kBase);
        gWatchedThread.store(0);
        os::set_tick_source(fake_tick);
        stime_reset_for_tests();
        stime_init();
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
    }
    void TearDown() override
    {
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        os::set_tick_source(nullptr);
        stime_reset_for_tests();
    }

    static void set_time(uint32_t t) { gNow.store(kBase + t); }
    static bool wait_readings(uint64_t n)
    {
        const uint64_t target = gReads.load() + n;
        return wait_until([&] { return gReads.load() >= target; });
    }

    // Waits until the n-th OnTimer has returned and its worker has read the
    // clock after it, so that moving the clock now cannot make that tick look
    // slow (a slow tick shifts the next run).
    static void settle(ProbeTimer& t, int n)
    {
        ASSERT_TRUE(wait_until([&] { return t.exits.load() >= n; }));
        ASSERT_TRUE(wait_until([] { return gWatchedReads.load() >= 1; }));
        gWatchedThread.store(0);
    }

    // Stops t while its OnTimer runs: Stop must return only after OnTimer ended.
    static void check_stop_waits_for_running_tick(ProbeTimer& t)
    {
        t.block = true;
        std::atomic<bool> stopped{false};
        t.stopper = &stopped;
        const int before = t.finished.load();
        ASSERT_EQ(t.entered.Wait(kGenerous), 0);
        EXPECT_TRUE(t.IsBusy());

        std::thread stopper([&] {
            t.Stop();
            stopped = true;
        });
        // Give Stop a moment to start waiting; the outcome does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.go.Set();
        stopper.join();
        EXPECT_FALSE(t.stopReturnedBeforeEnd.load());
        EXPECT_EQ(t.finished.load(), before + 1);
        EXPECT_FALSE(t.IsRunning());
        EXPECT_FALSE(t.IsBusy());
        t.stopper = nullptr;
        t.block = false;
    }
};

TEST_F(TimerTest, RunsEveryIntervalUntilStoppedAndRestarts)
{
    ProbeTimer t;
    t.SetName("ProbeTimer");
    t.m_interval = 100;
    EXPECT_FALSE(t.IsRunning());
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(t.Start()) << "already running";

    set_time(100);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    settle(t, 1);
    set_time(200);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    settle(t, 2);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    set_time(1000);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(t.calls.load(), 2);

    ASSERT_TRUE(t.Start());
    set_time(1100);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    EXPECT_EQ(t.calls.load(), 3);
}

TEST_F(TimerTest, AFirstDelaySetsThePhaseOfTheTicks)
{
    ProbeTimer t;
    t.m_interval = 100;
    ASSERT_TRUE(t.StartFirst(30));
    set_time(29);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(t.calls.load(), 0);
    set_time(30);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    settle(t, 1);
    set_time(129);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(t.calls.load(), 1) << "then every interval";
    set_time(130);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    EXPECT_EQ(t.calls.load(), 2);
}

TEST_F(TimerTest, StartRefusalsLeaveTheTimerStopped)
{
    holtar_test::AssertCounter asserts;
    holtar_test::LineCapture log;
    ProbeTimer t;
    EXPECT_FALSE(t.Start()) << "interval 0";
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_EQ(asserts.last(), "m_interval > 0");
    EXPECT_FALSE(t.IsRunning());

    ASSERT_EQ(gs_timer_cleanup(GS_INFINITE), 0);
    t.m_interval = 100;
    EXPECT_FALSE(t.Start()) << "the service has ended";
    EXPECT_EQ(asserts.failures(), 2);
    EXPECT_EQ(asserts.last(), "m_pTimer");
    EXPECT_TRUE(log.has("GLBSEM gs_timer_end error: timer thread exited"));
    EXPECT_FALSE(t.IsRunning());
}

TEST_F(TimerTest, StopReturnsOnlyAfterARunningOnTimerFinished)
{
    ProbeTimer t;
    t.m_interval = 100;
    t.block = true;
    ASSERT_TRUE(t.Start());
    set_time(100);
    check_stop_waits_for_running_tick(t);
    set_time(1000);
    ASSERT_TRUE(wait_readings(10));
    EXPECT_EQ(t.calls.load(), 1);
}

TEST_F(TimerTest, StopAfterServiceCleanupReturnsAndARestartedTimerStillWaits)
{
    auto t = std::make_unique<ProbeTimer>();
    t->m_interval = 100;
    ASSERT_TRUE(t->Start());
    ASSERT_EQ(gs_timer_cleanup(GS_INFINITE), 0);

    // Without a service nobody would signal the end event: Stop must not wait.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        t->Stop();
        stopped = true;
    });
    if (!wait_until([&] { return stopped.load(); })) {
        stopper.detach();
        t.release(); // still in use by the stuck thread
        FAIL() << "Stop after cleanup did not return";
    }
    stopper.join();
    EXPECT_FALSE(t->IsRunning());

    // The cleanup's signal of the end event must not cut a later Stop short.
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    ASSERT_TRUE(t->Start());
    set_time(100);
    check_stop_waits_for_running_tick(*t);
}

TEST_F(TimerTest, AnExceptionFromOnTimerIsLoggedAndTheTimerGoesOn)
{
    holtar_test::LineCapture log;
    ProbeTimer t;
    t.SetName("Thrower");
    t.m_interval = 100;
    t.throwOnce = true;
    ASSERT_TRUE(t.Start());
    set_time(100);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    ASSERT_TRUE(wait_until([&] { return log.has("Timer 'Thrower': exception in OnTimer: boom"); }));
    EXPECT_TRUE(wait_until([&] { return !t.IsBusy(); }));
    settle(t, 1);
    set_time(200);
    ASSERT_EQ(t.entered.Wait(kGenerous), 0);
    ASSERT_TRUE(wait_until([&] { return t.finished.load() == 1; }));
}

} // namespace

}  // namespace file_timer_test
