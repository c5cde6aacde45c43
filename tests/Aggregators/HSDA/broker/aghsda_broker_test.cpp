// The real-time aggregator on RabbitMQ: a failover under a subscription when
// path A's simulated server and session manager are closed on the node and
// kept down (their requests wait unanswered, the session runs out and A's
// client object reports the loss), and A's return. Runs a node of its own and
// the aggregators' fixture database on the file provider.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aghsda_io_fixture.h"
#include "log_capture.h"
#include "private_broker_test.h"

namespace aghsda_test {
namespace {

using DAIS::DataAccess::IO::ItemState;

class AgBrokerFailover : public holtar_test::PrivateBrokerTest {
protected:
    struct Path {
        std::unique_ptr<holtar_sim::SimSessionManager> manager;
        std::unique_ptr<holtar_sim::SimHSDAServer> data;
    };

    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ("", mapdb_test::CreateMapped(m_scratch, 1, m_db, "aghsda_broker.db"));
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        // Leases on the real clock: a path whose session manager is gone
        // loses its session a heartbeat interval after the last heartbeat.
        ZEBSessManagement::SetClock(nullptr);
        holtar_sim::UseProvider(broker_->url(), broker_->user(), broker_->password());
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(5);
        config->SetSessionTimeout(3);
        // A request to the closed path ends at the request time-out.
        config->SetRequestTimeout(10);
        HSDAagLogMask = HSDAAG_LOG_ERR_MASK | HSDAAG_LOG_FLOW_MASK;
        const std::string url = broker_->url();
        m_simUrl =
            "amqp://" + broker_->user() + ":" + broker_->password() + "@" + url.substr(std::string("amqp://").size());
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_simUrl);
        m_started = true;
        Serve("HSDA1A");
        Serve("HSDA1B");
    }
    void TearDown() override
    {
        if (!m_started)
            return;
        if (m_group) {
            m_group->destroy();
            m_group.reset();
        }
        if (m_session) {
            m_session->destroy();
            m_session.reset();
        }
        if (m_server != nullptr)
            m_server->Release();
        m_paths.clear();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        HSDAagLogMask = HSDAAG_LOG_ERR_MASK;
    }

    // The ids of the node's connections that consume the queues of a path
    // (its session manager's and its server's), found through the queues'
    // consumers and their channels when asked: a service that rebuilt its
    // connection is found by its new one.
    std::set<std::string> ConnectionsOf(const std::string& queue)
    {
        std::string consumers;
        std::string channels;
        EXPECT_TRUE(broker_->Ctl("list_consumers queue_name channel_pid", &consumers)) << broker_->error();
        EXPECT_TRUE(broker_->Ctl("list_channels pid connection", &channels)) << broker_->error();
        std::map<std::string, std::string> connectionOf; // channel -> its connection
        std::istringstream channelLines(channels);
        for (std::string line; std::getline(channelLines, line);) {
            std::istringstream fields(line);
            std::string channel;
            std::string connection;
            if (fields >> channel >> connection && channel.find('<') == 0)
                connectionOf[channel] = connection;
        }
        std::set<std::string> ids;
        std::istringstream consumerLines(consumers);
        for (std::string line; std::getline(consumerLines, line);) {
            std::istringstream fields(line);
            std::string name;
            std::string channel;
            if (fields >> name >> channel && (name == queue || name == queue + ".data") && connectionOf.count(channel))
                ids.insert(connectionOf[channel]);
        }
        return ids;
    }
    // Serves a path queue of remote server k.
    void Serve(const std::string& queue, uint32_t k = 1)
    {
        ZEBRegistrar::RegistrationServices::ServiceInfo service;
        service.category = 2;
        service.categoryVersion = {1, 0, 0};
        char id[64];
        std::snprintf(id, sizeof id, "{0000B001-00000001-00000000-%08X}", k);
        service.id.FromString(id);
        service.name = "HSDA" + std::to_string(k);
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        Path& path = m_paths[queue];
        path.data = std::make_unique<holtar_sim::SimHSDAServer>(m_simUrl, queue + ".data");
        holtar_sim::SimHSDANames::Shape shape;
        shape.substations = 1;
        shape.bays = 1;
        shape.measurements = 10;
        shape.nameSpace = k;
        path.data->SetNameSpace(shape);
        path.manager = std::make_unique<holtar_sim::SimSessionManager>(m_simUrl, service, m_registrar.get());
        path.manager->SetHeartbeating(100, 4);
    }
    // The aggregated server, its session and an active group with the points.
    // The callback is connected before the entries are made.
    HSDAagManagerImpl* MakeGroup(const std::vector<Point>& points, uint32_t rate, IORecorder* rec)
    {
        m_server = new HSDAagServerImpl(holtar_sim::MakeClientInfo(), "HSDAMapped", m_db.dataSource, m_db.user,
                                        m_db.password, '/', '/');
        m_session = m_server->create_data_access_session("S1");
        DAIS::DataAccess::Group::State state;
        state.name = "G1";
        state.update_rate = rate;
        state.active = true;
        uint32_t revised = 0;
        m_group = m_session->group_home()->create_group(state, revised);
        auto* g = dynamic_cast<HSDAagManagerImpl*>(m_group.get());
        AgIOBus::Connection(g).cllbck(rec);
        std::vector<Description> entries;
        for (const Point& p : points) {
            Description d;
            d.server_item_id.type = 0;
            d.server_item_id.item = agmapped_test::Item(Measurement(p.k, p.m), kValueProperty);
            d.client_handle = p.clientHandle;
            d.active = true;
            entries.push_back(d);
        }
        std::vector<DAIS::ItemError> errors;
        g->create_entries(entries, errors);
        EXPECT_TRUE(errors.empty());
        return g;
    }
    bool Ready(HSDAagManagerImpl* g)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        for (AgGroup* a : g->GetGroups())
            if (!a->IsCreated() || a->GetStatus() != HSDAClient::DataAccess::Group::AgReady)
                return false;
        return true;
    }

    db_test::ScratchDatabase m_scratch;
    mapdb_test::MappedDatabase m_db;
    std::string m_simUrl;
    bool m_started = false;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::map<std::string, Path> m_paths;
    HSDAagServerImpl* m_server = nullptr;
    std::shared_ptr<DAIS::DataAccess::Session> m_session;
    std::shared_ptr<DAIS::DataAccess::Group::Manager> m_group;
    // The group's callback: outlives the group, which TearDown destroys
    // (a test that stops at a failed assertion leaves it delivering).
    IORecorder m_rec;
};

TEST_F(AgBrokerFailover, ClosedPathFailsOverUnderASubscriptionAndComesBackIdle)
{
    std::vector<Point> points;
    for (uint32_t m = 1; m <= 4; ++m)
        points.push_back({1, m, 10 + m});
    IORecorder& rec = m_rec;
    HSDAagManagerImpl* g = MakeGroup(points, 1000, &rec);
    AgRemServer* r = m_server->FindRemServer("HSDA1A;HSDA1B");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(holtar_test::eventually([&] { return Ready(g) && r->PathLive(0) && r->PathLive(1); }, kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return Flowing(rec, points, 0); }, kGenerousMs));
    // The path whose client connected first is current ("A" below): on a
    // loaded machine that can be either of the two.
    const std::string first = r->CurrentQueue();
    ASSERT_TRUE(first == "HSDA1A" || first == "HSDA1B") << first;
    const std::string second = first == "HSDA1A" ? "HSDA1B" : "HSDA1A";
    const size_t firstIndex = first == "HSDA1A" ? 0 : 1; // the mapping's order

    // Path A's services closed on the node and kept down; the aggregator
    // hears of the loss from A's client object when its session runs out.
    // B has no values to give for a while (its reads and polls are held), so
    // that the caller sees the gap before B's values come.
    Path& a = m_paths[first];
    Path& b = m_paths[second];
    b.data->HoldValues(true);
    // The client's lease follows the heartbeats before they stop.
    ASSERT_TRUE(a.manager->WaitNextHeartbeats(kGenerousMs));
    holtar_test::LineCapture capture;
    // The aggregator's log, for a failed check below.
    auto flowLog = [&] {
        std::string text;
        for (const std::string& line : capture.lines())
            text += "  " + line + "\n";
        return text;
    };
    const size_t before = rec.Reports().size();
    a.data->StayDownOnLoss(true);
    a.manager->StayDownOnLoss(true);
    std::set<std::string> connections;
    // The node lists a consumer a moment after it began. Each listing is two
    // rabbitmqctl calls, each starting a VM: seconds apiece on a loaded machine.
    ASSERT_TRUE(holtar_test::eventually([&] { return (connections = ConnectionsOf(first)).size() == 2; },
                                        4 * kGenerousMs))
        << "the session manager's and the server's: " << connections.size();
    // Both in one call: A's server and session manager go together.
    EXPECT_TRUE(broker_->CloseConnections({connections.begin(), connections.end()}, "path A down")) << broker_->error();
    ASSERT_TRUE(a.data->WaitOffline(kGenerousMs));
    ASSERT_TRUE(a.manager->WaitOffline(kGenerousMs));
    // The aggregator moves to the other path: by a failover, or by that
    // path's restore where a starved machine let its lease run out too
    // meanwhile ("No Failover path" first). Either waits for A's lease.
    ASSERT_TRUE(holtar_test::eventually([&] { return r->CurrentQueue() == second; }, 4 * kGenerousMs))
        << flowLog();
    // The gap: each item reported bad (the reset, or the new remote
    // entry's first state) before B's values come; the reset at most once.
    auto resets = [&] { return Resets(rec, before); };
    ASSERT_TRUE(holtar_test::eventually([&] { return Gap(rec, points, before); }, kGenerousMs));
    b.data->HoldValues(false);
    b.data->ReleaseHeld(false);
    const size_t afterReset = rec.Reports().size();
    ASSERT_TRUE(holtar_test::eventually([&] { return Flowing(rec, points, afterReset); }, kGenerousMs));
    EXPECT_EQ(r->CurrentQueue(), second);
    // One reset per failover. A starved machine can add a failover: a path's
    // lease runs out while its heartbeats wait unread, a loss like any other.
    const size_t failovers = capture.count("Failover to path") + capture.count("No Failover path");
    for (const auto& entry : resets())
        EXPECT_LE(static_cast<size_t>(entry.second), failovers) << "handle " << entry.first << "\n" << flowLog();

    // A comes back (its client object gets a new session): it only becomes
    // live, its server gets no subscription in that session. Back on the
    // node, A's server first takes what waited in its queue while it was off:
    // requests of A's old session, sent before the loss was noticed. Where
    // the loss is noticed late (a starved machine), those include a
    // Subscribe: the group on A, still current, subscribes again after two
    // polls went unanswered.
    //
    // A is down for the aggregator first: on a starved machine A's client
    // can have taken a new session from A's session manager (after its
    // lease ran out) before the manager went, and hears of the loss of
    // that session a lease interval later.
    ASSERT_TRUE(holtar_test::eventually([&] { return !r->PathLive(firstIndex); }, kGenerousMs)) << flowLog();
    const std::vector<int32_t> oldSessions = a.manager->Sessions();
    auto isOld = [&](const std::string& session) {
        for (int32_t id : oldSessions)
            if (session == std::to_string(id))
                return true;
        return false;
    };
    a.data->StayDownOnLoss(false);
    a.manager->StayDownOnLoss(false);
    a.data->Restore();
    a.manager->Restore();
    ASSERT_TRUE(holtar_test::eventually([&] { return r->PathLive(firstIndex); }, kGenerousMs));
    EXPECT_EQ(r->CurrentQueue(), second);
    bool newSession = false;
    for (int32_t id : a.manager->Sessions())
        newSession = newSession || !isOld(std::to_string(id));
    EXPECT_TRUE(newSession) << "A came back in a session it held before\n" << flowLog();
    size_t newSubscribes = 0;
    for (const auto& seen : a.data->Requests())
        newSubscribes += seen.root == "Subscribe" && !isOld(seen.sessionId) ? 1 : 0;
    EXPECT_EQ(newSubscribes, 0u);
    std::string wrong;
    for (const auto& report : rec.Reports())
        for (const ItemState& s : report.states)
            if (s.dais_quality.opc_quality == DAIS::QUALITY_GOOD && wrong.empty())
                wrong = AgIOBus::Belongs(points, s, -1);
    EXPECT_EQ(wrong, "");
}

// A destroy right after the current paths of both remote servers were lost
// (their servers off the node and their session managers silent while their
// connections stay up, nothing noticed yet): the destroy's remote calls wait on the lost paths until the
// loss is noticed, a lease interval (4 s) after the last heartbeat, and fail
// then; the loss is logged meanwhile, not once the destroy ends. Far from
// the request time-out (120 s here).
TEST_F(AgBrokerFailover, ADestroyRightAfterBothCurrentPathsAreLostEndsOnceTheLossIsNoticed)
{
    // A wait behind the request time-out would show.
    ZEB::GetZEBConfig()->SetRequestTimeout(120);
    Serve("HSDA2A", 2);
    const std::vector<Point> points = {{1, 1, 11}, {1, 2, 12}, {2, 1, 21}, {2, 2, 22}};
    IORecorder& rec = m_rec;
    HSDAagManagerImpl* g = MakeGroup(points, 500, &rec);
    AgRemServer* r1 = m_server->FindRemServer("HSDA1A;HSDA1B");
    AgRemServer* r2 = m_server->FindRemServer("HSDA2A");
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    ASSERT_TRUE(holtar_test::eventually(
        [&] { return Ready(g) && r1->PathLive(0) && r1->PathLive(1) && r2->PathLive(0); }, kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return Flowing(rec, points, 0); }, kGenerousMs));

    // The current paths (remote server 1's is whichever client connected
    // first). The clients' leases follow the heartbeats before they stop.
    const std::vector<std::string> current = {r1->CurrentQueue(), "HSDA2A"};
    ASSERT_FALSE(current[0].empty());
    for (const std::string& queue : current) {
        ASSERT_TRUE(m_paths[queue].manager->WaitNextHeartbeats(kGenerousMs));
        m_paths[queue].manager->SetSilent(true);
    }
    const auto lost = std::chrono::steady_clock::now();
    holtar_test::LineCapture capture;
    for (const std::string& queue : current)
        ASSERT_TRUE(m_paths[queue].data->Drop(kGenerousMs));
    const DestroyAfterLoss t = TimeDestroyAfterLoss(
        *m_group, capture, {"ConnectError for Remote Server:  HSDA1 ", "ConnectError for Remote Server:  HSDA2 "}, lost);
    // Within the lease (4 s) plus a second, with room for a loaded machine.
    EXPECT_GE(t.loggedMs, 0);
    EXPECT_LT(t.loggedMs, 20000);
    EXPECT_LT(t.destroyMs, 20000);
}

} // namespace
} // namespace aghsda_test
