// The data-access session of a TSDA client object: it serves only the type
// and property homes, answered from the server's cached class schema; group,
// simple I/O, node and item operations are refused.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace TSDAClient {
namespace HDA {

// The type iterator over one schema snapshot (HSDAHomes.h).
using TypeIteratorImpl = HSDAClient::Type::ClassIterator<TSDASchema>;

class TypeHomeImpl final : public DAIS::Type::Home {
public:
    explicit TypeHomeImpl(TSDASchemaSource* source) : m_source(source) {}
    // UnknownResourceID "Unknown Type ID".
    std::shared_ptr<DAIS::Type::Description> find(const DAIS::ResourceID& typeId) override;
    // UnknownResourceID "Unknown Schema Resource ID" for another schema id.
    std::shared_ptr<DAIS::Type::Iterator> find_by_schema(const DAIS::ResourceID& schemaId) override;

private:
    TSDASchemaSource* m_source; // not owned
};

class PropertyHomeImpl final : public DAIS::Property::Home {
public:
    // nodes: the node home find_by_node looks nodes up in (null: refused).
    explicit PropertyHomeImpl(TSDASchemaSource* source, DAIS::Node::Home* nodes = nullptr)
        : m_source(source), m_nodes(nodes)
    {
    }
    // UnknownResourceID "Unknown Property ID".
    std::shared_ptr<DAIS::Property::Description> find(const DAIS::ResourceID& propertyId) override;
    // One per id in order; an unknown id fails the whole call.
    std::shared_ptr<std::vector<DAIS::Property::Description>>
    find_each(const std::vector<DAIS::ResourceID>& propertyIds) override;
    // The properties of the node's type (the node home's errors; "Unknown
    // Type ID"); without a node home ZEB::GeneralError "Find by Node
    // operation not supported".
    std::shared_ptr<std::vector<DAIS::Property::Description>> find_by_node(const DAIS::ResourceID& node) override;
    // The class's properties in order; UnknownResourceID "Unknown Type ID".
    std::shared_ptr<std::vector<DAIS::Property::Description>> find_by_type(const DAIS::ResourceID& typeId) override;

private:
    TSDASchemaSource* m_source; // not owned
    DAIS::Node::Home* m_nodes;  // not owned; may be null
};

class HSDASessionImpl final : public DAIS::DataAccess::Session {
public:
    HSDASessionImpl(const std::string& name, TSDAServerImpl& server);
    ~HSDASessionImpl() override;
    HSDASessionImpl(const HSDASessionImpl&) = delete;
    HSDASessionImpl& operator=(const HSDASessionImpl&) = delete;

    DAIS::SessionStatus status() override EXCLUDES(m_mutex);
    void set_shutdown_callback(DAIS::ShutdownCallback* callback) override { m_shutdownCallback.store(callback); }
    DAIS::ShutdownCallback* shutdown_callback() override { return m_shutdownCallback.load(); }
    // The first call tells the shutdown callback; later calls do nothing.
    void destroy() override EXCLUDES(m_mutex);
    // ZEB::GeneralError "Group operations not supported", "Simple IO
    // operations not supported", "Node Browse not supported", "Item Browse
    // not supported".
    DAIS::DataAccess::Group::Home* group_home() override;
    void* simple_io_home() override;
    DAIS::DataAccess::Node::Home* node_home() override;
    DAIS::DataAccess::Item::Home* item_home() override;
    // Each made on first use, once.
    DAIS::Type::Home* type_home() override EXCLUDES(m_mutex);
    DAIS::Property::Home* property_home() override EXCLUDES(m_mutex);

private:
    TSDAServerHold m_server;
    TAVREL::SystemObjects::Mutex m_mutex{true};
    DAIS::SessionStatus m_status GUARDED_BY(m_mutex);
    std::atomic<DAIS::ShutdownCallback*> m_shutdownCallback{nullptr};
    bool m_destroyed GUARDED_BY(m_mutex) = false;
    std::unique_ptr<TypeHomeImpl> m_typeHome GUARDED_BY(m_mutex);
    std::unique_ptr<PropertyHomeImpl> m_propertyHome GUARDED_BY(m_mutex);
    std::atomic<TypeHomeImpl*> m_typeHomePtr{nullptr};
    std::atomic<PropertyHomeImpl*> m_propertyHomePtr{nullptr};
};

} // namespace HDA
} // namespace TSDAClient
