/*
 * Gives each test a fresh, empty database. The file target gets a new empty file. The server
 * target gets a new schema, created through a throwaway session, plus connection properties whose
 * search_path points at that schema. Run opens its own DataSource and Session for one script and
 * returns the first error text, or an empty string on success. The destructor drops the server
 * schema.
 */
#include "db/scratch_db.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace db_test {

// The type numbers must match the 1/2 dispatch in ScratchDatabase::Create.
std::vector<Target> AllTargets() { return {Target{1, "File"}, Target{2, "Server"}}; }

std::string TargetName(const Target& target) { return target.name; }

// All three variables must be set. If any is missing, the result is false, and why is filled when
// it is given.
bool ServerConfigured(std::string* why)
{
    if (std::getenv("HOLTAR_TEST_PGSQL") != nullptr && std::getenv("HOLTAR_TEST_PGSQL_USER") != nullptr &&
        std::getenv("HOLTAR_TEST_PGSQL_PASSWORD") != nullptr)
        return true;
    if (why != nullptr)
        *why = "HOLTAR_TEST_PGSQL, HOLTAR_TEST_PGSQL_USER and HOLTAR_TEST_PGSQL_PASSWORD are not set: no PostgreSQL "
               "server for this test (scripts/test starts one with scripts/pgsql)";
    return false;
}

namespace {

// extra is appended to the connection text after a space. Callers reach this only once
// ServerConfigured has returned true.
db::InitProperties ServerProperties(const std::string& extra)
{
    db::InitProperties p;
    p.type = 2;
    p.dataSource = std::getenv("HOLTAR_TEST_PGSQL");
    if (!extra.empty())
        p.dataSource += " " + extra;
    p.user = std::getenv("HOLTAR_TEST_PGSQL_USER");
    p.password = std::getenv("HOLTAR_TEST_PGSQL_PASSWORD");
    return p;
}

// The || chain stops at the first failing step. An empty return means success, which is why
// callers test for empty().
std::string Run(const db::InitProperties& properties, const std::string& script)
{
    db::DataSource source;
    db::Session session;
    if (db::Failed(source.Open(properties)) || db::Failed(session.Open(source)) ||
        db::Failed(session.ExecuteScript(script))) {
        auto records = db::ErrorRecords();
        return records.empty() ? std::string("failed without an error text") : records.front();
    }
    return {};
}

} // namespace

bool ScratchDatabase::Create(int32_t type, std::string* why)
{
    // The static counter is shared by every instance, so each Create in the process gets its own
    // n: scratch0.db, scratch1.db and so on.
    static std::atomic<int> counter{0};
    int n = counter++;
    if (type == 1) {
        properties_ = db::InitProperties{};
        properties_.type = 1;
        properties_.dataSource = "scratch" + std::to_string(n) + ".db";
        // An empty file is an empty database; the layer never creates one.
        std::ofstream(properties_.dataSource, std::ios::trunc).close();
        return true;
    }
    if (!ServerConfigured(why))
        return false;
    // The process id plus n, for example "t4321_5", keeps concurrent test processes on one server
    // apart. The DROP clears a leftover of the same name.
    std::string schema = "t" + std::to_string(::getpid()) + "_" + std::to_string(n);
    std::string error = Run(ServerProperties(""), "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    if (!error.empty()) {
        if (why != nullptr)
            *why = "creating a schema failed: " + error;
        return false;
    }
    schema_ = schema;
    // properties_ is set only after the schema exists. Through search_path, unqualified names such
    // as t resolve inside it.
    properties_ = ServerProperties("options='-c search_path=" + schema + "'");
    return true;
}

ScratchDatabase::~ScratchDatabase()
{
    // schema_ stays empty for the file target and after a failed Create, so only a created schema
    // is dropped.
    if (!schema_.empty())
        Run(ServerProperties(""), "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
}

// One transaction: a script of many statements then costs one commit.
std::string ScratchDatabase::RunScript(const std::string& script) const
{
    // The ";" before COMMIT closes a final statement that has no semicolon of its own.
    return Run(properties_, "BEGIN;\n" + script + "\n;COMMIT;");
}

std::string ScratchDatabase::RunScriptFile(const std::string& path) const
{
    std::ifstream in(path);
    // An unreadable file returns a message and runs nothing.
    if (!in)
        return "cannot read " + path;
    std::stringstream text;
    text << in.rdbuf();
    return RunScript(text.str());
}

} // namespace db_test
