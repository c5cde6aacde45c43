// The item home of the real-time data client: the items of the server's name
// space (a schema property of a resource), described with their current
// value, listed under a node page by page, and translated between item
// identifiers and path names. Every call is one synchronous GetProperties or
// Browse request; nothing is cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {

class HSDAServerImpl;

namespace DataAccess {
namespace Item {

// The value properties an item request asks for, in this order.
const std::vector<std::string>& ValueNames();
// Sets the fields the answered properties name ("value", "quality",
// "timestamp", "accessRights", "scanRate"); others are ignored.
void FillValues(const std::vector<OPCDAXML::ItemProperty>& properties, DAIS::DataAccess::Item::Description& out);
// The item identifiers of a get_ids reply: one per property list, null
// unless the list was answered; empty when the reply carries errors.
std::vector<DAIS::ItemID> ReadItemIds(const HSDAResp& reply);
// The items of one Browse page under parent, appended to out; throws
// std::runtime_error "Could not find Property ID" (logged) for a property
// the schema does not have.
void ReadItems(const OPCDAXML::BrowseResp& reply, const DAIS::ResourceID& parent, const HSDASchema& schema,
               std::vector<DAIS::DataAccess::Item::Description>& out);

class IteratorImpl final : public DAIS::DataAccess::Item::Iterator {
public:
    IteratorImpl(HSDAServerImpl* client, const DAIS::ResourceID& parent, std::string typeFilter, uint32_t filter1,
                 uint32_t filter2, std::vector<std::string> properties);
    // Throws std::runtime_error "Unexpected next_n() result" when the server
    // answers with errors; returns whether more items follow.
    bool next_n(uint32_t count, std::vector<DAIS::DataAccess::Item::Description>& out) override;
    void reset() override { m_continuation.clear(); }
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> clone() override;
    void destroy() override {}

private:
    HSDAServerImpl* m_client; // not owned
    const DAIS::ResourceID m_parent;
    const std::string m_typeFilter;
    // Kept for clones; requests do not carry them.
    const uint32_t m_filter1;
    const uint32_t m_filter2;
    const std::vector<std::string> m_properties;
    std::string m_continuation;
};

class HomeImpl final : public DAIS::DataAccess::Item::Home {
public:
    // session: the session whose node home finds parents (not owned).
    HomeImpl(HSDAServerImpl* client, DAIS::DataAccess::Session* session) : m_client(client), m_session(session) {}

    std::shared_ptr<DAIS::DataAccess::Item::Description> find(const DAIS::ItemID& id) override;
    // Descriptions in identifier order, as many as the server answered.
    std::shared_ptr<std::vector<DAIS::DataAccess::Item::Description>>
    find_each(const std::vector<DAIS::ItemID>& ids) override;
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> find_by_parent(const DAIS::ResourceID& parent,
                                                                     const std::string& typeFilter, uint32_t filter1,
                                                                     uint32_t filter2) override;
    // Always DAIS::DataAccess::Group::NotSupported "Method not supported".
    std::shared_ptr<DAIS::DataAccess::Item::Iterator>
    browse_by_parent(const DAIS::ResourceID& parent, const std::string& typeFilter,
                     const std::vector<std::string>& properties) override;
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ItemID>& ids) override;
    std::shared_ptr<std::vector<DAIS::ItemID>> get_ids(const std::vector<std::string>& pathnames) override;
    // find of the item (its failures pass), then an empty list.
    std::shared_ptr<std::vector<std::string>> find_by_item(const DAIS::ItemID& id) override;

private:
    HSDAServerImpl& Client();

    HSDAServerImpl* m_client;             // not owned; null: every call fails
    DAIS::DataAccess::Session* m_session; // not owned
};

} // namespace Item
} // namespace DataAccess
} // namespace HSDAClient
