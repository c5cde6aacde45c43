/*
 * Gives the three mapping kinds a user-information setter and a log dump. Each SetUserInfo passes
 * its MappingIndex and matching Element to WriteUserInfo, which runs the update on the session of
 * the database reached through mapInfo and reduces the result to 0 or 5. Each Dump logs a heading,
 * then one line per Model A element and one per Model B element. Property lines are labelled with
 * the owner class and instance lines with the instance's class.
 */
#include "MappingAPI/Mappings.h"

#include "MappingAPI/CreatedEvents.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingWrites.h"
#include "MappingAPI/ModelElements.h"
#include "runtime/slog.h"

namespace MappingAPI {

namespace {
// 0, or 5 when the command fails or there is no database to run it on.
int WriteUserInfo(const MapInfoBase* mapInfo, Element element, int32_t index, const std::string& text)
{
    if (mapInfo == nullptr || mapInfo->GetMappingDB() == nullptr)
        return 5;
    // Side is passed as 0; SetUserInfo reads side only for model elements, so it has no effect on
    // the three mapping elements sent here. Any failing HRESULT becomes 5.
    db::HRESULT hr = MappingAPI::SetUserInfo(mapInfo->GetMappingDB()->GetSession(), element, 0, index, text);
    return db::Succeeded(hr) ? 0 : 5;
}

// A property without an owner or an instance without a class prints an empty name, so its line
// reads ":Name" or "[] Name".
const char* OwnerName(const Property* p) { return p->ownerClass != nullptr ? p->ownerClass->Name.c_str() : ""; }
const char* ClassName(const Instance* i) { return i->instanceClass != nullptr ? i->instanceClass->Name.c_str() : ""; }
} // namespace

int ClassMapping::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(mapInfo, Element::ClassMapping, MappingIndex, text);
}

int PropertyMapping::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(mapInfo, Element::PropertyMapping, MappingIndex, text);
}

int InstanceMapping::SetUserInfo(const std::string& text)
{
    return WriteUserInfo(mapInfo, Element::InstanceMapping, MappingIndex, text);
}

// Indentation of two, four and six spaces marks the mapping, side and element levels in the log.
void ClassMapping::Dump()
{
    slogc(sLogCtrl, "  Class Mapping:");
    slogc(sLogCtrl, "    Model A Classes:");
    for (const Class* c : modelAClasses)
        slogc(sLogCtrl, "      %s", c->Name.c_str());
    slogc(sLogCtrl, "    Model B Classes:");
    for (const Class* c : modelBClasses)
        slogc(sLogCtrl, "      %s", c->Name.c_str());
}

void PropertyMapping::Dump()
{
    slogc(sLogCtrl, "  Property Mapping:");
    slogc(sLogCtrl, "    Model A Properties:");
    for (const Property* p : modelAProperties)
        slogc(sLogCtrl, "      %s:%s", OwnerName(p), p->Name.c_str());
    slogc(sLogCtrl, "    Model B Properties:");
    for (const Property* p : modelBProperties)
        slogc(sLogCtrl, "      %s:%s", OwnerName(p), p->Name.c_str());
}

// Each instance line shows its class in brackets before the instance name, using ClassName for an
// instance without a class.
void InstanceMapping::Dump()
{
    slogc(sLogCtrl, "  Instance Mapping:");
    slogc(sLogCtrl, "    Model A Instances:");
    for (const Instance* i : modelAInstances)
        slogc(sLogCtrl, "      [%s] %s", ClassName(i), i->Name.c_str());
    slogc(sLogCtrl, "    Model B Instances:");
    for (const Instance* i : modelBInstances)
        slogc(sLogCtrl, "      [%s] %s", ClassName(i), i->Name.c_str());
}

} // namespace MappingAPI
