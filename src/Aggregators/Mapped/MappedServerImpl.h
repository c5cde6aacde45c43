// The mapped name space: a data-access server whose name space is built once
// from one model pair of the mapping database. Model A becomes the TC57 tree
// (TC57Tree.h), every mapped property of a mapped instance an item tag
// (CMappedTag) holding the Model B instance and property that serve it, and
// the server keeps indexes from identifier texts and paths to tree nodes.
// Reading, writing, sessions and views are left to the aggregators that
// derive from it.
//
// Threads: the full tree, its indexes and the tags do not change once the
// server is built and are read without a lock. In browse mode the browse
// tree grows as clients expand it: its changes and the browse-index look-ups
// hold the server's browse mutex, and the database reads hold the shared
// database's mutex inside it (browse mutex first).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/Mapped/TC57Tree.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "MappingAPI/CreatedEvents.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace MappingAPI {
class InstanceMapping;
class MapInfo;
class MappingDB;
class PropertyMapping;
} // namespace MappingAPI

namespace DAIS {

// The mapping database cannot be used.
class DBAccessError : public std::runtime_error {
public:
    explicit DBAccessError(const std::string& text) : std::runtime_error(text) {}
};

class MappedServerImpl : public ServerImpl,
                         public MappingAPI::ClassCreatedEventHandler,
                         public MappingAPI::InstanceCreatedEventHandler {
public:
    // An empty server; Create builds it later.
    MappedServerImpl();
    // Keeps the name and separators; builds nothing.
    MappedServerImpl(const std::string& pairName, char propertySeparator, char instanceSeparator);
    // Builds the name space (Create); throws what Create throws.
    MappedServerImpl(const std::string& pairName, const std::string& dataSource, const std::string& userId,
                     const std::string& password, bool browse, char propertySeparator, char instanceSeparator);
    // The same with browse mode off.
    MappedServerImpl(const std::string& pairName, const std::string& dataSource, const std::string& userId,
                     const std::string& password, char propertySeparator, char instanceSeparator);
    ~MappedServerImpl() override;

    // Configures the shared database (SharedMappingDB.h) and builds the name
    // space. On failure the database pointer is cleared and the exception
    // passes: DBAccessError "Could not connect to/open Mapping Database",
    // "Could not access Mapping Database" or "Invalid Model Pair Name", or
    // what loading the mapping threw.
    void Create(const std::string& pairName, const std::string& dataSource, const std::string& userId,
                const std::string& password, bool browse, char propertySeparator, char instanceSeparator);
    // Builds the trees, loads the mapping, makes the tags; 0.
    int DoMapping();
    // Makes the tags of every instance mapping; broken mappings are logged
    // and skipped. 0.
    int AddTags();

    // --- look-ups (nodes and tags stay owned by the server)
    InstanceNode* FindInstanceNode(const ResourceID& id) const;
    InstanceNode* FindInstanceNodeByPath(const std::string& path) const;
    // The browse tree in browse mode, else the full tree.
    InstanceNode* FindBrowseInstanceNode(const ResourceID& id) const;
    InstanceNode* FindBrowseInstanceNodeByPath(const std::string& path) const;
    ClassNode* FindClassNode(const ResourceID& id) const;
    ClassProperty* FindClassProperty(const ResourceID& id) const;
    CMappedTag* FindMappedTag(const std::string& path);
    // The physical-model node of the browse tree in browse mode, else of the full tree.
    InstanceNode* GetBrowseRoot() const;
    TC57ClassModelNode* GetClassModelNode() const { return m_classModelNode; }
    char GetPropertySeparator() const { return m_propertySeparator; }
    char GetInstanceSeparator() const { return m_instanceSeparator; }
    bool IsBrowseMode() const { return m_browse != 0; }
    MappingAPI::MapInfo* GetMapInfo() const { return m_mapping.get(); }
    MappingAPI::MappingDB* GetMappingDB() const { return m_db; }
    const std::string& GetPairName() const { return m_pairName; }

    // --- browse tree (called by its nodes while they expand)
    // Enters a browse node in both browse indexes; the first node under a key keeps it.
    void AddBrowseNode(BrowseInstanceNode* node) REQUIRES(m_browseMutex);
    TAVREL::SystemObjects::Mutex& GetBrowseMutex() const RETURN_CAPABILITY(m_browseMutex) { return m_browseMutex; }
    // Browse levels read from the database so far.
    uint64_t GetBrowseReads() const { return m_browseReads.load(); }
    void CountBrowseRead() { ++m_browseReads; }

    // --- the mapping's created events
    void HandleClassCreatedEvent(MappingAPI::ClassCreatedEvent& event) override;
    void HandleInstanceCreatedEvent(MappingAPI::InstanceCreatedEvent& event) override;

    // --- generic server hooks
    // Entries with a mapped tag are accepted with access rights 2 and the
    // tag's Model B data type; the others get item error 2 "Unknown Item ID".
    void TranslateItemID(std::vector<DataAccess::GroupEntry::Description>& entries, std::vector<ItemError>& errors,
                         std::vector<DataAccess::GroupEntry::Result>& results,
                         std::vector<const DataAccess::GroupEntry::Description*>& accepted) override;
    CTag* CreateTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights) override;
    void GetStatus() override {}

    // The canonical type an entry of the tag is given: the Model B property's
    // data type, or for "MeasurementValue.value" of a "MeasurementValue"
    // instance the "Measurement.dataType" of its parent's class.
    static int16_t CanonicalTypeOf(const CMappedTag& tag);

private:
    // Holds one reference of the mapping and releases it when dropped.
    struct MapInfoRef {
        MapInfoRef() = default;
        ~MapInfoRef() { reset(); }
        MapInfoRef(const MapInfoRef&) = delete;
        MapInfoRef& operator=(const MapInfoRef&) = delete;
        MappingAPI::MapInfo* get() const { return info; }
        void reset(MappingAPI::MapInfo* next = nullptr);
        MappingAPI::MapInfo* info = nullptr;
    };

    void AddInstanceTags(MappingAPI::InstanceMapping& mapping);
    void AddPropertyTag(MappingAPI::PropertyMapping& mapping, InstanceNode& node, MappingAPI::Instance* modelBInstance);
    void Unsubscribe();
    // The children of the class-model node.
    std::vector<TAVREL::TreeNS::Branch*> ClassNodes() const;

    std::string m_pairName;
    MappingAPI::MappingDB* m_db = nullptr; // the shared database; not owned
    MapInfoRef m_mapping;
    std::unique_ptr<NamespaceRoot> m_root;
    TC57PhysModelNode* m_physModelNode = nullptr;
    TC57ClassModelNode* m_classModelNode = nullptr;
    mutable TAVREL::SystemObjects::Mutex m_browseMutex;
    std::unique_ptr<NamespaceRoot> m_browseRoot GUARDED_BY(m_browseMutex);
    TC57BrowsePhysModelNode* m_browsePhysModelNode = nullptr; // set once while building
    std::unique_ptr<std::map<MappingAPI::Instance*, InstanceNode*>> m_instanceIndex;
    std::map<std::string, InstanceNode*> m_ids;
    std::map<std::string, InstanceNode*> m_browseIds GUARDED_BY(m_browseMutex);
    std::map<std::string, InstanceNode*> m_paths;
    std::map<std::string, InstanceNode*> m_browsePaths GUARDED_BY(m_browseMutex);
    uint8_t m_browse = 0;
    char m_propertySeparator = '/';
    char m_instanceSeparator = '/';
    bool m_subscribed = false;
    std::atomic<uint64_t> m_browseReads{0};
};

} // namespace DAIS
