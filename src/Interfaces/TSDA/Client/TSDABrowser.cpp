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
    m_node.owner.reset();
    m_item.owner.reset();
}

template <class H, class Make> H* HomeImpl::Get(Lazy<H>& slot, Make make)
{
    if (H* home = slot.published.load(std::memory_order_acquire))
        return home;
    TAVREL::SystemObjects::Lock lock(m_mutex);
    H* home = slot.published.load(std::memory_order_relaxed);
    if (home == nullptr) {
        slot.owner = make();
        home = slot.owner.get();
        slot.published.store(home, std::memory_order_release);
    }
    return home;
}

DAIS::HDA::Node::Home* HomeImpl::node_home()
{
    return Get(m_node, [this] { return std::make_unique<Node::HomeImpl>(m_server); });
}

DAIS::HDA::Item::Home* HomeImpl::item_home()
{
    return Get(m_item, [this] { return std::make_unique<Item::HomeImpl>(m_server, *this); });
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
