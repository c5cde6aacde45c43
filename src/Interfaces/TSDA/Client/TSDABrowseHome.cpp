// The browser of a historical session.
#include "Interfaces/TSDA/Client/TSDABrowseHome.h"

#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDASessionTrace.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

namespace {

// Every home accessor of the browser calls this, so each one throws GeneralError with
// kIONotServedText. Because it is [[noreturn]], the accessors need no return statement.
[[noreturn]] void NotServed()
{
    throw DAIS::Server::GeneralError(kIONotServedText);
}

} // namespace

// m_time is what session_info returns. m_server holds the server for as long as the browser lives.
HomeImpl::HomeImpl(const DateTime& time, TSDAServerImpl& server) : m_time(time), m_server(server)
{
    SessionTrace trace("HomeImpl::HomeImpl");
}

DAIS::HDA::Node::Home* HomeImpl::node_home()
{
    NotServed();
}

DAIS::HDA::Item::Home* HomeImpl::item_home()
{
    NotServed();
}

DAIS::Property::Home* HomeImpl::property_home()
{
    NotServed();
}

DAIS::Type::Home* HomeImpl::type_home()
{
    NotServed();
}

DAIS::HDA::Aggregate::Home* HomeImpl::aggregate_home()
{
    NotServed();
}

DAIS::HDA::ItemAttribute::Home* HomeImpl::item_attribute_home()
{
    NotServed();
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
