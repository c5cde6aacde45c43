// The mapping information's construction, Execute, lookups, removal, dump
// and destruction; the three mapping loaders are in MapInfoLoad.cpp.
#include "MappingAPI/MapInfo.h"

#include <algorithm>

#include "MappingAPI/DBError.h"
#include "MappingAPI/Factory.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MethodTrace.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MapInfo.cpp";

// The mapping is deleted only when it was found in the vector. A pointer that is not held is
// neither erased nor deleted, which lets the Remove methods accept mappings they do not own.
template <class T>
void RemoveFrom(std::vector<T*>& owned, T* mapping)
{
    auto it = std::find(owned.begin(), owned.end(), mapping);
    if (it == owned.end())
        return;
    // Only the first matching entry is erased, so the vector must never hold the same mapping
    // twice, or a dangling pointer would remain.
    owned.erase(it);
    delete mapping;
}
} // namespace

MapInfo::MapInfo(MappingDB* db, std::string pairName)
    : RefCountedObject(true), MapInfoBase(db), pairName_(std::move(pairName)), factory_(GetDefaultFactory())
{
}

MapInfo::~MapInfo()
{
    // The models first (with every element they registered), then the mappings.
    modelA_.reset();
    modelB_.reset();
    // The mappings live in raw-pointer vectors, so the destructor is the one place that frees them
    // after the models are gone.
    DeleteAll(classMappings);
    DeleteAll(propertyMappings);
    DeleteAll(instanceMappings);
}

void MapInfo::Execute(bool loadInstanceMappings, bool truncated)
{
    MethodTrace trace("MapInfo::Execute", thisFileName);
    {
        // The pair rowset gets its own scope, so it is closed and destroyed before either model is
        // built.
        ModelPairs pair;
        db::HRESULT hr = pair.OpenByName(db_->GetSession(), pairName_);
        if (db::Failed(hr)) {
            std::string errors = GetOLEDBErrorText(hr);
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Error opening the ModelPairs Rowset: %s",
                 errors.c_str());
            throw DBError("Error opening the ModelPairs Rowset");
        }
        bool found = false;
        try {
            // Only the first row under the pair name is read, and any further rows with the same
            // name are ignored.
            found = pair.MoveNext();
        } catch (const DBError&) {
            found = false; // the read failure is logged by the accessor
        }
        if (!found) {
            pair.Close();
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Model Pair Name does not exist");
            throw DBError("Model Pair Name does not exist");
        }
        // NULL columns become 0. For example, a NULL ModelBIndex makes Model B load with index 0
        // instead of failing.
        pairIndex_ = pair.PairIndex.IsNull() ? 0 : pair.PairIndex.value;
        modelAIndex_ = pair.ModelAIndex.IsNull() ? 0 : pair.ModelAIndex.value;
        modelBIndex_ = pair.ModelBIndex.IsNull() ? 0 : pair.ModelBIndex.value;
        pair.Close();
    }
    // Side 0 is Model A and side 1 is Model B. Both are replaced on every call, so a second
    // Execute discards the first models.
    modelA_ = std::make_unique<Model>(db_, 0, modelAIndex_, truncated);
    modelB_ = std::make_unique<Model>(db_, 1, modelBIndex_, truncated);
    // Each model gets the factory and this object as its event source before Load, so the elements
    // it creates are made by factory_ and announced here.
    for (Model* model : {modelA_.get(), modelB_.get()}) {
        model->SetFactory(factory_);
        model->SetMapInfo(this);
        model->Load();
    }
    // The mapping loaders resolve class, property and instance indices in both models, so they
    // must run after both models are loaded.
    GetClassMappings();
    GetPropMappings();
    if (loadInstanceMappings)
        GetInstanceMappings();
}

void MapInfo::ClearInstances()
{
    if (modelA_)
        modelA_->ClearInstances();
    if (modelB_)
        modelB_->ClearInstances();
}

// Only one-to-one mappings can match. A mapping whose Model A side holds modelAClass together with
// another class is never returned.
ClassMapping* MapInfo::FindClassMapping(const Class* modelAClass, const Class* modelBClass) const
{
    for (ClassMapping* mapping : classMappings)
        if (mapping->modelAClasses.size() == 1 && mapping->modelBClasses.size() == 1 &&
            mapping->modelAClasses[0] == modelAClass && mapping->modelBClasses[0] == modelBClass)
            return mapping;
    return nullptr;
}

std::vector<PropertyMapping*> MapInfo::GetPropertyMappings(const Class* modelAClass, const Class* modelBClass) const
{
    std::vector<PropertyMapping*> found;
    // Every mapping is scanned, so the cost grows with the number of mappings and their
    // properties.
    for (PropertyMapping* mapping : propertyMappings) {
        bool sideA = std::all_of(mapping->modelAProperties.begin(), mapping->modelAProperties.end(),
                                 [&](const Property* p) { return p->ownerClass == modelAClass; });
        bool sideB = std::all_of(mapping->modelBProperties.begin(), mapping->modelBProperties.end(),
                                 [&](const Property* p) { return p->ownerClass == modelBClass; });
        if (sideA && sideB)
            found.push_back(mapping);
    }
    return found;
}

// The elements' own lists let go of a removed mapping too, so that none keeps
// a pointer to a deleted one.
void MapInfo::RemoveClassMapping(ClassMapping* mapping)
{
    // The membership check comes first, so the element lists of a mapping that is not held are
    // never touched.
    if (std::find(classMappings.begin(), classMappings.end(), mapping) == classMappings.end())
        return;
    // std::erase removes every occurrence of the mapping from each class's list, so a class listed
    // twice on a side is still cleaned.
    for (const auto* side : {&mapping->modelAClasses, &mapping->modelBClasses})
        for (Class* cls : *side)
            std::erase(cls->classMappings, mapping);
    RemoveFrom(classMappings, mapping);
}

void MapInfo::RemovePropertyMapping(PropertyMapping* mapping)
{
    if (std::find(propertyMappings.begin(), propertyMappings.end(), mapping) == propertyMappings.end())
        return;
    for (const auto* side : {&mapping->modelAProperties, &mapping->modelBProperties})
        for (Property* property : *side)
            std::erase(property->propertyMappings, mapping);
    RemoveFrom(propertyMappings, mapping);
}

// Only the owning vector is updated here, because the instances keep no list of their mappings
// that could point back.
void MapInfo::RemoveInstanceMapping(InstanceMapping* mapping) { RemoveFrom(instanceMappings, mapping); }

void MapInfo::Dump()
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Mapping Information:");
    slogc(sLogCtrl, "Models:");
    // A model that was never built (Execute failed at the pair) has nothing to show.
    if (modelA_)
        modelA_->Dump();
    if (modelB_)
        modelB_->Dump();
    // Mappings are dumped in load order, after both models.
    for (ClassMapping* mapping : classMappings)
        mapping->Dump();
    for (PropertyMapping* mapping : propertyMappings)
        mapping->Dump();
    for (InstanceMapping* mapping : instanceMappings)
        mapping->Dump();
}

} // namespace MappingAPI
