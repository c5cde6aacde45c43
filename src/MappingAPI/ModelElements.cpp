/*
 * Gives the model elements their behaviour: announcing creation through the owning model's mapping
 * information, lookups inside a class, ancestry tests over class parents and instance parents,
 * UserInfo writes to the database, and log dumps. Classes, domains and instances hold their model
 * directly, while properties, associations and instances' writes reach it through a class, and an
 * enumeration reaches it through its domain. When that chain ends in null, Announce does nothing
 * and WriteUserInfo returns 5 without touching the database. Both ancestry walks keep a set of
 * visited nodes, so circular data ends the walk instead of looping.
 */
#include "MappingAPI/ModelElements.h"

#include <cinttypes>
#include <set>
#include <stdexcept>

#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingWrites.h"
#include "MappingAPI/Model.h"
#include "runtime/slog.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "ModelElements.cpp";

// Optional columns that were NULL are left empty, so their lines are left out of the dump.
void LineIfSet(const char* format, const std::string& text)
{
    if (!text.empty())
        slogc(sLogCtrl, format, text.c_str());
}

// Fires the element's event through the model's mapping information, if any.
template <class E>
void Announce(const Model* model, E event)
{
    // Source<E>() picks the event source by the event's type, so each element kind fires its own
    // event; with no model or no mapping information the call is silent.
    if (model != nullptr && model->GetMapInfo() != nullptr)
        model->GetMapInfo()->Source<E>().Fire(event);
}

// 0, or 5 when the command fails or there is no database to run it on.
int WriteUserInfo(const Model* model, Element element, int32_t side, int32_t index, const std::string& text)
{
    if (model == nullptr || model->GetMappingDB() == nullptr)
        return 5;
    // Element kind, side and index together name the row to update; the element's own UserInfo
    // field is never touched here.
    db::HRESULT hr = MappingAPI::SetUserInfo(model->GetMappingDB()->GetSession(), element, side, index, text);
    return db::Succeeded(hr) ? 0 : 5;
}

// A property, association or instance with no class gets null here, so it announces nothing and
// its SetUserInfo returns 5.
const Model* ModelOf(const Class* cls) { return cls != nullptr ? cls->model : nullptr; }

// Depth-first through the parents lists in list order; every class is
// entered once, so a circular parent table ends the walk.
bool HasAncestor(const Class* from, const Class* sought, std::set<const Class*>& seen)
{
    // Example: C has parents [B] and B has [A]; looking for A from C checks B (not A), marks B
    // seen, recurses into B and finds A, returning true.
    for (const Class* parent : from->parents) {
        if (parent == sought)
            return true;
        // insert(...).second is false for a class already entered, so it is neither entered again
        // nor searched a second time.
        if (seen.insert(parent).second && HasAncestor(parent, sought, seen))
            return true;
    }
    return false;
}
} // namespace

// ---- Class

Class::~Class()
{
    // Cleanup runs first, then the owned properties and associations are deleted; parents and
    // classMappings point to objects owned elsewhere and are left alone.
    Cleanup();
    DeleteAll(properties);
    DeleteAll(associations);
}

void Class::NotifyCreated() { Announce(model, ClassCreatedEvent{this}); }

Property* Class::FindProperty(int32_t propIndex) const
{
    for (Property* p : properties)
        if (p->PropIndex == propIndex)
            return p;
    return nullptr;
}

Property* Class::FindProperty(const std::string& name) const
{
    for (Property* p : properties)
        if (p->Name == name)
            return p;
    return nullptr;
}

Association* Class::FindAssociation(int32_t assocIndex) const
{
    for (Association* a : associations)
        if (a->AssocIndex == assocIndex)
            return a;
    return nullptr;
}

Association* Class::FindAssociation(const std::string& name) const
{
    for (Association* a : associations)
        if (a->Name == name)
            return a;
    return nullptr;
}

bool Class::IsDerivedFrom(const Class* other) const
{
    // Seeding seen with the class itself keeps a parent table that leads back to the start from
    // entering it again.
    if (other == this || other == nullptr)
        return false;
    std::set<const Class*> seen{this};
    return HasAncestor(this, other, seen);
}

// The same test with the roles swapped; a null other gives false before any walk.
bool Class::IsBaseOf(const Class* other) const { return other != nullptr && other->IsDerivedFrom(this); }

int Class::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(model, Element::Class, side, ClassIndex, text);
}

void Class::Dump()
{
    slogc(sLogCtrl, "  Name = %s", Name.c_str());
    slogc(sLogCtrl, "  Index = %" PRId32, ClassIndex);
    LineIfSet("  Description = %s", Description);
    LineIfSet("  ID = %s", ID);
    // Parents are shown by name only; the Properties heading is written even when the list is
    // empty, the Associations heading only when there is at least one.
    for (const Class* parent : parents)
        slogc(sLogCtrl, "  Parent = %s", parent->Name.c_str());
    slogc(sLogCtrl, "  Properties:");
    for (Property* p : properties)
        p->Dump();
    if (!associations.empty()) {
        slogc(sLogCtrl, "  Associations:");
        for (Association* a : associations)
            a->Dump();
    }
}

// ---- Property

void Property::NotifyCreated() { Announce(ModelOf(ownerClass), PropertyCreatedEvent{this}); }

int Property::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(ModelOf(ownerClass), Element::Property, side, PropIndex, text);
}

void Property::Dump()
{
    slogc(sLogCtrl, "    Name = %s", Name.c_str());
    slogc(sLogCtrl, "    Index = %" PRId32, PropIndex);
    LineIfSet("    Description = %s", Description);
    LineIfSet("    ID = %s", ID);
    slogc(sLogCtrl, "    Data Type = %" PRId32, DataType);
    if (domain != nullptr)
        slogc(sLogCtrl, "    Domain = %s", domain->Name.c_str());
    slogc(sLogCtrl, "%s", "");
}

// ---- Association

void Association::NotifyCreated() { Announce(ModelOf(ownerClass), AssociationCreatedEvent{this}); }

int Association::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(ModelOf(ownerClass), Element::Association, side, AssocIndex, text);
}

void Association::Dump()
{
    slogc(sLogCtrl, "    Name = %s", Name.c_str());
    slogc(sLogCtrl, "    Index = %" PRId32, AssocIndex);
    LineIfSet("    Description = %s", Description);
    LineIfSet("    ID = %s", ID);
    // An association whose associated class was not resolved shows an empty name.
    slogc(sLogCtrl, "    Association Class = %s", associatedClass != nullptr ? associatedClass->Name.c_str() : "");
    // Without an inverse there is no role name to show.
    if (inverse != nullptr)
        slogc(sLogCtrl, "    Inverse Role Name = %s", inverse->Name.c_str());
    slogc(sLogCtrl, "    Multiplicity = %" PRId32, Multiplicity);
    slogc(sLogCtrl, "%s", "");
}

// ---- Enumeration and Domain

void Enumeration::NotifyCreated()
{
    // An enumeration without a domain has no model to announce through, so nothing fires.
    Announce(domain != nullptr ? domain->model : nullptr, EnumerationCreatedEvent{this});
}

void Enumeration::Dump()
{
    slogc(sLogCtrl, "  Enumerations:");
    for (const EnumValue& v : values) {
        slogc(sLogCtrl, "    Name = %s", v.Name.c_str());
        slogc(sLogCtrl, "    Index = %" PRId32, v.Index);
        LineIfSet("    ID = %s", v.ID);
        slogc(sLogCtrl, "%s", "");
    }
}

Domain::~Domain()
{
    Cleanup();
    delete enumeration;
}

void Domain::NotifyCreated() { Announce(model, DomainCreatedEvent{this}); }

void Domain::Dump()
{
    slogc(sLogCtrl, "  Name = %s", Name.c_str());
    slogc(sLogCtrl, "  Index = %" PRId32, DomainIndex);
    LineIfSet("  ID = %s", ID);
    LineIfSet("  Description = %s", Description);
    // Any nonzero Type prints as Enumerated, and only a primitive domain (Type 0) shows its data
    // type from Value.
    slogc(sLogCtrl, "  Type = %s", Type != 0 ? "Enumerated" : "Primitive");
    if (Type == 0)
        slogc(sLogCtrl, "  Data Type = %" PRId32, Value);
    LineIfSet("  Units = %s", Units);
    LineIfSet("  Value ID = %s", ValueID);
    LineIfSet("  Units ID = %s", UnitsID);
    // Each enumeration value ends with its own empty line, so the separator is written here only
    // when there is no enumeration.
    if (enumeration != nullptr)
        enumeration->Dump();
    else
        slogc(sLogCtrl, "%s", "");
}

// ---- Instance

void Instance::NotifyCreated() { Announce(model, InstanceCreatedEvent{this}); }

int Instance::SetUserInfo(const std::string& text)
{
    // The model is taken from the instance's class, not from its model field, so an instance
    // without a class returns 5.
    return WriteUserInfo(ModelOf(instanceClass), Element::Instance, side, InstanceIndex, text);
}

Instance* Instance::GetAncestorOfClass(const Class* cls) const
{
    // Every instance is visited once, so a circular parent chain ends the walk.
    std::set<const Instance*> seen{this};
    // The walk starts at the parent, so the instance itself is never a match; it stops at a null
    // parent or at an instance already visited.
    for (Instance* at = parent; at != nullptr && seen.insert(at).second; at = at->parent) {
        const Class* atClass = at->instanceClass;
        // Example: classes D derived from B, parent chain X → P(D) → Q(B); asking X for B returns
        // P, the nearest. A null cls matches no class, so the result is null.
        if (atClass != nullptr && (atClass == cls || atClass->IsDerivedFrom(cls)))
            return at;
    }
    return nullptr;
}

Instance* Instance::GetAncestorOfClass(const std::string& className) const
{
    // An instance with no model is treated like an unknown name and throws.
    Class* cls = model != nullptr ? model->FindClassByName(className) : nullptr;
    if (cls == nullptr) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not find class %s", className.c_str());
        throw std::runtime_error("Could not find class");
    }
    return GetAncestorOfClass(cls);
}

} // namespace MappingAPI
