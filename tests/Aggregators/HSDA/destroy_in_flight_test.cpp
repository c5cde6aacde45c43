// Destroying an aggregated group while a read or write of it is in flight on
// another thread: the call ends with its own outcome (item error 8 "Not
// Connected" for what the closing group had forwarded) before the group's
// items go, and an answer arriving afterwards touches nothing of the group.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aghsda_io_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

using DAIS::DataAccess::IO::ItemState;
using holtar_sim::SimHSDAServer;

class AgDestroyInFlight : public AgIOBus {
protected:
    // One item of each remote server, the values of both flowing.
    void Start()
    {
        m_group = MakeGroupOf(m_points, m_rec, m_handles);
        ASSERT_EQ(m_handles.size(), m_points.size());
        m_remote = Remote("HSDA1A;HSDA1B");
        ASSERT_NE(m_remote, nullptr);
        ASSERT_TRUE(Eventually([&] { return Ready(m_group) && Flowing(m_rec, m_points, 0); }));
        // The group's initial read has reached server 1, so that a step held
        // later is taken by the test's own request, not by that read.
        const std::string queue = m_remote->CurrentQueue();
        ASSERT_TRUE(Eventually([&] { return Path(queue).Count("Read") >= 1; }));
    }
    // Destroys the group on a thread of its own.
    void DestroyAside()
    {
        m_destroyer = std::thread([this] {
            m_group->destroy();
            m_destroyed.store(true);
        });
    }
    void TearDown() override
    {
        if (m_destroyer.joinable())
            m_destroyer.join();
        AgIOBus::TearDown();
    }
    static const DAIS::ItemError* ErrorOf(const std::vector<DAIS::ItemError>& errors, uint64_t clientHandle)
    {
        for (const DAIS::ItemError& e : errors)
            if (e.client_handle == clientHandle)
                return &e;
        return nullptr;
    }

    enum class Call { SyncRead, SyncWrite, AsyncRead, AsyncWrite };

    // Server 1 holds its answer to the group's read or write; the group is
    // destroyed meanwhile and the answer released afterwards. A synchronous
    // call ends before the release with error 8 "Not Connected" for server
    // 1's item; an asynchronous one never reaches
    // the callback, which the destroy disconnected. The destroy ends once
    // server 1's remote group has its answer.
    void HoldAcrossTheDestroy(Call call)
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        const bool read = call == Call::SyncRead || call == Call::AsyncRead;
        const bool sync = call == Call::SyncRead || call == Call::SyncWrite;
        const std::string queue = m_remote->CurrentQueue();
        Path(queue).data->Push(SimHSDAServer::Action::Hold, read ? "Read" : "Write");

        std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(m_handles.size());
        for (size_t i = 0; i < m_handles.size(); ++i) {
            updates[i].server_handle = m_handles[i];
            updates[i].value.type = SV_DOUBLE;
            updates[i].value.v.double_value = 12.5;
        }
        constexpr uint64_t kTransaction = 77;
        std::vector<DAIS::ItemError> errors;
        std::string failure;
        std::atomic<bool> ended{false};
        std::thread caller([&] {
            try {
                switch (call) {
                case Call::SyncRead: (void)m_group->sync_read(1, m_handles, errors); break;
                case Call::SyncWrite: errors = *m_group->sync_write(updates); break;
                case Call::AsyncRead: (void)m_group->async_read(m_handles, 1, kTransaction); break;
                case Call::AsyncWrite: (void)m_group->async_write(updates, kTransaction); break;
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ended.store(true);
        });
        const bool held = Path(queue).data->WaitHeld(1, kGenerousMs);
        EXPECT_TRUE(held);
        if (held) {
            DestroyAside();
            // The answer is released only once the destroy has disconnected
            // the callback: on a loaded machine the destroying thread may not
            // have run yet.
            EXPECT_TRUE(Eventually([&] { return m_group->IsDestroyed(); }));
            // Ends on the destroy, not on the answer, which is still held.
            if (sync) {
                EXPECT_TRUE(Eventually([&] { return ended.load(); }));
            }
        }
        EXPECT_LE(Path(queue).data->ReleaseHeld(false), 1u);
        caller.join();
        if (!held)
            return;
        EXPECT_TRUE(Eventually([&] { return m_destroyed.load(); }));

        EXPECT_EQ(failure, "");
        if (sync) {
            const DAIS::ItemError* lost = ErrorOf(errors, m_points[0].clientHandle);
            ASSERT_NE(lost, nullptr);
            EXPECT_EQ(lost->err, 8);
            EXPECT_EQ(lost->reason, "Not Connected");
            // Server 2's answer races the destroy: answered, or failed the same way.
            const DAIS::ItemError* other = ErrorOf(errors, m_points[1].clientHandle);
            EXPECT_TRUE(other == nullptr || other->err == 0 || (other->err == 8 && other->reason == "Not Connected"))
                << other->reason;
        } else {
            for (const auto& report : m_rec.Reports())
                EXPECT_FALSE(report.read && report.transaction == kTransaction);
            IORecorder::Write write;
            EXPECT_FALSE(m_rec.WaitWrite(kTransaction, write, 0));
        }
    }

    const std::vector<Point> m_points = {{1, 1, 11}, {2, 1, 21}};
    HSDAagManagerImpl* m_group = nullptr;
    std::vector<uint64_t> m_handles;
    AgRemServer* m_remote = nullptr;
    IORecorder m_rec;
    std::thread m_destroyer;
    std::atomic<bool> m_destroyed{false};
};

INSTANTIATE_TEST_SUITE_P(Providers, AgDestroyInFlight, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgDestroyInFlight, ASyncReadHeldAcrossTheDestroyEndsWithNotConnected)
{
    HoldAcrossTheDestroy(Call::SyncRead);
}

TEST_P(AgDestroyInFlight, ASyncWriteHeldAcrossTheDestroyEndsWithNotConnected)
{
    HoldAcrossTheDestroy(Call::SyncWrite);
}

TEST_P(AgDestroyInFlight, AnAsyncReadHeldAcrossTheDestroyNeverReachesTheCallback)
{
    HoldAcrossTheDestroy(Call::AsyncRead);
}

TEST_P(AgDestroyInFlight, AnAsyncWriteHeldAcrossTheDestroyNeverReachesTheCallback)
{
    HoldAcrossTheDestroy(Call::AsyncWrite);
}

// A synchronous read whose answer is in but not yet applied (held in the
// apply hook) when the group is destroyed: the destroy waits for it, and the
// read gives each item its own read's value.
TEST_P(AgDestroyInFlight, TheDestroyWaitsForAReadApplyingItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    holtar_test::LineCapture capture;
    ReadHold held;
    m_group->SetApplyHook(held.Hook());
    ReadAside reader(m_group, m_handles);
    ASSERT_TRUE(held.WaitReached());
    DestroyAside();
    EXPECT_TRUE(Eventually([&] { return capture.has("destroy of group 'G1' waits for 1 synchronous call(s)"); }));
    EXPECT_FALSE(m_destroyed.load());
    held.Let();
    reader.Join();
    EXPECT_TRUE(Eventually([&] { return m_destroyed.load(); }));

    ASSERT_TRUE(reader.states);
    ASSERT_EQ(reader.states->size(), m_points.size());
    EXPECT_TRUE(reader.errors.empty());
    for (const ItemState& s : *reader.states)
        EXPECT_EQ(Belongs(m_points, s, 0.25), "");
}

} // namespace
} // namespace aghsda_test
