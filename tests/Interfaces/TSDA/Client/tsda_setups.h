// Resource ids and item set-ups of the historical client's tests.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace holtar_test {

// A resource id with container high word 1 and fragment low word low.
inline DAIS::ResourceID Rid(uint32_t low)
{
    DAIS::ResourceID id;
    id.container.high = 1;
    id.fragment.low = low;
    return id;
}

// An item named by resource and property id.
inline DAIS::HDA::SetUp ById(uint32_t resource, uint32_t property, int64_t clientHandle)
{
    DAIS::HDA::SetUp s;
    s.server_id.type = 0;
    s.server_id.item.resource = Rid(resource);
    s.server_id.item.property = Rid(property);
    s.client_handle = clientHandle;
    return s;
}

// An item named by a path of that type.
inline DAIS::HDA::SetUp ByPath(int16_t type, const std::string& path, int64_t clientHandle)
{
    DAIS::HDA::SetUp s;
    s.server_id.type = type;
    s.server_id.pathName = path;
    s.client_handle = clientHandle;
    return s;
}

} // namespace holtar_test
