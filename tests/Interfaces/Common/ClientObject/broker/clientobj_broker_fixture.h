// The fixture of the client object's suites on a RabbitMQ node of their own:
// a client of the service "alpha" and the simulated registrar and session
// manager, which use the same node through amqp:// URLs with the node's user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "client_fixture.h"
#include "private_bus_test.h"
#include "sim_bus.h"
#include "test_client.h"

namespace holtar_test {

class ClientObjectOnBroker : public PrivateBusTest {
protected:
    static constexpr int64_t kGenerousMs = 60000;

    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetUpBus(1, "alpha", ZEBRegistrarED::CategoryHSDA, "holtar.clientobj.svc", 0, m_clientQuery);
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        m_client.reset();
        TearDownBus();
    }

    std::string replyQueue() { return ReplyQueueOf(*m_client); }

    // Connects a client to the service "alpha"; a fatal failure when it does not connect.
    void Connect()
    {
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_client = std::make_unique<TestClient>(holtar_sim::MakeClientInfo(), target, "operator1", m_log);
        ASSERT_EQ(m_client->Init(), 0);
        ASSERT_TRUE(m_log.WaitCount("container:ConnRestore", 1, kGenerousMs));
    }

    std::string m_clientQuery; // appended to the client's provider URL
    CallLog m_log;
    RecordingHandlers m_handlers{m_log, "handler"};
    std::unique_ptr<TestClient> m_client;
};

} // namespace holtar_test
