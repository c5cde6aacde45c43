// The classes of a real-time data server's name space and their properties,
// read from its class model ("IECTC57ClassModel") with one GetProperties and
// Browse requests, kept as an immutable snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {

using GDA::DAFIdentifiers::CResourceID;

// One class: its description record and its properties in server order.
struct HSDAClass : DAIS::Type::Description {
    std::vector<DAIS::Property::Description> propertyList;
};

struct HSDASchema {
    CResourceID classModelId;
    std::vector<HSDAClass> classes; // in server order

    const HSDAClass* FindClassByID(const DAIS::ResourceID& id) const;
    // The first property with that id, classes and properties in order.
    const DAIS::Property::Description* FindPropertyByID(const DAIS::ResourceID& id) const;
};

extern const char* const kClassModelPath; // "IECTC57ClassModel"
extern const char* const kClassModelView; // "IECTC57"

// The type code of a dataType text, 0 for any other text.
int32_t DataTypeCode(const std::string& text);
// The type code of a dataType text; throws std::runtime_error "Invalid data
// type" (logged) for any other text.
int32_t DataTypeFromText(const std::string& text);

HSDAReq SchemaIdRequest();
HSDAReq ClassBrowseRequest();
HSDAReq PropertyBrowseRequest(const DAIS::ResourceID& classId);

// One element of a class browse: a class named by the element, with its
// "resourceID" and "description" properties (others ignored), no properties.
DAIS::Type::Description ReadClassElement(const OPCDAXML::BrowseElement& element, const CResourceID& schemaId);
// One element of a class's property browse: "resourceID", "description" and
// "dataType" (its code by dataType, which may throw).
DAIS::Property::Description ReadPropertyElement(const OPCDAXML::BrowseElement& element,
                                                int32_t (*dataType)(const std::string&));

// The class-model id from a GetProperties reply; false (id unchanged) when
// the reply does not carry a good one.
bool ReadClassModelId(const HSDAResp& reply, CResourceID& id);
// The classes of a class browse, without properties; throws
// std::runtime_error when the server has more to send (a partial list is
// no schema).
std::vector<HSDAClass> ReadClasses(const HSDAResp& reply, const CResourceID& schemaId);
// The properties of one class's browse; throws std::runtime_error
// "MoreFollows Functionality not supported" or "Invalid data type" (logged).
void ReadProperties(const HSDAResp& reply, HSDAClass& cls);

using SchemaSender = std::function<std::unique_ptr<HSDAResp>(HSDAReq&)>;
// One whole load: the class-model id (kept in classModelId across loads when
// the server gives none), the classes, each class's properties. Null when
// abandoned; exceptions of the sender and the readers pass on.
std::shared_ptr<const HSDASchema> LoadSchema(const SchemaSender& send, const std::function<bool()>& abandoned,
                                             CResourceID& classModelId);

} // namespace HSDAClient
