// The filter tree "property OP value" that tests, fuzz targets and the demo ask
// the model service for (one comparison of a property with a double).
#pragma once

#include <cstdint>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace holtar_sim {

inline GDA::GDAFilteredQuery::FilterNode CompareFilter(int32_t op, const GDA::DAFIdentifiers::ResourceID& property,
                                                       double value)
{
    using GDA::GDAFilteredQuery::FilterNode;
    FilterNode filter;
    filter.type = GDA::GDAFilteredQuery::FilterNodeOperator;
    filter.op_node.op = op;
    FilterNode left;
    left.type = GDA::GDAFilteredQuery::FilterNodeProperty;
    left.property_node.property_id = property;
    FilterNode right;
    right.type = GDA::GDAFilteredQuery::FilterNodeValue;
    right.value_node.value.type = SV_DOUBLE;
    right.value_node.value.v.double_value = value;
    filter.op_node.nodes = {left, right};
    return filter;
}

} // namespace holtar_sim
