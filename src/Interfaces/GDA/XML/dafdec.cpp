// The model data message reader: the entry and the release, the root and
// message tables, the header, the readers, array growth, and the identifier
// and result groups that every message shares.
#include "Interfaces/GDA/XML/dafdec.h"

#include <cinttypes>
#include <cstddef>
#include <type_traits>

#include "Interfaces/GDA/XML/dafdec_core.h"
#include "Interfaces/GDA/XML/dafenc.h"
#include "Interfaces/GDA/XML/daflog.h"
#include "runtime/mem_chks.h"

namespace dafdec {

namespace {

const char* const thisFileName = __FILE__;

// The record sits at offset zero of DecBlock, so &b->msg and the block share one address.
// dafFreeMsg relies on this to release the whole block through the record pointer, and block()
// relies on it to reach the work fields.
static_assert(std::is_standard_layout_v<DecBlock> && offsetof(DecBlock, msg) == 0,
              "the record is the head of its decode block");

bool canContinue(const QV_DEC_CTRL* c)
{
    // A conversion error still lets the reader go on. Any other non-zero code stops handlers from
    // writing and stops fail from replacing it.
    return c->errCode == QV_PARSING_OK || c->errCode == QV_CONVERSION_ERROR;
}

// ---- identifiers: Cntr{hi lo} Frag{hi lo}, all mandatory

DAF_RES_ID* idTarget(QV_DEC_CTRL* c)
{
    DecBlock& b = block(c);
    // The target is worked out again from the record's current counts on every word, so it points
    // at the live entry even after an array has grown.
    DAF_RES_ID* id = b.idTarget != nullptr ? b.idTarget(b) : nullptr;
    if (id == nullptr)
        fail(c, QV_USER_ERROR, "Error: identifier word without an identifier");
    return id;
}

// The member pointer picks which of the four words to fill. The word is stored only when both the
// target exists and the text converts; otherwise it keeps its zero.
void idWord(QV_DEC_CTRL* c, uint32_t DAF_RES_ID::*word)
{
    DAF_RES_ID* id = idTarget(c);
    uint32_t value = 0;
    if (id != nullptr && readULong(c, &value))
        id->*word = value;
}

void dafId_Cntr_hi_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    idWord(c, &DAF_RES_ID::cntrHi);
}

void dafId_Cntr_lo_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    idWord(c, &DAF_RES_ID::cntrLo);
}

void dafId_Frag_hi_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    idWord(c, &DAF_RES_ID::fragHi);
}

void dafId_Frag_lo_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    idWord(c, &DAF_RES_ID::fragLo);
}

// Neither hi nor lo is flagged optional, so a Cntr or Frag missing either word fails when its
// table is popped.
const QV_ELEMENT CntrTable[] = {
    {"hi", QV_EL_END, dafId_Cntr_hi_EFun, nullptr, 0},
    {"lo", QV_EL_END, dafId_Cntr_lo_EFun, nullptr, 0},
};

const QV_ELEMENT FragTable[] = {
    {"hi", QV_EL_END, dafId_Frag_hi_EFun, nullptr, 0},
    {"lo", QV_EL_END, dafId_Frag_lo_EFun, nullptr, 0},
};

void dafId_Cntr_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, CntrTable);
}

void dafId_Frag_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, FragTable);
}

const QV_ELEMENT IdTable[] = {
    {"Cntr", QV_EL_START, dafId_Cntr_SFun, nullptr, 0},
    {"Frag", QV_EL_START, dafId_Frag_SFun, nullptr, 0},
};

// ---- result blocks: Code Error?

DAF_RESULT* resultTarget(QV_DEC_CTRL* c)
{
    DecBlock& b = block(c);
    // A null result target, or a target that yields null (for example respResult for a record that
    // has no response header), fails the decode with a user error.
    DAF_RESULT* r = b.resultTarget != nullptr ? b.resultTarget(b) : nullptr;
    if (r == nullptr)
        fail(c, QV_USER_ERROR, "Error: result element without a result");
    return r;
}

// Only the responses of the update primitives know the codes 6 and 7.
bool readsUpdateCodes(int32_t msgClass)
{
    return msgClass == DAF_RespCreateResourceIDs || msgClass == DAF_RespApplyUpdates ||
           msgClass == DAF_RespEnableEvents || msgClass == DAF_RespDisableEvents;
}

void dafRslt_Code_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESULT* r = resultTarget(c);
    char text[KeywordSize];
    if (r == nullptr || !readKeyword(c, text))
        return;
    // The message class, fixed earlier by the message element, decides which keywords count.
    // RespConnect knows only success or failure, and the update responses also know codes 6 and 7.
    const int32_t msgClass = record(c).msgClass;
    if (msgClass == DAF_RespConnect) {
        // For RespConnect any text other than exactly "Success" becomes DAF_RC_Failure, including
        // an empty text.
        r->code = std::strcmp(text, "Success") == 0 ? DAF_RC_Success : DAF_RC_Failure;
    } else {
        static const struct {
            const char* text;
            int32_t code;
        } codes[] = {{"Success    ", DAF_RC_Success},
                     {"Failure", DAF_RC_Failure},
                     {"MoreFollows", DAF_RC_MoreFollows},
                     {"QueryError", DAF_RC_QueryError},
                     {"UnknownResource", DAF_RC_UnknownResource}};
        // An unmatched keyword falls back to DAF_RC_UnknownAssociation. For example,
        // "PreconditionFailed" gives that fallback in RespGetValues but DAF_RC_PreconditionFailed
        // in RespApplyUpdates.
        r->code = DAF_RC_UnknownAssociation;
        for (const auto& k : codes) {
            if (std::strcmp(text, k.text) == 0)
                r->code = k.code;
        }
        if (readsUpdateCodes(msgClass)) {
            if (std::strcmp(text, "PreconditionFailed") == 0)
                r->code = DAF_RC_PreconditionFailed;
            else if (std::strcmp(text, "UpdateError") == 0)
                r->code = DAF_RC_UpdateError;
        }
    }
    // A success code drops any error text pointer already stored in this result.
    if (r->code == DAF_RC_Success)
        r->error = nullptr;
}

void dafRslt_Error_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESULT* r = resultTarget(c);
    if (r == nullptr)
        return;
    // The error text is copied into the string tail, so it lives as long as the record. If the
    // read fails, r->error is left as it was.
    if (char* text = readText(c))
        r->error = text;
}

const QV_ELEMENT ResultTable[] = {
    {"Code", QV_EL_END, dafRslt_Code_EFun, nullptr, 0},
    {"Error", QV_EL_END | QV_EL_OPTIONAL, dafRslt_Error_EFun, nullptr, 0},
};

DAF_RESULT* respResult(DecBlock& b)
{
    // This is null for RespConnect and for requests, which makes resultTarget fail a Rslt found
    // under them.
    DAF_RESP_HDR* h = respHdr(b.msg);
    return h != nullptr ? &h->result : nullptr;
}

void OpResp_Rslt_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushResult(c, respResult);
}

const QV_ELEMENT RespTable[] = {
    {"Rslt", QV_EL_START, OpResp_Rslt_SFun, nullptr, 0},
};

// ---- the root and the message table

void dafHdr_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // Each text attribute is bounded by the size of its fixed buffer in the record. TID goes
    // through the long attribute getter.
    qv_get_attr(c, m.ver, sizeof m.ver, "Ver");
    qv_get_attr(c, m.src, sizeof m.src, "Src");
    qv_get_attr(c, m.dst, sizeof m.dst, "Dst");
    qv_get_attr_long(c, "TID", &m.tid);
}

// The 47 message elements and Hdr.
const QV_ELEMENT MessageTable[] = {
    {"DReqConnect", QV_EL_START | QV_EL_OPTIONAL, dReqConnect_SFun, nullptr, 0},
    {"RespConnect", QV_EL_START | QV_EL_OPTIONAL, respConnect_SFun, nullptr, 0},
    {"DReqDisconnect", QV_EL_START | QV_EL_OPTIONAL, dReqDisconnect_SFun, nullptr, 0},
    {"RespDisconnect", QV_EL_START | QV_EL_OPTIONAL, respDisconnect_SFun, nullptr, 0},
    {"DReqGetStatus", QV_EL_START | QV_EL_OPTIONAL, dReqGetStatus_SFun, nullptr, 0},
    {"RespGetStatus", QV_EL_START | QV_EL_OPTIONAL, respGetStatus_SFun, nullptr, 0},
    {"DReqGetResourceIDs", QV_EL_START | QV_EL_OPTIONAL, dReqGetResourceIDs_SFun, nullptr, 0},
    {"RespGetResourceIDs", QV_EL_START | QV_EL_OPTIONAL, respGetResourceIDs_SFun, nullptr, 0},
    {"DReqGetURIs", QV_EL_START | QV_EL_OPTIONAL, dReqGetURIs_SFun, nullptr, 0},
    {"RespGetURIs", QV_EL_START | QV_EL_OPTIONAL, respGetURIs_SFun, nullptr, 0},
    {"DReqGetValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetValues_SFun, nullptr, 0},
    {"RespGetValues", QV_EL_START | QV_EL_OPTIONAL, respGetValues_SFun, nullptr, 0},
    {"DReqGetExtentValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetExtentValues_SFun, nullptr, 0},
    {"RespGetExtentValues", QV_EL_START | QV_EL_OPTIONAL, respGetExtentValues_SFun, nullptr, 0},
    {"DReqGetRelatedValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetRelatedValues_SFun, nullptr, 0},
    {"RespGetRelatedValues", QV_EL_START | QV_EL_OPTIONAL, respGetRelatedValues_SFun, nullptr, 0},
    {"DReqGetDescendentValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetDescendentValues_SFun, nullptr, 0},
    {"RespGetDescendentValues", QV_EL_START | QV_EL_OPTIONAL, respGetDescendentValues_SFun, nullptr, 0},
    {"DReqGetFilteredExtentValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetFilteredExtentValues_SFun, nullptr, 0},
    {"RespGetFilteredExtentValues", QV_EL_START | QV_EL_OPTIONAL, respGetFilteredExtentValues_SFun, nullptr, 0},
    {"DReqGetFilteredRelatedValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetFilteredRelatedValues_SFun, nullptr, 0},
    {"RespGetFilteredRelatedValues", QV_EL_START | QV_EL_OPTIONAL, respGetFilteredRelatedValues_SFun, nullptr, 0},
    {"DReqGetFilteredDescendentValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetFilteredDescendentValues_SFun, nullptr, 0},
    {"RespGetFilteredDescendentValues", QV_EL_START | QV_EL_OPTIONAL, respGetFilteredDescendentValues_SFun, nullptr, 0},
    {"DReqGetJoinValues", QV_EL_START | QV_EL_OPTIONAL, dReqGetJoinValues_SFun, nullptr, 0},
    {"RespGetJoinValues", QV_EL_START | QV_EL_OPTIONAL, respGetJoinValues_SFun, nullptr, 0},
    {"DReqGetMaxLeft", QV_EL_START | QV_EL_OPTIONAL, dReqGetMaxLeft_SFun, nullptr, 0},
    {"RespGetMaxLeft", QV_EL_START | QV_EL_OPTIONAL, respGetMaxLeft_SFun, nullptr, 0},
    {"DReqGetDescriptions", QV_EL_START | QV_EL_OPTIONAL, dReqGetDescriptions_SFun, nullptr, 0},
    {"RespGetDescriptions", QV_EL_START | QV_EL_OPTIONAL, respGetDescriptions_SFun, nullptr, 0},
    {"DReqGetDescriptionSeqs", QV_EL_START | QV_EL_OPTIONAL, dReqGetDescriptionSeqs_SFun, nullptr, 0},
    {"RespGetDescriptionSeqs", QV_EL_START | QV_EL_OPTIONAL, respGetDescriptionSeqs_SFun, nullptr, 0},
    {"DReqDestroyTransaction", QV_EL_START | QV_EL_OPTIONAL, dReqDestroyTransaction_SFun, nullptr, 0},
    {"RespDestroyTransaction", QV_EL_START | QV_EL_OPTIONAL, respDestroyTransaction_SFun, nullptr, 0},
    {"DReqCreateResourceIDs", QV_EL_START | QV_EL_OPTIONAL, dReqCreateResourceIds_SFun, nullptr, 0},
    {"RespCreateResourceIDs", QV_EL_START | QV_EL_OPTIONAL, respCreateResourceIds_SFun, nullptr, 0},
    {"DReqApplyUpdates", QV_EL_START | QV_EL_OPTIONAL, dReqApplyUpdates_SFun, nullptr, 0},
    {"RespApplyUpdates", QV_EL_START | QV_EL_OPTIONAL, respApplyUpdates_SFun, nullptr, 0},
    {"DReqEnableEvents", QV_EL_START | QV_EL_OPTIONAL, dReqEnableEvents_SFun, nullptr, 0},
    {"RespEnableEvents", QV_EL_START | QV_EL_OPTIONAL, respEnableEvents_SFun, nullptr, 0},
    {"DReqDisableEvents", QV_EL_START | QV_EL_OPTIONAL, dReqDisableEvents_SFun, nullptr, 0},
    {"RespDisableEvents", QV_EL_START | QV_EL_OPTIONAL, respDisableEvents_SFun, nullptr, 0},
    {"DReqGetCurrentVersion", QV_EL_START | QV_EL_OPTIONAL, dReqGetCurrentVersion_SFun, nullptr, 0},
    {"RespGetCurrentVersion", QV_EL_START | QV_EL_OPTIONAL, respGetCurrentVersion_SFun, nullptr, 0},
    {"PubChangeEvent", QV_EL_START | QV_EL_OPTIONAL, pubChangeEvent_SFun, nullptr, 0},
    {"DReqReplayChanges", QV_EL_START | QV_EL_OPTIONAL, dReqReplayChanges_SFun, nullptr, 0},
    {"RespReplayChanges", QV_EL_START | QV_EL_OPTIONAL, respReplayChanges_SFun, nullptr, 0},
    {"Hdr", QV_EL_START, dafHdr_SFun, nullptr, 0},
};

// Start: a fresh message table. End: the mandatory entries of every level
// still open are checked as a pop checks them, so that a document whose last
// mandatory element is missing (the Code of a reply's last result, Hdr) fails
// instead of reading as complete.
void ZebDafMsg_SEFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (c->reason == QV_ELEMENT_START) {
        push(c, MessageTable);
        return;
    }
    while (c->tblDepth > 0 && canContinue(c))
        qv_pop(c);
}

// ZebDafMsg is the only root element. Its handler runs at both its start and its end tag.
const QV_ELEMENT RootTable[] = {
    {"ZebDafMsg", QV_EL_START | QV_EL_END, ZebDafMsg_SEFun, nullptr, 0},
};

} // namespace

void fail(QV_DEC_CTRL* c, int32_t code, const char* why)
{
    // Only the first error that stops the reader is kept. A conversion error may still be
    // replaced; for example, a conversion error followed by a missing identifier ends as
    // QV_USER_ERROR.
    if (!canContinue(c))
        return;
    if (QvLogMask & QV_LOG_NERR_MASK)
        slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "%s for tag '%s'", why, c->tag);
    c->errCode = code;
}

bool beginMessage(QV_DEC_CTRL* c, int32_t msgClass)
{
    DAF_MSG& m = record(c);
    // A class of zero means no message element yet, since dafDecodeMsg zeroes the block. Any
    // second message element is refused whatever its class.
    if (m.msgClass != 0) {
        fail(c, QV_DUPLICATE_NOT_ALLOWED, "Error: a second message element");
        return false;
    }
    m.msgClass = msgClass;
    return true;
}

char* readText(QV_DEC_CTRL* c)
{
    DecBlock& b = block(c);
    char* dest = b.tailPos;
    // The tail holds every text of a well-formed document; a text read twice
    // (an element nested in itself) must still not run past it.
    int32_t size = 0;
    // The capacity is whatever remains of the tail. The tail holds as many bytes as the input, so
    // decoded texts of a well-formed document fit in it.
    if (qv_get_string(c, dest, static_cast<size_t>(b.tailEnd - dest), &size) != 0)
        return nullptr;
    // The position moves past the terminator so the next text starts fresh. On failure tailPos
    // does not move.
    b.tailPos = dest + std::strlen(dest) + 1;
    return dest;
}

bool readKeyword(QV_DEC_CTRL* c, char (&buf)[KeywordSize])
{
    int32_t size = 0;
    // The keyword is bounded by KeywordSize, and nothing is copied into the tail.
    return qv_get_string(c, buf, sizeof buf, &size) == 0;
}

bool readLong(QV_DEC_CTRL* c, int32_t* value)
{
    return qv_get_long(c, value) == 0;
}

bool readULong(QV_DEC_CTRL* c, uint32_t* value)
{
    return dafGetULongContent(c, value) == 0;
}

bool readDouble(QV_DEC_CTRL* c, double* value)
{
    return qv_get_double(c, value) == 0;
}

bool readBool(QV_DEC_CTRL* c, uint8_t* value)
{
    bool flag = false;
    // Only a successful read touches *value. The bool is stored as 1 or 0.
    if (qv_get_bool(c, &flag) != 0)
        return false;
    *value = flag ? 1 : 0;
    return true;
}

bool readDateTime(QV_DEC_CTRL* c, DAF_DATE_TIME* value)
{
    *value = DAF_DATE_TIME{};
    std::tm tm{};
    int32_t usec = 0;
    if (qv_get_tm_usec(c, &tm, &usec) != 0)
        return false;
    value->tm = dafTmFromStd(tm);
    value->usec = usec;
    // tm_year counts from 1900, so more than 69 means 1970 or later. For example, a 1969 date has
    // tm_year 69 and keeps time at zero. A failure here still leaves tm and usec stored.
    if (tm.tm_year > 69) {
        int64_t time = 0;
        if (qv_get_time_usec(c, &time, &usec) != 0)
            return false;
        value->time = time;
    }
    return true;
}

bool textIsEmpty(QV_DEC_CTRL* c)
{
    return c->textEnd <= c->textStart;
}

DAF_REQ_HDR* reqHdr(DAF_MSG& m)
{
    const int32_t k = m.msgClass;
    // This test relies on request classes being odd and response classes even within the ranges
    // checked, with ReplayChanges placed outside those ranges.
    const bool request =
        (k % 2 == 1 && k >= DAF_DReqDisconnect && k <= DAF_DReqGetCurrentVersion) || k == DAF_DReqReplayChanges;
    // Every request body but DReqConnect's begins with the request header.
    return request ? &m.body.reqDisconnect.req : nullptr;
}

DAF_RESP_HDR* respHdr(DAF_MSG& m)
{
    const int32_t k = m.msgClass;
    const bool response =
        (k % 2 == 0 && k >= DAF_RespDisconnect && k <= DAF_RespGetCurrentVersion) || k == DAF_RespReplayChanges;
    // Every response body but RespConnect's begins with the response header.
    return response ? &m.body.respDisconnect.resp : nullptr;
}

void readIdAttrs(QV_DEC_CTRL* c, int32_t* cliId, int32_t* provId, int32_t* reqId)
{
    qv_get_attr_long(c, "CliId", cliId);
    qv_get_attr_long(c, "ProvId", provId);
    qv_get_attr_long(c, "ReqId", reqId);
}

bool makeRoomRaw(QV_DEC_CTRL* c, size_t n, size_t elemSize, void** array)
{
    // Capacity is the least power of two not below n. When n is not a power of two there is spare
    // room: n = 3 has room for 4, so nothing is done. When n = 4 the array is full and grows to 8.
    if (*array != nullptr && n > 0 && (n & (n - 1)) != 0)
        return true; // n is not a power of two: the array has room
    // A null array is treated as empty whatever n says, so its first allocation holds one entry.
    const size_t have = *array == nullptr ? 0 : n;
    const size_t want = have == 0 ? 1 : have * 2;
    // A fresh array comes from calloc with one entry. A live one is reallocated to twice its
    // count, and on failure the old block and *array are kept.
    void* grown = *array == nullptr ? chk_calloc(1, elemSize, thisFileName, __LINE__)
                                    : chk_realloc(*array, want * elemSize, thisFileName, __LINE__);
    if (grown == nullptr) {
        fail(c, QV_ERR_ALLOC, "Error: no memory for a list entry");
        return false;
    }
    // This zeroes only the added entries, from have up to want. For a grown array of 4 that is
    // entries 4 to 7.
    std::memset(static_cast<char*>(grown) + have * elemSize, 0, (want - have) * elemSize);
    *array = grown;
    return true;
}

void pushId(QV_DEC_CTRL* c, IdTarget target)
{
    // The target is set before the table is pushed, so the hi and lo handlers of this element find
    // it. A later identifier element replaces it.
    block(c).idTarget = target;
    push(c, IdTable);
}

void pushResult(QV_DEC_CTRL* c, ResultTarget target)
{
    block(c).resultTarget = target;
    push(c, ResultTable);
}

void setValueTarget(QV_DEC_CTRL* c, ValueTarget target, bool strict)
{
    DecBlock& b = block(c);
    b.valueTarget = target;
    // strictV is read by the value-text handlers to decide whether a V under a type without V text
    // fails the decode.
    b.strictV = strict;
}

void OpResp_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // When the record has no response header, the attributes are not read, but the Rslt table is
    // still pushed.
    if (DAF_RESP_HDR* h = respHdr(record(c)))
        readIdAttrs(c, &h->cliId, &h->provId, &h->reqId);
    push(c, RespTable);
}

void OpReq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // No table is pushed here, so OpReq takes its attributes and nothing else.
    if (DAF_REQ_HDR* h = reqHdr(record(c)))
        readIdAttrs(c, &h->cliId, &h->provId, &h->reqId);
}

} // namespace dafdec

int dafDecodeMsg(DAF_MSG** msg, int32_t length, const char* xml)
{
    using dafdec::DecBlock;
    if (msg == nullptr)
        return QV_USER_ERROR;
    *msg = nullptr;
    // A negative length, or a null xml with a non-zero length, is unusable. A zero length with a
    // null xml is accepted.
    const bool usable = length >= 0 && (xml != nullptr || length == 0);
    const size_t tail = usable ? static_cast<size_t>(length) : 0;
    // One allocation holds the block followed by a tail of length bytes. An unusable input gets a
    // zero-byte tail.
    void* raw = chk_malloc(sizeof(DecBlock) + tail, dafdec::thisFileName, __LINE__);
    if (raw == nullptr)
        return QV_ERR_ALLOC;
    // Only the block is zeroed. The tail is filled by readText as texts arrive.
    std::memset(raw, 0, sizeof(DecBlock));
    auto* b = static_cast<DecBlock*>(raw);
    b->tailPos = static_cast<char*>(raw) + sizeof(DecBlock);
    b->tailEnd = b->tailPos + tail;
    *msg = &b->msg;
    if (!usable)
        return QV_USER_ERROR;
    // b becomes c->usr, which block() and record() cast back in every handler.
    const int32_t rc = qv_parse_buffer(length, xml, 1, dafdec::RootTable, b, nullptr, nullptr);
    // The decoded record is logged only when parsing ended with no error and the decode bit of the
    // mask is set.
    if (rc == QV_PARSING_OK && (QvLogMask & QV_LOG_DEC_MASK))
        dafLogMsg(&b->msg);
    return rc;
}

void dafFreeMsg(DAF_MSG* msg)
{
    if (msg == nullptr)
        return;
    // dafFreeMem releases the record's arrays first, while the class and counts are still
    // readable. The free that follows releases the block, whose address is the record's.
    dafFreeMem(msg);
    chk_free(msg, dafdec::thisFileName, __LINE__);
}
