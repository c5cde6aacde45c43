// The model data message writer: the message element with its header, the
// class element of each of the 47 classes, and the body encoder through which
// the bus envelope encoder calls it. The parts the classes share are in
// dafenc_parts.cpp, values and descriptions in dafenc_value.cpp, queries and
// filters in dafenc_query.cpp.
#include "Interfaces/GDA/XML/dafenc.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "Interfaces/GDA/XML/dafenc_core.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"

namespace dafenc {

// Defined outside the anonymous namespace so the other writer sources reach it through
// dafenc_core.h. Their log lines then name this file.
const char* const encFileName = __FILE__;

} // namespace dafenc

namespace {

using namespace dafenc;

// A reference to encFileName, so log lines here and in the query writer name the same text.
const char* const& thisFileName = encFileName;

// Indexed by bit number in writeRespGetStatus: bit 0 is "query" and bit 5 is "extendedID".
const char* const CapabilityNames[] = {"query", "filteredQuery", "extendedQuery", "update", "events", "extendedID"};

// Indexed by the verb minus 1 in writePubChangeEvent, so DAF_VERB_Created takes the first text.
const char* const VerbNames[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};

// Shared by the response classes whose body is a response header plus a transaction id: OpResp,
// then TransId, inside the named element.
void writeTransResp(Writer& w, const char* name, const DAF_RESP_TRANS& b)
{
    w.start(name);
    writeOpResp(w, b.resp);
    w.num("TransId", b.transId);
    w.end();
}

// The request form of writeTransResp: OpReq, then TransId.
void writeTransReq(Writer& w, const char* name, const DAF_REQ_TRANS& b)
{
    w.start(name);
    writeOpReq(w, b.req);
    w.num("TransId", b.transId);
    w.end();
}

// Serves both DReqEnableEvents and DReqDisableEvents. The Path element is left out when the record
// has no path.
void writeEvents(Writer& w, const char* name, const DAF_REQ_EVENTS& b)
{
    w.start(name);
    writeOpReq(w, b.req);
    if (b.path != nullptr)
        w.str("Path", b.path);
    w.end();
}

// A StartTime with no text form sets the encode error through Writer::dateTime, and the remaining
// children are still attempted.
void writeRespGetStatus(Writer& w, const DAF_RESP_GET_STATUS& b)
{
    w.start("RespGetStatus");
    writeOpResp(w, b.resp);
    w.start("ServerStatus");
    w.dateTime("StartTime", b.startTime);
    static const char* const States[] = {"running", "failed", "indeterminate"};
    // A state outside Running to Indeterminate writes no ServerState element. Inside that range,
    // the state minus 1 picks the text.
    if (b.serverState >= DAF_STATE_Running && b.serverState <= DAF_STATE_Indeterminate)
        w.str("ServerState", States[b.serverState - 1]);
    // Three signed 32-bit numbers take at most 11 characters each plus two dots, so 48 bytes
    // always fit. For 2, 1 and 17 the text is "2.1.17".
    char version[48];
    std::snprintf(version, sizeof version, "%" PRId32 ".%" PRId32 ".%" PRId32, b.majorVersion, b.minorVersion,
                  b.buildNumber);
    w.str("ProductVersion", version);
    if (b.vendorInfo != nullptr)
        w.str("VendorInfo", b.vendorInfo);
    // Writes one Capabilities element per set bit among the low six, in bit order. For
    // capabilities 0x9 that is "query", then "update"; higher bits are ignored.
    for (unsigned bit = 0; bit < 6; ++bit)
        if (b.capabilities & (1u << bit))
            w.str("Capabilities", CapabilityNames[bit]);
    w.end();
    w.end();
}

// Items are written flat, not grouped: for each index, ResId, then URI, then OpRslt, each only
// when its array is given. Every given array must hold at least count entries. A count of 0 or
// less writes just OpResp.
void writeItemsResp(Writer& w, const char* name, const DAF_RESP_HDR& resp, int32_t count, const DAF_RESULT* results,
                    const DAF_RES_ID* ids, char* const* uris)
{
    w.start(name);
    writeOpResp(w, resp);
    for (int32_t i = 0; i < count; ++i) {
        if (ids != nullptr)
            w.id("ResId", ids[i]);
        if (uris != nullptr)
            w.str("URI", uris[i]);
        if (results != nullptr)
            writeOpRslt(w, results[i]);
    }
    w.end();
}

// Affected and Verbs are written even when they are empty. The two version numbers follow as
// unsigned texts.
void writePubChangeEvent(Writer& w, const DAF_PUB_CHANGE_EVENT& b)
{
    w.start("PubChangeEvent");
    w.start("OpPub");
    w.str("ProvName", b.provName);
    w.end();
    w.start("Affected");
    writeIdSeq(w, "ResId", b.affected);
    w.end();
    w.start("Verbs");
    // A null verb array writes an empty Verbs element. A verb outside Created to Deleted is
    // skipped without setting an error.
    for (int32_t i = 0; b.verbs.verbs != nullptr && i < b.verbs.count; ++i) {
        const int32_t verb = b.verbs.verbs[i];
        if (verb >= DAF_VERB_Created && verb <= DAF_VERB_Deleted)
            w.str("Verb", VerbNames[verb - 1]);
    }
    w.end();
    w.unum("Version", b.version);
    w.unum("OriginalVersion", b.originalVersion);
    w.end();
}

// The class element; false for a class outside 1-47.
bool writeClass(Writer& w, const DAF_MSG& m)
{
    // Each case reads only the body member named after its class, so msgClass must match the
    // member the caller filled.
    const auto& b = m.body;
    switch (m.msgClass) {
    case DAF_DReqConnect: {
        Attrs a;
        // The attribute order is ProvName, CliId, MaxMsgSize, ReqId. MaxMsgSize is left out when
        // zero, and a null ProvName becomes an empty attribute through Attrs::text.
        a.text("ProvName", b.reqConnect.provName).num("CliId", b.reqConnect.cliId);
        if (b.reqConnect.maxMessageSize != 0)
            a.unum("MaxMsgSize", b.reqConnect.maxMessageSize);
        a.num("ReqId", b.reqConnect.reqId);
        w.empty("DReqConnect", a);
        break;
    }
    case DAF_RespConnect: {
        const DAF_RESP_CONNECT& r = b.respConnect;
        w.start("RespConnect", reqAttrs(r.cliId, r.reqId, r.provId));
        w.start("ConnRslt");
        // Unlike writeRslt, the connect result has only two texts. Any code other than
        // DAF_RC_Success is written as Failure, with its Error text when one is given.
        if (r.result.code == DAF_RC_Success) {
            w.str("Code", "Success");
        } else {
            w.str("Code", "Failure");
            if (r.result.error != nullptr)
                w.str("Error", r.result.error);
        }
        w.end();
        w.end();
        break;
    }
    case DAF_DReqDisconnect: {
        const DAF_REQ_HDR& h = b.reqDisconnect.req;
        // Disconnect carries the header as attributes of an empty element rather than as an OpReq
        // child.
        w.empty("DReqDisconnect", reqAttrs(h.cliId, h.reqId, h.provId));
        break;
    }
    case DAF_RespDisconnect: {
        const DAF_RESP_HDR& h = b.respDisconnect.resp;
        w.start("RespDisconnect", reqAttrs(h.cliId, h.reqId, h.provId));
        writeRslt(w, h.result);
        w.end();
        break;
    }
    case DAF_DReqGetStatus:
        writeReqClass(w, "DReqGetStatus", b.reqGetStatus.req);
        break;
    case DAF_RespGetStatus:
        writeRespGetStatus(w, b.respGetStatus);
        break;
    case DAF_DReqGetResourceIDs:
        w.start("DReqGetResourceIDs");
        writeOpReq(w, b.reqGetResourceIDs.req);
        // A null URI array writes only OpReq, whatever the count says.
        for (int32_t i = 0; b.reqGetResourceIDs.uris != nullptr && i < b.reqGetResourceIDs.count; ++i)
            w.str("URI", b.reqGetResourceIDs.uris[i]);
        w.end();
        break;
    case DAF_RespGetResourceIDs: {
        const DAF_RESP_GET_RESOURCE_IDS& r = b.respGetResourceIDs;
        // The count is used only when ids or results exist. A record with neither writes just
        // OpResp, even when count is nonzero.
        writeItemsResp(w, "RespGetResourceIDs", r.resp, r.ids != nullptr || r.results != nullptr ? r.count : 0,
                       r.results, r.ids, nullptr);
        break;
    }
    case DAF_DReqGetURIs:
        w.start("DReqGetURIs");
        writeOpReq(w, b.reqGetURIs.req);
        if (b.reqGetURIs.viewName != nullptr)
            w.str("ViewName", b.reqGetURIs.viewName);
        writeIdSeq(w, "ResId", b.reqGetURIs.ids);
        w.end();
        break;
    case DAF_RespGetURIs: {
        const DAF_RESP_GET_URIS& r = b.respGetURIs;
        // URIs take the place of ids here, under the same rule for the count.
        writeItemsResp(w, "RespGetURIs", r.resp, r.uris != nullptr || r.results != nullptr ? r.count : 0, r.results,
                       nullptr, r.uris);
        break;
    }
    case DAF_DReqGetValues:
        w.start("DReqGetValues");
        writeOpReq(w, b.reqGetValues.req);
        w.id("ResId", b.reqGetValues.resId);
        writePropSeq(w, "PropSeq", b.reqGetValues.propSeq);
        w.end();
        break;
    case DAF_RespGetValues:
        w.start("RespGetValues");
        writeOpResp(w, b.respGetValues.resp);
        dafWriteResDesc(w, b.respGetValues.desc);
        w.end();
        break;
    case DAF_DReqGetExtentValues:
        // The filtered classes further down share these writers; the last argument adds their
        // filter.
        writeExtent(w, "DReqGetExtentValues", b.reqGetExtentValues, false);
        break;
    case DAF_RespGetExtentValues:
        writeTransResp(w, "RespGetExtentValues", b.respGetExtentValues);
        break;
    case DAF_DReqGetRelatedValues:
        writeRelated(w, "DReqGetRelatedValues", b.reqGetRelatedValues, false);
        break;
    case DAF_RespGetRelatedValues:
        writeTransResp(w, "RespGetRelatedValues", b.respGetRelatedValues);
        break;
    case DAF_DReqGetDescendentValues:
        writeDescendent(w, "DReqGetDescendentValues", b.reqGetDescendentValues, false);
        break;
    case DAF_RespGetDescendentValues:
        writeDescendentResp(w, "RespGetDescendentValues", b.respGetDescendentValues);
        break;
    case DAF_DReqGetFilteredExtentValues:
        writeExtent(w, "DReqGetFilteredExtentValues", b.reqGetFilteredExtentValues, true);
        break;
    case DAF_RespGetFilteredExtentValues:
        writeTransResp(w, "RespGetFilteredExtentValues", b.respGetFilteredExtentValues);
        break;
    case DAF_DReqGetFilteredRelatedValues:
        writeRelated(w, "DReqGetFilteredRelatedValues", b.reqGetFilteredRelatedValues, true);
        break;
    case DAF_RespGetFilteredRelatedValues:
        writeTransResp(w, "RespGetFilteredRelatedValues", b.respGetFilteredRelatedValues);
        break;
    case DAF_DReqGetFilteredDescendentValues:
        writeDescendent(w, "DReqGetFilteredDescendentValues", b.reqGetFilteredDescendentValues, true);
        break;
    case DAF_RespGetFilteredDescendentValues:
        writeDescendentResp(w, "RespGetFilteredDescendentValues", b.respGetFilteredDescendentValues);
        break;
    case DAF_DReqGetJoinValues:
        w.start("DReqGetJoinValues");
        writeOpReq(w, b.reqGetJoinValues.req);
        w.start("JoinSeq");
        // Joins are written in array order inside JoinSeq, and a null array gives an empty
        // JoinSeq. The filter follows only when its root is an operator node.
        for (int32_t i = 0; b.reqGetJoinValues.joins.joins != nullptr && i < b.reqGetJoinValues.joins.count; ++i)
            writeJoin(w, b.reqGetJoinValues.joins.joins[i]);
        w.end();
        writeFilter(w, b.reqGetJoinValues.filter);
        w.end();
        break;
    case DAF_RespGetJoinValues:
        writeTransResp(w, "RespGetJoinValues", b.respGetJoinValues);
        break;
    case DAF_DReqGetMaxLeft:
        writeTransReq(w, "DReqGetMaxLeft", b.reqGetMaxLeft);
        break;
    case DAF_RespGetMaxLeft:
        w.start("RespGetMaxLeft");
        writeOpResp(w, b.respGetMaxLeft.resp);
        w.num("TransId", b.respGetMaxLeft.transId);
        w.num("MaxLeft", b.respGetMaxLeft.maxLeft);
        w.end();
        break;
    case DAF_DReqGetDescriptions:
        // Records is always written as an attribute here. DReqGetDescriptionSeqs below writes it
        // only when the value is 1 or more.
        w.start("DReqGetDescriptions", Attrs().num("Records", b.reqGetDescriptions.records));
        writeOpReq(w, b.reqGetDescriptions.req);
        w.num("TransId", b.reqGetDescriptions.transId);
        w.end();
        break;
    case DAF_RespGetDescriptions:
        w.start("RespGetDescriptions");
        writeOpResp(w, b.respGetDescriptions.resp);
        w.num("TransId", b.respGetDescriptions.transId);
        // The ResDescSeq wrapper is left out altogether when the sequence is empty or null.
        if (b.respGetDescriptions.descs.count >= 1 && b.respGetDescriptions.descs.descs != nullptr) {
            w.start("ResDescSeq");
            writeDescs(w, b.respGetDescriptions.descs);
            w.end();
        }
        w.end();
        break;
    case DAF_DReqGetDescriptionSeqs: {
        Attrs a;
        if (b.reqGetDescriptionSeqs.records >= 1)
            a.num("Records", b.reqGetDescriptionSeqs.records);
        w.start("DReqGetDescriptionSeqs", a);
        writeOpReq(w, b.reqGetDescriptionSeqs.req);
        w.num("TransId", b.reqGetDescriptionSeqs.transId);
        w.end();
        break;
    }
    case DAF_RespGetDescriptionSeqs: {
        const DAF_RES_DESC_SEQ_SEQ& seqs = b.respGetDescriptionSeqs.seqs;
        w.start("RespGetDescriptionSeqs");
        writeOpResp(w, b.respGetDescriptionSeqs.resp);
        w.num("TransId", b.respGetDescriptionSeqs.transId);
        // Writes one ResDescSeq per inner sequence inside ResDescSeqs. The outer wrapper is
        // omitted when there are none.
        if (seqs.count >= 1 && seqs.seqs != nullptr) {
            w.start("ResDescSeqs");
            for (int32_t i = 0; i < seqs.count; ++i) {
                w.start("ResDescSeq");
                writeDescs(w, seqs.seqs[i]);
                w.end();
            }
            w.end();
        }
        w.end();
        break;
    }
    case DAF_DReqDestroyTransaction:
        writeTransReq(w, "DReqDestroyTransaction", b.reqDestroyTransaction);
        break;
    case DAF_RespDestroyTransaction:
        writeTransResp(w, "RespDestroyTransaction", b.respDestroyTransaction);
        break;
    case DAF_DReqCreateResourceIDs:
        w.start("DReqCreateResourceIDs");
        writeOpReq(w, b.reqCreateResourceIDs.req);
        w.id("Prototype", b.reqCreateResourceIDs.prototype);
        w.num("HowMany", b.reqCreateResourceIDs.howMany);
        w.end();
        break;
    case DAF_RespCreateResourceIDs:
        w.start("RespCreateResourceIDs");
        writeOpResp(w, b.respCreateResourceIDs.resp);
        writeIdSeq(w, "ResId", b.respCreateResourceIDs.ids);
        w.end();
        break;
    case DAF_DReqApplyUpdates: {
        const DAF_REQ_APPLY_UPDATES& u = b.reqApplyUpdates;
        w.start("DReqApplyUpdates");
        writeOpReq(w, u.req);
        w.start("Diffs");
        // Lists the four description lists in their fixed order. Each wrapper element is written
        // even when its list is empty, unlike in the description responses above.
        const std::pair<const char*, const DAF_RES_DESC_SEQ*> lists[] = {{"Headers", &u.headers},
                                                                         {"Preconditions", &u.preconditions},
                                                                         {"ForwardDiffs", &u.forwardDiffs},
                                                                         {"ReverseDiffs", &u.reverseDiffs}};
        for (const auto& [name, list] : lists) {
            w.start(name);
            writeDescs(w, *list);
            w.end();
        }
        w.end();
        w.end();
        break;
    }
    case DAF_RespApplyUpdates:
        writeRespClass(w, "RespApplyUpdates", b.respApplyUpdates.resp);
        break;
    case DAF_DReqEnableEvents:
        writeEvents(w, "DReqEnableEvents", b.reqEnableEvents);
        break;
    case DAF_RespEnableEvents:
        writeRespClass(w, "RespEnableEvents", b.respEnableEvents.resp);
        break;
    case DAF_DReqDisableEvents:
        writeEvents(w, "DReqDisableEvents", b.reqDisableEvents);
        break;
    case DAF_RespDisableEvents:
        writeRespClass(w, "RespDisableEvents", b.respDisableEvents.resp);
        break;
    case DAF_DReqGetCurrentVersion:
        writeReqClass(w, "DReqGetCurrentVersion", b.reqGetCurrentVersion.req);
        break;
    case DAF_RespGetCurrentVersion:
        w.start("RespGetCurrentVersion");
        writeOpResp(w, b.respGetCurrentVersion.resp);
        w.unum("Version", b.respGetCurrentVersion.version);
        w.end();
        break;
    case DAF_PubChangeEvent:
        writePubChangeEvent(w, b.pubChangeEvent);
        break;
    case DAF_DReqReplayChanges:
        w.start("DReqReplayChanges");
        writeOpReq(w, b.reqReplayChanges.req);
        w.unum("Version", b.reqReplayChanges.version);
        // Only the value 1 gives "1"; every other value, including other nonzero ones, gives "0".
        w.str("VersionMustExist", b.reqReplayChanges.versionMustExist == 1 ? "1" : "0");
        w.end();
        break;
    case DAF_RespReplayChanges:
        w.start("RespReplayChanges");
        writeOpResp(w, b.respReplayChanges.resp);
        w.unum("CurrentVersion", b.respReplayChanges.currentVersion);
        w.end();
        break;
    // An unknown class writes nothing inside ZebDafMsg. dafEncodeMsg then logs the class and sets
    // the error.
    default:
        return false;
    }
    return true;
}

} // namespace

int dafEncodeMsg(const DAF_MSG* msg, QV_ENC_CTRL* ctrl)
{
    // Without a control there is nowhere to record an error, so the error code is returned
    // directly.
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    if (msg == nullptr) {
        // An error already held in the control is kept, not overwritten. The normal path likewise
        // returns the control's code after writing, so an earlier error also comes back from
        // there.
        if (ctrl->errCode == QV_ENC_OK)
            ctrl->errCode = QV_ENC_ERROR;
        return ctrl->errCode;
    }
    // Remembered so the bytes this call wrote can be hex-dumped after a successful encode with
    // flow logging on.
    const char* const start = ctrl->wrPtr;
    ctrl->indent = false; // no white space between the elements of a message
    // The mask is read once, so the start and end log lines agree even if the mask changes during
    // the call.
    const bool flow = (QvLogMask & QV_LOG_FLOW_MASK) != 0;
    if (flow)
        slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Start");

    Writer w(ctrl);
    // The element order is fixed: the root ZebDafMsg, then the empty Hdr, then one class element.
    w.start("ZebDafMsg");
    writeHdr(w, *msg);
    if (!writeClass(w, *msg)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Warning: unknown message class during encode '%d'",
             static_cast<int>(msg->msgClass));
        // Only the error is recorded here; the root's end call below still runs.
        w.fail();
    }
    w.end();

    if (flow) {
        if (ctrl->errCode == QV_ENC_OK) {
            slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Complete");
            // The hex dump is skipped when the output goes to a file, or when the write pointer is
            // null or did not advance.
            if (!ctrl->toFile && start != nullptr && ctrl->wrPtr > start)
                slog_hex(sLogCtrl, static_cast<size_t>(ctrl->wrPtr - start), start);
        } else {
            // The code is logged as at least four hex digits; for example, code 7 logs as 0x0007.
            slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Error:0x%04x",
                 static_cast<unsigned>(ctrl->errCode));
        }
    }
    return ctrl->errCode;
}

// Scans the text with %lu into an unsigned long, then keeps the low 32 bits. When the scan fails,
// it returns 1 and leaves *value untouched.
int dafGetULongContent(QV_DEC_CTRL* ctrl, uint32_t* value)
{
    unsigned long scanned = 0;
    if (qv_get_format(ctrl, "%lu", &scanned) != 0)
        return 1;
    *value = static_cast<uint32_t>(scanned);
    return 0;
}

namespace GDAED {

// A missing control is reported by throwing, since no control exists to hold the error. The return
// code of dafEncodeMsg is not checked here.
void GDAMessageEncoder::Encode(TAVREL::QvExtensions::Encoder& encoder)
{
    QV_ENC_CTRL* ctrl = encoder.GetEncCtrl();
    if (ctrl == nullptr)
        throw TAVREL::QvExtensions::EncoderError(QV_ENC_ERROR);
    dafEncodeMsg(m_pMsg, ctrl);
}

} // namespace GDAED

// The encoder only holds msg, so the record must outlive the returned object's Encode call.
std::unique_ptr<GDAED::GDAMessageEncoder> CreateGDAMessageEncoder(const DAF_MSG* msg)
{
    return std::make_unique<GDAED::GDAMessageEncoder>(msg);
}
