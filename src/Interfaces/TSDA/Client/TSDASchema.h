// A historical data server's schema: the classes of its class model
// ("IECTC57ClassModel") with their properties, read with GetProperties and
// Browse of the real-time message set, and its catalogues of aggregates and
// item attributes, read with GetAggregates and GetItemAttributes. Kept as an
// immutable snapshot; a load that lacks any of the four parts is no schema.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/TSDA/Client/DAISHDARecords.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"

namespace TSDAClient {

using GDA::DAFIdentifiers::CResourceID;

// One class: its description record and its properties in reply order.
struct TSDAClass : DAIS::Type::Description {
    std::vector<DAIS::Property::Description> properties;

    const DAIS::Property::Description* FindPropertyByID(const DAIS::ResourceID& id) const;
    const DAIS::Property::Description* FindPropertyByName(const std::string& name) const;
};

// Every lookup answers the first match in reply order, or null.
struct TSDASchema {
    CResourceID schemaId;
    std::vector<TSDAClass> classes;
    std::vector<DAIS::HDA::Aggregate::Description> aggregates;
    std::vector<DAIS::HDA::ItemAttribute::Description> attributes;

    const TSDAClass* FindClassByID(const DAIS::ResourceID& id) const;
    const TSDAClass* FindClassByName(const std::string& name) const;
    // Classes in order, and within each its properties.
    const DAIS::Property::Description* FindPropertyByID(const DAIS::ResourceID& id) const;
    const DAIS::Property::Description* FindPropertyByName(const std::string& name) const;
    const DAIS::HDA::Aggregate::Description* FindAggregate(uint32_t id) const;
    const DAIS::HDA::ItemAttribute::Description* FindAttribute(uint32_t id) const;
};

// Where the homes get the schema: the snapshot once loaded; throws
// ZEBCommManagement::NetworkError "TSDA Server is unreachable." otherwise.
class TSDASchemaSource {
public:
    virtual ~TSDASchemaSource() = default;
    virtual std::shared_ptr<const TSDASchema> WaitForSchema() = 0;
};

// "MoreFollows functionality not supported": a paged class or property browse.
extern const char* const kMoreFollowsText;

// The classes of a class browse, without properties; throws
// std::runtime_error (logged) when the server has more to send.
std::vector<TSDAClass> ProcessBrowseClassesResponse(const OPCDAXML::HSDAResp& reply, const CResourceID& schemaId);
// The properties of one class's browse (an unknown dataType gives 0); the
// same failure.
void ProcessBrowsePropsResponse(const OPCDAXML::HSDAResp& reply, TSDAClass& cls);
// The catalogues; std::runtime_error when the reply is of another type.
std::vector<DAIS::HDA::Aggregate::Description> ReadAggregates(const OPCHDAXML::OPCHDAResp& reply);
std::vector<DAIS::HDA::ItemAttribute::Description> ReadItemAttributes(const OPCHDAXML::OPCHDAResp& reply);

// How the load reaches the server: browse requests (category hsda) and
// historical requests (category tsda). Each answers the reply or throws.
struct TSDASchemaSender {
    std::function<std::unique_ptr<OPCDAXML::HSDAResp>(OPCDAXML::HSDAReq&)> browse;
    std::function<std::unique_ptr<OPCHDAXML::OPCHDAResp>(OPCHDAXML::OPCHDAReq&)> sync;
};

// One whole load: the schema id (kept in schemaId across loads when the
// server gives none), the classes, each class's properties, the aggregates
// and the item attributes. Null when abandoned; the exceptions of the sender
// and the readers pass on.
std::shared_ptr<const TSDASchema> GetSchema(const TSDASchemaSender& send, const std::function<bool()>& abandoned,
                                            CResourceID& schemaId);

} // namespace TSDAClient
