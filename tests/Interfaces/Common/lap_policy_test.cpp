/*
 * Tests the two queue allocation policies against a fake management that records each temporary
 * queue it makes and each one given back. LAPInOutAllocPolicy hands out a new queue per request
 * and gives it straight back on Free. LAPPoolAllocPolicy keeps freed queues idle for reuse, shares
 * the least-held queue once MaxPoolSize exist, and sweeps queues that have been idle long enough.
 * The fixture installs the fake as the process-wide Management around each test and checks
 * afterwards that no queue is left live. The suite first points the tick source at a fake clock,
 * so idle times are moved by hand rather than by waiting.
 */
#include "Interfaces/Common/ZEBLAPPolicy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommManagementImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "log_capture.h"
#include "platform/os.h"
#include "runtime/stime.h"

using namespace ZEBCommManagement;
using ZEB::LAPInOutAllocPolicy;
using ZEB::LAPPoolAllocPolicy;

namespace {

// The fake millisecond tick of this process; the pool's idle times run on it.
constexpr uint32_t kBase = 500000;
// Atomic because the timer service's own sweep reads the tick while the test thread advances it.
std::atomic<uint32_t> gNow{kBase};
uint32_t fakeTick()
{
    return gNow.load();
}
void advanceSeconds(uint32_t seconds)
{
    // Converts seconds to the tick's milliseconds, so 300 s moves the clock by 300000.
    gNow.fetch_add(seconds * 1000);
}

class FakeLAP : public LocalAccessPointImpl {
public:
    // Names each fake queue after its creation number, so the third queue made gets TMP.3.
    explicit FakeLAP(int id) { m_sap = SAP(TransportPYL, "TMP." + std::to_string(id)); }
    bool Open(const SAP&) override { return false; }
    bool Open(bool, bool, bool) override { return false; }
};

// Makes fake queues and records what is made and given back.
class FakeManagement : public Management {
public:
    Session* CreateSession(int16_t) override { return nullptr; }
    void ReleaseSession(Session*& session) override { session = nullptr; }
    LocalAccessPoint* CreateLocalAccessPoint(const SAP& address, bool, bool permanent, bool persistent) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A test sets this to make every creation throw a PYLError, which must reach the policy's
        // caller unchanged.
        if (failCreate)
            throw PYLError("PYLError caught in CreateLocalAccessPointPYL");
        // Only temporary queues: messaging transport, no name, neither permanent nor persistent.
        EXPECT_EQ(address.GetTransport(), TransportPYL);
        EXPECT_TRUE(address.GetQueueName().empty());
        EXPECT_FALSE(permanent);
        EXPECT_FALSE(persistent);
        // The pre-increment numbers the first queue 1 and leaves m_made equal to the number of
        // queues made so far.
        auto* lap = std::make_unique<FakeLAP>(++m_made).release(); // held by its reference count
        // Stays in m_live until given back, so TearDown can see any queue that leaked.
        m_live.push_back(lap);
        return lap;
    }
    LocalAccessPoint* OpenLocalAccessPoint(const SAP&, bool, bool, bool) override { return nullptr; }
    // Release may delete the object, so the pointer is recorded and removed from m_live first.
    // Afterwards it is only compared, never dereferenced, and Release runs outside the lock.
    void ReleaseLocalAccessPoint(LocalAccessPoint*& lap) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_released.push_back(lap);
            std::erase(m_live, lap);
        }
        lap->Release();
        lap = nullptr;
    }
    RemoteAccessPoint* CreateRemoteAccessPoint(const SAP&) override { return nullptr; }
    void ReleaseRemoteAccessPoint(RemoteAccessPoint*& rap) override { rap = nullptr; }

    int made() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_made;
    }
    // Returns a copy, so a test can compare it while other threads keep giving queues back.
    std::vector<LocalAccessPoint*> released() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_released;
    }
    size_t live() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_live.size();
    }

    // Atomic because it is read inside CreateLocalAccessPoint under m_mutex but set by a test
    // without that lock.
    std::atomic<bool> failCreate{false};

private:
    mutable std::mutex m_mutex;
    int m_made = 0;
    std::vector<LocalAccessPoint*> m_live;
    std::vector<LocalAccessPoint*> m_released;
};

// "runtime_error:<text>", "PYLError:<text>" or "ok".
template <class F> std::string failure(F f)
{
    // Turns an outcome into one string, so a test checks the exception type and message in a
    // single assertion. PYLError is caught first, so it is reported as itself even if it derives
    // from runtime_error. Any other exception type passes out to the caller.
    try {
        f();
        return "ok";
    } catch (const PYLError& e) {
        return std::string("PYLError:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

class LAPPolicyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the first pool starts the timer service.
        os::set_tick_source(fakeTick);
        // Resets the timer service so that stime_init starts it afresh on the fake tick.
        stime_reset_for_tests();
        stime_init();
    }
    // Every policy a test creates then makes and gives back its queues through this test's fake.
    void SetUp() override { Management::SetInstance(&m_management); }
    void TearDown() override
    {
        Management::SetInstance(nullptr);
        EXPECT_EQ(m_management.live(), 0u) << "every queue made is given back";
    }

    FakeManagement m_management;
};

// ---- in-out

TEST_F(LAPPolicyTest, InOutHandsOutANewQueuePerRequestAndGivesBackTheRestWhenDestroyed)
{
    LocalAccessPoint* first = nullptr;
    LocalAccessPoint* second = nullptr;
    {
        // Scoped so the destructor runs before the last check; destruction gives back the queue
        // still held.
        LAPInOutAllocPolicy policy;
        first = policy.Allocate(TransportPYL);
        second = policy.Allocate(TransportPYL);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(m_management.made(), 2);

        // The in-out policy does not keep a freed queue: it goes straight back to management.
        policy.Free(first);
        EXPECT_EQ(m_management.released(), std::vector<LocalAccessPoint*>{first});
        EXPECT_EQ(policy.GetOutstandingCount(), 1u);
    }
    // The order shows first was freed explicitly and second was given back by the destructor.
    EXPECT_EQ(m_management.released(), (std::vector<LocalAccessPoint*>{first, second}));
}

TEST_F(LAPPolicyTest, RefusalsAreLoggedAndChangeNothing)
{
    LAPInOutAllocPolicy inOut;
    LAPPoolAllocPolicy pool;
    LocalAccessPoint* held = inOut.Allocate(TransportPYL);
    LocalAccessPoint* pooled = pool.Allocate(TransportPYL);
    FakeLAP stranger(99);
    // Taken after the two successful allocations, so the checks below show that the refusals
    // created nothing.
    const int made = m_management.made();

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    };
    // Each call must throw runtime_error with its text and log exactly one ZEB_COMM_ERR line
    // carrying the same text.
    const Case cases[] = {
        {"in-out transport 2", [&] { inOut.Allocate(2); }, "Bad Transport Type"},
        {"in-out null", [&] { inOut.Free(nullptr); }, "LAP must be set"},
        {"in-out not handed out", [&] { inOut.Free(&stranger); }, "LAP cannot be found"},
        {"pool transport 0", [&] { pool.Allocate(0); }, "Bad Transport Type"},
        {"pool null", [&] { pool.Free(nullptr); }, "LAP must be set"},
        {"pool never allocated", [&] { pool.Free(&stranger); }, "LAP cannot be found"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each case's log lines are checked on their own.
        holtar_test::LineCapture lines;
        EXPECT_EQ(failure(c.call), std::string("runtime_error:") + c.expected) << c.what;
        EXPECT_EQ(lines.typed(), std::vector<std::string>{std::string("ZEB_COMM_ERR|") + c.expected}) << c.what;
    }
    EXPECT_EQ(m_management.made(), made);
    EXPECT_TRUE(m_management.released().empty());
    EXPECT_EQ(inOut.GetOutstandingCount(), 1u);
    EXPECT_EQ(pool.GetUseCount(pooled), 1);

    // A second give-back of the same queue would drop a reference someone else holds.
    inOut.Free(held);
    EXPECT_EQ(failure([&] { inOut.Free(held); }), "runtime_error:LAP cannot be found");
    pool.Free(pooled);
    EXPECT_EQ(failure([&] { pool.Free(pooled); }), "runtime_error:LAP cannot be found");
    // A freed pool queue stays pooled with a use count of 0; a second Free is refused instead of
    // lowering the count further.
    EXPECT_EQ(pool.GetUseCount(pooled), 0);
    // Only the in-out queue went back to management; the pool keeps its freed queue idle.
    EXPECT_EQ(m_management.released(), std::vector<LocalAccessPoint*>{held});
}

TEST_F(LAPPolicyTest, AFailedCreationPassesToTheCallerAndLeavesThePoliciesUnchanged)
{
    LAPInOutAllocPolicy inOut;
    LAPPoolAllocPolicy pool;
    // From here every creation throws, so neither policy may record an entry for the failed
    // request.
    m_management.failCreate = true;
    EXPECT_EQ(failure([&] { inOut.Allocate(TransportPYL); }), "PYLError:PYLError caught in CreateLocalAccessPointPYL");
    EXPECT_EQ(failure([&] { pool.Allocate(TransportPYL); }), "PYLError:PYLError caught in CreateLocalAccessPointPYL");
    EXPECT_EQ(inOut.GetOutstandingCount(), 0u);
    EXPECT_EQ(pool.GetPoolSize(), 0u);
}

// ---- pool

TEST_F(LAPPolicyTest, PoolReusesAnIdleQueueBeforeMakingANewOne)
{
    LAPPoolAllocPolicy pool;
    LocalAccessPoint* first = pool.Allocate(TransportPYL);
    pool.Free(first);
    // Freeing leaves the queue in the pool with no holders, ready for the next request.
    EXPECT_EQ(pool.GetUseCount(first), 0);

    EXPECT_EQ(pool.Allocate(TransportPYL), first);
    EXPECT_EQ(pool.GetUseCount(first), 1);
    EXPECT_EQ(m_management.made(), 1);

    // Held, so a second request gets a queue of its own.
    LocalAccessPoint* second = pool.Allocate(TransportPYL);
    EXPECT_NE(second, first);
    EXPECT_EQ(pool.GetPoolSize(), 2u);
}

TEST_F(LAPPolicyTest, AFullPoolSharesTheQueueWithTheFewestHolders)
{
    std::vector<LocalAccessPoint*> laps;
    {
        LAPPoolAllocPolicy pool;
        // Fills the pool to MaxPoolSize, which the next assertion takes to be 64.
        for (int i = 0; i < LAPPoolAllocPolicy::MaxPoolSize; ++i)
            laps.push_back(pool.Allocate(TransportPYL));
        ASSERT_EQ(m_management.made(), 64);

        // Equal counts are shared in the order the queues were made.
        EXPECT_EQ(pool.Allocate(TransportPYL), laps[0]);
        // Sharing raises the holders of laps[0] from 1 to 2.
        EXPECT_EQ(pool.GetUseCount(laps[0]), 2);
        // laps[0] now has 2 holders, so laps[1], still at 1, is the least-held queue.
        EXPECT_EQ(pool.Allocate(TransportPYL), laps[1]);

        // A queue whose holders left is reused first, even in a full pool.
        pool.Free(laps[5]);
        EXPECT_EQ(pool.Allocate(TransportPYL), laps[5]);
        // The reused queue gets back a single holder; it is not shared with anyone.
        EXPECT_EQ(pool.GetUseCount(laps[5]), 1);

        EXPECT_EQ(m_management.made(), 64) << "no 65th queue";
        EXPECT_EQ(pool.GetPoolSize(), 64u);
    }
    EXPECT_EQ(m_management.released().size(), 64u) << "destroying the pool gives every queue back";
}

TEST_F(LAPPolicyTest, AQueueIdleFor300SecondsIsGivenBackByTheSweep)
{
    LAPPoolAllocPolicy pool;
    LocalAccessPoint* early = pool.Allocate(TransportPYL);
    LocalAccessPoint* late = pool.Allocate(TransportPYL);
    LocalAccessPoint* busy = pool.Allocate(TransportPYL);

    pool.Free(early);
    advanceSeconds(1);
    pool.Free(late);
    advanceSeconds(299); // early idle 300 s, late 299 s

    // Runs the sweep directly. A queue is given back once it has been idle for 300 s, so early
    // goes and late, at 299 s, stays.
    pool.OnTimer();
    EXPECT_EQ(m_management.released(), std::vector<LocalAccessPoint*>{early});
    // -1 is what GetUseCount reports for a queue no longer in the pool.
    EXPECT_EQ(pool.GetUseCount(early), -1);
    EXPECT_EQ(pool.GetUseCount(late), 0);

    advanceSeconds(1);
    // late has now been idle for 300 s and goes too.
    pool.OnTimer();
    EXPECT_EQ(m_management.released(), (std::vector<LocalAccessPoint*>{early, late}));

    // A held queue is never swept, however old.
    advanceSeconds(3600);
    pool.OnTimer();
    EXPECT_EQ(pool.GetUseCount(busy), 1);
    // busy is the only queue left in the pool.
    EXPECT_EQ(pool.GetPoolSize(), 1u);

    // The sweep runs on the timer service by itself, every 10 s.
    pool.Free(busy);
    advanceSeconds(300);
    // Polls up to 1000 times. Each round moves the fake clock 10 s and sleeps briefly, so the
    // timer service gets a chance to run its own sweep.
    for (int i = 0; i < 1000 && pool.GetPoolSize() != 0; ++i) {
        advanceSeconds(10);
        TAVREL::SystemObjects::Sleep(10);
    }
    EXPECT_EQ(pool.GetPoolSize(), 0u);
}

TEST_F(LAPPolicyTest, ConcurrentRequestsShareThePoolSafely)
{
    LAPPoolAllocPolicy pool;
    constexpr int kThreads = 6;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    LocalAccessPoint* lap = pool.Allocate(TransportPYL);
                    pool.Free(lap);
                } catch (...) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Idle queues are reused: never more than one per concurrent request.
    EXPECT_LE(m_management.made(), kThreads);
    // Every queue made is still pooled, because the fake clock never moved and none has been idle
    // for 300 s.
    EXPECT_EQ(static_cast<int>(pool.GetPoolSize()), m_management.made());
}

} // namespace
