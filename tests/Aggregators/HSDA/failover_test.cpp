// Remote servers with real client objects: the first path that connects
// becomes current, a lost current path moves the remote groups to the next
// live path, no live path waits for the first restore, one path restores its
// own groups, a failed load is tried again, the worker ignores unknown
// commands, drops what is queued at its stop and ends on a failed wait, and
// the aggregated server's end never waits out a connect wait or a dead path.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/HSDA/AgRemServerThread.h"
#include "Aggregators/HSDA/AgSeams.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "aghsda_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

// The names of the process's threads, as the platform keeps them (15 characters).
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Threads of remote servers and of client objects.
size_t RemoteThreads(const std::string& serverName)
{
    size_t n = 0;
    for (const std::string& name : ThreadNames())
        if (name == serverName || name.rfind("Client", 0) == 0 || name == "SessThread")
            ++n;
    return n;
}

int FailingWorkerWait(const TAVREL::SystemObjects::EventList&, uint32_t)
{
    errno = EINVAL;
    return -2;
}

class AgFailover : public AgBus {
protected:
    void SetUp() override
    {
        AgBus::SetUp();
        // Leases on the real clock: a path whose session manager falls
        // silent loses its session a heartbeat interval later.
        ZEBSessManagement::SetClock(nullptr);
    }
    void TearDown() override
    {
        HSDAClient::SetWorkerWaitForTests(nullptr);
        AgBus::TearDown();
    }

    static ZEB::ClientObject* Key(DAIS::HSDAObject* object) { return dynamic_cast<ZEB::ClientObject*>(object); }

    // Breaks the object's reply queue as a lost link would: its client object
    // reports a connection error and connects again. (A failed receive marks
    // the process's bus connection for a rebuild, so the other client objects
    // reconnect as well: fit for one path only.)
    void FailReplyQueue(DAIS::HSDAObject* object)
    {
        ZEB::ClientObject* client = Key(object);
        ASSERT_NE(client, nullptr);
        std::string queue;
        {
            TAVREL::SystemObjects::Lock lock(client->GetClientMutex());
            ZEBCommManagement::Session* session = client->GetSession();
            if (session != nullptr && session->GetLocalAccessPoint() != nullptr)
                queue = session->GetLocalAccessPoint()->GetSAP().GetQueueName();
        }
        ASSERT_FALSE(queue.empty());
        pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    }
    // A path's loss and return given straight to the remote server's
    // handlers: many failovers in a short time, where a real loss takes a
    // lease interval each. The client objects and servers work for real.
    void TakeDown(AgRemServer* r, size_t path) { r->HandleClientConnError(Key(r->PathObject(path))); }
    void BringUp(AgRemServer* r, size_t path) { r->HandleClientConnRestore(Key(r->PathObject(path))); }

    // The aggregator's connection lines, for a failure's message.
    static std::string Flow(const holtar_test::LineCapture& capture)
    {
        std::string out;
        for (const std::string& line : capture.lines())
            if (line.find("Remote Server") != std::string::npos || line.find("ailover") != std::string::npos)
                out += line + "\n";
        return out;
    }
    bool AllMade(HSDAagManagerImpl* g)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        for (AgGroup* a : g->GetGroups()) {
            if (!a->IsCreated())
                return false;
            for (HSDAagItem* item : a->GetItems())
                if (item->m_remoteStatus != 0)
                    return false;
        }
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgFailover, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgFailover, TheGroupsMoveToTheNextLivePathAndBackToTheFirstRestored)
{
    ServeLive();
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    g->create_entries({Entry(Measurement(1, 1), 1), Entry(Measurement(1, 2), 2)}, errors);
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(Eventually([&] { return AllMade(g) && r->PathLive(0) && r->PathLive(1); }));
    EXPECT_EQ(r->CurrentQueue(), "HSDA1A");
    ASSERT_NE(r->PathObject(0), nullptr);
    ASSERT_NE(r->PathObject(1), nullptr);
    EXPECT_EQ(Path("HSDA1A").Count("Subscribe"), 1u);
    EXPECT_EQ(Path("HSDA1B").Count("Subscribe"), 0u);
    const auto sessionOnA = r->GetSession();
    ASSERT_NE(sessionOnA, nullptr);

    // Path A goes: its client object reports the loss, the groups move to B
    // on a new data-access session there.
    holtar_test::LineCapture capture;
    LosePath("HSDA1A");
    ASSERT_TRUE(Eventually([&] { return capture.has("HSDA1 Failover to path HSDA1B"); })) << Flow(capture);
    EXPECT_TRUE(capture.has("ConnectError for Remote Server:  HSDA1 HSDA1A;HSDA1B"));
    EXPECT_FALSE(r->PathLive(0));
    ASSERT_TRUE(Eventually([&] { return AllMade(g) && Path("HSDA1B").Count("Subscribe") == 1; })) << Flow(capture);
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
    const auto sessionOnB = r->GetSession();
    ASSERT_NE(sessionOnB, nullptr);
    EXPECT_NE(sessionOnB, sessionOnA);
    const auto subs = Path("HSDA1B").Seen("Subscribe");
    EXPECT_NE(subs[0].body.find(SimItemName(1, 1)), std::string::npos);
    EXPECT_NE(subs[0].body.find(SimItemName(1, 2)), std::string::npos);

    // Both down: nowhere to go until a path comes back.
    LosePath("HSDA1B");
    ASSERT_TRUE(Eventually([&] { return capture.has("No Failover path for HSDA1"); })) << Flow(capture);
    EXPECT_EQ(r->GetState(), HSDAClient::RemoteLost) << Flow(capture);
    EXPECT_FALSE(g->GetGroups()[0]->IsCreated());
    EXPECT_FALSE(r->HasSession());
    // The aggregator's own status does not follow its remote servers.
    const DAIS::ServerStatus status = m_server->status();
    EXPECT_EQ(status.server_state, 0u);
    EXPECT_EQ(status.major_version, 1u);
    EXPECT_EQ(status.vendor_info, "TAVREL HSDA Aggregator");

    // B comes back first: it becomes current and the groups are made there
    // again, on the session the bus grants it anew.
    ReturnPath("HSDA1B");
    ASSERT_TRUE(Eventually([&] { return r->IsConnected() && AllMade(g) && Path("HSDA1B").Count("Subscribe") >= 2; }))
        << Flow(capture);
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
    const auto again = Path("HSDA1B").Seen("Subscribe");
    EXPECT_NE(again.back().sessionId, subs[0].sessionId);
    EXPECT_NE(again.back().body.find(SimItemName(1, 1)), std::string::npos);

    // A restored while B is current only becomes live.
    const size_t subscribesA = Path("HSDA1A").Count("Subscribe");
    ReturnPath("HSDA1A");
    ASSERT_TRUE(Eventually([&] { return r->PathLive(0); })) << Flow(capture);
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
    EXPECT_TRUE(r->IsConnected());
    EXPECT_EQ(Path("HSDA1A").Count("Subscribe"), subscribesA);
}

// A load that fails (the data-access session cannot be made on the new
// path) ends that command only: the worker lives on and loads the groups at
// a later wake once the session can be made.
TEST_P(AgFailover, AFailedLoadIsTriedAgainByTheWorker)
{
    ServeLive();
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    g->create_entries({Entry(Measurement(1, 1), 1)}, errors);
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    ASSERT_TRUE(Eventually([&] { return AllMade(g) && r->PathLive(0) && r->PathLive(1); }));
    ASSERT_EQ(r->CurrentQueue(), "HSDA1A");
    // Path B's object already holds a session of the aggregator's name.
    auto blocker = r->PathObject(1)->create_data_access_session("TAVREL HSDA Aggregator");

    holtar_test::LineCapture capture;
    LosePath("HSDA1A");
    // The failover's load fails, and the failover command with it.
    ASSERT_TRUE(Eventually([&] {
        return capture.has("Unable to Create DataAccess Session for Remote Server:  HSDA1 HSDA1A;HSDA1B") &&
               capture.has("Command 4 failed");
    })) << Flow(capture);
    EXPECT_TRUE(capture.has("HSDA1 Failover to path HSDA1B"));
    EXPECT_TRUE(r->GetThread()->IsRunning());
    EXPECT_FALSE(AllMade(g));
    EXPECT_EQ(Path("HSDA1B").Count("Subscribe"), 0u);

    blocker->destroy();
    blocker.reset();
    ASSERT_TRUE(Eventually([&] { return AllMade(g) && Path("HSDA1B").Count("Subscribe") == 1; })) << Flow(capture);
    EXPECT_EQ(r->CurrentQueue(), "HSDA1B");
}

TEST_P(AgFailover, OnePathRestoresItsOwnGroupsAndUnknownCommandsAreIgnored)
{
    ServeAll();
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    g->create_entries({Entry(Measurement(2, 1), 1)}, errors);
    AgRemServer* r = Remote("HSDA2A");
    ASSERT_TRUE(Eventually([&] { return AllMade(g) && Path("HSDA2A").Count("Subscribe") == 1; }));
    AgGroup* a = g->GetGroups().at(0);
    const auto remote = a->GetRemoteGroup();

    holtar_test::LineCapture capture;
    FailReplyQueue(r->PathObject(0));
    ASSERT_TRUE(Eventually([&] { return capture.has("ConnectError for Remote Server:  HSDA2 HSDA2A"); }));
    // The client object subscribes its group again by itself.
    ASSERT_TRUE(Eventually([&] { return r->IsConnected() && Path("HSDA2A").Count("Subscribe") >= 2; }));
    EXPECT_FALSE(capture.has("Failover to path"));
    EXPECT_FALSE(capture.has("No Failover path"));
    EXPECT_TRUE(a->IsCreated());
    EXPECT_EQ(a->GetRemoteGroup(), remote);

    // A code outside 0..4 is taken from the queue and ignored.
    r->PostCommand(7);
    ASSERT_TRUE(Eventually([&] { return r->GetThread()->QueuedCommands() == 0; }));
    EXPECT_TRUE(r->IsConnected());
    EXPECT_TRUE(a->IsCreated());
}

TEST_P(AgFailover, AStopCancelsTheConnectWaitAndDropsQueuedCommands)
{
    HSDAClient::SetRemoteConnectWait(60000);
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(60); // the unanswered session request keeps it waiting
    TAVREL::SystemObjects::Mutex aggregated;
    holtar_test::LineCapture capture;
    // Nobody serves either path: the worker waits for the first one.
    auto* r = new AgRemServer("HSDA9", "{0000B001-00000001-00000000-00000009}", "Q9A;Q9B",
                              holtar_sim::MakeClientInfo(), std::string(), aggregated);
    ASSERT_TRUE(Eventually([&] { return r->PathObject(0) != nullptr; }));
    EXPECT_EQ(r->PathObject(1), nullptr);
    EXPECT_TRUE(capture.has("New RemoteServer: Q9A"));
    EXPECT_TRUE(capture.has("New RemoteServer: Q9B"));
    r->PostCommand(HSDAClient::CmdFailover);
    r->PostCommand(HSDAClient::CmdLoadGroups);
    EXPECT_EQ(r->GetThread()->QueuedCommands(), 2u);

    const auto start = std::chrono::steady_clock::now();
    delete r;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_FALSE(capture.has("No Failover path for HSDA9")); // the failover never ran
}

TEST_P(AgFailover, AFailedWaitEndsTheWorkerWithoutDisconnecting)
{
    HSDAClient::SetRemoteConnectWait(200); // nobody serves the paths
    HSDAClient::SetWorkerWaitForTests(&FailingWorkerWait);
    TAVREL::SystemObjects::Mutex aggregated;
    holtar_test::LineCapture capture;
    auto r = std::make_unique<AgRemServer>("HSDA9", "{0000B001-00000001-00000000-00000009}", "Q9A;Q9B",
                                           holtar_sim::MakeClientInfo(), std::string(), aggregated);
    ASSERT_TRUE(r->GetThread()->Wait(static_cast<uint32_t>(kGenerousMs)));
    HSDAClient::SetWorkerWaitForTests(nullptr);
    const int header = capture.index_of("Remote Server:  HSDA9 Q9A;Q9B");
    const int error = capture.index_of("  Thread Wait Error = " + std::to_string(EINVAL));
    ASSERT_GE(header, 0);
    EXPECT_GT(error, header);
    EXPECT_EQ(capture.lines()[static_cast<size_t>(error)], "  Thread Wait Error = " + std::to_string(EINVAL));
    // Both paths' client objects are still there: the worker did not disconnect.
    EXPECT_NE(r->PathObject(0), nullptr);
    EXPECT_NE(r->PathObject(1), nullptr);
    EXPECT_NE(r->GetState(), HSDAClient::RemoteDisconnected);
    r.reset(); // the server's end releases them
    EXPECT_TRUE(Eventually([&] { return RemoteThreads("HSDA9") == 0; }));
}

TEST_P(AgFailover, DestroyingTheServerWhileAPathIsDeadWaitsForNoConnect)
{
    struct Case {
        const char* name;
        std::function<void()> prepare; // leaves path A dead
    };
    const Case cases[] = {
        // A was never served: the worker waits for its connection.
        {"never connected",
         [&] {
             Serve("HSDA1B", 1);
             MakeServer();
         }},
        // A is lost after both connected: its client object keeps asking its
        // silent session manager, each request waiting a minute.
        {"lost",
         [&] {
             ServeLive();
             MakeServer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSDAClient::SetRemoteConnectWait(60000);
        ASSERT_EQ(RemoteThreads("HSDA1"), 0u);
        c.prepare();
        auto* g = MakeGroup("G1");
        std::vector<DAIS::ItemError> errors;
        g->create_entries({Entry(Measurement(1, 1), 1)}, errors);
        AgRemServer* r = Remote("HSDA1A;HSDA1B");
        ASSERT_TRUE(Eventually([&] { return r->PathObject(0) != nullptr; }));
        if (std::string(c.name) == "lost") {
            ASSERT_TRUE(Eventually([&] { return r->PathLive(0) && r->PathLive(1) && AllMade(g); }));
            ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(60);
            LosePath("HSDA1A");
            ASSERT_TRUE(Eventually([&] { return r->IsConnected() && r->CurrentQueue() == "HSDA1B" && AllMade(g); }));
        }
        EXPECT_GT(RemoteThreads("HSDA1"), 0u);
        g->destroy();
        m_groups.clear();
        m_session->destroy();
        m_session.reset();
        const auto start = std::chrono::steady_clock::now();
        m_server->Release();
        m_server = nullptr;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // No worker and no client object thread is left.
        EXPECT_TRUE(Eventually([&] { return RemoteThreads("HSDA1") == 0; })) << RemoteThreads("HSDA1");
        m_paths.clear();
        ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(3);
    }
}

// Hooks of two aggregated groups and the remote server's worker on the same
// groups, with failovers back and forth in between. The items are inactive,
// so that no engine read is queued while items are removed.
TEST_P(AgFailover, HooksAndWorkersShareTheGroupsThroughFailovers)
{
    ServeAll();
    MakeServer();
    auto* g1 = MakeGroup("G1");
    auto* g2 = MakeGroup("G2");
    std::vector<DAIS::ItemError> errors;
    g1->create_entries({Entry(Measurement(1, 1), 1, false), Entry(Measurement(1, 2), 2, false)}, errors);
    g2->create_entries({Entry(Measurement(1, 3), 3, false), Entry(Measurement(1, 4), 4, false)}, errors);
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    ASSERT_TRUE(Eventually([&] { return AllMade(g1) && AllMade(g2) && r->PathLive(0) && r->PathLive(1); }));

    std::atomic<bool> stop{false};
    auto churn = [&](HSDAagManagerImpl* g, uint32_t m, uint64_t handle) {
        std::vector<DAIS::DataAccess::Group::CItem*> items;
        g->GetItems(items);
        const uint64_t first = items.at(0)->GetServerHandle();
        for (uint32_t round = 0; !stop.load(); ++round) {
            std::vector<DAIS::ItemError> e;
            auto made = g->create_entries({Entry(Measurement(1, m), handle, false)}, e);
            g->set_inactive_state({first});
            DAIS::DataAccess::Group::State state = g->get_state();
            state.update_rate = round % 2 == 0 ? 500 : 1000;
            g->set_state(state);
            if (!made->empty())
                g->remove_entries({made->at(0).server_handle});
            // Paced, so that the worker gets the aggregated server's mutex between rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::thread t1(churn, g1, 5, 5);
    std::thread t2(churn, g2, 6, 6);
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& a;
        std::thread& b;
        ~Joiner()
        {
            stop.store(true);
            a.join();
            b.join();
        }
    } joiner{stop, t1, t2};
    for (int i = 0; i < 4; ++i) {
        const size_t from = r->CurrentQueue() == "HSDA1A" ? 0 : 1;
        TakeDown(r, from);
        ASSERT_TRUE(Eventually([&] { return r->IsConnected() && r->CurrentQueue() == r->PathQueue(1 - from); }));
        BringUp(r, from);
        ASSERT_TRUE(Eventually([&] { return r->PathLive(from); }));
    }
    stop.store(true);
    EXPECT_TRUE(Eventually([&] { return AllMade(g1) && AllMade(g2); }));
}

} // namespace
} // namespace aghsda_test
