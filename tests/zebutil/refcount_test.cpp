/*
 * Exercises RefCountedObject: the constructor flag starts the count at 1 or 0, AddRef and Release
 * return the new count, and the Release that reaches 0 deletes the object exactly once, even with
 * threads racing. A decrement at 0 asserts and leaves the count at 0, and destroying an object
 * directly asserts unless the count is 0 or 1. Counted increments a shared counter in its
 * destructor so each test can count deletions.
 */
#include "zebutil/RefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "assert_guard.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_refcount_test {

namespace {

class Counted : public TAVREL::RefCountedObject<> {
public:
    // deletes is held by reference, so the counter must outlive the object.
    Counted(bool addRef, std::atomic<int>& deletes) : RefCountedObject(addRef), m_deletes(deletes) {}
    ~Counted() override { m_deletes++; }

private:
    std::atomic<int>& m_deletes;
};

TEST(RefCountedObject, LastReleaseDeletes)
{
    std::atomic<int> deletes{0};
    // The unique_ptr is released at once: the object's own last Release deletes it.
    Counted* born = std::make_unique<Counted>(true, deletes).release();
    EXPECT_EQ(born->GetRefCount(), 1);
    EXPECT_EQ(born->AddRef(), 2);
    EXPECT_EQ(born->Release(), 1);
    EXPECT_EQ(deletes.load(), 0);
    EXPECT_EQ(born->Release(), 0);
    EXPECT_EQ(deletes.load(), 1);

    Counted* unowned = std::make_unique<Counted>(false, deletes).release();
    EXPECT_EQ(unowned->GetRefCount(), 0);
    EXPECT_EQ(unowned->AddRef(), 1);
    EXPECT_EQ(unowned->Release(), 0);
    EXPECT_EQ(deletes.load(), 2);
}

TEST(RefCountedObject, RacingHoldersDeleteExactlyOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    for (int repeat = 0; repeat < 20; ++repeat) {
        std::atomic<int> deletes{0};
        // The count starts at 1 and rises to 5 after the loop; the creator's Release leaves 4, one
        // for each thread. Each round's AddRef and Release never let a thread's count drop below
        // its own reference, so only the four final Releases can reach 0.
        Counted* obj = std::make_unique<Counted>(true, deletes).release();
        // One reference per thread, then the creator lets go of its own.
        for (int i = 0; i < kThreads; ++i)
            obj->AddRef();
        obj->Release();
        std::vector<std::thread> holders;
        for (int i = 0; i < kThreads; ++i)
            holders.emplace_back([obj] {
                for (int r = 0; r < kRounds; ++r) {
                    obj->AddRef();
                    obj->Release();
                }
                obj->Release();
            });
        for (auto& h : holders)
            h.join();
        ASSERT_EQ(deletes.load(), 1) << "repeat " << repeat;
    }
}

TEST(RefCountedObject, DecrementAtZeroAssertsAndNeverGoesNegative)
{
    holtar_test::AssertCounter asserts;
    std::atomic<int> deletes{0};
    // Kept in a unique_ptr because a Release at 0 deletes nothing; the unique_ptr stays the owner.
    auto obj = std::make_unique<Counted>(false, deletes);
    EXPECT_EQ(obj->DecrementRef(), 0);
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_EQ(asserts.last(), "m_ref > 0");
    EXPECT_EQ(obj->GetRefCount(), 0);
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(asserts.failures(), 2);
    EXPECT_EQ(deletes.load(), 0) << "a Release at 0 deletes nothing";
    EXPECT_EQ(obj->AddRef(), 1) << "still counting from 0";

    // Destroyed directly while its creator holds one reference: allowed.
    obj.reset();
    EXPECT_EQ(asserts.failures(), 2);
    EXPECT_EQ(deletes.load(), 1);

    // More than one holder left: reported.
    auto held = std::make_unique<Counted>(true, deletes);
    held->AddRef();
    held.reset();
    EXPECT_EQ(asserts.failures(), 3);
    EXPECT_EQ(asserts.last(), "m_ref == 0 || m_ref == 1");
}

}  // namespace

}  // namespace file_refcount_test
