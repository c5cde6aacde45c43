// Iterators over the results a query leaves on the GDA server in a
// transaction: descriptions (extent, related, descendent and filtered
// queries) and description sequences (join queries). Each fetches batches
// through the GDA object that ran the query and ends the server-side
// transaction exactly once: when the server reports no more results, on
// destroy, or at destruction. An iterator must be destroyed before its GDA
// object and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace GDA {

class GDAObjectImpl;

// The state both iterator kinds share.
class TransactionCursor {
public:
    TransactionCursor(GDAObjectImpl& owner, int32_t transId) : m_owner(&owner), m_transId(transId) {}
    int32_t MaxLeft();
    // Sends the batch request through fetch (a call of the owner's IterNextN);
    // ends the transaction when the server reported the last batch.
    template <class Out, class Fetch> bool NextN(std::shared_ptr<Out>& out, Fetch fetch)
    {
        out.reset();
        if (m_destroyed)
            return false;
        if (fetch(m_transId, out))
            return true;
        Destroy();
        return false;
    }
    void Destroy();
    // Ends the transaction unless it has been; swallows every failure.
    void DestroyQuietly() noexcept;
    int32_t TransId() const { return m_transId; }
    bool Destroyed() const { return m_destroyed; }

private:
    GDAObjectImpl* m_owner; // not owned
    int32_t m_transId;
    bool m_destroyed = false;
};

class ResourceDescriptionIteratorImpl final : public DAFDescriptions::ResourceDescriptionIterator {
public:
    ResourceDescriptionIteratorImpl(GDAObjectImpl& owner, int32_t transId) : m_cursor(owner, transId), m_owner(owner) {}
    ~ResourceDescriptionIteratorImpl() override { m_cursor.DestroyQuietly(); }
    int32_t max_left() override { return m_cursor.MaxLeft(); }
    bool next_n(int32_t howMany, std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence>& out) override;
    void destroy() override { m_cursor.Destroy(); }

private:
    TransactionCursor m_cursor;
    GDAObjectImpl& m_owner;
};

class ResourceDescriptionSequenceIteratorImpl final : public GDAExtendedQuery::ResourceDescriptionSequenceIterator {
public:
    ResourceDescriptionSequenceIteratorImpl(GDAObjectImpl& owner, int32_t transId)
        : m_cursor(owner, transId), m_owner(owner)
    {
    }
    ~ResourceDescriptionSequenceIteratorImpl() override { m_cursor.DestroyQuietly(); }
    int32_t max_left() override { return m_cursor.MaxLeft(); }
    bool next_n(int32_t howMany, std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences>& out) override;
    void destroy() override { m_cursor.Destroy(); }

private:
    TransactionCursor m_cursor;
    GDAObjectImpl& m_owner;
};

} // namespace GDA
