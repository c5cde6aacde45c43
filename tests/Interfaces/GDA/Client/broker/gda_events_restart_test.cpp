// Model-change events over RabbitMQ across a broker stop and restart: the
// client is told of the loss, connects again, tells the server its event
// queue again, and events published after the restart reach the callback.
// The simulated registrar, session manager and GDA server use the same node.
// Runs a node of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "gda_event_recorder.h"
#include "private_broker_test.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_gda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace {

constexpr int64_t kGenerousMs = 60000;

int64_t fixedLeaseClock()
{
    return 1800000000;
}

class GDAEventsRestart : public holtar_test::PrivateBrokerTest {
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
        config->SetRequestTimeout(30);
        const std::string url = broker_->url();
        m_simUrl =
            "amqp://" + broker_->user() + ":" + broker_->password() + "@" + url.substr(std::string("amqp://").size());
        m_service = holtar_sim::MakeService(2, "model", ZEBRegistrarED::CategoryGDA, "holtar.gda.svc");
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_simUrl);
        m_manager = std::make_unique<holtar_sim::SimSessionManager>(m_simUrl, m_service, m_registrar.get());
        m_server = std::make_unique<holtar_sim::SimGdaServer>(
            m_simUrl, m_service.servicePath.GetQueueName() + ".data", HOLTAR_SIM_GDA_MODEL);
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        ReleaseGDAObject(m_object);
        m_server.reset();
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
    size_t Enablings()
    {
        size_t n = 0;
        for (const auto& s : m_server->Requests())
            n += s.msgClass == DAF_DReqEnableEvents ? 1 : 0;
        return n;
    }

    bool m_down = false;
    std::string m_simUrl;
    ZEB::ServiceInfo m_service;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::unique_ptr<holtar_sim::SimSessionManager> m_manager;
    std::unique_ptr<holtar_sim::SimGdaServer> m_server;
    GDA::ExtendedGDAObject* m_object = nullptr;
};

TEST_F(GDAEventsRestart, EventsSurviveABrokerRestart)
{
    ZEB::ServiceInfo target;
    target.name = "model";
    target.category = ZEBRegistrarED::CategoryGDA;
    m_object = GetGDAObject(target, "holtar.gda.events.client", 3);
    ASSERT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    holtar_test::EventRecorder recorder;
    m_object->set_callback(&recorder);
    ASSERT_EQ(Enablings(), 1u);
    m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));

    m_down = true;
    ASSERT_TRUE(broker_->Stop()) << broker_->error();
    ASSERT_TRUE(broker_->Start()) << broker_->error();
    m_down = false;

    // Connected again, the server has been told once more where to publish.
    ASSERT_TRUE(m_server->WaitFor(
        [](const auto& seen) {
            size_t n = 0;
            for (const auto& s : seen)
                n += s.msgClass == DAF_DReqEnableEvents ? 1 : 0;
            return n >= 2;
        },
        kGenerousMs));
    // Published until one arrives: the client's event queue may come back
    // a little after the enabling.
    bool heard = false;
    for (int attempt = 0; attempt < 60 && !heard; ++attempt) {
        m_server->PublishChange("", {"cim:Breaker_1_1_1"}, {DAF_VERB_Deleted});
        heard = recorder.WaitCount(2, 1000);
    }
    ASSERT_TRUE(heard);
    EXPECT_EQ(recorder.Events()[1].verbs, (GDA::GDAEvents::VerbSequence{DAF_VERB_Deleted}));
    m_object->set_callback(nullptr);
}

} // namespace
