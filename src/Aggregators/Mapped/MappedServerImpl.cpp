/*
 * Builds a mapped server's namespace from the shared mapping database. It opens the database,
 * makes the mapping object for the named model pair, and executes its mappings. While the mappings
 * run, the class-created and instance-created handlers fill the class model and physical model
 * trees, together with the id, path and instance indexes. The database is then closed, and each
 * one-to-one property mapping becomes a mapped tag on its instance node. In browse mode a second
 * physical model tree, built from model A, is set up under the browse mutex. Look-ups then choose
 * that tree or the full one.
 */
#include "Aggregators/Mapped/MappedServerImpl.h"

#include <utility>

#include "Aggregators/Mapped/SharedMappingDB.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/Mappings.h"
#include "MappingAPI/ModelElements.h"
#include "platform/heap.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace DAIS {

namespace {

const char kServerFile[] = "MappedServerImpl";
// Trace kinds passed to sev_trace for errors and for the steps before and after database calls.
constexpr int32_t kTraceError = 1;
constexpr int32_t kTraceBeforeDB = 6;
constexpr int32_t kTraceAfterDB = 7;
// The access rights given to every tag and reported for every accepted group entry.
constexpr uint32_t kAccessRights = 2;
constexpr int16_t kDefaultCanonicalType = 7; // double

using TAVREL::SystemObjects::Lock;

// Does nothing unless tracing is enabled; callers pass __LINE__ so the trace points at the calling
// line.
void Trace(int32_t kind, const char* text, int line)
{
    if (sev_trace_enabled())
        sev_trace(kind, 0, text, kServerFile, line);
}

// A rule a mapping breaks; written whatever the log masks say.
void LogSkipped(const char* text, int line)
{
    // Logged with SLOGALWAYS, so skipped mappings are reported whatever the log masks say.
    slog(sLogCtrl, SLOGALWAYS, kServerFile, line, "%s", text);
}

// The id and browse maps are keyed by this text form, so look-ups compare text, not the raw
// identifier.
std::string IdText(const ResourceID& id)
{
    return GDA::DAFIdentifiers::CResourceID(id).ToString();
}

// Returns nullptr for a missing key, so the map's mapped type must be a pointer.
template <class Map>
typename Map::mapped_type Lookup(const Map& map, const std::string& key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

} // namespace

// The old mapping object is released before the new one is stored. next is adopted as it is, with
// no extra reference taken.
void MappedServerImpl::MapInfoRef::reset(MappingAPI::MapInfo* next)
{
    if (info != nullptr)
        info->Release();
    info = next;
}

MappedServerImpl::MappedServerImpl() : ServerImpl(1), m_browseMutex(true) {}

// Stores the settings only; no database is touched and the trees stay empty until Create runs.
MappedServerImpl::MappedServerImpl(const std::string& pairName, char propertySeparator, char instanceSeparator)
    : ServerImpl(1), m_pairName(pairName), m_browseMutex(true), m_propertySeparator(propertySeparator),
      m_instanceSeparator(instanceSeparator)
{
}

MappedServerImpl::MappedServerImpl(const std::string& pairName, const std::string& dataSource,
                                   const std::string& userId, const std::string& password, bool browse,
                                   char propertySeparator, char instanceSeparator)
    : ServerImpl(1), m_browseMutex(true)
{
    Create(pairName, dataSource, userId, password, browse, propertySeparator, instanceSeparator);
}

MappedServerImpl::MappedServerImpl(const std::string& pairName, const std::string& dataSource,
                                   const std::string& userId, const std::string& password, char propertySeparator,
                                   char instanceSeparator)
    : ServerImpl(1), m_browseMutex(true)
{
    // The same as the constructor above, with browse mode off.
    Create(pairName, dataSource, userId, password, false, propertySeparator, instanceSeparator);
}

MappedServerImpl::~MappedServerImpl()
{
    SevMethodTrace trace("MappedServerImpl::~MappedServerImpl", kServerFile);
    // In browse mode the database is closed again here, under the shared database mutex. This
    // happens only when Create succeeded, since a failed Create clears m_db.
    if (m_browse != 0 && m_db != nullptr) {
        Lock lock(GetSharedMappingDBMutex());
        m_db->Close();
    }
    // Unsubscribing before the trees go means no later event can reach the handlers, which use raw
    // pointers into m_root.
    Unsubscribe();
    // The trees go before the mapping: their nodes point into its models.
    m_root.reset();
    {
        Lock lock(m_browseMutex);
        m_browseRoot.reset();
    }
    if (m_mapping.get() != nullptr) {
        // The count is read before the reset. If this server held the only reference, the mapping
        // object is freed, so the instance index keyed by its instances is dropped and the heap is
        // trimmed.
        const bool onlyReference = m_mapping.get()->GetRefCount() == 1;
        m_mapping.reset();
        if (onlyReference) {
            Trace(kTraceBeforeDB, "MappedServerImpl::~MappedServerImpl - MapInfo released", __LINE__);
            m_instanceIndex.reset();
            os::heap_trim();
        }
    }
}

// The shared database is configured under its mutex, because other servers use the same object.
void MappedServerImpl::Create(const std::string& pairName, const std::string& dataSource,
                              const std::string& userId, const std::string& password, bool browse,
                              char propertySeparator, char instanceSeparator)
{
    SevMethodTrace trace("MappedServerImpl::Create", kServerFile);
    m_pairName = pairName;
    m_browse = browse ? 1 : 0;
    m_propertySeparator = propertySeparator;
    m_instanceSeparator = instanceSeparator;
    MappingAPI::MappingDB* db = GetSharedMappingDB();
    {
        Lock lock(GetSharedMappingDBMutex());
        ConfigureMappingDB(*db, dataSource, userId, password);
    }
    m_db = db;
    try {
        DoMapping();
    } catch (...) {
        m_db = nullptr;
        Trace(kTraceError, "MappedServerImpl::Create", __LINE__);
        throw;
    }
}

// The old browse tree is dropped under the browse mutex before the full tree is rebuilt. This way
// no browse node is left pointing at the old mapping.
int MappedServerImpl::DoMapping()
{
    SevMethodTrace trace("MappedServerImpl::DoMapping", kServerFile);
    {
        Lock lock(m_browseMutex);
        m_browseRoot.reset();
    }
    m_browsePhysModelNode = nullptr;

    m_root = std::make_unique<NamespaceRoot>();
    auto phys = std::make_unique<TC57PhysModelNode>();
    m_physModelNode = phys.get();
    // The physical model root is registered under its fixed ID and name, so the look-ups find it
    // like any instance node.
    m_ids.emplace(kPhysicalModelID, m_physModelNode);
    m_paths.emplace(kPhysicalModelName, m_physModelNode);
    auto classes = std::make_unique<TC57ClassModelNode>();
    m_classModelNode = classes.get();
    // The tree now owns both roots. m_physModelNode and m_classModelNode stay valid only as long
    // as m_root lives.
    m_root->AddBranch(std::move(phys));
    m_root->AddBranch(std::move(classes));

    {
        Lock dbLock(GetSharedMappingDBMutex());
        Trace(kTraceBeforeDB, "MappedServerImpl::DoMapping - opening Mapping DB", __LINE__);
        const int opened = m_db->Open();
        Trace(kTraceAfterDB, "MappedServerImpl::DoMapping - back from opening Mapping DB", __LINE__);
        // A result of 1 means the database could not be connected or opened; any other non-zero
        // result is reported as an access error.
        if (opened == 1)
            throw DBAccessError("Could not connect to/open Mapping Database");
        if (opened != 0)
            throw DBAccessError("Could not access Mapping Database");

        Trace(kTraceBeforeDB, "MappedServerImpl::DoMapping - instantiating new MapInfo", __LINE__);
        // Making the mapping object reads nothing, so the pair is looked up first.
        std::vector<MappingAPI::ModelPair> pairs;
        bool known = false;
        // If listing the pairs fails, known stays false and the pair is rejected as invalid.
        if (m_db->GetModelPairs(pairs) == 0) {
            for (const MappingAPI::ModelPair& pair : pairs)
                known = known || pair.Name == m_pairName;
        }
        MappingAPI::MapInfo* info = nullptr;
        if (!known || m_db->CreateMapInfo(m_pairName, info) != 0 || info == nullptr)
            throw DBAccessError("Invalid Model Pair Name");
        // Any subscription on the previous mapping object is removed before that object is
        // released by the reset below.
        Unsubscribe();
        m_mapping.reset(info);
        info->Source<MappingAPI::ClassCreatedEvent>().Advise(static_cast<MappingAPI::ClassCreatedEventHandler*>(this));
        info->Source<MappingAPI::InstanceCreatedEvent>().Advise(
            static_cast<MappingAPI::InstanceCreatedEventHandler*>(this));
        m_subscribed = true;

        Trace(kTraceBeforeDB, "MappedServerImpl::DoMapping - executing Mappings", __LINE__);
        // The index has to exist before Execute: the instance handler returns early while it is
        // null, and children find their parents through it.
        m_instanceIndex = std::make_unique<std::map<MappingAPI::Instance*, InstanceNode*>>();
        try {
            // Execute raises the created events that build both trees. On failure the database is
            // closed before the exception leaves the lock's scope.
            info->Execute(true, m_browse != 0);
        } catch (...) {
            m_db->Close();
            throw;
        }
        Trace(kTraceAfterDB, "MappedServerImpl::DoMapping - Mappings executed", __LINE__);
        info->ClearInstances();

        m_db->Close();
    }
    // The browse tree is set up outside the database's mutex: expansions take
    // the browse mutex first.
    if (m_browse != 0) {
        // The node is built before the browse mutex is taken, and the tree and its maps are
        // installed under the lock.
        auto browsePhys = std::make_unique<TC57BrowsePhysModelNode>(this, m_mapping.get()->GetModelA());
        Lock lock(m_browseMutex);
        m_browseRoot = std::make_unique<NamespaceRoot>();
        m_browsePhysModelNode = browsePhys.get();
        m_browseIds.emplace(kPhysicalModelID, m_browsePhysModelNode);
        m_browsePaths.emplace(kPhysicalModelName, m_browsePhysModelNode);
        m_browseRoot->AddBranch(std::move(browsePhys));
    }
    // Tags come last because they attach to the instance nodes indexed during Execute.
    AddTags();
    os::heap_trim();
    return 0;
}

// Does nothing when not subscribed or when there is no mapping, so it can be called more than
// once.
void MappedServerImpl::Unsubscribe()
{
    if (!m_subscribed || m_mapping.get() == nullptr)
        return;
    m_mapping.get()->Source<MappingAPI::ClassCreatedEvent>().Unadvise(
        static_cast<MappingAPI::ClassCreatedEventHandler*>(this));
    m_mapping.get()->Source<MappingAPI::InstanceCreatedEvent>().Unadvise(
        static_cast<MappingAPI::InstanceCreatedEventHandler*>(this));
    m_subscribed = false;
}

// ---------------------------------------------------------------------------
// Created events

void MappedServerImpl::HandleClassCreatedEvent(MappingAPI::ClassCreatedEvent& event)
{
    MappingAPI::Class* cls = event.pClass;
    // Only classes with side 0 become class nodes; other classes, and events that arrive before
    // the class model exists, are ignored.
    if (cls == nullptr || cls->side != 0 || m_classModelNode == nullptr)
        return;
    m_classModelNode->AddBranch(std::make_unique<ClassNode>(cls));
}

void MappedServerImpl::HandleInstanceCreatedEvent(MappingAPI::InstanceCreatedEvent& event)
{
    MappingAPI::Instance* instance = event.pInstance;
    if (instance == nullptr || instance->side != 0 || m_instanceIndex == nullptr || m_physModelNode == nullptr)
        return;
    // An instance announced twice keeps its first node.
    if (m_instanceIndex->count(instance) != 0)
        return;
    // Instances without a parent hang directly under the physical model node.
    InstanceNode* parent = m_physModelNode;
    if (instance->parent != nullptr) {
        auto it = m_instanceIndex->find(instance->parent);
        // Ancestors are announced first; a parent without node cannot hold the child.
        if (it == m_instanceIndex->end())
            return;
        parent = it->second;
    }
    auto owned = std::make_unique<InstanceNode>(instance, m_propertySeparator, m_instanceSeparator);
    InstanceNode* node = owned.get();
    // Indexed only once the tree took it: a refused node is deleted by the tree.
    if (parent->AddBranch(std::move(owned)) == nullptr)
        return;
    m_instanceIndex->emplace(instance, node);
    m_ids.emplace(instance->InstanceID, node);
    m_paths.emplace(node->GetPath(), node);
}

// ---------------------------------------------------------------------------
// Tags

int MappedServerImpl::AddTags()
{
    SevMethodTrace trace("MappedServerImpl::AddTags", kServerFile);
    if (m_mapping.get() == nullptr)
        return 0;
    for (MappingAPI::InstanceMapping* mapping : m_mapping.get()->instanceMappings)
        AddInstanceTags(*mapping);
    return 0;
}

// Each rule broken below is logged and the whole instance mapping is skipped. The rules are:
// exactly one model A and one model B instance, a node for the A instance, and a one-to-one class
// mapping.
void MappedServerImpl::AddInstanceTags(MappingAPI::InstanceMapping& mapping)
{
    if (mapping.modelAInstances.size() != 1) {
        LogSkipped("Only 1 to 1 instance mappings are allowed", __LINE__);
        return;
    }
    if (mapping.modelBInstances.size() != 1) {
        LogSkipped("Only 1 to 1 Instance Mappings are allowed", __LINE__);
        return;
    }
    MappingAPI::Instance* a = mapping.modelAInstances.front();
    MappingAPI::Instance* b = mapping.modelBInstances.front();
    InstanceNode* node = nullptr;
    if (m_instanceIndex != nullptr) {
        auto it = m_instanceIndex->find(a);
        if (it != m_instanceIndex->end())
            node = it->second;
    }
    if (node == nullptr) {
        LogSkipped("Mapped instance has no node", __LINE__);
        return;
    }
    MappingAPI::ClassMapping* classMapping = m_mapping.get()->FindClassMapping(a->instanceClass, b->instanceClass);
    if (classMapping == nullptr) {
        LogSkipped("A Class Mapping not found", __LINE__);
        return;
    }
    if (classMapping->modelAClasses.size() != 1 || classMapping->modelBClasses.size() != 1) {
        LogSkipped("Only 1 to 1 Class Mappings are allowed", __LINE__);
        return;
    }
    for (MappingAPI::PropertyMapping* propertyMapping :
         m_mapping.get()->GetPropertyMappings(a->instanceClass, b->instanceClass))
        AddPropertyTag(*propertyMapping, *node, b);
}

// The tag's identification combines the node's and the property's resource IDs, and its path is
// the property's path.
void MappedServerImpl::AddPropertyTag(MappingAPI::PropertyMapping& mapping, InstanceNode& node,
                                      MappingAPI::Instance* modelBInstance)
{
    if (mapping.modelAProperties.size() != 1 || mapping.modelBProperties.size() != 1) {
        LogSkipped("Only 1 to 1 Property Mappings are allowed", __LINE__);
        return;
    }
    MappingAPI::Property* modelAProperty = mapping.modelAProperties.front();
    InstanceProperty* property = node.FindProperty(ParseResourceID(modelAProperty->PropID));
    if (property == nullptr) {
        LogSkipped("Mapped property not found on its instance", __LINE__);
        return;
    }
    ServerItemIdentification id;
    id.type = 0;
    node.GetResourceID(id.item.resource);
    property->GetResourceID(id.item.property);
    id.pathName = property->GetPath();

    // The type of the instance item holding this property is used; without such an item the
    // default applies.
    int16_t canonicalType = kDefaultCanonicalType;
    for (const MappingAPI::Item& item : node.GetInstance()->items) {
        if (item.property == modelAProperty) {
            canonicalType = static_cast<int16_t>(item.DataType);
            break;
        }
    }
    // The cast relies on the tag being a CMappedTag, which is what CreateTag below builds.
    auto* tag = static_cast<CMappedTag*>(AddTag(id, canonicalType, kAccessRights));
    tag->Bind(&node, property, modelBInstance, mapping.modelBProperties.front());
    // Adding the tag to the node is what makes it visible to the item iterator and to item
    // find_by_parent.
    node.AddTag(tag);
}

CTag* MappedServerImpl::CreateTag(const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights)
{
    return new CMappedTag(this, id, canonicalType, accessRights);
}

// Without a model B property, the tag's own canonical type is used. A MeasurementValue instance's
// "MeasurementValue.value" takes the DataType of "Measurement.dataType" on its parent's class,
// when the parent's class has that property. Any other property uses its own DataType.
int16_t MappedServerImpl::CanonicalTypeOf(const CMappedTag& tag)
{
    const MappingAPI::Property* property = tag.GetModelBProperty();
    const MappingAPI::Instance* instance = tag.GetModelBInstance();
    if (property == nullptr)
        return tag.GetCanonicalType();
    if (instance != nullptr && instance->instanceClass != nullptr &&
        instance->instanceClass->ClassName == "MeasurementValue" && property->PropName == "MeasurementValue.value" &&
        instance->parent != nullptr && instance->parent->instanceClass != nullptr) {
        if (const MappingAPI::Property* dataType = instance->parent->instanceClass->FindProperty("Measurement.dataType"))
            return static_cast<int16_t>(dataType->DataType);
    }
    return static_cast<int16_t>(property->DataType);
}

// Entries that name no mapped tag go to errors with their client handle. Each accepted entry adds
// a pointer to accepted and a result to results, so those two stay index-aligned. The pointers
// refer into entries, and stay valid only while entries is unchanged.
void MappedServerImpl::TranslateItemID(std::vector<DataAccess::GroupEntry::Description>& entries,
                                       std::vector<ItemError>& errors,
                                       std::vector<DataAccess::GroupEntry::Result>& results,
                                       std::vector<const DataAccess::GroupEntry::Description*>& accepted)
{
    for (const DataAccess::GroupEntry::Description& entry : entries) {
        auto* tag = dynamic_cast<CMappedTag*>(FindTag(entry.server_item_id));
        if (tag == nullptr) {
            ItemError error;
            error.err = ERR_UNKNOWN_ITEM_ID;
            error.client_handle = entry.client_handle;
            error.reason = "Unknown Item ID";
            errors.push_back(error);
            continue;
        }
        accepted.push_back(&entry);
        DataAccess::GroupEntry::Result result;
        result.access_rights = kAccessRights;
        result.canonical_data_type = CanonicalTypeOf(*tag);
        results.push_back(result);
    }
}

// ---------------------------------------------------------------------------
// Look-ups

InstanceNode* MappedServerImpl::FindInstanceNode(const ResourceID& id) const
{
    return Lookup(m_ids, IdText(id));
}

InstanceNode* MappedServerImpl::FindInstanceNodeByPath(const std::string& path) const
{
    return Lookup(m_paths, path);
}

// In browse mode the browse maps are read under the browse mutex; otherwise the full tree's maps
// are used.
InstanceNode* MappedServerImpl::FindBrowseInstanceNode(const ResourceID& id) const
{
    if (m_browse == 0)
        return FindInstanceNode(id);
    Lock lock(m_browseMutex);
    return Lookup(m_browseIds, IdText(id));
}

InstanceNode* MappedServerImpl::FindBrowseInstanceNodeByPath(const std::string& path) const
{
    if (m_browse == 0)
        return FindInstanceNodeByPath(path);
    Lock lock(m_browseMutex);
    return Lookup(m_browsePaths, path);
}

// Nodes without an instance are ignored. emplace keeps the first node registered for a repeated ID
// or path.
void MappedServerImpl::AddBrowseNode(BrowseInstanceNode* node)
{
    if (node == nullptr || node->GetInstance() == nullptr)
        return;
    m_browseIds.emplace(node->GetInstance()->InstanceID, node);
    m_browsePaths.emplace(node->GetPath(), node);
}

// Copies the class model's current branches into a vector; the vector is empty when there is no
// class model yet.
std::vector<TAVREL::TreeNS::Branch*> MappedServerImpl::ClassNodes() const
{
    std::vector<TAVREL::TreeNS::Branch*> nodes;
    if (m_classModelNode == nullptr)
        return nodes;
    auto children = m_classModelNode->GetBranchIterator();
    if (children) {
        if (auto list = children->ToVector())
            nodes = std::move(*list);
    }
    return nodes;
}

// A linear scan over the class nodes that compares resource IDs; it returns nullptr when none
// matches.
ClassNode* MappedServerImpl::FindClassNode(const ResourceID& id) const
{
    for (TAVREL::TreeNS::Branch* branch : ClassNodes()) {
        auto* node = dynamic_cast<ClassNode*>(branch);
        if (node == nullptr)
            continue;
        ResourceID own;
        node->GetResourceID(own);
        if (GDA::DAFIdentifiers::Equals(own, id))
            return node;
    }
    return nullptr;
}

// Scans every property of every class node and returns the first one whose ID matches.
ClassProperty* MappedServerImpl::FindClassProperty(const ResourceID& id) const
{
    for (TAVREL::TreeNS::Branch* branch : ClassNodes()) {
        auto* node = dynamic_cast<ClassNode*>(branch);
        if (node == nullptr)
            continue;
        for (ClassProperty* property : node->GetClassProperties()) {
            ResourceID own;
            property->GetResourceID(own);
            if (GDA::DAFIdentifiers::Equals(own, id))
                return property;
        }
    }
    return nullptr;
}

CMappedTag* MappedServerImpl::FindMappedTag(const std::string& path)
{
    return dynamic_cast<CMappedTag*>(FindTagByPath(path));
}

InstanceNode* MappedServerImpl::GetBrowseRoot() const
{
    // Falls back to the full tree's physical model node when browse mode is off or the browse tree
    // is not yet set up.
    if (m_browse != 0 && m_browsePhysModelNode != nullptr)
        return m_browsePhysModelNode;
    return m_physModelNode;
}

} // namespace DAIS
