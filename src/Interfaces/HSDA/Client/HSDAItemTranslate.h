// Describing the group entries the client has no tag for: entries named by
// path name get their item id, entries named by item id their path name,
// both through an item home, and each resolved entry its access rights and
// canonical type. Kept apart from the client object so that it is tested
// with any item home.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace HSDAClient {

// The canonical type of an item whose described value carries none.
using SchemaTypeOf = std::function<int16_t(const DAIS::ItemID&)>;

// Resolves entries through home. Failed entries get an ItemError (err 5
// "Unknown Pathname" for a path name, err 2 "Unknown Item ID" for an item
// id), so does every entry an answer list of the home is too short for;
// accepted and results always end with the same length, in input order.
// Exceptions of the home pass on; the output lists then hold what was added
// before.
void DescribeEntries(DAIS::DataAccess::Item::Home& home,
                     std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
                     std::vector<DAIS::ItemError>& errors, std::vector<DAIS::DataAccess::GroupEntry::Result>& results,
                     std::vector<const DAIS::DataAccess::GroupEntry::Description*>& accepted,
                     const SchemaTypeOf& schemaType);

} // namespace HSDAClient
