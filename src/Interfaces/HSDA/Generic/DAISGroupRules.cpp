// Decisions of the group engine.
#include "Interfaces/HSDA/Generic/DAISGroupRules.h"

#include <unordered_set>

namespace DAIS {
namespace DataAccess {
namespace Group {

// The server handles of the created results are collected first. Each error from position first on
// whose handle is one of them is taken once, in error order. Repeated errors for one item and
// errors for handles not created in this call are dropped.
std::vector<uint64_t> RefusedByHook(const std::vector<ItemError>& errors, size_t first,
                                    const std::vector<GroupEntry::Result>& created)
{
    std::unordered_set<uint64_t> known;
    for (const GroupEntry::Result& r : created)
        known.insert(r.server_handle);
    std::vector<uint64_t> refused;
    std::unordered_set<uint64_t> seen;
    for (size_t i = first; i < errors.size(); ++i) {
        const uint64_t h = errors[i].server_handle;
        if (known.count(h) != 0 && seen.insert(h).second)
            refused.push_back(h);
    }
    return refused;
}

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
