// A simulated data service of the buses that programs and the demos run on
// (the demo's bus, scripts/simbus, the JUnit tests' bus): its record in the
// registrar, its session manager, which keeps the sessions it grants alive,
// and its data server on the queue "<service queue>.data".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace holtar_sim {

// Members go in the reverse order: the server leaves before its session manager.
template <typename Server>
struct SimDataService {
    ZEBRegistrar::RegistrationServices::ServiceInfo info;
    std::unique_ptr<SimSessionManager> manager;
    std::unique_ptr<Server> server;
};

// Service n (MakeService) on the queue queuePrefix + n, added to the
// registrar; make(url, data queue) starts its server.
template <typename Server, typename Make>
SimDataService<Server> StartDataService(const std::string& url, SimRegistrar& registrar, uint32_t n,
                                        const std::string& name, int16_t category, const std::string& queuePrefix,
                                        Make make)
{
    SimDataService<Server> s;
    s.info = MakeService(n, name, category, queuePrefix);
    s.manager = std::make_unique<SimSessionManager>(url, s.info, &registrar);
    s.manager->KeepSessionsAlive();
    s.server = make(url, s.info.servicePath.GetQueueName() + ".data");
    return s;
}

} // namespace holtar_sim
