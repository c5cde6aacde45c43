// Reads and writes of an aggregated group: the fan-out over its AgGroups (one
// remote asynchronous request per group) and each group's forward. The
// answers come back through the remote server's callback (AgGathering.cpp).
//
// Locking: the fan-out holds the aggregated server's mutex throughout; a
// forward registers its transaction under the remote server's mutex before
// the remote call, so that an early completion finds it; the request's item
// errors and states are appended under the request's mutex.
#include <chrono>
#include <stdexcept>
#include <utility>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/AgRequest.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"

namespace {
const char* const thisFileName = "AgForward.cpp";
constexpr int32_t kForwardTrace = 0x40000003;
constexpr int16_t kForwardNotConnected = 8;
constexpr int16_t kForwardCreateFailed = 9;
constexpr uint32_t kPendingPollMs = 5;

int64_t FanOutNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ForwardTrace(const char* text, int32_t value = 0)
{
    if (sev_trace_enabled())
        sev_trace(kForwardTrace, value, text, thisFileName, __LINE__);
}
} // namespace

namespace HSDAClient {

using DataAccess::Group::AgGroup;
using DataAccess::Group::AgRequest;
using DataAccess::Group::HSDAagItem;
using DataAccess::Group::HSDAagManagerImpl;
using TAVREL::SystemObjects::Lock;

void HSDAagServerImpl::ExecuteRead(DAIS::ReadRequest* request)
{
    SevMethodTrace trace("HSDAagServerImpl::ExecuteRead", thisFileName);
    FanOut(request, false);
}

void HSDAagServerImpl::ExecuteWrite(DAIS::WriteRequest* request)
{
    SevMethodTrace trace("HSDAagServerImpl::ExecuteWrite", thisFileName);
    FanOut(request, true);
}

void HSDAagServerImpl::FanOut(DAIS::Request* request, bool write)
{
    const char* const done = write ? "HSDAagServerImpl::ExecuteWrite - Done" : "HSDAagServerImpl::ExecuteRead - Done";
    const char* const failed =
        write ? "HSDAagServerImpl::ExecuteWrite - Failed" : "HSDAagServerImpl::ExecuteRead - Failed";
    auto* manager = dynamic_cast<HSDAagManagerImpl*>(request->GetManager());
    if (manager == nullptr) {
        ForwardTrace(failed);
        throw std::logic_error("an aggregated request needs an aggregated group");
    }
    auto* forwarded = new AgRequest(request, NextTransactionID());
    if (!write)
        ForwardTrace("HSDAagServerImpl::ExecuteRead - About to acquire lock");
    try {
        Lock lock(GetMutex());
        for (AgGroup* group : manager->GetGroups()) {
            // A group is pending only while its entry creation runs, which
            // holds this mutex too: the wait is a guard, bounded by the
            // group's request time-out, after which the group counts as failed.
            const int64_t deadline = FanOutNowMs() + static_cast<int64_t>(manager->GetSyncTimeout()) * 1000;
            FanOutStep step = FanOutStep::Wait;
            while ((step = DecideFanOut(group->GetStatus(), FanOutNowMs(), deadline)) == FanOutStep::Wait)
                TAVREL::SystemObjects::Sleep(kPendingPollMs);
            if (step == FanOutStep::FailAfterWait)
                HSDAAG_ERR_LOG("%s still creating its entries; its items fail", group->GetLogName().c_str());
            const int32_t status = step == FanOutStep::Forward ? DataAccess::Group::AgReady : group->GetStatus();
            if (!write)
                ForwardTrace("HSDAagServerImpl::ExecuteRead - State", status);
            if (step == FanOutStep::Forward) {
                if (write)
                    group->Write(forwarded);
                else
                    group->Read(forwarded);
            } else if (write) {
                group->FailRequestItems(forwarded, kForwardCreateFailed, "create_entry failed");
            } else {
                group->GiveCurrentStates(forwarded);
            }
        }
    } catch (...) {
        // The exception goes to the engine, which keeps its request: what is
        // still owed by remote groups completes nothing.
        ForwardTrace(failed);
        forwarded->Detach();
        forwarded->Release();
        throw;
    }
    ForwardTrace(done);
    forwarded->Release(); // the last one completes the request
}

namespace DataAccess {
namespace Group {

void AgGroup::Read(AgRequest* request)
{
    Forward(request, false);
}

void AgGroup::Write(AgRequest* request)
{
    Forward(request, true);
}

namespace {
// The request being fanned out: valid while the fan-out holds its reference
// (it is detached only by the fan-out itself).
DAIS::Request* Target(AgRequest* request)
{
    Lock lock(request->GetLock());
    return request->GetRequest();
}
} // namespace

void AgGroup::Forward(AgRequest* request, bool write)
{
    Lock lock(m_lock);
    if (!m_server->IsConnected()) {
        FailRequestItems(request, kForwardNotConnected, "Not Connected");
        return;
    }
    m_server->DoCreateSession(); // its failure ends the fan-out
    DAIS::Request* target = Target(request);
    if (target == nullptr)
        return;
    AgRemServer::Forward forward;
    forward.request = request;
    forward.group = this;
    std::vector<uint64_t> handles;
    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates;
    // Items without a remote entry (none made yet, or refused by the remote
    // create) have no handle to send: they get their error here.
    std::vector<std::pair<size_t, int16_t>> unsent;
    for (size_t i = 0; i < target->m_items.size(); ++i) {
        const DAIS::TagState& state = target->m_items[i];
        auto* item = static_cast<HSDAagItem*>(state.GetItem());
        if (item == nullptr || item->m_group != this)
            continue;
        if (!m_created || !m_remoteGroup || item->m_remoteStatus != kRemoteEntryMade || item->m_token == 0) {
            const uint16_t status = item->m_remoteStatus;
            unsent.emplace_back(i, status == kRemoteEntryMissing || status == kRemoteEntryMade
                                       ? kForwardNotConnected
                                       : static_cast<int16_t>(status));
            continue;
        }
        if (write) {
            DAIS::DataAccess::IO::ItemUpdate update;
            update.server_handle = item->m_remoteServerHandle;
            update.value = state.value;
            updates.push_back(std::move(update));
        } else {
            handles.push_back(item->m_remoteServerHandle);
        }
        forward.tokens[item->m_token] = AgRemServer::Sent{i, item};
    }
    if (!unsent.empty())
        FailItems(request, unsent, std::string());
    if (forward.tokens.empty())
        return;
    RemoteGroup remote = m_remoteGroup;
    forward.remoteGroup = remote.get();
    const uint64_t transaction = request->GetTransactionId();
    m_server->AddForward(std::move(forward));
    try {
        auto* io = dynamic_cast<DAIS::DataAccess::IO::AsyncIO*>(remote.get());
        if (io == nullptr)
            throw std::runtime_error("remote group without asynchronous I/O");
        if (write)
            (void)io->async_write(updates, transaction);
        else
            (void)io->async_read(handles, DAIS::SOURCE_DEVICE, transaction);
    } catch (const std::runtime_error& e) {
        // Taken back from the table, unless the remote group's end failed it meanwhile.
        AgRemServer::Forward back;
        if (!m_server->TakeForward(transaction, back))
            return;
        std::vector<std::pair<size_t, int16_t>> places;
        places.reserve(back.tokens.size());
        for (const auto& entry : back.tokens)
            places.emplace_back(entry.second.index, kForwardNotConnected);
        FailItems(request, places, e.what());
        back.request->Release();
    }
}

void AgGroup::FailItems(AgRequest* request, const std::vector<std::pair<size_t, int16_t>>& places,
                        const std::string& text)
{
    Lock lock(request->GetLock());
    DAIS::Request* target = request->GetRequest();
    if (target == nullptr)
        return;
    for (const auto& place : places) {
        const DAIS::TagState& state = target->m_items[place.first];
        DAIS::CItemError error(state.GetItem());
        state.GetItem()->MakeError(place.second, error);
        if (!text.empty())
            error.reason = text;
        else if (place.second != kForwardNotConnected)
            error.reason = RemoteCreateErrorText(static_cast<uint16_t>(place.second));
        else
            error.reason = "Not Connected";
        target->m_errors.push_back(std::move(error));
    }
}

void AgGroup::FailRequestItems(AgRequest* request, int16_t code, const std::string& text)
{
    Lock lock(m_lock);
    DAIS::Request* target = Target(request);
    if (target == nullptr)
        return;
    std::vector<std::pair<size_t, int16_t>> places;
    for (size_t i = 0; i < target->m_items.size(); ++i) {
        auto* item = static_cast<HSDAagItem*>(target->m_items[i].GetItem());
        if (item != nullptr && item->m_group == this)
            places.emplace_back(i, code);
    }
    FailItems(request, places, text);
}

void AgGroup::GiveCurrentStates(AgRequest* request)
{
    Lock lock(m_lock);
    DAIS::Request* target = Target(request);
    if (target == nullptr)
        return;
    std::vector<DAIS::TagState> states;
    for (const DAIS::TagState& requested : target->m_items) {
        auto* item = static_cast<HSDAagItem*>(requested.GetItem());
        if (item == nullptr || item->m_group != this)
            continue;
        DAIS::TagState state(item->GetTag(), item);
        item->GetHeldValue().CopyTo(state.value);
        state.time_stamp = item->GetTimeStamp();
        state.dais_quality = item->GetQuality();
        state.dais_quality.opc_quality = DAIS::QUALITY_BAD_NOT_CONNECTED;
        state.client_handle = item->client_handle;
        states.push_back(std::move(state));
    }
    Lock requestLock(request->GetLock());
    if (request->GetRequest() != nullptr)
        for (DAIS::TagState& state : states)
            request->GetRequest()->m_results.push_back(std::move(state));
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
