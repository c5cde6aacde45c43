#include "runtime/qmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

// Batched with the folder's other files: this file's names stay its own.
namespace file_qmem_test {

namespace {

// Takes every free block of the pool.
std::vector<void*> drain()
{
    std::vector<void*> blocks;
    while (void* b = qmem_alloc(QMEM_BLOCK_SIZE))
        blocks.push_back(b);
    return blocks;
}

void give_back(const std::vector<void*>& blocks)
{
    for (void* b : blocks)
        qmem_free(b);
}

TEST(QMem, RefusesOversizeAndHandsOutEachSlotOnce)
{
    EXPECT_EQ(qmem_alloc(127), nullptr);
    std::vector<void*> blocks = drain();
    ASSERT_EQ(blocks.size(), 1024u);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), 1024u);
    for (void* b : blocks)
        memset(b, 0x5A, QMEM_BLOCK_SIZE); // each block is whole and none overlaps (checked by ASan)
    EXPECT_EQ(qmem_alloc(1), nullptr);

    // A returned block is the next one handed out; after it, the search runs
    // forward from it and wraps round to the other free slot.
    qmem_free(blocks[5]);
    qmem_free(blocks[700]);
    EXPECT_EQ(qmem_alloc(10), blocks[700]);
    EXPECT_EQ(qmem_alloc(0), blocks[5]);
    EXPECT_EQ(qmem_alloc(10), nullptr);
    give_back(blocks);
}

TEST(QMem, ForeignAndRepeatedFreesAreIgnored)
{
    std::vector<void*> blocks = drain();
    ASSERT_EQ(blocks.size(), 1024u);
    void* x = blocks.back();
    blocks.pop_back();
    qmem_free(x);
    qmem_free(x); // a second return must not put the slot in use twice
    char local[200];
    qmem_free(local + 2);
    qmem_free(static_cast<char*>(blocks[0]) + 1); // not the start of a block
    qmem_free(nullptr);
    EXPECT_EQ(qmem_alloc(QMEM_BLOCK_SIZE), x);
    EXPECT_EQ(qmem_alloc(QMEM_BLOCK_SIZE), nullptr);
    blocks.push_back(x);
    give_back(blocks);
    EXPECT_EQ(qmem_init(16), 0); // already set up: unchanged
    blocks = drain();
    EXPECT_EQ(blocks.size(), 1024u);
    give_back(blocks);
}

TEST(QMem, ConcurrentUse)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> mine;
            for (int i = 0; i < 2000; ++i) {
                void* b = qmem_alloc(QMEM_BLOCK_SIZE);
                ASSERT_NE(b, nullptr); // 4 threads hold at most 4 * 8 blocks
                memset(b, t, QMEM_BLOCK_SIZE);
                mine.push_back(b);
                if (mine.size() == 8) {
                    for (void* m : mine) {
                        EXPECT_EQ(*static_cast<unsigned char*>(m), t);
                        qmem_free(m);
                    }
                    mine.clear();
                }
            }
            for (void* m : mine)
                qmem_free(m);
        });
    }
    for (auto& th : threads)
        th.join();
    std::vector<void*> all = drain();
    EXPECT_EQ(all.size(), 1024u);
    give_back(all);
}

} // namespace

}  // namespace file_qmem_test
