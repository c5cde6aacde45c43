// Fixture of the historical data client's tests against the simulated TSDA
// server on the in-process broker: a generous request time-out, a short
// schema retry back-off, the object made and connected on demand and
// destroyed after the test, and a way to cut its connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "client_fixture.h"
#include "platform/pyl/inproc.h"
#include "sim_tsda.h"

namespace holtar_test {

class TSDAFixture : public ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        TSDAClient::SetSchemaRetryDelays(5, 20);
        m_sim = std::make_unique<holtar_sim::SimTSDAServer>(m_url, DataQueue());
    }
    void TearDown() override
    {
        DestroyTSDAObject(&m_object);
        m_sim.reset();
        TSDAClient::SetSchemaRetryDelays(1000, 60000);
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }
    std::string DataQueue() { return m_service.servicePath.GetQueueName() + ".data"; }
    // A new object, connected.
    TSDAClient::TSDAServerImpl& Connect()
    {
        DestroyTSDAObject(&m_object);
        m_object = GetTSDAObject(MakeClientInfo(), m_service, "operator1", 3);
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        return *dynamic_cast<TSDAClient::TSDAServerImpl*>(m_object);
    }
    // Cuts the object's connection; true once the loss and then the restore
    // have been handled.
    bool Reconnect(TSDAClient::TSDAServerImpl& object) { return CutReplyQueue(object, m_broker); }

    std::unique_ptr<holtar_sim::SimTSDAServer> m_sim;
    DAIS::TSDAObject* m_object = nullptr;
};

} // namespace holtar_test
