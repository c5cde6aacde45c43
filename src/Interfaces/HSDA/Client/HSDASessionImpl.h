// The data-access session of the real-time data client: the generic session
// with the client's five homes.
#pragma once

#include <memory>
#include <string>

#include "Interfaces/HSDA/Generic/DAISDASessionImpl.h"

namespace HSDAClient {
namespace DataAccess {

class HSDASessionImpl final : public DAIS::DataAccess::SessionImpl {
public:
    using SessionImpl::SessionImpl;
    ~HSDASessionImpl() override;

    // Each home is built over the given server as a real-time data client;
    // a server of another kind gives the home a null client, whose calls fail.
    std::unique_ptr<DAIS::DataAccess::Group::Home> MakeGroupHome(DAIS::ServerImpl* server) override;
    std::unique_ptr<DAIS::DataAccess::Node::Home> MakeNodeHome(DAIS::ServerImpl* server) override;
    std::unique_ptr<DAIS::DataAccess::Item::Home> MakeItemHome(DAIS::ServerImpl* server) override;
    std::unique_ptr<DAIS::Type::Home> MakeTypeHome(DAIS::ServerImpl* server) override;
    std::unique_ptr<DAIS::Property::Home> MakePropertyHome(DAIS::ServerImpl* server) override;
};

} // namespace DataAccess
} // namespace HSDAClient
