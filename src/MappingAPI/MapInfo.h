// The loaded mapping of one model pair: its two models and the class,
// property and instance mappings between them. Execute reads the pair by
// name, loads Model A then Model B and the three kinds of mapping rows; every
// element created on the way is announced through the sources of
// MapInfoBase, on the calling thread. Reference counted: the last Release
// deletes the models (with their elements) and the mappings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/Mappings.h"
#include "MappingAPI/Model.h"
#include "zebutil/RefCount.h"

namespace MappingAPI {

class Factory;

class MapInfo : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>, public MapInfoBase {
public:
    // Holds one reference; nothing is read yet; the default factory.
    MapInfo(MappingDB* db, std::string pairName);
    ~MapInfo() override;

    // A replacement takes effect for the next Execute.
    void SetFactory(Factory* factory) { factory_ = factory; }
    Factory* GetFactory() const { return factory_; }

    // Loads the pair, both models and the class and property mappings, and,
    // with loadInstanceMappings, the instance mappings with their instances.
    // truncated builds both models truncated. Failures are logged and thrown
    // (DBError for the pair and the mapping rows, std::runtime_error from the
    // models); what was built stays until the object is released.
    void Execute(bool loadInstanceMappings, bool truncated);
    // Frees the instance rows of both models; registered instances stay.
    void ClearInstances();

    // The first class mapping of exactly the one class on each side; null when none.
    ClassMapping* FindClassMapping(const Class* modelAClass, const Class* modelBClass) const;
    // Every property mapping, in load order, whose Model A properties all
    // belong to the Model A class and whose Model B properties all belong to
    // the Model B class (a side without properties passes).
    std::vector<PropertyMapping*> GetPropertyMappings(const Class* modelAClass, const Class* modelBClass) const;
    // Take the mapping out and delete it; one not held is left alone.
    void RemoveClassMapping(ClassMapping* mapping);
    void RemovePropertyMapping(PropertyMapping* mapping);
    void RemoveInstanceMapping(InstanceMapping* mapping);

    // "Mapping Information:" as a log line, then the models and every mapping.
    virtual void Dump();

    const std::string& GetPairName() const { return pairName_; }
    Model* GetModelA() const { return modelA_.get(); }
    Model* GetModelB() const { return modelB_.get(); }
    int32_t GetPairIndex() const { return pairIndex_; }
    int32_t GetModelAIndex() const { return modelAIndex_; }
    int32_t GetModelBIndex() const { return modelBIndex_; }

    // Owned, in load order; read directly by the mapped name spaces.
    std::vector<ClassMapping*> classMappings;
    std::vector<PropertyMapping*> propertyMappings;
    std::vector<InstanceMapping*> instanceMappings;

private:
    void GetClassMappings();
    void GetPropMappings();
    void GetInstanceMappings();

    std::string pairName_;
    std::unique_ptr<Model> modelA_;
    std::unique_ptr<Model> modelB_;
    Factory* factory_;
    int32_t pairIndex_ = 0;
    int32_t modelAIndex_ = 0;
    int32_t modelBIndex_ = 0;
};

} // namespace MappingAPI
