// The readable dump of a model data message record.
#include "Interfaces/GDA/XML/daflog.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/XML/dafenc.h"
#include "runtime/slog.h"

namespace {

// Passed to slog as the source file of the title entry of each dump.
const char* const thisFileName = __FILE__;

// One continuation line: n blanks, then the formatted text.
void line(int n, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Text longer than 2047 characters is cut by vsnprintf. slogc then prefixes n spaces through the
// width of an empty %*s argument, so n 4 starts the text at column 4. The format attribute on the
// declaration lets callers' arguments be checked against fmt.
void line(int n, const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    slogc(sLogCtrl, "%*s%s", n, "", text);
}

// Keeps %s away from a null pointer: null texts print as empty.
const char* txt(const char* s)
{
    return s != nullptr ? s : "";
}

// Prints each 64-bit half as its high word then its low word, eight hex digits each, so the
// record's low-first words read as numbers. For example, cntrHi 0 and cntrLo 0x1A print as
// 00000000-0000001A.
void logId(int n, const DAF_RES_ID& id)
{
    line(n, "ID: {%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "}", id.cntrHi, id.cntrLo, id.fragHi,
         id.fragLo);
}

// The title sits at column n and the id two columns deeper under it.
void logTitledId(int n, const char* title, const DAF_RES_ID& id)
{
    line(n, "%s", title);
    logId(n + 2, id);
}

void logResId(int n, const DAF_RES_ID& id)
{
    logTitledId(n, "ResID", id);
}
void logPropId(int n, const DAF_RES_ID& id)
{
    logTitledId(n, "PropID", id);
}
void logClassId(int n, const DAF_RES_ID& id)
{
    logTitledId(n, "ClassID", id);
}
// LeftClass, RightClass, LeftProp, RightProp, Source.
void logNamedId(int n, const char* name, const DAF_RES_ID& id)
{
    // Indents two columns more than the other titled ids. logNamedId(2, "Source", id) puts the
    // title at column 4 and the id at 6, while logClassId(2, id) uses 2 and 4.
    logTitledId(n + 2, name, id);
}

void logReqHdr(int n, const DAF_REQ_HDR& h)
{
    line(n, "OpReq");
    // The ids sit two columns under the OpReq title, and provId prints even when it is 0 or less.
    line(n, "  ProvId: %" PRId32, h.provId);
    line(n, "  CliId:  %" PRId32, h.cliId);
    line(n, "  ReqId:  %" PRId32, h.reqId);
}

void logResult(int n, const DAF_RESULT& r)
{
    // Indexed by the DAF_RC_* code 0-7. Any other code prints "Unknown" instead of being looked
    // up.
    static const char* const Texts[] = {"Success",
                                        "Failure",
                                        "More Follows",
                                        "Query Error",
                                        "Unknown Resource",
                                        "Unknown Association",
                                        "Precondition Failed",
                                        "Update Error"};
    line(n, "Result: %s", r.code >= 0 && r.code <= 7 ? Texts[r.code] : "Unknown");
    // An empty error text still prints an Error line; only null suppresses it.
    if (r.error != nullptr)
        line(n, "Error:  %s", r.error);
}

void logRespHdr(int n, const DAF_RESP_HDR& h)
{
    line(n, "OpResp");
    line(n, "  ProvId: %" PRId32, h.provId);
    line(n, "  CliId:  %" PRId32, h.cliId);
    line(n, "  ReqId:  %" PRId32, h.reqId);
    // The result lines share the column of the id lines above them.
    logResult(n + 2, h.result);
}

void logAssoc(int n, const DAF_ASSOC& a)
{
    line(n, "Assoc");
    logPropId(n + 2, a.propId);
    logClassId(n + 2, a.classId);
    // Only exactly 1 prints True.
    line(n, "  Inverse: %s", a.inverse == 1 ? "True" : "False");
}

void logValue(int n, const DAF_VALUE& v)
{
    // Singular values print a label two columns under n. Plural types print nothing, so a plural
    // property shows only its PropVal and PropID lines.
    switch (v.type) {
    case DAF_VT_Null:
        line(n, "  Value (Null)");
        break;
    case DAF_VT_Resource:
        line(n, "  Value: Resource ID");
        // The id goes four columns in, under the label.
        logId(n + 4, v.v.resource);
        break;
    case DAF_VT_URI:
        line(n, "  Value (URI): '%s'", txt(v.v.uri));
        break;
    case DAF_VT_String:
        line(n, "  Value (String): '%s'", txt(v.v.string));
        break;
    case DAF_VT_Bool:
        line(n, "  Value (Bool): %d", static_cast<int>(v.v.boolVal));
        break;
    case DAF_VT_Int:
        line(n, "  Value (Int): %" PRId32, v.v.intVal);
        break;
    case DAF_VT_Unsigned:
        line(n, "  Value (Unsigned): %" PRIu32, v.v.unsignedVal);
        break;
    case DAF_VT_Double:
        // %e prints the double in exponent form; for example, 1.5 prints as 1.500000e+00.
        line(n, "  Value (Double): %e", v.v.doubleVal);
        break;
    case DAF_VT_Complex:
        line(n, "  Value: Complex");
        // The l in %le has no effect for a double in printf.
        line(n, "    Real: %le, Imaginary: %le", v.v.complex.real, v.v.complex.imaginary);
        break;
    case DAF_VT_DateTime: {
        // The C calendar texts end in a line break, which the line keeps.
        char when[64] = "";
        const DAF_DATE_TIME& dt = v.v.dateTime;
        // Makes the same choice as dafFormatDateTime: a positive time wins, otherwise the calendar
        // fields are used. asctime_r and ctime_r need at least 26 bytes, which the 64-byte buffer
        // covers, and a failing conversion leaves the text empty.
        if (dt.time <= 0) {
            const std::tm tm = dafTmToStd(dt.tm);
            if (asctime_r(&tm, when) == nullptr)
                when[0] = '\0';
        } else {
            const std::time_t t = static_cast<std::time_t>(dt.time);
            if (ctime_r(&t, when) == nullptr)
                when[0] = '\0';
        }
        line(n, "  Value (DateTime): %s : microseconds = %" PRId32, when, dt.usec);
        break;
    }
    case DAF_VT_ULongLong:
        line(n, "  Value: ULongLong");
        // The two 32-bit words print as separate decimals and are not combined.
        line(n, "    High: %" PRIu32 ", Low: %" PRIu32, v.v.ulonglong.hi, v.v.ulonglong.lo);
        break;
    default:
        break; // plural values print nothing
    }
}

void logPropVal(int n, const DAF_PROP_VAL& pv)
{
    // PropVal sits at n, with its PropID and value under it at n+2.
    line(n, "PropVal");
    logPropId(n + 2, pv.propId);
    logValue(n + 2, pv.value);
}

void logResDesc(int n, const DAF_RES_DESC& d)
{
    line(n, "ResDesc");
    logResId(n + 2, d.resId);
    // The PropValSeq header at n+2 and each PropVal at n+4 nest under the ResDesc. A null array or
    // a count of zero or less leaves just the header.
    line(n, "  PropValSeq");
    for (int32_t i = 0; d.propVals != nullptr && i < d.count; ++i)
        logPropVal(n + 4, d.propVals[i]);
}

void logDescs(int n, const DAF_RES_DESC_SEQ& seq)
{
    // Prints no header of its own, so callers such as the ApplyUpdates lists can place their own
    // title above.
    for (int32_t i = 0; seq.descs != nullptr && i < seq.count; ++i)
        logResDesc(n, seq.descs[i]);
}

void logDescSeq(int n, const DAF_RES_DESC_SEQ& seq)
{
    // Adds the ResDescSeq header and indents the descriptions two columns under it.
    line(n, "ResDescSeq");
    logDescs(n + 2, seq);
}

// PropSeq, LeftProps, RightProps.
void logProps(int n, const char* title, const DAF_ID_SEQ& seq)
{
    // The title prints even when the sequence is empty or its array is null.
    line(n, "%s", title);
    for (int32_t i = 0; seq.ids != nullptr && i < seq.count; ++i)
        logPropId(n + 2, seq.ids[i]);
}

void logResIds(int n, const DAF_ID_SEQ& seq)
{
    // Like logDescs, this prints no header: the caller's line above titles the ids.
    for (int32_t i = 0; seq.ids != nullptr && i < seq.count; ++i)
        logResId(n, seq.ids[i]);
}

void logSources(int n, const DAF_ID_SEQ& seq)
{
    line(n, "Sources");
    // Each source goes through logNamedId, so Sources is at n, each Source title at n+4 and its id
    // at n+6.
    for (int32_t i = 0; seq.ids != nullptr && i < seq.count; ++i)
        logNamedId(n + 2, "Source", seq.ids[i]);
}

// Path, Tail.
void logAssocs(int n, const char* title, const DAF_ASSOC_SEQ& seq)
{
    line(n, "%s", title);
    for (int32_t i = 0; seq.assocs != nullptr && i < seq.count; ++i)
        logAssoc(n + 2, seq.assocs[i]);
}

void logJoin(int n, const DAF_JOIN& j)
{
    // The union is read as assoc or props according to kind. A kind other than 0 or 1 prints no
    // Join title and no class ids, only the property lists and returnAllLeft.
    if (j.kind == DAF_JOIN_Association) {
        line(n, "Join (Type: JOIN_ASSOCIATION)");
        logNamedId(n + 2, "LeftClass", j.leftClass);
        logAssoc(n + 2, j.assoc);
    } else if (j.kind == DAF_JOIN_Property) {
        line(n, "Join (Type: JOIN_PROPERTY)");
        logNamedId(n + 2, "LeftClass", j.leftClass);
        logNamedId(n + 2, "LeftProp", j.props.leftProp);
        logNamedId(n + 2, "RightClass", j.props.rightClass);
        logNamedId(n + 2, "RightProp", j.props.rightProp);
    }
    logProps(n + 2, "LeftProps", j.leftProps);
    logProps(n + 2, "RightProps", j.rightProps);
    line(n, "  returnAllLeft: %s", j.returnAllLeft == 1 ? "True" : "False");
}

void logJoins(int n, const DAF_JOIN_SEQ& seq)
{
    // Each join goes two columns under the JoinSeq header; a null array or a non-positive count
    // leaves the header alone.
    line(n, "JoinSeq");
    for (int32_t i = 0; seq.joins != nullptr && i < seq.count; ++i)
        logJoin(n + 2, seq.joins[i]);
}

void logOpNode(int n, const DAF_OP_FILTER_NODE& op);

void logPropFilterNode(int n, const DAF_PROP_FILTER_NODE& p)
{
    line(n, "PropFilterNode");
    // classId prints only when hasClass is exactly 1.
    if (p.hasClass == 1)
        logClassId(n + 2, p.classId);
    logPropId(n + 2, p.propId);
}

void logValueFilterNode(int n, const DAF_VALUE& v)
{
    line(n, "ValueFilterNode");
    // A resource value prints as a bare ID line at n+2. Every other type goes through logValue,
    // whose own two blanks put its label at n+4.
    if (v.type == DAF_VT_Resource)
        logId(n + 2, v.v.resource);
    else
        logValue(n + 2, v);
}

void logOpNode(int n, const DAF_OP_FILTER_NODE& op)
{
    // Indexed by op - 1 because DAF_OP_And is 1. For example, op 3 prints Equals; DAF_OP_None or
    // any code outside 1-11 prints "Operator not specified".
    static const char* const Names[] = {"And",     "Or",        "Equals", "LessEquals", "GreaterEquals", "Less",
                                        "Greater", "NotEquals", "Like",   "Not",        "IsNull"};
    line(n, "OpFilterNode Operator: %s",
         op.op >= DAF_OP_And && op.op <= DAF_OP_IsNull ? Names[op.op - 1] : "Operator not specified");
    // Recurses into operator children, so each level of the tree nests two columns deeper. A child
    // whose kind is none of the three is skipped without a line.
    for (int32_t i = 0; op.children != nullptr && i < op.count; ++i) {
        const DAF_FILTER_NODE& child = op.children[i];
        if (child.kind == DAF_FN_Operator)
            logOpNode(n + 2, child.opNode);
        else if (child.kind == DAF_FN_Property)
            logPropFilterNode(n + 2, child.propNode);
        else if (child.kind == DAF_FN_Value)
            logValueFilterNode(n + 2, child.value);
    }
}

// Only an operator node is a filter; any other root is none.
void logFilter(int n, const DAF_FILTER_NODE& root)
{
    // The tree starts at n+2, two columns under the caller's level.
    if (root.kind == DAF_FN_Operator)
        logOpNode(n + 2, root.opNode);
}

// Shared by classes 13 and 19, which use the same body type. logClass passes filtered as true only
// for 19, so only that class prints the filter.
void logExtent(const char* title, const DAF_REQ_GET_EXTENT_VALUES& b, bool filtered)
{
    line(0, "%s", title);
    logReqHdr(2, b.req);
    logProps(2, "PropSeq", b.propSeq);
    logClassId(2, b.classId);
    if (filtered)
        logFilter(2, b.filter);
}

// Serves classes 15 and 21; filtered is true only for 21.
void logRelated(const char* title, const DAF_REQ_GET_RELATED_VALUES& b, bool filtered)
{
    line(0, "%s", title);
    logReqHdr(2, b.req);
    logProps(2, "PropSeq", b.propSeq);
    logAssoc(2, b.assoc);
    logNamedId(2, "Source", b.source);
    if (filtered)
        logFilter(2, b.filter);
}

// Serves classes 17 and 23; filtered is true only for 23.
void logDescendent(const char* title, const DAF_REQ_GET_DESCENDENT_VALUES& b, bool filtered)
{
    line(0, "%s", title);
    logReqHdr(2, b.req);
    logProps(2, "PropSeq", b.propSeq);
    logAssocs(2, "Path", b.path);
    logSources(2, b.sources);
    if (filtered)
        logFilter(2, b.filter);
}

void logDescendentResp(const char* title, const DAF_RESP_GET_DESCENDENT_VALUES& b)
{
    // Classes 18 and 24 print the same lines; only the title differs.
    line(0, "%s", title);
    logRespHdr(2, b.resp);
    line(2, "TransId: %" PRId32, b.transId);
    logAssocs(2, "Tail", b.tail);
}

// A response header, then the transaction id as "Trans ID" (spaced) or "TransId".
void logTransResp(const char* title, const DAF_RESP_TRANS& b, bool spaced)
{
    line(0, "%s", title);
    logRespHdr(2, b.resp);
    // logClass passes spaced as true for classes 14 and 16, and as false for 20, 22, 26 and 34.
    if (spaced)
        line(2, "Trans ID: %" PRId32, b.transId);
    else
        line(2, "TransId: %" PRId32, b.transId);
}

void logReqOnly(const char* title, const DAF_REQ_HDR& h)
{
    // The title sits at column 0 with the request header under it; callers add their class's own
    // fields after it at column 2.
    line(0, "%s", title);
    logReqHdr(2, h);
}

void logRespOnly(const char* title, const DAF_RESP_HDR& h)
{
    line(0, "%s", title);
    logRespHdr(2, h);
}

void logRespGetStatus(const DAF_RESP_GET_STATUS& b)
{
    line(0, "RespGetStatus");
    logRespHdr(2, b.resp);
    char when[80] = "";
    // The length result is not used. The buffer starts empty, so a conversion that fails early
    // leaves StartTime blank.
    dafFormatDateTime(b.startTime, when, sizeof when);
    line(2, "StartTime: %s", when);
    static const char* const States[] = {"running", "failed", "indeterminate"};
    // Indexed by serverState - 1 for states 1-3. A state of 0 (not reported), or any other value,
    // prints no ServerState line.
    if (b.serverState >= DAF_STATE_Running && b.serverState <= DAF_STATE_Indeterminate)
        line(2, "ServerState: %s", States[b.serverState - 1]);
    line(2, "ProductVersion: %" PRId32 ".%" PRId32 ".%" PRId32, b.majorVersion, b.minorVersion, b.buildNumber);
    line(2, "VendorInfo: %s", txt(b.vendorInfo));
    static const char* const Caps[] = {"query", "filteredQuery", "extendedQuery", "update", "events", "extendedID"};
    // Bit i of capabilities matches Caps[i], as DAF_CAP_* runs from 0x1 to 0x20, with one line per
    // set bit. For example, 0x9 prints query, then update; bits above 5 are ignored.
    for (unsigned bit = 0; bit < 6; ++bit)
        if (b.capabilities & (1u << bit))
            line(2, "Capabilities: %s", Caps[bit]);
}

void logPubChangeEvent(const DAF_PUB_CHANGE_EVENT& b)
{
    static const char* const Verbs[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};
    line(0, "PubChangeEventMsg");
    line(2, "OpPub");
    line(4, "ProvName: '%s'", txt(b.provName));
    line(2, "Affected");
    logResIds(4, b.affected);
    line(2, "Verbs");
    for (int32_t i = 0; b.verbs.verbs != nullptr && i < b.verbs.count; ++i) {
        const int32_t verb = b.verbs.verbs[i];
        // Verbs outside 1-5 print nothing, so fewer verbs than affected ids can appear.
        if (verb >= DAF_VERB_Created && verb <= DAF_VERB_Deleted)
            line(4, "Verb: '%s'", Verbs[verb - 1]);
    }
    line(2, "Version: %" PRIu32, b.version);
}

// The class lines; false for a class outside 1-47.
bool logClass(const DAF_MSG& m)
{
    const auto& b = m.body;
    // Each case reads only the union member for its class, since the body holds one class at a
    // time.
    switch (m.msgClass) {
    case DAF_DReqConnect:
        line(0, "ReqConnect");
        line(2, "Prov Name:  %s", txt(b.reqConnect.provName));
        line(2, "CliId:      %" PRId32, b.reqConnect.cliId);
        line(2, "ReqId:      %" PRId32, b.reqConnect.reqId);
        line(2, "MaxMsgSize: %" PRIu32, b.reqConnect.maxMessageSize);
        break;
    case DAF_RespConnect: {
        const DAF_RESP_CONNECT& r = b.respConnect;
        line(0, "RespConnect");
        line(2, "ProvId: %" PRId32, r.provId);
        line(2, "CliId:  %" PRId32, r.cliId);
        line(2, "ReqId:  %" PRId32, r.reqId);
        // Any code other than success is reported as Failure, MoreFollows included. The error line
        // needs a non-null, non-empty text.
        if (r.result.code == DAF_RC_Success) {
            line(2, "Result 'Success'");
        } else {
            line(2, "Result 'Failure'");
            if (r.result.error != nullptr && r.result.error[0] != '\0')
                line(2, "Error: '%s'", r.result.error);
        }
        break;
    }
    case DAF_DReqDisconnect:
        logReqOnly("ReqDisconnect", b.reqDisconnect.req);
        break;
    case DAF_RespDisconnect:
        logRespOnly("RespDisconnect", b.respDisconnect.resp);
        break;
    case DAF_DReqGetStatus:
        logReqOnly("ReqGetStatus", b.reqGetStatus.req);
        break;
    case DAF_RespGetStatus:
        logRespGetStatus(b.respGetStatus);
        break;
    case DAF_DReqGetResourceIDs: {
        const DAF_REQ_GET_RESOURCE_IDS& r = b.reqGetResourceIDs;
        // The element count prints on the title even when uris is null and no URI lines follow.
        line(0, "ReqGetResourceIDs: %" PRId32 " element(s)", r.count);
        logReqHdr(2, r.req);
        for (int32_t i = 0; r.uris != nullptr && i < r.count; ++i)
            line(2, "URI: '%s'", txt(r.uris[i]));
        break;
    }
    case DAF_RespGetResourceIDs: {
        const DAF_RESP_GET_RESOURCE_IDS& r = b.respGetResourceIDs;
        line(0, "RespGetResourceIDs: %" PRId32 " element(s)", r.count);
        logRespHdr(2, r.resp);
        // The loop runs to count and checks each array separately, so a missing array still lets
        // the other print. Each result sits two columns under its id.
        for (int32_t i = 0; i < r.count; ++i) {
            if (r.ids != nullptr)
                logResId(2, r.ids[i]);
            if (r.results != nullptr)
                logResult(4, r.results[i]);
        }
        break;
    }
    case DAF_DReqGetURIs:
        // The count printed is that of ids, the sequence listed below.
        line(0, "ReqGetURIs: %" PRId32 " element(s)", b.reqGetURIs.ids.count);
        logReqHdr(2, b.reqGetURIs.req);
        logResIds(2, b.reqGetURIs.ids);
        break;
    case DAF_RespGetURIs: {
        const DAF_RESP_GET_URIS& r = b.respGetURIs;
        line(0, "RespGetURIs: %" PRId32 " element(s)", r.count);
        logRespHdr(2, r.resp);
        for (int32_t i = 0; i < r.count; ++i) {
            if (r.uris != nullptr)
                line(2, "URI: '%s'", txt(r.uris[i]));
            if (r.results != nullptr)
                logResult(4, r.results[i]);
        }
        break;
    }
    case DAF_DReqGetValues:
        line(0, "ReqGetValues");
        logReqHdr(2, b.reqGetValues.req);
        logResId(2, b.reqGetValues.resId);
        logProps(2, "PropSeq", b.reqGetValues.propSeq);
        break;
    case DAF_RespGetValues:
        line(0, "RespGetValues");
        logRespHdr(2, b.respGetValues.resp);
        logResDesc(2, b.respGetValues.desc);
        break;
    case DAF_DReqGetExtentValues:
        logExtent("ReqGetExtentValues", b.reqGetExtentValues, false);
        break;
    case DAF_RespGetExtentValues:
        logTransResp("RespGetExtentValues", b.respGetExtentValues, true);
        break;
    case DAF_DReqGetRelatedValues:
        logRelated("ReqGetRelatedValues", b.reqGetRelatedValues, false);
        break;
    case DAF_RespGetRelatedValues:
        logTransResp("RespGetRelatedValues", b.respGetRelatedValues, true);
        break;
    case DAF_DReqGetDescendentValues:
        logDescendent("ReqGetDescendentValues", b.reqGetDescendentValues, false);
        break;
    case DAF_RespGetDescendentValues:
        logDescendentResp("RespGetDescendentValues", b.respGetDescendentValues);
        break;
    case DAF_DReqGetFilteredExtentValues:
        logExtent("ReqGetFilteredExtentValues", b.reqGetFilteredExtentValues, true);
        break;
    case DAF_RespGetFilteredExtentValues:
        logTransResp("RespGetFilteredExtentValues", b.respGetFilteredExtentValues, false);
        break;
    case DAF_DReqGetFilteredRelatedValues:
        logRelated("ReqGetFilteredRelatedValues", b.reqGetFilteredRelatedValues, true);
        break;
    case DAF_RespGetFilteredRelatedValues:
        logTransResp("RespGetFilteredRelatedValues", b.respGetFilteredRelatedValues, false);
        break;
    case DAF_DReqGetFilteredDescendentValues:
        logDescendent("ReqGetFilteredDescendentValues", b.reqGetFilteredDescendentValues, true);
        break;
    case DAF_RespGetFilteredDescendentValues:
        logDescendentResp("RespGetFilteredDescendentValues", b.respGetFilteredDescendentValues);
        break;
    case DAF_DReqGetJoinValues:
        line(0, "ReqGetJoinValues");
        logReqHdr(2, b.reqGetJoinValues.req);
        logJoins(2, b.reqGetJoinValues.joins);
        logFilter(2, b.reqGetJoinValues.filter);
        break;
    case DAF_RespGetJoinValues:
        logTransResp("RespGetJoinValues", b.respGetJoinValues, false);
        break;
    case DAF_DReqGetMaxLeft:
        logReqOnly("ReqGetMaxLeftMsg", b.reqGetMaxLeft.req);
        line(2, "TransId: %" PRId32, b.reqGetMaxLeft.transId);
        break;
    case DAF_RespGetMaxLeft:
        line(0, "RespGetMaxLeft");
        logRespHdr(2, b.respGetMaxLeft.resp);
        line(2, "TransId: %" PRId32, b.respGetMaxLeft.transId);
        line(2, "MaxLeft: %" PRId32, b.respGetMaxLeft.maxLeft);
        break;
    case DAF_DReqGetDescriptions:
        logReqOnly("ReqGetDescriptions", b.reqGetDescriptions.req);
        line(2, "TransId: %" PRId32, b.reqGetDescriptions.transId);
        line(2, "Records: %" PRId32, b.reqGetDescriptions.records);
        break;
    case DAF_RespGetDescriptions:
        line(0, "RespGetDescriptions");
        logRespHdr(2, b.respGetDescriptions.resp);
        line(2, "Trans ID: %" PRId32, b.respGetDescriptions.transId);
        logDescSeq(2, b.respGetDescriptions.descs);
        break;
    case DAF_DReqGetDescriptionSeqs:
        line(0, "DReqGetDescriptionSeqs");
        // Records prints only when it is above 0, and before the header, while class 29 always
        // prints it after TransId.
        if (b.reqGetDescriptionSeqs.records > 0)
            line(2, "Records: %" PRId32, b.reqGetDescriptionSeqs.records);
        logReqHdr(2, b.reqGetDescriptionSeqs.req);
        line(2, "TransId: %" PRId32, b.reqGetDescriptionSeqs.transId);
        break;
    case DAF_RespGetDescriptionSeqs: {
        const DAF_RES_DESC_SEQ_SEQ& seqs = b.respGetDescriptionSeqs.seqs;
        line(0, "RespGetDescriptionSeqs");
        logRespHdr(2, b.respGetDescriptionSeqs.resp);
        line(2, "Trans ID: %" PRId32, b.respGetDescriptionSeqs.transId);
        // Each inner sequence gets its own ResDescSeq header at column 2.
        for (int32_t i = 0; seqs.seqs != nullptr && i < seqs.count; ++i)
            logDescSeq(2, seqs.seqs[i]);
        break;
    }
    case DAF_DReqDestroyTransaction:
        logReqOnly("ReqDestroyTransaction", b.reqDestroyTransaction.req);
        line(2, "TransId : %" PRId32, b.reqDestroyTransaction.transId);
        break;
    case DAF_RespDestroyTransaction:
        logTransResp("RespDestroyTransaction", b.respDestroyTransaction, false);
        break;
    case DAF_DReqCreateResourceIDs:
        logReqOnly("ReqCreateResourceIDs", b.reqCreateResourceIDs.req);
        line(2, "Prototype");
        logId(4, b.reqCreateResourceIDs.prototype);
        line(2, "HowMany: %" PRId32, b.reqCreateResourceIDs.howMany);
        break;
    case DAF_RespCreateResourceIDs:
        line(0, "RespCreateResourceIDs");
        logRespHdr(2, b.respCreateResourceIDs.resp);
        // The count prints from ids.count, followed by the ids without a header of their own.
        line(2, "NumResourceIds: %" PRId32, b.respCreateResourceIDs.ids.count);
        logResIds(2, b.respCreateResourceIDs.ids);
        break;
    case DAF_DReqApplyUpdates: {
        const DAF_REQ_APPLY_UPDATES& u = b.reqApplyUpdates;
        logReqOnly("ReqApplyUpdates", u.req);
        line(2, "Diffs");
        line(4, "Headers");
        logDescs(6, u.headers);
        line(4, "Preconditions");
        logDescs(6, u.preconditions);
        // The reverse differences print before the forward ones, which is not the field order.
        line(4, "Reverse Differences");
        logDescs(6, u.reverseDiffs);
        line(4, "Forward Differences");
        logDescs(6, u.forwardDiffs);
        break;
    }
    case DAF_RespApplyUpdates:
        logRespOnly("RespApplyUpdates", b.respApplyUpdates.resp);
        break;
    case DAF_DReqEnableEvents:
        logReqOnly("ReqEnableEvents", b.reqEnableEvents.req);
        // The path line appears only when a path is given; class 41 prints no path even though its
        // body type carries one.
        if (b.reqEnableEvents.path != nullptr)
            line(2, "Path: '%s'", b.reqEnableEvents.path);
        break;
    case DAF_RespEnableEvents:
        logRespOnly("RespEnableEvents", b.respEnableEvents.resp);
        break;
    case DAF_DReqDisableEvents:
        logReqOnly("ReqDisableEvents", b.reqDisableEvents.req);
        break;
    case DAF_RespDisableEvents:
        logRespOnly("RespDisableEvents", b.respDisableEvents.resp);
        break;
    case DAF_DReqGetCurrentVersion:
        logReqOnly("ReqGetCurrentVersion", b.reqGetCurrentVersion.req);
        break;
    case DAF_RespGetCurrentVersion:
        logRespOnly("RespGetCurrentVersion", b.respGetCurrentVersion.resp);
        line(2, "Version: %" PRIu32, b.respGetCurrentVersion.version);
        break;
    case DAF_PubChangeEvent:
        logPubChangeEvent(b.pubChangeEvent);
        break;
    case DAF_DReqReplayChanges:
        logReqOnly("ReqReplayChanges", b.reqReplayChanges.req);
        line(2, "Version: %" PRIu32, b.reqReplayChanges.version);
        line(2, "Version must Exist: %s", b.reqReplayChanges.versionMustExist ? "True" : "False");
        break;
    case DAF_RespReplayChanges:
        logRespOnly("RespReplayChanges", b.respReplayChanges.resp);
        // This line prints at column 0, level with the title rather than under the header.
        line(0, "Current Version: %" PRIu32, b.respReplayChanges.currentVersion);
        break;
    default:
        // An unknown class prints nothing here; dafLogMsg writes the warning.
        return false;
    }
    return true;
}

} // namespace

void dafLogMsg(const DAF_MSG* msg)
{
    // Returns before taking the lock when the ZEB_COMM_GDA_ED bit is clear or there is no record,
    // so a disabled dump costs one mask test.
    if ((zebCommLogMask & ZEB_COMM_GDA_ED_MASK) == 0 || msg == nullptr)
        return;
    // One dump: no other thread's line comes between its lines.
    SLOG_LOCK();
    // The titled entry goes through slog; every later line is a slogc continuation from line().
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "ZEB-DAF Message");
    line(0, "Header");
    // %.* caps each header text at its buffer size, so a text that fills the whole buffer without
    // a terminator still stops at its end. Empty texts print no line.
    if (msg->ver[0] != '\0')
        line(2, "Version: %.*s", static_cast<int>(DAF_HDR_TEXT_LEN), msg->ver);
    if (msg->src[0] != '\0')
        line(2, "Src: %.*s", static_cast<int>(DAF_HDR_TEXT_LEN), msg->src);
    if (msg->dst[0] != '\0')
        line(2, "Dst: %.*s", static_cast<int>(DAF_HDR_TEXT_LEN), msg->dst);
    // A tid of 0 or below means none and prints no line.
    if (msg->tid > 0)
        line(2, "TID: %" PRId32, msg->tid);
    // The class lines follow the header lines, with titles at column 0 and fields at column 2 and
    // deeper.
    if (!logClass(*msg))
        line(0, "Warning: unknown message class during logging '%d'", static_cast<int>(msg->msgClass));
    SLOG_UNLOCK();
}
