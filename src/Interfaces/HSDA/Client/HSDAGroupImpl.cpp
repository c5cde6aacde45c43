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
    if (HSDAManagerImpl* owner = GetOwner())
        owner->RunPingTimer();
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
    {
        std::vector<CItem*> items;
        Lock lock(ServerMutex());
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
                if (item->active)
                    ApplyValue(item, value, started);
            }
        }
        ValuesApplied(started);
        m_pingTimer.SetPeriod(rate);
        m_pingTimer.SetOwner(this);
        m_subscribed.store(true);
        m_retryPending.store(false);
        m_retryAttempt.store(0);
        m_pingTimer.Start();
        return true;
    } catch (const std::runtime_error& e) {
        ZEB_COMM_ERR_LOG("HSDA group %s: Subscribe failed: %s", GetGroupName().c_str(), e.what());
    }
    // Refused or unanswered: the active items turn bad and the ping timer
    // runs on to start a retry after the back-off.
    ReportCommFailure();
    ScheduleRetry();
    m_pingTimer.SetPeriod(rate);
    m_pingTimer.Start();
    return false;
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
    const ::DateTime now = DAIS::NowWithMilliseconds();
    std::vector<TagState> states;
    {
        Lock lock(ServerMutex());
        for (CItem* item : GetActiveItems()) {
            TagState state(item->GetTag(), item);
            state.dais_quality.opc_quality = DAIS::QUALITY_BAD_COMM_FAILURE;
            state.dais_quality.user_quality = 0;
            state.time_stamp = now;
            state.client_handle = item->client_handle;
            states.push_back(state);
        }
    }
    if (!states.empty())
        OnDataChange(states);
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
    if (!m_subscribed.load() || m_pollOutstanding.load())
        return;
    if (!GroupActive())
        return;
    HSDAReq request;
    request.type = OPCDAXML::HSDA_SUB_POLLED_REFRESH;
    FillOptions(request.SubPolledRefresh.Options);
    request.SubPolledRefresh.ServerSubHandles.push_back(GetSubscriptionHandle());
    m_pollOutstanding.store(true);
    try {
        m_client->SendPollRequest(request, this);
    } catch (const std::runtime_error& e) {
        m_pollOutstanding.store(false);
        ZEB_COMM_ERR_LOG("HSDA group %s: SubscriptionPolledRefresh failed: %s", GetGroupName().c_str(), e.what());
    }
}

uint32_t HSDAManagerImpl::RunResubscribeThread(TAVREL::SystemObjects::Event* term)
{
    const TAVREL::SystemObjects::EventList events{term, &m_retryEvent};
    for (;;) {
        const int which = TAVREL::SystemObjects::WaitForMultipleEvents(events);
        if (which != 1)
            return 0;
        Lock lock(m_subMutex);
        if (!m_retryPending.load() || !m_connected.load() || !GroupActive())
            continue;
        std::vector<ItemError> errors;
        ActivateSubscription(errors);
    }
}

void HSDAManagerImpl::ProcessPollResponse(const HSDAResp& reply)
{
    m_pollOutstanding.store(false);
    // A poll of a subscription lost meanwhile (a connection error reported
    // the items bad): its values must not turn them good again.
    if (!m_subscribed.load())
        return;
    const OPCDAXML::SubPolledRefreshResp& poll = reply.SubPolledRefresh;
    if (poll.DataBufferOverflow) {
        // Older values were lost at the server; the returned ones still apply.
        ZEB_COMM_ERR_LOG("Buffer overflow");
    }
    if (!poll.InvalidServerSubHandles.empty()) {
        // The server no longer knows the subscription: the values are stale
        // until a new one stands.
        ZEB_COMM_ERR_LOG("HSDA group %s: the server reports the subscription invalid", GetGroupName().c_str());
        if (m_subscribed.exchange(false)) {
            ReportCommFailure();
            ScheduleRetry();
        }
        return;
    }
    if (poll.ReplyLists.empty())
        return;
    bool started = false;
    {
        Lock lock(ServerMutex());
        for (const OPCDAXML::ItemValue& value : poll.ReplyLists.front().Items) {
            if (value.ResultID != 0)
                continue;
            CItem* item = FindItemByHandle(value.ClientItemHandle);
            if (item != nullptr && item->active)
                ApplyValue(item, value, started);
        }
    }
    ValuesApplied(started);
}

void HSDAManagerImpl::ApplyValue(CItem* item, const OPCDAXML::ItemValue& value, bool& started)
{
    if (!started) {
        if (IsDestroyed())
            return;
        Start();
        started = true;
    }
    ApplyTagState(MakeState(item, value));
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
    {
        Lock lock(ServerMutex());
        if (IsDestroyed())
            return;
        m_connected.store(false);
    }
    m_pollOutstanding.store(false);
    {
        Lock lock(m_subMutex);
        m_retryPending.store(false); // the restore subscribes again
        CancelSubscription();
    }
    ReportCommFailure();
}

void HSDAManagerImpl::HandleClientConnRestore()
{
    {
        Lock lock(ServerMutex());
        if (IsDestroyed() || m_connected.load())
            return;
        m_connected.store(true);
    }
    Lock lock(m_subMutex);
    std::vector<ItemError> errors;
    if (ActivateSubscription(errors))
        RunPingTimer();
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

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
