// The data-access session of a mapped server, whose homes answer from the
// server's name space (MappedBrowse.h), and the group home it makes, whose
// groups are generic group engines that poll their items.
#pragma once

#include <memory>
#include <string>

#include "Interfaces/HSDA/Generic/DAISDASessionImpl.h"
#include "Interfaces/HSDA/Generic/DAISGroupHome.h"

namespace DAIS {

class MappedServerImpl;

namespace DataAccess {

namespace Group {

class MappedHomeImpl : public HomeImpl {
public:
    using HomeImpl::HomeImpl;

protected:
    // A generic group engine: data-source mode 2 (it polls the group at its
    // update rate), report mode 1, initial read, no integrity scan, 60 s.
    std::unique_ptr<ManagerImpl> do_create_manager(const State& state, uint32_t& revisedRate,
                                                   ServerImpl* server) override;
};

} // namespace Group

class MappedSessionImpl : public SessionImpl {
public:
    // server must be a MappedServerImpl.
    MappedSessionImpl(const std::string& name, ServerImpl* server) : SessionImpl(name, server) {}
    MappedSessionImpl(const std::string& name, const std::string& viewName, ServerImpl* server)
        : SessionImpl(name, viewName, server)
    {
    }

    std::unique_ptr<Group::Home> MakeGroupHome(ServerImpl* server) override;
    std::unique_ptr<Node::Home> MakeNodeHome(ServerImpl* server) override;
    std::unique_ptr<Item::Home> MakeItemHome(ServerImpl* server) override;
    std::unique_ptr<Type::Home> MakeTypeHome(ServerImpl* server) override;
    std::unique_ptr<Property::Home> MakePropertyHome(ServerImpl* server) override;

protected:
    static MappedServerImpl* Mapped(ServerImpl* server);
};

} // namespace DataAccess
} // namespace DAIS
