/*
 * Wraps one aggregated session's group home and its groups for a single client user. The home
 * wrapper builds each group-manager wrapper through the real session's group home and keeps it in
 * a child list. In its destructor it destroys every group still listed. A group's destroy removes
 * the group from that list through a weak pointer back to the home. Group-manager wrappers pass
 * each call straight to the real group, cast the real group to its asynchronous, synchronous or
 * connection-point interface per call, and set the thread's client user only around
 * create_entries; every public-group operation throws.
 */
#include "Aggregators/HSDA/AggregatedHSDAGroupWrappers.h"

#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

namespace {
const char thisFileName[] = "AggregatedHSDAGroupWrappers";
// Shared text of the exception thrown by every public-group call in both wrappers.
const char kNoPublicGroups[] = "Public groups are not supported.";

// Returns the group home of the session, throwing when the session is null or has none, so callers
// can rely on a non-null home afterwards.
DAIS::DataAccess::Group::Home* RealHomeOf(const std::shared_ptr<DAIS::DataAccess::Session>& session)
{
    DAIS::DataAccess::Group::Home* home = session ? session->group_home() : nullptr;
    if (home == nullptr)
        throw std::runtime_error("The aggregated session has no group home");
    return home;
}
} // namespace

// --- group-home wrapper

AggregatedHSDAGroupHomeWrapper::AggregatedHSDAGroupHomeWrapper(const std::string& clientUser,
                                                               std::shared_ptr<DAIS::DataAccess::Session> realSession)
    : m_clientUser(clientUser), m_realSession(std::move(realSession)), m_realHome(RealHomeOf(m_realSession))
{
    // m_realHome is filled by RealHomeOf in the initializer list, so a session without a group
    // home fails construction before this body runs.
    SevMethodTrace trace("AggregatedHSDAGroupHomeWrapper::AggregatedHSDAGroupHomeWrapper", thisFileName);
}

AggregatedHSDAGroupHomeWrapper::~AggregatedHSDAGroupHomeWrapper()
{
    SevMethodTrace trace("AggregatedHSDAGroupHomeWrapper::~AggregatedHSDAGroupHomeWrapper", thisFileName);
    // Each group still listed is destroyed here. Its destroy calls m_owner.lock(), which yields
    // null because this home's shared count is already zero, so OnGroupDestroyed is not re-entered
    // while EndAll walks the list.
    m_groups.EndAll([](AggregatedHSDAGroupManagerWrapper& group) {
        // A failure is logged and swallowed inside the lambda, so the destructor does not throw
        // and EndAll sees no exception from any group.
        try {
            group.destroy();
        } catch (const std::exception& e) {
            HSDAAG_ERR_LOG("AggregatedHSDAGroupHomeWrapper: destroying a group failed: %s", e.what());
        }
    });
}

// Refused like every public-group call; the name is ignored.
std::shared_ptr<DAIS::DataAccess::Group::Manager> AggregatedHSDAGroupHomeWrapper::get_public_group(
    const std::string&)
{
    throw std::runtime_error(kNoPublicGroups);
}

std::shared_ptr<std::vector<std::string>> AggregatedHSDAGroupHomeWrapper::get_public_group_names()
{
    throw std::runtime_error(kNoPublicGroups);
}

void AggregatedHSDAGroupHomeWrapper::remove_public_group(const std::string&)
{
    throw std::runtime_error(kNoPublicGroups);
}

std::shared_ptr<DAIS::DataAccess::Group::Manager> AggregatedHSDAGroupHomeWrapper::clone_public_group(
    const std::string&, const std::string&)
{
    throw std::runtime_error(kNoPublicGroups);
}

std::shared_ptr<DAIS::DataAccess::Group::Manager> AggregatedHSDAGroupHomeWrapper::create_group(
    const DAIS::DataAccess::Group::State& requested, uint32_t& revisedUpdateRate)
{
    SevMethodTrace trace("AggregatedHSDAGroupHomeWrapper::create_group", thisFileName);
    // The new wrapper makes the real group in its constructor and writes the revised rate into
    // revisedUpdateRate. weak_from_this is empty unless this home is held by a shared_ptr, as the
    // session wrapper's make_shared does; with an empty owner the group never reports its destroy.
    auto group = std::make_shared<AggregatedHSDAGroupManagerWrapper>(m_clientUser, m_realSession, requested,
                                                                     revisedUpdateRate, weak_from_this());
    // Listed only after construction succeeded, so a throw from the real home leaves the list
    // unchanged.
    m_groups.Add(group);
    return group;
}

void AggregatedHSDAGroupHomeWrapper::OnGroupDestroyed(AggregatedHSDAGroupManagerWrapper* group)
{
    SevMethodTrace trace("AggregatedHSDAGroupHomeWrapper::OnGroupDestroyed", thisFileName);
    // Reached from a group's destroy with its raw pointer, so the group leaves the list before the
    // caller drops it.
    m_groups.Remove(group);
}

// --- group-manager wrapper

AggregatedHSDAGroupManagerWrapper::AggregatedHSDAGroupManagerWrapper(
    const std::string& clientUser, std::shared_ptr<DAIS::DataAccess::Session> realSession,
    const DAIS::DataAccess::Group::State& requested, uint32_t& revisedUpdateRate,
    std::weak_ptr<AggregatedHSDAGroupHomeWrapper> owner)
    : m_clientUser(clientUser), m_contextUser(clientUser), m_realSession(std::move(realSession)),
      m_owner(std::move(owner))
{
    SevMethodTrace trace("AggregatedHSDAGroupManagerWrapper::AggregatedHSDAGroupManagerWrapper", thisFileName);
    // The real group comes from the session's current group home, and that call fills
    // revisedUpdateRate.
    m_real = RealHomeOf(m_realSession)->create_group(requested, revisedUpdateRate);
    // A null group is rejected here, so every later m_real call can assume a group exists.
    if (!m_real)
        throw std::runtime_error("The aggregated session made no group");
}

AggregatedHSDAGroupManagerWrapper::~AggregatedHSDAGroupManagerWrapper()
{
    SevMethodTrace trace("AggregatedHSDAGroupManagerWrapper::~AggregatedHSDAGroupManagerWrapper", thisFileName);
    // m_destroyed lets destroy run only once, so a group already destroyed by its caller or by the
    // home's EndAll is not destroyed twice; errors are logged because a destructor must not throw.
    try {
        destroy();
    } catch (const std::exception& e) {
        HSDAAG_ERR_LOG("AggregatedHSDAGroupManagerWrapper: destroying the group failed: %s", e.what());
    }
}

std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> AggregatedHSDAGroupManagerWrapper::create_entries(
    const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries, std::vector<DAIS::ItemError>& errors)
{
    SevMethodTrace trace("AggregatedHSDAGroupManagerWrapper::create_entries", thisFileName);
    // The slot is emptied again when the call returns, so it never keeps a
    // pointer into a wrapper that may go.
    Aggregators::ScopedThreadUser user(m_context);
    return m_real->create_entries(entries, errors);
}

std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>
AggregatedHSDAGroupManagerWrapper::validate_entries(const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
                                                    std::vector<DAIS::ItemError>& errors)
{
    // Forwarded without the thread user that create_entries publishes; the calls down to set_state
    // pass arguments and results through unchanged.
    return m_real->validate_entries(entries, errors);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::remove_entries(
    const std::vector<uint64_t>& serverHandles)
{
    return m_real->remove_entries(serverHandles);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::set_active_state(
    const std::vector<uint64_t>& serverHandles)
{
    return m_real->set_active_state(serverHandles);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::set_inactive_state(
    const std::vector<uint64_t>& serverHandles)
{
    return m_real->set_inactive_state(serverHandles);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::set_client_handles(
    const std::vector<std::pair<uint64_t, uint64_t>>& handles)
{
    return m_real->set_client_handles(handles);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::set_datatypes(
    const std::vector<std::pair<uint64_t, int16_t>>& types)
{
    return m_real->set_datatypes(types);
}

std::shared_ptr<DAIS::DataAccess::GroupEntry::Iterator> AggregatedHSDAGroupManagerWrapper::new_iterator()
{
    return m_real->new_iterator();
}

DAIS::DataAccess::Group::State AggregatedHSDAGroupManagerWrapper::get_state()
{
    return m_real->get_state();
}

uint32_t AggregatedHSDAGroupManagerWrapper::set_state(const DAIS::DataAccess::Group::State& requested)
{
    return m_real->set_state(requested);
}

void AggregatedHSDAGroupManagerWrapper::set_public()
{
    throw std::runtime_error(kNoPublicGroups);
}

void AggregatedHSDAGroupManagerWrapper::remove_public()
{
    throw std::runtime_error(kNoPublicGroups);
}

void AggregatedHSDAGroupManagerWrapper::destroy()
{
    SevMethodTrace trace("AggregatedHSDAGroupManagerWrapper::destroy", thisFileName);
    // Begin succeeds only for the first caller; later calls, the destructor's included, return
    // without touching the real group again.
    if (!m_destroyed.Begin())
        return;
    // A throw here skips the owner notice below.
    m_real->destroy();
    // No lock of this wrapper is held here; the home wrapper locks its own list.
    if (std::shared_ptr<AggregatedHSDAGroupHomeWrapper> owner = m_owner.lock())
        owner->OnGroupDestroyed(this);
}

std::shared_ptr<DAIS::DataAccess::Group::Manager> AggregatedHSDAGroupManagerWrapper::clone(
    const std::string& newName)
{
    SevMethodTrace trace("AggregatedHSDAGroupManagerWrapper::clone", thisFileName);
    // Starts from the real group's current state, so the clone copies every setting but the name.
    DAIS::DataAccess::Group::State state = m_real->get_state();
    state.name = newName;
    // The clone's revised update rate is written here and not returned to the caller.
    uint32_t revised = 0;
    // The owner is passed on so the clone reports its destroy, but no Add happens, so the home's
    // list never holds it and the home's destructor does not end it.
    return std::make_shared<AggregatedHSDAGroupManagerWrapper>(m_clientUser, m_realSession, state, revised, m_owner);
}

DAIS::DataAccess::IO::AsyncIO& AggregatedHSDAGroupManagerWrapper::RealAsync()
{
    // m_real is typed as Group::Manager; dynamic_cast crosses to the I/O interface the real object
    // may also implement, and null means it does not.
    auto* io = dynamic_cast<DAIS::DataAccess::IO::AsyncIO*>(m_real.get());
    if (io == nullptr)
        throw std::runtime_error("The aggregated group offers no asynchronous I/O");
    return *io;
}

DAIS::DataAccess::IO::SyncIO& AggregatedHSDAGroupManagerWrapper::RealSync()
{
    auto* io = dynamic_cast<DAIS::DataAccess::IO::SyncIO*>(m_real.get());
    if (io == nullptr)
        throw std::runtime_error("The aggregated group offers no synchronous I/O");
    return *io;
}

DAIS::DataAccess::IO::ConnectionPoint& AggregatedHSDAGroupManagerWrapper::RealConnection()
{
    auto* point = dynamic_cast<DAIS::DataAccess::IO::ConnectionPoint*>(m_real.get());
    if (point == nullptr)
        throw std::runtime_error("The aggregated group offers no connection point");
    return *point;
}

// Every asynchronous call goes through RealAsync, so a real group without AsyncIO throws on each
// call rather than at creation.
uint64_t AggregatedHSDAGroupManagerWrapper::async_read(const std::vector<uint64_t>& serverHandles,
                                                       int32_t dataSource, uint64_t transactionId)
{
    return RealAsync().async_read(serverHandles, dataSource, transactionId);
}

uint64_t AggregatedHSDAGroupManagerWrapper::async_write(const std::vector<DAIS::DataAccess::IO::ItemUpdate>& updates,
                                                        uint64_t transactionId)
{
    return RealAsync().async_write(updates, transactionId);
}

uint64_t AggregatedHSDAGroupManagerWrapper::refresh(int32_t dataSource, uint64_t transactionId)
{
    return RealAsync().refresh(dataSource, transactionId);
}

void AggregatedHSDAGroupManagerWrapper::cancel(uint64_t cancelId)
{
    RealAsync().cancel(cancelId);
}

void AggregatedHSDAGroupManagerWrapper::enabled(bool on)
{
    RealAsync().enabled(on);
}

bool AggregatedHSDAGroupManagerWrapper::is_enabled()
{
    return RealAsync().is_enabled();
}

std::shared_ptr<std::vector<DAIS::DataAccess::IO::ItemState>> AggregatedHSDAGroupManagerWrapper::sync_read(
    int32_t dataSource, const std::vector<uint64_t>& serverHandles, std::vector<DAIS::ItemError>& errors)
{
    // Goes through RealSync, which throws when the real group has no SyncIO.
    return RealSync().sync_read(dataSource, serverHandles, errors);
}

std::shared_ptr<std::vector<DAIS::ItemError>> AggregatedHSDAGroupManagerWrapper::sync_write(
    const std::vector<DAIS::DataAccess::IO::ItemUpdate>& updates)
{
    return RealSync().sync_write(updates);
}

void AggregatedHSDAGroupManagerWrapper::cllbck(DAIS::DataAccess::IO::Callback* callback)
{
    // Goes through RealConnection, which throws when the real group has no ConnectionPoint.
    RealConnection().cllbck(callback);
}

DAIS::DataAccess::IO::Callback* AggregatedHSDAGroupManagerWrapper::get_callback()
{
    return RealConnection().get_callback();
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
