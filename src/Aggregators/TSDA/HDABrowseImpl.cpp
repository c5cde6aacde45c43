/*
 * Serves the historical browser's six homes. Each getter asks its LazyHome to make the home at
 * most once, under the browser's mutex. Node and item homes are the historical adapters, property
 * and type homes are the mapped data-access homes, and both catalogue homes come from the subclass
 * hooks.
 */
#include "Aggregators/TSDA/HDABrowseImpl.h"

#include "Aggregators/Mapped/MappedBrowse.h"
#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/TSDA/HDABrowseHomes.h"
#include "Aggregators/TSDA/MappedHDAISServerImpl.h"
#include "Aggregators/TSDA/MappedHDAISSessionImpl.h"

namespace DAIS {
namespace HDA {
namespace Browse {

// Only the session's server is kept; the session itself is not stored.
BrowseImpl::BrowseImpl(const DateTime& info, MappedHDAISSessionImpl& session)
    : m_info(info), m_server(session.GetServer())
{
}

BrowseImpl::~BrowseImpl()
{
    // The published pointers are cleared before each home is destroyed, one home after another.
    m_node.Reset();
    m_item.Reset();
    m_property.Reset();
    m_type.Reset();
    m_aggregate.Reset();
    m_attribute.Reset();
}

Node::Home* BrowseImpl::node_home()
{
    return m_node.Get(m_mutex, [&] { return std::make_unique<NodeHomeImpl>(m_server); });
}

Item::Home* BrowseImpl::item_home()
{
    return m_item.Get(m_mutex, [&] { return std::make_unique<ItemHomeImpl>(m_server); });
}

DAIS::Property::Home* BrowseImpl::property_home()
{
    return m_property.Get(m_mutex, [&] { return std::make_unique<DAIS::Property::HomeImpl>(m_server); });
}

DAIS::Type::Home* BrowseImpl::type_home()
{
    return m_type.Get(m_mutex, [&] { return std::make_unique<DAIS::Type::HomeImpl>(m_server); });
}

Aggregate::Home* BrowseImpl::aggregate_home()
{
    // The subclass hook runs under the browser's mutex and only on the first call.
    return m_aggregate.Get(m_mutex, [&] { return do_aggregate_home(); });
}

ItemAttribute::Home* BrowseImpl::item_attribute_home()
{
    return m_attribute.Get(m_mutex, [&] { return do_item_attribute_home(); });
}

} // namespace Browse
} // namespace HDA
} // namespace DAIS
