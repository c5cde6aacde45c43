// The node and item homes of a historical browser over a mapped name space,
// and its item iterator: adapters over the mapped server's data-access
// browse homes. Nodes pass through unchanged; items and iterators are given
// in historical form (an item's identification and name; its value,
// quality, time stamp, rights and rates are not carried). The adapters hold
// no lock of their own; the data-access homes lock the name space, and their
// exceptions pass through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedBrowse.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace DAIS {

class MappedServerImpl;

namespace HDA {
namespace Browse {

// The historical form of a data-access item description.
Item::Description ToHistorical(const DataAccess::Item::Description& description);

class NodeHomeImpl final : public Node::Home {
public:
    // Builds its data-access node home over the server's name space.
    explicit NodeHomeImpl(MappedServerImpl* server);

    std::shared_ptr<DAIS::Node::Description> find(const ResourceID& id) override;
    std::shared_ptr<std::vector<DAIS::Node::Description>> find_each(const std::vector<ResourceID>& ids) override;
    std::shared_ptr<DAIS::Node::Iterator> find_by_parent(const ResourceID& parent,
                                                         const std::string& typeFilter) override;
    std::shared_ptr<DAIS::Node::Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                           const std::vector<std::string>& properties) override;
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ResourceID>& ids) override;
    std::shared_ptr<std::vector<ResourceID>> get_ids(const std::vector<std::string>& pathnames) override;
    ResourceID get_root() override;

private:
    DataAccess::Node::HomeImpl m_home;
};

// Items of a data-access item iterator in historical form; lives on its own
// (it holds its data-access iterator).
class IteratorImpl final : public Item::Iterator {
public:
    explicit IteratorImpl(std::shared_ptr<DataAccess::Item::Iterator> iterator);

    // Replaces out with a new list of the next items (empty when exhausted)
    // and returns the data-access iterator's answer.
    bool next_n(uint32_t count, std::vector<Item::Description>& out) override;
    void reset() override;
    // An iterator over a clone of the data-access iterator: it advances on its own.
    std::shared_ptr<Item::Iterator> clone() override;
    void destroy() override;

private:
    const std::shared_ptr<DataAccess::Item::Iterator> m_iterator;
};

class ItemHomeImpl final : public Item::Home {
public:
    // Builds its data-access item home over the server's name space.
    explicit ItemHomeImpl(MappedServerImpl* server);

    std::shared_ptr<Item::Description> find(const ItemID& id) override;
    // The descriptions in the order of the ids.
    std::shared_ptr<std::vector<Item::Description>> find_each(const std::vector<ItemID>& ids) override;
    // The data-access home is given filter1 as a 16-bit value and 2 in place of filter2.
    std::shared_ptr<Item::Iterator> find_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                   uint32_t filter1, uint32_t filter2) override;
    // Passed on argument by argument (the mapped home refuses it: "Method not supported").
    std::shared_ptr<Item::Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                     const std::vector<std::string>& properties) override;
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ItemID>& ids) override;
    std::shared_ptr<std::vector<ItemID>> get_ids(const std::vector<std::string>& pathnames) override;

private:
    DataAccess::Item::HomeImpl m_home;
};

} // namespace Browse
} // namespace HDA
} // namespace DAIS
