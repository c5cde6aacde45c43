/*
 * Implements one client user's server wrapper and session wrappers over a shared aggregated HSDA
 * server. Each create_data_access_session makes a session wrapper that the server wrapper lists,
 * and the server wrapper's destructor ends the sessions still listed. A session wrapper opens the
 * real session under a name derived from the client user, makes its group-home wrapper on first
 * use, and on destroy tells its server wrapper through a weak pointer. The status calls merge the
 * real status with the wrapper's own data, and simple IO is refused.
 */
#include "Aggregators/HSDA/AggregatedHSDAWrappers.h"

#include <stdexcept>

#include "Aggregators/HSDA/AggregatedHSDAGroupWrappers.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace HSDAClient {

namespace {
const char thisFileName[] = "AggregatedHSDAWrappers";
using TAVREL::SystemObjects::Lock;
} // namespace

// --- server wrapper

AggregatedHSDAServerWrapper::AggregatedHSDAServerWrapper(const std::string& clientUser, DAIS::Server* server)
    : RefCountedObject(true), m_clientUser(clientUser), m_server(server),
      m_startTime(DAIS::NowInWholeSeconds())
{
    // m_startTime is taken here and handed by status to UserServerStatus with the user's session
    // count.
    SevMethodTrace trace("AggregatedHSDAServerWrapper::AggregatedHSDAServerWrapper", thisFileName);
}

AggregatedHSDAServerWrapper::~AggregatedHSDAServerWrapper()
{
    // weak_from_this is already expired here, so each session's destroy skips OnSessionDestroyed
    // while EndAll walks the list.
    SevMethodTrace trace("AggregatedHSDAServerWrapper::~AggregatedHSDAServerWrapper", thisFileName);
    // Sessions no caller holds any more end here.
    m_sessions.EndAll();
}

DAIS::ServerStatus AggregatedHSDAServerWrapper::status()
{
    // The list's mutex is held across the real status call, so the reported count matches the list
    // at that moment.
    Lock lock(m_sessions.GetMutex());
    return Aggregators::UserServerStatus(m_server->status(), m_startTime, m_sessions.Size());
}

int16_t AggregatedHSDAServerWrapper::server_kind()
{
    return m_server->server_kind();
}

std::shared_ptr<DAIS::DataAccess::Session> AggregatedHSDAServerWrapper::create_data_access_session(
    const std::string& name)
{
    // An empty view makes the session wrapper use the one-argument real call.
    return CreateSession(name, std::string());
}

std::shared_ptr<DAIS::DataAccess::Session> AggregatedHSDAServerWrapper::create_data_access_session(
    const std::string& name, const std::string& view)
{
    return CreateSession(name, view);
}

std::shared_ptr<DAIS::DataAccess::Session> AggregatedHSDAServerWrapper::CreateSession(const std::string& name,
                                                                                      const std::string& view)
{
    SevMethodTrace trace("AggregatedHSDAServerWrapper::create_data_access_session", thisFileName);
    // weak_from_this is empty unless this wrapper is held by a shared_ptr; sessions with an empty
    // owner never report their destroy.
    auto session = std::make_shared<DataAccess::AggregatedHSDASessionWrapper>(m_clientUser, m_server, name, view,
                                                                              weak_from_this());
    // Added only after the real session opened, so a throw leaves the list unchanged.
    m_sessions.Add(session);
    return session;
}

std::shared_ptr<std::vector<std::string>> AggregatedHSDAServerWrapper::get_views()
{
    return m_server->get_views();
}

DAIS::Inspection* AggregatedHSDAServerWrapper::inspection()
{
    return m_server->inspection();
}

void AggregatedHSDAServerWrapper::OnSessionDestroyed(DataAccess::AggregatedHSDASessionWrapper* session)
{
    SevMethodTrace trace("AggregatedHSDAServerWrapper::OnSessionDestroyed", thisFileName);
    m_sessions.Remove(session);
}

namespace DataAccess {

// --- session wrapper

AggregatedHSDASessionWrapper::AggregatedHSDASessionWrapper(const std::string& clientUser, DAIS::Server* server,
                                                           const std::string& name, const std::string& view,
                                                           std::weak_ptr<AggregatedHSDAServerWrapper> owner)
    : m_clientUser(clientUser), m_owner(std::move(owner))
{
    SevMethodTrace trace("AggregatedHSDASessionWrapper::AggregatedHSDASessionWrapper", thisFileName);
    // Naming the real session from clientUser and name lets different users' sessions of the same
    // name coexist on the shared server.
    const std::string realName = Aggregators::UserSessionName(clientUser, name);
    m_real = view.empty() ? server->create_data_access_session(realName)
                          : server->create_data_access_session(realName, view);
    if (!m_real)
        throw std::runtime_error("The aggregated server made no session");
    // Status keeps the unprefixed name; status() later refreshes only the other fields.
    Lock lock(m_mutex);
    m_status.name = name;
}

AggregatedHSDASessionWrapper::~AggregatedHSDASessionWrapper()
{
    SevMethodTrace trace("AggregatedHSDASessionWrapper::~AggregatedHSDASessionWrapper", thisFileName);
    // The home is taken out under the lock but released outside it, so the groups' destroy calls
    // into the real session run without m_mutex held.
    std::shared_ptr<Group::AggregatedHSDAGroupHomeWrapper> home;
    {
        Lock lock(m_mutex);
        home.swap(m_groupHome);
    }
    // The groups end before their session, as a caller ends them.
    home.reset();
    // The session ends after its groups; if destroy already ran, m_destroyed makes this call
    // return at once.
    try {
        destroy();
    } catch (const std::exception& e) {
        HSDAAG_ERR_LOG("AggregatedHSDASessionWrapper: destroying the session failed: %s", e.what());
    }
}

DAIS::SessionStatus AggregatedHSDASessionWrapper::status()
{
    // The real status is read before locking, so m_mutex is never held across the real call, and
    // name stays the one set in the constructor.
    const DAIS::SessionStatus real = m_real->status();
    Lock lock(m_mutex);
    m_status.start_time = real.start_time;
    m_status.current_time = real.current_time;
    m_status.last_update_time = real.last_update_time;
    m_status.group_count = real.group_count;
    m_status.reserved = real.reserved;
    return m_status;
}

void AggregatedHSDASessionWrapper::set_shutdown_callback(DAIS::ShutdownCallback* callback)
{
    m_real->set_shutdown_callback(callback);
}

DAIS::ShutdownCallback* AggregatedHSDASessionWrapper::shutdown_callback()
{
    return m_real->shutdown_callback();
}

void AggregatedHSDASessionWrapper::destroy()
{
    SevMethodTrace trace("AggregatedHSDASessionWrapper::destroy", thisFileName);
    // Only the first call goes on; later ones, the destructor's included, return here.
    if (!m_destroyed.Begin())
        return;
    m_real->destroy();
    // No lock of this wrapper is held here; the owner locks its own list.
    if (std::shared_ptr<AggregatedHSDAServerWrapper> owner = m_owner.lock())
        owner->OnSessionDestroyed(this);
}

DAIS::DataAccess::Group::Home* AggregatedHSDASessionWrapper::group_home()
{
    SevMethodTrace trace("AggregatedHSDASessionWrapper::group_home", thisFileName);
    // Made once under the lock, so concurrent first calls share one home; the raw pointer stays
    // valid while this session wrapper holds m_groupHome, and a real session without a group home
    // makes this call throw.
    Lock lock(m_mutex);
    if (!m_groupHome)
        m_groupHome = std::make_shared<Group::AggregatedHSDAGroupHomeWrapper>(m_clientUser, m_real);
    return m_groupHome.get();
}

void* AggregatedHSDASessionWrapper::simple_io_home()
{
    // Thrown on every call; nothing is forwarded.
    throw std::runtime_error("Simple IO is not supported.");
}

DAIS::DataAccess::Node::Home* AggregatedHSDASessionWrapper::node_home()
{
    // This and the remaining homes are the real session's own, returned without wrapping.
    return m_real->node_home();
}

DAIS::DataAccess::Item::Home* AggregatedHSDASessionWrapper::item_home()
{
    return m_real->item_home();
}

DAIS::Type::Home* AggregatedHSDASessionWrapper::type_home()
{
    return m_real->type_home();
}

DAIS::Property::Home* AggregatedHSDASessionWrapper::property_home()
{
    return m_real->property_home();
}

} // namespace DataAccess
} // namespace HSDAClient
