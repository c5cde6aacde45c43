/*
 * Serves the fixture's remote bus paths on a simulated broker and can take each one away and give
 * it back. Each path, keyed by its queue, pairs a simulated session manager on the queue with one
 * HSDA or TSDA server on the queue name plus ".data"; NewPath creates the manager and the Serve
 * calls attach the server. Losing a path silences the manager after its next heartbeats and then
 * drops the server; ReturnPath restores the server before the manager heartbeats again.
 */
#include "mapdb/mapped_bus.h"

#include <cstdio>

#include "Interfaces/Common/ZEBCommManagement.h"

namespace mapdb_test {

namespace {

std::string Hex8(uint32_t v)
{
    char text[16];
    // Eight upper-case hex digits, zero-padded.
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

}  // namespace

std::string MappedMeasurement(uint32_t k, uint32_t m)
{
    char text[64];
    // k=1, m=3 gives {00010002-00000004-00000001-00010003}: k fills the first four digits and m
    // sits beside the 1 in bit 16.
    std::snprintf(text, sizeof text, "{%04X0002-00000004-00000001-%08X}", k, (1u << 16) | m);
    return text;
}

std::string MappedBay(uint32_t k, uint32_t s, uint32_t y)
{
    char text[64];
    // Two bays per substation, offset by 1 + 3: k=1, s=1, y=1 ends in 00000005; s=2, y=1 ends in
    // 00000007.
    std::snprintf(text, sizeof text, "{%04X0010-00000000-00000000-%08X}", k, 1 + 3 + (s - 1) * 2 + y);
    return text;
}

MappedRemoteServers::MappedRemoteServers(const std::string& url, holtar_sim::SimRegistrar* registrar,
                                         int32_t heartbeatMs, int32_t intervalSeconds)
    : url_(url), registrar_(registrar), heartbeatMs_(heartbeatMs), intervalSeconds_(intervalSeconds)
{
}

MappedRemoteServers::~MappedRemoteServers()
{
    // Servers first, then their session managers.
    for (auto& entry : paths_) {
        entry.second.hsda.reset();
        entry.second.tsda.reset();
    }
    paths_.clear();
}

MappedRemoteServers::Path& MappedRemoteServers::NewPath(const std::string& queue,
                                                        const ZEBRegistrar::RegistrationServices::ServiceInfo& service)
{
    // Creates the entry or reuses it: a queue served again gets a new session manager and the
    // caller replaces the server of the same kind, while a server of the other kind stays.
    Path& path = paths_[queue];
    path.manager = std::make_unique<holtar_sim::SimSessionManager>(url_, service, registrar_);
    path.manager->SetHeartbeating(heartbeatMs_, intervalSeconds_);
    return path;
}

holtar_sim::SimHSDAServer& MappedRemoteServers::ServeHSDA(const std::string& queue, uint32_t k)
{
    ZEBRegistrar::RegistrationServices::ServiceInfo service;
    service.category = 2;
    service.categoryVersion = {1, 0, 0};
    service.id.FromString("{0000B001-00000001-00000000-" + Hex8(k) + "}");
    service.name = "HSDA" + std::to_string(k);
    service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
    // The server is made and given its name space before the path's session manager exists.
    auto server = std::make_unique<holtar_sim::SimHSDAServer>(url_, queue + ".data");
    holtar_sim::SimHSDANames::Shape shape;
    shape.substations = 1;
    shape.bays = 1;
    shape.measurements = 10;
    // One substation with one bay of 10 measurements in name space k; ServeAllHSDA gives name
    // space 1 to two queues.
    shape.nameSpace = k;
    server->SetNameSpace(shape);
    Path& path = NewPath(queue, service);
    path.hsda = std::move(server);
    return *path.hsda;
}

holtar_sim::SimTSDAServer& MappedRemoteServers::ServeTSDA(const std::string& queue)
{
    ZEBRegistrar::RegistrationServices::ServiceInfo service;
    service.category = 3;
    service.name = queue;
    service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
    auto server = std::make_unique<holtar_sim::SimTSDAServer>(url_, queue + ".data");
    Path& path = NewPath(queue, service);
    path.tsda = std::move(server);
    return *path.tsda;
}

void MappedRemoteServers::ServeAllHSDA()
{
    ServeHSDA("HSDA1A", 1);
    ServeHSDA("HSDA1B", 1);
    ServeHSDA("HSDA2A", 2);
}

void MappedRemoteServers::ServeAllTSDA()
{
    for (const char* queue : {"TSDA1A", "TSDA1B", "TSDA2A"})
        ServeTSDA(queue);
}

bool MappedRemoteServers::LosePath(const std::string& queue, int64_t timeoutMs)
{
    // The server is dropped only when silencing succeeded.
    return SilenceManager(queue, timeoutMs) && DropServer(queue, timeoutMs);
}

bool MappedRemoteServers::SilenceManager(const std::string& queue, int64_t timeoutMs)
{
    auto it = paths_.find(queue);
    if (it == paths_.end())
        return false;
    // The client's lease follows the heartbeats before they stop.
    if (!it->second.manager->WaitNextHeartbeats(timeoutMs))
        return false;
    it->second.manager->SetSilent(true);
    return true;
}

bool MappedRemoteServers::DropServer(const std::string& queue, int64_t timeoutMs)
{
    auto it = paths_.find(queue);
    if (it == paths_.end())
        return false;
    // Paths are created only through ServeHSDA or ServeTSDA, so a path without an HSDA server has
    // a TSDA one.
    return it->second.hsda ? it->second.hsda->Drop(timeoutMs) : it->second.tsda->Drop(timeoutMs);
}

void MappedRemoteServers::ReturnPath(const std::string& queue)
{
    auto it = paths_.find(queue);
    if (it == paths_.end())
        return;
    // The servers come back before the session manager heartbeats again; an unknown queue is
    // ignored.
    if (it->second.hsda)
        it->second.hsda->Restore();
    if (it->second.tsda)
        it->second.tsda->Restore();
    it->second.manager->SetSilent(false);
}

holtar_sim::SimHSDAServer* MappedRemoteServers::HSDA(const std::string& queue)
{
    auto it = paths_.find(queue);
    // Null for an unknown queue or for a path of the other kind.
    return it == paths_.end() ? nullptr : it->second.hsda.get();
}

holtar_sim::SimTSDAServer* MappedRemoteServers::TSDA(const std::string& queue)
{
    auto it = paths_.find(queue);
    return it == paths_.end() ? nullptr : it->second.tsda.get();
}

}  // namespace mapdb_test
