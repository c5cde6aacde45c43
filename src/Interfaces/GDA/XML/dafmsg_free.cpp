// Releasing model data message records, class by class. dafFreeMem frees the
// arrays a record owns (decoded and built records alike); dafFreeEncodedMem
// first frees the texts that the builder of a record for sending allocated.
#include "Interfaces/GDA/XML/dafmsg.h"
#include "runtime/mem_chks.h"
#include "runtime/slog.h"

namespace {

const char* const thisFileName = __FILE__;

bool knownClass(const DAF_MSG* msg)
{
    // Both free entry points depend on this range check. dafFreeMem frees nothing for a class
    // outside it, and dafFreeEncodedMem only logs and hands the record to dafFreeMem.
    return msg->msgClass >= DAF_FirstClass && msg->msgClass <= DAF_LastClass;
}

// Every array the record owns is either null or a block of the checked heap;
// a null pointer is skipped (the checked heap reports freeing null).
void freeBlock(void* p)
{
    if (p != nullptr)
        chk_free(p, thisFileName, __LINE__);
}

// The element array of a plural value (types 11-20), or null.
void* pluralArray(const DAF_VALUE& value)
{
    // Single-valued types fall to the default and yield null, so dafFreeValueArray frees nothing
    // for them.
    switch (value.type) {
    case DAF_VT_Resources:
        return value.v.resources;
    case DAF_VT_URIs:
        return value.v.uris;
    case DAF_VT_Strings:
        return value.v.strings;
    case DAF_VT_Bools:
        return value.v.bools;
    case DAF_VT_Ints:
        return value.v.ints;
    case DAF_VT_Unsigneds:
        return value.v.unsigneds;
    case DAF_VT_Doubles:
        return value.v.doubles;
    case DAF_VT_Complexes:
        return value.v.complexes;
    case DAF_VT_DateTimes:
        return value.v.dateTimes;
    case DAF_VT_ULongLongs:
        return value.v.ulonglongs;
    default:
        return nullptr;
    }
}

void dafFreeValueArray(DAF_VALUE& value)
{
    // Only the element array is freed here. For URIs and strings values, the element texts must go
    // first through freeValueTexts, which dafFreeEncodedMem runs before dafFreeMem.
    freeBlock(pluralArray(value));
}

// The text of a URI or string value, and the element texts of a URIs or
// strings value (not the element array).
void freeValueTexts(DAF_VALUE& value)
{
    switch (value.type) {
    case DAF_VT_URI:
        freeBlock(value.v.uri);
        // Clearing the pointer after freeing means a second pass over the same value frees nothing
        // twice.
        value.v.uri = nullptr;
        break;
    case DAF_VT_String:
        freeBlock(value.v.string);
        value.v.string = nullptr;
        break;
    case DAF_VT_URIs:
    case DAF_VT_Strings: {
        // URIs and strings keep their arrays in separate union members, so the member is picked by
        // the value's type.
        char** texts = value.type == DAF_VT_URIs ? value.v.uris : value.v.strings;
        // A null array or a count of 0 frees no element. The element array itself stays allocated
        // for dafFreeValueArray.
        for (uint32_t i = 0; texts != nullptr && i < value.count; ++i) {
            freeBlock(texts[i]);
            texts[i] = nullptr;
        }
        break;
    }
    default:
        break;
    }
}

// Plural arrays of every property value, then the property-value array.
void freeDesc(DAF_RES_DESC& desc)
{
    // The count is signed, so a negative count frees no element. The propVals array is still
    // released afterwards.
    for (int32_t i = 0; desc.propVals != nullptr && i < desc.count; ++i)
        dafFreeValueArray(desc.propVals[i].value);
    freeBlock(desc.propVals);
}

void freeDescSeq(DAF_RES_DESC_SEQ& seq)
{
    for (int32_t i = 0; seq.descs != nullptr && i < seq.count; ++i)
        freeDesc(seq.descs[i]);
    freeBlock(seq.descs);
}

void freeDescTexts(DAF_RES_DESC& desc)
{
    for (int32_t i = 0; desc.propVals != nullptr && i < desc.count; ++i)
        freeValueTexts(desc.propVals[i].value);
}

void freeDescSeqTexts(DAF_RES_DESC_SEQ& seq)
{
    for (int32_t i = 0; seq.descs != nullptr && i < seq.count; ++i)
        freeDescTexts(seq.descs[i]);
}

// The child arrays of a filter tree and the plural arrays of its value nodes;
// the root belongs to the body.
void dafFreeFilterTree(DAF_FILTER_NODE& node)
{
    // Nodes of any other kind own no memory here and are left alone.
    if (node.kind == DAF_FN_Value) {
        dafFreeValueArray(node.value);
    } else if (node.kind == DAF_FN_Operator) {
        for (int32_t i = 0; node.opNode.children != nullptr && i < node.opNode.count; ++i)
            dafFreeFilterTree(node.opNode.children[i]);
        // The children array is freed only after the recursion, because the child nodes live
        // inside it.
        freeBlock(node.opNode.children);
    }
}

// The texts of the value nodes of a filter tree.
void dafFreeFilterStrings(DAF_FILTER_NODE& node)
{
    if (node.kind == DAF_FN_Value) {
        freeValueTexts(node.value);
    } else if (node.kind == DAF_FN_Operator) {
        for (int32_t i = 0; node.opNode.children != nullptr && i < node.opNode.count; ++i)
            dafFreeFilterStrings(node.opNode.children[i]);
    }
}

void freeDescendent(DAF_REQ_GET_DESCENDENT_VALUES& b)
{
    // Plain and filtered descendent requests both come through here; each case passes its own body
    // member.
    freeBlock(b.path.assocs);
    freeBlock(b.propSeq.ids);
    freeBlock(b.sources.ids);
}

bool isResponse(int32_t msgClass)
{
    // A class counts as a response when it is even and not above DAF_RespGetCurrentVersion, or
    // when it is DAF_RespReplayChanges. For example, an even class at or below that bound
    // qualifies, while any odd class other than DAF_RespReplayChanges does not.
    return msgClass == DAF_RespReplayChanges || (msgClass % 2 == 0 && msgClass <= DAF_RespGetCurrentVersion);
}

} // namespace

void dafFreeMem(DAF_MSG* msg)
{
    if (msg == nullptr)
        return;
    // The body layout of an unknown class cannot be read, so nothing is freed. The warning is the
    // only effect.
    if (!knownClass(msg)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "dafFreeMem Warning: unknown message class '%d'",
             static_cast<int>(msg->msgClass));
        return;
    }
    // Each case touches only the body member that belongs to its class.
    auto& b = msg->body;
    switch (msg->msgClass) {
    case DAF_DReqConnect:
        freeBlock(b.reqConnect.provName);
        break;
    case DAF_DReqGetResourceIDs:
        freeBlock(b.reqGetResourceIDs.uris);
        break;
    case DAF_RespGetResourceIDs:
        freeBlock(b.respGetResourceIDs.ids);
        freeBlock(b.respGetResourceIDs.results);
        break;
    case DAF_RespGetURIs:
        freeBlock(b.respGetURIs.uris);
        freeBlock(b.respGetURIs.results);
        break;
    case DAF_DReqGetURIs:
        freeBlock(b.reqGetURIs.ids.ids);
        break;
    case DAF_DReqGetValues:
        freeBlock(b.reqGetValues.propSeq.ids);
        break;
    case DAF_DReqGetExtentValues:
        freeBlock(b.reqGetExtentValues.propSeq.ids);
        break;
    case DAF_DReqGetRelatedValues:
        freeBlock(b.reqGetRelatedValues.propSeq.ids);
        break;
    case DAF_RespGetValues:
        freeDesc(b.respGetValues.desc);
        break;
    case DAF_DReqGetDescendentValues:
        freeDescendent(b.reqGetDescendentValues);
        break;
    case DAF_RespGetDescendentValues:
    case DAF_RespGetFilteredDescendentValues:
        // Both descendent response classes are freed through the respGetDescendentValues member.
        freeBlock(b.respGetDescendentValues.tail.assocs);
        break;
    case DAF_DReqGetFilteredExtentValues:
        freeBlock(b.reqGetFilteredExtentValues.propSeq.ids);
        dafFreeFilterTree(b.reqGetFilteredExtentValues.filter);
        break;
    case DAF_DReqGetFilteredRelatedValues:
        freeBlock(b.reqGetFilteredRelatedValues.propSeq.ids);
        dafFreeFilterTree(b.reqGetFilteredRelatedValues.filter);
        break;
    case DAF_DReqGetFilteredDescendentValues:
        freeDescendent(b.reqGetFilteredDescendentValues);
        dafFreeFilterTree(b.reqGetFilteredDescendentValues.filter);
        break;
    case DAF_DReqGetJoinValues: {
        DAF_JOIN_SEQ& joins = b.reqGetJoinValues.joins;
        // The left and right property arrays of each join must be freed before the join array that
        // holds them.
        for (int32_t i = 0; joins.joins != nullptr && i < joins.count; ++i) {
            freeBlock(joins.joins[i].leftProps.ids);
            freeBlock(joins.joins[i].rightProps.ids);
        }
        freeBlock(joins.joins);
        dafFreeFilterTree(b.reqGetJoinValues.filter);
        break;
    }
    case DAF_RespGetDescriptions:
        freeDescSeq(b.respGetDescriptions.descs);
        break;
    case DAF_RespGetDescriptionSeqs: {
        DAF_RES_DESC_SEQ_SEQ& seqs = b.respGetDescriptionSeqs.seqs;
        // Each inner sequence is emptied first, then the outer array that holds them is freed.
        for (int32_t i = 0; seqs.seqs != nullptr && i < seqs.count; ++i)
            freeDescSeq(seqs.seqs[i]);
        freeBlock(seqs.seqs);
        break;
    }
    case DAF_RespCreateResourceIDs:
        freeBlock(b.respCreateResourceIDs.ids.ids);
        break;
    case DAF_DReqApplyUpdates:
        freeDescSeq(b.reqApplyUpdates.headers);
        freeDescSeq(b.reqApplyUpdates.preconditions);
        freeDescSeq(b.reqApplyUpdates.forwardDiffs);
        freeDescSeq(b.reqApplyUpdates.reverseDiffs);
        break;
    case DAF_PubChangeEvent:
        freeBlock(b.pubChangeEvent.affected.ids);
        freeBlock(b.pubChangeEvent.verbs.verbs);
        break;
    // Classes not listed own no arrays.
    default:
        break; // no array
    }
}

void dafFreeEncodedMem(DAF_MSG* msg)
{
    if (msg == nullptr)
        return;
    // For an unknown class this logs a warning, and then dafFreeMem logs its own warning and frees
    // nothing.
    if (!knownClass(msg)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "dafFreeEncodedMem Warning: unknown message class '%d'",
             static_cast<int>(msg->msgClass));
        dafFreeMem(msg);
        return;
    }
    auto& b = msg->body;
    // DAF_RespConnect keeps its result directly in the body, while every other response reaches it
    // through a response header.
    if (msg->msgClass == DAF_RespConnect) {
        freeBlock(b.respConnect.result.error);
    } else if (isResponse(msg->msgClass)) {
        // Every other response body begins with the response header.
        freeBlock(b.respDisconnect.resp.result.error);
    }
    switch (msg->msgClass) {
    case DAF_DReqGetURIs:
        freeBlock(b.reqGetURIs.viewName);
        break;
    case DAF_RespGetURIs:
        // Only the texts are freed here. dafFreeMem frees the array afterwards.
        for (int32_t i = 0; b.respGetURIs.uris != nullptr && i < b.respGetURIs.count; ++i)
            freeBlock(b.respGetURIs.uris[i]);
        break;
    case DAF_RespGetValues:
        freeDescTexts(b.respGetValues.desc);
        break;
    case DAF_DReqGetFilteredExtentValues:
        dafFreeFilterStrings(b.reqGetFilteredExtentValues.filter);
        break;
    case DAF_DReqGetFilteredRelatedValues:
        dafFreeFilterStrings(b.reqGetFilteredRelatedValues.filter);
        break;
    case DAF_DReqGetFilteredDescendentValues:
        dafFreeFilterStrings(b.reqGetFilteredDescendentValues.filter);
        break;
    case DAF_DReqGetJoinValues:
        dafFreeFilterStrings(b.reqGetJoinValues.filter);
        break;
    case DAF_RespGetDescriptions:
        freeDescSeqTexts(b.respGetDescriptions.descs);
        break;
    case DAF_RespGetDescriptionSeqs: {
        DAF_RES_DESC_SEQ_SEQ& seqs = b.respGetDescriptionSeqs.seqs;
        for (int32_t i = 0; seqs.seqs != nullptr && i < seqs.count; ++i)
            freeDescSeqTexts(seqs.seqs[i]);
        break;
    }
    case DAF_DReqEnableEvents:
        freeBlock(b.reqEnableEvents.path);
        break;
    case DAF_DReqDisableEvents:
        freeBlock(b.reqDisableEvents.path);
        break;
    default:
        break;
    }
    // Texts must be freed before this call, because dafFreeMem releases the arrays that hold the
    // text pointers. Reversing the order would read freed memory.
    dafFreeMem(msg);
}

void dafFreeEncodedMsg(DAF_MSG* msg)
{
    if (msg == nullptr)
        return;
    dafFreeEncodedMem(msg);
    // The record itself is released last, so it must come from the checked heap, as dafNewMsg
    // provides.
    chk_free(msg, thisFileName, __LINE__);
}
