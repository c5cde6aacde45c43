// The item-attribute read of a historical session: one ReadAttribute request
// for one item and the attributes of it the server announced.
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDARequestItems.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"

namespace TSDAClient {
namespace HDA {
namespace ItemAttributeIO {

namespace {
const char* const thisFileName = "Interfaces/TSDA/Client/TSDAAttributeIO";
} // namespace

using DAIS::HDA::ItemAttributeIO::InvalidServerHandle;
using DAIS::HDA::ItemAttributeIO::ItemAttributeError;
using Series = std::vector<DAIS::HDA::ItemAttributeIO::TimeSeriesItem>;

// Checks the server state and looks up the item before any request. Attribute ids the schema does
// not know are kept out of the request and reported as errors. If no id is left, it returns an
// empty result without sending anything. Otherwise it sends one ReadAttribute request
// synchronously and hands the reply to ProcessReadResponse.
std::shared_ptr<Series> HomeImpl::sync_read_attribute(const DAIS::HDA::TimeInterval& interval, int64_t serverHandle,
                                                      const std::vector<uint32_t>& attributeIds,
                                                      std::vector<ItemAttributeError>& errors)
{
    TSDAServerImpl& server = m_session->GetServer();
    // A server that is not in a valid state fails the whole call with a NetworkError, before any
    // schema wait or item lookup.
    if (!server.validState())
        throw ZEBCommManagement::NetworkError("Network Error");
    MethodTrace trace("HomeImpl::sync_read_attribute", thisFileName);
    // The schema decides which of the requested attribute ids go into the request.
    const std::shared_ptr<const TSDASchema> schema = server.WaitForSchema();

    auto result = std::make_shared<Series>();
    // Cleared first, so errors holds only this call's entries, including when a later step throws.
    errors.clear();
    const std::optional<TSDAItem> item = m_session->FindTSDAItem(serverHandle);
    if (!item)
        throw InvalidServerHandle("Invalid Server Handle");

    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_READ_ATTRIBUTE;
    OPCHDAXML::ReadAttributeReq& body = request.ReadAttribute;
    body.StartTime = OPCHDAXML::ToQvDateTime(interval.start);
    body.EndTime = OPCHDAXML::ToQvDateTime(interval.end);
    ClearOptions(body.Options);
    RequestItemRefs refs;
    // The request carries exactly one item entry. refs.Add ties the client item handle written
    // here to serverHandle, so the reply can be resolved back.
    OPCHDAXML::ReadReqItem& out = body.ItemList.Items.emplace_back();
    FillItemName(*item, out);
    out.ClientItemHandle = refs.Add(serverHandle, *item);
    // Ids are vetted one by one in order, and duplicates are sent as often as they are given.
    // Example: attributeIds {1, 99} with only 1 in the schema sends 1 and appends one error with
    // code 0x500 and attribute_id 99.
    for (uint32_t id : attributeIds) {
        if (schema->FindAttribute(id) != nullptr) {
            out.AttributeIDs.push_back(id);
            continue;
        }
        ItemAttributeError& error = errors.emplace_back();
        error.err = 0x500;
        error.reason = "Invalid Attribute ID";
        error.client_handle = static_cast<uint64_t>(item->client_handle);
        error.server_handle = static_cast<uint64_t>(serverHandle);
        error.attribute_id = id;
    }
    // Reached when attributeIds was empty or every id was refused. The empty result then comes
    // back with whatever errors were gathered.
    if (out.AttributeIDs.empty())
        return result;

    const std::unique_ptr<OPCHDAResp> reply = server.SendSyncRequest(request);
    // A missing reply, or a reply of any type other than a read response, becomes a GeneralError
    // with the decode text.
    if (!reply || reply->type != OPCHDAXML::HDA_READ_RESPONSE)
        throw ZEB::GeneralError(kDecodeErrorText);
    ProcessReadResponse(reply->ReadResponse, refs, *result, errors);
    return result;
}

// Adds one series entry per reply entry whose client handle resolves. Entries that do not resolve
// are skipped without an error. The item is looked up again, so a handle removed since the request
// throws.
void HomeImpl::ProcessReadResponse(const OPCHDAXML::ReadResp& body, const RequestItemRefs& refs, Series& result,
                                   std::vector<ItemAttributeError>& errors)
{
    MethodTrace trace("HomeImpl::ProcessReadResponse", thisFileName);
    for (const OPCHDAXML::HDAItem& reply : body.Items) {
        const RequestItemRef* ref = refs.Resolve(reply.ClientItemHandle);
        if (ref == nullptr)
            continue;
        const std::optional<TSDAItem> item = m_session->FindTSDAItem(ref->serverHandle);
        if (!item)
            throw InvalidServerHandle("Server Handle no longer associated");
        if (reply.ResultID != 0) {
            ItemAttributeError& error = errors.emplace_back();
            // Only the low 16 bits of ResultID reach ResultIDToItemError.
            ResultIDToItemError(error, static_cast<uint16_t>(reply.ResultID));
            error.server_handle = static_cast<uint64_t>(ref->serverHandle);
            error.client_handle = static_cast<uint64_t>(item->client_handle);
            error.attribute_id = reply.AttributeID;
        }
        // Appended even when ResultID reported a failure, so the same attribute can appear in both
        // result and errors.
        DAIS::HDA::ItemAttributeIO::TimeSeriesItem& entry = result.emplace_back();
        entry.client_handle = item->client_handle;
        entry.attribute_id = reply.AttributeID;
        entry.item_values = ToValues(reply.Values);
    }
}

} // namespace ItemAttributeIO
} // namespace HDA
} // namespace TSDAClient
