/*
 * Starts each of the demo's simulated data services through holtar_sim::StartDataService, passing
 * the bus's simulated URL and registrar, a service name, a registrar category, a queue prefix and
 * a factory that builds the server from the URL and queue it is handed. The returned service
 * bundles the registered record with the running server, so whoever holds it keeps the service
 * alive. Only the real-time service is set up further after it starts.
 */
#include "demo_services.h"

#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

namespace holtar_demo {

RealtimeService StartRealtimeService(DemoBus& bus)
{
    RealtimeService s = holtar_sim::StartDataService<holtar_sim::SimHSDAServer>(
        bus.SimUrl(), bus.Registrar(), 4, "grid real-time", ZEBRegistrarED::CategoryHSDA, "demo.hsda.",
        [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimHSDAServer>(url, queue);
        });
    // Applied to the already started server, so the HSDA name space is grown to kRealtimePoints
    // before the caller ever sees the service.
    s.server->SetNameSpaceSize(kRealtimePoints);
    return s;
}

HistoryService StartHistoryService(DemoBus& bus)
{
    return holtar_sim::StartDataService<holtar_sim::SimTSDAServer>(
        bus.SimUrl(), bus.Registrar(), 5, "history", ZEBRegistrarED::CategoryTSDA, "demo.tsda.",
        [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimTSDAServer>(url, queue);
        });
}

ModelService StartModelService(DemoBus& bus)
{
    return holtar_sim::StartDataService<holtar_sim::SimGdaServer>(
        bus.SimUrl(), bus.Registrar(), 3, "CIM model", ZEBRegistrarED::CategoryGDA, "demo.gda.",
        [](const std::string& url, const std::string& queue) {
            // Unlike the other two factories, the GDA server is also given HOLTAR_SIM_GDA_MODEL,
            // the model fixture it serves.
            return std::make_unique<holtar_sim::SimGdaServer>(url, queue, HOLTAR_SIM_GDA_MODEL);
        });
}

} // namespace holtar_demo
