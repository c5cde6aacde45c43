/*
 * Builds the mapping schema in a scratch database and fills it from the seed scripts, returning
 * the error text or an empty string on success.
 */
#include "mapdb/seeded.h"

namespace mapdb_test {

std::string Schema(const db_test::ScratchDatabase& scratch, int32_t type)
{
    return scratch.RunScriptFile(std::string(HOLTAR_MAPDB_DIR) +
                                 (type == 1 ? "/schema_sqlite.sql" : "/schema_pgsql.sql"));
}

std::string Seed(const db_test::ScratchDatabase& scratch, int32_t type)
{
    // Each later script runs only while no error has occurred, so the first failure is the one
    // returned.
    std::string error = Schema(scratch, type);
    if (error.empty())
        error = scratch.RunScriptFile(std::string(HOLTAR_MAPDB_DIR) + "/seed.sql");
    // Keys the server assigns on insert continue after the seeded ones.
    if (error.empty() && type == 2)
        error = scratch.RunScriptFile(std::string(HOLTAR_MAPDB_DIR) + "/seed_pgsql_keys.sql");
    return error;
}

} // namespace mapdb_test
