// The browse homes of a mapped server: nodes, items, types and properties
// answered from its TC57 trees and its mapped tags, without any remote call.
// Node look-ups use the browse tree in browse mode and expand its nodes on
// demand; item, property-by-node and tag look-ups use the full tree. Each home
// holds only its server (not owned); everything it returns is new and refers
// back into nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "zebutil/Tree.h"

namespace DAIS {

class MappedServerImpl;
class InstanceNode;
class TC57ClassModelNode;

namespace Node {

// The children of one node; next_n reads them under the server's browse
// mutex, since an expansion on another thread may be adding children.
class IteratorImpl : public DAIS::Node::Iterator {
public:
    // The filter and property names are kept for clone, not applied.
    IteratorImpl(MappedServerImpl* server, InstanceNode* parent, const std::string& typeFilter,
                 const std::vector<std::string>& properties);
    bool next_n(uint32_t count, std::vector<Description>& out) override;
    void reset() override;
    std::shared_ptr<DAIS::Node::Iterator> clone() override;
    void destroy() override;

private:
    MappedServerImpl* m_server;
    InstanceNode* m_parent;
    std::string m_typeFilter;
    std::vector<std::string> m_properties;
    std::unique_ptr<TAVREL::TreeNS::NodeIterator> m_children;
};

} // namespace Node

namespace DataAccess {
namespace Node {

class HomeImpl : public DAIS::DataAccess::Node::Home {
public:
    explicit HomeImpl(MappedServerImpl* server) : m_server(server) {}
    std::shared_ptr<DAIS::Node::Description> find(const ResourceID& id) override;
    std::shared_ptr<std::vector<DAIS::Node::Description>> find_each(const std::vector<ResourceID>& ids) override;
    std::shared_ptr<DAIS::Node::Iterator> find_by_parent(const ResourceID& parent, const std::string& typeFilter) override;
    std::shared_ptr<DAIS::Node::Iterator> browse_by_parent(const ResourceID& parent, const std::string& typeFilter,
                                                           const std::vector<std::string>& properties) override;
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ResourceID>& ids) override;
    std::shared_ptr<std::vector<ResourceID>> get_ids(const std::vector<std::string>& pathnames) override;
    ResourceID get_root() override;

private:
    InstanceNode* FindOrThrow(const ResourceID& id) const;
    MappedServerImpl* m_server;
};

} // namespace Node

namespace Item {

// The tags of one instance node, described under the server mutex.
class IteratorImpl : public DAIS::DataAccess::Item::Iterator {
public:
    IteratorImpl(MappedServerImpl* server, InstanceNode* parent, const std::string& typeFilter, uint32_t filter1,
                 uint32_t filter2);
    bool next_n(uint32_t count, std::vector<Description>& out) override;
    void reset() override;
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> clone() override;
    void destroy() override {}

private:
    MappedServerImpl* m_server;
    InstanceNode* m_parent;
    std::string m_typeFilter;
    uint32_t m_filter1;
    uint32_t m_filter2;
    size_t m_position = 0;
};

class HomeImpl : public DAIS::DataAccess::Item::Home {
public:
    explicit HomeImpl(MappedServerImpl* server) : m_server(server) {}
    std::shared_ptr<Description> find(const ItemID& id) override;
    std::shared_ptr<std::vector<Description>> find_each(const std::vector<ItemID>& ids) override;
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> find_by_parent(const ResourceID& parent,
                                                                     const std::string& typeFilter, uint32_t filter1,
                                                                     uint32_t filter2) override;
    // Refused: "Method not supported".
    std::shared_ptr<DAIS::DataAccess::Item::Iterator> browse_by_parent(
        const ResourceID& parent, const std::string& typeFilter, const std::vector<std::string>& properties) override;
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<ItemID>& ids) override;
    std::shared_ptr<std::vector<ItemID>> get_ids(const std::vector<std::string>& pathnames) override;
    std::shared_ptr<std::vector<std::string>> find_by_item(const ItemID& id) override;

private:
    MappedServerImpl* m_server;
};

} // namespace Item
} // namespace DataAccess

namespace Type {

// The class nodes of the class model (read-only once the server is built).
class IteratorImpl : public DAIS::Type::Iterator {
public:
    explicit IteratorImpl(TC57ClassModelNode* classModel);
    bool next_n(uint32_t count, std::vector<Description>& out) override;
    void reset() override;
    std::shared_ptr<DAIS::Type::Iterator> clone() override;
    void destroy() override;

private:
    TC57ClassModelNode* m_classModel;
    std::unique_ptr<TAVREL::TreeNS::NodeIterator> m_classes;
};

class HomeImpl : public DAIS::Type::Home {
public:
    explicit HomeImpl(MappedServerImpl* server) : m_server(server) {}
    std::shared_ptr<Description> find(const ResourceID& id) override;
    std::shared_ptr<DAIS::Type::Iterator> find_by_schema(const ResourceID& schema) override;

private:
    MappedServerImpl* m_server;
};

} // namespace Type

namespace Property {

class HomeImpl : public DAIS::Property::Home {
public:
    explicit HomeImpl(MappedServerImpl* server) : m_server(server) {}
    std::shared_ptr<Description> find(const ResourceID& id) override;
    std::shared_ptr<std::vector<Description>> find_each(const std::vector<ResourceID>& ids) override;
    // Every property of the node's class, mapped or not.
    std::shared_ptr<std::vector<Description>> find_by_node(const ResourceID& node) override;
    std::shared_ptr<std::vector<Description>> find_by_type(const ResourceID& type) override;

private:
    MappedServerImpl* m_server;
};

} // namespace Property

} // namespace DAIS
