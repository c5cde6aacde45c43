// The browser a historical session hands out: it owns the homes of the
// historical name space, each made on first use and kept for the browser's
// life. The accessors return plain pointers valid while the browser lives;
// once made, a home is returned without taking the lock.
#pragma once

#include <atomic>
#include <memory>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDABrowseServer.h"
#include "Interfaces/TSDA/Client/TSDADataAccessSession.h"
#include "Interfaces/TSDA/Client/TSDAItemHome.h"
#include "Interfaces/TSDA/Client/TSDANodeHome.h"
#include "Interfaces/TSDA/Client/TSDASchemaHomes.h"
#include "zebutil/SystemObjects.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

class HomeImpl final : public DAIS::HDA::Browse::Home {
public:
    // time: the time the session asked the browser for, returned by
    // session_info.
    HomeImpl(const DateTime& time, ServerPtr server);
    // Deletes the homes in the order node, item, then the others.
    ~HomeImpl() override;
    HomeImpl(const HomeImpl&) = delete;
    HomeImpl& operator=(const HomeImpl&) = delete;

    DAIS::HDA::Node::Home* node_home() override;
    DAIS::HDA::Item::Home* item_home() override;
    // The schema homes answer from the server's schema cache.
    DAIS::Property::Home* property_home() override;
    DAIS::Type::Home* type_home() override;
    DAIS::HDA::Aggregate::Home* aggregate_home() override;
    DAIS::HDA::ItemAttribute::Home* item_attribute_home() override;
    DateTime session_info() override { return m_time; }

private:
    const DateTime m_time;
    const ServerPtr m_server;
    // Each home is published through its atomic pointer, read without the
    // lock; it is made, and its owner written, once under the lock.
    TAVREL::SystemObjects::Mutex m_mutex{true};
    std::atomic<Node::HomeImpl*> m_node{nullptr};
    std::atomic<Item::HomeImpl*> m_item{nullptr};
    std::atomic<PropertyHomeImpl*> m_property{nullptr};
    std::atomic<TypeHomeImpl*> m_type{nullptr};
    std::atomic<Aggregate::HomeImpl*> m_aggregate{nullptr};
    std::atomic<ItemAttribute::HomeImpl*> m_attribute{nullptr};
    std::unique_ptr<Node::HomeImpl> m_nodeOwner GUARDED_BY(m_mutex);
    std::unique_ptr<Item::HomeImpl> m_itemOwner GUARDED_BY(m_mutex);
    std::unique_ptr<PropertyHomeImpl> m_propertyOwner GUARDED_BY(m_mutex);
    std::unique_ptr<TypeHomeImpl> m_typeOwner GUARDED_BY(m_mutex);
    std::unique_ptr<Aggregate::HomeImpl> m_aggregateOwner GUARDED_BY(m_mutex);
    std::unique_ptr<ItemAttribute::HomeImpl> m_attributeOwner GUARDED_BY(m_mutex);
};

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
