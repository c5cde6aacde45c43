// The real-time aggregator over the aggregators' fixture database
// (make_mapped_seed.py: "HSDA1" with the paths "HSDA1A;HSDA1B", "HSDA2" with
// "HSDA2A") and a bus on the in-process broker: the simulated registrar and,
// per path queue, a simulated session manager on the queue and a simulated
// HSDA server on "<queue>.data" serving the name space of its remote server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "client_fixture.h"
#include "mapped_fixture.h"
#include "platform/pyl/inproc.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_hsda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace aghsda_test {

using DAIS::DataAccess::GroupEntry::Description;
using HSDAClient::AgRemServer;
using HSDAClient::HSDAagServerImpl;
using HSDAClient::DataAccess::Group::AgGroup;
using HSDAClient::DataAccess::Group::HSDAagItem;
using HSDAClient::DataAccess::Group::HSDAagManagerImpl;

constexpr int64_t kGenerousMs = 30000;
// The session managers' lease clock, shared with the client-object fixture.
inline std::atomic<int64_t>& LeaseNow()
{
    return holtar_test::leaseNow();
}
inline int64_t LeaseClock()
{
    return holtar_test::leaseClock();
}

// Polls a condition with a generous bound.
inline bool Eventually(const std::function<bool()>& done, int64_t timeoutMs = kGenerousMs)
{
    return holtar_test::eventually(done, timeoutMs);
}

// Item identifiers of the fixture: measurement m (1-based) of remote server k.
inline std::string Measurement(uint32_t k, uint32_t m)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%04X0002-00000004-00000001-%08X}", k, (1u << 16) | m);
    return text;
}
constexpr const char* kValueProperty = "{00000001-00000000-000000D1-00000001}";
// The name under which a remote group subscribes measurement m's value of server k.
inline std::string SimItemName(uint32_t k, uint32_t m)
{
    return Measurement(k, m) + kValueProperty;
}

// One path of a remote server: its session manager and data server.
struct SimPath {
    std::unique_ptr<holtar_sim::SimSessionManager> manager;
    std::unique_ptr<holtar_sim::SimHSDAServer> data;

    std::vector<holtar_sim::SimHSDAServer::Seen> Seen(const std::string& root) const
    {
        std::vector<holtar_sim::SimHSDAServer::Seen> out;
        for (const auto& s : data->Requests())
            if (s.root == root)
                out.push_back(s);
        return out;
    }
    size_t Count(const std::string& root) const { return Seen(root).size(); }
};

class AgBus : public agmapped_test::MappedDB {
protected:
    void SetUp() override
    {
        MappedDB::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_broker = std::string("AG") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : m_broker)
            if (c == '/')
                c = '_';
        m_url = "inproc://" + m_broker;
        pyl::inproc::Reset(m_broker);
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        LeaseNow().store(holtar_test::kLeaseStart);
        ZEBSessManagement::SetClock(&LeaseClock);
        holtar_sim::UseProvider(m_url);
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(3);
        config->SetSessionTimeout(3);
        config->SetRequestTimeout(30);
        HSDAClient::SetRemoteConnectWait(static_cast<uint32_t>(kGenerousMs));
        HSDAagLogMask = HSDAAG_LOG_ERR_MASK | HSDAAG_LOG_FLOW_MASK;
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_url);
        m_started = true;
    }
    void TearDown() override
    {
        if (!m_started)
            return;
        for (auto& g : m_groups)
            g->destroy();
        m_groups.clear();
        if (m_session) {
            m_session->destroy();
            m_session.reset();
        }
        if (m_server != nullptr) {
            m_server->Release();
            m_server = nullptr;
        }
        m_paths.clear();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        pyl::inproc::Reset(m_broker);
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
        ZEB::GetZEBConfig()->SetMaxRemoteUpdateRate(100);
        ZEB::GetZEBConfig()->SetAuthenticationType(0);
        HSDAClient::SetRemoteConnectWait(60000);
        HSDAagLogMask = HSDAAG_LOG_ERR_MASK;
    }

    // Serves a path queue of remote server k (its session manager and data server).
    SimPath& Serve(const std::string& queue, uint32_t k)
    {
        ZEBRegistrar::RegistrationServices::ServiceInfo service;
        service.category = 2;
        service.categoryVersion = {1, 0, 0};
        service.id.FromString("{0000B001-00000001-00000000-" + Hex8(k) + "}");
        service.name = "HSDA" + std::to_string(k);
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        SimPath& path = m_paths[queue];
        path.data = std::make_unique<holtar_sim::SimHSDAServer>(m_url, queue + ".data");
        holtar_sim::SimHSDANames::Shape shape;
        shape.substations = 1;
        shape.bays = 1;
        shape.measurements = 10;
        shape.nameSpace = k;
        path.data->SetNameSpace(shape);
        path.manager = std::make_unique<holtar_sim::SimSessionManager>(m_url, service, m_registrar.get());
        return path;
    }
    // Every path of the fixture's two remote servers.
    void ServeAll()
    {
        Serve("HSDA1A", 1);
        Serve("HSDA1B", 1);
        Serve("HSDA2A", 2);
    }
    SimPath& Path(const std::string& queue) { return m_paths.at(queue); }
    // Every path of the fixture, each session manager heartbeating its
    // sessions every 100 ms with a 4 s interval (leases on the real clock:
    // SetClock(nullptr) in the test's SetUp).
    void ServeLive()
    {
        ServeAll();
        for (auto& entry : m_paths)
            entry.second.manager->SetHeartbeating(100, 4);
    }
    // Takes a path off the bus: its HSDA server leaves the broker and its
    // session manager falls silent, so that the session its client object
    // holds runs out and the client object reports the loss (it then keeps
    // trying the silent manager).
    void LosePath(const std::string& queue)
    {
        SimPath& path = Path(queue);
        // The client's lease follows the heartbeats before they stop.
        ASSERT_TRUE(path.manager->WaitNextHeartbeats(kGenerousMs));
        path.manager->SetSilent(true);
        ASSERT_TRUE(path.data->Drop(kGenerousMs));
    }
    void ReturnPath(const std::string& queue)
    {
        SimPath& path = Path(queue);
        path.data->Restore();
        path.manager->SetSilent(false);
    }

    static std::string Hex8(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }

    // The aggregated server, separators '/' and '/', and its session.
    void MakeServer()
    {
        m_server = new HSDAagServerImpl(holtar_sim::MakeClientInfo(), "HSDAMapped", db_.dataSource, db_.user,
                                        db_.password, '/', '/');
        m_session = m_server->create_data_access_session("S1");
    }
    HSDAagManagerImpl* MakeGroup(const std::string& name, uint32_t rate = 1000, bool active = true,
                                 uint32_t* revised = nullptr)
    {
        DAIS::DataAccess::Group::State state;
        state.name = name;
        state.update_rate = rate;
        state.active = active;
        uint32_t rev = 0;
        auto group = m_session->group_home()->create_group(state, rev);
        if (revised != nullptr)
            *revised = rev;
        m_groups.push_back(group);
        return dynamic_cast<HSDAagManagerImpl*>(group.get());
    }
    static Description Entry(const std::string& instance, uint64_t clientHandle, bool active = true,
                             const std::string& property = kValueProperty)
    {
        Description d;
        d.server_item_id.type = 0;
        d.server_item_id.item = agmapped_test::Item(instance, property);
        d.client_handle = clientHandle;
        d.active = active;
        return d;
    }
    AgRemServer* Remote(const std::string& pathText) { return m_server->FindRemServer(pathText); }

    std::string m_broker;
    std::string m_url;
    bool m_started = false;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::map<std::string, SimPath> m_paths;
    HSDAagServerImpl* m_server = nullptr;
    std::shared_ptr<DAIS::DataAccess::Session> m_session;
    std::vector<std::shared_ptr<DAIS::DataAccess::Group::Manager>> m_groups;
};

} // namespace aghsda_test
