// The GDA object's request operations: identifiers, queries (plain, filtered
// and join), updates, versions and the server status, with the mappings of
// reply result codes to the service errors.
#include <cinttypes>
#include <ctime>
#include <new>
#include <stdexcept>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/GDAIterators.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "runtime/tm_fields.h"

namespace GDA {

namespace {
const char* const thisFileName = "Interfaces/GDA/Client/GDAQueries";
} // namespace

namespace {

// Thrown by get_join_values, before any join request is built, when the capability word lacks the
// extended-query bit.
const char* const kNoExtendedQuery = "GDA Server does not support Extended Query Service";
// The vendor text get_status puts into the status it makes up when the server answers the status
// request with an error code.
const char* const kOldServerVendorInfo = "GDA Server does not support GDA Version 2.0";
// The capabilities a server that cannot report its status is taken to have:
// query, filteredQuery, update and events.
constexpr uint32_t kOldServerCapabilities = 27;

// The reply's error text, or the default when it has none.
std::string TextOr(const DAF_RESULT& result, const char* fallback)
{
    // A null error and an empty error both fall back. For example, error "" with fallback "Query
    // Error" gives "Query Error". CheckLookupResult passes "" as its fallback, so its LookupError
    // can carry an empty text.
    return result.error != nullptr && result.error[0] != '\0' ? std::string(result.error) : std::string(fallback);
}

// A new request record whose arrays and texts the owner releases on every
// way out until it is handed to SendSyncRequest.
ZEB::EncodedDafMsgOwner NewRequest(int32_t msgClass)
{
    // A null record from dafNewMsg is taken as an allocation failure. Because the owner frees the
    // record's arrays on every exception, a throw while filling the body leaks nothing until
    // release() hands the record to SendSyncRequest.
    ZEB::EncodedDafMsgOwner msg(dafNewMsg(msgClass));
    if (msg == nullptr)
        throw std::bad_alloc();
    return msg;
}

// DAF sequences count in int32_t, so a larger count (say 3,000,000,000 elements) throws
// invalid_argument before anything is allocated. A false from dafNewSeq becomes bad_alloc. The
// count and array are written into the record's own fields, so the record's owner releases them.
template <class Elem> void NewSeq(size_t count, int32_t& seqCount, Elem*& seqArray)
{
    if (count > static_cast<size_t>(INT32_MAX))
        throw std::invalid_argument("Too many elements for one request");
    if (!dafNewSeq(static_cast<int32_t>(count), seqCount, seqArray))
        throw std::bad_alloc();
}

// Ids are converted in order, one to one. An empty input still goes through NewSeq with a count of
// 0.
void FillIds(DAF_ID_SEQ& out, const DAFIdentifiers::ResourceIDSequence& ids)
{
    NewSeq(ids.size(), out.count, out.ids);
    for (size_t i = 0; i < ids.size(); ++i)
        out.ids[i] = RecordConversion::ToDafID(ids[i]);
}

DAF_ASSOC ToDafAssoc(const DAFQuery::Association& in)
{
    // The association is value-initialised, so any field not set below is zero. The flag is sent
    // as 0 or 1.
    DAF_ASSOC out{};
    out.propId = RecordConversion::ToDafID(in.property);
    out.classId = RecordConversion::ToDafID(in.type);
    out.inverse = in.inverse ? 1 : 0;
    return out;
}

void FillPath(DAF_ASSOC_SEQ& out, const DAFQuery::AssociationSequence& path)
{
    // Path order is kept: element i of the path becomes association i of the record.
    NewSeq(path.size(), out.count, out.assocs);
    for (size_t i = 0; i < path.size(); ++i)
        out.assocs[i] = ToDafAssoc(path[i]);
}

// The bodies of the three navigating queries, plain and filtered alike.
void FillExtent(DAF_REQ_GET_EXTENT_VALUES& body, const DAFIdentifiers::ResourceIDSequence& properties,
                const DAFIdentifiers::ResourceID& classId)
{
    // The extent bodies are shared by the plain and filtered extent requests, which differ only in
    // the filter the caller adds afterwards.
    FillIds(body.propSeq, properties);
    body.classId = RecordConversion::ToDafID(classId);
}

void FillRelated(DAF_REQ_GET_RELATED_VALUES& body, const DAFIdentifiers::ResourceIDSequence& properties,
                 const DAFQuery::Association& association, const DAFIdentifiers::ResourceID& source)
{
    // If FillIds throws here, nothing else of the body is set, and the owner of the record still
    // frees what was allocated.
    FillIds(body.propSeq, properties);
    body.assoc = ToDafAssoc(association);
    body.source = RecordConversion::ToDafID(source);
}

void FillDescendent(DAF_REQ_GET_DESCENDENT_VALUES& body, const DAFIdentifiers::ResourceIDSequence& properties,
                    const DAFQuery::AssociationSequence& path, const DAFIdentifiers::ResourceIDSequence& sources)
{
    // The three sequences are filled in turn. A failure in a later one leaves the earlier ones
    // attached to the body, where the record's owner releases them.
    FillIds(body.propSeq, properties);
    FillPath(body.path, path);
    FillIds(body.sources, sources);
}

void FillDescriptions(DAF_RES_DESC_SEQ& out, const DAFDescriptions::ResourceDescriptionSequence& descriptions)
{
    NewSeq(descriptions.size(), out.count, out.descs);
    // The conversion runs only when NewSeq left a non-null array.
    if (out.descs != nullptr)
        RecordConversion::ToDafDescriptions(out.descs, descriptions);
}

// The join kind of a joinType: its low 16 bits (callers may set flags above
// them). Only the association (0) and property (1) kinds exist.
int32_t JoinKind(int32_t joinType)
{
    // The mask is applied through uint32_t so that negative values keep their low bits. For
    // example, 0x00030001 gives kind 1 (property), and -1 gives 0xFFFF, which is refused with
    // invalid_argument.
    const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(joinType) & 0xFFFFu);
    if (kind != DAF_JOIN_Association && kind != DAF_JOIN_Property)
        throw std::invalid_argument("Unknown join type");
    return kind;
}

void FillJoins(DAF_JOIN_SEQ& out, const GDAExtendedQuery::JoinSequence& joins)
{
    // Each join fills either the property members or the association members, chosen by its kind.
    // Left and right property lists that are empty are not set, so they stay as the new record had
    // them.
    NewSeq(joins.size(), out.count, out.joins);
    for (size_t i = 0; i < joins.size(); ++i) {
        const GDAExtendedQuery::Join& in = joins[i];
        DAF_JOIN& j = out.joins[i];
        j.kind = JoinKind(in.joinType);
        if (j.kind == DAF_JOIN_Property) {
            j.leftClass = RecordConversion::ToDafID(in.property.leftClass);
            j.props.leftProp = RecordConversion::ToDafID(in.property.leftProp);
            j.props.rightClass = RecordConversion::ToDafID(in.property.rightClass);
            j.props.rightProp = RecordConversion::ToDafID(in.property.rightProp);
        } else {
            j.leftClass = RecordConversion::ToDafID(in.association.leftClass);
            j.assoc = ToDafAssoc(in.association.assoc);
        }
        if (!in.leftProperties.empty())
            FillIds(j.leftProps, in.leftProperties);
        if (!in.rightProperties.empty())
            FillIds(j.rightProps, in.rightProperties);
        j.returnAllLeft = in.returnAllLeft ? 1 : 0;
    }
}

int32_t TransIdOf(const DAF_MSG& reply)
{
    // Only the two descendent reply classes are read through their own bodies. Every other class,
    // including the extent, related and filtered extent or related replies, is read through the
    // extent-values reply body.
    if (reply.msgClass == DAF_RespGetDescendentValues)
        return reply.body.respGetDescendentValues.transId;
    if (reply.msgClass == DAF_RespGetFilteredDescendentValues)
        return reply.body.respGetFilteredDescendentValues.transId;
    return reply.body.respGetExtentValues.transId;
}

} // namespace

// ---- result checks

const DAF_RESULT& GDAObjectImpl::ResultOf(const DAF_MSG& reply)
{
    // Every response but RespConnect begins with the common response header.
    return reply.body.respDisconnect.resp.result;
}

void GDAObjectImpl::CheckQueryResult(const DAF_RESULT& result)
{
    // MoreFollows passes as well as Success. Any code not named here becomes a QueryError with the
    // server's text or the default. It is used by get_values, the iterator queries,
    // get_join_values and replay_changes.
    switch (result.code) {
    case DAF_RC_Success:
    case DAF_RC_MoreFollows: return;
    case DAF_RC_UnknownResource: throw DAFQuery::UnknownResource(TextOr(result, "Unknown Resource"));
    case DAF_RC_UnknownAssociation: throw DAFQuery::UnknownAssociation(TextOr(result, "Unknown Association"));
    default: throw DAFQuery::QueryError(TextOr(result, "Query Error"));
    }
}

void GDAObjectImpl::CheckUpdateResult(const DAF_RESULT& result)
{
    // Used by create_resource_ids and apply_updates. An unknown resource is reported with the
    // query service's error type, not an update error.
    switch (result.code) {
    case DAF_RC_Success: return;
    case DAF_RC_UnknownResource: throw DAFQuery::UnknownResource(TextOr(result, "Unknown Resource"));
    case DAF_RC_PreconditionFailed: throw DAFUpdate::PreconditionFailed(TextOr(result, "Precondition Failed"));
    default: throw DAFUpdate::UpdateError(TextOr(result, "Update Error"));
    }
}

void GDAObjectImpl::CheckLookupResult(const DAF_RESULT& result)
{
    // Every code but Success becomes a LookupError. No code is treated specially.
    if (result.code != DAF_RC_Success)
        throw DAFIdentifiers::LookupError(TextOr(result, ""));
}

void GDAObjectImpl::CheckResult(const DAF_RESULT& result)
{
    // The server's error text is dropped: any failure is reported as a plain network error.
    // current_version uses this check.
    if (result.code != DAF_RC_Success)
        throw ZEBCommManagement::NetworkError("Network Error");
}

void GDAObjectImpl::RequireValidState()
{
    // Every service operation calls this first. An empty input therefore still throws when there
    // is no valid state, because this check comes before the empty-input return.
    if (ZEB::ClientObject::validState())
        return;
    ZEB_COMM_ERR_LOG("Invalid state");
    throw ZEBCommManagement::NetworkError("Network Error");
}

// ---- identifiers

std::shared_ptr<DAFIdentifiers::ResourceIDSequence>
GDAObjectImpl::get_resource_ids(const DAFIdentifiers::URISequence& uris)
{
    RequireValidState();
    auto out = std::make_shared<DAFIdentifiers::ResourceIDSequence>();
    // An empty URI list sends no request and gives an empty result.
    if (uris.empty())
        return out;
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetResourceIDs);
    DAF_REQ_GET_RESOURCE_IDS& body = request->body.reqGetResourceIDs;
    NewSeq(uris.size(), body.count, body.uris);
    // The request points at the caller's texts; the release leaves them.
    for (size_t i = 0; i < uris.size(); ++i)
        body.uris[i] = const_cast<char*>(uris[i].c_str());
    // From here SendSyncRequest owns the request, and its reply is freed when the holder leaves
    // scope. The caller's strings stay valid meanwhile because the call returns only after the
    // reply or a failure.
    DafMsgHolder reply = SendSyncRequest(request.release());
    // The result is checked before the body is read, so the body of an error reply is never read.
    CheckLookupResult(ResultOf(*reply.Get()));
    const DAF_RESP_GET_RESOURCE_IDS& r = reply->body.respGetResourceIDs;
    // A null id array or a count of zero or below gives an empty sequence.
    for (int32_t i = 0; r.ids != nullptr && i < r.count; ++i)
        out->push_back(RecordConversion::FromDafID(r.ids[i]));
    return out;
}

std::shared_ptr<DAFIdentifiers::URISequence> GDAObjectImpl::get_uris(const DAFIdentifiers::ResourceIDSequence& ids)
{
    RequireValidState();
    auto out = std::make_shared<DAFIdentifiers::URISequence>();
    if (ids.empty())
        return out;
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetURIs);
    FillIds(request->body.reqGetURIs.ids, ids);
    DafMsgHolder reply = SendSyncRequest(request.release());
    CheckLookupResult(ResultOf(*reply.Get()));
    const DAF_RESP_GET_URIS& r = reply->body.respGetURIs;
    for (int32_t i = 0; r.uris != nullptr && i < r.count; ++i)
        out->push_back(r.uris[i] != nullptr ? r.uris[i] : "");
    return out;
}

// ---- queries

std::shared_ptr<DAFDescriptions::ResourceDescription>
GDAObjectImpl::get_values(const DAFIdentifiers::ResourceID& resource, const DAFIdentifiers::ResourceIDSequence& properties)
{
    RequireValidState();
    auto out = std::make_shared<DAFDescriptions::ResourceDescription>();
    // With no properties, no request is sent and an empty description comes back; the resource id
    // is not looked at.
    if (properties.empty())
        return out;
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetValues);
    request->body.reqGetValues.resId = RecordConversion::ToDafID(resource);
    FillIds(request->body.reqGetValues.propSeq, properties);
    DafMsgHolder reply = SendSyncRequest(request.release());
    CheckQueryResult(ResultOf(*reply.Get()));
    RecordConversion::FromDafDescription(*out, reply->body.respGetValues.desc);
    return out;
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator> GDAObjectImpl::RunIteratorQuery(DAF_MSG* request)
{
    DafMsgHolder reply = SendSyncRequest(request);
    CheckQueryResult(ResultOf(*reply.Get()));
    // The iterator keeps a reference to this object and the server's transaction id. Its later
    // pulls and its end go through IterMaxLeft, IterNextN and IterDestroy.
    return std::make_shared<ResourceDescriptionIteratorImpl>(*this, TransIdOf(*reply.Get()));
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_extent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                 const DAFIdentifiers::ResourceID& classId)
{
    RequireValidState();
    // Unlike get_values, there is no empty-properties shortcut: an empty property list is sent to
    // the server.
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetExtentValues);
    FillExtent(request->body.reqGetExtentValues, properties, classId);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_related_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                  const DAFQuery::Association& association, const DAFIdentifiers::ResourceID& source)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetRelatedValues);
    FillRelated(request->body.reqGetRelatedValues, properties, association, source);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_descendent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                     const DAFQuery::AssociationSequence& path,
                                     const DAFIdentifiers::ResourceIDSequence& sources)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetDescendentValues);
    FillDescendent(request->body.reqGetDescendentValues, properties, path, sources);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_filtered_extent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                          const DAFIdentifiers::ResourceID& classId,
                                          const GDAFilteredQuery::FilterNode& filter)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetFilteredExtentValues);
    DAF_REQ_GET_EXTENT_VALUES& body = request->body.reqGetFilteredExtentValues;
    FillExtent(body, properties, classId);
    // The filter is converted into the same body after the extent fields. A conversion failure is
    // covered by the record's owner.
    ToDafFilterNode(body.filter, filter);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_filtered_related_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                           const DAFQuery::Association& association,
                                           const DAFIdentifiers::ResourceID& source,
                                           const GDAFilteredQuery::FilterNode& filter)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetFilteredRelatedValues);
    DAF_REQ_GET_RELATED_VALUES& body = request->body.reqGetFilteredRelatedValues;
    FillRelated(body, properties, association, source);
    ToDafFilterNode(body.filter, filter);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
GDAObjectImpl::get_filtered_descendent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                              const DAFQuery::AssociationSequence& path,
                                              const DAFIdentifiers::ResourceIDSequence& sources,
                                              const GDAFilteredQuery::FilterNode& filter)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetFilteredDescendentValues);
    DAF_REQ_GET_DESCENDENT_VALUES& body = request->body.reqGetFilteredDescendentValues;
    FillDescendent(body, properties, path, sources);
    ToDafFilterNode(body.filter, filter);
    return RunIteratorQuery(request.release());
}

std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequenceIterator>
GDAObjectImpl::get_join_values(const GDAExtendedQuery::JoinSequence& joins, const GDAFilteredQuery::FilterNode& filter)
{
    RequireValidState();
    for (const GDAExtendedQuery::Join& join : joins)
        JoinKind(join.joinType); // an unknown kind is refused before anything is sent
    // A capability word of 0 means get_status has not filled it yet. A request failure there
    // passes straight to the caller of get_join_values. A server that answers the status with an
    // error code gets the fallback capabilities, and the bit test below decides.
    if (m_capabilities.load() == 0)
        get_status();
    // A known word without the extended-query bit is refused before any request is built.
    if ((m_capabilities.load() & GDAServer::CapabilityExtendedQuery) == 0)
        throw ZEB::GeneralError(kNoExtendedQuery);
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqGetJoinValues);
    DAF_REQ_GET_JOIN_VALUES& body = request->body.reqGetJoinValues;
    FillJoins(body.joins, joins);
    ToDafFilterNode(body.filter, filter);
    DafMsgHolder reply = SendSyncRequest(request.release());
    CheckQueryResult(ResultOf(*reply.Get()));
    // The join reply's transaction id feeds a sequence iterator, which pulls batches of
    // description sequences rather than single descriptions.
    return std::make_shared<ResourceDescriptionSequenceIteratorImpl>(*this, reply->body.respGetJoinValues.transId);
}

// ---- updates

std::shared_ptr<DAFIdentifiers::ResourceIDSequence>
GDAObjectImpl::create_resource_ids(const DAFIdentifiers::ResourceID& prototype, int32_t howMany)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqCreateResourceIDs);
    request->body.reqCreateResourceIDs.prototype = RecordConversion::ToDafID(prototype);
    // The count is passed unchecked; the server's result code decides what zero or negative values
    // do.
    request->body.reqCreateResourceIDs.howMany = howMany;
    DafMsgHolder reply = SendSyncRequest(request.release());
    CheckUpdateResult(ResultOf(*reply.Get()));
    const DAF_ID_SEQ& ids = reply->body.respCreateResourceIDs.ids;
    auto out = std::make_shared<DAFIdentifiers::ResourceIDSequence>();
    for (int32_t i = 0; ids.ids != nullptr && i < ids.count; ++i)
        out->push_back(RecordConversion::FromDafID(ids.ids[i]));
    return out;
}

void GDAObjectImpl::apply_updates(const DAFUpdate::DifferenceModel& model)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqApplyUpdates);
    DAF_REQ_APPLY_UPDATES& body = request->body.reqApplyUpdates;
    // All four parts are filled in order, each through NewSeq, so an empty part is still sent as a
    // sequence of zero descriptions.
    FillDescriptions(body.headers, model.headers);
    FillDescriptions(body.preconditions, model.preconditions);
    FillDescriptions(body.forwardDiffs, model.forwardDifferences);
    FillDescriptions(body.reverseDiffs, model.reverseDifferences);
    DafMsgHolder reply = SendSyncRequest(request.release());
    CheckUpdateResult(ResultOf(*reply.Get()));
}

// ---- versions

uint32_t GDAObjectImpl::current_version()
{
    RequireValidState();
    // This request has no body to fill, so the new record is released straight into
    // SendSyncRequest.
    DafMsgHolder reply = SendSyncRequest(NewRequest(DAF_DReqGetCurrentVersion).release());
    CheckResult(ResultOf(*reply.Get()));
    return reply->body.respGetCurrentVersion.version;
}

uint32_t GDAObjectImpl::replay_changes(uint32_t version, bool versionMustExist)
{
    RequireValidState();
    ZEB::EncodedDafMsgOwner request = NewRequest(DAF_DReqReplayChanges);
    request->body.reqReplayChanges.version = version;
    // The flag goes into the record as 0 or 1.
    request->body.reqReplayChanges.versionMustExist = versionMustExist ? 1 : 0;
    DafMsgHolder reply = SendSyncRequest(request.release());
    // Replay uses the query mapping, so MoreFollows passes. The value returned is the server's
    // current version from the reply.
    CheckQueryResult(ResultOf(*reply.Get()));
    return reply->body.respReplayChanges.currentVersion;
}

// ---- server status

GDAServer::ServerStatus GDAObjectImpl::get_status()
{
    RequireValidState();
    // Request failures (time-out, fault, lost connection, sending) pass to
    // the caller and leave the capability word as it was; only a server
    // that answers with an error code is taken for an older server.
    DafMsgHolder reply = SendSyncRequest(NewRequest(DAF_DReqGetStatus).release());
    GDAServer::ServerStatus status;
    // The status is copied out field by field because the reply is freed when this method returns.
    const DAF_RESP_GET_STATUS& r = reply->body.respGetStatus;
    if (r.resp.result.code == DAF_RC_Success) {
        status.start_time.time = r.startTime.time;
        status.start_time.microseconds = r.startTime.usec;
        // The calendar fields are copied into the service's own calendar type.
        status.start_time.tm = tm_fields_copy<DateTimeCalendar>(r.startTime.tm);
        status.server_state = r.serverState;
        status.major_version = r.majorVersion;
        status.minor_version = r.minorVersion;
        status.build_number = r.buildNumber;
        // A null vendor text leaves the status's default vendor_info.
        if (r.vendorInfo != nullptr)
            status.vendor_info = r.vendorInfo;
        status.capabilities = r.capabilities;
    } else {
        ZEB_COMM_ERR_LOG("GDA Server returned status error");
        // The made-up start time comes from the local clock, so each such call reports a different
        // time. The calendar fields are not set.
        status.start_time.time = static_cast<int64_t>(std::time(nullptr));
        status.start_time.microseconds = 0;
        status.server_state = DAF_STATE_Indeterminate;
        status.vendor_info = kOldServerVendorInfo;
        status.capabilities = kOldServerCapabilities;
    }
    // The word is stored in both branches. A server reporting 0 leaves it at 0, so the next
    // get_join_values asks for the status again.
    m_capabilities.store(status.capabilities);
    return status;
}

} // namespace GDA
