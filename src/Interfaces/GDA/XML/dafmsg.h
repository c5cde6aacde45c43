// The model data (DAF) message record: one plain record per message, a fixed
// header, the message class and the body of that class in one union. Variable
// parts are a count and a pointer to a block of the checked heap; release is
// class by class (dafFreeMem, dafFreeEncodedMem, dafFreeEncodedMsg). The same
// record serves requests and responses, decoded and built for sending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

// ---- message classes (odd up to 43, and 46: requests; 45: the change event)
constexpr int32_t DAF_DReqConnect = 1;
constexpr int32_t DAF_RespConnect = 2;
constexpr int32_t DAF_DReqDisconnect = 3;
constexpr int32_t DAF_RespDisconnect = 4;
constexpr int32_t DAF_DReqGetStatus = 5;
constexpr int32_t DAF_RespGetStatus = 6;
constexpr int32_t DAF_DReqGetResourceIDs = 7;
constexpr int32_t DAF_RespGetResourceIDs = 8;
constexpr int32_t DAF_DReqGetURIs = 9;
constexpr int32_t DAF_RespGetURIs = 10;
constexpr int32_t DAF_DReqGetValues = 11;
constexpr int32_t DAF_RespGetValues = 12;
constexpr int32_t DAF_DReqGetExtentValues = 13;
constexpr int32_t DAF_RespGetExtentValues = 14;
constexpr int32_t DAF_DReqGetRelatedValues = 15;
constexpr int32_t DAF_RespGetRelatedValues = 16;
constexpr int32_t DAF_DReqGetDescendentValues = 17;
constexpr int32_t DAF_RespGetDescendentValues = 18;
constexpr int32_t DAF_DReqGetFilteredExtentValues = 19;
constexpr int32_t DAF_RespGetFilteredExtentValues = 20;
constexpr int32_t DAF_DReqGetFilteredRelatedValues = 21;
constexpr int32_t DAF_RespGetFilteredRelatedValues = 22;
constexpr int32_t DAF_DReqGetFilteredDescendentValues = 23;
constexpr int32_t DAF_RespGetFilteredDescendentValues = 24;
constexpr int32_t DAF_DReqGetJoinValues = 25;
constexpr int32_t DAF_RespGetJoinValues = 26;
constexpr int32_t DAF_DReqGetMaxLeft = 27;
constexpr int32_t DAF_RespGetMaxLeft = 28;
constexpr int32_t DAF_DReqGetDescriptions = 29;
constexpr int32_t DAF_RespGetDescriptions = 30;
constexpr int32_t DAF_DReqGetDescriptionSeqs = 31;
constexpr int32_t DAF_RespGetDescriptionSeqs = 32;
constexpr int32_t DAF_DReqDestroyTransaction = 33;
constexpr int32_t DAF_RespDestroyTransaction = 34;
constexpr int32_t DAF_DReqCreateResourceIDs = 35;
constexpr int32_t DAF_RespCreateResourceIDs = 36;
constexpr int32_t DAF_DReqApplyUpdates = 37;
constexpr int32_t DAF_RespApplyUpdates = 38;
constexpr int32_t DAF_DReqEnableEvents = 39;
constexpr int32_t DAF_RespEnableEvents = 40;
constexpr int32_t DAF_DReqDisableEvents = 41;
constexpr int32_t DAF_RespDisableEvents = 42;
constexpr int32_t DAF_DReqGetCurrentVersion = 43;
constexpr int32_t DAF_RespGetCurrentVersion = 44;
constexpr int32_t DAF_PubChangeEvent = 45;
constexpr int32_t DAF_DReqReplayChanges = 46;
constexpr int32_t DAF_RespReplayChanges = 47;
constexpr int32_t DAF_FirstClass = 1;
constexpr int32_t DAF_LastClass = 47;

// ---- value types; 11-20 are the plural forms of 1-10
constexpr int32_t DAF_VT_Null = 0;
constexpr int32_t DAF_VT_Resource = 1;
constexpr int32_t DAF_VT_URI = 2;
constexpr int32_t DAF_VT_String = 3;
constexpr int32_t DAF_VT_Bool = 4;
constexpr int32_t DAF_VT_Int = 5;
constexpr int32_t DAF_VT_Unsigned = 6;
constexpr int32_t DAF_VT_Double = 7;
constexpr int32_t DAF_VT_Complex = 8;
constexpr int32_t DAF_VT_DateTime = 9;
constexpr int32_t DAF_VT_ULongLong = 10;
constexpr int32_t DAF_VT_Resources = 11;
constexpr int32_t DAF_VT_URIs = 12;
constexpr int32_t DAF_VT_Strings = 13;
constexpr int32_t DAF_VT_Bools = 14;
constexpr int32_t DAF_VT_Ints = 15;
constexpr int32_t DAF_VT_Unsigneds = 16;
constexpr int32_t DAF_VT_Doubles = 17;
constexpr int32_t DAF_VT_Complexes = 18;
constexpr int32_t DAF_VT_DateTimes = 19;
constexpr int32_t DAF_VT_ULongLongs = 20;

// ---- result codes
constexpr int32_t DAF_RC_Success = 0;
constexpr int32_t DAF_RC_Failure = 1;
constexpr int32_t DAF_RC_MoreFollows = 2;
constexpr int32_t DAF_RC_QueryError = 3;
constexpr int32_t DAF_RC_UnknownResource = 4;
constexpr int32_t DAF_RC_UnknownAssociation = 5;
constexpr int32_t DAF_RC_PreconditionFailed = 6;
constexpr int32_t DAF_RC_UpdateError = 7;

// ---- filter nodes: kinds and operators
constexpr int32_t DAF_FN_None = 0;
constexpr int32_t DAF_FN_Operator = 1;
constexpr int32_t DAF_FN_Property = 2;
constexpr int32_t DAF_FN_Value = 3;
constexpr int32_t DAF_OP_None = 0;
constexpr int32_t DAF_OP_And = 1;
constexpr int32_t DAF_OP_Or = 2;
constexpr int32_t DAF_OP_Equals = 3;
constexpr int32_t DAF_OP_LessEquals = 4;
constexpr int32_t DAF_OP_GreaterEquals = 5;
constexpr int32_t DAF_OP_Less = 6;
constexpr int32_t DAF_OP_Greater = 7;
constexpr int32_t DAF_OP_NotEquals = 8;
constexpr int32_t DAF_OP_Like = 9;
constexpr int32_t DAF_OP_Not = 10;
constexpr int32_t DAF_OP_IsNull = 11;

// ---- joins
constexpr int32_t DAF_JOIN_Association = 0;
constexpr int32_t DAF_JOIN_Property = 1;

// ---- change verbs, server states, capability bits
constexpr int32_t DAF_VERB_Created = 1;
constexpr int32_t DAF_VERB_Changed = 2;
constexpr int32_t DAF_VERB_Closed = 3;
constexpr int32_t DAF_VERB_Canceled = 4;
constexpr int32_t DAF_VERB_Deleted = 5;
constexpr int16_t DAF_STATE_Running = 1;
constexpr int16_t DAF_STATE_Failed = 2;
constexpr int16_t DAF_STATE_Indeterminate = 3;
constexpr uint32_t DAF_CAP_Query = 0x1;
constexpr uint32_t DAF_CAP_FilteredQuery = 0x2;
constexpr uint32_t DAF_CAP_ExtendedQuery = 0x4;
constexpr uint32_t DAF_CAP_Update = 0x8;
constexpr uint32_t DAF_CAP_Events = 0x10;
constexpr uint32_t DAF_CAP_ExtendedID = 0x20;

// Header texts are fixed buffers of this size.
constexpr size_t DAF_HDR_TEXT_LEN = 1536;

// ---- shared sub-records

// 128-bit resource identifier: container and fragment, each a 64-bit number
// kept low word first. All zero is the null identifier.
struct DAF_RES_ID {
    uint32_t cntrLo;
    uint32_t cntrHi;
    uint32_t fragLo;
    uint32_t fragHi;
};

struct DAF_REQ_HDR {
    int32_t cliId;
    int32_t provId; // not written when 0 or less
    int32_t reqId;
};

struct DAF_RESULT {
    int32_t code;
    char* error; // null: none
};

struct DAF_RESP_HDR {
    DAF_RESULT result;
    int32_t cliId;
    int32_t provId;
    int32_t reqId;
};

struct DAF_ID_SEQ {
    int32_t count;
    DAF_RES_ID* ids; // null when count is 0
};

struct DAF_ASSOC {
    DAF_RES_ID propId;  // the association property
    DAF_RES_ID classId; // the class at the other end
    uint8_t inverse;    // 1: follow inversely; anything else: forward
};

struct DAF_ASSOC_SEQ {
    int32_t count;
    DAF_ASSOC* assocs;
};

// The calendar fields of C struct tm, each a signed 32-bit number (the platform's
// struct tm carries more fields); dafTmFromStd / dafTmToStd convert.
struct DAF_TM {
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;  // 0-11
    int32_t tm_year; // years since 1900
    int32_t tm_wday;
    int32_t tm_yday;
    int32_t tm_isdst;
};

// time > 0 is the value (tm ignored); otherwise tm, the local calendar time, is.
struct DAF_DATE_TIME {
    int64_t time; // seconds since 1970-01-01 00:00:00 UTC
    DAF_TM tm;
    int32_t usec; // 0-999999
};

struct DAF_COMPLEX {
    double real;
    double imaginary;
};

struct DAF_ULONGLONG {
    uint32_t lo;
    uint32_t hi;
};

// One value: the singular value, or for the plural types the element array.
struct DAF_VALUE {
    int32_t type;   // DAF_VT_*
    uint32_t count; // elements of a plural value; 0 or 1 for a singular one
    union {
        uint8_t boolVal; // 0 false, 1 true
        int32_t intVal;
        uint32_t unsignedVal;
        double doubleVal;
        char* uri;
        char* string;
        DAF_RES_ID resource;
        DAF_COMPLEX complex;
        DAF_DATE_TIME dateTime;
        DAF_ULONGLONG ulonglong;
        DAF_RES_ID* resources;
        char** uris;
        char** strings;
        uint8_t* bools;
        int32_t* ints;
        uint32_t* unsigneds;
        double* doubles;
        DAF_COMPLEX* complexes;
        DAF_DATE_TIME* dateTimes;
        DAF_ULONGLONG* ulonglongs;
    } v;
};

struct DAF_PROP_VAL {
    DAF_RES_ID propId;
    DAF_VALUE value;
};

struct DAF_RES_DESC {
    DAF_RES_ID resId;
    int32_t count;
    DAF_PROP_VAL* propVals;
};

struct DAF_RES_DESC_SEQ {
    int32_t count;
    DAF_RES_DESC* descs;
};

struct DAF_RES_DESC_SEQ_SEQ {
    int32_t count;
    DAF_RES_DESC_SEQ* seqs;
};

struct DAF_FILTER_NODE;

struct DAF_OP_FILTER_NODE {
    int32_t op;    // DAF_OP_*
    int32_t count; // children
    DAF_FILTER_NODE* children;
};

struct DAF_PROP_FILTER_NODE {
    DAF_RES_ID classId;
    uint8_t hasClass; // 1: classId is given
    DAF_RES_ID propId;
};

// A filter tree node; only an operator node stands at the root of a request's
// filter, and kind 0 at the root means no filter.
struct DAF_FILTER_NODE {
    int32_t kind; // DAF_FN_*
    union {
        DAF_OP_FILTER_NODE opNode;
        DAF_PROP_FILTER_NODE propNode;
        DAF_VALUE value;
    };
};

struct DAF_PROP_JOIN {
    DAF_RES_ID leftProp;
    DAF_RES_ID rightClass;
    DAF_RES_ID rightProp;
};

struct DAF_JOIN {
    int32_t kind; // DAF_JOIN_*
    DAF_RES_ID leftClass;
    union {
        DAF_ASSOC assoc;     // association join
        DAF_PROP_JOIN props; // property join
    };
    DAF_ID_SEQ leftProps;
    DAF_ID_SEQ rightProps;
    uint8_t returnAllLeft; // 1: true
};

struct DAF_JOIN_SEQ {
    int32_t count;
    DAF_JOIN* joins;
};

// ---- class bodies

struct DAF_REQ_CONNECT { // 1: no common header
    char* provName;      // a block of its own (freed with the record)
    int32_t cliId;
    int32_t reqId;
    uint32_t maxMessageSize; // 0: not given
};

struct DAF_RESP_CONNECT { // 2: its own header order
    DAF_RESULT result;
    int32_t cliId;
    int32_t reqId;
    int32_t provId;
};

struct DAF_REQ_ONLY { // 3, 5, 43
    DAF_REQ_HDR req;
};

struct DAF_RESP_ONLY { // 4, 38, 40, 42
    DAF_RESP_HDR resp;
};

struct DAF_RESP_GET_STATUS { // 6
    DAF_RESP_HDR resp;
    DAF_DATE_TIME startTime;
    int16_t serverState; // DAF_STATE_*; 0 not reported
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t buildNumber;
    char* vendorInfo;
    uint32_t capabilities; // DAF_CAP_*
};

struct DAF_REQ_GET_RESOURCE_IDS { // 7
    DAF_REQ_HDR req;
    int32_t count;
    char** uris;
};

struct DAF_RESP_GET_RESOURCE_IDS { // 8: entry i of both arrays answers the i-th URI
    DAF_RESP_HDR resp;
    int32_t count;
    DAF_RESULT* results;
    DAF_RES_ID* ids;
};

struct DAF_REQ_GET_URIS { // 9
    DAF_REQ_HDR req;
    char* viewName; // null: not given
    DAF_ID_SEQ ids;
};

struct DAF_RESP_GET_URIS { // 10
    DAF_RESP_HDR resp;
    int32_t count;
    DAF_RESULT* results;
    char** uris;
};

struct DAF_REQ_GET_VALUES { // 11
    DAF_REQ_HDR req;
    DAF_RES_ID resId;
    DAF_ID_SEQ propSeq;
};

struct DAF_RESP_GET_VALUES { // 12
    DAF_RESP_HDR resp;
    DAF_RES_DESC desc;
};

struct DAF_REQ_GET_EXTENT_VALUES { // 13; 19 with the filter
    DAF_REQ_HDR req;
    DAF_ID_SEQ propSeq;
    DAF_RES_ID classId;
    DAF_FILTER_NODE filter;
};

struct DAF_RESP_TRANS { // 14, 16, 20, 22, 26, 34
    DAF_RESP_HDR resp;
    int32_t transId;
};

struct DAF_REQ_GET_RELATED_VALUES { // 15; 21 with the filter
    DAF_REQ_HDR req;
    DAF_ID_SEQ propSeq;
    DAF_ASSOC assoc;
    DAF_RES_ID source;
    DAF_FILTER_NODE filter;
};

struct DAF_REQ_GET_DESCENDENT_VALUES { // 17; 23 with the filter
    DAF_REQ_HDR req;
    DAF_ID_SEQ propSeq;
    DAF_ASSOC_SEQ path;
    DAF_ID_SEQ sources;
    DAF_FILTER_NODE filter;
};

struct DAF_RESP_GET_DESCENDENT_VALUES { // 18, 24
    DAF_RESP_HDR resp;
    DAF_ASSOC_SEQ tail;
    int32_t transId;
};

struct DAF_REQ_GET_JOIN_VALUES { // 25
    DAF_REQ_HDR req;
    DAF_JOIN_SEQ joins;
    DAF_FILTER_NODE filter;
};

struct DAF_REQ_TRANS { // 27, 33
    DAF_REQ_HDR req;
    int32_t transId;
};

struct DAF_RESP_GET_MAX_LEFT { // 28
    DAF_RESP_HDR resp;
    int32_t transId;
    int32_t maxLeft;
};

struct DAF_REQ_GET_DESCRIPTIONS { // 29, 31
    DAF_REQ_HDR req;
    int32_t transId;
    int32_t records; // descriptions wanted
};

struct DAF_RESP_GET_DESCRIPTIONS { // 30
    DAF_RESP_HDR resp;
    int32_t transId;
    DAF_RES_DESC_SEQ descs;
};

struct DAF_RESP_GET_DESCRIPTION_SEQS { // 32
    DAF_RESP_HDR resp;
    int32_t transId;
    DAF_RES_DESC_SEQ_SEQ seqs;
};

struct DAF_REQ_CREATE_RESOURCE_IDS { // 35
    DAF_REQ_HDR req;
    DAF_RES_ID prototype;
    int32_t howMany;
};

struct DAF_RESP_CREATE_RESOURCE_IDS { // 36
    DAF_RESP_HDR resp;
    DAF_ID_SEQ ids;
};

struct DAF_REQ_APPLY_UPDATES { // 37
    DAF_REQ_HDR req;
    DAF_RES_DESC_SEQ headers;
    DAF_RES_DESC_SEQ preconditions;
    DAF_RES_DESC_SEQ forwardDiffs;
    DAF_RES_DESC_SEQ reverseDiffs;
};

struct DAF_REQ_EVENTS { // 39, 41
    DAF_REQ_HDR req;
    char* path; // the client's change-event queue; null: not given
};

struct DAF_RESP_GET_CURRENT_VERSION { // 44
    DAF_RESP_HDR resp;
    uint32_t version;
};

struct DAF_VERB_SEQ {
    int32_t count;
    int32_t* verbs; // DAF_VERB_*
};

struct DAF_PUB_CHANGE_EVENT { // 45: no common header
    char* provName;
    DAF_ID_SEQ affected;
    DAF_VERB_SEQ verbs; // parallel to affected
    uint32_t version;
    uint32_t originalVersion;
};

struct DAF_REQ_REPLAY_CHANGES { // 46
    DAF_REQ_HDR req;
    uint32_t version;
    uint8_t versionMustExist; // 1: true
};

struct DAF_RESP_REPLAY_CHANGES { // 47
    DAF_RESP_HDR resp;
    uint32_t currentVersion;
};

// One model data message.
struct DAF_MSG {
    char ver[DAF_HDR_TEXT_LEN]; // Hdr Ver
    char src[DAF_HDR_TEXT_LEN]; // Hdr Src
    char dst[DAF_HDR_TEXT_LEN]; // Hdr Dst
    int32_t tid;                // 0 or negative: none
    int32_t msgClass;           // 1-47
    union {
        DAF_REQ_CONNECT reqConnect;
        DAF_RESP_CONNECT respConnect;
        DAF_REQ_ONLY reqDisconnect;
        DAF_RESP_ONLY respDisconnect;
        DAF_REQ_ONLY reqGetStatus;
        DAF_RESP_GET_STATUS respGetStatus;
        DAF_REQ_GET_RESOURCE_IDS reqGetResourceIDs;
        DAF_RESP_GET_RESOURCE_IDS respGetResourceIDs;
        DAF_REQ_GET_URIS reqGetURIs;
        DAF_RESP_GET_URIS respGetURIs;
        DAF_REQ_GET_VALUES reqGetValues;
        DAF_RESP_GET_VALUES respGetValues;
        DAF_REQ_GET_EXTENT_VALUES reqGetExtentValues;
        DAF_RESP_TRANS respGetExtentValues;
        DAF_REQ_GET_RELATED_VALUES reqGetRelatedValues;
        DAF_RESP_TRANS respGetRelatedValues;
        DAF_REQ_GET_DESCENDENT_VALUES reqGetDescendentValues;
        DAF_RESP_GET_DESCENDENT_VALUES respGetDescendentValues;
        DAF_REQ_GET_EXTENT_VALUES reqGetFilteredExtentValues;
        DAF_RESP_TRANS respGetFilteredExtentValues;
        DAF_REQ_GET_RELATED_VALUES reqGetFilteredRelatedValues;
        DAF_RESP_TRANS respGetFilteredRelatedValues;
        DAF_REQ_GET_DESCENDENT_VALUES reqGetFilteredDescendentValues;
        DAF_RESP_GET_DESCENDENT_VALUES respGetFilteredDescendentValues;
        DAF_REQ_GET_JOIN_VALUES reqGetJoinValues;
        DAF_RESP_TRANS respGetJoinValues;
        DAF_REQ_TRANS reqGetMaxLeft;
        DAF_RESP_GET_MAX_LEFT respGetMaxLeft;
        DAF_REQ_GET_DESCRIPTIONS reqGetDescriptions;
        DAF_RESP_GET_DESCRIPTIONS respGetDescriptions;
        DAF_REQ_GET_DESCRIPTIONS reqGetDescriptionSeqs;
        DAF_RESP_GET_DESCRIPTION_SEQS respGetDescriptionSeqs;
        DAF_REQ_TRANS reqDestroyTransaction;
        DAF_RESP_TRANS respDestroyTransaction;
        DAF_REQ_CREATE_RESOURCE_IDS reqCreateResourceIDs;
        DAF_RESP_CREATE_RESOURCE_IDS respCreateResourceIDs;
        DAF_REQ_APPLY_UPDATES reqApplyUpdates;
        DAF_RESP_ONLY respApplyUpdates;
        DAF_REQ_EVENTS reqEnableEvents;
        DAF_RESP_ONLY respEnableEvents;
        DAF_REQ_EVENTS reqDisableEvents;
        DAF_RESP_ONLY respDisableEvents;
        DAF_REQ_ONLY reqGetCurrentVersion;
        DAF_RESP_GET_CURRENT_VERSION respGetCurrentVersion;
        DAF_PUB_CHANGE_EVENT pubChangeEvent;
        DAF_REQ_REPLAY_CHANGES reqReplayChanges;
        DAF_RESP_REPLAY_CHANGES respReplayChanges;
    } body;
};

// ---- building a record for sending. Every builder returns null (or false)
// when the checked heap has no memory and leaves the record consistent, so the
// caller can release it with dafFreeEncodedMsg and report the failure.

// One zeroed record with its class set; null without memory.
DAF_MSG* dafNewMsg(int32_t msgClass);
// A zeroed array of count elements of elemSize bytes for a sequence of the
// record. count 0 or less gives null and true (no array); false without memory.
bool dafNewArray(int32_t count, size_t elemSize, void** array);
// A copy of text from the checked heap, for the texts the release frees (the
// path of classes 39 and 41, text values of filter nodes, the view name of
// class 9); null for null text or without memory.
char* dafNewText(const char* text);
// The element array of a plural value (types 11-20): sets the type, the count
// and a zeroed array; false (type and count left as they were) without memory
// or for a type that is not plural.
bool dafNewPluralValue(DAF_VALUE* value, int32_t type, uint32_t count);

// Typed form of dafNewArray: fills the count and the pointer of a sequence
// only when the array could be made.
template <class Elem> bool dafNewSeq(int32_t count, int32_t& seqCount, Elem*& seqArray)
{
    void* array = nullptr;
    if (!dafNewArray(count, sizeof(Elem), &array))
        return false;
    seqArray = static_cast<Elem*>(array);
    seqCount = array != nullptr ? count : 0;
    return true;
}

// Calendar conversions between the record's fields and the platform's struct tm.
DAF_TM dafTmFromStd(const std::tm& tm);
std::tm dafTmToStd(const DAF_TM& tm);

// ---- releasing

// Releases every array of the record, class by class, and the DReqConnect
// provName; no other text and never the record itself.
void dafFreeMem(DAF_MSG* msg);
// Releases the texts that the builder of a record for sending allocated, then
// calls dafFreeMem.
void dafFreeEncodedMem(DAF_MSG* msg);
// dafFreeEncodedMem, then the record itself (null: nothing).
void dafFreeEncodedMsg(DAF_MSG* msg);

namespace ZEB {

struct EncodedDafMsgFree {
    void operator()(DAF_MSG* msg) const { dafFreeEncodedMsg(msg); }
};

// Scoped owner of a model data request message: frees it through
// dafFreeEncodedMsg on every path out of the scope, unless it is empty.
using EncodedDafMsgOwner = std::unique_ptr<DAF_MSG, EncodedDafMsgFree>;

} // namespace ZEB
