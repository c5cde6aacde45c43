// The node home of a historical browser and its iterator: every lookup is one
// GetProperties request, every page of children one Browse request, sent
// through the client object's browse channel. Nothing is cached; the home
// holds only its link to the client object and is safe on several threads.
// One iterator must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDABrowseServer.h"

namespace TSDAClient {
namespace HDA {
namespace Node {

// The child branches of one node, page by page.
class IteratorImpl final : public DAIS::Node::Iterator {
public:
    IteratorImpl(Browse::ServerPtr server, const DAIS::ResourceID& parent, std::string filter,
                 std::vector<std::string> properties);
    ~IteratorImpl() override = default;

    // Out gets at most count nodes (0: as many as the server gives); true
    // while the server has more. Out is emptied first, so that it holds an
    // empty list when the call fails; a failed send keeps the position.
    bool next_n(uint32_t count, std::vector<DAIS::Node::Description>& out) override;
    // Back to the first child.
    void reset() override { m_continuationPoint.clear(); }
    // A new iterator over the same children, at the first child.
    std::shared_ptr<DAIS::Node::Iterator> clone() override;
    void destroy() override {}

    const std::string& ContinuationPoint() const { return m_continuationPoint; }

private:
    Browse::ServerPtr m_server;
    DAIS::ResourceID m_parent;
    std::string m_filter;
    std::vector<std::string> m_properties; // only handed to clones
    std::string m_continuationPoint;
};

class HomeImpl final : public DAIS::HDA::Node::Home {
public:
    explicit HomeImpl(Browse::ServerPtr server);
    ~HomeImpl() override;

    // Waits for the schema. UnknownResourceID "Unknown Resource ID".
    std::shared_ptr<DAIS::Node::Description> find(const DAIS::ResourceID& id) override;
    std::shared_ptr<std::vector<DAIS::Node::Description>> find_each(const std::vector<DAIS::ResourceID>& ids) override;
    // Finds the parent first (its errors, no iterator); filter goes to the
    // server as the vendor filter.
    std::shared_ptr<DAIS::Node::Iterator> find_by_parent(const DAIS::ResourceID& parent,
                                                         const std::string& filter) override;
    std::shared_ptr<DAIS::Node::Iterator> browse_by_parent(const DAIS::ResourceID& parent, const std::string& filter,
                                                           const std::vector<std::string>& properties) override;
    // Do not wait for the schema; an error list gives an empty list.
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ResourceID>& ids) override;
    std::shared_ptr<std::vector<DAIS::ResourceID>> get_ids(const std::vector<std::string>& pathnames) override;
    // Waits for the schema.
    DAIS::ResourceID get_root() override;

private:
    Browse::ServerPtr m_server;
};

} // namespace Node
} // namespace HDA
} // namespace TSDAClient
