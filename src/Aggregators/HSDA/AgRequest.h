// One aggregated read or write forwarded to remote groups: counted, so that
// each remote group that owes a completion holds it. Its gathering of the
// remote answers is added with the aggregated reads and writes.
#pragma once

#include <cstdint>

#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

class AgRequest : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex> {
public:
    explicit AgRequest(uint64_t transactionId)
        : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true), m_transactionId(transactionId)
    {
    }
    uint64_t GetTransactionId() const { return m_transactionId; }

private:
    const uint64_t m_transactionId;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
