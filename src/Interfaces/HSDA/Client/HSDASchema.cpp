// Reading a real-time data server's class model into a schema snapshot.
#include "Interfaces/HSDA/Client/HSDASchema.h"

#include <stdexcept>
#include <utility>

#include "Interfaces/Common/ZEBLog.h"

namespace HSDAClient {

// Item path of every Browse and the item of the class-model id request; kClassModelView is the
// single view that HSDAServerImpl::GetViews reports.
const char* const kClassModelPath = "IECTC57ClassModel";
const char* const kClassModelView = "IECTC57";

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDASchema";
const char* const kMoreFollows = "MoreFollows Functionality not supported";
const char* const kInvalidType = "Invalid data type";

// Every schema error is logged and then thrown with the same text. Because it is noreturn,
// DataTypeFromText needs no return value after the call.
[[noreturn]] void Fail(const char* text)
{
    ZEB_COMM_ERR_LOG("%s", text);
    throw std::runtime_error(text);
}

// Requests branch elements only, each carrying only the named properties with their values.
// ClassBrowseRequest passes an empty item name and PropertyBrowseRequest passes a class id's text.
// ReadClasses and ReadProperties throw if the reply still reports more elements.
HSDAReq BrowseRequest(const std::string& itemName, std::vector<std::string> names)
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_BROWSE;
    OPCDAXML::BrowseReq& b = request.Browse;
    b.ItemPath = kClassModelPath;
    b.ItemName = itemName;
    b.MaxElementsReturned = 0;
    b.BrowseFilter = OPCDAXML::BROWSE_FILTER_BRANCH;
    b.PropertyNames = std::move(names);
    b.ReturnAllProperties = false;
    b.ReturnPropertyValues = true;
    b.ReturnErrorText = false;
    return request;
}

} // namespace

// Linear search in server order that returns the first class whose id matches. The pointer points
// into classes, so it stays valid only while this schema lives.
const HSDAClass* HSDASchema::FindClassByID(const DAIS::ResourceID& id) const
{
    for (const HSDAClass& cls : classes)
        if (GDA::DAFIdentifiers::Equals(cls.resource_id, id))
            return &cls;
    return nullptr;
}

// Searches classes in order and each class's properties in order. When two properties share an id,
// the one in the earlier class wins.
const DAIS::Property::Description* HSDASchema::FindPropertyByID(const DAIS::ResourceID& id) const
{
    for (const HSDAClass& cls : classes)
        for (const DAIS::Property::Description& p : cls.propertyList)
            if (GDA::DAFIdentifiers::Equals(p.resource_id, id))
                return &p;
    return nullptr;
}

// Matching is exact and case-sensitive. For example, "double" and "float" both give 7 and "short"
// gives 5, while "Double" or "long" give 0.
int32_t DataTypeCode(const std::string& text)
{
    static const std::pair<const char*, int32_t> table[] = {
        {"string", 3},       {"boolean", 4},       {"float", 7},         {"double", 7},
        {"int", 5},          {"short", 5},         {"byte", 5},          {"unsignedInt", 6},
        {"unsignedShort", 6}, {"unsignedByte", 6}, {"dateTime", 9},
    };
    for (const auto& entry : table)
        if (text == entry.first)
            return entry.second;
    return 0;
}

// Code 0 is reserved for unknown text, so this wrapper turns it into the logged "Invalid data
// type" throw.
int32_t DataTypeFromText(const std::string& text)
{
    const int32_t code = DataTypeCode(text);
    if (code == 0)
        Fail(kInvalidType);
    return code;
}

// A single GetProperties on the class model item asks only for resourceID with its value.
// ReadClassModelId reads the first property of the first list in the reply.
HSDAReq SchemaIdRequest()
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_GET_PROPERTIES;
    OPCDAXML::GetPropertiesReq& g = request.GetProperties;
    g.ItemIDs.push_back({kClassModelPath, std::string()});
    g.PropertyNames = {"resourceID"};
    g.ReturnAllProperties = false;
    g.ReturnPropertyValues = true;
    g.ReturnErrorText = false;
    return request;
}

HSDAReq ClassBrowseRequest()
{
    return BrowseRequest(std::string(), {"resourceID", "description"});
}

HSDAReq PropertyBrowseRequest(const DAIS::ResourceID& classId)
{
    // The class's id is passed through CResourceID and its text becomes the Browse item name.
    return BrowseRequest(CResourceID(classId).ToString(), {"resourceID", "description", "dataType"});
}

// Properties are matched by exact name. A missing resourceID or description keeps the record's
// default, and a repeated one keeps the last value read.
DAIS::Type::Description ReadClassElement(const OPCDAXML::BrowseElement& element, const CResourceID& schemaId)
{
    DAIS::Type::Description cls;
    cls.name = element.Name;
    cls.schema_id = schemaId;
    for (const OPCDAXML::ItemProperty& p : element.Properties) {
        if (p.Name == "resourceID")
            cls.resource_id = CResourceID(p.Value.v.string_value);
        else if (p.Name == "description")
            cls.description = p.Value.v.string_value;
    }
    return cls;
}

// The data-type converter is passed in as a parameter, and ReadProperties uses DataTypeFromText. A
// throw from it discards this record and passes on to the caller.
DAIS::Property::Description ReadPropertyElement(const OPCDAXML::BrowseElement& element,
                                                int32_t (*dataType)(const std::string&))
{
    DAIS::Property::Description property;
    property.name = element.Name;
    for (const OPCDAXML::ItemProperty& p : element.Properties) {
        if (p.Name == "resourceID")
            property.resource_id = CResourceID(p.Value.v.string_value);
        else if (p.Name == "description")
            property.description = p.Value.v.string_value;
        else if (p.Name == "dataType")
            property.data_type = dataType(p.Value.v.string_value);
    }
    return property;
}

// Checks run in this order: reply type, a first list, that list's ResultID 0, a first property,
// and that property's ResultID 0. Any failed check returns false before id is written.
bool ReadClassModelId(const HSDAResp& reply, CResourceID& id)
{
    const auto& lists = reply.GetProperties.PropertyLists;
    if (reply.type != OPCDAXML::HSDA_GET_PROPERTIES || lists.empty() || lists[0].ResultID != 0 ||
        lists[0].Properties.empty() || lists[0].Properties[0].ResultID != 0)
        return false;
    id = CResourceID(lists[0].Properties[0].Value.v.string_value);
    return true;
}

std::vector<HSDAClass> ReadClasses(const HSDAResp& reply, const CResourceID& schemaId)
{
    // A partial class list would be served as the whole schema.
    if (reply.Browse.MoreElements)
        Fail(kMoreFollows);
    // Each element becomes one class stamped with schemaId. Its propertyList stays empty until
    // ReadProperties fills it.
    std::vector<HSDAClass> classes;
    for (const OPCDAXML::BrowseElement& element : reply.Browse.Elements) {
        HSDAClass cls;
        // Assigns only the description base of the class, so propertyList is left untouched.
        static_cast<DAIS::Type::Description&>(cls) = ReadClassElement(element, schemaId);
        classes.push_back(std::move(cls));
    }
    return classes;
}

void ReadProperties(const HSDAResp& reply, HSDAClass& cls)
{
    // This check runs before any append, so a reply with more to follow adds nothing to cls.
    if (reply.Browse.MoreElements)
        Fail(kMoreFollows);
    for (const OPCDAXML::BrowseElement& element : reply.Browse.Elements)
        cls.propertyList.push_back(ReadPropertyElement(element, DataTypeFromText));
}

std::shared_ptr<const HSDASchema> LoadSchema(const SchemaSender& send, const std::function<bool()>& abandoned,
                                             CResourceID& classModelId)
{
    // Uses one id request, one class browse, then one property browse per class, all through send.
    // abandoned is checked after each of the first two replies and before each class's request. A
    // null return drops the partly built schema.
    auto schema = std::make_shared<HSDASchema>();
    HSDAReq idRequest = SchemaIdRequest();
    // The boolean result is ignored. On false, classModelId keeps the value the caller passed in,
    // which is the previous load's id, and the schema records that value.
    ReadClassModelId(*send(idRequest), classModelId);
    schema->classModelId = classModelId;
    if (abandoned())
        return nullptr;
    HSDAReq classRequest = ClassBrowseRequest();
    std::unique_ptr<HSDAResp> classes = send(classRequest);
    if (abandoned())
        return nullptr;
    schema->classes = ReadClasses(*classes, classModelId);
    for (HSDAClass& cls : schema->classes) {
        if (abandoned())
            return nullptr;
        HSDAReq propertyRequest = PropertyBrowseRequest(cls.resource_id);
        ReadProperties(*send(propertyRequest), cls);
    }
    return schema;
}

} // namespace HSDAClient
