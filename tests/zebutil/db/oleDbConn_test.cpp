// The connection object and the error text, on both database providers.
#include "db/scratch_db.h"
#include "log_capture.h"
#include "zebutil/oleDbConn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

using namespace db;

// Runs once per provider target. Configure passes the scratch database's type, data source and
// user, but takes the password from the test so tests can change it.
class OleDbConn : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
    }
    void Configure(OLEDBConn& conn, const std::string& password)
    {
        const InitProperties& p = scratch_.Properties();
        conn.SetConnectionInfo(p.type, p.dataSource, p.user, password);
    }
    db_test::ScratchDatabase scratch_;
};

INSTANTIATE_TEST_SUITE_P(Providers, OleDbConn, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(OleDbConn, ErrorTextIsTheProviderTextWithASemicolonAndEmptyWithoutError)
{
    OLEDBConn conn;
    Configure(conn, scratch_.Properties().password);
    Session& session = conn.Open();
    Accessor a;
    Command cmd;
    HRESULT hr = cmd.Open(session, "SELECT nosuchcolumn FROM nosuchtable", a);
    ASSERT_TRUE(Failed(hr));
    // The text is built from the error records: here one record followed by a semicolon, and the
    // provider's wording names the missing objects.
    std::string text = GetOLEDBErrorText(hr);
    ASSERT_EQ(1u, ErrorRecords().size());
    EXPECT_EQ(ErrorRecords()[0] + ";", text);
    EXPECT_NE(std::string::npos, text.find("nosuch")) << text;

    ASSERT_EQ(S_OK, Command().Execute(session, "CREATE TABLE t (i INTEGER)", nullptr));
    // With S_OK the text is empty even right after a successful command.
    EXPECT_EQ("", GetOLEDBErrorText(S_OK));
}

TEST_P(OleDbConn, OpensOnceClosesAndOpensAgain)
{
    OLEDBConn conn;
    Configure(conn, scratch_.Properties().password);
    EXPECT_FALSE(conn.IsConnected());
    Session& first = conn.Open();
    EXPECT_TRUE(conn.IsConnected());
    // A second Open on a connected object returns the same session instead of opening another.
    EXPECT_EQ(&first, &conn.Open());
    Session further;
    // OpenSession fills a caller-owned session on the same connection, usable independently of the
    // first.
    EXPECT_TRUE(conn.OpenSession(further));
    EXPECT_EQ(S_OK, further.ExecuteScript("CREATE TABLE t (i INTEGER)"));
    conn.Close();
    EXPECT_FALSE(conn.IsConnected());
    // The stop that Close signalled while no open waited does not end this one.
    conn.SetRetry(3, 60);
    EXPECT_TRUE(conn.Open().IsOpen());
    EXPECT_TRUE(conn.IsConnected());
}

TEST_P(OleDbConn, CheckResultPassesSuccessThrowsFailuresAndDropsTheConnectionOnCommandErrors)
{
    struct Case {
        HRESULT hr;
        bool throws;
        bool staysConnected;
    };
    // S_OK and DB_S_ENDOFROWSET pass. S_FALSE and DB_E_BADBINDINFO throw but keep the connection.
    // DB_E_ERRORSINCOMMAND and E_FAIL throw and also drop it.
    const Case cases[] = {
        {S_OK, false, true},           {DB_S_ENDOFROWSET, false, true},     {S_FALSE, true, true},
        {DB_E_BADBINDINFO, true, true}, {DB_E_ERRORSINCOMMAND, true, false}, {E_FAIL, true, false},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh connection, because some cases drop theirs.
        OLEDBConn conn;
        Configure(conn, scratch_.Properties().password);
        conn.Open();
        if (c.throws)
            EXPECT_THROW(conn.CheckResult(c.hr), OLEDBConn::OLEDBConnErr) << std::hex << c.hr;
        else
            EXPECT_NO_THROW(conn.CheckResult(c.hr)) << std::hex << c.hr;
        EXPECT_EQ(c.staysConnected, conn.IsConnected()) << std::hex << c.hr;
    }
}

TEST_P(OleDbConn, RetryZeroMakesOneAttemptAndThrowsTheProviderText)
{
    OLEDBConn conn;
    // Type 1 names a file that does not exist, and type 2 points at port 1 on the local host, so
    // the open is expected to fail.
    if (GetParam().type == 1)
        conn.SetConnectionInfo(1, "missing.db", "", "");
    else
        conn.SetConnectionInfo(2, "host=127.0.0.1 port=1 dbname=none", "nobody", "Secret-Marker");
    // A second attempt would first wait ten minutes.
    try {
        // A retry count of 0 means one attempt. The thrown text is the provider text ending in a
        // semicolon and must not contain the password.
        conn.Open(0, 600);
        FAIL() << "opened";
    } catch (const OLEDBConn::OLEDBConnErr& e) {
        std::string text = e.what();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(';', text.back()) << text;
        EXPECT_EQ(std::string::npos, text.find("Secret-Marker"));
    }
    EXPECT_FALSE(conn.IsConnected());
    // A failed file open must not leave the named database file behind.
    EXPECT_FALSE(std::filesystem::exists("missing.db"));
}

TEST_P(OleDbConn, RetryWithoutEndIsEndedByCloseFromAnotherThread)
{
    OLEDBConn conn;
    if (GetParam().type == 1)
        conn.SetConnectionInfo(1, "missing.db", "", "");
    else
        conn.SetConnectionInfo(2, "host=127.0.0.1 port=1 dbname=none", "nobody", "secret");
    // A retry count of -1 retries without end. The test expects only a Close from another thread
    // to end it, after which Open throws "Thread terminated externally".
    auto result = std::async(std::launch::async, [&] {
        try {
            conn.Open(-1, 1);
            return std::string("opened");
        } catch (const OLEDBConn::OLEDBConnErr& e) {
            return std::string(e.what());
        }
    });
    // A Close that comes before the open starts is dropped by it, so close until it ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Closes every 100 ms until the open ends or 60 seconds pass.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        conn.Close();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ("Thread terminated externally", result.get());
    EXPECT_FALSE(conn.IsConnected());
}

TEST(OleDbConnServer, RefusedLoginsNameTheirCauseWithoutThePassword)
{
    std::string why;
    db_test::ScratchDatabase scratch;
    if (!scratch.Create(2, &why))
        GTEST_SKIP() << why;
    // Target type 2 only. With retries at a 600-second interval, the test can finish promptly only
    // if a refused login is not retried.
    const InitProperties& p = scratch.Properties();
    holtar_test::LineCapture log;
    {
        OLEDBConn conn;
        conn.SetConnectionInfo(2, p.dataSource, p.user, "Wrong-Pa55word");
        try {
            conn.Open(5, 600);
            FAIL() << "opened";
        } catch (const OLEDBConn::OLEDBConnErr& e) {
            EXPECT_STREQ("Failed to open database. Check to make sure server/username/password are correct", e.what());
        }
        EXPECT_FALSE(conn.IsConnected());
    }
    {
        // The connect-string form fails with its own message, naming DatabaseConnectString instead
        // of server, user and password.
        OLEDBConn conn("Data Source=\"" + p.dataSource + "\";User ID=" + p.user + ";Password=Wrong-Pa55word");
        try {
            conn.OpenConnectString();
            FAIL() << "opened";
        } catch (const OLEDBConn::OLEDBConnErr& e) {
            EXPECT_STREQ("Failed to open database. Check to make sure DatabaseConnectString is correct", e.what());
        }
    }
    {
        // Spaces after the semicolons and a quoted password are accepted.
        OLEDBConn conn("Data Source=\"" + p.dataSource + "\"; User ID=" + p.user + "; Password='" + p.password + "'");
        EXPECT_TRUE(conn.OpenConnectString().IsOpen());
    }
    {
        // A current server passes the version check without a warning.
        OLEDBConn conn;
        conn.SetConnectionInfo(2, p.dataSource, p.user, p.password);
        EXPECT_TRUE(conn.Open().IsOpen());
    }
    // No log line may contain either the wrong or the real password.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(std::string::npos, line.find("Wrong-Pa55word")) << line;
        EXPECT_EQ(std::string::npos, line.find(p.password)) << line;
    }
    EXPECT_FALSE(log.has("Warning!"));
}

TEST(OleDbConnChecks, ConnectionInfoIsCheckedWithoutPrompt)
{
    struct Case {
        int32_t type;
        const char* server;
        const char* user;
        const char* password;
        int16_t prompt;
        const char* error; // null: accepted
    };
    // With prompt 4 the values are checked. A file database needs only a server, while a server
    // database also needs a user and a password. With prompt 2 even empty values are accepted.
    const Case cases[] = {
        {1, "file.db", "", "", 4, nullptr},
        {1, "", "", "", 4, "Invalid server provided"},
        {2, "host=x", "", "pw", 4, "Invalid user name provided"},
        {2, "host=x", "u", "", 4, "Invalid password provided"},
        {2, "", "", "", 2, nullptr},
        {2, "host=x", "u", "pw", 4, nullptr},
    };
    for (const Case& c : cases) {
        OLEDBConn conn;
        try {
            conn.SetConnectionInfo(c.type, c.server, c.user, c.password, c.prompt);
            EXPECT_EQ(nullptr, c.error) << c.server << "/" << c.user;
        } catch (const OLEDBConn::OLEDBConnErr& e) {
            ASSERT_NE(nullptr, c.error) << e.what();
            EXPECT_STREQ(c.error, e.what());
        }
    }
}

TEST(OleDbConnChecks, VersionsOlderThanTheOldestSupportedAreFlagged)
{
    const std::pair<const char*, bool> cases[] = {
        {"10.2.0.1", false}, {"9.2.0.1", true}, {"9.2.0.4", false}, {"9.2.0.5", false},
        {"8.1.7", true},     {"15.18", false},  {"", false},
    };
    for (const auto& [version, old] : cases)
        EXPECT_EQ(old, OLEDBConn::VersionTooOld(version)) << version;
}
