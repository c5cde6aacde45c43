/*
 * Runs one parameterised suite against each provider target and checks what the database layer
 * promises. SetUp gives every test its own scratch database with table t holding two rows: id 1
 * with every column filled, and id 2 with only id set. The tests bind plain C buffers through
 * Accessor columns or parameters, then run Command::Open with MoveNext, or Command::Execute. They
 * check the values, lengths and statuses written into those buffers, the HRESULTs returned and
 * what ErrorRecords holds afterwards. Row and ReadTexts are the shared helpers.
 */
#include "db/db_contract.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace db;

// The scratch database must exist before the source can open on its properties, and the source
// before the session. A false Create means the server target is not configured, so the test is
// skipped rather than failed.
void DbContract::SetUp()
{
    std::string why;
    if (!scratch_.Create(GetParam().type, &why))
        GTEST_SKIP() << why;
    ASSERT_EQ(S_OK, source_.Open(scratch_.Properties()));
    ASSERT_EQ(S_OK, session_.Open(source_));
    // Row 1 uses a big value beyond 32 bits (5000000000), a leap-day timestamp and a
    // quarter-second fraction, so the tests can check range, date and fraction handling. Row 2
    // leaves every column but id NULL.
    ASSERT_EQ(S_OK, session_.ExecuteScript("CREATE TABLE t (id INTEGER, name VARCHAR(300), big BIGINT, "
                                           "r DOUBLE PRECISION, ts TIMESTAMP);"
                                           "INSERT INTO t VALUES (1, 'one', 5000000000, 1.5, '2024-02-29 23:58:07.25');"
                                           "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL);"))
        << ErrorRecords().front();
}

namespace {

// Buffers for all five columns of t, with one length slot and one status slot per column in
// select-list order. The name area is only 8 bytes, so longer texts come back truncated.
struct Row {
    int32_t id = 0;
    char name[8] = {};
    int64_t big = 0;
    double r = 0;
    DBTIMESTAMP ts{};
    DBLENGTH len[5] = {};
    DBSTATUS st[5] = {};

    // Ordinals 1 to 5 must follow the select list "id, name, big, r, ts". The accessor holds the
    // field addresses, and MoveNext writes into them, so the Row must outlive the command.
    void Bind(Accessor& a)
    {
        a.AddColumn(1, DBTYPE_I4, 4, &id, &len[0], &st[0]);
        a.AddColumn(2, DBTYPE_STR, sizeof name, name, &len[1], &st[1]);
        a.AddColumn(3, DBTYPE_I8, 8, &big, &len[2], &st[2]);
        a.AddColumn(4, DBTYPE_R8, 8, &r, &len[3], &st[3]);
        a.AddColumn(5, DBTYPE_DBTIMESTAMP, sizeof ts, &ts, &len[4], &st[4]);
    }
};

// Reads column 1 (text) of every row of sql into out.
HRESULT ReadTexts(Session& session, const std::string& sql, Accessor& params, std::vector<std::string>& out)
{
    // The text column is added to the caller's own Accessor, so one accessor carries both the
    // statement's parameters and this result column.
    char text[64];
    DBLENGTH len = 0;
    DBSTATUS st = 0;
    params.AddColumn(1, DBTYPE_STR, sizeof text, text, &len, &st);
    Command cmd;
    HRESULT hr = cmd.Open(session, sql, params);
    if (Failed(hr))
        return hr;
    // The loop stops at the first result other than S_OK and returns it. A clean end therefore
    // yields DB_S_ENDOFROWSET, and a NULL value is stored as "<null>".
    while ((hr = cmd.MoveNext()) == S_OK)
        out.push_back(st == DBSTATUS_S_ISNULL ? "<null>" : text);
    return hr;
}

} // namespace

TEST_P(DbContract, RowsFillValueLengthAndStatusAndNullLeavesTheValue)
{
    Row row;
    Accessor a;
    row.Bind(a);
    Command cmd;
    ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT id, name, big, r, ts FROM t ORDER BY id", a));
    ASSERT_EQ(S_OK, cmd.MoveNext());
    EXPECT_EQ(1, row.id);
    EXPECT_STREQ("one", row.name);
    // The length is the byte count of "one" without its terminating NUL.
    EXPECT_EQ(3u, row.len[1]);
    EXPECT_EQ(5000000000, row.big);
    EXPECT_DOUBLE_EQ(1.5, row.r);
    EXPECT_EQ(2024, row.ts.year);
    EXPECT_EQ(2u, row.ts.month);
    EXPECT_EQ(29u, row.ts.day);
    EXPECT_EQ(23u, row.ts.hour);
    EXPECT_EQ(58u, row.ts.minute);
    EXPECT_EQ(7u, row.ts.second);
    // The fraction is in nanoseconds, so .25 seconds becomes 250000000.
    EXPECT_EQ(250000000u, row.ts.fraction);
    for (DBSTATUS s : row.st)
        EXPECT_EQ(DBSTATUS_S_OK, s);

    ASSERT_EQ(S_OK, cmd.MoveNext());
    EXPECT_EQ(2, row.id);
    // Index 0 (id) is skipped because row 2's id is not NULL. Every other column reports ISNULL
    // with length 0.
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(DBSTATUS_S_ISNULL, row.st[i]) << i;
        EXPECT_EQ(0u, row.len[i]) << i;
    }
    // The previous row's values stay where a NULL came.
    EXPECT_STREQ("one", row.name);
    EXPECT_EQ(5000000000, row.big);
    EXPECT_EQ(DB_S_ENDOFROWSET, cmd.MoveNext());
    // A second MoveNext past the end repeats DB_S_ENDOFROWSET instead of failing.
    EXPECT_EQ(DB_S_ENDOFROWSET, cmd.MoveNext());
}

TEST_P(DbContract, LongTextIsCutAtACharacterBoundaryWithItsFullLength)
{
    struct Case {
        const char* text;
        const char* expected; // in an 8-byte area: at most 7 bytes and the NUL
        DBSTATUS status;
    };
    // "\xC3\xA9" is one 2-byte character, "\xE2\x82\xAC" one 3-byte character.
    const Case cases[] = {
        {"abcdefg", "abcdefg", DBSTATUS_S_OK},
        {"abcdefgh", "abcdefg", DBSTATUS_S_TRUNCATED},
        {"abcdef\xC3\xA9", "abcdef", DBSTATUS_S_TRUNCATED},
        {"abcde\xE2\x82\xAC", "abcde", DBSTATUS_S_TRUNCATED},
        {"abcd\xE2\x82\xAC", "abcd\xE2\x82\xAC", DBSTATUS_S_OK},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC", DBSTATUS_S_TRUNCATED},
    };
    // Text is cut to the last whole UTF-8 character that fits in 7 bytes, while the length still
    // reports the full source length. For example, "abcdef\xC3\xA9" is 8 bytes, and keeping 7
    // would split the 2-byte character, so only "abcdef" stays, with status TRUNCATED and length
    // 8. "abcd" plus a 3-byte character is exactly 7 bytes, so it fits with S_OK.
    for (const Case& c : cases) {
        // Sixteen bytes hold the longest case, 9 bytes plus the NUL. inLen is the byte count
        // without the NUL.
        char value[16];
        Accessor in;
        DBLENGTH inLen = std::strlen(c.text);
        std::strcpy(value, c.text);
        in.AddParameter(1, DBTYPE_STR, sizeof value, value, &inLen, nullptr);
        ASSERT_EQ(S_OK, Command().Execute(session_, "UPDATE t SET name = ? WHERE id = 1", &in)) << c.text;

        // A fresh Row on each pass keeps the previous case's name out of the check.
        Row row;
        Accessor a;
        row.Bind(a);
        Command cmd;
        ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT id, name, big, r, ts FROM t WHERE id = 1", a));
        ASSERT_EQ(S_OK, cmd.MoveNext());
        EXPECT_STREQ(c.expected, row.name) << c.text;
        EXPECT_EQ(c.status, row.st[1]) << c.text;
        EXPECT_EQ(std::strlen(c.text), row.len[1]) << c.text;
    }
}

TEST_P(DbContract, ParametersAreValuesNeverStatementText)
{
    // The quote and statement text must end up stored literally, which proves the parameter is
    // bound as a value.
    char name[64] = "x'); DELETE FROM t; --";
    int32_t id = 7;
    // The ISNULL status makes parameter 3 NULL whatever big holds.
    DBSTATUS nullStatus = DBSTATUS_S_ISNULL;
    int64_t big = 0;
    Accessor ins;
    ins.AddParameter(1, DBTYPE_I4, 4, &id, nullptr, nullptr);
    ins.AddParameter(2, DBTYPE_STR, sizeof name, name, nullptr, nullptr);
    ins.AddParameter(3, DBTYPE_I8, 8, &big, nullptr, &nullStatus);
    int64_t rows = -1;
    ASSERT_EQ(S_OK, Command().Execute(session_, "INSERT INTO t (id, name, big) VALUES (?, ?, ?)", &ins, &rows))
        << ErrorRecords().front();
    EXPECT_EQ(1, rows);

    Accessor sel;
    sel.AddParameter(1, DBTYPE_STR, sizeof name, name, nullptr, nullptr);
    std::vector<std::string> found;
    // The same text bound as a parameter finds exactly the inserted row, the only one whose big is
    // NULL.
    ASSERT_EQ(DB_S_ENDOFROWSET, ReadTexts(session_, "SELECT name FROM t WHERE name = ? AND big IS NULL", sel, found));
    EXPECT_EQ(std::vector<std::string>{"x'); DELETE FROM t; --"}, found);

    Accessor all;
    found.clear();
    ASSERT_EQ(DB_S_ENDOFROWSET, ReadTexts(session_, "SELECT name FROM t ORDER BY id", all, found));
    // Two seeded rows plus one inserted make 3, so the DELETE inside the text never ran.
    EXPECT_EQ(3u, found.size());
}

TEST_P(DbContract, ExecuteCountsTheRowsItChanged)
{
    int64_t rows = -1;
    // With no WHERE, both seeded rows change. The call after it matches nothing and still
    // succeeds, with a count of 0.
    ASSERT_EQ(S_OK, Command().Execute(session_, "UPDATE t SET r = 2", nullptr, &rows));
    EXPECT_EQ(2, rows);
    ASSERT_EQ(S_OK, Command().Execute(session_, "UPDATE t SET r = 2 WHERE id = 99", nullptr, &rows));
    EXPECT_EQ(0, rows);
    ASSERT_EQ(S_OK, Command().Execute(session_, "DELETE FROM t WHERE id = 2", nullptr, &rows));
    EXPECT_EQ(1, rows);
}

TEST_P(DbContract, ASecondRowsetIsReadWhileTheFirstIsOpen)
{
    int32_t outer = 0;
    Accessor a;
    // outer is both the first rowset's column buffer and, below, the inner query's parameter. Each
    // inner query therefore looks up the id just fetched, while the first command stays open on
    // the same session.
    a.AddColumn(1, DBTYPE_I4, 4, &outer, nullptr, nullptr);
    Command first;
    ASSERT_EQ(S_OK, first.Open(session_, "SELECT id FROM t ORDER BY id", a));
    std::vector<std::string> seen;
    HRESULT hr;
    while ((hr = first.MoveNext()) == S_OK) {
        Accessor p;
        p.AddParameter(1, DBTYPE_I4, 4, &outer, nullptr, nullptr);
        ASSERT_EQ(DB_S_ENDOFROWSET,
                  ReadTexts(session_, "SELECT COALESCE(name, 'none') FROM t WHERE id = ?", p, seen));
    }
    EXPECT_EQ(DB_S_ENDOFROWSET, hr);
    EXPECT_EQ((std::vector<std::string>{"one", "none"}), seen);
}

TEST_P(DbContract, AFailedCallLeavesTheProviderTextAndASuccessClearsIt)
{
    Accessor a;
    Command cmd;
    HRESULT hr = cmd.Open(session_, "SELECT nosuchcolumn FROM t", a);
    EXPECT_TRUE(Failed(hr));
    auto records = ErrorRecords();
    // The failure leaves exactly one error record. It is a single line and names the bad column.
    ASSERT_EQ(1u, records.size());
    EXPECT_NE(std::string::npos, records[0].find("nosuchcolumn")) << records[0];
    EXPECT_EQ(std::string::npos, records[0].find('\n'));

    EXPECT_TRUE(Failed(Command().Execute(session_, "INSERT INTO nosuchtable VALUES (1)", nullptr)));
    // After a second failure there is still only one record, so records replace rather than
    // accumulate.
    EXPECT_EQ(1u, ErrorRecords().size());

    int32_t id = 0;
    a.AddColumn(1, DBTYPE_I4, 4, &id, nullptr, nullptr);
    // The same Accessor and Command are reused after the failed Open. A successful call empties
    // ErrorRecords.
    ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT id FROM t", a));
    EXPECT_TRUE(ErrorRecords().empty());
}

TEST_P(DbContract, RefusesWhatItCannotDoSafely)
{
    int64_t rows = 0;
    // Several statements in one command.
    EXPECT_TRUE(Failed(Command().Execute(session_, "UPDATE t SET r = 1; DELETE FROM t", nullptr, &rows)));
    std::vector<std::string> all;
    Accessor none;
    // Both rows are still there, so no part of the refused two-statement command ran.
    ASSERT_EQ(DB_S_ENDOFROWSET, ReadTexts(session_, "SELECT name FROM t", none, all));
    EXPECT_EQ(2u, all.size());

    // A parameter whose length overruns its area.
    char name[4] = "abc";
    // A length of 40 bytes over a 4-byte area is refused with DB_E_BADBINDINFO.
    DBLENGTH tooLong = 40;
    Accessor p;
    p.AddParameter(1, DBTYPE_STR, sizeof name, name, &tooLong, nullptr);
    EXPECT_EQ(DB_E_BADBINDINFO, Command().Execute(session_, "UPDATE t SET name = ?", &p));

    // Bindings that do not fit the statement.
    Accessor missing;
    // So are a statement parameter with no binding and a column ordinal (2) past a one-column
    // select list.
    EXPECT_EQ(DB_E_BADBINDINFO, Command().Execute(session_, "UPDATE t SET name = ?", &missing));
    int32_t id = 0;
    Accessor beyond;
    beyond.AddColumn(2, DBTYPE_I4, 4, &id, nullptr, nullptr);
    Command cmd;
    EXPECT_EQ(DB_E_BADBINDINFO, cmd.Open(session_, "SELECT id FROM t", beyond));

    // A required property the provider does not know; known ones pass.
    Accessor a;
    a.AddColumn(1, DBTYPE_I4, 4, &id, nullptr, nullptr);
    // The third field marks the property as required. An unknown required property fails the Open,
    // while the same unknown one marked optional is ignored in the known set.
    PropertySet unknown{{0x9999, 1, true}};
    EXPECT_EQ(DB_E_ERRORSOCCURRED, cmd.Open(session_, "SELECT id FROM t", a, &unknown));
    PropertySet known{{DBPROP_SERVERCURSOR, 1, true}, {DBPROP_CLIENTCURSOR, 0, true}, {0x9999, 1, false}};
    EXPECT_EQ(S_OK, cmd.Open(session_, "SELECT id FROM t", a, &known));
}

TEST_P(DbContract, AValueThatDoesNotFitItsBindingFailsTheMove)
{
    int32_t small = 0;
    DBSTATUS st = 0;
    Accessor a;
    a.AddColumn(1, DBTYPE_I4, 4, &small, nullptr, &st);
    Command cmd;
    // Opening succeeds. The range check happens only when the move converts 5000000000 into the
    // 4-byte int.
    ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT big FROM t WHERE id = 1", a));
    EXPECT_TRUE(Failed(cmd.MoveNext()));
    EXPECT_EQ(DBSTATUS_E_DATAOVERFLOW, st);
    EXPECT_EQ(1u, ErrorRecords().size());
}

TEST_P(DbContract, SessionOutlivesItsDataSourceObject)
{
    // Only the data source object closes. The session opened earlier keeps working, but a new
    // session on the closed source gets E_UNEXPECTED.
    source_.Close();
    std::vector<std::string> names;
    Accessor none;
    EXPECT_EQ(DB_S_ENDOFROWSET, ReadTexts(session_, "SELECT name FROM t WHERE id = 1", none, names));
    EXPECT_EQ(std::vector<std::string>{"one"}, names);
    Session another;
    EXPECT_EQ(E_UNEXPECTED, another.Open(source_));
}

TEST_P(DbContract, ASessionIsSharedSafelyByThreads)
{
    std::atomic<int> failures{0};
    // Each thread inserts 25 ids from its own base (100 to 124 and 200 to 224) and reads each one
    // back by id. Because the id ranges don't overlap, each read must find exactly one row. Only
    // session_ is shared, and failures are counted atomically.
    auto work = [&](int32_t base) {
        for (int32_t i = 0; i < 25; ++i) {
            int32_t id = base + i;
            Accessor p;
            p.AddParameter(1, DBTYPE_I4, 4, &id, nullptr, nullptr);
            if (Failed(Command().Execute(session_, "INSERT INTO t (id) VALUES (?)", &p)))
                ++failures;
            std::vector<std::string> out;
            Accessor q;
            q.AddParameter(1, DBTYPE_I4, 4, &id, nullptr, nullptr);
            if (ReadTexts(session_, "SELECT COALESCE(name, 'n') FROM t WHERE id = ?", q, out) != DB_S_ENDOFROWSET ||
                out.size() != 1)
                ++failures;
        }
    };
    std::thread a(work, 100), b(work, 200);
    a.join();
    b.join();
    EXPECT_EQ(0, failures.load());
}
