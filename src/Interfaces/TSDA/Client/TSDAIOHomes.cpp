// The refused asynchronous and playback forms of the historical I/O homes:
// those of every synchronous-only value home and the attribute home's.
#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDASyncOnlyHome.h"

#include "Interfaces/Common/ZEBErrors.h"

namespace TSDAClient {
namespace HDA {

// Has external linkage, so other files can compare against it or throw the same text.
const char* const kNotSupportedText = "Function not supported";

namespace {

// [[noreturn]] lets each refused method below end without a return statement, even though each one
// returns uint64_t.
[[noreturn]] void NotSupported()
{
    throw ZEB::GeneralError(kNotSupportedText);
}

} // namespace

namespace ValueIO {

using DAIS::HDA::TimeInterval;
using DAIS::HDA::Times;
using DAIS::HDA::ValueIO::ProcessedRefs;
using DAIS::HDA::ValueIO::Updates;
using Handles = std::vector<int64_t>;

// Every asynchronous form throws before a request is sent; its arguments are left unnamed because
// none of them is read.
uint64_t SyncOnlyHome::async_read_raw(const TimeInterval&, uint32_t, bool, const Handles&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_read_processed(const TimeInterval&, const DateTime&, const ProcessedRefs&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_read_at_time(const Times&, const Handles&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_advise_raw(const DateTime&, const DateTime&, const Handles&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_advise_processed(const DateTime&, const DateTime&, const ProcessedRefs&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_insert(const Updates&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_replace(const Updates&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_insert_replace(const Updates&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_delete_raw(const TimeInterval&, const Handles&, uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::async_delete_at_time(const Times&, const Handles&, uint64_t)
{
    NotSupported();
}

// The playback forms are refused in the same way as the asynchronous ones.
uint64_t SyncOnlyHome::playback_raw(const TimeInterval&, uint32_t, const DateTime&, const DateTime&, const Handles&,
                                uint64_t)
{
    NotSupported();
}

uint64_t SyncOnlyHome::playback_processed(const TimeInterval&, const DateTime&, uint32_t, const DateTime&,
                                      const ProcessedRefs&, uint64_t)
{
    NotSupported();
}

} // namespace ValueIO

namespace ItemAttributeIO {

// The attribute home does not derive from SyncOnlyHome, so its one asynchronous form is refused
// here separately.
uint64_t HomeImpl::async_read_attribute(const DAIS::HDA::TimeInterval&, int64_t, const std::vector<uint32_t>&, uint64_t)
{
    NotSupported();
}

} // namespace ItemAttributeIO

} // namespace HDA
} // namespace TSDAClient
