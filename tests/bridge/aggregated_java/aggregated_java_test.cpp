// Aggregated HSDA and TSDA objects through Java: the factories (the wrapper's
// handle in the register, the worker's texts when the aggregator fails), the
// server methods with the aggregated flag, a subscribed group over two remote
// servers, a historical read over two remote servers and the release of the
// handles.
#include <gtest/gtest.h>

#include <cstdio>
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

const char* const AGG_SIG = "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                            "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                            "Ljava/lang/String;)J";
const char* const SESSION = "com/norvex/DAIS/DataAccess/Session";
const char* const HOME = "com/norvex/DAIS/DataAccess/Group/Home";
const char* const MANAGER = "com/norvex/DAIS/DataAccess/Group/Manager";
const char* const OBJECTS = "com/norvex/testing/GroupObjects";
const char* const RECORDER = "com/norvex/testing/RecordingCallback";
const char* const HDA_SESSION = "com/norvex/DAIS/HDA/Session";
const char* const HDA_HOME = "com/norvex/DAIS/HDA/ValueIO/Home";
const char* const STATUS_SIG = "(ZJ)Lcom/norvex/DAIS/ServerStatus;";
const char* const DESTROY_HSDA = "Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject: ";
const jlong HOUR_START_MS = 1765699200000LL;  // 2025-12-14T08:00:00Z

// The four words of an identifier's text "{AAAAAAAA-BBBBBBBB-CCCCCCCC-DDDDDDDD}".
std::vector<jlong> Words(const std::string& text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "{%8x-%8x-%8x-%8x}", &a, &b, &c, &d), 4) << text;
    return {a, b, c, d};
}

class AggregatedJava : public JavaBusTest {
protected:
    void SetUp() override
    {
        JavaBusTest::SetUp();
        char cwd[4096] = {};
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        db_test::ScratchDatabase unused;
        ASSERT_EQ("", mapdb_test::CreateMapped(unused, 1, db_, std::string(cwd) + "/mapped.db"));
        remotes_ = std::make_unique<mapdb_test::MappedRemoteServers>(simUrl_, registrar_.get());
    }
    void TearDown() override
    {
        remotes_.reset();
        JavaBusTest::TearDown();
    }

    jlong NewAggregated(const char* cls, const char* method, const std::string& name, const char* clientUser = nullptr)
    {
        return CallLong(cls, method, AGG_SIG,
                        {L(Str(javaUrl_)), I(0), L(nullptr), L(Str(name)), L(Str(db_.dataSource)), L(nullptr),
                         L(nullptr), L(nullptr), L(nullptr), L(Str(clientUser))});
    }
    jlong NewAggregatedHSDA(const std::string& pair, const char* clientUser = nullptr)
    {
        return NewAggregated(HSDA_OBJECT, "_GetPYLAggregatedHSDAObject", pair, clientUser);
    }
    jlong NewAggregatedTSDA(const std::string& app, const char* clientUser = nullptr)
    {
        return NewAggregated(TSDA_OBJECT, "_GetPYLAggregatedTSDAObject", app, clientUser);
    }
    jobject Status(bool aggregated, jlong handle)
    {
        return CallObject(HSDA_OBJECT, "_status", STATUS_SIG, {Z(aggregated), J(handle)});
    }
    void DestroyHSDA(bool aggregated, jlong handle, jlong error = 0, jlong restore = 0)
    {
        CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(aggregated), J(handle), J(error), J(restore)});
    }
    void DestroyTSDA(bool aggregated, jlong handle)
    {
        CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(aggregated), J(handle), J(0), J(0)});
    }
    // The register's records under a name, from its dump (one dump a test).
    size_t Registered(const char* name)
    {
        EXPECT_EQ(jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 5, 2), JNI_TRUE);
        const std::string log = read_file("bridge.log");
        const std::string wanted = std::string("name: '") + name + "'";
        size_t n = 0;
        for (size_t at = log.find("ObjectRegister::dump - ["); at != std::string::npos;
             at = log.find("ObjectRegister::dump - [", at + 1)) {
            const size_t end = log.find('\n', at);
            n += log.substr(at, end - at).find(wanted) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    mapdb_test::MappedDatabase db_;
    std::unique_ptr<mapdb_test::MappedRemoteServers> remotes_;
};

TEST_F(AggregatedJava, HSDAObjectStatusGroupAndRelease)
{
    remotes_->ServeAllHSDA();
    const Totals start = RegisterTotals();
    const jlong h = NewAggregatedHSDA("HSDAMapped");
    ASSERT_NE(h, 0) << Thrown();
    EXPECT_EQ(Registered("DAIS::Server"), 1u);
    const std::string bridgeLog = read_file("bridge.log");
    EXPECT_NE(bridgeLog.find("Calling GetAggregatedHSDAObject with no clientUser"), std::string::npos);
    const std::string mainLog = read_file("main.log");
    EXPECT_NE(mainLog.find("Memory status -before- : GetPYLAggregatedHSDAObject"), std::string::npos);
    EXPECT_NE(mainLog.find("Memory status -after- : GetPYLAggregatedHSDAObject"), std::string::npos);

    // The aggregator's status through the aggregated flag.
    jobject status = Status(true, h);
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
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HSDAObject__1status: "
                        "Invalid handle: HSDAObject");
    EXPECT_EQ(CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(h)}), JNI_FALSE);
    EXPECT_NE(Thrown(), "");

    // A subscribed group over the items of both remote servers.
    const jlong session = CallLong(HSDA_OBJECT, "_create_data_access_session", "(ZJLjava/lang/String;)J",
                                   {Z(true), J(h), L(Str("S"))});
    ASSERT_NE(session, 0) << Thrown();
    const jlong home = CallLong(SESSION, "_group_home", "(J)J", {J(session)});
    ASSERT_NE(home, 0) << Thrown();
    jobject state = CallObject(OBJECTS, "state", "(Ljava/lang/String;JZ)Lcom/norvex/DAIS/DataAccess/Group/State;",
                               {L(Str("G")), J(1000), Z(true)});
    const jlong group = CallLong(HOME, "_create_group", "(JLcom/norvex/DAIS/DataAccess/Group/State;J)J",
                                 {J(home), L(state), J(1000)});
    ASSERT_NE(group, 0) << Thrown();
    jobject descriptions = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
    const std::vector<std::pair<uint32_t, uint32_t>> items = {{1, 1}, {1, 2}, {2, 1}, {2, 3}};
    jlong clientHandle = 1;
    for (const auto& [k, m] : items) {
        std::vector<jlong> words = Words(mapdb_test::MappedMeasurement(k, m));
        const std::vector<jlong> property = Words(mapdb_test::kMappedValueProperty);
        words.insert(words.end(), property.begin(), property.end());
        CallVoid(OBJECTS, "addById", "(Lcom/norvex/DAIS/DataAccess/GroupEntry/Descriptions;[JJ)V",
                 {L(descriptions), L(java::longs(env_, words)), J(clientHandle++)});
    }
    jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
    CallObject(MANAGER, "_create_entries",
               "(JLcom/norvex/DAIS/DataAccess/GroupEntry/Descriptions;Lcom/norvex/DAIS/ItemErrors;)"
               "Lcom/norvex/DAIS/DataAccess/GroupEntry/Results;",
               {J(group), L(descriptions), L(errors)});
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(java::size_of(env_, errors), 0);
    jobject recorder = java::make(env_, RECORDER);
    CallVoid(MANAGER, "_cllbck", "(JLcom/norvex/DAIS/DataAccess/IO/Callback;)V", {J(group), L(recorder)});
    ASSERT_EQ(Thrown(), "");
    std::set<jlong> heard;
    for (int i = 0; i < 60 && heard.size() < items.size(); ++i) {
        if (!HandlerWait(recorder, "awaitChanges", 1))
            break;
        jclass c = env_->GetObjectClass(recorder);
        auto handles = static_cast<jlongArray>(
            env_->CallObjectMethod(recorder, env_->GetMethodID(c, "changeHandles", "()[J")));
        ASSERT_FALSE(env_->ExceptionCheck());
        std::vector<jlong> got(static_cast<size_t>(env_->GetArrayLength(handles)));
        env_->GetLongArrayRegion(handles, 0, static_cast<jsize>(got.size()), got.data());
        heard.insert(got.begin(), got.end());
    }
    EXPECT_EQ(heard, (std::set<jlong>{1, 2, 3, 4}));
    CallVoid(MANAGER, "_destroy", "(J)V", {J(group)});
    CallVoid(SESSION, "_destroy", "(J)V", {J(session)});
    ASSERT_EQ(Thrown(), "");

    // The release ignores the handler handles; a second one is refused.
    DestroyHSDA(true, h, 5, 6);
    EXPECT_EQ(Thrown(), "");
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start.records);
    EXPECT_EQ(end.activeKB, start.activeKB);
    DestroyHSDA(true, h, 5, 6);
    EXPECT_EQ(Thrown(), std::string("java.lang.Exception: runtime_error: ") + DESTROY_HSDA +
                            "Invalid handle: DAIS::Server");
}

TEST_F(AggregatedJava, HSDAHandlesOfOneUserAreCountedAndAPlainFlagIsRefused)
{
    remotes_->ServeAllHSDA();
    const Totals start = RegisterTotals();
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
    DestroyHSDA(true, first);
    EXPECT_EQ(Thrown(), "");
    // The second handle still works.
    EXPECT_NE(Status(true, second), nullptr);
    EXPECT_EQ(Thrown(), "");
    DestroyHSDA(true, second);
    EXPECT_EQ(Thrown(), "");
    DestroyHSDA(true, second);
    EXPECT_NE(Thrown(), "");
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start.records);
    EXPECT_EQ(end.activeKB, start.activeKB);
}

TEST_F(AggregatedJava, UnknownModelPairThrowsTheWorkersText)
{
    EXPECT_EQ(NewAggregatedHSDA("NoSuchPair"), 0);
    const std::string thrown = Thrown();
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
    const jlong t = NewAggregatedTSDA("TSDAHistory");
    ASSERT_NE(t, 0) << Thrown();
    EXPECT_EQ(Registered("DAIS::HDAServer"), 1u);
    const jlong session = CallLong(TSDA_OBJECT, "_create_historical_data_access_session", "(ZJLjava/lang/String;)J",
                                   {Z(true), J(t), L(Str("history"))});
    ASSERT_NE(session, 0) << Thrown();
    // Bays of both remote servers, by id, under client handles 11, 12, 13.
    jobject setUps = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
    const std::vector<std::string> bays = {mapdb_test::MappedBay(2, 1, 1), mapdb_test::MappedBay(1, 1, 1),
                                           mapdb_test::MappedBay(2, 1, 2)};
    jlong client = 11;
    for (const std::string& bay : bays) {
        const std::vector<jlong> r = Words(bay);
        const std::vector<jlong> p = Words(mapdb_test::kMappedBayValue);
        jobject item = java::item_id(env_, java::resource_id(env_, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
                                                             static_cast<uint32_t>(p[2]), static_cast<uint32_t>(p[3])),
                                     java::resource_id(env_, static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]),
                                                       static_cast<uint32_t>(r[2]), static_cast<uint32_t>(r[3])));
        java::add(env_, setUps, hda::set_up(env_, java::identification(env_, 0, item, env_->NewStringUTF("")), client++));
    }
    jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
    jobject made = CallObject(HDA_SESSION, "_create",
                              "(JLcom/norvex/DAIS/HDA/SetUps;Lcom/norvex/DAIS/ItemErrors;)"
                              "Lcom/norvex/DAIS/HDA/Descriptions;",
                              {J(session), L(setUps), L(errors)});
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(java::size_of(env_, errors), 0);
    const std::vector<jlong> handles = hda::server_handles(env_, made, 11, 3);
    const jlong home = CallLong(HDA_SESSION, "_item_value_home", "(J)J", {J(session)});
    ASSERT_NE(home, 0) << Thrown();
    jobject series = CallObject(HDA_HOME, "_sync_read_raw",
                                "(JLcom/norvex/DAIS/HDA/TimeInterval;JZ[JLcom/norvex/DAIS/ItemErrors;)"
                                "Lcom/norvex/DAIS/HDA/ValueIO/TimeSeries;",
                                {J(home), L(hda::interval_ms(env_, HOUR_START_MS, HOUR_START_MS + 600000)), J(0),
                                 Z(false), L(java::longs(env_, handles)), L(errors)});
    ASSERT_EQ(Thrown(), "");
    ASSERT_EQ(java::size_of(env_, series), 3);
    std::set<jlong> clients;
    for (jint i = 0; i < 3; ++i) {
        jobject item = java::element(env_, series, i);
        clients.insert(java::long_of(env_, item, "getClient_handle"));
        EXPECT_GT(java::size_of(env_, hda::values_of(env_, item)), 0);
    }
    EXPECT_EQ(clients, (std::set<jlong>{11, 12, 13}));
    EXPECT_GE(remotes_->TSDA("TSDA1A")->Requests().size(), 1u);
    EXPECT_GE(remotes_->TSDA("TSDA2A")->Requests().size(), 1u);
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
    EXPECT_EQ(NewAggregatedTSDA("NoSuchApplication"), 0);
    EXPECT_EQ(Thrown(), "java.lang.Exception: ");
    const std::string log = read_file("bridge.log");
    EXPECT_NE(log.find("runtime_error: initPYLAggregateTSDAZeb: "), std::string::npos);
    EXPECT_NE(read_file("main.log").find("Memory status -after- : GetPYLAggregatedTSDAObject"), std::string::npos);
}

}  // namespace
