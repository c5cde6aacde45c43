// Subscribed real-time values over RabbitMQ across failures: the broker
// killed and restarted (pending synchronous reads end with an error, the
// items turn bad with 0x18, the client connects again, subscribes again and
// values flow), and the simulated server restarted alone, forgetting its
// subscriptions (the client subscribes again and values flow). The simulated
// registrar, session manager and server use the same node. Runs a node of
// its own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "hsda_recorder.h"
#include "private_bus_test.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_hsda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace {

using holtar_sim::SimHSDANames;
using holtar_sim::SimHSDAServer;
using holtar_test::AllQuality;
using holtar_test::Recorder;
namespace DA = DAIS::DataAccess;

constexpr int64_t kGenerousMs = 60000;

// How a synchronous read ended.
enum class ReadEnd { Good, Failed };

class HSDARestart : public holtar_test::PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A poll lost with a server that goes away ends at the request time-out.
        SetUpBus(3, "realtime", ZEBRegistrarED::CategoryHSDA, "holtar.hsda.svc", 10);
        if (HasFatalFailure())
            return;
        StartServer();

        ZEB::ServiceInfo target;
        target.name = "realtime";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_object = GetHSDAObject(target, "holtar.hsda.restart.client", 3);
        ASSERT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        m_client = dynamic_cast<HSDAClient::HSDAServerImpl*>(m_object);
        m_session = m_object->create_data_access_session("restart");
        DA::Group::State state;
        state.name = "feeders";
        state.update_rate = 200;
        state.active = true;
        uint32_t revised = 0;
        m_group = m_session->group_home()->create_group(state, revised);
        dynamic_cast<DA::IO::ConnectionPoint&>(*m_group).cllbck(&m_recorder);
        std::vector<DAIS::ItemError> errors;
        const auto results = m_group->create_entries(
            {Entry("Grid.S001.B01.M001.value", 1), Entry("Grid.S002.B02.M003.value", 2)}, errors);
        ASSERT_TRUE(errors.empty());
        ASSERT_EQ(results->size(), 2u);
        for (const auto& r : *results)
            m_handles.push_back(r.server_handle);
        ASSERT_GE(WaitGood(0), 0);
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        StartBrokerIfDown();
        if (m_group)
            m_group->destroy();
        m_group.reset();
        m_session.reset();
        DestroyHSDAObject(m_object);
        m_server.reset();
        TearDownBus();
    }

    void StartServer(const std::vector<SimHSDAServer::Step>& script = {})
    {
        m_server = std::make_unique<SimHSDAServer>(m_simUrl, m_service.servicePath.GetQueueName() + ".data", script);
        m_server->SetNameSpace(SimHSDANames::Shape{2, 2, 5});
    }
    static DA::GroupEntry::Description Entry(const std::string& path, uint64_t handle)
    {
        DA::GroupEntry::Description d;
        d.server_item_id.type = 1;
        d.server_item_id.pathName = path;
        d.client_handle = handle;
        d.active = true;
        return d;
    }
    // The index of the first report from `from` on with both items good, or -1.
    int WaitGood(size_t from)
    {
        return m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); }, from, kGenerousMs);
    }
    size_t Subscribes()
    {
        size_t n = 0;
        for (const auto& s : m_server->Requests())
            n += s.root == "Subscribe" ? 1 : 0;
        return n;
    }
    ReadEnd SyncRead()
    {
        try {
            std::vector<DAIS::ItemError> errors;
            const auto states = dynamic_cast<DA::IO::SyncIO&>(*m_group).sync_read(1, m_handles, errors);
            if (!errors.empty() || states->size() != m_handles.size())
                return ReadEnd::Failed;
            for (const auto& s : *states)
                if (s.dais_quality.opc_quality != 0xC0)
                    return ReadEnd::Failed;
            return ReadEnd::Good;
        } catch (const std::exception&) {
            return ReadEnd::Failed;
        }
    }

    std::unique_ptr<SimHSDAServer> m_server;
    DAIS::HSDAObject* m_object = nullptr;
    HSDAClient::HSDAServerImpl* m_client = nullptr;
    std::shared_ptr<DA::Session> m_session;
    std::shared_ptr<DA::Group::Manager> m_group;
    std::vector<uint64_t> m_handles;
    Recorder m_recorder;
};

TEST_F(HSDARestart, ValuesFlowAgainAfterTheBrokerIsKilledAndRestarted)
{
    // The server leaves the broker: two synchronous reads and the group's
    // next poll stay unanswered.
    ASSERT_TRUE(m_server->Drop(kGenerousMs));
    std::future<ReadEnd> first = std::async(std::launch::async, [this] { return SyncRead(); });
    std::future<ReadEnd> second = std::async(std::launch::async, [this] { return SyncRead(); });
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() >= 3; }, kGenerousMs));
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    const size_t subscribes = Subscribes();
    const size_t before = m_recorder.Reports().size();

    m_down = true;
    ASSERT_TRUE(broker_->Kill()) << broker_->error();

    // Neither read hangs nor succeeds; the items turn bad (communication failure).
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
    EXPECT_EQ(first.get(), ReadEnd::Failed);
    EXPECT_EQ(second.get(), ReadEnd::Failed);
    const int bad =
        m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0x18, 2); }, before, kGenerousMs);
    ASSERT_GE(bad, 0);

    ASSERT_TRUE(broker_->Start()) << broker_->error();
    m_down = false;
    m_server->Restore();
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->validState(); }, kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return Subscribes() > subscribes; }, kGenerousMs));
    EXPECT_GE(WaitGood(static_cast<size_t>(bad) + 1), 0);
    EXPECT_EQ(SyncRead(), ReadEnd::Good);
}

TEST_F(HSDARestart, ValuesFlowAgainAfterTheServerRestartsAlone)
{
    // A new server forgets the old one's subscriptions: the next poll names
    // a handle it does not know. Its answer to the new Subscribe waits until
    // the bad state was reported: on a loaded machine the group could
    // otherwise subscribe and poll again before its next report, which then
    // carries only the new values.
    const size_t from = m_recorder.Reports().size();
    m_server.reset();
    SimHSDAServer::Step hold;
    hold.action = SimHSDAServer::Action::Hold;
    hold.onlyRoot = "Subscribe";
    StartServer({hold});
    const int bad =
        m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0x18, 2); }, from, kGenerousMs);
    ASSERT_GE(bad, 0);
    ASSERT_TRUE(m_server->WaitHeld(1, kGenerousMs));
    EXPECT_EQ(m_server->ReleaseHeld(false), 1u);
    ASSERT_TRUE(holtar_test::eventually([&] { return Subscribes() >= 1; }, kGenerousMs));
    EXPECT_GE(WaitGood(static_cast<size_t>(bad) + 1), 0);
    EXPECT_EQ(SyncRead(), ReadEnd::Good);
}

} // namespace
