/*
 * Exercises the wait primitives: Event Wait results (0 when signalled, -1 on timeout, -2 when the
 * event was never created), auto-reset versus manual-reset behaviour, and WaitForMultipleEvents,
 * which returns the lowest signalled index and consumes only that event's auto-reset signal. Mutex
 * tests cover recursive counting, release after as many unlocks, destruction while held and
 * locking an uncreated mutex; NullMutex's guard always reports locked. The thread-safety warning
 * is disabled for the deliberately unbalanced locking below.
 */
#include "zebutil/SystemObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "assert_guard.h"
#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_mutex_event_test {

// These tests take the lock recursively, release it at depth 0 and destroy it
// while held on purpose: the compiler's lock checks do not model that.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

using namespace TAVREL::SystemObjects;

namespace {

TEST(Event, SingleWaitCases)
{
    struct Case {
        const char* name;
        bool manual;
        bool signal;
        std::vector<int> waits;  // results of successive Wait(0)
    } cases[] = {
        {"non-signalled", false, false, {-1}},
        {"auto-reset signalled", false, true, {0, -1}},
        {"manual-reset signalled", true, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The first argument chooses manual reset and the second creates the event.
        Event ev(c.manual, true);
        if (c.signal)
            ev.Set();
        for (size_t i = 0; i < c.waits.size(); ++i)
            EXPECT_EQ(ev.Wait(0), c.waits[i]) << c.name << " wait " << i;
    }
}

TEST(Event, IsNullFollowsCreateFlagAndUncreatedWaitFails)
{
    Event created(false, true);
    Event uncreated(false, false);
    EXPECT_FALSE(created.IsNull());
    EXPECT_TRUE(uncreated.IsNull());
    EXPECT_EQ(uncreated.Wait(0), -2);
    uncreated.Create();
    EXPECT_FALSE(uncreated.IsNull());
}

TEST(WaitForMultipleEvents, Cases)
{
    Event a(false), b(false);
    // An empty list is an error, -2, and not a timeout.
    EXPECT_EQ(WaitForMultipleEvents({}, 0), -2);
    b.Set();
    EXPECT_EQ(WaitForMultipleEvents({&a, &b}, 0), 1);
    a.Set();
    b.Set();
    // With both signalled, the lowest index wins.
    EXPECT_EQ(WaitForMultipleEvents({&a, &b}, 0), 0);
    EXPECT_EQ(a.Wait(0), -1) << "winner's auto-reset signal consumed";
    EXPECT_EQ(b.Wait(0), 0) << "loser untouched";
    EXPECT_EQ(WaitForMultipleEvents({&a, &b}, 0), -1);

    std::vector<std::unique_ptr<Event>> many;
    EventList list;
    for (int i = 0; i < 65; ++i) {
        many.push_back(std::make_unique<Event>(true));
        list.push_back(many.back().get());
    }
    list[64]->Set();
    // 65 events are rejected with -2 even though one of them is set.
    EXPECT_EQ(WaitForMultipleEvents(list, 0), -2);
    list.pop_back();
    list[63]->Set();
    EXPECT_EQ(WaitForMultipleEvents(list, 0), 63) << "64 events are allowed";
}

TEST(WaitForMultipleEvents, WakesWhenAnotherThreadSets)
{
    Event a(false), b(true);
    std::thread t([&] { b.Set(); });
    EXPECT_EQ(WaitForMultipleEvents({&a, &b}, kGenerous), 1);
    t.join();
}

TEST(Mutex, RecursiveLockIsFreeAfterAsManyUnlocks)
{
    Mutex m(true);
    EXPECT_TRUE(m.Lock(INFINITE));
    EXPECT_TRUE(m.Lock(INFINITE));
    m.Unlock();
    std::atomic<bool> otherGotIt{false};
    // Set before the thread blocks in Lock, so after the wait below the thread is trying, or about
    // to try, for the mutex the main thread still holds once.
    Event tried(true);
    std::thread t1([&] {
        // Still held once by the main thread.
        tried.Set();
        Lock l(m);
        otherGotIt = true;
    });
    ASSERT_EQ(tried.Wait(kGenerous), 0);
    EXPECT_FALSE(otherGotIt.load());
    m.Unlock();
    t1.join();
    EXPECT_TRUE(otherGotIt.load());
    EXPECT_EQ(m.LockCount(), 0);
    m.Unlock();  // at count 0: nothing
    EXPECT_EQ(m.LockCount(), 0);
    EXPECT_TRUE(m.Lock(INFINITE));
    m.Unlock();
}

TEST(Mutex, DestroyWithCountTwoReleasesOneLevel)
{
    auto m = std::make_unique<Mutex>(true);
    m->Lock(INFINITE);
    m->Lock(INFINITE);
    m.reset();  // must not hang or crash
    SUCCEED();
}

TEST(Mutex, UncreatedLockAssertsAndFails)
{
    holtar_test::AssertCounter asserts;
    Mutex m(false);
    // Locking an uncreated mutex fails and raises exactly one assertion, "m_created"; a Lock guard
    // on it then reports not locked.
    EXPECT_FALSE(m.Lock(INFINITE));
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_EQ(asserts.last(), "m_created");
    {
        Lock l(m);
        EXPECT_FALSE(l.IsLocked());
    }
    EXPECT_EQ(m.LockCount(), 0);
}

TEST(NullMutex, LockGuardDoesNothing)
{
    NullMutex nm;
    NullLock l(nm);
    EXPECT_TRUE(l.IsLocked());
}

}  // namespace

}  // namespace file_mutex_event_test
