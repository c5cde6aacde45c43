// A failover in the middle of a subscription, with reads and writes running
// from several threads: the caller sees each item once with the reset value,
// then values from the other path again, never a value of another item, and
// every read and write returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "aghsda_io_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

using DAIS::DataAccess::IO::ItemState;

class AgIOFailover : public AgIOBus {
protected:
    void SetUp() override
    {
        AgIOBus::SetUp();
        // Leases on the real clock: a path whose session manager falls
        // silent loses its session a heartbeat interval later. A request
        // left unanswered by a lost path ends after 5 s.
        ZEBSessManagement::SetClock(nullptr);
        ZEB::GetZEBConfig()->SetRequestTimeout(5);
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgIOFailover, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

// Reads and writes of the aggregated group from several threads until stopped.
class Traffic {
public:
    Traffic(HSDAagManagerImpl* g, const std::vector<Point>& points, const std::vector<uint64_t>& handles)
        : m_group(g), m_points(points), m_handles(handles)
    {
        for (int i = 0; i < 3; ++i)
            m_threads.emplace_back([this] { Reads(); });
        m_threads.emplace_back([this] { Writes(); });
    }
    ~Traffic() { Stop(); }
    void Stop()
    {
        m_stop.store(true);
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }
    size_t Calls() const { return m_calls.load(); }
    std::string Wrong()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wrong;
    }

private:
    void Note(const std::string& wrong)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wrong.empty())
            m_wrong = wrong;
    }
    void Reads()
    {
        while (!m_stop.load()) {
            std::vector<DAIS::ItemError> errors;
            try {
                auto states = m_group->sync_read(1, m_handles, errors);
                for (const ItemState& s : *states) {
                    // A value of its own point, the reset (quality 0) or
                    // quality 8; the point's earlier value stays with the
                    // items whose read failed (error 8).
                    if (s.dais_quality.opc_quality != DAIS::QUALITY_GOOD || s.client_handle == m_points[kWritten].clientHandle)
                        continue; // the written item reads back what was written
                    const std::string w = AgIOBus::Belongs(m_points, s, -1);
                    if (!w.empty())
                        Note("read: " + w);
                }
            } catch (const std::exception& e) {
                Note(std::string("read threw: ") + e.what());
            }
            m_calls.fetch_add(1);
        }
    }
    void Writes()
    {
        std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(1);
        updates[0].server_handle = m_handles[kWritten];
        updates[0].value.type = SV_DOUBLE;
        for (double v = 1.5; !m_stop.load(); v += 1.0) {
            updates[0].value.v.double_value = v;
            try {
                const auto errors = m_group->sync_write(updates);
                for (const DAIS::ItemError& e : *errors)
                    if (e.err != 8)
                        Note("write error " + std::to_string(e.err) + " " + e.reason);
            } catch (const std::exception& e) {
                Note(std::string("write threw: ") + e.what());
            }
            m_calls.fetch_add(1);
        }
    }

    static constexpr size_t kWritten = 3;
    HSDAagManagerImpl* m_group;
    const std::vector<Point> m_points;
    const std::vector<uint64_t> m_handles;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_calls{0};
    std::mutex m_mutex;
    std::string m_wrong;
    std::vector<std::thread> m_threads;
};

TEST_P(AgIOFailover, ASubscriptionSeesOnlyAShortGapWhileReadsAndWritesGoOn)
{
    ServeLive();
    MakeServer();
    auto* g = MakeGroup("G1", 1000);
    std::vector<Point> points;
    for (uint32_t m = 1; m <= 4; ++m)
        points.push_back({1, m, 10 + m});
    points.push_back({2, 1, 21});
    const std::vector<uint64_t> handles = Create(g, points);
    ASSERT_EQ(handles.size(), points.size());
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    IORecorder rec;
    Connection(g).cllbck(&rec);
    ASSERT_TRUE(Eventually([&] { return Ready(g) && r->PathLive(0) && r->PathLive(1); }));
    ASSERT_TRUE(Eventually([&] { return Flowing(rec, points, 0, 1) && Flowing(rec, points, 0, 2); }));
    EXPECT_EQ(r->CurrentQueue(), "HSDA1A");

    // Path A lost for real: its server off the broker and its session
    // manager silent, so that the session runs out and A's client object
    // reports the loss. B has no values to give for a while (its reads and
    // polls are held): the caller sees the gap, each item of the server
    // reported bad (the reset, null at quality 0, or the new remote entry's
    // first state, quality 8, which reaches the engine a moment after the
    // reset) before B's values come.
    Path("HSDA1B").data->HoldValues(true);
    holtar_test::LineCapture capture;
    const size_t before = rec.Reports().size();
    LosePath("HSDA1A");
    ASSERT_TRUE(Eventually([&] { return capture.has("HSDA1 Failover to path HSDA1B"); }));
    auto resets = [&] { return Resets(rec, before); };
    ASSERT_TRUE(Eventually([&] { return Gap(rec, points, before, 1); }));
    Path("HSDA1B").data->HoldValues(false);
    Path("HSDA1B").data->ReleaseHeld(false);
    const size_t afterReset = rec.Reports().size();
    ASSERT_TRUE(Eventually([&] { return Flowing(rec, points, afterReset, 1); }));
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
    EXPECT_GE(Path("HSDA1B").Count("Subscribe"), 1u);
    for (const auto& entry : resets()) {
        EXPECT_LE(entry.second, 1) << "handle " << entry.first;
        EXPECT_NE(PointOf(points, entry.first), nullptr);
        EXPECT_EQ(PointOf(points, entry.first)->k, 1u);
    }

    // A back (its client object gets its session again) stays idle.
    const size_t subscribesA = Path("HSDA1A").Count("Subscribe");
    ReturnPath("HSDA1A");
    ASSERT_TRUE(Eventually([&] { return r->PathLive(0); }));
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
    EXPECT_EQ(Path("HSDA1A").Count("Subscribe"), subscribesA);

    // B lost for real (its server off the broker, its session manager
    // silent until the session runs out) with A live goes back to A, while
    // reads and writes run from several threads: each returns, none with a
    // value of another item.
    Traffic traffic(g, points, handles);
    ASSERT_TRUE(Eventually([&] { return traffic.Calls() >= 8; }));
    const size_t beforeBack = rec.Reports().size();
    LosePath("HSDA1B");
    ASSERT_TRUE(Eventually([&] { return capture.has("HSDA1 Failover to path HSDA1A"); }));
    ASSERT_TRUE(Eventually([&] { return r->CurrentQueue() == "HSDA1A" && Flowing(rec, points, beforeBack, 1); }));
    const size_t calls = traffic.Calls();
    ASSERT_TRUE(Eventually([&] { return traffic.Calls() >= calls + 8; }));
    traffic.Stop();
    EXPECT_EQ(traffic.Wrong(), "");

    std::string wrong;
    for (const auto& report : rec.Reports())
        for (const ItemState& s : report.states)
            if (s.dais_quality.opc_quality == DAIS::QUALITY_GOOD && s.client_handle != points[3].clientHandle &&
                wrong.empty())
                wrong = Belongs(points, s, -1);
    EXPECT_EQ(wrong, "");
    Connection(g).cllbck(nullptr);
}


// A destroy right after the current paths of both remote servers were lost
// (nothing noticed yet): the destroy's remote calls wait on the lost paths,
// the loss is noticed and logged meanwhile, a lease interval (4 s) after the
// last heartbeat, and what waits on the lost paths fails then, so the
// destroy ends soon after, far from the request time-out (120 s here).
TEST_P(AgIOFailover, ADestroyRightAfterALossEndsOnceTheLossIsNoticed)
{
    ZEB::GetZEBConfig()->SetRequestTimeout(120);
    ServeLive();
    MakeServer();
    auto* g = MakeGroup("G1", 500);
    const std::vector<Point> points = {{1, 1, 11}, {1, 2, 12}, {2, 1, 21}, {2, 2, 22}};
    const std::vector<uint64_t> handles = Create(g, points);
    ASSERT_EQ(handles.size(), points.size());
    AgRemServer* r1 = Remote("HSDA1A;HSDA1B");
    AgRemServer* r2 = Remote("HSDA2A");
    IORecorder rec;
    Connection(g).cllbck(&rec);
    ASSERT_TRUE(Eventually([&] { return Ready(g) && r1->PathLive(0) && r1->PathLive(1) && r2->PathLive(0); }));
    ASSERT_TRUE(Eventually([&] { return Flowing(rec, points, 0); }));
    Connection(g).cllbck(nullptr);

    holtar_test::LineCapture capture;
    LosePath("HSDA1A");
    LosePath("HSDA2A");
    const DestroyAfterLoss t =
        TimeDestroyAfterLoss(*g, capture,
                             {"ConnectError for Remote Server:  HSDA1 ", "ConnectError for Remote Server:  HSDA2 "},
                             std::chrono::steady_clock::now());
    // Both within the lease (4 s) plus a second, with room for a loaded
    // machine, and far from the request time-out of 120 s: the loss is not
    // held back until the destroy ends. (Which of the two comes first is a
    // race between threads: the loss fails the destroy's waits as it is
    // logged.)
    EXPECT_GE(t.loggedMs, 0);
    EXPECT_LT(t.loggedMs, 20000);
    EXPECT_LT(t.destroyMs, 20000);
}

// A path lost again while its restore's subscription is still unanswered:
// the remote group subscribes again off the client object's event thread,
// so the second loss is noticed a lease interval after the last heartbeat
// (not once the subscription times out, 120 s here) and fails what waits on
// the path; a destroy right after it, which waits on the remote group the
// restore subscribes, ends with it.
TEST_P(AgIOFailover, ALossWhileARestoreSubscribesIsNoticedAtOnce)
{
    ZEB::GetZEBConfig()->SetRequestTimeout(120);
    ServeLive();
    MakeServer();
    auto* g = MakeGroup("G1", 500);
    const std::vector<Point> points = {{2, 1, 21}, {2, 2, 22}};
    ASSERT_EQ(Create(g, points).size(), points.size());
    AgRemServer* r = Remote("HSDA2A");
    ASSERT_TRUE(Eventually([&] { return Ready(g) && r->PathLive(0); }));
    holtar_test::LineCapture capture;
    LosePath("HSDA2A");
    ASSERT_TRUE(Eventually([&] { return capture.has("ConnectError for Remote Server:  HSDA2 "); }));

    // Back, with the subscription its remote group makes on the restore left unanswered.
    SimPath& path = Path("HSDA2A");
    path.data->Push(holtar_sim::SimHSDAServer::Action::Silent, "Subscribe");
    const size_t subscribes = path.Count("Subscribe");
    ReturnPath("HSDA2A");
    ASSERT_TRUE(Eventually([&] { return path.Count("Subscribe") > subscribes; }));

    holtar_test::LineCapture again;
    LosePath("HSDA2A");
    const DestroyAfterLoss t =
        TimeDestroyAfterLoss(*g, again, {"ConnectError for Remote Server:  HSDA2 "}, std::chrono::steady_clock::now());
    // Within the lease (4 s) plus a second, with room for a loaded machine,
    // and far from the request time-out of 120 s.
    EXPECT_GE(t.loggedMs, 0);
    EXPECT_LT(t.loggedMs, 20000);
    EXPECT_LT(t.destroyMs, 20000);
}

} // namespace
} // namespace aghsda_test
