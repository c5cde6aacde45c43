// The client object's connection cycle over RabbitMQ across a broker stop and
// restart: connected, the broker goes (ClientConnError, invalid at once), the
// broker comes back (ClientConnRestore, connected, replies delivered on the
// new reply queue). The simulated registrar and session manager use the same
// node through amqp:// URLs with the node's user. Runs a node of its own.
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "platform/pyl/pyl.h"
#include "private_broker_test.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"
#include "test_client.h"

using namespace holtar_test;
using holtar_sim::SimRegistrar;
using holtar_sim::SimSessionManager;

namespace {

constexpr int64_t kGenerousMs = 60000;

int64_t fixedLeaseClock()
{
    return 1800000000;
}

class ClientObjectRestart : public holtar_test::PrivateBrokerTest {
protected:
    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        ZEBSessManagement::SetClock(&fixedLeaseClock);
        holtar_sim::UseProvider(broker_->url(), broker_->user(), broker_->password());
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(5);
        config->SetSessionTimeout(3);
        // The simulated services log in with the node's user through the URL.
        const std::string url = broker_->url();
        m_simUrl =
            "amqp://" + broker_->user() + ":" + broker_->password() + "@" + url.substr(std::string("amqp://").size());
        m_service = holtar_sim::MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA, "holtar.clientobj.svc");
        m_registrar = std::make_unique<SimRegistrar>(m_simUrl);
        m_manager = std::make_unique<SimSessionManager>(m_simUrl, m_service, m_registrar.get());
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        m_client.reset();
        m_manager.reset();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        if (m_down) {
            EXPECT_TRUE(broker_->Start()) << broker_->error();
        }
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
    }

    std::string replyQueue()
    {
        TAVREL::SystemObjects::Lock lock(m_client->GetClientMutex());
        ZEBCommManagement::Session* session = m_client->GetSession();
        if (session == nullptr || session->GetLocalAccessPoint() == nullptr)
            return std::string();
        return session->GetLocalAccessPoint()->GetSAP().GetQueueName();
    }

    bool m_down = false;
    std::string m_simUrl;
    ZEB::ServiceInfo m_service;
    std::unique_ptr<SimRegistrar> m_registrar;
    std::unique_ptr<SimSessionManager> m_manager;
    CallLog m_log;
    RecordingHandlers m_handlers{m_log, "handler"};
    std::unique_ptr<TestClient> m_client;
};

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

} // namespace
