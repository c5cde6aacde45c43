// The model data (GDA) services as abstract classes, one nested namespace per
// service module, the records that cross them and their error classes. One
// client object implements all of them; callers hold it as
// GDA::ExtendedGDAObject and reach each service through its base.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/GDA/Client/SimpleValue.h"

namespace GDA {

// ---------------------------------------------------------------- identifiers
namespace DAFIdentifiers {

using ResourceIDSequence = std::vector<ResourceID>; // also property and source lists
using URISequence = std::vector<std::string>;

// Raised by get_resource_ids and get_uris with the server's error text.
class LookupError : public std::runtime_error {
public:
    explicit LookupError(const std::string& text) : std::runtime_error(text) {}
    LookupError(const LookupError& other) = default;
};

class ResourceIDService {
public:
    virtual ~ResourceIDService() = default;
    // One id per URI, in the same order.
    virtual std::shared_ptr<ResourceIDSequence> get_resource_ids(const URISequence& uris) = 0;
    virtual std::shared_ptr<URISequence> get_uris(const ResourceIDSequence& ids) = 0;
};

} // namespace DAFIdentifiers

// ---------------------------------------------------------------- descriptions
namespace DAFDescriptions {

using SimpleValue = ::SimpleValue;

struct PropertyValue {
    DAFIdentifiers::ResourceID property;
    SimpleValue value;
};
using PropertyValueSequence = std::vector<PropertyValue>;

struct ResourceDescription {
    DAFIdentifiers::ResourceID id;
    PropertyValueSequence values;
};
using ResourceDescriptionSequence = std::vector<ResourceDescription>;

// The results of the extent, related, descendent and filtered queries, paged
// from the server. Owned by the shared pointer the query returned.
class ResourceDescriptionIterator {
public:
    // Results still left on the server.
    virtual int32_t max_left() = 0;
    // Up to howMany descriptions into out; true while more remain.
    virtual bool next_n(int32_t howMany, std::shared_ptr<ResourceDescriptionSequence>& out) = 0;
    // Ends the server-side transaction.
    virtual void destroy() = 0;
    virtual ~ResourceDescriptionIterator() = default;
};

} // namespace DAFDescriptions

// ---------------------------------------------------------------- queries
namespace DAFQuery {

struct Association {
    DAFIdentifiers::ResourceID property; // the association property
    DAFIdentifiers::ResourceID type;     // the class at the far end
    bool inverse = false;                // follow the association backwards
};
using AssociationSequence = std::vector<Association>; // a path

class QueryError : public std::runtime_error {
public:
    explicit QueryError(const std::string& text = "Query Error") : std::runtime_error(text) {}
    QueryError(const QueryError& other) = default;
};

class UnknownResource : public std::runtime_error {
public:
    explicit UnknownResource(const std::string& text = "Unknown Resource") : std::runtime_error(text) {}
    UnknownResource(const UnknownResource& other) = default;
};

class UnknownAssociation : public std::runtime_error {
public:
    explicit UnknownAssociation(const std::string& text = "Unknown Association") : std::runtime_error(text) {}
    UnknownAssociation(const UnknownAssociation& other) = default;
};

class ResourceQueryService {
public:
    virtual ~ResourceQueryService() = default;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescription>
    get_values(const DAFIdentifiers::ResourceID& resource, const DAFIdentifiers::ResourceIDSequence& properties) = 0;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_extent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                      const DAFIdentifiers::ResourceID& classId) = 0;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_related_values(const DAFIdentifiers::ResourceIDSequence& properties, const Association& association,
                       const DAFIdentifiers::ResourceID& source) = 0;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_descendent_values(const DAFIdentifiers::ResourceIDSequence& properties, const AssociationSequence& path,
                          const DAFIdentifiers::ResourceIDSequence& sources) = 0;
};

// The server's class model, built by the extension service.
class Schema;

class ResourceQueryServiceEx {
public:
    virtual ~ResourceQueryServiceEx() = default;
    virtual std::shared_ptr<Schema> get_schema() = 0;
    // Always an empty pointer.
    virtual std::shared_ptr<Schema> get_schema_ex() = 0;
};

} // namespace DAFQuery

// ---------------------------------------------------------------- filtered queries
namespace GDAFilteredQuery {

struct FilterNode;
using FilterNodes = std::vector<FilterNode>;

// Operator codes: 1 And, 2 Or, 3 Equals, 4 LessEquals, 5 GreaterEquals,
// 6 Less, 7 Greater, 8 NotEquals, 9 Like, 10 Not, 11 IsNull.
struct OpFilterNode {
    int32_t op = 0;
    FilterNodes nodes; // the operands
};

struct PropertyFilterNode {
    DAFIdentifiers::ResourceID class_id;
    DAFIdentifiers::ResourceID property_id;
};

struct ValueFilterNode {
    DAFDescriptions::SimpleValue value;
};

// Node kinds of FilterNode::type.
constexpr int16_t FilterNodeOperator = 1;
constexpr int16_t FilterNodeProperty = 2;
constexpr int16_t FilterNodeValue = 3;

// All three members are present; only the one type names is meaningful
// (other types are refused when a request is built).
struct FilterNode {
    int16_t type = 0;
    OpFilterNode op_node;
    PropertyFilterNode property_node;
    ValueFilterNode value_node;
};

class FilteredResourceQueryService {
public:
    virtual ~FilteredResourceQueryService() = default;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_extent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                               const DAFIdentifiers::ResourceID& classId, const FilterNode& filter) = 0;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_related_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                const DAFQuery::Association& association, const DAFIdentifiers::ResourceID& source,
                                const FilterNode& filter) = 0;
    virtual std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_descendent_values(const DAFIdentifiers::ResourceIDSequence& properties,
                                   const DAFQuery::AssociationSequence& path,
                                   const DAFIdentifiers::ResourceIDSequence& sources, const FilterNode& filter) = 0;
};

} // namespace GDAFilteredQuery

// ---------------------------------------------------------------- updates
namespace DAFUpdate {

struct DifferenceModel {
    DAFDescriptions::ResourceDescriptionSequence headers;
    DAFDescriptions::ResourceDescriptionSequence preconditions;
    DAFDescriptions::ResourceDescriptionSequence forwardDifferences;
    DAFDescriptions::ResourceDescriptionSequence reverseDifferences;
};

class PreconditionFailed : public std::runtime_error {
public:
    explicit PreconditionFailed(const std::string& text = "Precondition Failed") : std::runtime_error(text) {}
    PreconditionFailed(const PreconditionFailed& other) = default;
};

class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const std::string& text = "Update Error") : std::runtime_error(text) {}
    UpdateError(const UpdateError& other) = default;
};

class ResourceUpdateService {
public:
    virtual ~ResourceUpdateService() = default;
    virtual std::shared_ptr<DAFIdentifiers::ResourceIDSequence>
    create_resource_ids(const DAFIdentifiers::ResourceID& prototype, int32_t howMany) = 0;
    virtual void apply_updates(const DifferenceModel& model) = 0;
};

} // namespace DAFUpdate

// ---------------------------------------------------------------- events
namespace GDAEvents {

// 1 CREATED, 2 CHANGED, 3 CLOSED, 4 CANCELED, 5 DELETED.
using Verb = int16_t;
using VerbSequence = std::vector<Verb>;

struct ResourceChangeEvent {
    DAFIdentifiers::ResourceIDSequence affected;
    VerbSequence verbs; // one per affected id, same order
    uint32_t current_version = 0;
    uint32_t original_version = 0;
};

// Owned by whoever registered it; the service only keeps the pointer.
class Callback {
public:
    virtual ~Callback() = default;
    virtual void on_event(const ResourceChangeEvent& event) = 0;
};

class EventService {
public:
    virtual ~EventService() = default;
    // Null stops the events.
    virtual void set_callback(Callback* callback) = 0;
    virtual Callback* get_callback() = 0;
    virtual uint32_t current_version() = 0;
    virtual uint32_t replay_changes(uint32_t version, bool versionMustExist) = 0;
};

} // namespace GDAEvents

// ---------------------------------------------------------------- server status
namespace GDAServer {

// Capability bits.
constexpr uint32_t CapabilityQuery = 1;
constexpr uint32_t CapabilityFilteredQuery = 2;
constexpr uint32_t CapabilityExtendedQuery = 4;
constexpr uint32_t CapabilityUpdate = 8;
constexpr uint32_t CapabilityEvents = 16;
constexpr uint32_t CapabilityExtendedID = 32;

struct ServerStatus {
    DateTime start_time;
    int16_t server_state = 0; // 1 running, 2 failed, 3 indeterminate
    int32_t major_version = 0;
    int32_t minor_version = 0;
    int32_t build_number = 0;
    std::string vendor_info;
    uint32_t capabilities = 0;
};

class ServerService {
public:
    virtual ~ServerService() = default;
    virtual ServerStatus get_status() = 0;
};

} // namespace GDAServer

// ---------------------------------------------------------------- join queries
namespace GDAExtendedQuery {

using ResourceDescriptionSequences = std::vector<std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence>>;

struct AssociationJoin {
    DAFIdentifiers::ResourceID leftClass;
    DAFQuery::Association assoc;
};

struct PropertyJoin {
    DAFIdentifiers::ResourceID leftClass;
    DAFIdentifiers::ResourceID leftProp;
    DAFIdentifiers::ResourceID rightClass;
    DAFIdentifiers::ResourceID rightProp;
};

constexpr int32_t AssociationJoinType = 0;
constexpr int32_t PropertyJoinType = 1;

// joinType 1 reads the property join; any other value the association join.
// The two alternatives are kept side by side rather than overlaid, so that
// reading the one joinType names never reads the other's bytes.
struct Join {
    int32_t joinType = AssociationJoinType;
    AssociationJoin association;
    PropertyJoin property;
    DAFIdentifiers::ResourceIDSequence leftProperties;
    DAFIdentifiers::ResourceIDSequence rightProperties;
    bool returnAllLeft = false;

    bool IsPropertyJoin() const { return joinType == PropertyJoinType; }
};
using JoinSequence = std::vector<Join>;

// The results of a join query, one sequence per joined class.
class ResourceDescriptionSequenceIterator {
public:
    virtual int32_t max_left() = 0;
    virtual bool next_n(int32_t howMany, std::shared_ptr<ResourceDescriptionSequences>& out) = 0;
    virtual void destroy() = 0;
    virtual ~ResourceDescriptionSequenceIterator() = default;
};

class ExtendedResourceQueryService {
public:
    virtual ~ExtendedResourceQueryService() = default;
    virtual std::shared_ptr<ResourceDescriptionSequenceIterator>
    get_join_values(const JoinSequence& joins, const GDAFilteredQuery::FilterNode& filter) = 0;
};

} // namespace GDAExtendedQuery

// ---------------------------------------------------------------- the composite handles

class GDAObjectBaseV1 : public DAFIdentifiers::ResourceIDService,
                        public DAFQuery::ResourceQueryService,
                        public GDAFilteredQuery::FilteredResourceQueryService,
                        public DAFUpdate::ResourceUpdateService,
                        public GDAEvents::EventService {};

class GDAObjectBase : public GDAObjectBaseV1,
                      public GDAServer::ServerService,
                      public GDAExtendedQuery::ExtendedResourceQueryService {};

class GDAObject : public ZEB::ClientObjectBase, public GDAObjectBase {};

// The handle the entry functions return and the Java bridge keeps.
class ExtendedGDAObject : public GDAObject, public DAFQuery::ResourceQueryServiceEx {};

} // namespace GDA
