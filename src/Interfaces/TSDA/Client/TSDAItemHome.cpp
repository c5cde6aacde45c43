// The item home of a historical browser and its iterator.
#include "Interfaces/TSDA/Client/TSDAItemHome.h"

#include <stdexcept>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDABrowseRules.h"
#include "Interfaces/TSDA/Client/TSDAMethodTrace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {
namespace Item {

namespace {
// Source name passed with each MethodTrace of this file; the node home file passes its own.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDAItemHome";
} // namespace

// The continuation point starts empty, so the first next_n asks the server for the first page.
// filter1, filter2 and properties are only kept to be copied into clones.
IteratorImpl::IteratorImpl(Browse::ServerPtr server, const DAIS::ResourceID& parent, std::string filter,
                           uint32_t filter1, uint32_t filter2, std::vector<std::string> properties)
    : m_server(std::move(server)), m_parent(parent), m_filter(std::move(filter)), m_filter1(filter1),
      m_filter2(filter2), m_properties(std::move(properties))
{
    MethodTrace trace("IteratorImpl::IteratorImpl", thisFileName);
}

// Each call sends one Browse request for the parent's items, starting from the stored continuation
// point, with count and the filter. Each returned element becomes a description named from the
// schema.
bool IteratorImpl::next_n(uint32_t count, std::vector<DAIS::HDA::Item::Description>& out)
{
    MethodTrace trace("IteratorImpl::next_n", thisFileName);
    // Emptied before anything is sent, so a send that throws leaves out empty.
    out.clear();
    HSDAReq request = Browse::ItemBrowseRequest(m_parent, m_continuationPoint, count, m_filter);
    const auto reply = m_server->SendBrowseRequest(request);
    const OPCDAXML::BrowseResp& page = reply->Browse;
    // The new position is stored before the elements are read. If a property lookup below throws,
    // the iterator has already moved past this page.
    m_continuationPoint = page.ContinuationPoint;
    out.reserve(page.Elements.size());
    for (const OPCDAXML::BrowseElement& element : page.Elements) {
        MethodTrace describe("IteratorImpl::GetDescription", thisFileName);
        DAIS::HDA::Item::Description item;
        DAIS::ResourceID property;
        // An element whose property cannot be read is still added, as a default-constructed
        // description with no item id or name filled in.
        if (Browse::ReadItemElementProperty(element, property)) {
            // The item id pairs the iterator's parent node with the element's property id, the
            // same form that HomeImpl::find takes.
            item.item_id.resource = m_parent;
            item.item_id.property = property;
            // Descriptions pushed before a failing element stay in out when this throws.
            if (!m_server->FindPropertyName(property, item.name)) {
                ZEB_COMM_ERR_LOG("%s", Browse::kNoSuchPropertyText);
                throw std::runtime_error(Browse::kNoSuchPropertyText);
            }
        }
        out.push_back(std::move(item));
    }
    // The server's MoreElements flag; the caller keeps calling next_n while it is true.
    return page.MoreElements;
}

// The copy shares the server link and repeats the parent, filter and stored extras. The
// continuation point is not copied, so the clone starts at the parent's first item.
std::shared_ptr<DAIS::HDA::Item::Iterator> IteratorImpl::clone()
{
    return std::make_shared<IteratorImpl>(m_server, m_parent, m_filter, m_filter1, m_filter2, m_properties);
}

// The browser is held by reference, so it must outlive this home; find_by_parent uses its node
// home to check parents.
HomeImpl::HomeImpl(Browse::ServerPtr server, DAIS::HDA::Browse::Home& browser)
    : m_server(std::move(server)), m_browser(browser)
{
    MethodTrace trace("HomeImpl::HomeImpl", thisFileName);
}

HomeImpl::~HomeImpl()
{
    MethodTrace trace("HomeImpl::~HomeImpl", thisFileName);
}

// A schema lookup only, with no request sent; find and find_each wait for the schema before
// calling it.
std::string HomeImpl::PropertyName(const DAIS::ItemID& id)
{
    std::string name;
    if (!m_server->FindPropertyName(id.property, name))
        throw DAIS::HDA::Item::Home::UnknownItemID(Browse::kUnknownPropertyIDText);
    return name;
}

std::shared_ptr<DAIS::HDA::Item::Description> HomeImpl::find(const DAIS::ItemID& id)
{
    MethodTrace trace("HomeImpl::find", thisFileName);
    // The schema wait comes before PropertyName, whose lookup needs the schema.
    m_server->WaitForSchema();
    auto item = std::make_shared<DAIS::HDA::Item::Description>();
    item->item_id = id;
    // An unknown property throws here, before any request is sent.
    item->name = PropertyName(id);
    HSDAReq request = Browse::ItemFindRequest({id});
    const auto reply = m_server->SendBrowseRequest(request);
    // The reply is only checked. The returned description is built from the id and the schema
    // name, not from the reply.
    Browse::CheckItemFind(*reply);
    return item;
}

// Every id's name is resolved before the single request, so one unknown property id fails the
// whole call with nothing sent. The descriptions follow the order of ids.
std::shared_ptr<std::vector<DAIS::HDA::Item::Description>> HomeImpl::find_each(const std::vector<DAIS::ItemID>& ids)
{
    MethodTrace trace("HomeImpl::find_each", thisFileName);
    m_server->WaitForSchema();
    auto items = std::make_shared<std::vector<DAIS::HDA::Item::Description>>();
    items->reserve(ids.size());
    for (const DAIS::ItemID& id : ids)
        items->push_back(DAIS::HDA::Item::Description{id, PropertyName(id)});
    HSDAReq request = Browse::ItemFindRequest(ids);
    const auto reply = m_server->SendBrowseRequest(request);
    // The check gets the number of ids that were asked for, along with the reply.
    Browse::CheckItemFindEach(*reply, ids.size());
    return items;
}

std::shared_ptr<DAIS::HDA::Item::Iterator>
HomeImpl::find_by_parent(const DAIS::ResourceID& parent, const std::string& filter, uint32_t filter1, uint32_t filter2)
{
    MethodTrace trace("HomeImpl::find_by_parent", thisFileName);
    (void)m_browser.node_home()->find(parent); // an unknown parent makes no iterator
    // filter1 and filter2 are stored but not sent. The item list comes from the iterator's first
    // next_n, not from this call.
    return std::make_shared<IteratorImpl>(m_server, parent, filter, filter1, filter2, std::vector<std::string>());
}

std::shared_ptr<DAIS::HDA::Item::Iterator> HomeImpl::browse_by_parent(const DAIS::ResourceID&, const std::string&,
                                                                      const std::vector<std::string>&)
{
    // Always throws; callers get item iterators from find_by_parent instead.
    throw ZEB::GeneralError("Method not supported");
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<DAIS::ItemID>& ids)
{
    MethodTrace trace("HomeImpl::get_pathnames", thisFileName);
    // One round trip with no schema wait: the request is built from ids and the reply is read by
    // ReadItemPathnames.
    return Browse::RoundTrip(*m_server, Browse::ItemPathnamesRequest(ids), Browse::ReadItemPathnames);
}

std::shared_ptr<std::vector<DAIS::ItemID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    MethodTrace trace("HomeImpl::get_ids", thisFileName);
    // The reverse lookup of get_pathnames, through the same round trip.
    return Browse::RoundTrip(*m_server, Browse::ItemIdsRequest(pathnames), Browse::ReadItemIds);
}

} // namespace Item
} // namespace HDA
} // namespace TSDAClient
