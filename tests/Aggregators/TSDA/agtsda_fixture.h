// The aggregated TSDA server over the aggregators' fixture database
// (testing/mapdb/make_mapped_seed.py: the application "TSDAHistory" whose
// current pair serves bus servers "TSDA1" (URI "TSDA1A;TSDA1B"), "TSDA2"
// ("TSDA2A") and "TSDAEdge" ("TSDAEdgeA;")), and, for the remote servers, the
// simulated bus on the in-process broker: per service path a simulated
// session manager on the path's queue and a simulated TSDA server on its data
// queue. The process's one mapping database opens with the first values that
// work, so each test case, which ctest runs in a process of its own, uses
// one fixture database.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Aggregators/TSDA/AggregatedSessionImpl.h"
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "db/scratch_db.h"
#include "mapdb/mapped_db.h"
#include "platform/pyl/inproc.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"
#include "sim_tsda.h"

namespace agtsda_test {

using TSDAClient::HDA::AggregatedServerImpl;
using TSDAClient::HDA::AggregatedSessionImpl;
using TSDAClient::HDA::AgRemServer;

constexpr int64_t kGenerousMs = 30000;
constexpr char kApp[] = "TSDAHistory";
constexpr char kValue[] = "{00000020-00000000-00000000-00000001}";
constexpr char kEdgeBay[] = "{00E00010-00000000-00000000-00000003}";
constexpr char kOrphanBay[] = "{00E10010-00000000-00000000-00000003}";

// Bay y of substation s of bus server k (3 substations of 2 bays each).
inline std::string Bay(uint32_t k, uint32_t s, uint32_t y)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%04X0010-00000000-00000000-%08X}", k, 1 + 3 + (s - 1) * 2 + y);
    return text;
}

inline DAIS::ItemID Item(const std::string& node, const std::string& property = kValue)
{
    return DAIS::ItemID{GDA::DAFIdentifiers::CResourceID(node), GDA::DAFIdentifiers::CResourceID(property)};
}

inline DAIS::HDA::SetUp ById(const std::string& node, int64_t clientHandle)
{
    DAIS::HDA::SetUp setup;
    setup.server_id.type = 0;
    setup.server_id.item = Item(node);
    setup.client_handle = clientHandle;
    return setup;
}

// Polls a condition with a generous bound.
inline bool Eventually(const std::function<bool()>& done, int64_t timeoutMs = kGenerousMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs body(i) on n threads that start it together, and joins them.
inline void RunTogether(int n, const std::function<void(int)>& body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n)
                std::this_thread::yield();
            body(i);
        });
    }
    for (auto& t : threads)
        t.join();
}

// Servers are reference counted: the last Release deletes them.
struct Releaser {
    void operator()(AggregatedServerImpl* server) const { server->Release(); }
};
using ServerPtr = std::unique_ptr<AggregatedServerImpl, Releaser>;

// The fixture database on a provider; the error text, empty on success
// (skipped is set when the provider is not configured).
inline std::string MakeFixtureDB(const db_test::Target& target, db_test::ScratchDatabase& scratch,
                                 mapdb_test::MappedDatabase& db, bool& skipped)
{
    std::string why;
    skipped = !scratch.Create(target.type, &why);
    if (skipped)
        return why;
    return mapdb_test::CreateMapped(scratch, target.type, db);
}

inline ServerPtr BuildServer(const mapdb_test::MappedDatabase& db, const std::string& app = kApp,
                             const std::string& clientUser = std::string())
{
    return ServerPtr(new AggregatedServerImpl(holtar_sim::MakeClientInfo(), clientUser, app, db.dataSource, db.user,
                                              db.password, '/', '/'));
}

// Runs statements on a connection of its own to the fixture database.
inline std::string RunSql(const mapdb_test::MappedDatabase& db, const std::string& sql)
{
    db::InitProperties p;
    p.type = db.type;
    p.dataSource = db.type == 1 ? db.dataSource.substr(7) : db.dataSource;
    p.user = db.user;
    p.password = db.password;
    db::DataSource source;
    db::Session session;
    if (db::Failed(source.Open(p)) || db::Failed(session.Open(source)))
        return "no connection";
    return db::Failed(session.ExecuteScript(sql)) ? "failed: " + sql : std::string();
}

inline std::string ProviderName(const ::testing::TestParamInfo<db_test::Target>& info)
{
    return db_test::TargetName(info.param);
}

// A server over the fixture database of the test's provider.
class AgDB : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        bool skipped = false;
        const std::string error = MakeFixtureDB(GetParam(), scratch_, db_, skipped);
        if (skipped)
            GTEST_SKIP() << error;
        ASSERT_EQ("", error);
    }

    db_test::ScratchDatabase scratch_;
    mapdb_test::MappedDatabase db_;
};

// One service path served on the simulated bus.
struct SimPath {
    std::unique_ptr<holtar_sim::SimSessionManager> manager;
    std::unique_ptr<holtar_sim::SimTSDAServer> server;
};

// The file database and the simulated bus: paths are served on demand.
// Leases run on the real clock: each manager heartbeats every 100 ms with an
// interval of 4 s, so a path whose manager goes silent loses its session
// within seconds while the others keep theirs.
class AgBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool skipped = false;
        ASSERT_EQ("", MakeFixtureDB(db_test::Target{1, "File"}, scratch_, db_, skipped));
        broker_ = std::string("AG") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        url_ = "inproc://" + broker_;
        pyl::inproc::Reset(broker_);
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        ZEBSessManagement::SetClock(nullptr);
        holtar_sim::UseProvider(url_);
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(2);
        config->SetSessionTimeout(3);
        config->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        TSDAClient::SetSchemaRetryDelays(5, 20);
        TSDAClient::HDA::SetRemoteConnectWait(static_cast<uint32_t>(kGenerousMs));
        registrar_ = std::make_unique<holtar_sim::SimRegistrar>(url_);
    }
    void TearDown() override
    {
        server_.reset();
        paths_.clear();
        holtar_sim::TearDownBus();
        registrar_.reset();
        pyl::inproc::Reset(broker_);
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        TSDAClient::SetSchemaRetryDelays(1000, 60000);
        TSDAClient::HDA::SetRemoteConnectWait(60000);
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
    }

    // Serves a service path: a session manager on the queue, a TSDA server on
    // its data queue.
    SimPath& Serve(const std::string& queue)
    {
        ZEB::ServiceInfo service;
        service.category = 3;
        service.name = queue;
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        SimPath& path = paths_[queue];
        path.manager = std::make_unique<holtar_sim::SimSessionManager>(url_, service, registrar_.get());
        path.manager->SetHeartbeating(100, 4);
        path.server = std::make_unique<holtar_sim::SimTSDAServer>(url_, queue + ".data");
        return path;
    }
    // Takes a path off the bus: its TSDA server leaves the broker and its
    // session manager falls silent, so the session held there runs out.
    void TakeDown(const std::string& queue)
    {
        SimPath& path = paths_.at(queue);
        // The client's lease follows the heartbeats before they stop.
        ASSERT_TRUE(path.manager->WaitNextHeartbeats(kGenerousMs));
        path.manager->SetSilent(true);
        ASSERT_TRUE(path.server->Drop(kGenerousMs));
    }
    void BringBack(const std::string& queue)
    {
        SimPath& path = paths_.at(queue);
        path.server->Restore();
        path.manager->SetSilent(false);
    }

    AggregatedServerImpl& Server()
    {
        if (!server_)
            server_ = BuildServer(db_);
        return *server_;
    }

    db_test::ScratchDatabase scratch_;
    mapdb_test::MappedDatabase db_;
    std::string broker_;
    std::string url_;
    std::unique_ptr<holtar_sim::SimRegistrar> registrar_;
    std::map<std::string, SimPath> paths_;
    ServerPtr server_;
};

} // namespace agtsda_test
