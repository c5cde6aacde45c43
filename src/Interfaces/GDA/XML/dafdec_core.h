// Shared parts of the model data message reader: the decode block that holds
// a decoded record, the readers every handler uses, array growth, and the
// targets through which the shared identifier, value and result handlers find
// where to write. Internal to the reader's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Interfaces/GDA/XML/dafmsg.h"
#include "runtime/qv_dec.h"
#include "runtime/slog.h"

namespace dafdec {

struct DecBlock;

// Where the shared handlers write. Each is worked out again from the record's
// current counts whenever it is used, so it always lands inside the record or
// the last entry of a live array; null when there is nowhere to write.
using IdTarget = DAF_RES_ID* (*)(DecBlock& b);
using ValueTarget = DAF_VALUE* (*)(DecBlock& b);
using ResultTarget = DAF_RESULT* (*)(DecBlock& b);

constexpr int32_t FilterStackSize = 51;

// One heap block: the record, the reader's work fields, then the string tail
// (as many bytes as the text). The record comes first, so the block and the
// record share their address.
struct DecBlock {
    DAF_MSG msg;
    // Work fields.
    char* tailPos; // next free byte of the string tail
    char* tailEnd; // one past its last byte
    DAF_RES_DESC_SEQ* curDiffSeq;
    int32_t filterDepth;
    DAF_OP_FILTER_NODE* filterStack[FilterStackSize];
    IdTarget idTarget;         // set by the start of each identifier element
    ValueTarget valueTarget;   // set by the start of each property value
    bool strictV;              // a V under a type without V text fails the decode
    ResultTarget resultTarget; // set by the start of each result block
};

inline DecBlock& block(QV_DEC_CTRL* c)
{
    return *static_cast<DecBlock*>(c->usr);
}

inline DAF_MSG& record(QV_DEC_CTRL* c)
{
    return block(c).msg;
}

// Every handler first writes its name as a continuation line while the flow
// bit of the reader's mask is set. Handler functions are named by their
// element path; the line adds the leading underscore.
#define DAF_DEC_TRACE()                                                                                                \
    do {                                                                                                               \
        if (QvLogMask & QV_LOG_FLOW_MASK)                                                                              \
            slogc(sLogCtrl, "QV DEC: _%s", __func__);                                                                  \
    } while (0)

// Fails the decode with code (kept only when no error that stops the reader
// is set yet) and logs why under the reader's notice bit.
void fail(QV_DEC_CTRL* c, int32_t code, const char* why);

// Starts a message element: stores the class, or fails with 4 when the
// document already had a message element (its body must never be read or
// released under another class).
bool beginMessage(QV_DEC_CTRL* c, int32_t msgClass);

// ---- readers of the element text (end handlers)
// A copy in the string tail with entities decoded; null after an error.
char* readText(QV_DEC_CTRL* c);
// Keyword texts: at most 1535 characters, into a buffer of 1536 bytes.
constexpr size_t KeywordSize = 1536;
bool readKeyword(QV_DEC_CTRL* c, char (&buf)[KeywordSize]);
// Numbers; false after an error, nothing stored then except where the
// runtime's getter keeps the longest convertible beginning (long, double).
bool readLong(QV_DEC_CTRL* c, int32_t* value);
bool readULong(QV_DEC_CTRL* c, uint32_t* value); // "%lu", low 32 bits kept
bool readDouble(QV_DEC_CTRL* c, double* value);
bool readBool(QV_DEC_CTRL* c, uint8_t* value); // nothing stored on a bad text
// The date-time rule: zeroed, broken-down time and microseconds, and the
// 64-bit time only for years from 1970.
bool readDateTime(QV_DEC_CTRL* c, DAF_DATE_TIME* value);
// True when the element text is empty.
bool textIsEmpty(QV_DEC_CTRL* c);

// ---- request and response headers
// The request header of a request body; null for DReqConnect or a response.
DAF_REQ_HDR* reqHdr(DAF_MSG& m);
// The response header of a response body; null for RespConnect or a request.
DAF_RESP_HDR* respHdr(DAF_MSG& m);
// Reads "CliId", "ProvId" and "ReqId" of the current start tag.
void readIdAttrs(QV_DEC_CTRL* c, int32_t* cliId, int32_t* provId, int32_t* reqId);

// ---- arrays
// Arrays start with one entry and double when full, so an array of n entries
// has room for the least power of two not below n. Makes room for entry n of
// array (n entries in use) and zeroes what it adds; false, with the decode
// failed (14) and the array unchanged, without memory.
bool makeRoomRaw(QV_DEC_CTRL* c, size_t n, size_t elemSize, void** array);

template <class T, class N> bool makeRoom(QV_DEC_CTRL* c, N count, T*& array)
{
    void* raw = array;
    if (count < 0 || static_cast<uint64_t>(count) >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max() / 2)) {
        fail(c, QV_ERR_ALLOC, "Error: too many entries in one list");
        return false;
    }
    if (!makeRoomRaw(c, static_cast<size_t>(count), sizeof(T), &raw))
        return false;
    array = static_cast<T*>(raw);
    return true;
}

// Appends one zeroed entry; null (decode failed) without memory.
template <class T, class N> T* append(QV_DEC_CTRL* c, N& count, T*& array)
{
    if (!makeRoom(c, count, array))
        return nullptr;
    return &array[count++];
}

// The last entry of an array, or null when it has none.
template <class T, class N> T* last(N count, T* array)
{
    return count > 0 && array != nullptr ? &array[count - 1] : nullptr;
}

// ---- shared tables
// Pushes a table whose entries the element's children are looked up in.
template <size_t N> void push(QV_DEC_CTRL* c, const QV_ELEMENT (&table)[N])
{
    qv_push(c, static_cast<int32_t>(N), table, true);
}

// A message element: its class, then its table.
template <size_t N> void message(QV_DEC_CTRL* c, int32_t msgClass, const QV_ELEMENT (&table)[N])
{
    if (beginMessage(c, msgClass))
        push(c, table);
}

// The start of an identifier element: the hi and lo words go to target.
void pushId(QV_DEC_CTRL* c, IdTarget target);
// The start of a result block (Rslt, ConnRslt, OpRslt): Code and Error fill target.
void pushResult(QV_DEC_CTRL* c, ResultTarget target);
// The start of a property value: its SV fills target; strict says whether a
// V under a type that takes no V text fails the decode.
void setValueTarget(QV_DEC_CTRL* c, ValueTarget target, bool strict);

// The simple-value element, for property-value tables.
void SV_SFun(QV_DEC_CTRL* c);
// Reads the text of a V element into v by v's type (the singular and plural
// types that take a text); any other type is read as nothing unless the
// value target is strict.
void readValueText(QV_DEC_CTRL* c, DAF_VALUE& v);
// The response header element, for the tables of the responses that carry it.
void OpResp_SFun(QV_DEC_CTRL* c);
// The request header element.
void OpReq_SFun(QV_DEC_CTRL* c);

// Flags and header entries the element tables share.
inline constexpr uint32_t Rep = QV_EL_OPTIONAL | QV_EL_REPEAT;
inline constexpr QV_ELEMENT OpRespEntry = {"OpResp", QV_EL_START, OpResp_SFun, nullptr, 0};
inline constexpr QV_ELEMENT OpReqEntry = {"OpReq", QV_EL_START, OpReq_SFun, nullptr, 0};

// ---- message elements (start handlers of the message table)
void dReqConnect_SFun(QV_DEC_CTRL* c);
void dReqDisconnect_SFun(QV_DEC_CTRL* c);
void dReqGetResourceIDs_SFun(QV_DEC_CTRL* c);
void dReqGetURIs_SFun(QV_DEC_CTRL* c);
void dReqGetValues_SFun(QV_DEC_CTRL* c);
void dReqGetDescriptionSeqs_SFun(QV_DEC_CTRL* c);
void dReqReplayChanges_SFun(QV_DEC_CTRL* c);
void dReqGetStatus_SFun(QV_DEC_CTRL* c);
void dReqGetExtentValues_SFun(QV_DEC_CTRL* c);
void dReqGetRelatedValues_SFun(QV_DEC_CTRL* c);
void dReqGetDescendentValues_SFun(QV_DEC_CTRL* c);
void dReqGetFilteredExtentValues_SFun(QV_DEC_CTRL* c);
void dReqGetFilteredRelatedValues_SFun(QV_DEC_CTRL* c);
void dReqGetFilteredDescendentValues_SFun(QV_DEC_CTRL* c);
void dReqGetJoinValues_SFun(QV_DEC_CTRL* c);
void dReqGetMaxLeft_SFun(QV_DEC_CTRL* c);
void dReqGetDescriptions_SFun(QV_DEC_CTRL* c);
void dReqDestroyTransaction_SFun(QV_DEC_CTRL* c);
void dReqCreateResourceIds_SFun(QV_DEC_CTRL* c);
void dReqApplyUpdates_SFun(QV_DEC_CTRL* c);
void dReqEnableEvents_SFun(QV_DEC_CTRL* c);
void dReqDisableEvents_SFun(QV_DEC_CTRL* c);
void dReqGetCurrentVersion_SFun(QV_DEC_CTRL* c);

// ---- filters of the filtered and join requests
// The operator element at the top of a request's filter and at every level
// below it (start and end tag); the join request's variant lets an operator
// hold several property nodes.
void dreqGetFiltered_OpFilterNode_SEFun(QV_DEC_CTRL* c);
void dreqGetJoinValues_OpFilterNode_SEFun(QV_DEC_CTRL* c);

void respConnect_SFun(QV_DEC_CTRL* c);
void respDisconnect_SFun(QV_DEC_CTRL* c);
void respGetStatus_SFun(QV_DEC_CTRL* c);
void respGetResourceIDs_SFun(QV_DEC_CTRL* c);
void respGetURIs_SFun(QV_DEC_CTRL* c);
void respGetValues_SFun(QV_DEC_CTRL* c);
void respGetExtentValues_SFun(QV_DEC_CTRL* c);
void respGetRelatedValues_SFun(QV_DEC_CTRL* c);
void respGetDescendentValues_SFun(QV_DEC_CTRL* c);
void respGetFilteredExtentValues_SFun(QV_DEC_CTRL* c);
void respGetFilteredRelatedValues_SFun(QV_DEC_CTRL* c);
void respGetFilteredDescendentValues_SFun(QV_DEC_CTRL* c);
void respGetJoinValues_SFun(QV_DEC_CTRL* c);
void respGetMaxLeft_SFun(QV_DEC_CTRL* c);
void respGetDescriptions_SFun(QV_DEC_CTRL* c);
void respGetDescriptionSeqs_SFun(QV_DEC_CTRL* c);
void respDestroyTransaction_SFun(QV_DEC_CTRL* c);
void respCreateResourceIds_SFun(QV_DEC_CTRL* c);
void respApplyUpdates_SFun(QV_DEC_CTRL* c);
void respEnableEvents_SFun(QV_DEC_CTRL* c);
void respDisableEvents_SFun(QV_DEC_CTRL* c);
void respGetCurrentVersion_SFun(QV_DEC_CTRL* c);
void pubChangeEvent_SFun(QV_DEC_CTRL* c);
void respReplayChanges_SFun(QV_DEC_CTRL* c);

} // namespace dafdec
