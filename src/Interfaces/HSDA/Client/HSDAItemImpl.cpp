// The item home and its iterator over GetProperties and Browse requests.
#include "Interfaces/HSDA/Client/HSDAItemImpl.h"

#include <memory>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

namespace HSDAClient {
namespace DataAccess {
namespace Item {

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDAItemImpl";

using Description = DAIS::DataAccess::Item::Description;
using Home = DAIS::DataAccess::Item::Home;

// Logs the text as a communication error, then throws E built from the same text; being noreturn,
// it needs no value after it at the call site.
template <class E> [[noreturn]] void Fail(const char* text)
{
    ZEB_COMM_ERR_LOG("%s", text);
    throw E(text);
}

// The schema property of an item; UnknownItemID "Unknown Property ID" when
// the schema has none.
const DAIS::Property::Description& PropertyOf(const HSDASchema& schema, const DAIS::ItemID& id)
{
    // Only the property half of the item ID is looked up; the resource half is not checked against
    // the schema.
    const DAIS::Property::Description* p = schema.FindPropertyByID(id.property);
    if (p == nullptr)
        Fail<Home::UnknownItemID>("Unknown Property ID");
    return *p;
}

} // namespace

const std::vector<std::string>& ValueNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<std::string>* const names = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"value", "quality", "timestamp", "accessRights", "scanRate"}).release();
    // These five names are the properties that find and find_each ask for and that FillValues
    // reads back.
    return *names;
}

void FillValues(const std::vector<OPCDAXML::ItemProperty>& properties, Description& out)
{
    // Properties that Counts rejects and names outside the five are skipped; a name given twice
    // keeps its last value.
    for (const OPCDAXML::ItemProperty& p : properties) {
        if (!Counts(p))
            continue;
        if (p.Name == "value") {
            out.value = p.Value;
        } else if (p.Name == "quality") {
            // quality, accessRights and scanRate are read from the integer member of the value,
            // whatever the value's type; user_quality is always cleared.
            out.quality.opc_quality = static_cast<uint32_t>(p.Value.v.int_value);
            out.quality.user_quality = 0;
        } else if (p.Name == "timestamp") {
            out.timestamp = p.Value.v.date_time_value;
        } else if (p.Name == "accessRights") {
            out.accessRights = static_cast<uint32_t>(p.Value.v.int_value);
        } else if (p.Name == "scanRate") {
            out.scanRate = static_cast<uint32_t>(p.Value.v.int_value);
        }
    }
}

std::vector<DAIS::ItemID> ReadItemIds(const HSDAResp& reply)
{
    std::vector<DAIS::ItemID> out;
    const OPCDAXML::GetPropertiesResp& g = reply.GetProperties;
    // Any request-level error gives an empty vector rather than one entry per path.
    if (!g.Errors.empty())
        return out;
    // There is one entry per property list, at the same position as the path asked for; a list
    // with a nonzero ResultID leaves its entry default.
    out.resize(g.PropertyLists.size());
    for (size_t i = 0; i < g.PropertyLists.size(); ++i) {
        if (g.PropertyLists[i].ResultID != 0)
            continue;
        for (const OPCDAXML::ItemProperty& p : g.PropertyLists[i].Properties) {
            if (p.Name == "resourceID")
                out[i].resource = IdFromText(p.Value.v.string_value);
            else if (p.Name == "propertyID")
                out[i].property = IdFromText(p.Value.v.string_value);
        }
    }
    return out;
}

void ReadItems(const OPCDAXML::BrowseResp& reply, const DAIS::ResourceID& parent, const HSDASchema& schema,
               std::vector<Description>& out)
{
    // Every element adds one Description, even one without a propertyID, whose ID and name then
    // stay default.
    for (const OPCDAXML::BrowseElement& element : reply.Elements) {
        Description d;
        for (const OPCDAXML::ItemProperty& p : element.Properties) {
            if (!Counts(p) || p.Name != "propertyID")
                continue;
            d.item_id.resource = parent;
            d.item_id.property = IdFromText(p.Value.v.string_value);
            const DAIS::Property::Description* property = schema.FindPropertyByID(d.item_id.property);
            // A property missing from the schema throws after earlier elements have already been
            // appended to out.
            if (property == nullptr)
                Fail<std::runtime_error>("Could not find Property ID");
            d.name = property->name;
        }
        // Values are read from the same properties, so a page carries its values without a further
        // request.
        FillValues(element.Properties, d);
        out.push_back(std::move(d));
    }
}

// ---- iterator

IteratorImpl::IteratorImpl(HSDAServerImpl* client, const DAIS::ResourceID& parent, std::string typeFilter,
                           uint32_t filter1, uint32_t filter2, std::vector<std::string> properties)
    : m_client(client), m_parent(parent), m_typeFilter(std::move(typeFilter)), m_filter1(filter1), m_filter2(filter2),
      m_properties(std::move(properties))
{
}

bool IteratorImpl::next_n(uint32_t count, std::vector<Description>& out)
{
    if (m_client == nullptr)
        throw DAIS::Server::GeneralError("No HSDA client");
    // Each call asks for one page of at most count items from the stored continuation point, with
    // the property ID and the five value names.
    HSDAReq request = BrowsePageRequest(m_parent, m_continuation, count, OPCDAXML::BROWSE_FILTER_ITEM, m_typeFilter,
                                        {"propertyID", "value", "quality", "timestamp", "accessRights", "scanRate"});
    const std::unique_ptr<HSDAResp> reply = m_client->SendSyncRequest(request);
    // A page with errors throws before the continuation point moves, so the next call asks for the
    // same page again.
    if (!reply->Browse.Errors.empty())
        Fail<std::runtime_error>("Unexpected next_n() result");
    m_continuation = reply->Browse.ContinuationPoint;
    // ReadItems appends to out; the return value is the server's MoreElements flag.
    ReadItems(reply->Browse, m_parent, *m_client->WaitForSchema(), out);
    return reply->Browse.MoreElements;
}

std::shared_ptr<DAIS::DataAccess::Item::Iterator> IteratorImpl::clone()
{
    // The continuation point is not passed, so the copy browses from the first page.
    return std::make_shared<IteratorImpl>(m_client, m_parent, m_typeFilter, m_filter1, m_filter2, m_properties);
}

// ---- home

HSDAServerImpl& HomeImpl::Client()
{
    // Every use of the client goes through here, so a home without one throws at each call.
    if (m_client == nullptr)
        throw DAIS::Server::GeneralError("No HSDA client");
    return *m_client;
}

std::shared_ptr<Description> HomeImpl::find(const DAIS::ItemID& id)
{
    // The property is checked against the schema first, so an unknown property throws before any
    // request is sent.
    const std::shared_ptr<const HSDASchema> schema = Client().WaitForSchema();
    const DAIS::Property::Description& property = PropertyOf(*schema, id);
    HSDAReq request = PropertiesRequest({{kKeyItemID, ItemIdText(id)}}, ValueNames());
    const std::unique_ptr<HSDAResp> reply = Client().SendSyncRequest(request);
    const OPCDAXML::GetPropertiesResp& g = reply->GetProperties;
    // A request error or a reply with no property list gives UnknownItemID; a nonzero ResultID on
    // the first list gives UnknownResourceID.
    if (!g.Errors.empty() || g.PropertyLists.empty())
        Fail<Home::UnknownItemID>("Unknown Resource ID");
    if (g.PropertyLists[0].ResultID != 0)
        Fail<Home::UnknownResourceID>("Unknown Item ID");
    auto out = std::make_shared<Description>();
    out->item_id = id;
    out->name = property.name;
    FillValues(g.PropertyLists[0].Properties, *out);
    return out;
}

std::shared_ptr<std::vector<Description>> HomeImpl::find_each(const std::vector<DAIS::ItemID>& ids)
{
    const std::shared_ptr<const HSDASchema> schema = Client().WaitForSchema();
    std::vector<const DAIS::Property::Description*> properties;
    std::vector<OPCDAXML::ItemIdentifier> keys;
    properties.reserve(ids.size());
    keys.reserve(ids.size());
    for (const DAIS::ItemID& id : ids) {
        properties.push_back(&PropertyOf(*schema, id)); // before anything is sent
        keys.push_back({kKeyItemID, ItemIdText(id)});
    }
    HSDAReq request = PropertiesRequest(std::move(keys), ValueNames());
    const std::unique_ptr<HSDAResp> reply = Client().SendSyncRequest(request);
    const OPCDAXML::GetPropertiesResp& g = reply->GetProperties;
    if (!g.Errors.empty())
        Fail<Home::UnknownItemID>("Unknown Item ID");
    auto out = std::make_shared<std::vector<Description>>();
    // A reply with fewer lists than IDs gives a shorter result; extra lists are ignored.
    const size_t n = std::min(ids.size(), g.PropertyLists.size());
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // One failed item fails the whole call; nothing is returned for the others.
        if (g.PropertyLists[i].ResultID != 0)
            Fail<Home::UnknownItemID>("Unknown Item ID");
        Description d;
        d.item_id = ids[i];
        d.name = properties[i]->name;
        FillValues(g.PropertyLists[i].Properties, d);
        out->push_back(std::move(d));
    }
    return out;
}

std::shared_ptr<DAIS::DataAccess::Item::Iterator> HomeImpl::find_by_parent(const DAIS::ResourceID& parent,
                                                                           const std::string& typeFilter,
                                                                           uint32_t filter1, uint32_t filter2)
{
    // Unlike the other calls, this one needs the session so that it can check the parent through
    // the node home.
    if (m_session == nullptr)
        throw DAIS::Server::GeneralError("No HSDA session");
    DAIS::DataAccess::Node::Home* nodes = m_session->node_home();
    if (nodes == nullptr)
        throw DAIS::Server::GeneralError("Node home not available");
    nodes->find(parent); // an unknown parent makes no iterator
    // No request is sent here; the client is passed as it is, possibly null, and next_n fetches
    // the first page or throws.
    return std::make_shared<IteratorImpl>(m_client, parent, typeFilter, filter1, filter2, std::vector<std::string>());
}

std::shared_ptr<DAIS::DataAccess::Item::Iterator>
HomeImpl::browse_by_parent(const DAIS::ResourceID&, const std::string&, const std::vector<std::string>&)
{
    // Always throws NotSupported, after logging.
    Fail<DAIS::DataAccess::Group::NotSupported>("Method not supported");
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<DAIS::ItemID>& ids)
{
    // There is no schema wait here: IDs are sent as text, and the reply goes to ReadFirstTexts as
    // it is.
    std::vector<OPCDAXML::ItemIdentifier> keys;
    keys.reserve(ids.size());
    for (const DAIS::ItemID& id : ids)
        keys.push_back({kKeyItemID, ItemIdText(id)});
    HSDAReq request = PropertiesRequest(std::move(keys), {"pathname"});
    return std::make_shared<std::vector<std::string>>(ReadFirstTexts(*Client().SendSyncRequest(request)));
}

std::shared_ptr<std::vector<DAIS::ItemID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    std::vector<OPCDAXML::ItemIdentifier> keys;
    keys.reserve(pathnames.size());
    for (const std::string& path : pathnames)
        keys.push_back({kKeyItemPath, path});
    // Paths are sent as item-path keys; ReadItemIds gives one ItemID per path, or none on a
    // request error.
    HSDAReq request = PropertiesRequest(std::move(keys), {"resourceID", "propertyID"});
    return std::make_shared<std::vector<DAIS::ItemID>>(ReadItemIds(*Client().SendSyncRequest(request)));
}

std::shared_ptr<std::vector<std::string>> HomeImpl::find_by_item(const DAIS::ItemID& id)
{
    // find is called only for its exceptions; a known item gives an empty list.
    find(id);
    return std::make_shared<std::vector<std::string>>();
}

} // namespace Item
} // namespace DataAccess
} // namespace HSDAClient
