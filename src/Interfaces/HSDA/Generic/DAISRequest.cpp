// Group read and write requests.
#include "Interfaces/HSDA/Generic/DAISRequest.h"

#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "runtime/glbsem.h"

namespace DAIS {

using TAVREL::SystemObjects::Lock;

namespace {

// Hands out 1, 2, 3… from a process-wide counter and skips 0 when the 32-bit counter wraps. The
// value is then read as signed 32-bit and sign-extended: 0x80000000 becomes 0xFFFFFFFF80000000,
// whose low 32 bits are still the counter value.
uint64_t NextCancelId()
{
    static std::atomic<uint32_t> last{0};
    uint32_t id = 0;
    while (id == 0)
        id = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(id)));
}

}  // namespace

Request::Request(DataAccess::Group::ManagerCore* manager, uint64_t transactionId)
    : m_manager(manager), m_transactionId(transactionId), m_cancelId(NextCancelId())
{
}

// Pending to Completed runs Notify. Abandoned means the waiter gave up and the request is now this
// call's to delete. A request already Completed is left alone.
void Request::Complete()
{
    int expected = Pending;
    if (m_state.compare_exchange_strong(expected, Completed)) {
        // Notify is the last touch: once it signals, the owner may delete us.
        Notify();
        return;
    }
    if (expected == Abandoned)
        delete this;
}

bool Request::Abandon()
{
    int expected = Pending;
    return m_state.compare_exchange_strong(expected, Abandoned);
}

void Request::ReleaseIfAbandoned()
{
    if (m_state.load() == Abandoned)
        delete this;
}

// Raising notes the connection generation under the same lock, so the generation and the counts
// change together.
void Request::ChangeOutstanding(int32_t delta)
{
    Lock lock(m_manager->GetServer()->GetMutex());
    if (delta > 0)
        m_generation.store(m_manager->ConnectionGeneration());
    for (TagState& state : m_items) {
        DataAccess::Group::CItem* item = state.GetItem();
        if (item != nullptr)
            item->m_outstanding += delta;
    }
}

Request::~Request()
{
    if (m_queuedHold.load())
        ReleaseQueued();
}

void Request::HoldQueued()
{
    Lock lock(m_manager->GetServer()->GetMutex());
    // A second hold does not raise the counts again, so each item is raised at most once per
    // request.
    if (m_queuedHold.load())
        return;
    m_queuedHold.store(true);
    for (TagState& state : m_items)
        if (DataAccess::Group::CItem* item = state.GetItem())
            ++item->m_outstanding;
}

void Request::ReleaseQueued()
{
    Lock lock(m_manager->GetServer()->GetMutex());
    // Without a hold nothing is lowered, so a release after BeginExecute took the hold over leaves
    // the execution's raise in place.
    if (!m_queuedHold.load())
        return;
    m_queuedHold.store(false);
    for (TagState& state : m_items)
        if (DataAccess::Group::CItem* item = state.GetItem())
            --item->m_outstanding;
}

void Request::BeginExecute()
{
    Lock lock(m_manager->GetServer()->GetMutex());
    m_generation.store(m_manager->ConnectionGeneration());
    // exchange clears the hold and tells whether it existed. A held request's counts already stand
    // raised and become the execution's, so they are not raised twice.
    if (m_queuedHold.exchange(false))
        return;
    for (TagState& state : m_items)
        if (DataAccess::Group::CItem* item = state.GetItem())
            ++item->m_outstanding;
}

void ReadRequest::Complete()
{
    // Lowered before the base Complete, because after Request::Complete the request may already be
    // deleted.
    ChangeOutstanding(-1);
    Request::Complete();
}

void ReadRequest::Execute()
{
    BeginExecute();
    try {
        GetManager()->GetServer()->ExecuteRead(this);
    } catch (...) {
        ChangeOutstanding(-1);
        throw;
    }
}

void WriteRequest::Complete()
{
    ChangeOutstanding(-1);
    Request::Complete();
}

void WriteRequest::Execute()
{
    BeginExecute();
    try {
        GetManager()->GetServer()->ExecuteWrite(this);
    } catch (...) {
        ChangeOutstanding(-1);
        throw;
    }
}

void SyncWait::Wait(Request& request)
{
    // Seconds become milliseconds in 64 bits. A value reaching INFINITE is clamped to INFINITE - 1
    // so even a long time-out ends; for example, 5 s gives 5000 ms.
    const uint64_t ms = static_cast<uint64_t>(request.GetManager()->GetSyncTimeout()) * 1000u;
    const uint32_t timeout = ms >= TAVREL::SystemObjects::INFINITE ? TAVREL::SystemObjects::INFINITE - 1
                                                                   : static_cast<uint32_t>(ms);
    // A zero result means the event was signalled in time.
    if (m_event.Wait(timeout) == 0)
        return;
    // When Abandon succeeds, the completion has not run yet and will delete the request, so it
    // must not be touched after the throw.
    if (request.Abandon())
        throw SyncTimeout();
    // The completion won the race and is signalling now: the request stays
    // ours once its signal has arrived.
    m_event.Wait(TAVREL::SystemObjects::INFINITE);
}

void SyncReadRequest::Execute()
{
    ReadRequest::Execute();
    m_wait.Wait(*this);
}

void SyncWriteRequest::Execute()
{
    WriteRequest::Execute();
    m_wait.Wait(*this);
}

namespace {

// Hands a completed asynchronous request to its manager's completion thread,
// or to the deletion of cancelled requests when a cancel took it meanwhile.
void HandToManager(Request* request)
{
    DataAccess::Group::ManagerCore* manager = request->GetManager();
    if (manager->TakeOutstandingRequest(request)) {
        manager->QueueCompletedRequest(request);
        return;
    }
    if (!manager->DeleteCancelledRequest(request))
        GS_ASSERT_TEXT(false, "DeleteCancelledRequest (pRequest)");
}

}  // namespace

void AsyncReadRequest::Execute()
{
    // Only SOURCE_DEVICE is sent to the server. Any other source skips BeginExecute and calls the
    // base Complete, not ReadRequest::Complete, which would lower counts never raised.
    if (m_dataSource == SOURCE_DEVICE)
        ReadRequest::Execute();
    else {
        ReleaseQueued();    // answered from the cache: no count is raised
        Request::Complete();
    }

}

void AsyncReadRequest::ReportSuccess() { GetManager()->ReadCompleted(this, m_kind); }

void AsyncReadRequest::ReportFailure() { GetManager()->ReadFailed(this, m_kind); }

void AsyncReadRequest::Notify() { HandToManager(this); }

void AsyncWriteRequest::ReportSuccess() { GetManager()->WriteCompleted(this); }

void AsyncWriteRequest::ReportFailure() { GetManager()->WriteFailed(this); }

void AsyncWriteRequest::Notify() { HandToManager(this); }

}  // namespace DAIS
