/*
 * Implements the aggregated server. It keeps a table of remote servers keyed by path text, guarded
 * by the server mutex, and makes aggregated sessions and the group home that builds aggregated
 * groups. The constructor takes one reference of the shared authentication service, and the
 * per-user check asks that service unless a test has set another. The destructor empties the table
 * under the mutex and deletes the servers after releasing it.
 */
#include "Aggregators/HSDA/HSDAagServerImpl.h"

#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Aggregators/Mapped/AggregatorStatus.h"
#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Generic/DAISRequest.h"
#include "runtime/sev_method_trace.h"

namespace {
const char* const thisFileName = "HSDAagServerImpl.cpp";
} // namespace

namespace HSDAClient {

using TAVREL::SystemObjects::Lock;

HSDAagServerImpl::HSDAagServerImpl(const ZEB::ClientInfo& client, const std::string& pairName,
                                   const std::string& dataSource, const std::string& userId,
                                   const std::string& password, char propertySeparator, char instanceSeparator)
    : MappedServerImpl(pairName, dataSource, userId, password, true, propertySeparator, instanceSeparator),
      m_client(client)
{
    m_authService = ZEBSessManagement::GetAuthenticationService();
    // The check service starts as the shared one, so SetAuthServiceForTests(nullptr) can restore
    // it.
    m_checkService.store(m_authService);
    Aggregators::WriteAggregatorStatus(*this, "TAVREL HSDA Aggregator");
}

HSDAagServerImpl::~HSDAagServerImpl()
{
    SevMethodTrace trace("HSDAagServerImpl::~HSDAagServerImpl", thisFileName);
    // The table is emptied under the mutex, the servers deleted after it: a
    // worker thread being stopped may be waiting for this mutex.
    std::map<std::string, AgRemServer*> servers;
    {
        Lock lock(GetMutex());
        servers.swap(m_remServers);
    }
    for (auto& entry : servers)
        delete entry.second;
    // The shared service is released only if the constructor obtained it.
    if (m_authService != nullptr)
        ZEBSessManagement::ReleaseAuthenticationService();
}

std::shared_ptr<DAIS::DataAccess::Session> HSDAagServerImpl::CreateSessionObject(const std::string& name)
{
    HSDAAG_FLOW_LOG("HSDAag Create DA Session: %s", name.c_str());
    // This aggregated session's group home makes HSDAagManagerImpl groups.
    return std::make_shared<DataAccess::HSDAagSessionImpl>(name, this);
}

std::shared_ptr<DAIS::DataAccess::Session> HSDAagServerImpl::CreateSessionObject(const std::string& name,
                                                                                 const std::string& view)
{
    HSDAAG_FLOW_LOG("HSDAag Create DS session for view: %s", name.c_str());
    // A view session is a plain mapped session, not an HSDAagSessionImpl.
    return std::make_shared<DAIS::DataAccess::MappedSessionImpl>(name, view, this);
}

void HSDAagServerImpl::GetViews(std::vector<std::string>& views)
{
    HSDAAG_FLOW_LOG("HSDAag Find Views");
    // The aggregated server offers no views, so the list is always returned empty.
    views.clear();
}

AgRemServer* HSDAagServerImpl::FindRemServer(const std::string& pathText)
{
    Lock lock(GetMutex());
    auto it = m_remServers.find(pathText);
    return it == m_remServers.end() ? nullptr : it->second;
}

void HSDAagServerImpl::AddRemServer(AgRemServer* server)
{
    Lock lock(GetMutex());
    // emplace keeps the first server stored under a path text.
    m_remServers.emplace(server->GetPathText(), server);
}

void HSDAagServerImpl::RemoveRemServer(AgRemServer* server)
{
    Lock lock(GetMutex());
    m_remServers.erase(server->GetPathText());
}

std::vector<AgRemServer*> HSDAagServerImpl::GetRemServers()
{
    Lock lock(GetMutex());
    std::vector<AgRemServer*> out;
    for (auto& entry : m_remServers)
        out.push_back(entry.second);
    return out;
}

void HSDAagServerImpl::SetAuthServiceForTests(ZEBSessManagement::AuthenticationService* service)
{
    m_checkService.store(service != nullptr ? service : m_authService);
}

namespace DataAccess {

std::unique_ptr<DAIS::DataAccess::Group::Home> HSDAagSessionImpl::MakeGroupHome(DAIS::ServerImpl* server)
{
    return std::make_unique<Group::HSDAagHomeImpl>(server);
}

namespace Group {

std::unique_ptr<DAIS::DataAccess::Group::ManagerImpl> HSDAagHomeImpl::do_create_manager(
    const DAIS::DataAccess::Group::State& state, uint32_t& revisedRate, DAIS::ServerImpl* server)
{
    HSDAAG_FLOW_LOG("HSDAag CreateGroup:  %s", state.name.c_str());
    // A group of this home needs the aggregated server's remote server table, so any other server
    // type is refused with logic_error.
    auto* aggregated = dynamic_cast<HSDAagServerImpl*>(server);
    if (aggregated == nullptr)
        throw std::logic_error("an aggregated group needs an aggregated server");
    return std::make_unique<HSDAagManagerImpl>(state, revisedRate, aggregated);
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
