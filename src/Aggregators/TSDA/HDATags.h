// The item tags of a mapped historical server: what a historical session
// registers for an item. Each holds the mapped tag that serves the item (set
// by the session) and, for the time-bounded mappings, the Model A instance
// and property it stands for and its bindings per model pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "MappingAPI/MapInfo.h"

namespace MappingAPI {
class Instance;
class Property;
} // namespace MappingAPI

namespace DAIS {

class CMappedTag;

namespace HDA {

class MappedHDAISServerImpl;

// A model pair of the time-bounded mappings: its name, start and end (64-bit
// times, zero when new) and its loaded mapping, of which it holds one
// reference.
struct ModelPairRecord {
    ModelPairRecord() = default;
    ~ModelPairRecord()
    {
        if (mapping != nullptr)
            mapping->Release();
    }
    ModelPairRecord(const ModelPairRecord&) = delete;
    ModelPairRecord& operator=(const ModelPairRecord&) = delete;

    std::string name;
    int64_t startTime = 0;
    int64_t endTime = 0;
    MappingAPI::MapInfo* mapping = nullptr;
};

// What an item stands for in one model pair: the Model B instance and
// property that serve it there.
struct HDABinding {
    const ModelPairRecord* pair = nullptr;
    MappingAPI::Instance* modelBInstance = nullptr;
    MappingAPI::Property* modelBProperty = nullptr;
};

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

    // The bindings of a kept tag are read and changed under its server's mutex.
    void AddBinding(const HDABinding& binding) { m_bindings.push_back(binding); }
    // The tag's binding for the model pair; null when it has none.
    const HDABinding* FindBinding(const ModelPairRecord* pair) const
    {
        for (const HDABinding& binding : m_bindings)
            if (binding.pair == pair)
                return &binding;
        return nullptr;
    }

private:
    Key m_key;
    std::vector<HDABinding> m_bindings;
};

} // namespace HDA
} // namespace DAIS
