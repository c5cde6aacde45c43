// Group read and write requests: the items of a group concerned with their
// states, the results and per-item errors the server returns, the owning group
// manager and the client's transaction identifier. A concrete server sends a
// request (its ExecuteRead / ExecuteWrite) and calls Complete when the answer
// arrives; synchronous requests make the caller wait, asynchronous ones end in
// the manager's completion thread.
//
// Ownership: a request that the waiting caller gave up on (Abandon) belongs to
// its completion, which deletes it; otherwise the caller (synchronous) or the
// manager (asynchronous) deletes it. Who owns it is decided once, by one atomic
// state per request, so an answer arriving just as the wait gives up is
// neither deleted twice nor used after it is deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {

namespace DataAccess {
namespace Group {
class ManagerCore;
}
}  // namespace DataAccess

class Request {
public:
    Request(DataAccess::Group::ManagerCore* manager, uint64_t transactionId);
    // Drops a hold taken when the request was built and never executed (a
    // cache read, a call refused before it was sent, a queued request dropped).
    virtual ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Called by whoever received the server's answer. An abandoned request
    // deletes itself; otherwise Notify runs. The caller must not touch the
    // request afterwards.
    virtual void Complete();
    virtual void Execute() {}
    virtual void ReportSuccess() {}
    virtual void ReportFailure() {}
    virtual void Notify() = 0;

    DataAccess::Group::ManagerCore* GetManager() const { return m_manager; }
    uint64_t GetTransactionId() const { return m_transactionId; }
    // The id that cancels the request: a 32-bit number of its own, never 0,
    // widened with sign extension (so a caller that keeps only its low 32
    // bits still names it).
    uint64_t GetCancelId() const { return m_cancelId; }
    // Gives the request to its completion. False when the completion came
    // first: the request then stays the caller's.
    bool Abandon();
    bool IsAbandoned() const { return m_state.load() == Abandoned; }
    // Set by the server side before Complete when the request as a whole
    // failed (no answer, a fault, the server unreachable): a synchronous
    // caller then gets an exception, not the cached states.
    void MarkFailed() { m_failed.store(true); }
    bool HasFailed() const { return m_failed.load(); }
    // For an answer whose manager is gone: an abandoned request is deleted
    // (it belonged to that answer); any other is left alone.
    void ReleaseIfAbandoned();
    // The manager's connection generation when the request was executed.
    uint64_t GetGeneration() const { return m_generation.load(); }

    // A queued request holds its items from the queue on (the count the
    // execution raises is taken over from it), so that an item removed while
    // the request waits is marked removed rather than deleted under it.
    // Under the server mutex; ReleaseQueued drops a hold never executed.
    void HoldQueued();
    void ReleaseQueued();

    std::vector<TagState> m_items;    // one per group item, with the value to write for writes
    std::vector<TagState> m_results;  // the states the server returned
    std::vector<CItemError> m_errors;

protected:
    // Raises (+1) or lowers (-1) the outstanding count of every item, under
    // the server mutex; raising also notes the connection generation.
    void ChangeOutstanding(int32_t delta);
    // The execution's raise: notes the connection generation and raises the
    // counts, unless the queue's hold already did.
    void BeginExecute();

private:
    enum State { Pending, Completed, Abandoned };

    DataAccess::Group::ManagerCore* m_manager; // not owned
    uint64_t m_transactionId;
    const uint64_t m_cancelId;
    std::atomic<int> m_state{Pending};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_generation{0};
    // Set under the server mutex; read unlocked only by the destructor, which
    // runs after the last thread that took or dropped the hold let go.
    std::atomic<bool> m_queuedHold{false};
};

class ReadRequest : public Request {
public:
    using Request::Request;
    void Complete() override;
    // Raises the outstanding counts, then the server's ExecuteRead; when that
    // throws, the counts are lowered again before the exception goes on.
    void Execute() override;
};

class WriteRequest : public Request {
public:
    using Request::Request;
    void Complete() override;
    void Execute() override;
};

// The time-out of a synchronous wait: the request now belongs to its
// completion and must not be touched.
class SyncTimeout : public Server::GeneralError {
public:
    SyncTimeout() : Server::GeneralError("Sync Request timed out") {}
};

// The caller's wait of a synchronous request.
class SyncWait {
public:
    SyncWait() : m_event(false, true) {}
    // Waits for the completion for the manager's time-out; on time-out
    // abandons the request and throws SyncTimeout (Server::GeneralError "Sync
    // Request timed out") without touching the request again.
    void Wait(Request& request);
    void Signal() { m_event.Set(); }

private:
    TAVREL::SystemObjects::Event m_event;
};

class SyncReadRequest : public ReadRequest {
public:
    SyncReadRequest(DataAccess::Group::ManagerCore* manager, uint64_t transactionId)
        : ReadRequest(manager, transactionId)
    {
    }
    void Execute() override;
    void Notify() override { m_wait.Signal(); }

private:
    SyncWait m_wait;
};

class SyncWriteRequest : public WriteRequest {
public:
    SyncWriteRequest(DataAccess::Group::ManagerCore* manager, uint64_t transactionId)
        : WriteRequest(manager, transactionId)
    {
    }
    void Execute() override;
    void Notify() override { m_wait.Signal(); }

private:
    SyncWait m_wait;
};

// Read kinds of asynchronous reads.
enum ReadKind : int16_t { READ_CLIENT = 0, READ_REFRESH = 1, READ_INITIAL = 3 };
// Data source 1 reads from the device.
constexpr int32_t SOURCE_DEVICE = 1;

class AsyncReadRequest : public ReadRequest {
public:
    AsyncReadRequest(DataAccess::Group::ManagerCore* manager, uint64_t transactionId, int32_t dataSource,
                     int16_t kind)
        : ReadRequest(manager, transactionId), m_dataSource(dataSource), m_kind(kind)
    {
    }
    // From the device: sent to the server; from the cache: completed at once.
    void Execute() override;
    void ReportSuccess() override;
    void ReportFailure() override;
    void Notify() override;
    int32_t GetDataSource() const { return m_dataSource; }
    int16_t GetKind() const { return m_kind; }

private:
    int32_t m_dataSource;
    int16_t m_kind;
};

class AsyncWriteRequest : public WriteRequest {
public:
    using WriteRequest::WriteRequest;
    void ReportSuccess() override;
    void ReportFailure() override;
    void Notify() override;
};

// Executes a synchronous request the caller owns. When the wait gave up, the
// pointer is released (the completion deletes the request) and the time-out
// goes on to the caller; any other failure leaves it with the caller.
template <class R>
void ExecuteSync(std::unique_ptr<R>& request)
{
    try {
        request->Execute();
    } catch (const SyncTimeout&) {
        (void)request.release();
        throw;
    }
    if (request->HasFailed())
        throw Server::GeneralError("Request failed");
}

}  // namespace DAIS
