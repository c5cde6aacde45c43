// A model's instances: the instance and item rows read once on demand, the
// instances registered for the instance mappings with their parent chains
// and items, and the root and child instances read for browsing.
#include <charconv>
#include <memory>
#include <stdexcept>

#include "MappingAPI/Factory.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MethodTrace.h"
#include "MappingAPI/Model.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "ModelInstances.cpp";

// Logs the text and throws it.
[[noreturn]] void Fail(const char* text)
{
    // __LINE__ is this line, so every Fail is logged at the same place; the log text and the
    // exception message are the same.
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", text);
    throw std::runtime_error(text);
}

// A query that did not open: logged with the provider's text and thrown;
// nothing is read from it.
void ThrowIfFailed(db::HRESULT hr, const char* text)
{
    // On success nothing is logged; on failure only the log gets the provider's error text, and
    // the exception carries the short text.
    if (db::Succeeded(hr))
        return;
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", text, errors.c_str());
    throw std::runtime_error(text);
}

// A NULL column leaves the field as it was, which for a freshly built object is empty.
template <uint32_t N>
void SetIfNotNull(std::string& field, const TextColumn<N>& column)
{
    if (!column.IsNull())
        field = column.value;
}

// IntOf turns NULL into 0, while ParentOf turns it into -1, the "no parent" marker, so a NULL
// parent column never reads as parent 0.
int32_t IntOf(const IntColumn& column) { return column.IsNull() ? 0 : column.value; }
int32_t ParentOf(const IntColumn& column) { return column.IsNull() ? -1 : column.value; }
} // namespace

// Examples: "" gives 0, "42" gives 42 and "-3" gives -3; "+5", " 7" and "12ab" (ptr short of end)
// throw, as does a value too large for int32_t (result_out_of_range). An empty text means parent
// 0, not -1.
int32_t ParseParentIndex(const std::string& text)
{
    if (text.empty())
        return 0;
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Invalid parent instance index: '%s'", text.c_str());
        throw std::runtime_error("Invalid parent instance index");
    }
    return value;
}

void Model::LoadInstances()
{
    // The instance rows act as the load-once guard: once any are held, later calls return at once
    // without reading items again.
    if (!instanceInfos_.empty())
        return;
    MethodTrace trace("Model::LoadInstances", thisFileName);
    // Read again after ClearInstances or when a model has no instance rows;
    // the item rows are replaced, never doubled.
    itemRows_.clear();
    {
        // Items are keyed by instance index in a multimap, and emplace keeps equal keys in
        // insertion order, so each instance's items stay in read order.
        Items rows;
        ThrowIfFailed(rows.Open(db_->GetSession(), side_, modelIndex_), "Could not open Items Rowset");
        while (rows.MoveNext()) {
            ItemRow item;
            item.ItemIndex = IntOf(rows.ItemIndex);
            item.InstanceIndex = IntOf(rows.InstanceIndex);
            item.PropIndex = IntOf(rows.PropIndex);
            item.DataType = IntOf(rows.DataType);
            itemRows_.emplace(item.InstanceIndex, item);
        }
        // The item rowset is closed before any instance rowset is opened on the same session.
        rows.Close();
    }
    // A truncated model reads its root rows and its leaf rows in two queries; otherwise a single
    // query reads every instance.
    if (truncated_)
        LoadTruncatedInstances();
    else
        LoadAllInstances();
}

void Model::LoadAllInstances()
{
    MethodTrace trace("Model::LoadAllInstances", thisFileName);
    InstancesWithClassInfo rows;
    ThrowIfFailed(rows.OpenAll(db_->GetSession(), side_, modelIndex_), "Could not open Instances Rowset");
    ProcessInstances(rows);
}

void Model::LoadTruncatedInstances()
{
    MethodTrace trace("Model::LoadTruncatedInstances", thisFileName);
    // Roots are read first, so emplace keeps the root's record for an index that the leaf query
    // returns again.
    LoadRootInstances();
    LoadLeafInstances();
}

void Model::LoadRootInstances()
{
    MethodTrace trace("Model::LoadRootInstances", thisFileName);
    InstancesWithClassInfo rows;
    rows.SetReadError("Could not open Root Instances Rowset");
    ThrowIfFailed(rows.OpenRoots(db_->GetSession(), side_, modelIndex_), "Could not open Root Instances Rowset");
    ProcessInstances(rows);
}

void Model::LoadLeafInstances()
{
    MethodTrace trace("Model::LoadLeafInstances", thisFileName);
    InstancesWithClassInfo rows;
    rows.SetReadError("Could not open Leaf Instances Rowset");
    ThrowIfFailed(rows.OpenLeaves(db_->GetSession(), side_, modelIndex_), "Could not open Leaf Instances Rowset");
    ProcessLeafInstances(rows);
}

namespace {
InstanceInfo InfoOf(const InstancesWithClassInfo& rows)
{
    InstanceInfo info;
    info.ClassIndex = IntOf(rows.ClassIndex);
    SetIfNotNull(info.Description, rows.InstanceDescription);
    SetIfNotNull(info.ID, rows.InstanceID);
    info.InstanceIndex = IntOf(rows.InstanceIndex);
    info.Name = rows.InstanceName.Text();
    info.ParentInstanceIndex = ParentOf(rows.ParentInstanceIndex);
    // Only -1 counts as true; NULL and every other value, 1 included, give false.
    info.Sourced = !rows.Sourced.IsNull() && rows.Sourced.value == -1;
    info.State = IntOf(rows.State);
    info.URI = rows.URI.Text();
    SetIfNotNull(info.FromBackendValue, rows.FromBackendValue);
    SetIfNotNull(info.ToBackendValue, rows.ToBackendValue);
    return info;
}
} // namespace

void Model::ProcessInstances(InstancesWithClassInfo& rows)
{
    MethodTrace trace("Model::ProcessInstances", thisFileName);
    while (rows.MoveNext()) {
        InstanceInfo info = InfoOf(rows);
        instanceInfos_.emplace(info.InstanceIndex, std::move(info)); // the first record stays
    }
    rows.Close();
}

void Model::ProcessLeafInstances(InstancesWithClassInfo& rows)
{
    MethodTrace trace("Model::ProcessLeafInstances", thisFileName);
    while (rows.MoveNext()) {
        InstanceInfo info = InfoOf(rows);
        // A leaf names its parent in its connector text; without one it is a root.
        info.ParentInstanceIndex =
            rows.InstanceConnectorInfo.IsNull() ? -1 : ParseParentIndex(rows.InstanceConnectorInfo.Text());
        instanceInfos_.emplace(info.InstanceIndex, std::move(info)); // a root that is also a leaf stays a root
    }
    rows.Close();
}

Instance* Model::AddInstance(const InstanceMappings& row)
{
    MethodTrace trace("Model::AddInstance", thisFileName);
    // The rows must be loaded before the side methods run, since the truncated skip test and the
    // parent chain both look them up.
    LoadInstances();
    // Side 0 takes the Model A columns of the mapping row, any other side the Model B columns.
    Instance* instance = side_ == 0 ? AddModelAInstance(row.ModelA) : AddModelBInstance(row.ModelB);
    if (instance == nullptr)
        return nullptr;
    // The chain is built before the items and the announcement, so every missing ancestor is
    // registered and announced before this instance.
    AddInstanceChain(instance);
    for (auto [it, end] = itemRows_.equal_range(instance->InstanceIndex); it != end; ++it) {
        const ItemRow& itemRow = it->second;
        Item item;
        item.side = side_;
        // The key equals the index just registered, so this finds the instance itself; a failure
        // here or at the property leaves the instance registered with part of its items and not
        // announced.
        item.instance = FindInstance(itemRow.InstanceIndex);
        if (item.instance == nullptr)
            Fail("Could not find instance");
        // Properties are matched by PropIndex on the instance's own class only.
        item.property = item.instance->instanceClass->FindProperty(itemRow.PropIndex);
        if (item.property == nullptr)
            Fail("Could not find property");
        item.DataType = itemRow.DataType;
        item.ItemIndex = itemRow.ItemIndex;
        instance->items.push_back(item);
    }
    // The announcement waits until the items list is complete.
    instance->NotifyCreated();
    return instance;
}

Instance* Model::AddModelAInstance(const InstanceMappingSide& row)
{
    MethodTrace trace("Model::AddModelAInstance", thisFileName);
    // Each index is registered once; a second mapping row for the same Model A instance throws.
    if (FindInstance(IntOf(row.InstanceIndex)) != nullptr)
        Fail("Instance already present");
    // A truncated Model A holds rows only for roots and leaves, so any other index is logged and
    // skipped with null. Model B has no such test.
    if (truncated_ && FindInstanceInfo(IntOf(row.InstanceIndex)) == nullptr) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Skipping non-leaf mapping...");
        return nullptr;
    }
    return AddSideInstance(row);
}

Instance* Model::AddModelBInstance(const InstanceMappingSide& row)
{
    MethodTrace trace("Model::AddModelBInstance", thisFileName);
    if (FindInstance(IntOf(row.InstanceIndex)) != nullptr)
        Fail("Instance already present");
    return AddSideInstance(row);
}

Instance* Model::AddSideInstance(const InstanceMappingSide& row)
{
    std::unique_ptr<Instance> instance = factory_->CreateInstance();
    instance->side = side_;
    instance->model = this;
    instance->InstanceIndex = IntOf(row.InstanceIndex);
    // Example: truncated with parent column 7 and connector text "12" gives 12; not truncated
    // gives 7; a NULL parent column gives -1 either way.
    if (row.ParentInstanceIndex.IsNull())
        instance->ParentInstanceIndex = -1;
    else if (!truncated_)
        instance->ParentInstanceIndex = row.ParentInstanceIndex.value;
    else if (row.InstanceConnectorInfo.IsNull())
        instance->ParentInstanceIndex = -1; // as a leaf read without connector text: a root
    else
        instance->ParentInstanceIndex = ParseParentIndex(row.InstanceConnectorInfo.Text());
    // If the class is not loaded, Fail throws and the unique_ptr deletes the instance, so nothing
    // is registered.
    instance->instanceClass = FindClass(IntOf(row.ClassIndex));
    if (instance->instanceClass == nullptr)
        Fail("Could not find class");
    instance->Name = row.InstanceName.Text();
    SetIfNotNull(instance->ID, row.InstanceID);
    instance->URI = row.URI.Text();
    SetIfNotNull(instance->Description, row.InstanceDescription);
    instance->State = IntOf(row.State);
    instance->Sourced = !row.Sourced.IsNull() && row.Sourced.value == -1;
    SetIfNotNull(instance->FromBackendValue, row.FromBackendValue);
    SetIfNotNull(instance->ToBackendValue, row.ToBackendValue);
    // Ownership moves to the model only after every step that can throw.
    Instance* registered = instance.release();
    Register(registered);
    return registered;
}

void Model::Register(Instance* instance)
{
    // instances_ takes ownership; an empty URI or ID is not indexed, and emplace keeps the first
    // instance registered under a duplicate URI or ID.
    instances_.push_back(instance);
    if (!instance->URI.empty())
        instancesByURI_.emplace(instance->URI, instance);
    if (!instance->ID.empty())
        instancesByID_.emplace(instance->ID, instance);
    instancesByIndex_.emplace(instance->InstanceIndex, instance);
}

void Model::AddInstanceChain(Instance* instance)
{
    MethodTrace trace("Model::AddInstanceChain", thisFileName);
    LoadInstances();
    // An instance already linked, or a root (-1), needs no chain.
    if (instance->parent != nullptr || instance->ParentInstanceIndex == -1)
        return;
    // An already registered parent is only linked, not announced again.
    if (Instance* parent = FindInstance(instance->ParentInstanceIndex)) {
        instance->parent = parent;
        return;
    }
    // In a truncated model only root and leaf rows are read, so a parent outside them throws here.
    const InstanceInfo* info = FindInstanceInfo(instance->ParentInstanceIndex);
    if (info == nullptr)
        Fail("Could not find Instance Info");
    std::unique_ptr<Instance> parent = factory_->CreateInstance();
    parent->side = side_;
    parent->model = this;
    parent->InstanceIndex = info->InstanceIndex;
    // The parent's own parent index comes from its row, which for a truncated leaf was taken from
    // its connector text.
    parent->ParentInstanceIndex = info->ParentInstanceIndex;
    parent->instanceClass = FindClass(info->ClassIndex);
    if (parent->instanceClass == nullptr)
        Fail("Could not find parent class");
    parent->Name = info->Name;
    parent->URI = info->URI;
    parent->ID = info->ID;
    parent->Description = info->Description;
    parent->State = info->State;
    parent->Sourced = info->Sourced;
    parent->FromBackendValue = info->FromBackendValue;
    parent->ToBackendValue = info->ToBackendValue;
    Instance* registered = parent.release();
    instance->parent = registered;
    // Registered before the walk goes on, so a chain that points back into
    // itself ends at this instance.
    Register(registered);
    // The recursion climbs first and NotifyCreated runs after it returns. Example: for chain A → B
    // → C with C registered, B is registered, then A, which is a root; A is announced, then B.
    AddInstanceChain(registered);
    registered->NotifyCreated();
}

// The returned instances are neither registered nor announced, and they have no items.
std::vector<std::unique_ptr<Instance>> Model::GetRootInstances()
{
    MethodTrace trace("Model::GetRootInstances", thisFileName);
    InstancesWithClassInfo rows;
    rows.SetReadError("Could not open Root Instances Rowset");
    ThrowIfFailed(rows.OpenRoots(db_->GetSession(), side_, modelIndex_), "Could not open Root Instances Rowset");
    return GetInstances(rows, nullptr);
}

std::vector<std::unique_ptr<Instance>> Model::GetChildInstances(Instance* parent)
{
    MethodTrace trace("Model::GetChildInstances", thisFileName);
    // A null parent throws without a log line.
    if (parent == nullptr)
        throw std::invalid_argument("No parent instance");
    InstancesWithClassInfo rows;
    rows.SetReadError("Could not open Root Instances Rowset");
    ThrowIfFailed(rows.OpenChildren(db_->GetSession(), side_, modelIndex_, parent->InstanceIndex),
                  "Could not open Root Instances Rowset");
    return GetInstances(rows, parent);
}

std::vector<std::unique_ptr<Instance>> Model::GetInstances(InstancesWithClassInfo& rows, Instance* parent)
{
    MethodTrace trace("Model::GetInstances", thisFileName);
    std::vector<std::unique_ptr<Instance>> instances;
    while (rows.MoveNext()) {
        std::unique_ptr<Instance> instance = factory_->CreateInstance();
        instance->side = side_;
        instance->model = this;
        instance->parent = parent;
        instance->InstanceIndex = IntOf(rows.InstanceIndex);
        // Only index, parent, class, name, ID, URI and description are filled; State, Sourced and
        // the backend values keep their defaults.
        instance->ParentInstanceIndex = ParentOf(rows.ParentInstanceIndex);
        instance->instanceClass = FindClass(IntOf(rows.ClassIndex));
        if (instance->instanceClass == nullptr)
            Fail("Could not find class");
        instance->Name = rows.InstanceName.Text();
        SetIfNotNull(instance->ID, rows.InstanceID);
        instance->URI = rows.URI.Text();
        SetIfNotNull(instance->Description, rows.InstanceDescription);
        instances.push_back(std::move(instance));
    }
    rows.Close();
    return instances;
}

void Model::ClearInstances()
{
    // Registered instances and their lookup maps stay, so FindInstance still finds them; the next
    // LoadInstances reads the rows again.
    instanceInfos_.clear();
    itemRows_.clear();
}

Instance* Model::FindInstance(int32_t instanceIndex) const
{
    auto it = instancesByIndex_.find(instanceIndex);
    return it != instancesByIndex_.end() ? it->second : nullptr;
}

Instance* Model::FindInstanceByURI(const std::string& uri) const
{
    auto it = instancesByURI_.find(uri);
    return it != instancesByURI_.end() ? it->second : nullptr;
}

Instance* Model::FindInstanceByID(const std::string& id) const
{
    auto it = instancesByID_.find(id);
    return it != instancesByID_.end() ? it->second : nullptr;
}

const InstanceInfo* Model::FindInstanceInfo(int32_t instanceIndex) const
{
    auto it = instanceInfos_.find(instanceIndex);
    return it != instanceInfos_.end() ? &it->second : nullptr;
}

// The caller's vector is emptied first, so an index with no items leaves it empty.
void Model::GetInstanceItems(int32_t instanceIndex, std::vector<ItemRow>& items) const
{
    items.clear();
    for (auto [it, end] = itemRows_.equal_range(instanceIndex); it != end; ++it)
        items.push_back(it->second);
}

} // namespace MappingAPI
