// Entry and exit trace points of the historical client's operations.
#pragma once

#include "runtime/sev_method_trace.h"

namespace TSDAClient {

using MethodTrace = SevMethodTrace;

} // namespace TSDAClient
