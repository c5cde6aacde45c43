// The item tag of a mapped name space: a tag of the generic server's table
// that also knows the instance node and instance property it stands for and
// the Model B instance and property that serve it.
#pragma once

#include <string>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"

namespace MappingAPI {
class Instance;
class Property;
} // namespace MappingAPI

namespace DAIS {

class InstanceNode;
class InstanceProperty;

class CMappedTag : public CTag {
public:
    // The four references stay empty until Bind.
    CMappedTag(ServerImpl* server, const ServerItemIdentification& id, int16_t canonicalType, uint32_t accessRights)
        : CTag(server, id, canonicalType, accessRights)
    {
    }

    void Bind(InstanceNode* node, InstanceProperty* property, MappingAPI::Instance* modelBInstance,
              MappingAPI::Property* modelBProperty);

    // The item path of its instance property.
    std::string GetItemPath() const;
    // Identifier pair, PropName, value, quality, time stamp, access rights and
    // scan rate, read under the server mutex.
    void DescribeItem(DataAccess::Item::Description& out) const;

    InstanceNode* GetNode() const { return m_node; }
    InstanceProperty* GetInstanceProperty() const { return m_property; }
    MappingAPI::Instance* GetModelBInstance() const { return m_modelBInstance; }
    MappingAPI::Property* GetModelBProperty() const { return m_modelBProperty; }

private:
    InstanceNode* m_node = nullptr;
    InstanceProperty* m_property = nullptr;
    MappingAPI::Instance* m_modelBInstance = nullptr;
    MappingAPI::Property* m_modelBProperty = nullptr;
};

} // namespace DAIS
