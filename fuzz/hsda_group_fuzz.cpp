// Fuzz target of the real-time data client as it applies what its server
// sends: the group of hsda_group_client.h with a read, a write and a poll
// pending, answered by the input's messages.
#include <cstddef>
#include <cstdint>

#include "Interfaces/Common/ZEBLog.h"
#include "hsda_group_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK;
    holtar_fuzz::StartClient<holtar_fuzz::HSDAGroupClient>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    holtar_fuzz::RunHSDAGroupInput(*holtar_fuzz::TheClient<holtar_fuzz::HSDAGroupClient>(), data, size);
    return 0;
}
