// The node home of a historical browser and its iterator.
#include "Interfaces/TSDA/Client/TSDANodeHome.h"

#include "Interfaces/TSDA/Client/TSDABrowseRules.h"
#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"

namespace TSDAClient {
namespace HDA {
namespace Node {

namespace {
// Source name passed with each MethodTrace of this file.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDANodeHome";
} // namespace

// Starts with an empty continuation point, so the first page is the parent's first children.
IteratorImpl::IteratorImpl(Browse::ServerPtr server, const DAIS::ResourceID& parent, std::string filter,
                           std::vector<std::string> properties)
    : m_server(std::move(server)), m_parent(parent), m_filter(std::move(filter)), m_properties(std::move(properties))
{
    MethodTrace trace("IteratorImpl::IteratorImpl", thisFileName);
}

// One Browse request per call for the parent's child nodes, starting from the stored continuation
// point. Each element becomes a description through ReadNodeElement, with no schema lookup.
bool IteratorImpl::next_n(uint32_t count, std::vector<DAIS::Node::Description>& out)
{
    MethodTrace trace("IteratorImpl::next_n", thisFileName);
    out.clear();
    HSDAReq request = Browse::NodeBrowseRequest(m_parent, m_continuationPoint, count, m_filter);
    const auto reply = m_server->SendBrowseRequest(request);
    const OPCDAXML::BrowseResp& page = reply->Browse;
    // Assigned only after the send returns. A send that throws leaves the position unchanged, so a
    // retry asks for the same page again.
    m_continuationPoint = page.ContinuationPoint;
    out.reserve(page.Elements.size());
    for (const OPCDAXML::BrowseElement& element : page.Elements) {
        MethodTrace describe("IteratorImpl::GetDescription", thisFileName);
        out.push_back(Browse::ReadNodeElement(element));
    }
    return page.MoreElements;
}

// The continuation point is not copied, so the clone starts over at the first child.
std::shared_ptr<DAIS::Node::Iterator> IteratorImpl::clone()
{
    return std::make_shared<IteratorImpl>(m_server, m_parent, m_filter, m_properties);
}

HomeImpl::HomeImpl(Browse::ServerPtr server) : m_server(std::move(server))
{
    MethodTrace trace("HomeImpl::HomeImpl", thisFileName);
}

HomeImpl::~HomeImpl()
{
    MethodTrace trace("HomeImpl::~HomeImpl", thisFileName);
}

// Waits for the schema, then sends one request for the single id; the description is read from the
// reply.
std::shared_ptr<DAIS::Node::Description> HomeImpl::find(const DAIS::ResourceID& id)
{
    MethodTrace trace("HomeImpl::find", thisFileName);
    m_server->WaitForSchema();
    HSDAReq request = Browse::NodeFindRequest({id});
    const auto reply = m_server->SendBrowseRequest(request);
    // A second trace covers turning the reply into a description.
    MethodTrace describe("HomeImpl::GetDescription", thisFileName);
    return std::make_shared<DAIS::Node::Description>(Browse::ReadNodeFind(*reply));
}

std::shared_ptr<std::vector<DAIS::Node::Description>> HomeImpl::find_each(const std::vector<DAIS::ResourceID>& ids)
{
    MethodTrace trace("HomeImpl::find_each", thisFileName);
    m_server->WaitForSchema();
    // One request carries all ids together; the list returned is whatever ReadNodeFindEach reads
    // from the reply.
    HSDAReq request = Browse::NodeFindRequest(ids);
    const auto reply = m_server->SendBrowseRequest(request);
    return std::make_shared<std::vector<DAIS::Node::Description>>(Browse::ReadNodeFindEach(*reply));
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::find_by_parent(const DAIS::ResourceID& parent,
                                                               const std::string& filter)
{
    // The same as browse_by_parent with no properties.
    return browse_by_parent(parent, filter, {});
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::browse_by_parent(const DAIS::ResourceID& parent,
                                                                 const std::string& filter,
                                                                 const std::vector<std::string>& properties)
{
    // Both entry points trace under the name find_by_parent.
    MethodTrace trace("HomeImpl::find_by_parent", thisFileName);
    (void)find(parent); // an unknown parent makes no iterator
    // properties is only stored and handed to clones; next_n does not send it.
    return std::make_shared<IteratorImpl>(m_server, parent, filter, properties);
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<DAIS::ResourceID>& ids)
{
    MethodTrace trace("HomeImpl::get_pathnames", thisFileName);
    // One round trip with no schema wait; ReadNodePathnames reads the reply.
    return Browse::RoundTrip(*m_server, Browse::NodePathnamesRequest(ids), Browse::ReadNodePathnames);
}

std::shared_ptr<std::vector<DAIS::ResourceID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    MethodTrace trace("HomeImpl::get_ids", thisFileName);
    // The reverse lookup of get_pathnames, by the same round trip.
    return Browse::RoundTrip(*m_server, Browse::NodeIdsRequest(pathnames), Browse::ReadNodeIds);
}

// Waits for the schema, then sends the root request and reads the root's resource id from the
// reply.
DAIS::ResourceID HomeImpl::get_root()
{
    MethodTrace trace("HomeImpl::get_root", thisFileName);
    m_server->WaitForSchema();
    HSDAReq request = Browse::RootRequest();
    const auto reply = m_server->SendBrowseRequest(request);
    return Browse::ReadRoot(*reply);
}

} // namespace Node
} // namespace HDA
} // namespace TSDAClient
