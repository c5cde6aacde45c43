// Builders of a group's read and write requests.
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "runtime/slog.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

namespace {

// Snapshots an item into a request entry: its held value copied with CopyTo, time stamp, quality
// and client handle, tagged with the item's tag and the item.
TagState StateOf(CItem* item)
{
    TagState state(item->GetTag(), item);
    item->GetHeldValue().CopyTo(state.value);
    state.time_stamp = item->GetTimeStamp();
    state.dais_quality = item->GetQuality();
    state.client_handle = item->client_handle;
    return state;
}

void LogItem(CItem* item, const char* text)
{
    // Only items selected for inspection are logged, header first.
    if (item->IsInspected()) {
        item->LogHeader();
        item->LogLine(text);
    }
}

}  // namespace

// Unknown handles do not stop the loop. With syncErrors they go to the caller's list as
// ERR_INVALID_HANDLE with no reason text; without it, the request's own errors get the reason
// "Invalid Item Handle". Known items are snapshotted in the order given.
void ManagerCore::AddReadItems(Request& request, const std::vector<uint64_t>& serverHandles,
                               std::vector<ItemError>* syncErrors, const char* logText)
{
    for (uint64_t handle : serverHandles) {
        CItem* item = FindItem(handle);
        if (item == nullptr) {
            if (syncErrors != nullptr) {
                ItemError error;
                error.err = ERR_INVALID_HANDLE;
                error.server_handle = handle;
                syncErrors->push_back(error);
            } else {
                CItemError error(nullptr);
                error.err = ERR_INVALID_HANDLE;
                error.server_handle = handle;
                error.reason = "Invalid Item Handle";
                request.m_errors.push_back(error);
            }
            continue;
        }
        request.m_items.push_back(StateOf(item));
        LogItem(item, logText);
    }
}

// An unknown handle gives ERR_INVALID_HANDLE, and a value that cannot be converted to the item's
// canonical type gives ERR_BAD_TYPE. Failures go to syncErrors when given, else to the request's
// errors, and are left out of m_items.
void ManagerCore::AddWriteItems(Request& request, const std::vector<IO::ItemUpdate>& updates,
                                std::vector<ItemError>* syncErrors)
{
    for (const IO::ItemUpdate& update : updates) {
        CItem* item = FindItem(update.server_handle);
        // A copy, converted in place, so the caller's update stays as it was.
        SimpleValue value = update.value;
        int16_t err = 0;
        if (item == nullptr)
            err = ERR_INVALID_HANDLE;
        else if (!item->ConvertToCanonical(value))
            err = ERR_BAD_TYPE; // written in the item's own type or not at all
        if (err != 0) {
            CItemError error(item);
            if (item != nullptr) {
                // For a known item, MakeError fills the error from the item itself.
                item->MakeError(err, error);
            } else {
                error.err = err;
                error.server_handle = update.server_handle;
                if (syncErrors == nullptr)
                    error.reason = "Invalid Item Handle";
            }
            if (syncErrors != nullptr)
                syncErrors->push_back(error);
            else
                request.m_errors.push_back(error);
            continue;
        }
        // The snapshot carries the converted value, not the item's held one.
        TagState state = StateOf(item);
        state.value = value;
        request.m_items.push_back(state);
        if (item->IsInspected()) {
            item->LogHeader();
            item->LogLine("  Item being written");
            // The value to be written is logged with good quality.
            Quality good;
            good.opc_quality = QUALITY_GOOD;
            item->LogValue(value, good);
        }
    }
}

// Collects the active, not removed, not entering items of the whole group. With initialOnly, it
// takes only those still needing an initial value and clears their flag as they are taken.
void ManagerCore::AddGroupItems(Request& request, bool initialOnly, const char* logText)
{
    std::vector<CItem*> items;
    GetItems(items);
    // Counted first: a state is several hundred bytes, and a list grown by
    // doubling would hold up to twice the group's states at once.
    size_t count = 0;
    for (CItem* item : items)
        count += item->active && !item->m_removed && (!initialOnly || item->m_initialValueNeeded) ? 1 : 0;
    request.m_items.reserve(request.m_items.size() + count);
    for (CItem* item : items) {
        if (!item->active || item->m_removed || item->m_entering)
            continue;
        if (initialOnly) {
            if (!item->m_initialValueNeeded)
                continue;
            // Cleared here under the builder's lock, so a later initial-value request does not
            // take the item again.
            item->m_initialValueNeeded = false;
        }
        request.m_items.push_back(StateOf(item));
        LogItem(item, logText);
    }
}

// Each request holds its items from the moment it is built, in the hold that
// collects them: an entry removed before the request is executed or queued
// stays until the request lets go of it.
std::unique_ptr<SyncReadRequest> ManagerCore::MakeSyncReadRequest(const std::vector<uint64_t>& serverHandles,
                                                                  std::vector<ItemError>& errors)
{
    // The server mutex covers both finding the items and taking the hold, so no item can be
    // removed between the two.
    Lock lock(m_server->GetMutex());
    // Transaction id 0: a synchronous request carries none from the client.
    auto request = std::make_unique<SyncReadRequest>(this, 0);
    AddReadItems(*request, serverHandles, &errors, "  Item being read");
    request->HoldQueued();
    return request;
}

std::unique_ptr<SyncWriteRequest> ManagerCore::MakeSyncWriteRequest(const std::vector<IO::ItemUpdate>& updates,
                                                                    std::vector<ItemError>& errors)
{
    Lock lock(m_server->GetMutex());
    auto request = std::make_unique<SyncWriteRequest>(this, 0);
    AddWriteItems(*request, updates, &errors);
    request->HoldQueued();
    return request;
}

std::unique_ptr<AsyncReadRequest> ManagerCore::MakeAsyncReadRequest(const std::vector<uint64_t>& serverHandles,
                                                                    uint64_t transactionId, int32_t dataSource)
{
    Lock lock(m_server->GetMutex());
    // READ_CLIENT marks a read the client asked for by handles, unlike refresh and initial reads.
    auto request = std::make_unique<AsyncReadRequest>(this, transactionId, dataSource, READ_CLIENT);
    AddReadItems(*request, serverHandles, nullptr, "  Item being read");
    request->HoldQueued();
    return request;
}

std::unique_ptr<AsyncWriteRequest> ManagerCore::MakeAsyncWriteRequest(const std::vector<IO::ItemUpdate>& updates,
                                                                      uint64_t transactionId)
{
    Lock lock(m_server->GetMutex());
    auto request = std::make_unique<AsyncWriteRequest>(this, transactionId);
    AddWriteItems(*request, updates, nullptr);
    request->HoldQueued();
    return request;
}

std::unique_ptr<AsyncReadRequest> ManagerCore::MakeRefreshRequest(uint64_t transactionId, int32_t dataSource)
{
    Lock lock(m_server->GetMutex());
    // A refresh takes every active item of the group, from the given data source.
    auto request = std::make_unique<AsyncReadRequest>(this, transactionId, dataSource, READ_REFRESH);
    AddGroupItems(*request, false, "  Item being refreshed");
    request->HoldQueued();
    return request;
}

std::unique_ptr<SyncReadRequest> ManagerCore::MakePollRequest()
{
    Lock lock(m_server->GetMutex());
    // A poll reads every active item of the group synchronously, with transaction id 0.
    auto request = std::make_unique<SyncReadRequest>(this, 0);
    AddGroupItems(*request, false, "  Item being polled");
    request->HoldQueued();
    return request;
}

std::unique_ptr<AsyncReadRequest> ManagerCore::MakeInitialValueRequest()
{
    Lock lock(m_server->GetMutex());
    // Initial values are read from the device, and only for the items flagged as needing one.
    auto request = std::make_unique<AsyncReadRequest>(this, 0, SOURCE_DEVICE, READ_INITIAL);
    AddGroupItems(*request, true, "  Initial value being retrieved");
    request->HoldQueued();
    return request;
}

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
