/*
 * Tests the checked allocator (chk_malloc, chk_calloc, chk_realloc, chk_free), its list checks and
 * dumps, and its failure handlers. Each test asserts on the log text gathered by LineCapture and,
 * where errors matter, on how many times the error hook fired. Tests change shared globals such as
 * m_no_realloc_smaller, MemLogMask and m_mem_debug. Each test either sets them back or checks that
 * the allocator reverts them, because every test in the process shares that state. Death tests use
 * EXPECT_EXIT so that exiting, or being the first allocation, happens in a child process.
 */
#include "runtime/mem_chks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "runtime/slog.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Under AddressSanitizer this tells the leak checker to skip a block. The fallback definition
// below only evaluates its argument.
#define IGNORE_LEAK(p) __lsan_ignore_object(p)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define IGNORE_LEAK(p) __lsan_ignore_object(p)
#endif
#endif
#ifndef IGNORE_LEAK
#define IGNORE_LEAK(p) ((void)(p))
#endif

// Batched with the folder's other files: this file's names stay its own.
namespace file_mem_chks_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::TzPin;

// Builds the pointer text the expected log lines contain, "0x" followed by %p, so comparisons
// match whatever the platform prints for %p.
std::string ptr_text(const void* p)
{
    char buf[64];
    snprintf(buf, sizeof buf, "0x%p", p);
    return buf;
}

// Reset by each ErrHookCounter and read after misuse to count the errors that reached
// m_mem_err_fun.
int g_hookCalls = 0;
void count_hook()
{
    ++g_hookCalls;
}

// Counts error-hook calls while alive.
struct ErrHookCounter {
    // Zeroes the count before installing the hook so earlier tests cannot inflate it. The
    // destructor removes the hook so later tests run without it.
    ErrHookCounter()
    {
        g_hookCalls = 0;
        m_mem_err_fun = count_hook;
    }
    ~ErrHookCounter() { m_mem_err_fun = nullptr; }
};

// A one-byte overrun past a 10-byte block is reported only at free. The report names both call
// sites, dumps the data and fires the hook once. The block is then taken off the list but not
// released, so chk_alloc_ptr returns 1, the bytes stay readable and a second free is logged as
// invalid.
TEST(ChkMem, OverrunIsReportedAtFreeAndTheBlockLeavesTheListUnreleased)
{
    LineCapture cap;
    ErrHookCounter hooks;
    auto* p = static_cast<char*>(chk_malloc(10, "alloc_site.cpp", 11));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chk_alloc_ptr(p), 0);
    memset(p, 'a', 10);
    p[10] = 'x'; // one byte into the guard
    IGNORE_LEAK(p); // a block whose guard was damaged is never released

    chk_free(p, "free_site.cpp", 22);
    EXPECT_TRUE(cap.has("Memory overwrite at end of buffer detected"));
    EXPECT_TRUE(cap.has("Node = 0x"));
    EXPECT_TRUE(cap.has("Len = 10, Curr = 0x"));
    EXPECT_TRUE(cap.has("Pointer was allocated at file: alloc_site.cpp, line 11 "));
    EXPECT_TRUE(cap.has("Free call made from file : free_site.cpp, Line 22 "));
    EXPECT_TRUE(cap.has("aaaaaaaaaa")); // the hex dump's character column shows the data
    EXPECT_EQ(g_hookCalls, 1);

    // Off the list: a second free is an invalid pointer, and the data is still
    // readable (it was not released).
    cap.clear();
    EXPECT_EQ(chk_alloc_ptr(p), 1);
    EXPECT_TRUE(cap.has(" chk_alloc_ptr - pointer not on list"));
    EXPECT_EQ(p[0], 'a');
    chk_free(p, "free_site.cpp", 30);
    EXPECT_TRUE(cap.has("Invalid Free ptr = " + ptr_text(p)));
}

// Once freed, a pointer is off the list, so a second free is refused by lookup and logged with its
// own call site. chk_realloc returns a stack address or a freed pointer unchanged. Hook trace:
// second free makes 1, two reallocs make 3, the stack free makes 4, and the stack value is still
// 5.
TEST(ChkMem, DoubleFreeAndForeignPointersAreRefusedWithoutTouchingThem)
{
    LineCapture cap;
    ErrHookCounter hooks;
    void* p = chk_malloc(32, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    chk_free(p, "first.cpp", 1);
    EXPECT_FALSE(cap.has("Invalid Free ptr"));
    EXPECT_EQ(g_hookCalls, 0);

    chk_free(p, "second.cpp", 2); // would be a use-after-free if the header were read
    EXPECT_EQ(cap.count("Invalid Free ptr = " + ptr_text(p)), 1u);
    EXPECT_TRUE(cap.has("Free call made from file : second.cpp, Line 2 "));
    EXPECT_EQ(g_hookCalls, 1);

    int onStack = 5;
    EXPECT_EQ(chk_realloc(&onStack, 100, "r.cpp", 3), &onStack);
    EXPECT_TRUE(cap.has("Invalid realloc ptr = " + ptr_text(&onStack)));
    EXPECT_EQ(chk_realloc(p, 100, "r.cpp", 4), p); // freed: unchanged too
    chk_free(&onStack, "f.cpp", 5);
    EXPECT_EQ(onStack, 5);
    EXPECT_EQ(g_hookCalls, 4);
}

// chk_malloc(0) still yields a writable debug block. chk_calloc(0, 8) gives 8 zeroed bytes and
// logs the zero count. chk_realloc(nullptr, ...) logs and returns nullptr rather than allocating.
TEST(ChkMem, MisuseOfSizesIsLoggedAndAnswered)
{
    LineCapture cap;
    auto* one = static_cast<char*>(chk_malloc(0, __FILE__, __LINE__));
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(cap.has("Attempting to malloc with size == 0"));
    one[0] = 1;
    EXPECT_EQ(chk_alloc_ptr(one), 0);
    chk_free(one, __FILE__, __LINE__);

    auto* zeroed = static_cast<unsigned char*>(chk_calloc(0, 8, __FILE__, __LINE__));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(cap.has("Attempting to calloc with num == 0"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(zeroed[i], 0);
    chk_free(zeroed, __FILE__, __LINE__);

    // A product beyond 32 bits is refused without reaching the failure handler.
    EXPECT_EQ(chk_calloc(0x10000, 0x10000, "big.cpp", 7), nullptr);
    EXPECT_TRUE(cap.has("WARNING : Returning NULL Pointer"));
    EXPECT_TRUE(cap.has("Parameters: num:65536 size: 65536 file:big.cpp line:7 "));

    EXPECT_EQ(chk_realloc(nullptr, 5, "n.cpp", 8), nullptr);
    EXPECT_TRUE(cap.has("File : n.cpp, Line 8"));
    EXPECT_TRUE(cap.has("Attempting to realloc NULL pointer"));
}

// Growing from 4 to 4000 bytes keeps "abc" and the block stays valid on the list. Shrinking to 2
// keeps the first two bytes.
TEST(ChkMem, ReallocKeepsDataAndBookkeeping)
{
    LineCapture cap;
    auto* p = static_cast<char*>(chk_malloc(4, __FILE__, __LINE__));
    memcpy(p, "abc", 4);
    auto* q = static_cast<char*>(chk_realloc(p, 4000, "grow.cpp", 41));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abc");
    memset(q + 4, 'z', 3996); // the whole new size is usable, the guard follows it
    EXPECT_EQ(chk_alloc_ptr(q), 0);
    auto* r = static_cast<char*>(chk_realloc(q, 2, "shrink.cpp", 42));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(memcmp(r, "ab", 2), 0);
    EXPECT_EQ(chk_alloc_ptr(r), 0);
    chk_free(r, __FILE__, __LINE__);

    // With MemNoReallocSmaller a shrink keeps the block but moves the guard.
    m_no_realloc_smaller = 1;
    auto* s = static_cast<char*>(chk_malloc(64, __FILE__, __LINE__));
    EXPECT_EQ(chk_realloc(s, 16, __FILE__, __LINE__), s);
    s[16] = 0; // now beyond the data
    EXPECT_EQ(chk_alloc_ptr(s), 1);
    s[16] = static_cast<char>(0xDE); // repair the guard
    m_no_realloc_smaller = 0;
    EXPECT_FALSE(cap.has("Invalid"));
    cap.clear();
    chk_free(s, __FILE__, __LINE__);
    EXPECT_FALSE(cap.has("Memory overwrite"));
}

// Given a marker, chk_list_dump lists and counts only blocks newer than it, so older as marker
// counts 1. With nullptr it lists every block newest first. The total may include blocks from
// other tests, hence the >= 2 check, and freeing both lowers it by exactly 2.
TEST(ChkMem, DumpListsNewestFirstDownToTheMarker)
{
    LineCapture cap;
    void* older = chk_malloc(11, "older.cpp", 1);
    void* newer = chk_malloc(22, "newer.cpp", 2);
    EXPECT_EQ(chk_list_dump(older), 1u);
    EXPECT_TRUE(cap.has("DYNAMIC MEMORY POINTER TABLE ABOVE MARKER"));
    EXPECT_TRUE(cap.has("Ptr " + ptr_text(newer) + "  Size    22  File : newer.cpp    #0002"));
    EXPECT_FALSE(cap.has("older.cpp"));

    cap.clear();
    uint32_t all = chk_list_dump(nullptr);
    EXPECT_GE(all, 2u);
    int atNewer = cap.index_of("newer.cpp");
    int atOlder = cap.index_of("older.cpp");
    ASSERT_GE(atNewer, 0);
    EXPECT_LT(atNewer, atOlder);
    EXPECT_TRUE(cap.has("---- END OF MEMORY POINTER TABLE ----------"));
    EXPECT_TRUE(cap.has("Total number of allocated pointers:   " + std::to_string(all)));

    chk_free(newer, __FILE__, __LINE__);
    chk_free(older, __FILE__, __LINE__);
    cap.clear();
    EXPECT_EQ(chk_list_dump(nullptr), all - 2);
}

// chk_list_check reports a damaged guard once even when called twice. After that report
// chk_alloc_ptr returns 0 for the block. The hook count stays at 1 through the free once the guard
// byte is written back.
TEST(ChkMem, ListCheckReportsDamageOnce)
{
    LineCapture cap;
    ErrHookCounter hooks;
    auto* p = static_cast<char*>(chk_malloc(8, "check.cpp", 9));
    chk_list_check();
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_FALSE(cap.has("corrupted"));

    p[8] = 0;
    chk_list_check();
    chk_list_check();
    EXPECT_EQ(cap.count("Memory overwrite at end of buffer detected"), 1u);
    EXPECT_TRUE(cap.has("Pointer was allocated at file: check.cpp, line 9 "));
    EXPECT_EQ(chk_alloc_ptr(p), 0); // already reported
    EXPECT_EQ(g_hookCalls, 1);

    p[8] = static_cast<char>(0xDE);
    chk_free(p, __FILE__, __LINE__);
    EXPECT_EQ(g_hookCalls, 1);
}

// With the malloc and free bits set, each call logs a flow line. After both bits are cleared the
// mask equals MEM_LOG_ERR_MASK, so an allocation had set that bit. Clearing m_mem_debug after the
// first allocation is logged and reverted to 1, so later blocks stay checked.
TEST(ChkMem, FlowLinesAndDebugFlagChange)
{
    LineCapture cap;
    MemLogMask |= MEM_LOG_MALLOC_MASK | MEM_LOG_FREE_MASK;
    void* p = chk_malloc(10, "flow.cpp", 5);
    chk_free(p, "flow.cpp", -1);
    MemLogMask &= ~(MEM_LOG_MALLOC_MASK | MEM_LOG_FREE_MASK);
    EXPECT_EQ(MemLogMask, MEM_LOG_ERR_MASK); // set by the first allocation
    EXPECT_TRUE(cap.has("chk_malloc : size = 00010, ptr = " + ptr_text(p)));
    EXPECT_TRUE(cap.has("File : flow.cpp, Line 5"));
    EXPECT_TRUE(cap.has("chk_free   : ptr = " + ptr_text(p)));
    EXPECT_FALSE(cap.has("File : flow.cpp. Line -1"));

    m_mem_debug = 0;
    void* q = chk_malloc(1, __FILE__, __LINE__);
    EXPECT_TRUE(cap.has("ERROR: m_mem_debug flag changed to '0' after first allocation. Not allowed so ignored."));
    EXPECT_EQ(m_mem_debug, 1);
    EXPECT_EQ(chk_alloc_ptr(q), 0); // still a debug block
    chk_free(q, __FILE__, __LINE__);
}

// One chk_heap_walk writes global memory status with a nonzero physical total, a one-heap dump,
// the pointer table and the peak allocation, but no "Heap Walk" section by default.
TEST(ChkMem, ReportsTotalsAndHeapStatus)
{
    LineCapture cap;
    void* p = chk_malloc(100, __FILE__, __LINE__);
    chk_heap_walk();
    EXPECT_TRUE(cap.has("****** SLOG HEAP ******"));
    EXPECT_TRUE(cap.has("Global Memory Status:"));
    EXPECT_TRUE(cap.has("  Total physical memory: "));
    EXPECT_FALSE(cap.has("  Total physical memory: 0 "));
    EXPECT_TRUE(cap.has("**** Process Heap Dump: 1 Heaps ****"));
    // The heap's free bytes carry their own name, not that of its bookkeeping.
    EXPECT_TRUE(cap.has("Total free    :  "));
    EXPECT_FALSE(cap.has("Total overhead"));
    EXPECT_TRUE(cap.has("DYNAMIC MEMORY POINTER TABLE "));
    EXPECT_TRUE(cap.has("Maximum amount of memory allocated:   "));
    EXPECT_FALSE(cap.has("Heap Walk")); // not in the default selection
    chk_free(p, __FILE__, __LINE__);
}

// record_exit replaces the process exit so the fatal handler can be called in-process and its exit
// code read.
int g_exitCode = -1;
void record_exit(int code)
{
    g_exitCode = code;
}

// With record_exit installed, the default malloc failure handler logs the live list, including
// live.cpp, records code 255 and returns nullptr. After the hook is reset to nullptr, the calloc
// handler really exits with 255, so it runs as a death test.
TEST(ChkMem, FatalHandlerLogsTheListAndEndsTheProcess)
{
    void* p = chk_malloc(3, "live.cpp", 77);
    {
        LineCapture cap;
        chk_set_fatal_exit(record_exit);
        EXPECT_EQ(m_memerr_malloc_fun(1 << 20), nullptr); // the default handler
        chk_set_fatal_exit(nullptr);
        EXPECT_EQ(g_exitCode, 255);
        EXPECT_TRUE(cap.has("Fatal Memory Allocation Error"));
        EXPECT_TRUE(cap.has("Current number of allocated buffers  : "));
        EXPECT_TRUE(cap.has("live.cpp"));
    }
    EXPECT_EXIT(m_memerr_calloc_fun(1, 16), ::testing::ExitedWithCode(255), "");
    chk_free(p, __FILE__, __LINE__);
}

// Four threads each make 500 allocations of 1 to 50 bytes. Every third one is reallocated to 80
// bytes, and on each odd iteration the thread frees its oldest block. Each thread frees its
// remaining 250 blocks at the end, after which the list check must find no damage and no invalid
// pointer.
TEST(ChkMem, ConcurrentUseKeepsTheListConsistent)
{
    LineCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<void*> mine;
            for (int i = 0; i < 500; ++i) {
                mine.push_back(chk_malloc(static_cast<size_t>(1 + i % 50), __FILE__, __LINE__));
                if (i % 3 == 0)
                    mine.back() = chk_realloc(mine.back(), 80, __FILE__, __LINE__);
                if (i % 2 == 1) {
                    chk_free(mine.front(), __FILE__, __LINE__);
                    mine.erase(mine.begin());
                }
            }
            for (void* p : mine)
                chk_free(p, __FILE__, __LINE__);
        });
    }
    for (auto& t : threads)
        t.join();
    chk_list_check();
    EXPECT_FALSE(cap.has("corrupted"));
    EXPECT_FALSE(cap.has("Invalid"));
}

// The "threadsafe" style re-runs the test binary, so in the child this is the first allocation and
// m_mem_debug = 0 takes effect. The child exits 0 only if realloc keeps "plain", chk_alloc_ptr
// returns 0 and the pointer is 16-byte aligned.
TEST(ChkMemPlain, PlainModeIsChosenAtTheFirstAllocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh process, where this is the first allocation.
    EXPECT_EXIT(
        {
            m_mem_debug = 0;
            auto* p = static_cast<char*>(chk_malloc(10, __FILE__, __LINE__));
            memcpy(p, "plain", 6);
            p = static_cast<char*>(chk_realloc(p, 1000, __FILE__, __LINE__));
            bool ok = p != nullptr && strcmp(p, "plain") == 0 && chk_alloc_ptr(p) == 0 &&
                      reinterpret_cast<uintptr_t>(p) % 16 == 0;
            chk_free(p, __FILE__, __LINE__);
            chk_free(nullptr, __FILE__, __LINE__);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

}  // namespace file_mem_chks_test
