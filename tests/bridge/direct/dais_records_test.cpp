// Data-access converters with the JVM's real JNIEnv: dates, the number rules
// both ways, handles with the top bit set, the collections (empty, appended,
// copied), the flow lines of item errors and item states, the one exception a
// failure leaves, and sequences of 10,000 elements without a local-reference
// warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bridge/DAISJNIUtil.h"
#include "bridge/JNILog.h"
#include "bridge/JNIUtil.h"
#include "bridge/JavaException.h"
#include "bridge_capture.h"
#include "converter_fixture.h"
#include "java_objects.h"

namespace dais_records_test {
namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;
using DAIS::ItemError;
using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::GroupEntry::Result;
using DAIS::DataAccess::IO::ItemState;
using DAIS::DataAccess::IO::ItemUpdate;

// JNI signature of a method that takes one SimpleValue and returns nothing; update() uses it for
// setValue, so the value's Java class must match it exactly or the method lookup fails.
const char* const SIG_VALUE_SETTER = "(Lcom/norvex/DAFDescriptions/SimpleValue;)V";
// A text with a character outside the basic plane and a NUL.
const std::string WIDE_TEXT = std::string("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 a\0b", 15);
using holtar_test::JniMaskScope;
using holtar_test::java::TOP_BIT;

// Fills the four identifier words with n to n + 3, so Id(20) holds container {20, 21} and fragment
// {22, 23}. identification() uses Id(n) and Id(n + 10), which keeps property and resource apart as
// long as no other Id in the same test lands within ten of them.
ResourceID Id(uint32_t n)
{
    ResourceID r;
    r.container = {n, n + 1};
    r.fragment = {n + 2, n + 3};
    return r;
}

// An SV_INT SimpleValue, the payload used for round trips that are checked with SimpleValueEquals.
SimpleValue IntValue(int32_t n)
{
    SimpleValue v;
    v.type = SV_INT;
    v.v.int_value = n;
    return v;
}

// Builds Java records through their public setters, the same way Java callers would, and reads
// them back through their getters. Every local reference these helpers create belongs to the frame
// that ConverterTest pushes in SetUp.
class DaisRecords : public holtar_test::ConverterTest {
protected:
    // Going through std::string_view passes the full length, so the NUL inside WIDE_TEXT reaches
    // Java instead of ending the text.
    jstring str(const std::string& text) { return NewJavaString(env_, std::string_view(text)); }
    // A string member's text as standard UTF-8 ("<null>" for null).
    std::string text(jobject obj, const char* getter)
    {
        auto s = static_cast<jstring>(java::object(env_, obj, getter, "()Ljava/lang/String;"));
        std::string out = "<null>";
        // A failed read is recorded as a non-fatal expectation, so the test keeps running and goes
        // on to compare whatever text came back.
        if (s != nullptr) {
            EXPECT_TRUE(ReadJavaString(env_, s, out));
        }
        return out;
    }
    jlong millis(jobject obj, const char* getter)
    {
        jobject date = java::object(env_, obj, getter, "()Ljava/util/Date;");
        // -999 stands for a null Date. It can't be mistaken for any time these tests expect, such
        // as -500.
        return date == nullptr ? -999 : java::long_of(env_, date, "getTime");
    }
    // A Java item identification: type, item (property n, resource n + 10), path.
    jobject identification(jint type, uint32_t n, jstring path)
    {
        // Property and resource come from different Ids: n = 20 gives property Id(20) and resource
        // Id(30), which NumbersFromJava checks for.
        jobject item = java::item_id(env_, getResourceId(env_, Id(n)), getResourceId(env_, Id(n + 10)));
        return java::identification(env_, type, item, path);
    }
    jobject description(jobject id, jstring accessPath, jlong client, jint type, bool active)
    {
        jobject d = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Description");
        java::call(env_, d, "setServer_item_id", "(Lcom/norvex/DAIS/ServerItemIdentification;)V", {java::L(id)});
        java::call(env_, d, "setAccess_path", "(Ljava/lang/String;)V", {java::L(accessPath)});
        java::call(env_, d, "setClient_handle", "(J)V", {java::J(client)});
        java::call(env_, d, "setRequested_data_type", "(I)V", {java::I(type)});
        // java::call takes jvalue arguments, so the bool has to be put in the z member as JNI_TRUE
        // or JNI_FALSE.
        jvalue z;
        z.z = active ? JNI_TRUE : JNI_FALSE;
        java::call(env_, d, "setActive", "(Z)V", {z});
        return d;
    }
    jobject update(jlong server, jobject value)
    {
        jobject u = java::make(env_, "com/norvex/DAIS/DataAccess/IO/ItemUpdate");
        java::call(env_, u, "setServer_handle", "(J)V", {java::J(server)});
        java::call(env_, u, "setValue", SIG_VALUE_SETTER, {java::L(value)});
        return u;
    }
    jobject group_state(jstring name, jlong rate, jlong bias, jlong locale)
    {
        // Only name, rate, bias and locale vary between calls. Active is always true and the
        // deadband is always 12.5, which NumbersFromJava expects back unchanged.
        jobject s = java::make(env_, "com/norvex/DAIS/DataAccess/Group/State");
        java::call(env_, s, "setName", "(Ljava/lang/String;)V", {java::L(name)});
        java::call(env_, s, "setUpdate_rate", "(J)V", {java::J(rate)});
        jvalue z;
        z.z = JNI_TRUE;
        java::call(env_, s, "setActive", "(Z)V", {z});
        java::call(env_, s, "setTime_bias", "(J)V", {java::J(bias)});
        jvalue d;
        d.d = 12.5;
        java::call(env_, s, "setPercent_deadband", "(D)V", {d});
        java::call(env_, s, "setLocale_id", "(J)V", {java::J(locale)});
        return s;
    }
    jlongArray longs(const std::vector<jlong>& values) { return java::longs(env_, values); }
};

// The Java time is seconds times 1000 plus microseconds divided by 1000, truncated toward zero.
// For example {1, 999999} is 1000 + 999 = 1999, and {-1, 500000} is -1000 + 500 = -500.
TEST_F(DaisRecords, DateIsMillisecondsTruncatedTowardZero)
{
    struct Row {
        int64_t seconds;
        int32_t micros;
        jlong want;
    };
    // Sums past the range of a Java long are clamped: the largest seconds value gives
    // Long.MAX_VALUE and the smallest gives Long.MIN_VALUE, instead of wrapping around.
    const Row rows[] = {
        {1, 999999, 1999}, {1, 999, 1000}, {-1, 500000, -500}, {0, 0, 0}, {1300000000, 250000, 1300000000250LL},
        // Past what a Java long holds in milliseconds: the nearest end.
        {std::numeric_limits<int64_t>::max(), 999999, std::numeric_limits<jlong>::max()},
        {std::numeric_limits<int64_t>::min(), -999999, std::numeric_limits<jlong>::min()},
    };
    for (const Row& row : rows) {
        DateTime t;
        t.time = row.seconds;
        t.microseconds = row.micros;
        jobject date = getDate(env_, t);
        ASSERT_NE(date, nullptr) << row.seconds;
        EXPECT_EQ(java::long_of(env_, date, "getTime"), row.want) << row.seconds << " s " << row.micros << " us";
        // Releasing each Date keeps the loop's references from piling up in the fixture's frame.
        env_->DeleteLocalRef(date);
    }
}

// Unsigned 32-bit words become Java longs with their value kept, so 0x80000000 becomes 2147483648.
// Fields that are Java ints keep the bit pattern instead, so 0x80000003 and 0xFFFFFFFF come out
// negative.
TEST_F(DaisRecords, NumbersToJava)
{
    jobject q = getQuality(env_, DAIS::Quality{0x80000000u, 0xFFFFFFFFu});
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(java::long_of(env_, q, "getOpc_quality"), 2147483648LL);
    EXPECT_EQ(java::long_of(env_, q, "getUser_quality"), 4294967295LL);

    // The Result fields are, in order, server handle, client handle, access rights and canonical
    // data type, as the getters below show.
    jobject r = getDataAccess_GroupEntry_Result(env_, Result{static_cast<uint64_t>(TOP_BIT), 7, 0x80000003u, -1});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(java::long_of(env_, r, "getServer_handle"), TOP_BIT);
    EXPECT_EQ(java::long_of(env_, r, "getClient_handle"), 7);
    EXPECT_EQ(java::int_of(env_, r, "getAccess_rights"), static_cast<jint>(0x80000003u));
    EXPECT_EQ(java::int_of(env_, r, "getCanonical_data_type"), -1);

    ItemError e;
    // An error code with all sixteen bits set must read in Java as 65535, not -1.
    e.err = static_cast<int16_t>(0xFFFF);
    // Sixty-four-bit handles keep their bits, so all ones reads as -1 and TOP_BIT as
    // Long.MIN_VALUE.
    e.client_handle = ~uint64_t{0};
    e.server_handle = static_cast<uint64_t>(TOP_BIT);
    e.pathname = WIDE_TEXT;
    // 0xFF can never appear in UTF-8, so this byte must come out as the replacement character
    // while the rest of the text is kept.
    e.reason = "bad \xFF byte";
    jobject je = getItemError(env_, e);
    ASSERT_NE(je, nullptr);
    EXPECT_EQ(java::int_of(env_, je, "getErr"), 65535);
    EXPECT_EQ(java::long_of(env_, je, "getClient_handle"), -1);
    EXPECT_EQ(java::long_of(env_, je, "getServer_handle"), TOP_BIT);
    EXPECT_EQ(text(je, "getPathname"), WIDE_TEXT);
    EXPECT_EQ(text(je, "getReason"), "bad \xEF\xBF\xBD byte");  // U+FFFD

    DAIS::ServerStatus st;
    st.start_time.time = 1;
    st.start_time.microseconds = 999999;
    st.current_time.time = -1;
    st.current_time.microseconds = 500000;
    st.server_state = 0xFFFFFFFFu;
    st.session_count = 0xFFFFFFFFu;
    st.major_version = 0x80000000u;
    st.minor_version = 2;
    st.build_number = 3;
    st.vendor_info = WIDE_TEXT;
    jobject js = getServerStatus(env_, st);
    ASSERT_NE(js, nullptr);
    // Both times follow the same truncation as the Date rows above.
    EXPECT_EQ(millis(js, "getStart_time"), 1999);
    EXPECT_EQ(millis(js, "getCurrent_time"), -500);
    EXPECT_EQ(java::int_of(env_, js, "getServer_state"), -1);
    EXPECT_EQ(java::long_of(env_, js, "getSession_count"), 4294967295LL);
    EXPECT_EQ(java::long_of(env_, js, "getMajor_version"), 2147483648LL);
    EXPECT_EQ(java::long_of(env_, js, "getMinor_version"), 2);
    EXPECT_EQ(java::long_of(env_, js, "getBuild_number"), 3);
    EXPECT_EQ(text(js, "getVendor_info"), WIDE_TEXT);

    ItemState state;
    state.value = IntValue(-42);
    state.time_stamp.time = 1;
    state.time_stamp.microseconds = 999;
    // The first word is the OPC quality and the second the user quality. 0x80000000 in the user
    // word must come back as a positive long.
    state.dais_quality = {0xC0, 0x80000000u};
    state.client_handle = static_cast<uint64_t>(TOP_BIT);
    jobject jst = getItemState(env_, state);
    ASSERT_NE(jst, nullptr);
    EXPECT_EQ(java::long_of(env_, jst, "getClient_handle"), TOP_BIT);
    EXPECT_EQ(millis(jst, "getTime_stamp"), 1000);
    jobject jq = java::object(env_, jst, "getDais_quality", "()Lcom/norvex/DAIS/Quality;");
    EXPECT_EQ(java::long_of(env_, jq, "getOpc_quality"), 0xC0);
    EXPECT_EQ(java::long_of(env_, jq, "getUser_quality"), 2147483648LL);
    // The value is read back through the Java-to-native converter, so the two directions are
    // checked against each other.
    SimpleValue back;
    ASSERT_TRUE(setSimpleValue(env_, java::object(env_, jst, "getValue", "()Lcom/norvex/DAFDescriptions/SimpleValue;"),
                               back));
    EXPECT_TRUE(SimpleValueEquals(back, state.value));
}

TEST_F(DaisRecords, NumbersFromJava)
{
    // big is 2^32 + 5 = 4294967301. Each 32-bit native field keeps only the low 32 bits, which is
    // 5.
    const jlong big = (jlong{1} << 32) + 5;
    DAIS::DataAccess::Group::State gs;
    ASSERT_TRUE(setDataAccess_Group_State(env_, group_state(str(WIDE_TEXT), big, big, big), gs));
    EXPECT_EQ(gs.name, WIDE_TEXT);
    EXPECT_EQ(gs.update_rate, 5u);
    EXPECT_TRUE(gs.active);
    EXPECT_EQ(gs.time_bias, 5);
    EXPECT_EQ(gs.percent_deadband, 12.5);
    EXPECT_EQ(gs.locale_id, 5u);
    // -1 and 0xFFFFFFFF both become 0xFFFFFFFF in the unsigned fields, while the signed time bias
    // keeps -60.
    ASSERT_TRUE(setDataAccess_Group_State(env_, group_state(str("g"), -1, -60, 0xFFFFFFFFLL), gs));
    EXPECT_EQ(gs.update_rate, 0xFFFFFFFFu);
    EXPECT_EQ(gs.time_bias, -60);
    EXPECT_EQ(gs.locale_id, 0xFFFFFFFFu);

    Description d;
    // 65543 is 0x10007. Both type fields keep only the low bits and read 7.
    ASSERT_TRUE(setDataAccess_GroupEntry_Description(
        env_, description(identification(65543, 20, str("a/b")), str(WIDE_TEXT), TOP_BIT, 65543, true), d));
    EXPECT_EQ(d.server_item_id.type, 7);
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(d.server_item_id.item.property, Id(20)));
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(d.server_item_id.item.resource, Id(30)));
    EXPECT_EQ(d.server_item_id.pathName, "a/b");
    EXPECT_EQ(d.access_path, WIDE_TEXT);
    EXPECT_EQ(d.client_handle, static_cast<uint64_t>(TOP_BIT));
    EXPECT_EQ(d.requested_data_type, 7);
    EXPECT_TRUE(d.active);

    ItemUpdate u;
    ASSERT_TRUE(setItemUpdate(env_, update(TOP_BIT, getSimpleValue(env_, IntValue(-3))), u));
    EXPECT_EQ(u.server_handle, static_cast<uint64_t>(TOP_BIT));
    EXPECT_TRUE(SimpleValueEquals(u.value, IntValue(-3)));

    // Handles are appended, the top bit kept.
    std::vector<uint64_t> handles{42};
    // The handles are appended after the 42 already there. -1 becomes all ones, and an empty array
    // adds nothing.
    ASSERT_TRUE(setServerItemHandles(env_, longs({TOP_BIT, 1, -1}), handles));
    EXPECT_EQ(handles, (std::vector<uint64_t>{42, static_cast<uint64_t>(TOP_BIT), 1, ~uint64_t{0}}));
    ASSERT_TRUE(setServerItemHandles(env_, longs({}), handles));
    EXPECT_EQ(handles.size(), 4u);
}

TEST_F(DaisRecords, CollectionsEmptyAppendedAndCopied)
{
    // Empty vectors: new, empty collections of the right classes.
    java::expect_empty_collection(env_, getDataAccess_GroupEntry_Results(env_, {}),
                                  "com/norvex/DAIS/DataAccess/GroupEntry/Results");
    // Even an empty input must produce a non-null collection of the named class, not null.
    java::expect_empty_collection(env_, getItemErrors(env_, {}), "com/norvex/DAIS/ItemErrors");
    java::expect_empty_collection(env_, getItemStates(env_, {}), "com/norvex/DAIS/DataAccess/IO/ItemStates");

    // Empty Java collections leave the output as it was; others append.
    std::vector<Description> descriptions(1);
    // This marker shows whether the converter cleared the output before appending to it.
    descriptions[0].access_path = "kept";
    jobject jd = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
    // An empty Java collection must leave the vector untouched, so its size stays 1.
    ASSERT_TRUE(setDataAccess_GroupEntry_Descriptions(env_, jd, descriptions));
    ASSERT_EQ(descriptions.size(), 1u);
    java::add(env_, jd, description(identification(0, 1, str("")), str("p1"), 11, 5, false));
    java::add(env_, jd, description(identification(1, 2, str("x.y")), str("p2"), 12, 0, true));
    // The second conversion appends both Java elements after "kept", giving three elements in Java
    // order.
    ASSERT_TRUE(setDataAccess_GroupEntry_Descriptions(env_, jd, descriptions));
    ASSERT_EQ(descriptions.size(), 3u);
    EXPECT_EQ(descriptions[0].access_path, "kept");
    EXPECT_EQ(descriptions[1].access_path, "p1");
    EXPECT_EQ(descriptions[2].server_item_id.pathName, "x.y");
    EXPECT_EQ(descriptions[2].client_handle, 12u);

    std::vector<ItemUpdate> updates(1);
    updates[0].server_handle = 99;
    jobject ju = java::make(env_, "com/norvex/DAIS/DataAccess/IO/ItemUpdates");
    // Item updates follow the same rule: the existing element with handle 99 stays, and the Java
    // element comes after it.
    ASSERT_TRUE(setItemUpdates(env_, ju, updates));
    ASSERT_EQ(updates.size(), 1u);
    java::add(env_, ju, update(5, getSimpleValue(env_, IntValue(8))));
    ASSERT_TRUE(setItemUpdates(env_, ju, updates));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].server_handle, 99u);
    EXPECT_EQ(updates[1].server_handle, 5u);
    EXPECT_TRUE(SimpleValueEquals(updates[1].value, IntValue(8)));

    // The copy replaces the caller's content; with nothing it empties it.
    std::vector<ItemError> errors(2);
    // errors is used twice: first to fill the target collection, then one of its elements to
    // replace that content.
    errors[0].err = 9;
    errors[0].reason = "first";
    errors[1].err = 8;
    errors[1].reason = "second";
    jobject target = getItemErrors(env_, errors);
    ASSERT_NE(target, nullptr);
    // The copy must replace the target's content, not append to it: its two elements become the
    // single "second".
    ASSERT_TRUE(copyItemErrors(env_, target, {errors[1]}));
    ASSERT_EQ(java::size_of(env_, target), 1);
    EXPECT_EQ(text(java::element(env_, target, 0), "getReason"), "second");
    // Copying an empty vector must leave the target empty.
    ASSERT_TRUE(copyItemErrors(env_, target, {}));
    EXPECT_EQ(java::size_of(env_, target), 0);

    // Elements must keep their order: element 1 is the second Result, with server handle 5.
    jobject results = getDataAccess_GroupEntry_Results(env_, {Result{1, 2, 3, 4}, Result{5, 6, 7, 8}});
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(java::size_of(env_, results), 2);
    EXPECT_EQ(java::long_of(env_, java::element(env_, results, 1), "getServer_handle"), 5);
}

// Each error line shows the code in hexadecimal and in decimal, then the reason. The expected
// lines show a zero code without the 0X prefix, and an empty reason leaves nothing after the
// comma.
TEST_F(DaisRecords, ItemErrorsWriteOneFlowLineEach)
{
    std::vector<ItemError> errors(3);
    errors[0].err = 9;
    errors[0].reason = "Invalid handle";
    errors[1].err = static_cast<int16_t>(0xFFFF);
    errors[1].reason = "all bits";
    errors[2].err = 0;
    {
        // The lines are written only while the flow bit is in the mask. The second conversion
        // below, with only the error bit set, must write none.
        JniMaskScope flow(JNI_LOG_ERR_MASK | JNI_LOG_FLOW_MASK);
        ASSERT_NE(getItemErrors(env_, errors), nullptr);
        EXPECT_EQ(log_.bridge(true), (std::vector<std::string>{"HOLTAR FLOW|ItemError[0]=0X09 (9), Invalid handle",
                                                               "HOLTAR FLOW|ItemError[1]=0XFFFF (65535), all bits",
                                                               "HOLTAR FLOW|ItemError[2]=0000 (0), "}));
    }
    // Clearing the log first means the check at the end sees only the quiet call.
    log_.clear();
    JniMaskScope quiet(JNI_LOG_ERR_MASK);
    ASSERT_NE(getItemErrors(env_, errors), nullptr);
    EXPECT_TRUE(log_.bridge().empty());
}

TEST_F(DaisRecords, ItemStatesAreDumpedToTheFlowLog)
{
    // Two states, the four quality classes among their two words each.
    std::vector<ItemState> states(2);
    // The four quality classes in the expected lines are 0xC0 GOOD, 0x40 UNCERTAIN, 0x80 N/A!! and
    // 0x00 BAD.
    states[0].value.type = SV_STRING;
    states[0].value.v.string_value = "abc";
    states[0].time_stamp.time = 1300000000;
    states[0].time_stamp.microseconds = 250000;
    states[0].dais_quality = {0xC0, 0x40};
    states[0].client_handle = 0x1234ABCD5678EF00ull;
    states[1].value = IntValue(-7);
    // A timestamp too large to format must give "-unknown timestamp-" instead of failing, while
    // the raw seconds and microseconds are still printed.
    states[1].time_stamp.time = std::numeric_limits<int64_t>::max();
    states[1].time_stamp.microseconds = 1;
    states[1].dais_quality = {0x80, 0x00};
    // Handles are printed as 64-bit lowercase hexadecimal, so all ones gives sixteen f's.
    states[1].client_handle = ~uint64_t{0};
    {
        JniMaskScope flow(JNI_LOG_ERR_MASK | JNI_LOG_FLOW_MASK);
        jobject j = getItemStates(env_, states);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(java::size_of(env_, j), 2);
        EXPECT_EQ(log_.bridge(true),
                  (std::vector<std::string>{
                      "HOLTAR FLOW|[1/2] Client handle: 0x1234abcd5678ef00; Value: 'abc'; Quality: OPC = "
                      "0xc0(192) = GOOD, User = 0x40(64) = UNCERTAIN; Timestamp: 1300000000:250000 = 03/13/11 "
                      "07:06:40 UTC",
                      "HOLTAR FLOW|[2/2] Client handle: 0xffffffffffffffff; Value: '-7'; Quality: OPC = 0x80(128) = "
                      "N/A!!, User = 0x0(0) = BAD; Timestamp: 9223372036854775807:1 = -unknown timestamp-"}));
    }
    // A long value text is cut.
    ItemState longValue;
    longValue.value.type = SV_STRING;
    longValue.value.v.string_value = std::string(5000, 'x');
    // A 5000-character value must be cut to exactly 1000 characters between the quotes. The search
    // fails if one more or one fewer character is left.
    const std::string line = ItemStateLine(1, 1, longValue);
    EXPECT_NE(line.find("Value: '" + std::string(1000, 'x') + "'"), std::string::npos) << line.size();

    log_.clear();
    JniMaskScope quiet(JNI_LOG_ERR_MASK);
    ASSERT_NE(getItemStates(env_, states), nullptr);
    EXPECT_TRUE(log_.bridge().empty());
}

// Each row must return false and leave exactly one pending java.lang.Exception, whose message is
// the outermost converter's text. Texts from inner failures may be logged, but only before that
// last line.
TEST_F(DaisRecords, FailuresLeaveOneExceptionWithTheOuterText)
{
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::string thrown;
    };
    auto item_id = [&](jobject property, jobject resource) { return java::item_id(env_, property, resource); };
    auto goodId = [&] { return getResourceId(env_, Id(1)); };
    // With only errors in the mask, no flow line can appear after the outer error line that the
    // loop compares against.
    JniMaskScope errorsOnly(JNI_LOG_ERR_MASK);
    const Row rows[] = {
        {"null property", [&] {
             DAIS::ItemID out;
             return setItemId(env_, item_id(nullptr, goodId()), out);
         }, "Can't set property ResourceID"},
        {"null resource", [&] {
             DAIS::ItemID out;
             // The property is converted before the resource, so a null resource still leaves the
             // property in the output.
             const bool ok = setItemId(env_, item_id(goodId(), nullptr), out);
             EXPECT_TRUE(GDA::DAFIdentifiers::Equals(out.property, Id(1)));  // filled before the failure
             return ok;
         }, "Can't set resource ResourceID"},
        {"null item id", [&] {
             DAIS::ItemID out;
             return setItemId(env_, nullptr, out);
         }, "Failure calling ItemID.getProperty"},
        {"null tag item's item", [&] {
             DAIS::ServerItemIdentification out;
             return setServerItemIdentification_tagItem(
                 env_, java::make(env_, "com/norvex/DAIS/ServerItemIdentification_tagItem"), out);
         }, "Can't set ItemId"},
        {"null path name", [&] {
             DAIS::ServerItemIdentification out;
             return setServerItemIdentification(env_, identification(0, 1, nullptr), out);
         }, "failed to set ServerItemIdentification_tagItem"},
        {"null identification", [&] {
             DAIS::ServerItemIdentification out;
             return setServerItemIdentification(env_, nullptr, out);
         }, "Failure calling method ServerItemIdentification.getType"},
        {"null server item id", [&] {
             Description out;
             return setDataAccess_GroupEntry_Description(env_, description(nullptr, str("p"), 1, 0, true), out);
         }, "failed to set ServerItemIdentification"},
        {"null access path", [&] {
             // The identification is filled before the access path is read, so its path name
             // survives the failure.
             Description out;
             const bool ok = setDataAccess_GroupEntry_Description(
                 env_, description(identification(3, 1, str("kept")), nullptr, 1, 0, true), out);
             EXPECT_EQ(out.server_item_id.pathName, "kept");
             return ok;
         }, "Failure calling Description.getAccess_path"},
        {"bad description element", [&] {
             jobject seq = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
             java::add(env_, seq, description(identification(0, 1, str("")), str(""), 1, 0, true));
             // A null second element fails the conversion, but the first element has already been
             // appended and stays in the output.
             java::add(env_, seq, nullptr);
             std::vector<Description> out;
             const bool ok = setDataAccess_GroupEntry_Descriptions(env_, seq, out);
             EXPECT_EQ(out.size(), 1u);  // the element before the failure stays
             return ok;
         }, "Can't setResource DataAccess_GroupEntry_Description"},
        {"null descriptions", [&] {
             std::vector<Description> out;
             return setDataAccess_GroupEntry_Descriptions(env_, nullptr, out);
         }, "Failure calling Descriptions.size()"},
        {"null group name", [&] {
             DAIS::DataAccess::Group::State out;
             return setDataAccess_Group_State(env_, group_state(nullptr, 1, 2, 3), out);
         }, "Failure calling State.getName"},
        {"null update value", [&] {
             ItemUpdate out;
             // The server handle is set before the value is converted, so it stays in the output
             // when the value is null.
             const bool ok = setItemUpdate(env_, update(TOP_BIT, nullptr), out);
             EXPECT_EQ(out.server_handle, static_cast<uint64_t>(TOP_BIT));
             return ok;
         }, "failed to set setSimpleValue"},
        {"null update", [&] {
             ItemUpdate out;
             return setItemUpdate(env_, nullptr, out);
         }, "Failure calling method ItemUpdate.getServer_handle"},
        {"bad update element", [&] {
             jobject seq = java::make(env_, "com/norvex/DAIS/DataAccess/IO/ItemUpdates");
             java::add(env_, seq, update(1, nullptr));
             std::vector<ItemUpdate> out;
             return setItemUpdates(env_, seq, out);
         }, "Can't setItemUpdate"},
        {"null updates", [&] {
             std::vector<ItemUpdate> out;
             return setItemUpdates(env_, nullptr, out);
         }, "Failure calling ItemUpdates.size()"},
        {"null handle array", [&] {
             std::vector<uint64_t> out;
             return setServerItemHandles(env_, nullptr, out);
         }, "Failure getting server_handle elements"},
        {"null copy target", [&] { return copyItemErrors(env_, nullptr, {ItemError{}}); },
         "Failure calling ItemErrors.clear()"},
    };
    for (const Row& row : rows) {
        // Clearing the log per row means every line read below belongs to this row's conversion.
        log_.clear();
        EXPECT_FALSE(row.convert()) << row.what;
        // thrown() clears the exception. Without that, the next row's JNI calls would run with an
        // exception pending.
        EXPECT_EQ(thrown(), "java.lang.Exception: " + row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        // Logged under the error type, the outer text last.
        const auto lines = log_.bridge(true);
        ASSERT_FALSE(lines.empty()) << row.what;
        // The outer text must also be the last error line in the log, matching the exception's
        // message.
        EXPECT_EQ(lines.back(), "HOLTAR ERROR|" + row.thrown) << row.what;
    }
}

// Each direction handles far more elements than the 512 local references the fixture's frame
// reserves. The converters must therefore release each element's references as they go.
TEST_F(DaisRecords, TenThousandElementsBothWays)
{
    JniMaskScope quiet(JNI_LOG_ERR_MASK);  // no flow line per element
    constexpr size_t N = 10000;
    std::vector<ItemState> states(N);
    std::vector<ItemError> errors(N);
    std::vector<Result> results(N);
    for (size_t i = 0; i < N; ++i) {
        states[i].value = IntValue(static_cast<int32_t>(i));
        states[i].client_handle = i;
        errors[i].err = 9;
        errors[i].server_handle = i;
        results[i].server_handle = i;
    }
    jobject js = getItemStates(env_, states);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(java::size_of(env_, js), static_cast<jint>(N));
    // The last element's client handle shows that nothing was dropped or reordered along the way.
    EXPECT_EQ(java::long_of(env_, java::element(env_, js, N - 1), "getClient_handle"), static_cast<jlong>(N - 1));
    jobject je = getItemErrors(env_, errors);
    ASSERT_NE(je, nullptr);
    EXPECT_EQ(java::size_of(env_, je), static_cast<jint>(N));
    // Copying N errors onto a collection that already holds N must leave exactly N, because the
    // copy replaces instead of appending.
    ASSERT_TRUE(copyItemErrors(env_, je, errors));
    EXPECT_EQ(java::size_of(env_, je), static_cast<jint>(N));
    jobject jr = getDataAccess_GroupEntry_Results(env_, results);
    ASSERT_NE(jr, nullptr);
    EXPECT_EQ(java::size_of(env_, jr), static_cast<jint>(N));

    // From Java: each element built in a local frame of its own.
    jobject jd = java::make(env_, "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
    jobject ju = java::make(env_, "com/norvex/DAIS/DataAccess/IO/ItemUpdates");
    for (size_t i = 0; i < N; ++i) {
        // Each element's builders create many locals: resource ids, strings, the identification,
        // the description, the value and the update. Popping the frame frees them, while jd and ju
        // stay in the outer frame.
        ASSERT_EQ(env_->PushLocalFrame(32), 0);
        const auto n = static_cast<jlong>(i);
        java::add(env_, jd, description(identification(0, static_cast<uint32_t>(i), str("")), str("p"), n, 0, true));
        java::add(env_, ju, update(n, getSimpleValue(env_, IntValue(static_cast<int32_t>(i)))));
        env_->PopLocalFrame(nullptr);
    }
    std::vector<Description> descriptions;
    ASSERT_TRUE(setDataAccess_GroupEntry_Descriptions(env_, jd, descriptions));
    ASSERT_EQ(descriptions.size(), N);
    // client_handle was set to i for each element, so the last one must be N - 1.
    EXPECT_EQ(descriptions[N - 1].client_handle, N - 1);
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(descriptions[N - 1].server_item_id.item.property, Id(static_cast<uint32_t>(N - 1))));
    std::vector<ItemUpdate> updates;
    // The output starts empty, so after the call it must hold exactly the N elements from Java.
    ASSERT_TRUE(setItemUpdates(env_, ju, updates));
    ASSERT_EQ(updates.size(), N);
    EXPECT_TRUE(SimpleValueEquals(updates[N - 1].value, IntValue(static_cast<int32_t>(N - 1))));
}

}  // namespace
}  // namespace dais_records_test
