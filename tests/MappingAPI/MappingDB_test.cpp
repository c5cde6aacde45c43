// Opening the mapping database on both providers.
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "log_capture.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace MappingAPI;

// Creates only the scratch database. Each test decides what to load and configures its own
// MappingDB.
class MappingDBOpen : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
    }
    // Copies the connection properties but takes the password as an argument, so a caller can pass
    // a different one.
    void Configure(MappingDB& m, const std::string& password)
    {
        const db::InitProperties& p = scratch_.Properties();
        m.SetDBType(p.type);
        m.SetDataSource(p.dataSource);
        m.SetUserId(p.user);
        m.SetPassword(password);
    }
    db_test::ScratchDatabase scratch_;
};

INSTANTIATE_TEST_SUITE_P(Providers, MappingDBOpen, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(MappingDBOpen, OpensOnceKeepsTheVersionAndStaysOpenAfterClose)
{
    ASSERT_EQ("", mapdb_test::Seed(scratch_, GetParam().type));
    MappingDB m;
    Configure(m, scratch_.Properties().password);
    EXPECT_EQ(0, m.Open());
    EXPECT_EQ("V2.10", m.GetVersion());
    // The Version row is deleted, yet the second Open still returns 0 and the earlier version. An
    // already open MappingDB neither reconnects nor rereads.
    ASSERT_EQ(db::S_OK, m.GetSession().ExecuteScript("DELETE FROM Version"));
    EXPECT_EQ(0, m.Open());
    EXPECT_EQ("V2.10", m.GetVersion());
    // After Close the session still answers queries, as the Applications rowset below shows.
    m.Close();
    Applications a;
    ASSERT_EQ(db::S_OK, a.OpenAll(m.GetSession()));
    EXPECT_TRUE(a.MoveNext());
}

TEST_P(MappingDBOpen, AnUnreadableVersionGives5AndLeavesTheConnectionOpen)
{
    // With the schema but without the seed rows, Open returns 5 and no version. The connection is
    // kept: a second Open gives 0 and the session still runs statements.
    ASSERT_EQ("", mapdb_test::Schema(scratch_, GetParam().type));
    MappingDB m;
    Configure(m, scratch_.Properties().password);
    EXPECT_EQ(5, m.Open());
    EXPECT_EQ("", m.GetVersion());
    EXPECT_EQ(0, m.Open());
    EXPECT_EQ(db::S_OK, m.GetSession().ExecuteScript("DROP VIEW qClassMappings"));

    MappingDB noTable;
    Configure(noTable, scratch_.Properties().password);
    // noTable is configured before the drop. Dropping Version through m makes noTable's first Open
    // fail with 5.
    ASSERT_EQ(db::S_OK, m.GetSession().ExecuteScript("DROP TABLE Version"));
    EXPECT_EQ(5, noTable.Open());
}

TEST(MappingDBOpenFailures, AFailedOpenGives1AndATypeOtherThan1Or2Throws)
{
    MappingDB file;
    file.SetDBType(1);
    file.SetDataSource("missing.db");
    // A type-1 data source naming a missing file gives 1. No file is created and the session stays
    // closed.
    EXPECT_EQ(1, file.Open());
    EXPECT_FALSE(std::filesystem::exists("missing.db"));
    EXPECT_FALSE(file.GetSession().IsOpen());

    MappingDB other;
    // Any type other than 1 or 2 makes Open throw runtime_error instead of returning a code.
    other.SetDBType(3);
    try {
        other.Open();
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Invalid Database Type", e.what());
    }
}

TEST(MappingDBOpenFailures, AServerRefusingTheLoginGives1AndLogsWithoutThePassword)
{
    std::string why;
    db_test::ScratchDatabase scratch;
    if (!scratch.Create(2, &why))
        GTEST_SKIP() << why;
    holtar_test::LineCapture log;
    MappingDB m;
    m.SetDBType(2);
    m.SetDataSource(scratch.Properties().dataSource);
    m.SetUserId(scratch.Properties().user);
    m.SetPassword("Wrong-Pa55word");
    // A refused login gives 1 and logs the provider's code. Neither the wrong nor the right
    // password appears in any logged line.
    EXPECT_EQ(1, m.Open());
    EXPECT_TRUE(log.has("Could not open database, hr = 0x80040E4D"));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(std::string::npos, line.find("Wrong-Pa55word")) << line;
        EXPECT_EQ(std::string::npos, line.find(scratch.Properties().password)) << line;
    }
    // A later Open tries again.
    m.SetPassword(scratch.Properties().password);
    EXPECT_EQ(5, m.Open()); // an empty database: no version table
}
