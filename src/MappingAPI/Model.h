// One model of a model pair held in memory: its domains with their
// enumerations and its classes with their properties, parents and
// associations, read from the mapping database and made through a factory.
// Side 0 is Model A, side 1 Model B. A model takes no lock: it is built and
// read by one thread at a time, and its database's session must not be used
// by two threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MappingAPI/MappingRecords.h"
#include "MappingAPI/ModelElements.h"

namespace MappingAPI {

class Factory;
class MapInfoBase;
class MappingDB;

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
};

} // namespace MappingAPI
