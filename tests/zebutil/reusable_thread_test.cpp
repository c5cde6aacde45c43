#include "zebutil/ReusableThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_reusable_thread_test {

using namespace TAVREL::SystemObjects;

namespace {

// Each run either waits for its end event or returns (or throws) at once,
// and records the platform thread it ran on.
class RunProbe : public ReusableThread {
public:
    enum class Mode { UntilStopped, ReturnAtOnce, Throw };
    explicit RunProbe(Mode mode) : m_mode(mode) { SetName("RunProbe"); }
    ~RunProbe() override { End(); }
    void SetMode(Mode mode) { m_mode.store(mode); }

    std::atomic<uint32_t> lastThread{0};
    std::atomic<bool> sawStopping{false};
    Event began{false};
    Event returned{false};

protected:
    void RunOnce() override
    {
        lastThread.store(GET_THREAD_ID());
        began.Set();
        switch (m_mode.load()) {
        case Mode::UntilStopped:
            GetRunEndEvent()->Wait(INFINITE);
            sawStopping.store(IsStopping());
            break;
        case Mode::ReturnAtOnce:
            break;
        case Mode::Throw:
            returned.Set();
            throw std::runtime_error("boom");
        }
        returned.Set();
    }

private:
    std::atomic<Mode> m_mode;
};

// Runs of one object share one platform thread, whether a run ended by
// itself, was stopped or threw; End lets it go, and the next Start makes one.
TEST(ReusableThread, RunsShareOnePlatformThreadUntilEnd)
{
    RunProbe t(RunProbe::Mode::UntilStopped);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(t.began.Wait(kGenerous), 0);
    const uint32_t platform = t.lastThread.load();
    EXPECT_EQ(platform, t.GetThreadId());
    EXPECT_TRUE(t.Start()) << "a run under way";
    EXPECT_TRUE(t.Stop());
    EXPECT_TRUE(t.sawStopping.load());
    EXPECT_TRUE(t.IsRunning()) << "parked, not ended";

    for (RunProbe::Mode mode : {RunProbe::Mode::ReturnAtOnce, RunProbe::Mode::Throw, RunProbe::Mode::UntilStopped}) {
        t.SetMode(mode);
        ASSERT_TRUE(t.Start());
        ASSERT_EQ(t.began.Wait(kGenerous), 0);
        if (mode == RunProbe::Mode::UntilStopped) {
            EXPECT_FALSE(t.IsStopping()) << "a new run starts unstopped";
        }
        EXPECT_TRUE(t.Stop()); // waits until the run is over
        EXPECT_EQ(t.lastThread.load(), platform);
    }
    EXPECT_EQ(t.RunsBegun(), 4u);

    t.End();
    EXPECT_FALSE(t.IsRunning());
    t.SetMode(RunProbe::Mode::ReturnAtOnce);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(t.began.Wait(kGenerous), 0);
    EXPECT_NE(t.GetThreadId(), 0u);
    EXPECT_EQ(t.lastThread.load(), t.GetThreadId());
    EXPECT_EQ(t.RunsBegun(), 5u);
}

// A Stop right after a Start still lets the run begin, and it sees its end
// event set at once; Stop returns once it is over. Stop and End without a
// run do nothing.
TEST(ReusableThread, StopRightAfterStartEndsTheRunThatWasDue)
{
    RunProbe idle(RunProbe::Mode::UntilStopped);
    EXPECT_TRUE(idle.Stop());
    idle.End();
    EXPECT_EQ(idle.RunsBegun(), 0u);

    RunProbe t(RunProbe::Mode::UntilStopped);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(t.Start());
        ASSERT_TRUE(t.Stop());
        ASSERT_EQ(t.returned.Wait(0), 0) << "round " << i << ": the run is over when Stop returns";
    }
    EXPECT_EQ(t.RunsBegun(), 20u);
}

} // namespace

}  // namespace file_reusable_thread_test
