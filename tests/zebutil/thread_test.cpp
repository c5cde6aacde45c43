#include "zebutil/SystemObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "assert_guard.h"
#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_thread_test {

using namespace TAVREL::SystemObjects;

namespace {

// Signals an event when the thread that armed it has ended: thread-local
// objects are destroyed after the thread's whole entry point has returned.
struct ThreadEndSignal {
    Event* ended = nullptr;
    ~ThreadEndSignal()
    {
        if (ended)
            ended->Set();
    }
};
thread_local ThreadEndSignal tEndSignal;

// Run either waits for the terminate event or returns by itself at once.
class ProbeThread : public Thread {
public:
    enum class Mode { UntilStopped, ReturnAtOnce, Throw, StopItself };

    // ended (owned by the caller, may be null) is signalled once each started thread has ended.
    explicit ProbeThread(Mode mode, Event* ended = nullptr) : m_mode(mode), m_ended(ended) {}
    ~ProbeThread() override { Stop(); }

    uint32_t Run() override
    {
        tEndSignal.ended = m_ended;
        runs++;
        began.Set();
        switch (m_mode) {
        case Mode::UntilStopped:
            m_pTermEvent->Wait(INFINITE);
            break;
        case Mode::ReturnAtOnce:
            break;
        case Mode::Throw:
            throw std::runtime_error("boom");
        case Mode::StopItself:
            Stop();
            termSeen = m_pTermEvent->Wait(0) == 0;
            break;
        }
        return 0;
    }

    // Its own work first: once the base version has run, the owner may delete the object.
    bool OnExit() override
    {
        exits++;
        return Thread::OnExit();
    }

    Event* TermEvent() const { return m_pTermEvent.get(); }

    std::atomic<int> runs{0};
    std::atomic<int> exits{0};
    std::atomic<bool> termSeen{false};
    Event began{false};  // once per Run

private:
    Mode m_mode;
    Event* m_ended;
};

std::string platformThreadName(uint32_t id)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(Thread, StartHandsOverToARunningNamedThread)
{
    ProbeThread t(ProbeThread::Mode::UntilStopped);
    t.SetName("AVeryLongThreadNameForTesting");
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Wait(0)) << "nothing running: true at once";

    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.IsRunning());
    ASSERT_NE(t.GetThreadId(), 0u);
    EXPECT_NE(t.GetThreadId(), GET_THREAD_ID());
    // The start-up steps are done when Start returns: named, start signal consumed.
    EXPECT_EQ(platformThreadName(t.GetThreadId()), "AVeryLongThread");
    EXPECT_EQ(t.GetName(), "AVeryLongThreadNameForTesting");
    EXPECT_EQ(t.GetStartEvent()->Wait(0), -1);
    ASSERT_EQ(t.began.Wait(kGenerous), 0);

    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), 0u);
    EXPECT_EQ(t.exits.load(), 0) << "a stopped thread does not run OnExit";
}

TEST(Thread, StartOnARunningThreadStartsNoSecondOne)
{
    ProbeThread t(ProbeThread::Mode::UntilStopped);
    ASSERT_TRUE(t.Start());
    const uint32_t id = t.GetThreadId();
    EXPECT_TRUE(t.Start());
    // Two racing starters: the second waits on the mutex and finds it running.
    std::thread a([&] { t.Start(); });
    std::thread b([&] { t.Start(); });
    a.join();
    b.join();
    EXPECT_EQ(t.GetThreadId(), id);
    t.Stop();
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(Thread, RunReturningByItselfEndsInOnExitAndObjectStopsRunning)
{
    Event ended(false);
    ProbeThread t(ProbeThread::Mode::ReturnAtOnce, &ended);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(ended.Wait(kGenerous), 0);
    EXPECT_EQ(t.exits.load(), 1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), 0u);
    EXPECT_TRUE(t.Wait(0));

    // Stop now only discards the events.
    EXPECT_TRUE(t.Stop());
    EXPECT_EQ(t.GetStartEvent(), nullptr);
    EXPECT_EQ(t.TermEvent(), nullptr);

    // And the object can be started again.
    ASSERT_TRUE(t.Start());
    ASSERT_NE(t.GetStartEvent(), nullptr);
    ASSERT_EQ(ended.Wait(kGenerous), 0);
    EXPECT_EQ(t.runs.load(), 2);
    EXPECT_EQ(t.exits.load(), 2);
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, StopThenStartGivesAFreshThreadWithFreshEvents)
{
    ProbeThread t(ProbeThread::Mode::UntilStopped);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(t.began.Wait(kGenerous), 0);
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsStopping());
    EXPECT_EQ(t.GetStartEvent(), nullptr);
    EXPECT_EQ(t.TermEvent(), nullptr);
    EXPECT_TRUE(t.Stop()) << "second Stop is harmless";

    ASSERT_TRUE(t.Start());
    ASSERT_NE(t.TermEvent(), nullptr);
    EXPECT_TRUE(t.TermEvent()->IsManualReset());
    ASSERT_NE(t.GetStartEvent(), nullptr);
    EXPECT_FALSE(t.GetStartEvent()->IsManualReset());
    // The fresh terminate event is not signalled: the new Run keeps running.
    EXPECT_EQ(t.TermEvent()->Wait(0), -1);
    EXPECT_FALSE(t.Wait(0));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(t.Stop());
    EXPECT_EQ(t.runs.load(), 2);
    EXPECT_EQ(t.exits.load(), 0);
}

TEST(Thread, WaitZeroOnARunningThreadKeepsTheHandle)
{
    ProbeThread t(ProbeThread::Mode::UntilStopped);
    ASSERT_TRUE(t.Start());
    const uint32_t id = t.GetThreadId();
    EXPECT_FALSE(t.Wait(0));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), id);
    t.TermEvent()->Set();  // Run ends by itself; Wait (or OnExit) then releases the handle
    EXPECT_TRUE(t.Wait(kGenerous));
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), 0u);
}

// Deletes itself after Run; its destructor reports through an event it does not own.
class SelfDeletingThread : public Thread {
public:
    SelfDeletingThread(Event& destroyed, Event* go) : m_destroyed(destroyed), m_go(go) { SetDeleteOnExit(true); }
    ~SelfDeletingThread() override
    {
        Stop();
        m_destroyed.Set();
    }
    uint32_t Run() override
    {
        if (m_go)
            m_go->Wait(kGenerous);
        return 0;
    }

private:
    Event& m_destroyed;
    Event* m_go;
};

TEST(Thread, DeleteOnExitObjectIsGoneAfterRun)
{
    for (bool waitForGo : {false, true}) {
        Event destroyed(true);
        Event go(true);
        auto t = std::make_unique<SelfDeletingThread>(destroyed, waitForGo ? &go : nullptr);
        ASSERT_TRUE(t->Start());
        static_cast<void>(t.release());  // the thread owns it now
        go.Set();
        EXPECT_EQ(destroyed.Wait(kGenerous), 0) << "waitForGo=" << waitForGo;
    }
}

TEST(Thread, ExceptionFromRunIsCaughtAndEndsTheThreadInOrder)
{
    Event ended(false);
    ProbeThread t(ProbeThread::Mode::Throw, &ended);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(ended.Wait(kGenerous), 0);
    EXPECT_EQ(t.exits.load(), 1);
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, StopFromTheThreadItselfAssertsAndTheThreadEndsByItself)
{
    holtar_test::AssertCounter asserts;
    Event ended(false);
    ProbeThread t(ProbeThread::Mode::StopItself, &ended);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(ended.Wait(kGenerous), 0);
    EXPECT_EQ(t.exits.load(), 1);
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_EQ(asserts.last(), "GET_THREAD_ID () != m_id");
    EXPECT_TRUE(t.termSeen.load()) << "Run was told to end and kept its events";
    EXPECT_FALSE(t.IsRunning());
}

TEST(Tls, ValuesArePerThreadAndNullUntilStored)
{
    Tls a, b;
    EXPECT_NE(a.Index(), 0xFFFFFFFFu);
    EXPECT_EQ(a.GetValue(), nullptr);
    int mine = 1, theirs = 2;
    a.SetValue(&mine);
    EXPECT_EQ(a.GetValue(), &mine);
    EXPECT_EQ(b.GetValue(), nullptr) << "slots are independent";

    void* seenBefore = &mine;
    void* seenAfter = nullptr;
    std::thread other([&] {
        seenBefore = a.GetValue();
        a.SetValue(&theirs);
        seenAfter = a.GetValue();
    });
    other.join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    EXPECT_EQ(a.GetValue(), &mine);
}

TEST(Sleep, ReturnsAfterRoughlyTheTime)
{
    const auto start = std::chrono::steady_clock::now();
    Sleep(20);
    Sleep(0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace

}  // namespace file_thread_test
