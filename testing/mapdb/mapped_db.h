// The aggregators' mapping database (make_mapped_seed.py), made by
// holtar-mapdb-create on either provider, and the data source text a mapped
// server is given for it.
#pragma once

#include "db/scratch_db.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapdb_test {

struct MappedDatabase {
    int32_t type = 0;       // 1 file, 2 server
    std::string dataSource; // "sqlite:" and the file's path, or the server's connection text
    std::string user;
    std::string password;
};

// Makes the database from the schema script and the small generated seed, or
// the seed file given (the file database as fileName in the working
// directory, the server one in the scratch schema, which must be created
// already). The error text, empty on success.
std::string CreateMapped(const db_test::ScratchDatabase& scratch, int32_t type, MappedDatabase& out,
                         const std::string& fileName = "mapped.db", const std::string& seedFile = std::string());

// Runs holtar-mapdb-create (no shell) with HOLTAR_MAPDB_PASSWORD set to
// password when that is not empty; its exit status (-1 when it did not run)
// and what it wrote to stderr.
struct ToolResult {
    int status = -1;
    std::string errors;
};
ToolResult RunMapDBCreate(const std::vector<std::string>& args, const std::string& password = "");

// Counts the reads (SELECT statements) of every file database the process
// opens from the first call on, to show that something was not read again.
// Call it before the database is opened: connections opened earlier are
// not counted.
void CountFileReads();
uint64_t FileReadCount();

// The seed file written for the tests, and the file of a schema script.
std::string MappedSeedFile();
std::string SchemaFile(int32_t type);

} // namespace mapdb_test
