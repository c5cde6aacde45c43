/*
 * Checks the os layer: events whose constructor flag picks manual or auto reset, waited on singly
 * and with wait_any; threads started with an optional stack size, with their ids and names;
 * per-thread storage slots; a replaceable tick source; error text, clock frequency and local time;
 * and heap large-page detection and advice. Event and thread waits return 0 when signalled or
 * finished and 2 on timeout, while wait_any returns the index of the signalled event or -1.
 * kGenerous bounds the waits that are expected to succeed. The tick-source test puts the real
 * clock back before it ends, so later tick_ms calls do not keep reading the fake value.
 */
#include "platform/os.h"
#include "platform/heap.h"
#include "generous_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <thread>

namespace {

TEST(OsEvent, WaitAnyWakesOnLaterSetAndConsumesOnlyWinner)
{
    os::Event a(false), b(false);
    os::Event* list[] = {&a, &b};
    // b is set from another thread, possibly after wait_any has started blocking; the expected
    // result 1 is b's index.
    std::thread t([&] { b.set(); });
    EXPECT_EQ(os::Event::wait_any(list, 2, kGenerous), 1);
    t.join();
    // 2 is the timeout result: the multi-wait already consumed b's auto-reset signal.
    EXPECT_EQ(b.wait(0), 2) << "auto-reset signal consumed by the multi-wait";
    // A multi-wait that times out leaves no registration behind.
    EXPECT_EQ(os::Event::wait_any(list, 2, 1), -1);
    a.set();
    // a's signal is still there after the timed-out multi-wait, so no leftover registration took
    // it.
    EXPECT_EQ(a.wait(0), 0);
}

// A timeout of 0 makes wait_any return after its first pass over the list.
int wait_first_pass(os::Event* a, os::Event* b)
{
    os::Event* list[] = {a, b};
    return os::Event::wait_any(list, 2, 0);
}

TEST(OsEvent, WaitAnyWonOnFirstPassLeavesNoWaiterBehind)
{
    // The first event is registered with before the second is found signalled;
    // a later set of the first must not touch the finished wait.
    os::Event a(false), b(false);
    b.set();
    EXPECT_EQ(wait_first_pass(&a, &b), 1);
    a.set();
    EXPECT_EQ(a.wait(0), 0);
}

TEST(OsEvent, ManyWaitersOnManualEventAllRelease)
{
    // Manual reset: one set releases every waiter, including any thread that only starts waiting
    // after the set.
    os::Event ev(true);
    std::atomic<int> released{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            if (ev.wait(kGenerous) == 0)
                released++;
        });
    ev.set();
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(released.load(), 4);
}

// A thread started with a stack size gets a stack of at least that size.
TEST(OsThread, StartWithStackSize)
{
    // Static because the thread function is a captureless lambda passed as a plain function
    // pointer, which can reach only statics.
    static std::atomic<size_t> stackSize{0};
    os::ThreadHandle h;
    uint32_t id = 0;
    ASSERT_TRUE(os::ThreadHandle::start(
        [](void*) -> unsigned {
            pthread_attr_t attr;
            size_t size = 0;
            // If the attributes cannot be read, size stays 0 and the size check below fails.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
            }
            stackSize = size;
            return 0;
        },
        nullptr, h, id, 0x200000));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(h.wait(os::INFINITE_WAIT), 0);
    h.close();
    EXPECT_GE(stackSize.load(), size_t{0x200000});
}

TEST(OsThread, StartWaitCloseAndId)
{
    static std::atomic<uint32_t> seenId{0};
    os::Event go(true);
    os::ThreadHandle h;
    uint32_t id = 0;
    ASSERT_TRUE(os::ThreadHandle::start(
        [](void* arg) -> unsigned {
            seenId = os::current_thread_id();
            static_cast<os::Event*>(arg)->wait(os::INFINITE_WAIT);
            return 0;
        },
        &go, h, id));
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, os::current_thread_id());
    // The thread is blocked on go, so a zero wait times out with 2.
    EXPECT_EQ(h.wait(0), 2);
    go.set();
    EXPECT_EQ(h.wait(kGenerous), 0);
    EXPECT_EQ(seenId.load(), id);
    h.close();
    EXPECT_TRUE(h.is_null());
}

TEST(OsThread, NameIsCutTo15Characters)
{
    std::thread t([] {
        // Linux keeps thread names to 15 characters plus the terminator, so the rest of this
        // 19-character name is cut off.
        os::set_current_thread_name("Worker Timer Thread");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        EXPECT_STREQ(buf, "Worker Timer Th");
    });
    t.join();
}

TEST(OsTls, ValuesArePerThread)
{
    os::TlsSlot slot;
    ASSERT_TRUE(slot.valid());
    int a = 1, b = 2;
    EXPECT_EQ(slot.get(), nullptr);
    slot.set(&a);
    std::thread t([&] {
        EXPECT_EQ(slot.get(), nullptr);
        slot.set(&b);
        EXPECT_EQ(slot.get(), &b);
    });
    t.join();
    EXPECT_EQ(slot.get(), &a);
}

uint32_t g_fakeTick = 0;
uint32_t fake_tick() { return g_fakeTick; }

TEST(OsClock, TickSourceCanBeReplaced)
{
    os::set_tick_source(fake_tick);
    // A value just below the 32-bit wrap comes back from tick_ms unchanged.
    g_fakeTick = 0xFFFFFFF0u;
    EXPECT_EQ(os::tick_ms(), 0xFFFFFFF0u);
    // nullptr restores the real clock; the 2 ms sleep then shows that it advances.
    os::set_tick_source(nullptr);
    uint32_t a = os::tick_ms();
    os::sleep_ms(2);
    EXPECT_NE(os::tick_ms(), a);
}

TEST(OsMisc, ErrorTextAndFrequency)
{
    EXPECT_EQ(os::error_text(ENOENT), std::string(std::strerror(ENOENT)));
    EXPECT_EQ(os::perf_frequency(), 1000000000LL);
    int ms = -1;
    std::tm tm{};
    os::local_time(tm, ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    // tm_year counts from 1900; the bound rejects a zero-filled result.
    EXPECT_GE(tm.tm_year, 120);
}

TEST(OsHeap, LargePagesAreOnInTheAlwaysAndAdviceModes)
{
    // Strings in the format of the kernel's transparent huge page setting, where brackets mark the
    // selected mode; null and empty text count as off.
    const std::pair<const char*, bool> modes[] = {{"always [madvise] never\n", true},
                                                  {"[always] madvise never\n", true},
                                                  {"always madvise [never]\n", false},
                                                  {"", false},
                                                  {nullptr, false}};
    for (const auto& m : modes)
        EXPECT_EQ(os::heap_large_pages_in(m.first), m.second) << (m.first != nullptr ? m.first : "null");
}

TEST(OsHeap, AnAdvisedBlockStaysTheCallersWhateverItsSizeAndPlace)
{
    // Blocks with and without a large-page-aligned interior, at an odd start.
    for (size_t bytes : {size_t{0}, size_t{4096}, size_t{3} << 20, size_t{9} << 20}) {
        // One extra byte lets data start at an odd address; for 0 bytes the loops below do
        // nothing.
        std::unique_ptr<unsigned char[]> block(new unsigned char[bytes + 1]);
        unsigned char* data = block.get() + 1;
        os::heap_advise_fill(data, bytes);
        // Each 4096-byte page stores its own index, e.g. offset 8192 stores 2, so a lost or moved
        // page shows when it is read back.
        for (size_t i = 0; i < bytes; i += 4096)
            data[i] = static_cast<unsigned char>(i >> 12);
        for (size_t i = 0; i < bytes; i += 4096)
            ASSERT_EQ(data[i], static_cast<unsigned char>(i >> 12)) << bytes << " at " << i;
    }
    // A null block with a nonzero size is only called here; the check is that the call returns.
    os::heap_advise_fill(nullptr, size_t{4} << 20);
}

}  // namespace
