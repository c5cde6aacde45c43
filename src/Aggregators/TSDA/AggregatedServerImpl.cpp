/*
 * Implements the aggregated server. Its sessions are aggregated sessions that hold a raw pointer
 * back to it, and its most-returned-values answer is a constant. Remote servers live in a map
 * keyed by bus-server URI and guarded by m_remMutex. GetOrMakeRemServer checks that map, then
 * checks it again under m_creationMutex before making a server, so concurrent callers for one URI
 * build only one. The destructor first closes m_waits and passes through m_creationMutex, so that
 * any making under way has ended before DumpRemServer empties the map.
 */
#include "Aggregators/TSDA/AggregatedServerImpl.h"

#include <utility>
#include <vector>

#include "Aggregators/Mapped/AggregatorStatus.h"
#include "Aggregators/TSDA/AggregatedSessionImpl.h"
#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "MappingAPI/ModelElements.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {

namespace {
const char thisFileName[] = "AggregatedServerImpl";
// do_max_returned_values returns this constant; no remote server is asked.
constexpr int32_t kMaxReturnedValues = 10000;
using TAVREL::SystemObjects::Lock;
} // namespace

AggregatedServerImpl::AggregatedServerImpl(const ZEB::ClientInfo& client, const std::string& clientUser,
                                           const std::string& appName, const std::string& dataSource,
                                           const std::string& userId, const std::string& password,
                                           char firstSeparator, char secondSeparator)
    : MappedHDAISServerImpl(appName, dataSource, userId, password, true, firstSeparator, secondSeparator),
      m_client(client), m_clientUser(clientUser)
{
    // The destructor gives the service back only when this pointer is not null.
    m_authService = ZEBSessManagement::GetAuthenticationService();
    Aggregators::WriteAggregatorStatus(*this, "TAVREL TSDA Aggregator");
}

AggregatedServerImpl::~AggregatedServerImpl()
{
    SevMethodTrace trace("AggregatedServerImpl::~AggregatedServerImpl", thisFileName);
    // A remote server being made gives up its connect wait; it is not
    // stored once this mutex is free.
    m_waits.Close();
    {
        // The empty scope only acts as a barrier: it returns once any GetOrMakeRemServer holding
        // the mutex has left, so DumpRemServer below sees the final map.
        Lock lock(m_creationMutex);
    }
    DumpRemServer();
    if (m_authService != nullptr)
        ZEBSessManagement::ReleaseAuthenticationService();
}

// The session keeps this raw pointer and dereferences it, so this server has to outlive its
// sessions.
std::shared_ptr<DAIS::HDA::MappedHDAISSessionImpl> AggregatedServerImpl::do_create_historical_data_access_session(
    const std::string& name)
{
    return std::make_shared<AggregatedSessionImpl>(name, this);
}

std::shared_ptr<DAIS::HDA::MappedHDAISSessionImpl> AggregatedServerImpl::do_create_historical_data_access_session(
    const std::string& name, const std::string& view)
{
    return std::make_shared<AggregatedSessionImpl>(name, view, this);
}

int32_t AggregatedServerImpl::do_max_returned_values()
{
    TSDAAG_FLOW_LOG("AggregatedServerImpl::do_max_returned_values");
    TSDAAG_FLOW_LOG("Returning: %d", kMaxReturnedValues);
    return kMaxReturnedValues;
}

AgRemServer* AggregatedServerImpl::FindRemServer(const std::string& uri)
{
    SevMethodTrace trace("AggregatedServerImpl::FindRemServer", thisFileName);
    Lock lock(m_remMutex);
    // The returned pointer stays valid after the lock is released, as long as the map still owns
    // the entry; RemoveRemServer or DumpRemServer end that.
    auto it = m_remServers.find(uri);
    return it == m_remServers.end() ? nullptr : it->second.get();
}

AgRemServer* AggregatedServerImpl::AddRemServer(std::unique_ptr<AgRemServer> server)
{
    SevMethodTrace trace("AggregatedServerImpl::AddRemServer", thisFileName);
    if (!server)
        return nullptr;
    // Declared before the lock, so it is destroyed after the lock, because locals are destroyed in
    // reverse order.
    std::unique_ptr<AgRemServer> dropped;
    Lock lock(m_remMutex);
    auto it = m_remServers.find(server->GetName());
    if (it != m_remServers.end()) {
        dropped = std::move(server); // destroyed after the mutex is free
        return it->second.get();
    }
    // The pointer is taken before the move empties server; reading the key through stored keeps it
    // independent of which emplace argument is evaluated first.
    AgRemServer* stored = server.get();
    m_remServers.emplace(stored->GetName(), std::move(server));
    return stored;
}

std::unique_ptr<AgRemServer> AggregatedServerImpl::RemoveRemServer(const std::string& uri)
{
    SevMethodTrace trace("AggregatedServerImpl::RemoveRemServer", thisFileName);
    Lock lock(m_remMutex);
    auto it = m_remServers.find(uri);
    if (it == m_remServers.end())
        return nullptr;
    // Ownership leaves the map before erase; the caller now disconnects and destroys it.
    std::unique_ptr<AgRemServer> server = std::move(it->second);
    m_remServers.erase(it);
    return server;
}

void AggregatedServerImpl::DumpRemServer()
{
    SevMethodTrace trace("AggregatedServerImpl::DumpRemServer", thisFileName);
    std::map<std::string, std::unique_ptr<AgRemServer>> servers;
    {
        Lock lock(m_remMutex);
        // After the swap the member map is empty, so a FindRemServer during the disconnects below
        // returns null.
        servers.swap(m_remServers);
    }
    // Disconnected outside the mutex: closing a client object waits for its threads.
    for (auto& entry : servers)
        entry.second->DoDisconnect();
    // Each server is destroyed here, only after all of them have been disconnected.
    servers.clear();
}

size_t AggregatedServerImpl::RemServerCount()
{
    Lock lock(m_remMutex);
    return m_remServers.size();
}

// Example: two sessions ask for URI "a" at the same moment and both miss the first find. One takes
// the creation mutex and makes the server; the other waits, then finds it at the second check.
AgRemServer* AggregatedServerImpl::GetOrMakeRemServer(const MappingAPI::Instance& busServer)
{
    if (AgRemServer* found = FindRemServer(busServer.URI))
        return found;
    Lock lock(m_creationMutex);
    if (AgRemServer* found = FindRemServer(busServer.URI))
        return found;
    // The constructor may wait on connects registered in m_waits. If the destructor closes m_waits
    // meanwhile, the throw below destroys made as it leaves scope, so nothing is stored.
    auto made = std::make_unique<AgRemServer>(busServer, m_client, m_clientUser, &m_waits);
    if (m_waits.IsClosed())
        throw ZEBCommManagement::NetworkError("No server connection"); // going: nothing is stored
    return AddRemServer(std::move(made));
}

} // namespace HDA
} // namespace TSDAClient
