// The remote bus servers of the aggregators' fixture database
// (make_mapped_seed.py) served on a simulated bus: per path queue a simulated
// session manager on the queue and a simulated HSDA or TSDA server on
// "<queue>.data". A path can be lost for real (its server off the broker,
// its session manager silent, so that the session held there runs out and
// the client object of that path reports the loss) and given back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim_hsda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"
#include "sim_tsda.h"

namespace mapdb_test {

// Measurement m (1-based) of real-time server k: the item identifier of the
// fixture, and the value property every measurement has.
std::string MappedMeasurement(uint32_t k, uint32_t m);
constexpr const char* kMappedValueProperty = "{00000001-00000000-000000D1-00000001}";
// Bay y of substation s of historical server k, and the value property of a bay.
std::string MappedBay(uint32_t k, uint32_t s, uint32_t y);
constexpr const char* kMappedBayValue = "{00000020-00000000-00000000-00000001}";

class MappedRemoteServers {
public:
    // url: the simulated services' broker; registrar: the bus's registrar,
    // which outlives this. Sessions are heartbeated every heartbeatMs with an
    // interval of intervalSeconds (leases on the real clock). The defaults
    // are short, so that a path whose session manager falls silent is lost
    // within seconds; a bus that loses no path passes the session manager's
    // keep-alive (SimSessionManager::kKeepAlivePeriodMs and
    // kKeepAliveIntervalSeconds) instead.
    MappedRemoteServers(const std::string& url, holtar_sim::SimRegistrar* registrar, int32_t heartbeatMs = 100,
                        int32_t intervalSeconds = 4);
    ~MappedRemoteServers();
    MappedRemoteServers(const MappedRemoteServers&) = delete;
    MappedRemoteServers& operator=(const MappedRemoteServers&) = delete;

    // A path of real-time server k (10 measurements in one bay).
    holtar_sim::SimHSDAServer& ServeHSDA(const std::string& queue, uint32_t k);
    holtar_sim::SimTSDAServer& ServeTSDA(const std::string& queue);
    // Every path of the fixture: "HSDA1A", "HSDA1B", "HSDA2A"; "TSDA1A",
    // "TSDA1B", "TSDA2A".
    void ServeAllHSDA();
    void ServeAllTSDA();

    // The path's loss: false when its server did not leave the broker or its
    // session manager heartbeated nothing within timeoutMs.
    bool LosePath(const std::string& queue, int64_t timeoutMs);
    // The two halves of a loss: the session manager falls silent (after its
    // next heartbeats), so that the session held there runs out; the server
    // leaves the broker. A request the server had not answered waits for the
    // client's request time-out, so a caller that cannot shorten that drops
    // the server once the path's loss has been handled.
    bool SilenceManager(const std::string& queue, int64_t timeoutMs);
    bool DropServer(const std::string& queue, int64_t timeoutMs);
    void ReturnPath(const std::string& queue);

    holtar_sim::SimHSDAServer* HSDA(const std::string& queue);
    holtar_sim::SimTSDAServer* TSDA(const std::string& queue);

private:
    struct Path {
        std::unique_ptr<holtar_sim::SimSessionManager> manager;
        std::unique_ptr<holtar_sim::SimHSDAServer> hsda;
        std::unique_ptr<holtar_sim::SimTSDAServer> tsda;
    };
    Path& NewPath(const std::string& queue, const ZEBRegistrar::RegistrationServices::ServiceInfo& service);

    std::string url_;
    holtar_sim::SimRegistrar* registrar_;
    int32_t heartbeatMs_;
    int32_t intervalSeconds_;
    std::map<std::string, Path> paths_;
};

}  // namespace mapdb_test
