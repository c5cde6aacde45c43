// The item home of a historical browser and its iterator: items are named by
// a node's resource id and a property id of the schema; lookups are
// GetProperties requests and pages of a node's items Browse requests, sent
// through the client object's browse channel. The home holds only its links
// and is safe on several threads; one iterator must not be used by two
// threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDABrowseServer.h"

namespace TSDAClient {
namespace HDA {
namespace Item {

// The items of one node, page by page.
class IteratorImpl final : public DAIS::HDA::Item::Iterator {
public:
    IteratorImpl(Browse::ServerPtr server, const DAIS::ResourceID& parent, std::string filter, uint32_t filter1,
                 uint32_t filter2, std::vector<std::string> properties);
    ~IteratorImpl() override = default;

    // As the node iterator; an element whose property the schema does not
    // know fails the call with std::runtime_error "Could not find property".
    bool next_n(uint32_t count, std::vector<DAIS::HDA::Item::Description>& out) override;
    void reset() override { m_continuationPoint.clear(); }
    std::shared_ptr<DAIS::HDA::Item::Iterator> clone() override;
    void destroy() override {}

    const std::string& ContinuationPoint() const { return m_continuationPoint; }

private:
    Browse::ServerPtr m_server;
    DAIS::ResourceID m_parent;
    std::string m_filter;
    uint32_t m_filter1;                    // stored and copied only
    uint32_t m_filter2;                    // stored and copied only
    std::vector<std::string> m_properties; // always empty; copied to clones
    std::string m_continuationPoint;
};

class HomeImpl final : public DAIS::HDA::Item::Home {
public:
    // browser: the browser whose node home finds the parents of find_by_parent.
    HomeImpl(Browse::ServerPtr server, DAIS::HDA::Browse::Home& browser);
    ~HomeImpl() override;

    // Wait for the schema; the property id must be in it, else UnknownItemID
    // "Unknown Property ID" and nothing is sent. The description's name is
    // the schema property's name.
    std::shared_ptr<DAIS::HDA::Item::Description> find(const DAIS::ItemID& id) override;
    std::shared_ptr<std::vector<DAIS::HDA::Item::Description>> find_each(const std::vector<DAIS::ItemID>& ids) override;
    // Finds the parent through the node home first.
    std::shared_ptr<DAIS::HDA::Item::Iterator> find_by_parent(const DAIS::ResourceID& parent, const std::string& filter,
                                                              uint32_t filter1, uint32_t filter2) override;
    // GeneralError "Method not supported".
    std::shared_ptr<DAIS::HDA::Item::Iterator> browse_by_parent(const DAIS::ResourceID& parent,
                                                                const std::string& filter,
                                                                const std::vector<std::string>& properties) override;
    // Do not wait for the schema; an error list gives an empty list.
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ItemID>& ids) override;
    std::shared_ptr<std::vector<DAIS::ItemID>> get_ids(const std::vector<std::string>& pathnames) override;

private:
    // The schema property's name of the id, or UnknownItemID "Unknown Property ID".
    std::string PropertyName(const DAIS::ItemID& id);

    Browse::ServerPtr m_server;
    DAIS::HDA::Browse::Home& m_browser;
};

} // namespace Item
} // namespace HDA
} // namespace TSDAClient
