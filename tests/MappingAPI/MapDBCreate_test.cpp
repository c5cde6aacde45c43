// The database-creating command on both providers: a database it makes
// serves the mapping information, and what it refuses leaves nothing behind.
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/MappingDB.h"
#include "mapdb/mapped_db.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace MappingAPI;

namespace {

using Result = mapdb_test::ToolResult;
Result RunTool(const std::vector<std::string>& args, const std::string& password = "")
{
    return mapdb_test::RunMapDBCreate(args, password);
}

std::string Script(const char* name) { return std::string(HOLTAR_MAPDB_DIR) + "/" + name; }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

} // namespace

class MapDBCreate : public ::testing::TestWithParam<db_test::Target> {};

INSTANTIATE_TEST_SUITE_P(Providers, MapDBCreate, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MapDBCreate, ADatabaseItMakesServesTheMappingInformation)
{
    db::InitProperties p;
    Result made;
    db_test::ScratchDatabase scratch; // for the server: an empty schema of its own
    if (GetParam().type == 1) {
        p.type = 1;
        p.dataSource = "created.db";
        ::unlink(p.dataSource.c_str());
        made = RunTool({"sqlite", p.dataSource, Script("schema_sqlite.sql"), Script("seed.sql")});
    } else {
        std::string why;
        if (!scratch.Create(2, &why))
            GTEST_SKIP() << why;
        p = scratch.Properties();
        made = RunTool({"--user", p.user, "pgsql", p.dataSource, Script("schema_pgsql.sql"), Script("seed.sql"),
                        Script("seed_pgsql_keys.sql")},
                       p.password);
    }
    ASSERT_EQ(0, made.status) << made.errors;

    MappingDB db;
    db.SetDBType(p.type);
    db.SetDataSource(p.dataSource);
    db.SetUserId(p.user);
    db.SetPassword(p.password);
    ASSERT_EQ(0, db.Open());
    EXPECT_EQ("V2.10", db.GetVersion());
    MapInfo* info = nullptr;
    db.CreateMapInfo("Live", info);
    EXPECT_NO_THROW(info->Execute(true, false));
    EXPECT_EQ(2u, info->instanceMappings.size());
    db.ReleaseMapInfo(info);
}

TEST(MapDBCreateRefusals, UsageErrorsAndFailedScriptsLeaveNothingBehind)
{
    const std::string schema = Script("schema_sqlite.sql");
    std::ofstream("broken.sql") << "CREATE TABLE Broken (;";
    std::ofstream("existing.db") << "keep me";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* file; // must not exist afterwards, or be unchanged when it did
        const char* error; // part of what the command says
    };
    const Case cases[] = {
        {{"sqlite", "existing.db", schema}, 1, "existing.db", "cannot create existing.db"},
        {{"sqlite", "half.db", schema, "broken.sql"}, 1, "half.db", ""},
        {{"sqlite", "missing.db", schema, "no-such.sql"}, 2, "missing.db", "cannot read no-such.sql"},
        {{"oracle", "x.db", schema}, 2, "x.db", "unknown kind oracle"},
        {{"sqlite", "x.db"}, 2, "x.db", "at least one script"},
        {{"--password", "secret", "pgsql", "host=127.0.0.1", schema}, 2, "", "unknown option --password"},
        {{"pgsql", "host=127.0.0.1 Password=secret", schema}, 2, "", "must not hold a password"},
        {{"--password-file", "no-such-file", "pgsql", "host=127.0.0.1", schema}, 2, "", "cannot read the password file"},
    };
    for (const Case& c : cases) {
        Result r = RunTool(c.args);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(c.status, r.status) << joined << r.errors;
        EXPECT_NE(std::string::npos, r.errors.find(c.error)) << joined << r.errors;
        if (std::string(c.file) == "existing.db") {
            std::ifstream in("existing.db");
            std::string kept;
            std::getline(in, kept);
            EXPECT_EQ("keep me", kept);
        } else if (*c.file != '\0') {
            EXPECT_FALSE(Exists(c.file)) << joined;
        }
    }
}

TEST(MapDBCreateRefusals, ARefusedServerLoginDoesNotShowThePassword)
{
    std::string why;
    if (!db_test::ServerConfigured(&why))
        GTEST_SKIP() << why;
    const std::string secret = "not-the-password-4711";
    std::ofstream("password.txt") << secret << "\n";
    for (bool fromFile : {false, true}) {
        std::vector<std::string> args{"--user", std::getenv("HOLTAR_TEST_PGSQL_USER")};
        if (fromFile)
            args.insert(args.end(), {"--password-file", "password.txt"});
        args.insert(args.end(), {"pgsql", std::getenv("HOLTAR_TEST_PGSQL"), Script("schema_pgsql.sql")});
        Result r = RunTool(args, fromFile ? "" : secret);
        EXPECT_EQ(1, r.status) << r.errors;
        EXPECT_FALSE(r.errors.empty());
        EXPECT_EQ(std::string::npos, r.errors.find(secret)) << r.errors;
    }
}
