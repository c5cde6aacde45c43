// The node home and its iterator over GetProperties and Browse requests.
#include "Interfaces/HSDA/Client/HSDADANodeImpl.h"

#include <memory>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

namespace HSDAClient {
namespace DataAccess {
namespace Node {

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDADANodeImpl";
const char* const kUnknownResource = "Unknown Resource ID";
const char* const kBadRoot = "Unexpected get_root() result";
const char* const kBadPage = "Unexpected next_n() error";

template <class E> [[noreturn]] void Fail(const char* text)
{
    // The text is logged and then thrown as E, so a caller that catches E sees the same message
    // that was logged.
    ZEB_COMM_ERR_LOG("%s", text);
    throw E(text);
}

// Sets the field a description property names; others are ignored.
void Apply(const OPCDAXML::ItemProperty& p, DAIS::Node::Description& d)
{
    // The string member is read for every name, but only the isLeaf branch uses the boolean member
    // instead.
    const std::string& text = p.Value.v.string_value;
    // Names not in the list leave the description unchanged. A repeated name overwrites the
    // earlier value.
    if (p.Name == "resourceID")
        d.resourceID = IdFromText(text);
    else if (p.Name == "parentResourceID")
        d.parentResourceID = IdFromText(text);
    else if (p.Name == "typeResourceID")
        d.typeResourceID = IdFromText(text);
    else if (p.Name == "label")
        d.label = text;
    else if (p.Name == "description")
        d.description = text;
    else if (p.Name == "isLeaf")
        d.isLeaf = p.Value.v.boolean_value;
}

OPCDAXML::ItemIdentifier ById(const DAIS::ResourceID& id)
{
    // The identifier pairs the resource-ID key with the identifier's text form.
    return {kKeyResourceID, IdText(id)};
}

} // namespace

const std::vector<std::string>& DescriptionNames()
{
    // Never destroyed: client threads may still read it while the library's
    // statics go at its unload.
    static const std::vector<std::string>* const names = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"resourceID", "parentResourceID", "typeResourceID",
                                                "label",      "description",      "isLeaf"}).release();
    // The vector is built on the first call, and later calls return the same object.
    return *names;
}

void FillDescription(const OPCDAXML::PropertyReplyList& list, DAIS::Node::Description& out)
{
    // A nonzero result on the list throws before any field of out is set.
    if (list.ResultID != 0)
        Fail<DAIS::Node::Home::UnknownResourceID>(kUnknownResource);
    // Only properties that Counts accepts reach Apply.
    for (const OPCDAXML::ItemProperty& p : list.Properties)
        if (Counts(p))
            Apply(p, out);
}

void ReadChildren(const OPCDAXML::BrowseResp& reply, std::vector<DAIS::Node::Description>& out)
{
    for (const OPCDAXML::BrowseElement& element : reply.Elements) {
        DAIS::Node::Description d;
        // Label and leaf state come from the element itself. Properties with those names are
        // skipped so they cannot override these values.
        d.label = element.Name;
        d.isLeaf = !element.HasChildren;
        for (const OPCDAXML::ItemProperty& p : element.Properties)
            if (Counts(p) && p.Name != "label" && p.Name != "isLeaf")
                Apply(p, d);
        out.push_back(std::move(d));
    }
}

// ---- iterator

IteratorImpl::IteratorImpl(HSDAServerImpl* client, const DAIS::ResourceID& parent, std::string typeFilter,
                           std::vector<std::string> properties)
    : m_client(client), m_parent(parent), m_typeFilter(std::move(typeFilter)), m_properties(std::move(properties))
{
}

bool IteratorImpl::next_n(uint32_t count, std::vector<DAIS::Node::Description>& out)
{
    // Each page resumes at m_continuation, which is empty on the first call. The page asks for
    // branch elements under m_parent, filtered by m_typeFilter.
    HSDAReq request = BrowsePageRequest(m_parent, m_continuation, count, OPCDAXML::BROWSE_FILTER_BRANCH, m_typeFilter,
                                        {"resourceID", "parentResourceID", "typeResourceID", "description"});
    if (m_client == nullptr)
        throw DAIS::Server::GeneralError("No HSDA client");
    const std::unique_ptr<HSDAResp> reply = m_client->SendSyncRequest(request);
    // Any error in the page throws before m_continuation changes, so a retry asks for the same
    // page again.
    if (!reply->Browse.Errors.empty())
        Fail<std::runtime_error>(kBadPage);
    m_continuation = reply->Browse.ContinuationPoint;
    // Children are appended to out without clearing it, so pages build up in the caller's vector.
    ReadChildren(reply->Browse, out);
    // True means the caller should call again to get the next page.
    return reply->Browse.MoreElements;
}

std::shared_ptr<DAIS::Node::Iterator> IteratorImpl::clone()
{
    // The clone gets the same parent, filter and properties, but a fresh continuation point, so it
    // starts again from the first page.
    return std::make_shared<IteratorImpl>(m_client, m_parent, m_typeFilter, m_properties);
}

// ---- home

std::unique_ptr<HSDAResp> HomeImpl::Send(HSDAReq& request)
{
    // Every request of the home goes through here and throws when no client is set.
    if (m_client == nullptr)
        throw DAIS::Server::GeneralError("No HSDA client");
    return m_client->SendSyncRequest(request);
}

std::shared_ptr<DAIS::Node::Description> HomeImpl::find(const DAIS::ResourceID& id)
{
    // The schema wait is skipped when there is no client. Send then throws GeneralError.
    if (m_client != nullptr)
        m_client->WaitForSchema();
    HSDAReq request = PropertiesRequest({ById(id)}, DescriptionNames());
    const std::unique_ptr<HSDAResp> reply = Send(request);
    const OPCDAXML::GetPropertiesResp& g = reply->GetProperties;
    // An error list or an empty reply both throw UnknownResourceID. Only the first property list
    // is read.
    if (!g.Errors.empty() || g.PropertyLists.empty())
        Fail<DAIS::Node::Home::UnknownResourceID>(kUnknownResource);
    auto out = std::make_shared<DAIS::Node::Description>();
    FillDescription(g.PropertyLists[0], *out);
    return out;
}

std::shared_ptr<std::vector<DAIS::Node::Description>> HomeImpl::find_each(const std::vector<DAIS::ResourceID>& ids)
{
    if (m_client != nullptr)
        m_client->WaitForSchema();
    std::vector<OPCDAXML::ItemIdentifier> keys;
    keys.reserve(ids.size());
    for (const DAIS::ResourceID& id : ids)
        keys.push_back(ById(id));
    HSDAReq request = PropertiesRequest(std::move(keys), DescriptionNames());
    const std::unique_ptr<HSDAResp> reply = Send(request);
    const OPCDAXML::GetPropertiesResp& g = reply->GetProperties;
    if (!g.Errors.empty())
        Fail<DAIS::Node::Home::UnknownResourceID>(kUnknownResource);
    // One description is made per property list in the reply. A nonzero result in any list throws
    // for the whole call, discarding the descriptions already filled.
    auto out = std::make_shared<std::vector<DAIS::Node::Description>>(g.PropertyLists.size());
    for (size_t i = 0; i < g.PropertyLists.size(); ++i)
        FillDescription(g.PropertyLists[i], (*out)[i]);
    return out;
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::find_by_parent(const DAIS::ResourceID& parent,
                                                               const std::string& typeFilter)
{
    // The returned description is discarded. The call is made only so that an unknown parent
    // throws UnknownResourceID.
    find(parent); // an unknown parent makes no iterator
    // find_by_parent passes an empty property list, while browse_by_parent passes the caller's
    // list.
    return std::make_shared<IteratorImpl>(m_client, parent, typeFilter, std::vector<std::string>());
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::browse_by_parent(const DAIS::ResourceID& parent,
                                                                 const std::string& typeFilter,
                                                                 const std::vector<std::string>& properties)
{
    find(parent);
    return std::make_shared<IteratorImpl>(m_client, parent, typeFilter, properties);
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<DAIS::ResourceID>& ids)
{
    std::vector<OPCDAXML::ItemIdentifier> keys;
    keys.reserve(ids.size());
    for (const DAIS::ResourceID& id : ids)
        keys.push_back(ById(id));
    // Unlike find and get_root, this request does not wait for the schema first.
    HSDAReq request = PropertiesRequest(std::move(keys), {"pathname"});
    return std::make_shared<std::vector<std::string>>(ReadFirstTexts(*Send(request)));
}

std::shared_ptr<std::vector<DAIS::ResourceID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    std::vector<OPCDAXML::ItemIdentifier> keys;
    keys.reserve(pathnames.size());
    for (const std::string& path : pathnames)
        keys.push_back({kKeyResourcePath, path});
    HSDAReq request = PropertiesRequest(std::move(keys), {"resourceID"});
    auto out = std::make_shared<std::vector<DAIS::ResourceID>>();
    for (const std::string& text : ReadFirstTexts(*Send(request)))
        out->push_back(IdFromText(text)); // empty text: the null identifier
    return out;
}

DAIS::ResourceID HomeImpl::get_root()
{
    if (m_client != nullptr)
        m_client->WaitForSchema();
    // An identifier with an empty key and empty text asks the server for the root.
    HSDAReq request = PropertiesRequest({{std::string(), std::string()}}, {"resourceID"});
    const std::unique_ptr<HSDAResp> reply = Send(request);
    const OPCDAXML::GetPropertiesResp& g = reply->GetProperties;
    // The conditions are checked left to right, so each index [0] is reached only after its list
    // has proved non-empty and the earlier results were zero.
    if (!g.Errors.empty() || g.PropertyLists.empty() || g.PropertyLists[0].ResultID != 0 ||
        g.PropertyLists[0].Properties.empty() || g.PropertyLists[0].Properties[0].ResultID != 0)
        Fail<std::runtime_error>(kBadRoot);
    return IdFromText(g.PropertyLists[0].Properties[0].Value.v.string_value);
}

} // namespace Node
} // namespace DataAccess
} // namespace HSDAClient
