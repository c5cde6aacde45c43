// Group manager: construction, the group's entries and state, synchronous and
// asynchronous reads and writes, callback connection and destruction.
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"

#include <algorithm>
#include <unordered_set>

#include "Interfaces/Common/TypeConversion.h"
#include "runtime/sev.h"
#include "runtime/slog.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

namespace {

const char* const thisFileName = "DAISGroupImpl.cpp";
const char* const kDestroyedText = "Group Manager already destroyed";
const char* const kNoConversion = "No conversion between requested type and canonical type or type not supported";

// Entry and exit trace of an operation: "ManagerImpl::<op> <group>".
class OpTrace {
public:
    OpTrace(const char* op, const std::string& group)
    {
        if (sev_trace_enabled()) {
            m_text = std::string("ManagerImpl::") + op + " " + group;
            sev_trace(static_cast<int32_t>(0x80000002u), 0, m_text.c_str(), thisFileName, __LINE__);
        }
    }
    ~OpTrace()
    {
        if (!m_text.empty() && sev_trace_enabled())
            sev_trace(0x40000003, 0, m_text.c_str(), thisFileName, __LINE__);
    }
    OpTrace(const OpTrace&) = delete;
    OpTrace& operator=(const OpTrace&) = delete;

private:
    std::string m_text;
};

ItemError UnknownHandle(uint64_t handle)
{
    ItemError e;
    e.err = ERR_INVALID_HANDLE;
    e.server_handle = handle;
    return e;
}

}  // namespace

CItem* ManagerImpl::LiveItem(uint64_t serverHandle, std::vector<ItemError>& errors, uint64_t clientHandle)
{
    auto it = m_items.find(serverHandle);
    if (it == m_items.end()) {
        ItemError e = UnknownHandle(serverHandle);
        e.client_handle = clientHandle;
        errors.push_back(e);
        return nullptr;
    }
    CItem* item = it->second.get();
    if (item->m_removed) {
        ItemError e;
        item->MakeError(ERR_UNKNOWN_ITEM_ID, e);
        errors.push_back(e);
        return nullptr;
    }
    return item;
}

ManagerImpl::ManagerImpl(const State& state, uint32_t& revisedRate, ServerImpl* server, int16_t dataSourceMode,
                         int16_t reportMode, bool initialRead, bool integrityScan, int32_t scanSeconds)
    : ManagerCore(server),
      m_serverMutex(server->GetMutex()),
      m_integrityScan(integrityScan),
      m_scanSeconds(scanSeconds),
      m_server(server),
      m_callbackDone(false, true),
      m_dataSourceMode(dataSourceMode),
      m_reportMode(reportMode),
      m_initialRead(initialRead),
      m_queueMutex(true),
      m_pendingMutex(true),
      m_completedMutex(true),
      m_cancelledMutex(true),
      m_initialReadEvent(false, true),
      m_dataEvent(false, true),
      m_pollEvent(false, true),
      m_scanEvent(false, true),
      m_requestEvent(false, true),
      m_completionEvent(false, true),
      m_dataDoneEvent(false, true),
      m_timerMutex(true),
      m_runEvent(true, true)
{
    OpTrace trace("ManagerImpl", state.name);
    m_server->AddRef();
    {
        Lock lock(m_serverMutex);
        m_state = state;
        m_state.update_rate = RevisedUpdateRate(state.update_rate);
        revisedRate = m_state.update_rate;
    }
    m_managerThread.SetOwner(this);
    m_managerThread.Start();
    m_asyncReqThread.SetOwner(this);
    m_asyncReqThread.Start();
    m_completionThread.SetOwner(this);
    m_completionThread.Start();
    m_asyncEventThread.SetOwner(this);
    m_asyncEventThread.Start();
    m_pollThread.SetOwner(this);
    m_pollThread.Start();
    m_managerTimer.SetOwner(this);
    m_managerTimer.m_interval = static_cast<int32_t>(std::min<uint32_t>(revisedRate, INT32_MAX));
    StartTimer();
    m_scanTimer.SetOwner(this);
    // The timer service refuses a period of 0: at least one second.
    m_scanTimer.m_interval = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(scanSeconds, INT32_MAX / 1000)) * 1000);
    m_scanTimer.Start();
}

ManagerImpl::~ManagerImpl()
{
    OpTrace trace("~ManagerImpl", GetGroupName());
    // Callers destroy first; this covers a manager that was never destroyed.
    destroy();
    // A destroy made on one of our own threads left that thread to end here.
    m_managerThread.Stop();
    m_pollThread.Stop();
    m_asyncReqThread.Stop();
    m_asyncEventThread.Stop();
    m_completionThread.Stop();
    m_server->Release();
}

void ManagerImpl::StartTimer()
{
    m_managerTimer.Start();
    m_timerStarts.fetch_add(1);
}

int32_t ManagerImpl::GetManagerTimerPeriod() const
{
    Lock lock(m_timerMutex);
    return m_managerTimer.IsRunning() ? m_managerTimer.m_interval : 0;
}

std::string ManagerImpl::GetGroupName() const
{
    Lock lock(m_serverMutex);
    return m_state.name;
}

void ManagerImpl::Start()
{
    if (!m_started.exchange(true))
        m_runEvent.Set();
}

void ManagerImpl::CheckDestroyed(const char* /*operation*/)
{
    if (!m_destroyed.load()) {
        Start();
        return;
    }
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", kDestroyedText);
    throw std::runtime_error(kDestroyedText);
}

CItem* ManagerImpl::FindItem(uint64_t serverHandle)
{
    Lock lock(m_serverMutex);
    auto it = m_items.find(serverHandle);
    return it == m_items.end() ? nullptr : it->second.get();
}

void ManagerImpl::GetItems(std::vector<CItem*>& items)
{
    Lock lock(m_serverMutex);
    items.reserve(items.size() + m_items.size());
    for (auto& entry : m_items)
        items.push_back(entry.second.get());
}

std::vector<CItem*> ManagerImpl::GetActiveItems()
{
    Lock lock(m_serverMutex);
    return m_activeItems;
}

std::unique_ptr<CItem> ManagerImpl::do_create_item(CTag* tag, const GroupEntry::Description& description)
{
    return std::make_unique<CItem>(this, tag, description);
}

CItem* ManagerImpl::CreateItem(CTag* tag, const GroupEntry::Description& description)
{
    Lock lock(m_serverMutex);
    std::unique_ptr<CItem> item = do_create_item(tag, description);
    CItem* raw = item.get();
    m_items[raw->GetServerHandle()] = std::move(item);
    return raw;
}

void ManagerImpl::DeleteItem(CItem* item)
{
    Lock lock(m_serverMutex);
    if (item->m_removed && m_removedCount > 0)
        --m_removedCount;
    m_items.erase(item->GetServerHandle());
}

// Removed items that no request holds any more are deleted.
void ManagerImpl::DeleteReleasedItems()
{
    Lock lock(m_serverMutex);
    if (m_removedCount == 0)
        return;
    for (auto it = m_items.begin(); it != m_items.end();) {
        CItem* item = it->second.get();
        if (item->m_removed && item->m_outstanding <= 0) {
            --m_removedCount;
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::Entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors, bool create)
{
    errors.clear();
    auto results = std::make_shared<std::vector<GroupEntry::Result>>();
    if (entries.empty())
        return results;
    std::vector<CItem*> created;
    std::vector<CItem*> newActive;
    std::vector<GroupEntry::Description> unknown;
    bool groupActive = false;

    auto refuse = [&errors](const GroupEntry::Description& d) {
        ItemError e;
        e.err = ERR_BAD_TYPE;
        e.client_handle = d.client_handle;
        e.reason = kNoConversion;
        errors.push_back(e);
    };
    auto accept = [&](CTag* tag, const GroupEntry::Description& d) REQUIRES(m_serverMutex) {
        GroupEntry::Result r;
        if (!create) {
            r.client_handle = d.client_handle;
            r.canonical_data_type = tag->GetCanonicalType();
            r.access_rights = tag->GetAccessRights();
            results->push_back(r);
            return;
        }
        CItem* item = CreateItem(tag, d);
        item->GetResult(r);
        results->push_back(r);
        item->m_initialValueNeeded = true;
        created.push_back(item);
        if (d.active)
            newActive.push_back(item);
    };

    {
        Lock lock(m_serverMutex);
        groupActive = m_state.active;
        for (const GroupEntry::Description& d : entries) {
            CTag* tag = m_server->FindTag(d.server_item_id);
            if (tag == nullptr) {
                unknown.push_back(d);
                continue;
            }
            if (ZEB::CanConvert(d.requested_data_type, tag->GetCanonicalType()))
                accept(tag, d);
            else
                refuse(d);
        }
    }

    if (!unknown.empty()) {
        std::vector<GroupEntry::Result> described;
        std::vector<const GroupEntry::Description*> accepted;
        m_server->TranslateItemID(unknown, errors, described, accepted);
        Lock lock(m_serverMutex);
        for (size_t i = 0; i < accepted.size() && i < described.size(); ++i) {
            const GroupEntry::Description& d = *accepted[i];
            const GroupEntry::Result& r = described[i];
            if (!ZEB::CanConvert(d.requested_data_type, r.canonical_data_type)) {
                refuse(d);
                continue;
            }
            CTag* tag = m_server->FindTag(d.server_item_id);
            if (tag == nullptr)
                tag = m_server->AddTag(d.server_item_id, r.canonical_data_type, r.access_rights);
            accept(tag, d);
        }
    }

    if (!create || created.empty())
        return results;

    const size_t first = errors.size();
    bool hookFailed = false;
    try {
        do_create_entries(created, errors);
    } catch (const std::exception& e) {
        hookFailed = true;
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl::create_entries - hook failed: %s", e.what());
    } catch (...) {
        hookFailed = true;
    }
    std::vector<uint64_t> refused;
    if (hookFailed) {
        // A failed hook refuses every new item it was given.
        errors.resize(std::min(errors.size(), first));
        for (const GroupEntry::Result& r : *results) {
            ItemError e;
            e.err = ERR_INTERNAL_SERVER_ERROR;
            e.client_handle = r.client_handle;
            e.server_handle = r.server_handle;
            e.reason = "Internal Server Error";
            errors.push_back(e);
            refused.push_back(r.server_handle);
        }
    } else {
        refused = RefusedByHook(errors, first, *results);
    }
    bool activated = false;
    {
        Lock lock(m_serverMutex);
        if (!refused.empty()) {
            std::unordered_set<uint64_t> gone(refused.begin(), refused.end());
            newActive.erase(std::remove_if(newActive.begin(), newActive.end(),
                                           [&](CItem* i) { return gone.count(i->GetServerHandle()) != 0; }),
                            newActive.end());
            results->erase(std::remove_if(results->begin(), results->end(),
                                          [&](const GroupEntry::Result& r) { return gone.count(r.server_handle) != 0; }),
                           results->end());
            for (uint64_t h : refused) {
                auto it = m_items.find(h);
                if (it != m_items.end())
                    m_items.erase(it);
            }
            // The server handles of undone items are no longer valid.
            for (size_t i = first; i < errors.size(); ++i)
                if (gone.count(errors[i].server_handle) != 0)
                    errors[i].server_handle = 0;
        }
        m_activeItems.insert(m_activeItems.end(), newActive.begin(), newActive.end());
        activated = !newActive.empty() && m_state.active;
        groupActive = m_state.active;
    }
    if (groupActive && activated && m_initialRead)
        m_initialReadEvent.Set();
    return results;
}

std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::create_entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors)
{
    OpTrace trace("create_entries", GetGroupName());
    CheckDestroyed("create_entries");
    return Entries(entries, errors, true);
}

std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::validate_entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors)
{
    OpTrace trace("validate_entries", GetGroupName());
    CheckDestroyed("validate_entries");
    return Entries(entries, errors, false);
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::remove_entries(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("remove_entries", GetGroupName());
    CheckDestroyed("remove_entries");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            if (std::find(list.begin(), list.end(), item) != list.end()) {
                ItemError e; // named twice: already removed by this call
                item->MakeError(ERR_UNKNOWN_ITEM_ID, e);
                errors->push_back(e);
                continue;
            }
            list.push_back(item);
        }
        if (!list.empty()) {
            std::unordered_set<CItem*> gone(list.begin(), list.end());
            m_activeItems.erase(std::remove_if(m_activeItems.begin(), m_activeItems.end(),
                                               [&](CItem* i) { return gone.count(i) != 0; }),
                                m_activeItems.end());
        }
    }
    if (list.empty())
        return errors;
    do_remove_entries(list);
    {
        Lock lock(m_serverMutex);
        for (CItem* item : list) {
            if (item->m_outstanding > 0) {
                item->m_removed = true;
                item->active = false;
                ++m_removedCount;
            } else {
                m_items.erase(item->GetServerHandle());
            }
        }
    }
    do_post_remove_entries();
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_active_state(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("set_active_state", GetGroupName());
    CheckDestroyed("set_active_state");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    bool activated = false;
    bool groupActive = false;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            list.push_back(item);
            if (!item->active) {
                Quality q;
                q.opc_quality = 0x40; // uncertain until the first value
                item->SetQuality(q);
                item->m_initialValueNeeded = true;
                m_activeItems.push_back(item);
                activated = true;
                if (item->IsInspected()) {
                    item->LogHeader();
                    item->LogLine("  Item set active");
                }
            }
            item->active = true;
        }
        groupActive = m_state.active;
    }
    if (!list.empty())
        do_set_active_state(list);
    if (groupActive && activated && m_initialRead)
        m_initialReadEvent.Set();
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_inactive_state(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("set_inactive_state", GetGroupName());
    CheckDestroyed("set_inactive_state");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            list.push_back(item);
            if (item->active && item->IsInspected()) {
                item->LogHeader();
                item->LogLine("  Item set inactive");
            }
            item->active = false;
            Quality q;
            q.opc_quality = QUALITY_BAD_OUT_OF_SERVICE;
            item->SetQuality(q);
        }
        if (!list.empty())
            m_activeItems.erase(std::remove_if(m_activeItems.begin(), m_activeItems.end(),
                                               [](CItem* i) { return !i->active; }),
                                m_activeItems.end());
    }
    if (!list.empty())
        do_set_inactive_state(list);
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_client_handles(
    const std::vector<std::pair<uint64_t, uint64_t>>& handles)
{
    OpTrace trace("set_client_handles", GetGroupName());
    CheckDestroyed("set_client_handles");
    auto errors = std::make_shared<std::vector<ItemError>>();
    Lock lock(m_serverMutex);
    for (const auto& p : handles) {
        if (CItem* item = LiveItem(p.first, *errors, p.second))
            item->client_handle = p.second;
    }
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_datatypes(const std::vector<std::pair<uint64_t, int16_t>>& types)
{
    OpTrace trace("set_datatypes", GetGroupName());
    CheckDestroyed("set_datatypes");
    auto errors = std::make_shared<std::vector<ItemError>>();
    Lock lock(m_serverMutex);
    for (const auto& p : types) {
        CItem* item = LiveItem(p.first, *errors);
        if (item == nullptr)
            continue;
        ItemError e;
        if (!ZEB::CanConvert(p.second, item->canonical_data_type)) {
            item->MakeError(ERR_BAD_TYPE, e);
            errors->push_back(e);
        } else {
            item->requested_data_type = p.second;
        }
    }
    return errors;
}

std::shared_ptr<GroupEntry::Iterator> ManagerImpl::new_iterator()
{
    OpTrace trace("new_iterator", GetGroupName());
    return std::make_shared<IteratorImpl>(this);
}

State ManagerImpl::get_state()
{
    Lock lock(m_serverMutex);
    return m_state;
}

uint32_t ManagerImpl::set_state(const State& requested)
{
    OpTrace trace("set_state", GetGroupName());
    CheckDestroyed("set_state");
    bool wasActive = false;
    bool isActive = false;
    {
        Lock lock(m_serverMutex);
        wasActive = m_state.active;
        m_state = requested;
        isActive = m_state.active;
    }
    const uint32_t rate = RevisedUpdateRate(do_set_state(requested));
    {
        Lock lock(m_serverMutex);
        m_state.update_rate = rate;
    }
    const int32_t period = static_cast<int32_t>(std::min<uint32_t>(rate, INT32_MAX));
    {
        Lock lock(m_timerMutex);
        if (m_managerTimer.m_interval != period) {
            m_managerTimer.Stop();
            m_managerTimer.m_interval = period;
            StartTimer();
        }
    }
    if (!wasActive && isActive) {
        UpdateClient(REPORT_ACTIVE, 0);
        if (m_initialRead)
            m_initialReadEvent.Set();
    }
    return rate;
}

void ManagerImpl::set_public() { throw NotSupported("Method not supported"); }

void ManagerImpl::remove_public() { throw NotSupported("Method not supported"); }

void ManagerImpl::enabled(bool on)
{
    OpTrace trace("enabled", GetGroupName());
    CheckDestroyed("enabled");
    bool groupActive = false;
    {
        Lock lock(m_serverMutex);
        m_enabled = on;
        groupActive = m_state.active;
    }
    if (!on)
        return;
    UpdateClient(REPORT_ACTIVE, 0);
    if (groupActive && m_initialRead)
        m_initialReadEvent.Set();
}

bool ManagerImpl::is_enabled()
{
    Lock lock(m_serverMutex);
    return m_enabled;
}

IO::Callback* ManagerImpl::get_callback()
{
    Lock lock(m_serverMutex);
    return m_gate.Get();
}

void ManagerImpl::StopThread(TAVREL::SystemObjects::Thread& thread)
{
    // A destroy made from inside a callback on one of our own threads cannot
    // wait for that thread: it leaves its loop by itself (destroyed is set) and
    // the destructor, run elsewhere, collects it.
    if (thread.IsRunning() && thread.GetThreadId() == static_cast<uint32_t>(GET_THREAD_ID()))
        return;
    thread.Stop();
}

void ManagerImpl::destroy()
{
    OpTrace trace("destroy", GetGroupName());
    {
        Lock lock(m_serverMutex);
        if (m_destroyed.load())
            return;
    }
    DisconnectCallback();
    if (m_destroyed.exchange(true))
        return;
    do_destroy();
    {
        Lock lock(m_timerMutex);
        m_managerTimer.Stop();
    }
    m_scanTimer.Stop();
    StopThread(m_managerThread);
    StopThread(m_pollThread);
    StopThread(m_asyncReqThread);
    StopThread(m_asyncEventThread);
    StopThread(m_completionThread);
    if (sev_trace_enabled())
        sev_trace(0x40000003, 0, ("ManagerImpl::destroy - all threads stopped " + GetGroupName()).c_str(),
                  thisFileName, __LINE__);
    {
        Lock lock(m_queueMutex);
        for (Request* r : m_requestQueue)
            delete r;
        m_requestQueue.clear();
    }
    WaitForRequests();
    {
        Lock lock(m_completedMutex);
        for (Request* r : m_completedRequests)
            delete r;
        m_completedRequests.clear();
    }
    std::vector<CItem*> all;
    GetItems(all);
    do_remove_entries(all);
    {
        Lock lock(m_serverMutex);
        m_activeItems.clear();
        m_items.clear();
        m_removedCount = 0;
    }
    do_post_remove_entries();
    GroupDestroyed event{this};
    GroupDestroyedEventSource::Fire(event);
}

uint64_t ManagerImpl::async_read(const std::vector<uint64_t>& serverHandles, int32_t dataSource,
                                 uint64_t transactionId)
{
    OpTrace trace("async_read", GetGroupName());
    CheckDestroyed("async_read");
    {
        Lock lock(m_serverMutex);
        if (m_gate.Get() == nullptr)
            throw NotConnected("Callback object not connected");
        if (dataSource != SOURCE_DEVICE && (!m_state.active || m_activeItems.empty()))
            throw NotActive("Group inactive or no active items");
    }
    std::unique_ptr<AsyncReadRequest> request = MakeAsyncReadRequest(serverHandles, transactionId, dataSource);
    const uint64_t id = reinterpret_cast<uintptr_t>(request.get());
    QueueAsyncRequest(request.release());
    return id;
}

uint64_t ManagerImpl::async_write(const std::vector<IO::ItemUpdate>& updates, uint64_t transactionId)
{
    OpTrace trace("async_write", GetGroupName());
    CheckDestroyed("async_write");
    {
        Lock lock(m_serverMutex);
        if (m_gate.Get() == nullptr)
            throw NotConnected("Callback object not connected");
    }
    std::unique_ptr<AsyncWriteRequest> request = MakeAsyncWriteRequest(updates, transactionId);
    const uint64_t id = reinterpret_cast<uintptr_t>(request.get());
    QueueAsyncRequest(request.release());
    return id;
}

uint64_t ManagerImpl::refresh(int32_t dataSource, uint64_t transactionId)
{
    OpTrace trace("refresh", GetGroupName());
    CheckDestroyed("refresh");
    {
        Lock lock(m_serverMutex);
        if (m_gate.Get() == nullptr)
            throw NotConnected("Callback object not connected");
        if (dataSource != SOURCE_DEVICE && (!m_state.active || m_activeItems.empty()))
            throw NotActive("Group inactive or no active items");
    }
    std::unique_ptr<AsyncReadRequest> request = MakeRefreshRequest(transactionId, dataSource);
    const uint64_t id = reinterpret_cast<uintptr_t>(request.get());
    QueueAsyncRequest(request.release());
    return id;
}

void ManagerImpl::cancel(uint64_t cancelId)
{
    OpTrace trace("cancel", GetGroupName());
    CheckDestroyed("cancel");
    if (!CancelRequest(cancelId))
        throw InvalidCancelID("Invalid Cancel ID");
}

std::shared_ptr<std::vector<IO::ItemState>> ManagerImpl::sync_read(int32_t dataSource,
                                                                   const std::vector<uint64_t>& serverHandles,
                                                                   std::vector<ItemError>& errors)
{
    OpTrace trace("sync_read", GetGroupName());
    CheckDestroyed("sync_read");
    errors.clear();
    std::unique_ptr<SyncReadRequest> request = MakeSyncReadRequest(serverHandles, errors);
    if (dataSource == SOURCE_DEVICE) {
        try {
            ExecuteSync(request);
            ApplyTagStates(request->m_results);
        } catch (const std::runtime_error& e) {
            if (sev_trace_enabled())
                sev_trace(0x40000003, 0, ("ManagerImpl::sync_read - exception " + GetGroupName()).c_str(),
                          thisFileName, __LINE__);
            request.reset();
            DeleteReleasedItems();
            throw Server::ProtocolError("Request could not be executed");
        }
    }
    bool allGood = true;
    std::shared_ptr<std::vector<IO::ItemState>> states = GetItemStates(request->m_items, allGood);
    request.reset();
    DeleteReleasedItems();
    return states;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::sync_write(const std::vector<IO::ItemUpdate>& updates)
{
    OpTrace trace("sync_write", GetGroupName());
    CheckDestroyed("sync_write");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::unique_ptr<SyncWriteRequest> request = MakeSyncWriteRequest(updates, *errors);
    try {
        ExecuteSync(request);
    } catch (const std::runtime_error&) {
        request.reset();
        DeleteReleasedItems();
        throw Server::ProtocolError("Request could not be executed");
    }
    AppendErrors(*request, *errors, nullptr);
    request.reset();
    DeleteReleasedItems();
    return errors;
}

// --- iterator

void IteratorImpl::Check() const
{
    if (!m_destroyed.load())
        return;
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", kDestroyedText);
    throw std::runtime_error(kDestroyedText);
}

bool IteratorImpl::next_n(uint32_t count, std::vector<GroupEntry::DetailedDescription>& out)
{
    Check();
    Lock lock(m_manager->ServerMutex());
    auto it = m_manager->m_items.lower_bound(m_next);
    for (uint32_t n = 0; n < count && it != m_manager->m_items.end(); ++it) {
        if (it->second->m_removed)
            continue;
        GroupEntry::DetailedDescription d;
        it->second->GetDetailedDescription(d);
        out.push_back(d);
        ++n;
    }
    while (it != m_manager->m_items.end() && it->second->m_removed)
        ++it;
    m_next = it == m_manager->m_items.end() ? UINT64_MAX : it->first;
    return it != m_manager->m_items.end();
}

void IteratorImpl::reset()
{
    Check();
    Lock lock(m_manager->ServerMutex());
    m_next = 0;
}

std::shared_ptr<GroupEntry::Iterator> IteratorImpl::clone()
{
    Check();
    return std::make_shared<IteratorImpl>(m_manager);
}

void IteratorImpl::destroy() { m_destroyed.store(true); }

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
