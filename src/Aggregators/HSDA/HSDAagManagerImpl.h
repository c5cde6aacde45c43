// An aggregated group: the generic group engine whose items are served by
// several remote servers. New items are routed to the remote server their
// mapping names (after the per-user check) and each remote server gets one
// AgGroup of this group, whose remote group is kept in step: entries created
// and removed, activations and state changes passed down.
//
// Locking: the hooks run under the aggregated server's mutex (the engine's
// server mutex), which also guards the group table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "platform/thread_annotations.h"

namespace HSDAClient {

class AgRemServer;
class HSDAagServerImpl;

namespace DataAccess {
namespace Group {

class AgGroup;

class HSDAagManagerImpl : public DAIS::DataAccess::Group::ManagerImpl {
public:
    using State = DAIS::DataAccess::Group::State;
    using CItem = DAIS::DataAccess::Group::CItem;

    HSDAagManagerImpl(const State& state, uint32_t& revisedRate, HSDAagServerImpl* server);
    ~HSDAagManagerImpl() override;

    // The engine's, but a routing failure that the engine turned into item
    // errors is thrown on once the engine has undone the call's items.
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> create_entries(
        const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
        std::vector<DAIS::ItemError>& errors) override;
    // The engine's destroy (its destroy hook closes the AgGroups), then any
    // AgGroup a racing create_entries made is closed too.
    void destroy() override;
    // Closes and releases every AgGroup before the engine deletes its items:
    // a read or write still forwarded for them ends with "Not Connected" items
    // rather than completing later into deleted items.
    void do_destroy() override;

    // --- hooks
    uint32_t do_set_state(const State& state) override;
    void do_create_entries(std::vector<CItem*>& items, std::vector<DAIS::ItemError>& errors) override;
    void do_remove_entries(std::vector<CItem*>& items) override;
    void do_set_active_state(std::vector<CItem*>& items) override;
    void do_set_inactive_state(std::vector<CItem*>& items) override;
    std::unique_ptr<CItem> do_create_item(DAIS::CTag* tag,
                                          const DAIS::DataAccess::GroupEntry::Description& description) override;
    // An item that its remote read did not answer (its server not connected,
    // its entry missing, the answer lost) is not answered from the cache
    // alone: its error goes with it.
    bool SyncReadGivesItemErrors() const override { return true; }

    // --- the group table
    void AddGroup(AgGroup* group);
    void RemoveGroup(AgGroup* group);
    AgGroup* FindGroup(AgRemServer* server);
    // The groups in table order (for the fan-out and for tests).
    std::vector<AgGroup*> GetGroups();

    // The calling thread's user may use the remote server with that path text.
    bool CheckPermission(const std::string& pathText);
    HSDAagServerImpl* GetAgServer() const { return m_agServer; }

private:
    // Routes one item; false when the user is refused (its error appended).
    bool RouteItem(class HSDAagItem* item, std::vector<DAIS::ItemError>& errors, std::vector<AgGroup*>& made)
        REQUIRES(m_agLock);
    // Takes the call's routed items out of their groups and releases the
    // groups the call made that are left empty.
    void UndoRouting(const std::vector<HSDAagItem*>& routed, const std::vector<AgGroup*>& made) REQUIRES(m_agLock);
    void CloseGroups();
    void DestroyRetired();

    HSDAagServerImpl* const m_agServer; // counted by the engine
    TAVREL::SystemObjects::Mutex& m_agLock;
    std::map<AgRemServer*, AgGroup*> m_groups GUARDED_BY(m_agLock); // one reference each
    std::string m_name; // for traces
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
