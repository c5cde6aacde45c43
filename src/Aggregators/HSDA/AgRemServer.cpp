/*
 * Runs one remote server reached over one or more paths, each with its own connection object, and
 * keeps its groups, tokens and forwarded requests. Connection callbacks mark paths live or lost
 * and post commands to the server's worker thread. RunCommand then connects, disconnects, loads or
 * dumps groups, or fails over to another path. m_connMutex orders the current path and the stop
 * flag against connects and callbacks, and m_mutex guards the tables and the session. The
 * aggregated mutex is taken around each group's work, and a group's retired remote groups are
 * destroyed after that mutex is released. Group lists are copied with a reference held on each
 * group, and the copy is released afterwards.
 */
#include "Aggregators/HSDA/AgRemServer.h"

#include <algorithm>
#include <stdexcept>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServerThread.h"
#include "Aggregators/HSDA/AgRequest.h"
#include "Aggregators/HSDA/AgTrace.h"
#include "Aggregators/Mapped/UserPermission.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "MappingAPI/ModelElements.h"

namespace {
const char* const thisFileName = "AgRemServer.cpp";
const char* const kSessionName = "TAVREL HSDA Aggregator";
// Service category written into the service description before each connect.
constexpr int16_t kRemoteServiceCategory = 2;
// Transport used both for the path's service access point and for getting the connection object.
constexpr int16_t kTransport = 3;
// A connect wait is made of slices, so that a stop whose cancel came just
// before the wait began still ends it soon.
constexpr uint32_t kConnectSliceMs = 250;

// Shared by every remote server in the process; a connect waits up to this many milliseconds,
// 60000 by default.
std::atomic<uint32_t> g_connectWaitMs{60000};
} // namespace

namespace HSDAClient {

using DataAccess::Group::AgGroup;
using DataAccess::Group::AgRequest;
using DataAccess::Group::HSDAagItem;
using TAVREL::SystemObjects::Lock;

void SetRemoteConnectWait(uint32_t ms)
{
    g_connectWaitMs.store(ms);
}

uint32_t GetRemoteConnectWait()
{
    return g_connectWaitMs.load();
}

AgRemServer::AgRemServer(const MappingAPI::Instance& instance, const ZEB::ClientInfo& client,
                         const std::string& clientUser, TAVREL::SystemObjects::Mutex& aggregatedMutex)
    : m_name(instance.Name), m_pathText(instance.URI), m_client(client), m_clientUser(clientUser),
      m_aggregatedMutex(aggregatedMutex)
{
    // Both constructors end in Init, which starts the worker thread, so the tables must already be
    // set up when they reach it.
    Init(instance.ID);
}

AgRemServer::AgRemServer(const std::string& name, const std::string& idText, const std::string& pathText,
                         const ZEB::ClientInfo& client, const std::string& clientUser,
                         TAVREL::SystemObjects::Mutex& aggregatedMutex)
    : m_name(name), m_pathText(pathText), m_client(client), m_clientUser(clientUser),
      m_aggregatedMutex(aggregatedMutex)
{
    Init(idText);
}

void AgRemServer::Init(const std::string& idText)
{
    AgTrace trace("AgRemServer::AgRemServer", std::string(), thisFileName);
    m_service.category = kRemoteServiceCategory;
    m_service.id.FromString(idText);
    m_service.name = m_name;
    // One path per entry that SplitServerPaths returns; each path gets its connection object
    // later, in ConnectPath.
    for (const std::string& queue : Aggregators::SplitServerPaths(m_pathText)) {
        HSDAAG_FLOW_LOG("New RemoteServer: %s", queue.c_str());
        m_paths.push_back(std::make_unique<RemotePath>(queue));
    }
    m_thread = std::make_unique<AgRemServerThread>(*this);
    m_thread->SetName(m_name);
    // A thread that does not start makes construction throw.
    if (!m_thread->Start())
        throw std::runtime_error("Could not start the thread of remote server " + m_name);
}

AgRemServer::~AgRemServer()
{
    AgTrace trace("AgRemServer::~AgRemServer", std::string(), thisFileName);
    // Set before the thread is stopped, so that a connect wait in progress ends within one slice.
    CancelConnectWait();
    m_thread->Stop(); // the thread disconnects every path on its way out
    m_thread.reset();
    // A thread that ended on a wait failure did not disconnect.
    for (auto& path : m_paths) {
        DAIS::HSDAObject* object = path->object.exchange(nullptr);
        if (object != nullptr) {
            object->RemoveConnErrorHandler(this);
            object->RemoveConnRestoreHandler(this);
            DestroyHSDAObject(object);
        }
    }
    // Transactions are taken out under m_mutex and their references released after it, so a
    // release never runs with the table locked.
    std::map<uint64_t, Forward> transactions;
    {
        Lock lock(m_mutex);
        transactions.swap(m_transactions);
        m_groups.clear();
        m_tokens.Clear();
        m_session.reset();
    }
    for (auto& entry : transactions)
        entry.second.request->Release();
}

// ---- connection events

AgRemServer::RemotePath* AgRemServer::FindPath(const ZEB::ClientObject* from) const
{
    for (const auto& path : m_paths)
        if (from != nullptr && path->key.load() == from)
            return path.get();
    return nullptr;
}

void AgRemServer::HandleClientConnError(ZEB::ClientObject* from)
{
    AgTrace trace("AgRemServer::HandleClientConnError", std::string(), thisFileName);
    Lock lock(m_connMutex);
    RemotePath* path = FindPath(from);
    if (path == nullptr)
        return;
    HSDAAG_FLOW_LOG("ConnectError for Remote Server:  %s %s", m_name.c_str(), m_pathText.c_str());
    path->live.store(false);
    // Only a lost current path starts a failover; a backup path that fails is only marked not
    // live.
    if (path->object.load() == m_current.load() && !IsStopping()) {
        m_state.store(RemoteLost);
        PostCommand(CmdFailover);
    }
}

void AgRemServer::HandleClientConnRestore(ZEB::ClientObject* from)
{
    AgTrace trace("AgRemServer::HandleClientConnRestore", std::string(), thisFileName);
    Lock lock(m_connMutex);
    RemotePath* path = FindPath(from);
    if (path == nullptr)
        return;
    path->live.store(true);
    HSDAAG_FLOW_LOG("ConnectRestore for Remote Server:  %s %s", m_name.c_str(), m_pathText.c_str());
    // When no path is connected, the restored path becomes current and groups are loaded on it.
    // When another path is already connected, only the live flag changes.
    if (m_state.load() != RemoteConnected && !IsStopping()) {
        m_current.store(path->object.load());
        m_state.store(RemoteConnected);
        PostCommand(CmdLoadGroups);
    }
}

// ---- tables

void AgRemServer::AddGroup(AgGroup* group)
{
    Lock lock(m_mutex);
    // Adding a group twice keeps one entry.
    if (std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end())
        m_groups.push_back(group);
}

void AgRemServer::RemoveGroup(AgGroup* group)
{
    Lock lock(m_mutex);
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), group), m_groups.end());
}

bool AgRemServer::HasGroup(AgGroup* group)
{
    Lock lock(m_mutex);
    return std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end();
}

void AgRemServer::AddTransaction(AgRequest* request)
{
    Forward forward;
    forward.request = request;
    AddForward(std::move(forward));
}

void AgRemServer::AddForward(Forward forward)
{
    // The reference is taken before the insert. A forward already stored under the same
    // transaction id is replaced, and its reference is released after the lock.
    forward.request->AddRef();
    AgRequest* previous = nullptr;
    {
        Lock lock(m_mutex);
        Forward& slot = m_transactions[forward.request->GetTransactionId()];
        previous = slot.request;
        slot = std::move(forward);
    }
    if (previous != nullptr)
        previous->Release();
}

void AgRemServer::RemoveTransaction(uint64_t transactionId)
{
    Forward forward;
    // Releases the reference that AddForward took; an unknown id does nothing.
    if (TakeForward(transactionId, forward))
        forward.request->Release();
}

bool AgRemServer::TakeForward(uint64_t transactionId, Forward& forward)
{
    Lock lock(m_mutex);
    auto it = m_transactions.find(transactionId);
    if (it == m_transactions.end())
        return false;
    // Ownership of the table's reference passes to the caller, who must release it.
    forward = std::move(it->second);
    m_transactions.erase(it);
    return true;
}

AgRequest* AgRemServer::FindTransaction(uint64_t transactionId)
{
    Lock lock(m_mutex);
    auto it = m_transactions.find(transactionId);
    // No reference is added; the pointer is only looked up.
    return it == m_transactions.end() ? nullptr : it->second.request;
}

uint64_t AgRemServer::RegisterToken(HSDAagItem* item, AgGroup* group)
{
    Lock lock(m_mutex);
    return m_tokens.Add(item, group);
}

void AgRemServer::DropToken(uint64_t token)
{
    // Token 0 stands for no token, so there is nothing to drop.
    if (token == 0)
        return;
    Lock lock(m_mutex);
    m_tokens.Drop(token);
}

AgRemServer::TokenEntry AgRemServer::FindToken(uint64_t token)
{
    Lock lock(m_mutex);
    const TokenEntry* entry = m_tokens.Lookup(token);
    // An unknown token yields a default TokenEntry.
    return entry != nullptr ? *entry : TokenEntry{};
}

size_t AgRemServer::TokenCount()
{
    Lock lock(m_mutex);
    return m_tokens.Size();
}

std::vector<AgGroup*> AgRemServer::SnapshotGroups()
{
    Lock lock(m_mutex);
    // Each returned group holds a reference, so it stays alive while the caller works on it
    // without m_mutex; ReleaseAll gives the references back.
    for (AgGroup* group : m_groups)
        group->AddRef();
    return m_groups;
}

namespace {
void ReleaseAll(std::vector<AgGroup*>& groups)
{
    for (AgGroup* group : groups)
        group->Release();
    groups.clear();
}
} // namespace

void AgRemServer::PostCommand(int32_t code)
{
    // With no thread, the command is dropped.
    if (m_thread)
        m_thread->Post(code);
}

bool AgRemServer::OwnsItem(const HSDAagItem* item)
{
    std::vector<AgGroup*> groups = SnapshotGroups();
    bool owned = false;
    for (AgGroup* group : groups)
        owned = owned || group->HasItem(item);
    ReleaseAll(groups);
    return owned;
}

bool AgRemServer::IsConnected() const
{
    return m_state.load() == RemoteConnected;
}

bool AgRemServer::IsStopping() const
{
    // True after CancelConnectWait, or while the thread itself is stopping.
    return m_stopping.load() || (m_thread && m_thread->IsStopping());
}

std::shared_ptr<DAIS::DataAccess::Session> AgRemServer::GetSession()
{
    Lock lock(m_mutex);
    return m_session;
}

std::string AgRemServer::CurrentQueue() const
{
    DAIS::HSDAObject* current = m_current.load();
    for (const auto& path : m_paths)
        if (current != nullptr && path->object.load() == current)
            return path->queue;
    // An empty queue name means no path is current.
    return std::string();
}

void AgRemServer::LogServerLine() const
{
    HSDAAG_ERR_LOG("Remote Server:  %s %s", m_name.c_str(), m_pathText.c_str());
}

void AgRemServer::LogServerFlowLine() const
{
    HSDAAG_FLOW_LOG("Remote Server:  %s %s", m_name.c_str(), m_pathText.c_str());
}

// ---- work

void AgRemServer::CancelConnectWait()
{
    Lock lock(m_connMutex);
    // Under m_connMutex, so either ConnectPath sees the flag before it records its object, or the
    // object it recorded is here to be cancelled.
    m_stopping.store(true);
    if (m_connecting != nullptr)
        m_connecting->CancelWait();
}

void AgRemServer::ConnectPath(RemotePath& path)
{
    m_service.servicePath = ZEBCommManagement::SAP(kTransport, path.queue);
    DAIS::HSDAObject* object = GetHSDAObject(m_client, m_service, m_clientUser, kTransport);
    // Stored on the path before the stop check, so a later disconnect or the destructor can still
    // find and destroy the object.
    path.key.store(dynamic_cast<ZEB::ClientObject*>(object));
    path.object.store(object);
    {
        Lock lock(m_connMutex);
        // Checked and set under the same mutex as CancelConnectWait.
        if (m_stopping.load())
            return; // its handlers are not registered; the disconnect releases it
        m_connecting = object;
    }
    const uint32_t total = GetRemoteConnectWait();
    for (uint32_t waited = 0; waited < total && !IsStopping();) {
        // For example, a 600 ms total is waited as slices of 250, 250 and 100 ms, and a stop is
        // checked between slices.
        const uint32_t slice = std::min(kConnectSliceMs, total - waited);
        const int result = object->WaitForConnection(slice);
        if (result != -1)
            break; // connected, or cancelled; the result is not used otherwise
        waited += slice;
    }
    {
        Lock lock(m_connMutex);
        m_connecting = nullptr;
    }
    // Handlers are registered even when the wait ran out, so a connection that comes later is
    // still reported.
    object->SetConnErrorHandler(this);
    object->SetConnRestoreHandler(this); // reports a restore at once when connected
}

void AgRemServer::DoConnectAll()
{
    AgTrace trace("AgRemServer::DoConnectAll", std::string(), thisFileName);
    if (IsConnected())
        return;
    m_state.store(RemoteConnecting);
    for (auto& path : m_paths) {
        if (IsStopping())
            break;
        // A path that is live, or that already has a connection object, is not connected again.
        if (path->live.load() || path->object.load() != nullptr)
            continue;
        ConnectPath(*path);
    }
}

void AgRemServer::ClearSession()
{
    std::shared_ptr<DAIS::DataAccess::Session> session;
    {
        Lock lock(m_mutex);
        // The session is taken out under m_mutex and destroyed after it is released; the flag goes
        // false along with it.
        session.swap(m_session);
        m_sessionFlag.store(false);
    }
    if (session) {
        try {
            session->destroy();
        } catch (const std::exception& e) {
            HSDAAG_ERR_LOG("destroy of a remote session failed - %s", e.what());
        }
    }
}

void AgRemServer::DoDisconnectAll()
{
    AgTrace trace("AgRemServer::DoDisconnectAll", std::string(), thisFileName);
    m_state.store(RemoteDisconnecting);
    // Groups are dumped while the paths and the session still exist.
    DoDumpGroups();
    for (auto& path : m_paths) {
        DAIS::HSDAObject* object = path->object.load();
        // The current path's session is destroyed before that path's object.
        if (object != nullptr && object == m_current.load())
            ClearSession();
        path->live.store(false);
        if (object != nullptr) {
            object->RemoveConnErrorHandler(this);
            object->RemoveConnRestoreHandler(this);
            path->object.store(nullptr);
            DestroyHSDAObject(object);
        }
    }
    ClearSession();
    m_current.store(nullptr);
    m_state.store(RemoteDisconnected);
}

void AgRemServer::DoDumpGroups()
{
    AgTrace trace("AgRemServer::DoDumpGroups", std::string(), thisFileName);
    // With a working session, every created group is first made inactive, then retired and
    // destroyed on the remote side.
    if (IsConnected() && HasSession()) {
        std::vector<AgGroup*> groups = SnapshotGroups();
        for (AgGroup* group : groups) {
            Lock lock(m_aggregatedMutex);
            if (group->IsCreated())
                group->SetState(false);
        }
        for (AgGroup* group : groups) {
            {
                Lock lock(m_aggregatedMutex);
                if (group->IsCreated())
                    group->Drop(); // its entries go with the remote group
            }
            // Called outside the aggregated mutex.
            group->DestroyRetired();
        }
        ReleaseAll(groups);
    }
    // This pass runs whether or not the server is connected, so every group ends up not created
    // and holds no remote group.
    std::vector<AgGroup*> groups = SnapshotGroups();
    for (AgGroup* group : groups) {
        group->Drop();
        group->DestroyRetired();
    }
    ReleaseAll(groups);
}

void AgRemServer::DoFailover()
{
    AgTrace trace("AgRemServer::DoFailover", std::string(), thisFileName);
    // Failover needs a lost connection and at least two paths.
    if (IsConnected() || m_paths.size() < 2)
        return;
    std::vector<AgGroup*> groups = SnapshotGroups();
    for (AgGroup* group : groups) {
        {
            Lock lock(m_aggregatedMutex);
            // The aggregated side gets a reset value for each item before its remote group goes
            // away.
            group->ResetEntries();
            group->Drop();
        }
        group->DestroyRetired();
    }
    ReleaseAll(groups);
    ClearSession();

    bool moved = false;
    {
        Lock lock(m_connMutex);
        // A restore that made a path current during the dump wins, and no path is chosen here.
        if (m_state.load() == RemoteConnected) {
            moved = true; // a restore made a path current meanwhile and posted the load
        } else {
            std::vector<PathChoice> choices;
            DAIS::HSDAObject* current = m_current.load();
            for (const auto& path : m_paths)
                choices.push_back(PathChoice{path->object.load() == current, path->live.load()});
            const int next = ChooseFailoverPath(choices);
            if (next >= 0) {
                RemotePath& path = *m_paths[static_cast<size_t>(next)];
                m_current.store(path.object.load());
                m_state.store(RemoteConnected);
                HSDAAG_FLOW_LOG("%s Failover to path %s", m_name.c_str(), path.queue.c_str());
                moved = true;
            }
        }
    }
    if (moved) {
        // Runs outside m_connMutex, since loading takes the aggregated mutex and the remote calls.
        DoLoadGroups();
        return;
    }
    HSDAAG_FLOW_LOG("No Failover path for %s", m_name.c_str());
}

void AgRemServer::DoLoadGroups()
{
    AgTrace trace("AgRemServer::DoLoadGroups", std::string(), thisFileName);
    if (!IsConnected())
        return;
    {
        Lock lock(m_aggregatedMutex);
        // A failure to create the session throws out of the load; RunCommand catches and logs it.
        DoCreateSession();
    }
    std::vector<AgGroup*> groups = SnapshotGroups();
    for (AgGroup* group : groups) {
        {
            Lock lock(m_aggregatedMutex);
            // Only open groups without a remote group are made, so groups already loaded are left
            // as they are.
            if (group->IsOpen() && !group->IsCreated()) {
                group->CreateGroup();
                group->CreateEntries();
                if (group->IsAggregatedActive())
                    group->SetState(true);
            }
        }
        group->DestroyRetired();
    }
    ReleaseAll(groups);
}

void AgRemServer::RetryLoad()
{
    if (!IsConnected())
        return;
    std::vector<AgGroup*> groups = SnapshotGroups();
    // A load is due when groups exist without a session, or when any open group is not created.
    bool due = !HasSession() && !groups.empty();
    for (AgGroup* group : groups)
        due = due || (group->IsOpen() && !group->IsCreated());
    ReleaseAll(groups);
    if (due)
        RunCommand(CmdLoadGroups);
}

void AgRemServer::DoCreateSession()
{
    AgTrace trace("AgRemServer::DoCreateSession", std::string(), thisFileName);
    // An existing session is reused.
    if (HasSession())
        return;
    try {
        DAIS::HSDAObject* current = m_current.load();
        if (current == nullptr)
            throw std::runtime_error("no connected path");
        // Created outside m_mutex; only storing the result takes the lock.
        std::shared_ptr<DAIS::DataAccess::Session> session = current->create_data_access_session(kSessionName);
        Lock lock(m_mutex);
        m_session = session;
        m_sessionFlag.store(true);
    } catch (const std::runtime_error& e) {
        HSDAAG_ERR_LOG("Unable to Create DataAccess Session for Remote Server:  %s %s", m_name.c_str(),
                       m_pathText.c_str());
        // Logged and rethrown, so the caller's group work stops.
        throw;
    }
}

void AgRemServer::DoCreateEntries(AgGroup* group)
{
    AgTrace trace("AgRemServer::DoCreateEntries", std::string(), thisFileName);
    // Listed first, so a later load still finds the group even when it cannot be served now.
    AddGroup(group);
    if (IsConnected() && HasSession()) {
        group->SetStatus(DataAccess::Group::AgPending);
        group->CreateEntries();
        if (group->IsAggregatedActive())
            group->SetState(true);
    } else {
        // Without a connection or session the group is marked failed; a later load creates its
        // entries.
        group->SetStatus(DataAccess::Group::AgFailed);
    }
}

void AgRemServer::DoRemoveEntries(AgGroup* group)
{
    AgTrace trace("AgRemServer::DoRemoveEntries", std::string(), thisFileName);
    // Entries are removed only while connected; otherwise nothing is removed here.
    if (IsConnected())
        group->RemoveEntries(false);
}

void AgRemServer::RunCommand(int32_t code)
{
    try {
        switch (code) {
        case CmdConnectAll:
            DoConnectAll();
            break;
        case CmdDisconnectAll:
            DoDisconnectAll();
            break;
        case CmdLoadGroups:
            DoLoadGroups();
            break;
        case CmdDumpGroups:
            DoDumpGroups();
            break;
        case CmdFailover:
            DoFailover();
            break;
        default:
            // Unknown codes are ignored.
            break; // not a command: ignored
        }
    } catch (const std::exception& e) {
        LogServerLine();
        HSDAAG_ERR_CONT("  Command %d failed: %s", code, e.what());
    }
}

} // namespace HSDAClient
