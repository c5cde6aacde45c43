// The historical browser: its homes, made on first use.
#include "Interfaces/TSDA/Client/TSDABrowser.h"

#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

namespace {
const char* const thisFileName = "Interfaces/TSDA/Client/TSDABrowser";
} // namespace

// Stores the session's time and shares ownership of the server link, so the client object lives as
// long as this browser; no home is made here.
HomeImpl::HomeImpl(const DateTime& time, ServerPtr server) : m_time(time), m_server(std::move(server))
{
    MethodTrace trace("HomeImpl::HomeImpl", thisFileName);
}

HomeImpl::~HomeImpl()
{
    MethodTrace trace("HomeImpl::~HomeImpl", thisFileName);
    // Each reset deletes the home it owns, but the published atomic pointers are not cleared, so
    // no accessor may be called once destruction has begun.
    TAVREL::SystemObjects::Lock lock(m_mutex);
    m_nodeOwner.reset();
    m_itemOwner.reset();
    m_propertyOwner.reset();
    m_typeOwner.reset();
    m_aggregateOwner.reset();
    m_attributeOwner.reset();
}

DAIS::HDA::Node::Home* HomeImpl::node_home()
{
    // Fast path: the acquire load pairs with the release store below, so a non-null pointer always
    // points to a home that is fully built.
    if (Node::HomeImpl* home = m_node.load(std::memory_order_acquire))
        return home;
    TAVREL::SystemObjects::Lock lock(m_mutex);
    // Checked again under the lock, because another thread may have made the home between the load
    // above and taking the lock.
    if (!m_nodeOwner) {
        // The node home gets its own share of the server pointer.
        m_nodeOwner = std::make_unique<Node::HomeImpl>(m_server);
        m_node.store(m_nodeOwner.get(), std::memory_order_release);
    }
    return m_nodeOwner.get();
}

DAIS::HDA::Item::Home* HomeImpl::item_home()
{
    if (Item::HomeImpl* home = m_item.load(std::memory_order_acquire))
        return home;
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_itemOwner) {
        // The item home also gets this browser, besides the server pointer.
        m_itemOwner = std::make_unique<Item::HomeImpl>(m_server, *this);
        m_item.store(m_itemOwner.get(), std::memory_order_release);
    }
    return m_itemOwner.get();
}

DAIS::Property::Home* HomeImpl::property_home()
{
    if (PropertyHomeImpl* home = m_property.load(std::memory_order_acquire))
        return home;
    // The schema source and the node home are fetched before this call takes the lock, so the lock
    // is not taken twice on this thread when node_home runs.
    TSDASchemaSource* source = &m_server->SchemaSource();
    DAIS::HDA::Node::Home* nodes = node_home(); // takes the lock itself
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_propertyOwner) {
        // Given the node home, this property home can serve find_by_node.
        m_propertyOwner = std::make_unique<PropertyHomeImpl>(source, nodes);
        m_property.store(m_propertyOwner.get(), std::memory_order_release);
    }
    return m_propertyOwner.get();
}

DAIS::Type::Home* HomeImpl::type_home()
{
    if (TypeHomeImpl* home = m_type.load(std::memory_order_acquire))
        return home;
    // Read outside the lock; the pointer is used only when this call is the one that makes the
    // home.
    TSDASchemaSource* source = &m_server->SchemaSource();
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_typeOwner) {
        m_typeOwner = std::make_unique<TypeHomeImpl>(source);
        m_type.store(m_typeOwner.get(), std::memory_order_release);
    }
    return m_typeOwner.get();
}

DAIS::HDA::Aggregate::Home* HomeImpl::aggregate_home()
{
    if (Aggregate::HomeImpl* home = m_aggregate.load(std::memory_order_acquire))
        return home;
    TSDASchemaSource* source = &m_server->SchemaSource();
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_aggregateOwner) {
        m_aggregateOwner = std::make_unique<Aggregate::HomeImpl>(source);
        m_aggregate.store(m_aggregateOwner.get(), std::memory_order_release);
    }
    return m_aggregateOwner.get();
}

DAIS::HDA::ItemAttribute::Home* HomeImpl::item_attribute_home()
{
    if (ItemAttribute::HomeImpl* home = m_attribute.load(std::memory_order_acquire))
        return home;
    TSDASchemaSource* source = &m_server->SchemaSource();
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_attributeOwner) {
        m_attributeOwner = std::make_unique<ItemAttribute::HomeImpl>(source);
        m_attribute.store(m_attributeOwner.get(), std::memory_order_release);
    }
    return m_attributeOwner.get();
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
