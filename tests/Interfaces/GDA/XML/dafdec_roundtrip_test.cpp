// A second check of the request readers: a record of every request class,
// written by our writer and read back, equals the record it was written from,
// as far as the message format carries it: a singular value counts 1 when
// built and 0 when decoded, the derived calendar fields (weekday, day of year,
// daylight flag) of a time are the reader's own, and a filter carries only
// the value types the filter reader knows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/GDA/XML/dafenc.h"
#include "dafdec_test_util.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_enc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_roundtrip_test {

namespace {

using namespace dafdec_test;

// ---- equality as the format allows

void expectSame(const DAF_RES_ID& a, const DAF_RES_ID& b)
{
    EXPECT_EQ(a.cntrLo, b.cntrLo);
    EXPECT_EQ(a.cntrHi, b.cntrHi);
    EXPECT_EQ(a.fragLo, b.fragLo);
    EXPECT_EQ(a.fragHi, b.fragHi);
}

void expectSame(const DAF_ID_SEQ& a, const DAF_ID_SEQ& b)
{
    // Counts are compared with ASSERT, so a length mismatch leaves the helper before either array
    // is indexed.
    ASSERT_EQ(a.count, b.count);
    for (int32_t i = 0; i < a.count; ++i)
        expectSame(a.ids[i], b.ids[i]);
}

void expectSame(const DAF_REQ_HDR& a, const DAF_REQ_HDR& b)
{
    EXPECT_EQ(a.cliId, b.cliId);
    EXPECT_EQ(a.provId, b.provId);
    EXPECT_EQ(a.reqId, b.reqId);
}

void expectSame(const DAF_ASSOC& a, const DAF_ASSOC& b)
{
    expectSame(a.propId, b.propId);
    expectSame(a.classId, b.classId);
    // Inverse is compared only as "equals 1", which matches how the reader stores true (1) and
    // anything else (0).
    EXPECT_EQ(a.inverse == 1, b.inverse == 1);
}

void expectSame(const DAF_ASSOC_SEQ& a, const DAF_ASSOC_SEQ& b)
{
    ASSERT_EQ(a.count, b.count);
    for (int32_t i = 0; i < a.count; ++i)
        expectSame(a.assocs[i], b.assocs[i]);
}

// The microseconds are always compared. A built time with a positive epoch value is compared by
// that value alone; otherwise only the six calendar fields are compared, and the reader's weekday,
// day of year and daylight flag are ignored.
void expectSame(const DAF_DATE_TIME& a, const DAF_DATE_TIME& b)
{
    EXPECT_EQ(a.usec, b.usec);
    if (a.time > 0) {
        EXPECT_EQ(a.time, b.time);
        return;
    }
    EXPECT_EQ(a.tm.tm_year, b.tm.tm_year);
    EXPECT_EQ(a.tm.tm_mon, b.tm.tm_mon);
    EXPECT_EQ(a.tm.tm_mday, b.tm.tm_mday);
    EXPECT_EQ(a.tm.tm_hour, b.tm.tm_hour);
    EXPECT_EQ(a.tm.tm_min, b.tm.tm_min);
    EXPECT_EQ(a.tm.tm_sec, b.tm.tm_sec);
}

// Element-wise compare for the plural arrays of plain numbers, with the failing index in the
// message.
template <class T> void expectSameArray(uint32_t n, const T* a, const T* b)
{
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(a[i], b[i]) << "element " << i;
}

// built: as the client fills it (singular count 1); read: as decoded (0).
void expectSame(const DAF_VALUE& built, const DAF_VALUE& read)
{
    ASSERT_EQ(built.type, read.type);
    // This relies on every plural type being numbered at or after DAF_VT_Resources. A singular
    // built with count 1, or the null type with 0, must read back as 0, while a plural must keep
    // its count.
    const bool plural = built.type >= DAF_VT_Resources;
    EXPECT_EQ(read.count, plural ? built.count : 0u);
    // n is the built count. Only the plural branches use it, and the singular branches ignore it.
    const uint32_t n = built.count;
    const auto& a = built.v;
    const auto& b = read.v;
    switch (built.type) {
    case DAF_VT_Null:
        break;
    case DAF_VT_Resource:
        expectSame(a.resource, b.resource);
        break;
    case DAF_VT_URI:
    case DAF_VT_String:
        EXPECT_STREQ(a.string, b.string);
        break;
    case DAF_VT_Bool:
        EXPECT_EQ(a.boolVal, b.boolVal);
        break;
    case DAF_VT_Int:
        EXPECT_EQ(a.intVal, b.intVal);
        break;
    case DAF_VT_Unsigned:
        EXPECT_EQ(a.unsignedVal, b.unsignedVal);
        break;
    case DAF_VT_Double:
        EXPECT_EQ(a.doubleVal, b.doubleVal);
        break;
    case DAF_VT_Complex:
        EXPECT_EQ(a.complex.real, b.complex.real);
        EXPECT_EQ(a.complex.imaginary, b.complex.imaginary);
        break;
    case DAF_VT_DateTime:
        expectSame(a.dateTime, b.dateTime);
        break;
    case DAF_VT_ULongLong:
        EXPECT_EQ(a.ulonglong.lo, b.ulonglong.lo);
        EXPECT_EQ(a.ulonglong.hi, b.ulonglong.hi);
        break;
    case DAF_VT_Resources:
        for (uint32_t i = 0; i < n; ++i)
            expectSame(a.resources[i], b.resources[i]);
        break;
    case DAF_VT_URIs:
    case DAF_VT_Strings:
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_STREQ(a.strings[i], b.strings[i]);
        break;
    case DAF_VT_Bools:
        expectSameArray(n, a.bools, b.bools);
        break;
    case DAF_VT_Ints:
        expectSameArray(n, a.ints, b.ints);
        break;
    case DAF_VT_Unsigneds:
        expectSameArray(n, a.unsigneds, b.unsigneds);
        break;
    case DAF_VT_Doubles:
        expectSameArray(n, a.doubles, b.doubles);
        break;
    case DAF_VT_Complexes:
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(a.complexes[i].real, b.complexes[i].real);
            EXPECT_EQ(a.complexes[i].imaginary, b.complexes[i].imaginary);
        }
        break;
    case DAF_VT_DateTimes:
        for (uint32_t i = 0; i < n; ++i)
            expectSame(a.dateTimes[i], b.dateTimes[i]);
        break;
    // The only type left for the default branch in these tests is DAF_VT_ULongLongs, which is
    // compared word by word.
    default:
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(a.ulonglongs[i].lo, b.ulonglongs[i].lo);
            EXPECT_EQ(a.ulonglongs[i].hi, b.ulonglongs[i].hi);
        }
        break;
    }
}

void expectSame(const DAF_RES_DESC_SEQ& a, const DAF_RES_DESC_SEQ& b)
{
    ASSERT_EQ(a.count, b.count);
    // Each description's property count is asserted before its values are walked, so both sides
    // are indexed only within the shared length.
    for (int32_t i = 0; i < a.count; ++i) {
        expectSame(a.descs[i].resId, b.descs[i].resId);
        ASSERT_EQ(a.descs[i].count, b.descs[i].count);
        for (int32_t k = 0; k < a.descs[i].count; ++k) {
            SCOPED_TRACE("description " + std::to_string(i) + " value " + std::to_string(k));
            expectSame(a.descs[i].propVals[k].propId, b.descs[i].propVals[k].propId);
            expectSame(a.descs[i].propVals[k].value, b.descs[i].propVals[k].value);
        }
    }
}

void expectSame(const DAF_FILTER_NODE& a, const DAF_FILTER_NODE& b)
{
    // The kind decides which union member is meaningful, and a node of any other kind (such as
    // DAF_FN_None) has nothing more to compare.
    ASSERT_EQ(a.kind, b.kind);
    switch (a.kind) {
    case DAF_FN_Operator:
        EXPECT_EQ(a.opNode.op, b.opNode.op);
        ASSERT_EQ(a.opNode.count, b.opNode.count);
        for (int32_t i = 0; i < a.opNode.count; ++i)
            expectSame(a.opNode.children[i], b.opNode.children[i]);
        break;
    case DAF_FN_Property:
        EXPECT_EQ(a.propNode.hasClass, b.propNode.hasClass);
        // The class id is compared only when the built node has one; otherwise its bytes are left
        // at zero and are not carried.
        if (a.propNode.hasClass == 1)
            expectSame(a.propNode.classId, b.propNode.classId);
        expectSame(a.propNode.propId, b.propNode.propId);
        break;
    case DAF_FN_Value:
        expectSame(a.value, b.value);
        break;
    default:
        break;
    }
}

void expectSame(const DAF_JOIN& a, const DAF_JOIN& b)
{
    ASSERT_EQ(a.kind, b.kind);
    expectSame(a.leftClass, b.leftClass);
    // An association join carries its assoc, and a property join carries its three property-side
    // ids instead.
    if (a.kind == DAF_JOIN_Association) {
        expectSame(a.assoc, b.assoc);
    } else {
        expectSame(a.props.leftProp, b.props.leftProp);
        expectSame(a.props.rightClass, b.props.rightClass);
        expectSame(a.props.rightProp, b.props.rightProp);
    }
    expectSame(a.leftProps, b.leftProps);
    expectSame(a.rightProps, b.rightProps);
    EXPECT_EQ(a.returnAllLeft == 1, b.returnAllLeft == 1);
}

// The header and the body of every request class.
void expectSameRequest(const DAF_MSG& a, const DAF_MSG& b)
{
    // The envelope is compared before the body, and the class is compared with ASSERT so that the
    // switch below reads the right union member.
    EXPECT_STREQ(a.ver, b.ver);
    EXPECT_STREQ(a.src, b.src);
    EXPECT_STREQ(a.dst, b.dst);
    EXPECT_EQ(a.tid, b.tid);
    ASSERT_EQ(a.msgClass, b.msgClass);
    const auto& x = a.body;
    const auto& y = b.body;
    switch (a.msgClass) {
    case DAF_DReqConnect:
        EXPECT_STREQ(x.reqConnect.provName, y.reqConnect.provName);
        EXPECT_EQ(x.reqConnect.cliId, y.reqConnect.cliId);
        EXPECT_EQ(x.reqConnect.reqId, y.reqConnect.reqId);
        EXPECT_EQ(x.reqConnect.maxMessageSize, y.reqConnect.maxMessageSize);
        break;
    case DAF_DReqDisconnect:
    case DAF_DReqGetStatus:
    case DAF_DReqGetCurrentVersion:
        // Disconnect, GetStatus and GetCurrentVersion carry only a request header, and all three
        // are compared through reqDisconnect's member.
        expectSame(x.reqDisconnect.req, y.reqDisconnect.req);
        break;
    case DAF_DReqGetResourceIDs:
        expectSame(x.reqGetResourceIDs.req, y.reqGetResourceIDs.req);
        ASSERT_EQ(x.reqGetResourceIDs.count, y.reqGetResourceIDs.count);
        for (int32_t i = 0; i < x.reqGetResourceIDs.count; ++i)
            EXPECT_STREQ(x.reqGetResourceIDs.uris[i], y.reqGetResourceIDs.uris[i]);
        break;
    case DAF_DReqGetURIs:
        expectSame(x.reqGetURIs.req, y.reqGetURIs.req);
        EXPECT_STREQ(x.reqGetURIs.viewName, y.reqGetURIs.viewName);
        expectSame(x.reqGetURIs.ids, y.reqGetURIs.ids);
        break;
    case DAF_DReqGetValues:
        expectSame(x.reqGetValues.req, y.reqGetValues.req);
        expectSame(x.reqGetValues.resId, y.reqGetValues.resId);
        expectSame(x.reqGetValues.propSeq, y.reqGetValues.propSeq);
        break;
    // Each plain and filtered pair of the same query shares one body layout, so both are compared
    // through the plain member.
    case DAF_DReqGetExtentValues:
    case DAF_DReqGetFilteredExtentValues:
        expectSame(x.reqGetExtentValues.req, y.reqGetExtentValues.req);
        expectSame(x.reqGetExtentValues.propSeq, y.reqGetExtentValues.propSeq);
        expectSame(x.reqGetExtentValues.classId, y.reqGetExtentValues.classId);
        expectSame(x.reqGetExtentValues.filter, y.reqGetExtentValues.filter);
        break;
    case DAF_DReqGetRelatedValues:
    case DAF_DReqGetFilteredRelatedValues:
        expectSame(x.reqGetRelatedValues.req, y.reqGetRelatedValues.req);
        expectSame(x.reqGetRelatedValues.propSeq, y.reqGetRelatedValues.propSeq);
        expectSame(x.reqGetRelatedValues.assoc, y.reqGetRelatedValues.assoc);
        expectSame(x.reqGetRelatedValues.source, y.reqGetRelatedValues.source);
        expectSame(x.reqGetRelatedValues.filter, y.reqGetRelatedValues.filter);
        break;
    case DAF_DReqGetDescendentValues:
    case DAF_DReqGetFilteredDescendentValues:
        expectSame(x.reqGetDescendentValues.req, y.reqGetDescendentValues.req);
        expectSame(x.reqGetDescendentValues.propSeq, y.reqGetDescendentValues.propSeq);
        expectSame(x.reqGetDescendentValues.path, y.reqGetDescendentValues.path);
        expectSame(x.reqGetDescendentValues.sources, y.reqGetDescendentValues.sources);
        expectSame(x.reqGetDescendentValues.filter, y.reqGetDescendentValues.filter);
        break;
    case DAF_DReqGetJoinValues:
        expectSame(x.reqGetJoinValues.req, y.reqGetJoinValues.req);
        ASSERT_EQ(x.reqGetJoinValues.joins.count, y.reqGetJoinValues.joins.count);
        for (int32_t i = 0; i < x.reqGetJoinValues.joins.count; ++i)
            expectSame(x.reqGetJoinValues.joins.joins[i], y.reqGetJoinValues.joins.joins[i]);
        expectSame(x.reqGetJoinValues.filter, y.reqGetJoinValues.filter);
        break;
    case DAF_DReqGetMaxLeft:
    case DAF_DReqDestroyTransaction:
        expectSame(x.reqGetMaxLeft.req, y.reqGetMaxLeft.req);
        EXPECT_EQ(x.reqGetMaxLeft.transId, y.reqGetMaxLeft.transId);
        break;
    case DAF_DReqGetDescriptions:
    case DAF_DReqGetDescriptionSeqs:
        expectSame(x.reqGetDescriptions.req, y.reqGetDescriptions.req);
        EXPECT_EQ(x.reqGetDescriptions.transId, y.reqGetDescriptions.transId);
        EXPECT_EQ(x.reqGetDescriptions.records, y.reqGetDescriptions.records);
        break;
    case DAF_DReqCreateResourceIDs:
        expectSame(x.reqCreateResourceIDs.req, y.reqCreateResourceIDs.req);
        expectSame(x.reqCreateResourceIDs.prototype, y.reqCreateResourceIDs.prototype);
        EXPECT_EQ(x.reqCreateResourceIDs.howMany, y.reqCreateResourceIDs.howMany);
        break;
    case DAF_DReqApplyUpdates:
        expectSame(x.reqApplyUpdates.req, y.reqApplyUpdates.req);
        expectSame(x.reqApplyUpdates.headers, y.reqApplyUpdates.headers);
        expectSame(x.reqApplyUpdates.preconditions, y.reqApplyUpdates.preconditions);
        expectSame(x.reqApplyUpdates.forwardDiffs, y.reqApplyUpdates.forwardDiffs);
        expectSame(x.reqApplyUpdates.reverseDiffs, y.reqApplyUpdates.reverseDiffs);
        break;
    case DAF_DReqEnableEvents:
    case DAF_DReqDisableEvents:
        expectSame(x.reqEnableEvents.req, y.reqEnableEvents.req);
        EXPECT_STREQ(x.reqEnableEvents.path, y.reqEnableEvents.path);
        break;
    case DAF_DReqReplayChanges:
        expectSame(x.reqReplayChanges.req, y.reqReplayChanges.req);
        EXPECT_EQ(x.reqReplayChanges.version, y.reqReplayChanges.version);
        EXPECT_EQ(x.reqReplayChanges.versionMustExist, y.reqReplayChanges.versionMustExist);
        break;
    // Only request classes are built here, so reaching this branch is itself a failure.
    default:
        ADD_FAILURE() << "not a request class: " << a.msgClass;
    }
}

// ---- records as the client builds them

const DAF_RES_ID A = {1, 2, 3, 4};
const DAF_RES_ID B = {5, 6, 7, 8};
// The writer emits these words as signed 32-bit values, so Top covers the words whose sign flips:
// 0x80000000 becomes -2147483648 and 4294967295 becomes -1.
const DAF_RES_ID Top = {0x80000000u, 4294967295u, 0, 2147483647u}; // words written signed

struct Msg {
    // Zeroing the whole message first leaves every field a case does not fill at 0 and every
    // pointer null. The source name holds an ampersand so that the envelope text must be escaped
    // and then unescaped.
    explicit Msg(int32_t msgClass)
    {
        std::memset(&m, 0, sizeof m);
        m.msgClass = msgClass;
        std::strcpy(m.ver, "1.0");
        std::strcpy(m.src, "client & co");
        std::strcpy(m.dst, "GDA.Server");
        m.tid = 12;
    }
    DAF_MSG m;
};

void hdr(DAF_REQ_HDR& h)
{
    // Every case that calls this helper uses the same header words, 101, 7 and 202.
    h = {101, 7, 202};
}

DAF_FILTER_NODE node(int32_t kind)
{
    // Zeroing the node clears every union member, so a property node without a class and a kind-0
    // placeholder carry no stray bytes.
    DAF_FILTER_NODE n;
    std::memset(&n, 0, sizeof n);
    n.kind = kind;
    return n;
}

DAF_FILTER_NODE propNode(const DAF_RES_ID& prop, const DAF_RES_ID* cls = nullptr)
{
    DAF_FILTER_NODE n = node(DAF_FN_Property);
    n.propNode.propId = prop;
    if (cls != nullptr) {
        n.propNode.hasClass = 1;
        n.propNode.classId = *cls;
    }
    return n;
}

DAF_FILTER_NODE valueNode(const DAF_VALUE& v)
{
    DAF_FILTER_NODE n = node(DAF_FN_Value);
    n.value = v;
    return n;
}

// The node stores the children pointer without copying, so the children must outlive it; this is
// why the arrays below are static.
DAF_FILTER_NODE opNode(int32_t op, DAF_FILTER_NODE* children, int32_t count)
{
    DAF_FILTER_NODE n = node(DAF_FN_Operator);
    n.opNode = {op, count, children};
    return n;
}

DAF_VALUE single(int32_t type)
{
    // A singular value is built with count 1, as a client fills it; the reader is expected to
    // return 0.
    DAF_VALUE v{};
    v.type = type;
    v.count = 1;
    return v;
}

// Value fields take char pointers, so these texts are writable arrays. text1 holds markup
// characters and an ampersand to force escaping, and text2 is empty.
char text1[] = "a<b & 'c'";
char text2[] = "";
char uri1[] = "http://model/#Breaker";
char path[] = "GDA.Events/q&1";
char view[] = "v";
char prov[] = "model provider";

// One value of each type a filter reads.
std::vector<DAF_VALUE> filterValues()
{
    // Ten values in all: one of each singular filter type, with DateTime used twice, once as an
    // epoch time and once as calendar fields only.
    std::vector<DAF_VALUE> values;
    DAF_VALUE v = single(DAF_VT_Null);
    v.count = 0; // the null type keeps 0
    values.push_back(v);
    v = single(DAF_VT_Resource);
    v.v.resource = Top;
    values.push_back(v);
    v = single(DAF_VT_URI);
    v.v.uri = uri1;
    values.push_back(v);
    v = single(DAF_VT_String);
    v.v.string = text1;
    values.push_back(v);
    v = single(DAF_VT_Bool);
    v.v.boolVal = 1;
    values.push_back(v);
    v = single(DAF_VT_Int);
    // INT32_MIN is written as -2147483647 - 1 because 2147483648 is not an int literal.
    v.v.intVal = -2147483647 - 1;
    values.push_back(v);
    v = single(DAF_VT_Unsigned);
    v.v.unsignedVal = 4294967295u;
    values.push_back(v);
    v = single(DAF_VT_Double);
    v.v.doubleVal = -1.25e-3;
    values.push_back(v);
    v = single(DAF_VT_DateTime);
    v.v.dateTime.time = 1600000000;
    v.v.dateTime.usec = 120;
    values.push_back(v);
    v = single(DAF_VT_DateTime);
    // Traced through the tm fields, this is 59 s, 30 min, 12 h, day 31, month 11 (December) and
    // year 69, which gives 1969-12-31 12:30:59. Its time stays 0, so the value is compared by
    // calendar fields.
    v.v.dateTime.tm = {59, 30, 12, 31, 11, 69, 0, 0, 0}; // 1969: calendar fields only, no 64-bit time
    v.v.dateTime.usec = 500000;
    values.push_back(v);
    return values;
}

TEST(DafDecodeRoundTripTest, EveryRequestClassOfTheWriterReadsBackEqual)
{
    // The zone is held at EST5EDT for the whole test, so calendar-only times convert the same way
    // wherever the test runs.
    holtar_test::TzPin tz("EST5EDT");
    // The case lambdas capture nothing, so the arrays they point at must be static to be reachable
    // from them and to outlive this setup.
    static DAF_RES_ID ids[] = {A, Top, B};
    static char* uris[] = {uri1, text1, text2};
    static DAF_ASSOC path3[] = {{A, B, 1}, {B, Top, 0}, {Top, A, 1}};

    // Filters: And(Equals(class.prop, value), Not(IsNull(prop))) over every
    // filter value type, and one deeper tree.
    const std::vector<DAF_VALUE> values = filterValues();
    // The nodes point into these vectors, so each vector is sized once with assign and then
    // written by index. A push_back after that could reallocate the vector and leave the stored
    // children pointers dangling.
    static std::vector<DAF_FILTER_NODE> equalsKids, isNullKids, notKids, andKids;
    equalsKids.assign(values.size() * 2, node(0));
    isNullKids.assign(values.size(), node(0));
    notKids.assign(values.size(), node(0));
    andKids.assign(values.size() * 2, node(0));
    std::vector<DAF_FILTER_NODE> filters;
    // For each value i this builds And(Equals(A in class B, value i), Not(IsNull(Top))). With ten
    // values that makes ten filters, and the Equals and And child pairs sit at indexes 2i and
    // 2i+1.
    for (size_t i = 0; i < values.size(); ++i) {
        equalsKids[2 * i] = propNode(A, &B);
        equalsKids[2 * i + 1] = valueNode(values[i]);
        isNullKids[i] = propNode(Top);
        notKids[i] = opNode(DAF_OP_IsNull, &isNullKids[i], 1);
        andKids[2 * i] = opNode(DAF_OP_Equals, &equalsKids[2 * i], 2);
        andKids[2 * i + 1] = opNode(DAF_OP_Not, &notKids[i], 1);
        filters.push_back(opNode(DAF_OP_And, &andKids[2 * i], 2));
    }
    static DAF_FILTER_NODE leaves[4], inner[2];
    leaves[0] = propNode(B);
    // values[3] is the String text1 and values[5] is INT32_MIN, so the Or tree covers Like on a
    // string and GreaterEquals on an int.
    leaves[1] = valueNode(values[3]);
    leaves[2] = propNode(A);
    leaves[3] = valueNode(values[5]);
    inner[0] = opNode(DAF_OP_Like, &leaves[0], 2);
    inner[1] = opNode(DAF_OP_GreaterEquals, &leaves[2], 2);
    filters.push_back(opNode(DAF_OP_Or, inner, 2));
    // A node of kind DAF_FN_None stands for a request without a filter, which brings the list to
    // 12 filters.
    filters.push_back(node(DAF_FN_None)); // no filter

    // Joins of both kinds.
    static DAF_JOIN joins[2];
    // Both joins are zeroed first, so the association join's unused props and the property join's
    // unused assoc carry no stray bytes.
    std::memset(joins, 0, sizeof joins);
    joins[0].kind = DAF_JOIN_Association;
    joins[0].leftClass = A;
    joins[0].assoc = {B, Top, 1};
    joins[0].leftProps = {3, ids};
    joins[0].returnAllLeft = 1;
    joins[1].kind = DAF_JOIN_Property;
    joins[1].leftClass = B;
    // leftProp is A, rightClass is Top and rightProp is B.
    joins[1].props = {A, Top, B};
    joins[1].rightProps = {2, ids};

    // Updates: every value type the difference model carries.
    static DAF_RES_ID resIds[] = {A, B};
    static char* texts[] = {text1, text2, uri1};
    static uint8_t bools[] = {1, 0};
    static int32_t ints[] = {-1, 0, 2147483647};
    static uint32_t unsigneds[] = {4294967295u};
    static double doubles[] = {0.5, -3e300};
    static DAF_COMPLEX complexes[] = {{0.1, -2.5}, {1e-300, 0}};
    static DAF_DATE_TIME dateTimes[2] = {};
    dateTimes[0].time = 1700000000;
    dateTimes[0].usec = 1;
    // Calendar fields for 1969-01-01 00:00:00, with no epoch time, so this entry is also compared
    // by its calendar fields.
    dateTimes[1].tm = {0, 0, 0, 1, 0, 69, 0, 0, 0};
    static DAF_ULONGLONG ulls[] = {{1, 2}, {4294967295u, 0}};
    static std::vector<DAF_PROP_VAL> propVals;
    propVals.clear();
    // add alternates the property id between A (even index) and Top (odd index), so both ids
    // appear in the difference values.
    auto add = [](const DAF_VALUE& v) {
        DAF_PROP_VAL p{};
        p.propId = propVals.size() % 2 == 0 ? A : Top;
        p.value = v;
        propVals.push_back(p);
    };
    for (const DAF_VALUE& v : filterValues())
        add(v);
    DAF_VALUE v = single(DAF_VT_Complex);
    v.v.complex = {3.25, -0.1};
    add(v);
    v = single(DAF_VT_ULongLong);
    v.v.ulonglong = {7, 4294967295u};
    add(v);
    const struct {
        int32_t type;
        uint32_t count;
        void* array;
    } plurals[] = {{DAF_VT_Resources, 2, resIds},      {DAF_VT_URIs, 3, texts},   {DAF_VT_Strings, 3, texts},
                   {DAF_VT_Bools, 2, bools},           {DAF_VT_Ints, 3, ints},    {DAF_VT_Unsigneds, 1, unsigneds},
                   {DAF_VT_Doubles, 2, doubles},       {DAF_VT_Complexes, 2, complexes},
                   {DAF_VT_DateTimes, 2, dateTimes},   {DAF_VT_ULongLongs, 2, ulls},
                   {DAF_VT_Ints, 0, nullptr}};
    // Each plural value stores only a count and the array pointer. The last entry is an empty Ints
    // array with a null pointer.
    for (const auto& p : plurals) {
        DAF_VALUE pv{};
        pv.type = p.type;
        pv.count = p.count;
        // The void pointer is copied into the union's first bytes, whichever plural member the
        // type selects.
        std::memcpy(&pv.v, &p.array, sizeof p.array); // every plural member is a pointer
        add(pv);
    }
    static DAF_RES_DESC headers[2], forward[1];
    // headers[0] takes all 23 values: 10 filter values, the complex and the ulonglong, then 11
    // plurals. data() is read only after every add, so no later reallocation can move the array.
    headers[0] = {A, static_cast<int32_t>(propVals.size()), propVals.data()};
    headers[1] = {B, 0, nullptr};
    // forward[0] covers the URI and String values, starting at index 2. It serves as both the
    // forward and the reverse diffs, while the preconditions stay zeroed and empty.
    forward[0] = {Top, 2, propVals.data() + 2};

    struct Case {
        const char* what;
        int32_t msgClass;
        std::function<void(DAF_MSG&)> fill;
    };
    std::vector<Case> cases = {
        {"connect", DAF_DReqConnect,
         [](DAF_MSG& m) {
             m.body.reqConnect.provName = prov;
             m.body.reqConnect.cliId = 3;
             m.body.reqConnect.reqId = 4;
             // 4000000000 is above INT32_MAX, so the size must stay unsigned across the round
             // trip.
             m.body.reqConnect.maxMessageSize = 4000000000u;
         }},
        {"disconnect", DAF_DReqDisconnect, [](DAF_MSG& m) { hdr(m.body.reqDisconnect.req); }},
        {"status, no provider id", DAF_DReqGetStatus,
         [](DAF_MSG& m) { m.body.reqGetStatus.req = {1, 0, 2}; }},
        {"resource ids", DAF_DReqGetResourceIDs,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetResourceIDs.req);
             m.body.reqGetResourceIDs.count = 3;
             m.body.reqGetResourceIDs.uris = uris;
         }},
        {"URIs", DAF_DReqGetURIs,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetURIs.req);
             m.body.reqGetURIs.viewName = view;
             m.body.reqGetURIs.ids = {3, ids};
         }},
        {"values", DAF_DReqGetValues,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetValues.req);
             m.body.reqGetValues.resId = Top;
             m.body.reqGetValues.propSeq = {2, ids};
         }},
        {"extent", DAF_DReqGetExtentValues,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetExtentValues.req);
             m.body.reqGetExtentValues.propSeq = {3, ids};
             m.body.reqGetExtentValues.classId = B;
         }},
        {"related", DAF_DReqGetRelatedValues,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetRelatedValues.req);
             m.body.reqGetRelatedValues.propSeq = {1, ids};
             m.body.reqGetRelatedValues.assoc = {Top, B, 1};
             m.body.reqGetRelatedValues.source = A;
         }},
        {"descendent", DAF_DReqGetDescendentValues,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetDescendentValues.req);
             m.body.reqGetDescendentValues.path = {3, path3};
             m.body.reqGetDescendentValues.sources = {3, ids};
         }},
        {"join", DAF_DReqGetJoinValues,
         [&filters](DAF_MSG& m) {
             hdr(m.body.reqGetJoinValues.req);
             m.body.reqGetJoinValues.joins = {2, joins};
             m.body.reqGetJoinValues.filter = filters[0];
         }},
        {"max left", DAF_DReqGetMaxLeft,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetMaxLeft.req);
             m.body.reqGetMaxLeft.transId = -5;
         }},
        {"descriptions", DAF_DReqGetDescriptions,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetDescriptions.req);
             m.body.reqGetDescriptions.transId = 6;
             m.body.reqGetDescriptions.records = 0;
         }},
        {"description sequences", DAF_DReqGetDescriptionSeqs,
         [](DAF_MSG& m) {
             hdr(m.body.reqGetDescriptionSeqs.req);
             m.body.reqGetDescriptionSeqs.transId = 7;
             m.body.reqGetDescriptionSeqs.records = 1000;
         }},
        {"destroy transaction", DAF_DReqDestroyTransaction,
         [](DAF_MSG& m) {
             hdr(m.body.reqDestroyTransaction.req);
             // The largest positive transaction id, to check that it is not clamped or wrapped.
             m.body.reqDestroyTransaction.transId = 2147483647;
         }},
        {"create ids", DAF_DReqCreateResourceIDs,
         [](DAF_MSG& m) {
             hdr(m.body.reqCreateResourceIDs.req);
             m.body.reqCreateResourceIDs.prototype = Top;
             m.body.reqCreateResourceIDs.howMany = 10;
         }},
        {"updates", DAF_DReqApplyUpdates,
         [](DAF_MSG& m) {
             hdr(m.body.reqApplyUpdates.req);
             m.body.reqApplyUpdates.headers = {2, headers};
             m.body.reqApplyUpdates.forwardDiffs = {1, forward};
             m.body.reqApplyUpdates.reverseDiffs = {1, forward};
         }},
        {"enable events", DAF_DReqEnableEvents,
         [](DAF_MSG& m) {
             hdr(m.body.reqEnableEvents.req);
             m.body.reqEnableEvents.path = path;
         }},
        {"disable events without a path", DAF_DReqDisableEvents,
         [](DAF_MSG& m) { hdr(m.body.reqDisableEvents.req); }},
        {"current version", DAF_DReqGetCurrentVersion, [](DAF_MSG& m) { hdr(m.body.reqGetCurrentVersion.req); }},
        {"replay", DAF_DReqReplayChanges,
         [](DAF_MSG& m) {
             hdr(m.body.reqReplayChanges.req);
             // UINT32_MAX as the replay version, which the reader must keep as an unsigned value.
             m.body.reqReplayChanges.version = 4294967295u;
             m.body.reqReplayChanges.versionMustExist = 1;
         }},
    };
    // Every filter in each of the three filtered queries.
    for (const DAF_FILTER_NODE& f : filters) {
        cases.push_back({"filtered extent", DAF_DReqGetFilteredExtentValues, [f](DAF_MSG& m) {
                             hdr(m.body.reqGetFilteredExtentValues.req);
                             m.body.reqGetFilteredExtentValues.propSeq = {2, ids};
                             m.body.reqGetFilteredExtentValues.classId = A;
                             m.body.reqGetFilteredExtentValues.filter = f;
                         }});
        cases.push_back({"filtered related", DAF_DReqGetFilteredRelatedValues, [f](DAF_MSG& m) {
                             hdr(m.body.reqGetFilteredRelatedValues.req);
                             m.body.reqGetFilteredRelatedValues.assoc = {A, B, 0};
                             m.body.reqGetFilteredRelatedValues.source = Top;
                             m.body.reqGetFilteredRelatedValues.filter = f;
                         }});
        cases.push_back({"filtered descendent", DAF_DReqGetFilteredDescendentValues, [f](DAF_MSG& m) {
                             hdr(m.body.reqGetFilteredDescendentValues.req);
                             m.body.reqGetFilteredDescendentValues.propSeq = {1, ids};
                             m.body.reqGetFilteredDescendentValues.path = {1, path3};
                             m.body.reqGetFilteredDescendentValues.sources = {2, ids};
                             m.body.reqGetFilteredDescendentValues.filter = f;
                         }});
        cases.push_back({"join with the filter", DAF_DReqGetJoinValues, [f](DAF_MSG& m) {
                             hdr(m.body.reqGetJoinValues.req);
                             m.body.reqGetJoinValues.joins = {1, joins + 1};
                             m.body.reqGetJoinValues.filter = f;
                         }});
    }

    // seen records which classes were exercised. The count returned by chk_list_dump is read
    // before the loop and must be the same after it, once every decoded message has been released.
    std::vector<bool> seen(DAF_LastClass + 1);
    const uint32_t before = chk_list_dump(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (class " + std::to_string(c.msgClass) + ")");
        Msg built(c.msgClass);
        c.fill(built.m);
        // Each case gets a fresh 256 KiB buffer. The written text runs from the start of the
        // buffer up to ctrl.wrPtr.
        std::vector<char> buf(256 * 1024);
        QV_ENC_CTRL ctrl;
        qv_init_encode(&ctrl, buf.data(), static_cast<int32_t>(buf.size()));
        ASSERT_EQ(dafEncodeMsg(&built.m, &ctrl), 0);
        const std::string text(buf.data(), static_cast<size_t>(ctrl.wrPtr - buf.data()));
        Decoded read = decode(text);
        // On a failed decode, the written text is printed with the failure message.
        ASSERT_EQ(read.rc, 0) << text;
        expectSameRequest(built.m, *read.msg);
        seen[static_cast<size_t>(c.msgClass)] = true;
    }
    EXPECT_EQ(chk_list_dump(nullptr), before);
    for (int32_t k = DAF_FirstClass; k <= DAF_LastClass; ++k) {
        // The request classes are the odd class numbers up to DAF_DReqGetCurrentVersion, plus
        // DAF_DReqReplayChanges. Each of them must have been built at least once, and no other
        // class may appear.
        const bool request = (k % 2 == 1 && k <= DAF_DReqGetCurrentVersion) || k == DAF_DReqReplayChanges;
        EXPECT_EQ(seen[static_cast<size_t>(k)], request) << "class " << k;
    }
}

} // namespace

}  // namespace file_dafdec_roundtrip_test
