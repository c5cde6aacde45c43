// The generic part of every real-time data server object: the server interface
// over a few hooks that a concrete server supplies, the server's tags in two
// indexes, the open data-access sessions by name, the registered group
// managers, the status record and the inspection object. One mutex (recursive
// for its holder) guards all of it, and the state of every tag and group item
// of the server.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/Events.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {

class InspectionImpl;
class ReadRequest;
class WriteRequest;

namespace DataAccess {
namespace Group {
class ManagerCore;
}
}  // namespace DataAccess

using SessionDestroyedSource =
    TAVREL::EventServices::EventSource<DataAccess::SessionDestroyed, TAVREL::SystemObjects::Mutex>;
using SessionDestroyedSink = TAVREL::EventServices::EventSink<DataAccess::SessionDestroyed, TAVREL::SystemObjects::Mutex>;

class ServerImpl : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>,
                   public Server,
                   public SessionDestroyedSink {
public:
    // serverKind bit value 1: data access offered.
    explicit ServerImpl(int16_t serverKind);
    ~ServerImpl() override;

    // --- hooks of a concrete server
    // Describes the entries the server has no tag for: accepted entries get a
    // Result each (canonical type, access rights), the others an ItemError.
    // The hook may complete an entry's identification (the item id of a path
    // name and the other way round), so that its tag is found by both.
    virtual void TranslateItemID(std::vector<DataAccess::GroupEntry::Description>& entries,
                                 std::vector<ItemError>& errors, std::vector<DataAccess::GroupEntry::Result>& results,
                                 std::vector<const DataAccess::GroupEntry::Description*>& accepted) = 0;
    virtual CTag* CreateTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights);
    // Creates a tag and indexes it by item identifier (unless null) and by path
    // name (unless empty); an existing entry for a key stays. The server owns
    // every tag it made until it is destroyed.
    virtual CTag* AddTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights);
    virtual void ExecuteWrite(WriteRequest* request) = 0;
    virtual void ExecuteRead(ReadRequest* request) = 0;
    // Refreshes server state, versions and vendor text (through SetStatus).
    virtual void GetStatus() {}
    virtual std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name) = 0;
    virtual std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name,
                                                                     const std::string& view) = 0;
    virtual void GetViews(std::vector<std::string>& views) = 0;

    // --- Server
    ServerStatus status() override;
    int16_t server_kind() override { return m_kind; }
    // Refuses a name in use with DuplicateName; the name is held from the
    // check on, so two concurrent creations with one name cannot both succeed.
    std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name) override;
    std::shared_ptr<DataAccess::Session> create_data_access_session(const std::string& name,
                                                                    const std::string& view) override;
    std::shared_ptr<std::vector<std::string>> get_views() override;
    Inspection* inspection() override;

    // Copies server state, versions and vendor text (not times, not the session count).
    void SetStatus(const ServerStatus& status);
    // Runs update on the status record under the server mutex (a concrete
    // server's status hook that fills only what its reply gives).
    void UpdateStatus(const std::function<void(ServerStatus&)>& update);
    CTag* FindTag(const ServerItemIdentification& id);
    CTag* FindTagByResourceID(const ItemID& id);
    CTag* FindTagByPath(const std::string& path);
    // Drops the tag from the indexes; the server keeps owning it.
    void RemoveTag(const ServerItemIdentification& id);
    bool HasTag(const CTag* tag);
    void AddManager(DataAccess::Group::ManagerCore* manager);
    void RemoveManager(DataAccess::Group::ManagerCore* manager);
    DataAccess::Group::ManagerCore* FindManager(DataAccess::Group::ManagerCore* manager);
    // Gives each changed tag state to the tag's items of registered managers;
    // then wakes the event threads of those in event mode 2.
    void OnDataChange(std::vector<TagState>& states);
    // Calls the shutdown callback of every registered session with reason.
    void NotifySessions(const std::string& reason);
    // The sessions' end: drops the session's name and count.
    void HandleEvent(DataAccess::SessionDestroyed& event) override;

    // True when the inspection is enabled and lists the tag with logging on.
    bool IsInspected(const CTag* tag);
    TAVREL::SystemObjects::Mutex& GetMutex() const RETURN_CAPABILITY(m_mutex) { return m_mutex; }

private:
    struct SessionEntry {
        DataAccess::Session* session = nullptr; // null while its creation is under way
        SessionDestroyedSource* source = nullptr;
    };

    std::shared_ptr<DataAccess::Session> RegisterSession(const std::string& name,
                                                         std::shared_ptr<DataAccess::Session> session);
    void ReserveName(const std::string& name);
    void DropReservation(const std::string& name);

    const int16_t m_kind;
    mutable TAVREL::SystemObjects::Mutex m_mutex;
    ServerStatus m_status GUARDED_BY(m_mutex);
    std::vector<std::unique_ptr<CTag>> m_tags GUARDED_BY(m_mutex);
    std::map<ItemID, CTag*, ItemIDLess> m_tagsByID GUARDED_BY(m_mutex);
    // Keyed by the path name the tag itself holds: the server owns every tag
    // until it is destroyed, and clears this index first.
    std::map<std::string_view, CTag*> m_tagsByPath GUARDED_BY(m_mutex);
    std::map<std::string, SessionEntry> m_sessions GUARDED_BY(m_mutex);
    std::set<DataAccess::Group::ManagerCore*> m_managers GUARDED_BY(m_mutex);
    std::unique_ptr<InspectionImpl> m_inspection GUARDED_BY(m_mutex);
};

}  // namespace DAIS
