// Fixture of the real-time client's tests against the simulated HSDA server on
// the in-process broker: the client object for the service "alpha",
// connected, with a generous request time-out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "sim_hsda.h"

namespace holtar_test {

class HSDAClientFixture : public ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        m_sim = std::make_unique<holtar_sim::SimHSDAServer>(m_url, m_service.servicePath.GetQueueName() + ".data");
        BeforeConnect();
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_object = GetHSDAObject(MakeClientInfo(), target, "operator1", 3);
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        m_client = dynamic_cast<HSDAClient::HSDAServerImpl*>(m_object);
    }
    void TearDown() override
    {
        DestroyHSDAObject(m_object);
        m_sim.reset();
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }

    // Sets the simulated server up before the client connects (its schema).
    virtual void BeforeConnect() {}

    // The requests of one primitive the server saw (class-model requests apart).
    std::vector<holtar_sim::SimHSDAServer::Seen> Seen(const std::string& root)
    {
        std::vector<holtar_sim::SimHSDAServer::Seen> out;
        for (const auto& s : m_sim->Requests())
            if (s.root == root)
                out.push_back(s);
        return out;
    }
    bool WaitSeen(const std::string& root, size_t n)
    {
        return eventually([&] { return Seen(root).size() >= n; });
    }

    std::unique_ptr<holtar_sim::SimHSDAServer> m_sim;
    DAIS::HSDAObject* m_object = nullptr;
    HSDAClient::HSDAServerImpl* m_client = nullptr;
};

} // namespace holtar_test
