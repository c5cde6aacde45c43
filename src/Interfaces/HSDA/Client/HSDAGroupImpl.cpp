// The real-time data group manager: subscription, polled refresh, group reads
// and writes, and the connection events.
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDAGroupRules.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/HSDA/Generic/DAISRequest.h"
#include "runtime/stime.h"
#include "zebutil/TokenTable.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

using DAIS::CItemError;
using DAIS::ItemError;
using DAIS::TagState;
using DAIS::DataAccess::Group::CItem;
using TAVREL::SystemObjects::Lock;

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDAGroupImpl";

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ToQuality(const OPCDAXML::OPCQuality& in, DAIS::Quality& out)
{
    out.opc_quality = in.Quality;
    out.user_quality = in.VendorField;
}

// The state an item value of a reply gives a tag and item.
TagState MakeState(CItem* item, const OPCDAXML::ItemValue& value)
{
    TagState state(item->GetTag(), item);
    state.value = value.Value;
    ToQuality(value.Quality, state.dais_quality);
    ToDateTime(value.Timestamp, state.time_stamp);
    state.client_handle = item->client_handle;
    return state;
}

// A request position read back from a decimal item handle; false when it is none.
bool ParsePosition(const std::string& text, size_t count, size_t& position)
{
    if (text.empty() || text.size() > 9)
        return false;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    if (value >= count)
        return false;
    position = value;
    return true;
}

} // namespace

void PingTimer::OnTimer()
{
    if (HSDAManagerImpl* owner = GetOwner()) {
        owner->RunPingTimer();
        owner->CheckPingPhase();
    }
}

uint32_t ResubscribeThread::Run()
{
    return GetOwner()->RunResubscribeThread(m_pTermEvent.get());
}

HSDAManagerImpl::HSDAManagerImpl(const DAIS::DataAccess::Group::State& state, uint32_t& revisedRate,
                                 DAIS::ServerImpl* server)
    : ManagerImpl(state, revisedRate, server, 1, 1, true, false, 60),
      m_client(dynamic_cast<HSDAServerImpl*>(server))
{
    if (m_client == nullptr)
        throw DAIS::Server::GeneralError("HSDA group manager without an HSDA server");
    m_rate.store(RevisedUpdateRate(state.update_rate));
    m_pingTimer.SetOwner(this);
    m_resubscribeThread.SetOwner(this);
    m_resubscribeThread.Start();
    m_client->AddManager(this);
    m_connected.store(m_client->validState());
    m_handlersSet.store(true);
    m_client->SetConnErrorHandler(this);
    m_client->SetConnRestoreHandler(this);
}

HSDAManagerImpl::~HSDAManagerImpl()
{
    // Without the server mutex: an unadvise waits for a delivery in progress,
    // which may itself wait for that mutex.
    destroy();
    if (m_handlersSet.exchange(false)) {
        m_client->RemoveConnErrorHandler(this);
        m_client->RemoveConnRestoreHandler(this);
    }
    m_resubscribeThread.Stop();
    m_pingTimer.Stop();
    m_client->RemoveManager(this);
}

std::string HSDAManagerImpl::GetSubscriptionHandle()
{
    Lock lock(m_handleMutex);
    return m_subscriptionHandle;
}

bool HSDAManagerImpl::GroupActive()
{
    return !IsDestroyed() && get_state().active;
}

void HSDAManagerImpl::FillOptions(OPCDAXML::ReqOptions& options) const
{
    options.ReturnErrorText = false;
    options.ReturnDiagnosticInfo = false;
    options.ReturnItemTime = true;
    options.ReturnItemPath = false;
    options.ReturnItemName = false;
}

// ---- hooks

void HSDAManagerImpl::do_destroy()
{
    // The handlers go first and without any lock of ours: their removal waits
    // for a connection event in progress, which takes the subscription lock.
    if (m_handlersSet.exchange(false)) {
        m_client->RemoveConnErrorHandler(this);
        m_client->RemoveConnRestoreHandler(this);
    }
    m_resubscribeThread.Stop();
    {
        Lock lock(m_subMutex);
        m_retryPending.store(false);
        CancelSubscription();
    }
    // Still registered: answers to the requests destroy waits for must reach us
    // (do_post_remove_entries removes it once they are settled).
}

uint32_t HSDAManagerImpl::do_set_state(const DAIS::DataAccess::Group::State& state)
{
    const uint32_t revised = RevisedUpdateRate(state.update_rate);
    if (!state.active)
        return revised;
    Lock lock(m_subMutex);
    if (!m_subscribed.load() || m_pingTimer.GetPeriod() != revised) {
        m_rate.store(revised);
        std::vector<ItemError> errors;
        ActivateSubscription(errors);
    }
    return revised;
}

void HSDAManagerImpl::do_create_entries(std::vector<CItem*>& /*items*/, std::vector<ItemError>& errors)
{
    Lock lock(m_subMutex);
    ActivateSubscription(errors);
}

void HSDAManagerImpl::do_post_remove_entries()
{
    if (IsDestroyed()) {
        // destroy settled the requests: answered, or given up to their answers.
        m_client->RemoveManager(this);
        return;
    }
    Lock lock(m_subMutex);
    std::vector<ItemError> errors;
    ActivateSubscription(errors);
}

// ---- subscription

bool HSDAManagerImpl::ActivateSubscription(std::vector<ItemError>& errors)
{
    if (!m_connected.load() || IsDestroyed())
        return false;
    CancelSubscription();

    HSDAReq request;
    request.type = OPCDAXML::HSDA_SUBSCRIBE;
    OPCDAXML::SubscribeReq& sub = request.Subscribe;
    FillOptions(sub.Options);
    const uint32_t rate = m_rate.load();
    std::vector<uint64_t> handles;
    uint64_t generation = 0;
    {
        std::vector<CItem*> items;
        Lock lock(ServerMutex());
        generation = ConnectionGeneration();
        GetItems(items);
        for (CItem* item : items) {
            if (item->m_removed)
                continue; // removed items are not subscribed
            handles.push_back(item->GetServerHandle());
            OPCDAXML::SubReqItem entry;
            item->MakeSubscriptionItem(static_cast<uint32_t>(handles.size()), entry);
            sub.Items.push_back(std::move(entry));
        }
    }
    if (handles.empty())
        return true;
    sub.RequestedSamplingRate = static_cast<int32_t>(rate);
    sub.EnableBuffering = false;
    sub.ReturnValuesOnReply = true;
    sub.SubscriptionPingRate = static_cast<int32_t>(SubscriptionPingRate(rate));
    {
        Lock lock(m_handleMutex);
        m_tokenHandles = handles;
    }

    try {
        std::unique_ptr<HSDAResp> reply = m_client->SendSyncRequest(request);
        {
            Lock lock(m_handleMutex);
            m_subscriptionHandle = reply->Subscribe.ServerSubHandle;
        }
        bool started = false;
        {
            Lock lock(ServerMutex());
            // Values of a reply taken before a connection error do not apply.
            const bool current = generation == ConnectionGeneration();
            for (const OPCDAXML::SubItemValue& value : reply->Subscribe.Items) {
                CItem* item = FindItemByHandle(value.ClientItemHandle);
                if (item == nullptr)
                    continue;
                if (value.ResultID != 0) {
                    ItemError error;
                    item->MakeError(2, error);
                    error.server_handle = item->GetServerHandle();
                    error.reason = ItemErrorText(2);
                    errors.push_back(error);
                    continue;
                }
                if (item->active && current)
                    ApplyValue(item, value, started);
            }
        }
        ValuesApplied(started);
        m_pingTimer.SetOwner(this);
        m_subscribed.store(true);
        m_retryPending.store(false);
        m_retryAttempt.store(0);
        m_pollTimeouts.store(0);
        StartPingTimer(rate);
        return true;
    } catch (const std::runtime_error& e) {
        ZEB_COMM_ERR_LOG("HSDA group %s: Subscribe failed: %s", GetGroupName().c_str(), e.what());
    }
    // Refused or unanswered: the active items turn bad and the ping timer
    // runs on to start a retry after the back-off.
    ReportCommFailure();
    ScheduleRetry();
    StartPingTimer(rate);
    return false;
}

void HSDAManagerImpl::StartPingTimer(uint32_t rate)
{
    m_pingTimer.SetPeriod(rate);
    m_pingTimer.StartFirst(PingFirstDelayMs(stime_elapsed_ms(), GetReportTickMs(), rate));
}

void HSDAManagerImpl::CheckPingPhase()
{
    if (!PingNearReportTick(stime_elapsed_ms(), GetReportTickMs(), m_pingTimer.GetPeriod()))
        return;
    // Set out of phase again on the resubscribe thread: a tick cannot restart its own timer.
    m_rephasePending.store(true);
    m_retryEvent.Set();
}

void HSDAManagerImpl::CancelSubscription()
{
    m_pingTimer.Stop();
    if (!m_subscribed.exchange(false) || !m_connected.load())
        return;
    HSDAReq request;
    request.type = OPCDAXML::HSDA_SUB_CANCEL;
    request.SubCancel.ServerSubHandle = GetSubscriptionHandle();
    try {
        m_client->SendSyncRequest(request);
    } catch (const std::runtime_error& e) {
        ZEB_COMM_ERR_LOG("HSDA group %s: SubscriptionCancel failed: %s", GetGroupName().c_str(), e.what());
    }
}

void HSDAManagerImpl::ScheduleRetry()
{
    const uint32_t attempt = m_retryAttempt.fetch_add(1) + 1;
    m_retryAtMs.store(SteadyMs() + SubscriptionRetryDelayMs(attempt));
    m_retryPending.store(true);
}

void HSDAManagerImpl::ReportCommFailure()
{
    bool started = false;
    {
        Lock lock(ServerMutex());
        ReportCommFailureLocked(started);
    }
    ValuesApplied(started);
}

void HSDAManagerImpl::ReportCommFailureLocked(bool& started)
{
    const ::DateTime now = DAIS::NowWithMilliseconds();
    for (CItem* item : GetActiveItems()) {
        TagState state(item->GetTag(), item);
        state.dais_quality.opc_quality = DAIS::QUALITY_BAD_COMM_FAILURE;
        state.dais_quality.user_quality = 0;
        state.time_stamp = now;
        state.client_handle = item->client_handle;
        ApplyState(state, started);
    }
}

void HSDAManagerImpl::RunPingTimer()
{
    if (!m_connected.load())
        return;
    if (m_retryPending.load()) {
        // The retry stops this timer: it runs on the resubscribe thread.
        if (SteadyMs() >= m_retryAtMs.load() && GroupActive())
            m_retryEvent.Set();
        return;
    }
    // Decided in one hold with the connection's generation, which the poll
    // carries to its ending.
    uint64_t generation = 0;
    {
        Lock lock(ServerMutex());
        if (!m_connected.load() || !m_subscribed.load() || m_pollOutstanding.load() || !GroupActive())
            return;
        m_pollOutstanding.store(true);
        generation = ConnectionGeneration();
    }
    HSDAReq request;
    request.type = OPCDAXML::HSDA_SUB_POLLED_REFRESH;
    FillOptions(request.SubPolledRefresh.Options);
    request.SubPolledRefresh.ServerSubHandles.push_back(GetSubscriptionHandle());
    try {
        m_client->SendPollRequest(request, this, generation);
    } catch (const std::runtime_error& e) {
        {
            Lock lock(ServerMutex());
            (void)EndPoll(generation);
        }
        ZEB_COMM_ERR_LOG("HSDA group %s: SubscriptionPolledRefresh failed: %s", GetGroupName().c_str(), e.what());
    }
}

bool HSDAManagerImpl::EndPoll(uint64_t generation)
{
    if (generation != ConnectionGeneration())
        return false;
    m_pollOutstanding.store(false);
    return true;
}

void HSDAManagerImpl::AbandonPoll(uint64_t generation)
{
    Lock lock(ServerMutex());
    if (EndPoll(generation))
        m_pollTimeouts.store(0);
}

void HSDAManagerImpl::FailPoll(uint64_t generation)
{
    Lock lock(ServerMutex());
    if (EndPoll(generation))
        m_pollTimeouts.store(0);
}

void HSDAManagerImpl::PollTimedOut(uint64_t generation)
{
    bool again = false;
    {
        Lock lock(ServerMutex());
        if (!EndPoll(generation))
            return;
        again = m_pollTimeouts.fetch_add(1) + 1 >= 2;
        if (again)
            m_pollTimeouts.store(0);
    }
    ZEB_COMM_ERR_LOG("HSDA group %s: SubscriptionPolledRefresh timed out", GetGroupName().c_str());
    if (!again)
        return;
    // Subscribed again on the resubscribe thread (this runs under the
    // client's table of pending requests and must not send), at once.
    ZEB_COMM_ERR_LOG("HSDA group %s: polls unanswered twice in a row, subscribing again", GetGroupName().c_str());
    m_retryAtMs.store(SteadyMs());
    m_retryPending.store(true);
    m_retryEvent.Set();
}

uint32_t HSDAManagerImpl::RunResubscribeThread(TAVREL::SystemObjects::Event* term)
{
    const TAVREL::SystemObjects::EventList events{term, &m_retryEvent};
    for (;;) {
        const int which = TAVREL::SystemObjects::WaitForMultipleEvents(events);
        if (which != 1)
            return 0;
        // The tick that asked for a new phase is ending: stopping its timer
        // while it runs would wait a whole second.
        while (m_rephasePending.load() && m_pingTimer.IsBusy())
            TAVREL::SystemObjects::Sleep(1);
        Lock lock(m_subMutex);
        if (m_lostPending.exchange(false)) {
            // What the loss left: nothing is sent (the connection is gone,
            // or a restore came since and subscribes afresh below).
            m_pingTimer.Stop();
            m_subscribed.store(false);
        }
        if (m_rephasePending.exchange(false) && !m_retryPending.load() && m_pingTimer.IsRunning()) {
            m_pingTimer.Stop();
            StartPingTimer(m_pingTimer.GetPeriod());
        }
        bool now = m_restorePending.exchange(false);
        if (!now) {
            if (!m_retryPending.load() || !GroupActive())
                continue;
        }
        if (!m_connected.load() || IsDestroyed())
            continue;
        // After a restore, or a retry: fresh values are asked for at once.
        std::vector<ItemError> errors;
        if (ActivateSubscription(errors))
            RunPingTimer();
    }
}

void HSDAManagerImpl::ProcessPollResponse(const HSDAResp& reply, uint64_t generation)
{
    RunApplyHook("poll");
    const OPCDAXML::SubPolledRefreshResp& poll = reply.SubPolledRefresh;
    bool started = false;
    bool lost = false;
    {
        // Whether the values still apply is decided in the hold that applies
        // them: a connection error raises the generation and reports the
        // items bad in a hold of its own, before or after this one.
        Lock lock(ServerMutex());
        if (!EndPoll(generation))
            return;
        m_pollTimeouts.store(0);
        if (!m_subscribed.load())
            return;
        if (!poll.InvalidServerSubHandles.empty()) {
            // The server no longer knows the subscription: the values are
            // stale until a new one stands.
            if (m_subscribed.exchange(false)) {
                ReportCommFailureLocked(started);
                lost = true;
            }
        } else if (!poll.ReplyLists.empty()) {
            for (const OPCDAXML::ItemValue& value : poll.ReplyLists.front().Items) {
                if (value.ResultID != 0)
                    continue;
                CItem* item = FindItemByHandle(value.ClientItemHandle);
                if (item != nullptr && item->active)
                    ApplyValue(item, value, started);
            }
        }
    }
    // Older values were lost at the server; the returned ones still apply.
    if (poll.DataBufferOverflow)
        ZEB_COMM_ERR_LOG("Buffer overflow");
    if (!poll.InvalidServerSubHandles.empty())
        ZEB_COMM_ERR_LOG("HSDA group %s: the server reports the subscription invalid", GetGroupName().c_str());
    if (lost)
        ScheduleRetry();
    ValuesApplied(started);
}

void HSDAManagerImpl::ApplyValue(CItem* item, const OPCDAXML::ItemValue& value, bool& started)
{
    ApplyState(MakeState(item, value), started);
}

void HSDAManagerImpl::ApplyState(const TagState& state, bool& started)
{
    if (!started) {
        if (IsDestroyed())
            return;
        Start();
        started = true;
    }
    ApplyTagState(state);
}

void HSDAManagerImpl::ValuesApplied(bool started)
{
    if (started && GetEventMode() == 2)
        SignalEventThread(10000);
}

CItem* HSDAManagerImpl::FindItemByHandle(const std::string& handle)
{
    uint32_t token = 0;
    if (!TAVREL::ParseToken(handle, token) || token == 0)
        return nullptr;
    uint64_t serverHandle = 0;
    {
        Lock lock(m_handleMutex);
        if (token > m_tokenHandles.size())
            return nullptr;
        serverHandle = m_tokenHandles[token - 1];
    }
    CItem* item = FindItem(serverHandle);
    return item != nullptr && !item->m_removed ? item : nullptr;
}

// ---- connection events

void HSDAManagerImpl::HandleClientConnError()
{
    bool started = false;
    {
        // One hold: from here on every answer to what was sent before is
        // dropped (a new generation), and the loss is reported, so no answer
        // can turn an item good again before the restore.
        Lock lock(ServerMutex());
        if (IsDestroyed())
            return;
        m_connected.store(false);
        m_pollOutstanding.store(false);
        RaiseConnectionGeneration();
        ReportCommFailureLocked(started);
    }
    ValuesApplied(started);
    // The subscription lock is the resubscribe thread's to take: a subscribe
    // or cancel in progress holds it across its request, and the client
    // object's event thread must not wait for that (the handlers after this
    // one, and the next loss, would hear of it only then).
    m_subscribed.store(false);
    m_retryPending.store(false); // the restore subscribes again
    m_restorePending.store(false);
    m_lostPending.store(true);
    m_retryEvent.Set();
}

void HSDAManagerImpl::HandleClientConnRestore()
{
    {
        Lock lock(ServerMutex());
        if (IsDestroyed() || m_connected.load())
            return;
        m_connected.store(true);
    }
    // Subscribed again on the resubscribe thread: a Subscribe left unanswered
    // would otherwise hold the client object's event thread, and a loss of
    // the connection meanwhile would wait for it (up to the request time-out)
    // before anything waiting on the lost connection fails.
    m_restorePending.store(true);
    m_retryEvent.Set();
}

// ---- reads and writes

void HSDAManagerImpl::ExecuteRead(DAIS::ReadRequest* request)
{
    if (!m_connected.load())
        throw ZEBCommManagement::NetworkError("HSDA Server is unreachable.");
    HSDAReq message;
    message.type = OPCDAXML::HSDA_READ;
    FillOptions(message.Read.Options);
    {
        Lock lock(ServerMutex());
        for (size_t i = 0; i < request->m_items.size(); ++i) {
            const TagState& state = request->m_items[i];
            OPCDAXML::ReadReqItem item;
            NameItem(state.GetTag()->GetIdentification(), item.ItemPath, item.ItemName);
            item.ReqType = state.GetItem()->requested_data_type;
            item.ClientItemHandle = std::to_string(i);
            if (state.GetItem()->IsInspected()) {
                state.GetItem()->LogHeader();
                state.GetItem()->LogLine("  Item being read");
            }
            message.Read.Items.push_back(std::move(item));
        }
    }
    m_client->SendAsyncRequest(message, request);
}

void HSDAManagerImpl::ExecuteWrite(DAIS::WriteRequest* request)
{
    if (!m_connected.load())
        throw ZEBCommManagement::NetworkError("HSDA Server is unreachable.");
    HSDAReq message;
    message.type = OPCDAXML::HSDA_WRITE;
    FillOptions(message.Write.Options);
    message.Write.ReturnValuesOnReply = false;
    {
        Lock lock(ServerMutex());
        for (size_t i = 0; i < request->m_items.size(); ++i) {
            const TagState& state = request->m_items[i];
            OPCDAXML::ItemValue item;
            NameItem(state.GetTag()->GetIdentification(), item.ItemPath, item.ItemName);
            item.Value = state.value;
            item.Quality.Quality = OPCDAXML::QUALITY_GOOD;
            item.ClientItemHandle = std::to_string(i);
            if (state.GetItem()->IsInspected()) {
                state.GetItem()->LogHeader();
                state.GetItem()->LogLine("  Item being written");
            }
            message.Write.Items.push_back(std::move(item));
        }
    }
    m_client->SendAsyncRequest(message, request);
}

void HSDAManagerImpl::ProcessAsyncResponse(const HSDAResp& reply, DAIS::Request* request)
{
    if (reply.type == OPCDAXML::HSDA_READ) {
        ProcessReadResponse(reply, *request);
    } else if (reply.type == OPCDAXML::HSDA_WRITE) {
        ProcessWriteResponse(reply, *request);
    } else {
        ZEB_COMM_ERR_LOG("Unexpected Async Response");
        throw std::runtime_error("Unexpected Async Response");
    }
}

void HSDAManagerImpl::ProcessReadResponse(const HSDAResp& reply, DAIS::Request& request)
{
    {
        Lock lock(ServerMutex());
        request.m_results.reserve(request.m_results.size() + reply.Read.Items.size());
        for (const OPCDAXML::ItemValue& value : reply.Read.Items) {
            size_t position = 0;
            if (!ParsePosition(value.ClientItemHandle, request.m_items.size(), position))
                continue;
            const TagState& state = request.m_items[position];
            if (value.ResultID != 0) {
                CItemError error(state.GetItem());
                state.GetItem()->MakeError(MapResultID(value.ResultID), error);
                error.reason = ItemErrorText(error.err);
                request.m_errors.push_back(error);
            } else {
                request.m_results.push_back(MakeState(state.GetItem(), value));
            }
        }
    }
    request.Complete();
}

void HSDAManagerImpl::ProcessWriteResponse(const HSDAResp& reply, DAIS::Request& request)
{
    {
        Lock lock(ServerMutex());
        for (const OPCDAXML::ItemValue& value : reply.Write.Items) {
            size_t position = 0;
            if (value.ResultID == 0 || !ParsePosition(value.ClientItemHandle, request.m_items.size(), position))
                continue;
            const TagState& state = request.m_items[position];
            CItemError error(state.GetItem());
            state.GetItem()->MakeError(MapResultID(value.ResultID), error);
            error.reason = ItemErrorText(error.err);
            request.m_errors.push_back(error);
        }
    }
    request.Complete();
}

void HSDAManagerImpl::FailAll(DAIS::Request* request, const char* reason)
{
    {
        Lock lock(ServerMutex());
        for (const TagState& state : request->m_items) {
            CItemError error(state.GetItem());
            state.GetItem()->MakeError(8, error);
            error.reason = reason;
            request->m_errors.push_back(error);
        }
    }
    request->MarkFailed();
    request->Complete();
}

void HSDAManagerImpl::AbandonRequest(DAIS::Request* request)
{
    FailAll(request, "Fault Response received");
}

void HSDAManagerImpl::FailRequest(DAIS::Request* request)
{
    FailAll(request, "Request could not be satisfied due to internal problems");
}

void HSDAManagerImpl::RequestTimedOut(DAIS::Request* request)
{
    FailAll(request, "Request Timeout");
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
