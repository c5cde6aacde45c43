// Requests read by the model data message reader that carry no query: connect,
// disconnect, status, resource ids, URIs, values, the iterator and
// transaction requests, identifier creation, the event requests, the current
// version and replay of changes.
#include "Interfaces/GDA/XML/dafdec_core.h"
#include "runtime/mem_chks.h"

namespace dafdec {

namespace {

// Decodes request messages that carry no query into the DAF_MSG record of the decode control. Each
// top-level *_SFun starts the message under its class and pushes a QV_ELEMENT table that lists the
// child elements with their flags and handlers. Child handlers, and the lambdas given to pushId,
// check the message class before writing, so a body member of another class is never written.
// Identifiers are not passed as pointers: pushId gets a function that finds the DAF_RES_ID in the
// block's message. Nested sequences such as PropSeq are entered by push. The file name is passed
// with __LINE__ to chk_calloc in the connect handler.
const char* const thisFileName = __FILE__;

// ---- DReqGetResourceIDs: OpReq URI*

void dReqGetResourceIDs_URI_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_DReqGetResourceIDs)
        return;
    DAF_REQ_GET_RESOURCE_IDS& r = m.body.reqGetResourceIDs;
    // append grows r.uris and r.count by one entry and returns the new slot, or null, in which
    // case the text is not read; three URI elements leave count 3 with uris[0..2] in document
    // order.
    if (char** uri = append(c, r.count, r.uris))
        *uri = readText(c);
}

// OpReqEntry comes first, then any number of URI elements, each read when it ends.
const QV_ELEMENT DReqGetResourceIDsTable[] = {
    OpReqEntry,
    {"URI", QV_EL_END | QV_EL_REPEAT, dReqGetResourceIDs_URI_EFun, nullptr, 0},
};

// ---- DReqGetURIs: OpReq ViewName? ResId*:id

void dReqGetURIs_ViewName_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_DReqGetURIs)
        return;
    // A failed readText leaves viewName as it was.
    if (char* text = readText(c))
        m.body.reqGetURIs.viewName = text;
}

void dReqGetURIs_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // The id slot is appended before pushId, so last() in the lambda names that new slot; if
    // append fails, no id target is pushed.
    if (m.msgClass != DAF_DReqGetURIs || append(c, m.body.reqGetURIs.ids.count, m.body.reqGetURIs.ids.ids) == nullptr)
        return;
    // The lambda receives the block, not the slot, and checks the class again before naming the
    // last id.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_MSG& msg = b.msg;
        return msg.msgClass == DAF_DReqGetURIs ? last(msg.body.reqGetURIs.ids.count, msg.body.reqGetURIs.ids.ids)
                                               : nullptr;
    });
}

const QV_ELEMENT DReqGetURIsTable[] = {
    OpReqEntry,
    {"ViewName", QV_EL_END | QV_EL_OPTIONAL, dReqGetURIs_ViewName_EFun, nullptr, 0},
    {"ResId", QV_EL_START | QV_EL_REPEAT, dReqGetURIs_ResId_SFun, nullptr, 0},
};

// ---- DReqGetValues: OpReq ResId:id PropSeq{PropId*:id}

DAF_REQ_GET_VALUES* getValues(DAF_MSG& m)
{
    // Used by the GetValues handlers and lambdas; null under any other class, so they write
    // nothing.
    return m.msgClass == DAF_DReqGetValues ? &m.body.reqGetValues : nullptr;
}

void dReqGetValues_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // The ResId entry has no repeat flag, so the lambda points at the single resId field and
    // nothing is appended.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_VALUES* r = getValues(b.msg);
        return r != nullptr ? &r->resId : nullptr;
    });
}

void dReqGetValues_PropSeq_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_REQ_GET_VALUES* r = getValues(record(c));
    // Each PropId adds one slot to propSeq.ids, counted in propSeq.count, before its id is read
    // into that slot.
    if (r == nullptr || append(c, r->propSeq.count, r->propSeq.ids) == nullptr)
        return;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_VALUES* v = getValues(b.msg);
        return v != nullptr ? last(v->propSeq.count, v->propSeq.ids) : nullptr;
    });
}

// PropId is listed here and not in DReqGetValuesTable, so it is expected inside PropSeq, which
// pushes this table.
const QV_ELEMENT GetValuesPropSeqTable[] = {
    {"PropId", QV_EL_START | QV_EL_REPEAT, dReqGetValues_PropSeq_PropId_SFun, nullptr, 0},
};

void dReqGetValues_PropSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, GetValuesPropSeqTable);
}

const QV_ELEMENT DReqGetValuesTable[] = {
    OpReqEntry,
    {"ResId", QV_EL_START, dReqGetValues_ResId_SFun, nullptr, 0},
    {"PropSeq", QV_EL_START, dReqGetValues_PropSeq_SFun, nullptr, 0},
};

// ---- DReqGetDescriptionSeqs: OpReq TransId, "Records" on the element

void dReqGetDescriptionSeqs_TransId_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // Under any other class the TransId text is not read.
    if (m.msgClass == DAF_DReqGetDescriptionSeqs)
        readLong(c, &m.body.reqGetDescriptionSeqs.transId);
}

const QV_ELEMENT DReqGetDescriptionSeqsTable[] = {
    OpReqEntry,
    {"TransId", QV_EL_END, dReqGetDescriptionSeqs_TransId_EFun, nullptr, 0},
};

// ---- DReqReplayChanges: OpReq Version VersionMustExist

void dReqReplayChanges_Version_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // Version is read as unsigned and VersionMustExist as a bool; neither entry is optional in the
    // table.
    if (m.msgClass == DAF_DReqReplayChanges)
        readULong(c, &m.body.reqReplayChanges.version);
}

void dReqReplayChanges_VersionMustExist_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass == DAF_DReqReplayChanges)
        readBool(c, &m.body.reqReplayChanges.versionMustExist);
}

const QV_ELEMENT DReqReplayChangesTable[] = {
    OpReqEntry,
    {"Version", QV_EL_END, dReqReplayChanges_Version_EFun, nullptr, 0},
    {"VersionMustExist", QV_EL_END, dReqReplayChanges_VersionMustExist_EFun, nullptr, 0},
};

// ---- DReqGetStatus, DReqGetCurrentVersion: OpReq

const QV_ELEMENT OpReqOnlyTable[] = {OpReqEntry};

// ---- DReqGetMaxLeft, DReqGetDescriptions, DReqDestroyTransaction: OpReq TransId

int32_t* reqTransId(DAF_MSG& m)
{
    // One TransId handler serves three request classes: the switch picks each class's body member
    // and returns null for any other, and then the TransId text is not read.
    switch (m.msgClass) {
    case DAF_DReqGetMaxLeft:
        return &m.body.reqGetMaxLeft.transId;
    case DAF_DReqGetDescriptions:
        return &m.body.reqGetDescriptions.transId;
    case DAF_DReqDestroyTransaction:
        return &m.body.reqDestroyTransaction.transId;
    default:
        return nullptr;
    }
}

void dreqTrans_TransId_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (int32_t* transId = reqTransId(record(c)))
        readLong(c, transId);
}

// Shared by GetMaxLeft, GetDescriptions and DestroyTransaction; TransId has no optional flag.
const QV_ELEMENT ReqTransTable[] = {
    OpReqEntry,
    {"TransId", QV_EL_END, dreqTrans_TransId_EFun, nullptr, 0},
};

// ---- DReqCreateResourceIDs: OpReq Prototype:id HowMany

DAF_REQ_CREATE_RESOURCE_IDS* createIds(DAF_MSG& m)
{
    return m.msgClass == DAF_DReqCreateResourceIDs ? &m.body.reqCreateResourceIDs : nullptr;
}

void dreqCreateResourceIds_Prototype_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Prototype has no repeat flag, so the lambda points at the single prototype field.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_CREATE_RESOURCE_IDS* r = createIds(b.msg);
        return r != nullptr ? &r->prototype : nullptr;
    });
}

void dreqCreateResourceIds_HowMany_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_REQ_CREATE_RESOURCE_IDS* r = createIds(record(c)))
        readLong(c, &r->howMany);
}

const QV_ELEMENT DReqCreateResourceIdsTable[] = {
    OpReqEntry,
    {"Prototype", QV_EL_START, dreqCreateResourceIds_Prototype_SFun, nullptr, 0},
    {"HowMany", QV_EL_END, dreqCreateResourceIds_HowMany_EFun, nullptr, 0},
};

// ---- DReqEnableEvents, DReqDisableEvents: OpReq Path?

void dreqEvents_Path_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // Enable and disable share the DAF_REQ_EVENTS body type, so one handler and one table serve
    // both; an absent Path leaves path unchanged.
    DAF_REQ_EVENTS* r = m.msgClass == DAF_DReqEnableEvents    ? &m.body.reqEnableEvents
                        : m.msgClass == DAF_DReqDisableEvents ? &m.body.reqDisableEvents
                                                              : nullptr;
    if (r == nullptr)
        return;
    if (char* text = readText(c))
        r->path = text;
}

const QV_ELEMENT DReqEventsTable[] = {
    OpReqEntry,
    {"Path", QV_EL_END | QV_EL_OPTIONAL, dreqEvents_Path_EFun, nullptr, 0},
};

// The "Records" attribute of the message element; absent leaves 0.
void readRecords(QV_DEC_CTRL* c, int32_t* records)
{
    // value is copied only when qv_get_attr_int returns 0, so an absent or unreadable attribute
    // leaves *records as the caller had it.
    int value = 0;
    if (qv_get_attr_int(c, "Records", &value) == 0)
        *records = value;
}

} // namespace

// Attributes only: the provider name in a block of its own (empty when
// absent), the client and request ids and the largest message size.
void dReqConnect_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // On false the handler ends before record(c) is touched; connect pushes no child table, so it
    // reads only attributes.
    if (!beginMessage(c, DAF_DReqConnect))
        return;
    DAF_REQ_CONNECT& r = record(c).body.reqConnect;
    // The buffer holds DAF_HDR_TEXT_LEN zeroed bytes, and qv_get_attr is given that same size.
    r.provName = static_cast<char*>(chk_calloc(1, DAF_HDR_TEXT_LEN, thisFileName, __LINE__));
    // Without the buffer the decode fails with QV_ERR_ALLOC and none of the ids are read.
    if (r.provName == nullptr) {
        fail(c, QV_ERR_ALLOC, "Error: no memory for the provider name");
        return;
    }
    qv_get_attr(c, r.provName, DAF_HDR_TEXT_LEN, "ProvName");
    // Return codes are ignored, so a missing id attribute leaves its field as it was.
    qv_get_attr_long(c, "CliId", &r.cliId);
    qv_get_attr_long(c, "ReqId", &r.reqId);
    qv_get_attr_ulong(c, "MaxMsgSize", &r.maxMessageSize);
}

void dReqDisconnect_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (!beginMessage(c, DAF_DReqDisconnect))
        return;
    DAF_REQ_HDR& h = record(c).body.reqDisconnect.req;
    // The three ids go into the request header; no child table is pushed.
    readIdAttrs(c, &h.cliId, &h.provId, &h.reqId);
}

void dReqGetResourceIDs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // message pairs a class with its table; handlers that read attributes of the message element
    // call beginMessage and push themselves instead.
    message(c, DAF_DReqGetResourceIDs, DReqGetResourceIDsTable);
}

void dReqGetURIs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetURIs, DReqGetURIsTable);
}

void dReqGetValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetValues, DReqGetValuesTable);
}

void dReqGetDescriptionSeqs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (!beginMessage(c, DAF_DReqGetDescriptionSeqs))
        return;
    // Records is written straight into the body once beginMessage has succeeded.
    readRecords(c, &record(c).body.reqGetDescriptionSeqs.records);
    push(c, DReqGetDescriptionSeqsTable);
}

void dReqReplayChanges_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqReplayChanges, DReqReplayChangesTable);
}

void dReqGetStatus_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Status and current-version requests share OpReqOnlyTable.
    message(c, DAF_DReqGetStatus, OpReqOnlyTable);
}

void dReqGetMaxLeft_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetMaxLeft, ReqTransTable);
}

// "Records" is read from the message element before the class is stored.
void dReqGetDescriptions_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // The local holds the attribute until beginMessage succeeds; when it fails, the value is
    // dropped and nothing is stored.
    int32_t records = 0;
    readRecords(c, &records);
    if (!beginMessage(c, DAF_DReqGetDescriptions))
        return;
    record(c).body.reqGetDescriptions.records = records;
    // The same TransId table as GetMaxLeft and DestroyTransaction.
    push(c, ReqTransTable);
}

void dReqDestroyTransaction_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqDestroyTransaction, ReqTransTable);
}

void dReqCreateResourceIds_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqCreateResourceIDs, DReqCreateResourceIdsTable);
}

void dReqEnableEvents_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Enable and disable share DReqEventsTable; the Path handler tells them apart by class.
    message(c, DAF_DReqEnableEvents, DReqEventsTable);
}

void dReqDisableEvents_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqDisableEvents, DReqEventsTable);
}

void dReqGetCurrentVersion_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetCurrentVersion, OpReqOnlyTable);
}

} // namespace dafdec
