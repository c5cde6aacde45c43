// The demo's simulated data services on the bus's registrar: the C++ demo's
// parts each start the one they show, the Java demo's simulated bus and
// scripts/simbus start all three at once. Each service is its record, its
// session manager, which keeps the sessions it grants alive, and its data
// server (sim_data_service.h).
#pragma once

#include "demo_bus.h"
#include "sim_data_service.h"
#include "sim_gda.h"
#include "sim_hsda.h"
#include "sim_tsda.h"

namespace holtar_demo {

using RealtimeService = holtar_sim::SimDataService<holtar_sim::SimHSDAServer>;
using HistoryService = holtar_sim::SimDataService<holtar_sim::SimTSDAServer>;
using ModelService = holtar_sim::SimDataService<holtar_sim::SimGdaServer>;

// The number of points of the real-time server's generated name space.
constexpr uint64_t kRealtimePoints = 100000;

// "grid real-time": the HSDA server with kRealtimePoints points.
RealtimeService StartRealtimeService(DemoBus& bus);
// "history": the TSDA server, one generated value a minute per item.
HistoryService StartHistoryService(DemoBus& bus);
// "CIM model": the GDA server on the model fixture.
ModelService StartModelService(DemoBus& bus);

} // namespace holtar_demo
