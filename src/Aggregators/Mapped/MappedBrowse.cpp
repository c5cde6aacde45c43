/*
 * Serves the node, item, type and property queries of a mapped server from its own trees and tags.
 * Each home resolves identifiers through look-ups on the server, and either describes what it
 * finds or throws the interface's unknown-ID exception. Node iterators walk a node's children
 * through a tree iterator under the server's browse mutex. Item iterators step an index over the
 * node's tag vector under the server mutex. Type iterators walk the class model's children without
 * a lock.
 */
#include "Aggregators/Mapped/MappedBrowse.h"

#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/Mapped/TC57Tree.h"
#include "MappingAPI/ModelElements.h"

namespace DAIS {

namespace {

using TAVREL::SystemObjects::Lock;

// Texts carried by the exceptions thrown below; kUnknownItem is also what an unknown item ID
// reports.
const char kUnknownResource[] = "Unknown Resource ID";
const char kUnknownItem[] = "Unknown Item ID";
const char kUnknownType[] = "Unknown Type ID";
const char kUnknownProperty[] = "Unknown Property ID";
const char kNotSupported[] = "Method not supported";
// Name and description of the synthesized type that Type::HomeImpl::find returns for the physical
// model's type ID.
const char kPhysicalModelNodeType[] = "IEC TC57 Physical Model Root Node Type";

// Every list returned by the homes starts as a new, empty, shared vector from here.
template <class T>
std::shared_ptr<std::vector<T>> NewList()
{
    return std::make_shared<std::vector<T>>();
}

} // namespace

// ---------------------------------------------------------------------------
// Nodes

namespace Node {

// The child iterator is taken once, here, under the browse mutex. reset rewinds it later rather
// than taking a new one.
IteratorImpl::IteratorImpl(MappedServerImpl* server, InstanceNode* parent, const std::string& typeFilter,
                           const std::vector<std::string>& properties)
    : m_server(server), m_parent(parent), m_typeFilter(typeFilter), m_properties(properties)
{
    Lock lock(m_server->GetBrowseMutex());
    m_children = m_parent->GetBranches();
}

// Children that are not InstanceNodes are skipped, so out can hold fewer than count entries. For
// example, if a batch of 3 holds 2 instance nodes, out gets 2. Returns false with an empty out
// after destroy or once the iterator is done. Otherwise it returns whether children remain after
// this batch.
bool IteratorImpl::next_n(uint32_t count, std::vector<Description>& out)
{
    out.clear();
    Lock lock(m_server->GetBrowseMutex());
    if (!m_children || m_children->IsDone())
        return false;
    std::unique_ptr<TAVREL::TreeNS::NodeList> batch = m_children->Next(count);
    if (batch) {
        for (TAVREL::TreeNS::Node* child : *batch) {
            if (auto* node = dynamic_cast<InstanceNode*>(child)) {
                out.emplace_back();
                node->Describe(out.back());
            }
        }
    }
    return !m_children->IsDone();
}

void IteratorImpl::reset()
{
    Lock lock(m_server->GetBrowseMutex());
    if (m_children)
        m_children->Reset();
}

// The copy takes a new child iterator from the same parent, so it starts at the first child, not
// at this iterator's position.
std::shared_ptr<DAIS::Node::Iterator> IteratorImpl::clone()
{
    return std::make_shared<IteratorImpl>(m_server, m_parent, m_typeFilter, m_properties);
}

// After this, next_n returns false and reset does nothing, because both check for a null iterator.
void IteratorImpl::destroy()
{
    Lock lock(m_server->GetBrowseMutex());
    m_children.reset();
}

} // namespace Node

namespace DataAccess {
namespace Node {

// Goes through the browse look-up, which uses the full tree's maps when the server is not in
// browse mode.
InstanceNode* HomeImpl::FindOrThrow(const ResourceID& id) const
{
    InstanceNode* node = m_server->FindBrowseInstanceNode(id);
    if (node == nullptr)
        throw DAIS::Node::Home::UnknownResourceID(kUnknownResource);
    return node;
}

std::shared_ptr<DAIS::Node::Description> HomeImpl::find(const ResourceID& id)
{
    auto description = std::make_shared<DAIS::Node::Description>();
    FindOrThrow(id)->Describe(*description);
    return description;
}

// One unknown ID throws from find and discards the whole list; repeated IDs give repeated entries.
std::shared_ptr<std::vector<DAIS::Node::Description>> HomeImpl::find_each(const std::vector<ResourceID>& ids)
{
    auto list = NewList<DAIS::Node::Description>();
    for (const ResourceID& id : ids)
        list->push_back(*find(id));
    return list;
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::find_by_parent(const ResourceID& parent, const std::string& typeFilter)
{
    InstanceNode* node = FindOrThrow(parent);
    // Expanding first creates the node's children, so the iterator made next has them to list.
    node->Expand();
    return std::make_shared<DAIS::Node::IteratorImpl>(m_server, node, typeFilter, std::vector<std::string>());
}

std::shared_ptr<DAIS::Node::Iterator> HomeImpl::browse_by_parent(const ResourceID& parent,
                                                                 const std::string& typeFilter,
                                                                 const std::vector<std::string>& properties)
{
    // Unlike find_by_parent, this does not expand the node, so it lists only children that already
    // exist.
    return std::make_shared<DAIS::Node::IteratorImpl>(m_server, FindOrThrow(parent), typeFilter, properties);
}

// No exception here: an unknown ID gives an empty string at its position, so the output lines up
// one-to-one with ids.
std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<ResourceID>& ids)
{
    auto list = NewList<std::string>();
    for (const ResourceID& id : ids) {
        InstanceNode* node = m_server->FindBrowseInstanceNode(id);
        list->push_back(node != nullptr ? node->GetPath() : std::string());
    }
    return list;
}

// An unknown path leaves a default-constructed ResourceID at its position.
std::shared_ptr<std::vector<ResourceID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    auto list = NewList<ResourceID>();
    for (const std::string& path : pathnames) {
        ResourceID id;
        if (InstanceNode* node = m_server->FindBrowseInstanceNodeByPath(path))
            node->GetResourceID(id);
        list->push_back(id);
    }
    return list;
}

ResourceID HomeImpl::get_root()
{
    ResourceID id;
    // In browse mode this is the browse tree's physical model node; otherwise it is the full
    // tree's node.
    m_server->GetBrowseRoot()->GetResourceID(id);
    return id;
}

} // namespace Node

// ---------------------------------------------------------------------------
// Items

namespace Item {

// The filters are stored only so clone can pass them on; next_n returns every tag of the parent.
// The position starts at 0.
IteratorImpl::IteratorImpl(MappedServerImpl* server, InstanceNode* parent, const std::string& typeFilter,
                           uint32_t filter1, uint32_t filter2)
    : m_server(server), m_parent(parent), m_typeFilter(typeFilter), m_filter1(filter1), m_filter2(filter2)
{
}

// The tag vector is read afresh on each call under the server mutex, and m_position indexes into
// it. With 5 tags and count 2, calls give 2 tags (true), 2 tags (true), 1 tag (false), then
// nothing (false).
bool IteratorImpl::next_n(uint32_t count, std::vector<Description>& out)
{
    out.clear();
    Lock lock(m_server->GetMutex());
    const std::vector<CMappedTag*>& tags = m_parent->GetTags();
    if (m_position >= tags.size())
        return false;
    for (uint32_t n = 0; n < count && m_position < tags.size(); ++n) {
        out.emplace_back();
        tags[m_position++]->DescribeItem(out.back());
    }
    return m_position < tags.size();
}

void IteratorImpl::reset()
{
    Lock lock(m_server->GetMutex());
    m_position = 0;
}

// The clone starts again at the first tag.
std::shared_ptr<DAIS::DataAccess::Item::Iterator> IteratorImpl::clone()
{
    return std::make_shared<IteratorImpl>(m_server, m_parent, m_typeFilter, m_filter1, m_filter2);
}

std::shared_ptr<Description> HomeImpl::find(const ItemID& id)
{
    // The cast rejects tags that exist on the server but are not mapped tags, and those report an
    // unknown item as well.
    auto* tag = dynamic_cast<CMappedTag*>(m_server->FindTagByResourceID(id));
    if (tag == nullptr)
        throw UnknownItemID(kUnknownItem);
    auto description = std::make_shared<Description>();
    tag->DescribeItem(*description);
    return description;
}

std::shared_ptr<std::vector<Description>> HomeImpl::find_each(const std::vector<ItemID>& ids)
{
    auto list = NewList<Description>();
    // The server mutex is held over the whole batch; find itself takes no lock.
    Lock lock(m_server->GetMutex());
    for (const ItemID& id : ids)
        list->push_back(*find(id));
    return list;
}

std::shared_ptr<DAIS::DataAccess::Item::Iterator> HomeImpl::find_by_parent(const ResourceID& parent,
                                                                           const std::string& typeFilter,
                                                                           uint32_t filter1, uint32_t filter2)
{
    // Uses the full tree, not the browse tree, because tags are attached only to full-tree nodes.
    InstanceNode* node = m_server->FindInstanceNode(parent);
    if (node == nullptr)
        throw UnknownResourceID(kUnknownResource);
    return std::make_shared<IteratorImpl>(m_server, node, typeFilter, filter1, filter2);
}

std::shared_ptr<DAIS::DataAccess::Item::Iterator> HomeImpl::browse_by_parent(const ResourceID&, const std::string&,
                                                                             const std::vector<std::string>&)
{
    throw DAIS::DataAccess::Group::NotSupported(kNotSupported);
}

std::shared_ptr<std::vector<std::string>> HomeImpl::get_pathnames(const std::vector<ItemID>& ids)
{
    auto list = NewList<std::string>();
    for (const ItemID& id : ids) {
        auto* tag = dynamic_cast<CMappedTag*>(m_server->FindTagByResourceID(id));
        list->push_back(tag != nullptr ? tag->GetItemPath() : std::string());
    }
    return list;
}

std::shared_ptr<std::vector<ItemID>> HomeImpl::get_ids(const std::vector<std::string>& pathnames)
{
    auto list = NewList<ItemID>();
    for (const std::string& path : pathnames) {
        CMappedTag* tag = m_server->FindMappedTag(path);
        list->push_back(tag != nullptr ? tag->GetItemID() : ItemID{});
    }
    return list;
}

// Only checks that the ID names a mapped tag; the result is always an empty list.
std::shared_ptr<std::vector<std::string>> HomeImpl::find_by_item(const ItemID& id)
{
    if (dynamic_cast<CMappedTag*>(m_server->FindTagByResourceID(id)) == nullptr)
        throw UnknownItemID(kUnknownItem);
    return NewList<std::string>();
}

} // namespace Item
} // namespace DataAccess

// ---------------------------------------------------------------------------
// Types

namespace Type {

// The class list comes from the class model once, at construction, and no lock is taken.
IteratorImpl::IteratorImpl(TC57ClassModelNode* classModel)
    : m_classModel(classModel), m_classes(classModel->GetBranches())
{
}

bool IteratorImpl::next_n(uint32_t count, std::vector<Description>& out)
{
    out.clear();
    if (!m_classes || m_classes->IsDone())
        return false;
    std::unique_ptr<TAVREL::TreeNS::NodeList> batch = m_classes->Next(count);
    if (batch) {
        for (TAVREL::TreeNS::Node* child : *batch) {
            if (auto* node = dynamic_cast<ClassNode*>(child)) {
                out.emplace_back();
                node->Describe(out.back());
            }
        }
    }
    return !m_classes->IsDone();
}

void IteratorImpl::reset()
{
    if (m_classes)
        m_classes->Reset();
}

std::shared_ptr<DAIS::Type::Iterator> IteratorImpl::clone()
{
    return std::make_shared<IteratorImpl>(m_classModel);
}

void IteratorImpl::destroy()
{
    m_classes.reset();
}

std::shared_ptr<Description> HomeImpl::find(const ResourceID& id)
{
    auto description = std::make_shared<Description>();
    // The physical model's type has no class node, so its description is synthesized here with the
    // class model as its schema.
    if (GDA::DAFIdentifiers::Equals(id, ParseResourceID(kPhysicalModelTypeID))) {
        description->resource_id = id;
        description->schema_id = ParseResourceID(kClassModelID);
        description->name = kPhysicalModelNodeType;
        description->description = kPhysicalModelNodeType;
        return description;
    }
    ClassNode* node = m_server->FindClassNode(id);
    if (node == nullptr)
        throw UnknownResourceID(kUnknownType);
    node->Describe(*description);
    return description;
}

std::shared_ptr<DAIS::Type::Iterator> HomeImpl::find_by_schema(const ResourceID& schema)
{
    // Accepts only an empty schema ID or the class model's ID. Both return every class node; any
    // other schema throws.
    if (!GDA::DAFIdentifiers::Equals(schema, ResourceID{}) &&
        !GDA::DAFIdentifiers::Equals(schema, ParseResourceID(kClassModelID)))
        throw UnknownResourceID(kUnknownType);
    return std::make_shared<IteratorImpl>(m_server->GetClassModelNode());
}

} // namespace Type

// ---------------------------------------------------------------------------
// Properties

namespace Property {

std::shared_ptr<Description> HomeImpl::find(const ResourceID& id)
{
    ClassProperty* property = m_server->FindClassProperty(id);
    if (property == nullptr)
        throw UnknownResourceID(kUnknownProperty);
    auto description = std::make_shared<Description>();
    property->Describe(*description);
    return description;
}

std::shared_ptr<std::vector<Description>> HomeImpl::find_each(const std::vector<ResourceID>& ids)
{
    auto list = NewList<Description>();
    for (const ResourceID& id : ids)
        list->push_back(*find(id));
    return list;
}

std::shared_ptr<std::vector<Description>> HomeImpl::find_by_node(const ResourceID& node)
{
    // Looks the node up in the full tree, even in browse mode.
    InstanceNode* found = m_server->FindInstanceNode(node);
    if (found == nullptr)
        throw UnknownResourceID(kUnknownResource);
    auto list = NewList<Description>();
    for (InstanceProperty* property : found->GetInstanceProperties()) {
        list->emplace_back();
        property->Describe(list->back());
    }
    return list;
}

// Scans the class nodes for the ID; an unknown type throws before any list is made.
std::shared_ptr<std::vector<Description>> HomeImpl::find_by_type(const ResourceID& type)
{
    ClassNode* node = m_server->FindClassNode(type);
    if (node == nullptr)
        throw UnknownResourceID(kUnknownType);
    auto list = NewList<Description>();
    for (ClassProperty* property : node->GetClassProperties()) {
        list->emplace_back();
        property->Describe(list->back());
    }
    return list;
}

} // namespace Property

} // namespace DAIS
