// The part of one aggregated group that one remote server serves: its items
// routed there and the one remote group made for them on the server's
// data-access session, kept in step with the aggregated group.
//
// Locking: every operation runs under the aggregated server's mutex (taken
// here; it is recursive, so the aggregated group's hooks that hold it already
// call in freely). The remote server's mutex comes after it. A remote group
// that is dropped is only retired under the lock: DestroyRetired destroys it
// once the caller has released the aggregated server's mutex, since a remote
// completion may be waiting for that mutex inside the remote group.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "Interfaces/HSDA/Generic/DAISGroupItem.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {

class AgRemServer;

namespace DataAccess {
namespace Group {

class AgRequest;
class HSDAagItem;
class HSDAagManagerImpl;

// Entry creation status of a group.
enum AgGroupStatus : int32_t { AgPending = 0, AgReady = 1, AgFailed = 2 };

class AgGroup : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex> {
public:
    using RemoteGroup = std::shared_ptr<DAIS::DataAccess::Group::Manager>;

    // aggregatedMutex: the aggregated server's mutex.
    AgGroup(HSDAagManagerImpl* manager, AgRemServer* server, TAVREL::SystemObjects::Mutex& aggregatedMutex);
    // Unlinks from the server and destroys what is left of the remote group.
    ~AgGroup() override;

    void AddItem(HSDAagItem* item);
    void RemoveItem(HSDAagItem* item);
    bool HasItem(const HSDAagItem* item);
    void CreateGroup();
    void CreateEntries();
    void SetState(bool active);
    void RemoveEntries(bool all);
    void ResetEntries();
    void SetActiveState();
    void SetInactiveState();
    std::string GetLogName();

    // --- reads and writes of the aggregated group (under the aggregated
    // server's mutex, by the fan-out)
    // Forward the request's items of this group as one remote asynchronous
    // read (from the device) or write; a failing session creation throws.
    void Read(AgRequest* request);
    void Write(AgRequest* request);
    // An item error with that code and text for each of the request's items of this group.
    void FailRequestItems(AgRequest* request, int16_t code, const std::string& text);
    // A failed group's read: each of the request's items of this group gets
    // its current state with quality 8.
    void GiveCurrentStates(AgRequest* request);
    // Reported values of this group's items (a remote data change, read in
    // place) passed to the aggregated group, unless it is closed.
    using TagReport = DAIS::DataAccess::Group::ManagerImpl::TagReport;
    void ReportChanges(const std::vector<TagReport>& reports);

    // Passes a state (its rate already bounded) to the remote group; the
    // exception text of a failure, empty on success or without remote group.
    std::string ForwardState(const DAIS::DataAccess::Group::State& state);

    // The aggregated group's end: unlinks from the server, takes the remote
    // entries and group away (destroyed by DestroyRetired) and forgets the
    // aggregated group and its items.
    void Close();
    // A dump or failover: the group is no longer created; its remote group
    // is retired.
    void Drop();
    // Destroys the retired remote groups; called without the aggregated
    // server's mutex.
    void DestroyRetired() EXCLUDES(m_lock);

    bool IsOpen();
    bool IsCreated();
    // The aggregated group's active flag (false once closed).
    bool IsAggregatedActive();
    bool HasRemoteGroup();
    RemoteGroup GetRemoteGroup();
    int32_t GetStatus() const { return m_status.load(); }
    void SetStatus(int32_t status) { m_status.store(status); }
    AgRemServer* GetServer() const { return m_server; }
    std::vector<HSDAagItem*> GetItems();
    TAVREL::SystemObjects::Mutex& GetLock() const RETURN_CAPABILITY(m_lock) { return m_lock; }

private:
    void Forward(AgRequest* request, bool write);
    // Appends item errors for the request items at these places.
    void FailItems(AgRequest* request, const std::vector<std::pair<size_t, int16_t>>& places, const std::string& text);
    void CreateGroupLocked() REQUIRES(m_lock);
    void SetStateLocked(bool active) REQUIRES(m_lock);
    void ChangeActivation(bool activate) REQUIRES(m_lock);
    void Retire() REQUIRES(m_lock);
    DAIS::DataAccess::Group::State BoundedState() REQUIRES(m_lock);
    std::string LogNameLocked() REQUIRES(m_lock);
    // The header line of a two-line message.
    void LogServerLine() REQUIRES(m_lock);

    TAVREL::SystemObjects::Mutex& m_lock;
    AgRemServer* const m_server;
    HSDAagManagerImpl* m_manager GUARDED_BY(m_lock);
    std::vector<HSDAagItem*> m_items GUARDED_BY(m_lock);
    bool m_created GUARDED_BY(m_lock) = false;
    RemoteGroup m_remoteGroup GUARDED_BY(m_lock);
    std::vector<RemoteGroup> m_retired GUARDED_BY(m_lock);
    std::atomic<int32_t> m_status{AgPending};
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
