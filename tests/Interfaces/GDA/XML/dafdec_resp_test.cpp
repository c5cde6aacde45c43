// The reader against reply and event documents written by hand from the
// message format: one per response class and the change event, then the
// keyword mappings (result codes, states, capabilities, versions, verbs).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dafdec_test_util.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dafdec_resp_test {

namespace {

using namespace dafdec_test;

// Every id check goes through this four-word compare, so isA and isB each pin the exact words IdA
// and IdB are expected to decode to: (1, 2, 3, 4) for A and (5, 6, 7, 8) for B.
bool sameId(const DAF_RES_ID& id, uint32_t cntrLo, uint32_t cntrHi, uint32_t fragLo, uint32_t fragHi)
{
    return id.cntrLo == cntrLo && id.cntrHi == cntrHi && id.fragLo == fragLo && id.fragHi == fragHi;
}
bool isA(const DAF_RES_ID& id)
{
    return sameId(id, 1, 2, 3, 4);
}
bool isB(const DAF_RES_ID& id)
{
    return sameId(id, 5, 6, 7, 8);
}

// Each response built by resp is expected to carry client 11, request 22 and provider 33 in its
// header. A result left at its default must read as DAF_RC_Success with no error text.
void expectRespHdr(const DAF_RESP_HDR& h)
{
    EXPECT_EQ(h.cliId, 11);
    EXPECT_EQ(h.reqId, 22);
    EXPECT_EQ(h.provId, 33);
    EXPECT_EQ(h.result.code, DAF_RC_Success);
    EXPECT_EQ(h.result.error, nullptr);
}

// One case of the table: the document, the class it must decode to, and a check that gets the
// decoded message only after the shared envelope has been checked.
struct Golden {
    const char* name;
    std::string xml;
    int32_t msgClass;
    std::function<void(const DAF_MSG&)> check;
};

TEST(DafDecodeTest, EveryResponseClassAndTheEventDecodeIntoTheirFields)
{
    // The value text carries an escaped ampersand, so the checks below can confirm that the reader
    // unescapes it to "a & b".
    const std::string propVal = "<PropVal>" + IdB("PropId") + R"(<SV DT="string"><V>a &amp; b</V></SV></PropVal>)";
    const std::string desc = "<ResDesc>" + IdA("ResId") + "<Values>" + propVal + "</Values></ResDesc>";
    const std::string assoc = "<Assoc>" + IdA("PropId") + IdB("ClassId") + "<Inverse>true</Inverse></Assoc>";
    // One case for each response class and one for the change event. Each case also pins down one
    // reader rule, such as how missing elements, entities, repeated elements and negative numbers
    // are read.
    const std::vector<Golden> cases = {
        {"RespConnect",
         doc(R"(<RespConnect CliId="11" ReqId="22" ProvId="33"><ConnRslt><Code>Success</Code></ConnRslt></RespConnect>)"),
         DAF_RespConnect,
         [](const DAF_MSG& m) {
             // RespConnect has no resp header of its own; its ids and result sit directly in the
             // body, so expectRespHdr cannot be used here.
             const DAF_RESP_CONNECT& r = m.body.respConnect;
             EXPECT_EQ(r.result.code, DAF_RC_Success);
             EXPECT_EQ(r.cliId, 11);
             EXPECT_EQ(r.reqId, 22);
             EXPECT_EQ(r.provId, 33);
         }},
        {"RespDisconnect",
         doc(R"(<RespDisconnect CliId="11" ReqId="22" ProvId="33"><Rslt><Code>Success    </Code></Rslt></RespDisconnect>)"),
         DAF_RespDisconnect, [](const DAF_MSG& m) { expectRespHdr(m.body.respDisconnect.resp); }},
        {"RespGetStatus",
         resp("RespGetStatus", "<ServerStatus><StartTime>03-04-2021 05:06:07.25</StartTime>"
                               "<ServerState>failed</ServerState><ProductVersion>2.0</ProductVersion>"
                               "<VendorInfo>ACME &lt;1&gt;</VendorInfo><Capabilities>events</Capabilities>"
                               "<Capabilities>extendedID</Capabilities></ServerStatus>"),
         DAF_RespGetStatus,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_STATUS& s = m.body.respGetStatus;
             expectRespHdr(s.resp);
             // The start time is read as month-day-year. "03-04-2021" gives tm_year 121 (2021 -
             // 1900), tm_mon 2 (zero-based March) and tm_mday 4, and the ".25" fraction gives
             // 250000 microseconds.
             EXPECT_EQ(s.startTime.tm.tm_year, 121);
             EXPECT_EQ(s.startTime.tm.tm_mon, 2);
             EXPECT_EQ(s.startTime.tm.tm_mday, 4);
             EXPECT_EQ(s.startTime.tm.tm_hour, 5);
             EXPECT_EQ(s.startTime.tm.tm_sec, 7);
             EXPECT_EQ(s.startTime.usec, 250000);
             // A positive time shows the calendar fields were also turned into an epoch value, not
             // just stored.
             EXPECT_GT(s.startTime.time, 0);
             EXPECT_EQ(s.serverState, DAF_STATE_Failed);
             // "2.0" has no third part, so the build number stays 0.
             EXPECT_EQ(s.majorVersion, 2);
             EXPECT_EQ(s.minorVersion, 0);
             EXPECT_EQ(s.buildNumber, 0);
             // The &lt; and &gt; entities in the vendor text come back as literal angle brackets.
             EXPECT_STREQ(s.vendorInfo, "ACME <1>");
             // Each Capabilities element adds its bit, so the two elements OR into one mask.
             EXPECT_EQ(s.capabilities, DAF_CAP_Events | DAF_CAP_ExtendedID);
         }},
        {"RespGetResourceIDs",
         resp("RespGetResourceIDs",
              IdA("ResId") + "<OpRslt><Code>Failure</Code><Error>no such URI</Error></OpRslt>" + IdB("ResId")),
         DAF_RespGetResourceIDs,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_RESOURCE_IDS& r = m.body.respGetResourceIDs;
             expectRespHdr(r.resp);
             // An ASSERT inside the check returns only from this lambda, which keeps the indexing
             // below from running past a short count.
             ASSERT_EQ(r.count, 2);
             EXPECT_TRUE(isA(r.ids[0]));
             EXPECT_TRUE(isB(r.ids[1]));
             // A result follows the id it belongs to. The OpRslt after IdA lands on ids[0], while
             // IdB, which has no OpRslt, gets a success result with a null error.
             EXPECT_EQ(r.results[0].code, DAF_RC_Failure);
             EXPECT_STREQ(r.results[0].error, "no such URI");
             EXPECT_EQ(r.results[1].code, DAF_RC_Success);
             EXPECT_EQ(r.results[1].error, nullptr);
         }},
        {"RespGetURIs",
         resp("RespGetURIs", "<URI>http://x/a</URI><OpRslt><Code>Success    </Code></OpRslt><URI></URI>"
                             "<OpRslt><Code>UnknownResource</Code></OpRslt>"),
         DAF_RespGetURIs,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_URIS& r = m.body.respGetURIs;
             ASSERT_EQ(r.count, 2);
             EXPECT_STREQ(r.uris[0], "http://x/a");
             // An empty URI element decodes to an empty string, not to a null pointer.
             EXPECT_STREQ(r.uris[1], "");
             EXPECT_EQ(r.results[0].code, DAF_RC_Success);
             EXPECT_EQ(r.results[1].code, DAF_RC_UnknownResource);
         }},
        {"RespGetValues", resp("RespGetValues", desc), DAF_RespGetValues,
         [](const DAF_MSG& m) {
             const DAF_RES_DESC& d = m.body.respGetValues.desc;
             expectRespHdr(m.body.respGetValues.resp);
             EXPECT_TRUE(isA(d.resId));
             ASSERT_EQ(d.count, 1);
             EXPECT_TRUE(isB(d.propVals[0].propId));
             EXPECT_EQ(d.propVals[0].value.type, DAF_VT_String);
             EXPECT_STREQ(d.propVals[0].value.v.string, "a & b");
         }},
        {"RespGetExtentValues", resp("RespGetExtentValues", "<TransId>-5</TransId>"), DAF_RespGetExtentValues,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetExtentValues.transId, -5); }},
        {"RespGetRelatedValues", resp("RespGetRelatedValues", ""), DAF_RespGetRelatedValues,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetRelatedValues.transId, 0); }},
        {"RespGetDescendentValues",
         resp("RespGetDescendentValues", "<TransId>7</TransId><Tail>" + assoc + "<Assoc>" + IdB("PropId") +
                                             IdA("ClassId") + "<Inverse>1</Inverse></Assoc></Tail>"),
         DAF_RespGetDescendentValues,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_DESCENDENT_VALUES& r = m.body.respGetDescendentValues;
             EXPECT_EQ(r.transId, 7);
             ASSERT_EQ(r.tail.count, 2);
             EXPECT_TRUE(isA(r.tail.assocs[0].propId));
             EXPECT_TRUE(isB(r.tail.assocs[0].classId));
             // Only the word "true" sets inverse; the digit 1 in the second association leaves it
             // 0.
             EXPECT_EQ(r.tail.assocs[0].inverse, 1) << "True in any case";
             EXPECT_TRUE(isB(r.tail.assocs[1].propId));
             EXPECT_EQ(r.tail.assocs[1].inverse, 0) << "1 is not True";
         }},
        {"RespGetFilteredExtentValues", resp("RespGetFilteredExtentValues", "<TransId>8</TransId>"),
         DAF_RespGetFilteredExtentValues,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetFilteredExtentValues.transId, 8); }},
        {"RespGetFilteredRelatedValues", resp("RespGetFilteredRelatedValues", "<TransId>9</TransId>"),
         DAF_RespGetFilteredRelatedValues,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetFilteredRelatedValues.transId, 9); }},
        {"RespGetFilteredDescendentValues",
         resp("RespGetFilteredDescendentValues", "<TransId>10</TransId><Tail>" + assoc + "</Tail>"),
         DAF_RespGetFilteredDescendentValues,
         [](const DAF_MSG& m) {
             // The filtered descendent reply decodes into the same struct type as the unfiltered
             // one.
             const DAF_RESP_GET_DESCENDENT_VALUES& r = m.body.respGetFilteredDescendentValues;
             EXPECT_EQ(r.transId, 10);
             ASSERT_EQ(r.tail.count, 1);
             EXPECT_TRUE(isB(r.tail.assocs[0].classId));
         }},
        {"RespGetJoinValues", resp("RespGetJoinValues", "<TransId>11</TransId>"), DAF_RespGetJoinValues,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetJoinValues.transId, 11); }},
        {"RespGetMaxLeft", resp("RespGetMaxLeft", "<TransId>12</TransId><MaxLeft>340</MaxLeft>"), DAF_RespGetMaxLeft,
         [](const DAF_MSG& m) {
             EXPECT_EQ(m.body.respGetMaxLeft.transId, 12);
             EXPECT_EQ(m.body.respGetMaxLeft.maxLeft, 340);
         }},
        {"RespGetDescriptions",
         resp("RespGetDescriptions",
              "<TransId>13</TransId><ResDescSeq>" + desc + "<ResDesc>" + IdB("ResId") +
                  "<Values/></ResDesc></ResDescSeq>",
              "MoreFollows"),
         DAF_RespGetDescriptions,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_DESCRIPTIONS& r = m.body.respGetDescriptions;
             // The third argument to resp sets the Code text, so this reply carries MoreFollows
             // instead of success.
             EXPECT_EQ(r.resp.result.code, DAF_RC_MoreFollows);
             EXPECT_EQ(r.transId, 13);
             ASSERT_EQ(r.descs.count, 2);
             EXPECT_TRUE(isA(r.descs.descs[0].resId));
             ASSERT_EQ(r.descs.descs[0].count, 1);
             EXPECT_STREQ(r.descs.descs[0].propVals[0].value.v.string, "a & b");
             EXPECT_TRUE(isB(r.descs.descs[1].resId));
             // An empty <Values/> element gives a description with count 0.
             EXPECT_EQ(r.descs.descs[1].count, 0);
         }},
        {"RespGetDescriptionSeqs",
         resp("RespGetDescriptionSeqs", "<TransId>14</TransId><ResDescSeqs><ResDescSeq>" + desc +
                                            "</ResDescSeq><ResDescSeq/></ResDescSeqs><ResDescSeqs><ResDescSeq>" + desc +
                                            desc + "</ResDescSeq></ResDescSeqs>"),
         DAF_RespGetDescriptionSeqs,
         [](const DAF_MSG& m) {
             const DAF_RESP_GET_DESCRIPTION_SEQS& r = m.body.respGetDescriptionSeqs;
             EXPECT_EQ(r.transId, 14);
             // The first ResDescSeqs holds two sequences (one desc, then an empty one) and the
             // second holds one sequence of two descs, which makes 3 sequences with counts 1, 0
             // and 2.
             ASSERT_EQ(r.seqs.count, 3) << "the sequences of both ResDescSeqs join one list";
             EXPECT_EQ(r.seqs.seqs[0].count, 1);
             EXPECT_EQ(r.seqs.seqs[1].count, 0);
             ASSERT_EQ(r.seqs.seqs[2].count, 2);
             EXPECT_TRUE(isB(r.seqs.seqs[2].descs[1].propVals[0].propId));
         }},
        {"RespDestroyTransaction", resp("RespDestroyTransaction", "<TransId>15</TransId>"), DAF_RespDestroyTransaction,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respDestroyTransaction.transId, 15); }},
        {"RespCreateResourceIDs", resp("RespCreateResourceIDs", IdA("ResId") + IdB("ResId"), "PreconditionFailed"),
         DAF_RespCreateResourceIDs,
         [](const DAF_MSG& m) {
             const DAF_RESP_CREATE_RESOURCE_IDS& r = m.body.respCreateResourceIDs;
             EXPECT_EQ(r.resp.result.code, DAF_RC_PreconditionFailed);
             ASSERT_EQ(r.ids.count, 2);
             EXPECT_TRUE(isA(r.ids.ids[0]));
             EXPECT_TRUE(isB(r.ids.ids[1]));
         }},
        {"RespApplyUpdates", resp("RespApplyUpdates", "", "UpdateError"), DAF_RespApplyUpdates,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respApplyUpdates.resp.result.code, DAF_RC_UpdateError); }},
        {"RespEnableEvents", resp("RespEnableEvents", ""), DAF_RespEnableEvents,
         [](const DAF_MSG& m) { expectRespHdr(m.body.respEnableEvents.resp); }},
        {"RespDisableEvents", resp("RespDisableEvents", "", "QueryError", "bad &quot;q&quot;"), DAF_RespDisableEvents,
         [](const DAF_MSG& m) {
             // The error text's &quot; entities must come back as plain double quotes.
             EXPECT_EQ(m.body.respDisableEvents.resp.result.code, DAF_RC_QueryError);
             EXPECT_STREQ(m.body.respDisableEvents.resp.result.error, "bad \"q\"");
         }},
        {"RespGetCurrentVersion", resp("RespGetCurrentVersion", "<Version>4294967295</Version>"),
         DAF_RespGetCurrentVersion,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respGetCurrentVersion.version, 4294967295u); }},
        {"RespReplayChanges", resp("RespReplayChanges", "<CurrentVersion>-1</CurrentVersion>"), DAF_RespReplayChanges,
         [](const DAF_MSG& m) { EXPECT_EQ(m.body.respReplayChanges.currentVersion, 4294967295u); }},
        {"PubChangeEvent",
         doc("<PubChangeEvent><OpPub><ProvName>model.A</ProvName></OpPub><Affected>" + IdA("ResId") + IdB("ResId") +
             IdA("ResId") +
             "</Affected><Verbs><Verb>CREATED</Verb><Verb>CHANGED</Verb><Verb>CLOSED</Verb><Verb>CANCELED</Verb>"
             "<Verb>DELETED</Verb></Verbs><Version>12</Version><OriginalVersion>9</OriginalVersion>"
             "</PubChangeEvent>"),
         DAF_PubChangeEvent,
         [](const DAF_MSG& m) {
             const DAF_PUB_CHANGE_EVENT& e = m.body.pubChangeEvent;
             EXPECT_STREQ(e.provName, "model.A");
             // IdA appears twice in Affected, and the reader keeps both copies.
             ASSERT_EQ(e.affected.count, 3) << "the counts are stored as found";
             EXPECT_TRUE(isB(e.affected.ids[1]));
             ASSERT_EQ(e.verbs.count, 5);
             // Each of the five verb keywords, in upper case, maps to its own constant in document
             // order.
             EXPECT_EQ(std::vector<int32_t>(e.verbs.verbs, e.verbs.verbs + 5),
                       (std::vector<int32_t>{DAF_VERB_Created, DAF_VERB_Changed, DAF_VERB_Closed, DAF_VERB_Canceled,
                                             DAF_VERB_Deleted}));
             EXPECT_EQ(e.version, 12u);
             EXPECT_EQ(e.originalVersion, 9u);
         }},
    };
    // SCOPED_TRACE tags every failure with the case name. A failed ASSERT here ends the whole
    // test, because a null message cannot be checked.
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.name);
        Decoded d = decode(g.xml);
        ASSERT_EQ(d.rc, 0);
        ASSERT_NE(d.msg, nullptr);
        EXPECT_EQ(d.msg->msgClass, g.msgClass);
        EXPECT_STREQ(d.msg->ver, "1.0");
        EXPECT_STREQ(d.msg->src, "gda.server");
        EXPECT_STREQ(d.msg->dst, "client.q");
        EXPECT_EQ(d.msg->tid, 77);
        g.check(*d.msg);
    }
}

// The result code of a response's Code text.
int32_t codeOf(const std::string& element, const std::string& code)
{
    // RespConnect keeps its result in a ConnRslt element and needs no header, so it is built with
    // doc. Every other class is built with resp and an empty body.
    Decoded d = element == "RespConnect"
                    ? decode(doc("<RespConnect><ConnRslt><Code>" + code + "</Code></ConnRslt></RespConnect>"))
                    : decode(resp(element, "", code));
    // Returning -1 when no message was decoded keeps a failed decode from reading a null body.
    EXPECT_EQ(d.rc, 0);
    if (d.msg == nullptr)
        return -1;
    // Every non-connect code is read through respDisconnect's header, so this helper expects each
    // response body to begin with that same header.
    return element == "RespConnect" ? d.msg->body.respConnect.result.code : d.msg->body.respDisconnect.resp.result.code;
}

TEST(DafDecodeTest, ResultCodeTextsMapByClass)
{
    // Expected codes are raw numbers. Each one is compared directly against the decoded result
    // code.
    struct Case {
        const char* element;
        const char* code;
        int32_t expected;
    } cases[] = {
        {"RespConnect", "Success", 0},
        {"RespConnect", "Success    ", 1},
        {"RespConnect", "Failure", 1},
        {"RespEnableEvents", "Success    ", 0},
        {"RespEnableEvents", "Success", 5},
        {"RespEnableEvents", "Failure", 1},
        {"RespEnableEvents", "MoreFollows", 2},
        {"RespEnableEvents", "QueryError", 3},
        {"RespEnableEvents", "UnknownResource", 4},
        {"RespEnableEvents", "UnknownAssoc", 5},
        {"RespEnableEvents", "failure", 5},
        {"RespCreateResourceIDs", "PreconditionFailed", 6},
        {"RespApplyUpdates", "PreconditionFailed", 6},
        {"RespEnableEvents", "PreconditionFailed", 6},
        {"RespDisableEvents", "UpdateError", 7},
        {"RespGetExtentValues", "PreconditionFailed", 5},
        {"RespGetExtentValues", "UpdateError", 5},
        {"RespGetCurrentVersion", "PreconditionFailed", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " '" + c.code + "'");
        // RespGetCurrentVersion needs a Version element to decode, so it is built here with one
        // and read through its own body instead of through codeOf.
        const std::string rest = std::string(c.element) == "RespGetCurrentVersion" ? "<Version>1</Version>" : "";
        if (rest.empty()) {
            EXPECT_EQ(codeOf(c.element, c.code), c.expected);
        } else {
            Decoded d = decode(resp(c.element, rest, c.code));
            ASSERT_EQ(d.rc, 0);
            EXPECT_EQ(d.msg->body.respGetCurrentVersion.resp.result.code, c.expected);
        }
    }
    // A 1535-character code text must still decode with rc 0. Since it matches no keyword, it gets
    // the same result as other unknown texts.
    EXPECT_EQ(codeOf("RespEnableEvents", std::string(1535, 'C')), DAF_RC_UnknownAssociation)
        << "the longest keyword text is read";
}

TEST(DafDecodeTest, ASuccessCodeClearsAnEarlierErrorTextAndAFailureKeepsIt)
{
    // The Error element comes before Code, so the code decides whether an error text that was
    // already read is kept.
    const std::string after = "<Rslt><Error>why</Error><Code>";
    Decoded ok = decode(doc("<RespDisconnect>" + after + "Success    </Code></Rslt></RespDisconnect>"));
    ASSERT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.msg->body.respDisconnect.resp.result.error, nullptr);
    Decoded failed = decode(doc("<RespDisconnect>" + after + "Failure</Code></Rslt></RespDisconnect>"));
    ASSERT_EQ(failed.rc, 0);
    EXPECT_STREQ(failed.msg->body.respDisconnect.resp.result.error, "why");
}

std::string status(const std::string& inner)
{
    // The start time is fixed, and the ProductVersion element is left open so that each case
    // supplies the version text, its end tag and any further elements.
    return resp("RespGetStatus",
                "<ServerStatus><StartTime>01-02-2020 00:00:00</StartTime><ProductVersion>" + inner + "</ServerStatus>");
}

TEST(DafDecodeTest, ServerStatusKeywordsAndVersions)
{
    struct Case {
        std::string inner; // ProductVersion text and its end tag, then further elements
        int32_t major, minor, build;
        int16_t state;
        uint32_t capabilities;
    } cases[] = {
        {"1.2.3.4</ProductVersion>", 1, 2, 4, 0, 0},
        {"x.1</ProductVersion>", 0, 1, 0, 0, 0},
        {"1..2</ProductVersion>", 1, 2, 0, 0, 0},
        {" -3.+4.99999999999</ProductVersion>", -3, 4, 2147483647, 0, 0},
        {"2.0</ProductVersion><Capabilities>query</Capabilities><Capabilities>update</Capabilities>"
         "<Capabilities>query</Capabilities><Capabilities>Query</Capabilities>",
         2, 0, 0, 0, 0x9},
        {"1</ProductVersion><ServerState>running</ServerState>", 1, 0, 0, DAF_STATE_Running, 0},
        {"1</ProductVersion><ServerState>indeterminate</ServerState>", 1, 0, 0, DAF_STATE_Indeterminate, 0},
        {"1</ProductVersion><ServerState>RUNNING</ServerState>", 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        Decoded d = decode(status(c.inner));
        ASSERT_EQ(d.rc, 0);
        const DAF_RESP_GET_STATUS& s = d.msg->body.respGetStatus;
        EXPECT_EQ(s.majorVersion, c.major);
        EXPECT_EQ(s.minorVersion, c.minor);
        EXPECT_EQ(s.buildNumber, c.build);
        EXPECT_EQ(s.serverState, c.state);
        EXPECT_EQ(s.capabilities, c.capabilities);
        // No VendorInfo element is present in any case, so the pointer stays null.
        EXPECT_EQ(s.vendorInfo, nullptr);
    }
    // A version text of 31 characters decodes, while 32 characters fail the whole document with
    // QV_USER_ERROR.
    EXPECT_EQ(decode(status(std::string(31, '1') + "</ProductVersion>")).rc, 0);
    EXPECT_EQ(decode(status(std::string(32, '1') + "</ProductVersion>")).rc, QV_USER_ERROR);
}

TEST(DafDecodeTest, UnknownVerbsReadAsDeletedAndAreLogged)
{
    // The capture collects the lines the reader logs during this test, so the unknown-verb message
    // can be counted.
    holtar_test::LineCapture lines;
    Decoded d = decode(doc("<PubChangeEvent><OpPub><ProvName>p</ProvName></OpPub><Affected>" + IdA("ResId") +
                           "</Affected><Verbs><Verb>created</Verb><Verb>DELETED</Verb></Verbs><Version>1</Version>"
                           "<OriginalVersion>0</OriginalVersion></PubChangeEvent>"));
    ASSERT_EQ(d.rc, 0);
    const DAF_PUB_CHANGE_EVENT& e = d.msg->body.pubChangeEvent;
    EXPECT_EQ(e.affected.count, 1);
    ASSERT_EQ(e.verbs.count, 2);
    // "created" in lower case is not a verb keyword and falls back to DAF_VERB_Deleted, the same
    // value the real DELETED keyword gives.
    EXPECT_EQ(e.verbs.verbs[0], DAF_VERB_Deleted);
    EXPECT_EQ(e.verbs.verbs[1], DAF_VERB_Deleted);
    // The unknown verb is logged exactly once, and the known keyword is not logged at all.
    EXPECT_EQ(lines.count("unknown verb 'created'"), 1u);
    EXPECT_FALSE(lines.has("unknown verb 'DELETED'"));
}

} // namespace

}  // namespace file_dafdec_resp_test
