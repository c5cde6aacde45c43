// The flow-log dump of item states handed to Java: one line per state with
// its client handle, value text, both quality words with their OPC class and
// its time stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"

namespace HOLTAR {

// The OPC class of a quality word's bits 6-7: "BAD", "UNCERTAIN", "N/A!!", "GOOD".
const char* QualityClassName(uint32_t quality);

// The line of state number position (from 1) of count.
std::string ItemStateLine(size_t position, size_t count, const DAIS::DataAccess::IO::ItemState& state);

// Writes each state's line under "HOLTAR FLOW" when the bridge's flow bit is set.
void dumpItemStates(const std::vector<DAIS::DataAccess::IO::ItemState>& states);

}  // namespace HOLTAR
