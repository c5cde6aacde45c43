// Databases for tests: a fresh, empty database per test on either provider.
//
// The file database is a new file in the test's directory. The server
// database is a schema of its own in the server named by HOLTAR_TEST_PGSQL
// (a libpq connection text without password) with HOLTAR_TEST_PGSQL_USER and
// HOLTAR_TEST_PGSQL_PASSWORD; scripts/test starts a private server and sets
// them (scripts/pgsql). Without them the server tests skip.
#pragma once

#include "platform/db/db.h"

#include <ostream>
#include <string>
#include <vector>

namespace db_test {

struct Target {
    int32_t type; // 1 file, 2 server
    std::string name; // for test names: "File", "Server"
};

// Both targets; the server one skips at run time when it is not configured.
std::vector<Target> AllTargets();
std::string TargetName(const Target& target);
inline void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

// Whether the server target is configured; when not, why (for GTEST_SKIP).
bool ServerConfigured(std::string* why);

// A fresh, empty database. Create() returns false (with a reason) when the
// server is not configured; the schema is dropped on destruction.
class ScratchDatabase {
public:
    ScratchDatabase() = default;
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool Create(int32_t type, std::string* why);
    const db::InitProperties& Properties() const { return properties_; }
    // Runs a script on a session of its own; the error text on failure.
    std::string RunScript(const std::string& script) const;
    // Runs a script file; the error text on failure.
    std::string RunScriptFile(const std::string& path) const;

private:
    db::InitProperties properties_;
    std::string schema_;
};

} // namespace db_test
