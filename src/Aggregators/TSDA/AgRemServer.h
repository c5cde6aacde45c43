// One remote TSDA server of the aggregated server: a bus server of the
// mapping database (a ZEBServer instance of Model B) with one connection per
// redundant service path of its URI text (paths separated by ';', in order of
// preference). Every call goes over the first path that is connected.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Aggregators/TSDA/RemServer.h"

namespace MappingAPI {
class Instance;
}

namespace TSDAClient {
namespace HDA {

class AgRemServer {
public:
    // Connects one path after the other, each waiting for its connection
    // (GetRemoteConnectWait). A failure disconnects the paths made so far
    // and passes on. waits may be null.
    AgRemServer(const MappingAPI::Instance& instance, const ZEB::ClientInfo& client, const std::string& clientUser,
                ConnectWaits* waits = nullptr);
    // Disconnects every path.
    ~AgRemServer();
    AgRemServer(const AgRemServer&) = delete;
    AgRemServer& operator=(const AgRemServer&) = delete;

    // The first path in state 1; NetworkError "No server connection" when none.
    RemServer& FindLiveServer();
    bool IsConnected() const;
    // Forwarded over the live path's session (items registered through one
    // path exist only there).
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps& setups,
                                                    std::vector<DAIS::ItemError>& errors);
    void remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors);
    DAIS::HDA::ValueIO::Home* GetValueHome();
    DAIS::HDA::ItemAttributeIO::Home* GetAttributeHome();
    void DoConnect();
    void DoDisconnect();

    // The URI text it was made from (its key in the aggregated server).
    const std::string& GetName() const { return m_name; }
    // The connections in path order.
    const std::vector<std::unique_ptr<RemServer>>& GetConnections() const { return m_connections; }

private:
    std::string m_name;
    std::vector<std::unique_ptr<RemServer>> m_connections; // fixed once constructed
};

} // namespace HDA
} // namespace TSDAClient
