// The demo's simulated data services on the bus's registrar: the C++ demo's
// parts each start the one they show, the Java demo's simulated bus starts
// all three at once. Each service is its record, its session manager and its
// data server (stopped in the reverse order).
#pragma once

#include <memory>
#include <string>

#include "demo_bus.h"
#include "sim_gda.h"
#include "sim_hsda.h"
#include "sim_sessmgr.h"
#include "sim_tsda.h"

namespace holtar_demo {

template <typename Server>
struct DemoService {
    ZEBRegistrar::RegistrationServices::ServiceInfo info;
    std::unique_ptr<holtar_sim::SimSessionManager> manager;
    std::unique_ptr<Server> server;
};
using RealtimeService = DemoService<holtar_sim::SimHSDAServer>;
using HistoryService = DemoService<holtar_sim::SimTSDAServer>;
using ModelService = DemoService<holtar_sim::SimGdaServer>;

// The number of points of the real-time server's generated name space.
constexpr uint64_t kRealtimePoints = 100000;

// "grid real-time": the HSDA server with kRealtimePoints points.
RealtimeService StartRealtimeService(DemoBus& bus);
// "history": the TSDA server, one generated value a minute per item.
HistoryService StartHistoryService(DemoBus& bus);
// "CIM model": the GDA server on the model fixture.
ModelService StartModelService(DemoBus& bus);

} // namespace holtar_demo
