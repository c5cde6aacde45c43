// Remote TSDA servers of the aggregated server against real TSDA clients and
// simulated TSDA servers on the in-process broker: one connection per path,
// calls over the first live path, failover and return, and the end of every
// connection with the aggregated server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/TSDA/RemServer.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "agtsda_fixture.h"
#include "log_capture.h"

namespace agtsda_test {
namespace {

using TSDAClient::HDA::kRemConnected;
using TSDAClient::HDA::kRemNotConnected;

// Fixture whose helpers reach a remote server through a session of the aggregated server and
// measure which path's simulated server answered a read; the session lives in session_ for the
// whole test.
class RemoteServers : public AgBus {
protected:
    // A session with the item registered; the remote server that serves it.
    AgRemServer* RemoteOf(const std::string& bay)
    {
        // The session is created on first use and reused, so every RemoteOf call in one test
        // registers its item on the same session.
        if (!session_)
            session_ = std::dynamic_pointer_cast<AggregatedSessionImpl>(
                Server().create_historical_data_access_session("remote"));
        std::vector<DAIS::ItemError> errors;
        // Registers the bay's value under client handle 1 and expects exactly one description and
        // no error back.
        auto made = session_->create({ById(bay, 1)}, errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(1u, made->size());
        // An empty result gives nullptr instead of calling front() on an empty list; otherwise the
        // remote server is looked up by the server handle the session just issued.
        return made->empty() ? nullptr : session_->GetAgServer(made->front().server_handle);
    }

    // Registers one item on the remote server's live path and reads it there;
    // the queue of the path that answered (checked by the simulated servers).
    std::string ReadOver(AgRemServer& remote)
    {
        std::vector<DAIS::ItemError> errors;
        DAIS::HDA::SetUp setup;
        setup.server_id.type = 1;
        setup.server_id.pathName = "Root/Sub1/Bay1.value";
        setup.client_handle = 7;
        auto handles = remote.create({setup}, errors);
        // A missing or extra handle returns a string that no queue name equals, so the caller's
        // comparison fails instead of the read going on.
        if (!handles || handles->size() != 1)
            return "no handle";
        // Request counts per queue before the read; only requests added after this snapshot are
        // inspected, so earlier reads in the same test do not count.
        std::map<std::string, size_t> before;
        for (auto& [queue, path] : paths_)
            before[queue] = path.server->Requests().size();
        DAIS::HDA::TimeInterval interval;
        interval.start.time = 1767225600; // 2026-01-01
        interval.end.time = interval.start.time + 600;
        auto series = remote.GetValueHome()->sync_read_raw(interval, 0, false, {handles->front().server_handle},
                                                           errors);
        EXPECT_TRUE(series && series->size() == 1);
        // Removing the item after the read keeps the remote session free of it, so each ReadOver
        // starts from the same state.
        remote.remove({handles->front().server_handle}, errors);
        std::string answered;
        // The queue name is appended once for each new ReadRaw request, so a read that reached two
        // paths would give a joined string such as TSDA1ATSDA1B, which the exact comparisons in
        // the tests reject.
        for (auto& [queue, path] : paths_) {
            auto seen = path.server->Requests();
            for (size_t i = before[queue]; i < seen.size(); ++i)
                if (seen[i].root == "ReadRaw")
                    answered += queue;
        }
        return answered;
    }

    bool StateIs(AgRemServer& remote, size_t path, int32_t state)
    {
        // The state of the connection at that index is polled until it matches rather than read
        // once, so a change that lands after the call returns is still seen.
        return Eventually([&] { return remote.GetConnections().at(path)->GetState() == state; });
    }

    std::shared_ptr<AggregatedSessionImpl> session_;
};

TEST_F(RemoteServers, CallsTakeTheFirstLivePathAndComeBackToIt)
{
    Serve("TSDA1A");
    Serve("TSDA1B");
    // Flow logging is raised only while the remote server is made, so the capture holds its
    // creation lines; the previous mask is restored right after.
    const uint32_t saved = TSDAagLogMask;
    TSDAagLogMask = TSDAAG_LOG_FLOW_MASK;
    holtar_test::LineCapture capture;
    AgRemServer* remote = RemoteOf(Bay(1, 1, 1));
    TSDAagLogMask = saved;
    ASSERT_NE(nullptr, remote);
    // The name joins both paths with a semicolon, and the connections keep that order: index 0 is
    // TSDA1A, index 1 is TSDA1B.
    EXPECT_EQ("TSDA1A;TSDA1B", remote->GetName());
    ASSERT_EQ(2u, remote->GetConnections().size());
    EXPECT_EQ("TSDA1A", remote->GetConnections()[0]->GetPath());
    EXPECT_EQ("TSDA1B", remote->GetConnections()[1]->GetPath());
    EXPECT_EQ(3, remote->GetConnections()[0]->GetServiceInfo().category);
    EXPECT_EQ("TSDA1", remote->GetConnections()[0]->GetServiceInfo().name);
    EXPECT_EQ("{0000B101-00000001-00000000-00000001}", remote->GetConnections()[0]->GetServiceInfo().id.ToString());
    // One line per path, A's first: A was connected before B was made.
    EXPECT_LT(capture.index_of("New Remote Server: TSDA1A"), capture.index_of("New Remote Server: TSDA1B"));
    EXPECT_EQ(kRemConnected, remote->GetConnections()[0]->GetState());
    EXPECT_EQ(kRemConnected, remote->GetConnections()[1]->GetState());
    EXPECT_EQ("TSDA1A", remote->FindLiveServer().GetPath());
    EXPECT_EQ("TSDA1A", ReadOver(*remote));
    EXPECT_EQ("TSDA1A", ReadOver(*remote));

    // A's session runs out: calls go to B.
    TakeDown("TSDA1A");
    // Polled, because the connection at index 0 may report the loss only after TakeDown has
    // returned.
    ASSERT_TRUE(StateIs(*remote, 0, kRemNotConnected));
    EXPECT_EQ(kRemConnected, remote->GetConnections()[1]->GetState());
    // With index 0 not connected the search goes on to the next connected path.
    EXPECT_EQ("TSDA1B", remote->FindLiveServer().GetPath());
    EXPECT_EQ("TSDA1B", ReadOver(*remote));

    // A returns and takes over again.
    BringBack("TSDA1A");
    // Once A is connected again it is chosen ahead of B, since the search starts at the first path
    // instead of staying on the one used last.
    ASSERT_TRUE(StateIs(*remote, 0, kRemConnected));
    EXPECT_EQ("TSDA1A", ReadOver(*remote));

    // Every path down: each call says so, and the remote server stays.
    TakeDown("TSDA1A");
    TakeDown("TSDA1B");
    ASSERT_TRUE(StateIs(*remote, 0, kRemNotConnected));
    ASSERT_TRUE(StateIs(*remote, 1, kRemNotConnected));
    EXPECT_FALSE(remote->IsConnected());
    std::vector<DAIS::ItemError> errors;
    // Every call that needs a live path is expected to throw NetworkError with the same message; a
    // call that returns normally is reported as a failure.
    const std::vector<std::function<void()>> calls = {
        [&] { remote->FindLiveServer(); },
        [&] { remote->create({ById(Bay(1, 1, 1), 1)}, errors); },
        [&] { remote->remove({1}, errors); },
        [&] { remote->GetValueHome(); },
        [&] { remote->GetAttributeHome(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "a call without any live path";
        } catch (const ZEBCommManagement::NetworkError& e) {
            EXPECT_STREQ("No server connection", e.what());
        }
    }
    // Losing every path does not drop the remote server: another item of the same bus server
    // resolves to the same object and the count stays one.
    EXPECT_EQ(remote, RemoteOf(Bay(1, 2, 2))) << "the same remote server serves the bus server's items";
    EXPECT_EQ(1u, Server().RemServerCount());

    // B alone returns: it is used.
    BringBack("TSDA1B");
    ASSERT_TRUE(StateIs(*remote, 1, kRemConnected));
    EXPECT_EQ("TSDA1B", ReadOver(*remote));
}

TEST_F(RemoteServers, ATrailingSeparatorGivesASecondConnectionWithAnEmptyPath)
{
    // The empty path names no queue: its connection never comes, so keep its wait short.
    TSDAClient::HDA::SetRemoteConnectWait(300);
    Serve("TSDAEdgeA");
    AgRemServer* remote = RemoteOf(kEdgeBay);
    ASSERT_NE(nullptr, remote);
    ASSERT_EQ(2u, remote->GetConnections().size());
    EXPECT_EQ("TSDAEdgeA", remote->GetConnections()[0]->GetPath());
    // The trailing separator yields a second connection with an empty path, which stays not
    // connected while the first path still serves reads.
    EXPECT_EQ("", remote->GetConnections()[1]->GetPath());
    EXPECT_EQ(kRemNotConnected, remote->GetConnections()[1]->GetState());
    // The first path is waited for instead of assumed connected on return.
    ASSERT_TRUE(StateIs(*remote, 0, kRemConnected));
    EXPECT_EQ("TSDAEdgeA", ReadOver(*remote));
}

TEST_F(RemoteServers, ThreadsNeedingOneBusServerAtOnceMakeOneRemoteServer)
{
    Serve("TSDA2A");
    AggregatedServerImpl& server = Server();
    constexpr int kThreads = 4;
    std::vector<std::shared_ptr<AggregatedSessionImpl>> sessions;
    std::vector<int64_t> handles;
    for (int i = 0; i < kThreads; ++i) {
        sessions.push_back(std::dynamic_pointer_cast<AggregatedSessionImpl>(
            server.create_historical_data_access_session("s" + std::to_string(i))));
        std::vector<DAIS::ItemError> errors;
        // Each session registers a different item of bus server 2, the bay varying with i % 3 and
        // i % 2, so the threads below ask for one remote server through distinct handles.
        handles.push_back(sessions.back()->create({ById(Bay(2, 1 + i % 3, 1 + i % 2), i)}, errors)->at(0).server_handle);
    }
    std::vector<AgRemServer*> found(kThreads, nullptr);
    // All threads resolve their handles at once; they must all get the same pointer, and the
    // server must hold one remote server with one session on the path's manager.
    RunTogether(kThreads, [&](int i) { found[i] = sessions[i]->GetAgServer(handles[i]); });
    ASSERT_NE(nullptr, found[0]);
    EXPECT_EQ(std::set<AgRemServer*>(found.begin(), found.end()).size(), 1u);
    EXPECT_EQ(1u, server.RemServerCount());
    EXPECT_EQ(1u, paths_.at("TSDA2A").manager->Sessions().size()) << "one client object for the one path";
}

TEST_F(RemoteServers, DestroyingTheAggregatedServerEndsEveryConnection)
{
    for (const char* queue : {"TSDA1A", "TSDA1B", "TSDA2A"})
        Serve(queue);
    ASSERT_NE(nullptr, RemoteOf(Bay(1, 1, 1)));
    ASSERT_NE(nullptr, RemoteOf(Bay(2, 1, 1)));
    EXPECT_EQ(2u, Server().RemServerCount());
    for (auto& [queue, path] : paths_)
        EXPECT_EQ(1u, path.manager->Sessions().size()) << queue;
    // Both the fixture's session and the server are released; each path's manager is then polled
    // until it holds no session, since the ends may arrive after the resets return.
    session_.reset();
    server_.reset();
    for (auto& entry : paths_) {
        holtar_sim::SimSessionManager& manager = *entry.second.manager;
        EXPECT_TRUE(Eventually([&] { return manager.Sessions().empty(); })) << entry.first << " still held";
    }
}

TEST_F(RemoteServers, DestroyingTheServerDuringAConnectWaitEndsTheWait)
{
    // A wait far longer than the test, so the waiting thread can finish in time only if destroying
    // the server ends the wait.
    TSDAClient::HDA::SetRemoteConnectWait(600000);
    SimPath& path = Serve("TSDA2A");
    path.manager->SetSilent(true); // the connection never comes
    AggregatedServerImpl& server = Server();
    auto session = std::dynamic_pointer_cast<AggregatedSessionImpl>(server.create_historical_data_access_session("w"));
    std::vector<DAIS::ItemError> errors;
    const int64_t handle = session->create({ById(Bay(2, 1, 1), 1)}, errors)->at(0).server_handle;
    std::atomic<bool> failed{false};
    // Resolving the handle starts the connect on this thread and blocks in the wait; NetworkError
    // is the expected way out.
    std::thread waiting([&] {
        try {
            session->GetAgServer(handle);
        } catch (const ZEBCommManagement::NetworkError&) {
            failed = true;
        }
    });
    // The reset must come after the connect has started or there is no wait to end; the first
    // request recorded by the silent manager marks that point.
    ASSERT_TRUE(Eventually([&] { return !path.manager->Requests().empty(); })) << "the connect has begun";
    server_.reset();
    // join returns only once the wait has ended; failed then shows it ended with NetworkError
    // rather than a connection.
    waiting.join();
    EXPECT_TRUE(failed.load());
}

} // namespace
} // namespace agtsda_test
