/*
 * Builds the nodes of the TC57 name space. Each branch also indexes its children by name. An
 * instance node wraps one Model A instance, makes one InstanceProperty per property of its class,
 * and builds its path from the physical-model name and the instance URI. Browse nodes read their
 * child instances from the database only when first expanded, holding the server's browse mutex
 * and then the shared database mutex. Class nodes and all properties describe themselves by
 * parsing the identifier texts they hold into ResourceIDs.
 */
#include "Aggregators/Mapped/TC57Tree.h"

#include <utility>

#include "Aggregators/Mapped/MappedServerImpl.h"
#include "Aggregators/Mapped/SharedMappingDB.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/Model.h"
#include "MappingAPI/ModelElements.h"
#include "runtime/sev_method_trace.h"

namespace DAIS {

// kPhysicalModelName is both the physical-model node's name and the prefix of every instance path.
const char* const kNamespaceRootName = "IECTC57";
const char* const kPhysicalModelName = "IECTC57PhysicalModel";
const char* const kClassModelName = "IECTC57ClassModel";
// Fixed identifier texts of the two model roots; they are parsed again each time they are used.
const char* const kPhysicalModelID = "{00000000-00000000-7FFFFFFE-00001000}";
const char* const kPhysicalModelTypeID = "{00000000-00000000-7FFFFFFE-00000000}";
const char* const kClassModelID = "{00000000-00000000-7FFFFFFF-00001000}";
const char* const kClassModelSchemaID = "{00000000-00000000-7FFFFFFF-00000000}";
const char* const kPhysicalModelDescription = "IEC TC57 Physical Model Root";
const char* const kClassModelDescription = "IEC TC57 Class Model Root";

namespace {

// The name passed to the method trace of Expand.
const char kTreeFile[] = "TC57Tree";
// Browse nodes use these whatever the server's separators are.
constexpr char kBrowsePropertySeparator = ':';
constexpr char kBrowseInstanceSeparator = '/';

} // namespace

ResourceID ParseResourceID(const std::string& text)
{
    // Every GetResourceID and Describe here goes through this function, so a ResourceID is built
    // anew on each call.
    return GDA::DAFIdentifiers::CResourceID(text);
}

// ---------------------------------------------------------------------------
// TC57Branch

TAVREL::TreeNS::Branch* TC57Branch::AddBranch(std::unique_ptr<TAVREL::TreeNS::Branch> pBranch)
{
    // A null branch is passed straight to the base, so it never reaches the name index.
    if (!pBranch)
        return Branch::AddBranch(std::move(pBranch));
    // The name is read before the move empties pBranch. The name is only indexed when the base
    // accepts the branch, and emplace keeps the first branch entered under a name.
    const std::string name = pBranch->GetName();
    TAVREL::TreeNS::Branch* added = Branch::AddBranch(std::move(pBranch));
    if (added != nullptr)
        m_byName.emplace(name, added);
    return added;
}

TAVREL::TreeNS::Branch* TC57Branch::FindBranch(const std::string& name)
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// InstanceNode

InstanceNode::InstanceNode(MappingAPI::Instance* instance, char propertySeparator, char instanceSeparator)
    : TC57Branch(instance->InstanceName), m_instance(instance), m_propertySeparator(propertySeparator),
      m_instanceSeparator(instanceSeparator)
{
    // Properties are made in the constructor, so a node built from an instance has them as soon as
    // it exists.
    AddProperties();
}

// A node without an instance has no properties and an empty resource ID, and its path ends at the
// separator.
InstanceNode::InstanceNode(const std::string& name, char propertySeparator, char instanceSeparator)
    : TC57Branch(name), m_instance(nullptr), m_propertySeparator(propertySeparator),
      m_instanceSeparator(instanceSeparator)
{
}

void InstanceNode::AddProperties()
{
    // An instance without a class gets no properties.
    if (m_instance == nullptr || m_instance->instanceClass == nullptr)
        return;
    for (MappingAPI::Property* property : m_instance->instanceClass->properties) {
        // The raw pointer kept for FindProperty stays valid only while the tree keeps the object
        // that AddProperty takes over.
        auto owned = std::make_unique<InstanceProperty>(this, property, m_propertySeparator);
        m_properties.push_back(owned.get());
        AddProperty(std::move(owned));
    }
}

// The path depends on the URI alone and not on the parents. For example, URI "Sub1" with separator
// '/' gives "IECTC57PhysicalModel/Sub1".
std::string InstanceNode::GetPath() const
{
    std::string path = kPhysicalModelName;
    path += m_instanceSeparator;
    if (m_instance != nullptr)
        path += m_instance->URI;
    return path;
}

void InstanceNode::GetResourceID(ResourceID& out) const
{
    out = m_instance != nullptr ? ParseResourceID(m_instance->InstanceID) : ResourceID{};
}

void InstanceNode::Describe(DAIS::Node::Description& out) const
{
    GetResourceID(out.resourceID);
    out.parentResourceID = ResourceID{};
    // Only an InstanceNode parent contributes its ID; any other parent leaves the parent ID empty.
    if (auto* parent = dynamic_cast<const InstanceNode*>(GetParent()))
        parent->GetResourceID(out.parentResourceID);
    out.label = m_instance != nullptr ? m_instance->InstanceName : GetName();
    out.description = m_instance != nullptr ? m_instance->InstanceDescription : std::string();
    out.typeResourceID = m_instance != nullptr && m_instance->instanceClass != nullptr
                             ? ParseResourceID(m_instance->instanceClass->ClassID)
                             : ResourceID{};
    // Instance nodes are reported as non-leaf even when they have no children.
    out.isLeaf = false;
}

void InstanceNode::DescribePhysicalModel(DAIS::Node::Description& out) const
{
    out.resourceID = ParseResourceID(kPhysicalModelID);
    out.parentResourceID = ResourceID{};
    out.label = GetName();
    out.description = kPhysicalModelDescription;
    out.typeResourceID = ParseResourceID(kPhysicalModelTypeID);
    out.isLeaf = false;
}

// This is a linear scan that parses each property's ID on every call and returns the first match.
InstanceProperty* InstanceNode::FindProperty(const ResourceID& id) const
{
    for (InstanceProperty* property : m_properties) {
        ResourceID own;
        property->GetResourceID(own);
        if (GDA::DAFIdentifiers::Equals(own, id))
            return property;
    }
    return nullptr;
}

// The full-tree root uses '/' for both separators, whatever separators the server was given.
TC57PhysModelNode::TC57PhysModelNode() : InstanceNode(kPhysicalModelName, '/', '/') {}

void TC57PhysModelNode::GetResourceID(ResourceID& out) const
{
    out = ParseResourceID(kPhysicalModelID);
}

// ---------------------------------------------------------------------------
// Browse nodes

BrowseInstanceNode::BrowseInstanceNode(MappedServerImpl* server, MappingAPI::Model* model,
                                       std::unique_ptr<MappingAPI::Instance> instance, char propertySeparator,
                                       char instanceSeparator)
    : InstanceNode(instance.get(), propertySeparator, instanceSeparator), m_server(server), m_model(model),
      m_owned(std::move(instance))
{
}

// The browse root has no instance of its own; its children come from
// TC57BrowsePhysModelNode::ReadChildren.
BrowseInstanceNode::BrowseInstanceNode(MappedServerImpl* server, MappingAPI::Model* model)
    : InstanceNode(kPhysicalModelName, kBrowsePropertySeparator, kBrowseInstanceSeparator), m_server(server),
      m_model(model)
{
}

BrowseInstanceNode::~BrowseInstanceNode() = default;

bool BrowseInstanceNode::IsExpanded() const
{
    // Expand writes m_expanded under the same mutex.
    TAVREL::SystemObjects::Lock lock(m_server->GetBrowseMutex());
    return m_expanded;
}

std::vector<std::unique_ptr<MappingAPI::Instance>> BrowseInstanceNode::ReadChildren()
{
    // The caller holds the shared database mutex; Expand takes it.
    return m_model->GetChildInstances(m_owned.get());
}

void BrowseInstanceNode::Expand()
{
    SevMethodTrace trace("BrowseInstanceNode::Expand", kTreeFile);
    // The browse mutex is held for the whole expansion, so a second caller waits, sees m_expanded
    // and returns, and each level is read once. If the read throws, the lock is released and
    // m_expanded stays false, so a later call tries again.
    TAVREL::SystemObjects::Lock lock(m_server->GetBrowseMutex());
    if (m_expanded)
        return;
    std::vector<std::unique_ptr<MappingAPI::Instance>> read;
    {
        TAVREL::SystemObjects::Lock dbLock(GetSharedMappingDBMutex());
        read = ReadChildren();
    }
    // This counts once per expansion, even when no children were read.
    m_server->CountBrowseRead();
    for (auto& instance : read) {
        // Children use ':' and '/' whatever the server's separators are. For example, property
        // "name" of URI "Sub1" gets the path "IECTC57PhysicalModel/Sub1:name".
        auto node = std::make_unique<BrowseInstanceNode>(m_server, m_model, std::move(instance),
                                                         kBrowsePropertySeparator, kBrowseInstanceSeparator);
        // The pointer is taken before the move and is only handed to the server if AddBranch
        // accepts the node.
        BrowseInstanceNode* raw = node.get();
        // A refused node (a name or path already used) is deleted by the tree.
        if (AddBranch(std::move(node)) != nullptr)
            m_server->AddBrowseNode(raw);
    }
    // The flag is set even when nothing was read or some nodes were refused, so an empty level is
    // not read again.
    m_expanded = true;
}

TC57BrowsePhysModelNode::TC57BrowsePhysModelNode(MappedServerImpl* server, MappingAPI::Model* model)
    : BrowseInstanceNode(server, model)
{
}

void TC57BrowsePhysModelNode::GetResourceID(ResourceID& out) const
{
    out = ParseResourceID(kPhysicalModelID);
}

std::vector<std::unique_ptr<MappingAPI::Instance>> TC57BrowsePhysModelNode::ReadChildren()
{
    // Returns at once while the connection is open.
    m_model->GetMappingDB()->Open();
    // The root lists the model's root instances instead of the children of an owned instance;
    // Expand already holds the database mutex here.
    return m_model->GetRootInstances();
}

// ---------------------------------------------------------------------------
// Class nodes

ClassNode::ClassNode(MappingAPI::Class* cls) : TC57Branch(cls->ClassName), m_class(cls)
{
    for (MappingAPI::Property* property : cls->properties) {
        auto owned = std::make_unique<ClassProperty>(this, property);
        m_properties.push_back(owned.get());
        AddProperty(std::move(owned));
    }
}

// A class path is just the class name, with no class-model prefix.
std::string ClassNode::GetPath() const
{
    return m_class != nullptr ? m_class->ClassName : GetName();
}

void ClassNode::GetResourceID(ResourceID& out) const
{
    out = m_class != nullptr ? ParseResourceID(m_class->ClassID) : ResourceID{};
}

void ClassNode::Describe(Type::Description& out) const
{
    GetResourceID(out.resource_id);
    // Every class gives the class-model root ID as its schema, and its property list is left
    // empty.
    out.schema_id = ParseResourceID(kClassModelID);
    out.name = m_class != nullptr ? m_class->ClassName : GetName();
    out.description = m_class != nullptr ? m_class->ClassDescription : std::string();
    out.properties.clear();
}

void TC57ClassModelNode::GetResourceID(ResourceID& out) const
{
    out = ParseResourceID(kClassModelID);
}

void TC57ClassModelNode::Describe(Type::Description& out) const
{
    out.resource_id = ParseResourceID(kClassModelID);
    // The class-model root alone names the separate schema ID.
    out.schema_id = ParseResourceID(kClassModelSchemaID);
    out.name = kClassModelName;
    out.description = kClassModelDescription;
    out.properties.clear();
}

// ---------------------------------------------------------------------------
// Properties

namespace {

// Instance and class properties both describe themselves through this, so a property reads the
// same in both trees.
void DescribeProperty(const MappingAPI::Property& property, DAIS::Property::Description& out)
{
    out.resource_id = ParseResourceID(property.PropID);
    out.name = property.PropName;
    out.description = property.PropDescription;
    out.data_type = property.DataType;
}

} // namespace

void InstanceProperty::GetResourceID(ResourceID& out) const
{
    out = ParseResourceID(m_property->PropID);
}

void InstanceProperty::Describe(DAIS::Property::Description& out) const
{
    DescribeProperty(*m_property, out);
}

std::string InstanceProperty::GetPath() const
{
    // For example, owner path "IECTC57PhysicalModel/Sub1" with separator ':' and PropName "name"
    // gives "IECTC57PhysicalModel/Sub1:name".
    std::string path = m_owner->GetPath();
    path += m_propertySeparator;
    path += m_property->PropName;
    return path;
}

void ClassProperty::GetResourceID(ResourceID& out) const
{
    // This parses the same PropID as InstanceProperty, so both kinds of property for one Model
    // property get equal IDs.
    out = ParseResourceID(m_property->PropID);
}

void ClassProperty::Describe(DAIS::Property::Description& out) const
{
    DescribeProperty(*m_property, out);
}

} // namespace DAIS
