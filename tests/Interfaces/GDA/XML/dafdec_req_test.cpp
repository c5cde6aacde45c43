// The reader against request documents written by hand from the message
// format: the status, query, iterator, transaction, identifier, update, event
// and version requests, the association and join flags, and the difference
// model. Filters are in dafdec_filter_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dafdec_test_util.h"
#include "log_capture.h"
#include "runtime/mem_chks.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_req_test {

namespace {

using namespace dafdec_test;

// Identifier the tests expect IdA to write: the values 1 to 4 in cntrLo, cntrHi, fragLo and
// fragHi.
bool isA(const DAF_RES_ID& id)
{
    return id.cntrLo == 1 && id.cntrHi == 2 && id.fragLo == 3 && id.fragHi == 4;
}
// Identifier the tests expect IdB to write: the values 5 to 8 in the same fields.
bool isB(const DAF_RES_ID& id)
{
    return id.cntrLo == 5 && id.cntrHi == 6 && id.fragLo == 7 && id.fragHi == 8;
}

// Unlike the filter tests' header, this one includes ProvId, so all three header fields can be
// checked.
const std::string OpReq = R"(<OpReq CliId="11" ReqId="22" ProvId="33"/>)";

// Checks the three ids against OpReq. Callers pass the req member of whichever body union member
// they decoded.
void expectReqHdr(const DAF_REQ_HDR& h)
{
    EXPECT_EQ(h.cliId, 11);
    EXPECT_EQ(h.reqId, 22);
    EXPECT_EQ(h.provId, 33);
}

// Association with PropId from IdA and ClassId from IdB. The Inverse text is inserted exactly as
// given, so flag spellings can be tested.
std::string assoc(const std::string& inverse)
{
    return "<Assoc>" + IdA("PropId") + IdB("ClassId") + "<Inverse>" + inverse + "</Inverse></Assoc>";
}

// One table row: body is wrapped by doc and must decode to msgClass, then check reads the union
// member for that class from the whole message.
struct RequestCase {
    const char* what;
    std::string body;
    int32_t msgClass;
    std::function<void(const DAF_MSG&)> check;
};

TEST(DafDecodeRequestTest, EveryRequestClassDecodesIntoItsFields)
{
    // B comes before A, so finding B at ids[0] and A at ids[1] shows the sequence keeps document
    // order.
    const std::string propSeq = "<PropSeq>" + IdB("PropId") + IdA("PropId") + "</PropSeq>";
    const std::vector<RequestCase> cases = {
        {"DReqGetStatus", "<DReqGetStatus>" + OpReq + "</DReqGetStatus>", DAF_DReqGetStatus,
         [](const DAF_MSG& m) { expectReqHdr(m.body.reqGetStatus.req); }},
        {"DReqGetStatus without ProvId", R"(<DReqGetStatus><OpReq CliId="1" ReqId="2"/></DReqGetStatus>)",
         DAF_DReqGetStatus,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqGetStatus.req.cliId, 1);
             EXPECT_EQ(m.body.reqGetStatus.req.reqId, 2);
             // A missing ProvId attribute reads as 0, while CliId and ReqId come from the
             // attributes given.
             EXPECT_EQ(m.body.reqGetStatus.req.provId, 0);
         }},
        {"DReqGetExtentValues", "<DReqGetExtentValues>" + OpReq + propSeq + IdA("ClassId") + "</DReqGetExtentValues>",
         DAF_DReqGetExtentValues,
         [](const DAF_MSG& m) {
             const DAF_REQ_GET_EXTENT_VALUES& r = m.body.reqGetExtentValues;
             expectReqHdr(r.req);
             ASSERT_EQ(r.propSeq.count, 2);
             EXPECT_TRUE(isB(r.propSeq.ids[0]));
             EXPECT_TRUE(isA(r.propSeq.ids[1]));
             EXPECT_TRUE(isA(r.classId));
             // A request without a filter element reports DAF_FN_None.
             EXPECT_EQ(r.filter.kind, DAF_FN_None);
         }},
        {"DReqGetExtentValues with an empty PropSeq",
         "<DReqGetExtentValues>" + OpReq + "<PropSeq></PropSeq>" + IdB("ClassId") + "</DReqGetExtentValues>",
         DAF_DReqGetExtentValues,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqGetExtentValues.propSeq.count, 0);
             // An empty PropSeq gives count 0 and no array at all, not an empty allocation.
             EXPECT_EQ(m.body.reqGetExtentValues.propSeq.ids, nullptr);
             EXPECT_TRUE(isB(m.body.reqGetExtentValues.classId));
         }},
        {"DReqGetRelatedValues",
         "<DReqGetRelatedValues>" + OpReq + propSeq + assoc("True") + IdB("Source") + "</DReqGetRelatedValues>",
         DAF_DReqGetRelatedValues,
         [](const DAF_MSG& m) {
             const DAF_REQ_GET_RELATED_VALUES& r = m.body.reqGetRelatedValues;
             expectReqHdr(r.req);
             EXPECT_EQ(r.propSeq.count, 2);
             EXPECT_TRUE(isA(r.assoc.propId));
             EXPECT_TRUE(isB(r.assoc.classId));
             EXPECT_EQ(r.assoc.inverse, 1);
             EXPECT_TRUE(isB(r.source));
         }},
        {"DReqGetDescendentValues",
         "<DReqGetDescendentValues>" + OpReq + propSeq + "<Path>" + assoc("False") + assoc("true") +
             "</Path><Sources>" + IdB("ResId") + IdA("ResId") + IdB("ResId") + "</Sources></DReqGetDescendentValues>",
         DAF_DReqGetDescendentValues,
         [](const DAF_MSG& m) {
             const DAF_REQ_GET_DESCENDENT_VALUES& r = m.body.reqGetDescendentValues;
             expectReqHdr(r.req);
             ASSERT_EQ(r.path.count, 2);
             EXPECT_TRUE(isA(r.path.assocs[1].propId));
             EXPECT_TRUE(isB(r.path.assocs[1].classId));
             // In the Path, the second Assoc's lowercase true still sets inverse, while False
             // gives 0.
             EXPECT_EQ(r.path.assocs[0].inverse, 0);
             EXPECT_EQ(r.path.assocs[1].inverse, 1);
             // Sources keeps every element, including the repeated B id, so three entries come
             // back in order.
             ASSERT_EQ(r.sources.count, 3);
             EXPECT_TRUE(isA(r.sources.ids[1]));
             EXPECT_TRUE(isB(r.sources.ids[2]));
         }},
        {"DReqGetDescendentValues with empty lists",
         "<DReqGetDescendentValues>" + OpReq + "<PropSeq/><Path/><Sources/></DReqGetDescendentValues>",
         DAF_DReqGetDescendentValues,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.reqGetDescendentValues.path.count, 0);
             EXPECT_EQ(m.body.reqGetDescendentValues.sources.count, 0);
         }},
        {"DReqGetMaxLeft", "<DReqGetMaxLeft>" + OpReq + "<TransId>-7</TransId></DReqGetMaxLeft>", DAF_DReqGetMaxLeft,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqGetMaxLeft.req);
             // TransId is read as a signed number, so -7 stays negative.
             EXPECT_EQ(m.body.reqGetMaxLeft.transId, -7);
         }},
        {"DReqGetDescriptions",
         R"(<DReqGetDescriptions Records="50">)" + OpReq + "<TransId>8</TransId></DReqGetDescriptions>",
         DAF_DReqGetDescriptions,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqGetDescriptions.req);
             // Records comes from an attribute on the request element, not from a child element;
             // without it the field is 0.
             EXPECT_EQ(m.body.reqGetDescriptions.records, 50);
             EXPECT_EQ(m.body.reqGetDescriptions.transId, 8);
         }},
        {"DReqGetDescriptions without Records",
         "<DReqGetDescriptions>" + OpReq + "<TransId>8</TransId></DReqGetDescriptions>", DAF_DReqGetDescriptions,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.reqGetDescriptions.records, 0); }},
        {"DReqDestroyTransaction", "<DReqDestroyTransaction>" + OpReq + "<TransId>9</TransId></DReqDestroyTransaction>",
         DAF_DReqDestroyTransaction,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqDestroyTransaction.req);
             EXPECT_EQ(m.body.reqDestroyTransaction.transId, 9);
         }},
        {"DReqCreateResourceIDs",
         "<DReqCreateResourceIDs>" + OpReq + IdB("Prototype") + "<HowMany>12</HowMany></DReqCreateResourceIDs>",
         DAF_DReqCreateResourceIDs,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqCreateResourceIDs.req);
             EXPECT_TRUE(isB(m.body.reqCreateResourceIDs.prototype));
             EXPECT_EQ(m.body.reqCreateResourceIDs.howMany, 12);
         }},
        {"DReqEnableEvents", "<DReqEnableEvents>" + OpReq + "<Path>GDA.Events/a&amp;b</Path></DReqEnableEvents>",
         DAF_DReqEnableEvents,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqEnableEvents.req);
             // The &amp; entity in the path text is unescaped to a plain ampersand.
             EXPECT_STREQ(m.body.reqEnableEvents.path, "GDA.Events/a&b");
         }},
        {"DReqEnableEvents without Path", "<DReqEnableEvents>" + OpReq + "</DReqEnableEvents>", DAF_DReqEnableEvents,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.reqEnableEvents.path, nullptr); }},
        {"DReqDisableEvents", "<DReqDisableEvents>" + OpReq + "<Path>q</Path></DReqDisableEvents>",
         DAF_DReqDisableEvents,
         [](const DAF_MSG& m) {
             expectReqHdr(m.body.reqDisableEvents.req);
             EXPECT_STREQ(m.body.reqDisableEvents.path, "q");
         }},
        {"DReqGetCurrentVersion", "<DReqGetCurrentVersion>" + OpReq + "</DReqGetCurrentVersion>",
         DAF_DReqGetCurrentVersion, [](const DAF_MSG& m) { expectReqHdr(m.body.reqGetCurrentVersion.req); }},
    };
    // The return of chk_list_dump is taken before the loop and compared after it, as the message
    // below states, to show the decoded records release their arrays.
    const uint32_t before = chk_list_dump(nullptr);
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(doc(c.body));
        ASSERT_EQ(d.rc, 0);
        ASSERT_EQ(d.msg->msgClass, c.msgClass);
        // The test expects every document built by doc to carry tid 77.
        EXPECT_EQ(d.msg->tid, 77);
        c.check(*d.msg);
    }
    EXPECT_EQ(chk_list_dump(nullptr), before) << "every array goes with the record";
}

TEST(DafDecodeRequestTest, RecordsThatIsNoNumberIsLoggedAndDecodingGoesOn)
{
    holtar_test::LineCapture lines;
    Decoded d = decode(doc(R"(<DReqGetDescriptions Records="many">)" + OpReq +
                           "<TransId>8</TransId></DReqGetDescriptions>"));
    // A Records value that is not a number sets the result to QV_CONVERSION_ERROR, but the reader
    // does not stop. records stays 0, the TransId after it is still read, and the failure is
    // logged with the attribute name.
    EXPECT_EQ(d.rc, QV_CONVERSION_ERROR);
    EXPECT_EQ(d.msg->body.reqGetDescriptions.records, 0);
    EXPECT_EQ(d.msg->body.reqGetDescriptions.transId, 8) << "the handlers after it still ran";
    EXPECT_TRUE(lines.has("Can't convert string 'many' to INT for attr 'Records'"));
}

// Inverse and returnAllLeft: "True" in any letter case is 1, anything else 0.
TEST(DafDecodeRequestTest, FlagsAreTrueOnlyForTheWordTrueInAnyCase)
{
    // Only the exact word True in any letter case sets the flag. A trailing space, 1, empty text,
    // False and yes all give 0.
    const struct {
        const char* text;
        uint8_t flag;
    } cases[] = {{"True", 1}, {"TRUE", 1}, {"true", 1}, {"tRuE", 1},   {"1", 0},
                 {"True ", 0}, {"", 0},    {"False", 0}, {"yes", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        Decoded related = decode(doc("<DReqGetRelatedValues>" + OpReq + "<PropSeq/>" + assoc(c.text) +
                                     IdB("Source") + "</DReqGetRelatedValues>"));
        ASSERT_EQ(related.rc, 0);
        EXPECT_EQ(related.msg->body.reqGetRelatedValues.assoc.inverse, c.flag);

        // Both flags share one rule: the same text goes into returnAllLeft of a join request,
        // which carries a minimal IsNull filter after JoinSeq, as joinDoc below does.
        Decoded join = decode(doc("<DReqGetJoinValues>" + OpReq +
                                  "<JoinSeq><Join><LeftProps/><RightProps/><returnAllLeft>" + c.text +
                                  "</returnAllLeft></Join></JoinSeq>"
                                  R"(<OpFilterNode Operator="IsNull"><PropFilterNode>)" +
                                  IdA("PropId") + "</PropFilterNode></OpFilterNode></DReqGetJoinValues>"));
        ASSERT_EQ(join.rc, 0);
        EXPECT_EQ(join.msg->body.reqGetJoinValues.joins.joins[0].returnAllLeft, c.flag);
    }
}

// Join request around the caller's Join elements, followed by a fixed IsNull filter over an IdA
// property.
std::string joinDoc(const std::string& joins)
{
    return doc("<DReqGetJoinValues>" + OpReq + "<JoinSeq>" + joins +
               R"(</JoinSeq><OpFilterNode Operator="IsNull"><PropFilterNode>)" + IdA("PropId") +
               "</PropFilterNode></OpFilterNode></DReqGetJoinValues>");
}

// Association join with LeftClass from IdB and an Inverse of True, matching the checks in
// expectAssocJoin.
const std::string AssocJoin = "<AssocJoin>" + IdB("LeftClass") + assoc("True") + "</AssocJoin>";
// Property join with LeftClass and RightClass from IdA and LeftProp and RightProp from IdB,
// matching expectPropJoin.
const std::string PropJoin =
    "<PropJoin>" + IdA("LeftClass") + IdB("LeftProp") + IdA("RightClass") + IdB("RightProp") + "</PropJoin>";
// Elements shared by every Join in JoinAlternatives: LeftProps A then B, RightProps B only, and
// returnAllLeft True.
const std::string JoinTail =
    "<LeftProps>" + IdA("PropId") + IdB("PropId") + "</LeftProps><RightProps>" + IdB("PropId") +
    "</RightProps><returnAllLeft>True</returnAllLeft>";

void expectAssocJoin(const DAF_JOIN& j)
{
    EXPECT_EQ(j.kind, DAF_JOIN_Association);
    EXPECT_TRUE(isB(j.leftClass));
    EXPECT_TRUE(isA(j.assoc.propId));
    EXPECT_TRUE(isB(j.assoc.classId));
    EXPECT_EQ(j.assoc.inverse, 1);
}

void expectPropJoin(const DAF_JOIN& j)
{
    EXPECT_EQ(j.kind, DAF_JOIN_Property);
    EXPECT_TRUE(isA(j.leftClass));
    EXPECT_TRUE(isB(j.props.leftProp));
    EXPECT_TRUE(isA(j.props.rightClass));
    EXPECT_TRUE(isB(j.props.rightProp));
}

// The two alternatives share their storage: the one read last decides the
// kind and its fields stand; a join holding neither is an association join
// with zero ids.
TEST(DafDecodeRequestTest, JoinAlternatives)
{
    const struct {
        const char* what;
        std::string join;
        std::function<void(const DAF_JOIN&)> check;
    } cases[] = {
        {"association join", AssocJoin, expectAssocJoin},
        {"property join", PropJoin, expectPropJoin},
        {"PropJoin then AssocJoin", PropJoin + AssocJoin, expectAssocJoin},
        {"AssocJoin then PropJoin", AssocJoin + PropJoin, expectPropJoin},
        {"neither", "",
         [](const DAF_JOIN& j) {
             EXPECT_EQ(j.kind, DAF_JOIN_Association);
             // ORing the fields gives 0 only when every one of them is 0.
             EXPECT_EQ(j.leftClass.cntrLo | j.leftClass.cntrHi | j.leftClass.fragLo | j.leftClass.fragHi, 0u);
             EXPECT_EQ(j.assoc.propId.cntrLo | j.assoc.classId.fragHi, 0u);
             EXPECT_EQ(j.assoc.inverse, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is followed by a second, plain property join. This shows the first join's
        // alternative does not leak into the next array element.
        Decoded d = decode(joinDoc("<Join>" + c.join + JoinTail + "</Join><Join>" + PropJoin + JoinTail + "</Join>"));
        ASSERT_EQ(d.rc, 0);
        const DAF_JOIN_SEQ& joins = d.msg->body.reqGetJoinValues.joins;
        ASSERT_EQ(joins.count, 2);
        c.check(joins.joins[0]);
        expectPropJoin(joins.joins[1]);
        // The lists and the flag are read the same way whichever alternative came before them.
        for (const DAF_JOIN& j : {joins.joins[0], joins.joins[1]}) {
            ASSERT_EQ(j.leftProps.count, 2);
            EXPECT_TRUE(isA(j.leftProps.ids[0]));
            EXPECT_TRUE(isB(j.leftProps.ids[1]));
            ASSERT_EQ(j.rightProps.count, 1);
            EXPECT_TRUE(isB(j.rightProps.ids[0]));
            EXPECT_EQ(j.returnAllLeft, 1);
        }
    }
}

// ---- the difference model of DReqApplyUpdates

std::string propVal(const std::string& sv)
{
    // PropVal with a PropId from IdB, followed by the caller's value element.
    return "<PropVal>" + IdB("PropId") + sv + "</PropVal>";
}

// ApplyUpdates with the caller's headers and reverse diffs, and empty Preconditions and
// ForwardDiffs. All four lists are always present, because StructureErrors shows that leaving some
// out fails.
std::string updates(const std::string& headers, const std::string& reverse = "")
{
    return doc("<DReqApplyUpdates>" + OpReq + "<Diffs><Headers>" + headers +
               "</Headers><Preconditions/><ForwardDiffs/><ReverseDiffs>" + reverse +
               "</ReverseDiffs></Diffs></DReqApplyUpdates>");
}

TEST(DafDecodeRequestTest, UpdatesFillTheirFourListsAndJoinRepeatedValues)
{
    // One ResDesc with two Values elements holding three PropVal in all: an int, a strings value
    // with two V, and a resource given as an id inside the SV.
    const std::string first = "<ResDesc>" + IdA("ResId") + "<Values>" + propVal(R"(<SV DT="int"><V>1</V></SV>)") +
                              "</Values><Values>" + propVal(R"(<SV DT="strings"><V>x</V><V>y</V></SV>)") +
                              propVal(R"(<SV DT="resource">)" + IdA("ResId") + "</SV>") + "</Values></ResDesc>";
    const std::string second = "<ResDesc>" + IdB("ResId") + "<Values/></ResDesc>";
    // The second description appears once in the headers and three times in the reverse diffs, so
    // repeated descriptions are kept as separate entries.
    Decoded d = decode(updates(first + second, second + second + second));
    ASSERT_EQ(d.rc, 0);
    const DAF_REQ_APPLY_UPDATES& u = d.msg->body.reqApplyUpdates;
    expectReqHdr(u.req);
    ASSERT_EQ(u.headers.count, 2);
    EXPECT_EQ(u.preconditions.count, 0);
    EXPECT_EQ(u.forwardDiffs.count, 0);
    ASSERT_EQ(u.reverseDiffs.count, 3);
    const DAF_RES_DESC& h = u.headers.descs[0];
    EXPECT_TRUE(isA(h.resId));
    ASSERT_EQ(h.count, 3) << "both Values elements fill one list";
    EXPECT_EQ(h.propVals[0].value.v.intVal, 1);
    // A plural value records its element count: two V elements give count 2.
    ASSERT_EQ(h.propVals[1].value.count, 2u);
    EXPECT_STREQ(h.propVals[1].value.v.strings[1], "y");
    EXPECT_TRUE(isB(h.propVals[2].propId));
    // In an update, an SV with DT resource that holds an id decodes to that resource.
    EXPECT_TRUE(isA(h.propVals[2].value.v.resource));
    EXPECT_TRUE(isB(u.headers.descs[1].resId));
    EXPECT_EQ(u.headers.descs[1].count, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(isB(u.reverseDiffs.descs[i].resId));
}

// A V under a type that takes no text fails the update; the empty V the
// writer sends for a null value is read as nothing.
TEST(DafDecodeRequestTest, UpdateValuesRejectAVTheirTypeCannotCarry)
{
    // Unlike in a filter, an unknown DT name or a null with text fails the update with
    // QV_USER_ERROR instead of reading as a null type.
    const struct {
        const char* what;
        std::string sv;
        int rc;
    } cases[] = {
        {"null with an empty V", R"(<SV DT="null"><V></V></SV>)", 0},
        {"null without V", R"(<SV DT="null"/>)", 0},
        {"null with a text", R"(<SV DT="null"><V>x</V></SV>)", QV_USER_ERROR},
        {"unknown type name", R"(<SV DT="String"><V>x</V></SV>)", QV_USER_ERROR},
        {"complex", R"(<SV DT="complex"><V>1</V></SV>)", QV_USER_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(updates("<ResDesc>" + IdA("ResId") + "<Values>" + propVal(c.sv) + "</Values></ResDesc>"));
        EXPECT_EQ(d.rc, c.rc);
        // The two accepted null forms, an empty V and no V at all, both give DAF_VT_Null.
        if (c.rc == 0) {
            EXPECT_EQ(d.msg->body.reqApplyUpdates.headers.descs[0].propVals[0].value.type, DAF_VT_Null);
        }
    }
}

TEST(DafDecodeRequestTest, StructureErrors)
{
    // Each document breaks one structural rule. A Diffs missing lists, a second Assoc, a Join
    // without returnAllLeft and a nested request element are refused even when the rest is well
    // formed.
    const struct {
        const char* what;
        std::string xml;
        int rc;
    } cases[] = {
        {"update without Diffs list",
         doc("<DReqApplyUpdates>" + OpReq + "<Diffs><Headers/><ForwardDiffs/></Diffs></DReqApplyUpdates>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"two Assoc in a related query",
         doc("<DReqGetRelatedValues>" + OpReq + "<PropSeq/>" + assoc("True") + assoc("True") + IdB("Source") +
             "</DReqGetRelatedValues>"),
         QV_DUPLICATE_NOT_ALLOWED},
        {"join without returnAllLeft followed by another join",
         joinDoc("<Join><LeftProps/><RightProps/></Join><Join><LeftProps/><RightProps/>"
                 "<returnAllLeft>1</returnAllLeft></Join>"),
         QV_REQUIRED_TAG_NOT_FOUND},
        {"HowMany not a number",
         doc("<DReqCreateResourceIDs>" + OpReq + IdB("Prototype") + "<HowMany>x</HowMany></DReqCreateResourceIDs>"),
         QV_CONVERSION_ERROR},
        {"a request element inside another",
         doc("<DReqGetStatus>" + OpReq + "<DReqGetCurrentVersion/></DReqGetStatus>"), QV_DUPLICATE_NOT_ALLOWED},
    };
    // As in the request table, chk_list_dump is compared before and after so that failed decodes
    // are shown to leave nothing behind.
    const uint32_t before = chk_list_dump(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the result code is compared; the partially filled record is not inspected.
        EXPECT_EQ(decode(c.xml).rc, c.rc);
    }
    EXPECT_EQ(chk_list_dump(nullptr), before) << "partial records release everything";
}

} // namespace

}  // namespace file_dafdec_req_test
