// Entry and leave trace points of a mapping operation.
#pragma once

#include "runtime/sev_method_trace.h"

namespace MappingAPI {

using MethodTrace = SevMethodTrace;

} // namespace MappingAPI
