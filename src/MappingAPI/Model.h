// One model of a model pair held in memory: its domains with their
// enumerations and its classes with their properties, parents and
// associations, read from the mapping database and made through a factory;
// and the instances that the instance mappings name, registered on demand
// with their parent chains and items (ModelInstances.cpp).
// Side 0 is Model A, side 1 Model B. A model takes no lock: it is built and
// read by one thread at a time, and its database's session must not be used
// by two threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MappingAPI/MappingRecords.h"
#include "MappingAPI/ModelElements.h"

namespace MappingAPI {

class Factory;
class MapInfoBase;
class MappingDB;
class InstanceMappings;
class InstancesWithClassInfo;
struct InstanceMappingSide;

// One row of a model's instance view, held while the instance mappings load.
struct InstanceInfo {
    int32_t ClassIndex = 0;
    std::string Description;
    std::string ID;
    int32_t InstanceIndex = 0;
    std::string Name;
    int32_t ParentInstanceIndex = -1; // -1 when none
    bool Sourced = false;             // the database's true is -1
    int32_t State = 0;
    std::string URI;
    std::string FromBackendValue;
    std::string ToBackendValue;
};

// One row of a model's items table.
struct ItemRow {
    int32_t ItemIndex = 0;
    int32_t InstanceIndex = 0;
    int32_t PropIndex = 0;
    int32_t DataType = 0;
};

class Model {
public:
    // Reads the model's record of that side and index (a missing row leaves
    // the record and the name empty); throws DBError when it cannot be read.
    Model(MappingDB* db, int32_t side, int32_t modelIndex, bool truncated);
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Both before Load. Without mapping information nothing is announced.
    void SetMapInfo(MapInfoBase* mapInfo) { mapInfo_ = mapInfo; }
    void SetFactory(Factory* factory) { factory_ = factory; }

    // Domains, then classes with their properties, parents and associations,
    // each element announced as it is complete. Failures are logged and
    // thrown (DBError for a rowset, std::runtime_error for a missing class);
    // what was loaded before stays in the model.
    void Load();
    void LoadDomains();
    // Classes and properties, then SetClassHierarchy and SetAssociations.
    void SetClassInfo();
    void SetClassHierarchy();
    void SetAssociations();

    // Lookups; null when nothing matches. By index: the first in load order.
    Class* FindClass(int32_t classIndex) const;
    Class* FindClassByName(const std::string& name) const;
    Class* FindClassByID(const std::string& id) const;
    Domain* FindDomain(int32_t domainIndex) const;
    Domain* FindDomainByName(const std::string& name) const;

    // Instances (ModelInstances.cpp). Every failure is logged and thrown as
    // std::runtime_error; instances registered before it stay registered.
    // Registers the instance that the mapping row names on this model's side,
    // with its missing ancestors and its items, and announces it; null when a
    // truncated Model A skips an instance that is not a leaf.
    Instance* AddInstance(const InstanceMappings& row);
    // Registers the missing ancestors of a registered instance, topmost
    // announced first.
    void AddInstanceChain(Instance* instance);
    // New, unregistered instances without a parent, or the children of the
    // parent, read from the database; they belong to the caller.
    std::vector<std::unique_ptr<Instance>> GetRootInstances();
    std::vector<std::unique_ptr<Instance>> GetChildInstances(Instance* parent);
    // Frees the instance rows and item rows; registered instances stay.
    void ClearInstances();
    // Registered instances; null when none matches.
    Instance* FindInstance(int32_t instanceIndex) const;
    Instance* FindInstanceByURI(const std::string& uri) const;
    Instance* FindInstanceByID(const std::string& id) const;
    const InstanceInfo* FindInstanceInfo(int32_t instanceIndex) const;
    // Empties items, then appends the item rows of the instance in read order.
    void GetInstanceItems(int32_t instanceIndex, std::vector<ItemRow>& items) const;
    const std::vector<Instance*>& GetInstances() const { return instances_; }

    // "Model ID = %d" (the side) as a log line, then its domains and classes.
    virtual void Dump();

    int32_t GetSide() const { return side_; }
    int32_t GetModelIndex() const { return modelIndex_; }
    const std::string& GetName() const { return name_; }
    const ModelRecord& GetRecord() const { return record_; }
    bool IsTruncated() const { return truncated_; }
    const std::vector<Class*>& GetClasses() const { return classes_; }
    const std::vector<Domain*>& GetDomains() const { return domains_; }
    MapInfoBase* GetMapInfo() const { return mapInfo_; }
    MappingDB* GetMappingDB() const { return db_; }
    Factory* GetFactory() const { return factory_; }

private:
    void LoadInstances();
    void LoadAllInstances();
    void LoadTruncatedInstances();
    void LoadRootInstances();
    void LoadLeafInstances();
    void ProcessInstances(InstancesWithClassInfo& rows);
    void ProcessLeafInstances(InstancesWithClassInfo& rows);
    Instance* AddModelAInstance(const InstanceMappingSide& row);
    Instance* AddModelBInstance(const InstanceMappingSide& row);
    // Steps shared by the two: the instance of one side's mapping columns.
    Instance* AddSideInstance(const InstanceMappingSide& row);
    void Register(Instance* instance);
    std::vector<std::unique_ptr<Instance>> GetInstances(InstancesWithClassInfo& rows, Instance* parent);

    int32_t side_;
    int32_t modelIndex_;
    std::string name_;
    ModelRecord record_;
    std::vector<Class*> classes_; // owned, in load order
    std::map<std::string, Class*> classesByID_;
    std::map<std::string, Class*> classesByName_;
    std::vector<Domain*> domains_; // owned, in load order
    MapInfoBase* mapInfo_ = nullptr;
    MappingDB* db_;
    Factory* factory_ = nullptr;
    bool truncated_;
    std::vector<Instance*> instances_; // registered, owned
    std::map<std::string, Instance*> instancesByURI_;
    std::map<std::string, Instance*> instancesByID_;
    std::map<int32_t, Instance*> instancesByIndex_;
    std::map<int32_t, InstanceInfo> instanceInfos_;
    std::multimap<int32_t, ItemRow> itemRows_; // read order within one key
};

// The parent index written in a truncated model's connector text: an empty
// text gives 0, a decimal integer its value; any other text is logged and
// thrown as std::runtime_error "Invalid parent instance index".
int32_t ParseParentIndex(const std::string& text);

} // namespace MappingAPI
