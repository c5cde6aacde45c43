// Group manager: synchronous and asynchronous reads and writes, refresh and
// the cancelling of an asynchronous request.
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"

#include "Interfaces/HSDA/Generic/DAISGroupOpTrace.h"
#include "runtime/slog.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

// One synchronous read or write, from its start to its return.
class ManagerImpl::SyncCall {
public:
    // Enters the count under the server mutex and throws if destroy has begun; a constructor that
    // throws runs no destructor, so a refused call never reaches LeaveSyncCall and the count stays
    // balanced.
    explicit SyncCall(ManagerImpl& manager) : m_manager(manager) { m_manager.EnterSyncCall(); }
    // Runs on every way out of sync_read and sync_write, thrown exceptions included, so destroy's
    // WaitForSyncCalls sees the count fall back to zero.
    ~SyncCall() { m_manager.LeaveSyncCall(); }
    // Not copyable, so each EnterSyncCall is paired with exactly one LeaveSyncCall.
    SyncCall(const SyncCall&) = delete;
    SyncCall& operator=(const SyncCall&) = delete;

private:
    ManagerImpl& m_manager;
};

// The checks run under the server mutex, but the request is built after the mutex is released. A
// cache read needs an active group with at least one active item, while a device read passes on an
// inactive group: dataSource SOURCE_DEVICE with m_state.active false does not throw NotActive.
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
    // The cancel id is read before the request is queued: once queued, the queue owns it and
    // destroy or a worker may delete it.
    std::unique_ptr<AsyncReadRequest> request = MakeAsyncReadRequest(serverHandles, transactionId, dataSource);
    const uint64_t id = request->GetCancelId();
    // Ownership passes to the queue here; destroy deletes whatever is still queued.
    QueueAsyncRequest(request.release());
    return id;
}

// Only the callback connection is checked, so a write is queued even for an inactive group or one
// with no active items.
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
    const uint64_t id = request->GetCancelId();
    QueueAsyncRequest(request.release());
    return id;
}

// Same checks as async_read, but the request is built from the group's own items rather than from
// a list of handles.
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
    const uint64_t id = request->GetCancelId();
    QueueAsyncRequest(request.release());
    return id;
}

void ManagerImpl::cancel(uint64_t cancelId)
{
    OpTrace trace("cancel", GetGroupName());
    CheckDestroyed("cancel");
    // A false return from CancelRequest, an id it does not find or will not cancel, becomes
    // InvalidCancelID.
    if (!CancelRequest(cancelId))
        throw InvalidCancelID("Invalid Cancel ID");
}

std::shared_ptr<std::vector<IO::ItemState>> ManagerImpl::sync_read(int32_t dataSource,
                                                                   const std::vector<uint64_t>& serverHandles,
                                                                   std::vector<ItemError>& errors)
{
    OpTrace trace("sync_read", GetGroupName());
    // There is no CheckDestroyed here: the guard refuses a call after destroy and also calls
    // Start.
    SyncCall call(*this);
    // The caller's vector is emptied first, so it holds only this call's errors, such as unknown
    // handles appended by MakeSyncReadRequest.
    errors.clear();
    std::unique_ptr<SyncReadRequest> request = MakeSyncReadRequest(serverHandles, errors);
    if (dataSource == SOURCE_DEVICE) {
        try {
            // Only a device read goes to the server; a cache read just reads back the items'
            // current states below.
            ExecuteSync(request);
        } catch (const std::runtime_error& e) {
            if (sev_trace_enabled())
                sev_trace(0x40000003, 0, ("ManagerImpl::sync_read - exception " + GetGroupName()).c_str(),
                          kImplFile, __LINE__);
            // The request is deleted before DeleteReleasedItems because its hold on its items ends
            // only then; removed items it kept can be freed only after that.
            request.reset();
            DeleteReleasedItems();
            throw Server::ProtocolError("Request could not be executed");
        }
    }
    // The answer is the read's own reply: applied and read back in one hold,
    // so no other reply (a subscription poll) lands in between.
    if (dataSource == SOURCE_DEVICE)
        RunApplyHook("sync read");
    bool allGood = true;
    std::shared_ptr<std::vector<IO::ItemState>> states;
    {
        // Applying and reading back share one hold, so no other reply is applied between them.
        Lock lock(m_serverMutex);
        if (dataSource == SOURCE_DEVICE)
            ApplyResultsLocked(*request);
        states = GetItemStatesLocked(request->m_items, allGood);
    }
    // By default a device read adds no per-item errors; a failed item answers its cached state
    // instead.
    if (dataSource == SOURCE_DEVICE && SyncReadGivesItemErrors())
        AppendErrors(*request, errors, nullptr);
    // Reset before DeleteReleasedItems for the same reason as on the failure path.
    request.reset();
    DeleteReleasedItems();
    return states;
}

// A write always goes to the server; the returned vector is the one MakeSyncWriteRequest and
// AppendErrors fill.
std::shared_ptr<std::vector<ItemError>> ManagerImpl::sync_write(const std::vector<IO::ItemUpdate>& updates)
{
    OpTrace trace("sync_write", GetGroupName());
    SyncCall call(*this);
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

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
