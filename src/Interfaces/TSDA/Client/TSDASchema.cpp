// Reading a historical data server's class model and catalogues into a
// schema snapshot. The class-model requests and the reading of one browse
// element are the real-time client's; only the data types differ (a text
// outside the table is type 0 here, not a failure).
#include "Interfaces/TSDA/Client/TSDASchema.h"

#include <stdexcept>
#include <utility>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"

namespace TSDAClient {

// Shared with the header, so callers can tell a paged browse from other failures by its text.
const char* const kMoreFollowsText = "MoreFollows functionality not supported";

namespace {

const char* const thisFileName = "Interfaces/TSDA/Client/TSDASchema";

// Logs before throwing, so each failure raised through here leaves a log line even when a caller
// swallows the exception.
[[noreturn]] void Fail(const std::string& text)
{
    ZEB_COMM_ERR_LOG("%s", text.c_str());
    throw std::runtime_error(text);
}

// request names the request in the message, for example "Unexpected reply to GetAggregates".
void CheckType(const OPCHDAXML::OPCHDAResp& reply, int16_t type, const char* request)
{
    if (reply.type != type)
        Fail(std::string("Unexpected reply to ") + request);
}

// Linear scan returning a pointer into list, or null when nothing matches or the list is empty.
// The pointer is valid only while the list lives; the return type follows the element type of
// list.
template <class List, class Pred> auto FirstOf(const List& list, Pred pred) -> decltype(&list.front())
{
    for (const auto& entry : list)
        if (pred(entry))
            return &entry;
    return nullptr;
}

} // namespace

const DAIS::Property::Description* TSDAClass::FindPropertyByID(const DAIS::ResourceID& id) const
{
    return FirstOf(properties, [&](const auto& p) { return GDA::DAFIdentifiers::Equals(p.resource_id, id); });
}

const DAIS::Property::Description* TSDAClass::FindPropertyByName(const std::string& name) const
{
    return FirstOf(properties, [&](const auto& p) { return p.name == name; });
}

const TSDAClass* TSDASchema::FindClassByID(const DAIS::ResourceID& id) const
{
    return FirstOf(classes, [&](const auto& c) { return GDA::DAFIdentifiers::Equals(c.resource_id, id); });
}

const TSDAClass* TSDASchema::FindClassByName(const std::string& name) const
{
    return FirstOf(classes, [&](const auto& c) { return c.name == name; });
}

// Classes are tried in order, so a property id present in two classes resolves to the first
// class's description.
const DAIS::Property::Description* TSDASchema::FindPropertyByID(const DAIS::ResourceID& id) const
{
    for (const TSDAClass& cls : classes)
        if (const auto* p = cls.FindPropertyByID(id))
            return p;
    return nullptr;
}

const DAIS::Property::Description* TSDASchema::FindPropertyByName(const std::string& name) const
{
    for (const TSDAClass& cls : classes)
        if (const auto* p = cls.FindPropertyByName(name))
            return p;
    return nullptr;
}

const DAIS::HDA::Aggregate::Description* TSDASchema::FindAggregate(uint32_t id) const
{
    return FirstOf(aggregates, [&](const auto& a) { return a.aggregate_id == id; });
}

const DAIS::HDA::ItemAttribute::Description* TSDASchema::FindAttribute(uint32_t id) const
{
    return FirstOf(attributes, [&](const auto& a) { return a.attribute_id == id; });
}

// Refused whole when the server marks more elements, so no partial class list comes out of here.
std::vector<TSDAClass> ProcessBrowseClassesResponse(const OPCDAXML::HSDAResp& reply, const CResourceID& schemaId)
{
    // A partial class list would be served as the whole schema.
    if (reply.Browse.MoreElements)
        Fail(kMoreFollowsText);
    std::vector<TSDAClass> classes;
    for (const OPCDAXML::BrowseElement& element : reply.Browse.Elements) {
        TSDAClass cls;
        // Only the DAIS::Type::Description base part is assigned, so properties starts empty and
        // is filled later by ProcessBrowsePropsResponse.
        static_cast<DAIS::Type::Description&>(cls) = HSDAClient::ReadClassElement(element, schemaId);
        classes.push_back(std::move(cls));
    }
    return classes;
}

// Appends to cls.properties; calling it twice for one class would list the properties twice.
void ProcessBrowsePropsResponse(const OPCDAXML::HSDAResp& reply, TSDAClass& cls)
{
    if (reply.Browse.MoreElements)
        Fail(kMoreFollowsText);
    for (const OPCDAXML::BrowseElement& element : reply.Browse.Elements)
        cls.properties.push_back(HSDAClient::ReadPropertyElement(element, HSDAClient::DataTypeCode));
}

// Aggregates keep reply order, each copied as id, name and description.
std::vector<DAIS::HDA::Aggregate::Description> ReadAggregates(const OPCHDAXML::OPCHDAResp& reply)
{
    CheckType(reply, OPCHDAXML::HDA_GET_AGGREGATES, "GetAggregates");
    std::vector<DAIS::HDA::Aggregate::Description> out;
    for (const OPCHDAXML::AggregateInfo& info : reply.GetAggregatesResponse.Aggregates)
        out.push_back({info.ID, info.Name, info.Description});
    return out;
}

// Like ReadAggregates, with the data type as a fourth field.
std::vector<DAIS::HDA::ItemAttribute::Description> ReadItemAttributes(const OPCHDAXML::OPCHDAResp& reply)
{
    CheckType(reply, OPCHDAXML::HDA_GET_ITEM_ATTRIBUTES, "GetItemAttributes");
    std::vector<DAIS::HDA::ItemAttribute::Description> out;
    for (const OPCHDAXML::ItemAttributeInfo& info : reply.GetItemAttributesResponse.Attributes)
        out.push_back({info.ID, info.Name, info.Description, info.DataType});
    return out;
}

// Requests go out one after another: schema id, classes, one property browse per class,
// aggregates, item attributes. On an abandoned load nothing is returned of the snapshot built so
// far.
std::shared_ptr<const TSDASchema> GetSchema(const TSDASchemaSender& send, const std::function<bool()>& abandoned,
                                            CResourceID& schemaId)
{
    auto schema = std::make_shared<TSDASchema>();
    // GetSchemaID: a reply without a good id keeps the one held.
    OPCDAXML::HSDAReq idRequest = HSDAClient::SchemaIdRequest();
    // schemaId is updated in place before it is copied into the snapshot, so the classes below are
    // read against the id just obtained, or the held one.
    HSDAClient::ReadClassModelId(*send.browse(idRequest), schemaId);
    schema->schemaId = schemaId;
    if (abandoned())
        return nullptr;

    // BrowseClasses, then each class's properties.
    OPCDAXML::HSDAReq classRequest = HSDAClient::ClassBrowseRequest();
    std::unique_ptr<OPCDAXML::HSDAResp> classes = send.browse(classRequest);
    if (abandoned())
        return nullptr;
    // Classes are decoded only after the abandoned check, so an abandoned load does not fail on a
    // paged reply.
    schema->classes = ProcessBrowseClassesResponse(*classes, schemaId);
    for (TSDAClass& cls : schema->classes) {
        // Checked before each property request, so a load over many classes stops between requests
        // instead of finishing every class.
        if (abandoned())
            return nullptr;
        OPCDAXML::HSDAReq propertyRequest = HSDAClient::PropertyBrowseRequest(cls.resource_id);
        ProcessBrowsePropsResponse(*send.browse(propertyRequest), cls);
    }

    // The catalogues.
    OPCHDAXML::OPCHDAReq aggregates;
    aggregates.type = OPCHDAXML::HDA_GET_AGGREGATES;
    schema->aggregates = ReadAggregates(*send.sync(aggregates));
    if (abandoned())
        return nullptr;
    OPCHDAXML::OPCHDAReq attributes;
    attributes.type = OPCHDAXML::HDA_GET_ITEM_ATTRIBUTES;
    schema->attributes = ReadItemAttributes(*send.sync(attributes));
    if (abandoned())
        return nullptr;
    // The snapshot is built as mutable and handed out as a pointer to const, so nothing changes it
    // after the load.
    return schema;
}

} // namespace TSDAClient
