// The synchronous reads, updates and deletes of a historical session's value
// home: each call builds one request from the items registered under the
// given handles, waits for its answer and turns the answer's items back into
// time series or item errors.
#include <cinttypes>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDARequestItems.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"

namespace TSDAClient {
namespace HDA {
namespace ValueIO {

namespace {

// The trace source name passed to every MethodTrace in this file.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDAValueIO";

using DAIS::HDA::TimeInterval;
using DAIS::HDA::Times;
using DAIS::HDA::ValueIO::ProcessedRefs;
using DAIS::HDA::ValueIO::TimeSeries;
using DAIS::HDA::ValueIO::Updates;
using OPCHDAXML::OPCHDAMsgType;
using Errors = std::vector<DAIS::ItemError>;
using Handles = std::vector<int64_t>;

// The error for a server handle the session does not know: with no item found, there is no client
// handle to report, so only the server handle is set.
DAIS::ItemError InvalidHandle(int64_t handle)
{
    DAIS::ItemError error;
    error.err = 9;
    error.reason = "Invalid Server Handle";
    error.server_handle = static_cast<uint64_t>(handle);
    return error;
}

// The error for an item that was found when the request was built but is no longer found when its
// answer is processed; both handles come from the ref saved at build time.
DAIS::ItemError NoLongerAssociated(const RequestItemRef& ref)
{
    DAIS::ItemError error;
    error.err = 9;
    error.reason = "Item no longer associated";
    error.server_handle = static_cast<uint64_t>(ref.serverHandle);
    error.client_handle = static_cast<uint64_t>(ref.item.client_handle);
    return error;
}

// One request time per input time, in the same order, with duplicates kept, so the request's
// timestamps match the caller's list one for one.
std::vector<qv_date_time> ToQvTimes(const Times& times)
{
    std::vector<qv_date_time> out;
    out.reserve(times.size());
    for (const DateTime& t : times)
        out.push_back(OPCHDAXML::ToQvDateTime(t));
    return out;
}

// Steps common to every operation before anything is built.
TSDAServerImpl& Prepare(TSDASessionImpl& session)
{
    TSDAServerImpl& server = session.GetServer();
    // A server that is not in a valid state fails the whole call with NetworkError before any
    // schema wait or request build, so the caller gets no item errors at all.
    if (!server.validState())
        throw ZEBCommManagement::NetworkError("Network Error");
    return server;
}

// The answer of the request, of the type expected; the protocol fault 219
// of a read becomes MaximumNumberOfValuesExceeded.
std::unique_ptr<OPCHDAResp> Send(TSDAServerImpl& server, OPCHDAReq& request, bool read)
{
    std::unique_ptr<OPCHDAResp> reply;
    try {
        // Only ProtocolFault is caught here; any other exception from the send passes through
        // unchanged.
        reply = server.SendSyncRequest(request);
    } catch (const ProtocolFault& fault) {
        // Code 219 is E_MAXEXCEEDED in the result code table. Only reads turn it into
        // MaximumNumberOfValuesExceeded; updates and deletes rethrow the fault as it is.
        if (read && fault.Code() == 219)
            throw DAIS::HDA::ValueIO::SyncRead::MaximumNumberOfValuesExceeded("Maximum number of Values exceeded");
        throw;
    }
    // Reads expect HDA_READ_RESPONSE (9), and updates and deletes expect HDA_UPDATE_RESPONSE (15).
    // A null reply is logged as type 0, and any mismatch becomes a decode GeneralError, so callers
    // never read a body that the reply's type does not select.
    const int16_t expected = read ? OPCHDAXML::HDA_READ_RESPONSE : OPCHDAXML::HDA_UPDATE_RESPONSE;
    if (!reply || reply->type != expected) {
        ZEB_COMM_ERR_LOG("TSDA reply of type %" PRId16 " to a request of type %" PRId16 " ignored",
                         reply ? reply->type : int16_t{0}, request.type);
        throw ZEB::GeneralError(kDecodeErrorText);
    }
    return reply;
}

// Adds one request item per known handle; an error for each unknown one.
template <class Item>
void AddItems(TSDASessionImpl& session, const Handles& handles, std::vector<Item>& items, RequestItemRefs& refs,
              Errors& errors)
{
    // An unknown handle gives an error and no request item, so request items do not line up with
    // handles by index. For example, handles {5, 99, 7} with 99 unknown give two items and one
    // error. Answers are matched back through refs instead.
    for (int64_t handle : handles) {
        const std::optional<TSDAItem> item = session.FindTSDAItem(handle);
        if (!item) {
            errors.push_back(InvalidHandle(handle));
            continue;
        }
        Item& out = items.emplace_back();
        FillItemName(*item, out);
        // The key that refs hands out becomes the request item's client handle; the answer echoes
        // it in HDAItem::ClientItemHandle, and Resolve maps it back to the server handle and item.
        out.ClientItemHandle = refs.Add(handle, *item);
    }
}

} // namespace

// Matches each answer item to its request through refs, and silently drops answer items whose
// handle does not resolve. The session is asked again for every item, and an item it no longer
// finds gives an error and no series entry.
std::shared_ptr<TimeSeries> HomeImpl::ProcessReadResponse(const OPCHDAXML::ReadResp& body, const RequestItemRefs& refs,
                                                          Errors& errors)
{
    MethodTrace trace("HomeImpl::ProcessReadResponse", thisFileName);
    auto series = std::make_shared<TimeSeries>();
    for (const OPCHDAXML::HDAItem& reply : body.Items) {
        const RequestItemRef* ref = refs.Resolve(reply.ClientItemHandle);
        if (ref == nullptr)
            continue;
        const std::optional<TSDAItem> item = m_session->FindTSDAItem(ref->serverHandle);
        if (!item) {
            errors.push_back(NoLongerAssociated(*ref));
            continue;
        }
        // A non-zero ResultID adds an error but the series entry is still added with whatever
        // values came back, so one item can appear in both the series and errors.
        if (reply.ResultID != 0) {
            DAIS::ItemError& error = errors.emplace_back();
            ResultIDToItemError(error, static_cast<uint16_t>(reply.ResultID));
            error.server_handle = static_cast<uint64_t>(ref->serverHandle);
            error.client_handle = static_cast<uint64_t>(ref->item.client_handle);
        }
        DAIS::HDA::ValueIO::TimeSeriesItem& entry = series->emplace_back();
        // The client handle comes from the session's current item, while the error paths above use
        // the one saved in the ref.
        entry.client_handle = item->client_handle;
        entry.aggregate_id = reply.Aggregate;
        entry.item_values = ToValues(reply.Values);
    }
    return series;
}

// Update and delete answers carry no series: only vanished items and non-zero ResultIDs become
// errors, and an item with ResultID 0 leaves no trace.
void HomeImpl::ProcessUpdateResponse(const OPCHDAXML::ReadResp& body, const RequestItemRefs& refs, Errors& errors)
{
    MethodTrace trace("HomeImpl::ProcessUpdateResponse", thisFileName);
    for (const OPCHDAXML::HDAItem& reply : body.Items) {
        const RequestItemRef* ref = refs.Resolve(reply.ClientItemHandle);
        if (ref == nullptr)
            continue;
        if (!m_session->FindTSDAItem(ref->serverHandle)) {
            errors.push_back(NoLongerAssociated(*ref));
            continue;
        }
        if (reply.ResultID == 0)
            continue;
        DAIS::ItemError& error = errors.emplace_back();
        ResultIDToItemError(error, static_cast<uint16_t>(reply.ResultID));
        // The code itself, not the table's: callers tell "inserted" from
        // "replaced" by it.
        error.err = reply.ResultID;
        error.server_handle = static_cast<uint64_t>(ref->serverHandle);
        error.client_handle = static_cast<uint64_t>(ref->item.client_handle);
    }
}

std::shared_ptr<TimeSeries> HomeImpl::sync_read_raw(const TimeInterval& interval, uint32_t numValues, bool bounds,
                                                    const Handles& serverHandles, Errors& errors)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace("HomeImpl::sync_read_raw", thisFileName);
    server.WaitForSchema();
    // Zero on either side means no limit, so this throws only when both are nonzero and numValues
    // is the larger. For example, a maximum of 1000 with numValues 5000 throws, and numValues 0
    // never does. No request is built first.
    const uint32_t maximum = static_cast<uint32_t>(server.max_returned_values());
    if (maximum != 0 && numValues != 0 && numValues > maximum)
        throw DAIS::HDA::ValueIO::SyncRead::MaximumNumberOfValuesExceeded("Maximum number of Values exceeded");

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_READ_RAW;
    OPCHDAXML::ReadRawReq& body = request.ReadRaw;
    body.StartTime = OPCHDAXML::ToQvDateTime(interval.start);
    body.EndTime = OPCHDAXML::ToQvDateTime(interval.end);
    body.NumValues = static_cast<int32_t>(numValues);
    body.Bounds = bounds;
    ClearOptions(body.Options);
    // errors is cleared only after the limit check, so a throw from that check leaves the caller's
    // earlier errors untouched.
    errors.clear();
    RequestItemRefs refs;
    AddItems(*m_session, serverHandles, body.ItemList.Items, refs, errors);
    // With no known handle no request is sent: the result is an empty series, and errors holds one
    // InvalidHandle entry per handle.
    if (body.ItemList.Items.empty())
        return std::make_shared<TimeSeries>();
    const auto reply = Send(server, request, true);
    return ProcessReadResponse(reply->ReadResponse, refs, errors);
}

std::shared_ptr<TimeSeries> HomeImpl::sync_read_processed(const TimeInterval& interval,
                                                          const DateTime& resampleInterval,
                                                          const ProcessedRefs& processedRefs, Errors& errors)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace("HomeImpl::sync_read_processed", thisFileName);
    // The schema is kept here, unlike in the other calls, so that each aggregate id can be checked
    // before it is sent.
    const std::shared_ptr<const TSDASchema> schema = server.WaitForSchema();

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_READ_PROCESSED;
    OPCHDAXML::ReadProcessedReq& body = request.ReadProcessed;
    body.StartTime = OPCHDAXML::ToQvDateTime(interval.start);
    body.EndTime = OPCHDAXML::ToQvDateTime(interval.end);
    IntervalToDuration(resampleInterval, body);
    ClearOptions(body.Options);
    errors.clear();
    RequestItemRefs refs;
    for (const DAIS::HDA::ValueIO::ProcessedRef& ref : processedRefs) {
        const std::optional<TSDAItem> item = m_session->FindTSDAItem(ref.server_handle);
        if (!item) {
            errors.push_back(InvalidHandle(ref.server_handle));
            continue;
        }
        // An item whose aggregate the schema does not know is left out with an error that carries
        // both handles. An unknown handle is reported first, so its aggregate is never checked.
        if (schema->FindAggregate(ref.aggregate_id) == nullptr) {
            DAIS::ItemError& error = errors.emplace_back();
            error.err = 0x400;
            error.reason = "Invalid Aggregate ID";
            error.server_handle = static_cast<uint64_t>(ref.server_handle);
            error.client_handle = static_cast<uint64_t>(item->client_handle);
            continue;
        }
        OPCHDAXML::ReadReqItem& out = body.ItemList.Items.emplace_back();
        FillItemName(*item, out);
        out.ClientItemHandle = refs.Add(ref.server_handle, *item);
        // One server handle may appear with several aggregates. Each becomes its own request item
        // with its own ref, and the answer's Aggregate is copied into its series entry.
        out.Aggregate = ref.aggregate_id;
    }
    if (body.ItemList.Items.empty())
        return std::make_shared<TimeSeries>();
    const auto reply = Send(server, request, true);
    return ProcessReadResponse(reply->ReadResponse, refs, errors);
}

std::shared_ptr<TimeSeries> HomeImpl::sync_read_at_time(const Times& times, const Handles& serverHandles,
                                                        Errors& errors)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace("HomeImpl::sync_read_at_time", thisFileName);
    server.WaitForSchema();

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_READ_AT_TIME;
    OPCHDAXML::ReadAtTimeReq& body = request.ReadAtTime;
    // One list of timestamps is shared by every item of the request.
    body.Timestamps = ToQvTimes(times);
    ClearOptions(body.Options);
    errors.clear();
    RequestItemRefs refs;
    AddItems(*m_session, serverHandles, body.ItemList.Items, refs, errors);
    if (body.ItemList.Items.empty())
        return std::make_shared<TimeSeries>();
    const auto reply = Send(server, request, true);
    return ProcessReadResponse(reply->ReadResponse, refs, errors);
}

// The shared path of insert, replace and insert-replace. type picks both the request type and the
// UpdateReq body to fill; any type other than HDA_INSERT or HDA_REPLACE fills InsertReplace.
// Errors start empty and are returned rather than passed in.
std::shared_ptr<Errors> HomeImpl::Update(int16_t type, const char* name, const Updates& updates)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace(name, thisFileName);
    server.WaitForSchema();

    OPCHDAReq request;
    request.type = type;
    OPCHDAXML::UpdateReq& body = type == OPCHDAXML::HDA_INSERT    ? request.Insert
                                 : type == OPCHDAXML::HDA_REPLACE ? request.Replace
                                                                  : request.InsertReplace;
    ClearOptions(body.Options);
    auto errors = std::make_shared<Errors>();
    RequestItemRefs refs;
    // One request item per update, also for two updates of one item.
    for (const DAIS::HDA::ValueIO::Update& update : updates) {
        const std::optional<TSDAItem> item = m_session->FindTSDAItem(update.server_handle);
        if (!item) {
            errors->push_back(InvalidHandle(update.server_handle));
            continue;
        }
        OPCHDAXML::UpdateReqItem& out = body.ItemList.Items.emplace_back();
        FillItemName(*item, out);
        out.ClientItemHandle = refs.Add(update.server_handle, *item);
        // Each request item carries exactly one value, the one from its update.
        out.Values.push_back(ToItemValue(update.item_value));
    }
    // When every handle is unknown no request is sent, and the result holds one InvalidHandle
    // error per update.
    if (body.ItemList.Items.empty())
        return errors;
    const auto reply = Send(server, request, false);
    ProcessUpdateResponse(reply->UpdateResponse, refs, *errors);
    return errors;
}

// The three public update calls differ only in the message type and the trace name they pass to
// Update.
std::shared_ptr<Errors> HomeImpl::sync_insert(const Updates& updates)
{
    return Update(OPCHDAXML::HDA_INSERT, "HomeImpl::sync_insert", updates);
}

std::shared_ptr<Errors> HomeImpl::sync_replace(const Updates& updates)
{
    return Update(OPCHDAXML::HDA_REPLACE, "HomeImpl::sync_replace", updates);
}

std::shared_ptr<Errors> HomeImpl::sync_insert_replace(const Updates& updates)
{
    return Update(OPCHDAXML::HDA_INSERT_REPLACE, "HomeImpl::sync_insert_replace", updates);
}

// Deletes reuse the update path: AddItems builds items without values, and the answer is an update
// response checked by ProcessUpdateResponse. Send is called as a non-read, so fault 219 is not
// mapped here.
std::shared_ptr<Errors> HomeImpl::sync_delete_raw(const TimeInterval& interval, const Handles& serverHandles)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace("HomeImpl::sync_delete_raw", thisFileName);
    server.WaitForSchema();

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_DELETE_RAW;
    OPCHDAXML::DeleteRawReq& body = request.DeleteRaw;
    body.StartTime = OPCHDAXML::ToQvDateTime(interval.start);
    body.EndTime = OPCHDAXML::ToQvDateTime(interval.end);
    ClearOptions(body.Options);
    auto errors = std::make_shared<Errors>();
    RequestItemRefs refs;
    AddItems(*m_session, serverHandles, body.ItemList.Items, refs, *errors);
    if (body.ItemList.Items.empty())
        return errors;
    const auto reply = Send(server, request, false);
    ProcessUpdateResponse(reply->UpdateResponse, refs, *errors);
    return errors;
}

std::shared_ptr<Errors> HomeImpl::sync_delete_at_time(const Times& times, const Handles& serverHandles)
{
    TSDAServerImpl& server = Prepare(*m_session);
    MethodTrace trace("HomeImpl::sync_delete_at_time", thisFileName);
    server.WaitForSchema();

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_DELETE_AT_TIME;
    OPCHDAXML::DeleteAtTimeReq& body = request.DeleteAtTime;
    // Every item's data at each of these times is deleted by the one request.
    body.Timestamps = ToQvTimes(times);
    ClearOptions(body.Options);
    auto errors = std::make_shared<Errors>();
    RequestItemRefs refs;
    AddItems(*m_session, serverHandles, body.ItemList.Items, refs, *errors);
    if (body.ItemList.Items.empty())
        return errors;
    const auto reply = Send(server, request, false);
    ProcessUpdateResponse(reply->UpdateResponse, refs, *errors);
    return errors;
}

} // namespace ValueIO
} // namespace HDA
} // namespace TSDAClient
