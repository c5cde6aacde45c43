// Building and releasing model data message records: every block a record
// owns goes back to the checked heap, and nothing it does not own is touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/XML/dafmsg.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafmsg_free_test {

namespace {

uint32_t liveBlocks()
{
    // Count of blocks the checked heap holds live; each test compares it with a count taken at its
    // start, so a leaked or twice-freed block shows as a difference.
    return chk_list_dump(nullptr);
}

// The release warnings among the captured lines (the block counts log too).
std::vector<std::string> warnings(const holtar_test::LineCapture& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines.typed())
        if (l.find("Warning") != std::string::npos)
            out.push_back(l);
    return out;
}

DAF_MSG* newMessage(int32_t msgClass)
{
    // A zeroed record from the checked heap with only its class set; it counts as one live block,
    // as the first check's before + 1 shows.
    auto* msg = static_cast<DAF_MSG*>(CHK_CALLOC(1, sizeof(DAF_MSG)));
    msg->msgClass = msgClass;
    return msg;
}

TEST(EncodedDafMsgOwnerTest, FreesTheMessageOnEveryPathOutAndLogsAnUnknownClass)
{
    const uint32_t before = liveBlocks();
    {
        holtar_test::LineCapture lines;
        {
            // Class 3 is known: the owner frees the record at scope end with no warning.
            ZEB::EncodedDafMsgOwner owner(newMessage(3));
            EXPECT_EQ(liveBlocks(), before + 1);
        }
        EXPECT_EQ(liveBlocks(), before);
        EXPECT_TRUE(warnings(lines).empty()) << "a known class is freed quietly";
    }
    {
        holtar_test::LineCapture lines;
        try {
            // The owner is destroyed while the exception unwinds, so the record is freed on the
            // failure path too; class 0 is unknown, and the release logs one warning from
            // dafFreeEncodedMem and then one from dafFreeMem yet still frees the record.
            ZEB::EncodedDafMsgOwner owner(newMessage(0));
            throw ZEB::GeneralError("Request Timeout");
        } catch (const ZEB::GeneralError&) {
        }
        EXPECT_EQ(liveBlocks(), before) << "freed when the request fails";
        EXPECT_EQ(warnings(lines), (std::vector<std::string>{
                                       "SLOGALWAYS|dafFreeEncodedMem Warning: unknown message class '0'",
                                       "SLOGALWAYS|dafFreeMem Warning: unknown message class '0'",
                                   }));
    }
    {
        holtar_test::LineCapture lines;
        ZEB::EncodedDafMsgOwner owner(newMessage(48));
        // release hands the pointer out and leaves the owner empty, so neither this owner nor the
        // default-built one frees anything; the block stays live until dafFreeEncodedMsg.
        DAF_MSG* handedOn = owner.release();
        ZEB::EncodedDafMsgOwner empty;
        EXPECT_EQ(liveBlocks(), before + 1) << "an empty owner frees nothing";
        dafFreeEncodedMsg(handedOn);
        EXPECT_EQ(liveBlocks(), before);
        EXPECT_EQ(warnings(lines), (std::vector<std::string>{
                                       "SLOGALWAYS|dafFreeEncodedMem Warning: unknown message class '48'",
                                       "SLOGALWAYS|dafFreeMem Warning: unknown message class '48'",
                                   }));
    }
}

// A property node and a value node under one operator node.
void compare(DAF_FILTER_NODE& node, int32_t op, const DAF_VALUE& value)
{
    node.kind = DAF_FN_Operator;
    node.opNode.op = op;
    // dafNewSeq sets count to 2 and children to one block of two nodes; the value is then copied
    // by struct assignment, so its text or array blocks belong to the tree from then on and are
    // freed with it.
    ASSERT_TRUE(dafNewSeq(2, node.opNode.count, node.opNode.children));
    node.opNode.children[0].kind = DAF_FN_Property;
    node.opNode.children[0].propNode.propId = {1, 2, 3, 4};
    node.opNode.children[1].kind = DAF_FN_Value;
    node.opNode.children[1].value = value;
}

TEST(DafFreeTest, ABuiltFilteredDescendentRequestAndAnEventsRequestLeaveNoBlockBehind)
{
    const uint32_t before = liveBlocks();

    DAF_MSG* msg = dafNewMsg(DAF_DReqGetFilteredDescendentValues);
    ASSERT_NE(msg, nullptr);
    DAF_REQ_GET_DESCENDENT_VALUES& b = msg->body.reqGetFilteredDescendentValues;
    ASSERT_TRUE(dafNewSeq(2, b.propSeq.count, b.propSeq.ids));
    ASSERT_TRUE(dafNewSeq(1, b.path.count, b.path.assocs));
    ASSERT_TRUE(dafNewSeq(3, b.sources.count, b.sources.ids));
    // And( Equals(prop, "a&b"), Like(prop, strings {"x", "y"}) )
    b.filter.kind = DAF_FN_Operator;
    b.filter.opNode.op = DAF_OP_And;
    ASSERT_TRUE(dafNewSeq(2, b.filter.opNode.count, b.filter.opNode.children));
    DAF_VALUE text{};
    text.type = DAF_VT_String;
    text.count = 1;
    text.v.string = dafNewText("a&b");
    ASSERT_NE(text.v.string, nullptr);
    compare(b.filter.opNode.children[0], DAF_OP_Equals, text);
    DAF_VALUE texts{};
    ASSERT_TRUE(dafNewPluralValue(&texts, DAF_VT_Strings, 2));
    texts.v.strings[0] = dafNewText("x");
    texts.v.strings[1] = dafNewText("y");
    compare(b.filter.opNode.children[1], DAF_OP_Like, texts);
    // Counting one block per builder call: the record, three sequences, the And node's children,
    // "a&b", the Equals node's children, the strings array, "x", "y" and the Like node's children
    // make eleven, so more than nine must be live.
    EXPECT_GT(liveBlocks(), before + 9);

    DAF_MSG* events = dafNewMsg(DAF_DReqEnableEvents);
    ASSERT_NE(events, nullptr);
    // The path is a block of its own that the encoded release frees along with the record.
    events->body.reqEnableEvents.path = dafNewText("GDA.Events.client7");

    ZEB::EncodedDafMsgOwner owner(msg);
    // reset frees the record through the owner, walking the whole filter tree with its texts;
    // events goes through dafFreeEncodedMsg directly, and after both the count must be back at the
    // start.
    owner.reset();
    dafFreeEncodedMsg(events);
    EXPECT_EQ(liveBlocks(), before);
}

// A record as a decoder leaves it: arrays from the checked heap, texts elsewhere
// (the block's string tail; here static texts, which the release must not touch).
TEST(DafFreeTest, ReleasingADecodedRecordFreesItsArraysButNoText)
{
    // Static so the captureless lambdas below, which convert to plain function pointers, can name
    // them; they stand for decoder texts that dafFreeMem must leave alone, checked unchanged at
    // the end.
    static char alpha[] = "alpha";
    static char beta[] = "beta";
    const uint32_t before = liveBlocks();

    struct Case {
        const char* name;
        int32_t msgClass;
        void (*fill)(DAF_MSG&);
    };
    const Case cases[] = {
        {"values with a plural bools value", DAF_RespGetValues,
         [](DAF_MSG& m) {
             DAF_RES_DESC& d = m.body.respGetValues.desc;
             ASSERT_TRUE(dafNewSeq(2, d.count, d.propVals));
             ASSERT_TRUE(dafNewPluralValue(&d.propVals[0].value, DAF_VT_Bools, 3));
             d.propVals[1].value.type = DAF_VT_String;
             d.propVals[1].value.v.string = alpha;
         }},
        {"descriptions with a strings value", DAF_RespGetDescriptions,
         [](DAF_MSG& m) {
             DAF_RES_DESC_SEQ& s = m.body.respGetDescriptions.descs;
             ASSERT_TRUE(dafNewSeq(2, s.count, s.descs));
             ASSERT_TRUE(dafNewSeq(1, s.descs[1].count, s.descs[1].propVals));
             DAF_VALUE& v = s.descs[1].propVals[0].value;
             ASSERT_TRUE(dafNewPluralValue(&v, DAF_VT_Strings, 2));
             v.v.strings[0] = alpha;
             v.v.strings[1] = beta;
         }},
        {"descendent values with a tail", DAF_RespGetDescendentValues,
         [](DAF_MSG& m) {
             DAF_ASSOC_SEQ& t = m.body.respGetDescendentValues.tail;
             ASSERT_TRUE(dafNewSeq(2, t.count, t.assocs));
             m.body.respGetDescendentValues.resp.result.error = alpha;
         }},
        {"description sequences", DAF_RespGetDescriptionSeqs,
         [](DAF_MSG& m) {
             DAF_RES_DESC_SEQ_SEQ& ss = m.body.respGetDescriptionSeqs.seqs;
             ASSERT_TRUE(dafNewSeq(2, ss.count, ss.seqs));
             ASSERT_TRUE(dafNewSeq(1, ss.seqs[0].count, ss.seqs[0].descs));
             ASSERT_TRUE(dafNewSeq(1, ss.seqs[0].descs[0].count, ss.seqs[0].descs[0].propVals));
             ASSERT_TRUE(dafNewPluralValue(&ss.seqs[0].descs[0].propVals[0].value, DAF_VT_Doubles, 4));
         }},
        {"resource ids with results", DAF_RespGetResourceIDs,
         [](DAF_MSG& m) {
             DAF_RESP_GET_RESOURCE_IDS& r = m.body.respGetResourceIDs;
             int32_t n = 0;
             // The record has one count for both results and ids, so the id array takes a
             // throwaway count n and r.count is set by the results call.
             ASSERT_TRUE(dafNewSeq(2, n, r.ids));
             ASSERT_TRUE(dafNewSeq(2, r.count, r.results));
             r.results[1].error = beta;
         }},
        {"uris with results", DAF_RespGetURIs,
         [](DAF_MSG& m) {
             DAF_RESP_GET_URIS& r = m.body.respGetURIs;
             int32_t n = 0;
             ASSERT_TRUE(dafNewSeq(2, n, r.uris));
             ASSERT_TRUE(dafNewSeq(2, r.count, r.results));
             r.uris[0] = alpha;
         }},
        {"apply updates, four lists", DAF_DReqApplyUpdates,
         [](DAF_MSG& m) {
             DAF_REQ_APPLY_UPDATES& u = m.body.reqApplyUpdates;
             // All four lists get the same nested shape, so a release that skipped any one of them
             // would leave blocks live.
             for (DAF_RES_DESC_SEQ* s : {&u.headers, &u.preconditions, &u.forwardDiffs, &u.reverseDiffs}) {
                 ASSERT_TRUE(dafNewSeq(1, s->count, s->descs));
                 ASSERT_TRUE(dafNewSeq(1, s->descs[0].count, s->descs[0].propVals));
                 ASSERT_TRUE(dafNewPluralValue(&s->descs[0].propVals[0].value, DAF_VT_Ints, 1));
             }
         }},
        {"join values", DAF_DReqGetJoinValues,
         [](DAF_MSG& m) {
             DAF_REQ_GET_JOIN_VALUES& j = m.body.reqGetJoinValues;
             ASSERT_TRUE(dafNewSeq(2, j.joins.count, j.joins.joins));
             ASSERT_TRUE(dafNewSeq(1, j.joins.joins[0].leftProps.count, j.joins.joins[0].leftProps.ids));
             ASSERT_TRUE(dafNewSeq(2, j.joins.joins[1].rightProps.count, j.joins.joins[1].rightProps.ids));
             j.filter.kind = DAF_FN_Operator;
             j.filter.opNode.op = DAF_OP_Not;
             ASSERT_TRUE(dafNewSeq(1, j.filter.opNode.count, j.filter.opNode.children));
             DAF_FILTER_NODE& inner = j.filter.opNode.children[0];
             inner.kind = DAF_FN_Operator;
             inner.opNode.op = DAF_OP_Equals;
             ASSERT_TRUE(dafNewSeq(1, inner.opNode.count, inner.opNode.children));
             inner.opNode.children[0].kind = DAF_FN_Value;
             // Not over Equals over a value node: the release must descend two operator levels to
             // reach the resources array.
             ASSERT_TRUE(dafNewPluralValue(&inner.opNode.children[0].value, DAF_VT_Resources, 2));
         }},
        {"change event", DAF_PubChangeEvent,
         [](DAF_MSG& m) {
             DAF_PUB_CHANGE_EVENT& e = m.body.pubChangeEvent;
             e.provName = alpha;
             ASSERT_TRUE(dafNewSeq(2, e.affected.count, e.affected.ids));
             ASSERT_TRUE(dafNewSeq(2, e.verbs.count, e.verbs.verbs));
         }},
        {"connect request: its provider name is its own block", DAF_DReqConnect,
         [](DAF_MSG& m) { m.body.reqConnect.provName = dafNewText("GDA provider"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DAF_MSG* msg = dafNewMsg(c.msgClass);
        ASSERT_NE(msg, nullptr);
        c.fill(*msg);
        EXPECT_GT(liveBlocks(), before + 1);
        // dafFreeMem releases what the record points to but not the record; with before + 1 left,
        // CHK_FREE frees the record and restores the count for the next case.
        dafFreeMem(msg);
        EXPECT_EQ(liveBlocks(), before + 1) << "only the record itself is left";
        CHK_FREE(msg);
    }
    // Unchanged static texts show that no case freed or wrote them.
    EXPECT_STREQ(alpha, "alpha");
    EXPECT_STREQ(beta, "beta");
}

TEST(DafFreeTest, BuiltResponsesFreeTheirErrorTextAndValueTexts)
{
    const uint32_t before = liveBlocks();
    DAF_MSG* msg = dafNewMsg(DAF_RespGetValues);
    ASSERT_NE(msg, nullptr);
    DAF_RESP_GET_VALUES& r = msg->body.respGetValues;
    r.resp.result.code = DAF_RC_Failure;
    // A built response's error text is a dafNewText block, and dafFreeEncodedMsg frees it, unlike
    // dafFreeMem on a decoded record.
    r.resp.result.error = dafNewText("no such resource");
    ASSERT_TRUE(dafNewSeq(3, r.desc.count, r.desc.propVals));
    r.desc.propVals[0].value.type = DAF_VT_URI;
    r.desc.propVals[0].value.v.uri = dafNewText("http://x/#a");
    ASSERT_TRUE(dafNewPluralValue(&r.desc.propVals[1].value, DAF_VT_URIs, 2));
    r.desc.propVals[1].value.v.uris[0] = dafNewText("u0");
    r.desc.propVals[1].value.v.uris[1] = nullptr; // a missing element text is skipped
    // An Int value holds no block, so this entry has nothing to release.
    r.desc.propVals[2].value.type = DAF_VT_Int;
    r.desc.propVals[2].value.v.intVal = 7;
    dafFreeEncodedMsg(msg);

    DAF_MSG* connect = dafNewMsg(DAF_RespConnect);
    ASSERT_NE(connect, nullptr);
    connect->body.respConnect.result = {DAF_RC_Failure, dafNewText("refused")};
    dafFreeEncodedMsg(connect);

    DAF_MSG* uris = dafNewMsg(DAF_DReqGetURIs);
    ASSERT_NE(uris, nullptr);
    uris->body.reqGetURIs.viewName = dafNewText("default");
    ASSERT_TRUE(dafNewSeq(2, uris->body.reqGetURIs.ids.count, uris->body.reqGetURIs.ids.ids));
    dafFreeEncodedMsg(uris);
    // The view name, id array, uri texts, uris array, both error texts and all three records must
    // be freed for the count to return to before.
    EXPECT_EQ(liveBlocks(), before);
}

TEST(DafBuildTest, BuildersReportAMissingBlockAndLeaveTheRecordReleasable)
{
    holtar_test::LineCapture lines;
    const uint32_t before = liveBlocks();
    DAF_MSG* msg = dafNewMsg(DAF_DReqGetValues);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msgClass, DAF_DReqGetValues);
    EXPECT_EQ(msg->tid, 0);
    EXPECT_EQ(msg->ver[0], '\0');

    DAF_ID_SEQ& seq = msg->body.reqGetValues.propSeq;
    // More than the checked heap hands out in one block.
    EXPECT_FALSE(dafNewSeq(std::numeric_limits<int32_t>::max(), seq.count, seq.ids));
    // On failure the builder logs the checked heap's NULL warning and leaves count 0 and the
    // pointer null, so the record can still be released.
    EXPECT_EQ(seq.count, 0);
    EXPECT_EQ(seq.ids, nullptr);
    EXPECT_TRUE(lines.has("WARNING : Returning NULL Pointer"));
    EXPECT_TRUE(dafNewSeq(0, seq.count, seq.ids)) << "an empty sequence needs no block";
    EXPECT_EQ(seq.ids, nullptr);

    DAF_VALUE value{};
    value.type = DAF_VT_Int;
    value.count = 1;
    // Both failures, an oversized count and a type that is not plural, leave the value as it was:
    // still Int with count 1.
    EXPECT_FALSE(dafNewPluralValue(&value, DAF_VT_Doubles, std::numeric_limits<uint32_t>::max()));
    EXPECT_FALSE(dafNewPluralValue(&value, DAF_VT_Double, 2)) << "not a plural type";
    EXPECT_EQ(value.type, DAF_VT_Int);
    EXPECT_EQ(value.count, 1u);
    // A zero count succeeds with the type set and a null array, as with the empty sequence above.
    ASSERT_TRUE(dafNewPluralValue(&value, DAF_VT_Ints, 0));
    EXPECT_EQ(value.type, DAF_VT_Ints);
    EXPECT_EQ(value.v.ints, nullptr);

    // A null source text gives a null result.
    EXPECT_EQ(dafNewText(nullptr), nullptr);
    dafFreeEncodedMsg(msg);
    EXPECT_EQ(liveBlocks(), before);
}

TEST(DafBuildTest, CalendarFieldsConvertBothWays)
{
    std::tm tm{};
    // Each field sits near its upper bound (59 seconds, month 11, yearday 364) and tm_isdst is -1,
    // so the checks show the fields copied one for one in both directions without clamping or
    // normalising.
    tm.tm_sec = 59;
    tm.tm_min = 58;
    tm.tm_hour = 23;
    tm.tm_mday = 31;
    tm.tm_mon = 11;
    tm.tm_year = 99;
    tm.tm_wday = 5;
    tm.tm_yday = 364;
    tm.tm_isdst = -1;
    const DAF_TM d = dafTmFromStd(tm);
    EXPECT_EQ(d.tm_sec, 59);
    EXPECT_EQ(d.tm_mon, 11);
    EXPECT_EQ(d.tm_year, 99);
    EXPECT_EQ(d.tm_isdst, -1);
    const std::tm back = dafTmToStd(d);
    EXPECT_EQ(back.tm_min, 58);
    EXPECT_EQ(back.tm_hour, 23);
    EXPECT_EQ(back.tm_mday, 31);
    EXPECT_EQ(back.tm_wday, 5);
    EXPECT_EQ(back.tm_yday, 364);
}

} // namespace

}  // namespace file_dafmsg_free_test
