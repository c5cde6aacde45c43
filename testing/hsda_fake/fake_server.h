// Test doubles of the generic real-time server: a server whose hooks record
// what they are given, and a group manager holding items in a map by handle.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "zebutil/Events.h"

namespace hsdatest {

using namespace DAIS;

// A session that announces its end to the server like the real one.
class FakeSession : public DataAccess::Session, public SessionDestroyedSource {
public:
    explicit FakeSession(std::string name) : m_name(std::move(name)) {}
    // Destruction goes through destroy, so a session dropped without an explicit destroy still
    // tells its listeners that it ended.
    ~FakeSession() override { destroy(); }
    SessionStatus status() override
    {
        SessionStatus s;
        s.name = m_name;
        return s;
    }
    void set_shutdown_callback(ShutdownCallback* callback) override { m_callback = callback; }
    ShutdownCallback* shutdown_callback() override { return m_callback; }
    void destroy() override
    {
        // exchange lets only the first of any repeated or concurrent calls fire SessionDestroyed;
        // every later call returns at once.
        if (m_destroyed.exchange(true))
            return;
        DataAccess::SessionDestroyed event{this};
        Fire(event);
    }
    // No homes: this session offers no groups, nodes, items, types or properties, so a caller that
    // uses them gets null.
    DataAccess::Group::Home* group_home() override { return nullptr; }
    void* simple_io_home() override { return nullptr; }
    DataAccess::Node::Home* node_home() override { return nullptr; }
    DataAccess::Item::Home* item_home() override { return nullptr; }
    Type::Home* type_home() override { return nullptr; }
    Property::Home* property_home() override { return nullptr; }

private:
    std::string m_name;
    ShutdownCallback* m_callback = nullptr;
    std::atomic<bool> m_destroyed{false};
};

class FakeServer : public ServerImpl {
public:
    explicit FakeServer(int16_t kind = 1) : ServerImpl(kind) {}

    // Leaves every result and error vector as the caller made it.
    void TranslateItemID(std::vector<DataAccess::GroupEntry::Description>&, std::vector<ItemError>&,
                         std::vector<DataAccess::GroupEntry::Result>&,
                         std::vector<const DataAccess::GroupEntry::Description*>&) override
    {
    }
    // Reads and writes both go to the same onExecute hook, which sees each request's base Request
    // pointer.
    void ExecuteWrite(WriteRequest* request) override { Execute(request); }
    void ExecuteRead(ReadRequest* request) override { Execute(request); }
    // onCreate runs before the session is built, so a test can count creations.
    std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name) override
    {
        if (onCreate)
            onCreate();
        return std::make_shared<FakeSession>(name);
    }
    std::shared_ptr<DataAccess::Session> CreateSessionObject(const std::string& name, const std::string& view) override
    {
        // Records each requested view in call order, then builds the session the same way as
        // without a view.
        views.push_back(view);
        return CreateSessionObject(name);
    }
    // Always reports the same two view names, replacing whatever out held.
    void GetViews(std::vector<std::string>& out) override { out = {"view1", "view2"}; }

    // What ExecuteRead/ExecuteWrite do with a request; by default nothing
    // (the request stays unanswered).
    std::function<void(Request*)> onExecute;
    std::function<void()> onCreate;
    std::vector<std::string> views;

private:
    void Execute(Request* request)
    {
        if (onExecute)
            onExecute(request);
    }
};

// A group manager's item map and request lists, as far as items and requests use them.
class FakeManager : public DataAccess::Group::ManagerCore {
public:
    explicit FakeManager(ServerImpl* server, std::string name = "G1")
        : ManagerCore(server), m_name(std::move(name))
    {
    }
    ~FakeManager() override
    {
        // Items are destroyed under the server's mutex, the same lock AddItem and RemoveItem hold
        // while they change the map.
        TAVREL::SystemObjects::Lock lock(GetServer()->GetMutex());
        m_items.clear();
    }

    // Creates a group item over the tag of the identification (made when missing).
    DataAccess::Group::CItem* AddItem(const ServerItemIdentification& id, int16_t canonical, int16_t requested,
                                      bool active, uint64_t clientHandle = 0)
    {
        TAVREL::SystemObjects::Lock lock(GetServer()->GetMutex());
        // An existing tag for the identification is reused, so two items on the same id share one
        // tag.
        CTag* tag = GetServer()->FindTag(id);
        if (tag == nullptr)
            tag = GetServer()->AddTag(id, canonical, 0x3);
        DataAccess::GroupEntry::Description d;
        d.server_item_id = id;
        d.client_handle = clientHandle;
        d.requested_data_type = requested;
        d.active = active;
        // m_items owns the item, keyed by its server handle; the returned raw pointer stays valid
        // until RemoveItem or the manager's destruction.
        auto item = std::make_unique<DataAccess::Group::CItem>(this, tag, d);
        DataAccess::Group::CItem* raw = item.get();
        // Map assignment means a handle already present would replace and destroy the older item.
        m_items[raw->GetServerHandle()] = std::move(item);
        return raw;
    }
    void RemoveItem(DataAccess::Group::CItem* item)
    {
        TAVREL::SystemObjects::Lock lock(GetServer()->GetMutex());
        // Erasing destroys the item, so the caller's pointer must not be used after this call.
        m_items.erase(item->GetServerHandle());
    }

    std::string GetGroupName() const override { return m_name; }
    // Returns null for an unknown handle; it takes no lock itself.
    DataAccess::Group::CItem* FindItem(uint64_t handle) override
    {
        auto it = m_items.find(handle);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    // Appends in ascending handle order and does not clear items first.
    void GetItems(std::vector<DataAccess::Group::CItem*>& items) override
    {
        for (auto& entry : m_items)
            items.push_back(entry.second.get());
    }
    uint32_t GetSyncTimeout() const override { return syncTimeout; }
    int32_t GetEventMode() const override { return eventMode; }
    // Only counts calls; the argument is ignored.
    void SignalEventThread(uint32_t) override { ++signalled; }

    // True only when the request was in outstanding, and then it is removed; the manager never
    // owned it.
    bool TakeOutstandingRequest(Request* request) override
    {
        std::lock_guard<std::mutex> g(m_lists);
        return eraseFrom(outstanding, request);
    }
    // Takes ownership: the request is freed when completed is cleared or the manager is destroyed.
    void QueueCompletedRequest(Request* request) override
    {
        std::lock_guard<std::mutex> g(m_lists);
        completed.emplace_back(request);
    }
    // Deletes the request only when it was found in cancelled; on false it is neither removed nor
    // freed.
    bool DeleteCancelledRequest(Request* request) override
    {
        std::lock_guard<std::mutex> g(m_lists);
        if (!eraseFrom(cancelled, request))
            return false;
        delete request;
        return true;
    }
    // Each callback appends a text such as "read 2" for a kind of 2, so a test can compare the
    // whole sequence.
    void ReadCompleted(AsyncReadRequest*, int16_t kind) override { reports.push_back("read " + std::to_string(kind)); }
    void ReadFailed(AsyncReadRequest*, int16_t kind) override { reports.push_back("read failed " + std::to_string(kind)); }
    void WriteCompleted(AsyncWriteRequest*) override { reports.push_back("write"); }
    void WriteFailed(AsyncWriteRequest*) override { reports.push_back("write failed"); }

    uint32_t syncTimeout = 60;
    int32_t eventMode = 0;
    int signalled = 0;
    std::vector<Request*> outstanding;                 // not owned
    std::vector<Request*> cancelled;                   // not owned
    std::vector<std::unique_ptr<Request>> completed;   // queued for the completion thread
    std::vector<std::string> reports;

private:
    // Removes only the first match of the pointer.
    static bool eraseFrom(std::vector<Request*>& list, Request* request)
    {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == request) {
                list.erase(it);
                return true;
            }
        }
        return false;
    }

    std::string m_name;
    std::map<uint64_t, std::unique_ptr<DataAccess::Group::CItem>> m_items;
    std::mutex m_lists;
};

inline ServerItemIdentification ByPath(const std::string& path)
{
    // Only type and pathName are set; the rest of the identification keeps its default value.
    ServerItemIdentification id;
    id.type = 1;
    id.pathName = path;
    return id;
}

inline ServerItemIdentification ByID(uint32_t resource, uint32_t property, const std::string& path = "")
{
    ServerItemIdentification id;
    id.type = 0;
    // Only the low fragments of the resource and property ids are set; the path is optional and
    // empty by default.
    id.item.resource.fragment.low = resource;
    id.item.property.fragment.low = property;
    id.pathName = path;
    return id;
}

// Servers are reference counted: the last Release deletes them.
struct ServerReleaser {
    // Used as a unique_ptr deleter, so dropping a ServerPtr gives up one reference instead of
    // calling delete.
    void operator()(ServerImpl* server) const { server->Release(); }
};
// Defaults to FakeServer; any ServerImpl subclass can be named.
template <class S = FakeServer>
using ServerPtr = std::unique_ptr<S, ServerReleaser>;

}  // namespace hsdatest
