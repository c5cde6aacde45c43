// Requests and reply readers shared by the node and item homes.
#include "Interfaces/HSDA/Client/HSDANameRequests.h"

#include <utility>

namespace HSDAClient {

using GDA::DAFIdentifiers::CResourceID;

const char* const kKeyResourceID = "ResourceID";
const char* const kKeyResourcePath = "ResourcePath";
const char* const kKeyItemID = "ItemID";
const char* const kKeyItemPath = "ItemPath";

// The braced text comes from CResourceID's ToString.
std::string IdText(const DAIS::ResourceID& id)
{
    return CResourceID(id).ToString();
}

std::string ItemIdText(const DAIS::ItemID& id)
{
    return IdText(id.resource) + IdText(id.property);
}

// The text is parsed by CResourceID, which converts back to a ResourceID.
DAIS::ResourceID IdFromText(const std::string& text)
{
    return CResourceID(text);
}

HSDAReq PropertiesRequest(std::vector<OPCDAXML::ItemIdentifier> keys, std::vector<std::string> names)
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_GET_PROPERTIES;
    OPCDAXML::GetPropertiesReq& g = request.GetProperties;
    g.ItemIDs = std::move(keys);
    g.PropertyNames = std::move(names);
    // Only the named properties are returned, with their values and without error texts.
    g.ReturnAllProperties = false;
    g.ReturnPropertyValues = true;
    g.ReturnErrorText = false;
    return request;
}

HSDAReq BrowsePageRequest(const DAIS::ResourceID& parent, const std::string& continuation, uint32_t count,
                          int16_t filter, const std::string& typeFilter, std::vector<std::string> names)
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_BROWSE;
    OPCDAXML::BrowseReq& b = request.Browse;
    // The browse start is keyed by resource identifier: ItemPath holds the key kind and ItemName
    // the parent's braced text.
    b.ItemPath = kKeyResourceID;
    b.ItemName = IdText(parent);
    b.ContinuationPoint = continuation;
    // The message field is signed: a larger count asks for as many as it can hold.
    b.MaxElementsReturned = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(count);
    b.BrowseFilter = filter;
    b.VendorFilter = typeFilter;
    b.PropertyNames = std::move(names);
    b.ReturnAllProperties = false;
    b.ReturnPropertyValues = true;
    b.ReturnErrorText = false;
    return request;
}

std::vector<std::string> ReadFirstTexts(const HSDAResp& reply)
{
    std::vector<std::string> out;
    const OPCDAXML::GetPropertiesResp& g = reply.GetProperties;
    // A reply with top-level errors yields an empty list, so a caller finds no answer for any key.
    if (!g.Errors.empty())
        return out;
    out.reserve(g.PropertyLists.size());
    for (const OPCDAXML::PropertyReplyList& list : g.PropertyLists) {
        // A refused or empty list still adds one empty text, which keeps the positions aligned
        // with the request's keys.
        if (list.ResultID != 0 || list.Properties.empty())
            out.emplace_back();
        else
            out.push_back(list.Properties[0].Value.v.string_value);
    }
    return out;
}

} // namespace HSDAClient
