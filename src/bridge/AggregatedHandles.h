// The handles of aggregated server objects: a client user's wrapper is one
// object whatever number of creations returned it, so its handle is counted:
// registered by the first creation, taken out of the register by the destroy
// of the last. Every destroy releases one reference of the wrapper and
// nothing more: the shared server stays for the sessions made through the
// wrapper (it ends with a re-initialisation or the library's unload).
#pragma once

#include <jni.h>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace HOLTAR {

// The handle of a wrapper an aggregated factory got ("DAIS::Server" or
// "DAIS::HDAServer", 4); on a failure the wrapper's reference is given back
// before the exception goes on.
jlong RegisterAggregatedHSDA(DAIS::Server* object);
jlong RegisterAggregatedTSDA(DAIS::HDAServer* object);

// The release of an aggregated handle: refused (std::runtime_error "Invalid
// handle: <kind>") for a handle that is not a live one of the kind; else
// one count less (the last takes the record out of the register once the
// calls in flight on it have ended) and DestroyAggregatedHSDAObject /
// DestroyAggregatedTSDAObject with the handle.
void ReleaseAggregatedHSDA(jlong handle);
void ReleaseAggregatedTSDA(jlong handle);

}  // namespace HOLTAR
