// Fuzz target of the aggregators as they take their remote servers' replies
// (aggregators_fixture.h): each input is a series of remote replies met by the
// group's read and write and the historical session's reads, insert and
// attribute read.
#include <cstddef>
#include <cstdint>

#include "aggregators_fixture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK | ZEB_COMM_TSDA_ED_MASK;
    holtar_fuzz::StartClient<holtar_fuzz::Aggregators>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    holtar_fuzz::TheClient<holtar_fuzz::Aggregators>()->Converse(holtar_fuzz::SplitMessages(data, size, 32));
    return 0;
}
