// The re-initialisation of both aggregators: every shared aggregated server
// is destroyed, so that the next get builds it again from the mapping
// database. Refused (std::runtime_error) while a wrapper of that kind lives;
// the HSDA manager is cleared first, and its refusal leaves the TSDA manager
// untouched. C linkage; not exported from the library.
#pragma once

extern "C" {
// ClearAggregatedHSDAObjects, then ClearAggregatedTSDAObjects.
void ClearAggregatedObjects();
// The library's re-initialisation: ClearAggregatedObjects.
void Reinitialize();
}
