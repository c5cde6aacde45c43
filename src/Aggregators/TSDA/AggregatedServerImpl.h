// The aggregated TSDA server: the mapped historical server of one
// application whose sessions are aggregated sessions, which answers a fixed
// most values returned, and which keeps one remote server (AgRemServer) per
// bus server its items come from, keyed by the bus server's URI text. Remote
// servers are made on the first request that needs them (by the sessions)
// and live until this server goes.
//
// Threads: the remote-server map has a mutex of its own; making a remote
// server (with its connect waits) is serialised by a further mutex, held
// without any other, so that each URI text gets exactly one remote server.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Aggregators/TSDA/AgRemServer.h"
#include "Aggregators/TSDA/MappedHDAISServerImpl.h"
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace ZEBSessManagement {
class AuthenticationService;
}

namespace TSDAClient {
namespace HDA {

class AggregatedServerImpl : public DAIS::HDA::MappedHDAISServerImpl {
public:
    // Builds the mapped historical server in browse mode (first separator:
    // properties, second: instances), takes the authentication service and
    // sets the status: state 0, version 1.0.0, "TAVREL TSDA Aggregator".
    AggregatedServerImpl(const ZEB::ClientInfo& client, const std::string& clientUser, const std::string& appName,
                         const std::string& dataSource, const std::string& userId, const std::string& password,
                         char firstSeparator, char secondSeparator);
    // Ends connect waits under way, disconnects and destroys every remote
    // server, gives the authentication service back.
    ~AggregatedServerImpl() override;

    std::shared_ptr<DAIS::HDA::MappedHDAISSessionImpl> do_create_historical_data_access_session(
        const std::string& name) override;
    std::shared_ptr<DAIS::HDA::MappedHDAISSessionImpl> do_create_historical_data_access_session(
        const std::string& name, const std::string& view) override;
    // 10000, without asking any remote server.
    int32_t do_max_returned_values() override;

    // --- remote servers
    AgRemServer* FindRemServer(const std::string& uri);
    // Stores it under its name; when the name is present the earlier entry
    // stays (and the given one is dropped). The stored one.
    AgRemServer* AddRemServer(std::unique_ptr<AgRemServer> server);
    // Takes the entry out without disconnecting it; the caller owns it.
    std::unique_ptr<AgRemServer> RemoveRemServer(const std::string& uri);
    // Takes every remote server out, disconnects and destroys it.
    void DumpRemServer();
    size_t RemServerCount();
    // The remote server of the bus server instance, made (connecting every
    // path) when there is none yet. What making it throws passes on; nothing
    // is stored then.
    AgRemServer* GetOrMakeRemServer(const MappingAPI::Instance& busServer);

    const ZEB::ClientInfo& GetClientIdentity() const { return m_client; }
    std::string GetClientUser() const { return m_clientUser; }
    ZEBSessManagement::AuthenticationService* GetAuthService() const { return m_authService; }

private:
    const ZEB::ClientInfo m_client;
    const std::string m_clientUser;
    ZEBSessManagement::AuthenticationService* m_authService = nullptr;
    ConnectWaits m_waits;
    TAVREL::SystemObjects::Mutex m_creationMutex{true};
    TAVREL::SystemObjects::Mutex m_remMutex{true};
    std::map<std::string, std::unique_ptr<AgRemServer>> m_remServers GUARDED_BY(m_remMutex);
};

} // namespace HDA
} // namespace TSDAClient
