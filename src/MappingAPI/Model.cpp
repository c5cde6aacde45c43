// A model's construction, lookups, dump and destruction; its loading is in ModelLoad.cpp.
#include "MappingAPI/Model.h"

#include <cinttypes>

#include "MappingAPI/Factory.h"
#include "MappingAPI/MappingDB.h"
#include "runtime/slog.h"

namespace MappingAPI {

namespace {
// Every slog header line in this file is tagged with this name and the line it is written from.
const char thisFileName[] = "Model.cpp";
}

// The factory starts as the default one and SetFactory may replace it before Load; name_ is copied
// only after GetModel has filled record_, so it stays empty when no row matches.
Model::Model(MappingDB* db, int32_t side, int32_t modelIndex, bool truncated)
    : side_(side), modelIndex_(modelIndex), db_(db), factory_(GetDefaultFactory()), truncated_(truncated)
{
    db_->GetModel(side_, modelIndex_, record_);
    name_ = record_.Name;
}

Model::~Model()
{
    DeleteAll(instances_); // before the classes they point to
    DeleteAll(domains_);
    DeleteAll(classes_);
    // These maps hold no ownership, only pointers to the classes deleted above, so clearing them
    // is all that is left.
    classesByID_.clear();
    classesByName_.clear();
}

// A linear scan of classes_, so for a duplicated index the class loaded first wins; name and ID go
// through maps instead.
Class* Model::FindClass(int32_t classIndex) const
{
    for (Class* c : classes_)
        if (c->ClassIndex == classIndex)
            return c;
    return nullptr;
}

Class* Model::FindClassByName(const std::string& name) const
{
    auto it = classesByName_.find(name);
    return it != classesByName_.end() ? it->second : nullptr;
}

Class* Model::FindClassByID(const std::string& id) const
{
    auto it = classesByID_.find(id);
    return it != classesByID_.end() ? it->second : nullptr;
}

Domain* Model::FindDomain(int32_t domainIndex) const
{
    for (Domain* d : domains_)
        if (d->DomainIndex == domainIndex)
            return d;
    return nullptr;
}

// Exact, case-sensitive comparison over the domains in load order; the first match wins.
Domain* Model::FindDomainByName(const std::string& name) const
{
    for (Domain* d : domains_)
        if (d->Name == name)
            return d;
    return nullptr;
}

void Model::Dump()
{
    // The header line goes through slog with file and line, the rest as continuation lines; an
    // empty line separates domains from classes.
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Model ID = %" PRId32, side_);
    slogc(sLogCtrl, "Domains:");
    for (Domain* d : domains_)
        d->Dump();
    slogc(sLogCtrl, "%s", "");
    slogc(sLogCtrl, "Classes:");
    for (Class* c : classes_)
        c->Dump();
}

} // namespace MappingAPI
