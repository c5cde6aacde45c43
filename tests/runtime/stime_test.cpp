#include "runtime/stime.h"

#include <gtest/gtest.h>

#include "platform/os.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_stime_test {

namespace {

uint32_t g_tick = 0;
uint32_t fake_tick() { return g_tick; }

struct FakeTick : ::testing::Test {
    void SetUp() override
    {
        os::set_tick_source(fake_tick);
        stime_reset_for_tests();
    }
    void TearDown() override
    {
        os::set_tick_source(nullptr);
        stime_reset_for_tests();
    }
};

TEST_F(FakeTick, ReadKeepsIncreasingAcrossWrap)
{
    g_tick = 0xFFFFFF00u;
    stime_init();
    double before = stime_read();
    EXPECT_EQ(before, 4294967040.0);
    g_tick = 0x10;  // wrapped
    double after = stime_read();
    EXPECT_EQ(after, 4294967296.0 + 16.0);
    EXPECT_GT(after, before);
    EXPECT_EQ(stime_elapsed_ms(), 256.0 + 16.0);
    g_tick = 0x20;  // no further wrap
    EXPECT_EQ(stime_read(), 4294967296.0 + 32.0);
}

TEST_F(FakeTick, ElapsedStartsClockOnFirstUse)
{
    g_tick = 1000;
    EXPECT_EQ(stime_elapsed_ms(), 0.0);
    g_tick = 1750;
    EXPECT_EQ(stime_elapsed_ms(), 750.0);
    stime_init();  // once per process: no restart
    EXPECT_EQ(stime_elapsed_ms(), 750.0);
}

}  // namespace

}  // namespace file_stime_test
