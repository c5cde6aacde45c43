// The type and property homes and the type iterator over a schema snapshot.
#include "Interfaces/HSDA/Client/HSDAHomes.h"

namespace HSDAClient {

namespace {

// The snapshot of a source; a home made over no client fails every call.
std::shared_ptr<const HSDASchema> SchemaOf(HSDASchemaSource* source)
{
    // A null source fails here, before any wait; WaitForSchema's own exceptions pass to the caller
    // unchanged.
    if (source == nullptr)
        throw DAIS::Server::GeneralError("No HSDA client");
    return source->WaitForSchema();
}

} // namespace

namespace Type {

std::shared_ptr<DAIS::Type::Description> HomeImpl::find(const DAIS::ResourceID& id)
{
    // The snapshot is held in a local so that the class pointer stays valid until it is copied
    // below.
    const std::shared_ptr<const HSDASchema> schema = SchemaOf(m_source);
    const HSDAClass* cls = schema->FindClassByID(id);
    if (cls == nullptr)
        throw DAIS::Type::Home::UnknownResourceID("Unknown Type ID");
    return std::make_shared<DAIS::Type::Description>(*cls);
}

std::shared_ptr<DAIS::Type::Iterator> HomeImpl::find_by_schema(const DAIS::ResourceID& schemaId)
{
    std::shared_ptr<const HSDASchema> schema = SchemaOf(m_source);
    // Only the snapshot's one class model is known; any other schema ID throws.
    if (schema->classModelId != schemaId)
        throw DAIS::Type::Home::UnknownResourceID("Unknown Schema Resource ID");
    return std::make_shared<IteratorImpl>(std::move(schema));
}

} // namespace Type

namespace Property {

namespace {

DAIS::Property::Description FindIn(const HSDASchema& schema, const DAIS::ResourceID& id)
{
    // Returns a copy, so the result does not depend on the snapshot living on.
    const DAIS::Property::Description* p = schema.FindPropertyByID(id);
    if (p == nullptr)
        throw DAIS::Property::Home::UnknownResourceID("Unknown Property ID");
    return *p;
}

} // namespace

std::shared_ptr<DAIS::Property::Description> HomeImpl::find(const DAIS::ResourceID& id)
{
    // The temporary snapshot lives to the end of this statement, past the copy FindIn makes.
    return std::make_shared<DAIS::Property::Description>(FindIn(*SchemaOf(m_source), id));
}

std::shared_ptr<std::vector<DAIS::Property::Description>> HomeImpl::find_each(const std::vector<DAIS::ResourceID>& ids)
{
    // One snapshot for the whole answer.
    const std::shared_ptr<const HSDASchema> schema = SchemaOf(m_source);
    auto out = std::make_shared<std::vector<DAIS::Property::Description>>();
    // The first unknown ID throws, and the partly filled vector is dropped.
    for (const DAIS::ResourceID& id : ids)
        out->push_back(FindIn(*schema, id));
    return out;
}

std::shared_ptr<std::vector<DAIS::Property::Description>> HomeImpl::find_by_node(const DAIS::ResourceID& node)
{
    // Called only for its checks: without a client this throws "No HSDA client", and a schema that
    // cannot load fails before the node home is asked.
    SchemaOf(m_source);
    DAIS::DataAccess::Node::Home* nodes = m_session != nullptr ? m_session->node_home() : nullptr;
    if (nodes == nullptr)
        throw DAIS::Server::GeneralError("Node home not available");
    // The node's type then goes through find_by_type, which takes its own snapshot and throws
    // UnknownResourceID "Unknown Type ID" for an unknown type.
    return find_by_type(nodes->find(node)->typeResourceID);
}

std::shared_ptr<std::vector<DAIS::Property::Description>> HomeImpl::find_by_type(const DAIS::ResourceID& type)
{
    const std::shared_ptr<const HSDASchema> schema = SchemaOf(m_source);
    const HSDAClass* cls = schema->FindClassByID(type);
    if (cls == nullptr)
        throw DAIS::Property::Home::UnknownResourceID("Unknown Type ID");
    return std::make_shared<std::vector<DAIS::Property::Description>>(cls->propertyList);
}

} // namespace Property

} // namespace HSDAClient
