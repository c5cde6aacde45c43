// The client object's connection cycle over RabbitMQ across a broker stop and
// restart: connected, the broker goes (ClientConnError, invalid at once), the
// broker comes back (ClientConnRestore, connected, replies delivered on the
// new reply queue). The simulated registrar and session manager use the same
// node through amqp:// URLs with the node's user. Runs a node of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "clientobj_broker_fixture.h"

using namespace holtar_test;

#if defined(__SANITIZE_THREAD__)
#define CLIENTOBJ_RESTART_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CLIENTOBJ_RESTART_TSAN 1
#endif
#endif
namespace {

class ClientObjectRestart : public ClientObjectOnBroker {};

TEST_F(ClientObjectRestart, BrokerStopsAndReturns)
{
    ZEB::ServiceInfo target;
    target.name = "alpha";
    target.category = ZEBRegistrarED::CategoryHSDA;
    m_client = std::make_unique<TestClient>(holtar_sim::MakeClientInfo(), target, "operator1", m_log);
    m_client->SetConnErrorHandler(&m_handlers);
    m_client->SetConnRestoreHandler(&m_handlers);
    ASSERT_EQ(m_client->Init(), 0);
    ASSERT_EQ(m_client->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    ASSERT_TRUE(m_log.WaitCount("container:ConnRestore", 1, kGenerousMs));

    m_down = true;
    ASSERT_TRUE(broker_->Stop()) << broker_->error();
    ASSERT_TRUE(m_log.WaitCount("handler:ConnError", 1, kGenerousMs));
    EXPECT_LT(m_log.Index("container:ConnError", 1), m_log.Index("handler:ConnError", 1));
    EXPECT_EQ(m_handlers.ValidAtError(), std::vector<bool>{false});
    EXPECT_FALSE(m_client->validState());

    // The simulated services rebuild their connections once the broker is back.
    ASSERT_TRUE(broker_->Start()) << broker_->error();
    m_down = false;
    ASSERT_TRUE(m_log.WaitCount("container:ConnRestore", 2, kGenerousMs));
    EXPECT_LT(m_log.Index("handler:ConnRestore", 2), m_log.Index("container:ConnRestore", 2));
    EXPECT_EQ(m_client->GetConnState(), ZEB::CONNECTED);
    EXPECT_TRUE(m_client->validState());
    EXPECT_EQ(m_client->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);

    // The new reply queue delivers.
    const std::string queue = replyQueue();
    ASSERT_FALSE(queue.empty());
    m_manager->SendRaw(queue, "<Reply/>");
    ASSERT_TRUE(m_log.WaitCount("container:Message:<Reply/>", 1, kGenerousMs));

    m_client->RemoveConnErrorHandler(&m_handlers);
    m_client->RemoveConnRestoreHandler(&m_handlers);
    m_client.reset();
    // The session was given back.
    EXPECT_TRUE(m_manager->WaitFor(
        [](const auto& seen) {
            for (const auto& s : seen)
                if (s.request.primitive == ZEBSessManagementED::PrimReleaseSession)
                    return true;
            return false;
        },
        kGenerousMs));
}

// A killed node comes back ten times: each time the client is connected again
// within a few seconds of the node's return. An attempt on a node still
// starting up must not hold the shared connection's build for long.
TEST_F(ClientObjectRestart, EveryRestartRecoversWithinAFewSeconds)
{
    // Each restart costs a node's boot; under ThreadSanitizer a few show the cycle's races.
#ifdef CLIENTOBJ_RESTART_TSAN
    constexpr int kRestarts = 3;
#else
    constexpr int kRestarts = 10;
#endif
    constexpr auto kBound = std::chrono::seconds(8);
    Connect();
    if (HasFatalFailure())
        return;

    std::vector<double> seconds;
    for (int i = 1; i <= kRestarts; ++i) {
        m_down = true;
        ASSERT_TRUE(broker_->Kill()) << broker_->error();
        ASSERT_TRUE(m_log.WaitCount("container:ConnError", static_cast<size_t>(i), kGenerousMs));
        ASSERT_TRUE(broker_->Start()) << broker_->error();
        m_down = false;
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_log.WaitCount("container:ConnRestore", static_cast<size_t>(i) + 1, kGenerousMs));
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
    }
    std::cout << "connected again after the node's return (s):";
    for (double s : seconds)
        std::cout << " " << s;
    std::cout << "\n";
    EXPECT_LT(*std::max_element(seconds.begin(), seconds.end()), std::chrono::duration<double>(kBound).count());
}

} // namespace
