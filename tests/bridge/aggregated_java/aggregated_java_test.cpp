// Aggregated HSDA and TSDA objects through Java: the factories (the wrapper's
// handle in the register, the worker's texts when the aggregator fails), the
// server methods with the aggregated flag, a subscribed group over two remote
// servers, a historical read over two remote servers and the release of the
// handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "hda_objects.h"
#include "java_bus_fixture.h"
#include "java_objects.h"
#include "mapdb/mapped_bus.h"
#include "mapdb/mapped_db.h"

namespace {

using namespace holtar_test;
namespace hda = holtar_test::hda;

// JNI signature of both factories: a String, an int and eight more Strings, returning a long
// handle.
const char* const AGG_SIG = "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                            "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                            "Ljava/lang/String;)J";
// Java classes whose static native methods the helpers below call, by their JNI names.
const char* const SESSION = "com/norvex/DAIS/DataAccess/Session";
const char* const HOME = "com/norvex/DAIS/DataAccess/Group/Home";
const char* const MANAGER = "com/norvex/DAIS/DataAccess/Group/Manager";
const char* const OBJECTS = "com/norvex/testing/GroupObjects";
const char* const RECORDER = "com/norvex/testing/RecordingCallback";
const char* const HDA_SESSION = "com/norvex/DAIS/HDA/Session";
const char* const HDA_HOME = "com/norvex/DAIS/HDA/ValueIO/Home";
// Takes the aggregated flag and a handle and returns a server status object.
const char* const STATUS_SIG = "(ZJ)Lcom/norvex/DAIS/ServerStatus;";
// Prefix of the destroy method's error texts, used to build the expected exception texts.
const char* const DESTROY_HSDA = "Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject: ";
// Start of the hour the fixture's history covers, in milliseconds; ReadRaw reads its first 600000
// ms.
const jlong HOUR_START_MS = 1765699200000LL;  // 2025-12-14T08:00:00Z

// The four words of an identifier's text "{AAAAAAAA-BBBBBBBB-CCCCCCCC-DDDDDDDD}".
std::vector<jlong> Words(const std::string& text)
{
    // Each group is read as up to eight hex digits into an unsigned, which stays non-negative when
    // widened to jlong: "FFFFFFFF" gives 4294967295, not -1; if fewer than four groups match, the
    // expectation fails and the rest stay 0.
    unsigned a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "{%8x-%8x-%8x-%8x}", &a, &b, &c, &d), 4) << text;
    return {a, b, c, d};
}

class AggregatedJava : public JavaBusTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, since the steps below use its registrar and simulator URL.
        JavaBusTest::SetUp();
        // The mapped database file, mapped.db, goes into the current directory; CreateMapped also
        // takes a scratch database, which is not kept.
        char cwd[4096] = {};
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        db_test::ScratchDatabase unused;
        ASSERT_EQ("", mapdb_test::CreateMapped(unused, 1, db_, std::string(cwd) + "/mapped.db"));
        // The remote servers are reached at simUrl_ and registered through the base's registrar.
        remotes_ = std::make_unique<mapdb_test::MappedRemoteServers>(simUrl_, registrar_.get());
    }
    void TearDown() override
    {
        // The remote servers stay up to the process's end, as a bus's own
        // would: the shared servers live until the library's unload, where
        // their remote servers give their sessions back to these managers.
        static auto* const kept = std::make_unique<std::vector<Kept>>().release(); // never destroyed
        // One entry per test is appended to a list that is never freed, so every test's registrar
        // and remote servers last to process end; they are moved out before the base teardown
        // runs.
        kept->push_back({std::move(registrar_), std::move(remotes_)});
        JavaBusTest::TearDown();
    }

    // Arguments in signature order: the Java URL, 0, null, the name, the mapped database source,
    // four nulls and the client user last; a failed call returns 0 and leaves an exception for
    // Thrown.
    jlong NewAggregated(const char* cls, const char* method, const std::string& name, const char* clientUser = nullptr)
    {
        return CallLong(cls, method, AGG_SIG,
                        {L(Str(javaUrl_)), I(0), L(nullptr), L(Str(name)), L(Str(db_.dataSource)), L(nullptr),
                         L(nullptr), L(nullptr), L(nullptr), L(Str(clientUser))});
    }
    // The HSDA factory takes a model pair name, the TSDA one an application name.
    jlong NewAggregatedHSDA(const std::string& pair, const char* clientUser = nullptr)
    {
        return NewAggregated(HSDA_OBJECT, "_GetPYLAggregatedHSDAObject", pair, clientUser);
    }
    jlong NewAggregatedTSDA(const std::string& app, const char* clientUser = nullptr)
    {
        return NewAggregated(TSDA_OBJECT, "_GetPYLAggregatedTSDAObject", app, clientUser);
    }
    // The flag must match the handle's kind: a plain flag on an aggregated handle returns null and
    // throws.
    jobject Status(bool aggregated, jlong handle)
    {
        return CallObject(HSDA_OBJECT, "_status", STATUS_SIG, {Z(aggregated), J(handle)});
    }
    // error and restore are passed through; the release ignores them, as the first test shows.
    void DestroyHSDA(bool aggregated, jlong handle, jlong error = 0, jlong restore = 0)
    {
        CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(aggregated), J(handle), J(error), J(restore)});
    }
    void DestroyTSDA(bool aggregated, jlong handle)
    {
        CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(aggregated), J(handle), J(0), J(0)});
    }
    // Only aggregated handles are used here, so the flag is always true; "S" names the session.
    jlong HSDASession(jlong handle)
    {
        return CallLong(HSDA_OBJECT, "_create_data_access_session", "(ZJLjava/lang/String;)J",
                        {Z(true), J(handle), L(Str("S"))});
    }
    jlong HistoricalSession(jlong handle)
    {
        return CallLong(TSDA_OBJECT, "_create_historical_data_access_session", "(ZJLjava/lang/String;)J",
                        {Z(true), J(handle), L(Str("history"))});
    }
    // A subscribed group "G" at 1000 ms on the session's group home.
    jlong NewGroup(jlong session)
    {
        // 0 means the call failed; Thrown then shows why.
        const jlong home = CallLong(SESSION, "_group_home", "(J)J", {J(session)});
        EXPECT_NE(home, 0) << Thrown();
        jobject state = CallObject(OBJECTS, "state",
                                   "(Ljava/lang/String;JZ)Lcom/norvex/DAIS/DataAccess/Group/State;",
                                   {L(Str("G")), J(1000), Z(true)});
        // The group gets the home, the state and 1000 again as a separate argument.
        return CallLong(HOME, "_create_group", "(JLcom/norvex/DAIS/DataAccess/Group/State;J)J",
                        {J(home), L(state), J(1000)});
    }
    // Measurement m of real-time server k for each (k, m), under client
    // handles 1, 2, ...: the number of per-item errors.
    jint AddMeasurements(jlong group, const std::vector<std::pair<uint32_t, uint32_t>>& items)
    {
        // Each entry is eight words, the measurement's four followed by the value property's four,
        // under client handles 1, 2, ... in order, so {{1,1},{1,2},{2,1},{2,3}} gets handles 1 to
        // 4.
        jobject descriptions = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
        jlong clientHandle = 1;
        for (const auto& [k, m] : items) {
            std::vector<jlong> words = Words(mapdb_test::MappedMeasurement(k, m));
            const std::vector<jlong> property = Words(mapdb_test::kMappedValueProperty);
            words.insert(words.end(), property.begin(), property.end());
            CallVoid(OBJECTS, "addById", "(Lcom/norvex/DAIS/DataAccess/GroupEntry/Descriptions;[JJ)V",
                     {L(descriptions), L(java::longs(env_, words)), J(clientHandle++)});
        }
        // Per-item failures land in errors rather than in an exception; the result is their count,
        // 0 when every entry was made.
        jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
        CallObject(MANAGER, "_create_entries",
                   "(JLcom/norvex/DAIS/DataAccess/GroupEntry/Descriptions;Lcom/norvex/DAIS/ItemErrors;)"
                   "Lcom/norvex/DAIS/DataAccess/GroupEntry/Results;",
                   {J(group), L(descriptions), L(errors)});
        EXPECT_EQ(Thrown(), "");
        return java::size_of(env_, errors);
    }
    // The bays registered by id under client handles 11, 12, ...: their
    // server handles (none on an error).
    std::vector<jlong> RegisterBays(jlong session, const std::vector<std::string>& bays)
    {
        // Each set-up names a bay's value by the bay value property and the bay itself, under
        // client handles 11, 12, ...
        jobject setUps = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
        jlong client = 11;
        for (const std::string& bay : bays) {
            const std::vector<jlong> r = Words(bay);
            const std::vector<jlong> p = Words(mapdb_test::kMappedBayValue);
            jobject item = java::item_id(
                env_,
                java::resource_id(env_, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
                                  static_cast<uint32_t>(p[2]), static_cast<uint32_t>(p[3])),
                java::resource_id(env_, static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]),
                                  static_cast<uint32_t>(r[2]), static_cast<uint32_t>(r[3])));
            java::add(env_, setUps,
                      hda::set_up(env_, java::identification(env_, 0, item, env_->NewStringUTF("")), client++));
        }
        jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
        jobject made = CallObject(HDA_SESSION, "_create",
                                  "(JLcom/norvex/DAIS/HDA/SetUps;Lcom/norvex/DAIS/ItemErrors;)"
                                  "Lcom/norvex/DAIS/HDA/Descriptions;",
                                  {J(session), L(setUps), L(errors)});
        EXPECT_EQ(Thrown(), "");
        EXPECT_EQ(java::size_of(env_, errors), 0);
        // Any error yields an empty list, which the callers' size checks catch.
        if (made == nullptr || java::size_of(env_, errors) != 0)
            return {};
        // Server handles are looked up for client handles 11 up to 10 plus the number of bays.
        return hda::server_handles(env_, made, 11, static_cast<jint>(bays.size()));
    }
    // A raw read of the first ten minutes of the fixture's hour: the series.
    jobject ReadRaw(jlong session, const std::vector<jlong>& handles)
    {
        // The value home belongs to the session; 0 means failure.
        const jlong home = CallLong(HDA_SESSION, "_item_value_home", "(J)J", {J(session)});
        EXPECT_NE(home, 0) << Thrown();
        jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
        // The interval runs from HOUR_START_MS to ten minutes later; the other two scalar
        // arguments are passed as 0 and false.
        jobject series = CallObject(HDA_HOME, "_sync_read_raw",
                                    "(JLcom/norvex/DAIS/HDA/TimeInterval;JZ[JLcom/norvex/DAIS/ItemErrors;)"
                                    "Lcom/norvex/DAIS/HDA/ValueIO/TimeSeries;",
                                    {J(home), L(hda::interval_ms(env_, HOUR_START_MS, HOUR_START_MS + 600000)), J(0),
                                     Z(false), L(java::longs(env_, handles)), L(errors)});
        EXPECT_EQ(Thrown(), "");
        return series;
    }

    // The register's records under a name, from its dump (one dump a test).
    size_t Registered(const char* name)
    {
        // The mask call comes just before bridge.log is read; the dump lines counted below are
        // taken from that file.
        EXPECT_EQ(jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 5, 2), JNI_TRUE);
        const std::string log = read_file("bridge.log");
        const std::string wanted = std::string("name: '") + name + "'";
        size_t n = 0;
        // Each line from "ObjectRegister::dump - [" to its newline counts once if it holds name:
        // '<name>'; a last line with no newline runs to the end of the text, since substr clamps
        // the length.
        for (size_t at = log.find("ObjectRegister::dump - ["); at != std::string::npos;
             at = log.find("ObjectRegister::dump - [", at + 1)) {
            const size_t end = log.find('\n', at);
            n += log.substr(at, end - at).find(wanted) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // What TearDown keeps alive: the registrar and the remote servers registered through it.
    struct Kept {
        std::unique_ptr<holtar_sim::SimRegistrar> registrar;
        std::unique_ptr<mapdb_test::MappedRemoteServers> remotes;
    };

    mapdb_test::MappedDatabase db_;
    // Made in SetUp and handed over to the kept list in TearDown.
    std::unique_ptr<mapdb_test::MappedRemoteServers> remotes_;
};

TEST_F(AggregatedJava, HSDAObjectStatusGroupAndRelease)
{
    // Every HSDA remote server is served before the handle is made.
    remotes_->ServeAllHSDA();
    // The register's totals before the handle, to check after the release that nothing is left.
    const Totals start = RegisterTotals();
    const jlong h = NewAggregatedHSDA("HSDAMapped");
    ASSERT_NE(h, 0) << Thrown();
    // The wrapper's handle is one register record under the server name.
    EXPECT_EQ(Registered("DAIS::Server"), 1u);
    const std::string bridgeLog = read_file("bridge.log");
    // With no client user the bridge says so; the main log brackets the factory call with memory
    // status lines.
    EXPECT_NE(bridgeLog.find("Calling GetAggregatedHSDAObject with no clientUser"), std::string::npos);
    const std::string mainLog = read_file("main.log");
    EXPECT_NE(mainLog.find("Memory status -before- : GetPYLAggregatedHSDAObject"), std::string::npos);
    EXPECT_NE(mainLog.find("Memory status -after- : GetPYLAggregatedHSDAObject"), std::string::npos);

    // The aggregator's status through the aggregated flag.
    jobject status = Status(true, h);
    // The status below is the aggregator's own: state 0, version 1.0, build 0.
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(java::int_of(env_, status, "getServer_state"), 0);
    EXPECT_EQ(java::long_of(env_, status, "getMajor_version"), 1);
    EXPECT_EQ(java::long_of(env_, status, "getMinor_version"), 0);
    EXPECT_EQ(java::long_of(env_, status, "getBuild_number"), 0);
    EXPECT_EQ(jvm::text_of(env_, static_cast<jstring>(
                                     java::object(env_, status, "getVendor_info", "()Ljava/lang/String;"))),
              "TAVREL HSDA Aggregator");
    // The flag against the handle's kind, and the plain-only methods.
    EXPECT_EQ(Status(false, h), nullptr);
    // The plain flag on an aggregated handle gives null, and the exception names the plain kind.
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HSDAObject__1status: "
                        "Invalid handle: HSDAObject");
    // A method with no aggregated flag treats the handle as plain and fails with an exception.
    EXPECT_EQ(CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(h)}), JNI_FALSE);
    EXPECT_NE(Thrown(), "");

    // A subscribed group over the items of both remote servers.
    const jlong session = HSDASession(h);
    ASSERT_NE(session, 0) << Thrown();
    const jlong group = NewGroup(session);
    ASSERT_NE(group, 0) << Thrown();
    // The items span both remote servers: items 1 and 2 of server 1, items 1 and 3 of server 2.
    const std::vector<std::pair<uint32_t, uint32_t>> items = {{1, 1}, {1, 2}, {2, 1}, {2, 3}};
    EXPECT_EQ(AddMeasurements(group, items), 0);
    // The recorder collects the client handles of each change delivered to the group.
    jobject recorder = java::make(env_, RECORDER);
    CallVoid(MANAGER, "_cllbck", "(JLcom/norvex/DAIS/DataAccess/IO/Callback;)V", {J(group), L(recorder)});
    ASSERT_EQ(Thrown(), "");
    std::set<jlong> heard;
    // At most 60 waits of one unit each, ending early once all four handles are heard or a wait
    // returns false.
    for (int i = 0; i < 60 && heard.size() < items.size(); ++i) {
        if (!HandlerWait(recorder, "awaitChanges", 1))
            break;
        jclass c = env_->GetObjectClass(recorder);
        auto handles = static_cast<jlongArray>(
            env_->CallObjectMethod(recorder, env_->GetMethodID(c, "changeHandles", "()[J")));
        ASSERT_FALSE(env_->ExceptionCheck());
        // The change handles are copied out of the Java array and merged into heard.
        std::vector<jlong> got(static_cast<size_t>(env_->GetArrayLength(handles)));
        env_->GetLongArrayRegion(handles, 0, static_cast<jsize>(got.size()), got.data());
        heard.insert(got.begin(), got.end());
    }
    // Each item reported at least once: client handles 1 to 4.
    EXPECT_EQ(heard, (std::set<jlong>{1, 2, 3, 4}));
    // Group and session are ended before the release.
    CallVoid(MANAGER, "_destroy", "(J)V", {J(group)});
    CallVoid(SESSION, "_destroy", "(J)V", {J(session)});
    ASSERT_EQ(Thrown(), "");

    // The release ignores the handler handles; a second one is refused.
    DestroyHSDA(true, h, 5, 6);
    EXPECT_EQ(Thrown(), "");
    // After the release with error 5 and restore 6, the register is back to its starting records
    // and memory.
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start.records);
    EXPECT_EQ(end.activeKB, start.activeKB);
    // The handle is gone after one release, so the second names the aggregated kind as invalid.
    DestroyHSDA(true, h, 5, 6);
    EXPECT_EQ(Thrown(), std::string("java.lang.Exception: runtime_error: ") + DESTROY_HSDA +
                            "Invalid handle: DAIS::Server");
}

TEST_F(AggregatedJava, HSDAHandlesOfOneUserAreCountedAndAPlainFlagIsRefused)
{
    remotes_->ServeAllHSDA();
    const Totals start = RegisterTotals();
    // Both calls name the same client user, which the bridge log shows in brackets.
    const jlong first = NewAggregatedHSDA("HSDAMapped", "operator");
    const jlong second = NewAggregatedHSDA("HSDAMapped", "operator");
    ASSERT_NE(first, 0) << Thrown();
    EXPECT_EQ(second, first) << "one wrapper per client user";
    EXPECT_NE(read_file("bridge.log").find("Calling GetAggregatedHSDAObject with clientUser=[operator]"),
              std::string::npos);
    // A plain destroy of an aggregated handle changes nothing.
    DestroyHSDA(false, first);
    EXPECT_EQ(Thrown(), std::string("java.lang.Exception: runtime_error: ") + DESTROY_HSDA +
                            "Invalid handle: HSDAObject");
    // One release per handle taken: the first leaves the wrapper to the second.
    DestroyHSDA(true, first);
    EXPECT_EQ(Thrown(), "");
    // The second handle still works.
    EXPECT_NE(Status(true, second), nullptr);
    EXPECT_EQ(Thrown(), "");
    DestroyHSDA(true, second);
    EXPECT_EQ(Thrown(), "");
    // Two handles, two releases; a third release is refused.
    DestroyHSDA(true, second);
    EXPECT_NE(Thrown(), "");
    const Totals end = RegisterTotals();
    // Every record and all memory are returned after the last release.
    EXPECT_EQ(end.records, start.records);
    EXPECT_EQ(end.activeKB, start.activeKB);
}

TEST_F(AggregatedJava, UnknownModelPairThrowsTheWorkersText)
{
    // An unknown pair gives no handle; the exception carries the worker's own text behind the
    // factory's prefix.
    EXPECT_EQ(NewAggregatedHSDA("NoSuchPair"), 0);
    const std::string thrown = Thrown();
    // rfind at 0 checks the prefix only.
    EXPECT_EQ(thrown.rfind("java.lang.Exception: runtime_error: callPYLHSDAAggregate: runtime_error: "
                           "initPYLAggregateHSDAZeb: ",
                           0),
              0u)
        << thrown;
    EXPECT_NE(thrown.find("Invalid Model Pair Name"), std::string::npos) << thrown;
    EXPECT_EQ(count_of(read_file("bridge.log"), "callPYLHSDAAggregate: runtime_error: initPYLAggregateHSDAZeb"),
              2u)
        << "the worker's line and the factory's";
}

TEST_F(AggregatedJava, TSDAObjectReadsOverTwoRemoteServers)
{
    remotes_->ServeAllTSDA();
    const Totals start = RegisterTotals();
    // The TSDA wrapper is one register record under the historical server name.
    const jlong t = NewAggregatedTSDA("TSDAHistory");
    ASSERT_NE(t, 0) << Thrown();
    EXPECT_EQ(Registered("DAIS::HDAServer"), 1u);
    const jlong session = HistoricalSession(t);
    ASSERT_NE(session, 0) << Thrown();
    // Bays of both remote servers, by id, under client handles 11, 12, 13.
    const std::vector<jlong> handles = RegisterBays(session, {mapdb_test::MappedBay(2, 1, 1), mapdb_test::MappedBay(1, 1, 1),
                                                              mapdb_test::MappedBay(2, 1, 2)});
    // The three bays get client handles 11, 12 and 13 in list order.
    ASSERT_EQ(handles.size(), 3u);
    jobject series = ReadRaw(session, handles);
    // One series per bay, each with values, and every client handle once.
    ASSERT_EQ(java::size_of(env_, series), 3);
    std::set<jlong> clients;
    for (jint i = 0; i < 3; ++i) {
        jobject item = java::element(env_, series, i);
        clients.insert(java::long_of(env_, item, "getClient_handle"));
        EXPECT_GT(java::size_of(env_, hda::values_of(env_, item)), 0);
    }
    EXPECT_EQ(clients, (std::set<jlong>{11, 12, 13}));
    // Each of the two remote servers got at least one request, so the read was split between them.
    EXPECT_GE(remotes_->TSDA("TSDA1A")->Requests().size(), 1u);
    EXPECT_GE(remotes_->TSDA("TSDA2A")->Requests().size(), 1u);
    // Session first, then the handle; a second release throws, and the records are back to the
    // start.
    CallVoid(HDA_SESSION, "_destroy", "(J)V", {J(session)});
    DestroyTSDA(true, t);
    EXPECT_EQ(Thrown(), "");
    DestroyTSDA(true, t);
    EXPECT_NE(Thrown(), "");
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start.records);
}

TEST_F(AggregatedJava, UnknownApplicationThrowsAnEmptyMessage)
{
    // An unknown application gives no handle and an exception whose message after its class name
    // is empty.
    EXPECT_EQ(NewAggregatedTSDA("NoSuchApplication"), 0);
    EXPECT_EQ(Thrown(), "java.lang.Exception: ");
    const std::string log = read_file("bridge.log");
    // The worker's text is only in bridge.log; the factory still logs its memory status after the
    // call.
    EXPECT_NE(log.find("runtime_error: initPYLAggregateTSDAZeb: "), std::string::npos);
    EXPECT_NE(read_file("main.log").find("Memory status -after- : GetPYLAggregatedTSDAObject"), std::string::npos);
}

// Java may release a server handle before the sessions made through it: the
// shared server is not touched, so the sessions go on working on it.
TEST_F(AggregatedJava, SessionsOutliveTheReleaseOfTheirServerHandle)
{
    remotes_->ServeAllHSDA();
    remotes_->ServeAllTSDA();
    // Both kinds of wrapper, and a session from each, before either handle is released.
    const jlong h = NewAggregatedHSDA("HSDAMapped");
    const jlong t = NewAggregatedTSDA("TSDAHistory");
    ASSERT_NE(h, 0) << Thrown();
    ASSERT_NE(t, 0) << Thrown();
    const jlong session = HSDASession(h);
    const jlong history = HistoricalSession(t);
    ASSERT_NE(session, 0) << Thrown();
    ASSERT_NE(history, 0) << Thrown();
    // Both handles are released while their sessions are open, without an exception.
    DestroyHSDA(true, h);
    DestroyTSDA(true, t);
    ASSERT_EQ(Thrown(), "");

    // The group and the raw read still work through sessions whose handle is gone.
    const jlong group = NewGroup(session);
    ASSERT_NE(group, 0) << Thrown();
    EXPECT_EQ(AddMeasurements(group, {{1, 1}, {2, 1}}), 0);
    const std::vector<jlong> handles = RegisterBays(history, {mapdb_test::MappedBay(1, 1, 1), mapdb_test::MappedBay(2, 1, 1)});
    ASSERT_EQ(handles.size(), 2u);
    jobject series = ReadRaw(history, handles);
    ASSERT_EQ(java::size_of(env_, series), 2);
    for (jint i = 0; i < 2; ++i)
        EXPECT_GT(java::size_of(env_, hda::values_of(env_, java::element(env_, series, i))), 0);

    // The sessions are ended only now, after their handles.
    CallVoid(MANAGER, "_destroy", "(J)V", {J(group)});
    CallVoid(SESSION, "_destroy", "(J)V", {J(session)});
    CallVoid(HDA_SESSION, "_destroy", "(J)V", {J(history)});
    EXPECT_EQ(Thrown(), "");
}

// Java leaves everything open (handles, sessions, a subscribed group, the
// remote servers' client objects): the library's unload ends the shared
// servers of both kinds before it tears the bus library down, so the
// Terminator is no longer held and nothing runs into the teardown.
TEST_F(AggregatedJava, UnloadEndsTheServersJavaLeftRunning)
{
    // The threadsafe style re-runs the test binary for the child instead of forking the running
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The re-run child starts in a directory of its own: it writes the
    // unload's log into the parent's, named through the environment.
    const char* const given = std::getenv("HOLTAR_TEST_UNLOAD_DIR");
    // The parent finds the variable unset and uses its own directory, then sets it so that the
    // re-run child, which starts in a directory of its own, uses the same one.
    const std::string dir = given != nullptr ? given : std::filesystem::current_path().string();
    ::setenv("HOLTAR_TEST_UNLOAD_DIR", dir.c_str(), 1);
    // The child's unload log is written here, where the parent reads it after the child exits.
    const std::string unloadLog = dir + "/unload.log";
    // Exit codes 2 to 5 tell which step of the child failed; 0 means it reached std::exit, which
    // runs normal termination, unlike std::_Exit.
    EXPECT_EXIT(
        {
            remotes_->ServeAllHSDA();
            remotes_->ServeAllTSDA();
            const jlong h = NewAggregatedHSDA("HSDAMapped");
            const jlong t = NewAggregatedTSDA("TSDAHistory");
            if (NewAggregatedHSDA("HSDAMapped") != h) // a second handle of the one wrapper
                std::_Exit(2);
            const jlong group = h != 0 ? NewGroup(HSDASession(h)) : 0;
            const jlong history = t != 0 ? HistoricalSession(t) : 0;
            if (group == 0 || history == 0 || AddMeasurements(group, {{1, 1}, {2, 1}}) != 0)
                std::_Exit(3);
            if (ReadRaw(history, RegisterBays(history, {mapdb_test::MappedBay(1, 1, 1)})) == nullptr)
                std::_Exit(4);
            if (jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 0, 3) != JNI_TRUE ||
                jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 1, 3) != JNI_TRUE ||
                !InitFileLog(1, unloadLog.c_str()))
                std::_Exit(5);
            // Nothing of the child is left behind but the parent's log.
            const std::filesystem::path own = std::filesystem::current_path();
            std::filesystem::current_path(dir);
            std::filesystem::remove_all(own);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string log = read_file(unloadLog);
    // One server of each kind was ended, although two HSDA handles were taken, since both belong
    // to one wrapper.
    EXPECT_NE(log.find("Library unload: ended 1 aggregated HSDA server(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("Library unload: ended 1 aggregated TSDA server(s)"), std::string::npos) << log;
    // No server still held the Terminator when the bus library was torn down.
    EXPECT_EQ(log.find("still hold the Terminator"), std::string::npos) << log;
}

}  // namespace
