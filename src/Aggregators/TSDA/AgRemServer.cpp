/*
 * Keeps the redundant connections of one remote TSDA server and routes each call to the first
 * connected one. The constructor makes and connects one RemServer per ';'-separated path of the
 * instance's URI, in that order. FindLiveServer scans them in the same order. create, remove and
 * the two home getters each pick a path afresh, so two calls in a row may reach different paths if
 * connection states change between them.
 */
#include "Aggregators/TSDA/AgRemServer.h"

#include "Aggregators/Mapped/UserPermission.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "MappingAPI/ModelElements.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {

namespace {
const char thisFileName[] = "AgRemServer";
constexpr int16_t kRemoteCategory = 3;
} // namespace

AgRemServer::AgRemServer(const MappingAPI::Instance& instance, const ZEB::ClientInfo& client,
                         const std::string& clientUser, ConnectWaits* waits)
{
    SevMethodTrace trace("AgRemServer::AgRemServer", thisFileName);
    // One record serves every path: only servicePath changes per connection, while the name, id
    // and category are the same for all.
    ZEB::ServiceInfo record;
    record.category = kRemoteCategory;
    record.name = instance.InstanceName;
    record.id.FromString(instance.InstanceID);
    try {
        for (const std::string& path : Aggregators::SplitServerPaths(instance.URI)) {
            record.servicePath = ZEBCommManagement::SAP(path);
            TSDAAG_FLOW_LOG("New Remote Server: %s", record.servicePath.GetQueueName().c_str());
            m_connections.push_back(std::make_unique<RemServer>(record, client, clientUser, waits));
            m_connections.back()->DoConnect();
        }
    } catch (...) {
        // Any failure, including a throwing DoConnect, disconnects every connection made so far
        // and drops it before rethrowing, so a half-built object leaves no path open.
        DoDisconnect();
        m_connections.clear();
        throw;
    }
    // Set only after every path has connected; the name is the whole URI text, not a single path.
    m_name = instance.URI;
}

AgRemServer::~AgRemServer()
{
    SevMethodTrace trace("AgRemServer::~AgRemServer", thisFileName);
    // Same order as the constructor's failure path: disconnect every path first, then destroy the
    // connections.
    DoDisconnect();
    m_connections.clear();
}

RemServer& AgRemServer::FindLiveServer()
{
    SevMethodTrace trace("AgRemServer::FindLiveServer", thisFileName);
    // Path order is preference order, so the first connected path wins even when a later one is
    // also connected.
    for (const auto& connection : m_connections) {
        if (connection->GetState() == kRemConnected)
            return *connection;
    }
    throw ZEBCommManagement::NetworkError("No server connection");
}

bool AgRemServer::IsConnected() const
{
    SevMethodTrace trace("AgRemServer::IsConnected", thisFileName);
    for (const auto& connection : m_connections) {
        if (connection->GetState() == kRemConnected)
            return true;
    }
    return false;
}

std::shared_ptr<DAIS::HDA::Descriptions> AgRemServer::create(const DAIS::HDA::SetUps& setups,
                                                             std::vector<DAIS::ItemError>& errors)
{
    SevMethodTrace trace("AgRemServer::create", thisFileName);
    return FindLiveServer().create(setups, errors);
}

void AgRemServer::remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors)
{
    SevMethodTrace trace("AgRemServer::remove", thisFileName);
    FindLiveServer().remove(serverHandles, errors);
}

DAIS::HDA::ValueIO::Home* AgRemServer::GetValueHome()
{
    return FindLiveServer().GetValueHome();
}

DAIS::HDA::ItemAttributeIO::Home* AgRemServer::GetAttributeHome()
{
    return FindLiveServer().GetAttributeHome();
}

void AgRemServer::DoConnect()
{
    SevMethodTrace trace("AgRemServer::DoConnect", thisFileName);
    for (const auto& connection : m_connections)
        connection->DoConnect();
}

void AgRemServer::DoDisconnect()
{
    SevMethodTrace trace("AgRemServer::DoDisconnect", thisFileName);
    for (const auto& connection : m_connections)
        connection->DoDisconnect();
}

} // namespace HDA
} // namespace TSDAClient
