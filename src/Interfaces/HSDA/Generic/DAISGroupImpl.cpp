// Group manager: construction, the timers and threads it starts, the group's
// state, enabling, the callback, and destruction.
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"

#include <algorithm>
#include <stdexcept>

#include "Interfaces/HSDA/Generic/DAISGroupOpTrace.h"
#include "platform/heap.h"
#include "runtime/slog.h"
#include "runtime/stime.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

namespace {

// One text serves both the log line and the exception.
const char* const kDestroyedText = "Group Manager already destroyed";

}  // namespace

// Logs with the caller's line number, then throws; it never returns.
void RefuseDestroyed(int line)
{
    slog(sLogCtrl, SLOGALWAYS, kImplFile, line, "%s", kDestroyedText);
    throw std::runtime_error(kDestroyedText);
}

// The server mutex is a reference to the server's own mutex, so the group and its server share one
// lock.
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
      m_runEvent(true, true),
      m_largePages(os::heap_large_pages())
{
    OpTrace trace("ManagerImpl", state.name);
    // Paired with the Release at the end of the destructor.
    m_server->AddRef();
    {
        Lock lock(m_serverMutex);
        m_state = state;
        // Only the revised rate is stored, and it is also passed back to the caller through
        // revisedRate.
        m_state.update_rate = RevisedUpdateRate(state.update_rate);
        revisedRate = m_state.update_rate;
    }
    // The threads start now but block in WaitForStart until Start sets m_runEvent, so no hook runs
    // before the subclass is built.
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
    // The unsigned rate is clamped to fit the signed interval: a rate of 3000000000 ms gives
    // 2147483647.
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
    // Released only after every thread has stopped: the threads lock m_serverMutex, which belongs
    // to the server this reference may be keeping alive.
    m_server->Release();
}

void ManagerImpl::StartTimer()
{
    // The stamp is taken before the timer runs, so GetReportTickMs reports the start until the
    // first tick.
    m_reportTickMs.store(stime_elapsed_ms());
    m_managerTimer.Start();
    m_timerStarts.fetch_add(1);
}

int32_t ManagerImpl::GetManagerTimerPeriod() const
{
    // Under the timer mutex, so a period change in set_state is never seen half done.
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
    // The exchange lets only the first call set the event; m_runEvent is manual reset, so it stays
    // set for all five threads.
    if (!m_started.exchange(true))
        m_runEvent.Set();
}

void ManagerImpl::CheckDestroyed(const char* /*operation*/)
{
    // A live group is also started here, so the first public operation releases the worker
    // threads.
    if (!m_destroyed.load()) {
        Start();
        return;
    }
    RefuseDestroyed(__LINE__);
}

void ManagerImpl::EnterSyncCall()
{
    {
        // destroy sets the flag before it counts the calls under this mutex:
        // a call counted here is one destroy waits for.
        Lock lock(m_serverMutex);
        // The flag check and the increment share one hold, so destroy either sees this call
        // counted or this call sees the flag.
        if (!m_destroyed.load()) {
            ++m_syncCalls;
            Start();
            return;
        }
    }
    // Refused after the lock is dropped, so neither the log nor the throw holds the server mutex.
    RefuseDestroyed(__LINE__);
}

void ManagerImpl::LeaveSyncCall()
{
    Lock lock(m_serverMutex);
    --m_syncCalls;
}

void ManagerImpl::WaitForSyncCalls()
{
    // Not bounded here: every wait of a call is (its answer, its time-out);
    // a subclass's destroy hook fails what it forwarded, so its calls end
    // at once.
    bool logged = false;
    // Polls every 20 ms rather than waiting on a signal; the log line is written once per destroy.
    while (true) {
        {
            Lock lock(m_serverMutex);
            if (m_syncCalls == 0)
                return;
            if (!logged)
                slog(sLogCtrl, SLOGALWAYS, kImplFile, __LINE__,
                     "ManagerImpl: destroy of group '%s' waits for %d synchronous call(s)", m_state.name.c_str(),
                     m_syncCalls);
            logged = true;
        }
        // A fresh, never-signalled event used only as a 20 ms sleep.
        TAVREL::SystemObjects::Event pace(false, true);
        (void)pace.Wait(20);
    }
}

CItem* ManagerImpl::FindItem(uint64_t serverHandle)
{
    Lock lock(m_serverMutex);
    auto it = m_items.find(serverHandle);
    // The pointer stays owned by m_items and is valid only until the item is erased.
    return it == m_items.end() ? nullptr : it->second.get();
}

void ManagerImpl::GetItems(std::vector<CItem*>& items)
{
    Lock lock(m_serverMutex);
    // Appends to what the caller passed rather than replacing it.
    items.reserve(items.size() + m_items.size());
    for (auto& entry : m_items)
        items.push_back(entry.second.get());
}

std::vector<CItem*> ManagerImpl::GetActiveItems()
{
    Lock lock(m_serverMutex);
    // A copy, so the caller can iterate without holding the lock.
    return m_activeItems;
}

std::unique_ptr<CItem> ManagerImpl::do_create_item(CTag* tag, const GroupEntry::Description& description)
{
    return std::make_unique<CItem>(this, tag, description);
}

CItem* ManagerImpl::CreateItem(CTag* tag, const GroupEntry::Description& description)
{
    Lock lock(m_serverMutex);
    // The creation hook runs under the server mutex. An existing entry with the same server handle
    // is replaced, and its item deleted.
    std::unique_ptr<CItem> item = do_create_item(tag, description);
    CItem* raw = item.get();
    m_items[raw->GetServerHandle()] = std::move(item);
    return raw;
}

void ManagerImpl::DeleteItem(CItem* item)
{
    Lock lock(m_serverMutex);
    // The check for a positive count keeps the unsigned counter from wrapping below zero.
    if (item->m_removed && m_removedCount > 0)
        --m_removedCount;
    m_items.erase(item->GetServerHandle());
}

// Removed items that no request holds any more are deleted.
void ManagerImpl::DeleteReleasedItems()
{
    Lock lock(m_serverMutex);
    // Quick exit when no item is marked removed; otherwise every item is scanned.
    if (m_removedCount == 0)
        return;
    for (auto it = m_items.begin(); it != m_items.end();) {
        CItem* item = it->second.get();
        // An item is erased only when it is marked removed and no request still counts it as
        // outstanding; erase returns the next iterator.
        if (item->m_removed && item->m_outstanding <= 0) {
            --m_removedCount;
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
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
        // The whole requested state replaces the stored one; only update_rate is overwritten
        // afterwards with the revised rate.
        m_state = requested;
        isActive = m_state.active;
    }
    // The hook runs outside the server mutex, and its returned rate is revised again before it is
    // stored.
    const uint32_t rate = RevisedUpdateRate(do_set_state(requested));
    {
        Lock lock(m_serverMutex);
        m_state.update_rate = rate;
    }
    const int32_t period = static_cast<int32_t>(std::min<uint32_t>(rate, INT32_MAX));
    {
        Lock lock(m_timerMutex);
        // The timer is restarted only when the period really changes, so an unchanged rate keeps
        // the current tick phase and start count.
        if (m_managerTimer.m_interval != period) {
            m_managerTimer.Stop();
            m_managerTimer.m_interval = period;
            StartTimer();
        }
    }
    // Only an inactive-to-active change reports REPORT_ACTIVE and wakes the initial read; setting
    // an already active group active again does neither.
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
    // Disabling only records the flag; enabling reports REPORT_ACTIVE, and also wakes the initial
    // read when the group is active.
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
        // Cheap early exit for a repeated destroy, but the exchange below decides which caller
        // does the teardown.
        if (m_destroyed.load())
            return;
    }
    // Outstanding deliveries into the callback are drained before the flag is set and the threads
    // are stopped.
    DisconnectCallback();
    if (m_destroyed.exchange(true))
        return;
    // The subclass hook runs before the threads stop, so it can fail what it forwarded and let
    // waiting calls end.
    do_destroy();
    {
        // Taken under the timer mutex so no concurrent set_state restarts the timer after it is
        // stopped here.
        Lock lock(m_timerMutex);
        m_managerTimer.Stop();
    }
    m_scanTimer.Stop();
    StopThread(m_managerThread);
    StopThread(m_pollThread);
    StopThread(m_asyncReqThread);
    StopThread(m_asyncEventThread);
    StopThread(m_completionThread);
    auto traceStep = [this](const char* step, int line) {
        if (sev_trace_enabled())
            sev_trace(0x40000003, 0, (std::string("ManagerImpl::destroy - ") + step + " " + GetGroupName()).c_str(),
                      kImplFile, line);
    };
    traceStep("all threads stopped", __LINE__);
    {
        // Deleted outside the queue's mutex: a request drops its hold on its
        // items under the server mutex.
        std::list<Request*> queued;
        {
            Lock lock(m_queueMutex);
            queued.swap(m_requestQueue);
        }
        for (Request* r : queued)
            delete r;
    }
    // Both lists are empty when this returns: answered, or given up.
    WaitForRequests();
    traceStep("no pending requests", __LINE__);
    traceStep("no cancelled requests", __LINE__);
    {
        // Completed requests are deleted only after WaitForRequests, since answers still being
        // handled may add to this list.
        Lock lock(m_completedMutex);
        for (Request* r : m_completedRequests)
            delete r;
        m_completedRequests.clear();
    }
    traceStep("no completed requests", __LINE__);
    // Items must outlive every synchronous call, so this wait comes before any item is removed.
    WaitForSyncCalls();
    traceStep("no synchronous calls", __LINE__);
    std::vector<CItem*> all;
    // The subclass is shown every item, outside the server mutex, before the maps are cleared.
    GetItems(all);
    do_remove_entries(all);
    {
        Lock lock(m_serverMutex);
        m_activeItems.clear();
        m_items.clear();
        m_removedCount = 0;
    }
    do_post_remove_entries();
    // Listeners hear of the destruction only after all items and requests are gone.
    GroupDestroyed event{this};
    GroupDestroyedEventSource::Fire(event);
}

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
