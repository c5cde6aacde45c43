// One aggregated read or write, forwarded to remote groups and gathered back.
// It is counted: the fan-out holds one reference while it forwards and every
// remote group that owes a completion holds one more (in its server's
// transaction table). The last release completes the engine's request, so a
// synchronous caller wakes or the asynchronous completion is queued.
//
// Locking: the request's own mutex guards the engine request's result and
// error lists while completions of several remote groups merge into them; it
// comes after the aggregated server's and a remote server's mutex.
#pragma once

#include <cstdint>

#include "Interfaces/HSDA/Generic/DAISRequest.h"
#include "platform/thread_annotations.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

class AgRequest : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex> {
public:
    AgRequest(DAIS::Request* request, uint64_t transactionId)
        : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true), m_request(request),
          m_transactionId(transactionId)
    {
    }
    // Completes the engine's request unless it was detached.
    ~AgRequest() override
    {
        DAIS::Request* request = nullptr;
        {
            TAVREL::SystemObjects::Lock lock(m_lock);
            request = m_request;
            m_request = nullptr;
        }
        if (request != nullptr)
            request->Complete();
    }
    AgRequest(const AgRequest&) = delete;
    AgRequest& operator=(const AgRequest&) = delete;

    uint64_t GetTransactionId() const { return m_transactionId; }
    TAVREL::SystemObjects::Mutex& GetLock() const RETURN_CAPABILITY(m_lock) { return m_lock; }
    // The engine's request; null once detached.
    DAIS::Request* GetRequest() const REQUIRES(m_lock) { return m_request; }
    // The fan-out failed as a whole and its exception goes to the engine,
    // which keeps the request: completions still owed are dropped and the
    // last release completes nothing.
    void Detach() EXCLUDES(m_lock)
    {
        TAVREL::SystemObjects::Lock lock(m_lock);
        m_request = nullptr;
    }

private:
    mutable TAVREL::SystemObjects::Mutex m_lock;
    DAIS::Request* m_request GUARDED_BY(m_lock);
    const uint64_t m_transactionId;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
