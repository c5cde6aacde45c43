// The status both aggregated servers report: server state 0, version 1.0.0
// and their vendor text, fixed at construction whatever their remote servers
// report.
#pragma once

#include <string>

#include "Interfaces/HSDA/Generic/DAISServerImpl.h"

namespace Aggregators {

// Writes the fixed status with the vendor text through the server's status setter.
void WriteAggregatorStatus(DAIS::ServerImpl& server, const std::string& vendor);

} // namespace Aggregators
