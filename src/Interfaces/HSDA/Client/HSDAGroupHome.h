// The group home of the real-time data client: makes HSDA group managers.
#pragma once

#include <memory>

#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Generic/DAISGroupHome.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

class HSDAHomeImpl : public DAIS::DataAccess::Group::HomeImpl {
public:
    using HomeImpl::HomeImpl;

protected:
    std::unique_ptr<DAIS::DataAccess::Group::ManagerImpl> do_create_manager(
        const DAIS::DataAccess::Group::State& state, uint32_t& revisedRate, DAIS::ServerImpl* server) override
    {
        return std::make_unique<HSDAManagerImpl>(state, revisedRate, server);
    }
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
