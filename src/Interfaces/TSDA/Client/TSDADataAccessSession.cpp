// The data-access session of a TSDA client object and its type and property
// homes over the schema snapshot.
#include "Interfaces/TSDA/Client/TSDADataAccessSession.h"

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDASessionTrace.h"

namespace TSDAClient {
namespace HDA {

using TAVREL::SystemObjects::Lock;

// ---- TypeHomeImpl

std::shared_ptr<DAIS::Type::Description> TypeHomeImpl::find(const DAIS::ResourceID& typeId)
{
    SessionTrace trace("TypeHomeImpl::find");
    // Holding the shared snapshot keeps the class record valid until the description is built from
    // it.
    const std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    const TSDAClass* cls = schema->FindClassByID(typeId);
    if (cls == nullptr)
        throw DAIS::Type::Home::UnknownResourceID("Unknown Type ID");
    return std::make_shared<DAIS::Type::Description>(*cls);
}

std::shared_ptr<DAIS::Type::Iterator> TypeHomeImpl::find_by_schema(const DAIS::ResourceID& schemaId)
{
    SessionTrace trace("TypeHomeImpl::find_by_schema");
    std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    // Only the schema currently in the source is served; any other id is refused.
    if (schema->schemaId != schemaId)
        throw DAIS::Type::Home::UnknownResourceID("Unknown Schema Resource ID");
    // The iterator takes over the snapshot and keeps it alive for as long as the iterator lives.
    return std::make_shared<TypeIteratorImpl>(std::move(schema));
}

// ---- PropertyHomeImpl

namespace {

// Returns a copy of the property description, so the result does not point into the schema.
DAIS::Property::Description FindIn(const TSDASchema& schema, const DAIS::ResourceID& id)
{
    const DAIS::Property::Description* p = schema.FindPropertyByID(id);
    if (p == nullptr)
        throw DAIS::Property::Home::UnknownResourceID("Unknown Property ID");
    return *p;
}

} // namespace

std::shared_ptr<DAIS::Property::Description> PropertyHomeImpl::find(const DAIS::ResourceID& propertyId)
{
    SessionTrace trace("PropertyHomeImpl::find");
    // The snapshot returned by WaitForSchema lives until the end of the full expression, which
    // covers the copy made in FindIn.
    return std::make_shared<DAIS::Property::Description>(FindIn(*m_source->WaitForSchema(), propertyId));
}

std::shared_ptr<std::vector<DAIS::Property::Description>>
PropertyHomeImpl::find_each(const std::vector<DAIS::ResourceID>& propertyIds)
{
    SessionTrace trace("PropertyHomeImpl::find_each");
    // One snapshot for the whole answer.
    const std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    auto out = std::make_shared<std::vector<DAIS::Property::Description>>();
    // An unknown id throws out of the loop, and the partly filled vector is dropped.
    for (const DAIS::ResourceID& id : propertyIds)
        out->push_back(FindIn(*schema, id));
    return out;
}

std::shared_ptr<std::vector<DAIS::Property::Description>> PropertyHomeImpl::find_by_node(const DAIS::ResourceID& node)
{
    // This is the case for the session's property home, which is made without a node home.
    if (m_nodes == nullptr)
        throw ZEB::GeneralError("Find by Node operation not supported");
    // The snapshot is not kept; the call only waits for the schema before the node lookup.
    m_source->WaitForSchema();
    // The node home's own errors pass through; find_by_type then takes a fresh snapshot to look up
    // the node's type.
    const std::shared_ptr<DAIS::Node::Description> found = m_nodes->find(node);
    return find_by_type(found->typeResourceID);
}

std::shared_ptr<std::vector<DAIS::Property::Description>> PropertyHomeImpl::find_by_type(const DAIS::ResourceID& typeId)
{
    SessionTrace trace("PropertyHomeImpl::find_by_type");
    const std::shared_ptr<const TSDASchema> schema = m_source->WaitForSchema();
    const TSDAClass* cls = schema->FindClassByID(typeId);
    if (cls == nullptr)
        throw DAIS::Property::Home::UnknownResourceID("Unknown Type ID");
    // Copies the class's property vector, so the caller's vector outlives the snapshot.
    return std::make_shared<std::vector<DAIS::Property::Description>>(cls->properties);
}

// ---- HSDASessionImpl

HSDASessionImpl::HSDASessionImpl(const std::string& name, TSDAServerImpl& server) : m_server(server)
{
    SessionTrace trace("TSDASessionImpl::TSDASessionImpl");
    // m_status is guarded by the mutex, so it is written under the lock even in the constructor.
    Lock lock(m_mutex);
    m_status = DAIS::NewSessionStatus(name);
}

HSDASessionImpl::~HSDASessionImpl()
{
    // destroy runs first, so the callback is told on destruction if it was not told already; only
    // then are the homes and the callback pointer cleared.
    destroy();
    Lock lock(m_mutex);
    m_typeHomePtr.store(nullptr);
    m_propertyHomePtr.store(nullptr);
    m_typeHome.reset();
    m_propertyHome.reset();
    m_shutdownCallback.store(nullptr);
}

DAIS::SessionStatus HSDASessionImpl::status()
{
    Lock lock(m_mutex);
    // current_time is refreshed on each call; the caller receives a copy.
    m_status.current_time = DAIS::NowInWholeSeconds();
    return m_status;
}

void HSDASessionImpl::destroy()
{
    {
        Lock lock(m_mutex);
        // Setting the flag under the lock lets exactly one caller go on to tell the callback.
        if (m_destroyed)
            return;
        m_destroyed = true;
    }
    // Told without the session mutex: the callback may call the session.
    if (DAIS::ShutdownCallback* callback = m_shutdownCallback.load())
        callback->shutdown("Session destroyed via destroy() method");
}

DAIS::DataAccess::Group::Home* HSDASessionImpl::group_home()
{
    // Each refused home throws before returning anything, so no caller ever receives a home
    // pointer from these four.
    throw ZEB::GeneralError("Group operations not supported");
}

void* HSDASessionImpl::simple_io_home()
{
    throw ZEB::GeneralError("Simple IO operations not supported");
}

DAIS::DataAccess::Node::Home* HSDASessionImpl::node_home()
{
    throw ZEB::GeneralError("Node Browse not supported");
}

DAIS::DataAccess::Item::Home* HSDASessionImpl::item_home()
{
    throw ZEB::GeneralError("Item Browse not supported");
}

// Lazy homes: made once under the mutex; the published pointer lets later
// calls return a completely built home without it.
DAIS::Type::Home* HSDASessionImpl::type_home()
{
    if (TypeHomeImpl* home = m_typeHomePtr.load(std::memory_order_acquire))
        return home;
    Lock lock(m_mutex);
    if (!m_typeHome) {
        // The home keeps a raw pointer to the server's schema source; the session's server hold
        // outlives it, because the destructor resets the homes.
        m_typeHome = std::make_unique<TypeHomeImpl>(&m_server.Get());
        m_typeHomePtr.store(m_typeHome.get(), std::memory_order_release);
    }
    return m_typeHome.get();
}

DAIS::Property::Home* HSDASessionImpl::property_home()
{
    if (PropertyHomeImpl* home = m_propertyHomePtr.load(std::memory_order_acquire))
        return home;
    Lock lock(m_mutex);
    if (!m_propertyHome) {
        // Made without a node home, so find_by_node on this home throws "Find by Node operation
        // not supported".
        m_propertyHome = std::make_unique<PropertyHomeImpl>(&m_server.Get());
        m_propertyHomePtr.store(m_propertyHome.get(), std::memory_order_release);
    }
    return m_propertyHome.get();
}

} // namespace HDA
} // namespace TSDAClient
