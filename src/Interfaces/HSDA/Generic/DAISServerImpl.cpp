// Generic real-time data server.
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"

#include "Interfaces/HSDA/Generic/DAISInspection.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "runtime/sev.h"
#include "runtime/time_str.h"

namespace DAIS {

using TAVREL::SystemObjects::Lock;

namespace {

const char* const thisFileName = "DAISServerImpl.cpp";

// Entry and exit trace points of a method, written while tracing is on.
class Trace {
public:
    explicit Trace(const char* name) : m_name(name)
    {
        if (sev_trace_enabled())
            sev_trace(static_cast<int32_t>(0x80000002u), 0, m_name, thisFileName, __LINE__);
    }
    // Runs on every way out of the scope, an exception included, so each traced entry gets its
    // exit.
    ~Trace()
    {
        if (sev_trace_enabled())
            sev_trace(0x40000003, 0, m_name, thisFileName, __LINE__);
    }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

private:
    const char* m_name;
};

// A ResourceID counts as absent when its CResourceID form is null, and such ids are not indexed.
bool IsNullID(const ResourceID& id) { return GDA::DAFIdentifiers::CResourceID(id).IsNull(); }

}  // namespace

// Only the start time is set here, in whole seconds; status() later stamps the current time with
// microseconds.
ServerImpl::ServerImpl(int16_t serverKind) : RefCountedObject(true), m_kind(serverKind), m_mutex(true)
{
    Lock lock(m_mutex);
    m_status.start_time.time = get_utc_time_now(nullptr);
    m_status.start_time.microseconds = 0;
}

ServerImpl::~ServerImpl()
{
    Trace trace("ServerImpl::~ServerImpl");
    // Teardown runs in three steps. Under the mutex, the inspection is taken out and the advised
    // sessions are collected. Outside it, the inspection is destroyed and the sessions are
    // unadvised. Then the maps are cleared under the mutex again.
    std::unique_ptr<InspectionImpl> inspection;
    std::vector<std::pair<SessionDestroyedSource*, std::string>> sources;
    {
        Lock lock(m_mutex);
        inspection = std::move(m_inspection);
        for (auto& entry : m_sessions) {
            if (entry.second.source != nullptr)
                sources.emplace_back(entry.second.source, entry.first);
        }
    }
    inspection.reset();
    // Unadvised outside the mutex: an unadvise waits for a delivery in progress,
    // whose handler takes the mutex.
    for (auto& source : sources)
        source.first->Unadvise(this);
    Lock lock(m_mutex);
    m_sessions.clear();
    // Registered managers belong to the holders of their shared pointers.
    m_managers.clear();
    m_tagsByID.clear();
    m_tagsByPath.clear();
    m_tags.clear();
}

// AddTag calls this under the mutex and takes ownership of the result.
CTag* ServerImpl::CreateTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights)
{
    return new CTag(this, id, canonicalType, accessRights);
}

// The server owns every tag in m_tags, and the two indexes are filled only for a non-null resource
// or a non-empty path. emplace keeps an existing entry, so with a duplicate key the earlier tag
// stays the one found.
CTag* ServerImpl::AddTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights)
{
    Lock lock(m_mutex);
    std::unique_ptr<CTag> owned(CreateTag(id, canonicalType, accessRights));
    CTag* tag = owned.get();
    m_tags.push_back(std::move(owned));
    if (!IsNullID(id.item.resource))
        m_tagsByID.emplace(id.item, tag);
    // The key views the tag's own path string, so the index entry must not outlive the tag.
    const std::string& path = tag->GetIdentification().pathName;
    if (!path.empty())
        m_tagsByPath.emplace(std::string_view(path), tag);
    return tag;
}

// GetStatus runs first, outside the mutex. The clock is read before the lock too, and only
// current_time is written under it before a copy is returned.
ServerStatus ServerImpl::status()
{
    GetStatus();
    int32_t micro = 0;
    int64_t now = get_utc_time_now(&micro);
    Lock lock(m_mutex);
    m_status.current_time.time = now;
    m_status.current_time.microseconds = micro;
    return m_status;
}

// Copies only state, version numbers and vendor text. Start time, current time and session count
// stay the server's own.
void ServerImpl::SetStatus(const ServerStatus& status)
{
    Lock lock(m_mutex);
    m_status.server_state = status.server_state;
    m_status.major_version = status.major_version;
    m_status.minor_version = status.minor_version;
    m_status.build_number = status.build_number;
    m_status.vendor_info = status.vendor_info;
}

// The callback runs under the server mutex and may change any status field.
void ServerImpl::UpdateStatus(const std::function<void(ServerStatus&)>& update)
{
    Lock lock(m_mutex);
    update(m_status);
}

// An entry with a null session marks the name as taken while the session object is built, so a
// second create with the same name throws DuplicateName.
void ServerImpl::ReserveName(const std::string& name)
{
    Lock lock(m_mutex);
    if (!m_sessions.emplace(name, SessionEntry()).second)
        throw DuplicateName("A Data Access session with this name already exists");
}

void ServerImpl::DropReservation(const std::string& name)
{
    Lock lock(m_mutex);
    auto it = m_sessions.find(name);
    // Only a bare reservation is dropped; a name already bound to a session stays.
    if (it != m_sessions.end() && it->second.session == nullptr)
        m_sessions.erase(it);
}

std::shared_ptr<DataAccess::Session> ServerImpl::RegisterSession(const std::string& name,
                                                                 std::shared_ptr<DataAccess::Session> session)
{
    // A factory that returned null frees the name and hands the null on.
    if (!session) {
        DropReservation(name);
        return session;
    }
    // Sessions that can report their destruction are advised before the lock is taken, and
    // HandleEvent later removes their entry.
    auto* source = dynamic_cast<SessionDestroyedSource*>(session.get());
    if (source != nullptr)
        source->Advise(this);
    Lock lock(m_mutex);
    ++m_status.session_count;
    // operator[] finds the reservation made by ReserveName and fills it in.
    SessionEntry& entry = m_sessions[name];
    entry.session = session.get();
    entry.source = source;
    return session;
}

std::shared_ptr<DataAccess::Session> ServerImpl::create_data_access_session(const std::string& name)
{
    // Bit 0 of the server kind enables data access sessions; without it, null is returned before
    // any name is reserved.
    if ((m_kind & 1) == 0)
        return nullptr;
    ReserveName(name);
    std::shared_ptr<DataAccess::Session> session;
    // Without this, a throwing factory would leave the name reserved for good.
    try {
        session = CreateSessionObject(name);
    } catch (...) {
        DropReservation(name);
        throw;
    }
    return RegisterSession(name, std::move(session));
}

std::shared_ptr<DataAccess::Session> ServerImpl::create_data_access_session(const std::string& name,
                                                                            const std::string& view)
{
    if ((m_kind & 1) == 0)
        return nullptr;
    ReserveName(name);
    std::shared_ptr<DataAccess::Session> session;
    try {
        session = CreateSessionObject(name, view);
    } catch (...) {
        DropReservation(name);
        throw;
    }
    return RegisterSession(name, std::move(session));
}

void ServerImpl::HandleEvent(DataAccess::SessionDestroyed& event)
{
    Lock lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        // Reservations (null session) never match, and the count is lowered without going below
        // zero.
        if (it->second.session != nullptr && it->second.session == event.session) {
            m_sessions.erase(it);
            if (m_status.session_count > 0)
                --m_status.session_count;
            return;
        }
    }
}

std::shared_ptr<std::vector<std::string>> ServerImpl::get_views()
{
    auto views = std::make_shared<std::vector<std::string>>();
    GetViews(*views);
    return views;
}

// Created on first request and kept until the server is destroyed; the server keeps ownership of
// the returned pointer.
Inspection* ServerImpl::inspection()
{
    Lock lock(m_mutex);
    if (!m_inspection)
        m_inspection = std::make_unique<InspectionImpl>(this);
    return m_inspection.get();
}

bool ServerImpl::IsInspected(const CTag* tag)
{
    Lock lock(m_mutex);
    return m_inspection && m_inspection->IsLogged(tag);
}

CTag* ServerImpl::FindTag(const ServerItemIdentification& id)
{
    return id.type == 0 ? FindTagByResourceID(id.item) : FindTagByPath(id.pathName);
}

CTag* ServerImpl::FindTagByResourceID(const ItemID& id)
{
    Lock lock(m_mutex);
    auto it = m_tagsByID.find(id);
    return it == m_tagsByID.end() ? nullptr : it->second;
}

CTag* ServerImpl::FindTagByPath(const std::string& path)
{
    Lock lock(m_mutex);
    auto it = m_tagsByPath.find(std::string_view(path));
    return it == m_tagsByPath.end() ? nullptr : it->second;
}

void ServerImpl::RemoveTag(const ServerItemIdentification& id)
{
    Lock lock(m_mutex);
    // FindTag takes the same mutex again here. The tag is only unindexed: it stays in m_tags,
    // owned by the server, so items pointing at it keep a valid tag.
    CTag* tag = FindTag(id);
    if (tag == nullptr)
        return;
    // Only entries that name this tag: a key may name another tag of the same key.
    const ServerItemIdentification& own = tag->GetIdentification();
    if (!IsNullID(own.item.resource)) {
        auto it = m_tagsByID.find(own.item);
        if (it != m_tagsByID.end() && it->second == tag)
            m_tagsByID.erase(it);
    }
    if (!own.pathName.empty()) {
        auto it = m_tagsByPath.find(std::string_view(own.pathName));
        if (it != m_tagsByPath.end() && it->second == tag)
            m_tagsByPath.erase(it);
    }
}

bool ServerImpl::HasTag(const CTag* tag)
{
    // True only while the tag is still the one its own identification finds, so a removed or
    // shadowed tag gives false.
    return tag != nullptr && FindTag(tag->GetIdentification()) == tag;
}

void ServerImpl::AddManager(DataAccess::Group::ManagerCore* manager)
{
    Trace trace("ServerImpl::AddManager");
    Lock lock(m_mutex);
    // The set records live managers, and FindManager checks against it before a manager pointer is
    // used.
    m_managers.insert(manager);
}

void ServerImpl::RemoveManager(DataAccess::Group::ManagerCore* manager)
{
    Trace trace("ServerImpl::RemoveManager");
    Lock lock(m_mutex);
    m_managers.erase(manager);
}

DataAccess::Group::ManagerCore* ServerImpl::FindManager(DataAccess::Group::ManagerCore* manager)
{
    Lock lock(m_mutex);
    // Returns the pointer itself when registered, so callers test and use it in one step.
    return m_managers.count(manager) != 0 ? manager : nullptr;
}

void ServerImpl::OnDataChange(std::vector<TagState>& states)
{
    Trace trace("ServerImpl::OnDataChange");
    // The touched managers are gathered under the lock and signalled after it is released.
    std::set<DataAccess::Group::ManagerCore*> touched;
    {
        // Held for the walk: tags and items change only under the server mutex.
        Lock lock(m_mutex);
        for (TagState& state : states) {
            CTag* tag = state.GetTag();
            if (tag == nullptr)
                continue;
            // SetState of an active item writes the tag, not its item list.
            for (DataAccess::Group::CItem* item : tag->GetItems()) {
                // Items of managers no longer registered are skipped.
                DataAccess::Group::ManagerCore* manager = FindManager(item->GetManager());
                if (manager == nullptr)
                    continue;
                touched.insert(manager);
                item->SetState(state);
            }
        }
    }
    for (DataAccess::Group::ManagerCore* manager : touched) {
        // Re-checked after the lock was released, since a manager may have been removed meanwhile;
        // only event mode 2 wakes the event thread.
        if (FindManager(manager) != nullptr && manager->GetEventMode() == 2)
            manager->SignalEventThread(10000);
    }
}

void ServerImpl::NotifySessions(const std::string& reason)
{
    Lock lock(m_mutex);
    for (auto& entry : m_sessions) {
        if (entry.second.session == nullptr)
            continue;
        ShutdownCallback* callback = entry.second.session->shutdown_callback();
        // Each session's shutdown callback is called under the server mutex.
        if (callback != nullptr)
            callback->shutdown(reason);
    }
}

}  // namespace DAIS
