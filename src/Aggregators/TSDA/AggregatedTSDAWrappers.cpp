/*
 * Gives one client user a wrapped view of the shared aggregated server and of the historical
 * sessions opened through it. The server wrapper forwards most calls to the shared server and
 * refuses data access sessions. Each historical session it makes is a session wrapper that opens
 * the real session on the shared server under the name UserSessionName builds, and is kept in the
 * server wrapper's child list. A session wrapper forwards to its real session and, on its single
 * destroy, ends that session and then asks its owner, reached through a weak pointer, to drop it
 * from the list. Item registration runs with the client user published on the calling thread.
 */
#include "Aggregators/TSDA/AggregatedTSDAWrappers.h"

#include <stdexcept>

#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace TSDAClient {

namespace {
const char thisFileName[] = "AggregatedTSDAWrappers";
const char kNoDataAccess[] = "Data Access sessions are not supported.";
using TAVREL::SystemObjects::Lock;
} // namespace

// --- server wrapper

AggregatedTSDAServerWrapper::AggregatedTSDAServerWrapper(const std::string& clientUser,
                                                         HDA::AggregatedServerImpl* server)
    : RefCountedObject(true), m_clientUser(clientUser), m_server(server),
      m_startTime(DAIS::NowInWholeSeconds())
{
    SevMethodTrace trace("AggregatedTSDAServerWrapper::AggregatedTSDAServerWrapper", thisFileName);
}

AggregatedTSDAServerWrapper::~AggregatedTSDAServerWrapper()
{
    SevMethodTrace trace("AggregatedTSDAServerWrapper::~AggregatedTSDAServerWrapper", thisFileName);
    // Sessions no caller holds any more end here.
    m_sessions.EndAll();
}

// The session count is read under the list's own mutex, so it counts only this user's sessions;
// the shared server's status supplies the remaining fields through UserServerStatus, together with
// this wrapper's start time.
DAIS::ServerStatus AggregatedTSDAServerWrapper::status()
{
    Lock lock(m_sessions.GetMutex());
    return Aggregators::UserServerStatus(m_server->status(), m_startTime, m_sessions.Size());
}

int16_t AggregatedTSDAServerWrapper::server_kind()
{
    return m_server->server_kind();
}

std::shared_ptr<DAIS::DataAccess::Session> AggregatedTSDAServerWrapper::create_data_access_session(
    const std::string&)
{
    // Both data access forms throw before the shared server is touched, so only historical
    // sessions can be opened through this wrapper.
    throw std::runtime_error(kNoDataAccess);
}

std::shared_ptr<DAIS::DataAccess::Session> AggregatedTSDAServerWrapper::create_data_access_session(
    const std::string&, const std::string&)
{
    throw std::runtime_error(kNoDataAccess);
}

std::shared_ptr<std::vector<std::string>> AggregatedTSDAServerWrapper::get_views()
{
    return m_server->get_views();
}

DAIS::Inspection* AggregatedTSDAServerWrapper::inspection()
{
    return m_server->inspection();
}

std::shared_ptr<DAIS::HDA::Session> AggregatedTSDAServerWrapper::create_historical_data_access_session(
    const std::string& name)
{
    // The empty view makes the session wrapper's constructor use the server's form without a view;
    // passing an empty view to the two-argument overload has the same effect.
    return CreateSession(name, std::string());
}

std::shared_ptr<DAIS::HDA::Session> AggregatedTSDAServerWrapper::create_historical_data_access_session(
    const std::string& name, const std::string& view)
{
    return CreateSession(name, view);
}

std::shared_ptr<DAIS::HDA::Session> AggregatedTSDAServerWrapper::CreateSession(const std::string& name,
                                                                               const std::string& view)
{
    SevMethodTrace trace("AggregatedTSDAServerWrapper::create_historical_data_access_session", thisFileName);
    // weak_from_this is empty unless a shared pointer already owns this wrapper; with an empty
    // owner the session would never report its destroy.
    auto session = std::make_shared<HDA::AggregatedTSDASessionWrapper>(m_clientUser, m_server, name, view,
                                                                       weak_from_this());
    // The session is listed only after its constructor succeeded, so a name the shared server
    // refuses throws here and leaves the list unchanged.
    m_sessions.Add(session);
    return session;
}

int32_t AggregatedTSDAServerWrapper::max_returned_values()
{
    return m_server->max_returned_values();
}

void AggregatedTSDAServerWrapper::OnSessionDestroyed(HDA::AggregatedTSDASessionWrapper* session)
{
    SevMethodTrace trace("AggregatedTSDAServerWrapper::OnSessionDestroyed", thisFileName);
    m_sessions.Remove(session);
}

namespace HDA {

// --- session wrapper

AggregatedTSDASessionWrapper::AggregatedTSDASessionWrapper(const std::string& clientUser,
                                                           AggregatedServerImpl* server, const std::string& name,
                                                           const std::string& view,
                                                           std::weak_ptr<AggregatedTSDAServerWrapper> owner)
    : m_clientUser(clientUser), m_contextUser(clientUser), m_owner(std::move(owner))
{
    SevMethodTrace trace("AggregatedTSDASessionWrapper::AggregatedTSDASessionWrapper", thisFileName);
    // Prefixing with the client user keeps two users who pick the same session name apart on the
    // shared server, while m_status keeps the name the caller gave.
    const std::string realName = Aggregators::UserSessionName(clientUser, name);
    m_real = view.empty() ? server->create_historical_data_access_session(realName)
                          : server->create_historical_data_access_session(realName, view);
    // No wrapper is ever built with a null real session, which every forwarding method below
    // dereferences without a check.
    if (!m_real)
        throw std::runtime_error("The aggregated server made no session");
    Lock lock(m_mutex);
    m_status.name = name;
}

AggregatedTSDASessionWrapper::~AggregatedTSDASessionWrapper()
{
    SevMethodTrace trace("AggregatedTSDASessionWrapper::~AggregatedTSDASessionWrapper", thisFileName);
    try {
        destroy();
    } catch (const std::exception& e) {
        TSDAAG_ERR_LOG("AggregatedTSDASessionWrapper: destroying the session failed: %s", e.what());
    }
}

DAIS::SessionStatus AggregatedTSDASessionWrapper::status()
{
    // The real status is fetched before this wrapper's mutex is taken, so the real session is
    // never called under it; only the two times are copied, and the unprefixed name stays.
    const DAIS::SessionStatus real = m_real->status();
    Lock lock(m_mutex);
    m_status.start_time = real.start_time;
    m_status.current_time = real.current_time;
    return m_status;
}

void AggregatedTSDASessionWrapper::set_shutdown_callback(DAIS::ShutdownCallback* callback)
{
    m_real->set_shutdown_callback(callback);
}

DAIS::ShutdownCallback* AggregatedTSDASessionWrapper::shutdown_callback()
{
    return m_real->shutdown_callback();
}

void AggregatedTSDASessionWrapper::destroy()
{
    SevMethodTrace trace("AggregatedTSDASessionWrapper::destroy", thisFileName);
    // Only the first call goes on; an explicit destroy followed by the destructor's destroy ends
    // the real session once.
    if (!m_destroyed.Begin())
        return;
    m_real->destroy();
    // No lock of this wrapper is held here; the owner locks its own list.
    if (std::shared_ptr<AggregatedTSDAServerWrapper> owner = m_owner.lock())
        owner->OnSessionDestroyed(this);
}

int16_t AggregatedTSDASessionWrapper::session_kind()
{
    return m_real->session_kind();
}

DAIS::HDA::ValueIO::Home* AggregatedTSDASessionWrapper::item_value_home()
{
    return m_real->item_value_home();
}

void* AggregatedTSDASessionWrapper::modified_item_value_home()
{
    return m_real->modified_item_value_home();
}

DAIS::HDA::ItemAttributeIO::Home* AggregatedTSDASessionWrapper::item_attribute_home()
{
    return m_real->item_attribute_home();
}

void* AggregatedTSDASessionWrapper::annotation_home()
{
    return m_real->annotation_home();
}

std::shared_ptr<DAIS::HDA::Browse::Home> AggregatedTSDASessionWrapper::create_browser(const ::DateTime& time)
{
    return m_real->create_browser(time);
}

void AggregatedTSDASessionWrapper::set_callback(DAIS::HDA::Callback* callback)
{
    m_real->set_callback(callback);
}

DAIS::HDA::Callback* AggregatedTSDASessionWrapper::callback()
{
    return m_real->callback();
}

std::shared_ptr<DAIS::HDA::Descriptions> AggregatedTSDASessionWrapper::create(const DAIS::HDA::SetUps& setups,
                                                                              std::vector<DAIS::ItemError>& errors)
{
    SevMethodTrace trace("AggregatedTSDASessionWrapper::create", thisFileName);
    // The slot is emptied again when the call returns, so it never keeps a
    // pointer into a wrapper that may go.
    Aggregators::ScopedThreadUser user(m_context);
    return m_real->create(setups, errors);
}

void AggregatedTSDASessionWrapper::remove(const std::vector<int64_t>& serverHandles,
                                          std::vector<DAIS::ItemError>& errors)
{
    m_real->remove(serverHandles, errors);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedTSDASessionWrapper::validate(
    const std::vector<DAIS::HDA::ValidateEntry>& entries)
{
    return m_real->validate(entries);
}

void AggregatedTSDASessionWrapper::reserved(int64_t a, int64_t b)
{
    m_real->reserved(a, b);
}

} // namespace HDA
} // namespace TSDAClient
