// One remote real-time data server of the aggregator: one client object per
// redundant path of its URI text, one of them in use at a time (the current
// path), one data-access session on it for every aggregated group routed to
// the server, and a worker thread (AgRemServerThread.h) that connects the
// paths, reloads the remote groups and moves them to another live path when
// the current one fails.
//
// Locking, in this order: the aggregated server's mutex, then this server's
// mutex (group, transaction and token tables, the session pointer), then a
// request's. Nothing here calls into the aggregated engine or a remote group
// while holding this server's mutex: snapshots are taken under it and used
// after. The connection handlers' decisions (live flags, current path, state)
// are made under a leaf mutex of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Aggregators/HSDA/AgTokenTable.h"
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/HSDA/Generic/DAISHSDAObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace MappingAPI {
class Instance;
}

namespace HSDAClient {

namespace DataAccess {
namespace Group {
class AgGroup;
class AgRequest;
class HSDAagItem;
} // namespace Group
} // namespace DataAccess

class AgRemServerThread;

// The longest wait for one path's connection at start (60000 ms; tests shorten it).
void SetRemoteConnectWait(uint32_t ms);
uint32_t GetRemoteConnectWait();

class AgRemServer : public DAIS::DataAccess::IO::Callback,
                    public ZEB::ClientConnErrorHandler,
                    public ZEB::ClientConnRestoreHandler {
public:
    using AgGroup = DataAccess::Group::AgGroup;
    using AgRequest = DataAccess::Group::AgRequest;
    using HSDAagItem = DataAccess::Group::HSDAagItem;

    // From the remote server's instance of the mapping (name, identifier and
    // URI text); aggregatedMutex is the aggregated server's mutex. The
    // worker thread starts at once.
    AgRemServer(const MappingAPI::Instance& instance, const ZEB::ClientInfo& client, const std::string& clientUser,
                TAVREL::SystemObjects::Mutex& aggregatedMutex);
    AgRemServer(const std::string& name, const std::string& idText, const std::string& pathText,
                const ZEB::ClientInfo& client, const std::string& clientUser,
                TAVREL::SystemObjects::Mutex& aggregatedMutex);
    // Stops the worker (which disconnects every path), releases the requests
    // left and clears the tables.
    ~AgRemServer() override;
    AgRemServer(const AgRemServer&) = delete;
    AgRemServer& operator=(const AgRemServer&) = delete;

    // --- callback of every remote group (gathering of reads, writes and data changes)
    void on_data_change(uint64_t transactionId, bool allGood,
                        const std::vector<DAIS::DataAccess::IO::ItemState>& states) override;
    void on_read_complete(uint64_t transactionId, bool allGood,
                          const std::vector<DAIS::DataAccess::IO::ItemState>& states,
                          const std::vector<DAIS::ItemError>& errors) override;
    void on_write_complete(uint64_t transactionId, const std::vector<DAIS::ItemError>& errors) override;
    void on_cancel_complete(uint64_t) override {}

    // --- connection events of the paths' client objects
    void HandleEvent(ZEB::ClientConnError& event) override { HandleClientConnError(event.GetClientObject()); }
    void HandleEvent(ZEB::ClientConnRestore& event) override { HandleClientConnRestore(event.GetClientObject()); }
    void HandleClientConnError(ZEB::ClientObject* from);
    void HandleClientConnRestore(ZEB::ClientObject* from);

    // --- tables
    void AddGroup(AgGroup* group);
    void RemoveGroup(AgGroup* group);
    bool HasGroup(AgGroup* group);
    void AddTransaction(AgRequest* request);
    void RemoveTransaction(uint64_t transactionId);
    AgRequest* FindTransaction(uint64_t transactionId);
    // What one forward sent: the token of each item sent with the item and
    // its place in the request's item list, and the remote group it went to.
    struct Sent {
        size_t index = 0;
        const HSDAagItem* item = nullptr;
    };
    struct Forward {
        AgRequest* request = nullptr;
        std::unordered_map<uint64_t, Sent> tokens;
        const void* remoteGroup = nullptr;
        const AgGroup* group = nullptr; // the group that sent it
    };
    // Registers a forward under its request's transaction number, with a
    // reference of the request, before the remote call.
    void AddForward(Forward forward);
    // Takes a forward out of the table, with the reference it holds; false
    // when it is not there.
    bool TakeForward(uint64_t transactionId, Forward& forward) EXCLUDES(m_mutex);
    // Fails the items of the forwards that went to a remote group now
    // destroyed (its answers will never come) and releases them.
    void FailForwardsTo(const void* remoteGroup, const char* reason);
    // The same for every forward a group sent, whatever remote group it went
    // to: the group is closing and its items go.
    void FailForwardsFrom(const AgGroup* group, const char* reason);
    // The token a remote entry of the item carries as its client handle.
    uint64_t RegisterToken(HSDAagItem* item, AgGroup* group);
    void DropToken(uint64_t token);
    // The item and group of a token, or nulls for an unknown one.
    using TokenEntry = AgTokenTable<HSDAagItem, AgGroup>::Entry;
    TokenEntry FindToken(uint64_t token);
    size_t TokenCount();
    // The groups, each with an added reference the caller releases.
    std::vector<AgGroup*> SnapshotGroups();

    void PostCommand(int32_t code);
    // The item is in one of the server's groups.
    bool OwnsItem(const HSDAagItem* item);
    bool IsConnected() const;
    // The server is being destroyed: its worker runs no more commands.
    bool IsStopping() const;
    bool HasSession() const { return m_sessionFlag.load(); }
    int32_t GetState() const { return m_state.load(); }
    std::shared_ptr<DAIS::DataAccess::Session> GetSession();

    // --- work (the worker thread's commands, and the aggregated hooks' calls)
    void DoConnectAll();
    void DoDisconnectAll();
    void DoLoadGroups();
    void DoDumpGroups();
    void DoFailover();
    // Called with the aggregated server's mutex held by the caller (or taken here).
    void DoCreateSession();
    void DoCreateEntries(AgGroup* group);
    void DoRemoveEntries(AgGroup* group);
    // Runs one command code (others are ignored); what a command throws is
    // logged and ends that command only.
    void RunCommand(int32_t code);
    // The worker's idle wake: a load that failed is tried again while the
    // server is connected and one of its groups is not created.
    void RetryLoad();

    const std::string& GetName() const { return m_name; }
    const std::string& GetPathText() const { return m_pathText; }
    size_t PathCount() const { return m_paths.size(); }
    // For tests and logs: a path's queue name and client object (null when not made).
    const std::string& PathQueue(size_t index) const { return m_paths[index]->queue; }
    DAIS::HSDAObject* PathObject(size_t index) const { return m_paths[index]->object.load(); }
    bool PathLive(size_t index) const { return m_paths[index]->live.load(); }
    // The queue name of the current path (empty when none).
    std::string CurrentQueue() const;
    AgRemServerThread* GetThread() const { return m_thread.get(); }
    // Writes the header line "Remote Server:  <name> <path text>" of a
    // two-line message, at the error level or at the flow level.
    void LogServerLine() const;
    void LogServerFlowLine() const;

private:
    struct RemotePath {
        explicit RemotePath(std::string q) : queue(std::move(q)) {}
        const std::string queue;
        std::atomic<DAIS::HSDAObject*> object{nullptr};
        std::atomic<ZEB::ClientObject*> key{nullptr}; // the object as its events name it
        std::atomic<bool> live{false};
    };

    void Init(const std::string& idText);
    RemotePath* FindPath(const ZEB::ClientObject* from) const;
    void ConnectPath(RemotePath& path);
    // Asks a connect wait in progress to end; the worker's stop.
    void CancelConnectWait();
    void ClearSession();

    const std::string m_name;
    const std::string m_pathText;
    ZEB::ServiceInfo m_service; // the worker's only
    const ZEB::ClientInfo m_client;
    const std::string m_clientUser;
    TAVREL::SystemObjects::Mutex& m_aggregatedMutex;
    std::vector<std::unique_ptr<RemotePath>> m_paths; // fixed at construction

    mutable TAVREL::SystemObjects::Mutex m_connMutex; // leaf: the handlers' decisions
    std::atomic<DAIS::HSDAObject*> m_current{nullptr};
    std::atomic<int32_t> m_state{0};
    std::atomic<bool> m_stopping{false};
    DAIS::HSDAObject* m_connecting GUARDED_BY(m_connMutex) = nullptr;

    mutable TAVREL::SystemObjects::Mutex m_mutex;
    std::vector<AgGroup*> m_groups GUARDED_BY(m_mutex); // no references
    // An answer's states or errors with the place of the request item each
    // names: its client handle must be a token the forward sent; any other
    // is dropped.
    template <class T>
    static std::vector<std::pair<size_t, const T*>> Resolve(const Forward& forward, const std::vector<T>& answers);
    // Takes the forwards the predicate picks out of the table, fails their
    // items with the reason and releases them.
    template <class Pick>
    void FailForwards(Pick pick, const char* reason) EXCLUDES(m_mutex);

    std::map<uint64_t, Forward> m_transactions GUARDED_BY(m_mutex);
    AgTokenTable<HSDAagItem, AgGroup> m_tokens GUARDED_BY(m_mutex);
    std::shared_ptr<DAIS::DataAccess::Session> m_session GUARDED_BY(m_mutex);
    std::atomic<bool> m_sessionFlag{false};

    std::unique_ptr<AgRemServerThread> m_thread; // last: stopped first
};

} // namespace HSDAClient
