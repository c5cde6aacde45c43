// Entry and exit trace points of the historical sessions and their homes.
#pragma once

#include "runtime/sev_method_trace.h"

namespace TSDAClient {
namespace HDA {

class SessionTrace : public SevMethodTrace {
public:
    explicit SessionTrace(const char* name) : SevMethodTrace(name, "Interfaces/TSDA/Client/TSDASessionImpl") {}
};

} // namespace HDA
} // namespace TSDAClient
