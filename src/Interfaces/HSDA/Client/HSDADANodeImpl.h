// The node home of the real-time data client: the server's name space of
// nodes, found by identifier, listed under a parent page by page, and
// translated between identifiers and path names. Every call is one
// synchronous GetProperties or Browse request; nothing is cached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {

class HSDAServerImpl;

namespace DataAccess {
namespace Node {

// The description properties a node request asks for, in this order.
const std::vector<std::string>& DescriptionNames();
// Fills a description from one property list; throws
// DAIS::Node::Home::UnknownResourceID "Unknown Resource ID" (logged) when
// the server refused the list.
void FillDescription(const OPCDAXML::PropertyReplyList& list, DAIS::Node::Description& out);
// The children of one Browse page, appended to out in element order.
void ReadChildren(const OPCDAXML::BrowseResp& reply, std::vector<DAIS::Node::Description>& out);

// Lists the branches under one parent, count per call; one thread at a time.
class IteratorImpl final : public DAIS::Node::Iterator {
public:
    IteratorImpl(HSDAServerImpl* client, const DAIS::ResourceID& parent, std::string typeFilter,
                 std::vector<std::string> properties);
    // Throws std::runtime_error "Unexpected next_n() error" when the server
    // answers with errors; returns whether more children follow.
    bool next_n(uint32_t count, std::vector<DAIS::Node::Description>& out) override;
    void reset() override { m_continuation.clear(); }
    // Same parent, filter and names, from the first child.
    std::shared_ptr<DAIS::Node::Iterator> clone() override;
    void destroy() override {}

    const std::string& ContinuationPoint() const { return m_continuation; }

private:
    HSDAServerImpl* m_client; // not owned
    const DAIS::ResourceID m_parent;
    const std::string m_typeFilter;
    // Kept for clones; requests do not carry them.
    const std::vector<std::string> m_properties;
    std::string m_continuation;
};

class HomeImpl final : public DAIS::DataAccess::Node::Home {
public:
    explicit HomeImpl(HSDAServerImpl* client) : m_client(client) {}

    std::shared_ptr<DAIS::Node::Description> find(const DAIS::ResourceID& id) override;
    std::shared_ptr<std::vector<DAIS::Node::Description>> find_each(const std::vector<DAIS::ResourceID>& ids) override;
    std::shared_ptr<DAIS::Node::Iterator> find_by_parent(const DAIS::ResourceID& parent,
                                                         const std::string& typeFilter) override;
    std::shared_ptr<DAIS::Node::Iterator> browse_by_parent(const DAIS::ResourceID& parent,
                                                           const std::string& typeFilter,
                                                           const std::vector<std::string>& properties) override;
    // One entry per answered list, empty for an unknown identifier; an empty
    // list when the server answers with errors.
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ResourceID>& ids) override;
    // One entry per answered list, null for an unknown path; an empty list
    // when the server answers with errors.
    std::shared_ptr<std::vector<DAIS::ResourceID>> get_ids(const std::vector<std::string>& pathnames) override;
    // Throws std::runtime_error "Unexpected get_root() result" when the
    // server gives no root.
    DAIS::ResourceID get_root() override;

private:
    std::unique_ptr<HSDAResp> Send(HSDAReq& request);

    HSDAServerImpl* m_client; // not owned; null: every call fails
};

} // namespace Node
} // namespace DataAccess
} // namespace HSDAClient
