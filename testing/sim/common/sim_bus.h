// What the tests that run the library against the simulated services share:
// service and client records, pointing the messaging configuration at a
// provider, and giving back the process-wide bus objects a test made.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"

namespace holtar_sim {

// Service n: its ids and texts follow from n, its queue is queuePrefix + n.
inline ZEBRegistrar::RegistrationServices::ServiceInfo MakeService(uint32_t n, const std::string& name,
                                                                   int16_t category,
                                                                   const std::string& queuePrefix = "svc.")
{
    ZEBRegistrar::RegistrationServices::ServiceInfo s;
    s.category = category;
    s.categoryVersion = {1, 0, 0};
    s.id = {n, 0x100u + n, 0, 0xABCD0000u + n};
    s.name = name;
    s.description = "service " + std::to_string(n);
    s.vendorId = "vendor";
    s.vendorVersion = {2, 1, 0};
    s.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queuePrefix + std::to_string(n));
    return s;
}

inline ZEBRegistrar::RegistrationServices::ClientInfo MakeClientInfo()
{
    ZEBRegistrar::RegistrationServices::ClientInfo c;
    c.categoryVersion = {1, 0, 0};
    c.name = "HOLTAR";
    c.description = "test client";
    c.vendorId = "Norvex";
    c.vendorVersion = {1, 0, 0};
    return c;
}

// The messaging transport on the provider of url (with the credentials when
// a user is given); the next access point connects afresh.
inline void UseProvider(const std::string& url, const std::string& user = std::string(),
                        const std::string& password = std::string())
{
    ZEBCommManagement::InstallPYLTransport();
    ZEB::ZEBPYLConfig* pyl = ZEB::GetZEBPYLConfig();
    pyl->SetUseJNDI(true);
    pyl->SetProviderURL(url);
    if (!user.empty()) {
        pyl->SetUserID(user);
        pyl->SetPassword(password);
    }
    pyl->MarkChanged();
}

// Destroys the registrar client, the communication management and the shared
// connection, so that the next test starts with none.
inline void TearDownBus()
{
    ZEBRegistrar::DestroyRegistrarObject(ZEBCommManagement::TransportPYL);
    // Gone already: nothing is left for the library's unload to destroy.
    ZEB::SetRegistrarDestroyer(nullptr);
    ZEBCommManagement::DestroyCommManagement();
    ZEBCommManagement::TearDownConnection();
}

} // namespace holtar_sim
