// Owner pointer of threads and timers: the running body reaches the owner set before Start.
#include <gtest/gtest.h>

#include "zebutil/Owner.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_owner_test {

namespace {

using namespace TAVREL::SystemObjects;

struct Counter {
    Event done{false, true};
    int calls = 0;
};

class CountingThread : public OwnedThread<Counter> {
public:
    ~CountingThread() override { Stop(); }
    uint32_t Run() override
    {
        Counter* owner = GetOwner();
        ++owner->calls;
        owner->done.Set();
        return 0;
    }
};

class CountingTimer : public OwnedTimer<Counter> {
public:
    ~CountingTimer() override { Stop(); }
    void OnTimer() override { GetOwner()->done.Set(); }
};

TEST(Owner, ThreadAndTimerReachTheirOwner)
{
    Counter owner;
    CountingThread thread;
    EXPECT_EQ(thread.GetOwner(), nullptr);
    thread.SetOwner(&owner);
    ASSERT_TRUE(thread.Start());
    ASSERT_EQ(owner.done.Wait(10000), 0);
    thread.Wait(10000);
    EXPECT_EQ(owner.calls, 1);

    CountingTimer timer;
    timer.SetOwner(&owner);
    timer.m_interval = 10;
    ASSERT_TRUE(timer.Start());
    EXPECT_EQ(owner.done.Wait(10000), 0);
    timer.Stop();
}

}  // namespace

}  // namespace file_owner_test
