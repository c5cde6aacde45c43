// The model data message writer.
#include "Interfaces/GDA/XML/dafenc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "runtime/slog.h"
#include "runtime/sloghex.h"
#include "runtime/time_str.h"

namespace {

const char* const thisFileName = __FILE__;

// The attributes of one tag, with room for their formatted numbers.
class Attrs {
public:
    Attrs& text(const char* name, const char* value)
    {
        if (n_ < Max)
            pairs_[n_++] = {name, value != nullptr ? value : ""};
        return *this;
    }
    Attrs& num(const char* name, int32_t value)
    {
        if (n_ < Max) {
            std::snprintf(nums_[n_], sizeof nums_[n_], "%" PRId32, value);
            pairs_[n_] = {name, nums_[n_]};
            ++n_;
        }
        return *this;
    }
    Attrs& unum(const char* name, uint32_t value)
    {
        if (n_ < Max) {
            std::snprintf(nums_[n_], sizeof nums_[n_], "%" PRIu32, value);
            pairs_[n_] = {name, nums_[n_]};
            ++n_;
        }
        return *this;
    }
    int count() const { return n_; }
    const QV_ATTR_PAIR* pairs() const { return pairs_; }

private:
    static constexpr int Max = 6;
    QV_ATTR_PAIR pairs_[Max] = {};
    char nums_[Max][16] = {};
    int n_ = 0;
};

// Writes through one encode control; every call does nothing once the control
// holds an error.
class Writer {
public:
    explicit Writer(QV_ENC_CTRL* c) : c_(c) {}

    void start(const char* name, const Attrs& a = Attrs())
    {
        qv_write_element(c_, name, a.count(), a.pairs(), false, false);
    }
    void empty(const char* name, const Attrs& a = Attrs())
    {
        qv_write_element(c_, name, a.count(), a.pairs(), false, true);
    }
    void end() { qv_wr_end_element(c_); }
    void str(const char* name, const char* text) { qv_wr_string_el(c_, name, text != nullptr ? text : "", 0, nullptr); }
    void num(const char* name, int32_t value) { qv_wr_long_el(c_, name, value, 0, nullptr); }
    void unum(const char* name, uint32_t value) { qv_wr_ulong_el(c_, name, value, 0, nullptr); }
    // Doubles in a round-trip form: 17 significant digits.
    void dbl(const char* name, double value)
    {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.16e", value);
        str(name, buf);
    }
    void flag(const char* name, bool value) { str(name, value ? "True" : "False"); }
    void dateTime(const char* name, const DAF_DATE_TIME& dt)
    {
        char buf[80];
        if (dafFormatDateTime(dt, buf, sizeof buf) == 0) {
            fail(); // no text form: the message cannot be written truthfully
            return;
        }
        str(name, buf);
    }
    void fail()
    {
        if (c_->errCode == QV_ENC_OK)
            c_->errCode = QV_ENC_ERROR;
    }

    // The identifier group: halves as signed decimals (the reader scans them
    // back unsigned).
    void id(const char* name, const DAF_RES_ID& id)
    {
        start(name);
        start("Cntr");
        num("hi", static_cast<int32_t>(id.cntrHi));
        num("lo", static_cast<int32_t>(id.cntrLo));
        end();
        start("Frag");
        num("hi", static_cast<int32_t>(id.fragHi));
        num("lo", static_cast<int32_t>(id.fragLo));
        end();
        end();
    }

    QV_ENC_CTRL* ctrl() const { return c_; }

private:
    QV_ENC_CTRL* c_;
};

const char* const ValueTypeNames[] = {"null",      "resource",  "URI",       "string",   "bool",      "int",
                                      "unsigned",  "double",    "complex",   "dateTime", "ulonglong", "resources",
                                      "URIs",      "strings",   "bools",     "ints",     "unsigneds", "doubles",
                                      "complexes", "dateTimes", "ulonglongs"};

const char* const OperatorNames[] = {"And",     "Or",        "Equals", "LessEquals", "GreaterEquals", "Less",
                                     "Greater", "NotEquals", "Like",   "Not",        "IsNull"};

const char* const CapabilityNames[] = {"query", "filteredQuery", "extendedQuery", "update", "events", "extendedID"};

const char* const VerbNames[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};

// Result code texts; "Success" is padded to the length of "MoreFollows".
const char* codeText(int32_t code)
{
    switch (code) {
    case DAF_RC_Success:
        return "Success    ";
    case DAF_RC_Failure:
        return "Failure";
    case DAF_RC_MoreFollows:
        return "MoreFollows";
    case DAF_RC_QueryError:
        return "QueryError";
    case DAF_RC_UnknownResource:
        return "UnknownResource";
    case DAF_RC_PreconditionFailed:
        return "PreconditionFailed";
    case DAF_RC_UpdateError:
        return "UpdateError";
    default:
        return "UnknownAssoc";
    }
}

bool errorFollows(int32_t code)
{
    return code == DAF_RC_Failure || code == DAF_RC_QueryError;
}

void writeHdr(Writer& w, const DAF_MSG& m)
{
    Attrs a;
    a.text("Ver", m.ver).text("Src", m.src).text("Dst", m.dst);
    if (m.tid > 0)
        a.num("TID", m.tid);
    w.empty("Hdr", a);
}

Attrs reqAttrs(int32_t cliId, int32_t reqId, int32_t provId)
{
    Attrs a;
    a.num("CliId", cliId).num("ReqId", reqId);
    if (provId > 0)
        a.num("ProvId", provId);
    return a;
}

void writeOpReq(Writer& w, const DAF_REQ_HDR& h)
{
    w.empty("OpReq", reqAttrs(h.cliId, h.reqId, h.provId));
}

void writeRslt(Writer& w, const DAF_RESULT& r)
{
    w.start("Rslt");
    w.str("Code", codeText(r.code));
    if (errorFollows(r.code) && r.error != nullptr)
        w.str("Error", r.error);
    w.end();
}

void writeOpResp(Writer& w, const DAF_RESP_HDR& h)
{
    w.start("OpResp", reqAttrs(h.cliId, h.reqId, h.provId));
    writeRslt(w, h.result);
    w.end();
}

// Per-item result of RespGetResourceIDs and RespGetURIs; a failed item without
// a text carries an empty Error.
void writeOpRslt(Writer& w, const DAF_RESULT& r)
{
    w.start("OpRslt");
    w.str("Code", codeText(r.code));
    if (errorFollows(r.code))
        w.str("Error", r.error);
    w.end();
}

// A class element holding only the request header.
void writeReqClass(Writer& w, const char* name, const DAF_REQ_HDR& h)
{
    w.start(name);
    writeOpReq(w, h);
    w.end();
}

// A class element holding only the response header.
void writeRespClass(Writer& w, const char* name, const DAF_RESP_HDR& h)
{
    w.start(name);
    writeOpResp(w, h);
    w.end();
}

void writeIdSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq)
{
    for (int32_t i = 0; seq.ids != nullptr && i < seq.count; ++i)
        w.id(name, seq.ids[i]);
}

void writePropSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq)
{
    w.start(name);
    writeIdSeq(w, "PropId", seq);
    w.end();
}

void writeAssoc(Writer& w, const DAF_ASSOC& a)
{
    w.start("Assoc");
    w.id("PropId", a.propId);
    w.id("ClassId", a.classId);
    w.flag("Inverse", a.inverse == 1);
    w.end();
}

void writeAssocSeq(Writer& w, const char* name, const DAF_ASSOC_SEQ& seq)
{
    w.start(name);
    for (int32_t i = 0; seq.assocs != nullptr && i < seq.count; ++i)
        writeAssoc(w, seq.assocs[i]);
    w.end();
}

void writeComplex(Writer& w, const DAF_COMPLEX& c)
{
    w.start("Complex");
    w.dbl("real", c.real);
    w.dbl("imaginary", c.imaginary);
    w.end();
}

void writeULongLong(Writer& w, const DAF_ULONGLONG& u)
{
    w.start("ULongLong");
    w.unum("hi", u.hi);
    w.unum("lo", u.lo);
    w.end();
}

void dafWriteSV(Writer& w, const DAF_VALUE& v)
{
    const bool known = v.type >= DAF_VT_Null && v.type <= DAF_VT_ULongLongs;
    if (!known) { // never built by the client; refuse rather than guess
        w.fail();
        return;
    }
    w.start("SV", Attrs().text("DT", ValueTypeNames[v.type]));
    const uint32_t n = v.count;
    switch (v.type) {
    case DAF_VT_Null:
        w.str("V", "");
        break;
    case DAF_VT_Resource:
        w.id("ResId", v.v.resource);
        break;
    case DAF_VT_URI:
        w.str("V", v.v.uri);
        break;
    case DAF_VT_String:
        w.str("V", v.v.string);
        break;
    case DAF_VT_Bool:
        w.num("V", v.v.boolVal);
        break;
    case DAF_VT_Int:
        w.num("V", v.v.intVal);
        break;
    case DAF_VT_Unsigned:
        w.unum("V", v.v.unsignedVal);
        break;
    case DAF_VT_Double:
        w.dbl("V", v.v.doubleVal);
        break;
    case DAF_VT_Complex:
        writeComplex(w, v.v.complex);
        break;
    case DAF_VT_DateTime:
        w.dateTime("V", v.v.dateTime);
        break;
    case DAF_VT_ULongLong:
        writeULongLong(w, v.v.ulonglong);
        break;
    case DAF_VT_Resources:
        for (uint32_t i = 0; v.v.resources != nullptr && i < n; ++i)
            w.id("ResId", v.v.resources[i]);
        break;
    case DAF_VT_URIs:
        for (uint32_t i = 0; v.v.uris != nullptr && i < n; ++i)
            w.str("V", v.v.uris[i]);
        break;
    case DAF_VT_Strings:
        for (uint32_t i = 0; v.v.strings != nullptr && i < n; ++i)
            w.str("V", v.v.strings[i]);
        break;
    case DAF_VT_Bools:
        for (uint32_t i = 0; v.v.bools != nullptr && i < n; ++i)
            w.num("V", v.v.bools[i]);
        break;
    case DAF_VT_Ints:
        for (uint32_t i = 0; v.v.ints != nullptr && i < n; ++i)
            w.num("V", v.v.ints[i]);
        break;
    case DAF_VT_Unsigneds:
        for (uint32_t i = 0; v.v.unsigneds != nullptr && i < n; ++i)
            w.unum("V", v.v.unsigneds[i]);
        break;
    case DAF_VT_Doubles:
        for (uint32_t i = 0; v.v.doubles != nullptr && i < n; ++i)
            w.dbl("V", v.v.doubles[i]);
        break;
    case DAF_VT_Complexes:
        for (uint32_t i = 0; v.v.complexes != nullptr && i < n; ++i)
            writeComplex(w, v.v.complexes[i]);
        break;
    case DAF_VT_DateTimes:
        for (uint32_t i = 0; v.v.dateTimes != nullptr && i < n; ++i)
            w.dateTime("V", v.v.dateTimes[i]);
        break;
    default: // DAF_VT_ULongLongs
        for (uint32_t i = 0; v.v.ulonglongs != nullptr && i < n; ++i)
            writeULongLong(w, v.v.ulonglongs[i]);
        break;
    }
    w.end();
}

void dafWriteResDesc(Writer& w, const DAF_RES_DESC& d)
{
    w.start("ResDesc");
    w.id("ResId", d.resId);
    w.start("Values");
    for (int32_t i = 0; d.propVals != nullptr && i < d.count; ++i) {
        w.start("PropVal");
        w.id("PropId", d.propVals[i].propId);
        dafWriteSV(w, d.propVals[i].value);
        w.end();
    }
    w.end();
    w.end();
}

void writeDescs(Writer& w, const DAF_RES_DESC_SEQ& seq)
{
    for (int32_t i = 0; seq.descs != nullptr && i < seq.count; ++i)
        dafWriteResDesc(w, seq.descs[i]);
}

void dafWriteOpFilterNode(Writer& w, const DAF_OP_FILTER_NODE& op);

void dafWritePropFilterNode(Writer& w, const DAF_PROP_FILTER_NODE& p)
{
    w.start("PropFilterNode");
    if (p.hasClass == 1)
        w.id("ClassId", p.classId);
    w.id("PropId", p.propId);
    w.end();
}

void dafWriteValueFilterNode(Writer& w, const DAF_VALUE& v)
{
    w.start("ValueFilterNode");
    if (v.type == DAF_VT_Resource) {
        w.start("CV");
        w.id("ResId", v.v.resource);
        w.end();
    } else {
        dafWriteSV(w, v);
    }
    w.end();
}

void dafWriteOpFilterNode(Writer& w, const DAF_OP_FILTER_NODE& op)
{
    const char* name = "Operator not specified";
    if (op.op >= DAF_OP_And && op.op <= DAF_OP_IsNull) {
        name = OperatorNames[op.op - 1];
    } else if (QvLogMask & QV_LOG_ERR_MASK) {
        slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "QV DEC: Operator not specified");
    }
    w.start("OpFilterNode", Attrs().text("Operator", name));
    if (op.count < 1 || op.count > 2 || op.children == nullptr)
        throw std::runtime_error("Invalid number of filter nodes for operator filter node");
    for (int32_t i = 0; i < op.count; ++i) {
        const DAF_FILTER_NODE& child = op.children[i];
        switch (child.kind) {
        case DAF_FN_Operator:
            dafWriteOpFilterNode(w, child.opNode);
            break;
        case DAF_FN_Property:
            dafWritePropFilterNode(w, child.propNode);
            break;
        case DAF_FN_Value:
            dafWriteValueFilterNode(w, child.value);
            break;
        default:
            break; // no node
        }
    }
    w.end();
}

// The filter of a request: written only when its root is an operator node.
void writeFilter(Writer& w, const DAF_FILTER_NODE& root)
{
    if (root.kind == DAF_FN_Operator)
        dafWriteOpFilterNode(w, root.opNode);
}

void writeExtent(Writer& w, const char* name, const DAF_REQ_GET_EXTENT_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    w.id("ClassId", b.classId);
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeRelated(Writer& w, const char* name, const DAF_REQ_GET_RELATED_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    writeAssoc(w, b.assoc);
    w.id("Source", b.source);
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeDescendent(Writer& w, const char* name, const DAF_REQ_GET_DESCENDENT_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    writeAssocSeq(w, "Path", b.path);
    w.start("Sources");
    writeIdSeq(w, "ResId", b.sources);
    w.end();
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeDescendentResp(Writer& w, const char* name, const DAF_RESP_GET_DESCENDENT_VALUES& b)
{
    w.start(name);
    writeOpResp(w, b.resp);
    w.num("TransId", b.transId);
    writeAssocSeq(w, "Tail", b.tail);
    w.end();
}

void writeTransResp(Writer& w, const char* name, const DAF_RESP_TRANS& b)
{
    w.start(name);
    writeOpResp(w, b.resp);
    w.num("TransId", b.transId);
    w.end();
}

void writeTransReq(Writer& w, const char* name, const DAF_REQ_TRANS& b)
{
    w.start(name);
    writeOpReq(w, b.req);
    w.num("TransId", b.transId);
    w.end();
}

void writeJoin(Writer& w, const DAF_JOIN& j)
{
    w.start("Join");
    if (j.kind == DAF_JOIN_Association) {
        w.start("AssocJoin");
        w.id("LeftClass", j.leftClass);
        writeAssoc(w, j.assoc);
        w.end();
    } else if (j.kind == DAF_JOIN_Property) {
        w.start("PropJoin");
        w.id("LeftClass", j.leftClass);
        w.id("LeftProp", j.props.leftProp);
        w.id("RightClass", j.props.rightClass);
        w.id("RightProp", j.props.rightProp);
        w.end();
    }
    writePropSeq(w, "LeftProps", j.leftProps);
    writePropSeq(w, "RightProps", j.rightProps);
    w.flag("returnAllLeft", j.returnAllLeft == 1);
    w.end();
}

void writeEvents(Writer& w, const char* name, const DAF_REQ_EVENTS& b)
{
    w.start(name);
    writeOpReq(w, b.req);
    if (b.path != nullptr)
        w.str("Path", b.path);
    w.end();
}

void writeRespGetStatus(Writer& w, const DAF_RESP_GET_STATUS& b)
{
    w.start("RespGetStatus");
    writeOpResp(w, b.resp);
    w.start("ServerStatus");
    w.dateTime("StartTime", b.startTime);
    static const char* const States[] = {"running", "failed", "indeterminate"};
    if (b.serverState >= DAF_STATE_Running && b.serverState <= DAF_STATE_Indeterminate)
        w.str("ServerState", States[b.serverState - 1]);
    char version[48];
    std::snprintf(version, sizeof version, "%" PRId32 ".%" PRId32 ".%" PRId32, b.majorVersion, b.minorVersion,
                  b.buildNumber);
    w.str("ProductVersion", version);
    if (b.vendorInfo != nullptr)
        w.str("VendorInfo", b.vendorInfo);
    for (unsigned bit = 0; bit < 6; ++bit)
        if (b.capabilities & (1u << bit))
            w.str("Capabilities", CapabilityNames[bit]);
    w.end();
    w.end();
}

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
    const auto& b = m.body;
    switch (m.msgClass) {
    case DAF_DReqConnect: {
        Attrs a;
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
        for (int32_t i = 0; b.reqGetResourceIDs.uris != nullptr && i < b.reqGetResourceIDs.count; ++i)
            w.str("URI", b.reqGetResourceIDs.uris[i]);
        w.end();
        break;
    case DAF_RespGetResourceIDs: {
        const DAF_RESP_GET_RESOURCE_IDS& r = b.respGetResourceIDs;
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
        w.start("DReqGetDescriptions", Attrs().num("Records", b.reqGetDescriptions.records));
        writeOpReq(w, b.reqGetDescriptions.req);
        w.num("TransId", b.reqGetDescriptions.transId);
        w.end();
        break;
    case DAF_RespGetDescriptions:
        w.start("RespGetDescriptions");
        writeOpResp(w, b.respGetDescriptions.resp);
        w.num("TransId", b.respGetDescriptions.transId);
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
        w.str("VersionMustExist", b.reqReplayChanges.versionMustExist == 1 ? "1" : "0");
        w.end();
        break;
    case DAF_RespReplayChanges:
        w.start("RespReplayChanges");
        writeOpResp(w, b.respReplayChanges.resp);
        w.unum("CurrentVersion", b.respReplayChanges.currentVersion);
        w.end();
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

size_t dafFormatDateTime(const DAF_DATE_TIME& dt, char* buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return 0;
    buf[0] = '\0';
    std::tm tm{};
    if (dt.time > 0) {
        const std::time_t t = static_cast<std::time_t>(dt.time);
        if (localtime_r(&t, &tm) == nullptr)
            return 0;
    } else {
        tm = dafTmToStd(dt.tm);
    }
    if (format_tm(&tm, buf, size) != 0)
        return 0;
    size_t len = std::strlen(buf);
    if (dt.usec > 0) {
        char frac[16];
        // Zero-filled to six digits below one second, then trailing zeros dropped.
        std::snprintf(frac, sizeof frac, dt.usec < 1000000 ? "%06" PRId32 : "%" PRId32, dt.usec);
        size_t n = std::strlen(frac);
        while (n > 1 && frac[n - 1] == '0')
            --n;
        frac[n] = '\0';
        const int written = std::snprintf(buf + len, size - len, ".%s", frac);
        if (written < 0 || static_cast<size_t>(written) >= size - len)
            return 0;
        len += static_cast<size_t>(written);
    }
    return len;
}

int dafEncodeMsg(const DAF_MSG* msg, QV_ENC_CTRL* ctrl)
{
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    if (msg == nullptr) {
        if (ctrl->errCode == QV_ENC_OK)
            ctrl->errCode = QV_ENC_ERROR;
        return ctrl->errCode;
    }
    const char* const start = ctrl->wrPtr;
    ctrl->indent = false; // no white space between the elements of a message
    const bool flow = (QvLogMask & QV_LOG_FLOW_MASK) != 0;
    if (flow)
        slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Start");

    Writer w(ctrl);
    w.start("ZebDafMsg");
    writeHdr(w, *msg);
    if (!writeClass(w, *msg)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Warning: unknown message class during encode '%d'",
             static_cast<int>(msg->msgClass));
        w.fail();
    }
    w.end();

    if (flow) {
        if (ctrl->errCode == QV_ENC_OK) {
            slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Complete");
            if (!ctrl->toFile && start != nullptr && ctrl->wrPtr > start)
                slog_hex(sLogCtrl, static_cast<size_t>(ctrl->wrPtr - start), start);
        } else {
            slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "DAF Message Encode Error:0x%04x",
                 static_cast<unsigned>(ctrl->errCode));
        }
    }
    return ctrl->errCode;
}

int dafGetULongContent(QV_DEC_CTRL* ctrl, uint32_t* value)
{
    unsigned long scanned = 0;
    if (qv_get_format(ctrl, "%lu", &scanned) != 0)
        return 1;
    *value = static_cast<uint32_t>(scanned);
    return 0;
}

namespace GDAED {

void GDAMessageEncoder::Encode(TAVREL::QvExtensions::Encoder& encoder)
{
    QV_ENC_CTRL* ctrl = encoder.GetEncCtrl();
    if (ctrl == nullptr)
        throw TAVREL::QvExtensions::EncoderError(QV_ENC_ERROR);
    dafEncodeMsg(m_pMsg, ctrl);
}

} // namespace GDAED

std::unique_ptr<GDAED::GDAMessageEncoder> CreateGDAMessageEncoder(const DAF_MSG* msg)
{
    return std::make_unique<GDAED::GDAMessageEncoder>(msg);
}
