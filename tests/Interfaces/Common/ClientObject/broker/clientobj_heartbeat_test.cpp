// A client object whose connection carries nothing but the broker's
// heartbeats keeps it, and still notices a node that stops answering. Runs a
// node of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "clientobj_broker_fixture.h"

using namespace holtar_test;

namespace {

// The client's connection with a heartbeat of five seconds (the node sends
// one every half interval; a build sharing its cores may starve it for seconds).
class ClientObjectHeartbeat : public ClientObjectOnBroker {
protected:
    static constexpr int kHeartbeatS = 5;
    ClientObjectHeartbeat() { m_clientQuery = "?heartbeat=" + std::to_string(kHeartbeatS); }
};

// An idle client's reply queue waits in a receive that reads the socket
// itself: the broker's heartbeats read there keep the connection, so three
// heartbeats of quiet lose nothing. A node that stops answering is still
// noticed within about two heartbeats, and the client is back once it answers.
TEST_F(ClientObjectHeartbeat, AQuietConnectionIsKeptAndASilentNodeIsNoticed)
{
    Connect();
    if (HasFatalFailure())
        return;
    const std::string queue = replyQueue();
    ASSERT_FALSE(queue.empty());

    EXPECT_FALSE(m_log.WaitCount("container:ConnError", 1, 3 * kHeartbeatS * 1000 + 500))
        << "the quiet connection was lost";
    EXPECT_EQ(replyQueue(), queue);
    EXPECT_TRUE(m_client->validState());
    m_manager->SendRaw(queue, "<Reply/>");
    ASSERT_TRUE(m_log.WaitCount("container:Message:<Reply/>", 1, kGenerousMs));

    ASSERT_TRUE(broker_->Pause()) << broker_->error();
    const auto paused = std::chrono::steady_clock::now();
    const bool noticed = m_log.WaitCount("container:ConnError", 1, kGenerousMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - paused).count();
    ASSERT_TRUE(broker_->Resume()) << broker_->error();
    ASSERT_TRUE(noticed) << "the silent node was not noticed";
    std::cout << "silent node noticed after " << seconds << " s\n";
    EXPECT_LT(seconds, 2 * kHeartbeatS + 6.0);
    ASSERT_TRUE(m_log.WaitCount("container:ConnRestore", 2, kGenerousMs));
    EXPECT_TRUE(m_client->validState());
}

} // namespace
