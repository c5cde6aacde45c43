// Responses of the model data message reader, but for those carrying
// descriptions: connect and disconnect, server status, per-item results,
// transactions, associations, created identifiers and versions.
#include <strings.h>

#include <cstring>

#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

// Decodes response messages into the DAF_MSG record: each *_SFun at the end starts one class and
// pushes a table of its child elements. pushResult and pushId are handed a function that finds the
// target in the block's message by class, and push enters nested tables such as ServerStatus, Tail
// and Assoc. Per-item responses keep an item array and a result array under one count: each item
// appends to both, and each OpRslt fills the last result, so a result pairs with the item just
// before it. Transaction ids of eleven classes go through one handler that picks the field by
// class. Opt abbreviates QV_EL_OPTIONAL in the tables.
constexpr uint32_t Opt = QV_EL_OPTIONAL;

// ---- connect and disconnect

void respConnect_ConnRslt_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // The lambda checks the class again and gives no result target under any other class.
    pushResult(c, [](DecBlock& b) -> DAF_RESULT* {
        return b.msg.msgClass == DAF_RespConnect ? &b.msg.body.respConnect.result : nullptr;
    });
}

// ConnRslt is the only child; the ids come from attributes read in respConnect_SFun.
const QV_ELEMENT RespConnectTable[] = {{"ConnRslt", QV_EL_START, respConnect_ConnRslt_SFun, nullptr, 0}};

void respDisconnect_Rslt_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // The disconnect result sits inside the response header member resp.
    pushResult(c, [](DecBlock& b) -> DAF_RESULT* {
        return b.msg.msgClass == DAF_RespDisconnect ? &b.msg.body.respDisconnect.resp.result : nullptr;
    });
}

const QV_ELEMENT RespDisconnectTable[] = {{"Rslt", QV_EL_START, respDisconnect_Rslt_SFun, nullptr, 0}};

// ---- server status

DAF_RESP_GET_STATUS* status(QV_DEC_CTRL* c)
{
    // Null under any other class; each status field handler checks this before writing.
    DAF_MSG& m = record(c);
    return m.msgClass == DAF_RespGetStatus ? &m.body.respGetStatus : nullptr;
}

void respGetStatus_ServerStatus_StartTime_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_RESP_GET_STATUS* s = status(c))
        readDateTime(c, &s->startTime);
}

void respGetStatus_ServerStatus_ServerState_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_STATUS* s = status(c);
    // A failed keyword read leaves serverState as it was.
    char text[KeywordSize];
    if (s == nullptr || !readKeyword(c, text))
        return;
    // strcmp is exact and case-sensitive, so any other word, such as "Running", leaves serverState
    // unchanged.
    if (std::strcmp(text, "running") == 0)
        s->serverState = DAF_STATE_Running;
    else if (std::strcmp(text, "failed") == 0)
        s->serverState = DAF_STATE_Failed;
    else if (std::strcmp(text, "indeterminate") == 0)
        s->serverState = DAF_STATE_Indeterminate;
}

// The number of one part of a version text: its leading decimal digits after
// blanks and a sign, held to the 32-bit range; 0 without digits.
int32_t versionPart(const char* p)
{
    // Spaces and tabs are skipped, then one sign; "-7" gives -7, and "rc1" gives 0 because no
    // digit follows at once.
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int64_t n = 0;
    // Digits stop adding once n passes INT32_MAX; at that point n is at most INT32_MAX * 10 + 9,
    // which fits in 64 bits.
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n <= INT32_MAX)
            n = n * 10 + (*p - '0');
    }
    // "12345678901" is clamped to 2147483647, and its negative form gives -2147483647, so
    // INT32_MIN is never returned.
    if (n > INT32_MAX)
        n = INT32_MAX;
    return static_cast<int32_t>(negative ? -n : n);
}

void respGetStatus_ServerStatus_ProductVersion_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_STATUS* s = status(c);
    // If qv_get_string fails, the handler ends with no version field set.
    char text[32];
    int32_t size = 0;
    if (s == nullptr || qv_get_string(c, text, sizeof text, &size) != 0)
        return;
    // Parts between dots, empty ones skipped: major, minor, then the build
    // number from the third part on (the last one stands).
    int part = 0;
    for (char* p = text; *p != '\0';) {
        char* dot = std::strchr(p, '.');
        if (dot != nullptr)
            *dot = '\0';
        if (*p != '\0') {
            const int32_t n = versionPart(p);
            if (part == 0)
                s->majorVersion = n;
            else if (part == 1)
                s->minorVersion = n;
            else
                s->buildNumber = n;
            ++part;
        }
        // Fields for parts that are not there keep their values: "7" sets only majorVersion.
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
}

void respGetStatus_ServerStatus_VendorInfo_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_STATUS* s = status(c);
    if (s == nullptr)
        return;
    // vendorInfo is set only when readText returns a text.
    if (char* text = readText(c))
        s->vendorInfo = text;
}

void respGetStatus_ServerStatus_Capabilities_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_STATUS* s = status(c);
    char text[KeywordSize];
    if (s == nullptr || !readKeyword(c, text))
        return;
    // A word's index is its bit: query 1, filteredQuery 2, extendedQuery 4, update 8, events 16,
    // extendedID 32. Bits are OR'd in, so "query" and "update" add 9 to what was set; an unknown
    // word adds nothing.
    static const char* const words[] = {"query", "filteredQuery", "extendedQuery", "update", "events", "extendedID"};
    // The bound 6 matches the size of words; adding a word needs both to change.
    for (uint32_t bit = 0; bit < 6; ++bit) {
        if (std::strcmp(text, words[bit]) == 0)
            s->capabilities |= 1u << bit;
    }
}

// The writer leaves out ServerState for an unknown state and VendorInfo
// without a text, so both are optional here.
const QV_ELEMENT ServerStatusTable[] = {
    {"StartTime", QV_EL_END, respGetStatus_ServerStatus_StartTime_EFun, nullptr, 0},
    {"ServerState", QV_EL_END | Opt, respGetStatus_ServerStatus_ServerState_EFun, nullptr, 0},
    {"ProductVersion", QV_EL_END, respGetStatus_ServerStatus_ProductVersion_EFun, nullptr, 0},
    {"VendorInfo", QV_EL_END | Opt, respGetStatus_ServerStatus_VendorInfo_EFun, nullptr, 0},
    {"Capabilities", QV_EL_END | Rep, respGetStatus_ServerStatus_Capabilities_EFun, nullptr, 0},
};

// ServerStatus children are found only through this pushed table.
void respGetStatus_ServerStatus_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, ServerStatusTable);
}

// OpRespEntry, then a required ServerStatus.
const QV_ELEMENT RespGetStatusTable[] = {
    OpRespEntry,
    {"ServerStatus", QV_EL_START, respGetStatus_ServerStatus_SFun, nullptr, 0},
};

// ---- per-item results: an item appends one entry to the item array and
// one to the results, under one count; OpRslt fills the last result

// The last result of classes 8 and 10, or null before the first item.
DAF_RESULT* lastItemResult(DecBlock& b)
{
    DAF_MSG& m = b.msg;
    if (m.msgClass == DAF_RespGetResourceIDs)
        return last(m.body.respGetResourceIDs.count, m.body.respGetResourceIDs.results);
    if (m.msgClass == DAF_RespGetURIs)
        return last(m.body.respGetURIs.count, m.body.respGetURIs.results);
    return nullptr;
}

// An OpRslt before the first item has no item to belong to: it fails.
void itemResult(QV_DEC_CTRL* c)
{
    // The check runs once here; pushResult is then given lastItemResult itself, not the pointer
    // just found.
    if (lastItemResult(block(c)) == nullptr) {
        fail(c, QV_USER_ERROR, "Error: item result before the first item");
        return;
    }
    pushResult(c, lastItemResult);
}

void respGetResourceIDs_OpRslt_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    itemResult(c);
}

void respGetURIs_OpRslt_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    itemResult(c);
}

// One entry appended to both parallel arrays; false without memory.
template <class Item> bool appendItem(QV_DEC_CTRL* c, int32_t& count, Item*& items, DAF_RESULT*& results)
{
    // count rises only after both calls succeed, so a failure adds no counted entry to either
    // array; after ++count, last() of either array names the new pair at index count-1.
    if (!makeRoom(c, count, items) || !makeRoom(c, count, results))
        return false;
    ++count;
    return true;
}

void respGetResourceIDs_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_RESOURCE_IDS& r = record(c).body.respGetResourceIDs;
    // ResId, OpRslt, ResId, OpRslt leaves count 2, with results[1] paired to ids[1].
    if (!appendItem(c, r.count, r.ids, r.results))
        return;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_MSG& m = b.msg;
        return m.msgClass == DAF_RespGetResourceIDs
                   ? last(m.body.respGetResourceIDs.count, m.body.respGetResourceIDs.ids)
                   : nullptr;
    });
}

// Pairing rests on the order of ResId and OpRslt in the message, since each OpRslt fills whatever
// result is last.
const QV_ELEMENT RespGetResourceIDsTable[] = {
    OpRespEntry,
    {"ResId", QV_EL_START | Rep, respGetResourceIDs_ResId_SFun, nullptr, 0},
    {"OpRslt", QV_EL_START | Rep, respGetResourceIDs_OpRslt_SFun, nullptr, 0},
};

void respGetURIs_URI_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RESP_GET_URIS& r = record(c).body.respGetURIs;
    // The text goes into the entry appendItem just added; its result is filled by the next OpRslt.
    if (appendItem(c, r.count, r.uris, r.results))
        r.uris[r.count - 1] = readText(c);
}

const QV_ELEMENT RespGetURIsTable[] = {
    OpRespEntry,
    {"URI", QV_EL_END | Rep, respGetURIs_URI_EFun, nullptr, 0},
    {"OpRslt", QV_EL_START | Rep, respGetURIs_OpRslt_SFun, nullptr, 0},
};

// ---- transactions

int32_t* transIdOf(DAF_MSG& m)
{
    auto& b = m.body;
    // Eleven classes carry a transaction id; any other class gets null, and then its TransId text
    // is not read.
    switch (m.msgClass) {
    case DAF_RespGetExtentValues:
    case DAF_RespGetRelatedValues:
    case DAF_RespGetFilteredExtentValues:
    case DAF_RespGetFilteredRelatedValues:
    case DAF_RespGetJoinValues:
    case DAF_RespDestroyTransaction:
        return &b.respGetExtentValues.transId; // one body type for all six
    case DAF_RespGetDescendentValues:
    case DAF_RespGetFilteredDescendentValues:
        return &b.respGetDescendentValues.transId;
    case DAF_RespGetMaxLeft:
        return &b.respGetMaxLeft.transId;
    case DAF_RespGetDescriptions:
        return &b.respGetDescriptions.transId;
    case DAF_RespGetDescriptionSeqs:
        return &b.respGetDescriptionSeqs.transId;
    default:
        return nullptr;
    }
}

void dafResp_TransId_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (int32_t* transId = transIdOf(record(c)))
        readLong(c, transId);
}

// Classes 14, 16, 20, 22: the transaction id may be missing.
const QV_ELEMENT RespTransOptTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END | Opt, dafResp_TransId_EFun, nullptr, 0},
};

// Classes 26, 34.
const QV_ELEMENT RespTransTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END, dafResp_TransId_EFun, nullptr, 0},
};

void respGetMaxLeft_MaxLeft_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // Read after TransId, as RespGetMaxLeftTable orders them; both are required.
    if (m.msgClass == DAF_RespGetMaxLeft)
        readLong(c, &m.body.respGetMaxLeft.maxLeft);
}

const QV_ELEMENT RespGetMaxLeftTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END, dafResp_TransId_EFun, nullptr, 0},
    {"MaxLeft", QV_EL_END, respGetMaxLeft_MaxLeft_EFun, nullptr, 0},
};

// ---- associations of classes 18 and 24

DAF_ASSOC* lastTailAssoc(DecBlock& b)
{
    // Both descendent classes keep the tail in the respGetDescendentValues body member.
    DAF_MSG& m = b.msg;
    if (m.msgClass != DAF_RespGetDescendentValues && m.msgClass != DAF_RespGetFilteredDescendentValues)
        return nullptr;
    // Null until the first Assoc has been appended.
    return last(m.body.respGetDescendentValues.tail.count, m.body.respGetDescendentValues.tail.assocs);
}

void respGetDescendentValues_Tail_Assoc_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // PropId and ClassId each fill one field of the last appended assoc.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_ASSOC* a = lastTailAssoc(b);
        return a != nullptr ? &a->propId : nullptr;
    });
}

void respGetDescendentValues_Tail_Assoc_ClassId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_ASSOC* a = lastTailAssoc(b);
        return a != nullptr ? &a->classId : nullptr;
    });
}

void respGetDescendentValues_Tail_Assoc_Inverse_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_ASSOC* a = lastTailAssoc(block(c));
    char text[KeywordSize];
    if (a == nullptr || !readKeyword(c, text))
        return;
    // strcasecmp makes "true" and "TRUE" give 1, and any other keyword gives 0; a failed read
    // leaves inverse as it was.
    a->inverse = strcasecmp(text, "True") == 0 ? 1 : 0;
}

// All three children are required in each Assoc: PropId and ClassId set up ids when they start,
// and Inverse is read when it ends.
const QV_ELEMENT RespAssocTable[] = {
    {"PropId", QV_EL_START, respGetDescendentValues_Tail_Assoc_PropId_SFun, nullptr, 0},
    {"ClassId", QV_EL_START, respGetDescendentValues_Tail_Assoc_ClassId_SFun, nullptr, 0},
    {"Inverse", QV_EL_END, respGetDescendentValues_Tail_Assoc_Inverse_EFun, nullptr, 0},
};

void respGetDescendentValues_Tail_Assoc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_RespGetDescendentValues && m.msgClass != DAF_RespGetFilteredDescendentValues)
        return;
    DAF_ASSOC_SEQ& tail = m.body.respGetDescendentValues.tail;
    // The assoc is appended before its table is pushed, so its child handlers reach it through
    // lastTailAssoc; if append fails, nothing is pushed.
    if (append(c, tail.count, tail.assocs) != nullptr)
        push(c, RespAssocTable);
}

const QV_ELEMENT TailTable[] = {
    {"Assoc", QV_EL_START | Rep, respGetDescendentValues_Tail_Assoc_SFun, nullptr, 0},
};

void respGetDescendentValues_Tail_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, TailTable);
}

// Shared by both descendent classes: a required TransId, then Tail.
const QV_ELEMENT RespDescendentTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END, dafResp_TransId_EFun, nullptr, 0},
    {"Tail", QV_EL_START, respGetDescendentValues_Tail_SFun, nullptr, 0},
};

// ---- created identifiers, versions

void respCreateResourceIds_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_ID_SEQ& ids = record(c).body.respCreateResourceIDs.ids;
    // Each ResId appends one id; the lambda then names that last entry and checks the class again.
    if (append(c, ids.count, ids.ids) == nullptr)
        return;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_MSG& m = b.msg;
        return m.msgClass == DAF_RespCreateResourceIDs
                   ? last(m.body.respCreateResourceIDs.ids.count, m.body.respCreateResourceIDs.ids.ids)
                   : nullptr;
    });
}

const QV_ELEMENT RespCreateResourceIdsTable[] = {
    OpRespEntry,
    {"ResId", QV_EL_START | Rep, respCreateResourceIds_ResId_SFun, nullptr, 0},
};

// Used by apply-updates and both event responses, which carry no body fields here.
const QV_ELEMENT RespOnlyTable[] = {OpRespEntry};

void respGetCurrentVersion_Version_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass == DAF_RespGetCurrentVersion)
        readULong(c, &m.body.respGetCurrentVersion.version);
}

const QV_ELEMENT RespGetCurrentVersionTable[] = {
    OpRespEntry,
    {"Version", QV_EL_END, respGetCurrentVersion_Version_EFun, nullptr, 0},
};

void respReplayChanges_CurrentVersion_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // currentVersion is read as unsigned.
    if (m.msgClass == DAF_RespReplayChanges)
        readULong(c, &m.body.respReplayChanges.currentVersion);
}

const QV_ELEMENT RespReplayChangesTable[] = {
    OpRespEntry,
    {"CurrentVersion", QV_EL_END, respReplayChanges_CurrentVersion_EFun, nullptr, 0},
};

} // namespace

void respConnect_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (!beginMessage(c, DAF_RespConnect))
        return;
    DAF_RESP_CONNECT& r = record(c).body.respConnect;
    // The ids come from attributes of the message element before the ConnRslt table is pushed.
    readIdAttrs(c, &r.cliId, &r.provId, &r.reqId);
    push(c, RespConnectTable);
}

void respDisconnect_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (!beginMessage(c, DAF_RespDisconnect))
        return;
    DAF_RESP_HDR& h = record(c).body.respDisconnect.resp;
    // The same ids as connect, held in the response header.
    readIdAttrs(c, &h.cliId, &h.provId, &h.reqId);
    push(c, RespDisconnectTable);
}

void respGetStatus_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetStatus, RespGetStatusTable);
}

void respGetResourceIDs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetResourceIDs, RespGetResourceIDsTable);
}

void respGetURIs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetURIs, RespGetURIsTable);
}

void respGetExtentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Extent, related and their filtered forms take the table with an optional TransId; join and
    // destroy use RespTransTable, where it is required.
    message(c, DAF_RespGetExtentValues, RespTransOptTable);
}

void respGetRelatedValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetRelatedValues, RespTransOptTable);
}

void respGetDescendentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Shares RespDescendentTable with the filtered form.
    message(c, DAF_RespGetDescendentValues, RespDescendentTable);
}

void respGetFilteredExtentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetFilteredExtentValues, RespTransOptTable);
}

void respGetFilteredRelatedValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetFilteredRelatedValues, RespTransOptTable);
}

void respGetFilteredDescendentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetFilteredDescendentValues, RespDescendentTable);
}

void respGetJoinValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetJoinValues, RespTransTable);
}

void respGetMaxLeft_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetMaxLeft, RespGetMaxLeftTable);
}

void respDestroyTransaction_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespDestroyTransaction, RespTransTable);
}

void respCreateResourceIds_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespCreateResourceIDs, RespCreateResourceIdsTable);
}

void respApplyUpdates_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespApplyUpdates, RespOnlyTable);
}

void respEnableEvents_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespEnableEvents, RespOnlyTable);
}

void respDisableEvents_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespDisableEvents, RespOnlyTable);
}

void respGetCurrentVersion_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetCurrentVersion, RespGetCurrentVersionTable);
}

void respReplayChanges_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespReplayChanges, RespReplayChangesTable);
}

} // namespace dafdec
