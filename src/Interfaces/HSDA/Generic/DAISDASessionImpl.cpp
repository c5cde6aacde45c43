// Generic data-access session.
#include "Interfaces/HSDA/Generic/DAISDASessionImpl.h"

#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "runtime/sev.h"

namespace DAIS {
namespace DataAccess {

using TAVREL::SystemObjects::Lock;

namespace {

// The group manager behind the event's manager, when it is one of the engine's.
Group::ManagerCore* CoreOf(Group::Manager* manager) { return dynamic_cast<Group::ManagerCore*>(manager); }

}  // namespace

// Delegates with an empty view name.
SessionImpl::SessionImpl(const std::string& name, ServerImpl* server) : SessionImpl(name, std::string(), server) {}

SessionImpl::SessionImpl(const std::string& name, const std::string& viewName, ServerImpl* server)
    : m_server(server), m_viewName(viewName), m_mutex(true)
{
    // The status is built under the lock because m_status is guarded by m_mutex.
    Lock lock(m_mutex);
    m_status = NewSessionStatus(name);
}

SessionImpl::~SessionImpl()
{
    // Withdrawn first, so the group home, which is reset below, can no longer fire its group
    // events into a session being torn down.
    WithdrawGroupSinks();
    {
        Lock lock(m_mutex);
        // The published pointers are cleared before the owning pointers are reset, so a getter's
        // lock-free path cannot return a home that is being freed.
        m_groupHomePtr.store(nullptr);
        m_nodeHomePtr.store(nullptr);
        m_itemHomePtr.store(nullptr);
        m_typeHomePtr.store(nullptr);
        m_propertyHomePtr.store(nullptr);
        m_groupHome.reset();
        m_nodeHome.reset();
        m_itemHome.reset();
        m_typeHome.reset();
        m_propertyHome.reset();
        // Cleared so the destroy call below finds no callback and calls none.
        m_shutdownCallback = nullptr;
    }
    // Leaves the server's count and name map even without an explicit destroy.
    destroy();
}

void SessionImpl::WithdrawGroupSinks()
{
    Group::Home* home = m_groupHomePtr.load();
    if (home == nullptr)
        return;
    // Each event source is checked on its own, because a group home may implement only some of the
    // three.
    if (auto* source = dynamic_cast<GroupCreatedSource*>(home))
        source->Unadvise(this);
    if (auto* source = dynamic_cast<GroupDestroyedSource*>(home))
        source->Unadvise(this);
    if (auto* source = dynamic_cast<GroupUpdatedSource*>(home))
        source->Unadvise(this);
}

SessionStatus SessionImpl::status()
{
    Lock lock(m_mutex);
    // The time is stamped on every call, so the returned copy carries the moment of the query.
    m_status.current_time = NowInWholeSeconds();
    return m_status;
}

void SessionImpl::set_shutdown_callback(ShutdownCallback* callback)
{
    Lock lock(m_mutex);
    m_shutdownCallback = callback;
}

ShutdownCallback* SessionImpl::shutdown_callback()
{
    Lock lock(m_mutex);
    return m_shutdownCallback;
}

void SessionImpl::destroy()
{
    if (sev_trace_enabled())
        sev_trace(static_cast<int32_t>(0x80000002u), 0, "SessionImpl::destroy", "DAISDASessionImpl.cpp", __LINE__);
    // The exchange lets only the first call run the body; later calls, including the one from the
    // destructor, return at once.
    if (m_destroyed.exchange(true))
        return;
    // Read through the locking getter, so the callback itself runs without the session mutex held.
    ShutdownCallback* callback = shutdown_callback();
    if (callback != nullptr)
        callback->shutdown("Session destroyed via destroy() method");
    SessionDestroyed event{this};
    // SessionDestroyed is fired after the shutdown callback has run.
    Fire(event);
}

template <class H, class F>
H* SessionImpl::LazyHome(std::unique_ptr<H> SessionImpl::*slot, std::atomic<H*>& published, F make)
{
    // Fast path: a home that is already made is returned without taking the mutex.
    H* home = published.load();
    if (home != nullptr)
        return home;
    Lock lock(m_mutex);
    std::unique_ptr<H>& owned = this->*slot;
    // Checked again under the mutex: when two threads both saw null, only the first makes the home
    // and the second returns that same home.
    if (!owned) {
        owned = make();
        // Published only once fully made (for the group home, after it is advised), so a lock-free
        // reader never sees a half-built home.
        published.store(owned.get());
    }
    return owned.get();
}

Group::Home* SessionImpl::group_home()
{
    // The lambda runs while LazyHome holds m_mutex, which the analysis cannot follow into the
    // call.
    return LazyHome(&SessionImpl::m_groupHome, m_groupHomePtr, [this]() NO_THREAD_SAFETY_ANALYSIS {
        std::unique_ptr<Group::Home> home = MakeGroupHome(m_server);
        // Advised while the mutex is held, so no group of the home goes uncounted.
        if (auto* source = dynamic_cast<GroupCreatedSource*>(home.get()))
            source->Advise(this);
        if (auto* source = dynamic_cast<GroupDestroyedSource*>(home.get()))
            source->Advise(this);
        if (auto* source = dynamic_cast<GroupUpdatedSource*>(home.get()))
            source->Advise(this);
        return home;
    });
}

Node::Home* SessionImpl::node_home()
{
    return LazyHome(&SessionImpl::m_nodeHome, m_nodeHomePtr, [this] { return MakeNodeHome(m_server); });
}

Item::Home* SessionImpl::item_home()
{
    return LazyHome(&SessionImpl::m_itemHome, m_itemHomePtr, [this] { return MakeItemHome(m_server); });
}

Type::Home* SessionImpl::type_home()
{
    return LazyHome(&SessionImpl::m_typeHome, m_typeHomePtr, [this] { return MakeTypeHome(m_server); });
}

Property::Home* SessionImpl::property_home()
{
    return LazyHome(&SessionImpl::m_propertyHome, m_propertyHomePtr, [this] { return MakePropertyHome(m_server); });
}

void SessionImpl::HandleEvent(Group::GroupCreated& event)
{
    {
        Lock lock(m_mutex);
        // Paired with the decrement on GroupDestroyed, so the count is the number of groups the
        // home currently holds.
        ++m_status.group_count;
    }
    // Only managers of the engine's own core type are registered with the server; other managers
    // only change the count.
    if (Group::ManagerCore* core = CoreOf(event.manager))
        m_server->AddManager(core);
}

void SessionImpl::HandleEvent(Group::GroupDestroyed& event)
{
    {
        Lock lock(m_mutex);
        --m_status.group_count;
    }
    if (Group::ManagerCore* core = CoreOf(event.manager))
        m_server->RemoveManager(core);
}

void SessionImpl::HandleEvent(Group::GroupUpdated&)
{
    Lock lock(m_mutex);
    // Every update report of any group stamps the session's last update time, in whole seconds.
    m_status.last_update_time = NowInWholeSeconds();
}

}  // namespace DataAccess
}  // namespace DAIS
