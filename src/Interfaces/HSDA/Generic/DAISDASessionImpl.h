// The generic data-access session of every real-time server: makes each of its
// homes once, on first request, through factories a concrete session supplies;
// keeps the session status; tells the server when its groups come and go; and
// announces its own end to the server.
#pragma once

#include <memory>
#include <string>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "platform/thread_annotations.h"
#include "zebutil/Events.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {
namespace DataAccess {

using GroupCreatedSink = TAVREL::EventServices::EventSink<Group::GroupCreated, TAVREL::SystemObjects::Mutex>;
using GroupDestroyedSink = TAVREL::EventServices::EventSink<Group::GroupDestroyed, TAVREL::SystemObjects::Mutex>;
using GroupUpdatedSink = TAVREL::EventServices::EventSink<Group::GroupUpdated, TAVREL::SystemObjects::Mutex>;
using GroupCreatedSource = TAVREL::EventServices::EventSource<Group::GroupCreated, TAVREL::SystemObjects::Mutex>;
using GroupDestroyedSource = TAVREL::EventServices::EventSource<Group::GroupDestroyed, TAVREL::SystemObjects::Mutex>;
using GroupUpdatedSource = TAVREL::EventServices::EventSource<Group::GroupUpdated, TAVREL::SystemObjects::Mutex>;

class SessionImpl : public Session,
                    public SessionDestroyedSource,
                    public GroupCreatedSink,
                    public GroupDestroyedSink,
                    public GroupUpdatedSink {
public:
    SessionImpl(const std::string& name, ServerImpl* server);
    SessionImpl(const std::string& name, const std::string& viewName, ServerImpl* server);
    ~SessionImpl() override;

    // --- Session
    SessionStatus status() override;
    void set_shutdown_callback(ShutdownCallback* callback) override;
    ShutdownCallback* shutdown_callback() override;
    void destroy() override;
    Group::Home* group_home() override;
    void* simple_io_home() override { return nullptr; }
    Node::Home* node_home() override;
    Item::Home* item_home() override;
    Type::Home* type_home() override;
    Property::Home* property_home() override;

    // --- factories of a concrete session; the session owns what they return.
    // A group home must also be the source of the three group events.
    virtual std::unique_ptr<Group::Home> MakeGroupHome(ServerImpl* server) = 0;
    virtual std::unique_ptr<Node::Home> MakeNodeHome(ServerImpl* server) = 0;
    virtual std::unique_ptr<Item::Home> MakeItemHome(ServerImpl* server) = 0;
    virtual std::unique_ptr<Type::Home> MakeTypeHome(ServerImpl* server) = 0;
    virtual std::unique_ptr<Property::Home> MakePropertyHome(ServerImpl* server) = 0;

    // --- group events of the group home
    void HandleEvent(Group::GroupCreated& event) override;
    void HandleEvent(Group::GroupDestroyed& event) override;
    void HandleEvent(Group::GroupUpdated& event) override;

    ServerImpl* GetServer() const { return m_server; }
    const std::string& GetViewName() const { return m_viewName; }

private:
    // Returns the home in slot, made by make under the session mutex on first use.
    template <class H, class F>
    // slot names the member that owns the home (guarded by m_mutex).
    H* LazyHome(std::unique_ptr<H> SessionImpl::*slot, std::atomic<H*>& published, F make) EXCLUDES(m_mutex);
    void WithdrawGroupSinks();

    ServerImpl* m_server; // not owned
    const std::string m_viewName;
    mutable TAVREL::SystemObjects::Mutex m_mutex;
    SessionStatus m_status GUARDED_BY(m_mutex);
    ShutdownCallback* m_shutdownCallback GUARDED_BY(m_mutex) = nullptr;
    std::atomic<bool> m_destroyed{false};
    // Owned homes; the atomic copies let a getter return a made home without the mutex.
    std::unique_ptr<Group::Home> m_groupHome GUARDED_BY(m_mutex);
    std::unique_ptr<Node::Home> m_nodeHome GUARDED_BY(m_mutex);
    std::unique_ptr<Item::Home> m_itemHome GUARDED_BY(m_mutex);
    std::unique_ptr<Type::Home> m_typeHome GUARDED_BY(m_mutex);
    std::unique_ptr<Property::Home> m_propertyHome GUARDED_BY(m_mutex);
    std::atomic<Group::Home*> m_groupHomePtr{nullptr};
    std::atomic<Node::Home*> m_nodeHomePtr{nullptr};
    std::atomic<Item::Home*> m_itemHomePtr{nullptr};
    std::atomic<Type::Home*> m_typeHomePtr{nullptr};
    std::atomic<Property::Home*> m_propertyHomePtr{nullptr};
};

}  // namespace DataAccess
}  // namespace DAIS
