/*
 * Adapts the mapped server's data-access browse homes to the historical browse interfaces. Node
 * calls go straight to a data-access node home and return its answers as they are. Item answers,
 * whether single, listed or iterated, are rebuilt one by one through ToHistorical. Item iterators
 * are wrapped in IteratorImpl, which converts each batch as it is read.
 */
#include "Aggregators/TSDA/HDABrowseHomes.h"

#include <utility>

namespace DAIS {
namespace HDA {
namespace Browse {

namespace {

// What the browser passes in place of the data-access item home's second filter.
constexpr uint32_t kItemFilter2 = 2;

} // namespace

// Only the identification and the name are copied; every other field of the result keeps its
// default value.
Item::Description ToHistorical(const DataAccess::Item::Description& description)
{
    Item::Description out;
    out.item_id = description.item_id;
    out.name = description.name;
    return out;
}

// ---------------------------------------------------------------------------
// Nodes: passed through.

NodeHomeImpl::NodeHomeImpl(MappedServerImpl* server) : m_home(server) {}

// Each node method hands its arguments to the data-access node home and returns that home's result
// unchanged.
std::shared_ptr<DAIS::Node::Description> NodeHomeImpl::find(const ResourceID& id)
{
    return m_home.find(id);
}

std::shared_ptr<std::vector<DAIS::Node::Description>> NodeHomeImpl::find_each(const std::vector<ResourceID>& ids)
{
    return m_home.find_each(ids);
}

std::shared_ptr<DAIS::Node::Iterator> NodeHomeImpl::find_by_parent(const ResourceID& parent,
                                                                   const std::string& typeFilter)
{
    return m_home.find_by_parent(parent, typeFilter);
}

std::shared_ptr<DAIS::Node::Iterator> NodeHomeImpl::browse_by_parent(const ResourceID& parent,
                                                                     const std::string& typeFilter,
                                                                     const std::vector<std::string>& properties)
{
    return m_home.browse_by_parent(parent, typeFilter, properties);
}

std::shared_ptr<std::vector<std::string>> NodeHomeImpl::get_pathnames(const std::vector<ResourceID>& ids)
{
    return m_home.get_pathnames(ids);
}

std::shared_ptr<std::vector<ResourceID>> NodeHomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    return m_home.get_ids(pathnames);
}

ResourceID NodeHomeImpl::get_root()
{
    return m_home.get_root();
}

// ---------------------------------------------------------------------------
// Item iterator

IteratorImpl::IteratorImpl(std::shared_ptr<DataAccess::Item::Iterator> iterator) : m_iterator(std::move(iterator)) {}

bool IteratorImpl::next_n(uint32_t count, std::vector<Item::Description>& out)
{
    // The batch is converted into a local list and then moved into out, so out is replaced as a
    // whole and is left empty when the data-access iterator gives no items.
    std::vector<DataAccess::Item::Description> batch;
    const bool more = m_iterator->next_n(count, batch);
    std::vector<Item::Description> converted;
    converted.reserve(batch.size());
    for (const DataAccess::Item::Description& description : batch)
        converted.push_back(ToHistorical(description));
    out = std::move(converted);
    return more;
}

void IteratorImpl::reset()
{
    m_iterator->reset();
}

std::shared_ptr<Item::Iterator> IteratorImpl::clone()
{
    // The wrapper is around a clone of the data-access iterator, so the copy and this iterator
    // keep separate positions.
    return std::make_shared<IteratorImpl>(m_iterator->clone());
}

void IteratorImpl::destroy()
{
    m_iterator->destroy();
}

// ---------------------------------------------------------------------------
// Items

ItemHomeImpl::ItemHomeImpl(MappedServerImpl* server) : m_home(server) {}

std::shared_ptr<Item::Description> ItemHomeImpl::find(const ItemID& id)
{
    // The single description is converted and placed in a new shared object; the data-access
    // result itself is not kept.
    return std::make_shared<Item::Description>(ToHistorical(*m_home.find(id)));
}

std::shared_ptr<std::vector<Item::Description>> ItemHomeImpl::find_each(const std::vector<ItemID>& ids)
{
    // One converted description is appended per found description, so the count and order follow
    // the data-access answer.
    const std::shared_ptr<std::vector<DataAccess::Item::Description>> found = m_home.find_each(ids);
    auto list = std::make_shared<std::vector<Item::Description>>();
    list->reserve(found->size());
    for (const DataAccess::Item::Description& description : *found)
        list->push_back(ToHistorical(description));
    return list;
}

std::shared_ptr<Item::Iterator> ItemHomeImpl::find_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                             uint32_t filter1, uint32_t)
{
    // filter1 is cut to its low 16 bits, so 0x10001 reaches the data-access home as 1; the
    // caller's second filter is ignored and kItemFilter2 is passed in its place.
    return std::make_shared<IteratorImpl>(
        m_home.find_by_parent(parent, typeFilter, static_cast<uint16_t>(filter1), kItemFilter2));
}

std::shared_ptr<Item::Iterator> ItemHomeImpl::browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                               const std::vector<std::string>& properties)
{
    // The data-access iterator is wrapped so that its items come back in historical form.
    return std::make_shared<IteratorImpl>(m_home.browse_by_parent(parent, typeFilter, properties));
}

std::shared_ptr<std::vector<std::string>> ItemHomeImpl::get_pathnames(const std::vector<ItemID>& ids)
{
    // Path names and ids carry no item description, so they pass through without conversion.
    return m_home.get_pathnames(ids);
}

std::shared_ptr<std::vector<ItemID>> ItemHomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    return m_home.get_ids(pathnames);
}

} // namespace Browse
} // namespace HDA
} // namespace DAIS
