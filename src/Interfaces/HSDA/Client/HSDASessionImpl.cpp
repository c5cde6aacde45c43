// The client's sessions and their home factories; the client object's
// create-session hooks.
#include "Interfaces/HSDA/Client/HSDASessionImpl.h"

#include "Interfaces/HSDA/Client/HSDADANodeImpl.h"
#include "Interfaces/HSDA/Client/HSDAGroupHome.h"
#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Client/HSDAItemImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

namespace HSDAClient {
namespace DataAccess {

namespace {

// Returns the server as the real-time data client, or null when it is a server of another kind; a
// null server also gives null, since dynamic_cast of a null pointer is null.
HSDAServerImpl* ClientOf(DAIS::ServerImpl* server)
{
    return dynamic_cast<HSDAServerImpl*>(server);
}

} // namespace

HSDASessionImpl::~HSDASessionImpl() = default;

std::unique_ptr<DAIS::DataAccess::Group::Home> HSDASessionImpl::MakeGroupHome(DAIS::ServerImpl* server)
{
    HSDAServerImpl* client = ClientOf(server);
    // The group home receives the client as a plain server pointer, so a server of another kind
    // reaches it as null.
    return std::make_unique<Group::HSDAHomeImpl>(client != nullptr ? static_cast<DAIS::ServerImpl*>(client) : nullptr);
}

std::unique_ptr<DAIS::DataAccess::Node::Home> HSDASessionImpl::MakeNodeHome(DAIS::ServerImpl* server)
{
    return std::make_unique<Node::HomeImpl>(ClientOf(server));
}

std::unique_ptr<DAIS::DataAccess::Item::Home> HSDASessionImpl::MakeItemHome(DAIS::ServerImpl* server)
{
    // Unlike the node and type homes, the item home is also given this session.
    return std::make_unique<Item::HomeImpl>(ClientOf(server), this);
}

std::unique_ptr<DAIS::Type::Home> HSDASessionImpl::MakeTypeHome(DAIS::ServerImpl* server)
{
    return std::make_unique<Type::HomeImpl>(ClientOf(server));
}

std::unique_ptr<DAIS::Property::Home> HSDASessionImpl::MakePropertyHome(DAIS::ServerImpl* server)
{
    // Like the item home, the property home is also given this session.
    return std::make_unique<Property::HomeImpl>(ClientOf(server), this);
}

} // namespace DataAccess

std::shared_ptr<DAIS::DataAccess::Session> HSDAServerImpl::CreateSessionObject(const std::string& name)
{
    // The session gets this client as its server; the two-argument constructor passes on an empty
    // view name.
    return std::make_shared<DataAccess::HSDASessionImpl>(name, this);
}

std::shared_ptr<DAIS::DataAccess::Session> HSDAServerImpl::CreateSessionObject(const std::string& name,
                                                                               const std::string& view)
{
    // The view name is kept by the session and returned by GetViewName.
    return std::make_shared<DataAccess::HSDASessionImpl>(name, view, this);
}

} // namespace HSDAClient
