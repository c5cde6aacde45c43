// The historical browser: its homes, made on first use.
#include "Interfaces/TSDA/Client/TSDABrowser.h"

#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

namespace {
const char* const thisFileName = "Interfaces/TSDA/Client/TSDABrowser";
const char* const kNotOfferedText = "Function not supported";
} // namespace

HomeImpl::HomeImpl(const DateTime& time, ServerPtr server) : m_time(time), m_server(std::move(server))
{
    MethodTrace trace("HomeImpl::HomeImpl", thisFileName);
}

HomeImpl::~HomeImpl()
{
    MethodTrace trace("HomeImpl::~HomeImpl", thisFileName);
    TAVREL::SystemObjects::Lock lock(m_mutex);
    m_nodeOwner.reset();
    m_itemOwner.reset();
}

DAIS::HDA::Node::Home* HomeImpl::node_home()
{
    if (Node::HomeImpl* home = m_node.load(std::memory_order_acquire))
        return home;
    TAVREL::SystemObjects::Lock lock(m_mutex);
    if (!m_nodeOwner) {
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
        m_itemOwner = std::make_unique<Item::HomeImpl>(m_server, *this);
        m_item.store(m_itemOwner.get(), std::memory_order_release);
    }
    return m_itemOwner.get();
}

DAIS::Property::Home* HomeImpl::property_home()
{
    throw DAIS::Server::GeneralError(kNotOfferedText);
}

DAIS::Type::Home* HomeImpl::type_home()
{
    throw DAIS::Server::GeneralError(kNotOfferedText);
}

DAIS::HDA::Aggregate::Home* HomeImpl::aggregate_home()
{
    throw DAIS::Server::GeneralError(kNotOfferedText);
}

DAIS::HDA::ItemAttribute::Home* HomeImpl::item_attribute_home()
{
    throw DAIS::Server::GeneralError(kNotOfferedText);
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
