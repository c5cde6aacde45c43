// What group items and requests need of the group manager that owns them, and
// the builders of the group's read and write requests. The group manager
// derives from this and supplies its item map, its request lists and its
// completion reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"
#include "Interfaces/HSDA/Generic/DAISRequest.h"

namespace DAIS {

class ServerImpl;

namespace DataAccess {
namespace Group {

class ManagerCore {
public:
    explicit ManagerCore(ServerImpl* server) : m_server(server) {}
    virtual ~ManagerCore() = default;
    ManagerCore(const ManagerCore&) = delete;
    ManagerCore& operator=(const ManagerCore&) = delete;

    ServerImpl* GetServer() const { return m_server; }

    // --- supplied by the group manager; the item operations run under the server mutex
    virtual std::string GetGroupName() const = 0;
    // The group's item with this server handle, found in the group's item map;
    // null for a handle that is not one of them (never dereferenced).
    virtual CItem* FindItem(uint64_t serverHandle) = 0;
    // Every item of the group.
    virtual void GetItems(std::vector<CItem*>& items) = 0;
    // Synchronous time-out in seconds.
    virtual uint32_t GetSyncTimeout() const { return 60; }
    // The generation of the group's server connection, read under the server
    // mutex: a request remembers the one it was sent under, and its answer's
    // values apply only while it is still current.
    virtual uint64_t ConnectionGeneration() { return 0; }
    // Event mode 2: the server's fan-out of changed values wakes the event
    // thread and waits for its reply (SignalEventThread).
    virtual int32_t GetEventMode() const { return 0; }
    virtual void SignalEventThread(uint32_t /*waitMs*/) {}

    // --- completion of asynchronous requests
    // Takes the request off the outstanding list; false when it is not there.
    virtual bool TakeOutstandingRequest(Request* request) = 0;
    // Hands the request to the completion thread, which reports and deletes it.
    virtual void QueueCompletedRequest(Request* request) = 0;
    // Deletes a request that a cancel moved to the cancelled list; false when
    // it is not there.
    virtual bool DeleteCancelledRequest(Request* request) = 0;
    virtual void ReadCompleted(AsyncReadRequest* request, int16_t kind) = 0;
    virtual void ReadFailed(AsyncReadRequest* request, int16_t kind) = 0;
    virtual void WriteCompleted(AsyncWriteRequest* request) = 0;
    virtual void WriteFailed(AsyncWriteRequest* request) = 0;

    // --- builders: each holds the server mutex for the whole build and returns
    // a new request the caller owns. Unknown handles give error 9: to the
    // caller's errors without a reason (synchronous), to the request's errors
    // with "Invalid Item Handle" (asynchronous). A value to write that does not
    // convert to the item's type gives error 6 "Bad Type" the same way.
    std::unique_ptr<SyncReadRequest> MakeSyncReadRequest(const std::vector<uint64_t>& serverHandles,
                                                         std::vector<ItemError>& errors);
    std::unique_ptr<SyncWriteRequest> MakeSyncWriteRequest(const std::vector<IO::ItemUpdate>& updates,
                                                           std::vector<ItemError>& errors);
    std::unique_ptr<AsyncReadRequest> MakeAsyncReadRequest(const std::vector<uint64_t>& serverHandles,
                                                           uint64_t transactionId, int32_t dataSource);
    std::unique_ptr<AsyncWriteRequest> MakeAsyncWriteRequest(const std::vector<IO::ItemUpdate>& updates,
                                                             uint64_t transactionId);
    std::unique_ptr<AsyncReadRequest> MakeRefreshRequest(uint64_t transactionId, int32_t dataSource);
    std::unique_ptr<SyncReadRequest> MakePollRequest();
    std::unique_ptr<AsyncReadRequest> MakeInitialValueRequest();

private:
    void AddReadItems(Request& request, const std::vector<uint64_t>& serverHandles, std::vector<ItemError>* syncErrors,
                      const char* logText);
    void AddWriteItems(Request& request, const std::vector<IO::ItemUpdate>& updates, std::vector<ItemError>* syncErrors);
    void AddGroupItems(Request& request, bool initialOnly, const char* logText);

    ServerImpl* m_server; // not owned
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
