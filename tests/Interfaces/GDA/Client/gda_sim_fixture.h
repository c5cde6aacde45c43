// Fixture of the model data service tests: the simulated registrar, a session
// manager for the service "model" and the simulated GDA server on the
// in-process broker, and a GDA object made for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "client_fixture.h"
#include "sim_gda.h"

namespace holtar_test {

class GDASimFixture : public ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        m_manager.reset();
        m_service = holtar_sim::MakeService(2, "model", ZEBRegistrarED::CategoryGDA);
        m_manager = std::make_unique<holtar_sim::SimSessionManager>(m_url, m_service, m_registrar.get());
        m_server = std::make_unique<holtar_sim::SimGdaServer>(m_url, m_service.servicePath.GetQueueName() + ".data",
                                                              HOLTAR_SIM_GDA_MODEL);
    }
    void TearDown() override
    {
        ReleaseGDAObject(m_object);
        m_server.reset();
        ClientObjectFixture::TearDown();
    }

    static ZEB::ServiceInfo Target(const std::string& name = "model")
    {
        ZEB::ServiceInfo target;
        target.name = name;
        target.category = ZEBRegistrarED::CategoryGDA;
        return target;
    }
    // The object, made (with that event queue) and connected. The client
    // object runs the connection's restore after it signals the connection:
    // it is waited for, so that it cannot take a test's callback for its own
    // and send an enabling of its own meanwhile.
    GDA::GDAObjectImpl& Connected(const std::string& eventQueue = "")
    {
        m_object = GetGDAObject(Target(), eventQueue, 3);
        EXPECT_NE(m_object, nullptr);
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        EXPECT_TRUE(eventually([this] { return Impl().RestoresEnded() > 0; }));
        return Impl();
    }
    GDA::GDAObjectImpl& Impl() { return *dynamic_cast<GDA::GDAObjectImpl*>(m_object); }
    std::string ReplyQueue()
    {
        TAVREL::SystemObjects::Lock lock(Impl().GetClientMutex());
        ZEBCommManagement::Session* session = Impl().GetSession();
        if (session == nullptr || session->GetLocalAccessPoint() == nullptr)
            return std::string();
        return session->GetLocalAccessPoint()->GetSAP().GetQueueName();
    }

    // How many requests of a class the server has seen.
    size_t Seen(int32_t msgClass)
    {
        const auto seen = m_server->Requests();
        return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](const auto& s) {
            return s.msgClass == msgClass;
        }));
    }
    std::vector<int32_t> Classes()
    {
        std::vector<int32_t> out;
        for (const auto& s : m_server->Requests())
            out.push_back(s.msgClass);
        return out;
    }
    // A model resource's identifier by its URI.
    GDA::DAFIdentifiers::ResourceID Id(const std::string& uri)
    {
        const holtar_sim::SimId id = m_server->IdOf(uri);
        GDA::DAFIdentifiers::ResourceID out;
        out.container = {id.cntrLo, id.cntrHi};
        out.fragment = {id.fragLo, id.fragHi};
        return out;
    }

    std::unique_ptr<holtar_sim::SimGdaServer> m_server;
    GDA::ExtendedGDAObject* m_object = nullptr;
};

} // namespace holtar_test
