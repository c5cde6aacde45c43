// Run-time bindings, numeric conversions, column text copies and the server session helper.
#include "db/scratch_db.h"
#include "log_capture.h"
#include "zebutil/DBHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace db;

// Runs once per provider target and skips when no scratch database can be created. Table p gets
// one full row and one all-NULL row. The source is opened before the session because the session
// opens from it.
class RunTimeBindings : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        ASSERT_EQ("", scratch_.RunScript("CREATE TABLE p (n VARCHAR(255), i INTEGER, ts TIMESTAMP);"
                                          "INSERT INTO p VALUES ('first', 7, '2021-03-04 05:06:07');"
                                          "INSERT INTO p VALUES (NULL, NULL, NULL);"));
        ASSERT_EQ(S_OK, source_.Open(scratch_.Properties()));
        ASSERT_EQ(S_OK, session_.Open(source_));
    }
    db_test::ScratchDatabase scratch_;
    DataSource source_;
    Session session_;
};

// Each instance is named after its target so failures show the provider.
INSTANTIATE_TEST_SUITE_P(Providers, RunTimeBindings, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(RunTimeBindings, ClearedBuffersShowANullAsZeroWithItsStatus)
{
    Buffer b[3];
    b[0].Allocate(DBTYPE_STR, 256);
    b[1].Allocate(DBTYPE_I4, 4);
    b[2].Allocate(DBTYPE_DBTIMESTAMP, 16);
    Accessor a;
    // BindColumns binds the three buffers, in order, to the three selected columns, using the type
    // and size each was allocated with.
    BindColumns(a, 3, b);
    Command cmd;
    ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT n, i, ts FROM p ORDER BY i", a)) << GetOLEDBErrorText();

    // Clearing before each MoveNext makes a NULL column show zeroed data instead of whatever the
    // previous row left in the buffer.
    ClearBuffers(3, b);
    ASSERT_EQ(S_OK, cmd.MoveNext());
    // NULLs sort first on one provider and last on the other; take the rows as they come.
    bool nullFirst = b[1].status == DBSTATUS_S_ISNULL;
    for (int row = 0; row < 2; ++row) {
        if (row == 1) {
            ClearBuffers(3, b);
            ASSERT_EQ(S_OK, cmd.MoveNext());
        }
        // Picks the NULL row: it is row 0 when nullFirst is set and row 1 otherwise.
        if ((row == 0) == nullFirst) {
            EXPECT_EQ(DBSTATUS_S_ISNULL, b[1].status);
            EXPECT_EQ(0, b[1].GetLong());
            EXPECT_EQ(DBSTATUS_S_ISNULL, b[0].status);
            EXPECT_EQ('\0', b[0].data[0]);
        } else {
            EXPECT_STREQ("first", reinterpret_cast<const char*>(b[0].data.get()));
            // The length counts the five characters of "first" and not the terminator.
            EXPECT_EQ(5u, b[0].length);
            EXPECT_EQ(7, b[1].GetLong());
            DBTIMESTAMP ts;
            // The timestamp bytes are copied out rather than read through a cast of the buffer
            // pointer.
            std::memcpy(&ts, b[2].data.get(), sizeof ts);
            EXPECT_EQ(2021, ts.year);
            EXPECT_EQ(7u, ts.second);
        }
    }
    EXPECT_EQ(DB_S_ENDOFROWSET, cmd.MoveNext());
}

TEST_P(RunTimeBindings, ParametersComeFromTheBuffers)
{
    Buffer in[2];
    in[0].Allocate(DBTYPE_STR, 256);
    // The length is set by hand to the six characters of "second", next to the copied text.
    std::strcpy(reinterpret_cast<char*>(in[0].data.get()), "second");
    in[0].length = 6;
    in[1].Allocate(DBTYPE_I4, 4);
    int32_t eight = 8;
    std::memcpy(in[1].data.get(), &eight, 4);
    Accessor p;
    BindParameters(p, 2, in);
    ASSERT_EQ(S_OK, Command().Execute(session_, "INSERT INTO p (n, i) VALUES (?, ?)", &p)) << GetOLEDBErrorText();

    Buffer out[1];
    out[0].Allocate(DBTYPE_STR, 256);
    Accessor a;
    BindColumns(a, 1, out);
    Accessor q;
    // Binds only in[1] (the value 8) as this query's single parameter. Its bindings are then
    // copied into a, so one accessor carries both the output column and the input parameter that
    // Command::Open takes.
    BindParameters(q, 1, in + 1);
    for (const Binding& b : q.Parameters())
        a.AddParameter(b.ordinal, b.type, b.size, b.value, b.length, b.status, b.io);
    Command cmd;
    ASSERT_EQ(S_OK, cmd.Open(session_, "SELECT n FROM p WHERE i = ?", a));
    ASSERT_EQ(S_OK, cmd.MoveNext());
    // Finds the row the INSERT above added with i = 8.
    EXPECT_STREQ("second", reinterpret_cast<const char*>(out[0].data.get()));
}

TEST(OpenOracleSession, OpensASessionOrThrowsWithoutThePassword)
{
    std::string why;
    db_test::ScratchDatabase scratch;
    // Target type 2 only. A wrong password must throw with a fixed message, leave the session
    // closed, log that message, and keep the password out of every log line.
    if (!scratch.Create(2, &why))
        GTEST_SKIP() << why;
    const InitProperties& p = scratch.Properties();
    holtar_test::LineCapture log;
    Session session;
    try {
        OpenOracleSession(session, p.dataSource, p.user, "Wrong-Pa55word");
        FAIL() << "opened";
    } catch (const OLEDBConn::OLEDBConnErr& e) {
        EXPECT_STREQ("Could not open Database", e.what());
    }
    EXPECT_FALSE(session.IsOpen());
    EXPECT_TRUE(log.has("Could not open Database"));
    for (const std::string& line : log.lines())
        EXPECT_EQ(std::string::npos, line.find("Wrong-Pa55word")) << line;

    // The same Session object can still be opened afterwards with the right password.
    OpenOracleSession(session, p.dataSource, p.user, p.password);
    EXPECT_EQ(S_OK, session.ExecuteScript("CREATE TABLE t (i INTEGER)"));
}

namespace {
// Builds a DB_NUMERIC whose magnitude is stored little-endian in val[0..7], with sign 1 for
// positive and 0 for negative. For example, 12345 = 0x3039 gives val[0] = 0x39 and val[1] = 0x30.
DB_NUMERIC Numeric(uint64_t magnitude, int8_t scale, bool negative = false)
{
    DB_NUMERIC n{};
    n.precision = 20;
    n.scale = static_cast<uint8_t>(scale);
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<uint8_t>(magnitude >> (8 * i));
    return n;
}
} // namespace

TEST(NumericConversions, TheScaleIsAppliedOnceAndLoggedForSignedValues)
{
    struct Case {
        uint64_t magnitude;
        int8_t scale;
        bool negative;
        int32_t expected;
        const char* logged; // null: nothing
    };
    // A positive scale divides and truncates: 12345 at scale 2 gives 123. A negative scale
    // multiplies: -5 at scale -2 gives -500. Only cases with a non-zero scale expect a log line,
    // and INT32_MIN is reached as a negative magnitude of 2147483648.
    const Case cases[] = {
        {12345, 2, false, 123, "Scaling 12345 by 2"},
        {12345, 0, false, 12345, nullptr},
        {5, -2, true, -500, "Scaling -5 by -2"},
        {2147483648ull, 0, true, INT32_MIN, nullptr},
        {2147483647ull, 0, false, INT32_MAX, nullptr},
    };
    for (const Case& c : cases) {
        holtar_test::LineCapture log;
        int32_t out = 0;
        NumericToLong(Numeric(c.magnitude, c.scale, c.negative), out);
        EXPECT_EQ(c.expected, out) << c.magnitude;
        if (c.logged != nullptr)
            EXPECT_EQ(std::vector<std::string>{c.logged}, log.lines());
        else
            EXPECT_TRUE(log.lines().empty()) << c.magnitude;
    }
    uint32_t u = 0;
    NumericToULong(Numeric(4294967295ull, 0), u);
    EXPECT_EQ(4294967295u, u);
    uint64_t ull = 0;
    // Scale 1 divides UINT64_MAX by ten, truncating 18446744073709551615 to 1844674407370955161.
    NumericToULongLong(Numeric(18446744073709551615ull, 1), ull);
    EXPECT_EQ(1844674407370955161ull, ull);
    double d = 0;
    // Unlike the integer targets, the double conversion keeps the fraction: -12345 at scale 2
    // gives -123.45.
    NumericToDouble(Numeric(12345, 2, true), d);
    EXPECT_DOUBLE_EQ(-123.45, d);
}

TEST(NumericConversions, ValuesOutOfRangeThrow)
{
    struct Case {
        DB_NUMERIC n;
        int target; // 0 signed 32, 1 unsigned 32, 2 unsigned 64
    };
    // Each case overflows its target. 2147483648 is above INT32_MAX, and -2147483649 is below
    // INT32_MIN. 3000000000 at scale -1 is 30000000000, past 32 bits. Minus one cannot go into an
    // unsigned type. UINT64_MAX times ten overflows 64 bits.
    const Case cases[] = {
        {Numeric(2147483648ull, 0), 0},
        {Numeric(2147483649ull, 0, true), 0},
        {Numeric(3000000000ull, -1), 1},
        {Numeric(1, 0, true), 1},
        {Numeric(1, 0, true), 2},
        {Numeric(18446744073709551615ull, -1), 2},
    };
    for (const Case& c : cases) {
        holtar_test::LineCapture log;
        int32_t i = 0;
        uint32_t u = 0;
        uint64_t ull = 0;
        try {
            if (c.target == 0)
                NumericToLong(c.n, i);
            else if (c.target == 1)
                NumericToULong(c.n, u);
            else
                NumericToULongLong(c.n, ull);
            ADD_FAILURE() << "converted, target " << c.target;
        } catch (const OLEDBConn::OLEDBConnErr& e) {
            EXPECT_STREQ("Could not convert Numeric to Long", e.what());
        }
        // Every target, the unsigned ones included, throws and logs the same Long message with the
        // provider's result code.
        EXPECT_TRUE(log.has("Could not get convert Numeric to Long: 0x80040E57"));
    }
}

TEST(NumericConversions, MachineNumbersBecomeNumericsAndBack)
{
    DB_NUMERIC n;
    // Each value must survive the round trip. Numerics built from 32-bit values get precision 10,
    // and those from 64-bit values get precision 20.
    for (int32_t v : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        LongToNumeric(v, n);
        EXPECT_EQ(10, n.precision);
        EXPECT_EQ(0, n.scale);
        EXPECT_EQ(v < 0 ? 0 : 1, n.sign);
        int32_t back = 0;
        NumericToLong(n, back);
        EXPECT_EQ(v, back);
    }
    ULongToNumeric(4000000000u, n);
    EXPECT_EQ(10, n.precision);
    uint32_t u = 0;
    NumericToULong(n, u);
    EXPECT_EQ(4000000000u, u);
    ULongLongToNumeric(UINT64_MAX, n);
    EXPECT_EQ(20, n.precision);
    EXPECT_EQ(0xFF, n.val[7]);
    // UINT64_MAX fills val[0..7] with 0xFF and leaves val[8] at zero.
    EXPECT_EQ(0, n.val[8]);
    uint64_t ull = 0;
    NumericToULongLong(n, ull);
    EXPECT_EQ(UINT64_MAX, ull);
}

TEST(CopyColumnText, CopiesWithinTheBufferAtCharacterBoundaries)
{
    char narrow[6];
    EXPECT_TRUE(CopyColumnText(false, narrow, sizeof narrow, "abcde"));
    EXPECT_STREQ("abcde", narrow);
    // "abcd" plus a two-byte é needs seven bytes with the terminator. The copy stops before é
    // instead of splitting it, and returns false to report the truncation.
    EXPECT_FALSE(CopyColumnText(false, narrow, sizeof narrow, "abcd\xC3\xA9"));
    EXPECT_STREQ("abcd", narrow);

    wchar_t wide[4];
    // Four wchar_t hold three characters plus the terminator. The UTF-8 input is decoded, so the
    // three-byte euro sign becomes one wide character.
    EXPECT_TRUE(CopyColumnText(true, wide, sizeof wide, "a\xC3\xA9\xE2\x82\xAC"));
    EXPECT_EQ(std::wstring(L"a\u00E9\u20AC"), std::wstring(wide));
    EXPECT_FALSE(CopyColumnText(true, wide, sizeof wide, "abcd"));
    EXPECT_EQ(std::wstring(L"abc"), std::wstring(wide));
    // An invalid byte becomes U+FFFD and still counts as a full copy.
    EXPECT_TRUE(CopyColumnText(true, wide, sizeof wide, "a\xFF"));
    EXPECT_EQ(std::wstring(L"a\uFFFD"), std::wstring(wide));
}
