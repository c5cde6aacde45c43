// What each provider does beyond the shared contract: opening, refusals, versions.
#include "db/scratch_db.h"
#include "platform/db/backend.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace db;

// Type 1 opens a file. A missing file fails with one error record and is not created, and a file
// holding text fails as well.
TEST(FileProvider, AMissingOrForeignFileIsNeitherOpenedNorCreated)
{
    DataSource source;
    InitProperties p;
    p.type = 1;
    p.dataSource = "missing.db";
    EXPECT_TRUE(Failed(source.Open(p)));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(1u, ErrorRecords().size());
    EXPECT_FALSE(std::filesystem::exists("missing.db"));

    // The text is long enough that the file cannot be refused for being too short.
    std::ofstream("foreign.db") << "this is not a database file, and it is long enough to have a header";
    p.dataSource = "foreign.db";
    EXPECT_TRUE(Failed(source.Open(p)));
    EXPECT_FALSE(ErrorRecords().empty());
}

// The version can be read only while the source is open: its first character is '3', and after
// Close the call returns E_UNEXPECTED.
TEST(FileProvider, ReportsItsLibraryVersion)
{
    db_test::ScratchDatabase scratch;
    ASSERT_TRUE(scratch.Create(1, nullptr));
    DataSource source;
    ASSERT_EQ(S_OK, source.Open(scratch.Properties()));
    std::string version;
    ASSERT_EQ(S_OK, source.GetProviderVersion(version));
    EXPECT_EQ('3', version.at(0));
    source.Close();
    EXPECT_EQ(E_UNEXPECTED, source.GetProviderVersion(version));
}

TEST(Providers, AnUnknownTypeIsRefused)
{
    DataSource source;
    InitProperties p;
    // Type 3 is neither type 1 nor type 2, so Open returns E_INVALIDARG.
    p.type = 3;
    EXPECT_EQ(E_INVALIDARG, source.Open(p));
}

TEST(ServerProvider, QuestionMarksBecomeNumberedParametersOutsideQuotes)
{
    // Each "?" outside single or double quotes becomes $1, $2 and so on, in order. In 'it''s ?'
    // the doubled quote keeps the scanner inside the literal, so that "?" stays and the later one
    // becomes $1.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT a FROM t WHERE b = ? AND c = ?", "SELECT a FROM t WHERE b = $1 AND c = $2"},
        {"SELECT '?' FROM t WHERE b = ?", "SELECT '?' FROM t WHERE b = $1"},
        {"SELECT \"a?\" FROM t WHERE b = 'it''s ?' AND c = ?", "SELECT \"a?\" FROM t WHERE b = 'it''s ?' AND c = $1"},
        {"SELECT 1", "SELECT 1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, backend::NumberParameters(in)) << in;
}

TEST(ServerProvider, AWrongPasswordIsAnAuthenticationFailureWithoutThePassword)
{
    std::string why;
    // Skips when no server is configured.
    if (!db_test::ServerConfigured(&why))
        GTEST_SKIP() << why;
    db_test::ScratchDatabase scratch;
    ASSERT_TRUE(scratch.Create(2, &why)) << why;
    InitProperties p = scratch.Properties();
    // A wrong password must give DB_SEC_E_AUTH_FAILED with one error record that holds neither the
    // wrong password nor the real one.
    p.password = "Wrong-Pa55word-Marker";
    DataSource source;
    EXPECT_EQ(DB_SEC_E_AUTH_FAILED, source.Open(p));
    auto records = ErrorRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(std::string::npos, records[0].find("Wrong-Pa55word-Marker"));
    EXPECT_EQ(std::string::npos, records[0].find(scratch.Properties().password));

    std::string version;
    // The same DataSource then opens with the right properties. Its version must contain a '.' and
    // no space.
    ASSERT_EQ(S_OK, source.Open(scratch.Properties()));
    ASSERT_EQ(S_OK, source.GetProviderVersion(version));
    EXPECT_NE(std::string::npos, version.find('.')) << version;
    EXPECT_EQ(std::string::npos, version.find(' ')) << version;
}

namespace {

// The options libpq takes from the provider's keywords, read back from a
// connection only started (to a port where nothing listens), so nothing waits.
std::map<std::string, std::string> EffectiveOptions(const InitProperties& p)
{
    backend::PgsqlConnectKeywords params(p);
    // Only starts a non-blocking connect to a port where nothing listens. PQconninfo then reads
    // back the options libpq took, options without a value are skipped, and the connection is
    // finished before returning.
    PGconn* conn = PQconnectStartParams(params.Keys(), params.Values(), 1);
    std::map<std::string, std::string> out;
    if (conn == nullptr)
        return out;
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
            if (o->val != nullptr)
                out[o->keyword] = o->val;
        PQconninfoFree(options);
    }
    PQfinish(conn);
    return out;
}

} // namespace

TEST(ServerProvider, TheDataSourceTextSetsTheConnectTimeOutAndNeverTheEncodingOrTheCredentials)
{
    struct Case {
        const char* dataSource;
        const char* user;
        const char* timeout;
        const char* expectedUser;
    } cases[] = {
        {"host=127.0.0.1 port=1 dbname=none", "given", "10", "given"},
        {"host=127.0.0.1 port=1 dbname=none connect_timeout=60", "given", "60", "given"},
        {"host=127.0.0.1 port=1 dbname=none connect_timeout=3 user=intext client_encoding=LATIN1", "given", "3",
         "given"},
        {"host=127.0.0.1 port=1 dbname=none user=intext", "", "10", "intext"},
    };
    for (const auto& c : cases) {
        InitProperties p;
        p.type = 2;
        p.dataSource = c.dataSource;
        p.user = c.user;
        p.password = "Secret-Marker";
        auto options = EffectiveOptions(p);
        EXPECT_EQ(c.timeout, options["connect_timeout"]) << c.dataSource;
        EXPECT_EQ(c.expectedUser, options["user"]) << c.dataSource;
        EXPECT_EQ("UTF8", options["client_encoding"]) << c.dataSource;
        EXPECT_EQ("Secret-Marker", options["password"]) << c.dataSource;
        EXPECT_EQ("none", options["dbname"]) << c.dataSource;
    }
}

TEST(ServerProvider, AnUnreachableServerIsAnOrdinaryFailure)
{
    InitProperties p;
    p.type = 2;
    // Port 1 on the loopback address: nothing listens there.
    p.dataSource = "host=127.0.0.1 port=1 dbname=none connect_timeout=5";
    p.user = "nobody";
    p.password = "Secret-Marker";
    DataSource source;
    HRESULT hr = source.Open(p);
    EXPECT_TRUE(Failed(hr));
    EXPECT_NE(DB_SEC_E_AUTH_FAILED, hr);
    auto records = ErrorRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(std::string::npos, records[0].find("Secret-Marker"));
}
