// The server's class model as the schema service builds it from the RDF-schema
// resources the server publishes, using only the client's standard queries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace GDA::DAFQuery {

class CClass;
class CDomainClass;

class CProperty {
public:
    virtual ~CProperty() = default;
    virtual void Dump() const = 0;

    DAFIdentifiers::CResourceID id;
    std::string name;
    std::string label;
    std::string comment;
    int16_t kind = 1; // 1 normal, 2 association
};

class CNormalProperty : public CProperty {
public:
    void Dump() const override;

    int16_t dataType = 0; // value-type code
    DAFIdentifiers::CResourceID domainId;
    const CDomainClass* domainClass = nullptr;
};

class CAssociationProperty : public CProperty {
public:
    void Dump() const override;

    DAFIdentifiers::CResourceID inverseRoleId;
    std::string inverseRoleName;
    const CAssociationProperty* inverseProperty = nullptr;
    int16_t multiplicity = 1; // 0 "0..1", 1 "0..n", 2 "1..1", 3 "1..n"
    DAFIdentifiers::CResourceID associatedClassId;
    const CClass* associatedClass = nullptr;
};

class CClass {
public:
    virtual ~CClass() = default;
    virtual void Dump() const;

    DAFIdentifiers::CResourceID id;
    DAFIdentifiers::CResourceID superclassId;
    const CClass* superclass = nullptr;
    std::string category;
    std::string name;
    std::string label;
    std::string comment;
    std::vector<std::unique_ptr<CProperty>> properties; // owned
    std::vector<const CClass*> subclasses;              // not owned
    int16_t kind = 1;                                   // 1 class, 2 domain class

protected:
    void DumpClassLines() const;
};

class CDomainClass : public CClass {
public:
    int16_t domainType = 0; // 1 primitive, 2 enumerated
    int16_t dataType = 0;
};

class CEnumDomainClass : public CDomainClass {
public:
    void Dump() const override;

    std::vector<std::pair<std::string, DAFIdentifiers::CResourceID>> literals;
};

class Schema {
public:
    virtual ~Schema() = default;
    std::vector<std::unique_ptr<CClass>> classes; // owned, in build order
};

// The 34 URIs resolved at the start of every build, in request order.
extern const std::vector<std::string> kSchemaURIs;

// Builds the schema with the given client's queries; nothing is kept between calls.
std::shared_ptr<Schema> BuildSchema(DAFIdentifiers::ResourceIDService& ids, ResourceQueryService& queries);

// Lookups: the first match in list order, or null.
const CClass* FindClassById(const std::vector<std::unique_ptr<CClass>>& classes, const DAFIdentifiers::ResourceID& id);
const CClass* FindClassByName(const std::vector<std::unique_ptr<CClass>>& classes, const std::string& name);
const CClass* FindClassByLabel(const std::vector<std::unique_ptr<CClass>>& classes, const std::string& label);
const CProperty* FindPropertyById(const CClass& cls, const DAFIdentifiers::ResourceID& id);
const CProperty* FindPropertyByName(const CClass& cls, const std::string& name);
const CProperty* FindPropertyByLabel(const CClass& cls, const std::string& label);
const SimpleValue* FindValue(const DAFDescriptions::ResourceDescription& description,
                             const DAFIdentifiers::ResourceID& property);

// Conversions; the numeric-type one takes the resolved NumericType ids (table
// entries 19-28) and fails with QueryError on any other id.
int16_t DataTypeFromText(const std::string& text);
int16_t DataTypeFromNumericId(const DAFIdentifiers::ResourceIDSequence& table, const DAFIdentifiers::ResourceID& id);
int16_t MultiplicityFromId(const DAFIdentifiers::ResourceIDSequence& table, const DAFIdentifiers::ResourceID& id);

// Dumps every class in list order.
void DumpClasses(const std::vector<std::unique_ptr<CClass>>& classes);

} // namespace GDA::DAFQuery
