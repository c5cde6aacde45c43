// The browser a historical session hands out: made for one point in time
// over the session's client object, which it keeps alive. Its node, item,
// type, property, aggregate and attribute homes are not served by this
// client yet (DAIS::Server::GeneralError kIONotServedText).
#pragma once

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

class HomeImpl final : public DAIS::HDA::Browse::Home {
public:
    HomeImpl(const DateTime& time, TSDAServerImpl& server);

    DAIS::HDA::Node::Home* node_home() override;
    DAIS::HDA::Item::Home* item_home() override;
    DAIS::Property::Home* property_home() override;
    DAIS::Type::Home* type_home() override;
    DAIS::HDA::Aggregate::Home* aggregate_home() override;
    DAIS::HDA::ItemAttribute::Home* item_attribute_home() override;
    DateTime session_info() override { return m_time; }

    TSDAServerImpl& GetServer() const { return m_server.Get(); }

private:
    const DateTime m_time;
    TSDAServerHold m_server;
};

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
