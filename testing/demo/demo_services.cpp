#include "demo_services.h"

#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "sim_bus.h"

namespace holtar_demo {

namespace {

template <typename Server, typename Make>
DemoService<Server> StartService(DemoBus& bus, uint32_t n, const char* name, int16_t category, const char* queue,
                                 Make make)
{
    DemoService<Server> s;
    s.info = holtar_sim::MakeService(n, name, category, queue);
    s.manager = std::make_unique<holtar_sim::SimSessionManager>(bus.SimUrl(), s.info, &bus.Registrar());
    s.server = make(bus.SimUrl(), s.info.servicePath.GetQueueName() + ".data");
    return s;
}

} // namespace

RealtimeService StartRealtimeService(DemoBus& bus)
{
    RealtimeService s = StartService<holtar_sim::SimHSDAServer>(
        bus, 4, "grid real-time", ZEBRegistrarED::CategoryHSDA, "demo.hsda.",
        [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimHSDAServer>(url, queue);
        });
    s.server->SetNameSpaceSize(kRealtimePoints);
    return s;
}

HistoryService StartHistoryService(DemoBus& bus)
{
    return StartService<holtar_sim::SimTSDAServer>(bus, 5, "history", ZEBRegistrarED::CategoryTSDA, "demo.tsda.",
                                                   [](const std::string& url, const std::string& queue) {
                                                       return std::make_unique<holtar_sim::SimTSDAServer>(url, queue);
                                                   });
}

ModelService StartModelService(DemoBus& bus)
{
    return StartService<holtar_sim::SimGdaServer>(
        bus, 3, "CIM model", ZEBRegistrarED::CategoryGDA, "demo.gda.",
        [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimGdaServer>(url, queue, HOLTAR_SIM_GDA_MODEL);
        });
}

} // namespace holtar_demo
