// Requests read by the model data message reader: connect, disconnect,
// resource ids, URIs, values, description sequences and replay of changes.
#include "Interfaces/GDA/XML/dafdec_core.h"
#include "runtime/mem_chks.h"

namespace dafdec {

namespace {

const char* const thisFileName = __FILE__;

constexpr QV_ELEMENT OpReqEntry = {"OpReq", QV_EL_START, OpReq_SFun, nullptr, 0};

// ---- DReqGetResourceIDs: OpReq URI*

void dReqGetResourceIDs_URI_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_DReqGetResourceIDs)
        return;
    DAF_REQ_GET_RESOURCE_IDS& r = m.body.reqGetResourceIDs;
    if (char** uri = append(c, r.count, r.uris))
        *uri = readText(c);
}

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
    if (char* text = readText(c))
        m.body.reqGetURIs.viewName = text;
}

void dReqGetURIs_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_DReqGetURIs || append(c, m.body.reqGetURIs.ids.count, m.body.reqGetURIs.ids.ids) == nullptr)
        return;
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
    return m.msgClass == DAF_DReqGetValues ? &m.body.reqGetValues : nullptr;
}

void dReqGetValues_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_VALUES* r = getValues(b.msg);
        return r != nullptr ? &r->resId : nullptr;
    });
}

void dReqGetValues_PropSeq_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_REQ_GET_VALUES* r = getValues(record(c));
    if (r == nullptr || append(c, r->propSeq.count, r->propSeq.ids) == nullptr)
        return;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_VALUES* v = getValues(b.msg);
        return v != nullptr ? last(v->propSeq.count, v->propSeq.ids) : nullptr;
    });
}

const QV_ELEMENT PropSeqTable[] = {
    {"PropId", QV_EL_START | QV_EL_REPEAT, dReqGetValues_PropSeq_PropId_SFun, nullptr, 0},
};

void dReqGetValues_PropSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, PropSeqTable);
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

} // namespace

// Attributes only: the provider name in a block of its own (empty when
// absent), the client and request ids and the largest message size.
void dReqConnect_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (!beginMessage(c, DAF_DReqConnect))
        return;
    DAF_REQ_CONNECT& r = record(c).body.reqConnect;
    r.provName = static_cast<char*>(chk_calloc(1, DAF_HDR_TEXT_LEN, thisFileName, __LINE__));
    if (r.provName == nullptr) {
        fail(c, QV_ERR_ALLOC, "Error: no memory for the provider name");
        return;
    }
    qv_get_attr(c, r.provName, DAF_HDR_TEXT_LEN, "ProvName");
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
    readIdAttrs(c, &h.cliId, &h.provId, &h.reqId);
}

void dReqGetResourceIDs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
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
    int records = 0;
    if (qv_get_attr_int(c, "Records", &records) == 0)
        record(c).body.reqGetDescriptionSeqs.records = records;
    push(c, DReqGetDescriptionSeqsTable);
}

void dReqReplayChanges_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqReplayChanges, DReqReplayChangesTable);
}

} // namespace dafdec
