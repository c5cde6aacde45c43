// Group engine: new values, change reports, polling, the request lists and the
// worker threads and timers that drive them.
#include <algorithm>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "platform/heap.h"
#include "runtime/sev.h"
#include "runtime/slog.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Event;
using TAVREL::SystemObjects::EventList;
using TAVREL::SystemObjects::INFINITE;
using TAVREL::SystemObjects::Lock;
using TAVREL::SystemObjects::WaitForMultipleEvents;

namespace {

// The file name passed to the log and trace calls of this file.
const char* const thisFileName = "DAISGroupEngine.cpp";

// Deliveries the calling thread is making, per manager: a callback that
// disconnects (or destroys its group) does not wait for itself.
thread_local const ManagerImpl* t_deliveringFor = nullptr;
// The number of deliveries of t_deliveringFor that this thread has nested; it is reset whenever a
// delivery of another manager begins.
thread_local int32_t t_deliveryDepth = 0;

uint64_t NowMs()
{
    int32_t micro = 0;
    const int64_t s = get_utc_time_now(&micro);
    // Milliseconds from whole seconds plus microseconds; for example, 12 s and 345678 µs give
    // 12000 + 345 = 12345.
    return static_cast<uint64_t>(s) * 1000u + static_cast<uint64_t>(micro / 1000);
}

}  // namespace

// --- delivery

template <class F>
void ManagerImpl::Deliver(F f)
{
    // The gate hands out the current callback and records the delivery under the server mutex; the
    // callback itself then runs without that mutex.
    DeliveryGate<IO::Callback>::Delivery delivery;
    {
        Lock lock(m_serverMutex);
        delivery = m_gate.Begin();
    }
    // With no callback connected there is nothing to deliver, and the gate needs no End.
    if (delivery.callback == nullptr)
        return;
    const ManagerImpl* outer = t_deliveringFor;
    const int32_t outerDepth = t_deliveryDepth;
    // The depth counts only this manager's own nesting: a delivery entered from another manager's
    // delivery starts again at zero.
    if (outer != this)
        t_deliveryDepth = 0;
    t_deliveringFor = this;
    ++t_deliveryDepth;
    try {
        // Exceptions from the callback are logged and swallowed, so the restore and the gate's End
        // below always run.
        f(delivery.callback);
    } catch (const std::exception& e) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl: callback of group '%s' failed: %s",
             GetGroupName().c_str(), e.what());
    } catch (...) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl: callback of group '%s' failed",
             GetGroupName().c_str());
    }
    t_deliveringFor = outer;
    // For example, while manager A is at depth 1, a delivery by B sets the depth to 0 and raises
    // it to 1; afterwards A's depth of 1 comes back, whereas a nested delivery of A itself only
    // drops one level.
    t_deliveryDepth = outer == this ? t_deliveryDepth - 1 : outerDepth;
    bool wake = false;
    {
        Lock lock(m_serverMutex);
        // End reports whether a connect or disconnect waiting on the deliveries must be woken.
        wake = m_gate.End(delivery);
    }
    if (wake)
        m_callbackDone.Set();
}

void ManagerImpl::cllbck(IO::Callback* callback)
{

    CheckDestroyed("cllbck");
    if (callback != nullptr) {
        // The new callback takes over at once (no report falls between two
        // callbacks); the old one may be released once this returns, so its
        // running deliveries end first.
        const int32_t own = t_deliveringFor == this ? t_deliveryDepth : 0;
        bool groupActive = false;
        {
            Lock lock(m_serverMutex);
            // When Connect returns true, deliveries that began before the switch are still
            // running; only those are waited for, and this thread's own deliveries are not
            // counted.
            if (m_gate.Connect(callback, own))
                WaitForDeliveries(own, true);
            groupActive = m_state.active;
        }
        // The new callback is sent a report of the active items at once.
        UpdateClient(REPORT_ACTIVE, 0);
        // For an active group that does an initial read, this wakes the manager thread, which then
        // queues the read.
        if (groupActive && m_initialRead)
            m_initialReadEvent.Set();
        return;
    }
    DisconnectCallback();
}

void ManagerImpl::DisconnectCallback()
{
    const int32_t own = t_deliveringFor == this ? t_deliveryDepth : 0;
    Lock lock(m_serverMutex);
    // On disconnect every running delivery is waited for, except those this thread is itself
    // making.
    if (m_gate.Disconnect(own))
        WaitForDeliveries(own, false);
}

void ManagerImpl::WaitForDeliveries(int32_t own, bool earlierOnly)
{
    // Precondition: the caller holds m_serverMutex. Registering as a waiter first makes End report
    // that a wake is needed.
    m_gate.AddWaiter();
    while (earlierOnly ? m_gate.MustWaitForEarlier(own) : m_gate.MustWait(own)) {
        // The mutex is released during the wait so that deliveries can reach End, and it is taken
        // again before the condition is checked once more.
        m_serverMutex.Unlock();
        m_callbackDone.Wait(INFINITE);
        m_serverMutex.Lock(INFINITE);
    }
    // The event is set once more when RemoveWaiter asks for it.
    if (m_gate.RemoveWaiter())
        m_callbackDone.Set();
}

namespace {

// The buffer of one report (ChooseReportBuffer): its own, advised to large
// pages when large, or the group's kept one (unless another report of the
// group, or one built inside a callback, uses it already).
class ReportBuffer {
public:
    ReportBuffer(std::vector<IO::ItemState>& kept, std::atomic<bool>& keptBusy) : m_kept(kept), m_keptBusy(keptBusy) {}
    ~ReportBuffer()
    {
        // Only the kept buffer needs handing back; an own buffer is freed along with this object.
        if (m_states != &m_kept)
            return;
        // Cleared but with its capacity kept for the next report; the release store makes the
        // clear visible to the next thread that acquires the flag.
        m_kept.clear();
        m_keptBusy.store(false, std::memory_order_release);
    }
    ReportBuffer(const ReportBuffer&) = delete;
    ReportBuffer& operator=(const ReportBuffer&) = delete;

    std::vector<IO::ItemState>& Reserve(size_t count, bool largePages)
    {
        const size_t bytes = count * sizeof(IO::ItemState);
        const ReportBufferUse use = ChooseReportBuffer(bytes, largePages);
        // When the kept buffer is chosen but already busy, the report falls back to its own
        // vector.
        if (use == ReportBufferUse::Kept && !m_keptBusy.exchange(true, std::memory_order_acquire))
            m_states = &m_kept;
        m_states->reserve(count);
        // The advice is given after reserve, so data() points at the newly reserved storage.
        if (use == ReportBufferUse::OwnAdvised)
            os::heap_advise_fill(m_states->data(), bytes);
        return *m_states;
    }
    std::vector<IO::ItemState>& Get() { return *m_states; }

private:
    std::vector<IO::ItemState>& m_kept;
    std::atomic<bool>& m_keptBusy;
    std::vector<IO::ItemState> m_own;
    std::vector<IO::ItemState>* m_states = &m_own;
};

}  // namespace

void ManagerImpl::UpdateClient(int16_t kind, uint64_t transactionId)
{
    ReportBuffer buffer(m_keptReport, m_keptReportBusy);
    bool allGood = true;
    {
        Lock lock(m_serverMutex);
        // Nothing is reported after destroy, without a callback or while disabled; a change report
        // also needs an active group, whereas full and active reports do not.
        if (m_destroyed.load() || m_gate.Get() == nullptr || (!m_state.active && kind == REPORT_CHANGED) ||
            !m_enabled)
            return;
        auto take = [&](CItem* item) {
            // Items that are removed or that TakeForReport turns down for this kind are skipped; a
            // taken item loses its changed flag, so the next change report does not repeat it.
            if (item->m_removed || !TakeForReport(kind, item->m_changed))
                return;
            item->m_changed = false;
            std::vector<IO::ItemState>& states = buffer.Get();
            states.emplace_back();
            item->GetItemState(states.back());
            if (!IsGoodQuality(states.back().dais_quality))
                allGood = false;
            if (item->IsInspected()) {
                item->LogHeader();
                item->LogLine("  Item change being reported to client");
            }
        };
        // Counted first: item states are large, and growing the vector by
        // copies costs more than the walk.
        size_t count = 0;
        // A full report walks every item of the group; the other kinds walk only the active items.
        if (kind == REPORT_ALL) {
            for (auto& entry : m_items)
                count += entry.second->m_removed ? 0 : 1;
            buffer.Reserve(count, m_largePages.load());
            for (auto& entry : m_items)
                take(entry.second.get());
        } else {
            for (CItem* item : m_activeItems)
                count += TakeForReport(kind, item->m_changed) ? 1 : 0;
            buffer.Reserve(count, m_largePages.load());
            for (CItem* item : m_activeItems)
                take(item);
        }
    }
    // Read outside the mutex: the buffer belongs to this call alone, or it is the kept one, which
    // stays marked busy until the buffer's destructor runs.
    const std::vector<IO::ItemState>& states = buffer.Get();
    if (states.empty())
        return;
    Deliver([&](IO::Callback* cb) {
        if (sev_trace_enabled())
            sev_trace(static_cast<int32_t>(0x80000002u), 0, ("ManagerImpl::UpdateClient " + GetGroupName()).c_str(),
                      thisFileName, __LINE__);
        // allGood is false as soon as one reported item has a quality that is not good.
        cb->on_data_change(transactionId, allGood, states);
    });
    // GroupUpdated follows each delivered report, and the session then stamps its last update
    // time.
    GroupUpdated event{this};
    GroupUpdatedEventSource::Fire(event);
}

// --- values

void ManagerImpl::OnDataChange(std::vector<TagState>& states)
{
    if (m_destroyed.load())
        return;
    Start();
    ApplyTagStates(states);
    // In report mode 2 the event thread sends the change report, and this call waits up to 10 s
    // for it to finish.
    if (m_reportMode == 2)
        SignalEventThread(10000);
}

void ManagerImpl::OnDataChange(const std::vector<TagReport>& reports)
{
    if (m_destroyed.load())
        return;
    Start();
    {
        Lock lock(m_serverMutex);
        // The lock is held across the whole batch, so a report sees all of the batch or none of
        // it.
        for (const TagReport& report : reports)
            ApplyTagState(report.tag, *report.state);
    }
    if (m_reportMode == 2)
        SignalEventThread(10000);
}

void ManagerImpl::SignalEventThread(uint32_t waitMs)
{
    if (m_destroyed.load())
        return;
    m_dataEvent.Set();
    (void)m_dataDoneEvent.Wait(waitMs);
}

bool ManagerImpl::ApplyTagStates(const std::vector<TagState>& states)
{
    bool changed = false;
    Lock lock(m_serverMutex);
    for (const TagState& state : states)
        changed = ApplyTagState(state) || changed;
    return changed;
}

bool ManagerImpl::ApplyResults(const Request& request)
{
    Lock lock(m_serverMutex);
    return ApplyResultsLocked(request);
}

bool ManagerImpl::ApplyResultsLocked(const Request& request)
{
    // Results built under an older generation are dropped whole and nothing is applied.
    if (request.GetGeneration() != m_generation)
        return false;
    bool changed = false;
    for (const TagState& state : request.m_results)
        changed = ApplyTagState(state) || changed;
    return changed;
}

void ManagerImpl::SetApplyHook(ApplyHook hook)
{
    Lock lock(m_serverMutex);
    // The flag lets RunApplyHook skip the mutex when no hook is set.
    m_hasApplyHook.store(static_cast<bool>(hook));
    m_applyHook = std::move(hook);
}

void ManagerImpl::RunApplyHook(const char* what)
{
    if (!m_hasApplyHook.load())
        return;
    ApplyHook hook;
    {
        Lock lock(m_serverMutex);
        // The hook is copied under the mutex and called without it, so it may take that mutex
        // itself or be replaced while it runs.
        hook = m_applyHook;
    }
    if (hook)
        hook(what);
}

bool ManagerImpl::ApplyTagState(CTag* tag, const IO::ItemState& state)
{
    // A state without a tag changes nothing.
    if (tag == nullptr)
        return false;
    bool changed = false;
    // A tag may back several items: each item not removed gets the state, and the result is true
    // if any item's SetState reports a change.
    for (CItem* item : tag->GetItems()) {
        if (item->m_removed)
            continue;
        if (item->SetState(state))
            changed = true;
    }
    return changed;
}

void ManagerImpl::SetItemsQuality(const std::vector<TagState>& states, uint32_t quality)
{
    Quality q;
    // Only the opc_quality field of a default Quality is set.
    q.opc_quality = quality;
    Lock lock(m_serverMutex);
    for (const TagState& state : states) {
        CTag* tag = state.GetTag();
        if (tag == nullptr)
            continue;
        for (CItem* item : tag->GetItems())
            if (!item->m_removed)
                item->SetQuality(q);
    }
}

std::shared_ptr<std::vector<IO::ItemState>> ManagerImpl::GetItemStates(const std::vector<TagState>& states,
                                                                       bool& allGood)
{
    Lock lock(m_serverMutex);
    return GetItemStatesLocked(states, allGood);
}

std::shared_ptr<std::vector<IO::ItemState>> ManagerImpl::GetItemStatesLocked(const std::vector<TagState>& states,
                                                                             bool& allGood)
{
    auto out = std::make_shared<std::vector<IO::ItemState>>();
    out->reserve(states.size());
    allGood = true;
    for (const TagState& state : states) {
        CItem* item = state.GetItem();
        // Items no longer in m_items are left out of the result, and allGood covers only the
        // states returned.
        if (item == nullptr || m_items.count(item->GetServerHandle()) == 0)
            continue;
        out->emplace_back();
        item->GetItemState(out->back());
        if (!IsGoodQuality(out->back().dais_quality))
            allGood = false;
    }
    return out;
}

void ManagerImpl::Poll(bool scan)
{
    {
        Lock lock(m_serverMutex);
        if (m_destroyed.load() || !m_state.active)
            return;
    }
    // Mode 2 reads on each poll tick (scan false); mode 1 reads only on an integrity scan, and
    // only when scanning is on; every other case goes straight to the change report.
    if ((m_dataSourceMode == 2 && !scan) || (m_dataSourceMode == 1 && m_integrityScan && scan)) {
        std::unique_ptr<SyncReadRequest> request = MakePollRequest();
        bool changed = false;
        if (!request->m_items.empty()) {
            try {
                // If ExecuteSync throws, the request is dropped, released items are deleted, and
                // no report is made.
                ExecuteSync(request);
            } catch (const std::runtime_error&) {
                // The request is freed before DeleteReleasedItems, so the items it held can be
                // deleted in that call.
                request.reset();
                DeleteReleasedItems();
                return;
            }
            changed = ApplyResults(*request);
        }
        // In mode 1 a change found by the scan shows that a change went unreported, so it is
        // logged.
        if (m_dataSourceMode == 1 && changed)
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl: changes detected during integrity scan");
        request.reset();
        DeleteReleasedItems();
    }
    // Reports every change since the last report, including values pushed in through OnDataChange.
    UpdateClient(REPORT_CHANGED, 0);
}

void ManagerImpl::QueueInitialRead()
{
    {
        Lock lock(m_serverMutex);
        // No initial read for a destroyed or inactive group, or one without active items.
        if (m_destroyed.load() || !m_state.active || m_activeItems.empty())
            return;
    }
    std::unique_ptr<AsyncReadRequest> request = MakeInitialValueRequest();
    if (request->m_items.empty())
        return;
    // From here the queue owns the request.
    QueueAsyncRequest(request.release());
}

// --- request lists

// The request comes from a builder, which took its hold on the items.
void ManagerImpl::QueueAsyncRequest(Request* request)
{
    {
        Lock lock(m_queueMutex);
        m_requestQueue.push_back(request);
    }
    // Wakes the async request thread, which runs ExecuteQueued.
    m_requestEvent.Set();
}

Request* ManagerImpl::NextAsyncRequest()
{
    Lock lock(m_queueMutex);
    if (m_requestQueue.empty())
        return nullptr;
    Request* r = m_requestQueue.front();
    m_requestQueue.pop_front();
    return r;
}

void ManagerImpl::AddPendingRequest(Request* request)
{
    // The deadline is now plus the sync time-out in seconds; for example, a 5 s time-out at 1000
    // ms gives a deadline of 6000.
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(GetSyncTimeout()) * 1000u;
    Lock lock(m_pendingMutex);
    m_pendingRequests.push_back(Pending{request, deadline});
}

bool ManagerImpl::RemovePendingRequest(Request* request)
{
    Lock lock(m_pendingMutex);
    for (auto it = m_pendingRequests.begin(); it != m_pendingRequests.end(); ++it) {
        if (it->request == request) {
            m_pendingRequests.erase(it);
            // True only when the request was still pending; the caller then owns it.
            return true;
        }
    }
    return false;
}

void ManagerImpl::QueueCompletedRequest(Request* request)
{
    {
        Lock lock(m_completedMutex);
        m_completedRequests.push_back(request);
    }
    m_completionEvent.Set();
}

Request* ManagerImpl::NextCompletedRequest()
{
    Lock lock(m_completedMutex);
    if (m_completedRequests.empty())
        return nullptr;
    Request* r = m_completedRequests.front();
    m_completedRequests.pop_front();
    return r;
}

bool ManagerImpl::DeleteCancelledRequest(Request* request)
{
    Lock lock(m_cancelledMutex);
    for (auto it = m_cancelledRequests.begin(); it != m_cancelledRequests.end(); ++it) {
        if (it->request != request)
            continue;
        if (it->reporting) {
            // Its time-out report is running: the reporter deletes it.
            it->answered = true;
            return true;
        }
        m_cancelledRequests.erase(it);
        // The answer came after a cancel or an expiry: the request is deleted with no callback.
        DeleteRequest(request);
        return true;
    }
    return false;
}

Request* ManagerImpl::FindPendingRequest(uint64_t cancelId)
{
    Lock lock(m_pendingMutex);
    for (const Pending& p : m_pendingRequests)
        if (p.request->GetCancelId() == cancelId)
            return p.request;
    return nullptr;
}

bool ManagerImpl::CancelRequest(uint64_t cancelId)
{
    // Both lists under their mutexes in one step: an answer arriving meanwhile
    // finds the request in one of them.
    Lock pending(m_pendingMutex);
    for (auto it = m_pendingRequests.begin(); it != m_pendingRequests.end(); ++it) {
        if (it->request->GetCancelId() != cancelId)
            continue;
        Lock cancelled(m_cancelledMutex);
        // Moved to the cancelled list; its later answer deletes it through DeleteCancelledRequest
        // without any callback.
        m_cancelledRequests.push_back(Cancelled{it->request});
        m_pendingRequests.erase(it);
        return true;
    }
    // False when no pending request has that id, for example one already answered or expired.
    return false;
}

void ManagerImpl::RequestDone(Request* request)
{
    // A pending request goes to the completion thread for its success report; otherwise it was
    // cancelled or expired and is deleted on the cancelled path.
    if (RemovePendingRequest(request)) {
        QueueCompletedRequest(request);
        return;
    }
    if (!DeleteCancelledRequest(request))
        GS_ASSERT_TEXT(false, "DeleteCancelledRequest (pRequest)");
}

void ManagerImpl::DeleteRequest(Request* request)
{
    delete request;
    // Deleting a request drops its hold on its items, so removed items may now be deletable.
    DeleteReleasedItems();
}

// --- completions

void ManagerImpl::AppendErrors(Request& request, std::vector<ItemError>& errors, const char* logText)
{
    Lock lock(m_serverMutex);
    for (const CItemError& e : request.m_errors) {
        ItemError out = e;
        CItem* item = e.GetItem();
        // The item's handles and path are filled in only while the item is still in the group;
        // otherwise the error is passed on as returned.
        if (item != nullptr && m_items.count(item->GetServerHandle()) != 0) {
            out.client_handle = item->client_handle;
            out.server_handle = item->GetServerHandle();
            out.pathname = item->GetTag() != nullptr ? item->GetTag()->GetPathName() : std::string();
            if (logText != nullptr && item->IsInspected()) {
                item->LogHeader();
                char line[512];
                // The log text takes the code and the reason; texts without specifiers simply
                // ignore them.
                snprintf(line, sizeof(line), logText, static_cast<int>(e.err), e.reason.c_str());
                item->LogLine(line);
            }
        }
        errors.push_back(out);
    }
}

void ManagerImpl::AppendItemFailures(Request& request, std::vector<ItemError>& errors)
{
    Lock lock(m_serverMutex);
    for (const TagState& state : request.m_items) {
        ItemError e;
        // Every item of a failed request is reported as an internal server error.
        e.err = ERR_INTERNAL_SERVER_ERROR;
        e.reason = "Internal Server Error";
        e.client_handle = state.client_handle;
        CItem* item = state.GetItem();
        if (item != nullptr) {
            e.server_handle = item->GetServerHandle();
            // The item's client handle is used only while the item is still in the group;
            // otherwise the one recorded in the state stays.
            if (m_items.count(e.server_handle) != 0)
                e.client_handle = item->client_handle;
        }
        if (state.GetTag() != nullptr)
            e.pathname = state.GetTag()->GetPathName();
        errors.push_back(e);
    }
}

void ManagerImpl::ReadCompleted(AsyncReadRequest* request, int16_t kind)
{
    RunApplyHook("read");
    // READ_CLIENT is a read the client asked for and is answered through on_read_complete rather
    // than through a group report.
    if (kind == READ_CLIENT) {
        // The answer is the read's own reply: applied and read back in one
        // hold, so no other reply (a subscription poll) lands in between.
        bool allGood = true;
        std::shared_ptr<std::vector<IO::ItemState>> states;
        {
            Lock lock(m_serverMutex);
            ApplyResultsLocked(*request);
            states = GetItemStatesLocked(request->m_results, allGood);
        }
        std::vector<ItemError> errors;
        AppendErrors(*request, errors, " Read error returned: code = %d, reason = %s");
        const uint64_t tid = request->GetTransactionId();
        Deliver([&](IO::Callback* cb) { cb->on_read_complete(tid, allGood, *states, errors); });
        return;
    }
    // Other read kinds apply their results and then become group reports: a refresh as a full
    // report carrying its transaction id, kind 2 and the initial read as change reports.
    ApplyResults(*request);
    if (kind == READ_REFRESH) {
        UpdateClient(REPORT_ALL, request->GetTransactionId());
    } else if (kind == 2 || kind == READ_INITIAL) {
        UpdateClient(REPORT_CHANGED, 0);
    }
}

void ManagerImpl::ReadFailed(AsyncReadRequest* request, int16_t kind)
{
    // Every item of a failed read is marked bad with its last known value before anything is
    // reported.
    SetItemsQuality(request->m_items, QUALITY_BAD_LAST_KNOWN);
    if (kind == READ_CLIENT) {
        std::vector<ItemError> errors;
        AppendErrors(*request, errors, " Read request failed");
        AppendItemFailures(*request, errors);
        const uint64_t tid = request->GetTransactionId();
        const std::vector<IO::ItemState> none;
        // A failed client read delivers no states, allGood is false, and there is one error per
        // item.
        Deliver([&](IO::Callback* cb) { cb->on_read_complete(tid, false, none, errors); });
    } else if (kind == READ_REFRESH) {
        UpdateClient(REPORT_ALL, request->GetTransactionId());
    } else if (kind == 2 || kind == READ_INITIAL) {
        UpdateClient(REPORT_CHANGED, 0);
    }
}

void ManagerImpl::WriteCompleted(AsyncWriteRequest* request)
{
    std::vector<ItemError> errors;
    AppendErrors(*request, errors, " Write error returned: code = %d, reason = %s");
    const uint64_t tid = request->GetTransactionId();
    Deliver([&](IO::Callback* cb) { cb->on_write_complete(tid, errors); });
}

void ManagerImpl::WriteFailed(AsyncWriteRequest* request)
{
    std::vector<ItemError> errors;
    AppendErrors(*request, errors, " Write request failed");
    AppendItemFailures(*request, errors);
    const uint64_t tid = request->GetTransactionId();
    Deliver([&](IO::Callback* cb) { cb->on_write_complete(tid, errors); });
}

// --- thread steps

void ManagerImpl::ExecuteQueued()
{
    // Once destroyed, no more requests are taken; those still queued stay in the queue.
    while (!m_destroyed.load()) {
        Request* request = NextAsyncRequest();
        if (request == nullptr)
            break;
        // Made pending before Execute, so an answer that arrives during Execute finds it in the
        // pending list.
        AddPendingRequest(request);
        try {
            // Not touched after a successful Execute: the answer may already
            // have handed it to the completion thread.
            request->Execute();
        } catch (const std::runtime_error&) {
            // Still pending means no answer came: the failure is reported here and the request
            // deleted.
            if (RemovePendingRequest(request)) {
                request->ReportFailure();
                DeleteRequest(request);
            } else {
                // Cancelled meanwhile: no answer will come, and no callback.
                (void)DeleteCancelledRequest(request);
            }
        }
    }
    // Expiry is checked after every batch; with the thread's 1000 ms waits this happens at least
    // about once a second.
    ExpirePending();
}

// Requests unanswered after the time-out fail with error 8; their late answer,
// if any, deletes them through the cancelled path.
void ManagerImpl::ExpirePending()
{
    const uint64_t now = NowMs();
    std::vector<Request*> expired;
    {
        Lock pending(m_pendingMutex);
        for (auto it = m_pendingRequests.begin(); it != m_pendingRequests.end();) {
            // Requests whose deadline has not yet come stay pending.
            if (it->deadlineMs > now) {
                ++it;
                continue;
            }
            Lock cancelled(m_cancelledMutex);
            Cancelled c{it->request};
            // While reporting is set, a late answer only marks the request as answered instead of
            // deleting it during its failure report.
            c.reporting = true;
            m_cancelledRequests.push_back(c);
            expired.push_back(it->request);
            it = m_pendingRequests.erase(it);
        }
    }
    for (Request* request : expired)
        FailTimedOut(request);
}

void ManagerImpl::FailTimedOut(Request* request)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl: request of group '%s' unanswered, failed",
         GetGroupName().c_str());
    request->ReportFailure();
    Lock lock(m_cancelledMutex);
    for (auto it = m_cancelledRequests.begin(); it != m_cancelledRequests.end(); ++it) {
        if (it->request != request)
            continue;
        // When the answer arrived during the report, the request is deleted now; otherwise it
        // stays on the cancelled list until its answer deletes it.
        if (it->answered) {
            m_cancelledRequests.erase(it);
            DeleteRequest(request);
        } else {
            it->reporting = false;
        }
        return;
    }
}

void ManagerImpl::DeliverCompleted()
{
    while (true) {
        Request* request = NextCompletedRequest();
        if (request == nullptr)
            break;
        // After destroy, completed requests are deleted without any report.
        if (!m_destroyed.load())
            request->ReportSuccess();
        DeleteRequest(request);
    }
}

// destroy: pending requests get until their time-out; those still unanswered
// then, and cancelled ones after a further time-out, are given up.
void ManagerImpl::WaitForRequests()
{
    // One bound covers both phases; for example, with a 5 s time-out the two lists together get
    // about 5 s.
    const uint64_t bound = NowMs() + static_cast<uint64_t>(GetSyncTimeout()) * 1000u;
    auto empty = [this](bool pendingList) {
        if (pendingList) {
            Lock lock(m_pendingMutex);
            return m_pendingRequests.empty();
        }
        Lock lock(m_cancelledMutex);
        return m_cancelledRequests.empty();
    };
    // The pending list is drained first, then the cancelled list, both within the same bound.
    for (bool pendingList : {true, false}) {
        while (!empty(pendingList) && NowMs() < bound) {
            // Answers take requests off the lists; a timed wait on an event
            // nobody sets paces the checks.
            Event pace(false, true);
            (void)pace.Wait(100);
            if (pendingList)
                ExpirePending();
        }
    }
    // Given up: each now belongs to its answer, which deletes it.
    std::vector<Request*> left;
    {
        Lock lock(m_pendingMutex);
        for (const Pending& p : m_pendingRequests)
            left.push_back(p.request);
        m_pendingRequests.clear();
    }
    {
        Lock lock(m_cancelledMutex);
        for (const Cancelled& c : m_cancelledRequests)
            left.push_back(c.request);
        m_cancelledRequests.clear();
    }
    {
        // Their late answers must not reach the items deleted next.
        Lock lock(m_serverMutex);
        for (Request* r : left) {
            for (TagState& state : r->m_items) {
                CItem* item = state.GetItem();
                // The given-up request's hold on each item is released here, so the items can be
                // deleted.
                if (item != nullptr && item->m_outstanding > 0)
                    --item->m_outstanding;
            }
            // Emptied so that a late answer finds nothing to apply or report.
            r->m_items.clear();
            r->m_results.clear();
            r->m_errors.clear();
        }
    }
    for (Request* r : left)
        (void)r->Abandon();
    if (!left.empty())
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ManagerImpl: %zu request(s) of group '%s' never answered",
             left.size(), GetGroupName().c_str());
}

// --- threads and timers

namespace {

// Waits on the terminate event and the given ones; index 0 ends the loop.
int WaitFor(Event* term, std::initializer_list<Event*> events, uint32_t limit)
{
    // The terminate event goes first, so index 0 means terminate and the given events follow from
    // index 1 in order.
    EventList list;
    list.push_back(term);
    for (Event* e : events)
        list.push_back(e);
    return WaitForMultipleEvents(list, limit);
}

}  // namespace

// True only when the run event fired; termination or any other result keeps the thread from
// starting.
bool ManagerImpl::WaitForStart(Event* term) { return WaitFor(term, {&m_runEvent}, INFINITE) == 1; }

uint32_t ManagerImpl::RunManagerThread(TAVREL::SystemObjects::Thread&, Event* term)
{
    if (!WaitForStart(term))
        return 0;
    do_thread_start();
    while (!m_destroyed.load()) {
        const int r = WaitFor(term, {&m_initialReadEvent}, INFINITE);
        if (r == 0)
            break;
        // Any other result, or destroy while waiting, loops without acting.
        if (r != 1 || m_destroyed.load())
            continue;
        // Each initial-read signal sends an active report and then queues the initial read.
        UpdateClient(REPORT_ACTIVE, 0);
        QueueInitialRead();
    }
    do_thread_end();
    return 0;
}

uint32_t ManagerImpl::RunPollThread(TAVREL::SystemObjects::Thread&, Event* term)
{
    if (!WaitForStart(term))
        return 0;
    do_thread_start();
    while (!m_destroyed.load()) {
        // The poll event (index 1) polls without scanning; the scan event (index 2) runs an
        // integrity scan.
        const int r = WaitFor(term, {&m_pollEvent, &m_scanEvent}, INFINITE);
        if (r == 0)
            break;
        if (r == 1)
            Poll(false);
        else if (r == 2)
            Poll(true);
    }
    do_thread_end();
    return 0;
}

uint32_t ManagerImpl::RunAsyncReqThread(TAVREL::SystemObjects::Thread&, Event* term)
{
    if (!WaitForStart(term))
        return 0;
    do_thread_start();
    while (!m_destroyed.load()) {
        // The 1000 ms limit lets ExecuteQueued, and with it ExpirePending, run even when no
        // request arrives.
        if (WaitFor(term, {&m_requestEvent}, 1000) == 0)
            break;
        ExecuteQueued();
    }
    do_thread_end();
    return 0;
}

uint32_t ManagerImpl::RunAsyncEventThread(TAVREL::SystemObjects::Thread&, Event* term)
{
    if (!WaitForStart(term))
        return 0;
    while (!m_destroyed.load()) {
        const int r = WaitFor(term, {&m_dataEvent}, INFINITE);
        if (r == 0)
            break;
        if (r != 1)
            continue;
        // In any other report mode the done event is still set, so SignalEventThread returns
        // without waiting out its limit.
        if (m_reportMode == 2)
            UpdateClient(REPORT_CHANGED, 0);
        m_dataDoneEvent.Set();
    }
    return 0;
}

uint32_t ManagerImpl::RunCompletionThread(TAVREL::SystemObjects::Thread&, Event* term)
{
    if (!WaitForStart(term))
        return 0;
    while (!m_destroyed.load()) {
        // The 1000 ms limit also rechecks the destroyed flag about once a second.
        if (WaitFor(term, {&m_completionEvent}, 1000) == 0)
            break;
        DeliverCompleted();
    }
    return 0;
}

void ManagerImpl::OnManagerTimer()
{
    // The tick is stored even after destroy; only the poll signal stops.
    m_reportTickMs.store(stime_elapsed_ms());
    if (!m_destroyed.load())
        m_pollEvent.Set();
}

void ManagerImpl::OnScanTimer()
{
    // Scan ticks are ignored while integrity scanning is off.
    if (!m_destroyed.load() && m_integrityScan)
        m_scanEvent.Set();
}

// Each thread and timer forwards to its owning manager, and each thread passes its own terminate
// event.
uint32_t ManagerThread::Run() { return GetOwner()->RunManagerThread(*this, m_pTermEvent.get()); }
uint32_t PollThread::Run() { return GetOwner()->RunPollThread(*this, m_pTermEvent.get()); }
uint32_t AsyncReqThread::Run() { return GetOwner()->RunAsyncReqThread(*this, m_pTermEvent.get()); }
uint32_t AsyncEventThread::Run() { return GetOwner()->RunAsyncEventThread(*this, m_pTermEvent.get()); }
uint32_t CompletionThread::Run() { return GetOwner()->RunCompletionThread(*this, m_pTermEvent.get()); }
void ManagerTimer::OnTimer() { GetOwner()->OnManagerTimer(); }
void ScanTimer::OnTimer() { GetOwner()->OnScanTimer(); }

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
