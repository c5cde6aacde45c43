// The item tags of a mapped historical server: what a historical session
// registers for an item. Each holds the mapped tag that serves the item (set
// by the session) and, for the time-bounded mappings, the Model A instance
// and property it stands for.
#pragma once

#include <string>

#include "Interfaces/HSDA/Generic/DAISRecords.h"

namespace MappingAPI {
class Instance;
class Property;
} // namespace MappingAPI

namespace DAIS {

class CMappedTag;

namespace HDA {

class MappedHDAISServerImpl;

class CHDAISTag {
public:
    explicit CHDAISTag(MappedHDAISServerImpl* server) : m_server(server) {}
    virtual ~CHDAISTag() = default;
    CHDAISTag(const CHDAISTag&) = delete;
    CHDAISTag& operator=(const CHDAISTag&) = delete;

    void SetMappedTag(CMappedTag* tag) { m_mappedTag = tag; }
    CMappedTag* GetMappedTag() const { return m_mappedTag; }
    MappedHDAISServerImpl* GetServer() const { return m_server; }
    void SetModelAInstance(MappingAPI::Instance* instance) { m_modelAInstance = instance; }
    void SetModelAProperty(MappingAPI::Property* property) { m_modelAProperty = property; }
    MappingAPI::Instance* GetModelAInstance() const { return m_modelAInstance; }
    MappingAPI::Property* GetModelAProperty() const { return m_modelAProperty; }

private:
    CMappedTag* m_mappedTag = nullptr; // owned by the server's tag table
    MappedHDAISServerImpl* m_server;
    MappingAPI::Instance* m_modelAInstance = nullptr;
    MappingAPI::Property* m_modelAProperty = nullptr;
};

// A historical tag under its key: the identifier pair (DAIS::ItemID) or the
// path text.
template <class Key>
class CMappedHDAISTag : public CHDAISTag {
public:
    CMappedHDAISTag(MappedHDAISServerImpl* server, const Key& key) : CHDAISTag(server), m_key(key) {}
    const Key& GetKey() const { return m_key; }

private:
    Key m_key;
};

} // namespace HDA
} // namespace DAIS
