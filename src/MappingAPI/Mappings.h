// The mappings between the two models of a pair: class, property and
// instance mappings, each naming elements of Model A and of Model B. The
// element lists are references; the mapping information owns the mappings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MappingAPI {

class Class;
class Property;
class Instance;
class MapInfoBase;

class Mapping {
public:
    Mapping() = default;
    virtual ~Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Called by the loader once the mapping's rows are complete; mappings
    // have no created event, so it does nothing.
    virtual void NotifyCreated() {}
    // Called by each destructor; does nothing here.
    virtual void Cleanup() {}
    // Continuation lines of the log.
    virtual void Dump() = 0;
};

class ClassMapping : public Mapping {
public:
    ~ClassMapping() override { Cleanup(); }
    void Dump() override;
    // Writes the text into the mapping's UserInfo column (an empty text as
    // NULL) through its mapping information's database; 0, or 5 when the
    // command fails. The field is not changed.
    int SetUserInfo(const std::string& text);

    std::vector<Class*> modelAClasses;
    std::vector<Class*> modelBClasses;
    std::string UserInfo;
    std::string ConnectorInfo;
    int32_t MappingIndex = 0;
    MapInfoBase* mapInfo = nullptr;
};

class PropertyMapping : public Mapping {
public:
    ~PropertyMapping() override { Cleanup(); }
    void Dump() override;
    int SetUserInfo(const std::string& text);

    std::vector<Property*> modelAProperties;
    std::vector<Property*> modelBProperties;
    std::string UserInfo;
    std::string ConnectorInfo;
    int32_t Status = 0;
    int32_t MappingIndex = 0;
    MapInfoBase* mapInfo = nullptr;
};

class InstanceMapping : public Mapping {
public:
    ~InstanceMapping() override { Cleanup(); }
    void Dump() override;
    int SetUserInfo(const std::string& text);

    std::vector<Instance*> modelAInstances;
    std::vector<Instance*> modelBInstances;
    int32_t Status = 0;
    int32_t MappingIndex = 0;
    MapInfoBase* mapInfo = nullptr;
};

} // namespace MappingAPI
