// The TC57 name-space tree of a mapped server: a root "IECTC57", under it the
// physical model (one node per Model A instance, nested by parent instance)
// and the class model (one node per Model A class). Each node knows its path,
// its resource identifier and its description in the browse records;
// instance nodes also hold the item tags of their mapped properties.
//
// A server has a full tree, built while its mapping loads and read-only
// afterwards, and, in browse mode, a browse tree whose nodes read their
// children from the mapping database the first time a client expands them.
// Every node is a branch built loaded; children are always branches. Browse
// nodes change only inside Expand, under their server's browse mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "zebutil/Tree.h"

namespace MappingAPI {
class Class;
class Instance;
class Model;
class Property;
} // namespace MappingAPI

namespace DAIS {

class CMappedTag;
class MappedServerImpl;
class InstanceProperty;
class ClassProperty;

// Well-known names and identifiers of the name space.
extern const char* const kNamespaceRootName;        // "IECTC57"
extern const char* const kPhysicalModelName;        // "IECTC57PhysicalModel"
extern const char* const kClassModelName;           // "IECTC57ClassModel"
extern const char* const kPhysicalModelID;          // "{00000000-00000000-7FFFFFFE-00001000}"
extern const char* const kPhysicalModelTypeID;     // "{00000000-00000000-7FFFFFFE-00000000}"
extern const char* const kClassModelID;             // "{00000000-00000000-7FFFFFFF-00001000}"
extern const char* const kClassModelSchemaID;      // "{00000000-00000000-7FFFFFFF-00000000}"
extern const char* const kPhysicalModelDescription; // "IEC TC57 Physical Model Root"
extern const char* const kClassModelDescription;    // "IEC TC57 Class Model Root"

// The identifier a text parses to (never fails; see CResourceID).
ResourceID ParseResourceID(const std::string& text);

// A loaded branch whose children are branches with names unique among them:
// a second child of a name already used is refused by the tree.
class TC57Branch : public TAVREL::TreeNS::Branch {
public:
    explicit TC57Branch(const std::string& name) : Branch(name, true) {}

    TAVREL::TreeNS::Branch* AddBranch(std::unique_ptr<TAVREL::TreeNS::Branch> pBranch) override;
    TAVREL::TreeNS::Branch* FindBranch(const std::string& name) override;

protected:
    // Built loaded: the tree never asks for more.
    bool LoadLeaves(uint32_t, TAVREL::TreeNS::LeafList&) override { return true; }
    bool LoadBranches(uint32_t, TAVREL::TreeNS::BranchList&) override { return true; }

private:
    std::map<std::string, TAVREL::TreeNS::Branch*> m_byName;
};

class NamespaceRoot : public TAVREL::TreeNS::Root {
public:
    NamespaceRoot() : Root(false) {}
    std::string GetPath() const override { return kNamespaceRootName; }

protected:
    bool LoadLeaves(uint32_t, TAVREL::TreeNS::LeafList&) override { return true; }
    bool LoadBranches(uint32_t, TAVREL::TreeNS::BranchList&) override { return true; }
};

class InstanceNode : public TC57Branch {
public:
    // A node named InstanceName with one instance property per property of the
    // instance's class; the instance is not owned.
    InstanceNode(MappingAPI::Instance* instance, char propertySeparator, char instanceSeparator);

    // "IECTC57PhysicalModel", the instance separator and the instance's URI.
    std::string GetPath() const override;
    // The parsed InstanceID.
    virtual void GetResourceID(ResourceID& out) const;
    // Full-tree nodes are complete: nothing to do.
    virtual void Expand() {}
    virtual void Describe(DAIS::Node::Description& out) const;

    void AddTag(CMappedTag* tag) { m_tags.push_back(tag); }
    const std::vector<CMappedTag*>& GetTags() const { return m_tags; }
    // The instance property whose identifier equals id; null when none.
    InstanceProperty* FindProperty(const ResourceID& id) const;
    const std::vector<InstanceProperty*>& GetInstanceProperties() const { return m_properties; }
    MappingAPI::Instance* GetInstance() const { return m_instance; }
    char GetPropertySeparator() const { return m_propertySeparator; }
    char GetInstanceSeparator() const { return m_instanceSeparator; }

protected:
    // A node without instance (the physical-model nodes).
    InstanceNode(const std::string& name, char propertySeparator, char instanceSeparator);
    void DescribePhysicalModel(DAIS::Node::Description& out) const;

private:
    void AddProperties();

    MappingAPI::Instance* m_instance;
    std::vector<CMappedTag*> m_tags;              // not owned: the server's tag table owns them
    std::vector<InstanceProperty*> m_properties; // owned by the node's property list
    char m_propertySeparator;
    char m_instanceSeparator;
};

class TC57PhysModelNode : public InstanceNode {
public:
    TC57PhysModelNode();
    std::string GetPath() const override { return kPhysicalModelName; }
    void GetResourceID(ResourceID& out) const override;
    void Describe(DAIS::Node::Description& out) const override { DescribePhysicalModel(out); }
};

// A node of the browse tree: owns its instance and reads its children from
// the Model A model the first time it is expanded.
class BrowseInstanceNode : public InstanceNode {
public:
    BrowseInstanceNode(MappedServerImpl* server, MappingAPI::Model* model,
                       std::unique_ptr<MappingAPI::Instance> instance, char propertySeparator,
                       char instanceSeparator);
    ~BrowseInstanceNode() override;

    // Once per node: reads the children, adds them as browse nodes and
    // registers each with the server. A database error leaves the node not
    // expanded and passes to the caller; a later Expand reads again.
    void Expand() override;
    MappingAPI::Instance* GetInstance() const { return m_owned.get(); }
    bool IsExpanded() const;

protected:
    // The physical-model node of the browse tree.
    BrowseInstanceNode(MappedServerImpl* server, MappingAPI::Model* model);
    // The instances below this node, read from the database (under the
    // shared database's mutex).
    virtual std::vector<std::unique_ptr<MappingAPI::Instance>> ReadChildren();

    MappedServerImpl* m_server; // not owned
    MappingAPI::Model* m_model; // not owned

private:
    std::unique_ptr<MappingAPI::Instance> m_owned;
    bool m_expanded = false; // under the server's browse mutex
};

class TC57BrowsePhysModelNode : public BrowseInstanceNode {
public:
    TC57BrowsePhysModelNode(MappedServerImpl* server, MappingAPI::Model* model);
    std::string GetPath() const override { return kPhysicalModelName; }
    void GetResourceID(ResourceID& out) const override;
    void Describe(DAIS::Node::Description& out) const override { DescribePhysicalModel(out); }

protected:
    // Opens the database (at once when open) and reads the root instances.
    std::vector<std::unique_ptr<MappingAPI::Instance>> ReadChildren() override;
};

class ClassNode : public TC57Branch {
public:
    // A node named ClassName with one class property per property of the class.
    explicit ClassNode(MappingAPI::Class* cls);

    std::string GetPath() const override;
    virtual void GetResourceID(ResourceID& out) const;
    virtual void Describe(Type::Description& out) const;
    const std::vector<ClassProperty*>& GetClassProperties() const { return m_properties; }
    MappingAPI::Class* GetClass() const { return m_class; }

protected:
    explicit ClassNode(const std::string& name) : TC57Branch(name), m_class(nullptr) {}

private:
    MappingAPI::Class* m_class;
    std::vector<ClassProperty*> m_properties; // owned by the node's property list
};

class TC57ClassModelNode : public ClassNode {
public:
    TC57ClassModelNode() : ClassNode(kClassModelName) {}
    std::string GetPath() const override { return kClassModelName; }
    void GetResourceID(ResourceID& out) const override;
    void Describe(Type::Description& out) const override;
};

class InstanceProperty : public TAVREL::TreeNS::Property {
public:
    InstanceProperty(InstanceNode* owner, MappingAPI::Property* property, char propertySeparator)
        : m_owner(owner), m_property(property), m_propertySeparator(propertySeparator)
    {
    }
    void GetResourceID(ResourceID& out) const;
    void Describe(DAIS::Property::Description& out) const;
    // The item path: the owner's path, the property separator, the PropName.
    std::string GetPath() const;
    InstanceNode* GetOwnerNode() const { return m_owner; }
    MappingAPI::Property* GetProperty() const { return m_property; }

private:
    InstanceNode* m_owner;
    MappingAPI::Property* m_property;
    char m_propertySeparator;
};

class ClassProperty : public TAVREL::TreeNS::Property {
public:
    ClassProperty(ClassNode* owner, MappingAPI::Property* property) : m_owner(owner), m_property(property) {}
    void GetResourceID(ResourceID& out) const;
    void Describe(DAIS::Property::Description& out) const;
    ClassNode* GetOwnerNode() const { return m_owner; }
    MappingAPI::Property* GetProperty() const { return m_property; }

private:
    ClassNode* m_owner;
    MappingAPI::Property* m_property;
};

} // namespace DAIS
