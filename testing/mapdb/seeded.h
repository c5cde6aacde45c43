// A scratch database holding the mapping database's schema and the seed fixture.
#pragma once

#include "db/scratch_db.h"

#include <string>

namespace mapdb_test {

// Runs the provider's schema script and the seed fixture; the error text, empty on success.
std::string Seed(const db_test::ScratchDatabase& scratch, int32_t type);
// Only the provider's schema script.
std::string Schema(const db_test::ScratchDatabase& scratch, int32_t type);

} // namespace mapdb_test
