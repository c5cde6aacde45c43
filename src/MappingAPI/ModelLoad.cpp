// Loading a model from the mapping database: domains with their
// enumerations, classes with their properties, the class hierarchy and the
// associations. Each query is read once in key order; a change of key closes
// the element before it, which is then announced.
#include <memory>
#include <stdexcept>

#include "MappingAPI/DBError.h"
#include "MappingAPI/Factory.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MethodTrace.h"
#include "MappingAPI/Model.h"
#include "runtime/sev.h"
#include "runtime/slog.h"
#include "zebutil/DBHelpers.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "ModelLoad.cpp";

// Association ID text that marks a placeholder row; SetAssociations compares it whole against each
// row's ID.
const char kNullAssociationID[] = "{00000000-00000000-00000000-00000000}";

// Logs the text and throws it.
[[noreturn]] void Fail(const char* text)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", text);
    throw std::runtime_error(text);
}

// A query that did not open: nothing is read from it; logged with the
// provider's text and thrown.
void ThrowIfFailed(db::HRESULT hr, const char* text)
{
    if (db::Succeeded(hr))
        return;
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", text, errors.c_str());
    throw DBError(text);
}

// Copies a text column only when it is not null, so a null leaves the field as it was, which for a
// new object is its default.
template <uint32_t N>
void SetIfNotNull(std::string& field, const TextColumn<N>& column)
{
    if (!column.IsNull())
        field = column.value;
}

// Null reads as 0, so callers cannot tell a null key from a key of 0.
int32_t IntOf(const IntColumn& column) { return column.IsNull() ? 0 : column.value; }

// The domain is complete: its enumeration, then the domain, are announced.
void Complete(Domain* domain)
{
    // Null when no row was read, or before the first domain is built.
    if (domain == nullptr)
        return;
    if (domain->enumeration != nullptr)
        domain->enumeration->NotifyCreated();
    domain->NotifyCreated();
}
} // namespace

// Domains come first because SetClassInfo looks up each property's domain with FindDomain, so
// domains_ must be full before classes load.
void Model::Load()
{
    LoadDomains();
    SetClassInfo();
}

// Reads one row per domain value joined to its domain. Rows of one domain must be adjacent,
// because a change of DomainIndex closes the domain, and a later row with the same index would
// create a second domain.
void Model::LoadDomains()
{
    EnumDomainsAccessor rows;
    ThrowIfFailed(rows.Open(db_->GetSession(), side_, modelIndex_), "Error opening the EnumDomains Rowset");
    Domain* current = nullptr;
    while (rows.MoveNext()) {
        int32_t domainIndex = IntOf(rows.DomainIndex);
        // On a new key, the previous domain is announced with its complete value list, and the
        // next one is then built from this row's domain columns.
        if (current == nullptr || domainIndex != current->DomainIndex) {
            Complete(current);
            std::unique_ptr<Domain> domain = factory_->CreateDomain();
            domain->DomainIndex = domainIndex;
            domain->side = side_;
            domain->model = this;
            domain->Name = rows.DomainName.Text();
            domain->Type = IntOf(rows.Type);
            SetIfNotNull(domain->Description, rows.Description);
            SetIfNotNull(domain->ID, rows.DomainID);
            domain->Value = IntOf(rows.Value);
            SetIfNotNull(domain->Units, rows.Units);
            SetIfNotNull(domain->ValueID, rows.ValueID);
            SetIfNotNull(domain->UnitsID, rows.UnitsID);
            // Only a domain of Type 1 gets an Enumeration, and only such a domain takes values
            // below.
            if (domain->Type == 1) {
                std::unique_ptr<Enumeration> enumeration = factory_->CreateEnumeration();
                enumeration->side = side_;
                enumeration->domain = domain.get();
                // The enumeration and the domain point at each other. This release hands ownership
                // of the enumeration to the domain, as the next release hands the domain to
                // domains_.
                domain->enumeration = enumeration.release();
            }
            current = domain.get();
            domains_.push_back(domain.release());
        }
        // The first row of an enumeration domain also carries its first value. A null EnumIndex is
        // a row that has the domain and no value, so an enumeration with no values still gets its
        // domain.
        if (current->Type == 1 && !rows.EnumIndex.IsNull()) {
            EnumValue value;
            value.Name = rows.EnumName.Text();
            SetIfNotNull(value.ID, rows.EnumID);
            value.Index = rows.EnumIndex.value;
            current->enumeration->values.push_back(value);
        }
    }
    rows.Close();
    // The last domain has no key change after it, so it is announced here once the rowset is done.
    Complete(current);
}

// Builds classes and their properties from one rowset in ClassIndex order, grouped the same way as
// in LoadDomains. It then resolves class links, parents and associations, all of which need the
// full class list.
void Model::SetClassInfo()
{
    MethodTrace trace("Model::SetClassInfo", thisFileName);
    {
        ClassesWithProps rows;
        ThrowIfFailed(rows.Open(db_->GetSession(), side_, modelIndex_), "Error opening the ClassesWithProps Rowset");
        Class* current = nullptr;
        while (rows.MoveNext()) {
            int32_t classIndex = IntOf(rows.ClassIndex);
            // Each class is announced only when the next key appears, after all its properties, so
            // every property is announced before its class.
            if (current == nullptr || classIndex != current->ClassIndex) {
                if (current != nullptr)
                    current->NotifyCreated();
                std::unique_ptr<Class> cls = factory_->CreateClass();
                cls->ClassIndex = classIndex;
                cls->side = side_;
                cls->model = this;
                cls->Name = rows.ClassName.Text();
                SetIfNotNull(cls->ID, rows.ClassID);
                SetIfNotNull(cls->Description, rows.ClassDescription);
                SetIfNotNull(cls->UserInfo, rows.ClassUserInfo);
                SetIfNotNull(cls->ConnectorInfo, rows.ClassConnectorInfo);
                current = cls.get();
                classes_.push_back(cls.release());
                classesByID_.emplace(current->ID, current);
                classesByName_.emplace(current->Name, current);
            }
            // Text() is empty for a null column too, so both a null and an empty PropName mark a
            // row that carries only its class.
            if (rows.PropName.Text().empty())
                continue; // a class without properties
            std::unique_ptr<Property> property = factory_->CreateProperty();
            property->side = side_;
            property->PropIndex = IntOf(rows.PropIndex);
            property->Name = rows.PropName.Text();
            SetIfNotNull(property->ID, rows.PropID);
            SetIfNotNull(property->Description, rows.PropDescription);
            property->DataType = IntOf(rows.DataType);
            property->ownerClass = current;
            property->ClassIndex = current->ClassIndex;
            // A null DomainIndex leaves DomainIndex and domain as the factory made them.
            if (!rows.DomainIndex.IsNull()) {
                property->DomainIndex = rows.DomainIndex.value;
                property->domain = FindDomain(property->DomainIndex);
            }
            SetIfNotNull(property->UserInfo, rows.PropUserInfo);
            SetIfNotNull(property->ConnectorInfo, rows.PropConnectorInfo);
            property->NotifyCreated();
            current->properties.push_back(property.release());
        }
        // Announces the last class, which no key change closed.
        if (current != nullptr)
            current->NotifyCreated();
        rows.Close();
    }
    // Resolved only after the rowset is fully read, so any loaded class can be found by index.
    for (Class* cls : classes_)
        for (Property* property : cls->properties)
            property->indexClass = FindClass(property->ClassIndex);
    // Hierarchy and associations both look classes up by index, so they run after all classes are
    // loaded; associations are read last.
    SetClassHierarchy();
    SetAssociations();
}

// Opens one parents query per class, binding a single 4-byte integer column that is read straight
// into a buffer rather than through a RowsetAccessor.
void Model::SetClassHierarchy()
{
    MethodTrace trace("Model::SetClassHierarchy", thisFileName);
    for (Class* cls : classes_) {
        std::string sql = ClassParentsStatement(side_, modelIndex_, cls->ClassIndex);
        Buffer parent[1];
        parent[0].Allocate(db::DBTYPE_I4, 4);
        db::Accessor accessor;
        BindColumns(accessor, 1, parent);
        if ((MappingAPILogMask & MAPPING_API_FLOW) != 0)
            slog(sLogCtrl, "MAPPING_API_FLOW", thisFileName, __LINE__, "SQL: %s", sql.c_str());
        bool trace = sev_trace_enabled();
        if (trace)
            sev_trace(6, 0, "Open Rowset", thisFileName, __LINE__);
        db::Command command;
        db::HRESULT hr = command.Open(db_->GetSession(), sql, accessor);
        if (trace)
            sev_trace(7, 0, "Open Rowset", thisFileName, __LINE__);
        if (db::Failed(hr)) {
            // This class keeps no parents; the load goes on.
            std::string errors = GetOLEDBErrorText(hr);
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not open the Class Parents Rowset");
            slogc(sLogCtrl, "  Errors = %s", errors.c_str());
            slogc(sLogCtrl, "  SQL = %s", sql.c_str());
            continue;
        }
        ClearBuffers(1, parent);
        while ((hr = command.MoveNext()) == db::S_OK) {
            // A null parent reads as index 0 and goes through FindClass like any other index. A
            // parent that is not found stops the whole load with Fail.
            int32_t parentIndex = parent[0].status == db::DBSTATUS_S_ISNULL ? 0 : parent[0].GetLong();
            Class* found = FindClass(parentIndex);
            if (found == nullptr)
                Fail("Could not find parent class");
            cls->parents.push_back(found);
            ClearBuffers(1, parent);
        }
        if (db::Failed(hr)) {
            // Reported like a query that does not open; the rows read so far stay.
            std::string errors = GetOLEDBErrorText(hr);
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not read the Class Parents Rowset");
            slogc(sLogCtrl, "  Errors = %s", errors.c_str());
            slogc(sLogCtrl, "  SQL = %s", sql.c_str());
        }
        command.Close();
    }
}

// Reads every association row and ties it to its owning class by ClassIndex. A row is kept only if
// its associated and base classes are found; a missing owner, associated or base class stops the
// load with Fail.
void Model::SetAssociations()
{
    MethodTrace trace("Model::SetAssociations", thisFileName);
    {
        Associations rows;
        ThrowIfFailed(rows.Open(db_->GetSession(), side_, modelIndex_), "Error opening the Associations Rowset");
        while (rows.MoveNext()) {
            Class* owner = FindClass(IntOf(rows.ClassIndex));
            if (owner == nullptr)
                Fail("Could not find class");
            // Ownership stays with the unique_ptr until the push at the end, so a placeholder
            // dropped by continue, or a Fail, destroys the association.
            std::unique_ptr<Association> association = factory_->CreateAssociation();
            association->side = side_;
            association->AssocIndex = IntOf(rows.AssocIndex);
            association->ownerClass = owner;
            association->Name = rows.Name.Text();
            association->Multiplicity = IntOf(rows.Multiplicity);
            association->AssociatedClassIndex = IntOf(rows.AssociatedClassIndex);
            association->InverseAssocIndex = IntOf(rows.InverseAssocIndex);
            association->ClassIndex = IntOf(rows.ClassIndex);
            SetIfNotNull(association->Description, rows.Description);
            SetIfNotNull(association->ID, rows.ID);
            SetIfNotNull(association->InverseRoleName, rows.InverseRoleName);
            SetIfNotNull(association->UserInfo, rows.UserInfo);
            SetIfNotNull(association->ConnectorInfo, rows.ConnectorInfo);
            // Placeholder rows are dropped unannounced.
            if (association->ID == kNullAssociationID || association->AssociatedClassIndex == 0 ||
                association->AssociatedClassIndex == -1)
                continue;
            association->associatedClass = FindClass(association->AssociatedClassIndex);
            if (association->associatedClass == nullptr)
                Fail("Could not find associated class");
            // baseClass is looked up by the same ClassIndex that found owner above.
            association->baseClass = FindClass(association->ClassIndex);
            if (association->baseClass == nullptr)
                Fail("Could not find base class");
            association->NotifyCreated();
            owner->associations.push_back(association.release());
        }
        rows.Close();
    }
    // Inverses are resolved only after every class has all its associations, since an inverse may
    // sit on a class read later. InverseAssocIndex is looked up on the associated class.
    for (Class* cls : classes_)
        for (Association* association : cls->associations)
            association->inverse = association->associatedClass->FindAssociation(association->InverseAssocIndex);
}

} // namespace MappingAPI
