/*
 * Binds a mapped tag to its tree node, its instance property and its Model B pair, and reports the
 * tag's item path and item description.
 */
#include "Aggregators/Mapped/MappedTag.h"

#include "Aggregators/Mapped/TC57Tree.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "MappingAPI/ModelElements.h"

namespace DAIS {

void CMappedTag::Bind(InstanceNode* node, InstanceProperty* property, MappingAPI::Instance* modelBInstance,
                      MappingAPI::Property* modelBProperty)
{
    m_node = node;
    m_property = property;
    m_modelBInstance = modelBInstance;
    m_modelBProperty = modelBProperty;
}

std::string CMappedTag::GetItemPath() const
{
    // A tag that has no instance property bound falls back to the generic tag's path name.
    return m_property != nullptr ? m_property->GetPath() : GetPathName();
}

void CMappedTag::DescribeItem(DataAccess::Item::Description& out) const
{
    // Holding the server mutex makes value, quality and time stamp come from one update. The name
    // is empty when no property is bound, and the scan rate is set to 0 on every call.
    TAVREL::SystemObjects::Lock lock(GetServer()->GetMutex());
    out.item_id = GetItemID();
    out.name = m_property != nullptr ? m_property->GetProperty()->PropName : std::string();
    out.value = GetValue().Get();
    out.quality = GetQuality();
    out.timestamp = GetTimeStamp();
    out.accessRights = GetAccessRights();
    out.scanRate = 0;
}

} // namespace DAIS
