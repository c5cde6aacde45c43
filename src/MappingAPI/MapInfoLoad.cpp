// Loading the class, property and instance mappings of a model pair. The rows
// of one mapping share its MappingIndex and come in key order: a new
// MappingIndex starts the next mapping, each distinct Model A key adds a
// Model A element, and only the rows of the first Model A key add Model B
// elements, so every element is added once.
#include <cinttypes>
#include <memory>

#include "MappingAPI/DBError.h"
#include "MappingAPI/Factory.h"
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MethodTrace.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MapInfoLoad.cpp";

// On failure it logs the OLE DB error text with the message and then throws DBError carrying only
// the message.
void ThrowIfFailed(db::HRESULT hr, const char* text)
{
    if (db::Succeeded(hr))
        return;
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", text, errors.c_str());
    throw DBError(text);
}

// Logs "<what> with index = N" and throws DBError "<what>".
[[noreturn]] void Missing(const char* what, int32_t index)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s with index = %" PRId32, what, index);
    throw DBError(what);
}

// A NULL column leaves the field as it was, which is the empty string on a newly made mapping.
template <uint32_t N>
void SetIfNotNull(std::string& field, const TextColumn<N>& column)
{
    if (!column.IsNull())
        field = column.value;
}

// A NULL column reads as 0, so a NULL MappingIndex joins the rows whose MappingIndex is 0.
int32_t IntOf(const IntColumn& column) { return column.IsNull() ? 0 : column.value; }

Class* ClassOf(Model& model, int32_t classIndex, const char* missing)
{
    // Failing to find the class never returns here, because Missing always throws.
    Class* cls = model.FindClass(classIndex);
    if (cls == nullptr)
        Missing(missing, classIndex);
    return cls;
}

Property* PropertyOf(Model& model, int32_t classIndex, int32_t propIndex, const char* missingClass,
                     const char* missingProperty)
{
    // The property is searched only inside the given class, so a property index that exists under
    // another class still counts as missing.
    Property* property = ClassOf(model, classIndex, missingClass)->FindProperty(propIndex);
    if (property == nullptr)
        Missing(missingProperty, propIndex);
    return property;
}

// Walks one mapping's rows: which mapping a row belongs to and whether it
// adds a Model A element and a Model B element.
struct MappingWalk {
    // The value -1 marks that no Model A key has been seen yet, so a real key of -1 would not be
    // told apart from a new mapping.
    int32_t keyA = -1;
    bool firstA = false;
    // A new mapping begins: the Model A key starts again.
    void Restart() { keyA = -1; }
    // Whether this row's Model A key is new; then whether it is the mapping's first.
    bool NewKeyA(int32_t key)
    {
        // For one mapping with rows (A3,B5), (A3,B6), (A4,B5), (A4,B6): row one sets firstA true
        // and adds A3 and B5. Row two repeats A3, firstA stays true, and it adds B6. Row three
        // adds A4 and sets firstA false. Row four adds nothing. The result is A{3,4} and B{5,6}.
        if (key == keyA)
            return false;
        firstA = keyA == -1;
        keyA = key;
        return true;
    }
};
} // namespace

void MapInfo::GetClassMappings()
{
    MethodTrace trace("MapInfo::GetClassMappings", thisFileName);
    ClassMappings rows;
    ThrowIfFailed(rows.Open(db_->GetSession(), pairIndex_), "Error opening the ClassMappings Rowset");
    ClassMapping* current = nullptr;
    MappingWalk walk;
    while (rows.MoveNext()) {
        // A row missing either class index is skipped entirely and does not start a mapping.
        if (rows.ModelAClassIndex.IsNull() || rows.ModelBClassIndex.IsNull())
            continue;
        int32_t mappingIndex = IntOf(rows.MappingIndex);
        // A change of MappingIndex closes the current mapping. NotifyCreated runs only once all of
        // a mapping's rows are attached.
        if (current == nullptr || mappingIndex != current->MappingIndex) {
            if (current != nullptr)
                current->NotifyCreated();
            std::unique_ptr<ClassMapping> mapping = factory_->CreateClassMapping();
            mapping->mapInfo = this;
            mapping->MappingIndex = mappingIndex;
            SetIfNotNull(mapping->UserInfo, rows.UserInfo);
            SetIfNotNull(mapping->ConnectorInfo, rows.ConnectorInfo);
            current = mapping.get();
            // The mapping passes into classMappings before any lookup can throw, so on a failed
            // load it is still freed by the destructor.
            classMappings.push_back(mapping.release());
            walk.Restart();
        }
        if (walk.NewKeyA(rows.ModelAClassIndex.value)) {
            Class* cls = ClassOf(*modelA_, rows.ModelAClassIndex.value, "Could not find Model A class");
            current->modelAClasses.push_back(cls);
            // Each class keeps a back-link to the mapping, which RemoveClassMapping later clears.
            cls->classMappings.push_back(current);
        }
        if (walk.firstA) {
            Class* cls = ClassOf(*modelB_, rows.ModelBClassIndex.value, "Could not find Model B class");
            current->modelBClasses.push_back(cls);
            cls->classMappings.push_back(current);
        }
    }
    // The loop only notifies a mapping when the next one starts, so the last mapping needs this
    // call.
    if (current != nullptr)
        current->NotifyCreated();
    rows.Close();
}

void MapInfo::GetPropMappings()
{
    MethodTrace trace("MapInfo::GetPropMappings", thisFileName);
    PropMappings rows;
    ThrowIfFailed(rows.Open(db_->GetSession(), pairIndex_), "Error opening the PropMappings Rowset");
    PropertyMapping* current = nullptr;
    MappingWalk walk;
    while (rows.MoveNext()) {
        if (rows.ModelAPropIndex.IsNull() || rows.ModelBPropIndex.IsNull())
            continue;
        int32_t mappingIndex = IntOf(rows.MappingIndex);
        if (current == nullptr || mappingIndex != current->MappingIndex) {
            if (current != nullptr)
                current->NotifyCreated();
            std::unique_ptr<PropertyMapping> mapping = factory_->CreatePropertyMapping();
            mapping->mapInfo = this;
            mapping->MappingIndex = mappingIndex;
            SetIfNotNull(mapping->UserInfo, rows.UserInfo);
            SetIfNotNull(mapping->ConnectorInfo, rows.ConnectorInfo);
            // Status, like UserInfo and ConnectorInfo, comes from the mapping's first row only.
            mapping->Status = IntOf(rows.Status);
            current = mapping.get();
            propertyMappings.push_back(mapping.release());
            walk.Restart();
        }
        if (walk.NewKeyA(rows.ModelAPropIndex.value)) {
            // A NULL class index reads as 0, so the property is looked up in class 0.
            Property* property = PropertyOf(*modelA_, IntOf(rows.ModelAClassIndex), rows.ModelAPropIndex.value,
                                            "Could not find Model A class", "Could not find Model A property");
            current->modelAProperties.push_back(property);
            property->propertyMappings.push_back(current);
        }
        if (walk.firstA) {
            Property* property = PropertyOf(*modelB_, IntOf(rows.ModelBClassIndex), rows.ModelBPropIndex.value,
                                            "Could not find Model B class", "Could not find Model B property");
            current->modelBProperties.push_back(property);
            property->propertyMappings.push_back(current);
        }
    }
    if (current != nullptr)
        current->NotifyCreated();
    rows.Close();
}

void MapInfo::GetInstanceMappings()
{
    MethodTrace trace("MapInfo::GetInstanceMappings", thisFileName);
    InstanceMappings rows;
    ThrowIfFailed(rows.Open(db_->GetSession(), pairIndex_), "Error opening the InstanceMappings Rowset");
    InstanceMapping* current = nullptr;
    // If the rows run A-missing on mapping 9, then more rows of 9, then 10: the rows of 9 are
    // skipped until 10 starts a new mapping.
    bool dropped = false; // the current MappingIndex was dropped: its rows are skipped
    int32_t currentIndex = 0;
    MappingWalk walk;
    while (rows.MoveNext()) {
        if (rows.ModelA.InstanceIndex.IsNull() || rows.ModelB.InstanceIndex.IsNull())
            continue;
        int32_t mappingIndex = IntOf(rows.MappingIndex);
        // True once any mapping, kept or dropped, has begun. Before that, currentIndex holds no
        // real MappingIndex.
        bool started = current != nullptr || dropped;
        // Later rows of a dropped mapping must not start it again.
        if (started && mappingIndex == currentIndex && dropped)
            continue;
        if (!started || mappingIndex != currentIndex) {
            if (current != nullptr)
                current->NotifyCreated();
            std::unique_ptr<InstanceMapping> mapping = factory_->CreateInstanceMapping();
            mapping->mapInfo = this;
            mapping->MappingIndex = mappingIndex;
            mapping->Status = IntOf(rows.Status);
            current = mapping.get();
            currentIndex = mappingIndex;
            dropped = false;
            instanceMappings.push_back(mapping.release());
            walk.Restart();
        }
        if (walk.NewKeyA(rows.ModelA.InstanceIndex.value)) {
            Instance* instance = modelA_->FindInstance(rows.ModelA.InstanceIndex.value);
            // An instance not yet in the model is built from this row. A null result means the
            // model did not take it.
            if (instance == nullptr)
                instance = modelA_->AddInstance(rows);
            if (instance == nullptr) {
                // A truncated Model A skipped the instance: the whole mapping goes.
                RemoveInstanceMapping(current);
                current = nullptr;
                dropped = true;
                continue;
            }
            current->modelAInstances.push_back(instance);
        }
        if (walk.firstA) {
            Instance* instance = modelB_->FindInstance(rows.ModelB.InstanceIndex.value);
            if (instance == nullptr)
                instance = modelB_->AddInstance(rows);
            // A Model B instance that cannot be found or added is left out, and the mapping is
            // kept.
            if (instance != nullptr)
                current->modelBInstances.push_back(instance);
        }
    }
    if (current != nullptr)
        current->NotifyCreated();
    rows.Close();
}

} // namespace MappingAPI
