// Historical converters with the JVM's real JNIEnv: times (floor division of
// dates, truncation of calendars, a breakdown that fails), the number rules,
// handles unchanged both ways, empty and appended collections, and the one
// exception a failure leaves (Java objects whose getters throw among them).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/JNILog.h"
#include "bridge/TSDAJNIUtil.h"
#include "bridge_capture.h"
#include "converter_fixture.h"
#include "hda_objects.h"
#include "java_objects.h"

namespace hda_records_test {
namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;
namespace hda = holtar_test::hda;
using DAIS::HDA::Description;
using HdaSetUp = DAIS::HDA::SetUp;
using DAIS::HDA::Value;
using DAIS::HDA::ValueIO::ProcessedRef;
using DAIS::HDA::ValueIO::TimeSeriesItem;
using DAIS::HDA::ValueIO::Update;

using holtar_test::JniMaskScope;
using holtar_test::java::TOP_BIT;

// Swaps in a different breakdown function for the life of the scope and, in the destructor, puts
// back the one SetBreakDownSecondsForTest returned. Later tests therefore see the original even
// when an assertion leaves the test early. Copying is deleted so the restore runs exactly once.
class BreakDownScope {
public:
    explicit BreakDownScope(BreakDownSeconds b) : saved_(SetBreakDownSecondsForTest(b)) {}
    ~BreakDownScope() { SetBreakDownSecondsForTest(saved_); }
    BreakDownScope(const BreakDownScope&) = delete;
    BreakDownScope& operator=(const BreakDownScope&) = delete;

private:
    BreakDownSeconds saved_;
};

// Builds a native simple value tagged SV_DOUBLE. Only the double member of the union is written;
// the others stay default.
SimpleValue DoubleValue(double d)
{
    SimpleValue v;
    v.type = SV_DOUBLE;
    v.v.double_value = d;
    return v;
}

// Binds env_ from ConverterTest to the hda helpers so each test passes only the data. good_value
// gives opc quality 0xC0 and user quality 0, as hda::double_value does.
class HdaRecords : public holtar_test::ConverterTest {
protected:
    jobject date(jlong ms) { return hda::date(env_, ms); }
    jobject calendar(jlong ms) { return hda::calendar(env_, ms); }
    jobject quality(jlong opc, jlong user) { return hda::quality(env_, opc, user); }
    jobject interval(jobject start, jobject end) { return hda::interval(env_, start, end); }
    jobject processed_ref(jlong aggregate, jlong server) { return hda::processed_ref(env_, aggregate, server); }
    jobject value(jobject simple, jobject time, jobject q, const char* cls = "com/norvex/DAIS/HDA/Value")
    {
        return hda::value(env_, simple, time, q, cls);
    }
    jobject good_value(double d, jlong ms) { return hda::double_value(env_, d, ms); }
    jobject update(jlong server, jobject v) { return hda::update(env_, server, v); }
    jobject set_up(jobject id, jlong client) { return hda::set_up(env_, id, client); }
    jobject path_id(const char* path) { return hda::path_id(env_, path); }
};

TEST_F(HdaRecords, TimesFromJava)
{
    struct Row {
        jlong ms;
        int64_t seconds;
        int32_t micros;
    };
    // Floor division: a time before 1970 keeps its microseconds positive.
    const Row rows[] = {{1500, 1, 500000}, {999, 0, 999000}, {-1500, -2, 500000}, {-1, -1, 999000}, {0, 0, 0}};
    // Example for -1500 ms: floor(-1500 / 1000) is -2, and -1500 - (-2000) leaves 500 ms, which is
    // 500000 µs. For -1 ms the result is -1 s and 999000 µs.
    for (const Row& row : rows) {
        DateTime t;
        ASSERT_TRUE(setDateTime(env_, date(row.ms), t)) << row.ms;
        EXPECT_EQ(t.time, row.seconds) << row.ms;
        EXPECT_EQ(t.microseconds, row.micros) << row.ms;
    }
    // 1500 ms is one second after the epoch. tm_year counts from 1900, so it reads 70, and tm_mon
    // is zero-based, so January reads 0.
    DateTime t;
    ASSERT_TRUE(setDateTime(env_, date(1500), t));
    EXPECT_EQ(t.tm.tm_year, 70);
    EXPECT_EQ(t.tm.tm_mon, 0);
    EXPECT_EQ(t.tm.tm_mday, 1);
    EXPECT_EQ(t.tm.tm_hour, 0);
    EXPECT_EQ(t.tm.tm_min, 0);
    EXPECT_EQ(t.tm.tm_sec, 1);
    EXPECT_EQ(t.tm.tm_wday, 4);  // a Thursday

    // Calendars truncate toward zero.
    int64_t seconds = 99;
    // seconds starts at 99 so a call that wrote nothing would show. Unlike the Date rows, -1500 ms
    // gives -1 here, not -2, and 1999 ms gives 1.
    ASSERT_TRUE(settime_t(env_, calendar(-1500), seconds));
    EXPECT_EQ(seconds, -1);
    ASSERT_TRUE(settime_t(env_, calendar(1999), seconds));
    EXPECT_EQ(seconds, 1);

    // The microseconds start at 7 and 8 to prove setTimeInterval overwrites them. The 250 ms and
    // 999 ms parts of the two calendars are dropped, and only whole seconds remain.
    DAIS::HDA::TimeInterval i;
    i.start.microseconds = 7;
    i.end.microseconds = 8;
    ASSERT_TRUE(setTimeInterval(env_, interval(calendar(1765699200250LL), calendar(1765702800999LL)), i));
    EXPECT_EQ(i.start.time, 1765699200);
    EXPECT_EQ(i.end.time, 1765702800);
    EXPECT_EQ(i.start.microseconds, 0);
    EXPECT_EQ(i.end.microseconds, 0);
}

// Even when the calendar breakdown fails, setDateTime returns true. It still fills time and
// microseconds from 1500 ms, zeroes the tm fields (preset to 99 and 9 so the reset shows) and logs
// one FLOW line.
TEST_F(HdaRecords, ABreakdownThatFailsStillSucceeds)
{
    // The stub matches the BreakDownSeconds signature, a seconds count and a calendar to fill, and
    // reports failure on every call.
    BreakDownScope failing([](int64_t, DateTimeCalendar&) { return false; });
    // FLOW has to be in the mask, or the breakdown message would never reach log_.
    JniMaskScope flow(JNI_LOG_ERR_MASK | JNI_LOG_FLOW_MASK);
    DateTime t;
    t.tm.tm_year = 99;
    t.tm.tm_mday = 9;
    ASSERT_TRUE(setDateTime(env_, date(1500), t));
    EXPECT_EQ(t.time, 1);
    EXPECT_EQ(t.microseconds, 500000);
    EXPECT_EQ(t.tm.tm_year, 0);
    EXPECT_EQ(t.tm.tm_mday, 0);
    EXPECT_EQ(log_.bridge(true),
              (std::vector<std::string>{"HOLTAR FLOW|Unable to set date_time_tm field of DateTime struct..."}));
}

TEST_F(HdaRecords, NumbersBothWays)
{
    DAIS::Quality q;
    // Each quality word keeps only its low 32 bits. 0x1000000C0 loses bit 32 and becomes 0xC0, and
    // -1 becomes 0xFFFFFFFF.
    ASSERT_TRUE(setQuality(env_, quality(0x1000000C0LL, -1), q));
    EXPECT_EQ(q.opc_quality, 0xC0u);
    EXPECT_EQ(q.user_quality, 0xFFFFFFFFu);

    // Processed-reference handles cross with their 64 bits; the aggregate keeps its low half.
    struct Row {
        jlong aggregate;
        jlong server;
        uint32_t wantAggregate;
    };
    // The server handles 0x80001000, 0x100000010 and TOP_BIT come back whole, sign bit included.
    // The aggregate 0x100000003 keeps only its low half, 3.
    const Row rows[] = {{0x100000003LL, 0x80001000LL, 3}, {2, 0x100000010LL, 2}, {0xFFFFFFFFLL, TOP_BIT, 0xFFFFFFFFu}};
    for (const Row& row : rows) {
        ProcessedRef ref;
        ASSERT_TRUE(getProcessedRef(env_, processed_ref(row.aggregate, row.server), ref));
        EXPECT_EQ(ref.server_handle, row.server);
        EXPECT_EQ(ref.aggregate_id, row.wantAggregate);
    }

    HdaSetUp s;
    // The client handle TOP_BIT stays a negative 64-bit value. path_id supplies path "a/b" and
    // type 1.
    ASSERT_TRUE(set_DAIS_HDA_SetUp(env_, set_up(path_id("a/b"), TOP_BIT), s));
    EXPECT_EQ(s.client_handle, TOP_BIT);
    EXPECT_EQ(s.server_id.pathName, "a/b");
    EXPECT_EQ(s.server_id.type, 1);

    Update u;
    // The value's -1500 ms stamp takes the same floor division as a Date: -2 s and 500000 µs.
    ASSERT_TRUE(setUpdate(env_, update(TOP_BIT, good_value(2.5, -1500)), u));
    EXPECT_EQ(u.server_handle, TOP_BIT);
    EXPECT_EQ(u.item_value.simple_value.type, SV_DOUBLE);
    EXPECT_EQ(u.item_value.simple_value.v.double_value, 2.5);
    EXPECT_EQ(u.item_value.time_stamp.time, -2);
    EXPECT_EQ(u.item_value.time_stamp.microseconds, 500000);
    EXPECT_EQ(u.item_value.quality.opc_quality, 0xC0u);

    // To Java: handles unchanged, the aggregate id zero-extended.
    jobject d = get_DAIS_HDA_Description(env_, Description{TOP_BIT, -1});
    // The first member of Description reaches getServer_handle and the second reaches
    // getClient_handle, both unchanged.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(java::long_of(env_, d, "getServer_handle"), TOP_BIT);
    EXPECT_EQ(java::long_of(env_, d, "getClient_handle"), -1);

    TimeSeriesItem item;
    item.client_handle = TOP_BIT;
    // 0x80000001 has its 32-bit top bit set. In Java it is zero-extended to 2147483649, not read
    // as negative. The opc quality 0x80000000 likewise becomes 2147483648.
    item.aggregate_id = 0x80000001u;
    Value v;
    v.simple_value = DoubleValue(1.25);
    v.time_stamp.time = 1;
    // In Java, 1 s plus 999999 µs becomes 1999 ms because the microseconds are cut to
    // milliseconds. Reading it back gives 999000 µs, so the sub-millisecond part is lost on the
    // round trip.
    v.time_stamp.microseconds = 999999;
    v.quality = {0x80000000u, 7};
    item.item_values = {v};
    jobject ji = getTimeSeriesItem(env_, item);
    ASSERT_NE(ji, nullptr);
    EXPECT_EQ(java::long_of(env_, ji, "getClient_handle"), TOP_BIT);
    EXPECT_EQ(java::long_of(env_, ji, "getAggregate_id"), 2147483649LL);
    jobject values = hda::values_of(env_, ji);
    ASSERT_EQ(java::size_of(env_, values), 1);
    jobject jv = java::element(env_, values, 0);
    EXPECT_EQ(hda::stamp_of(env_, jv), 1999);
    jobject jq = java::object(env_, jv, "getQuality", "()Lcom/norvex/DAIS/Quality;");
    EXPECT_EQ(java::long_of(env_, jq, "getOpc_quality"), 2147483648LL);
    Value back;
    ASSERT_TRUE(setItem_value(env_, jv, back));
    EXPECT_EQ(back.simple_value.v.double_value, 1.25);
    EXPECT_EQ(back.time_stamp.time, 1);
    EXPECT_EQ(back.time_stamp.microseconds, 999000);
    EXPECT_EQ(back.quality.user_quality, 7u);
}

TEST_F(HdaRecords, CollectionsEmptyAndAppended)
{
    // Empty Java collections: success, the output as it was.
    DAIS::HDA::ValueIO::ProcessedRefs refs(1);
    // Each native vector starts with one marked element (77, 78, 79). An empty Java list leaves it
    // in place rather than clearing the vector.
    refs[0].server_handle = 77;
    jobject jrefs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
    ASSERT_TRUE(setProcessedRefs(env_, jrefs, refs));
    ASSERT_EQ(refs.size(), 1u);
    DAIS::HDA::SetUps setUps(1);
    setUps[0].client_handle = 78;
    jobject jsetUps = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
    ASSERT_TRUE(set_DAIS_HDA_SetUps(env_, jsetUps, setUps));
    ASSERT_EQ(setUps.size(), 1u);
    DAIS::HDA::ValueIO::Updates updates(1);
    updates[0].server_handle = 79;
    jobject jupdates = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
    ASSERT_TRUE(setUpdates(env_, jupdates, updates));
    ASSERT_EQ(updates.size(), 1u);

    // Others append in order.
    java::add(env_, jrefs, processed_ref(1, 10));
    java::add(env_, jrefs, processed_ref(2, 20));
    // The new elements are appended after the kept one: 77, then (1, 10), then (2, 20). Index 2
    // therefore holds server 20 and aggregate 2.
    ASSERT_TRUE(setProcessedRefs(env_, jrefs, refs));
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].server_handle, 77);
    EXPECT_EQ(refs[2].server_handle, 20);
    EXPECT_EQ(refs[2].aggregate_id, 2u);
    java::add(env_, jsetUps, set_up(path_id("x"), 5));
    ASSERT_TRUE(set_DAIS_HDA_SetUps(env_, jsetUps, setUps));
    ASSERT_EQ(setUps.size(), 2u);
    EXPECT_EQ(setUps[1].client_handle, 5);
    // The stamp of 60000 ms arrives as 60 whole seconds.
    java::add(env_, jupdates, update(6, good_value(1.0, 60000)));
    ASSERT_TRUE(setUpdates(env_, jupdates, updates));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].server_handle, 79);
    EXPECT_EQ(updates[1].server_handle, 6);
    EXPECT_EQ(updates[1].item_value.time_stamp.time, 60);

    // Empty library vectors: new, empty collections of the right classes.
    java::expect_empty_collection(env_, get_DAIS_HDA_Descriptions(env_, {}), "com/norvex/DAIS/HDA/Descriptions");
    java::expect_empty_collection(env_, getItem_values(env_, {}), "com/norvex/DAIS/HDA/Values");
    java::expect_empty_collection(env_, getTimeSeries(env_, {}), "com/norvex/DAIS/HDA/ValueIO/TimeSeries");
    // Element order is kept, so element 1 carries the second description's client handle, 4.
    jobject ds = get_DAIS_HDA_Descriptions(env_, {Description{1, 2}, Description{3, 4}});
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(java::size_of(env_, ds), 2);
    EXPECT_EQ(java::long_of(env_, java::element(env_, ds, 1), "getClient_handle"), 4);
    // b carries three default Values. Two items, with three values on the second, show that the
    // inner vectors are converted in full too.
    TimeSeriesItem a, b;
    a.client_handle = 1;
    b.client_handle = 2;
    b.item_values.resize(3);
    jobject series = getTimeSeries(env_, {a, b});
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(java::size_of(env_, series), 2);
    jobject second = java::element(env_, series, 1);
    EXPECT_EQ(java::long_of(env_, second, "getClient_handle"), 2);
    EXPECT_EQ(java::size_of(env_, hda::values_of(env_, second)), 3);
}

TEST_F(HdaRecords, FailuresLeaveOneExceptionWithTheOuterText)
{
    // what labels the row, convert runs one conversion and returns its result, and thrown is the
    // message the resulting exception must carry.
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::string thrown;
    };
    // Only error lines are logged, so the last logged line is the error that matches the
    // exception.
    JniMaskScope errorsOnly(JNI_LOG_ERR_MASK);
    const Row rows[] = {
        {"calendar whose time read throws", [&] {
             DAIS::HDA::TimeInterval out;
             // Only the end calendar is a ThrowingCalendar. The exception names the outer step
             // settime_t, whereas the same calendar converted alone reports "CallLongMethod
             // failed".
             return setTimeInterval(env_, interval(calendar(0), java::make(env_, "com/norvex/testing/ThrowingCalendar")),
                                    out);
         }, "failed to set settime_t "},
        {"null start", [&] {
             DAIS::HDA::TimeInterval out;
             return setTimeInterval(env_, interval(nullptr, calendar(0)), out);
         }, "failed to set settime_t "},
        {"null interval", [&] {
             DAIS::HDA::TimeInterval out;
             // A null interval fails at its first object read, before any calendar is touched.
             return setTimeInterval(env_, nullptr, out);
         }, "CallObjectMethod (sDate) failed"},
        {"calendar alone", [&] {
             int64_t out = 0;
             return settime_t(env_, java::make(env_, "com/norvex/testing/ThrowingCalendar"), out);
         }, "CallLongMethod failed"},
        {"value whose quality getter throws, in an update", [&] {
             Update out;
             // The server handle, 9, is written before the value fails, so the output is left
             // partly filled.
             const bool ok = setUpdate(
                 env_, update(9, value(nullptr, nullptr, nullptr, "com/norvex/testing/ThrowingQualityValue")), out);
             EXPECT_EQ(out.server_handle, 9);  // filled before the failure
             return ok;
         }, "failed to set setItem_Value"},
        {"value whose quality getter throws", [&] {
             Value out;
             return setItem_value(env_, value(nullptr, nullptr, nullptr, "com/norvex/testing/ThrowingQualityValue"),
                                  out);
         }, "Failure calling Value.getQuality"},
        {"null quality", [&] {
             Value out;
             // Simple value and quality are both null, yet the quality message is reported. The
             // quality is therefore read before the simple value.
             return setItem_value(env_, value(nullptr, date(0), nullptr), out);
         }, "Can't set Quality"},
        {"null simple value", [&] {
             Value out;
             return setItem_value(env_, value(nullptr, date(0), quality(0, 0)), out);
         }, "Can't set SimpleValue"},
        {"null time stamp", [&] {
             Value out;
             return setItem_value(env_, value(hda::double_simple(env_, 1), nullptr, quality(0, 0)), out);
         }, "Can't set Time_stamp"},
        {"null date", [&] {
             DateTime out;
             return setDateTime(env_, nullptr, out);
         }, "Failure calling Date.getTime"},
        {"null quality object", [&] {
             DAIS::Quality out;
             return setQuality(env_, nullptr, out);
         }, "Failure calling Quality.getOpc_quality"},
        {"null update value", [&] {
             Update out;
             return setUpdate(env_, update(1, nullptr), out);
         }, "failed to set setItem_Value"},
        {"bad update element", [&] {
             jobject seq = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates");
             // The second element is null. The first is converted and kept, so out ends with one
             // element.
             java::add(env_, seq, update(1, good_value(1, 0)));
             java::add(env_, seq, nullptr);
             DAIS::HDA::ValueIO::Updates out;
             const bool ok = setUpdates(env_, seq, out);
             EXPECT_EQ(out.size(), 1u);  // the element before the failure stays
             return ok;
         }, "Can't setUpdate"},
        {"null updates", [&] {
             DAIS::HDA::ValueIO::Updates out;
             return setUpdates(env_, nullptr, out);
         }, "Failure calling Updates.size()"},
        {"null processed reference", [&] {
             jobject seq = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
             java::add(env_, seq, nullptr);
             DAIS::HDA::ValueIO::ProcessedRefs out;
             return setProcessedRefs(env_, seq, out);
         }, "Can't setResource setProcessedRef"},
        {"lone null processed reference", [&] {
             ProcessedRef out;
             // With no processed reference at all, the first failing read is the aggregate id.
             return getProcessedRef(env_, nullptr, out);
         }, "CallLongMethod (aggregate id) failed"},
        {"null processed references", [&] {
             DAIS::HDA::ValueIO::ProcessedRefs out;
             return setProcessedRefs(env_, nullptr, out);
         }, "CallIntMethod failed"},
        {"set-up without identification", [&] {
             HdaSetUp out;
             // The set-up has no identification. Converting it alone reports the identification
             // step; inside a SetUps list the outer element text replaces this one.
             return set_DAIS_HDA_SetUp(env_, set_up(nullptr, 1), out);
         }, "failed to setServerItemIdentification"},
        {"bad set-up element", [&] {
             jobject seq = java::make(env_, "com/norvex/DAIS/HDA/SetUps");
             java::add(env_, seq, set_up(nullptr, 1));
             DAIS::HDA::SetUps out;
             return set_DAIS_HDA_SetUps(env_, seq, out);
         }, "Can't setResource set_DAIS_HDA_SetUp"},
        {"null set-ups", [&] {
             DAIS::HDA::SetUps out;
             return set_DAIS_HDA_SetUps(env_, nullptr, out);
         }, "CallIntMethod failed"},
    };
    // For each row the log is cleared, the conversion must fail, and the pending exception must
    // carry the outer text. The ExceptionCheck after thrown() expects nothing still pending.
    for (const Row& row : rows) {
        log_.clear();
        EXPECT_FALSE(row.convert()) << row.what;
        EXPECT_EQ(thrown(), "java.lang.Exception: " + row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        const auto lines = log_.bridge(true);
        ASSERT_FALSE(lines.empty()) << row.what;
        // The last error line is the thrown text with the "HOLTAR ERROR|" prefix, so the log and
        // the exception agree.
        EXPECT_EQ(lines.back(), "HOLTAR ERROR|" + row.thrown) << row.what;
    }
}

}  // namespace
}  // namespace hda_records_test
