// The description iterators and the GDA object's requests behind them.
#include "Interfaces/GDA/Client/GDAIterators.h"

#include <new>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"

namespace GDA {

namespace {

// Builds a request that carries only a transaction id; the message class decides which of the two
// layouts gets the id, and a failed allocation throws std::bad_alloc.
DAF_MSG* NewTransRequest(int32_t msgClass, int32_t transId)
{
    DAF_MSG* msg = dafNewMsg(msgClass);
    if (msg == nullptr)
        throw std::bad_alloc();
    // Classes 27 and 33 share one layout, 29 and 31 another; the transaction
    // id is the field after the header in both.
    if (msgClass == DAF_DReqGetMaxLeft || msgClass == DAF_DReqDestroyTransaction)
        msg->body.reqGetMaxLeft.transId = transId;
    else
        msg->body.reqGetDescriptions.transId = transId;
    return msg;
}

// Converts a wire sequence into a fresh vector; a null array or a count of zero or less gives an
// empty sequence, e.g. count -3 resizes to 0.
std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> ReadDescriptions(const DAF_RES_DESC_SEQ& seq)
{
    auto out = std::make_shared<DAFDescriptions::ResourceDescriptionSequence>();
    if (seq.descs == nullptr)
        return out;
    out->resize(static_cast<size_t>(seq.count > 0 ? seq.count : 0));
    for (size_t i = 0; i < out->size(); ++i)
        RecordConversion::FromDafDescription((*out)[i], seq.descs[i]);
    return out;
}

} // namespace

// ---- the shared cursor

int32_t TransactionCursor::MaxLeft()
{
    // A destroyed cursor answers 0 without asking the server.
    return m_destroyed ? 0 : m_owner->IterMaxLeft(m_transId);
}

void TransactionCursor::Destroy()
{
    if (m_destroyed)
        return;
    // The flag is set only after this call returns, so when the validity check throws, the cursor
    // stays live and a later Destroy tries again.
    m_owner->IterDestroy(m_transId); // only the validity check throws
    m_destroyed = true;
}

void TransactionCursor::DestroyQuietly() noexcept
{
    try {
        Destroy();
    } catch (...) {
        // Not connected: the server ends the transaction with the session.
    }
    // Set even after a throw, so the quiet path never sends a second destroy.
    m_destroyed = true;
}

bool ResourceDescriptionIteratorImpl::next_n(int32_t howMany,
                                             std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence>& out)
{
    // The request itself is the GDA object's IterNextN overload chosen by the type of out, with
    // the caller's batch size.
    return m_cursor.NextN(out, [&](int32_t transId, auto& result) {
        return m_owner.IterNextN(transId, howMany, result);
    });
}

bool ResourceDescriptionSequenceIteratorImpl::next_n(
    int32_t howMany, std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences>& out)
{
    return m_cursor.NextN(out, [&](int32_t transId, auto& result) {
        return m_owner.IterNextN(transId, howMany, result);
    });
}

// ---- the GDA object's iterator requests

int32_t GDAObjectImpl::IterMaxLeft(int32_t transId)
{
    RequireValidState();
    DafMsgHolder reply = SendSyncRequest(NewTransRequest(DAF_DReqGetMaxLeft, transId));
    CheckQueryResult(ResultOf(*reply.Get()));
    // Read only after the result check has passed.
    return reply->body.respGetMaxLeft.maxLeft;
}

bool GDAObjectImpl::IterNextN(int32_t transId, int32_t howMany,
                              std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence>& out)
{
    RequireValidState();
    DAF_MSG* request = NewTransRequest(DAF_DReqGetDescriptions, transId);
    request->body.reqGetDescriptions.records = howMany;
    DafMsgHolder reply = SendSyncRequest(request);
    const DAF_RESULT& result = ResultOf(*reply.Get());
    CheckQueryResult(result);
    out = ReadDescriptions(reply->body.respGetDescriptions.descs);
    // The code both passes the check and tells the caller whether another batch follows: true on
    // DAF_RC_MoreFollows, false after the last batch.
    return result.code == DAF_RC_MoreFollows;
}

bool GDAObjectImpl::IterNextN(int32_t transId, int32_t howMany,
                              std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences>& out)
{
    RequireValidState();
    DAF_MSG* request = NewTransRequest(DAF_DReqGetDescriptionSeqs, transId);
    request->body.reqGetDescriptionSeqs.records = howMany;
    DafMsgHolder reply = SendSyncRequest(request);
    const DAF_RESULT& result = ResultOf(*reply.Get());
    CheckQueryResult(result);
    auto sequences = std::make_shared<GDAExtendedQuery::ResourceDescriptionSequences>();
    const DAF_RES_DESC_SEQ_SEQ& seqs = reply->body.respGetDescriptionSeqs.seqs;
    // A null outer array gives an empty list; each inner sequence goes through ReadDescriptions,
    // so its null or negative count also yields an empty entry.
    for (int32_t i = 0; seqs.seqs != nullptr && i < seqs.count; ++i)
        sequences->push_back(ReadDescriptions(seqs.seqs[i]));
    out = std::move(sequences);
    return result.code == DAF_RC_MoreFollows;
}

void GDAObjectImpl::IterDestroy(int32_t transId)
{
    RequireValidState();
    try {
        // The reply is dropped; a std::runtime_error from the send is logged and swallowed, so of
        // the failures here, only the validity check above and other exception types reach the
        // caller.
        SendSyncRequest(NewTransRequest(DAF_DReqDestroyTransaction, transId));
    } catch (const std::runtime_error& e) {
        ZEB::ReportException("GDA Object: SendRequest failed:", e);
    }
}

} // namespace GDA
