#include "runtime/glbsem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Batched with the folder's other files: this file's names stay its own.
namespace file_glbsem_test {

// These tests take the lock recursively, release it at depth 0 and destroy it
// while held on purpose: the compiler's lock checks do not model that.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

TEST(GsMutex, OwnerAndDepthFollowRecursiveLocking)
{
    GS_MUTEX m;
    gs_mutex_create(&m, __FILE__, __LINE__);
    EXPECT_EQ(m.owner, 0u);
    gs_mutex_lock(&m, GS_INFINITE, __FILE__, __LINE__);
    gs_mutex_lock(&m, GS_INFINITE, __FILE__, __LINE__);
    EXPECT_EQ(m.owner, os::current_thread_id());
    EXPECT_EQ(m.depth, 2);
    gs_mutex_unlock(&m, __FILE__, __LINE__);
    EXPECT_EQ(m.owner, os::current_thread_id());
    gs_mutex_unlock(&m, __FILE__, __LINE__);
    EXPECT_EQ(m.owner, 0u);
    EXPECT_EQ(m.depth, 0);
    gs_mutex_destroy(&m);
}

TEST(GsEvent, WaitMultipleSetsFlagOfSignalledHandle)
{
    GS_EVENT h[3] = {gs_get_event_sem_ex(false, __FILE__, __LINE__), gs_get_event_sem_ex(true, __FILE__, __LINE__),
                     gs_get_event_sem_ex(false, __FILE__, __LINE__)};
    uint8_t flags[3] = {9, 9, 9};
    EXPECT_EQ(gs_wait_multiple_event_sem(3, h, flags, 0, __FILE__, __LINE__), 2);
    gs_set_event_sem(h[2]);
    EXPECT_EQ(gs_wait_multiple_event_sem(3, h, flags, 0, __FILE__, __LINE__), 0);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(gs_wait_event_sem(h[2], 0, __FILE__, __LINE__), 2);
    EXPECT_EQ(gs_wait_event_sem(nullptr, 0, __FILE__, __LINE__), 1);
    for (GS_EVENT e : h)
        EXPECT_EQ(gs_free_event_sem(e), 0);
    EXPECT_EQ(gs_free_event_sem(nullptr), 1);
}

TEST(GsThread, StartWaitClose)
{
    static std::atomic<bool> ran{false};
    GS_THREAD h;
    uint32_t id = 0;
    ASSERT_EQ(gs_start_thread([](void*) -> unsigned { ran = true; return 0; }, nullptr, &h, &id), 0);
    EXPECT_EQ(gs_wait_thread(h, id, 10000), 0);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(gs_close_thread(&h), 0);
    EXPECT_EQ(gs_close_thread(&h), 1) << "a closed handle is invalid";
}

}  // namespace

}  // namespace file_glbsem_test
