// Data-type conversion table: which data type a client may request for an item,
// given the item's canonical data type. Process-wide and constant: it is complete
// before any code of the library runs, so any thread reads it without a lock.
#pragma once

#include <cstdint>

namespace ZEB {

// Rows and columns of the table: the simple-value type codes 0 to 15.
constexpr int16_t TypeCodeCount = 16;

// [requested type][canonical type]; non-zero (1) allows the conversion.
extern const uint8_t TypeConversionMatrix[TypeCodeCount][TypeCodeCount];

// True when an item of the canonical type may be requested as the requested type.
// A code outside 0 to 15 has no cell and is never allowed.
bool CanConvert(int16_t requested, int16_t canonical);

}  // namespace ZEB
