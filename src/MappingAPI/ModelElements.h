// The elements of one model of a model pair: classes with their properties
// and associations, domains with their enumerations, instances with their
// items. Each is a heap object made by a Factory and deleted through its
// virtual destructor; side 0 is Model A, side 1 Model B. Texts are narrow; a
// NULL column leaves a text empty. Pointers between elements are plain; a
// class owns its properties and associations, a domain its enumeration, and
// the model owns its domains, classes and registered instances. None of them
// locks: a model is built and read by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MappingAPI {

class Model;
class Property;
class Association;
class Domain;
class Enumeration;
class Instance;
class ClassMapping;
class PropertyMapping;

// Deletes every element of an owning list and empties it.
template <class T>
void DeleteAll(std::vector<T*>& owned)
{
    for (T* element : owned)
        delete element;
    owned.clear();
}

// The operations every model element has.
class ModelElement {
public:
    ModelElement() = default;
    virtual ~ModelElement() = default;
    ModelElement(const ModelElement&) = delete;
    ModelElement& operator=(const ModelElement&) = delete;

    // Announces the element through its model's mapping information, on the
    // calling thread; nothing when the model has none.
    virtual void NotifyCreated() = 0;
    // Called by each destructor; does nothing here.
    virtual void Cleanup() {}
    // Continuation lines of the log.
    virtual void Dump() {}
};

class Class : public ModelElement {
public:
    ~Class() override;
    void NotifyCreated() override;
    void Dump() override;

    // The first property or own association with that index or exact name; null when none.
    Property* FindProperty(int32_t propIndex) const;
    Property* FindProperty(const std::string& name) const;
    Association* FindAssociation(int32_t assocIndex) const;
    Association* FindAssociation(const std::string& name) const;
    // Whether other is a direct or indirect parent of this class (false for
    // the class itself). A parent table that runs in a circle ends the walk.
    bool IsDerivedFrom(const Class* other) const;
    // Whether this class is a direct or indirect parent of other (false for the class itself).
    bool IsBaseOf(const Class* other) const;
    // Writes the text into the class's UserInfo column (an empty text as
    // NULL); 0, or 5 when the command fails. The field is not changed.
    int SetUserInfo(const std::string& text);

    int32_t side = 0;
    Model* model = nullptr;
    std::string Name;
    std::string ID;
    std::string Description;
    std::string UserInfo;
    std::string ConnectorInfo;
    std::vector<Class*> parents;              // not owned
    std::vector<Property*> properties;        // owned, in load order
    std::vector<Association*> associations;   // owned
    std::vector<ClassMapping*> classMappings; // not owned
    int32_t ClassIndex = 0;
    // The same fields under the names the aggregation servers use.
    std::string& ClassName{Name};
    std::string& ClassID{ID};
    std::string& ClassDescription{Description};
};

class Property : public ModelElement {
public:
    ~Property() override { Cleanup(); }
    void NotifyCreated() override;
    void Dump() override;
    int SetUserInfo(const std::string& text);

    int32_t side = 0;
    std::string Name;
    std::string ID;
    std::string Description;
    int32_t DataType = 0;
    Domain* domain = nullptr;
    std::string UserInfo;
    std::string ConnectorInfo;
    Class* ownerClass = nullptr;
    Class* indexClass = nullptr; // set once every class of the model is loaded
    std::vector<PropertyMapping*> propertyMappings; // not owned
    int32_t PropIndex = 0;
    int32_t ClassIndex = -1;
    int32_t DomainIndex = -1;
    std::string& PropName{Name};
    std::string& PropID{ID};
    std::string& PropDescription{Description};
};

class Association : public ModelElement {
public:
    ~Association() override { Cleanup(); }
    void NotifyCreated() override;
    void Dump() override;
    int SetUserInfo(const std::string& text);

    int32_t side = 0;
    std::string Name;
    std::string ID;
    std::string Description;
    std::string UserInfo;
    std::string ConnectorInfo;
    std::string InverseRoleName;
    int32_t Multiplicity = 0;
    Class* ownerClass = nullptr;
    Class* baseClass = nullptr;
    Class* associatedClass = nullptr;
    Association* inverse = nullptr;
    int32_t AssocIndex = 0;
    int32_t ClassIndex = -1;
    int32_t AssociatedClassIndex = 0;
    int32_t InverseAssocIndex = 0;
};

struct EnumValue {
    std::string Name;
    std::string ID;
    int32_t Index = 0;
};

class Enumeration : public ModelElement {
public:
    ~Enumeration() override { Cleanup(); }
    void NotifyCreated() override;
    void Dump() override;

    int32_t side = 0;
    Domain* domain = nullptr;
    std::vector<EnumValue> values; // in the order read
};

class Domain : public ModelElement {
public:
    ~Domain() override;
    void NotifyCreated() override;
    void Dump() override;

    int32_t side = 0;
    Model* model = nullptr;
    std::string Name;
    std::string ID;
    std::string Description;
    int32_t Type = 0;                     // 1 enumerated, 0 primitive
    Enumeration* enumeration = nullptr;   // owned; only for Type 1
    int32_t Value = 0;                    // a primitive domain's data type
    std::string Units;
    std::string ValueID;
    std::string UnitsID;
    int32_t DomainIndex = 0;
};

class Item {
public:
    Item() = default;
    virtual ~Item() = default;
    Item(const Item&) = default;
    Item& operator=(const Item&) = default;

    int32_t side = 0;
    Instance* instance = nullptr;
    Property* property = nullptr;
    int32_t DataType = 0;
    int32_t ItemIndex = 0;
};

class Instance : public ModelElement {
public:
    ~Instance() override { Cleanup(); }
    void NotifyCreated() override;
    int SetUserInfo(const std::string& text);

    // The nearest ancestor (the instance itself excluded) whose class is the
    // given class or derives from it; null when none. A parent chain that
    // runs in a circle ends the walk.
    Instance* GetAncestorOfClass(const Class* cls) const;
    // The same for the class of that name in the instance's model; an unknown
    // name is logged and thrown as std::runtime_error "Could not find class".
    Instance* GetAncestorOfClass(const std::string& className) const;

    int32_t side = 0;
    Model* model = nullptr;
    Class* instanceClass = nullptr;
    std::string Name;
    std::string ID;
    std::string URI;
    std::string Description;
    int32_t State = 0;
    bool Sourced = false; // the database's true is -1
    std::string FromBackendValue;
    std::string ToBackendValue;
    Instance* parent = nullptr; // null for a root or while the parent is not loaded
    std::vector<Item> items;
    int32_t InstanceIndex = 0;
    int32_t ParentInstanceIndex = -1;
    std::string& InstanceName{Name};
    std::string& InstanceID{ID};
    std::string& InstanceDescription{Description};
};

} // namespace MappingAPI
