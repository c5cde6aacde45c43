// Model-change events over RabbitMQ across a broker stop and restart (the
// client is told of the loss, connects again, tells the server its event
// queue again, and events published after the restart reach the callback)
// and across a restart of the server alone (the client's connection stands;
// the server's new start time tells the client to enable again).
// The simulated registrar, session manager and GDA server use the same node.
// Runs a node of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "client_fixture.h"
#include "gda_event_recorder.h"
#include "private_bus_test.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_gda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace {

constexpr int64_t kGenerousMs = 60000;

class GDAEventsRestart : public holtar_test::PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetUpBus(2, "model", ZEBRegistrarED::CategoryGDA, "holtar.gda.svc", 30);
        if (HasFatalFailure())
            return;
        StartServer();
    }
    void StartServer()
    {
        m_server = std::make_unique<holtar_sim::SimGdaServer>(
            m_simUrl, m_service.servicePath.GetQueueName() + ".data", HOLTAR_SIM_GDA_MODEL);
    }
    size_t Seen(int32_t msgClass)
    {
        size_t n = 0;
        for (const auto& s : m_server->Requests())
            n += s.msgClass == msgClass ? 1 : 0;
        return n;
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        ReleaseGDAObject(m_object);
        m_server.reset();
        TearDownBus();
    }
    size_t Enablings() { return Seen(DAF_DReqEnableEvents); }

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

TEST_F(GDAEventsRestart, EventsResumeAfterTheServerRestartsAlone)
{
    ZEB::ServiceInfo target;
    target.name = "model";
    target.category = ZEBRegistrarED::CategoryGDA;
    m_object = GetGDAObject(target, "holtar.gda.events.restart", 3);
    ASSERT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    auto& object = dynamic_cast<GDA::GDAObjectImpl&>(*m_object);
    holtar_test::EventRecorder recorder;
    m_object->set_callback(&recorder);
    ASSERT_EQ(Enablings(), 1u);
    // The watch has the first server's start time before it goes.
    ASSERT_TRUE(m_server->WaitFor(
        [](const auto& seen) {
            for (const auto& s : seen)
                if (s.msgClass == DAF_DReqGetStatus)
                    return true;
            return false;
        },
        kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.PendingCount() == 0; }, kGenerousMs));

    m_server.reset();
    StartServer();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(holtar_test::eventually([&] { return m_server->EventPath() == "holtar.gda.events.restart"; },
                                        kGenerousMs));
    const auto resumed = std::chrono::steady_clock::now();
    m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));
    EXPECT_EQ(Enablings(), 1u);
    EXPECT_EQ(object.ServerRestartsSeen(), 1u);
    std::printf("events enabled again %lld ms after the server restarted\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(resumed - restarted).count()));
    m_object->set_callback(nullptr);
}

} // namespace
