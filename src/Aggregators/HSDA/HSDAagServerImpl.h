// The aggregated real-time data server: a mapped name space (one model pair
// of the mapping database) whose items are served by several remote servers
// on the bus. It makes the aggregated sessions and group homes, keeps one
// AgRemServer per remote server (keyed by its path text, made on first need),
// the client identity every remote connection presents, the transaction
// counter of forwarded requests and the shared authentication service of the
// per-user check.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/Mapped/MappedSession.h"
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "platform/thread_annotations.h"

namespace ZEBSessManagement {
class AuthenticationService;
}

namespace HSDAClient {

class AgRemServer;

class HSDAagServerImpl : public DAIS::MappedServerImpl {
public:
    HSDAagServerImpl(const ZEB::ClientInfo& client, const std::string& pairName, const std::string& dataSource,
                     const std::string& userId, const std::string& password, char propertySeparator,
                     char instanceSeparator);
    // Stops and deletes every remote server, then releases the service.
    ~HSDAagServerImpl() override;

    // --- generic server hooks
    // Reads and writes of an aggregated group: fanned out to its remote
    // groups, one remote asynchronous request each, and gathered back.
    void ExecuteWrite(DAIS::WriteRequest* request) override;
    void ExecuteRead(DAIS::ReadRequest* request) override;
    void GetStatus() override {}
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name) override;
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name,
                                                                   const std::string& view) override;
    void GetViews(std::vector<std::string>& views) override;

    // --- remote servers (under the server mutex)
    AgRemServer* FindRemServer(const std::string& pathText);
    // An existing key keeps its first entry.
    void AddRemServer(AgRemServer* server);
    void RemoveRemServer(AgRemServer* server);
    std::vector<AgRemServer*> GetRemServers();

    uint64_t NextTransactionID() { return ++m_transactions; }
    const ZEB::ClientInfo& GetClientIdentity() const { return m_client; }
    std::string GetClientUser() const { return m_clientUser; }
    ZEBSessManagement::AuthenticationService* GetAuthService() const { return m_checkService.load(); }
    // For tests: the service the per-user check asks instead (not owned;
    // null goes back to the shared one).
    void SetAuthServiceForTests(ZEBSessManagement::AuthenticationService* service);

private:
    void FanOut(DAIS::Request* request, bool write);

    std::map<std::string, AgRemServer*> m_remServers GUARDED_BY(GetMutex());
    const ZEB::ClientInfo m_client;
    const std::string m_clientUser; // always empty
    std::atomic<uint64_t> m_transactions{0};
    ZEBSessManagement::AuthenticationService* m_authService = nullptr; // one reference of the shared service
    std::atomic<ZEBSessManagement::AuthenticationService*> m_checkService{nullptr};
};

namespace DataAccess {

// The aggregated session: a mapped session whose group home makes aggregated groups.
class HSDAagSessionImpl : public DAIS::DataAccess::MappedSessionImpl {
public:
    HSDAagSessionImpl(const std::string& name, DAIS::ServerImpl* server) : MappedSessionImpl(name, server) {}
    std::unique_ptr<DAIS::DataAccess::Group::Home> MakeGroupHome(DAIS::ServerImpl* server) override;
};

namespace Group {

class HSDAagHomeImpl : public DAIS::DataAccess::Group::MappedHomeImpl {
public:
    using MappedHomeImpl::MappedHomeImpl;

protected:
    std::unique_ptr<DAIS::DataAccess::Group::ManagerImpl> do_create_manager(
        const DAIS::DataAccess::Group::State& state, uint32_t& revisedRate, DAIS::ServerImpl* server) override;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
