/*
 * Builds a status record from fixed state and version numbers plus the caller's vendor text, and
 * stores it on the server.
 */
#include "Aggregators/Mapped/AggregatorStatus.h"

namespace Aggregators {

void WriteAggregatorStatus(DAIS::ServerImpl& server, const std::string& vendor)
{
    DAIS::ServerStatus status;
    status.server_state = 0;
    status.major_version = 1;
    status.minor_version = 0;
    status.build_number = 0;
    status.vendor_info = vendor;
    server.SetStatus(status);
}

} // namespace Aggregators
