// A historical session of a TSDA object through Java against the simulated
// TSDA server in the JVM's process: items registered and removed, raw and
// processed reads, updates read back, the numbers Java hands over, the
// failure texts, and every handle refused after the session's destroy with
// the register balanced.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hda_objects.h"
#include "java_bus_fixture.h"
#include "java_objects.h"

namespace {

using namespace holtar_test;
namespace hda = holtar_test::hda;

// JNI descriptors of the static natives under test; each must match the Java declaration exactly,
// or the fixture's GetStaticMethodID lookup fails, an expectation fails and the call is skipped.
const char* const SESSION = "com/norvex/DAIS/HDA/Session";
const char* const HOME = "com/norvex/DAIS/HDA/ValueIO/Home";
const char* const CREATE_SIG =
    "(JLcom/norvex/DAIS/HDA/SetUps;Lcom/norvex/DAIS/ItemErrors;)Lcom/norvex/DAIS/HDA/Descriptions;";
const char* const REMOVE_SIG = "(J[JLcom/norvex/DAIS/ItemErrors;)V";
// Arguments in order: the home handle, the interval, the maximum number of values, a boolean that
// ReadRaw always passes as false, the server handles as a Java long array, and the caller's
// ItemErrors collection.
const char* const READ_RAW_SIG = "(JLcom/norvex/DAIS/HDA/TimeInterval;JZ[JLcom/norvex/DAIS/ItemErrors;)"
                                 "Lcom/norvex/DAIS/HDA/ValueIO/TimeSeries;";
const char* const READ_PROCESSED_SIG =
    "(JLcom/norvex/DAIS/HDA/TimeInterval;JLcom/norvex/DAIS/HDA/ValueIO/ProcessedRefs;Lcom/norvex/DAIS/ItemErrors;)"
    "Lcom/norvex/DAIS/HDA/ValueIO/TimeSeries;";
const char* const UPDATE_SIG = "(JLcom/norvex/DAIS/HDA/ValueIO/Updates;)Lcom/norvex/DAIS/ItemErrors;";
// Prefix that Thrown() yields for a java.lang.Exception, since it formats a pending exception as
// "class: message".
const char* const EXCEPTION = "java.lang.Exception: ";

const jlong HOUR_START_MS = 1765699200000LL;  // 2025-12-14T08:00:00Z
const char* const PATH_A = "Substation1/Bay1/P";
const char* const PATH_B = "Substation1/Bay2/P";
const jlong AVERAGE = 3;  // the protocol's aggregate id of AVERAGE
// NumbersJavaHandsOver asks for one value more than this and expects the client to refuse the read
// before anything is returned.
const jlong SERVER_MAXIMUM = 1000;  // the simulated server's maximum number of values

// Each test starts with the simulated TSDA service running, a TSDA server object made through Java
// and one historical session open on it.
class HdaSessionJava : public JavaBusTest {
protected:
    void SetUp() override
    {
        JavaBusTest::SetUp();
        StartTSDA();
        // Totals are taken before NewTSDA, so the register difference checked in the last test
        // counts the server object, the session's box and its home.
        start_ = RegisterTotals();
        tsda_handle_ = NewTSDA(tsda_.info);
        ASSERT_NE(tsda_handle_, 0) << Thrown();
        // A zero handle means creation failed; Thrown() then carries the Java exception into the
        // assertion message.
        session_ = CallLong(TSDA_OBJECT, "_create_historical_data_access_session", "(ZJLjava/lang/String;)J",
                            {Z(false), J(tsda_handle_), L(Str("history"))});
        ASSERT_NE(session_, 0) << Thrown();
    }
    void TearDown() override
    {
        // A test that destroys the session itself zeroes session_ first, so it is not destroyed a
        // second time here.
        if (session_ != 0)
            Destroy(session_);
        DestroyTSDA();
        JavaBusTest::TearDown();
    }
    void DestroyTSDA()
    {
        // Zero when SetUp stopped before the server object existed or a test already called this;
        // zeroing the handle afterwards makes a second call a no-op.
        if (tsda_handle_ == 0)
            return;
        CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(false), J(tsda_handle_), J(0), J(0)});
        EXPECT_EQ(Thrown(), "");
        tsda_handle_ = 0;
    }

    // ---- the natives, through Java
    jobject Create(jlong session, jobject setUps, jobject errors)
    {
        return CallObject(SESSION, "_create", CREATE_SIG, {J(session), L(setUps), L(errors)});
    }
    void Remove(jlong session, const std::vector<jlong>& handles, jobject errors)
    {
        // The server handles reach Java as a long array built in the test's local frame.
        CallVoid(SESSION, "_remove", REMOVE_SIG, {J(session), L(java::longs(env_, handles)), L(errors)});
    }
    jlong Home(jlong session) { return CallLong(SESSION, "_item_value_home", "(J)J", {J(session)}); }
    void Destroy(jlong session) { CallVoid(SESSION, "_destroy", "(J)V", {J(session)}); }
    jobject ReadRaw(jlong home, jlong maximum, const std::vector<jlong>& handles, jobject errors)
    {
        return CallObject(HOME, "_sync_read_raw", READ_RAW_SIG,
                          {J(home), L(Hour()), J(maximum), Z(false), L(java::longs(env_, handles)), L(errors)});
    }
    jobject ReadProcessed(jlong home, jlong resampleSeconds, jobject refs, jobject errors)
    {
        return CallObject(HOME, "_sync_read_processed", READ_PROCESSED_SIG,
                          {J(home), L(Hour()), J(resampleSeconds), L(refs), L(errors)});
    }
    jobject Update(const char* operation, jlong home, jobject updates)
    {
        return CallObject(HOME, operation, UPDATE_SIG, {J(home), L(updates)});
    }

    // ---- Java objects
    jobject Hour() { return hda::interval_ms(env_, HOUR_START_MS, HOUR_START_MS + 3600000); }
    jobject Errors() { return java::make(env_, "com/norvex/DAIS/ItemErrors"); }
    // A ProcessedRefs with a single entry that pairs the aggregate id with the item's server
    // handle.
    jobject Refs(jlong aggregate, jlong server)
    {
        jobject refs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
        java::add(env_, refs, hda::processed_ref(env_, aggregate, server));
        return refs;
    }
    // An Updates collection holding one double value, stamped ms, for the given server handle.
    jobject OneUpdate(jlong server, double value, jlong ms)
    {
        jobject updates = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
        java::add(env_, updates, hda::update(env_, server, hda::double_value(env_, value, ms)));
        return updates;
    }
    // The ItemError's reason text as a std::string, for comparing with the library's messages.
    std::string Reason(jobject error)
    {
        return jvm::text_of(env_, static_cast<jstring>(java::object(env_, error, "getReason", "()Ljava/lang/String;")));
    }

    // Registers the two items (client handles 101, 102); their server handles.
    std::vector<jlong> CreateTwo()
    {
        jobject errors = Errors();
        // set_ups numbers the client handles from 101, so PATH_A gets 101 and PATH_B 102;
        // server_handles then reads two server handles back from the Descriptions, starting at
        // client handle 101.
        jobject made = Create(session_, hda::set_ups(env_, {PATH_A, PATH_B}, 101), errors);
        EXPECT_EQ(Thrown(), "");
        EXPECT_EQ(java::size_of(env_, errors), 0);
        const std::vector<jlong> handles = hda::server_handles(env_, made, 101, 2);
        // The size guard keeps a short result from being indexed; the callers assert the size of
        // two themselves.
        EXPECT_TRUE(handles.size() != 2 || handles[0] != handles[1]);
        return handles;
    }
    // The requests of one kind the simulated server received.
    std::vector<holtar_sim::SimTSDAServer::Seen> Requests(const std::string& root)
    {
        std::vector<holtar_sim::SimTSDAServer::Seen> out;
        // Keeps only the requests whose root element matches, for example "Replace" or
        // "ReadProcessed", in the order the server received them.
        for (const auto& s : tsda_.server->Requests())
            if (s.root == root)
                out.push_back(s);
        return out;
    }

    Totals start_;
    jlong tsda_handle_ = 0;
    jlong session_ = 0;
};

TEST_F(HdaSessionJava, CreateReadAndRemove)
{
    const std::vector<jlong> handles = CreateTwo();
    ASSERT_EQ(handles.size(), 2u);
    const jlong home = Home(session_);
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(home, 0);
    // Asking again yields the same home handle, not a new one.
    EXPECT_EQ(Home(session_), home);

    // An hour of raw values: one a minute per item, under its client handle;
    // the caller's collection is emptied and refilled.
    jobject errors = Errors();
    // A placeholder ItemError is added first, so the size check below shows the read cleared the
    // collection before filling it.
    java::add(env_, errors, java::make(env_, "com/norvex/DAIS/ItemError"));
    // Maximum 0 still yields all 60 values of each item.
    jobject series = ReadRaw(home, 0, handles, errors);
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(java::size_of(env_, errors), 0);
    ASSERT_EQ(java::size_of(env_, series), 2);
    for (jint i = 0; i < 2; ++i) {
        jobject item = java::element(env_, series, i);
        EXPECT_EQ(java::long_of(env_, item, "getClient_handle"), 101 + i);
        jobject values = hda::values_of(env_, item);
        ASSERT_EQ(java::size_of(env_, values), 60);
        for (jint minute : {0, 1, 59})
            EXPECT_EQ(hda::stamp_of(env_, java::element(env_, values, minute)), HOUR_START_MS + minute * 60000);
    }

    // Five-minute averages of the second item, its aggregate echoed.
    series = ReadProcessed(home, 300, Refs(AVERAGE, handles[1]), errors);
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    EXPECT_EQ(java::size_of(env_, errors), 0);
    jobject item = java::element(env_, series, 0);
    EXPECT_EQ(java::long_of(env_, item, "getClient_handle"), 102);
    EXPECT_EQ(java::long_of(env_, item, "getAggregate_id"), AVERAGE);
    jobject averages = hda::values_of(env_, item);
    ASSERT_EQ(java::size_of(env_, averages), 12);
    EXPECT_EQ(hda::stamp_of(env_, java::element(env_, averages, 11)), HOUR_START_MS + 55 * 60000);

    // A handle never registered: one error 9 in the caller's collection, while the known one goes.
    Remove(session_, {handles[0], 424242}, errors);
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, errors), 1);
    jobject error = java::element(env_, errors, 0);
    EXPECT_EQ(java::int_of(env_, error, "getErr"), 9);
    EXPECT_EQ(Reason(error), "Invalid Server Handle");
    EXPECT_EQ(java::long_of(env_, error, "getServer_handle"), 424242);
    // Both handles are asked for again: only client 102 still returns values, and the removed
    // handles[0] now produces the one error, which replaces the 424242 entry left from the
    // removal.
    series = ReadRaw(home, 5, handles, errors);
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    EXPECT_EQ(java::long_of(env_, java::element(env_, series, 0), "getClient_handle"), 102);
    ASSERT_EQ(java::size_of(env_, errors), 1);
    EXPECT_EQ(java::long_of(env_, java::element(env_, errors, 0), "getServer_handle"), handles[0]);
}

TEST_F(HdaSessionJava, UpdatesAreReadBack)
{
    const std::vector<jlong> handles = CreateTwo();
    ASSERT_EQ(handles.size(), 2u);
    const jlong home = Home(session_);
    ASSERT_EQ(Thrown(), "");

    // 1800000 ms is 30 minutes in, so the value is expected as element 30 of the raw read-back,
    // while the read still returns 60 values.
    jobject errors = Update("_sync_insert", home, OneUpdate(handles[0], 42.5, HOUR_START_MS + 1800000));
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(java::size_of(env_, errors), 0);
    jobject series = ReadRaw(home, 0, {handles[0]}, Errors());
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    jobject values = hda::values_of(env_, java::element(env_, series, 0));
    ASSERT_EQ(java::size_of(env_, values), 60);
    EXPECT_EQ(hda::double_of(env_, java::element(env_, values, 30)), 42.5);
    EXPECT_EQ(hda::stamp_of(env_, java::element(env_, values, 30)), HOUR_START_MS + 1800000);
    EXPECT_NE(hda::double_of(env_, java::element(env_, values, 29)), 42.5);

    // The other two updates, and one for a handle the session does not know.
    for (const char* operation : {"_sync_replace", "_sync_insert_replace"}) {
        errors = Update(operation, home, OneUpdate(handles[1], 3, HOUR_START_MS));
        ASSERT_EQ(Thrown(), "") << operation;
        ASSERT_NE(errors, nullptr) << operation;
        EXPECT_EQ(java::size_of(env_, errors), 0) << operation;
    }
    EXPECT_EQ(Requests("Replace").size(), 1u);
    EXPECT_EQ(Requests("InsertReplace").size(), 1u);
    // An unknown server handle is reported in the returned ItemErrors as error 9 with the handle
    // echoed back, not as a Java exception.
    errors = Update("_sync_insert", home, OneUpdate(31337, 1, HOUR_START_MS));
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, errors), 1);
    EXPECT_EQ(java::int_of(env_, java::element(env_, errors, 0), "getErr"), 9);
    EXPECT_EQ(java::long_of(env_, java::element(env_, errors, 0), "getServer_handle"), 31337);
}

TEST_F(HdaSessionJava, NumbersJavaHandsOver)
{
    const std::vector<jlong> handles = CreateTwo();
    ASSERT_EQ(handles.size(), 2u);
    const jlong home = Home(session_);
    ASSERT_EQ(Thrown(), "");

    // A maximum of 2^32 + 10 reaches the library as 10.
    jobject series = ReadRaw(home, (jlong{1} << 32) + 10, {handles[0]}, Errors());
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    EXPECT_EQ(java::size_of(env_, hda::values_of(env_, java::element(env_, series, 0))), 10);

    // One above the server's maximum: the client's refusal through the general ladder.
    EXPECT_EQ(ReadRaw(home, SERVER_MAXIMUM + 1, {handles[0]}, Errors()), nullptr);
    EXPECT_EQ(Thrown(), std::string(EXCEPTION) +
                            "runtime_error: Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw: "
                            "Maximum number of Values exceeded");

    // The resample interval is the low 32 bits of the long as signed seconds,
    // as the request on the wire shows: 4294967295 is -1 s, a length below
    // zero, which the client writes as none (unsigned it would be 49710 days).
    const struct {
        jlong seconds;
        const char* wire;
    } rows[] = {
        {300, "ResampleInterval=\"PT300S\""},
        {(jlong{1} << 32) + 300, "ResampleInterval=\"PT300S\""},
        {4294967295LL, "ResampleInterval=\"PT0S\""},
    };
    for (const auto& row : rows) {
        // Comparing the count before and after each call makes the check look only at the request
        // this row sent.
        const size_t before = Requests("ReadProcessed").size();
        ReadProcessed(home, row.seconds, Refs(AVERAGE, handles[1]), Errors());
        ASSERT_EQ(Thrown(), "") << row.seconds;
        const auto seen = Requests("ReadProcessed");
        ASSERT_EQ(seen.size(), before + 1) << row.seconds;
        // On failure the whole request body is printed, so the mismatch can be seen.
        EXPECT_NE(seen.back().body.find(row.wire), std::string::npos) << row.seconds << ": " << seen.back().body;
    }
}

TEST_F(HdaSessionJava, RefusedSetUpsAndTheHandlesAfterTheDestroy)
{
    const std::vector<jlong> handles = CreateTwo();
    ASSERT_EQ(handles.size(), 2u);
    const jlong home = Home(session_);
    ASSERT_EQ(Thrown(), "");

    // A set-up that fails to convert reaches no session: the caller's
    // collection keeps what it held, and even handle 0 gives the conversion's text.
    jobject badSetUps = hda::set_ups(env_, {PATH_A}, 7);
    java::add(env_, badSetUps, nullptr);
    // The live session and handle 0 give the same conversion text, so the set-ups are converted
    // before the handle is looked up.
    for (const jlong session : {session_, jlong{0}}) {
        jobject errors = Errors();
        java::add(env_, errors, java::make(env_, "com/norvex/DAIS/ItemError"));
        EXPECT_EQ(Create(session, badSetUps, errors), nullptr);
        EXPECT_EQ(Thrown(), std::string(EXCEPTION) + "failed to set_DAIS_HDA_SetUps") << session;
        // The seeded ItemError is still the only entry, so a failed conversion leaves the caller's
        // collection as it was.
        EXPECT_EQ(java::size_of(env_, errors), 1) << session;
    }

    const jlong session = session_;
    // session_ is zeroed before the destroy, so TearDown does not destroy the session again.
    session_ = 0;
    Destroy(session);
    ASSERT_EQ(Thrown(), "");

    // Every later use of the session or its home is refused with a Java exception.
    const std::string sessionGone = "Invalid handle: SessionSP";
    const std::string homeGone = "Invalid handle: ValueIO::Home";
    jobject updates = OneUpdate(handles[0], 1, HOUR_START_MS);
    const struct {
        const char* name;
        std::function<void()> call;
        // A reference to one of the two strings above, which outlive the rows.
        const std::string& text;
    } rows[] = {
        {"Session__1item_1value_1home", [&] { Home(session); }, sessionGone},
        {"Session__1create", [&] { Create(session, hda::set_ups(env_, {PATH_A}, 1), Errors()); }, sessionGone},
        {"Session__1remove", [&] { Remove(session, handles, Errors()); }, sessionGone},
        {"Session__1destroy", [&] { Destroy(session); }, sessionGone},
        {"ValueIO_Home__1sync_1read_1raw", [&] { ReadRaw(home, 0, handles, Errors()); }, homeGone},
        {"ValueIO_Home__1sync_1read_1processed", [&] { ReadProcessed(home, 60, Refs(AVERAGE, handles[0]), Errors()); },
         homeGone},
        {"ValueIO_Home__1sync_1insert", [&] { Update("_sync_insert", home, updates); }, homeGone},
        {"ValueIO_Home__1sync_1replace", [&] { Update("_sync_replace", home, updates); }, homeGone},
        {"ValueIO_Home__1sync_1insert_1replace", [&] { Update("_sync_insert_replace", home, updates); }, homeGone},
    };
    // The server's request count is taken here; no refused call may send anything, as the check
    // after the loop requires.
    const size_t requests = tsda_.server->Requests().size();
    for (const auto& row : rows) {
        row.call();
        // The expected text is the exception prefix, "runtime_error: ", the JNI function name made
        // from "Java_com_norvex_DAIS_HDA_" and row.name, then the handle text.
        EXPECT_EQ(Thrown(),
                  std::string(EXCEPTION) + "runtime_error: Java_com_norvex_DAIS_HDA_" + row.name + ": " + row.text)
            << row.name;
    }
    EXPECT_EQ(tsda_.server->Requests().size(), requests);

    // With its server object gone too, the register is where it started.
    DestroyTSDA();
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start_.records);
    EXPECT_EQ(end.activeKB, start_.activeKB);
    EXPECT_EQ(end.created, start_.created + 3) << "the server object, the session's box and its home";
    EXPECT_EQ(end.released, start_.released + 3);
    // No "Object mismatch" line may have been logged during the whole test.
    EXPECT_EQ(count_of(read_file("bridge.log"), "Object mismatch"), 0u);
}

}  // namespace
