// The native methods of DAIS.HDA.Session and DAIS.HDA.ValueIO.Home called
// with the JVM's real JNIEnv on a real TSDA client session against the
// simulated TSDA server: the session's box registered as its creation does,
// items registered and removed, raw and processed reads, the three updates,
// the numbers Java hands over, the failure texts, and the handles refused
// after the session's destroy with the register balanced.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "bridge/HandleKinds.h"
#include "bridge/JNILog.h"
#include "bridge/ObjectRegister.h"
#include "bridge/SessionBox.h"
#include "bridge_capture.h"
#include "client_fixture.h"
#include "hda_natives.h"
#include "hda_objects.h"
#include "java_objects.h"
#include "jvm.h"
#include "sim_tsda.h"


namespace hda_natives_test {
namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;
namespace hda = holtar_test::hda;

// Start of the hour every read covers. hour() adds 3600000 ms, and the tests expect 60 values, one
// a minute, inside it.
const jlong HOUR_START_MS = 1765699200000LL;  // 2025-12-14T08:00:00Z
const char* const PATH_A = "Substation1/Bay1/P";
const char* const PATH_B = "Substation1/Bay2/P";
// Failure texts from the general ladder name the native, so this name is joined into the expected
// messages.
const char* const RAW = "Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw";

class HdaNatives : public holtar_test::ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        env_ = jvm::env();
        ASSERT_NE(env_, nullptr);
        // Marks how much JVM output exists now, so TearDown checks only complaints written during
        // this test.
        mark_ = jvm::output().size();
        // Local references the test makes live in this frame, with a requested capacity of 512,
        // and are freed by PopLocalFrame in TearDown.
        ASSERT_EQ(env_->PushLocalFrame(512), 0);
        // Only error-level bridge logging during the test. The previous mask is saved and restored
        // in TearDown.
        saved_ = JNILogMask.exchange(JNI_LOG_ERR_MASK);
        // The request timeout is set in whole seconds, hence the division of the millisecond
        // constant by 1000.
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(holtar_test::kGenerousMs / 1000));
        // Short schema retry delays for the test; TearDown puts back 1000 and 60000.
        TSDAClient::SetSchemaRetryDelays(5, 20);
        // The simulated server listens on the service's queue name with ".data" appended.
        sim_ = std::make_unique<holtar_sim::SimTSDAServer>(m_url, m_service.servicePath.GetQueueName() + ".data");
        object_ = GetTSDAObject(holtar_test::MakeClientInfo(), m_service, "operator1", 3);
        ASSERT_EQ(object_->WaitForConnection(static_cast<uint32_t>(holtar_test::kGenerousMs)), 0);
        // Taken before the session box is registered, so after destroy the register's records and
        // bytes must return to exactly these counts.
        before_ = TheObjectRegister().counters();
        // The box as the session's creation registers it.
        session_ = RegisterSessionBox(object_->create_historical_data_access_session("java"), __FILE__, __LINE__);
    }
    void TearDown() override
    {
        // A test that destroys the session itself sets session_ to zero first, so TearDown skips
        // it.
        if (session_ != 0) {
            Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, session_);
            EXPECT_EQ(jvm::take_exception(env_), "");
        }
        // Popping comes after destroy and frees every local reference the test made. Any exception
        // still pending afterwards fails the test.
        env_->PopLocalFrame(nullptr);
        EXPECT_EQ(jvm::take_exception(env_), "") << "a Java exception was left pending";
        EXPECT_EQ(jvm::complaints_since(mark_), "") << "the JVM complained about a JNI call";
        JNILogMask.store(saved_);
        // The client object is destroyed before the simulated server it talks to goes away.
        DestroyTSDAObject(&object_);
        sim_.reset();
        TSDAClient::SetSchemaRetryDelays(1000, 60000);
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }

    jobject hour() { return hda::interval_ms(env_, HOUR_START_MS, HOUR_START_MS + 3600000); }
    jlongArray longs(const std::vector<jlong>& values) { return java::longs(env_, values); }
    jobject errors() { return java::make(env_, "com/norvex/DAIS/ItemErrors"); }
    std::string reason(jobject error)
    {
        // Calls getReason on the Java ItemError and converts the returned string.
        return jvm::text_of(env_, static_cast<jstring>(java::object(env_, error, "getReason", "()Ljava/lang/String;")));
    }
    // Registers the two items (client handles 101, 102); their server handles.
    std::vector<jlong> create_two()
    {
        // Expects no exception and no item errors; the returned handles are read from the created
        // descriptions.
        jobject errs = errors();
        jobject made = Java_com_norvex_DAIS_HDA_Session__1create(env_, nullptr, session_,
                                                                 hda::set_ups(env_, {PATH_A, PATH_B}, 101), errs);
        EXPECT_EQ(jvm::take_exception(env_), "");
        EXPECT_EQ(java::size_of(env_, errs), 0);
        return hda::server_handles(env_, made, 101, 2);
    }
    double double_of(jobject value) { return hda::double_of(env_, value); }
    jlong home()
    {
        // Each call goes through the native again; the first test shows that a second call returns
        // the same handle.
        const jlong h = Java_com_norvex_DAIS_HDA_Session__1item_1value_1home(env_, nullptr, session_);
        EXPECT_EQ(jvm::take_exception(env_), "");
        return h;
    }
    uint32_t average_id()
    {
        // The schema is read from the concrete client class. dynamic_cast on a reference throws
        // std::bad_cast if object_ is of another kind. With no AVERAGE aggregate, the failure is
        // recorded and 0 is returned so the test goes on.
        auto& impl = dynamic_cast<TSDAClient::TSDAServerImpl&>(*object_);
        for (const auto& a : impl.WaitForSchema()->aggregates)
            if (a.name == "AVERAGE")
                return a.aggregate_id;
        ADD_FAILURE() << "no AVERAGE aggregate";
        return 0;
    }
    std::vector<holtar_sim::SimTSDAServer::Seen> seen(const std::string& root)
    {
        // Keeps only the simulated server's requests whose root element matches, such as
        // "ReadRaw", to count what reached the server.
        std::vector<holtar_sim::SimTSDAServer::Seen> out;
        for (const auto& s : sim_->Requests())
            if (s.root == root)
                out.push_back(s);
        return out;
    }

    JNIEnv* env_ = nullptr;
    size_t mark_ = 0;
    uint32_t saved_ = 0;
    std::unique_ptr<holtar_sim::SimTSDAServer> sim_;
    DAIS::TSDAObject* object_ = nullptr;
    ObjectRegister::Counters before_{};
    jlong session_ = 0;
};

TEST_F(HdaNatives, CreateReadRawAndRemove)
{
    const std::vector<jlong> handles = create_two();
    ASSERT_EQ(handles.size(), 2u);
    const jlong h = home();
    ASSERT_NE(h, 0);
    EXPECT_EQ(home(), h);  // the same home, registered once

    // The caller's collection is emptied and refilled.
    jobject errs = errors();
    // The collection starts with one stale error, so the empty result afterwards shows that the
    // native emptied it before copying.
    java::add(env_, errs, java::make(env_, "com/norvex/DAIS/ItemError"));
    // A maximum of 0 without bounds returns every value in the hour, 60 per item. The series come
    // back in handle order: client handles 101, then 102.
    jobject series = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 0, JNI_FALSE,
                                                                              longs(handles), errs);
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(java::size_of(env_, errs), 0);
    ASSERT_EQ(java::size_of(env_, series), 2);
    for (jint i = 0; i < 2; ++i) {
        jobject item = java::element(env_, series, i);
        EXPECT_EQ(java::long_of(env_, item, "getClient_handle"), 101 + i);
        jobject values = hda::values_of(env_, item);
        ASSERT_EQ(java::size_of(env_, values), 60);  // one a minute
        EXPECT_EQ(hda::stamp_of(env_, java::element(env_, values, 59)), HOUR_START_MS + 59 * 60000);
    }

    // A handle never registered: one error 9 in the caller's collection; the known one goes.
    Java_com_norvex_DAIS_HDA_Session__1remove(env_, nullptr, session_, longs({handles[0], 424242}), errs);
    ASSERT_EQ(jvm::take_exception(env_), "");
    // Only the unknown handle gives an error, and errs held nothing from the read, so its size is
    // exactly 1.
    ASSERT_EQ(java::size_of(env_, errs), 1);
    jobject error = java::element(env_, errs, 0);
    EXPECT_EQ(java::int_of(env_, error, "getErr"), 9);
    EXPECT_EQ(reason(error), "Invalid Server Handle");
    EXPECT_EQ(java::long_of(env_, error, "getServer_handle"), 424242);
    // handles[0] was removed, so only one series comes back, and the one error names handles[0].
    // errs is refilled rather than keeping the remove's error.
    series = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 5, JNI_TRUE,
                                                                     longs(handles), errs);
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    ASSERT_EQ(java::size_of(env_, errs), 1);
    EXPECT_EQ(java::long_of(env_, java::element(env_, errs, 0), "getServer_handle"), handles[0]);
}

TEST_F(HdaNatives, NumbersJavaHandsOver)
{
    const std::vector<jlong> handles = create_two();
    ASSERT_EQ(handles.size(), 2u);
    const jlong h = home();
    jobject errs = errors();

    // A maximum of 2^32 + 10 reaches the library as 10.
    jobject series = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(
        env_, nullptr, h, hour(), (jlong{1} << 32) + 10, JNI_FALSE, longs({handles[0]}), errs);
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    // Ten values arrive, matching the count cut to its low 32 bits.
    EXPECT_EQ(java::size_of(env_, hda::values_of(env_, java::element(env_, series, 0))),
              10);

    // Above the server's maximum (1000): the client's refusal through the general ladder.
    holtar_test::BridgeCapture log;
    // The refusal comes back as a null result and a pending java.lang.Exception. The same text,
    // without the exception class, is the one bridge line captured.
    EXPECT_EQ(Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 1001, JNI_FALSE,
                                                                       longs({handles[0]}), errs),
              nullptr);
    const std::string refused = std::string("runtime_error: ") + RAW + ": Maximum number of Values exceeded";
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: " + refused);
    EXPECT_EQ(log.bridge(), (std::vector<std::string>{refused}));

    // Five-minute averages: twelve values, the aggregate echoed.
    const uint32_t average = average_id();
    jobject refs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
    java::add(env_, refs, hda::processed_ref(env_, average, handles[1]));
    // A 300 s resample interval over the hour gives 3600 / 300 = 12 averages. Only handles[1] is
    // referenced, so the one series carries client handle 102.
    series = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(env_, nullptr, h, hour(), 300, refs, errs);
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_EQ(java::size_of(env_, series), 1);
    jobject item = java::element(env_, series, 0);
    EXPECT_EQ(java::long_of(env_, item, "getClient_handle"), 102);
    EXPECT_EQ(java::long_of(env_, item, "getAggregate_id"), static_cast<jlong>(average));
    EXPECT_EQ(java::size_of(env_, hda::values_of(env_, item)), 12);
    ASSERT_EQ(seen("ReadProcessed").size(), 1u);
    // The interval reaches the server as the duration "PT300S" in the ReadProcessed request body.
    EXPECT_NE(seen("ReadProcessed")[0].body.find("ResampleInterval=\"PT300S\""), std::string::npos) << seen("ReadProcessed")[0].body;
}

TEST_F(HdaNatives, UpdatesReturnTheirItemErrorsInOrder)
{
    const std::vector<jlong> handles = create_two();
    ASSERT_EQ(handles.size(), 2u);
    const jlong h = home();
    // Makes the simulated server report S_INSERTED for PATH_B, which comes back as the error with
    // reason "Data inserted"; PATH_A reports nothing.
    sim_->SetItemResult(PATH_B, "S_INSERTED");
    jobject updates = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
    // 1800000 ms puts this value half an hour after the start, where the read below expects it at
    // index 30.
    java::add(env_, updates, hda::update(env_, handles[0], hda::double_value(env_, 42.5, HOUR_START_MS + 1800000)));
    // 31337 was never registered, so the bridge itself reports it with error 9.
    java::add(env_, updates, hda::update(env_, 31337, hda::double_value(env_, 1, HOUR_START_MS)));
    java::add(env_, updates, hda::update(env_, handles[1], hda::double_value(env_, 2, HOUR_START_MS)));
    jobject errs = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(env_, nullptr, h, updates);
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_NE(errs, nullptr);
    // The unknown handle's error first, then the server's per-item result.
    ASSERT_EQ(java::size_of(env_, errs), 2);
    EXPECT_EQ(java::int_of(env_, java::element(env_, errs, 0), "getErr"), 9);
    EXPECT_EQ(java::long_of(env_, java::element(env_, errs, 0), "getServer_handle"), 31337);
    EXPECT_EQ(reason(java::element(env_, errs, 1)), "Data inserted");
    EXPECT_EQ(java::long_of(env_, java::element(env_, errs, 1), "getClient_handle"), 102);
    // The server's record of applied edits: PATH_A has exactly the one insert, at the half-hour.
    const auto edits = sim_->Edits();
    ASSERT_EQ(edits.count(PATH_A), 1u);
    EXPECT_EQ(edits.at(PATH_A), (std::vector<std::string>{"Insert@2025-12-14T08:30:00.000000Z"}));

    // A read shows the inserted value at its time; the history elsewhere.
    jobject read = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 0, JNI_FALSE,
                                                                            longs({handles[0]}), errors());
    ASSERT_EQ(jvm::take_exception(env_), "");
    ASSERT_EQ(java::size_of(env_, read), 1);
    jobject values = hda::values_of(env_, java::element(env_, read, 0));
    ASSERT_EQ(java::size_of(env_, values), 60);
    // Index 30 of the one-a-minute values is the half-hour sample, now 42.5, while its neighbour
    // keeps the simulated history.
    EXPECT_EQ(double_of(java::element(env_, values, 30)), 42.5);
    EXPECT_NE(double_of(java::element(env_, values, 29)), 42.5);

    // An empty result for PATH_B means no per-item error, so both following updates return empty
    // collections.
    sim_->SetItemResult(PATH_B, "");
    jobject one = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
    java::add(env_, one, hda::update(env_, handles[1], hda::double_value(env_, 3, HOUR_START_MS)));
    // Both natives share one signature, so one loop calls each with the same single update.
    for (auto op : {&Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1replace,
                    &Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace}) {
        errs = op(env_, nullptr, h, one);
        ASSERT_EQ(jvm::take_exception(env_), "");
        ASSERT_NE(errs, nullptr);
        EXPECT_EQ(java::size_of(env_, errs), 0);
    }
    EXPECT_EQ(seen("Replace").size(), 1u);
    EXPECT_EQ(seen("InsertReplace").size(), 1u);
    // PATH_B now holds three edits: the insert above, then the replace and the insert-replace.
    EXPECT_EQ(sim_->Edits().at(PATH_B).size(), 3u);
}

TEST_F(HdaNatives, FailuresLeaveTheMethodsText)
{
    const std::vector<jlong> handles = create_two();
    ASSERT_EQ(handles.size(), 2u);
    const jlong h = home();
    // Counted now so the check after the rows sees only the reads the rows sent.
    const size_t reads = seen("ReadRaw").size();
    jobject refs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
    // A time interval one of whose calendars throws when the bridge converts it.
    jobject throwing = hda::interval(env_, java::make(env_, "com/norvex/testing/ThrowingCalendar"),
                                     hda::calendar(env_, 0));
    jobject badUpdates = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
    // An update whose value is built from a class that throws when its quality is read.
    java::add(env_, badUpdates,
              hda::update(env_, handles[0],
                          hda::value(env_, nullptr, nullptr, nullptr, "com/norvex/testing/ThrowingQualityValue")));
    jobject badSetUps = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
    // A SetUps collection holding one null element.
    java::add(env_, badSetUps, nullptr);
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string thrown;
    };
    // Each row's text is the conversion's own message, thrown without the runtime_error prefix or
    // the native's name.
    const Row rows[] = {
        {"interval whose calendar throws", [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, throwing, 0, JNI_FALSE,
                                                                     longs(handles), errors());
         }, "failed to set TimeInterval"},
        {"null handle array", [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 0, JNI_FALSE, nullptr,
                                                                     errors());
         }, "failed to set ServerItemHandles"},
        {"no collection for the errors of a read", [&] {
             // The read itself is sent. The failure comes only when the errors are copied into a
             // null collection, which makes this the one row that reaches the server.
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 1, JNI_FALSE,
                                                                     longs(handles), nullptr);
         }, "failed to copy ItemErrors"},
        {"processed read's interval", [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(env_, nullptr, h, throwing, 60, refs,
                                                                           errors());
         }, "failed to set TimeInterval"},
        {"null references", [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(env_, nullptr, h, hour(), 60, nullptr,
                                                                           errors());
         }, "failed to set setProcessedRefs"},
        {"update whose value's quality throws", [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(env_, nullptr, h, badUpdates);
         }, "failed to set setUpdates"},
        {"null updates", [&] { Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1replace(env_, nullptr, h, nullptr); },
         "failed to set setUpdates"},
        {"remove's null array", [&] {
             Java_com_norvex_DAIS_HDA_Session__1remove(env_, nullptr, session_, nullptr, errors());
         }, "failed to set ServerItemHandles"},
        {"remove without a collection", [&] {
             Java_com_norvex_DAIS_HDA_Session__1remove(env_, nullptr, session_, longs({}), nullptr);
         }, "failed to copyItemErrors"},
        {"create without a collection", [&] {
             jobject none = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
             // With no collection for the errors, create returns null even for empty set-ups.
             EXPECT_EQ(Java_com_norvex_DAIS_HDA_Session__1create(env_, nullptr, session_, none, nullptr), nullptr);
         }, "failed to copyItemErrors"},
        // The set-ups are converted before the session is looked at: even a
        // handle 0 gives the conversion's text.
        {"bad set-up", [&] {
             EXPECT_EQ(Java_com_norvex_DAIS_HDA_Session__1create(env_, nullptr, session_, badSetUps, errors()),
                       nullptr);
         }, "failed to set_DAIS_HDA_SetUps"},
        {"bad set-up on handle 0", [&] {
             Java_com_norvex_DAIS_HDA_Session__1create(env_, nullptr, 0, badSetUps, errors());
         }, "failed to set_DAIS_HDA_SetUps"},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row, so lines.back() is the line this call logged.
        holtar_test::BridgeCapture log;
        row.call();
        // take_exception clears the pending exception, and the ExceptionCheck that follows
        // confirms it is gone.
        EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: " + row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        const auto lines = log.bridge();
        ASSERT_FALSE(lines.empty()) << row.what;
        EXPECT_EQ(lines.back(), row.thrown) << row.what;
    }
    // Only the read whose errors had nowhere to go reached the server.
    EXPECT_EQ(seen("ReadRaw").size(), reads + 1);
    EXPECT_TRUE(seen("ReadProcessed").empty());
    EXPECT_TRUE(seen("Insert").empty());
    EXPECT_TRUE(seen("Replace").empty());
}

TEST_F(HdaNatives, DestroyEndsEveryHandleAndBalancesTheRegister)
{
    const std::vector<jlong> handles = create_two();
    ASSERT_EQ(handles.size(), 2u);
    const jlong h = home();
    // Copied, and the member zeroed, so TearDown does not destroy the session a second time.
    const jlong session = session_;
    session_ = 0;
    Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, session);
    ASSERT_EQ(jvm::take_exception(env_), "");
    const ObjectRegister::Counters after = TheObjectRegister().counters();
    // Records and bytes return to their values from before the box was registered: both the box
    // and its home were created and both released.
    EXPECT_EQ(after.records, before_.records);
    EXPECT_EQ(after.activeBytes, before_.activeBytes);
    EXPECT_EQ(after.objectsCreated, before_.objectsCreated + 2);  // the box and its home
    EXPECT_EQ(after.objectsReleased, before_.objectsReleased + 2);

    // The session natives name the SessionSP kind and the home natives ValueIO::Home, so destroy
    // leaves the home handle invalid as well.
    const std::string session_gone = "Invalid handle: SessionSP";
    const std::string home_gone = "Invalid handle: ValueIO::Home";
    jobject setUps = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
    jobject updates = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
    jobject refs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
    struct Row {
        const char* name;
        std::function<void()> call;
        // A reference is enough because session_gone and home_gone outlive rows.
        const std::string& text;
    };
    const Row rows[] = {
        {"Java_com_norvex_DAIS_HDA_Session__1item_1value_1home",
         [&] { Java_com_norvex_DAIS_HDA_Session__1item_1value_1home(env_, nullptr, session); }, session_gone},
        {"Java_com_norvex_DAIS_HDA_Session__1create",
         [&] { Java_com_norvex_DAIS_HDA_Session__1create(env_, nullptr, session, setUps, errors()); }, session_gone},
        {"Java_com_norvex_DAIS_HDA_Session__1remove",
         [&] { Java_com_norvex_DAIS_HDA_Session__1remove(env_, nullptr, session, longs(handles), errors()); },
         session_gone},
        {"Java_com_norvex_DAIS_HDA_Session__1destroy",
         [&] { Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, session); }, session_gone},
        {RAW,
         [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, h, hour(), 0, JNI_FALSE,
                                                                     longs(handles), errors());
         },
         home_gone},
        {"Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed",
         [&] {
             Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(env_, nullptr, h, hour(), 60, refs,
                                                                           errors());
         },
         home_gone},
        {"Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert",
         [&] { Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(env_, nullptr, h, updates); }, home_gone},
        {"Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace",
         [&] { Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert_1replace(env_, nullptr, h, updates); }, home_gone},
    };
    for (const Row& row : rows) {
        // Each refused call must leave exactly the general ladder's message: runtime_error, then
        // the native's name, then the invalid-handle text.
        row.call();
        EXPECT_EQ(jvm::take_exception(env_),
                  std::string("java.lang.Exception: runtime_error: ") + row.name + ": " + row.text)
            << row.name;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.name;
    }
    // Refused calls register nothing, so the record count still matches before_.
    EXPECT_EQ(TheObjectRegister().counters().records, before_.records);
}

}  // namespace
}  // namespace hda_natives_test
